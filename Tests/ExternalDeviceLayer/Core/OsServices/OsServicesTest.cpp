// The OsServices object: handles, guards, delays, random numbers, rounding.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>

#include "OsServices.h"
#include "SimClock.h"

namespace OsServicesTests
{

using Clock = std::chrono::steady_clock;

// Exercises OsServices through threads, locks, events, signals, mutexes, delays, random numbers,
// rounding and memory calls. The main fixture gives each test one valid object, and the mutex
// fixture adds a mutex with a probe that runs on a second thread. Tests of waiting either measure
// real time with ElapsedMs or put a SimClock in place, on which a long sleep only moves the
// simulated time. Capture returns what a callback writes to stdout, flushing the stdio buffer
// first so that messages can be compared exactly.
std::string Capture(const std::function<void()>& write)
{
    testing::internal::CaptureStdout();
    write();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Real time since start in whole milliseconds; the cast cuts off fractions, so 95.9 ms counts as
// 95.
long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class OsServicesTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running on an invalid object.
    void SetUp() override { ASSERT_TRUE(m_oOs.IsValid()); }

    OsServices m_oOs{nullptr};
};

unsigned AddOne(void* arg)
{
    ++*static_cast<int*>(arg);
    return 0;
}

TEST_F(OsServicesTest, ThreadRunsAndIsJoined)
{
    int value = 0;
    SHCpuThread* thread = nullptr;
    ASSERT_EQ(1, m_oOs.CpuThread_Create(AddOne, &value, thread));
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(1, m_oOs.CpuThread_Join(thread));
    EXPECT_EQ(1, m_oOs.CpuThread_Destroy(thread));
    // Read only after the join, because value is a plain int that the other thread increments.
    EXPECT_EQ(1, value);
}

TEST_F(OsServicesTest, FailedThreadCreateLeavesNullHandle)
{
    // Starts as a non-null dummy, so that a null afterwards proves the failed call wrote it.
    SHCpuThread* thread = reinterpret_cast<SHCpuThread*>(&m_oOs);
    EXPECT_EQ(0, m_oOs.CpuThread_Create(nullptr, nullptr, thread));
    EXPECT_EQ(nullptr, thread);
}

TEST_F(OsServicesTest, SpinLockEventAndSignalForwardToTheFlatLayer)
{
    SHSpinLock* lock = nullptr;
    ASSERT_EQ(1, m_oOs.SpinLock_Create(lock));
    EXPECT_EQ(1, m_oOs.SpinLock_Lock(lock));
    EXPECT_EQ(1, m_oOs.SpinLock_Unlock(lock));
    EXPECT_EQ(1, m_oOs.SpinLock_Destroy(lock));

    SHEvent* event = nullptr;
    ASSERT_EQ(1, m_oOs.Event_Create(event));
    EXPECT_EQ(1, m_oOs.Event_Trigger(event));
    EXPECT_EQ(LStatus_OK, m_oOs.Event_Wait(event, 0));
    // The wait before this one used up the trigger, so a second wait with no timeout left to spend
    // finds nothing.
    EXPECT_EQ(LStatus_TIMEOUT, m_oOs.Event_Wait(event, 0));
    EXPECT_EQ(1, m_oOs.Event_Cancel(event));
    EXPECT_EQ(LStatus_CANCELED, m_oOs.Event_Wait(event, 0));
    EXPECT_EQ(1, m_oOs.Event_Activate(event));
    EXPECT_EQ(1, m_oOs.Event_Reset(event));
    // Cancellation holds until Event_Activate; after that and the reset, the event is neither
    // cancelled nor triggered, and the wait times out again.
    EXPECT_EQ(LStatus_TIMEOUT, m_oOs.Event_Wait(event, 0));
    EXPECT_EQ(1, m_oOs.Event_Destroy(event));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oOs.Event_Wait(nullptr, 0));

    SHSignal* signal = nullptr;
    ASSERT_EQ(1, m_oOs.Signal_Create(signal));
    EXPECT_EQ(1, m_oOs.Signal_Trigger(signal));
    // Unlike an event, a signal does not remember a trigger that came while nobody was waiting.
    EXPECT_EQ(LStatus_TIMEOUT, m_oOs.Signal_Wait(signal, 0, ~0ul));
    EXPECT_EQ(1, m_oOs.Signal_Cancel(signal));
    EXPECT_EQ(LStatus_CANCELED, m_oOs.Signal_Wait(signal, 0, ~0ul));
    EXPECT_EQ(1, m_oOs.Signal_Activate(signal));
    EXPECT_EQ(1, m_oOs.Signal_Destroy(signal));
}

class OsMutexGuardTest : public OsServicesTest
{
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        ASSERT_EQ(1, m_oOs.Mutex_Create(m_poMutex));
    }
    void TearDown() override { m_oOs.Mutex_Destroy(m_poMutex); }

    // Probes the mutex from a new thread, because the owning thread could acquire it again and
    // would learn nothing. The zero timeout makes a held mutex give 0 at once; a successful
    // acquire gives 1 and is released again, so the probe leaves the mutex as it was. The join
    // comes before result is read.
    int TryFromOtherThread()
    {
        int result = -1;
        std::thread other(
            [&]
            {
                result = m_oOs.Mutex_Acquire(m_poMutex, 0);
                if (result)
                    m_oOs.Mutex_Release(m_poMutex);
            });
        other.join();
        return result;
    }

    SHMutex* m_poMutex = nullptr;
};

TEST_F(OsMutexGuardTest, GuardHoldsForItsScopeAndNests)
{
    {
        OsMutexGuard outer(m_oOs, m_poMutex, 0xFFFFFFFFu);
        EXPECT_EQ(1, outer.IsAcquired());
        {
            // The same thread acquires the mutex a second time, which succeeds and adds a level
            // that this guard gives back at the end of its scope.
            OsMutexGuard inner(m_oOs, m_poMutex, 1000);
            EXPECT_EQ(1, inner.IsAcquired());
        }
        // One level is still held.
        EXPECT_EQ(0, TryFromOtherThread());
    }
    EXPECT_EQ(1, TryFromOtherThread());
}

// A second thread holds the mutex while a guard here times out. The held flag makes sure the
// holder has the mutex before the guard tries, and done keeps it there until the checks are over.
TEST_F(OsMutexGuardTest, TimedOutGuardSkipsTheBlockAndReleasesNothing)
{
    std::atomic<bool> held(false);
    std::atomic<bool> done(false);
    int holderRelease = -1;
    std::thread holder(
        [&]
        {
            m_oOs.Mutex_Acquire(m_poMutex, 0xFFFFFFFFu);
            held = true;
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            holderRelease = m_oOs.Mutex_Release(m_poMutex);
        });
    while (!held)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    bool guardedBlockRan = false;
    Clock::time_point start = Clock::now();
    {
        OsMutexGuard guard(m_oOs, m_poMutex, 100);
        if (guard.IsAcquired())
            guardedBlockRan = true;
    }
    // The bound is 5 ms below the timeout of 100 ms, which leaves room for the fraction that
    // ElapsedMs cuts off.
    EXPECT_GE(ElapsedMs(start), 95);
    EXPECT_FALSE(guardedBlockRan);

    // The holder still owns exactly its one level.
    EXPECT_EQ(0, TryFromOtherThread());
    // Must be set before the join, or the holder would loop and the join would never return.
    done = true;
    holder.join();
    // A successful release shows that the timed-out guard had not given up the holder's level.
    EXPECT_EQ(1, holderRelease);
    EXPECT_EQ(1, TryFromOtherThread());
}

TEST_F(OsServicesTest, LongWaitMicroSecondsSleepsWholeMillisecondsWithDebugMessage)
{
    int error = 0, user = 0, debug = 0;
    OsServices::GetMsgLevel(&error, &user, &debug);
    // The message goes to the debug channel, which has to be on. This fixture does not restore the
    // levels, so the test saves them first and sets them back at its end.
    OsServices::SetMsgLevel(1, 1, 1);
    SimClock clock;
    uint64_t before = OsServices::GetRawTimeInNs();
    int result = 0;
    std::string output = Capture([&] { result = OsServices::WaitMicroSeconds(150500); });
    EXPECT_EQ(1, result);
    // 150500 us becomes 150 whole milliseconds; the remaining 500 us are dropped, so the clock
    // moves by 150,000,000 ns.
    EXPECT_EQ(150000000ull, OsServices::GetRawTimeInNs() - before);
    EXPECT_EQ("kv5: (Debug) OsServices::WaitMicroSeconds(150500) with delay greater than 100000 us isn't reliable, "
              "using SleepMilliSeconds(150) command instead)\n",
              output);

    // Up to 100 ms: a busy wait, no message.
    before = OsServices::GetRawTimeInNs();
    // 100000 is not greater than the limit, so this is the longest delay still waited in full
    // without the message.
    output = Capture([&] { result = OsServices::WaitMicroSeconds(100000); });
    EXPECT_EQ(1, result);
    EXPECT_EQ(100000000ull, OsServices::GetRawTimeInNs() - before);
    EXPECT_EQ("", output);
    EXPECT_EQ(1, OsServices::WaitMicroSeconds(0));
    OsServices::SetMsgLevel(error, user, debug);
}

TEST_F(OsServicesTest, SleepOnTheTestClockReturnsAtOnce)
{
    SimClock clock(7000999999ull);
    // 7,000,999,999 ns is just short of 7001 ms and is cut down to 7000. Adding the sleep of
    // 600000 ms gives the 607000 expected below.
    EXPECT_EQ(7000u, OsServices::GetTimeInMs());
    Clock::time_point start = Clock::now();
    EXPECT_EQ(1, m_oOs.SleepMilliSeconds(600000));
    // Half the requested ten minutes: a real sleep would fail this, while a slow machine still
    // passes.
    EXPECT_LT(ElapsedMs(start), 300000);
    EXPECT_EQ(607000u, OsServices::GetTimeInMs());
}

TEST(OsServicesRandomTest, StepsFromTheStoredState)
{
    OsServices::ms_uiOldRandomValue = 1;
    EXPECT_EQ(0x80000002u, OsServices::GetRandom());
    EXPECT_EQ(0x40000005u, OsServices::GetRandom());
    // The value returned is also the stored state, from which the next call steps.
    EXPECT_EQ(0x40000005u, OsServices::ms_uiOldRandomValue.load());

    // A zero state is reseeded before the step.
    OsServices::ms_uiOldRandomValue = 0;
    uint32_t value = OsServices::GetRandom();
    // The reseeded value is not fixed, so only two things are checked: it is not zero, and it was
    // stored.
    EXPECT_NE(0u, value);
    EXPECT_EQ(value, OsServices::ms_uiOldRandomValue.load());
}

TEST(OsServicesRoundingTest, FloorAndCeil)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // The large values test the limits of a double. 4503599627370495.5 is 2^52 - 0.5, the largest
    // double with a fractional part, and 1e19 is beyond a signed 64-bit integer, so a round trip
    // through one would not preserve it.
    struct
    {
        double value, floor, ceil;
    } cases[] = {
        {2.5, 2.0, 3.0},
        {-2.5, -3.0, -2.0},
        {3.0, 3.0, 3.0},
        {-3.0, -3.0, -3.0},
        {0.0, 0.0, 0.0},
        {0.25, 0.0, 1.0},
        {-0.25, -1.0, 0.0},
        {4503599627370495.5, 4503599627370495.0, 4503599627370496.0},
        {1e19, 1e19, 1e19},
        {-1e300, -1e300, -1e300},
        {infinity, infinity, infinity},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.floor, OsServices::Floor(c.value)) << c.value;
        EXPECT_EQ(c.ceil, OsServices::Ceil(c.value)) << c.value;
    }
    EXPECT_EQ(2.5, OsServices::Fabs(-2.5));
    // NaN compares unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(OsServices::Floor(std::nan(""))));
}

TEST_F(OsServicesTest, MemoryCopiesAndStackTraces)
{
    void* memory = OsServices::PagedMemory_Alloc(32);
    ASSERT_NE(nullptr, memory);
    OsServices::PagedMemory_Free(memory);
    OsServices::PagedMemory_Free(nullptr);

    // A dummy that must survive: this failing allocation leaves the caller's pointer alone,
    // whereas a failed CpuThread_Create sets it to null.
    SNonPagedMem* untouched = reinterpret_cast<SNonPagedMem*>(&m_oOs);
    EXPECT_EQ(0, m_oOs.NonPagedMemory_Alloc(4096, &untouched));
    EXPECT_EQ(reinterpret_cast<SNonPagedMem*>(&m_oOs), untouched);
    EXPECT_EQ(0u, m_oOs.NonPagedMemory_GetPhysicalAddress(nullptr));
    m_oOs.NonPagedMemory_Free(nullptr);

    char destination[4] = {};
    EXPECT_EQ(1, OsServices::CopyFromUser("ab", destination, 2));
    // The first copy brings two characters without a terminator. This one writes the letter and
    // its terminator to indexes 2 and 3, which fills the array exactly and makes it a string.
    EXPECT_EQ(1, OsServices::CopyToUser("c", destination + 2, 2));
    EXPECT_STREQ("abc", destination);

    SStackTrace* trace = nullptr;
    ASSERT_EQ(1, OsServices::StackTrace_Create(trace));
    ASSERT_NE(nullptr, trace);
    EXPECT_EQ(1, OsServices::StackTrace_Save(trace));
    // The line is expected twice, because two calls run inside one capture.
    EXPECT_EQ("Print stack not supported in this configuration\n"
              "Print stack not supported in this configuration\n",
              Capture(
                  [&]
                  {
                      OsServices::StackTrace_Print(trace);
                      OsServices::StackTrace_Dump();
                  }));
    EXPECT_EQ(1, OsServices::StackTrace_Destroy(trace));
}


} // namespace OsServicesTests
