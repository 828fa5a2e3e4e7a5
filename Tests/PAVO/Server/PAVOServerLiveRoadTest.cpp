// The live frame road on the stand-in board: a registered input, a frame
// buffer in client memory, a target on the input with the buffer queued;
// one captured frame reaches the client's memory byte for byte, and its
// frame-transferred notification comes only once the paused blit queue has
// run. A second target without a buffer loses the frame with cause 1.
#include <thread>

#include "PAVOFrameRecords.h"
#include "PAVOServerTestPeer.h"

namespace
{
const uint64_t kInput = (1ull << 54) | 0x1111;
const uint64_t kBus = 0x40000000ull;
const uint32_t kWidth = 1920;
const uint32_t kHeight = 1080;
} // namespace

class PAVOServerLiveRoadTest : public PAVOServerFixture
{
protected:
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        ASSERT_EQ(0u, Server().Initialize());
        AurivoxStandIn_HoldProducer(Peer().Device(), 0, true);
        PAVO_Attrib_GetVideoInputInfo_In in = {{PAVO_GetVideoInputInfo, 0}, 0, 0, kInput};
        ASSERT_EQ(0u, Server().GetVideoInputInfo(&in, nullptr));
        m_oMemory.assign(kWidth * kHeight * 2, 0);
        AurivoxStandIn_MapBus(kBus, m_oMemory.data(), m_oMemory.size());
    }
    void TearDown() override
    {
        Terminate();
        PAVOServerFixture::TearDown();
        AurivoxStandIn_UnmapBus(kBus);
    }
    // A contiguous frame buffer over the mapped client memory, in the
    // input's capture format.
    void MakeBuffer(uint64_t id)
    {
        PAVO_Attrib_CreateFrameBuffer_In in;
        std::memset(&in, 0, sizeof(in));
        in.oBase.eType = PAVO_CreateFrameBuffer;
        in.uiWidth = kWidth;
        in.uiHeight = kHeight;
        in.ePixelFormat = Server().TranslatePixelFormat_AurivoxToPAVO(
            Server().GetCapturePixelFormat(AurivoxStandIn_Timing1080p60()), 1);
        in.uiPitchInBytes = kWidth * 2;
        in.ui64FrameBufferId = id;
        in.ui64ClientAddress = 0x7F0000000000ull;
        in.ui64ContiguousBusAddress = kBus;
        ASSERT_EQ(0u, Server().CreateFrameBuffer(&in, nullptr, sizeof(in)));
    }
    void MakeTarget(uint64_t id)
    {
        PAVO_Attrib_CreateFrameTarget_In in = {};
        in.oBase.eType = PAVO_CreateFrameTarget;
        in.ui64SourceId = kInput;
        in.ui64TargetId = id;
        ASSERT_EQ(0u, Server().CreateFrameTarget(&in, nullptr));
    }
    void Queue(uint64_t target, uint64_t buffer)
    {
        PAVO_Attrib_AddFrameBuffer_In in = {};
        in.oBase.eType = PAVO_AddFrameBuffer;
        in.ui64TargetId = target;
        in.ui64FrameBufferId = buffer;
        ASSERT_EQ(0u, Server().AddFrameBuffer(&in, nullptr));
    }
    LDEVICETHREAD_OBJECT* BlitQueue(uint64_t target)
    {
        PAVOServer::InputStreamInfo& slot = Peer().Slot(0);
        Peer().Os().Mutex_Acquire(slot.poSlotLock, 0xFFFFFFFFu);
        PAVOServer::TargetMap::Pair* pair = slot.oTargets.Find(target);
        LDEVICETHREAD_OBJECT* queue = pair == nullptr ? nullptr : pair->m_oValue->oEngines.poBlitThread;
        Peer().Os().Mutex_Release(slot.poSlotLock);
        return queue;
    }
    size_t Completing()
    {
        PAVOServer::InputStreamInfo& slot = Peer().Slot(0);
        Peer().Os().Mutex_Acquire(slot.poCompletionLock, 0xFFFFFFFFu);
        size_t count = 0;
        for (VlnListEntry* e = slot.poCompletionList->First(); e != nullptr && e != slot.poCompletionList->End();
             e = e->GetNext())
            ++count;
        Peer().Os().Mutex_Release(slot.poCompletionLock);
        return count;
    }
    // Notifications of that kind the client holds.
    std::vector<std::vector<uint8_t>> Notices(uint32_t kind)
    {
        std::vector<std::vector<uint8_t>> notices;
        for (const AurivoxStandIn_Message& m : Messages())
        {
            if (m.oPayload.size() == 72 && U32(m.oPayload, 0) == 58 && U32(m.oPayload, 8) == kind)
                notices.push_back(m.oPayload);
        }
        return notices;
    }
    bool HoldsFrame(uint32_t frame)
    {
        for (uint32_t line = 0; line < kHeight; ++line)
        {
            for (uint32_t word = 0; word < kWidth * 2 / 4; ++word)
            {
                uint32_t value = 0;
                std::memcpy(&value, m_oMemory.data() + line * kWidth * 2 + word * 4, 4);
                if (value != AurivoxStandIn_PatternWord(frame, line, word))
                    return false;
            }
        }
        return true;
    }

    std::vector<uint8_t> m_oMemory;
};

TEST_F(PAVOServerLiveRoadTest, ACapturedFrameReachesClientMemoryAndIsNotifiedAfterItsCopy)
{
    MakeBuffer(0x99);
    MakeTarget(0x55);
    LDEVICETHREAD_OBJECT* blit = BlitQueue(0x55);
    ASSERT_NE(nullptr, blit);
    EXPECT_EQ(1u, Peer().VideoIn(0)->uiCaptureState.load());
    AurivoxStandIn_PauseQueue(blit, true);
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_FRAME_TRANSFERRED | PAVO_NOTIFY_FRAME_DROPPED));
    Queue(0x55, 0x99);
    ASSERT_EQ(1u, AurivoxStandIn_ProduceFrames(Peer().Device(), 0, 1));
    // The hand-off: the delivery is on the completion list.
    while (Completing() == 0)
        std::this_thread::yield();
    EXPECT_TRUE(Notices(2).empty());
    EXPECT_FALSE(HoldsFrame(1));

    AurivoxStandIn_PauseQueue(blit, false);
    while (Notices(2).empty())
        std::this_thread::yield();
    const std::vector<uint8_t> notice = Notices(2)[0];
    EXPECT_EQ(0x99u, U64(notice, 16));
    EXPECT_EQ(1000000u / 60u, U64(notice, 24)); // the frame stamp of frame 1
    EXPECT_EQ(1u, U32(notice, 32));
    EXPECT_TRUE(HoldsFrame(1));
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
    while (Notices(2).empty() || Notices(8).empty())
        std::this_thread::yield();
    const std::vector<uint8_t> drop = Notices(8)[0];
    EXPECT_EQ(kInput, U64(drop, 16));
    EXPECT_EQ(0x56u, U64(drop, 24));
    EXPECT_EQ(1u, U32(drop, 32));
    EXPECT_EQ(1u, U32(drop, 56));
    EXPECT_EQ(0x99u, U64(Notices(2)[0], 16));
    EXPECT_TRUE(HoldsFrame(1));
}
