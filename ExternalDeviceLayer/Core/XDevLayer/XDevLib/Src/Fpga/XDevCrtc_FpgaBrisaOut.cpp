/*
 * Sets up a Daz1-type CRTC for BrisaOut: always register layout 5, with the porch limit and soft
 * video reset support chosen from the FPGA's firmware version.
 */
#include "XDevCrtc_FpgaBrisaOut.h"

#include "XDevFpga.h"

XDevCrtcFpgaBrisaOut::XDevCrtcFpgaBrisaOut(XDevFpga& fpga, unsigned int index, unsigned int registerBase,
                                           unsigned int i2cAddress, XI2c& bus)
    : XDevCrtcFpgaDaz1(eCrtcFpgaBrisaOut, fpga, index, registerBase, i2cAddress, bus, eLayout5,
                       GetMaxPorch(fpga.GetVersion()), fpga.GetVersion() != sc_uiNoSoftVidResetFirmware)
{
}

uint32_t XDevCrtcFpgaBrisaOut::GetMaxPorch(unsigned int firmware)
{
    // The first wide-porch firmware itself gets the wider limit.
    return firmware >= sc_uiFirstWidePorchFirmware ? sc_uiMaxWidePorch : sc_uiMaxPorch;
}
