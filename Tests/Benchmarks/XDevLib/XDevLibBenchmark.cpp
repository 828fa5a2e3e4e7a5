// Cost of recording traces and of a traced register write against a plain one.
#include <benchmark/benchmark.h>

#include <vector>

#include "OsServices.h"
#include "XHwAccess_PciResource.h"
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

BENCHMARK_MAIN();
