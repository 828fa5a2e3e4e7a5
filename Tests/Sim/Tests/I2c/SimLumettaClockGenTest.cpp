// The Lumetta clock-generator model: pages selected by register 255, the
// scripted status register and the access log.
#include <gtest/gtest.h>

#include "SimLumettaClockGen.h"

namespace
{

void Write(SimI2cBus& bus, uint8_t reg, uint8_t value)
{
    bus.Start(0xD0);
    bus.Write(reg);
    bus.Write(value);
    bus.Stop();
}

// The register number goes out in a write transfer, and a second start at 0xD1, the same address
// with the read bit set, turns the bus round without a stop. The false marks the single byte as
// the last one.
uint8_t Read(SimI2cBus& bus, uint8_t reg)
{
    bus.Start(0xD0);
    bus.Write(reg);
    bus.Start(0xD1);
    const uint8_t value = bus.Read(false);
    bus.Stop();
    return value;
}

} // namespace

TEST(SimLumettaClockGenTest, PagesStatusAndLog)
{
    SimI2cBus bus;
    SimLumettaClockGen chip;
    bus.Attach(0xD0, chip);
    Write(bus, 0x2F, 0x14);
    // Page 1 becomes current here, so the next write to 0x2F leaves the 0x14 on page 0 alone.
    Write(bus, 255, 0x01);
    Write(bus, 0x2F, 0x22);
    EXPECT_EQ(0x14, chip.GetRegister(0, 0x2F));
    EXPECT_EQ(0x22, chip.GetRegister(1, 0x2F));
    EXPECT_EQ(0x22, Read(bus, 0x2F));
    Write(bus, 255, 0x00);

    chip.SetStatusScript(3, 2);
    const uint8_t expected[] = {0x15, 0x15, 0x11, 0x11, 0x00, 0x00};
    for (uint8_t e : expected)
        EXPECT_EQ(e, Read(bus, 218));
    EXPECT_EQ(6, chip.GetStatusReads());
    chip.SetStatusScript(-1, 0);
    EXPECT_EQ(0x15, Read(bus, 218));

    // Page selects are logged too: entry 1 is the write to 255, entry 2 the 0x2F write on page 1,
    // entry 3 the first read.
    const std::vector<SimLumettaClockGen::SAccess> log = chip.GetAccesses();
    ASSERT_GE(log.size(), 4u);
    EXPECT_TRUE(log[0].m_bWrite);
    EXPECT_EQ(0x2F, log[0].m_ucReg);
    EXPECT_EQ(1, log[2].m_ucPage);
    EXPECT_FALSE(log[3].m_bWrite);
}
