// The power-management microcontroller on the I2C bus simulator: identity
// "PMC_UC" at 0x2A, control registers 0x00-0x03, error log 0x0C (4 bytes),
// build 0x60 (4 bytes). Every write is logged with the value it replaced.
//
//   SimI2cBus bus;  SimPmcMicroController pmc;  bus.Attach(0x5A, pmc);
//   pmc.Poke(0x03, 0xC1);
//   ... driver writes ...
//   pmc.GetWritesOf(0x03);          // {0xE5}
//   pmc.GetMultiBitWrites(0x00);    // writes that changed more than one bit
//
// Thread-safe: the device's recursive lock guards the registers and the log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimI2cLoggedRegDevice.h"

class SimPmcMicroController : public SimI2cLoggedRegDevice
{
public:
    SimPmcMicroController();

    void SetIdentity(const std::string& text);
    void SetBuild(const std::vector<uint8_t>& bytes);
    // Writes of reg that changed more than one bit of the stored value.
    unsigned int GetMultiBitWrites(uint8_t reg) const;
};
