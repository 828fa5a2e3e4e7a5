// The Kv5 chip behaviour model: synthesizer locks, counting time stamps,
// tachometer pending bits and the flash-bypass grant.
#include <gtest/gtest.h>

#include "SimClock.h"
#include "SimKv5Chip.h"

namespace
{

// Each test puts a chip model on a register file, sets up the block it needs and then drives the
// registers as a driver would. Writes start work in the model, and some reads count towards a
// grant or the end of a reset. The number and order of register reads are therefore part of what
// is tested, and an extra read can change a result.
TEST(SimKv5ChipTest, SynthesizerLocksOnlyWhenRunningAndValid)
{
    SimRegFile regs(1);
    SimKv5Chip chip(regs);
    chip.EnableSynthesizers();
    const uint32_t ctl0 = SimKv5Chip::SynthesizerCtl0(3);
    regs.Write(ctl0, 0x01000000u | 54);
    regs.Write(ctl0 + 4, (4u << 16) | (63u << 8) | 63u);
    unsigned int value = 0;
    regs.Read(ctl0, value);
    EXPECT_NE(0u, value & (1u << 29));
    regs.Write(ctl0, 0xC1000000u | 54); // back in reset
    regs.Read(ctl0 + 4, value);
    EXPECT_EQ(0u, value & (1u << 29));
    regs.Write(ctl0, 0x01000000u | 2); // first-stage VCO far too low
    EXPECT_FALSE(chip.IsSynthesizerLocked(3));
}

TEST(SimKv5ChipTest, TimestampCountsOnTestClock)
{
    SimClock clock;
    SimRegFile regs;
    SimKv5Chip chip(regs);
    chip.EnableFieldTimestamps();
    chip.SetFieldTimestamp(1, 100, false);
    clock.AdvanceMs(1000);
    unsigned int value = 0;
    // One second adds 1687500 ticks, so a stamp that starts at 100 reads 1687600.
    regs.Read(0x1424, value);
    EXPECT_EQ(100u + 1687500u, value);
}

TEST(SimKv5ChipTest, FlashGrantAfterReads)
{
    SimRegFile regs;
    SimKv5Chip chip(regs);
    SimSpiNorFlash flash(0x1000, 0xEF, 0x16);
    chip.AttachFlash(flash);
    chip.SetFlashGrant(2);
    // Bit 0 asks for the bypass while bit 12 keeps chip select high; grant bit 1 then shows at the
    // second read, as set by SetFlashGrant(2).
    regs.Write(0x360, 1u | (1u << 12));
    unsigned int value = 0;
    regs.Read(0x360, value);
    EXPECT_EQ(0u, value & 2u);
    regs.Read(0x360, value);
    EXPECT_EQ(2u, value & 2u);
    regs.Write(0x360, 1u); // chip select low
    EXPECT_TRUE(flash.IsSelected());
    // Dropping the request also deselects the flash, although bit 12 is still 0.
    regs.Write(0x360, 0u);
    EXPECT_FALSE(chip.IsFlashBypassed());
    EXPECT_FALSE(flash.IsSelected());
}

TEST(SimKv5ChipTest, PhySelectRoutesAndPirCompletes)
{
    SimRegFile regs;
    SimKv5Chip chip(regs);
    chip.EnableMemory();
    chip.SetPhyBehaviour(1, true, 1u << 21);
    // Mask 0x3 selects PHYs 0 and 1, so the 0x55 reaches PHY 1 and not PHY 2.
    regs.Write(0x5E00, 0x3u);
    regs.Write(0x6008, 0x55u);
    regs.Write(0x6004, 0x1F3u);
    EXPECT_EQ(0x55u, chip.GetPhyRegister(1, 0x6008));
    EXPECT_EQ(0u, chip.GetPhyRegister(2, 0x6008));
    EXPECT_NE(0u, regs.Peek(0x5DE4) & (1u << 24));
    // With PHY 1 alone selected, the read gives its done bit 0 plus the bit 21 passed to
    // SetPhyBehaviour.
    regs.Write(0x5E00, 0x2u);
    unsigned int value = 0;
    regs.Read(0x6010, value);
    EXPECT_EQ(1u | (1u << 21), value);

    chip.SetPhyBehaviour(3, false, 0);
    regs.Write(0x5E00, 0x8u);
    regs.Write(0x6004, 0x1F3u);
    regs.Read(0x6010, value);
    EXPECT_EQ(0u, value);
    EXPECT_EQ(0u, regs.Peek(0x5DE4) & (1u << 24));
}

TEST(SimKv5ChipTest, GlobalResetHidesConfigurationForSomeReads)
{
    SimRegFile regs(1);
    SimKv5Chip chip(regs);
    SimKv5Config config;
    chip.EnableResets(config, 2);
    config.Poke(0x10, 0xE0000000);
    regs.Write(0x358, 1u | (1u << 24));
    EXPECT_EQ(1, chip.GetResetCount());
    unsigned int value = 0;
    // The two hidden reads are counted across offsets: 0x04 and 0x00 use them up, and the third
    // read sees real data.
    config.Read(0x04, value);
    EXPECT_EQ(0xFFFFFFFFu, value);
    config.Read(0x00, value);
    EXPECT_EQ(0xFFFFFFFFu, value);
    config.Read(0x04, value);
    EXPECT_EQ(0x00100007u, value);
    EXPECT_EQ(0u, config.Peek(0x10)); // header lost
    EXPECT_EQ(0u, regs.Peek(0x358) & 1u);
}

} // namespace
