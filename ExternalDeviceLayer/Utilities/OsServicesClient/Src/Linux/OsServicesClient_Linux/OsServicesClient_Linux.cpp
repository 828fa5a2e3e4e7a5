// The flat Linux operating-system layer: POSIX threads, spin locks, recursive
// mutexes, auto-reset events, broadcast signals, clocks, standard output, heap
// and physical-memory mapping. Handles are caller-allocated blocks of the size
// each GetHandleSize function returns; their contents are defined here.
//
// The server's build (VLN_PAVO_SERVER) compiles this file a second time: its
// clocks and waits are monotonic, its messages are time-stamped, and it has no
// physical-memory access; its own functions are in OsServicesClient_Pavo.cpp.
#include "OsServicesClient.h"
#include "OsServicesTestClock.h"
#ifndef VLN_PAVO_SERVER
#include "VlnVxd.h"
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <linux/membarrier.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>
#if defined(VLN_PAVO_SERVER) && defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

SOsServicesTestClockInstalled g_oOsServicesTestClockInstalled;

namespace
{

const unsigned sc_uiInfinite = 0xFFFFFFFFu;
// Busy waits on the test clock between two yields of the CPU.
const unsigned sc_uiBusyWaitsPerYield = 64;
const long sc_lNsPerSecond = 1000000000L;

const unsigned sc_uiThreadHandleSize = 8;
const unsigned sc_uiSpinLockHandleSize = 4;
const unsigned sc_uiMutexHandleSize = 40;
#ifdef VLN_PAVO_SERVER
const unsigned sc_uiEventHandleSize = 104;
// Clock of event and signal conditions, and of mutex deadlines: setting the
// date (a client command) must not stretch or cut pending waits.
const clockid_t sc_eWaitClock = CLOCK_MONOTONIC;
// Result of a wait on a null handle.
const int sc_iNullWaitResult = -1;
#else
const unsigned sc_uiEventHandleSize = 96;
const clockid_t sc_eWaitClock = CLOCK_REALTIME;
const int sc_iNullWaitResult = -2;
#endif
const unsigned sc_uiSignalHandleSize = 96;
const unsigned sc_uiStackTraceHandleSize = 4;

// Auto-reset event. Both flags are changed only under the mutex; a trigger
// reads them without it when the event is already signalled (see
// EventSetSignalled), so they are atomic, and every change of the signalled
// flag is a read-modify-write, which keeps such a trigger ordered before the
// wait that takes the flag.
struct SOsEvent
{
    pthread_mutex_t oMutex;
    pthread_cond_t oCondition;
    std::atomic<int32_t> iSignalled;
    std::atomic<int32_t> iActive;
};
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free,
              "event flags are plain 32-bit words");

// Broadcast signal; the rest of the block is unused.
struct SOsSignal
{
    pthread_mutex_t oMutex;
    pthread_cond_t oCondition;
    int32_t iActive;
};

static_assert(sizeof(pthread_t) <= sc_uiThreadHandleSize, "thread handle too small");
static_assert(sizeof(pthread_spinlock_t) <= sc_uiSpinLockHandleSize, "spin lock handle too small");
static_assert(sizeof(pthread_mutex_t) <= sc_uiMutexHandleSize, "mutex handle too small");
static_assert(sizeof(SOsEvent) <= sc_uiEventHandleSize, "event handle too small");
static_assert(sizeof(SOsSignal) <= sc_uiSignalHandleSize, "signal handle too small");

// Events and signals share their head: a mutex, a condition and an active flag.
// Creation leaves the object active; 0 (and nothing to destroy) on failure.
// The condition waits on sc_eWaitClock, the clock MakeDeadline reads.
template <class TFlag> int CondObjectCreate(pthread_mutex_t& mutex, pthread_cond_t& condition, TFlag& active)
{
    active = 0;
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0)
        return 0;
    int clockSet = pthread_condattr_setclock(&attributes, sc_eWaitClock) == 0;
    if (!clockSet || pthread_mutex_init(&mutex, nullptr) != 0)
    {
        pthread_condattr_destroy(&attributes);
        return 0;
    }
    int rc = pthread_cond_init(&condition, &attributes);
    pthread_condattr_destroy(&attributes);
    if (rc != 0)
    {
        pthread_mutex_destroy(&mutex);
        return 0;
    }
    active = 1;
    return 1;
}

template <class TFlag> int CondObjectActivate(pthread_mutex_t& mutex, TFlag& active)
{
    pthread_mutex_lock(&mutex);
    active = 1;
    pthread_mutex_unlock(&mutex);
    return 1;
}

void CondObjectDestroy(pthread_mutex_t& mutex, pthread_cond_t& condition)
{
    pthread_cond_destroy(&condition);
    pthread_mutex_destroy(&mutex);
}

// Virtual clock of the tests; off in normal operation.
std::atomic<bool> g_bTestClockEnabled(false);
std::atomic<uint64_t> g_uiTestClockNs(0);

// Until the test clock is first installed nothing of its bookkeeping runs: a
// mutex release, an event or signal trigger, a wait and a sleep pay one load
// of g_oOsServicesTestClockInstalled, whose cache line nothing writes, so
// independent mutexes and events share no written line.
inline bool TestClockInstalled()
{
    return g_oOsServicesTestClockInstalled.bInstalled.load();
}

// Marks the test clock installed. A mutex release that read the flag still
// clear skips the wake-up of virtual-time lockers; the process-wide memory
// barrier after the store makes every such release visible to all threads
// before the installation returns, hence before any thread can begin a
// virtual-time lock (which needs the installed clock), so no locker waits
// for a release that did not look for it.
void InstallTestClock()
{
    if (TestClockInstalled())
        return;
    g_oOsServicesTestClockInstalled.bInstalled.store(true);
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
        syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0)
        return;
    // Older kernels: the slower barrier over the whole system.
    syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0);
}

// Held sleeps of the test clock: while held, a sleep of another thread than
// the holder waits here until a pass (a new generation) or the end of the hold.
struct STestClockHold
{
    std::mutex oLock;
    std::condition_variable oChanged;
    bool bHeld = false;
    pthread_t oHolder;
    uint64_t uiGeneration = 0;
    unsigned uiWaiting = 0; // sleeps held in the current generation
};
STestClockHold& TestClockHold()
{
    // Never destroyed: layer threads may still sleep at the program's end.
    static STestClockHold* hold = new STestClockHold;
    return *hold;
}

// Threads started here whose routine has not returned yet.
std::atomic<int> g_iRunningThreads(0);

// Virtual time of the test clock: a counted thread's sleep, busy wait, event
// or signal wait, timed lock or join is a waiter, with a deadline on the
// virtual clock or none. The counted threads are the layer's running threads
// and the test's thread; once every one of them waits, the clock jumps to the
// earliest deadline and the waiters due then go on. A waiter woken by its
// object (trigger, cancel, release, thread end) is taken off the list by the
// waker, under the lock, so a woken thread always counts as running.
//
// One mutex guards the waiter list, the counts, the running-thread list and
// the test thread; it is taken after an event's or signal's own mutex.
const uint64_t sc_uiNoDeadline = ~0ull;
const uint64_t sc_uiNsPerMs = 1000000ull;

struct STestClockWaiter
{
    std::condition_variable oWake;
    const void* pvObject = nullptr; // event, signal, mutex or thread; null for a delay
    uint64_t uiDeadlineNs = sc_uiNoDeadline;
    bool bWoken = false;
    bool bDue = false; // woken at its deadline (or at the end of the mode)
};

struct SVirtualTime
{
    std::mutex oLock;
    bool bOn = false;
    bool bHasTestThread = false;
    pthread_t oTestThread;
    std::vector<STestClockWaiter*> apoWaiting;
    // Threads started here whose routine has not returned, for joins.
    std::vector<pthread_t> aoRunning;
    // Paced: the clock never runs ahead of the real clock counted from the
    // pacing's start (virtual uiPaceStartNs at real oPaceStart).
    bool bPaced = false;
    uint64_t uiPaceStartNs = 0;
    std::chrono::steady_clock::time_point oPaceStart;
    // Counts the starts of pacing: a waiter listed before one re-decides how it waits.
    uint64_t uiPacings = 0;
};
SVirtualTime& VirtualTime()
{
    // Never destroyed: layer threads may still end after the tests' exit.
    static SVirtualTime* time = new SVirtualTime;
    return *time;
}
std::atomic<bool> g_bVirtualTime(false);
// Virtual time is paced (read by the sleeps of threads that are not counted).
std::atomic<bool> g_bPacedVirtualTime(false);
// Waiters on the list; objects skip the lock while there are none.
std::atomic<int> g_iVirtualWaiters(0);
// Counted threads inside a virtual-time lock. Counted before their first try,
// so that a release between a failed try and the listing still takes the
// lock and finds the waiter.
std::atomic<int> g_iVirtualLockers(0);
thread_local bool tl_bLayerThread = false;

bool IsCountedLocked(const SVirtualTime& time)
{
    return tl_bLayerThread || (time.bHasTestThread && pthread_equal(time.oTestThread, pthread_self()));
}

// The caller waits on virtual time: the mode is on and it is counted.
bool OnVirtualTimeLocked(const SVirtualTime& time)
{
    return time.bOn && g_bTestClockEnabled.load() && IsCountedLocked(time);
}

void WakeLocked(SVirtualTime& time, size_t index, bool due)
{
    STestClockWaiter* waiter = time.apoWaiting[index];
    time.apoWaiting.erase(time.apoWaiting.begin() + static_cast<std::ptrdiff_t>(index));
    g_iVirtualWaiters.fetch_sub(1);
    waiter->bWoken = true;
    waiter->bDue = due;
    waiter->oWake.notify_one();
}

void WakeDueLocked(SVirtualTime& time)
{
    const uint64_t now = g_uiTestClockNs.load();
    for (size_t i = time.apoWaiting.size(); i-- > 0;)
        if (time.apoWaiting[i]->uiDeadlineNs <= now)
            WakeLocked(time, i, true);
}

// The latest virtual time a paced clock may show now.
uint64_t PacedLimitLocked(const SVirtualTime& time)
{
    const auto elapsed = std::chrono::steady_clock::now() - time.oPaceStart;
    return time.uiPaceStartNs +
           static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

// Jumps to the earliest deadline when every counted thread waits; a paced
// clock only as far as the real clock has gone.
void AdvanceIfAllWaitLocked(SVirtualTime& time)
{
    if (!time.bOn)
        return;
    const size_t counted = static_cast<size_t>(g_iRunningThreads.load()) + (time.bHasTestThread ? 1u : 0u);
    if (time.apoWaiting.size() < counted)
        return;
    uint64_t earliest = sc_uiNoDeadline;
    for (const STestClockWaiter* waiter : time.apoWaiting)
        if (waiter->uiDeadlineNs < earliest)
            earliest = waiter->uiDeadlineNs;
    if (earliest == sc_uiNoDeadline)
        return;
    if (time.bPaced)
        earliest = std::min(earliest, PacedLimitLocked(time));
    uint64_t now = g_uiTestClockNs.load();
    while (now < earliest && !g_uiTestClockNs.compare_exchange_weak(now, earliest))
    {
    }
    WakeDueLocked(time);
}

// Waits until the waiter is woken. On a paced clock a waiter with a deadline
// also wakes in real time when the real clock reaches it, and moves the clock
// if every counted thread waits; otherwise the last thread to wait moves it.
// The way is decided anew whenever pacing starts during the wait (which wakes
// the listed waiters), so a wait begun unpaced is paced from then on.
void WaitUntilWokenLocked(SVirtualTime& time, std::unique_lock<std::mutex>& lock, STestClockWaiter& waiter)
{
    uint64_t pacings = time.uiPacings;
    bool realDeadlinePassed = false;
    const auto wokenOrPaced = [&] { return waiter.bWoken || time.uiPacings != pacings; };
    while (!waiter.bWoken)
    {
        if (time.uiPacings != pacings)
        {
            pacings = time.uiPacings;
            realDeadlinePassed = false;
        }
        if (!realDeadlinePassed && time.bPaced && waiter.uiDeadlineNs != sc_uiNoDeadline &&
            waiter.uiDeadlineNs > time.uiPaceStartNs)
        {
            const auto due = time.oPaceStart + std::chrono::nanoseconds(waiter.uiDeadlineNs - time.uiPaceStartNs);
            if (!waiter.oWake.wait_until(lock, due, wokenOrPaced))
            {
                // Once: from here the last counted thread to wait moves the clock.
                realDeadlinePassed = true;
                AdvanceIfAllWaitLocked(time);
            }
        }
        else
        {
            waiter.oWake.wait(lock, wokenOrPaced);
        }
    }
}

// Puts the waiter on the list; the clock may jump at once.
void AddWaiterLocked(SVirtualTime& time, STestClockWaiter& waiter)
{
    time.apoWaiting.push_back(&waiter);
    g_iVirtualWaiters.fetch_add(1);
    AdvanceIfAllWaitLocked(time);
}

// Wakes every waiter on the object (an auto-reset event's waiters then take
// turns at its flag). Only once the test clock is installed; out of line, as
// the other functions of virtual time, so that the paths of the objects
// without a test clock stay short.
__attribute__((noinline)) void WakeWaitersOf(const void* object)
{
    // The lockers' count is read by a read-modify-write, which orders the
    // caller's release of the object before it against a locker's count.
    if (g_iVirtualWaiters.load() == 0 && g_iVirtualLockers.fetch_add(0) == 0)
        return;
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    for (size_t i = time.apoWaiting.size(); i-- > 0;)
        if (time.apoWaiting[i]->pvObject == object)
            WakeLocked(time, i, false);
}

const void* ThreadKey(pthread_t thread)
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(thread));
}

// Deadline on the virtual clock of a wait of ms from now (test clock installed).
uint64_t VirtualDeadline(unsigned ms)
{
    return ms == sc_uiInfinite ? sc_uiNoDeadline : g_uiTestClockNs.load() + ms * sc_uiNsPerMs;
}

// A delay of a counted thread on virtual time: waits until the clock reaches
// now + ns. False, at once, when the caller is not on virtual time. These
// functions of virtual time are called only once the test clock is installed.
__attribute__((noinline)) bool VirtualDelay(uint64_t ns)
{
    if (!g_bVirtualTime.load())
        return false;
    SVirtualTime& time = VirtualTime();
    std::unique_lock<std::mutex> lock(time.oLock);
    if (!OnVirtualTimeLocked(time))
        return false;
    STestClockWaiter waiter;
    waiter.uiDeadlineNs = g_uiTestClockNs.load() + ns;
    AddWaiterLocked(time, waiter);
    WaitUntilWokenLocked(time, lock, waiter);
    return true;
}

// One wait of a counted thread on an event or signal whose mutex it holds:
// 1 when the object woke it, 0 at the deadline, -1 (nothing waited) when the
// caller is not on virtual time. The mutex is held again on return.
__attribute__((noinline)) int VirtualWaitOn(const void* object, pthread_mutex_t* held, uint64_t deadlineNs)
{
    if (!g_bVirtualTime.load())
        return -1;
    SVirtualTime& time = VirtualTime();
    std::unique_lock<std::mutex> lock(time.oLock);
    if (!OnVirtualTimeLocked(time))
        return -1;
    if (deadlineNs != sc_uiNoDeadline && g_uiTestClockNs.load() >= deadlineNs)
        return 0;
    STestClockWaiter waiter;
    waiter.pvObject = object;
    waiter.uiDeadlineNs = deadlineNs;
    AddWaiterLocked(time, waiter);
    // Listed before the object's mutex is let go: a trigger after this finds it.
    pthread_mutex_unlock(held);
    WaitUntilWokenLocked(time, lock, waiter);
    lock.unlock();
    pthread_mutex_lock(held);
    return waiter.bDue && deadlineNs != sc_uiNoDeadline ? 0 : 1;
}

// A timed or endless lock of a counted thread on virtual time: 1 acquired, 0
// not within the time-out, -1 (nothing tried) when the caller is not on
// virtual time. The try is made under the list's lock, which a release takes
// before it wakes the waiters (the locker count makes it take it even while
// nobody is listed yet), so no release falls between a try and the wait.
__attribute__((noinline)) int VirtualMutexAcquire(pthread_mutex_t* mutex, unsigned ms)
{
    if (!g_bVirtualTime.load())
        return -1;
    SVirtualTime& time = VirtualTime();
    std::unique_lock<std::mutex> lock(time.oLock);
    if (!OnVirtualTimeLocked(time))
        return -1;
    struct SLocker
    {
        SLocker() { g_iVirtualLockers.fetch_add(1); }
        ~SLocker() { g_iVirtualLockers.fetch_sub(1); }
    } locker;
    const uint64_t deadline = VirtualDeadline(ms);
    for (;;)
    {
        if (pthread_mutex_trylock(mutex) == 0)
            return 1;
        if (deadline != sc_uiNoDeadline && g_uiTestClockNs.load() >= deadline)
            return 0;
        if (!OnVirtualTimeLocked(time))
            break; // the mode ended during an endless wait
        STestClockWaiter waiter;
        waiter.pvObject = mutex;
        waiter.uiDeadlineNs = deadline;
        AddWaiterLocked(time, waiter);
        WaitUntilWokenLocked(time, lock, waiter);
    }
    return -1;
}

// Under a held test clock, waits until the sleep of this thread is let
// through. The holder's own sleeps never wait.
void WaitWhileSleepHeld()
{
    STestClockHold& hold = TestClockHold();
    std::unique_lock<std::mutex> lock(hold.oLock);
    if (!hold.bHeld || pthread_equal(hold.oHolder, pthread_self()))
        return;
    const uint64_t generation = hold.uiGeneration;
    ++hold.uiWaiting;
    hold.oChanged.notify_all();
    hold.oChanged.wait(lock, [&] { return !hold.bHeld || hold.uiGeneration != generation; });
}

// Start record handed to a new thread, freed by the thread itself.
struct SThreadStart
{
    PFN_OsThreadRoutine pfnRoutine;
    void* pvArg;
};

void* ThreadTrampoline(void* start)
{
    SThreadStart record = *static_cast<SThreadStart*>(start);
    free(start);
    tl_bLayerThread = true;
    record.pfnRoutine(record.pvArg);
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    g_iRunningThreads.fetch_sub(1);
    for (size_t i = time.aoRunning.size(); i-- > 0;)
        if (pthread_equal(time.aoRunning[i], pthread_self()))
            time.aoRunning.erase(time.aoRunning.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t i = time.apoWaiting.size(); i-- > 0;)
        if (time.apoWaiting[i]->pvObject == ThreadKey(pthread_self()))
            WakeLocked(time, i, false);
    AdvanceIfAllWaitLocked(time);
    return nullptr;
}

// Absolute deadline on sc_eWaitClock, now plus ms, with the nanoseconds
// carried into the seconds. 0 when the clock cannot be read.
int MakeDeadline(unsigned ms, timespec& deadline)
{
    if (clock_gettime(sc_eWaitClock, &deadline) != 0)
        return 0;
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= sc_lNsPerSecond)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= sc_lNsPerSecond;
    }
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Test clock

void OsServicesTestClock_Enable(uint64_t startNs)
{
    InstallTestClock();
    g_uiTestClockNs.store(startNs);
    g_bTestClockEnabled.store(true);
}

void OsServicesTestClock_Disable()
{
    OsServicesTestClock_EndVirtualTime();
    g_bTestClockEnabled.store(false);
}

void OsServicesTestClock_Advance(uint64_t ns)
{
    g_uiTestClockNs.fetch_add(ns);
    if (g_bVirtualTime.load())
    {
        SVirtualTime& time = VirtualTime();
        std::lock_guard<std::mutex> lock(time.oLock);
        WakeDueLocked(time);
    }
}

int OsServicesTestClock_IsEnabled()
{
    return g_bTestClockEnabled.load() ? 1 : 0;
}

uint64_t OsServicesTestClock_GetNs()
{
    return g_uiTestClockNs.load();
}

void OsServicesTestClock_HoldSleeps()
{
    STestClockHold& hold = TestClockHold();
    std::lock_guard<std::mutex> lock(hold.oLock);
    if (!hold.bHeld)
    {
        // A new hold counts only the sleeps that begin under it.
        ++hold.uiGeneration;
        hold.uiWaiting = 0;
    }
    hold.bHeld = true;
    hold.oHolder = pthread_self();
}

void OsServicesTestClock_ReleaseSleeps()
{
    STestClockHold& hold = TestClockHold();
    std::lock_guard<std::mutex> lock(hold.oLock);
    hold.bHeld = false;
    hold.uiWaiting = 0;
    hold.oChanged.notify_all();
}

void OsServicesTestClock_WaitForHeldSleeps(unsigned count)
{
    STestClockHold& hold = TestClockHold();
    std::unique_lock<std::mutex> lock(hold.oLock);
    hold.oChanged.wait(lock, [&] { return !hold.bHeld || hold.uiWaiting >= count; });
}

unsigned OsServicesTestClock_GetHeldSleeps()
{
    STestClockHold& hold = TestClockHold();
    std::lock_guard<std::mutex> lock(hold.oLock);
    return hold.uiWaiting;
}

void OsServicesTestClock_PassHeldSleeps()
{
    STestClockHold& hold = TestClockHold();
    std::lock_guard<std::mutex> lock(hold.oLock);
    ++hold.uiGeneration;
    hold.uiWaiting = 0;
    hold.oChanged.notify_all();
}

int OsServicesTestClock_GetRunningThreads()
{
    return g_iRunningThreads.load();
}

void OsServicesTestClock_BeginVirtualTime()
{
    InstallTestClock();
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    time.bOn = true;
    time.bHasTestThread = true;
    time.oTestThread = pthread_self();
    g_bVirtualTime.store(true);
}

void OsServicesTestClock_PaceVirtualTime()
{
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    if (!time.bOn)
        return;
    time.bPaced = true;
    time.uiPaceStartNs = g_uiTestClockNs.load();
    time.oPaceStart = std::chrono::steady_clock::now();
    g_bPacedVirtualTime.store(true);
    // The waiters listed already pace their deadlines too: woken, each
    // re-decides how it waits (it stays listed).
    ++time.uiPacings;
    for (STestClockWaiter* waiter : time.apoWaiting)
        waiter->oWake.notify_one();
}

void OsServicesTestClock_EndVirtualTime()
{
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    time.bPaced = false;
    g_bPacedVirtualTime.store(false);
    time.bOn = false;
    time.bHasTestThread = false;
    g_bVirtualTime.store(false);
    while (!time.apoWaiting.empty())
        WakeLocked(time, time.apoWaiting.size() - 1, true);
}

int OsServicesTestClock_IsVirtualTime()
{
    return g_bVirtualTime.load() ? 1 : 0;
}

unsigned OsServicesTestClock_GetVirtualWaiters()
{
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    return static_cast<unsigned>(time.apoWaiting.size());
}

namespace
{
std::mutex g_oFailSleepsLock;
unsigned g_uiSleepsToSkip = 0;
unsigned g_uiSleepsToFail = 0;

// Takes one scripted sleep failure, if one is due.
bool TakeSleepFailure()
{
    std::lock_guard<std::mutex> lock(g_oFailSleepsLock);
    if (g_uiSleepsToFail == 0)
        return false;
    if (g_uiSleepsToSkip != 0)
    {
        --g_uiSleepsToSkip;
        return false;
    }
    --g_uiSleepsToFail;
    return true;
}
} // namespace

void OsServicesTestClock_FailSleeps(unsigned skip, unsigned count)
{
    std::lock_guard<std::mutex> lock(g_oFailSleepsLock);
    g_uiSleepsToSkip = skip;
    g_uiSleepsToFail = count;
}

// ---------------------------------------------------------------------------
// Library and time

#ifndef VLN_PAVO_SERVER
int OsServices_Initialize()
{
    return InitVLNLibrary() ? 1 : 0;
}

int OsServices_Cleanup()
{
    return ReleaseVLNLibrary() ? 1 : 0;
}
#endif

int OsServices_WaitMicroSeconds(unsigned us)
{
    if (us == 0)
        return 1;
    if (TestClockInstalled() && g_bTestClockEnabled.load())
    {
        if (VirtualDelay(static_cast<uint64_t>(us) * 1000u))
            return 1;
        // A thread the clock does not count waits in real time on a paced
        // clock and leaves the clock to the counted ones.
        if (!g_bPacedVirtualTime.load())
        {
            OsServicesTestClock_Advance(static_cast<uint64_t>(us) * 1000u);
            // A polling loop of thousands of busy waits gives the CPU away now
            // and then only: on a loaded machine every yield can cost a whole
            // time slice, and other threads run meanwhile on the other CPUs.
            thread_local unsigned tl_uiBusyWaits = 0;
            if (++tl_uiBusyWaits % sc_uiBusyWaitsPerYield == 0)
                sched_yield();
            return 1;
        }
    }
#ifdef VLN_PAVO_SERVER
    timespec delay;
    delay.tv_sec = static_cast<time_t>(us / 1000000);
    delay.tv_nsec = static_cast<long>(us % 1000000) * 1000L;
    nanosleep(&delay, nullptr);
#else
    tmDelay(us);
#endif
    return 1;
}

int OsServices_SleepMilliSeconds(unsigned ms)
{
    if (TestClockInstalled() && g_bTestClockEnabled.load())
    {
        if (ms != 0 && TakeSleepFailure())
            return 0;
        // On virtual time a 0 ms sleep (a polling loop's yield) lasts 1 ms,
        // so that polling cannot hold the clock still.
        if (VirtualDelay((ms != 0 ? ms : 1u) * sc_uiNsPerMs))
            return 1;
        // A thread the clock does not count sleeps in real time on a paced
        // clock and leaves the clock to the counted ones.
        if (!g_bPacedVirtualTime.load())
        {
            if (ms != 0)
                WaitWhileSleepHeld();
            OsServicesTestClock_Advance(static_cast<uint64_t>(ms) * 1000000u);
            sched_yield();
            return 1;
        }
    }
    // Same as usleep(ms * 1000) without the 32-bit product wrapping.
    timespec delay;
    delay.tv_sec = static_cast<time_t>(ms / 1000);
    delay.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    return nanosleep(&delay, nullptr) == 0 ? 1 : 0;
}

uint64_t OsServices_GetRawTimeInNs()
{
    if (TestClockInstalled() && g_bTestClockEnabled.load())
        return g_uiTestClockNs.load();
    timespec now;
#ifdef VLN_PAVO_SERVER
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
#else
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
#endif
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t OsServices_GetCurrentThreadId()
{
    return static_cast<uint64_t>(pthread_self());
}

int OsServices_IsThreadIdEqual(uint64_t a, uint64_t b)
{
    return a == b ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Handle sizes

unsigned OsServices_CpuThread_GetHandleSize()
{
    return sc_uiThreadHandleSize;
}
unsigned OsServices_SpinLock_GetHandleSize()
{
    return sc_uiSpinLockHandleSize;
}
unsigned OsServices_Mutex_GetHandleSize()
{
    return sc_uiMutexHandleSize;
}
unsigned OsServices_Event_GetHandleSize()
{
    return sc_uiEventHandleSize;
}
unsigned OsServices_Signal_GetHandleSize()
{
    return sc_uiSignalHandleSize;
}
unsigned OsServices_StackTrace_GetHandleSize()
{
    return sc_uiStackTraceHandleSize;
}

// ---------------------------------------------------------------------------
// Threads

int OsServices_CpuThread_Create(PFN_OsThreadRoutine routine, void* arg, void* handle)
{
    if (handle == nullptr)
        return 0;
    memset(handle, 0, sc_uiThreadHandleSize);
    if (routine == nullptr)
        return 0;
    SThreadStart* start = static_cast<SThreadStart*>(malloc(sizeof(SThreadStart)));
    if (start == nullptr)
        return 0;
    start->pfnRoutine = routine;
    start->pvArg = arg;
    // Counted from here, and listed before its routine can return.
    SVirtualTime& time = VirtualTime();
    std::lock_guard<std::mutex> lock(time.oLock);
    g_iRunningThreads.fetch_add(1);
    if (pthread_create(static_cast<pthread_t*>(handle), nullptr, ThreadTrampoline, start) != 0)
    {
        g_iRunningThreads.fetch_sub(1);
        free(start);
        memset(handle, 0, sc_uiThreadHandleSize);
        return 0;
    }
    time.aoRunning.push_back(*static_cast<pthread_t*>(handle));
    return 1;
}

int OsServices_CpuThread_Join(void* handle)
{
    if (handle == nullptr)
        return 0;
    const pthread_t thread = *static_cast<pthread_t*>(handle);
    // On virtual time the joiner waits (without deadline) until the thread's
    // routine has returned; the thread's end takes it off the list.
    STestClockWaiter waiter;
    bool listed = false;
    if (g_bVirtualTime.load())
    {
        SVirtualTime& time = VirtualTime();
        std::lock_guard<std::mutex> lock(time.oLock);
        bool running = false;
        for (const pthread_t& other : time.aoRunning)
            running = running || pthread_equal(other, thread);
        if (running && OnVirtualTimeLocked(time))
        {
            waiter.pvObject = ThreadKey(thread);
            AddWaiterLocked(time, waiter);
            listed = true;
        }
    }
    const int result = pthread_join(thread, nullptr) == 0 ? 1 : 0;
    if (listed)
    {
        SVirtualTime& time = VirtualTime();
        std::lock_guard<std::mutex> lock(time.oLock);
        for (size_t i = time.apoWaiting.size(); i-- > 0;)
            if (time.apoWaiting[i] == &waiter)
                WakeLocked(time, i, false);
    }
    return result;
}

int OsServices_CpuThread_Destroy(void* handle)
{
    return handle != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Spin locks

int OsServices_SpinLock_Create(void* handle)
{
    if (handle == nullptr)
        return 0;
    return pthread_spin_init(static_cast<pthread_spinlock_t*>(handle), PTHREAD_PROCESS_PRIVATE) == 0 ? 1 : 0;
}

int OsServices_SpinLock_Destroy(void* handle)
{
    if (handle == nullptr)
        return 0;
    return pthread_spin_destroy(static_cast<pthread_spinlock_t*>(handle)) == 0 ? 1 : 0;
}

int OsServices_SpinLock_Lock(void* handle)
{
    if (handle == nullptr)
        return 0;
    return pthread_spin_lock(static_cast<pthread_spinlock_t*>(handle)) == 0 ? 1 : 0;
}

int OsServices_SpinLock_Unlock(void* handle)
{
    if (handle == nullptr)
        return 0;
    return pthread_spin_unlock(static_cast<pthread_spinlock_t*>(handle)) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Recursive mutexes

int OsServices_Mutex_Create(void* handle)
{
    if (handle == nullptr)
        return 0;
    memset(handle, 0, sc_uiMutexHandleSize);
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0)
        return 0;
    int result = 0;
    if (pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
        pthread_mutex_init(static_cast<pthread_mutex_t*>(handle), &attributes) == 0)
        result = 1;
    pthread_mutexattr_destroy(&attributes);
    return result;
}

int OsServices_Mutex_Destroy(void* handle)
{
    if (handle == nullptr)
        return 0;
    return pthread_mutex_destroy(static_cast<pthread_mutex_t*>(handle)) == 0 ? 1 : 0;
}

// A lock with a deadline on sc_eWaitClock, ms from now; out of line, so that
// the endless lock stays a short call.
static __attribute__((noinline)) int TimedMutexAcquire(pthread_mutex_t* mutex, unsigned ms)
{
    timespec deadline;
    if (!MakeDeadline(ms, deadline))
        return 0;
#ifdef VLN_PAVO_SERVER
#ifdef __SANITIZE_THREAD__
    // ThreadSanitizer does not see pthread_mutex_clocklock: the lock is
    // announced to it as a try-lock, or every release would look like one
    // of a mutex not held and the mutex would order nothing.
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
    const bool locked = pthread_mutex_clocklock(mutex, sc_eWaitClock, &deadline) == 0;
    __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock | (locked ? 0 : __tsan_mutex_try_lock_failed), 0);
    return locked ? 1 : 0;
#else
    return pthread_mutex_clocklock(mutex, sc_eWaitClock, &deadline) == 0 ? 1 : 0;
#endif
#else
    // The device layer's deadline is on the real-time clock, timedlock's own.
    return pthread_mutex_timedlock(mutex, &deadline) == 0 ? 1 : 0;
#endif
}

int OsServices_Mutex_AcquireAny(void* handle, unsigned ms)
{
    if (handle == nullptr)
        return 0;
    pthread_mutex_t* mutex = static_cast<pthread_mutex_t*>(handle);
    if (TestClockInstalled())
    {
        const int onVirtualTime = VirtualMutexAcquire(mutex, ms);
        if (onVirtualTime >= 0)
            return onVirtualTime;
    }
    if (ms == sc_uiInfinite)
        return pthread_mutex_lock(mutex) == 0 ? 1 : 0;
    return TimedMutexAcquire(mutex, ms);
}

void OsServices_Mutex_WakeTestClockWaiters(void* handle)
{
    WakeWaitersOf(handle);
}

// ---------------------------------------------------------------------------
// Auto-reset events

int OsServices_Event_Create(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsEvent* event = static_cast<SOsEvent*>(handle);
    new (&event->iSignalled) std::atomic<int32_t>(0);
    new (&event->iActive) std::atomic<int32_t>(0);
    return CondObjectCreate(event->oMutex, event->oCondition, event->iActive);
}

// Sets the flag of an active event and wakes one waiter (trigger) or, making
// it inactive, every waiter (cancel); the flag is set once the wake-up
// succeeded, and cleared when it failed.
//
// A trigger of an active event that is signalled already changes nothing: no
// thread waits on its condition then (a waiter blocks only while the flag is
// clear, and whoever set it woke the waiters), and the flag stays set until
// a wait takes it. Such a trigger skips the mutex: its read-modify-write of
// the flag lies before the wait's in the flag's order, so the waiter that
// takes the flag sees what the triggering thread wrote before the trigger.
static int EventSetSignalled(void* handle, bool cancel)
{
    if (handle == nullptr)
        return 0;
    SOsEvent* event = static_cast<SOsEvent*>(handle);
    if (!cancel && event->iSignalled.fetch_add(0) != 0 && event->iActive.load() != 0)
        return 1;
    int result = 0;
    pthread_mutex_lock(&event->oMutex);
    if (event->iActive.load() != 0)
    {
        if (cancel)
            event->iActive.store(0);
        int rc = cancel ? pthread_cond_broadcast(&event->oCondition) : pthread_cond_signal(&event->oCondition);
        if (rc == 0)
        {
            event->iSignalled.exchange(1);
            result = 1;
        }
        else
            event->iSignalled.exchange(0);
    }
    pthread_mutex_unlock(&event->oMutex);
    if (result && TestClockInstalled())
        WakeWaitersOf(handle);
    return result;
}

int OsServices_Event_Trigger(void* handle)
{
    return EventSetSignalled(handle, false);
}

int OsServices_Event_Reset(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsEvent* event = static_cast<SOsEvent*>(handle);
    pthread_mutex_lock(&event->oMutex);
    event->iSignalled.exchange(0);
    pthread_mutex_unlock(&event->oMutex);
    return 1;
}

int OsServices_Event_Cancel(void* handle)
{
    return EventSetSignalled(handle, true);
}

int OsServices_Event_Activate(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsEvent* event = static_cast<SOsEvent*>(handle);
    return CondObjectActivate(event->oMutex, event->iActive);
}

int OsServices_Event_Destroy(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsEvent* event = static_cast<SOsEvent*>(handle);
    OsServices_Event_Cancel(handle);
    CondObjectDestroy(event->oMutex, event->oCondition);
    return 1;
}

// Waits until the event is triggered (0), cancelled (-12) or the time-out has
// passed (-3). A trigger is consumed by the wait that sees it. The flag that a
// cancel sets is left for the first wait after the next activation.
int OsServices_Event_Wait(void* handle, unsigned ms)
{
    if (handle == nullptr)
        return sc_iNullWaitResult;
    SOsEvent* event = static_cast<SOsEvent*>(handle);
    timespec deadline;
    int timed = ms != sc_uiInfinite;
    const bool testClock = TestClockInstalled();
    const uint64_t virtualDeadline = testClock ? VirtualDeadline(ms) : sc_uiNoDeadline;
    bool realDeadline = false;
    int result = 0;
    pthread_mutex_lock(&event->oMutex);
    if (!event->iActive)
        result = -12;
    else if (!event->iSignalled)
    {
        // Loop so that a spurious wake-up, or a trigger already taken by
        // another waiter, does not end the wait early.
        while (result == 0 && event->iActive && !event->iSignalled)
        {
            const int onVirtualTime = testClock ? VirtualWaitOn(handle, &event->oMutex, virtualDeadline) : -1;
            if (onVirtualTime >= 0)
            {
                if (onVirtualTime == 0)
                    result = -3;
                continue;
            }
            if (timed && !realDeadline)
            {
                if (!MakeDeadline(ms, deadline))
                {
                    result = -3;
                    break;
                }
                realDeadline = true;
            }
            int rc = timed ? pthread_cond_timedwait(&event->oCondition, &event->oMutex, &deadline)
                           : pthread_cond_wait(&event->oCondition, &event->oMutex);
            if (rc != 0)
                result = timed ? -3 : -12;
        }
        // A trigger that arrived together with the deadline still counts.
        if (event->iActive && event->iSignalled)
            result = 0;
    }
    if (!event->iActive)
        result = -12;
    else
        event->iSignalled.exchange(0);
    pthread_mutex_unlock(&event->oMutex);
    return result;
}

// ---------------------------------------------------------------------------
// Broadcast signals

int OsServices_Signal_Create(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsSignal* signal = static_cast<SOsSignal*>(handle);
    return CondObjectCreate(signal->oMutex, signal->oCondition, signal->iActive);
}

int OsServices_Signal_Trigger(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsSignal* signal = static_cast<SOsSignal*>(handle);
    int result = 0;
    pthread_mutex_lock(&signal->oMutex);
    if (signal->iActive)
        result = pthread_cond_broadcast(&signal->oCondition) == 0 ? 1 : 0;
    pthread_mutex_unlock(&signal->oMutex);
    if (result && TestClockInstalled())
        WakeWaitersOf(handle);
    return result;
}

int OsServices_Signal_Cancel(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsSignal* signal = static_cast<SOsSignal*>(handle);
    int result = 0;
    pthread_mutex_lock(&signal->oMutex);
    if (signal->iActive)
    {
        signal->iActive = 0;
        result = pthread_cond_broadcast(&signal->oCondition) == 0 ? 1 : 0;
    }
    pthread_mutex_unlock(&signal->oMutex);
    if (TestClockInstalled())
        WakeWaitersOf(handle);
    return result;
}

int OsServices_Signal_Activate(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsSignal* signal = static_cast<SOsSignal*>(handle);
    return CondObjectActivate(signal->oMutex, signal->iActive);
}

int OsServices_Signal_Destroy(void* handle)
{
    if (handle == nullptr)
        return 0;
    SOsSignal* signal = static_cast<SOsSignal*>(handle);
    OsServices_Signal_Cancel(handle);
    CondObjectDestroy(signal->oMutex, signal->oCondition);
    return 1;
}

// One wait on the condition: 0 when woken, -3 when the deadline passed, -12
// when the signal is or becomes inactive.
int OsServices_Signal_Wait(void* handle, unsigned ms, unsigned long)
{
    if (handle == nullptr)
        return sc_iNullWaitResult;
    SOsSignal* signal = static_cast<SOsSignal*>(handle);
    int result = 0;
    const bool testClock = TestClockInstalled();
    const uint64_t virtualDeadline = testClock ? VirtualDeadline(ms) : sc_uiNoDeadline;
    pthread_mutex_lock(&signal->oMutex);
    int onVirtualTime = -1;
    if (!signal->iActive)
        result = -12;
    else if (testClock && (onVirtualTime = VirtualWaitOn(handle, &signal->oMutex, virtualDeadline)) >= 0)
        result = onVirtualTime == 0 ? -3 : 0;
    else if (ms == sc_uiInfinite)
    {
        if (pthread_cond_wait(&signal->oCondition, &signal->oMutex) != 0)
            result = -12;
    }
    else
    {
        timespec deadline;
        if (!MakeDeadline(ms, deadline) || pthread_cond_timedwait(&signal->oCondition, &signal->oMutex, &deadline) != 0)
            result = -3;
    }
    if (!signal->iActive)
        result = -12;
    pthread_mutex_unlock(&signal->oMutex);
    return result;
}

// ---------------------------------------------------------------------------
// Output, memory and mapping

#ifdef VLN_PAVO_SERVER
// "<seconds.microseconds> text" on standard output, the time from the
// monotonic clock (the test clock in tests), the text cut to 511 characters.
int OsServices_WriteMsg(const char* format, va_list arguments)
{
    char text[512];
    vsnprintf(text, sizeof(text), format, arguments);
    uint64_t us = OsServices_GetRawTimeInNs() / 1000u;
    int written = printf("<%5llu.%06u> %s", static_cast<unsigned long long>(us / 1000000u),
                         static_cast<unsigned>(us % 1000000u), text);
    fflush(stdout);
    return written;
}
#else
int OsServices_WriteMsg(const char* format, va_list arguments)
{
    return vfprintf(stdout, format, arguments);
}
#endif

void* OsServices_PagedMemory_Alloc(uint64_t size)
{
    return malloc(size);
}

void OsServices_PagedMemory_Free(void* p)
{
    free(p);
}

int OsServices_NonPagedMemory_Alloc(uint32_t, void**)
{
    return 0;
}

uint64_t OsServices_NonPagedMemory_GetPhysicalAddress(void*)
{
    return 0;
}

void OsServices_NonPagedMemory_Free(void*) {}

int OsServices_CopyFromUser(const void* src, void* dst, uint32_t len)
{
    if (len != 0)
        memcpy(dst, src, len);
    return 1;
}

int OsServices_CopyToUser(const void* src, void* dst, uint32_t len)
{
    if (len != 0)
        memcpy(dst, src, len);
    return 1;
}

#ifdef VLN_PAVO_SERVER
// The server maps no physical memory.
void* OsServices_IoMap(uint64_t, uint32_t, int)
{
    return nullptr;
}

int OsServices_IoUnMap(void*, uint32_t)
{
    return 0;
}
#else
void* OsServices_IoMap(uint64_t physical, uint32_t size, int kind)
{
    void* address = nullptr;
    if (kind != 0)
        address = memMap64(physical, size, 1);
    if (address == nullptr)
        address = memMap64(physical, size, 0);
    return address;
}

int OsServices_IoUnMap(void* address, uint32_t)
{
    return memUnmap(address);
}
#endif

// ---------------------------------------------------------------------------
// Stack traces: not available on this platform

int OsServices_StackTrace_Create(void*)
{
    return 1;
}

int OsServices_StackTrace_Destroy(void*)
{
    return 1;
}

int OsServices_StackTrace_Save(void*)
{
    return 1;
}

void OsServices_StackTrace_Print(void*)
{
    fputs("Print stack not supported in this configuration\n", stdout);
}

void OsServices_StackTrace_Dump()
{
    fputs("Print stack not supported in this configuration\n", stdout);
}
