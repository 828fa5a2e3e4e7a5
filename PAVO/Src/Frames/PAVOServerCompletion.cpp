// The completion thread: a delivered client buffer is handed back once the
// device work that writes it has run, oldest first per input, with a
// frame-transferred notification to the client.
#include "PAVOServer.h"
#include "PAVOServerShared.h"

namespace
{
// A pass that handed nothing back sleeps this long, so an idle server does
// not spin on the completion tags.
const uint32_t sc_uiEmptyPassMs = 1;
const uint64_t sc_ui64UnknownTag = ~0ull;
} // namespace

void PAVOServer::MarkCompletionPending(const InputStreamInfo& slot)
{
    const size_t index = static_cast<size_t>(&slot - m_aoInputs);
    m_aui64CompletionPending[index / 64].fetch_or(1ull << (index % 64));
}

uint32_t PAVOServer::CompletionPass()
{
    uint32_t handed = 0;
    // Slots in ascending order, as a sweep of all of them would meet them.
    for (size_t word = 0; word < sc_uiInputSlots / 64; ++word)
    {
        for (uint64_t pending = m_aui64CompletionPending[word].load(); pending != 0; pending &= pending - 1)
        {
            const unsigned bit = static_cast<unsigned>(__builtin_ctzll(pending));
            InputStreamInfo& slot = m_aoInputs[word * 64 + bit];
            AutoMutex lock(*this, slot.poCompletionLock);
            lock.Lock();
            if (slot.poCompletionList == nullptr || slot.poCompletionList->IsEmpty())
            {
                // Under the mutex: an append after this sets the bit again.
                m_aui64CompletionPending[word].fetch_and(~(1ull << bit));
                continue;
            }
            if (HandBackOldest(slot, lock))
                ++handed;
        }
    }
    return handed;
}

bool PAVOServer::HandBackOldest(InputStreamInfo& slot, AutoMutex& lock)
{
    // Only the oldest entry: buffers come back in delivery order.
    FrameBuffersInTargetEntry* entry = static_cast<FrameBuffersInTargetEntry*>(slot.poCompletionList->First());
    if (entry->poThread == nullptr)
    {
        // Nothing was written into it (a frame not taken): done at once.
        LogAssert("WaitForCompletion", PAVO_SOURCE_PATH, __LINE__, PAVO_ERR_NO_BOARD);
    }
    else if (entry->ui64Tag != sc_ui64UnknownTag)
    {
        uint64_t done = 0;
        if (LDeviceThread_GetCompletionTag(entry->poThread, &done) != LStatus_OK)
        {
            LogError("WaitForCompletion", __LINE__, PAVO_ERR_INTERNAL);
            done = 0;
        }
        if (entry->ui64Tag > done)
            return false;
    }
    if (m_oDebugFlags.uiPerformanceLogging != 0)
    {
        LockSpin(m_poEngineLock);
        const bool measured = m_ui64MeasuredFrameId != 0 && m_ui64MeasuredFrameId == entry->ui64FrameBufferId;
        if (measured)
            m_ui64MeasuredFrameId = 0;
        m_oOs.SpinLock_Unlock(m_poEngineLock);
        if (measured)
            m_oPerfLog.CheckPointEnd(sc_ulLatencyCheckPoint, 1);
    }
    entry->Unlink();
    // The entry's queue stays until its notice is sent: the delete of the
    // input's last target waits for this mark.
    slot.uiHandingBack.store(1);
    lock.Unlock();
    // An unwritten entry's notice goes in order with the other messages.
    HandBackEntry(entry, entry->poThread != nullptr ? entry->poThread : m_poMainDeviceThread);
    lock.Lock();
    slot.uiHandingBack.store(0);
    return true;
}

void PAVOServer::HandBackEntry(FrameBuffersInTargetEntry* entry, LDEVICETHREAD_OBJECT* queue)
{
    if (entry->uiDestroyAfterTransfer != 0)
    {
        DestroyFrameBuffer(entry->ui64FrameBufferId, 0);
    }
    else
    {
        AutoMutex buffers(*this, m_poFrameBufferLock);
        buffers.Lock();
        FrameBufferMap::Pair* pair = m_oFrameBuffers.Find(entry->ui64FrameBufferId);
        if (pair != nullptr && pair->m_oValue != nullptr && pair->m_oValue->uiQueued.load() == 1)
            pair->m_oValue->uiQueued.store(0);
    }
    const uint32_t status = FrameTransferredNotification(queue, entry->ui64FrameBufferId, entry->ui64FrameStamp);
    if (status != PAVO_OK)
        LogAssert("WaitForCompletion", PAVO_SOURCE_PATH, __LINE__, status);
    delete entry;
}

unsigned PAVOServer::WaitForCompletion(void* argument)
{
    (void)argument;
    char name[] = "aWaitCompletion";
    OsServices::CpuThread_SetName(name);
    while (!IsStopping())
    {
        const uint32_t handed = CompletionPass();
        ReleaseDiscardedFrameTransformBufs();
        if (m_oDebugFlags.uiPerformanceLogging != 0)
            m_oPerfLog.Output();
        m_oOs.SleepMilliSeconds(handed == 0 ? sc_uiEmptyPassMs : 0);
    }
    return 0;
}
