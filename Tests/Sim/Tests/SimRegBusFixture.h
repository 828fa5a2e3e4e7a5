// Fixture of the model tests that reach a device with 2-byte register
// numbers through raw transfers on a simulated bus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SimI2cBus.h"

namespace
{

class SimRegBusFixture : public testing::Test
{
protected:
    explicit SimRegBusFixture(uint8_t address) : m_ucAddress(address) {}

    // One write transfer: 2-byte register number, then the data.
    void Write(uint32_t reg, const std::vector<uint8_t>& data)
    {
        m_oBus.Start(m_ucAddress);
        m_oBus.Write(static_cast<uint8_t>(reg >> 8));
        m_oBus.Write(static_cast<uint8_t>(reg));
        for (uint8_t byte : data)
            m_oBus.Write(byte);
        m_oBus.Stop();
    }

    // The register number, then count bytes read after a repeated start.
    std::vector<uint8_t> Read(uint32_t reg, unsigned int count)
    {
        m_oBus.Start(m_ucAddress);
        m_oBus.Write(static_cast<uint8_t>(reg >> 8));
        m_oBus.Write(static_cast<uint8_t>(reg));
        m_oBus.Start(static_cast<uint8_t>(m_ucAddress | 1));
        std::vector<uint8_t> data;
        for (unsigned int i = 0; i < count; ++i)
            data.push_back(m_oBus.Read(i + 1 < count));
        m_oBus.Stop();
        return data;
    }

    const uint8_t m_ucAddress;
    SimI2cBus m_oBus;
};

} // namespace
