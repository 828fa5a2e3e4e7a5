// Receive handlers of the debug traces: a board's trace ring and the trace
// string table read out, their sizes, and the clearing of the ring.
#include "IocCall.h"
#include "IocInterface.h"
#include "IocMgr.h"

void LDebug_ClearTraceData(IocInBuffer const& in, IocOutBuffer& out);
void LDebug_GetTraceData(IocInBuffer const& in, IocOutBuffer& out);
void LDebug_GetTraceBuffSize(IocInBuffer const& in, IocOutBuffer& out);
void LDebug_GetTraceTotalSize(IocInBuffer const& in, IocOutBuffer& out);
void LDebug_GetTraceStringTable(IocInBuffer const& in, IocOutBuffer& out);
void LDebug_GetTraceStringTableSize(IocInBuffer const& in, IocOutBuffer& out);

namespace
{
// The size queries: (device) -> u32.
template <LStatus (*GET)(LDEVICE_OBJECT*, uint32_t*)> void GetSize(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    call.Device(device);
    uint32_t size = 0;
    call.Call([&] { return GET(device, &size); });
    call.Out(size);
}
} // namespace

void LDebug_ClearTraceData(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    call.Device(device);
    call.Call([&] { return LDebug_ClearTraceData(device); });
}

void LDebug_GetTraceData(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t size = 0;
    call.Device(device).In(size);
    uint8_t* area = call.Area(size);
    uint64_t first = 0;
    call.Call([&] { return LDebug_GetTraceData(device, size, area, &first); });
    call.Out(first);
}

void LDebug_GetTraceBuffSize(IocInBuffer const& in, IocOutBuffer& out)
{
    GetSize<LDebug_GetTraceBuffSize>(in, out);
}

void LDebug_GetTraceTotalSize(IocInBuffer const& in, IocOutBuffer& out)
{
    GetSize<LDebug_GetTraceTotalSize>(in, out);
}

void LDebug_GetTraceStringTable(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t size = 0;
    call.Device(device).In(size);
    uint8_t* area = call.Area(size);
    call.Call([&] { return LDebug_GetTraceStringTable(device, size, area); });
}

void LDebug_GetTraceStringTableSize(IocInBuffer const& in, IocOutBuffer& out)
{
    GetSize<LDebug_GetTraceStringTableSize>(in, out);
}

void LDebugRegisterIocEx(IocMgr& mgr)
{
    mgr.RegisterIo(eIocLDebug_ClearTraceData, LDebug_ClearTraceData);
    mgr.RegisterIo(eIocLDebug_GetTraceData, LDebug_GetTraceData);
    mgr.RegisterIo(eIocLDebug_GetTraceBuffSize, LDebug_GetTraceBuffSize);
    mgr.RegisterIo(eIocLDebug_GetTraceTotalSize, LDebug_GetTraceTotalSize);
    mgr.RegisterIo(eIocLDebug_GetTraceStringTable, LDebug_GetTraceStringTable);
    mgr.RegisterIo(eIocLDebug_GetTraceStringTableSize, LDebug_GetTraceStringTableSize);
}
