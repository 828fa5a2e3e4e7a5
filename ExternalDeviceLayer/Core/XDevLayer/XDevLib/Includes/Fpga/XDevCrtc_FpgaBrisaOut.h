// Timing generator of the Brisa output FPGA: the FPGA CRTC block at the +5
// layout; porches and syncs up to 1023 below firmware 0x20330 and up to 4095
// from it on; firmware 0x1019F has no soft video reset.
//
//   XDevCrtcFpgaBrisaOut crtc(fpga, outputIndex, (outputIndex + 129) * 0x80, 0x64, bus);
#pragma once

#include <cstdint>

#include "XDevCrtc_FpgaDaz1.h"

class XDevCrtcFpgaBrisaOut : public XDevCrtcFpgaDaz1
{
public:
    // First firmware with the wider porches and syncs.
    static constexpr unsigned int sc_uiFirstWidePorchFirmware = 0x20330;
    static constexpr uint32_t sc_uiMaxWidePorch = 4095;
    static constexpr unsigned int sc_uiNoSoftVidResetFirmware = 0x1019F;

    XDevCrtcFpgaBrisaOut(XDevFpga& fpga, unsigned int index, unsigned int registerBase, unsigned int i2cAddress,
                         XI2c& bus);
    ~XDevCrtcFpgaBrisaOut() override {}

    static uint32_t GetMaxPorch(unsigned int firmware);
};
