// A TI CDCE913 clock synthesizer on the I2C bus simulator, in its byte-access
// form: register number 0x80 | register address, one byte per register.
// Decodes the PLL registers into the chip's output for checks:
//
//   SimI2cBus bus;
//   SimCdce913 chip;
//   bus.Attach(0xCA, chip);
//   ... driver programs 98304 kHz ...
//   chip.GetN();            // 2119 (registers 0x18, 0x19)
//   chip.GetM();            // 291: from N x 2^P = M x Q + R
//   chip.GetOutputKHz();    // 98304.1 (27 MHz x N / M / P divider)
//   chip.IsPllRunning();    // register 0x01 bit 0 set, bit 4 clear
//
// Every write is logged as (register address, value), in order; writes whose
// register number lacks the byte-access bit are counted apart.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimCdce913 : public SimI2cRegDevice
{
public:
    static constexpr uint8_t sc_ucByteAccess = 0x80;

    struct SWrite
    {
        uint8_t m_ucReg; // register address (without the byte-access bit)
        uint8_t m_ucValue;

        bool operator==(const SWrite& other) const { return m_ucReg == other.m_ucReg && m_ucValue == other.m_ucValue; }
    };

    SimCdce913();

    // A register by its address.
    void SetReg(uint8_t reg, uint8_t value);
    uint8_t GetReg(uint8_t reg) const;

    // The PLL 1 fields of registers 0x18 to 0x1B and the P divider of
    // registers 0x02 and 0x03.
    uint32_t GetN() const;
    uint32_t GetR() const;
    uint32_t GetQ() const;
    uint32_t GetP() const;
    uint32_t GetVcoRange() const;
    uint32_t GetPdiv() const;
    // M of N x 2^P = M x Q + R; 0 when Q is 0 or the equation has no
    // integer solution.
    uint32_t GetM() const;
    double GetVcoMHz() const;
    // 0 when M or the P divider is 0.
    double GetOutputKHz() const;
    // Register 0x01: bit 0 set and bit 4 clear.
    bool IsPllRunning() const;

    std::vector<SWrite> GetWrites() const;
    int GetBlockWrites() const;
    void ClearLog();

private:
    void Hook(uint8_t reg);

    mutable std::mutex m_oLogLock;
    std::vector<SWrite> m_aoWrites;
    int m_iBlockWrites = 0;
};
