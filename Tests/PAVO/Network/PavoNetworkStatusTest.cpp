// The link test over the interface list of the appliance services: only an
// IPv4 interface other than the loopback that is both up and running counts.
#include "PavoNetworkStatus.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sys/socket.h>

// Every row starts from a reset appliance, so no interface list or open-socket count carries over,
// and the row name goes into the trace of a failed check.
TEST(PavoNetworkStatus, NeedsANonLoopbackIpv4InterfaceUpAndRunning)
{
    using I = SimPavoAppliance::SInterface;
    struct SCase
    {
        const char* pcName;
        std::vector<I> vInterfaces;
        uint32_t uiStatus;
    };
    const short upRunning = IFF_UP | IFF_RUNNING;
    // Some rows give lo without IFF_LOOPBACK and still expect 0 or need eth0 to count, so the
    // loopback must be recognised even when its flags don't say so. The last field of an interface
    // makes reading its flags fail.
    const SCase cases[] = {
        {"no interface", {}, 0},
        {"only the loopback up", {{"lo", AF_INET, upRunning | IFF_LOOPBACK, false}}, 0},
        {"up without carrier", {{"lo", AF_INET, upRunning, false}, {"eth0", AF_INET, IFF_UP, false}}, 0},
        {"running but down", {{"eth0", AF_INET, IFF_RUNNING, false}}, 0},
        {"up and running", {{"lo", AF_INET, upRunning, false}, {"eth0", AF_INET, upRunning, false}}, 1},
        {"not IPv4", {{"eth0", AF_INET6, upRunning, false}}, 0},
        {"a later interface", {{"eth0", AF_INET, IFF_UP, false}, {"eth1", AF_INET, upRunning, false}}, 1},
        {"flags unreadable, the next one counts",
         {{"eth0", AF_INET, upRunning, true}, {"eth1", AF_INET, upRunning, false}}, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        SimPavoAppliance::Reset();
        SimPavoAppliance::SetInterfaces(c.vInterfaces);
        PAVOErrorLogger errors;
        EXPECT_EQ(c.uiStatus, PavoNetwork_GetStatus(errors));
        // The query must close its socket on each path, whether an interface counts or not.
        EXPECT_EQ(0u, SimPavoAppliance::OpenInterfaceSockets());
    }
    SimPavoAppliance::Reset();
}

TEST(PavoNetworkStatus, FailedSystemQueriesGiveZeroAndAreLogged)
{
    // The three failures below share one logger, so their order matters: the first must leave it
    // empty.
    SimPavoAppliance::Reset();
    SimPavoAppliance::SetInterfaceSocketFails(true);
    PAVOErrorLogger errors;
    EXPECT_EQ(0u, PavoNetwork_GetStatus(errors));
    unsigned long time = 0;
    char function[PAVOErrorLogger::sc_uiFunctionSize];
    unsigned short line = 0;
    int code = 0;
    // A socket that can't be opened gives status 0 without an error entry; the two later failures
    // do leave one.
    EXPECT_EQ(0u, errors.GetOldestError(&time, &function, &line, &code));

    SimPavoAppliance::SetInterfaceSocketFails(false);
    SimPavoAppliance::SetInterfaces({{"eth0", AF_INET, IFF_UP | IFF_RUNNING, false}});
    SimPavoAppliance::SetInterfaceListFails(true);
    EXPECT_EQ(0u, PavoNetwork_GetStatus(errors));
    ASSERT_EQ(1u, errors.GetOldestError(&time, &function, &line, &code));
    EXPECT_STREQ("GetNetworkStatus", function);
    EXPECT_EQ(261, code);
    EXPECT_EQ(0u, SimPavoAppliance::OpenInterfaceSockets());

    SimPavoAppliance::SetInterfaceListFails(false);
    // The same unreadable flags as in the table above, but with no second interface to fall back
    // on, so the status is 0.
    SimPavoAppliance::SetInterfaces({{"eth0", AF_INET, IFF_UP | IFF_RUNNING, true}});
    EXPECT_EQ(0u, PavoNetwork_GetStatus(errors));
    ASSERT_EQ(1u, errors.GetOldestError(&time, &function, &line, &code));
    EXPECT_EQ(261, code);
    SimPavoAppliance::Reset();
}
