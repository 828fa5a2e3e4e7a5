// Audio input interface: counting a board's audio inputs, handles on them,
// signal type, source detection, audio formats, capture buffers, capture,
// filled buffers, buffer counters, the input's events and the audio
// InfoFrame of the source.
//
//   LHandleAudioIn* h = nullptr;
//   LAudioIn_GetHandle(device, 0, LAccessMode_READWRITE, &h);
//   LAudioIn_DetectSource(h, &capturable, &detected);
//   LAudioIn_CreateBuffers(h, format, 4096, 4);
//   LAudioIn_StartCapture(h);
//   LAudioIn_GetNextBuffer(h, 1, 100, &buffer, &size, &counter, &stamp);
//   LAudioIn_ReleaseBuffer(h, buffer);
//   LAudioIn_StopCapture(h); LAudioIn_DestroyBuffers(h); LAudioIn_ReleaseHandle(h);
//
// Every handle function checks its handle first (-2 with the assertion report
// for a null value or one that is not a live audio-input handle), except
// where a function says that an argument is checked before it; those that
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
class LHandleAudioIn;
#else
typedef struct LHandleAudioIn LHandleAudioIn;
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    // Number of audio inputs (the count is 0 first); -1 without board context.
    LStatus LAudioIn_GetCount(LDEVICE_OBJECT* device, uint32_t* count);
    // A handle of the mode (-2 bad index or mode, -8 exclusive-use conflict).
    // Its buffer-object list holds the input's existing buffers, one more
    // reference each. An exclusive handle stops the input and destroys its
    // buffers, whatever the capture state; its list keeps the objects.
    LStatus LAudioIn_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleAudioIn** handle);
    // An exclusive handle stops a capturing input and destroys its buffers first.
    LStatus LAudioIn_ReleaseHandle(LHandleAudioIn* handle);

    // Signal type n of the input (-4 past the last).
    LStatus LAudioIn_EnumSignalType(LHandleAudioIn* handle, uint32_t n, LAudio_SignalType* type);
    // The first signal type of the first decoder (0 when it lists none);
    // -2 without decoder.
    LStatus LAudioIn_GetDefaultSignalType(LHandleAudioIn* handle, LAudio_SignalType* type);
    LStatus LAudioIn_SetSignalType(LHandleAudioIn* handle, LAudio_SignalType type);
    LStatus LAudioIn_GetSignalType(LHandleAudioIn* handle, LAudio_SignalType* type);

    // Both flags required; the source is usable when both are non-zero.
    LStatus LAudioIn_DetectSource(LHandleAudioIn* handle, int32_t* capturable, int32_t* detected);
    LStatus LAudioIn_GetDetectedAudioParameters(LHandleAudioIn* handle, tagLAudioFormat_Descriptor* format);
    // Format n of the current decoder (-4 past the last).
    LStatus LAudioIn_EnumSupportedAudioFormat(LHandleAudioIn* handle, uint32_t n, LAudioFormat* format);

    // Format, size and count must be non-zero (-2, checked before the
    // handle). On success the handle's list holds new buffer objects, one per
    // capture buffer; the input adds its decoder's extra buffers. -6 when
    // memory runs out before every buffer has its object: the input keeps
    // none.
    LStatus LAudioIn_CreateBuffers(LHandleAudioIn* handle, LAudioFormat format, uint32_t size, uint32_t count);
    // -1 when the input refuses (capturing, or a buffer on loan); the list then stays.
    LStatus LAudioIn_DestroyBuffers(LHandleAudioIn* handle);
    // Format and size given at creation and the requested count.
    LStatus LAudioIn_GetBufferAttributes(LHandleAudioIn* handle, LAudioFormat* format, uint32_t* size, uint32_t* count);

    LStatus LAudioIn_StartCapture(LHandleAudioIn* handle);
    LStatus LAudioIn_StopCapture(LHandleAudioIn* handle);
    // Every output optional; written only on success. total counts the
    // decoder's extra buffers too.
    LStatus LAudioIn_GetCaptureState(LHandleAudioIn* handle, LAudio_State* state, uint32_t* requested, uint32_t* ready,
                                     uint32_t* loaned, uint32_t* total);

    // A buffer on loan: its buffer object WITH one added reference, which
    // LAudioIn_ReleaseBuffer drops (the program drops none itself), and,
    // optionally, the buffer size, its counter and time stamp. buffer is
    // required (-2, checked first); the outputs are cleared before the
    // handle is checked. wait non-zero waits up to timeoutMs for a filled
    // buffer; wait 0 loans the oldest buffer not on loan, filled or not.
    // -3 on time-out, -12 when capture was stopped meanwhile; -1 with the
    // assertion report for a buffer without buffer object, whose loan goes
    // back to the input.
    LStatus LAudioIn_GetNextBuffer(LHandleAudioIn* handle, int32_t wait, uint32_t timeoutMs, LBUFFER_OBJECT** buffer,
                                   uint32_t* size, uint64_t* counter, uint64_t* timeStamp);
    // Ends the loan of a buffer from LAudioIn_GetNextBuffer and drops the
    // loan's reference, once: when the input takes the buffer back, or when
    // the object lost its buffer while on loan. A second release of the same
    // loan drops nothing, nor does a buffer on loan from another input (-1).
    // -9 with the assertion report for a null buffer.
    LStatus LAudioIn_ReleaseBuffer(LHandleAudioIn* handle, LBUFFER_OBJECT* buffer);
    LStatus LAudioIn_DiscardReadyBuffers(LHandleAudioIn* handle);

    // The outputs are optional and set to 0 before the handle is checked.
    LStatus LAudioIn_GetLastBufferCounter(LHandleAudioIn* handle, uint64_t* counter, uint64_t* timeStamp);
    // luid required (-2, checked before the handle).
    LStatus LAudioIn_GetCounterLUID(LHandleAudioIn* handle, uint64_t* luid);

    // The next event of the handle's own input (-3 time-out, -12 cancelled).
    LStatus LAudioIn_WaitForEvent(LHandleAudioIn* handle, uint32_t timeoutMs, uint32_t* event);

    // From the first of the input's decoders that answers 0.
    LStatus LAudioIn_GetAudioInfoFrameHeader(LHandleAudioIn* handle, tagLAudio_InfoFrameHeader* header);
    LStatus LAudioIn_GetAudioInfoFrameRawData(LHandleAudioIn* handle, uint32_t size, uint8_t* data);

    // Not supported: -10 always, nothing touched.
    LStatus LAudioIn_StartCaptureOnVideo(LHandleAudioIn* handle, void* video);
    LStatus LAudioIn_ScheduleReleaseBuffer(LHandleAudioIn* handle, LBUFFER_OBJECT* buffer, uint64_t counter);
    LStatus LAudioIn_ScheduleWaitCounter(LHandleAudioIn* handle, uint64_t counter, void* event);
    LStatus LAudioIn_WaitForBufferChange(LHandleAudioIn* handle, uint32_t timeoutMs, uint64_t* counter,
                                         uint64_t* timeStamp);
    LStatus LAudioIn_GetControlInfo(LHandleAudioIn* handle, uint32_t control, void* info);
    LStatus LAudioIn_GetControlValues(LHandleAudioIn* handle, uint32_t control, uint32_t* count, uint32_t* value);
    LStatus LAudioIn_SetControlValues(LHandleAudioIn* handle, uint32_t control, uint32_t* count, uint32_t* value);
    LStatus LAudioIn_SetGainLevel(LHandleAudioIn* handle, uint32_t channel, uint32_t* level);
    LStatus LAudioIn_GetGainLevel(LHandleAudioIn* handle, uint32_t channel, uint32_t* level);

#ifdef __cplusplus
}
#endif
