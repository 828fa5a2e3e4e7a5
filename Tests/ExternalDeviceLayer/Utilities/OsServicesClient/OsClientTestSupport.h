// Helpers shared by the flat layer's tests: elapsed real time, a start late in
// a real-time second (to exercise the nanosecond carry of deadlines), and a
// fixture owning one handle block created by the matching flat-layer call.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>

namespace OsClientTest
{

using Clock = std::chrono::steady_clock;

inline long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Returns when the real-time clock's nanoseconds are between 0.9 and 0.95 s.
inline void WaitForLateInSecond()
{
    for (;;)
    {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        if (now.tv_nsec >= 900000000L && now.tv_nsec < 950000000L)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A handle block of Size() bytes, created in SetUp and destroyed in TearDown.
template <unsigned (*Size)(), int (*Create)(void*), int (*Destroy)(void*)> class HandleFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pHandle.reset(new uint8_t[Size()]);
        ASSERT_EQ(1, Create(Handle()));
    }
    void TearDown() override { EXPECT_EQ(1, Destroy(Handle())); }
    void* Handle() { return m_pHandle.get(); }

    std::unique_ptr<uint8_t[]> m_pHandle;
};

} // namespace OsClientTest
