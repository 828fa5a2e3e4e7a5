// The scripted temperature sensor: values in script order, the last one
// repeating, one recorded read per 2-byte transfer.
#include <gtest/gtest.h>

#include <vector>

#include "SimFpgaTemperatureScript.h"
#include "SimI2cBus.h"

namespace SimFpgaTemperatureScriptTests
{

// Reads the scripted sensor over the simulated bus at register 0x4001, then checks the values and
// the model's own count of reads. Each ReadSensor call uses up one script entry until the last is
// reached.
constexpr uint8_t sc_ucAddress = 0x64;

uint16_t ReadSensor(SimI2cBus& bus)
{
    bus.Start(sc_ucAddress);
    bus.Write(0x40);
    bus.Write(0x01);
    bus.Start(sc_ucAddress | 1);
    // The acknowledge asks for the second byte, and the value arrives low byte first.
    const uint8_t low = bus.Read(true);
    const uint8_t high = bus.Read(false);
    bus.Stop();
    return static_cast<uint16_t>(low | high << 8);
}

TEST(SimFpgaTemperatureScriptTest, ValuesInOrderThenTheLastRepeats)
{
    SimI2cBus bus;
    SimI2cRegDevice device(2);
    bus.Attach(sc_ucAddress, device);
    SimFpgaTemperatureScript sensor(device, 0x4001);
    // RawOfCode puts the code in the upper 12 bits: 0xA00 becomes 0xA000.
    sensor.SetScript({0x1230, SimFpgaTemperatureScript::RawOfCode(0xA00)});

    EXPECT_EQ(0x1230, ReadSensor(bus));
    EXPECT_EQ(0xA000, ReadSensor(bus));
    EXPECT_EQ(0xA000, ReadSensor(bus));
    EXPECT_EQ(3, sensor.GetReads());
    EXPECT_EQ(3u, sensor.GetReadTimesNs().size());
    EXPECT_TRUE(sensor.WaitForReads(3, 0));
    // Nothing else reads the sensor, so a fourth read never comes and the wait gives up.
    EXPECT_FALSE(sensor.WaitForReads(4, 1));
}


} // namespace SimFpgaTemperatureScriptTests
