// The appliance services of pavoServer over the real machine.
#include "PavoAppliance.h"

#include <ctime>
#include <syslog.h>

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
    time.tv_sec = static_cast<time_t>(utcSeconds);
    time.tv_nsec = static_cast<long>(nanoseconds);
    return clock_settime(CLOCK_REALTIME, &time) == 0 ? 0 : -1;
}

const char* PavoAppliance_GetMemInfoPath()
{
    return "/proc/meminfo";
}
