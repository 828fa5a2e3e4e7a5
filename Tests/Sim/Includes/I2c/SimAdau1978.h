// The ADAU1978 audio converter on the I2C bus simulator: one-byte register
// numbers, the registers its driver uses (0x00 master power, 0x01 PLL
// control, 0x05 and 0x06 serial port), every byte written and read logged in
// bus order, the test-clock time of each master-power write, and its power
// line on a SimIoPin (while the line is driven low the chip is off and
// answers nothing).
//
//   SimI2cBus bus;  SimAdau1978 adc;  bus.Attach(0x22, adc);
//   adc.SetPllControl(0x49);             // what the power-up reads
//   SimIoPin power(os, "AdcPower");  adc.WatchPowerLine(power);
//   adc.GetWritesOf(0x01);               // {0x49, 0x49}
//   adc.GetPowerLineLog();               // {{low, ms}, {high, ms}}
//   adc.IsPoweredUp();                   // master power bit 0
//
// Its interrupt lines are plain SimIoPins the test drives low.
// Thread-safe: the device's recursive lock guards registers and logs.
#pragma once

#include <cstdint>
#include <vector>

#include "SimI2cLoggedRegDevice.h"
#include "XIoPin.h"

class SimIoPin;

class SimAdau1978 : public SimI2cLoggedRegDevice
{
public:
    static constexpr uint8_t sc_ucMasterPower = 0x00;
    static constexpr uint8_t sc_ucPllControl = 0x01;
    static constexpr uint8_t sc_ucSaiCtrl0 = 0x05;
    static constexpr uint8_t sc_ucSaiCtrl1 = 0x06;

    struct STimedWrite
    {
        uint8_t m_ucValue;
        uint64_t m_ulTimeMs; // OsServices clock (the test clock under SimClock)
    };
    struct SLineChange
    {
        XIoPin::EPinState m_eLevel;
        uint64_t m_ulTimeMs;
    };

    SimAdau1978();

    void SetRegister(uint8_t reg, uint8_t value) { Poke(reg, value); }
    uint8_t GetRegister(uint8_t reg) const { return Peek(reg); }
    void SetPllControl(uint8_t value) { Poke(sc_ucPllControl, value); }
    bool IsPoweredUp() const { return (Peek(sc_ucMasterPower) & 0x01) != 0; }
    std::vector<STimedWrite> GetMasterPowerWrites() const;

    // Records the levels driven on the line; low keeps the chip off the bus.
    void WatchPowerLine(SimIoPin& pin);
    std::vector<SLineChange> GetPowerLineLog() const;

    bool OnStart(bool read) override;

private:
    std::vector<STimedWrite> m_aoPowerWrites;
    std::vector<SLineChange> m_aoLine;
    bool m_bOff = false;
};
