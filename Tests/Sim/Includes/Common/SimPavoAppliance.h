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
// Files, programs, restart and interfaces never reach the machine:
//
//   SimPavoTempRoot root;                     // temporary folder, removed after
//   root.Write("/etc/hostname", "pavo-1\n");  // lands under the root
//   SimPavoAppliance::SetProgramOutput("connmanctl", "*AR Wired  ethernet_1_cable\n");
//   ... code under test runs connmanctl services ...
//   SimPavoAppliance::ProgramCalls()[0];      // {"connmanctl", "services"}
//   SimPavoAppliance::RebootCount();          // restarts asked for
//   SimPavoAppliance::SetInterfaces({{"eth0", AF_INET, IFF_UP | IFF_RUNNING, false}});
//
// A program that hangs (SetProgramHangs) is timed on the program clock,
// which moves only when the fake has written all its output and waits: the
// bound passes at once, in no real time.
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
    // Forgets the recorded log lines and clock sets only; the log's state and
    // every setting stay (a server shared by every input of a fuzz target).
    static void ClearRecords();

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

    // Files: every absolute path resolves under the root; with no root set
    // nothing resolves, so no test reaches the machine's own files.
    static void SetRoot(const std::string& root);
    static std::string Root();

    // Programs: the fake program (SimPavoFakeTool) linked into the folder as
    // "connmanctl", "systemctl" and "ifconfig"; without a folder no program
    // is found. Each run logs its argument list and prints its canned output.
    static void SetProgramFolder(const std::string& folder);
    static void SetProgramOutput(const std::string& name, const std::string& output);
    // The output of runs with exactly these arguments (in place of the above).
    static void SetProgramOutputFor(const std::string& name, const std::vector<std::string>& arguments,
                                    const std::string& output);
    // The program writes its output, then waits until killed.
    static void SetProgramHangs(const std::string& name, bool hangs);
    // Every run records whether that path exists while it runs.
    static void SetProbePath(const std::string& path);
    // One entry per run, in run order: the program name, then its arguments.
    static std::vector<std::vector<std::string>> ProgramCalls();
    // "present" or "absent" per run while a probe path is set.
    static std::vector<std::string> ProbeResults();
    static uint64_t ProgramClockMs();

    // Restart: the hook is recorded, nothing restarts.
    static uint32_t RebootCount();
    static void SetRebootResult(bool started);

    // Network interfaces the socket ioctls report.
    struct SInterface
    {
        std::string sName;
        int iFamily;       // AF_INET, AF_INET6, ...
        short sFlags;      // IFF_UP, IFF_RUNNING, ...
        bool bFlagsFail;   // reading its flags fails
    };
    static void SetInterfaces(const std::vector<SInterface>& interfaces);
    static void SetInterfaceSocketFails(bool fails);
    static void SetInterfaceListFails(bool fails);
    // Sockets opened and not yet closed.
    static uint32_t OpenInterfaceSockets();
};

// A temporary folder for one test: the appliance root (under "root") and the
// program folder (under "programs") are set on construction; everything is
// removed, and the services reset, on destruction.
class SimPavoTempRoot
{
public:
    SimPavoTempRoot();
    ~SimPavoTempRoot();
    // The root folder; Path("/etc/hostname") is where that file lives.
    const std::string& Root() const { return m_sRoot; }
    std::string Path(const std::string& absolutePath) const { return m_sRoot + absolutePath; }
    // Writes the file (folders made as needed) under the root.
    void Write(const std::string& absolutePath, const std::string& content) const;
    // Makes the folder (and its parents) under the root.
    void MakeFolder(const std::string& absolutePath) const;
    bool Exists(const std::string& absolutePath) const;

    SimPavoTempRoot(const SimPavoTempRoot&) = delete;
    SimPavoTempRoot& operator=(const SimPavoTempRoot&) = delete;

private:
    std::string m_sBase;
    std::string m_sRoot;
};
