// Audio output interface: counting a board's audio outputs, handles on them,
// signal type, audio formats, playback format and buffer size, playback
// buffers, playback, the playback state, buffer counters, buffer-start waits
// and the output's events.
//
//   LHandleAudioOut* h = nullptr;
//   LAudioOut_GetHandle(device, 0, LAccessMode_READWRITE, &h);
//   LAudioOut_SetSignalType(h, (LAudio_SignalType)1);     // the first encoder's default
//   LAudioOut_SetBufferAttributes(h, format, 4096);
//   LAudioOut_SetBuffer(h, buffer, 0, 0);                 // state 2 (ready)
//   LAudioOut_StartPlayback(h);                           // state 3, then 4 at the first buffer start
//   LAudioOut_WaitForBufferChange(h, 100, &counter, &stamp); LAudioOut_SetBuffer(h, next, 0, 0);
//   LAudioOut_StopPlayback(h); LAudioOut_ReleaseHandle(h);
//
// Every handle function checks its handle first (-2 with the assertion report
// for a null value or one that is not a live audio-output handle); those that
// change the output need a read-write handle (-9 with the report otherwise).
// No function takes a lock of its own. Buffer objects given to the output are
// neither referenced nor released here: the program keeps them alive while
// the output may read them.
#pragma once

#include <stdint.h>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LBuffer.h"
#include "LStatus.h"

#ifdef __cplusplus
class LHandleAudioOut;
#else
typedef struct LHandleAudioOut LHandleAudioOut;
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    // Number of audio outputs (the count is 0 first); -1 without board context.
    LStatus LAudioOut_GetCount(LDEVICE_OBJECT* device, uint32_t* count);
    // A handle of the mode (-2 bad index or mode, -8 exclusive-use conflict).
    LStatus LAudioOut_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleAudioOut** handle);
    // An exclusive handle stops playback first.
    LStatus LAudioOut_ReleaseHandle(LHandleAudioOut* handle);

    // Signal type n of the output (-4 past the last).
    LStatus LAudioOut_EnumSignalType(LHandleAudioOut* handle, uint32_t n, LAudio_SignalType* type);
    // The default signal type of the first encoder; -2 without one.
    LStatus LAudioOut_GetDefaultSignalType(LHandleAudioOut* handle, LAudio_SignalType* type);
    // Type 1 stands for the first encoder's default.
    LStatus LAudioOut_SetSignalType(LHandleAudioOut* handle, LAudio_SignalType type);
    LStatus LAudioOut_GetSignalType(LHandleAudioOut* handle, LAudio_SignalType* type);
    // Format n of the current encoder.
    LStatus LAudioOut_EnumSupportedAudioFormat(LHandleAudioOut* handle, uint32_t n, LAudioFormat* format);

    // In states 1, 2 and 5 (-1 while playing); -2 for a format the encoder
    // does not list or a size the requester refuses. State 2 when a buffer is
    // set and the size is unchanged, else state 1 and the buffer is forgotten.
    LStatus LAudioOut_SetBufferAttributes(LHandleAudioOut* handle, LAudioFormat format, uint32_t size);
    LStatus LAudioOut_GetBufferAttributes(LHandleAudioOut* handle, LAudioFormat* format, uint32_t* size);
    // The next buffer to play (-1 for an object without board buffer); wait
    // non-zero waits up to 1000 ms for it to start. value is carried along unused.
    LStatus LAudioOut_SetBuffer(LHandleAudioOut* handle, LBUFFER_OBJECT* buffer, uint32_t value, int32_t wait);

    // From state 2 or 5; -1 otherwise. A failed start stops the output.
    LStatus LAudioOut_StartPlayback(LHandleAudioOut* handle);
    LStatus LAudioOut_StopPlayback(LHandleAudioOut* handle);
    LStatus LAudioOut_GetPlaybackState(LHandleAudioOut* handle, LAudio_State* state);

    // Counter and time stamp of the last buffer started; either may be null.
    LStatus LAudioOut_GetLastBufferCounter(LHandleAudioOut* handle, uint64_t* counter, uint64_t* timeStamp);
    // Waits for the next buffer start (-3 time-out, -12 when not playing),
    // then as LAudioOut_GetLastBufferCounter.
    LStatus LAudioOut_WaitForBufferChange(LHandleAudioOut* handle, uint32_t timeoutMs, uint64_t* counter,
                                          uint64_t* timeStamp);
    LStatus LAudioOut_GetCounterLUID(LHandleAudioOut* handle, uint64_t* luid);

    // The next event of the handle's own output (-3 time-out, -12 cancelled).
    LStatus LAudioOut_WaitForEvent(LHandleAudioOut* handle, uint32_t timeoutMs, uint32_t* event);

    // Not supported: -10 always, nothing touched.
    LStatus LAudioOut_StartPlaybackOnVideo(LHandleAudioOut* handle, void* video);
    LStatus LAudioOut_ScheduleStartPlayback(LHandleAudioOut* handle, uint64_t counter, void* event);
    LStatus LAudioOut_ScheduleStartPlaybackOnVideo(LHandleAudioOut* handle, void* video, uint64_t counter, void* event);
    LStatus LAudioOut_ScheduleSetBuffer(LHandleAudioOut* handle, LBUFFER_OBJECT* buffer, uint32_t value,
                                        uint64_t counter, void* event);
    LStatus LAudioOut_GetControlInfo(LHandleAudioOut* handle, uint32_t control, void* info);
    LStatus LAudioOut_GetControlValues(LHandleAudioOut* handle, uint32_t control, uint32_t* count, uint32_t* value);
    LStatus LAudioOut_SetControlValues(LHandleAudioOut* handle, uint32_t control, uint32_t* count, uint32_t* value);
    LStatus LAudioOut_SetGainLevel(LHandleAudioOut* handle, uint32_t channel, uint32_t* level);
    LStatus LAudioOut_GetGainLevel(LHandleAudioOut* handle, uint32_t channel, uint32_t* level);

#ifdef __cplusplus
}
#endif
