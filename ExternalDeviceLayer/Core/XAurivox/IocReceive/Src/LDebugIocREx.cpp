// Receive handlers of the debug traces: a board's trace ring and the trace
// string table read out, their sizes, and the clearing of the ring.
#include "IocItems.h"

namespace LDebugHandlers
{
IOC_ITEMS(LDebug_ClearTraceData, IocDevice)
IOC_ITEMS(LDebug_GetTraceData, IocDevice, IocU32, IocArea, IocU64Out)
IOC_ITEMS(LDebug_GetTraceBuffSize, IocDevice, IocU32Out)
IOC_ITEMS(LDebug_GetTraceTotalSize, IocDevice, IocU32Out)
IOC_ITEMS(LDebug_GetTraceStringTable, IocDevice, IocU32, IocArea)
IOC_ITEMS(LDebug_GetTraceStringTableSize, IocDevice, IocU32Out)

const SIocRegistration sc_asRegisterIocEx[] = {
    IOC_ROW(LDebug_ClearTraceData) IOC_ROW(LDebug_GetTraceData) IOC_ROW(LDebug_GetTraceBuffSize)
        IOC_ROW(LDebug_GetTraceTotalSize) IOC_ROW(LDebug_GetTraceStringTable) IOC_ROW(LDebug_GetTraceStringTableSize)};
} // namespace LDebugHandlers

void LDebugRegisterIocEx(IocMgr& mgr)
{
    const SIocCommandList list = {LDebugHandlers::sc_asRegisterIocEx,
                                  sizeof(LDebugHandlers::sc_asRegisterIocEx) /
                                      sizeof(LDebugHandlers::sc_asRegisterIocEx[0])};
    IocRegister(mgr, list);
}
