// The event queue behind a hot-plug queue handle: the level changes of the
// hot-plug lines of some connectors, as the board's notification manager
// posts them (source = the line, code = its new level, 1 low or 2 high).
//
//   LHotPlugEventQueue* queue = new LHotPlugEventQueue(os, eventMgr);
//   queue->Watch(*pin, {connector index, active level});  // one per line
//   queue->Attach();                                      // events flow in
//   queue->Wait(timeout, connector, plugged);             // the next change
//   queue->Cancel();                                      // waiters end with -12
//   queue->Release();                                     // the last user frees it
//
// A thread may be waiting on the queue while another destroys its handle, so
// the queue counts its users: the handle is one, each wait adds one while it
// runs, and the last release deletes it. The line map and validators are
// filled before Attach, by the creating thread, and only read afterwards;
// the interrupt threads reach the queue through the notification manager's
// spin lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMMap.h"
#include "LStatus.h"
#include "XEventQueue.h"

class OsServices;
class XEventNotificationMgr;
class XIoPin;

struct SHpdConnectorInfo
{
    uint32_t uiConnectorIndex;
    uint32_t uiActiveState; // XIoPin::EPinState at which the connector is plugged
};

class LHotPlugEventQueue
{
public:
    LHotPlugEventQueue(OsServices& os, XEventNotificationMgr& eventMgr);

    // Keeps every level event of the line, for that connector (a line watched
    // twice keeps the later connector); 0, or -1 when the filter is refused.
    int Watch(XIoPin& pin, const SHpdConnectorInfo& info);
    // 0 once attached to the notification manager, -1 when it refuses.
    int Attach();
    // The next event of a watched line: 0 with its connector and plugged;
    // the wait's failure as it comes; an event of an unknown source is
    // reported and the outputs stay untouched.
    LStatus Wait(uint32_t timeoutMs, uint32_t& connector, uint32_t& plugged);
    // Detaches it and ends every wait with -12.
    void Cancel();

    // Users: the handle, and each wait while it runs.
    void AddUser() { m_iUsers.fetch_add(1); }
    // Deletes the queue with its last user.
    void Release();
    int GetUserCount() const { return m_iUsers.load(); }

    LHotPlugEventQueue(const LHotPlugEventQueue&) = delete;
    LHotPlugEventQueue& operator=(const LHotPlugEventQueue&) = delete;

private:
    ~LHotPlugEventQueue();

    typedef CMMap<const void*, SHpdConnectorInfo, const void* const&, SHpdConnectorInfo const&> CPinMap;

    XEventQueue m_oQueue;
    XEventNotificationMgr* m_poEventMgr;
    CPinMap m_oPins;
    std::atomic<int> m_iUsers;
    std::atomic<bool> m_bAttached;
};
