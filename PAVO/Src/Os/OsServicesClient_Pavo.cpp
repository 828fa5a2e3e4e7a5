// Flat functions of the server's operating-system layer that the device
// layer's build does not have: the system log, free memory, calendar time,
// thread names and ids. The rest of the server's flat layer is the shared
// Linux source compiled with VLN_PAVO_SERVER.
#include "OsServicesClient.h"
#include "OsServices.h"
#include "PavoAppliance.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

namespace
{

const unsigned sc_uiMsgSize = 512;
const unsigned sc_uiMemInfoLineSize = 256;

// Seconds since the epoch of UTC fields; the milliseconds are not kept.
time_t UtcFieldsToTime(const tagDateTime& dateTime)
{
    tm fields = {};
    fields.tm_year = static_cast<int>(dateTime.usYear) - 1900;
    fields.tm_mon = static_cast<int>(dateTime.usMonth) - 1;
    fields.tm_mday = dateTime.usDay;
    fields.tm_hour = dateTime.usHour;
    fields.tm_min = dateTime.usMinute;
    fields.tm_sec = dateTime.usSecond;
    return timegm(&fields);
}

} // namespace

int OsServices_Initialize()
{
    PavoAppliance_OpenSysLog("pavo", 0, LOG_USER, LOG_UPTO(LOG_NOTICE));
    return 1;
}

int OsServices_Cleanup()
{
    PavoAppliance_CloseSysLog();
    return 0;
}

int OsServices_SysLog(const char* format, va_list arguments)
{
    char text[sc_uiMsgSize];
    vsnprintf(text, sizeof(text), format, arguments);
    PavoAppliance_SysLog(LOG_NOTICE, text);
    return 1;
}

// The last MemFree, Buffers and Cached values (kB) added, in MiB.
uint32_t OsServices_GetAvailableSystemMemory()
{
    FILE* file = fopen(PavoAppliance_GetMemInfoPath(), "r");
    if (file == nullptr)
        return 0;
    unsigned memFree = 0;
    unsigned buffers = 0;
    unsigned cached = 0;
    char line[sc_uiMemInfoLineSize];
    while (fgets(line, sizeof(line), file) != nullptr)
    {
        unsigned value = 0;
        if (sscanf(line, "MemFree: %u kB", &value) == 1)
            memFree = value;
        else if (sscanf(line, "Buffers: %u kB", &value) == 1)
            buffers = value;
        else if (sscanf(line, "Cached: %u kB", &value) == 1)
            cached = value;
    }
    fclose(file);
    uint32_t sumKb = static_cast<uint32_t>(memFree) + buffers + cached;
    return sumKb / 1024u;
}

int OsServices_GetDateAndTime(tagDateTime* dateTime)
{
    if (dateTime == nullptr)
        return 0;
    time_t now = time(nullptr);
    tm fields;
    if (gmtime_r(&now, &fields) == nullptr)
        return 0;
    dateTime->usYear = static_cast<uint16_t>(fields.tm_year + 1900);
    dateTime->usMonth = static_cast<uint16_t>(fields.tm_mon + 1);
    dateTime->usDay = static_cast<uint16_t>(fields.tm_mday);
    dateTime->usHour = static_cast<uint16_t>(fields.tm_hour);
    dateTime->usMinute = static_cast<uint16_t>(fields.tm_min);
    dateTime->usSecond = static_cast<uint16_t>(fields.tm_sec);
    dateTime->usMilliseconds = 0;
    return 1;
}

// The fields are UTC: converted as UTC, whatever the local zone and its
// daylight saving, and handed to the clock setter (0 = done).
int OsServices_SetDateAndTime(tagDateTime* dateTime)
{
    if (dateTime == nullptr)
        return -1;
    time_t instant = UtcFieldsToTime(*dateTime);
    if (instant == static_cast<time_t>(-1))
        return -1;
    return PavoAppliance_SetClock(static_cast<int64_t>(instant), 0);
}

uint32_t OsServices_GetDateAndTimeDeltaInSec(tagDateTime* a, tagDateTime* b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    int64_t delta = static_cast<int64_t>(UtcFieldsToTime(*a)) - static_cast<int64_t>(UtcFieldsToTime(*b));
    return static_cast<uint32_t>(delta < 0 ? -delta : delta);
}

uint32_t OsServices_GetCurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

// The kernel keeps 15 characters of a thread name; a longer one is cut.
int OsServices_CpuThread_SetName(const char* name)
{
    if (name == nullptr)
        return 0;
    char shortName[16];
    snprintf(shortName, sizeof(shortName), "%s", name);
    return pthread_setname_np(pthread_self(), shortName) == 0 ? 1 : 0;
}

unsigned long OsServices_CpuThread_GetCurrentThreadId()
{
    return static_cast<unsigned long>(syscall(SYS_gettid));
}
