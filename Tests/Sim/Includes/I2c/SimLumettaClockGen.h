// The Lumetta UHD board's clock-generator chip on the I2C bus simulator:
// one-byte register numbers over two pages of 256 registers (register 255
// selects the page, in both pages), a status register 218 whose bit 2 and
// bits 0x15 clear after scripted numbers of reads, and an access log that
// tells plain writes from read-modify-writes.
//
//   SimI2cBus bus;  SimLumettaClockGen chip;  bus.Attach(0xD0, chip);
//   chip.SetStatusScript(100, 1);       // bit 2 clear from the 100th read, 0x15 from the next
//   chip.GetAccesses();                 // {{write?, page, reg, value}, ...}
//   chip.GetStatusReads();              // reads of register 218
//
// Thread-safe: the device's recursive lock guards registers and logs.
#pragma once

#include <cstdint>
#include <vector>

#include "SimI2cBus.h"

class SimLumettaClockGen : public SimI2cRegDevice
{
public:
    struct SAccess
    {
        bool m_bWrite;
        uint8_t m_ucPage;
        uint8_t m_ucReg;
        uint8_t m_ucValue;
    };

    SimLumettaClockGen();

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;

    // Bit 2 of register 218 reads set until its n-th read (from now on)
    // shows it clear; bits 0x15 then stay set for m more reads. A negative
    // count never clears.
    void SetStatusScript(int bit2Reads, int lowBitsReads);
    void SetRegister(uint8_t page, uint8_t reg, uint8_t value);
    uint8_t GetRegister(uint8_t page, uint8_t reg) const;
    std::vector<SAccess> GetAccesses() const;
    int GetStatusReads() const;
    void ClearLog();

private:
    uint8_t m_aaucRegs[2][256] = {};
    uint8_t m_ucPage = 0;
    uint8_t m_ucPointer = 0;
    bool m_bHavePointer = false;
    int m_iBit2Reads = 1;
    int m_iLowBitsReads = 0;
    int m_iStatusReads = 0;
    std::vector<SAccess> m_aoAccesses;
};
