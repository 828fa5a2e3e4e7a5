// Auto-reset events of the flat layer: triggers, time-outs, cancel and activate.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>

#include "OsClientTestSupport.h"
#include "OsServicesClient.h"

namespace
{

using namespace OsClientTest;

using OsClientEventTest =
    HandleFixture<OsServices_Event_GetHandleSize, OsServices_Event_Create, OsServices_Event_Destroy>;

TEST_F(OsClientEventTest, PendingTriggerIsConsumedByOneWait)
{
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    EXPECT_EQ(0, OsServices_Event_Wait(Handle(), 0));

    Clock::time_point start = Clock::now();
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 10));
    EXPECT_GE(ElapsedMs(start), 9);
}

TEST_F(OsClientEventTest, TwoTriggersAreNotCounted)
{
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    EXPECT_EQ(0, OsServices_Event_Wait(Handle(), 0));
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 0));
}

// A trigger of an event that is signalled already is ordered before the wait
// that takes the flag: what its thread wrote before the trigger is seen after
// that wait (under ThreadSanitizer the plain value is reported otherwise).
TEST_F(OsClientEventTest, TriggerOfASignalledEventIsSeenByTheWaitThatTakesIt)
{
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    int value = 0;
    std::atomic<bool> triggered(false);
    std::thread producer(
        [&]
        {
            value = 42;
            EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
            triggered.store(true, std::memory_order_relaxed);
        });
    // A hand-off that orders nothing by itself.
    while (!triggered.load(std::memory_order_relaxed))
        std::this_thread::yield();
    EXPECT_EQ(0, OsServices_Event_Wait(Handle(), 0));
    EXPECT_EQ(42, value);
    producer.join();
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 0));
}

TEST_F(OsClientEventTest, ResetDropsPendingTrigger)
{
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    EXPECT_EQ(1, OsServices_Event_Reset(Handle()));
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 0));
}

TEST_F(OsClientEventTest, TriggerWakesUntimedWaiter)
{
    int result = 1;
    std::thread waiter([&] { result = OsServices_Event_Wait(Handle(), 0xFFFFFFFFu); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    waiter.join();
    EXPECT_EQ(0, result);
    // The waiter consumed the trigger.
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 0));
}

TEST_F(OsClientEventTest, OneTriggerReleasesOnlyOneOfTwoWaiters)
{
    int results[2] = {1, 1};
    std::thread first([&] { results[0] = OsServices_Event_Wait(Handle(), 300); });
    std::thread second([&] { results[1] = OsServices_Event_Wait(Handle(), 300); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, OsServices_Event_Trigger(Handle()));
    first.join();
    second.join();
    EXPECT_EQ(-3, results[0] + results[1]) << results[0] << " " << results[1];
}

TEST_F(OsClientEventTest, CancelWakesWaiterAndHoldsUntilActivate)
{
    int result = 1;
    std::thread waiter([&] { result = OsServices_Event_Wait(Handle(), 0xFFFFFFFFu); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, OsServices_Event_Cancel(Handle()));
    waiter.join();
    EXPECT_EQ(-12, result);

    // Inactive: waits end at once, trigger and a second cancel are refused.
    Clock::time_point start = Clock::now();
    EXPECT_EQ(-12, OsServices_Event_Wait(Handle(), 0xFFFFFFFFu));
    EXPECT_EQ(-12, OsServices_Event_Wait(Handle(), 60000));
    EXPECT_LT(ElapsedMs(start), 30000);
    EXPECT_EQ(0, OsServices_Event_Trigger(Handle()));
    EXPECT_EQ(0, OsServices_Event_Cancel(Handle()));

    // The flag set by the cancel is still there for the first wait after Activate.
    EXPECT_EQ(1, OsServices_Event_Activate(Handle()));
    EXPECT_EQ(0, OsServices_Event_Wait(Handle(), 0));
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 0));
}

TEST_F(OsClientEventTest, TimedWaiterSeesCancel)
{
    int result = 1;
    std::thread waiter([&] { result = OsServices_Event_Wait(Handle(), 60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Clock::time_point start = Clock::now();
    EXPECT_EQ(1, OsServices_Event_Cancel(Handle()));
    waiter.join();
    EXPECT_EQ(-12, result);
    EXPECT_LT(ElapsedMs(start), 30000);
}

// A deadline whose nanoseconds pass a whole second must be carried, else the
// timed wait fails at once instead of waiting.
TEST_F(OsClientEventTest, DeadlineNanosecondsAreCarried)
{
    WaitForLateInSecond();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(-3, OsServices_Event_Wait(Handle(), 150));
    EXPECT_GE(ElapsedMs(start), 140);
}

TEST(OsClientEventNullHandleTest, IsRefused)
{
    EXPECT_EQ(-2, OsServices_Event_Wait(nullptr, 0));
    EXPECT_EQ(-2, OsServices_Event_Wait(nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(0, OsServices_Event_Create(nullptr));
    EXPECT_EQ(0, OsServices_Event_Trigger(nullptr));
    EXPECT_EQ(0, OsServices_Event_Reset(nullptr));
    EXPECT_EQ(0, OsServices_Event_Cancel(nullptr));
    EXPECT_EQ(0, OsServices_Event_Activate(nullptr));
    EXPECT_EQ(0, OsServices_Event_Destroy(nullptr));
}

} // namespace
