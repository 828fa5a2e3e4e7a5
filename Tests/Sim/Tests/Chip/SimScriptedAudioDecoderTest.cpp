// The scripted audio decoder: its hardware queue answers 0 until the depth-th
// buffer (-4), then refuses; InitAudioBuffer empties it; scripted results
// replace the answers; the clock keeps the base answer until one is set; the
// counters, source flags and minimum come from the script; calls are logged.
#include <gtest/gtest.h>

#include "OsServices.h"
#include "SimScriptedAudioDecoder.h"
#include "XBuffer.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace SimScriptedAudioDecoderTests
{

// The fixture builds the services a decoder needs and three buffers to queue. Each test first
// checks what the decoder answers unscripted, then changes the script and checks the same calls
// again. A scripted result stays in force until it is cleared, and scripted failures still enter
// the log.
class SimScriptedAudioDecoderTest : public testing::Test
{
protected:
    // Each object is built from the one above it, so this order must stay: the decoder needs the
    // services, which need the core, which needs the OS layer.
    OsServices os{nullptr};
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimScriptedAudioDecoder decoder{services};
    XBuffer a, b, c;
};

TEST_F(SimScriptedAudioDecoderTest, QueueOfSetDepth)
{
    struct SCase
    {
        unsigned int depth;
        std::vector<LStatus> answers;
    };
    // The last buffer that fits answers LStatus_NO_MORE_DATA yet is still queued. With depth 2 the
    // answers are OK for a, NO_MORE_DATA for b and FAIL for c.
    const SCase cases[] = {
        {2, {LStatus_OK, LStatus_NO_MORE_DATA, LStatus_FAIL}},
        {1, {LStatus_NO_MORE_DATA, LStatus_FAIL, LStatus_FAIL}},
        {3, {LStatus_OK, LStatus_OK, LStatus_NO_MORE_DATA}},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.depth);
        decoder.SetQueueDepth(row.depth);
        // This empties the queue left by the previous row but does not queue a itself; otherwise
        // depth 1 would refuse the first SetAudioBuffer.
        ASSERT_EQ(LStatus_OK, decoder.InitAudioBuffer(&a));
        const XBuffer* buffers[] = {&a, &b, &c};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(row.answers[static_cast<size_t>(i)], decoder.SetAudioBuffer(buffers[i]));
        // Refused buffers are not queued, so the size stops at the depth: 2, 1 and 3 for the three
        // rows.
        EXPECT_EQ(std::min<size_t>(row.depth, 3), decoder.GetQueue().size());
        EXPECT_EQ(&a, decoder.GetQueue().front());
    }
    decoder.SetResult(SimScriptedAudioDecoder::eOpSetBuffer, LStatus_TIMEOUT);
    // The queue is full after the last row and would answer LStatus_FAIL; the scripted result
    // comes before that check.
    EXPECT_EQ(LStatus_TIMEOUT, decoder.SetAudioBuffer(&a));
}

TEST_F(SimScriptedAudioDecoderTest, ScriptAndLog)
{
    EXPECT_EQ(2u, decoder.GetMinAudioBuffers());
    decoder.SetMinBuffers(3);
    EXPECT_EQ(3u, decoder.GetMinAudioBuffers());
    EXPECT_TRUE(decoder.IsSourceDetectionSupported());
    decoder.SetSourceDetectionSupported(false);
    EXPECT_FALSE(decoder.IsSourceDetectionSupported());

    unsigned int hz = 7;
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder.GetClockFreq(LAudioFormat_Invalid, hz));
    decoder.SetClockFreq(48000);
    EXPECT_EQ(LStatus_OK, decoder.GetClockFreq(LAudioFormat_Invalid, hz));
    EXPECT_EQ(48000u, hz);

    int capturable = 5, detected = 5;
    EXPECT_EQ(LStatus_OK, decoder.DetectAudioSource(capturable, detected));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    decoder.SetDetected(1, 1);
    decoder.SetResult(SimScriptedAudioDecoder::eOpDetect, LStatus_NOT_OPTIMAL);
    // The detected values are written even though the scripted status is not OK, unlike the info
    // frame reads, which leave their output alone.
    EXPECT_EQ(LStatus_NOT_OPTIMAL, decoder.DetectAudioSource(capturable, detected));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);

    decoder.SetCounters(40, 900);
    uint64_t counter = 0, time = 0;
    EXPECT_EQ(LStatus_OK, decoder.GetAudioCounters(counter, time));
    EXPECT_EQ(40u, counter);
    EXPECT_EQ(900u, time);

    decoder.SetResult(SimScriptedAudioDecoder::eOpStart, LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, decoder.StartAudio());
    // A start that is scripted to fail must not mark the decoder as started.
    EXPECT_FALSE(decoder.IsStarted());
    decoder.ClearResult(SimScriptedAudioDecoder::eOpStart);
    EXPECT_EQ(LStatus_OK, decoder.StartAudio());
    EXPECT_TRUE(decoder.IsStarted());
    EXPECT_EQ(LStatus_OK, decoder.StopAudio());
    EXPECT_FALSE(decoder.IsStarted());
    // Both StartAudio calls are listed, the failed one too, while the plain queries such as
    // GetMinAudioBuffers and IsStarted leave no entry.
    EXPECT_EQ((std::vector<std::string>{"GetClockFreq", "GetClockFreq", "DetectAudioSource", "DetectAudioSource",
                                        "GetAudioCounters", "StartAudio", "StartAudio", "StopAudio"}),
              decoder.GetLog());
    decoder.ClearLog();
    EXPECT_TRUE(decoder.GetLog().empty());
}

TEST_F(SimScriptedAudioDecoderTest, InfoFrameReadsFollowTheScript)
{
    tagLAudio_InfoFrameHeader header = {};
    EXPECT_EQ(LStatus_OK, decoder.ReadAudioInfoFrameHeader(header));
    EXPECT_EQ(4u, header.uiType);
    EXPECT_EQ(1u, header.uiVersion);
    EXPECT_EQ(10u, header.uiLength);
    unsigned char data[12] = {};
    // Asking for 4 bytes copies just 4 of the 10 payload bytes, so data[4] keeps its 0.
    EXPECT_EQ(LStatus_OK, decoder.ReadAudioInfoFrameData(4, data));
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 0}), std::vector<unsigned char>(data, data + 5));
    // A request longer than the payload still succeeds: byte 10 lands in data[9] and data[10] is
    // 0.
    EXPECT_EQ(LStatus_OK, decoder.ReadAudioInfoFrameData(12, data));
    EXPECT_EQ(10, data[9]);
    EXPECT_EQ(0, data[10]);

    // One scripted result covers both the header and the data read, and neither touches the
    // caller's memory when refused.
    decoder.SetResult(SimScriptedAudioDecoder::eOpInfoFrame, LStatus_UNSUPPORTED);
    tagLAudio_InfoFrameHeader untouched = {7, 7, 7};
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder.ReadAudioInfoFrameHeader(untouched));
    EXPECT_EQ(7u, untouched.uiType);
    unsigned char kept[2] = {9, 9};
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder.ReadAudioInfoFrameData(2, kept));
    EXPECT_EQ(9, kept[0]);
    EXPECT_EQ((std::vector<std::string>{"ReadAudioInfoFrameHeader", "ReadAudioInfoFrameData", "ReadAudioInfoFrameData",
                                        "ReadAudioInfoFrameHeader", "ReadAudioInfoFrameData"}),
              decoder.GetLog());
}


TEST_F(SimScriptedAudioDecoderTest, DetectedParametersFollowTheScript)
{
    tagLAudioFormat_Descriptor descriptor = {};
    // The 7 is a marker: reading 0 afterwards proves that the call wrote the field and did not
    // just leave it.
    descriptor.uiSampleRate = 7;
    EXPECT_EQ(LStatus_OK, decoder.GetDetectedAudioParameters(descriptor));
    EXPECT_EQ(0u, descriptor.uiSampleRate); // zeroed until scripted
    tagLAudioFormat_Descriptor scripted = {};
    scripted.eAudioFormat = LAudioFormat_Pcm_2Ch_16Bit_48000Hz;
    scripted.uiSampleRate = 48000;
    scripted.uiNumberOfChannel = 2;
    decoder.SetDescriptor(scripted);
    EXPECT_EQ(LStatus_OK, decoder.GetDetectedAudioParameters(descriptor));
    EXPECT_EQ(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, descriptor.eAudioFormat);
    EXPECT_EQ(48000u, descriptor.uiSampleRate);
    EXPECT_EQ(2u, descriptor.uiNumberOfChannel);
}

} // namespace SimScriptedAudioDecoderTests
