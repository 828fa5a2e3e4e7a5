// The walk and the row conversion shared by the timing tables.
#pragma once

#include <cstdint>

#include "CVidParamTables.h"

// The index-th row (from 0) whose width, height and rate equal every nonzero
// key and that passes the selector; null when the table ends first.
template <class TRow, class TSelect>
const TRow* VidParam_FindRow(const TRow* poRows, uint32_t uiRowCount, uint32_t uiIndex, uint32_t uiWidth,
                             uint32_t uiHeight, uint32_t uiRateHz, TSelect fnSelect)
{
    uint32_t uiMatch = 0;
    for (uint32_t i = 0; i < uiRowCount; i++)
    {
        const TRow& oRow = poRows[i];
        if ((uiWidth != 0 && oRow.uiHActive != uiWidth) || (uiHeight != 0 && oRow.uiVActive != uiHeight) ||
            (uiRateHz != 0 && oRow.uiVRateHz != uiRateHz) || !fnSelect(oRow))
        {
            continue;
        }
        if (uiMatch == uiIndex)
        {
            return &oRow;
        }
        uiMatch++;
    }
    return nullptr;
}

// Writes every field of a row into a timing; the horizontal rate follows from
// the clock and the horizontal total.
template <class TRow>
void VidParam_ConvertRow(const TRow& oRow, CVidParamTiming& oOut, CVidParamTiming::EVidParamType eFamily)
{
    oOut.ClearData();
    oOut.SetHorizontalActive(oRow.uiHActive);
    oOut.SetHorizontalFrontPorch(oRow.uiHFrontPorch);
    oOut.SetHorizontalSync(oRow.uiHSync);
    oOut.SetHorizontalBackPorch(oRow.uiHBackPorch);
    oOut.SetVerticalActive(oRow.uiVActive);
    oOut.SetVerticalFrontPorch(oRow.uiVFrontPorch);
    oOut.SetVerticalSync(oRow.uiVSync);
    oOut.SetVerticalBackPorch(oRow.uiVBackPorch);
    oOut.SetPixelClockInKiloHz(oRow.uiPixelClockKHz);
    oOut.SetVerticalRateInHz(oRow.uiVRateHz);
    oOut.SetHorizontalRateInHz(oOut.ComputeHorizontalRateInHz());
    oOut.SetHorizontalPolarityPositive((oRow.uiFlags & eVidParamRowFlag_HSyncPositive) ? 1 : 0);
    oOut.SetVerticalPolarityPositive((oRow.uiFlags & eVidParamRowFlag_VSyncPositive) ? 1 : 0);
    oOut.SetInterlaced((oRow.uiFlags & eVidParamRowFlag_Interlaced) ? 1 : 0);
    oOut.SetVideoFamilyType(eFamily);
}
