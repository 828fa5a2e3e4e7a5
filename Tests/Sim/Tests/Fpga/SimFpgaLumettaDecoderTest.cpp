// The Lumetta UHD decoder block model: the measured timing registers against
// the 100 MHz reference, the lock after a set number of status reads per
// input kind, and interrupt statuses cleared by writing them back.
#include <gtest/gtest.h>

#include "SimBoardFpga.h"
#include "SimFpgaLumettaDecoder.h"

namespace SimFpgaLumettaDecoderTests
{

// Checks a video decoder model whose status and timing registers are read over a simulated I2C
// bus. The fixture attaches the FPGA and builds the decoder block on it; tests then set up an
// input kind, numbered 10 to 13, through the block and read the result back as a driver would.
// Status reads advance a lock countdown, and writes to an interrupt status clear bits instead of
// storing the value.
constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint32_t sc_uiBase = 0x300;

// Sends the register address high byte first, then repeats the start with bit 0 set to switch to
// reading. Read(false) marks the byte as the last of the transfer.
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

void WriteReg(SimI2cBus& bus, uint32_t reg, uint8_t value)
{
    bus.Start(sc_ucFpga);
    bus.Write(static_cast<uint8_t>(reg >> 8));
    bus.Write(static_cast<uint8_t>(reg));
    bus.Write(value);
    bus.Stop();
}

class SimFpgaLumettaDecoderTest : public testing::Test
{
protected:
    SimFpgaLumettaDecoderTest() { bus.Attach(sc_ucFpga, fpga); }
    SimI2cBus bus;
    SimBoardFpga fpga;
    // Refers to the FPGA and so comes after it: members are built in the order they are declared.
    SimFpgaLumettaDecoder block{fpga, sc_uiBase};
};

TEST_F(SimFpgaLumettaDecoderTest, TimingOfTheMeasuredInputs)
{
    tagLVideo_VidParam timing = {};
    timing.uiHActive = 1920;
    timing.uiVActive = 1080;
    timing.uiHSync = 44;
    timing.uiVSync = 5;
    timing.uiPixelClockKHz = 74250;
    timing.uiVRateHz = 30;
    // With the interlaced flag the block reports per field: 1080 lines become 540, and 30 frames a
    // second become 60 fields.
    timing.uiFlags = LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_VSYNC_POSITIVE;
    block.SetTiming(13, timing);
    EXPECT_EQ(0x24, ReadReg(bus, sc_uiBase + 10)); // locked, interlaced
    EXPECT_EQ(0x04, ReadReg(bus, sc_uiBase + 66));
    EXPECT_EQ(540, ReadReg(bus, sc_uiBase + 52) | ReadReg(bus, sc_uiBase + 53) << 8);
    EXPECT_EQ(60, ReadReg(bus, sc_uiBase + 61));
    uint32_t count = 0;
    for (uint32_t i = 0; i < 4; ++i)
        count |= static_cast<uint32_t>(ReadReg(bus, sc_uiBase + 57 + i)) << (8 * i);
    // 0.7425 * 4194304 = 3114270.72, and the fraction is dropped. The four bytes are read low byte
    // first.
    EXPECT_EQ(3114270u, count); // 74.25 MHz over 2^22 periods of 100 MHz
    block.SetTiming(11, timing);
    // The same timing gives a different status value here, because this kind arranges its status
    // bits in its own way.
    EXPECT_EQ(0x29, ReadReg(bus, sc_uiBase + 29));
}

TEST_F(SimFpgaLumettaDecoderTest, LockAfterReadsPerKind)
{
    block.SetSdi(0x2C, 0x50);
    // The first two status reads show the value as set, and the third adds the lock bit 0x10,
    // turning 0x2C into 0x3C.
    block.SetLockAfterReads(12, 3);
    EXPECT_EQ(0x2C, ReadReg(bus, sc_uiBase + 24));
    EXPECT_EQ(0x2C, ReadReg(bus, sc_uiBase + 24));
    EXPECT_EQ(0x3C, ReadReg(bus, sc_uiBase + 24));
    EXPECT_EQ(3, block.GetStatusReads(12));
    // A negative count means the lock is never reported: the bit is masked out of the read even
    // though the next line stores 0x3C with it set.
    block.SetLockAfterReads(12, -1);
    block.Set(24, 0x3C);
    EXPECT_EQ(0x2C, ReadReg(bus, sc_uiBase + 24));
    EXPECT_EQ(0x50, ReadReg(bus, sc_uiBase + 25));
}

TEST_F(SimFpgaLumettaDecoderTest, InterruptStatusClearedByWritingItBack)
{
    const struct
    {
        unsigned int kind;
        uint32_t reg;
    } cases[] = {{10, 100}, {11, 33}, {12, 26}, {13, 11}};
    // Clearing one bit must keep the other: 0x06 without 0x02 leaves 0x04. Writing 0x8F then
    // clears the rest, and its bits that were not pending must not appear in the register.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        block.RaiseStatus(c.kind, 0x06);
        EXPECT_EQ(0x06, ReadReg(bus, sc_uiBase + c.reg));
        WriteReg(bus, sc_uiBase + c.reg, 0x02);
        EXPECT_EQ(0x04, block.GetStatus(c.kind));
        WriteReg(bus, sc_uiBase + c.reg, 0x8F);
        EXPECT_EQ(0x00, ReadReg(bus, sc_uiBase + c.reg));
    }
}


} // namespace SimFpgaLumettaDecoderTests
