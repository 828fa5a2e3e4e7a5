// Frame targets over the stand-in engines: default transforms and their
// numbering, the input's engines made with its first target and destroyed
// with its last, the full target table, queued buffers on create, delete and
// remove, readiness through the commands, the refusal of a buffer queued
// twice, the delete that waits for capture and for the frame path (on any
// target of the input) before it takes anything apart, and the bounded wait
// for an IP stream's description.
#include <algorithm>
#include <atomic>
#include <thread>

#include "PAVOFrameFixture.h"

namespace
{
const uint64_t kMs = 1000000ull;
} // namespace

class PAVOServerTargetsTest : public PAVOFrameFixture
{
};

TEST_F(PAVOServerTargetsTest, DirectTargetsShareTheirInputsDefaultTransformNumberedPerServer)
{
    const uint64_t a = AddLiveInput(0);
    const uint64_t b = AddLiveInput(1);
    ASSERT_EQ(0u, CreateTarget(a, kTarget));
    ASSERT_EQ(0u, CreateTarget(a, kTarget + 1));
    ASSERT_EQ(0u, CreateTarget(b, kTarget + 2));
    EXPECT_EQ(1u, Input(0)->ui64DefaultTransformId);
    EXPECT_EQ(2u, Input(1)->ui64DefaultTransformId);
    EXPECT_EQ(1u, Peer().Target(0, kTarget + 1)->ui64TransformId);
    EXPECT_EQ(0u, Peer().Target(0, kTarget)->uiViaTransform);
    EXPECT_EQ(0x5A5Au, Peer().Target(0, kTarget)->uiRequestWord);

    // The default transform holds the input's source and the default values.
    const PAVOServer::tagFrameTransformInfo* transform = Peer().DefaultTransform(0, 1);
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(a, transform->ui64InputId);
    EXPECT_EQ(1920u, transform->oSource.uiVisibleWidth);
    EXPECT_EQ(200u, transform->oParams.uiOutputWidth);
    EXPECT_EQ(200u, transform->oParams.uiOutputHeight);
    EXPECT_EQ(1.0f, transform->oParams.afAdjust[1]);
    EXPECT_EQ(1.0f, transform->oParams.afAdjust[3]);
    EXPECT_EQ(1u, transform->oParams.uiColourOutput);
    EXPECT_EQ(1u, transform->oParams.uiThinningNumerator);
    EXPECT_EQ(1u, transform->oParams.uiThinningDenominator);
    // Default ids are not client transforms.
    EXPECT_EQ(3u, SetTransform(1, PAVOServer::sc_oDefaultTransformParams));

    // The last direct target takes the default transform with it; a new one
    // gets the next id.
    ASSERT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_NE(nullptr, Peer().DefaultTransform(0, 1));
    ASSERT_EQ(0u, DeleteTarget(kTarget + 1));
    EXPECT_EQ(nullptr, Peer().DefaultTransform(0, 1));
    EXPECT_EQ(0u, Input(0)->ui64DefaultTransformId);
    ASSERT_EQ(0u, CreateTarget(a, kTarget));
    EXPECT_EQ(3u, Input(0)->ui64DefaultTransformId);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(0u, DeleteTarget(kTarget + 2));
    EXPECT_EQ(std::vector<int>{3}, ErrorsBesidesCaptureStarts()); // the set on a default id
}

TEST_F(PAVOServerTargetsTest, TheFirstTargetMakesTheInputsEnginesInOrderAndTheLastDestroysThem)
{
    const uint64_t input = AddLiveInput(0);
    const uint32_t queues = AurivoxStandIn_QueueCount();
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    const std::vector<std::string> made = {"LDeviceThread_Create PAVOBLT",
                                           "LDeviceThread_Create PAVOVP",
                                           "LDeviceThread_GetLUID",
                                           "LVPE_Create",
                                           "LVPE_Create",
                                           "LVPC_Create",
                                           "LBlit_Create",
                                           "LBlit_Create",
                                           "LBlitExt_Create"};
    EXPECT_EQ(made, AurivoxStandIn_EngineLifeCalls());
    const PAVOServer::EngineSet engines = Input(0)->oEngines;
    const tagLDeviceThread_Param blit = AurivoxStandIn_QueueParam(engines.poBlitThread);
    const tagLDeviceThread_Param processing = AurivoxStandIn_QueueParam(engines.poProcessingThread);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 0}), (std::vector<uint32_t>{blit.uiWord0, blit.uiWord1, blit.uiOption}));
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 1}),
              (std::vector<uint32_t>{processing.uiWord0, processing.uiWord1, processing.uiOption}));
    uint64_t luid = 0;
    ASSERT_EQ(0, LDeviceThread_GetLUID(engines.poProcessingThread, &luid));
    EXPECT_EQ(luid, engines.ui64ProcessingLuid);
    const void* described[] = {engines.apoScalers[0], engines.apoScalers[1], engines.poCompositor, engines.poBlitter,
                               engines.poProcessingBlitter};
    for (const void* engine : described)
    {
        const tagLEngine_Description d = AurivoxStandIn_EngineDescription(engine);
        EXPECT_EQ((std::vector<uint32_t>{0, 0, 1}), (std::vector<uint32_t>(d.auiWords, d.auiWords + 3)));
    }
    EXPECT_NE(nullptr, engines.poPcieBlitter);
    EXPECT_EQ(engines.poCompositor, Peer().Target(0, kTarget)->oEngines.poCompositor);

    // A second target shares them.
    AurivoxStandIn_ClearEngineLifeCalls();
    ASSERT_EQ(0u, CreateTarget(input, kTarget + 1));
    EXPECT_TRUE(AurivoxStandIn_EngineLifeCalls().empty());
    ASSERT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_TRUE(AurivoxStandIn_EngineLifeCalls().empty());
    ASSERT_EQ(0u, DeleteTarget(kTarget + 1));
    const std::vector<std::string> destroyed = {"LBlit_Destroy",         "LBlit_Destroy",        "LBlitExt_Destroy",
                                                "LVPE_Destroy",          "LVPE_Destroy",         "LVPC_Destroy",
                                                "LDeviceThread_Destroy", "LDeviceThread_Destroy"};
    EXPECT_EQ(destroyed, AurivoxStandIn_EngineLifeCalls());
    EXPECT_EQ(queues, AurivoxStandIn_QueueCount());
    EXPECT_EQ(nullptr, Input(0)->oEngines.poBlitThread);
    EXPECT_EQ(0u, Input(0)->oEngines.ui64ProcessingLuid);
}

TEST_F(PAVOServerTargetsTest, The129thTargetAnswers1AndLeavesNothing)
{
    const uint64_t a = AddLiveInput(0);
    const uint64_t b = AddLiveInput(1);
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_EQ(0u, CreateTarget(i < 100 ? a : b, kTarget + i)) << i;
    for (uint32_t i = 0; i < 128; ++i)
        EXPECT_EQ(kTarget + i, Peer().TargetSlot(i));
    Peer().TakeErrorCodes();
    // The 129th on a third input: its engines and default transform go too.
    const uint64_t c = AddLiveInput(2);
    const uint32_t queues = AurivoxStandIn_QueueCount();
    EXPECT_EQ(1u, CreateTarget(c, kTarget + 200));
    EXPECT_EQ(std::vector<int>{1}, Peer().TakeErrorCodes());
    EXPECT_EQ(nullptr, Peer().Target(2, kTarget + 200));
    EXPECT_EQ(128u, Peer().TargetDirectoryCount());
    EXPECT_EQ(0u, Input(2)->uiTargetCount);
    EXPECT_EQ(0u, Input(2)->ui64DefaultTransformId);
    EXPECT_EQ(nullptr, Input(2)->oEngines.poBlitThread);
    EXPECT_EQ(queues, AurivoxStandIn_QueueCount());
    EXPECT_TRUE(Peer().Checker().IsInputReady(2));
    // A freed index is taken again.
    ASSERT_EQ(0u, DeleteTarget(kTarget + 5));
    ASSERT_EQ(0u, CreateTarget(c, kTarget + 200));
    EXPECT_EQ(5u, Peer().Target(2, kTarget + 200)->uiTargetIndex);
    for (uint32_t i = 0; i < 128; ++i)
    {
        if (i != 5)
        {
            ASSERT_EQ(0u, DeleteTarget(kTarget + i)) << i;
        }
    }
    EXPECT_EQ(0u, DeleteTarget(kTarget + 200));
    EXPECT_EQ(0u, Peer().TargetDirectoryCount());
}

TEST_F(PAVOServerTargetsTest, TheCommandsRefuseWhatTheyCannotFind)
{
    const uint64_t input = AddLiveInput(0);
    struct Row
    {
        const char* szCase;
        uint64_t ui64Source;
        uint32_t uiStatus;
    };
    const Row rows[] = {
        {"an input not registered", InputId(7), 6},
        {"a transform not made", kTransform, 6},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        EXPECT_EQ(row.uiStatus, CreateTarget(row.ui64Source, kTarget));
    }
    PAVO_Attrib_CreateFrameTarget_In in = {{PAVO_CreateFrameTarget, 1}, input, 0, 0, kTarget, 0};
    EXPECT_EQ(3u, Server().CreateFrameTarget(&in, nullptr)); // a reply wanted without its record
    EXPECT_EQ(3u, Server().CreateFrameTarget(nullptr, nullptr));
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    // A target id in use is refused: the first target stays alone.
    EXPECT_EQ(3u, CreateTarget(input, kTarget));
    EXPECT_EQ(1u, Input(0)->uiTargetCount);
    EXPECT_EQ(3u, DeleteTarget(kTarget + 1));
    EXPECT_EQ(3u, AddBuffer(kTarget, kBuffer)); // no such frame buffer
    EXPECT_EQ(3u, AddBuffer(kTarget + 1, kBuffer));
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(nullptr, Peer().Target(0, kTarget));
}

// 0 marks a free entry of the target table, and a target on transform 0
// could never be served: neither id is taken, and nothing is made.
TEST_F(PAVOServerTargetsTest, TargetAndTransformIdZeroAreRefused)
{
    const uint64_t input = AddLiveInput(0);
    const uint32_t queues = AurivoxStandIn_QueueCount();
    EXPECT_EQ(3u, CreateTarget(input, 0));
    EXPECT_EQ(nullptr, Peer().Target(0, 0));
    EXPECT_EQ(0u, Input(0)->uiTargetCount);
    EXPECT_EQ(0u, Peer().TargetDirectoryCount());
    EXPECT_EQ(0u, Peer().TargetSlot(0));
    EXPECT_EQ(queues, AurivoxStandIn_QueueCount()); // no engines
    EXPECT_EQ(0u, Input(0)->ui64DefaultTransformId);

    EXPECT_EQ(3u, CreateTransform(input, 0));
    EXPECT_EQ(nullptr, Peer().Transform(0, 0));
    EXPECT_EQ(6u, CreateTarget(0, kTarget)); // no transform 0 to make it on
    EXPECT_EQ(nullptr, Peer().Target(0, kTarget));
    // Every other id behaves as before.
    ASSERT_EQ(0u, CreateTransform(input, 1));
    ASSERT_EQ(0u, CreateTarget(1, 1));
    EXPECT_EQ(0u, DeleteTarget(1));
    EXPECT_EQ(0u, DeleteTransform(1));
}

TEST_F(PAVOServerTargetsTest, ReadinessFollowsTheBuffersQueuedOnEveryTargetOfTheInput)
{
    const uint64_t input = AddLiveInput(0);
    EXPECT_TRUE(Peer().Checker().IsInputReady(0)); // no targets
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, CreateTarget(input, kTarget + 1));
    EXPECT_FALSE(Peer().Checker().IsInputReady(0));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer + 1, 64, 16, 10));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    EXPECT_EQ(1u, Peer().Slot(0).uiBuffersQueued);
    EXPECT_FALSE(Peer().Checker().IsInputReady(0));
    ASSERT_EQ(0u, AddBuffer(kTarget + 1, kBuffer + 1));
    EXPECT_TRUE(Peer().Checker().IsInputReady(0));
    const PAVOServer::tagFrameBufferInfo* info = Peer().FrameBuffer(kBuffer + 1);
    EXPECT_EQ(1u, info->uiQueued.load());
    EXPECT_EQ(kTarget + 1, info->ui64TargetId);
    EXPECT_EQ(input, info->ui64InputId);
    // Taking the buffer back empties B's queue: not ready again.
    EXPECT_EQ(0u, RemoveBuffer(kBuffer + 1));
    EXPECT_EQ(0u, info->uiQueued.load());
    EXPECT_FALSE(Peer().Checker().IsInputReady(0));
    EXPECT_TRUE(Peer().Target(0, kTarget + 1)->poBufferQueue->IsEmpty());
    // One target left, with its buffer: ready.
    ASSERT_EQ(0u, DeleteTarget(kTarget + 1));
    EXPECT_TRUE(Peer().Checker().IsInputReady(0));
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(0u, Peer().Slot(0).uiBuffersQueued);
}

TEST_F(PAVOServerTargetsTest, AQueuedEntryCarriesTheBufferAndItsColourSpace)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiWidth;
        uint32_t uiHeight;
        tagPAVO_PixelFormat eFormat;
        uint32_t uiBytes;
        uint32_t uiColorSpace;
    };
    const Row rows[] = {
        {"RGB", 1920, 1080, 1, 4, 0},
        {"YUV of HD size", 1280, 720, 10, 2, 2},
        {"YUV of SD size", 720, 576, 10, 2, 3},
    };
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    uint64_t id = kBuffer;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        ASSERT_EQ(0u, CreateBoardBuffer(id, row.uiWidth, row.uiHeight, row.eFormat, row.uiBytes));
        ASSERT_EQ(0u, AddBuffer(kTarget, id, 1, 2, 3, 4));
        auto* entry =
            static_cast<PAVOServer::FrameBuffersInTargetEntry*>(Peer().Target(0, kTarget)->poBufferQueue->GetPrev());
        EXPECT_EQ(row.uiColorSpace, entry->uiColorSpace);
        EXPECT_EQ(Peer().FrameBuffer(id)->poImage, entry->poImage);
        EXPECT_EQ(id, entry->ui64FrameBufferId);
        EXPECT_EQ((std::vector<uint32_t>{row.uiWidth, row.uiHeight, 1, 2, 3, 4}),
                  (std::vector<uint32_t>{entry->uiWidth, entry->uiHeight, entry->uiLeft, entry->uiRight, entry->uiTop,
                                         entry->uiBottom}));
        EXPECT_EQ(~0ull, entry->ui64Tag);
        ++id;
    }
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerTargetsTest, ABufferAlreadyQueuedIsRefused)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, CreateTarget(input, kTarget + 1));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    Peer().TakeErrorCodes();
    // Neither on the same target nor on another: it would be written twice.
    EXPECT_EQ(3u, AddBuffer(kTarget, kBuffer));
    EXPECT_EQ(3u, AddBuffer(kTarget + 1, kBuffer));
    EXPECT_EQ((std::vector<int>{3, 3}), Peer().TakeErrorCodes());
    const VlnSimpleList* queue = Peer().Target(0, kTarget)->poBufferQueue;
    EXPECT_EQ(queue->GetNext(), queue->GetPrev()); // one entry
    EXPECT_TRUE(Peer().Target(0, kTarget + 1)->poBufferQueue->IsEmpty());
    EXPECT_EQ(kTarget, Peer().FrameBuffer(kBuffer)->ui64TargetId);
    // Once taken back it can be queued again.
    EXPECT_EQ(0u, RemoveBuffer(kBuffer));
    EXPECT_EQ(0u, AddBuffer(kTarget + 1, kBuffer));
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(0u, DeleteTarget(kTarget + 1));
}

TEST_F(PAVOServerTargetsTest, DeletingATargetReturnsItsQueuedBuffersSoTheirDestroyDoesNotWait)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer + 1, 64, 16, 10));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer + 1));
    ASSERT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(0u, Peer().FrameBuffer(kBuffer)->uiQueued.load());
    EXPECT_EQ(0u, Peer().FrameBuffer(kBuffer + 1)->uiQueued.load());
    HoldServerThreads();
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(0u, Server().DestroyFrameBuffer(kBuffer, 1));
    EXPECT_EQ(0u, Server().DestroyFrameBuffer(kBuffer + 1, 1));
    EXPECT_EQ(start, OsServicesTestClock_GetNs());
    EXPECT_TRUE(ErrorsBesidesCaptureStarts().empty());
}

// The last target of an input takes its work queues with it, but only once
// nothing names them: the input's completion entries come back (their
// buffers no longer queued) and its discarded intermediate buffers are
// released before the queues go, so no later pass calls the library on them.
TEST_F(PAVOServerTargetsTest, DeletingTheLastTargetHandsBackItsPendingWorkBeforeItsQueuesGo)
{
    const uint64_t input = AddLiveInput(0);
    Peer().AppendCompletion(0, nullptr);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    HoldServerThreads();
    const PAVOServer::EngineSet engines = Peer().Target(0, kTarget)->oEngines;
    // A delivery on its way: the entry left the target's queue for the
    // completion list, its tag not yet reached by the blit queue.
    auto* entry =
        static_cast<PAVOServer::FrameBuffersInTargetEntry*>(Peer().Target(0, kTarget)->poBufferQueue->PopFront());
    uint64_t submitted = 0;
    ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(engines.poBlitThread, &submitted));
    entry->poThread = engines.poBlitThread;
    entry->ui64Tag = submitted + 1;
    Peer().AppendCompletion(0, entry);
    // An intermediate buffer discarded while its work is still counted ahead.
    PAVOServer::FrameTransformBuf* discarded = nullptr;
    ASSERT_EQ(0, Peer().CreateFrameTransformBuf(64, 16, static_cast<tagLPixelFormat>(0x02000025), &discarded));
    ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(engines.poProcessingThread, &submitted));
    discarded->poThread = engines.poProcessingThread;
    discarded->ui64Tag = submitted + 1;
    Peer().DiscardFrameTransformBuf(&discarded);
    ASSERT_EQ(1u, Peer().DiscardedCount());
    ASSERT_EQ(0u, Peer().CompletionPass());
    const uint32_t buffers = AurivoxStandIn_BufferCount();

    const uint64_t sent = SentOnMainQueue();
    ASSERT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(nullptr, Input(0)->oEngines.poBlitThread);
    EXPECT_EQ(0u, Peer().CompletionCount(0));
    EXPECT_EQ(0u, Peer().FrameBuffer(kBuffer)->uiQueued.load());
    EXPECT_EQ(0u, Peer().DiscardedCount());
    EXPECT_EQ(buffers - 1, AurivoxStandIn_BufferCount());
    // The client is told its buffer came back.
    WaitSent(sent, 1);
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(2u, U32(messages.back().oPayload, 8));
    EXPECT_EQ(kBuffer, U64(messages.back().oPayload, 16));
    // Later passes find nothing of the input's.
    EXPECT_EQ(0u, Peer().CompletionPass());
    EXPECT_EQ(0u, Peer().ReleaseDiscardedBatch());
    EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
    EXPECT_EQ(0u, Server().DestroyFrameBuffer(kBuffer, 1));
}

// The completion thread hands an entry back after it took it off the list,
// its notice still to go on the entry's queue: the last target's delete
// waits for that (bounded as its other waits) before the queues go.
TEST_F(PAVOServerTargetsTest, TheLastDeleteWaitsForAHandBackUnderWay)
{
    const uint64_t input = AddLiveInput(0);
    Peer().AppendCompletion(0, nullptr);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    Peer().TakeErrorCodes();
    HoldServerThreads();
    Peer().Slot(0).uiHandingBack.store(1);
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, DeleteTarget(kTarget));
    EXPECT_EQ(100 * 10 * kMs, OsServicesTestClock_GetNs() - start);
    EXPECT_EQ(std::vector<int>{15}, Peer().TakeErrorCodes());
    ASSERT_NE(nullptr, Peer().Target(0, kTarget));
    EXPECT_NE(nullptr, Input(0)->oEngines.poBlitThread);
    Peer().Slot(0).uiHandingBack.store(0);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(nullptr, Input(0)->oEngines.poBlitThread);
}

// The completion thread is held in its hand-back of a buffer of the input's
// last target (the entry off the completion list, its mark set) while the
// target is deleted. The notice goes on the target's blit queue, which the
// test holds paused until the delete waits for it: the delete answers only
// once the notice has reached the client, and the queue is not destroyed
// with the notice in it. One row per point the hand-back ends at.
TEST_F(PAVOServerTargetsTest, ANoticeHandedBackDuringTheLastDeleteReachesTheClientFirst)
{
    struct Row
    {
        const char* szCase;
        bool bEndsBeforeTheDelete;
    };
    const Row rows[] = {
        {"the hand-back ends while the delete waits for it", false},
        {"the hand-back ends before the delete begins", true},
    };
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED));
    uint32_t slot = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const uint64_t target = kTarget + slot;
        const uint64_t id = kBuffer + slot;
        const uint64_t input = AddLiveInput(slot);
        ASSERT_EQ(0u, CreateTarget(input, target));
        ASSERT_EQ(0u, CreateBoardBuffer(id, 64, 16, 10));
        ASSERT_EQ(0u, AddBuffer(target, id));
        Peer().AppendCompletion(slot, nullptr);
        LDEVICETHREAD_OBJECT* blit = Peer().Target(slot, target)->oEngines.poBlitThread;
        // A delivery whose copy has run, taken off the list by the completion
        // thread, which is held before its notice.
        auto* entry =
            static_cast<PAVOServer::FrameBuffersInTargetEntry*>(Peer().Target(slot, target)->poBufferQueue->PopFront());
        entry->poThread = blit;
        ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(blit, &entry->ui64Tag));
        Peer().BeginHandBack(slot);
        HoldServerThreads();
        AurivoxStandIn_PauseQueue(blit, true);
        const uint32_t begun = AurivoxStandIn_QueueWaitsBegun(blit);
        if (row.bEndsBeforeTheDelete)
            Peer().EndHandBack(slot, entry, blit);
        uint32_t status = 0xFFFFFFFFu;
        std::thread main([&] { status = DeleteTarget(target); });
        if (!row.bEndsBeforeTheDelete)
        {
            OsServicesTestClock_WaitForHeldSleeps(2); // the delete polls for the hand-back
            Peer().EndHandBack(slot, entry, blit);
            OsServicesTestClock_PassHeldSleeps();
        }
        // The delete waits for the blit queue's work, the notice included.
        const bool waited = AurivoxStandIn_WaitForQueueWaitsBegun(blit, begun + 1, 10000);
        EXPECT_TRUE(waited) << "the blit queue was destroyed with the notice in it";
        if (waited)
            AurivoxStandIn_PauseQueue(blit, false);
        main.join();
        OsServicesTestClock_ReleaseSleeps();
        OsServicesTestClock_Disable();
        EXPECT_EQ(0u, status);
        EXPECT_EQ(nullptr, Input(slot)->oEngines.poBlitThread);
        EXPECT_EQ(0u, Peer().FrameBuffer(id)->uiQueued.load());
        bool told = false;
        for (const AurivoxStandIn_Message& message : Messages())
            told =
                told || (U32(message.oPayload, 8) == PAVO_NOTIFY_FRAME_TRANSFERRED && U64(message.oPayload, 16) == id);
        EXPECT_TRUE(told) << "no frame-transferred notice for the buffer when the delete answered";
        EXPECT_EQ(0u, Server().DestroyFrameBuffer(id, 1));
        ++slot;
    }
}

// The last target's delete takes the input's completions before it waits
// for the queues' work; when that work does not run within the bound, the
// delete answers 15 and the completions are back on the list, in order.
TEST_F(PAVOServerTargetsTest, ALastDeleteWhoseQueueWorkDoesNotRunGivesTheCompletionsBack)
{
    const uint64_t input = AddLiveInput(0);
    Peer().AppendCompletion(0, nullptr);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    LDEVICETHREAD_OBJECT* blit = Peer().Target(0, kTarget)->oEngines.poBlitThread;
    uint64_t submitted = 0;
    ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(blit, &submitted));
    for (uint64_t i = 0; i < 2; ++i)
    {
        auto* entry = new PAVOServer::FrameBuffersInTargetEntry();
        entry->ui64FrameBufferId = kBuffer + i;
        entry->poThread = blit;
        entry->ui64Tag = submitted + 1 + i;
        Peer().AppendCompletion(0, entry);
    }
    HoldServerThreads();
    // Work on the blit queue that never runs.
    AurivoxStandIn_PauseQueue(blit, true);
    AurivoxStandIn_SubmitWork(blit, [] {});
    AurivoxStandIn_StallQueue(blit);
    Peer().TakeErrorCodes();
    EXPECT_EQ(15u, DeleteTarget(kTarget));
    EXPECT_EQ(std::vector<int>{15}, Peer().TakeErrorCodes());
    ASSERT_NE(nullptr, Peer().Target(0, kTarget));
    EXPECT_EQ(blit, Input(0)->oEngines.poBlitThread);
    ASSERT_EQ(2u, Peer().CompletionCount(0));
    auto* first = static_cast<PAVOServer::FrameBuffersInTargetEntry*>(Peer().Slot(0).poCompletionList->First());
    EXPECT_EQ(kBuffer, first->ui64FrameBufferId);
}

TEST_F(PAVOServerTargetsTest, RemoveAnswers0ForWhatItCannotFind)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    EXPECT_EQ(0u, RemoveBuffer(kBuffer + 9)); // unknown: the log keeps it
    EXPECT_EQ(std::vector<int>{3}, ErrorsBesidesCaptureStarts());
    EXPECT_EQ(0u, RemoveBuffer(kBuffer)); // not queued
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

// A buffer on its way (taken off its target, its completion still to come)
// is waited for like the destroy's wait: 10000 polls of 1 ms, then 15 and
// the buffer stays queued.
TEST_F(PAVOServerTargetsTest, ARemoveWaitingOnABufferThatStaysOnItsWayEndsAfterTheBound)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    // The frame path took the entry; no completion will clear the mark.
    delete Peer().Target(0, kTarget)->poBufferQueue->PopFront();
    ASSERT_EQ(1u, Peer().FrameBuffer(kBuffer)->uiQueued.load());
    Peer().TakeErrorCodes();
    HoldServerThreads();
    const uint64_t start = OsServicesTestClock_GetNs();
    // The remove's polls on this thread move the test clock; past the bound a
    // watcher clears the mark, so that an unbounded wait ends too.
    std::atomic<bool> done(false);
    std::atomic<bool> expired(false);
    PAVOServer::tagFrameBufferInfo* buffer = Peer().FrameBuffer(kBuffer);
    std::thread watcher([&] {
        while (!done.load() && OsServicesTestClock_GetNs() - start <= 10001 * kMs)
            std::this_thread::yield();
        if (!done.load())
        {
            expired.store(true);
            buffer->uiQueued.store(0);
        }
    });
    const uint32_t status = RemoveBuffer(kBuffer);
    done.store(true);
    watcher.join();
    const bool answered = !expired.load();
    EXPECT_TRUE(answered);
    EXPECT_EQ(15u, status);
    EXPECT_EQ(10000 * kMs, OsServicesTestClock_GetNs() - start);
    EXPECT_EQ(std::vector<int>{15}, Peer().TakeErrorCodes());
    EXPECT_EQ(answered ? 1u : 0u, Peer().FrameBuffer(kBuffer)->uiQueued.load());
    Peer().FrameBuffer(kBuffer)->uiQueued.store(0);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerTargetsTest, ANewBufferNamingATargetIsQueuedThere)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    PAVO_Attrib_CreateFrameBuffer_In in;
    std::memset(&in, 0, sizeof(in));
    in.oBase.eType = PAVO_CreateFrameBuffer;
    in.uiWidth = 64;
    in.uiHeight = 16;
    in.ePixelFormat = 10;
    in.uiPitchInBytes = 128;
    in.ui64FrameBufferId = kBuffer;
    in.ui64TargetId = kTarget;
    in.uiLeft = 1;
    in.uiRight = 2;
    in.uiTop = 3;
    in.uiBottom = 4;
    Submit(7, in);
    Peer().ServeOne();
    ASSERT_NE(nullptr, Peer().FrameBuffer(kBuffer));
    EXPECT_EQ(1u, Peer().FrameBuffer(kBuffer)->uiQueued.load());
    auto* entry =
        static_cast<PAVOServer::FrameBuffersInTargetEntry*>(Peer().Target(0, kTarget)->poBufferQueue->First());
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3, 4}),
              (std::vector<uint32_t>{entry->uiLeft, entry->uiRight, entry->uiTop, entry->uiBottom}));
    EXPECT_TRUE(Peer().Checker().IsInputReady(0));
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerTargetsTest, ADeleteWaitsForCaptureToStopAndATimeOutLeavesTheTargetWhole)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    ASSERT_EQ(0u, CreateBoardBuffer(kBuffer, 64, 16, 10));
    ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
    Input(0)->uiCaptureState.store(PAVOServer::CAPTURE_RUNNING);
    Peer().TakeErrorCodes();
    HoldServerThreads();
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, DeleteTarget(kTarget));
    EXPECT_EQ(100 * 10 * kMs, OsServicesTestClock_GetNs() - start);
    EXPECT_EQ(std::vector<int>{15}, Peer().TakeErrorCodes());
    // Nothing was taken apart.
    EXPECT_EQ(PAVOServer::CAPTURE_STOP_REQUESTED, Input(0)->uiCaptureState.load());
    const PAVOServer::tagFrameTargetInfo* target = Peer().Target(0, kTarget);
    ASSERT_NE(nullptr, target);
    EXPECT_EQ(kTarget, Peer().TargetSlot(target->uiTargetIndex));
    EXPECT_EQ(1u, Peer().TargetDirectoryCount());
    EXPECT_EQ(1u, Input(0)->uiTargetCount);
    EXPECT_NE(nullptr, Input(0)->oEngines.poBlitThread);
    EXPECT_NE(nullptr, Peer().DefaultTransform(0, Input(0)->ui64DefaultTransformId));
    EXPECT_TRUE(Peer().Checker().IsInputReady(0));
    EXPECT_FALSE(target->poBufferQueue->IsEmpty());
    // Once capture has stopped, the delete goes through.
    Input(0)->uiCaptureState.store(PAVOServer::CAPTURE_STOPPED);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(nullptr, Peer().Target(0, kTarget));
    EXPECT_EQ(0u, Peer().FrameBuffer(kBuffer)->uiQueued.load());
}

TEST_F(PAVOServerTargetsTest, ADeleteWaitsForTheFramePathAndATimeOutLeavesTheTargetWhole)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTarget(input, kTarget));
    Peer().Target(0, kTarget)->uiBusy = 1;
    Peer().TakeErrorCodes();
    HoldServerThreads();
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, DeleteTarget(kTarget));
    EXPECT_EQ(100 * 10 * kMs, OsServicesTestClock_GetNs() - start);
    ASSERT_NE(nullptr, Peer().Target(0, kTarget));
    EXPECT_EQ(1u, Peer().TargetDirectoryCount());
    Peer().Target(0, kTarget)->uiBusy = 0;
    EXPECT_EQ(0u, DeleteTarget(kTarget));
    EXPECT_EQ(0u, Peer().TargetDirectoryCount());
}

// A delivery of a shared transform copies the first target's result into
// the later targets after the first is no longer busy: the first target's
// delete waits while any target of its input is being served, and a time-out
// leaves it whole with its intermediate buffer; a busy target of another
// input holds nothing up.
TEST_F(PAVOServerTargetsTest, ADeleteWaitsWhileAnyTargetOfItsInputIsServed)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiBusySlot;
        uint32_t uiStatus;
    };
    const Row rows[] = {
        {"a later target of the shared transform is served", 0, 15},
        {"control: a target of another input is served", 1, 0},
    };
    ASSERT_EQ(0u, CreateTransform(AddLiveInput(0), kTransform));
    ASSERT_EQ(0u, CreateTarget(AddLiveInput(1), kTarget + 9));
    uint64_t first = kTarget;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        first += 2;
        const uint64_t later = first + 1;
        ASSERT_EQ(0u, CreateTarget(kTransform, first));
        ASSERT_EQ(0u, CreateTarget(kTransform, later));
        PAVOServer::FrameTransformBuf* shared = nullptr;
        ASSERT_EQ(LStatus_OK,
                  Peer().CreateFrameTransformBuf(64, 16, static_cast<tagLPixelFormat>(0x02000025), &shared));
        Peer().Target(0, first)->apoTransformBuffers[0] = shared;
        PAVOServer::tagFrameTargetInfo* busy = Peer().Target(row.uiBusySlot, row.uiBusySlot == 0 ? later : kTarget + 9);
        busy->uiBusy = 1;
        Peer().TakeErrorCodes();
        HoldServerThreads();
        const uint64_t start = OsServicesTestClock_GetNs();
        EXPECT_EQ(row.uiStatus, DeleteTarget(first));
        if (row.uiStatus != 0)
        {
            EXPECT_EQ(100 * 10 * kMs, OsServicesTestClock_GetNs() - start);
            ASSERT_NE(nullptr, Peer().Target(0, first));
            EXPECT_EQ(shared, Peer().Target(0, first)->apoTransformBuffers[0]);
            PAVOServer::tagFrameTargetInfo* shown = Peer().Target(0, first);
            tagLBuffer_PlaneInfo planes = {};
            EXPECT_EQ(LStatus_OK, LBuffer_GetPlaneInfo(shown->apoTransformBuffers[0]->poBuffer, &planes));
        }
        busy->uiBusy = 0;
        OsServicesTestClock_ReleaseSleeps();
        if (row.uiStatus != 0)
        {
            EXPECT_EQ(0u, DeleteTarget(first));
        }
        EXPECT_EQ(nullptr, Peer().Target(0, first));
        EXPECT_EQ(0u, DeleteTarget(later));
    }
    EXPECT_EQ(0u, DeleteTarget(kTarget + 9));
}

TEST_F(PAVOServerTargetsTest, ACreateWaitsForAStopUnderWayThenStartsTheInput)
{
    struct Row
    {
        const char* szCase;
        bool bIp;
        uint32_t uiStateBefore;
        uint32_t uiStateAfter;
    };
    const Row rows[] = {
        {"an idle IP input runs", true, PAVOServer::CAPTURE_IDLE, PAVOServer::CAPTURE_RUNNING},
        {"a stopped IP input runs", true, PAVOServer::CAPTURE_STOPPED, PAVOServer::CAPTURE_RUNNING},
        // The live start is the capture thread's; its state stays as it was.
        {"an idle live input", false, PAVOServer::CAPTURE_IDLE, PAVOServer::CAPTURE_IDLE},
        {"a running live input", false, PAVOServer::CAPTURE_RUNNING, PAVOServer::CAPTURE_RUNNING},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const uint32_t slot = row.bIp ? 130 : 3;
        const uint64_t input = row.bIp ? AddIpInput(slot, true)->ui64InputId : AddLiveInput(slot);
        Input(slot)->uiCaptureState.store(row.uiStateBefore);
        ASSERT_EQ(0u, CreateTarget(input, kTarget));
        EXPECT_EQ(row.uiStateAfter, Input(slot)->uiCaptureState.load());
        Input(slot)->uiCaptureState.store(PAVOServer::CAPTURE_IDLE);
        ASSERT_EQ(0u, DeleteTarget(kTarget));
        Peer().RemoveInput(slot);
    }
    // A stop that never ends: 1001 waits of 10 ms, then 15; the target stays.
    const uint64_t input = AddLiveInput(4);
    Input(4)->uiCaptureState.store(PAVOServer::CAPTURE_STOP_REQUESTED);
    Peer().TakeErrorCodes();
    HoldServerThreads();
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(15u, CreateTarget(input, kTarget));
    EXPECT_EQ(1001 * 10 * kMs, OsServicesTestClock_GetNs() - start);
    EXPECT_NE(nullptr, Peer().Target(4, kTarget));
    Input(4)->uiCaptureState.store(PAVOServer::CAPTURE_STOPPED);
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerTargetsTest, AnIpStreamWhoseDescriptionNeverComesAnswers15AfterAboutTenSeconds)
{
    PAVOServer::DelayBufferInfo* ip = AddIpInput(128, false);
    Peer().TakeErrorCodes();
    HoldServerThreads();
    struct Row
    {
        const char* szCase;
        bool bTarget;
    };
    const Row rows[] = {{"a transform on it", false}, {"a target on it", true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const uint64_t start = OsServicesTestClock_GetNs();
        const uint32_t status =
            row.bTarget ? CreateTarget(ip->ui64InputId, kTarget) : CreateTransform(ip->ui64InputId, kTransform);
        EXPECT_EQ(15u, status);
        // 1002 checks 10 ms apart.
        EXPECT_EQ(1001 * 10 * kMs, OsServicesTestClock_GetNs() - start);
        EXPECT_EQ(std::vector<int>{15}, Peer().TakeErrorCodes());
    }
    EXPECT_EQ(nullptr, Peer().Target(128, kTarget));
    EXPECT_EQ(nullptr, Peer().Transform(128, kTransform));
    EXPECT_EQ(nullptr, Input(128)->oEngines.poBlitThread);
    // Described, both go through at once.
    ip->uiStreamDescriptionKnown.store(1);
    const uint64_t start = OsServicesTestClock_GetNs();
    EXPECT_EQ(0u, CreateTransform(ip->ui64InputId, kTransform));
    EXPECT_EQ(0u, CreateTarget(ip->ui64InputId, kTarget));
    EXPECT_EQ(start, OsServicesTestClock_GetNs());
    EXPECT_EQ(0u, DeleteTarget(kTarget));
}

TEST_F(PAVOServerTargetsTest, TheCommandsAnswerThroughTheClientProtocol)
{
    const uint64_t input = AddLiveInput(0);
    PAVO_Attrib_CreateFrameTarget_In in = {{PAVO_CreateFrameTarget, 1}, input, 0, 0, kTarget, 0};
    const uint64_t sent = SentOnMainQueue();
    Submit(9, in);
    Peer().ServeOne();
    WaitSent(sent, 1);
    const std::vector<AurivoxStandIn_Message> messages = Messages();
    ASSERT_EQ(1u, messages.size());
    ASSERT_EQ(16u, messages[0].oPayload.size());
    EXPECT_EQ(22u, U32(messages[0].oPayload, 0));
    EXPECT_EQ(0u, U32(messages[0].oPayload, 4));
    EXPECT_EQ(kTarget, U64(messages[0].oPayload, 8));
    PAVO_Attrib_DeleteFrameTarget_In del = {{PAVO_DeleteFrameTarget, 0}, kTarget};
    Submit(10, del);
    Peer().ServeOne();
    EXPECT_EQ(nullptr, Peer().Target(0, kTarget));
}

TEST_F(PAVOServerTargetsTest, APreferredFormatMovesTheCaptureFormatOnlyTowardsLessSubsampling)
{
    const tagLPixelFormat yuv422 = static_cast<tagLPixelFormat>(0x02000025);
    const tagLPixelFormat yuv444 = static_cast<tagLPixelFormat>(56);
    struct Row
    {
        const char* szCase;
        tagLPixelFormat eCurrent;
        tagPAVO_PixelFormat ePreferred;
        uint32_t uiSignalValid;
        uint32_t uiState;
        tagLPixelFormat eAfter;
    };
    const Row rows[] = {
        {"4:4:4 on 4:2:2 rebuilds", yuv422, 5, 1, PAVOServer::CAPTURE_IDLE, yuv444},
        {"4:4:4 on a stopped 4:2:2 input rebuilds", yuv422, 5, 1, PAVOServer::CAPTURE_STOPPED, yuv444},
        {"4:2:0 on 4:4:4 does not", yuv444, 11, 1, PAVOServer::CAPTURE_IDLE, yuv444},
        {"RGB on YUV does not", yuv422, 1, 1, PAVOServer::CAPTURE_IDLE, yuv422},
        {"the same format does not", yuv422, 10, 1, PAVOServer::CAPTURE_IDLE, yuv422},
        {"no preference", yuv422, 0, 1, PAVOServer::CAPTURE_IDLE, yuv422},
        {"no valid signal", yuv422, 5, 0, PAVOServer::CAPTURE_IDLE, yuv422},
        {"while capturing", yuv422, 5, 1, PAVOServer::CAPTURE_RUNNING, yuv422},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        LHandleVideoIn* handle = nullptr;
        ASSERT_EQ(0, LVideoIn_GetHandle(Peer().Device(), 0, LAccessMode_READWRITE, &handle));
        ASSERT_EQ(0, LVideoIn_CreateBuffers(handle, 1920, 1080, row.eCurrent, 4));
        PAVOServer::SourceDescription source = Source1080p();
        source.eCaptureFormat = row.eCurrent;
        AddLiveInput(0, source);
        PAVOServer::VideoInInfo* input = static_cast<PAVOServer::VideoInInfo*>(Input(0));
        input->poHandle = handle;
        input->uiSignalValid = row.uiSignalValid;
        input->uiBuffersExist = 1;
        input->uiCaptureState.store(row.uiState);
        AurivoxStandIn_ClearBoardCalls();
        ASSERT_EQ(0u, CreateTarget(input->ui64InputId, kTarget, row.ePreferred));
        EXPECT_EQ(row.eAfter, input->oSource.eCaptureFormat);
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t count = 0;
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        ASSERT_EQ(0, LVideoIn_GetBufferAttributes(handle, &width, &height, &format, &count));
        EXPECT_EQ(row.eAfter, format);
        const bool rebuilt = row.eAfter != row.eCurrent;
        EXPECT_EQ(rebuilt ? 1u : 0u, input->uiNewBuffers);
        const std::vector<std::string> calls = AurivoxStandIn_BoardCalls();
        EXPECT_EQ(rebuilt, std::find(calls.begin(), calls.end(), "LVideoIn_DestroyBuffers") != calls.end());
        input->uiCaptureState.store(PAVOServer::CAPTURE_IDLE);
        ASSERT_EQ(0u, DeleteTarget(kTarget));
        input->uiBuffersExist = 1;
        // A capture that the target's start began ends before its buffers go.
        LVideoIn_StopCapture(handle);
        Peer().Slot(0).FreeVideoInResources();
        Peer().RemoveInput(0);
        EXPECT_TRUE(ErrorsBesidesCaptureStarts().empty());
    }
}
