// The PMBUS responders: the bytes a master reads from their registers, and a
// scripted failure that ends after the transfers it names.
#include <gtest/gtest.h>

#include <vector>

#include "SimPmbusDevices.h"

namespace
{
// A register read as a master sends it: write the register number, then read.
bool ReadRegister(SimI2cBus& bus, uint8_t address, uint8_t reg, std::vector<uint8_t>& bytes)
{
    const bool ok = bus.Start(address) && bus.Write(reg) && bus.Start(static_cast<uint8_t>(address | 1));
    for (size_t i = 0; ok && i < bytes.size(); ++i)
        bytes[i] = bus.Read(i + 1 < bytes.size());
    bus.Stop();
    return ok;
}

TEST(SimPmbusDevicesTest, RegistersMostSignificantByteFirst)
{
    SimI2cBus bus;
    SimTemperatureSensor sensor;
    SimBaseBoardFpga fpga;
    bus.Attach(SimTemperatureSensor::sc_ucAddress, sensor);
    bus.Attach(SimBaseBoardFpga::sc_ucAddress, fpga);
    sensor.SetReading(0xFF, 0xF0);
    fpga.SetId(0x12345678);
    fpga.SetVersion(0x0A0B0C0D);

    const struct
    {
        const char* m_szCase;
        uint8_t m_ucAddress;
        uint8_t m_ucReg;
        std::vector<uint8_t> m_aucBytes;
    } cases[] = {
        {"sensor reading", 0x90, 0, {0xFF, 0xF0}},
        {"FPGA id", 0x8C, 0, {0x12, 0x34, 0x56, 0x78}},
        {"FPGA version", 0x8C, 6, {0x0A, 0x0B, 0x0C, 0x0D}},
        {"FPGA word at 2", 0x8C, 2, {0x56, 0x78, 0x00, 0x00}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        std::vector<uint8_t> bytes(c.m_aucBytes.size(), 0xEE);
        ASSERT_TRUE(ReadRegister(bus, c.m_ucAddress, c.m_ucReg, bytes));
        EXPECT_EQ(c.m_aucBytes, bytes);
    }
}

TEST(SimPmbusDevicesTest, ScriptedFailures)
{
    SimI2cBus bus;
    SimTemperatureSensor sensor;
    bus.Attach(SimTemperatureSensor::sc_ucAddress, sensor);
    sensor.SetReading(0x19, 0x00);
    std::vector<uint8_t> bytes(2, 0);
    // One failed transfer, then the reading.
    sensor.NackNextAddresses(1);
    EXPECT_FALSE(ReadRegister(bus, 0x90, 0, bytes));
    ASSERT_TRUE(ReadRegister(bus, 0x90, 0, bytes));
    EXPECT_EQ((std::vector<uint8_t>{0x19, 0x00}), bytes);
    sensor.SetAbsent(true);
    EXPECT_FALSE(ReadRegister(bus, 0x90, 0, bytes));
}
} // namespace
