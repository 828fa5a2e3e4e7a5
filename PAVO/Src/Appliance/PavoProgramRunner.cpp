// Program runs of the appliance; see PavoProgramRunner.h.
#include "PavoProgramRunner.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OsMemIntf.h"
#include "PavoAppliance.h"

// Starts a program with posix_spawn, reads its standard output through a pipe into the caller's
// text, and waits for its exit. A run finds the path, builds the argument vector, spawns the
// child, then alternates between waiting and reading until end of output, an error or the
// deadline. All state is local to the call apart from the inherited environment, which is passed
// on unchanged.
extern char** environ;

namespace
{

const uint32_t sc_uiReadSize = 4096;

// The argument vector: program path, the arguments, null.
char** BuildArgv(char* path, const char* const* arguments, uint32_t count)
{
    // Two extra slots hold the program path and the closing null. Only the array is allocated; the
    // strings stay the caller's, so the array can be freed once the spawn has returned.
    char** argv = static_cast<char**>(OsMemIntf::Alloc(sizeof(char*) * (count + 2ul)));
    if (argv == nullptr)
        return nullptr;
    argv[0] = path;
    for (uint32_t i = 0; i < count; ++i)
        argv[i + 1] = const_cast<char*>(arguments[i] != nullptr ? arguments[i] : "");
    argv[count + 1] = nullptr;
    return argv;
}

// Standard input from "/dev/null", standard output into the pipe.
bool Spawn(const char* path, char** argv, int writeEnd, pid_t* child)
{
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    bool ok = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
              posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO) == 0;
    // posix_spawn returns an error number rather than setting errno, so only zero means started.
    if (ok)
        ok = posix_spawn(child, path, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

// Collects the child's exit so that no zombie remains, retrying when a signal interrupts the wait.
// The status is discarded.
void Reap(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
}

} // namespace

bool PavoProgram_Run(const char* name, const char* const* arguments, uint32_t argumentCount, PavoText& output,
                     uint32_t boundMs)
{
    char path[sc_uiPathSize];
    if (name == nullptr || (argumentCount != 0 && arguments == nullptr) ||
        PavoAppliance_FindProgram(name, path, sizeof(path)) == 0)
        return false;
    char** argv = BuildArgv(path, arguments, argumentCount);
    if (argv == nullptr)
        return false;
    int ends[2];
    // Close-on-exec keeps both pipe ends out of programs started meanwhile by other threads; the
    // copy made by dup2 as standard output does survive the exec.
    if (pipe2(ends, O_CLOEXEC) != 0)
    {
        OsMemIntf::Free(argv);
        return false;
    }
    pid_t child = -1;
    bool started = Spawn(path, argv, ends[1], &child);
    OsMemIntf::Free(argv);
    // The parent must drop its write end: while it stays open, read never reports end of output,
    // and even a quick program would last until the bound.
    close(ends[1]);
    if (!started)
    {
        close(ends[0]);
        return false;
    }

    uint64_t deadline = PavoAppliance_ProgramClockMs() + boundMs;
    char chunk[sc_uiReadSize];
    for (;;)
    {
        uint64_t now = PavoAppliance_ProgramClockMs();
        if (now >= deadline)
        {
            kill(child, SIGKILL);
            break;
        }
        // The remaining time is computed anew on each pass, so steady output cannot extend the
        // run: with a bound of 30000 and 12000 ms gone, the wait is at most 18000. The check above
        // keeps the difference from wrapping below zero.
        int ready = PavoAppliance_WaitProgramOutput(child, ends[0], static_cast<uint32_t>(deadline - now));
        if (ready < 0)
        {
            kill(child, SIGKILL);
            break;
        }
        if (ready == 0)
            continue;
        ssize_t count = read(ends[0], chunk, sizeof(chunk));
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means that all write ends are closed, the normal end of a run.
        if (count <= 0)
            break;
        output.Append(chunk, static_cast<uint32_t>(count));
    }
    // Closing the read end before reaping keeps a child that is still writing from blocking on a
    // full pipe.
    close(ends[0]);
    Reap(child);
    // A killed program, or one that exits with an error code, also counts as run; the caller has
    // to judge by the output.
    return true;
}
