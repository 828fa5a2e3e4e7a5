// The operating-system services object every device object receives by
// reference: threads, locks, events, signals, time, memory, mapping, random
// numbers. A thin layer over the flat OsServices_ functions; its handles are
// opaque blocks whose contents belong to the flat layer.
#pragma once

#include <atomic>
#include <cstdint>

#include "LStatus.h"
#include "OsServicesClient.h"

struct SHCpuThread;
struct SHSpinLock;
struct SHMutex;
struct SHEvent;
struct SHSignal;
struct SStackTrace;
struct SNonPagedMem;
#ifdef VLN_PAVO_SERVER
struct SMemDesc;

// Calendar date and time, UTC; milliseconds are 0 when read.
struct tagDateTime
{
    uint16_t usYear; // full year, e.g. 2024
    uint16_t usMonth; // 1-12
    uint16_t usDay;
    uint16_t usHour;
    uint16_t usMinute;
    uint16_t usSecond;
    uint16_t usMilliseconds;
};
#endif

class OsServices
{
public:
    // The server's build takes no host-services argument: it passes none.
    explicit OsServices(void* reserved = nullptr);
    virtual ~OsServices();

    int IsValid() const { return m_bIsValid; }

    // Message channels (process-wide).
    static void WriteErrorMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void WriteUserMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void WriteMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void WriteMsgInternal(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void SetMsgLevel(int error, int user, int debug);
    static void GetMsgLevel(int* error, int* user, int* debug);
    static int SetMsgPrefix(const char* text);
    static void SetMsgPrefixEnable(int on);
    static const char* GetFileNameOnlySubSring(const char* path);

    // Threads.
    int CpuThread_Create(unsigned (*routine)(void*), void* arg, SHCpuThread*& thread);
    int CpuThread_Join(SHCpuThread* const& thread);
    int CpuThread_Destroy(SHCpuThread* thread);
    static uint64_t GetCurrentThreadId();
    static int IsThreadIdEqual(uint64_t a, uint64_t b);

    // Spin locks.
    int SpinLock_Create(SHSpinLock*& lock);
    int SpinLock_Destroy(SHSpinLock* lock);
    int SpinLock_Lock(SHSpinLock* lock);
    int SpinLock_Unlock(SHSpinLock* lock);

    // Recursive mutexes; a time-out of sc_uiWaitForever waits forever.
    static constexpr unsigned sc_uiWaitForever = 0xFFFFFFFFu;
    int Mutex_Create(SHMutex*& mutex);
    int Mutex_Destroy(SHMutex* mutex);
    int Mutex_Acquire(SHMutex* mutex, unsigned timeoutMs) { return OsServices_Mutex_Acquire(mutex, timeoutMs); }
    int Mutex_Release(SHMutex* mutex) { return OsServices_Mutex_Release(mutex); }

    // Auto-reset events.
    int Event_Create(SHEvent*& event);
    int Event_Destroy(SHEvent* event);
    int Event_Trigger(SHEvent* event);
    int Event_Reset(SHEvent* event);
    int Event_Cancel(SHEvent* event);
    int Event_Activate(SHEvent* event);
    LStatus Event_Wait(SHEvent* event, unsigned timeoutMs);

    // Broadcast signals.
    int Signal_Create(SHSignal*& signal);
    int Signal_Destroy(SHSignal* signal);
    int Signal_Trigger(SHSignal* signal);
    int Signal_Cancel(SHSignal* signal);
    int Signal_Activate(SHSignal* signal);
    LStatus Signal_Wait(SHSignal* signal, unsigned timeoutMs, unsigned long reserved);

    // Time and delays.
    static uint64_t GetRawTimeInNs();
    static uint64_t GetTimeInMs();
    int SleepMilliSeconds(unsigned ms);
    static int WaitMicroSeconds(unsigned us);

    // Memory and mapping.
    static void* PagedMemory_Alloc(uint64_t size);
    static void PagedMemory_Free(void* p);
    int NonPagedMemory_Alloc(uint32_t size, SNonPagedMem** memory);
    uint64_t NonPagedMemory_GetPhysicalAddress(SNonPagedMem* memory);
    void NonPagedMemory_Free(SNonPagedMem* memory);
    static int CopyFromUser(const void* src, void* dst, uint32_t len);
    static int CopyToUser(const void* src, void* dst, uint32_t len);
    void* IoMap(unsigned long physical, unsigned size, int kind);
    int IoUnMap(void* address, unsigned size);

#ifdef VLN_PAVO_SERVER
    // Members of the server's build. Time stamps and system-log lines go
    // through the server's flat layer; nothing here aborts on a bad handle.
    static uint64_t GetTimeInUs();
    static int GetDateAndTime(tagDateTime* dateTime);
    static int SetDateAndTime(tagDateTime* dateTime);
    static uint32_t GetDateAndTimeDeltaInSec(tagDateTime* a, tagDateTime* b);
    static uint32_t GetCurrentProcessId();
    static int CpuThread_SetName(char* name);
    static unsigned long CpuThread_GetCurrentThreadId();
    static int CpuThread_AreThreadIdsEqual(unsigned long a, unsigned long b);
    static unsigned long CpuThread_GetCurrentThreadHandle();
    static int CpuThread_AreThreadHandlesEqual(unsigned long a, unsigned long b);
    static void SysLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void WriteMsgAndSysLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static uint32_t GetAvailableSystemMemory();

    // Not supported by the server's build: each returns 0 at once.
    int SpinLock_Lock_At_Dpc_Level(SHSpinLock* lock);
    int SpinLock_Unlock_From_Dpc_Level(SHSpinLock* lock);
    uint64_t MemDesc_GetPhysAddr(SMemDesc* descriptor, uint64_t offset);
    int MemDesc_Lock(void* address, uint64_t size, SMemDesc*& descriptor);
    int MemDesc_GetPages(SMemDesc* descriptor, uint64_t* pages, uint32_t count);
    int MemDesc_UnlockPages(SMemDesc* descriptor);
    uint64_t MemDesc_GetContiguousPhysAddr(SMemDesc* descriptor);
#endif

    // Other.
    static uint32_t GetRandom();
    static double Fabs(double value);
    static double Floor(double value);
    static double Ceil(double value);
    static int StackTrace_Create(SStackTrace*& trace);
    static int StackTrace_Destroy(SStackTrace* trace);
    static int StackTrace_Save(SStackTrace* trace);
    static void StackTrace_Print(SStackTrace* trace);
    static void StackTrace_Dump();

    // Process-wide message state.
    static int ms_bEnableErrorMsg;
    static int ms_bEnableUserMsg;
    static int ms_bEnableInfo;
    static int ms_bIsMessagePrefixEnabled;
    static char ms_szMsgPrefix[64];

    static uint32_t ms_uiInstanceCount;
    // State of GetRandom, which any thread may call.
    static std::atomic<uint32_t> ms_uiOldRandomValue;

private:
    int m_bIsValid;
    [[maybe_unused]] void* m_pvReserved;
};

// Scope lock over an owner's (OsServices&, SHMutex*) pair: acquires in its
// constructor, releases in its destructor only when the acquire succeeded.
class OsMutexGuard
{
public:
    OsMutexGuard(OsServices& os, SHMutex* mutex, unsigned timeoutMs)
        : m_roOs(os), m_poMutex(mutex), m_bAcquired(os.Mutex_Acquire(mutex, timeoutMs))
    {
    }
    ~OsMutexGuard()
    {
        if (m_bAcquired)
            m_roOs.Mutex_Release(m_poMutex);
    }
    int IsAcquired() const { return m_bAcquired; }

    OsMutexGuard(const OsMutexGuard&) = delete;
    OsMutexGuard& operator=(const OsMutexGuard&) = delete;

private:
    OsServices& m_roOs;
    SHMutex* m_poMutex;
    int m_bAcquired;
};

// Holds a spin lock for a scope; a null lock (or no OsServices) holds nothing.
class OsSpinLockGuard
{
public:
    OsSpinLockGuard(OsServices& os, SHSpinLock* lock) : m_poOs(&os), m_poLock(lock)
    {
        if (m_poLock != nullptr)
            m_poOs->SpinLock_Lock(m_poLock);
    }
    OsSpinLockGuard(OsServices* os, SHSpinLock* lock) : m_poOs(os), m_poLock(os != nullptr ? lock : nullptr)
    {
        if (m_poLock != nullptr)
            m_poOs->SpinLock_Lock(m_poLock);
    }
    ~OsSpinLockGuard()
    {
        if (m_poLock != nullptr)
            m_poOs->SpinLock_Unlock(m_poLock);
    }

    OsSpinLockGuard(const OsSpinLockGuard&) = delete;
    OsSpinLockGuard& operator=(const OsSpinLockGuard&) = delete;

private:
    OsServices* m_poOs;
    SHSpinLock* m_poLock;
};
