// Recursive mutex of the flat OS layer for objects that must not depend on a
// board's OsServices object (an IOC session outlives the boards of a load).
//
//   void* mutex = XFlatMutex_Create();       // null when none could be made
//   { XFlatMutexGuard guard(mutex); ... }     // waits without limit
//   XFlatMutex_Destroy(mutex);
#pragma once

#include "OsServicesClient.h"
#include "XFlatHandle.h"

inline void* XFlatMutex_Create()
{
    return XFlatHandle_Create(OsServices_Mutex_GetHandleSize(), OsServices_Mutex_Create);
}

inline void XFlatMutex_Destroy(void* mutex)
{
    XFlatHandle_Destroy(mutex, OsServices_Mutex_Destroy);
}

// Holds the mutex for a scope; a null mutex holds nothing (IsAcquired false).
class XFlatMutexGuard
{
public:
    explicit XFlatMutexGuard(void* mutex)
        : m_pvMutex(mutex), m_bAcquired(mutex != nullptr && OsServices_Mutex_Acquire(mutex, sc_uiWaitForever) > 0)
    {
    }
    ~XFlatMutexGuard()
    {
        if (m_bAcquired)
            OsServices_Mutex_Release(m_pvMutex);
    }
    bool IsAcquired() const { return m_bAcquired; }

    XFlatMutexGuard(const XFlatMutexGuard&) = delete;
    XFlatMutexGuard& operator=(const XFlatMutexGuard&) = delete;

private:
    static const unsigned sc_uiWaitForever = 0xFFFFFFFF;
    void* m_pvMutex;
    bool m_bAcquired;
};
