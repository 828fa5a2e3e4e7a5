// The signal watch tool's simulated build (LSignalWatchSim) as its own
// process on a pseudo-terminal, as a user runs it: only a key ends the run,
// whatever the terminal's own settings, and those settings are back after it.
//
// The program runs the BrisaIn board with a source script whose first event
// (HDMI1 plugged) comes 50 ms of the board's paced clock after the watchers
// started; the key loop's polls take that clock's time too. The test waits
// only for what the program prints, every wait within a bound of real time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace
{
const char* const sc_szSim = LSIGNALWATCH_SIM;
const char* const sc_szScript = LSIGNALWATCH_SOURCE_SCRIPT;
const auto sc_oBound = std::chrono::seconds(120);

// The program on a pseudo-terminal: the test keeps both ends, so the
// terminal's settings outlive the program and can be read after it.
class CTerminalRun
{
public:
    explicit CTerminalRun(const termios& settings)
    {
        termios applied = settings;
        EXPECT_EQ(0, openpty(&m_iMaster, &m_iSlave, nullptr, &applied, nullptr));
        // Programs started beside this one keep none of its terminal.
        fcntl(m_iMaster, F_SETFD, FD_CLOEXEC);
        fcntl(m_iSlave, F_SETFD, FD_CLOEXEC);
        // The program's environment, made before the fork.
        std::vector<std::string> variables;
        std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string text = *variable;
            if (text.rfind("ASAN_OPTIONS=", 0) == 0)
                asan = text + ":verify_asan_link_order=0";
            else if (text.rfind("VLN_SIM_", 0) != 0)
                variables.push_back(text);
        }
        variables.push_back(asan);
        variables.push_back("VLN_SIM_BOARD=BrisaIn");
        variables.push_back(std::string("VLN_SIM_SOURCE_SCRIPT=") + sc_szScript);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(&variable[0]);
        envp.push_back(nullptr);
        char* const argv[] = {const_cast<char*>(sc_szSim), nullptr};
        m_iPid = fork();
        if (m_iPid == 0)
        {
            // A session of its own with the terminal as its controlling one.
            setsid();
            ioctl(m_iSlave, TIOCSCTTY, 0);
            dup2(m_iSlave, STDIN_FILENO);
            dup2(m_iSlave, STDOUT_FILENO);
            dup2(m_iSlave, STDERR_FILENO);
            close(m_iSlave);
            close(m_iMaster);
            execve(sc_szSim, argv, envp.data());
            _exit(127);
        }
        EXPECT_LT(0, m_iPid);
    }
    ~CTerminalRun()
    {
        if (m_iPid > 0 && !m_bEnded)
        {
            kill(m_iPid, SIGKILL);
            int status = 0;
            waitpid(m_iPid, &status, 0);
        }
        close(m_iMaster);
        close(m_iSlave);
    }
    CTerminalRun(const CTerminalRun&) = delete;
    CTerminalRun& operator=(const CTerminalRun&) = delete;

    // Reads what the program prints until the output holds text (true), or
    // until the bound (false).
    bool ReadUntil(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + sc_oBound;
        while (m_oOutput.find(text) == std::string::npos)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd fd = {m_iMaster, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char bytes[4096];
            const ssize_t got = read(m_iMaster, bytes, sizeof(bytes));
            if (got <= 0)
                return false;
            m_oOutput.append(bytes, static_cast<size_t>(got));
        }
        return true;
    }

    void Type(const std::string& keys)
    {
        EXPECT_EQ(static_cast<ssize_t>(keys.size()), write(m_iMaster, keys.data(), keys.size()));
    }

    // The exit status once the program has ended (its last line printed),
    // -1 when it has not ended within the bound.
    int Status()
    {
        const auto end = std::chrono::steady_clock::now() + sc_oBound;
        while (std::chrono::steady_clock::now() < end)
        {
            int status = 0;
            const pid_t ended = waitpid(m_iPid, &status, WNOHANG);
            if (ended == m_iPid)
            {
                m_bEnded = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            // Takes what it still prints, so its writes never block.
            pollfd fd = {m_iMaster, POLLIN, 0};
            if (poll(&fd, 1, 10) > 0)
            {
                char bytes[4096];
                const ssize_t got = read(m_iMaster, bytes, sizeof(bytes));
                if (got > 0)
                    m_oOutput.append(bytes, static_cast<size_t>(got));
            }
        }
        return -1;
    }

    // The terminal's file flags, shared with the program's standard input.
    int FileFlags() const { return fcntl(m_iSlave, F_GETFL); }

    termios Settings() const
    {
        termios settings = {};
        EXPECT_EQ(0, tcgetattr(m_iSlave, &settings));
        return settings;
    }

    const std::string& Output() const { return m_oOutput; }

private:
    int m_iMaster = -1;
    int m_iSlave = -1;
    pid_t m_iPid = -1;
    bool m_bEnded = false;
    std::string m_oOutput;
};

// A terminal's usual settings (canonical input, echo, output processing)
// with the given MIN and TIME.
termios TerminalSettings(cc_t min, cc_t time)
{
    termios settings = {};
    settings.c_iflag = ICRNL | IXON;
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cflag = CS8 | CREAD | CLOCAL;
    settings.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
    settings.c_cc[VINTR] = 3;
    settings.c_cc[VQUIT] = 28;
    settings.c_cc[VERASE] = 127;
    settings.c_cc[VKILL] = 21;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = min;
    settings.c_cc[VTIME] = time;
    cfsetispeed(&settings, B38400);
    cfsetospeed(&settings, B38400);
    return settings;
}

const std::string sc_oPress = "press 's' or 'q' to stop monitoring the LVideoInOut events";
const std::string sc_oStopping = "Stopping event threads ";

// No key pressed, the run goes on (the source's first event is printed while
// it waits), whatever MIN and TIME the terminal had (what "stty min 0" or
// "stty time 5" leave); the key q then ends it with status 0, and the
// terminal has its own settings back. The rows' programs run side by side
// (each start takes the real time of its paced board's initialisation).
TEST(LSignalWatchTerminalTest, OnlyAKeyEndsTheRunWhateverTheTerminalsMinAndTime)
{
    struct SRow
    {
        cc_t m_ucMin;
        cc_t m_ucTime;
    };
    const SRow rows[] = {{1, 0}, {0, 0}, {0, 5}, {4, 2}};
    std::vector<std::unique_ptr<CTerminalRun>> runs;
    for (const SRow& row : rows)
        runs.emplace_back(new CTerminalRun(TerminalSettings(row.m_ucMin, row.m_ucTime)));
    auto Trace = [&](size_t i)
    { return "MIN " + std::to_string(rows[i].m_ucMin) + " TIME " + std::to_string(rows[i].m_ucTime); };
    // Each run goes on with no key pressed; then the key goes to each.
    for (size_t i = 0; i < runs.size(); ++i)
    {
        SCOPED_TRACE(Trace(i));
        CTerminalRun& run = *runs[i];
        ASSERT_TRUE(run.ReadUntil(sc_oPress)) << run.Output();
        ASSERT_TRUE(run.ReadUntil("[HDMI1] ")) << run.Output();
        EXPECT_EQ(std::string::npos, run.Output().find(sc_oStopping)) << "ended with no key pressed:\n" << run.Output();
    }
    for (const std::unique_ptr<CTerminalRun>& run : runs)
        run->Type("q");
    for (size_t i = 0; i < runs.size(); ++i)
    {
        SCOPED_TRACE(Trace(i));
        const termios before = TerminalSettings(rows[i].m_ucMin, rows[i].m_ucTime);
        CTerminalRun& run = *runs[i];
        EXPECT_TRUE(run.ReadUntil(" Done!")) << run.Output();
        EXPECT_EQ(0, run.Status()) << run.Output();
        EXPECT_EQ(std::string::npos, run.Output().find("Assertion failed")) << run.Output();

        const termios after = run.Settings();
        EXPECT_EQ(before.c_lflag, after.c_lflag) << "canonical input and echo back";
        EXPECT_EQ(rows[i].m_ucMin, after.c_cc[VMIN]);
        EXPECT_EQ(rows[i].m_ucTime, after.c_cc[VTIME]);
        EXPECT_EQ(0, run.FileFlags() & O_NONBLOCK) << "a blocking terminal again";
    }
}

} // namespace
