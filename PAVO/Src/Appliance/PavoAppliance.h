// What the server does to the appliance machine itself: its system log, its
// clock and its memory statistics, its files, the programs it starts, its
// restart and its network interface list. Two implementations with the same symbols
// are chosen when the program is linked: the real one (PavoApplianceLinux,
// over syslog, clock_settime and "/proc/meminfo") for pavoServer, the recording
// one of Tests/Sim (SimPavoAppliance) for every server test, so that no test
// writes the machine's log or sets its clock.
//
// Called from any thread; each implementation guards its own state.
#pragma once

#include <cstdint>

// Opens the system log with that identity, options and facility, and passes
// only the priorities in the mask (setlogmask semantics).
void PavoAppliance_OpenSysLog(const char* identity, int options, int facility, int priorityMask);
void PavoAppliance_CloseSysLog();
// Writes one entry; the text is data, never a format.
void PavoAppliance_SysLog(int priority, const char* text);
// Sets the system clock to that UTC instant; 0 when done, else -1.
int PavoAppliance_SetClock(int64_t utcSeconds, int64_t nanoseconds);
// The file the free-memory query reads ("/proc/meminfo" on the appliance).
const char* PavoAppliance_GetMemInfoPath();

// Files. Every absolute path the server reads or writes on the appliance
// ("/etc/device/info1.gg", "/rw/boot/mm", "/rw/shared/var/lib/connman", ...)
// goes through this: the real machine uses the path as it is, the tests'
// implementation places it under a temporary root. 1 with the resolved path
// (NUL-terminated), 0 when it does not fit or has no place to go.
int PavoAppliance_ResolvePath(const char* absolutePath, char* resolved, uint32_t size);
// Room for a resolved path or a program path.
const uint32_t sc_uiPathSize = 512;

// Programs. The full path of an appliance program ("connmanctl",
// "systemctl", "ifconfig"): 1 when found, 0 when not (then nothing is run).
int PavoAppliance_FindProgram(const char* name, char* path, uint32_t size);
// The clock that bounds a program's run (ms, never going back).
uint64_t PavoAppliance_ProgramClockMs();
// Waits at most timeoutMs for the output pipe of the child process pid to
// become readable or closed: 1 then, 0 when the time passed, -1 on error.
int PavoAppliance_WaitProgramOutput(int pid, int fd, uint32_t timeoutMs);

// Restart. Starts the child process that flushes the file systems, waits
// 2 s and restarts the machine; true when it was started.
bool PavoAppliance_StartReboot();

// Network interfaces, as the socket ioctls give them: a descriptor to ask
// on (-1 when none), the ioctl itself (SIOCGIFCONF, SIOCGIFFLAGS; its
// result), and the close.
int PavoAppliance_OpenInterfaceSocket();
int PavoAppliance_InterfaceIoctl(int socket, unsigned long request, void* argument);
void PavoAppliance_CloseInterfaceSocket(int socket);
