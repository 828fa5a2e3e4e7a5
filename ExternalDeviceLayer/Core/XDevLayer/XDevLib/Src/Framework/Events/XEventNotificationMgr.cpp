/*
 * Keeps a list of event queues and passes each notification on to all of them. One spin lock
 * covers adding, removing and delivering. The list holds plain pointers and deletes no queue, so a
 * queue has to be removed before it is destroyed.
 */
#include "XEventNotificationMgr.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XEventQueue.h"

XEventNotificationMgr::XEventNotificationMgr(OsServices& os) : m_roOs(os), m_poSpinLock(nullptr)
{
    m_roOs.SpinLock_Create(m_poSpinLock);
}

XEventNotificationMgr::~XEventNotificationMgr()
{
    m_roOs.SpinLock_Destroy(m_poSpinLock);
}

int XEventNotificationMgr::AddEventQueue(XEventQueue* queue)
{
    if (!VLN_ASSERT(queue != nullptr))
        return LStatus_INVALID_PARAM;
    int result = LStatus_OK;
    m_roOs.SpinLock_Lock(m_poSpinLock);
    // A queue already listed ends the scan with a failure, so none is notified twice for one
    // event.
    for (int i = 0; i < m_dapoQueues.GetCount() && result == LStatus_OK; ++i)
    {
        if (m_dapoQueues[i] == queue)
            result = LStatus_FAIL;
    }
    if (result == LStatus_OK)
    {
        if (!VLN_ASSERT(m_dapoQueues.GetCount() < sc_iMaxQueues) || !CMArray_TryAdd(m_dapoQueues, queue))
            result = LStatus_FAIL;
    }
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return result;
}

int XEventNotificationMgr::RemoveEventQueue(XEventQueue* queue)
{
    if (!VLN_ASSERT(queue != nullptr))
        return LStatus_INVALID_PARAM;
    int result = LStatus_FAIL;
    m_roOs.SpinLock_Lock(m_poSpinLock);
    for (int i = 0; i < m_dapoQueues.GetCount(); ++i)
    {
        if (m_dapoQueues[i] == queue)
        {
            m_dapoQueues.RemoveAt(i, 1);
            result = LStatus_OK;
            // Duplicates are refused on adding, so the first match is the only one.
            break;
        }
    }
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return result;
}

void XEventNotificationMgr::EventNotification(const void* source, unsigned int code)
{
    // Held during the queue calls: a queue must not add or remove queues from its handler, and
    // once RemoveEventQueue returns, no delivery to that queue is still running.
    m_roOs.SpinLock_Lock(m_poSpinLock);
    for (int i = 0; i < m_dapoQueues.GetCount(); ++i)
    {
        XEventQueue* queue = m_dapoQueues[i];
        if (queue != nullptr)
            queue->EventNotification(source, code);
    }
    m_roOs.SpinLock_Unlock(m_poSpinLock);
}
