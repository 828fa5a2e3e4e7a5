// Decoding a full 32 KB trace ring into the tool's table, beside a plain
// snprintf loop that writes the very same bytes, one call per row, from texts
// and formats made beforehand (the look-ups and argument texts of the plain
// loop are not timed; its numbers and paddings are formatted in the loop).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "LTraceGrabHelper.h"
#include "RegInfo.h"
#include "TraceRingSample.h"
#include "VlnRatioBenchmark.h"

namespace
{
const uint32_t sc_uiRingSize = 0x8000;
const uint32_t sc_uiSeed = 64;
const uint64_t sc_ulFirstEvent = 100000;

struct SSample
{
    SSample()
    {
        RegInfoClient_Init();
        poKv5 = RegInfoUser_FindStructureByName("KV5");
        aucRing = TraceRingSample_MakeFullRing(sc_uiRingSize, sc_uiSeed, poKv5);
        const std::vector<uint8_t> tableBytes = TraceRingSample_StringTableBytes();
        CTraceGrabHelper::LoadStringTable(tableBytes.data(), static_cast<uint32_t>(tableBytes.size()), oTable);
        uint32_t rowCount = 0;
        aoRows = TraceRingSample_Rows(aucRing, sc_ulFirstEvent, TraceRingSample_StringTable(), poKv5, rowCount);
        aoLines = TraceRingSample_Lines(aoRows);
        uiTextLength = TraceRingSample_Text(aoRows).size();
    }
    RegNode* poKv5;
    std::vector<uint8_t> aucRing;
    CTraceGrabHelper::CStringTable oTable;
    std::vector<STraceSampleRow> aoRows;
    std::vector<STraceSampleLine> aoLines;
    size_t uiTextLength;
};

const SSample& Sample()
{
    static const SSample sample;
    return sample;
}

void BM_DecodeFullRing(benchmark::State& state)
{
    const SSample& sample = Sample();
    for (auto _ : state)
    {
        CTraceGrabHelper helper(nullptr);
        helper.DecodeTrace(sample.aucRing.data(), sc_uiRingSize, sc_ulFirstEvent, sample.oTable, sample.poKv5);
        benchmark::DoNotOptimize(helper.GetText().GetLength());
    }
    state.counters["rows"] = static_cast<double>(sample.aoRows.size());
    state.counters["bytes"] = static_cast<double>(sample.uiTextLength);
}
BENCHMARK(BM_DecodeFullRing)->Unit(benchmark::kMicrosecond);

// The same table, written by one snprintf per row into a new buffer of the
// text's size.
void BM_SnprintfFullRing(benchmark::State& state)
{
    const SSample& sample = Sample();
    for (auto _ : state)
    {
        std::unique_ptr<char[]> text(new char[sample.uiTextLength + 1]);
        benchmark::DoNotOptimize(TraceRingSample_Write(sample.aoLines, text.get(), sample.uiTextLength + 1));
    }
    state.counters["rows"] = static_cast<double>(sample.aoRows.size());
    state.counters["bytes"] = static_cast<double>(sample.uiTextLength);
}
BENCHMARK(BM_SnprintfFullRing)->Unit(benchmark::kMicrosecond);

VLN_RATIO_GOAL("trace decoding of a full 32 KB ring", "BM_DecodeFullRing", "BM_SnprintfFullRing", 1.5);
} // namespace

VLN_RATIO_BENCHMARK_MAIN();
