// Buffer functions the library keeps to itself: those only the IOC layer
// reaches (host allocations, the aperture), and the library-internal ones
// (time stamps, tags, device addresses). Same rules as LBuffer.h.
#pragma once

#include <stdint.h>

#include "LBuffer.h"

#ifdef __cplusplus
extern "C"
{
#endif

    // For the IOC layer.
    // A buffer object over a host allocation record (owning its buffer): -2
    // for a missing argument; -1 when it cannot be made or has LUID 0.
    LStatus LXBuffer_Create(LDEVICE_OBJECT* device, tagXMmAlloc* alloc, LBUFFER_OBJECT** buffer);
    // Drops one reference; -2 for a null buffer.
    LStatus LXBuffer_Destroy(LDEVICE_OBJECT* device, LBUFFER_OBJECT* buffer);
    LStatus LXBuffer_AssociateExternalData(LDEVICE_OBJECT* device, LBUFFER_OBJECT* buffer, uint64_t value);
    // Physical address and size of the board's frame-buffer aperture.
    LStatus LBuffer_GetAperture(LDEVICE_OBJECT* device, uint64_t* address, uint32_t* size);
    // Kind 2: aperture windows on the first count planes (at most 8): each
    // plane's physical address and size in bytes. Ended with LBuffer_EndAccess.
    LStatus LBuffer_BeginAccessAperture(LBUFFER_OBJECT* buffer, uint32_t flags, uint32_t count, uint64_t* addresses,
                                        uint32_t* sizes);

    // Library-internal.
    // -1 for a null buffer, else 0 at once (no wait).
    LStatus LBuffer_WaitForRefCount(LBUFFER_OBJECT* buffer, uint32_t count, uint32_t timeoutMs);
    LStatus LBuffer_SetTimestamp(LBUFFER_OBJECT* buffer, uint64_t stamp);
    LStatus LBuffer_GetTimestamp(LBUFFER_OBJECT* buffer, uint64_t* stamp);
    LStatus LBuffer_SetTag(LBUFFER_OBJECT* buffer, LDEVICETHREAD_OBJECT* thread, uint64_t value);
    LStatus LBuffer_GetTag(LBUFFER_OBJECT* buffer, LDEVICETHREAD_OBJECT** thread, uint64_t* value);
    // Device address of a plane: -2 for a null buffer or a plane above the
    // count, -1 without board buffer or for the plane equal to the count.
    LStatus LBuffer_GetBufferAddress(LBUFFER_OBJECT* buffer, uint32_t plane, uint64_t* address);
    // Not supported: -10 always.
    LStatus LBuffer_FlipBusAccess(LBUFFER_OBJECT* buffer, uint32_t flags);
    LStatus LBuffer_ScheduleFlipBusAccess(LBUFFER_OBJECT* buffer, uint32_t flags, uint64_t counter);
    LStatus LBuffer_FlipBusDescriptor(LBUFFER_OBJECT* buffer, uint32_t flags);

#ifdef __cplusplus
}
#endif
