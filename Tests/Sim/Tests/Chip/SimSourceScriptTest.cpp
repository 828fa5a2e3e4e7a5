// The source script of the BrisaIn board: its lines (parsed, or reported
// with their numbers and skipped), each event on the receiver and the
// decoder block of its connector, and the runner applying the events at
// their times on the virtual test clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "SimKv5Board.h"
#include "SimPci.h"
#include "SimSourceScript.h"

namespace
{
// Script text is parsed into events sorted by time, and the events are then applied to a simulated
// board, either directly or by a runner that waits for each one's time. The effects are read back
// from the board's models: the receiver's registers and audio output, the decoder block's timing
// and status, and the FPGA's audio input. Parse errors are collected in a vector that the caller
// passes in, so bad lines do not stop the good ones. The simulated PCI state is shared between
// tests and is therefore reset around each of them.
struct SimSourceScriptTest : testing::Test
{
    // The reset before the test clears what other tests may have left. The one after it runs when
    // the test body has returned, so boards local to the test are already destroyed by then.
    void SetUp() override { SimPci_Reset(); }
    void TearDown() override { SimPci_Reset(); }

    // The IO map of HDMIn's receiver: port A cable raw bit 0 of 0x6F.
    static bool Cable(SimAdv7619& receiver) { return (receiver.Peek(SimAdv7619::eIo, 0x6F) & 0x01) != 0; }
};

TEST_F(SimSourceScriptTest, LinesParseOrAreReportedWithTheirNumbers)
{
    const std::string text = "1500 change HDMI1 1280x720p60\n"
                             "500 plug HDMI1 1920x1080p60\r\n"
                             "\n"
                             "   \t\n"
                             "2500   unplug\tHDMI4\n"
                             "500 plug HDMI2 1920x1080p60\n"
                             "x plug HDMI1 1920x1080p60\n"
                             "-5 plug HDMI1 1920x1080p60\n"
                             "10 pull HDMI1 1920x1080p60\n"
                             "10 plug HDMI5 1920x1080p60\n"
                             "10 plug hdmi1 1920x1080p60\n"
                             "10 plug HDMI1\n"
                             "10 plug HDMI1 1920x1080\n"
                             "10 plug HDMI1 1920x1080i60\n"
                             "10 plug HDMI1 1921x1080p60\n"
                             "10 unplug HDMI1 1920x1080p60\n"
                             "10 plug\n"
                             "99999999999 plug HDMI1 1920x1080p60\n"
                             "10 plug HDMI1 1920x1080p60 extra\n"
                             "10 plug HDMI1 1920x1080p60 pcm48 extra";
    std::vector<std::string> errors;
    const std::vector<SSimSourceEvent> events = SimSourceScript::Parse(text, errors);

    // In time order, lines of one time in script order.
    struct SEventRow
    {
        uint64_t m_ulAt;
        SSimSourceEvent::EKind m_eKind;
        unsigned int m_uiConnector, m_uiLine, m_uiWidth, m_uiHeight, m_uiClock;
    };
    const SEventRow expected[] = {
        {500, SSimSourceEvent::ePlug, 1, 2, 1920, 1080, 148500},
        {500, SSimSourceEvent::ePlug, 2, 6, 1920, 1080, 148500},
        {1500, SSimSourceEvent::eChange, 1, 1, 1280, 720, 74250},
        {2500, SSimSourceEvent::eUnplug, 4, 5, 0, 0, 0},
    };
    // A wrong count has to end the test here, because the loop below indexes the expected rows by
    // the number of parsed events.
    ASSERT_EQ(sizeof(expected) / sizeof(expected[0]), events.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].m_ulAt, events[i].m_ulAtMs);
        EXPECT_EQ(expected[i].m_eKind, events[i].m_eKind);
        EXPECT_EQ(expected[i].m_uiConnector, events[i].m_uiConnector);
        EXPECT_EQ(expected[i].m_uiLine, events[i].m_uiLine);
        EXPECT_EQ(expected[i].m_uiWidth, events[i].m_oTiming.uiHActive);
        EXPECT_EQ(expected[i].m_uiHeight, events[i].m_oTiming.uiVActive);
        EXPECT_EQ(expected[i].m_uiClock, events[i].m_oTiming.uiPixelClockKHz);
    }
    // 1080p60 as CEA-861 gives it.
    const tagLVideo_VidParam& hd = events[0].m_oTiming;
    // These values agree with the pixel clock checked above: 1920+88+44+148 is 2200 pixels a line,
    // 1080+4+5+36 is 1125 lines, and 2200 x 1125 x 60 is 148500 kHz.
    EXPECT_EQ((std::vector<uint32_t>{88, 44, 148, 4, 5, 36, 60}),
              (std::vector<uint32_t>{hd.uiHFrontPorch, hd.uiHSync, hd.uiHBackPorch, hd.uiVFrontPorch, hd.uiVSync,
                                     hd.uiVBackPorch, hd.uiVRateHz}));
    EXPECT_EQ(static_cast<uint32_t>(LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE),
              hd.uiFlags);

    // Reports come in script order, each with the line's text. The time 99999999999 is all digits
    // and still refused, so times have an upper limit, while the 100000000 used in the last test
    // is within it. A fifth word is read as the audio format, but a sixth makes the line fail with
    // the timing message instead.
    const std::vector<std::string> reported = {
        "line 7: not a time in ms: x plug HDMI1 1920x1080p60",
        "line 8: not a time in ms: -5 plug HDMI1 1920x1080p60",
        "line 9: not plug, change or unplug: 10 pull HDMI1 1920x1080p60",
        "line 10: not a connector (HDMI1 to HDMI4): 10 plug HDMI5 1920x1080p60",
        "line 11: not a connector (HDMI1 to HDMI4): 10 plug hdmi1 1920x1080p60",
        "line 12: one timing <width>x<height>p<rate> expected: 10 plug HDMI1",
        "line 13: not <width>x<height>p<rate>: 10 plug HDMI1 1920x1080",
        "line 14: not <width>x<height>p<rate>: 10 plug HDMI1 1920x1080i60",
        "line 15: no progressive CEA-861 timing of that size and rate: 10 plug HDMI1 1921x1080p60",
        "line 16: unplug takes no timing: 10 unplug HDMI1 1920x1080p60",
        "line 17: too few words: 10 plug",
        "line 18: not a time in ms: 99999999999 plug HDMI1 1920x1080p60",
        "line 19: not pcm32, pcm44.1, pcm48, pcm88.2, pcm96, pcm176.4 or pcm192: 10 plug HDMI1 1920x1080p60 extra",
        "line 20: one timing <width>x<height>p<rate> expected: 10 plug HDMI1 1920x1080p60 pcm48 extra",
    };
    EXPECT_EQ(reported, errors);
}

TEST_F(SimSourceScriptTest, PcmAudioGoesWithTheSourceAtItsRate)
{
    std::vector<std::string> errors;
    const std::vector<SSimSourceEvent> events = SimSourceScript::Parse(
        "0 plug HDMI1 1920x1080p60 pcm44.1\n1 change HDMI1 1280x720p60 pcm96\n2 change HDMI1 1280x720p60\n", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(3u, events.size());
    EXPECT_EQ(44100u, events[0].m_uiPcmRateHz);
    EXPECT_EQ(96000u, events[1].m_uiPcmRateHz);
    // A line without an audio word gives rate 0, which stands for a source without audio.
    EXPECT_EQ(0u, events[2].m_uiPcmRateHz);

    // IEC 60958-3 byte 3 codes.
    const std::pair<unsigned int, int> codes[] = {{32000, 0x3},  {44100, 0x0},  {48000, 0x2}, {88200, 0x8},
                                                  {96000, 0xA},  {176400, 0xC}, {192000, 0xE}, {22050, -1}};
    for (const auto& row : codes)
    {
        SCOPED_TRACE(row.first);
        uint8_t code = 0xFF;
        // The -1 in the table marks a rate that has no code, for which the call must return false.
        EXPECT_EQ(row.second >= 0, SimSourceScript::PcmRateCode(row.first, code));
        if (row.second >= 0)
        {
            // The code for 44100 is 0, so starting from 0xFF shows that it was really written.
            EXPECT_EQ(row.second, code);
        }
    }

    // The receiver passes the audio on with its channel status; a source without none.
    SimKv5Board board(SSimKv5BoardProfile::Ostrel2());
    SimAdv7619& receiver = *board.GetFpga(0)->GetReceiver(0);
    std::vector<uint8_t> channelStatus;
    // Held in reset it passes nothing on; the layer lets it run.
    ASSERT_TRUE(SimSourceScript::Apply(board, events[0]));
    EXPECT_FALSE(receiver.GetAudioOutput(channelStatus));
    receiver.SetPowered(true);
    // The same event is applied again after power-up, before the audio is expected.
    ASSERT_TRUE(SimSourceScript::Apply(board, events[0]));
    EXPECT_TRUE(receiver.GetAudioOutput(channelStatus));
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x02}), channelStatus);
    ASSERT_TRUE(SimSourceScript::Apply(board, events[1]));
    EXPECT_TRUE(receiver.GetAudioOutput(channelStatus));
    // The rate code is in byte 3: 0x0 for 44.1 kHz before, 0xA for 96 kHz now. Using at() makes a
    // status that is too short throw instead of being read past its end.
    EXPECT_EQ(0x0A, channelStatus.at(3));
    // The FPGA's audio block behind it follows.
    std::vector<uint8_t> received;
    EXPECT_TRUE(board.GetFpga(0)->GetAudioInput(0)->GetReceived(received));
    EXPECT_EQ(channelStatus, received);
    // This change names no audio, so it takes away the sound of the event before it, at the
    // receiver and at the FPGA's audio block alike.
    ASSERT_TRUE(SimSourceScript::Apply(board, events[2]));
    EXPECT_FALSE(receiver.GetAudioOutput(channelStatus));
    EXPECT_FALSE(board.GetFpga(0)->GetAudioInput(0)->GetReceived(received));
}

TEST_F(SimSourceScriptTest, EventsDriveTheConnectorsReceiverAndDecoderBlock)
{
    SimKv5Board board(SSimKv5BoardProfile::BrisaIn());
    std::vector<std::string> errors;
    const std::vector<SSimSourceEvent> events = SimSourceScript::Parse(
        "0 plug HDMI3 1920x1080p60\n1 change HDMI3 1280x720p60\n2 unplug HDMI3\n3 plug HDMI2 1280x720p60\n", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(4u, events.size());
    // Each FPGA serves two connectors in turn: HDMI1 and HDMI2 are receivers 0 and 1 of FPGA 0,
    // and HDMI3 is receiver 0 of FPGA 1.
    SimAdv7619& receiver = *board.GetFpga(1)->GetReceiver(0); // HDMI3
    SimFpgaVideoDecoder& block = *board.GetFpga(1)->GetDecoder(0);
    const uint32_t activeH = block.Map().m_uiHTiming + 6;
    // The active width is held in two bytes, low byte first: 1920 is 0x780, read as 0x80 and 0x07.
    // The lambda reads the block anew on each call, so it follows every event.
    auto width = [&block, activeH]() { return block.Get(activeH) | block.Get(activeH + 1) << 8; };

    ASSERT_TRUE(SimSourceScript::Apply(board, events[0]));
    EXPECT_TRUE(Cable(receiver));
    EXPECT_EQ(1920, width());
    EXPECT_EQ(0x04, block.GetStatus()); // locked

    ASSERT_TRUE(SimSourceScript::Apply(board, events[1]));
    EXPECT_TRUE(Cable(receiver));
    EXPECT_EQ(1280, width());
    EXPECT_EQ(0x05, block.GetStatus());                        // lost, then locked again
    EXPECT_NE(0, receiver.Peek(SimAdv7619::eIo, 0x84) & 0x02); // the receiver's video change

    ASSERT_TRUE(SimSourceScript::Apply(board, events[2]));
    EXPECT_FALSE(Cable(receiver));
    EXPECT_EQ(0, block.Get(block.Map().m_uiSyncStatus) & 0x03); // no lock

    // HDMI2: the second receiver of the first FPGA; nothing else moved.
    ASSERT_TRUE(SimSourceScript::Apply(board, events[3]));
    EXPECT_TRUE(Cable(*board.GetFpga(0)->GetReceiver(1)));
    EXPECT_FALSE(Cable(*board.GetFpga(0)->GetReceiver(0)));

    // A board without the connector's models.
    SimKv5Board plain(SSimKv5BoardProfile::DefaultPins().ForSlot(1));
    // The event is the one that worked on the other board, so the refusal comes from the board and
    // not from the event.
    EXPECT_FALSE(SimSourceScript::Apply(plain, events[0]));
}

TEST_F(SimSourceScriptTest, TheRunnerAppliesEachEventAtItsTime)
{
    // The clock is declared before the runner, so it is in place when the runner starts and is
    // still there when the runner is destroyed.
    SimClock clock(SimClock::eVirtualTime);
    OsServices os(nullptr);
    SimKv5Board board(SSimKv5BoardProfile::BrisaIn());
    std::vector<std::string> errors;
    SimSourceScript runner(board, SimSourceScript::Parse("500 plug HDMI1 1920x1080p60\n2500 unplug HDMI1\n", errors));
    SimAdv7619& receiver = *board.GetFpga(0)->GetReceiver(0);
    ASSERT_TRUE(runner.Start());
    // A runner that has been started refuses a second start.
    EXPECT_FALSE(runner.Start());
    // This stops one millisecond short of the first event at 500, which shows that it is not
    // applied early.
    os.SleepMilliSeconds(499);
    EXPECT_EQ(0u, runner.GetApplied());
    EXPECT_FALSE(Cable(receiver));
    // 1499 lies between the events at 500 and 2500, so exactly one has been applied.
    os.SleepMilliSeconds(1000); // 1499 ms
    EXPECT_EQ(1u, runner.GetApplied());
    EXPECT_TRUE(Cable(receiver));
    // No further sleep is needed: this returns once the event at 2500 has been applied too.
    runner.WaitUntilDone();
    EXPECT_EQ(2u, runner.GetApplied());
    EXPECT_FALSE(Cable(receiver));
}

TEST_F(SimSourceScriptTest, ARunnerStoppedEarlyJoinsWithoutApplyingTheRest)
{
    SimClock clock(SimClock::eVirtualTime);
    SimKv5Board board(SSimKv5BoardProfile::BrisaIn());
    std::vector<std::string> errors;
    {
        // The inner scope destroys the runner while its event is still 100000 seconds away, so the
        // destructor has to end that wait itself. The board is declared outside, so its cable
        // state can be checked afterwards.
        SimSourceScript runner(board, SimSourceScript::Parse("100000000 plug HDMI1 1920x1080p60\n", errors));
        ASSERT_TRUE(runner.Start());
    }
    EXPECT_FALSE(Cable(*board.GetFpga(0)->GetReceiver(0)));
}
} // namespace
