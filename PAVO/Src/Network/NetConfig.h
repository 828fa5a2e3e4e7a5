// The appliance's wired network as the network manager (connman) keeps it:
// NetConfig reads and changes it through the manager's command-line client
// "connmanctl", the service manager "systemctl", the interface tool
// "ifconfig" and the host-name file, and fills the client's two records.
// Every query reruns the programs; nothing is kept between calls. The
// programs run directly with argument lists (PavoProgramRunner.h); texts
// from the client are checked before any program runs, texts from program
// output are passed as single arguments as they are.
//
// The server uses it through the flat entry points pavoNetConfig_*, which it
// exports in its dynamic symbol table. Called from the main thread only; the
// object has no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "PavoExport.h"
#include "PavoText.h"

#pragma pack(push, 1)

// IPv4 and IPv6 configuration of the wired service (272 bytes). Texts are
// NUL-terminated and zero-padded, cut to their field size minus one.
struct tagPAVO_IpAddressConfig
{
    uint32_t uiMethod; // 0 manual IPv4 address, any other value DHCP
    uint32_t uiReserved0;
    char szIpv4Address[16];
    char acReserved1[16];
    char szIpv4Gateway[16];
    char szIpv4Netmask[16];
    char szIpv6Address[46];
    char szIpv6Netmask[46];
    char szIpv6Gateway[46];
    uint8_t aucReserved2[62];
};

// The wired adapter (668 bytes).
struct tagPAVO_NetworkConfig
{
    char szInterfaceName[128];
    char szHostName[256];
    char szReserved0[256];
    char szHardwareAddress[24];
    uint32_t uiReserved1;
};

#pragma pack(pop)

static_assert(sizeof(tagPAVO_IpAddressConfig) == 272, "IP configuration");
static_assert(offsetof(tagPAVO_IpAddressConfig, szIpv4Address) == 8 &&
                  offsetof(tagPAVO_IpAddressConfig, szIpv4Gateway) == 40 &&
                  offsetof(tagPAVO_IpAddressConfig, szIpv4Netmask) == 56 &&
                  offsetof(tagPAVO_IpAddressConfig, szIpv6Address) == 72 &&
                  offsetof(tagPAVO_IpAddressConfig, szIpv6Netmask) == 118 &&
                  offsetof(tagPAVO_IpAddressConfig, szIpv6Gateway) == 164 &&
                  offsetof(tagPAVO_IpAddressConfig, aucReserved2) == 210,
              "IP configuration offsets");
static_assert(sizeof(tagPAVO_NetworkConfig) == 668, "network configuration");
static_assert(offsetof(tagPAVO_NetworkConfig, szHostName) == 128 &&
                  offsetof(tagPAVO_NetworkConfig, szReserved0) == 384 &&
                  offsetof(tagPAVO_NetworkConfig, szHardwareAddress) == 640 &&
                  offsetof(tagPAVO_NetworkConfig, uiReserved1) == 664,
              "network configuration offsets");

class NetConfig
{
public:
    NetConfig() = default;
    virtual ~NetConfig() = default;

    // Runs the program with its arguments and gives its standard output;
    // "ERROR" when it cannot be started.
    static PavoText ExecuteCmdEx(const char* program, const char* const* arguments, uint32_t count);
    // The text without leading and trailing space, tab, line feed, vertical
    // tab, form feed, carriage return, bell and backspace.
    static PavoText Trim(const PavoText& text);
    // Cuts the text into trimmed lines, one per line feed; what follows the
    // last line feed is dropped. The text is consumed.
    static void ConvertNetConfigDataToVector(PavoText& text, PavoTextLines& lines);
    // The value of the key on the first line holding both the section and the
    // key: up to the next ',' or ']' (or the line's end), trimmed; empty when
    // no line holds both.
    static PavoText ExtractItemFromVector(const PavoTextLines& lines, const char* section, const char* key);
    // The wired service's name from the service list ("*AR Wired", else
    // "*AO Wired"): from the tenth character after the marker to the end of
    // its line, trimmed; empty without either marker.
    static PavoText ExtractServiceName(const PavoText& text);
    // The wired service's property lines; empty when the list is empty.
    static void RetreiveNetworkData(PavoTextLines& lines);

    bool GetAdapterNetConfigData(tagPAVO_NetworkConfig& record);
    bool GetNetworkConfigData(tagPAVO_IpAddressConfig& record);
    bool SetNetworkConfigData(const tagPAVO_IpAddressConfig& record);

    // A client address text: a NUL within its 16 bytes and four decimal
    // numbers of 0 to 255 joined by three dots, nothing else.
    static bool IsDottedIpv4(const char (&field)[16]);

    NetConfig(const NetConfig&) = delete;
    NetConfig& operator=(const NetConfig&) = delete;
};

// Flat entry points: 0 success, 9 failure.
PAVO_EXPORT NetConfig* pavoNetConfig_Create();
PAVO_EXPORT uint32_t pavoNetConfig_Destroy(NetConfig* config);
PAVO_EXPORT uint32_t pavoNetConfig_SetIpConfig(NetConfig* config, const tagPAVO_IpAddressConfig* record);
PAVO_EXPORT uint32_t pavoNetConfig_GetIpConfig(NetConfig* config, tagPAVO_IpAddressConfig* record);
PAVO_EXPORT uint32_t pavoNetConfig_GetNetAdapterNetConfig(NetConfig* config, tagPAVO_NetworkConfig* record);
