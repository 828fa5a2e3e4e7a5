// The network configuration's readers of what connmanctl and ifconfig print:
// the wired service's name from a service list, the lines of a property
// listing and every key the queries take from them.
#include "NetConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PavoText text(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    PavoText name = NetConfig::ExtractServiceName(text);
    if (name.Length() > text.Length())
        __builtin_trap();

    PavoTextLines lines;
    NetConfig::ConvertNetConfigDataToVector(text, lines);
    static const char* const s_apcItems[][2] = {
        {"IPv4", "Method="},     {"IPv4", "Address="},      {"IPv4", "Netmask="}, {"IPv4", "Gateway="},
        {"IPv6", "Address="},    {"IPv6", "Netmask="},      {"IPv6", "Gateway="}, {"Ethernet", "Address="},
        {"Ethernet", "Interface="}, {"inet6", "addr:"},
    };
    for (const auto& item : s_apcItems)
    {
        PavoText value = NetConfig::ExtractItemFromVector(lines, item[0], item[1]);
        if (value.Length() > size || (value.Length() != 0 && PavoText::IsTrimmed(value.CStr()[0])))
            __builtin_trap();
    }

    // A client address field of the input's first 16 bytes.
    char field[16] = {};
    memcpy(field, data, size < sizeof(field) ? size : sizeof(field));
    NetConfig::IsDottedIpv4(field);
    return 0;
}
