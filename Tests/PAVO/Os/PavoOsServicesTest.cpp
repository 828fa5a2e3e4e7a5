// The server's operating-system layer: events, signals, mutex deadlines,
// messages, the system log, free memory, date and time, threads and the
// allocation operators.
#include "OsMemIntf.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimPavoAppliance.h"
#include "VlnTools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <string>
#include <sys/syscall.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace PavoOsServicesTests
{

// The all-ones time-out stands for a wait without a deadline in the event, signal and mutex calls
// below.
const unsigned sc_uiInfinite = 0xFFFFFFFFu;

// Reads the real monotonic clock, not SimClock, because the tests using it measure or spread real
// waits between threads.
uint64_t MonotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// One OsServices object per test, the recording appliance reset before it.
class PavoOsServicesTest : public ::testing::Test
{
protected:
    // The comma operator runs Reset first and then passes nullptr to the constructor. The order
    // matters because constructing OsServices opens the system log, and a later Reset would wipe
    // the recorded call.
    PavoOsServicesTest() : m_oOs((SimPavoAppliance::Reset(), nullptr)) {}
    OsServices m_oOs;
};


// ---------------------------------------------------------------------------
// Events and signals

TEST_F(PavoOsServicesTest, TriggeredEventIsConsumedByOneWait)
{
    // Event_Wait tells its outcomes apart by value: 0 for a trigger, -3 for a time-out and -1 for
    // a null event. The second wait times out because the first one used up the trigger.
    SHEvent* event = nullptr;
    ASSERT_EQ(1, m_oOs.Event_Create(event));
    EXPECT_EQ(1, m_oOs.Event_Trigger(event));
    EXPECT_EQ(0, m_oOs.Event_Wait(event, 10));
    EXPECT_EQ(-3, m_oOs.Event_Wait(event, 10));
    EXPECT_EQ(1, m_oOs.Event_Destroy(event));
    EXPECT_EQ(-1, m_oOs.Event_Wait(nullptr, 0));
}

TEST_F(PavoOsServicesTest, CancelledEventReturnsAtOnceUntilActivatedAndReset)
{
    SHEvent* event = nullptr;
    ASSERT_EQ(1, m_oOs.Event_Create(event));
    EXPECT_EQ(1, m_oOs.Event_Cancel(event));
    EXPECT_EQ(0, m_oOs.Event_Cancel(event)); // already inactive
    // While the event is cancelled a trigger is refused with 0 instead of 1.
    EXPECT_EQ(0, m_oOs.Event_Trigger(event));
    EXPECT_EQ(-12, m_oOs.Event_Wait(event, sc_uiInfinite));
    // The second wait shows that a cancellation, unlike a trigger, is not used up by the wait that
    // reports it. If it were, this untimed wait would hang the test.
    EXPECT_EQ(-12, m_oOs.Event_Wait(event, sc_uiInfinite));
    EXPECT_EQ(1, m_oOs.Event_Activate(event));
    EXPECT_EQ(1, m_oOs.Event_Reset(event));
    EXPECT_EQ(-3, m_oOs.Event_Wait(event, 1));
    EXPECT_EQ(1, m_oOs.Event_Destroy(event));
}

TEST_F(PavoOsServicesTest, CancelWakesAnUntimedWaiter)
{
    SHEvent* event = nullptr;
    ASSERT_EQ(1, m_oOs.Event_Create(event));
    // Starts at 1, which is neither the trigger result 0 nor the cancel result -12, so the check
    // can only pass on a value the waiter stored.
    std::atomic<int> result(1);
    std::thread waiter([&] { result = m_oOs.Event_Wait(event, sc_uiInfinite); });
    // Cancel stays in force, so the waiter sees it whether it waits already or not.
    EXPECT_EQ(1, m_oOs.Event_Cancel(event));
    waiter.join();
    EXPECT_EQ(-12, result.load());
    m_oOs.Event_Destroy(event);
}

// A trigger racing the end of a timed wait is reported exactly once: by that
// wait or by the next one; it is never lost nor counted twice.
TEST_F(PavoOsServicesTest, TriggerRacingATimeOutIsReportedExactlyOnce)
{
    SHEvent* event = nullptr;
    ASSERT_EQ(1, m_oOs.Event_Create(event));
    // One event serves all rounds, so each round must leave it untriggered; otherwise the next
    // round's first wait would pick up a stale trigger.
    for (int round = 0; round < 500; ++round)
    {
        // The thread spins on this flag so that the time needed to start it doesn't shift the
        // trigger against the wait.
        std::atomic<bool> go(false);
        std::thread trigger([&] {
            while (!go.load())
            {
            }
            // Spread the trigger over the 1 ms wait and just past it.
            uint64_t until = MonotonicNs() + static_cast<uint64_t>(round % 13) * 100000u;
            while (MonotonicNs() < until)
            {
            }
            m_oOs.Event_Trigger(event);
        });
        go = true;
        int first = m_oOs.Event_Wait(event, 1);
        trigger.join();
        // After the join the trigger has certainly been sent, so a wait of 0 ms is enough to
        // collect it if the first wait missed it.
        int second = m_oOs.Event_Wait(event, 0);
        // Exactly one of the two waits must return 0: two zeros mean a trigger counted twice, none
        // means a lost one.
        ASSERT_TRUE((first == 0) != (second == 0)) << "round " << round << ": " << first << ", " << second;
        ASSERT_TRUE(first == 0 || first == -3);
        ASSERT_TRUE(second == 0 || second == -3);
    }
    m_oOs.Event_Destroy(event);
}

TEST_F(PavoOsServicesTest, UntimedWaitReturnsOnlyForATrigger)
{
    SHEvent* event = nullptr;
    SHEvent* ack = nullptr;
    ASSERT_EQ(1, m_oOs.Event_Create(event));
    ASSERT_EQ(1, m_oOs.Event_Create(ack));
    // The two threads take turns through event and ack, so at most one trigger is outstanding at a
    // time and many rounds give a spurious wake-up the chance to show.
    const int rounds = 2000;
    std::atomic<int> triggers(0);
    std::atomic<int> early(0);
    std::thread waiter([&] {
        for (int i = 0; i < rounds; ++i)
        {
            int result = m_oOs.Event_Wait(event, sc_uiInfinite);
            // The count is raised before each trigger, so wait number i may return only once the
            // count exceeds i. For i = 0 at least one trigger must have been counted; a return
            // while it is still 0 is early.
            if (result != 0 || triggers.load() <= i)
                ++early;
            // The acknowledgement is sent even after an early return, since the main thread waits
            // for it without a deadline.
            m_oOs.Event_Trigger(ack);
        }
    });
    for (int i = 0; i < rounds; ++i)
    {
        ++triggers;
        m_oOs.Event_Trigger(event);
        ASSERT_EQ(0, m_oOs.Event_Wait(ack, sc_uiInfinite));
    }
    waiter.join();
    EXPECT_EQ(0, early.load());
    m_oOs.Event_Destroy(event);
    m_oOs.Event_Destroy(ack);
}

// A signal differs from an event in that it keeps no trigger for later: it reaches only threads
// that are already waiting. Its result values are the same: 0 woken, -3 timed out, -12 cancelled.
TEST_F(PavoOsServicesTest, SignalWaits)
{
    SHSignal* signal = nullptr;
    ASSERT_EQ(1, m_oOs.Signal_Create(signal));
    EXPECT_EQ(-3, m_oOs.Signal_Wait(signal, 1, 0));

    // A broadcast wakes a waiter; repeated until the waiter has been woken,
    // since a broadcast before its wait starts reaches nobody.
    std::atomic<int> result(1);
    std::atomic<bool> done(false);
    std::thread waiter([&] {
        result = m_oOs.Signal_Wait(signal, sc_uiInfinite, 0);
        done = true;
    });
    while (!done.load())
    {
        // Yielding between broadcasts gives the waiter time to enter its wait. The loop ends only
        // when the wait has returned, so one early broadcast can't decide the test.
        m_oOs.Signal_Trigger(signal);
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(0, result.load());

    EXPECT_EQ(1, m_oOs.Signal_Cancel(signal));
    EXPECT_EQ(0, m_oOs.Signal_Cancel(signal));
    EXPECT_EQ(0, m_oOs.Signal_Trigger(signal));
    // This wait has no deadline, so it returns only because the cancellation is still in force;
    // Signal_Activate then restores the normal time-out behaviour.
    EXPECT_EQ(-12, m_oOs.Signal_Wait(signal, sc_uiInfinite, 0));
    EXPECT_EQ(1, m_oOs.Signal_Activate(signal));
    EXPECT_EQ(-3, m_oOs.Signal_Wait(signal, 1, 0));
    EXPECT_EQ(1, m_oOs.Signal_Destroy(signal));
}

// ---------------------------------------------------------------------------
// Mutexes

TEST_F(PavoOsServicesTest, MutexDeadlineCarriesIntoTheSeconds)
{
    SHMutex* mutex = nullptr;
    ASSERT_EQ(1, m_oOs.Mutex_Create(mutex));
    // The owner holds it recursively.
    ASSERT_EQ(1, m_oOs.Mutex_Acquire(mutex, sc_uiInfinite));
    // A time-out of 0 succeeds because the calling thread already owns the mutex. Each successful
    // acquire needs its own release, hence the two releases further down.
    ASSERT_EQ(1, m_oOs.Mutex_Acquire(mutex, 0));

    // Starts at -1 so that the 0 expected for a time-out must come from Mutex_Acquire itself.
    std::atomic<int> result(-1);
    std::atomic<uint64_t> waitedNs(0);
    // The attempt has to come from another thread, since the owner would simply acquire the mutex
    // again. Started at 0.6 s within a second, for example, the deadline falls at 1.599 s and its
    // nanosecond part must be reduced below one second.
    std::thread other([&] {
        // Start in the second half of a second, so that now + 999 ms carries.
        while (MonotonicNs() % 1000000000ull < 500000000ull)
        {
        }
        uint64_t start = MonotonicNs();
        result = m_oOs.Mutex_Acquire(mutex, 999);
        waitedNs = MonotonicNs() - start;
    });
    other.join();
    EXPECT_EQ(0, result.load());
    // A deadline whose nanoseconds were not carried would be refused at once.
    EXPECT_GE(waitedNs.load(), 999000000ull);

    EXPECT_EQ(1, m_oOs.Mutex_Release(mutex));
    EXPECT_EQ(1, m_oOs.Mutex_Release(mutex));
    // A zero time-out from a second thread succeeds only if both releases have freed the mutex.
    // That thread also releases it, because it is then the owner, and so the mutex is free when
    // destroyed.
    std::thread taker([&] {
        result = m_oOs.Mutex_Acquire(mutex, 0);
        if (result == 1)
            m_oOs.Mutex_Release(mutex);
    });
    taker.join();
    EXPECT_EQ(1, result.load());
    EXPECT_EQ(1, m_oOs.Mutex_Destroy(mutex));
    // A null mutex gives 0, the same value as a time-out.
    EXPECT_EQ(0, m_oOs.Mutex_Acquire(nullptr, 0));
}

// ---------------------------------------------------------------------------
// Messages, system log, assertion line

TEST_F(PavoOsServicesTest, WriteMsgStampsAndCutsTheText)
{
    SimClock clock(12345678901000ull); // 12345.678901 s
    std::string text(600, 'x');
    ::testing::internal::CaptureStdout();
    OsServices::WriteMsg("%s", text.c_str());
    std::string out = ::testing::internal::GetCapturedStdout();
    // The limit of 511 characters applies to the text alone; the time stamp comes on top of it.
    EXPECT_EQ("<12345.678901> " + std::string(511, 'x'), out);

    // Declared while the first clock is still in scope; the expected stamp shows that the newer
    // one is in effect.
    SimClock early(3000000000ull + 42000ull); // 3.000042 s: the seconds padded to 5
    ::testing::internal::CaptureStdout();
    OsServices::WriteMsg("n=%d\n", 7);
    EXPECT_EQ("<    3.000042> n=7\n", ::testing::internal::GetCapturedStdout());
}

TEST_F(PavoOsServicesTest, SysLogWritesTheTextAsDataAtNoticeUnderPavo)
{
    // The log is already open here because the fixture's OsServices object opened it when
    // constructed.
    EXPECT_TRUE(SimPavoAppliance::IsSysLogOpen());
    EXPECT_EQ("pavo", SimPavoAppliance::SysLogIdentity());
    EXPECT_EQ(0, SimPavoAppliance::SysLogOptions());
    EXPECT_EQ(LOG_USER, SimPavoAppliance::SysLogFacility());
    EXPECT_EQ(LOG_UPTO(LOG_NOTICE), SimPavoAppliance::SysLogMask());

    // The argument itself contains conversion specifiers. If the formatted text were passed on as
    // a format string, they would be expanded again with arguments that don't exist.
    OsServices::SysLog("%s", "holds %s and %d");
    std::string longText(600, 'y');
    OsServices::SysLog("%s", longText.c_str());
    ::testing::internal::CaptureStdout();
    OsServices::WriteMsgAndSysLog("both %d\n", 3);
    std::string out = ::testing::internal::GetCapturedStdout();

    auto lines = SimPavoAppliance::SysLogLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(LOG_NOTICE, lines[0].iPriority);
    EXPECT_EQ("holds %s and %d", lines[0].sText);
    EXPECT_EQ(std::string(511, 'y'), lines[1].sText);
    EXPECT_EQ("both 3\n", lines[2].sText);
    // Only the standard output copy carries the time stamp, so the text is looked for right behind
    // the closing bracket; the system log line above has no stamp.
    EXPECT_NE(std::string::npos, out.find("> both 3\n"));
}

TEST_F(PavoOsServicesTest, LastObjectClosesTheSystemLog)
{
    {
        // The log is shared by the living objects: the end of this second one must leave it open
        // for the fixture's object.
        OsServices second;
        EXPECT_EQ(1, second.IsValid());
    }
    EXPECT_TRUE(SimPavoAppliance::IsSysLogOpen());
    // Ends the fixture's object early, as the last one alive. It has to be built again in place
    // below, because the fixture will destroy its member once more when the test ends.
    m_oOs.~OsServices();
    EXPECT_FALSE(SimPavoAppliance::IsSysLogOpen());
    new (&m_oOs) OsServices();
    EXPECT_TRUE(SimPavoAppliance::IsSysLogOpen());
}

TEST_F(PavoOsServicesTest, AssertionLinePrintsThePathOnStandardOutput)
{
    ::testing::internal::CaptureStdout();
    // A non-zero condition prints nothing, so the captured output holds only the line of the
    // second call.
    VlnTools_Assert(1, "PAVO/Src/pavoServer", 10);
    VlnTools_Assert(0, "PAVO/Src/pavoServerInput", 42);
    EXPECT_EQ("PAVO/Src/pavoServerInput(42) Assertion failed\n", ::testing::internal::GetCapturedStdout());
}

// ---------------------------------------------------------------------------
// Free memory

TEST_F(PavoOsServicesTest, AvailableMemoryFromMemInfo)
{
    struct Row
    {
        const char* name;
        const char* content; // null: no file
        uint32_t mib;
    };
    // The result is MemFree, Buffers and Cached added up in kB and divided by 1024. The first row
    // gives 1024 + 2048 + 1024 = 4096 kB, so 4 MiB, with MemTotal left out; 2047 kB gives 1 MiB. A
    // repeated line replaces its earlier value instead of adding to it.
    const Row rows[] = {
        {"the three lines", "MemTotal: 8000000 kB\nMemFree: 1024 kB\nBuffers: 2048 kB\nCached: 1024 kB\n", 4},
        {"missing file", nullptr, 0},
        {"missing lines count 0", "MemFree: 3072 kB\n", 3},
        {"last value wins", "Cached: 99999 kB\nMemFree: 1024 kB\nCached: 1024 kB\n", 2},
        {"rounded down", "MemFree: 2047 kB\n", 1},
        {"empty file", "", 0},
    };
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    std::string path = ::testing::TempDir() + "/pavo_meminfo_" + std::to_string(getpid());
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Removes the file of the previous row, without which the row for a missing file would
        // read old content.
        remove(path.c_str());
        if (row.content != nullptr)
        {
            FILE* file = fopen(path.c_str(), "w");
            ASSERT_NE(nullptr, file);
            fputs(row.content, file);
            fclose(file);
        }
        SimPavoAppliance::SetMemInfoPath(path);
        EXPECT_EQ(row.mib, OsServices::GetAvailableSystemMemory());
    }
    remove(path.c_str());
}

// ---------------------------------------------------------------------------
// Date and time


// Switches the process's time zone for a scope.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        // The old value is copied into a string before setenv, since the pointer from getenv may
        // no longer be valid after the variable changes.
        const char* old = getenv("TZ");
        m_bHadZone = old != nullptr;
        if (m_bHadZone)
            m_sOld = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // An unset TZ and an empty one mean different things, so a variable that did not exist is
    // removed rather than set to an empty string. tzset makes the C library take up the change.
    ~TimeZone()
    {
        if (m_bHadZone)
            setenv("TZ", m_sOld.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_bHadZone;
    std::string m_sOld;
};

// Months count from 1, and the milliseconds are 0. Values are narrowed to 16 bits without a check.
tagDateTime Utc(int year, int month, int day, int hour, int minute, int second)
{
    tagDateTime t = {static_cast<uint16_t>(year),   static_cast<uint16_t>(month),  static_cast<uint16_t>(day),
                     static_cast<uint16_t>(hour),   static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                     0};
    return t;
}


TEST_F(PavoOsServicesTest, SetDateAndTimeHandsTheSetterTheUtcInstant)
{
    TimeZone zone("Europe/Berlin");
    struct Row
    {
        const char* name;
        tagDateTime time;
        int64_t seconds;
    };
    // Berlin changes its clocks on both dates, so treating the fields as local time would show:
    // 01:30 on 29 March would come out 3600 seconds too small, 00:30 on 25 October 7200 seconds.
    const Row rows[] = {
        {"spring change (01:00 UTC)", Utc(2026, 3, 29, 1, 30, 0), 1774747800},
        {"just before the spring change", Utc(2026, 3, 29, 0, 59, 59), 1774745999},
        {"autumn change (01:00 UTC)", Utc(2026, 10, 25, 0, 30, 0), 1792888200},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Clears the recorded clock settings, so that each row finds exactly one.
        SimPavoAppliance::Reset();
        tagDateTime time = row.time;
        EXPECT_EQ(0, m_oOs.SetDateAndTime(&time));
        auto sets = SimPavoAppliance::ClockSets();
        ASSERT_EQ(1u, sets.size());
        EXPECT_EQ(row.seconds, sets[0].iSeconds);
        EXPECT_EQ(0, sets[0].iNanoseconds);
    }
    // A failure of the clock setter must reach the caller as the result of SetDateAndTime.
    SimPavoAppliance::SetClockResult(-1);
    tagDateTime time = Utc(2026, 1, 1, 0, 0, 0);
    EXPECT_EQ(-1, m_oOs.SetDateAndTime(&time));
}

TEST_F(PavoOsServicesTest, DateDeltaIsTakenInUtcAcrossDaylightSaving)
{
    TimeZone zone("Europe/Berlin");
    tagDateTime before = Utc(2026, 3, 29, 0, 30, 0);
    // Berlin skips from 02:00 to 03:00 local time on this day, so 02:30 exists in UTC but not as
    // local time there. The two hours must come out whole.
    tagDateTime after = Utc(2026, 3, 29, 2, 30, 0);
    EXPECT_EQ(7200u, OsServices::GetDateAndTimeDeltaInSec(&before, &after));
    // The delta is unsigned and independent of the argument order; a plain subtraction would wrap
    // here.
    EXPECT_EQ(7200u, OsServices::GetDateAndTimeDeltaInSec(&after, &before));
    EXPECT_EQ(0u, OsServices::GetDateAndTimeDeltaInSec(&after, &after));
}

TEST_F(PavoOsServicesTest, GetDateAndTimeIsUtc)
{
    // Tokyo is nine hours ahead of UTC all year, so local fields would fall far outside the two
    // readings taken around the call.
    TimeZone zone("Asia/Tokyo");
    time_t before = time(nullptr);
    tagDateTime now = {};
    ASSERT_EQ(1, OsServices::GetDateAndTime(&now));
    time_t after = time(nullptr);
    tm fields = {};
    // The tm structure counts years from 1900 and months from 0. timegm reads it as UTC whatever
    // TZ says, so the conversion back doesn't hide a time zone error.
    fields.tm_year = now.usYear - 1900;
    fields.tm_mon = now.usMonth - 1;
    fields.tm_mday = now.usDay;
    fields.tm_hour = now.usHour;
    fields.tm_min = now.usMinute;
    fields.tm_sec = now.usSecond;
    time_t read = timegm(&fields);
    EXPECT_LE(before, read);
    EXPECT_GE(after, read);
    EXPECT_EQ(0, now.usMilliseconds);
}

// ---------------------------------------------------------------------------
// Time, threads and the unsupported members

TEST_F(PavoOsServicesTest, TimeAndSleepsFollowTheTestClock)
{
    SimClock clock(5000000000ull);
    EXPECT_EQ(5000u, OsServices::GetTimeInMs());
    EXPECT_EQ(5000000u, OsServices::GetTimeInUs());
    // The sleep moves the simulated clock by 60 seconds, taking it from 5000 to 65000 ms, without
    // the test really waiting.
    EXPECT_EQ(1, m_oOs.SleepMilliSeconds(60000));
    EXPECT_EQ(65000u, OsServices::GetTimeInMs());
    // 1500 ns are one and a half microseconds; the half is cut off, so the reading grows by 1.
    clock.Advance(1500);
    EXPECT_EQ(65000001u, OsServices::GetTimeInUs());
}

TEST_F(PavoOsServicesTest, ThreadNamesAndIds)
{
    EXPECT_EQ(static_cast<unsigned long>(syscall(SYS_gettid)), OsServices::CpuThread_GetCurrentThreadId());
    EXPECT_EQ(static_cast<uint32_t>(getpid()), OsServices::GetCurrentProcessId());
    unsigned long mainId = OsServices::CpuThread_GetCurrentThreadId();
    unsigned long mainHandle = OsServices::CpuThread_GetCurrentThreadHandle();
    EXPECT_EQ(static_cast<unsigned long>(pthread_self()), mainHandle);

    std::string name;
    unsigned long otherId = 0;
    unsigned long otherHandle = 0;
    int named = 0;
    std::thread other([&] {
        char wanted[] = "pavoCaptureThread0";
        // CpuThread_SetName takes no thread argument and names the calling thread, which is why it
        // is called inside the new thread and read back there.
        named = OsServices::CpuThread_SetName(wanted);
        char read[32] = {};
        pthread_getname_np(pthread_self(), read, sizeof(read));
        name = read;
        otherId = OsServices::CpuThread_GetCurrentThreadId();
        otherHandle = OsServices::CpuThread_GetCurrentThreadHandle();
    });
    other.join();
    EXPECT_EQ(1, named);
    // Linux keeps 15 characters of a thread name plus the terminator, so the 18 characters are
    // cut. Only the first 14 are compared; the content of the fifteenth is left open.
    EXPECT_EQ("pavoCaptureThr", name.substr(0, 14));
    EXPECT_EQ(15u, name.size());
    EXPECT_EQ(0, OsServices::CpuThread_AreThreadIdsEqual(mainId, otherId));
    EXPECT_EQ(1, OsServices::CpuThread_AreThreadIdsEqual(mainId, mainId));
    EXPECT_EQ(0, OsServices::CpuThread_AreThreadHandlesEqual(mainHandle, otherHandle));
    EXPECT_EQ(1, OsServices::CpuThread_AreThreadHandlesEqual(otherHandle, otherHandle));
}


std::atomic<int> g_iRoutineRuns(0);

unsigned CountingRoutine(void* argument)
{
    // The argument is used as a pointer to an int in the creating test's frame, so that test must
    // join the thread before the variable goes out of scope.
    g_iRoutineRuns += *static_cast<int*>(argument);
    return 0;
}


TEST_F(PavoOsServicesTest, ThreadsRunTheirRoutine)
{
    int step = 3;
    SHCpuThread* thread = nullptr;
    g_iRoutineRuns = 0;
    ASSERT_EQ(1, m_oOs.CpuThread_Create(CountingRoutine, &step, thread));
    // The join comes before both the destruction and the reading of the counter, so the routine
    // has finished by then. The total of 3 shows that it ran once and received its argument.
    EXPECT_EQ(1, m_oOs.CpuThread_Join(thread));
    EXPECT_EQ(1, m_oOs.CpuThread_Destroy(thread));
    EXPECT_EQ(3, g_iRoutineRuns.load());

    // Starts as a non-null dummy that is never dereferenced, so the null found afterwards proves
    // that a refused create clears the output pointer.
    SHCpuThread* none = reinterpret_cast<SHCpuThread*>(1);
    EXPECT_EQ(0, m_oOs.CpuThread_Create(nullptr, &step, none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(0, m_oOs.CpuThread_Destroy(nullptr));
}

TEST_F(PavoOsServicesTest, UnsupportedMembersReturnAtOnce)
{
    SimClock clock;
    uint64_t before = clock.NowNs();
    // The call reports success although simulated time stands still, so callers can't rely on it
    // for a delay.
    EXPECT_EQ(1, OsServices::WaitMicroSeconds(50000));
    EXPECT_EQ(before, clock.NowNs()); // no wait at all
    SHSpinLock* lock = nullptr;
    ASSERT_EQ(1, m_oOs.SpinLock_Create(lock));
    // The two Dpc variants return 0, while the ordinary lock and unlock on the same object work
    // and return 1.
    EXPECT_EQ(0, m_oOs.SpinLock_Lock_At_Dpc_Level(lock));
    EXPECT_EQ(0, m_oOs.SpinLock_Unlock_From_Dpc_Level(lock));
    EXPECT_EQ(1, m_oOs.SpinLock_Lock(lock));
    EXPECT_EQ(1, m_oOs.SpinLock_Unlock(lock));
    EXPECT_EQ(1, m_oOs.SpinLock_Destroy(lock));
    SNonPagedMem* memory = nullptr;
    EXPECT_EQ(0, m_oOs.NonPagedMemory_Alloc(4096, &memory));
    char buffer[64];
    // Points at real storage beforehand, so the null below shows that the failed lock cleared it.
    SMemDesc* descriptor = reinterpret_cast<SMemDesc*>(buffer);
    EXPECT_EQ(0, m_oOs.MemDesc_Lock(buffer, sizeof(buffer), descriptor));
    EXPECT_EQ(nullptr, descriptor);
    EXPECT_EQ(0u, m_oOs.MemDesc_GetPhysAddr(nullptr, 0));
    EXPECT_EQ(0, m_oOs.MemDesc_GetPages(nullptr, nullptr, 0));
    EXPECT_EQ(0, m_oOs.MemDesc_UnlockPages(nullptr));
    EXPECT_EQ(0u, m_oOs.MemDesc_GetContiguousPhysAddr(nullptr));
    EXPECT_EQ(nullptr, m_oOs.IoMap(0x1000, 4096, 0));
}

// ---------------------------------------------------------------------------
// Allocation

TEST_F(PavoOsServicesTest, AllocationFailureGivesNull)
{
    // Nothing between the injection and the allocation may allocate.
    OsMemIntfTest_FailNextAllocations(1);
    void* plain = ::operator new(16);
    OsMemIntfTest_FailNextAllocations(1);
    void* array = ::operator new[](16);
    OsMemIntfTest_FailNextAllocations(1);
    void* block = OsMemIntf::Alloc(16);
    OsMemIntfTest_FailNextAllocations(1);
    int* object = new int(5); // -fcheck-new: no constructor runs on null
    OsMemIntfTest_FailNextAllocations(1);
    // The value doesn't matter here; the call must merely survive the refused block. It also uses
    // up the last injection, so the checks below can allocate again.
    uint32_t random = OsServices::GetRandom(); // its seed block is refused
    EXPECT_EQ(nullptr, plain);
    EXPECT_EQ(nullptr, array);
    EXPECT_EQ(nullptr, block);
    EXPECT_EQ(nullptr, object);
    (void)random;

    // With no failure pending, allocation works normally again.
    int* fine = new int(7);
    ASSERT_NE(nullptr, fine);
    EXPECT_EQ(7, *fine);
    delete fine;
    void* blockOk = OsMemIntf::Alloc(32);
    EXPECT_NE(nullptr, blockOk);
    OsMemIntf::Free(blockOk);
    // Freeing and deleting null must do nothing.
    OsMemIntf::Free(nullptr);
    delete static_cast<int*>(nullptr);
    char place[sizeof(int)];
    // Placement new must return the address it was given and allocate nothing.
    EXPECT_EQ(static_cast<void*>(place), ::operator new(sizeof(int), static_cast<void*>(place)));
}

} // namespace PavoOsServicesTests
