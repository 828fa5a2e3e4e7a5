// The stand-in device work queues: order, tags, completion waits, cross-queue
// syncs and the controls later tests rely on. Every wait below is a hand-off
// (no limit, or a stalled queue that answers at once), never a timed race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "AurivoxStandIn.h"

namespace StandInQueuesTests
{
constexpr uint64_t kAll = 0xFFFFFFFFFFFFFFFFull;
constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

tagLDeviceThread_Param Param(const char* tag, uint32_t option)
{
    tagLDeviceThread_Param p{};
    p.uiWord1 = 1;
    p.uiOption = option;
    // A fixed field, NUL-padded (zeroed above); a tag of its whole size has no NUL.
    std::memcpy(p.acTag, tag, strnlen(tag, sizeof(p.acTag)));
    return p;
}

class StandInQueuesTest : public ::testing::Test
{
protected:
    LDEVICETHREAD_OBJECT* Make(const char* tag, uint32_t option = 0)
    {
        tagLDeviceThread_Param p = Param(tag, option);
        LDEVICETHREAD_OBJECT* q = nullptr;
        EXPECT_EQ(0, LDeviceThread_Create(m_pDevice, &p, &q));
        m_oQueues.push_back(q);
        return q;
    }
    void TearDown() override
    {
        for (auto* q : m_oQueues)
        {
            EXPECT_EQ(0, LDeviceThread_Destroy(q));
        }
        EXPECT_EQ(0u, AurivoxStandIn_QueueCount());
    }
    uint64_t Completed(LDEVICETHREAD_OBJECT* q)
    {
        uint64_t tag = 0;
        EXPECT_EQ(0, LDeviceThread_GetCompletionTag(q, &tag));
        return tag;
    }

    int m_iDeviceDummy = 0;
    LDEVICE_OBJECT* m_pDevice = reinterpret_cast<LDEVICE_OBJECT*>(&m_iDeviceDummy);
    std::vector<LDEVICETHREAD_OBJECT*> m_oQueues;
};

TEST_F(StandInQueuesTest, WorkCompletesInSubmissionOrderAndTagsGrow)
{
    LDEVICETHREAD_OBJECT* q = Make("PAVOMN");
    AurivoxStandIn_PauseQueue(q, true);
    std::vector<int> ran;
    std::vector<uint64_t> tags;
    uint64_t lastSubmitted = 0;
    for (int i = 0; i < 6; ++i)
    {
        tags.push_back(AurivoxStandIn_SubmitWork(q, [&ran, i] { ran.push_back(i); }));
        uint64_t submitted = 0;
        ASSERT_EQ(0, LDeviceThread_GetSubmissionTag(q, &submitted));
        EXPECT_EQ(tags.back(), submitted);
        EXPECT_GT(submitted, lastSubmitted);
        lastSubmitted = submitted;
    }
    EXPECT_EQ(0u, Completed(q)); // paused: nothing ran
    AurivoxStandIn_PauseQueue(q, false);
    // Tag all-ones: everything submitted so far.
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(q, kAll, kAll, kNoLimit));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), ran);
    EXPECT_EQ(tags.back(), Completed(q));
    // Waiting for an older tag is done at once.
    EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(q, kAll, tags[2], 10));
}

TEST_F(StandInQueuesTest, SyncHoldsTheNextItemBackUntilTheOtherQueueCompletesTheTag)
{
    LDEVICETHREAD_OBJECT* a = Make("PAVOBLT");
    LDEVICETHREAD_OBJECT* b = Make("PAVOVP", 1);
    uint64_t luidA = 0, luidB = 0;
    ASSERT_EQ(0, LDeviceThread_GetLUID(a, &luidA));
    ASSERT_EQ(0, LDeviceThread_GetLUID(b, &luidB));
    EXPECT_NE(luidA, luidB);

    AurivoxStandIn_PauseQueue(a, true);
    std::atomic<bool> aDone{false};
    const uint64_t tagA = AurivoxStandIn_SubmitWork(a, [&aDone] { aDone = true; });
    // B runs freely up to the sync.
    const uint64_t tagB0 = AurivoxStandIn_SubmitWork(b, [] {});
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(b, kAll, tagB0, kNoLimit));
    ASSERT_EQ(0, LDeviceThread_SyncWithSubmission(b, luidA, tagA, 0, 0, kNoLimit));
    bool aDoneWhenBRan = false;
    uint64_t aCompletedWhenBRan = 0;
    const uint64_t tagB1 = AurivoxStandIn_SubmitWork(b, [&] {
        aDoneWhenBRan = aDone;
        LDeviceThread_GetCompletionTag(a, &aCompletedWhenBRan);
    });
    EXPECT_EQ(tagB0, Completed(b)); // B is held at the sync while A is paused
    EXPECT_LT(tagB0, tagB1);
    AurivoxStandIn_PauseQueue(a, false);
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(b, kAll, kAll, kNoLimit));
    EXPECT_TRUE(aDoneWhenBRan);
    EXPECT_GE(aCompletedWhenBRan, tagA);
}

TEST_F(StandInQueuesTest, SyncOnAllTagsWaitsForTheOtherQueuesLastSubmission)
{
    LDEVICETHREAD_OBJECT* a = Make("PAVOIN");
    LDEVICETHREAD_OBJECT* b = Make("PAVOOUT");
    uint64_t luidA = 0;
    ASSERT_EQ(0, LDeviceThread_GetLUID(a, &luidA));
    AurivoxStandIn_PauseQueue(a, true);
    std::atomic<int> aRan{0};
    for (int i = 0; i < 3; ++i)
    {
        AurivoxStandIn_SubmitWork(a, [&aRan] { ++aRan; });
    }
    ASSERT_EQ(0, LDeviceThread_SyncWithSubmission(b, luidA, kAll, 0, 0, kNoLimit));
    int aRanWhenBRan = -1;
    AurivoxStandIn_SubmitWork(b, [&] { aRanWhenBRan = aRan; });
    AurivoxStandIn_PauseQueue(a, false);
    ASSERT_EQ(0, LDeviceThread_WaitCompletionTag(b, kAll, kAll, kNoLimit));
    EXPECT_EQ(3, aRanWhenBRan);
    // A sync on a queue that does not exist is refused.
    EXPECT_GT(0, LDeviceThread_SyncWithSubmission(b, luidA + 1000, kAll, 0, 0, kNoLimit));
}

TEST_F(StandInQueuesTest, StalledQueueNeverCompletesAndFailedTagCallsAnswerFailure)
{
    LDEVICETHREAD_OBJECT* q = Make("PAVOMN");
    AurivoxStandIn_StallQueue(q);
    const uint64_t tag = AurivoxStandIn_SubmitWork(q, [] {});
    for (uint32_t timeout : {10u, 100u, 1000u})
    {
        SCOPED_TRACE(timeout);
        EXPECT_EQ(-3, LDeviceThread_WaitCompletionTag(q, kAll, tag, timeout));
    }
    EXPECT_EQ(0u, Completed(q));

    AurivoxStandIn_FailTagCalls(q, true);
    uint64_t value = 77;
    EXPECT_GT(0, LDeviceThread_GetSubmissionTag(q, &value));
    EXPECT_GT(0, LDeviceThread_GetCompletionTag(q, &value));
    EXPECT_EQ(77u, value);
}

// A completion wait blocked on a paused queue is counted until the held
// work has run.
TEST_F(StandInQueuesTest, AWaiterOnAPausedQueueIsSeenUntilItsWorkRuns)
{
    LDEVICETHREAD_OBJECT* q = Make("PAVOVP", 1);
    AurivoxStandIn_PauseQueue(q, true);
    const uint64_t tag = AurivoxStandIn_SubmitWork(q, [] {});
    int32_t result = 1;
    std::thread waiter([&] { result = LDeviceThread_WaitCompletionTag(q, kAll, kAll, kNoLimit); });
    while (AurivoxStandIn_QueueWaiters(q) == 0)
        std::this_thread::yield();
    EXPECT_EQ(0u, Completed(q));
    AurivoxStandIn_PauseQueue(q, false);
    waiter.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(0u, AurivoxStandIn_QueueWaiters(q));
    EXPECT_EQ(1u, AurivoxStandIn_QueueWaitsBegun(q));
    EXPECT_EQ(tag, Completed(q));
    // A wait met at once never blocked.
    EXPECT_EQ(0, LDeviceThread_WaitCompletionTag(q, kAll, kAll, kNoLimit));
    EXPECT_EQ(1u, AurivoxStandIn_QueueWaitsBegun(q));
}

TEST_F(StandInQueuesTest, CreationKeepsItsSettings)
{
    LDEVICETHREAD_OBJECT* q = Make("PAVOVP", 1);
    const tagLDeviceThread_Param p = AurivoxStandIn_QueueParam(q);
    EXPECT_EQ(0u, p.uiWord0);
    EXPECT_EQ(1u, p.uiWord1);
    EXPECT_EQ(1u, p.uiOption);
    EXPECT_EQ(0, std::memcmp(p.acTag, "PAVOVP\0\0", 8));
    EXPECT_EQ(1u, AurivoxStandIn_QueueCount());
    LDEVICETHREAD_OBJECT* none = nullptr;
    EXPECT_GT(0, LDeviceThread_Create(m_pDevice, nullptr, &none));
}

// A destroy ends the completion waits under way; each answers cancelled, and
// the queue lives until every one of them has left it. The woken waiters race
// the destroy for the queue's lock, so the round is run many times: a destroy
// that frees the queue under a woken waiter is caught by AddressSanitizer in
// almost every run.
TEST(StandInQueuesDestroyTest, DestroyEndsTheWaitsUnderWayAsCancelledBeforeTheQueueGoes)
{
    int device = 0;
    constexpr uint32_t kWaiters = 8;
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        tagLDeviceThread_Param p = Param("PAVOBLT", 0);
        LDEVICETHREAD_OBJECT* q = nullptr;
        ASSERT_EQ(0, LDeviceThread_Create(reinterpret_cast<LDEVICE_OBJECT*>(&device), &p, &q));
        AurivoxStandIn_PauseQueue(q, true);
        const uint64_t tag = AurivoxStandIn_SubmitWork(q, [] {});
        std::vector<std::atomic<int32_t>> results(kWaiters);
        std::vector<std::thread> waiters;
        for (uint32_t i = 0; i < kWaiters; ++i)
        {
            results[i] = 1;
            waiters.emplace_back([&, i] { results[i] = LDeviceThread_WaitCompletionTag(q, kAll, tag, kNoLimit); });
        }
        // Every waiter is blocked inside the queue before the destroy.
        AurivoxStandIn_WaitForQueueWaiters(q, kWaiters);
        ASSERT_EQ(0, LDeviceThread_Destroy(q));
        for (std::thread& t : waiters)
            t.join();
        for (uint32_t i = 0; i < kWaiters; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(LStatus_CANCELED, results[i].load());
        }
        EXPECT_EQ(0u, AurivoxStandIn_QueueCount());
    }
}

TEST(StandInQueuesMisuseTest, DoubleDestroyAndUseAfterDestroyAreReported)
{
    AurivoxStandIn_SetAbortOnMisuse(false);
    AurivoxStandIn_ClearMisuse();
    int device = 0;
    tagLDeviceThread_Param p = Param("PAVOMN", 0);
    LDEVICETHREAD_OBJECT* q = nullptr;
    ASSERT_EQ(0, LDeviceThread_Create(reinterpret_cast<LDEVICE_OBJECT*>(&device), &p, &q));
    ASSERT_EQ(0, LDeviceThread_Destroy(q));
    EXPECT_GT(0, LDeviceThread_Destroy(q));
    uint64_t tag = 0;
    EXPECT_GT(0, LDeviceThread_GetSubmissionTag(q, &tag));
    EXPECT_EQ(2u, AurivoxStandIn_MisuseCount());
    AurivoxStandIn_ClearMisuse();
    AurivoxStandIn_SetAbortOnMisuse(true);
}

TEST(StandInQueuesMisuseTest, MisuseAbortsByDefault)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int device = 0;
    EXPECT_DEATH(
        {
            LDEVICETHREAD_OBJECT* bogus = reinterpret_cast<LDEVICETHREAD_OBJECT*>(&device);
            LDeviceThread_Destroy(bogus);
        },
        "STAND-IN MISUSE: LDeviceThread_Destroy");
}

} // namespace StandInQueuesTests
