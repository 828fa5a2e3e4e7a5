// The Ostrel40 board's input FPGA: its row of the family's rules.
#include "XDevDecoderFpga.h"

// In the order of the fields of SRules.
// clang-format off
const XDevDecoderFpga::SRules XDevDecoderFpgaOstrel40::sc_oRules = {
    eFamilyMapOnly, 0,
    sc_oAlways,
    sc_oNever,
    sc_oNever,
    sc_oNever,
    sc_oNever, false,
    true,                    // separator before the engine
    true,
    false,
    true,
    sc_oAlways, false,
    sc_oAlways,
    sc_oAlways,
    true,                    // the three counters at one register
    false};
// clang-format on

XDevDecoderFpgaOstrel40::XDevDecoderFpgaOstrel40(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                                                 unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                                 XDevVin* captureEngine, XIoPin* interruptPin,
                                                 int (*sourceChange)(void*), void* sourceChangeData)
    : XDevDecoderFpga(sc_oRules, services, fpga, bridge, registerBase, i2cAddress, bus, captureEngine, interruptPin,
                      sourceChange, sourceChangeData)
{
}
