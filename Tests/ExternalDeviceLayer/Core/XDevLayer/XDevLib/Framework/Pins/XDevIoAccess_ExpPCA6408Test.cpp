// The PCA6408 expander and its lines over the bus simulator.
#include <gtest/gtest.h>

#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimPca6408.h"
#include "SimRegFile.h"
#include "XDevIoAccess_ExpPCA6408.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XInterruptAlgo.h"
#include "XInterruptMgr.h"
#include "XServicesCore.h"

namespace XDevIoAccess_ExpPCA6408Tests
{

// Drives an eight-line I2C expander against a simulated chip and checks both the register traffic
// and the events its lines post. The fixture wires the chip to a bus address and to a host
// interrupt pin, then builds the expander on top of both. Line calls travel through the bus into
// the chip's registers, where the tests peek. In the other direction, a level change in the chip
// pulls the interrupt pin low, the expander's dispatch reads the inputs, and changed lines land in
// the event queue. Direction and level calls need the session id from AcquireIOPin; polarity calls
// do not.
constexpr uint8_t sc_ucAddress = 0x40;

// Stub that lets an interrupt manager be built without interrupt hardware. The tests trigger
// interrupts through the simulated chip and pin or by calling the dispatch directly, so these
// fixed answers carry no event.
class NoAlgo : public XInterruptAlgo
{
public:
    int Init() override { return 0; }
    int HandleInterrupt() override { return 0; }
    int EnableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    int DisableInterrupt(XInterruptHandler::EInterruptType, unsigned int) override { return 1; }
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType) override { return 8; }
};

// Members are constructed in declaration order, whatever the initialiser list says, so each one
// must stay below those it takes by address or reference: the register file before the hardware
// access, the interrupt pin before the chip.
class Pca6408Test : public testing::Test
{
protected:
    Pca6408Test()
        : m_oHw(&m_oRegs), m_oEvents(m_oOs), m_oServices(nullptr, &m_oOs, &m_oHw, nullptr, &m_oEvents, nullptr),
          m_oI2c(m_oBus), m_oIntPin(m_oOs, "EXP_INT"), m_oChip(&m_oIntPin), m_oManager(m_oOs, new NoAlgo),
          m_oQueue(m_oOs)
    {
        // The chip is put on the bus before the expander is built, so any transfer the expander
        // makes from then on finds a device at its address.
        m_oBus.Attach(sc_ucAddress, m_oChip);
        m_oEvents.AddEventQueue(&m_oQueue);
        m_poExpander = new XDevIoAccessExpPCA6408(m_oServices, &m_oManager, m_oI2c, sc_ucAddress, &m_oIntPin, "EXP");
    }
    ~Pca6408Test() override
    {
        // The expander goes first, while the bus, pin and manager it was given still exist. A test
        // that has already deleted it leaves a null pointer here, which delete ignores.
        delete m_poExpander;
        // The queue is declared after the notification manager and so dies before it; it must be
        // unregistered while it is still alive.
        m_oEvents.RemoveEventQueue(&m_oQueue);
    }

    // Lets the queue keep the events of a line.
    void Watch(const XIoPin* line) { m_oQueue.RegisterValidator(new XEventValidator(line, 0xFFFFFFFF)); }

    // Events pending in the queue, without waiting.
    std::vector<std::pair<const void*, unsigned int>> Events()
    {
        std::vector<std::pair<const void*, unsigned int>> events;
        const void* source = nullptr;
        unsigned int code = 0;
        // A time-out of 0 makes an empty queue end the loop at once. Each call drains the queue,
        // so a later call returns just what was posted in between.
        while (m_oQueue.WaitForNextEvent(0, source, code) == 0)
            events.push_back({source, code});
        return events;
    }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    SimRegFile m_oRegs;
    SimHwAccess m_oHw;
    XEventNotificationMgr m_oEvents;
    XServicesCore m_oServices;
    SimI2cBus m_oBus;
    SimI2c m_oI2c;
    SimIoPin m_oIntPin;
    SimPca6408 m_oChip;
    XInterruptMgr m_oManager;
    XEventQueue m_oQueue;
    XDevIoAccessExpPCA6408* m_poExpander = nullptr;
};

TEST_F(Pca6408Test, ConstructionArmsTheInterruptPin)
{
    ASSERT_EQ(1, m_poExpander->IsValid());
    EXPECT_EQ(XDev::eTypeIoAccess, m_poExpander->GetType());
    EXPECT_EQ(1, m_oIntPin.GetHandlerCount());
    int enabled = 0;
    m_oIntPin.GetInterruptState(enabled);
    EXPECT_EQ(1, enabled);
    // Starts at a value other than the expected one, so a getter that wrote nothing would fail the
    // check.
    XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityBoth;
    m_oIntPin.GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityActiveLow, polarity);
    EXPECT_NE(nullptr, m_oIntPin.GetCallBack());
}

TEST_F(Pca6408Test, CreateLines)
{
    // Lines are numbered 0 to 7, so 8 is the first index refused.
    EXPECT_EQ(nullptr, m_poExpander->CreateExpIoPin(8, "X", 0, XIoPinExpPCA6408::eModeConfigurable));
    XIoPinExpPCA6408* line = m_poExpander->CreateExpIoPin(7, "%s_LINE%d", 0, XIoPinExpPCA6408::eModeConfigurable);
    ASSERT_NE(nullptr, line);
    // The mask is one bit at the line's index: 1 << 7 = 0x80.
    EXPECT_EQ(0x80u, line->GetMask());
    EXPECT_STREQ("EXP_LINE7", line->GetName());
    // A name is never a format: other directives stay as they are.
    XIoPinExpPCA6408* odd = m_poExpander->CreateExpIoPin(1, "A%x%n%%", 0, XIoPinExpPCA6408::eModeConfigurable);
    ASSERT_NE(nullptr, odd);
    EXPECT_STREQ("A%x%n%%", odd->GetName());
}

TEST_F(Pca6408Test, DirectionAndLevelThroughRegisters3And1)
{
    XIoPinExpPCA6408* line = m_poExpander->CreateExpIoPin(2, "L", 0, XIoPinExpPCA6408::eModeConfigurable);
    ASSERT_NE(nullptr, line);
    unsigned int s = 0;
    ASSERT_EQ(1, line->AcquireIOPin(s, 1000));
    XIoPin::EPinDirection dir = XIoPin::eDirectionInput;
    XIoPin::EPinState level = XIoPin::eStateLow;

    EXPECT_EQ(LStatus_OK, line->SetDirection(s, XIoPin::eDirectionOutput));
    EXPECT_EQ(0xFB, m_oChip.Peek(3));
    EXPECT_EQ(LStatus_OK, line->GetDirection(s, dir));
    EXPECT_EQ(XIoPin::eDirectionOutput, dir);
    EXPECT_EQ(LStatus_OK, line->SetState(s, XIoPin::eStateHigh));
    EXPECT_EQ(0x04, m_oChip.Peek(1));
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, line->GetState(s, level));
    EXPECT_EQ(XIoPin::eStateHigh, level);
    // Output: configuration, then the output register.
    std::vector<SSimI2cSegment> log = m_oBus.GetLog();
    // Two register reads make four segments: each read first writes the register number, then
    // fetches the value. The numbers are therefore in segments 0 and 2.
    ASSERT_EQ(4u, log.size());
    EXPECT_EQ(3, log[0].m_aucBytes[0]);
    EXPECT_EQ(1, log[2].m_aucBytes[0]);

    EXPECT_EQ(LStatus_OK, line->SetDirection(s, XIoPin::eDirectionInput));
    EXPECT_EQ(0xFF, m_oChip.Peek(3));
    EXPECT_EQ(LStatus_OK, line->GetDirection(s, dir));
    EXPECT_EQ(XIoPin::eDirectionInput, dir);
    // The output was last driven high, so a low result can come just from the input register, not
    // from the stored output level.
    m_oChip.SetLineLevels(0x00);
    m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, line->GetState(s, level));
    EXPECT_EQ(XIoPin::eStateLow, level);
    log = m_oBus.GetLog();
    ASSERT_EQ(4u, log.size());
    EXPECT_EQ(0, log[2].m_aucBytes[0]); // input register
    EXPECT_EQ(1, line->ReleaseIOPin(s));
    EXPECT_EQ(0u, m_oI2c.GetSessionId()); // bus released with the line
}

TEST_F(Pca6408Test, PolarityAndFixedModes)
{
    XIoPinExpPCA6408* in = m_poExpander->CreateExpIoPin(5, "IN", 0, XIoPinExpPCA6408::eModeInputOnly);
    XIoPinExpPCA6408* out = m_poExpander->CreateExpIoPin(6, "OUT", 0, XIoPinExpPCA6408::eModeOutputOnly);
    ASSERT_NE(nullptr, in);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(LStatus_OK, in->SetInterruptPolarity(XIoPin::ePolarityActiveHigh));
    // Active high sets the line's bit in register 2, 1 << 5 = 0x20; active low clears it again.
    EXPECT_EQ(0x20, m_oChip.Peek(2));
    EXPECT_EQ(LStatus_OK, in->SetInterruptPolarity(XIoPin::ePolarityActiveLow));
    EXPECT_EQ(0x00, m_oChip.Peek(2));
    EXPECT_EQ(LStatus_FAIL, out->SetInterruptPolarity(XIoPin::ePolarityActiveHigh));

    unsigned int s = 0;
    ASSERT_EQ(1, in->AcquireIOPin(s, 1000));
    // The calls below are settled from the line's mode or session alone. An unchanged event count
    // proves that none of them reached the bus, including the accepted request for the direction
    // the line already has.
    const unsigned int before = m_oBus.GetEventCount();
    EXPECT_EQ(LStatus_FAIL, in->SetState(s, XIoPin::eStateHigh));
    EXPECT_EQ(LStatus_OK, in->SetDirection(s, XIoPin::eDirectionInput));
    EXPECT_EQ(LStatus_FAIL, in->SetDirection(s, XIoPin::eDirectionOutput));
    XIoPin::EPinState level = XIoPin::eStateLow;
    EXPECT_EQ(LStatus_FAIL, in->GetState(s + 1, level)); // foreign session
    EXPECT_EQ(before, m_oBus.GetEventCount());
    in->ReleaseIOPin(s);
}

TEST_F(Pca6408Test, DispatchPostsChangedLinesOnce)
{
    XIoPinExpPCA6408* a = m_poExpander->CreateExpIoPin(0, "A", 1, XIoPinExpPCA6408::eModeInputOnly);
    XIoPinExpPCA6408* b = m_poExpander->CreateExpIoPin(3, "B", 1, XIoPinExpPCA6408::eModeInputOnly);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    Watch(a);
    Watch(b);
    // No change: nothing posted.
    EXPECT_EQ(1, XDevIoAccessExpPCA6408::ReceiveSharedInterrupt(m_poExpander, m_oIntPin, XIoPin::eStateLow));
    EXPECT_TRUE(Events().empty());
    // Line 3 goes high: the chip raises its interrupt, the dispatch posts (B, 2) once.
    m_oChip.SetLineLevels(0x08);
    // 0x08 is bit 3, so B changed and A did not; one event is expected although both lines are
    // watched.
    auto events = Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(b, events[0].first);
    EXPECT_EQ(2u, events[0].second);
    // The dispatch compares with the levels it saw last. The line is still high, so a repeated
    // call succeeds but posts nothing.
    EXPECT_EQ(1, XDevIoAccessExpPCA6408::ReceiveSharedInterrupt(m_poExpander, m_oIntPin, XIoPin::eStateLow));
    EXPECT_TRUE(Events().empty());
    // Without an expander as its context, the callback returns 0.
    EXPECT_EQ(0, XDevIoAccessExpPCA6408::ReceiveSharedInterrupt(nullptr, m_oIntPin, XIoPin::eStateLow));
}

TEST_F(Pca6408Test, EventsStillArriveAfterASecondHardwareInitialisation)
{
    XIoPinExpPCA6408* a = m_poExpander->CreateExpIoPin(1, "A", 1, XIoPinExpPCA6408::eModeInputOnly);
    ASSERT_NE(nullptr, a);
    Watch(a);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // A hardware initialisation disables every handler, then resets the devices.
        m_oIntPin.SetInterruptState(0);
        // Reset has to switch the pin's interrupt on again; otherwise the level change that
        // follows would post nothing.
        EXPECT_EQ(LStatus_OK, m_poExpander->Reset(1));
        m_oChip.SetLineLevels(round == 0 ? 0x02 : 0x00);
        auto events = Events();
        ASSERT_EQ(1u, events.size());
        EXPECT_EQ(a, events[0].first);
        EXPECT_EQ(round == 0 ? 2u : 1u, events[0].second);
    }
}

// The expander keeps its interrupt output low until its input register is
// read, and the host's pin interrupts fire on an edge: a change made while
// the pin's interrupt was off (its dispatch discarded by a hardware
// initialisation) must be served when the interrupt is armed again, or no
// later change would ever reach the host.
TEST_F(Pca6408Test, AChangeWhileTheInterruptWasOffIsServedWhenItIsArmedAgain)
{
    XIoPinExpPCA6408* a = m_poExpander->CreateExpIoPin(4, "A", 1, XIoPinExpPCA6408::eModeInputOnly);
    ASSERT_NE(nullptr, a);
    Watch(a);
    m_oIntPin.SetInterruptState(0);
    m_oChip.SetLineLevels(0x10);
    // The chip asserts its output even though the host is not listening, so the pin is already low
    // when it is armed again and no new falling edge will come.
    EXPECT_EQ(XIoPin::eStateLow, m_oIntPin.GetInputLevel());
    EXPECT_TRUE(Events().empty());

    EXPECT_EQ(LStatus_OK, m_poExpander->Reset(1));
    // A high pin shows that Reset had the input register read, which releases the chip's output
    // and makes the next change visible as an edge.
    EXPECT_EQ(XIoPin::eStateHigh, m_oIntPin.GetInputLevel()) << "the expander's interrupt output stays asserted";
    auto events = Events();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(a, events[0].first);
    EXPECT_EQ(2u, events[0].second);
}

TEST_F(Pca6408Test, DestructionDetachesTheInterruptPin)
{
    delete m_poExpander;
    // Cleared so that the fixture's destructor does not delete the expander a second time.
    m_poExpander = nullptr;
    EXPECT_EQ(nullptr, m_oIntPin.GetCallBack());
    // Starts at 1, so the 0 expected below must come from the pin.
    int enabled = 1;
    m_oIntPin.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
    // The chip still drives the interrupt pin after the expander is gone, so a callback left
    // installed would run on freed memory.
    m_oChip.SetLineLevels(0xFF); // nothing reaches the freed expander
}


} // namespace XDevIoAccess_ExpPCA6408Tests
