// FPGA client of the second IpKvm input FPGA: the same registers, flash and
// EDID buffers as the first one's client.
#pragma once

#include "XDevFpgaClient_IpKvmInF0.h"

class XDevFpgaClientIpKvmInF1 : public XDevFpgaClientIpKvmInF0
{
public:
    XDevFpgaClientIpKvmInF1(XServicesCore& services, XI2c& bus, unsigned int i2cAddress, unsigned char phase);
    ~XDevFpgaClientIpKvmInF1() override;
};
