// The input and output watchers' failures over scripted stand-ins of the
// board interface: the handle, wait and release functions of the four kinds
// and the connector count and information are wrapped (linker options) by
// this test's stand-ins. A watcher routine runs on the test's thread; once
// its script of waits is out, the wait stand-in sets the record's stop flag,
// so the routine ends where it would otherwise wait on.
#include <gmock/gmock.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "LApiTypes.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LSignalWatch.h"
#include "LVideoIn.h"
#include "LVideoOut.h"

namespace
{
struct SScript
{
    LStatus m_eGetHandle = LStatus_OK;
    // Played front to back, one entry per wait. An empty list makes the very first wait set the
    // stop flag.
    std::vector<std::pair<LStatus, uint32_t>> m_aoWaits; // result, event code
    uint32_t m_uiConnectors = 1;
    SWatcherRecord* m_poRecord = nullptr;
    // What the watcher did.
    uint32_t m_uiIndex = 0xFFFFFFFF;
    // Kept as an int so that -1 can mean the handle was never asked for; the index above starts at
    // 0xFFFFFFFF for the same reason.
    int m_iMode = -1;
    size_t m_uiWaits = 0;
    int m_iReleases = 0;
};
SScript g_oScript;
// The handle the stand-ins hand out.
int g_iHandle = 0;

// Index and mode are recorded before the result is decided, so they can be checked for a refused
// open too. On refusal the caller's handle is left untouched.
LStatus GetHandle(uint32_t index, LAccessMode mode, void** handle)
{
    g_oScript.m_uiIndex = index;
    g_oScript.m_iMode = static_cast<int>(mode);
    if (g_oScript.m_eGetHandle == LStatus_OK)
        *handle = &g_iHandle;
    return g_oScript.m_eGetHandle;
}

// Returns at once whatever timeout the watcher asked for, since the wrappers drop that argument;
// no run depends on real time.
LStatus Wait(void* handle, uint32_t* event)
{
    EXPECT_EQ(&g_iHandle, handle);
    if (g_oScript.m_uiWaits < g_oScript.m_aoWaits.size())
    {
        const auto& wait = g_oScript.m_aoWaits[g_oScript.m_uiWaits++];
        *event = wait.second;
        return wait.first;
    }
    // Timeout is the result a watcher carries on from, so the routine leaves through its stop
    // check and not through its error path.
    g_oScript.m_poRecord->m_uiStop.store(1);
    return LStatus_TIMEOUT;
}

LStatus Release(void* handle)
{
    EXPECT_EQ(&g_iHandle, handle);
    ++g_oScript.m_iReleases;
    return LStatus_OK;
}
} // namespace

// The three stand-ins of one kind, all going to the script.
#define SIGNAL_WATCH_STAND_INS(Kind)                                                                                 \
    extern "C" LStatus __wrap_L##Kind##_GetHandle(LDEVICE_OBJECT*, uint32_t index, LAccessMode mode,               \
                                                  LHandle##Kind** handle)                                          \
    {                                                                                                              \
        return GetHandle(index, mode, reinterpret_cast<void**>(handle));                                           \
    }                                                                                                              \
    extern "C" LStatus __wrap_L##Kind##_WaitForEvent(LHandle##Kind* handle, uint32_t, uint32_t* event)              \
    {                                                                                                              \
        return Wait(handle, event);                                                                                \
    }                                                                                                              \
    extern "C" LStatus __wrap_L##Kind##_ReleaseHandle(LHandle##Kind* handle)                                       \
    {                                                                                                              \
        return Release(handle);                                                                                    \
    }
// The casts to void** and void* let four unrelated handle types share one set of functions. The
// pasted names must match the symbols given to the linker's wrap option, or the real functions
// would be called.
SIGNAL_WATCH_STAND_INS(VideoIn)
SIGNAL_WATCH_STAND_INS(VideoOut)
SIGNAL_WATCH_STAND_INS(AudioIn)
SIGNAL_WATCH_STAND_INS(AudioOut)

// One connector, "HDMI1", carrying index 0 of every kind.
extern "C" LStatus __wrap_LBoard_GetConnectorCount(LDEVICE_OBJECT*, uint32_t* count)
{
    *count = g_oScript.m_uiConnectors;
    // Success even for a count of 0, so the case without connectors tests an empty board and not a
    // failing call.
    return LStatus_OK;
}

// Only the name and the link flags are filled in; other fields keep what the caller put there.
extern "C" LStatus __wrap_LBoard_GetConnectorInfo(LDEVICE_OBJECT*, uint32_t index, tagLBoard_ConnectorInfo* info)
{
    EXPECT_EQ(0u, index);
    snprintf(info->szName, sizeof(info->szName), "HDMI1");
    info->ucLinkFlags = 0x0F;
    return LStatus_OK;
}

namespace
{
struct SKind
{
    const char* m_szName;
    uint32_t (*m_pfnWatch)(SWatcherRecord*);
    uint32_t m_uiEvent;
    const char* m_szEvent;
};

// Each event code must belong to the name beside it: the code is fed in through a wait and the
// name is expected in the printed line.
const SKind sc_aoKinds[] = {
    {"LVideoIn", LVideoInWatchEvent, 4, "LVideoIn_Event_SOURCE_CHANGED"},
    {"LVideoOut", LVideoOutWatchEvent, 512, "LVideoOut_Event_CURSOR_VISIBILITY"},
    {"LAudioIn", LAudioInWatchEvent, 16, "LAudioIn_Event_SOURCE_CHANGED"},
    {"LAudioOut", LAudioOutWatchEvent, 32, "LAudioOut_Event_OUT_OF_BUFFER"},
};

struct SRun
{
    uint32_t m_uiResult;
    std::string m_oOutput; // the time of day as "<time>"
    std::string m_oReports; // the assertion reports, their lines as "<line>"
};

struct LSignalWatchWatcherTest : testing::Test
{
    void SetUp() override { g_oScript = SScript(); }

    // Runs one watcher routine to its end on this thread and returns its result with the output
    // split in two: the assertion reports, and the remaining text with times masked.
    SRun Watch(const SKind& kind, SScript script)
    {
        SWatcherRecord record;
        record.m_poBoard = reinterpret_cast<LDEVICE_OBJECT*>(0x1000);
        g_oScript = std::move(script);
        // Set after the move above, which replaces the whole script and would overwrite the
        // pointer.
        g_oScript.m_poRecord = &record;
        testing::internal::CaptureStdout();
        const uint32_t result = kind.m_pfnWatch(&record);
        const std::string output = testing::internal::GetCapturedStdout();
        // The record dies with this call, so the pointer is dropped; the rest of the script stays
        // readable for the caller's release count.
        g_oScript.m_poRecord = nullptr;
        EXPECT_EQ(0u, g_oScript.m_uiIndex);
        EXPECT_EQ(static_cast<int>(LAccessMode_READONLY), g_oScript.m_iMode) << "read access";

        SRun run = {result, "", ""};
        // Line numbers are masked so that edits to the tool's sources don't break the expected
        // texts: "(57)" becomes "(<line>)", while "(Error)" has no digits and stays.
        const std::regex report("kv5: \\(Error\\) [A-Za-z]+\\.cpp\\([0-9]+\\) Assertion failed\n");
        for (std::sregex_iterator it(output.begin(), output.end(), report), end; it != end; ++it)
            run.m_oReports += std::regex_replace(it->str(), std::regex("\\([0-9]+\\)"), "(<line>)");
        const std::regex time("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}");
        run.m_oOutput = std::regex_replace(std::regex_replace(output, report, ""), time, "<time>");
        return run;
    }
};

TEST_F(LSignalWatchWatcherTest, FailureTexts)
{
    for (const SKind& kind : sc_aoKinds)
    {
        const std::string name = kind.m_szName;
        struct SRow
        {
            const char* m_szCase;
            SScript m_oScript;
            uint32_t m_uiResult;
            std::string m_oOutput;
            std::string m_oReports;
            int m_iReleases;
        };
        SScript noHandle;
        noHandle.m_eGetHandle = LStatus_FAIL;
        SScript badWait;
        // The timeout prints nothing, the event prints one line, and the third result ends the
        // routine with 1 before the script runs out, so here the stop flag is never needed.
        badWait.m_aoWaits = {{LStatus_TIMEOUT, 0}, {LStatus_OK, kind.m_uiEvent}, {LStatus_INVALID_PARAM, 0}};
        // With no waits scripted, the routine reports the missing connector, is stopped by its
        // first wait and still returns 0.
        SScript noConnector;
        noConnector.m_uiConnectors = 0;
        const SRow rows[] = {
            {"the handle cannot be opened", noHandle, 1, "Error : " + name + "_GetHandle failed!\n",
             "kv5: (Error) LSignalWatch.cpp(<line>) Assertion failed\n", 0},
            {"a wait with an unexpected result", badWait, 1,
             "<time> - [HDMI1] : " + std::string(kind.m_szEvent) + "\nError " + name +
                 "_WaitForEvent un-expected return value -2\n",
             "kv5: (Error) LSignalWatch.cpp(<line>) Assertion failed\n", 1},
            {"a board without connectors", noConnector, 0, "Error : No connector found!\n",
             "kv5: (Error) LSignalWatchNames.cpp(<line>) Assertion failed\n", 1},
        };
        for (const SRow& row : rows)
        {
            SCOPED_TRACE(name + ": " + row.m_szCase);
            const SRun run = Watch(kind, row.m_oScript);
            EXPECT_EQ(row.m_uiResult, run.m_uiResult);
            EXPECT_EQ(row.m_oOutput, run.m_oOutput);
            EXPECT_EQ(row.m_oReports, run.m_oReports);
            // Read from the global script, which keeps this run's counts until the next run
            // replaces it.
            EXPECT_EQ(row.m_iReleases, g_oScript.m_iReleases) << "the handle, when opened, is released once";
        }
    }
}
} // namespace
