// The Daz1 FPGAs (FPGA-port and DVO kinds): its row of the family's rules.
#include "XDevDecoderFpga.h"

#include "XDevDecoderFpgaPrivate.h"

using XDevDecoderFpgaRules::Above;
using XDevDecoderFpgaRules::UpTo;

// In the order of the fields of SRules.
// clang-format off
const XDevDecoderFpga::SRules XDevDecoderFpgaDaz1::sc_oRules = {
    eDaz1DvoOldMap, 0x2006A,
    Above(0x1A2),
    Above(0x1A2),
    {0x1B0, 0x1B5},
    sc_oNever,
    UpTo(0x20348), true,     // only a Daz1-DVO FPGA lacks the alternate mode
    false,
    false,                   // the receiver's pixel clock
    false,
    true,
    sc_oAlways, true,        // the Daz1 gates
    Above(0x1A2),
    Above(0x1A2),
    false, false};
// clang-format on

XDevDecoderFpgaDaz1::XDevDecoderFpgaDaz1(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                                         unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                         XDevVin* captureEngine, XIoPin* interruptPin, int (*sourceChange)(void*),
                                         void* sourceChangeData)
    : XDevDecoderFpga(sc_oRules, services, fpga, bridge, registerBase, i2cAddress, bus, captureEngine, interruptPin,
                      sourceChange, sourceChangeData)
{
}
