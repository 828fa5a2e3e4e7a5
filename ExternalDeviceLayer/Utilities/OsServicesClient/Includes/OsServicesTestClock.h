// Test-only switch of the flat layer's time functions to a virtual clock.
//
// While enabled, OsServices_GetRawTimeInNs returns the virtual time,
// OsServices_SleepMilliSeconds and OsServices_WaitMicroSeconds advance it by
// their delay and return at once (a sleep after yielding the CPU, a busy wait
// after every 64th of a thread), so code that sleeps or busy-waits for seconds
// runs in microseconds. The clock is process-wide and
// shared by all threads: concurrent sleeps each add their own delay.
//
// Threads, mutexes, events and signals are not affected: their time-outs and
// deadlines stay on the real clock (on virtual time, below, they wait on it).
//
// A test that drives a background thread step by step holds the sleeps: from
// then on a sleep of more than 0 ms by any thread other than the holder waits
// until the holder passes it, so the clock moves only when the test says so:
//
//   OsServicesTestClock_HoldSleeps();
//   OsServicesTestClock_WaitForHeldSleeps(1);  // the thread waits in its sleep
//   OsServicesTestClock_PassHeldSleeps();      // one more pass of its loop
//   OsServicesTestClock_WaitForHeldSleeps(1);  // ... done, waiting again
//   OsServicesTestClock_ReleaseSleeps();       // before the thread is stopped
//
// Busy waits and 0 ms sleeps (yields in spin loops) are never held.
//
// Virtual time runs a whole board's threads without real waits: the counted
// threads are those started through OsServices_CpuThread_Create that have not
// returned, and the test's thread (the one that begins the mode). Their
// sleeps, busy waits, event and signal waits, mutex locks and joins then wait
// on the virtual clock, which stands still while any of them runs and jumps
// to the earliest deadline once all of them wait; the waiters due then go on.
// A 0 ms sleep lasts 1 ms, so a polling loop cannot hold the clock still. A
// trigger, cancel, release or thread end wakes its waiters without moving the
// clock. Threads the test starts itself are not counted: their sleeps advance
// the clock at once and their waits keep real time, as without the mode.
//
//   OsServicesTestClock_Enable(start);
//   OsServicesTestClock_BeginVirtualTime();   // on the test's thread
//   ...                                       // load a board, wait 3 s, unload
//   OsServicesTestClock_EndVirtualTime();     // waiters left go on as if due
//
// Paced virtual time, for a simulated board that a program runs by hand: the
// clock still jumps once every counted thread waits, but never beyond the
// real (monotonic) time gone since the pacing began, so a counted thread's
// sleep or time-out lasts at least its real length, and the threads of an
// idle board wait as on a real one. A waiter whose deadline the real clock
// reaches moves the clock itself when every counted thread waits; so does a
// wait begun before the pacing, which the pacing's start wakes to pace its
// deadline from then on. Threads the clock does not count sleep and
// busy-wait in real time and leave the clock alone.
//
//   OsServicesTestClock_BeginVirtualTime();
//   OsServicesTestClock_PaceVirtualTime();    // until EndVirtualTime
//
// The waits of virtual time: a counted thread's sleep, busy wait, event,
// signal, mutex or join wait lists itself and waits on the clock's own mutex
// and its condition, which it releases while it waits; nothing is called out
// under that mutex. It is woken by what it waits for (a trigger, release,
// unlock or thread end), by the clock's jump to its deadline once every
// counted thread waits, on a paced clock also by the real clock reaching its
// deadline, by the start of pacing (it then decides again how it waits), and
// by EndVirtualTime. Whatever locks the waiter holds (a driver mutex around
// a sleep), no waker needs them: a counted thread blocked on one of them
// waits on the clock too, so it counts as waiting and the clock still jumps.
//
// Held sleeps are not used on virtual time.
//
// The first OsServicesTestClock_Enable or OsServicesTestClock_BeginVirtualTime
// installs the test clock for the rest of the process. Until then sleeps,
// waits, mutexes, events and signals do none of this bookkeeping: each pays
// one load of a flag that only the installation writes.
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

// Holds the sleeps of every thread but the caller's (while the clock is enabled).
void OsServicesTestClock_HoldSleeps();
// Ends the hold: held sleeps go on, new ones no longer wait.
void OsServicesTestClock_ReleaseSleeps();
// Waits, with no time limit, until count sleeps begun since the hold or the
// latest pass are held (returns at once when nothing is held).
void OsServicesTestClock_WaitForHeldSleeps(unsigned count);
// Sleeps held since the hold or the latest pass.
unsigned OsServicesTestClock_GetHeldSleeps();
// Lets every held sleep go on once; each then advances the clock by its delay.
void OsServicesTestClock_PassHeldSleeps();

// Threads started through OsServices_CpuThread_Create whose routine has not
// returned yet. Unlike the process's thread count it leaves out threads of
// the runtime (a sanitizer's own) and of the test framework.
int OsServicesTestClock_GetRunningThreads();

// Turns virtual time on (while the clock is enabled); the caller is the test's thread.
void OsServicesTestClock_BeginVirtualTime();
// Paces virtual time from now on (while it is on), until it is turned off;
// the waits already begun are paced from now on too.
void OsServicesTestClock_PaceVirtualTime();
// Turns it off; every waiter left goes on as if at its deadline.
void OsServicesTestClock_EndVirtualTime();
// 1 while virtual time is on, else 0.
int OsServicesTestClock_IsVirtualTime();
// Counted threads waiting on virtual time.
unsigned OsServicesTestClock_GetVirtualWaiters();
// After skip more sleeps of more than 0 ms on the virtual clock, the next
// count fail (return 0 without advancing it), for the failure paths of delays.
void OsServicesTestClock_FailSleeps(unsigned skip, unsigned count);
