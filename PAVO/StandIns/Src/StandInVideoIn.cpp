// Video inputs of the stand-in board: handles in the three access modes, each
// with its own event queue; scripted sources; capture buffers as video board
// buffers (kind 2) owned by the input; and the capture producer. A buffer
// handed out by LVideoIn_GetNextBuffer gets no added reference. A source
// change posts event 4 on every handle of the input and stops its capture
// (event 2, then 16 when nothing is ready or on loan).
#include <algorithm>
#include <chrono>
#include <cstring>

#include "StandInBoard.h"
#include "StandInBuffers.h"
#include "StandInHandles.h"

namespace StandIn
{
const char* const kVideoInKind = "video-input handle";
} // namespace StandIn

namespace
{
using StandIn::CaptureBuffer;
using StandIn::VideoInput;
using Lock = std::unique_lock<std::mutex>;
// As a time-out, this value makes Wait block with no deadline unless the device is in immediate
// mode.
constexpr uint32_t kNoTimeLimit = 0xFFFFFFFFu;

// Callers run this before they follow m_pDevice to the lock, since an unregistered handle must not
// be dereferenced.
bool ValidHandle(LHandleVideoIn* h, const char* call)
{
    return h != nullptr && StandIn::CheckHandle(h, StandIn::kVideoInKind, call);
}

bool Writable(LHandleVideoIn* h)
{
    return h->m_eMode == LAccessMode_READWRITE || h->m_eMode == LAccessMode_READWRITE_EXCLUSIVE;
}

// Expects a handle that passed ValidHandle. The index needs no range check here because
// LVideoIn_GetHandle stored it only after InputOf had accepted it.
VideoInput& Input(LHandleVideoIn* h)
{
    return *h->m_pDevice->m_oInputs[h->m_uiInput];
}

// Queues the event separately for each handle open now, so a handle opened later does not see it.
// It does not signal m_oChanged; waking waiters is a separate step.
void Post(VideoInput& in, uint32_t event)
{
    for (LHandleVideoIn* h : in.m_oHandles)
    {
        h->m_oEvents.push_back(event);
    }
}

// Counts buffers that match either requested flag, each once. A loaned buffer keeps m_bReady set,
// so with two filled buffers, one of them on loan, ready gives 2, loaned gives 1 and both together
// give 2, not 3.
uint32_t Count(const VideoInput& in, bool ready, bool loaned)
{
    return static_cast<uint32_t>(std::count_if(in.m_oBuffers.begin(), in.m_oBuffers.end(), [&](auto& b) {
        return (ready && b.m_bReady) || (loaned && b.m_bLoaned);
    }));
}

// Stop, LVideoIn_ReleaseBuffer and LVideoIn_DiscardReadyBuffers all call this. If frames are still
// ready or on loan when capture stops, the event is held back until the last of them is released
// or discarded.
void PostAllReleasedWhenIdle(VideoInput& in)
{
    if (in.m_eState != LVideoIn_State_CAPTURING && Count(in, true, true) == 0)
    {
        Post(in, LVideoIn_Event_ALL_BUFFER_RELEASED);
    }
}

void Stop(VideoInput& in)
{
    // Stopping an input that is not capturing changes nothing and posts nothing, so repeated stops
    // do not queue repeated STOPPED events.
    if (in.m_eState != LVideoIn_State_CAPTURING)
    {
        return;
    }
    // The state must change before PostAllReleasedWhenIdle runs, because that function posts
    // nothing while the input is still CAPTURING.
    in.m_eState = LVideoIn_State_STOPPED;
    Post(in, LVideoIn_Event_STOPPED);
    PostAllReleasedWhenIdle(in);
}

void ChangeSource(VideoInput& in, const AurivoxStandIn_Source& source)
{
    in.m_oSource = source;
    // The stored detection belonged to the old source; it stays empty until LVideoIn_DetectSource
    // runs again.
    in.m_oDetected = tagLVideo_VidParam{};
    // Posted before Stop, so each handle reads SOURCE_CHANGED first and STOPPED after it.
    Post(in, LVideoIn_Event_SOURCE_CHANGED);
    Stop(in);
}

// Drops the input's reference on every buffer, loaned ones included, so a borrower without its own
// reference must not use the pointer afterwards. It also resets the format data and state, but
// leaves the sequence and frame counters running and posts no event.
void DestroyBuffers(VideoInput& in)
{
    for (CaptureBuffer& b : in.m_oBuffers)
    {
        LBuffer_UnRef(b.m_pBuffer);
    }
    in.m_oBuffers.clear();
    in.m_uiWidth = in.m_uiHeight = in.m_uiRequested = 0;
    in.m_eFormat = static_cast<tagLPixelFormat>(0);
    in.m_eState = LVideoIn_State_IDLE;
}

// Picks the lowest field counter, whatever the position in the list: ready buffers with counters
// 48, 16 and 32 yield the one with 16. The result points into m_oBuffers, so it must not be kept
// after the lock is dropped.
CaptureBuffer* OldestReady(VideoInput& in)
{
    CaptureBuffer* oldest = nullptr;
    for (CaptureBuffer& b : in.m_oBuffers)
    {
        if (b.m_bReady && !b.m_bLoaned && (oldest == nullptr || b.m_ui64Counter < oldest->m_ui64Counter))
        {
            oldest = &b;
        }
    }
    return oldest;
}

// Fills the oldest free buffer, or reuses the oldest ready one not on loan;
// false when every buffer is on loan. Scripted changes due after the frame
// then take effect.
bool Produce(VideoInput& in)
{
    if (in.m_eState != LVideoIn_State_CAPTURING)
    {
        return false;
    }
    CaptureBuffer* target = nullptr;
    for (CaptureBuffer& b : in.m_oBuffers)
    {
        // Free buffers are taken by list position, first match.
        if (!b.m_bLoaned && !b.m_bReady)
        {
            target = &b;
            break;
        }
    }
    // With no free buffer, the oldest unread frame is overwritten. If three buffers hold counters
    // 16, 32 and 48, the next frame replaces 16 and the reader then gets 32 first.
    if (target == nullptr)
    {
        target = OldestReady(in);
    }
    if (target == nullptr)
    {
        return false;
    }
    // The field counter advances by 16 per frame and the frame number is derived from it, starting
    // at 1: the third frame has counter 48. Both continue across stops and new buffer sets.
    in.m_ui64Sequence += 16;
    const uint32_t frame = static_cast<uint32_t>(in.m_ui64Sequence / 16);
    const tagLVideo_VidParam& t = in.m_oSource.oTiming;
    const bool interlaced = (t.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    target->m_ui64Counter = in.m_ui64Sequence;
    // For interlaced timing the parity alternates from 0: frame 1 gives 0, frame 2 gives 1, frame
    // 3 gives 0.
    target->m_iParity = interlaced ? static_cast<int32_t>((frame - 1) % 2) : 0;
    // Microseconds computed from the frame number, not from a clock: frame 3 at 60 Hz gives 50000.
    // The 64-bit cast keeps the product from wrapping, which 32 bits would do from frame 4295 on,
    // and a zero rate gives 0 instead of a division by zero.
    target->m_ui64Stamp = t.uiVRateHz == 0 ? 0 : static_cast<uint64_t>(frame) * 1000000u / t.uiVRateHz;
    target->m_bReady = true;
    StandIn::FillPattern(target->m_pBuffer, frame);
    in.m_ui64LastStamp = target->m_ui64Stamp;
    in.m_iLastParity = target->m_iParity;
    ++in.m_uiFrames;
    // Applies every change already due, in list order, and stops at the first one that is not, so
    // entries need ascending uiAtFrame. A change at frame 5 acts once the fifth frame is filled.
    // This must stay after the uses of t, which refers to the source timing that ChangeSource
    // overwrites.
    while (in.m_uiNextChange < in.m_oDesc.oChanges.size() &&
           in.m_oDesc.oChanges[in.m_uiNextChange].uiAtFrame <= in.m_uiFrames)
    {
        ChangeSource(in, in.m_oDesc.oChanges[in.m_uiNextChange++].oSource);
    }
    // Still true when a change above has just stopped capture: the frame was filled and remains
    // ready for the reader.
    return true;
}

// Waits on the board's condition; false on time-out.
bool Wait(CAurivoxDevice& device, Lock& lock, uint32_t timeoutMs)
{
    // Immediate mode reports a time-out without blocking, even when the caller asked for no time
    // limit.
    if (device.m_bImmediate)
    {
        return false;
    }
    if (timeoutMs == kNoTimeLimit)
    {
        // A wake-up only means that something may have changed, since one condition serves the
        // whole device and may wake spuriously. Callers therefore test their own condition again
        // in a loop.
        device.m_oChanged.wait(lock);
        return true;
    }
    return device.m_oChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs)) == std::cv_status::no_timeout;
}

// Yields null for a null device, a failed handle check or an index past the last input. It does
// not take the device lock; callers do that afterwards.
VideoInput* InputOf(LDEVICE_OBJECT* device, uint32_t input, const char* call)
{
    if (device == nullptr || !StandIn::CheckHandle(device, StandIn::kDeviceKind, call) ||
        input >= device->m_oInputs.size())
    {
        return nullptr;
    }
    return device->m_oInputs[input].get();
}
} // namespace

namespace StandIn
{
void CreateVideoInputs(CAurivoxDevice& device)
{
    for (const AurivoxStandIn_VideoInput& desc : device.m_oBoard.oVideoInputs)
    {
        auto in = std::make_unique<VideoInput>();
        in->m_oDesc = desc;
        // The current source starts as a copy, so later source changes overwrite m_oSource and
        // leave the description as it was given.
        in->m_oSource = desc.oSource;
        device.m_oInputs.push_back(std::move(in));
    }
}

// Frees handles that callers never released, so their pointers are invalid afterwards. It takes no
// lock itself.
void DestroyVideoInputs(CAurivoxDevice& device)
{
    for (auto& in : device.m_oInputs)
    {
        for (LHandleVideoIn* h : in->m_oHandles)
        {
            // Unregistered before the delete, so the handle registry does not keep the address of
            // a freed object.
            RemoveHandle(h, kVideoInKind, "Aurivox_UnLoad");
            delete h;
        }
        DestroyBuffers(*in);
    }
    device.m_oInputs.clear();
}
} // namespace StandIn

LStatus LVideoIn_GetCount(LDEVICE_OBJECT* device, uint32_t* count)
{
    if (device == nullptr || count == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    *count = 0;
    if (!StandIn::CheckHandle(device, StandIn::kDeviceKind, "LVideoIn_GetCount"))
    {
        return LStatus_FAIL;
    }
    *count = static_cast<uint32_t>(device->m_oInputs.size());
    return LStatus_OK;
}

LStatus LVideoIn_GetHandle(LDEVICE_OBJECT* device, uint32_t index, LAccessMode mode, LHandleVideoIn** handle)
{
    if (device == nullptr || handle == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    *handle = nullptr;
    VideoInput* in = InputOf(device, index, "LVideoIn_GetHandle");
    // The range test relies on READONLY being the lowest and READWRITE_EXCLUSIVE the highest value
    // of the mode enumeration.
    if (in == nullptr || mode < LAccessMode_READONLY || mode > LAccessMode_READWRITE_EXCLUSIVE)
    {
        return LStatus_INVALID_PARAM;
    }
    // Held from the access test to the push_back, so two threads cannot both see a free input and
    // both obtain exclusive access.
    Lock lock(device->m_oLock);
    const bool exclusiveHeld = std::any_of(in->m_oHandles.begin(), in->m_oHandles.end(), [](LHandleVideoIn* h) {
        return h->m_eMode == LAccessMode_READWRITE_EXCLUSIVE;
    });
    // An exclusive handle shuts out all others and can itself be opened only on an input without
    // handles. With one READONLY handle open, a READWRITE request succeeds but an exclusive one
    // gets RESOURCES_BUSY.
    if (exclusiveHeld || (mode == LAccessMode_READWRITE_EXCLUSIVE && !in->m_oHandles.empty()))
    {
        return LStatus_RESOURCES_BUSY;
    }
    auto* h = new LHandleVideoIn;
    h->m_pDevice = device;
    h->m_uiInput = index;
    h->m_eMode = mode;
    in->m_oHandles.push_back(h);
    StandIn::AddHandle(h, StandIn::kVideoInKind);
    *handle = h;
    return LStatus_OK;
}

LStatus LVideoIn_ReleaseHandle(LHandleVideoIn* handle)
{
    // Recorded before validation, so calls with a bad handle appear in the board's record too.
    StandIn::RecordBoardCall("LVideoIn_ReleaseHandle");
    if (!ValidHandle(handle, "LVideoIn_ReleaseHandle"))
    {
        return LStatus_INVALID_PARAM;
    }
    CAurivoxDevice& device = *handle->m_pDevice;
    {
        // The inner scope drops the lock before the handle is deleted; by then it is off the
        // input's list and unregistered.
        Lock lock(device.m_oLock);
        VideoInput& in = Input(handle);
        // Only an exclusive handle takes capture and buffers down with it, as no other handle can
        // be open on the input then. Closing a READWRITE handle leaves capture running, even if it
        // was the last one.
        if (handle->m_eMode == LAccessMode_READWRITE_EXCLUSIVE)
        {
            Stop(in);
            DestroyBuffers(in);
        }
        in.m_oHandles.erase(std::find(in.m_oHandles.begin(), in.m_oHandles.end(), handle));
        StandIn::RemoveHandle(handle, StandIn::kVideoInKind, "LVideoIn_ReleaseHandle");
        device.m_oChanged.notify_all();
    }
    delete handle;
    return LStatus_OK;
}

LStatus LVideoIn_GetSignalType(LHandleVideoIn* handle, LVideo_SignalType* type)
{
    if (!ValidHandle(handle, "LVideoIn_GetSignalType") || type == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    *type = Input(handle).m_oSource.eSignalType;
    return LStatus_OK;
}

LStatus LVideoIn_DetectSource(LHandleVideoIn* handle, int32_t* capturable, int32_t* detected, uint32_t* width,
                              uint32_t* height)
{
    if (!ValidHandle(handle, "LVideoIn_DetectSource"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle) || capturable == nullptr)
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    const tagLVideo_VidParam& t = in.m_oSource.oTiming;
    const bool present = in.m_oSource.bPresent;
    // A source that is present but has a zero active width or height counts as detected but not as
    // capturable.
    const bool usable = present && t.uiHActive != 0 && t.uiVActive != 0;
    // Kept for LVideoIn_GetDetectedVideoParameters, which returns this stored copy and not the
    // live timing.
    in.m_oDetected = present ? t : tagLVideo_VidParam{};
    *capturable = usable ? 1 : 0;
    if (detected != nullptr)
    {
        *detected = present ? 1 : 0;
    }
    if (width != nullptr)
    {
        *width = present ? t.uiHActive : 0;
    }
    // Interlaced sources report the height of one field: an active height of 1080 gives 540, while
    // the stored timing keeps 1080.
    if (height != nullptr)
    {
        *height = !present ? 0 : (t.uiFlags & LVideo_VidParamFlag_INTERLACED) ? t.uiVActive / 2 : t.uiVActive;
    }
    // Goes to every handle of the input, the caller's included, and also when no source is
    // present.
    Post(in, 128);
    handle->m_pDevice->m_oChanged.notify_all();
    return LStatus_OK;
}

LStatus LVideoIn_GetDetectedVideoParameters(LHandleVideoIn* handle, tagLVideo_VidParam* timing)
{
    if (!ValidHandle(handle, "LVideoIn_GetDetectedVideoParameters") || timing == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    *timing = Input(handle).m_oDetected;
    return LStatus_OK;
}

LStatus LVideoIn_CreateBuffers(LHandleVideoIn* handle, uint32_t width, uint32_t height, tagLPixelFormat format,
                               uint32_t count)
{
    if (width == 0 || height == 0 || format == 0 || count == 0 || !ValidHandle(handle, "LVideoIn_CreateBuffers"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle))
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    const auto& formats = in.m_oDesc.oFormats;
    // New buffers are refused during capture. An empty format list means that the input accepts
    // any non-zero format.
    if (in.m_eState == LVideoIn_State_CAPTURING ||
        (!formats.empty() && std::find(formats.begin(), formats.end(), format) == formats.end()))
    {
        return LStatus_FAIL;
    }
    // The old set goes first, so a failure further down leaves the input with no buffers instead
    // of the previous ones.
    DestroyBuffers(in);
    for (uint32_t i = 0; i < count; ++i)
    {
        CaptureBuffer b;
        if (LBuffer_CreateVideo(handle->m_pDevice, format, width, height, &b.m_pBuffer) != LStatus_OK)
        {
            // Frees the buffers made so far: if the third of four fails, the first two are
            // released here.
            DestroyBuffers(in);
            return LStatus_FAIL;
        }
        in.m_oBuffers.push_back(b);
    }
    // Set only after the loop succeeds, so after a failed allocation the attributes stay at the
    // zeros written by DestroyBuffers.
    in.m_uiWidth = width;
    in.m_uiHeight = height;
    in.m_eFormat = format;
    in.m_uiRequested = count;
    return LStatus_OK;
}

LStatus LVideoIn_DestroyBuffers(LHandleVideoIn* handle)
{
    StandIn::RecordBoardCall("LVideoIn_DestroyBuffers");
    if (!ValidHandle(handle, "LVideoIn_DestroyBuffers"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle))
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    // Only running capture blocks this call. Buffers still on loan do not, so borrowers should
    // return theirs first.
    if (in.m_eState == LVideoIn_State_CAPTURING)
    {
        return LStatus_FAIL;
    }
    DestroyBuffers(in);
    return LStatus_OK;
}

LStatus LVideoIn_GetBufferAttributes(LHandleVideoIn* handle, uint32_t* width, uint32_t* height,
                                     tagLPixelFormat* format, uint32_t* count)
{
    if (!ValidHandle(handle, "LVideoIn_GetBufferAttributes") || width == nullptr || height == nullptr ||
        format == nullptr || count == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    *width = in.m_uiWidth;
    *height = in.m_uiHeight;
    *format = in.m_eFormat;
    *count = in.m_uiRequested;
    return LStatus_OK;
}

LStatus LVideoIn_StartCapture(LHandleVideoIn* handle)
{
    if (!ValidHandle(handle, "LVideoIn_StartCapture"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle))
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    // Starting twice fails, unlike stopping twice, which succeeds. After a stop the same buffers
    // can be started again, and frames still ready from before remain readable.
    if (in.m_oBuffers.empty() || !in.m_oSource.bPresent || in.m_eState == LVideoIn_State_CAPTURING)
    {
        return LStatus_FAIL;
    }
    in.m_eState = LVideoIn_State_CAPTURING;
    Post(in, LVideoIn_Event_STARTED);
    handle->m_pDevice->m_oChanged.notify_all();
    return LStatus_OK;
}

LStatus LVideoIn_StopCapture(LHandleVideoIn* handle)
{
    if (!ValidHandle(handle, "LVideoIn_StopCapture"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle))
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    Stop(Input(handle));
    handle->m_pDevice->m_oChanged.notify_all();
    return LStatus_OK;
}

LStatus LVideoIn_GetCaptureState(LHandleVideoIn* handle, LVideoIn_State* state, uint32_t* requested,
                                 uint32_t* ready, uint32_t* loaned, uint32_t* allocated)
{
    if (!ValidHandle(handle, "LVideoIn_GetCaptureState"))
    {
        return LStatus_INVALID_PARAM;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    // The order must match outs below, as the two arrays are paired by index. The ready figure
    // includes filled buffers that are on loan.
    const uint32_t values[] = {in.m_uiRequested, Count(in, true, false), Count(in, false, true),
                               static_cast<uint32_t>(in.m_oBuffers.size())};
    uint32_t* outs[] = {requested, ready, loaned, allocated};
    for (int i = 0; i < 4; ++i)
    {
        if (outs[i] != nullptr)
        {
            *outs[i] = values[i];
        }
    }
    if (state != nullptr)
    {
        *state = in.m_eState;
    }
    return LStatus_OK;
}

LStatus LVideoIn_GetNextBuffer(LHandleVideoIn* handle, int32_t /*waitMode*/, uint32_t timeoutMs,
                               LBUFFER_OBJECT** buffer, uint64_t* fieldCounter, uint64_t* timeStamp,
                               int32_t* parity)
{
    // Outputs are cleared ahead of all checks, so every error return leaves null and zeros in
    // those the caller supplied.
    if (buffer != nullptr)
    {
        *buffer = nullptr;
    }
    for (void* out : {static_cast<void*>(fieldCounter), static_cast<void*>(timeStamp)})
    {
        if (out != nullptr)
        {
            std::memset(out, 0, sizeof(uint64_t));
        }
    }
    if (parity != nullptr)
    {
        *parity = 0;
    }
    if (!ValidHandle(handle, "LVideoIn_GetNextBuffer") || buffer == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle))
    {
        return LStatus_ACCESS_DENIED;
    }
    CAurivoxDevice& device = *handle->m_pDevice;
    Lock lock(device.m_oLock);
    VideoInput& in = Input(handle);
    // The order of the tests matters. Ready frames are handed out before the state is looked at,
    // so frames captured before a stop are still delivered, and only then does the call return
    // CANCELED.
    for (;;)
    {
        CaptureBuffer* ready = OldestReady(in);
        if (ready != nullptr)
        {
            // The loan flag keeps Produce and OldestReady away from this buffer until
            // LVideoIn_ReleaseBuffer clears it. m_bReady stays set meanwhile.
            ready->m_bLoaned = true;
            *buffer = ready->m_pBuffer;
            if (fieldCounter != nullptr)
            {
                *fieldCounter = ready->m_ui64Counter;
            }
            if (timeStamp != nullptr)
            {
                *timeStamp = ready->m_ui64Stamp;
            }
            if (parity != nullptr)
            {
                *parity = ready->m_iParity;
            }
            return LStatus_OK;
        }
        if (in.m_eState != LVideoIn_State_CAPTURING)
        {
            return LStatus_CANCELED;
        }
        // Without a hold, the reader makes its own frame on demand and picks it up on the next
        // pass. With a hold, or with every buffer on loan, it waits until another call signals a
        // change.
        if (!in.m_bHold && Produce(in))
        {
            continue;
        }
        if (!Wait(device, lock, timeoutMs))
        {
            return LStatus_TIMEOUT;
        }
    }
}

LStatus LVideoIn_ReleaseBuffer(LHandleVideoIn* handle, LBUFFER_OBJECT* buffer)
{
    StandIn::RecordBoardCall("LVideoIn_ReleaseBuffer");
    if (!ValidHandle(handle, "LVideoIn_ReleaseBuffer"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle) || buffer == nullptr)
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    auto it = std::find_if(in.m_oBuffers.begin(), in.m_oBuffers.end(),
                           [buffer](const CaptureBuffer& b) { return b.m_pBuffer == buffer; });
    // Accepts only a buffer of this input that is on loan now, so a second release of the same
    // buffer fails.
    if (it == in.m_oBuffers.end() || !it->m_bLoaned)
    {
        return LStatus_FAIL;
    }
    // Clearing both flags makes the buffer free, which lets Produce fill it before it overwrites
    // any unread frame.
    it->m_bLoaned = false;
    it->m_bReady = false;
    // After a stop with this as the last loaned buffer and none ready, this release is what posts
    // ALL_BUFFER_RELEASED.
    PostAllReleasedWhenIdle(in);
    handle->m_pDevice->m_oChanged.notify_all();
    return LStatus_OK;
}

LStatus LVideoIn_DiscardReadyBuffers(LHandleVideoIn* handle)
{
    if (!ValidHandle(handle, "LVideoIn_DiscardReadyBuffers"))
    {
        return LStatus_INVALID_PARAM;
    }
    if (!Writable(handle))
    {
        return LStatus_ACCESS_DENIED;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    VideoInput& in = Input(handle);
    for (CaptureBuffer& b : in.m_oBuffers)
    {
        // Loaned buffers are left alone; their ready flag is cleared when they are released.
        if (!b.m_bLoaned)
        {
            b.m_bReady = false;
        }
    }
    PostAllReleasedWhenIdle(in);
    return LStatus_OK;
}

LStatus LVideoIn_GetLastFieldCounter(LHandleVideoIn* handle, uint64_t* fieldCounter, uint64_t* timeStamp,
                                     int32_t* parity)
{
    if (!ValidHandle(handle, "LVideoIn_GetLastFieldCounter"))
    {
        return LStatus_INVALID_PARAM;
    }
    Lock lock(handle->m_pDevice->m_oLock);
    // These values describe the last frame produced, not the last one handed out. After three
    // frames on a new input with only the first one read, the counter is 48 although the reader
    // got 16. Read-only handles may ask too.
    const VideoInput& in = Input(handle);
    if (fieldCounter != nullptr)
    {
        *fieldCounter = in.m_ui64Sequence;
    }
    if (timeStamp != nullptr)
    {
        *timeStamp = in.m_ui64LastStamp;
    }
    if (parity != nullptr)
    {
        *parity = in.m_iLastParity;
    }
    return LStatus_OK;
}

LStatus LVideoIn_WaitForEvent(LHandleVideoIn* handle, uint32_t timeoutMs, uint32_t* event)
{
    if (!ValidHandle(handle, "LVideoIn_WaitForEvent") || event == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    CAurivoxDevice& device = *handle->m_pDevice;
    Lock lock(device.m_oLock);
    // Each handle has its own queue, so reading an event here does not take it from other handles.
    // Events queued earlier are returned at once, oldest first.
    while (handle->m_oEvents.empty())
    {
        if (!Wait(device, lock, timeoutMs))
        {
            return LStatus_TIMEOUT;
        }
    }
    *event = handle->m_oEvents.front();
    handle->m_oEvents.pop_front();
    return LStatus_OK;
}

// A hold stops only the on-demand frames in LVideoIn_GetNextBuffer; AurivoxStandIn_ProduceFrames
// works regardless. Lifting it wakes blocked readers, which can then produce for themselves.
void AurivoxStandIn_HoldProducer(LDEVICE_OBJECT* device, uint32_t input, bool hold)
{
    if (VideoInput* in = InputOf(device, input, "AurivoxStandIn_HoldProducer"))
    {
        Lock lock(device->m_oLock);
        in->m_bHold = hold;
        device->m_oChanged.notify_all();
    }
}

uint32_t AurivoxStandIn_ProduceFrames(LDEVICE_OBJECT* device, uint32_t input, uint32_t count)
{
    VideoInput* in = InputOf(device, input, "AurivoxStandIn_ProduceFrames");
    if (in == nullptr)
    {
        return 0;
    }
    Lock lock(device->m_oLock);
    uint32_t produced = 0;
    // Ends early when capture is not running, when all buffers are on loan, or when a scripted
    // change stops capture. With a change at frame 3 on a new input, asking for 5 frames returns
    // 3.
    while (produced < count && Produce(*in))
    {
        ++produced;
    }
    device->m_oChanged.notify_all();
    return produced;
}

void AurivoxStandIn_ChangeSource(LDEVICE_OBJECT* device, uint32_t input, const AurivoxStandIn_Source& source)
{
    if (VideoInput* in = InputOf(device, input, "AurivoxStandIn_ChangeSource"))
    {
        Lock lock(device->m_oLock);
        // Does not advance the position in the scripted change list, so scripted changes still
        // follow at their frames.
        ChangeSource(*in, source);
        device->m_oChanged.notify_all();
    }
}

void AurivoxStandIn_SetBoardImmediateTimeouts(LDEVICE_OBJECT* device, bool immediate)
{
    if (device != nullptr && StandIn::CheckHandle(device, StandIn::kDeviceKind, "AurivoxStandIn_SetBoardImmediateTimeouts"))
    {
        Lock lock(device->m_oLock);
        device->m_bImmediate = immediate;
        // Wakes threads already blocked: they test their condition once more and, if it still
        // fails, get a time-out from the next Wait.
        device->m_oChanged.notify_all();
    }
}

uint32_t AurivoxStandIn_PatternWord(uint32_t frame, uint32_t line, uint32_t column)
{
    return (frame & 0xFFu) << 24 | (line & 0xFFFu) << 12 | (column & 0xFFFu);
}

bool AurivoxStandIn_HoldsPattern(const uint8_t* memory, uint32_t pitch, uint32_t bytesPerLine, uint32_t lines,
                                 uint32_t frame)
{
    for (uint32_t line = 0; line < lines; ++line)
    {
        // The column is counted in whole 4-byte words, so with 10 bytes per line two words are
        // compared and the last 2 bytes are ignored. Padding between bytesPerLine and pitch is not
        // compared either.
        for (uint32_t word = 0; word < bytesPerLine / 4; ++word)
        {
            uint32_t value = 0;
            // Copying the bytes avoids an unaligned 32-bit read when memory or pitch is not a
            // multiple of 4.
            std::memcpy(&value, memory + static_cast<size_t>(line) * pitch + word * 4, 4);
            if (value != AurivoxStandIn_PatternWord(frame, line, word))
            {
                return false;
            }
        }
    }
    return true;
}

uint32_t AurivoxStandIn_VideoInHandleCount(LDEVICE_OBJECT* device, uint32_t input)
{
    VideoInput* in = InputOf(device, input, "AurivoxStandIn_VideoInHandleCount");
    // A result of 0 can thus mean a bad device or index as well as an input with no open handles.
    if (in == nullptr)
    {
        return 0;
    }
    Lock lock(device->m_oLock);
    return static_cast<uint32_t>(in->m_oHandles.size());
}
