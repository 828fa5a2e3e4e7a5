// The library's own device operations behind the load and the unload: board
// creation, interface set-up and destruction, hardware initialisation and
// reset, one interrupt pass and the message settings. Not exported.
//
// Run on the thread that loads or unloads, beside no other call of the interface.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LStatus.h"
#include "PciResourceInfo.h"

class OsServices;
class XContext;

// One PCI-to-PCI bridge found by the scan.
struct SPciBridgeInfo
{
    uint64_t ulHandle;
    uint32_t uiSecondaryBus;
    uint32_t uiSubordinateBus;
};

// One recorded board.
struct SLDeviceData
{
    tagPciResourceInfo oResources;
    LDEVICE_OBJECT* poDevice;
    LStatus eStatus; // of the interface set-up, or of the creation when no set-up ran
    OsServices* poServices;
};

LStatus AurivoxVxd_Init(int lite);
LStatus AurivoxVxd_Cleanup();
LStatus Aurivox_SetOption();
LStatus Aurivox_GetOption();
// Files one scanned function under bridges or devices; 0.
int PciScanCallback(uint64_t handle, void* user);
// Examines one function and records it as a board when supported.
void TryAddDevice(uint64_t handle, int lite);

LStatus LDevice_Init();
LStatus LDevice_CleanUp();
LStatus LDevice_IsSupported(uint32_t deviceVendor, uint32_t subsystem, uint32_t* windowSize);
LStatus LDevice_Create(tagPciResourceInfo* info, OsServices* services, LDEVICE_OBJECT** device);
LStatus LDevice_SetupInterface(LDEVICE_OBJECT* device, tagXMmInt* hostMemory, void* hostMemoryData, tagXIrqInt* hostIrq,
                               void* hostIrqData, uint32_t* counterTable, uint64_t counterTableAddress,
                               uint32_t counterCount, uint32_t counterValue);
LStatus LDevice_Destroy(LDEVICE_OBJECT* device);
LStatus LDevice_InitializeHardware(LDEVICE_OBJECT* device);
LStatus LDevice_ResetDevices(LDEVICE_OBJECT* device, int mode);
LStatus LDevice_OnInterrupt(LDEVICE_OBJECT* device);
LStatus LDevice_UnlockFpgaSupport();
LStatus LDevice_SetMessagePrefix(const char* text);
LStatus LDevice_SetMessageLevel(int error, int user, int debug);
LStatus LDevice_CleanUpInterface();
XContext* LDevice_GetXContext(LDEVICE_OBJECT* device);
// The OsServices of the board's context: -2 for a null device or output, -1
// for a device without context or a context without services.
LStatus LDevice_GetOsServices(LDEVICE_OBJECT* device, OsServices** services);
OsServices* LDevice_CreateOsServices();
void LDevice_DestroyOsServices(OsServices* services);

// The recorded boards (null while not loaded).
const SLDeviceData* LDevice_GetDeviceData(uint32_t index);
