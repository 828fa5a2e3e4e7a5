// Recording appliance services for the server's tests: the same symbols as the
// real PavoApplianceLinux, linked in its place (library SimPavoAppliance).
//
//   SimPavoAppliance::Reset();
//   SimPavoAppliance::SetMemInfoPath(fixturePath);   // meminfo read from a fixture
//   os.SysLog("text");                                // recorded, not written
//   EXPECT_EQ("text", SimPavoAppliance::SysLogLines()[0].sText);
//   os.SetDateAndTime(&dt);                           // the instant is recorded
//   SimPavoAppliance::ClockSets()[0].iSeconds;
//
// One mutex guards the recorded state; any thread may log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PavoAppliance.h"

class SimPavoAppliance
{
public:
    struct SLogLine
    {
        int iPriority;
        std::string sText;
    };
    struct SClockSet
    {
        int64_t iSeconds;
        int64_t iNanoseconds;
    };

    // Forgets every record; the log closed, meminfo path empty, clock sets succeed.
    static void Reset();

    static std::vector<SLogLine> SysLogLines();
    static bool IsSysLogOpen();
    static std::string SysLogIdentity();
    static int SysLogOptions();
    static int SysLogFacility();
    static int SysLogMask();

    static std::vector<SClockSet> ClockSets();
    // The result the next clock sets report (0 = done).
    static void SetClockResult(int result);

    static void SetMemInfoPath(const std::string& path);
};
