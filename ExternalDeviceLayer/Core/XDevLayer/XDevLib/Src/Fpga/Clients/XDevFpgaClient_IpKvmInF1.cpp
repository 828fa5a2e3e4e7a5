/*
 * Reuses XDevFpgaClientIpKvmInF0 as it is; the constructor forwards its arguments and adds no
 * steps.
 */
#include "XDevFpgaClient_IpKvmInF1.h"

XDevFpgaClientIpKvmInF1::XDevFpgaClientIpKvmInF1(XServicesCore& services, XI2c& bus, unsigned int i2cAddress,
                                                 unsigned char phase)
    : XDevFpgaClientIpKvmInF0(services, bus, i2cAddress, phase)
{
}

XDevFpgaClientIpKvmInF1::~XDevFpgaClientIpKvmInF1() {}
