// Receive handlers of the buffer family: buffer objects made and dropped,
// their attributes and planes, and access to their memory (directly, through
// the host's callbacks, or through the board's aperture).
#include <cstring>

#include "IocCall.h"
#include "IocInterface.h"
#include "IocMgr.h"

// These handlers share their names with the library functions and differ only in parameters.
// Inside them a call such as LBuffer_UnRef(buffer) is resolved by its argument to the library, so
// no :: is needed; changing a handler's parameters could upset that choice.
void LBuffer_Create(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_UnRef(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_BeginAccess(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_EndAccess(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_BeginAccessForUm(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_EndAccessForUm(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_GetAttributes(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_GetPlaneInfo(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_GetAperture(IocInBuffer const& in, IocOutBuffer& out);
void LBuffer_BeginAccessAperture(IocInBuffer const& in, IocOutBuffer& out);

namespace
{
// Planes or addresses per access request (the arrays hold one more).
const uint32_t sc_uiMaxAccessCount = 7;

// Lets one piece of memory serve either record. The type is the leading field, so a pointer to
// eType is also a pointer to the whole record, which is the form the library takes.
union UBufferAttributes
{
    LBuffer_Type eType;
    tagLBuffer_LinearAttributes oLinear;
    tagLBuffer_VideoAttributes oVideo;
};

// Widens an address to 64 bits for the reply, so its form is the same whether this process has
// 32-bit or 64-bit pointers.
uint64_t Value(const void* pointer)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}
} // namespace

void LBuffer_Create(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint8_t* item = nullptr;
    uint32_t length = 0;
    call.Device(device).Run(item, length);

    // Only board buffers: the other kinds name memory of this process (and
    // kind 4 writes its address back into the record). The record is copied
    // whole, aligned, and never read past the item.
    UBufferAttributes attributes;
    // Clears the whole union, so a refused record leaves a zeroed description and not stray stack
    // bytes.
    std::memset(&attributes, 0, sizeof(attributes));
    LBuffer_Type* description = nullptr;
    // A missing item reaches the library as a null description; only a record that is present but
    // unsuitable is refused here.
    if (!VLN_ASSERT(item != nullptr))
        description = nullptr;
    else
    {
        // An item under 4 bytes leaves the type at 0. It cannot match below either way, since the
        // length tests fail for it, and so it ends in the refusal.
        uint32_t type = 0;
        if (length >= sizeof(type))
            std::memcpy(&type, item, sizeof(type));
        // The length only has to reach the record size: a longer item is accepted and its tail
        // ignored. The type alone is not enough, because a short item would be read past its end.
        if (type == LBuffer_Type_LINEAR && length >= sizeof(attributes.oLinear))
            std::memcpy(&attributes.oLinear, item, sizeof(attributes.oLinear));
        else if (type == LBuffer_Type_VIDEO && length >= sizeof(attributes.oVideo))
            std::memcpy(&attributes.oVideo, item, sizeof(attributes.oVideo));
        else
            call.Refuse();
        // Also set after a refusal, which does not leave the handler; the union is then still all
        // zero.
        description = &attributes.eType;
    }
    LBUFFER_OBJECT* buffer = nullptr;
    call.Call([&] { return LBuffer_Create(device, description, &buffer); });
    // Recorded in the session as an owned buffer before it goes into the reply, so that the
    // session can release it if the host never does. The pointer is still null when no buffer was
    // made.
    call.Record(buffer, IocLSession::eBuffer);
    call.OutObject(buffer);
}

void LBuffer_UnRef(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LBUFFER_OBJECT* buffer = nullptr;
    // A capture buffer's reference belongs to its input.
    call.ClosingObject(buffer, IocLiveObjects::sc_uiOwnedBuffer);
    // Uses the closing form of the call, paired with ClosingObject above, because the object is
    // given up here and not merely used.
    call.CallClosing([&] { return LBuffer_UnRef(buffer); });
}

void LBuffer_BeginAccess(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LBUFFER_OBJECT* buffer = nullptr;
    uint32_t flags = 0;
    uint32_t count = 0;
    call.Object(buffer, IocLiveObjects::sc_uiAnyBuffer).In(flags).In(count);
    call.EndOfRequest();
    // The count limits both the array and the reply loop, so it is checked before either is used:
    // 7 goes on, while 8 returns without calling the library or writing an address.
    if (count > sc_uiMaxAccessCount)
        return;
    // Starts out null, so an entry the library does not fill goes out as 0 and not as stray
    // memory.
    uint8_t* addresses[sc_uiMaxAccessCount + 1] = {};
    call.Call([&] { return LBuffer_BeginAccess(buffer, flags, count, addresses); });
    // The host gets as many addresses as it asked for, whatever the call returned; it has to look
    // at the status before using them.
    for (uint32_t i = 0; i < count; ++i)
        call.Out(Value(addresses[i]));
}

// Takes no addresses, unlike LBuffer_EndAccessForUm: the buffer alone tells the library which
// access ends.
void LBuffer_EndAccess(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LBUFFER_OBJECT* buffer = nullptr;
    call.Object(buffer, IocLiveObjects::sc_uiAnyBuffer);
    call.Call([&] { return LBuffer_EndAccess(buffer); });
}

// The buffer value goes to the host's own callback as it came.
void LBuffer_BeginAccessForUm(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    uint64_t buffer = 0;
    uint32_t flags = 0;
    uint32_t count = 0;
    call.In(buffer).In(flags).In(count);
    call.EndOfRequest();
    if (count > sc_uiMaxAccessCount)
        return;
    uint64_t addresses[sc_uiMaxAccessCount + 1] = {};
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // LIoRegisterLBufferAccessForUm stores another in between.
    PFN_IocBeginAccessForUm begin = IocMgr::ms_pfnBeginAccessForUm.load();
    if (begin != nullptr)
        call.Call([&] { return begin(buffer, flags, count, addresses); });
    // Also runs when no callback is set; the reply then carries count zeros.
    for (uint32_t i = 0; i < count; ++i)
        call.Out(addresses[i]);
}

void LBuffer_EndAccessForUm(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    uint64_t buffer = 0;
    uint32_t count = 0;
    call.In(buffer).In(count);
    // Checked before the loop, because here the addresses come from the request and would be
    // written past the array.
    if (count > sc_uiMaxAccessCount)
        return;
    uint64_t addresses[sc_uiMaxAccessCount + 1] = {};
    for (uint32_t i = 0; i < count; ++i)
        call.In(addresses[i]);
    call.EndOfRequest();
    PFN_IocEndAccessForUm end = IocMgr::ms_pfnEndAccessForUm.load();
    // The host gets back the addresses it sent with the request; nothing from
    // LBuffer_BeginAccessForUm is kept here between the two commands.
    if (end != nullptr)
        call.Call([&] { return end(buffer, count, addresses); });
}

void LBuffer_GetAttributes(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LBUFFER_OBJECT* buffer = nullptr;
    uint32_t kind = 0;
    call.Object(buffer, IocLiveObjects::sc_uiAnyBuffer).In(kind);
    call.EndOfRequest();
    UBufferAttributes attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    uint32_t size = 0;
    // The host names the kind it wants, and that decides how much is returned. The size is set
    // from the record and not from the union, which is as large as the bigger of the two.
    if (kind == LBuffer_Type_LINEAR)
        size = sizeof(attributes.oLinear);
    else if (kind == LBuffer_Type_VIDEO)
        size = sizeof(attributes.oVideo);
    else
    {
        // An unknown kind has no record size, so the handler answers here without asking the
        // library and adds no record.
        call.SetStatus(LStatus_UNSUPPORTED);
        return;
    }
    // Set after the clearing and before the call: the type tells the library which of the two
    // records it is to fill.
    attributes.eType = static_cast<LBuffer_Type>(kind);
    call.Call([&] { return LBuffer_GetAttributes(buffer, &attributes.eType); });
    call.OutBytes(&attributes, size);
}

void LBuffer_GetPlaneInfo(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LBUFFER_OBJECT* buffer = nullptr;
    call.Object(buffer, IocLiveObjects::sc_uiAnyBuffer);
    tagLBuffer_PlaneInfo planes;
    // Cleared first because the record is sent back whole, including the parts the library leaves
    // untouched.
    std::memset(&planes, 0, sizeof(planes));
    call.Call([&] { return LBuffer_GetPlaneInfo(buffer, &planes); });
    call.Out(planes);
}

void LBuffer_GetAperture(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    // The aperture belongs to the board, so this command takes a device;
    // LBuffer_BeginAccessAperture works on a single buffer.
    call.Device(device);
    uint64_t address = 0;
    uint32_t size = 0;
    call.Call([&] { return LBuffer_GetAperture(device, &address, &size); });
    call.Out(address).Out(size);
}

void LBuffer_BeginAccessAperture(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LBUFFER_OBJECT* buffer = nullptr;
    uint32_t flags = 0;
    uint32_t count = 0;
    call.Object(buffer, IocLiveObjects::sc_uiAnyBuffer).In(flags).In(count);
    call.EndOfRequest();
    if (count > sc_uiMaxAccessCount)
        return;
    uint64_t addresses[sc_uiMaxAccessCount + 1] = {};
    uint32_t sizes[sc_uiMaxAccessCount + 1] = {};
    call.Call([&] { return LBuffer_BeginAccessAperture(buffer, flags, count, addresses, sizes); });
    // All addresses go out before the first size. For a count of 2 the order is address 0, address
    // 1, size 0, size 1, so merging the two loops would change the reply.
    for (uint32_t i = 0; i < count; ++i)
        call.Out(addresses[i]);
    for (uint32_t i = 0; i < count; ++i)
        call.Out(sizes[i]);
}

// The family registers all its commands here. The handler type that RegisterIo expects selects the
// handler over the library function of the same name.
void LBufferRegisterIocEx(IocMgr& mgr)
{
    mgr.RegisterIo(eIocLBuffer_Create, LBuffer_Create);
    mgr.RegisterIo(eIocLBuffer_UnRef, LBuffer_UnRef);
    mgr.RegisterIo(eIocLBuffer_BeginAccess, LBuffer_BeginAccess);
    mgr.RegisterIo(eIocLBuffer_EndAccess, LBuffer_EndAccess);
    mgr.RegisterIo(eIocLBuffer_BeginAccessForUm, LBuffer_BeginAccessForUm);
    mgr.RegisterIo(eIocLBuffer_EndAccessForUm, LBuffer_EndAccessForUm);
    mgr.RegisterIo(eIocLBuffer_GetAttributes, LBuffer_GetAttributes);
    mgr.RegisterIo(eIocLBuffer_GetPlaneInfo, LBuffer_GetPlaneInfo);
    mgr.RegisterIo(eIocLBuffer_GetAperture, LBuffer_GetAperture);
    mgr.RegisterIo(eIocLBuffer_BeginAccessAperture, LBuffer_BeginAccessAperture);
}
