// The Brisa input board's FPGA: its row of the family's rules.
#include "XDevDecoderFpga.h"

#include "XDevDecoderFpgaPrivate.h"

using XDevDecoderFpgaRules::Above;
using XDevDecoderFpgaRules::UpTo;

// In the order of the fields of SRules.
// clang-format off
const XDevDecoderFpga::SRules XDevDecoderFpgaBrisa::sc_oRules = {
    eFamilyMapOnly, 0,
    Above(0x10E98),
    {0x10EB2, 0x10EB3},      // pixel mode in detection at 0x10EB3 only
    {0x10F02, 0x10F6F},
    sc_oNever,
    UpTo(0x10DA8), false,
    false,
    true,
    true,                    // time-out keeps this decoder's cache
    true,
    sc_oAlways, false,
    Above(0x10E98),
    Above(0x10EB2),
    false, false};
// clang-format on

XDevDecoderFpgaBrisa::XDevDecoderFpgaBrisa(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                                           unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                           XDevVin* captureEngine, XIoPin* interruptPin, int (*sourceChange)(void*),
                                           void* sourceChangeData)
    : XDevDecoderFpga(sc_oRules, services, fpga, bridge, registerBase, i2cAddress, bus, captureEngine, interruptPin,
                      sourceChange, sourceChangeData)
{
}
