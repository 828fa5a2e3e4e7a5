// The recording appliance services: what they record and what they pass on.
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

// Calls the PavoAppliance_ functions as a program would, then checks through SimPavoAppliance what
// was recorded, resolved, returned or refused. The recorded lines, scripted results, root and
// interface list sit behind static calls and are shared by the tests, so a test that sets them up
// calls Reset first and last. The program lookup test relies on the lifetime of a SimPavoTempRoot
// object instead. Scripted failures change what a call returns, not whether it is recorded.
TEST(SimPavoAppliance, RecordsTheLogWithinItsMaskAndTheClockSets)
{
    SimPavoAppliance::Reset();
    PavoAppliance_OpenSysLog("pavo", 0, LOG_USER, LOG_UPTO(LOG_NOTICE));
    EXPECT_TRUE(SimPavoAppliance::IsSysLogOpen());
    EXPECT_EQ("pavo", SimPavoAppliance::SysLogIdentity());
    EXPECT_EQ(LOG_USER, SimPavoAppliance::SysLogFacility());

    // The text is kept as given. It holds a conversion with no argument behind it, so formatting
    // it would read an argument that was never passed.
    PavoAppliance_SysLog(LOG_NOTICE, "kept %s");
    // LOG_UPTO(LOG_NOTICE) admits priorities 0 to 5; LOG_INFO is 6.
    PavoAppliance_SysLog(LOG_INFO, "masked out");
    auto lines = SimPavoAppliance::SysLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(LOG_NOTICE, lines[0].iPriority);
    EXPECT_EQ("kept %s", lines[0].sText);

    EXPECT_EQ(0, PavoAppliance_SetClock(1700000000, 5));
    SimPavoAppliance::SetClockResult(-1);
    // A set that reports failure is recorded too, hence two entries below.
    EXPECT_EQ(-1, PavoAppliance_SetClock(1, 0));
    auto sets = SimPavoAppliance::ClockSets();
    ASSERT_EQ(2u, sets.size());
    EXPECT_EQ(1700000000, sets[0].iSeconds);
    EXPECT_EQ(5, sets[0].iNanoseconds);

    SimPavoAppliance::SetMemInfoPath("/fixture/meminfo");
    EXPECT_STREQ("/fixture/meminfo", PavoAppliance_GetMemInfoPath());

    // Clearing the records keeps the log open with its mask, and the settings.
    SimPavoAppliance::ClearRecords();
    EXPECT_TRUE(SimPavoAppliance::SysLogLines().empty());
    EXPECT_TRUE(SimPavoAppliance::ClockSets().empty());
    EXPECT_TRUE(SimPavoAppliance::IsSysLogOpen());
    EXPECT_EQ(LOG_UPTO(LOG_NOTICE), SimPavoAppliance::SysLogMask());
    EXPECT_STREQ("/fixture/meminfo", PavoAppliance_GetMemInfoPath());
    EXPECT_EQ(-1, PavoAppliance_SetClock(1, 0));
    PavoAppliance_SysLog(LOG_NOTICE, "after");
    ASSERT_EQ(1u, SimPavoAppliance::SysLogLines().size());

    PavoAppliance_CloseSysLog();
    EXPECT_FALSE(SimPavoAppliance::IsSysLogOpen());
    SimPavoAppliance::Reset();
    EXPECT_TRUE(SimPavoAppliance::SysLogLines().empty());
    EXPECT_TRUE(SimPavoAppliance::ClockSets().empty());
}

// Paths land under the temporary root, and nowhere without one.
TEST(SimPavoAppliance, ResolvesPathsUnderItsRootOnly)
{
    SimPavoAppliance::Reset();
    char path[64];
    EXPECT_EQ(0, PavoAppliance_ResolvePath("/etc/hostname", path, sizeof(path)));
    SimPavoAppliance::SetRoot("/tmp/r");
    ASSERT_EQ(1, PavoAppliance_ResolvePath("/etc/hostname", path, sizeof(path)));
    EXPECT_STREQ("/tmp/r/etc/hostname", path);
    EXPECT_EQ(0, PavoAppliance_ResolvePath("etc/hostname", path, sizeof(path)));
    // The result needs 19 characters and a terminator, 20 bytes in all. With room for 10 the call
    // refuses.
    EXPECT_EQ(0, PavoAppliance_ResolvePath("/etc/hostname", path, 10));
    SimPavoAppliance::Reset();
}

// The fake programs are found only in the test's folder; the root's helpers
// write below it and remove everything afterwards.
TEST(SimPavoAppliance, TempRootHoldsFilesAndFakePrograms)
{
    // Copied out of the block so the folder can still be named once root is destroyed.
    std::string base;
    {
        SimPavoTempRoot root;
        ASSERT_FALSE(root.Root().empty());
        base = root.Root();
        root.Write("/etc/device/info1.gg", "A=1\n");
        EXPECT_TRUE(root.Exists("/etc/device/info1.gg"));
        char path[512];
        ASSERT_EQ(1, PavoAppliance_FindProgram("connmanctl", path, sizeof(path)));
        EXPECT_EQ(0, access(path, X_OK));
        EXPECT_EQ(0, PavoAppliance_FindProgram("bash", path, sizeof(path)));
        // A name that climbs out of the folder is refused, even though its last part is a known
        // program.
        EXPECT_EQ(0, PavoAppliance_FindProgram("../connmanctl", path, sizeof(path)));
        // Looking a program up does not count as calling it.
        EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());
    }
    EXPECT_NE(0, access(base.c_str(), F_OK));
    char path[512];
    // The same name that was found above fails now, because the lookup ended with the root object.
    EXPECT_EQ(0, PavoAppliance_FindProgram("connmanctl", path, sizeof(path)));
}

TEST(SimPavoAppliance, RecordsRebootsAndReportsItsInterfaces)
{
    SimPavoAppliance::Reset();
    EXPECT_TRUE(PavoAppliance_StartReboot());
    SimPavoAppliance::SetRebootResult(false);
    EXPECT_FALSE(PavoAppliance_StartReboot());
    EXPECT_EQ(2u, SimPavoAppliance::RebootCount());

    // The last field set to true makes the flags query for that interface fail, as eth1 shows
    // below.
    SimPavoAppliance::SetInterfaces({{"lo", AF_INET, IFF_UP | IFF_RUNNING, false},
                                     {"eth0", AF_INET, IFF_UP, false},
                                     {"eth1", AF_INET, 0, true}});
    int fd = PavoAppliance_OpenInterfaceSocket();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(1u, SimPavoAppliance::OpenInterfaceSockets());
    // Room for two of the three interfaces: the list is cut to what fits, and ifc_len comes back
    // as the bytes filled.
    ifreq entries[2];
    ifconf list;
    list.ifc_len = sizeof(entries);
    list.ifc_req = entries;
    ASSERT_EQ(0, PavoAppliance_InterfaceIoctl(fd, SIOCGIFCONF, &list));
    EXPECT_EQ(static_cast<int>(2 * sizeof(ifreq)), list.ifc_len);
    EXPECT_STREQ("eth0", entries[1].ifr_name);
    // The flags query picks the interface by ifr_name, so the name has to be filled in before the
    // call.
    ifreq flags = {};
    snprintf(flags.ifr_name, IFNAMSIZ, "eth0");
    ASSERT_EQ(0, PavoAppliance_InterfaceIoctl(fd, SIOCGIFFLAGS, &flags));
    EXPECT_EQ(IFF_UP, flags.ifr_flags);
    snprintf(flags.ifr_name, IFNAMSIZ, "eth1");
    EXPECT_EQ(-1, PavoAppliance_InterfaceIoctl(fd, SIOCGIFFLAGS, &flags));
    // An opened socket counts until it is closed here; the count goes from 1 back to 0.
    PavoAppliance_CloseInterfaceSocket(fd);
    EXPECT_EQ(0u, SimPavoAppliance::OpenInterfaceSockets());

    SimPavoAppliance::SetInterfaceSocketFails(true);
    EXPECT_EQ(-1, PavoAppliance_OpenInterfaceSocket());
    SimPavoAppliance::Reset();
}
