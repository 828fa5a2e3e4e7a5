// Buffer interface: buffer objects made from a tagged description (linear or
// video buffers in board memory, caller memory, a caller's memory
// descriptor), their references, description, size, planes and attributes,
// and CPU access to their memory. Buffer objects of capture buffers come from
// the video-input interface (LVideoIn_GetNextBuffer).
//
// A buffer object lives while its reference count is above 0; the call that
// drops the last reference deletes it. A value that is not a live buffer
// object (freed, or never made) is treated as a null buffer and never read.
// Buffer objects take no lock: callers sharing one between threads order
// their LBuffer_AddRef and LBuffer_UnRef calls.
#pragma once

#include <stdint.h>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LStatus.h"

// The buffer handle of the function interface (opaque to programs).
#ifdef __cplusplus
class CLBuffer;
typedef CLBuffer LBUFFER_OBJECT;
#else
typedef struct CLBuffer LBUFFER_OBJECT;
#endif
// A caller's thread object, kept with a buffer's tag and not interpreted.
typedef struct LDEVICETHREAD_OBJECT_tag LDEVICETHREAD_OBJECT;

typedef LStatus (*LBuffer_DestroyCallback)(LBUFFER_OBJECT* buffer, void* userData);

#ifdef __cplusplus
extern "C"
{
#endif

    // A new buffer object of the description's kind (count 1): -2 for a null
    // device, description or out (the first and last with the assertion
    // report); -1 when it cannot be made (kind other than 1, 2, 4 or 8; no
    // board memory left; a caller-memory size or pitch beyond 32 bits).
    LStatus LBuffer_Create(LDEVICE_OBJECT* device, LBuffer_Type* description, LBUFFER_OBJECT** buffer);
    LStatus LBuffer_CreateLinear(LDEVICE_OBJECT* device, uint32_t size, LBUFFER_OBJECT** buffer);
    LStatus LBuffer_CreateVideo(LDEVICE_OBJECT* device, tagLPixelFormat format, uint32_t width, uint32_t height,
                                LBUFFER_OBJECT** buffer);

    // The board buffer one of whose planes has the device address value: its
    // LUID and plane index. -2 for a missing argument, -1 when none.
    LStatus LXBuffer_RetrieveBuffer(LDEVICE_OBJECT* device, uint64_t value, uint64_t* luid, uint32_t* plane);

    // References: -1 for a null buffer. LBuffer_UnRef and LBuffer_Destroy
    // delete the object when they drop the last reference; a caller must not
    // drop a reference it does not hold.
    LStatus LBuffer_AddRef(LBUFFER_OBJECT* buffer);
    uint32_t LBuffer_GetRefCount(LBUFFER_OBJECT* buffer); // 0 for null
    LStatus LBuffer_UnRef(LBUFFER_OBJECT* buffer);
    LStatus LBuffer_Destroy(LBUFFER_OBJECT* buffer);
    // -1 for a null buffer, else -10 (not supported).
    LStatus LBuffer_RegisterDestroyCallback(LBUFFER_OBJECT* buffer, LBuffer_DestroyCallback callback, void* userData);
    LStatus LBuffer_UnregisterDestroyCallback(LBUFFER_OBJECT* buffer, LBuffer_DestroyCallback callback, void* userData);

    // The board buffer's LUID, 0 when there is none (caller memory, or a
    // capture buffer its input destroyed). -2 for a missing argument.
    LStatus LBuffer_GetLUID(LBUFFER_OBJECT* buffer, uint64_t* luid);
    // Kind of the description (0 for null, or for a host buffer of neither type).
    uint32_t LBuffer_GetType(LBUFFER_OBJECT* buffer);
    // Bytes (0 for null): a linear buffer's size; else the planes' line
    // sizes at their pitch times the first plane's height.
    uint32_t LBuffer_GetSize(LBUFFER_OBJECT* buffer);
    // The stored description over the caller's record, whose kind must be the
    // buffer's; -1 otherwise (the record unchanged).
    LStatus LBuffer_GetAttributes(LBUFFER_OBJECT* buffer, LBuffer_Type* record);
    // Kind 1: format 5, width = size, height 1; kind 2: the whole description;
    // kinds 4 and 8: format, width and height (the kind field left as it
    // is). -1 for null arguments or another kind.
    LStatus LBuffer_GetVideoAttributes(LBUFFER_OBJECT* buffer, tagLBuffer_VideoAttributes* attributes);
    LStatus LBuffer_GetPlaneInfo(LBUFFER_OBJECT* buffer, tagLBuffer_PlaneInfo* planes);

    // CPU access (flags 0): kind 4 gives its memory in addresses[0]; kind 2
    // opens an aperture window on each of the first planeCount planes; -2 for
    // other kinds and for a buffer without board buffer. Every successful
    // access is ended with LBuffer_EndAccess.
    LStatus LBuffer_BeginAccess(LBUFFER_OBJECT* buffer, uint32_t flags, uint32_t planeCount, uint8_t** addresses);
    LStatus LBuffer_EndAccess(LBUFFER_OBJECT* buffer);

    // Accepted and ignored: 0 always.
    LStatus LBuffer_Derive(LBUFFER_OBJECT* buffer, uint32_t flags, LBUFFER_OBJECT** derived);
    LStatus LBuffer_ExecuteAutoSync(LBUFFER_OBJECT* buffer, uint32_t flags);
    LStatus LBuffer_ExecuteAutoSyncRect(LBUFFER_OBJECT* buffer, uint32_t flags, const tagLRECT32* rect);
    LStatus LBuffer_AddAutoSyncRect(LBUFFER_OBJECT* buffer, const tagLRECT32* rect);

    // Not supported: -10 always.
    LStatus LBuffer_SetPrivateData(LBUFFER_OBJECT* buffer, void* data);
    LStatus LBuffer_GetPrivateData(LBUFFER_OBJECT* buffer, void** data);
    LStatus LBuffer_BeginBusAccess(LBUFFER_OBJECT* buffer, uint32_t flags, uint32_t planeCount, uint64_t* addresses);
    LStatus LBuffer_EndBusAccess(LBUFFER_OBJECT* buffer);
    LStatus LBuffer_GetMemoryDescriptors(LBUFFER_OBJECT* buffer, uint32_t size, void* descriptors);
    LStatus LBuffer_SetOptions(LBUFFER_OBJECT* buffer, uint32_t options);
    LStatus LBuffer_GetOptions(LBUFFER_OBJECT* buffer, uint32_t* options);

#ifdef __cplusplus
}
#endif
