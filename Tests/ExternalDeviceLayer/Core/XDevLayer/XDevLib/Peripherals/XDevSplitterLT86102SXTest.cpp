// The LT86102SX splitter driver: construction and teardown of its interrupt
// line and buses, the set-up sequence, the receive-clock detection by count,
// the interrupt steps, the soft reset, Reset's use of the enable line, and
// the refusal of invalid enumerators.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lt86102sxBoard.h"
#include "MessageCapture.h"
#include "XDdcThruLT86102SX.h"

namespace XDevSplitterLT86102SXTests
{

typedef Lt86102sxBoard::SWrite SWrite;
// Compared as a whole, so the order of the writes and repeated writes to one register count as
// well as the values.
typedef std::vector<SWrite> CWrites;

// Joins the lists in the order given, so that a row can put together the writes of several handler
// steps.
CWrites Concat(std::initializer_list<CWrites> parts)
{
    CWrites all;
    for (const CWrites& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Init up to (not including) the receive-clock detection; 0x96 reads 0 first.
const CWrites sc_aoInitWrites = {
    {0x64, 0x00}, {0x65, 0x00},                                           // both outputs off
    {0x42, 0x03}, {0x63, 0xE0}, {0x63, 0xA0}, {0x81, 0x0E},               // I2C clocks
    {0x96, 0xC0},                                                         // DDC slave mode 0
    {0x40, 0x70}, {0x41, 0xFF},                                           // power off
    {0x07, 0x00}, {0x09, 0x00},                                           // mode
    {0x5A, 0x7A}, {0x5C, 0x02}, {0x5D, 0x02}, {0x5E, 0x02}, {0x5F, 0xFF}, // equaliser
    {0x23, 0xFF}, {0x24, 0xFF},                                           // clock gating
    {0x51, 0x01},                                                         // clock sense
    {0x4B, 0xF2}, {0x4C, 0x51}, {0x4D, 0x1B}, {0x50, 0x0F},               // PLL
    {0x66, 0x68}, {0x69, 0x68},                                           // swing
    {0x67, 0xD0}, {0x68, 0xE0},                                           // enhancement
    {0x40, 0xFF}, {0x41, 0x00},                                           // power on
    {0x23, 0xFF}, {0x24, 0xFF},                                           // clock gating
    {0x96, 0x80},                                                         // DDC slave mode 1
    {0x1E, 0xFF}, {0x1E, 0xF0}, {0x1A, 0xF0},                             // status interrupts
    {0x09, 0x0A},                                                         // HDMI by default
};

// The clock detection after the count was read, 0x02 reading 0x00 first.
CWrites DetectWrites(uint8_t equaliser, uint8_t mode, uint8_t drive)
{
    // clang-format off
    return {
        {0x5A, 0x0A}, {0x5C, equaliser}, {0x5D, equaliser}, {0x5E, equaliser}, {0x5F, 0xFF},
        {0x40, 0x8A}, {0x40, 0x8E},      {0x40, 0xFE},      {0x40, 0xFF},      {0x02, 0x83},
        {0x03, 0xFC}, {0x04, 0x00},      {0x04, 0xFF},      {0x02, 0xC3},      {0x1E, 0x03},
        {0x1E, 0x00}, {0x03, 0xFF},      {0x03, 0xFD},      {0x03, 0xFF},      {0x09, mode},
        {0x64, drive}, {0x65, drive},
    };
    // clang-format on
}

// Adds nothing to the board fixture; it gives these tests their own suite name. Make(), the
// simulated chip, bus, pins and clock all come from Lt86102sxBoard.
class XDevSplitterLT86102SXTest : public Lt86102sxBoard
{
};

// ---------------------------------------------------------------------------
// Construction and teardown

TEST_F(XDevSplitterLT86102SXTest, ConstructionHooksTheInterruptLineAndBuildsTwoBuses)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    ASSERT_TRUE(splitter->IsValid());
    EXPECT_EQ(XDev::eTypeSplitter, splitter->GetType());
    EXPECT_EQ(1, m_oInterruptPin.GetHandlerCount());
    EXPECT_EQ(&XDevSplitterLT86102SX::ReceiveEventInterrupt, m_oInterruptPin.GetCallBack());
    // The callback is a static function, so the driver's own pointer must be registered as its
    // user argument for the interrupt to find its object.
    EXPECT_EQ(splitter.get(), m_oInterruptPin.GetCallBackUser());
    // Starts at the opposite polarity, so the check below fails if the pin reports nothing.
    XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityActiveLow;
    m_oInterruptPin.GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityActiveHigh, polarity);
    int enabled = 0;
    m_oInterruptPin.GetInterruptState(enabled);
    EXPECT_EQ(1, enabled);

    // The buses exist before the first Reset, and nothing touched the chip.
    EXPECT_EQ(2u, splitter->GetNbOfDdcBus());
    ASSERT_NE(nullptr, splitter->GetDdcBus(0));
    ASSERT_NE(nullptr, splitter->GetDdcBus(1));
    // Index 2 is one past the last bus and answers null.
    EXPECT_EQ(nullptr, splitter->GetDdcBus(2));
    EXPECT_EQ("Splitter_0", std::string(splitter->GetDdcBus(0)->GetName()));
    EXPECT_EQ("Splitter_1", std::string(splitter->GetDdcBus(1)->GetName()));
    EXPECT_EQ(XDevSplitterLT86102SX::eDrive1, splitter->GetDriveSetting());
    // All accesses to the chip are left to Reset and later calls; construction only sets up the
    // pin and the bus objects.
    EXPECT_TRUE(m_oBus.GetLog().empty());
}

TEST_F(XDevSplitterLT86102SXTest, WithoutAnInterruptManagerTheDriverIsInvalidAndBuildsNoBus)
{
    // Only the first service is given. The driver has to cope with the null interrupt manager by
    // reporting it and staying invalid.
    XServices noInterrupts{&m_oCore, nullptr, nullptr, nullptr};
    std::unique_ptr<XDevSplitterLT86102SX> splitter;
    const std::string out = Captured(
        [&]
        {
            // Constructed inside Captured because the constructor itself logs the message that is
            // checked below.
            splitter.reset(new XDevSplitterLT86102SX(noInterrupts, m_oI2c, 400000, sc_ucAddress, m_oEnable,
                                                     m_oInterruptPin, "Splitter"));
        });
    EXPECT_NE(std::string::npos, out.find("XDevSplitterLT86102SX.cpp("));
    EXPECT_FALSE(splitter->IsValid());
    EXPECT_EQ(nullptr, splitter->GetDdcBus(0));
    // An invalid driver must not leave a callback on the pin.
    EXPECT_EQ(0, m_oInterruptPin.GetHandlerCount());
}

TEST_F(XDevSplitterLT86102SXTest, DestructionUnhooksTheInterruptLineFirst)
{
    // The temporary owner is emptied at once, so the driver is built and destroyed in this one
    // statement.
    Make().reset();
    EXPECT_EQ(0, m_oInterruptPin.GetHandlerCount());
    // Starts at 1, so the 0 below has to come from the pin.
    int enabled = 1;
    m_oInterruptPin.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
    // A status arriving afterwards reaches no driver.
    m_oChip.RaiseStatus(0x08);
    // With a handler still hooked, this status would cause at least a read of the status register.
    EXPECT_TRUE(m_oChip.GetAccesses().empty());
}

// ---------------------------------------------------------------------------
// Set-up

TEST_F(XDevSplitterLT86102SXTest, InitWithoutSourceLeavesTheOutputsOffInHdmiMode)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    const uint64_t start = m_oClock.NowMs();
    ASSERT_EQ(LStatus_OK, splitter->Reset(0));
    // Compares the full sequence. Register 0x96 goes from 0x00 to 0xC0 and later to 0x80, as the
    // slave mode sits in bits 6-7.
    EXPECT_EQ(sc_aoInitWrites, m_oChip.GetWrites());
    EXPECT_EQ(0x00, m_oChip.Peek(0x64));
    EXPECT_EQ(0x00, m_oChip.Peek(0x65));
    EXPECT_EQ(0x0A, m_oChip.Peek(0x09));
    // The count registers are read once each, so the detection does run; it finds no clock and
    // adds no writes after the set-up list.
    EXPECT_EQ(1u, m_oChip.GetReadsOf(0x6D));
    EXPECT_EQ(1u, m_oChip.GetReadsOf(0x6E));
    // The set-up includes waits: m_oClock must have moved on by at least 200 ms.
    EXPECT_GE(m_oClock.NowMs() - start, 200u);
}

TEST_F(XDevSplitterLT86102SXTest, ResetCyclesTheEnableLineOnlyWithANonZeroMode)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    // Both rows use the same driver, so the second also shows that Reset can be repeated.
    const struct
    {
        const char* m_szCase;
        int m_iMode;
        std::vector<XIoPin::EPinState> m_aeLevels;
    } cases[] = {
        {"mode 0: the line stays enabled", 0, {}},
        {"mode 1: disable, then enable at once", 1, {XIoPin::eStateLow, XIoPin::eStateHigh}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Enabled, as an earlier Reset left it.
        unsigned int session = 0;
        // The pin is changed under a session, which is released again before Reset needs the line.
        ASSERT_TRUE(m_oEnablePin.AcquireIOPin(session, 1000));
        m_oEnablePin.SetState(session, XIoPin::eStateHigh);
        m_oEnablePin.ReleaseIOPin(session);
        // Cleared after the line was raised, so the history holds only the level changes made by
        // Reset.
        m_oChip.ClearLog();

        ASSERT_EQ(LStatus_OK, splitter->Reset(c.m_iMode));
        const auto history = m_oChip.GetEnableHistory();
        // Has to be an assertion that stops the test: the loop below indexes m_aeLevels by the
        // length of the history.
        ASSERT_EQ(c.m_aeLevels.size(), history.size());
        for (size_t i = 0; i < history.size(); ++i)
        {
            EXPECT_EQ(c.m_aeLevels[i], history[i].m_eLevel);
            EXPECT_EQ(0u, history[i].m_uiAccessesBefore); // before any register access
        }
        // Whatever the mode, Reset must end with the line driven high, since a low level would
        // leave the chip disabled.
        EXPECT_EQ(XIoPin::eStateHigh, m_oEnablePin.GetOutputLevel());
        EXPECT_EQ(XIoPin::eDirectionOutput, m_oEnablePin.GetCurrentDirection());
    }
}

TEST_F(XDevSplitterLT86102SXTest, InitStopsAtTheFirstFailedStep)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    m_oChip.SetAbsent(true);
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = splitter->Reset(0); });
    // Reset passes the failure on instead of carrying on with the remaining steps.
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_NE(std::string::npos, out.find("XDevSplitterLT86102SX.cpp("));
    // Only the first write of the first step was tried.
    EXPECT_EQ(1u, m_oBus.GetLog().size());
}

// ---------------------------------------------------------------------------
// Receive-clock detection

TEST_F(XDevSplitterLT86102SXTest, ClockCountDecidesEqualiserAndDrive)
{
    // Rows sit on both sides of the two limits: a count above 64 starts the detection, and one
    // above 768 selects equaliser 0xFF and drive 2. The drive setting is sticky: after 769 a count
    // of 768 brings the equaliser back to 1 but still writes 0x07, the register value of drive 2.
    const struct
    {
        const char* m_szCase;
        unsigned int m_uiEarlierCount; // measured before, 0: none
        unsigned int m_uiCount;
        bool m_bDetects;
        uint8_t m_ucEqualiser;
        uint8_t m_ucDrive;
        XDevSplitterLT86102SX::EDriveConfig m_eSetting;
    } cases[] = {
        {"64: nothing to follow", 0, 64, false, 0, 0, XDevSplitterLT86102SX::eDrive1},
        {"65: equaliser 1, drive 1", 0, 65, true, 0x01, 0x04, XDevSplitterLT86102SX::eDrive1},
        {"768: equaliser 1, drive 1", 0, 768, true, 0x01, 0x04, XDevSplitterLT86102SX::eDrive1},
        {"769: equaliser 0xFF, drive 2", 0, 769, true, 0xFF, 0x07, XDevSplitterLT86102SX::eDrive2},
        {"768 after 769 keeps drive 2", 769, 768, true, 0x01, 0x07, XDevSplitterLT86102SX::eDrive2},
        {"bits 8-10 of 0x6D only", 0, 0x7FF, true, 0xFF, 0x07, XDevSplitterLT86102SX::eDrive2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // A new driver for each row, because the drive setting it remembers would otherwise leak
        // from a fast row into the next.
        std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
        // With an HDMI source the detection must write mode 0x0A to register 0x09.
        m_oChip.SetHdmiDetected(true);
        if (c.m_uiEarlierCount != 0)
        {
            m_oChip.SetRxClockCount(c.m_uiEarlierCount);
            // This first run only leaves its drive setting behind; its writes are dropped by
            // ClearLog below.
            ASSERT_EQ(LStatus_OK, splitter->RxFreDetectTask());
        }
        // The chip outlives the rows and a detection changes this register, while DetectWrites
        // expects it to start at 0x00.
        m_oChip.Poke(0x02, 0x00);
        // Were these bits counted, a count of 64 would read as 0xF840, or 63552, and the first row
        // would detect a clock. The poke comes before SetRxClockCount so that it does not
        // overwrite the count's upper bits.
        m_oChip.Poke(0x6D, 0xF8); // bits 3-7 are not part of the count
        m_oChip.SetRxClockCount(c.m_uiCount);
        m_oChip.ClearLog();
        // Accepts any success value, as the rows cover both a detection and finding nothing to
        // follow.
        EXPECT_LE(0, splitter->RxFreDetectTask());
        EXPECT_EQ(c.m_bDetects ? DetectWrites(c.m_ucEqualiser, 0x0A, c.m_ucDrive) : CWrites{}, m_oChip.GetWrites());
        EXPECT_EQ(c.m_eSetting, splitter->GetDriveSetting());
    }
}

TEST_F(XDevSplitterLT86102SXTest, ClockDetectionFollowsTheSourceMode)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    // 300 lies between the two limits, so equaliser 1 and drive value 0x04 are expected.
    m_oChip.SetRxClockCount(300);
    // Without HDMI the mode register must get 0x00 instead of 0x0A; the other writes are the same.
    m_oChip.SetHdmiDetected(false);
    ASSERT_EQ(LStatus_OK, splitter->RxFreDetectTask());
    EXPECT_EQ(DetectWrites(0x01, 0x00, 0x04), m_oChip.GetWrites());
}

// ---------------------------------------------------------------------------
// Interrupt

TEST_F(XDevSplitterLT86102SXTest, InterruptStatusRunsItsStepsInOrder)
{
    // The writes of the clock-lost step: pulse the soft reset in 0x02, turn both outputs off, then
    // set mode 0x00.
    const CWrites lost = {{0x02, 0xD0}, {0x02, 0xFF}, {0x64, 0x00}, {0x65, 0x00}, {0x09, 0x00}};
    // Status bits 0 and 1 announce HDMI and DVI, bits 2 and 3 a lost and an arrived clock. Each
    // step checks the present state before acting, so a DVI status with an HDMI source, or a lost
    // clock that is back, writes nothing of its own. For 0x0C, the first read of 0x6B (0x10) turns
    // the outputs off, the second (0x00) runs the lost step, and only then does 0x1E get 0x0C
    // followed by 0x00.
    const struct
    {
        const char* m_szCase;
        uint8_t m_ucStatus;
        bool m_bHdmi;
        std::vector<uint8_t> m_aucClockReads; // successive answers of 0x6B
        CWrites m_aoWrites;
        unsigned int m_uiClockReads;
        XDevSplitterLT86102SX::EDriveConfig m_eSetting;
    } cases[] = {
        // clang-format off
        {"to DVI with a DVI source", 0x02, false, {}, {{0x09, 0x00}, {0x1E, 0x02}, {0x1E, 0x00}}, 0,
         XDevSplitterLT86102SX::eDrive2},
        {"to DVI with an HDMI source", 0x02, true, {}, {{0x1E, 0x02}, {0x1E, 0x00}}, 0,
         XDevSplitterLT86102SX::eDrive2},
        {"to HDMI with an HDMI source", 0x01, true, {}, {{0x09, 0x0A}, {0x1E, 0x01}, {0x1E, 0x00}}, 0,
         XDevSplitterLT86102SX::eDrive2},
        {"clock arrived", 0x08, true, {0x10}, Concat({{{0x64, 0x00}, {0x65, 0x00}}, {{0x1E, 0x08}, {0x1E, 0x00}}}), 1,
         XDevSplitterLT86102SX::eDrive2},
        {"clock lost", 0x04, true, {0x00}, Concat({lost, {{0x1E, 0x04}, {0x1E, 0x00}}}), 1,
         XDevSplitterLT86102SX::eDrive1},
        {"clock lost but present again", 0x04, true, {0x10}, {{0x1E, 0x04}, {0x1E, 0x00}}, 1,
         XDevSplitterLT86102SX::eDrive2},
        {"arrived, then lost, each on its own read", 0x0C, true, {0x10, 0x00},
         Concat({{{0x64, 0x00}, {0x65, 0x00}}, lost, {{0x1E, 0x0C}, {0x1E, 0x00}}}), 2,
         XDevSplitterLT86102SX::eDrive1},
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // The previous row's driver stays hooked until this assignment has built the new one; the
        // row then starts with the new driver on the pin.
        std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
        // Drive setting 2 from an earlier fast clock; no clock is counted now,
        // so the arriving-clock step only turns the outputs off.
        m_oChip.SetRxClockCount(769);
        ASSERT_EQ(LStatus_OK, splitter->RxFreDetectTask());
        // Lowered only after the detection above has stored drive setting 2; the steps under test
        // must not find a clock to follow.
        m_oChip.SetRxClockCount(0);
        m_oChip.SetHdmiDetected(c.m_bHdmi);
        // The answers are used up one by one, which lets the clock change between two steps of a
        // single interrupt.
        m_oChip.QueueReads(0x6B, c.m_aucClockReads);
        // Drops the writes of the preparing detection, leaving only those of the handler.
        m_oChip.ClearLog();

        m_oChip.RaiseStatus(c.m_ucStatus); // the line's callback runs the handler
        EXPECT_EQ(c.m_aoWrites, m_oChip.GetWrites());
        // Proves that each clock step makes its own read: two for status 0x0C, none for the mode
        // changes.
        EXPECT_EQ(c.m_uiClockReads, m_oChip.GetReadsOf(0x6B));
        // Only a confirmed loss of the clock puts the setting back to drive 1; the other rows keep
        // drive 2.
        EXPECT_EQ(c.m_eSetting, splitter->GetDriveSetting());
        // The handler must have cleared the status; otherwise the active-high line would stay
        // raised.
        EXPECT_EQ(0x00, m_oChip.Peek(0x31));
        EXPECT_EQ(XIoPin::eStateLow, m_oInterruptPin.GetInputLevel());
    }
}

TEST_F(XDevSplitterLT86102SXTest, AFailedStatusReadEndsTheHandlingWithoutClearing)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    // Sets the status register directly and leaves it to the call below to run the handler.
    m_oChip.Poke(0x31, 0x08);
    // Refuses just the next transfer, which is the handler's read of the status.
    m_oChip.NackNextAddresses(1);
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = splitter->HandleInterrupt(); });
    EXPECT_GT(0, status);
    EXPECT_NE(std::string::npos, out.find("XDevSplitterLT86102SX.cpp("));
    // With the status unknown, nothing may be written to 0x1E. The pending 0x08 therefore stays in
    // place and is not lost.
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_EQ(0x08, m_oChip.Peek(0x31));
}

TEST_F(XDevSplitterLT86102SXTest, ReceiveEventInterruptIgnoresANullContext)
{
    // The callback answers 1 even without a driver to pass the interrupt to.
    EXPECT_EQ(1, XDevSplitterLT86102SX::ReceiveEventInterrupt(nullptr, m_oInterruptPin, XIoPin::eStateHigh));
    EXPECT_TRUE(m_oBus.GetLog().empty());
}

// ---------------------------------------------------------------------------
// Register operations

TEST_F(XDevSplitterLT86102SXTest, SoftResetLowersTheFlaggedBitsThenReleasesThem)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    // Flagged bits are written low in an otherwise all-ones byte, then the register goes back to
    // 0xFF. Flags 0x0004 and 0x0008 are different: they choose a pattern for bits 2-5 of register
    // 0x02. For 0x000F, bits 0 and 1 go low and the 0x0008 pattern 0100 wins over 0001, giving
    // 1101 0000 or 0xD0. With every flag set, bits 6 and 7 go low too, giving 0x10.
    const struct
    {
        const char* m_szCase;
        unsigned int m_uiFlags;
        CWrites m_aoWrites;
    } cases[] = {
        {"no flag", 0x0000, {}},
        {"flags 15", 0x000F, {{0x02, 0xD0}, {0x02, 0xFF}}},
        {"bits 2-5 = 0001", 0x0004, {{0x02, 0xC7}, {0x02, 0xFF}}},
        {"bits 2-5 = 0100", 0x0008, {{0x02, 0xD3}, {0x02, 0xFF}}},
        {"register 0x03 bit 0", 0x0040, {{0x03, 0xFE}, {0x03, 0xFF}}},
        {"register 0x06 bits 1 and 7", 0x1800, {{0x06, 0x7D}, {0x06, 0xFF}}},
        {"every flag, in register order",
         0x3FFF,
         {{0x02, 0x10}, {0x02, 0xFF}, {0x03, 0xE8}, {0x03, 0xFF}, {0x06, 0x55}, {0x06, 0xFF}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_oChip.ClearLog();
        m_oBus.ClearLog();
        EXPECT_EQ(LStatus_OK, splitter->SoftResetFun(c.m_uiFlags));
        EXPECT_EQ(c.m_aoWrites, m_oChip.GetWrites());
        if (c.m_aoWrites.empty())
        {
            // Without a flag there is not even a read.
            EXPECT_TRUE(m_oBus.GetLog().empty());
        }
    }
}

TEST_F(XDevSplitterLT86102SXTest, DriveAndEqualiserWriteTheirRegisters)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    // The register addresses run against the output numbers: output 1 is driven through 0x65 and
    // output 2 through 0x64. The equaliser value goes to 0x5C, 0x5D and 0x5E alike, while the mode
    // decides what 0x5A gets.
    const struct
    {
        const char* m_szCase;
        // Lambdas without captures convert to a plain function pointer, so the driver is passed as
        // an argument.
        LStatus (*m_pfnCall)(XDevSplitterLT86102SX&);
        CWrites m_aoWrites;
    } cases[] = {
        {"output 1 drive 2",
         [](XDevSplitterLT86102SX& s)
         { return s.TxDriveConfig(XDevSplitterLT86102SX::eTxOutput1, XDevSplitterLT86102SX::eDrive2); },
         {{0x65, 0x07}}},
        {"output 2 drive 1",
         [](XDevSplitterLT86102SX& s)
         { return s.TxDriveConfig(XDevSplitterLT86102SX::eTxOutput2, XDevSplitterLT86102SX::eDrive1); },
         {{0x64, 0x04}}},
        {"equaliser mode 2",
         [](XDevSplitterLT86102SX& s) { return s.RxEqModeConfig(XDevSplitterLT86102SX::eRxEq2, 0x33); },
         {{0x5A, 0x01}, {0x5C, 0x33}, {0x5D, 0x33}, {0x5E, 0x33}, {0x5F, 0xFF}}},
        {"slave mode 2 keeps bits 0-5",
         [](XDevSplitterLT86102SX& s) { return s.RxDdcSlaveFun(XDevSplitterLT86102SX::eRxSlaveMode2); },
         {{0x96, 0x55}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // Needed by the slave mode row: 0x95 is 1001 0101; mode 2 puts 01 into bits 6-7 and keeps
        // the rest, giving 0101 0101 or 0x55.
        m_oChip.Poke(0x96, 0x95);
        m_oChip.ClearLog();
        EXPECT_EQ(LStatus_OK, c.m_pfnCall(*splitter));
        EXPECT_EQ(c.m_aoWrites, m_oChip.GetWrites());
    }
}

// Invalid enumerators used to answer 0 (success) with nothing written.
TEST_F(XDevSplitterLT86102SXTest, InvalidEnumeratorsAreRefusedWithoutWriting)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    typedef XDevSplitterLT86102SX S;
    // The values lie just outside the accepted ones, on both sides for outputs and drives; -1
    // fails if only the upper bound is checked.
    const struct
    {
        const char* m_szCase;
        LStatus (*m_pfnCall)(S&);
    } cases[] = {
        {"output 0", [](S& s) { return s.TxDriveConfig(static_cast<S::ETxOutput>(0), S::eDrive1); }},
        {"output 4", [](S& s) { return s.TxDriveConfig(static_cast<S::ETxOutput>(4), S::eDrive1); }},
        {"drive 3", [](S& s) { return s.TxDriveConfig(S::eTxOutputBoth, static_cast<S::EDriveConfig>(3)); }},
        {"drive -1", [](S& s) { return s.TxDriveConfig(S::eTxOutput1, static_cast<S::EDriveConfig>(-1)); }},
        {"equaliser mode 3", [](S& s) { return s.RxEqModeConfig(static_cast<S::ERxEqValue>(3), 1); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        m_oBus.ClearLog();
        LStatus status = LStatus_OK;
        const std::string out = Captured([&] { status = c.m_pfnCall(*splitter); });
        EXPECT_EQ(LStatus_INVALID_PARAM, status);
        EXPECT_NE(std::string::npos, out.find("XDevSplitterLT86102SX.cpp("));
        // The refusal must come before any traffic, reads included.
        EXPECT_TRUE(m_oBus.GetLog().empty());
    }
}

TEST_F(XDevSplitterLT86102SXTest, InvalidSlaveModeWritesNothingAndReturnsTheRead)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    // Starts as a failure, so the success below must come from the call.
    LStatus status = LStatus_FAIL;
    Captured([&] { status = splitter->RxDdcSlaveFun(static_cast<XDevSplitterLT86102SX::ERxModeSlaveMode>(3)); });
    // Here an invalid mode is not an error status: the register is read first, and the result of
    // that read is what the caller gets.
    EXPECT_LE(0, status);
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_EQ(1u, m_oChip.GetReadsOf(0x96));
}

TEST_F(XDevSplitterLT86102SXTest, DdcMasterOperations)
{
    std::unique_ptr<XDevSplitterLT86102SX> splitter = Make();
    typedef XDevSplitterLT86102SX S;
    // Argument 2 resets both masters. Master 0 has bits 2-3 of register 0x06 and master 1 bits
    // 0-1, so the single resets write 0xF3 and 0xFC and the double one 0xF0, each followed by
    // 0xFF.
    const struct
    {
        const char* m_szCase;
        LStatus (*m_pfnCall)(S&);
        CWrites m_aoWrites;
    } cases[] = {
        {"reset both masters", [](S& s) { return s.TxDdcReset(2); }, {{0x06, 0xF0}, {0x06, 0xFF}}},
        {"reset master 0", [](S& s) { return s.TxDdcReset(0); }, {{0x06, 0xF3}, {0x06, 0xFF}}},
        {"reset master 1", [](S& s) { return s.TxDdcReset(1); }, {{0x06, 0xFC}, {0x06, 0xFF}}},
        {"select 3", [](S& s) { return s.TxDdcMasterSelectEdid(S::eDdcMasterSel3); }, {{0xA3, 0x06}}},
        {"command", [](S& s) { return s.AccessCmdSet(S::eRegAccsCmdRead); }, {{0xA8, 0x01}, {0xA8, 0x07}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szCase);
        // The upper four bits start at 0, yet the expected reset values have them set, so they do
        // not come from the register. It is set for every row because each reset leaves 0xFF
        // behind.
        m_oChip.Poke(0x06, 0x0F);
        m_oChip.ClearLog();
        EXPECT_EQ(LStatus_OK, c.m_pfnCall(*splitter));
        EXPECT_EQ(c.m_aoWrites, m_oChip.GetWrites());
    }
    m_oChip.Poke(0xE7, 0x01);
    m_oChip.Poke(0xF7, 0xA0);
    // These two return the register's byte itself, not an LStatus.
    EXPECT_EQ(0x01, splitter->TxDdcStatus());
    EXPECT_EQ(0xA0, splitter->TxDdcFifoStatus());
    m_oChip.SetAbsent(true);
    // A failed read answers 0x00, so the return value alone does not tell it from a register that
    // holds zero.
    Captured([&] { EXPECT_EQ(0x00, splitter->TxDdcStatus()); });
}


} // namespace XDevSplitterLT86102SXTests
