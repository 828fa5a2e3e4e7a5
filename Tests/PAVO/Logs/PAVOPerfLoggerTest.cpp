// The server's performance log on the test clock: check points, the table and
// its 15-second period, the unmeasured start-up second.
#include "PAVOPerfLogger.h"
#include "SimClock.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace PAVOPerfLoggerTests
{

const uint64_t sc_uiSecondNs = 1000000000ull;

class PAVOPerfLoggerTest : public ::testing::Test
{
protected:
    PAVOPerfLoggerTest() : m_oClock(100 * sc_uiSecondNs) { SimPavoAppliance::Reset(); }

    // The first check point starts the clock of the log; one second later
    // measurements count.
    void PassStartUp()
    {
        m_oPerf.CheckPointStart(31, 1);
        m_oClock.Advance(sc_uiSecondNs);
    }
    void AdvanceUs(uint64_t us) { m_oClock.Advance(us * 1000u); }

    std::string Output()
    {
        ::testing::internal::CaptureStdout();
        m_oPerf.Output();
        return ::testing::internal::GetCapturedStdout();
    }

    SimClock m_oClock;
    PAVOPerfLogger m_oPerf;
};

const char* const sc_szHeader = "CheckPt\tAvg(us)\tMin(us)\tMax(us)\tHit/sec\tUsage(%))\n";


TEST_F(PAVOPerfLoggerTest, TablePrintsAveragesMinimaMaximaRatesAndUsage)
{
    PassStartUp();
    // Check point 3: 100 us and 300 us; check point 7 pooled: 1000 us.
    m_oPerf.CheckPointStart(3, 0);
    AdvanceUs(100);
    m_oPerf.CheckPointEnd(3, 0);
    m_oPerf.CheckPointStart(3, 0);
    AdvanceUs(300);
    m_oPerf.CheckPointEnd(3, 0);
    m_oPerf.CheckPointStart(7, 1);
    AdvanceUs(1000);
    m_oPerf.CheckPointEnd(7, 1);

    // Output at 116.0014 s: elapsed since the last output (0) is 116.0014 s.
    m_oClock.Advance(15 * sc_uiSecondNs);
    std::string out = Output();
    std::string stamp = "<  116.001400> ";
    EXPECT_EQ(stamp + sc_szHeader + stamp + "#3:\t200,\t100,\t300,\t0,\t0%\n" + stamp +
                  "#7:\t1000,\t1000,\t1000,\t0,\t0%\n" + stamp + "---\n",
              out);

    // The statistics started again; within 15 s nothing is printed.
    m_oPerf.CheckPointStart(3, 0);
    AdvanceUs(2000000);
    m_oPerf.CheckPointEnd(3, 0);
    EXPECT_EQ("", Output());
}

TEST_F(PAVOPerfLoggerTest, OutputTwiceWithin15SecondsPrintsOnce)
{
    m_oClock.Advance(20 * sc_uiSecondNs);
    EXPECT_NE("", Output());
    m_oClock.Advance(15 * sc_uiSecondNs);
    EXPECT_EQ("", Output()); // 15 s exactly is not yet due
    m_oClock.Advance(1000);
    EXPECT_NE("", Output());
}

TEST_F(PAVOPerfLoggerTest, RatesAndUsageOverTheInterval)
{
    PassStartUp();
    EXPECT_NE("", Output()); // the interval starts here
    // 40 hits of 500 us pooled, over a 20 s interval.
    for (int i = 0; i < 40; ++i)
    {
        m_oPerf.CheckPointStart(9, 1);
        AdvanceUs(500);
        m_oPerf.CheckPointEnd(9, 1);
    }
    m_oClock.Advance(20 * sc_uiSecondNs - 40 * 500000ull);
    std::string out = Output();
    // hits/s = 40 / 20; usage = 20000 us x 100 / 20000000 us = 0 %.
    EXPECT_NE(std::string::npos, out.find("#9:\t500,\t500,\t500,\t2,\t0%\n")) << out;

    // A section holding half of a 16 s interval: usage 50 %.
    m_oPerf.CheckPointStart(10, 1);
    AdvanceUs(8000000);
    m_oPerf.CheckPointEnd(10, 1);
    m_oClock.Advance(8 * sc_uiSecondNs);
    out = Output();
    EXPECT_NE(std::string::npos, out.find("#10:\t8000000,\t8000000,\t8000000,\t0,\t50%\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("#9:")) << out; // reset by the last output
}

TEST_F(PAVOPerfLoggerTest, EndWithoutStartLeavesTheStatistics)
{
    // No record for this thread yet: 1.
    EXPECT_EQ(1, m_oPerf.CheckPointEnd(4, 0));
    PassStartUp();
    m_oPerf.CheckPointStart(4, 0);
    AdvanceUs(50);
    EXPECT_EQ(0, m_oPerf.CheckPointEnd(4, 0));
    AdvanceUs(5000);
    EXPECT_EQ(0, m_oPerf.CheckPointEnd(5, 0)); // never started: nothing
    EXPECT_EQ(0, m_oPerf.CheckPointEnd(40, 0)); // above 31: nothing
    m_oClock.Advance(20 * sc_uiSecondNs);
    std::string out = Output();
    EXPECT_NE(std::string::npos, out.find("#4:\t50,\t50,\t50,")) << out;
    EXPECT_EQ(std::string::npos, out.find("#5:")) << out;
}

TEST_F(PAVOPerfLoggerTest, StartedButNeverEndedIsNotPrinted)
{
    PassStartUp();
    m_oPerf.CheckPointStart(6, 0);
    m_oPerf.CheckPointStart(32, 0); // ignored
    m_oClock.Advance(20 * sc_uiSecondNs);
    std::string out = Output();
    EXPECT_EQ(std::string::npos, out.find("#6:")) << out;
    EXPECT_NE(std::string::npos, out.find("---\n"));
}

TEST_F(PAVOPerfLoggerTest, NothingIsMeasuredInTheFirstSecond)
{
    m_oPerf.CheckPointStart(2, 1); // the first check point: the start-up second begins
    AdvanceUs(999999);
    m_oPerf.CheckPointStart(2, 1);
    AdvanceUs(100);
    m_oPerf.CheckPointEnd(2, 1); // no record was made: nothing
    m_oClock.Advance(20 * sc_uiSecondNs);
    std::string out = Output();
    EXPECT_EQ(std::string::npos, out.find("#2:")) << out;

    m_oPerf.CheckPointStart(2, 1);
    AdvanceUs(70);
    m_oPerf.CheckPointEnd(2, 1);
    m_oClock.Advance(20 * sc_uiSecondNs);
    out = Output();
    EXPECT_NE(std::string::npos, out.find("#2:\t70,\t70,\t70,")) << out;
}

TEST_F(PAVOPerfLoggerTest, CheckPointMeasuresBetweenSuccessiveCalls)
{
    PassStartUp();
    m_oPerf.CheckPoint(8, 1); // only starts
    AdvanceUs(30);
    m_oPerf.CheckPoint(8, 1); // 30 us, starts again
    AdvanceUs(90);
    m_oPerf.CheckPoint(8, 1); // 90 us
    m_oClock.Advance(20 * sc_uiSecondNs);
    std::string out = Output();
    EXPECT_NE(std::string::npos, out.find("#8:\t60,\t30,\t90,")) << out;
}

TEST_F(PAVOPerfLoggerTest, ThreadsHaveTheirOwnRecordsAndSumInTheTable)
{
    PassStartUp();
    m_oPerf.CheckPointStart(12, 0);
    std::thread other([&] {
        m_oPerf.CheckPointStart(12, 0);
        // The other thread's end does not end this thread's measurement.
        m_oPerf.CheckPointEnd(12, 0);
    });
    other.join();
    AdvanceUs(40);
    m_oPerf.CheckPointEnd(12, 0);
    m_oClock.Advance(20 * sc_uiSecondNs);
    std::string out = Output();
    // Hits 2 (0 us on the other thread, 40 us here): average 20, min 0, max 40.
    EXPECT_NE(std::string::npos, out.find("#12:\t20,\t0,\t40,")) << out;
}

} // namespace PAVOPerfLoggerTests
