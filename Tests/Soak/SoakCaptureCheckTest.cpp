// Which lent fields the soak's video-input threads check whole, and whose
// counters must go up: the two reports of a long run the layer did not
// cause (a detection during a capture of a changed source; a capture the
// layer stopped by itself and the thread started again).
#include <gtest/gtest.h>

#include <string>

#include "SoakCaptureCheck.h"

namespace SoakCaptureCheckTests
{
TEST(SoakCaptureCheckTest, AFieldIsOfTheDetectedSourceOnlyWhenTheCaptureBeganAfterTheDetection)
{
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiDetect; // epoch of the detection
        uint32_t m_uiStart;  // epoch of the start
        uint32_t m_uiLent;   // epoch of the loan
        bool m_bSteady;
    };
    const SRow rows[] = {
        {"detection, start, loan on one source", 2, 2, 2, true},
        {"a start, the source changed, a detection of the new one", 4, 2, 4, false},
        {"a detection, the source changed, a start", 2, 4, 4, false},
        {"the source changed since the start and the detection", 2, 2, 4, false},
        {"nothing detected yet", 1, 0, 0, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        SoakCaptureCheck check;
        if (row.m_uiDetect % 2 == 0)
        {
            // In the order of the epochs: the later call last.
            if (row.m_uiStart < row.m_uiDetect)
                check.Started(row.m_uiStart, row.m_uiStart, 1280, 720);
            check.Detected(row.m_uiDetect, row.m_uiDetect, 1280, 720);
            if (row.m_uiStart >= row.m_uiDetect)
                check.Started(row.m_uiStart, row.m_uiStart, 1280, 720);
        }
        else
            check.Started(row.m_uiStart, row.m_uiStart, 1280, 720);
        EXPECT_EQ(row.m_bSteady, check.Steady(row.m_uiLent, row.m_uiLent));
    }
    // A start on the timing of an earlier source (the layer had not yet seen
    // the change), then a detection of the new one: the capture's size stays
    // the one it started with.
    {
        SoakCaptureCheck check;
        check.Detected(4, 4, 1280, 720);
        check.Started(4, 4, 640, 480);
        EXPECT_TRUE(check.Steady(4, 4));
        EXPECT_EQ(640u, check.GetCaptureWidth());
        EXPECT_EQ(480u, check.GetCaptureHeight());
        // A start that found the input capturing: the size is not known.
        check.Started(4, 4, 0, 0);
        EXPECT_FALSE(check.Steady(4, 4));
    }
    // A change under way during a call (the epochs read before and after it
    // differ, or are odd) is never steady.
    SoakCaptureCheck check;
    check.Detected(2, 3, 1280, 720);
    check.Started(4, 4, 1280, 720);
    EXPECT_FALSE(check.Steady(4, 4));
    check.Detected(4, 4, 1280, 720);
    check.Started(4, 4, 1280, 720);
    EXPECT_TRUE(check.Steady(4, 4));
    EXPECT_FALSE(check.Steady(4, 5));
    EXPECT_FALSE(check.Steady(5, 5));
}

TEST(SoakCaptureCheckTest, EveryStartThatAnswersZeroBeginsTheCountersAfresh)
{
    SoakCaptureCheck check;
    check.Detected(2, 2, 640, 480);
    check.Started(2, 2, 640, 480);
    std::string detail;
    EXPECT_TRUE(check.CounterGoesUp(16, true, detail));
    EXPECT_TRUE(check.CounterGoesUp(32, true, detail));
    // Within one capture a counter that goes back is caught.
    EXPECT_FALSE(check.CounterGoesUp(32, true, detail));
    EXPECT_EQ("went from 32 to 32", detail);

    // The layer stopped the capture by itself (a source change it reported,
    // a loan then cancelled) and the thread, which never stopped it, starts
    // it again: the new capture counts from the start.
    EXPECT_TRUE(check.CounterGoesUp(48, true, detail));
    check.Started(2, 2, 640, 480);
    EXPECT_TRUE(check.CounterGoesUp(16, true, detail));
    EXPECT_TRUE(check.CounterGoesUp(32, true, detail));
    // Across a source change counters are not compared.
    EXPECT_TRUE(check.CounterGoesUp(16, false, detail));
}
} // namespace SoakCaptureCheckTests
