// Capture of a live video input: its capture buffers made for the current
// signal, the capture start with the first target, and the capture thread
// that takes each filled buffer from the device layer, hands it to frame
// delivery and keeps it back while device work that reads it is queued.
#include <cstdio>

#include "PAVOServer.h"
#include "PAVOServerShared.h"
#include "PAVOThreadProfile.h"

namespace
{
// The capture thread can hold two buffers at once, the one kept back and the one just taken, so
// with three the device layer still has one to fill.
const uint32_t sc_uiCaptureBuffers = 3;
// UpdateLVideoInBuffers waits for a busy capture in 10 ms steps, 101 of them.
const uint32_t sc_uiBufferBusyStepMs = 10;
const uint32_t sc_uiBufferBusySteps = 101;
// Without a frame a pass gives up after this long, so a stop request is seen soon even when no
// signal arrives.
const uint32_t sc_uiBufferWaitMs = 100;
const uint32_t sc_uiTargetWorkWaitMs = 100;
// Limits the wait for all engine work on a stop as well as the wait for each single tag in a
// normal pass.
const uint32_t sc_uiHeldWorkWaitMs = 1000;
// An idle pass (nothing to capture) sleeps rather than spins.
const uint32_t sc_uiIdlePassMs = 10;
// Used when the frame period is unknown (0). Each try sleeps 1 ms, so the wait is about 16 ms.
const uint32_t sc_uiTargetTries = 16;
// The field counter advances by 16 per frame.
const uint32_t sc_uiFieldStep = 16;

// Progress and failure bits of the capture thread's profile.
enum : uint32_t
{
    // The two groups number their bits separately, both from 0: PROGRESS_ values go to Progress
    // and FAILURE_ values to Failure. A value passed to the wrong call would mark an unrelated
    // bit.
    PROGRESS_PASS = 0,
    PROGRESS_SOURCE = 1,
    PROGRESS_HANDLE = 2,
    PROGRESS_CAPTURING = 3,
    PROGRESS_PROCESSED = 4,
    PROGRESS_ACCOUNTED = 5,
    PROGRESS_KEPT = 6,
    PROGRESS_RELEASED = 7,
    PROGRESS_STOP = 8,
    PROGRESS_STOP_HELD = 9,
    PROGRESS_STOPPED = 10,
    PROGRESS_STATE_4 = 11,
    FAILURE_SKIPPED = 0,
    FAILURE_DROP_NOT_SENT = 1,
    FAILURE_PROCESSING = 2,
    FAILURE_TIMEOUT = 3,
    FAILURE_CANCELLED = 4,
    FAILURE_CANCELLED_CAPTURING = 5,
    FAILURE_CANCELLED_OTHER = 6,
    FAILURE_WAIT = 7,
    FAILURE_TAG = 8,
    FAILURE_RELEASE = 9,
    FAILURE_NO_SOURCE = 10,
};
} // namespace

// Counts the whole frames missing between two field counters. The caller must not pass the initial
// 0 as last, since any first counter would then look like a long gap.
uint32_t PAVOServer::SkippedFields(uint64_t counter, uint64_t last)
{
    // A counter that did not advance by a whole frame, or went back, reports
    // no skip (the bare formula gives 0xFFFFFFFF for a repeated counter).
    if (counter < last || counter - last < sc_uiFieldStep)
        return 0;
    // One step is the normal advance and is taken off. With last 160 and counter 208 the
    // difference is 48, which is 3 frames, so 2 were skipped; 176 gives 0.
    return static_cast<uint32_t>(((counter - last) >> 4) - 1);
}

// Starts the device capture and moves the record to CAPTURE_RUNNING, which is what makes
// CapturePass begin to ask for buffers. Missing buffers are not an error to the caller: the result
// is PAVO_OK and the capture state stays as it was.
uint32_t PAVOServer::StartVideoInCapture(InputStreamInfo& slot)
{
    // The target commands call this with both locks held.
    InputLocks lock(*this, slot);
    lock.Lock();
    VideoInInfo* input = LiveInput(slot);
    if (input == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_NO_INPUT);
        return PAVO_ERR_NO_INPUT;
    }
    if (input->uiNewBuffers != 1)
    {
        // Capture starts once the buffers for the signal exist.
        PAVO_LOG_ASSERT(PAVO_ERR_CAPTURE_START);
        return PAVO_OK;
    }
    const LStatus status = LVideoIn_StartCapture(input->poHandle);
    OsServices::SysLog("VideoIn[%u] LVideoIn_StartCapture<%d>\n", LowId(input->ui64InputId), static_cast<int>(status));
    if (status != LStatus_OK)
    {
        PAVO_LOG_ERROR(PAVO_ERR_CAPTURE_START);
        return PAVO_ERR_CAPTURE_START;
    }
    // Set only after the device layer accepted the start; set earlier, the capture thread could
    // ask for buffers of a capture that is not running.
    input->uiCaptureState.store(CAPTURE_RUNNING);
    return PAVO_OK;
}

// Replaces the capture buffers with ones that fit the current source. It does not stop the capture
// itself: it waits until the state has left CAPTURE_RUNNING and CAPTURE_STOP_REQUESTED, then
// destroys and creates under the locks. A capture still busy after the wait keeps its old buffers.
uint32_t PAVOServer::UpdateLVideoInBuffers(InputStreamInfo& slot)
{
    // The record's fields change under the input lock and the slot mutex
    // inside it, so readers under either see them whole.
    InputLocks lock(*this, slot);
    lock.Lock();
    VideoInInfo* input = LiveInput(slot);
    // The null test comes first because the input can vanish while the locks are released; the
    // loop body then leaves with an error before the pointer is used.
    for (uint32_t steps = 0; input == nullptr || input->uiCaptureState.load() == CAPTURE_RUNNING ||
                             input->uiCaptureState.load() == CAPTURE_STOP_REQUESTED;
         ++steps)
    {
        if (input == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_NO_INPUT);
            return PAVO_ERR_NO_INPUT;
        }
        // Tested before the sleep, so the call gives up after 101 sleeps of 10 ms, a little over
        // one second.
        if (steps == sc_uiBufferBusySteps)
        {
            PAVO_LOG_ERROR(PAVO_ERR_STILL_BUSY);
            return PAVO_ERR_STILL_BUSY;
        }
        // The capture thread needs the input lock to store CAPTURE_STOPPED. Sleeping with the
        // locks held would keep the state from changing until the wait ran out.
        lock.Unlock();
        m_oOs.SleepMilliSeconds(sc_uiBufferBusyStepMs);
        lock.Lock();
        // The record may have been replaced during the sleep, so the old pointer must not be used
        // again.
        input = LiveInput(slot);
    }
    if (input->uiBuffersExist != 0 && DestroyVideoBuffers(input, slot) != PAVO_OK)
        PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
    // Without a valid signal there is no size to create buffers for. The input is left with none,
    // and StartVideoInCapture starts nothing until a later call creates them.
    if (input->uiSignalValid == 0)
        return PAVO_OK;
    if (CreateVideoBuffers(input, sc_uiCaptureBuffers) < 0)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    return PAVO_OK;
}

// Creates the buffers in the visible size and capture format of the source and marks them as
// present only on success. A status of zero or above counts as success here and in the caller.
LStatus PAVOServer::CreateVideoBuffers(VideoInInfo* input, uint32_t count)
{
    const LStatus status = LVideoIn_CreateBuffers(input->poHandle, input->oSource.uiVisibleWidth,
                                                  input->oSource.uiVisibleHeight, input->oSource.eCaptureFormat,
                                                  count);
    OsServices::SysLog("VideoIn[%u] LVideoIn_CreateBuffers<%d> %u x %u\n", LowId(input->ui64InputId),
                       static_cast<int>(status), input->oSource.uiVisibleWidth, input->oSource.uiVisibleHeight);
    if (status >= 0)
    {
        input->uiBuffersExist = 1;
        input->uiNewBuffers = 1;
    }
    return status;
}

// Takes back the capture buffers once the targets' queued work has been waited for. The caller
// holds the locks and has made sure that the capture is not running.
uint32_t PAVOServer::DestroyVideoBuffers(VideoInInfo* input, InputStreamInfo& slot)
{
    // Both flags fall before the device call, so the record reads as having no buffers whatever
    // that call returns.
    input->uiBuffersExist = 0;
    input->uiNewBuffers = 0;
    // The targets' copies may still read the capture buffers.
    WaitTargetWork(slot, sc_uiTargetWorkWaitMs);
    const LStatus status = LVideoIn_DestroyBuffers(input->poHandle);
    OsServices::SysLog("VideoIn[%u] LVideoIn_DestroyBuffers<%d>\n", LowId(input->ui64InputId),
                       static_cast<int>(status));
    return status == LStatus_OK ? PAVO_OK : PAVO_ERR_DEVICE_LAYER;
}

// Returns the slot's input as a live one, or null when the slot is empty or holds a decoded input.
// The record can change whenever the locks are released, so callers fetch it again after each
// relock.
PAVOServer::VideoInInfo* PAVOServer::LiveInput(InputStreamInfo& slot)
{
    // The id bit is what tells the two kinds of record apart; without this test the cast below
    // would treat a decoded input's record as a VideoInInfo.
    if (slot.poFrameInput == nullptr || (slot.poFrameInput->ui64InputId & PAVO_DECODED_INPUT_BIT) != 0)
        return nullptr;
    return static_cast<VideoInInfo*>(slot.poFrameInput);
}

// The state one capture thread keeps between passes.
struct PAVOServer::CaptureThreadState
{
    uint32_t uiInput;
    uint64_t ui64Id;
    uint64_t ui64LastCounter; // 0: none yet
    // The last buffer that device work was queued on, or null. It belongs to this thread until it
    // is released, and it is also handed to ProcessFrame along with the next buffer.
    LBUFFER_OBJECT* poHeld;
    // Tag of the blit work on the buffer about to be released. It is nonzero only within a pass
    // and is back to 0 at its end.
    uint64_t ui64PendingTag;
    // Tag of the blit work queued for the buffer now in poHeld; it becomes the pending tag when
    // the next buffer is kept.
    uint64_t ui64NewTag;
    // The same for the processing queue, whose default-transform work reads
    // the capture buffer with nothing after it on the blit queue.
    uint64_t ui64PendingProcessingTag;
    uint64_t ui64NewProcessingTag;
    unsigned long ulFrameCounter;
    PAVOThreadProfile* poProfile; // null while profiling is off
};

// Thread body for one live input; the argument is the input's index, not a pointer. It repeats
// CapturePass until its own record or the server asks for a stop, then gives back the buffer it
// still holds.
unsigned PAVOServer::VideoInCapture(void* argument)
{
    const uint32_t n = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    ThreadRecord& record = m_aoVideoInThreads[n];
    CaptureThreadState state = {n, record.uiId, 0, nullptr, 0, 0, 0, 0, 0, nullptr};
    if ((state.ui64Id & PAVO_DECODED_INPUT_BIT) != 0)
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
    char name[32];
    snprintf(name, sizeof(name), "aVideoIn%u", LowId(state.ui64Id));
    OsServices::CpuThread_SetName(name);
    PAVOThreadProfile profile(g_oVideoInProfileKind, state.ui64Id);
    while (record.uiStopRequest.load() == 0 && !IsStopping())
    {
        // Read again in each pass, so profiling can be switched while the thread runs.
        state.poProfile = m_oDebugFlags.uiThreadProfiling != 0 ? &profile : nullptr;
        if (state.poProfile != nullptr)
            profile.BeginPass(OsServices::GetTimeInMs());
        if (!CapturePass(state))
            m_oOs.SleepMilliSeconds(sc_uiIdlePassMs);
        else
            m_oOs.SleepMilliSeconds(0);
    }
    // A buffer kept back goes back to the device layer once its copies ran.
    if (state.poHeld != nullptr)
    {
        InputStreamInfo& slot = m_aoInputs[n];
        InputLocks lock(*this, slot);
        lock.Lock();
        VideoInInfo* input = LiveInput(slot);
        // The input may have gone by now, and then there is no handle to release the buffer to.
        if (input != nullptr && input->poHandle != nullptr)
        {
            WaitEngineWork(input->oEngines, sc_uiHeldWorkWaitMs, 1);
            LVideoIn_ReleaseBuffer(input->poHandle, state.poHeld);
        }
    }
    return 0;
}

// Runs one step of the capture: carry out a stop request, or take a buffer, deliver it and release
// the buffer kept before it. Returns false when there was nothing to do, which makes
// VideoInCapture sleep 10 ms instead of only yielding.
bool PAVOServer::CapturePass(CaptureThreadState& state)
{
    PAVOThreadProfile* profile = state.poProfile;
    const uint32_t id = LowId(state.ui64Id);
    InputStreamInfo& slot = m_aoInputs[state.uiInput];
    if (profile != nullptr)
        profile->Progress(PROGRESS_PASS);
    // The input lock is taken first and the slot mutex inside it, the order in which the record's
    // writers take them; the reverse order could deadlock.
    AutoMutex lock(*this, slot.poInputLock);
    AutoMutex slotLock(*this, slot.poSlotLock);
    lock.Lock();
    slotLock.Lock();
    VideoInInfo* live = LiveInput(slot);
    if (live == nullptr)
    {
        if (profile != nullptr)
            profile->Failure(FAILURE_NO_SOURCE);
        return false;
    }
    // The rest of the pass works on this copy, so neither lock is held during the waits on the
    // device layer. State changes made meanwhile are seen in the next pass.
    const VideoInInfo snapshot(*live);
    const uint32_t buffersQueued = slot.uiBuffersQueued;
    slotLock.Unlock();
    lock.Unlock();
    if (profile != nullptr)
        profile->Progress(PROGRESS_SOURCE);
    if (snapshot.poHandle == nullptr)
        return false;
    if (profile != nullptr)
        profile->Progress(PROGRESS_HANDLE);
    LHandleVideoIn* handle = snapshot.poHandle;
    LDEVICETHREAD_OBJECT* blit = snapshot.oEngines.poBlitThread;
    LDEVICETHREAD_OBJECT* processing = snapshot.oEngines.poProcessingThread;

    const uint32_t captureState = snapshot.uiCaptureState.load();
    // The stop is carried out on this thread, the one that takes and holds buffers, so no buffer
    // is being fetched while the capture is shut down.
    if (captureState == CAPTURE_STOP_REQUESTED)
    {
        if (profile != nullptr)
            profile->Progress(PROGRESS_STOP);
        if (state.poHeld != nullptr)
        {
            WaitEngineWork(snapshot.oEngines, sc_uiHeldWorkWaitMs, 1);
            LVideoIn_ReleaseBuffer(handle, state.poHeld);
            if (profile != nullptr)
                profile->Progress(PROGRESS_STOP_HELD);
        }
        // The tags belong to the capture that ends here. Left in place, they would be waited for
        // with the first buffers of the next one.
        state.ui64NewTag = 0;
        state.ui64NewProcessingTag = 0;
        LStatus status = LVideoIn_StopCapture(handle);
        OsServices::SysLog("VideoIn[%u] LVideoIn_StopCapture<%d>\n", id, static_cast<int>(status));
        status = LVideoIn_DiscardReadyBuffers(handle);
        OsServices::SysLog("VideoIn[%u] LVideoIn_DiscardReadyBuffers<%d>\n", id, static_cast<int>(status));
        if (profile != nullptr)
            profile->Progress(PROGRESS_STOPPED);
        // The input is looked up again because the locks were free during the stop. Storing
        // CAPTURE_STOPPED comes after the held buffer and the ready ones are gone, since it lets
        // UpdateLVideoInBuffers destroy the buffers.
        lock.Lock();
        live = LiveInput(slot);
        if (live != nullptr)
        {
            live->uiCaptureState.store(CAPTURE_STOPPED);
            if (profile != nullptr)
                profile->Progress(PROGRESS_STATE_4);
        }
        lock.Unlock();
        // A restarted capture must not be compared with the old counter, or the pause would be
        // reported as dropped frames.
        state.ui64LastCounter = 0;
        state.ui64PendingTag = 0;
        state.ui64PendingProcessingTag = 0;
        state.poHeld = nullptr;
        return true;
    }
    if (captureState == CAPTURE_IDLE || captureState == CAPTURE_STOPPED)
        return false;
    if (profile != nullptr)
        profile->Progress(PROGRESS_CAPTURING);

    LBUFFER_OBJECT* buffer = nullptr;
    uint64_t counter = 0;
    uint64_t stamp = 0;
    int32_t field = 0;
    const LStatus result = LVideoIn_GetNextBuffer(handle, 1, sc_uiBufferWaitMs, &buffer, &counter, &stamp, &field);
    // From here a null buffer stands for every failed result, and the steps after the switch run
    // only with a real one.
    if (result != LStatus_OK)
        buffer = nullptr;
    if (buffer != nullptr)
    {
        if (state.ui64LastCounter != 0)
        {
            const uint32_t skipped = SkippedFields(counter, state.ui64LastCounter);
            // A gap is reported only if the slot had buffers queued when the pass began; the
            // counter is stored below in either case, so the gap is not counted again.
            if (skipped != 0 && buffersQueued != 0)
            {
                if (profile != nullptr)
                    profile->Failure(FAILURE_SKIPPED);
                if (FrameDropNotification(m_poMainDeviceThread, state.ui64Id, 0, skipped,
                                          PAVO_DROP_TARGETS_NOT_READY) != PAVO_OK &&
                    profile != nullptr)
                    profile->Failure(FAILURE_DROP_NOT_SENT);
            }
        }
        state.ui64LastCounter = counter;
    }

    // A bounded wait for every target of the input to have a buffer queued.
    uint32_t limit = sc_uiTargetTries;
    // One try per millisecond of the frame period: 16683 us gives 16 tries, and a period under
    // 1000 us still gives one.
    if (snapshot.uiFramePeriodUs != 0)
        limit = snapshot.uiFramePeriodUs / 1000u > 0 ? snapshot.uiFramePeriodUs / 1000u : 1u;
    bool newer = false;
    for (uint32_t tries = 0; !InputTargetsReady(state.uiInput) && !newer && tries < limit; ++tries)
    {
        uint64_t last = 0;
        // The device layer already has a later field than the last one taken, so waiting longer
        // for the targets would only put this thread further behind.
        if (LVideoIn_GetLastFieldCounter(handle, &last, nullptr, nullptr) == LStatus_OK &&
            last > state.ui64LastCounter)
            newer = true;
        else
            m_oOs.SleepMilliSeconds(1);
    }

    switch (result)
    {
    case LStatus_OK:
    {
        const uint32_t status = ProcessFrame(state.ui64Id, snapshot, field, state.poHeld, nullptr, buffer,
                                             &state.ulFrameCounter, slot, stamp, 0, 0);
        if (profile != nullptr)
        {
            profile->Progress(PROGRESS_PROCESSED);
            // That no target took the frame is a normal outcome and does not count as a failure.
            if (status != PAVO_OK && status != PAVO_ERR_NO_TARGET_TOOK)
                profile->Failure(FAILURE_PROCESSING);
        }
        break;
    }
    case LStatus_TIMEOUT:
        OsServices::SysLog("VideoIn[%u] LVideoIn_GetNextBuffer: LStatus_TIMEOUT\n", id);
        if (profile != nullptr)
            profile->Failure(FAILURE_TIMEOUT);
        break;
    case LStatus_CANCELED:
    {
        OsServices::SysLog("VideoIn[%u] LVideoIn_GetNextBuffer: LStatus_CANCELED\n", id);
        state.ui64NewTag = 0;
        state.ui64NewProcessingTag = 0;
        lock.Lock();
        live = LiveInput(slot);
        // Only CAPTURE_RUNNING is turned into CAPTURE_STOPPED. A stop request made meanwhile stays
        // in place and is carried out by the next pass.
        uint32_t running = CAPTURE_RUNNING;
        const bool capturing =
            live != nullptr && live->uiCaptureState.compare_exchange_strong(running, CAPTURE_STOPPED);
        lock.Unlock();
        if (profile != nullptr)
        {
            profile->Failure(FAILURE_CANCELLED);
            profile->Failure(capturing ? FAILURE_CANCELLED_CAPTURING : FAILURE_CANCELLED_OTHER);
        }
        state.poHeld = nullptr;
        state.ui64PendingTag = 0;
        state.ui64PendingProcessingTag = 0;
        break;
    }
    default:
        OsServices::SysLog("VideoIn[%u] LVideoIn_GetNextBuffer<%d>\n", id, static_cast<int>(result));
        if (profile != nullptr)
            profile->Failure(FAILURE_WAIT);
        break;
    }
    if (buffer == nullptr)
        return true;

    if (profile != nullptr)
        profile->Progress(PROGRESS_ACCOUNTED);
    // Remembered before poHeld is overwritten; it is released at the end of the pass, after the
    // new buffer has taken its place.
    LBUFFER_OBJECT* previous = state.poHeld;
    bool used = false;
    bool processed = false;
    {
        // Each device thread has a flag that tells whether work was queued on it for this frame.
        // The flags are read and cleared together under the lock, so the next frame starts with
        // none set.
        AutoMutex threads(*this, slot.poDeviceThreadLock);
        threads.Lock();
        for (DeviceThreadMap::Pair* pair = slot.oDeviceThreads.First(); pair != nullptr;
             pair = slot.oDeviceThreads.Next(pair))
        {
            if (pair->m_oValue)
            {
                pair->m_oValue = false;
                used = true;
                processed = processed || (processing != nullptr && pair->m_oKey == processing);
            }
        }
    }
    if (!used)
    {
        // No device work reads it: back to the device layer at once.
        const LStatus status = LVideoIn_ReleaseBuffer(handle, buffer);
        if (status != LStatus_OK)
        {
            OsServices::SysLog("VideoIn[%u] LVideoIn_ReleaseBuffer<%d>\n", id, static_cast<int>(status));
            if (profile != nullptr)
                profile->Failure(FAILURE_RELEASE);
        }
        if (profile != nullptr)
            profile->Progress(PROGRESS_RELEASED);
        return true;
    }
    if (profile != nullptr)
        profile->Progress(PROGRESS_KEPT);
    state.poHeld = buffer;
    if (state.ui64PendingTag != 0)
        LogAssert("VideoInCapture", PAVO_SOURCE_PATH, __LINE__, PAVO_ERR_INTERNAL);
    // The tags move on by one buffer. If A was kept with tag 5 and B now gets tag 9, pending
    // becomes 5 and new becomes 9: the wait below is for 5, and A is released while B stays held.
    state.ui64PendingTag = state.ui64NewTag;
    state.ui64PendingProcessingTag = state.ui64NewProcessingTag;
    state.ui64NewProcessingTag = 0;
    // A tag is fetched only if the processing queue had work for this frame; 0 means that there is
    // nothing to wait for.
    if (processed && LDeviceThread_GetSubmissionTag(processing, &state.ui64NewProcessingTag) != LStatus_OK)
        state.ui64NewProcessingTag = 0;
    int32_t status = blit != nullptr ? LDeviceThread_GetSubmissionTag(blit, &state.ui64NewTag) : LStatus_FAIL;
    if (status != LStatus_OK)
    {
        OsServices::SysLog("VideoIn[%u] LDeviceThread_GetSubmissionTag<%d>\n", id, static_cast<int>(status));
        if (profile != nullptr)
            profile->Failure(FAILURE_TAG);
    }
    if (previous != nullptr)
    {
        // The previous buffer goes back only after the copies that read it.
        const struct
        {
            LDEVICETHREAD_OBJECT* poQueue;
            uint64_t ui64Tag;
        } pending[] = {{blit, state.ui64PendingTag}, {processing, state.ui64PendingProcessingTag}};
        // Both queues are waited for, since either may still be reading the previous buffer; an
        // entry without a tag or a queue is passed over.
        for (const auto& work : pending)
        {
            if (work.ui64Tag == 0 || work.poQueue == nullptr)
                continue;
            status = LDeviceThread_WaitCompletionTag(work.poQueue, sc_ui64AllTags, work.ui64Tag, sc_uiHeldWorkWaitMs);
            if (status != LStatus_OK)
                OsServices::SysLog("VideoIn[%u] LDeviceThread_WaitCompletionTag<%d>\n", id, static_cast<int>(status));
        }
        status = LVideoIn_ReleaseBuffer(handle, previous);
        if (status != LStatus_OK)
        {
            OsServices::SysLog("VideoIn[%u] LVideoIn_ReleaseBuffer<%d>\n", id, static_cast<int>(status));
            if (profile != nullptr)
                profile->Failure(FAILURE_RELEASE);
        }
    }
    state.ui64PendingTag = 0;
    state.ui64PendingProcessingTag = 0;
    return true;
}
