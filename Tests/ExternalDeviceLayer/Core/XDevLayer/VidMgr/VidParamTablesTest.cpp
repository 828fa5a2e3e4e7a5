// The DMT, CEA-861 and SMPTE tables against edid-decode's rows and the
// system's clock rules, their searches and the VIC lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "CVidParamTables.h"
#include "CVidParamTimingFunc.h"
#include "VidParamGolden.h"

namespace
{
// DMT identifier held by each row: identifier order, except that rows 83 to 86
// hold 55h, 56h, 53h and 54h.
uint32_t DmtIdOfRow(uint32_t uiRow)
{
    // Takes the zero-based row: row 81 gives 52h by the plus-one rule and row 82 is the first to
    // read the tail, giving 55h. Row 87 is the last valid argument, so a table that grows past 88
    // rows needs its new identifiers added here.
    static const uint32_t sc_auiTail[] = {0x55, 0x56, 0x53, 0x54, 0x57, 0x58};
    return (uiRow < 82) ? uiRow + 1 : sc_auiTail[uiRow - 82];
}

// Typed in by hand and checked twice: row by row against the rb column and the row flags, and as a
// whole against the flagged rows in DmtSelectors.
const std::set<uint32_t> sc_oReducedBlankingIds = {0x0D, 0x14, 0x16, 0x1A, 0x1B, 0x1F, 0x22, 0x26, 0x28, 0x29,
                                                   0x2D, 0x2E, 0x32, 0x38, 0x39, 0x3D, 0x40, 0x43, 0x44, 0x48,
                                                   0x4B, 0x4C, 0x50, 0x53, 0x54, 0x56, 0x57, 0x58};

// Keys each line by its first column, read as decimal, so an identifier written in hexadecimal in
// the file would not be found. A file that cannot be opened gives an empty map, which is why the
// callers assert the size before using it.
std::map<uint32_t, SGoldenLine> ReadGoldenById(const char* szName)
{
    std::map<uint32_t, SGoldenLine> oById;
    for (const SGoldenLine& oLine : ReadGolden(szName))
    {
        // A repeated identifier replaces the earlier line, so duplicates also show up as a wrong
        // map size.
        oById[oLine.U(0)] = oLine;
    }
    return oById;
}

// Works on the text, not the number: "60.000000" is whole and "59.940060" is fractional. It relies
// on the column being printed with six decimals; a plain "60" would count as fractional.
bool IsFractionalRate(const SGoldenLine& oLine, size_t uiColumn)
{
    return oLine.aszColumns.at(uiColumn).find(".000000") == std::string::npos;
}

// Ignores the result of the lookup, because a timing without a match leaves 0 in the code, which
// no table row uses.
uint32_t CodeOf(const CVidParamTiming& oTiming)
{
    uint32_t uiCode = 0;
    CVidParamCea::GetVicFromVidParam(oTiming, uiCode);
    return uiCode;
}
} // namespace

// dmt.txt: id hact vact interlaced refresh_hz clock_khz hfp hs hbp hpos vfp vs vbp vpos rb hrate_khz
// hborder vborder. The record has no border field: a row counts the border on
// each side of the active area in the porch beside it, so that its totals are
// the standard's.
TEST(VidParamTablesTest, DmtRowsEqualTheStandard)
{
    const std::map<uint32_t, SGoldenLine> oGolden = ReadGoldenById("dmt.txt");
    ASSERT_EQ(88u, oGolden.size());
    for (uint32_t uiRow = 0; uiRow < CVidParamDmt::msc_uiRowCount; uiRow++)
    {
        // The table is walked in row order but the reference is looked up by identifier, because
        // the two orders differ from row 82 on.
        const uint32_t uiId = DmtIdOfRow(uiRow);
        SCOPED_TRACE(::testing::Message() << "DMT row " << uiRow << " id " << std::hex << uiId);
        const CVidParamDmt::SDmtVidParam& oRow = g_aoDmtTableV10Rev11[uiRow];
        const SGoldenLine& oG = oGolden.at(uiId);
        EXPECT_EQ(oG.U(1), oRow.uiHActive);
        EXPECT_EQ(oG.U(2), oRow.uiVActive);
        EXPECT_EQ(oG.U(5), oRow.uiPixelClockKHz);
        const uint32_t uiHBorder = oG.U(16);
        const uint32_t uiVBorder = oG.U(17);
        // Adding the border to both porches leaves the sync width alone and raises the total by
        // twice the border. For timings without a border the columns are 0 and the porches must
        // match as they stand.
        EXPECT_EQ(oG.U(6) + uiHBorder, oRow.uiHFrontPorch);
        EXPECT_EQ(oG.U(7), oRow.uiHSync);
        EXPECT_EQ(oG.U(8) + uiHBorder, oRow.uiHBackPorch);
        EXPECT_EQ(oG.U(10) + uiVBorder, oRow.uiVFrontPorch);
        EXPECT_EQ(oG.U(11), oRow.uiVSync);
        EXPECT_EQ(oG.U(12) + uiVBorder, oRow.uiVBackPorch);
        // Row flags: bit 0 is interlaced, bit 2 positive horizontal polarity, bit 3 positive
        // vertical polarity. The mask 0x8D below admits these and bit 7, so a row with some other
        // bit set fails.
        EXPECT_EQ(oG.U(3), oRow.uiFlags & 1u);
        EXPECT_EQ(oG.U(9), (oRow.uiFlags >> 2) & 1u);
        EXPECT_EQ(oG.U(13), (oRow.uiFlags >> 3) & 1u);
        EXPECT_EQ(0u, oRow.uiFlags & ~0x8Du);
        // Nominal integer rate of the DMT's name: the nearest integer, except
        // 640x480 at 72 Hz (72.81), the interlaced 1024x768 at 43 Hz (frame
        // rate) and 4096x2160 at 59.94 Hz.
        const uint32_t uiRate = (uiId == 0x05) ? 72u : (uiId == 0x0F) ? 43u : (uiId == 0x58) ? 59u : oG.Rounded(4);
        EXPECT_EQ(uiRate, oRow.uiVRateHz);
        // Reduced blanking as the standard lists it; edid-decode does not mark
        // 1Ah (1280x768 at 120 Hz), whose blanking is the reduced one all the same.
        const bool bReduced = sc_oReducedBlankingIds.count(uiId) != 0;
        EXPECT_EQ(bReduced, (oRow.uiFlags & eVidParamRowFlag_ReducedBlanking) != 0);
        // Checks the hand-written identifier set itself against the reference. For 1Ah the left
        // side is already true, so its rb column is not consulted.
        EXPECT_EQ(bReduced, uiId == 0x1A || oG.U(14) == 1u);

        CLVidParamTiming oT;
        // With width, height and rate all 0 nothing is filtered out, so the match index equals the
        // row number and the converted timing can be compared with the raw row.
        ASSERT_EQ(1, CVidParamDmt::GetVidParam(uiRow, &oT, 0, 0, 0, CVidParamDmt::eModeListType_All));
        EXPECT_EQ(oRow.uiPixelClockKHz, oT.GetPixelClockInKiloHz());
        EXPECT_EQ(oRow.uiVRateHz, oT.GetVerticalRateInHz());
        EXPECT_EQ(oG.U(3), uint32_t(oT.IsInterlaced()));
        EXPECT_EQ(bReduced ? CVidParamTiming::eVidParamType_DmtReducedBlanking : CVidParamTiming::eVidParamType_Dmt,
                  oT.GetVideoFamilyType());
        // The stored line rate must agree with the one computed afresh from clock and total; the
        // next check ties the same value to the reference.
        EXPECT_EQ(oT.ComputeHorizontalRateInKiloHz(), oT.GetHorizontalRateInKiloHz());
        // The line rate follows from the whole horizontal total, borders included.
        EXPECT_EQ(oG.Rounded(15), oT.GetHorizontalRateInKiloHz());
    }
}

// The two DMT timings with borders, as a monitor announcing them expects them.
TEST(VidParamTablesTest, DmtBorderedRowsHaveTheStandardTotals)
{
    struct SCase
    {
        // Rate the timing is searched by, the nominal one of the table, which can differ from
        // uiFrameRateHz.
        uint32_t uiRateHz;
        uint32_t uiClockKHz;
        uint32_t uiHTotal;
        uint32_t uiVTotal;
        uint32_t auiPorches[6]; // horizontal front, sync, back; vertical front, sync, back
        uint32_t uiHRateKHz;
        uint32_t uiFrameRateHz; // computed from the totals
    };
    // The totals include the porches given here: 640 + 16 + 96 + 48 = 800 and 480 + 10 + 2 + 33 =
    // 525 for the first, 640 + 24 + 40 + 128 = 832 and 480 + 9 + 3 + 28 = 520 for the second. The
    // line rate is clock over horizontal total, so 25175 / 800 is stored as 31.
    const SCase aoCases[] = {
        {60, 25175, 800, 525, {16, 96, 48, 10, 2, 33}, 31, 60}, // 04h: 31.469 kHz, 59.94 Hz
        {72, 31500, 832, 520, {24, 40, 128, 9, 3, 28}, 38, 73}, // 05h: 37.861 kHz, 72.81 Hz
    };
    for (const SCase& oCase : aoCases)
    {
        SCOPED_TRACE(::testing::Message() << "640x480 at " << oCase.uiRateHz);
        CLVidParamTiming oT;
        ASSERT_EQ(1, CVidParamTimingFunc::GetTiming(640, 480, oCase.uiRateHz, CVidParamTiming::eVidParamType_Dmt, oT));
        EXPECT_EQ(oCase.uiClockKHz, oT.GetPixelClockInKiloHz());
        EXPECT_EQ(oCase.uiHTotal, oT.ComputeHorizontalTotalPixel());
        EXPECT_EQ(oCase.uiVTotal, oT.ComputeVerticalTotalLine());
        // Same order as auiPorches, since the two arrays are compared index by index.
        const uint32_t auiActual[6] = {oT.GetHorizontalFrontPorch(), oT.GetHorizontalSync(),
                                       oT.GetHorizontalBackPorch(),  oT.GetVerticalFrontPorch(),
                                       oT.GetVerticalSync(),         oT.GetVerticalBackPorch()};
        for (int i = 0; i < 6; i++)
        {
            EXPECT_EQ(oCase.auiPorches[i], auiActual[i]) << "porch " << i;
        }
        EXPECT_EQ(oCase.uiHRateKHz, oT.GetHorizontalRateInKiloHz());
        // For the second case this gives 73 although the timing was found by 72: 31,500,000 / (832
        // x 520) is 72.81, rounded up.
        EXPECT_EQ(oCase.uiFrameRateHz, oT.ComputeVerticalRateInHz());
    }
}

// Counts the rows each selector lets through. Normal and reduced blanking split the table without
// overlap, 60 + 28 = 88, and the selector values 0 and 4 let no row through.
TEST(VidParamTablesTest, DmtSelectors)
{
    struct SCase
    {
        CVidParamDmt::EModeListType eType;
        uint32_t uiCount;
    };
    const SCase aoCases[] = {{CVidParamDmt::eModeListType_All, 88},
                             {CVidParamDmt::eModeListType_NormalBlanking, 60},
                             {CVidParamDmt::eModeListType_ReducedBlanking, 28},
                             {CVidParamDmt::EModeListType(0), 0},
                             {CVidParamDmt::EModeListType(4), 0}};
    for (const SCase& oCase : aoCases)
    {
        uint32_t uiCount = 0;
        // The index counts matching rows, not table rows, so the first 0 returned marks the end
        // and uiCount is then the number of matches. A null timing asks only whether the match
        // exists.
        while (CVidParamDmt::GetVidParam(uiCount, nullptr, 0, 0, 0, oCase.eType))
        {
            uiCount++;
        }
        EXPECT_EQ(oCase.uiCount, uiCount) << oCase.eType;
    }
    // The reduced-blanking rows are exactly the listed identifiers.
    std::set<uint32_t> oIds;
    // Reads the flags straight from the table, so a wrong selector and a wrong row flag can be
    // told apart.
    for (uint32_t uiRow = 0; uiRow < CVidParamDmt::msc_uiRowCount; uiRow++)
    {
        if (g_aoDmtTableV10Rev11[uiRow].uiFlags & eVidParamRowFlag_ReducedBlanking)
        {
            oIds.insert(DmtIdOfRow(uiRow));
        }
    }
    EXPECT_EQ(sc_oReducedBlankingIds, oIds);
}

// The first argument picks the n-th match in table order, and a rate of 0 matches any rate. For
// 1024x768 the interlaced 43 Hz row therefore comes before the 60 Hz one.
TEST(VidParamTablesTest, DmtSearchAndGetTiming)
{
    CLVidParamTiming oT;
    ASSERT_EQ(1, CVidParamTimingFunc::GetDmtTiming(0, &oT, 1024, 768, 0));
    EXPECT_EQ(1, oT.IsInterlaced());
    EXPECT_EQ(43u, oT.GetVerticalRateInHz());
    EXPECT_EQ(44900u, oT.GetPixelClockInKiloHz());
    ASSERT_EQ(1, CVidParamTimingFunc::GetDmtTiming(1, &oT, 1024, 768, 0));
    EXPECT_EQ(0, oT.IsInterlaced());
    EXPECT_EQ(60u, oT.GetVerticalRateInHz());
    EXPECT_EQ(65000u, oT.GetPixelClockInKiloHz());

    // The same size and rate exist with normal and with reduced blanking, so the requested family
    // alone decides between the 79500 kHz and the 68250 kHz timing.
    ASSERT_EQ(1, CVidParamTimingFunc::GetTiming(1280, 768, 60, CVidParamTiming::eVidParamType_Dmt, oT));
    EXPECT_EQ(79500u, oT.GetPixelClockInKiloHz());
    EXPECT_EQ(0, oT.IsHorizontalPolarityPositive());
    EXPECT_EQ(1, oT.IsVerticalPolarityPositive());
    EXPECT_EQ(CVidParamTiming::eVidParamType_Dmt, oT.GetVideoFamilyType());
    ASSERT_EQ(1, CVidParamTimingFunc::GetTiming(1280, 768, 60, CVidParamTiming::eVidParamType_DmtReducedBlanking, oT));
    EXPECT_EQ(68250u, oT.GetPixelClockInKiloHz());
    EXPECT_EQ(CVidParamTiming::eVidParamType_DmtReducedBlanking, oT.GetVideoFamilyType());

    // 1080p60 converts with a 67,500 Hz line rate, stored as 68 kHz.
    ASSERT_EQ(1, CVidParamTimingFunc::GetDmtTiming(0, &oT, 1920, 1080, 60));
    // 148,500 kHz over a total of 2200 pixels is 67.5 kHz; the half is rounded up, where
    // truncation would give 67.
    EXPECT_EQ(68u, oT.GetHorizontalRateInKiloHz());

    // Past the last match the timing is untouched.
    oT.ClearData();
    // The value 77 is a marker: it must survive both failures below, one with an index beyond the
    // matches and one with a size that no row has.
    oT.SetHorizontalActive(77);
    EXPECT_EQ(0, CVidParamTimingFunc::GetDmtTiming(2, &oT, 1024, 768, 60));
    EXPECT_EQ(0, CVidParamTimingFunc::GetDmtTiming(0, &oT, 1000, 1000, 0));
    EXPECT_EQ(77u, oT.GetHorizontalActive());
}

// vic.txt: vic hact vact interlaced refresh_hz clock_khz hfp hs hbp hpos vfp vs vbp vpos
TEST(VidParamTablesTest, CeaRowsEqualTheStandard)
{
    // The map iterates in ascending VIC order, which is also the order of the base rows, so one
    // running row index can follow both.
    const std::map<uint32_t, SGoldenLine> oGolden = ReadGoldenById("vic.txt");
    ASSERT_EQ(83u, oGolden.size());
    // VICs whose row keeps the reference clock even though their rate is fractional; the other
    // fractional ones are scaled up to the integer rate.
    const std::set<uint32_t> oKeepStandardClock = {35, 36, 48, 49, 56, 57};
    const std::set<uint32_t> oInterlaced = {5, 20, 39, 40, 46, 1005, 1046};
    // VICs that have a second row, coded 1000 + VIC, for the rate one lower. The order matters:
    // these rows follow the 83 base rows in exactly this sequence, giving 83 + 44 = 127 rows.
    const uint32_t auiAltCodes[] = {2,  4,  5,  14, 15, 16, 32, 34, 35, 36,  46,  47,  48,  49, 56,
                                    57, 60, 62, 63, 65, 67, 69, 71, 72, 74,  76,  78,  79,  81, 83,
                                    85, 86, 88, 90, 92, 93, 95, 97, 98, 100, 102, 103, 105, 107};
    ASSERT_EQ(44u, sizeof(auiAltCodes) / sizeof(auiAltCodes[0]));

    // Runs on through both loops: the base rows first, then the alternate rows, so that its final
    // value can be compared with the row count.
    uint32_t uiRow = 0;
    for (const auto& oEntry : oGolden)
    {
        const uint32_t uiVic = oEntry.first;
        const SGoldenLine& oG = oEntry.second;
        SCOPED_TRACE(::testing::Message() << "VIC " << uiVic);
        const CVidParamCea::SCeaVidParam& oRow = CVidParamCea::msc_aoCea861FTable[uiRow++];
        // Stops the test on a mismatch, because one missing or extra row would shift the rest and
        // make the later comparisons meaningless.
        ASSERT_EQ(uiVic, oRow.uiCode);
        EXPECT_EQ(oG.U(1), oRow.uiHActive);
        EXPECT_EQ(oG.U(2), oRow.uiVActive);
        EXPECT_EQ(oG.U(6), oRow.uiHFrontPorch);
        EXPECT_EQ(oG.U(7), oRow.uiHSync);
        EXPECT_EQ(oG.U(8), oRow.uiHBackPorch);
        EXPECT_EQ(oG.U(10), oRow.uiVFrontPorch);
        EXPECT_EQ(oG.U(11), oRow.uiVSync);
        EXPECT_EQ(oG.U(12), oRow.uiVBackPorch);
        EXPECT_EQ(oG.U(3), oRow.uiFlags & 1u);
        EXPECT_EQ(oG.U(9), (oRow.uiFlags >> 2) & 1u);
        EXPECT_EQ(oG.U(13), (oRow.uiFlags >> 3) & 1u);
        EXPECT_EQ(oInterlaced.count(uiVic) != 0, (oRow.uiFlags & 1u) != 0);
        // Integer rate (frame rate when interlaced) and the integer rate's clock.
        const uint32_t uiFieldRate = oG.Rounded(4);
        // The reference gives the field rate of interlaced timings while the row holds the frame
        // rate, so a field rate of 60 is expected as 30.
        EXPECT_EQ(oG.U(3) ? uiFieldRate / 2u : uiFieldRate, oRow.uiVRateHz);
        uint32_t uiClock = oG.U(5);
        if (IsFractionalRate(oG, 4) && oKeepStandardClock.count(uiVic) == 0)
        {
            // Scales by 1001/1000, with 500 added to round to the nearest kHz: 25175 x 1001 =
            // 25,200,175, which gives 25200. In the same way 27000 becomes 27027.
            uiClock = uint32_t((uint64_t(uiClock) * 1001u + 500u) / 1000u);
        }
        EXPECT_EQ(uiClock, oRow.uiPixelClockKHz);
    }
    // Fixes the result for VIC 1 as a literal, independent of the formula above.
    EXPECT_EQ(25200u, CVidParamCea::msc_aoCea861FTable[0].uiPixelClockKHz);

    for (uint32_t uiVic : auiAltCodes)
    {
        SCOPED_TRACE(::testing::Message() << "code " << 1000 + uiVic);
        const CVidParamCea::SCeaVidParam& oAlt = CVidParamCea::msc_aoCea861FTable[uiRow++];
        // The base row is found through the lookup under test. The list may hold only VICs that
        // have a base row, since an unknown one gives the index 0xFFFFFFFF.
        const CVidParamCea::SCeaVidParam& oBase =
            CVidParamCea::msc_aoCea861FTable[CVidParamCea::GetVicTableIndex(uiVic)];
        ASSERT_EQ(1000u + uiVic, oAlt.uiCode);
        EXPECT_EQ(oBase.uiHActive, oAlt.uiHActive);
        EXPECT_EQ(oBase.uiVActive, oAlt.uiVActive);
        EXPECT_EQ(oBase.uiHFrontPorch, oAlt.uiHFrontPorch);
        EXPECT_EQ(oBase.uiHSync, oAlt.uiHSync);
        EXPECT_EQ(oBase.uiHBackPorch, oAlt.uiHBackPorch);
        EXPECT_EQ(oBase.uiVFrontPorch, oAlt.uiVFrontPorch);
        EXPECT_EQ(oBase.uiVSync, oAlt.uiVSync);
        EXPECT_EQ(oBase.uiVBackPorch, oAlt.uiVBackPorch);
        EXPECT_EQ(oBase.uiFlags, oAlt.uiFlags);
        // The alternate row differs from its base in code, rate and clock alone; the rate is the
        // integer one less one, such as 60 to 59 or 24 to 23.
        EXPECT_EQ(oBase.uiVRateHz - 1u, oAlt.uiVRateHz);
        // Truncated, not rounded: 74250 x 1000 / 1001 is 74175.8 and is stored as 74175. Codes
        // 1014 and 1015 hold 53946 instead, which is 54000 x 1000 / 1001 truncated.
        const uint32_t uiClock =
            (uiVic == 14 || uiVic == 15) ? 53946u : uint32_t(uint64_t(oBase.uiPixelClockKHz) * 1000u / 1001u);
        EXPECT_EQ(uiClock, oAlt.uiPixelClockKHz);
    }
    // Fails if the table has rows beyond the two groups walked above.
    EXPECT_EQ(CVidParamCea::msc_uiRowCount, uiRow);
    for (const CVidParamCea::SCeaVidParam& oRow : CVidParamCea::msc_aoCea861FTable)
    {
        const uint32_t uiRate = oRow.uiVRateHz;
        if (oRow.uiCode > 1000)
        {
            EXPECT_TRUE(uiRate == 59 || uiRate == 29 || uiRate == 23 || uiRate == 119 || uiRate == 239) << oRow.uiCode;
        }
    }
}

// Matches come in table order: 1080-line timings at 60 give VIC 16, then 46, then 76. Code 1016 is
// not among them because its rate is 59.
TEST(VidParamTablesTest, CeaSearchAndScanSelectors)
{
    CLVidParamTiming oT;
    ASSERT_EQ(1, CVidParamTimingFunc::GetCeaTiming(0, &oT, 1920, 1080, 60));
    EXPECT_EQ(16u, CodeOf(oT));
    EXPECT_EQ(CVidParamTiming::eVidParamType_Cea861, oT.GetVideoFamilyType());
    ASSERT_EQ(1, CVidParamTimingFunc::GetCeaTiming(1, &oT, 1920, 1080, 60));
    EXPECT_EQ(46u, CodeOf(oT));
    EXPECT_EQ(1, oT.IsInterlaced());
    // The interlaced VIC 46 is found by its frame rate, so it shares the search for 60 with the
    // progressive timings.
    EXPECT_EQ(60u, oT.GetVerticalRateInHz());
    // VIC 76 (64:27) has the timing of VIC 16, so the lookup names 16.
    ASSERT_EQ(1, CVidParamTimingFunc::GetCeaTiming(2, &oT, 1920, 1080, 60));
    EXPECT_EQ(0, oT.IsInterlaced());
    EXPECT_EQ(148500u, oT.GetPixelClockInKiloHz());
    EXPECT_EQ(0, CVidParamTimingFunc::GetCeaTiming(3, nullptr, 1920, 1080, 60));
    EXPECT_EQ(2u, CVidParamCea::GetVicTableIndex(3)); // table order: 1, 2, 3, ...

    struct SCase
    {
        CVidParamCea::EScanType eScan;
        uint32_t uiCount;
    };
    // Progressive and interlaced split the table, 120 + 7 = 127. The seven are VICs 5, 20, 39, 40
    // and 46 and the alternate codes 1005 and 1046.
    const SCase aoCases[] = {{CVidParamCea::eScanType_All, 127},
                             {CVidParamCea::eScanType_Progressive, 120},
                             {CVidParamCea::eScanType_Interlaced, 7},
                             {CVidParamCea::EScanType(0), 0},
                             {CVidParamCea::EScanType(3), 0}};
    for (const SCase& oCase : aoCases)
    {
        uint32_t uiCount = 0;
        while (CVidParamCea::GetVidParam(uiCount, nullptr, 0, 0, 0, oCase.eScan))
        {
            uiCount++;
        }
        EXPECT_EQ(oCase.uiCount, uiCount) << oCase.eScan;
    }
}

TEST(VidParamTablesTest, VidParamFromVic)
{
    CLVidParamTiming oT;
    // Set beforehand so that the check for 0 below shows that filling from a VIC resets what the
    // timing held before.
    oT.Set420ColorSpace(1);
    ASSERT_EQ(1, CVidParamCea::GetVidParamFromVic(1004, &oT));
    EXPECT_EQ(1280u, oT.GetHorizontalActive());
    EXPECT_EQ(720u, oT.GetVerticalActive());
    EXPECT_EQ(59u, oT.GetVerticalRateInHz());
    EXPECT_EQ(74175u, oT.GetPixelClockInKiloHz());
    EXPECT_EQ(CVidParamTiming::eVidParamType_Cea861, oT.GetVideoFamilyType());
    EXPECT_EQ(0u, oT.Is420ColorSpace());

    // VIC 6 has no row. Unlike the searches by size, which leave the timing untouched on failure,
    // this lookup clears it, so it must equal a newly constructed one byte for byte and have no
    // family.
    EXPECT_EQ(0, CVidParamCea::GetVidParamFromVic(6, &oT));
    const CLVidParamTiming oCleared;
    EXPECT_EQ(0, std::memcmp(oCleared.GetLVideoVidParam(), oT.GetLVideoVidParam(), sizeof(tagLVideo_VidParam)));
    EXPECT_EQ(CVidParamTiming::eVidParamType_None, oT.GetVideoFamilyType());
    // VIC 4 has a row, so the 0 here comes from the null timing.
    EXPECT_EQ(0, CVidParamCea::GetVidParamFromVic(4, nullptr));

    EXPECT_EQ(1, CVidParamCea::IsVicSupported(16));
    EXPECT_EQ(1, CVidParamCea::IsVicSupported(1004));
    EXPECT_EQ(0, CVidParamCea::IsVicSupported(6));
    EXPECT_EQ(0, CVidParamCea::IsVicSupported(108));
    EXPECT_EQ(0u, CVidParamCea::GetVicTableIndex(1));
    // The first alternate code sits directly after the 83 base rows, which take indices 0 to 82.
    EXPECT_EQ(83u, CVidParamCea::GetVicTableIndex(1002));
    EXPECT_EQ(0xFFFFFFFFu, CVidParamCea::GetVicTableIndex(6));
}

// Builds a timing from a known row, alters one property at a time and looks the code up again, to
// pin down which differences the lookup tolerates.
TEST(VidParamTablesTest, VicFromVidParam)
{
    struct SCase
    {
        uint32_t uiBaseVic;  // row the timing is built from
        uint32_t uiClockKHz; // clock given to the timing (0: the row's)
        uint32_t uiRateHz;   // rate given to the timing (0: the row's)
        int iFlipVPolarity;
        int i3D;
        // 0 means that no row may match: the lookup then returns 0 and also sets the code to 0.
        uint32_t uiExpected;
    };
    // A clock about 0.1 % off still matches, such as 25175 against the row's 25200, while 147000
    // against 148500 does not. With 54000 kHz both 14 and 1014 are that close, so the rate, 60 or
    // 59, decides. In the 3D case 74250 matches the 148500 of VIC 16 because the effective clock
    // is twice the pixel clock.
    const SCase aoCases[] = {
        {4, 0, 0, 0, 0, 4},           {1004, 0, 0, 0, 0, 1004},     {4, 0, 0, 1, 0, 0}, // polarity differs
        {1014, 54000, 0, 0, 0, 1014}, // the standard's 59.94 Hz clock of VIC 14
        {14, 54000, 0, 0, 0, 14},     // a 59.94 Hz timing whose rate rounded to 60
        {1, 25175, 0, 0, 0, 1},       // 640x480 at the standard's clock
        {2, 27000, 0, 0, 0, 2},       {1002, 27000, 0, 0, 0, 1002}, {16, 147000, 0, 0, 0, 0}, // clock 1 % off
        {4, 0, 50, 0, 0, 0},                                                                  // rate differs
        {16, 74250, 0, 0, 1, 16}, // 3D: the effective clock is compared
    };
    for (const SCase& oCase : aoCases)
    {
        SCOPED_TRACE(::testing::Message() << "from " << oCase.uiBaseVic << " clock " << oCase.uiClockKHz);
        CLVidParamTiming oT;
        ASSERT_EQ(1, CVidParamCea::GetVidParamFromVic(oCase.uiBaseVic, &oT));
        if (oCase.uiClockKHz != 0)
        {
            oT.SetPixelClockInKiloHz(oCase.uiClockKHz);
        }
        if (oCase.uiRateHz != 0)
        {
            oT.SetVerticalRateInHz(oCase.uiRateHz);
        }
        if (oCase.iFlipVPolarity)
        {
            oT.SetVerticalPolarityPositive(!oT.IsVerticalPolarityPositive());
        }
        oT.Set3D(oCase.i3D);
        // Start value that is no valid code, so a lookup that failed without writing the code
        // would be noticed.
        uint32_t uiCode = 12345;
        EXPECT_EQ(oCase.uiExpected != 0 ? 1 : 0, CVidParamCea::GetVicFromVidParam(oT, uiCode));
        EXPECT_EQ(oCase.uiExpected, uiCode);
    }
}

// Walks the table by index with no filter, so the order of aoRows is the required table order.
// Geometry other than the horizontal back porch is the same in each row and is checked with
// literals.
TEST(VidParamTablesTest, SmpteRows)
{
    struct SRow
    {
        uint32_t uiRate, uiClockKHz, uiHbp;
    };
    // The back porch sets the rate. The vertical total is 1080 + 4 + 5 + 36 = 1125; a back porch
    // of 84 makes 2200 pixels a line, 524 makes 2640 and 634 makes 2750, and 148,500,000 / (2750 x
    // 1125) is 48. The clock of the 59 and 47 rows is 148350, twice 74175.
    const SRow aoRows[] = {{60, 148500, 84}, {59, 148350, 84}, {50, 148500, 524}, {48, 148500, 634}, {47, 148350, 634},
                           {30, 74250, 84},  {29, 74175, 84},  {25, 74250, 524},  {24, 74250, 634},  {23, 74175, 634}};
    uint32_t uiIndex = 0;
    for (const SRow& oRow : aoRows)
    {
        SCOPED_TRACE(::testing::Message() << "row " << uiIndex + 1);
        // Codes count from 1 in row order, so code and index differ by one.
        EXPECT_EQ(uiIndex + 1, g_aoSmpteTable[uiIndex].uiCode);
        CLVidParamTiming oT;
        ASSERT_EQ(1, CVidParamTimingFunc::GetSmpteTiming(uiIndex, &oT, 0, 0, 0));
        EXPECT_EQ(2048u, oT.GetHorizontalActive());
        EXPECT_EQ(1080u, oT.GetVerticalActive());
        EXPECT_EQ(oRow.uiRate, oT.GetVerticalRateInHz());
        EXPECT_EQ(oRow.uiClockKHz, oT.GetPixelClockInKiloHz());
        EXPECT_EQ(24u, oT.GetHorizontalFrontPorch());
        EXPECT_EQ(44u, oT.GetHorizontalSync());
        EXPECT_EQ(oRow.uiHbp, oT.GetHorizontalBackPorch());
        EXPECT_EQ(4u, oT.GetVerticalFrontPorch());
        EXPECT_EQ(5u, oT.GetVerticalSync());
        EXPECT_EQ(36u, oT.GetVerticalBackPorch());
        EXPECT_EQ(1, oT.IsHorizontalPolarityPositive());
        EXPECT_EQ(1, oT.IsVerticalPolarityPositive());
        EXPECT_EQ(0, oT.IsInterlaced());
        EXPECT_EQ(CVidParamTiming::eVidParamType_Smpte, oT.GetVideoFamilyType());
        uiIndex++;
    }
    // Index 10 is the first past the ten rows. The null timings here test for existence alone:
    // 2048x1080 at 24 is found as match 0 although it is the ninth row, and a width of 1920
    // matches nothing.
    EXPECT_EQ(0, CVidParamTimingFunc::GetSmpteTiming(10, nullptr, 0, 0, 0));
    EXPECT_EQ(1, CVidParamTimingFunc::GetSmpteTiming(0, nullptr, 2048, 1080, 24));
    EXPECT_EQ(0, CVidParamTimingFunc::GetSmpteTiming(0, nullptr, 1920, 1080, 24));
}
