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
#pragma once

#include <cstdint>

#include "OsServicesTestClock.h"

class SimClock
{
public:
    // A fixed, arbitrary start so that runs are reproducible.
    static constexpr uint64_t sc_uiDefaultStartNs = 1000000000ull * 1000000000ull;

    explicit SimClock(uint64_t startNs = sc_uiDefaultStartNs)
        : m_bWasEnabled(OsServicesTestClock_IsEnabled()), m_uiSavedNs(OsServicesTestClock_GetNs())
    {
        OsServicesTestClock_Enable(startNs);
    }

    ~SimClock()
    {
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
};
