// The virtual clock of the tests: sleeps and busy waits advance it at once;
// synchronisation objects keep real time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "OsServicesClient.h"
#include "OsServicesTestClock.h"

namespace
{

using Clock = std::chrono::steady_clock;
// Checks a virtual clock that replaces the layer's raw time while enabled: sleeps and busy waits
// add their length to it and return without waiting. The fixture enables it at this start value,
// so the tests can compare times exactly, to the nanosecond. Steady-clock readings beside them
// tell virtual waiting from real waiting. The clock is switched by calls without a handle and is
// thus shared by the process, which is why TearDown disables it again.
const uint64_t sc_uiStartNs = 5000000000123ull;

class OsClientTestClockTest : public testing::Test
{
protected:
    void SetUp() override { OsServicesTestClock_Enable(sc_uiStartNs); }
    // Also runs after the test that has already disabled the clock, so a second Disable must do no
    // harm.
    void TearDown() override { OsServicesTestClock_Disable(); }
};

TEST_F(OsClientTestClockTest, SleepsAndBusyWaitsAdvanceTheClockAtOnce)
{
    EXPECT_EQ(1, OsServicesTestClock_IsEnabled());
    EXPECT_EQ(sc_uiStartNs, OsServices_GetRawTimeInNs());

    Clock::time_point start = Clock::now();
    EXPECT_EQ(1, OsServices_SleepMilliSeconds(10000));
    // 10000 ms are 10000000000 ns; the 1500 microseconds below add 1500000 ns, and Advance counts
    // in single nanoseconds.
    EXPECT_EQ(sc_uiStartNs + 10000000000ull, OsServices_GetRawTimeInNs());
    EXPECT_EQ(1, OsServices_WaitMicroSeconds(1500));
    EXPECT_EQ(sc_uiStartNs + 10001500000ull, OsServices_GetRawTimeInNs());
    EXPECT_EQ(1, OsServices_WaitMicroSeconds(0));
    OsServicesTestClock_Advance(7);
    EXPECT_EQ(sc_uiStartNs + 10001500007ull, OsServices_GetRawTimeInNs());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)); // half the 10 s slept: virtual, not real
}

TEST_F(OsClientTestClockTest, SleepsOfConcurrentThreadsAllCount)
{
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 4; ++i)
        sleepers.emplace_back(
            []
            {
                for (int j = 0; j < 10; ++j)
                    OsServices_SleepMilliSeconds(1000);
            });
    for (std::thread& sleeper : sleepers)
        sleeper.join();
    // 4 threads times 10 sleeps of 1 s make 40 s; an update lost between threads would leave the
    // sum short.
    EXPECT_EQ(sc_uiStartNs + 40000000000ull, OsServices_GetRawTimeInNs());
}

TEST_F(OsClientTestClockTest, EventTimeOutsStayOnTheRealClock)
{
    std::unique_ptr<uint8_t[]> event(new uint8_t[OsServices_Event_GetHandleSize()]);
    ASSERT_EQ(1, OsServices_Event_Create(event.get()));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(-3, OsServices_Event_Wait(event.get(), 50));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45));
    // The wait took real time, yet the virtual clock has not moved.
    EXPECT_EQ(sc_uiStartNs, OsServices_GetRawTimeInNs());
    OsServices_Event_Destroy(event.get());
}

// The layer's running threads, counted from start to the routine's return.
TEST_F(OsClientTestClockTest, RunningThreadsCountTheLayersThreadsUntilTheyReturn)
{
    // Compared against a baseline, as other threads of the layer may be running already.
    const int before = OsServicesTestClock_GetRunningThreads();
    std::atomic<bool> go(false);
    std::unique_ptr<uint8_t[]> thread(new uint8_t[OsServices_CpuThread_GetHandleSize()]);
    ASSERT_EQ(1, OsServices_CpuThread_Create(
                     [](void* arg) -> unsigned
                     {
                         // The flag arrives through the argument because a lambda used as a plain
                         // function pointer cannot capture. The zero sleep adds nothing to the
                         // virtual clock.
                         while (!static_cast<std::atomic<bool>*>(arg)->load())
                             OsServices_SleepMilliSeconds(0);
                         return 0;
                     },
                     &go, thread.get()));
    // Checked with no pause, so the thread must be counted by the time Create returns.
    EXPECT_EQ(before + 1, OsServicesTestClock_GetRunningThreads());
    go = true;
    EXPECT_EQ(1, OsServices_CpuThread_Join(thread.get()));
    EXPECT_EQ(before, OsServicesTestClock_GetRunningThreads());
    OsServices_CpuThread_Destroy(thread.get());
    // A thread that could not start is not counted.
    EXPECT_EQ(0, OsServices_CpuThread_Create(nullptr, nullptr, thread.get()));
    EXPECT_EQ(before, OsServicesTestClock_GetRunningThreads());
}

TEST_F(OsClientTestClockTest, DisableReturnsToTheRealClock)
{
    OsServicesTestClock_Disable();
    EXPECT_EQ(0, OsServicesTestClock_IsEnabled());
    // The virtual start is only about 5000 s, far below this bound, so a clock still virtual would
    // fail.
    EXPECT_GT(OsServices_GetRawTimeInNs(), 1500000000ull * 1000000000ull); // after 2017
    Clock::time_point start = Clock::now();
    EXPECT_EQ(1, OsServices_SleepMilliSeconds(20));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(20));
}

} // namespace
