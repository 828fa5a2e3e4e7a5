// Pin owner sessions, the Kv5 general-purpose lines over the simulated
// register file, their interrupt path, and the enable control.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include <unistd.h>

#include "OsServices.h"
#include "SimClock.h"
#include "SimGpioGroupsAlgo.h"
#include "SimHwAccess.h"
#include "SimIoPin.h"
#include "SimKv5Gpio.h"
#include "SimKv5Interrupts.h"
#include "SimRegFile.h"
#include "XDevIoAccess.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XInterruptAlgo.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XIoPin_Std.h"
#include "XServicesCore.h"

namespace XIoPinTests
{

typedef SimGpioGroupsAlgo GpioAlgo;

class PinSessionTest : public testing::Test
{
protected:
    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    SimIoPin m_oPin{m_oOs, "LED"};
};

TEST_F(PinSessionTest, NestedAcquisitionsShareOneId)
{
    unsigned int a = 0, b = 0, c = 0;
    ASSERT_EQ(1, m_oPin.AcquireIOPin(a, 1000));
    ASSERT_EQ(1, m_oPin.AcquireIOPin(b, 1000));
    ASSERT_EQ(1, m_oPin.AcquireIOPin(c, 1000));
    EXPECT_NE(0u, a);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(a));
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(a));
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(a));
    EXPECT_EQ(0, m_oPin.ReleaseIOPin(a));
    // The released id no longer works.
    EXPECT_EQ(LStatus_FAIL, m_oPin.SetState(a, XIoPin::eStateHigh));
}

TEST_F(PinSessionTest, AnotherThreadWaitsThenGetsANewId)
{
    unsigned int mine = 0;
    ASSERT_EQ(1, m_oPin.AcquireIOPin(mine, 1000));
    std::atomic<int> stage{0};
    unsigned int theirs = 0;
    int result = 0;
    std::thread other(
        [&]
        {
            stage = 1;
            result = m_oPin.AcquireIOPin(theirs, 20000);
            stage = 2;
            if (result)
                m_oPin.ReleaseIOPin(theirs);
        });
    while (stage.load() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(1, stage.load());
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(mine));
    other.join();
    EXPECT_EQ(1, result);
    EXPECT_NE(0u, theirs);
}

TEST_F(PinSessionTest, TimeOutPrintsBothThreads)
{
    unsigned int mine = 0;
    ASSERT_EQ(1, m_oPin.AcquireIOPin(mine, 1000));
    std::atomic<bool> done{false};
    std::thread advancer(
        [&]
        {
            while (!done.load())
            {
                m_oClock.AdvanceMs(5);
                std::this_thread::yield();
            }
        });
    testing::internal::CaptureStdout();
    unsigned int theirs = 0;
    int result = 1;
    std::thread other([&] { result = m_oPin.AcquireIOPin(theirs, 100); });
    other.join();
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    done = true;
    advancer.join();
    EXPECT_EQ(0, result);
    EXPECT_NE(std::string::npos, out.find("Fail to Acquire Io [LED] for thread "));
    EXPECT_NE(std::string::npos, out.find("Last open Io [LED] for thread "));
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(mine));
}

// A time-out of 0 tries once: a free pin is taken, a pin another thread owns
// is refused at once.
TEST_F(PinSessionTest, ZeroTimeOutTriesOnce)
{
    struct SCase
    {
        const char* name;
        bool bHeldByAnotherThread;
        int iResult;
    };
    const SCase cases[] = {{"free pin", false, 1}, {"pin of another thread", true, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::promise<void> held, done;
        std::thread holder;
        if (c.bHeldByAnotherThread)
        {
            holder = std::thread(
                [&]
                {
                    unsigned int theirs = 0;
                    ASSERT_EQ(1, m_oPin.AcquireIOPin(theirs, 1000));
                    held.set_value();
                    done.get_future().wait();
                    EXPECT_EQ(1, m_oPin.ReleaseIOPin(theirs));
                });
            held.get_future().wait();
        }
        testing::internal::CaptureStdout();
        unsigned int session = 0;
        const uint64_t start = m_oClock.NowMs();
        EXPECT_EQ(c.iResult, m_oPin.AcquireIOPin(session, 0));
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(start, m_oClock.NowMs()); // nothing waited for
        if (c.iResult == 1)
        {
            EXPECT_NE(0u, session);
            EXPECT_EQ(LStatus_OK, m_oPin.SetState(session, XIoPin::eStateHigh));
            EXPECT_EQ(1, m_oPin.ReleaseIOPin(session));
            EXPECT_EQ(std::string::npos, out.find("Fail to Acquire Io"));
        }
        else
        {
            EXPECT_NE(std::string::npos, out.find("Fail to Acquire Io [LED] for thread "));
        }
        if (holder.joinable())
        {
            done.set_value();
            holder.join();
        }
    }
}

TEST_F(PinSessionTest, ForeignReleaseIsRefusedWithTheMessage)
{
    unsigned int mine = 0;
    ASSERT_EQ(1, m_oPin.AcquireIOPin(mine, 1000));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, m_oPin.ReleaseIOPin(mine ^ 1));
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    char expected[128];
    snprintf(expected, sizeof(expected), "XIoPin::ReleaseIOPin | Expected ID = 0x%08X | Received ID = 0x%08X \n", mine,
             mine ^ 1);
    EXPECT_NE(std::string::npos, out.find(expected));
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(mine));
}

TEST_F(PinSessionTest, EnableControl)
{
    XIoPinCtrl bad(m_oPin, XIoPin::eStateHigh, XIoPin::eStateHigh);
    EXPECT_EQ(0, bad.IsValid());
    XIoPinCtrl ctrl(m_oPin, XIoPin::eStateLow, XIoPin::eStateHigh);
    ASSERT_EQ(1, ctrl.IsValid());
    EXPECT_EQ(LStatus_OK, ctrl.Enable());
    EXPECT_EQ(XIoPin::eDirectionOutput, m_oPin.GetCurrentDirection());
    EXPECT_EQ(XIoPin::eStateLow, m_oPin.GetOutputLevel());
    EXPECT_EQ(1, ctrl.IsPowerEnable());
    EXPECT_EQ(LStatus_OK, ctrl.Disable());
    EXPECT_EQ(0, ctrl.IsPowerEnable());
    // Released afterwards.
    unsigned int s = 0;
    EXPECT_EQ(1, m_oPin.AcquireIOPin(s, 0xFFFFFFFF));
    EXPECT_EQ(1, m_oPin.ReleaseIOPin(s));
}

// ---------------------------------------------------------------------------

class Kv5GpioTest : public testing::Test
{
protected:
    Kv5GpioTest()
        : m_oHw(&m_oRegs), m_oEvents(m_oOs), m_oServices(nullptr, &m_oOs, &m_oHw, nullptr, &m_oEvents, nullptr),
          m_oGpio(m_oServices)
    {
    }
    XIoPin& Line(int n) { return *m_oGpio.GetIoPin(n); }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    SimRegFile m_oRegs;
    SimHwAccess m_oHw;
    XEventNotificationMgr m_oEvents;
    XServicesCore m_oServices;
    XDevIoAccessKv5 m_oGpio;
};

TEST_F(Kv5GpioTest, FiftyTwoNamedLines)
{
    ASSERT_EQ(1, m_oGpio.IsValid());
    EXPECT_EQ(XDev::eTypeIoAccess, m_oGpio.GetType());
    EXPECT_EQ(52, m_oGpio.GetIoPinCount());
    EXPECT_STREQ("Kv5:0", Line(0).GetName());
    EXPECT_STREQ("Kv5:51", Line(51).GetName());
    EXPECT_EQ(nullptr, m_oGpio.GetIoPin(52));
    EXPECT_EQ(nullptr, m_oGpio.GetIoPin(-1));
    unsigned int reg = 0, out = 0, in = 0, dir = 0;
    static_cast<XIoPinStd&>(Line(50)).GetAccessInfo(reg, out, in, dir);
    EXPECT_EQ(0x2078u, reg);
    EXPECT_EQ(0x100u, out);
    EXPECT_EQ(0x400u, in);
    EXPECT_EQ(0x200u, dir);
}

TEST_F(Kv5GpioTest, LevelAndDirectionTouchExactlyTheLinesBits)
{
    struct SCase
    {
        const char* pszName;
        int iLine;
        uint32_t uiBefore; // register contents before
        int iOp;           // 0 SetState, 1 SetDirection
        int iArg;
        uint32_t uiReg, uiAfter;
    };
    const SCase cases[] = {
        {"line 10 high", 10, 0xFFFFF0FF, 0, XIoPin::eStateHigh, 0x2064, 0xFFFFF3FF},
        {"line 10 high from 0", 10, 0x00000000, 0, XIoPin::eStateHigh, 0x2064, 0x00000300},
        {"line 10 low", 10, 0xFFFFFFFF, 0, XIoPin::eStateLow, 0x2064, 0xFFFFFEFF},
        {"line 0 output", 0, 0x00000000, 1, XIoPin::eDirectionOutput, 0x2060, 0x00000002},
        {"line 7 input", 7, 0xFFFFFFFF, 1, XIoPin::eDirectionInput, 0x2060, 0xDFFFFFFF},
        {"line 51 high", 51, 0x00000000, 0, XIoPin::eStateHigh, 0x2078, 0x00003000},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        m_oRegs.Poke(c.uiReg, c.uiBefore);
        XIoPin& pin = Line(c.iLine);
        unsigned int s = 0;
        ASSERT_EQ(1, pin.AcquireIOPin(s, 1000));
        m_oRegs.ClearAccessLog();
        LStatus status = c.iOp == 0 ? pin.SetState(s, static_cast<XIoPin::EPinState>(c.iArg))
                                    : pin.SetDirection(s, static_cast<XIoPin::EPinDirection>(c.iArg));
        EXPECT_EQ(LStatus_OK, status);
        EXPECT_EQ(c.uiAfter, m_oRegs.Peek(c.uiReg));
        for (const SSimRegAccess& a : m_oRegs.GetAccessLog())
            EXPECT_EQ(c.uiReg, a.m_uiOffset);
        pin.ReleaseIOPin(s);
    }
}

TEST_F(Kv5GpioTest, GetStateAndDirection)
{
    XIoPin& pin = Line(10);
    unsigned int s = 0;
    ASSERT_EQ(1, pin.AcquireIOPin(s, 1000));
    XIoPin::EPinState level = XIoPin::eStateLow;
    XIoPin::EPinDirection dir = XIoPin::eDirectionOutput;
    // Input line: the input bit.
    m_oRegs.Poke(0x2064, 0x400);
    EXPECT_EQ(LStatus_OK, pin.GetDirection(s, dir));
    EXPECT_EQ(XIoPin::eDirectionInput, dir);
    EXPECT_EQ(LStatus_OK, pin.GetState(s, level));
    EXPECT_EQ(XIoPin::eStateHigh, level);
    // Output driven high: the output bit, whatever the input shows.
    m_oRegs.Poke(0x2064, 0);
    EXPECT_EQ(LStatus_OK, pin.SetState(s, XIoPin::eStateHigh));
    EXPECT_EQ(LStatus_OK, pin.GetDirection(s, dir));
    EXPECT_EQ(XIoPin::eDirectionOutput, dir);
    EXPECT_EQ(LStatus_OK, pin.GetState(s, level));
    EXPECT_EQ(XIoPin::eStateHigh, level);
    EXPECT_EQ(LStatus_OK, pin.SetDirection(s, XIoPin::eDirectionInput));
    EXPECT_EQ(LStatus_OK, pin.GetDirection(s, dir));
    EXPECT_EQ(XIoPin::eDirectionInput, dir);
    EXPECT_EQ(LStatus_OK, pin.GetState(s, level));
    EXPECT_EQ(XIoPin::eStateLow, level);
    pin.ReleaseIOPin(s);
}

TEST_F(Kv5GpioTest, WrongSessionTouchesNoRegister)
{
    XIoPin& pin = Line(3);
    unsigned int s = 0;
    ASSERT_EQ(1, pin.AcquireIOPin(s, 1000));
    m_oRegs.ClearAccessLog();
    XIoPin::EPinState level;
    XIoPin::EPinDirection dir;
    EXPECT_EQ(LStatus_FAIL, pin.SetState(s + 1, XIoPin::eStateHigh));
    EXPECT_EQ(LStatus_FAIL, pin.GetState(s + 1, level));
    EXPECT_EQ(LStatus_FAIL, pin.SetDirection(0, XIoPin::eDirectionOutput));
    EXPECT_EQ(LStatus_FAIL, pin.GetDirection(0, dir));
    EXPECT_TRUE(m_oRegs.GetAccessLog().empty());
    pin.ReleaseIOPin(s);
    EXPECT_EQ(LStatus_FAIL, pin.SetState(s, XIoPin::eStateHigh));
    EXPECT_TRUE(m_oRegs.GetAccessLog().empty());
}

TEST_F(Kv5GpioTest, InterruptPendingFollowsPolarity)
{
    XIoPin& pin = Line(4);
    m_oRegs.Poke(0x2060, 0);
    int pending = -1;
    EXPECT_EQ(LStatus_OK, pin.IsInterruptPending(pending));
    EXPECT_EQ(1, pending); // active low by default, line low
    pin.SetInterruptPolarity(XIoPin::ePolarityActiveHigh);
    EXPECT_EQ(LStatus_OK, pin.IsInterruptPending(pending));
    EXPECT_EQ(0, pending);
    pin.SetInterruptPolarity(XIoPin::ePolarityBoth);
    EXPECT_EQ(LStatus_UNSUPPORTED, pin.IsInterruptPending(pending));
}

struct SCallbackLog
{
    std::atomic<int> m_iCalls{0};
    std::atomic<uint64_t> m_ulThread{0};
    std::atomic<int> m_iLevel{0};
    XIoPin* m_poPin = nullptr;
};

int RecordCallback(void* user, XIoPin& pin, const XIoPin::EPinState& level)
{
    SCallbackLog* log = static_cast<SCallbackLog*>(user);
    log->m_poPin = &pin;
    log->m_iLevel = level;
    log->m_ulThread = OsServices::GetCurrentThreadId();
    ++log->m_iCalls;
    return 0;
}

TEST_F(Kv5GpioTest, RaisedLinePostsAndCallsBackOnTheDeferredThread)
{
    XInterruptMgr manager(m_oOs, new GpioAlgo);
    XEventQueue queue(m_oOs);
    ASSERT_EQ(0, queue.RegisterValidator(new XEventValidator(&Line(10), 0xFFFFFFFF)));
    ASSERT_EQ(0, m_oEvents.AddEventQueue(&queue));
    XIoPin& pin = Line(10);
    SCallbackLog log;
    ASSERT_EQ(LStatus_OK, pin.AddInterruptHandler(manager));
    ASSERT_EQ(LStatus_OK, pin.SetInterruptCallBack(&RecordCallback, &log, 1));
    manager.Enable();
    ASSERT_EQ(LStatus_OK, pin.SetInterruptState(1));
    EXPECT_EQ(0x800u, m_oRegs.Peek(0x2064) & 0x800); // interrupt enable bit
    // A callback cannot change while the handler is enabled.
    EXPECT_EQ(LStatus_FAIL, pin.SetInterruptCallBack(nullptr, nullptr, 1));

    m_oRegs.Poke(0x2064, m_oRegs.Peek(0x2064) | 0x400); // line 10 goes high
    manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 1);
    const void* source = nullptr;
    unsigned int code = 0;
    ASSERT_EQ(0, queue.WaitForNextEvent(5000, source, code));
    EXPECT_EQ(&pin, source);
    EXPECT_EQ(static_cast<unsigned int>(XIoPin::eStateHigh), code);
    while (log.m_iCalls.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1, log.m_iCalls.load());
    EXPECT_EQ(&pin, log.m_poPin);
    EXPECT_EQ(XIoPin::eStateHigh, log.m_iLevel.load());
    EXPECT_NE(OsServices::GetCurrentThreadId(), log.m_ulThread.load());

    ASSERT_EQ(LStatus_OK, pin.SetInterruptState(0));
    EXPECT_EQ(0u, m_oRegs.Peek(0x2064) & 0x800);
    manager.Disable();
    EXPECT_EQ(LStatus_OK, pin.RemoveInterruptHandler());
    EXPECT_EQ(0, manager.GetHandlers().GetCount());
    m_oEvents.RemoveEventQueue(&queue);
}

// End to end on the simulated chip: the line's edge sets its group's misc
// pending bit, a polling pass of the chip algorithm dispatches (14, n / 8) and
// acknowledges it, and the pin posts its level and calls back on the
// deferred thread.
TEST_F(Kv5GpioTest, RaisedLineIsPickedUpByTheChipAlgorithm)
{
    SimKv5Interrupts chip(m_oRegs);
    SimKv5Gpio pads(m_oRegs, chip);
    XInterruptMgr manager(m_oOs, new XInterruptAlgo_Kv5(m_oHw, 1));
    ASSERT_EQ(XInterruptMgr::eTypePlain, manager.GetType());
    XEventQueue queue(m_oOs);
    XIoPin& pin = Line(10);
    ASSERT_EQ(0, queue.RegisterValidator(new XEventValidator(&pin, 0xFFFFFFFF)));
    ASSERT_EQ(0, m_oEvents.AddEventQueue(&queue));
    SCallbackLog log;
    pads.SetSense(10, XIoPin::ePolarityActiveHigh);
    pin.SetInterruptPolarity(XIoPin::ePolarityActiveHigh);
    ASSERT_EQ(LStatus_OK, pin.AddInterruptHandler(manager));
    ASSERT_EQ(LStatus_OK, pin.SetInterruptCallBack(&RecordCallback, &log, 1));
    manager.Enable();
    ASSERT_EQ(LStatus_OK, pin.SetInterruptState(1));
    EXPECT_TRUE(pads.IsArmed(10));
    EXPECT_EQ(1u << 1, chip.GetEnable(SimKv5Interrupts::eGroupMisc, true)); // group of lines 8-15

    // A line of the same group that is not armed raises nothing.
    pads.SetInputLevel(11, true);
    EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupMisc));
    EXPECT_EQ(0, manager.OnInterrupt());

    pads.SetInputLevel(10, true);
    EXPECT_EQ(1u << 1, chip.GetPending(SimKv5Interrupts::eGroupMisc));
    EXPECT_EQ(1, manager.OnInterrupt());
    EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupMisc)); // acknowledged by the pass
    const void* source = nullptr;
    unsigned int code = 0;
    ASSERT_EQ(0, queue.WaitForNextEvent(5000, source, code));
    EXPECT_EQ(&pin, source);
    EXPECT_EQ(static_cast<unsigned int>(XIoPin::eStateHigh), code);
    while (log.m_iCalls.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(1, log.m_iCalls.load());
    EXPECT_EQ(&pin, log.m_poPin);
    EXPECT_EQ(XIoPin::eStateHigh, log.m_iLevel.load());
    EXPECT_NE(OsServices::GetCurrentThreadId(), log.m_ulThread.load());

    // Disarmed: the next edge stays off the chip's pending bits.
    ASSERT_EQ(LStatus_OK, pin.SetInterruptState(0));
    pads.SetInputLevel(10, false);
    pads.SetInputLevel(10, true);
    EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupMisc));
    manager.Disable();
    EXPECT_EQ(LStatus_OK, pin.RemoveInterruptHandler());
    m_oEvents.RemoveEventQueue(&queue);
    EXPECT_EQ(1, log.m_iCalls.load());
}

// The access device's reset, run between the interrupt manager's Disable
// (which clears every handler) and its Enable, switches on again the lines
// whose owners left their interrupt on: a hardware initialisation run again
// (its core initialisation clearing the line registers) keeps their events.
// A line its owner switched off stays off, and at the first initialisation
// (handlers still on) the reset writes nothing.
TEST_F(Kv5GpioTest, ResetSwitchesOnAgainOnlyTheInterruptsTheManagersDisableCleared)
{
    enum EBefore
    {
        eFirstInitialisation, // the manager never enabled: the handler still on
        eEnabledThenDisabled, // a second initialisation or device reset
        eSwitchedOffByOwner,  // the owner switched it off, then the manager is disabled
        eSwitchedOffDisabled, // the owner switched it off while the manager was disabled
    };
    struct SRow
    {
        const char* m_szName;
        EBefore m_eBefore;
        bool m_bRearmed;
        int m_iStateAfterEnable;
    };
    const SRow rows[] = {
        {"first initialisation: nothing written", eFirstInitialisation, false, 1},
        {"enabled then disabled: switched on again", eEnabledThenDisabled, true, 1},
        {"switched off by its owner: stays off", eSwitchedOffByOwner, false, 0},
        {"switched off while disabled: stays off", eSwitchedOffDisabled, false, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        XInterruptMgr manager(m_oOs, new GpioAlgo);
        XEventQueue queue(m_oOs);
        XIoPin& pin = Line(10);
        ASSERT_EQ(0, queue.RegisterValidator(new XEventValidator(&pin, 0xFFFFFFFF)));
        ASSERT_EQ(0, m_oEvents.AddEventQueue(&queue));
        ASSERT_EQ(LStatus_OK, pin.AddInterruptHandler(manager));
        // The owner switches the interrupt on when it is built, before the
        // first initialisation.
        ASSERT_EQ(LStatus_OK, pin.SetInterruptState(1));
        if (row.m_eBefore == eEnabledThenDisabled || row.m_eBefore == eSwitchedOffByOwner)
        {
            manager.Enable();
            if (row.m_eBefore == eSwitchedOffByOwner)
            {
                ASSERT_EQ(LStatus_OK, pin.SetInterruptState(0));
            }
            manager.Disable();
        }
        if (row.m_eBefore == eSwitchedOffDisabled)
        {
            ASSERT_EQ(LStatus_OK, pin.SetInterruptState(0));
        }
        if (row.m_eBefore != eFirstInitialisation)
            m_oRegs.Poke(0x2064, 0); // the core initialisation clears the lines
        int state = -1;
        ASSERT_EQ(LStatus_OK, pin.GetInterruptState(state));
        EXPECT_EQ(row.m_eBefore == eFirstInitialisation ? 1 : 0, state);

        m_oRegs.ClearAccessLog();
        EXPECT_EQ(LStatus_OK, m_oGpio.Reset(1));
        EXPECT_EQ(row.m_bRearmed ? 1u : 0u, m_oRegs.GetWriteLog().size());
        if (row.m_eBefore != eFirstInitialisation)
        {
            EXPECT_EQ(row.m_bRearmed ? 0x800u : 0u, m_oRegs.Peek(0x2064) & 0x800);
        }

        manager.Enable();
        ASSERT_EQ(LStatus_OK, pin.GetInterruptState(state));
        EXPECT_EQ(row.m_iStateAfterEnable, state);
        // A second reset finds the handler as its owner left it.
        m_oRegs.ClearAccessLog();
        EXPECT_EQ(LStatus_OK, m_oGpio.Reset(1));
        EXPECT_EQ(0u, m_oRegs.GetWriteLog().size());

        m_oRegs.Poke(0x2064, m_oRegs.Peek(0x2064) | 0x400); // line 10 goes high
        manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 1);
        const void* source = nullptr;
        unsigned int code = 0;
        // Off: the handler is skipped at once, nothing is ever posted.
        const bool on = row.m_iStateAfterEnable == 1;
        EXPECT_EQ(on ? 0 : -3, queue.WaitForNextEvent(on ? 5000 : 0, source, code));

        pin.SetInterruptState(0);
        manager.Disable();
        EXPECT_EQ(LStatus_OK, pin.RemoveInterruptHandler());
        m_oEvents.RemoveEventQueue(&queue);
        m_oRegs.Poke(0x2064, 0);
    }
}

// A pin's callback may switch its own pin's interrupt while another thread
// switches it off: that thread's wait for the running callback (held here on
// the test clock) holds nothing the callback needs, so both end. Rows: the
// callback switches its pin off, or on. The callback's switch comes after the
// other thread's disable, so it is the later one: the pin's state, its line's
// interrupt-enable bit and what a reset re-arms all show it.
//
//   step | other thread                         | callback (deferred-call thread)
//   1    |                                      | runs, held
//   2    | switch-off: handler disabled, waits  |
//   3    |   (held on the test clock)           | switches its pin, returns
//   4    | wait ends, switch-off returns        |
TEST_F(Kv5GpioTest, ACallbackSwitchingItsOwnPinMeetsASwitchOffOnAnotherThread)
{
    struct SHeld
    {
        int m_iSwitchTo = 0;
        std::promise<void> m_oEntered;
        std::shared_future<void> m_oGo;
        std::promise<LStatus> m_oDone;
        static int Call(void* user, XIoPin& pin, const XIoPin::EPinState&)
        {
            SHeld& self = *static_cast<SHeld*>(user);
            self.m_oEntered.set_value();
            self.m_oGo.wait();
            self.m_oDone.set_value(pin.SetInterruptState(self.m_iSwitchTo));
            return 0;
        }
    };
    for (const int switchTo : {0, 1})
    {
        SCOPED_TRACE(switchTo == 0 ? "the callback switches its pin off" : "the callback switches its pin on");
        SimClock clock;
        XInterruptMgr manager(m_oOs, new GpioAlgo);
        XIoPin& pin = Line(10);
        std::promise<void> go;
        SHeld held;
        held.m_iSwitchTo = switchTo;
        held.m_oGo = go.get_future().share();
        std::future<void> entered = held.m_oEntered.get_future();
        std::future<LStatus> done = held.m_oDone.get_future();
        ASSERT_EQ(LStatus_OK, pin.AddInterruptHandler(manager));
        ASSERT_EQ(LStatus_OK, pin.SetInterruptCallBack(&SHeld::Call, &held, 1));
        manager.Enable();
        ASSERT_EQ(LStatus_OK, pin.SetInterruptState(1));
        m_oRegs.Poke(0x2064, m_oRegs.Peek(0x2064) | 0x400); // line 10 goes high
        manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 1);
        ASSERT_EQ(std::future_status::ready, entered.wait_for(std::chrono::seconds(60)));

        // The other thread's switch-off waits for the running callback.
        clock.HoldSleeps();
        std::future<LStatus> off = std::async(std::launch::async, [&] { return pin.SetInterruptState(0); });
        clock.WaitForHeldSleeps(1);
        go.set_value();
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        {
            // The callback waits for what the waiting thread holds: neither
            // can end, nor can this test.
            ADD_FAILURE() << "the callback's own switch waits for the thread that waits for the callback";
            fflush(stdout);
            _exit(1);
        }
        EXPECT_EQ(LStatus_OK, done.get());
        clock.ReleaseSleeps();
        EXPECT_EQ(LStatus_OK, off.get());
        int state = -1;
        ASSERT_EQ(LStatus_OK, pin.GetInterruptState(state));
        EXPECT_EQ(switchTo, state);
        EXPECT_EQ(switchTo == 1 ? 0x800u : 0u, m_oRegs.Peek(0x2064) & 0x800);
        // A hardware initialisation run again (the lines cleared) keeps it.
        manager.Disable();
        m_oRegs.Poke(0x2064, 0);
        EXPECT_EQ(LStatus_OK, m_oGpio.Reset(1));
        EXPECT_EQ(switchTo == 1 ? 0x800u : 0u, m_oRegs.Peek(0x2064) & 0x800);
        manager.Enable();
        ASSERT_EQ(LStatus_OK, pin.GetInterruptState(state));
        EXPECT_EQ(switchTo, state);
        pin.SetInterruptState(0);
        manager.Disable();
        EXPECT_EQ(LStatus_OK, pin.RemoveInterruptHandler());
        m_oRegs.Poke(0x2064, 0);
    }
}

// A pin's interrupt owed before its owner stops it (interrupt off, a new
// callback, interrupt on: a capture stopped and started again) is kept: it
// reaches no callback while the pin is off, and the callback installed since
// once after the start, with the line's level as it is then; the
// deferred-call thread is held in another pin's callback meanwhile. A third
// pin's run shows that the thread has walked past it.
TEST_F(Kv5GpioTest, AnInterruptOwedBeforeTheStopReachesOnlyTheCallbackInstalledSinceOnceAfterTheStart)
{
    XInterruptMgr manager(m_oOs, new GpioAlgo);
    struct SHeld
    {
        std::atomic<bool> m_bEntered{false};
        std::atomic<bool> m_bOpen{false};
    } held;
    XIoPin& holder = Line(2);   // group 0
    XIoPin& stopped = Line(10); // group 1
    XIoPin& marker = Line(20);  // group 2
    SCallbackLog before, after, walked;
    ASSERT_EQ(LStatus_OK, holder.AddInterruptHandler(manager));
    ASSERT_EQ(LStatus_OK, stopped.AddInterruptHandler(manager));
    ASSERT_EQ(LStatus_OK, marker.AddInterruptHandler(manager));
    ASSERT_EQ(LStatus_OK, holder.SetInterruptCallBack(
                              [](void* user, XIoPin&, const XIoPin::EPinState&) -> int
                              {
                                  SHeld* h = static_cast<SHeld*>(user);
                                  h->m_bEntered = true;
                                  while (!h->m_bOpen.load())
                                      std::this_thread::yield();
                                  return 0;
                              },
                              &held, 1));
    ASSERT_EQ(LStatus_OK, stopped.SetInterruptCallBack(&RecordCallback, &before, 1));
    ASSERT_EQ(LStatus_OK, marker.SetInterruptCallBack(&RecordCallback, &walked, 1));
    manager.Enable();
    for (XIoPin* pin : {&holder, &stopped, &marker})
        ASSERT_EQ(LStatus_OK, pin->SetInterruptState(1));

    manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 0);
    while (!held.m_bEntered.load())
        std::this_thread::yield();
    manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 1);
    ASSERT_EQ(LStatus_OK, stopped.SetInterruptState(0));
    ASSERT_EQ(LStatus_OK, stopped.SetInterruptCallBack(&RecordCallback, &after, 1));
    ASSERT_EQ(LStatus_OK, stopped.SetInterruptState(1));
    manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 2);
    held.m_bOpen = true;
    while (walked.m_iCalls.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(0, before.m_iCalls.load());
    EXPECT_EQ(1, after.m_iCalls.load()) << "the run owed across the stop was not made once after the start";
    // With the line's level as it is now.
    unsigned int session = 0;
    XIoPin::EPinState level = XIoPin::eStateHigh;
    ASSERT_NE(0, stopped.AcquireIOPin(session, 1000));
    EXPECT_EQ(LStatus_OK, stopped.GetState(session, level));
    stopped.ReleaseIOPin(session);
    EXPECT_EQ(static_cast<int>(level), after.m_iLevel.load());
    for (XIoPin* pin : {&holder, &stopped, &marker})
        pin->SetInterruptState(0);
    manager.Disable();
    for (XIoPin* pin : {&holder, &stopped, &marker})
        EXPECT_EQ(LStatus_OK, pin->RemoveInterruptHandler());
}

TEST_F(Kv5GpioTest, TeardownNeverLeavesTheManagerWithAFreedPin)
{
    XInterruptMgr manager(m_oOs, new GpioAlgo);
    {
        XDevIoAccessKv5 gpio(m_oServices);
        ASSERT_EQ(LStatus_OK, gpio.GetIoPin(2)->AddInterruptHandler(manager));
        // Destroyed while the manager is disabled: the handler is removed.
    }
    EXPECT_EQ(0, manager.GetHandlers().GetCount());

    SCallbackLog log;
    {
        XDevIoAccessKv5 gpio(m_oServices);
        XIoPin& pin = *gpio.GetIoPin(2);
        ASSERT_EQ(LStatus_OK, pin.AddInterruptHandler(manager));
        ASSERT_EQ(LStatus_OK, pin.SetInterruptCallBack(&RecordCallback, &log, 1));
        manager.Enable();
        pin.SetInterruptState(1);
        // Destroyed while the manager is enabled.
    }
    // Whatever the manager still holds reaches no freed pin.
    manager.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0, log.m_iCalls.load());
    manager.Disable();
}

TEST_F(Kv5GpioTest, DuplicateRegistrationIsRefused)
{
    XDevIoAccess device;
    SimIoPin* pin = new SimIoPin(m_oOs, "P");
    EXPECT_EQ(LStatus_FAIL, device.Register(nullptr));
    EXPECT_EQ(LStatus_OK, device.Register(pin));
    EXPECT_EQ(LStatus_FAIL, device.Register(pin));
    EXPECT_EQ(1, device.GetIoPinCount());
    // The device deletes it once.
}

} // namespace XIoPinTests
