// Scope switch of the process's time functions to the virtual test clock.
//
//   {
//       SimClock clock;                 // virtual time from here on
//       os.SleepMilliSeconds(10000);    // returns at once
//       clock.NowNs();                  // start + 10 s
//   }                                   // previous clock back
//
// Sleeps and busy waits of the OsServices layer advance the virtual time by
// their delay; threads, mutexes, events and signals keep real time.
//
// A background thread that sleeps in a loop (a sampling or fan thread) is
// driven one pass at a time by holding the other threads' sleeps:
//
//   clock.HoldSleeps();          // the thread stops at its next sleep
//   clock.WaitForHeldSleeps(1);  // ... it waits there: the clock stands still
//   clock.Step();                // one pass of its loop, then waiting again
//   clock.ReleaseSleeps();       // before the thread is stopped and joined
//
// These are hand-offs: they wait for the thread, never for a time.
//
// A whole board (polling, deferred-call, watchdog and counter threads) runs
// on virtual time instead: the clock jumps to the earliest deadline only once
// every thread the layer started, and the test's own thread, waits.
//
//   SimClock clock(SimClock::eVirtualTime);   // on the test's thread
//   Aurivox_Load();                           // the board's threads start
//   os.SleepMilliSeconds(3000);               // the threads run 3 virtual s
//   ...
//   Aurivox_UnLoad();                         // their joins wait virtually too
//
// The test then hands off to the board only through the layer's waits (a
// sleep, an event): a test thread spinning on a flag holds the clock still.
// Threads the test starts itself are not counted and keep the plain test
// clock's rules.
//
// A simulated program run by hand paces it: the clock never runs ahead of
// the real clock, so its sleeps and waits take the time they name and an
// idle board idles (OsServicesTestClock.h):
//
//   SimClock clock(SimClock::ePacedVirtualTime);
#pragma once

#include <cstdint>

#include "OsServicesTestClock.h"

class SimClock
{
public:
    // A fixed, arbitrary start so that runs are reproducible.
    static constexpr uint64_t sc_uiDefaultStartNs = 1000000000ull * 1000000000ull;

    enum EVirtualTime
    {
        eVirtualTime,
        ePacedVirtualTime
    };

    explicit SimClock(uint64_t startNs = sc_uiDefaultStartNs)
        : m_bWasEnabled(OsServicesTestClock_IsEnabled()), m_uiSavedNs(OsServicesTestClock_GetNs())
    {
        OsServicesTestClock_Enable(startNs);
    }

    // Virtual time from here to the end of the scope; the caller is the test's thread.
    explicit SimClock(EVirtualTime mode, uint64_t startNs = sc_uiDefaultStartNs) : SimClock(startNs)
    {
        m_bVirtualTime = true;
        OsServicesTestClock_BeginVirtualTime();
        if (mode == ePacedVirtualTime)
            OsServicesTestClock_PaceVirtualTime();
    }

    ~SimClock()
    {
        if (m_bVirtualTime)
            OsServicesTestClock_EndVirtualTime();
        OsServicesTestClock_ReleaseSleeps();
        if (m_bWasEnabled)
            OsServicesTestClock_Enable(m_uiSavedNs);
        else
            OsServicesTestClock_Disable();
    }

    // Moves the virtual time forward without anyone sleeping.
    void Advance(uint64_t ns) { OsServicesTestClock_Advance(ns); }
    void AdvanceMs(uint64_t ms) { OsServicesTestClock_Advance(ms * 1000000ull); }
    uint64_t NowNs() const { return OsServicesTestClock_GetNs(); }
    uint64_t NowMs() const { return OsServicesTestClock_GetNs() / 1000000ull; }

    // Sleeps of more than 0 ms by threads other than this one wait until passed.
    void HoldSleeps() { OsServicesTestClock_HoldSleeps(); }
    void ReleaseSleeps() { OsServicesTestClock_ReleaseSleeps(); }
    void WaitForHeldSleeps(unsigned count = 1) { OsServicesTestClock_WaitForHeldSleeps(count); }
    // Counted threads waiting on virtual time.
    unsigned GetVirtualWaiters() const { return OsServicesTestClock_GetVirtualWaiters(); }
    // Lets the held sleeps go on once and waits until count sleeps are held
    // again: each held thread has made one pass of its loop.
    void Step(unsigned count = 1)
    {
        OsServicesTestClock_PassHeldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(count);
    }

    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

private:
    int m_bWasEnabled;
    uint64_t m_uiSavedNs;
    bool m_bVirtualTime = false;
};
