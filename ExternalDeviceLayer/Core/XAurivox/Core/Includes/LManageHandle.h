// Handles of the function interface: what a program holds for a channel (or
// the board's hot-plug queue). Every handle carries the tag of its kind; a
// channel handle adds its channel index, access mode and creating device, and
// owns an event queue that keeps every event of its own channel whose code has
// a bit among bits 0-7 set.
//
//   LHandleVideoIn* handle = new LHandleVideoIn(input, 0, LAccessMode_READWRITE, device);
//   if (LHandle_Check(handle, LHandleVideoIn::sc_uiTag) == LStatus_OK) ... // a live video-input handle
//   delete handle;                                                    // no longer live
//
// Handle values reach the interface from programs and from IOC frames, so the
// common check never reads through a value it has not found among the live
// handles: every handle enters a process-wide set when it is made and leaves
// it when it is deleted; one spin lock of the flat OS layer guards that set.
// A handle that could not enter the set (out of memory) is not live: its
// maker deletes it and answers LStatus_OUT_OF_MEMORY.
// Creation and release for one channel must not run on two threads at once;
// a thread may wait on a channel handle's events while another releases it
// (LHandleEventQueue). A wait waits only for its queue's next event or its
// cancel, holding no lock (the live set's spin lock only while it takes its
// use); a release never waits for it: it cancels the queue, and whichever of
// the handle and the last waiter leaves last frees it.
#pragma once

#include <atomic>
#include <cstdint>

#include "LAurivox.h"
#include "LCaptureBufferList.h"
#include "LStatus.h"

class LBoardHandleList;
class XEventNotificationMgr;
class XEventQueue;
class XVideoIn;
class XVideoOut;
class XAudioIn;
class XAudioOut;
class LHotPlugEventQueue;

// Kind tags.
const uint32_t sc_uiLHandleTagVideoOut = 0x1F2E3D4C;
const uint32_t sc_uiLHandleTagVideoIn = 0xF1E2D3C4;
const uint32_t sc_uiLHandleTagAudioOut = 0xC89AD813;
const uint32_t sc_uiLHandleTagAudioIn = 0x68B89E79;
const uint32_t sc_uiLHandleTagHotPlug = 0x1EF3E088;

// The common check of the exported handle functions: the assertion report
// and -2 for a null value, a value that is not a live handle, or a live
// handle of another kind; else 0.
LStatus LHandle_Check(const void* handle, uint32_t tag);
// The write-access check: the assertion report and -9 unless mode is 2 or 3.
LStatus LHandle_CheckWriteAccess(LAccessMode mode);
// Number of live handles (all kinds).
uint32_t LHandle_GetLiveCount();
// The same membership test as LHandle_Check without a report, for the
// functions whose handle checks are silent.
bool LHandle_IsLive(const void* handle, uint32_t tag);

// Kind tag and live-set membership of every handle.
class LHandleBase
{
public:
    explicit LHandleBase(uint32_t tag);
    virtual ~LHandleBase();

    // False when the handle could not enter the live handles.
    bool IsLive() const { return m_bLive; }

    uint32_t m_uiTag;

    LHandleBase(const LHandleBase&) = delete;
    LHandleBase& operator=(const LHandleBase&) = delete;

protected:
    // Takes the handle out of the live handles ahead of its destruction, so
    // that no new use of it begins; later calls do nothing. Called on the
    // releasing thread only.
    void Withdraw();

private:
    bool m_bLive;
};

// A session handle of the board interface (an I2C or IO pin session, a
// hot-plug queue). It belongs to the board that made it: it is in the board's
// list (LBoardHandleList) from its making to its deletion, and a board
// destroyed with it still open ends it first.
class LBoardHandle : public LHandleBase
{
public:
    // Joins the board's list; a handle of no board (null) is in none.
    LBoardHandle(uint32_t tag, CAurivoxDevice* board);
    // Leaves the live handles, then the board's list.
    ~LBoardHandle() override;

protected:
    friend class LBoardHandleList;
    // Called by the board's list for a handle left open, which it deletes
    // next: leaves the live handles, then ends what the handle holds (closes
    // its session, cancels its queue). The one wait it can reach is the
    // session's close taking its bus or pin, which a transfer of the layer's
    // own threads (a callback on the polling or deferred-call thread) may
    // hold for its length; it is called with no lock held (the list's spin
    // lock released), and those threads need no lock the unload holds.
    virtual void EndWithBoard() = 0;

private:
    LBoardHandleList* const m_poBoardList;
    // Guarded by the list's lock.
    bool m_bListed;
    LBoardHandle* m_poPrev;
    LBoardHandle* m_poNext;
};

template <class T, uint32_t TAG> class LHandle : public LHandleBase
{
public:
    static constexpr uint32_t sc_uiTag = TAG;

    explicit LHandle(T object) : LHandleBase(TAG), m_oObject(object) {}
    ~LHandle() override {}

    T m_oObject;
};

template <class X, uint32_t TAG> class LManageHandle : public LHandle<X&, TAG>
{
public:
    LManageHandle(X& channel, uint32_t index, LAccessMode mode, CAurivoxDevice* device)
        : LHandle<X&, TAG>(channel), m_uiIndex(index), m_eMode(mode), m_poDevice(device)
    {
    }
    ~LManageHandle() override {}

    uint32_t m_uiIndex;
    LAccessMode m_eMode;
    CAurivoxDevice* m_poDevice;
};

// The event queue of a channel handle, over its device's context.
//
// A program thread may wait on a handle while another thread releases it, so
// the queue counts its users: the handle is one, and each wait adds one while
// it runs. A wait takes its use under the live handles' lock, while the
// handle is seen live; the release first withdraws the handle from the live
// handles (no wait begins after), then detaches and cancels the queue (a
// waiting thread returns -12), and the last user frees it. One consumer
// thread per handle waits at a time, as for any event queue.
class LHandleEventQueue
{
public:
    // Creates, filters (source channel, code mask) and attaches the queue; a
    // queue that cannot be attached is cancelled, so that waits on it end at
    // once with -12; without the context's services there is no queue.
    LHandleEventQueue(const void* channel, uint32_t codeMask, CAurivoxDevice* device);
    // Detaches and cancels the queue and drops the handle's use of it. The
    // owning handle is withdrawn from the live handles before.
    ~LHandleEventQueue();

    // The next event code of the channel's queue (its status when the wait
    // fails), for the live handle of the tag that owns this queue; -2 with
    // the assertion report when that handle is no longer live or has no
    // queue. An event of another source is reported and handed out.
    LStatus WaitForEvent(const void* owner, uint32_t tag, uint32_t timeoutMs, uint32_t* event) const;
    // Detaches and cancels the queue for good, ahead of the release: no
    // wait on it blocks any more (running or to come, it takes an event
    // queued before, else ends with -12). Any thread.
    void Cancel();

    XEventNotificationMgr* GetEventMgr() const { return m_poEventMgr; }
    XEventQueue* GetEventQueue() const;

    LHandleEventQueue(const LHandleEventQueue&) = delete;
    LHandleEventQueue& operator=(const LHandleEventQueue&) = delete;

private:
    struct SShared;

    // Detaches and cancels the queue, once.
    void End();

    const void* m_pvChannel;
    XEventNotificationMgr* m_poEventMgr;
    SShared* m_psShared; // the queue and its users; null when none could be made
    std::atomic<bool> m_bEnded; // detached and cancelled
};

template <class X, uint32_t TAG, uint32_t MASK = 255> class LManageHandleEventQueue : public LManageHandle<X, TAG>
{
public:
    LManageHandleEventQueue(X& channel, uint32_t index, LAccessMode mode, CAurivoxDevice* device)
        : LManageHandle<X, TAG>(channel, index, mode, device), m_oQueue(&channel, MASK, device)
    {
    }
    // No wait begins once the queue starts going.
    ~LManageHandleEventQueue() override { this->Withdraw(); }

    XEventNotificationMgr* GetEventMgr() const { return m_oQueue.GetEventMgr(); }
    XEventQueue* GetEventQueue() const { return m_oQueue.GetEventQueue(); }
    LStatus WaitForEvent(uint32_t timeoutMs, uint32_t* event) const
    {
        return m_oQueue.WaitForEvent(static_cast<const LHandleBase*>(this), TAG, timeoutMs, event);
    }
    void CancelEvents() { m_oQueue.Cancel(); }

private:
    LHandleEventQueue m_oQueue;
};

// Ends the waits on a channel handle as its release does: an exclusive
// handle's channel stops through `stop` (capture, playback, the output;
// LStatus_OK when nothing runs), which cancels the channel's signals and so
// ends a wait for the next buffer, field, blank or buffer start; then the
// handle's event queue is cancelled. A refused stop is answered; the queue
// is cancelled all the same.
template <class Handle, class Stop>
LStatus LCancelChannelWaits(Handle* handle, Stop stop)
{
    const LStatus stopped = handle->m_eMode == LAccessMode_READWRITE_EXCLUSIVE ? stop(handle) : LStatus_OK;
    handle->CancelEvents();
    return stopped < 0 ? stopped : LStatus_OK;
}

// Each handle kind is a class of its own, so that the interface headers can
// name it without this header.
class LHandleVideoOut : public LManageHandleEventQueue<XVideoOut, sc_uiLHandleTagVideoOut>
{
public:
    LHandleVideoOut(XVideoOut& channel, uint32_t index, LAccessMode mode, CAurivoxDevice* device)
        : LManageHandleEventQueue<XVideoOut, sc_uiLHandleTagVideoOut>(channel, index, mode, device)
    {
    }
    ~LHandleVideoOut() override {}
};

class LHandleAudioOut : public LManageHandleEventQueue<XAudioOut, sc_uiLHandleTagAudioOut>
{
public:
    LHandleAudioOut(XAudioOut& channel, uint32_t index, LAccessMode mode, CAurivoxDevice* device)
        : LManageHandleEventQueue<XAudioOut, sc_uiLHandleTagAudioOut>(channel, index, mode, device)
    {
    }
    ~LHandleAudioOut() override {}
};

// The buffer-object list of a capture handle: deleting the handle frees the
// list, not its references (LCaptureBufferList).
class LHandleVideoIn : public LManageHandleEventQueue<XVideoIn, sc_uiLHandleTagVideoIn>
{
public:
    LHandleVideoIn(XVideoIn& channel, uint32_t index, LAccessMode mode, CAurivoxDevice* device)
        : LManageHandleEventQueue<XVideoIn, sc_uiLHandleTagVideoIn>(channel, index, mode, device)
    {
    }
    ~LHandleVideoIn() override {}

    LCaptureBufferList m_oBuffers;
};

class LHandleAudioIn : public LManageHandleEventQueue<XAudioIn, sc_uiLHandleTagAudioIn>
{
public:
    LHandleAudioIn(XAudioIn& channel, uint32_t index, LAccessMode mode, CAurivoxDevice* device)
        : LManageHandleEventQueue<XAudioIn, sc_uiLHandleTagAudioIn>(channel, index, mode, device)
    {
    }
    ~LHandleAudioIn() override {}

    LCaptureBufferList m_oBuffers;
};

// The board's hot-plug queue handle; its queue belongs to the board interface,
// which ends it with the handle (LBoardHotPlug.cpp).
class LHandleHotPlug : public LBoardHandle
{
public:
    static constexpr uint32_t sc_uiTag = sc_uiLHandleTagHotPlug;

    explicit LHandleHotPlug(LHotPlugEventQueue* queue, CAurivoxDevice* board = nullptr)
        : LBoardHandle(sc_uiTag, board), m_oObject(queue)
    {
    }
    ~LHandleHotPlug() override {}

    LHotPlugEventQueue* m_oObject;

protected:
    void EndWithBoard() override;
};

// The first step of a release held back for the calls still running on a
// handle (the IOC layer leaves the freeing to the last of them): ends the
// waits on the handle, as its release does, and leaves it live. Its event
// queue is cancelled for good (no wait on it blocks any more: it takes an
// event queued before, else answers -12). An exclusive handle stops its
// channel as its release does (capture, playback, the output), which
// cancels the channel's signals: a wait for the next buffer, field, vertical
// blank or buffer start answers -12 at once. Those signals are the
// channel's, shared by all its handles, so another handle's such wait is
// not ended: it ends with the channel's next one, which a running channel
// makes every field or buffer (a stopped channel's waits end at once).
// The release that follows frees the handle as usual. -2 for a value that
// is not a live handle of the kind; a stop the channel refuses is answered
// (the queue is cancelled all the same, the channel runs on, and the
// release stops it again); else 0. Cancelled twice, the second does what is
// left.
//
// Threads and waits: any thread, holding no lock of the device layer. The
// IOC layer calls it from a request's closing command (no IOC lock held,
// the value pinned) or from a session close (holding that session's
// mutex). The queue's cancel waits for nothing. The stop waits as the
// channel's own stop does: for the channel's mutex (another call on the
// channel, bounded), for the calls in progress of the block's interrupt
// handlers as it disables them (the polling and deferred-call threads),
// and, for a receiver behind an FPGA or a bus, for that bus's session
// (20 s a time-out). None of those threads needs a lock the caller may
// hold: interrupt callbacks take only driver locks (the channel's and
// requester's spin locks, the event manager's), never an IOC session's
// mutex, the live-object lock or a channel-handle lock, and the cancel
// holds no driver lock while it stops. A session close can thus hold its
// session's other requests for as long as one stop takes.
extern "C"
{
    LStatus LVideoOut_CancelWaits(LHandleVideoOut* handle);
    LStatus LVideoIn_CancelWaits(LHandleVideoIn* handle);
    LStatus LAudioIn_CancelWaits(LHandleAudioIn* handle);
    LStatus LAudioOut_CancelWaits(LHandleAudioOut* handle);
    // The hot-plug queue's waits end, running or to come (an event queued
    // before, else -12).
    LStatus LBoard_CancelHotPlugEventQueue(LHandleHotPlug* queue);
}
