// The ADV7842 interrupt side: the masks, the status service and its clears,
// the line through the video side's gate (also as an FPGA decoder's external
// decoder), the InfoFrame and channel-status readers, and the audio
// detection with its format list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Adv7842Board.h"
#include "LAudioFormat.h"
#include "MessageCapture.h"

namespace XDevDecoderAdv7842InterruptsTests
{

typedef Adv7842Board::SWrite SWrite;
typedef std::vector<SWrite> CWrites;

constexpr int IO = SimAdv7842::eIo, INFO = SimAdv7842::eInfoFrame, HDMI = SimAdv7842::eHdmi;

// Comparisons against these lists are exact, so the order of the writes and the absence of extra
// ones count as much as the values. Start is expected to produce this same list, because it arms
// the masks the way EnableInterrupts does with the full mask.
const CWrites sc_aoArm = {{IO, 0x40, 0xE1}, {IO, 0x6E, 0x33}, {IO, 0x46, 0x9C}, {IO, 0xA0, 0x01}};
// Disarming is not the mirror image of arming. It also zeroes 0x73, 0x87 and 0x7D, which arming
// leaves alone, and 0x40 goes to 0xE3 rather than to zero.
const CWrites sc_aoDisarm = {{IO, 0x40, 0xE3}, {IO, 0x6E, 0x00}, {IO, 0x73, 0x00}, {IO, 0x87, 0x00},
                             {IO, 0x7D, 0x00}, {IO, 0x46, 0x00}, {IO, 0xA0, 0x00}};

// 48 kHz, 16-bit PCM channel status.
const std::vector<uint8_t> sc_aucStatus48k16 = {0x00, 0x00, 0x00, 0x02, 0x02};

class XDevDecoderAdv7842InterruptsTest : public Adv7842Board
{
protected:
    // A locked HDMI source on port 3, with audio parts as given.
    void Source(const std::vector<uint8_t>& audioInfoFrame, const std::vector<uint8_t>& channelStatus)
    {
        // The clock is in kHz. Each call hands the chip a whole new source, and an empty vector
        // means that the source carries no such audio part.
        SimAdv7842::SHdmiSource s = SimAdv7842::Hdmi(Timing1080p60(), 148500);
        s.m_aucAudioInfoFrame = audioInfoFrame;
        s.m_aucChannelStatus = channelStatus;
        m_oChip.SetHdmi(s);
    }
};

// ---------------------------------------------------------------------------
// Masks and the status service

TEST_F(XDevDecoderAdv7842InterruptsTest, MasksAreArmedAndDisarmed)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    // The two mask arguments differ in bit 0x40 alone (0x1C20153 against 0x1C20113). Without that
    // bit the write of 0x33 to 0x6E drops out and the other three stay the same.
    const struct
    {
        const char* m_pszName;
        std::function<LStatus()> m_fnCall;
        CWrites m_aoWrites;
    } rows[] = {
        {"arm", [&] { return adv.EnableInterrupts(0x1C20153); }, sc_aoArm},
        {"arm without the HDMI level bits", [&] { return adv.EnableInterrupts(0x1C20113); },
         {{IO, 0x40, 0xE1}, {IO, 0x46, 0x9C}, {IO, 0xA0, 0x01}}},
        {"start", [&] { return adv.Start(); }, sc_aoArm},
        {"disarm", [&] { return adv.DisableInterrupts(); }, sc_aoDisarm},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        // The log still holds the previous row's writes, and the comparison below covers the whole
        // log, so it has to be emptied before the call.
        m_oChip.ClearLog();
        EXPECT_EQ(LStatus_OK, row.m_fnCall());
        EXPECT_EQ(row.m_aoWrites, m_oChip.GetWrites());
    }
}

TEST_F(XDevDecoderAdv7842InterruptsTest, TheStatusServiceCountsVideoBitsAndClearsEverythingRead)
{
    // m_iChanged separates bits that count as a video change from bits that are merely cleared.
    // Status 1 bit 1, HDMI level bit 2 and SDP bit 1 are read and cleared but must not trigger a
    // notification, while any of the other bits tried here must.
    const struct
    {
        const char* m_pszName;
        uint8_t m_ucS1, m_ucS6, m_ucS3, m_ucSd;
        int m_iChanged;
    } rows[] = {
        {"nothing", 0, 0, 0, 0, 0},
        {"status 1 bit 1 only", 0x02, 0, 0, 0, 0},
        {"HDMI level bit 2 only", 0, 0, 0x04, 0, 0},
        {"SDP bit 1 only", 0, 0, 0, 0x02, 0},
        {"status 1 bit 0", 0x01, 0, 0, 0, 1},
        {"status 1 bit 7", 0x80, 0, 0, 0, 1},
        {"status 1 bit 3", 0x08, 0, 0, 0, 1},
        {"HDMI level port 2 clock", 0, 0, 0x02, 0, 1},
        {"HDMI level port 3 lock", 0, 0, 0x10, 0, 1},
        {"status 6 any", 0, 0x40, 0, 0, 1},
        {"SDP lock", 0, 0, 0, 0x01, 1},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        // All four status registers are set in each row, zeros included, so nothing is carried
        // over from the row before. Each clear register sits one above its status register: 0x43
        // and 0x44, 0x5C and 0x5D, 0x6B and 0x6C, 0x9D and 0x9E.
        m_oChip.Poke(IO, 0x43, row.m_ucS1);
        m_oChip.Poke(IO, 0x5C, row.m_ucS6);
        m_oChip.Poke(IO, 0x6B, row.m_ucS3);
        m_oChip.Poke(IO, 0x9D, row.m_ucSd);
        m_oChip.ClearLog();
        // The callback counter accumulates over the whole fixture, so it restarts here to be
        // comparable with this row's 0 or 1.
        m_iSourceChanges = 0;
        // Starting from -1 shows that the service writes both outputs, also when the answer is 0.
        int video = -1, audio = -1;
        std::string out;
        LStatus result = LStatus_FAIL;
        out = Captured([&] { result = adv.HandleInterrupt(1, 1, &video, &audio); });
        EXPECT_EQ(LStatus_OK, result);
        EXPECT_EQ(row.m_iChanged, video);
        EXPECT_EQ(0, audio);
        EXPECT_EQ(row.m_iChanged, m_iSourceChanges);
        // The clears write back exactly the value read, in this fixed order with status 6 first.
        // They are sent even for zero: the row "nothing" still expects four writes of 0x00.
        // Clearing does not depend on whether the bit counted as a change, otherwise an uncounted
        // bit would stay latched.
        const CWrites clears = {{IO, 0x5D, row.m_ucS6}, {IO, 0x44, row.m_ucS1}, {IO, 0x6C, row.m_ucS3},
                                {IO, 0x9E, row.m_ucSd}};
        EXPECT_EQ(clears, m_oChip.GetWrites());
        const std::string message =
            std::string(static_cast<const char*>(m_oFpgaBoard.m_poFpga->GetName())) + "-AdvInt - EventNotification (ADV)\n";
        // The message and the callback go together: both appear for a counted bit and neither for
        // one that is just cleared.
        EXPECT_EQ(row.m_iChanged != 0, out.find(message) != std::string::npos);
    }
}

TEST_F(XDevDecoderAdv7842InterruptsTest, WithoutLineTheMessageNamesTheFpgaAlone)
{
    XDevDecoderAdv7842& adv = MakeInitialised(false);
    m_oChip.Poke(IO, 0x43, 0x04);
    // Both output pointers may be null; the service then still reads, clears and prints.
    const std::string out = Captured([&] { adv.HandleInterrupt(1, 0, nullptr, nullptr); });
    EXPECT_NE(std::string::npos,
              out.find(std::string(static_cast<const char*>(m_oFpgaBoard.m_poFpga->GetName())) +
                       " - EventNotification (ADV)\n"));
    // Not notified: no callback.
    m_oChip.Poke(IO, 0x43, 0x04);
    // The first call has already notified once, so the counter is reset before the call that must
    // not notify.
    m_iSourceChanges = 0;
    int video = 0;
    // A first argument of 0 suppresses the callback but not the result: the change is still
    // reported through the video output.
    adv.HandleInterrupt(0, 0, &video, nullptr);
    EXPECT_EQ(1, video);
    EXPECT_EQ(0, m_iSourceChanges);
}

TEST_F(XDevDecoderAdv7842InterruptsTest, TheActiveHighLineRunsTheServiceThroughTheGate)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    // The masks have to be armed first, since a raised status reaches the interrupt line through
    // them.
    ASSERT_EQ(LStatus_OK, adv.Start());
    m_oChip.Raise(IO, 0x43, 0x04);
    // UpdateLine carries the chip's line level over to the pin, whose handler runs the service
    // within this call. The clear it performs is what brings 0x43 back to 0.
    Captured([&] { UpdateLine(); });
    EXPECT_EQ(1, m_iSourceChanges);
    EXPECT_EQ(0, m_oChip.Peek(IO, 0x43));
    // The static callback receives the driver as an untyped context. With a null context it
    // returns 0 and serves nothing, whereas the call below, with a real driver and a pending SDP
    // lock bit, returns 1.
    EXPECT_EQ(0, XDevDecoderAdv7842::ReceiveHdmiEventInterrupt(nullptr, m_oInterruptPin, XIoPin::eStateHigh));
    m_oChip.Raise(IO, 0x9D, 0x01);
    int result = 0;
    Captured([&] { result = XDevDecoderAdv7842::ReceiveHdmiEventInterrupt(&adv, m_oInterruptPin, XIoPin::eStateHigh); });
    EXPECT_EQ(1, result);
}

TEST_F(XDevDecoderAdv7842InterruptsTest, AsAnExternalDecoderTheRaisedIgnoreCountHoldsTheServiceUntilReleased)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    ASSERT_EQ(LStatus_OK, adv.Start());
    // The FPGA decoder in front holds it as its external decoder; its
    // detection raises the receiver's ignore count.
    XDevDecoder front(nullptr, nullptr, nullptr);
    ASSERT_EQ(0, front.AddExternalDecoder(&adv));
    XIDecoderVideo& video = *front.GetExternalDecoder()->GetVideoSide();
    ASSERT_EQ(1, video.SetIgnoreInterruptState(1));
    // Reads of the status register show whether the service ran at all. A missing callback alone
    // would not prove that, because the service can also run without notifying.
    const unsigned int before = m_oChip.Map(IO).GetReadsOf(0x43);
    m_oChip.Raise(IO, 0x43, 0x01);
    Captured([&] { UpdateLine(); });
    EXPECT_EQ(before, m_oChip.Map(IO).GetReadsOf(0x43));
    EXPECT_EQ(0, m_iSourceChanges);
    // Dropping the count to 0 runs the held service inside this call, with no further UpdateLine.
    // That matters because the line is already high: no new edge would come to start the service
    // later. Exactly one more read of 0x43 shows that it ran once.
    Captured([&] { video.SetIgnoreInterruptState(0); });
    EXPECT_EQ(before + 1, m_oChip.Map(IO).GetReadsOf(0x43));
    EXPECT_EQ(1, m_iSourceChanges);
    EXPECT_EQ(0, m_oChip.Peek(IO, 0x43));
}

// ---------------------------------------------------------------------------
// InfoFrames

TEST_F(XDevDecoderAdv7842InterruptsTest, InfoFrameHeadersAreReadOnlyWhenTheChipHoldsThem)
{
    // A header counts as held when its bit in 0x60 is set (bit 0 for AVI, bit 1 for audio) and its
    // bit in 0x88 is clear (bit 4 for AVI, bit 5 for audio). So raw 0x03 with edge 0x10 rejects
    // the AVI header and still accepts the audio one.
    const struct
    {
        const char* m_pszName;
        uint8_t m_ucRaw1, m_ucEdge4;
        bool m_bAvi, m_bAudio;
    } rows[] = {
        {"both", 0x03, 0x00, true, true},
        {"none", 0x00, 0x00, false, false},
        {"AVI changing", 0x03, 0x10, false, true},
        {"audio changing", 0x03, 0x20, true, false},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    // The three header registers hold type, version and length. Bit 7 of the type byte is dropped
    // on reading, so 0x82 is reported as 2 and 0x84 as 4.
    m_oChip.Poke(INFO, 0xE0, 0x82), m_oChip.Poke(INFO, 0xE1, 0x02), m_oChip.Poke(INFO, 0xE2, 0x0D);
    m_oChip.Poke(INFO, 0xE3, 0x84), m_oChip.Poke(INFO, 0xE4, 0x01), m_oChip.Poke(INFO, 0xE5, 0x0A);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        m_oChip.Poke(IO, 0x60, row.m_ucRaw1);
        m_oChip.Poke(IO, 0x88, row.m_ucEdge4);
        // The nines show that a header the chip does not hold is zeroed rather than left as the
        // caller passed it.
        tagLVideoIn_InfoFrameHeader avi = {9, 9, 9};
        // The AVI reader returns OK even when there is no frame, so its caller must look at the
        // header for zeros. The audio reader reports the same situation as LStatus_FAIL.
        EXPECT_EQ(LStatus_OK, adv.ReadAviInfoFrameHeader(avi));
        EXPECT_EQ(row.m_bAvi ? 0x02u : 0u, avi.uiType);
        EXPECT_EQ(row.m_bAvi ? 0x02u : 0u, avi.uiVersion);
        EXPECT_EQ(row.m_bAvi ? 0x0Du : 0u, avi.uiLength);
        tagLAudio_InfoFrameHeader audio = {9, 9, 9};
        EXPECT_EQ(row.m_bAudio ? LStatus_OK : LStatus_FAIL, adv.ReadAudioInfoFrameHeader(audio));
        EXPECT_EQ(row.m_bAudio ? 0x04u : 0u, audio.uiType);
        EXPECT_EQ(row.m_bAudio ? 0x0Au : 0u, audio.uiLength);
    }
}

TEST_F(XDevDecoderAdv7842InterruptsTest, InfoFrameDataStayWithinTheMap)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    unsigned char buffer[300];
    // An unchanged count of I2C opens proves that a zero length or a null buffer is refused before
    // the bus is touched.
    const int opens = m_oI2c.GetOpenCalls();
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAviInfoFrameData(0, buffer));
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAviInfoFrameData(4, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAudioInfoFrameData(4, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, adv.ReadAudioInfoFrameData(0, buffer));
    EXPECT_EQ(opens, m_oI2c.GetOpenCalls());

    // The pattern gives each register a different value, so a read from a wrong offset shows up in
    // the data.
    for (unsigned int reg = 0; reg < 0x100; ++reg)
        m_oChip.Poke(INFO, static_cast<uint8_t>(reg), static_cast<uint8_t>(reg ^ 0xA5));
    // The AVI data start at register 0x00: at most the 256 registers, the rest zeroed.
    std::fill(buffer, buffer + 300, 0xEE);
    // Of the 300 bytes asked for, 256 come from the map and the last 44 are zeroed.
    EXPECT_EQ(LStatus_OK, adv.ReadAviInfoFrameData(300, buffer));
    EXPECT_EQ(0x00 ^ 0xA5, buffer[0]);
    EXPECT_EQ(0xFF ^ 0xA5, buffer[255]);
    for (unsigned int i = 256; i < 300; ++i)
        ASSERT_EQ(0, buffer[i]) << i;
    // One read of the last register shows that the surplus bytes are filled without going back to
    // the chip.
    EXPECT_EQ(1u, m_oChip.Map(INFO).GetReadsOf(0xFF));
    // The audio data start at 0x1D: registers 0x1D to 0xFF, the rest zeroed.
    std::fill(buffer, buffer + 300, 0xEE);
    // From 0x1D there are 0x100 - 0x1D = 227 registers left, so indices 0 to 226 carry data and
    // the remaining 73 bytes must be zero.
    EXPECT_EQ(LStatus_OK, adv.ReadAudioInfoFrameData(300, buffer));
    EXPECT_EQ(0x1D ^ 0xA5, buffer[0]);
    EXPECT_EQ(0xFF ^ 0xA5, buffer[0xFF - 0x1D]);
    for (unsigned int i = 0x100 - 0x1D; i < 300; ++i)
        ASSERT_EQ(0, buffer[i]) << i;
    std::fill(buffer, buffer + 300, 0xEE);
    // A short request reads 0x1D to 0x1F and must not touch the buffer beyond the three bytes
    // asked for; index 3 keeps its 0xEE.
    EXPECT_EQ(LStatus_OK, adv.ReadAudioInfoFrameData(3, buffer));
    EXPECT_EQ(0x1F ^ 0xA5, buffer[2]);
    EXPECT_EQ(0xEE, buffer[3]);
}

TEST_F(XDevDecoderAdv7842InterruptsTest, AnAudioInfoFrameLongerThanThirteenBytesLeavesTheOutputUntouched)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    // The length byte is 0x0E, that is 14, one more than the reader accepts.
    std::vector<uint8_t> frame = {0x84, 0x01, 0x0E};
    frame.resize(3 + 14, 0);
    Source(frame, sc_aucStatus48k16);
    AudioInfoFrameData out = {};
    out.uiSampleRate = 12345;
    // The status is OK although nothing was stored, so the caller can't tell from it that the
    // frame was skipped. The preset rate of 12345 makes that visible.
    EXPECT_EQ(LStatus_OK, adv.ReadAudioInfoFrame(out));
    EXPECT_EQ(12345u, out.uiSampleRate);
}

// ---------------------------------------------------------------------------
// Channel status and audio detection

TEST_F(XDevDecoderAdv7842InterruptsTest, ChannelStatusIsDecodedOnceThenServedFromTheCache)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    Source({}, sc_aucStatus48k16);
    tagChannelStatusData status = {};
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, adv.ReadChannelStatus(status));
    EXPECT_EQ(48000u, status.uiSampleRate);
    EXPECT_EQ(16u, status.uiSampleSize);
    // The new-data flag is acknowledged with a single write of 0x80 to 0x67, the clear register
    // belonging to the status at 0x66.
    EXPECT_EQ((std::vector<uint8_t>{0x80}), m_oChip.GetWritesOf(IO, 0x67));
    const unsigned int reads = m_oChip.Map(HDMI).GetReadsOf(0x36);
    tagChannelStatusData again = {};
    // The second call must deliver the same rate without reading HDMI register 0x36 again, which
    // is how the cache is told apart from a repeated read.
    ASSERT_EQ(LStatus_OK, adv.ReadChannelStatus(again));
    EXPECT_EQ(48000u, again.uiSampleRate);
    EXPECT_EQ(reads, m_oChip.Map(HDMI).GetReadsOf(0x36));
}

TEST_F(XDevDecoderAdv7842InterruptsTest, NoChannelStatusWithinTwentyPassesFails)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    Source({}, {});
    tagChannelStatusData status = {};
    const unsigned int before = m_oChip.Map(IO).GetReadsOf(0x66);
    // Each pass polls 0x66 once, so the bounded wait shows up as exactly twenty more reads before
    // the call gives up.
    EXPECT_EQ(LStatus_FAIL, adv.ReadChannelStatus(status));
    EXPECT_EQ(before + 20, m_oChip.Map(IO).GetReadsOf(0x66));
}

TEST_F(XDevDecoderAdv7842InterruptsTest, AudioDetectionTakesWhatTheInfoFrameLacksFromTheChannelStatus)
{
    // Builds a frame as header, checksum, then PB1 with the channel code and PB2 with rate and
    // size, padded with zeros to the stated length.
    auto frame = [](uint8_t channelCode, uint8_t rateSize, uint8_t length = 0x0A)
    {
        // Register 0x1D holds the checksum, PB1 follows.
        std::vector<uint8_t> f = {0x84, 0x01, length, 0x00, channelCode, rateSize};
        f.resize(3 + length, 0);
        return f;
    };
    // The expected format comes from the library's own lookup, which keeps enumeration values out
    // of the table.
    auto code = [](uint32_t rate, uint32_t size, uint32_t channels)
    {
        LAudioFormat format = static_cast<LAudioFormat>(0);
        LAudioFormat_GetAudioFormat(rate, size, channels, 1, &format);
        return format;
    };
    // The channel code is the count minus one, so 0x05 means six channels. In PB2, (3 << 2) | 1 is
    // rate code 3 for 48 kHz and size code 1 for 16 bits; that row has no channel status, so both
    // must come from the frame. A zero PB2 leaves rate and size to the channel status, and without
    // a frame the count falls back to two.
    const struct
    {
        const char* m_pszName;
        bool m_bClock;
        std::vector<uint8_t> m_aucFrame, m_aucStatus;
        int m_iDetected;
        uint32_t m_uiRate, m_uiSize, m_uiChannels;
    } rows[] = {
        {"InfoFrame from the stream, six channels", true, frame(0x05, 0x00), sc_aucStatus48k16, 1, 48000, 16, 6},
        {"InfoFrame with rate and size", true, frame(0x01, (3 << 2) | 1), {}, 1, 48000, 16, 2},
        {"no InfoFrame: two channels", true, {}, sc_aucStatus48k16, 1, 48000, 16, 2},
        {"nothing", true, {}, {}, 0, 0, 0, 0},
        {"no source", false, frame(0x01, 0x00), sc_aucStatus48k16, 0, 0, 0, 0},
    };
    // One driver serves all rows, so the results of a detected row must not survive into the rows
    // "nothing" and "no source" that follow.
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        // A clock of 0 stands for no source. The audio parts are still set in that row, so it is
        // the absent clock that must stop the detection.
        SimAdv7842::SHdmiSource s = SimAdv7842::Hdmi(Timing1080p60(), row.m_bClock ? 148500 : 0);
        s.m_aucAudioInfoFrame = row.m_aucFrame;
        s.m_aucChannelStatus = row.m_aucStatus;
        m_oChip.SetHdmi(s);
        int capturable = -1, detected = -1;
        // Finding no audio is not an error: the call returns OK and says so through its two
        // outputs.
        EXPECT_EQ(LStatus_OK, adv.DetectAudioSource(capturable, detected));
        EXPECT_EQ(row.m_iDetected, detected);
        tagLAudioFormat_Descriptor d = {};
        adv.GetDetectedAudioParameters(d);
        LAudioFormat listed = static_cast<LAudioFormat>(0);
        if (row.m_iDetected)
        {
            EXPECT_EQ(1, capturable);
            EXPECT_EQ(row.m_uiRate, d.uiSampleRate);
            EXPECT_EQ(row.m_uiSize, d.uiSampleSize);
            EXPECT_EQ(row.m_uiChannels, d.uiNumberOfChannel);
            EXPECT_EQ(1u, d.uiIsPcm);
            EXPECT_EQ(1u, d.uiNumberOfPlan);
            const LAudioFormat expected = code(row.m_uiRate, row.m_uiSize, row.m_uiChannels);
            EXPECT_NE(static_cast<LAudioFormat>(0), expected);
            EXPECT_EQ(expected, d.eAudioFormat);
            // A detection leaves exactly one entry in the list, so index 1 already ends the
            // enumeration.
            EXPECT_EQ(LStatus_OK, adv.EnumSupportedAudioFormat(0, listed));
            EXPECT_EQ(expected, listed);
            EXPECT_EQ(LStatus_NO_MORE_DATA, adv.EnumSupportedAudioFormat(1, listed));
        }
        else
        {
            EXPECT_EQ(0, capturable);
            EXPECT_EQ(0u, d.uiSampleRate);
            EXPECT_EQ(LStatus_NO_MORE_DATA, adv.GetSupportedAudioFormat(0, listed));
        }
    }
}

TEST_F(XDevDecoderAdv7842InterruptsTest, ALongInfoFrameKeepsTheChannelCountZero)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    std::vector<uint8_t> frame = {0x84, 0x01, 0x0E};
    frame.resize(3 + 14, 0);
    Source(frame, sc_aucStatus48k16);
    LAudioFormat expected = static_cast<LAudioFormat>(0);
    // Whether a format exists for zero channels is asked of the lookup itself. If it fails, the
    // detection is expected to hand on that same status; otherwise it returns OK.
    const LStatus status = LAudioFormat_GetAudioFormat(48000, 16, 0, 1, &expected);
    int capturable = -1, detected = -1;
    EXPECT_EQ(status < 0 ? status : LStatus_OK, adv.DetectAudioSource(capturable, detected));
    tagLAudioFormat_Descriptor d = {};
    adv.GetDetectedAudioParameters(d);
    // Detection still succeeds, with the rate taken from the channel status. The count stays 0 and
    // does not become two, because that default belongs to the case without any InfoFrame, and
    // here a frame is present but too long to be used.
    EXPECT_EQ(1, detected);
    EXPECT_EQ(48000u, d.uiSampleRate);
    EXPECT_EQ(0u, d.uiNumberOfChannel);
}

TEST_F(XDevDecoderAdv7842InterruptsTest, EnumeratingBeforeAnyDetectionWithoutSourceGivesNoMoreData)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    LAudioFormat format = static_cast<LAudioFormat>(0);
    // The format argument starts at 0 and the list is empty, so index 0 already ends the
    // enumeration on a fresh driver.
    EXPECT_EQ(LStatus_NO_MORE_DATA, adv.EnumSupportedAudioFormat(0, format));
}


} // namespace XDevDecoderAdv7842InterruptsTests
