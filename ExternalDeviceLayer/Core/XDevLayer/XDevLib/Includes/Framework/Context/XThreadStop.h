// The stop request of a device thread that waits out a period between its
// passes (the reference counter's update thread, the FPGA time-conversion and
// fan threads, the expander watchdog, the interrupt polling thread while its
// manager is disabled). Stop sets the flag and ends the thread's current wait
// at once, so that the owner's join does not wait out a period.
//
//   thread:  while (!stop.IsStopping()) { one pass;  stop.WaitPeriod(periodMs); }
//   owner:   stop.Stop();  join the thread;  ...  stop.Rearm() before a new thread
//
// The flag is atomic and the wait is on an OsServices event, so the thread and
// its owner need no lock. Without an event (its creation failed, or no
// OsServices) the wait is a plain sleep of the period.
#pragma once

#include <atomic>

class OsServices;
struct SHEvent;

class XThreadStop
{
public:
    explicit XThreadStop(OsServices* os);
    ~XThreadStop();

    // False when the event could not be created.
    bool IsValid() const { return m_poEvent != nullptr; }
    bool IsStopping() const { return m_bStop.load(); }
    // Sets the flag, then wakes the thread.
    void Stop();
    // For a new thread: the flag and a wake-up left from the last stop go.
    void Rearm();
    // The period, or less when Stop comes first; true when stopping.
    bool WaitPeriod(unsigned int ms);

    XThreadStop(const XThreadStop&) = delete;
    XThreadStop& operator=(const XThreadStop&) = delete;

private:
    OsServices* m_poOs;
    SHEvent* m_poEvent;
    std::atomic<bool> m_bStop;
};
