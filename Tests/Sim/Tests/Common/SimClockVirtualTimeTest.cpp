// Virtual time of the test clock: the clock jumps to the earliest deadline
// only once every layer thread and the test's thread wait; wake-ups by an
// object leave it where it is; a 0 ms sleep lasts 1 ms. Every hand-off below
// waits for a thread's state (a waiter count, a flag), never for a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"

namespace
{

class SimClockVirtualTimeTest : public testing::Test
{
protected:
    OsServices os{nullptr};

    // A layer thread (counted) running body(arg).
    SHCpuThread* Start(unsigned (*body)(void*), void* arg)
    {
        SHCpuThread* thread = nullptr;
        EXPECT_EQ(1, os.CpuThread_Create(body, arg, thread));
        return thread;
    }
    void Join(SHCpuThread* thread)
    {
        EXPECT_EQ(1, os.CpuThread_Join(thread));
        os.CpuThread_Destroy(thread);
    }
    // Hand-off: waits, with the clock standing (this thread runs), until
    // count counted threads wait.
    static void WaitForWaiters(const SimClock& clock, unsigned count)
    {
        while (clock.GetVirtualWaiters() < count)
            std::this_thread::yield();
    }
};

struct SSleeper
{
    OsServices* poOs;
    std::vector<unsigned> auiSleepsMs; // one after the other
    std::vector<uint64_t> auiWokeMs;
    std::mutex* poOrderLock;
    std::vector<int>* paiOrder;
    int iId;
};

unsigned Sleep(void* arg)
{
    SSleeper& sleeper = *static_cast<SSleeper*>(arg);
    for (unsigned ms : sleeper.auiSleepsMs)
    {
        sleeper.poOs->SleepMilliSeconds(ms);
        sleeper.auiWokeMs.push_back(OsServices::GetTimeInMs());
        std::lock_guard<std::mutex> lock(*sleeper.poOrderLock);
        sleeper.paiOrder->push_back(sleeper.iId);
    }
    return 0;
}

// Threads sleeping to different deadlines wake in deadline order, each with
// the clock at its own deadline; the test's join waits until the last.
TEST_F(SimClockVirtualTimeTest, SleepersWakeInDeadlineOrderAtTheirDeadlines)
{
    struct SRow
    {
        const char* szName;
        std::vector<std::vector<unsigned>> aauiSleeps; // per thread
        std::vector<int> aiOrder;                      // thread ids by wake-up
    };
    const SRow rows[] = {
        {"three single sleeps", {{300}, {100}, {200}}, {1, 2, 0}},
        // Deadlines shared by several threads wake them together, in no set
        // order: only the times are checked.
        {"a 500 ms loop beside a 1 s one and a 3 s sleep",
         {{500, 500, 500, 500, 500, 500}, {1000, 1000, 1000}, {3000}},
         {}},
        {"zero and long", {{0}, {10000}}, {0, 1}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        SimClock clock(SimClock::eVirtualTime);
        const uint64_t start = clock.NowMs();
        std::mutex orderLock;
        std::vector<int> order;
        std::vector<SSleeper> sleepers;
        for (size_t i = 0; i < row.aauiSleeps.size(); ++i)
            sleepers.push_back({&os, row.aauiSleeps[i], {}, &orderLock, &order, static_cast<int>(i)});
        std::vector<SHCpuThread*> threads;
        for (SSleeper& sleeper : sleepers)
            threads.push_back(Start(Sleep, &sleeper));
        for (SHCpuThread* thread : threads)
            Join(thread);

        uint64_t last = start;
        for (const SSleeper& sleeper : sleepers)
        {
            // Every wake-up at its own deadline (a 0 ms sleep lasts 1 ms).
            uint64_t due = start;
            ASSERT_EQ(sleeper.auiSleepsMs.size(), sleeper.auiWokeMs.size());
            for (size_t n = 0; n < sleeper.auiSleepsMs.size(); ++n)
            {
                due += std::max(1u, sleeper.auiSleepsMs[n]);
                EXPECT_EQ(due, sleeper.auiWokeMs[n]) << "thread " << sleeper.iId << " sleep " << n;
            }
            last = std::max(last, due);
        }
        EXPECT_EQ(last, clock.NowMs());
        if (!row.aiOrder.empty())
        {
            EXPECT_EQ(row.aiOrder, order);
        }
        // The wake-ups, in the order they happened, never go back in time.
        std::vector<uint64_t> times;
        std::vector<size_t> next(sleepers.size(), 0);
        for (int id : order)
            times.push_back(sleepers[static_cast<size_t>(id)].auiWokeMs[next[static_cast<size_t>(id)]++]);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    }
}

// A thread waiting with a 10 s time-out is woken by another thread's trigger,
// release or cancel without the clock moving; untouched, it times out with
// the clock at its deadline.
enum EWaitKind
{
    eEventTrigger,
    eEventCancel,
    eSignalTrigger,
    eMutexRelease,
};

struct SWaiter
{
    OsServices* poOs;
    EWaitKind eKind;
    SHEvent* poEvent;
    SHSignal* poSignal;
    SHMutex* poMutex;
    LStatus eResult;
    int iAcquired;
    uint64_t uiWokeMs;
};

unsigned WaitTenSeconds(void* arg)
{
    SWaiter& waiter = *static_cast<SWaiter*>(arg);
    OsServices& os = *waiter.poOs;
    switch (waiter.eKind)
    {
    case eEventTrigger:
    case eEventCancel:
        waiter.eResult = os.Event_Wait(waiter.poEvent, 10000);
        break;
    case eSignalTrigger:
        waiter.eResult = os.Signal_Wait(waiter.poSignal, 10000, 0);
        break;
    case eMutexRelease:
        waiter.iAcquired = os.Mutex_Acquire(waiter.poMutex, 10000);
        if (waiter.iAcquired)
            os.Mutex_Release(waiter.poMutex);
        break;
    }
    waiter.uiWokeMs = OsServices::GetTimeInMs();
    return 0;
}

TEST_F(SimClockVirtualTimeTest, WakeUpsByAnotherThreadLeaveTheClockTimeOutsReachTheDeadline)
{
    struct SRow
    {
        const char* szName;
        EWaitKind eKind;
        bool bWoken;
        LStatus eResult; // of the event or signal wait
        int iAcquired;   // of the lock
    };
    const SRow rows[] = {
        {"event triggered", eEventTrigger, true, LStatus_OK, 0},
        {"event cancelled", eEventCancel, true, LStatus_CANCELED, 0},
        {"signal triggered", eSignalTrigger, true, LStatus_OK, 0},
        {"mutex released", eMutexRelease, true, LStatus_OK, 1},
        {"event times out", eEventTrigger, false, LStatus_TIMEOUT, 0},
        {"signal times out", eSignalTrigger, false, LStatus_TIMEOUT, 0},
        {"lock times out", eMutexRelease, false, LStatus_OK, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.szName);
        SimClock clock(SimClock::eVirtualTime);
        const uint64_t start = clock.NowMs();
        SWaiter waiter{&os, row.eKind, nullptr, nullptr, nullptr, LStatus_OK, 0, 0};
        ASSERT_EQ(1, os.Event_Create(waiter.poEvent));
        ASSERT_EQ(1, os.Signal_Create(waiter.poSignal));
        ASSERT_EQ(1, os.Mutex_Create(waiter.poMutex));
        ASSERT_EQ(1, os.Mutex_Acquire(waiter.poMutex, 0xFFFFFFFF));
        SHCpuThread* thread = Start(WaitTenSeconds, &waiter);
        WaitForWaiters(clock, 1);
        EXPECT_EQ(start, clock.NowMs());
        if (row.bWoken)
        {
            switch (row.eKind)
            {
            case eEventTrigger:
                os.Event_Trigger(waiter.poEvent);
                break;
            case eEventCancel:
                os.Event_Cancel(waiter.poEvent);
                break;
            case eSignalTrigger:
                os.Signal_Trigger(waiter.poSignal);
                break;
            case eMutexRelease:
                os.Mutex_Release(waiter.poMutex);
                break;
            }
        }
        Join(thread);
        EXPECT_EQ(row.eResult, waiter.eResult);
        EXPECT_EQ(row.iAcquired, waiter.iAcquired);
        EXPECT_EQ(row.bWoken ? start : start + 10000, waiter.uiWokeMs);
        if (!(row.bWoken && row.eKind == eMutexRelease))
            os.Mutex_Release(waiter.poMutex);
        os.Mutex_Destroy(waiter.poMutex);
        os.Signal_Destroy(waiter.poSignal);
        os.Event_Destroy(waiter.poEvent);
    }
}

struct SPoller
{
    OsServices* poOs;
    unsigned uiPasses;
    uint64_t uiBusyNs; // of one busy wait per pass, when not 0
};

unsigned Poll(void* arg)
{
    SPoller& poller = *static_cast<SPoller*>(arg);
    for (unsigned n = 0; n < poller.uiPasses; ++n)
    {
        if (poller.uiBusyNs != 0)
            OsServices::WaitMicroSeconds(static_cast<unsigned>(poller.uiBusyNs / 1000));
        else
            poller.poOs->SleepMilliSeconds(0);
    }
    return 0;
}

// A 0 ms sleep in a loop lasts one virtual millisecond per pass, so polling
// cannot hold the clock still; a busy wait lasts its own delay.
TEST_F(SimClockVirtualTimeTest, ZeroSleepsLastAMillisecondBusyWaitsTheirDelay)
{
    SimClock clock(SimClock::eVirtualTime);
    const uint64_t start = clock.NowNs();
    SPoller sleeps{&os, 250, 0};
    Join(Start(Poll, &sleeps));
    EXPECT_EQ(start + 250 * 1000000ull, clock.NowNs());

    SPoller busy{&os, 40, 1500000};
    Join(Start(Poll, &busy));
    EXPECT_EQ(start + 250 * 1000000ull + 40 * 1500000ull, clock.NowNs());

    // The test's own thread too.
    EXPECT_EQ(1, os.SleepMilliSeconds(0));
    EXPECT_EQ(start + 311 * 1000000ull, clock.NowNs());
}

struct SSpinner
{
    OsServices* poOs;
    std::atomic<bool> bSpinning{false};
    std::atomic<bool> bStop{false};
    uint64_t uiSpunFromMs = 0;
};

unsigned SleepThenSpin(void* arg)
{
    SSpinner& spinner = *static_cast<SSpinner*>(arg);
    spinner.poOs->SleepMilliSeconds(50);
    spinner.uiSpunFromMs = OsServices::GetTimeInMs();
    spinner.bSpinning = true;
    while (!spinner.bStop.load())
        std::this_thread::yield();
    return 0;
}

// While a counted thread runs, the clock stands still even though every other
// counted thread waits, with deadlines due long before the wait of the test.
TEST_F(SimClockVirtualTimeTest, TheClockStandsWhileACountedThreadRuns)
{
    SimClock clock(SimClock::eVirtualTime);
    const uint64_t start = clock.NowMs();
    SSpinner spinner;
    spinner.poOs = &os;
    std::mutex orderLock;
    std::vector<int> order;
    SSleeper sleeper{&os, {100}, {}, &orderLock, &order, 0};
    SHCpuThread* spinning = Start(SleepThenSpin, &spinner);
    SHCpuThread* sleeping = Start(Sleep, &sleeper);

    // A thread of the test's own (not counted) looks while the test's thread
    // sleeps: the sleeper and the test wait, the spinner runs.
    uint64_t seen = 0;
    std::thread looker(
        [&]
        {
            while (!spinner.bSpinning.load() || clock.GetVirtualWaiters() < 2)
                std::this_thread::yield();
            seen = clock.NowMs();
            spinner.bStop = true;
        });
    EXPECT_EQ(1, os.SleepMilliSeconds(1000));
    looker.join();
    Join(spinning);
    Join(sleeping);
    EXPECT_EQ(start + 50, spinner.uiSpunFromMs);
    EXPECT_EQ(start + 50, seen);
    ASSERT_EQ(1u, sleeper.auiWokeMs.size());
    EXPECT_EQ(start + 100, sleeper.auiWokeMs[0]);
    EXPECT_EQ(start + 1000, clock.NowMs());
}

unsigned WaitForever(void* arg)
{
    SWaiter& waiter = *static_cast<SWaiter*>(arg);
    waiter.eResult = waiter.poOs->Event_Wait(waiter.poEvent, 0xFFFFFFFF);
    return 0;
}

// A wait without deadline outlives the end of the mode: it goes on waiting on
// the real clock until its event comes.
TEST_F(SimClockVirtualTimeTest, AnEndlessWaitOutlivesTheMode)
{
    SWaiter waiter{&os, eEventTrigger, nullptr, nullptr, nullptr, LStatus_FAIL, 0, 0};
    ASSERT_EQ(1, os.Event_Create(waiter.poEvent));
    SHCpuThread* thread = nullptr;
    {
        SimClock clock(SimClock::eVirtualTime);
        thread = Start(WaitForever, &waiter);
        WaitForWaiters(clock, 1);
    }
    EXPECT_EQ(0, OsServicesTestClock_IsVirtualTime());
    os.Event_Trigger(waiter.poEvent);
    Join(thread);
    EXPECT_EQ(LStatus_OK, waiter.eResult);
    os.Event_Destroy(waiter.poEvent);
}

// A paced clock (a simulated program run by hand) never runs ahead of the
// real one: each sleep of a counted thread, and of the test's, ends at its
// virtual deadline but no sooner in real time; a thread the clock does not
// count sleeps in real time. Only lower bounds of real time are asserted, so
// a loaded machine cannot fail it.
TEST_F(SimClockVirtualTimeTest, APacedClockNeverRunsAheadOfRealTime)
{
    // Read before the pacing begins, so that the real time the test counts
    // is never shorter than the time the pacing counts.
    const auto realStart = std::chrono::steady_clock::now();
    SimClock clock(SimClock::ePacedVirtualTime);
    const auto realMsSinceStart = [&]
    {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart)
                .count());
    };
    const uint64_t start = clock.NowMs();
    std::mutex orderLock;
    std::vector<int> order;
    SSleeper sleeper{&os, {20, 20}, {}, &orderLock, &order, 0};
    SHCpuThread* sleeping = Start(Sleep, &sleeper);

    uint64_t uncountedMs = 0;
    std::thread uncounted(
        [&]
        {
            const uint64_t before = realMsSinceStart();
            os.SleepMilliSeconds(30);
            uncountedMs = realMsSinceStart() - before;
        });
    EXPECT_EQ(1, os.SleepMilliSeconds(60));
    const uint64_t realMs = realMsSinceStart();
    uncounted.join();
    Join(sleeping);

    EXPECT_EQ(start + 60, clock.NowMs()) << "the test's sleep ends at its deadline";
    EXPECT_GE(realMs, 60u) << "and no sooner in real time";
    ASSERT_EQ(2u, sleeper.auiWokeMs.size());
    EXPECT_EQ(start + 20, sleeper.auiWokeMs[0]);
    EXPECT_EQ(start + 40, sleeper.auiWokeMs[1]);
    EXPECT_GE(uncountedMs, 30u) << "a thread the clock does not count sleeps in real time";
    EXPECT_LE(clock.NowMs() - start, realMsSinceStart()) << "never ahead of the real clock";
}

// Pacing that begins while a counted thread sleeps paces that sleep too: it
// ends at its deadline, and no sooner in real time, also when the last other
// counted thread then waits without a deadline (a join), so that only the
// sleeper's own wake-up in real time can move the clock. Should the join
// outlast a generous real-time bound, a guard thread of the test's own ends
// virtual time, so a lost wake-up fails the test instead of hanging it.
TEST_F(SimClockVirtualTimeTest, PacingBegunDuringASleepEndsThatSleepAtItsDeadline)
{
    for (const unsigned ms : {1u, 100u, 500u})
    {
        SCOPED_TRACE(ms);
        SimClock clock(SimClock::eVirtualTime);
        const uint64_t start = clock.NowMs();
        std::mutex orderLock;
        std::vector<int> order;
        SSleeper sleeper{&os, {ms}, {}, &orderLock, &order, 0};
        SHCpuThread* sleeping = Start(Sleep, &sleeper);
        WaitForWaiters(clock, 1);
        const auto realStart = std::chrono::steady_clock::now();
        OsServicesTestClock_PaceVirtualTime();

        std::mutex guardLock;
        std::condition_variable joined;
        bool done = false;
        bool lost = false;
        std::thread guard(
            [&]
            {
                std::unique_lock<std::mutex> lock(guardLock);
                if (!joined.wait_for(lock, std::chrono::seconds(60), [&] { return done; }))
                {
                    lost = true;
                    OsServicesTestClock_EndVirtualTime();
                }
            });
        Join(sleeping);
        const auto realMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realStart)
                .count();
        {
            std::lock_guard<std::mutex> lock(guardLock);
            done = true;
        }
        joined.notify_one();
        guard.join();

        ASSERT_FALSE(lost) << "the sleep was never woken";
        ASSERT_EQ(1u, sleeper.auiWokeMs.size());
        EXPECT_EQ(start + ms, sleeper.auiWokeMs[0]) << "woken at its deadline";
        EXPECT_EQ(start + ms, clock.NowMs());
        EXPECT_GE(realMs, static_cast<long long>(ms)) << "and no sooner in real time";
    }
}

} // namespace
