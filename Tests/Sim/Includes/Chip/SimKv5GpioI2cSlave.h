// The bit-level I2C slave of a software bus on two general-purpose lines of
// a simulated Kv5 chip (a board's "PMBUS" on lines 31 and 30): the layer's
// bit-banged master drives the lines through their GPIO registers, the slave
// decodes them with SimI2cLineSlave's decoder and forwards every byte to a
// SimI2cBus, on which device models hang as on any other bus.
//
//   SimI2cBus pmbus;
//   SimKv5GpioI2cSlave slave(pmbus, regs, gpio, 31, 30);   // SCL, SDA
//   SimTessaro tessaro;  pmbus.Attach(0x8C, tessaro);
//   ... the layer's XI2cStdSw on chip pins 31 and 30 reads 0x8C ...
//   slave.GetStarts();                                     // STARTs seen
//
// A line is pulled low by the master while it is an output (direction bit
// set) driving 0; the slave shows the wired-AND level on the line's input
// bit (SimKv5Gpio::SetInputLevel). The slave owns the write behaviour of the
// lines' GPIO registers while it lives.
//
// Thread-safe: the decoder runs under the register file's lock, the lock the
// register writes that drive it already hold.
#pragma once

#include <cstdint>

#include "SimI2cMasters.h"
#include "SimKv5Gpio.h"
#include "SimRegFile.h"

class SimKv5GpioI2cSlave : public SimI2cLineSlave
{
public:
    SimKv5GpioI2cSlave(SimI2cBus& bus, SimRegFile& regs, SimKv5Gpio& gpio, uint32_t sclLine, uint32_t sdaLine);
    ~SimKv5GpioI2cSlave() override;

protected:
    bool IsSclDrivenLow() const override { return IsDrivenLow(m_uiScl); }
    bool IsSdaDrivenLow() const override { return IsDrivenLow(m_uiSda); }
    void ShowLevels(bool scl, bool sda) override;

private:
    bool IsDrivenLow(uint32_t line) const;

    SimRegFile& m_roRegs;
    SimKv5Gpio& m_roGpio;
    const uint32_t m_uiScl;
    const uint32_t m_uiSda;
};
