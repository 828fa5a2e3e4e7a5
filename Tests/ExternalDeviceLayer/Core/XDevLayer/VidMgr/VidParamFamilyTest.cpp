// Classification of a timing by standard, and GetTiming by family.
#include <gtest/gtest.h>

#include "CVidParamTimingFunc.h"

namespace VidParamFamilyTests
{
typedef CVidParamTiming::EVidParamType EFamily;

// Builds a timing from its CEA code. The result of the lookup is not checked, so use it with codes
// known to be in the table.
CLVidParamTiming FromVic(uint32_t uiCode)
{
    CLVidParamTiming oT;
    CVidParamCea::GetVidParamFromVic(uiCode, &oT);
    return oT;
}

// Builds a timing by family through GetTiming, so the classification cases below also depend on
// that function. Its result is dropped here; GetTimingByFamily tests it.
CLVidParamTiming FromFamily(uint32_t uiW, uint32_t uiH, uint32_t uiRate, EFamily eFamily)
{
    CLVidParamTiming oT;
    CVidParamTimingFunc::GetTiming(uiW, uiH, uiRate, eFamily, oT);
    return oT;
}

TEST(VidParamFamilyTest, FindVideoFamilyType)
{
    // Starts from 1080p60 and lowers it to the 1000/1001 variant: 148,500 / 1.001 is 148,351 kHz
    // and 59.94 Hz is stored as 59. It must still be recognised as the DMT mode.
    CLVidParamTiming o1080p59 = FromVic(16);
    o1080p59.SetVerticalRateInHz(59);
    o1080p59.SetPixelClockInKiloHz(148351);

    CLVidParamTiming oSmpte9;
    // The row argument counts from 0, so 8 is the ninth row.
    CVidParamTimingFunc::GetSmpteTiming(8, &oSmpte9, 0, 0, 0);

    // Only the active size changes. Clock, porches and rate stay those of 1080p60, which shows
    // that they are not enough for a match.
    CLVidParamTiming oArbitrary = FromVic(16);
    oArbitrary.SetHorizontalActive(1000);
    oArbitrary.SetVerticalActive(1000);

    CLVidParamTiming oRaw;
    oRaw.SetVideoFamilyType(CVidParamTiming::eVidParamType_Unclassified);

    struct SCase
    {
        const char* szName;
        CLVidParamTiming oTiming;
        EFamily eExpected;
    };
    // Where a timing belongs to more than one standard, the expected value fixes which one wins:
    // VIC 16 is also a DMT mode and is reported as DMT. VICs 19, 5 and 17 are reported as CEA.
    const SCase aoCases[] = {
        {"1080p60 at 148,500 kHz (also VIC 16)", FromVic(16), CVidParamTiming::eVidParamType_Dmt},
        {"1080p at 59 Hz, 148,351 kHz", o1080p59, CVidParamTiming::eVidParamType_Dmt},
        {"DMT 1280x768 reduced blanking", FromFamily(1280, 768, 60, CVidParamTiming::eVidParamType_DmtReducedBlanking),
         CVidParamTiming::eVidParamType_DmtReducedBlanking},
        {"CVT 1080p60", FromFamily(1920, 1080, 60, CVidParamTiming::eVidParamType_Cvt),
         CVidParamTiming::eVidParamType_Cvt},
        {"CVT reduced blanking 1080p60", FromFamily(1920, 1080, 60, CVidParamTiming::eVidParamType_CvtReducedBlanking),
         CVidParamTiming::eVidParamType_CvtReducedBlanking},
        {"GTF 1080p60", FromFamily(1920, 1080, 60, CVidParamTiming::eVidParamType_Gtf),
         CVidParamTiming::eVidParamType_Gtf},
        {"SMPTE row 9", oSmpte9, CVidParamTiming::eVidParamType_Smpte},
        {"VIC 19, 720p50", FromVic(19), CVidParamTiming::eVidParamType_Cea861},
        {"VIC 5, 1080i60", FromVic(5), CVidParamTiming::eVidParamType_Cea861},
        {"VIC 1004, 720p59.94: its rate-plus-one copy is the DMT row", FromVic(1004),
         CVidParamTiming::eVidParamType_Dmt},
        {"VIC 17, 576p50", FromVic(17), CVidParamTiming::eVidParamType_Cea861},
        {"1000x1000", oArbitrary, CVidParamTiming::eVidParamType_None},
        {"empty", oRaw, CVidParamTiming::eVidParamType_None},
    };
    for (const SCase& oCase : aoCases)
    {
        EXPECT_EQ(oCase.eExpected, CVidParamTimingFunc::FindVideoFamilyType(oCase.oTiming)) << oCase.szName;
    }
}

TEST(VidParamFamilyTest, GetTimingByFamily)
{
    struct SCase
    {
        uint32_t uiW, uiH, uiRate;
        // Kept as a raw number so that rows can also use values for which no timing is produced,
        // such as 0, 7 and 32. It is cast to the enum only for the call.
        int32_t iFamily;
        int iResult;
        uint32_t uiClockKHz;
    };
    // Families 3, 4 and 5 expect the clocks of the CVT, reduced blanking and GTF reference
    // examples. The failing rows cover a family without timings, a size that its family does not
    // list, such as 1000x1000 for 1, 6 and 16, and a height of 0 for a formula.
    const SCase aoCases[] = {
        {1280, 768, 60, 1, 1, 79500},   {1280, 768, 60, 2, 1, 68250},   {1920, 1080, 60, 3, 1, 173000},
        {1920, 1080, 60, 4, 1, 138500}, {1920, 1080, 60, 5, 1, 172770}, {1920, 1080, 60, 6, 1, 148500},
        {2048, 1080, 24, 16, 1, 74250}, {1920, 1080, 60, 0, 0, 0},      {1920, 1080, 60, 7, 0, 0},
        {1920, 1080, 60, 32, 0, 0},     {1000, 1000, 60, 1, 0, 0},      {1920, 1080, 60, 2, 0, 0},
        {1000, 1000, 60, 6, 0, 0},      {1000, 1000, 60, 16, 0, 0},     {800, 0, 60, 3, 0, 0},
    };
    for (const SCase& oCase : aoCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << oCase.uiW << "x" << oCase.uiH << "@" << oCase.uiRate << " family " << oCase.iFamily);
        CLVidParamTiming oT;
        // A marker width that no row asks for. It must survive a failed call, so callers keep
        // their old timing.
        oT.SetHorizontalActive(99);
        EXPECT_EQ(oCase.iResult,
                  CVidParamTimingFunc::GetTiming(oCase.uiW, oCase.uiH, oCase.uiRate, EFamily(oCase.iFamily), oT));
        if (oCase.iResult)
        {
            EXPECT_EQ(oCase.uiClockKHz, oT.GetPixelClockInKiloHz());
            // The family requested must also be recorded in the timing, with the same numeric
            // value.
            EXPECT_EQ(oCase.iFamily, oT.GetVideoFamilyType());
        }
        else
        {
            EXPECT_EQ(99u, oT.GetHorizontalActive());
        }
    }
}

} // namespace VidParamFamilyTests
