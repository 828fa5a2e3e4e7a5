// The ADV7619 receiver driver: construction, the initialisation sequence and
// its settling wait, the configuration operations, and the fixed faults of
// initialisation and output configuration.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Adv7619Board.h"
#include "MessageCapture.h"
#include "OsServicesTestClock.h"

namespace XDevDecoderAdv7619Tests
{

// One logged register write: map, register, value. Lists of these are compared whole, so order and
// repetition count as well as content.
typedef Adv7619Board::SWrite SWrite;
typedef std::vector<SWrite> CWrites;

// IO and ION are the same register map at two addresses: ION is where the chip answers after
// power-on, IO where the driver moves it.
constexpr int IO = SimAdv7619::eIo, HDMI = SimAdv7619::eHdmi, CP = SimAdv7619::eCp, CEC = SimAdv7619::eCec,
              AFE = SimAdv7619::eAfe, REP = SimAdv7619::eRepeater, ION = SimAdv7619::eIoPowerOn;

// Joins write lists in the order given, so that an expected sequence can be put together from
// named parts.
CWrites Concat(std::initializer_list<CWrites> parts)
{
    CWrites all;
    for (const CWrites& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The input programming on a chip fresh from power-on (read-modify-writes
// starting from 0).
const CWrites sc_aoEnableInput = {
    {CP, 0x6C, 0x00},
    {HDMI, 0xC0, 0x03}, {HDMI, 0x03, 0x98}, {HDMI, 0x10, 0xBF}, {HDMI, 0x45, 0x04}, {HDMI, 0x97, 0xC0},
    {HDMI, 0x3D, 0x10}, {HDMI, 0x3E, 0x69}, {HDMI, 0x3F, 0x46}, {HDMI, 0x4E, 0xFE}, {HDMI, 0x4F, 0x08},
    {HDMI, 0x6F, 0x08}, {HDMI, 0x50, 0x00}, {HDMI, 0x57, 0xA3}, {HDMI, 0x58, 0x07}, {HDMI, 0x93, 0x03},
    {HDMI, 0x5A, 0x80},
    {IO, 0x0C, 0x42}, {CEC, 0x2A, 0x3E},                      // SetPower(1)
    {REP, 0x74, 0x00},                                         // internal EDID off
    {HDMI, 0x6C, 0x01}, {IO, 0x20, 0xB0},                      // SetHPD(1), port A
    {IO, 0x04, 0x62}, {IO, 0x15, 0x80}, {IO, 0x02, 0x12}, {IO, 0x05, 0x28}, {IO, 0x19, 0x00}, {IO, 0x33, 0x00},
    {IO, 0x01, 0x06}, {IO, 0x00, 0x02}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00}, // FreeRun(43)
    {CP, 0xBA, 0x00}, {IO, 0x06, 0xA1}, {IO, 0x03, 0x40},
    {HDMI, 0x1B, 0x08}, {AFE, 0xC3, 0x00}, {AFE, 0xCF, 0x00}, {IO, 0xDD, 0x00}, // full-rate LLC
    {IO, 0x14, 0x7F},                                                          // 125000 kHz
    {AFE, 0xB5, 0x01}, {HDMI, 0x02, 0x00},
    {HDMI, 0x00, 0x00}, {HDMI, 0x01, 0x00}, {HDMI, 0x83, 0x00}, // port A, clock termination on
    {HDMI, 0x84, 0x03}, {HDMI, 0x85, 0x10}, {HDMI, 0x86, 0x9B}, {HDMI, 0x89, 0x03}, {HDMI, 0x9B, 0x03},
    {HDMI, 0x93, 0x03}, {HDMI, 0x5A, 0x80},
    {HDMI, 0x00, 0x80},
};

// The order is forced by the hardware. The first write goes to the power-on address and moves the
// IO map; only then does the chip answer at IO, and the other maps must be given their addresses
// there before anything is written to them.
const CWrites sc_aoPlacement = {
    {ION, 0x1B, 0x01},
    {IO, 0xF4, Adv7619Board::sc_ucCec},      {IO, 0xF5, Adv7619Board::sc_ucInfoFrame},
    {IO, 0xF8, Adv7619Board::sc_ucAfe},      {IO, 0xF9, Adv7619Board::sc_ucRepeater},
    {IO, 0xFA, Adv7619Board::sc_ucEdid},     {IO, 0xFB, Adv7619Board::sc_ucHdmi},
    {IO, 0xFD, Adv7619Board::sc_ucCp},
    {IO, 0x40, 0xF1},                        {IO, 0x41, 0xE0},
};

// ClearInterrupts(0x09020140): port A TMDS lock, port A cable, video change,
// new AVI InfoFrame, channel status.
const CWrites sc_aoClear = {{IO, 0x6C, 0x40}, {IO, 0x71, 0x01}, {IO, 0x85, 0x02}, {IO, 0x7B, 0x01}, {IO, 0x67, 0x80}};
// Each mask register lies two above the matching clear register, with the same bit: 0x6C is
// cleared and 0x6E unmasked with 0x40, 0x71 and 0x73 with 0x01.
const CWrites sc_aoMaskVideo = {{IO, 0x6E, 0x40}, {IO, 0x73, 0x01}, {IO, 0x87, 0x02}, {IO, 0x7D, 0x01}};
// Adds the channel status bit. The list is built from sc_aoMaskVideo during static initialisation,
// which follows the order of definition in the file, so it must stay below that one.
const CWrites sc_aoMaskAudio = Concat({sc_aoMaskVideo, {{IO, 0x69, 0x80}}});

// Only its registration matters: with an audio callback set, Init() also enables the channel
// status interrupt.
int AudioChange(void*)
{
    return 1;
}

class XDevDecoderAdv7619Test : public Adv7619Board
{
};

// ---------------------------------------------------------------------------
// Construction

TEST_F(XDevDecoderAdv7619Test, ConstructionHooksTheLineBuildsBothPinsAndTouchesNoChip)
{
    // Make() builds the driver without initialising it, so the checks below see what the
    // constructor alone has done.
    XDevDecoderAdv7619& adv = Make();
    EXPECT_EQ(1, m_oInterruptPin.GetHandlerCount());
    EXPECT_EQ(&XDevDecoderAdv7619::ReceiveHdmiEventInterrupt, m_oInterruptPin.GetCallBack());
    // Seeded with a different polarity, so that active low must have been set by the driver.
    XIoPin::EPinsInterruptPolarity polarity = XIoPin::ePolarityBoth;
    m_oInterruptPin.GetInterruptPolarity(polarity);
    EXPECT_EQ(XIoPin::ePolarityActiveLow, polarity);
    ASSERT_NE(nullptr, adv.GetVirtPin());
    EXPECT_EQ("VirtIo_I2c1", std::string(adv.GetVirtPin()->GetName()));
    EXPECT_EQ("HpdOut_I2c1", std::string(static_cast<XIoPin*>(adv.GetHpdOutPin())->GetName()));
    // The interface getters must hand out the same two pin objects, not further ones with a state
    // of their own.
    EXPECT_EQ(adv.GetVirtPin(), adv.GetCableDetectPin());
    EXPECT_EQ(static_cast<XIoPin*>(adv.GetHpdOutPin()), adv.GetHotPlugOutPin());
    EXPECT_EQ("Fpga0-Adv0\t", std::string(adv.GetPrefix1()));
    EXPECT_EQ("Fpga0-AdvInt\t", std::string(adv.GetPrefix2()));
    EXPECT_EQ(16, static_cast<int>(adv.EnumSignalType(0)));
    EXPECT_EQ(48, static_cast<int>(adv.EnumSignalType(1)));
    // Formats 4 to 14 are accepted without a gap; 3, just below the range, is refused.
    for (unsigned int format = 4; format <= 14; ++format)
        EXPECT_TRUE(adv.IsPixelFormatSupported(static_cast<tagLPixelFormat>(format))) << format;
    EXPECT_FALSE(adv.IsPixelFormatSupported(static_cast<tagLPixelFormat>(3)));
    EXPECT_EQ(LStatus_OK, adv.ValidateAudio(static_cast<LAudio_SignalType>(64)));
    // Nothing may be written before Init(), because the chip has not been powered up or given its
    // addresses yet.
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_FALSE(adv.IsInitialized());
}

// The interrupt line is optional. Without it no handler is hooked, and the second prefix falls
// back to the board's name.
TEST_F(XDevDecoderAdv7619Test, WithoutAnInterruptLineThePrefixHasTheFpgaNameAlone)
{
    XDevDecoderAdv7619& adv = Make(false);
    EXPECT_EQ("Fpga0\t\t", std::string(adv.GetPrefix2()));
    EXPECT_EQ(0, m_oInterruptPin.GetHandlerCount());
}

// The pin outlives the driver. A callback left behind would be called with a pointer to a
// destroyed object, so the destructor must remove it and leave the pin's interrupt disabled.
TEST_F(XDevDecoderAdv7619Test, DestructionUnhooksTheInterruptLine)
{
    Make();
    m_poAdv.reset();
    EXPECT_EQ(0, m_oInterruptPin.GetHandlerCount());
    // Starts at 1 so that the 0 below has to come from the pin.
    int enabled = 1;
    m_oInterruptPin.GetInterruptState(enabled);
    EXPECT_EQ(0, enabled);
}

// ---------------------------------------------------------------------------
// Initialisation

TEST_F(XDevDecoderAdv7619Test, InitWritesItsSequenceInOrderForEachInterruptSetUp)
{
    // The clearing writes are expected in all three set-ups; only the masks differ. The last row
    // has an audio callback but no line, and then no interrupt is enabled at all.
    struct
    {
        const char* m_pszCase;
        bool m_bPin;
        bool m_bAudioCallback;
        CWrites m_aoMask;
    } const rows[] = {
        {"audio callback", true, true, sc_aoMaskAudio},
        {"no audio callback", true, false, sc_aoMaskVideo},
        {"no interrupt line", false, true, {}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        // The old driver and its queue go before a new one is made. In the first round there is
        // none yet, and resetting an empty pointer does nothing.
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
        // The simulated chip lives through all the rounds. Registers changed by read-modify-write
        // would carry bits over from the round before, while the expected values assume a start
        // from 0.
        for (uint8_t reg : {0x6C, 0x00, 0x01, 0x6E, 0x73, 0x87, 0x7D, 0x69})
            for (int map : {IO, HDMI})
                m_oChip.Poke(map, reg, 0);
        XDevDecoderAdv7619& adv = Make(row.m_bPin);
        // Has to come before Init(), which picks its masks by whether a callback is present.
        if (row.m_bAudioCallback)
            adv.SetAudioSourceChangeCallback(AudioChange, nullptr);
        m_oChip.ClearLog();
        m_aoPowerEdges.clear();

        ASSERT_EQ(LStatus_OK, adv.Init());
        // Compares the whole sequence. Old latched bits are cleared before the masks are opened,
        // so an event from before the initialisation does not raise the line.
        EXPECT_EQ(Concat({sc_aoPlacement, sc_aoEnableInput, sc_aoClear, row.m_aoMask}), m_oChip.GetWrites());
        // The power cycle: low, 5 ms, high, 5 ms before the chip is addressed.
        ASSERT_EQ(2u, m_aoPowerEdges.size());
        EXPECT_EQ(XIoPin::eStateLow, m_aoPowerEdges[0].m_eLevel);
        EXPECT_EQ(XIoPin::eStateHigh, m_aoPowerEdges[1].m_eLevel);
        // The clock is simulated, so the 5 ms can be compared exactly, as 5000000 ns.
        EXPECT_EQ(5000000u, m_aoPowerEdges[1].m_ulNs - m_aoPowerEdges[0].m_ulNs);
        EXPECT_TRUE(adv.IsInitialized());
    }
}

// Covers the three situations a caller can meet: a first use that initialises and waits, a
// repeated use that costs nothing, and a use after a reset, which pays the full price again.
TEST_F(XDevDecoderAdv7619Test, TheSettlingWaitIsTakenOncePerInit)
{
    XDevDecoderAdv7619& adv = Make();
    uint64_t before = m_oFpgaBoard.m_oClock.NowMs();
    ASSERT_EQ(LStatus_OK, adv.InitAndWait());
    const uint64_t first = m_oFpgaBoard.m_oClock.NowMs() - before;
    // 300 ms of settling plus the two 5 ms power sleeps. It is a lower bound because Init() sleeps
    // at other points too, such as the 1 ms after the address move.
    EXPECT_GE(first, 300u + 10u);
    before = m_oFpgaBoard.m_oClock.NowMs();
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, adv.InitAndWait());
    // A driver that is already initialised and powered returns at once: no simulated time passes
    // and no register is written.
    EXPECT_EQ(0u, m_oFpgaBoard.m_oClock.NowMs() - before);
    EXPECT_TRUE(m_oChip.GetWrites().empty());

    // Reset(0) marks the driver uninitialised: Start runs the whole Init and waits again.
    ASSERT_EQ(LStatus_OK, adv.Reset(0));
    EXPECT_FALSE(adv.IsInitialized());
    m_aoPowerEdges.clear();
    before = m_oFpgaBoard.m_oClock.NowMs();
    ASSERT_EQ(LStatus_OK, adv.Start());
    EXPECT_EQ(2u, m_aoPowerEdges.size());
    // Exactly the time of the first run, so neither the initialisation nor the settling wait was
    // cut short.
    EXPECT_EQ(first, m_oFpgaBoard.m_oClock.NowMs() - before);
}

// Power is taken away behind the driver's back, so its own flag still says initialised.
// InitAndWait() therefore cannot go by the flag alone.
TEST_F(XDevDecoderAdv7619Test, APowerLossIsRepairedOnTheNextUse)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    unsigned int session = 0;
    // The pin accepts a state only from its owner. It is released again at once because the driver
    // needs it for the repair.
    ASSERT_TRUE(m_oPowerPin.AcquireIOPin(session, 1000));
    m_oPowerPin.SetState(session, XIoPin::eStateLow);
    m_oPowerPin.ReleaseIOPin(session);
    m_aoPowerEdges.clear();
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, adv.InitAndWait());
    // A normal Init() gives two edges. Here the pin is already low, so only the rise is recorded.
    ASSERT_EQ(1u, m_aoPowerEdges.size());
    EXPECT_EQ(XIoPin::eStateHigh, m_aoPowerEdges[0].m_eLevel);
    // The chip came back at its power-on address and was moved again.
    EXPECT_EQ(std::vector<uint8_t>{0x01}, m_oChip.GetWritesOf(ION, 0x1B));
}

// An error in the middle of Init() must reach the caller and end the sequence there, with the
// driver left uninitialised.
TEST_F(XDevDecoderAdv7619Test, AFailedSettlingSleepInInitFailsInsteadOfReportingSuccess)
{
    XDevDecoderAdv7619& adv = Make();
    // The two power sleeps pass; the 1 ms sleep after the address move fails.
    OsServicesTestClock_FailSleeps(2, 1);
    // Seeded with success, so the failure must come from Init() itself.
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = adv.Init(); });
    // The fault setting is global to the test clock. It is taken back before the checks so that it
    // cannot reach later sleeps.
    OsServicesTestClock_FailSleeps(0, 0);
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_NE(std::string::npos, out.find("XDevDecoderAdv7619.cpp("));
    EXPECT_FALSE(adv.IsInitialized());
    // The address move is the only write logged: nothing was sent after the failed sleep.
    EXPECT_EQ(CWrites({{ION, 0x1B, 0x01}}), m_oChip.GetWrites());
}

// A failed Init of a receiver that was initialised before leaves the flag
// clear: the chip was power-cycled to its power-on state, so the next user
// runs Init again instead of reporting success over it.
TEST_F(XDevDecoderAdv7619Test, AFailedInitAfterAnEarlierOneLeavesTheReceiverUninitialised)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    // Makes sure that the flag was set beforehand; otherwise the check for a cleared flag below
    // would prove nothing.
    ASSERT_TRUE(adv.IsInitialized());
    OsServicesTestClock_FailSleeps(2, 1); // the settling sleep after the address move fails
    LStatus status = LStatus_OK;
    Captured([&] { status = adv.Init(); });
    OsServicesTestClock_FailSleeps(0, 0);
    EXPECT_EQ(LStatus_FAIL, status);
    EXPECT_FALSE(adv.IsInitialized());
    // The next user tries again: the chip is moved from its power-on address.
    m_oChip.ClearLog();
    // The sleeps work again, so this call shows that the failed attempt left nothing behind that
    // blocks a new one.
    ASSERT_EQ(LStatus_OK, adv.InitAndWait());
    EXPECT_TRUE(adv.IsInitialized());
    EXPECT_EQ(std::vector<uint8_t>{0x01}, m_oChip.GetWritesOf(ION, 0x1B));
}

// A reset makes what is known about the picture stale. The audio status and channel status are
// kept, and only an audio interrupt or an update replaces them.
TEST_F(XDevDecoderAdv7619Test, ResetInvalidatesTheVideoItemsAndLeavesTheAudioOnes)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    XCachedData& cache = adv.GetCache();
    cache.UpdateTimings(1, 1, Timing1080p60());
    cache.UpdateHotPlugState(1);
    cache.UpdateTmdsClockKHz(148500);
    cache.UpdateAudioStatus(1, 1);
    cache.UpdateChannelStatusData();
    ASSERT_EQ(LStatus_OK, adv.Reset(0));
    EXPECT_FALSE(cache.IsValidTimings());
    EXPECT_FALSE(cache.IsValidHotPlugState());
    EXPECT_FALSE(cache.IsValidTmdsClock());
    EXPECT_TRUE(cache.IsValidAudioStatus());
    EXPECT_TRUE(cache.IsValidChannelStatus());
}

// ---------------------------------------------------------------------------
// Configuration

TEST_F(XDevDecoderAdv7619Test, ConfigurationOperationsWriteTheirRegisters)
{
    // Writes shared by both equalizer rows, which differ only in register 0x85. The three writes
    // to 0x9C go to one register in turn, so their order matters.
    const CWrites equalizerTail = {{HDMI, 0x86, 0x9B}, {HDMI, 0x89, 0x03}, {HDMI, 0x9B, 0x03}, {HDMI, 0x93, 0x03},
                                   {HDMI, 0x5A, 0x80}, {HDMI, 0x9C, 0x80}, {HDMI, 0x9C, 0xC0}, {HDMI, 0x9C, 0x00}};
    typedef XDevDecoderAdv7619 A;
    // Several rows sit right at a limit: the equalizer value changes between 27049 and 27050.
    // Drive strength depends on the clock mode as well as the rate: 100000 gives 0x6A at half rate
    // and 0x7F at full rate. In binary the lower three bit pairs step from 01 (0x55) through 10
    // (0x6A) to 11 (0x7F).
    struct
    {
        const char* m_pszCase;
        std::function<LStatus(A&)> m_fnOp;
        LStatus m_eStatus;
        // The complete list of writes the operation may make. An empty list beside a failure
        // status means it was refused before the chip was touched.
        CWrites m_aoWrites;
    } const rows[] = {
        {"drive 100000 half", [](A& a) { return a.SetDriveStrength(100000, A::eLlcHalf); }, LStatus_OK,
         {{IO, 0x14, 0x6A}}},
        {"drive 49999 full", [](A& a) { return a.SetDriveStrength(49999, A::eLlcFull); }, LStatus_OK,
         {{IO, 0x14, 0x55}}},
        {"drive 100000 full", [](A& a) { return a.SetDriveStrength(100000, A::eLlcFull); }, LStatus_OK,
         {{IO, 0x14, 0x7F}}},
        {"equalizer 27049", [](A& a) { return a.SetEqualizer(27049); }, LStatus_OK,
         Concat({{{HDMI, 0x85, 0x11}}, equalizerTail})},
        {"equalizer 27050", [](A& a) { return a.SetEqualizer(27050); }, LStatus_OK,
         Concat({{{HDMI, 0x85, 0x10}}, equalizerTail})},
        {"free run 7", [](A& a) { return a.FreeRun(7); }, LStatus_FAIL, {}},
        {"free run 42", [](A& a) { return a.FreeRun(42); }, LStatus_OK,
         {{IO, 0x01, 0x06}, {IO, 0x00, 0x02}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00}, {CP, 0xBA, 0x00},
          {IO, 0x06, 0xA1}, {IO, 0x03, 0x54}, {HDMI, 0x1B, 0x00}, {AFE, 0xC3, 0x80}, {AFE, 0xCF, 0x03},
          {IO, 0xDD, 0xA0}, {IO, 0x14, 0x6A}}},
        {"free run 4", [](A& a) { return a.FreeRun(4); }, LStatus_OK,
         {{IO, 0x01, 0x06}, {IO, 0x00, 0x04}, {CP, 0xC9, 0x01}, {CP, 0xBF, 0x12}, {IO, 0xBF, 0x00}, {CP, 0xBA, 0x01},
          {IO, 0x06, 0xA7}, {IO, 0x03, 0x40}, {HDMI, 0x1B, 0x08}, {AFE, 0xC3, 0x00}, {AFE, 0xCF, 0x00},
          {IO, 0xDD, 0x00}, {IO, 0x14, 0x6A}}},
        {"hot plug high on port B",
         [](A& a)
         {
             // Selecting the port writes HDMI register 0x00 itself, the first of the three
             // expected writes. SetHPD() then sets 0x40 in place of port A's 0x80, which gives
             // 0x70.
             a.SetActivePort(A::ePortB);
             return a.SetHPD(1);
         },
         LStatus_OK, {{HDMI, 0x00, 0x01}, {HDMI, 0x6C, 0x01}, {IO, 0x20, 0x70}}},
        {"hot plug low", [](A& a) { return a.SetHPD(0); }, LStatus_OK, {{HDMI, 0x6C, 0x01}, {IO, 0x20, 0x30}}},
        {"power off", [](A& a) { return a.DisableInput(); }, LStatus_OK, {{IO, 0x0C, 0x62}, {CEC, 0x2A, 0x3E}}},
        {"clock termination off on port A", [](A& a) { return a.SetClockTerm(0); }, LStatus_OK,
         {{HDMI, 0x01, 0x00}, {HDMI, 0x83, 0x01}}},
        {"interleaved mode 170000 on a full-rate chip", [](A& a) { return a.ConfigureMode(170000); }, LStatus_FAIL,
         {}},
        {"mode 0 kHz", [](A& a) { return a.ConfigureMode(0); }, LStatus_OK, {}},
        {"polarities", [](A& a) { return a.CopyPolarities(1, 0); }, LStatus_OK, {{IO, 0x06, 0xA3}}},
        {"internal EDID on port A", [](A& a) { return a.EnableDdcAccessToEdid(1); }, LStatus_OK,
         {{REP, 0x74, 0x01}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        // Each row gets a driver of its own, so a port or clock mode changed by one operation does
        // not affect the next.
        XDevDecoderAdv7619& adv = MakeInitialised();
        LStatus status = LStatus_OK;
        Captured([&] { status = row.m_fnOp(adv); });
        EXPECT_EQ(row.m_eStatus, status);
        EXPECT_EQ(row.m_aoWrites, m_oChip.GetWrites());
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }
}

// ConfigureMode() receives only the clock. Depth and subsampling come from the colour information
// stored earlier, so the two set-up calls have to be made first.
TEST_F(XDevDecoderAdv7619Test, ConfigureModeWritesTheOutputForTheSourceColours)
{
    typedef XDevDecoderAdv7619 A;
    struct
    {
        const char* m_pszCase;
        unsigned int m_uiClock;
        unsigned int m_uiDepth;
        LVideo_ChromaSubSampling m_eChroma;
        // Expected value of IO register 0x03. The same colours need another value when
        // interleaved, so clock and format cannot be chosen apart.
        uint8_t m_ucFormat;
        // Expected value of IO register 0x14, the drive strength: 74250 kHz takes the middle
        // setting 0x6A, the faster rows 0x7F.
        uint8_t m_ucDrive;
    } const rows[] = {
        {"8-bit 4:4:4", 148500, 0, LVideo_ChromaSubSampling_444, 0x40, 0x7F},
        {"10-bit 4:2:0", 148500, 1, LVideo_ChromaSubSampling_420, 0x41, 0x7F},
        {"12-bit 4:2:2", 74250, 2, LVideo_ChromaSubSampling_422, 0x82, 0x6A},
        {"interleaved 10-bit 4:2:2", 297000, 1, LVideo_ChromaSubSampling_422, 0x95, 0x7F},
        {"interleaved 12-bit 4:4:4", 297000, 2, LVideo_ChromaSubSampling_444, 0x54, 0x7F},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        XDevDecoderAdv7619& adv = MakeInitialised();
        // The same limit as in IsInterleaveModeRequire(): 169999 kHz still runs at full rate,
        // 170000 kHz needs the interleaved mode.
        const bool interleaved = row.m_uiClock > 169999;
        // The chip must already be in the mode the clock needs. ConfigureMode() fails on a
        // mismatch, as the 170000 row of the previous test shows.
        ASSERT_EQ(LStatus_OK, adv.SetInterleaveMode(interleaved ? 1 : 0, 0));
        adv.SetColorInfo(static_cast<LVideo_ColorDepth>(row.m_uiDepth), LVideo_ColorSpace_RGB_FULL, row.m_eChroma);
        // Setting the interleave mode writes some of the registers checked below, so those writes
        // have to leave the log first.
        m_oChip.ClearLog();
        ASSERT_EQ(LStatus_OK, adv.ConfigureMode(row.m_uiClock));
        EXPECT_EQ(std::vector<uint8_t>{row.m_ucFormat}, m_oChip.GetWritesOf(IO, 0x03));
        EXPECT_EQ(std::vector<uint8_t>{row.m_ucDrive}, m_oChip.GetWritesOf(IO, 0x14));
        EXPECT_EQ(std::vector<uint8_t>{static_cast<uint8_t>(interleaved ? 0xA0 : 0x00)},
                  m_oChip.GetWritesOf(IO, 0xDD));
        // The clocks in the table all lie above the 27050 kHz limit, so 0x10 is expected in each
        // round.
        EXPECT_EQ(std::vector<uint8_t>{static_cast<uint8_t>(row.m_uiClock < 27050 ? 0x11 : 0x10)},
                  m_oChip.GetWritesOf(HDMI, 0x85));
        // Register 0xBF is written once for an interleaved output and not at all at full rate.
        EXPECT_EQ(interleaved ? 1u : 0u, m_oChip.GetWritesOf(IO, 0xBF).size());
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
        (void)sizeof(A);
    }
}

// An unsupported combination must give an error and a message, and must leave the output format
// register as it was.
TEST_F(XDevDecoderAdv7619Test, ConfigureModeRefusesAnUnsupportedDepthOrSubsamplingInsteadOfStoppingSilently)
{
    struct
    {
        const char* m_pszCase;
        unsigned int m_uiClock;
        unsigned int m_uiDepth;
        LVideo_ChromaSubSampling m_eChroma;
    } const rows[] = {
        {"full rate, 16-bit", 148500, 3, LVideo_ChromaSubSampling_444},
        {"full rate, unknown subsampling", 148500, 0, static_cast<LVideo_ChromaSubSampling>(3)},
        {"interleaved 4:2:2, 16-bit", 297000, 3, LVideo_ChromaSubSampling_422},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        XDevDecoderAdv7619& adv = MakeInitialised();
        // With the mode matching the clock, the refusal can only be due to the colours. A mismatch
        // would give LStatus_FAIL instead.
        ASSERT_EQ(LStatus_OK, adv.SetInterleaveMode(row.m_uiClock > 169999 ? 1 : 0, 0));
        adv.SetColorInfo(static_cast<LVideo_ColorDepth>(row.m_uiDepth), LVideo_ColorSpace_RGB_FULL, row.m_eChroma);
        m_oChip.ClearLog();
        // Seeded with success so that the error must come from the call.
        LStatus status = LStatus_OK;
        const std::string out = Captured([&] { status = adv.ConfigureMode(row.m_uiClock); });
        EXPECT_EQ(LStatus_INVALID_PARAM, status);
        EXPECT_NE(std::string::npos, out.find("XDevDecoderAdv7619.cpp("));
        EXPECT_TRUE(m_oChip.GetWritesOf(IO, 0x03).empty());
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }
}

// The mode is worked out from the chip's registers and not from a remembered flag, so a chip that
// is only partly switched must not count as interleaved.
TEST_F(XDevDecoderAdv7619Test, InterleaveModeIsReadFromTheThreeOutputClockSettings)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    EXPECT_EQ(0, adv.IsInterleaveMode());
    ASSERT_EQ(LStatus_OK, adv.SetInterleaveMode(1, 0));
    EXPECT_EQ(1, adv.IsInterleaveMode());
    // Keeping the AFE phase setting leaves the chip half set: not interleaved.
    ASSERT_EQ(LStatus_OK, adv.SetInterleaveMode(0, 0));
    ASSERT_EQ(LStatus_OK, adv.SetInterleaveMode(1, 1));
    EXPECT_EQ(0, adv.IsInterleaveMode());
    // Depends on the clock alone: it answers 1 here although the chip is not interleaved at this
    // point.
    EXPECT_EQ(1, adv.IsInterleaveModeRequire(170000));
    EXPECT_EQ(0, adv.IsInterleaveModeRequire(169999));
}

// The port is stored without a check, so each operation that depends on it has to refuse an
// unknown one itself, and do so before its first write.
TEST_F(XDevDecoderAdv7619Test, AnUnknownPortOrOutputClockIsRefused)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    adv.SetActivePort(static_cast<XDevDecoderAdv7619::EPort>(2));
    // Leaves only the refused calls in the log, whatever selecting the port has written.
    m_oChip.ClearLog();
    Captured(
        [&]
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, adv.SetHPD(1));
            EXPECT_EQ(LStatus_INVALID_PARAM, adv.SetClockTerm(1));
            EXPECT_EQ(LStatus_INVALID_PARAM, adv.EnableDdcAccessToEdid(1));
            // Here the refused value is the output clock, not the port.
            EXPECT_EQ(LStatus_INVALID_PARAM, adv.SetLlcFrequency(static_cast<XDevDecoderAdv7619::ELlcFreq>(2), 0));
        });
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}

// These slots have to answer on a driver that was never initialised, so Make() is enough. Counters
// and audio buffers are unsupported, yet StartAudio() succeeds, so a caller can start the
// receiver's audio without treating it as an error.
TEST_F(XDevDecoderAdv7619Test, StubSlotsAnswerAsTheInterfacesExpect)
{
    XDevDecoderAdv7619& adv = Make();
    uint64_t a = 0, b = 0;
    int parity = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.ResetCounters());
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.GetCounters(a, b, parity));
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.GetFieldCounterLUID(a));
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.GetBufferCounterLUID(a));
    EXPECT_EQ(LStatus_UNSUPPORTED, adv.InitAudioBuffer(nullptr));
    EXPECT_EQ(LStatus_OK, adv.StartAudio());
    EXPECT_EQ(1u, adv.GetMinBuffer());
    EXPECT_EQ(1u, adv.GetMinAudioBuffers());
    EXPECT_TRUE(adv.IsChromaSubSamplingSupported(LVideo_ChromaSubSampling_422));
    // The same value, 3, that ConfigureMode() refuses.
    EXPECT_FALSE(adv.IsChromaSubSamplingSupported(static_cast<LVideo_ChromaSubSampling>(3)));
    // Signal type 48 is refused, while 64 passes in the construction test.
    Captured([&] { EXPECT_EQ(LStatus_INVALID_PARAM, adv.ValidateAudio(static_cast<LAudio_SignalType>(48))); });
}


} // namespace XDevDecoderAdv7619Tests
