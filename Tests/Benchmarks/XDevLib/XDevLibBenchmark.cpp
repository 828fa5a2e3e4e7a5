// Cost of recording traces and of a traced register write against a plain one;
// event posting and wake-up beside a mutex and condition-variable ring, on any
// CPUs and with both threads on one CPU; interrupt dispatch; the handle check
// of the function interface; a table of formatted lines built with CMString
// beside std::string and snprintf; the cascaded pixel clock's search for a
// frequency it finds and for one it cannot make.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CMString.h"
#include "LManageHandle.h"
#include "OsServices.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XHwAccess_PciResource.h"
#include "XInterruptMgr.h"
#include "XTracesMgr.h"
#include "XTracesReg.h"
#include "XDevPixClockTiCdce913.h"
#include "XDevPixClock_Cascade.h"
#include "XDevPixClock_Xilinx.h"
#include "XServices.h"
#include "XServicesCore.h"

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

// Ping-pong rings: the benchmark thread posts a request and waits for the
// reply that a second thread sends back as soon as it has the request. Each
// iteration is one post-to-wake round trip in each direction. With one_cpu set
// both threads are pinned to the CPU the benchmark thread runs on, so that
// every wake-up has to hand the CPU over.

// Pins the calling thread to one CPU for its lifetime and restores its set.
class CCpuPin
{
public:
    explicit CCpuPin(int cpu) : m_bPinned(false)
    {
        if (cpu < 0 || pthread_getaffinity_np(pthread_self(), sizeof(m_oPrevious), &m_oPrevious) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_bPinned = pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
    }
    ~CCpuPin()
    {
        if (m_bPinned)
            pthread_setaffinity_np(pthread_self(), sizeof(m_oPrevious), &m_oPrevious);
    }
    bool IsPinned() const { return m_bPinned; }

private:
    cpu_set_t m_oPrevious;
    bool m_bPinned;
};

// Two event queues of the device layer, one per direction.
class CEventQueueRing
{
public:
    CEventQueueRing() : m_oOs(nullptr), m_oRequest(m_oOs), m_oReply(m_oOs)
    {
        m_oRequest.RegisterValidator(new XEventValidator(&m_iRequestSource, 0xFFFFFFFF));
        m_oReply.RegisterValidator(new XEventValidator(&m_iReplySource, 0xFFFFFFFF));
    }
    void PostRequest(unsigned int code) { m_oRequest.EventNotification(&m_iRequestSource, code); }
    unsigned int WaitRequest() { return Wait(m_oRequest); }
    void PostReply(unsigned int code) { m_oReply.EventNotification(&m_iReplySource, code); }
    unsigned int WaitReply() { return Wait(m_oReply); }

private:
    static unsigned int Wait(XEventQueue& queue)
    {
        const void* source = nullptr;
        unsigned int code = 0;
        return queue.WaitForNextEvent(0xFFFFFFFF, source, code) == 0 ? code : 0xFFFFFFFF;
    }

    OsServices m_oOs;
    XEventQueue m_oRequest;
    XEventQueue m_oReply;
    int m_iRequestSource = 0;
    int m_iReplySource = 0;
};

// The same ring over two mailboxes of a mutex, a condition variable and a
// count: the baseline a wake-up through an event queue is measured against.
class CCondVarRing
{
public:
    void PostRequest(unsigned int code) { m_oRequest.Post(code); }
    unsigned int WaitRequest() { return m_oRequest.Wait(); }
    void PostReply(unsigned int code) { m_oReply.Post(code); }
    unsigned int WaitReply() { return m_oReply.Wait(); }

private:
    struct SMailbox
    {
        void Post(unsigned int code)
        {
            {
                std::lock_guard<std::mutex> lock(m_oMutex);
                m_auiCodes.push_back(code);
            }
            m_oCondition.notify_one();
        }
        unsigned int Wait()
        {
            std::unique_lock<std::mutex> lock(m_oMutex);
            m_oCondition.wait(lock, [this] { return m_uiTaken < m_auiCodes.size(); });
            return m_auiCodes[m_uiTaken++];
        }
        std::mutex m_oMutex;
        std::condition_variable m_oCondition;
        std::vector<unsigned int> m_auiCodes;
        size_t m_uiTaken = 0;
    };

    SMailbox m_oRequest;
    SMailbox m_oReply;
};

template <class TRing>
void BM_PostToWakeRoundTrip(benchmark::State& state)
{
    const bool oneCpu = state.range(0) != 0;
    const int cpu = oneCpu ? sched_getcpu() : -1;
    CCpuPin pin(cpu);
    if (oneCpu && !pin.IsPinned())
    {
        state.SkipWithError("cannot pin the threads to one CPU");
        return;
    }
    const unsigned int sc_uiStop = 0xFFFFFFFF;
    TRing ring;
    std::thread echo(
        [&]
        {
            CCpuPin echoPin(cpu);
            for (unsigned int code = ring.WaitRequest(); code != sc_uiStop; code = ring.WaitRequest())
                ring.PostReply(code);
        });
    unsigned int code = 0;
    for (auto _ : state)
    {
        ring.PostRequest(++code & 0x7FFFFFFF);
        benchmark::DoNotOptimize(ring.WaitReply());
    }
    ring.PostRequest(sc_uiStop);
    echo.join();
}
BENCHMARK_TEMPLATE(BM_PostToWakeRoundTrip, CEventQueueRing)->ArgName("one_cpu")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PostToWakeRoundTrip, CCondVarRing)->ArgName("one_cpu")->Arg(0)->Arg(1)->UseRealTime();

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

// --- Formatted text ---------------------------------------------------------

// A table of n formatted lines, as the trace dump tool's decoder builds it.
void BM_CMStringAppendFormatLines(benchmark::State& state)
{
    const unsigned int lines = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        CMString table;
        for (unsigned int i = 0; i < lines; ++i)
            table.AppendFormat("%6u %016llx %-24s 0x%08X %s\n", i, 0x1234567890ull * i, "XRegisterXDev ", i * 0x10u,
                               "Write");
        benchmark::DoNotOptimize(table.GetLength());
    }
}
BENCHMARK(BM_CMStringAppendFormatLines)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The same table with std::string and snprintf.
void BM_StdStringSnprintfLines(benchmark::State& state)
{
    const unsigned int lines = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
    {
        std::string table;
        char line[256];
        for (unsigned int i = 0; i < lines; ++i)
        {
            int n = snprintf(line, sizeof(line), "%6u %016llx %-24s 0x%08X %s\n", i, 0x1234567890ull * i,
                             "XRegisterXDev ", i * 0x10u, "Write");
            table.append(line, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(table.size());
    }
}
BENCHMARK(BM_StdStringSnprintfLines)->Arg(4000)->Unit(benchmark::kMicrosecond);

// A bus nothing answers on: the clocks below make no access while searching.
class SilentI2c : public XI2c
{
public:
    SilentI2c() : XI2c("Silent", 400000) {}
    LStatus Open(unsigned int&, unsigned int, unsigned int) override { return LStatus_FAIL; }
    LStatus Close(unsigned int) override { return LStatus_FAIL; }
    LStatus Write(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char const*, unsigned int) override
    {
        return LStatus_FAIL;
    }
    LStatus Read(unsigned int, unsigned int, unsigned int, unsigned int, unsigned char*, unsigned int) override
    {
        return LStatus_FAIL;
    }
};

// The output FPGA's MMCM as the search sees it: its limits.
class MmcmLimits : public XDevPixClock
{
public:
    MmcmLimits()
    {
        XDevPixClockXilinx::GetMmcmLimits(m_oLimits);
        m_bLimitsSet = 1;
    }
    LStatus Reset(int) override { return LStatus_OK; }
    LStatus ValidateFreq(unsigned int) const override { return LStatus_OK; }
    LStatus SetFreq(unsigned int) override { return LStatus_OK; }
    LStatus GetFreq(unsigned int&) const override { return LStatus_UNSUPPORTED; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus RouteOnCrtc(int, XDevCrtc*) override { return LStatus_OK; }
};

void BM_CascadeValidateFreq(benchmark::State& state)
{
    OsServices os(nullptr);
    XServicesCore core(nullptr, &os, nullptr, nullptr, nullptr, nullptr);
    XServices services(&core, nullptr, nullptr, nullptr);
    SilentI2c bus;
    XDevPixClockTiCdce913 first(services, bus, 0xCA, 0);
    MmcmLimits second;
    XDevPixClockCascade cascade(27000, first, second);
    const unsigned int kHz = static_cast<unsigned int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(cascade.ValidateFreq(kHz));
}
// 148500 kHz is found; 1 kHz runs the whole search and finds nothing.
BENCHMARK(BM_CascadeValidateFreq)->Arg(148500)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
