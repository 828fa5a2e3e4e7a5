// The H.264 decoder and network receiver stand-ins: scripted answers, the
// picture pool, stream information and the receiver's events and media.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "AurivoxStandIn.h"

namespace StandInDecoderTests
{
// Runs each test on a fresh decoder that takes its input through a queue of its own. Misuse is
// counted instead of aborting the process, so a test can assert on it; the count is cleared before
// each test and aborting is switched back on afterwards. The queue is made before the decoder and
// destroyed after it. A test that destroys the decoder itself sets the pointer to null, which
// keeps TearDown from destroying it twice. Pictures are queued by script, lent by
// LH264D_GetNextPicture and handed back by LH264D_ReleasePicture; the receiver lends media in the
// same way.
struct DecoderFixture : public ::testing::Test
{
    void SetUp() override
    {
        AurivoxStandIn_SetAbortOnMisuse(false);
        AurivoxStandIn_ClearMisuse();
        AurivoxStandIn_ResetNet();
        tagLDeviceThread_Param param{0, 1, 0, {'P', 'A', 'V', 'O', 'I', 'N', 0, 0}};
        ASSERT_EQ(0, LDeviceThread_Create(Device(), &param, &m_poQueue));
        tagLH264D_Param decoder{};
        decoder.ui64InputQueue = reinterpret_cast<uint64_t>(m_poQueue);
        ASSERT_EQ(0, LH264D_Create(Device(), &decoder, &m_poDecoder));
    }
    void TearDown() override
    {
        if (m_poDecoder != nullptr)
        {
            EXPECT_EQ(0, LH264D_Destroy(m_poDecoder));
        }
        LDeviceThread_Destroy(m_poQueue);
        AurivoxStandIn_SetAbortOnMisuse(true);
    }
    // The address of a static int stands for the device, so every test in this process uses the
    // same one.
    static LDEVICE_OBJECT* Device() { return reinterpret_cast<LDEVICE_OBJECT*>(&s_iDevice); }
    static int s_iDevice;
    LDEVICETHREAD_OBJECT* m_poQueue = nullptr;
    LH264D_OBJECT* m_poDecoder = nullptr;
};
int DecoderFixture::s_iDevice = 0;

int32_t Decode(LH264D_OBJECT* decoder, uint64_t time, uint32_t size, uint32_t* consumed)
{
    // Static, so the address in the request stays valid after the call; callers must keep size at
    // or below 4096.
    static uint8_t data[4096];
    tagLH264D_DecodeRequest request{};
    request.ui64Data = reinterpret_cast<uint64_t>(data);
    request.ui64Time = time;
    request.uiSize = size;
    *consumed = 0;
    return LH264D_DecodeNALBlob(decoder, &request, consumed);
}

// A destroy ends a picture wait under way: the wait answers that the decoder
// ended (-3), is no misuse, and the decoder lives until the wait has left it.
TEST_F(DecoderFixture, DestroyEndsAPictureWaitUnderWayBeforeTheDecoderGoes)
{
    constexpr uint32_t kWaiters = 4;
    std::vector<std::atomic<int32_t>> results(kWaiters);
    std::vector<std::thread> waiters;
    for (uint32_t i = 0; i < kWaiters; ++i)
    {
        // A value other than -3, set before the thread starts, so a waiter that never stores its
        // result is noticed.
        results[i] = 1;
        waiters.emplace_back([this, &results, i] {
            tagLH264D_PictureInfo picture{};
            results[i] = LH264D_GetNextPicture(m_poDecoder, &picture, 0xFFFFFFFFu);
        });
    }
    // All four threads must be inside the wait before the destroy starts, or a late one would call
    // into a decoder that is gone.
    AurivoxStandIn_WaitForPictureWaiters(m_poDecoder, kWaiters);
    ASSERT_EQ(0, LH264D_Destroy(m_poDecoder));
    for (std::thread& t : waiters)
        t.join();
    m_poDecoder = nullptr;
    for (uint32_t i = 0; i < kWaiters; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(-3, results[i].load());
    }
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
}

TEST_F(DecoderFixture, ScriptedDecodeAnswersAndSubmissionTags)
{
    AurivoxStandIn_ScriptDecode(m_poDecoder, {{-11, 100}, {-103, 50}, {103, 0}, {-7, 0}});
    struct Row
    {
        int32_t iStatus;
        uint32_t uiConsumed;
    };
    // Refused requests, with a negative status, report the scripted count. 103 counts as accepted
    // and reports the whole 300 bytes although its entry says 0, and the fifth call finds the
    // script used up and gets 0 with 300.
    const Row rows[] = {{-11, 100}, {-103, 50}, {103, 300}, {-7, 0}, {0, 300}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.iStatus);
        uint32_t consumed = 0;
        EXPECT_EQ(row.iStatus, Decode(m_poDecoder, 40, 300, &consumed));
        EXPECT_EQ(row.uiConsumed, consumed);
    }
    // Two accepted requests: two items on the input queue.
    uint64_t tag = 0;
    LDEVICETHREAD_OBJECT* queue = nullptr;
    ASSERT_EQ(0, LH264D_GetDTInputLastSubmissionTag(m_poDecoder, &tag, &queue));
    EXPECT_EQ(m_poQueue, queue);
    EXPECT_EQ(2u, tag);
    // The call record holds refused requests too, unlike the tag, which moved only for 103 and 0.
    EXPECT_EQ(5u, AurivoxStandIn_DecodeCalls(m_poDecoder).size());
}

TEST_F(DecoderFixture, PicturesComeFromThePoolWithTheRequestTime)
{
    uint32_t consumed = 0;
    // Bit 63 is set to show that all 64 bits of the time come back with the picture.
    ASSERT_EQ(0, Decode(m_poDecoder, 40 | (1ull << 63), 10, &consumed));
    AurivoxStandIn_PictureScript picture;
    picture.uiInfoFlags = 4;
    picture.uiChangeFlags = 1;
    AurivoxStandIn_QueuePicture(m_poDecoder, picture);
    AurivoxStandIn_QueuePicture(m_poDecoder, AurivoxStandIn_PictureScript{-105});
    tagLH264D_PictureInfo info{};
    ASSERT_EQ(0, LH264D_GetNextPicture(m_poDecoder, &info, 1000));
    EXPECT_NE(0u, info.ui64Buffer);
    EXPECT_EQ(40 | (1ull << 63), info.ui64Time);
    EXPECT_EQ(4u, info.uiInfoFlags);
    EXPECT_EQ(1u, info.uiChangeFlags);
    EXPECT_EQ(1u, AurivoxStandIn_PicturesLent(m_poDecoder));
    tagLH264D_PictureInfo other{};
    EXPECT_EQ(-105, LH264D_GetNextPicture(m_poDecoder, &other, 1000));

    // One release fails on request. The picture stays lent, so the retry below must succeed, and
    // the scripted failure is not counted as a misuse.
    AurivoxStandIn_FailRelease(m_poDecoder, 1);
    EXPECT_EQ(-11, LH264D_ReleasePicture(m_poDecoder, &info));
    EXPECT_EQ(0, LH264D_ReleasePicture(m_poDecoder, &info));
    EXPECT_EQ(0u, AurivoxStandIn_PicturesLent(m_poDecoder));
    // Giving the same picture back twice is a misuse.
    EXPECT_NE(0, LH264D_ReleasePicture(m_poDecoder, &info));
    EXPECT_EQ(1u, AurivoxStandIn_MisuseCount());
}

TEST_F(DecoderFixture, PoolOfSixteenDrainsAndDestroyWithLentPicturesIsAMisuse)
{
    std::vector<tagLH264D_PictureInfo> lent(17);
    for (uint32_t i = 0; i < 17; ++i)
        AurivoxStandIn_QueuePicture(m_poDecoder, AurivoxStandIn_PictureScript{});
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_EQ(0, LH264D_GetNextPicture(m_poDecoder, &lent[i], 1000));
    // A picture is queued but all 16 slots are lent, so the call fails with a limit of 0. The
    // queued picture is not lost: once one is handed back, the next call delivers it.
    EXPECT_EQ(-3, LH264D_GetNextPicture(m_poDecoder, &lent[16], 0));
    EXPECT_EQ(0, LH264D_ReleasePicture(m_poDecoder, &lent[0]));
    EXPECT_EQ(0, LH264D_GetNextPicture(m_poDecoder, &lent[16], 1000));

    // The scripted failures leave the decoder alive and add no misuse, though 16 pictures are lent
    // at the time. Only the destroy that succeeds counts one, for all 16 together.
    AurivoxStandIn_FailDestroy(m_poDecoder, 2);
    EXPECT_GT(0, LH264D_Destroy(m_poDecoder));
    EXPECT_GT(0, LH264D_Destroy(m_poDecoder));
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
    EXPECT_EQ(0, LH264D_Destroy(m_poDecoder));
    m_poDecoder = nullptr;
    EXPECT_EQ(1u, AurivoxStandIn_MisuseCount());
}

// Decoding into buffers: each picture carries a video buffer of the stream
// format holding the pattern of its number; a slot's buffer is made once.
TEST_F(DecoderFixture, PicturesDecodedIntoBuffersHoldTheirPattern)
{
    AurivoxStandIn_StreamFormat format;
    format.eFormat = static_cast<tagLPixelFormat>(0x02000025);
    format.uiWidth = 64;
    format.uiHeight = 4;
    AurivoxStandIn_SetStreamFormat(m_poDecoder, format);
    AurivoxStandIn_DecodeIntoBuffers(m_poDecoder);
    // Taken before the first picture, so the differences below hold whatever buffers already
    // exist.
    const uint32_t buffersBefore = AurivoxStandIn_BufferCount();
    for (uint32_t k = 1; k <= 2; ++k)
    {
        SCOPED_TRACE(k);
        AurivoxStandIn_QueuePicture(m_poDecoder, AurivoxStandIn_PictureScript{});
        tagLH264D_PictureInfo picture{};
        ASSERT_EQ(0, LH264D_GetNextPicture(m_poDecoder, &picture, 1000));
        LBUFFER_OBJECT* buffer = reinterpret_cast<LBUFFER_OBJECT*>(picture.ui64Buffer);
        tagLBuffer_PlaneInfo planes{};
        ASSERT_EQ(0, LBuffer_GetPlaneInfo(buffer, &planes));
        EXPECT_EQ(64u * 2, planes.auiWidthInBytes[0]);
        EXPECT_EQ(4u, planes.auiHeight[0]);
        uint8_t* memory[3] = {};
        ASSERT_EQ(0, LBuffer_BeginAccess(buffer, 0, 1, memory));
        uint32_t word = 0;
        // Row 3 is the last of the four rows and word 5 starts at byte 20. Rows are stepped by the
        // pitch, which may be larger than the 128 bytes of picture data.
        std::memcpy(&word, memory[0] + 3 * planes.auiPitchInBytes[0] + 4 * 5, 4);
        EXPECT_EQ(AurivoxStandIn_PatternWord(k, 3, 5), word);
        EXPECT_EQ(0, LBuffer_EndAccess(buffer));
        // Handing the picture back in each round is what lets the second one find the first slot
        // free.
        EXPECT_EQ(0, LH264D_ReleasePicture(m_poDecoder, &picture));
    }
    // The second picture reused the first one's slot and buffer.
    EXPECT_EQ(buffersBefore + 1, AurivoxStandIn_BufferCount());
    EXPECT_EQ(0, LH264D_Destroy(m_poDecoder));
    m_poDecoder = nullptr;
    EXPECT_EQ(buffersBefore, AurivoxStandIn_BufferCount());
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
}

TEST_F(DecoderFixture, StreamInformationKindsZeroAndFour)
{
    AurivoxStandIn_StreamFormat format;
    format.uiWidth = 1280;
    format.uiHeight = 720;
    format.uiFieldMode = 1;
    format.uiFlags = 1;
    format.auiCrop[3] = 8;
    AurivoxStandIn_SetStreamFormat(m_poDecoder, format);
    uint32_t record[32] = {};
    ASSERT_EQ(0, LH264D_GetStreamInfo(m_poDecoder, record));
    EXPECT_EQ(1280u, record[3]);
    EXPECT_EQ(720u, record[4]);
    EXPECT_EQ(1u, record[7]);
    EXPECT_EQ(1u, record[8]);
    EXPECT_EQ(8u, record[12]);
    // The first word of the record selects the kind on input; the zeroed record above asked for
    // kind 0.
    uint32_t timing[32] = {4};
    ASSERT_EQ(0, LH264D_GetStreamInfo(m_poDecoder, timing));
    EXPECT_EQ(0x40u, timing[1]);
    EXPECT_EQ(1001u, timing[12]);
    EXPECT_EQ(120000u, timing[13]);
    AurivoxStandIn_FailEndStream(m_poDecoder, 1);
    EXPECT_EQ(-11, LH264D_EndStream(m_poDecoder));
    EXPECT_EQ(0, LH264D_EndStream(m_poDecoder));
}

struct EventSink
{
    std::vector<uint32_t> oTypes;
    tagLNetStreamer_Private* poReceiver = nullptr;
};
// The context is the EventSink passed in the settings. The event is copied because only its
// address is handed in. The sink has no lock, so the test relies on each callback having finished
// when AurivoxStandIn_SendNetEvent returns.
int32_t OnEvent(void* context, tagLNetStreamer_Private* receiver, LNetStreamer_EventType* event)
{
    EventSink* sink = static_cast<EventSink*>(context);
    sink->oTypes.push_back(*event);
    sink->poReceiver = receiver;
    return 0;
}

TEST_F(DecoderFixture, ReceiverConnectsAsScriptedAndCarriesMediaAndEvents)
{
    // The first connect attempt fails and later ones succeed, so the first create returns an error
    // and the second works.
    AurivoxStandIn_ScriptConnect(true, {false}, true);
    AurivoxStandIn_SetNetPort(6000);
    const char address[] = "10.1.2.3:5000";
    const char group[] = "225.1.2.3";
    EventSink sink;
    tagLNetStreamer_Settings settings{};
    settings.uiFlags = 0x10818;
    settings.ui64Address = reinterpret_cast<uint64_t>(address);
    settings.uiAddressLength = sizeof(address) - 1;
    settings.ui64Multicast = reinterpret_cast<uint64_t>(group);
    settings.uiMulticastLength = sizeof(group) - 1;
    settings.ui64Callback = reinterpret_cast<uint64_t>(&OnEvent);
    settings.ui64Context = reinterpret_cast<uint64_t>(&sink);
    tagLNetStreamer_Private* receiver = nullptr;
    EXPECT_GT(0, LNetStreamer_Create(&settings, &receiver));
    ASSERT_EQ(0, LNetStreamer_Create(&settings, &receiver));
    EXPECT_EQ(2u, AurivoxStandIn_ConnectAttempts(true));
    EXPECT_EQ("225.1.2.3", AurivoxStandIn_Receiver(receiver).oGroup);
    EXPECT_EQ("10.1.2.3:5000", AurivoxStandIn_Receiver(receiver).oAddress);

    uint32_t length = 0;
    ASSERT_EQ(0, LNetStreamer_GetConfigLength(receiver, 1, &length));
    std::vector<uint8_t> config(length);
    ASSERT_EQ(0, LNetStreamer_GetConfig(receiver, config.data(), length));
    uint32_t port = 0;
    // The port sits at byte offset 52, so the record needs at least 56 bytes; memcpy reads it
    // without treating the byte buffer as another type.
    std::memcpy(&port, config.data() + 52, 4);
    EXPECT_EQ(6000u, port);

    tagLNetStreamer_Media media{};
    EXPECT_EQ(-3, LNetStreamer_GetMedia(receiver, &media));
    AurivoxStandIn_PushMedia(receiver, {1, 2, 3}, 33);
    ASSERT_EQ(0, LNetStreamer_GetMedia(receiver, &media));
    EXPECT_EQ(3u, media.uiSize);
    EXPECT_EQ(33u, media.uiTime);
    // The data is read before the release, while the media is still lent.
    EXPECT_EQ(3, reinterpret_cast<const uint8_t*>(media.ui64Data)[2]);
    EXPECT_EQ(1u, AurivoxStandIn_MediaLent());
    EXPECT_EQ(0, LNetStreamer_ReleaseMedia(receiver, &media));
    EXPECT_EQ(0u, AurivoxStandIn_MediaLent());

    AurivoxStandIn_SendNetEvent(receiver, 3);
    AurivoxStandIn_SendNetEvent(receiver, 1);
    EXPECT_EQ((std::vector<uint32_t>{3, 1}), sink.oTypes);
    EXPECT_EQ(receiver, sink.poReceiver);
    EXPECT_EQ(0, LNetStreamer_Destroy(receiver));
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
}

} // namespace StandInDecoderTests
