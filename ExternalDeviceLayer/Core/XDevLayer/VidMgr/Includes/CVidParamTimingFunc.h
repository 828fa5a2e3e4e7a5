// Entry points to the timing standards and the search of a timing's family.
#pragma once

#include <cstdint>

#include "CVidParamCvt.h"
#include "CVidParamGtf.h"
#include "CVidParamTables.h"
#include "CVidParamTiming.h"

class CVidParamTimingFunc
{
public:
    // Table searches over all rows; see CVidParamDmt::GetVidParam.
    static int GetDmtTiming(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                            uint32_t uiRateHz);
    static int GetCeaTiming(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                            uint32_t uiRateHz);
    static int GetSmpteTiming(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                              uint32_t uiRateHz);
    static int ComputeCvt(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz, int iReducedBlanking,
                          CVidParamTiming* poOut);
    static int ComputeGft(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz, CVidParamTiming* poOut);
    // One timing of the given family (first table match or formula result);
    // 1, or 0 after a failed-check report.
    static int GetTiming(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz, CVidParamTiming::EVidParamType eFamily,
                         CVidParamTiming& oOut);
    // The family of the first standard that holds the timing, in the order
    // DMT, CVT, CVT reduced blanking, GTF, CEA-861, SMPTE; none otherwise.
    // The table rows also match the timing's copy raised by one hertz (a
    // timing measured one hertz below its rate); the formula results do so
    // only with bFormulasTakeCopy (the standard-timing test of a measurement).
    template <class TTiming>
    static CVidParamTiming::EVidParamType FindVideoFamilyType(const TTiming& oTiming, bool bFormulasTakeCopy = false);

private:
    CVidParamTimingFunc() = delete;
};

template <class TTiming>
CVidParamTiming::EVidParamType CVidParamTimingFunc::FindVideoFamilyType(const TTiming& oTiming, bool bFormulasTakeCopy)
{
    const uint32_t uiWidth = oTiming.GetHorizontalActive();
    const uint32_t uiHeight = oTiming.GetVerticalActive();
    const uint32_t uiRate = oTiming.GetVerticalRateInHz();
    TTiming oProbe;
    // A measured timing may read one hertz below its nominal rate (59 for 60).
    TTiming oNextRate(oTiming);
    oNextRate.SetVerticalRateInHz(uiRate + 1u);

    for (uint32_t i = 0; GetDmtTiming(i, &oProbe, uiWidth, uiHeight, 0); i++)
    {
        if (oTiming == oProbe || oNextRate == oProbe)
        {
            return oProbe.GetVideoFamilyType();
        }
    }
    const auto bFormulaMatch = [&](int iComputed)
    { return iComputed != 0 && (oTiming == oProbe || (bFormulasTakeCopy && oNextRate == oProbe)); };
    if (bFormulaMatch(ComputeCvt(uiWidth, uiHeight, uiRate, 0, &oProbe)) ||
        bFormulaMatch(ComputeCvt(uiWidth, uiHeight, uiRate + 1u, 0, &oProbe)) ||
        bFormulaMatch(ComputeCvt(uiWidth, uiHeight, uiRate, 1, &oProbe)) ||
        bFormulaMatch(ComputeCvt(uiWidth, uiHeight, uiRate + 1u, 1, &oProbe)) ||
        bFormulaMatch(ComputeGft(uiWidth, uiHeight, uiRate, &oProbe)) ||
        bFormulaMatch(ComputeGft(uiWidth, uiHeight, uiRate + 1u, &oProbe)))
    {
        return oProbe.GetVideoFamilyType();
    }
    for (uint32_t i = 0; GetCeaTiming(i, &oProbe, uiWidth, uiHeight, 0); i++)
    {
        if (oTiming == oProbe || oNextRate == oProbe)
        {
            return oProbe.GetVideoFamilyType();
        }
    }
    for (uint32_t i = 0; GetSmpteTiming(i, &oProbe, uiWidth, uiHeight, 0); i++)
    {
        if (oTiming == oProbe || oNextRate == oProbe)
        {
            return oProbe.GetVideoFamilyType();
        }
    }
    return CVidParamTiming::eVidParamType_None;
}
