// Receive handlers of the memory-manager buffers: buffer objects over the
// host's own allocations, a host value attached to them, the buffer of a
// plane address, and their destruction.
#include <cstring>

#include "IocCall.h"
#include "IocInterface.h"
#include "IocMgr.h"

void LXBuffer_Create(IocInBuffer const& in, IocOutBuffer& out);
void LXBuffer_Destroy(IocInBuffer const& in, IocOutBuffer& out);
void LXBuffer_AssociateExternalData(IocInBuffer const& in, IocOutBuffer& out);
void LXBuffer_RetrieveBuffer(IocInBuffer const& in, IocOutBuffer& out);

namespace
{
// The allocation record as the host sends it: the fields before the
// library's own (user data, access flag).
const uint32_t sc_uiAllocItemSize = 136;
static_assert(sizeof(tagXMmAlloc) >= sc_uiAllocItemSize, "tagXMmAlloc holds the host's record");
} // namespace

void LXBuffer_Create(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    // The whole record zero-filled: nothing past the item is ever read.
    tagXMmAlloc alloc;
    std::memset(&alloc, 0, sizeof(alloc));
    call.Device(device).InBytes(&alloc, sc_uiAllocItemSize);
    LBUFFER_OBJECT* buffer = nullptr;
    call.Call([&] { return LXBuffer_Create(device, &alloc, &buffer); });
    call.Record(buffer, IocLSession::eXBuffer);
    call.OutObject(buffer);
}

void LXBuffer_Destroy(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    LBUFFER_OBJECT* buffer = nullptr;
    // A capture buffer's reference belongs to its input.
    call.Device(device).ClosingObject(buffer, IocLiveObjects::sc_uiOwnedBuffer);
    call.CallClosing([&] { return LXBuffer_Destroy(device, buffer); });
}

void LXBuffer_AssociateExternalData(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    LBUFFER_OBJECT* buffer = nullptr;
    uint64_t value = 0;
    call.Device(device).Object(buffer, IocLiveObjects::sc_uiAnyBuffer).In(value);
    call.Call([&] { return LXBuffer_AssociateExternalData(device, buffer, value); });
}

void LXBuffer_RetrieveBuffer(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint64_t address = 0;
    call.Device(device).In(address);
    uint64_t luid = 0;
    uint32_t plane = 0;
    call.Call([&] { return LXBuffer_RetrieveBuffer(device, address, &luid, &plane); });
    call.Out(luid).Out(plane);
}

void LXBufferRegisterIocEx(IocMgr& mgr)
{
    mgr.RegisterIo(eIocLXBuffer_Create, LXBuffer_Create);
    mgr.RegisterIo(eIocLXBuffer_Destroy, LXBuffer_Destroy);
    mgr.RegisterIo(eIocLXBuffer_AssociateExternalData, LXBuffer_AssociateExternalData);
    mgr.RegisterIo(eIocLXBuffer_RetrieveBuffer, LXBuffer_RetrieveBuffer);
}
