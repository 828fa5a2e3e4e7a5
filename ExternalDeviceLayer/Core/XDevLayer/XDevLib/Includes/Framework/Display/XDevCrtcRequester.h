// Base of the CRTC requesters, which fetch surfaces from board memory for a
// CRTC. The display index is the output the requester feeds.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XBuffer;

class XDevCrtcRequester : public XDev
{
public:
    explicit XDevCrtcRequester(unsigned int displayIndex) : XDev(eTypeCrtcRequester), m_uiDisplayIndex(displayIndex) {}
    ~XDevCrtcRequester() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    virtual LStatus Validate(tagLPixelFormat format) const = 0;
    virtual LStatus Validate(const tagLVideo_VidParam& vidParam) const = 0;
    virtual LStatus ValidateSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam) const = 0;
    virtual LStatus ValidateDisplay(const tagLRECT32& display, const tagLVideo_VidParam& vidParam) const = 0;
    virtual LStatus InitSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam) = 0;
    virtual LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field) = 0;
    virtual LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field, unsigned int counter,
                               volatile unsigned int* notification) = 0;
    virtual LStatus SetDisplay(const tagLRECT32& display) = 0;
    virtual LStatus Enable() = 0;
    virtual LStatus Disable() = 0;
    virtual LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const = 0;
    virtual LStatus GetFieldCounterLUID(uint64_t& luid) const = 0;
    virtual LStatus WaitForFieldStart(unsigned int) const { return LStatus_UNSUPPORTED; }
    virtual LStatus WaitForFlip(unsigned int) const { return LStatus_UNSUPPORTED; }
    virtual LStatus SetSubFieldMode(LVideo_SubfieldMode) { return LStatus_UNSUPPORTED; }

    unsigned int GetDisplayIndex() const { return m_uiDisplayIndex; }

    // Largest display coordinates a chip surface fetch takes.
    static constexpr int32_t sc_iMaxDisplayX = 16384;
    static constexpr int32_t sc_iMaxDisplayY = 8192;

protected:
    // Entries of a requester's counter ring (XCountersVid).
    static constexpr uint32_t sc_uiCounterRingLength = 2;

    // LStatus_INVALID_PARAM when a coordinate of display lies past the largest ones.
    static LStatus ValidateDisplayLimits(const tagLRECT32& display)
    {
        if (display.iLeft > sc_iMaxDisplayX || display.iRight > sc_iMaxDisplayX || display.iTop > sc_iMaxDisplayY ||
            display.iBottom > sc_iMaxDisplayY)
            return LStatus_INVALID_PARAM;
        return LStatus_OK;
    }

    const unsigned int m_uiDisplayIndex;
};
