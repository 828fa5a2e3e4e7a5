// The core-initialisation device of a chip (clocks, memory controller, memory
// test). The context clears the initialised mark and runs the initialisation.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XDev.h"

class XDevCoreInit : public XDev
{
public:
    // Use of a display/FPGA port for the memory arbitration.
    enum EPortConfig : int32_t
    {
        ePortConfigNone = 0,    // port unused
        ePortConfigDisplay = 1, // a chip CRTC requester scans out through the port
        ePortConfigFpgaOut = 2, // an FPGA requester sends a surface to the port's FPGA
        ePortConfigFpgaIn = 3,  // the video-input block captures from the port's FPGA
    };

    XDevCoreInit() : XDev(eTypeCoreInit) {}
    ~XDevCoreInit() override {}

    LStatus Reset(int mode) override { return XDev::Reset(mode); }
    // 0 after clearing the chip's initialised mark, -1 when it was not set.
    virtual LStatus ClearInitialized() = 0;
    virtual int IsHardwareInitialize() = 0;
    // Negative on failure; 0 or positive on success (1: already initialised).
    virtual LStatus InitializeHardware() = 0;
    virtual int IsDriverRunning() const = 0;
    virtual LStatus PortArbitration(unsigned int port, EPortConfig config) = 0;
};
