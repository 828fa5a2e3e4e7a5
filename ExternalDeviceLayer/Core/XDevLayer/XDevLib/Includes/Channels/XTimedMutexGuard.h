// Scope lock over a recursive mutex whose time-out is measured as the
// difference of two readings of the OS services' clock, like every other
// time-out of the channels and decoders: the mutex is tried, and while another
// thread holds it the caller sleeps a millisecond and tries again until the
// time-out has passed. 0xFFFFFFFF waits forever.
//
//   XTimedMutexGuard guard(os, m_poMutex, 5000);
//   if (!guard.IsAcquired())
//       return LStatus_HARDWARE_MALFUNCTION;
//   ...                      // released at the end of the scope or by Release()
#pragma once

#include "OsServices.h"

class XTimedMutexGuard
{
public:
    XTimedMutexGuard(OsServices& os, SHMutex* mutex, unsigned int timeoutMs)
        : m_roOs(os), m_poMutex(mutex), m_bAcquired(Acquire(os, mutex, timeoutMs))
    {
    }
    ~XTimedMutexGuard() { Release(); }

    int IsAcquired() const { return m_bAcquired; }
    // Releases before the end of the scope (once).
    void Release()
    {
        if (m_bAcquired)
            m_roOs.Mutex_Release(m_poMutex);
        m_bAcquired = 0;
    }

    // 1 when the mutex was obtained within the time-out, else 0.
    static int Acquire(OsServices& os, SHMutex* mutex, unsigned int timeoutMs)
    {
        if (mutex == nullptr)
            return 0;
        if (timeoutMs == 0xFFFFFFFFu)
            return os.Mutex_Acquire(mutex, timeoutMs) ? 1 : 0;
        const uint64_t start = OsServices::GetTimeInMs();
        for (;;)
        {
            if (os.Mutex_Acquire(mutex, 0))
                return 1;
            if (OsServices::GetTimeInMs() - start >= timeoutMs || !os.SleepMilliSeconds(1))
                return 0;
        }
    }

    XTimedMutexGuard(const XTimedMutexGuard&) = delete;
    XTimedMutexGuard& operator=(const XTimedMutexGuard&) = delete;

private:
    OsServices& m_roOs;
    SHMutex* m_poMutex;
    int m_bAcquired;
};
