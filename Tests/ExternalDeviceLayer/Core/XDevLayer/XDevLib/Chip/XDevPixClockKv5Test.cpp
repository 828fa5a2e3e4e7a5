// Chip pixel clock: divider programming, lock, read-back and CRTC routing.
#include <gtest/gtest.h>

#include "SimKv5Services.h"
#include "XDevPixClockKv5.h"

namespace
{

// Each test starts with a fresh simulated chip and a clock of index 1 on a 27,000 kHz reference.
// Calls on the clock end in the chip's register file: its logs show the order and number of
// accesses, Peek the state left behind.
struct PixClockFixture : testing::Test
{
    SimKv5Services m_oChip;
    // Built from the services inside m_oChip, so it must stay declared after it.
    XDevPixClockKv5 m_oClock{m_oChip.m_oServices, 1, 27000};

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running on an invalid clock.
        ASSERT_TRUE(m_oClock.IsValid());
        m_oChip.m_oModel.EnableSynthesizers();
    }
};

TEST_F(PixClockFixture, SetFreqProgramsDividersAndLocks)
{
    EXPECT_EQ(LStatus_OK, m_oClock.SetFreq(148500));
    const auto writes = m_oChip.m_oRegs.GetWriteLog();
    // Not initialised yet: reset and bypass first, then the dividers, then run.
    const uint32_t ctl0 = 0x2678, ctl1 = 0x267C;
    // Fields hold the divider minus one: k 55 is written as 54, j 5 as 4 at bit 16, i and h 64
    // both as 63. As i and h are equal here, this value cannot show a swap of the two.
    const uint32_t dividers1 = 0x40000000u | (4u << 16) | (63u << 8) | 63u; // range1 0: 23,203 kHz comparison
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {ctl0, 0xC0000000u}, {ctl1, 0x40000000u},       {ctl0, 0xC1000000u | 54u},
        {ctl1, dividers1},   {ctl0, 0x01000000u | 54u}, {ctl1, dividers1 & ~0x40000000u}};
    ASSERT_EQ(expected.size(), writes.size());
    for (size_t at = 0; at < writes.size(); ++at)
    {
        EXPECT_EQ(expected[at].first, writes[at].m_uiOffset) << at;
        EXPECT_EQ(expected[at].second, writes[at].m_uiValue) << at;
    }
    unsigned int k = 0, i = 0, h = 0, j = 0, kHz = 0;
    EXPECT_EQ(LStatus_OK, m_oClock.GetParam(k, i, h, j));
    EXPECT_EQ(55u, k);
    EXPECT_EQ(64u, i);
    EXPECT_EQ(64u, h);
    EXPECT_EQ(5u, j);
    // 27,000 * 55 / 64 * 64 = 1,485,000 kHz, and dividing by 2 * 5 gives 148,500.
    EXPECT_EQ(LStatus_OK, m_oClock.GetFreq(kHz));
    EXPECT_EQ(148500u, kHz);

    // Initialised: a second change skips the reset writes.
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, m_oClock.SetFreq(74250));
    EXPECT_EQ(4u, m_oChip.m_oRegs.GetWriteLog().size());
}

TEST_F(PixClockFixture, Range1SetAboveThirtyThreeMegahertzComparison)
{
    EXPECT_EQ(LStatus_OK, m_oClock.SetParam(60, 40, 40, 10)); // 27,000 * 60 / 40 = 40,500 kHz
    // Bit 24 is range1, clear in the 23,203 kHz case above and set for 40,500 kHz.
    EXPECT_NE(0u, m_oChip.m_oRegs.Peek(0x267C) & (1u << 24));
}

TEST_F(PixClockFixture, UnreachableFrequencyTouchesNothing)
{
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oClock.ValidateFreq(1000));
    EXPECT_EQ(LStatus_OK, m_oClock.ValidateFreq(148500));
    EXPECT_EQ(LStatus_FAIL, m_oClock.SetFreq(1000));
    // This log holds reads as well as writes, so the request is refused before the first register
    // access.
    EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());
}

TEST_F(PixClockFixture, NoLockFails)
{
    // The model numbers the synthesizer of clock index 1 as 3 + 1.
    m_oChip.m_oModel.SetSynthesizerLocks(4, false);
    EXPECT_EQ(LStatus_FAIL, m_oClock.SetFreq(148500));
    size_t reads = 0;
    for (const auto& access : m_oChip.m_oRegs.GetAccessLog())
        reads += access.m_bWrite ? 0 : 1;
    EXPECT_EQ(200u, reads); // 100 polls of both registers
}

TEST_F(PixClockFixture, ResetAndDisableLeaveResetAndBypass)
{
    ASSERT_EQ(LStatus_OK, m_oClock.SetFreq(148500));
    EXPECT_EQ(LStatus_OK, m_oClock.Disable());
    EXPECT_EQ(0xC0000000u, m_oChip.m_oRegs.Peek(0x2678) & 0xC0000000u);
    EXPECT_EQ(0x40000000u, m_oChip.m_oRegs.Peek(0x267C) & 0x40000000u);
    EXPECT_EQ(54u, m_oChip.m_oRegs.Peek(0x2678) & 0xFF); // dividers kept

    m_oChip.m_oRegs.ClearAccessLog();
    // An argument of 0 makes the call a successful no-op.
    EXPECT_EQ(LStatus_OK, m_oClock.Reset(0));
    EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());
    EXPECT_EQ(LStatus_OK, m_oClock.Reset(1));
    // The whole register is compared: unlike Disable, Reset also clears the divider field that
    // held 54.
    EXPECT_EQ(0xC0000000u, m_oChip.m_oRegs.Peek(0x2678));
    EXPECT_EQ(0x40000000u, m_oChip.m_oRegs.Peek(0x267C));
}

TEST_F(PixClockFixture, RouteOnCrtc)
{
    // Worked through, 0x0003A8E1 loses its low byte and bits 11 to 13, leaving 0x00038000; adding
    // 2 << 1 gives 0x00038004. Bits 15 and 16 must survive the update.
    m_oChip.m_oRegs.Poke(0x2008, 0x0003A8E1); // divider selections and kill bit in other states
    EXPECT_EQ(LStatus_OK, m_oClock.RouteOnCrtc(1, 2u));
    // pixclksel = FSVID1 (2), clock on, no division, pwm divider cleared, auto-kill set.
    EXPECT_EQ((0x0003A8E1u & ~0xFFu & ~(7u << 11)) | (2u << 1) | (1u << 17), m_oChip.m_oRegs.Peek(0x2008));
    EXPECT_EQ(LStatus_OK, m_oClock.RouteOnCrtc(0, 2u));
    // Routing with 0 sets bit 0, the kill bit, which the enabling call had cleared.
    EXPECT_EQ(1u, m_oChip.m_oRegs.Peek(0x2008) & 1u);

    m_oChip.m_oRegs.ClearAccessLog();
    // 4 is the first display index out of range, and like the null CRTC it must be refused without
    // any register access.
    EXPECT_EQ(LStatus_FAIL, m_oClock.RouteOnCrtc(1, 4u));
    EXPECT_EQ(LStatus_FAIL, m_oClock.RouteOnCrtc(1, static_cast<XDevCrtc*>(nullptr)));
    EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());
}

TEST(XDevPixClockKv5Test, InvalidConstruction)
{
    SimKv5Services chip;
    // Capture has to begin before the constructors run, because they report the bad arguments
    // themselves.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    XDevPixClockKv5 zeroRef(chip.m_oServices, 0, 0);
    XDevPixClockKv5 badIndex(chip.m_oServices, 4, 27000);
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(zeroRef.IsValid());
    EXPECT_FALSE(badIndex.IsValid());
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
}

} // namespace
