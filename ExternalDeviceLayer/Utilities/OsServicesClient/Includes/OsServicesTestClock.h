// Test-only switch of the flat layer's time functions to a virtual clock.
//
// While enabled, OsServices_GetRawTimeInNs returns the virtual time,
// OsServices_SleepMilliSeconds and OsServices_WaitMicroSeconds advance it by
// their delay and return at once (after yielding the CPU), so code that sleeps
// or busy-waits for seconds runs in microseconds. The clock is process-wide and
// shared by all threads: concurrent sleeps each add their own delay.
//
// Threads, mutexes, events and signals are not affected: their time-outs and
// deadlines stay on the real clock.
#pragma once

#include <cstdint>

// Switches the time functions to the virtual clock, which then reads startNs.
void OsServicesTestClock_Enable(uint64_t startNs);
// Back to the real clocks.
void OsServicesTestClock_Disable();
// Moves the virtual clock forward by ns (also while disabled; it takes effect when enabled).
void OsServicesTestClock_Advance(uint64_t ns);
// 1 while the virtual clock is in use, else 0.
int OsServicesTestClock_IsEnabled();
// The virtual time in nanoseconds, whether or not it is enabled.
uint64_t OsServicesTestClock_GetNs();
