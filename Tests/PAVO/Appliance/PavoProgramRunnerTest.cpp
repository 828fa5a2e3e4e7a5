// Program runs: argument lists reach the program as given (no shell), the
// output comes back whole, a program that is not there is not run, and one
// that never ends is killed after the bound with its output so far kept.
#include "PavoProgramRunner.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <string>
#include <vector>

namespace
{

// The pid in the name of the marker a hung fake program left.
int HungPid(const std::string& folder)
{
    DIR* listing = opendir(folder.c_str());
    int pid = -1;
    while (listing != nullptr)
    {
        dirent* entry = readdir(listing);
        if (entry == nullptr)
            break;
        if (strncmp(entry->d_name, "hung.", 5) == 0)
            pid = atoi(entry->d_name + 5);
    }
    if (listing != nullptr)
        closedir(listing);
    return pid;
}

} // namespace

TEST(PavoProgramRunner, PassesEachArgumentAsItIsAndReturnsTheOutput)
{
    SimPavoTempRoot root;
    SimPavoAppliance::SetProgramOutput("connmanctl", std::string("line 1\nline 2\n") + std::string(10000, 'x'));
    struct SCase
    {
        const char* pcName;
        std::vector<const char*> vArguments;
    };
    const SCase cases[] = {
        {"plain", {"services"}},
        {"spaces and shell signs stay one argument", {"config", "a b; reboot", "$(id)", "`x`", "*"}},
        {"empty argument", {""}},
        {"no arguments", {}},
    };
    size_t runs = 0;
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        PavoText output;
        ASSERT_TRUE(PavoProgram_Run("connmanctl", c.vArguments.data(), static_cast<uint32_t>(c.vArguments.size()),
                                    output));
        EXPECT_EQ(std::string("line 1\nline 2\n") + std::string(10000, 'x'), output.CStr());
        auto calls = SimPavoAppliance::ProgramCalls();
        ASSERT_EQ(++runs, calls.size());
        std::vector<std::string> expected = {"connmanctl"};
        for (const char* a : c.vArguments)
            expected.push_back(a);
        EXPECT_EQ(expected, calls.back());
    }
}

TEST(PavoProgramRunner, AProgramNotFoundIsNotRun)
{
    SimPavoTempRoot root;
    const char* args[] = {"services"};
    PavoText output;
    EXPECT_FALSE(PavoProgram_Run("nmcli", args, 1, output));
    EXPECT_FALSE(PavoProgram_Run("../programs/connmanctl", args, 1, output));
    EXPECT_TRUE(output.IsEmpty());
    EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());
}

// The fake writes its output and then waits for good: the run ends when the
// program clock passes the bound (no real time), the program is killed and
// reaped, and the output it wrote is returned.
TEST(PavoProgramRunner, KillsAProgramThatNeverEndsAfterTheBound)
{
    SimPavoTempRoot root;
    SimPavoAppliance::SetProgramOutput("systemctl", "partial output\n");
    SimPavoAppliance::SetProgramHangs("systemctl", true);
    const char* args[] = {"stop", "connman"};
    PavoText output;
    uint64_t before = SimPavoAppliance::ProgramClockMs();
    ASSERT_TRUE(PavoProgram_Run("systemctl", args, 2, output));
    EXPECT_EQ(sc_uiPavoProgramBoundMs, 30000u);
    EXPECT_GE(SimPavoAppliance::ProgramClockMs() - before, 30000u);
    EXPECT_STREQ("partial output\n", output.CStr());
    int pid = HungPid(root.Root() + "/../programs");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(-1, kill(pid, 0));
    EXPECT_EQ(ESRCH, errno);
}
