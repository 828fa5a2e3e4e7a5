// The appliance's network configuration; see NetConfig.h.
#include "NetConfig.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "PavoAppliance.h"
#include "PavoProgramRunner.h"

namespace
{

// Reads and changes the wired connection by running command-line programs and parsing their text
// output. A query asks for the service list, picks out the wired service's name, fetches its
// properties, cuts them into lines and copies single values, found by section and key, into the
// fixed fields of the caller's record. A change either gives that service a manual IPv4
// configuration or wipes the manager's stored state while the manager is stopped. The flat
// functions at the end turn the bool results into 0 or 9.
const char* const sc_pcConnman = "connmanctl";
const char* const sc_pcSystemctl = "systemctl";
const char* const sc_pcIfconfig = "ifconfig";
const char* const sc_pcConnmanService = "connman";
const char* const sc_pcHostNameFile = "/etc/hostname";
const char* const sc_pcStateFolder = "/rw/shared/var/lib/connman";
// Both markers that ExtractServiceName searches for have this length, so one constant serves
// either.
const uint32_t sc_uiMarkerLength = 9; // "*AR Wired"

// Copies the text into a field: at most size - 1 characters, NUL-padded.
template <size_t N> void CopyField(char (&field)[N], const PavoText& text)
{
    // Clearing first supplies the terminator and removes the rest of a longer earlier value: in a
    // 16-byte field a 20-character text keeps 15 characters and one NUL.
    memset(field, 0, N);
    uint32_t length = text.Length() < N - 1 ? text.Length() : static_cast<uint32_t>(N - 1);
    memcpy(field, text.CStr(), length);
}

PavoText Run(const char* program, const char* a0, const char* a1 = nullptr, const char* a2 = nullptr,
             const char* a3 = nullptr, const char* a4 = nullptr, const char* a5 = nullptr,
             const char* a6 = nullptr)
{
    const char* arguments[] = {a0, a1, a2, a3, a4, a5, a6};
    uint32_t count = 0;
    // The first null ends the list, so an argument after a null one would be lost. The manual
    // setting in SetNetworkConfigData uses all seven places.
    while (count < 7 && arguments[count] != nullptr)
        ++count;
    return NetConfig::ExecuteCmdEx(program, arguments, count);
}

// The service list of the network manager.
PavoText ServiceList()
{
    return Run(sc_pcConnman, "services");
}

// Deletes everything below the open folder, never following a symbolic
// link: each entry is removed relative to its folder's descriptor.
void DeleteContents(int folder, bool keepDotNames)
{
    DIR* listing = fdopendir(folder);
    if (listing == nullptr)
    {
        // fdopendir takes over the descriptor only when it succeeds, and closedir then closes it;
        // on this path it must be closed here.
        close(folder);
        return;
    }
    while (dirent* entry = readdir(listing))
    {
        const char* name = entry->d_name;
        // Dot names are kept only at the top level, as the recursion passes false: a subfolder
        // could not be removed with an entry left inside.
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || (keepDotNames && name[0] == '.'))
            continue;
        struct stat info;
        // A link to a folder is reported as a link here, so it is unlinked below and its target is
        // not entered.
        if (fstatat(dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
        {
            // O_NOFOLLOW makes the open fail if the entry has become a link since the check above.
            int child = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                DeleteContents(child, false);
            // AT_REMOVEDIR removes only an empty folder, so the contents must go first; if
            // something stayed inside, the folder stays too.
            unlinkat(dirfd(listing), name, AT_REMOVEDIR);
        }
        else
        {
            unlinkat(dirfd(listing), name, 0);
        }
    }
    closedir(listing);
}

// The network manager's stored state: every entry of its folder whose name
// does not begin with a dot, with its contents. The folder itself stays.
void DeleteStoredState()
{
    char path[sc_uiPathSize];
    if (PavoAppliance_ResolvePath(sc_pcStateFolder, path, sizeof(path)) == 0)
        return;
    int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder >= 0)
        DeleteContents(folder, true);
}

// Gives an empty text when the path cannot be resolved or the file cannot be opened. The trim
// drops a line feed at the end of the file.
PavoText ReadHostName()
{
    PavoText text;
    char path[sc_uiPathSize];
    if (PavoAppliance_ResolvePath(sc_pcHostNameFile, path, sizeof(path)) == 0)
        return text;
    FILE* file = fopen(path, "r");
    if (file == nullptr)
        return text;
    char chunk[256];
    size_t count;
    while ((count = fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.Append(chunk, static_cast<uint32_t>(count));
    fclose(file);
    text.Trim();
    return text;
}

} // namespace

PavoText NetConfig::ExecuteCmdEx(const char* program, const char* const* arguments, uint32_t count)
{
    PavoText output;
    // "ERROR" holds neither a wired marker nor a line feed, so further on it yields no service
    // name and no lines.
    if (!PavoProgram_Run(program, arguments, count, output))
        return PavoText("ERROR");
    return output;
}

PavoText NetConfig::Trim(const PavoText& text)
{
    PavoText trimmed(text);
    trimmed.Trim();
    return trimmed;
}

void NetConfig::ConvertNetConfigDataToVector(PavoText& text, PavoTextLines& lines)
{
    uint32_t start = 0;
    // Each pass takes the text up to the next line feed: "a\n b\nc" gives "a" and "b". Two line
    // feeds in a row give an empty line.
    for (long end; (end = text.Find("\n", start)) >= 0; start = static_cast<uint32_t>(end) + 1)
    {
        PavoText line = text.Mid(start, static_cast<long>(end) - static_cast<long>(start));
        line.Trim();
        // A report in part could answer from the wrong section: none is kept.
        if (!lines.Add(static_cast<PavoText&&>(line)))
        {
            lines.DeleteAll();
            break;
        }
    }
    text.Clear();
}

PavoText NetConfig::ExtractItemFromVector(const PavoTextLines& lines, const char* section, const char* key)
{
    if (section == nullptr || key == nullptr)
        return PavoText();
    for (const VlnListEntry* e = lines.First(); e != nullptr && e != lines.End(); e = e->GetNext())
    {
        const PavoText& line = static_cast<const PavoTextLine*>(e)->m_oText;
        // Both are plain substring searches. With "Ethernet" and "Interface=", the line "Ethernet
        // = [ Interface=eth0, MTU=1500 ]" gives "eth0"; for the last key in the brackets the ']'
        // ends the value.
        long keyAt = line.Find(key);
        if (line.Find(section) < 0 || keyAt < 0)
            continue;
        uint32_t from = static_cast<uint32_t>(keyAt) + static_cast<uint32_t>(strlen(key));
        long end = line.FindOneOf(",]", from);
        PavoText value = line.Mid(from, end < 0 ? -1 : end - static_cast<long>(from));
        value.Trim();
        return value;
    }
    return PavoText();
}

// The name ends at the end of its line: services listed after the wired one
// are not part of it.
PavoText NetConfig::ExtractServiceName(const PavoText& text)
{
    // "*AR Wired" wins wherever it stands in the list; the other marker is tried only without it.
    long at = text.Find("*AR Wired");
    if (at < 0)
        at = text.Find("*AO Wired");
    if (at < 0)
        return PavoText();
    // With the marker at 0 the name is read from 10 on; blanks that pad the column go with the
    // trim.
    uint32_t from = static_cast<uint32_t>(at) + sc_uiMarkerLength + 1;
    long end = text.Find("\n", from);
    PavoText name = text.Mid(from, end < 0 ? -1 : end - static_cast<long>(from));
    name.Trim();
    return name;
}

void NetConfig::RetreiveNetworkData(PavoTextLines& lines)
{
    PavoText list = ServiceList();
    if (list.IsEmpty())
        return;
    PavoText service = ExtractServiceName(list);
    PavoText properties = service.IsEmpty() ? Run(sc_pcConnman, "services") : Run(sc_pcConnman, "services", service.CStr());
    ConvertNetConfigDataToVector(properties, lines);
}

bool NetConfig::GetAdapterNetConfigData(tagPAVO_NetworkConfig& record)
{
    PavoTextLines lines;
    RetreiveNetworkData(lines);
    if (lines.IsEmpty())
        return true;
    CopyField(record.szHardwareAddress, ExtractItemFromVector(lines, "Ethernet", "Address="));
    CopyField(record.szInterfaceName, ExtractItemFromVector(lines, "Ethernet", "Interface="));
    memset(record.szReserved0, 0, sizeof(record.szReserved0));
    record.uiReserved1 = 0;
    CopyField(record.szHostName, ReadHostName());
    return true;
}

bool NetConfig::GetNetworkConfigData(tagPAVO_IpAddressConfig& record)
{
    PavoTextLines lines;
    RetreiveNetworkData(lines);
    // Without lines the record is left untouched.
    if (lines.IsEmpty())
        return false;
    // Only the exact text "dhcp" gives 1; another method, or none, gives 0.
    record.uiMethod = ExtractItemFromVector(lines, "IPv4", "Method=").Equals("dhcp") ? 1u : 0u;
    CopyField(record.szIpv4Address, ExtractItemFromVector(lines, "IPv4", "Address="));
    CopyField(record.szIpv4Netmask, ExtractItemFromVector(lines, "IPv4", "Netmask="));
    CopyField(record.szIpv4Gateway, ExtractItemFromVector(lines, "IPv4", "Gateway="));

    PavoText ipv6 = ExtractItemFromVector(lines, "IPv6", "Address=");
    if (!ipv6.IsEmpty())
    {
        CopyField(record.szIpv6Address, ipv6);
        CopyField(record.szIpv6Netmask, ExtractItemFromVector(lines, "IPv6", "Netmask="));
        CopyField(record.szIpv6Gateway, ExtractItemFromVector(lines, "IPv6", "Gateway="));
        return true;
    }
    // The manager gave no IPv6 address, so the interface tool is asked. Without an interface name
    // it runs with no arguments, and the first matching line of its whole report counts.
    PavoText interface = ExtractItemFromVector(lines, "Ethernet", "Interface=");
    PavoText report = interface.IsEmpty() ? ExecuteCmdEx(sc_pcIfconfig, nullptr, 0)
                                          : Run(sc_pcIfconfig, interface.CStr());
    PavoTextLines reportLines;
    ConvertNetConfigDataToVector(report, reportLines);
    // A line "inet6 addr: X/64 Scope:Link" gives "X/64 Scope:Link", already trimmed, so the cut at
    // the first space leaves "X/64", prefix length included.
    PavoText address = ExtractItemFromVector(reportLines, "inet6", "addr:");
    long space = address.Find(" ");
    if (space >= 0)
        address = address.Mid(0, space);
    address.Trim();
    CopyField(record.szIpv6Address, address);
    // This path reads no netmask or gateway; empty texts clear whatever the caller's record held.
    CopyField(record.szIpv6Netmask, PavoText());
    CopyField(record.szIpv6Gateway, PavoText());
    return true;
}

bool NetConfig::SetNetworkConfigData(const tagPAVO_IpAddressConfig& record)
{
    if (record.uiMethod == 0)
    {
        // All three texts are checked before any program runs, so a bad one leaves the connection
        // as it was.
        if (!IsDottedIpv4(record.szIpv4Address) || !IsDottedIpv4(record.szIpv4Netmask) ||
            !IsDottedIpv4(record.szIpv4Gateway))
            return false;
        PavoText list = ServiceList();
        PavoText service = list.IsEmpty() ? PavoText() : ExtractServiceName(list);
        if (service.IsEmpty())
            return false;
        // The order matters: the settings are changed while the service is down, and the connect
        // brings it up with them.
        Run(sc_pcConnman, "disconnect", service.CStr());
        Run(sc_pcConnman, "config", service.CStr(), "--ipv4", "manual", record.szIpv4Address,
            record.szIpv4Netmask, record.szIpv4Gateway);
        Run(sc_pcConnman, "connect", service.CStr());
        return true;
    }
    // The manager is stopped before its folder is emptied, so it is not using the files meanwhile,
    // and starts again without the stored settings.
    Run(sc_pcSystemctl, "stop", sc_pcConnmanService);
    Run(sc_pcSystemctl, "disable", sc_pcConnmanService);
    DeleteStoredState();
    Run(sc_pcSystemctl, "enable", sc_pcConnmanService);
    Run(sc_pcSystemctl, "start", sc_pcConnmanService);
    return false;
}

bool NetConfig::IsDottedIpv4(const char (&field)[16])
{
    // With a NUL inside the field, the scan below cannot run past its end: each test stops at the
    // NUL.
    const void* end = memchr(field, '\0', sizeof(field));
    if (end == nullptr)
        return false;
    const char* c = field;
    for (int part = 0; part < 4; ++part)
    {
        if (part > 0 && *c++ != '.')
            return false;
        uint32_t value = 0;
        int digits = 0;
        // A fourth digit is read only so that the length test can refuse it; the value stays at
        // 9999 or less and cannot overflow. "256" fails the range test, while "010" passes as 10.
        while (*c >= '0' && *c <= '9' && digits < 4)
        {
            value = value * 10 + static_cast<uint32_t>(*c++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return false;
    }
    // Refuses anything after the fourth number, such as a blank or another dot.
    return *c == '\0';
}

NetConfig* pavoNetConfig_Create()
{
    // Gives null instead of throwing when memory runs out; the other entry points answer a null
    // object with 9.
    return new (std::nothrow) NetConfig();
}

uint32_t pavoNetConfig_Destroy(NetConfig* config)
{
    delete config;
    return 0;
}

uint32_t pavoNetConfig_SetIpConfig(NetConfig* config, const tagPAVO_IpAddressConfig* record)
{
    if (config == nullptr || record == nullptr)
        return 9;
    return config->SetNetworkConfigData(*record) ? 0u : 9u;
}

uint32_t pavoNetConfig_GetIpConfig(NetConfig* config, tagPAVO_IpAddressConfig* record)
{
    if (config == nullptr || record == nullptr)
        return 9;
    return config->GetNetworkConfigData(*record) ? 0u : 9u;
}

uint32_t pavoNetConfig_GetNetAdapterNetConfig(NetConfig* config, tagPAVO_NetworkConfig* record)
{
    if (config == nullptr || record == nullptr)
        return 9;
    return config->GetAdapterNetConfigData(*record) ? 0u : 9u;
}
