// The target commands beside a frame path: the main thread creates and
// deletes targets on two inputs, queues and takes back buffers, while a
// second thread plays the frame path of one input: it asks whether the input
// is ready and walks the target table and the input's target map under the
// slot mutex, copying each target and looking at its queue. Bounded by
// rounds, with a hand-off each round so that the two always overlap; run
// under the sanitizers (no report, no leak).
#include <atomic>
#include <thread>
#include <vector>

#include "PAVOFrameFixture.h"

namespace
{
const uint32_t kRounds = 200;
} // namespace

class PAVOServerTargetsStressTest : public PAVOFrameFixture
{
};

TEST_F(PAVOServerTargetsStressTest, CommandsAndAFramePathReaderShareTheTablesSafely)
{
    const uint64_t a = AddLiveInput(0);
    const uint64_t b = AddLiveInput(1);
    ASSERT_EQ(0u, CreateTransform(b, kTransform));
    for (uint32_t i = 0; i < 4; ++i)
        ASSERT_EQ(0u, CreateBoardBuffer(kBuffer + i, 64, 16, 10));

    std::atomic<bool> done(false);
    std::atomic<uint32_t> walks(0);
    std::atomic<uint32_t> seen(0);
    OsServices& os = Peer().Os();
    SHMutex* lock = Peer().SlotLock(1);
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                Peer().Checker().IsInputReady(1);
                while (!os.Mutex_Acquire(lock, 600000))
                {
                }
                for (uint32_t index = 0; index < 128; ++index)
                {
                    const uint64_t id = Peer().TargetSlot(index);
                    if (id == 0)
                        continue;
                    PAVOServer::tagFrameTargetInfo* target = Peer().Target(1, id);
                    if (target == nullptr)
                        continue;
                    const PAVOServer::tagFrameTargetInfo snapshot = *target;
                    if (snapshot.poBufferQueue != nullptr && !snapshot.poBufferQueue->IsEmpty())
                    {
                        const auto* entry =
                            static_cast<const PAVOServer::FrameBuffersInTargetEntry*>(snapshot.poBufferQueue->First());
                        if (entry->poImage != nullptr && entry->uiWidth == 64)
                            seen.fetch_add(1);
                    }
                }
                os.Mutex_Release(lock);
                walks.fetch_add(1);
            }
        });

    std::vector<int> errors;
    for (uint32_t round = 0; round < kRounds; ++round)
    {
        SCOPED_TRACE(round);
        // Each round begins after a walk of the reader: the two overlap.
        const uint32_t walked = walks.load();
        while (walks.load() == walked)
            std::this_thread::yield();
        ASSERT_EQ(0u, CreateTarget(a, kTarget));
        ASSERT_EQ(0u, CreateTarget(b, kTarget + 1));
        ASSERT_EQ(0u, CreateTarget(kTransform, kTarget + 2));
        ASSERT_EQ(0u, AddBuffer(kTarget, kBuffer));
        ASSERT_EQ(0u, AddBuffer(kTarget + 1, kBuffer + 1));
        ASSERT_EQ(0u, AddBuffer(kTarget + 2, kBuffer + 2));
        ASSERT_EQ(0u, AddBuffer(kTarget + 1, kBuffer + 3));
        EXPECT_TRUE(Peer().Checker().IsInputReady(1));
        ASSERT_EQ(0u, RemoveBuffer(kBuffer + 1));
        ASSERT_EQ(0u, RemoveBuffer(kBuffer + 3));
        EXPECT_FALSE(Peer().Checker().IsInputReady(1));
        ASSERT_EQ(0u, DeleteTarget(kTarget + 1 + round % 2));
        ASSERT_EQ(0u, DeleteTarget(kTarget + 2 - round % 2));
        ASSERT_EQ(0u, DeleteTarget(kTarget));
        // Taken each round, so that the error log never runs over.
        const std::vector<int> codes = ErrorsBesidesCaptureStarts();
        errors.insert(errors.end(), codes.begin(), codes.end());
    }
    done.store(true);
    reader.join();
    EXPECT_GE(walks.load(), kRounds);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(0u, Peer().FrameBuffer(kBuffer + i)->uiQueued.load());
    EXPECT_EQ(0u, Peer().TargetDirectoryCount());
    EXPECT_EQ(nullptr, Input(1)->oEngines.poBlitThread);
    const std::vector<int> codes = ErrorsBesidesCaptureStarts();
    errors.insert(errors.end(), codes.begin(), codes.end());
    EXPECT_EQ(std::vector<int>(), errors);
}
