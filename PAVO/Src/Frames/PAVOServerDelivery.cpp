// Frame delivery: one frame of an input written into the next queued client
// buffer of each of its targets, by a plain copy or through the processing
// engines, each written buffer put on the input's completion list.
#include <cstring>
#include <new>

#include "PAVOServer.h"
#include "PAVOServerShared.h"

uint32_t PAVOServer::DeliveryRegion(uint32_t left, uint32_t right, uint32_t top, uint32_t bottom,
                                    uint32_t bitsPerPixel, uint32_t width, uint32_t height, uint32_t sourceWidth,
                                    uint32_t sourceHeight, tagLRECT32& region)
{
    if (left == right || top == bottom)
    {
        left = 0;
        top = 0;
        right = width;
        bottom = height;
    }
    else
    {
        if (bitsPerPixel == 0)
            return PAVO_ERR_INVALID;
        // Groups of 32 bytes' worth of pixels up to 32 bits a pixel; past
        // that the group shrinks (4 pixels at 64) rather than the mask
        // becoming -1 and emptying the region.
        const uint32_t mask = bitsPerPixel <= 32 ? 8u * (32u / bitsPerPixel) - 1u : 256u / bitsPerPixel - 1u;
        left &= ~mask;
        right = (right + mask) & ~mask;
        if (right > width)
            right = width;
        if (bottom > height)
            bottom = height;
    }
    if (right > sourceWidth)
        right = sourceWidth;
    if (bottom > sourceHeight)
        bottom = sourceHeight;
    // An inverted region would reach past the buffers in the engine.
    if (left >= right || top >= bottom)
        return PAVO_ERR_INVALID;
    region.iLeft = static_cast<int32_t>(left);
    region.iTop = static_cast<int32_t>(top);
    region.iRight = static_cast<int32_t>(right);
    region.iBottom = static_cast<int32_t>(bottom);
    return PAVO_OK;
}

namespace
{
} // namespace

uint32_t PAVOServer::ProcessFrame(unsigned long inputId, FrameInputInfo const& source, int field,
                                  LBUFFER_OBJECT* held, LBUFFER_OBJECT* unused, LBUFFER_OBJECT* frame,
                                  unsigned long* frameCounter, InputStreamInfo& slot, unsigned long frameStamp,
                                  unsigned long syncLuid, unsigned long syncTag)
{
    uint32_t result = PAVO_ERR_NO_TARGET_TOOK;
    AutoMutex lock(*this, slot.poSlotLock);
    lock.Lock();
    // Sharing is decided about the targets collected below, from the record
    // as it is now: the caller's copy may predate a target made since.
    const FrameInputInfo* input = slot.poFrameInput;
    const bool sharedTransform = input != nullptr && input->uiSingleTransform != 0 && input->uiTransformedTargets >= 2;
    // The first run of the shared transform in this call, and the buffer it
    // wrote this frame into (null when it wrote nothing: the later targets
    // then run the transform themselves). The buffer stays the first
    // target's: it is not destroyed while any target of the input is busy,
    // and from its run to the last copy one of them always is.
    bool sharedRun = false;
    uint64_t sharedTargetId = 0;
    uint64_t sharedTransformId = 0;
    FrameTransformBuf* shared = nullptr;
    // The input's targets in the order of the target table; the table itself
    // belongs to the other inputs' slot mutexes too.
    uint64_t ids[sc_uiPerKindSlots] = {};
    for (TargetMap::Pair* pair = slot.oTargets.First(); pair != nullptr; pair = slot.oTargets.Next(pair))
    {
        if (pair->m_oValue != nullptr && pair->m_oValue->uiTargetIndex < sc_uiPerKindSlots)
            ids[pair->m_oValue->uiTargetIndex] = pair->m_oKey;
    }
    for (uint32_t index = 0; index < sc_uiPerKindSlots; ++index)
    {
        const uint64_t targetId = ids[index];
        TargetMap::Pair* pair = targetId == 0 ? nullptr : slot.oTargets.Find(targetId);
        if (pair == nullptr || pair->m_oValue == nullptr)
            continue;
        tagFrameTargetInfo* live = pair->m_oValue;
        const tagFrameTargetInfo target = *live;
        if (target.ui64InputId != inputId)
            PAVO_LOG_ERROR(PAVO_ERR_NO_RECORD);
        if (target.poBufferQueue == nullptr || target.poBufferQueue->IsEmpty())
        {
            if (slot.uiBuffersQueued != 0)
                FrameDropNotification(m_poMainDeviceThread, inputId, targetId, 1, PAVO_DROP_DELIVERY);
            continue;
        }
        live->uiBusy = 1;
        FrameBuffersInTargetEntry* entry = static_cast<FrameBuffersInTargetEntry*>(live->poBufferQueue->PopFront());
        if (live->poBufferQueue->IsEmpty())
            m_oTargetBufferChecker.SetTargetAvailability(target.uiTargetIndex, false);
        entry->ui64FrameStamp = frameStamp;
        lock.Unlock();

        LDEVICETHREAD_OBJECT* used = nullptr;
        uint32_t status = PAVO_OK;
        bool ran = false;
        if (target.uiViaTransform == 0)
        {
            if (entry->uiColorSpace == source.oSource.uiColorSpace && entry->eFormat == source.oSource.eCaptureFormat)
            {
                if (syncLuid != 0 && LDeviceThread_SyncWithSubmission(target.oEngines.poBlitThread, syncLuid, syncTag,
                                                                      0, 0, sc_uiNoLimit) < 0)
                    PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
                status = DoBlit(target, entry, slot, frame);
                used = target.oEngines.poBlitThread;
            }
            else
            {
                // Indirect, as every delivery: the engine writes an
                // intermediate buffer and the copy into the client's image
                // keeps its page offset, delivery region and frame counter.
                status =
                    DoFrameTransform(target, targetId, entry, slot, field, 1, unused, held, frame, syncLuid, syncTag);
                // The processing queue is the one that reads the frame.
                used = target.oEngines.poProcessingThread;
            }
            ran = true;
        }
        else
        {
            // Rate thinning: the counter moves once per such target visited.
            const uint32_t denominator = target.uiRateDenominator == 0 ? 1 : target.uiRateDenominator;
            const bool taken = (*frameCounter % denominator) < target.uiRateNumerator;
            ++*frameCounter;
            if (taken && shared != nullptr && target.ui64TransformId == sharedTransformId)
            {
                if (LDeviceThread_SyncWithSubmission(target.oEngines.poBlitThread, target.oEngines.ui64ProcessingLuid,
                                                     ~0ull, 0, 0, sc_uiNoLimit) < 0)
                    PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
                status = DoBlit(target, entry, slot, shared->poBuffer);
                used = target.oEngines.poBlitThread;
                ran = true;
                if (status == PAVO_OK && entry->poThread != nullptr)
                    RecordSharedCopy(slot, sharedTargetId, shared, *entry);
            }
            else if (taken)
            {
                status = DoFrameTransform(target, targetId, entry, slot, field, 1, unused, held, frame, syncLuid,
                                          syncTag);
                used = entry->poThread;
                ran = true;
                if (sharedTransform && !sharedRun)
                {
                    // The first such target's result serves the others, when
                    // its run answered 0 and queued the copy of this frame
                    // (a refused crop or a skipped field writes nothing).
                    sharedRun = true;
                    AutoMutex again(*this, slot.poSlotLock);
                    again.Lock();
                    TargetMap::Pair* now = slot.oTargets.Find(targetId);
                    if (status == PAVO_OK && entry->poThread != nullptr && now != nullptr && now->m_oValue != nullptr)
                    {
                        shared = now->m_oValue->apoTransformBuffers[now->m_oValue->uiTransformIndex & 1u];
                        sharedTargetId = targetId;
                        sharedTransformId = target.ui64TransformId;
                    }
                }
            }
        }
        if (ran)
        {
            result = status;
            if (status != PAVO_OK)
                PAVO_LOG_ASSERT(status);
        }
        if (status == PAVO_OK && ran && m_oDebugFlags.uiPerformanceLogging != 0)
        {
            LockSpin(m_poEngineLock);
            const bool first = m_ui64MeasuredFrameId == 0;
            if (first)
                m_ui64MeasuredFrameId = entry->ui64FrameBufferId;
            m_oOs.SpinLock_Unlock(m_poEngineLock);
            if (first)
                m_oPerfLog.CheckPointStart(sc_ulLatencyCheckPoint, 1);
        }
        {
            AutoMutex completion(*this, slot.poCompletionLock);
            completion.Lock();
            if (slot.poCompletionList != nullptr)
            {
                slot.poCompletionList->PushBack(entry);
                MarkCompletionPending(slot);
            }
            else
                delete entry;
        }
        lock.Lock();
        pair = slot.oTargets.Find(targetId);
        if (pair != nullptr && pair->m_oValue != nullptr)
            pair->m_oValue->uiTransformIndex ^= 1u;
        // A frame left by rate thinning, or a field the transform skips,
        // submitted nothing: there is no work queue to wait for.
        if (used != nullptr)
        {
            AutoMutex threads(*this, slot.poDeviceThreadLock);
            threads.Lock();
            DeviceThreadMap::Pair* known = slot.oDeviceThreads.Find(used);
            if (known != nullptr)
            {
                known->m_oValue = true;
            }
            else
            {
                DeviceThreadMap::Pair* made = new (std::nothrow) DeviceThreadMap::Pair(used, true);
                if (made != nullptr && !slot.oDeviceThreads.Assign(made))
                    delete made;
            }
        }
        if (pair != nullptr && pair->m_oValue != nullptr)
            pair->m_oValue->uiBusy = 0;
    }
    return result;
}

void PAVOServer::RecordSharedCopy(InputStreamInfo& slot, uint64_t firstId, FrameTransformBuf* shared,
                                  const FrameBuffersInTargetEntry& copy)
{
    AutoMutex lock(*this, slot.poSlotLock);
    lock.Lock();
    TargetMap::Pair* first = slot.oTargets.Find(firstId);
    if (first == nullptr || first->m_oValue == nullptr ||
        (first->m_oValue->apoTransformBuffers[0] != shared && first->m_oValue->apoTransformBuffers[1] != shared))
    {
        // Its target went with it while the copy was queued.
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return;
    }
    // The input's targets share its blit queue, so the latest copy's tag
    // covers the earlier ones: the buffer's reuse and its release after a
    // discard wait for this copy.
    shared->poThread = copy.poThread;
    shared->ui64Tag = copy.ui64Tag;
}

const PAVOServer::tagFrameTransformInfo* PAVOServer::TargetTransform(InputStreamInfo& slot,
                                                                     const tagFrameTargetInfo& target)
{
    TransformMap& map = target.uiViaTransform != 0 ? slot.oTransforms : slot.oDefaultTransforms;
    TransformMap::Pair* pair = map.Find(target.ui64TransformId);
    return pair == nullptr ? nullptr : pair->m_oValue;
}

bool PAVOServer::InputTargetsReady(uint32_t input)
{
    return m_oTargetBufferChecker.IsInputReady(input);
}

bool PAVOServer::WaitEngineWork(const EngineSet& engines, uint32_t timeoutMs, uint32_t attempts)
{
    bool done = true;
    LDEVICETHREAD_OBJECT* threads[] = {engines.poBlitThread, engines.poProcessingThread};
    for (LDEVICETHREAD_OBJECT* thread : threads)
    {
        if (thread == nullptr)
            continue;
        int32_t result = LStatus_TIMEOUT;
        for (uint32_t attempt = 0; result == LStatus_TIMEOUT && (attempts == sc_uiUntilRun || attempt < attempts);
             ++attempt)
            result = LDeviceThread_WaitCompletionTag(thread, ~0ull, ~0ull, timeoutMs);
        if (result == LStatus_TIMEOUT)
            done = false;
        else if (attempts != 1 && result < 0)
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    }
    return done;
}

void PAVOServer::WaitTargetWork(InputStreamInfo& slot, uint32_t timeoutMs)
{
    AutoMutex lock(*this, slot.poSlotLock);
    lock.Lock();
    // A delivery through the default transform reads the capture buffer on
    // the processing queue with no copy after it on the blit queue, and work
    // still queued after a time-out would read a destroyed buffer: both
    // queues of every target are waited for until their work has run.
    for (TargetMap::Pair* pair = slot.oTargets.First(); pair != nullptr; pair = slot.oTargets.Next(pair))
    {
        if (pair->m_oValue != nullptr)
            WaitEngineWork(pair->m_oValue->oEngines, timeoutMs, sc_uiUntilRun);
    }
}

uint32_t PAVOServer::GetDeliveryRegion(const FrameBuffersInTargetEntry& entry, uint32_t width, uint32_t height,
                                       tagLRECT32& region)
{
    // The copy stays inside the destination image's own plane, whatever
    // geometry its record names: past it lies other memory of the client.
    tagLBuffer_PlaneInfo planes;
    memset(&planes, 0, sizeof(planes));
    if (LBuffer_GetPlaneInfo(entry.poImage, &planes) != LStatus_OK)
    {
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    const uint32_t imageWidth = entry.uiWidth < planes.auiWidth[0] ? entry.uiWidth : planes.auiWidth[0];
    const uint32_t imageHeight = entry.uiHeight < planes.auiHeight[0] ? entry.uiHeight : planes.auiHeight[0];
    const uint32_t status =
        DeliveryRegion(entry.uiLeft, entry.uiRight, entry.uiTop, entry.uiBottom, LPixelFormat_GetBpp(entry.eFormat, 0),
                       imageWidth, imageHeight, width, height, region);
    if (status != PAVO_OK)
        PAVO_LOG_ERROR(status);
    return status;
}

uint32_t PAVOServer::DoBlit(tagFrameTargetInfo const& target, FrameBuffersInTargetEntry* entry, InputStreamInfo& slot,
                            LBUFFER_OBJECT* source)
{
    if (entry == nullptr)
    {
        PAVO_LOG_ERROR(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    {
        AutoMutex lock(*this, slot.poSlotLock);
        lock.Lock();
        const tagFrameTransformInfo* transform = TargetTransform(slot, target);
        if (transform == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            return PAVO_ERR_INVALID;
        }
        if (transform->ui64InputId == 0)
        {
            PAVO_LOG_ERROR(PAVO_ERR_NO_INPUT);
            return PAVO_ERR_NO_INPUT;
        }
    }
    uint32_t sourceWidth = 0xFFFFFFFFu;
    uint32_t sourceHeight = 0xFFFFFFFFu;
    tagLBuffer_PlaneInfo planes;
    memset(&planes, 0, sizeof(planes));
    if (LBuffer_GetPlaneInfo(source, &planes) == LStatus_OK)
    {
        sourceWidth = planes.auiWidth[0];
        sourceHeight = planes.auiHeight[0];
    }
    tagLRECT32 region;
    uint32_t status = GetDeliveryRegion(*entry, sourceWidth, sourceHeight, region);
    // A refused region queues nothing: the entry completes unwritten.
    if (status != PAVO_OK)
        return status;
    status = CopyIntoEntry(target, *entry, source, region);
    if (status != PAVO_OK)
        return status;
    entry->poThread = target.oEngines.poBlitThread;
    if (entry->poThread == nullptr)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_JOIN);
        return PAVO_OK;
    }
    uint64_t tag = 0;
    if (LDeviceThread_GetSubmissionTag(entry->poThread, &tag) != LStatus_OK)
    {
        tag = ~0ull;
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    }
    entry->ui64Tag = tag;
    return PAVO_OK;
}
