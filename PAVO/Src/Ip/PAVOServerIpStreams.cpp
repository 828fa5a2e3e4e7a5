// The IP byte-stream commands: creation of a stream with its work queues,
// decoder, delay buffer and threads (33), its tear-down (35, and the receive
// thread on itself), the recovery settings (39), the stream information (45),
// the delay-buffer thread's start and stop (41, 43) and command 37, which
// only checks its record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "PAVOIpRecords.h"
#include "PAVOServerShared.h"
#include "PAVOVideoInRecords.h"

namespace
{
// The comparison includes the limit: 209 is refused and 210 is the least that passes.
const uint32_t sc_uiMinFreeMemoryMb = 209;
// Lower than the number of stream slots (128), so this limit is normally met before the slots run
// out. The 50th stream is refused.
const uint32_t sc_uiMaxStreams = 49;
const uint32_t sc_uiDefaultAttemptDelay = 5000;
const uint32_t sc_uiDefaultStartDelay = 60000;
// Decoder calls answered -11 are retried this often at most.
const uint32_t sc_uiMaxBusyRetries = 100;
// The first check comes at once and the 1002nd gives up, which makes 1001 sleeps of 10 ms, about
// 10 seconds.
const uint32_t sc_uiInfoChecks = 1002;
const uint32_t sc_uiInfoSleepMs = 10;

// The recovery settings with their defaults: 0 attempts = unlimited,
// 0 ms delays = 5000 and 60000.
void ApplyRecoverySettings(PAVOServer::IpByteStreamInfo& info, uint32_t enable, uint32_t count, uint32_t delay,
                           uint32_t startDelay)
{
    // The caller holds the stream lock or still owns the record alone. Only zero is replaced: a
    // count of 3 stays 3, and a start delay of 0xFFFFFFFF passes through with its meaning of never
    // lost.
    info.uiRecoveryEnable = enable;
    info.uiAttemptCount = count == 0 ? sc_uiUnlimited : count;
    info.uiAttemptDelay = delay == 0 ? sc_uiDefaultAttemptDelay : delay;
    info.uiStartDelay = startDelay == 0 ? sc_uiDefaultStartDelay : startDelay;
}

// Prints the values in force after the defaults were applied, so a client's 0 attempts appear as
// 4294967295.
void LogRecoverySettings(const char* function, uint64_t id, const PAVOServer::IpByteStreamInfo& info)
{
    OsServices::SysLog("%s[0x%016llx] - Recovery enable: %u, attempt count: %u, attempt delay: %u, start delay: %u\n",
                       function, static_cast<unsigned long long>(id), info.uiRecoveryEnable, info.uiAttemptCount,
                       info.uiAttemptDelay, info.uiStartDelay);
}

// Succeeds only when the call reports no error and also delivers a handle, so callers can use the
// queue without a further null test.
bool MakeQueue(LDEVICE_OBJECT* device, const char* tag, LDEVICETHREAD_OBJECT*& queue)
{
    tagLDeviceThread_Param param{};
    param.uiWord0 = 0;
    param.uiWord1 = 1;
    param.uiOption = 0;
    // strncpy fills the rest of the field with zeros but writes no terminator when the tag is as
    // long as the field, so a new tag has to stay shorter than acTag.
    std::strncpy(param.acTag, tag, sizeof(param.acTag));
    queue = nullptr;
    return LDeviceThread_Create(device, &param, &queue) >= 0 && queue != nullptr;
}
} // namespace

// Both description states start at 0, which is what WaitStreamDescribed waits to see change. The
// denominator starts at 1 so that a rate computed early does not divide by zero.
PAVOServer::DelayBufferInfo::DelayBufferInfo()
    : uiStreamDescriptionKnown(0), aoPictures(), uiWriteIndex(0), uiReadIndex(0), uiPrefillCount(5),
      uiFormatState(0), uiFrameRateState(0), uiFrameRateNumerator(0), uiFrameRateDenominator(1), dMeasuredRate(0.0),
      dNominalRate(0.0), ui64MeasureStart(0), ui64MeasuredPictures(0), uiFlushRequest(0), poDecoder(nullptr),
      poOutputQueue(nullptr)
{
    oSource.uiColorSpace = 2;
}

// Written out because the atomic description flag cannot be copied implicitly and has to be
// loaded. The copy holds the same decoder, queue and picture buffers as its source and takes no
// ownership of them: only one of the two may give them back. A field added to the class has to be
// added here as well.
PAVOServer::DelayBufferInfo::DelayBufferInfo(const DelayBufferInfo& other)
    : FrameInputInfo(other), uiStreamDescriptionKnown(other.uiStreamDescriptionKnown.load()), aoPictures(),
      uiWriteIndex(other.uiWriteIndex), uiReadIndex(other.uiReadIndex), uiPrefillCount(other.uiPrefillCount),
      uiFormatState(other.uiFormatState), uiFrameRateState(other.uiFrameRateState),
      uiFrameRateNumerator(other.uiFrameRateNumerator), uiFrameRateDenominator(other.uiFrameRateDenominator),
      dMeasuredRate(other.dMeasuredRate), dNominalRate(other.dNominalRate), ui64MeasureStart(other.ui64MeasureStart),
      ui64MeasuredPictures(other.ui64MeasuredPictures), uiFlushRequest(other.uiFlushRequest),
      poDecoder(other.poDecoder), poOutputQueue(other.poOutputQueue)
{
    std::copy(other.aoPictures, other.aoPictures + PAVO_DELAY_RING, aoPictures);
}

// The event goes out through the main device thread whichever thread calls. The result tells only
// whether the notification was accepted, so callers report or log it separately from the state it
// carries.
uint32_t PAVOServer::SendByteStreamEvent(uint32_t kind, uint64_t id, uint32_t status)
{
    return ByteStreamEventNotification(m_poMainDeviceThread, kind, id, static_cast<PAVO_ByteStreamEventStatus>(status));
}

// The directory lock is released before this returns, so the stream may be gone by the time the
// caller takes the slot lock. Callers therefore check the slot's records again under that lock.
bool PAVOServer::FindByteStreamSlot(uint64_t id, uint32_t& slotIndex)
{
    return FindInDirectory(m_poByteStreamDirectoryLock, m_oByteStreamDirectory, id, slotIndex);
}

// Gives a picture back to its decoder. Only the busy answer -11 is tried again, 1 ms apart, so a
// decoder that stays busy costs 101 calls and at least 100 ms; another negative result fails at
// once. A caller holding locks keeps them for that whole time.
uint32_t PAVOServer::ReleaseDecodedPicture(LH264D_OBJECT* decoder, tagLH264D_PictureInfo* picture, bool* retried)
{
    int32_t result = LH264D_ReleasePicture(decoder, picture);
    // Tells whether the first call was answered busy, and stays true when a later try succeeds.
    if (retried != nullptr)
        *retried = result == -11;
    for (uint32_t retry = 0; result == -11 && retry < sc_uiMaxBusyRetries; ++retry)
    {
        m_oOs.SleepMilliSeconds(1);
        result = LH264D_ReleasePicture(decoder, picture);
    }
    if (result >= 0)
        return PAVO_OK;
    PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER);
    return PAVO_ERR_DEVICE_LAYER;
}

// Answers whether a stream index can be used again, joining a receive thread left over from the
// previous stream first. The caller must hold none of the slot's locks.
bool PAVOServer::ReapIpStreamThread(uint32_t index)
{
    // A receive thread that tore its stream down has ended or is ending; its
    // handle stays in the record until it is joined here.
    InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + index];
    bool free = false;
    {
        // Input lock before slot lock, the order the whole slot follows; both are released at the
        // end of this block, before the join.
        AutoMutex input(*this, slot.poInputLock);
        input.Lock();
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        free = slot.poByteStream == nullptr && slot.poFrameInput == nullptr;
    }
    // An ending receive thread may still need the slot's locks, so joining it while holding them
    // could block forever.
    if (free)
        StopThread(m_aoByteStreamThreads[index]);
    // Empty records are not enough: an index with a thread handle still recorded is passed over,
    // because a new stream would overwrite that handle.
    return free && m_aoByteStreamThreads[index].poThread == nullptr &&
           m_aoDecoderOutputThreads[index].poThread == nullptr && m_aoDelayBufferThreads[index].poThread == nullptr;
}

// Builds the stream in private records first, then reserves an index, enters both ids, and only at
// the end fills the slot and starts the threads. Up to the slot's filling, one shared cleanup
// undoes whatever was made. A failure is reported to the client by a connection event with the
// status FAILED, while the command itself still returns PAVO_OK.
uint32_t PAVOServer::CreateIpByteStream(PAVO_Attrib_CreateIpByteStream_In* in, PAVO_Attrib_CreateIpByteStream_Out* out)
{
    LogCommandEntry(false, "Calling %s(%u, 0x%016llx, 0x%016llx)\n", __func__, in != nullptr ? in->uiArgument : 0,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64ByteStreamId) : 0ull,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64InputId) : 0ull);
    const uint64_t id = in != nullptr ? in->ui64ByteStreamId : 0;
    uint32_t code = PAVO_OK;
    int line = 0;
    IpByteStreamInfo* info = nullptr;
    DecoderInInfo* inSide = nullptr;
    DecoderOutInfo* outSide = nullptr;
    DelayBufferInfo* delay = nullptr;
    VlnSimpleList* completions = nullptr;
    uint32_t index = sc_uiPerKindSlots;
    if (!IsValidRequest(in, PAVO_CreateIpByteStream, out) || m_poDevice == nullptr)
    {
        code = PAVO_ERR_INVALID;
        line = __LINE__;
    }
    else if (OsServices::GetAvailableSystemMemory() <= sc_uiMinFreeMemoryMb)
    {
        code = PAVO_ERR_LOW_MEMORY;
        line = __LINE__;
    }
    if (code == PAVO_OK)
    {
        AutoMutex directory(*this, m_poByteStreamDirectoryLock);
        directory.Lock();
        // Counting and the duplicate check happen under one hold of the directory lock. The entry
        // itself is inserted much later, which works because command threads other than this one
        // add no streams.
        if (m_oByteStreamDirectory.GetCount() >= sc_uiMaxStreams)
        {
            code = PAVO_ERR_TOO_MANY_STREAMS;
            line = __LINE__;
        }
        else if (m_oByteStreamDirectory.Find(id) != nullptr)
        {
            code = PAVO_ERR_INVALID; // a reused id would map to the old slot
            line = __LINE__;
        }
    }
    // Both marks are required, since later commands tell a decoded input from a captured one by
    // its id and slot.
    if (code == PAVO_OK && ((in->ui64InputId & PAVO_INPUT_ID_BIT) == 0 || (in->ui64InputId & PAVO_DECODED_INPUT_BIT) == 0))
    {
        code = PAVO_ERR_INVALID;
        line = __LINE__;
    }
    if (code == PAVO_OK)
    {
        AutoMutex directory(*this, m_poInputDirectoryLock);
        directory.Lock();
        // An input id already in the directory would lead its commands to another slot.
        if (m_oInputDirectory.Find(in->ui64InputId) != nullptr)
        {
            code = PAVO_ERR_INVALID;
            line = __LINE__;
        }
    }
    if (code == PAVO_OK)
    {
        // The parentheses zero the records, so the cleanup can tell a handle that was not made
        // (null) from one it has to destroy. With nothrow a failed allocation arrives as null and
        // takes the same error path as the rest.
        info = new (std::nothrow) IpByteStreamInfo();
        inSide = new (std::nothrow) DecoderInInfo();
        outSide = new (std::nothrow) DecoderOutInfo();
        if (info == nullptr || inSide == nullptr || outSide == nullptr)
        {
            code = PAVO_ERR_NO_OBJECT_MEMORY;
            line = __LINE__;
        }
    }
    if (code == PAVO_OK)
    {
        info->poReceiver = nullptr;
        info->ui64InputId = in->ui64InputId;
        info->uiReceiveRate = 0;
        std::memcpy(info->acAddress, in->acAddress, sizeof(info->acAddress));
        // The client's text may fill the whole field without a terminator; later readers treat it
        // as a C string.
        info->acAddress[PAVO_ADDRESS_SIZE - 1] = '\0';
        info->uiConnectionTimeout = in->uiConnectionTimeout;
        info->uiMulticastFirst = in->uiMulticastFirst;
        ApplyRecoverySettings(*info, in->uiRecoveryEnable, in->uiAttemptCount, in->uiAttemptDelay, in->uiStartDelay);
        LogRecoverySettings(__func__, id, *info);
        outSide->uiOutputState = 0;
        inSide->ui64ByteStreamId = id;
        // A failed queue or decoder leaves the stream without the handles its
        // threads need: the creation is refused.
        tagLH264D_Param param{};
        // The second queue is not attempted when the first fails; its handle is then still null
        // from the zeroed record, and the cleanup skips it.
        if (!MakeQueue(m_poDevice, "PAVOIN", inSide->poInputQueue) ||
            !MakeQueue(m_poDevice, "PAVOOUT", outSide->poOutputQueue))
        {
            code = PAVO_ERR_DEVICE_LAYER;
            line = __LINE__;
        }
        else
        {
            // The decoder is given both queue handles as integers, so the queues have to outlive
            // it. Each tear-down destroys the decoder first and the queues after it.
            param.ui64InputQueue = reinterpret_cast<uint64_t>(inSide->poInputQueue);
            param.ui64OutputQueue = reinterpret_cast<uint64_t>(outSide->poOutputQueue);
            // Word i lies at offset 20 + 4 * i: words[5] at 40, words[12] at 68.
            uint32_t* words = param.auiWords; // offset 20 on
            words[0] = 16;                    // 20
            words[2] = 1;                     // 28
            words[3] = 52;                    // 32: level 5.2
            words[4] = 100;                   // 36: High profile
            // 60000 / 1001 is about 59.94 pictures per second.
            words[5] = 60000;                 // 40: 60000 / 1001
            words[6] = 1001;
            words[7] = 60000; // 48: the same pair again
            words[8] = 1001;
            words[9] = 125000000; // 56
            words[11] = 12;       // 64
            words[12] = 4096;     // 68
            inSide->poDecoder = nullptr;
            if (LH264D_Create(m_poDevice, &param, &inSide->poDecoder) < 0 || inSide->poDecoder == nullptr)
            {
                inSide->poDecoder = nullptr;
                code = PAVO_ERR_DEVICE_LAYER;
                line = __LINE__;
            }
            // Both sides hold the same decoder. It is destroyed once, through the input side, and
            // both pointers are cleared together.
            outSide->poDecoder = inSide->poDecoder;
        }
    }
    if (code == PAVO_OK)
    {
        // The first reusable index wins. The value 128 stands for none found and doubles as the
        // loop's condition.
        for (uint32_t i = 0; i < sc_uiPerKindSlots && index == sc_uiPerKindSlots; ++i)
        {
            if (ReapIpStreamThread(i))
                index = i;
        }
        if (index == sc_uiPerKindSlots)
        {
            code = PAVO_ERR_TOO_MANY_STREAMS;
            line = __LINE__;
        }
    }
    // Stays null without an index; the code below uses it only while code is PAVO_OK, which
    // implies that an index was found.
    InputStreamInfo* slot = index < sc_uiPerKindSlots ? &m_aoInputs[sc_uiPerKindSlots + index] : nullptr;
    if (code == PAVO_OK)
    {
        delay = new (std::nothrow) DelayBufferInfo();
        completions = new (std::nothrow) VlnSimpleList();
        if (delay == nullptr || completions == nullptr)
        {
            code = PAVO_ERR_NO_OBJECT_MEMORY;
            line = __LINE__;
        }
    }
    // Both ids are entered before anything of the stream is in its slot
    // (only this thread looks them up): a refused insert leaves no entry
    // and no record behind.
    const uint32_t slotIndex = sc_uiPerKindSlots + index;
    // True only when both ids are entered, which is what the cleanup tests. Without an index
    // slotIndex is 256, past the table, but then listed is false and nothing uses it.
    bool listed = false;
    if (code == PAVO_OK)
    {
        AutoMutex streams(*this, m_poByteStreamDirectoryLock);
        streams.Lock();
        listed = m_oByteStreamDirectory.Insert(id, slotIndex);
        // Released before the input directory is locked, so that the two directory locks are not
        // held together.
        streams.Unlock();
        if (listed)
        {
            AutoMutex inputs(*this, m_poInputDirectoryLock);
            inputs.Lock();
            listed = m_oInputDirectory.Insert(in->ui64InputId, slotIndex);
            inputs.Unlock();
            // A refused input id takes the byte-stream id out again, so a stream is not left half
            // listed.
            if (!listed)
                RemoveDirectoryEntryOf(m_poByteStreamDirectoryLock, m_oByteStreamDirectory, id, slotIndex);
        }
        if (!listed)
        {
            code = PAVO_ERR_INVALID;
            line = __LINE__;
        }
    }
    if (code == PAVO_OK)
    {
        // The delay buffer is complete before it becomes visible in the slot, because whoever
        // takes the input lock next may use its handles.
        delay->ui64InputId = in->ui64InputId;
        delay->poDecoder = inSide->poDecoder;
        delay->poOutputQueue = outSide->poOutputQueue;
        AutoMutex input(*this, slot->poInputLock);
        input.Lock();
        // The index was found empty under this lock earlier and the lock was released in between,
        // so the test is repeated before the pointer is replaced.
        if (slot->poFrameInput != nullptr)
        {
            code = PAVO_ERR_INTERNAL;
            line = __LINE__;
        }
        else
        {
            slot->poFrameInput = delay;
            // The slot owns the buffer from here; the null keeps the cleanup below from deleting
            // it.
            delay = nullptr;
        }
    }
    // Nothing of the stream is in the slot when this runs: placing the delay buffer is the last
    // step that can set a code, and it either fails or succeeds whole. The decoder goes before the
    // queues it was given, and deleting a null record does nothing.
    if (code != PAVO_OK)
    {
        if (listed)
        {
            RemoveDirectoryEntryOf(m_poByteStreamDirectoryLock, m_oByteStreamDirectory, id, slotIndex);
            RemoveDirectoryEntryOf(m_poInputDirectoryLock, m_oInputDirectory, in->ui64InputId, slotIndex);
        }
        if (inSide != nullptr && inSide->poDecoder != nullptr)
            LH264D_Destroy(inSide->poDecoder);
        if (inSide != nullptr && inSide->poInputQueue != nullptr)
            LDeviceThread_Destroy(inSide->poInputQueue);
        if (outSide != nullptr && outSide->poOutputQueue != nullptr)
            LDeviceThread_Destroy(outSide->poOutputQueue);
        delete info;
        delete inSide;
        delete outSide;
        delete delay;
        delete completions;
        LogError(__func__, line, code);
        // The client learns of the failure from this event, not from the return value.
        if (SendByteStreamEvent(PAVO_BYTE_STREAM_CONNECTION, id, PAVO_BYTE_STREAM_FAILED) != PAVO_OK)
            LogError(__func__, line, code);
        LogCommandResult(false, __func__, PAVO_OK);
        return PAVO_OK;
    }
    {
        // The slot lock is held until both thread handles are recorded. A new thread that takes it
        // waits here and then finds all of the stream's records in place.
        AutoMutex stream(*this, slot->poSlotLock);
        stream.Lock();
        slot->poByteStream = info;
        slot->poReceiveSide = inSide;
        {
            AutoMutex output(*this, slot->poDecoderOutputLock);
            output.Lock();
            slot->poOutputSide = outSide;
        }
        {
            AutoMutex completion(*this, slot->poCompletionLock);
            completion.Lock();
            slot->poCompletionList = completions;
        }
        // The id and the cleared stop request have to be there before the thread starts: it may
        // read them at once, and a request left at 1 by the previous stream would tell it to stop.
        m_aoDecoderOutputThreads[index].uiId = in->ui64InputId;
        m_aoDecoderOutputThreads[index].uiStopRequest.store(0);
        m_aoByteStreamThreads[index].uiId = id;
        m_aoByteStreamThreads[index].uiStopRequest.store(0);
        SHCpuThread* thread = nullptr;
        // The receive thread comes last because the failure path below stops only the
        // decoded-picture thread. Started the other way round, a failure of the second start would
        // leave a receive thread running on freed records.
        bool started = StartThread(&PAVOServer::DecoderOutputCapture, index, thread);
        m_aoDecoderOutputThreads[index].poThread = started ? thread : nullptr;
        if (started)
        {
            thread = nullptr;
            started = StartThread(&PAVOServer::IpByteStreamCapture, index, thread);
            m_aoByteStreamThreads[index].poThread = started ? thread : nullptr;
        }
        if (!started)
            line = __LINE__;
        // The tear-down takes the input lock before the slot lock and joins a thread that may want
        // either, so this lock must be released first.
        stream.Unlock();
        if (!started)
        {
            // What was made goes again, the decoded-picture thread first.
            LogError(__func__, line, PAVO_ERR_NO_THREAD);
            TerminateDecoderOutThreadAndFreeIpInputResources(id, index);
            // The tear-down leaves the completion list in the slot, so it is deleted here, under
            // its own lock.
            AutoMutex completion(*this, slot->poCompletionLock);
            completion.Lock();
            delete slot->poCompletionList;
            slot->poCompletionList = nullptr;
            completion.Unlock();
            if (SendByteStreamEvent(PAVO_BYTE_STREAM_CONNECTION, id, PAVO_BYTE_STREAM_FAILED) != PAVO_OK)
                LogError(__func__, line, PAVO_ERR_NO_THREAD);
        }
    }
    if (out != nullptr)
        out->ui64Id = 0;
    LogCommandResult(false, __func__, PAVO_OK);
    return PAVO_OK;
}

// Tears a stream down in fixed order: claim it, remove its targets, stop the delay-buffer thread,
// join the receive thread, then free the rest. The receive thread must not pass 1 for join, since
// it would wait for itself. An id that is not listed counts as already disconnected and gives
// PAVO_OK.
uint32_t PAVOServer::DisconnectIpByteStream(unsigned long id, int join)
{
    uint32_t slotIndex = 0;
    if (!FindByteStreamSlot(id, slotIndex))
        return PAVO_OK;
    const uint32_t index = slotIndex - sc_uiPerKindSlots;
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    // Only the main thread and the stream's receive thread tear a stream
    // down; one of them claims it. Command 35 finding the receive thread's
    // own tear-down under way joins that thread (which returns right after)
    // and looks again; the receive thread leaves a claimed stream to
    // command 35, which joins it.
    for (uint32_t look = 0;; ++look)
    {
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        // The slot may have been emptied or given to another stream since the directory lookup, so
        // the id is compared again under the lock.
        if (slot.poByteStream == nullptr || slot.poReceiveSide == nullptr ||
            slot.poReceiveSide->ui64ByteStreamId != id)
            return PAVO_OK;
        if (!slot.bTearingDown)
        {
            // From here no target, transform or delay-buffer thread is made
            // on the stream.
            slot.bTearingDown = true;
            break;
        }
        // This is the receive thread finding command 35 at work: it leaves the stream alone and
        // returns, so that command 35 can join it.
        if (join != 1)
            return PAVO_OK;
        // Once the receive thread is joined nobody else tears down.
        if (look != 0)
            return PAVO_ERR_STILL_BUSY;
        // The receive thread needs this lock to finish its own tear-down; joining it with the lock
        // held would block both.
        stream.Unlock();
        StopThread(m_aoByteStreamThreads[index]);
    }
    // The decoded input's targets go first, while every thread of the
    // stream still runs: a delete that gives up leaves the stream whole for
    // a later try, and fails the disconnection with its status.
    uint32_t result = RemoveDecodedInputTargets(slotIndex);
    // Each step runs only when the one before succeeded, so after a target that could not be
    // deleted the threads and records are still all there.
    if (result == PAVO_OK)
    {
        // The delay-buffer thread still shows pictures of the ring: it
        // stops before the ring goes, as command 43 stops it.
        StopDelayBufferThread(index, true);
        // A thread tearing its own stream down keeps its handle in the
        // record; the next user of the index, command 35 or the shutdown
        // joins it.
        if (join == 1)
            StopThread(m_aoByteStreamThreads[index]);
        result = TerminateDecoderOutThreadAndFreeIpInputResources(id, index);
    }
    if (result != PAVO_OK)
    {
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        // Gives the claim back so that a later disconnection can try again. On success the claim
        // is cleared together with the records instead.
        slot.bTearingDown = false;
        stream.Unlock();
        PAVO_LOG_ERROR(PAVO_ERR_INTERNAL);
        return result;
    }
    // Entries left on the list come back to their buffers (the frame-buffer
    // mutex comes before the completion mutex: after it is released).
    VlnSimpleList finished;
    {
        AutoMutex completion(*this, slot.poCompletionLock);
        completion.Lock();
        // The entries move to a local list because handing one back takes the frame-buffer mutex,
        // which may not be taken while the completion mutex is held. The slot's list is deleted
        // only once it is empty.
        while (slot.poCompletionList != nullptr && !slot.poCompletionList->IsEmpty())
            finished.PushBack(slot.poCompletionList->PopFront());
        delete slot.poCompletionList;
        slot.poCompletionList = nullptr;
    }
    while (VlnListEntry* node = finished.PopFront())
        HandBackEntry(static_cast<FrameBuffersInTargetEntry*>(node), m_poMainDeviceThread);
    return PAVO_OK;
}

// Copies the target ids under the locks, deletes the targets one by one without them, then locks
// again to look at what is left. The result depends on that last look: a delete that reported an
// error still ends in PAVO_OK when no target remains. A second call finds no targets and does no
// harm, which the tear-down relies on.
uint32_t PAVOServer::RemoveDecodedInputTargets(uint32_t slotIndex)
{
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    // The input keeps its directory entry, and so its id, until the stream
    // is gone; while the stream is torn down no command makes a target or
    // a transform on it.
    uint64_t targets[sc_uiPerKindSlots] = {};
    uint32_t count = 0;
    {
        InputLocks locks(*this, slot);
        locks.Lock();
        if (slot.poByteStream == nullptr)
            return PAVO_OK;
        // First is asked only of a map that has entries, and the copy stops at the array's 128
        // places. Ids are copied because each delete changes the map being walked.
        for (TargetMap::Pair* pair = slot.oTargets.GetCount() != 0 ? slot.oTargets.First() : nullptr;
             pair != nullptr && count < sc_uiPerKindSlots; pair = slot.oTargets.Next(pair))
            targets[count++] = pair->m_oKey;
    }
    // Each goes as its delete takes it apart; the last one takes the
    // input's work queues, completion entries and discarded buffers.
    uint32_t failure = PAVO_OK;
    // One failure does not stop the others; the first status is kept for the caller.
    for (uint32_t i = 0; i < count; ++i)
    {
        int line = 0;
        const uint32_t status = RemoveFrameTarget(targets[i], line);
        if (status != PAVO_OK)
        {
            LogError(__func__, line, status);
            if (failure == PAVO_OK)
                failure = status;
        }
    }
    InputLocks locks(*this, slot);
    locks.Lock();
    // A target still there would outlive its input: nothing more goes.
    if (slot.oTargets.GetCount() != 0)
        return failure != PAVO_OK ? failure : static_cast<uint32_t>(PAVO_ERR_INTERNAL);
    // Takes the first transform until none is left, since removing a node ends a walk through the
    // tree. The directory entry goes before the node is freed, so that no lookup by id leads to a
    // freed transform, and the key is read while the node still exists.
    while (slot.oTransforms.GetCount() != 0)
    {
        TransformMap::Pair* transform = slot.oTransforms.First();
        RemoveDirectoryEntryOf(m_poTransformDirectoryLock, m_oTransformDirectory, transform->m_oKey, slotIndex);
        slot.oTransforms.RemoveFromTree(transform);
        FreeTransformIdFrameTransformInfoNode(transform);
    }
    return PAVO_OK;
}

// Frees all that a stream slot holds except its completion list and the receive thread's handle,
// which the callers deal with. It must be called without the slot's locks. A status other than
// PAVO_OK means that a target remained and nothing was freed.
uint32_t PAVOServer::TerminateDecoderOutThreadAndFreeIpInputResources(unsigned long id, unsigned int index)
{
    // The decoded input's targets go first, as their deletes take them
    // apart, so that nothing of them outlives the input; one that cannot go
    // leaves the stream whole, its decoded-picture thread running.
    const uint32_t slotIndex = sc_uiPerKindSlots + index;
    // Finds nothing after DisconnectIpByteStream, which has already removed the targets; a failed
    // creation comes here directly.
    const uint32_t removed = RemoveDecodedInputTargets(slotIndex);
    if (removed != PAVO_OK)
        return removed;
    // The thread works with the decoder and the output queue, so it has to end before they are
    // destroyed, and it is joined before any lock is taken here.
    StopThread(m_aoDecoderOutputThreads[index]);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    tagLNetStreamer_Private* receiver = nullptr;
    {
        // Input, slot, then decoder-output lock. All three are held while records are freed, so a
        // holder of any one of them sees the stream either whole or gone.
        AutoMutex input(*this, slot.poInputLock);
        input.Lock();
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        AutoMutex output(*this, slot.poDecoderOutputLock);
        output.Lock();
        if (slot.poByteStream != nullptr)
        {
            // The receiver's callback thread takes the stream lock: the
            // receiver is destroyed after the locks are released.
            receiver = slot.poByteStream->poReceiver;
            slot.poByteStream->poReceiver = nullptr;
            DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
            if (slot.poOutputSide != nullptr)
            {
                if (delay != nullptr)
                {
                    for (DelayPicture& entry : delay->aoPictures)
                    {
                        // A zero buffer marks an unused place in the ring. The others are given
                        // back while the decoder still exists, since the call needs its handle.
                        if (entry.oInfo.ui64Buffer != 0)
                            ReleaseDecodedPicture(slot.poOutputSide->poDecoder, &entry.oInfo);
                        std::memset(&entry, 0, sizeof(entry));
                    }
                    delete delay;
                    slot.poFrameInput = nullptr;
                }
                // The readiness mask belongs to the slot, not to the stream: bits left in it would
                // make the next stream on this index wait for targets it does not have.
                m_oTargetBufferChecker.ClearInputTargets(sc_uiPerKindSlots + index);
                if (slot.poReceiveSide != nullptr)
                {
                    LH264D_OBJECT* decoder = slot.poReceiveSide->poDecoder;
                    // The decoder is told that the stream ends before it is destroyed. Only the
                    // busy answer is repeated here, 1 ms apart, and the final result is not
                    // checked.
                    int32_t result = LH264D_EndStream(decoder);
                    for (uint32_t retry = 0; result == -11 && retry < sc_uiMaxBusyRetries; ++retry)
                    {
                        m_oOs.SleepMilliSeconds(1);
                        result = LH264D_EndStream(decoder);
                    }
                    // Here each negative result is repeated, not only -11, with 10 ms between
                    // tries: at most 101 calls and about one second, with the slot's locks held
                    // throughout.
                    result = LH264D_Destroy(decoder);
                    for (uint32_t retry = 0; result < 0 && retry < sc_uiMaxBusyRetries; ++retry)
                    {
                        m_oOs.SleepMilliSeconds(10);
                        result = LH264D_Destroy(decoder);
                    }
                    if (result < 0)
                        PAVO_LOG_ERROR(PAVO_ERR_DEVICE_LAYER); // the decoder is left
                    // Both copies of the shared handle are cleared, so that neither side can use
                    // it again.
                    slot.poReceiveSide->poDecoder = nullptr;
                    slot.poOutputSide->poDecoder = nullptr;
                    // Only after the decoder, which was created on this queue.
                    LDeviceThread_Destroy(slot.poReceiveSide->poInputQueue);
                    delete slot.poReceiveSide;
                    slot.poReceiveSide = nullptr;
                }
                LDeviceThread_Destroy(slot.poOutputSide->poOutputQueue);
                delete slot.poOutputSide;
                slot.poOutputSide = nullptr;
            }
            slot.poReceiveSide = nullptr;
            slot.poOutputSide = nullptr;
            slot.poFrameInput = nullptr;
            // Reads the input id from the stream's record, so it has to come before the record is
            // deleted.
            RemoveDirectoryEntryOf(m_poInputDirectoryLock, m_oInputDirectory, slot.poByteStream->ui64InputId,
                                   slotIndex);
            delete slot.poByteStream;
        }
        slot.poByteStream = nullptr;
        // The claim, the record pointer and the id go under one hold of the slot lock, so a thread
        // that gets the lock next finds an ordinary free slot.
        slot.bTearingDown = false;
        RemoveDirectoryEntryOf(m_poByteStreamDirectoryLock, m_oByteStreamDirectory, id, slotIndex);
    }
    // Null when the stream had no receiver, for instance after a failed creation.
    if (receiver != nullptr)
        LNetStreamer_Destroy(receiver);
    return PAVO_OK;
}

// Disconnects each stream still present, one index after the other. It asks for the join, so it
// must not run on a receive thread. Failures are logged by the disconnection and do not stop the
// loop.
void PAVOServer::ReleaseIpByteStreams()
{
    for (uint32_t index = 0; index < sc_uiPerKindSlots; ++index)
    {
        InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + index];
        uint64_t id = 0;
        bool present = false;
        {
            // Only the id is read under the lock; the block ends before the disconnection, which
            // takes the slot's locks itself and joins threads that need them.
            AutoMutex stream(*this, slot.poSlotLock);
            stream.Lock();
            present = slot.poByteStream != nullptr;
            if (present && slot.poReceiveSide != nullptr)
                id = slot.poReceiveSide->ui64ByteStreamId;
        }
        if (present)
            DisconnectIpByteStream(id, 1);
    }
}

// Runs the tear-down and tells the client the outcome twice, by a disconnection event and by the
// command's status. The event is sent for an invalid request too.
uint32_t PAVOServer::DisconnectIpByteStream_Wrapper(PAVO_Attrib_DisconnectIpByteStream_In* in,
                                                    PAVO_Attrib_DisconnectIpByteStream_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx, %u)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64Id) : 0ull,
                    in != nullptr ? in->uiArgument : 0);
    const uint64_t id = in != nullptr ? in->ui64Id : 0;
    uint32_t code = IsValidRequest(in, PAVO_DisconnectIpByteStream, out) ? PAVO_OK : PAVO_ERR_INVALID;
    if (code == PAVO_OK)
        code = DisconnectIpByteStream(id, 1);
    if (code == PAVO_OK)
    {
        // A clean disconnection carries the status CONNECTED. When the event cannot be sent, the
        // command reports that, although the stream is already gone.
        const uint32_t status = SendByteStreamEvent(PAVO_BYTE_STREAM_DISCONNECTION, id, PAVO_BYTE_STREAM_CONNECTED) ==
                                        PAVO_OK
                                    ? PAVO_OK
                                    : static_cast<uint32_t>(PAVO_ERR_DETECTION_EVENT);
        return EndCommand(false, __func__, __LINE__, status, status);
    }
    PAVO_LOG_ERROR(code);
    // The event has only two failure statuses: a missing connection keeps its own and the other
    // codes become FAILED. The command returns the precise code, unless sending the event fails as
    // well and replaces it.
    const uint32_t status =
        code == PAVO_ERR_NO_CONNECTION ? PAVO_BYTE_STREAM_FAILED_CONNECTION : PAVO_BYTE_STREAM_FAILED;
    if (SendByteStreamEvent(PAVO_BYTE_STREAM_DISCONNECTION, id, status) != PAVO_OK)
        code = PAVO_ERR_DETECTION_EVENT;
    LogCommandResult(false, __func__, code);
    return code;
}

// The id is logged but not looked up, so an unknown stream is answered in the same way as a known
// one.
uint32_t PAVOServer::DeleteIpByteStream(PAVO_Attrib_DeleteIpByteStream_In* in, PAVO_Attrib_DeleteIpByteStream_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64Id) : 0ull);
    const uint32_t status = IsValidRequest(in, PAVO_DeleteIpByteStream, out) ? PAVO_OK : PAVO_ERR_INVALID;
    return EndCommand(false, __func__, __LINE__, status, status);
}

// Replaces all four settings at once under the stream lock. The receive thread works on a copy it
// takes per pass, so a pass already under way still runs with the old values.
uint32_t PAVOServer::SetIpByteStreamAutoRecoveryConfig(PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_In* in,
                                                       PAVO_Attrib_SetIpByteStreamAutoRecoveryConfig_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64Id) : 0ull);
    if (!IsValidRequest(in, PAVO_SetIpByteStreamAutoRecoveryConfig, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    uint32_t slotIndex = 0;
    if (!FindByteStreamSlot(in->ui64Id, slotIndex))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_STREAM, PAVO_ERR_NO_STREAM);
    AutoMutex stream(*this, m_aoInputs[slotIndex].poSlotLock);
    stream.Lock();
    IpByteStreamInfo* info = m_aoInputs[slotIndex].poByteStream;
    // The stream can be torn down between the directory lookup and the lock.
    if (info == nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_STREAM, PAVO_ERR_NO_STREAM);
    ApplyRecoverySettings(*info, in->uiRecoveryEnable, in->uiAttemptCount, in->uiAttemptDelay, in->uiStartDelay);
    LogRecoverySettings(__func__, in->ui64Id, *info);
    return EndCommand(false, __func__, __LINE__, PAVO_OK, PAVO_OK);
}

// May block for about 10 seconds while the first pictures of the stream are awaited. The input
// lock is held from the wait's end to the return, which keeps the delay buffer valid while its
// fields are copied.
uint32_t PAVOServer::GetByteStreamInfo(PAVO_Attrib_GetByteStreamInfo_In* in, PAVO_Attrib_GetByteStreamInfo_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64Id) : 0ull);
    if (!IsValidRequest(in, PAVO_GetByteStreamInfo, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    uint32_t slotIndex = 0;
    if (!FindByteStreamSlot(in->ui64Id, slotIndex))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    InputStreamInfo& slot = m_aoInputs[slotIndex];
    AutoMutex input(*this, slot.poInputLock);
    input.Lock();
    uint32_t status = PAVO_OK;
    DelayBufferInfo* delay = WaitStreamDescribed(slot, input, status);
    if (delay == nullptr)
        return EndCommand(false, __func__, __LINE__, status, status);
    uint32_t rate = 0;
    {
        // The receive rate is in the stream's own record, under the slot lock, which may be taken
        // inside the input lock but not the other way round.
        AutoMutex stream(*this, slot.poSlotLock);
        stream.Lock();
        if (slot.poByteStream == nullptr)
            return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
        rate = slot.poByteStream->uiReceiveRate;
    }
    if (out != nullptr)
    {
        // The shift leaves bits 55 to 63: id 0x0180000000000000 has bits 55 and 56 set and gives
        // 3.
        out->uiIdHighBits = static_cast<uint32_t>(in->ui64Id >> 55);
        out->uiFrameWidth = delay->oSource.uiVisibleWidth;
        out->uiFrameHeight = delay->oSource.uiVisibleHeight;
        out->uiFrameRate = DecodedFrameRate(*delay);
        out->uiInterlaced = delay->oSource.uiInterlaced;
        out->uiWord28 = 2;
        out->uiWord32 = 1;
        out->uiReceiveRate = rate;
    }
    return EndCommand(false, __func__, __LINE__, PAVO_OK, PAVO_OK);
}

// Polls until both the picture format and the frame rate are settled. The caller enters with the
// input lock held and gets it back held on each return, but it is released during the sleeps, so
// anything read from the slot before the call is stale afterwards. A null result comes with its
// reason in status. The slot must be a stream slot, because the cast is not checked.
PAVOServer::DelayBufferInfo* PAVOServer::WaitStreamDescribed(InputStreamInfo& slot, AutoMutex& input, uint32_t& status)
{
    DelayBufferInfo* delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
    for (uint32_t checks = 1; delay != nullptr && (delay->uiFormatState == 0 || delay->uiFrameRateState == 0); ++checks)
    {
        // Returns with the lock held, as it was taken again after the last sleep.
        if (checks >= sc_uiInfoChecks)
        {
            status = PAVO_ERR_NOT_DESCRIBED;
            return nullptr;
        }
        // The threads that fill in the description need this lock, so waiting with it held would
        // keep the states at 0.
        input.Unlock();
        m_oOs.SleepMilliSeconds(sc_uiInfoSleepMs);
        input.Lock();
        // The stream may have been torn down during the sleep, so the old pointer is not used
        // again.
        delay = static_cast<DelayBufferInfo*>(slot.poFrameInput);
    }
    status = delay == nullptr ? PAVO_ERR_INVALID : PAVO_OK;
    return delay;
}

// State 2 is the only one with a usable rate. Another state than 0 also ends the wait above, and
// the client then gets 0 as the rate.
uint32_t PAVOServer::DecodedFrameRate(const DelayBufferInfo& delay)
{
    // A zero denominator is no rate.
    if (delay.uiFrameRateState != 2 || delay.uiFrameRateDenominator == 0)
        return 0;
    // Rounds to the nearest whole number: 60000 / 1001 = 59.94, plus 0.5 is 60.44, cut to 60.
    // Without the cast to double the integer division would give 59 first.
    return static_cast<uint32_t>(static_cast<double>(delay.uiFrameRateNumerator) / delay.uiFrameRateDenominator + 0.5);
}

// Answers a detection request for a decoded input from its stream description. The input lock is
// held on entry and on return, and is dropped while waiting. With a null reply the caller still
// gets the status of the wait.
uint32_t PAVOServer::DecodedDetectionResults(InputStreamInfo& slot, AutoMutex& input,
                                             PAVO_Attrib_GetVideoDetectionResults_Out* out)
{
    uint32_t status = PAVO_OK;
    const DelayBufferInfo* delay = WaitStreamDescribed(slot, input, status);
    if (delay == nullptr || out == nullptr)
        return status;
    // Only the first three timing words are filled below; the others have to read as zero.
    std::memset(out->auiTiming, 0, sizeof(out->auiTiming));
    out->uiSignalPresent = 1;
    out->uiSignalKind = 3;
    out->auiTiming[0] = delay->oSource.uiVisibleWidth;
    out->auiTiming[1] = delay->oSource.uiVisibleHeight;
    out->auiTiming[2] = DecodedFrameRate(*delay);
    out->uiTimingFlags = 0;
    out->uiInterlaced = delay->oSource.uiInterlaced;
    out->ePixelFormat = TranslatePixelFormat_AurivoxToPAVO(delay->oSource.eCaptureFormat, 1);
    // Derived from the translated format, so it has to follow the line before.
    out->uiColourModel = GetColorSpaceFromPixelFormat(out->ePixelFormat);
    return PAVO_OK;
}

// Starts the delay-buffer thread; the decoder itself was made with the stream. The request names
// the byte stream and the reply gives its input id, the one command 43 expects. A repeated call
// succeeds and starts nothing.
uint32_t PAVOServer::CreateDecoder(PAVO_Attrib_CreateDecoder_In* in, PAVO_Attrib_CreateDecoder_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64Id) : 0ull);
    if (!IsValidRequest(in, PAVO_CreateDecoder, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    uint32_t slotIndex = 0;
    if (!FindByteStreamSlot(in->ui64Id, slotIndex))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    const uint32_t index = slotIndex - sc_uiPerKindSlots;
    // Held from the tear-down check until the handle is recorded. A disconnection sets its claim
    // under the same lock, so it comes either before the check, and no thread starts, or after the
    // handle is in place, and the thread gets stopped.
    AutoMutex stream(*this, m_aoInputs[slotIndex].poSlotLock);
    stream.Lock();
    IpByteStreamInfo* info = m_aoInputs[slotIndex].poByteStream;
    // A stream being torn down gets no thread that would outlive it.
    if (info == nullptr || m_aoInputs[slotIndex].bTearingDown)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    if (out != nullptr)
        out->ui64Id = info->ui64InputId;
    ThreadRecord& record = m_aoDelayBufferThreads[index];
    // A delay-buffer thread already running keeps its record: nothing more starts.
    if (record.poThread != nullptr)
        return EndCommand(false, __func__, __LINE__, PAVO_OK, PAVO_OK);
    record.uiId = info->ui64InputId;
    // Cleared before the start, so that the new thread does not see an old stop request.
    record.uiStopRequest.store(0);
    SHCpuThread* thread = nullptr;
    if (!StartThread(&PAVOServer::DelayBufferOutCapture, index, thread))
    {
        record.uiId = 0;
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_NO_THREAD, PAVO_ERR_NO_THREAD);
    }
    // From here StopDelayBufferThread finds the thread and owns its end.
    record.poThread = thread;
    return EndCommand(false, __func__, __LINE__, PAVO_OK, PAVO_OK);
}

// The id is looked up in the input directory, not in that of the byte streams.
uint32_t PAVOServer::DeleteDecoder_Wrapper(PAVO_Attrib_DeleteDecoder_In* in, PAVO_Attrib_DeleteDecoder_Out* out)
{
    LogCommandEntry(false, "Calling %s(0x%016llx)\n", __func__,
                    in != nullptr ? static_cast<unsigned long long>(in->ui64Id) : 0ull);
    if (!IsValidRequest(in, PAVO_DeleteDecoder, out))
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    uint32_t slotIndex = 0;
    // Inputs with a slot below 128 are not byte streams; without the second test the subtraction
    // below would wrap round to a huge index.
    if (!FindInDirectory(m_poInputDirectoryLock, m_oInputDirectory, in->ui64Id, slotIndex) ||
        slotIndex < sc_uiPerKindSlots)
        return EndCommand(false, __func__, __LINE__, PAVO_ERR_INVALID, PAVO_ERR_INVALID);
    // The result can be ignored, as stopping returns PAVO_OK on each of its paths.
    DeleteDecoder(slotIndex - sc_uiPerKindSlots, in->ui64Id);
    return EndCommand(false, __func__, __LINE__, PAVO_OK, PAVO_OK);
}

// The index alone finds the thread. When another caller is already stopping it, this returns at
// once without waiting for the end.
uint32_t PAVOServer::DeleteDecoder(unsigned int index, unsigned long id)
{
    (void)id;
    return StopDelayBufferThread(index, false);
}

// Lets one caller stop and join the thread while others keep off the handle. With waitForOther a
// second caller returns only when the thread is gone, which the tear-down needs before it frees
// the ring; without it the caller returns while the thread may still be running.
uint32_t PAVOServer::StopDelayBufferThread(uint32_t index, bool waitForOther)
{
    InputStreamInfo& slot = m_aoInputs[sc_uiPerKindSlots + index];
    ThreadRecord& record = m_aoDelayBufferThreads[index];
    AutoMutex stream(*this, slot.poSlotLock);
    stream.Lock();
    // Looks again every millisecond, with the lock released so that the stopping caller can clear
    // the record. Both conditions are read afresh under the lock.
    while (record.poThread != nullptr && record.bStopping)
    {
        if (!waitForOther)
            return PAVO_OK;
        stream.Unlock();
        m_oOs.SleepMilliSeconds(1);
        stream.Lock();
    }
    SHCpuThread* thread = record.poThread;
    if (thread == nullptr)
        return PAVO_OK;
    // The handle stays in the record during the join, so CreateDecoder still sees a thread and
    // starts no second one, and this mark keeps another caller from joining the same handle.
    record.bStopping = true;
    record.uiStopRequest.store(1);
    // The thread takes the slot's locks on its way out: it is joined with
    // none held.
    stream.Unlock();
    if (!m_oOs.CpuThread_Join(thread))
        PAVO_LOG_ASSERT(PAVO_ERR_JOIN);
    m_oOs.CpuThread_Destroy(thread);
    stream.Lock();
    // Cleared only after the join, under the lock: the handle, the request and the mark change
    // together, and a waiting caller then finds no thread left.
    record.poThread = nullptr;
    record.uiId = 0;
    record.uiStopRequest.store(0);
    record.bStopping = false;
    return PAVO_OK;
}

// Only marks the input as running. The state is stored atomically, so no lock is taken here.
uint32_t PAVOServer::StartIPStreamCapture(DelayBufferInfo& input)
{
    input.uiCaptureState.store(CAPTURE_RUNNING);
    return PAVO_OK;
}
