// The Tessaro model: 32-bit registers most significant byte first, and the
// write log on the test clock.
#include <gtest/gtest.h>

#include "SimClock.h"
#include "SimTessaro.h"

TEST(SimTessaroTest, RegistersMostSignificantByteFirstAndTimedWrites)
{
    SimClock clock;
    SimI2cBus bus;
    SimTessaro tessaro;
    bus.Attach(0x30, tessaro);
    tessaro.SetRegister(SimTessaro::sc_uiRegVersion, 0x11442401);

    // The chain stops at the first byte that is not acknowledged, so a missing device fails here
    // instead of giving meaningless data below.
    ASSERT_TRUE(bus.Start(0x30) && bus.Write(6) && bus.Start(0x31));
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = bus.Read(i < 3);
    bus.Stop();
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x44, 0x24, 0x01}), std::vector<uint8_t>(bytes, bytes + 4));

    const uint64_t start = clock.NowNs();
    clock.AdvanceMs(3);
    // The four data bytes 40, 00, 66, 66 form one 32-bit value, so the log gains a single entry,
    // not four.
    ASSERT_TRUE(bus.Start(0x30) && bus.Write(0xC5) && bus.Write(0x40) && bus.Write(0) && bus.Write(0x66) &&
                bus.Write(0x66));
    bus.Stop();
    EXPECT_EQ(0x40006666u, tessaro.GetRegister(0xC5));
    const std::vector<SimTessaro::SWrite> writes = tessaro.GetWrites();
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(0xC5, writes[0].m_ucReg);
    EXPECT_EQ(0x40006666u, writes[0].m_uiValue);
    // The start time was taken before the clock moved, so the entry lies 3 ms, or 3,000,000 ns,
    // after it.
    EXPECT_EQ(start + 3000000, writes[0].m_ulTimeNs);

    // An absent device does not acknowledge its address, so the start itself fails.
    tessaro.SetAbsent(true);
    EXPECT_FALSE(bus.Start(0x30));
    bus.Stop();
}
