// Fan tachometer: sense-block programming, pending handshakes on both chip
// revisions and the speed computation with its faults.
#include <gtest/gtest.h>

#include <string>

#include "SimClock.h"
#include "SimKv5Services.h"
#include "XDevTachometer.h"

namespace
{

// Drives the tachometer against a simulated register file, a chip model and a clock, so that waits
// cost simulated time and each register access can be checked. Each test builds its own chip,
// hands its services to the tachometer and then compares return codes, captured output or the
// access log. The speed rows run through one table; the other tests pin down the exact writes,
// their order and the state rules between Enable, Disable and Reset.
struct SRpmCase
{
    const char* m_szLabel;
    uint32_t m_uiRevision;
    unsigned int m_uiSense;
    unsigned int m_uiPulses;
    uint32_t m_uiCount;
    // False makes the wait for the pending flag run out, so the count is not turned into a speed.
    bool m_bPeriodEnds;
    uint32_t m_uiRpm;
    bool m_bMessage;
};

// The expected speeds fit 1620000000 / (count * pulses): 405000 * 2 = 810000 gives 2000. In the
// 32-bit row 0x10000 * 0x10000 is 2^32, which would wrap to 0 and look like a fault; taken in 64
// bits the quotient is below 1, so the speed is 0 without a message.
const SRpmCase sc_aoRpmCases[] = {
    {"2 pulses rev 1", 1, 3, 2, 405000, true, 2000, false},
    {"2 pulses rev 0", 0, 0, 2, 405000, true, 2000, false},
    {"1 pulse sense 7", 1, 7, 1, 810000, true, 2000, false},
    {"zero count", 1, 1, 2, 0, true, 0, true},
    {"all-ones count", 0, 2, 2, 0xFFFFFFFF, true, 0, true},
    {"zero pulses per turn", 1, 4, 0, 405000, true, 0, true},
    {"zero count and pulses", 1, 5, 0, 0, true, 0, true},
    {"product beyond 32 bits", 1, 6, 0x10000, 0x10000, true, 0, false},
    {"no period ends", 1, 0, 2, 405000, false, 0, false},
};

TEST(XDevTachometerTest, RpmCases)
{
    for (const SRpmCase& c : sc_aoRpmCases)
    {
        SimClock clock;
        // A fresh chip per row keeps the clear count checked below from adding up over the rows.
        SimKv5Services chip(c.m_uiRevision);
        chip.m_oModel.SetSense(c.m_uiSense, c.m_uiCount, c.m_bPeriodEnds);
        XDevTachometer tach(chip.m_oServices, c.m_uiSense, c.m_uiPulses, 9, "Fan");
        // A value no row expects, so a speed of 0 proves that GetRPM wrote its result.
        uint32_t rpm = 77;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Faults also answer LStatus_OK; only the zero speed and the message tell them apart.
        EXPECT_EQ(LStatus_OK, tach.GetRPM(rpm)) << c.m_szLabel;
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.m_uiRpm, rpm) << c.m_szLabel;
        EXPECT_EQ(c.m_bMessage,
                  out.find("There is a problem detected uiWaitTimeMilli = 1, uiSenseCnt = ") != std::string::npos)
            << c.m_szLabel << ": " << out;
        EXPECT_EQ(1, chip.m_oModel.GetSenseClears(c.m_uiSense)) << c.m_szLabel;
    }
}

TEST(XDevTachometerTest, EnableProgramsSenseBlockOnce)
{
    SimClock clock;
    SimKv5Services chip(1);
    XDevTachometer tach(chip.m_oServices, 2, 2, 0x45, "Fan");
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(LStatus_OK, tach.Enable());
    EXPECT_GE(clock.NowMs() - start, 200u);
    const auto writes = chip.m_oRegs.GetWriteLog();
    // The 0x45 given to the constructor arrives as 0x05 in the field at bit 20: its 0x40 bit is
    // dropped and must not spill into neighbouring bits.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x211C, 0x600}, {0x2118, 0}, {0x211C, (0x05u << 20) | 0x40500}, {0x2118, 0}};
    ASSERT_EQ(expected.size(), writes.size());
    for (size_t at = 0; at < writes.size(); ++at)
    {
        EXPECT_EQ(expected[at].first, writes[at].m_uiOffset);
        EXPECT_EQ(expected[at].second, writes[at].m_uiValue);
    }
    // Enabling twice without a Disable between is refused.
    EXPECT_EQ(LStatus_FAIL, tach.Enable());

    chip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, tach.Disable());
    EXPECT_EQ(0x3800u, chip.m_oRegs.Peek(0x2118));
    EXPECT_EQ(0u, chip.m_oRegs.Peek(0x211C));
    EXPECT_EQ(LStatus_OK, tach.Disable()); // not enabled: nothing
    // Still the two writes of the first Disable, as the log was cleared before it.
    EXPECT_EQ(2u, chip.m_oRegs.GetWriteLog().size());
    EXPECT_EQ(LStatus_OK, tach.Enable());
    EXPECT_EQ(LStatus_OK, tach.Reset(1));
    EXPECT_EQ(0u, chip.m_oRegs.Peek(0x211C));
    EXPECT_EQ(LStatus_OK, tach.Enable()); // Reset left it disabled
}

TEST(XDevTachometerTest, PendingClearPerRevision)
{
    SimClock clock;
    for (uint32_t revision : {0u, 1u})
    {
        SimKv5Services chip(revision);
        chip.m_oModel.SetSense(0, 405000, true);
        XDevTachometer tach(chip.m_oServices, 0, 2, 1, "Fan");
        tach.Enable();
        chip.m_oRegs.ClearAccessLog();
        uint32_t rpm = 0;
        tach.GetRPM(rpm);
        const auto log = chip.m_oRegs.GetAccessLog();
        // Guards the indexes below and keeps the last access distinct from the first three.
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(0x22FCu, log[0].m_uiOffset);
        EXPECT_EQ(0x58u, log[0].m_uiValue);
        // Revision 0 clears the flag by writing bit 24 to 0x748 and then goes to 0x708; revision 1
        // uses 0x22FC and 0x10FC instead.
        if (revision == 0)
        {
            EXPECT_EQ(0x748u, log[1].m_uiOffset);
            EXPECT_EQ(1u << 24, log[1].m_uiValue);
            EXPECT_EQ(0x708u, log[2].m_uiOffset);
        }
        else
        {
            EXPECT_EQ(0x22FCu, log[1].m_uiOffset);
            EXPECT_EQ(0x7Fu, log[1].m_uiValue);
            EXPECT_EQ(0x10FCu, log[2].m_uiOffset);
        }
        EXPECT_EQ(0x2108u, log.back().m_uiOffset);
    }
}

TEST(XDevTachometerTest, NoPeriodWaitsFiftyReads)
{
    SimClock clock;
    SimKv5Services chip(1);
    chip.m_oModel.SetSense(1, 405000, false);
    XDevTachometer tach(chip.m_oServices, 1, 2, 1, "Fan");
    tach.Enable();
    uint32_t reads = 0;
    tach.ClearInterruptPending();
    EXPECT_FALSE(tach.WaitInterruptPending(50, reads));
    EXPECT_EQ(50u, reads);
}

TEST(XDevTachometerTest, SenseIndexAboveSevenIsInvalid)
{
    SimKv5Services chip(1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // 8 is the first index out of range; the assertion is only reported, so the object lives on
    // and must refuse work without touching a register.
    XDevTachometer tach(chip.m_oServices, 8, 2, 1, "Fan");
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_FALSE(tach.IsValid());
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    EXPECT_EQ(LStatus_FAIL, tach.Enable());
    uint32_t rpm = 5;
    EXPECT_EQ(LStatus_OK, tach.GetRPM(rpm));
    EXPECT_EQ(0u, rpm);
    EXPECT_TRUE(chip.m_oRegs.GetAccessLog().empty());
    EXPECT_STREQ("Fan", static_cast<const char*>(tach.GetName()));
}

} // namespace
