// The live road under load on four inputs: every round the client makes a
// target on each input (on the input, or on a thinning transform of it),
// queues its three client buffers while capture runs, one input's source
// changes, and the client takes everything back, half the rounds buffers
// first, half the target first. Then shutdown joins every thread. Every
// buffer the client takes back is filled with its own mark and must keep it:
// nothing is written into a buffer the client holds; every frame-transferred
// notification names a buffer that was queued, at most once per queuing.
// Bounded by rounds, with hand-offs on the notifications; run under the
// sanitizers (no report, no leak).
#include "PAVOLiveRoadFixture.h"

namespace PAVOServerLiveRoadStressTests
{
const uint32_t kInputs = 4;
const uint32_t kBuffersPerInput = 3;
const uint32_t kRounds = 12;
const uint32_t kWidth = 320;
const uint32_t kHeight = 240;
const tagPAVO_PixelFormat kYuv422 = 10;

uint64_t InputIdOf(uint32_t n)
{
    return (1ull << 54) | (0x100 + n);
}
uint8_t MarkOf(uint32_t n, uint32_t i)
{
    return static_cast<uint8_t>(0xC0 + n * kBuffersPerInput + i);
}

class PAVOServerLiveRoadStressTest : public PAVOLiveRoadFixture
{
protected:
    // Client buffer i of input n.
    static uint64_t BufferOf(uint32_t n, uint32_t i) { return kBuffer + n * kBuffersPerInput + i; }
    // Four inputs with small 4:2:2 sources, so that the copies stay cheap.
    void SetUp() override
    {
        PAVOServerFixture::SetUp();
        AurivoxStandIn_Board board = AurivoxStandIn_DefaultBoard();
        board.oVideoInputs[0].oSource = SourceOfSize(kWidth, kHeight);
        for (uint32_t n = 1; n < kInputs; ++n)
        {
            board.oVideoInputs.push_back(board.oVideoInputs[0]);
            board.oVideoInputs[n].oName = "HDMI In " + std::to_string(n);
        }
        Aurivox_UnLoad();
        AurivoxStandIn_SetBoards({board});
        ASSERT_EQ(0, Aurivox_Load());
        ASSERT_EQ(0u, Server().Initialize());
        for (uint32_t n = 0; n < kInputs; ++n)
            ASSERT_EQ(0u, Register(n, InputIdOf(n)));
    }
    // Frame-transferred notifications the client holds, per buffer id.
    std::map<uint64_t, uint32_t> Transferred()
    {
        std::map<uint64_t, uint32_t> counts;
        for (const std::vector<uint8_t>& notice : Notices(2))
        {
            EXPECT_EQ(1u, U32(notice, 32));
            ++counts[U64(notice, 16)];
        }
        return counts;
    }
    uint32_t TransferredFor(const std::map<uint64_t, uint32_t>& counts, uint32_t n)
    {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kBuffersPerInput; ++i)
        {
            auto it = counts.find(BufferOf(n, i));
            sum += it == counts.end() ? 0 : it->second;
        }
        return sum;
    }
};

TEST_F(PAVOServerLiveRoadStressTest, FourInputsCaptureChangeAndRebuildTargetsWhileEveryBufferComesBack)
{
    ASSERT_EQ(0u, Server().ActivateNotifications(PAVO_NOTIFY_VIDEO_DETECTION | PAVO_NOTIFY_FRAME_TRANSFERRED |
                                                 PAVO_NOTIFY_FRAME_DROPPED));
    for (uint32_t n = 0; n < kInputs; ++n)
    {
        ASSERT_EQ(0u, MakeThinningTransform(InputIdOf(n), kTransform + n));
        for (uint32_t i = 0; i < kBuffersPerInput; ++i)
        {
            ASSERT_EQ(0u, MakeClientBuffer(BufferOf(n, i), kYuv422, kWidth, kHeight));
            std::fill(Memory(BufferOf(n, i)).begin(), Memory(BufferOf(n, i)).end(), MarkOf(n, i));
        }
    }
    std::map<uint64_t, uint32_t> queued;
    uint32_t changes = 0;
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        const bool onTransform = round % 2 == 1;
        const std::map<uint64_t, uint32_t> before = Transferred();
        for (uint32_t n = 0; n < kInputs; ++n)
        {
            const uint64_t target = kTarget + round * kInputs + n;
            ASSERT_EQ(0u, CreateTarget(onTransform ? kTransform + n : InputIdOf(n), target));
            for (uint32_t i = 0; i < kBuffersPerInput; ++i)
            {
                // The client held the buffer since it took it back.
                ASSERT_TRUE(Holds(BufferOf(n, i), MarkOf(n, i)));
                ASSERT_EQ(0u, AddBuffer(target, BufferOf(n, i)));
                ++queued[BufferOf(n, i)];
            }
        }
        // One input's source changes size while the others capture; the
        // hand-off is its detection notification, sent once its capture
        // buffers are remade.
        const uint32_t changed = round % kInputs;
        const bool smaller = (round / kInputs) % 2 == 0;
        AurivoxStandIn_ChangeSource(Peer().Device(), changed,
                                    smaller ? SourceOfSize(256, 192) : SourceOfSize(kWidth, kHeight));
        ++changes;
        const std::vector<uint8_t> detection = WaitNotices(1, changes).back();
        EXPECT_EQ(InputIdOf(changed), U64(detection, 16));
        // Every other input moves at least one buffer through the road.
        for (uint32_t n = 0; n < kInputs; ++n)
        {
            if (n == changed)
                continue;
            while (TransferredFor(Transferred(), n) == TransferredFor(before, n))
                std::this_thread::yield();
        }
        for (uint32_t n = 0; n < kInputs; ++n)
        {
            const uint64_t target = kTarget + round * kInputs + n;
            const bool buffersFirst = (round / 2) % 2 == 0;
            if (!buffersFirst)
            {
                ASSERT_EQ(0u, DeleteTarget(target));
            }
            for (uint32_t i = 0; i < kBuffersPerInput; ++i)
                ASSERT_EQ(0u, RemoveBuffer(BufferOf(n, i)));
            if (buffersFirst)
            {
                ASSERT_EQ(0u, DeleteTarget(target));
            }
            // Back with the client: not queued, and marked by it.
            for (uint32_t i = 0; i < kBuffersPerInput; ++i)
            {
                const uint64_t id = BufferOf(n, i);
                ASSERT_EQ(0u, Peer().FrameBuffer(id)->uiQueued.load());
                std::fill(Memory(id).begin(), Memory(id).end(), MarkOf(n, i));
            }
        }
    }
    // The client's notifications, before shutdown ends the channel.
    const std::map<uint64_t, uint32_t> transferred = Transferred();
    const size_t detections = Notices(1).size();
    Terminate();
    for (uint32_t n = 0; n < kInputs; ++n)
    {
        SCOPED_TRACE(n);
        EXPECT_FALSE(Peer().VideoInThreadRuns(n));
        for (uint32_t i = 0; i < kBuffersPerInput; ++i)
            EXPECT_TRUE(Holds(BufferOf(n, i), MarkOf(n, i)));
    }
    // Every notification names a client buffer, at most once per queuing.
    for (const auto& pair : transferred)
    {
        SCOPED_TRACE(pair.first);
        ASSERT_EQ(1u, queued.count(pair.first));
        EXPECT_LE(pair.second, queued[pair.first]);
    }
    EXPECT_EQ(changes, detections);
}

} // namespace PAVOServerLiveRoadStressTests
