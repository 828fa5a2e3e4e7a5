// Encoder of the outputs that have no transmitter device: the chip's CRTC
// pipeline feeds a board FPGA directly and this object stands in the output's
// encoder list, so that the output validates, enables, disables and lists its
// signal types as any other. It touches no hardware and every operation
// succeeds; stateless, so any thread may call it.
#pragma once

#include "XDevEncoder.h"

class XDevEncoderDummy : public XDevEncoder, public XIEncoderVideo
{
public:
    XDevEncoderDummy();
    ~XDevEncoderDummy() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    LStatus Validate(LVideo_SignalType, const tagLVideo_VidParam&, LVideoOut_PowerState) const override
    {
        return LStatus_OK;
    }
    int ValidateVidParam(const tagLVideo_VidParam&) const override { return 1; }
    LStatus Enable(LVideo_SignalType, const tagLVideo_VidParam&, LVideoOut_PowerState) override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus SetPowerState(LVideoOut_PowerState) override { return LStatus_OK; }
    // Leaves the argument as it is.
    LStatus GetPowerState(LVideoOut_PowerState&) const override { return LStatus_OK; }
};
