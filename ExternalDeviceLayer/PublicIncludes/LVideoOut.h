// Video output interface: counting and naming a board's video outputs,
// handles on them, signal types, pixel formats and modes (with the monitor's
// EDID), enabling on a timing and a buffer, flips, the displayed window, the
// active region, border colour, power state, hardware cursor, overlay plane,
// display counters, waits, events and pass-through display of a video input.
//
//   LHandleVideoOut* h = nullptr;
//   LVideoOut_GetHandle(device, 0, LAccessMode_READWRITE, &h);
//   LVideoOut_GetOptimalVideoParameters(h, 0, &timing);   // 1: fallback for an unknown monitor
//   LVideoOut_Enable(h, 0, &timing, buffer, LVideoOut_PowerState_ON);
//   LVideoOut_SetBuffer(h, next, 0, LVideoOut_FlipType_IMMEDIATE);
//   LVideoOut_Disable(h); LVideoOut_ReleaseHandle(h);
//
// Every handle function checks its handle first (-2 with the assertion report
// for a null value or one that is not a live video-output handle), then its
// pointers, then the access mode (-9 for a read-only handle where write
// access is needed), then the display block it needs (-1 without it). A
// signal type 0 stands for the output's default one. No function takes a lock.
#pragma once

#include <stdint.h>

#include "LApiTypes.h"
#include "LAurivox.h"
#include "LBuffer.h"
#include "LStatus.h"

#ifdef __cplusplus
class LHandleVideoOut;
#else
typedef struct LHandleVideoOut LHandleVideoOut;
#endif

// Codes of the events a video-output handle's queue can deliver.
LAPI_ENUM(LVideoOut_Event, uint32_t)
{
    LVideoOut_Event_SIGNAL_TYPE_CHANGED = 1,
    LVideoOut_Event_VIDEO_PARAMETERS_CHANGED = 2,
    LVideoOut_Event_POWERSTATE_CHANGED = 4,
    LVideoOut_Event_BUFFER_ORIGIN_CHANGED = 8,
    LVideoOut_Event_ACTIVE_REGION_CHANGED = 16,
    LVideoOut_Event_GAMMA_RAMP_CHANGED = 32,
    LVideoOut_Event_OVERLAY_CHANGED = 64,
    LVideoOut_Event_OVERLAY_REGION_CHANGED = 128,
    LVideoOut_Event_OVERLAY_GAMMA_RAMP_CHANGED = 256,
    LVideoOut_Event_CURSOR_VISIBILITY = 512,
};

#ifdef __cplusplus
extern "C"
{
#endif

    // Number of video outputs (the count is 0 first); -1 without board context.
    LStatus LVideoOut_GetCount(LDEVICE_OBJECT* device, uint32_t* count);
    // The record's size field must read 8.
    LStatus LVideoOut_GetCaps(LDEVICE_OBJECT* device, uint32_t index, tagLVideoOut_Caps* caps);
    LStatus LVideoOut_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoOut** handle);
    // The output's name in text (64 bytes at most, zero-terminated).
    LStatus LVideoOut_GetDescription(LDEVICE_OBJECT* device, uint32_t index, char* text);
    // An exclusive handle disables the output first.
    LStatus LVideoOut_ReleaseHandle(LHandleVideoOut* handle);

    LStatus LVideoOut_EnumSignalType(LHandleVideoOut* handle, uint32_t index, LVideo_SignalType* type);
    LStatus LVideoOut_GetDefaultSignalType(LHandleVideoOut* handle, LVideo_SignalType* type);
    LStatus LVideoOut_GetSignalType(LHandleVideoOut* handle, LVideo_SignalType* type);
    LStatus LVideoOut_ValidateVideoParameters(LHandleVideoOut* handle, LVideo_SignalType type,
                                              const tagLVideo_VidParam* timing);
    // -1 while the output is disabled.
    LStatus LVideoOut_GetVideoParameters(LHandleVideoOut* handle, tagLVideo_VidParam* timing);
    // -1 for a buffer object without device buffer, before the output is touched.
    LStatus LVideoOut_Enable(LHandleVideoOut* handle, LVideo_SignalType type, const tagLVideo_VidParam* timing,
                             LBUFFER_OBJECT* buffer, LVideoOut_PowerState power);
    LStatus LVideoOut_Disable(LHandleVideoOut* handle);
    LStatus LVideoOut_SetPowerState(LHandleVideoOut* handle, LVideoOut_PowerState power);
    LStatus LVideoOut_GetPowerState(LHandleVideoOut* handle, LVideoOut_PowerState* power);
    // The timing, then the description's pixel format (its size is not looked at).
    LStatus LVideoOut_ValidateMode(LHandleVideoOut* handle, const LBuffer_Type* buffer, LVideo_SignalType type,
                                   const tagLVideo_VidParam* timing);
    LStatus LVideoOut_EnumPixelFormat(LHandleVideoOut* handle, uint32_t index, tagLPixelFormat* format);
    // The modes of the signal type chosen when the monitor information was
    // last refreshed (-4 past the last); type counts only on that refresh.
    LStatus LVideoOut_EnumVideoParameters(LHandleVideoOut* handle, LVideo_SignalType type, uint32_t index,
                                          tagLVideo_VidParam* timing);
    // 1 (LStatus_NOT_OPTIMAL) when, without any EDID, the fallback
    // 1024 x 768 at 60 Hz was picked.
    LStatus LVideoOut_GetOptimalVideoParameters(LHandleVideoOut* handle, LVideo_SignalType type,
                                                tagLVideo_VidParam* timing);

    // -1 for a buffer object without device buffer, before the output is touched.
    LStatus LVideoOut_SetBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, int32_t field,
                                LVideoOut_FlipType flip);
    // -1 unless a video buffer is shown.
    LStatus LVideoOut_GetBufferAttributes(LHandleVideoOut* handle, tagLPixelFormat* format, uint32_t* width,
                                          uint32_t* height, uint64_t* luid);
    LStatus LVideoOut_SetBufferOrigin(LHandleVideoOut* handle, int32_t x, int32_t y);
    LStatus LVideoOut_GetBufferOrigin(LHandleVideoOut* handle, int32_t* x, int32_t* y);
    LStatus LVideoOut_SetActiveRegion(LHandleVideoOut* handle, const tagLRECT32* region);
    LStatus LVideoOut_GetActiveRegion(LHandleVideoOut* handle, tagLRECT32* region);
    LStatus LVideoOut_SetBorderColor(LHandleVideoOut* handle, tagLVideoOut_Color1024 color, int32_t enable);
    LStatus LVideoOut_GetBorderColor(LHandleVideoOut* handle, tagLVideoOut_Color1024* color, int32_t* enabled);
    LStatus LVideoOut_WaitForVerticalBlank(LHandleVideoOut* handle, uint32_t timeoutMs);
    // The requester's field counter record; written only on success, null outputs skipped.
    LStatus LVideoOut_GetCounters(LHandleVideoOut* handle, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d);
    LStatus LVideoOut_WaitForFieldStart(LHandleVideoOut* handle, uint32_t timeoutMs, uint64_t* a, uint64_t* b,
                                        uint64_t* c, int32_t* d);
    LStatus LVideoOut_GetFieldCounterLUID(LHandleVideoOut* handle, uint64_t* luid);
    // line and field (always 1) written only when the CRTC answers exactly 0.
    LStatus LVideoOut_GetFieldScanLineNumber(LHandleVideoOut* handle, uint32_t* line, uint32_t* field);

    LStatus LVideoOut_EnableOverlayWithColorKey(LHandleVideoOut* handle, tagLVideoOut_Color1024 low,
                                                tagLVideoOut_Color1024 high, const tagLRECT32* source,
                                                const tagLPOS32* position, LBUFFER_OBJECT* buffer,
                                                LVideoOut_OverlayColorKeyMode mode, int32_t visible);
    LStatus LVideoOut_EnableOverlayWithPixelAlphaBlending(LHandleVideoOut* handle, const tagLRECT32* source,
                                                          const tagLPOS32* position, LBUFFER_OBJECT* buffer,
                                                          LVideoOut_OverlayAlphaMode mode, int32_t visible);
    LStatus LVideoOut_EnableOverlayWithConstantBlendingFactor(LHandleVideoOut* handle, uint32_t factor,
                                                              const tagLRECT32* source, const tagLPOS32* position,
                                                              LBUFFER_OBJECT* buffer, int32_t visible);
    LStatus LVideoOut_SetOverlayConstantBlendingFactor(LHandleVideoOut* handle, uint32_t factor);
    LStatus LVideoOut_DisableOverlay(LHandleVideoOut* handle);
    LStatus LVideoOut_SetOverlayRegions(LHandleVideoOut* handle, const tagLRECT32* source, const tagLPOS32* position);
    LStatus LVideoOut_GetOverlayRegions(LHandleVideoOut* handle, tagLRECT32* source, tagLPOS32* position);
    LStatus LVideoOut_ShowOverlay(LHandleVideoOut* handle);
    LStatus LVideoOut_HideOverlay(LHandleVideoOut* handle);
    LStatus LVideoOut_SetOverlayBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, int32_t value,
                                       LVideoOut_FlipType flip);
    // Needs write access; the outputs (0, 0, 0, 1 unless the overlay wrote
    // them) are written whatever the overlay answered.
    LStatus LVideoOut_GetOverlayCounters(LHandleVideoOut* handle, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d);
    // Needs write access.
    LStatus LVideoOut_GetOverlayFieldCounterLUID(LHandleVideoOut* handle, uint64_t* luid);

    LStatus LVideoOut_SetCursorShape(LHandleVideoOut* handle, const tagLVideoOut_CursorShape* shape);
    LStatus LVideoOut_SetCursorPosition(LHandleVideoOut* handle, uint32_t x, uint32_t y);
    LStatus LVideoOut_GetCursorPosition(LHandleVideoOut* handle, uint32_t* x, uint32_t* y);
    LStatus LVideoOut_ShowCursor(LHandleVideoOut* handle);
    LStatus LVideoOut_HideCursor(LHandleVideoOut* handle);

    // No event has a video output as source: a wait ends by time-out (-3) or cancellation (-12).
    LStatus LVideoOut_WaitForEvent(LHandleVideoOut* handle, uint32_t timeoutMs, uint32_t* event);
    // Video input n drives the output from then on: capture start enables,
    // each filled buffer is shown, capture stop disables.
    LStatus LVideoOut_EnablePassthrough(LHandleVideoOut* handle, uint32_t videoInIndex);
    // Disables the output, then clears input n's callbacks.
    LStatus LVideoOut_DisablePassthrough(LHandleVideoOut* handle, uint32_t videoInIndex);

    // Not supported: -10 always.
    LStatus LVideoOut_GetGammaRampInfo(LHandleVideoOut* handle, uint32_t* first, uint32_t* second);
    LStatus LVideoOut_SetGammaRamp(LHandleVideoOut* handle, const void* ramp);
    LStatus LVideoOut_GetGammaRamp(LHandleVideoOut* handle, void* ramp);
    LStatus LVideoOut_ScheduleSetBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, uint64_t fieldCounter,
                                        int32_t field);
    LStatus LVideoOut_ScheduleWaitFieldCounter(LHandleVideoOut* handle, uint64_t fieldCounter, void* event);
    LStatus LVideoOut_SetBufferDelay(LHandleVideoOut* handle, uint64_t delay);
    LStatus LVideoOut_SetDesiredNextFieldTickReference(LHandleVideoOut* handle, uint64_t tick);
    LStatus LVideoOut_ScheduleSetDesiredNextFieldTickReference(LHandleVideoOut* handle, uint64_t tick,
                                                               uint64_t fieldCounter);
    LStatus LVideoOut_GetOverlayInfo(LHandleVideoOut* handle, void* info);
    LStatus LVideoOut_GetOverlayGammaRampInfo(LHandleVideoOut* handle, void* info);
    LStatus LVideoOut_SetOverlayGammaRamp(LHandleVideoOut* handle, const void* ramp);
    LStatus LVideoOut_GetOverlayGammaRamp(LHandleVideoOut* handle, void* ramp);
    LStatus LVideoOut_ScheduleSetOverlayBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer,
                                               uint64_t fieldCounter, int32_t field);
    LStatus LVideoOut_WaitForOverlayFieldStart(LHandleVideoOut* handle, uint32_t timeoutMs, uint64_t* a,
                                               uint64_t* b, uint64_t* c, int32_t* d);
    LStatus LVideoOut_ScheduleWaitOverlayFieldCounter(LHandleVideoOut* handle, uint64_t fieldCounter, void* event);
    LStatus LVideoOut_GetCursorVisibility(LHandleVideoOut* handle, int32_t* visible);

#ifdef __cplusplus
}
#endif
