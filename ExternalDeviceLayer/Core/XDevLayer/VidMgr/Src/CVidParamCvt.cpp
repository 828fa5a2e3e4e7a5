/*
 * Computes progressive display timings from width, height and refresh rate by the VESA CVT
 * formula, in integer arithmetic. GetVidParam rejects zero inputs and picks normal or reduced
 * blanking; both paths take the sync width from GetVSyncLines, derive line period, blanking and
 * pixel clock in turn, and hand the result to WriteTiming. A return of 0 means no timing fits and
 * leaves the output untouched, while a null output asks only whether one exists.
 */
#include "CVidParamCvt.h"

#include "VidParamMath.h"

namespace
{
const uint64_t sc_uiNsPerSecond = 1000000000u;
// Reduced blanking: minimum vertical blank, fixed horizontal blank and porches.
const uint64_t sc_uiRbMinVBlankNs = 460000u;
const uint64_t sc_uiRbHBlank = 160u;
const uint32_t sc_uiRbHFrontPorch = 48u;
const uint32_t sc_uiRbHSync = 32u;
const uint32_t sc_uiRbHBackPorch = 80u;
const uint64_t sc_uiRbMinVBackPorch = 6u;
// Normal blanking: minimum sync plus back porch, front porch lines, duty cycle
// (thousandths of a per cent), sync share of the line (per mille).
const uint64_t sc_uiMinVSyncBpNs = 550000u;
const uint32_t sc_uiVFrontPorch = 3u;
const uint64_t sc_uiMinVBackPorch = 6u;
const uint64_t sc_uiDutyOffset = 30000000u; // C' = 30 % in thousandths of a per cent, scaled by 1000
const uint64_t sc_uiDutyGradient = 300u;    // M' = 300 %/kHz
const uint64_t sc_uiMinDuty = 20000u;       // 20 %
const uint64_t sc_uiHSyncPerMille = 80u;    // 8 % of the line
// Clock step: 0.25 MHz.
const uint64_t sc_uiClockStepKHz = 250u;
// Largest horizontal x vertical total whose clock can still fit the record.
const uint64_t sc_uiMaxTotalProduct = 1ull << 40;

// Clears first, so that fields not set here keep nothing from an earlier use. The vertical front
// porch is 3 lines for both blanking styles, so callers must already have taken those lines out of
// the back porch they pass.
void WriteTiming(CVidParamTiming& oOut, uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRateHz, uint32_t uiClockKHz,
                 uint32_t uiHRateKHz, uint32_t uiHFrontPorch, uint32_t uiHSync, uint32_t uiHBackPorch, uint32_t uiVSync,
                 uint32_t uiVBackPorch, int iHPositive, int iVPositive, CVidParamTiming::EVidParamType eFamily)
{
    oOut.ClearData();
    oOut.SetHorizontalActive(uiWidth);
    oOut.SetVerticalActive(uiHeight);
    oOut.SetInterlaced(0);
    oOut.SetPixelClockInKiloHz(uiClockKHz);
    oOut.SetHorizontalRateInKiloHz(uiHRateKHz);
    oOut.SetVerticalRateInHz(uiRateHz);
    oOut.SetHorizontalFrontPorch(uiHFrontPorch);
    oOut.SetHorizontalSync(uiHSync);
    oOut.SetHorizontalBackPorch(uiHBackPorch);
    oOut.SetVerticalFrontPorch(sc_uiVFrontPorch);
    oOut.SetVerticalSync(uiVSync);
    oOut.SetVerticalBackPorch(uiVBackPorch);
    oOut.SetHorizontalPolarityPositive(iHPositive);
    oOut.SetVerticalPolarityPositive(iVPositive);
    oOut.SetVideoFamilyType(eFamily);
}

int ComputeReducedBlanking(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRate, CVidParamTiming* poOut)
{
    const uint64_t uiHActive = 8u * VidParam_RoundedDivision(uiWidth, 8u);
    const uint64_t uiVSync = CVidParamCvt::GetVSyncLines(uiWidth, uiHeight);
    const uint64_t uiFrameNs = VidParam_RoundedDivision(sc_uiNsPerSecond, uiRate);
    // Keeps the unsigned subtraction below from wrapping; rates from 2174 Hz up end here.
    if (uiFrameNs <= sc_uiRbMinVBlankNs)
    {
        return 0;
    }
    const uint64_t uiLineNs = VidParam_RoundedDivision(uiFrameNs - sc_uiRbMinVBlankNs, uiHeight);
    if (uiLineNs == 0)
    {
        return 0;
    }
    // The extra line lifts the blank above its minimum: 460000 / 15006 is 30, but 30 lines last
    // just 450180 ns.
    uint64_t uiVBlank = VidParam_RoundedDownDivision(sc_uiRbMinVBlankNs, uiLineNs) + 1u;
    if (uiVBlank < uiVSync + 3u + sc_uiRbMinVBackPorch)
    {
        uiVBlank = uiVSync + 3u + sc_uiRbMinVBackPorch;
    }
    const uint64_t uiHTotal = uiHActive + sc_uiRbHBlank;
    const uint64_t uiVTotal = uint64_t(uiHeight) + uiVBlank;
    // The totals must fit 32 bits before they are multiplied; the product limit then leaves room
    // in 64 bits for the factor uiRate.
    if (!VidParam_FitsU32(uiHTotal) || !VidParam_FitsU32(uiVTotal) || uiHTotal * uiVTotal > sc_uiMaxTotalProduct)
    {
        return 0;
    }
    // First to units of 10 kHz, then down to whole 250 kHz steps: 138652800 Hz gives 13865, then
    // 554 steps.
    const uint64_t uiSteps =
        VidParam_RoundedDownDivision(VidParam_RoundedDivision(uiHTotal * uiRate * uiVTotal, 10000u), 25u);
    const uint64_t uiClockKHz = sc_uiClockStepKHz * uiSteps;
    if (uiSteps == 0 || !VidParam_FitsU32(uiClockKHz))
    {
        return 0;
    }
    if (poOut != nullptr)
    {
        WriteTiming(*poOut, uiWidth, uiHeight, uiRate, uint32_t(uiClockKHz),
                    uint32_t(VidParam_RoundedDivision(uiClockKHz, uiHTotal)), sc_uiRbHFrontPorch, sc_uiRbHSync,
                    sc_uiRbHBackPorch, uint32_t(uiVSync), uint32_t(uiVBlank - 3u - uiVSync), 1, 0,
                    CVidParamTiming::eVidParamType_CvtReducedBlanking);
    }
    return 1;
}

int ComputeNormalBlanking(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRate, CVidParamTiming* poOut)
{
    const uint64_t uiHActive = 8u * VidParam_RoundedDivision(uiWidth, 8u);
    const uint64_t uiVSync = CVidParamCvt::GetVSyncLines(uiWidth, uiHeight);
    if (uiVSync == 0)
    {
        return 0;
    }
    const uint64_t uiFrameNs = VidParam_RoundedDownDivision(sc_uiNsPerSecond, uiRate);
    if (uiFrameNs <= sc_uiMinVSyncBpNs)
    {
        return 0;
    }
    const uint64_t uiLineNs =
        VidParam_RoundedDivision(uiFrameNs - sc_uiMinVSyncBpNs, uint64_t(uiHeight) + sc_uiVFrontPorch);
    if (uiLineNs == 0)
    {
        return 0;
    }
    uint64_t uiVSyncBp = VidParam_RoundedDownDivision(sc_uiMinVSyncBpNs, uiLineNs) + 1u;
    if (uiVSyncBp < uiVSync + sc_uiMinVBackPorch)
    {
        uiVSyncBp = uiVSync + sc_uiMinVBackPorch;
    }
    const uint64_t uiVTotal = uint64_t(uiHeight) + sc_uiVFrontPorch + uiVSyncBp;
    // A line period whose ideal duty cycle is negative lies outside the formula.
    if (sc_uiDutyGradient * uiLineNs > sc_uiDutyOffset)
    {
        return 0;
    }
    uint64_t uiDuty = VidParam_RoundedDownDivision(sc_uiDutyOffset - sc_uiDutyGradient * uiLineNs, 1000u);
    if (uiDuty < sc_uiMinDuty)
    {
        uiDuty = sc_uiMinDuty;
    }
    // Blank is active x duty / (100 % - duty), cut to a multiple of 16 pixels so that its half,
    // the back porch, is a multiple of 8. Duty lies between 20000 and 30000, which keeps the
    // divisor positive.
    const uint64_t uiHBlank = 16u * VidParam_RoundedDownDivision(uiHActive * uiDuty, 1600000u - 16u * uiDuty);
    const uint64_t uiHTotal = uiHActive + uiHBlank;
    const uint64_t uiHSync =
        8u * VidParam_RoundedDownDivision(VidParam_RoundedDownDivision(uiHTotal * sc_uiHSyncPerMille, 1000u), 8u);
    const uint64_t uiHTotalForClock = (uiWidth % 8u != 0) ? uiHTotal + 8u : uiHTotal;
    const uint64_t uiSteps =
        VidParam_RoundedDownDivision(VidParam_RoundedDownDivision(uiHTotalForClock * 100000u, uiLineNs), 25u);
    const uint64_t uiClockKHz = sc_uiClockStepKHz * uiSteps;
    const uint64_t uiHBackPorch = uiHBlank / 2u;
    // Sync and front porch share the half of the blank that the back porch leaves; a wider sync
    // would wrap the front porch.
    if (uiHSync == 0 || uiHSync > uiHTotal - uiHBackPorch || uiHSync > uiHBlank - uiHBackPorch)
    {
        return 0;
    }
    const uint64_t uiHFrontPorch = uiHBlank - uiHBackPorch - uiHSync;
    if (uiHActive + uiHFrontPorch < uiWidth)
    {
        return 0;
    }
    if (!VidParam_FitsU32(uiVTotal) || !VidParam_FitsU32(uiHTotalForClock) || !VidParam_FitsU32(uiClockKHz) ||
        uiSteps == 0)
    {
        return 0;
    }
    // Line rate in units of 10 Hz.
    const uint64_t uiLineRate = VidParam_RoundedDivision(25000u * uiSteps, uiHTotal);
    if (poOut != nullptr)
    {
        WriteTiming(*poOut, uiWidth, uiHeight, uint32_t(VidParam_RoundedDivision(uiLineRate * 10u, uiVTotal)),
                    uint32_t(uiClockKHz), uint32_t(uiLineRate / 100u), uint32_t(uiHFrontPorch), uint32_t(uiHSync),
                    uint32_t(uiHBackPorch), uint32_t(uiVSync), uint32_t(uiVSyncBp - uiVSync), 0, 1,
                    CVidParamTiming::eVidParamType_Cvt);
    }
    return 1;
}
} // namespace

// Sync width signals the aspect ratio. Each test derives a width from the height, cut to a
// multiple of 8: height 768 gives 1360 for 16:9, so 1360 x 768 returns 5 while 1366 x 768 falls
// through to 10. The first match wins.
uint32_t CVidParamCvt::GetVSyncLines(uint32_t uiWidth, uint32_t uiHeight)
{
    const uint64_t uiW = uiWidth;
    const uint64_t uiH = uiHeight;
    if (uiH == 0)
    {
        return 0;
    }
    if (uiW == 8u * ((4u * uiH) / 24u))
    {
        return 4; // 4:3
    }
    if (uiW == 8u * ((16u * uiH) / 72u))
    {
        return 5; // 16:9
    }
    if (uiW == 8u * ((16u * uiH) / 80u))
    {
        return 6; // 16:10
    }
    if (uiW == 8u * ((5u * uiH) / 32u))
    {
        return 7; // 5:4
    }
    if (uiW == 8u * ((15u * uiH) / 72u))
    {
        return 7; // 15:9
    }
    return 10;
}

int CVidParamCvt::GetVidParam(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRefreshHz, int iReducedBlanking,
                              CVidParamTiming* poOut)
{
    // No timing exists for an empty frame or a zero rate.
    if (uiWidth == 0 || uiHeight == 0 || uiRefreshHz == 0)
    {
        return 0;
    }
    if (iReducedBlanking != 0)
    {
        return ComputeReducedBlanking(uiWidth, uiHeight, uiRefreshHz, poOut);
    }
    return ComputeNormalBlanking(uiWidth, uiHeight, uiRefreshHz, poOut);
}
