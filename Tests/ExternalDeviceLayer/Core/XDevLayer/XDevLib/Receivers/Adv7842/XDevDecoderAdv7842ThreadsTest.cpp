// The ADV7842 on a Kv5 line of a real interrupt manager, whose deferred-call
// thread runs the receiver's callback: a status change the line reported
// while the devices are reset without initialisation is served once the
// manager runs again. Threads meet through explicit hand-offs, never through
// time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Adv7842Board.h"
#include "MessageCapture.h"
#include "SimGpioGroupsAlgo.h"
#include "SimHwAccess.h"
#include "SimRegFile.h"
#include "XDevIoAccess.h"
#include "XEventQueue.h"

namespace XDevDecoderAdv7842ThreadsTests
{

constexpr int IO = SimAdv7842::eIo;

// The receiver's line is Kv5 line 10 (group 1; value bit 0x400 of register
// 0x2064), its callback deferred. A handler of group 0 holds the
// deferred-call thread when the test asks, until the line's handler is
// switched off.
class XDevDecoderAdv7842ThreadsTest : public Adv7842Board
{
protected:
    static constexpr unsigned int sc_uiLineRegister = 0x2064;
    static constexpr unsigned int sc_uiLineBit = 0x400;
    static constexpr unsigned int sc_uiLineGroup = 1;

    XDevDecoderAdv7842ThreadsTest()
    {
        m_oEventMgr.AddEventQueue(&m_oQueue);
        m_oQueue.RegisterValidator(new XEventValidator(&Line(), 0xFFFFFFFFu));
    }
    // The receiver and the hold go before the manager and the GPIO block.
    ~XDevDecoderAdv7842ThreadsTest() override
    {
        m_oManager.Disable();
        m_poAdv.reset();
        if (m_bHoldAdded)
            m_oManager.RemoveHandler(&m_oHold);
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }

    XIoPin& Line() { return *m_oGpio.GetIoPin(10); }
    bool LineHandlerEnabled()
    {
        int enabled = 0;
        return Line().GetInterruptState(enabled) == LStatus_OK && enabled != 0;
    }
    // The hold's callback: entered, then held while the line's handler is on
    // (60 s at most).
    static int32_t Hold(XInterruptHandler& handler)
    {
        XDevDecoderAdv7842ThreadsTest& test = *static_cast<XDevDecoderAdv7842ThreadsTest*>(handler.m_pvUserObject);
        test.m_bHoldEntered = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (test.LineHandlerEnabled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return 0;
    }
    // The chip's line as its latched bits and masks drive it.
    bool ChipLineAsserted()
    {
        SimIoPin probe(m_oOs, "AdvIntProbe");
        m_oChip.UpdateLine(probe);
        return probe.GetInputLevel() == XIoPin::eStateHigh;
    }
    // The receiver's line goes high and the manager is told of its group.
    void RaiseLine()
    {
        m_oRegs.Poke(sc_uiLineRegister, m_oRegs.Peek(sc_uiLineRegister) | sc_uiLineBit);
        m_oManager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, sc_uiLineGroup);
    }
    // True once a call of the line's handler has begun (60 s at most).
    bool LineCalled()
    {
        const void* source = nullptr;
        unsigned int code = 0;
        return m_oQueue.WaitForNextEvent(60000, source, code) == 0;
    }

    SimRegFile m_oRegs;
    SimHwAccess m_oHw{&m_oRegs};
    XServicesCore m_oGpioCore{nullptr, &m_oOs, &m_oHw, nullptr, &m_oEventMgr, nullptr};
    XDevIoAccessKv5 m_oGpio{m_oGpioCore};
    XInterruptMgr m_oManager{m_oOs, new SimGpioGroupsAlgo};
    XServices m_oLineServices{&m_oCore, &m_oManager, nullptr, nullptr};
    XEventQueue m_oQueue{m_oOs};
    std::atomic<bool> m_bHoldEntered{false};
    XInterruptHandler m_oHold{&Hold, this, XInterruptHandler::eGpioGroup, 0, 1};
    bool m_bHoldAdded = false;
};

// A device reset without initialisation (the manager disabled, the devices
// reset with mode 0, the manager enabled again: the function interface's
// device reset) while the run of a source change is owed to the line, the
// deferred-call thread held in another line's callback:
//
//   test thread                      deferred-call thread
//   group 0 raised                   hold: entered, held while the line's
//                                    handler is on
//   source change latched, line
//   high, group 1 raised: run owed
//   manager Disable: line handler    hold ends; the line's run is not made
//   off, thread stopped
//   receiver Reset(0), GPIO Reset(0)
//   (the line re-armed), Enable      the owed run: status read and cleared,
//                                    the source change reported
//
// The chip holds its line high until its status is cleared and the pin
// interrupts on an edge: were the owed run dropped, no later source change
// of this input would reach the driver until a full initialisation.
TEST_F(XDevDecoderAdv7842ThreadsTest, ASourceChangeOwedAcrossADeviceResetWithoutInitialisationIsServed)
{
    XDevDecoderAdv7842& adv = MakeOn(m_oLineServices, &Line());
    ASSERT_TRUE(adv.IsValid());
    ASSERT_EQ(LStatus_OK, m_oManager.AddHandler(&m_oHold));
    m_bHoldAdded = true;
    m_oManager.EnableHandler(&m_oHold);
    Captured([&] { EXPECT_EQ(LStatus_OK, adv.Reset(1)); });
    ASSERT_EQ(LStatus_OK, adv.Start());
    m_oManager.Enable();
    ASSERT_TRUE(LineHandlerEnabled());
    m_iSourceChanges = 0;

    std::string out = Captured(
        [&]
        {
            m_oManager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 0);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!m_bHoldEntered.load() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            ASSERT_TRUE(m_bHoldEntered.load());
            m_oChip.Raise(IO, 0x43, 0x04);
            ASSERT_TRUE(ChipLineAsserted());
            RaiseLine();

            // The device reset of the function interface, mode 0.
            m_oManager.Disable();
            EXPECT_EQ(LStatus_OK, adv.Reset(0));
            EXPECT_EQ(LStatus_OK, m_oGpio.Reset(0));
            m_oManager.Enable();

            ASSERT_TRUE(LineCalled()) << "the run owed across the reset was not made";
            // Waits for that call to end.
            EXPECT_EQ(LStatus_OK, Line().SetInterruptState(0));
        });
    EXPECT_EQ(1, m_iSourceChanges) << out;
    EXPECT_EQ(0, m_oChip.Peek(IO, 0x43));
    EXPECT_FALSE(ChipLineAsserted()) << "the receiver's interrupt line stays asserted";
}

} // namespace XDevDecoderAdv7842ThreadsTests
