/*
 * Builds board contexts in two stages and takes them down again. The core stage matches the PCI
 * ids against the bundle table, clones the matching construction object, creates the hardware
 * access and fills in the board record. The device stage works from the bundle stored in the
 * context: it makes the buffer, interrupt and counter managers, registers them and has the
 * remaining devices built. The table must exist before the core stage runs, and the core stage
 * must have succeeded before the device stage. Until registration succeeds, a failing device stage
 * deletes the managers it made; afterwards they are left to the context.
 */
#include "XContextCreate.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XBoard.h"
#include "XBufferMgr_Kv5.h"
#include "XBufferMgr_XMmInt.h"
#include "XContext.h"
#include "XContextConstruct_Kv5.h"
#include "XCounterMgr.h"
#include "XDevHmc.h"
#include "XHwAccess.h"
#include "XHwAccessAlloc.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptAlgo_Kv5A1.h"
#include "XInterruptIrq_Kv5.h"
#include "XInterruptMgr_XIrqInt.h"
#include "XInterruptMgr_callback.h"

CConstructionBundleArray* g_pdapoConstructionBundle = nullptr;

namespace
{
const uint32_t sc_uiKv5RegisterWindowSize = 0x10000;

// Configuration dwords read by the core stage.
const unsigned int sc_uiCfgDeviceVendor = 0x00;
const unsigned int sc_uiCfgCommand = 0x04;
const unsigned int sc_uiCfgSubsystem = 0x2C;
const unsigned int sc_uiCommandMemorySpace = 1u << 1;

// HST0_UNIQUEID: uniquerevid in bits 4-7.
const unsigned int sc_uiHST0_UNIQUEID = 0x328;

// Board-flags bit of the low-latency A1 interrupt option.
const unsigned int sc_uiBoardFlagLowLatency = 1u << 6;
const uint32_t sc_uiBoardInfoSize = 344;

inline bool Has(const void* pointer)
{
    return pointer != nullptr;
}

// Accepts null, and a bundle whose construction object is still null, so failure paths can call it
// at any point. The reference lets it clear the caller's pointer too.
void DeleteBundle(XConstructionBundle*& bundle)
{
    if (bundle == nullptr)
        return;
    delete bundle->poConstruct;
    bundle->poConstruct = nullptr;
    delete bundle;
    bundle = nullptr;
}

// Services, hardware access and board record that every second-stage factory needs.
bool HasCoreServices(XContext& context)
{
    // Stops at the first missing service, so only that one is reported.
    return VLN_ASSERT(context.m_poHwAccess != nullptr) && VLN_ASSERT(context.m_poOs != nullptr) &&
           VLN_ASSERT(context.m_poBoard != nullptr);
}
// A device stage that fails deletes the managers it made itself. The
// management controllers let go of them first (they keep both the buffer
// manager and, managing the interrupts, the interrupt manager they added
// their handlers to), so that the board stays usable for what was built; the
// interrupt manager goes first so that its threads are joined before anything
// they might reach goes away.
void DeleteStageManagers(XDevHmc* hmc, XBufferMgr* bufferMgr, XInterruptMgr* interruptMgr, XCounterMgr* counterMgr)
{
    if (hmc != nullptr)
    {
        // Without an interrupt manager from this stage the controller's interrupt handler is left
        // as it is.
        if (interruptMgr != nullptr)
            hmc->SetInterruptHandler(nullptr);
        hmc->SetBufferMgr(nullptr);
    }
    // Deleting null does nothing, so callers pass null for the managers they have not made yet.
    delete interruptMgr;
    delete counterMgr;
    delete bufferMgr;
}

} // namespace

// Either the table exists with its row or the pointer is null again: when the row cannot be added,
// the prototype and the table are both freed, and a later call can start afresh.
LStatus XContextCreate_Init()
{
    if (g_pdapoConstructionBundle != nullptr)
        return LStatus_OK;
    g_pdapoConstructionBundle = new CConstructionBundleArray;
    XConstructionBundle kv5;
    kv5.poConstruct = new XContextConstructKv5();
    kv5.pfnCreateHwAccess = CreateHwAccessKv5;
    kv5.pfnCreateBufferMgr = CreateBufferMgrKv5;
    kv5.pfnCreateCounterMgr = CreateCounterMgrKv5;
    kv5.pfnCreateInterruptMgr = CreateInterruptMgrKv5;
    kv5.uiRegisterWindowSize = sc_uiKv5RegisterWindowSize;
    // The table stores the row by value, prototype pointer included. After a successful add the
    // prototype therefore belongs to the table and must not be deleted through the local row.
    if (!CMArray_TryAdd(*g_pdapoConstructionBundle, kv5))
    {
        delete kv5.poConstruct;
        delete g_pdapoConstructionBundle;
        g_pdapoConstructionBundle = nullptr;
        return LStatus_OUT_OF_MEMORY;
    }
    return LStatus_OK;
}

// Frees only the table and its prototypes. Contexts already made carry their own bundle, and
// neither the device stage nor XContextDestroy reads the table.
LStatus XContextCreate_CleanUp()
{
    if (!VLN_ASSERT(g_pdapoConstructionBundle != nullptr))
        return LStatus_FAIL;
    for (int i = 0; i < g_pdapoConstructionBundle->GetCount(); ++i)
    {
        XConstructionBundle& row = (*g_pdapoConstructionBundle)[i];
        // A row is a plain struct without a destructor, so RemoveAll would drop the pointer
        // without freeing the prototype.
        delete row.poConstruct;
        row.poConstruct = nullptr;
    }
    g_pdapoConstructionBundle->RemoveAll();
    delete g_pdapoConstructionBundle;
    g_pdapoConstructionBundle = nullptr;
    return LStatus_OK;
}

LStatus XContext_IsSupported(uint32_t deviceVendor, uint32_t subsystem, uint32_t& registerWindowSize)
{
    if (!VLN_ASSERT(g_pdapoConstructionBundle != nullptr))
        return LStatus_FAIL;
    for (int i = 0; i < g_pdapoConstructionBundle->GetCount(); ++i)
    {
        const XConstructionBundle& row = g_pdapoConstructionBundle->GetAt(i);
        if (!VLN_ASSERT(row.poConstruct != nullptr))
            continue;
        // Written before the row is asked, so the value counts only when LStatus_OK is returned.
        registerWindowSize = row.uiRegisterWindowSize;
        if (row.poConstruct->IsSupported(deviceVendor, subsystem) != 0)
            return LStatus_OK;
    }
    return LStatus_UNSUPPORTED;
}

XConstructionBundle* XContext_GetConstructionBundle(XContext& context)
{
    return static_cast<XConstructionBundle*>(context.m_pvConstructRecord);
}

// A single ok flag carries the outcome: after the first failure the later steps are skipped and
// one exit cleans up whatever exists. The caller's context stays null until everything has
// succeeded.
LStatus XContextCoreCreate(tagPciResourceInfo const& info, void* services, XContext*& context)
{
    OsServices* os = static_cast<OsServices*>(services);
    XConstructionBundle* bundle = nullptr;
    XContext* made = nullptr;
    context = nullptr;

    bool ok = VLN_ASSERT(os != nullptr);
    if (ok && info.ulApertureAddress == 0)
    {
        OsServices::WriteErrorMsg("Kv5 has an incorrect config space. Cannot access memory.\n");
        OsServices::WriteErrorMsg("The device was probably reset by the system processor.\n");
        ok = VLN_ASSERT(false);
    }
    if (ok && info.ulRegistersAddress == 0)
    {
        OsServices::WriteErrorMsg("Kv5 has an incorrect config space. Cannot access registers.\n");
        OsServices::WriteErrorMsg("The device was probably reset by the system processor.\n");
        ok = VLN_ASSERT(false);
    }

    unsigned int deviceVendor = 0;
    unsigned int subsystem = 0;
    void* user = PciResource_HandleToUser(info.ulUserData);
    if (ok)
    {
        info.pfnReadDword(user, sc_uiCfgDeviceVendor, &deviceVendor);
        info.pfnReadDword(user, sc_uiCfgSubsystem, &subsystem);

        bundle = new XConstructionBundle();
        bundle->poConstruct = nullptr;
        const int rows = g_pdapoConstructionBundle != nullptr ? g_pdapoConstructionBundle->GetCount() : 0;
        // The first row that supports the ids wins, since a non-null construction object ends the
        // loop. A missing table counts as zero rows and ends in the assertion after it.
        for (int i = 0; i < rows && bundle->poConstruct == nullptr; ++i)
        {
            const XConstructionBundle& row = g_pdapoConstructionBundle->GetAt(i);
            if (!VLN_ASSERT(row.poConstruct != nullptr))
                continue;
            if (row.poConstruct->IsSupported(deviceVendor, subsystem) == 0)
                continue;
            *bundle = row;
            // The row copy has just brought in the table's own prototype pointer. It must be
            // replaced by a clone, or DeleteBundle would later free the prototype under the table.
            bundle->poConstruct = row.poConstruct->CreateClone();
        }
        ok = VLN_ASSERT(bundle->poConstruct != nullptr);
    }

    XHwAccess* hwAccess = nullptr;
    if (ok)
    {
        hwAccess = bundle->pfnCreateHwAccess(*os, info);
        ok = VLN_ASSERT(hwAccess != nullptr);
    }
    if (ok)
    {
        unsigned int command = 0;
        info.pfnReadDword(user, sc_uiCfgCommand, &command);
        // Sets the memory-space bit, without which a PCI function does not answer memory accesses,
        // and writes the other bits back as read: 0x0004 becomes 0x0006.
        info.pfnWriteDword(user, sc_uiCfgCommand, command | sc_uiCommandMemorySpace);

        // The context owns the hardware access from here on, whatever happens.
        made = new XContext(os, hwAccess);
        ok = VLN_ASSERT(made->m_poBoard != nullptr);
    }
    if (!ok)
    {
        VLN_ASSERT(false);
        // The context has not been given the bundle yet, so the two are freed separately; either
        // may still be null here.
        DeleteBundle(bundle);
        delete made;
        return LStatus_FAIL;
    }

    XBoard& board = *made->m_poBoard;
    // The dword holds the device id in its upper half and the vendor id in its lower: 0x12345678
    // gives device 0x1234 and vendor 0x5678.
    board.SetPciDeviceId(static_cast<uint16_t>(deviceVendor >> 16));
    board.SetPciVendorId(static_cast<uint16_t>(deviceVendor & 0xFFFF));
    board.SetPciSubSystemId(subsystem);
    // Read from the register accessor and not from info.ucRevision, because CreateHwAccessKv5 may
    // have replaced the latter with the chip's own value.
    board.SetAsicRev(made->m_poHwAccess->m_poRegAccess->m_uiRevision);
    board.SetPciMemAddr(info.ulApertureAddress);
    board.SetPciRegAddr(info.ulRegistersAddress);
    board.SetPciBusNumber(info.uiBus);
    board.SetPciDeviceNumber(info.uiDevice);
    board.SetPciFunctionNumber(info.uiFunction);
    board.SetChipIndex(info.uiChipIndex);
    // Shifting by 20 divides by 1 MiB and drops any remainder: 0x10000000 is recorded as 256.
    board.SetMaxApertureSize(info.uiMaxApertureSize >> 20);

    LStatus status = bundle->poConstruct->BuildCoreContext(*made);
    if (status < 0)
    {
        VLN_ASSERT(false);
        delete made;
        DeleteBundle(bundle);
        return status;
    }
    // From here the context carries the bundle: the device stage looks it up there and
    // XContextDestroy frees it.
    made->m_pvConstructRecord = bundle;
    context = made;
    return status;
}

// The order of the steps matters: the controller gets the buffer manager first, then decides the
// interrupt mode, and registration needs all three managers. A failure up to registration deletes
// the managers made here. A failure in the last step leaves them registered, so the caller cleans
// up with XContextDestroy.
LStatus XContextDevicesCreate(XContext& context, tagXMmInt const* hostMemory, void* hostMemoryData,
                              tagXIrqInt const* hostIrq, void* hostIrqData, uint32_t* counterTable,
                              uint64_t counterTableAddress, uint32_t counterCount, uint32_t counterValue)
{
    XConstructionBundle* bundle = XContext_GetConstructionBundle(context);
    if (!VLN_ASSERT(bundle != nullptr) || !VLN_ASSERT(bundle->poConstruct != nullptr) || !HasCoreServices(context))
        return LStatus_FAIL;
    OsServices& os = *context.m_poOs;
    XHwAccess& hwAccess = *context.m_poHwAccess;
    const int primaryBus = context.m_poBoard->IsSystemProcessorOnPrimaryBus();

    // 1. Buffer manager.
    XBufferMgr* bufferMgr = nullptr;
    // The host interface is used only when both its table and its data are given; with one alone
    // the family's own factory is used. The interrupt interface below follows the same rule.
    if (Has(hostMemory) && Has(hostMemoryData))
        bufferMgr = new XBufferMgr_XMmInt(*hostMemory, hostMemoryData);
    else
        bufferMgr = bundle->pfnCreateBufferMgr(context);
    if (!VLN_ASSERT(bufferMgr != nullptr))
        return LStatus_FAIL;

    // 2. Management controllers.
    XDevHmc* hmc = static_cast<XDevHmc*>(context.GetXDevice(XDev::eTypeHmc, 0));
    // A board without a controller is valid: it skips this step and takes the second interrupt
    // branch.
    if (hmc != nullptr)
        hmc->SetBufferMgr(bufferMgr);

    // 3. Interrupt mode.
    const bool hostIrqGiven = Has(hostIrq) && Has(hostIrqData);
    XInterruptMgr* interruptMgr = nullptr;
    if (hmc != nullptr && hmc->IsInterruptManage() != 0)
    {
        tagLBoard_Info info;
        // Cleared first, so a field that GetBoardInfo leaves alone, ucFlags among them, reads as
        // zero.
        VlnTools_memset(&info, 0, sizeof(info));
        info.uiSize = sc_uiBoardInfoSize;
        if (!VLN_ASSERT(context.m_poBoard->GetBoardInfo(info) >= 0))
        {
            DeleteStageManagers(hmc, bufferMgr, nullptr, nullptr);
            return LStatus_FAIL;
        }
        // The counter address is offered to the controller only when the board flag is set. If the
        // controller declines, setup goes on with ordinary A1 interrupts; that is no error.
        if ((info.ucFlags & sc_uiBoardFlagLowLatency) != 0 &&
            hmc->SetCounterHwAddr(counterTableAddress, counterTable) != 0)
            OsServices::WriteMsg("A1 Low Latency Interrupts Enabled\n");
        else
            OsServices::WriteMsg("A1 Interrupts Enabled\n");
        if (hostIrqGiven)
        {
            XInterruptAlgo* algo = new XInterruptAlgo_Kv5A1(hwAccess, *hmc);
            interruptMgr = new XInterruptMgr_XIrqInt(os, *hostIrq, hostIrqData, new XInterruptIrq_Kv5(), algo);
            // Initialised only once the manager has been constructed over it, the same order as in
            // CreateInterruptMgrKv5.
            algo->Init();
        }
        else
            interruptMgr = bundle->pfnCreateInterruptMgr(context, hmc);
    }
    else
    {
        if (hmc != nullptr)
            OsServices::WriteMsg("A0 Interrupts Enabled\n");
        if (hostIrqGiven)
        {
            // Host interrupts without a controller managing them are reported here, but the
            // manager is still built, over the A0 algorithm.
            VLN_ASSERT(false);
            XInterruptAlgo* algo = new XInterruptAlgo_Kv5(hwAccess, primaryBus);
            interruptMgr = new XInterruptMgr_XIrqInt(os, *hostIrq, hostIrqData, new XInterruptIrq_Kv5(), algo);
            algo->Init();
        }
        else
            interruptMgr = bundle->pfnCreateInterruptMgr(context, hmc);
    }
    if (!VLN_ASSERT(interruptMgr != nullptr))
    {
        DeleteStageManagers(hmc, bufferMgr, nullptr, nullptr);
        return LStatus_FAIL;
    }

    // 4. Counter manager.
    XCounterMgr* counterMgr = bundle->pfnCreateCounterMgr(context, counterTable, counterCount, counterValue);
    // The interrupt manager already exists at this point, so it is passed along for deletion and
    // the controller is detached from it.
    if (!VLN_ASSERT(counterMgr != nullptr))
    {
        DeleteStageManagers(hmc, bufferMgr, interruptMgr, nullptr);
        return LStatus_FAIL;
    }

    // 5. Device services. A refusal leaves the managers with nobody.
    if (!VLN_ASSERT(context.RegisterDeviceServices(bufferMgr, counterMgr, interruptMgr) >= 0))
    {
        DeleteStageManagers(hmc, bufferMgr, interruptMgr, counterMgr);
        return LStatus_FAIL;
    }

    // 6. Every other device of the board.
    if (!VLN_ASSERT(bundle->poConstruct->BuildDevices(context) >= 0))
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XContextDestroy(XContext* context)
{
    if (!VLN_ASSERT(context != nullptr))
        return LStatus_FAIL;
    // Interrupts stop before anything is freed, so no handler runs into a half-deleted board. The
    // pointer is null for a context that never got its device services, which can be destroyed as
    // well.
    if (context->m_poInterruptMgr != nullptr)
        context->m_poInterruptMgr->Disable();
    XConstructionBundle* bundle = XContext_GetConstructionBundle(*context);
    // Cleared before the bundle is freed, so the context holds no dangling pointer while it is
    // being deleted.
    context->m_pvConstructRecord = nullptr;
    DeleteBundle(bundle);
    delete context;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Kv5 factories

XHwAccess* CreateHwAccessKv5(OsServices& os, tagPciResourceInfo const& info)
{
    // The configuration-space revision is the fallback when the registers are not mapped or the
    // window is too short.
    uint32_t revision = info.ucRevision;
    // The window must reach 0x328 + 4 = 0x32C bytes for the whole 32-bit read to stay inside it.
    if (info.pucRegisters != nullptr && info.uiRegistersSize >= sc_uiHST0_UNIQUEID + 4)
    {
        // Volatile makes the compiler perform a real read of the device register.
        const uint32_t uniqueId = *reinterpret_cast<volatile const uint32_t*>(info.pucRegisters + sc_uiHST0_UNIQUEID);
        // Bits 4-7 hold the revision: a value of 0x000000A3 gives 0xA, which is 10.
        const uint32_t registerRevision = (uniqueId >> 4) & 0xF;
        if (registerRevision != info.ucRevision)
            OsServices::WriteMsg("Internal Chip revision is %d, but the configspace reports %d",
                                 static_cast<int>(registerRevision), static_cast<int>(info.ucRevision));
        // When the two sources differ, the register wins and the mismatch is only logged.
        revision = registerRevision;
    }
    return XHwAccessAlloc_Create(os, info, revision);
}

XBufferMgr* CreateBufferMgrKv5(XContext& context)
{
    if (!HasCoreServices(context))
        return nullptr;
    return new XBufferMgr_Kv5(*context.m_poHwAccess, *context.m_poOs,
                              context.m_poBoard->IsSystemProcessorOnPrimaryBus());
}

XCounterMgr* CreateCounterMgrKv5(XContext& context, uint32_t* table, uint32_t count, uint32_t value)
{
    return new XCounterMgr(context.GetRefCntDevice(), table, count, value);
}

// Makes the interrupt manager used when the host supplies no interrupt interface. A missing core
// service gives null, which the device stage treats as failure.
XInterruptMgr* CreateInterruptMgrKv5(XContext& context, XDevHmc* hmc)
{
    if (!HasCoreServices(context))
        return nullptr;
    const int primaryBus = context.m_poBoard->IsSystemProcessorOnPrimaryBus();
    XInterruptAlgo* algo = nullptr;
    // The same test as in the device stage, so the algorithm fits the mode logged there; a null
    // controller counts as not managing interrupts.
    if (hmc == nullptr || hmc->IsInterruptManage() == 0)
        algo = new XInterruptAlgo_Kv5(*context.m_poHwAccess, primaryBus);
    else
        algo = new XInterruptAlgo_Kv5A1SoftInt(*context.m_poHwAccess, *hmc, primaryBus);
    XInterruptMgr_callback* manager = new XInterruptMgr_callback(*context.m_poOs, algo);
    algo->Init();
    // Comes after Init, so the thread is not enabled over an algorithm that is not set up yet.
    manager->EnableInternalThread();
    return manager;
}
