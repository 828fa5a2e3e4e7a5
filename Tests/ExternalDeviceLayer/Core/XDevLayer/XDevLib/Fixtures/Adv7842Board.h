// An input with an ADV7842 receiver: the chip model on its bus, its power
// line (high = on) and active-high interrupt line, the board FPGA whose name
// the messages carry, and services with an interrupt manager. Sleeps run on
// the test clock (the FPGA board's).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FpgaTestBoard.h"
#include "OsServices.h"
#include "SimAdv7842.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "VideoTimings.h"
#include "XDevDecoderAdv7842.h"
#include "XEventNotificationMgr.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

class Adv7842Board : public testing::Test
{
public:
    typedef SimI2cMultiMapChip::SWrite SWrite;

    static constexpr uint8_t sc_ucIo = 0x40, sc_ucSdp = 0x90, sc_ucSdpIo = 0x94, sc_ucAvLink = 0x84;
    static constexpr uint8_t sc_ucCec = 0x80, sc_ucInfoFrame = 0x7C, sc_ucAfe = 0x4C, sc_ucRepeater = 0x64;
    static constexpr uint8_t sc_ucEdid = 0x6C, sc_ucHdmi = 0x68, sc_ucCp = 0x44, sc_ucVdp = 0x48;

protected:
    Adv7842Board()
    {
        // The chip follows its supply.
        m_oPowerPin.SetChangeHook(
            [this](SimIoPin& pin)
            {
                const XIoPin::EPinState level =
                    pin.GetCurrentDirection() == XIoPin::eDirectionOutput ? pin.GetOutputLevel() : pin.GetInputLevel();
                if (level == m_eSupply)
                    return;
                m_eSupply = level;
                m_oChip.SetPowered(level == XIoPin::eStateHigh);
            });
        m_oInterruptPin.SetInputLevelQuietly(XIoPin::eStateLow);
        m_oFpgaBoard.MakeFpga(sc_uiPellKind, 0x10020);
    }

    // power: the chip's power control (null: the board's, on m_oPowerPin).
    XDevDecoderAdv7842& Make(bool interruptPin = true, SimIoPin* line = nullptr, XIoPinCtrl* power = nullptr)
    {
        if (line == nullptr && interruptPin)
            line = &m_oInterruptPin;
        return MakeOn(m_oServices, line, power);
    }

    // On services of the test's own (another interrupt manager) and another
    // interrupt line (null: none).
    XDevDecoderAdv7842& MakeOn(XServices& services, XIoPin* line, XIoPinCtrl* power = nullptr)
    {
        m_poAdv.reset(new XDevDecoderAdv7842(services, *m_oFpgaBoard.m_poFpga, m_oI2c, 400000, sc_ucIo, sc_ucSdp,
                                             sc_ucSdpIo, sc_ucAvLink, sc_ucCec, sc_ucInfoFrame, sc_ucAfe, sc_ucRepeater,
                                             sc_ucEdid, sc_ucHdmi, sc_ucCp, sc_ucVdp,
                                             power != nullptr ? *power : m_oPower, line, &CountSourceChange, this));
        return *m_poAdv;
    }

    // Made and initialised, the log cleared.
    XDevDecoderAdv7842& MakeInitialised(bool interruptPin = true)
    {
        XDevDecoderAdv7842& adv = Make(interruptPin);
        EXPECT_TRUE(adv.IsValid());
        EXPECT_EQ(LStatus_OK, adv.Reset(1));
        m_oChip.ClearLog();
        return adv;
    }

    // The chip's line as its latched bits and masks drive it.
    void UpdateLine() { m_oChip.UpdateLine(m_oInterruptPin); }

    static int CountSourceChange(void* board)
    {
        ++static_cast<Adv7842Board*>(board)->m_iSourceChanges;
        return 1;
    }

    static constexpr uint16_t sc_uiPellKind = 1;
    FpgaTestBoard m_oFpgaBoard{0x40};
    OsServices m_oOs{nullptr};
    XInterruptMgr m_oInterruptMgr{m_oOs, nullptr};
    XEventNotificationMgr m_oEventMgr{m_oOs};
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, &m_oEventMgr, nullptr};
    XServices m_oServices{&m_oCore, &m_oInterruptMgr, nullptr, nullptr};
    SimI2cBus m_oBus;
    SimAdv7842 m_oChip{m_oBus, sc_ucIo};
    SimI2c m_oI2c{m_oBus, "I2c2", 400000};
    SimIoPin m_oPowerPin{m_oOs, "AdvPower"};
    SimIoPin m_oInterruptPin{m_oOs, "AdvInt"};
    XIoPinCtrl m_oPower{m_oPowerPin, XIoPin::eStateHigh, XIoPin::eStateLow};
    XIoPin::EPinState m_eSupply = XIoPin::eStateHigh;
    int m_iSourceChanges = 0;
    std::unique_ptr<XDevDecoderAdv7842> m_poAdv;
};
