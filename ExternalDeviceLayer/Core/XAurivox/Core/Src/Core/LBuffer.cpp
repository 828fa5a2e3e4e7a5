/*
 * Flat functions over reference-counted buffer objects. Most turn the caller's handle into a
 * CLBuffer through CLBuffer_Live, stop with an error or 0 when that gives null, and otherwise
 * forward to the object. Buffers come into being either from a typed description handed to the
 * device or by wrapping an existing allocation, and references are given back through UnRef. The
 * status for a dead handle is not uniform: some functions answer LStatus_FAIL, others
 * LStatus_INVALID_PARAM. A last group returns a fixed status without looking at its arguments.
 */
#include "LBuffer.h"

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "LBufferInternal.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XContext.h"
#include "XHwAccess.h"

namespace
{
// Sizes the offset array in LBuffer_BeginAccessAperture, which refuses larger counts before the
// array is used.
const uint32_t sc_uiMaxAperturePlanes = 8;
} // namespace

// The caller's pointer is written only on LStatus_OK; after any other status it still holds its
// old value.
LStatus LBuffer_Create(LDEVICE_OBJECT* device, LBuffer_Type* description, LBUFFER_OBJECT** buffer)
{
    if (!VLN_ASSERT(buffer != nullptr) || !VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    // Tested without VLN_ASSERT, unlike the two pointers above, so a null description is refused
    // without that check's report.
    if (description == nullptr)
        return LStatus_INVALID_PARAM;
    CLBuffer* object = nullptr;
    const LStatus status = device->CreateBuffer(description, object);
    if (status == LStatus_OK)
        *buffer = object;
    return status;
}

LStatus LBuffer_CreateLinear(LDEVICE_OBJECT* device, uint32_t size, LBUFFER_OBJECT** buffer)
{
    // The description travels as a pointer to its type field, which tells the receiver which
    // record it is part of. The record is a local and is gone once this function returns.
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, size};
    return LBuffer_Create(device, &linear.eType, buffer);
}

LStatus LBuffer_CreateVideo(LDEVICE_OBJECT* device, tagLPixelFormat format, uint32_t width, uint32_t height,
                            LBUFFER_OBJECT** buffer)
{
    // The values fill the members in declaration order, so reordering the struct's fields would
    // silently swap, say, width and height here.
    tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, format, width, height};
    return LBuffer_Create(device, &video.eType, buffer);
}

// Builds the object directly around the given allocation instead of going through the device's
// CreateBuffer. The handle is handed out only after both checks below have passed.
LStatus LXBuffer_Create(LDEVICE_OBJECT* device, tagXMmAlloc* alloc, LBUFFER_OBJECT** buffer)
{
    if (!VLN_ASSERT(buffer != nullptr) || !VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    if (alloc == nullptr)
        return LStatus_INVALID_PARAM;
    CLBuffer* object = new CLBuffer(device, *alloc);
    // A constructor cannot return a status, so the result is examined afterwards. An object that
    // did not become live is reported as out of memory; a live one lacking a valid state, an
    // XBuffer or a nonzero LUID is a plain failure.
    if (!CLBuffer_IsLive(object))
    {
        // Given up through UnRef rather than delete, because the object is reference counted.
        object->UnRef();
        return LStatus_OUT_OF_MEMORY;
    }
    if (!VLN_ASSERT(object->IsValid() && object->GetXBuffer() != nullptr && object->GetLUID() != 0))
    {
        object->UnRef();
        return LStatus_FAIL;
    }
    *buffer = object;
    return LStatus_OK;
}

// Drops one reference, as LBuffer_UnRef does, but answers a dead handle with LStatus_INVALID_PARAM
// where that one answers LStatus_FAIL. The device argument is ignored.
LStatus LXBuffer_Destroy(LDEVICE_OBJECT*, LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_INVALID_PARAM;
    object->UnRef();
    return LStatus_OK;
}

LStatus LXBuffer_AssociateExternalData(LDEVICE_OBJECT*, LBUFFER_OBJECT* buffer, uint64_t value)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_INVALID_PARAM;
    object->SetExternalData(value);
    return LStatus_OK;
}

// Translates a value into a buffer's id and a plane index; the caller receives no handle. Both
// outputs stay unwritten when the manager finds nothing.
LStatus LXBuffer_RetrieveBuffer(LDEVICE_OBJECT* device, uint64_t value, uint64_t* luid, uint32_t* plane)
{
    if (!VLN_ASSERT(plane != nullptr) || !VLN_ASSERT(luid != nullptr) || !VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poBufferMgr != nullptr))
        return LStatus_FAIL;
    uint32_t index = 0;
    XBuffer* found = context->m_poBufferMgr->RetrieveBuffer(value, index);
    if (found == nullptr)
        return LStatus_FAIL;
    *luid = found->m_uiId;
    *plane = index;
    return LStatus_OK;
}

LStatus LBuffer_AddRef(LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    object->AddRef();
    return LStatus_OK;
}

// There is no room for a status in the return value, so a dead handle reads as 0. With other
// threads holding references the number may be stale as soon as it is returned.
uint32_t LBuffer_GetRefCount(LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    return object != nullptr ? object->GetRefCount() : 0;
}

LStatus LBuffer_UnRef(LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    object->UnRef();
    return LStatus_OK;
}

// Forces nothing: it gives back a single reference, so references held elsewhere still count.
LStatus LBuffer_Destroy(LBUFFER_OBJECT* buffer)
{
    return LBuffer_UnRef(buffer);
}

LStatus LBuffer_WaitForRefCount(LBUFFER_OBJECT* buffer, uint32_t count, uint32_t timeoutMs)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    return object->WaitForRefCount(count, timeoutMs);
}

LStatus LBuffer_RegisterDestroyCallback(LBUFFER_OBJECT* buffer, LBuffer_DestroyCallback callback, void* userData)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    // The object takes the callback as an untyped pointer. Unregistering applies the same cast, so
    // both calls pass an identical value for the same function.
    return object->RegisterDestroyCallback(reinterpret_cast<void*>(callback), userData);
}

LStatus LBuffer_UnregisterDestroyCallback(LBUFFER_OBJECT* buffer, LBuffer_DestroyCallback callback, void* userData)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    return object->UnregisterDestroyCallback(reinterpret_cast<void*>(callback), userData);
}

LStatus LBuffer_SetTimestamp(LBUFFER_OBJECT* buffer, uint64_t stamp)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    object->SetTimestamp(stamp);
    return LStatus_OK;
}

LStatus LBuffer_GetTimestamp(LBUFFER_OBJECT* buffer, uint64_t* stamp)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    // The handle is checked before the output pointer, and a null output gives LStatus_FAIL here,
    // whereas LBuffer_GetLUID answers LStatus_INVALID_PARAM.
    if (!VLN_ASSERT(stamp != nullptr))
        return LStatus_FAIL;
    *stamp = object->GetTimestamp();
    return LStatus_OK;
}

LStatus LBuffer_SetTag(LBUFFER_OBJECT* buffer, LDEVICETHREAD_OBJECT* thread, uint64_t value)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    object->SetTag(thread, value);
    return LStatus_OK;
}

LStatus LBuffer_GetTag(LBUFFER_OBJECT* buffer, LDEVICETHREAD_OBJECT** thread, uint64_t* value)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    // Both outputs are required, even from a caller interested in just one of them.
    if (!VLN_ASSERT(thread != nullptr) || !VLN_ASSERT(value != nullptr))
        return LStatus_FAIL;
    object->GetTag(*thread, *value);
    return LStatus_OK;
}

LStatus LBuffer_GetLUID(LBUFFER_OBJECT* buffer, uint64_t* luid)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(luid != nullptr))
        return LStatus_INVALID_PARAM;
    *luid = object->GetLUID();
    return LStatus_OK;
}

// As with the size and the reference count, a dead handle yields 0 instead of an error code.
uint32_t LBuffer_GetType(LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    return object != nullptr ? object->GetType() : 0;
}

uint32_t LBuffer_GetSize(LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    return object != nullptr ? object->GetSize() : 0;
}

LStatus LBuffer_GetAttributes(LBUFFER_OBJECT* buffer, LBuffer_Type* record)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr || record == nullptr)
        return LStatus_FAIL;
    return object->GetAttributes(record);
}

LStatus LBuffer_GetVideoAttributes(LBUFFER_OBJECT* buffer, tagLBuffer_VideoAttributes* attributes)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    // The attributes pointer is passed on as given; only the handle is checked at this level.
    return object->GetVideAttributes(attributes);
}

// The caller gets its own copy of the plane record, so later changes to the buffer do not show in
// it.
LStatus LBuffer_GetPlaneInfo(LBUFFER_OBJECT* buffer, tagLBuffer_PlaneInfo* planes)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr || planes == nullptr)
        return LStatus_INVALID_PARAM;
    *planes = object->GetPlaneInfo();
    return LStatus_OK;
}

// Tells two kinds of bad plane apart. With three planes, 0 to 2 give an address, 3 gives
// LStatus_FAIL and 4 or more gives LStatus_INVALID_PARAM.
LStatus LBuffer_GetBufferAddress(LBUFFER_OBJECT* buffer, uint32_t plane, uint64_t* address)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_INVALID_PARAM;
    const XBuffer* board = object->GetXBuffer();
    if (board == nullptr)
        return LStatus_FAIL;
    const uint32_t count = object->GetPlaneInfo().uiPlaneCount;
    if (plane > count)
        return LStatus_INVALID_PARAM;
    // One past the last plane has its own status, so a caller can step upwards until LStatus_FAIL.
    // This test also keeps the index below inside the plane count.
    if (plane == count)
        return LStatus_FAIL;
    // Checked last, so a bad plane number decides the status even when the address pointer is null
    // as well.
    if (!VLN_ASSERT(address != nullptr))
        return LStatus_INVALID_PARAM;
    *address = board->m_aoPlanes[plane].m_uiAddress;
    return LStatus_OK;
}

LStatus LBuffer_BeginAccess(LBUFFER_OBJECT* buffer, uint32_t flags, uint32_t planeCount, uint8_t** addresses)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    // This overload fills in byte pointers; LBuffer_BeginAccessAperture uses the one that yields
    // offsets and sizes.
    return object->BeginAccess(flags, planeCount, addresses);
}

LStatus LBuffer_EndAccess(LBUFFER_OBJECT* buffer)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_FAIL;
    return object->EndAccess();
}

LStatus LBuffer_GetAperture(LDEVICE_OBJECT* device, uint64_t* address, uint32_t* size)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(address != nullptr) || !VLN_ASSERT(size != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    // A null at any step of the chain collapses into a null memory, so one check covers them all.
    XMemAccess* memory =
        context != nullptr && context->m_poHwAccess != nullptr ? context->m_poHwAccess->m_poMemAccess : nullptr;
    if (!VLN_ASSERT(memory != nullptr))
        return LStatus_INVALID_PARAM;
    *address = memory->GetPhysMemory();
    *size = memory->GetSize();
    return LStatus_OK;
}

// The object reports each plane as an offset, which is turned into an address by adding the
// physical base that LBuffer_GetAperture also reports. A base of 0xD0000000 and an offset of
// 0x1000 give 0xD0001000. The sizes go straight into the caller's array, so both arrays need room
// for count entries.
LStatus LBuffer_BeginAccessAperture(LBUFFER_OBJECT* buffer, uint32_t flags, uint32_t count, uint64_t* addresses,
                                    uint32_t* sizes)
{
    CLBuffer* object = CLBuffer_Live(buffer);
    if (object == nullptr)
        return LStatus_INVALID_PARAM;
    // Must precede BeginAccess, which gets the fixed array together with the caller's count: 8
    // still fits, 9 is refused.
    if (!VLN_ASSERT(count <= sc_uiMaxAperturePlanes) || !VLN_ASSERT(addresses != nullptr) ||
        !VLN_ASSERT(sizes != nullptr))
        return LStatus_INVALID_PARAM;
    // Zeroed, so an entry the object leaves alone reads as offset 0 and not as leftover stack
    // contents.
    uint32_t offsets[sc_uiMaxAperturePlanes] = {};
    const LStatus status = object->BeginAccess(flags, count, offsets, sizes);
    // Only negative values count as failure; a positive status carries on and reaches the caller
    // unchanged.
    if (status < 0)
        return status;
    CAurivoxDevice* device = object->GetAurivoxDevice();
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    XMemAccess* memory =
        context != nullptr && context->m_poHwAccess != nullptr ? context->m_poHwAccess->m_poMemAccess : nullptr;
    if (!VLN_ASSERT(memory != nullptr))
        return status;
    // Held in 64 bits, so adding a 32-bit offset does not wrap at 4 GB.
    const uint64_t base = memory->GetPhysMemory();
    for (uint32_t i = 0; i < count; ++i)
        addresses[i] = base + offsets[i];
    return status;
}

LStatus LBuffer_Derive(LBUFFER_OBJECT*, uint32_t, LBUFFER_OBJECT**)
{
    return LStatus_OK;
}

LStatus LBuffer_ExecuteAutoSync(LBUFFER_OBJECT*, uint32_t)
{
    return LStatus_OK;
}

LStatus LBuffer_ExecuteAutoSyncRect(LBUFFER_OBJECT*, uint32_t, const tagLRECT32*)
{
    return LStatus_OK;
}

LStatus LBuffer_AddAutoSyncRect(LBUFFER_OBJECT*, const tagLRECT32*)
{
    return LStatus_OK;
}

// This function and those after it refuse before looking at any argument, so even a dead handle
// gets LStatus_UNSUPPORTED.
LStatus LBuffer_SetPrivateData(LBUFFER_OBJECT*, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_GetPrivateData(LBUFFER_OBJECT*, void**)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_BeginBusAccess(LBUFFER_OBJECT*, uint32_t, uint32_t, uint64_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_EndBusAccess(LBUFFER_OBJECT*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_FlipBusAccess(LBUFFER_OBJECT*, uint32_t)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_ScheduleFlipBusAccess(LBUFFER_OBJECT*, uint32_t, uint64_t)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_FlipBusDescriptor(LBUFFER_OBJECT*, uint32_t)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_GetMemoryDescriptors(LBUFFER_OBJECT*, uint32_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LBuffer_SetOptions(LBUFFER_OBJECT*, uint32_t)
{
    return LStatus_UNSUPPORTED;
}

// The output is left unwritten, so a caller has to go by the status and not by the value.
LStatus LBuffer_GetOptions(LBUFFER_OBJECT*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}
