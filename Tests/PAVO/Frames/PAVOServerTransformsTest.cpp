// Frame transforms: creation with the client values, parameters taken as
// sent, the thinning ratio a target copies, deletion, the intermediate
// buffers' deferred release in batches, and the two colour matrices.
#include "PAVOFrameFixture.h"

// Tests run against a server peer: requests such as CreateTransform, SetTransform, CreateTarget
// and their deletes go in through fixture helpers that return a status, and Peer() and Input()
// then show the state the server holds. A transform hangs on a live input, and a target is made
// either on a transform or straight on an input, which gives that input a default transform. The
// buffer tests skip the requests and drive the peer's create, discard and release calls
// themselves, with the server's threads held so that the counts stay exact. The matrix test just
// reads constants.
class PAVOServerTransformsTest : public PAVOFrameFixture
{
};

TEST_F(PAVOServerTransformsTest, ATransformCopiesItsInputsSourceAndTakesParametersAsSent)
{
    // The source is altered from the plain 1080p one so that the copied fields can be told from
    // stock values: interlaced, with 540 visible lines.
    PAVOServer::SourceDescription source = Source1080p();
    source.uiInterlaced = 1;
    source.uiVisibleHeight = 540;
    const uint64_t input = AddLiveInput(0, source);
    ASSERT_EQ(0u, CreateTransform(input, kTransform));
    // This pointer is kept across the SetTransform below, so the test also relies on a set
    // changing the transform in place rather than replacing it.
    const PAVOServer::tagFrameTransformInfo* transform = Peer().Transform(0, kTransform);
    ASSERT_NE(nullptr, transform);
    EXPECT_EQ(input, transform->ui64InputId);
    EXPECT_EQ(1u, transform->oSource.uiInterlaced);
    EXPECT_EQ(540u, transform->oSource.uiVisibleHeight);
    // Client values at creation: all 0 but colour output.
    PAVOServer::TransformParams expected = {};
    expected.uiColourOutput = 1;
    // The byte compare covers the whole struct, so a field added to TransformParams that starts at
    // anything but 0 fails here until it is set in the expected value.
    EXPECT_EQ(0, std::memcmp(&expected, &transform->oParams, sizeof(expected)));

    // Unchecked: even a field mode no frame can use.
    PAVOServer::TransformParams params = {7, 1, 3000, 2, 9, 8, 1, 5, 6, 1, 1, {0.5f, 1.5f, 2.5f, 3.5f}, 0, 1, 3, 4};
    EXPECT_EQ(0u, SetTransform(kTransform, params));
    EXPECT_EQ(0, std::memcmp(&params, &transform->oParams, sizeof(params)));

    struct Row
    {
        const char* szCase;
        uint64_t ui64Id;
        uint32_t uiStatus;
    };
    // Both ids get status 3 from set and delete alike. Id 1 is the number the first default
    // transform of a server gets, and a client call does not reach it.
    const Row rows[] = {{"an unknown id", kTransform + 1, 3}, {"a default transform's id", 1, 3}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        EXPECT_EQ(row.uiStatus, SetTransform(row.ui64Id, params));
        EXPECT_EQ(row.uiStatus, DeleteTransform(row.ui64Id));
    }
    // A missing input has its own status, 6, apart from the 3 for a transform id that cannot be
    // used.
    EXPECT_EQ(6u, CreateTransform(InputId(5), kTransform + 2)); // no such input
    EXPECT_EQ(0u, DeleteTransform(kTransform));
    EXPECT_EQ(nullptr, Peer().Transform(0, kTransform));
    EXPECT_EQ(3u, SetTransform(kTransform, params));
}

// A transform id leads to one transform: an id in use, on the same input or
// another, is refused and nothing more is made.
TEST_F(PAVOServerTransformsTest, ATransformIdInUseIsRefused)
{
    const uint64_t first = AddLiveInput(0);
    const uint64_t second = AddLiveInput(1);
    ASSERT_EQ(0u, CreateTransform(first, kTransform));
    // Kept to compare by address: a refused create must leave this very object in place, not an
    // equal one made anew.
    const PAVOServer::tagFrameTransformInfo* made = Peer().Transform(0, kTransform);
    struct Row
    {
        const char* szCase;
        uint64_t ui64Input;
    };
    const Row rows[] = {{"the same input", first}, {"another input", second}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        EXPECT_EQ(3u, CreateTransform(row.ui64Input, kTransform));
        EXPECT_EQ(made, Peer().Transform(0, kTransform));
        // Slot 1 belongs to the second input, so this catches a create that reports 3 but has
        // already added its transform there.
        EXPECT_EQ(nullptr, Peer().Transform(1, kTransform));
    }
    EXPECT_EQ(0u, DeleteTransform(kTransform));
    // One delete empties the id. Had a refused create left a second entry behind, this delete
    // would find it and return 0.
    EXPECT_EQ(3u, DeleteTransform(kTransform));
}

// Default transforms are out of the client's id space: a client transform
// under the id a default transform has, made before or after it, is a
// transform of its own, and its set and delete leave the default one alone.
TEST_F(PAVOServerTransformsTest, AClientTransformNumberedLikeADefaultOneIsItsOwn)
{
    struct Row
    {
        const char* szCase;
        bool bClientFirst;
    };
    const Row rows[] = {{"the default transform first", false}, {"the client transform first", true}};
    PAVOServer::TransformParams params = {};
    params.uiColourOutput = 1;
    params.uiOutputWidth = 77;
    // Rows take a fresh input and target because default ids keep counting up: the first row works
    // with slot 0 and id 1, the second with slot 1 and id 2.
    uint32_t slot = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const uint64_t input = AddLiveInput(slot);
        const uint64_t id = slot + 1; // the next default id: they are numbered per server
        if (row.bClientFirst)
        {
            ASSERT_EQ(0u, CreateTransform(input, id));
        }
        // The target names the input itself as its source, and this is what makes the default
        // transform.
        ASSERT_EQ(0u, CreateTarget(input, kTarget + slot));
        // Guards the guess made for id. If default transforms were numbered otherwise, the two ids
        // would no longer collide and the checks below would prove nothing.
        ASSERT_EQ(id, Input(slot)->ui64DefaultTransformId);
        if (!row.bClientFirst)
        {
            ASSERT_EQ(0u, CreateTransform(input, id));
        }
        ASSERT_NE(nullptr, Peer().Transform(slot, id));
        ASSERT_NE(nullptr, Peer().DefaultTransform(slot, id));
        EXPECT_NE(Peer().Transform(slot, id), Peer().DefaultTransform(slot, id));
        EXPECT_EQ(0u, SetTransform(id, params));
        // The width of 77 marks the client's transform, while the default one must still match the
        // default parameters byte for byte.
        EXPECT_EQ(77u, Peer().Transform(slot, id)->oParams.uiOutputWidth);
        EXPECT_EQ(0, std::memcmp(&PAVOServer::sc_oDefaultTransformParams,
                                 &Peer().DefaultTransform(slot, id)->oParams, sizeof(params)));
        EXPECT_EQ(0u, DeleteTransform(id));
        EXPECT_EQ(nullptr, Peer().Transform(slot, id));
        ASSERT_NE(nullptr, Peer().DefaultTransform(slot, id));
        // The default transform lives as long as its input's direct target: it outlasts the
        // client's delete of the same number and goes with this one.
        EXPECT_EQ(0u, DeleteTarget(kTarget + slot));
        EXPECT_EQ(nullptr, Peer().DefaultTransform(slot, id));
        EXPECT_TRUE(ErrorsBesidesCaptureStarts().empty());
        ++slot;
    }
}

TEST_F(PAVOServerTransformsTest, ATargetCopiesTheThinningRatioOnlyWhenThinningIsOn)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiEnable;
        uint32_t uiNumerator;
        uint32_t uiDenominator;
        uint32_t uiRateNumerator;
        uint32_t uiRateDenominator;
    };
    // The last two columns are the rate the target should end up with. Off turns 3/7 into 1/1, on
    // keeps 1/2 as it is, and a denominator of 0 is taken as 1, so 2/0 becomes 2/1.
    const Row rows[] = {
        {"off, whatever the ratio", 0, 3, 7, 1, 1},
        {"on", 1, 1, 2, 1, 2},
        {"on with denominator 0", 1, 2, 0, 2, 1},
    };
    const uint64_t input = AddLiveInput(0);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        ASSERT_EQ(0u, CreateTransform(input, kTransform));
        PAVOServer::TransformParams params = PAVOServer::sc_oDefaultTransformParams;
        params.uiThinningEnable = row.uiEnable;
        params.uiThinningNumerator = row.uiNumerator;
        params.uiThinningDenominator = row.uiDenominator;
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        // The source here is a transform id, where other tests pass an input id; the target
        // records which way it came in uiViaTransform.
        ASSERT_EQ(0u, CreateTarget(kTransform, kTarget));
        const PAVOServer::tagFrameTargetInfo* target = Peer().Target(0, kTarget);
        EXPECT_EQ(1u, target->uiViaTransform);
        EXPECT_EQ(kTransform, target->ui64TransformId);
        EXPECT_EQ(row.uiRateNumerator, target->uiRateNumerator);
        EXPECT_EQ(row.uiRateDenominator, target->uiRateDenominator);
        // A later change does not reach the target.
        params.uiThinningEnable = 1;
        // For the first row this would give 9/7 if the target followed its transform, yet it stays
        // at 1/1: the ratio is read once, when the target is made.
        params.uiThinningNumerator = 9;
        ASSERT_EQ(0u, SetTransform(kTransform, params));
        EXPECT_EQ(row.uiRateNumerator, target->uiRateNumerator);
        // Both deletes must succeed, as the next row creates the same two ids again.
        EXPECT_EQ(0u, DeleteTarget(kTarget));
        EXPECT_EQ(0u, DeleteTransform(kTransform));
    }
}

TEST_F(PAVOServerTransformsTest, TargetsOnOneTransformKeepTheSingleTransformMark)
{
    const uint64_t input = AddLiveInput(0);
    ASSERT_EQ(0u, CreateTransform(input, kTransform));
    // The second transform has no target yet, and its mere presence does not clear the
    // single-transform mark checked below.
    ASSERT_EQ(0u, CreateTransform(input, kTransform + 1));
    ASSERT_EQ(0u, CreateTarget(kTransform, kTarget));
    ASSERT_EQ(0u, CreateTarget(kTransform, kTarget + 1));
    EXPECT_EQ(2u, Input(0)->uiTransformedTargets);
    EXPECT_EQ(1u, Input(0)->uiSingleTransform);
    EXPECT_EQ(kTransform, Input(0)->ui64SingleTransformId);
    EXPECT_EQ(0u, Input(0)->ui64DefaultTransformId); // no direct target
    // The first target on another transform ends the mark, and the remembered id is reset to 0
    // along with it.
    ASSERT_EQ(0u, CreateTarget(kTransform + 1, kTarget + 2));
    EXPECT_EQ(0u, Input(0)->uiSingleTransform);
    EXPECT_EQ(0u, Input(0)->ui64SingleTransformId);
    for (uint64_t t = kTarget; t < kTarget + 3; ++t)
        EXPECT_EQ(0u, DeleteTarget(t));
    EXPECT_EQ(0u, Input(0)->uiTransformedTargets);
    // With the last target gone the input holds no blit thread any more.
    EXPECT_EQ(nullptr, Input(0)->oEngines.poBlitThread);
}

TEST_F(PAVOServerTransformsTest, DiscardedBuffersAreReleasedInBatchesOnceTheirWorkHasRun)
{
    // The completion thread, parked in its sleep, releases nothing meanwhile.
    HoldServerThreads();
    LDEVICETHREAD_OBJECT* queue = nullptr;
    tagLDeviceThread_Param param = {0, 1, 0, {'T', 'E', 'S', 'T', 0, 0, 0, 0}};
    ASSERT_EQ(0, LDeviceThread_Create(Peer().Device(), &param, &queue));
    // An empty piece of work, waited for, yields a tag the queue has certainly passed.
    const uint64_t done = AurivoxStandIn_SubmitWork(queue, [] {});
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(queue, ~0ull, done, 0xFFFFFFFFu));
    // The pause has to come before the next submit. Otherwise that work could finish at once, and
    // its tag would no longer stand for work still ahead.
    AurivoxStandIn_PauseQueue(queue, true);
    const uint64_t ahead = AurivoxStandIn_SubmitWork(queue, [] {});
    const uint32_t buffers = AurivoxStandIn_BufferCount();
    // Of the 41 buffers, the 20 odd ones carry the finished tag, 20 even ones stay unused and
    // number 20 waits on the paused queue. That leaves 40 to release and 1 to keep.
    for (uint32_t i = 0; i < 41; ++i)
    {
        PAVOServer::FrameTransformBuf* buffer = nullptr;
        ASSERT_EQ(0, Peer().CreateFrameTransformBuf(64, 16, static_cast<tagLPixelFormat>(0x02000025), &buffer));
        ASSERT_NE(nullptr, buffer);
        EXPECT_EQ(64u, buffer->uiWidth);
        EXPECT_EQ(0u, buffer->ui64Tag);
        EXPECT_EQ(nullptr, buffer->poThread);
        // Never used, used and completed, and (the 21st) still ahead of its queue.
        if (i % 2 == 1)
        {
            buffer->poThread = queue;
            buffer->ui64Tag = done;
        }
        if (i == 20)
        {
            buffer->poThread = queue;
            buffer->ui64Tag = ahead;
        }
        // Discarding takes the caller's pointer and nulls it, but the buffer itself lives on until
        // a release call, as the count after the loop shows.
        Peer().DiscardFrameTransformBuf(&buffer);
        EXPECT_EQ(nullptr, buffer);
    }
    EXPECT_EQ(buffers + 41, AurivoxStandIn_BufferCount());
    // A batch frees at most 16, so 40 go as 16, 16 and 8. The waiting buffer sits in the middle of
    // the discards, yet it neither holds up those behind it nor counts towards a batch.
    EXPECT_EQ(16u, Peer().ReleaseDiscardedBatch());
    EXPECT_EQ(16u, Peer().ReleaseDiscardedBatch());
    EXPECT_EQ(8u, Peer().ReleaseDiscardedBatch());
    // The result is the number freed, not the number left: it is 0 here while one buffer is still
    // pending.
    EXPECT_EQ(0u, Peer().ReleaseDiscardedBatch());
    EXPECT_EQ(1u, Peer().DiscardedCount());
    EXPECT_EQ(buffers + 1, AurivoxStandIn_BufferCount());
    // The completion pass releases it once its work has run.
    Peer().ReleaseDiscardedFrameTransformBufs();
    EXPECT_EQ(1u, Peer().DiscardedCount());
    AurivoxStandIn_PauseQueue(queue, false);
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(queue, ~0ull, ahead, 0xFFFFFFFFu));
    Peer().ReleaseDiscardedFrameTransformBufs();
    EXPECT_EQ(0u, Peer().DiscardedCount());
    EXPECT_EQ(buffers, AurivoxStandIn_BufferCount());
    // A null argument is accepted and does nothing that needs checking.
    Peer().DiscardFrameTransformBuf(nullptr);
    // The queue is destroyed last, when no discarded buffer names it in poThread any longer.
    EXPECT_EQ(0, LDeviceThread_Destroy(queue));
}

TEST_F(PAVOServerTransformsTest, OneCompletionPassReleasesBeyondOneBatch)
{
    // The completion thread, parked in its sleep, releases nothing meanwhile.
    HoldServerThreads();
    // 40 is more than two full batches of 16, so a pass that stopped after one would leave 24
    // behind. None was ever used, so none has work to wait for.
    for (uint32_t i = 0; i < 40; ++i)
    {
        PAVOServer::FrameTransformBuf* buffer = nullptr;
        ASSERT_EQ(0, Peer().CreateFrameTransformBuf(32, 8, static_cast<tagLPixelFormat>(0x02000025), &buffer));
        Peer().DiscardFrameTransformBuf(&buffer);
    }
    // Counted after the discards, which must not have freed anything yet; the single pass then has
    // to bring the count down by exactly 40.
    const uint32_t buffers = AurivoxStandIn_BufferCount();
    Peer().ReleaseDiscardedFrameTransformBufs();
    EXPECT_EQ(0u, Peer().DiscardedCount());
    EXPECT_EQ(buffers - 40, AurivoxStandIn_BufferCount());
}

TEST_F(PAVOServerTransformsTest, BothMatricesHoldTheirCoefficientsOffsetsAndGains)
{
    struct Row
    {
        const char* szCase;
        uint32_t uiMatrix;
        float afToRgb[9];
        float afFromRgb[9];
    };
    // Coefficients are listed row by row: R, G, B from Y, Cb, Cr, and the reverse. For BT.601
    // white, 0.257 + 0.504 + 0.098 is 0.859, and with the 16/255 offset about 0.922, which is
    // 235/255, the top of video range luma.
    const Row rows[] = {
        {"BT.601",
         0,
         {1.164f, 0, 1.596f, 1.164f, -0.392f, -0.813f, 1.164f, 2.017f, 0},
         {0.257f, 0.504f, 0.098f, -0.148f, -0.291f, 0.439f, 0.439f, -0.368f, -0.071f}},
        {"BT.709",
         1,
         {1.164f, 0, 1.793f, 1.164f, -0.213f, -0.533f, 1.164f, 2.112f, 0},
         {0.183f, 0.616f, 0.059f, -0.096f, -0.325f, 0.421f, 0.439f, -0.4f, -0.039f}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const tagLVP_UserDefinedMatrix& m = Peer().ColourMatrix(row.uiMatrix);
        for (uint32_t i = 0; i < 9; ++i)
        {
            EXPECT_FLOAT_EQ(row.afToRgb[i], m.oToRgb.afCoefficients[i]) << i;
            EXPECT_FLOAT_EQ(row.afFromRgb[i], m.oFromRgb.afCoefficients[i]) << i;
        }
        // The 8-bit offsets, 16 for luma and 128 for both chroma parts, scaled to a 0 to 1 range.
        // They are the same for both matrices, and the two directions differ in sign alone.
        const float toRgbOffsets[3] = {-16.0f / 255, -128.0f / 255, -128.0f / 255};
        for (uint32_t i = 0; i < 3; ++i)
        {
            EXPECT_FLOAT_EQ(toRgbOffsets[i], m.oToRgb.afOffsetsA[i]);
            EXPECT_FLOAT_EQ(-toRgbOffsets[i], m.oFromRgb.afOffsetsA[i]);
            EXPECT_EQ(0.0f, m.oToRgb.afOffsetsB[i]);
            EXPECT_EQ(0.0f, m.oFromRgb.afOffsetsB[i]);
            EXPECT_EQ(1.0f, m.oToRgb.afGains[i]);
            EXPECT_EQ(1.0f, m.oFromRgb.afGains[i]);
        }
    }
}
