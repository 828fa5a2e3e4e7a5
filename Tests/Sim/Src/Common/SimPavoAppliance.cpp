// Recording appliance services; see SimPavoAppliance.h.
#include "SimPavoAppliance.h"

#include <mutex>
#include <syslog.h>

namespace
{

struct SState
{
    std::mutex oLock;
    std::vector<SimPavoAppliance::SLogLine> vLines;
    std::vector<SimPavoAppliance::SClockSet> vClockSets;
    bool bOpen = false;
    std::string sIdentity;
    int iOptions = 0;
    int iFacility = 0;
    int iMask = 0xFF;
    int iClockResult = 0;
    std::string sMemInfoPath;
};

SState& State()
{
    static SState* state = new SState;
    return *state;
}

} // namespace

void PavoAppliance_OpenSysLog(const char* identity, int options, int facility, int priorityMask)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bOpen = true;
    s.sIdentity = identity != nullptr ? identity : "";
    s.iOptions = options;
    s.iFacility = facility;
    s.iMask = priorityMask;
}

void PavoAppliance_CloseSysLog()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.bOpen = false;
}

// Keeps what the mask lets through, as the system log would.
void PavoAppliance_SysLog(int priority, const char* text)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    if ((s.iMask & LOG_MASK(LOG_PRI(priority))) == 0)
        return;
    s.vLines.push_back({priority, text});
}

int PavoAppliance_SetClock(int64_t utcSeconds, int64_t nanoseconds)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.vClockSets.push_back({utcSeconds, nanoseconds});
    return s.iClockResult;
}

const char* PavoAppliance_GetMemInfoPath()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.sMemInfoPath.c_str();
}

void SimPavoAppliance::Reset()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.vLines.clear();
    s.vClockSets.clear();
    s.bOpen = false;
    s.sIdentity.clear();
    s.iOptions = 0;
    s.iFacility = 0;
    s.iMask = 0xFF;
    s.iClockResult = 0;
    s.sMemInfoPath.clear();
}

std::vector<SimPavoAppliance::SLogLine> SimPavoAppliance::SysLogLines()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.vLines;
}

bool SimPavoAppliance::IsSysLogOpen()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.bOpen;
}

std::string SimPavoAppliance::SysLogIdentity()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.sIdentity;
}

int SimPavoAppliance::SysLogOptions()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.iOptions;
}

int SimPavoAppliance::SysLogFacility()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.iFacility;
}

int SimPavoAppliance::SysLogMask()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.iMask;
}

std::vector<SimPavoAppliance::SClockSet> SimPavoAppliance::ClockSets()
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    return s.vClockSets;
}

void SimPavoAppliance::SetClockResult(int result)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.iClockResult = result;
}

void SimPavoAppliance::SetMemInfoPath(const std::string& path)
{
    SState& s = State();
    std::lock_guard<std::mutex> lock(s.oLock);
    s.sMemInfoPath = path;
}
