// A board with an LT86102SX splitter: the chip model on a simulated bus, its
// enable line (high = enabled) and interrupt line, a plain interrupt manager,
// services over them, and two monitors behind the outputs. Sleeps run on the
// test clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimLt86102sx.h"
#include "XDevSplitterLT86102SX.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

class Lt86102sxBoard : public testing::Test
{
public:
    typedef SimI2cLoggedRegDevice::SWrite SWrite;

protected:
    static constexpr uint8_t sc_ucAddress = 0x70;

    Lt86102sxBoard()
    {
        m_oChip.Attach(m_oBus, sc_ucAddress);
        m_oChip.ConnectPins(&m_oEnablePin, &m_oInterruptPin);
        m_oInterruptPin.SetInputLevelQuietly(XIoPin::eStateLow);
        for (unsigned int output = 0; output < 2; ++output)
        {
            m_aucMonitor[output].resize(256);
            for (unsigned int i = 0; i < 256; ++i)
                m_aucMonitor[output][i] = static_cast<uint8_t>(output == 0 ? i : 0x80 ^ (i * 7));
            m_oChip.SetMonitorEdid(output, m_aucMonitor[output]);
        }
    }

    std::unique_ptr<XDevSplitterLT86102SX> Make()
    {
        return std::unique_ptr<XDevSplitterLT86102SX>(new XDevSplitterLT86102SX(
            m_oServices, m_oI2c, m_oI2c.GetMaxFreqInHz(), sc_ucAddress, m_oEnable, m_oInterruptPin, "Splitter"));
    }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    XInterruptMgr m_oInterruptMgr{m_oOs, nullptr};
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr};
    XServices m_oServices{&m_oCore, &m_oInterruptMgr, nullptr, nullptr};
    SimI2cBus m_oBus;
    SimLt86102sx m_oChip;
    SimI2c m_oI2c{m_oBus, "I2c0", 400000};
    SimIoPin m_oEnablePin{m_oOs, "SplitterEnable"};
    SimIoPin m_oInterruptPin{m_oOs, "SplitterInt"};
    XIoPinCtrl m_oEnable{m_oEnablePin, XIoPin::eStateHigh, XIoPin::eStateLow};
    std::vector<uint8_t> m_aucMonitor[2];
};
