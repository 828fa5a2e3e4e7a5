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
    ROW(LBoard_DestroyHotPlugEventQueue, (LHandleHotPlug * queue), (queue)) \
    ROW(LBoard_Initialize, (LDEVICE_OBJECT* device), (device)) \
    ROW(LBoard_GetBoardInformation, (LDEVICE_OBJECT* device, tagLBoard_Info* info), (device, info)) \
    ROW(LBoard_GetConnectorCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LBoard_GetConnectorInfo, (LDEVICE_OBJECT* device, uint32_t index, tagLBoard_ConnectorInfo* info), (device, index, info)) \
    ROW(LBoard_DetectAllMonitors, (LDEVICE_OBJECT* device), (device)) \
    ROW(LBoard_DetectMonitor, (LDEVICE_OBJECT* device, uint32_t index), (device, index)) \
    ROW(LBoard_GetMonitorInfo, (LDEVICE_OBJECT* device, uint32_t index, tagLBoard_MonitorInfo* info), (device, index, info)) \
    ROW(LBoard_GetEdidSize, (LDEVICE_OBJECT* device, uint32_t index, uint32_t* size), (device, index, size)) \
    ROW(LBoard_GetEdid, (LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data), (device, index, size, data)) \
    ROW(LBoard_SetEdidOverride, (LDEVICE_OBJECT* device, uint32_t index, uint32_t size, const uint8_t* data), (device, index, size, data)) \
    ROW(LBoard_DeleteEdidOverride, (LDEVICE_OBJECT* device, uint32_t index), (device, index)) \
    ROW(LBoard_GetEdidOverrideSize, (LDEVICE_OBJECT* device, uint32_t index, uint32_t* size), (device, index, size)) \
    ROW(LBoard_GetEdidOverride, (LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data), (device, index, size, data)) \
    ROW(LBoard_GetHotPlugState, (LDEVICE_OBJECT* device, uint32_t index, uint32_t* state), (device, index, state)) \
    ROW(LBoard_CreateHotPlugEventQueue, (LDEVICE_OBJECT* device, uint32_t count, const uint32_t* indices, LHandleHotPlug** queue), (device, count, indices, queue)) \
    ROW(LBoard_WaitForHotPlugEvent, (LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index, uint32_t* plugged), (queue, timeoutMs, index, plugged)) \
    ROW(LBoard_GetTickReferenceFrequency, (LDEVICE_OBJECT* device, uint32_t* frequency), (device, frequency)) \
    ROW(LBoard_GetTickReferenceCounter, (LDEVICE_OBJECT* device, uint64_t* counter), (device, counter)) \
    ROW(LBoard_SetTickReferenceCounter, (LDEVICE_OBJECT* device, uint64_t counter), (device, counter)) \
    ROW(LBoard_DdcReadData, (LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset, uint32_t size, uint8_t* data), (device, index, address, offset, size, data)) \
    ROW(LBoard_DdcWriteData, (LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset, uint32_t size, const uint8_t* data), (device, index, address, offset, size, data)) \
    ROW(LBoard_GetI2cBusCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LBoard_GetI2cBusName, (LDEVICE_OBJECT* device, uint32_t index, char* name), (device, index, name)) \
    ROW(LBoard_OpenI2c, (LDEVICE_OBJECT* device, uint32_t index, uint32_t frequency, LHandleI2c** handle), (device, index, frequency, handle)) \
    ROW(LBoard_ReadI2c, (LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg, uint32_t size, uint8_t* data), (handle, address, registerSize, reg, size, data)) \
    ROW(LBoard_WriteI2c, (LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg, uint32_t size, const uint8_t* data), (handle, address, registerSize, reg, size, data)) \
    ROW(LBoard_GetSclState, (LHandleI2c* handle, uint32_t* state), (handle, state)) \
    ROW(LBoard_SetSclState, (LHandleI2c* handle, uint32_t state), (handle, state)) \
    ROW(LBoard_GetSdaState, (LHandleI2c* handle, uint32_t* state), (handle, state)) \
    ROW(LBoard_SetSdaState, (LHandleI2c* handle, uint32_t state), (handle, state)) \
    ROW(LBoard_GetIoCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LBoard_GetIoName, (LDEVICE_OBJECT* device, uint32_t index, char* name), (device, index, name)) \
    ROW(LBoard_OpenIo, (LDEVICE_OBJECT* device, uint32_t index, LHandleIo** handle), (device, index, handle)) \
    ROW(LBoard_GetIoState, (LHandleIo* handle, uint32_t* state), (handle, state)) \
    ROW(LBoard_SetIoState, (LHandleIo* handle, uint32_t state), (handle, state)) \
    ROW(LBoard_RegRead, (LDEVICE_OBJECT* device, uint32_t offset, uint32_t* value), (device, offset, value)) \
    ROW(LBoard_RegWrite, (LDEVICE_OBJECT* device, uint32_t offset, uint32_t value), (device, offset, value)) \
    ROW(LBoard_CustomCall, (LDEVICE_OBJECT* device, uint32_t code, const void* input, uint32_t inputSize, void* output, uint32_t outputSize), (device, code, input, inputSize, output, outputSize)) \
    ROW(LBoard_GetFpgaCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LBoard_GetFpgaInfo, (LDEVICE_OBJECT* device, uint32_t index, tagLBoard_FpgaInfo* info), (device, index, info))
