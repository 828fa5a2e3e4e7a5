// The audio-input engine whose two slots are the chip FPGA port's descriptor
// slots 2m and 2m + 1 of one memory-buffer id m taken from the bridge's table
// (a bridge port in slave mode). See XDevAin.
#pragma once

#include "XDevAin.h"

class XDevAinKv5Basic : public XDevAin
{
public:
    XDevAinKv5Basic(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                    XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, PFNBufferCallback callback, void* context,
                    PFNBufferAnswerCallback refused = nullptr, PFNBufferAnswerCallback accepted = nullptr);

    // Takes one id and its two slots; -7 when none is free or the pair is
    // refused (the id then goes back).
    LStatus InitDescriptors() override;
    LStatus ReleaseDescriptors() override;
    LStatus SetDescriptor(const XPlane* plane, unsigned int index) override;
};
