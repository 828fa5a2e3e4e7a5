// Cost of recording traces and of a traced register write against a plain one;
// event posting and wake-up; interrupt dispatch; the handle check of the
// function interface.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "LManageHandle.h"
#include "OsServices.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XHwAccess_PciResource.h"
#include "XInterruptMgr.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"

namespace
{

// A register window of plain memory behind the chip's register accessor.
struct SWindow
{
    SWindow() : aucRegisters(0x10000, 0)
    {
        oInfo = tagPciResourceInfo{};
        oInfo.pucRegisters = aucRegisters.data();
        oInfo.uiRegistersSize = 0x10000;
    }
    std::vector<unsigned char> aucRegisters;
    tagPciResourceInfo oInfo;
};

void BM_AddRegisterWriteRecord(benchmark::State& state)
{
    OsServices os(nullptr);
    XTracesMgr ring(os, 0x8000);
    unsigned int value = 0;
    for (auto _ : state)
    {
        XTrace trace(0x1004, XTrace::eFmtHex16, 0x2400, XTrace::eFmtHex32, ++value);
        benchmark::DoNotOptimize(ring.Add(trace, LStatus_OK));
    }
}
BENCHMARK(BM_AddRegisterWriteRecord);

void BM_AddRepeatedRecord(benchmark::State& state)
{
    OsServices os(nullptr);
    XTracesMgr ring(os, 0x8000);
    for (auto _ : state)
    {
        XTrace trace(0x1001, XTrace::eFmtHex16, 0x2400, XTrace::eFmtHex32, 0);
        benchmark::DoNotOptimize(ring.Add(trace, LStatus_OK));
    }
}
BENCHMARK(BM_AddRepeatedRecord);

void BM_PlainRegisterWrite(benchmark::State& state)
{
    SWindow window;
    XRegAccessPciResource plain(0, window.oInfo);
    XRegAccess& regs = plain;
    unsigned int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(regs.Write(0x2400u, ++value));
}
BENCHMARK(BM_PlainRegisterWrite);

void BM_TracedRegisterWrite(benchmark::State& state)
{
    OsServices os(nullptr);
    XTracesMgr ring(os, 0x8000);
    SWindow window;
    XRegAccessPciResource plain(0, window.oInfo);
    XTracesReg traced(ring, plain);
    XRegAccess& regs = traced;
    unsigned int value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(regs.Write(0x2400u, ++value));
}
BENCHMARK(BM_TracedRegisterWrite);

} // namespace

// --- Event queues and interrupt dispatch ------------------------------------

// One post through the event manager to n attached queues, each accepting it.
void BM_PostEventToQueues(benchmark::State& state)
{
    OsServices os(nullptr);
    XEventNotificationMgr mgr(os);
    static int s_iSource;
    std::vector<std::unique_ptr<XEventQueue>> queues;
    for (int64_t i = 0; i < state.range(0); ++i)
    {
        queues.emplace_back(new XEventQueue(os));
        queues.back()->RegisterValidator(new XEventValidator(&s_iSource, 0xFF));
        mgr.AddEventQueue(queues.back().get());
    }
    unsigned int code = 0;
    for (auto _ : state)
        mgr.EventNotification(&s_iSource, ++code | 1);
    for (auto& queue : queues)
        mgr.RemoveEventQueue(queue.get());
}
BENCHMARK(BM_PostEventToQueues)->Arg(1)->Arg(16)->Arg(256);

// Time from a post until the consumer blocked in WaitForNextEvent has it.
void BM_PostToWakeLatency(benchmark::State& state)
{
    OsServices os(nullptr);
    XEventQueue request(os), reply(os);
    static int s_iRequest, s_iReply;
    request.RegisterValidator(new XEventValidator(&s_iRequest, 0xFFFFFFFF));
    reply.RegisterValidator(new XEventValidator(&s_iReply, 0xFFFFFFFF));
    std::thread consumer(
        [&]
        {
            const void* source = nullptr;
            unsigned int code = 0;
            while (request.WaitForNextEvent(0xFFFFFFFF, source, code) == 0 && code != 0xFFFFFFFF)
                reply.EventNotification(&s_iReply, code);
        });
    const void* source = nullptr;
    unsigned int code = 0;
    for (auto _ : state)
    {
        request.EventNotification(&s_iRequest, 1);
        reply.WaitForNextEvent(0xFFFFFFFF, source, code);
    }
    request.EventNotification(&s_iRequest, 0xFFFFFFFF);
    consumer.join();
}
BENCHMARK(BM_PostToWakeLatency)->UseRealTime();

class BenchAlgo : public XInterruptAlgo
{
public:
    int Init() override { return 0; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    int DisableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType) override { return 4; }
};

// One pending source dispatched through the plain manager to one handler.
void BM_DispatchOneInterrupt(benchmark::State& state)
{
    OsServices os(nullptr);
    uint64_t calls = 0;
    XInterruptHandler handler(
        [](XInterruptHandler& h) -> int32_t
        {
            ++*static_cast<uint64_t*>(h.m_pvUserObject);
            return 0;
        },
        &calls, XInterruptHandler::eCrtcVDisplayEnd, 0, 0);
    {
        XInterruptMgr mgr(os, new BenchAlgo);
        mgr.AddHandler(&handler);
        mgr.EnableHandler(&handler);
        mgr.Enable();
        for (auto _ : state)
            mgr.InterruptTypeFlag(XInterruptHandler::eCrtcVDisplayEnd, 0);
        mgr.Disable();
    }
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_DispatchOneInterrupt);

// The common handle check (live-set lookup under its spin lock, then the tag)
// with this many live handles.
void BM_HandleCheckLiveSet(benchmark::State& state)
{
    std::vector<std::unique_ptr<LHandleHotPlug>> handles;
    for (int64_t i = 0; i < state.range(0); ++i)
        handles.emplace_back(new LHandleHotPlug(nullptr));
    const void* probe = handles[handles.size() / 2].get();
    for (auto _ : state)
        benchmark::DoNotOptimize(LHandle_Check(probe, sc_uiLHandleTagHotPlug));
}
BENCHMARK(BM_HandleCheckLiveSet)->Arg(1)->Arg(64)->Arg(1024);

// The bare tag compare the check used to be.
void BM_HandleCheckTagOnly(benchmark::State& state)
{
    LHandleHotPlug handle(nullptr);
    const LHandleBase* volatile probe = &handle;
    for (auto _ : state)
        benchmark::DoNotOptimize(probe != nullptr && probe->m_uiTag == sc_uiLHandleTagHotPlug);
}
BENCHMARK(BM_HandleCheckTagOnly);

BENCHMARK_MAIN();
