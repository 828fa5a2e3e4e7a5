/*
 * Holds the arithmetic, comparison and copying of video timings, and a concrete timing that stores
 * them. CVidParamTiming works purely through its accessors, so totals, rates and equality do not
 * depend on how the values are kept. CLVidParamTiming keeps them in a tagLVideo_VidParam record,
 * with the family and the 4:2:0 and 3D flags beside it. The record has clock and line rate in
 * whole kHz, so values passed in Hz are rounded on the way in.
 */
#include "CVidParamTiming.h"

#include "VlnTools.h"
#include "VidParamMath.h"

// ---------------------------------------------------------------------------
// CVidParamTiming

uint64_t CVidParamTiming::GetEffectivePixelClockInHz() const
{
    const bool b420 = Is420ColorSpace() != 0;
    const bool b3D = Is3D() != 0;
    if (b3D && !b420)
    {
        return GetPixelClockInHz() * 2u;
    }
    if (b420 && !b3D)
    {
        return GetPixelClockInHz() / 2u;
    }
    return GetPixelClockInHz();
}

uint32_t CVidParamTiming::GetEffectivePixelClockInKiloHz() const
{
    const bool b420 = Is420ColorSpace() != 0;
    const bool b3D = Is3D() != 0;
    if (b3D && !b420)
    {
        return GetPixelClockInKiloHz() * 2u;
    }
    if (b420 && !b3D)
    {
        return GetPixelClockInKiloHz() / 2u;
    }
    return GetPixelClockInKiloHz();
}

uint32_t CVidParamTiming::ComputeHorizontalTotalPixel(uint32_t uiActive, uint32_t uiSync, uint32_t uiFrontPorch,
                                                      uint32_t uiBackPorch, uint32_t uiOverscan)
{
    return uiActive + uiSync + uiFrontPorch + uiBackPorch + uiOverscan;
}

// For interlaced modes the active lines are those of the whole frame, while porches, sync and
// overscan count per field and are doubled. The added line stands for the half line of each field:
// 1080 + 2 x (2 + 5 + 15) + 1 = 1125.
uint32_t CVidParamTiming::ComputeVerticalTotalLine(uint32_t uiActive, uint32_t uiFrontPorch, uint32_t uiSync,
                                                   uint32_t uiBackPorch, uint32_t uiOverscan, int iInterlaced)
{
    if (iInterlaced == 0)
    {
        return uiActive + uiFrontPorch + uiSync + uiBackPorch + uiOverscan;
    }
    return uiActive + 2u * (uiFrontPorch + uiSync + uiBackPorch + uiOverscan) + 1u;
}

uint64_t CVidParamTiming::ComputeHorizontalRateInHz(uint32_t uiHorizontalTotal, uint64_t uiPixelClockHz)
{
    return VidParam_RoundedDivision(uiPixelClockHz, uiHorizontalTotal);
}

uint32_t CVidParamTiming::ComputeHorizontalRateInKiloHz(uint32_t uiHorizontalTotal, uint32_t uiPixelClockKHz)
{
    return VlnTools_RoundedDivision(uiPixelClockKHz, uiHorizontalTotal);
}

// The totals are widened before multiplying, as their product can exceed 32 bits, and a rate too
// large for the result is capped. Rounding can differ from a listed rate: 148350000 Hz over 2200 x
// 1125 gives 60, where the SMPTE table has 59. For interlaced totals the result is the frame rate.
uint32_t CVidParamTiming::ComputeVerticalRateInHz(uint32_t uiHorizontalTotal, uint32_t uiVerticalTotal,
                                                  uint64_t uiPixelClockHz)
{
    const uint64_t uiRate =
        VidParam_RoundedDivision(uiPixelClockHz, uint64_t(uiHorizontalTotal) * uint64_t(uiVerticalTotal));
    return VidParam_FitsU32(uiRate) ? uint32_t(uiRate) : 0xFFFFFFFFu;
}

uint32_t CVidParamTiming::ComputeHorizontalTotalPixel() const
{
    return ComputeHorizontalTotalPixel(GetHorizontalActive(), GetHorizontalSync(), GetHorizontalFrontPorch(),
                                       GetHorizontalBackPorch(), GetHorizontalOverscan());
}

uint32_t CVidParamTiming::ComputeVerticalTotalLine() const
{
    return ComputeVerticalTotalLine(GetVerticalActive(), GetVerticalFrontPorch(), GetVerticalSync(),
                                    GetVerticalBackPorch(), GetVerticalOverscan(), IsInterlaced());
}

uint64_t CVidParamTiming::ComputeHorizontalRateInHz() const
{
    return ComputeHorizontalRateInHz(ComputeHorizontalTotalPixel(), GetPixelClockInHz());
}

uint32_t CVidParamTiming::ComputeHorizontalRateInKiloHz() const
{
    return ComputeHorizontalRateInKiloHz(ComputeHorizontalTotalPixel(), GetPixelClockInKiloHz());
}

uint32_t CVidParamTiming::ComputeVerticalRateInHz() const
{
    return ComputeVerticalRateInHz(ComputeHorizontalTotalPixel(), ComputeVerticalTotalLine(), GetPixelClockInHz());
}

uint32_t CVidParamTiming::GetHorizontalTotal() const
{
    return ComputeHorizontalTotalPixel(GetHorizontalActive(), GetHorizontalSync(), GetHorizontalFrontPorch(),
                                       GetHorizontalBackPorch(), GetHorizontalOverscan());
}

uint32_t CVidParamTiming::GetVerticalTotal() const
{
    return ComputeVerticalTotalLine(GetVerticalActive(), GetVerticalFrontPorch(), GetVerticalSync(),
                                    GetVerticalBackPorch(), GetVerticalOverscan(), IsInterlaced());
}

// Treats clocks as equal within 0.1 % up to 75000 kHz and within 0.5 % above. This object's clock,
// not the argument, selects the limit. A zero clock matches only an exact zero.
int CVidParamTiming::IsPixelClockInHzEquivalent(uint64_t uiHz) const
{
    if (GetPixelClockInHz() == uiHz)
    {
        return 1;
    }
    const uint32_t uiOwnKHz = GetPixelClockInKiloHz();
    if (uiOwnKHz == 0 || uiHz == 0)
    {
        return 0;
    }
    // Limit in hundredths of a per cent.
    const int64_t iLimit = (uiOwnKHz < 75001u) ? 10 : 50;
    const int64_t iOwnKHz = int64_t(uiOwnKHz);
    const int64_t iOtherKHz = int64_t(uiHz / 1000u);
    const int64_t iDelta = iOwnKHz - iOtherKHz;
    if (iDelta == 0)
    {
        return 1;
    }
    // Dividing by the larger clock cannot divide by zero, since the own clock is nonzero here. The
    // quotient is cut to whole hundredths of a per cent: 74250 against 74175 kHz gives 750000 /
    // 74250 = 10, which just passes.
    const int64_t iLarger = (iDelta > 0) ? iOwnKHz : iOtherKHz;
    const int64_t iDeviation = ((iDelta > 0) ? iDelta : -iDelta) * 10000 / iLarger;
    return (iDeviation <= iLimit) ? 1 : 0;
}

int CVidParamTiming::IsPixelClockInKiloHzEquivalent(uint32_t uiKHz) const
{
    // Widened before the multiplication, which would wrap in 32 bits from 4294968 kHz up.
    return IsPixelClockInHzEquivalent(uint64_t(uiKHz) * 1000u);
}

// Geometry, vertical rate and the 4:2:0 and 3D flags must match exactly, while line rate and clock
// have a tolerance. Equality is therefore not transitive and does not suit hashing or sorting.
// Polarity, family and overscan take no part.
bool CVidParamTiming::operator==(const CVidParamTiming& oOther) const
{
    if (GetHorizontalActive() != oOther.GetHorizontalActive() || GetVerticalActive() != oOther.GetVerticalActive() ||
        IsInterlaced() != oOther.IsInterlaced() || GetHorizontalFrontPorch() != oOther.GetHorizontalFrontPorch() ||
        GetHorizontalSync() != oOther.GetHorizontalSync() ||
        GetHorizontalBackPorch() != oOther.GetHorizontalBackPorch() ||
        GetVerticalRateInHz() != oOther.GetVerticalRateInHz() ||
        GetVerticalFrontPorch() != oOther.GetVerticalFrontPorch() || GetVerticalSync() != oOther.GetVerticalSync() ||
        GetVerticalBackPorch() != oOther.GetVerticalBackPorch() || Is420ColorSpace() != oOther.Is420ColorSpace() ||
        Is3D() != oOther.Is3D())
    {
        return false;
    }
    // Whole kHz values may come from rounding or from truncation: a 67.5 kHz line rate can be held
    // as 67 or 68, so a difference of 1 is accepted.
    const uint32_t uiRateA = GetHorizontalRateInKiloHz();
    const uint32_t uiRateB = oOther.GetHorizontalRateInKiloHz();
    if (((uiRateA > uiRateB) ? uiRateA - uiRateB : uiRateB - uiRateA) > 1u)
    {
        return false;
    }
    return IsPixelClockInHzEquivalent(oOther.GetPixelClockInHz()) != 0;
}

CVidParamTiming& CVidParamTiming::operator=(const CVidParamTiming& oSrc)
{
    if (&oSrc == this)
    {
        return *this;
    }
    SetHorizontalActive(oSrc.GetHorizontalActive());
    SetVerticalActive(oSrc.GetVerticalActive());
    SetInterlaced(oSrc.IsInterlaced());
    Set420ColorSpace(int(oSrc.Is420ColorSpace()));
    Set3D(int(oSrc.Is3D()));
    SetPixelClockInHz(oSrc.GetPixelClockInHz());
    SetHorizontalRateInHz(oSrc.GetHorizontalRateInHz());
    SetHorizontalFrontPorch(oSrc.GetHorizontalFrontPorch());
    SetHorizontalSync(oSrc.GetHorizontalSync());
    SetHorizontalBackPorch(oSrc.GetHorizontalBackPorch());
    SetHorizontalPolarityPositive(oSrc.IsHorizontalPolarityPositive());
    SetVerticalRateInHz(oSrc.GetVerticalRateInHz());
    SetVerticalFrontPorch(oSrc.GetVerticalFrontPorch());
    SetVerticalSync(oSrc.GetVerticalSync());
    SetVerticalBackPorch(oSrc.GetVerticalBackPorch());
    SetVerticalPolarityPositive(oSrc.IsVerticalPolarityPositive());
    SetVideoFamilyType(oSrc.GetVideoFamilyType());
    return *this;
}

// ---------------------------------------------------------------------------
// CLVidParamTiming

namespace
{
// Gatekeeper for the numeric family values: the getter and setter both use it, so a new family
// must be added here or it reads back as invalid.
bool IsKnownFamily(int32_t iFamily)
{
    return (iFamily >= 0 && iFamily <= 6) || iFamily == 16 || iFamily == 32;
}
} // namespace

CLVidParamTiming::CLVidParamTiming() : m_ui420ColorSpace(0), m_ui3D(0), m_oVidParam(), m_iFamily(0) {}

// The family number is taken over unchecked and later read back as EVidParamType, so the two
// enumerations must agree in their values.
CLVidParamTiming::CLVidParamTiming(const tagLVideo_VidParam& oVidParam, LVideo_VidParamFamily eFamily)
    : m_ui420ColorSpace(0), m_ui3D(0), m_oVidParam(oVidParam), m_iFamily(int32_t(eFamily))
{
}

CLVidParamTiming::CLVidParamTiming(const CLVidParamTiming& oSrc)
    : CVidParamTiming(oSrc), m_ui420ColorSpace(oSrc.m_ui420ColorSpace), m_ui3D(oSrc.m_ui3D),
      m_oVidParam(oSrc.m_oVidParam), m_iFamily(oSrc.m_iFamily)
{
}

CLVidParamTiming::~CLVidParamTiming()
{
    VlnTools_memset(&m_oVidParam, 0, sizeof(m_oVidParam));
    m_iFamily = 0;
}

// Unlike the copy constructor, which takes the record whole, assignment goes through the base
// class accessors and so through the rounding and family checks of the setters.
CLVidParamTiming& CLVidParamTiming::operator=(const CLVidParamTiming& oSrc)
{
    CVidParamTiming::operator=(oSrc);
    return *this;
}

void CLVidParamTiming::ClearData()
{
    // The 4:2:0 and 3D flags go too, so that a timing reused for a new
    // conversion never keeps them from an earlier use.
    VlnTools_memset(&m_oVidParam, 0, sizeof(m_oVidParam));
    // Zero counts as a known family, so a cleared timing does not read back as invalid.
    m_iFamily = 0;
    m_ui420ColorSpace = 0;
    m_ui3D = 0;
}

CVidParamTiming::EVidParamType CLVidParamTiming::GetVideoFamilyType() const
{
    return IsKnownFamily(m_iFamily) ? EVidParamType(m_iFamily) : eVidParamType_Invalid;
}

void CLVidParamTiming::SetVideoFamilyType(EVidParamType eFamily)
{
    m_iFamily = IsKnownFamily(int32_t(eFamily)) ? int32_t(eFamily) : -1;
}

// Fractions of a kHz are lost: 148351648 Hz is stored as 148352 kHz. A value beyond 32 bits is
// capped instead of wrapping to a small clock.
void CLVidParamTiming::SetPixelClockInHz(uint64_t uiHz)
{
    const uint64_t uiKHz = VidParam_RoundedDivision(uiHz, 1000u);
    m_oVidParam.uiPixelClockKHz = VidParam_FitsU32(uiKHz) ? uint32_t(uiKHz) : 0xFFFFFFFFu;
}

void CLVidParamTiming::SetHorizontalRateInHz(uint64_t uiHz)
{
    const uint64_t uiKHz = VidParam_RoundedDivision(uiHz, 1000u);
    m_oVidParam.uiHRateKHz = VidParam_FitsU32(uiKHz) ? uint32_t(uiKHz) : 0xFFFFFFFFu;
}
