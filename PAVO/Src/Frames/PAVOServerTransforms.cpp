// Frame transforms (commands 15, 17 and 19): named parameter sets that the
// client attaches to one input, the intermediate buffers of the frame path
// with their deferred release, and the two colour matrices the processing
// engines are given.
#include <cstring>
#include <new>

#include "PAVOServer.h"

namespace
{
// A discard pass releases at most this many buffers under one hold of the mutex.
const uint32_t sc_uiReleaseBatch = 16;
// The wait for an IP input's stream description: 1002 checks 10 ms apart.
const uint32_t sc_uiDescriptionChecks = 1002;
const uint32_t sc_uiDescriptionPollMs = 10;

// P0-P18 of a client transform at creation and of a default transform.
const PAVOServer::TransformParams sc_oClientParams = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {0.0f, 0.0f, 0.0f, 0.0f},
                                                      1, 0, 0, 0};

// SetFrameTransform copies the client's parameter array straight over this struct, so the layout
// has to stay at 19 four-byte fields, 76 bytes, with no padding. P11 to P14 are the floats, the
// rest are integers.
static_assert(sizeof(PAVOServer::TransformParams) == 19 * 4, "P0 to P18");

// YCbCr to RGB, then RGB to YCbCr, row by row.
const float sc_afBt601[18] = {1.164f, 0.0f,   1.596f, 1.164f,  -0.392f, -0.813f, 1.164f, 2.017f,  0.0f,
                              0.257f, 0.504f, 0.098f, -0.148f, -0.291f, 0.439f,  0.439f, -0.368f, -0.071f};
// Each table holds nine coefficients towards RGB and then nine back, which is why
// PreloadColourMatrices passes the table and the table plus 9.
const float sc_afBt709[18] = {1.164f, 0.0f,   1.793f, 1.164f,  -0.213f, -0.533f, 1.164f, 2.112f, 0.0f,
                              0.183f, 0.616f, 0.059f, -0.096f, -0.325f, 0.421f,  0.439f, -0.4f,  -0.039f};
} // namespace

// Differs from the set a client transform starts with: P7 and P8 are 200 instead of 0, the floats
// P11 to P14 are 0, 1, 0, 1 instead of all 0, and P17 and P18 are 1 instead of 0.
const PAVOServer::TransformParams PAVOServer::sc_oDefaultTransformParams = {
    0, 0, 0, 0, 0, 0, 0, 200, 200, 0, 0, {0.0f, 1.0f, 0.0f, 1.0f}, 1, 0, 1, 1};

void PAVOServer::PreloadVPUserMatrix(tagLVP_UserDefinedMatrix& matrix, float const* toRgb, float const* fromRgb)
{
    // Clears whatever the loop below does not write, so no field reaches an engine uninitialised.
    memset(&matrix, 0, sizeof(matrix));
    tagLVP_MatrixHalf* halves[] = {&matrix.oToRgb, &matrix.oFromRgb};
    const float* coefficients[] = {toRgb, fromRgb};
    // The first half takes video levels to full range, the second back.
    const float offsets[2][3] = {{-16.0f / 255.0f, -128.0f / 255.0f, -128.0f / 255.0f},
                                 {16.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f}};
    for (uint32_t h = 0; h < 2; ++h)
    {
        // The length comes from the destination half, so both source pointers must have at least
        // that many floats behind them.
        memcpy(halves[h]->afCoefficients, coefficients[h], sizeof(halves[h]->afCoefficients));
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Worked for luma: video white 235 less 16 is 219/255 = 0.859, and times 1.164 that is
            // about 1.0. On the way back, RGB white sums to 0.858 in the first BT.709 row, and
            // adding 16/255 gives 0.921, which is 235 again.
            halves[h]->afOffsetsA[i] = offsets[h][i];
            halves[h]->afOffsetsB[i] = 0.0f;
            halves[h]->afGains[i] = 1.0f;
        }
    }
}

// The index is the contract: matrix 0 is BT.601 and matrix 1 is BT.709.
void PAVOServer::PreloadColourMatrices()
{
    PreloadVPUserMatrix(m_aoColourMatrices[0], sc_afBt601, sc_afBt601 + 9);
    PreloadVPUserMatrix(m_aoColourMatrices[1], sc_afBt709, sc_afBt709 + 9);
}

// Must be entered with the locks held and returns with them held on every path, though they are
// dropped during each sleep. Anything the caller read from the slot before the call may be stale
// afterwards. PAVO_OK means that the input was present and described under the hold still in
// force.
uint32_t PAVOServer::WaitForStreamDescription(InputLocks& locks, InputStreamInfo& slot)
{
    // The main thread serves every command: a stream that never describes
    // itself must not hold it.
    for (uint32_t check = 1;; ++check)
    {
        // A stream torn down meanwhile is no input any more.
        DelayBufferInfo* input = static_cast<DelayBufferInfo*>(slot.poFrameInput);
        if (input == nullptr || slot.bTearingDown)
            return PAVO_ERR_INVALID;
        if (input->uiStreamDescriptionKnown.load() != 0)
            return PAVO_OK;
        // Tested before the sleep, so the last check is not followed by a useless wait: 1002
        // checks have 1001 sleeps between them, about 10 seconds in total.
        if (check == sc_uiDescriptionChecks)
            return PAVO_ERR_NOT_DESCRIBED;
        // Other threads can only describe the stream or tear the input down while the locks are
        // free. That is also why the input pointer is read afresh on each pass and never kept
        // across the sleep.
        locks.Unlock();
        m_oOs.SleepMilliSeconds(sc_uiDescriptionPollMs);
        locks.Lock();
    }
}

uint32_t PAVOServer::CreateFrameTransform(PAVO_Attrib_CreateFrameTransform_In* in,
                                          PAVO_Attrib_CreateFrameTransform_Out* out)
{
    // The log line reads the request before IsValidRequest has seen it, hence the separate null
    // test.
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx, 0x%016llx)\n", __func__,
                        static_cast<unsigned long long>(in->ui64InputId),
                        static_cast<unsigned long long>(in->ui64TransformId));
    // Transform 0 is no transform to a target made on it: every frame would
    // fail.
    if (!IsValidRequest(in, PAVO_CreateFrameTransform, out) || in->ui64TransformId == 0)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);

    uint32_t slotIndex = 0;
    if (!FindInDirectory(m_poInputDirectoryLock, m_oInputDirectory, in->ui64InputId, slotIndex))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_RECORD, 0xFFFFFFFFu);
    // The directory gives a slot index, and the slot may have changed hands between that lookup
    // and the locking below, so its state is tested again once the locks are held.
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    // The source description is read under both of the source's locks.
    InputLocks locks(*this, slot);
    locks.Lock();
    if (slot.poFrameInput == nullptr || slot.bTearingDown)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    if (IsIpInput(in->ui64InputId))
    {
        const uint32_t status = WaitForStreamDescription(locks, slot);
        if (status != PAVO_OK)
            return EndCommand(false, __func__, __LINE__, status, 0xFFFFFFFFu);
    }
    tagFrameTransformInfo* transform = new (std::nothrow) tagFrameTransformInfo();
    if (transform == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_OBJECT_MEMORY, 0xFFFFFFFFu);
    transform->ui64InputId = in->ui64InputId;
    // The pointer needs no new test: either the check above or the last pass of
    // WaitForStreamDescription saw it set, and the locks have not been released since.
    transform->oSource = slot.poFrameInput->oSource;
    transform->oParams = sc_oClientParams;
    TransformMap::Pair* pair = new (std::nothrow) TransformMap::Pair(in->ui64TransformId, transform);
    if (pair == nullptr)
    {
        delete transform;
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_OBJECT_MEMORY, 0xFFFFFFFFu);
    }
    // The directory entry and the record come together or not at all: an
    // id in use (on any input) is refused, as a full directory is, so that
    // every transform answered 0 is the one its id leads to.
    uint32_t status = PAVO_OK;
    {
        // The directory mutex is taken inside the input's locks. Code that needs to hold both must
        // keep this order, or two threads could deadlock.
        AutoMutex directory(*this, m_poTransformDirectoryLock);
        directory.Lock();
        // Insert fails both for a duplicate and for lack of room. Finding the id afterwards tells
        // them apart: present means it was already in use, absent means there was no room. The
        // answer is reliable because the mutex is still held.
        if (!m_oTransformDirectory.Insert(in->ui64TransformId, slotIndex))
            status = m_oTransformDirectory.Find(in->ui64TransformId) != nullptr ? PAVO_ERR_INVALID
                                                                                 : PAVO_ERR_NO_OBJECT_MEMORY;
        else if (!slot.oTransforms.Assign(pair))
        {
            // Takes back the entry made just above, still under the same hold, so no other command
            // can find an id that leads to no record.
            m_oTransformDirectory.Remove(m_oTransformDirectory.Find(in->ui64TransformId));
            status = PAVO_ERR_INVALID;
        }
    }
    if (status != PAVO_OK)
    {
        // On either failure the pair was not taken into the slot's map, so it still belongs to
        // this function.
        FreeTransformIdFrameTransformInfoNode(pair);
        return EndCommand(false, __func__, __LINE__, status, 0xFFFFFFFFu);
    }
    if (out != nullptr)
        out->ui64TransformId = in->ui64TransformId;
    return EndCommand(false, __func__, __LINE__, PAVO_OK, 0xFFFFFFFFu);
}

// Goes from id to slot through the directory, then from slot to record through the slot's own map.
// All 19 parameters are replaced together under the slot lock; a partial update is not possible.
uint32_t PAVOServer::SetFrameTransform(PAVO_Attrib_SetFrameTransform_In* in, PAVO_Attrib_SetFrameTransform_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                        static_cast<unsigned long long>(in->ui64TransformId));
    if (!IsValidRequest(in, PAVO_SetFrameTransform, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    uint32_t slotIndex = 0;
    if (!FindInDirectory(m_poTransformDirectoryLock, m_oTransformDirectory, in->ui64TransformId, slotIndex))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    AutoMutex slotLock(*this, slot.poSlotLock);
    slotLock.Lock();
    // The id is looked up a second time because the transform can be deleted after the directory
    // answered and before the slot lock was obtained.
    TransformMap::Pair* pair = slot.oTransforms.Find(in->ui64TransformId);
    if (pair == nullptr || pair->m_oValue == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    // A record with input id 0 gets a status of its own, distinct from an unknown transform, and
    // its parameters stay as they were.
    if (pair->m_oValue->ui64InputId == 0)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_INPUT, 0xFFFFFFFFu);
    // Taken as sent: the frame path refuses what it cannot run.
    memcpy(&pair->m_oValue->oParams, in->auiParams, sizeof(pair->m_oValue->oParams));
    return EndCommand(false, __func__, __LINE__, PAVO_OK, 0xFFFFFFFFu);
}

uint32_t PAVOServer::DeleteFrameTransform(PAVO_Attrib_DeleteFrameTransform_In* in,
                                          PAVO_Attrib_DeleteFrameTransform_Out* out)
{
    if (in != nullptr)
        LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                        static_cast<unsigned long long>(in->ui64TransformId));
    if (!IsValidRequest(in, PAVO_DeleteFrameTransform, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    uint32_t slotIndex = 0;
    // Unlike in SetFrameTransform, the lookup passes true as its last argument; no other step of
    // this function deals with the directory entry.
    if (!FindInDirectory(m_poTransformDirectoryLock, m_oTransformDirectory, in->ui64TransformId, slotIndex, true))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    AutoMutex slotLock(*this, slot.poSlotLock);
    slotLock.Lock();
    TransformMap::Pair* pair = slot.oTransforms.Find(in->ui64TransformId);
    if (pair == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, 0xFFFFFFFFu);
    // Unlinking and freeing happen under one hold of the slot lock, so SetFrameTransform, which
    // searches the map under the same lock, cannot pick up a record that is being freed.
    slot.oTransforms.RemoveFromTree(pair);
    FreeTransformIdFrameTransformInfoNode(pair);
    return EndCommand(false, __func__, __LINE__, PAVO_OK, 0xFFFFFFFFu);
}

LStatus PAVOServer::CreateFrameTransformBuf(unsigned int width, unsigned int height, tagLPixelFormat format,
                                            FrameTransformBuf** buffer)
{
    LBUFFER_OBJECT* object = nullptr;
    const LStatus status = LBuffer_CreateVideo(m_poDevice, format, width, height, &object);
    if (status < 0 || object == nullptr || buffer == nullptr)
        return status;
    // A new buffer starts with tag 0 and no thread, which the release code reads as having no work
    // pending. Whoever submits work on it must set both, or a discard would free it too early.
    FrameTransformBuf* made = new (std::nothrow) FrameTransformBuf{object, width, height, format, 0, nullptr};
    if (made == nullptr)
    {
        // The wrapper that would have owned the device object was not made, so the object is
        // destroyed here.
        LBuffer_Destroy(object);
        return LStatus_OUT_OF_MEMORY;
    }
    *buffer = made;
    return status;
}

// Takes the buffer over from the caller, whose pointer is null afterwards. The buffer is only
// queued; ReleaseDiscardedBatch destroys it once its thread has completed its tag.
void PAVOServer::DiscardFrameTransformBuf(FrameTransformBuf** buffer)
{
    if (buffer == nullptr || *buffer == nullptr)
        return;
    FrameTransformBufListEntry* entry = new (std::nothrow) FrameTransformBufListEntry(*buffer);
    if (entry == nullptr)
    {
        // Without a list entry the buffer can only wait for its work here.
        if ((*buffer)->poThread != nullptr && (*buffer)->ui64Tag != 0)
            LDeviceThread_WaitCompletionTag((*buffer)->poThread, ~0ull, (*buffer)->ui64Tag, 0xFFFFFFFFu);
        // The parameter is a reference to the caller's pointer, so this path clears it as well.
        DestroyFrameTransformBuf(*buffer);
        return;
    }
    AutoMutex lock(*this, m_poDiscardedBuffersLock);
    lock.Lock();
    m_oDiscardedBuffers.PushBack(entry);
    lock.Unlock();
    *buffer = nullptr;
}

// Destroys at once without looking at the tag, so the caller must know that the device is done
// with the buffer. The wrapper is deleted and the pointer cleared even if the device object could
// not be destroyed; that is only logged.
void PAVOServer::DestroyFrameTransformBuf(FrameTransformBuf*& buffer)
{
    if (buffer == nullptr)
        return;
    if (buffer->poBuffer != nullptr && LBuffer_Destroy(buffer->poBuffer) != LStatus_OK)
        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    delete buffer;
    buffer = nullptr;
}

// Unlinks up to one batch of finished buffers and destroys them, returning how many. A result
// below the batch size means that the walk reached the end of the list.
uint32_t PAVOServer::ReleaseDiscardedBatch()
{
    FrameTransformBufListEntry* batch[sc_uiReleaseBatch];
    uint32_t count = 0;
    {
        AutoMutex lock(*this, m_poDiscardedBuffersLock);
        lock.Lock();
        // The completion tag is read again only when the thread differs from the previous entry's:
        // entries on threads A, A, B cost two reads, A, B, A three.
        LDEVICETHREAD_OBJECT* lastThread = nullptr;
        uint64_t completed = 0;
        VlnListEntry* node = m_oDiscardedBuffers.First();
        while (node != nullptr && node != m_oDiscardedBuffers.End() && count < sc_uiReleaseBatch)
        {
            // Fetched first, because Unlink below takes the node out of the chain.
            VlnListEntry* next = node->GetNext();
            FrameTransformBufListEntry* entry = static_cast<FrameTransformBufListEntry*>(node);
            const FrameTransformBuf* buffer = entry->poBuffer;
            bool keep = false;
            if (buffer != nullptr && buffer->poThread != nullptr && buffer->ui64Tag != 0)
            {
                if (buffer->poThread != lastThread)
                {
                    // A failed read keeps the entry: its work may still run.
                    if (LDeviceThread_GetCompletionTag(buffer->poThread, &completed) < 0)
                        completed = 0;
                    lastThread = buffer->poThread;
                }
                // Tags count upwards: with 7 completed, a buffer tagged 7 goes and one tagged 8
                // stays. After a failed read completed is 0, and since the tag is not 0 here, the
                // entry stays.
                keep = buffer->ui64Tag > completed;
            }
            if (!keep)
            {
                entry->Unlink();
                batch[count++] = entry;
            }
            node = next;
        }
    }
    // The objects go outside the mutex.
    for (uint32_t i = 0; i < count; ++i)
    {
        FrameTransformBuf* buffer = batch[i]->poBuffer;
        if (buffer != nullptr && buffer->poBuffer != nullptr && LBuffer_Destroy(buffer->poBuffer) != LStatus_OK)
            PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
        delete buffer;
        delete batch[i];
    }
    return count;
}

// Releases every queued buffer last used by one of these engines' threads. No tag is compared, so
// their work must have ended before the call.
void PAVOServer::ReleaseDiscardedBuffersOf(const EngineSet& engines)
{
    VlnSimpleList released;
    {
        AutoMutex lock(*this, m_poDiscardedBuffersLock);
        lock.Lock();
        VlnListEntry* node = m_oDiscardedBuffers.First();
        while (node != nullptr && node != m_oDiscardedBuffers.End())
        {
            VlnListEntry* next = node->GetNext();
            const FrameTransformBuf* buffer = static_cast<FrameTransformBufListEntry*>(node)->poBuffer;
            // The null test on the thread matters: an engine set may lack a thread, and a buffer
            // without one would otherwise match it.
            if (buffer != nullptr && buffer->poThread != nullptr &&
                (buffer->poThread == engines.poBlitThread || buffer->poThread == engines.poProcessingThread))
            {
                node->Unlink();
                // The same node moves to the local list, so nothing is allocated under the mutex
                // and the move cannot run out of memory.
                released.PushBack(node);
            }
            node = next;
        }
    }
    // The objects go outside the mutex.
    while (VlnListEntry* node = released.PopFront())
    {
        FrameTransformBufListEntry* entry = static_cast<FrameTransformBufListEntry*>(node);
        DestroyFrameTransformBuf(entry->poBuffer);
        delete entry;
    }
}

void PAVOServer::ReleaseDiscardedFrameTransformBufs()
{
    // A full batch suggests that more may be waiting. With 40 finished buffers the passes release
    // 16, 16 and 8, with 32 they release 16, 16 and 0. The mutex is free between passes, so
    // threads discarding buffers are not held up for the whole run.
    while (ReleaseDiscardedBatch() == sc_uiReleaseBatch)
    {
    }
}
