// Spin lock of the flat OS layer for objects that are built without an
// OsServices object (the counter manager and its records).
#pragma once

#include <new>

#include "OsServicesClient.h"

inline void* XFlatSpinLock_Create()
{
    void* lock = ::operator new(OsServices_SpinLock_GetHandleSize(), std::nothrow);
    if (lock != nullptr && !OsServices_SpinLock_Create(lock))
    {
        ::operator delete(lock);
        lock = nullptr;
    }
    return lock;
}

inline void XFlatSpinLock_Destroy(void* lock)
{
    if (lock == nullptr)
        return;
    OsServices_SpinLock_Destroy(lock);
    ::operator delete(lock);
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
