// The board-FPGA model: identity registers, the I2C-mode pairing with the
// master, and the time counter on the test clock.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimClock.h"

namespace SimBoardFpgaTests
{

// Checks two simulated I2C devices through the bus they are attached to: the board FPGA with its
// identity and mode registers, and a time counter driven by the test clock. Each test sets the
// model's state directly, then compares what bus transfers return with the model's own getters.
// The end of the second test checks a clocked tick source that needs no bus.
constexpr uint8_t sc_ucFpga = 0x40;

uint8_t ReadReg(SimI2cBus& bus, uint8_t address, uint32_t reg, bool& ack)
{
    // The register number goes out high byte first. The first refused byte ends the chain, so a
    // device that ignores its address sees one Start only.
    ack = bus.Start(address) && bus.Write(static_cast<uint8_t>(reg >> 8)) && bus.Write(static_cast<uint8_t>(reg));
    ack = ack && bus.Start(address | 1);
    uint8_t value = ack ? bus.Read(false) : 0;
    bus.Stop();
    return value;
}

TEST(SimBoardFpgaTest, IdentityRegistersAndModePairing)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    fpga.SetIdentity(0x0C10, 0x010203, 0x040506, 0x1234);
    bool ack = false;
    // The registers mix byte orders: from 3 on, 0x1234 and 0x0C10 are low byte first, then
    // 0x010203 and 0x040506 are high byte first.
    const uint8_t expected[] = {0x34, 0x12, 0x10, 0x0C, 1, 2, 3, 4, 5, 6};
    for (uint32_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(expected[i], ReadReg(bus, sc_ucFpga, 3 + i, ack)) << i;
        EXPECT_TRUE(ack);
    }
    EXPECT_EQ(0x12340C10u, fpga.GetId());

    // In the other mode it answers only a master in that mode.
    bool masterMode = false;
    fpga.SetMasterMode([&] { return masterMode; });
    fpga.SetModeRegister(SimBoardFpga::SI2cMode::sc_uiRegPellOld);
    fpga.SetStartMode(true);
    ReadReg(bus, sc_ucFpga, 0, ack);
    EXPECT_FALSE(ack);
    EXPECT_EQ(1, fpga.GetModeMismatches());
    masterMode = true;
    EXPECT_EQ(1, ReadReg(bus, sc_ucFpga, 0x1016, ack) & 1);
    EXPECT_TRUE(ack);
    // Writing bit 0 back moves it to mode 0.
    ASSERT_TRUE(bus.Start(sc_ucFpga));
    bus.Write(0x10);
    bus.Write(0x16);
    bus.Write(0x00);
    bus.Stop();
    EXPECT_FALSE(fpga.GetMode());
    EXPECT_EQ(1, fpga.GetModeWrites());
    // The pairing now fails the other way round: the model is in mode 0 while the master is still
    // in the other mode.
    ReadReg(bus, sc_ucFpga, 0, ack);
    EXPECT_FALSE(ack);
    masterMode = false;
    ReadReg(bus, sc_ucFpga, 0, ack);
    EXPECT_TRUE(ack);
}

TEST(SimBoardFpgaTest, TimeCounterCountsOnTheTestClockAndLatchesAtTheRead)
{
    SimClock clock;
    SimI2cBus bus;
    SimFpgaTimeCounter counter;
    bus.Attach(SimFpgaTimeCounter::sc_ucAddress, counter);
    counter.SetCount(0x1122334455667788ull);
    counter.SetRate(1000000);
    clock.AdvanceMs(3);
    ASSERT_TRUE(bus.Start(0xD0));
    bus.Write(0);
    bus.Write(17);
    ASSERT_TRUE(bus.Start(0xD1));
    clock.AdvanceMs(1); // after the latch
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(bus.Read(i < 7)) << (8 * i);
    bus.Stop();
    // 3 ms at 1000000 counts a second is 3000; the fourth millisecond shows up only in GetCount
    // below.
    EXPECT_EQ(0x1122334455667788ull + 3000, value);
    EXPECT_EQ(1, counter.GetReads());
    EXPECT_EQ(0x1122334455667788ull + 4000, counter.GetCount());

    SimClockedReferenceCnt reference(1000);
    reference.SetTicks(50);
    clock.AdvanceMs(2000);
    uint64_t ticks = 0;
    ASSERT_EQ(LStatus_OK, reference.GetReferenceCnt(ticks));
    EXPECT_EQ(2050u, ticks);
}


} // namespace SimBoardFpgaTests
