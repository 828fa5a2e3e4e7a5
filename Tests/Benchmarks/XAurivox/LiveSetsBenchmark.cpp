// The cost of the two live sets with 1, 1,024 and 65,536 live entries,
// beside a std::unordered_set under the same flat-layer spin lock:
// - the handle check of the function interface (LHandle_Check on live
//   handles);
// - the IOC layer's live-object look-up (IocLiveObjects::Contains on values
//   its replies handed out).
// Each look-up takes the next entry of one shuffled order, the same order
// for our code and the baseline, so that both meet the same cache misses.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "IocLiveObjects.h"
#include "LManageHandle.h"
#include "VlnRatioBenchmark.h"
#include "XFlatSpinLock.h"

namespace
{
const uint32_t sc_uiTag = 0xF1E2D3C4u;

// The order in which the look-ups visit n entries.
std::vector<const void*> Shuffled(std::vector<const void*> values)
{
    std::mt19937 random(64);
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

// A live handle per entry, each its own heap object as the layer's are.
struct SHandles
{
    explicit SHandles(int64_t count)
    {
        std::vector<const void*> values;
        for (int64_t i = 0; i < count; ++i)
        {
            m_apoHandles.emplace_back(new LHandleBase(sc_uiTag));
            values.push_back(m_apoHandles.back().get());
        }
        m_apvOrder = Shuffled(values);
    }
    std::vector<std::unique_ptr<LHandleBase>> m_apoHandles;
    std::vector<const void*> m_apvOrder;
};

// The baseline's set under a lock of the same kind.
struct SStdSet
{
    explicit SStdSet(const std::vector<const void*>& values)
        : m_pvLock(XFlatSpinLock_Create()), m_oSet(values.begin(), values.end())
    {
    }
    ~SStdSet() { XFlatSpinLock_Destroy(m_pvLock); }
    bool Contains(const void* value) const
    {
        XFlatSpinLockGuard guard(m_pvLock);
        return m_oSet.count(value) != 0;
    }
    void* m_pvLock;
    std::unordered_set<const void*> m_oSet;
};

template <class F> void VisitAll(benchmark::State& state, const std::vector<const void*>& order, F check)
{
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        found += check(order[next]) ? 1 : 0;
        if (++next == order.size())
            next = 0;
    }
    if (found != state.iterations())
        state.SkipWithError("a live entry was not found");
}

void BM_HandleCheck(benchmark::State& state)
{
    SHandles handles(state.range(0));
    VisitAll(state, handles.m_apvOrder,
             [](const void* handle) { return LHandle_Check(handle, sc_uiTag) == LStatus_OK; });
}

void BM_StdSetHandleCheck(benchmark::State& state)
{
    SHandles handles(state.range(0));
    SStdSet set(handles.m_apvOrder);
    VisitAll(state, handles.m_apvOrder, [&](const void* handle) { return set.Contains(handle); });
}

// Values as replies hand them out: heap objects of the device layer.
struct SObjects
{
    explicit SObjects(int64_t count)
    {
        std::vector<const void*> values;
        for (int64_t i = 0; i < count; ++i)
        {
            m_aoBlocks.emplace_back(new uint64_t[8]);
            values.push_back(m_aoBlocks.back().get());
            IocLiveObjects::Add(values.back(), IocLSession::eBuffer);
        }
        m_apvOrder = Shuffled(values);
    }
    ~SObjects() { IocLiveObjects::Clear(); }
    std::vector<std::unique_ptr<uint64_t[]>> m_aoBlocks;
    std::vector<const void*> m_apvOrder;
};

void BM_LiveObjectLookup(benchmark::State& state)
{
    SObjects objects(state.range(0));
    VisitAll(state, objects.m_apvOrder,
             [](const void* value) { return IocLiveObjects::Contains(value, IocLiveObjects::sc_uiAnyBuffer); });
}

void BM_StdSetLiveObjectLookup(benchmark::State& state)
{
    SObjects objects(state.range(0));
    SStdSet set(objects.m_apvOrder);
    VisitAll(state, objects.m_apvOrder, [&](const void* value) { return set.Contains(value); });
}

BENCHMARK(BM_HandleCheck)->Arg(1)->Arg(1024)->Arg(65536);
BENCHMARK(BM_StdSetHandleCheck)->Arg(1)->Arg(1024)->Arg(65536);
BENCHMARK(BM_LiveObjectLookup)->Arg(1)->Arg(1024)->Arg(65536);
BENCHMARK(BM_StdSetLiveObjectLookup)->Arg(1)->Arg(1024)->Arg(65536);

VLN_RATIO_GOAL("handle check, 1 live handle", "BM_HandleCheck/1", "BM_StdSetHandleCheck/1", 1.5);
VLN_RATIO_GOAL("handle check, 1,024 live handles", "BM_HandleCheck/1024", "BM_StdSetHandleCheck/1024", 1.5);
VLN_RATIO_GOAL("handle check, 65,536 live handles", "BM_HandleCheck/65536", "BM_StdSetHandleCheck/65536", 1.5);
VLN_RATIO_GOAL("IOC live-object look-up, 1 object", "BM_LiveObjectLookup/1", "BM_StdSetLiveObjectLookup/1", 1.5);
VLN_RATIO_GOAL("IOC live-object look-up, 1,024 objects", "BM_LiveObjectLookup/1024",
               "BM_StdSetLiveObjectLookup/1024", 1.5);
VLN_RATIO_GOAL("IOC live-object look-up, 65,536 objects", "BM_LiveObjectLookup/65536",
               "BM_StdSetLiveObjectLookup/65536", 1.5);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
