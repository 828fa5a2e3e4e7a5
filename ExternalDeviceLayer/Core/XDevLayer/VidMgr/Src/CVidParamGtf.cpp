#include "CVidParamGtf.h"

#include "VidParamMath.h"

namespace
{
const uint64_t sc_uiGtfNsPerSecond = 1000000000u;
// Minimum vertical sync plus back porch: 550 us, in ns and in units of 10 ns.
const uint64_t sc_uiGtfMinVSyncBpNs = 550000u;
const uint64_t sc_uiMinVSyncBp10Ns = 55000u;
const uint32_t sc_uiGtfVFrontPorch = 1u;
const uint32_t sc_uiVSync = 3u;
// Duty cycle in hundredths of a per cent: C' = 30 %, M' = 300 %/kHz.
const uint64_t sc_uiGtfDutyOffset = 3000u;
const uint64_t sc_uiGtfHSyncPerMille = 80u; // 8 % of the line
} // namespace

int CVidParamGtf::GetVidParam(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRefreshHz, CVidParamTiming* poOut)
{
    // No timing exists for an empty frame or a zero rate.
    if (uiWidth == 0 || uiHeight == 0 || uiRefreshHz == 0)
    {
        return 0;
    }
    const uint64_t uiRate = uiRefreshHz;
    const uint64_t uiHActive = 8u * VidParam_RoundedDivision(uiWidth, 8u);
    const uint64_t uiFrameNs = VidParam_RoundedDivision(sc_uiGtfNsPerSecond, uiRate);
    if (uiFrameNs <= sc_uiGtfMinVSyncBpNs)
    {
        return 0;
    }
    // Line period in units of 10 ns, one line of front porch.
    uint64_t uiLine = VidParam_RoundedDivision(uiFrameNs - sc_uiGtfMinVSyncBpNs, 10u * (uint64_t(uiHeight) + 1u));
    if (uiLine == 0)
    {
        return 0;
    }
    const uint64_t uiVSyncBp = VidParam_RoundedDivision(sc_uiMinVSyncBp10Ns, uiLine);
    if (uiVSyncBp < sc_uiVSync)
    {
        return 0; // the back porch would be negative
    }
    const uint64_t uiVTotal = uint64_t(uiHeight) + sc_uiGtfVFrontPorch + uiVSyncBp;
    if (!VidParam_FitsU32(uiVTotal))
    {
        return 0;
    }
    // Field rates in tenths of a Hz: estimated, then after correcting the line period.
    const uint64_t uiRateEstimate =
        VidParam_RoundedDivision(sc_uiGtfNsPerSecond, VidParam_RoundedDivision(10u * uiVTotal * uiLine, 10u));
    uiLine = VidParam_RoundedDivision(uiRateEstimate * uiLine, 10u * uiRate);
    if (uiLine == 0)
    {
        return 0;
    }
    const uint64_t uiRateActual =
        VidParam_RoundedDivision(sc_uiGtfNsPerSecond, VidParam_RoundedDivision(10u * uiVTotal * uiLine, 10u));
    const uint64_t uiDutyCut = VidParam_RoundedDivision(sc_uiGtfDutyOffset * uiLine, 10000u);
    if (uiDutyCut >= sc_uiGtfDutyOffset)
    {
        return 0; // the ideal duty cycle would be zero or negative
    }
    const uint64_t uiDuty = sc_uiGtfDutyOffset - uiDutyCut;
    const uint64_t uiHBlank = 16u * VidParam_RoundedDivision(uiHActive * uiDuty, 16u * (10000u - uiDuty));
    const uint64_t uiHTotal = uiHActive + uiHBlank;
    const uint64_t uiHBackPorch = 8u * VidParam_RoundedDivision(uiHBlank / 2u, 8u);
    const uint64_t uiHSync = VidParam_RoundedDivision(uiHTotal * sc_uiGtfHSyncPerMille, 1000u) & ~uint64_t(7u);
    if (uiHSync == 0 || uiHSync > uiHTotal - uiHBackPorch || uiHTotal - uiHBackPorch - uiHSync < uiWidth)
    {
        return 0;
    }
    const uint64_t uiLineRateHz = VidParam_RoundedDivision(100000000u, uiLine);
    const uint64_t uiClockKHz = VidParam_RoundedDivision(uiHTotal * 100000u, uiLine);
    if (!VidParam_FitsU32(uiHTotal) || !VidParam_FitsU32(uiClockKHz) || uiClockKHz == 0)
    {
        return 0;
    }
    if (poOut != nullptr)
    {
        CVidParamTiming& oOut = *poOut;
        oOut.ClearData();
        oOut.SetHorizontalActive(uiWidth);
        oOut.SetVerticalActive(uiHeight);
        oOut.SetInterlaced(0);
        oOut.SetPixelClockInKiloHz(uint32_t(uiClockKHz));
        oOut.SetHorizontalRateInKiloHz(uint32_t(uiLineRateHz / 1000u));
        oOut.SetVerticalRateInHz(uint32_t(VidParam_RoundedDivision(uiRateActual, 10u)));
        oOut.SetHorizontalFrontPorch(uint32_t(uiHTotal - uiHBackPorch - uiHSync - uiWidth));
        oOut.SetHorizontalSync(uint32_t(uiHSync));
        oOut.SetHorizontalBackPorch(uint32_t(uiHBackPorch));
        oOut.SetVerticalFrontPorch(sc_uiGtfVFrontPorch);
        oOut.SetVerticalSync(sc_uiVSync);
        oOut.SetVerticalBackPorch(uint32_t(uiVSyncBp - sc_uiVSync));
        oOut.SetHorizontalPolarityPositive(0);
        oOut.SetVerticalPolarityPositive(1);
        oOut.SetVideoFamilyType(CVidParamTiming::eVidParamType_Gtf);
    }
    return 1;
}
