// The ADV7619 driver's interrupt side: the handler's rules, its passes and
// acknowledgements, the cable pin's events, the gate and the slot's
// notifications, the wait-for-valid loop, the status readers, the InfoFrame
// read slots, the two virtual pins, and the fixed faults of the InfoFrame
// readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Adv7619Board.h"
#include "MessageCapture.h"

namespace XDevDecoderAdv7619InterruptsTests
{

// Register map selectors of the simulated chip, passed as the first argument of Raise, Peek, Poke
// and Map. Status, clear and raw registers are reached through IO, the packet bytes through INFO.
constexpr int IO = SimAdv7619::eIo, INFO = SimAdv7619::eInfoFrame;

// The six video items and two audio ones, as a bit set.
constexpr unsigned int eTimings = 1, eGeneralPacket = 2, eAvi = 4, eHotPlug = 8, eHdmiMode = 16, eTmds = 32,
                       eChannelStatus = 64, eAudioInfoFrame = 128, eAll = 255;

// Makes all eight items valid, so a bit missing from ValidItems() afterwards was cleared by the
// driver. Only validity counts here; apart from that, the values are arbitrary.
void FillCache(XCachedData& cache)
{
    cache.UpdateTimings(1, 1, Timing1080p60());
    cache.UpdateGeneralPacketData(static_cast<LVideo_ColorDepth>(0));
    cache.UpdateAviInfoFrame();
    cache.UpdateHotPlugState(1);
    cache.UpdateHdmiCoreMode(1);
    cache.UpdateTmdsClockKHz(148500);
    cache.UpdateChannelStatusData();
    cache.UpdateAudioInfoFrame();
}

// Packs the eight validity answers into one number, so a row can state its whole effect in a
// single comparison. A cache filled by FillCache() gives 255. The audio status, a further cache
// item, is not part of the set.
unsigned int ValidItems(const XCachedData& cache)
{
    return (cache.IsValidTimings() ? eTimings : 0) | (cache.IsValidGeneralPacketData() ? eGeneralPacket : 0) |
           (cache.IsValidAviInfoFrame() ? eAvi : 0) | (cache.IsValidHotPlugState() ? eHotPlug : 0) |
           (cache.IsValidHdmiCoreMode() ? eHdmiMode : 0) | (cache.IsValidTmdsClock() ? eTmds : 0) |
           (cache.IsValidChannelStatus() ? eChannelStatus : 0) | (cache.IsValidAudioInfoFrame() ? eAudioInfoFrame : 0);
}

// The callbacks are plain functions, so what they record has to live outside the fixture.
// g_eLastPinState is not reset between tests and means something only after g_iPinCallbacks has
// counted a call.
int g_iPinCallbacks = 0;
XIoPin::EPinState g_eLastPinState = XIoPin::eStateLow;
void* g_pvLastPinData = nullptr;

// Copies the state and the data pointer, so a test can check both after the handler has returned.
int PinCallback(void* data, XIoPin&, const XIoPin::EPinState& state)
{
    ++g_iPinCallbacks;
    g_eLastPinState = state;
    g_pvLastPinData = data;
    return 0;
}

int g_iAudioChanges = 0;
int AudioChange(void*)
{
    ++g_iAudioChanges;
    return 1;
}

class XDevDecoderAdv7619InterruptsTest : public Adv7619Board
{
protected:
    // GoogleTest builds a new fixture for each test, which clears the counters once per test. A
    // test that loops over rows or rounds must clear them itself.
    XDevDecoderAdv7619InterruptsTest()
    {
        g_iPinCallbacks = 0;
        g_iAudioChanges = 0;
        g_pvLastPinData = nullptr;
    }
};

// ---------------------------------------------------------------------------
// The handler

TEST_F(XDevDecoderAdv7619InterruptsTest, EachStatusBitInvalidatesItsItemsAndReportsItsSide)
{
    // One row for each status bit. Reporting and notifying are separate: the general packet row
    // sets the video status to 1 but calls no source change callback, and the HDMI mode row drops
    // two cache items while both sides stay 0.
    struct
    {
        const char* m_pszCase;
        uint8_t m_ucReg;
        uint8_t m_ucBits;
        // Items the handler must drop. Those left out must survive, because the whole set is
        // compared.
        unsigned int m_uiInvalidated;
        int m_iVideoStatus;
        // Expected number of source change callbacks, which also decides whether the video message
        // is printed.
        int m_iVideoNotified;
        // Serves twice: as the audio status handed back and as the number of audio callbacks.
        int m_iAudioStatus;
    } const rows[] = {
        {"AVI InfoFrame received", 0x61, 0x01, eAvi, 1, 1, 0},
        {"new AVI InfoFrame", 0x7A, 0x01, eAvi, 1, 1, 0},
        {"video change", 0x84, 0x02, eTimings | eTmds, 1, 1, 0},
        {"general packet", 0x84, 0x80, eTimings | eGeneralPacket, 1, 0, 0},
        {"timing change", 0x84, 0x40, eTimings, 1, 0, 0},
        {"timing status", 0x6B, 0x01, eTimings, 1, 0, 0},
        {"port A clock", 0x6B, 0x10, eTimings | eTmds, 1, 0, 0},
        {"port A lock", 0x6B, 0x40, eTimings | eTmds, 1, 0, 0},
        {"port B cable, port A active", 0x6B, 0x80, 0, 0, 0, 0},
        {"HDMI mode change", 0x66, 0x08, eTimings | eHdmiMode, 0, 0, 0},
        {"channel status", 0x66, 0x80, eChannelStatus, 0, 0, 1},
        {"new audio InfoFrame", 0x7A, 0x02, eAudioInfoFrame, 0, 0, 1},
        {"port A cable", 0x70, 0x01, eTimings | eGeneralPacket | eAvi | eHotPlug | eHdmiMode | eTmds, 1, 0, 0},
    };
    // One driver serves all the rows, so each round refills the cache and zeroes both counters
    // before it raises its bit.
    XDevDecoderAdv7619& adv = MakeInitialised();
    // Without this registration the audio rows would still report status 1, but would neither
    // notify nor print.
    adv.SetAudioSourceChangeCallback(AudioChange, nullptr);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        FillCache(adv.GetCache());
        m_iSourceChanges = 0;
        g_iAudioChanges = 0;
        m_oChip.Raise(IO, row.m_ucReg, row.m_ucBits);
        // Starting from -1 shows that the handler writes both results, even when the answer is 0.
        int video = -1, audio = -1;
        std::string out = Captured([&] { EXPECT_EQ(LStatus_OK, adv.HandleInterrupt(1, 1, &video, &audio)); });
        // For the video change row the dropped set is 1 + 32 = 33, so 255 & ~33 = 222 must remain.
        EXPECT_EQ(eAll & ~row.m_uiInvalidated, ValidItems(adv.GetCache()));
        EXPECT_EQ(row.m_iVideoStatus, video);
        EXPECT_EQ(row.m_iAudioStatus, audio);
        EXPECT_EQ(row.m_iVideoNotified, m_iSourceChanges);
        EXPECT_EQ(row.m_iAudioStatus, g_iAudioChanges);
        // Compares two truth values, so the message must be present when a notification is due and
        // absent when it is not.
        EXPECT_EQ(row.m_iVideoNotified != 0, out.find("Fpga0-AdvInt\tVideo source changed (ADV)\n") != std::string::npos);
        EXPECT_EQ(row.m_iAudioStatus != 0, out.find("Fpga0-AdvInt\tAudio source changed (ADV)\n") != std::string::npos);
        // Acknowledged: the latched bits are gone.
        EXPECT_EQ(0, m_oChip.Peek(IO, row.m_ucReg));
    }
}

// Raises the same bit as the channel status row above, but with no audio callback registered. The
// status is still handed back as 1; the missing message shows that the notification was skipped.
TEST_F(XDevDecoderAdv7619InterruptsTest, AChannelStatusChangeWithoutAudioCallbackIsReportedButNotNotified)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.Raise(IO, 0x66, 0x80);
    int video = -1, audio = -1;
    const std::string out = Captured([&] { EXPECT_EQ(LStatus_OK, adv.HandleInterrupt(1, 1, &video, &audio)); });
    EXPECT_EQ(1, audio);
    EXPECT_EQ(0, video);
    EXPECT_EQ(std::string::npos, out.find("Audio source changed"));
}

// A stuck bit survives its acknowledgement, so a handler that looped until nothing was pending
// would not return. Register 0x7A is read once in each pass and 0x85 written once, which makes
// both usable as pass counters.
TEST_F(XDevDecoderAdv7619InterruptsTest, AStatusThatStaysSetMakesExactlyThreePasses)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    // The counts below must cover the handler call alone.
    m_oChip.Map(IO).ClearLog();
    m_oChip.SetStuck(IO, 0x84, 0x40);
    int a = 0, b = 0, c = 0, d = 0;
    EXPECT_EQ(LStatus_OK, adv.HandleInterrupt(a, b, c, d));
    EXPECT_EQ(3u, m_oChip.Map(IO).GetReadsOf(0x7A));
    EXPECT_EQ(3u, m_oChip.GetWritesOf(IO, 0x85).size());
    // Nothing pending: one pass.
    m_oChip.SetStuck(IO, 0x84, 0x00);
    // This call works off whatever the stuck bit left behind. The log is cleared after it, so the
    // next call is measured with nothing pending.
    adv.HandleInterrupt(a, b, c, d);
    m_oChip.Map(IO).ClearLog();
    adv.HandleInterrupt(a, b, c, d);
    EXPECT_EQ(1u, m_oChip.Map(IO).GetReadsOf(0x7A));
}

// Runs once with the pin's interrupt enabled and once disabled. The pin level must follow the
// cable in both rounds; only the event and the callback depend on the setting.
TEST_F(XDevDecoderAdv7619InterruptsTest, ACablePlugMovesTheCablePinAndSendsItsEventOnceWhenEnabled)
{
    for (int enabled : {1, 0})
    {
        SCOPED_TRACE(enabled);
        XDevDecoderAdv7619& adv = MakeInitialised();
        XIoVirtPinAdv& pin = *adv.GetVirtPin();
        pin.SetInterruptState(enabled);
        pin.SetInterruptCallBack(PinCallback, this, 1);
        // Both rounds share one fixture, so the count of the first has to be removed here.
        g_iPinCallbacks = 0;
        // Valid items are needed first, or the two checks that the plug invalidated them would
        // prove nothing.
        FillCache(adv.GetCache());

        // The chip raises its line: the handler runs through the gate.
        m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
        std::string out = Captured([&] { m_oInterruptPin.SetInputLevel(XIoPin::eStateLow); });
        EXPECT_EQ(XIoPin::eStateHigh, pin.GetPinState());
        EXPECT_FALSE(adv.GetCache().IsValidHotPlugState());
        EXPECT_FALSE(adv.GetCache().IsValidTimings());
        // The line is still low after the handler: reported, nothing more.
        EXPECT_NE(std::string::npos, out.find("Fpga0-Adv0\tInterrupt still pending\n"));
        typedef std::vector<std::pair<const void*, unsigned int>> CEvents;
        // An event is the pin's address with a number: 2 after the plug, 1 after the unplug. With
        // the interrupt disabled the list stays empty.
        const CEvents plugged = enabled ? CEvents{{&pin, 2u}} : CEvents{};
        EXPECT_EQ(plugged, Events());
        // The loop variable is 1 or 0 and so doubles as the expected number of calls.
        EXPECT_EQ(enabled, g_iPinCallbacks);
        if (enabled)
        {
            EXPECT_EQ(this, g_pvLastPinData);
            EXPECT_EQ(XIoPin::eStateHigh, g_eLastPinState);
        }

        // The line goes back to its idle level before the unplug, and the handler is then called
        // directly instead of through the line.
        m_oInterruptPin.SetInputLevelQuietly(XIoPin::eStateHigh);
        m_oChip.Unplug();
        int video = 0, audio = 0;
        Captured([&] { adv.HandleInterrupt(0, 0, &video, &audio); });
        EXPECT_EQ(XIoPin::eStateLow, pin.GetPinState());
        const CEvents unplugged = enabled ? CEvents{{&pin, 1u}} : CEvents{};
        // Holds the unplug event alone, so the earlier Events() call must have taken the plug
        // event away.
        EXPECT_EQ(unplugged, Events());
        EXPECT_EQ(enabled ? 2 : 0, g_iPinCallbacks);
        // The driver goes first and then its queue, so the next round sets itself up without
        // either.
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }
}

// While the ignore count is held, an interrupt on the line must not reach the chip. The pending
// InfoFrame stays latched and is served when the count returns to 0, so the change is delayed, not
// lost.
TEST_F(XDevDecoderAdv7619InterruptsTest, TheLineIsDroppedWhileADetectionHoldsTheIgnoreCount)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.NewAviInfoFrame();
    adv.SetIgnoreInterruptState(1);
    m_oChip.Map(IO).ClearLog();
    // The gate answers 0 for a dropped interrupt too, so the return value does not tell whether
    // the handler ran. The empty access log does.
    EXPECT_EQ(0, XDevDecoderAdv7619::ReceiveHdmiEventInterrupt(&adv, m_oInterruptPin, XIoPin::eStateLow));
    EXPECT_TRUE(m_oChip.Map(IO).GetAccesses().empty());
    EXPECT_EQ(0, m_iSourceChanges);
    // Releasing the last request services what is pending.
    Captured([&] { adv.SetIgnoreInterruptState(0); });
    // One notification, as in the new AVI InfoFrame row of the table, and the latched bit is
    // acknowledged with it.
    EXPECT_EQ(1, m_iSourceChanges);
    EXPECT_EQ(0, m_oChip.Peek(IO, 0x7A));
    // A null driver pointer is also answered with 0.
    EXPECT_EQ(0, XDevDecoderAdv7619::ReceiveHdmiEventInterrupt(nullptr, m_oInterruptPin, XIoPin::eStateLow));
}

// ---------------------------------------------------------------------------
// Waits and readers

TEST_F(XDevDecoderAdv7619InterruptsTest, WaitForInterruptValidAnswersFromTheRawAndLatchedBits)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    // Three registers with one shared mask, 0x08: the present level in 0x65, the latched change in
    // 0x66 and its acknowledgement in 0x67.
    const XDevDecoderAdv7619::SRegisterBit raw{0x65, 0x08}, status{0x66, 0x08}, clear{0x67, 0x08};
    // Never set: 0 once the time-out has passed.
    uint64_t before = m_oFpgaBoard.m_oClock.NowMs();
    EXPECT_EQ(0, adv.WaitForInterruptValid(raw, status, clear, 250, 10));
    EXPECT_GE(m_oFpgaBoard.m_oClock.NowMs() - before, 250u);
    // Set with nothing pending: 1 after two reads.
    m_oChip.Poke(IO, 0x65, 0x08);
    m_oChip.Map(IO).ClearLog();
    EXPECT_EQ(1, adv.WaitForInterruptValid(raw, status, clear, 250, 10));
    // Two accesses leave no room for a write: with no change latched, the clear register is not
    // touched.
    EXPECT_EQ(2u, m_oChip.Map(IO).GetAccesses().size());
    // Set with a change pending: acknowledged, then 1.
    m_oChip.Raise(IO, 0x66, 0x08);
    // The raw bit is still set from the Poke above, so only the latched change is new here.
    EXPECT_EQ(1, adv.WaitForInterruptValid(raw, status, clear, 250, 10));
    EXPECT_EQ(0, m_oChip.Peek(IO, 0x66) & 0x08);
}

// Packets and states that are absent must also end up as valid cache items, or each later read
// would wait for them again.
TEST_F(XDevDecoderAdv7619InterruptsTest, ReadersCacheWhatTheyFoundAndAnAbsentPacketAsAValidValue)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    XCachedData& cache = adv.GetCache();
    m_oChip.SetSource(SimAdv7619::Dvi(Timing1080p60(), 148500));
    int hotPlug = 0;
    // These getters return 1 when they have an answer and put the value in the argument. The DVI
    // source shows the difference below: the call returns 1 while the mode is 0.
    EXPECT_EQ(1, adv.GetHotPlugState(hotPlug));
    EXPECT_EQ(1, hotPlug);
    // The odd start value makes the 0 below proof of a write.
    unsigned int mode = 7;
    EXPECT_EQ(1, adv.GetHdmiCoreMode(mode));
    EXPECT_EQ(0u, mode);
    // No AVI InfoFrame within 200 ms: cached empty, read as length 0.
    const uint64_t before = m_oFpgaBoard.m_oClock.NowMs();
    ASSERT_EQ(LStatus_OK, adv.UpdateAviInfoFrame());
    EXPECT_GE(m_oFpgaBoard.m_oClock.NowMs() - before, 200u);
    EXPECT_TRUE(cache.IsValidAviInfoFrame());
    // Empty logs let the check below show that the header came from the cache, without an access
    // to the IO map.
    m_oChip.ClearLog();
    m_oChip.Map(IO).ClearLog();
    tagLVideoIn_InfoFrameHeader header = {1, 1, 1};
    EXPECT_EQ(LStatus_OK, adv.ReadAviInfoFrameHeader(header));
    EXPECT_EQ(0u, header.uiLength);
    EXPECT_TRUE(m_oChip.Map(IO).GetAccesses().empty());

    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    // The cache still holds mode 0 of the DVI source and no handler has run since the switch, so
    // the item is updated explicitly.
    ASSERT_EQ(LStatus_OK, adv.UpdateHdmiCoreMode());
    ASSERT_EQ(1, adv.GetHdmiCoreMode(mode));
    EXPECT_EQ(1u, mode);
    ASSERT_EQ(LStatus_OK, adv.UpdateGeneralPacketData());
    LVideo_ColorDepth depth = static_cast<LVideo_ColorDepth>(3);
    ASSERT_TRUE(cache.GetGeneralPacketData(depth));
    EXPECT_EQ(0u, static_cast<unsigned int>(depth));
}

// Two cases look alike but are answered differently: a zero size or null buffer is an error, while
// a source without valid timings gives LStatus_OK with length 0.
TEST_F(XDevDecoderAdv7619InterruptsTest, AviReadSlotsAnswerOnlyForACapturedSource)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    unsigned char data[20];
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAviInfoFrameData(0, data));
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAviInfoFrameData(13, nullptr));
    tagLVideoIn_InfoFrameHeader header = {};
    ASSERT_EQ(LStatus_OK, adv.ReadAviInfoFrameHeader(header));
    EXPECT_EQ(0u, header.uiLength);
    // Valid timings in the cache are what makes the source count as captured. Nothing else changes
    // between the two header reads.
    adv.GetCache().UpdateTimings(1, 1, Timing1080p60());
    ASSERT_EQ(LStatus_OK, adv.ReadAviInfoFrameHeader(header));
    // The type is reported without the top bit of the packet's type byte: 0x82 for an AVI
    // InfoFrame becomes 2.
    EXPECT_EQ(2u, header.uiType);
    EXPECT_EQ(2u, header.uiVersion);
    EXPECT_EQ(13u, header.uiLength);
    // The 0xEE pattern tells bytes the driver wrote from bytes it left alone.
    std::memset(data, 0xEE, sizeof(data));
    ASSERT_EQ(LStatus_OK, adv.ReadAviInfoFrameData(13, data));
    EXPECT_EQ(0x08, data[1]);
}

TEST_F(XDevDecoderAdv7619InterruptsTest, AudioInfoFrameDataFillSixteenBytesAtMost)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    // Three header bytes, 0x84, 0x01 and the length 0x0A, followed by the ten payload bytes 1 to
    // 10.
    source.m_aucAudioInfoFrame = {0x84, 0x01, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    m_oChip.SetSource(source);
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAudioInfoFrameData(0, nullptr));
    unsigned char data[20];
    std::memset(data, 0xEE, sizeof(data));
    // No update call and no cached timings come before this, so the reader fetches the packet
    // itself and, unlike the AVI reader, does not ask for a captured source.
    ASSERT_EQ(LStatus_OK, adv.ReadAudioInfoFrameData(20, data));
    // Asks for 20 bytes of a ten-byte payload. The rest comes back as 0 and no 0xEE is left, so a
    // caller never sees its old buffer contents.
    const std::vector<unsigned char> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, std::vector<unsigned char>(data, data + 20));
    tagLAudio_InfoFrameHeader header = {};
    ASSERT_EQ(LStatus_OK, adv.ReadAudioInfoFrameHeader(header));
    EXPECT_EQ(4u, header.uiType);
    EXPECT_EQ(1u, header.uiVersion);
    EXPECT_EQ(10u, header.uiLength);
}

// Guards against stale data: the first source leaves a good InfoFrame in the cache, and the
// refused one after it must replace that with an empty entry.
TEST_F(XDevDecoderAdv7619InterruptsTest, AnAviInfoFrameTheParserRefusesIsCachedEmptyNotAsThePreviousSource)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    ASSERT_EQ(LStatus_OK, adv.UpdateAviInfoFrame());
    ASSERT_TRUE(adv.GetCache().GetAviInfoFrame().AreDataValid());
    // The next source sends a version the parser does not take.
    SimAdv7619::SSource next = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    // Byte 1 of the packet is the version. The default source sends 2, which the parser accepts.
    next.m_aucAvi[1] = 0x03;
    m_oChip.SetSource(next);
    // Done by hand because no handler runs here to drop the item.
    adv.GetCache().InvalidateAviInfoFrame();
    LStatus status = LStatus_FAIL;
    Captured([&] { status = adv.UpdateAviInfoFrame(); });
    // Takes any non-negative status, not just LStatus_OK: a refused packet is no failure of the
    // update.
    EXPECT_GE(status, 0);
    // Two levels of validity: the cache entry is valid, so it need not be read again, but the
    // InfoFrame it holds has no valid data.
    EXPECT_TRUE(adv.GetCache().IsValidAviInfoFrame());
    EXPECT_FALSE(adv.GetCache().GetAviInfoFrame().AreDataValid());
    // Without timings the header would have length 0 for lack of a captured source, and the check
    // below would pass for the wrong reason.
    adv.GetCache().UpdateTimings(1, 1, Timing1080p60());
    tagLVideoIn_InfoFrameHeader header = {9, 9, 9};
    ASSERT_EQ(LStatus_OK, adv.ReadAviInfoFrameHeader(header));
    EXPECT_EQ(0u, header.uiLength);
}

// The length byte comes from the source and cannot be relied on. Here it claims 255 bytes while
// the packet carries 12, and the driver must stop at the ten it keeps.
TEST_F(XDevDecoderAdv7619InterruptsTest, AnAudioInfoFrameLengthFromTheChipReadsNoMoreThanTheCacheKeeps)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    source.m_aucAudioInfoFrame = {0x84, 0x01, 0xFF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    m_oChip.SetSource(source);
    m_oChip.Map(INFO).ClearLog();
    ASSERT_EQ(LStatus_OK, adv.UpdateAudioInfoFrame());
    unsigned int payloadReads = 0;
    // Counts only reads from 0x1C up to 0xDF, so that accesses from 0xE0 upwards are not taken for
    // payload.
    for (const SimI2cLoggedRegDevice::SAccess& access : m_oChip.Map(INFO).GetAccesses())
        if (!access.m_bWrite && access.m_ucReg >= 0x1C && access.m_ucReg < 0xE0)
            ++payloadReads;
    EXPECT_EQ(10u, payloadReads);
    unsigned char data[16] = {};
    ASSERT_EQ(LStatus_OK, adv.ReadAudioInfoFrameData(16, data));
    // Index 9 is the last byte kept. Index 10 reads 0 although the source sent 11 there.
    EXPECT_EQ(10, data[9]);
    EXPECT_EQ(0, data[10]);
}

// ---------------------------------------------------------------------------
// The virtual pins

TEST_F(XDevDecoderAdv7619InterruptsTest, TheCablePinIsAnInputOnlyItsOwnerReads)
{
    XDevDecoderAdv7619& adv = Make();
    XIoVirtPinAdv& pin = *adv.GetVirtPin();
    unsigned int session = 0;
    // The session number filled in here identifies the owner; session + 1 stands for a foreign
    // caller below.
    ASSERT_TRUE(pin.AcquireIOPin(session, 1000));
    // Starts at the opposite of the expected level, so the low state must come from the pin. The
    // direction below is seeded the same way.
    XIoPin::EPinState state = XIoPin::eStateHigh;
    EXPECT_EQ(LStatus_OK, pin.GetState(session, state));
    EXPECT_EQ(XIoPin::eStateLow, state);
    EXPECT_EQ(LStatus_FAIL, pin.GetState(session + 1, state));
    EXPECT_EQ(LStatus_UNSUPPORTED, pin.SetState(session, XIoPin::eStateHigh));
    EXPECT_EQ(LStatus_UNSUPPORTED, pin.SetDirection(session, XIoPin::eDirectionOutput));
    XIoPin::EPinDirection direction = XIoPin::eDirectionOutput;
    EXPECT_EQ(LStatus_OK, pin.GetDirection(session, direction));
    EXPECT_EQ(XIoPin::eDirectionInput, direction);
    // The call succeeds but prints a message naming its source file, so both the status and the
    // text are checked.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_OK, pin.AddInterruptHandler(m_oInterruptMgr)); });
    EXPECT_NE(std::string::npos, out.find("XIoVirtPinAdv.cpp("));
    pin.ReleaseIOPin(session);

    // An immediate callback is reported but still kept.
    out = Captured([&] { EXPECT_EQ(LStatus_OK, pin.SetInterruptCallBack(PinCallback, nullptr, 0)); });
    EXPECT_NE(std::string::npos, out.find("XIoVirtPinAdv.cpp("));
    // Despite the message, the callback was stored: the plug further down has to call it exactly
    // once.
    pin.SetInterruptState(1);
    ASSERT_EQ(LStatus_OK, adv.Reset(1));
    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    int a = 0, b = 0, c = 0, d = 0;
    Captured([&] { adv.HandleInterrupt(a, b, c, d); });
    EXPECT_EQ(1, g_iPinCallbacks);
}

// The pin is backed by the driver, so a permitted SetState() on a driver not yet initialised runs
// the initialisation first. The session check comes before that, and a refused caller causes no
// chip access.
TEST_F(XDevDecoderAdv7619InterruptsTest, TheHotPlugOutputDrivesTheActivePortAndInitialisesFirst)
{
    XDevDecoderAdv7619& adv = Make();
    XIoPin& pin = *static_cast<XIoPin*>(adv.GetHpdOutPin());
    unsigned int session = 0;
    ASSERT_TRUE(pin.AcquireIOPin(session, 1000));
    // A foreign session touches neither the driver nor the chip.
    EXPECT_EQ(LStatus_FAIL, pin.SetState(session + 1, XIoPin::eStateHigh));
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_FALSE(adv.IsInitialized());

    ASSERT_EQ(LStatus_OK, pin.SetState(session, XIoPin::eStateHigh));
    EXPECT_TRUE(adv.IsInitialized());
    // The initialisation writes this register too, so only the last value is compared here. The
    // later steps clear the log and expect a single write.
    const std::vector<uint8_t> initHpd = m_oChip.GetWritesOf(IO, 0x20);
    ASSERT_FALSE(initHpd.empty());
    // 0xB0 is 0x30 with bit 0x80 set for port A; the low level leaves 0x30.
    EXPECT_EQ(0xB0, initHpd.back());
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, pin.SetState(session, XIoPin::eStateLow));
    EXPECT_EQ(std::vector<uint8_t>{0x30}, m_oChip.GetWritesOf(IO, 0x20));
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, pin.SetState(session, XIoPin::eStateHigh));
    EXPECT_EQ(std::vector<uint8_t>{0xB0}, m_oChip.GetWritesOf(IO, 0x20));

    XIoPin::EPinState state = XIoPin::eStateLow;
    // The output cannot be read back: the call is refused with a message, while the direction is
    // answered normally.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_UNSUPPORTED, pin.GetState(session, state)); });
    EXPECT_NE(std::string::npos, out.find("XIoVirtPinAdv.cpp("));
    XIoPin::EPinDirection direction = XIoPin::eDirectionInput;
    EXPECT_EQ(LStatus_OK, pin.GetDirection(session, direction));
    EXPECT_EQ(XIoPin::eDirectionOutput, direction);
    EXPECT_EQ(LStatus_UNSUPPORTED, pin.SetDirection(session, XIoPin::eDirectionInput));
    pin.ReleaseIOPin(session);
}


} // namespace XDevDecoderAdv7619InterruptsTests
