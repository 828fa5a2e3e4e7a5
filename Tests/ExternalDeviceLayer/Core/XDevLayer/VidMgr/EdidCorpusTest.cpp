// Every EDID of the shared corpus is accepted or refused and every accessor
// walked, under the sanitizers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <zlib.h>

#include "CEdid.h"
#include "OsServices.h"

namespace
{
void WalkAccessors(CEdid& oEdid)
{
    CLVidParamTiming oTiming;
    for (int bDmtOnly = 0; bDmtOnly < 2; bDmtOnly++)
    {
        for (int i = 0; i < oEdid.GetEstablishedCount(bDmtOnly) + 1; i++)
            oEdid.GetEstablished(unsigned(i), &oTiming, bDmtOnly);
    }
    int iNative = 0;
    for (int i = 0; i < oEdid.GetStandardCount() + 1; i++)
        oEdid.GetStandard(unsigned(i), &oTiming, &iNative);
    for (int i = 0; i < oEdid.GetDetailedCount() + 1; i++)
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

TEST(EdidCorpus, EveryEdidAcceptedOrRefusedWithoutFault)
{
    const std::string strPath = std::string(VIDMGR_EDID_DATA_DIR) + "/edid-corpus/linuxhw-edids.gz";
    gzFile poFile = gzopen(strPath.c_str(), "rb");
    if (poFile == nullptr)
    {
        GTEST_SKIP() << "no corpus at " << strPath;
    }
    // The refused and odd reads raise assertion reports by design; keep the log short.
    int iError = 0, iUser = 0, iDebug = 0;
    OsServices::GetMsgLevel(&iError, &iUser, &iDebug);
    OsServices::SetMsgLevel(0, iUser, iDebug);

    const auto oStart = std::chrono::steady_clock::now();
    unsigned int uiTotal = 0, uiAccepted = 0, uiRefused = 0, uiWithBlocks = 0;
    std::vector<unsigned char> aucBytes;
    CEdid oEdid;
    for (;;)
    {
        unsigned char aucLength[4];
        if (gzread(poFile, aucLength, 4) != 4)
            break;
        const unsigned int uiLength = unsigned(aucLength[0]) | (unsigned(aucLength[1]) << 8) |
                                      (unsigned(aucLength[2]) << 16) | (unsigned(aucLength[3]) << 24);
        ASSERT_LT(uiLength, 1u << 20);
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
    printf("corpus: %u EDIDs, %u accepted (%u with parsed extension blocks), %u refused, %.1f s\n", uiTotal, uiAccepted,
           uiWithBlocks, uiRefused, dSeconds);
    EXPECT_EQ(uiTotal, 140746u);
    EXPECT_EQ(uiAccepted + uiRefused, uiTotal);
    // Every read of the corpus is block-aligned with a valid header, so all are
    // accepted; odd blocks inside them are skipped by the block factory.
    EXPECT_EQ(uiAccepted, 140746u);
    EXPECT_EQ(uiRefused, 0u);
    EXPECT_EQ(uiWithBlocks, 77648u);
}
