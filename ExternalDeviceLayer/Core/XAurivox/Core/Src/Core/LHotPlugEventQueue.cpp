/*
 * Turns level changes on watched I/O pins into connector plug reports. Watch fills the pin table
 * and registers a validator for each new pin, Attach connects the queue to the event manager, and
 * Wait translates an event's source and code through the table. Cancel detaches the queue and
 * wakes the waiters. The object starts with one user and deletes itself when the last user calls
 * Release.
 */
#include "LHotPlugEventQueue.h"

#include "VlnAssert.h"
#include "XEventNotificationMgr.h"
#include "XIoPin.h"

namespace
{
const unsigned int sc_uiPinBuckets = 17;
// Both level codes of a line.
const uint32_t sc_uiLevelMask = 3;
} // namespace

LHotPlugEventQueue::LHotPlugEventQueue(OsServices& os, XEventNotificationMgr& eventMgr)
    : m_oQueue(os), m_poEventMgr(&eventMgr), m_iUsers(1), m_bAttached(false)
{
    m_oPins.InitHashTable(sc_uiPinBuckets);
}

LHotPlugEventQueue::~LHotPlugEventQueue()
{
    if (m_bAttached.exchange(false))
        m_poEventMgr->RemoveEventQueue(&m_oQueue);
    m_oPins.RemoveAll();
}

int LHotPlugEventQueue::Watch(XIoPin& pin, const SHpdConnectorInfo& info)
{
    // A pin is registered once; watching it again only replaces its connector info.
    if (m_oPins.PLookup(&pin) == nullptr)
    {
        XEventValidator* validator = new XEventValidator(&pin, sc_uiLevelMask);
        if (m_oQueue.RegisterValidator(validator) != 0)
        {
            delete validator;
            return -1;
        }
    }
    m_oPins[&pin] = info;
    return 0;
}

int LHotPlugEventQueue::Attach()
{
    if (m_poEventMgr->AddEventQueue(&m_oQueue) != 0)
        return -1;
    // Set only after success, so whichever of Cancel and the destructor swaps it first does the
    // one removal.
    m_bAttached.store(true);
    return 0;
}

LStatus LHotPlugEventQueue::Wait(uint32_t timeoutMs, uint32_t& connector, uint32_t& plugged)
{
    const void* source = nullptr;
    unsigned int code = 0;
    const int status = m_oQueue.WaitForNextEvent(timeoutMs, source, code);
    if (status < 0)
        return static_cast<LStatus>(status);
    SHpdConnectorInfo info{};
    if (!VLN_ASSERT(m_oPins.Lookup(source, info)))
        return static_cast<LStatus>(status);
    connector = info.uiConnectorIndex;
    // With an active state of 1, code 1 gives plugged 1 and code 2 gives 0.
    plugged = code == info.uiActiveState ? 1 : 0;
    return static_cast<LStatus>(status);
}

void LHotPlugEventQueue::Cancel()
{
    // No event comes in once detached; the cancel wakes the waiters.
    if (m_bAttached.exchange(false))
        m_poEventMgr->RemoveEventQueue(&m_oQueue);
    m_oQueue.Cancel();
}

void LHotPlugEventQueue::Release()
{
    if (m_iUsers.fetch_sub(1) == 1)
        delete this;
}
