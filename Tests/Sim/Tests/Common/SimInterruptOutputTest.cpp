// The interrupt output a chip model drives: the level on connecting and on
// each update, nothing while unconnected, and the delivery under the line's
// lock (another thread cannot take it meanwhile).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "SimInterruptOutput.h"

namespace
{

TEST(SimInterruptOutputTest, DeliversTheLevelOnConnectingAndOnEachUpdateOnlyWhileConnected)
{
    SimInterruptOutput output;
    bool level = true;
    int reads = 0;
    auto read = [&]
    {
        ++reads;
        return level;
    };
    output.Update(read);
    EXPECT_EQ(0, reads); // nothing connected: the level is not even read

    std::vector<bool> seen;
    output.Set([&](bool asserted) { seen.push_back(asserted); }, nullptr, read);
    level = false;
    output.Update(read);
    EXPECT_EQ((std::vector<bool>{true, false}), seen);

    output.Set(nullptr, nullptr, read);
    output.Update(read);
    EXPECT_EQ(2u, seen.size());
    EXPECT_EQ(2, reads);
}

TEST(SimInterruptOutputTest, TheLevelIsReadAndDeliveredUnderTheLineLock)
{
    SimInterruptOutput output;
    std::recursive_mutex line;
    // Another thread's attempt to take the line's lock, made from inside the
    // read and the callback.
    auto taken = [&]
    {
        bool got = false;
        std::thread other(
            [&]
            {
                got = line.try_lock();
                if (got)
                    line.unlock();
            });
        other.join();
        return got;
    };
    std::vector<bool> readFree;
    std::vector<bool> deliveredFree;
    auto read = [&]
    {
        readFree.push_back(taken());
        return true;
    };
    output.Set([&](bool) { deliveredFree.push_back(taken()); }, &line, read);
    output.Update(read);
    EXPECT_EQ((std::vector<bool>{false, false}), readFree);
    EXPECT_EQ((std::vector<bool>{false, false}), deliveredFree);
    EXPECT_TRUE(taken()); // released afterwards
}

} // namespace
