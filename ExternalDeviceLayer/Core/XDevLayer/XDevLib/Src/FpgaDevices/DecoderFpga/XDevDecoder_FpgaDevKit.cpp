// The development kit's HDMI-input FPGA: its row of the family's rules.
#include "XDevDecoderFpga.h"

#include "XDevDecoderFpgaPrivate.h"

using XDevDecoderFpgaRules::Above;
using XDevDecoderFpgaRules::UpTo;

// In the order of the fields of SRules.
// clang-format off
const XDevDecoderFpga::SRules XDevDecoderFpgaDevKit::sc_oRules = {
    eDevKitMovedStages, 0x1001A,
    Above(0x101A1),          // pixel mode at construction
    Above(0x101A1),          // pixel mode in detection
    {0x101C9, 0x10203},      // early plane separator
    {0x100A3, 0x100A4},      // separator 1000 ms after the engine's start
    UpTo(0x10054), false,    // no alternate mode (any FPGA of the kind)
    false,                   // separator after the engine
    true,                    // measured pixel clock
    false,                   // time-out empties both caches
    false,                   // no stability check
    Above(0x101A1), false,   // interrupt operations
    Above(0x101A1),          // status header and horizontal counter
    Above(0x101AE),          // all three counters
    false, false};
// clang-format on

XDevDecoderFpgaDevKit::XDevDecoderFpgaDevKit(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                                             unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                             XDevVin* captureEngine, XIoPin* interruptPin, int (*sourceChange)(void*),
                                             void* sourceChangeData)
    : XDevDecoderFpga(sc_oRules, services, fpga, bridge, registerBase, i2cAddress, bus, captureEngine, interruptPin,
                      sourceChange, sourceChangeData)
{
}
