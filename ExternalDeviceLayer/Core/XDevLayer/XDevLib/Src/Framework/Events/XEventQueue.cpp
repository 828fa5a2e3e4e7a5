#include "XEventQueue.h"

#include "CMArrayTryAdd.h"
#include "OsServices.h"
#include "VlnAssert.h"

bool XEventValidator::Accepts(const void* source, uint32_t code) const
{
    if (source != m_pvSource)
        return false;
    if ((code & m_uiCodeMask) != 0)
        return true;
    for (int i = 0; i < m_auiCodes.GetCount(); ++i)
    {
        if (m_auiCodes[i] == code)
            return true;
    }
    return false;
}

XEventQueue::XEventQueue(OsServices& os)
    : m_roOs(os), m_poSpinLock(nullptr), m_poEvent(nullptr), m_bIsActive(1), m_uiWriteCount(0), m_uiReadCount(0)
{
    m_roOs.SpinLock_Create(m_poSpinLock);
    m_roOs.Event_Create(m_poEvent);
    m_aoRing.SetSize(sc_uiRingSize);
}

XEventQueue::~XEventQueue()
{
    if (m_bIsActive)
        m_roOs.Event_Cancel(m_poEvent);
    m_roOs.Event_Destroy(m_poEvent);
    for (int i = m_dapoValidators.GetCount() - 1; i >= 0; --i)
        delete m_dapoValidators[i];
    m_dapoValidators.RemoveAll();
    m_roOs.SpinLock_Destroy(m_poSpinLock);
}

int XEventQueue::RegisterValidator(XEventValidator* validator)
{
    if (!VLN_ASSERT(validator != nullptr))
        return LStatus_INVALID_PARAM;
    for (int i = 0; i < m_dapoValidators.GetCount(); ++i)
    {
        if (m_dapoValidators[i] == validator)
            return LStatus_FAIL;
    }
    // A validator the list has no room for stays the caller's: listed as
    // registered, it would be neither consulted nor deleted.
    if (!CMArray_TryAdd(m_dapoValidators, validator))
        return LStatus_FAIL;
    return LStatus_OK;
}

int XEventQueue::UnRegisterValidator(XEventValidator* validator)
{
    if (!VLN_ASSERT(validator != nullptr))
        return LStatus_INVALID_PARAM;
    for (int i = 0; i < m_dapoValidators.GetCount(); ++i)
    {
        if (m_dapoValidators[i] == validator)
        {
            m_dapoValidators.RemoveAt(i, 1);
            return LStatus_OK;
        }
    }
    return LStatus_FAIL;
}

void XEventQueue::EventNotification(const void* source, unsigned int code)
{
    bool accepted = false;
    for (int i = 0; i < m_dapoValidators.GetCount() && !accepted; ++i)
        accepted = m_dapoValidators[i]->Accepts(source, code);
    if (!accepted)
        return;

    m_roOs.SpinLock_Lock(m_poSpinLock);
    uint32_t next = m_uiWriteCount + 1;
    XSignalElem& slot = m_aoRing[static_cast<int>(next % sc_uiRingSize)];
    slot.m_pvSource = source;
    slot.m_uiCode = code;
    m_uiWriteCount = next;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    // Triggered after the unlock: a consumer woken on this CPU would otherwise
    // spin on the lock until this thread runs again. The event keeps the
    // trigger until a wait takes it, so a consumer about to wait still wakes.
    m_roOs.Event_Trigger(m_poEvent);
}

uint32_t XEventQueue::PendingCount()
{
    m_roOs.SpinLock_Lock(m_poSpinLock);
    uint32_t writeCount = m_uiWriteCount;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return writeCount - m_uiReadCount;
}

int XEventQueue::WaitForNextEvent(unsigned int timeoutMs, const void*& source, unsigned int& code)
{
    const bool timed = timeoutMs != sc_uiWaitForever;
    const uint64_t startMs = timed ? OsServices::GetTimeInMs() : 0;
    unsigned int waitMs = timeoutMs;
    while (PendingCount() == 0)
    {
        LStatus status = m_roOs.Event_Wait(m_poEvent, waitMs);
        if (status < 0)
            return status;
        // A wake with nothing pending takes the late trigger of an event that
        // an earlier call found by its count (its producer triggers after
        // storing): wait again for what is left of the time-out.
        if (!timed || PendingCount() != 0)
            continue;
        uint64_t nowMs = OsServices::GetTimeInMs();
        uint64_t elapsedMs = nowMs > startMs ? nowMs - startMs : 0;
        if (elapsedMs >= timeoutMs)
            return LStatus_TIMEOUT;
        waitMs = static_cast<unsigned int>(timeoutMs - elapsedMs);
    }

    m_roOs.SpinLock_Lock(m_poSpinLock);
    uint32_t writeCount = m_uiWriteCount;
    // The ring keeps only the newest entries: anything older has been
    // overwritten and is lost.
    if (writeCount - m_uiReadCount > sc_uiRingSize)
        m_uiReadCount = writeCount - sc_uiRingSize;
    // Taking the last entry drops the trigger it left, so that the next call
    // blocks until a new event is stored.
    if (writeCount - m_uiReadCount == 1)
        m_roOs.Event_Reset(m_poEvent);
    m_uiReadCount = m_uiReadCount + 1;
    const XSignalElem& slot = m_aoRing[static_cast<int>(m_uiReadCount % sc_uiRingSize)];
    source = slot.m_pvSource;
    code = slot.m_uiCode;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return LStatus_OK;
}

int XEventQueue::Activate()
{
    if (m_bIsActive)
        return 0;
    // Drop the signal a cancel leaves behind, so that the next wait blocks
    // until a new event arrives. Events stored meanwhile are found by count.
    m_roOs.Event_Reset(m_poEvent);
    m_roOs.Event_Activate(m_poEvent);
    m_bIsActive = 1;
    return 1;
}

int XEventQueue::Cancel()
{
    if (!m_bIsActive)
        return 0;
    m_roOs.Event_Cancel(m_poEvent);
    m_bIsActive = 0;
    return 1;
}

XEventQueue::XSignalElem XEventQueue::GetSlot(uint32_t index) const
{
    m_roOs.SpinLock_Lock(m_poSpinLock);
    XSignalElem element = m_aoRing[static_cast<int>(index % sc_uiRingSize)];
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return element;
}
