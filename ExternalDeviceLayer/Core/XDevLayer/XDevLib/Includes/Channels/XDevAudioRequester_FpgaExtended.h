// The audio requester whose two slots are the bridge's virtual-stream
// descriptors 64 v and 64 v + 1, v being the bridge port's virtual-stream
// number (a bridge port in master mode). See XDevAudioRequesterFpga.
#pragma once

#include "XDevAudioRequester_Fpga.h"

class XDevAudioRequesterFpgaExtended : public XDevAudioRequesterFpga
{
public:
    XDevAudioRequesterFpgaExtended(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg,
                                   XDevFpgaBrgPort& brgPort, XDevFpgaIoMngt& ioMngt, PFNEventCallback callback,
                                   void* context);

    LStatus InitDescriptors() override;
    LStatus ReleaseDescriptors() override;
    LStatus SetDescriptor(const XPlane* plane, unsigned int index) override;
};
