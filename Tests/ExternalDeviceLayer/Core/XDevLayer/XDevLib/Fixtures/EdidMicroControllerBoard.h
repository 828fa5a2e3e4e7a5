// A board with the EDID microcontroller: the model (its registers at 0x68,
// its EDID memory at 0xA0) on a simulated bus, services, and the test clock
// for the one-second hot-plug holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimEdidMicroController.h"
#include "SimI2cBus.h"
#include "XDevEdidMicroController.h"
#include "XServices.h"
#include "XServicesCore.h"

class EdidMicroControllerBoard : public testing::Test
{
public:
    typedef SimEdidMicroController::SCommand SCommand;

protected:
    static constexpr uint8_t sc_ucAddress = 0x68;

    EdidMicroControllerBoard() { m_oMc.Attach(m_oBus, sc_ucAddress); }

    std::unique_ptr<XDevEdidMicroController> Make(unsigned int port)
    {
        return std::unique_ptr<XDevEdidMicroController>(
            new XDevEdidMicroController(m_oServices, m_oI2c, m_oI2c.GetMaxFreqInHz(), port, sc_ucAddress));
    }

    // The register commands as (register, data) pairs, without their times.
    std::vector<std::vector<uint8_t>> Commands() const
    {
        std::vector<std::vector<uint8_t>> commands;
        for (const SCommand& command : m_oMc.GetCommands())
        {
            std::vector<uint8_t> bytes = {command.m_ucReg};
            bytes.insert(bytes.end(), command.m_aucData.begin(), command.m_aucData.end());
            commands.push_back(bytes);
        }
        return commands;
    }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr};
    XServices m_oServices{&m_oCore, nullptr, nullptr, nullptr};
    SimI2cBus m_oBus;
    SimEdidMicroController m_oMc;
    SimI2c m_oI2c{m_oBus, "I2c1", 100000};
};
