// The flat operating-system layer: the free functions through which
// OsServices reaches Linux. 1 is success and 0 failure, except the waits
// (0, -3 time-out, -12 cancelled, -2 null handle) and the queries.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

typedef unsigned (*PFN_OsThreadRoutine)(void*);

int OsServices_Initialize();
int OsServices_Cleanup();

int OsServices_WaitMicroSeconds(unsigned us);
int OsServices_SleepMilliSeconds(unsigned ms);
uint64_t OsServices_GetRawTimeInNs();
uint64_t OsServices_GetCurrentThreadId();
int OsServices_IsThreadIdEqual(uint64_t a, uint64_t b);

// Handle sizes; each handle is a block of exactly that many bytes.
unsigned OsServices_CpuThread_GetHandleSize();
unsigned OsServices_SpinLock_GetHandleSize();
unsigned OsServices_Mutex_GetHandleSize();
unsigned OsServices_Event_GetHandleSize();
unsigned OsServices_Signal_GetHandleSize();
unsigned OsServices_StackTrace_GetHandleSize();

int OsServices_CpuThread_Create(PFN_OsThreadRoutine routine, void* arg, void* handle);
int OsServices_CpuThread_Join(void* handle);
int OsServices_CpuThread_Destroy(void* handle);

int OsServices_SpinLock_Create(void* handle);
int OsServices_SpinLock_Destroy(void* handle);
int OsServices_SpinLock_Lock(void* handle);
int OsServices_SpinLock_Unlock(void* handle);

int OsServices_Mutex_Create(void* handle);
int OsServices_Mutex_Destroy(void* handle);
inline int OsServices_Mutex_Acquire(void* handle, unsigned ms);
inline int OsServices_Mutex_Release(void* handle);

int OsServices_Event_Create(void* handle);
int OsServices_Event_Destroy(void* handle);
int OsServices_Event_Trigger(void* handle);
int OsServices_Event_Reset(void* handle);
int OsServices_Event_Cancel(void* handle);
int OsServices_Event_Activate(void* handle);
int OsServices_Event_Wait(void* handle, unsigned ms);

int OsServices_Signal_Create(void* handle);
int OsServices_Signal_Destroy(void* handle);
int OsServices_Signal_Trigger(void* handle);
int OsServices_Signal_Cancel(void* handle);
int OsServices_Signal_Activate(void* handle);
int OsServices_Signal_Wait(void* handle, unsigned ms, unsigned long reserved);

int OsServices_WriteMsg(const char* format, va_list arguments);

#ifdef VLN_PAVO_SERVER
struct tagDateTime;

// Functions of the server's flat layer only.
int OsServices_SysLog(const char* format, va_list arguments);
uint32_t OsServices_GetAvailableSystemMemory();
int OsServices_GetDateAndTime(tagDateTime* dateTime);
int OsServices_SetDateAndTime(tagDateTime* dateTime);
uint32_t OsServices_GetDateAndTimeDeltaInSec(tagDateTime* a, tagDateTime* b);
uint32_t OsServices_GetCurrentProcessId();
int OsServices_CpuThread_SetName(const char* name);
unsigned long OsServices_CpuThread_GetCurrentThreadId();
#endif
void* OsServices_PagedMemory_Alloc(uint64_t size);
void OsServices_PagedMemory_Free(void* p);
int OsServices_NonPagedMemory_Alloc(uint32_t size, void** memory);
uint64_t OsServices_NonPagedMemory_GetPhysicalAddress(void* memory);
void OsServices_NonPagedMemory_Free(void* memory);
int OsServices_CopyFromUser(const void* src, void* dst, uint32_t len);
int OsServices_CopyToUser(const void* src, void* dst, uint32_t len);
void* OsServices_IoMap(uint64_t physical, uint32_t size, int kind);
int OsServices_IoUnMap(void* address, uint32_t size);

int OsServices_StackTrace_Create(void* handle);
int OsServices_StackTrace_Destroy(void* handle);
int OsServices_StackTrace_Save(void* handle);
void OsServices_StackTrace_Print(void* handle);
void OsServices_StackTrace_Dump();

// Set by the first installation of the test clock (OsServicesTestClock.h) and
// never cleared; alone on its cache line, which nothing else writes.
struct alignas(64) SOsServicesTestClockInstalled
{
    std::atomic<bool> bInstalled{false};
};
extern SOsServicesTestClockInstalled g_oOsServicesTestClockInstalled;

// The mutex functions beyond the endless lock and the release of a valid
// handle without a test clock: every case of the acquire, and the release's
// wake-up of the test clock's waiters.
int OsServices_Mutex_AcquireAny(void* handle, unsigned ms);
void OsServices_Mutex_WakeTestClockWaiters(void* handle);

// The two calls of every guarded block, inline so that without a test clock
// they cost the POSIX call and one load of the flag above.
inline int OsServices_Mutex_Acquire(void* handle, unsigned ms)
{
    if (handle == nullptr || ms != 0xFFFFFFFFu || g_oOsServicesTestClockInstalled.bInstalled.load())
        return OsServices_Mutex_AcquireAny(handle, ms);
    return pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle)) == 0 ? 1 : 0;
}

inline int OsServices_Mutex_Release(void* handle)
{
    if (handle == nullptr)
        return 0;
    const int result = pthread_mutex_unlock(static_cast<pthread_mutex_t*>(handle)) == 0 ? 1 : 0;
    // Read after the unlock: see the installation of the test clock.
    if (g_oOsServicesTestClockInstalled.bInstalled.load())
        OsServices_Mutex_WakeTestClockWaiters(handle);
    return result;
}
