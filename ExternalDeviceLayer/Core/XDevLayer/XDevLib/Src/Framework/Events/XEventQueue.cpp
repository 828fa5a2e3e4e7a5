#include "XEventQueue.h"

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
    m_dapoValidators.Add(validator);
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
    m_roOs.Event_Trigger(m_poEvent);
    m_roOs.SpinLock_Unlock(m_poSpinLock);
}

int XEventQueue::WaitForNextEvent(unsigned int timeoutMs, const void*& source, unsigned int& code)
{
    m_roOs.SpinLock_Lock(m_poSpinLock);
    uint32_t writeCount = m_uiWriteCount;
    m_roOs.SpinLock_Unlock(m_poSpinLock);

    if (m_uiReadCount == writeCount)
    {
        LStatus status = m_roOs.Event_Wait(m_poEvent, timeoutMs);
        if (status < 0)
            return status;
    }

    m_roOs.SpinLock_Lock(m_poSpinLock);
    writeCount = m_uiWriteCount;
    // The ring keeps only the newest entries: anything older has been
    // overwritten and is lost.
    if (writeCount - m_uiReadCount > sc_uiRingSize)
        m_uiReadCount = writeCount - sc_uiRingSize;
    uint32_t pending = writeCount - m_uiReadCount;
    if (pending == 1)
        m_roOs.Event_Reset(m_poEvent);
    if (pending == 0)
    {
        uint32_t readCount = m_uiReadCount;
        m_roOs.SpinLock_Unlock(m_poSpinLock);
        VLN_ASSERT(false);
        OsServices::WriteErrorMsg("Event Queue : ReadCount %d, WriteCount %d\n", static_cast<int>(readCount),
                                  static_cast<int>(writeCount));
        return LStatus_FAIL;
    }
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
