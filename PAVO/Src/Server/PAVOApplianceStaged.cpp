// The appliance services the server calls at start-up and shutdown (network
// configuration, platform information, the product-information block, the
// maintenance reboot), in the form they have until their own library is
// linked: nothing is made, the block is not built, no reboot starts.
#include "PAVOServer.h"

extern "C"
{
    NetConfig* pavoNetConfig_Create()
    {
        return nullptr;
    }

    int pavoNetConfig_Destroy(NetConfig*)
    {
        return 0;
    }

    PlatformInfo* pavoPlatformInfo_Create()
    {
        return nullptr;
    }

    int pavoPlatformInfo_Destroy(PlatformInfo*)
    {
        return 0;
    }
}

uint32_t InitSharedMemoryProductInfo(LDEVICE_OBJECT*)
{
    return 0xFFFFFFFFu;
}

bool RebootInMaintenanceMode()
{
    return false;
}
