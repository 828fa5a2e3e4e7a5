// The FPGA DisplayPort receiver model: registers from a timing record in
// both maps, the lock after n status reads, the write-1-to-clear interrupt
// status and the LVDS lock pattern of the mode in control register 0.
#include <gtest/gtest.h>

#include "SimBoardFpga.h"
#include "SimFpgaDpReceiver.h"
#include "SimRegBusFixture.h"
#include "SimVideoTimings.h"

namespace SimFpgaDpReceiverTests
{

// Checks a DisplayPort receiver model on a simulated FPGA in its two register maps. A test
// attaches the FPGA to the bus, builds the receiver at a base address and gives it a timing
// record, from which the model fills its registers. Bus reads are not passive here: they advance
// the lock countdown and use up scripted values, so the order and number of reads matter.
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

// Replaces the record's flags as a whole, so positive horizontal sync is the one flag left set.
tagLVideo_VidParam Timing1080p()
{
    tagLVideo_VidParam timing = SimTiming1080p60();
    timing.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE;
    return timing;
}


TEST(SimFpgaDpReceiverTest, FpgaReceiverMapLockAndInterrupts)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    SimFpgaDpReceiver rx(fpga, sc_uiBase, SimFpgaDpReceiver::eFpgaReceiver);
    rx.SetTiming(Timing1080p());
    // The active width is held low byte first: 1920 is 0x780, giving 0x80 here and 0x07 in the
    // next register.
    EXPECT_EQ(0x80, ReadReg(bus, sc_uiBase + 22));
    EXPECT_EQ(0x07, ReadReg(bus, sc_uiBase + 23));
    EXPECT_EQ(2200u, rx.Get16(24));
    EXPECT_EQ(1125u, rx.Get16(34));
    EXPECT_EQ(0x21, ReadReg(bus, sc_uiBase + 36));

    // Starts a new countdown even though the receiver already reported lock. Bit 0 stays clear for
    // two reads and is set on the third.
    rx.SetLockAfterReads(3);
    EXPECT_EQ(0x20, ReadReg(bus, sc_uiBase + 36));
    EXPECT_EQ(0x20, ReadReg(bus, sc_uiBase + 36));
    EXPECT_EQ(0x21, ReadReg(bus, sc_uiBase + 36));

    rx.RaiseInterrupt(0x14);
    EXPECT_EQ(0x14, ReadReg(bus, sc_uiBase + 80));
    // Writing a 1 clears that bit and leaves the others: 0x14 without 0x04 is 0x10.
    WriteReg(bus, sc_uiBase + 80, 0x04);
    EXPECT_EQ(0x10, ReadReg(bus, sc_uiBase + 80));
    WriteReg(bus, sc_uiBase + 80, 0x10);
    EXPECT_EQ(0x00, ReadReg(bus, sc_uiBase + 80));
}

TEST(SimFpgaDpReceiverTest, LvdsMapCountersAndLockPattern)
{
    SimI2cBus bus;
    SimBoardFpga fpga;
    bus.Attach(sc_ucFpga, fpga);
    SimFpgaDpReceiver rx(fpga, sc_uiBase, SimFpgaDpReceiver::eLvdsReceiver);
    rx.SetTiming(Timing1080p());
    EXPECT_EQ(88u, rx.Get16(16));
    EXPECT_EQ(4u, rx.Get16(26));
    // 148.5 MHz as a count of 2^18 periods of 96 MHz.
    EXPECT_EQ(405504u, static_cast<uint32_t>(rx.Get16(48) | rx.Get16(50) << 16));
    EXPECT_EQ(0x10, ReadReg(bus, sc_uiBase + 97) & 0x10);

    // Indexed by mode. The low four bits stay at 3 while the upper four have one, two and then
    // four bits set.
    const uint8_t patterns[] = {0x13, 0x33, 0xF3};
    for (uint8_t mode = 0; mode < 3; ++mode)
    {
        SCOPED_TRACE(mode);
        WriteReg(bus, sc_uiBase + 64, mode);
        EXPECT_EQ(patterns[mode], ReadReg(bus, sc_uiBase + 72));
    }
    // Scripted values are handed out one per read. Once they run out, the pattern of the current
    // mode returns, which is 0xF3 because the loop ended on mode 2.
    rx.ScriptLvdsLockReads({0x00, 0x12});
    EXPECT_EQ(0x00, ReadReg(bus, sc_uiBase + 72));
    EXPECT_EQ(0x12, ReadReg(bus, sc_uiBase + 72));
    EXPECT_EQ(0xF3, ReadReg(bus, sc_uiBase + 72));
    // Reading +112 takes the next count, and +115 gives the top byte of that same count. The last
    // count then repeats. Three reads of +112 make the expected 3; the read of +115 is not
    // counted.
    rx.ScriptLvdsClockCounts({0x01020304, 0x0A0B0C0D});
    EXPECT_EQ(0x04, ReadReg(bus, sc_uiBase + 112));
    EXPECT_EQ(0x01, ReadReg(bus, sc_uiBase + 115));
    EXPECT_EQ(0x0D, ReadReg(bus, sc_uiBase + 112));
    EXPECT_EQ(0x0D, ReadReg(bus, sc_uiBase + 112));
    EXPECT_EQ(3, rx.GetLvdsClockReads());
    WriteReg(bus, sc_uiBase + 65, 0x09);
    WriteReg(bus, sc_uiBase + 65, 0x08);
    EXPECT_EQ(1, rx.GetLvdsResetPulses());
}

} // namespace SimFpgaDpReceiverTests
