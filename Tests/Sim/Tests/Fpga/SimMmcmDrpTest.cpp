// The MMCM DRP model: a write command stores (current AND mask) OR data, a
// read command puts the register into the data bytes, the ready bit follows
// the scripted number of status reads, and the reset bit is tracked.
#include <gtest/gtest.h>

#include "SimBoardFpga.h"
#include "SimMmcmDrp.h"
#include "SimRegBusFixture.h"

namespace SimMmcmDrpTests
{

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint32_t sc_uiBase = 0x200;

void WriteReg(SimI2cBus& bus, uint32_t reg, uint8_t value)
{
    SimRegWrite(bus, sc_ucFpga, reg, {value});
}

uint8_t ReadReg(SimI2cBus& bus, uint32_t reg)
{
    return SimRegRead(bus, sc_ucFpga, reg, 1)[0];
}


TEST(SimMmcmDrpTest, MaskedWriteReadBackReadyAndReset)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    SimMmcmDrp drp(fpga, SimMmcmDrp::DisplayPortInput(sc_uiBase));
    drp.Set(0x15, 0xFFFF);

    WriteReg(bus, sc_uiBase + 96, 0x04);
    EXPECT_TRUE(drp.IsHeldInReset());
    WriteReg(bus, sc_uiBase + 106, 0x1F);
    WriteReg(bus, sc_uiBase + 107, 0x87);
    WriteReg(bus, sc_uiBase + 104, 0x80);
    WriteReg(bus, sc_uiBase + 105, 0x00);
    WriteReg(bus, sc_uiBase + 108, 0x15);
    EXPECT_EQ(0x879Fu, drp.Get(0x15));
    ASSERT_EQ(1u, drp.GetWrites().size());
    EXPECT_EQ(0x871Fu, drp.GetWrites()[0].m_usMask);
    EXPECT_EQ(0x0080u, drp.GetWrites()[0].m_usData);
    EXPECT_EQ(0xFFFFu, drp.GetWrites()[0].m_usBefore);
    EXPECT_TRUE(drp.GetWrites()[0].m_bInReset);

    WriteReg(bus, sc_uiBase + 108, 0x80 | 0x15);
    EXPECT_EQ(0x9F, ReadReg(bus, sc_uiBase + 104));
    EXPECT_EQ(0x87, ReadReg(bus, sc_uiBase + 105));

    // Ready on the second read after a command; other status bits as stored.
    fpga.Poke(sc_uiBase + 97, 0x10);
    drp.SetReadyAfterReads(2);
    EXPECT_EQ(0x10, ReadReg(bus, sc_uiBase + 97));
    EXPECT_EQ(0x14, ReadReg(bus, sc_uiBase + 97));
    drp.SetReadyAfterReads(-1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0x10, ReadReg(bus, sc_uiBase + 97));
    WriteReg(bus, sc_uiBase + 96, 0x00);
    EXPECT_FALSE(drp.IsHeldInReset());
    EXPECT_EQ(1, drp.GetResetHolds());
}

} // namespace SimMmcmDrpTests
