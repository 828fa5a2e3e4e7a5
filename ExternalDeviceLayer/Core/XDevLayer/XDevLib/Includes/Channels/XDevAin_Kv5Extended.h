// The audio-input engine whose two slots are the bridge's virtual-stream
// descriptors 64 v and 64 v + 1, v being the bridge port's virtual-stream
// number (a bridge port in master mode). See XDevAin.
#pragma once

#include "XDevAin.h"

class XDevAinKv5Extended : public XDevAin
{
public:
    XDevAinKv5Extended(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                       XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, PFNBufferCallback callback, void* context,
                       PFNBufferAnswerCallback refused = nullptr, PFNBufferAnswerCallback accepted = nullptr);

    LStatus InitDescriptors() override;
    LStatus ReleaseDescriptors() override;
    LStatus SetDescriptor(const XPlane* plane, unsigned int index) override;
};
