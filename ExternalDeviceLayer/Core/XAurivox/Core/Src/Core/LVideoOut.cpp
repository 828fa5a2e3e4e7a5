/*
 * Implements the function interface for video outputs as a checking layer over the device classes.
 * A few functions take a board and an output index. The others take a handle obtained from
 * LVideoOut_GetHandle, and those that do work first check it, ask for write access if they change
 * the output, and then call the XVideoOut behind the handle or its CRTC, CRTC requester, overlay
 * or cursor. Buffers passed in are first turned into device buffers of the handle's own board. The
 * code keeps no state of its own: it all lives in the handle, the output and the objects they lead
 * to.
 */
#include "LVideoOut.h"

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "LManageHandle.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XContext.h"
#include "XDevCrtc.h"
#include "XDevCrtcRequester.h"
#include "XDevCursor.h"
#include "XDevOverlay.h"
#include "XVideoIn.h"
#include "XVideoOut.h"

namespace
{
// LVideoOut_GetDescription takes no length, so this is a contract with its callers: their text
// buffer must hold at least this many characters. Raising the value would let the copy run past
// buffers sized for the old one.
const uint32_t sc_uiOutputDescriptionSize = 64;
// The mode picked for a monitor without any EDID.
const uint32_t sc_uiFallbackWidth = 1024;
const uint32_t sc_uiFallbackHeight = 768;
const uint32_t sc_uiFallbackRateHz = 60;
// Monitor-information flag byte: an EDID is in force (monitor or override).
const uint8_t sc_uiMonitorEdidMask = 0x03;

// Confirms that the pointer is a video output handle by its tag. It has to run before anything
// else touches the handle, since CheckWrite and the object lookups below read its members without
// a test of their own.
LStatus Check(const LHandleVideoOut* handle)
{
    return LHandle_Check(handle, sc_uiLHandleTagVideoOut);
}

// Decides from the access mode stored in the handle when it was opened. The callers return its
// status unchanged, so an application can tell missing write access from a failure of the device.
LStatus CheckWrite(const LHandleVideoOut* handle)
{
    return LHandle_CheckWriteAccess(handle->m_eMode);
}

XVideoOut& Output(LHandleVideoOut* handle)
{
    return handle->m_oObject;
}

// Folds a block's result: every failure -1, everything else 0.
LStatus Fold(LStatus status)
{
    // Detail is lost on purpose here: a negative status of any value reaches the caller as
    // LStatus_FAIL, and a positive one becomes LStatus_OK. Functions that return the block's
    // status directly let the caller see the exact code, so adding or removing a fold changes what
    // applications receive.
    return status < 0 ? LStatus_FAIL : LStatus_OK;
}

// Gives null when the board has no context, and otherwise whatever the context returns for the
// index. The board pointer itself is not tested, so callers must do that first.
XVideoOut* FindOutput(LDEVICE_OBJECT* device, uint32_t index)
{
    XContext* context = device->GetXContext();
    return context != nullptr ? context->GetVideoOut(index) : nullptr;
}

// The device buffer of a live buffer object of the handle's board, or null.
const XBuffer* DeviceBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer)
{
    // Passing the handle's board along is what ties a buffer to the output: a buffer of another
    // board yields null, and callers turn that into LStatus_FAIL.
    return CLBuffer_DeviceBuffer(buffer, handle->m_poDevice);
}

// Type 0 replaced by the output's default signal type.
LStatus ResolveType(const XVideoOut& output, LVideo_SignalType& type)
{
    // The type is a reference, so the default lands in the caller's variable. The public functions
    // pass their own by-value parameter, which means the application's variable stays as it was.
    // If the default can't be read the status is negative and the type must not be used.
    if (type != 0)
        return LStatus_OK;
    return output.GetDefaultSignalType(&type);
}

// Refreshes the monitor information while it is marked invalid.
LStatus RefreshInformation(XVideoOut& output, LVideo_SignalType type)
{
    // The signal type counts only when a refresh really takes place; with valid information it
    // isn't looked at. That is why the mode functions afterwards ask the mode manager for its
    // current signal type instead of using the one they were given.
    if (output.IsInformationValid())
        return LStatus_OK;
    const LStatus status = output.UpdateInformation(type);
    VLN_ASSERT(status >= 0);
    return status;
}

// A missing CRTC is reported by the assertion, but null is still returned, so each caller needs
// its own test before using the pointer. The requester, overlay and cursor lookups below follow
// the same pattern.
XDevCrtc* Crtc(LHandleVideoOut* handle)
{
    XDevCrtc* crtc = Output(handle).GetCrtc();
    VLN_ASSERT(crtc != nullptr);
    return crtc;
}
XDevCrtcRequester* Requester(LHandleVideoOut* handle)
{
    XDevCrtcRequester* requester = Output(handle).GetCrtcRequester();
    VLN_ASSERT(requester != nullptr);
    return requester;
}
XDevOverlay* Overlay(LHandleVideoOut* handle)
{
    XDevOverlay* overlay = Output(handle).GetOverlay();
    VLN_ASSERT(overlay != nullptr);
    return overlay;
}
XDevCursor* Cursor(LHandleVideoOut* handle)
{
    XDevCursor* cursor = Output(handle).GetCursor();
    VLN_ASSERT(cursor != nullptr);
    return cursor;
}

// The common start of the overlay-enabling functions: pointers, write
// access, the overlay, the device buffer.
LStatus OverlayEnableChecks(LHandleVideoOut* handle, const tagLRECT32* source, const tagLPOS32* position,
                            LBUFFER_OBJECT* buffer, XDevOverlay*& overlay, const XBuffer*& device)
{
    // The order fixes which error wins: a bad handle or null pointer gives LStatus_INVALID_PARAM
    // even on a read-only handle, then comes the access status, then LStatus_FAIL for a missing
    // overlay or device buffer. The two output references may be used only after LStatus_OK; when
    // just the buffer is missing, the overlay has already been filled in.
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(source != nullptr && position != nullptr))
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    overlay = Overlay(handle);
    if (overlay == nullptr)
        return LStatus_FAIL;
    device = DeviceBuffer(handle, buffer);
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Write access and the overlay, for the overlay functions without pointers.
template <class CALL> LStatus OverlayCall(LHandleVideoOut* handle, CALL call)
{
    // The callable receives the overlay by reference and runs only once the handle, access and
    // overlay tests have passed, so it needs no checks for these. Its status is folded, which
    // means these functions report a device failure as -1 whatever the cause.
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XDevOverlay* overlay = Overlay(handle);
    if (overlay == nullptr)
        return LStatus_FAIL;
    return Fold(call(*overlay));
}

// Write access and the cursor, for the cursor functions without pointers.
template <class CALL> LStatus CursorCall(LHandleVideoOut* handle, CALL call)
{
    // Same sequence as OverlayCall, with the cursor as the target. Pointers captured by the
    // callable are not examined here; a function that dereferences one has to test it before
    // calling.
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XDevCursor* cursor = Cursor(handle);
    if (cursor == nullptr)
        return LStatus_FAIL;
    return Fold(call(*cursor));
}

// Reaches the inputs through the output's own board, so pass-through can only join an input and an
// output of the same board. Null covers a missing board, a missing context and an input the
// context doesn't return.
XVideoIn* FindInput(LHandleVideoOut* handle, uint32_t index)
{
    CAurivoxDevice* device = handle->m_poDevice;
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    return context != nullptr ? context->GetVideoIn(index) : nullptr;
}
} // namespace

// ---------------------------------------------------------------------------
// Board level

LStatus LVideoOut_GetCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (!VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    *count = 0;
    // The count was set to zero before this test, so a null board or a missing context leaves the
    // caller with 0 outputs and not with an uninitialised number.
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    if (context == nullptr)
        return LStatus_FAIL;
    *count = context->GetNbOfVideoOut();
    return LStatus_OK;
}

LStatus LVideoOut_GetCaps(LDEVICE_OBJECT* device, uint32_t index, tagLVideoOut_Caps* caps)
{
    if (!VLN_ASSERT(caps != nullptr && device != nullptr))
        return LStatus_INVALID_PARAM;
    XVideoOut* output = FindOutput(device, index);
    // An index without an output gives LStatus_FAIL here, whereas LVideoOut_GetDescription answers
    // the same case with LStatus_INVALID_PARAM. Code that probes indexes should accept either as a
    // negative answer.
    if (!VLN_ASSERT(output != nullptr))
        return LStatus_FAIL;
    return output->GetCaps(*caps);
}

LStatus LVideoOut_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoOut** handle)
{
    if (!VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    *handle = nullptr;
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    // Creation works on a local that starts as null and is copied out whatever the status. Unless
    // the board supplies a handle, the caller ends up with null and can't mistake an old pointer
    // for a new handle.
    LHandleVideoOut* created = nullptr;
    const LStatus status = device->CreateHandleVideoOut(index, mode, created);
    *handle = created;
    return status;
}

LStatus LVideoOut_GetDescription(LDEVICE_OBJECT* device, uint32_t index, char* text)
{
    if (!VLN_ASSERT(text != nullptr && device != nullptr))
        return LStatus_INVALID_PARAM;
    XVideoOut* output = FindOutput(device, index);
    if (!VLN_ASSERT(output != nullptr))
        return LStatus_INVALID_PARAM;
    // The text buffer's size is not known here; the copy is bounded by the agreed 64 characters,
    // terminator included in the caller's planning.
    VlnTools_strcpy_s(text, sc_uiOutputDescriptionSize, static_cast<const char*>(output->GetName()));
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Handle, signal type, timing and power

LStatus LVideoOut_ReleaseHandle(LHandleVideoOut* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // Only an exclusive owner turns the output off when it lets go; with the other access modes
    // the picture stays as it is. The result of disabling is ignored, so the handle is still
    // destroyed when the output can't be switched off.
    if (handle->m_eMode == LAccessMode_READWRITE_EXCLUSIVE)
        LVideoOut_Disable(handle);
    // The board is read out first because the handle is given up in the next call. Callers must
    // not use the handle after this, whether for another call or for a second release.
    CAurivoxDevice* device = handle->m_poDevice;
    return device->DetroyHandleVideoOut(handle);
}

LStatus LVideoOut_CancelWaits(LHandleVideoOut* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // The shared helper is given LVideoOut_Disable as the way to stop this kind of channel. No
    // write access is tested here, but LVideoOut_Disable makes that test itself whenever it is
    // called.
    return LCancelChannelWaits(handle, LVideoOut_Disable);
}

LStatus LVideoOut_EnumSignalType(LHandleVideoOut* handle, uint32_t index, LVideo_SignalType* type)
{
    if (Check(handle) != LStatus_OK || type == nullptr)
        return LStatus_INVALID_PARAM;
    return Output(handle).EnumSignalType(index, type);
}

LStatus LVideoOut_GetDefaultSignalType(LHandleVideoOut* handle, LVideo_SignalType* type)
{
    if (Check(handle) != LStatus_OK || type == nullptr)
        return LStatus_INVALID_PARAM;
    return Output(handle).GetDefaultSignalType(type);
}

LStatus LVideoOut_GetSignalType(LHandleVideoOut* handle, LVideo_SignalType* type)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(type != nullptr))
        return LStatus_INVALID_PARAM;
    *type = Output(handle).GetSignalType();
    return LStatus_OK;
}

// Type 0 is checked as the output's default signal type, the same replacement that
// LVideoOut_Enable makes, so both functions judge the same combination. Only a question is asked:
// no write access is needed and the output is reached through a const reference.
LStatus LVideoOut_ValidateVideoParameters(LHandleVideoOut* handle, LVideo_SignalType type,
                                          const tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(timing != nullptr))
        return LStatus_INVALID_PARAM;
    const XVideoOut& output = Output(handle);
    const LStatus status = ResolveType(output, type);
    if (status < 0)
        return status;
    return output.ValidateVideoParameters(type, *timing);
}

LStatus LVideoOut_GetVideoParameters(LHandleVideoOut* handle, tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK || timing == nullptr)
        return LStatus_INVALID_PARAM;
    return Fold(Output(handle).GetVideoParameters(*timing));
}

// Everything that can be refused without touching the output is settled first: pointers, access,
// the device buffer and the signal type. Only then does the output see the request, so a failure
// in these checks leaves the current picture alone. The output's own status is returned unfolded.
LStatus LVideoOut_Enable(LHandleVideoOut* handle, LVideo_SignalType type, const tagLVideo_VidParam* timing,
                         LBUFFER_OBJECT* buffer, LVideoOut_PowerState power)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(timing != nullptr && buffer != nullptr))
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    // A buffer object without device buffer (caller memory, a descriptor, a
    // destroyed capture buffer) or of another board has nothing to show.
    const XBuffer* device = DeviceBuffer(handle, buffer);
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    XVideoOut& output = Output(handle);
    const LStatus status = ResolveType(output, type);
    if (status < 0)
        return status;
    return output.Enable(type, *timing, device, power);
}

// Also called by LVideoOut_ReleaseHandle for exclusive handles and handed to the cancel helper, so
// it repeats the full handle and access checks and doesn't rely on a caller having made them.
LStatus LVideoOut_Disable(LHandleVideoOut* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    return Fold(Output(handle).Disable());
}

LStatus LVideoOut_SetPowerState(LHandleVideoOut* handle, LVideoOut_PowerState power)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    return Output(handle).SetPowerState(power);
}

LStatus LVideoOut_GetPowerState(LHandleVideoOut* handle, LVideoOut_PowerState* power)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(power != nullptr))
        return LStatus_INVALID_PARAM;
    return Output(handle).GetPowerState(*power);
}

// Joins two independent tests, the timing for the signal type and the pixel format of the buffer.
// A timing failure keeps its own status, while an unsupported format gives LStatus_FAIL. Nothing
// is enabled.
LStatus LVideoOut_ValidateMode(LHandleVideoOut* handle, const LBuffer_Type* buffer, LVideo_SignalType type,
                               const tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK || buffer == nullptr || timing == nullptr)
        return LStatus_INVALID_PARAM;
    XVideoOut& output = Output(handle);
    LStatus status = ResolveType(output, type);
    if (status < 0)
        return status;
    status = output.ValidateVideoParameters(type, *timing);
    if (status < 0)
        return status;
    // The buffer description is read through its video layout, so callers must pass the start of a
    // tagLBuffer_VideoAttributes. Only the pixel format is used; the size in the description
    // doesn't affect the answer.
    const tagLBuffer_VideoAttributes* video = reinterpret_cast<const tagLBuffer_VideoAttributes*>(buffer);
    return output.ValidatePixelFormat(video->ePixelFormat) ? LStatus_OK : LStatus_FAIL;
}

LStatus LVideoOut_EnumPixelFormat(LHandleVideoOut* handle, uint32_t index, tagLPixelFormat* format)
{
    if (Check(handle) != LStatus_OK || format == nullptr)
        return LStatus_INVALID_PARAM;
    return Output(handle).EnumSupportedPixelFormat(index, *format);
}

// Meant to be called with a rising index until it returns LStatus_NO_MORE_DATA, which signals the
// end of the list and not a fault. The list can be rebuilt by the refresh if the monitor
// information is invalidated between calls, so indexes shouldn't be kept for long.
LStatus LVideoOut_EnumVideoParameters(LHandleVideoOut* handle, LVideo_SignalType type, uint32_t index,
                                      tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK || timing == nullptr)
        return LStatus_INVALID_PARAM;
    XVideoOut& output = Output(handle);
    const LStatus status = RefreshInformation(output, type);
    if (status < 0)
        return status;
    XVideoOut::CModeMgr& modes = output.GetModeMgr();
    // The mode belongs to the mode manager; the caller gets a copy of its timing, not a pointer
    // into the list.
    const CLVidParamMode* mode = modes.GetMode(modes.GetCurrentSignalType(), index);
    if (mode == nullptr)
        return LStatus_NO_MORE_DATA;
    *timing = *mode->m_oTiming.GetLVideoVidParam();
    return LStatus_OK;
}

// Delivers the preferred mode of the current signal type, and uses the status to say how much that
// preference is worth. The timing is filled in for LStatus_NOT_OPTIMAL as well, so callers should
// treat that result as an answer they can use.
LStatus LVideoOut_GetOptimalVideoParameters(LHandleVideoOut* handle, LVideo_SignalType type,
                                            tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(timing != nullptr))
        return LStatus_INVALID_PARAM;
    XVideoOut& output = Output(handle);
    const LStatus status = RefreshInformation(output, type);
    if (status < 0)
        return status;
    XVideoOut::CModeMgr& modes = output.GetModeMgr();
    const CLVidParamMode* mode = modes.GetPreferredMode(modes.GetCurrentSignalType());
    if (!VLN_ASSERT(mode != nullptr))
        return LStatus_FAIL;
    *timing = *mode->m_oTiming.GetLVideoVidParam();
    // Either of the two low bits is enough. Flags of 0x02 give 0x02 & 0x03 = 2, so the mode is
    // accepted as it is; flags of 0x04 give 0 and the comparison with the fallback mode follows.
    if ((output.GetMonitorInfo().uiFlags & sc_uiMonitorEdidMask) != 0)
        return LStatus_OK;
    const bool fallback = mode->m_oTiming.GetHorizontalActive() == sc_uiFallbackWidth &&
                          mode->m_oTiming.GetVerticalActive() == sc_uiFallbackHeight &&
                          mode->m_oTiming.GetVerticalRateInHz() == sc_uiFallbackRateHz;
    // All three values must match. Without an EDID, 1024 x 768 at 60 Hz returns
    // LStatus_NOT_OPTIMAL, while 1920 x 1080 at 60 Hz returns LStatus_OK because the width already
    // differs. With an EDID, 1024 x 768 at 60 Hz is a genuine preference and has returned
    // LStatus_OK above.
    return fallback ? LStatus_NOT_OPTIMAL : LStatus_OK;
}

// ---------------------------------------------------------------------------
// Buffers, display window, border and counters

LStatus LVideoOut_SetBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, int32_t field, LVideoOut_FlipType flip)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    // Changes the displayed buffer without passing a timing or signal type, unlike
    // LVideoOut_Enable. The buffer must still have a device buffer on this board.
    const XBuffer* device = DeviceBuffer(handle, buffer);
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    const LStatus status = Output(handle).SetBuffer(device, field, flip);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus LVideoOut_GetBufferAttributes(LHandleVideoOut* handle, tagLPixelFormat* format, uint32_t* width,
                                      uint32_t* height, uint64_t* luid)
{
    if (format == nullptr || width == nullptr || height == nullptr || luid == nullptr || handle == nullptr)
        return LStatus_INVALID_PARAM;
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const XBuffer& shown = Output(handle).GetShownBuffer();
    // Size and format have a meaning only for a video buffer, so any other kind ends in
    // LStatus_FAIL. This test precedes the four assignments, which keeps the caller's variables
    // unchanged on every failure.
    if (shown.m_eType != XBuffer::eVideo)
        return LStatus_FAIL;
    *format = shown.m_eFormat;
    *width = shown.m_uiWidth;
    *height = shown.m_uiHeight;
    *luid = shown.m_uiId;
    return LStatus_OK;
}

LStatus LVideoOut_SetBufferOrigin(LHandleVideoOut* handle, int32_t x, int32_t y)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    tagLPOS32 origin;
    origin.iX = x;
    origin.iY = y;
    return Output(handle).SetBufferOrigin(origin);
}

LStatus LVideoOut_GetBufferOrigin(LHandleVideoOut* handle, int32_t* x, int32_t* y)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(x != nullptr && y != nullptr))
        return LStatus_INVALID_PARAM;
    // The position is read into a local and copied only on success, so the caller never gets one
    // new coordinate with one old, nor zeros from a failed call.
    tagLPOS32 origin = {};
    const LStatus status = Output(handle).GetBufferOrigin(origin);
    if (status >= 0)
    {
        *x = origin.iX;
        *y = origin.iY;
    }
    return status;
}

LStatus LVideoOut_SetActiveRegion(LHandleVideoOut* handle, const tagLRECT32* region)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(region != nullptr))
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    return Output(handle).SetActiveRegion(*region);
}

LStatus LVideoOut_GetActiveRegion(LHandleVideoOut* handle, tagLRECT32* region)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(region != nullptr))
        return LStatus_INVALID_PARAM;
    return Output(handle).GetActiveRegion(*region);
}

// The border belongs to the CRTC and not to the XVideoOut interface used by the functions above,
// hence the extra lookup. Colour and enable state go down in one call, so a caller that wants to
// change just one must supply the current value of the other.
LStatus LVideoOut_SetBorderColor(LHandleVideoOut* handle, tagLVideoOut_Color1024 color, int32_t enable)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XDevCrtc* crtc = Crtc(handle);
    if (crtc == nullptr)
        return LStatus_FAIL;
    return crtc->SetBorderColor(color, enable);
}

LStatus LVideoOut_GetBorderColor(LHandleVideoOut* handle, tagLVideoOut_Color1024* color, int32_t* enabled)
{
    if (Check(handle) != LStatus_OK || color == nullptr || enabled == nullptr)
        return LStatus_INVALID_PARAM;
    XDevCrtc* crtc = Crtc(handle);
    if (crtc == nullptr)
        return LStatus_FAIL;
    // The enable state passes through a local and is stored only on success. The colour is handed
    // to the CRTC directly, so its content should be relied on only when the status isn't
    // negative.
    int value = 0;
    const LStatus status = crtc->GetBorderColor(*color, value);
    if (status >= 0)
        *enabled = value;
    return status;
}

// Waiting changes nothing on the output, so a handle without write access may use it.
LStatus LVideoOut_WaitForVerticalBlank(LHandleVideoOut* handle, uint32_t timeoutMs)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XDevCrtc* crtc = Crtc(handle);
    if (crtc == nullptr)
        return LStatus_FAIL;
    return crtc->WaitForVerticalBlank(timeoutMs);
}

LStatus LVideoOut_GetCounters(LHandleVideoOut* handle, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XDevCrtcRequester* requester = Requester(handle);
    if (requester == nullptr)
        return LStatus_FAIL;
    // Locals let each output pointer be optional: the requester always gets four valid references,
    // and the caller receives just the values it asked for. Nothing is stored if the status is
    // negative.
    uint64_t fields = 0;
    uint64_t flips = 0;
    uint64_t time = 0;
    int field = 1;
    const LStatus status = requester->GetCounters(fields, flips, time, field);
    if (status >= 0)
    {
        if (a != nullptr)
            *a = fields;
        if (b != nullptr)
            *b = flips;
        if (c != nullptr)
            *c = time;
        if (d != nullptr)
            *d = field;
    }
    return status;
}

LStatus LVideoOut_WaitForFieldStart(LHandleVideoOut* handle, uint32_t timeoutMs, uint64_t* a, uint64_t* b,
                                    uint64_t* c, int32_t* d)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XDevCrtcRequester* requester = Requester(handle);
    if (requester == nullptr)
        return LStatus_FAIL;
    // A failed wait returns at once and leaves the counters untouched. After a successful wait
    // they are read by a separate call, so they describe the moment of reading; a thread that is
    // scheduled late may find that further fields have passed.
    const LStatus status = requester->WaitForFieldStart(timeoutMs);
    if (status < 0)
        return status;
    return LVideoOut_GetCounters(handle, a, b, c, d);
}

LStatus LVideoOut_GetFieldCounterLUID(LHandleVideoOut* handle, uint64_t* luid)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(luid != nullptr))
        return LStatus_INVALID_PARAM;
    XDevCrtcRequester* requester = Requester(handle);
    if (requester == nullptr)
        return LStatus_FAIL;
    return requester->GetFieldCounterLUID(*luid);
}

LStatus LVideoOut_GetFieldScanLineNumber(LHandleVideoOut* handle, uint32_t* line, uint32_t* field)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XDevCrtc* crtc = Crtc(handle);
    if (crtc == nullptr)
        return LStatus_FAIL;
    unsigned int count = 0;
    const LStatus status = crtc->GetVCount(count);
    // Just LStatus_OK counts as success here, not every non-negative status. Both outputs are
    // optional. The line is the CRTC's vertical count, and the field is given as the constant 1.
    if (status == LStatus_OK)
    {
        if (line != nullptr)
            *line = count;
        if (field != nullptr)
            *field = 1;
    }
    return status;
}

// ---------------------------------------------------------------------------
// Overlay plane

LStatus LVideoOut_EnableOverlayWithColorKey(LHandleVideoOut* handle, tagLVideoOut_Color1024 low,
                                            tagLVideoOut_Color1024 high, const tagLRECT32* source,
                                            const tagLPOS32* position, LBUFFER_OBJECT* buffer,
                                            LVideoOut_OverlayColorKeyMode mode, int32_t visible)
{
    XDevOverlay* overlay = nullptr;
    const XBuffer* device = nullptr;
    // The three enabling functions share this step and differ only in how the overlay is mixed
    // with the picture below. Once it returns LStatus_OK, the source, position, overlay and device
    // pointers are all non-null, which the dereferences in the next call depend on.
    const LStatus status = OverlayEnableChecks(handle, source, position, buffer, overlay, device);
    if (status != LStatus_OK)
        return status;
    return Fold(overlay->EnableOverlayWithColorKey(low, high, *source, *position, *device, mode, visible));
}

LStatus LVideoOut_EnableOverlayWithPixelAlphaBlending(LHandleVideoOut* handle, const tagLRECT32* source,
                                                      const tagLPOS32* position, LBUFFER_OBJECT* buffer,
                                                      LVideoOut_OverlayAlphaMode mode, int32_t visible)
{
    XDevOverlay* overlay = nullptr;
    const XBuffer* device = nullptr;
    const LStatus status = OverlayEnableChecks(handle, source, position, buffer, overlay, device);
    if (status != LStatus_OK)
        return status;
    return Fold(overlay->EnableOverlayWithPixelAlphaBlending(*source, *position, *device, mode, visible));
}

// Turns the overlay on with its first blending factor. LVideoOut_SetOverlayConstantBlendingFactor
// can change the factor later without a buffer or regions being passed again.
LStatus LVideoOut_EnableOverlayWithConstantBlendingFactor(LHandleVideoOut* handle, uint32_t factor,
                                                          const tagLRECT32* source, const tagLPOS32* position,
                                                          LBUFFER_OBJECT* buffer, int32_t visible)
{
    XDevOverlay* overlay = nullptr;
    const XBuffer* device = nullptr;
    const LStatus status = OverlayEnableChecks(handle, source, position, buffer, overlay, device);
    if (status != LStatus_OK)
        return status;
    return Fold(overlay->EnableOverlayWithConstantBlendingFactor(factor, *source, *position, *device, visible));
}

LStatus LVideoOut_SetOverlayConstantBlendingFactor(LHandleVideoOut* handle, uint32_t factor)
{
    return OverlayCall(handle, [factor](XDevOverlay& overlay) { return overlay.SetOverlayConstantBlendingFactor(factor); });
}

LStatus LVideoOut_DisableOverlay(LHandleVideoOut* handle)
{
    return OverlayCall(handle, [](XDevOverlay& overlay) { return overlay.DisableOverlay(); });
}

LStatus LVideoOut_SetOverlayRegions(LHandleVideoOut* handle, const tagLRECT32* source, const tagLPOS32* position)
{
    // Both pointers have to be tested here because OverlayCall knows nothing about them and the
    // lambda dereferences them. The handle is checked a second time inside OverlayCall, which
    // costs little and has no side effect on the result.
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(source != nullptr && position != nullptr))
        return LStatus_INVALID_PARAM;
    return OverlayCall(handle,
                       [source, position](XDevOverlay& overlay) { return overlay.SetOverlayRegions(*source, *position); });
}

// Needs no write access, and either pointer may be null if the caller wants only the other half.
// The overlay fills locals, so a failed read returns LStatus_FAIL without altering the caller's
// variables.
LStatus LVideoOut_GetOverlayRegions(LHandleVideoOut* handle, tagLRECT32* source, tagLPOS32* position)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XDevOverlay* overlay = Overlay(handle);
    if (overlay == nullptr)
        return LStatus_FAIL;
    tagLRECT32 rect = {};
    tagLPOS32 pos = {};
    if (overlay->GetOverlayRegions(rect, pos) < 0)
        return LStatus_FAIL;
    if (source != nullptr)
        *source = rect;
    if (position != nullptr)
        *position = pos;
    return LStatus_OK;
}

LStatus LVideoOut_ShowOverlay(LHandleVideoOut* handle)
{
    return OverlayCall(handle, [](XDevOverlay& overlay) { return overlay.ShowOverlay(); });
}

LStatus LVideoOut_HideOverlay(LHandleVideoOut* handle)
{
    return OverlayCall(handle, [](XDevOverlay& overlay) { return overlay.HideOverlay(); });
}

// Doesn't go through OverlayCall because the buffer must be resolved as well and the overlay's own
// status is returned unfolded. A null device buffer is caught before the reference is formed.
LStatus LVideoOut_SetOverlayBuffer(LHandleVideoOut* handle, LBUFFER_OBJECT* buffer, int32_t value,
                                   LVideoOut_FlipType flip)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XDevOverlay* overlay = Overlay(handle);
    if (overlay == nullptr)
        return LStatus_FAIL;
    const XBuffer* device = DeviceBuffer(handle, buffer);
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_FAIL;
    return overlay->SetBuffer(*device, value, flip);
}

LStatus LVideoOut_GetOverlayCounters(LHandleVideoOut* handle, uint64_t* a, uint64_t* b, uint64_t* c, int32_t* d)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // Write access is required even though this is a read, unlike LVideoOut_GetCounters. A
    // monitoring tool with a read-only handle can therefore follow the output's counters but not
    // the overlay's.
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XDevOverlay* overlay = Overlay(handle);
    if (overlay == nullptr)
        return LStatus_FAIL;
    uint64_t fields = 0;
    uint64_t flips = 0;
    uint64_t time = 0;
    int field = 1;
    // The four values are copied out whatever the status, so callers must look at the status
    // before trusting them. If the overlay fails without setting anything they read 0, 0, 0 and 1,
    // the starting values of the locals.
    const LStatus status = overlay->GetCounters(fields, flips, time, field);
    if (a != nullptr)
        *a = fields;
    if (b != nullptr)
        *b = flips;
    if (c != nullptr)
        *c = time;
    if (d != nullptr)
        *d = field;
    return status;
}

// Like the overlay counters, this identifier is given only to handles with write access.
LStatus LVideoOut_GetOverlayFieldCounterLUID(LHandleVideoOut* handle, uint64_t* luid)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(luid != nullptr))
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XDevOverlay* overlay = Overlay(handle);
    if (overlay == nullptr)
        return LStatus_FAIL;
    return overlay->GetFieldCounterLUID(*luid);
}

// ---------------------------------------------------------------------------
// Hardware cursor

LStatus LVideoOut_SetCursorShape(LHandleVideoOut* handle, const tagLVideoOut_CursorShape* shape)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(shape != nullptr))
        return LStatus_INVALID_PARAM;
    // The shape was tested above because the lambda dereferences it. It is captured as a pointer,
    // which is sufficient since CursorCall runs the lambda before returning.
    return CursorCall(handle, [shape](XDevCursor& cursor) { return cursor.SetCursorShape(*shape); });
}

LStatus LVideoOut_SetCursorPosition(LHandleVideoOut* handle, uint32_t x, uint32_t y)
{
    return CursorCall(handle, [x, y](XDevCursor& cursor) { return cursor.SetCursorPosition(x, y); });
}

// Reading the position is open to handles without write access, so CursorCall can't be used. The
// cursor writes straight into the caller's variables, and they should be used only if the result
// is LStatus_OK.
LStatus LVideoOut_GetCursorPosition(LHandleVideoOut* handle, uint32_t* x, uint32_t* y)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(x != nullptr && y != nullptr))
        return LStatus_INVALID_PARAM;
    XDevCursor* cursor = Cursor(handle);
    if (cursor == nullptr)
        return LStatus_FAIL;
    return Fold(cursor->GetCursorPosition(*x, *y));
}

LStatus LVideoOut_ShowCursor(LHandleVideoOut* handle)
{
    return CursorCall(handle, [](XDevCursor& cursor) { return cursor.ShowCursor(); });
}

LStatus LVideoOut_HideCursor(LHandleVideoOut* handle)
{
    return CursorCall(handle, [](XDevCursor& cursor) { return cursor.HideCursor(); });
}

// ---------------------------------------------------------------------------
// Events and pass-through

LStatus LVideoOut_WaitForEvent(LHandleVideoOut* handle, uint32_t timeoutMs, uint32_t* event)
{
    if (Check(handle) != LStatus_OK || !VLN_ASSERT(event != nullptr))
        return LStatus_INVALID_PARAM;
    // A handle without an event queue has nothing to wait on, so the call ends immediately with
    // LStatus_INVALID_PARAM and doesn't use up the timeout.
    if (!VLN_ASSERT(handle->GetEventQueue() != nullptr))
        return LStatus_INVALID_PARAM;
    return handle->WaitForEvent(timeoutMs, event);
}

// Links an input to this output by registering the output's static-style callbacks on the input.
// From then on capture start, capture stop and each ready buffer are reported to the output by the
// input, without the application passing buffers itself.
LStatus LVideoOut_EnablePassthrough(LHandleVideoOut* handle, uint32_t videoInIndex)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    XVideoIn* input = FindInput(handle, videoInIndex);
    if (!VLN_ASSERT(input != nullptr))
        return LStatus_FAIL;
    // The output is stored before the callbacks are registered. In the opposite order, a capture
    // event arriving in between could call into XVideoOut without the right output attached.
    input->SetCallBackUserData(&Output(handle));
    // The registration calls are arguments of VLN_ASSERT, so the macro has to evaluate its
    // argument in every build or pass-through would never be connected. A return of 1 means
    // success, and the chain stops at the first call that returns anything else.
    if (!VLN_ASSERT(input->SetCallbackFunction(XVideoIn::eCallbackCaptureStarted, &XVideoOut::CallbackStart) == 1) ||
        !VLN_ASSERT(input->SetCallbackFunction(XVideoIn::eCallbackCaptureStopped, &XVideoOut::CallbackStop) == 1) ||
        !VLN_ASSERT(input->SetCallbackFunction(XVideoIn::eCallbackBufferReady, &XVideoOut::CallbackBufferReady) == 1))
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus LVideoOut_DisablePassthrough(LHandleVideoOut* handle, uint32_t videoInIndex)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const LStatus access = CheckWrite(handle);
    if (access != LStatus_OK)
        return access;
    // The output is switched off before the callbacks are removed. If that fails, its status is
    // returned and the callbacks remain registered, so the call can be repeated.
    const LStatus status = Output(handle).Disable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Nothing here remembers which input was connected. The caller has to give the same index as
    // for LVideoOut_EnablePassthrough, otherwise the callbacks of a different input are cleared.
    XVideoIn* input = FindInput(handle, videoInIndex);
    if (!VLN_ASSERT(input != nullptr))
        return LStatus_FAIL;
    input->SetCallBackUserData(&Output(handle));
    // Registering a null function removes a callback. The same rule applies as when connecting: 1
    // is success and the first failure ends the chain with LStatus_FAIL.
    if (!VLN_ASSERT(input->SetCallbackFunction(XVideoIn::eCallbackCaptureStarted, nullptr) == 1) ||
        !VLN_ASSERT(input->SetCallbackFunction(XVideoIn::eCallbackCaptureStopped, nullptr) == 1) ||
        !VLN_ASSERT(input->SetCallbackFunction(XVideoIn::eCallbackBufferReady, nullptr) == 1))
        return LStatus_FAIL;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Not supported

LStatus LVideoOut_GetGammaRampInfo(LHandleVideoOut*, uint32_t*, uint32_t*)
{
    // The answer is fixed and comes before any check, so even an invalid handle gets
    // LStatus_UNSUPPORTED, and output variables keep their previous content. The remaining
    // functions down to the end behave the same way.
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_SetGammaRamp(LHandleVideoOut*, const void*)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_GetGammaRamp(LHandleVideoOut*, void*)
{
    return LStatus_UNSUPPORTED;
}
// No flip is queued for later. LVideoOut_SetBuffer is the call that changes the buffer.
LStatus LVideoOut_ScheduleSetBuffer(LHandleVideoOut*, LBUFFER_OBJECT*, uint64_t, int32_t)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_ScheduleWaitFieldCounter(LHandleVideoOut*, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_SetBufferDelay(LHandleVideoOut*, uint64_t)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_SetDesiredNextFieldTickReference(LHandleVideoOut*, uint64_t)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_ScheduleSetDesiredNextFieldTickReference(LHandleVideoOut*, uint64_t, uint64_t)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_GetOverlayInfo(LHandleVideoOut*, void*)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_GetOverlayGammaRampInfo(LHandleVideoOut*, void*)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_SetOverlayGammaRamp(LHandleVideoOut*, const void*)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_GetOverlayGammaRamp(LHandleVideoOut*, void*)
{
    return LStatus_UNSUPPORTED;
}
// As with the main picture, only the direct form, LVideoOut_SetOverlayBuffer, does any work.
LStatus LVideoOut_ScheduleSetOverlayBuffer(LHandleVideoOut*, LBUFFER_OBJECT*, uint64_t, int32_t)
{
    return LStatus_UNSUPPORTED;
}
// Returns at once without waiting, so a loop that relies on this call for its pace would spin. The
// counter variables are not written either.
LStatus LVideoOut_WaitForOverlayFieldStart(LHandleVideoOut*, uint32_t, uint64_t*, uint64_t*, uint64_t*, int32_t*)
{
    return LStatus_UNSUPPORTED;
}
LStatus LVideoOut_ScheduleWaitOverlayFieldCounter(LHandleVideoOut*, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}
// The visibility variable is left unset. A caller that needs the state has to keep track of its
// own LVideoOut_ShowCursor and LVideoOut_HideCursor calls.
LStatus LVideoOut_GetCursorVisibility(LHandleVideoOut*, int32_t*)
{
    return LStatus_UNSUPPORTED;
}
