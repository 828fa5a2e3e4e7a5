// Timing generator of the development-kit output FPGA (board construction
// uses it for the Pell DisplayPort-output FPGA): the FPGA CRTC block at the
// +24 layout, porches and syncs up to 1023; firmware 0x3BE and 0x3DB have no
// soft video reset.
//
//   XDevCrtcFpgaDevKit crtc(fpga, outputIndex, (outputIndex + 129) * 0x80, 0x64, bus);
#pragma once

#include "XDevCrtc_FpgaDaz1.h"

class XDevCrtcFpgaDevKit : public XDevCrtcFpgaDaz1
{
public:
    XDevCrtcFpgaDevKit(XDevFpga& fpga, unsigned int index, unsigned int registerBase, unsigned int i2cAddress,
                       XI2c& bus);
    ~XDevCrtcFpgaDevKit() override {}

    // True unless the firmware is one of those without soft video reset.
    static bool HasSoftVidReset(unsigned int firmware);
};
