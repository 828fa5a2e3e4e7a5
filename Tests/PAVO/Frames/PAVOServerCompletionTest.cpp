// The completion thread over the stand-in work queues: buffers of one input
// come back in delivery order once their device work has run, an unwritten
// entry comes back at once with its error entry, a destroy-after-transfer
// buffer leaves the map for the cache, and an empty pass sleeps. The test
// holds the thread's sleeps, so each pass is a hand-off.
#include "PAVOFrameFixture.h"

namespace
{
const uint32_t sc_uiSlot = 200; // a slot no other thread serves
} // namespace

class PAVOServerCompletionTest : public PAVOServerFixture
{
protected:
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
        ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED));
        tagLDeviceThread_Param param = {0, 1, 0, {'T', 'E', 'S', 'T', 0, 0, 0, 0}};
        for (LDEVICETHREAD_OBJECT*& queue : m_apoQueues)
            ASSERT_EQ(0, LDeviceThread_Create(Peer().Device(), &param, &queue));
        PAVOServer::InputStreamInfo& slot = Peer().Slot(sc_uiSlot);
        ASSERT_TRUE(Peer().Os().Mutex_Acquire(slot.poCompletionLock, 0xFFFFFFFFu));
        slot.poCompletionList = new VlnSimpleList();
        Peer().Os().Mutex_Release(slot.poCompletionLock);
        Peer().TakeErrorCodes();
        // The thread waits in the sleep of an empty pass.
        OsServicesTestClock_Enable(0);
        OsServicesTestClock_HoldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(1);
    }
    void TearDown() override
    {
        OsServicesTestClock_ReleaseSleeps();
        Terminate();
        for (LDEVICETHREAD_OBJECT* queue : m_apoQueues)
            LDeviceThread_Destroy(queue);
        PAVOServerFixture::TearDown();
    }
    void Append(uint64_t id, LDEVICETHREAD_OBJECT* queue, uint64_t tag, uint64_t stamp, uint32_t destroy = 0)
    {
        PAVOServer::FrameBuffersInTargetEntry* entry = new PAVOServer::FrameBuffersInTargetEntry();
        entry->ui64FrameBufferId = id;
        entry->poThread = queue;
        entry->ui64Tag = tag;
        entry->ui64FrameStamp = stamp;
        entry->uiDestroyAfterTransfer = destroy;
        Peer().AppendCompletion(sc_uiSlot, entry);
    }
    size_t Waiting() { return Peer().CompletionCount(sc_uiSlot); }
    // Lets the thread run until it sleeps again after an empty pass.
    void Passes()
    {
        OsServicesTestClock_PassHeldSleeps();
        OsServicesTestClock_WaitForHeldSleeps(1);
    }
    // Waits for everything sent on the queue so far.
    static void Drain(LDEVICETHREAD_OBJECT* queue)
    {
        uint64_t tag = 0;
        LDeviceThread_GetSubmissionTag(queue, &tag);
        LDeviceThread_WaitCompletionTag(queue, ~0ull, tag, 0xFFFFFFFFu);
    }
    // The frame-transferred notifications the client has: {id, stamp}.
    std::vector<std::pair<uint64_t, uint64_t>> Transferred()
    {
        std::vector<std::pair<uint64_t, uint64_t>> notices;
        for (const AurivoxStandIn_Message& m : Messages())
        {
            if (m.oPayload.size() == 72 && U32(m.oPayload, 0) == 58 && U32(m.oPayload, 8) == 2)
            {
                EXPECT_EQ(1u, U32(m.oPayload, 32));
                notices.push_back({U64(m.oPayload, 16), U64(m.oPayload, 24)});
            }
        }
        return notices;
    }

    LDEVICETHREAD_OBJECT* m_apoQueues[2] = {};
};

TEST_F(PAVOServerCompletionTest, EntriesOfOneInputComeBackInDeliveryOrder)
{
    AurivoxStandIn_PauseQueue(m_apoQueues[0], true);
    const uint64_t first = AurivoxStandIn_SubmitWork(m_apoQueues[0], [] {});
    const uint64_t second = AurivoxStandIn_SubmitWork(m_apoQueues[1], [] {});
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(m_apoQueues[1], ~0ull, second, 0xFFFFFFFFu));
    Append(101, m_apoQueues[0], first, 7);
    Append(102, m_apoQueues[1], second, 8);
    Passes();
    // The second is done, but the first is not: neither comes back.
    EXPECT_EQ(2u, Waiting());
    Drain(m_apoQueues[1]);
    EXPECT_TRUE(Transferred().empty());

    AurivoxStandIn_PauseQueue(m_apoQueues[0], false);
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(m_apoQueues[0], ~0ull, first, 0xFFFFFFFFu));
    Passes();
    EXPECT_EQ(0u, Waiting());
    Drain(m_apoQueues[0]);
    Drain(m_apoQueues[1]);
    std::vector<std::pair<uint64_t, uint64_t>> notices = Transferred();
    std::sort(notices.begin(), notices.end());
    ASSERT_EQ(2u, notices.size());
    EXPECT_EQ(std::make_pair(uint64_t(101), uint64_t(7)), notices[0]);
    EXPECT_EQ(std::make_pair(uint64_t(102), uint64_t(8)), notices[1]);
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

TEST_F(PAVOServerCompletionTest, AnEntryWithoutDeviceWorkComesBackWithAStatus8Entry)
{
    Append(103, nullptr, 0, 9);
    Passes();
    EXPECT_EQ(0u, Waiting());
    Drain(Peer().MainQueue());
    ASSERT_EQ(1u, Transferred().size());
    EXPECT_EQ(103u, Transferred()[0].first);
    const std::vector<int> codes = Peer().TakeErrorCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(8, codes[0]);
}

TEST_F(PAVOServerCompletionTest, AnUnknownSubmissionTagCountsAsDone)
{
    AurivoxStandIn_PauseQueue(m_apoQueues[0], true);
    AurivoxStandIn_SubmitWork(m_apoQueues[0], [] {});
    Append(104, m_apoQueues[0], ~0ull, 1);
    Passes();
    EXPECT_EQ(0u, Waiting());
    AurivoxStandIn_PauseQueue(m_apoQueues[0], false);
    Drain(m_apoQueues[0]);
    ASSERT_EQ(1u, Transferred().size());
}

TEST_F(PAVOServerCompletionTest, ADestroyAfterTransferBufferGoesToTheCache)
{
    std::vector<uint8_t> memory(64 * 16 * 2 + 4096);
    AurivoxStandIn_MapBus(0x900000, memory.data(), memory.size());
    ASSERT_EQ(0u, CreatePageListBuffer(Server(), 105, 0x900, 1, 0, 1));
    ASSERT_NE(nullptr, Peer().FrameBuffer(105));
    Peer().FrameBuffer(105)->uiQueued.store(1);
    const uint64_t tag = AurivoxStandIn_SubmitWork(m_apoQueues[1], [] {});
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(m_apoQueues[1], ~0ull, tag, 0xFFFFFFFFu));
    const uint32_t cached = Peer().Cache().GetCount();
    Append(105, m_apoQueues[1], tag, 2, 1);
    Passes();
    EXPECT_EQ(nullptr, Peer().FrameBuffer(105));
    EXPECT_EQ(cached + 1, Peer().Cache().GetCount());
    Drain(m_apoQueues[1]);
    EXPECT_EQ(1u, Transferred().size());
    AurivoxStandIn_UnmapBus(0x900000);
}
