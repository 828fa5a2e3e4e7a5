// Recursive mutexes of the flat layer: recursion, timed acquire, deadlines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>

#include "OsClientTestSupport.h"
#include "OsServicesClient.h"

namespace
{

using namespace OsClientTest;

// Runs recursive mutexes against a second thread, since the owner's own acquire succeeds again and
// cannot show that the mutex is taken. TryFromOtherThread gives a one-off answer, while
// StartHolder and StopHolder keep the mutex held across several checks. The holder thread and the
// test talk through two atomic flags, one for "held" and one for "done". A test that calls
// StartHolder must call StopHolder before it ends, because destroying a joinable std::thread ends
// the process.
class OsClientMutexTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pHandle.reset(new uint8_t[OsServices_Mutex_GetHandleSize()]);
        ASSERT_EQ(1, OsServices_Mutex_Create(Handle()));
    }
    void TearDown() override { EXPECT_EQ(1, OsServices_Mutex_Destroy(Handle())); }
    void* Handle() { return m_pHandle.get(); }

    // Tries the mutex from another thread without waiting; releases it again when acquired.
    int TryFromOtherThread()
    {
        int result = -1;
        std::thread other(
            [&]
            {
                result = OsServices_Mutex_Acquire(Handle(), 0);
                if (result == 1)
                    OsServices_Mutex_Release(Handle());
            });
        other.join();
        return result;
    }

    // Another thread takes the mutex and keeps it until StopHolder.
    void StartHolder()
    {
        m_oHolder = std::thread(
            [this]
            {
                OsServices_Mutex_Acquire(Handle(), 0xFFFFFFFFu);
                m_bHeld = true;
                while (!m_bDone)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                OsServices_Mutex_Release(Handle());
            });
        // Returns only once the mutex is really held, so the caller's next acquire is certain to
        // meet contention.
        while (!m_bHeld)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void StopHolder()
    {
        // Neither flag is cleared again, so a fixture object serves one start and stop pair.
        m_bDone = true;
        m_oHolder.join();
    }

    std::unique_ptr<uint8_t[]> m_pHandle;
    std::thread m_oHolder;
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bDone{false};
};

TEST_F(OsClientMutexTest, OwnerAcquiresTwiceAndMustReleaseTwice)
{
    EXPECT_EQ(1, OsServices_Mutex_Acquire(Handle(), 0xFFFFFFFFu));
    EXPECT_EQ(1, OsServices_Mutex_Acquire(Handle(), 0));
    EXPECT_EQ(0, TryFromOtherThread());
    // Two acquires made the depth 2; this release leaves 1, so the other thread is still refused.
    EXPECT_EQ(1, OsServices_Mutex_Release(Handle()));
    EXPECT_EQ(0, TryFromOtherThread());
    EXPECT_EQ(1, OsServices_Mutex_Release(Handle()));
    EXPECT_EQ(1, TryFromOtherThread());
}

TEST_F(OsClientMutexTest, TimedAcquireGivesUpWhileAnotherThreadHolds)
{
    StartHolder();

    // A try without time-out returns while the holder keeps the mutex (a
    // blocking try would never return here).
    EXPECT_EQ(0, OsServices_Mutex_Acquire(Handle(), 0));

    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, OsServices_Mutex_Acquire(Handle(), 100));
    EXPECT_GE(ElapsedMs(start), 95);

    StopHolder();
    EXPECT_EQ(1, OsServices_Mutex_Acquire(Handle(), 100));
    EXPECT_EQ(1, OsServices_Mutex_Release(Handle()));
}

TEST_F(OsClientMutexTest, DeadlineNanosecondsAreCarried)
{
    StartHolder();

    // Called after StartHolder, whose hand-off could use up the window. From 0.9 s, adding 150 ms
    // gives 1050000000 ns, which must become one more second and 50000000 ns.
    WaitForLateInSecond();
    Clock::time_point start = Clock::now();
    EXPECT_EQ(0, OsServices_Mutex_Acquire(Handle(), 150));
    EXPECT_GE(ElapsedMs(start), 140);
    StopHolder();
}

TEST(OsClientMutexNullHandleTest, IsRefused)
{
    EXPECT_EQ(0, OsServices_Mutex_Create(nullptr));
    EXPECT_EQ(0, OsServices_Mutex_Acquire(nullptr, 0));
    EXPECT_EQ(0, OsServices_Mutex_Acquire(nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(0, OsServices_Mutex_Release(nullptr));
    EXPECT_EQ(0, OsServices_Mutex_Destroy(nullptr));
}

} // namespace
