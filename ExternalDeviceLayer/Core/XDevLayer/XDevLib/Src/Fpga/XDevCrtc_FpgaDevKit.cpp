/*
 * Sets up a Daz1-type CRTC for the DevKit with layout 24 and the normal porch limit, where two
 * listed firmware versions lack the soft video reset.
 */
#include "XDevCrtc_FpgaDevKit.h"

#include "XDevFpga.h"

namespace
{
// Firmware without soft video reset.
constexpr unsigned int sc_auiNoSoftVidResetFirmware[] = {0x3BE, 0x3DB};
} // namespace

XDevCrtcFpgaDevKit::XDevCrtcFpgaDevKit(XDevFpga& fpga, unsigned int index, unsigned int registerBase,
                                       unsigned int i2cAddress, XI2c& bus)
    : XDevCrtcFpgaDaz1(eCrtcFpgaDevKit, fpga, index, registerBase, i2cAddress, bus, eLayout24, sc_uiMaxPorch,
                       HasSoftVidReset(fpga.GetVersion()))
{
}

bool XDevCrtcFpgaDevKit::HasSoftVidReset(unsigned int firmware)
{
    // Exact matches only: a version not listed counts as having the reset.
    for (unsigned int version : sc_auiNoSoftVidResetFirmware)
    {
        if (firmware == version)
            return false;
    }
    return true;
}
