// The scope switch to the virtual test clock.
#include <gtest/gtest.h>

#include <chrono>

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
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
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

} // namespace
