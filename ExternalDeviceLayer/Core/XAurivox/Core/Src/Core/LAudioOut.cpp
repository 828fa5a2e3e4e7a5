/*
 * Serves a C-style audio output interface by checking arguments and passing the work to the
 * XAudioOut behind a handle. LAudioOut_GetHandle has the device create that handle, the channel
 * calls work through it, and LAudioOut_ReleaseHandle gives it back to the same device. Calls that
 * change the output also need write access in the handle's mode, while queries do with a plain
 * handle check. Buffer counters, their LUID and the wait for a buffer start come from the output's
 * requester rather than from the output itself.
 */
#include "LAudioOut.h"

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "LManageHandle.h"
#include "VlnAssert.h"
#include "XAudioOut.h"
#include "XContext.h"
#include "XDevAudioRequester_Fpga.h"
#include "XDevEncoder.h"

namespace
{
// Callers compare the result with LStatus_OK, so a positive status is refused like a negative one.
// Callers that use this check directly turn a failure into LStatus_INVALID_PARAM, whereas those
// going through CheckWrite hand its status on unchanged.
LStatus Check(const LHandleAudioOut* handle)
{
    return LHandle_Check(handle, sc_uiLHandleTagAudioOut);
}

// The common check followed by the write-access check.
LStatus CheckWrite(const LHandleAudioOut* handle)
{
    const LStatus status = Check(handle);
    if (status != LStatus_OK)
        return status;
    // The mode is read through the handle, so this must stay behind the check above.
    return LHandle_CheckWriteAccess(handle->m_eMode);
}

// Dereferences the handle without a test: call it only after Check or CheckWrite has accepted the
// handle.
XAudioOut& Output(LHandleAudioOut* handle)
{
    return handle->m_oObject;
}
} // namespace

// The count is zeroed before the device is looked at, so a caller that ignores the status loops
// over no outputs instead of an unset number.
LStatus LAudioOut_GetCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (!VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    *count = 0;
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    if (context == nullptr)
        return LStatus_FAIL;
    *count = context->GetNbOfAudioOut();
    return LStatus_OK;
}

LStatus LAudioOut_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleAudioOut** handle)
{
    if (!VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    *handle = nullptr;
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    LHandleAudioOut* created = nullptr;
    // The device fills a local pointer that is copied out whatever the status. It starts as null,
    // so a creation that fails without setting it leaves the caller with null.
    const LStatus status = device->CreateHandleAudioOut(index, mode, created);
    *handle = created;
    return status;
}

LStatus LAudioOut_ReleaseHandle(LHandleAudioOut* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // Only an exclusive writer stops the output on release; a handle in another mode leaves
    // playback as it is. The stop's status is dropped so that a failed stop doesn't keep the
    // handle from being released.
    if (handle->m_eMode == LAccessMode_READWRITE_EXCLUSIVE)
        LAudioOut_StopPlayback(handle);
    CAurivoxDevice* device = handle->m_poDevice;
    // The handle must not be used after this call, which is why the stop above comes first.
    return device->DetroyHandleAudioOut(handle);
}

LStatus LAudioOut_CancelWaits(LHandleAudioOut* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // The stop function goes along as a callback and does its own write check, so a handle without
    // write access can't stop the output this way.
    return LCancelChannelWaits(handle, LAudioOut_StopPlayback);
}

LStatus LAudioOut_EnumSignalType(LHandleAudioOut* handle, uint32_t n, LAudio_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    return Output(handle).GetSignalType(n, type);
}

LStatus LAudioOut_GetDefaultSignalType(LHandleAudioOut* handle, LAudio_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    // The default comes from the audio interface of encoder 0 alone. An output without that
    // encoder, or an encoder without audio, gives the same status as a null type pointer.
    const XDevEncoder* encoder = Output(handle).GetEncoder(0);
    const XIEncoderAudio* audio = encoder != nullptr ? encoder->GetAudioInterface() : nullptr;
    if (type == nullptr || audio == nullptr)
        return LStatus_INVALID_PARAM;
    *type = audio->GetDefaultAudioSignalType();
    return LStatus_OK;
}

LStatus LAudioOut_SetSignalType(LHandleAudioOut* handle, LAudio_SignalType type)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Output(handle).SetSignalType(type);
}

LStatus LAudioOut_GetSignalType(LHandleAudioOut* handle, LAudio_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(type != nullptr))
        return LStatus_INVALID_PARAM;
    *type = Output(handle).GetSignalType();
    return LStatus_OK;
}

LStatus LAudioOut_EnumSupportedAudioFormat(LHandleAudioOut* handle, uint32_t n, LAudioFormat* format)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(format != nullptr))
        return LStatus_INVALID_PARAM;
    return Output(handle).EnumSupportedAudioFormat(n, *format);
}

LStatus LAudioOut_SetBufferAttributes(LHandleAudioOut* handle, LAudioFormat format, uint32_t size)
{
    // Write access like every other setter: a read handle must not send
    // another program's output back to idle and make it forget its buffer.
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Output(handle).SetBufferAttributes(format, size);
}

LStatus LAudioOut_GetBufferAttributes(LHandleAudioOut* handle, LAudioFormat* format, uint32_t* size)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (format == nullptr || size == nullptr)
        return LStatus_INVALID_PARAM;
    // The output reports the size through an unsigned int reference, hence the local. It is copied
    // out even on failure, as 0 if the output didn't set it, so the status decides whether the
    // attributes count.
    unsigned int bytes = 0;
    const LStatus status = Output(handle).GetBufferAttributes(*format, bytes);
    *size = bytes;
    return status;
}

LStatus LAudioOut_SetBuffer(LHandleAudioOut* handle, LBUFFER_OBJECT* buffer, uint32_t value, int32_t wait)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    // Checked separately from the handle, not through CheckWrite, so the null buffer test comes
    // first: a null buffer on a read handle yields LStatus_INVALID_PARAM, not the access status.
    const LStatus checked = LHandle_CheckWriteAccess(handle->m_eMode);
    if (checked != LStatus_OK)
        return checked;
    // A value that is no live buffer object has no device buffer either, and
    // says so: the program holds a destroyed object or none.
    if (!VLN_ASSERT(CLBuffer_Live(buffer) != nullptr))
        return LStatus_FAIL;
    // Without a device buffer of this board (caller memory, a descriptor, an
    // object of another board) there is nothing this output can play.
    XBuffer* board = CLBuffer_DeviceBuffer(buffer, handle->m_poDevice);
    if (board == nullptr)
        return LStatus_FAIL;
    return Output(handle).SetBuffer(*board, value, wait);
}

LStatus LAudioOut_StartPlayback(LHandleAudioOut* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    const LStatus status = Output(handle).Enable();
    // The assertion only reports a failed start; the status still goes back to the caller, who has
    // to act on it.
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus LAudioOut_StopPlayback(LHandleAudioOut* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Output(handle).Disable();
}

LStatus LAudioOut_GetPlaybackState(LHandleAudioOut* handle, LAudio_State* state)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (state == nullptr)
        return LStatus_INVALID_PARAM;
    *state = Output(handle).GetState();
    return LStatus_OK;
}

LStatus LAudioOut_GetLastBufferCounter(LHandleAudioOut* handle, uint64_t* counter, uint64_t* timeStamp)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    uint64_t scratchCounter = 0;
    uint64_t scratchStamp = 0;
    // Either pointer may be null when the caller wants just one value. The requester fills two
    // references, so the unwanted one lands in a scratch variable.
    uint64_t& count = counter != nullptr ? *counter : scratchCounter;
    uint64_t& stamp = timeStamp != nullptr ? *timeStamp : scratchStamp;
    XDevAudioRequesterFpga* requester = Output(handle).GetRequester();
    if (!VLN_ASSERT(requester != nullptr))
        return LStatus_FAIL;
    return requester->GetCounters(count, stamp);
}

LStatus LAudioOut_WaitForBufferChange(LHandleAudioOut* handle, uint32_t timeoutMs, uint64_t* counter,
                                      uint64_t* timeStamp)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XDevAudioRequesterFpga* requester = Output(handle).GetRequester();
    if (!VLN_ASSERT(requester != nullptr))
        return LStatus_FAIL;
    // The timeout is in milliseconds. A negative status, whatever its cause, ends the call with
    // counter and timeStamp untouched; zero or above goes on to read them.
    const LStatus status = requester->WaitForBufferStart(timeoutMs);
    if (status < 0)
        return status;
    // The counters are read in a second step after the wait, so they show the state at that
    // moment, which can already be later than the start that ended the wait.
    return LAudioOut_GetLastBufferCounter(handle, counter, timeStamp);
}

LStatus LAudioOut_GetCounterLUID(LHandleAudioOut* handle, uint64_t* luid)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(luid != nullptr))
        return LStatus_INVALID_PARAM;
    XDevAudioRequesterFpga* requester = Output(handle).GetRequester();
    if (!VLN_ASSERT(requester != nullptr))
        return LStatus_FAIL;
    return requester->GetBufferCounterLUID(*luid);
}

LStatus LAudioOut_WaitForEvent(LHandleAudioOut* handle, uint32_t timeoutMs, uint32_t* event)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    return handle->WaitForEvent(timeoutMs, event);
}

// From here to the end the calls return LStatus_UNSUPPORTED without looking at an argument. Even a
// null handle gets that status, and output pointers are left unwritten.
LStatus LAudioOut_StartPlaybackOnVideo(LHandleAudioOut*, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_ScheduleStartPlayback(LHandleAudioOut*, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_ScheduleStartPlaybackOnVideo(LHandleAudioOut*, void*, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_ScheduleSetBuffer(LHandleAudioOut*, LBUFFER_OBJECT*, uint32_t, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_GetControlInfo(LHandleAudioOut*, uint32_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_GetControlValues(LHandleAudioOut*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_SetControlValues(LHandleAudioOut*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_SetGainLevel(LHandleAudioOut*, uint32_t, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioOut_GetGainLevel(LHandleAudioOut*, uint32_t, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}
