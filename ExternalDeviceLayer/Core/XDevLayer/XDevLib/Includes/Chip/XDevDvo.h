// Base of the digital video output ports, the last stage of a display
// pipeline. The video-output channel validates a port with the timing and
// power state, enables it near the end of its enable sequence, changes its
// power state and disables it. Power state 0 stands for "disabled".
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XDevDvo : public XDev
{
public:
    XDevDvo() : XDev(eTypeDvo) {}
    ~XDevDvo() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    virtual LStatus Validate(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) const = 0;
    virtual LStatus Enable(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) = 0;
    virtual LStatus Disable() = 0;
    virtual LStatus SetPowerState(LVideoOut_PowerState powerState) = 0;
    virtual LStatus GetPowerState(LVideoOut_PowerState& powerState) const = 0;
    virtual LStatus GetCRC(uint32_t& crc) = 0;

protected:
    // A new power state for an enabled port: the port is enabled again with
    // the timing it keeps. LStatus_FAIL while it is disabled (current is 0).
    LStatus ReEnable(LVideoOut_PowerState current, const tagLVideo_VidParam& kept, LVideoOut_PowerState powerState)
    {
        if (current == 0)
            return LStatus_FAIL;
        // A copy: Enable replaces the kept timing.
        const tagLVideo_VidParam timing = kept;
        return Enable(timing, powerState);
    }
};
