// The cost of the device layer's events and mutexes when no test clock is
// installed, beside the same work done with the standard library and POSIX:
// - one event posted through the event manager to 16 queues, each accepting
//   it, storing it in its ring and triggering its OS event, against 16 rings
//   of a mutex, a condition variable and a count behind one list lock;
// - an acquire and release of an OsServices recursive mutex against a POSIX
//   recursive mutex, on one thread and on four threads with a mutex each.
#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "OsServices.h"
#include "VlnRatioBenchmark.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"

namespace
{
const unsigned int sc_uiWaitForever = 0xFFFFFFFFu;
int g_iSource;

// --- Event fan-out -----------------------------------------------------------

void BM_EventFanOut(benchmark::State& state)
{
    OsServices os(nullptr);
    XEventNotificationMgr mgr(os);
    std::vector<std::unique_ptr<XEventQueue>> queues;
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        queues.emplace_back(new XEventQueue(os));
        queues.back()->RegisterValidator(new XEventValidator(&g_iSource, 0xFF));
        mgr.AddEventQueue(queues.back().get());
    }
    unsigned int code = 0;
    for (auto _ : state)
        mgr.EventNotification(&g_iSource, ++code | 1);
    for (auto& queue : queues)
        mgr.RemoveEventQueue(queue.get());
}
BENCHMARK(BM_EventFanOut)->Arg(16);

// A queue of the baseline: the same filter and ring, a standard mutex and
// condition variable for the consumer's wake-up.
struct SCondVarQueue
{
    struct SSlot
    {
        const void* pvSource;
        unsigned int uiCode;
    };
    const void* pvSource = &g_iSource;
    uint32_t uiMask = 0xFF;
    std::mutex oMutex;
    std::condition_variable oCondition;
    SSlot aoRing[XEventQueue::sc_uiRingSize];
    uint32_t uiWriteCount = 0;

    void Post(const void* source, unsigned int code)
    {
        if (source != pvSource || (code & uiMask) == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(oMutex);
            const uint32_t next = uiWriteCount + 1;
            aoRing[next % XEventQueue::sc_uiRingSize] = SSlot{source, code};
            uiWriteCount = next;
        }
        oCondition.notify_one();
    }
};

void BM_CondVarFanOut(benchmark::State& state)
{
    std::mutex listLock;
    std::vector<std::unique_ptr<SCondVarQueue>> queues;
    for (int64_t i = 0; i < state.range(0); ++i)
        queues.emplace_back(new SCondVarQueue);
    unsigned int code = 0;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(listLock);
        ++code;
        for (auto& queue : queues)
            queue->Post(&g_iSource, code | 1);
    }
    benchmark::DoNotOptimize(queues.front()->uiWriteCount);
}
BENCHMARK(BM_CondVarFanOut)->Arg(16);

VLN_RATIO_GOAL("event fan-out to 16 queues", "BM_EventFanOut/16", "BM_CondVarFanOut/16", 1.5);

// --- Mutex acquire and release -----------------------------------------------

// Each thread of a run makes its own mutex, so no two threads share one.
void BM_OsMutexPair(benchmark::State& state)
{
    static OsServices s_oOs(nullptr);
    SHMutex* mutex = nullptr;
    if (!s_oOs.Mutex_Create(mutex))
    {
        state.SkipWithError("Mutex_Create failed");
        return;
    }
    // Held in a register, as the baseline's mutex is.
    SHMutex* const handle = mutex;
    for (auto _ : state)
    {
        s_oOs.Mutex_Acquire(handle, sc_uiWaitForever);
        s_oOs.Mutex_Release(handle);
    }
    s_oOs.Mutex_Destroy(mutex);
}
BENCHMARK(BM_OsMutexPair)->UseRealTime();
BENCHMARK(BM_OsMutexPair)->Threads(4)->UseRealTime();

void BM_PthreadRecursiveMutexPair(benchmark::State& state)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    // Allocated like the layer's mutex handle, on the thread that uses it.
    std::unique_ptr<pthread_mutex_t> mutex(new pthread_mutex_t);
    pthread_mutex_init(mutex.get(), &attributes);
    pthread_mutexattr_destroy(&attributes);
    for (auto _ : state)
    {
        pthread_mutex_lock(mutex.get());
        pthread_mutex_unlock(mutex.get());
    }
    pthread_mutex_destroy(mutex.get());
}
BENCHMARK(BM_PthreadRecursiveMutexPair)->UseRealTime();
BENCHMARK(BM_PthreadRecursiveMutexPair)->Threads(4)->UseRealTime();

VLN_RATIO_GOAL("mutex acquire and release", "BM_OsMutexPair/real_time", "BM_PthreadRecursiveMutexPair/real_time", 1.2);
VLN_RATIO_GOAL("mutex acquire and release, 4 threads on 4 mutexes", "BM_OsMutexPair/real_time/threads:4",
               "BM_PthreadRecursiveMutexPair/real_time/threads:4", 1.2);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
