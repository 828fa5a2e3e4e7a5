// The STDP4020 DisplayPort receiver on the I2C bus simulator: one-byte
// register numbers, 16-bit registers sent most significant byte first, a
// write log with the test-clock time of each write, the LVDS output mode
// register and a reset line on a SimIoPin (high holds the chip in reset).
//
//   SimI2cBus bus;  SimStdp4020 chip;  bus.Attach(0x90, chip);
//   chip.SetRegister(0x1D, 0x801B);        // stable, YCbCr 4:2:2, BT.709, 8-bit
//   chip.SetInput(1920, 1080, 2200, 1125);
//   chip.GetWrites();                      // {{reg, value, ms}, ...}
//   SimIoPin reset(os, "StdpReset");  chip.WatchResetLine(reset);
//   chip.GetResetPulses();                 // 1 after a reset pulse
//
// Thread-safe: the device's recursive lock guards registers and logs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "SimI2cBus.h"

class SimIoPin;

class SimStdp4020 : public SimI2cRegDevice
{
public:
    struct SWrite
    {
        uint8_t m_ucReg;
        uint16_t m_usValue;
        uint64_t m_ulTimeMs; // OsServices clock (the test clock under SimClock)
    };

    SimStdp4020();

    bool OnStart(bool read) override;
    bool OnWrite(uint8_t byte) override;
    uint8_t OnRead() override;

    void SetRegister(uint8_t reg, uint16_t value);
    uint16_t GetRegister(uint8_t reg) const;
    // Active and total sizes (registers 0x1E, 0x1F, 0x20, 0x21).
    void SetInput(uint16_t hActive, uint16_t vActive, uint16_t hTotal, uint16_t vTotal);
    std::vector<SWrite> GetWrites() const;
    // Reads begun at each register.
    unsigned int GetReadsOf(uint8_t reg) const;
    void ClearLog();
    // Data bytes written to that register are not acknowledged (-1: none).
    void RefuseWritesTo(int reg);

    // Counts the pulses (high, then low) driven on the reset line.
    void WatchResetLine(SimIoPin& pin);
    int GetResetPulses() const;
    bool IsInReset() const;

private:
    std::map<uint8_t, uint16_t> m_oRegs;
    std::vector<SWrite> m_aoWrites;
    std::map<uint8_t, unsigned int> m_oReads;
    uint8_t m_ucPointer = 0;
    bool m_bHavePointer = false;
    bool m_bHighByte = true;
    uint8_t m_ucHigh = 0;
    bool m_bInReset = false;
    int m_iResetPulses = 0;
    int m_iRefusedReg = -1;
};
