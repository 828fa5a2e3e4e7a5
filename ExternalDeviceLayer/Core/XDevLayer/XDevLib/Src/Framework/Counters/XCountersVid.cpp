/*
 * Keeps the latest counter records in a ring and, when publishing is on, passes each record's
 * counter value on to an id reserved in the counter manager. An update fills the slot after the
 * current one and then makes it current, which is the slot readers copy.
 */
#include "XCountersVid.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XCounterMgr.h"
#include "XFlatSpinLock.h"

XCountersVid::XCountersVid(XCounterMgr& manager, int publish, int fromBottom, uint32_t ringLength)
    : m_poCounterMgr(&manager), m_bPublish(publish), m_uiCounterId(0), m_uiCounterIndex(0), m_iCurrent(0),
      m_pvSpinLock(XFlatSpinLock_Create())
{
    if (m_bPublish && !VLN_ASSERT(manager.ReserveCounterLUID(m_uiCounterId, m_uiCounterIndex, fromBottom)))
    {
        m_bIsValid = 0;
        return;
    }
    SCounterData zero = {};
    for (uint32_t i = 0; i < ringLength; ++i)
    {
        if (!VLN_ASSERT(CMArray_TryAdd(m_aoRecords, zero)))
        {
            // Without its whole ring the object keeps nothing.
            m_aoRecords.RemoveAll();
            m_bIsValid = 0;
            return;
        }
    }
}

XCountersVid::~XCountersVid()
{
    XFlatSpinLock_Destroy(m_pvSpinLock);
}

void XCountersVid::UpdateCounterData(const SCounterData& record, int doNotPublish)
{
    uint32_t length = static_cast<uint32_t>(m_aoRecords.GetCount());
    // An object without ring (invalid, or built with length 0) keeps nothing.
    if (length == 0)
        return;
    XFlatSpinLockGuard guard(m_pvSpinLock);
    // In a ring of 4 the first update lands in slot 1, and slot 3 is followed by slot 0.
    int next = static_cast<int>((static_cast<uint32_t>(m_iCurrent) + 1) % length);
    m_aoRecords[next] = record;
    // The manager takes its own lock inside this one, so code holding the manager's lock must not
    // call in here.
    if (doNotPublish == 0 && m_bPublish)
        m_poCounterMgr->UpdateCounter(m_uiCounterId, record.m_uiCounter);
    m_iCurrent = next;
}

XCountersVid::SCounterData XCountersVid::GetCurrentCounterData() const
{
    // Before the first update, or without a ring, the caller gets an all-zero record.
    SCounterData record = {};
    if (m_aoRecords.GetCount() == 0)
        return record;
    XFlatSpinLockGuard guard(m_pvSpinLock);
    record = m_aoRecords[m_iCurrent];
    return record;
}

int XCountersVid::GetFieldLUID(uint64_t& counterId) const
{
    if (m_bPublish)
        counterId = m_uiCounterId;
    return m_bPublish;
}
