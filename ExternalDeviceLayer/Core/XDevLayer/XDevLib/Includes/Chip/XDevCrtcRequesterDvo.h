// Requester of an output whose surface the chip does not fetch (a DVO fed by
// an FPGA): every programming operation succeeds without touching hardware,
// flip notifications are stored at once, and its counters stay at their last
// record. Its display index is 0.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "XCountersVid.h"
#include "XDevCrtcRequester.h"
#include "XServices.h"

class XDevCrtcRequesterDvo : public XDevCrtcRequester
{
public:
    explicit XDevCrtcRequesterDvo(XServices& services);
    ~XDevCrtcRequesterDvo() override;

    LStatus Reset(int flag) override;
    LStatus Validate(tagLPixelFormat format) const override;
    LStatus Validate(const tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateDisplay(const tagLRECT32& display, const tagLVideo_VidParam& vidParam) const override;
    LStatus InitSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam) override;
    LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field) override;
    LStatus SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field, unsigned int counter,
                       volatile unsigned int* notification) override;
    LStatus SetDisplay(const tagLRECT32& display) override;
    LStatus Enable() override;
    LStatus Disable() override;
    LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const override;
    LStatus GetFieldCounterLUID(uint64_t& luid) const override;
    LStatus WaitForFieldStart(unsigned int timeoutMs) const override;
    // Stores an all-zero record.
    LStatus ResetCounters();

    XDevCrtcRequesterDvo(const XDevCrtcRequesterDvo&) = delete;
    XDevCrtcRequesterDvo& operator=(const XDevCrtcRequesterDvo&) = delete;

private:
    XCountersVid m_oCounters;
};
