// The ADV7842 receiver driver: construction with and without its interrupt
// line, the initialisation sequence, the line-locked clock mode, the
// decoder interface slots and the configuration operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Adv7842Board.h"
#include "MessageCapture.h"
#include "OsServicesTestClock.h"

namespace XDevDecoderAdv7842Tests
{

typedef Adv7842Board::SWrite SWrite;
typedef std::vector<SWrite> CWrites;

constexpr int IO = SimAdv7842::eIo, HDMI = SimAdv7842::eHdmi, CP = SimAdv7842::eCp, CEC = SimAdv7842::eCec,
              AFE = SimAdv7842::eAfe, REP = SimAdv7842::eRepeater, SDP = SimAdv7842::eSdp,
              SDPIO = SimAdv7842::eSdpIo, INFO = SimAdv7842::eInfoFrame;

// Joins partial write lists in the order given, so that a long expected sequence can be built from
// the blocks it shares with other tests.
CWrites Concat(std::initializer_list<CWrites> parts)
{
    CWrites all;
    for (const CWrites& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// These IO registers hold the bus addresses of the chip's other maps. They must be written first
// in an initialisation, because the later writes go to maps that are reached at these addresses.
const CWrites sc_aoMapAddress = {
    {IO, 0xF1, Adv7842Board::sc_ucSdp},      {IO, 0xF2, Adv7842Board::sc_ucSdpIo},
    {IO, 0xF3, Adv7842Board::sc_ucAvLink},   {IO, 0xF4, Adv7842Board::sc_ucCec},
    {IO, 0xF5, Adv7842Board::sc_ucInfoFrame}, {IO, 0xF8, Adv7842Board::sc_ucAfe},
    {IO, 0xF9, Adv7842Board::sc_ucRepeater}, {IO, 0xFA, Adv7842Board::sc_ucEdid},
    {IO, 0xFB, Adv7842Board::sc_ucHdmi},     {IO, 0xFD, Adv7842Board::sc_ucCp},
    {IO, 0xFE, Adv7842Board::sc_ucVdp},
};
// Power, the SDP memory (SDP 0x12 and 0x0E read 0xFF), the output pin.
const CWrites sc_aoPowerMemoryOutput = {
    {IO, 0x0C, 0x00},    {CEC, 0x2A, 0x3E},   {SDPIO, 0x29, 0x10}, {SDP, 0x12, 0xFA}, {SDPIO, 0x39, 0x40},
    {SDP, 0x0E, 0xEF},   {IO, 0x15, 0x10},    {IO, 0x05, 0x08},    {IO, 0x06, 0xB2},
};
// HDMI 0x01 is the last write of this block. The test of a failing interrupt configuration relies
// on that to time its failure right after the equaliser.
const CWrites sc_aoEqualizer = {
    {HDMI, 0xC1, 0xFF}, {HDMI, 0xC2, 0xFF}, {HDMI, 0xC3, 0xFF}, {HDMI, 0xC4, 0xFF}, {HDMI, 0xC5, 0x00},
    {HDMI, 0xC6, 0x00}, {HDMI, 0xC0, 0xFF}, {HDMI, 0x0D, 0x34}, {HDMI, 0x3D, 0x10}, {HDMI, 0x44, 0x85},
    {HDMI, 0x46, 0x1F}, {HDMI, 0x60, 0x88}, {HDMI, 0x61, 0x88}, {HDMI, 0x6C, 0x18}, {HDMI, 0x57, 0xB6},
    {HDMI, 0x58, 0x03}, {HDMI, 0x67, 0x20}, {HDMI, 0x75, 0x10}, {HDMI, 0x85, 0x1F}, {HDMI, 0x87, 0x70},
    {HDMI, 0x89, 0x04}, {HDMI, 0x8A, 0x1E}, {HDMI, 0x93, 0x04}, {HDMI, 0x94, 0x1E}, {HDMI, 0x9D, 0x02},
    {HDMI, 0x99, 0xA1}, {HDMI, 0x9B, 0x09}, {HDMI, 0xC9, 0x01}, {HDMI, 0x00, 0x33}, {HDMI, 0x01, 0x18},
};
const CWrites sc_aoArm = {{IO, 0x40, 0xE1}, {IO, 0x6E, 0x33}, {IO, 0x46, 0x9C}, {IO, 0xA0, 0x01}};

// An interrupt line whose handler registration is refused.
class RefusingPin : public SimIoPin
{
public:
    using SimIoPin::SimIoPin;
    // The only override: the pin otherwise behaves as usual, so the refusal is the single reason
    // for the driver to be invalid.
    LStatus AddInterruptHandler(XInterruptMgr&) override { return LStatus_FAIL; }
};

// A power line whose writes, while a failure action is set, run it and then
// fail (the chip keeps its supply).
class FailingPowerPin : public SimIoPin
{
public:
    using SimIoPin::SimIoPin;
    // Both the state and the direction call are covered, so the failure occurs whichever of the
    // two the power control makes first.
    LStatus SetState(unsigned int session, EPinState state) override
    {
        return m_fnFailure ? Fail() : SimIoPin::SetState(session, state);
    }
    LStatus SetDirection(unsigned int session, EPinDirection direction) override
    {
        return m_fnFailure ? Fail() : SimIoPin::SetDirection(session, direction);
    }
    // While this is empty the pin works normally. It is set once the driver is running and emptied
    // again before the driver goes away.
    std::function<void()> m_fnFailure;

private:
    // The action runs before the failure is returned, which places it inside the driver's
    // power-down, at the moment the line's interrupt is off.
    LStatus Fail()
    {
        m_fnFailure();
        return LStatus_FAIL;
    }
};

class XDevDecoderAdv7842Test : public Adv7842Board
{
protected:
    // The seeds expose read-modify-write steps: 0xFF in SDP 0x12 becomes 0xFA (bits 0 and 2
    // cleared) and in 0x0E becomes 0xEF (bit 4 cleared). A plain overwrite starting from zero
    // would look different.
    void SetUp() override
    {
        m_oChip.Poke(SDP, 0x12, 0xFF);
        m_oChip.Poke(SDP, 0x0E, 0xFF);
    }
    // Returns 1 or 0 for the pin's interrupt being on or off, and -1 if the pin gave no answer.
    int LineInterruptState()
    {
        int enabled = -1;
        m_oInterruptPin.GetInterruptState(enabled);
        return enabled;
    }
};

// ---------------------------------------------------------------------------
// Construction and initialisation

TEST_F(XDevDecoderAdv7842Test, ConstructionArmsTheMasksOnlyWithAnInterruptLine)
{
    // Without a line the constructor must not write to the chip at all. With one it arms the masks
    // and then zeroes IO 0x01.
    const struct
    {
        const char* m_pszName;
        bool m_bLine;
        CWrites m_aoWrites;
    } rows[] = {
        {"line", true, Concat({sc_aoArm, {{IO, 0x01, 0x00}}})},
        {"no line", false, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        m_oChip.ClearLog();
        XDevDecoderAdv7842& adv = Make(row.m_bLine);
        EXPECT_TRUE(adv.IsValid());
        EXPECT_EQ(row.m_aoWrites, m_oChip.GetWrites());
        EXPECT_EQ(32, adv.GetAnalogModeCount());
        // The order is part of the check, since callers enumerate the signal types by index.
        const LVideo_SignalType types[] = {static_cast<LVideo_SignalType>(16), static_cast<LVideo_SignalType>(48),
                                           static_cast<LVideo_SignalType>(1), static_cast<LVideo_SignalType>(3)};
        ASSERT_EQ(4, adv.GetSignalTypeCount());
        for (unsigned int i = 0; i < 4; ++i)
            EXPECT_EQ(types[i], adv.EnumSignalType(i));
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        EXPECT_EQ(LStatus_OK, adv.EnumSupportedPixelFormat(12, format));
        EXPECT_EQ(static_cast<tagLPixelFormat>(0x2000024), format);
        if (row.m_bLine)
        {
            EXPECT_EQ(&XDevDecoderAdv7842::ReceiveHdmiEventInterrupt, m_oInterruptPin.GetCallBack());
            // Starts at the opposite polarity, so the comparison can't pass on a value the getter
            // never wrote.
            XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityActiveLow;
            m_oInterruptPin.GetInterruptPolarity(polarity);
            EXPECT_EQ(XIoPin::ePolarityActiveHigh, polarity);
        }
        // The driver is destroyed before the next row builds another one on the same chip and
        // interrupt pin.
        m_poAdv.reset();
    }
}

TEST_F(XDevDecoderAdv7842Test, ARefusedHandlerRegistrationLeavesTheObjectInvalid)
{
    RefusingPin line(m_oOs, "AdvInt");
    XDevDecoderAdv7842& adv = Make(true, &line);
    EXPECT_FALSE(adv.IsValid());
}

TEST_F(XDevDecoderAdv7842Test, InitPlacesPowersAndConfiguresInOrder)
{
    // The last write sets bit 4 of IO 0x40 and keeps the rest. With a line the constructor has
    // already armed it to 0xE1, giving 0xF1; without one it starts at 0x00, giving 0x10.
    const struct
    {
        const char* m_pszName;
        bool m_bLine;
        uint8_t m_ucInt1;
    } rows[] = {{"line", true, 0xF1}, {"no line", false, 0x10}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        XDevDecoderAdv7842& adv = Make(row.m_bLine);
        // Cleared after construction, so the arming writes of the constructor don't appear in
        // front of the initialisation sequence.
        m_oChip.ClearLog();
        std::string out;
        LStatus result = LStatus_FAIL;
        out = Captured([&] { result = adv.Init(); });
        EXPECT_EQ(LStatus_OK, result);
        EXPECT_EQ(Concat({sc_aoMapAddress, sc_aoPowerMemoryOutput, sc_aoEqualizer, {{IO, 0x40, row.m_ucInt1}}}),
                  m_oChip.GetWrites());
        EXPECT_NE(std::string::npos, out.find("Adv7842 initialized\n"));
        if (row.m_bLine)
        {
            EXPECT_EQ(1, LineInterruptState());
        }
        m_poAdv.reset();
        // The simulated register outlives the driver. Left at 0xF1, it would make the row without
        // a line end in 0xF1 instead of 0x10.
        m_oChip.Poke(IO, 0x40, 0x00);
    }
}

// The chip's line is active high and the host's pin interrupt fires on an
// edge: a status the chip latches while a power-down has its line's
// interrupt off keeps the line asserted. When the power line then fails to
// switch off, the chip stays powered and its interrupt goes on again; that
// status must be served then, or no later event would reach the driver.
TEST_F(XDevDecoderAdv7842Test, AStatusRaisedWhileAFailedPowerDownHadTheLineOffIsServed)
{
    // Both paths switch the power off with the line's interrupt stopped, and both have to recover
    // in the same way when the switch fails.
    struct SRow
    {
        const char* m_pszCase;
        std::function<LStatus(XDevDecoderAdv7842&)> m_fnPowerDown;
    } const rows[] = {
        {"power disable", [](XDevDecoderAdv7842& adv) { return adv.PowerDisable(); }},
        {"initialisation", [](XDevDecoderAdv7842& adv) { return adv.Reset(1); }},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        FailingPowerPin supply(m_oOs, "AdvPower");
        XIoPinCtrl power(supply, XIoPin::eStateHigh, XIoPin::eStateLow);
        XDevDecoderAdv7842& adv = Make(true, nullptr, &power);
        ASSERT_TRUE(adv.IsValid());
        LStatus status = LStatus_FAIL;
        // The first Reset runs with no failure action set, so the driver is fully up and its line
        // interrupt on before the fault is introduced.
        Captured([&] { status = adv.Reset(1); });
        ASSERT_EQ(LStatus_OK, status);
        ASSERT_EQ(LStatus_OK, adv.Start());
        ASSERT_EQ(1, LineInterruptState());
        m_iSourceChanges = 0;

        int lineWhenRaised = -1;
        // The lambda runs from within the power pin's failing call. It records the state of the
        // line's interrupt there, which is checked afterwards to be 0, and so proves that the
        // status really latched while nobody could serve it.
        supply.m_fnFailure = [&]
        {
            // The line's interrupt is off: the status latches, nothing runs.
            lineWhenRaised = LineInterruptState();
            m_oChip.Raise(IO, 0x43, 0x04);
            UpdateLine(); // within the power-down's capture of the output
        };
        Captured([&] { status = row.m_fnPowerDown(adv); });
        // The supply works again from here on, so later power calls, including those for tearing
        // the driver down, don't raise another status.
        supply.m_fnFailure = nullptr;
        // Failures are negative status values, so this demands that the power fault is reported
        // even though the driver recovered.
        EXPECT_GT(0, status);
        EXPECT_EQ(0, lineWhenRaised);
        EXPECT_EQ(1, LineInterruptState());
        // Served when the interrupt went on again: notified, cleared, the
        // line deasserted.
        EXPECT_EQ(1, m_iSourceChanges);
        EXPECT_EQ(0, m_oChip.Peek(IO, 0x43));
        // A separate pin samples the chip's line level. The driver has no handler on it, so
        // looking at the level can't trigger the service.
        SimIoPin probe(m_oOs, "probe");
        m_oChip.UpdateLine(probe);
        EXPECT_EQ(XIoPin::eStateLow, probe.GetInputLevel()) << "the receiver's interrupt line stays asserted";

        // The next status makes an edge again: served.
        m_oChip.Raise(IO, 0x43, 0x04);
        // This depends on the line having gone low above: had it stayed high, raising another
        // status would not make an edge and the count would remain 1.
        Captured([&] { UpdateLine(); });
        EXPECT_EQ(2, m_iSourceChanges);
        // The fixture owns the driver, while supply and power are locals of this row. The driver
        // must be gone before they are, as it works with the power control it was given.
        m_poAdv.reset();
    }
}

TEST_F(XDevDecoderAdv7842Test, MapAddressWritesInOneIoSession)
{
    XDevDecoderAdv7842& adv = Make(false);
    // Counting opens shows that the eleven address writes share one bus session and don't open one
    // each.
    const int opens = m_oI2c.GetOpenCalls();
    EXPECT_EQ(LStatus_OK, adv.MapAddress());
    EXPECT_EQ(1, m_oI2c.GetOpenCalls() - opens);
    EXPECT_EQ(sc_aoMapAddress, m_oChip.GetWrites());
}

TEST_F(XDevDecoderAdv7842Test, AFailedInterruptConfigurationFailsInitWithTheLineOff)
{
    XDevDecoderAdv7842& adv = Make(true);
    // The IO map does not answer once the equaliser is written.
    m_oChip.Map(HDMI).OnWriteReg(0x01, [this](uint32_t, uint8_t) { m_oChip.Map(IO).NackNextAddresses(1); });
    // The hook above fires on HDMI 0x01, the last equaliser write. The next IO access is the
    // update of 0x40, and that is the one refused.
    m_oChip.ClearLog();
    EXPECT_GT(0, adv.Init());
    // A failed initialisation must not leave the host interrupt enabled for a chip whose interrupt
    // output was not configured.
    EXPECT_EQ(0, LineInterruptState());
    EXPECT_TRUE(m_oChip.GetWritesOf(IO, 0x40).empty());
}

// An initialisation stops the interrupt line, then powers the chip off.
// When the power line fails to switch off, the chip stays as it was: so does
// its line, on again when it was on.
TEST_F(XDevDecoderAdv7842Test, APowerLineFailingToSwitchOffLeavesTheLineAsItWas)
{
    struct SRow
    {
        const char* m_pszCase;
        bool m_bInitialised;
    } const rows[] = {{"constructed, line off", false}, {"initialised, line on", true}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        // A constructed driver has its line's interrupt off, an initialised one has it on. The two
        // rows check that the failure path restores the former state and does not simply switch
        // the interrupt on.
        XDevDecoderAdv7842& adv = row.m_bInitialised ? MakeInitialised(true) : Make(true);
        const int before = LineInterruptState();
        EXPECT_EQ(row.m_bInitialised ? 1 : 0, before);
        m_oPowerPin.SetFailure(LStatus_FAIL);
        LStatus status = LStatus_OK;
        Captured([&] { status = adv.Init(); });
        // The pin is repaired before the checks, so the next row can build and initialise a driver
        // with it.
        m_oPowerPin.SetFailure(LStatus_OK);
        EXPECT_GT(0, status);
        EXPECT_EQ(before, LineInterruptState());
    }
}

TEST_F(XDevDecoderAdv7842Test, AFailedPowerSleepFailsInit)
{
    XDevDecoderAdv7842& adv = Make(false);
    m_oChip.ClearLog();
    // The sleep belongs to the power sequence, which comes before the first register write. Its
    // failure must end the initialisation with not even the map addresses written.
    OsServicesTestClock_FailSleeps(0, 1);
    EXPECT_EQ(LStatus_FAIL, adv.Init());
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}

// ---------------------------------------------------------------------------
// Slots

TEST_F(XDevDecoderAdv7842Test, TheLineLockedClockModeProgramsAndIsRecognised)
{
    // The order of the rows matters. The disable row leaves INFO 0xCF at 0x00 and the last row
    // keeps it, so IsInterleaveMode answers 0 there although the other three registers are set as
    // for the enabled mode. Any non-zero enable, such as 5, acts like 1.
    const struct
    {
        const char* m_pszName;
        int m_iEnable, m_iKeep;
        CWrites m_aoWrites;
        int m_iInterleaved;
    } rows[] = {
        {"enable 5", 5, 0, {{HDMI, 0x1B, 0x00}, {INFO, 0xC3, 0x80}, {INFO, 0xCF, 0x03}, {IO, 0xDD, 0xA0}}, 1},
        {"disable", 0, 0, {{HDMI, 0x1B, 0x08}, {INFO, 0xC3, 0x00}, {INFO, 0xCF, 0x00}, {IO, 0xDD, 0x00}}, 0},
        {"enable, keep 0xCF", 1, 1, {{HDMI, 0x1B, 0x00}, {INFO, 0xC3, 0x80}, {IO, 0xDD, 0xA0}}, 0},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        m_oChip.ClearLog();
        EXPECT_EQ(LStatus_OK, adv.SetInterleaveMode(row.m_iEnable, row.m_iKeep));
        EXPECT_EQ(row.m_aoWrites, m_oChip.GetWrites());
        EXPECT_EQ(row.m_iInterleaved, adv.IsInterleaveMode());
    }
    // Two clock frequencies exist, so the value 2 is the first one out of range and is refused.
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.SetLlcFrequency(static_cast<XDevDecoderAdv7842::ELlcFreq>(2), 0));
}

TEST_F(XDevDecoderAdv7842Test, VideoParametersAreValidatedAgainstTheCaptureLimits)
{
    // The limits are inclusive: 4200 by 2160 at 300000 kHz passes, and going over by one in width,
    // height or clock alone is enough to fail.
    const struct
    {
        unsigned int m_uiWidth, m_uiHeight, m_uiClock;
        LStatus m_eResult;
    } rows[] = {{4200, 2160, 300000, LStatus_OK},
                {4201, 2160, 300000, LStatus_FAIL},
                {4200, 2161, 300000, LStatus_FAIL},
                {4200, 2160, 300001, LStatus_FAIL}};
    XDevDecoderAdv7842& adv = Make(false);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_uiWidth * 10 + row.m_uiHeight);
        tagLVideo_VidParam t = {};
        t.uiHActive = row.m_uiWidth, t.uiVActive = row.m_uiHeight, t.uiPixelClockKHz = row.m_uiClock;
        EXPECT_EQ(row.m_eResult, adv.ValidateVideoParameters(t));
    }
}

TEST_F(XDevDecoderAdv7842Test, StubSlotsAndTheAudioTypeRefusal)
{
    XDevDecoderAdv7842& adv = Make(false);
    // Audio types are refused whatever their value; three different ones stand in for the range.
    for (unsigned int type : {0u, 1u, 64u})
        EXPECT_EQ(LStatus_INVALID_PARAM, adv.ValidateAudio(static_cast<LAudio_SignalType>(type)));
    uint64_t a = 0, b = 0;
    int parity = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.ResetCounters());
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.GetCounters(a, b, parity));
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.GetFieldCounterLUID(a));
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.StartAudio());
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.GetAudioCounters(a, b));
    EXPECT_EQ(1u, adv.GetMinBuffer());
    EXPECT_EQ(1u, adv.GetMinAudioBuffers());
    EXPECT_EQ(LStatus_OK, adv.Stop());
    // Codes 0 to 2 are supported, 3 and 4 are not.
    for (unsigned int code = 0; code < 5; ++code)
        EXPECT_EQ(code <= 2, adv.IsChromaSubSamplingSupported(static_cast<LVideo_ChromaSubSampling>(code)));
    EXPECT_EQ(LStatus_FAIL, adv.DetectModeAndConfigure());
    // The threshold is inclusive: 169999 still does without the interleaved mode and 170000
    // requires it.
    EXPECT_EQ(0, adv.IsInterleaveModeRequire(169999));
    EXPECT_EQ(1, adv.IsInterleaveModeRequire(170000));
}

// ---------------------------------------------------------------------------
// Configuration operations

TEST_F(XDevDecoderAdv7842Test, FreeRunProgramsTheStandardOrFailsBeforeAnyWrite)
{
    // The same register groups as SetInterleaveMode writes when enabling and disabling. FreeRun
    // picks one according to the mode, between its output setup and the drive strength write.
    const CWrites half = {{HDMI, 0x1B, 0x00}, {INFO, 0xC3, 0x80}, {INFO, 0xCF, 0x03}, {IO, 0xDD, 0xA0}};
    const CWrites full = {{HDMI, 0x1B, 0x08}, {INFO, 0xC3, 0x00}, {INFO, 0xCF, 0x00}, {IO, 0xDD, 0x00}};
    // For modes 4, 36 and 9 the mode number itself goes into IO 0x00 (36 is 0x24). Mode 63 is the
    // exception: it writes 0x02 there and uses the half group together with other values in CP
    // 0xBA, IO 0x06 and IO 0x03. Modes 7 and 42 must be refused before the first write, so the
    // chip keeps its former setup.
    const struct
    {
        unsigned int m_uiMode;
        LStatus m_eResult;
        CWrites m_aoWrites;
    } rows[] = {
        {7, LStatus_FAIL, {}},
        {42, LStatus_FAIL, {}},
        {63, LStatus_OK,
         Concat({{{IO, 0x01, 0x06}, {IO, 0x00, 0x02}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00},
                  {CP, 0xBA, 0x00}, {IO, 0x06, 0xA1}, {IO, 0x03, 0x60}},
                 half,
                 {{IO, 0x14, 0x6A}}})},
        {4, LStatus_OK,
         Concat({{{IO, 0x01, 0x06}, {IO, 0x00, 0x04}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00},
                  {CP, 0xBA, 0x01}, {IO, 0x06, 0xA7}, {IO, 0x03, 0x40}},
                 full,
                 {{IO, 0x14, 0x6A}}})},
        {36, LStatus_OK,
         Concat({{{IO, 0x01, 0x06}, {IO, 0x00, 0x24}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00},
                  {CP, 0xBA, 0x01}, {IO, 0x06, 0xA7}, {IO, 0x03, 0x40}},
                 full,
                 {{IO, 0x14, 0x7F}}})},
        {9, LStatus_OK,
         Concat({{{IO, 0x01, 0x06}, {IO, 0x00, 0x09}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00},
                  {CP, 0xBA, 0x01}, {IO, 0x06, 0xA7}, {IO, 0x03, 0x40}},
                 full,
                 {{IO, 0x14, 0x55}}})},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_uiMode);
        // Cleared for each row, so a refused mode can be compared with an empty list.
        m_oChip.ClearLog();
        EXPECT_EQ(row.m_eResult, adv.FreeRun(row.m_uiMode));
        EXPECT_EQ(row.m_aoWrites, m_oChip.GetWrites());
    }
}

TEST_F(XDevDecoderAdv7842Test, ConfigurationOperationsWriteTheirRegisters)
{
    typedef XDevDecoderAdv7842 A;
    // Several rows sit on a boundary. Drive strength is 0x55 at 49999, 0x6A at 199998 halved to
    // 99999, and 0x7F from 100000. The equaliser takes its longer sequence at 27001 and the short
    // one at 27000. Ports and hot plug modes outside the known values are refused without a write.
    const struct
    {
        const char* m_pszName;
        std::function<LStatus(A&)> m_fnCall;
        LStatus m_eResult;
        CWrites m_aoWrites;
    } rows[] = {
        {"active port 2", [](A& a) { return a.SetActivePort(A::ePort2); }, LStatus_OK, {{HDMI, 0x00, 0x02}}},
        {"active port 1", [](A& a) { return a.SetActivePort(static_cast<A::EPort>(1)); }, LStatus_INVALID_PARAM, {}},
        {"clock term on port 3", [](A& a) { return a.SetClockTerm(1, A::ePort3); }, LStatus_OK,
         {{HDMI, 0x01, 0x18}, {HDMI, 0x01, 0x18}}},
        {"clock term off port 2", [](A& a) { return a.SetClockTerm(0, A::ePort2); }, LStatus_OK,
         {{HDMI, 0x01, 0x18}, {HDMI, 0x01, 0x38}}},
        {"hot plug 0", [](A& a) { return a.SetHPD(0); }, LStatus_OK, {{HDMI, 0x69, 0x01}, {IO, 0x20, 0x10}}},
        {"hot plug 2", [](A& a) { return a.SetHPD(2); }, LStatus_OK, {{HDMI, 0x69, 0x01}, {IO, 0x20, 0x30}}},
        {"hot plug 3", [](A& a) { return a.SetHPD(3); }, LStatus_INVALID_PARAM, {}},
        {"output format", [](A& a) { return a.SetOutputFormat(0x42); }, LStatus_OK, {{IO, 0x03, 0x42}}},
        {"drive 49999", [](A& a) { return a.SetDriveStrength(49999, 0); }, LStatus_OK, {{IO, 0x14, 0x55}}},
        {"drive 199998 halved", [](A& a) { return a.SetDriveStrength(199998, 1); }, LStatus_OK, {{IO, 0x14, 0x6A}}},
        {"drive 100000", [](A& a) { return a.SetDriveStrength(100000, 0); }, LStatus_OK, {{IO, 0x14, 0x7F}}},
        {"equalizer high", [](A& a) { return a.SetEqualizer(27001); }, LStatus_OK,
         {{HDMI, 0x86, 0x9B}, {HDMI, 0x9B, 0x03}, {HDMI, 0x85, 0x10}, {HDMI, 0x9C, 0x80}, {HDMI, 0x9C, 0xC0},
          {HDMI, 0x9C, 0x00}}},
        {"equalizer low", [](A& a) { return a.SetEqualizer(27000); }, LStatus_OK,
         {{HDMI, 0x86, 0x9B}, {HDMI, 0x9B, 0x03}, {HDMI, 0x85, 0x11}}},
        {"soft reset", [](A& a) { return a.SoftReset(); }, LStatus_OK, {{IO, 0xFF, 0x80}, {IO, 0x0C, 0x00}}},
        {"EDID port 3 on", [](A& a) { return a.EnableDdcAccessToEdid(1, A::ePort3); }, LStatus_OK, {{REP, 0x77, 0x08}}},
        {"EDID port 2 off", [](A& a) { return a.EnableDdcAccessToEdid(0, A::ePort2); }, LStatus_OK,
         {{REP, 0x77, 0x08}}}, // port 3's bit stays
        {"disable input powers up", [](A& a) { return a.DisableInput(); }, LStatus_OK,
         {{IO, 0x0C, 0x00}, {CEC, 0x2A, 0x3E}}},
    };
    // The rows run on one driver and build on each other. Switching port 2's EDID off expects 0x08
    // because the row before set port 3's bit, so reordering the rows would change the expected
    // values. Clock termination likewise starts from the 0x18 that the initialisation left in HDMI
    // 0x01.
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        m_oChip.ClearLog();
        EXPECT_EQ(row.m_eResult, row.m_fnCall(adv));
        EXPECT_EQ(row.m_aoWrites, m_oChip.GetWrites());
    }
}

TEST_F(XDevDecoderAdv7842Test, EnableInputConfiguresPortTwo)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    EXPECT_EQ(LStatus_OK, adv.EnableInput());
    // The log is not cleared here, yet its first entry must already be the input setup, so
    // MakeInitialised has to hand over the chip with an empty log.
    const CWrites writes = m_oChip.GetWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ((SWrite{CP, 0x6C, 0x00}), writes.front());
    // Port 2 selected, then bit 7 of HDMI 0x00 last.
    EXPECT_EQ((SWrite{HDMI, 0x00, 0x82}), writes.back());
    // These registers must be written exactly once. IO 0x15 goes from the 0x10 left by the
    // initialisation to 0x90, which adds bit 7, and 0x30 in IO 0x20 is the value SetHPD writes for
    // mode 2.
    EXPECT_EQ((std::vector<uint8_t>{0x01}), m_oChip.GetWritesOf(INFO, 0xB5));
    EXPECT_EQ((std::vector<uint8_t>{0x90}), m_oChip.GetWritesOf(IO, 0x15));
    EXPECT_EQ((std::vector<uint8_t>{0x30}), m_oChip.GetWritesOf(IO, 0x20));
}


} // namespace XDevDecoderAdv7842Tests
