// Two responders of a board's PMBUS: the temperature sensor (two bytes at
// register 0) and the base board's FPGA of the development kit (its id, four
// bytes at register 0, and its version, four bytes at register 6, most
// significant byte first). Both are plain register files with one-byte
// register numbers; their scripted failures are those of SimI2cRegDevice.
//
//   SimI2cBus bus;
//   SimTemperatureSensor sensor;  bus.Attach(SimTemperatureSensor::sc_ucAddress, sensor);
//   sensor.SetReading(0x19, 0x00);        // 25.0 degrees Celsius, 12-bit form
//   sensor.NackNextAddresses(1);          // the next transfer fails, the one after it succeeds
//   SimBaseBoardFpga fpga;        bus.Attach(SimBaseBoardFpga::sc_ucAddress, fpga);
//   fpga.SetId(0x12345678);  fpga.SetVersion(0x01020304);
//
// Thread-safe as SimI2cRegDevice is.
#pragma once

#include <cstdint>

#include "SimI2cBus.h"

class SimTemperatureSensor : public SimI2cRegDevice
{
public:
    static constexpr uint8_t sc_ucAddress = 0x90;

    SimTemperatureSensor() : SimI2cRegDevice(1) {}

    // The two bytes the sensor returns from register 0.
    void SetReading(uint8_t first, uint8_t second)
    {
        Poke(0, first);
        Poke(1, second);
    }
};

class SimBaseBoardFpga : public SimI2cRegDevice
{
public:
    static constexpr uint8_t sc_ucAddress = 0x8C;
    static constexpr uint8_t sc_ucRegId = 0;
    static constexpr uint8_t sc_ucRegVersion = 6;

    SimBaseBoardFpga() : SimI2cRegDevice(1) {}

    void SetId(uint32_t id) { PokeWord(sc_ucRegId, id); }
    void SetVersion(uint32_t version) { PokeWord(sc_ucRegVersion, version); }

private:
    void PokeWord(uint8_t reg, uint32_t value)
    {
        for (unsigned int i = 0; i < 4; ++i)
            Poke(reg + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
    }
};
