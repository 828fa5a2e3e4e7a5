// The server's completion pass when nothing is pending, with 1 input and
// with 256 inputs (each slot with an empty completion list), beside the
// cost of visiting one slot (its completion mutex taken and released): an
// idle pass reads the pending marks alone, whatever the number of inputs.
#include <memory>

#include "PAVOServerTestPeer.h"
#include "VlnRatioBenchmark.h"

namespace
{
// The device layer's stand-in loaded and a server constructed (not
// initialised: no thread runs the pass beside the benchmark).
struct SServer
{
    explicit SServer(int inputs)
    {
        SimPavoAppliance::Reset();
        AurivoxStandIn_SetBoardCount(1);
        Aurivox_Load();
        m_poServer.reset(new PAVOServer());
        m_poPeer.reset(new PAVOServerTestPeer(*m_poServer));
        for (int slot = 0; slot < inputs; ++slot)
            m_poPeer->AppendCompletion(static_cast<uint32_t>(slot), nullptr);
        m_poPeer->CompletionPass();
    }
    ~SServer()
    {
        m_poPeer.reset();
        m_poServer.reset();
        Aurivox_UnLoad();
    }
    std::unique_ptr<PAVOServer> m_poServer;
    std::unique_ptr<PAVOServerTestPeer> m_poPeer;
};

void BM_IdleCompletionPass(benchmark::State& state)
{
    SServer server(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(server.m_poPeer->CompletionPass());
}
BENCHMARK(BM_IdleCompletionPass)->Arg(1)->Arg(256);

void BM_OneSlotVisit(benchmark::State& state)
{
    SServer server(1);
    PAVOServer::InputStreamInfo& slot = server.m_poPeer->Slot(0);
    OsServices& os = server.m_poPeer->Os();
    for (auto _ : state)
    {
        os.Mutex_Acquire(slot.poCompletionLock, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(slot.poCompletionList);
        os.Mutex_Release(slot.poCompletionLock);
    }
}
BENCHMARK(BM_OneSlotVisit);

VLN_RATIO_GOAL("idle completion pass, 256 inputs against 1", "BM_IdleCompletionPass/256", "BM_IdleCompletionPass/1",
               1.2);
VLN_RATIO_GOAL("idle completion pass of 256 inputs against one slot's visit", "BM_IdleCompletionPass/256",
               "BM_OneSlotVisit", 1.0);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
