// The board-context factory: the only way a board context comes into being.
//
// A process-wide table of construction bundles holds one row per chip family
// (only the Kv5 row exists): the family's construction object (the prototype,
// owned by the table) and the four factories of its hardware access, buffer,
// counter and interrupt managers. A board's context gets a heap copy of its
// row whose construction object is a clone of the prototype; the copy lives
// in the context's construction slot and goes with XContextDestroy.
//
//   XContextCreate_Init();
//   XContext* context = nullptr;
//   if (XContextCoreCreate(info, &os, context) == 0)          // core built
//       XContextDevicesCreate(*context, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0);
//   XContextDestroy(context);
//   XContextCreate_CleanUp();
//
// No locks: the table is made and freed by the thread that loads and unloads
// the library, and boards are created and destroyed one at a time.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "PciResourceInfo.h"

class OsServices;
class XContext;
class XContextConstruct;
class XHwAccess;
class XBufferMgr;
class XCounterMgr;
class XInterruptMgr;
class XDevHmc;

struct XConstructionBundle
{
    XContextConstruct* poConstruct;
    XHwAccess* (*pfnCreateHwAccess)(OsServices& os, tagPciResourceInfo const& info);
    XBufferMgr* (*pfnCreateBufferMgr)(XContext& context);
    XCounterMgr* (*pfnCreateCounterMgr)(XContext& context, uint32_t* table, uint32_t count, uint32_t value);
    XInterruptMgr* (*pfnCreateInterruptMgr)(XContext& context, XDevHmc* hmc);
    uint32_t uiRegisterWindowSize;
};

typedef CMArray<XConstructionBundle, XConstructionBundle const&> CConstructionBundleArray;

// Null while the factory is not initialised.
extern CConstructionBundleArray* g_pdapoConstructionBundle;

// 0; a second call keeps the one table.
LStatus XContextCreate_Init();
// -1 with the assertion report when there is no table, else 0.
LStatus XContextCreate_CleanUp();
// 0 with the supporting row's register-window size, -10 when no row supports
// the function, -1 without a table.
LStatus XContext_IsSupported(uint32_t deviceVendor, uint32_t subsystem, uint32_t& registerWindowSize);

// First stage. services: the board's OsServices. Non-negative status of the
// core build with the new context, or a negative status with a null context.
LStatus XContextCoreCreate(tagPciResourceInfo const& info, void* services, XContext*& context);
// Second stage: device services, then every other device. 0, or -1.
LStatus XContextDevicesCreate(XContext& context, tagXMmInt const* hostMemory, void* hostMemoryData,
                              tagXIrqInt const* hostIrq, void* hostIrqData, uint32_t* counterTable,
                              uint64_t counterTableAddress, uint32_t counterCount, uint32_t counterValue);
// -1 for null; else stops interrupts, frees the bundle copy and the context; 0.
LStatus XContextDestroy(XContext* context);

// The Kv5 row's factories.
XHwAccess* CreateHwAccessKv5(OsServices& os, tagPciResourceInfo const& info);
XBufferMgr* CreateBufferMgrKv5(XContext& context);
XCounterMgr* CreateCounterMgrKv5(XContext& context, uint32_t* table, uint32_t count, uint32_t value);
XInterruptMgr* CreateInterruptMgrKv5(XContext& context, XDevHmc* hmc);

// The bundle copy of a context (null before the core stage has stored it).
XConstructionBundle* XContext_GetConstructionBundle(XContext& context);
