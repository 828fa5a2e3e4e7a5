// Frame targets (commands 21, 23, 29 and 31): destinations fed by one input,
// directly or through a frame transform, with the client buffers queued on
// them. The first target of an input makes the input's processing engines
// and starts its capture; the last one stops capture and destroys them. The
// TargetBufferChecker follows which targets have a buffer queued.
//
// Waits on the main thread are bounded and release the slot mutex while
// they sleep. A delete makes its waits before it takes anything apart, so a
// time-out leaves the target whole and the delete can be repeated.
#include <new>

#include "PAVOServer.h"
#include "PAVOServerShared.h"
#include "VlnAssert.h"

namespace
{
// Sleep per poll. With the counts below, a create sleeps for about 10 seconds at most before it
// gives up, and a delete for about 1 second in each of its polling loops.
const uint32_t sc_uiPollMs = 10;
// A create waits this many times for a stop in progress to end.
const uint32_t sc_uiStopWaits = 1001;
// A delete waits this many times for capture to stop and for the frame path.
const uint32_t sc_uiDeleteWaits = 100;
} // namespace

// Makes an input's two queues and the engines on them, all or nothing. Each step runs only while
// made is true, so the first failure skips the rest, and the clean-up goes by which pointers are
// set.
uint32_t PAVOServer::CreateInputEngines(EngineSet& engines)
{
    // Starts from null pointers, because the clean-up below destroys whatever is not null.
    engines = EngineSet();
    const tagLEngine_Description description = {{0, 0, 1}};
    tagLDeviceThread_Param blit = {0, 1, 0, {'P', 'A', 'V', 'O', 'B', 'L', 'T', 0}};
    tagLDeviceThread_Param processing = {0, 1, 1, {'P', 'A', 'V', 'O', 'V', 'P', 0, 0}};
    // The queues come first: each engine is created on one of them.
    bool made = LDeviceThread_Create(m_poDevice, &blit, &engines.poBlitThread) >= 0 && engines.poBlitThread != nullptr;
    made = made && LDeviceThread_Create(m_poDevice, &processing, &engines.poProcessingThread) >= 0 &&
           engines.poProcessingThread != nullptr;
    // DoFrameTransform names the processing queue by this LUID when the blit queue has to wait for
    // it.
    made = made && LDeviceThread_GetLUID(engines.poProcessingThread, &engines.ui64ProcessingLuid) >= 0;
    for (uint32_t i = 0; i < 2; ++i)
        made = made && LVPE_Create(m_poDevice, engines.poProcessingThread, &description, &engines.apoScalers[i]) >= 0 &&
               engines.apoScalers[i] != nullptr;
    made = made && LVPC_Create(m_poDevice, engines.poProcessingThread, &description, &engines.poCompositor) >= 0 &&
           engines.poCompositor != nullptr;
    made = made && LBlit_Create(m_poDevice, engines.poBlitThread, &description, &engines.poBlitter) >= 0 &&
           engines.poBlitter != nullptr;
    made = made &&
           LBlit_Create(m_poDevice, engines.poProcessingThread, &description, &engines.poProcessingBlitter) >= 0 &&
           engines.poProcessingBlitter != nullptr;
    if (made)
    {
        // Only the page-list deliveries need it; a failure shows there.
        LBlitExt_Create(m_poDevice, engines.poBlitThread, &engines.poPcieBlitter);
        return PAVO_OK;
    }
    PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    // Engines are destroyed before the queues they were made on. The PCIe blitter is missing here
    // because it is made only after the other steps have succeeded.
    if (engines.poProcessingBlitter != nullptr)
        LBlit_Destroy(engines.poProcessingBlitter);
    if (engines.poBlitter != nullptr)
        LBlit_Destroy(engines.poBlitter);
    if (engines.poCompositor != nullptr)
        LVPC_Destroy(engines.poCompositor);
    for (LVPE_OBJECT* scaler : engines.apoScalers)
    {
        if (scaler != nullptr)
            LVPE_Destroy(scaler);
    }
    if (engines.poProcessingThread != nullptr)
        LDeviceThread_Destroy(engines.poProcessingThread);
    if (engines.poBlitThread != nullptr)
        LDeviceThread_Destroy(engines.poBlitThread);
    // The caller gets an empty set on failure, with no pointer to a destroyed object.
    engines = EngineSet();
    return PAVO_ERR_DEVICE_LAYER;
}

// Destroys an input's engines, then its queues. The caller must make sure that no work on them is
// outstanding. Null members are skipped and the set is cleared at the end, so a second call on the
// same set does nothing. Copies of the set held in target records are not cleared.
void PAVOServer::DestroyInputEngines(InputStreamInfo& slot, EngineSet& engines)
{
    LBLIT_OBJECT* blitters[] = {engines.poBlitter, engines.poProcessingBlitter};
    for (LBLIT_OBJECT* blitter : blitters)
    {
        if (blitter != nullptr)
            LBlit_Destroy(blitter);
    }
    if (engines.poPcieBlitter != nullptr)
        LBlitExt_Destroy(engines.poPcieBlitter);
    for (LVPE_OBJECT* scaler : engines.apoScalers)
    {
        if (scaler != nullptr)
            LVPE_Destroy(scaler);
    }
    if (engines.poCompositor != nullptr)
        LVPC_Destroy(engines.poCompositor);
    LDEVICETHREAD_OBJECT* threads[] = {engines.poBlitThread, engines.poProcessingThread};
    for (LDEVICETHREAD_OBJECT* thread : threads)
    {
        if (thread == nullptr)
            continue;
        // The capture thread must not wait on a queue that is gone.
        {
            AutoMutex lock(*this, slot.poDeviceThreadLock);
            lock.Lock();
            DeviceThreadMap::Pair* used = slot.oDeviceThreads.Find(thread);
            if (used != nullptr)
            {
                // The queue leaves the map under its mutex before it is destroyed; in the other
                // order the map would name a dead queue for a moment.
                slot.oDeviceThreads.RemoveFromTree(used);
                FreeDeviceThreadBoolNode(used);
            }
        }
        LDeviceThread_Destroy(thread);
    }
    engines = EngineSet();
}

// Remakes the capture buffers in the client's preferred format if the input is not capturing and
// the format qualifies. Otherwise it changes nothing and returns PAVO_OK, so a preference that
// cannot be met does not fail the create. The caller holds the input's locks.
uint32_t PAVOServer::ReevaluateOptimalVideoInCaptureFormat(PAVO_Attrib_CreateFrameTarget_In* in, InputStreamInfo& slot)
{
    if (in == nullptr || in->ePreferredFormat == 0)
        return PAVO_OK;
    if (slot.poFrameInput == nullptr)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_INVALID);
        return PAVO_ERR_INVALID;
    }
    // The cast below is valid only for a video input, so IP inputs have to leave first.
    if (IsIpInput(slot.poFrameInput->ui64InputId))
        return PAVO_OK;
    VideoInInfo* input = static_cast<VideoInInfo*>(slot.poFrameInput);
    const uint32_t state = input->uiCaptureState.load();
    // Buffers can be exchanged only while capture is idle or stopped, and there must be a valid
    // signal and existing buffers to replace.
    if (input->uiSignalValid == 0 || input->uiBuffersExist == 0 || input->poHandle == nullptr ||
        (state != CAPTURE_IDLE && state != CAPTURE_STOPPED))
        return PAVO_OK;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t count = 0;
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    // The buffer count read here is used again for the new buffers; the size serves for the
    // comparison with the source description.
    if (LVideoIn_GetBufferAttributes(input->poHandle, &width, &height, &format, &count) < 0)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    const tagLPixelFormat wanted = TranslatePixelFormat_PAVOToAurivox(in->ePreferredFormat);
    // From 0x11002D09, with width factor 2, to 0x200B0A09, with factor 1, the change is made; the
    // other way round 1 is less than 2 and the format stays. A preferred format outside the table
    // translates to 0, whose family 0 does not match that of a listed format.
    const tagLPixelFormat current = input->oSource.eCaptureFormat;
    // The capture format only moves to formats of its family with no more
    // horizontal chroma subsampling.
    if (wanted == current || GetPixelFormatFamily(wanted) != GetPixelFormatFamily(current) ||
        GetWidthScaleFactorFromPixelFormat(current) < GetWidthScaleFactorFromPixelFormat(wanted))
        return PAVO_OK;
    if (DestroyVideoBuffers(input, slot) != PAVO_OK)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    // Set between the destroy and the create: CreateVideoBuffers gets no format argument, so the
    // description has to hold the new one by then.
    input->oSource.eCaptureFormat = wanted;
    if (input->oSource.uiVisibleWidth != width || input->oSource.uiVisibleHeight != height)
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    if (CreateVideoBuffers(input, count) < 0)
    {
        PAVO_LOG_ASSERT(PAVO_ERR_DEVICE_LAYER);
        return PAVO_ERR_DEVICE_LAYER;
    }
    return PAVO_OK;
}

// Registers a target on an input or on a transform. It resolves the source, builds the record,
// enters it in the slot table, the directory and the map, then updates the input's counts and sees
// to capture. Steps up to the map entry share one status and one roll-back.
uint32_t PAVOServer::CreateFrameTarget(PAVO_Attrib_CreateFrameTarget_In* in, PAVO_Attrib_CreateFrameTarget_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx, 0x%016llx)\n", __func__,
                        static_cast<unsigned long long>(in->ui64SourceId),
                        static_cast<unsigned long long>(in->ui64TargetId));
    if (!IsValidRequest(in, PAVO_CreateFrameTarget, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    const uint64_t sourceId = in->ui64SourceId;
    const uint64_t targetId = in->ui64TargetId;
    // 0 marks a free entry of the target table: such a target would never
    // be served.
    if (targetId == 0)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    // The id itself tells its kind: with PAVO_INPUT_ID_BIT set it is an input, without it a
    // transform. Each kind has its own directory.
    const bool onTransform = (sourceId & PAVO_INPUT_ID_BIT) == 0;

    uint32_t slotIndex = 0;
    const bool found = onTransform
                           ? FindInDirectory(m_poTransformDirectoryLock, m_oTransformDirectory, sourceId, slotIndex)
                           : FindInDirectory(m_poInputDirectoryLock, m_oInputDirectory, sourceId, slotIndex);
    if (!found)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_RECORD, sc_uiCodeIsStatus);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    // The source record is read and written under both of its locks, held
    // from here to the end.
    InputLocks slotLock(*this, slot);
    slotLock.Lock();
    // A stream being torn down gets no target that would outlive it.
    if (slot.bTearingDown)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    uint64_t inputId = sourceId;
    if (onTransform)
    {
        // Looked up again under the slot's locks, since the directory was searched before they
        // were held. A transform without an input cannot feed a target.
        TransformMap::Pair* transform = slot.oTransforms.Find(sourceId);
        if (transform == nullptr || transform->m_oValue == nullptr)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
        if (transform->m_oValue->ui64InputId == 0)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_INPUT, sc_uiCodeIsStatus);
        inputId = transform->m_oValue->ui64InputId;
    }
    {
        // A second target under an id in use would leave a record that no
        // map entry leads to.
        AutoMutex directory(*this, m_poTargetDirectoryLock);
        // The directory mutex is taken inside the slot's locks, here, at the insertion below and
        // in RemoveFrameTarget. A path that took them in the other order could deadlock with
        // these.
        directory.Lock();
        if (m_oTargetDirectory.Find(targetId) != nullptr)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    }
    // Comes before the engines and the default transform, because the latter copies the source
    // description and must get the capture format chosen here.
    if (ReevaluateOptimalVideoInCaptureFormat(in, slot) != PAVO_OK)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_DEVICE_LAYER, sc_uiCodeIsStatus);
    // Needed despite the call above, which returns PAVO_OK without looking at the input when the
    // client states no preference.
    if (slot.poFrameInput == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);

    tagFrameTargetInfo* target = new (std::nothrow) tagFrameTargetInfo();
    if (target == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_OBJECT_MEMORY, sc_uiCodeIsStatus);
    target->ui64InputId = inputId;
    // A rate of 1/1 is the default; a transform with thinning replaces it below.
    target->uiRequestWord = in->uiRequestWord;
    target->uiRateNumerator = 1;
    target->uiRateDenominator = 1;

    // What this command made, taken back when a later step fails so that
    // nothing of the target remains.
    bool madeEngines = false;
    // 0 and sc_uiPerKindSlots mean that no default transform and no table entry have been taken
    // yet; the roll-back tests both.
    uint64_t madeDefault = 0;
    uint32_t index = sc_uiPerKindSlots;
    uint32_t status = PAVO_OK;
    // The first target makes the engines; later ones find them in the input's record.
    if (slot.poFrameInput->uiTargetCount == 0)
    {
        status = CreateInputEngines(slot.poFrameInput->oEngines);
        madeEngines = status == PAVO_OK;
    }
    if (status == PAVO_OK)
    {
        // Targets of an input hold copies of one set and so share its queues and engines. The
        // input's record is the one that counts when they are destroyed.
        target->oEngines = slot.poFrameInput->oEngines;
        target->poBufferQueue = new (std::nothrow) VlnSimpleList();
        if (target->poBufferQueue == nullptr)
            status = PAVO_ERR_NO_OBJECT_MEMORY;
    }
    if (status == PAVO_OK && !onTransform)
    {
        // Direct targets of an input share one default transform, made by the first of them from
        // the current source description.
        if (slot.poFrameInput->ui64DefaultTransformId == 0)
        {
            // The wait is given the slot's locks, and the input pointer is tested for null again
            // after it, on the failure path too.
            if (IsIpInput(inputId))
                status = WaitForStreamDescription(slotLock, slot);
            TransformMap::Pair* pair = nullptr;
            if (status == PAVO_OK)
            {
                tagFrameTransformInfo* transform = new (std::nothrow)
                    tagFrameTransformInfo{inputId, slot.poFrameInput->oSource, sc_oDefaultTransformParams};
                pair = transform == nullptr ? nullptr
                                            : new (std::nothrow) TransformMap::Pair(g_uiDefaulTransformID, transform);
                if (pair == nullptr)
                {
                    // Without a pair nothing owns the transform yet; after a failed Assign the
                    // node function frees it instead.
                    delete transform;
                    status = PAVO_ERR_NO_OBJECT_MEMORY;
                }
            }
            if (status == PAVO_OK)
            {
                if (slot.oDefaultTransforms.Assign(pair))
                {
                    // The id is used up only when the transform is in the map. The copy in
                    // madeDefault lets the roll-back find it again.
                    madeDefault = g_uiDefaulTransformID;
                    slot.poFrameInput->ui64DefaultTransformId = g_uiDefaulTransformID++;
                }
                else
                {
                    FreeTransformIdFrameTransformInfoNode(pair);
                    status = PAVO_ERR_NO_OBJECT_MEMORY;
                }
            }
        }
        // The null test serves a failed wait above, after which status is no longer PAVO_OK.
        target->ui64TransformId = slot.poFrameInput != nullptr ? slot.poFrameInput->ui64DefaultTransformId : 0;
    }
    else if (status == PAVO_OK)
    {
        TransformMap::Pair* transform = slot.oTransforms.Find(sourceId);
        target->uiViaTransform = 1;
        target->ui64TransformId = sourceId;
        if (transform != nullptr && transform->m_oValue != nullptr &&
            transform->m_oValue->oParams.uiThinningEnable != 0)
        {
            // The client's thinning ratio is taken over, with a denominator of 0 raised to 1: 30/0
            // is stored as 30/1.
            target->uiRateNumerator = transform->m_oValue->oParams.uiThinningNumerator;
            const uint32_t denominator = transform->m_oValue->oParams.uiThinningDenominator;
            target->uiRateDenominator = denominator == 0 ? 1 : denominator;
        }
    }
    if (status == PAVO_OK)
    {
        // Takes the first free entry. With a full table the index ends at sc_uiPerKindSlots, which
        // the roll-back reads as nothing taken.
        for (index = 0; index < sc_uiPerKindSlots && m_aui64TargetSlots[index].load() != 0; ++index)
        {
        }
        if (index == sc_uiPerKindSlots)
            status = PAVO_ERR_INTERNAL;
        else
            m_aui64TargetSlots[index].store(targetId);
    }
    TargetMap::Pair* pair = nullptr;
    if (status == PAVO_OK)
    {
        target->uiTargetIndex = index;
        pair = new (std::nothrow) TargetMap::Pair(targetId, target);
        if (pair == nullptr)
            status = PAVO_ERR_NO_OBJECT_MEMORY;
    }
    if (status == PAVO_OK)
    {
        // The directory entry and the record come together or not at all.
        AutoMutex directory(*this, m_poTargetDirectoryLock);
        directory.Lock();
        // Insert decides whether the id is new, even though it was tested above. If the map then
        // refuses the record, the directory entry is removed under the same lock.
        if (!m_oTargetDirectory.Insert(targetId, slotIndex))
            status = PAVO_ERR_INVALID;
        else if (!slot.oTargets.Assign(pair))
        {
            m_oTargetDirectory.Remove(m_oTargetDirectory.Find(targetId));
            status = PAVO_ERR_INVALID;
        }
    }
    if (status != PAVO_OK)
    {
        // The pair does not own the record, which is deleted separately at the end. Deleting a
        // null pair or queue is harmless.
        delete pair;
        if (index < sc_uiPerKindSlots && m_aui64TargetSlots[index].load() == targetId)
            m_aui64TargetSlots[index].store(0);
        if (madeDefault != 0)
        {
            TransformMap::Pair* transform = slot.oDefaultTransforms.Find(madeDefault);
            if (transform != nullptr)
            {
                slot.oDefaultTransforms.RemoveFromTree(transform);
                FreeTransformIdFrameTransformInfoNode(transform);
            }
            if (slot.poFrameInput != nullptr)
                slot.poFrameInput->ui64DefaultTransformId = 0;
        }
        if (madeEngines)
        {
            // The target's copy is used because the input pointer may be null by now. Only that
            // copy is cleared by the call, so the input's own set is emptied as well.
            DestroyInputEngines(slot, target->oEngines);
            if (slot.poFrameInput != nullptr)
                slot.poFrameInput->oEngines = EngineSet();
        }
        delete target->poBufferQueue;
        delete target;
        return EndCommand(false, __func__, __LINE__, status, sc_uiCodeIsStatus);
    }

    if (out != nullptr)
        out->ui64TargetId = targetId;
    FrameInputInfo* input = slot.poFrameInput;
    // The target is registered from here on, and the roll-back above no longer applies.
    ++input->uiTargetCount;
    if (onTransform)
    {
        ++input->uiTransformedTargets;
        // The single-transform mark holds while the transformed targets share one transform. Two
        // targets on A keep it with A's id; a target on B clears it. It comes back only when a
        // first transformed target is counted again.
        if (input->uiTransformedTargets == 1)
        {
            input->uiSingleTransform = 1;
            input->ui64SingleTransformId = sourceId;
        }
        else if (input->ui64SingleTransformId != sourceId)
        {
            input->uiSingleTransform = 0;
            input->ui64SingleTransformId = 0;
        }
    }
    else
    {
        ++input->uiDirectTargets;
    }
    // The target starts without a queued buffer; AddFrameBuffer makes it available later.
    m_oTargetBufferChecker.AddTargetToInput(slotIndex, index);

    // Capture: a stop under way ends first; then an idle input starts.
    for (uint32_t wait = 0; slot.poFrameInput->uiCaptureState.load() == CAPTURE_STOP_REQUESTED; ++wait)
    {
        // The locks are released for each sleep so that the stop can complete. The input pointer
        // may change meanwhile and is tested after each relock.
        if (wait == sc_uiStopWaits)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_STILL_BUSY, sc_uiCodeIsStatus);
        slotLock.Unlock();
        m_oOs.SleepMilliSeconds(sc_uiPollMs);
        slotLock.Lock();
        if (slot.poFrameInput == nullptr)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    }
    const uint32_t state = slot.poFrameInput->uiCaptureState.load();
    if (state == CAPTURE_IDLE || state == CAPTURE_STOPPED)
    {
        // For an IP input the state change is all that is needed here. A video input is started by
        // StartVideoInCapture.
        if (IsIpInput(inputId))
            slot.poFrameInput->uiCaptureState.store(CAPTURE_RUNNING);
        else
            StartVideoInCapture(slot);
    }
    return EndCommand(false, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
}

uint32_t PAVOServer::DeleteFrameTarget(PAVO_Attrib_DeleteFrameTarget_In* in, PAVO_Attrib_DeleteFrameTarget_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__, static_cast<unsigned long long>(in->ui64TargetId));
    if (!IsValidRequest(in, PAVO_DeleteFrameTarget, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    // RemoveFrameTarget overwrites this with the line of its failure, so the log names the real
    // place and not this wrapper.
    int line = __LINE__;
    const uint32_t status = RemoveFrameTarget(in->ui64TargetId, line);
    return EndCommand(false, __func__, line, status, sc_uiCodeIsStatus);
}

// Takes a target out in three stages: waits that may time out, then the removal from tables and
// maps under the input's locks, then the client buffers with those locks released. The caller must
// not hold the frame-buffer mutex or the input's locks, as they are taken here in their own order.
uint32_t PAVOServer::RemoveFrameTarget(uint64_t targetId, int& line)
{
// Notes the line of the failing return for the caller's log and yields the status as the value of
// the expression.
#define PAVO_REMOVE_FAILS(status) (line = __LINE__, (status))
    uint32_t slotIndex = 0;
    if (!FindInDirectory(m_poTargetDirectoryLock, m_oTargetDirectory, targetId, slotIndex))
        return PAVO_REMOVE_FAILS(PAVO_ERR_INVALID);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    InputLocks locks(*this, slot);
    locks.Lock();
    TargetMap::Pair* pair = slot.oTargets.Find(targetId);
    if (pair == nullptr || pair->m_oValue == nullptr)
    {
        // A directory entry without its record: the entry goes.
        AutoMutex directory(*this, m_poTargetDirectoryLock);
        directory.Lock();
        m_oTargetDirectory.Remove(m_oTargetDirectory.Find(targetId));
        return PAVO_REMOVE_FAILS(PAVO_ERR_INVALID);
    }
    if (slot.poFrameInput == nullptr)
        return PAVO_REMOVE_FAILS(PAVO_ERR_NO_INPUT);

    // The waits come first: on a time-out the target is still whole. Each
    // wait polls with the input's locks released, up to its bound.
    auto PollAgain = [&](uint32_t wait) {
        // On false the locks have been held throughout. On true they were released in between, so
        // the caller has to fetch its pointers again before it uses them.
        if (wait == sc_uiDeleteWaits)
            return false;
        locks.Unlock();
        m_oOs.SleepMilliSeconds(sc_uiPollMs);
        locks.Lock();
        return true;
    };
    FrameInputInfo* input = slot.poFrameInput;
    // Only the last target stops capture, and only on a running video input; IP inputs have no
    // stop to wait for here.
    if (!IsIpInput(input->ui64InputId) && input->uiTargetCount <= 1 && input->uiCaptureState.load() == CAPTURE_RUNNING)
    {
        input->uiCaptureState.store(CAPTURE_STOP_REQUESTED);
        for (uint32_t wait = 0; input->uiCaptureState.load() != CAPTURE_STOPPED; ++wait)
        {
            if (!PollAgain(wait))
                return PAVO_REMOVE_FAILS(PAVO_ERR_STILL_BUSY);
            input = slot.poFrameInput;
            if (input == nullptr)
                return PAVO_REMOVE_FAILS(PAVO_ERR_NO_INPUT);
        }
    }
    // The last target takes the input's queues with it: its deliveries
    // awaiting completion come back with it. They are taken once no entry the
    // completion thread took is still being handed back; from then on no
    // notice goes on the input's queues.
    VlnSimpleList finished;
    auto TakeCompletions = [&]()
    {
        // False means a hand-back is under way and nothing was taken. The test and the emptying
        // share the completion mutex, so no entry can leave the list between them. The entries
        // keep their order.
        AutoMutex completion(*this, slot.poCompletionLock);
        completion.Lock();
        if (slot.uiHandingBack.load() != 0)
            return false;
        while (slot.poCompletionList != nullptr && !slot.poCompletionList->IsEmpty())
            finished.PushBack(slot.poCompletionList->PopFront());
        return true;
    };
    // A later target of a shared transform copies this target's
    // intermediate buffer after this one is no longer busy: the buffers go
    // only once no target of the input is being served.
    auto InputServed = [&]()
    {
        for (TargetMap::Pair* other = slot.oTargets.First(); other != nullptr; other = slot.oTargets.Next(other))
        {
            if (other->m_oValue != nullptr && other->m_oValue->uiBusy != 0)
                return true;
        }
        return false;
    };
    for (uint32_t wait = 0;; ++wait)
    {
        // Found anew in each round, because the locks were released during the sleep and another
        // command may have changed the slot.
        pair = slot.oTargets.Find(targetId);
        if (pair == nullptr || pair->m_oValue == nullptr)
            return PAVO_REMOVE_FAILS(PAVO_ERR_INVALID);
        input = slot.poFrameInput;
        if (input == nullptr)
            return PAVO_REMOVE_FAILS(PAVO_ERR_NO_INPUT);
        // The order of the tests matters, because TakeCompletions empties the list. It is reached
        // only when no target is being served and this is the last one; with others left, the
        // queues stay and so do the completion entries.
        if (!InputServed() && (input->uiTargetCount > 1 || TakeCompletions()))
            break;
        if (!PollAgain(wait))
            return PAVO_REMOVE_FAILS(PAVO_ERR_STILL_BUSY);
    }
    // All work queued on the input's two queues has run, the notices of the
    // hand-backs that ended before included; nothing new is queued while the
    // slot mutex is held and no target of the input is busy. A time-out
    // gives the taken entries back to the completion list, in their order.
    tagFrameTargetInfo* target = pair->m_oValue;
    if (!WaitEngineWork(target->oEngines, sc_uiPollMs, sc_uiDeleteWaits))
    {
        AutoMutex completion(*this, slot.poCompletionLock);
        completion.Lock();
        // The list pointer is touched only if entries were taken from it. Marking the slot pending
        // lets the completion thread see them again.
        if (!finished.IsEmpty())
        {
            while (VlnListEntry* node = finished.PopFront())
                slot.poCompletionList->PushBack(node);
            MarkCompletionPending(slot);
        }
        return PAVO_REMOVE_FAILS(PAVO_ERR_STILL_BUSY);
    }

    {
        // From here the delete runs to its end. The id leaves the directory first, so commands no
        // longer find the target by it.
        AutoMutex directory(*this, m_poTargetDirectoryLock);
        directory.Lock();
        m_oTargetDirectory.Remove(m_oTargetDirectory.Find(targetId));
    }
    const uint32_t index = target->uiTargetIndex;
    // The table entry is freed only if it still holds this id; otherwise it belongs to another
    // target and is left alone.
    if (index < sc_uiPerKindSlots && m_aui64TargetSlots[index].load() == targetId)
        m_aui64TargetSlots[index].store(0);
    else
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
    // The test keeps the unsigned count from wrapping below 0.
    if (input->uiTargetCount > 0)
        --input->uiTargetCount;

    // The queued entries leave with the target; their frame buffers are
    // marked not queued below, under the frame-buffer mutex, which comes
    // before the slot mutex.
    VlnSimpleList released;
    if (target->poBufferQueue != nullptr)
    {
        while (VlnListEntry* entry = target->poBufferQueue->PopFront())
            released.PushBack(entry);
        delete target->poBufferQueue;
        target->poBufferQueue = nullptr;
    }
    // Set before the target leaves the checker, so that it is not offered as having a buffer while
    // its queue is already gone.
    m_oTargetBufferChecker.SetTargetAvailability(index, false);
    // These can be destroyed directly instead of being put on the discard list, because the work
    // on both queues has run.
    FrameTransformBuf** intermediates[] = {&target->apoWeaveBuffers[0], &target->apoWeaveBuffers[1],
                                           &target->apoTransformBuffers[0], &target->apoTransformBuffers[1]};
    for (FrameTransformBuf** buffer : intermediates)
        DestroyFrameTransformBuf(*buffer);

    uint32_t status = PAVO_OK;
    if (target->uiViaTransform != 0)
    {
        if (input->uiTransformedTargets > 0)
            --input->uiTransformedTargets;
    }
    else if (input->uiDirectTargets > 0 && --input->uiDirectTargets == 0)
    {
        // The last direct target takes the shared default transform with it: going from 2 to 1
        // keeps it, from 1 to 0 removes it.
        TransformMap::Pair* transform = slot.oDefaultTransforms.Find(input->ui64DefaultTransformId);
        if (transform == nullptr)
        {
            PAVO_LOG_ERROR(PAVO_ERR_INVALID);
            // The status is reported at the end, but the removal still goes on.
            status = PAVO_REMOVE_FAILS(PAVO_ERR_INVALID);
        }
        else
        {
            slot.oDefaultTransforms.RemoveFromTree(transform);
            FreeTransformIdFrameTransformInfoNode(transform);
        }
        // With 0 here, the next direct target builds a new default transform from the source
        // description of that time.
        input->ui64DefaultTransformId = 0;
    }
    m_oTargetBufferChecker.RemoveTargetFromInput(slotIndex, index);
    slot.oTargets.RemoveFromTree(pair);
    // Neither pair nor target may be used after this, which is why the table index was copied and
    // the engines below come from the input's record.
    FreeTargetIdFrameTargetInfoNode(pair);
    // With the last target the queues go, once nothing names them: the
    // completion entries were taken above, and the discarded intermediate
    // buffers last used on them go now (their work has run).
    if (input->uiTargetCount == 0)
    {
        slot.uiBuffersQueued = 0;
        ReleaseDiscardedBuffersOf(input->oEngines);
        DestroyInputEngines(slot, input->oEngines);
    }
    locks.Unlock();

    AutoMutex buffers(*this, m_poFrameBufferLock);
    buffers.Lock();
    for (VlnListEntry* node = released.First(); node != nullptr && node != released.End(); node = node->GetNext())
    {
        // Looked up by id and not through a kept pointer, since the buffer may have been destroyed
        // after the locks were released. One recorded for another target keeps its mark.
        FrameBufferMap::Pair* buffer =
            m_oFrameBuffers.Find(static_cast<FrameBuffersInTargetEntry*>(node)->ui64FrameBufferId);
        if (buffer != nullptr && buffer->m_oValue != nullptr && buffer->m_oValue->ui64TargetId == targetId)
            buffer->m_oValue->uiQueued.store(0);
    }
    buffers.Unlock();
    // The entries of the target's queue are simply deleted. Those in finished had already been
    // taken from the completion list and are still handed back to the client.
    released.DeleteAll();
    // The queues they name are gone: their notices go on the main queue.
    while (VlnListEntry* node = finished.PopFront())
        HandBackEntry(static_cast<FrameBuffersInTargetEntry*>(node), m_poMainDeviceThread);
    return status;
#undef PAVO_REMOVE_FAILS
}

// Queues a client buffer on a target as a new entry. The frame-buffer mutex is taken before the
// slot mutex, the order RemoveFrameBuffer follows too. The buffer's mark, its target id and the
// entry are set under both.
uint32_t PAVOServer::AddFrameBuffer(PAVO_Attrib_AddFrameBuffer_In* in, PAVO_Attrib_AddFrameBuffer_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(true, "Calling %s(0x%016llx, 0x%016llx)\n", __func__,
                        static_cast<unsigned long long>(in->ui64TargetId),
                        static_cast<unsigned long long>(in->ui64FrameBufferId));
    if (!IsValidRequest(in, PAVO_AddFrameBuffer, out))
        return EndCommand(true, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    uint32_t slotIndex = 0;
    if (!FindInDirectory(m_poTargetDirectoryLock, m_oTargetDirectory, in->ui64TargetId, slotIndex))
        return EndCommand(true, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    AutoMutex buffers(*this, m_poFrameBufferLock);
    buffers.Lock();
    AutoMutex slotLock(*this, slot.poSlotLock);
    slotLock.Lock();
    TargetMap::Pair* targetPair = slot.oTargets.Find(in->ui64TargetId);
    FrameBufferMap::Pair* bufferPair = m_oFrameBuffers.Find(in->ui64FrameBufferId);
    if (targetPair == nullptr || targetPair->m_oValue == nullptr || bufferPair == nullptr ||
        bufferPair->m_oValue == nullptr)
        return EndCommand(true, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    tagFrameTargetInfo* target = targetPair->m_oValue;
    tagFrameBufferInfo* buffer = bufferPair->m_oValue;
    if (target->poBufferQueue == nullptr)
        return EndCommand(true, __func__, __LINE__, PAVO_ERR_NO_RECORD, sc_uiCodeIsStatus);
    // A buffer queued twice would be written twice, and its first completion
    // would clear its mark while it is still queued.
    if (buffer->uiQueued.load() != 0)
        return EndCommand(true, __func__, __LINE__, PAVO_ERR_INVALID, sc_uiCodeIsStatus);
    FrameBuffersInTargetEntry* entry = new (std::nothrow) FrameBuffersInTargetEntry();
    if (entry == nullptr)
        return EndCommand(true, __func__, __LINE__, PAVO_ERR_NO_OBJECT_MEMORY, sc_uiCodeIsStatus);
    // The entry is a snapshot of the buffer, so DoFrameTransform and the copy work from it without
    // looking the buffer up.
    entry->poImage = buffer->poImage;
    entry->poStatusPage = buffer->poStatusPage;
    entry->poCounterBuffer = buffer->poCounterBuffer;
    entry->uiWidth = buffer->uiWidth;
    entry->uiHeight = buffer->uiHeight;
    entry->eFormat = buffer->eFormat;
    // The rectangle comes from this request and not from the buffer, so the same buffer can be
    // queued with another area next time.
    entry->uiLeft = in->uiLeft;
    entry->uiRight = in->uiRight;
    entry->uiTop = in->uiTop;
    entry->uiBottom = in->uiBottom;
    entry->ui64FrameBufferId = in->ui64FrameBufferId;
    entry->uiDestroyAfterTransfer = buffer->uiDestroyAfterTransfer;
    // The colour space follows from the format and, for YUV, from the size: 1280x720 is HD by its
    // height above 576 and gets BT.709, while 720x576 gets BT.601.
    if (GetPixelFormatFamily(buffer->eFormat) == 1)
        entry->uiColorSpace = LVideo_ColorSpace_RGB_FULL;
    else
        entry->uiColorSpace =
            IsSizeHD(buffer->uiWidth, buffer->uiHeight) ? LVideo_ColorSpace_YUV_BT709 : LVideo_ColorSpace_YUV_BT601;
    entry->uiPageOffset = buffer->uiPageOffset;
    entry->uiPlanarFlag = buffer->uiPlanarFlag;
    // The entry is in the queue before the target is reported as available.
    target->poBufferQueue->PushBack(entry);
    m_oTargetBufferChecker.SetTargetAvailability(target->uiTargetIndex, true);
    // RemoveFrameBuffer finds the target through this id, and a delete of the target uses it to
    // tell which marks it may clear.
    buffer->ui64TargetId = in->ui64TargetId;
    buffer->ui64InputId = target->ui64InputId;
    buffer->uiQueued.store(1);
    // Set again with each queued buffer; it goes back to 0 when the last target of the input is
    // deleted.
    slot.uiBuffersQueued = 1;
    return EndCommand(true, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
}

// Withdraws a queued buffer. One that still waits in its target's queue is unlinked at once; one
// already taken by the frame path is waited for, up to a bound. One that is not queued counts as
// done.
uint32_t PAVOServer::RemoveFrameBuffer(PAVO_Attrib_RemoveFrameBuffer_In* in, PAVO_Attrib_RemoveFrameBuffer_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(true, "Calling %s(0x%016llx)\n", __func__,
                        static_cast<unsigned long long>(in->ui64FrameBufferId));
    // Failures are collected here instead of being returned, so that the end of the method can
    // treat them by kind.
    uint32_t status = PAVO_OK;
    int line = 0;
    if (!IsValidRequest(in, PAVO_RemoveFrameBuffer, out))
    {
        status = PAVO_ERR_INVALID;
        line = __LINE__;
    }
    AutoMutex buffers(*this, m_poFrameBufferLock);
    FrameBufferMap::Pair* bufferPair = nullptr;
    uint64_t targetId = 0;
    if (status == PAVO_OK)
    {
        buffers.Lock();
        bufferPair = m_oFrameBuffers.Find(in->ui64FrameBufferId);
        if (bufferPair == nullptr || bufferPair->m_oValue == nullptr)
        {
            status = PAVO_ERR_INVALID;
            line = __LINE__;
        }
        else if (bufferPair->m_oValue->uiQueued.load() == 0)
        {
            return EndCommand(true, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
        }
        else
        {
            targetId = bufferPair->m_oValue->ui64TargetId;
        }
    }
    uint32_t slotIndex = 0;
    // The frame-buffer mutex is still held during this search, so the buffer's target id cannot
    // change under it through AddFrameBuffer.
    if (status == PAVO_OK && !FindInDirectory(m_poTargetDirectoryLock, m_oTargetDirectory, targetId, slotIndex))
    {
        status = PAVO_ERR_INVALID;
        line = __LINE__;
    }
    if (status == PAVO_OK)
    {
        InputStreamInfo& slot = m_aoInputs[slotIndex];
        AutoMutex slotLock(*this, slot.poSlotLock);
        slotLock.Lock();
        // Third in the lock order, after the frame-buffer and the slot mutex. RemoveFrameTarget
        // also takes it inside the slot mutex.
        AutoMutex completion(*this, slot.poCompletionLock);
        completion.Lock();
        TargetMap::Pair* targetPair = slot.oTargets.Find(targetId);
        // Without its target the buffer has no queue to be taken from, which counts as done.
        if (targetPair == nullptr || targetPair->m_oValue == nullptr)
            return EndCommand(true, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
        tagFrameTargetInfo* target = targetPair->m_oValue;
        if (target->poBufferQueue == nullptr)
            return EndCommand(true, __func__, __LINE__, PAVO_ERR_NO_RECORD, sc_uiCodeIsStatus);
        tagFrameBufferInfo* buffer = bufferPair->m_oValue;
        VlnSimpleList* queue = target->poBufferQueue;
        for (VlnListEntry* node = queue->First(); node != nullptr && node != queue->End(); node = node->GetNext())
        {
            // The entry is recognised by its image. The first match is enough, because
            // AddFrameBuffer refuses a buffer that is already queued.
            if (static_cast<FrameBuffersInTargetEntry*>(node)->poImage != buffer->poImage)
                continue;
            node->Unlink();
            delete node;
            // The target keeps its availability while other buffers remain in its queue.
            if (queue->IsEmpty())
                m_oTargetBufferChecker.SetTargetAvailability(target->uiTargetIndex, false);
            buffer->uiQueued.store(0);
            return EndCommand(true, __func__, __LINE__, PAVO_OK, sc_uiCodeIsStatus);
        }
        // On its way: being written or awaiting completion, which clears it.
        completion.Unlock();
        const uint64_t id = in->ui64FrameBufferId;
        // Bounded as the destroy's wait: a mark no completion clears must not
        // hold the main thread.
        for (uint32_t polls = 0; bufferPair->m_oValue->uiQueued.load() != 0; ++polls)
        {
            // Unlike an invalid request, this time-out is reported to the client, which must not
            // take the buffer as free.
            if (polls == sc_uiQueuedPolls)
            {
                status = PAVO_ERR_STILL_QUEUED;
                line = __LINE__;
                break;
            }
            // Both mutexes are released for the sleep so that the mark can be cleared, then taken
            // again in their fixed order.
            slotLock.Unlock();
            buffers.Unlock();
            m_oOs.SleepMilliSeconds(sc_uiQueuedPollMs);
            buffers.Lock();
            slotLock.Lock();
            // The buffer may have been destroyed during the sleep, so the old pair must not be
            // used again.
            bufferPair = m_oFrameBuffers.Find(id);
            if (bufferPair == nullptr || bufferPair->m_oValue == nullptr)
            {
                status = PAVO_ERR_INVALID;
                line = __LINE__;
                break;
            }
        }
    }
    // The client sees 3 as success; the error log keeps it.
    if (status == PAVO_ERR_INVALID)
    {
        LogError(__func__, line, status);
        LogCommandResult(true, __func__, PAVO_OK);
        return PAVO_OK;
    }
    return EndCommand(true, __func__, status == PAVO_OK ? __LINE__ : line, status, sc_uiCodeIsStatus);
}

// Gives the typed handler the signature with an untyped record; the template arguments name the
// request, the reply and the method to call.
uint32_t PAVOServer::AddFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply)
{
    return Dispatch<PAVO_Attrib_AddFrameBuffer_In, PAVO_Attrib_AddFrameBuffer_Out, &PAVOServer::AddFrameBuffer>(
        record, length, reply);
}

uint32_t PAVOServer::RemoveFrameBufferCommand(PAVO_Attrib_Base_In* record, uint32_t length, PAVO_Attrib_Base_Out* reply)
{
    return Dispatch<PAVO_Attrib_RemoveFrameBuffer_In, PAVO_Attrib_RemoveFrameBuffer_Out,
                    &PAVOServer::RemoveFrameBuffer>(record, length, reply);
}

// Final release of what the frame path still holds: the engines of each input, then the discarded
// intermediate buffers. It may run only after the threads have ended.
void PAVOServer::ReleaseFrameResources()
{
    // Every thread has stopped: no lock is needed.
    for (InputStreamInfo& slot : m_aoInputs)
    {
        // An input whose engines are already destroyed has an empty set, and the call then has
        // nothing to do.
        if (slot.poFrameInput != nullptr)
            DestroyInputEngines(slot, slot.poFrameInput->oEngines);
    }
    while (VlnListEntry* node = m_oDiscardedBuffers.PopFront())
    {
        // The list node and the buffer it names are separate objects, and both are released here.
        FrameTransformBufListEntry* entry = static_cast<FrameTransformBufListEntry*>(node);
        DestroyFrameTransformBuf(entry->poBuffer);
        delete entry;
    }
}
