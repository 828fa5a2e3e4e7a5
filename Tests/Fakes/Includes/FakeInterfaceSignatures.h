// The functions of the interface the recording fake defines: one row per
// function, (name, parameter list, argument list). A family that the IOC
// layer reaches adds its rows here.
#pragma once

// Expands a macro supplied by the user once for each interface function, so that code needed for
// all of them is written only once. The parameter and argument lists carry their own parentheses,
// which lets each pass as a single macro argument despite its commas: name plus parameters forms a
// declarator, name plus arguments a call. Both lists must keep the same order, because scripted
// outputs go by argument position, counted from 0; in LBuffer_GetAperture, address is 1. Every row
// except the last ends in a backslash, and a line comment between rows would swallow those after
// it.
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
    ROW(LVideoOut_CancelWaits, (LHandleVideoOut * handle), (handle)) \
    ROW(LVideoIn_CancelWaits, (LHandleVideoIn * handle), (handle)) \
    ROW(LAudioIn_CancelWaits, (LHandleAudioIn * handle), (handle)) \
    ROW(LAudioOut_CancelWaits, (LHandleAudioOut * handle), (handle)) \
    ROW(LBoard_CancelHotPlugEventQueue, (LHandleHotPlug * queue), (queue)) \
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
    ROW(LBoard_GetFpgaInfo, (LDEVICE_OBJECT* device, uint32_t index, tagLBoard_FpgaInfo* info), (device, index, info)) \
    ROW(LVideoOut_GetCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LVideoOut_GetCaps, (LDEVICE_OBJECT* device, uint32_t index, tagLVideoOut_Caps* caps), (device, index, caps)) \
    ROW(LVideoOut_GetHandle, (LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoOut** handle), (device, index, mode, handle)) \
    ROW(LVideoOut_GetDescription, (LDEVICE_OBJECT* device, uint32_t index, char* text), (device, index, text)) \
    ROW(LVideoOut_EnumSignalType, (LHandleVideoOut* handle, uint32_t index, LVideo_SignalType* type), (handle, index, type)) \
    ROW(LVideoOut_GetDefaultSignalType, (LHandleVideoOut* handle, LVideo_SignalType* type), (handle, type)) \
    ROW(LVideoOut_GetSignalType, (LHandleVideoOut* handle, LVideo_SignalType* type), (handle, type)) \
    ROW(LVideoOut_ValidateVideoParameters, (LHandleVideoOut* handle, LVideo_SignalType type, const tagLVideo_VidParam* timing), (handle, type, timing)) \
    ROW(LVideoOut_GetVideoParameters, (LHandleVideoOut* handle, tagLVideo_VidParam* timing), (handle, timing)) \
    ROW(LVideoOut_Enable, (LHandleVideoOut* handle, LVideo_SignalType type, const tagLVideo_VidParam* timing, LBUFFER_OBJECT* buffer, LVideoOut_PowerState power), (handle, type, timing, buffer, power)) \
    ROW(LVideoOut_Disable, (LHandleVideoOut* handle), (handle)) \
    ROW(LVideoOut_SetPowerState, (LHandleVideoOut* handle, LVideoOut_PowerState power), (handle, power)) \
    ROW(LVideoOut_GetPowerState, (LHandleVideoOut* handle, LVideoOut_PowerState* power), (handle, power)) \
    ROW(LVideoOut_ValidateMode, (LHandleVideoOut* handle, const LBuffer_Type* buffer, LVideo_SignalType type, const tagLVideo_VidParam* timing), (handle, buffer, type, timing)) \
    ROW(LVideoOut_EnumPixelFormat, (LHandleVideoOut* handle, uint32_t index, tagLPixelFormat* format), (handle, index, format)) \
    ROW(LVideoOut_EnumVideoParameters, (LHandleVideoOut* handle, LVideo_SignalType type, uint32_t index, tagLVideo_VidParam* timing), (handle, type, index, timing)) \
    ROW(LVideoOut_GetOptimalVideoParameters, (LHandleVideoOut* handle, LVideo_SignalType type, tagLVideo_VidParam* timing), (handle, type, timing)) \
    ROW(LVideoOut_SetBuffer, (LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, int32_t field, LVideoOut_FlipType flip), (handle, buffer, field, flip)) \
    ROW(LVideoOut_GetBufferAttributes, (LHandleVideoOut* handle, tagLPixelFormat* format, uint32_t* width, uint32_t* height, uint64_t* luid), (handle, format, width, height, luid)) \
    ROW(LVideoOut_SetBufferOrigin, (LHandleVideoOut* handle, int32_t x, int32_t y), (handle, x, y)) \
    ROW(LVideoOut_GetBufferOrigin, (LHandleVideoOut* handle, int32_t* x, int32_t* y), (handle, x, y)) \
    ROW(LVideoOut_SetActiveRegion, (LHandleVideoOut* handle, const tagLRECT32* region), (handle, region)) \
    ROW(LVideoOut_GetActiveRegion, (LHandleVideoOut* handle, tagLRECT32* region), (handle, region)) \
    ROW(LVideoOut_SetBorderColor, (LHandleVideoOut* handle, tagLVideoOut_Color1024 color, int32_t enable), (handle, color, enable)) \
    ROW(LVideoOut_GetBorderColor, (LHandleVideoOut* handle, tagLVideoOut_Color1024* color, int32_t* enabled), (handle, color, enabled)) \
    ROW(LVideoOut_WaitForVerticalBlank, (LHandleVideoOut* handle, uint32_t timeoutMs), (handle, timeoutMs)) \
    ROW(LVideoOut_GetCounters, (LHandleVideoOut* handle, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d), (handle, a, b, c, d)) \
    ROW(LVideoOut_WaitForFieldStart, (LHandleVideoOut* handle, uint32_t timeoutMs, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d), (handle, timeoutMs, a, b, c, d)) \
    ROW(LVideoOut_GetFieldCounterLUID, (LHandleVideoOut* handle, uint64_t* luid), (handle, luid)) \
    ROW(LVideoOut_GetFieldScanLineNumber, (LHandleVideoOut* handle, uint32_t* line, uint32_t* field), (handle, line, field)) \
    ROW(LVideoOut_EnableOverlayWithColorKey, (LHandleVideoOut* handle, tagLVideoOut_Color1024 low, tagLVideoOut_Color1024 high, const tagLRECT32* source, const tagLPOS32* position, LBUFFER_OBJECT* buffer, LVideoOut_OverlayColorKeyMode mode, int32_t visible), (handle, low, high, source, position, buffer, mode, visible)) \
    ROW(LVideoOut_EnableOverlayWithPixelAlphaBlending, (LHandleVideoOut* handle, const tagLRECT32* source, const tagLPOS32* position, LBUFFER_OBJECT* buffer, LVideoOut_OverlayAlphaMode mode, int32_t visible), (handle, source, position, buffer, mode, visible)) \
    ROW(LVideoOut_EnableOverlayWithConstantBlendingFactor, (LHandleVideoOut* handle, uint32_t factor, const tagLRECT32* source, const tagLPOS32* position, LBUFFER_OBJECT* buffer, int32_t visible), (handle, factor, source, position, buffer, visible)) \
    ROW(LVideoOut_SetOverlayConstantBlendingFactor, (LHandleVideoOut* handle, uint32_t factor), (handle, factor)) \
    ROW(LVideoOut_DisableOverlay, (LHandleVideoOut* handle), (handle)) \
    ROW(LVideoOut_SetOverlayRegions, (LHandleVideoOut* handle, const tagLRECT32* source, const tagLPOS32* position), (handle, source, position)) \
    ROW(LVideoOut_GetOverlayRegions, (LHandleVideoOut* handle, tagLRECT32* source, tagLPOS32* position), (handle, source, position)) \
    ROW(LVideoOut_ShowOverlay, (LHandleVideoOut* handle), (handle)) \
    ROW(LVideoOut_HideOverlay, (LHandleVideoOut* handle), (handle)) \
    ROW(LVideoOut_SetOverlayBuffer, (LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, int32_t value, LVideoOut_FlipType flip), (handle, buffer, value, flip)) \
    ROW(LVideoOut_GetOverlayCounters, (LHandleVideoOut* handle, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d), (handle, a, b, c, d)) \
    ROW(LVideoOut_GetOverlayFieldCounterLUID, (LHandleVideoOut* handle, uint64_t* luid), (handle, luid)) \
    ROW(LVideoOut_SetCursorShape, (LHandleVideoOut* handle, const tagLVideoOut_CursorShape* shape), (handle, shape)) \
    ROW(LVideoOut_SetCursorPosition, (LHandleVideoOut* handle, uint32_t x, uint32_t y), (handle, x, y)) \
    ROW(LVideoOut_GetCursorPosition, (LHandleVideoOut* handle, uint32_t* x, uint32_t* y), (handle, x, y)) \
    ROW(LVideoOut_ShowCursor, (LHandleVideoOut* handle), (handle)) \
    ROW(LVideoOut_HideCursor, (LHandleVideoOut* handle), (handle)) \
    ROW(LVideoOut_WaitForEvent, (LHandleVideoOut* handle, uint32_t timeoutMs, uint32_t* event), (handle, timeoutMs, event)) \
    ROW(LVideoOut_EnablePassthrough, (LHandleVideoOut* handle, uint32_t videoInIndex), (handle, videoInIndex)) \
    ROW(LVideoOut_DisablePassthrough, (LHandleVideoOut* handle, uint32_t videoInIndex), (handle, videoInIndex)) \
    ROW(LVideoOut_GetGammaRampInfo, (LHandleVideoOut* handle, uint32_t* first, uint32_t* second), (handle, first, second)) \
    ROW(LVideoOut_SetBufferDelay, (LHandleVideoOut* handle, uint64_t delay), (handle, delay)) \
    ROW(LVideoOut_SetDesiredNextFieldTickReference, (LHandleVideoOut* handle, uint64_t tick), (handle, tick)) \
    ROW(LVideoOut_GetOverlayInfo, (LHandleVideoOut* handle, void* info), (handle, info)) \
    ROW(LVideoOut_WaitForOverlayFieldStart, (LHandleVideoOut* handle, uint32_t timeoutMs, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d), (handle, timeoutMs, a, b, c, d)) \
    ROW(LVideoOut_GetCursorVisibility, (LHandleVideoOut* handle, int32_t* visible), (handle, visible)) \
    ROW(LVideoIn_GetCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LVideoIn_GetDescription, (LDEVICE_OBJECT* device, uint32_t index, char* text), (device, index, text)) \
    ROW(LVideoIn_GetHandle, (LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoIn** handle), (device, index, mode, handle)) \
    ROW(LVideoIn_EnumSignalType, (LHandleVideoIn* handle, uint32_t n, LVideo_SignalType* type), (handle, n, type)) \
    ROW(LVideoIn_GetDefaultSignalType, (LHandleVideoIn* handle, LVideo_SignalType* type), (handle, type)) \
    ROW(LVideoIn_SetSignalType, (LHandleVideoIn* handle, LVideo_SignalType type), (handle, type)) \
    ROW(LVideoIn_GetSignalType, (LHandleVideoIn* handle, LVideo_SignalType* type), (handle, type)) \
    ROW(LVideoIn_DetectSource, (LHandleVideoIn* handle, int32_t* capturable, int32_t* detected, uint32_t* width, uint32_t* height), (handle, capturable, detected, width, height)) \
    ROW(LVideoIn_GetDetectedVideoParameters, (LHandleVideoIn* handle, tagLVideo_VidParam* timing), (handle, timing)) \
    ROW(LVideoIn_EnumSupportedPixelFormat, (LHandleVideoIn* handle, uint32_t n, tagLPixelFormat* format), (handle, n, format)) \
    ROW(LVideoIn_CreateBuffers, (LHandleVideoIn* handle, uint32_t width, uint32_t height, tagLPixelFormat format, uint32_t count), (handle, width, height, format, count)) \
    ROW(LVideoIn_DestroyBuffers, (LHandleVideoIn* handle), (handle)) \
    ROW(LVideoIn_GetBufferAttributes, (LHandleVideoIn* handle, uint32_t* width, uint32_t* height, tagLPixelFormat* format, uint32_t* count), (handle, width, height, format, count)) \
    ROW(LVideoIn_StartCapture, (LHandleVideoIn* handle), (handle)) \
    ROW(LVideoIn_StopCapture, (LHandleVideoIn* handle), (handle)) \
    ROW(LVideoIn_GetCaptureState, (LHandleVideoIn* handle, LVideoIn_State* state, uint32_t* requested, uint32_t* ready, uint32_t* loaned, uint32_t* allocated), (handle, state, requested, ready, loaned, allocated)) \
    ROW(LVideoIn_GetNextBuffer, (LHandleVideoIn* handle, int32_t waitMode, uint32_t timeoutMs, LBUFFER_OBJECT** buffer, uint64_t* fieldCounter, uint64_t* timeStamp, int32_t* parity), (handle, waitMode, timeoutMs, buffer, fieldCounter, timeStamp, parity)) \
    ROW(LVideoIn_ReleaseBuffer, (LHandleVideoIn* handle, LBUFFER_OBJECT* buffer), (handle, buffer)) \
    ROW(LVideoIn_DiscardReadyBuffers, (LHandleVideoIn* handle), (handle)) \
    ROW(LVideoIn_WaitForFieldStart, (LHandleVideoIn* handle, uint32_t timeoutMs, uint64_t* fieldCounter, uint64_t* timeStamp, int32_t* parity), (handle, timeoutMs, fieldCounter, timeStamp, parity)) \
    ROW(LVideoIn_GetLastFieldCounter, (LHandleVideoIn* handle, uint64_t* fieldCounter, uint64_t* timeStamp, int32_t* parity), (handle, fieldCounter, timeStamp, parity)) \
    ROW(LVideoIn_GetFieldCounterLUID, (LHandleVideoIn* handle, uint64_t* luid), (handle, luid)) \
    ROW(LVideoIn_WaitForEvent, (LHandleVideoIn* handle, uint32_t timeoutMs, uint32_t* event), (handle, timeoutMs, event)) \
    ROW(LVideoIn_GetAviInfoFrameHeader, (LHandleVideoIn* handle, tagLVideoIn_InfoFrameHeader* header), (handle, header)) \
    ROW(LVideoIn_GetAviInfoFrameRawData, (LHandleVideoIn* handle, uint32_t size, uint8_t* data), (handle, size, data)) \
    ROW(LVideoIn_SetVideoParametersOverride, (LHandleVideoIn* handle, const tagLVideo_VidParam* timing), (handle, timing)) \
    ROW(LVideoIn_GetVideoParametersOverride, (LHandleVideoIn* handle, tagLVideo_VidParam* timing), (handle, timing)) \
    ROW(LVideoIn_GetControlInfo, (LHandleVideoIn* handle, uint32_t control, void* info), (handle, control, info)) \
    ROW(LVideoIn_GetControlValues, (LHandleVideoIn* handle, uint32_t control, uint32_t* count, uint32_t* value), (handle, control, count, value)) \
    ROW(LVideoIn_SetControlValues, (LHandleVideoIn* handle, uint32_t control, uint32_t* count, uint32_t* value), (handle, control, count, value)) \
    ROW(LAudioIn_GetCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LAudioIn_GetHandle, (LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleAudioIn** handle), (device, index, mode, handle)) \
    ROW(LAudioIn_EnumSignalType, (LHandleAudioIn* handle, uint32_t n, LAudio_SignalType* type), (handle, n, type)) \
    ROW(LAudioIn_GetDefaultSignalType, (LHandleAudioIn* handle, LAudio_SignalType* type), (handle, type)) \
    ROW(LAudioIn_SetSignalType, (LHandleAudioIn* handle, LAudio_SignalType type), (handle, type)) \
    ROW(LAudioIn_GetSignalType, (LHandleAudioIn* handle, LAudio_SignalType* type), (handle, type)) \
    ROW(LAudioIn_DetectSource, (LHandleAudioIn* handle, int32_t* capturable, int32_t* detected), (handle, capturable, detected)) \
    ROW(LAudioIn_GetDetectedAudioParameters, (LHandleAudioIn* handle, tagLAudioFormat_Descriptor* format), (handle, format)) \
    ROW(LAudioIn_EnumSupportedAudioFormat, (LHandleAudioIn* handle, uint32_t n, LAudioFormat* format), (handle, n, format)) \
    ROW(LAudioIn_CreateBuffers, (LHandleAudioIn* handle, LAudioFormat format, uint32_t size, uint32_t count), (handle, format, size, count)) \
    ROW(LAudioIn_DestroyBuffers, (LHandleAudioIn* handle), (handle)) \
    ROW(LAudioIn_GetBufferAttributes, (LHandleAudioIn* handle, LAudioFormat* format, uint32_t* size, uint32_t* count), (handle, format, size, count)) \
    ROW(LAudioIn_StartCapture, (LHandleAudioIn* handle), (handle)) \
    ROW(LAudioIn_StopCapture, (LHandleAudioIn* handle), (handle)) \
    ROW(LAudioIn_GetCaptureState, (LHandleAudioIn* handle, LAudio_State* state, uint32_t* requested, uint32_t* ready, uint32_t* loaned, uint32_t* total), (handle, state, requested, ready, loaned, total)) \
    ROW(LAudioIn_GetNextBuffer, (LHandleAudioIn* handle, int32_t wait, uint32_t timeoutMs, LBUFFER_OBJECT** buffer, uint32_t* size, uint64_t* counter, uint64_t* timeStamp), (handle, wait, timeoutMs, buffer, size, counter, timeStamp)) \
    ROW(LAudioIn_ReleaseBuffer, (LHandleAudioIn* handle, LBUFFER_OBJECT* buffer), (handle, buffer)) \
    ROW(LAudioIn_DiscardReadyBuffers, (LHandleAudioIn* handle), (handle)) \
    ROW(LAudioIn_GetLastBufferCounter, (LHandleAudioIn* handle, uint64_t* counter, uint64_t* timeStamp), (handle, counter, timeStamp)) \
    ROW(LAudioIn_GetCounterLUID, (LHandleAudioIn* handle, uint64_t* luid), (handle, luid)) \
    ROW(LAudioIn_WaitForEvent, (LHandleAudioIn* handle, uint32_t timeoutMs, uint32_t* event), (handle, timeoutMs, event)) \
    ROW(LAudioIn_GetAudioInfoFrameHeader, (LHandleAudioIn* handle, tagLAudio_InfoFrameHeader* header), (handle, header)) \
    ROW(LAudioIn_GetAudioInfoFrameRawData, (LHandleAudioIn* handle, uint32_t size, uint8_t* data), (handle, size, data)) \
    ROW(LAudioIn_StartCaptureOnVideo, (LHandleAudioIn* handle, void* video), (handle, video)) \
    ROW(LAudioIn_WaitForBufferChange, (LHandleAudioIn* handle, uint32_t timeoutMs, uint64_t* counter, uint64_t* timeStamp), (handle, timeoutMs, counter, timeStamp)) \
    ROW(LAudioIn_GetControlInfo, (LHandleAudioIn* handle, uint32_t control, void* info), (handle, control, info)) \
    ROW(LAudioIn_GetControlValues, (LHandleAudioIn* handle, uint32_t control, uint32_t* count, uint32_t* value), (handle, control, count, value)) \
    ROW(LAudioIn_SetControlValues, (LHandleAudioIn* handle, uint32_t control, uint32_t* count, uint32_t* value), (handle, control, count, value)) \
    ROW(LAudioIn_SetGainLevel, (LHandleAudioIn* handle, uint32_t channel, uint32_t* level), (handle, channel, level)) \
    ROW(LAudioIn_GetGainLevel, (LHandleAudioIn* handle, uint32_t channel, uint32_t* level), (handle, channel, level)) \
    ROW(LAudioOut_GetCount, (LDEVICE_OBJECT* device, uint32_t* count), (device, count)) \
    ROW(LAudioOut_GetHandle, (LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleAudioOut** handle), (device, index, mode, handle)) \
    ROW(LAudioOut_EnumSignalType, (LHandleAudioOut* handle, uint32_t n, LAudio_SignalType* type), (handle, n, type)) \
    ROW(LAudioOut_GetDefaultSignalType, (LHandleAudioOut* handle, LAudio_SignalType* type), (handle, type)) \
    ROW(LAudioOut_SetSignalType, (LHandleAudioOut* handle, LAudio_SignalType type), (handle, type)) \
    ROW(LAudioOut_GetSignalType, (LHandleAudioOut* handle, LAudio_SignalType* type), (handle, type)) \
    ROW(LAudioOut_EnumSupportedAudioFormat, (LHandleAudioOut* handle, uint32_t n, LAudioFormat* format), (handle, n, format)) \
    ROW(LAudioOut_SetBufferAttributes, (LHandleAudioOut* handle, LAudioFormat format, uint32_t size), (handle, format, size)) \
    ROW(LAudioOut_GetBufferAttributes, (LHandleAudioOut* handle, LAudioFormat* format, uint32_t* size), (handle, format, size)) \
    ROW(LAudioOut_SetBuffer, (LHandleAudioOut* handle, LBUFFER_OBJECT* buffer, uint32_t value, int32_t wait), (handle, buffer, value, wait)) \
    ROW(LAudioOut_StartPlayback, (LHandleAudioOut* handle), (handle)) \
    ROW(LAudioOut_StopPlayback, (LHandleAudioOut* handle), (handle)) \
    ROW(LAudioOut_GetPlaybackState, (LHandleAudioOut* handle, LAudio_State* state), (handle, state)) \
    ROW(LAudioOut_GetLastBufferCounter, (LHandleAudioOut* handle, uint64_t* counter, uint64_t* timeStamp), (handle, counter, timeStamp)) \
    ROW(LAudioOut_WaitForBufferChange, (LHandleAudioOut* handle, uint32_t timeoutMs, uint64_t* counter, uint64_t* timeStamp), (handle, timeoutMs, counter, timeStamp)) \
    ROW(LAudioOut_GetCounterLUID, (LHandleAudioOut* handle, uint64_t* luid), (handle, luid)) \
    ROW(LAudioOut_WaitForEvent, (LHandleAudioOut* handle, uint32_t timeoutMs, uint32_t* event), (handle, timeoutMs, event)) \
    ROW(LAudioOut_StartPlaybackOnVideo, (LHandleAudioOut* handle, void* video), (handle, video)) \
    ROW(LAudioOut_GetControlInfo, (LHandleAudioOut* handle, uint32_t control, void* info), (handle, control, info)) \
    ROW(LAudioOut_GetControlValues, (LHandleAudioOut* handle, uint32_t control, uint32_t* count, uint32_t* value), (handle, control, count, value)) \
    ROW(LAudioOut_SetControlValues, (LHandleAudioOut* handle, uint32_t control, uint32_t* count, uint32_t* value), (handle, control, count, value)) \
    ROW(LAudioOut_SetGainLevel, (LHandleAudioOut* handle, uint32_t channel, uint32_t* level), (handle, channel, level)) \
    ROW(LAudioOut_GetGainLevel, (LHandleAudioOut* handle, uint32_t channel, uint32_t* level), (handle, channel, level))
