// pavoServerSim as its own process: it serves until SIGTERM or SIGINT, then
// shuts down as after a failed start-up and exits 0, with no sanitizer
// report. The switch line on standard error is the hand-off: it is printed
// after the stop handlers are in place.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct ServerRun
{
    int iStatus;
    std::string sErrors;
};

ServerRun RunUntilSignal(int signal)
{
    ServerRun run{-1, ""};
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execl(PAVO_SERVER_SIM_PATH, "pavoServerSim", "-d", "1", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeFds[1]);
    const std::string ready = "enabling performance logging\n";
    char buffer[256];
    bool signalled = false;
    ssize_t got = 0;
    while ((got = read(pipeFds[0], buffer, sizeof(buffer))) > 0)
    {
        run.sErrors.append(buffer, static_cast<size_t>(got));
        if (!signalled && run.sErrors.find(ready) != std::string::npos)
        {
            kill(child, signal);
            signalled = true;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.iStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return run;
}
} // namespace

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
