// The scope switch to the virtual test clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "OsServices.h"
#include "SimClock.h"

namespace
{

TEST(SimClockTest, TenSecondSleepReturnsAtOnce)
{
    OsServices os(nullptr);
    ASSERT_TRUE(os.IsValid());
    SimClock clock;
    uint64_t startMs = OsServices::GetTimeInMs();
    EXPECT_EQ(SimClock::sc_uiDefaultStartNs / 1000000, startMs);

    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    EXPECT_EQ(1, os.SleepMilliSeconds(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)); // half the 10 s slept: virtual, not real
    EXPECT_EQ(startMs + 10000, OsServices::GetTimeInMs());
    EXPECT_EQ(startMs + 10000, clock.NowMs());

    clock.AdvanceMs(5);
    EXPECT_EQ(startMs + 10005, OsServices::GetTimeInMs());
}

TEST(SimClockTest, ScopeRestoresThePreviousClock)
{
    EXPECT_EQ(0, OsServicesTestClock_IsEnabled());
    {
        SimClock outer(1000000000ull);
        {
            SimClock inner(5000000000ull);
            EXPECT_EQ(5000u, OsServices::GetTimeInMs());
        }
        EXPECT_EQ(1, OsServicesTestClock_IsEnabled());
        EXPECT_EQ(1000u, OsServices::GetTimeInMs());
    }
    EXPECT_EQ(0, OsServicesTestClock_IsEnabled());
    // Real time again: well after the virtual start.
    EXPECT_GT(OsServices::GetTimeInMs(), 1000000u);
}

// A thread sleeping 100 ms per pass is driven one pass at a time; the
// holder's own sleeps and everyone's 0 ms sleeps are never held.
TEST(SimClockTest, HeldSleepsPassOneLoopAtATime)
{
    OsServices os(nullptr);
    ASSERT_TRUE(os.IsValid());
    SimClock clock;
    const uint64_t start = clock.NowMs();
    std::atomic<int> passes(0);
    std::atomic<bool> stop(false);
    clock.HoldSleeps();
    std::thread sleeper(
        [&]
        {
            while (!stop.load())
            {
                os.SleepMilliSeconds(0);
                os.SleepMilliSeconds(100);
                ++passes;
            }
        });
    clock.WaitForHeldSleeps(1);
    EXPECT_EQ(0, passes.load());
    EXPECT_EQ(start, clock.NowMs());
    for (int i = 1; i <= 3; ++i)
    {
        clock.Step();
        EXPECT_EQ(i, passes.load());
        EXPECT_EQ(start + 100u * i, clock.NowMs());
    }
    EXPECT_EQ(1, os.SleepMilliSeconds(7));
    EXPECT_EQ(start + 307, clock.NowMs());
    EXPECT_EQ(3, passes.load());
    stop = true;
    clock.ReleaseSleeps();
    sleeper.join();
    EXPECT_EQ(4, passes.load());
    EXPECT_EQ(start + 407, clock.NowMs());
}

} // namespace
