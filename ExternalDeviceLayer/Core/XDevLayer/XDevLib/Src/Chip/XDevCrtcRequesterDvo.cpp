/*
 * Implements the requester interface without programming any hardware: surface, display, enable
 * and disable calls ignore their arguments and return success at once. The state it keeps is one
 * counter set, which ResetCounters fills with zeros and GetCounters reads back. As no field event
 * is raised here, a wait for a field start fails at once instead of blocking, and the pixel format
 * query and the counter LUID are answered as unsupported.
 */
#include "XDevCrtcRequesterDvo.h"

#include "XCountersVidAccess.h"

XDevCrtcRequesterDvo::XDevCrtcRequesterDvo(XServices& services)
    : XDevCrtcRequester(0), m_oCounters(*services.m_poCounterMgr, 0, 0, sc_uiCounterRingLength)
{
}

XDevCrtcRequesterDvo::~XDevCrtcRequesterDvo() {}

LStatus XDevCrtcRequesterDvo::Reset(int)
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::Validate(tagLPixelFormat) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevCrtcRequesterDvo::Validate(const tagLVideo_VidParam&) const
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::ValidateSurface(const XBuffer&, const tagLVideo_VidParam&) const
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::ValidateDisplay(const tagLRECT32&, const tagLVideo_VidParam&) const
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::InitSurface(const XBuffer&, const tagLVideo_VidParam&)
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::SetSurface(const XBuffer&, LVideoOut_FlipType, int)
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::SetSurface(const XBuffer&, LVideoOut_FlipType, int, unsigned int counter,
                                         volatile unsigned int* notification)
{
    // No field has to pass before a surface counts as shown, so the caller's value is written
    // before the call returns. A null pointer means that no notification is wanted.
    if (notification != nullptr)
        *notification = counter;
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::SetDisplay(const tagLRECT32&)
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::Enable()
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::Disable()
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterDvo::GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const
{
    return XCountersVidAccess::GetCounters(m_oCounters, fields, flips, time, field);
}

LStatus XDevCrtcRequesterDvo::GetFieldCounterLUID(uint64_t&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevCrtcRequesterDvo::WaitForFieldStart(unsigned int) const
{
    return LStatus_FAIL;
}

LStatus XDevCrtcRequesterDvo::ResetCounters()
{
    const XCountersVid::SCounterData zero = {};
    m_oCounters.UpdateCounterData(zero, 0);
    return LStatus_OK;
}
