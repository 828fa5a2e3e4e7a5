// Raw register transfers on a simulated bus for the model tests: devices
// with 2-byte register numbers (the FPGA and its clients), through the free
// functions or the fixture, and multi-map chips with 1-byte register numbers
// at several addresses, through the map fixture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SimI2cBus.h"

// One write transfer: 2-byte register number, then the data.
inline void SimRegWrite(SimI2cBus& bus, uint8_t address, uint32_t reg, const std::vector<uint8_t>& data)
{
    bus.Start(address);
    bus.Write(static_cast<uint8_t>(reg >> 8));
    bus.Write(static_cast<uint8_t>(reg));
    for (uint8_t byte : data)
        bus.Write(byte);
    bus.Stop();
}

// The 2-byte register number, then count bytes read after a repeated start.
inline std::vector<uint8_t> SimRegRead(SimI2cBus& bus, uint8_t address, uint32_t reg, unsigned int count)
{
    bus.Start(address);
    bus.Write(static_cast<uint8_t>(reg >> 8));
    bus.Write(static_cast<uint8_t>(reg));
    bus.Start(static_cast<uint8_t>(address | 1));
    std::vector<uint8_t> data;
    for (unsigned int i = 0; i < count; ++i)
        data.push_back(bus.Read(i + 1 < count));
    bus.Stop();
    return data;
}

class SimRegBusFixture : public testing::Test
{
protected:
    explicit SimRegBusFixture(uint8_t address) : m_ucAddress(address) {}

    void Write(uint32_t reg, const std::vector<uint8_t>& data) { SimRegWrite(m_oBus, m_ucAddress, reg, data); }

    std::vector<uint8_t> Read(uint32_t reg, unsigned int count) { return SimRegRead(m_oBus, m_ucAddress, reg, count); }

    const uint8_t m_ucAddress;
    SimI2cBus m_oBus;
};

// A chip whose maps answer at several addresses, each with 1-byte register
// numbers.
class SimMapBusFixture : public testing::Test
{
protected:
    void WriteReg(uint8_t address, uint8_t reg, uint8_t value)
    {
        ASSERT_TRUE(m_oBus.Start(address));
        m_oBus.Write(reg);
        m_oBus.Write(value);
        m_oBus.Stop();
    }

    // -1 when nothing answers.
    int ReadReg(uint8_t address, uint8_t reg)
    {
        if (!m_oBus.Start(address))
        {
            m_oBus.Stop();
            return -1;
        }
        m_oBus.Write(reg);
        m_oBus.Start(static_cast<uint8_t>(address | 1));
        const uint8_t value = m_oBus.Read(false);
        m_oBus.Stop();
        return value;
    }

    SimI2cBus m_oBus;
};
