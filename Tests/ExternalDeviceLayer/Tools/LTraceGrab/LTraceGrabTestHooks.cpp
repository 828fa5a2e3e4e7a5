// The clock and allocation stand-ins of the trace dump tool's tests (see
// LTraceGrabTestHooks.h).
#include "LTraceGrabTestHooks.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// -1: the real clock.
std::atomic<long long> g_llFixedTime{-1};

// One armed failure. Arming again replaces it, so a thread can have only one at a time.
struct SAllocationFailure
{
    size_t m_uiSize;
    unsigned m_uiLeft; // 0: none armed
};
// A plain struct with constant values: reading it inside operator new needs no allocation, which
// would call the wrapper again.
thread_local SAllocationFailure t_oFailure = {0, 0};

// True when this allocation is the armed one.
bool Fails(size_t size)
{
    // Only allocations of the armed size are counted. With size 4096 and nth 2, the first match
    // lowers the count to 1 and succeeds; the second lowers it to 0 and fails. At 0 nothing is
    // armed any more.
    if (t_oFailure.m_uiLeft == 0 || size != t_oFailure.m_uiSize)
        return false;
    return --t_oFailure.m_uiLeft == 0;
}
} // namespace

extern "C" time_t __real_time(time_t* out);
extern "C" time_t __wrap_time(time_t* out)
{
    // Read once, so the value stored and the value returned agree.
    const long long fixed = g_llFixedTime.load();
    if (fixed < 0)
        return __real_time(out);
    if (out != nullptr)
        *out = static_cast<time_t>(fixed);
    return static_cast<time_t>(fixed);
}

extern "C" void* __real__Znwm(size_t size);
extern "C" void* __real__Znam(size_t size);
extern "C" void* __real__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);
extern "C" void* __real__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag);

extern "C" void* __wrap__Znwm(size_t size)
{
    if (Fails(size))
        throw std::bad_alloc();
    return __real__Znwm(size);
}

extern "C" void* __wrap__Znam(size_t size)
{
    if (Fails(size))
        throw std::bad_alloc();
    return __real__Znam(size);
}

extern "C" void* __wrap__ZnwmRKSt9nothrow_t(size_t size, const std::nothrow_t& tag)
{
    return Fails(size) ? nullptr : __real__ZnwmRKSt9nothrow_t(size, tag);
}

extern "C" void* __wrap__ZnamRKSt9nothrow_t(size_t size, const std::nothrow_t& tag)
{
    return Fails(size) ? nullptr : __real__ZnamRKSt9nothrow_t(size, tag);
}

void LTraceGrabTest_FailAllocation(size_t size, unsigned nth)
{
    t_oFailure = {size, nth};
}

unsigned LTraceGrabTest_PendingAllocationFailures()
{
    const unsigned pending = t_oFailure.m_uiLeft != 0 ? 1 : 0;
    t_oFailure = {0, 0};
    return pending;
}

CLTraceGrabFixedClock::CLTraceGrabFixedClock(time_t now)
{
    // The zone is copied into m_oZone before setenv, which may invalidate the pointer from getenv.
    // tzset then makes the C library take over the new zone.
    const char* zone = getenv("TZ");
    m_bHadZone = zone != nullptr;
    if (zone != nullptr)
        m_oZone = zone;
    setenv("TZ", "UTC0", 1);
    tzset();
    g_llFixedTime.store(static_cast<long long>(now));
}

CLTraceGrabFixedClock::~CLTraceGrabFixedClock()
{
    g_llFixedTime.store(-1);
    // An unset TZ differs from an empty one, so it is removed again and not set to "".
    if (m_bHadZone)
        setenv("TZ", m_oZone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
