// Microsecond timer (the same code in both PCI backends).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "VlnVxd.h"

namespace
{

TEST(VlnVxdTimerTest, InitAndFrequency)
{
    EXPECT_EQ(1, tmInit());
    uint64_t ui64Frequency = 0;
    EXPECT_EQ(1, tmFrequency(&ui64Frequency));
    EXPECT_EQ(1000000u, ui64Frequency);
}

TEST(VlnVxdTimerTest, DelayOfZeroReturnsAtOnce)
{
    auto oStart = std::chrono::steady_clock::now();
    EXPECT_EQ(1, tmDelay(0));
    // A bound far above any scheduling delay of a loaded machine: a delay of 0
    // taken as a huge one would take hours.
    EXPECT_LT(std::chrono::steady_clock::now() - oStart, std::chrono::seconds(5));
}

TEST(VlnVxdTimerTest, CounterCountsMicrosecondsAcrossADelay)
{
    uint64_t ui64Before = 0;
    uint64_t ui64After = 0;
    auto oStart = std::chrono::steady_clock::now();
    ASSERT_EQ(1, tmCounter(&ui64Before));
    EXPECT_EQ(1, tmDelay(20000));
    ASSERT_EQ(1, tmCounter(&ui64After));
    auto oElapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - oStart);

    // 20 ms of busy wait: at least 20000 counts, and about as many as the
    // steady clock saw (loose bounds for a loaded machine).
    EXPECT_GE(ui64After - ui64Before, 20000u);
    EXPECT_LE(ui64After - ui64Before, static_cast<uint64_t>(oElapsed.count()) + 1000);
    EXPECT_GE(oElapsed.count(), 20000);
}

} // namespace
