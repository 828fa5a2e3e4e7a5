// pavoServerSim as its own process: it serves until SIGTERM or SIGINT, then
// shuts down as after a failed start-up and exits 0, with no sanitizer
// report. The switch line on standard error is the hand-off: it is printed
// after the stop handlers are in place. A board description it cannot use
// is named on standard error, and the server ends as with no board.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "AurivoxStandIn.h"

namespace
{
struct ServerRun
{
    int iStatus;
    std::string sErrors;
    uint64_t ui64Ignored = 0; // SigIgn and SigCgt of /proc/<pid>/status once ready
    uint64_t ui64Caught = 0;
};

// A mask line ("SigIgn:", "SigCgt:") of a process's status file.
uint64_t SignalMask(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(field.size()), nullptr, 16);
    return 0;
}

uint64_t SignalBit(int signal)
{
    return 1ull << (signal - 1);
}

// A started pavoServerSim: its process, and the read end of the pipe its
// standard error goes to (and its standard output with bothStreams).
struct ServerChild
{
    pid_t iPid;
    int iFd;
};

// Starts pavoServerSim with the arguments args after childSetUp, in the
// child; a pid of -1 where it could not be started.
ServerChild StartServer(std::vector<const char*> args, bool bothStreams, const std::function<void()>& childSetUp)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {-1, -1};
    args.insert(args.begin(), "pavoServerSim");
    args.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
    {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return {-1, -1};
    }
    if (child == 0)
    {
        if (bothStreams)
            dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        childSetUp();
        execv(PAVO_SERVER_SIM_PATH, const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(pipeFds[1]);
    return {child, pipeFds[0]};
}

// Closes the pipe and waits for the server's end: its exit status, or 1000
// plus the signal that ended it.
int EndOfServer(const ServerChild& server)
{
    close(server.iFd);
    int status = 0;
    waitpid(server.iPid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Runs pavoServerSim until the signal, sent once it is ready (its
// dispositions read then); with ignored, that signal is ignored when it
// starts and is sent first.
ServerRun RunUntilSignal(int signal, int ignored = 0)
{
    ServerRun run{-1, ""};
    const ServerChild server = StartServer({"-d", "1"}, false,
                                           [&]
                                           {
                                               if (ignored != 0)
                                                   std::signal(ignored, SIG_IGN);
                                           });
    if (server.iPid < 0)
        return run;
    const pid_t child = server.iPid;
    const std::string ready = "enabling performance logging\n";
    char buffer[256];
    bool signalled = false;
    ssize_t got = 0;
    while ((got = read(server.iFd, buffer, sizeof(buffer))) > 0)
    {
        run.sErrors.append(buffer, static_cast<size_t>(got));
        if (!signalled && run.sErrors.find(ready) != std::string::npos)
        {
            run.ui64Ignored = SignalMask(child, "SigIgn:");
            run.ui64Caught = SignalMask(child, "SigCgt:");
            if (ignored != 0)
                kill(child, ignored);
            kill(child, signal);
            signalled = true;
        }
    }
    run.iStatus = EndOfServer(server);
    return run;
}
// Runs pavoServerSim with the board description `board` and no client:
// its status and what it wrote. A server still running after the guard (a
// failure bound) is killed.
ServerRun RunWithBoard(const std::string& board)
{
    const int kGuardMs = 60000;
    ServerRun run{-1, ""};
    const ServerChild server = StartServer({}, true,
                                           [&]
                                           {
                                               setenv(AURIVOX_STANDIN_BOARD_VARIABLE, board.c_str(), 1);
                                               unsetenv("AURIVOX_STANDIN_SOCKET");
                                           });
    if (server.iPid < 0)
        return run;
    char buffer[256];
    for (;;)
    {
        pollfd readable = {server.iFd, POLLIN, 0};
        if (poll(&readable, 1, kGuardMs) <= 0)
        {
            kill(server.iPid, SIGKILL);
            run.sErrors += "[still running after the guard]";
            break;
        }
        const ssize_t got = read(server.iFd, buffer, sizeof(buffer));
        if (got <= 0)
            break;
        run.sErrors.append(buffer, static_cast<size_t>(got));
    }
    run.iStatus = EndOfServer(server);
    return run;
}
} // namespace

// Each bad description: its file and fault on standard error, no misuse
// report, no abort, status 0 as with no board.
TEST(PavoServerProcessTest, ABoardDescriptionThatCannotServeIsNamedAndTheServerEndsAsWithoutBoard)
{
    char folder[] = "/tmp/pavo-boards-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string base = folder;
    auto Write = [&](const std::string& name, const std::string& bytes)
    {
        std::ofstream file(base + "/" + name, std::ios::binary);
        file << bytes;
        return base + "/" + name;
    };
    std::string noise;
    uint32_t seed = 0x2545F491u;
    for (int i = 0; i < 512; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 24));
    }
    struct Row
    {
        const char* szCase;
        std::string sPath;
        std::string sFault; // the line's fault; empty: any "line <n>: ..." fault
    };
    const std::string file = Write("plain", "board B\n");
    const std::string fifo = base + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const Row rows[] = {
        {"a missing file", base + "/missing", "cannot be read: No such file or directory"},
        {"a path through a file", file + "/board", "cannot be read: Not a directory"},
        {"a garbage line", Write("garbage", "this is not a board\n"), "line 1: statement before the first board"},
        {"random bytes", Write("noise", noise), ""},
        {"a directory", base, "is a directory"},
        {"a fifo with no writer", fifo, "is a fifo with no writer"},
        {"an empty file", Write("empty", ""), "describes no board"},
        {"comments only", Write("comments", "# no board here\n\n"), "describes no board"},
        {"client memory that cannot be mapped",
         Write("memory", "board B\nclientmemory 0x40000000 4096 " + base + "/none\n"),
         "client memory " + base + "/none cannot be mapped"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const ServerRun run = RunWithBoard(row.sPath);
        EXPECT_EQ(0, run.iStatus) << run.sErrors;
        const std::string head = std::string("AURIVOX_STANDIN_BOARD: board description ") + row.sPath + ": ";
        if (!row.sFault.empty())
        {
            EXPECT_NE(std::string::npos, run.sErrors.find(head + row.sFault + "; no board\n")) << run.sErrors;
        }
        else
        {
            EXPECT_NE(std::string::npos, run.sErrors.find(head + "line ")) << run.sErrors;
        }
        EXPECT_EQ(std::string::npos, run.sErrors.find("STAND-IN MISUSE")) << run.sErrors;
        EXPECT_EQ(std::string::npos, run.sErrors.find("Sanitizer")) << run.sErrors;
        EXPECT_EQ(std::string::npos, run.sErrors.find("runtime error")) << run.sErrors;
    }
    for (const char* name : {"plain", "garbage", "noise", "empty", "comments", "memory", "fifo"})
        std::remove((base + "/" + name).c_str());
    rmdir(folder);
}

namespace
{
// A fifo whose writer keeps writing: the description never ends. The writer
// holds the fifo open for reading too, so that the reader never sees its
// end; each of its writes waits at most 20 ms for room, so that it stops
// soon after Stop (or after 16 MiB) however the reader stopped reading.
class EndlessFifo
{
public:
    explicit EndlessFifo(const std::string& path) : m_sPath(path)
    {
        if (mkfifo(path.c_str(), 0600) == 0)
            m_iFd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (m_iFd >= 0)
            m_oWriter = std::thread([this] { Write(); });
    }
    ~EndlessFifo()
    {
        Stop();
        unlink(m_sPath.c_str());
    }
    void Stop()
    {
        m_bStop = true;
        if (m_oWriter.joinable())
            m_oWriter.join();
        if (m_iFd >= 0)
            close(m_iFd);
        m_iFd = -1;
    }
    bool Open() const
    {
        return m_iFd >= 0;
    }

private:
    void Write()
    {
        const std::string line = "# " + std::string(61, 'c') + "\n";
        std::string chunk;
        while (chunk.size() < 4096)
            chunk += line;
        size_t written = 0;
        while (!m_bStop && written < 16u * 1024 * 1024)
        {
            pollfd room = {m_iFd, POLLOUT, 0};
            if (poll(&room, 1, 20) <= 0)
                continue;
            const ssize_t n = write(m_iFd, chunk.data(), chunk.size());
            if (n > 0)
                written += static_cast<size_t>(n);
        }
    }

    std::string m_sPath;
    int m_iFd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_oWriter;
};
} // namespace

// A description that never ends is read to its limit and refused as too
// long; the server ends as with no board.
TEST(PavoServerProcessTest, ABoardDescriptionThatNeverEndsIsRefusedAtItsLimit)
{
    char folder[] = "/tmp/pavo-endless-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string fifoPath = std::string(folder) + "/board";
    EndlessFifo fifo(fifoPath);
    ASSERT_TRUE(fifo.Open());
    struct Row
    {
        const char* szCase;
        std::string sPath;
    };
    const Row rows[] = {
        {"a fifo whose writer keeps writing", fifoPath},
        {"/dev/zero", "/dev/zero"},
        {"/dev/urandom", "/dev/urandom"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        const ServerRun run = RunWithBoard(row.sPath);
        EXPECT_EQ(0, run.iStatus) << run.sErrors;
        EXPECT_NE(std::string::npos, run.sErrors.find("AURIVOX_STANDIN_BOARD: board description " + row.sPath +
                                                      ": is longer than 1048576 bytes; no board\n"))
            << run.sErrors;
        EXPECT_EQ(std::string::npos, run.sErrors.find("Sanitizer")) << run.sErrors;
    }
    fifo.Stop();
    rmdir(folder);
}

namespace
{
// The process blocks in a read of the file at path (its main thread's
// system call and that call's descriptor, from /proc).
bool ReadsFrom(pid_t pid, const std::string& path)
{
    std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    if (!(call >> number >> fd) || number != SYS_read)
        return false;
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(std::stoul(fd, nullptr, 16));
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    return length > 0 && path == std::string(target, static_cast<size_t>(length));
}
} // namespace

// A stop signal while the load waits for a description that a silent writer
// holds open ends the read: the description is refused and the server ends
// with status 0. The hand-off: the server blocks in its read of the fifo.
TEST(PavoServerProcessTest, AStopSignalDuringTheDescriptionsReadEndsTheServer)
{
    char folder[] = "/tmp/pavo-silent-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/board";
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    // The silent writer: this process holds the fifo open and writes nothing.
    const int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const ServerChild server = StartServer({}, true,
                                               [&]
                                               {
                                                   setenv(AURIVOX_STANDIN_BOARD_VARIABLE, path.c_str(), 1);
                                                   unsetenv("AURIVOX_STANDIN_SOCKET");
                                               });
        ASSERT_GE(server.iPid, 0);
        std::string errors;
        bool reading = false;
        char buffer[256];
        // Until the server reads the fifo, or has ended (its pipe closed).
        for (;;)
        {
            if ((reading = ReadsFrom(server.iPid, path)))
                break;
            pollfd readable = {server.iFd, POLLIN, 0};
            if (poll(&readable, 1, 0) > 0)
            {
                const ssize_t got = read(server.iFd, buffer, sizeof(buffer));
                if (got <= 0)
                    break;
                errors.append(buffer, static_cast<size_t>(got));
            }
            std::this_thread::yield();
        }
        EXPECT_TRUE(reading) << errors;
        kill(server.iPid, signal);
        // A failure bound: a server still reading is killed.
        for (;;)
        {
            pollfd readable = {server.iFd, POLLIN, 0};
            if (poll(&readable, 1, 60000) <= 0)
            {
                kill(server.iPid, SIGKILL);
                errors += "[still running after the guard]";
                break;
            }
            const ssize_t got = read(server.iFd, buffer, sizeof(buffer));
            if (got <= 0)
                break;
            errors.append(buffer, static_cast<size_t>(got));
        }
        EXPECT_EQ(0, EndOfServer(server)) << errors;
        EXPECT_NE(std::string::npos, errors.find("AURIVOX_STANDIN_BOARD: board description " + path +
                                                 ": cannot be read: Interrupted system call; no board\n"))
            << errors;
        EXPECT_EQ(std::string::npos, errors.find("Sanitizer")) << errors;
    }
    close(writer);
    unlink(path.c_str());
    rmdir(folder);
}

TEST(PavoServerProcessTest, StopSignalEndsTheServerWithStatusZero)
{
    for (int signal : {SIGTERM, SIGINT})
    {
        SCOPED_TRACE(signal);
        const ServerRun run = RunUntilSignal(signal);
        EXPECT_EQ(0, run.iStatus);
        EXPECT_EQ(std::string::npos, run.sErrors.find("Sanitizer")) << run.sErrors;
        EXPECT_EQ(std::string::npos, run.sErrors.find("runtime error")) << run.sErrors;
    }
}

// A stop signal ignored when the server starts (a background job of a
// script, `trap ''`, a service started so) stays ignored, as programs keep
// it: it changes nothing, and the other stop signal still ends the server.
TEST(PavoServerProcessTest, AStopSignalIgnoredOnEntryStaysIgnored)
{
    for (int ignored : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(ignored);
        const int stop = ignored == SIGINT ? SIGTERM : SIGINT;
        const ServerRun run = RunUntilSignal(stop, ignored);
        EXPECT_NE(0u, run.ui64Ignored & SignalBit(ignored)) << "the ignored signal is still ignored";
        EXPECT_EQ(0u, run.ui64Caught & SignalBit(ignored)) << "no handler for the ignored signal";
        EXPECT_NE(0u, run.ui64Caught & SignalBit(stop)) << "the other stop signal is caught";
        EXPECT_EQ(0, run.iStatus);
        EXPECT_EQ(std::string::npos, run.sErrors.find("Sanitizer")) << run.sErrors;
    }
}

// Started with standard output, or output and error, closed (a daemon, a
// service unit), the server runs with "/dev/null" on them, so nothing it
// prints lands in a file or socket it opens later; SIGTERM still ends it
// with status 0. The hand-off is its stop handler being in place (SigCgt),
// which comes after the guard.
TEST(PavoServerProcessTest, ClosedStandardOutputsAreDiscarded)
{
    char path[] = "/tmp/pavo-board-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string board = "board B\n";
    ASSERT_EQ(static_cast<ssize_t>(board.size()), write(fd, board.data(), board.size()));
    close(fd);
    for (const std::vector<int>& closed : {std::vector<int>{STDOUT_FILENO}, {STDOUT_FILENO, STDERR_FILENO}})
    {
        SCOPED_TRACE(testing::PrintToString(closed));
        const ServerChild server = StartServer({"-d", "1"}, true,
                                               [&]
                                               {
                                                   setenv(AURIVOX_STANDIN_BOARD_VARIABLE, path, 1);
                                                   unsetenv("AURIVOX_STANDIN_SOCKET");
                                                   for (const int descriptor : closed)
                                                       close(descriptor);
                                               });
        ASSERT_GE(server.iPid, 0);
        bool ready = false;
        for (int i = 0; i < 6000 && !ready; ++i)
        {
            ready = (SignalMask(server.iPid, "SigCgt:") & SignalBit(SIGTERM)) != 0;
            if (!ready)
                usleep(10000);
        }
        EXPECT_TRUE(ready) << "no stop handler within the bound";
        for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO})
        {
            char link[128] = {};
            const std::string fdPath = "/proc/" + std::to_string(server.iPid) + "/fd/" + std::to_string(descriptor);
            readlink(fdPath.c_str(), link, sizeof(link) - 1);
            if (std::find(closed.begin(), closed.end(), descriptor) != closed.end())
            {
                EXPECT_STREQ("/dev/null", link) << "descriptor " << descriptor;
            }
        }
        kill(server.iPid, SIGTERM);
        // What it still prints on an open standard error is taken to its end,
        // so that no write of its shutdown meets a closed pipe.
        char buffer[256];
        while (read(server.iFd, buffer, sizeof(buffer)) > 0)
        {
        }
        EXPECT_EQ(0, EndOfServer(server));
    }
    unlink(path);
}
