// The signal watch tool run in this process over simulated boards: the
// command line, the event names, the key poll over a pipe, and whole watch
// runs whose standard input is a pipe the test writes the keys into.
//
// The boards run on virtual time. Keys that must come later are written by a
// thread the test starts through OsServices, which the clock counts: its
// sleep ends only once every watcher and the key poll wait, so no step of a
// run depends on real time. LBoard_Initialize is wrapped (linker option)
// to count the run's calls (the wrapper runs the real one) and to start a
// source script once the board is initialised; sigaction is wrapped to raise
// a signal at the moment a run gives its handling back.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBoard.h"
#include "LSignalWatch.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "SimPci.h"
#include "SimSourceScript.h"
#include "VlnStandardFiles.h"

using testing::HasSubstr;

int LSignalWatch_Main(int argc, char* argv[]);

namespace
{
int g_iInitializeCalls = 0;
// Set: the wrapper answers it instead of initialising.
LStatus g_eInitializeFailure = LStatus_OK;
// Set: started once the board's initialisation has returned.
SimSourceScript* g_poScriptAfterInitialize = nullptr;
} // namespace

extern "C" LStatus __real_LBoard_Initialize(LDEVICE_OBJECT* device);
extern "C" LStatus __wrap_LBoard_Initialize(LDEVICE_OBJECT* device)
{
    ++g_iInitializeCalls;
    if (g_eInitializeFailure != LStatus_OK)
        return g_eInitializeFailure;
    const LStatus status = __real_LBoard_Initialize(device);
    if (g_poScriptAfterInitialize != nullptr)
        g_poScriptAfterInitialize->Start();
    return status;
}

namespace
{
// The handler a test installs for a stop signal before a run: counts.
std::atomic<int> g_iCaught{0};
extern "C" void CountSignal(int)
{
    g_iCaught.fetch_add(1);
}
// Set to a signal: the next sigaction call that gives that signal back to
// CountSignal (the end of a run) first raises it, as if it came just then.
std::atomic<int> g_iRaiseAtRestore{0};
} // namespace

// sigaction is wrapped (linker option) for g_iRaiseAtRestore; every call goes on to the real one.
extern "C" int __real_sigaction(int signal, const struct sigaction* action, struct sigaction* old);
extern "C" int __wrap_sigaction(int signal, const struct sigaction* action, struct sigaction* old)
{
    int expected = signal;
    if (action != nullptr && action->sa_handler == CountSignal &&
        g_iRaiseAtRestore.compare_exchange_strong(expected, 0))
        raise(signal);
    return __real_sigaction(signal, action, old);
}

namespace
{
// Standard input replaced by a pipe for the scope; the test writes into it.
class CStdinPipe
{
public:
    CStdinPipe()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(0, pipe(ends));
        m_iRead = ends[0];
        m_iWrite = ends[1];
        m_iSaved = dup(STDIN_FILENO);
        dup2(m_iRead, STDIN_FILENO);
    }
    ~CStdinPipe()
    {
        CloseWriter();
        dup2(m_iSaved, STDIN_FILENO);
        close(m_iSaved);
        close(m_iRead);
    }
    void Write(const std::string& bytes)
    {
        EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(m_iWrite, bytes.data(), bytes.size()));
    }
    void CloseWriter()
    {
        if (m_iWrite != -1)
            close(m_iWrite);
        m_iWrite = -1;
    }
    // What the run left unread.
    std::string Rest()
    {
        CloseWriter();
        std::string rest;
        char c = 0;
        while (read(m_iRead, &c, 1) == 1)
            rest += c;
        return rest;
    }

private:
    int m_iRead = -1;
    int m_iWrite = -1;
    int m_iSaved = -1;
};

// A key written after a virtual delay, from a thread the clock counts.
struct SLateKey
{
    CStdinPipe* m_poPipe;
    unsigned m_uiDelayMs;
    char m_cKey;
    OsServices* m_poOs;

    static unsigned Run(void* self)
    {
        SLateKey& key = *static_cast<SLateKey*>(self);
        key.m_poOs->SleepMilliSeconds(key.m_uiDelayMs);
        key.m_poPipe->Write(std::string(1, key.m_cKey));
        return 0;
    }
};

struct SRun
{
    int m_iStatus;
    std::string m_oOutput;
};

// The hot-plug watcher's failure while the library has no hot-plug queues:
// its watcher prints it at a moment of its own, so it is taken out (once)
// before the run's output is compared.
const std::string sc_oNoHotPlugQueue = "Error : LBoard_CreateHotPlugEventQueue failed!\n";

// Messages of the layer's channels ("kv5: ...", one write each) are left
// out; a watcher's may come in the middle of a line of the run.
std::string WithoutLayerLines(const std::string& output)
{
    std::string kept;
    size_t begin = 0;
    while (begin < output.size())
    {
        const size_t message = output.find("kv5: ", begin);
        if (message == std::string::npos)
        {
            kept += output.substr(begin);
            break;
        }
        kept += output.substr(begin, message - begin);
        const size_t end = output.find('\n', message);
        begin = end == std::string::npos ? output.size() : end + 1;
    }
    const size_t hotPlug = kept.find(sc_oNoHotPlugQueue);
    if (hotPlug != std::string::npos)
        kept.erase(hotPlug, sc_oNoHotPlugQueue.size());
    return kept;
}

struct LSignalWatchTest : AurivoxBoardFixture
{
    void SetUp() override
    {
        AurivoxBoardFixture::SetUp();
        g_iInitializeCalls = 0;
        g_eInitializeFailure = LStatus_OK;
        g_poScriptAfterInitialize = nullptr;
    }
    void TearDown() override
    {
        g_poScriptAfterInitialize = nullptr;
        AurivoxBoardFixture::TearDown();
    }

    SRun Main(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "LSignalWatch");
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        const int status = LSignalWatch_Main(static_cast<int>(arguments.size()), argv.data());
        return {status, WithoutLayerLines(testing::internal::GetCapturedStdout())};
    }

    SRun Watch(uint32_t chip = 0)
    {
        testing::internal::CaptureStdout();
        const int status = RunTest(chip);
        return {status, WithoutLayerLines(testing::internal::GetCapturedStdout())};
    }

    // Video inputs, audio inputs, video outputs and audio outputs of board 0.
    std::vector<uint32_t> Counts()
    {
        std::vector<uint32_t> counts(4, 0);
        EXPECT_EQ(LStatus_OK, Load());
        LDEVICE_OBJECT* board = Aurivox_GetDevice(0);
        EXPECT_NE(nullptr, board);
        LVideoIn_GetCount(board, &counts[0]);
        LAudioIn_GetCount(board, &counts[1]);
        LVideoOut_GetCount(board, &counts[2]);
        LAudioOut_GetCount(board, &counts[3]);
        UnLoad();
        return counts;
    }
};

const std::string sc_oStopping = "Stopping event threads ";
const std::string sc_oDone = " Done!\n";
const std::string sc_oPress = "press 's' or 'q' to stop monitoring the LVideoInOut events\n";

TEST_F(LSignalWatchTest, EventNames)
{
    struct SRow
    {
        int32_t (*m_pfnName)(uint32_t, char*);
        uint32_t m_uiCode;
        const char* m_szName;
    };
    const SRow rows[] = {
        {GetVideoInEventName, 0, "LVideoIn_Event_INVALID"},
        {GetVideoInEventName, 4, "LVideoIn_Event_SOURCE_CHANGED"},
        {GetVideoInEventName, 16, "LVideoIn_Event_ALL_BUFFER_RELEASED"},
        {GetVideoInEventName, 128, "LVideoIn_Event_SOURCE_DETECTED"},
        {GetVideoInEventName, 32, "Unknown"},
        {GetVideoInEventName, 3, "Unknown"},
        {GetVideoOutEventName, 0, "LVideoOut_Event_INVALID"},
        {GetVideoOutEventName, 1, "LVideoOut_Event_SIGNAL_TYPE_CHANGED"},
        {GetVideoOutEventName, 256, "LVideoOut_Event_OVERLAY_GAMMA_RAMP_CHANGED"},
        {GetVideoOutEventName, 512, "LVideoOut_Event_CURSOR_VISIBILITY"},
        {GetVideoOutEventName, 1024, "Unknown"},
        {GetAudioInEventName, 0, "LAudioIn_Event_INVALID"},
        {GetAudioInEventName, 16, "LAudioIn_Event_SOURCE_CHANGED"},
        {GetAudioInEventName, 64, "LAudioIn_Event_ALL_BUFFER_RELEASED"},
        {GetAudioInEventName, 128, "LAudioIn_Event_SOURCE_DETECTED"},
        {GetAudioInEventName, 256, "Unknown"},
        {GetAudioOutEventName, 0, "LAudioOut_Event_INVALID"},
        {GetAudioOutEventName, 8, "LAudioOut_Event_STATE_CHANGED"},
        {GetAudioOutEventName, 16, "Unknown"},
        {GetAudioOutEventName, 32, "LAudioOut_Event_OUT_OF_BUFFER"},
        {GetAudioOutEventName, 64, "Unknown"},
        {GetAudioOutEventName, 128, "Unknown"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(std::string(row.m_szName) + " " + std::to_string(row.m_uiCode));
        char text[sc_uiSignalWatchNameSize] = "stale";
        EXPECT_EQ(std::string(row.m_szName) == "Unknown" ? -1 : 0, row.m_pfnName(row.m_uiCode, text));
        EXPECT_STREQ(row.m_szName, text);
    }
}

TEST_F(LSignalWatchTest, TimeStringIsTheAsctimeFormWithoutItsLineEnd)
{
    char text[sc_uiSignalWatchTimeSize];
    memset(text, 'x', sizeof(text));
    GetTimeString(text);
    const std::string time(text);
    ASSERT_EQ(24u, time.size());
    // "Www Mmm dd hh:mm:ss yyyy"
    EXPECT_EQ(' ', time[3]);
    EXPECT_EQ(' ', time[7]);
    EXPECT_EQ(':', time[13]);
    EXPECT_EQ(':', time[16]);
    EXPECT_EQ(' ', time[19]);
}

TEST_F(LSignalWatchTest, GetchReadsOneByteWithoutWaiting)
{
    CStdinPipe input;
    EXPECT_EQ(EOF, getch()) << "nothing written: no key, no wait";
    input.Write("qZ");
    EXPECT_EQ('q', getch());
    EXPECT_EQ('Z', getch());
    EXPECT_EQ(EOF, getch());
    input.Write("\xff");
    EXPECT_EQ(0xFF, getch()) << "a byte, never taken for the end of input";
    input.CloseWriter();
    EXPECT_EQ(EOF, getch()) << "end of input is no key";
    // The descriptor's flags are given back: still a blocking pipe.
    EXPECT_EQ(0, fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK);
}

// The key loop's read tells a key, no key waiting and the end of input apart.
TEST_F(LSignalWatchTest, ReadKeyTellsTheEndOfInputFromNoKey)
{
    CStdinPipe input;
    int key = 0;
    EXPECT_EQ(eSignalWatchNoKey, SignalWatch_ReadKey(&key));
    EXPECT_EQ(EOF, key);
    input.Write("s");
    EXPECT_EQ(eSignalWatchKey, SignalWatch_ReadKey(&key));
    EXPECT_EQ('s', key);
    EXPECT_EQ(eSignalWatchNoKey, SignalWatch_ReadKey(&key));
    input.CloseWriter();
    EXPECT_EQ(eSignalWatchEnd, SignalWatch_ReadKey(&key));
    EXPECT_EQ(EOF, key);
    EXPECT_EQ(eSignalWatchEnd, SignalWatch_ReadKey(&key)) << "and stays at its end";
}

TEST_F(LSignalWatchTest, HelpPrintsTheTwoOptionLinesWithoutLoading)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    const std::string help = "\nArguments:\n\n"
                             "  [-g]  \tSelect the chip index\n"
                             "  [--GpuIdx]  \tSelect the chip index\n";
    for (const auto& row : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"-H"}, {"-g", "0", "--HELP"}})
    {
        SCOPED_TRACE(testing::PrintToString(row));
        const int loads = SimPci_GetInitCount();
        const SRun run = Main(row);
        EXPECT_EQ(-1, run.m_iStatus);
        EXPECT_EQ(help, run.m_oOutput);
        EXPECT_EQ(loads, SimPci_GetInitCount());
        EXPECT_EQ(0, g_iInitializeCalls);
    }
}

TEST_F(LSignalWatchTest, NoBoard)
{
    struct SRow
    {
        std::vector<std::string> m_oArguments;
        std::string m_oOutput;
    };
    const SRow rows[] = {
        {{}, "Error : Aurivox_GetDevice, hdev is null\n"},
        {{"-g"}, "-g is specified but no chip index is given\nError : Aurivox_GetDevice, hdev is null\n"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.m_oArguments));
        const SRun run = Main(row.m_oArguments);
        EXPECT_EQ(-1, run.m_iStatus);
        EXPECT_EQ(row.m_oOutput, run.m_oOutput);
        EXPECT_EQ(0u, Aurivox_GetDeviceCount()) << "unloaded at the end";
    }
}

TEST_F(LSignalWatchTest, ChipIndexSelectsTheBoard)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    const SRun run = Main({"--GpuIdx", "1", "-x"});
    EXPECT_EQ(-1, run.m_iStatus);
    EXPECT_EQ("Error : Aurivox_GetDevice, hdev is null\n", run.m_oOutput);
    EXPECT_EQ(0, g_iInitializeCalls);
}

// Only q, Q, s and S stop the run; the keys before them are read and passed
// over, the bytes after them are left unread.
TEST_F(LSignalWatchTest, OnlyQAndSStopTheRun)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    struct SRow
    {
        std::string m_oKeys;
        std::string m_oRest;
    };
    const SRow rows[] = {
        {"q", ""},
        {"Q", ""},
        {"s", ""},
        {"S", ""},
        {"aQ\x11rest", "\x11rest"},
        {std::string("u\x01\x13\x31\x33\x53", 6), ""},
        {"xyz\n\x71q", "q"},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.m_oKeys));
        CStdinPipe input;
        input.Write(row.m_oKeys);
        g_iInitializeCalls = 0;
        const SRun run = Watch();
        EXPECT_EQ(0, run.m_iStatus) << run.m_oOutput;
        EXPECT_EQ(row.m_oRest, input.Rest());
        EXPECT_EQ(sc_oPress + "\n\n" + sc_oStopping + "." + sc_oDone, run.m_oOutput);
        EXPECT_EQ(1, g_iInitializeCalls) << "the board is initialised once per run";
        EXPECT_EQ(0u, Aurivox_GetDeviceCount()) << "unloaded at the end";
    }
}

// A board whose initialisation fails is reported and still watched.
TEST_F(LSignalWatchTest, FailedInitialisationIsReportedAndTheRunGoesOn)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    g_eInitializeFailure = LStatus_HARDWARE_MALFUNCTION;
    CStdinPipe input;
    input.Write("q");
    const SRun run = Watch();
    EXPECT_EQ(0, run.m_iStatus);
    EXPECT_EQ("Error : LBoard_Initialize failed (-15)\n" + sc_oPress + "\n\n" + sc_oStopping + "." + sc_oDone,
              run.m_oOutput);
    EXPECT_EQ(1, g_iInitializeCalls);
}

// With no key waiting the run goes on until a key comes.
TEST_F(LSignalWatchTest, NoKeyKeepsTheRunGoing)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    CStdinPipe input;
    SLateKey key = {&input, 3000, 's', &m_oOs};
    SHCpuThread* thread = nullptr;
    const uint64_t startNs = m_oClock.NowNs();
    ASSERT_EQ(1, m_oOs.CpuThread_Create(SLateKey::Run, &key, thread));
    const SRun run = Watch();
    m_oOs.CpuThread_Join(thread);
    m_oOs.CpuThread_Destroy(thread);
    EXPECT_EQ(0, run.m_iStatus);
    EXPECT_GE(m_oClock.NowNs() - startNs, 3000ull * 1000000ull) << "stopped only by the late key";
    EXPECT_THAT(run.m_oOutput, HasSubstr(sc_oStopping));
}

// The end of standard input stops the run as a stopping key does: no key can
// come any more (a pipe whose writer is gone, "/dev/null", a service).
TEST_F(LSignalWatchTest, EndOfInputStopsTheRunAsAKeyDoes)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    for (const std::string keys : {"", "xy\n"})
    {
        SCOPED_TRACE(testing::PrintToString(keys));
        CStdinPipe input;
        input.Write(keys);
        input.CloseWriter();
        const SRun run = Watch();
        EXPECT_EQ(0, run.m_iStatus);
        EXPECT_EQ(sc_oPress + "\n\n" + sc_oStopping + "." + sc_oDone, run.m_oOutput);
        EXPECT_EQ("", input.Rest()) << "every key read";
        EXPECT_EQ(0u, Aurivox_GetDeviceCount()) << "unloaded at the end";
    }
}

// A signal sent to the process after a virtual delay, from a thread the clock counts.
struct SLateSignal
{
    unsigned m_uiDelayMs;
    int m_iSignal;
    OsServices* m_poOs;

    static unsigned Run(void* self)
    {
        SLateSignal& late = *static_cast<SLateSignal*>(self);
        late.m_poOs->SleepMilliSeconds(late.m_uiDelayMs);
        kill(getpid(), late.m_iSignal);
        return 0;
    }
};

// SIGINT and SIGTERM stop the run the orderly way (every watcher stopped and
// joined, the layer unloaded) with 128 plus the signal's number; the
// process's own handling of the two signals is back after the run.
TEST_F(LSignalWatchTest, StopSignalsEndTheRunTheOrderlyWay)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction before = {};
        sigaction(signal, nullptr, &before);
        CStdinPipe input;
        SLateSignal late = {2000, signal, &m_oOs};
        SHCpuThread* thread = nullptr;
        ASSERT_EQ(1, m_oOs.CpuThread_Create(SLateSignal::Run, &late, thread));
        const SRun run = Watch();
        m_oOs.CpuThread_Join(thread);
        m_oOs.CpuThread_Destroy(thread);
        EXPECT_EQ(128 + signal, run.m_iStatus);
        EXPECT_EQ(sc_oPress + sc_oStopping + "." + sc_oDone, run.m_oOutput);
        EXPECT_EQ(0u, Aurivox_GetDeviceCount()) << "unloaded at the end";
        struct sigaction after = {};
        sigaction(signal, nullptr, &after);
        EXPECT_EQ(before.sa_handler, after.sa_handler);
    }
}

// A stop signal ignored when the run begins (a background job, trap '')
// stays ignored: it neither ends the run nor waits for it, and it is still
// ignored after the run; the key then ends the run.
TEST_F(LSignalWatchTest, AStopSignalIgnoredOnEntryStaysIgnored)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction saved = {};
        ASSERT_EQ(0, sigaction(signal, &ignore, &saved));
        CStdinPipe input;
        SLateSignal late = {2000, signal, &m_oOs};
        SLateKey key = {&input, 3000, 'q', &m_oOs};
        SHCpuThread* signalling = nullptr;
        SHCpuThread* typing = nullptr;
        ASSERT_EQ(1, m_oOs.CpuThread_Create(SLateSignal::Run, &late, signalling));
        ASSERT_EQ(1, m_oOs.CpuThread_Create(SLateKey::Run, &key, typing));
        const uint64_t startNs = m_oClock.NowNs();
        const SRun run = Watch();
        m_oOs.CpuThread_Join(signalling);
        m_oOs.CpuThread_Destroy(signalling);
        m_oOs.CpuThread_Join(typing);
        m_oOs.CpuThread_Destroy(typing);
        EXPECT_EQ(0, run.m_iStatus);
        EXPECT_EQ(sc_oPress + "\n\n" + sc_oStopping + "." + sc_oDone, run.m_oOutput);
        EXPECT_GE(m_oClock.NowNs() - startNs, 3000ull * 1000000ull) << "stopped only by the late key";
        struct sigaction after = {};
        sigaction(signal, nullptr, &after);
        EXPECT_EQ(SIG_IGN, after.sa_handler);
        sigset_t pending;
        sigpending(&pending);
        EXPECT_EQ(0, sigismember(&pending, signal)) << "nothing left pending";
        sigaction(signal, &saved, nullptr);
    }
}

// The run gives the process its handling of the stop signals back before
// it unblocks them: a signal that comes as the run ends (here, the moment
// the run puts that signal's handler back) reaches the process's own
// handler once the run is over, instead of the run's.
TEST_F(LSignalWatchTest, AStopSignalAsTheRunEndsReachesTheProcesssOwnHandler)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    for (const int signal : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction counting = {};
        counting.sa_handler = CountSignal;
        sigemptyset(&counting.sa_mask);
        struct sigaction saved = {};
        ASSERT_EQ(0, sigaction(signal, &counting, &saved));
        g_iCaught.store(0);
        g_iRaiseAtRestore.store(signal);
        CStdinPipe input;
        input.Write("q");
        const SRun run = Watch();
        EXPECT_EQ(0, g_iRaiseAtRestore.load()) << "raised as the run ended";
        EXPECT_EQ(0, run.m_iStatus) << "the run had ended by the key";
        EXPECT_EQ(1, g_iCaught.load()) << "taken by the process's own handler";
        g_iRaiseAtRestore.store(0);
        sigaction(signal, &saved, nullptr);
    }
}

// With standard input closed, "/dev/null" takes descriptor 0, so a file the
// process opens later (a simulated board's memory, the layer's files) is
// never read as keys: the run sees the end of input at once.
TEST_F(LSignalWatchTest, ClosedStandardInputIsNeverReadAsKeys)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    const int saved = dup(STDIN_FILENO);
    ASSERT_NE(-1, saved);
    close(STDIN_FILENO);
    Vln_GuardStandardFiles();
    const int later = memfd_create("later", 0);
    ASSERT_NE(-1, later);
    EXPECT_NE(STDIN_FILENO, later) << "descriptor 0 is taken";
    EXPECT_EQ(5, pwrite(later, "qqqqq", 5, 0));
    const SRun run = Watch();
    EXPECT_EQ(0, run.m_iStatus);
    EXPECT_EQ(sc_oPress + "\n\n" + sc_oStopping + "." + sc_oDone, run.m_oOutput);
    EXPECT_EQ(0, lseek(later, 0, SEEK_CUR)) << "the later file was never read";
    close(later);
    // An open standard input is left as it is.
    const int stdinNow = fcntl(STDIN_FILENO, F_GETFD);
    Vln_GuardStandardFiles();
    EXPECT_EQ(stdinNow, fcntl(STDIN_FILENO, F_GETFD));
    dup2(saved, STDIN_FILENO);
    close(saved);
}

// Closed standard output and error take "/dev/null" too, open for writing:
// what the process prints is discarded, never written into a file it opens.
TEST_F(LSignalWatchTest, ClosedStandardOutputAndErrorAreDiscarded)
{
    struct SRow
    {
        std::vector<int> m_aiClosed;
    };
    const SRow rows[] = {{{STDOUT_FILENO}}, {{STDERR_FILENO}}, {{STDOUT_FILENO, STDERR_FILENO}},
                         {{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::PrintToString(row.m_aiClosed));
        fflush(stdout);
        fflush(stderr);
        // Kept above the three, so that no copy takes one of them.
        std::vector<int> saved;
        for (const int fd : row.m_aiClosed)
            saved.push_back(fcntl(fd, F_DUPFD_CLOEXEC, 10));
        for (const int fd : row.m_aiClosed)
            close(fd);
        Vln_GuardStandardFiles();
        const int later = memfd_create("later", 0);
        std::vector<std::string> links;
        std::vector<ssize_t> written;
        for (const int fd : row.m_aiClosed)
        {
            char link[64] = {};
            const std::string path = "/proc/self/fd/" + std::to_string(fd);
            readlink(path.c_str(), link, sizeof(link) - 1);
            links.push_back(link);
            written.push_back(fd == STDIN_FILENO ? 1 : write(fd, "x", 1));
        }
        close(later);
        for (size_t i = 0; i < row.m_aiClosed.size(); ++i)
        {
            dup2(saved[i], row.m_aiClosed[i]);
            close(saved[i]);
        }
        EXPECT_GT(later, STDERR_FILENO) << "a later file takes none of the three";
        for (size_t i = 0; i < row.m_aiClosed.size(); ++i)
        {
            EXPECT_EQ("/dev/null", links[i]) << "descriptor " << row.m_aiClosed[i];
            EXPECT_EQ(1, written[i]) << "descriptor " << row.m_aiClosed[i];
        }
    }
}

// One "." per started watcher: every input and output of the board and the
// hot-plug watcher, also when a watcher ended early.
TEST_F(LSignalWatchTest, OneDotPerStartedWatcher)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins().WithCoreInitialisation());
    const std::vector<uint32_t> counts = Counts();
    const uint32_t watchers = counts[0] + counts[1] + counts[2] + counts[3] + 1;
    CStdinPipe input;
    input.Write("q");
    const SRun run = Watch();
    EXPECT_EQ(0, run.m_iStatus);
    const size_t stopping = run.m_oOutput.find(sc_oStopping);
    ASSERT_NE(std::string::npos, stopping) << run.m_oOutput;
    EXPECT_EQ(sc_oStopping + std::string(watchers, '.') + sc_oDone, run.m_oOutput.substr(stopping));
    EXPECT_THAT(run.m_oOutput, HasSubstr(sc_oPress + "\n\n"));
}
// Real receiver and decoder events on the BrisaIn board reach the watchers:
// HDMI1 plugged, changed to another timing and unplugged by a source script
// once the board is initialised, the key q long after (virtual time).
TEST_F(LSignalWatchTest, SourceEventsOnBrisaInReachTheWatchers)
{
    SimKv5Board& board = AddBoard(SSimKv5BoardProfile::BrisaIn().WithCoreInitialisation());
    std::vector<std::string> errors;
    SimSourceScript script(
        board, SimSourceScript::Parse("100 plug HDMI1 1920x1080p60\n400 change HDMI1 1280x720p60\n800 unplug HDMI1\n",
                                      errors));
    ASSERT_TRUE(errors.empty());
    g_poScriptAfterInitialize = &script;
    CStdinPipe input;
    SLateKey key = {&input, 20000, 'q', &m_oOs};
    SHCpuThread* thread = nullptr;
    ASSERT_EQ(1, m_oOs.CpuThread_Create(SLateKey::Run, &key, thread));
    const SRun run = Watch();
    m_oOs.CpuThread_Join(thread);
    m_oOs.CpuThread_Destroy(thread);
    g_poScriptAfterInitialize = nullptr;
    EXPECT_EQ(0, run.m_iStatus);
    EXPECT_EQ(3u, script.GetApplied()) << "the key came after the script";

    // HDMI1's lines in order; within one event the hot-plug and video-input
    // watchers print on threads of their own, in either order.
    std::string events;
    for (size_t at = run.m_oOutput.find("[HDMI1] "); at != std::string::npos;
         at = run.m_oOutput.find("[HDMI1] ", at + 1))
    {
        const std::string rest = run.m_oOutput.substr(at + 8, run.m_oOutput.find('\n', at) - at - 8);
        events += rest == "Asserted"                          ? "A"
                  : rest == "Un-Asserted"                     ? "U"
                  : rest == ": LVideoIn_Event_SOURCE_CHANGED" ? "S"
                                                              : "?";
    }
    EXPECT_THAT(events, testing::AnyOf("ASSUS", "SASUS", "ASSSU", "SASSU")) << run.m_oOutput;
    EXPECT_THAT(run.m_oOutput, HasSubstr(sc_oStopping + "....." + sc_oDone));
}

} // namespace
