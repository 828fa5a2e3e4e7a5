/*
 * Implements the calls through which a program drives a video input by handle. The usual path is
 * to get a handle, create buffers, start the capture, then take and release buffers in turn, and
 * at the end stop, destroy the buffers and release the handle. Calls that use a handle first look
 * it up among the live handles, those that change the input or its loans also need write access,
 * and the work then goes to the XVideoIn inside the handle. Creating, listing and destroying
 * buffers happens under a lock shared by the handles of one input.
 */
#include "LVideoIn.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "LCaptureBufferList.h"
#include "LManageHandle.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XDevDecoder.h"
#include "XVideoIn.h"

namespace
{
// The pause between stopping an exclusive handle's input and destroying its
// buffers, on the board's clock.
const unsigned int sc_uiExclusiveReleaseSleepMs = 100;
// Counts the terminating zero, so at most 63 characters of a name fit.
const size_t sc_uiDescriptionSize = 64;

// Passes only a pointer that is listed as live under the video input tag; a live handle of another
// kind is refused with LStatus_INVALID_PARAM.
LStatus Check(const LHandleVideoIn* handle)
{
    return LHandle_Check(handle, sc_uiLHandleTagVideoIn);
}

// The common check followed by the write-access check.
LStatus CheckWrite(const LHandleVideoIn* handle)
{
    // A dead handle is turned away here, before its access mode is read from it.
    const LStatus status = Check(handle);
    if (status != LStatus_OK)
        return status;
    return LHandle_CheckWriteAccess(handle->m_eMode);
}

XVideoIn& Input(LHandleVideoIn* handle)
{
    return handle->m_oObject;
}

// The buffer-set lock of the handle's input (LCaptureBufferList.h).
std::mutex& BufferSetLock(const LHandleVideoIn* handle)
{
    // The lock comes from the device's manager for this input index, not from the handle, so two
    // handles on the same input exclude each other. It is a plain std::mutex: a thread that holds
    // it must not take it again.
    return handle->m_poDevice->GetVideoInManager(handle->m_uiIndex)->GetBufferSetLock();
}

// Null when the decoder is missing; callers must test the result before using it.
XIDecoderVideo* VideoSide(const XVideoIn& input, unsigned int index)
{
    XDevDecoder* decoder = input.GetDecoder(index);
    return decoder != nullptr ? decoder->GetVideoSide() : nullptr;
}

// Asks the decoders' video sides in list order until one answers 0; the last answer.
template <class ASK> LStatus AskDecoders(const XVideoIn& input, ASK ask)
{
    return LCaptureDecoders_Ask(
        input, [](XDevDecoder* decoder) { return decoder != nullptr ? decoder->GetVideoSide() : nullptr; }, ask,
        LStatus_FAIL);
}
} // namespace

LStatus LVideoIn_GetCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (!VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    *count = 0;
    // The count is already 0 at this point, so a caller that ignores the status sees no inputs.
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    if (context == nullptr)
        return LStatus_FAIL;
    *count = context->GetNbOfVideoIn();
    return LStatus_OK;
}

// The caller's text must have room for 64 bytes, as no size is passed in. An index without an
// input gives LStatus_INVALID_PARAM and leaves text untouched.
LStatus LVideoIn_GetDescription(LDEVICE_OBJECT* device, uint32_t index, char* text)
{
    if (!VLN_ASSERT(text != nullptr) || !VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    XVideoIn* input = context != nullptr ? context->GetVideoIn(index) : nullptr;
    if (!VLN_ASSERT(input != nullptr))
        return LStatus_INVALID_PARAM;
    const CMString& name = input->GetName();
    // An 80-character name is cut to min(80, 63) = 63 characters with the zero at text[63]; a
    // 10-character name is copied whole with the zero at text[10].
    const size_t length = std::min(static_cast<size_t>(name.GetLength()), sc_uiDescriptionSize - 1);
    std::memcpy(text, static_cast<const char*>(name), length);
    text[length] = '\0';
    return LStatus_OK;
}

// Creates the handle, lists the buffers the input already has, and for an exclusive handle clears
// away a capture that is still running. The output is null until the end, and the status is that
// of the creation alone: trouble during the clearing is reported by assertion but does not change
// it.
LStatus LVideoIn_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoIn** handle)
{
    if (!VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    *handle = nullptr;
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    LHandleVideoIn* created = nullptr;
    const LStatus status = device->CreateHandleVideoIn(index, mode, created);
    // The setup depends on whether a handle came out, not on the status.
    if (created != nullptr)
    {
        XVideoIn& input = Input(created);
        {
            // Another handle may be replacing the buffers: list a whole set.
            std::lock_guard<std::mutex> set(BufferSetLock(created));
            created->m_oBuffers.AddChannelBuffers(input);
        }
        // Starts as idle because the result of GetCaptureState is not looked at: if the call
        // writes nothing, no capture is stopped.
        LVideoIn_State state = LVideoIn_State_IDLE;
        input.GetCaptureState(state);
        // Only an exclusive handle ends a capture it finds running; the other modes join the input
        // as it is.
        if (mode == LAccessMode_READWRITE_EXCLUSIVE && state == LVideoIn_State_CAPTURING)
        {
            // The capture stops before the buffers it fills are destroyed, and the lock is taken
            // only for the destruction.
            input.StopCapture();
            std::lock_guard<std::mutex> set(BufferSetLock(created));
            // A buffer still on loan keeps them all until its loan ends.
            VLN_ASSERT(LCaptureBuffers_Destroy(input) >= 0);
        }
    }
    *handle = created;
    return status;
}

namespace
{
// Stops a running capture; LStatus_OK when none runs.
LStatus StopIfCapturing(LHandleVideoIn* handle)
{
    // Goes through LVideoIn_StopCapture and so needs write access: a read-only handle on a
    // capturing input gets LStatus_ACCESS_DENIED, but on an idle one LStatus_OK.
    LVideoIn_State state = LVideoIn_State_IDLE;
    Input(handle).GetCaptureState(state);
    return state == LVideoIn_State_CAPTURING ? LVideoIn_StopCapture(handle) : LStatus_OK;
}
} // namespace

// Destroys the handle, whatever its mode. An exclusive one first stops the capture, pauses, and
// destroys the buffers, in that order, so that the input is no longer running when its buffers go.
// Handles in other modes leave the capture and the buffers alone.
LStatus LVideoIn_ReleaseHandle(LHandleVideoIn* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (handle->m_eMode == LAccessMode_READWRITE_EXCLUSIVE)
    {
        // The result is dropped on purpose of the release: a failed stop does not keep the handle
        // alive.
        StopIfCapturing(handle);
        XContext* context = handle->m_poDevice != nullptr ? handle->m_poDevice->GetXContext() : nullptr;
        // Without a context or its OS services there is no clock to sleep on, so the pause is left
        // out and the release goes on.
        if (context != nullptr && context->m_poOs != nullptr)
            context->m_poOs->SleepMilliSeconds(sc_uiExclusiveReleaseSleepMs);
        // Refused while a buffer is on loan: reported, and the handle goes all the same.
        VLN_ASSERT(LVideoIn_DestroyBuffers(handle) >= 0);
    }
    // After the next call the handle must not be used any more.
    CAurivoxDevice* device = handle->m_poDevice;
    return device->DestroyHandleVideoIn(handle);
}

LStatus LVideoIn_CancelWaits(LHandleVideoIn* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // StopIfCapturing is handed over as the way to stop this kind of channel, with its own
    // write-access check inside.
    return LCancelChannelWaits(handle, StopIfCapturing);
}

// Here n picks a decoder, not one of a decoder's types: the answer is the first type of decoder n.
// With two decoders, n = 0 and n = 1 can answer and n = 2 gives LStatus_NO_MORE_DATA. A decoder
// without a video side gives the same status, so a caller that stops there does not reach the ones
// after it.
LStatus LVideoIn_EnumSignalType(LHandleVideoIn* handle, uint32_t n, LVideo_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    const XVideoIn& input = Input(handle);
    XIDecoderVideo* video = n < static_cast<uint32_t>(input.GetDecoderCount()) ? VideoSide(input, n) : nullptr;
    if (video == nullptr)
        return LStatus_NO_MORE_DATA;
    *type = video->EnumSignalType(0);
    return LStatus_OK;
}

LStatus LVideoIn_GetDefaultSignalType(LHandleVideoIn* handle, LVideo_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // The default is the first type of the first decoder, the same answer as
    // LVideoIn_EnumSignalType gives for n = 0. If there is no video side the status is
    // LStatus_INVALID_PARAM, not LStatus_NO_MORE_DATA.
    XIDecoderVideo* video = VideoSide(Input(handle), 0);
    if (type == nullptr || video == nullptr)
        return LStatus_INVALID_PARAM;
    *type = video->EnumSignalType(0);
    return LStatus_OK;
}

LStatus LVideoIn_SetSignalType(LHandleVideoIn* handle, LVideo_SignalType type)
{
    const LStatus status = CheckWrite(handle);
    if (status != LStatus_OK)
        return status;
    return Input(handle).SetSignalType(type);
}

LStatus LVideoIn_GetSignalType(LHandleVideoIn* handle, LVideo_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    *type = Input(handle).GetSignalType();
    return LStatus_OK;
}

// Needs write access although it reports values. Only capturable is required; the other three
// outputs may be null.
LStatus LVideoIn_DetectSource(LHandleVideoIn* handle, int32_t* capturable, int32_t* detected, uint32_t* width,
                              uint32_t* height)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // A null capturable answers LStatus_ACCESS_DENIED, the same status as missing write access, so
    // the two cannot be told apart by the caller.
    if (capturable == nullptr)
        return LStatus_ACCESS_DENIED;
    if (LHandle_CheckWriteAccess(handle->m_eMode) != LStatus_OK)
        return LStatus_ACCESS_DENIED;
    int found = 0;
    unsigned int w = 0;
    unsigned int h = 0;
    // DetectSource writes straight into the caller's variable through this reference, which needs
    // int32_t to be int.
    int& able = *capturable;
    const LStatus status = Input(handle).DetectSource(able, found, w, h);
    // The optional outputs are written whatever the status is; where DetectSource sets nothing,
    // they become 0.
    if (detected != nullptr)
        *detected = found;
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return status;
}

LStatus LVideoIn_GetDetectedVideoParameters(LHandleVideoIn* handle, tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (timing == nullptr)
        return LStatus_INVALID_PARAM;
    return Input(handle).GetDetectedVideoParameters(*timing);
}

LStatus LVideoIn_EnumSupportedPixelFormat(LHandleVideoIn* handle, uint32_t n, tagLPixelFormat* format)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(format != nullptr))
        return LStatus_INVALID_PARAM;
    return Input(handle).EnumSupportedPixelFormat(n, *format);
}

LStatus LVideoIn_CreateBuffers(LHandleVideoIn* handle, uint32_t width, uint32_t height, tagLPixelFormat format,
                               uint32_t count)
{
    // The arguments are tested before the handle, so a zero size, format or count gives
    // LStatus_INVALID_PARAM even when the handle lacks write access.
    if (!VLN_ASSERT(width != 0) || !VLN_ASSERT(height != 0) || !VLN_ASSERT(format != 0) || !VLN_ASSERT(count != 0))
        return LStatus_INVALID_PARAM;
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    XVideoIn& input = Input(handle);
    // Held over both the allocation and the update of the handle's list, so that another handle
    // never lists half a set.
    std::lock_guard<std::mutex> set(BufferSetLock(handle));
    return LCaptureBuffers_Create(handle->m_oBuffers, handle->m_poDevice, input,
                                  [&] { return input.CreateBuffers(width, height, format, count); });
}

// Takes the buffer-set lock itself, so the caller must not hold it. LVideoIn_ReleaseHandle relies
// on a negative status here to report buffers that could not be destroyed.
LStatus LVideoIn_DestroyBuffers(LHandleVideoIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    std::lock_guard<std::mutex> set(BufferSetLock(handle));
    return LCaptureBuffers_DestroyListed(handle->m_oBuffers, Input(handle));
}

LStatus LVideoIn_GetBufferAttributes(LHandleVideoIn* handle, uint32_t* width, uint32_t* height, tagLPixelFormat* format,
                                     uint32_t* count)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (width == nullptr || height == nullptr || format == nullptr || count == nullptr)
        return LStatus_INVALID_PARAM;
    return Input(handle).GetBufferAttributes(*width, *height, *format, *count);
}

LStatus LVideoIn_StartCapture(LHandleVideoIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Input(handle).StartCapture();
}

// Also reached from LVideoIn_ReleaseHandle and LVideoIn_CancelWaits by way of StopIfCapturing. A
// negative status is both asserted on and returned.
LStatus LVideoIn_StopCapture(LHandleVideoIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    const LStatus status = Input(handle).StopCapture();
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus LVideoIn_GetCaptureState(LHandleVideoIn* handle, LVideoIn_State* state, uint32_t* requested, uint32_t* ready,
                                 uint32_t* loaned, uint32_t* allocated)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // Read access is enough. The idle state is passed along as this channel type's own value for
    // the shared helper.
    return LCaptureState_Get(Input(handle), LVideoIn_State_IDLE, state, requested, ready, loaned, allocated);
}

// Lends the next buffer to the program, which gives it back with LVideoIn_ReleaseBuffer. Write
// access is needed because a loan changes the input's state. The counter, time stamp and parity
// outputs may be null.
LStatus LVideoIn_GetNextBuffer(LHandleVideoIn* handle, int32_t waitMode, uint32_t timeoutMs, LBUFFER_OBJECT** buffer,
                               uint64_t* fieldCounter, uint64_t* timeStamp, int32_t* parity)
{
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    *buffer = nullptr;
    // Outputs are cleared before the handle is checked, so every later failure leaves a null
    // buffer and zeros behind.
    if (fieldCounter != nullptr)
        *fieldCounter = 0;
    if (timeStamp != nullptr)
        *timeStamp = 0;
    if (parity != nullptr)
        *parity = 0;
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    XBuffer* loaned = nullptr;
    uint64_t counter = 0;
    uint64_t stamp = 0;
    int field = 0;
    const LStatus status = Input(handle).GetNextBuffer(waitMode, timeoutMs, &loaned, &counter, &stamp, &field);
    // Only a negative status is a failure. Any other one goes on and ends as LStatus_OK, so a
    // positive status does not reach the caller.
    if (status < 0)
        return status;
    CLBuffer* object = CLBuffer_FromXBuffer(loaned);
    // The loan stays with the input: without an object the program cannot end it.
    if (!VLN_ASSERT(object != nullptr))
        return LStatus_FAIL;
    *buffer = object;
    // Filled in only once the buffer object is known, so a caller never gets a counter without a
    // buffer.
    if (fieldCounter != nullptr)
        *fieldCounter = counter;
    if (timeStamp != nullptr)
        *timeStamp = stamp;
    if (parity != nullptr)
        *parity = field;
    return LStatus_OK;
}

LStatus LVideoIn_ReleaseBuffer(LHandleVideoIn* handle, LBUFFER_OBJECT* buffer)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    // The program's pointer is looked up before it is used; one that is not a live buffer gives
    // LStatus_ACCESS_DENIED, and the input is not called.
    const CLBuffer* object = CLBuffer_Live(buffer);
    if (!VLN_ASSERT(object != nullptr))
        return LStatus_ACCESS_DENIED;
    return Input(handle).ReleaseBuffer(object->GetXBuffer());
}

LStatus LVideoIn_DiscardReadyBuffers(LHandleVideoIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    // Needs write access, since it takes ready buffers away from whoever would have fetched them
    // next.
    const LStatus status = Input(handle).DiscardReadyBuffers();
    VLN_ASSERT(status >= 0);
    return status;
}

// Waits for a field to start and reports its counter, time stamp and parity, each of which may be
// null. Read access is enough, as no buffer is lent.
LStatus LVideoIn_WaitForFieldStart(LHandleVideoIn* handle, uint32_t timeoutMs, uint64_t* fieldCounter,
                                   uint64_t* timeStamp, int32_t* parity)
{
    if (fieldCounter != nullptr)
        *fieldCounter = 0;
    if (timeStamp != nullptr)
        *timeStamp = 0;
    if (parity != nullptr)
        *parity = 0;
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    uint64_t counter = 0;
    uint64_t stamp = 0;
    int field = 0;
    // The results go to locals first, so a failed wait leaves the caller with the zeros set above.
    const LStatus status = Input(handle).WaitForFieldStart(timeoutMs, counter, stamp, field);
    if (status < 0)
        return status;
    if (fieldCounter != nullptr)
        *fieldCounter = counter;
    if (timeStamp != nullptr)
        *timeStamp = stamp;
    if (parity != nullptr)
        *parity = field;
    // Unlike LVideoIn_GetNextBuffer, a positive status is passed on as it is.
    return status;
}

// Follows the same output rules as LVideoIn_WaitForFieldStart, but takes no timeout and reports
// the last captured field.
LStatus LVideoIn_GetLastFieldCounter(LHandleVideoIn* handle, uint64_t* fieldCounter, uint64_t* timeStamp,
                                     int32_t* parity)
{
    if (fieldCounter != nullptr)
        *fieldCounter = 0;
    if (timeStamp != nullptr)
        *timeStamp = 0;
    if (parity != nullptr)
        *parity = 0;
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    uint64_t counter = 0;
    uint64_t stamp = 0;
    int field = 0;
    const LStatus status = Input(handle).GetLastCapturedFieldCounter(counter, stamp, field);
    if (status < 0)
        return status;
    if (fieldCounter != nullptr)
        *fieldCounter = counter;
    if (timeStamp != nullptr)
        *timeStamp = stamp;
    if (parity != nullptr)
        *parity = field;
    return status;
}

LStatus LVideoIn_GetFieldCounterLUID(LHandleVideoIn* handle, uint64_t* luid)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(luid != nullptr))
        return LStatus_INVALID_PARAM;
    return Input(handle).GetFieldCounterLUID(*luid);
}

LStatus LVideoIn_WaitForEvent(LHandleVideoIn* handle, uint32_t timeoutMs, uint32_t* event)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // A read-only handle may wait as well: only its liveness and tag are checked.
    return handle->WaitForEvent(timeoutMs, event);
}

LStatus LVideoIn_GetAviInfoFrameHeader(LHandleVideoIn* handle, tagLVideoIn_InfoFrameHeader* header)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const XVideoIn& input = Input(handle);
    // An input without decoders is refused here, so the query below has at least one entry to go
    // through.
    if (header == nullptr || input.GetDecoderCount() == 0)
        return LStatus_INVALID_PARAM;
    // If decoder 0 fails and decoder 1 answers 0, the header comes from decoder 1 and the result
    // is 0.
    return AskDecoders(input, [&](XIDecoderVideo& video) { return video.ReadAviInfoFrameHeader(*header); });
}

LStatus LVideoIn_GetAviInfoFrameRawData(LHandleVideoIn* handle, uint32_t size, uint8_t* data)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const XVideoIn& input = Input(handle);
    if (data == nullptr || input.GetDecoderCount() == 0)
        return LStatus_INVALID_PARAM;
    // The decoders are asked again from the first one, independently of any header read before.
    return AskDecoders(input, [&](XIDecoderVideo& video) { return video.ReadAviInfoFrameData(size, data); });
}

LStatus LVideoIn_SetVideoParametersOverride(LHandleVideoIn* handle, const tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // A null timing is reported before the access mode is looked at, so a read-only handle passing
    // null gets LStatus_INVALID_PARAM, not LStatus_ACCESS_DENIED.
    if (timing == nullptr)
        return LStatus_INVALID_PARAM;
    if (LHandle_CheckWriteAccess(handle->m_eMode) != LStatus_OK)
        return LStatus_ACCESS_DENIED;
    return Input(handle).SetVideoParametersOverride(*timing);
}

LStatus LVideoIn_GetVideoParametersOverride(LHandleVideoIn* handle, tagLVideo_VidParam* timing)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (timing == nullptr)
        return LStatus_INVALID_PARAM;
    // Reading the override back needs no write access, unlike setting it.
    return Input(handle).GetVideoParametersOverride(*timing);
}

// This call and the ones below answer LStatus_UNSUPPORTED without looking at their arguments, so
// even a null or released handle gets that status and no output is written.
LStatus LVideoIn_ScheduleWaitFieldCounter(LHandleVideoIn*, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LVideoIn_ScheduleReleaseBuffer(LHandleVideoIn*, LBUFFER_OBJECT*, uint64_t)
{
    return LStatus_UNSUPPORTED;
}

LStatus LVideoIn_GetControlInfo(LHandleVideoIn*, uint32_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LVideoIn_GetControlValues(LHandleVideoIn*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LVideoIn_SetControlValues(LHandleVideoIn*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LVideoIn_SetCreateBuffersOptions(LHandleVideoIn*, uint32_t)
{
    return LStatus_UNSUPPORTED;
}
