// The network configuration over fake connmanctl, systemctl and ifconfig
// programs: what is read from their output, which programs run with which
// arguments, and what is refused before anything runs.
#include "NetConfig.h"
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace NetConfigTests
{

using Calls = std::vector<std::vector<std::string>>;

// Drives the network configuration from both ends: the static text helpers with plain strings, and
// the pavoNetConfig entry points with fake programs whose answers are set per argument list. A
// query lists the services, picks the wired one, reads its properties and takes single values out
// of the lines. A change either configures that service by hand or restarts the network manager.
// The tests compare the filled record and also the exact list of programs run, because order and
// arguments matter as much as the result. The entry points answer 0 or 9.
const char* const sc_pcService = "ethernet_001122334455_cable";

// The wireless service stands after the wired one on purpose: a name read past its line's end
// would swallow the second line.
const char* const sc_pcServiceList = "*AR Wired                ethernet_001122334455_cable\n"
                                     "*AO Office WiFi          wifi_aabbcc_managed_psk\n";

// The text holds two lines with "IPv4" and different addresses, so a test can tell that the first
// one wins. The IPv6 block is empty, and "Address=" occurs in the Ethernet line too, where it
// means the hardware address; the section name must therefore be matched as well as the key.
const char* const sc_pcProperties =
    "/net/connman/service/ethernet_001122334455_cable\n"
    "  Type = ethernet\n"
    "  IPv4 = [ Method=manual, Address=192.168.1.20, Netmask=255.255.255.0, Gateway=192.168.1.1 ]\n"
    "  IPv4.Configuration = [ Method=manual, Address=10.0.0.1, Netmask=255.0.0.0, Gateway=10.0.0.254 ]\n"
    "  IPv6 = [  ]\n"
    "  Ethernet = [ Method=auto, Interface=eth0, Address=00:11:22:33:44:55, MTU=1500 ]\n";

// Copies the lines into standard strings so that a whole list can be compared, and printed on
// failure, in one expectation.
std::vector<std::string> Lines(const PavoTextLines& lines)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < lines.Count(); ++i)
        out.push_back(lines.At(i)->CStr());
    return out;
}

// The caller owns the returned list and must delete it.
PavoTextLines* MakeLines(const std::vector<std::string>& texts)
{
    auto* lines = new PavoTextLines;
    for (const std::string& t : texts)
        lines->Add(PavoText(t.c_str()));
    return lines;
}

// One temporary root with the fake programs; the wired service answers with
// the properties above unless a test says otherwise.
class NetConfigTest : public ::testing::Test
{
protected:
    // The members are built before this body runs, so the temporary root already exists when the
    // answers are set. A test changes an answer by setting the same argument list again.
    NetConfigTest()
    {
        SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services"}, sc_pcServiceList);
        SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services", sc_pcService}, sc_pcProperties);
    }

    // Builds a record for a fixed address. Zeroing it first and copying at most size - 1
    // characters leaves every text terminated, so a test that needs an unterminated field has to
    // overwrite it afterwards.
    tagPAVO_IpAddressConfig ManualRecord(const char* address, const char* netmask, const char* gateway)
    {
        tagPAVO_IpAddressConfig record;
        memset(&record, 0, sizeof(record));
        record.uiMethod = 0;
        strncpy(record.szIpv4Address, address, sizeof(record.szIpv4Address) - 1);
        strncpy(record.szIpv4Netmask, netmask, sizeof(record.szIpv4Netmask) - 1);
        strncpy(record.szIpv4Gateway, gateway, sizeof(record.szIpv4Gateway) - 1);
        return record;
    }

    // Declared before the configuration object, so it is destroyed after it and the root outlives
    // its user.
    SimPavoTempRoot m_oRoot;
    NetConfig m_oConfig;
};


// ---------------------------------------------------------------------------
// Reading program output

TEST(NetConfigParsing, SplitsTextIntoTrimmedLinesUpToTheLastLineFeed)
{
    struct SCase
    {
        const char* pcName;
        const char* pcText;
        std::vector<std::string> vLines;
    };
    // Only a line feed completes a line. "a\nb" therefore gives "a" alone, while "a\n\n" gives "a"
    // and an empty line, which is not skipped.
    const SCase cases[] = {
        {"text after the last line feed is dropped", "a\nb", {"a"}},
        {"an empty line stays", "a\n\n", {"a", ""}},
        {"lines are trimmed", "  a \r\n\tb\t\n", {"a", "b"}},
        {"no line feed: no line", "abc", {}},
        {"empty", "", {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        PavoText text(c.pcText);
        PavoTextLines lines;
        NetConfig::ConvertNetConfigDataToVector(text, lines);
        EXPECT_EQ(c.vLines, Lines(lines));
        // The conversion consumes its input: the text is empty afterwards even when, as with
        // "abc", no line came out. A caller that needs the text again must copy it first.
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(NetConfigParsing, TakesAValueFromTheFirstLineWithSectionAndKey)
{
    struct SCase
    {
        const char* pcName;
        std::vector<std::string> vLines;
        const char* pcSection;
        const char* pcKey;
        const char* pcValue;
    };
    const std::string ipv4 = "IPv4 = [ Method=manual, Address=192.168.1.20, Netmask=255.255.255.0, "
                             "Gateway=192.168.1.1 ]";
    // A value runs from the end of its key to the next comma, the closing bracket or the end of
    // the line, and is then trimmed. For "Netmask=" in the sample line that gives 255.255.255.0. A
    // missing line and an empty value both give an empty text, so the result does not tell them
    // apart.
    const SCase cases[] = {
        {"method", {ipv4}, "IPv4", "Method=", "manual"},
        {"address", {ipv4}, "IPv4", "Address=", "192.168.1.20"},
        {"netmask", {ipv4}, "IPv4", "Netmask=", "255.255.255.0"},
        {"gateway up to the bracket, trimmed", {ipv4}, "IPv4", "Gateway=", "192.168.1.1"},
        {"a key at the line's end runs to the end", {"IPv4 = Method=dhcp  "}, "IPv4", "Method=", "dhcp"},
        {"the first line holding both", {"IPv6 = [ Address=fe80::2 ]", ipv4, "IPv4 = [ Address=9.9.9.9 ]"},
         "IPv4", "Address=", "192.168.1.20"},
        {"a line with the section but not the key is passed over",
         {"IPv4 = [ Method=dhcp ]", "IPv4.Configuration = [ Address=1.2.3.4 ]"}, "IPv4", "Address=", "1.2.3.4"},
        {"no such line", {ipv4}, "Ethernet", "Interface=", ""},
        {"empty value", {"IPv6 = [ Address=, Netmask= ]"}, "IPv6", "Address=", ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        PavoTextLines* lines = MakeLines(c.vLines);
        EXPECT_STREQ(c.pcValue, NetConfig::ExtractItemFromVector(*lines, c.pcSection, c.pcKey).CStr());
        delete lines;
    }
}

// The name ends at its line's end: services after the wired one are not
// part of it.
TEST(NetConfigParsing, FindsTheWiredServiceName)
{
    struct SCase
    {
        const char* pcName;
        const char* pcList;
        const char* pcService;
    };
    // State goes before position: with an online wired service on the first line and a ready one
    // on the second, the second is chosen. Wireless entries are passed over whatever their state,
    // and without a match the name is empty.
    const SCase cases[] = {
        {"ready wired service", "*AR Wired                ethernet_1_cable\n", "ethernet_1_cable"},
        {"online wired service when none is ready",
         "*AO Office              wifi_1_managed\n*AO Wired                ethernet_2_cable\n", "ethernet_2_cable"},
        {"a ready one before an online one", "*AO Wired                ethernet_2_cable\n"
                                             "*AR Wired                ethernet_1_cable\n",
         "ethernet_1_cable"},
        {"services listed after the wired one", sc_pcServiceList, sc_pcService},
        {"last line without line feed", "*AR Wired ethernet_3_cable", "ethernet_3_cable"},
        {"carriage return and line feed", "*AR Wired ethernet_4_cable\r\n*AO x y\r\n", "ethernet_4_cable"},
        {"no wired service", "*AO Office              wifi_1_managed\n", ""},
        {"a program that cannot start", "ERROR", ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        EXPECT_STREQ(c.pcService, NetConfig::ExtractServiceName(PavoText(c.pcList)).CStr());
    }
}

TEST(NetConfigParsing, TrimsTheBlankSet)
{
    // The set holds bell, backspace, space, tab, line feed, vertical tab, form feed and carriage
    // return. In "\ra" the escape ends at the r, so the letter a is the text that must remain.
    EXPECT_STREQ("a", NetConfig::Trim(PavoText("\a\b \t\n\v\f\ra\r\n")).CStr());
    EXPECT_STREQ("", NetConfig::Trim(PavoText(" \t\n")).CStr());
}

TEST(NetConfigParsing, AcceptsOnlyDottedDecimalIpv4Texts)
{
    struct SCase
    {
        const char* pcText;
        bool bValid;
    };
    // The check is strict because these texts become program arguments. Exactly four numbers up to
    // 255 are accepted, without sign, blank or trailing text; "1.2.3.0004" fails although its
    // value would fit.
    const SCase cases[] = {
        {"192.168.1.20", true}, {"0.0.0.0", true},       {"255.255.255.255", true}, {"192.168.1.300", false},
        {"192.168.1", false},   {"192.168.1.2.3", false}, {"1.2.3.-4", false},      {"+1.2.3.4", false},
        {" 1.2.3.4", false},    {"1.2.3.4 ", false},      {"1..3.4", false},        {"", false},
        {"1.2.3.4;reboot", false}, {"a.b.c.d", false},    {"1.2.3.0004", false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcText);
        char field[16] = {};
        strncpy(field, c.pcText, sizeof(field) - 1);
        EXPECT_EQ(c.bValid, NetConfig::IsDottedIpv4(field));
    }
    // Sixteen digits leave no room for a terminator. The check must refuse such a field without
    // searching beyond its end.
    char full[16];
    memset(full, '1', sizeof(full));
    EXPECT_FALSE(NetConfig::IsDottedIpv4(full));
}

// ---------------------------------------------------------------------------
// Queries

TEST_F(NetConfigTest, ReadsTheIpv4ConfigurationOfTheWiredService)
{
    // The service's own IPv6 block is empty here, so the IPv6 address can only come from this
    // output. It keeps its prefix length, and netmask and gateway stay empty.
    SimPavoAppliance::SetProgramOutputFor("ifconfig", {"eth0"},
                                          "eth0      Link encap:Ethernet  HWaddr 00:11:22:33:44:55\n"
                                          "          inet addr:192.168.1.20  Bcast:192.168.1.255\n"
                                          "          inet6 addr: fe80::1/64 Scope:Link\n");
    tagPAVO_IpAddressConfig record;
    // The filler proves that the empty IPv6 texts checked below were written by the query and not
    // left over from initialisation.
    memset(&record, 0xAA, sizeof(record));
    ASSERT_EQ(0u, pavoNetConfig_GetIpConfig(&m_oConfig, &record));
    EXPECT_EQ(0u, record.uiMethod);
    EXPECT_STREQ("192.168.1.20", record.szIpv4Address);
    EXPECT_STREQ("255.255.255.0", record.szIpv4Netmask);
    EXPECT_STREQ("192.168.1.1", record.szIpv4Gateway);
    EXPECT_STREQ("fe80::1/64", record.szIpv6Address);
    EXPECT_STREQ("", record.szIpv6Netmask);
    EXPECT_STREQ("", record.szIpv6Gateway);
    // Each call depends on the one before: the list gives the service name, its properties give
    // the interface eth0, and that is the argument of ifconfig.
    EXPECT_EQ((Calls{{"connmanctl", "services"}, {"connmanctl", "services", sc_pcService}, {"ifconfig", "eth0"}}),
              SimPavoAppliance::ProgramCalls());
}

TEST_F(NetConfigTest, ReportsDhcpOnlyForTheLowerCaseMethod)
{
    struct SCase
    {
        const char* pcMethod;
        uint32_t uiExpected;
    };
    // The comparison is exact: neither other letter case nor a longer word such as "dhcp6" counts,
    // and everything but "dhcp" is reported as 0.
    const SCase cases[] = {{"dhcp", 1}, {"DHCP", 0}, {"manual", 0}, {"off", 0}, {"dhcp6", 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcMethod);
        std::string properties = std::string("IPv4 = [ Method=") + c.pcMethod +
                                 ", Address=10.1.1.1 ]\nIPv6 = [ Address=2001:db8::1, Netmask=64, Gateway=2001:db8::ff ]\n";
        SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services", sc_pcService}, properties);
        tagPAVO_IpAddressConfig record = {};
        ASSERT_EQ(0u, pavoNetConfig_GetIpConfig(&m_oConfig, &record));
        EXPECT_EQ(c.uiExpected, record.uiMethod);
        EXPECT_STREQ("2001:db8::1", record.szIpv6Address);
        EXPECT_STREQ("64", record.szIpv6Netmask);
        EXPECT_STREQ("2001:db8::ff", record.szIpv6Gateway);
    }
}

TEST_F(NetConfigTest, WithoutServiceListTheIpQueryFailsAndLeavesTheRecord)
{
    SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services"}, "");
    tagPAVO_IpAddressConfig record;
    memset(&record, 0x5A, sizeof(record));
    tagPAVO_IpAddressConfig before = record;
    // Without a service name the query stops after the first program and changes no byte of the
    // record, so a caller keeps its earlier values on failure.
    EXPECT_EQ(9u, pavoNetConfig_GetIpConfig(&m_oConfig, &record));
    EXPECT_EQ(0, memcmp(&before, &record, sizeof(record)));
    EXPECT_EQ((Calls{{"connmanctl", "services"}}), SimPavoAppliance::ProgramCalls());
}

// Programs that cannot start answer "ERROR": no wired service, no line, so
// the IP query fails and both records stay as they were.
TEST_F(NetConfigTest, WithoutProgramsNothingIsFilled)
{
    SimPavoAppliance::SetProgramFolder("");
    tagPAVO_IpAddressConfig record;
    memset(&record, 0x5A, sizeof(record));
    tagPAVO_IpAddressConfig before = record;
    EXPECT_EQ(9u, pavoNetConfig_GetIpConfig(&m_oConfig, &record));
    EXPECT_EQ(0, memcmp(&before, &record, sizeof(record)));
    tagPAVO_NetworkConfig adapter;
    memset(&adapter, 0x5A, sizeof(adapter));
    tagPAVO_NetworkConfig adapterBefore = adapter;
    // Unlike the IP query, this one answers 0 even when no wired service was found; the unchanged
    // record is the only sign of it.
    EXPECT_EQ(0u, pavoNetConfig_GetNetAdapterNetConfig(&m_oConfig, &adapter));
    EXPECT_EQ(0, memcmp(&adapterBefore, &adapter, sizeof(adapter)));
}

TEST_F(NetConfigTest, ReadsTheAdapterAndTheHostName)
{
    // The blanks and the carriage return around the name must be trimmed away.
    m_oRoot.Write("/etc/hostname", "  pavo-appliance-7\r\n");
    tagPAVO_NetworkConfig record;
    memset(&record, 0x5A, sizeof(record));
    ASSERT_EQ(0u, pavoNetConfig_GetNetAdapterNetConfig(&m_oConfig, &record));
    EXPECT_STREQ("eth0", record.szInterfaceName);
    EXPECT_STREQ("00:11:22:33:44:55", record.szHardwareAddress);
    EXPECT_STREQ("pavo-appliance-7", record.szHostName);
    // Building the string with an explicit size compares all 256 bytes; a C string comparison
    // would stop at the first zero and miss leftover filler.
    EXPECT_EQ(std::string(256, '\0'), std::string(record.szReserved0, sizeof(record.szReserved0)));
    EXPECT_EQ(0u, record.uiReserved1);

    // The host name file still exists, yet without a wired service not even the host name is
    // filled in.
    SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services"}, "");
    tagPAVO_NetworkConfig untouched;
    memset(&untouched, 0x5A, sizeof(untouched));
    tagPAVO_NetworkConfig before = untouched;
    EXPECT_EQ(0u, pavoNetConfig_GetNetAdapterNetConfig(&m_oConfig, &untouched));
    EXPECT_EQ(0, memcmp(&before, &untouched, sizeof(untouched)));
}

TEST_F(NetConfigTest, CutsLongTextsToTheirFields)
{
    std::string longName(300, 'h');
    m_oRoot.Write("/etc/hostname", longName + "\n");
    // Every text is longer than its field: 200, 300 and 40 characters are cut to 127, 255 and 23,
    // which leaves one byte for the terminator each time.
    SimPavoAppliance::SetProgramOutputFor(
        "connmanctl", {"services", sc_pcService},
        "Ethernet = [ Interface=" + std::string(200, 'i') + ", Address=" + std::string(40, 'a') + " ]\n");
    tagPAVO_NetworkConfig record = {};
    ASSERT_EQ(0u, pavoNetConfig_GetNetAdapterNetConfig(&m_oConfig, &record));
    EXPECT_EQ(std::string(127, 'i'), record.szInterfaceName);
    EXPECT_EQ(std::string(255, 'h'), record.szHostName);
    EXPECT_EQ(std::string(23, 'a'), record.szHardwareAddress);
}

// ---------------------------------------------------------------------------
// Changes

TEST_F(NetConfigTest, ManualAddressDisconnectsConfiguresAndConnectsTheService)
{
    tagPAVO_IpAddressConfig record = ManualRecord("192.168.1.20", "255.255.255.0", "192.168.1.1");
    EXPECT_EQ(0u, pavoNetConfig_SetIpConfig(&m_oConfig, &record));
    // The service is disconnected before its address changes and connected again last. Its
    // properties are not read, since the name from the list is all that the commands need.
    EXPECT_EQ((Calls{{"connmanctl", "services"},
                     {"connmanctl", "disconnect", sc_pcService},
                     {"connmanctl", "config", sc_pcService, "--ipv4", "manual", "192.168.1.20", "255.255.255.0",
                      "192.168.1.1"},
                     {"connmanctl", "connect", sc_pcService}}),
              SimPavoAppliance::ProgramCalls());
}

TEST_F(NetConfigTest, AnInvalidClientTextRunsNoProgram)
{
    struct SCase
    {
        const char* pcName;
        const char* pcAddress;
        const char* pcNetmask;
        const char* pcGateway;
    };
    // Each case spoils just one of the three texts, so every field's check is proven separately.
    // The netmask with a trailing space shows that texts are refused and not trimmed into shape.
    const SCase cases[] = {
        {"address ending in 300", "192.168.1.300", "255.255.255.0", "192.168.1.1"},
        {"netmask with a space", "192.168.1.2", "255.255.255.0 ", "192.168.1.1"},
        {"gateway with a command", "192.168.1.2", "255.255.255.0", "1.1.1.1;x"},
        {"empty address", "", "255.255.255.0", "192.168.1.1"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pcName);
        tagPAVO_IpAddressConfig record = ManualRecord(c.pcAddress, c.pcNetmask, c.pcGateway);
        EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(&m_oConfig, &record));
        // The record of calls is not cleared between cases, so an empty list here also covers the
        // cases before.
        EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());
    }
    tagPAVO_IpAddressConfig unterminated = ManualRecord("1.1.1.1", "255.0.0.0", "1.1.1.2");
    // Overwrites the terminator that ManualRecord left, so the field is full of digits without an
    // end.
    memset(unterminated.szIpv4Address, '1', sizeof(unterminated.szIpv4Address));
    EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(&m_oConfig, &unterminated));
    EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());
}

TEST_F(NetConfigTest, ManualAddressWithoutWiredServiceRunsOnlyTheList)
{
    SimPavoAppliance::SetProgramOutputFor("connmanctl", {"services"}, "*AO Office wifi_1_managed\n");
    tagPAVO_IpAddressConfig record = ManualRecord("192.168.1.20", "255.255.255.0", "192.168.1.1");
    // The texts are valid, so the list is fetched, but with only a wireless service in it the
    // change ends before anything is disconnected.
    EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(&m_oConfig, &record));
    EXPECT_EQ((Calls{{"connmanctl", "services"}}), SimPavoAppliance::ProgramCalls());
}

// DHCP restarts the network manager from a clean state: stop, disable, the
// stored state deleted (inside the root, never through a link, dot names
// kept), enable, start.
TEST_F(NetConfigTest, DhcpRestartsTheNetworkManagerWithoutItsStoredState)
{
    const std::string state = "/rw/shared/var/lib/connman";
    m_oRoot.Write(state + "/settings", "[global]\n");
    m_oRoot.Write(state + "/ethernet_001122334455_cable/settings", "x\n");
    // This dot name lies one level down and goes away with its folder; only dot names directly in
    // the state folder, like .keep, survive.
    m_oRoot.Write(state + "/ethernet_001122334455_cable/.hidden", "x\n");
    m_oRoot.Write(state + "/.keep", "kept\n");
    m_oRoot.Write("/outside/precious", "must stay\n");
    m_oRoot.MakeFolder("/outside/folder");
    m_oRoot.Write("/outside/folder/file", "must stay\n");
    // One link leads to a file and one to a folder outside the state folder. The links themselves
    // must be deleted and their targets left alone.
    ASSERT_EQ(0, symlink(m_oRoot.Path("/outside/precious").c_str(), m_oRoot.Path(state + "/link").c_str()));
    ASSERT_EQ(0, symlink(m_oRoot.Path("/outside/folder").c_str(), m_oRoot.Path(state + "/folderlink").c_str()));
    // The settings file is probed at each program call, which makes the moment of its deletion
    // visible among the commands.
    SimPavoAppliance::SetProbePath(m_oRoot.Path(state + "/settings"));

    tagPAVO_IpAddressConfig record = {};
    record.uiMethod = 1;
    // This path answers 9 even after all four commands have run, so the test judges it by the
    // calls and by the files left behind.
    EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(&m_oConfig, &record));

    EXPECT_EQ((Calls{{"systemctl", "stop", "connman"},
                     {"systemctl", "disable", "connman"},
                     {"systemctl", "enable", "connman"},
                     {"systemctl", "start", "connman"}}),
              SimPavoAppliance::ProgramCalls());
    // One result per command: the file is still there at stop and disable and gone at enable and
    // start. The deletion thus falls after the manager has stopped and before it can start again
    // and read the old state.
    EXPECT_EQ((std::vector<std::string>{"present", "present", "absent", "absent"}),
              SimPavoAppliance::ProbeResults());
    // The folder itself stays; only its content is removed.
    EXPECT_TRUE(m_oRoot.Exists(state));
    EXPECT_TRUE(m_oRoot.Exists(state + "/.keep"));
    EXPECT_FALSE(m_oRoot.Exists(state + "/settings"));
    EXPECT_FALSE(m_oRoot.Exists(state + "/ethernet_001122334455_cable"));
    EXPECT_FALSE(m_oRoot.Exists(state + "/link"));
    EXPECT_FALSE(m_oRoot.Exists(state + "/folderlink"));
    EXPECT_TRUE(m_oRoot.Exists("/outside/precious"));
    EXPECT_TRUE(m_oRoot.Exists("/outside/folder/file"));
}

TEST_F(NetConfigTest, AStateFolderThatIsALinkIsNotEntered)
{
    m_oRoot.Write("/outside/precious", "must stay\n");
    // A symbolic link needs an existing parent folder, so that is made first.
    m_oRoot.MakeFolder("/rw/shared/var/lib");
    ASSERT_EQ(0, symlink(m_oRoot.Path("/outside").c_str(), m_oRoot.Path("/rw/shared/var/lib/connman").c_str()));
    tagPAVO_IpAddressConfig record = {};
    // Method 2 takes the same restart path as method 1.
    record.uiMethod = 2;
    EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(&m_oConfig, &record));
    EXPECT_TRUE(m_oRoot.Exists("/outside/precious"));
    // Leaving the linked folder alone does not end the sequence: all four commands still run.
    EXPECT_EQ(4u, SimPavoAppliance::ProgramCalls().size());
}

// A tool that never ends is killed after the bound; the next ones still run.
TEST_F(NetConfigTest, AHungToolDoesNotStopTheSequence)
{
    SimPavoAppliance::SetProgramHangs("systemctl", true);
    tagPAVO_IpAddressConfig record = {};
    record.uiMethod = 1;
    uint64_t before = SimPavoAppliance::ProgramClockMs();
    EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(&m_oConfig, &record));
    EXPECT_EQ(4u, SimPavoAppliance::ProgramCalls().size());
    // Each of the four commands uses up its full bound of 30000 ms, so the program clock moves on
    // by exactly 120000 ms.
    EXPECT_EQ(4u * 30000u, SimPavoAppliance::ProgramClockMs() - before);
}

// ---------------------------------------------------------------------------
// Entry points

TEST(NetConfigEntryPoints, CreateDestroyAndNullArguments)
{
    // This test has no fixture, so it makes its own root, before the configuration object that
    // works inside it.
    SimPavoTempRoot root;
    NetConfig* config = pavoNetConfig_Create();
    ASSERT_NE(nullptr, config);
    tagPAVO_IpAddressConfig ip = {};
    tagPAVO_NetworkConfig adapter = {};
    // A null object or a null record is refused with 9 before any program starts, as the empty
    // call list at the end confirms.
    EXPECT_EQ(9u, pavoNetConfig_GetIpConfig(nullptr, &ip));
    EXPECT_EQ(9u, pavoNetConfig_GetIpConfig(config, nullptr));
    EXPECT_EQ(9u, pavoNetConfig_SetIpConfig(config, nullptr));
    EXPECT_EQ(9u, pavoNetConfig_GetNetAdapterNetConfig(config, nullptr));
    EXPECT_EQ(9u, pavoNetConfig_GetNetAdapterNetConfig(nullptr, &adapter));
    EXPECT_EQ(0u, pavoNetConfig_Destroy(config));
    // Destroying null is accepted and answers 0, so a caller may clean up without testing the
    // pointer first.
    EXPECT_EQ(0u, pavoNetConfig_Destroy(nullptr));
    EXPECT_TRUE(SimPavoAppliance::ProgramCalls().empty());
}

} // namespace NetConfigTests
