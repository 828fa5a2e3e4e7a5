// Every EDID of the shared corpus is accepted or refused and every accessor
// walked, under the sanitizers. The corpus runs in slices of consecutive
// records, each its own test, so that a parallel run spreads them; one small
// test checks that the slices' expected counts add up to the whole corpus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

#include "CEdid.h"
#include "OsServices.h"

namespace
{
constexpr unsigned int sc_uiCorpusRecords = 140746;
constexpr unsigned int sc_uiCorpusWithBlocks = 77648;
constexpr unsigned int sc_uiSliceRecords = 4400;
constexpr unsigned int sc_uiSlices = (sc_uiCorpusRecords + sc_uiSliceRecords - 1) / sc_uiSliceRecords;

// Per slice: records, and accepted EDIDs with parsed extension blocks, as
// counted once from the corpus file (their sums are checked below).
struct SSliceCounts
{
    unsigned int m_uiRecords;
    unsigned int m_uiWithBlocks;
};
// clang-format off
const SSliceCounts sc_aoSliceCounts[sc_uiSlices] = {
    {4400, 2428}, {4400, 2417}, {4400, 2411}, {4400, 2454},
    {4400, 2437}, {4400, 2470}, {4400, 2432}, {4400, 2427},
    {4400, 2457}, {4400, 2387}, {4400, 2441}, {4400, 2431},
    {4400, 2357}, {4400, 2412}, {4400, 2419}, {4400, 2442},
    {4400, 2389}, {4400, 2453}, {4400, 2424}, {4400, 2419},
    {4400, 2430}, {4400, 2466}, {4400, 2435}, {4400, 2438},
    {4400, 2429}, {4400, 2444}, {4400, 2437}, {4400, 2358},
    {4400, 2420}, {4400, 2442}, {4400, 2444}, {4346, 2398},
};
// clang-format on

std::string CorpusPath()
{
    return std::string(VIDMGR_EDID_DATA_DIR) + "/edid-corpus/linuxhw-edids.gz";
}

// Reads the next record's length; false at the end of the file.
bool ReadLength(gzFile poFile, unsigned int& uiLength)
{
    unsigned char aucLength[4];
    if (gzread(poFile, aucLength, 4) != 4)
        return false;
    uiLength = unsigned(aucLength[0]) | (unsigned(aucLength[1]) << 8) | (unsigned(aucLength[2]) << 16) |
               (unsigned(aucLength[3]) << 24);
    return true;
}

void WalkAccessors(CEdid& oEdid)
{
    CLVidParamTiming oTiming;
    // Each count read once: every entry and the one past the last.
    for (int bDmtOnly = 0; bDmtOnly < 2; bDmtOnly++)
    {
        const int iEstablished = oEdid.GetEstablishedCount(bDmtOnly);
        for (int i = 0; i < iEstablished + 1; i++)
            oEdid.GetEstablished(unsigned(i), &oTiming, bDmtOnly);
    }
    int iNative = 0;
    const int iStandard = oEdid.GetStandardCount();
    for (int i = 0; i < iStandard + 1; i++)
        oEdid.GetStandard(unsigned(i), &oTiming, &iNative);
    const int iDetailed = oEdid.GetDetailedCount();
    for (int i = 0; i < iDetailed + 1; i++)
        oEdid.GetDetailed(unsigned(i), &oTiming);
    for (unsigned int i = 0; i < 13; i++)
        oEdid.GetExtraStdTiming(i, oTiming);
    char sz[64];
    oEdid.GetMonitorName(sz, sizeof(sz));
    oEdid.GetMonitorSerialNumber(sz, sizeof(sz));
    oEdid.GetMonitorString(sz, sizeof(sz));
    oEdid.GetManufacturerName(sz, sizeof(sz));
    CEdidBase::SRangeLimits oLimits;
    oEdid.GetMonitorRangeLimits(oLimits);
    oEdid.IsChecksumValid();
    oEdid.GetExtBlockType(0);
    int a[6];
    oEdid.GetTiledDisplayCapabilities(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    unsigned int u[6];
    oEdid.GetTopologyDescription(u[0], u[1], u[2], u[3], u[4], u[5]);
    oEdid.IsDisplayPartOfTiledTopology();
    std::vector<unsigned char> aucCopy(oEdid.GetSize() + 512);
    oEdid.GetEdidBuffer(unsigned(aucCopy.size()), aucCopy.data());
}
} // namespace

// The slices' expected counts make up the whole corpus, and the file holds
// exactly that many records (lengths read, bytes skipped).
TEST(EdidCorpus, SlicesCoverTheWholeCorpus)
{
    unsigned int uiRecords = 0, uiWithBlocks = 0;
    for (unsigned int uiSlice = 0; uiSlice < sc_uiSlices; uiSlice++)
    {
        SCOPED_TRACE(uiSlice);
        EXPECT_EQ(uiSlice + 1 < sc_uiSlices ? sc_uiSliceRecords : sc_uiCorpusRecords - uiSlice * sc_uiSliceRecords,
                  sc_aoSliceCounts[uiSlice].m_uiRecords);
        uiRecords += sc_aoSliceCounts[uiSlice].m_uiRecords;
        uiWithBlocks += sc_aoSliceCounts[uiSlice].m_uiWithBlocks;
    }
    EXPECT_EQ(sc_uiCorpusRecords, uiRecords);
    EXPECT_EQ(sc_uiCorpusWithBlocks, uiWithBlocks);

    gzFile poFile = gzopen(CorpusPath().c_str(), "rb");
    if (poFile == nullptr)
    {
        GTEST_SKIP() << "no corpus at " << CorpusPath();
    }
    unsigned int uiInFile = 0, uiLength = 0;
    while (ReadLength(poFile, uiLength))
    {
        ASSERT_LT(uiLength, 1u << 20);
        ASSERT_NE(-1, gzseek(poFile, z_off_t(uiLength), SEEK_CUR));
        uiInFile++;
    }
    gzclose(poFile);
    EXPECT_EQ(sc_uiCorpusRecords, uiInFile);
}

class EdidCorpusSlice : public testing::TestWithParam<unsigned int>
{
};

TEST_P(EdidCorpusSlice, EveryEdidAcceptedOrRefusedWithoutFault)
{
    const unsigned int uiSlice = GetParam();
    const unsigned int uiFirst = uiSlice * sc_uiSliceRecords;
    gzFile poFile = gzopen(CorpusPath().c_str(), "rb");
    if (poFile == nullptr)
    {
        GTEST_SKIP() << "no corpus at " << CorpusPath();
    }
    // The refused and odd reads raise assertion reports by design; keep the log short.
    int iError = 0, iUser = 0, iDebug = 0;
    OsServices::GetMsgLevel(&iError, &iUser, &iDebug);
    OsServices::SetMsgLevel(0, iUser, iDebug);

    const auto oStart = std::chrono::steady_clock::now();
    unsigned int uiIndex = 0, uiTotal = 0, uiAccepted = 0, uiRefused = 0, uiWithBlocks = 0, uiLength = 0;
    std::vector<unsigned char> aucBytes;
    CEdid oEdid;
    for (; uiIndex < uiFirst + sc_uiSliceRecords && ReadLength(poFile, uiLength); uiIndex++)
    {
        ASSERT_LT(uiLength, 1u << 20);
        if (uiIndex < uiFirst)
        {
            ASSERT_NE(-1, gzseek(poFile, z_off_t(uiLength), SEEK_CUR));
            continue;
        }
        // An exact-size heap copy, so that any read past the EDID is caught.
        aucBytes.assign(uiLength, 0);
        ASSERT_EQ(gzread(poFile, aucBytes.data(), uiLength), int(uiLength));
        std::vector<unsigned char> aucExact(aucBytes);
        uiTotal++;
        if (oEdid.SetEdidBuffer(aucExact.data(), uiLength) && oEdid.GetSize() > 0)
        {
            uiAccepted++;
            uiWithBlocks += oEdid.GetBlockCount() > 0 ? 1 : 0;
        }
        else
        {
            uiRefused++;
        }
        WalkAccessors(oEdid);
    }
    gzclose(poFile);
    OsServices::SetMsgLevel(iError, iUser, iDebug);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - oStart).count();
    printf("corpus slice %u: %u EDIDs, %u accepted (%u with parsed extension blocks), %u refused, %.1f s\n", uiSlice,
           uiTotal, uiAccepted, uiWithBlocks, uiRefused, dSeconds);
    EXPECT_EQ(uiTotal, sc_aoSliceCounts[uiSlice].m_uiRecords);
    EXPECT_EQ(uiAccepted + uiRefused, uiTotal);
    // Every read of the corpus is block-aligned with a valid header, so all are
    // accepted; odd blocks inside them are skipped by the block factory.
    EXPECT_EQ(uiAccepted, uiTotal);
    EXPECT_EQ(uiRefused, 0u);
    EXPECT_EQ(uiWithBlocks, sc_aoSliceCounts[uiSlice].m_uiWithBlocks);
}

INSTANTIATE_TEST_SUITE_P(Corpus, EdidCorpusSlice, testing::Range(0u, sc_uiSlices));
