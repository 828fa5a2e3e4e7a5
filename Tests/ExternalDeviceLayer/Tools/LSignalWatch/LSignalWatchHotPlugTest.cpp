// The hot-plug watcher over scripted connector functions: the board
// interface's connector and hot-plug calls are wrapped (linker options) by
// this test's stand-ins, which name two connectors, take the queue's list and
// hand out a script of line changes. The stand-in's wait sleeps its time-out
// on the virtual clock; once the script is out it writes the stopping key, so
// the run stops only after every scripted event was printed.
#include <gmock/gmock.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LManageHandle.h"
#include "LSignalWatch.h"

using testing::HasSubstr;
using testing::Not;

namespace
{
struct SScript
{
    LStatus m_eCountResult = LStatus_OK;
    uint32_t m_uiCount = 2;
    std::vector<std::pair<LStatus, std::pair<uint32_t, uint32_t>>> m_aoEvents; // result, {connector, asserted}
    // What the watcher did.
    uint32_t m_uiQueueCount = 0xFFFFFFFF;
    std::vector<uint32_t> m_auiIndices;
    // Index of the next event to hand out, and so also the number of scripted events the watcher
    // has taken so far.
    size_t m_uiNext = 0;
    // Write end of the pipe that replaces standard input. It has to be set after the script is
    // assigned to g_oScript, as that assignment overwrites it.
    int m_iKeyFd = -1;
    bool m_bKeyWritten = false;
    int m_iDestroyed = 0;
};
SScript g_oScript;
LHandleHotPlug* const sc_poQueue = reinterpret_cast<LHandleHotPlug*>(0x1000);
} // namespace

// The linker's wrap option sends calls of LBoard_GetConnectorCount to this name; the other __wrap_
// functions work the same way.
extern "C" LStatus __wrap_LBoard_GetConnectorCount(LDEVICE_OBJECT*, uint32_t* count)
{
    if (g_oScript.m_eCountResult == LStatus_OK)
        *count = g_oScript.m_uiCount;
    return g_oScript.m_eCountResult;
}

extern "C" LStatus __wrap_LBoard_GetConnectorInfo(LDEVICE_OBJECT*, uint32_t index, tagLBoard_ConnectorInfo* info)
{
    // The watcher must have filled in the structure's size before it asks for the name.
    EXPECT_EQ(100u, info->uiSize);
    // Indices count from 0 and names from 1, so index 0 is HDMI1 and index 1 is HDMI2.
    snprintf(info->szName, sizeof(info->szName), "HDMI%u", index + 1);
    return LStatus_OK;
}

extern "C" LStatus __wrap_LBoard_CreateHotPlugEventQueue(LDEVICE_OBJECT*, uint32_t count, const uint32_t* indices,
                                                         LHandleHotPlug** queue)
{
    g_oScript.m_uiQueueCount = count;
    // Copied, so the test can compare the list after the run without relying on the watcher's own
    // array. A count of 0 leaves the list empty.
    g_oScript.m_auiIndices.assign(indices, indices + count);
    *queue = sc_poQueue;
    return LStatus_OK;
}

extern "C" LStatus __wrap_LBoard_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                                     uint32_t* asserted)
{
    EXPECT_EQ(sc_poQueue, queue);
    if (g_oScript.m_uiNext < g_oScript.m_aoEvents.size())
    {
        const auto& event = g_oScript.m_aoEvents[g_oScript.m_uiNext++];
        *index = event.second.first;
        *asserted = event.second.second;
        return event.first;
    }
    // Reached once the script is used up. The flag keeps later waits from writing further keys
    // into the pipe.
    if (!g_oScript.m_bKeyWritten)
    {
        g_oScript.m_bKeyWritten = true;
        EXPECT_EQ(1, write(g_oScript.m_iKeyFd, "q", 1));
    }
    OsServices(nullptr).SleepMilliSeconds(timeoutMs);
    return LStatus_TIMEOUT;
}

extern "C" LStatus __wrap_LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue)
{
    EXPECT_EQ(sc_poQueue, queue);
    // Counted rather than flagged, so that a second destruction would fail the test as well as a
    // missing one.
    ++g_oScript.m_iDestroyed;
    return LStatus_OK;
}

namespace
{
struct LSignalWatchHotPlugTest : AurivoxBoardFixture
{
    // One run with the script; standard input is a pipe the stand-in writes the key into.
    std::string Run(SScript script)
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(0, pipe(ends));
        // Keeps the real standard input, which is put back after the run so that the next test
        // does not read from a closed pipe.
        const int saved = dup(STDIN_FILENO);
        dup2(ends[0], STDIN_FILENO);
        g_oScript = std::move(script);
        g_oScript.m_iKeyFd = ends[1];
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, RunTest(0));
        const std::string output = testing::internal::GetCapturedStdout();
        dup2(saved, STDIN_FILENO);
        close(saved);
        close(ends[0]);
        close(ends[1]);
        EXPECT_EQ(1, g_oScript.m_iDestroyed);
        return output;
    }
};

TEST_F(LSignalWatchHotPlugTest, ScriptedLineChangesArePrintedWithTheConnectorName)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    SScript script;
    // The time-out in the second place must not end the watcher: the two changes after it are
    // still expected in the output.
    script.m_aoEvents = {{LStatus_OK, {0, 1}}, {LStatus_TIMEOUT, {0, 0}}, {LStatus_OK, {1, 0}}, {LStatus_OK, {0, 0}}};
    const std::string output = Run(script);
    EXPECT_EQ(2u, g_oScript.m_uiQueueCount);
    EXPECT_EQ((std::vector<uint32_t>{0, 1}), g_oScript.m_auiIndices);
    const size_t first = output.find(" - [HDMI1] Asserted\n");
    const size_t second = output.find(" - [HDMI2] Un-Asserted\n");
    const size_t third = output.find(" - [HDMI1] Un-Asserted\n");
    // A missing later line gives npos, the largest size_t, so a lost second or third line fails
    // the comparison where it stands on the left.
    ASSERT_NE(std::string::npos, first) << output;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, output.find("Stopping event threads . Done!\n"));
}

TEST_F(LSignalWatchHotPlugTest, ConnectorList)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    struct SRow
    {
        const char* m_szName;
        LStatus m_eCountResult;
        uint32_t m_uiCount;
        uint32_t m_uiWatched;
        bool m_bCapped;
    };
    // The 200 row must be cut to indices 0 to 127. In the failed row the 77 is never written to
    // the caller, and a queue of 0 connectors is still expected.
    const SRow rows[] = {
        {"two", LStatus_OK, 2, 2, false},
        {"exactly 128", LStatus_OK, 128, 128, false},
        {"more than 128: capped", LStatus_OK, 200, 128, true},
        {"failed count: none", LStatus_FAIL, 77, 0, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // No events are scripted, so the first wait already writes the key.
        SScript script;
        script.m_eCountResult = row.m_eCountResult;
        script.m_uiCount = row.m_uiCount;
        const std::string output = Run(script);
        // The recorded count starts at 0xFFFFFFFF, so the row expecting 0 also proves that the
        // queue was created.
        EXPECT_EQ(row.m_uiWatched, g_oScript.m_uiQueueCount);
        // Fatal on a mismatch, because the loop below indexes the list up to m_uiWatched.
        ASSERT_EQ(row.m_uiWatched, g_oScript.m_auiIndices.size());
        for (uint32_t i = 0; i < row.m_uiWatched; ++i)
            EXPECT_EQ(i, g_oScript.m_auiIndices[i]);
        const std::string capped = "Warning : 200 connectors, the hot-plug lines of the first 128 are watched\n";
        if (row.m_bCapped)
            EXPECT_THAT(output, HasSubstr(capped));
        else
            EXPECT_THAT(output, Not(HasSubstr("Warning : ")));
    }
}

// A failed wait ends the watcher at once; the run still stops at the key.
TEST_F(LSignalWatchHotPlugTest, UnexpectedWaitResultEndsTheWatcher)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    SScript script;
    script.m_aoEvents = {{LStatus_OK, {1, 1}}, {LStatus_INVALID_PARAM, {0, 0}}};
    int ends[2] = {-1, -1};
    // Run() makes its pipe itself and leaves no chance to write the key beforehand, so its steps
    // are repeated here. Both fatal checks come before standard input is replaced.
    ASSERT_EQ(0, pipe(ends));
    // The watcher never waits again, so the key is there from the start.
    ASSERT_EQ(1, write(ends[1], "q", 1));
    const int saved = dup(STDIN_FILENO);
    dup2(ends[0], STDIN_FILENO);
    g_oScript = script;
    g_oScript.m_iKeyFd = ends[1];
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, RunTest(0));
    const std::string output = testing::internal::GetCapturedStdout();
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(1, g_oScript.m_iDestroyed) << "the queue is destroyed";
    // Both scripted events were taken, the failing one last.
    EXPECT_EQ(2u, g_oScript.m_uiNext) << "no wait after the failure";
    // The scripted LStatus_INVALID_PARAM is expected in the message as its number, -2.
    EXPECT_THAT(output, HasSubstr("Error LBoard_WaitForHotPlugEvent un-expected return value -2\n"));
    EXPECT_THAT(output, HasSubstr("Stopping event threads . Done!\n"));
}
} // namespace
