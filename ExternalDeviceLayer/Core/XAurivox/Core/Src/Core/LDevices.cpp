// Library load and unload, the PCI scan and the recorded boards.
#include "LDevices.h"

#include "AurivoxDevice.h"
#include "CMArray.h"
#include "CMArrayTryAdd.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"
#include "LLiveSet.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnVxd.h"
#include "XContext.h"
#include "XContextCreate.h"
#include "XDevCoreInit.h"
#include "XDevFpga.h"
#include "XInterruptMgr.h"
#include "XInterruptMgr_callback.h"

namespace
{
typedef CMArray<SLDeviceData, SLDeviceData const&> CDeviceDataArray;
typedef CMArray<uint64_t, uint64_t> CPciDeviceArray;
typedef CMArray<SPciBridgeInfo, SPciBridgeInfo const&> CPciBridgeArray;

// Null while the library is not loaded. This pointer doubles as the loaded flag: AurivoxVxd_Init
// refuses when it is set, and the device count is 0 without it.
CDeviceDataArray* sg_pdaoDeviceData = nullptr;
CPciDeviceArray* sg_pdaoPciDevice = nullptr;
CPciBridgeArray* sg_pdaoPciBridge = nullptr;

const int32_t sc_iStateNone = 0x7FFFFFFF;
const int32_t sc_iStateDriverRunning = 2;

// Configuration space of a candidate.
const uint32_t sc_uiCfgId = 0x00;
const uint32_t sc_uiCfgCommand = 0x04;
const uint32_t sc_uiCfgRevision = 0x08;
const uint32_t sc_uiCfgHeader = 0x0C;
const uint32_t sc_uiCfgBar0 = 0x10;
const uint32_t sc_uiCfgBar1 = 0x14;
const uint32_t sc_uiCfgBar2 = 0x18;
const uint32_t sc_uiCfgBar3 = 0x1C;
// The same offset as BAR2: in a bridge's header this register holds the bus numbers instead.
const uint32_t sc_uiCfgBusNumbers = 0x18;
const uint32_t sc_uiCfgSubsystemId = 0x2C;
const uint32_t sc_uiCfgStrap = 0x40;
const uint32_t sc_uiCfgE0 = 0xE0;
const uint32_t sc_uiCommandMemorySpace = 1u << 1;
const uint32_t sc_uiHeaderBridgeBit = 1u << 16; // bit 0 of the header-type byte (0x0E)

// Chip register holding the aperture strap (bits 27-28).
const uint32_t sc_uiApertureStrapRegister = 0x314;
// Laid out as the ID register returns it, vendor in the low half and device in the high half. It
// is tested as a mask, so any device whose ID has these bits set matches.
const uint32_t sc_uiKv5IdMask = (0x0550u << 16) | VLN_PCI_VENDOR_ID;

// Indexed by the two-bit strap code: 32, 64, 128 and 256 MB.
const uint32_t sc_auiApertureSizes[4] = {0x2000000, 0x4000000, 0x8000000, 0x10000000};

uint32_t ReadDword(uint64_t handle, uint32_t offset)
{
    uint32_t value = 0;
    csReadDword(handle, offset, &value);
    return value;
}

// A bus can lie behind several nested bridges, and the last match in scan order wins: with ranges
// 1-5 and then 3-4, bus 3 gives the second bridge. 0 means that no recorded bridge leads to the
// bus.
uint64_t FindParentBridge(uint32_t bus)
{
    uint64_t parent = 0;
    for (int i = 0; i < sg_pdaoPciBridge->GetCount(); ++i)
    {
        const SPciBridgeInfo& bridge = sg_pdaoPciBridge->GetAt(i);
        if (bridge.uiSecondaryBus <= bus && bus <= bridge.uiSubordinateBus)
            parent = bridge.ulHandle;
    }
    return parent;
}

template <class ARRAY> void FreeList(ARRAY*& list)
{
    delete list;
    list = nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Exported functions

extern "C" LStatus Aurivox_Load(void)
{
    return AurivoxVxd_Init(0);
}

// A lite load still maps, creates and records the boards, but skips LDevice_SetupInterface for
// them.
extern "C" LStatus Aurivox_LoadLite(void)
{
    return AurivoxVxd_Init(1);
}

extern "C" LStatus Aurivox_UnLoad(void)
{
    return AurivoxVxd_Cleanup();
}

extern "C" uint32_t Aurivox_GetDeviceCount(void)
{
    return sg_pdaoDeviceData != nullptr ? static_cast<uint32_t>(sg_pdaoDeviceData->GetCount()) : 0;
}

extern "C" LDEVICE_OBJECT* Aurivox_GetDevice(uint32_t index)
{
    // Covers the unloaded state too: the count is then 0, so no index reaches the null list.
    if (index >= Aurivox_GetDeviceCount())
        return nullptr;
    return sg_pdaoDeviceData->GetAt(static_cast<int>(index)).poDevice;
}

// Answers 2 while the driver runs, 0 while it does not, and 0x7FFFFFFF when the state cannot be
// read for want of a device, context or init object.
extern "C" int32_t Aurivox_GetDeviceState(LDEVICE_OBJECT* device)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    XDevCoreInit* init = context != nullptr ? context->GetInitDevice() : nullptr;
    if (!VLN_ASSERT(init != nullptr))
        return sc_iStateNone;
    return init->IsDriverRunning() != 0 ? sc_iStateDriverRunning : 0;
}

// ---------------------------------------------------------------------------
// Load and unload

LStatus AurivoxVxd_Init(int lite)
{
    // A second load would replace the lists and scan every chip again.
    if (!VLN_ASSERT(sg_pdaoDeviceData == nullptr))
        return LStatus_FAIL;
    if (!InitVLNLibrary())
        return LStatus_FAIL;
    LStatus status = LDevice_Init();
    if (status < 0)
        return status;

    // The lists must exist before the scan, because the callback drops what it finds while they
    // are null.
    sg_pdaoDeviceData = new CDeviceDataArray;
    sg_pdaoPciDevice = new CPciDeviceArray;
    sg_pdaoPciBridge = new CPciBridgeArray;

    // The scan only collects handles. Boards are added afterwards, when the bridges are recorded,
    // since FindParentBridge would otherwise miss one reported after its board.
    pciScan(PciScanCallback, nullptr);
    for (int i = 0; i < sg_pdaoPciDevice->GetCount(); ++i)
        TryAddDevice(sg_pdaoPciDevice->GetAt(i), lite);
    // Success does not mean that a board was found: a failed creation leaves the board out, and a
    // failed interface setup is kept in its eStatus.
    return LStatus_OK;
}

LStatus AurivoxVxd_Cleanup()
{
    if (sg_pdaoDeviceData != nullptr)
    {
        for (int i = 0; i < sg_pdaoDeviceData->GetCount(); ++i)
        {
            SLDeviceData& board = (*sg_pdaoDeviceData)[i];
            // The device object ends the board's handles left open (channel
            // handles, sessions, hot-plug queues) before its context goes.
            LDevice_Destroy(board.poDevice);
            board.poDevice = nullptr;
            // Unmapped after the device and its context are gone, as both were built on this
            // register window. The OS services follow, since the context was created with them.
            memUnmap(board.oResources.pucRegisters);
            LDevice_DestroyOsServices(board.poServices);
            board.poServices = nullptr;
        }
    }
    // Deleting a null list does nothing, so this part also runs without a preceding load.
    FreeList(sg_pdaoDeviceData);
    FreeList(sg_pdaoPciDevice);
    FreeList(sg_pdaoPciBridge);
    LDevice_CleanUp();
    return ReleaseVLNLibrary() ? static_cast<LStatus>(1) : LStatus_OK;
}

LStatus Aurivox_SetOption()
{
    return LStatus_UNSUPPORTED;
}

LStatus Aurivox_GetOption()
{
    return LStatus_UNSUPPORTED;
}

int PciScanCallback(uint64_t handle, void*)
{
    const uint32_t header = ReadDword(handle, sc_uiCfgHeader);
    if ((header & sc_uiHeaderBridgeBit) != 0)
    {
        // The secondary bus is in bits 8-15 and the subordinate bus in bits 16-23: 0x00050201
        // means that buses 2 to 5 lie behind this bridge.
        const uint32_t buses = ReadDword(handle, sc_uiCfgBusNumbers);
        SPciBridgeInfo bridge;
        bridge.ulHandle = handle;
        bridge.uiSecondaryBus = (buses >> 8) & 0xFF;
        bridge.uiSubordinateBus = (buses >> 16) & 0xFF;
        // A bridge or function the scan list could not take is not looked at
        // (reported): its board is not loaded.
        if (sg_pdaoPciBridge != nullptr)
            VLN_ASSERT(CMArray_TryAdd(*sg_pdaoPciBridge, bridge));
    }
    else if (sg_pdaoPciDevice != nullptr)
        VLN_ASSERT(CMArray_TryAdd(*sg_pdaoPciDevice, handle));
    return 0;
}

// Turns one scanned function into a recorded board: check the ID, map the registers, create
// services and device, then add it to the list. Each failure undoes what was made up to that
// point, and the scan goes on with the next function.
void TryAddDevice(uint64_t handle, int lite)
{
    if (sg_pdaoDeviceData == nullptr || sg_pdaoPciBridge == nullptr)
        return;

    const uint32_t id = ReadDword(handle, sc_uiCfgId);
    const uint32_t subsystem = ReadDword(handle, sc_uiCfgSubsystemId);
    uint32_t windowSize = 0;
    // Tested before the first write, so the configuration of an unsupported function is left
    // untouched.
    if (LDevice_IsSupported(id, subsystem, &windowSize) != LStatus_OK)
        return;

    // Without memory decoding the chip does not answer at its BAR addresses, and the register read
    // below would not reach it.
    csWriteDword(handle, sc_uiCfgCommand, ReadDword(handle, sc_uiCfgCommand) | sc_uiCommandMemorySpace);
    csWriteDword(handle, sc_uiCfgE0, ReadDword(handle, sc_uiCfgE0) & ~3u);

    // Device << 3 | function, then the bus.
    uint8_t location[4] = {0, 0, 0, 0};
    pciGetLocation(handle, location);
    const uint32_t bus = location[1];
    const uint64_t parent = FindParentBridge(bus);

    const uint8_t revision = static_cast<uint8_t>(ReadDword(handle, sc_uiCfgRevision) & 0xFF);

    const uint32_t bar0 = ReadDword(handle, sc_uiCfgBar0);
    uint32_t bar0High = 0;
    uint32_t registerLow = 0;
    uint32_t registerHigh = 0;
    // Bits 1-2 of a memory BAR equal to 2 mean a 64-bit address, which takes two BARs. With
    // 0xE000000C the test gives 4, so BAR1 is the aperture's high half and the registers are at
    // BAR2 and BAR3. Otherwise the registers are at BAR1 and both high halves stay 0.
    if ((bar0 & 6) == 4)
    {
        bar0High = ReadDword(handle, sc_uiCfgBar1);
        registerLow = ReadDword(handle, sc_uiCfgBar2);
        registerHigh = ReadDword(handle, sc_uiCfgBar3);
    }
    else
        registerLow = ReadDword(handle, sc_uiCfgBar1);

    // The low byte holds flags, not address bits: high 1 and low 0xF0000004 give 0x1F0000000.
    const uint64_t registerAddress = (static_cast<uint64_t>(registerHigh) << 32) | (registerLow & ~0xFFu);
    unsigned char* registers = static_cast<unsigned char*>(memMap64(registerAddress, windowSize, 0));
    // Nothing else has been made for this function yet: skip it.
    if (registers == nullptr)
        return;

    uint32_t code = 0;
    // These chips show the strap in a mapped register, hence the read after the mapping; the
    // others have it in configuration space. A register value of 0x10000000 shifted right by 27
    // gives 2, an aperture of 128 MB.
    if ((id & sc_uiKv5IdMask) == sc_uiKv5IdMask)
        code = (*reinterpret_cast<volatile const uint32_t*>(registers + sc_uiApertureStrapRegister) >> 27) & 3;
    else
        code = ReadDword(handle, sc_uiCfgStrap) & 3;
    const uint32_t apertureSize = sc_auiApertureSizes[code];

    tagPciResourceInfo record;
    record.ulUserData = handle;
    record.pfnReadByte = CfgReadByte;
    record.pfnReadDword = CfgReadDword;
    record.pfnWriteByte = CfgWriteByte;
    record.pfnWriteDword = CfgWriteDword;
    record.pucRegisters = registers;
    record.uiRegistersSize = windowSize;
    record.ulRegistersAddress = registerAddress;
    record.uiApertureSize = apertureSize;
    record.ulApertureAddress = (static_cast<uint64_t>(bar0High) << 32) | (bar0 & 0xFF000000u);
    record.ucRevision = revision;
    record.uiBus = bus;
    // The location byte packs both numbers: 0x1A is device 3, function 2.
    record.uiDevice = (location[0] >> 3) & 0x1F;
    record.uiFunction = location[0] & 7;
    // The index this board takes in the list, provided that nothing is added between here and the
    // TryAdd below.
    record.uiChipIndex = static_cast<uint32_t>(sg_pdaoDeviceData->GetCount());
    record.uiMaxApertureSize = apertureSize;
    record.ulBridgeUserData = parent;

    OsServices* services = LDevice_CreateOsServices();
    LDEVICE_OBJECT* device = nullptr;
    LStatus status = LDevice_Create(&record, services, &device);
    // Negative values are failures. LDevice_Create does not take over the services or the mapping,
    // so both are released here.
    if (status < 0)
    {
        LDevice_DestroyOsServices(services);
        memUnmap(registers);
        return;
    }
    // A status that is neither failure nor LStatus_OK keeps the board in the list without setting
    // up its interface.
    if (status == LStatus_OK && lite == 0)
        status = LDevice_SetupInterface(device, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);

    // Recorded even when the interface setup failed, so that AurivoxVxd_Cleanup still tears the
    // board down.
    SLDeviceData board;
    board.oResources = record;
    board.poDevice = device;
    board.eStatus = status;
    board.poServices = services;
    // A board the list could not take would be left running unreachable:
    // it goes again, as a board whose creation failed.
    if (!VLN_ASSERT(CMArray_TryAdd(*sg_pdaoDeviceData, board)))
    {
        // The same order as in AurivoxVxd_Cleanup: the device goes before the services and the
        // mapping it uses.
        LDevice_Destroy(device);
        LDevice_DestroyOsServices(services);
        memUnmap(registers);
    }
}

// Points into the list itself, so the pointer must not be used after the unload.
const SLDeviceData* LDevice_GetDeviceData(uint32_t index)
{
    if (index >= Aurivox_GetDeviceCount())
        return nullptr;
    return &sg_pdaoDeviceData->GetAt(static_cast<int>(index));
}

// ---------------------------------------------------------------------------
// Device operations

LStatus LDevice_Init()
{
    IocMgr::Init();
    // Objects the device layer destroys leave the IOC layer's live objects.
    LLiveSet::SetRemovalHook(IocLiveObjects_Forget);
    XContextCreate_Init();
    return LStatus_OK;
}

LStatus LDevice_CleanUp()
{
    IocMgr::CleanUp();
    // Withdrawn so that a buffer object deleted after the unload no longer calls into the IOC
    // layer.
    LLiveSet::SetRemovalHook(nullptr);
    XContextCreate_CleanUp();
    return LStatus_OK;
}

// windowSize may be null and is written only for a supported device; callers initialise it
// themselves.
LStatus LDevice_IsSupported(uint32_t deviceVendor, uint32_t subsystem, uint32_t* windowSize)
{
    uint32_t size = 0;
    LStatus status = XContext_IsSupported(deviceVendor, subsystem, size);
    if (status == LStatus_OK && windowSize != nullptr)
        *windowSize = size;
    return status;
}

// *device is set only when a valid object was made. The services stay the caller's on each path,
// including failure.
LStatus LDevice_Create(tagPciResourceInfo* info, OsServices* services, LDEVICE_OBJECT** device)
{
    if (!VLN_ASSERT(info != nullptr) || !VLN_ASSERT(device != nullptr) || !VLN_ASSERT(services != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = nullptr;
    LStatus status = XContextCoreCreate(*info, services, context);
    if (context == nullptr)
        return status;
    CAurivoxDevice* made = new CAurivoxDevice(context);
    if (!made->IsValid())
    {
        // The object's destructor still reads the context: it goes first.
        LDevice_Destroy(made);
        return LStatus_FAIL;
    }
    *device = made;
    return status;
}

// Second stage after LDevice_Create. The handle managers are created after the context's devices,
// whatever status that step returned, and the status goes back to the caller.
LStatus LDevice_SetupInterface(LDEVICE_OBJECT* device, tagXMmInt* hostMemory, void* hostMemoryData, tagXIrqInt* hostIrq,
                               void* hostIrqData, uint32_t* counterTable, uint64_t counterTableAddress,
                               uint32_t counterCount, uint32_t counterValue)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_INVALID_PARAM;
    LStatus status = XContextDevicesCreate(*context, hostMemory, hostMemoryData, hostIrq, hostIrqData, counterTable,
                                           counterTableAddress, counterCount, counterValue);
    device->CreateHandleManagers();
    return status;
}

LStatus LDevice_Destroy(LDEVICE_OBJECT* device)
{
    if (device == nullptr)
        return LStatus_INVALID_PARAM;
    // Fetched before the delete, since the object cannot be asked afterwards. The context is
    // destroyed second because the device's destructor still reads it.
    XContext* context = device->GetXContext();
    delete device;
    if (context != nullptr)
        XContextDestroy(context);
    return LStatus_OK;
}

LStatus LDevice_InitializeHardware(LDEVICE_OBJECT* device)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_INVALID_PARAM;
    return static_cast<LStatus>(context->InitializeCore());
}

// Interrupts are off during the reset, so that no handler meets devices in a half-reset state.
// They are enabled afterwards even when the reset reports a failure.
LStatus LDevice_ResetDevices(LDEVICE_OBJECT* device, int mode)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    XInterruptMgr* manager = context != nullptr ? context->m_poInterruptMgr : nullptr;
    if (!VLN_ASSERT(manager != nullptr))
        return LStatus_INVALID_PARAM;
    if (manager->IsEnabled())
        manager->Disable();
    const int result = context->ResetDevices(mode);
    manager->Enable();
    return static_cast<LStatus>(result);
}

// Only a manager of the callback type accepts interrupts delivered from outside; any other type,
// or no manager, gives LStatus_UNSUPPORTED. A zero from the manager becomes LStatus_FAIL.
LStatus LDevice_OnInterrupt(LDEVICE_OBJECT* device)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    if (context == nullptr || context->m_poInterruptMgr == nullptr ||
        context->m_poInterruptMgr->GetType() != XInterruptMgr::eTypeCallback)
        return LStatus_UNSUPPORTED;
    return context->m_poInterruptMgr->OnInterrupt() != 0 ? LStatus_OK : LStatus_FAIL;
}

// Sets a static flag, so it applies to the whole process and not to one board; nothing here clears
// it again.
LStatus LDevice_UnlockFpgaSupport()
{
    XDevFpga::m_sbForceFpgaSupport = 1;
    return LStatus_OK;
}

LStatus LDevice_SetMessagePrefix(const char* text)
{
    OsServices::SetMsgPrefix(text);
    return LStatus_OK;
}

LStatus LDevice_SetMessageLevel(int error, int user, int debug)
{
    OsServices::SetMsgLevel(error, user, debug);
    return LStatus_OK;
}

LStatus LDevice_CleanUpInterface()
{
    return LStatus_OK;
}

XContext* LDevice_GetXContext(LDEVICE_OBJECT* device)
{
    return device != nullptr ? device->GetXContext() : nullptr;
}

// The pointer is borrowed: the services are still released by whoever created them, after the
// device is destroyed.
LStatus LDevice_GetOsServices(LDEVICE_OBJECT* device, OsServices** services)
{
    if (device == nullptr || services == nullptr)
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    if (context == nullptr || context->m_poOs == nullptr)
        return LStatus_FAIL;
    *services = context->m_poOs;
    return LStatus_OK;
}

// Pair each call with LDevice_DestroyOsServices, after the context that uses the services is gone.
OsServices* LDevice_CreateOsServices()
{
    return new OsServices(nullptr);
}

void LDevice_DestroyOsServices(OsServices* services)
{
    delete services;
}
