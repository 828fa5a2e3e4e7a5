// SetEdidBuffer plus the timing accessors over every EDID of the corpus; the
// time per iteration is the time per EDID.
#include <benchmark/benchmark.h>

#include <vector>
#include <zlib.h>

#include "CEdid.h"
#include "OsServices.h"

namespace
{
// Reads records of a 4-byte length followed by that many bytes. A file that can't be opened gives
// an empty list, which the benchmark reports as an error.
std::vector<std::vector<unsigned char>> LoadCorpus()
{
    std::vector<std::vector<unsigned char>> aoEdids;
    gzFile poFile = gzopen(VIDMGR_EDID_DATA_DIR "/edid-corpus/linuxhw-edids.gz", "rb");
    if (poFile == nullptr)
        return aoEdids;
    unsigned char aucLength[4];
    while (gzread(poFile, aucLength, 4) == 4)
    {
        // The length is little-endian: bytes 80 01 00 00 give 128 + 256 = 384.
        const unsigned int uiLength = unsigned(aucLength[0]) | (unsigned(aucLength[1]) << 8) |
                                      (unsigned(aucLength[2]) << 16) | (unsigned(aucLength[3]) << 24);
        std::vector<unsigned char> a(uiLength);
        // A record cut short is dropped and ends the reading; those before it are kept.
        if (gzread(poFile, a.data(), uiLength) != int(uiLength))
            break;
        aoEdids.push_back(std::move(a));
    }
    gzclose(poFile);
    return aoEdids;
}

void BM_EdidParseAndTimings(benchmark::State& oState)
{
    OsServices::SetMsgLevel(0, 0, 0);
    // Static because the library may call this function several times while it settles the
    // iteration count; the corpus is read once, outside the timed loop.
    static const std::vector<std::vector<unsigned char>> s_aoEdids = LoadCorpus();
    if (s_aoEdids.empty())
    {
        oState.SkipWithError("no corpus");
        return;
    }
    CEdid oEdid;
    CLVidParamTiming oTiming;
    size_t uiNext = 0;
    for (auto _ : oState)
    {
        const std::vector<unsigned char>& a = s_aoEdids[uiNext];
        // One EDID per iteration, wrapping to the first after the last, so the reported time
        // averages over the corpus's mix.
        uiNext = (uiNext + 1 == s_aoEdids.size()) ? 0 : uiNext + 1;
        oEdid.SetEdidBuffer(a.data(), unsigned(a.size()));
        // Summing the results and handing over the sum keeps the accessor calls from being
        // optimised away.
        int iSum = 0;
        for (int i = 0, n = oEdid.GetEstablishedCount(1); i < n; i++)
            iSum += oEdid.GetEstablished(unsigned(i), &oTiming, 1);
        int iNative = 0;
        for (int i = 0, n = oEdid.GetStandardCount(); i < n; i++)
            iSum += oEdid.GetStandard(unsigned(i), &oTiming, &iNative);
        for (int i = 0, n = oEdid.GetDetailedCount(); i < n; i++)
            iSum += oEdid.GetDetailed(unsigned(i), &oTiming);
        benchmark::DoNotOptimize(iSum);
    }
    // One item is one EDID, so the item rate reads as EDIDs per second.
    oState.SetItemsProcessed(int64_t(oState.iterations()));
}
BENCHMARK(BM_EdidParseAndTimings)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
} // namespace

BENCHMARK_MAIN();
