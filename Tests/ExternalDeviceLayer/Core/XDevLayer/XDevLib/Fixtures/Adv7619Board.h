// An HDMI input with an ADV7619 receiver: the chip model on its bus, its
// power line (high = on) and interrupt line, the board FPGA in front of
// which it sits, services with an event manager and a queue taking the cable
// pin's events, and the receiver's EDID EEPROM on the DDC bus. Sleeps run on
// the test clock (the FPGA board's).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "FpgaTestBoard.h"
#include "OsServices.h"
#include "SimAdv7619.h"
#include "SimEdidEeprom.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "VideoTimings.h"
#include "XDevDecoderAdv7619.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XInterruptMgr.h"
#include "XIoVirtPinAdv.h"
#include "XServices.h"
#include "XServicesCore.h"

// 1080i60: fields of 540 lines, field 1 with one back-porch line more.
inline tagLVideo_VidParam Timing1080i60()
{
    tagLVideo_VidParam t = Timing1080p60();
    t.uiPixelClockKHz = 74250;
    t.uiVFrontPorch = 2, t.uiVSync = 5, t.uiVBackPorch = 15;
    t.uiFlags |= LVideo_VidParamFlag_INTERLACED;
    return t;
}

class Adv7619Board : public testing::Test
{
public:
    typedef SimI2cMultiMapChip::SWrite SWrite;

    static constexpr uint8_t sc_ucIoPowerOn = 0x98;
    static constexpr uint8_t sc_ucIo = 0x9A;
    static constexpr uint8_t sc_ucCec = 0x80, sc_ucInfoFrame = 0x7C, sc_ucAfe = 0x4C, sc_ucRepeater = 0x64;
    static constexpr uint8_t sc_ucEdid = 0x6C, sc_ucHdmi = 0x68, sc_ucCp = 0x44;

    struct SEdge
    {
        XIoPin::EPinState m_eLevel;
        uint64_t m_ulNs;
    };

protected:
    Adv7619Board()
    {
        // The chip follows its supply; every level change is logged.
        m_oPowerPin.SetChangeHook(
            [this](SimIoPin& pin)
            {
                const XIoPin::EPinState level =
                    pin.GetCurrentDirection() == XIoPin::eDirectionOutput ? pin.GetOutputLevel() : pin.GetInputLevel();
                if (level == m_eSupply)
                    return;
                m_eSupply = level;
                m_oChip.SetPowered(level == XIoPin::eStateHigh);
                m_aoPowerEdges.push_back({level, m_oFpgaBoard.m_oClock.NowNs()});
            });
        m_oInterruptPin.SetInputLevelQuietly(XIoPin::eStateHigh);
        m_oFpgaBoard.MakeFpga(sc_uiPellKind, 0x10020);
    }
    ~Adv7619Board() override
    {
        if (m_poAdv && m_bQueueAdded)
            m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }

    XDevDecoderAdv7619& Make(bool interruptPin = true)
    {
        return MakeOn(m_oServices, interruptPin ? &m_oInterruptPin : nullptr);
    }

    // On services of the test's own (another interrupt manager) and another
    // interrupt line.
    XDevDecoderAdv7619& MakeOn(XServices& services, XIoPin* interruptPin)
    {
        m_poAdv.reset(new XDevDecoderAdv7619(services, "Adv0", *m_oFpgaBoard.m_poFpga, m_oI2c, 400000, sc_ucIoPowerOn,
                                             sc_ucIo, sc_ucCec, sc_ucInfoFrame, sc_ucAfe, sc_ucRepeater, sc_ucEdid,
                                             sc_ucHdmi, sc_ucCp, m_oPower, interruptPin, &CountSourceChange, this));
        EXPECT_TRUE(m_poAdv->IsValid());
        m_oEventMgr.AddEventQueue(&m_oQueue);
        m_oQueue.RegisterValidator(new XEventValidator(m_poAdv->GetVirtPin(), 0xFFFFFFFFu));
        m_bQueueAdded = true;
        return *m_poAdv;
    }

    // Made and initialised, the logs cleared.
    XDevDecoderAdv7619& MakeInitialised(bool interruptPin = true)
    {
        XDevDecoderAdv7619& adv = Make(interruptPin);
        EXPECT_EQ(LStatus_OK, adv.Reset(1));
        m_oChip.ClearLog();
        m_aoPowerEdges.clear();
        return adv;
    }

    std::vector<std::pair<const void*, unsigned int>> Events()
    {
        std::vector<std::pair<const void*, unsigned int>> events;
        const void* source = nullptr;
        unsigned int code = 0;
        while (m_oQueue.WaitForNextEvent(0, source, code) == 0)
            events.push_back({source, code});
        return events;
    }

    static int CountSourceChange(void* board)
    {
        ++static_cast<Adv7619Board*>(board)->m_iSourceChanges;
        return 1;
    }

    static constexpr uint16_t sc_uiPellKind = 1; // a Pell HDMI-input FPGA
    FpgaTestBoard m_oFpgaBoard{0x40};
    OsServices m_oOs{nullptr};
    XInterruptMgr m_oInterruptMgr{m_oOs, nullptr};
    XEventNotificationMgr m_oEventMgr{m_oOs};
    XEventQueue m_oQueue{m_oOs};
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, &m_oEventMgr, nullptr};
    XServices m_oServices{&m_oCore, &m_oInterruptMgr, nullptr, nullptr};
    SimI2cBus m_oBus;
    SimAdv7619 m_oChip{m_oBus, sc_ucIoPowerOn, sc_ucIo};
    SimI2c m_oI2c{m_oBus, "I2c1", 400000};
    SimIoPin m_oPowerPin{m_oOs, "AdvPower"};
    SimIoPin m_oInterruptPin{m_oOs, "AdvInt"};
    XIoPinCtrl m_oPower{m_oPowerPin, XIoPin::eStateHigh, XIoPin::eStateLow};
    std::vector<SEdge> m_aoPowerEdges;
    XIoPin::EPinState m_eSupply = XIoPin::eStateHigh;
    int m_iSourceChanges = 0;
    bool m_bQueueAdded = false;
    std::unique_ptr<XDevDecoderAdv7619> m_poAdv;
};
