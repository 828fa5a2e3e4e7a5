// The FPGA audio block models: the input's scripted status with its latched
// flag answered by a write-back, its channel-status bytes and logged control,
// start and buffer-size writes; the output's logged control and channel
// status; the clock-source register.
#include <gtest/gtest.h>

#include "SimBoardFpga.h"
#include "SimFpgaAudioBlocks.h"
#include "SimRegBusFixture.h"

namespace SimFpgaAudioBlocksTests
{

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint32_t sc_uiBase = 0x4180;

void WriteReg(SimI2cBus& bus, uint32_t reg, uint8_t value)
{
    SimRegWrite(bus, sc_ucFpga, reg, {value});
}

uint8_t ReadReg(SimI2cBus& bus, uint32_t reg)
{
    return SimRegRead(bus, sc_ucFpga, reg, 1)[0];
}


TEST(SimFpgaAudioBlocksTest, InputStatusLatchChannelStatusAndLog)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    SimFpgaAudioInput in(fpga, sc_uiBase);
    in.SetStatus({0x32, 0x12, 0x13});
    in.SetChannelStatus({0x04, 0x00, 0x00, 0x00, 0x0B});

    EXPECT_EQ(0x32, ReadReg(bus, sc_uiBase + 16));
    EXPECT_TRUE(in.IsLatched());
    EXPECT_EQ(0x32, ReadReg(bus, sc_uiBase + 16)); // the flag stays until answered
    WriteReg(bus, sc_uiBase + 16, 0x32);
    EXPECT_FALSE(in.IsLatched());
    EXPECT_EQ(0x13, ReadReg(bus, sc_uiBase + 16));
    EXPECT_EQ(0x13, ReadReg(bus, sc_uiBase + 16)); // the last byte stays
    EXPECT_EQ(4, in.GetStatusReads());
    EXPECT_EQ(0x0B, ReadReg(bus, sc_uiBase + 36));
    EXPECT_EQ(1, in.GetChannelStatusReads());

    WriteReg(bus, sc_uiBase + 8, 0x01);
    WriteReg(bus, sc_uiBase + 9, 0x01);
    WriteReg(bus, sc_uiBase + 12, 0x7F);
    WriteReg(bus, sc_uiBase + 40, 0x55); // outside the block's registers: not logged
    const std::vector<SSimFpgaAudioWrite> expected = {{16, 0x32}, {8, 0x01}, {9, 0x01}, {12, 0x7F}};
    EXPECT_EQ(expected, in.GetWrites());
    EXPECT_EQ((std::vector<uint8_t>{0x7F}), in.GetWritesAt(12));
    in.ClearLog();
    EXPECT_TRUE(in.GetWrites().empty());
    EXPECT_EQ(0, in.GetStatusReads());
    EXPECT_EQ(0, in.GetChannelStatusReads());
}

TEST(SimFpgaAudioBlocksTest, OutputChannelStatusAndClockSource)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    SimFpgaAudioOutput out(fpga, 0x4000);
    SimFpgaAudioClockSource clock(fpga, 0x4100);
    const uint8_t bytes[] = {0x04, 0x00, 0x00, 0x02, 0xD2};
    for (uint32_t i = 0; i < 5; ++i)
        WriteReg(bus, 0x4000 + 32 + i, bytes[i]);
    WriteReg(bus, 0x4008, 0x31);
    EXPECT_EQ((std::vector<uint8_t>{0x04, 0x00, 0x00, 0x02, 0xD2}), out.GetChannelStatus());
    EXPECT_EQ((std::vector<uint8_t>{0x31}), out.GetWritesAt(8));
    EXPECT_EQ(6u, out.GetWrites().size());

    clock.SetClockSource(0x0E);
    EXPECT_EQ(0x0E, ReadReg(bus, 0x4140));
    WriteReg(bus, 0x4140, 0x02);
    EXPECT_EQ(0x02, clock.GetClockSource());
    EXPECT_EQ((std::vector<SSimFpgaAudioWrite>{{0x40, 0x02}}), clock.GetWrites());
}

} // namespace SimFpgaAudioBlocksTests
