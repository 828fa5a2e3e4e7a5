// Interface of a video-input (capture) engine: the FPGA video decoders
// forward the capture channel's surface, start/stop and counter operations
// to it.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XBuffer;

class XDevVin : public XDev
{
public:
    XDevVin() : XDev(eTypeVin) {}
    ~XDevVin() override {}

    LStatus Reset(int flag) override = 0;
    // Buffers the engine needs in flight before capture can start.
    virtual unsigned int GetMinBuffer() = 0;
    virtual LStatus InitSurface(XBuffer const* buffer, tagLVideo_VidParam const& timing) = 0;
    virtual LStatus SetSurface(XBuffer const* buffer, int arg1, int arg2, unsigned int arg3) = 0;
    virtual LStatus ValidateVideoParameters(tagLVideo_VidParam const& timing) = 0;
    virtual LStatus Start(int arg1, unsigned int arg2) = 0;
    virtual LStatus Stop() = 0;
    virtual LStatus ResetCounters() = 0;
    virtual LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& topField) = 0;
    virtual LStatus GetFieldCounterLUID(uint64_t& luid) = 0;
    virtual LStatus SetSubFieldMode(LVideo_SubfieldMode mode)
    {
        (void)mode;
        return LStatus_UNSUPPORTED;
    }
};
