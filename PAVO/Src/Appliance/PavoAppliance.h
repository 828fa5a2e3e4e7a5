// What the server does to the appliance machine itself: its system log, its
// clock and its memory statistics. Two implementations with the same symbols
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
