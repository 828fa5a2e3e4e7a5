// The functions of the interface the recording fake defines: one row per
// function, (name, parameter list, argument list). A family that the IOC
// layer reaches adds its rows here.
#pragma once

#define FAKE_INTERFACE_SIGNATURES(ROW)                                                                               \
    ROW(LBuffer_Create, (LDEVICE_OBJECT * device, LBuffer_Type * description, LBUFFER_OBJECT * *buffer),              \
        (device, description, buffer))                                                                               \
    ROW(LBuffer_UnRef, (LBUFFER_OBJECT * buffer), (buffer))                                                          \
    ROW(LBuffer_Destroy, (LBUFFER_OBJECT * buffer), (buffer))                                                        \
    ROW(LBuffer_BeginAccess, (LBUFFER_OBJECT * buffer, uint32_t flags, uint32_t count, uint8_t * *addresses),        \
        (buffer, flags, count, addresses))                                                                           \
    ROW(LBuffer_EndAccess, (LBUFFER_OBJECT * buffer), (buffer))                                                      \
    ROW(LBuffer_GetAttributes, (LBUFFER_OBJECT * buffer, LBuffer_Type * record), (buffer, record))                   \
    ROW(LBuffer_GetPlaneInfo, (LBUFFER_OBJECT * buffer, tagLBuffer_PlaneInfo * planes), (buffer, planes))            \
    ROW(LBuffer_GetAperture, (LDEVICE_OBJECT * device, uint64_t * address, uint32_t * size), (device, address, size)) \
    ROW(LBuffer_BeginAccessAperture,                                                                                 \
        (LBUFFER_OBJECT * buffer, uint32_t flags, uint32_t count, uint64_t * addresses, uint32_t * sizes),           \
        (buffer, flags, count, addresses, sizes))                                                                    \
    ROW(LXBuffer_Create, (LDEVICE_OBJECT * device, tagXMmAlloc * alloc, LBUFFER_OBJECT * *buffer),                   \
        (device, alloc, buffer))                                                                                     \
    ROW(LXBuffer_Destroy, (LDEVICE_OBJECT * device, LBUFFER_OBJECT * buffer), (device, buffer))                      \
    ROW(LXBuffer_AssociateExternalData, (LDEVICE_OBJECT * device, LBUFFER_OBJECT * buffer, uint64_t value),          \
        (device, buffer, value))                                                                                     \
    ROW(LXBuffer_RetrieveBuffer, (LDEVICE_OBJECT * device, uint64_t value, uint64_t * luid, uint32_t * plane),       \
        (device, value, luid, plane))                                                                                \
    ROW(LDebug_ClearTraceData, (LDEVICE_OBJECT * device), (device))                                                  \
    ROW(LDebug_GetTraceData, (LDEVICE_OBJECT * device, uint32_t size, uint8_t * buffer, uint64_t * first),           \
        (device, size, buffer, first))                                                                               \
    ROW(LDebug_GetTraceBuffSize, (LDEVICE_OBJECT * device, uint32_t * size), (device, size))                         \
    ROW(LDebug_GetTraceTotalSize, (LDEVICE_OBJECT * device, uint32_t * size), (device, size))                        \
    ROW(LDebug_GetTraceStringTable, (LDEVICE_OBJECT * device, uint32_t size, uint8_t * buffer),                      \
        (device, size, buffer))                                                                                      \
    ROW(LDebug_GetTraceStringTableSize, (LDEVICE_OBJECT * device, uint32_t * size), (device, size))                  \
    ROW(LVideoIn_ReleaseHandle, (LHandleVideoIn * handle), (handle))                                                 \
    ROW(LAudioIn_ReleaseHandle, (LHandleAudioIn * handle), (handle))                                                 \
    ROW(LVideoOut_ReleaseHandle, (LHandleVideoOut * handle), (handle))                                               \
    ROW(LAudioOut_ReleaseHandle, (LHandleAudioOut * handle), (handle))                                               \
    ROW(LBoard_CloseI2c, (LHandleI2c * handle), (handle))                                                            \
    ROW(LBoard_CloseIo, (LHandleIo * handle), (handle))                                                              \
    ROW(LBoard_DestroyHotPlugEventQueue, (LHandleHotPlug * queue), (queue))
