// The network link test; see PavoNetworkStatus.h.
#include "PavoNetworkStatus.h"

#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "OsServices.h"
#include "PavoAppliance.h"
#include "VlnAssert.h"

namespace
{

// Answers whether a non-loopback IPv4 interface is up and running: it fetches the interface list
// into a fixed array, then asks for each candidate's flags until one fits. The socket opened at
// the start is closed on every way out after that.
const uint32_t sc_uiEntryRoom = 10;
const int sc_iSystemCallFailed = 261;

void LogFailure(PAVOErrorLogger& errors, unsigned short line)
{
    errors.AddError(static_cast<unsigned long>(OsServices::GetTimeInMs()), "GetNetworkStatus", line,
                    sc_iSystemCallFailed);
    VLN_ASSERT(false);
}

} // namespace

uint32_t PavoNetwork_GetStatus(PAVOErrorLogger& errors)
{
    int socket = PavoAppliance_OpenInterfaceSocket();
    if (socket < 0)
        return 0;
    static_assert(sizeof(ifreq) == 40, "interface entry");
    ifreq entries[sc_uiEntryRoom];
    memset(entries, 0, sizeof(entries));
    ifconf list;
    list.ifc_len = static_cast<int>(sizeof(entries));
    list.ifc_req = entries;
    if (PavoAppliance_InterfaceIoctl(socket, SIOCGIFCONF, &list) != 0)
    {
        LogFailure(errors, __LINE__);
        PavoAppliance_CloseInterfaceSocket(socket);
        return 0;
    }
    // The query sets ifc_len to the bytes it filled: 80 bytes mean two entries.
    uint32_t count = static_cast<uint32_t>(list.ifc_len) / sizeof(ifreq);
    for (uint32_t i = 0; i < count && i < sc_uiEntryRoom; ++i)
    {
        if (entries[i].ifr_addr.sa_family != AF_INET || strncmp(entries[i].ifr_name, "lo", IFNAMSIZ) == 0)
            continue;
        ifreq flags;
        memset(&flags, 0, sizeof(flags));
        // A separate entry is used because the flags share a union with the address and would
        // overwrite it.
        memcpy(flags.ifr_name, entries[i].ifr_name, IFNAMSIZ);
        if (PavoAppliance_InterfaceIoctl(socket, SIOCGIFFLAGS, &flags) != 0)
        {
            LogFailure(errors, __LINE__);
            // One failed query does not decide the result; the remaining interfaces are still
            // tested.
            continue;
        }
        if ((flags.ifr_flags & IFF_UP) != 0 && (flags.ifr_flags & IFF_RUNNING) != 0)
        {
            PavoAppliance_CloseInterfaceSocket(socket);
            return 1;
        }
    }
    PavoAppliance_CloseInterfaceSocket(socket);
    return 0;
}
