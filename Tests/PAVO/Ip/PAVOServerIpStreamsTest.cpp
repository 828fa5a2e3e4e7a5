// IP byte streams: the stream commands, the decoded-picture and delay-buffer
// passes, the receive passes and the IP usage command, over the scripted
// decoder and receiver stand-ins.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

#include "PAVOServerIpTestPeer.h"
#include "PAVOThreadProfile.h"

namespace PAVOServerIpStreamsTests
{
const uint64_t kStreamId = (3ull << 55) | 0x11;
const uint64_t kInputId = PAVO_INPUT_ID_BIT | PAVO_DECODED_INPUT_BIT | 0x22;
const tagLPixelFormat kRgb32 = static_cast<tagLPixelFormat>(52);
const tagLPixelFormat kYuv = static_cast<tagLPixelFormat>(0x02000025);

struct IpStreams : public PAVOServerIpFixture
{
    LH264D_OBJECT* Decoder(uint32_t index) { return Ip().Slot(index).poReceiveSide->poDecoder; }

    // A stream whose threads are stopped: the test drives its passes.
    uint32_t QuietStream(uint64_t id = kStreamId, uint64_t input = kInputId)
    {
        const uint32_t index = CreateQuiet(CreateRecord(id, input));
        EXPECT_LT(index, 128u);
        return index;
    }
    // The quiet stream of table row n (ids kStreamId + n and kInputId + n),
    // with only the test's waits moving the test clock.
    uint32_t RowStream(uint32_t n)
    {
        const uint32_t index = QuietStream(kStreamId + n, kInputId + n);
        HoldServiceThreads();
        return index;
    }
    // Disconnects row n's stream and lets the held sleeps go.
    void EndRowStream(uint32_t n)
    {
        Server().DisconnectIpByteStream(kStreamId + n, 1);
        OsServicesTestClock_ReleaseSleeps();
    }
    // Fills the ring of the stream at index with pictures at those times,
    // paced by the measured and nominal rates (none in the stream's own
    // numbers), and starts the pacing anew with the first delay pass, which
    // shows the first picture: the time of that pass.
    uint64_t FirstRatePacedPass(uint32_t index, double measured, double nominal, const std::vector<uint64_t>& times);
    // Queues a picture and lets one decoded-picture pass take it.
    void DecodePicture(uint32_t index, const AurivoxStandIn_PictureScript& picture)
    {
        AurivoxStandIn_QueuePicture(Decoder(index), picture);
        Ip().DecoderPass(index);
    }
    static AurivoxStandIn_PictureScript Picture(uint64_t time, uint32_t info = 0, uint32_t change = 0)
    {
        AurivoxStandIn_PictureScript picture;
        picture.bTimeSet = true;
        picture.ui64Time = time;
        picture.uiInfoFlags = info;
        picture.uiChangeFlags = change;
        return picture;
    }
    // The decoder takes stream data and the format is known (1920 x 1080).
    void Decoding(uint32_t index, tagLPixelFormat format = kYuv)
    {
        Ip().Output(index)->uiOutputState = 1;
        AurivoxStandIn_StreamFormat f;
        f.eFormat = format;
        AurivoxStandIn_SetStreamFormat(Decoder(index), f);
        DecodePicture(index, Picture(0, 4, 1));
    }
    // Command 35 as the client sends it: its status and the event it sent.
    uint32_t Disconnect(uint64_t id, IpEvent& event)
    {
        PAVO_Attrib_DisconnectIpByteStream_In in{};
        in.oBase.eType = PAVO_DisconnectIpByteStream;
        in.ui64Id = id;
        const uint64_t sent = SentOnMainQueue();
        const uint32_t status = Server().DisconnectIpByteStream_Wrapper(&in, nullptr);
        WaitEvents(sent, 1);
        event = Events().back();
        return status;
    }
    std::vector<IpEvent> EventsOfKind(uint32_t kind)
    {
        std::vector<IpEvent> events;
        for (const IpEvent& e : Events())
        {
            if (e.uiKind == kind)
                events.push_back(e);
        }
        return events;
    }
};

TEST_F(IpStreams, CreationMakesQueuesDecoderRecordsAndBothThreads)
{
    const uint32_t index = CreateStream(kStreamId, kInputId);
    ASSERT_EQ(0u, index);
    EXPECT_EQ(1u, Ip().StreamCount());
    EXPECT_EQ(1u, Ip().InputCount());
    EXPECT_TRUE(Ip().ReceiveThread(0));
    EXPECT_TRUE(Ip().DecoderThread(0));
    EXPECT_FALSE(Ip().DelayThread(0));
    const tagLH264D_Param param = AurivoxStandIn_DecoderParam(Decoder(0));
    // The record is packed: its fields are read by value.
    const uint64_t inputQueue = param.ui64InputQueue;
    const uint64_t outputQueue = param.ui64OutputQueue;
    EXPECT_EQ(reinterpret_cast<uint64_t>(Ip().Slot(0).poReceiveSide->poInputQueue), inputQueue);
    EXPECT_EQ(reinterpret_cast<uint64_t>(Ip().Output(0)->poOutputQueue), outputQueue);
    const uint32_t expected[] = {16, 0, 1, 52, 100, 60000, 1001, 60000, 1001, 125000000, 0, 12, 4096};
    for (uint32_t i = 0; i < 13; ++i)
    {
        const uint32_t word = param.auiWords[i];
        EXPECT_EQ(expected[i], word) << "offset " << 20 + 4 * i;
    }
    EXPECT_EQ("PAVOIN", std::string(AurivoxStandIn_QueueParam(Ip().Slot(0).poReceiveSide->poInputQueue).acTag));
    EXPECT_EQ("PAVOOUT", std::string(AurivoxStandIn_QueueParam(Ip().Output(0)->poOutputQueue).acTag));
    PAVOServer::DelayBufferInfo* delay = Ip().Delay(0);
    ASSERT_NE(nullptr, delay);
    EXPECT_EQ(5u, delay->uiPrefillCount);
    EXPECT_EQ(1u, delay->uiFrameRateDenominator);
    EXPECT_EQ(2u, delay->oSource.uiColorSpace);
    EXPECT_EQ(kInputId, delay->ui64InputId);
}

TEST_F(IpStreams, ADecodedPictureGoesDownTheFrameRoadAndNoTargetTakesIt)
{
    const uint32_t index = CreateStream(kStreamId, kInputId);
    ASSERT_EQ(0u, index);
    // The stream's input has no target: frame processing answers that none
    // took the picture, and rate thinning did not count it.
    uint64_t counter = 7;
    EXPECT_EQ(PAVO_ERR_NO_TARGET_TOOK, Ip().Deliver(index, nullptr, &counter, 1000));
    EXPECT_EQ(7u, counter);
}

TEST_F(IpStreams, RefusedCreationsAnswerZeroSendStatusFourAndStartNothing)
{
    ASSERT_EQ(0u, CreateStream(kStreamId, kInputId));
    struct Row
    {
        const char* pcName;
        uint64_t ui64Id;
        uint64_t ui64Input;
    };
    const Row rows[] = {
        {"id already present", kStreamId, kInputId + 1},
        {"input id already present", kStreamId + 1, kInputId},
        {"input id without bit 53", kStreamId + 2, PAVO_INPUT_ID_BIT | 0x30},
        {"input id without bit 54", kStreamId + 3, PAVO_DECODED_INPUT_BIT | 0x31},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        Peer().TakeErrorCodes();
        const uint64_t sent = SentOnMainQueue();
        EXPECT_EQ(128u, Create(CreateRecord(row.ui64Id, row.ui64Input)));
        WaitEvents(sent, 1);
        EXPECT_EQ((IpEvent{0x10000, row.ui64Id, 4, 0, 0}), Events().back());
        EXPECT_EQ(std::vector<int>{3}, Peer().TakeErrorCodes());
        EXPECT_EQ(1u, Ip().StreamCount());
        EXPECT_FALSE(Ip().ReceiveThread(1));
    }
    // The first stream still maps to its own slot.
    EXPECT_EQ(kInputId, Ip().Stream(0)->ui64InputId);
}

// An input directory with no room left (its 256 entries taken) refuses the
// stream's input id: the creation is refused as the others are, and no
// stream remains that no command could find by its input id.
TEST_F(IpStreams, ACreationWhoseInputIdCannotBeEnteredIsRefused)
{
    for (uint32_t i = 0; Ip().InputCount() < 256; ++i)
        Ip().InsertInput(PAVO_INPUT_ID_BIT | (0x1000 + i), i % 128);
    const uint32_t queues = AurivoxStandIn_QueueCount();
    Peer().TakeErrorCodes();
    const uint64_t sent = SentOnMainQueue();
    EXPECT_EQ(128u, Create(CreateRecord(kStreamId, kInputId)));
    WaitEvents(sent, 1);
    EXPECT_EQ((IpEvent{0x10000, kStreamId, 4, 0, 0}), Events().back());
    EXPECT_EQ(std::vector<int>{3}, Peer().TakeErrorCodes());
    EXPECT_EQ(0u, Ip().StreamCount());
    EXPECT_EQ(nullptr, Ip().Stream(0));
    EXPECT_EQ(nullptr, Ip().Delay(0));
    EXPECT_FALSE(Ip().ReceiveThread(0));
    EXPECT_FALSE(Ip().DecoderThread(0));
    EXPECT_EQ(queues, AurivoxStandIn_QueueCount());
    EXPECT_TRUE(AurivoxStandIn_Decoders().empty());
}

TEST_F(IpStreams, AtMostFortyNineStreamsAndNotAt209MegabytesFree)
{
    for (uint32_t i = 0; i < 49; ++i)
        ASSERT_EQ(i, CreateStream(kStreamId + i, kInputId + i));
    Peer().TakeErrorCodes();
    uint64_t sent = SentOnMainQueue();
    EXPECT_EQ(128u, CreateStream(kStreamId + 49, kInputId + 49));
    WaitEvents(sent, 1);
    EXPECT_EQ((IpEvent{0x10000, kStreamId + 49, 4, 0, 0}), Events().back());
    EXPECT_EQ(std::vector<int>{2}, Peer().TakeErrorCodes());
    EXPECT_FALSE(Ip().ReceiveThread(49));
    EXPECT_EQ(49u, AurivoxStandIn_Decoders().size());

    // 209 MB free is too little, 210 is enough.
    for (uint32_t i = 0; i < 49; ++i)
        Server().DisconnectIpByteStream(kStreamId + i, 1);
    m_poRoot->Write("/proc/meminfo", "MemFree: 211000 kB\nBuffers: 1000 kB\nCached: 2039 kB\n");
    sent = SentOnMainQueue();
    EXPECT_EQ(128u, CreateStream(kStreamId, kInputId));
    WaitEvents(sent, 1);
    EXPECT_EQ((IpEvent{0x10000, kStreamId, 4, 0, 0}), Events().back());
    m_poRoot->Write("/proc/meminfo", "MemFree: 212000 kB\nBuffers: 1000 kB\nCached: 2040 kB\n");
    EXPECT_EQ(0u, CreateStream(kStreamId, kInputId));
}

TEST_F(IpStreams, ZeroRecoverySettingsTakeTheirDefaults)
{
    PAVO_Attrib_CreateIpByteStream_In in = CreateRecord(kStreamId, kInputId);
    in.uiRecoveryEnable = 1;
    in.uiStartDelay = 0;
    ASSERT_EQ(0u, Create(in));
    EXPECT_TRUE(Logged("CreateIpByteStream[0x0180000000000011] - Recovery enable: 1, attempt count: 4294967295, "
                       "attempt delay: 5000, start delay: 60000\n"));
    PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_In set{};
    set.oBase.eType = PAVO_SetIpByteStreamAutoRecoveryConfig;
    set.ui64Id = kStreamId;
    set.uiAttemptCount = 3;
    EXPECT_EQ(0u, Server().SetIpByteStreamAutoRecoveryConfig(&set, nullptr));
    EXPECT_TRUE(Logged("SetIpByteStreamAutoRecoveryConfig[0x0180000000000011] - Recovery enable: 0, attempt count: 3, "
                       "attempt delay: 5000, start delay: 60000\n"));
    EXPECT_EQ(3u, Ip().Stream(0)->uiAttemptCount);
    set.ui64Id = kStreamId + 1;
    EXPECT_EQ(12u, Server().SetIpByteStreamAutoRecoveryConfig(&set, nullptr));
}

TEST_F(IpStreams, DisconnectionEndsTheStreamAndAnUnknownIdIsASuccess)
{
    ASSERT_EQ(0u, CreateStream(kStreamId, kInputId));
    IpEvent event{};
    EXPECT_EQ(0u, Disconnect(kStreamId + 5, event));
    EXPECT_EQ((IpEvent{0x20000, kStreamId + 5, 2, 0, 0}), event);
    EXPECT_EQ(1u, Ip().StreamCount());

    // Command 37 only checks its record: the stream runs on.
    PAVO_Attrib_DeleteIpByteStream_In del{};
    del.oBase.eType = PAVO_DeleteIpByteStream;
    del.ui64Id = kStreamId;
    EXPECT_EQ(0u, Server().DeleteIpByteStream(&del, nullptr));
    EXPECT_TRUE(Ip().ReceiveThread(0));

    EXPECT_EQ(0u, Disconnect(kStreamId, event));
    EXPECT_EQ((IpEvent{0x20000, kStreamId, 2, 0, 0}), event);
    EXPECT_EQ(0u, Ip().StreamCount());
    EXPECT_EQ(0u, Ip().InputCount());
    EXPECT_FALSE(Ip().ReceiveThread(0));
    EXPECT_FALSE(Ip().DecoderThread(0));
    EXPECT_EQ(nullptr, Ip().Stream(0));
    EXPECT_EQ(nullptr, Ip().Slot(0).poFrameInput);
    EXPECT_EQ(nullptr, Ip().Slot(0).poCompletionList);
    EXPECT_TRUE(AurivoxStandIn_Decoders().empty());
    EXPECT_EQ(0u, AurivoxStandIn_QueueCount() - 1); // the main device thread only
}

TEST_F(IpStreams, DisconnectionStopsTheDelayBufferThreadBeforeTheRingGoes)
{
    const uint32_t index = QuietStream();
    Decoding(index);
    for (uint32_t i = 1; i <= 5; ++i)
        DecodePicture(index, Picture(i * 16));
    PAVO_Attrib_CreateDecoder_In create{};
    create.oBase.eType = PAVO_CreateDecoder;
    create.oBase.uiReplyWanted = 1;
    create.ui64Id = kStreamId;
    PAVO_Attrib_CreateDecoder_Out out{};
    ASSERT_EQ(0u, Server().CreateDecoder(&create, &out));
    EXPECT_EQ(kInputId, out.ui64Id);
    EXPECT_TRUE(Ip().DelayThread(index));
    // A second 41 answers the input id and starts nothing.
    out = PAVO_Attrib_CreateDecoder_Out{};
    EXPECT_EQ(0u, Server().CreateDecoder(&create, &out));
    EXPECT_EQ(kInputId, out.ui64Id);
    Ip().StartDelivery(index);
    EXPECT_EQ(0u, Server().DisconnectIpByteStream(kStreamId, 1));
    EXPECT_FALSE(Ip().DelayThread(index));
    EXPECT_EQ(0u, AurivoxStandIn_AllPicturesLent());
}

TEST_F(IpStreams, DeleteDecoderRefusesALiveInputAndStopsTheDelayThread)
{
    const uint32_t index = QuietStream();
    Ip().InsertInput(PAVO_INPUT_ID_BIT | 0x5, 5);
    PAVO_Attrib_DeleteDecoder_In in{};
    in.oBase.eType = PAVO_DeleteDecoder;
    in.ui64Id = PAVO_INPUT_ID_BIT | 0x5;
    EXPECT_EQ(3u, Server().DeleteDecoder_Wrapper(&in, nullptr));
    in.ui64Id = kInputId + 9;
    EXPECT_EQ(3u, Server().DeleteDecoder_Wrapper(&in, nullptr));
    PAVO_Attrib_CreateDecoder_In create{};
    create.oBase.eType = PAVO_CreateDecoder;
    create.ui64Id = kStreamId + 1;
    EXPECT_EQ(3u, Server().CreateDecoder(&create, nullptr));
    create.ui64Id = kStreamId;
    ASSERT_EQ(0u, Server().CreateDecoder(&create, nullptr));
    in.ui64Id = kInputId;
    EXPECT_EQ(0u, Server().DeleteDecoder_Wrapper(&in, nullptr));
    EXPECT_FALSE(Ip().DelayThread(index));
}

TEST_F(IpStreams, StreamInformationWaitsAboutTenSecondsAndReportsADefaultedRateAsZero)
{
    const uint32_t index = QuietStream();
    HoldServiceThreads();
    PAVO_Attrib_GetByteStreamInfo_In in{};
    in.oBase.eType = PAVO_GetByteStreamInfo;
    in.oBase.uiReplyWanted = 1;
    in.ui64Id = kStreamId;
    PAVO_Attrib_GetByteStreamInfo_Out out{};
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, Server().GetByteStreamInfo(&in, &out));
    EXPECT_EQ(1001ull * 10 * 1000000ull, OsServicesTestClock_GetNs() - start);
    in.ui64Id = kStreamId + 1;
    EXPECT_EQ(3u, Server().GetByteStreamInfo(&in, &out));

    // The first picture defaults both states: the rate reads 0.
    in.ui64Id = kStreamId;
    Decoding(index);
    EXPECT_EQ(1u, Ip().Delay(index)->uiFrameRateState);
    Ip().Stream(index)->uiReceiveRate = 777;
    ASSERT_EQ(0u, Server().GetByteStreamInfo(&in, &out));
    EXPECT_EQ(3u, out.uiIdHighBits);
    EXPECT_EQ(1920u, out.uiFrameWidth);
    EXPECT_EQ(1080u, out.uiFrameHeight);
    EXPECT_EQ(0u, out.uiFrameRate);
    EXPECT_EQ(2u, out.uiWord28);
    EXPECT_EQ(1u, out.uiWord32);
    EXPECT_EQ(777u, out.uiReceiveRate);
    // Timing from the stream: 120000 / 2 / 1001 = 59.94, rounded 60.
    DecodePicture(index, Picture(16, 4, 2));
    ASSERT_EQ(0u, Server().GetByteStreamInfo(&in, &out));
    EXPECT_EQ(60u, out.uiFrameRate);
}

TEST_F(IpStreams, FirstPictureDefaultsTheStatesAndASecondFormatChangeIsAnnounced)
{
    const uint32_t index = QuietStream();
    Ip().Output(index)->uiOutputState = 1;
    // Without a known format the picture goes straight back.
    DecodePicture(index, Picture(0));
    EXPECT_EQ(1u, Ip().Delay(index)->uiFormatState);
    EXPECT_EQ(1u, Ip().Delay(index)->uiFrameRateState);
    EXPECT_EQ(0u, AurivoxStandIn_PicturesLent(Decoder(index)));
    EXPECT_EQ(0u, Ip().Delay(index)->uiWriteIndex);
    // A defaulted format is no description targets can be made on.
    EXPECT_EQ(0u, Ip().Delay(index)->uiStreamDescriptionKnown.load());

    AurivoxStandIn_StreamFormat format;
    format.uiWidth = 720;
    format.uiHeight = 576;
    format.eFormat = kYuv;
    format.uiFieldMode = 1;
    AurivoxStandIn_SetStreamFormat(Decoder(index), format);
    uint64_t sent = SentOnMainQueue();
    DecodePicture(index, Picture(16, 4, 1));
    PAVOServer::DelayBufferInfo* delay = Ip().Delay(index);
    EXPECT_EQ(2u, delay->uiFormatState);
    EXPECT_EQ(1u, delay->uiFrameRateState); // no timing yet
    EXPECT_EQ(1u, delay->uiStreamDescriptionKnown.load());
    EXPECT_EQ(720u, delay->oSource.uiVisibleWidth);
    EXPECT_EQ(576u, delay->oSource.uiFullHeight);
    EXPECT_EQ(3u, delay->oSource.uiColorSpace); // YUV, not HD
    EXPECT_EQ(1u, delay->oSource.uiInterlaced);
    EXPECT_EQ(1u, delay->uiWriteIndex);
    EXPECT_TRUE(EventsOfKind(0x100000).empty());
    EXPECT_EQ(sent, SentOnMainQueue());

    // The second change is announced; with timing both states are 2 and
    // the transfer rate goes out.
    format.uiWidth = 3840;
    format.uiHeight = 2160;
    format.eFormat = kRgb32;
    AurivoxStandIn_SetStreamFormat(Decoder(index), format);
    AurivoxStandIn_StreamTiming timing;
    timing.uiTimeScale = 120;
    timing.uiUnitsPerTick = 1;
    AurivoxStandIn_SetStreamTiming(Decoder(index), timing);
    AurivoxStandIn_SetBppOverride(kRgb32, 32);
    ASSERT_EQ(1u, LPixelFormat_GetNbPixelsPerColorUnit(kRgb32, 0));
    sent = SentOnMainQueue();
    DecodePicture(index, Picture(32, 4, 3));
    WaitEvents(sent, 2);
    EXPECT_EQ(2u, delay->uiFrameRateState);
    EXPECT_EQ(60u, delay->uiFrameRateNumerator);
    EXPECT_EQ(2u, delay->oSource.uiColorSpace);
    // 3840 x 2160 x 60 x 4 bytes / 2^20.
    EXPECT_EQ((std::vector<IpEvent>{{0x80000000u, kStreamId, 1898, 0, 0}}), EventsOfKind(0x80000000u));
    EXPECT_EQ((std::vector<IpEvent>{{0x100000, kStreamId, 0, 0, 0}}), EventsOfKind(0x100000));
    AurivoxStandIn_SetBppOverride(kRgb32, 0);
}

TEST_F(IpStreams, ACropLargerThanThePictureAndUnitsPerTickZeroAreIgnored)
{
    const uint32_t index = QuietStream();
    Decoding(index);
    AurivoxStandIn_StreamFormat format;
    format.eFormat = kYuv;
    format.uiFlags = 1;
    format.auiCrop[2] = 4000;
    AurivoxStandIn_SetStreamFormat(Decoder(index), format);
    AurivoxStandIn_StreamTiming timing;
    timing.uiUnitsPerTick = 0;
    AurivoxStandIn_SetStreamTiming(Decoder(index), timing);
    Peer().TakeErrorCodes();
    DecodePicture(index, Picture(16, 4, 3));
    EXPECT_EQ(1920u, Ip().Delay(index)->oSource.uiVisibleWidth);
    EXPECT_EQ(std::vector<int>{1}, Peer().TakeErrorCodes());
    EXPECT_EQ(1u, Ip().Delay(index)->uiFrameRateState);
    EXPECT_EQ(1u, Ip().Delay(index)->uiFrameRateDenominator);
    format.auiCrop[2] = 0;
    format.auiCrop[3] = 4; // 4:2:0 lines: 8 lines off
    AurivoxStandIn_SetStreamFormat(Decoder(index), format);
    DecodePicture(index, Picture(32, 4, 1));
    EXPECT_EQ(1080u - 4u * Server().GetHeightScaleFactorFromPixelFormat(kYuv), Ip().Delay(index)->oSource.uiVisibleHeight);
}

TEST_F(IpStreams, TheRingKeepsFivePicturesOrTenWithBuffersQueued)
{
    struct Row
    {
        uint32_t uiQueued;
        uint32_t uiPictures;
        uint32_t uiKept;
        uint32_t uiDrops;
    };
    const Row rows[] = {{0, 6, 5, 0}, {1, 11, 10, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.uiQueued);
        const uint32_t index = QuietStream(kStreamId + row.uiQueued, kInputId + row.uiQueued);
        Ip().Slot(index).uiBuffersQueued.store(row.uiQueued);
        Decoding(index); // the first picture is stored too
        const uint64_t sent = SentOnMainQueue();
        for (uint32_t i = 1; i < row.uiPictures; ++i)
            DecodePicture(index, Picture(i * 16));
        WaitEvents(sent, row.uiDrops);
        PAVOServer::DelayBufferInfo* delay = Ip().Delay(index);
        EXPECT_EQ(row.uiKept, (delay->uiWriteIndex + 12 - delay->uiReadIndex) % 12);
        EXPECT_EQ(row.uiKept, AurivoxStandIn_PicturesLent(Decoder(index)));
        // The oldest went back: the ring starts at the second picture.
        EXPECT_EQ(16u, delay->aoPictures[delay->uiReadIndex].ui64TimeMs);
        EXPECT_EQ(0u, delay->uiPrefillCount);
        std::vector<IpEvent> drops = EventsOfKind(PAVO_NOTIFY_FRAME_DROPPED);
        EXPECT_EQ(row.uiDrops, drops.size());
        if (!drops.empty())
        {
            EXPECT_EQ((IpEvent{8, kInputId + row.uiQueued, 0, 1, 2}), drops.back());
        }
    }
}

TEST_F(IpStreams, PicturesNotShownGoBackAndATimeOutAfterALostConnectionFlushesOnce)
{
    const uint32_t index = QuietStream();
    Decoding(index);
    AurivoxStandIn_PictureScript hidden = Picture(16);
    hidden.uiPictureFlags = 1;
    DecodePicture(index, hidden);
    hidden.uiPictureFlags = 0x10;
    DecodePicture(index, hidden);
    EXPECT_EQ(1u, AurivoxStandIn_PicturesLent(Decoder(index)));
    EXPECT_EQ(1u, Ip().Delay(index)->uiWriteIndex);

    Ip().Output(index)->uiOutputState = 2;
    DecodePicture(index, AurivoxStandIn_PictureScript{-3});
    EXPECT_EQ(1u, Ip().Delay(index)->uiFlushRequest);
    EXPECT_EQ(0u, Ip().Output(index)->uiOutputState);
    Ip().Delay(index)->uiFlushRequest = 0;
    // Output state 0: the pass only sleeps, the flush is not set again.
    Ip().DecoderPass(index);
    EXPECT_EQ(0u, Ip().Delay(index)->uiFlushRequest);
    Ip().Output(index)->uiOutputState = 1;
    DecodePicture(index, AurivoxStandIn_PictureScript{-105});
    EXPECT_EQ(0u, Ip().Output(index)->uiOutputState);
}

// A ring of pictures from the decoder's pool, at the given times (ms).
void FillRing(PAVOServer::DelayBufferInfo& delay, LH264D_OBJECT* decoder, const std::vector<uint64_t>& times)
{
    for (uint64_t time : times)
    {
        AurivoxStandIn_PictureScript script;
        AurivoxStandIn_QueuePicture(decoder, script);
        PAVOServer::DelayPicture& entry = delay.aoPictures[delay.uiWriteIndex];
        ASSERT_EQ(0, LH264D_GetNextPicture(decoder, &entry.oInfo, 1000));
        entry.ui64TimeMs = time;
        delay.uiWriteIndex = (delay.uiWriteIndex + 1) % 12;
    }
    delay.uiPrefillCount = 0;
    delay.uiCaptureState.store(PAVOServer::CAPTURE_RUNNING);
}
uint64_t IpStreams::FirstRatePacedPass(uint32_t index, double measured, double nominal,
                                       const std::vector<uint64_t>& times)
{
    PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
    delay.uiFrameRateState = 2;
    delay.uiFrameRateNumerator = 0;
    delay.dMeasuredRate = measured;
    delay.dNominalRate = nominal;
    FillRing(delay, Decoder(index), times);
    Ip().ResetPacing();
    const uint64_t start = OsServices::GetTimeInUs();
    Ip().DelayPass(index);
    return start;
}
// A ring of pictures at those times, paced by the stream's rate of 60 per
// second, measured the same.
void FillRingAt60(PAVOServer::DelayBufferInfo& delay, LH264D_OBJECT* decoder, const std::vector<uint64_t>& times)
{
    delay.uiFrameRateState = 2;
    delay.uiFrameRateNumerator = 60;
    delay.uiFrameRateDenominator = 1;
    delay.dMeasuredRate = 60.0;
    delay.dNominalRate = 60.0;
    FillRing(delay, decoder, times);
}

TEST_F(IpStreams, RatePacingRunsSlowerBelowFivePicturesAndFasterAboveFive)
{
    struct Row
    {
        const char* pcName;
        uint32_t uiPictures;
        double dMeasured;
        double dNominal;
        uint64_t ui64FirstStepUs;
    };
    // After the first picture the ring holds one picture less.
    const Row rows[] = {
        {"four left: 0.1 slower", 5, 60.0, 60.0, 16694},
        {"five left: as measured", 6, 60.0, 60.0, 16666},
        {"six left: 0.1 faster", 7, 60.0, 60.0, 16638},
        {"no rate: 60 by default", 7, 0.0, 0.0, 16638},
    };
    uint32_t n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        const uint32_t index = RowStream(n);
        PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
        std::vector<uint64_t> times;
        for (uint32_t i = 0; i < row.uiPictures; ++i)
            times.push_back(1000 + 16 * i);
        const uint64_t start = FirstRatePacedPass(index, row.dMeasured, row.dNominal, times);
        EXPECT_EQ(start, Ip().Pacing().ui64BaseUs);
        EXPECT_EQ(start + row.ui64FirstStepUs, Ip().Pacing().ui64NextDue);
        EXPECT_EQ(1u, delay.uiReadIndex);
        // The picture shown is held, not given back yet.
        EXPECT_EQ(row.uiPictures, AurivoxStandIn_PicturesLent(Decoder(index)));
        // The next pass waits for the due time, then shows the next picture.
        Ip().DelayPass(index);
        EXPECT_EQ(1u, delay.uiReadIndex);
        while (delay.uiReadIndex == 1)
            Ip().DelayPass(index);
        EXPECT_GE(OsServices::GetTimeInUs(), start + row.ui64FirstStepUs);
        EXPECT_LE(OsServices::GetTimeInUs(), start + row.ui64FirstStepUs + 1000);
        EXPECT_EQ(row.uiPictures, AurivoxStandIn_PicturesLent(Decoder(index)));
        // The third picture shown gives the first back.
        while (delay.uiReadIndex == 2)
            Ip().DelayPass(index);
        EXPECT_EQ(row.uiPictures - 1, AurivoxStandIn_PicturesLent(Decoder(index)));
        Ip().ReleaseHeld();
        EndRowStream(n);
        ++n;
    }
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                            std::string("WARNING : Frame rate info is not available, use default value.\n")));
}

// The stream's own rates may be as low as its data makes them. With fewer
// than five pictures left the adjustment is -0.1, which at a rate of 0.1 or
// less would make the pacing rate 0 or negative: it is left out there, and a
// due beyond any real wait is held 2^53 us after the base. Each row's first
// due is a whole number of microseconds from the base.
TEST_F(IpStreams, RatePacingAtATenthOfAPictureASecondOrLessStaysAFiniteWait)
{
    struct Row
    {
        const char* pcName;
        double dRate; // measured and nominal
        uint64_t ui64FirstStepUs;
    };
    const Row rows[] = {
        {"0.2: the adjustment applies", 0.2, 10000000},
        {"0.1: the adjustment would stop the pacing", 0.1, 10000000},
        {"0.05: the adjustment would turn it back", 0.05, 20000000},
        {"1e-300: the wait is held", 1e-300, 9007199254740992ull},
    };
    uint32_t n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        const uint32_t index = RowStream(n);
        PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
        const uint64_t start = FirstRatePacedPass(index, row.dRate, row.dRate, {1000, 1016, 1032, 1048, 1064});
        EXPECT_EQ(-0.1, Ip().Pacing().dAdjust);
        EXPECT_EQ(start + row.ui64FirstStepUs, Ip().Pacing().ui64NextDue);
        EXPECT_GT(delay.dNominalRate, 0.0);
        Ip().ReleaseHeld();
        EndRowStream(n);
        ++n;
    }
}

TEST_F(IpStreams, TimePacingFollowsThePictureTimesAndRebasesOnJumps)
{
    const uint32_t index = QuietStream();
    // Only this thread's waits move the test clock.
    HoldServiceThreads();
    PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
    delay.uiFrameRateState = 1;
    FillRing(delay, Decoder(index), {1000, 1040, 1080, 70000, 64000, 64040});
    const uint64_t start = OsServices::GetTimeInUs();
    Ip().DelayPass(index);
    EXPECT_EQ(start + 40000u, Ip().Pacing().ui64NextDue);
    while (delay.uiReadIndex == 1)
        Ip().DelayPass(index);
    EXPECT_EQ(start + 80000u, Ip().Pacing().ui64NextDue);
    // 70000 is more than 60000 ms ahead: the clock rebases, no wait.
    while (delay.uiReadIndex == 2)
        Ip().DelayPass(index);
    uint64_t now = OsServices::GetTimeInUs();
    EXPECT_EQ(now + 40000u, Ip().Pacing().ui64NextDue);
    EXPECT_EQ(70000u - 40u, Ip().Pacing().ui64BaseTime);
    // 64000 is more than 5000 ms back: rebased again.
    while (delay.uiReadIndex == 3)
        Ip().DelayPass(index);
    now = OsServices::GetTimeInUs();
    EXPECT_EQ(64000u - 40u, Ip().Pacing().ui64BaseTime);
    EXPECT_EQ(now + 40000u, Ip().Pacing().ui64NextDue);
}

TEST_F(IpStreams, ADryRingRepeatsTheLastPictureAndAFlushStartsThePrefillAgain)
{
    const uint32_t index = QuietStream();
    // Only this thread's waits move the test clock.
    HoldServiceThreads();
    Ip().Slot(index).uiBuffersQueued.store(1);
    PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
    delay.uiFrameRateState = 1;
    FillRing(delay, Decoder(index), {1000, 1040});
    Ip().DelayPass(index); // shows 1000, next 1040
    while (delay.uiReadIndex == 1 && Ip().Pacing().ui64NextTime == 1040 &&
           OsServices::GetTimeInUs() < Ip().Pacing().ui64NextDue)
        Ip().DelayPass(index);
    const uint64_t sent = SentOnMainQueue();
    Ip().DelayPass(index); // 1040 shown again: the ring is dry, a repeat
    WaitEvents(sent, 1);
    EXPECT_EQ(1u, delay.uiReadIndex);
    EXPECT_EQ(1080u, delay.aoPictures[1].ui64TimeMs);
    EXPECT_EQ((IpEvent{8, kInputId, 0, 1, 5}), EventsOfKind(PAVO_NOTIFY_FRAME_DROPPED).back());

    delay.uiFlushRequest = 1;
    while (delay.uiPrefillCount == 0)
        Ip().DelayPass(index);
    EXPECT_EQ(5u, delay.uiPrefillCount);
    EXPECT_EQ(0u, delay.uiWriteIndex);
    EXPECT_EQ(0u, delay.uiReadIndex);
    EXPECT_EQ(0u, delay.uiFlushRequest);
    EXPECT_EQ(0.0, delay.dMeasuredRate);
    EXPECT_EQ(0u, AurivoxStandIn_PicturesLent(Decoder(index)));
    EXPECT_EQ(0u, Ip().Pacing().uiStarted);
}

TEST_F(IpStreams, UsageSumsTheDecodedStreamsAndProbesTheAddress)
{
    AurivoxStandIn_SetBppOverride(kRgb32, 32);
    PAVO_Attrib_GetBoardIpResourceUsage_In in{};
    in.oBase.eType = PAVO_GetBoardIpResourceUsage;
    in.oBase.uiReplyWanted = 1;
    std::strcpy(in.acAddress, "10.9.9.9:1234");
    PAVO_Attrib_GetBoardIpResourceUsage_Out out{};
    ASSERT_EQ(0u, Server().GetBoardIpResourceUsage(&in, &out));
    EXPECT_EQ(0u, out.uiLoad);
    EXPECT_EQ(1u, out.uiReachable);
    EXPECT_TRUE(AurivoxStandIn_Receivers().empty());
    const uint32_t expected[] = {1000, 2000, 3000};
    for (uint32_t n = 0; n < 3; ++n)
    {
        SCOPED_TRACE(n);
        const uint32_t index = QuietStream(kStreamId + n, kInputId + n);
        PAVO_Attrib_CreateDecoder_In create{};
        create.oBase.eType = PAVO_CreateDecoder;
        create.ui64Id = kStreamId + n;
        ASSERT_EQ(0u, Server().CreateDecoder(&create, nullptr));
        {
            PAVOServer::AutoMutex lock(Server(), Ip().Slot(index).poInputLock);
            lock.Lock();
            PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
            delay.oSource.uiVisibleWidth = 3840;
            delay.oSource.uiVisibleHeight = 2160;
            delay.oSource.eCaptureFormat = kRgb32;
            delay.uiFrameRateState = 2;
            delay.uiFrameRateNumerator = 60;
            delay.uiFrameRateDenominator = 1;
        }
        ASSERT_EQ(0u, Server().GetBoardIpResourceUsage(&in, &out));
        EXPECT_EQ(expected[n], out.uiLoad);
    }
    // A stream without rate from the stream adds nothing.
    {
        PAVOServer::AutoMutex lock(Server(), Ip().Slot(2).poInputLock);
        lock.Lock();
        Ip().Delay(2)->uiFrameRateState = 1;
    }
    ASSERT_EQ(0u, Server().GetBoardIpResourceUsage(&in, &out));
    EXPECT_EQ(2000u, out.uiLoad);

    // No receiver in either mode: reachable 0, status 0.
    AurivoxStandIn_ScriptConnect(false, {}, false);
    AurivoxStandIn_ScriptConnect(true, {}, false);
    const uint32_t unicast = AurivoxStandIn_ConnectAttempts(false);
    const uint32_t multicast = AurivoxStandIn_ConnectAttempts(true);
    ASSERT_EQ(0u, Server().GetBoardIpResourceUsage(&in, &out));
    EXPECT_EQ(0u, out.uiReachable);
    // One attempt in each mode, unicast first.
    EXPECT_EQ(unicast + 1, AurivoxStandIn_ConnectAttempts(false));
    EXPECT_EQ(multicast + 1, AurivoxStandIn_ConnectAttempts(true));
    EXPECT_EQ("225.9.9.9", AurivoxStandIn_LastConnectAttempt().oGroup);
    // An address that does not end inside its field.
    std::memset(in.acAddress, 'a', sizeof(in.acAddress));
    EXPECT_EQ(3u, Server().GetBoardIpResourceUsage(&in, &out));
    AurivoxStandIn_SetBppOverride(kRgb32, 0);
}

TEST_F(IpStreams, MulticastGroupsComeFromTheAddress)
{
    struct Row
    {
        const char* pcAddress;
        const char* pcGroup;
    };
    const Row rows[] = {
        {"10.1.2.3:5000", "225.1.2.3"},
        {"udp://10.1.2.3/x", "225.1.2.3"},
        {"192.168.100.200:1", "225.168.100.200"},
        {"localhost:5000", "225.0.0.1"},
        {".1.2.3", "225.0.0.1"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcAddress);
        char address[PAVO_ADDRESS_SIZE] = {};
        std::strcpy(address, row.pcAddress);
        tagLNetStreamer_Private* receiver = nullptr;
        ASSERT_EQ(0u, Server().CreateLNetStreamer(address, 1, 1, 1, 0, &receiver, 1, 1, nullptr, -1));
        EXPECT_EQ(row.pcGroup, AurivoxStandIn_Receiver(receiver).oGroup);
        EXPECT_EQ(0x10818u, AurivoxStandIn_Receiver(receiver).uiFlags);
        EXPECT_EQ(row.pcAddress, AurivoxStandIn_Receiver(receiver).oAddress);
        LNetStreamer_Destroy(receiver);
    }
    // Without network nothing is tried.
    SimPavoAppliance::SetInterfaces({});
    char address[PAVO_ADDRESS_SIZE] = "10.1.2.3:5000";
    tagLNetStreamer_Private* receiver = nullptr;
    const uint32_t before = AurivoxStandIn_ConnectAttempts(false);
    EXPECT_EQ(15u, Server().CreateLNetStreamer(address, 1, 1, 1, 0, &receiver, 0, 1, nullptr, -1));
    EXPECT_EQ(before, AurivoxStandIn_ConnectAttempts(false));
}

TEST_F(IpStreams, ADecoderThatWillNotGoIsTriedAHundredTimesThenLeft)
{
    const uint32_t index = QuietStream();
    Decoding(index);
    LH264D_OBJECT* decoder = Decoder(index);
    AurivoxStandIn_FailRelease(decoder, 0xFFFFFFFFu);
    AurivoxStandIn_FailEndStream(decoder, 0xFFFFFFFFu);
    AurivoxStandIn_FailDestroy(decoder, 0xFFFFFFFFu);
    HoldServiceThreads();
    Peer().TakeErrorCodes();
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(0u, Server().DisconnectIpByteStream(kStreamId, 1));
    // The picture: 100 retries of 1 ms; the end of stream the same; the
    // destroy 100 retries of 10 ms. Then the stream is gone, the decoder left.
    EXPECT_EQ((100ull + 100ull + 1000ull) * 1000000ull, OsServicesTestClock_GetNs() - start);
    EXPECT_EQ((std::vector<int>{266, 266}), Peer().TakeErrorCodes());
    EXPECT_EQ(101u, AurivoxStandIn_DecoderCallCount(decoder, "LH264D_Destroy"));
    EXPECT_EQ(101u, AurivoxStandIn_DecoderCallCount(decoder, "LH264D_ReleasePicture"));
    EXPECT_EQ(0u, Ip().StreamCount());
    EXPECT_EQ(nullptr, Ip().Stream(index));
    // The test gives the decoder's picture up and ends it itself.
    ASSERT_EQ(1u, AurivoxStandIn_Decoders().size());
    AurivoxStandIn_FailDestroy(decoder, 0);
    AurivoxStandIn_SetAbortOnMisuse(false);
    EXPECT_EQ(0, LH264D_Destroy(decoder));
    EXPECT_EQ(1u, AurivoxStandIn_MisuseCount()); // its lent picture
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
}

// A picture due waits at most one picture period past its due time for
// every target of the input to have a buffer queued; an input without
// targets is ready at once.
TEST_F(IpStreams, APictureWaitsUpToOnePeriodForTheInputsTargets)
{
    struct Row
    {
        const char* pcName;
        bool bTarget;
        uint64_t ui64WaitUs;
    };
    const Row rows[] = {
        {"no target: shown when due", false, 0},
        {"a target without a buffer: one period at 60 per second", true, 16000},
    };
    uint32_t n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        const uint32_t index = QuietStream(kStreamId + n, kInputId + n);
        // A target waits for the picture format (the first picture's).
        Decoding(index);
        if (row.bTarget)
        {
            ASSERT_EQ(0u, CreateTarget(kInputId + n, 0x500 + n));
        }
        // Only this thread's waits move the test clock.
        HoldServiceThreads();
        PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
        FillRingAt60(delay, Decoder(index), {1016, 1033, 1050, 1066, 1083, 1100});
        Ip().ResetPacing();
        Ip().DelayPass(index);
        const uint64_t due = Ip().Pacing().ui64NextDue;
        while (delay.uiReadIndex == 1)
            Ip().DelayPass(index);
        const uint64_t now = OsServices::GetTimeInUs();
        EXPECT_GE(now + 100, due + row.ui64WaitUs);
        EXPECT_LT(now, due + row.ui64WaitUs + 1000);
        if (row.bTarget)
        {
            EXPECT_EQ(0u, DeleteTarget(0x500 + n));
        }
        Ip().ReleaseHeld();
        EndRowStream(n);
        ++n;
    }
}

// A target on a transform that takes every other frame: the frame it leaves
// completes unwritten and submits nothing, so the pass that shows the next
// picture has no work queue of it to wait for (none is handed to the library).
TEST_F(IpStreams, AFrameLeftByRateThinningLeavesNoWorkQueueToWaitFor)
{
    const uint32_t index = QuietStream();
    AurivoxStandIn_DecodeIntoBuffers(Decoder(index));
    Decoding(index);
    const uint64_t transform = 0x0000000300000015ull;
    PAVO_Attrib_CreateFrameTransform_In create = {{PAVO_CreateFrameTransform, 0}, kInputId, transform};
    ASSERT_EQ(0u, Server().CreateFrameTransform(&create, nullptr));
    PAVO_Attrib_SetFrameTransform_In set = {{PAVO_SetFrameTransform, 0}, transform, {}};
    set.auiParams[15] = 1; // colour output
    set.auiParams[16] = 1; // thinning 1 / 2
    set.auiParams[17] = 1;
    set.auiParams[18] = 2;
    ASSERT_EQ(0u, Server().SetFrameTransform(&set, nullptr));
    ASSERT_EQ(0u, CreateTarget(transform, 0x501));
    for (uint64_t buffer : {0x601ull, 0x602ull})
    {
        ASSERT_EQ(0u, CreateBoardBuffer(buffer, 1920, 1080, Server().TranslatePixelFormat_AurivoxToPAVO(kYuv, 1)));
        ASSERT_EQ(0u, AddBuffer(0x501, buffer));
    }
    HoldServiceThreads();
    PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
    FillRingAt60(delay, Decoder(index), {1016, 1033, 1050, 1066, 1083, 1100});
    Ip().ResetPacing();
    // The first picture is taken, the second left; the third's pass waits
    // for what the first two submitted.
    while (delay.uiReadIndex < 3)
        Ip().DelayPass(index);
    for (uint64_t buffer : {0x601ull, 0x602ull})
        EXPECT_EQ(1u, Peer().FrameBuffer(buffer)->uiQueued.load());
    EXPECT_EQ(2u, Peer().CompletionCount(128 + index));
    PAVOServer::InputStreamInfo& slot = Ip().Slot(index);
    EXPECT_EQ(nullptr, slot.oDeviceThreads.Find(nullptr));
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
    OsServicesTestClock_ReleaseSleeps();
    while (Peer().CompletionPass() != 0)
    {
    }
    // The work the first picture submitted runs on the stand-in's queue
    // threads, at the machine's speed; the delete's own wait for it is bounded
    // in real time, so the test waits for that work first.
    PAVOServer::TargetMap::Pair* target = slot.oTargets.Find(0x501);
    ASSERT_NE(nullptr, target);
    for (LDEVICETHREAD_OBJECT* queue : {target->m_oValue->oEngines.poBlitThread, target->m_oValue->oEngines.poProcessingThread})
    {
        if (queue != nullptr)
        {
            ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(queue, ~0ull, ~0ull, 0xFFFFFFFFu));
        }
    }
    EXPECT_EQ(0u, DeleteTarget(0x501));
    Ip().ReleaseHeld();
}

// A disconnection with targets on the decoded input: the tear-down takes
// them apart as their delete does (table, directories, the client's
// transforms, the work queues), every buffer queued on them or on its way
// comes back, and the slot is free for a new stream.
TEST_F(IpStreams, DisconnectionTakesTheDecodedInputsTargetsApartAndHandsTheirBuffersBack)
{
    const uint32_t queues = AurivoxStandIn_QueueCount();
    const uint32_t index = QuietStream();
    Decoding(index);
    const uint64_t transform = 0x0000000300000015ull;
    PAVO_Attrib_CreateFrameTransform_In create = {{PAVO_CreateFrameTransform, 0}, kInputId, transform};
    ASSERT_EQ(0u, Server().CreateFrameTransform(&create, nullptr));
    ASSERT_EQ(0u, CreateTarget(kInputId, 0x501));
    ASSERT_EQ(0u, CreateTarget(transform, 0x502));
    const tagPAVO_PixelFormat format = Server().TranslatePixelFormat_AurivoxToPAVO(kYuv, 1);
    for (uint64_t buffer : {0x601ull, 0x602ull})
        ASSERT_EQ(0u, CreateBoardBuffer(buffer, 64, 16, format));
    ASSERT_EQ(0u, AddBuffer(0x501, 0x601));
    ASSERT_EQ(0u, AddBuffer(0x502, 0x602));
    HoldServiceThreads();
    // 0x602 is on its way: off its target, on the completion list.
    PAVOServer::InputStreamInfo& slot = Ip().Slot(index);
    PAVOServer::TargetMap::Pair* target = slot.oTargets.Find(0x502);
    ASSERT_NE(nullptr, target);
    auto* entry = static_cast<PAVOServer::FrameBuffersInTargetEntry*>(target->m_oValue->poBufferQueue->PopFront());
    uint64_t submitted = 0;
    ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(target->m_oValue->oEngines.poBlitThread, &submitted));
    entry->poThread = target->m_oValue->oEngines.poBlitThread;
    entry->ui64Tag = submitted + 1;
    Peer().AppendCompletion(128 + index, entry);
    ASSERT_EQ(2u, Peer().TargetDirectoryCount());

    ASSERT_EQ(0u, Server().DisconnectIpByteStream(kStreamId, 1));
    EXPECT_EQ(0u, Peer().TargetDirectoryCount());
    EXPECT_EQ(0u, Peer().TargetSlot(0));
    EXPECT_EQ(0u, Peer().TargetSlot(1));
    EXPECT_EQ(0u, slot.oTargets.GetCount());
    EXPECT_EQ(0u, slot.oTransforms.GetCount());
    EXPECT_EQ(0u, slot.oDefaultTransforms.GetCount());
    EXPECT_EQ(0u, slot.oDeviceThreads.GetCount());
    EXPECT_TRUE(Peer().Checker().IsInputReady(128 + index));
    EXPECT_EQ(queues, AurivoxStandIn_QueueCount());
    for (uint64_t buffer : {0x601ull, 0x602ull})
        EXPECT_EQ(0u, Peer().FrameBuffer(buffer)->uiQueued.load());
    PAVO_Attrib_SetFrameTransform_In set = {{PAVO_SetFrameTransform, 0}, transform, {}};
    EXPECT_EQ(3u, Server().SetFrameTransform(&set, nullptr));
    EXPECT_EQ(3u, DeleteTarget(0x501));
    // Nothing waits on the buffers; no pass meets a queue that is gone.
    const uint64_t start = OsServicesTestClock_GetNs();
    for (uint64_t buffer : {0x601ull, 0x602ull})
    {
        EXPECT_EQ(0u, RemoveBuffer(buffer));
        EXPECT_EQ(0u, Server().DestroyFrameBuffer(buffer, 1));
    }
    EXPECT_EQ(start, OsServicesTestClock_GetNs());
    EXPECT_EQ(0u, Peer().CompletionPass());
    EXPECT_EQ(0u, Peer().ReleaseDiscardedBatch());
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
    // The index and the ids are free for a new stream.
    OsServicesTestClock_ReleaseSleeps();
    EXPECT_EQ(index, QuietStream());
    EXPECT_EQ(0u, Server().DisconnectIpByteStream(kStreamId, 1));
}

PAVO_Attrib_GetVideoDetectionResults_In DetectionRequest(uint64_t id)
{
    PAVO_Attrib_GetVideoDetectionResults_In in{};
    in.oBase.eType = PAVO_GetVideoDetectionResults;
    in.oBase.uiReplyWanted = 1;
    in.ui64InputId = id;
    return in;
}

// A decoded stream's detection results: its picture format once the decoder
// described it, kind 3, and a vertical rate only when the stream gave one.
TEST_F(IpStreams, DetectionResultsOfADecodedStreamReportItsPictureFormat)
{
    struct Row
    {
        const char* pcName;
        tagLPixelFormat eFormat;
        uint32_t uiInterlaced;
        bool bTiming;
        uint32_t uiColourModel;
        uint32_t uiRate;
    };
    const Row rows[] = {
        {"a decoded rate of 60000/1001 reports 60", kYuv, 0, true, 2, 60},
        {"a stream without timing reports rate 0", kYuv, 0, false, 2, 0},
        {"interlaced RGB", kRgb32, 1, true, 1, 60},
    };
    uint32_t n = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pcName);
        const uint32_t index = RowStream(n);
        Ip().ResetDecoderPasses();
        Ip().Output(index)->uiOutputState = 1;
        AurivoxStandIn_StreamFormat format;
        format.eFormat = row.eFormat;
        format.uiWidth = 1280;
        format.uiHeight = 720;
        format.uiFieldMode = row.uiInterlaced;
        AurivoxStandIn_SetStreamFormat(Decoder(index), format);
        DecodePicture(index, Picture(0, 4, row.bTiming ? 3 : 1));
        PAVO_Attrib_GetVideoDetectionResults_In in = DetectionRequest(kInputId + n);
        PAVO_Attrib_GetVideoDetectionResults_Out out;
        std::memset(&out, 0xA5, sizeof(out));
        ASSERT_EQ(0u, Server().GetVideoDetectionResults(&in, &out));
        EXPECT_EQ(1u, out.uiSignalPresent);
        EXPECT_EQ(3u, out.uiSignalKind);
        const uint32_t timing[11] = {1280, 720, row.uiRate, 0, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t i = 0; i < 11; ++i)
            EXPECT_EQ(timing[i], out.auiTiming[i]) << "timing word " << i;
        EXPECT_EQ(0u, out.uiTimingFlags);
        EXPECT_EQ(row.uiInterlaced, out.uiInterlaced);
        EXPECT_EQ(Server().TranslatePixelFormat_AurivoxToPAVO(row.eFormat, 1), out.ePixelFormat);
        EXPECT_EQ(row.uiColourModel, out.uiColourModel);
        EndRowStream(n);
        ++n;
    }
}

// Until the decoder described the stream the command waits, 1002 checks
// 10 ms apart on the test clock, then answers 15; a stream removed during
// the wait answers 3.
TEST_F(IpStreams, DetectionResultsWaitAboutTenSecondsForTheStreamsDescription)
{
    const uint32_t index = QuietStream();
    HoldServiceThreads();
    PAVO_Attrib_GetVideoDetectionResults_In in = DetectionRequest(kInputId);
    PAVO_Attrib_GetVideoDetectionResults_Out out{};
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, Server().GetVideoDetectionResults(&in, &out));
    EXPECT_EQ(1001ull * 10 * 1000000ull, OsServicesTestClock_GetNs() - start);

    // The command waits in its sleep (held) while the record goes.
    uint32_t status = 0;
    std::thread command([&] { status = Server().GetVideoDetectionResults(&in, &out); });
    OsServicesTestClock_WaitForHeldSleeps(2); // the completion thread and the command
    PAVOServer::InputStreamInfo& slot = Ip().Slot(index);
    ASSERT_TRUE(Peer().Os().Mutex_Acquire(slot.poInputLock, 0xFFFFFFFFu));
    PAVOServer::FrameInputInfo* record = slot.poFrameInput;
    slot.poFrameInput = nullptr;
    Peer().Os().Mutex_Release(slot.poInputLock);
    OsServicesTestClock_PassHeldSleeps();
    command.join();
    EXPECT_EQ(3u, status);
    ASSERT_TRUE(Peer().Os().Mutex_Acquire(slot.poInputLock, 0xFFFFFFFFu));
    slot.poFrameInput = record;
    Peer().Os().Mutex_Release(slot.poInputLock);
}

const uint64_t kBus = 0x40000000ull;
const uint32_t kSmallWidth = 64;
const uint32_t kSmallHeight = 36;
const uint64_t kPictureUs = 1001000000ull / 60000; // 16683 µs, rounded down

// The client's side of the decoded road: one frame buffer in its memory,
// queued on a target of the stream's input.
struct IpStreamsIntoClientMemory : public IpStreams
{
    void TearDown() override
    {
        IpStreams::TearDown();
        AurivoxStandIn_UnmapBus(kBus);
    }
    LDEVICETHREAD_OBJECT* BlitQueue(uint32_t index, uint64_t target)
    {
        PAVOServer::InputStreamInfo& slot = Ip().Slot(index);
        PAVOServer::AutoMutex lock(Server(), slot.poSlotLock);
        lock.Lock();
        PAVOServer::TargetMap::Pair* pair = slot.oTargets.Find(target);
        return pair == nullptr ? nullptr : pair->m_oValue->oEngines.poBlitThread;
    }
    // The decoder's k-th picture, word for word, in the client's memory.
    bool HoldsPicture(uint32_t k) const
    {
        return AurivoxStandIn_HoldsPattern(m_oMemory.data(), kSmallWidth * 2, kSmallWidth * 2, kSmallHeight, k);
    }
    std::vector<uint8_t> m_oMemory;
};

// A decoded picture goes through a target into the client's buffer: the
// memory holds the picture's bytes, the frame-transferred notification
// follows its copy, and with the decoder giving pictures at the stream's
// rate of 60000/1001 the deliveries come at that rate, none dropped or
// repeated.
TEST_F(IpStreamsIntoClientMemory, DecodedPicturesReachClientMemoryAt60000Per1001PerSecond)
{
    const uint32_t index = QuietStream();
    LH264D_OBJECT* decoder = Decoder(index);
    AurivoxStandIn_DecodeIntoBuffers(decoder);
    AurivoxStandIn_StreamFormat format;
    format.eFormat = kYuv;
    format.uiWidth = kSmallWidth;
    format.uiHeight = kSmallHeight;
    AurivoxStandIn_SetStreamFormat(decoder, format);
    Ip().Output(index)->uiOutputState = 1;
    // Only this thread's waits move the test clock. The decoder gives one
    // picture per period of the stream's rate, the first one with the
    // stream's format and timing (60000 / 1001).
    HoldServiceThreads();
    uint32_t decoded = 0;
    uint64_t nextPictureUs = OsServices::GetTimeInUs();
    auto decodeDue = [&] {
        while (OsServices::GetTimeInUs() >= nextPictureUs)
        {
            DecodePicture(index, Picture(16 * decoded, 4, decoded == 0 ? 3 : 0));
            ++decoded;
            nextPictureUs += kPictureUs;
        }
    };
    for (uint32_t i = 0; i < 5; ++i)
    {
        decodeDue();
        OsServicesTestClock_Advance(kPictureUs * 1000);
    }
    ASSERT_EQ(0u, Ip().Delay(index)->uiPrefillCount);
    ASSERT_EQ(60000u, Ip().Delay(index)->uiFrameRateNumerator);
    ASSERT_EQ(1001u, Ip().Delay(index)->uiFrameRateDenominator);

    m_oMemory.assign(kSmallWidth * kSmallHeight * 2, 0);
    AurivoxStandIn_MapBus(kBus, m_oMemory.data(), m_oMemory.size());
    const tagPAVO_PixelFormat clientFormat = Server().TranslatePixelFormat_AurivoxToPAVO(kYuv, 1);
    ASSERT_EQ(0u, CreateClientBuffer(0x99, kSmallWidth, kSmallHeight, clientFormat, kSmallWidth * 2, kBus));
    ASSERT_EQ(0u, CreateTarget(kInputId, 0x55));
    LDEVICETHREAD_OBJECT* blit = BlitQueue(index, 0x55);
    ASSERT_NE(nullptr, blit);
    Server().ActivateNotifications(0x1F0000u | PAVO_NOTIFY_FRAME_DROPPED | PAVO_NOTIFY_FRAME_TRANSFERRED);

    // Each round the client queues its buffer, the delay buffer shows the
    // next picture, the copy runs and the completion pass hands the buffer
    // back with its notification.
    // The count starts a second in, once the rate measured at the decoder
    // has settled after the target's set-up.
    const uint32_t settle = 60;
    const uint64_t spanUs = 5000000;
    std::vector<uint64_t> stamps;
    for (uint32_t round = 0; stamps.size() <= settle || stamps.back() < stamps[settle] + spanUs; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(0u, AddBuffer(0x55, 0x99));
        const uint32_t read = Ip().Delay(index)->uiReadIndex;
        while (Ip().Delay(index)->uiReadIndex == read)
        {
            decodeDue();
            Ip().DelayPass(index);
        }
        ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(blit, ~0ull, ~0ull, 0xFFFFFFFFu));
        ASSERT_TRUE(HoldsPicture(round + 1));
        ASSERT_EQ(1u, Peer().CompletionPass());
        ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(blit, ~0ull, ~0ull, 0xFFFFFFFFu));
        const std::vector<IpEvent> transferred = EventsOfKind(PAVO_NOTIFY_FRAME_TRANSFERRED);
        ASSERT_EQ(round + 1, transferred.size());
        EXPECT_EQ(0x99u, transferred.back().ui64Value1);
        stamps.push_back(transferred.back().ui64Value2);
    }
    EXPECT_TRUE(EventsOfKind(PAVO_NOTIFY_FRAME_DROPPED).empty());
    // Each stamp is the picture's due time. 5 s at 60000/1001 per second:
    // 299.7 deliveries; the ring's fill moves by a picture or two around
    // its five.
    const size_t delivered = stamps.size() - 1 - settle;
    EXPECT_GE(delivered, 298u);
    EXPECT_LE(delivered, 301u);
    EXPECT_EQ(0u, DeleteTarget(0x55));
}

// The profiles of the three stream threads: their prefixes, full-path and
// idle values and counter counts.
TEST(IpStreamProfiles, EachThreadClassifiesItsPassesAndReportsItsCounters)
{
    struct Row
    {
        const PAVOThreadProfileKind* poKind;
        std::vector<uint32_t> oOk;
        std::vector<uint32_t> oWait;
        const char* pcLine;
    };
    const Row rows[] = {
        {&g_oIpStreamProfileKind, {0x3F8F83, 0x3FFF83}, {0},
         "IpStreamCapture[0x0060000000000022] -  Ok:  2, Wait:  1, Other: ( 1, --, --, --, --, --, --, --, --, --, "
         "--, --, --, --, --, --, --, --, --, --, --, --), Fail: (--, --, --, --, --, --, --, --, --, --, --, --, "
         "--, --, --, --, --, --, --, --, --, --, --,  1)\n"},
        {&g_oDecoderProfileKind, {0x1EF, 0x1FF}, {0},
         "DecoderCapture [0x0060000000000022] -  Ok:  2, Wait:  1, Other: ( 1, --, --, --, --, --, --, --, --), "
         "Fail: (--, --, --, --, --, --, --, --, --, --, --, --, --, --, --,  1)\n"},
        {&g_oDelayBufferProfileKind, {0xFF}, {0x0F, 0x20F},
         "DelayBufCapture[0x0060000000000022] -  Ok:  1, Wait:  2, Other: ( 1, --, --, --, --, --, --, --, --, --, "
         "--, --, --), Fail: (--, --, --, --, --, --, --, --, --, --, --, --,  1)\n"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.poKind->pszPrefix);
        SimPavoAppliance::Reset();
        PAVOThreadProfile profile(*row.poKind, kInputId);
        profile.BeginPass(1000);
        auto pass = [&](uint32_t progress) {
            for (uint32_t bit = 0; bit < 32; ++bit)
            {
                if ((progress >> bit) & 1u)
                    profile.Progress(bit);
            }
            profile.BeginPass(1000);
        };
        for (uint32_t ok : row.oOk)
            pass(ok);
        for (uint32_t wait : row.oWait)
            pass(wait);
        // A pass with a failure counts its bits, whatever its progress.
        profile.Progress(0);
        profile.Failure(row.poKind->uiFailureCounters - 1);
        profile.BeginPass(1000);
        EXPECT_EQ(row.pcLine, profile.ReportLine());
        EXPECT_TRUE(SimPavoAppliance::SysLogLines().empty());
    }
}

// With profiling on, a delay-buffer pass that shows a rate-paced picture
// goes through steps 0 to 7; without a target frame processing answers
// that none took it (failure 7), so the pass counts its bits. One that
// sleeps until the next picture is due is a Wait pass.
TEST_F(IpStreams, DelayPassesMarkTheirStepsInTheThreadProfile)
{
    const uint32_t index = QuietStream();
    HoldServiceThreads();
    PAVOServer::DelayBufferInfo& delay = *Ip().Delay(index);
    FillRingAt60(delay, Decoder(index), {1000, 1016, 1033, 1050, 1066, 1083});
    Ip().ResetPacing();
    PAVOThreadProfile profile(g_oDelayBufferProfileKind, kInputId);
    Ip().ProfilePasses(nullptr, &profile);
    profile.BeginPass(0);
    Ip().DelayPass(index); // the first picture, shown
    profile.BeginPass(0);
    Ip().DelayPass(index); // the second is not yet due: a sleep
    profile.BeginPass(0);
    EXPECT_EQ("DelayBufCapture[0x0060000000000022] -  Ok:  0, Wait:  1, Other: ( 1,  1,  1,  1,  1,  1,  1,  1, --, "
              "--, --, --, --), Fail: (--, --, --, --, --, --, --,  1, --, --, --, --, --)\n",
              profile.ReportLine());
    Ip().ProfilePasses(nullptr, nullptr);
}

// A disconnection whose delete of a decoded input's target gives up (the
// frame path holds the target past the delete's waits) fails with the
// delete's status and the failed disconnection event, and the stream stays
// whole: its input, its target and the target's engines, its delay-buffer
// thread. No target is left
// naming a freed input; the next try, once the target is let go, takes it
// all apart.
TEST_F(IpStreams, ADisconnectionWhoseTargetDeleteGivesUpFailsAndLeavesTheStreamWhole)
{
    const uint32_t queues = AurivoxStandIn_QueueCount();
    const uint32_t index = QuietStream();
    Decoding(index);
    ASSERT_EQ(0u, CreateTarget(kInputId, 0x501));
    PAVO_Attrib_CreateDecoder_In create = {{PAVO_CreateDecoder, 0}, kStreamId};
    ASSERT_EQ(0u, Server().CreateDecoder(&create, nullptr));
    HoldServiceThreads();
    ASSERT_TRUE(Ip().SetTargetBusy(index, 0x501, true));
    IpEvent event{};
    EXPECT_EQ(15u, Disconnect(kStreamId, event));
    EXPECT_EQ((IpEvent{0x20000, kStreamId, 3, 0, 0}), event);
    EXPECT_EQ(1u, Ip().StreamCount());
    EXPECT_EQ(128u + index, Ip().InputSlotOf(kInputId));
    EXPECT_NE(nullptr, Ip().Stream(index));
    EXPECT_NE(nullptr, Ip().Slot(index).oTargets.Find(0x501));
    EXPECT_EQ(1u, Peer().TargetDirectoryCount());
    EXPECT_TRUE(Ip().DelayThread(index));
    ASSERT_NE(nullptr, Ip().Delay(index));
    EXPECT_EQ(1u, Ip().Delay(index)->uiTargetCount);

    // The delay-buffer thread runs free again to see its stop.
    OsServicesTestClock_ReleaseSleeps();
    ASSERT_TRUE(Ip().SetTargetBusy(index, 0x501, false));
    EXPECT_EQ(0u, Disconnect(kStreamId, event));
    EXPECT_EQ((IpEvent{0x20000, kStreamId, 2, 0, 0}), event);
    EXPECT_EQ(0u, Ip().StreamCount());
    EXPECT_EQ(0u, Ip().InputCount());
    EXPECT_EQ(0u, Peer().TargetDirectoryCount());
    EXPECT_FALSE(Ip().DelayThread(index));
    EXPECT_EQ(queues, AurivoxStandIn_QueueCount());
}

// A receive thread that gives up tears its stream down on its own thread
// while the client's commands go on. The tear-down is held inside the
// delete of the decoded input's target (the frame path holds the target);
// in that window the main thread sends one command. Afterwards every stream
// is found by its input id, no target or delay-buffer thread outlives its
// stream, and the index and ids serve a new stream.
TEST_F(IpStreams, CommandsDuringASelfTearDownLeaveNothingOfTheOldStreamAndBreakNoNewOne)
{
    struct Row
    {
        const char* szCase;
        std::function<void()> oCommand;
    };
    const uint64_t newStream = kStreamId + 1;
    const Row rows[] = {
        {"a new stream on the same input id",
         [this, newStream] {
             PAVO_Attrib_CreateIpByteStream_In record = CreateRecord(newStream, kInputId);
             record.uiConnectionTimeout = 0xFFFFFFFFu; // connected, it waits for media
             Create(record);
         }},
        // Either answers 0 or 3; neither leaves a thread behind.
        {"command 41 on the stream",
         [this] {
             PAVO_Attrib_CreateDecoder_In in = {{PAVO_CreateDecoder, 0}, kStreamId};
             EXPECT_THAT(Server().CreateDecoder(&in, nullptr), ::testing::AnyOf(0u, 3u));
         }},
        {"command 43 on the stream's input",
         [this] {
             PAVO_Attrib_DeleteDecoder_In in = {{PAVO_DeleteDecoder, 0}, kInputId};
             EXPECT_THAT(Server().DeleteDecoder_Wrapper(&in, nullptr), ::testing::AnyOf(0u, 3u));
         }},
        {"a target on the stream's input",
         [this] { EXPECT_NE(0u, CreateTarget(kInputId, 0x502)); }},
    };
    const uint32_t queues = AurivoxStandIn_QueueCount();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const uint32_t index = QuietStream();
        ASSERT_LT(index, 128u);
        Decoding(index);
        ASSERT_EQ(0u, CreateTarget(kInputId, 0x501));
        ASSERT_TRUE(Ip().SetTargetBusy(index, 0x501, true));
        HoldServiceThreads();
        SimPavoAppliance::SetInterfaces({});
        const uint64_t sent = SentOnMainQueue();
        ASSERT_TRUE(Ip().StartReceiveThread(index));
        // Neither mode connects: the thread gives up and waits out its pass.
        WaitEvents(sent, 1);
        EXPECT_EQ((IpEvent{0x10000, kStreamId, 3, 0, 0}), Events().back());
        OsServicesTestClock_WaitForHeldSleeps(2); // the completion and receive threads
        OsServicesTestClock_PassHeldSleeps();
        // The tear-down polls the busy target; the completion thread waits again.
        OsServicesTestClock_WaitForHeldSleeps(2);
        SimPavoAppliance::SetInterfaces({{"eth0", AF_INET, IFF_UP | IFF_RUNNING, false}});
        row.oCommand();
        ASSERT_TRUE(Ip().SetTargetBusy(index, 0x501, false));
        OsServicesTestClock_ReleaseSleeps();
        Ip().JoinReceiveThread(index);

        EXPECT_EQ(nullptr, Ip().Stream(index));
        EXPECT_FALSE(Ip().DelayThread(index));
        EXPECT_EQ(0u, Peer().TargetDirectoryCount());
        for (uint32_t i = 0; i < 128; ++i)
        {
            if (Ip().Stream(i) != nullptr)
            {
                EXPECT_EQ(128u + i, Ip().InputSlotOf(Ip().Stream(i)->ui64InputId)) << "stream " << i;
            }
        }
        // What the window left: a stray thread is stopped, a stream is ended.
        Ip().JoinDelayThread(index);
        Server().DisconnectIpByteStream(newStream, 1);
        EXPECT_EQ(0u, Ip().StreamCount());
        EXPECT_EQ(0u, Ip().InputCount());
        EXPECT_EQ(queues, AurivoxStandIn_QueueCount());
        // The index and both ids serve a new stream, found by its input id.
        const uint32_t again = QuietStream();
        EXPECT_EQ(index, again);
        EXPECT_EQ(128u + again, Ip().InputSlotOf(kInputId));
        Server().DisconnectIpByteStream(kStreamId, 1);
    }
}

} // namespace PAVOServerIpStreamsTests
