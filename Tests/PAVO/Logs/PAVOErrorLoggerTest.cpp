// The server's error log: the ring of the last errors, its system-log lines,
// and its readers and writers on several threads.
#include "PAVOErrorLogger.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

namespace PAVOErrorLoggerTests
{

// Fills the error log through AddError and drains it through GetOldestError, which hands out the
// oldest unread entry and removes it. The ring keeps at most fifteen unread entries, so a
// sixteenth add without a read drops the oldest one. The tests pin that limit, the order, the cut
// of long names, the system-log text and the behaviour under threads. System-log lines are counted
// exactly, so each test begins with a reset of the simulated appliance.
struct ReadEntry
{
    unsigned long timeMs;
    char function[128];
    unsigned short line;
    int code;
};

class PAVOErrorLoggerTest : public ::testing::Test
{
protected:
    PAVOErrorLoggerTest() { SimPavoAppliance::Reset(); }
    bool Read(ReadEntry& entry)
    {
        // Passing the address of the array keeps its size of 128 in the pointer's type. Only a
        // result of 1 counts as an entry read.
        return m_oLog.GetOldestError(&entry.timeMs, &entry.function, &entry.line, &entry.code) == 1;
    }
    PAVOErrorLogger m_oLog;
};


TEST_F(PAVOErrorLoggerTest, SixteenErrorsLeaveTheSecondToTheSixteenth)
{
    for (int i = 1; i <= 16; ++i)
    {
        std::string name = "Function" + std::to_string(i);
        EXPECT_EQ(0, m_oLog.AddError(1000u + i, name.c_str(), static_cast<unsigned short>(100 + i), -i));
    }
    for (int i = 2; i <= 16; ++i)
    {
        SCOPED_TRACE(i);
        ReadEntry entry = {};
        ASSERT_TRUE(Read(entry));
        EXPECT_EQ(1000u + i, entry.timeMs);
        EXPECT_STREQ(("Function" + std::to_string(i)).c_str(), entry.function);
        EXPECT_EQ(100 + i, entry.line);
        EXPECT_EQ(-i, entry.code);
    }
    // The odd starting values show that a read from the drained log writes to none of the four
    // outputs.
    ReadEntry untouched = {7, "kept", 8, 9};
    EXPECT_FALSE(Read(untouched));
    EXPECT_EQ(7u, untouched.timeMs);
    EXPECT_STREQ("kept", untouched.function);
    EXPECT_EQ(8, untouched.line);
    EXPECT_EQ(9, untouched.code);
}

TEST_F(PAVOErrorLoggerTest, EmptyLogAndReadsInBetween)
{
    ReadEntry entry = {};
    EXPECT_FALSE(Read(entry));
    m_oLog.AddError(1, "A", 1, 1);
    m_oLog.AddError(2, "B", 2, 2);
    ASSERT_TRUE(Read(entry));
    EXPECT_STREQ("A", entry.function);
    m_oLog.AddError(3, "C", 3, 3);
    ASSERT_TRUE(Read(entry));
    EXPECT_STREQ("B", entry.function);
    ASSERT_TRUE(Read(entry));
    EXPECT_STREQ("C", entry.function);
    EXPECT_FALSE(Read(entry));
}

TEST_F(PAVOErrorLoggerTest, LongFunctionNameKeeps127Characters)
{
    std::string name(200, 'f');
    m_oLog.AddError(5, name.c_str(), 12, 0x20);
    ReadEntry entry = {};
    ASSERT_TRUE(Read(entry));
    // 127 characters and the terminator fill the 128 bytes of the field.
    EXPECT_EQ(std::string(127, 'f'), std::string(entry.function));
}

TEST_F(PAVOErrorLoggerTest, EachErrorGoesToTheSystemLog)
{
    m_oLog.AddError(5, "PAVOServer::CreateFrameBuffer", 321, -6);
    // The %s must come out literally, which proves that the name is never used as a format string.
    m_oLog.AddError(6, "Tag %s", 7, 0x1F);
    auto lines = SimPavoAppliance::SysLogLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(LOG_NOTICE, lines[0].iPriority);
    // The code is printed as unsigned 32-bit hex, so -6 becomes 0xfffffffa.
    EXPECT_EQ("ERROR: PAVOServer::CreateFrameBuffer (321) error=0xfffffffa", lines[0].sText);
    EXPECT_EQ("ERROR: Tag %s (7) error=0x1f", lines[1].sText);
}

// Eight writers, one reader: every entry read is whole (its fields agree with
// each other) and no entry is read twice.
TEST_F(PAVOErrorLoggerTest, ConcurrentWritersAndAReader)
{
    const int writers = 8;
    const int perWriter = 2000;
    std::atomic<int> running(writers);
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
    {
        threads.emplace_back([&, w] {
            for (int i = 0; i < perWriter; ++i)
            {
                // Ids are unique and can be split again: writer 3 at step 5 gives 6005, and 6005 /
                // 2000 = 3, 6005 % 2000 = 5.
                int id = w * perWriter + i;
                // The padding varies the length from entry to entry, so a mixed copy shows. The
                // longest name has 101 characters and is never cut.
                std::string name = "writer" + std::to_string(w) + "_" + std::to_string(i) + std::string(i % 90, 'p');
                m_oLog.AddError(static_cast<unsigned long>(id), name.c_str(), static_cast<unsigned short>(w),
                                id);
            }
            --running;
        });
    }
    std::set<int> seen;
    int torn = 0;
    int twice = 0;
    auto readAll = [&] {
        ReadEntry entry = {};
        while (Read(entry))
        {
            int id = entry.code;
            int w = id / perWriter;
            int i = id % perWriter;
            std::string name = "writer" + std::to_string(w) + "_" + std::to_string(i) + std::string(i % 90, 'p');
            if (entry.timeMs != static_cast<unsigned long>(id) || entry.line != w || name != entry.function)
                ++torn;
            if (!seen.insert(id).second)
                ++twice;
        }
    };
    while (running.load() != 0)
        readAll();
    for (std::thread& t : threads)
        t.join();
    // Collects what was added after the loop's last pass.
    readAll();
    EXPECT_EQ(0, torn);
    EXPECT_EQ(0, twice);
    // Writers may overrun the ring, so the number of entries read is open; the system log must
    // still hold all 16000 lines.
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(static_cast<size_t>(writers * perWriter), SimPavoAppliance::SysLogLines().size());
}

} // namespace PAVOErrorLoggerTests
