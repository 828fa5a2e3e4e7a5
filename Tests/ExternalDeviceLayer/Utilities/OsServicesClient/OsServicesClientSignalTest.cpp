// Broadcast signals of the flat layer: no memory, every waiter woken, cancel.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "OsClientTestSupport.h"
#include "OsServicesClient.h"

namespace
{

using namespace OsClientTest;
// Checks signals that keep no memory: a trigger reaches the threads waiting at that moment and is
// otherwise lost. Waits return 0 when triggered, -3 on time-out, -12 when cancelled and -2 for a
// null handle. Because an early trigger is lost, the tests pause after starting waiters before
// they trigger or cancel. This constant, all bits set, is the third argument of the waits here.
const unsigned long sc_ulReserved = ~0ul;

using OsClientSignalTest =
    HandleFixture<OsServices_Signal_GetHandleSize, OsServices_Signal_Create, OsServices_Signal_Destroy>;

TEST_F(OsClientSignalTest, TriggerWithoutWaiterIsLost)
{
    EXPECT_EQ(1, OsServices_Signal_Trigger(Handle()));
    Clock::time_point start = Clock::now();
    // A remembered trigger would give 0 at once; -3 after the full time shows that it was dropped.
    EXPECT_EQ(-3, OsServices_Signal_Wait(Handle(), 10, sc_ulReserved));
    EXPECT_GE(ElapsedMs(start), 9);
}

TEST_F(OsClientSignalTest, TriggerWakesEveryWaiter)
{
    // Starts at 1, which no wait here is expected to return, so an unwritten slot fails the check.
    std::vector<int> results(3, 1);
    std::atomic<int> started(0);
    std::vector<std::thread> waiters;
    for (int& result : results)
        waiters.emplace_back(
            [&]
            {
                ++started;
                result = OsServices_Signal_Wait(Handle(), 3000, sc_ulReserved);
            });
    while (started < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The counter rises just before Wait is entered, so reaching 3 does not mean the threads are
    // blocked yet; the pause gives them time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(1, OsServices_Signal_Trigger(Handle()));
    for (std::thread& waiter : waiters)
        waiter.join();
    // About 2900 ms of the waiters' 3000 ms remain at the trigger, so joining within 2000 ms means
    // they were woken and did not time out.
    EXPECT_LT(ElapsedMs(start), 2000);
    for (int result : results)
        EXPECT_EQ(0, result);
}

TEST_F(OsClientSignalTest, CancelWakesWaiterUntilActivate)
{
    int result = 1;
    std::thread waiter([&] { result = OsServices_Signal_Wait(Handle(), 0xFFFFFFFFu, sc_ulReserved); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, OsServices_Signal_Cancel(Handle()));
    waiter.join();
    EXPECT_EQ(-12, result);

    EXPECT_EQ(-12, OsServices_Signal_Wait(Handle(), 0xFFFFFFFFu, sc_ulReserved));
    EXPECT_EQ(0, OsServices_Signal_Trigger(Handle()));
    EXPECT_EQ(0, OsServices_Signal_Cancel(Handle()));

    // Activation leaves nothing pending.
    EXPECT_EQ(1, OsServices_Signal_Activate(Handle()));
    EXPECT_EQ(-3, OsServices_Signal_Wait(Handle(), 10, sc_ulReserved));
}

TEST_F(OsClientSignalTest, DeadlineNanosecondsAreCarried)
{
    // Starting at 0.92 s, for example, 150 ms ends at 1.07 s, so the deadline's seconds must grow
    // by one.
    WaitForLateInSecond();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(-3, OsServices_Signal_Wait(Handle(), 150, sc_ulReserved));
    EXPECT_GE(ElapsedMs(start), 140);
}

TEST(OsClientSignalNullHandleTest, IsRefused)
{
    EXPECT_EQ(-2, OsServices_Signal_Wait(nullptr, 0, sc_ulReserved));
    EXPECT_EQ(0, OsServices_Signal_Create(nullptr));
    EXPECT_EQ(0, OsServices_Signal_Trigger(nullptr));
    EXPECT_EQ(0, OsServices_Signal_Cancel(nullptr));
    EXPECT_EQ(0, OsServices_Signal_Activate(nullptr));
    EXPECT_EQ(0, OsServices_Signal_Destroy(nullptr));
}

} // namespace
