/*
 * Looks up SMPTE 2048 x 1080 timings in a fixed table and copies the matching row into a timing
 * object. GetVidParam finds the row by index or by size and rate, and ConvertVidParam fills the
 * output and tags it with the SMPTE family.
 */
#include "CVidParamTables.h"

#include "VidParamSearch.h"

// SMPTE 2048 x 1080 progressive: horizontal front porch 24, sync 44, vertical
// 4/5/36, both syncs positive; the back porch sets the rate.
const CVidParamSmpte::SSmpteVidParam g_aoSmpteTable[CVidParamSmpte::msc_uiRowCount] = {
    {1, 2048, 1080, 60, 148500, 24, 44, 84, 4, 5, 36, 0x0C},  {2, 2048, 1080, 59, 148350, 24, 44, 84, 4, 5, 36, 0x0C},
    {3, 2048, 1080, 50, 148500, 24, 44, 524, 4, 5, 36, 0x0C}, {4, 2048, 1080, 48, 148500, 24, 44, 634, 4, 5, 36, 0x0C},
    {5, 2048, 1080, 47, 148350, 24, 44, 634, 4, 5, 36, 0x0C}, {6, 2048, 1080, 30, 74250, 24, 44, 84, 4, 5, 36, 0x0C},
    {7, 2048, 1080, 29, 74175, 24, 44, 84, 4, 5, 36, 0x0C},   {8, 2048, 1080, 25, 74250, 24, 44, 524, 4, 5, 36, 0x0C},
    {9, 2048, 1080, 24, 74250, 24, 44, 634, 4, 5, 36, 0x0C},  {10, 2048, 1080, 23, 74175, 24, 44, 634, 4, 5, 36, 0x0C},
};

// Rates are listed without their fraction: 148350 kHz over 2200 x 1125 is 59.94 Hz, listed as 59.
// A null poOut just tests whether a row exists.
int CVidParamSmpte::GetVidParam(uint32_t uiIndex, CVidParamTiming* poOut, uint32_t uiWidth, uint32_t uiHeight,
                                uint32_t uiRateHz)
{
    // The predicate accepts every row, so no extra filter applies.
    const SSmpteVidParam* poRow = VidParam_FindRow(g_aoSmpteTable, msc_uiRowCount, uiIndex, uiWidth, uiHeight, uiRateHz,
                                                   [](const SSmpteVidParam&) { return true; });
    if (poRow == nullptr)
    {
        return 0;
    }
    if (poOut != nullptr)
    {
        ConvertVidParam(*poRow, *poOut);
    }
    return 1;
}

void CVidParamSmpte::ConvertVidParam(const SSmpteVidParam& oRow, CVidParamTiming& oOut)
{
    VidParam_ConvertRow(oRow, oOut, CVidParamTiming::eVidParamType_Smpte);
}
