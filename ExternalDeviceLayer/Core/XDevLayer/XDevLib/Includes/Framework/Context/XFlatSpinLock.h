// Spin lock of the flat OS layer for objects that are built without an
// OsServices object (the counter manager and its records).
#pragma once

#include "OsServicesClient.h"
#include "XFlatHandle.h"

inline void* XFlatSpinLock_Create()
{
    return XFlatHandle_Create(OsServices_SpinLock_GetHandleSize(), OsServices_SpinLock_Create);
}

inline void XFlatSpinLock_Destroy(void* lock)
{
    XFlatHandle_Destroy(lock, OsServices_SpinLock_Destroy);
}

class XFlatSpinLockGuard
{
public:
    explicit XFlatSpinLockGuard(void* lock) : m_pvLock(lock)
    {
        if (m_pvLock != nullptr)
            OsServices_SpinLock_Lock(m_pvLock);
    }
    ~XFlatSpinLockGuard()
    {
        if (m_pvLock != nullptr)
            OsServices_SpinLock_Unlock(m_pvLock);
    }
    XFlatSpinLockGuard(const XFlatSpinLockGuard&) = delete;
    XFlatSpinLockGuard& operator=(const XFlatSpinLockGuard&) = delete;

private:
    void* m_pvLock;
};
