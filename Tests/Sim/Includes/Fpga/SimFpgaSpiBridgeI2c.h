// An XI2c straight on an FPGA's SPI bridge, without the bus, its log and the
// register device: for drivers that poll the flash behind the bridge many
// thousand times (busy waits).
//
//   SimBoardFpga fpga;
//   SimSpiNorFlash flash(0x800000, 0xEF, 0x16);
//   SimFpgaSpiBridge bridge(fpga, flash);
//   SimFpgaSpiBridgeI2c i2c(bridge, 0x64);
//   XDevEepromFpga eeprom(core, i2c, 0x64);   // transfers reach the bridge directly
//
// Sessions nest on the calling thread (one id, 1). A transfer succeeds for
// the bridge's device address with two-byte register addresses, in an open
// session, on the bridge's registers (a write of control or data out, a read
// of data in; bytes of one transfer go to consecutive registers, as on the
// register device); anything else fails. Not thread-safe: one thread drives it.
#pragma once

#include "SimFpgaSpiBridge.h"
#include "XI2c.h"

class SimFpgaSpiBridgeI2c : public XI2c
{
public:
    SimFpgaSpiBridgeI2c(SimFpgaSpiBridge& bridge, unsigned int deviceAddress);

    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override;
    LStatus Close(unsigned int session) override;
    LStatus Write(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize,
                  unsigned int subAddress, unsigned char const* data, unsigned int count) override;
    LStatus Read(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int subAddress,
                 unsigned char* data, unsigned int count) override;

    int GetOpenCount() const { return m_iOpenCount; }

private:
    bool Accepts(unsigned int session, unsigned int deviceAddress, unsigned int subAddressSize) const;

    SimFpgaSpiBridge& m_roBridge;
    const unsigned int m_uiDeviceAddress;
    int m_iOpenCount = 0;
};
