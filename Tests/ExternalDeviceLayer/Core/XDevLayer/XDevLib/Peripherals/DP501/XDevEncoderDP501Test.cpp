// The DP501 transmitter driver over the simulated chip and sink: validation,
// the power and output sequences, detections and the maximum pixel clock,
// link training, DPCD access, the hot-plug handling, the DDC pass-through,
// InfoFrames and audio, and the driver mutex under concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EdidTestBuilder.h"
#include "MessageCapture.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimDP501.h"
#include "SimGpioGroupsAlgo.h"
#include "SimHwAccess.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimPca6408.h"
#include "SimRegFile.h"
#include "XDdcThruDP501.h"
#include "XDevEncoderDP501.h"
#include "XDevIoAccess.h"
#include "XDevIoAccess_ExpPCA6408.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"
#include "XInterruptMgr.h"
#include "XIoVirtPinDp.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVideoOut.h"

namespace
{

typedef XDevEncoderDP501 Dp;

LVideo_SignalType Signal32()
{
    return static_cast<LVideo_SignalType>(32);
}

LVideoOut_PowerState State(uint32_t state)
{
    return static_cast<LVideoOut_PowerState>(state);
}

tagLVideo_VidParam Timing(uint32_t pixelClockKHz, uint32_t flags = 0)
{
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, pixelClockKHz, 88, 44, 148, 4, 5, 36, flags, {0, 0}};
    return timing;
}

uint32_t Flags(uint32_t colourSpace, uint32_t chroma, uint32_t depth, bool yuv = false)
{
    return (colourSpace << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) | (chroma << LVideo_VidParamFlag_CHROMA_SHIFT) |
           (depth << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT) | (yuv ? LVideo_VidParamFlag_YUV : 0u);
}

class XDevEncoderDP501Test : public testing::Test
{
protected:
    // The chip's interrupt line: the model's own line (its handler runs on
    // the thread that raises it), or a Kv5 general-purpose line of the board,
    // delivered by the interrupt manager on its deferred-call thread.
    enum EIrqLine
    {
        eModelLine,
        eBoardLine,
    };
    // The power line: a line of its own, or line 0 of a PCA6408 expander on
    // an I2C bus of its own (as on some boards), whose transfers can fail.
    enum EPowerLine
    {
        ePinPower,
        eExpanderPower,
    };
    static constexpr int sc_iBoardLine = 10;
    static constexpr unsigned int sc_uiBoardLineGroup = sc_iBoardLine / 8;
    static constexpr uint8_t sc_ucExpander = 0x40;

    XDevEncoderDP501Test() : XDevEncoderDP501Test(eModelLine) {}
    explicit XDevEncoderDP501Test(EIrqLine line, EPowerLine power = ePinPower)
    {
        m_oChip.Attach(m_oBus);
        m_oPowerPin.SetInputLevel(XIoPin::eStateLow); // unpowered at construction
        XIoPinCtrl* powerCtrl = &m_oPowerCtrl;
        if (power == eExpanderPower)
        {
            m_oExpanderBus.Attach(sc_ucExpander, m_oExpander);
            m_poExpanderAccess.reset(new XDevIoAccessExpPCA6408(m_oCore, nullptr, m_oExpanderI2c, sc_ucExpander,
                                                                nullptr, "EXP"));
            XIoPin* line0 = m_poExpanderAccess->CreateExpIoPin(0, "DP_PWR", 0, XIoPinExpLine::eModeConfigurable);
            m_poExpanderPowerCtrl.reset(new XIoPinCtrl(*line0, XIoPin::eStateHigh, XIoPin::eStateLow));
            powerCtrl = m_poExpanderPowerCtrl.get();
        }
        XIoPin* irqPin = line == eBoardLine ? m_oGpio.GetIoPin(sc_iBoardLine) : &m_oChip.IrqPin();
        m_poDp = new Dp(m_oServices, m_oI2c, 400000, 0x10, 0x12, 0x14, *powerCtrl, irqPin, &m_oOut);
        m_oOut.AddEncoder(m_poDp);
        m_oEventMgr.AddEventQueue(&m_oQueue);
        m_oQueue.RegisterValidator(new XEventValidator(m_poDp->GetVirtPin(), 0xFFFFFFFFu));
        std::vector<unsigned char> edid = EdidTest_Base();
        EdidTest_Seal(edid.data());
        std::copy(edid.begin(), edid.end(), m_oChip.Monitor().Contents().begin());
    }
    ~XDevEncoderDP501Test() override
    {
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
        delete m_poDp;
    }

    Dp& Dev() { return *m_poDp; }

    // Events posted so far, as codes.
    std::vector<unsigned int> Events()
    {
        std::vector<unsigned int> codes;
        const void* source = nullptr;
        unsigned int code = 0;
        while (m_oQueue.WaitForNextEvent(0, source, code) == 0)
            codes.push_back(code);
        return codes;
    }

    bool Wrote(int page, uint8_t reg, uint8_t value) const
    {
        std::vector<uint8_t> writes = m_oChip.Writes(page, reg);
        return std::find(writes.begin(), writes.end(), value) != writes.end();
    }

    std::vector<uint8_t> Snapshot(int page)
    {
        std::vector<uint8_t> regs(256);
        for (unsigned int r = 0; r < 256; ++r)
            regs[r] = m_oChip.Page(page).Peek(r);
        return regs;
    }

    SimClock m_oClock;
    OsServices m_oOs{nullptr};
    XEventNotificationMgr m_oEventMgr{m_oOs};
    XEventQueue m_oQueue{m_oOs};
    SimRegFile m_oRegs;
    SimHwAccess m_oHw{&m_oRegs};
    XServicesCore m_oCore{nullptr, &m_oOs, &m_oHw, nullptr, &m_oEventMgr, nullptr};
    XInterruptMgr m_oIrqMgr{m_oOs, new SimGpioGroupsAlgo};
    XDevIoAccessKv5 m_oGpio{m_oCore};
    XServices m_oServices{&m_oCore, &m_oIrqMgr, nullptr, nullptr};
    SimI2cBus m_oBus;
    SimI2c m_oI2c{m_oBus, "I2C3"};
    SimDP501 m_oChip{m_oOs};
    SimIoPin m_oPowerPin{m_oOs, "DP_PWR"};
    XIoPinCtrl m_oPowerCtrl{m_oPowerPin, XIoPin::eStateHigh, XIoPin::eStateLow};
    SimI2cBus m_oExpanderBus;
    SimI2c m_oExpanderI2c{m_oExpanderBus, "I2C_EXP"};
    SimPca6408 m_oExpander;
    std::unique_ptr<XDevIoAccessExpPCA6408> m_poExpanderAccess;
    std::unique_ptr<XIoPinCtrl> m_poExpanderPowerCtrl;
    XVideoOut m_oOut{m_oServices, 0, "out0"};
    Dp* m_poDp = nullptr;
};

TEST_F(XDevEncoderDP501Test, ConstructionNamesAndCapabilities)
{
    ASSERT_TRUE(Dev().IsValid());
    EXPECT_EQ(CMString("DDC_I2C3_DP501"), Dev().GetDdc()->GetName());
    EXPECT_EQ(CMString("VirtIo_I2C3"), Dev().GetVirtPin()->GetName());
    EXPECT_EQ(Dev().GetDdc(), Dev().GetDdcBus());
    EXPECT_EQ(Dev().GetVirtPin(), Dev().GetHotPlugPin());
    EXPECT_EQ(1, m_oChip.IrqPin().GetHandlerCount());
    EXPECT_EQ(0, Dev().IsPowered());
    EXPECT_EQ(340000u, Dev().GetMaxPixClockKHz());
    EXPECT_EQ(2, Dev().GetDpcdReadState());
    EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());
}

TEST_F(XDevEncoderDP501Test, ValidateTable)
{
    struct SRow
    {
        const char* m_pszCase;
        uint32_t m_uiFlags;
        uint32_t m_uiClock;
        uint32_t m_uiState;
        LStatus m_eExpected;
    } rows[] = {
        {"8 bits 4:4:4", Flags(0, 0, 0), 148500, 1, LStatus_OK},
        {"10 bits 4:2:2", Flags(2, 2, 1, true), 148500, 2, LStatus_OK},
        {"depth 2", Flags(0, 0, 2), 148500, 1, LStatus_INVALID_PARAM},
        {"depth 3", Flags(0, 0, 3), 148500, 1, LStatus_INVALID_PARAM},
        {"chroma 4:2:0", Flags(2, 1, 0, true), 148500, 1, LStatus_INVALID_PARAM},
        {"clock at the maximum", 0, 340000, 16, LStatus_OK},
        {"clock above the maximum", 0, 340001, 1, LStatus_INVALID_PARAM},
        {"power state 3", 0, 148500, 3, LStatus_INVALID_PARAM},
        {"power state 0", 0, 148500, 0, LStatus_INVALID_PARAM},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        EXPECT_EQ(row.m_eExpected, Dev().Validate(Signal32(), Timing(row.m_uiClock, row.m_uiFlags), State(row.m_uiState)));
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, Dev().Validate(static_cast<LVideo_SignalType>(16), Timing(148500), State(1)));
    EXPECT_TRUE(m_oChip.GetLog().empty());
}

TEST_F(XDevEncoderDP501Test, SetPowerStateBeforeEnableFails)
{
    EXPECT_EQ(LStatus_FAIL, Dev().SetPowerState(State(1)));
    EXPECT_TRUE(m_oChip.GetLog().empty());
}

TEST_F(XDevEncoderDP501Test, EnableWithTheStoredTimingSkipsThePowerOnOnlyWhenNotOn)
{
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    struct SRow
    {
        uint32_t m_uiState;
        bool m_bPowerOn;
    } rows[] = {{1, true}, {2, false}, {4, false}, {1, true}};
    ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(1)));
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_uiState);
        m_oChip.ClearLog();
        ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(row.m_uiState)));
        // Page 0 0x02 = 0xB6 is written only by the initialisation of the power-on.
        EXPECT_EQ(row.m_bPowerOn, Wrote(0, 0x02, 0xB6));
    }
}

TEST_F(XDevEncoderDP501Test, PowerOnWithoutSinkInitialisesOnly)
{
    m_oChip.SetSink(SimDP501::eSinkNone);
    const uint64_t start = m_oClock.NowNs();
    ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(1)));
    EXPECT_EQ(1, Dev().IsPowered());
    EXPECT_GE(m_oClock.NowNs() - start, 10000000u);
    EXPECT_TRUE(Wrote(0, 0x02, 0xB6));
    EXPECT_TRUE(Wrote(0, 0x77, 0xA3));
    EXPECT_EQ((std::vector<uint8_t>{0x21}), m_oChip.Writes(0, 0x20)); // MISC: RGB, 8 bits
    EXPECT_TRUE(m_oChip.Writes(0, 0x5E).empty());                     // neither set-up
    EXPECT_TRUE(m_oChip.Writes(0, 0x87).empty());
    for (const SimDP501::SAccess& access : m_oChip.GetLog())
        EXPECT_NE(2, access.m_iPage) << "register " << int(access.m_ucReg);
    EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());
}

TEST_F(XDevEncoderDP501Test, MaximumPixelClockBySink)
{
    struct SRow
    {
        const char* m_pszCase;
        SimDP501::ESink m_eSink;
        uint8_t m_ucRate, m_ucLanes;
        unsigned int m_uiExpected;
    } rows[] = {
        {"DVI", SimDP501::eSinkDvi, 0, 0, 165000},
        {"HDMI", SimDP501::eSinkHdmi, 0, 0, 340000},
        {"none", SimDP501::eSinkNone, 0, 0, 340000},
        {"DP 2 lanes 1.62", SimDP501::eSinkDp, 0x06, 2, 85000},
        {"DP 3 lanes 2.7", SimDP501::eSinkDp, 0x0A, 3, 248000},
        {"DP 6 lanes 1.62 as 4", SimDP501::eSinkDp, 0x06, 6, 165000},
        {"DP 1 lane 2.7", SimDP501::eSinkDp, 0x0A, 1, 85000},
        {"DP no lanes", SimDP501::eSinkDp, 0x0A, 0, 340000},
    };
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetSink(row.m_eSink, row.m_ucRate, row.m_ucLanes);
        ASSERT_EQ(LStatus_OK, Dev().PowerReset()); // forgets the detections
        if (row.m_eSink == SimDP501::eSinkDp)
        {
            ASSERT_EQ(LStatus_OK, Dev().ConfigureDP501forDPMode());
        }
        ASSERT_EQ(LStatus_OK, Dev().ComputeMaxPixClock());
        EXPECT_EQ(row.m_uiExpected, Dev().GetMaxPixClockKHz());
    }
}

TEST_F(XDevEncoderDP501Test, DetectionsAndCableTypes)
{
    struct SRow
    {
        const char* m_pszCase;
        SimDP501::ESink m_eSink;
        uint8_t m_ucPort;
        Dp::EDPMonitorType m_eMonitor;
        Dp::EDPDongleType m_eDongle;
        Dp::EDPCableType m_eCable;
    } rows[] = {
        {"none", SimDP501::eSinkNone, 0, Dp::eMonitorNone, Dp::eDongleNone, Dp::eCableNone},
        {"DVI", SimDP501::eSinkDvi, 0, Dp::eMonitorDvi, Dp::eDongleNone, Dp::eCableTmds},
        {"HDMI", SimDP501::eSinkHdmi, 0, Dp::eMonitorHdmi, Dp::eDongleNone, Dp::eCableTmds},
        {"DP", SimDP501::eSinkDp, 0x00, Dp::eMonitorDp, Dp::eDongleNone, Dp::eCableNone},
        {"DP port DP", SimDP501::eSinkDp, 0x01, Dp::eMonitorDp, Dp::eDongleDp, Dp::eCableNone},
        {"DP VGA", SimDP501::eSinkDp, 0x03, Dp::eMonitorDp, Dp::eDongleVga, Dp::eCableDpVga},
        {"DP DVI/HDMI", SimDP501::eSinkDp, 0x05, Dp::eMonitorDp, Dp::eDongleDviHdmi, Dp::eCableDpDviHdmi},
        {"DP other", SimDP501::eSinkDp, 0x07, Dp::eMonitorDp, Dp::eDongleOther, Dp::eCableNone},
    };
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetSink(row.m_eSink, 0x0A, 4, row.m_ucPort);
        ASSERT_EQ(LStatus_OK, Dev().PowerReset());
        if (row.m_eSink == SimDP501::eSinkDp)
        {
            ASSERT_EQ(LStatus_OK, Dev().ConfigureDP501forDPMode());
        }
        EXPECT_EQ(row.m_eMonitor, Dev().GetMonitorType());
        EXPECT_EQ(row.m_eDongle, Dev().GetDongleType());
        EXPECT_EQ(row.m_eCable, Dev().GetCableType());
        EXPECT_TRUE(Dev().GetCachedInfo().IsValid());
        EXPECT_EQ(row.m_eSink == SimDP501::eSinkNone ? XIoPin::eStateLow : XIoPin::eStateHigh,
                  Dev().GetVirtPin()->GetPinState());
    }
}

TEST_F(XDevEncoderDP501Test, TrainingDownspreadAndRate)
{
    struct SRow
    {
        const char* m_pszCase;
        uint8_t m_ucRate, m_ucLanes, m_ucPort;
        uint32_t m_uiClock;
        uint8_t m_ucDownspread;
        uint8_t m_ucTrainedRate;
        // The set-up's 0x04, the training's bit 7 (set once, as it is clear),
        // then the attempt's lane count with bit 7.
        std::vector<uint8_t> m_aucLaneCount;
    } rows[] = {
        {"VGA dongle", 0x0A, 4, 0x03, 148500, 0x00, 0x06, {0x04, 0x84, 0x84}},
        {"no dongle", 0x0A, 4, 0x00, 148500, 0x10, 0x06, {0x04, 0x84, 0x84}},
        // 148.5 MHz needs 2.7 Gb/s on two lanes, from the first Enable on.
        {"2 lanes 148500", 0x0A, 2, 0x00, 148500, 0x10, 0x0A, {0x04, 0x84, 0x82}},
        {"2 lanes 74250", 0x0A, 2, 0x00, 74250, 0x10, 0x06, {0x04, 0x84, 0x82}},
        {"1.62 sink", 0x06, 4, 0x00, 148500, 0x10, 0x06, {0x04, 0x84, 0x84}},
        {"1 lane", 0x06, 1, 0x00, 40000, 0x10, 0x06, {0x04, 0x84, 0x81}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetSink(SimDP501::eSinkDp, row.m_ucRate, row.m_ucLanes, row.m_ucPort);
        ASSERT_EQ(LStatus_OK, Dev().Reset(1));
        m_oChip.ClearLog();
        m_oChip.ResetTrainingAttempts();
        ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(row.m_uiClock), State(1)));
        EXPECT_EQ((std::vector<uint8_t>{row.m_ucDownspread}), m_oChip.Writes(0, 0x5C));
        EXPECT_EQ((std::vector<uint8_t>{row.m_ucTrainedRate}), m_oChip.GetTrainedRates());
        EXPECT_EQ(row.m_aucLaneCount, m_oChip.Writes(0, 0x5E));
        EXPECT_EQ(0, Dev().GetDpcdReadState());
        EXPECT_EQ((std::vector<uint8_t>{0x09}), std::vector<uint8_t>(1, m_oChip.Writes(0, 0x74).back()));
    }
}

TEST_F(XDevEncoderDP501Test, TrainingAttemptsAndTheFailureMessage)
{
    struct SRow
    {
        const char* m_pszCase;
        int m_iSuccessAt;
        uint8_t m_ucLanes;
        LStatus m_eExpected;
        int m_iAttempts;
        bool m_bMessage;
    } rows[] = {
        {"third attempt", 3, 4, LStatus_OK, 3, false},
        {"never", 0, 4, LStatus_FAIL, 9, true},
        {"3 lanes as reported", 1, 3, LStatus_FAIL, 9, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, row.m_ucLanes);
        m_oChip.SetTrainingSuccessAt(row.m_iSuccessAt);
        ASSERT_EQ(LStatus_OK, Dev().Reset(1));
        m_oChip.ResetTrainingAttempts();
        m_oChip.ClearLog();
        LStatus status = LStatus_OK;
        const std::string out =
            Captured([&] { status = Dev().Enable(Signal32(), Timing(148500), State(1)); });
        EXPECT_EQ(row.m_eExpected, status);
        EXPECT_EQ(row.m_iAttempts, m_oChip.GetTrainingAttempts());
        EXPECT_EQ(row.m_bMessage, out.find("XDevEncoderDP501 | Perform LinkTraining failed!\n") != std::string::npos)
            << out;
        if (row.m_ucLanes == 3)
        {
            EXPECT_TRUE(Wrote(0, 0x5E, 0x83));
        }
    }
}

TEST_F(XDevEncoderDP501Test, DpcdAccessTable)
{
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    m_oChip.SetSink(SimDP501::eSinkDp);
    for (uint32_t i = 0; i < 16; ++i)
    {
        m_oChip.SetDpcd(0x7FFF8 + i, static_cast<uint8_t>(0xA0 + i));
        m_oChip.SetDpcd(i, static_cast<uint8_t>(0x10 + i));
    }
    struct SRow
    {
        const char* m_pszCase;
        uint32_t m_uiAddress;
        uint8_t m_ucLength;
        LStatus m_eExpected;
        unsigned int m_uiTransferred; // 0: no transaction
    } rows[] = {
        {"16 bytes 8 below the end", 0x7FFF8, 16, LStatus_OK, 8},
        {"20 bytes at 0", 0, 20, LStatus_OK, 16},
        {"1 byte", 3, 1, LStatus_OK, 1},
        {"at the end", 0x80000, 1, LStatus_INVALID_PARAM, 0},
        {"far past the end", 0xFFFFF, 4, LStatus_INVALID_PARAM, 0},
        {"no bytes", 0x100, 0, LStatus_INVALID_PARAM, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        const size_t before = m_oChip.GetAuxTransactions().size();
        m_oChip.ClearLog();
        uint8_t data[32];
        std::memset(data, 0xEE, sizeof(data));
        EXPECT_EQ(row.m_eExpected, Dev().DPCDAccess(row.m_uiAddress, row.m_ucLength, 9, data));
        const std::vector<SimDP501::SAuxTransaction> aux = m_oChip.GetAuxTransactions();
        if (row.m_uiTransferred == 0)
        {
            EXPECT_EQ(before, aux.size());
            EXPECT_TRUE(m_oChip.GetLog().empty());
            continue;
        }
        ASSERT_EQ(before + 1, aux.size());
        EXPECT_EQ(row.m_uiTransferred, aux.back().m_uiCount);
        EXPECT_EQ(row.m_uiAddress, aux.back().m_uiAddress);
        for (unsigned int i = 0; i < row.m_uiTransferred; ++i)
            EXPECT_EQ(m_oChip.GetDpcd(row.m_uiAddress + i), data[i]);
        EXPECT_EQ(0xEE, data[row.m_uiTransferred]);
    }

    // Failed replies leave the caller's bytes as they were.
    struct SFail
    {
        const char* m_pszCase;
        uint8_t m_ucError;
        unsigned int m_uiShortBy;
    } fails[] = {{"short reply", 0, 1}, {"reply error", 0x02, 0}};
    for (const SFail& fail : fails)
    {
        SCOPED_TRACE(fail.m_pszCase);
        m_oChip.SetAuxReply(fail.m_ucError, fail.m_uiShortBy);
        uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(LStatus_FAIL, Dev().DPCDAccess(0, 4, 9, data));
        EXPECT_EQ((std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE}), std::vector<uint8_t>(data, data + 4));
        unsigned char byte = 0x5A;
        EXPECT_EQ(LStatus_FAIL, Dev().ReadDpcdReg(0, byte));
        EXPECT_EQ(0x5A, byte);
    }
    m_oChip.SetAuxReply(0, 0);
    m_oChip.SetAuxNoReply(true);
    uint8_t byte = 0;
    EXPECT_EQ(LStatus_FAIL, Dev().DPCDAccess(0, 1, 9, &byte));
    m_oChip.SetAuxNoReply(false);
    uint8_t value = 0x42;
    EXPECT_EQ(LStatus_OK, Dev().DPCDAccess(0x600, 1, 8, &value));
    EXPECT_EQ(0x42, m_oChip.GetDpcd(0x600));
    unsigned char read = 0;
    EXPECT_EQ(LStatus_OK, Dev().ReadDpcdReg(0x600, read));
    EXPECT_EQ(0x42, read);
}

TEST_F(XDevEncoderDP501Test, WaitDpcdReadFinishedRecoversFromAuxErrorsAFewTimes)
{
    struct SRow
    {
        const char* m_pszCase;
        std::set<int> m_oErrors;
        int m_iDone;
        LStatus m_eExpected;
        unsigned int m_uiPulses;
    } rows[] = {
        {"at once", {}, 1, LStatus_OK, 0},
        {"error restarts the count", {500}, 1400, LStatus_OK, 1},
        {"three errors", {10, 20, 30}, 900, LStatus_OK, 3},
        {"fourth error ends the wait", {10, 20, 30, 40}, 900, LStatus_FAIL, 3},
        {"errors forever", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, LStatus_FAIL, 3},
        {"never done", {}, 0, LStatus_FAIL, 0},
    };
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    m_oChip.SetSink(SimDP501::eSinkDp);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetCapsReadScript(row.m_oErrors, row.m_iDone);
        ASSERT_EQ(LStatus_OK, Dev().ConfigureDP501forDPMode());
        EXPECT_EQ(1, Dev().GetDpcdReadState());
        m_oChip.ClearLog();
        EXPECT_EQ(row.m_eExpected, Dev().WaitDPCDReadFinished());
        EXPECT_EQ(row.m_eExpected == LStatus_OK ? 0 : 1, Dev().GetDpcdReadState());
        std::vector<uint8_t> pulses;
        for (unsigned int i = 0; i < row.m_uiPulses; ++i)
        {
            pulses.push_back(0x80);
            pulses.push_back(0x00);
        }
        EXPECT_EQ(pulses, m_oChip.Writes(0, 0x75));
        m_oChip.Page(0).Poke(0x75, 0);
        Dev().WriteReg(Dp::ePage0, 0x76, 0xFF);
    }
}

TEST_F(XDevEncoderDP501Test, HotPlugLineHighDoesNothing)
{
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    m_oChip.ClearLog();
    EXPECT_EQ(LStatus_FAIL, Dev().HandleInterrupt(m_oChip.IrqPin(), XIoPin::eStateHigh));
    EXPECT_TRUE(m_oChip.GetLog().empty());
}

TEST_F(XDevEncoderDP501Test, PlugPostsBeforeTheSetUpWithEventsOnAndSetsUpInBothCases)
{
    struct SRow
    {
        bool m_bEvents;
    } rows[] = {{true}, {false}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_bEvents);
        ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
        ASSERT_EQ(LStatus_OK, Dev().GetVirtPin()->SetInterruptState(row.m_bEvents ? 1 : 0));
        Events();
        m_oChip.ClearLog();
        // The callback notes where in the chip's log the event came.
        static size_t s_uiLogAtEvent;
        static SimDP501* s_poChip;
        s_uiLogAtEvent = 0;
        s_poChip = &m_oChip;
        Dev().GetVirtPin()->SetInterruptCallBack(
            [](void*, XIoPin&, const XIoPin::EPinState&) {
                s_uiLogAtEvent = s_poChip->GetLog().size();
                return 0;
            },
            nullptr, 1);
        m_oChip.Plug(SimDP501::eSinkDp, 0x0A, 2);
        EXPECT_EQ(row.m_bEvents ? std::vector<unsigned int>{2} : std::vector<unsigned int>{}, Events());
        EXPECT_EQ(XIoPin::eStateHigh, Dev().GetVirtPin()->GetPinState());
        const std::vector<SimDP501::SAccess> log = m_oChip.GetLog();
        auto setUp = std::find_if(log.begin(), log.end(), [](const SimDP501::SAccess& a) {
            return a.m_iPage == 0 && a.m_ucReg == 0x87 && a.m_bWrite && a.m_ucValue == 0x74;
        });
        ASSERT_NE(log.end(), setUp);
        if (row.m_bEvents)
        {
            EXPECT_LE(s_uiLogAtEvent, static_cast<size_t>(setUp - log.begin()));
        }
        EXPECT_EQ(0, Dev().GetDpcdReadState());
        EXPECT_EQ(165000u, Dev().GetMaxPixClockKHz());
        EXPECT_EQ(0, m_oOut.IsInformationValid());

        m_oChip.ClearLog();
        m_oChip.Unplug();
        EXPECT_EQ(row.m_bEvents ? std::vector<unsigned int>{1} : std::vector<unsigned int>{}, Events());
        EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());
        EXPECT_EQ(340000u, Dev().GetMaxPixClockKHz());
        Dev().GetVirtPin()->SetInterruptCallBack(nullptr, nullptr, 1);
    }
}

TEST_F(XDevEncoderDP501Test, StuckStatusEndsAfterElevenPasses)
{
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    ASSERT_EQ(LStatus_OK, Dev().WriteReg(Dp::ePage0, 0x77, 0xA3));
    m_oChip.SetStuckIrq(0x20);
    m_oChip.ClearLog();
    m_oChip.RaiseIrq(0x20);
    // One write of 0x77 at the end of each pass.
    EXPECT_EQ(11u, m_oChip.Writes(0, 0x77).size());
    // 0x76: A first, bit 5 in every pass, the fresh status from the ninth pass on.
    EXPECT_EQ(1u + 11u + 3u, m_oChip.Writes(0, 0x76).size());
    m_oChip.SetStuckIrq(0);
    Dev().WriteReg(Dp::ePage0, 0x76, 0xFF);
}

TEST_F(XDevEncoderDP501Test, Bit0RetrainsADisplayPortLink)
{
    m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, 4);
    ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(1)));
    // The handling first clears the status bits named in 0x77 (0xA3 after the
    // initialisation, bit 0 among them): with 0x77 clear bit 0 reaches the passes.
    ASSERT_EQ(LStatus_OK, Dev().WriteReg(Dp::ePage0, 0x77, 0x00));
    m_oChip.ResetTrainingAttempts();
    m_oChip.ClearLog();
    m_oChip.RaiseIrq(0x01);
    EXPECT_EQ(1, m_oChip.GetTrainingAttempts());
    EXPECT_EQ((std::vector<uint8_t>{0x06}), m_oChip.GetTrainedRates()); // 148500 on 4 lanes fits 1.62
    EXPECT_EQ(2u, m_oChip.Writes(2, 0x26).size());                     // the DLL reset
    // 0x5E keeps bit 7 from the last training: only the attempt writes it.
    EXPECT_EQ((std::vector<uint8_t>{0x84}), m_oChip.Writes(0, 0x5E));
}

TEST_F(XDevEncoderDP501Test, UpdateInformationReadsTheMonitorOverTheDdcBus)
{
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    m_oChip.Plug(SimDP501::eSinkHdmi);
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, m_oOut.UpdateInformation(Signal32()));
    EXPECT_NE(0u, m_oOut.GetMonitorEdid().GetSize());
    size_t monitorBytes = 0;
    for (const SimDP501::SAccess& access : m_oChip.GetLog())
        monitorBytes += access.m_iPage == SimDP501::sc_iMonitorPage ? 1 : 0;
    EXPECT_GE(monitorBytes, 128u);
    EXPECT_FALSE(m_oChip.IsPassThroughOpen());
    EXPECT_EQ(0, Dev().GetDdc()->GetOpenCount());
}

TEST_F(XDevEncoderDP501Test, DdcTransfersByAddressAndOpenCount)
{
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    XDdcThruDP501& ddc = *Dev().GetDdc();
    unsigned char byte = 0;
    unsigned int session = 0;
    // Nothing is forwarded without an open pass-through.
    EXPECT_EQ(LStatus_FAIL, ddc.Read(session, 0xA0, 1, 0, &byte, 1));
    EXPECT_EQ(LStatus_FAIL, ddc.Write(session, 0xA0, 1, 0, &byte, 1));
    EXPECT_EQ(0, m_oI2c.GetOpenCalls());

    // Open on an unpowered transmitter powers it (10 ms) and initialises it.
    const uint64_t start = m_oClock.NowNs();
    ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 1000));
    EXPECT_GE(m_oClock.NowNs() - start, 10000000u);
    EXPECT_EQ(1, Dev().IsPowered());
    EXPECT_TRUE(Wrote(0, 0x02, 0xB6));
    EXPECT_TRUE(m_oChip.IsPassThroughOpen());
    EXPECT_EQ(400000u, m_oI2c.GetLastFrequency());
    struct SRow
    {
        unsigned int m_uiAddress;
        LStatus m_eExpected;
    } rows[] = {{0xA0, LStatus_OK}, {0xA1, LStatus_OK}, {0xA2, LStatus_FAIL}, {0x10, LStatus_FAIL}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_uiAddress);
        EXPECT_EQ(row.m_eExpected, ddc.Read(session, row.m_uiAddress, 1, 0, &byte, 1));
        EXPECT_EQ(row.m_eExpected, ddc.Write(session, row.m_uiAddress, 1, 0, &byte, 1));
    }
    EXPECT_EQ(LStatus_OK, ddc.Close(session));
    EXPECT_FALSE(m_oChip.IsPassThroughOpen());
    EXPECT_EQ(0, ddc.GetOpenCount());

    // GetState refuses a session that does not own the pin.
    XIoPin::EPinState state = XIoPin::eStateLow;
    EXPECT_EQ(LStatus_FAIL, Dev().GetVirtPin()->GetState(1234, state));
    unsigned int pinSession = 0;
    ASSERT_TRUE(Dev().GetVirtPin()->AcquireIOPin(pinSession, 100));
    EXPECT_EQ(LStatus_OK, Dev().GetVirtPin()->GetState(pinSession, state));
    EXPECT_EQ(XIoPin::eStateHigh, state);
    Dev().GetVirtPin()->ReleaseIOPin(pinSession);
}

TEST_F(XDevEncoderDP501Test, FailedCloseRepairsTheTransmitter)
{
    // The repair resets the power, which forgets the timing: what is applied
    // again is the timing and power state in force before the failed close.
    struct SRow
    {
        const char* m_pszCase;
        SimDP501::ESink m_eSink;
        uint8_t m_ucLanes;
        uint32_t m_uiFlags;
        uint32_t m_uiState;
        std::vector<uint8_t> m_aucTrainedRates; // by the repair and by a later SetPowerState(1)
        uint8_t m_ucLinkState;                  // the repair's last write of 0x74
        uint8_t m_ucCapture;                    // 0x24, from the timing's colour depth
    } rows[] = {
        // 148.5 MHz on two lanes needs 2.7 Gb/s; 1.62 Gb/s would lose the picture.
        {"DisplayPort, 2 lanes, on", SimDP501::eSinkDp, 2, 0, 1, {0x0A}, 0x09, 0x01},
        {"DisplayPort, 2 lanes, blanked", SimDP501::eSinkDp, 2, 0, 2, {0x0A}, 0x0A, 0x01},
        {"HDMI, 10 bits", SimDP501::eSinkHdmi, 4, Flags(0, 0, 1), 1, {}, 0x00, 0x09},
    };
    XDdcThruDP501& ddc = *Dev().GetDdc();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetSink(row.m_eSink, 0x0A, row.m_ucLanes);
        ASSERT_EQ(LStatus_OK, Dev().Reset(1));
        const tagLVideo_VidParam timing = Timing(148500, row.m_uiFlags);
        ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), timing, State(row.m_uiState)));
        unsigned int session = 0;
        ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 1000));
        m_oChip.ClearLog();
        m_oChip.ResetTrainingAttempts();
        m_oChip.Page(0).NackNextAddresses(1);
        Captured([&] { EXPECT_GT(0, ddc.Close(session)); });
        EXPECT_EQ(0, m_oI2c.GetOpenCount());
        // The pass-through counts as closed: nothing is forwarded any more.
        EXPECT_EQ(0, ddc.GetOpenCount());
        unsigned char byte = 0;
        Captured([&] { EXPECT_EQ(LStatus_FAIL, ddc.Read(session, 0xA0, 1, 0, &byte, 1)); });
        for (const SimDP501::SAccess& access : m_oChip.GetLog())
            EXPECT_NE(SimDP501::sc_iMonitorPage, access.m_iPage);

        // Powered and initialised anew, with the timing and state in force.
        EXPECT_TRUE(m_oPowerPin.GetOutputLevel() == XIoPin::eStateHigh);
        EXPECT_TRUE(Wrote(0, 0x02, 0xB6));
        EXPECT_EQ(row.m_aucTrainedRates, m_oChip.GetTrainedRates());
        for (uint8_t rate : m_oChip.Writes(0, 0x5D))
            EXPECT_EQ(0x0A, rate);
        EXPECT_EQ((std::vector<uint8_t>{row.m_ucCapture}), m_oChip.Writes(0, 0x24));
        if (row.m_eSink == SimDP501::eSinkDp)
        {
            ASSERT_FALSE(m_oChip.Writes(0, 0x74).empty());
            EXPECT_EQ(row.m_ucLinkState, m_oChip.Writes(0, 0x74).back());
        }
        EXPECT_EQ(0, std::memcmp(&timing, &Dev().GetStoredVidParam(), sizeof(timing)));
        LVideoOut_PowerState state = State(0);
        Dev().GetPowerState(state);
        EXPECT_EQ(row.m_uiState, static_cast<uint32_t>(state));

        // A later power-state change enables with that timing, not with zeros.
        m_oChip.ClearLog();
        m_oChip.ResetTrainingAttempts();
        ASSERT_EQ(LStatus_OK, Dev().SetPowerState(State(1)));
        EXPECT_EQ(row.m_aucTrainedRates, m_oChip.GetTrainedRates());
        EXPECT_EQ((std::vector<uint8_t>{row.m_ucCapture}), m_oChip.Writes(0, 0x24));
    }
}

// The chip's line on a board line: its handling runs on the interrupt
// manager's deferred-call thread, as on a board.
class XDevEncoderDP501BoardLineTest : public XDevEncoderDP501Test
{
protected:
    explicit XDevEncoderDP501BoardLineTest(EPowerLine power = ePinPower) : XDevEncoderDP501Test(eBoardLine, power) {}
    // Stopped before the transmitter goes: no callback outlives the test.
    ~XDevEncoderDP501BoardLineTest() override { m_oIrqMgr.Disable(); }

    XIoPin& BoardLine() { return *m_oGpio.GetIoPin(sc_iBoardLine); }
    bool BoardLineEnabled()
    {
        int enabled = 0;
        return BoardLine().GetInterruptState(enabled) == LStatus_OK && enabled != 0;
    }
    void RaiseBoardLine() { m_oIrqMgr.InterruptTypeFlag(XInterruptHandler::eGpioGroup, sc_uiBoardLineGroup); }
};

// Hold point in the hot-plug callback, on the deferred-call thread: a call
// entered while the hold is armed waits there until the test releases it,
// then goes on to the transmitter's handling. The handling's first step, the
// driver mutex, is taken here one try at a time, so that a test that found a
// deadlock can call the handling off and let every thread end.
class CHeldHotPlug
{
public:
    CHeldHotPlug(OsServices& os, Dp& dp) : m_roOs(os), m_roDp(dp) {}

    static int CallBack(void* user, XIoPin& pin, const XIoPin::EPinState& state)
    {
        return static_cast<CHeldHotPlug*>(user)->Run(pin, state);
    }

    void Arm()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_bReleased = false;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_bReleased = true;
        m_oChanged.notify_all();
    }
    // Releases the hold and calls off a handling still waiting for the mutex.
    void CallOff()
    {
        m_bCalledOff = true;
        Release();
    }
    // Bounded waits until n calls have been entered, or have ended.
    bool WaitEntered(int n) { return WaitFor([&] { return m_iEntered >= n; }); }
    bool WaitEnded(int n) { return WaitFor([&] { return m_iEnded >= n; }); }
    int GetHandled() const { return m_iHandled.load(); }

private:
    template <class P> bool WaitFor(P done)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oChanged.wait_for(lock, std::chrono::seconds(60), done);
    }
    int Run(XIoPin& pin, const XIoPin::EPinState& state)
    {
        {
            std::unique_lock<std::mutex> lock(m_oLock);
            ++m_iEntered;
            m_oChanged.notify_all();
            m_oChanged.wait(lock, [&] { return m_bReleased; });
        }
        int result = 1;
        bool acquired = false;
        while (!m_bCalledOff.load() && !(acquired = m_roOs.Mutex_Acquire(m_roDp.GetDriverMutex(), 0) != 0))
            std::this_thread::yield();
        if (acquired)
        {
            result = Dp::ReceiveHpdInterrupt(&m_roDp, pin, state);
            m_roOs.Mutex_Release(m_roDp.GetDriverMutex());
            ++m_iHandled;
        }
        std::lock_guard<std::mutex> lock(m_oLock);
        ++m_iEnded;
        m_oChanged.notify_all();
        return result;
    }

    OsServices& m_roOs;
    Dp& m_roDp;
    std::mutex m_oLock; // guards the counts and the release
    std::condition_variable m_oChanged;
    int m_iEntered = 0;
    int m_iEnded = 0;
    bool m_bReleased = true;
    std::atomic<bool> m_bCalledOff{false};
    std::atomic<int> m_iHandled{0};
};

// A monitor pulled out: its DDC lines fail the close of the pass-through,
// whose repair resets the transmitter's power, and its hot-plug line
// interrupts, so the handling starts on the deferred-call thread and needs
// the driver mutex. The other power-downs meet it the same way. In each row
// the handling is entered and held; it goes on once the power-down holds the
// driver mutex (the power line goes off) or is stopping the interrupt line.
// Both must end, and the power-down must run to its end.
TEST_F(XDevEncoderDP501BoardLineTest, PowerDownsMeetingAHotPlugHandlingEnd)
{
    XDdcThruDP501& ddc = *Dev().GetDdc();
    unsigned int session = 0;
    struct SRow
    {
        const char* m_pszCase;
        std::function<void()> m_fnPrepare; // on the test's thread
        std::function<LStatus()> m_fnPowerDown; // on a thread of its own
        bool m_bFails;
        bool m_bPoweredAfter; // powered again, the line's interrupt on again
        bool m_bTimingKept;
    } rows[] = {
        {"failed DDC close",
         [&] {
             ASSERT_EQ(LStatus_OK, ddc.Open(session, 100000, 1000));
             m_oChip.Page(0).NackNextAddresses(1);
         },
         [&] { return ddc.Close(session); }, true, true, true},
        {"power reset", [] {}, [&] { return Dev().PowerReset(); }, false, true, false},
        {"full reset", [] {}, [&] { return Dev().Reset(1); }, false, false, false},
    };
    CHeldHotPlug hold(m_oOs, Dev());
    // Whatever fails below, nothing stays held for the teardown.
    struct SCallOff
    {
        CHeldHotPlug& m_roHold;
        ~SCallOff() { m_roHold.CallOff(); }
    } callOff{hold};
    ASSERT_EQ(LStatus_OK, BoardLine().SetInterruptCallBack(&CHeldHotPlug::CallBack, &hold, 1));
    m_oIrqMgr.Enable();
    const tagLVideo_VidParam timing = Timing(148500);
    int calls = 0;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, 2);
        ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), timing, State(1)));
        ASSERT_TRUE(BoardLineEnabled());
        row.m_fnPrepare();
        if (testing::Test::HasFatalFailure())
            return;

        // The unplug reaches the board line (low: the line is active low).
        hold.Arm();
        m_oChip.Unplug();
        RaiseBoardLine();
        ASSERT_TRUE(hold.WaitEntered(++calls));

        std::atomic<bool> powerOff{false};
        m_oPowerPin.SetChangeHook([&powerOff](SimIoPin& pin) {
            if (pin.GetOutputLevel() == XIoPin::eStateLow)
                powerOff = true;
        });
        m_oChip.ClearLog();
        std::promise<LStatus> done;
        std::future<LStatus> result = done.get_future();
        std::thread powerDown([&] { done.set_value(row.m_fnPowerDown()); });

        // Bounded: only a failure waits the whole time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!powerOff.load() && BoardLineEnabled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        hold.Release();
        const bool ended = result.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended)
            hold.CallOff(); // the handling gives up the mutex it waits for: the power-down can go on
        powerDown.join();
        m_oPowerPin.SetChangeHook(nullptr);
        ASSERT_TRUE(ended) << "the power-down waits for the hot-plug handling while it holds the driver mutex the "
                              "handling waits for";
        EXPECT_EQ(row.m_bFails, result.get() < 0);

        // The unplug was handled.
        ASSERT_TRUE(hold.WaitEnded(calls));
        EXPECT_EQ(calls, hold.GetHandled());
        EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());

        EXPECT_EQ(row.m_bPoweredAfter, m_oPowerPin.GetOutputLevel() == XIoPin::eStateHigh);
        EXPECT_EQ(row.m_bPoweredAfter ? 1 : 0, Dev().IsPowered());
        EXPECT_EQ(row.m_bPoweredAfter, BoardLineEnabled());
        const tagLVideo_VidParam zero = {};
        EXPECT_EQ(0, std::memcmp(row.m_bTimingKept ? &timing : &zero, &Dev().GetStoredVidParam(), sizeof(timing)));
        if (row.m_bFails)
        {
            // The repair ran to its end: initialised anew, with the power
            // state in force, the pass-through counted closed.
            EXPECT_TRUE(Wrote(0, 0x02, 0xB6));
            LVideoOut_PowerState state = State(0);
            Dev().GetPowerState(state);
            EXPECT_EQ(1u, static_cast<uint32_t>(state));
            EXPECT_EQ(0, ddc.GetOpenCount());
        }
        if (row.m_bPoweredAfter)
        {
            // The deferred-call thread is free: the next plug is handled.
            m_oChip.Plug(SimDP501::eSinkDp, 0x0A, 2);
            RaiseBoardLine();
            ASSERT_TRUE(hold.WaitEnded(++calls));
            EXPECT_EQ(calls, hold.GetHandled());
            EXPECT_EQ(XIoPin::eStateHigh, Dev().GetVirtPin()->GetPinState());
        }
    }
}

// The power line on a PCA6408 expander: its I2C transfers can fail.
class XDevEncoderDP501ExpanderPowerTest : public XDevEncoderDP501BoardLineTest
{
protected:
    XDevEncoderDP501ExpanderPowerTest() : XDevEncoderDP501BoardLineTest(eExpanderPower) {}

    bool PowerLineHigh() { return (m_oExpander.Peek(1) & 0x01) != 0 && (m_oExpander.Peek(3) & 0x01) == 0; }

    // The four paths to a power-down: its name, what it needs first, and
    // the call (the failed DDC close repairs the transmitter).
    struct SPowerDownPath
    {
        const char* m_pszCase;
        std::function<void()> m_fnPrepare;
        std::function<LStatus()> m_fnPowerDown;
    };
    std::vector<SPowerDownPath> PowerDownPaths()
    {
        XDdcThruDP501& ddc = *Dev().GetDdc();
        return {
            {"power disable", [] {}, [this] { return Dev().PowerDisable(); }},
            {"power reset", [] {}, [this] { return Dev().PowerReset(); }},
            {"full reset", [] {}, [this] { return Dev().Reset(1); }},
            {"failed DDC close",
             [this, &ddc]
             {
                 ASSERT_EQ(LStatus_OK, ddc.Open(m_uiDdcSession, 100000, 1000));
                 m_oChip.Page(0).NackNextAddresses(1);
             },
             [this, &ddc] { return ddc.Close(m_uiDdcSession); }},
        };
    }
    // Enabled with a DP sink, its virtual hot-plug pin's interrupt on, the
    // row's preparation made and the events so far taken.
    void StartPath(const SPowerDownPath& path)
    {
        m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, 2);
        ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(1)));
        ASSERT_EQ(LStatus_OK, Dev().GetVirtPin()->SetInterruptState(1));
        ASSERT_TRUE(BoardLineEnabled());
        ASSERT_TRUE(PowerLineHigh());
        ASSERT_EQ(XIoPin::eStateHigh, Dev().GetVirtPin()->GetPinState());
        path.m_fnPrepare();
        if (testing::Test::HasFatalFailure())
            return;
        Events();
    }
    // The path's power-down with the expander not answering: its status.
    LStatus FailedPowerDown(const SPowerDownPath& path)
    {
        m_oExpander.SetAbsent(true);
        LStatus status = LStatus_OK;
        Captured([&] { status = path.m_fnPowerDown(); });
        m_oExpander.SetAbsent(false);
        return status;
    }

    unsigned int m_uiDdcSession = 0;
    // The next hot-plug event's code, waited for a bounded time; 0 for none.
    unsigned int NextEvent()
    {
        const void* source = nullptr;
        unsigned int code = 0;
        return m_oQueue.WaitForNextEvent(60000, source, code) == 0 ? code : 0;
    }
    // The monitor goes: handled and posted, the virtual pin low.
    void ExpectUnplugPosted()
    {
        m_oChip.Unplug();
        RaiseBoardLine();
        EXPECT_EQ(1u, NextEvent());
        EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());
    }
    // The monitor comes back, an edge again: handled and posted, the virtual
    // pin high.
    void ExpectPlugPosted()
    {
        m_oChip.Plug(SimDP501::eSinkDp, 0x0A, 2);
        RaiseBoardLine();
        EXPECT_EQ(2u, NextEvent());
        EXPECT_EQ(XIoPin::eStateHigh, Dev().GetVirtPin()->GetPinState());
    }
    // Each power-down path made to fail by `failingPowerDown`, plain and (a
    // row of `unpluggedWhileOff`) after an unplug made while the line's
    // interrupt was off, its run dropped: the call fails, the chip stays
    // powered with its power line high and its line's interrupt on; the
    // missed unplug is served when the interrupt goes on again (posted, the
    // chip's line released), and the next unplug and plug are handled and
    // posted.
    void ExpectFailedPowerDownsLeaveTheInterruptOn(std::function<LStatus(const SPowerDownPath&)> failingPowerDown,
                                                   std::initializer_list<bool> unpluggedWhileOff)
    {
        m_oIrqMgr.Enable();
        for (const SPowerDownPath& row : PowerDownPaths())
        {
            for (bool unplugged : unpluggedWhileOff)
            {
                SCOPED_TRACE(std::string(row.m_pszCase) + (unplugged ? ", unplugged while off" : ""));
                StartPath(row);
                if (testing::Test::HasFatalFailure())
                    return;
                if (unplugged)
                {
                    // The line's interrupt goes off; the unplug's run is dropped.
                    ASSERT_EQ(LStatus_OK, BoardLine().SetInterruptState(0));
                    m_oChip.Unplug();
                    RaiseBoardLine();
                    EXPECT_NE(0, m_oChip.GetIrqStatus());
                    EXPECT_TRUE(Events().empty());
                }

                EXPECT_GT(0, failingPowerDown(row));
                EXPECT_TRUE(PowerLineHigh());
                EXPECT_EQ(1, Dev().IsPowered());
                ASSERT_TRUE(BoardLineEnabled());

                if (unplugged)
                {
                    // Served when the interrupt went on again: posted, and the line released.
                    EXPECT_EQ(std::vector<unsigned int>{1u}, Events());
                    EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());
                    EXPECT_EQ(0, m_oChip.GetIrqStatus()) << "the transmitter's interrupt line stays low";
                }
                else
                    ExpectUnplugPosted();
                // The next plug makes an edge again: handled and posted.
                ExpectPlugPosted();
            }
        }
    }
};

// A power-down stops the hot-plug line's interrupt before it takes the
// driver mutex. When the power line then fails to switch off (the expander
// does not answer), the chip stays powered: the power-down turns the
// interrupt on again, so the next unplug and plug are handled and posted.
TEST_F(XDevEncoderDP501ExpanderPowerTest, APowerDownFailingAtThePowerLineLeavesTheHotPlugInterruptOn)
{
    ExpectFailedPowerDownsLeaveTheInterruptOn([this](const SPowerDownPath& row) { return FailedPowerDown(row); },
                                              {false});
}

// The transmitter keeps its interrupt line low until its status is cleared,
// and the board's pin interrupts fire on an edge. An unplug made while the
// line's interrupt was off (its run dropped by that disable) must be served
// when a failed power-down turns the interrupt on again with the chip still
// powered, or no later hot plug would ever reach the host.
TEST_F(XDevEncoderDP501ExpanderPowerTest, AnUnplugWhileTheInterruptWasOffIsServedWhenAFailedPowerDownTurnsItOnAgain)
{
    ExpectFailedPowerDownsLeaveTheInterruptOn([this](const SPowerDownPath& row) { return FailedPowerDown(row); },
                                              {true});
}

// A power-down whose first step, stopping the hot-plug line's interrupt,
// fails ends there with the chip powered. The board line's stop takes its
// handler off before it writes the line's enable bit: when that write fails,
// the line must go on again, and an unplug its handler missed meanwhile be
// served, so that the next unplug and plug are handled and posted.
TEST_F(XDevEncoderDP501ExpanderPowerTest, APowerDownWhoseInterruptStopFailsLeavesTheHotPlugInterruptOn)
{
    const unsigned int lineRegister = XDevIoAccessKv5::sc_uiFirstRegister + 4 * sc_uiBoardLineGroup;
    ExpectFailedPowerDownsLeaveTheInterruptOn(
        [&](const SPowerDownPath& row)
        {
            m_oRegs.InjectFault(lineRegister, LStatus_FAIL, 1);
            LStatus status = LStatus_OK;
            Captured([&] { status = row.m_fnPowerDown(); });
            m_oRegs.ClearFaults();
            return status;
        },
        {false, true});
}

// A device reset without initialisation (the interrupt manager disabled, the
// devices reset with mode 0, the manager enabled again) while the run of an
// unplug is owed to the board line, the deferred-call thread held in another
// line's callback: the chip keeps its line low until served and the board
// line fires on an edge, so the owed run must be made once the line is on
// again, or no later plug or unplug of this output reaches the host.
TEST_F(XDevEncoderDP501ExpanderPowerTest, AnUnplugOwedAcrossADeviceResetWithoutInitialisationIsServed)
{
    std::atomic<bool> entered{false};
    struct SHold
    {
        std::function<bool()> m_fnLineOn;
        std::atomic<bool>* m_pbEntered;
    } context = {[this] { return BoardLineEnabled(); }, &entered};
    // Held until the manager's Disable has switched the board line's handler off.
    XInterruptHandler hold(
        [](XInterruptHandler& handler) -> int32_t
        {
            SHold& c = *static_cast<SHold*>(handler.m_pvUserObject);
            *c.m_pbEntered = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (c.m_fnLineOn() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            return 0;
        },
        &context, XInterruptHandler::eGpioGroup, 0, 1);
    ASSERT_EQ(LStatus_OK, m_oIrqMgr.AddHandler(&hold));
    m_oIrqMgr.EnableHandler(&hold);
    m_oIrqMgr.Enable();
    StartPath(PowerDownPaths()[0]);
    if (testing::Test::HasFatalFailure())
        return;

    m_oIrqMgr.InterruptTypeFlag(XInterruptHandler::eGpioGroup, 0);
    const auto entry = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!entered.load() && std::chrono::steady_clock::now() < entry)
        std::this_thread::yield();
    ASSERT_TRUE(entered.load()) << "the deferred-call thread never entered the held callback";
    m_oChip.Unplug();
    RaiseBoardLine();

    // The device reset of the function interface, mode 0.
    m_oIrqMgr.Disable();
    EXPECT_EQ(LStatus_OK, Dev().Reset(0));
    EXPECT_EQ(LStatus_OK, m_oGpio.Reset(0));
    m_oIrqMgr.Enable();

    EXPECT_EQ(1u, NextEvent()) << "the unplug owed across the reset was not served";
    EXPECT_EQ(XIoPin::eStateLow, Dev().GetVirtPin()->GetPinState());
    // The handling posts the unplug before it writes the status back: wait
    // (bounded) for the rest of it on the deferred-call thread.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_oChip.GetIrqStatus() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(0, m_oChip.GetIrqStatus()) << "the transmitter's interrupt line stays low";
    ExpectPlugPosted();
    m_oIrqMgr.Disable();
    m_oIrqMgr.RemoveHandler(&hold);
}

TEST_F(XDevEncoderDP501Test, TwoDisablesLeaveTheChipAsOne)
{
    m_oChip.SetSink(SimDP501::eSinkDp, 0x0A, 4);
    ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(1)));
    ASSERT_EQ(LStatus_OK, Dev().Disable());
    const std::vector<uint8_t> page0 = Snapshot(0);
    const std::vector<uint8_t> page2 = Snapshot(2);
    ASSERT_EQ(LStatus_OK, Dev().Disable());
    EXPECT_EQ(page0, Snapshot(0));
    EXPECT_EQ(page2, Snapshot(2));
    EXPECT_EQ(0x10, m_oChip.Page(0).Peek(0x0A) & 0x10);
    LVideoOut_PowerState state = State(1);
    Dev().GetPowerState(state);
    EXPECT_EQ(0u, static_cast<uint32_t>(state));
}

TEST_F(XDevEncoderDP501Test, AudioSlots)
{
    const LAudio_SignalType audio48 = static_cast<LAudio_SignalType>(48);
    const LAudioFormat sixChannels = static_cast<LAudioFormat>(0x1308);
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    EXPECT_EQ(LStatus_INVALID_PARAM, Dev().ValidateAudio(audio48, sixChannels));
    EXPECT_TRUE(m_oChip.GetLog().empty());

    EXPECT_EQ(LStatus_FAIL, Dev().EnableAudio(audio48, static_cast<LAudioFormat>(0x110A)));
    EXPECT_EQ(LStatus_OK, Dev().DisableAudio());
    EXPECT_EQ(0u, static_cast<uint32_t>(Dev().GetAudioSignalType()));
    EXPECT_TRUE(m_oChip.GetLog().empty());

    ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500), State(1)));
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, Dev().EnableAudio(audio48, static_cast<LAudioFormat>(0x110A)));
    EXPECT_EQ((std::vector<uint8_t>{0x80}), m_oChip.Writes(0, 0xA2)); // on, then already unmuted
    // The audio InfoFrame as sent: 0x84, 0x01, 0x0A and PB0-PB10 sum to 0.
    EXPECT_EQ(0x84, m_oChip.Page(0).Peek(0x3D));
    EXPECT_EQ(0x0A, m_oChip.Page(0).Peek(0x3E));
    EXPECT_EQ(0x01, m_oChip.Page(0).Peek(0x3F));
    unsigned int sum = 0x84 + 0x01 + 0x0A;
    for (unsigned int i = 0; i < 10; ++i)
        sum += m_oChip.Page(0).Peek(0x41 + i);
    EXPECT_EQ(0u, sum & 0xFF);
    EXPECT_EQ(m_oChip.Page(0).Peek(0x41), m_oChip.Page(1).Peek(0x5A));
    EXPECT_EQ(0x04, m_oChip.Page(0).Peek(0x3A) & 0x04);
    EXPECT_EQ(0x01, m_oChip.Page(0).Peek(0x3B) & 0x07);
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, Dev().EnableAudio(audio48, static_cast<LAudioFormat>(0x110A)));
    EXPECT_TRUE(m_oChip.Writes(0, 0xA2).empty());
    ASSERT_EQ(LStatus_OK, Dev().DisableAudio());
    EXPECT_EQ((std::vector<uint8_t>{0x88, 0x08}), m_oChip.Writes(0, 0xA2)); // muted, then off

    struct SEnum
    {
        unsigned int m_uiIndex;
        LStatus m_eExpected;
        uint32_t m_uiFormat;
    } enums[] = {{0, LStatus_OK, 0x1108}, {3, LStatus_OK, 0x110C}, {6, LStatus_OK, 0x110F},
                 {7, LStatus_NO_MORE_DATA, 0}};
    for (const SEnum& row : enums)
    {
        SCOPED_TRACE(row.m_uiIndex);
        LAudioFormat format = static_cast<LAudioFormat>(0);
        EXPECT_EQ(row.m_eExpected, Dev().EnumSupportedAudioFormat(row.m_uiIndex, format));
        if (row.m_eExpected == LStatus_OK)
        {
            EXPECT_EQ(row.m_uiFormat, static_cast<uint32_t>(format));
        }
    }
    unsigned int hz = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, Dev().GetClockFreq(static_cast<LAudioFormat>(0x110A), hz));
}

TEST_F(XDevEncoderDP501Test, AviInfoFrameByColourSpace)
{
    struct SRow
    {
        const char* m_pszCase;
        uint32_t m_uiSpace, m_uiChroma;
        uint32_t m_uiAviSpace, m_uiColorimetry, m_uiExtended, m_uiRgbRange, m_uiYccRange;
    } rows[] = {
        {"RGB full", 0, 0, 0, 0, 0, 2, 0},
        {"RGB limited", 1, 0, 0, 0, 0, 1, 0},
        {"BT.709 4:4:4", 2, 0, 2, 2, 0, 0, 0},
        {"BT.601 4:2:2", 3, 2, 1, 1, 0, 0, 0},
        {"BT.601 full", 4, 0, 2, 1, 0, 0, 1},
        {"BT.2020 4:2:2", 5, 2, 1, 3, 6, 0, 0},
        {"other", 9, 1, 3, 0, 0, 0, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        ASSERT_EQ(1, Dev().BuildAviInfoframe(Timing(148500, Flags(row.m_uiSpace, row.m_uiChroma, 0))));
        const CAviInfoFrame& avi = Dev().GetAviInfoFrame();
        EXPECT_EQ(row.m_uiAviSpace, avi.GetColorSpace());
        EXPECT_EQ(row.m_uiColorimetry, avi.GetColorimetry());
        if (row.m_uiColorimetry == 3)
        {
            EXPECT_EQ(row.m_uiExtended, avi.GetExtendedColorimetry());
        }
        EXPECT_EQ(row.m_uiRgbRange, avi.GetRgbQuantizationRange());
        EXPECT_EQ(row.m_uiYccRange, avi.GetYccQuantizationRange());
    }

    // An HDMI sink gets it from Enable, in both packet sets.
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    ASSERT_EQ(LStatus_OK, Dev().Enable(Signal32(), Timing(148500, Flags(1, 0, 0)), State(1)));
    EXPECT_EQ(0x02, m_oChip.Page(0).Peek(0x3D));
    EXPECT_EQ(0x02, m_oChip.Page(0).Peek(0x3E));
    EXPECT_EQ(13, m_oChip.Page(0).Peek(0x3F));
    EXPECT_EQ(0x02, m_oChip.Page(1).Peek(0x33));
    EXPECT_EQ(m_oChip.Page(0).Peek(0x41), m_oChip.Page(1).Peek(0x34));
    EXPECT_EQ(0x02, m_oChip.Page(0).Peek(0x3A) & 0x02);
    EXPECT_EQ(0x01, m_oChip.Page(1).Peek(0x64) & 0x01);
    EXPECT_EQ(0x08, m_oChip.Page(1).Peek(0x00) & 0x08); // HDMI TMDS
}

// Plug and unplug on a deferred-call thread while another thread enables,
// reads the EDID over the DDC bus and disables: no handling runs inside a
// DDC session or an Enable, and no Enable or DDC session inside a handling.
TEST_F(XDevEncoderDP501Test, HandlingNeverInterleavesWithCallers)
{
    enum : uint8_t
    {
        eEnableStart = 1,
        eEnableEnd,
        eDdcStart,
        eDdcEnd,
        eIrqStart,
        eIrqEnd,
    };
    m_oChip.SetSink(SimDP501::eSinkHdmi);
    ASSERT_EQ(LStatus_OK, Dev().PowerEnable());
    ASSERT_EQ(LStatus_OK, Dev().GetVirtPin()->SetInterruptState(1));
    constexpr int sc_iRounds = 12;
    std::thread deferred([this] {
        for (int i = 0; i < sc_iRounds; ++i)
        {
            m_oChip.Mark(eIrqStart);
            if (i % 2 == 0)
                m_oChip.Plug(i % 4 == 0 ? SimDP501::eSinkHdmi : SimDP501::eSinkDp, 0x0A, 4);
            else
                m_oChip.Unplug();
            m_oChip.Mark(eIrqEnd);
        }
    });
    std::thread caller([this] {
        for (int i = 0; i < sc_iRounds; ++i)
        {
            m_oChip.Mark(eEnableStart);
            Dev().Enable(Signal32(), Timing(74250), State(1));
            m_oChip.Mark(eEnableEnd);
            XDdcThruDP501& ddc = *Dev().GetDdc();
            unsigned int session = 0;
            if (ddc.Open(session, 100000, 20000) == LStatus_OK)
            {
                m_oChip.Mark(eDdcStart);
                unsigned char edid[128];
                ddc.Read(session, 0xA0, 1, 0, edid, sizeof(edid));
                m_oChip.Mark(eDdcEnd);
                ddc.Close(session);
            }
            Dev().Disable();
        }
    });
    deferred.join();
    caller.join();

    const std::vector<SimDP501::SAccess> log = m_oChip.GetLog();
    // Within each marked window, from the window thread's first access to its
    // last, the other thread made no access.
    auto checkWindows = [&log](uint8_t start, uint8_t end, const char* what) {
        for (size_t i = 0; i < log.size(); ++i)
        {
            if (log[i].m_iPage != -1 || log[i].m_ucReg != start)
                continue;
            const std::thread::id owner = log[i].m_oThread;
            size_t first = 0, last = 0;
            bool any = false;
            size_t j = i + 1;
            for (; j < log.size(); ++j)
            {
                if (log[j].m_oThread != owner)
                    continue;
                if (log[j].m_iPage == -1 && log[j].m_ucReg == end)
                    break;
                if (log[j].m_iPage == -1)
                    continue;
                if (!any)
                    first = j;
                any = true;
                last = j;
            }
            for (size_t k = first; any && k <= last; ++k)
                ASSERT_FALSE(log[k].m_oThread != owner && log[k].m_iPage != -1)
                    << what << " window at " << i << " interleaved at " << k;
        }
    };
    checkWindows(eIrqStart, eIrqEnd, "handling");
    checkWindows(eEnableStart, eEnableEnd, "Enable");
    checkWindows(eDdcStart, eDdcEnd, "DDC session");
    EXPECT_FALSE(m_oChip.IsPassThroughOpen());
}

} // namespace
