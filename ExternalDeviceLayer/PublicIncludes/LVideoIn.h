// Video input interface: counting and naming a board's video inputs, handles
// on them, signal type, source detection, capture buffers, capture, filled
// buffers, field counters, the input's events, the AVI InfoFrame and the
// timing override.
//
//   LHandleVideoIn* h = nullptr;
//   LVideoIn_GetHandle(device, 0, LAccessMode_READWRITE, &h);
//   LVideoIn_DetectSource(h, &capturable, &detected, &width, &height);
//   LVideoIn_CreateBuffers(h, width, height, format, 4);
//   LVideoIn_StartCapture(h);
//   LVideoIn_GetNextBuffer(h, 1, 100, &buffer, &counter, &stamp, &parity);
//   LVideoIn_ReleaseBuffer(h, buffer);
//   LVideoIn_StopCapture(h); LVideoIn_DestroyBuffers(h); LVideoIn_ReleaseHandle(h);
//
// Every handle function checks its handle first (-2 with the assertion report
// for a null value or one that is not a live video-input handle); those that
// change the input or loan a buffer need a read-write handle (-9 with the
// report otherwise). No function takes a lock of its own; a handle and its
// buffer objects are used by one thread at a time.
#pragma once

#include <stdint.h>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LBuffer.h"
#include "LStatus.h"

#ifdef __cplusplus
class LHandleVideoIn;
#else
typedef struct LHandleVideoIn LHandleVideoIn;
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    // Number of video inputs (the count is 0 first); -1 without board context.
    LStatus LVideoIn_GetCount(LDEVICE_OBJECT* device, uint32_t* count);
    // The input's name in text (64 bytes at most, zero-terminated).
    LStatus LVideoIn_GetDescription(LDEVICE_OBJECT* device, uint32_t index, char* text);
    // A handle of the mode (-2 bad index or mode, -8 exclusive-use conflict).
    // Its buffer-object list holds the input's existing buffers. An
    // exclusive handle on a capturing input stops it and destroys its buffers.
    LStatus LVideoIn_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoIn** handle);
    // An exclusive handle stops a capturing input and destroys its buffers first.
    LStatus LVideoIn_ReleaseHandle(LHandleVideoIn* handle);

    // Signal type n of the input's decoders (-4 past the last).
    LStatus LVideoIn_EnumSignalType(LHandleVideoIn* handle, uint32_t n, LVideo_SignalType* type);
    LStatus LVideoIn_GetDefaultSignalType(LHandleVideoIn* handle, LVideo_SignalType* type);
    LStatus LVideoIn_SetSignalType(LHandleVideoIn* handle, LVideo_SignalType type);
    LStatus LVideoIn_GetSignalType(LHandleVideoIn* handle, LVideo_SignalType* type);

    // capturable is required (-9 without it); the optional values are copied
    // out whatever the detection answered.
    LStatus LVideoIn_DetectSource(LHandleVideoIn* handle, int32_t* capturable, int32_t* detected, uint32_t* width,
                                  uint32_t* height);
    LStatus LVideoIn_GetDetectedVideoParameters(LHandleVideoIn* handle, tagLVideo_VidParam* timing);
    LStatus LVideoIn_EnumSupportedPixelFormat(LHandleVideoIn* handle, uint32_t n, tagLPixelFormat* format);

    // Width, height, format and count must be non-zero (-2, checked before the
    // handle). On success the handle's list holds new buffer objects, one per
    // capture buffer; the input may make more than count. -6 when memory
    // runs out before every buffer has its object: the input keeps none.
    LStatus LVideoIn_CreateBuffers(LHandleVideoIn* handle, uint32_t width, uint32_t height, tagLPixelFormat format,
                                   uint32_t count);
    // -1 when the input refuses (capturing, or a buffer on loan); the list then stays.
    LStatus LVideoIn_DestroyBuffers(LHandleVideoIn* handle);
    LStatus LVideoIn_GetBufferAttributes(LHandleVideoIn* handle, uint32_t* width, uint32_t* height,
                                         tagLPixelFormat* format, uint32_t* count);

    LStatus LVideoIn_StartCapture(LHandleVideoIn* handle);
    LStatus LVideoIn_StopCapture(LHandleVideoIn* handle);
    // Every output optional; written only on success.
    LStatus LVideoIn_GetCaptureState(LHandleVideoIn* handle, LVideoIn_State* state, uint32_t* requested,
                                     uint32_t* ready, uint32_t* loaned, uint32_t* allocated);

    // A filled buffer on loan: its buffer object WITHOUT an added reference
    // (the program must not drop one for it) and, optionally, its field
    // counter, time stamp and parity. waitMode non-zero waits up to timeoutMs
    // (0xFFFFFFFF: no limit) for a filled buffer: -3 on time-out; -12 when
    // the input is not capturing and has nothing filled.
    LStatus LVideoIn_GetNextBuffer(LHandleVideoIn* handle, int32_t waitMode, uint32_t timeoutMs,
                                   LBUFFER_OBJECT** buffer, uint64_t* fieldCounter, uint64_t* timeStamp,
                                   int32_t* parity);
    // Ends the loan of a buffer from LVideoIn_GetNextBuffer; drops no
    // reference. -9 with the assertion report for a null buffer.
    LStatus LVideoIn_ReleaseBuffer(LHandleVideoIn* handle, LBUFFER_OBJECT* buffer);
    LStatus LVideoIn_DiscardReadyBuffers(LHandleVideoIn* handle);

    // The outputs are optional and set to 0 first.
    LStatus LVideoIn_WaitForFieldStart(LHandleVideoIn* handle, uint32_t timeoutMs, uint64_t* fieldCounter,
                                       uint64_t* timeStamp, int32_t* parity);
    LStatus LVideoIn_GetLastFieldCounter(LHandleVideoIn* handle, uint64_t* fieldCounter, uint64_t* timeStamp,
                                         int32_t* parity);
    LStatus LVideoIn_GetFieldCounterLUID(LHandleVideoIn* handle, uint64_t* luid);

    // The next event of the handle's own input (-3 time-out, -12 cancelled).
    LStatus LVideoIn_WaitForEvent(LHandleVideoIn* handle, uint32_t timeoutMs, uint32_t* event);

    // From the first of the input's decoders that has it.
    LStatus LVideoIn_GetAviInfoFrameHeader(LHandleVideoIn* handle, tagLVideoIn_InfoFrameHeader* header);
    LStatus LVideoIn_GetAviInfoFrameRawData(LHandleVideoIn* handle, uint32_t size, uint8_t* data);

    LStatus LVideoIn_SetVideoParametersOverride(LHandleVideoIn* handle, const tagLVideo_VidParam* timing);
    LStatus LVideoIn_GetVideoParametersOverride(LHandleVideoIn* handle, tagLVideo_VidParam* timing);

    // Not supported: -10 always.
    LStatus LVideoIn_ScheduleWaitFieldCounter(LHandleVideoIn* handle, uint64_t fieldCounter, void* event);
    LStatus LVideoIn_ScheduleReleaseBuffer(LHandleVideoIn* handle, LBUFFER_OBJECT* buffer, uint64_t fieldCounter);
    LStatus LVideoIn_GetControlInfo(LHandleVideoIn* handle, uint32_t control, void* info);
    LStatus LVideoIn_GetControlValues(LHandleVideoIn* handle, uint32_t control, uint32_t* count, uint32_t* value);
    LStatus LVideoIn_SetControlValues(LHandleVideoIn* handle, uint32_t control, uint32_t* count, uint32_t* value);
    LStatus LVideoIn_SetCreateBuffersOptions(LHandleVideoIn* handle, uint32_t options);

#ifdef __cplusplus
}
#endif
