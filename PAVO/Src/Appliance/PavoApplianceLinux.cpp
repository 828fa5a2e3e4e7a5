// The appliance services of pavoServer over the real machine.
#include "PavoAppliance.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/reboot.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

// Passes the appliance calls on to Linux through syslog, clock_settime, poll, ioctl and reboot,
// keeping no state of its own between calls. A program run uses three of them together: the search
// gives the path to start, and the monotonic clock and the pipe wait then bound the run. Interface
// queries open a datagram socket, issue ioctls on it and close it.
void PavoAppliance_OpenSysLog(const char* identity, int options, int facility, int priorityMask)
{
    openlog(identity, options, facility);
    setlogmask(priorityMask);
}

void PavoAppliance_CloseSysLog()
{
    closelog();
}

void PavoAppliance_SysLog(int priority, const char* text)
{
    syslog(priority, "%s", text);
}

int PavoAppliance_SetClock(int64_t utcSeconds, int64_t nanoseconds)
{
    timespec time;
    // Both parts go to the kernel as given; clock_settime rejects nanoseconds outside 0 to
    // 999999999, and the caller then gets -1.
    time.tv_sec = static_cast<time_t>(utcSeconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
    return clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : -1;
}

const char* PavoAppliance_GetMemInfoPath()
{
    return "/proc/meminfo";
}

int PavoAppliance_ResolvePath(const char* absolutePath, char* resolved, uint32_t size)
{
    if (absolutePath == nullptr || resolved == nullptr || size == 0)
        return 0;
    // snprintf returns the length it wanted to write, so a cut path is noticed: with 512 bytes,
    // 511 characters fit and 512 give 0.
    int length = snprintf(resolved, size, "%s", absolutePath);
    return (length >= 0 && static_cast<uint32_t>(length) < size) ? 1 : 0;
}

// Programs are looked for in the system's own folders only, never along the
// caller's PATH.
int PavoAppliance_FindProgram(const char* name, char* path, uint32_t size)
{
    static const char* const s_apcFolders[] = {"/usr/sbin", "/usr/bin", "/sbin", "/bin"};
    // A name holding a slash is refused, since it could lead out of the listed folders.
    if (name == nullptr || path == nullptr || size == 0 || strchr(name, '/') != nullptr)
        return 0;
    for (const char* folder : s_apcFolders)
    {
        int length = snprintf(path, size, "%s/%s", folder, name);
        // The first folder with an executable match wins. After a return of 0 the buffer may still
        // hold the last candidate tried, so callers must go by the result.
        if (length >= 0 && static_cast<uint32_t>(length) < size && access(path, X_OK) == 0)
            return 1;
    }
    return 0;
}

uint64_t PavoAppliance_ProgramClockMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 3 s and 250999999 ns give 3250; the fraction is cut. The monotonic clock keeps a deadline
    // unaffected when the system time is set.
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

int PavoAppliance_WaitProgramOutput(int /*pid*/, int fd, uint32_t timeoutMs)
{
    pollfd entry = {fd, POLLIN, 0};
    int timeout = timeoutMs > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(timeoutMs);
    int result = poll(&entry, 1, timeout);
    if (result < 0)
        return errno == EINTR ? 0 : -1;
    return result > 0 ? 1 : 0;
}

// The child of a threaded process uses only async-signal-safe calls: sync,
// sleep, write, reboot and _exit.
bool PavoAppliance_StartReboot()
{
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        static const char s_acText[] = "\nreboot...";
        // The sync comes before the pause and the restart because reboot itself does not flush
        // file data; what is unwritten then would be lost.
        sync();
        sleep(2);
        ssize_t written = write(STDOUT_FILENO, s_acText, sizeof(s_acText) - 1);
        (void)written;
        reboot(RB_AUTOBOOT);
        _exit(0);
    }
    return true;
}

int PavoAppliance_OpenInterfaceSocket()
{
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}

int PavoAppliance_InterfaceIoctl(int socket, unsigned long request, void* argument)
{
    return ioctl(socket, request, argument);
}

void PavoAppliance_CloseInterfaceSocket(int socket)
{
    if (socket >= 0)
        close(socket);
}
