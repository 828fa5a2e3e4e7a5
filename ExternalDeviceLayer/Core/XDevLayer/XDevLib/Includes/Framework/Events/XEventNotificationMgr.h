// The context's event distribution: every posted (source, code) event is
// passed, in attachment order, to each attached queue, whose validators decide
// whether it keeps it. Up to 256 queues; the table does not own them.
#pragma once

#include <cstdint>

#include "CMFixArray.h"
#include "XObject.h"

class OsServices;
class XEventQueue;
struct SHSpinLock;

class XEventNotificationMgr : public XObject
{
public:
    static constexpr int sc_iMaxQueues = 256;

    explicit XEventNotificationMgr(OsServices& os);
    ~XEventNotificationMgr() override;

    // -2 null, -1 already attached or table full, 0 appended.
    int AddEventQueue(XEventQueue* queue);
    // -2 null, -1 not attached, 0 removed (the later queues keep their order).
    int RemoveEventQueue(XEventQueue* queue);

    // Posts one event to every attached queue; callable from any thread.
    void EventNotification(const void* source, unsigned int code);

    int GetQueueCount() const { return m_dapoQueues.GetCount(); }

    XEventNotificationMgr(const XEventNotificationMgr&) = delete;
    XEventNotificationMgr& operator=(const XEventNotificationMgr&) = delete;

private:
    OsServices& m_roOs;
    SHSpinLock* m_poSpinLock;
    CMFixArray<sc_iMaxQueues, XEventQueue*, XEventQueue* const&> m_dapoQueues;
};
