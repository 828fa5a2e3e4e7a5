// The OsServices object: allocates the flat layer's opaque handles as byte
// blocks of the size it reports and forwards every operation to it.
#include "OsServices.h"

#include <cmath>
#include <new>

#include "OsServicesClient.h"
#include "VlnAssert.h"

// Counts the objects whose construction succeeded. It leaves 0 when the flat layer has been
// started and returns to 0 just before that layer is cleaned up.
uint32_t OsServices::ms_uiInstanceCount = 0;
// Zero means not seeded, so GetRandom picks a seed whenever it finds that value here.
std::atomic<uint32_t> OsServices::ms_uiOldRandomValue(0);

namespace
{

#ifdef VLN_PAVO_SERVER
// Used only by MemDesc_Lock, which frees the block again before anything is stored in it.
const unsigned sc_uiMemDescHandleSize = 8;
#else
// Longer busy waits sleep instead.
const unsigned sc_uiMaxBusyWaitUs = 100000;
#endif
// Seed of GetRandom when no heap block can be had to seed it.
const uint32_t sc_uiFallbackRandomSeed = 0x2545F491u;

// The handle structs are only declared, never defined here, so sizeof cannot be used: the caller
// passes a size in bytes and gets raw, uninitialized storage typed as a handle. The nothrow form
// gives null when memory runs out, and the Create methods test for that.
template <typename T> T* AllocHandle(unsigned size)
{
    return reinterpret_cast<T*>(new (std::nothrow) uint8_t[size]);
}

// Counterpart of AllocHandle: the block was made as a uint8_t array and has to be released as one.
// Null does nothing, so the Create methods can call this on either failure path. It releases
// storage only; whatever the flat layer built inside the block must be destroyed first.
template <typename T> void FreeHandle(T* handle)
{
    delete[] reinterpret_cast<uint8_t*>(handle);
}

// The lowest bit comes round to the top: 0x00000003 becomes 0x80000001.
uint32_t RotateRight1(uint32_t value)
{
    return (value >> 1) | (value << 31);
}

} // namespace

// ---------------------------------------------------------------------------
// Object lifetime

OsServices::OsServices(void* reserved) : m_bIsValid(0), m_pvReserved(reserved)
{
#ifdef VLN_PAVO_SERVER
    // The flat layer is started only by an object that finds the count at 0; later objects share
    // it. If the start fails, the count stays 0 and the next object to be constructed tries again.
    if (ms_uiInstanceCount == 0 && !OsServices_Initialize())
        return;
#else
    // VLN_ASSERT evaluates its condition once, reports a failure and yields false, so the start-up
    // call may sit inside it. On failure nothing is thrown: the object exists with m_bIsValid at
    // 0, and its owner has to ask IsValid before using it.
    if (ms_uiInstanceCount == 0 && !VLN_ASSERT(OsServices_Initialize()))
        return;
#endif
    // Counting comes after the start-up has succeeded, so that a failed object never owes a
    // cleanup.
    ++ms_uiInstanceCount;
    m_bIsValid = 1;
}

OsServices::~OsServices()
{
    // An object whose construction failed was never counted.
    if (!m_bIsValid)
        return;
    m_bIsValid = 0;
#ifdef VLN_PAVO_SERVER
    // The server's cleanup closes the system log and reports 0.
    if (--ms_uiInstanceCount == 0)
        OsServices_Cleanup();
#else
    // With two valid objects the count goes 2, 1, 0, and only the second destructor cleans up. An
    // object made after that finds 0 and starts the flat layer anew. The cleanup call runs
    // whatever its result, since the macro has to evaluate it; a 0 is merely reported.
    if (--ms_uiInstanceCount == 0)
        VLN_ASSERT(OsServices_Cleanup());
#endif
}

// ---------------------------------------------------------------------------
// Threads

int OsServices::CpuThread_Create(unsigned (*routine)(void*), void* arg, SHCpuThread*& thread)
{
    // The same steps serve every handle type below: ask the flat layer for the size, allocate the
    // block, let the flat layer build the object inside it. The caller owns the handle from then
    // on and gives it back through the matching Destroy method.
    thread = AllocHandle<SHCpuThread>(OsServices_CpuThread_GetHandleSize());
    if (thread != nullptr && OsServices_CpuThread_Create(routine, arg, thread))
        return 1;
    // Reached when the allocation failed or when the flat layer refused. Clearing the reference
    // afterwards keeps the caller from holding a freed block.
    FreeHandle(thread);
    thread = nullptr;
    return 0;
}

int OsServices::CpuThread_Join(SHCpuThread* const& thread)
{
    // Leaves the handle allocated, so CpuThread_Destroy is still needed after a join.
    return OsServices_CpuThread_Join(thread);
}

int OsServices::CpuThread_Destroy(SHCpuThread* thread)
{
    // The flat layer needs the block intact, so it goes first and its result is kept across the
    // release. The block is freed whatever that result is, and the pointer must not be used again.
    // The other Destroy methods keep this order too.
    int result = OsServices_CpuThread_Destroy(thread);
    FreeHandle(thread);
    return result;
}

uint64_t OsServices::GetCurrentThreadId()
{
    return OsServices_GetCurrentThreadId();
}

int OsServices::IsThreadIdEqual(uint64_t a, uint64_t b)
{
    return OsServices_IsThreadIdEqual(a, b);
}

// ---------------------------------------------------------------------------
// Spin locks

int OsServices::SpinLock_Create(SHSpinLock*& lock)
{
    lock = AllocHandle<SHSpinLock>(OsServices_SpinLock_GetHandleSize());
    if (lock != nullptr && OsServices_SpinLock_Create(lock))
        return 1;
    FreeHandle(lock);
    lock = nullptr;
    return 0;
}

int OsServices::SpinLock_Destroy(SHSpinLock* lock)
{
    int result = OsServices_SpinLock_Destroy(lock);
    FreeHandle(lock);
    return result;
}

int OsServices::SpinLock_Lock(SHSpinLock* lock)
{
    // OsSpinLockGuard calls this and ignores the result; a caller that has to know whether the
    // lock was taken must call it directly.
    return OsServices_SpinLock_Lock(lock);
}

int OsServices::SpinLock_Unlock(SHSpinLock* lock)
{
    return OsServices_SpinLock_Unlock(lock);
}

// ---------------------------------------------------------------------------
// Recursive mutexes

int OsServices::Mutex_Create(SHMutex*& mutex)
{
    // Acquire and release are inline in the header, and OsMutexGuard pairs them for a scope.
    mutex = AllocHandle<SHMutex>(OsServices_Mutex_GetHandleSize());
    if (mutex != nullptr && OsServices_Mutex_Create(mutex))
        return 1;
    FreeHandle(mutex);
    mutex = nullptr;
    return 0;
}

int OsServices::Mutex_Destroy(SHMutex* mutex)
{
    int result = OsServices_Mutex_Destroy(mutex);
    FreeHandle(mutex);
    return result;
}

// ---------------------------------------------------------------------------
// Auto-reset events

int OsServices::Event_Create(SHEvent*& event)
{
    event = AllocHandle<SHEvent>(OsServices_Event_GetHandleSize());
    if (event != nullptr && OsServices_Event_Create(event))
        return 1;
    FreeHandle(event);
    event = nullptr;
    return 0;
}

int OsServices::Event_Destroy(SHEvent* event)
{
    int result = OsServices_Event_Destroy(event);
    FreeHandle(event);
    return result;
}

int OsServices::Event_Trigger(SHEvent* event)
{
    return OsServices_Event_Trigger(event);
}

int OsServices::Event_Reset(SHEvent* event)
{
    return OsServices_Event_Reset(event);
}

int OsServices::Event_Cancel(SHEvent* event)
{
    return OsServices_Event_Cancel(event);
}

int OsServices::Event_Activate(SHEvent* event)
{
    return OsServices_Event_Activate(event);
}

LStatus OsServices::Event_Wait(SHEvent* event, unsigned timeoutMs)
{
    // The flat layer's result is passed on as an LStatus, not as the 1 or 0 of the create calls.
    return static_cast<LStatus>(OsServices_Event_Wait(event, timeoutMs));
}

// ---------------------------------------------------------------------------
// Broadcast signals

int OsServices::Signal_Create(SHSignal*& signal)
{
    signal = AllocHandle<SHSignal>(OsServices_Signal_GetHandleSize());
    if (signal != nullptr && OsServices_Signal_Create(signal))
        return 1;
    FreeHandle(signal);
    signal = nullptr;
    return 0;
}

int OsServices::Signal_Destroy(SHSignal* signal)
{
    int result = OsServices_Signal_Destroy(signal);
    FreeHandle(signal);
    return result;
}

int OsServices::Signal_Trigger(SHSignal* signal)
{
    return OsServices_Signal_Trigger(signal);
}

int OsServices::Signal_Cancel(SHSignal* signal)
{
    return OsServices_Signal_Cancel(signal);
}

int OsServices::Signal_Activate(SHSignal* signal)
{
    return OsServices_Signal_Activate(signal);
}

LStatus OsServices::Signal_Wait(SHSignal* signal, unsigned timeoutMs, unsigned long reserved)
{
    return static_cast<LStatus>(OsServices_Signal_Wait(signal, timeoutMs, reserved));
}

// ---------------------------------------------------------------------------
// Time and delays

uint64_t OsServices::GetRawTimeInNs()
{
    return OsServices_GetRawTimeInNs();
}

uint64_t OsServices::GetTimeInMs()
{
    // Integer division drops the fraction: 1,999,999 ns gives 1 ms.
    return OsServices_GetRawTimeInNs() / 1000000;
}

int OsServices::SleepMilliSeconds(unsigned ms)
{
    return OsServices_SleepMilliSeconds(ms);
}

#ifdef VLN_PAVO_SERVER
uint64_t OsServices::GetTimeInUs()
{
    // Rounds down as well: 1,999 ns gives 1 us.
    return OsServices_GetRawTimeInNs() / 1000;
}

// The server never busy-waits: it returns at once.
int OsServices::WaitMicroSeconds(unsigned)
{
    return 1;
}
#else
int OsServices::WaitMicroSeconds(unsigned us)
{
    // The limit itself still busy-waits: 100000 us spins, while 100001 us goes on to the sleep
    // below. This path reports 1 without looking at the flat call; the sleep path returns the flat
    // layer's own result.
    if (us <= sc_uiMaxBusyWaitUs)
    {
        OsServices_WaitMicroSeconds(us);
        return 1;
    }
    // A busy wait this long would burn the CPU for nothing: sleep instead.
    WriteMsg("OsServices::WaitMicroSeconds(%d) with delay greater than %d us isn't reliable, using "
             "SleepMilliSeconds(%d) command instead)\n",
             static_cast<int>(us), static_cast<int>(sc_uiMaxBusyWaitUs), static_cast<int>(us / 1000));
    return OsServices_SleepMilliSeconds(us / 1000);
}
#endif

// ---------------------------------------------------------------------------
// Memory and mapping

void* OsServices::PagedMemory_Alloc(uint64_t size)
{
    return OsServices_PagedMemory_Alloc(size);
}

void OsServices::PagedMemory_Free(void* p)
{
    // Null is filtered out here, so callers may free a pointer that was never allocated.
    if (p != nullptr)
        OsServices_PagedMemory_Free(p);
}

int OsServices::NonPagedMemory_Alloc(uint32_t size, SNonPagedMem** memory)
{
#ifdef VLN_PAVO_SERVER
    (void)size;
    (void)memory;
    // The output pointer is left untouched, so the caller must go by the result and not read it.
    return 0;
#else
    return OsServices_NonPagedMemory_Alloc(size, reinterpret_cast<void**>(memory));
#endif
}

uint64_t OsServices::NonPagedMemory_GetPhysicalAddress(SNonPagedMem* memory)
{
    return OsServices_NonPagedMemory_GetPhysicalAddress(memory);
}

void OsServices::NonPagedMemory_Free(SNonPagedMem* memory)
{
    OsServices_NonPagedMemory_Free(memory);
}

int OsServices::CopyFromUser(const void* src, void* dst, uint32_t len)
{
    return OsServices_CopyFromUser(src, dst, len);
}

int OsServices::CopyToUser(const void* src, void* dst, uint32_t len)
{
    return OsServices_CopyToUser(src, dst, len);
}

void* OsServices::IoMap(unsigned long physical, unsigned size, int kind)
{
    return OsServices_IoMap(physical, size, kind);
}

int OsServices::IoUnMap(void* address, unsigned size)
{
    return OsServices_IoUnMap(address, size);
}

// ---------------------------------------------------------------------------
// Other

uint32_t OsServices::GetRandom()
{
    // Only the first read is made here; after a lost exchange, compare_exchange_weak itself puts
    // the current value into expected.
    uint32_t expected = ms_uiOldRandomValue.load();
    uint32_t next;
    // Lock-free update: if another thread changed the state meanwhile, the exchange fails and the
    // step is computed again from the new value. The exchange may also fail for no reason, which
    // costs just one more round.
    do
    {
        uint32_t state = expected;
        if (state == 0)
        {
            // Seed from a fresh heap address.
            uint8_t* probe = new (std::nothrow) uint8_t[1];
            state = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(probe));
            delete[] probe;
            // Without a block the state would stay 0 for ever.
            if (state == 0)
                state = sc_uiFallbackRandomSeed;
        }
        // One step, wrapping modulo 2^32. From state 2 the rotation gives 1, the exclusive or
        // gives 3 and the sum is 5, which becomes both the new state and the result. Should the
        // sum be 0, the next call seeds again.
        next = state + (state ^ RotateRight1(state));
    } while (!ms_uiOldRandomValue.compare_exchange_weak(expected, next));
    return next;
}

double OsServices::Fabs(double value)
{
    return std::fabs(value);
}

// Exact through a 64-bit conversion for magnitudes below 2^64; anything larger
// (or not finite) is already integral and is returned as it is.
double OsServices::Floor(double value)
{
    double magnitude = std::fabs(value);
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // leaves here. The limit is 2^64; converting a larger value to uint64_t would be undefined.
    if (!(magnitude < 18446744073709551616.0))
        return value;
    // The conversion cuts off the fraction. From 2^53 upwards a double has none, so the way back
    // loses nothing.
    double whole = static_cast<double>(static_cast<uint64_t>(magnitude));
    if (value >= 0)
        return whole;
    // For negative values cutting off moves towards zero, so a fraction needs one step further
    // down: -2.5 has whole 2 and gives -3, while -2.0 gives -2.
    return whole == magnitude ? -whole : -(whole + 1.0);
}

double OsServices::Ceil(double value)
{
    double magnitude = std::fabs(value);
    // The same guard as in Floor: NaN, infinities and huge values skip the conversion.
    if (!(magnitude < 18446744073709551616.0))
        return value;
    double whole = static_cast<double>(static_cast<uint64_t>(magnitude));
    // Cutting off the fraction of a negative value already rounds it up: -2.5 gives -2.
    if (value < 0)
        return -whole;
    // 2.5 has whole 2 and gives 3; 2.0 equals its whole part and stays 2.
    return whole == magnitude ? whole : whole + 1.0;
}

int OsServices::StackTrace_Create(SStackTrace*& trace)
{
    trace = AllocHandle<SStackTrace>(OsServices_StackTrace_GetHandleSize());
    if (trace != nullptr && OsServices_StackTrace_Create(trace))
        return 1;
    FreeHandle(trace);
    trace = nullptr;
    return 0;
}

int OsServices::StackTrace_Destroy(SStackTrace* trace)
{
    // The flat result is not looked at, and unlike the other Destroy methods this one reports 1
    // each time.
    OsServices_StackTrace_Destroy(trace);
    FreeHandle(trace);
    return 1;
}

int OsServices::StackTrace_Save(SStackTrace* trace)
{
    return OsServices_StackTrace_Save(trace);
}

void OsServices::StackTrace_Print(SStackTrace* trace)
{
    OsServices_StackTrace_Print(trace);
}

void OsServices::StackTrace_Dump()
{
    OsServices_StackTrace_Dump();
}

#ifdef VLN_PAVO_SERVER
// ---------------------------------------------------------------------------
// Members of the server's build

int OsServices::GetDateAndTime(tagDateTime* dateTime)
{
    return OsServices_GetDateAndTime(dateTime);
}

int OsServices::SetDateAndTime(tagDateTime* dateTime)
{
    return OsServices_SetDateAndTime(dateTime);
}

uint32_t OsServices::GetDateAndTimeDeltaInSec(tagDateTime* a, tagDateTime* b)
{
    return OsServices_GetDateAndTimeDeltaInSec(a, b);
}

uint32_t OsServices::GetCurrentProcessId()
{
    return OsServices_GetCurrentProcessId();
}

int OsServices::CpuThread_SetName(char* name)
{
    return OsServices_CpuThread_SetName(name);
}

unsigned long OsServices::CpuThread_GetCurrentThreadId()
{
    return OsServices_CpuThread_GetCurrentThreadId();
}

int OsServices::CpuThread_AreThreadIdsEqual(unsigned long a, unsigned long b)
{
    // Compared right here, whereas IsThreadIdEqual leaves the decision to the flat layer.
    return a == b ? 1 : 0;
}

unsigned long OsServices::CpuThread_GetCurrentThreadHandle()
{
    // The handle is the value of GetCurrentThreadId narrowed to unsigned long, so it needs no
    // release.
    return static_cast<unsigned long>(OsServices_GetCurrentThreadId());
}

int OsServices::CpuThread_AreThreadHandlesEqual(unsigned long a, unsigned long b)
{
    return a == b ? 1 : 0;
}

uint32_t OsServices::GetAvailableSystemMemory()
{
    return OsServices_GetAvailableSystemMemory();
}

int OsServices::SpinLock_Lock_At_Dpc_Level(SHSpinLock*)
{
    return 0;
}

int OsServices::SpinLock_Unlock_From_Dpc_Level(SHSpinLock*)
{
    return 0;
}

uint64_t OsServices::MemDesc_GetPhysAddr(SMemDesc*, uint64_t)
{
    return 0;
}

// Allocates the descriptor as the other builds do, then gives it back at once.
int OsServices::MemDesc_Lock(void*, uint64_t, SMemDesc*& descriptor)
{
    // Nothing gets locked: the caller receives 0 and a null descriptor, whether or not this
    // allocation succeeded.
    descriptor = AllocHandle<SMemDesc>(sc_uiMemDescHandleSize);
    FreeHandle(descriptor);
    descriptor = nullptr;
    return 0;
}

int OsServices::MemDesc_GetPages(SMemDesc*, uint64_t*, uint32_t)
{
    return 0;
}

int OsServices::MemDesc_UnlockPages(SMemDesc*)
{
    return 0;
}

uint64_t OsServices::MemDesc_GetContiguousPhysAddr(SMemDesc*)
{
    return 0;
}
#endif
