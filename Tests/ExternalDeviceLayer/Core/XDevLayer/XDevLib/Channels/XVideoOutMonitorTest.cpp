// The monitor side of the video output over a simulated monitor (an EDID
// EEPROM on the encoder's DDC bus): DDC transfers, the refresh of the monitor
// information and the mode list, the override EDID and the default modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EdidTestBuilder.h"
#include "MessageCapture.h"
#include "SimEdidEeprom.h"
#include "SimI2cBus.h"
#include "VideoOutTestBoard.h"

namespace XVideoOutMonitorTests
{

// A DDC bus whose session opens are refused (with the given answer) a
// number of times before they pass.
class ScriptedOpenI2c : public SimI2c
{
public:
    explicit ScriptedOpenI2c(SimI2cBus& bus) : SimI2c(bus, "DDC") {}
    // Counts the call before deciding, so m_iOpens includes refused opens as well as passed ones.
    // A refusal returns before the base class is reached and leaves session unwritten.
    LStatus Open(unsigned int& session, unsigned int frequencyHz, unsigned int timeoutMs) override
    {
        ++m_iOpens;
        if (m_iRefusals > 0)
        {
            --m_iRefusals;
            return m_eRefusal;
        }
        return SimI2c::Open(session, frequencyHz, timeoutMs);
    }
    // Refusals still to give. Each refused open uses one up, so a test that wants several rounds
    // must set it again before each of them.
    int m_iRefusals = 0;
    // The default is positive on purpose: code that took only negative answers for failures would
    // go on with a session that was never opened.
    LStatus m_eRefusal = static_cast<LStatus>(1);
    int m_iOpens = 0;
};

// Returns a copy of the standard timing, so it outlives the local object. The check is an EXPECT
// because gtest's ASSERT macros return without a value and do not compile in a function that
// returns one.
tagLVideo_VidParam Dmt(uint32_t width, uint32_t height, uint32_t rate)
{
    CLVidParamTiming timing;
    EXPECT_TRUE(CVidParamTimingFunc::GetTiming(width, height, rate, CVidParamTiming::eVidParamType_Dmt, timing));
    return *timing.GetLVideoVidParam();
}

// Walks the whole mode list and returns the flags of the last entry with this active size at 60
// Hz, or 0 when there is none. The optional count tells a missing mode from one without flags and
// shows up duplicates that a merge should have prevented.
uint32_t FlagsOf(XVideoOut& out, uint32_t width, uint32_t height, int* count = nullptr)
{
    uint32_t flags = 0;
    int found = 0;
    // GetMode answers null past the last index, which ends the loop; no mode count is needed.
    for (unsigned int i = 0; const CLVidParamMode* mode = out.GetModeMgr().GetMode(nullptr, i); ++i)
    {
        // The rate has to be compared too: the default list holds 1280x1024 at 60 and at 75 Hz,
        // and without the check the later 75 Hz entry would overwrite the flags found for 60 Hz.
        if (mode->m_oTiming.GetHorizontalActive() == width && mode->m_oTiming.GetVerticalActive() == height &&
            mode->m_oTiming.GetVerticalRateInHz() == 60)
        {
            flags = mode->m_uiFlags;
            ++found;
        }
    }
    if (count != nullptr)
        *count = found;
    return flags;
}

struct MonitorFixture : testing::Test
{
    // The third argument leaves out the board's own encoder, so the one added below becomes
    // encoder 0 and its first type, 16, the default.
    MonitorFixture() : m_oBoard(true, true, false)
    {
        m_oMonitor.Attach(m_oBus);
        m_oBoard.m_oOut.AddEncoder(&m_oEncoder);
        // The monitor starts as a digital one (0x80 in EDID byte 20) with 1080p60 as its single
        // detailed timing. Tests that need another monitor overwrite the memory afterwards.
        SetMonitorEdid(EdidTest_BaseWithDetailed({Dmt(1920, 1080, 60)}, 0x80));
    }
    // Clears the whole memory first so that no byte of a longer, earlier EDID remains behind the
    // new one. The copy has no bounds check: the EDID must fit the 256 bytes of the EEPROM.
    void SetMonitorEdid(const std::vector<unsigned char>& edid)
    {
        std::vector<uint8_t>& memory = m_oMonitor.Contents();
        std::fill(memory.begin(), memory.end(), 0);
        std::copy(edid.begin(), edid.end(), memory.begin());
    }
    // What the board layer does around an override.
    void BoardSetsOverride(const std::vector<unsigned char>& edid)
    {
        // A failing ASSERT leaves just this helper, not the test that called it; the test then
        // goes on with the flags below unset.
        ASSERT_EQ(LStatus_OK, Out().SetEdidOverride(edid.data(), unsigned(edid.size())));
        // Reads the flags, adds to them and writes the whole structure back, so that the bits not
        // named here survive.
        tagLBoard_MonitorInfo info = Out().GetMonitorInfo();
        info.uiFlags |= LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES |
                        LBoard_MonitorInfoFlag_OVERRIDE;
        Out().SetMonitorInfo(info);
    }
    void BoardDeletesOverride()
    {
        ASSERT_EQ(LStatus_OK, Out().DeleteEdidOverride());
        tagLBoard_MonitorInfo info = Out().GetMonitorInfo();
        info.uiFlags &= ~uint32_t(LBoard_MonitorInfoFlag_OVERRIDE);
        // With the override gone, the two mode flags depend on the real monitor again: set if one
        // is present, cleared otherwise.
        if (info.uiFlags & LBoard_MonitorInfoFlag_MONITOR_PRESENT)
            info.uiFlags |= LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES;
        else
            info.uiFlags &= ~uint32_t(LBoard_MonitorInfoFlag_EDID_MODES | LBoard_MonitorInfoFlag_MONITOR_MODES);
        Out().SetMonitorInfo(info);
    }
    XVideoOut& Out() { return m_oBoard.m_oOut; }

    // The order of the members matters: m_oDdc is built on m_oBus, and m_oEncoder takes the
    // board's log and the address of m_oDdc, so each must be declared after what it uses.
    SimI2cBus m_oBus;
    SimEdidEeprom m_oMonitor{256};
    ScriptedOpenI2c m_oDdc{m_oBus};
    VideoOutTestBoard m_oBoard;
    SimEncoderDouble m_oEncoder{m_oBoard.m_oLog, "enc0", {16, 32}, {}, &m_oDdc};
};


TEST_F(MonitorFixture, NoMonitorLeavesTheDefaultModesOnly)
{
    m_oMonitor.SetAbsent(true);
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(0)));
    EXPECT_EQ(4, m_oDdc.m_iOpens); // four attempts, each ending at its first chunk
    EXPECT_EQ(0u, Out().GetMonitorInfo().uiFlags & 7u);
    EXPECT_EQ(0u, Out().GetMonitorEdid().GetSize());
    // An ASSERT, because the loop below dereferences each of the 13 entries without a null check.
    ASSERT_EQ(13, Out().GetModeMgr().GetModeCount());
    for (unsigned int i = 0; i < 13; ++i)
        EXPECT_EQ(uint32_t(CLVidParamMode::eFlagDefault), Out().GetModeMgr().GetMode(nullptr, i)->m_uiFlags);
    // The maximum size counts monitor modes alone: the default list reaches 1920x1080 and
    // 1600x1200, yet both values stay 0.
    EXPECT_EQ(0u, Out().GetMonitorInfo().uiMaxWidth);
    EXPECT_EQ(0u, Out().GetMonitorInfo().uiMaxHeight);
    // Finding no monitor is a valid result too. It is kept, which is why the next update opens no
    // session and the count stays at 4.
    EXPECT_EQ(1, Out().IsInformationValid());

    // Not read again until invalidated.
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    EXPECT_EQ(4, m_oDdc.m_iOpens);
    Out().InvalidateInformation();
    EXPECT_EQ(0, Out().IsInformationValid());
    EXPECT_EQ(0, Out().IsEdidRead());
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    // Four more attempts after the invalidation: 4 + 4.
    EXPECT_EQ(8, m_oDdc.m_iOpens);
}

TEST_F(MonitorFixture, AMonitorEdidSuppliesItsModes)
{
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    EXPECT_EQ(32, m_oDdc.m_iOpens); // 256 bytes in chunks of 8
    EXPECT_EQ(0x27u, Out().GetMonitorInfo().uiFlags); // bits 0, 1, 2 and digital
    // All 256 bytes are read, but just the 128-byte base block is kept, since this EDID has no
    // extension.
    EXPECT_EQ(128u, Out().GetMonitorEdid().GetSize());
    int count = 0;
    // The EDID's 1080p60 timing meets the default row of the same mode and merges into it. The
    // entry carries the flags of both sources, occurs once, and the list stays at 13 entries.
    EXPECT_EQ(uint32_t(CLVidParamMode::eFlagDefault | CLVidParamMode::eFlagEdidPreferred |
                       CLVidParamMode::eFlagDetailed),
              FlagsOf(Out(), 1920, 1080, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(13, Out().GetModeMgr().GetModeCount());
    EXPECT_EQ(1920u, Out().GetMonitorInfo().uiMaxWidth);
    EXPECT_EQ(1080u, Out().GetMonitorInfo().uiMaxHeight);
    EXPECT_EQ("1920", std::to_string(Out().GetModeMgr().GetPreferredMode(&Out().GetModeMgr().GetCurrentSignalType()[0])
                                         ->m_oTiming.GetHorizontalActive()));
}

TEST_F(MonitorFixture, AnOverrideWinsAndDeletingItRereadsTheMonitor)
{
    ASSERT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    BoardSetsOverride(EdidTest_BaseWithDetailed({Dmt(1280, 1024, 60)}, 0x00));
    EXPECT_EQ(0, Out().IsInformationValid());
    EXPECT_EQ(0, Out().IsEdidRead());
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    // 32 sessions from the first update and 32 from this one: the monitor is read again even while
    // an override is in force.
    EXPECT_EQ(64, m_oDdc.m_iOpens);
    // Bits 0 to 3, not digital: the override's byte 20 rules.
    EXPECT_EQ(0x0Fu, Out().GetMonitorInfo().uiFlags);
    // 0x13 is the default, preferred and detailed flags together, as spelled out for 1920x1080 in
    // the test above.
    EXPECT_EQ(0x13u, FlagsOf(Out(), 1280, 1024));
    // The flags that the monitor's EDID had added to the merged 1080p60 entry are gone again; what
    // remains is the default row.
    EXPECT_EQ(uint32_t(CLVidParamMode::eFlagDefault), FlagsOf(Out(), 1920, 1080));
    EXPECT_EQ(1280u, Out().GetMonitorInfo().uiMaxWidth);
    EXPECT_EQ(1024u, Out().GetMonitorInfo().uiMaxHeight);

    BoardDeletesOverride();
    EXPECT_EQ(0, Out().IsEdidRead());
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    // 64 + 32: deleting the override cleared the read state, so the monitor's own EDID is fetched
    // anew.
    EXPECT_EQ(96, m_oDdc.m_iOpens);
    EXPECT_EQ(0x27u, Out().GetMonitorInfo().uiFlags);
    EXPECT_EQ(0x13u, FlagsOf(Out(), 1920, 1080));
    EXPECT_EQ(uint32_t(CLVidParamMode::eFlagDefault), FlagsOf(Out(), 1280, 1024));
    EXPECT_EQ(0u, Out().GetOverrideEdid().GetSize());

    // A refused override clears the flags all the same.
    const std::vector<unsigned char> bad(100, 0);
    // 100 zero bytes are shorter than one 128-byte EDID block and lack its header.
    EXPECT_EQ(LStatus_FAIL, Out().SetEdidOverride(bad.data(), unsigned(bad.size())));
    EXPECT_EQ(0, Out().IsInformationValid());
}

TEST_F(MonitorFixture, TheDefaultTypeIsTheFirstSignalType)
{
    struct SCase
    {
        uint32_t m_uiAsked;
        LStatus m_eResult;
        uint32_t m_uiCurrent;
    };
    // The rows share one output and build on each other. 0 and 0xFFFFFFFF both select the
    // encoder's first type, 16. The 32 in the last row is left from the row before: the unknown
    // type 99 is refused and does not replace the current one.
    const std::vector<SCase> cases = {{0, LStatus_OK, 16}, {0xFFFFFFFF, LStatus_OK, 16}, {32, LStatus_OK, 32},
                                      {99, LStatus_FAIL, 32}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiAsked);
        EXPECT_EQ(c.m_eResult, Out().UpdateInformation(Type(c.m_uiAsked)));
        ASSERT_NE(nullptr, Out().GetModeMgr().GetCurrentSignalType());
        EXPECT_EQ(c.m_uiCurrent, uint32_t(*Out().GetModeMgr().GetCurrentSignalType()));
    }
}

TEST_F(MonitorFixture, DdcReadDataKeepsEveryByteInsideTheRequestedRange)
{
    // A different byte at every address, so data from a wrong offset is noticed. The filler 0xEE
    // would belong to address 180, which lies in none of the ranges read below.
    for (unsigned int i = 0; i < 256; ++i)
        m_oMonitor.Contents()[i] = static_cast<uint8_t>(i ^ 0x5A);
    struct SCase
    {
        unsigned int m_uiOffset;
        unsigned int m_uiSize;
        LStatus m_eResult;
        int m_iOpens;
    };
    // A session moves up to 8 bytes counted from the offset, not from a multiple of 8: 13 bytes
    // from 4 go as 8 + 5, two opens, where aligned chunks would take three. In the last two rows
    // the end wraps around in 32 bits (0xFFFFFFF8 + 9 gives 1), and they are refused before any
    // session.
    const std::vector<SCase> cases = {
        {16, 8, LStatus_OK, 1},  {4, 13, LStatus_OK, 2},  {0, 0, LStatus_OK, 0},
        {250, 6, LStatus_OK, 1}, {0xFFFFFFF8u, 9, LStatus_INVALID_PARAM, 0}, {0xFFFFFFFFu, 1, LStatus_INVALID_PARAM, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_uiOffset) + "+" + std::to_string(c.m_uiSize));
        // The buffer is indexed by device offset: the byte from address 16 lands in data[16], not
        // data[0]. A caller's buffer must therefore reach offset + size. The filler shows any
        // write outside that range.
        std::vector<unsigned char> data(300, 0xEE);
        m_oDdc.m_iOpens = 0;
        EXPECT_EQ(c.m_eResult, Out().DdcReadData(0xA0, c.m_uiOffset, c.m_uiSize, data.data()));
        EXPECT_EQ(c.m_iOpens, m_oDdc.m_iOpens);
        for (unsigned int i = 0; i < data.size(); ++i)
        {
            // The status is tested first, so the sum is not used for the rows whose end wraps
            // around.
            const bool inside = c.m_eResult == LStatus_OK && i >= c.m_uiOffset && i < c.m_uiOffset + c.m_uiSize;
            ASSERT_EQ(inside ? (i ^ 0x5A) & 0xFF : 0xEE, data[i]) << i;
        }
    }
}

// A session that does not open, with any non-zero answer, moves no byte: the
// attempt fails and the next one starts over.
TEST_F(MonitorFixture, DdcAttemptsWhoseSessionDoesNotOpenFail)
{
    for (unsigned int i = 0; i < 256; ++i)
        m_oMonitor.Contents()[i] = static_cast<uint8_t>(i);
    struct SCase
    {
        const char* m_pszName;
        int m_iRefusals;
        LStatus m_eRefusal;
        LStatus m_eResult;
        int m_iOpens;
    };
    // 16 bytes need two chunks, and there are four attempts in all. One refusal gives 1 + 2 = 3
    // opens, three give 3 + 2 = 5. Four refusals use up every attempt before a chunk moves, and
    // the answer is then LStatus_FAIL whatever the refusals said.
    const std::vector<SCase> cases = {
        {"one positive refusal", 1, static_cast<LStatus>(1), LStatus_OK, 3},
        {"three time-outs", 3, LStatus_TIMEOUT, LStatus_OK, 5},
        {"refused four times", 4, static_cast<LStatus>(1), LStatus_FAIL, 4},
        {"busy four times", 4, LStatus_RESOURCES_BUSY, LStatus_FAIL, 4},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        m_oDdc.m_iOpens = 0;
        m_oDdc.m_iRefusals = c.m_iRefusals;
        m_oDdc.m_eRefusal = c.m_eRefusal;
        std::vector<unsigned char> data(32, 0xEE);
        EXPECT_EQ(c.m_eResult, Out().DdcReadData(0xA0, 8, 16, data.data()));
        EXPECT_EQ(c.m_iOpens, m_oDdc.m_iOpens);
        for (unsigned int i = 0; i < data.size(); ++i)
        {
            const bool filled = c.m_eResult == LStatus_OK && i >= 8 && i < 24;
            EXPECT_EQ(filled ? i : 0xEEu, data[i]) << i;
        }
    }
    // A monitor that stops answering: the read itself fails four times.
    m_oMonitor.SetAbsent(true);
    std::vector<unsigned char> data(8, 0);
    m_oDdc.m_iOpens = 0;
    // Any negative status will do here. The sessions themselves open, since the last case used up
    // its four refusals; each attempt ends at its first chunk.
    EXPECT_GT(0, Out().DdcReadData(0xA0, 0, 8, data.data()));
    EXPECT_EQ(4, m_oDdc.m_iOpens);
}

TEST_F(MonitorFixture, DdcWriteDataAndMonitorReadEdid)
{
    // A copy, because Contents() hands out the live memory that the write below changes.
    const std::vector<uint8_t> before = m_oMonitor.Contents();
    std::vector<unsigned char> data(32, 0);
    for (unsigned int i = 0; i < 32; ++i)
        data[i] = static_cast<unsigned char>(0x80 + i);
    // The source is indexed by device offset as in a read: addresses 16 to 25 receive data[16] to
    // data[25], that is 0x90 to 0x99.
    EXPECT_EQ(LStatus_OK, Out().DdcWriteData(0xA0, 16, 10, data.data()));
    for (unsigned int i = 0; i < 32; ++i)
        EXPECT_EQ(i >= 16 && i < 26 ? 0x80 + i : before[i], m_oMonitor.Contents()[i]) << i;

    std::vector<unsigned char> edid(128, 0);
    // A plain DDC transfer does not count as reading the EDID; MonitorReadEdid does.
    EXPECT_EQ(0, Out().IsEdidRead());
    EXPECT_EQ(LStatus_OK, Out().MonitorReadEdid(128, edid.data()));
    EXPECT_EQ(1, Out().IsEdidRead());
    // Byte 1 of the fixed EDID header. Byte 0 is 0x00, which the cleared buffer would show even if
    // nothing had been read.
    EXPECT_EQ(0xFF, edid[1]);
}

TEST_F(MonitorFixture, AnEdidTheParserRefusesIsNotReadAgain)
{
    // 0x11 throughout can be read from the bus but has no EDID header, so the failure comes from
    // the parser and not from the transfer.
    std::fill(m_oMonitor.Contents().begin(), m_oMonitor.Contents().end(), 0x11);
    std::string printed = Captured([&]() { EXPECT_EQ(LStatus_FAIL, Out().UpdateInformation(Type(16))); });
    EXPECT_NE(std::string::npos, printed.find("Assertion failed"));
    EXPECT_EQ(0, Out().IsInformationValid());
    EXPECT_EQ(1, Out().IsEdidRead());
    EXPECT_EQ(32, m_oDdc.m_iOpens);
    // OK although nothing was parsed: the EDID counts as read, so no session is opened. A caller
    // must look at the monitor flags, which stay clear, to learn whether an EDID was accepted.
    EXPECT_EQ(LStatus_OK, Out().UpdateInformation(Type(16)));
    EXPECT_EQ(32, m_oDdc.m_iOpens);
    EXPECT_EQ(0u, Out().GetMonitorInfo().uiFlags & 7u);
}

TEST_F(MonitorFixture, DdcBusChoiceAndOutputsWithoutOne)
{
    VideoOutTestBoard board(true, true, false);
    SimEncoderDouble noBus(board.m_oLog, "enc0", {16});
    SimEncoderDouble withBus(board.m_oLog, "enc1", {32}, {}, &m_oDdc);
    EXPECT_EQ(nullptr, board.m_oOut.GetDdcBus());
    board.m_oOut.AddEncoder(&noBus);
    unsigned char data[8] = {};
    // With an encoder but no bus, both transfers fail without opening a session.
    EXPECT_EQ(LStatus_FAIL, board.m_oOut.DdcReadData(0xA0, 0, 8, data));
    EXPECT_EQ(LStatus_FAIL, board.m_oOut.DdcWriteData(0xA0, 0, 8, data));
    // Without a bus the monitor is absent.
    EXPECT_EQ(LStatus_OK, board.m_oOut.UpdateInformation(Type(0)));
    EXPECT_EQ(0u, board.m_oOut.GetMonitorInfo().uiFlags);
    EXPECT_EQ(0, m_oDdc.m_iOpens);

    board.m_oOut.AddEncoder(&withBus);
    // Encoder 0 has no bus, so the choice moves on to encoder 1.
    EXPECT_EQ(&m_oDdc, board.m_oOut.GetDdcBus());
}

TEST_F(MonitorFixture, PhysicalEdidAndValidatorRegistration)
{
    const std::vector<unsigned char> edid = EdidTest_BaseWithDetailed({Dmt(1280, 1024, 60)});
    // Supplies the monitor's EDID directly. The read flag stays clear because no DDC read took
    // place.
    EXPECT_EQ(LStatus_OK, Out().SetEdidPhysical(edid.data(), unsigned(edid.size())));
    EXPECT_EQ(128u, Out().GetMonitorEdid().GetSize());
    EXPECT_EQ(0, Out().IsEdidRead());
    EXPECT_EQ(LStatus_OK, Out().ClearEdidPhysical());
    EXPECT_EQ(0u, Out().GetMonitorEdid().GetSize());

    EXPECT_EQ(LStatus_INVALID_PARAM, Out().RegisterModeValidator(nullptr));
    XVidParamModeValidator* validator = new XVidParamModeValidator(Out());
    EXPECT_EQ(LStatus_OK, Out().RegisterModeValidator(validator));
    // The same pointer a second time is refused with a printed report, while null above is
    // answered by status.
    std::string printed = Captured([&]() { EXPECT_EQ(LStatus_FAIL, Out().RegisterModeValidator(validator)); });
    EXPECT_NE(std::string::npos, printed.find("Assertion failed"));

    // A validator keeps the modes the output can run.
    validator->SetSignalType(Type(16));
    CLVidParamMode mode;
    ASSERT_TRUE(CVidParamTimingFunc::GetTiming(1920, 1080, 60, CVidParamTiming::eVidParamType_Dmt, mode.m_oTiming));
    EXPECT_EQ(1, validator->Validate(mode));
    // One refusing device is enough: the validator puts the mode to the output's devices, so the
    // same mode now fails.
    m_oBoard.m_oClock.SetResult("ValidateFreq", LStatus_INVALID_PARAM);
    EXPECT_EQ(0, validator->Validate(mode));
}

TEST(XVideoOutDefaultModesTest, ThirteenDmtRowsInOrder)
{
    // A board without devices or encoder: the default modes come with the construction of the
    // output and need no monitor.
    VideoOutTestBoard board(false, false, false);
    const uint32_t expected[13][3] = {{640, 480, 60},   {800, 600, 60},   {800, 600, 75},   {1024, 768, 60},
                                      {1024, 768, 75},  {1280, 768, 60},  {1280, 1024, 60}, {1280, 1024, 75},
                                      {1360, 768, 60},  {1440, 900, 60},  {1600, 1200, 60}, {1680, 1050, 60},
                                      {1920, 1080, 60}};
    ASSERT_EQ(13, board.m_oOut.GetModeMgr().GetModeCount());
    for (unsigned int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE(i);
        const CLVidParamMode* mode = board.m_oOut.GetModeMgr().GetMode(nullptr, i);
        EXPECT_EQ(expected[i][0], mode->m_oTiming.GetHorizontalActive());
        EXPECT_EQ(expected[i][1], mode->m_oTiming.GetVerticalActive());
        EXPECT_EQ(expected[i][2], mode->m_oTiming.GetVerticalRateInHz());
        EXPECT_EQ(CVidParamTiming::eVidParamType_Dmt, mode->m_oTiming.GetVideoFamilyType());
        EXPECT_EQ(uint32_t(CLVidParamMode::eFlagDefault), mode->m_uiFlags);
    }
    // Added again, every row merges into its own entry.
    EXPECT_EQ(1, board.m_oOut.AddDefaultMode());
    EXPECT_EQ(13, board.m_oOut.GetModeMgr().GetModeCount());
}

} // namespace XVideoOutMonitorTests
