/*
 * Offers the audio input channels as plain functions that check a handle, then pass the call to
 * the XAudioIn object behind it. Reading needs a live handle; calls that change the input, and
 * taking or giving back buffers, also need write access. A capture runs from handle to buffers to
 * start, then pairs each LAudioIn_GetNextBuffer with a LAudioIn_ReleaseBuffer, and ends with stop,
 * destroying the buffers and releasing the handle. Changing or listing the buffer set happens
 * under one lock per input, kept by the channel's handle manager. The functions at the end answer
 * LStatus_UNSUPPORTED.
 */
#include "LAudioIn.h"

#include <mutex>

#include "AurivoxDevice.h"
#include "LBufferClass.h"
#include "LCaptureBufferList.h"
#include "LManageHandle.h"
#include "VlnAssert.h"
#include "XAudioIn.h"
#include "XContext.h"
#include "XDevDecoder.h"

namespace
{
// Must pass before any member of the handle is read. Many callers turn each failure into
// LStatus_INVALID_PARAM, whatever the check answered.
LStatus Check(const LHandleAudioIn* handle)
{
    return LHandle_Check(handle, sc_uiLHandleTagAudioIn);
}

// The common check followed by the write-access check.
LStatus CheckWrite(const LHandleAudioIn* handle)
{
    const LStatus status = Check(handle);
    if (status != LStatus_OK)
        return status;
    return LHandle_CheckWriteAccess(handle->m_eMode);
}

// Reads the handle without checking it, so it is called only after Check or on a handle just
// created.
XAudioIn& Input(LHandleAudioIn* handle)
{
    return handle->m_oObject;
}

// The buffer-set lock of the handle's input (LCaptureBufferList.h).
std::mutex& BufferSetLock(const LHandleAudioIn* handle)
{
    return handle->m_poDevice->GetAudioInManager(handle->m_uiIndex)->GetBufferSetLock();
}

// Takes null, so a missing decoder and a decoder without an audio side both come out as null.
XIDecoderAudio* AudioSide(XDevDecoder* decoder)
{
    return decoder != nullptr ? decoder->GetAudioSide() : nullptr;
}

// Asks the decoders' audio sides in list order until one answers 0; the
// last answer, -2 when none was asked.
template <class ASK> LStatus AskDecoders(const XAudioIn& input, ASK ask)
{
    return LCaptureDecoders_Ask(input, AudioSide, ask, LStatus_INVALID_PARAM);
}
} // namespace

// The count is cleared before the device is looked at, so a failing call leaves 0 and a loop over
// the inputs does nothing.
LStatus LAudioIn_GetCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (!VLN_ASSERT(count != nullptr))
        return LStatus_INVALID_PARAM;
    *count = 0;
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = device->GetXContext();
    if (context == nullptr)
        return LStatus_FAIL;
    *count = context->GetNbOfAudioIn();
    return LStatus_OK;
}

// Creates the handle through the device, then lists the input's present buffers in it. The result
// is null on every failure, and the status is the one the device gave.
LStatus LAudioIn_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleAudioIn** handle)
{
    if (!VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    *handle = nullptr;
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    LHandleAudioIn* created = nullptr;
    const LStatus status = device->CreateHandleAudioIn(index, mode, created);
    // The device writes the pointer only on success, so this test stands for a status of 0.
    if (created != nullptr)
    {
        XAudioIn& input = Input(created);
        {
            // Another handle may be replacing the buffers: list a whole set.
            std::lock_guard<std::mutex> set(BufferSetLock(created));
            created->m_oBuffers.AddChannelBuffers(input);
        }
        // An exclusive owner starts with the capture stopped and the old buffers destroyed.
        // Read-only handles may be open on the same input, and they are affected too.
        if (mode == LAccessMode_READWRITE_EXCLUSIVE)
        {
            // Whatever the state; the objects stay listed, detached once freed.
            // A buffer still on loan keeps them all until its loan ends (reported).
            input.StopCapture();
            // Locked again instead of held from the listing above, so the stop runs without the
            // lock. A std::mutex must not be locked twice by one thread, hence the inner block
            // that ends the first hold.
            std::lock_guard<std::mutex> set(BufferSetLock(created));
            VLN_ASSERT(LCaptureBuffers_Destroy(input) >= 0);
        }
    }
    *handle = created;
    return status;
}

namespace
{
// Stops a running capture; LStatus_OK when none runs.
LStatus StopIfCapturing(LHandleAudioIn* handle)
{
    // Preset so that a query which writes nothing counts as not running.
    LAudio_State state = LAudio_State_IDLE;
    Input(handle).GetCaptureState(state);
    // Goes through the checked stop, so a handle without write access is refused when a capture
    // runs, but gets LStatus_OK when none does.
    return state == LAudio_State_STARTED ? LAudioIn_StopCapture(handle) : LStatus_OK;
}
} // namespace

// Only an exclusive handle takes the capture and the buffers down with it. Releasing a read-only
// or read-write handle leaves both to the other users of the input.
LStatus LAudioIn_ReleaseHandle(LHandleAudioIn* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (handle->m_eMode == LAccessMode_READWRITE_EXCLUSIVE)
    {
        StopIfCapturing(handle);
        // Refused while a buffer is on loan: reported, and the handle goes all the same.
        VLN_ASSERT(LAudioIn_DestroyBuffers(handle) >= 0);
    }
    CAurivoxDevice* device = handle->m_poDevice;
    // The device clears only this function's own parameter. The caller's pointer keeps its old
    // value and must not be used after LStatus_OK.
    return device->DestroyHandleAudioIn(handle);
}

LStatus LAudioIn_CancelWaits(LHandleAudioIn* handle)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    return LCancelChannelWaits(handle, StopIfCapturing);
}

// The index n is not checked here; its range is the input's business.
LStatus LAudioIn_EnumSignalType(LHandleAudioIn* handle, uint32_t n, LAudio_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    return Input(handle).GetSignalType(n, type);
}

// Asks the first decoder about its signal 0, not the type currently selected on the input. Without
// a decoder or an audio side it gives LStatus_INVALID_PARAM.
LStatus LAudioIn_GetDefaultSignalType(LHandleAudioIn* handle, LAudio_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    XIDecoderAudio* audio = AudioSide(Input(handle).GetDecoder(0));
    if (type == nullptr || audio == nullptr)
        return LStatus_INVALID_PARAM;
    *type = audio->GetAudioSignalType(0);
    return LStatus_OK;
}

LStatus LAudioIn_SetSignalType(LHandleAudioIn* handle, LAudio_SignalType type)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Input(handle).SetSignalType(type);
}

LStatus LAudioIn_GetSignalType(LHandleAudioIn* handle, LAudio_SignalType* type)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (type == nullptr)
        return LStatus_INVALID_PARAM;
    *type = Input(handle).GetSignalType();
    return LStatus_OK;
}

// Needs write access, although it hands back only two answers. The pointers are checked first, so
// a null one gives LStatus_INVALID_PARAM even on a read-only handle.
LStatus LAudioIn_DetectSource(LHandleAudioIn* handle, int32_t* capturable, int32_t* detected)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (capturable == nullptr || detected == nullptr)
        return LStatus_INVALID_PARAM;
    const LStatus checked = LHandle_CheckWriteAccess(handle->m_eMode);
    if (checked != LStatus_OK)
        return checked;
    // These name the caller's own variables, so the input writes straight into them and nothing is
    // cleared beforehand.
    int& able = *capturable;
    int& found = *detected;
    return Input(handle).DetectSource(able, found);
}

LStatus LAudioIn_GetDetectedAudioParameters(LHandleAudioIn* handle, tagLAudioFormat_Descriptor* format)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (format == nullptr)
        return LStatus_INVALID_PARAM;
    return Input(handle).GetDetectedAudioParameters(*format);
}

LStatus LAudioIn_EnumSupportedAudioFormat(LHandleAudioIn* handle, uint32_t n, LAudioFormat* format)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(format != nullptr))
        return LStatus_INVALID_PARAM;
    return Input(handle).EnumSupportedAudioFormat(n, *format);
}

// The zero checks come before the handle check, so a zero format, size or count gives
// LStatus_INVALID_PARAM whatever the handle is.
LStatus LAudioIn_CreateBuffers(LHandleAudioIn* handle, LAudioFormat format, uint32_t size, uint32_t count)
{
    if (!VLN_ASSERT(format != 0) || !VLN_ASSERT(size != 0) || !VLN_ASSERT(count != 0))
        return LStatus_INVALID_PARAM;
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    XAudioIn& input = Input(handle);
    // Held over the whole replacement, so LAudioIn_GetHandle on another thread lists either the
    // old set or the new one, not a mix.
    std::lock_guard<std::mutex> set(BufferSetLock(handle));
    return LCaptureBuffers_Create(handle->m_oBuffers, handle->m_poDevice, input,
                                  [&] { return input.CreateBuffers(format, size, count); });
}

// Takes the buffer-set lock itself, so it must not be called with that lock held. Callers treat a
// negative status as a refusal.
LStatus LAudioIn_DestroyBuffers(LHandleAudioIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    std::lock_guard<std::mutex> set(BufferSetLock(handle));
    return LCaptureBuffers_DestroyListed(handle->m_oBuffers, Input(handle));
}

LStatus LAudioIn_GetBufferAttributes(LHandleAudioIn* handle, LAudioFormat* format, uint32_t* size, uint32_t* count)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    if (format == nullptr || size == nullptr || count == nullptr)
        return LStatus_INVALID_PARAM;
    // Size and count pass through locals and are written whatever the status, as 0 when the input
    // sets nothing. The format is written by the input directly.
    unsigned int bytes = 0;
    unsigned int requested = 0;
    const LStatus status = Input(handle).GetBufferAttributes(*format, bytes, requested);
    *size = bytes;
    *count = requested;
    return status;
}

LStatus LAudioIn_StartCapture(LHandleAudioIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Input(handle).StartCapture();
}

LStatus LAudioIn_StopCapture(LHandleAudioIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    return Input(handle).StopCapture();
}

LStatus LAudioIn_GetCaptureState(LHandleAudioIn* handle, LAudio_State* state, uint32_t* requested, uint32_t* ready,
                                 uint32_t* loaned, uint32_t* total)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    return LCaptureState_Get(Input(handle), LAudio_State_IDLE, state, requested, ready, loaned, total);
}

// Lends the program the next captured buffer. The outputs are cleared before the handle check, so
// every failure past the null test on buffer leaves a null buffer and zeros. Size, counter and
// time stamp are optional and may be null. A successful loan must be ended with
// LAudioIn_ReleaseBuffer.
LStatus LAudioIn_GetNextBuffer(LHandleAudioIn* handle, int32_t wait, uint32_t timeoutMs, LBUFFER_OBJECT** buffer,
                               uint32_t* size, uint64_t* counter, uint64_t* timeStamp)
{
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    *buffer = nullptr;
    if (size != nullptr)
        *size = 0;
    if (counter != nullptr)
        *counter = 0;
    if (timeStamp != nullptr)
        *timeStamp = 0;
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    XBuffer* loaned = nullptr;
    unsigned int bytes = 0;
    uint64_t count = 0;
    uint64_t stamp = 0;
    const LStatus status = Input(handle).GetNextBuffer(wait, timeoutMs, &loaned, bytes, count, stamp);
    // Only negative values are failures here; a positive status still delivers a buffer, and the
    // program then sees LStatus_OK.
    if (status < 0)
        return status;
    CLBuffer* object = CLBuffer_FromXBuffer(loaned);
    // Without an object the program could never end the loan: it goes back
    // to the input, which can then destroy its buffers.
    if (!VLN_ASSERT(object != nullptr))
    {
        if (loaned != nullptr)
            Input(handle).ReleaseBuffer(loaned);
        return LStatus_FAIL;
    }
    // The loan holds its own reference, so the object outlives a destroyed buffer set. The mark
    // records that one reference is owed, which lets the release drop it exactly once.
    object->AddRef();
    object->MarkLoanRef();
    *buffer = object;
    if (size != nullptr)
        *size = bytes;
    if (counter != nullptr)
        *counter = count;
    if (timeStamp != nullptr)
        *timeStamp = stamp;
    return LStatus_OK;
}

// Ends one loan. The pointer is first looked up among the live buffer objects, and one that is not
// there gives LStatus_ACCESS_DENIED with nothing released.
LStatus LAudioIn_ReleaseBuffer(LHandleAudioIn* handle, LBUFFER_OBJECT* buffer)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    CLBuffer* object = CLBuffer_Live(buffer);
    if (!VLN_ASSERT(object != nullptr))
        return LStatus_ACCESS_DENIED;
    // Null when the object was detached from its buffer. The answer is then LStatus_FAIL, although
    // the loan's reference still goes.
    XBuffer* board = object->GetXBuffer();
    const LStatus status = board != nullptr ? Input(handle).ReleaseBuffer(board) : LStatus_FAIL;
    // The loan's reference goes once: when the input took the buffer back,
    // or when the object lost its buffer while on loan. The references are
    // counted per loan, so a loan of the same buffer another thread made
    // since the give-back keeps its own. A refused release (a second one of
    // the same loan) drops nothing.
    if ((status == LStatus_OK || board == nullptr) && object->TakeLoanRef())
        object->UnRef();
    // The object may be gone after UnRef, so only the saved status is used from here.
    return status;
}

LStatus LAudioIn_DiscardReadyBuffers(LHandleAudioIn* handle)
{
    const LStatus checked = CheckWrite(handle);
    if (checked != LStatus_OK)
        return checked;
    const LStatus status = Input(handle).DiscardReadyBuffers();
    // The assertion only reports a failure; the program gets the same status either way.
    VLN_ASSERT(status >= 0);
    return status;
}

// Both outputs are optional and are zeroed first. The input writes into locals, so a failed query
// can't leave half a result. Read access is enough, and a positive status is passed on unchanged.
LStatus LAudioIn_GetLastBufferCounter(LHandleAudioIn* handle, uint64_t* counter, uint64_t* timeStamp)
{
    if (counter != nullptr)
        *counter = 0;
    if (timeStamp != nullptr)
        *timeStamp = 0;
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    uint64_t count = 0;
    uint64_t stamp = 0;
    const LStatus status = Input(handle).GetLastCapturedBufferCounter(count, stamp);
    if (status < 0)
        return status;
    if (counter != nullptr)
        *counter = count;
    if (timeStamp != nullptr)
        *timeStamp = stamp;
    return status;
}

LStatus LAudioIn_GetCounterLUID(LHandleAudioIn* handle, uint64_t* luid)
{
    if (!VLN_ASSERT(luid != nullptr))
        return LStatus_INVALID_PARAM;
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    return Input(handle).GetBufferCounterLUID(*luid);
}

LStatus LAudioIn_WaitForEvent(LHandleAudioIn* handle, uint32_t timeoutMs, uint32_t* event)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    return handle->WaitForEvent(timeoutMs, event);
}

// The decoders are asked in turn and the first that answers 0 ends the search, so the header
// counts only when the result is LStatus_OK. An input without decoders is refused up front.
LStatus LAudioIn_GetAudioInfoFrameHeader(LHandleAudioIn* handle, tagLAudio_InfoFrameHeader* header)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const XAudioIn& input = Input(handle);
    if (header == nullptr || input.GetDecoderCount() == 0)
        return LStatus_INVALID_PARAM;
    return AskDecoders(input, [&](XIDecoderAudio& audio) { return audio.ReadAudioInfoFrameHeader(*header); });
}

// Follows the same search; size and data go unchanged to each decoder asked.
LStatus LAudioIn_GetAudioInfoFrameRawData(LHandleAudioIn* handle, uint32_t size, uint8_t* data)
{
    if (Check(handle) != LStatus_OK)
        return LStatus_INVALID_PARAM;
    const XAudioIn& input = Input(handle);
    if (data == nullptr || input.GetDecoderCount() == 0)
        return LStatus_INVALID_PARAM;
    return AskDecoders(input, [&](XIDecoderAudio& audio) { return audio.ReadAudioInfoFrameData(size, data); });
}

// This function and those after it ignore their arguments: the handle is not checked, so a null
// one gets the same answer.
LStatus LAudioIn_StartCaptureOnVideo(LHandleAudioIn*, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioIn_ScheduleReleaseBuffer(LHandleAudioIn*, LBUFFER_OBJECT*, uint64_t)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioIn_ScheduleWaitCounter(LHandleAudioIn*, uint64_t, void*)
{
    return LStatus_UNSUPPORTED;
}

// The two output pointers are not written, unlike in LAudioIn_GetLastBufferCounter, so the
// caller's variables keep their old values.
LStatus LAudioIn_WaitForBufferChange(LHandleAudioIn*, uint32_t, uint64_t*, uint64_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioIn_GetControlInfo(LHandleAudioIn*, uint32_t, void*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioIn_GetControlValues(LHandleAudioIn*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioIn_SetControlValues(LHandleAudioIn*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus LAudioIn_SetGainLevel(LHandleAudioIn*, uint32_t, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

// No gain value is written; the caller must go by the status.
LStatus LAudioIn_GetGainLevel(LHandleAudioIn*, uint32_t, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}
