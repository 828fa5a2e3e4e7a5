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

    SimClock(const SimClock&) = delete;
    SimClock& operator=(const SimClock&) = delete;

private:
    int m_bWasEnabled;
    uint64_t m_uiSavedNs;
};
