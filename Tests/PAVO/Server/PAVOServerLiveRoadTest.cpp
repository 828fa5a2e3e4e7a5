// The live frame road on the stand-in board: a registered input, frame
// buffers in client memory, targets on the input or on a transform of it with
// buffers queued. A captured frame reaches the client's memory byte for byte,
// and its frame-transferred notification comes only once the paused blit
// queue has run; a second target without a buffer loses the frame with cause
// 1; rate thinning 1/2 writes every other buffer and still hands back the
// others; two targets on one transform share its run, decided about the
// targets served, each later copy the shared buffer's last use and only of
// a run that wrote the frame; a source change remakes the capture buffers at
// the new size; a preferred format moves the capture format only towards
// less chroma subsampling.
#include <atomic>

#include "PAVOLiveRoadFixture.h"
#include "PAVOVideoInRecords.h"

namespace PAVOServerLiveRoadTests
{
const uint64_t kInput = (1ull << 54) | 0x1111;
const uint32_t kWidth = 1920;
const uint32_t kHeight = 1080;
const tagPAVO_PixelFormat kYuv444 = 5;
const tagPAVO_PixelFormat kYuv420 = 11;

class PAVOServerLiveRoadTest : public PAVOLiveRoadFixture
{
protected:
    void SetUp() override
    {
        PAVOLiveRoadFixture::SetUp();
        AurivoxStandIn_HoldProducer(Peer().Device(), 0, true);
        ASSERT_EQ(0u, Register(0, kInput));
    }
    // The PAVO id of the format the input captures now.
    tagPAVO_PixelFormat CaptureFormat()
    {
        return Server().TranslatePixelFormat_AurivoxToPAVO(Peer().VideoIn(0)->oSource.eCaptureFormat, 1);
    }
    // A buffer in the input's capture format and size unless given.
    void MakeBuffer(uint64_t id, tagPAVO_PixelFormat format = 0, uint32_t width = kWidth, uint32_t height = kHeight)
    {
        ASSERT_EQ(0u, MakeClientBuffer(id, format == 0 ? CaptureFormat() : format, width, height));
    }
    void MakeTarget(uint64_t id, tagPAVO_PixelFormat preferred = 0)
    {
        ASSERT_EQ(0u, CreateTarget(kInput, id, preferred));
    }
    void Queue(uint64_t target, uint64_t buffer) { ASSERT_EQ(0u, AddBuffer(target, buffer)); }
    // The target's blit queue, or its processing queue.
    LDEVICETHREAD_OBJECT* EngineQueue(uint64_t target, bool processing = false)
    {
        PAVOServer::InputStreamInfo& slot = Peer().Slot(0);
        Peer().Os().Mutex_Acquire(slot.poSlotLock, 0xFFFFFFFFu);
        PAVOServer::TargetMap::Pair* pair = slot.oTargets.Find(target);
        LDEVICETHREAD_OBJECT* queue = nullptr;
        if (pair != nullptr)
            queue = processing ? pair->m_oValue->oEngines.poProcessingThread : pair->m_oValue->oEngines.poBlitThread;
        Peer().Os().Mutex_Release(slot.poSlotLock);
        return queue;
    }
    // The capture buffers the device layer holds for input 0: three of that
    // size and format.
    void ExpectCaptureBuffers(uint32_t width, uint32_t height, tagLPixelFormat format)
    {
        LHandleVideoIn* handle = nullptr;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(Peer().Device(), 0, LAccessMode_READONLY, &handle));
        uint32_t actualWidth = 0;
        uint32_t actualHeight = 0;
        tagLPixelFormat actualFormat = static_cast<tagLPixelFormat>(0);
        uint32_t count = 0;
        EXPECT_EQ(LStatus_OK, LVideoIn_GetBufferAttributes(handle, &actualWidth, &actualHeight, &actualFormat, &count));
        LVideoIn_ReleaseHandle(handle);
        EXPECT_EQ(width, actualWidth);
        EXPECT_EQ(height, actualHeight);
        EXPECT_EQ(format, actualFormat);
        EXPECT_EQ(3u, count);
    }
    size_t BoardCalls(const char* call)
    {
        const std::vector<std::string> calls = AurivoxStandIn_BoardCalls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

TEST_F(PAVOServerLiveRoadTest, ACapturedFrameReachesClientMemoryAndIsNotifiedAfterItsCopy)
{
    MakeBuffer(0x99);
    MakeTarget(0x55);
    LDEVICETHREAD_OBJECT* blit = EngineQueue(0x55);
    ASSERT_NE(nullptr, blit);
    EXPECT_EQ(1u, Peer().VideoIn(0)->uiCaptureState.load());
    AurivoxStandIn_PauseQueue(blit, true);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    Queue(0x55, 0x99);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    // The hand-off: the delivery is on the completion list.
    while (Peer().CompletionCount(0) == 0)
        std::this_thread::yield();
    EXPECT_TRUE(Notices(2).empty());
    EXPECT_FALSE(HoldsFrame(0x99, 1));

    AurivoxStandIn_PauseQueue(blit, false);
    const std::vector<uint8_t> notice = WaitNotices(2, 1)[0];
    EXPECT_EQ(0x99u, U64(notice, 16));
    EXPECT_EQ(1000000u / 60u, U64(notice, 24)); // the frame stamp of frame 1
    EXPECT_EQ(1u, U32(notice, 32));
    EXPECT_TRUE(HoldsFrame(0x99, 1));
    EXPECT_EQ(0u, Peer().FrameBuffer(0x99)->uiQueued.load());
    EXPECT_TRUE(Notices(8).empty());
    const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("LBlit_Blit", calls.back().oCall);
}

TEST_F(PAVOServerLiveRoadTest, ATargetWithoutABufferLosesTheFrameWithCause1)
{
    MakeBuffer(0x99);
    MakeTarget(0x55);
    MakeTarget(0x56);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    Queue(0x55, 0x99);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    const std::vector<uint8_t> drop = WaitNotices(8, 1)[0];
    EXPECT_EQ(kInput, U64(drop, 16));
    EXPECT_EQ(0x56u, U64(drop, 24));
    EXPECT_EQ(1u, U32(drop, 32));
    EXPECT_EQ(1u, U32(drop, 56));
    EXPECT_EQ(0x99u, U64(WaitNotices(2, 1)[0], 16));
    EXPECT_TRUE(HoldsFrame(0x99, 1));
}

// A target on a transform thinning 1/2 takes frames 1 and 3 of four; the
// buffers of frames 2 and 4 come back unwritten, each with its frame-
// transferred notification and the frame's stamp, in queue order.
TEST_F(PAVOServerLiveRoadTest, ThinningOneInTwoWritesEveryOtherBufferAndHandsBackTheOthers)
{
    ASSERT_EQ(0u, MakeThinningTransform(kInput, kTransform));
    ASSERT_EQ(0u, CreateTarget(kTransform, 0x55));
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    const uint64_t buffers[] = {0x91, 0x92, 0x93, 0x94};
    for (uint64_t id : buffers)
    {
        MakeBuffer(id);
        Queue(0x55, id);
    }
    Peer().TakeErrorCodes();
    for (uint32_t frame = 1; frame <= 4; ++frame)
    {
        SCOPED_TRACE(frame);
        ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
        const std::vector<uint8_t> notice = WaitNotices(2, frame).back();
        EXPECT_EQ(buffers[frame - 1], U64(notice, 16));
        EXPECT_EQ(frame * 1000000u / 60u, U64(notice, 24));
        EXPECT_EQ(1u, U32(notice, 32));
        EXPECT_EQ(0u, Peer().FrameBuffer(buffers[frame - 1])->uiQueued.load());
    }
    EXPECT_TRUE(HoldsFrame(0x91, 1));
    EXPECT_TRUE(Untouched(0x92));
    EXPECT_TRUE(HoldsFrame(0x93, 3));
    EXPECT_TRUE(Untouched(0x94));
    EXPECT_TRUE(Notices(8).empty());
    // The two entries without device work are logged with status 8.
    const std::vector<int> codes = Peer().TakeErrorCodes();
    EXPECT_EQ(2, std::count(codes.begin(), codes.end(), 8));
}

// A direct target whose buffer is not in the capture format goes through the
// input's default transform, which writes an intermediate buffer and copies
// the delivery region into the client's memory: for an image 256 bytes into
// its first page, at that offset, the whole image and nothing before or
// after it.
TEST_F(PAVOServerLiveRoadTest, TheDefaultTransformWritesTheWholeImageAtItsPageOffsetAndNothingElse)
{
    const uint64_t bus = 0x7000000;
    const uint8_t sentinel = 0x5A;
    std::vector<uint8_t> pages(2 * 4096, sentinel);
    AurivoxStandIn_MapBus(bus, pages.data(), pages.size());
    // The other 2-byte 4:2:2 code: converted, so the stand-in's engine fills
    // the image with its conversion marker.
    const tagPAVO_PixelFormat other = CaptureFormat() == 10 ? 9 : 10;
    ASSERT_EQ(0u, CreatePageListBuffer(Server(), 0x99, bus >> 12, 2, 256, 0, other));
    MakeTarget(0x55);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    Queue(0x55, 0x99);
    AurivoxStandIn_ClearEngineLog();
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    EXPECT_EQ(0x99u, U64(WaitNotices(2, 1)[0], 16));
    const size_t image = 64 * 16 * 2;
    EXPECT_TRUE(std::all_of(pages.begin(), pages.begin() + 256, [&](uint8_t b) { return b == sentinel; }));
    EXPECT_TRUE(std::all_of(pages.begin() + 256, pages.begin() + 256 + image,
                            [](uint8_t b) { return b == AURIVOX_STANDIN_CONVERSION_MARKER; }));
    EXPECT_TRUE(std::all_of(pages.begin() + 256 + image, pages.end(), [&](uint8_t b) { return b == sentinel; }));
    const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("LBlitExt_BlitOverPCIe", calls.back().oCall);
    EXPECT_EQ(256u, calls.back().uiOffset);
    EXPECT_EQ(0u, DeleteTarget(0x55));
    EXPECT_EQ(0u, Server().DestroyFrameBuffer(0x99, 1));
    AurivoxStandIn_UnmapBus(bus);
}

// Two targets on one client transform: the first runs the transform, the
// second copies its result; both buffers hold the frame.
TEST_F(PAVOServerLiveRoadTest, OneTransformServesTwoTargetsWithOneRun)
{
    ASSERT_EQ(0u, CreateTransform(kInput, kTransform));
    PAVOServer::TransformParams params = {};
    params.uiColourOutput = 1;
    ASSERT_EQ(0u, SetTransform(kTransform, params));
    ASSERT_EQ(0u, CreateTarget(kTransform, 0x55));
    ASSERT_EQ(0u, CreateTarget(kTransform, 0x56));
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    MakeBuffer(0x91);
    MakeBuffer(0x92);
    Queue(0x55, 0x91);
    Queue(0x56, 0x92);
    AurivoxStandIn_ClearEngineLog();
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    const std::vector<std::vector<uint8_t>> notices = WaitNotices(2, 2);
    EXPECT_EQ(0x91u, U64(notices[0], 16));
    EXPECT_EQ(0x92u, U64(notices[1], 16));
    EXPECT_TRUE(HoldsFrame(0x91, 1));
    EXPECT_TRUE(HoldsFrame(0x92, 1));
    EXPECT_EQ(1u, AurivoxStandIn_EngineRuns().size());
    EXPECT_TRUE(Notices(8).empty());
    EXPECT_EQ(0u, DeleteTarget(0x55));
    EXPECT_EQ(0u, DeleteTarget(0x56));
}

// Whether a frame is shared is decided about the targets it is served to: a
// target made while the capture thread waits with its frame for the targets
// to be ready (a held sleep) counts. A second target on the transform copies
// the first one's run; a target on another (scaling) transform ends the
// sharing, each target running its own transform.
TEST_F(PAVOServerLiveRoadTest, SharingIsDecidedAboutTheTargetsServedEvenOnesMadeWhileTheFrameWaits)
{
    struct Row
    {
        const char* szCase;
        bool bSecondBefore; // 0x56 on the transform made before the frame
        bool bSecondDuring; // ... or while the frame waits
        bool bScalerDuring; // 0x57 on a scaling transform made while the frame waits
        std::vector<std::string> oRuns;
    };
    const Row rows[] = {
        {"control: both targets made before the frame", true, false, false, {"LVPC"}},
        {"a second target made while the frame waits", false, true, false, {"LVPC"}},
        {"a target on another transform made while the frame waits", true, false, true, {"LVPC", "LVPC", "LVPE"}},
    };
    const uint64_t kScaling = kTransform + 1;
    uint64_t base = 0x100;
    uint32_t frame = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        base += 0x10;
        ++frame;
        const uint64_t b1 = base + 1, b2 = base + 2, b3 = base + 3;
        const size_t seen = Notices(2).size();
        ASSERT_EQ(0u, CreateTransform(kInput, kTransform));
        PAVOServer::TransformParams params = {};
        params.uiColourOutput = 1;
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        ASSERT_EQ(0u, CreateTarget(kTransform, 0x55));
        if (row.bSecondBefore)
        {
            ASSERT_EQ(0u, CreateTarget(kTransform, 0x56));
        }
        MakeBuffer(b1);
        MakeBuffer(b2);
        MakeBuffer(b3);
        ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
        // The hold point: the capture thread has the frame and sleeps while
        // 0x55 has no buffer (the completion thread sleeps too). One pass
        // more: a capture thread held in the idle sleep it began before the
        // capture started then takes the frame too.
        HoldServerThreads();
        ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
        OsServicesTestClock_WaitForHeldSleeps(2);
        OsServicesTestClock_PassHeldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(2);
        if (row.bSecondDuring)
        {
            ASSERT_EQ(0u, CreateTarget(kTransform, 0x56));
        }
        if (row.bScalerDuring)
        {
            ASSERT_EQ(0u, CreateTransform(kInput, kScaling));
            PAVOServer::TransformParams scaling = params;
            scaling.uiOutputSizeEnable = 1;
            scaling.uiOutputWidth = kWidth / 2;
            scaling.uiOutputHeight = kHeight / 2;
            ASSERT_EQ(0u, SetTransform(kScaling, scaling));
            ASSERT_EQ(0u, CreateTarget(kScaling, 0x57));
            Queue(0x57, b3);
        }
        Queue(0x56, b2);
        AurivoxStandIn_ClearEngineLog();
        Queue(0x55, b1);
        // The commands' waits (the last delete's for the capture stop) take
        // their real time again.
        OsServicesTestClock_ReleaseSleeps();
        OsServicesTestClock_Disable();
        const size_t targets = row.bScalerDuring ? 3 : 2;
        const std::vector<std::vector<uint8_t>> notices = WaitNotices(2, seen + targets);
        EXPECT_EQ(b1, U64(notices[seen], 16));
        EXPECT_EQ(b2, U64(notices[seen + 1], 16));
        EXPECT_TRUE(HoldsFrame(b1, frame));
        EXPECT_TRUE(HoldsFrame(b2, frame));
        std::vector<std::string> runs;
        for (const AurivoxStandIn_EngineRun& run : AurivoxStandIn_EngineRuns())
            runs.push_back(run.oEngine);
        EXPECT_EQ(row.oRuns, runs);
        if (row.bScalerDuring)
        {
            // Its own half-size run, not a copy of the whole unscaled frame.
            EXPECT_EQ(b3, U64(notices[seen + 2], 16));
            EXPECT_FALSE(HoldsFrame(b3, frame));
        }
        EXPECT_TRUE(Notices(8).empty());
        EXPECT_EQ(0u, DeleteTarget(0x55));
        EXPECT_EQ(0u, DeleteTarget(0x56));
        if (row.bScalerDuring)
        {
            EXPECT_EQ(0u, DeleteTarget(0x57));
            EXPECT_EQ(0u, DeleteTransform(kScaling));
        }
        EXPECT_EQ(0u, DeleteTransform(kTransform));
        for (uint64_t id : {b1, b2, b3})
            EXPECT_EQ(0u, Server().DestroyFrameBuffer(id, 1));
    }
}

// Each later copy of the shared result is the shared buffer's last use: its
// record names the copy's queue and tag, so the buffer's reuse two frames
// later, and its release once discarded, wait for that copy. The blit queue
// is held, so no copy has run when the records are read.
TEST_F(PAVOServerLiveRoadTest, ALaterCopyOfTheSharedResultIsTheSharedBuffersLastUse)
{
    ASSERT_EQ(0u, CreateTransform(kInput, kTransform));
    PAVOServer::TransformParams params = {};
    params.uiColourOutput = 1;
    ASSERT_EQ(0u, SetTransform(kTransform, params));
    ASSERT_EQ(0u, CreateTarget(kTransform, 0x55));
    ASSERT_EQ(0u, CreateTarget(kTransform, 0x56));
    LDEVICETHREAD_OBJECT* blit = EngineQueue(0x55);
    ASSERT_NE(nullptr, blit);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    // 0x55's third buffer has another size: the shared buffer of frame 1 is
    // discarded at frame 3.
    MakeBuffer(0x91);
    MakeBuffer(0x92);
    MakeBuffer(0x93, 0, kWidth / 2, kHeight / 2);
    MakeBuffer(0x94);
    MakeBuffer(0x95);
    MakeBuffer(0x96);
    AurivoxStandIn_PauseQueue(blit, true);
    Queue(0x55, 0x91);
    Queue(0x55, 0x92);
    Queue(0x55, 0x93);
    Queue(0x56, 0x94);
    Queue(0x56, 0x95);
    Queue(0x56, 0x96);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    while (Peer().CompletionCount(0) < 2)
        std::this_thread::yield();
    // The second target's copy was queued last on the blit queue.
    uint64_t second = 0;
    ASSERT_EQ(LStatus_OK, LDeviceThread_GetSubmissionTag(blit, &second));
    {
        PAVOServer::InputStreamInfo& slot = Peer().Slot(0);
        Peer().Os().Mutex_Acquire(slot.poSlotLock, 0xFFFFFFFFu);
        const PAVOServer::FrameTransformBuf* shared = Peer().Target(0, 0x55)->apoTransformBuffers[0];
        const uint64_t tag = shared != nullptr ? shared->ui64Tag : 0;
        LDEVICETHREAD_OBJECT* thread = shared != nullptr ? shared->poThread : nullptr;
        Peer().Os().Mutex_Release(slot.poSlotLock);
        EXPECT_EQ(blit, thread);
        EXPECT_EQ(second, tag);
    }
    for (size_t frame = 2; frame <= 3; ++frame)
    {
        ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
        while (Peer().CompletionCount(0) < 2 * frame)
            std::this_thread::yield();
    }
    // The discarded buffer waits for the second copy of frame 1.
    EXPECT_EQ(std::vector<uint64_t>{second}, Peer().DiscardedTags());
    AurivoxStandIn_PauseQueue(blit, false);
    const std::vector<std::vector<uint8_t>> notices = WaitNotices(2, 6);
    EXPECT_TRUE(HoldsFrame(0x91, 1));
    EXPECT_TRUE(HoldsFrame(0x94, 1));
    EXPECT_TRUE(HoldsFrame(0x92, 2));
    EXPECT_TRUE(HoldsFrame(0x95, 2));
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
}

// The later targets copy the shared buffer only when the first run wrote
// this frame into it: with a crop the frame path refuses (the command takes
// it as sent), the first target's buffer comes back unwritten and so does
// the second's, not with the picture of frame 1 that the buffer still holds.
TEST_F(PAVOServerLiveRoadTest, TheSharedResultIsCopiedOnlyWhenTheFirstRunWroteThisFrame)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiCropLeft;
        uint32_t uiCropRight;
        bool bWritten;
    };
    const Row rows[] = {
        {"control: a crop of the whole frame", 0, kWidth, true},
        {"a crop whose left is past its right", kWidth - 32, 64, false},
    };
    uint64_t base = 0x100;
    uint32_t produced = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        base += 0x10;
        const size_t seen = Notices(2).size();
        ASSERT_EQ(0u, CreateTransform(kInput, kTransform));
        // Through the scaler, which crops.
        PAVOServer::TransformParams params = {};
        params.uiColourOutput = 1;
        params.uiOutputSizeEnable = 1;
        params.uiOutputWidth = kWidth;
        params.uiOutputHeight = kHeight;
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        ASSERT_EQ(0u, CreateTarget(kTransform, 0x55));
        ASSERT_EQ(0u, CreateTarget(kTransform, 0x56));
        ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
        const uint64_t first[] = {base + 1, base + 2, base + 3};
        const uint64_t second[] = {base + 4, base + 5, base + 6};
        for (size_t frame = 1; frame <= 3; ++frame)
        {
            MakeBuffer(first[frame - 1]);
            MakeBuffer(second[frame - 1]);
            Queue(0x55, first[frame - 1]);
            Queue(0x56, second[frame - 1]);
            if (frame == 3)
            {
                params.uiCropEnable = 1;
                params.uiCropLeft = row.uiCropLeft;
                params.uiCropRight = row.uiCropRight;
                params.uiCropTop = 0;
                params.uiCropBottom = kHeight;
                ASSERT_EQ(0u, SetTransform(kTransform, params));
            }
            ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
            ++produced;
            const std::vector<std::vector<uint8_t>> notices = WaitNotices(2, seen + 2 * frame);
            EXPECT_EQ(first[frame - 1], U64(notices[seen + 2 * frame - 2], 16));
            EXPECT_EQ(second[frame - 1], U64(notices[seen + 2 * frame - 1], 16));
            EXPECT_EQ(produced * 1000000u / 60u, U64(notices[seen + 2 * frame - 1], 24));
        }
        EXPECT_TRUE(HoldsFrame(first[0], produced - 2));
        EXPECT_TRUE(HoldsFrame(second[0], produced - 2));
        EXPECT_TRUE(HoldsFrame(first[1], produced - 1));
        EXPECT_TRUE(HoldsFrame(second[1], produced - 1));
        // The third frame's run reuses the buffer that holds the first.
        EXPECT_EQ(row.bWritten, HoldsFrame(first[2], produced));
        EXPECT_EQ(row.bWritten, HoldsFrame(second[2], produced));
        EXPECT_EQ(!row.bWritten, Untouched(first[2]));
        EXPECT_EQ(!row.bWritten, Untouched(second[2]));
        EXPECT_EQ(0u, DeleteTarget(0x55));
        EXPECT_EQ(0u, DeleteTarget(0x56));
        EXPECT_EQ(0u, DeleteTransform(kTransform));
        for (uint64_t id : first)
            EXPECT_EQ(0u, Server().DestroyFrameBuffer(id, 1));
        for (uint64_t id : second)
            EXPECT_EQ(0u, Server().DestroyFrameBuffer(id, 1));
    }
}

// With video-detection notifications on, a source change mid-road is told to
// the client, the capture buffers are remade at the new size and the
// detection results show the new timing; a target made afterwards receives
// the new-size frames.
TEST_F(PAVOServerLiveRoadTest, ASourceChangeIsNotifiedAndTheBuffersAreRemadeAtTheNewSize)
{
    MakeBuffer(0x99);
    MakeTarget(0x55);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION | PAVO_NOTIFY_FRAME_TRANSFERRED |
                                                 PAVO_NOTIFY_FRAME_DROPPED));
    Queue(0x55, 0x99);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    EXPECT_EQ(0x99u, U64(WaitNotices(2, 1)[0], 16));
    EXPECT_TRUE(HoldsFrame(0x99, 1));

    AurivoxStandIn_ClearBoardCalls();
    AurivoxStandIn_ChangeSource(Peer().Device(), 0, SourceOfSize(1280, 720, 50));
    const std::vector<uint8_t> detection = WaitNotices(1, 1)[0];
    EXPECT_EQ(kInput, U64(detection, 16));
    EXPECT_EQ(1u, BoardCalls("LVideoIn_DestroyBuffers"));
    ExpectCaptureBuffers(1280, 720, Peer().VideoIn(0)->oSource.eCaptureFormat);
    EXPECT_EQ(1u, Peer().VideoIn(0)->uiNewBuffers);
    EXPECT_EQ(PAVOServer::CAPTURE_STOPPED, Peer().VideoIn(0)->uiCaptureState.load());

    PAVO_Attrib_GetVideoDetectionResults_In in = {{PAVO_GetVideoDetectionResults, 1}, kInput};
    PAVO_Attrib_GetVideoDetectionResults_Out out = {};
    ASSERT_EQ(0u, Server().GetVideoDetectionResults(&in, &out));
    EXPECT_EQ(1u, out.uiSignalPresent);
    EXPECT_EQ(1280u, out.auiTiming[0]);
    EXPECT_EQ(720u, out.auiTiming[1]);
    EXPECT_EQ(50u, out.auiTiming[2]);
    EXPECT_EQ(10u, out.ePixelFormat); // still YUV 4:2:2

    // The road at the new size: the stopped capture starts again with the
    // next target.
    ASSERT_EQ(0u, DeleteTarget(0x55));
    MakeBuffer(0x9A, 0, 1280, 720);
    MakeTarget(0x56);
    EXPECT_EQ(PAVOServer::CAPTURE_RUNNING, Peer().VideoIn(0)->uiCaptureState.load());
    Queue(0x56, 0x9A);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    const std::vector<uint8_t> notice = WaitNotices(2, 2)[1];
    EXPECT_EQ(0x9Au, U64(notice, 16));
    EXPECT_EQ(2u * 1000000u / 50u, U64(notice, 24));
    EXPECT_TRUE(HoldsFrame(0x9A, 2));
    EXPECT_TRUE(Notices(8).empty());
}

// A preferred 4:4:4 format on an input capturing 4:2:2 rebuilds its capture
// buffers in 4:4:4, whose frames then reach a 4:4:4 client buffer by a plain
// copy; a preferred 4:2:0 on the input now capturing 4:4:4 changes nothing.
TEST_F(PAVOServerLiveRoadTest, APreferredFormatRebuildsTheCaptureBuffersOnlyTowardsLessSubsampling)
{
    ASSERT_EQ(10u, CaptureFormat());
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    struct Row
    {
        const char* szCase;
        tagPAVO_PixelFormat ePreferred;
        size_t uiRebuilds;
    } const rows[] = {
        {"4:4:4 on 4:2:2 rebuilds", kYuv444, 1},
        {"4:2:0 on 4:4:4 does not", kYuv420, 0},
    };
    uint64_t target = 0x55;
    uint64_t buffer = 0x99;
    uint32_t frame = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        AurivoxStandIn_ClearBoardCalls();
        AurivoxStandIn_ClearEngineLog();
        MakeTarget(target, row.ePreferred);
        EXPECT_EQ(row.uiRebuilds, BoardCalls("LVideoIn_DestroyBuffers"));
        EXPECT_EQ(kYuv444, CaptureFormat());
        ExpectCaptureBuffers(kWidth, kHeight, Server().TranslatePixelFormat_PAVOToAurivox(kYuv444));
        EXPECT_EQ(PAVOServer::CAPTURE_RUNNING, Peer().VideoIn(0)->uiCaptureState.load());

        MakeBuffer(buffer, kYuv444);
        Queue(target, buffer);
        ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
        ++frame;
        EXPECT_EQ(buffer, U64(WaitNotices(2, frame).back(), 16));
        EXPECT_TRUE(HoldsFrame(buffer, frame));
        const std::vector<AurivoxStandIn_BlitCall> calls = AurivoxStandIn_BlitCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ("LBlit_Blit", calls.back().oCall);
        EXPECT_TRUE(AurivoxStandIn_EngineRuns().empty());
        // The last target stops the capture, so the next one may rebuild.
        ASSERT_EQ(0u, DeleteTarget(target));
        EXPECT_EQ(PAVOServer::CAPTURE_STOPPED, Peer().VideoIn(0)->uiCaptureState.load());
        ++target;
        ++buffer;
    }
}

// A buffer in another format than the capture's is written by the default
// transform on the processing queue, with nothing after it on the blit
// queue. A source change meanwhile remakes the capture buffers only once
// that work has run: the detection thread waits on the processing queue.
// The detection side's handle on the input is taken before the server's
// start returns, not when its thread first runs: a source change posted
// before that thread is scheduled still reaches it (the thread may start
// long after the test has made the change).
TEST_F(PAVOServerLiveRoadTest, TheDetectionHandleIsTakenBeforeTheServerIsUp)
{
    // The capture handle of the registration and the detection handle.
    EXPECT_EQ(2u, AurivoxStandIn_VideoInHandleCount(Peer().Device(), 0));
}

TEST_F(PAVOServerLiveRoadTest, ASourceChangeWaitsForTheProcessingWorkThatReadsTheCaptureBuffers)
{
    MakeBuffer(0x99, kYuv444);
    MakeTarget(0x55);
    LDEVICETHREAD_OBJECT* processing = EngineQueue(0x55, true);
    ASSERT_NE(nullptr, processing);
    LDEVICETHREAD_OBJECT* blit = EngineQueue(0x55);
    ASSERT_NE(nullptr, blit);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION | PAVO_NOTIFY_FRAME_TRANSFERRED |
                                                 PAVO_NOTIFY_FRAME_DROPPED));
    AurivoxStandIn_PauseQueue(processing, true);
    Queue(0x55, 0x99);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    while (Peer().CompletionCount(0) == 0)
        std::this_thread::yield();

    AurivoxStandIn_ClearBoardCalls();
    AurivoxStandIn_ChangeSource(Peer().Device(), 0, SourceOfSize(1280, 720));
    // The hand-off: the detection thread waits for the queues (the copy on
    // the blit queue waits for the processing work), or (the fault) has
    // already destroyed the buffers and notified.
    while (AurivoxStandIn_QueueWaiters(processing) == 0 && AurivoxStandIn_QueueWaiters(blit) == 0 &&
           Notices(1).empty())
        std::this_thread::yield();
    EXPECT_TRUE(Notices(1).empty());
    EXPECT_EQ(0u, BoardCalls("LVideoIn_DestroyBuffers"));

    AurivoxStandIn_PauseQueue(processing, false);
    EXPECT_EQ(kInput, U64(WaitNotices(1, 1)[0], 16));
    EXPECT_EQ(1u, BoardCalls("LVideoIn_DestroyBuffers"));
    ExpectCaptureBuffers(1280, 720, Peer().VideoIn(0)->oSource.eCaptureFormat);
    EXPECT_EQ(0x99u, U64(WaitNotices(2, 1)[0], 16));
    EXPECT_TRUE(Holds(0x99, AURIVOX_STANDIN_CONVERSION_MARKER));
}

// The held capture buffer of a default-transform delivery goes back to the
// device layer only after the processing work that reads it: the capture
// thread waits on the processing queue before it releases the buffer.
TEST_F(PAVOServerLiveRoadTest, AHeldCaptureBufferIsReleasedOnlyAfterItsProcessingWork)
{
    MakeBuffer(0x91, kYuv444);
    MakeBuffer(0x92, kYuv444);
    MakeTarget(0x55);
    LDEVICETHREAD_OBJECT* processing = EngineQueue(0x55, true);
    ASSERT_NE(nullptr, processing);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    AurivoxStandIn_PauseQueue(processing, true);
    Queue(0x55, 0x91);
    Queue(0x55, 0x92);
    AurivoxStandIn_ClearBoardCalls();
    const uint32_t waitsBefore = AurivoxStandIn_QueueWaitsBegun(processing);
    for (size_t frame = 1; frame <= 2; ++frame)
    {
        ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
        while (Peer().CompletionCount(0) < frame)
            std::this_thread::yield();
    }
    // The hand-off: the capture thread waits for the first frame's work, or
    // (the fault) has already released its buffer. A wait is counted even
    // once its bound has passed, so a slow look cannot miss it.
    bool waited = false;
    while (!(waited = AurivoxStandIn_QueueWaitsBegun(processing) > waitsBefore) &&
           BoardCalls("LVideoIn_ReleaseBuffer") == 0)
        std::this_thread::yield();
    EXPECT_TRUE(waited);
    AurivoxStandIn_PauseQueue(processing, false);
    const std::vector<std::vector<uint8_t>> notices = WaitNotices(2, 2);
    EXPECT_EQ(0x91u, U64(notices[0], 16));
    EXPECT_EQ(0x92u, U64(notices[1], 16));
    EXPECT_TRUE(Holds(0x91, AURIVOX_STANDIN_CONVERSION_MARKER));
    EXPECT_TRUE(Holds(0x92, AURIVOX_STANDIN_CONVERSION_MARKER));
}

// Source changes against target creation and capture start: the detection
// side refreshes the input record while the target commands read its source,
// count its targets, make its engines and start its capture. Each side waits
// only for the other's progress, so every round overlaps the two; the
// thread tests run this under ThreadSanitizer, which reports any access to
// the record outside the one lock order.
TEST_F(PAVOServerLiveRoadTest, SourceChangesRaceTargetCreationAndCaptureStart)
{
    const uint32_t rounds = 12;
    std::atomic<uint32_t> changes(0);
    std::thread detection([&] {
        for (uint32_t i = 0; i < rounds; ++i)
        {
            const AurivoxStandIn_Source source = i % 2 == 0 ? SourceOfSize(1280, 720) : SourceOfSize(kWidth, kHeight);
            AurivoxStandIn_ChangeSource(Peer().Device(), 0, source);
            Peer().HandleSourceChange(0);
            changes.fetch_add(1);
        }
    });
    for (uint32_t round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(0u, CreateTarget(kInput, 0x55));
        EXPECT_EQ(0u, DeleteTarget(0x55));
        // The next round starts once the detection side took another change.
        while (changes.load() <= round && changes.load() < rounds)
            std::this_thread::yield();
    }
    detection.join();
    EXPECT_EQ(nullptr, Peer().Target(0, 0x55));
    EXPECT_EQ(0u, Peer().VideoIn(0)->uiTargetCount);
    EXPECT_EQ(kWidth, Peer().VideoIn(0)->oSource.uiVisibleWidth);
}
} // namespace PAVOServerLiveRoadTests
