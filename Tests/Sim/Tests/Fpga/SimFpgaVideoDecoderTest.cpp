// The FPGA video decoder block model: registers from a timing record, the
// measurement's done bit a set number of reads after its start pulse, the
// interrupt status cleared by writing back what was read (and a stuck one
// that is not), and the old map's register numbers.
#include <gtest/gtest.h>

#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaVideoDecoder.h"

namespace SimFpgaVideoDecoderTests
{

// Checks a decoder block placed at base 0x200 by reading and writing its registers over the
// simulated bus. A test sets the block's state directly, through a timing record, a lock change or
// a raised status, and then looks at what the bus shows. Some reads change state: they count
// towards the measurement's done bit, add to the status read count and can move the test clock, so
// adding or removing a read can break later checks.
constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint32_t sc_uiBase = 0x200;

void WriteReg(SimI2cBus& bus, uint32_t reg, uint8_t value)
{
    bus.Start(sc_ucFpga);
    bus.Write(static_cast<uint8_t>(reg >> 8));
    bus.Write(static_cast<uint8_t>(reg));
    bus.Write(value);
    bus.Stop();
}

uint8_t ReadReg(SimI2cBus& bus, uint32_t reg)
{
    bus.Start(sc_ucFpga);
    bus.Write(static_cast<uint8_t>(reg >> 8));
    bus.Write(static_cast<uint8_t>(reg));
    bus.Start(sc_ucFpga | 1);
    const uint8_t value = bus.Read(false);
    bus.Stop();
    return value;
}

// Joins two single-byte reads, with the low byte at the lower register: 0x80 and 0x07 give 0x780 =
// 1920.
uint16_t Read16(SimI2cBus& bus, uint32_t reg)
{
    return static_cast<uint16_t>(ReadReg(bus, reg) | ReadReg(bus, reg + 1) << 8);
}

// The active height is that of the whole frame, while the vertical porches and sync are passed on
// unchanged to the registers.
tagLVideo_VidParam Timing1080i()
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1920;
    timing.uiVActive = 1080;
    timing.uiHFrontPorch = 88;
    timing.uiHSync = 44;
    timing.uiHBackPorch = 148;
    timing.uiVFrontPorch = 2;
    timing.uiVSync = 5;
    timing.uiVBackPorch = 15;
    timing.uiPixelClockKHz = 74250;
    timing.uiFlags = LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_HSYNC_POSITIVE;
    return timing;
}

class SimFpgaVideoDecoderTest : public testing::Test
{
protected:
    SimFpgaVideoDecoderTest() { bus.Attach(sc_ucFpga, fpga); }

    SimI2cBus bus;
    SimBoardFpga fpga;
};

TEST_F(SimFpgaVideoDecoderTest, TimingRegistersFollowTheRecord)
{
    SimFpgaVideoDecoder block(fpga, sc_uiBase);
    block.SetTiming(Timing1080i());
    // Front porch, sync, back porch and active size, first horizontal, then vertical. The height
    // reads 540 because the interlaced 1080 lines are split over two fields.
    const uint16_t expected[] = {88, 44, 148, 1920, 2, 5, 15, 540};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(expected[i], Read16(bus, sc_uiBase + 36 + 2 * i));
        EXPECT_EQ(expected[4 + i], Read16(bus, sc_uiBase + 46 + 2 * i));
    }
    // The count spans four registers, least significant byte first.
    uint32_t count = 0;
    for (uint32_t i = 0; i < 4; ++i)
        count |= static_cast<uint32_t>(ReadReg(bus, sc_uiBase + 57 + i)) << (8 * i);
    EXPECT_EQ(6488064u, count);                    // 74.25 MHz over 2^22 periods of 48 MHz
    EXPECT_EQ(0x0B, ReadReg(bus, sc_uiBase + 66)); // locked, horizontal sync positive
    EXPECT_EQ(0x24, ReadReg(bus, sc_uiBase + 67)); // stable, interlaced
    // Lock accounts for bits 0x03 of the first byte and stability for 0x04 of the second. Sync
    // polarity (0x08) and interlace (0x20) come from the timing and stay.
    block.SetLocked(false);
    block.SetStable(false);
    EXPECT_EQ(0x08, ReadReg(bus, sc_uiBase + 66));
    EXPECT_EQ(0x20, ReadReg(bus, sc_uiBase + 67));
}

TEST_F(SimFpgaVideoDecoderTest, MeasurementIsDoneAtTheSetReadAfterItsPulse)
{
    SimFpgaVideoDecoder block(fpga, sc_uiBase);
    block.SetMeasureReads(3);
    EXPECT_EQ(0, ReadReg(bus, sc_uiBase + 56) & 1);
    // Bit 0x02 raised and lowered again makes one pulse. With a setting of 3, the two reads after
    // it still show 0 and the third shows 1.
    WriteReg(bus, sc_uiBase + 56, 0x02);
    WriteReg(bus, sc_uiBase + 56, 0x00);
    EXPECT_EQ(1, block.GetMeasurePulses());
    EXPECT_EQ(0, ReadReg(bus, sc_uiBase + 56) & 1);
    EXPECT_EQ(0, ReadReg(bus, sc_uiBase + 56) & 1);
    EXPECT_EQ(1, ReadReg(bus, sc_uiBase + 56) & 1);
    // A new pulse starts over.
    WriteReg(bus, sc_uiBase + 56, 0x02);
    WriteReg(bus, sc_uiBase + 56, 0x00);
    EXPECT_EQ(0, ReadReg(bus, sc_uiBase + 56) & 1);
    // Zero means the measurement does not finish, rather than being done at once.
    block.SetMeasureReads(0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(0, ReadReg(bus, sc_uiBase + 56) & 1);
}

TEST_F(SimFpgaVideoDecoderTest, StatusIsClearedByWritingBackWhatWasRead)
{
    SimFpgaVideoDecoder block(fpga, sc_uiBase);
    block.SetTiming(Timing1080i());
    block.Lose();
    EXPECT_EQ(0x08, ReadReg(bus, sc_uiBase + 66)); // lock gone
    block.Lock();
    EXPECT_EQ(0x0B, ReadReg(bus, sc_uiBase + 66));
    // Two bits are pending here, 0x01 and 0x04, and reading alone does not clear them.
    const uint8_t status = ReadReg(bus, sc_uiBase + 100);
    EXPECT_EQ(0x05, status);
    // A written 1 clears its bit and a 0 leaves it alone: 0x05 with 0x01 written leaves 0x04.
    WriteReg(bus, sc_uiBase + 100, 0x01);
    EXPECT_EQ(0x04, ReadReg(bus, sc_uiBase + 100));
    WriteReg(bus, sc_uiBase + 100, 0x04);
    EXPECT_EQ(0x00, ReadReg(bus, sc_uiBase + 100));
    EXPECT_EQ(2, block.GetStatusClears());
    block.SetStuckStatus(0x08);
    WriteReg(bus, sc_uiBase + 100, 0x08);
    EXPECT_EQ(0x08, ReadReg(bus, sc_uiBase + 100));
    // Only reads of register +100 count: the 0x05, 0x04, 0x00 and 0x08 ones. The lock reads at +66
    // do not.
    EXPECT_EQ(4, block.GetStatusReads());
}

TEST_F(SimFpgaVideoDecoderTest, StatusReadsCostTestClockTimeWhenSet)
{
    SimClock clock;
    SimFpgaVideoDecoder block(fpga, sc_uiBase);
    const uint64_t start = clock.NowMs();
    ReadReg(bus, sc_uiBase + 100);
    // Without a set cost, a status read leaves the clock where it was.
    EXPECT_EQ(start, clock.NowMs());
    block.SetStatusReadCostMs(50);
    ReadReg(bus, sc_uiBase + 100);
    ReadReg(bus, sc_uiBase + 100);
    // Two reads at 50 ms each.
    EXPECT_EQ(start + 100, clock.NowMs());
}

// The old map is not one uniform shift: active width moves from +42 to +16 and active height from
// +52 to +26, but the lock byte moves from +66 to +6 and the status from +100 to +3.
TEST_F(SimFpgaVideoDecoderTest, OldMapPlacesTheBlockElsewhere)
{
    SimFpgaVideoDecoder block(fpga, sc_uiBase, SimFpgaVideoDecoder::eOldMap);
    block.SetTiming(Timing1080i());
    block.SetErrorCounters(1, 2, 3);
    EXPECT_EQ(1920, Read16(bus, sc_uiBase + 16));
    EXPECT_EQ(540, Read16(bus, sc_uiBase + 26));
    EXPECT_EQ(0x0B, ReadReg(bus, sc_uiBase + 6));
    EXPECT_EQ(0x24, ReadReg(bus, sc_uiBase + 7));
    block.RaiseStatus(0x02);
    EXPECT_EQ(0x02, ReadReg(bus, sc_uiBase + 3));
    // The third error counter.
    EXPECT_EQ(3, ReadReg(bus, sc_uiBase + 117));
}


} // namespace SimFpgaVideoDecoderTests
