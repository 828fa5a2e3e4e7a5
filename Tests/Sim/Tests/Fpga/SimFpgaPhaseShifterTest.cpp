// The phase-shifter model: commands move the measure by the client-register
// rule, and the done bit follows the scripted number of status reads.
#include <gtest/gtest.h>

#include "SimBoardFpga.h"
#include "SimFpgaPhaseShifter.h"
#include "SimRegBusFixture.h"

namespace SimFpgaPhaseShifterTests
{

constexpr uint8_t sc_ucFpga = 0x40;

void WriteReg(SimI2cBus& bus, uint32_t reg, uint8_t value)
{
    SimRegWrite(bus, sc_ucFpga, reg, {value});
}

uint8_t ReadReg(SimI2cBus& bus, uint32_t reg)
{
    return SimRegRead(bus, sc_ucFpga, reg, 1)[0];
}


TEST(SimFpgaPhaseShifterTest, CommandsMoveAndDoneBitFollowsReads)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    SimFpgaPhaseShifter shifter(fpga, {0x4121, 0x4124, 0x4125, 0x02});
    shifter.SetPhase(20);
    shifter.SetDoneAfterReads(2);

    WriteReg(bus, 0x4124, 0xBF);
    EXPECT_EQ(83, shifter.GetPhase());
    EXPECT_EQ(83, ReadReg(bus, 0x4125));
    EXPECT_EQ(0, ReadReg(bus, 0x4121) & 0x02);
    EXPECT_EQ(0x02, ReadReg(bus, 0x4121) & 0x02);

    shifter.SetStepLimit(5);
    WriteReg(bus, 0x4124, 0x50); // down 16, limited to 5
    EXPECT_EQ(78, shifter.GetPhase());
    EXPECT_EQ(0, ReadReg(bus, 0x4121) & 0x02); // cleared by the command
    WriteReg(bus, 0x4124, 0xC5);               // both directions: stays
    EXPECT_EQ(78, shifter.GetPhase());

    shifter.SetDoneAfterReads(-1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(0, ReadReg(bus, 0x4121) & 0x02);
    EXPECT_EQ(13, shifter.GetStatusReads());
    EXPECT_EQ((std::vector<uint8_t>{0xBF, 0x50, 0xC5}), shifter.GetCommands());
}

} // namespace SimFpgaPhaseShifterTests
