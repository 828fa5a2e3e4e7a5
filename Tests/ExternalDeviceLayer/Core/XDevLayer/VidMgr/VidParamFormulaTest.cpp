// CVT (normal and reduced blanking) and GTF: the reference examples exactly,
// rejected inputs, and a grid of modes against edid-decode's results.
#include <gtest/gtest.h>

#include "CVidParamCvt.h"
#include "CVidParamGtf.h"
#include "VidParamGolden.h"

namespace
{
// Marks a rate that is not compared. It is negative so that it cannot collide with a real rate,
// which is why the two rate fields below are signed.
const int sc_iAny = -1;

enum EFormula
{
    eCvt,
    eCvtRb,
    eGtf,
};

struct SExpected
{
    EFormula eFormula;
    uint32_t uiW, uiH, uiRate;
    uint32_t uiClockKHz;
    uint32_t uiHfp, uiHs, uiHbp;
    uint32_t uiVfp, uiVs, uiVbp;
    int iHRateKHz; // sc_iAny: not checked
    int iVRateHz;
};

// Gives the three formulas one signature, so that tables can mix them. Both CVT variants share a
// function and differ only in the flag, 1 for reduced blanking. The result is 1 for a timing and 0
// for a refusal, and a null output is passed on as it is.
int Compute(EFormula eFormula, uint32_t uiW, uint32_t uiH, uint32_t uiRate, CVidParamTiming* poOut)
{
    if (eFormula == eGtf)
    {
        return CVidParamGtf::GetVidParam(uiW, uiH, uiRate, poOut);
    }
    return CVidParamCvt::GetVidParam(uiW, uiH, uiRate, eFormula == eCvtRb ? 1 : 0, poOut);
}
} // namespace

TEST(VidParamFormulaTest, ReferenceExamples)
{
    // The first row can be checked by hand. The line is 1920 + 128 + 200 + 328 = 2576 pixels and
    // the frame 1080 + 3 + 5 + 32 = 1120 lines. 173000 kHz / 2576 is 67.16 kHz, and that over 1120
    // lines is 59.96 Hz, expected as 60. In the 1280x720 row 74500 / 1664 is 44.77 kHz, expected
    // as 44.
    const SExpected aoCases[] = {
        {eCvt, 1920, 1080, 60, 173000, 128, 200, 328, 3, 5, 32, 67, 60},
        {eCvtRb, 1920, 1080, 60, 138500, 48, 32, 80, 3, 5, 23, 67, 60},
        {eCvt, 1280, 720, 60, 74500, 64, 128, 192, 3, 5, 20, 44, sc_iAny},
        {eCvt, 640, 480, 60, 23750, 16, 64, 80, 3, 4, 13, sc_iAny, 59},
        {eCvt, 1366, 768, 60, 85500, 72, 136, 208, 3, 10, 17, sc_iAny, sc_iAny},
        {eCvt, 3840, 2160, 60, 712750, 312, 424, 736, 3, 5, 69, 134, sc_iAny},
        {eGtf, 640, 480, 60, 23873, 16, 64, 80, 1, 3, 13, 29, 60},
        {eGtf, 1920, 1080, 60, 172770, 128, 200, 328, 1, 3, 34, sc_iAny, sc_iAny},
        {eGtf, 720, 400, 70, 26161, 16, 72, 88, 1, 3, 13, sc_iAny, sc_iAny},
        {eGtf, 1152, 870, 75, 105722, 80, 120, 200, 1, 3, 34, sc_iAny, sc_iAny},
    };
    for (const SExpected& oCase : aoCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << oCase.eFormula << " " << oCase.uiW << "x" << oCase.uiH << "@" << oCase.uiRate);
        CLVidParamTiming oT;
        oT.Set420ColorSpace(1); // left from an earlier use
        oT.Set3D(1);
        oT.SetBottomFieldFirst(1);
        // A refused mode would leave the timing without the values compared below, so the test
        // stops here.
        ASSERT_EQ(1, Compute(oCase.eFormula, oCase.uiW, oCase.uiH, oCase.uiRate, &oT));
        EXPECT_EQ(oCase.uiW, oT.GetHorizontalActive());
        EXPECT_EQ(oCase.uiH, oT.GetVerticalActive());
        EXPECT_EQ(0, oT.IsInterlaced());
        EXPECT_EQ(oCase.uiClockKHz, oT.GetPixelClockInKiloHz());
        EXPECT_EQ(oCase.uiHfp, oT.GetHorizontalFrontPorch());
        EXPECT_EQ(oCase.uiHs, oT.GetHorizontalSync());
        EXPECT_EQ(oCase.uiHbp, oT.GetHorizontalBackPorch());
        EXPECT_EQ(oCase.uiVfp, oT.GetVerticalFrontPorch());
        EXPECT_EQ(oCase.uiVs, oT.GetVerticalSync());
        EXPECT_EQ(oCase.uiVbp, oT.GetVerticalBackPorch());
        if (oCase.iHRateKHz != sc_iAny)
        {
            EXPECT_EQ(uint32_t(oCase.iHRateKHz), oT.GetHorizontalRateInKiloHz());
        }
        if (oCase.iVRateHz != sc_iAny)
        {
            EXPECT_EQ(uint32_t(oCase.iVRateHz), oT.GetVerticalRateInHz());
        }
        // Reduced blanking has a positive horizontal and a negative vertical sync. Normal CVT and
        // GTF have the opposite pair.
        const bool bRb = oCase.eFormula == eCvtRb;
        EXPECT_EQ(bRb ? 1 : 0, oT.IsHorizontalPolarityPositive());
        EXPECT_EQ(bRb ? 0 : 1, oT.IsVerticalPolarityPositive());
        EXPECT_EQ(oCase.eFormula == eCvt ? CVidParamTiming::eVidParamType_Cvt
                  : bRb                  ? CVidParamTiming::eVidParamType_CvtReducedBlanking
                                         : CVidParamTiming::eVidParamType_Gtf,
                  oT.GetVideoFamilyType());
        // A conversion leaves nothing from the object's earlier use.
        EXPECT_EQ(0u, oT.Is420ColorSpace());
        EXPECT_EQ(0u, oT.Is3D());
        EXPECT_EQ(0, oT.GetBottomFieldFirst());
    }
}

TEST(VidParamFormulaTest, HorizontalTotalAgainstRequestedWidth)
{
    // CVT places the porches against the rounded width (1368), so its stored
    // total is the requested width plus the blank; GTF places them against
    // the requested width, so its stored total is the rounded width plus the
    // blank, a multiple of 16.
    CLVidParamTiming oCvt;
    ASSERT_EQ(1, CVidParamCvt::GetVidParam(1366, 768, 60, 0, &oCvt));
    // 416 is the blank of the 1366x768 reference row, 72 + 136 + 208.
    EXPECT_EQ(1366u + 416u, oCvt.GetHorizontalTotal());
    CLVidParamTiming oGtf;
    ASSERT_EQ(1, CVidParamGtf::GetVidParam(1366, 768, 60, &oGtf));
    // The total is 1800, and 1800 - 1368 = 432 = 27 x 16.
    EXPECT_EQ(0u, (oGtf.GetHorizontalTotal() - 1368u) % 16u);
    // The front porch of 74 is 72 plus the 2 pixels between 1366 and 1368.
    EXPECT_EQ(1366u + 74u + 144u + 216u, oGtf.GetHorizontalTotal());
}

// The CVT sync width in lines tells the aspect ratio: 4 for 4:3, 5 for 16:9, 6 for 16:10, 7 for
// 5:4 and 15:9, and 10 for anything else. A height of 0 gives 0.
TEST(VidParamFormulaTest, VSyncLinesByAspect)
{
    struct SCase
    {
        uint32_t uiW, uiH, uiLines;
    };
    const SCase aoCases[] = {{640, 0, 0},     {640, 480, 4},   {1024, 768, 4},  {1920, 1080, 5}, {1280, 720, 5},
                             {1280, 800, 6},  {1920, 1200, 6}, {1280, 1024, 7}, {1280, 768, 7},  {800, 480, 7},
                             {1366, 768, 10}, {1024, 600, 10}, {0, 0, 0}};
    for (const SCase& oCase : aoCases)
    {
        EXPECT_EQ(oCase.uiLines, CVidParamCvt::GetVSyncLines(oCase.uiW, oCase.uiH)) << oCase.uiW << "x" << oCase.uiH;
    }
}

TEST(VidParamFormulaTest, RejectedInputsLeaveTheTimingUntouched)
{
    struct SCase
    {
        EFormula eFormula;
        uint32_t uiW, uiH, uiRate;
    };
    // The rates are chosen around the fixed blanking times of the standards. At 2000 Hz a frame
    // lasts 500 us, shorter than the 550 us of normal CVT and GTF but longer than the 460 us of
    // reduced blanking, so that one needs 3000 Hz (333 us) to fail. The height 0xFFFFFFF0 is 16
    // below 2^32, so adding the blanking lines to it would overflow 32 bits.
    const SCase aoCases[] = {
        {eCvt, 800, 0, 60},           {eCvtRb, 800, 0, 60},
        {eGtf, 800, 0, 60}, // no lines
        {eCvt, 800, 600, 0},          {eCvtRb, 800, 600, 0},
        {eGtf, 800, 600, 0}, // no rate
        {eCvt, 800, 600, 1}, // line period past the duty-cycle formula
        {eCvt, 0, 600, 60},           {eCvtRb, 0, 600, 60},
        {eGtf, 0, 600, 60}, // no pixels
        {eCvt, 800, 600, 2000},       {eCvtRb, 800, 600, 3000},
        {eGtf, 800, 600, 2000}, // frame shorter than the blank
        {eGtf, 640, 10, 60},    // too few lines for the sync and back porch
        {eGtf, 800, 600, 1},    // line period past the duty-cycle formula
        {eCvt, 640, 0xFFFFFFF0u, 60}, {eCvtRb, 640, 0xFFFFFFF0u, 60},
        {eGtf, 640, 0xFFFFFFF0u, 60},
    };
    for (const SCase& oCase : aoCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << oCase.eFormula << " " << oCase.uiW << "x" << oCase.uiH << "@" << oCase.uiRate);
        CLVidParamTiming oT;
        // Three markers, including a family that none of these formulas sets, show that a refused
        // call writes nothing.
        oT.SetHorizontalActive(1234);
        oT.SetPixelClockInKiloHz(5678);
        oT.SetVideoFamilyType(CVidParamTiming::eVidParamType_Smpte);
        EXPECT_EQ(0, Compute(oCase.eFormula, oCase.uiW, oCase.uiH, oCase.uiRate, &oT));
        // The same refusal is expected without an output, so the null form can be used to ask in
        // advance.
        EXPECT_EQ(0, Compute(oCase.eFormula, oCase.uiW, oCase.uiH, oCase.uiRate, nullptr));
        EXPECT_EQ(1234u, oT.GetHorizontalActive());
        EXPECT_EQ(5678u, oT.GetPixelClockInKiloHz());
        EXPECT_EQ(CVidParamTiming::eVidParamType_Smpte, oT.GetVideoFamilyType());
    }
}

// A null output is a legal argument and not an error: the mode is still judged and the answer is 1
// when it has a timing.
TEST(VidParamFormulaTest, NullOutputOnlyAnswersWhetherATimingExists)
{
    EXPECT_EQ(1, CVidParamCvt::GetVidParam(1920, 1080, 60, 0, nullptr));
    EXPECT_EQ(1, CVidParamCvt::GetVidParam(1920, 1080, 60, 1, nullptr));
    EXPECT_EQ(1, CVidParamGtf::GetVidParam(1920, 1080, 60, nullptr));
}

TEST(VidParamFormulaTest, ReducedBlankingClockProductDoesNotWrap)
{
    // 7840 x 120 x 4576 exceeds 2^32; edid-decode gives 4,302.25 MHz.
    CLVidParamTiming oT;
    // The line is 7680 + 160 = 7840 pixels and the frame 4320 + 3 + 5 + 245 = 4573 lines. At 120
    // Hz that is 4,302,278,400 Hz, above 2^32, and cut down to a step of 250 kHz it is 4,302,250
    // kHz.
    ASSERT_EQ(1, CVidParamCvt::GetVidParam(7680, 4320, 120, 1, &oT));
    EXPECT_EQ(4302250u, oT.GetPixelClockInKiloHz());
    EXPECT_EQ(245u, oT.GetVerticalBackPorch());
    // This value does not fit in 32 bits either, so the getter in Hz has to multiply and return in
    // 64 bits.
    EXPECT_EQ(4302250000ull, oT.GetPixelClockInHz());
}

namespace
{
// Cases where the formulas here differ from edid-decode on purpose; the
// expected values are this system's.
const char* const sc_szAspect =
    "the exact width test recognises 848x480 and 1360x768 as 16:9 (5 sync lines); the tool gives 10";
// For 1366x768 at 60 Hz the width counts as 1376 instead of 1368, so the total is 1376 + 416 =
// 1792 pixels. Over a line of about 20.9 us that is some 85,700 kHz, cut to the 250 kHz step:
// 85500.
const char* const sc_szWidthCell =
    "a width that is not a multiple of 8 adds one 8-pixel cell to the total for the clock";
// This shows only in modes with so few lines that the minimum applies, such as 720x400 at 60 Hz.
const char* const sc_szMinBackPorch = "with 10 sync lines the minimum vertical back porch is 6 lines; the tool keeps 7";
// At 1600x1200 and 85 Hz the line period of 9322.28 ns becomes 9322. Now 59 lines fit in the 550
// us of sync and back porch (59 x 9322 = 549,998), which they did not before, so the back porch is
// one line longer: 56.
const char* const sc_szNsRounding = "the line period is rounded to whole nanoseconds before the divisions";
// At 1920x1080 and 75 Hz the period of 11.825 us becomes 11.83 us. 550 / 11.825 is 46.51 and
// rounds to 47 lines, but 550 / 11.83 is 46.49 and rounds to 46. Less 3 lines of sync, that leaves
// a back porch of 43.
const char* const sc_szTenNsRounding = "the line period is rounded to units of 10 ns before the divisions";
const char* const sc_szGtfWidth =
    "the active width stays the requested one and the front porch is taken against it (the tool widens the "
    "active to 1368)";

// Holds just the values that may depart from the tool. The vertical front porch has no field,
// because the grid tests compare it with the tool for every row, known difference or not.
struct SKnownDifference
{
    EFormula eFormula;
    uint32_t uiW, uiH, uiRate;
    uint32_t uiClockKHz;
    uint32_t uiHfp, uiHs, uiHbp;
    uint32_t uiVs, uiVbp;
    const char* szReason;
};

// The table has 25 CVT rows, both blankings together, and 9 GTF rows. The grid tests expect
// exactly these counts, so adding or removing a row means changing the number there too.
const SKnownDifference sc_aoKnownDifferences[] = {
    {eCvt, 720, 400, 50, 18500, 24, 64, 88, 10, 6, sc_szMinBackPorch},
    {eCvt, 720, 400, 60, 22250, 24, 64, 88, 10, 6, sc_szMinBackPorch},
    {eCvtRb, 720, 400, 60, 22000, 48, 32, 80, 10, 6, sc_szMinBackPorch},
    {eCvtRb, 1024, 600, 60, 43750, 48, 32, 80, 10, 6, sc_szMinBackPorch},
    {eCvt, 848, 480, 50, 26000, 24, 80, 104, 5, 9, sc_szAspect},
    {eCvt, 848, 480, 60, 31500, 24, 80, 104, 5, 12, sc_szAspect},
    {eCvt, 848, 480, 75, 41000, 40, 80, 120, 5, 16, sc_szAspect},
    {eCvt, 848, 480, 85, 46750, 40, 80, 120, 5, 19, sc_szAspect},
    {eCvtRb, 848, 480, 60, 29750, 48, 32, 80, 5, 6, sc_szAspect},
    {eCvtRb, 848, 480, 120, 61500, 48, 32, 80, 5, 21, sc_szAspect},
    {eCvt, 1360, 768, 50, 69000, 56, 136, 192, 5, 17, sc_szAspect},
    {eCvt, 1360, 768, 60, 84750, 72, 136, 208, 5, 22, sc_szAspect},
    {eCvt, 1360, 768, 75, 109000, 80, 144, 224, 5, 29, sc_szAspect},
    {eCvt, 1360, 768, 85, 125250, 88, 144, 232, 5, 33, sc_szAspect},
    {eCvtRb, 1360, 768, 60, 72000, 48, 32, 80, 5, 14, sc_szAspect},
    {eCvtRb, 1360, 768, 120, 148250, 48, 32, 80, 5, 37, sc_szAspect},
    {eCvt, 1366, 768, 50, 69750, 56, 136, 192, 10, 12, sc_szWidthCell},
    {eCvt, 1366, 768, 60, 85500, 72, 136, 208, 10, 17, sc_szWidthCell},
    {eCvt, 1366, 768, 75, 110000, 80, 144, 224, 10, 24, sc_szWidthCell},
    {eCvt, 1366, 768, 85, 126250, 88, 144, 232, 10, 28, sc_szWidthCell},
    {eCvtRb, 1366, 768, 60, 72250, 48, 32, 80, 10, 9, sc_szWidthCell},
    {eCvtRb, 1366, 768, 120, 149000, 48, 32, 80, 10, 32, sc_szWidthCell},
    {eCvt, 1600, 1200, 85, 235000, 128, 168, 296, 4, 56, sc_szNsRounding},
    {eCvt, 1920, 1200, 85, 281250, 144, 208, 352, 6, 54, sc_szNsRounding},
    {eCvt, 7680, 4320, 85, 4181750, 720, 864, 1584, 5, 208, sc_szNsRounding},
    {eGtf, 1366, 768, 50, 69909, 66, 136, 200, 3, 19, sc_szGtfWidth},
    {eGtf, 1366, 768, 60, 85878, 74, 144, 216, 3, 23, sc_szGtfWidth},
    {eGtf, 1366, 768, 70, 101680, 82, 144, 224, 3, 28, sc_szGtfWidth},
    {eGtf, 1366, 768, 75, 110229, 90, 144, 232, 3, 30, sc_szGtfWidth},
    {eGtf, 1366, 768, 85, 125652, 90, 144, 232, 3, 35, sc_szGtfWidth},
    {eGtf, 1920, 1080, 75, 220456, 136, 208, 344, 3, 43, sc_szTenNsRounding},
    {eGtf, 3840, 2160, 70, 840252, 328, 424, 752, 3, 83, sc_szTenNsRounding},
    {eGtf, 4096, 2160, 70, 895597, 344, 456, 800, 3, 83, sc_szTenNsRounding},
    {eGtf, 7680, 4320, 70, 3406289, 712, 864, 1576, 3, 170, sc_szTenNsRounding},
};

// Looks a mode up by formula, size and rate, all of which must match. The pointer refers to the
// static table, so it stays valid; null means the mode has to agree with the tool.
const SKnownDifference* FindKnownDifference(EFormula eFormula, uint32_t uiW, uint32_t uiH, uint32_t uiRate)
{
    for (const SKnownDifference& oCase : sc_aoKnownDifferences)
    {
        if (oCase.eFormula == eFormula && oCase.uiW == uiW && oCase.uiH == uiH && oCase.uiRate == uiRate)
        {
            return &oCase;
        }
    }
    return nullptr;
}

void ExpectKnownDifference(const SKnownDifference& oCase, const CLVidParamTiming& oT)
{
    // Puts the reason for the difference into the message of a failed check.
    SCOPED_TRACE(oCase.szReason);
    EXPECT_EQ(oCase.uiClockKHz, oT.GetPixelClockInKiloHz());
    EXPECT_EQ(oCase.uiHfp, oT.GetHorizontalFrontPorch());
    EXPECT_EQ(oCase.uiHs, oT.GetHorizontalSync());
    EXPECT_EQ(oCase.uiHbp, oT.GetHorizontalBackPorch());
    EXPECT_EQ(oCase.uiVs, oT.GetVerticalSync());
    EXPECT_EQ(oCase.uiVbp, oT.GetVerticalBackPorch());
}
} // namespace

// cvt.txt: w h fps rb hact clock_khz hfp hs hbp hpos vfp vs vbp vpos refresh_hz hrate_khz
TEST(VidParamFormulaTest, CvtGridAgreesWithTool)
{
    const std::vector<SGoldenLine> aoLines = ReadGolden("cvt.txt");
    // A missing or shortened file would give few or no rows, and the loop would then pass without
    // testing anything.
    ASSERT_GE(aoLines.size(), 150u);
    uint32_t uiKnown = 0;
    for (const SGoldenLine& oG : aoLines)
    {
        // Column 3 is the reduced blanking flag. It selects the formula and is part of the key for
        // the known differences.
        const EFormula eFormula = oG.U(3) ? eCvtRb : eCvt;
        SCOPED_TRACE(::testing::Message()
                     << "cvt " << oG.U(0) << "x" << oG.U(1) << "@" << oG.U(2) << " rb " << oG.U(3));
        CLVidParamTiming oT;
        ASSERT_EQ(1, Compute(eFormula, oG.U(0), oG.U(1), oG.U(2), &oT));
        EXPECT_EQ(oG.U(4), oT.GetHorizontalActive());
        EXPECT_EQ(oG.U(1), oT.GetVerticalActive());
        EXPECT_EQ(int(oG.U(9)), oT.IsHorizontalPolarityPositive());
        EXPECT_EQ(int(oG.U(13)), oT.IsVerticalPolarityPositive());
        EXPECT_EQ(oG.U(10), oT.GetVerticalFrontPorch());
        // The checks above hold for every row. From here on a listed mode is compared with its own
        // expected values and skips the tool's.
        const SKnownDifference* poKnown = FindKnownDifference(eFormula, oG.U(0), oG.U(1), oG.U(2));
        if (poKnown != nullptr)
        {
            ExpectKnownDifference(*poKnown, oT);
            uiKnown++;
            continue;
        }
        // Reduced blanking keeps the requested rate; normal blanking gives the actual one.
        EXPECT_EQ(eFormula == eCvtRb ? oG.U(2) : oG.Rounded(14), oT.GetVerticalRateInHz());
        EXPECT_EQ(oG.U(5), oT.GetPixelClockInKiloHz());
        EXPECT_EQ(oG.U(6), oT.GetHorizontalFrontPorch());
        EXPECT_EQ(oG.U(7), oT.GetHorizontalSync());
        EXPECT_EQ(oG.U(8), oT.GetHorizontalBackPorch());
        EXPECT_EQ(oG.U(11), oT.GetVerticalSync());
        EXPECT_EQ(oG.U(12), oT.GetVerticalBackPorch());
    }
    // Every listed CVT difference has to turn up in the file. A row with a mistyped mode would
    // otherwise go unused, and this count would not be reached.
    EXPECT_EQ(25u, uiKnown);
}

// gtf.txt: w h fps hact clock_khz hfp hs hbp hpos vfp vs vbp vpos refresh_hz hrate_khz
TEST(VidParamFormulaTest, GtfGridAgreesWithTool)
{
    const std::vector<SGoldenLine> aoLines = ReadGolden("gtf.txt");
    ASSERT_GE(aoLines.size(), 150u);
    uint32_t uiKnown = 0;
    for (const SGoldenLine& oG : aoLines)
    {
        SCOPED_TRACE(::testing::Message() << "gtf " << oG.U(0) << "x" << oG.U(1) << "@" << oG.U(2));
        CLVidParamTiming oT;
        // Stops the whole grid at the first mode that is refused, since the tool has a timing for
        // each row.
        ASSERT_EQ(1, Compute(eGtf, oG.U(0), oG.U(1), oG.U(2), &oT));
        // The active width is the requested one (the tool shows 1368 for 1366).
        EXPECT_EQ(oG.U(0), oT.GetHorizontalActive());
        EXPECT_EQ(oG.U(1), oT.GetVerticalActive());
        EXPECT_EQ(int(oG.U(8)), oT.IsHorizontalPolarityPositive());
        EXPECT_EQ(int(oG.U(12)), oT.IsVerticalPolarityPositive());
        EXPECT_EQ(oG.U(9), oT.GetVerticalFrontPorch());
        EXPECT_EQ(oG.U(10), oT.GetVerticalSync());
        // Rate and clock are compared before the lookup, so the known GTF differences must also
        // stay within the tool's rounded rate and the clock tolerance.
        EXPECT_EQ(oG.Rounded(13), oT.GetVerticalRateInHz());
        // The clock is not stepped and comes from the rounded line period:
        // it matches the standard's within the tolerance of the timing comparison.
        EXPECT_EQ(1, oT.IsPixelClockInKiloHzEquivalent(oG.U(4))) << oT.GetPixelClockInKiloHz() << " vs " << oG.U(4);
        // Needed after the clock check because a few modes have a different back porch or width,
        // which the exact comparisons below would not accept.
        const SKnownDifference* poKnown = FindKnownDifference(eGtf, oG.U(0), oG.U(1), oG.U(2));
        if (poKnown != nullptr)
        {
            ExpectKnownDifference(*poKnown, oT);
            uiKnown++;
            continue;
        }
        EXPECT_EQ(oG.U(11), oT.GetVerticalBackPorch());
        EXPECT_EQ(oG.U(7), oT.GetHorizontalBackPorch());
        // The tool's own total, active width plus porches and sync. Sync and front porch may split
        // it differently, so the front porch is not compared on its own: it follows from the
        // total, the sync and the back porch.
        const uint32_t uiTotal = oG.U(3) + oG.U(5) + oG.U(6) + oG.U(7);
        EXPECT_EQ(uiTotal, oT.GetHorizontalTotal());
        // The sync is 8 % of the total cut down to a cell; the tool rounds to
        // the nearest cell, so it may be one cell wider.
        const uint32_t uiSync = ((uiTotal * 80u + 500u) / 1000u) & ~7u;
        EXPECT_EQ(uiSync, oT.GetHorizontalSync());
        EXPECT_TRUE(oG.U(6) == uiSync || oG.U(6) == uiSync + 8u) << oG.U(6);
    }
    // As in the CVT grid, this equals the number of GTF rows in the table of known differences.
    EXPECT_EQ(9u, uiKnown);
}
