#include "LManageHandle.h"

#include <atomic>

#include "AurivoxDevice.h"
#include "LBoardHandleList.h"
#include "LLiveSet.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"

namespace
{
LLiveSet& LiveHandles()
{
    // Never destroyed: an unload at the program's end (an atexit function, a
    // static object's destructor) still withdraws the handles it deletes.
    static LLiveSet* s_poLive = new LLiveSet;
    return *s_poLive;
}
} // namespace

LStatus LHandle_Check(const void* handle, uint32_t tag)
{
    if (!VLN_ASSERT(handle != nullptr))
        return LStatus_INVALID_PARAM;
    uint32_t liveTag = 0;
    const bool found = LiveHandles().Lookup(handle, liveTag);
    if (!VLN_ASSERT(found) || !VLN_ASSERT(liveTag == tag))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus LHandle_CheckWriteAccess(LAccessMode mode)
{
    if (!VLN_ASSERT(mode == LAccessMode_READWRITE || mode == LAccessMode_READWRITE_EXCLUSIVE))
        return LStatus_ACCESS_DENIED;
    return LStatus_OK;
}

uint32_t LHandle_GetLiveCount()
{
    return LiveHandles().GetCount();
}

bool LHandle_IsLive(const void* handle, uint32_t tag)
{
    uint32_t liveTag = 0;
    return LiveHandles().Lookup(handle, liveTag) && liveTag == tag;
}

LHandleBase::LHandleBase(uint32_t tag) : m_uiTag(tag), m_bLive(LiveHandles().Add(this, tag)) {}

LHandleBase::~LHandleBase()
{
    Withdraw();
}

void LHandleBase::Withdraw()
{
    if (!m_bLive)
        return;
    m_bLive = false;
    LiveHandles().Remove(this);
}

LBoardHandle::LBoardHandle(uint32_t tag, CAurivoxDevice* board)
    : LHandleBase(tag), m_poBoardList(board != nullptr ? &board->GetBoardHandles() : nullptr), m_bListed(false),
      m_poPrev(nullptr), m_poNext(nullptr)
{
    if (m_poBoardList != nullptr)
        m_poBoardList->Add(*this);
}

LBoardHandle::~LBoardHandle()
{
    // No new use begins while it leaves the list.
    Withdraw();
    if (m_poBoardList != nullptr)
        m_poBoardList->Remove(*this);
}

// The queue with its users; the last one to leave deletes it.
struct LHandleEventQueue::SShared
{
    explicit SShared(OsServices& os) : m_oQueue(os) {}

    void AddUser() { m_iUsers.fetch_add(1); }
    void Release()
    {
        if (m_iUsers.fetch_sub(1) == 1)
            delete this;
    }

    XEventQueue m_oQueue;
    std::atomic<int> m_iUsers{1}; // the handle, and each wait while it runs
};

LHandleEventQueue::LHandleEventQueue(const void* channel, uint32_t codeMask, CAurivoxDevice* device)
    : m_pvChannel(channel), m_poEventMgr(nullptr), m_psShared(nullptr), m_bEnded(false)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poOs != nullptr) ||
        !VLN_ASSERT(context->m_poEventMgr != nullptr))
        return;
    m_poEventMgr = context->m_poEventMgr;
    m_psShared = new SShared(*context->m_poOs);
    XEventQueue& queue = m_psShared->m_oQueue;
    XEventValidator* validator = new XEventValidator(channel, codeMask);
    int registered = queue.RegisterValidator(validator);
    if (registered != 0)
        delete validator;
    if (registered == 0 && m_poEventMgr->AddEventQueue(&queue) == 0)
        queue.Activate();
    else
    {
        // Waits on the handle end at once with -12.
        VLN_ASSERT(false);
        queue.Cancel();
    }
}

LHandleEventQueue::~LHandleEventQueue()
{
    if (m_psShared == nullptr)
        return;
    End();
    m_psShared->Release();
    m_psShared = nullptr;
}

void LHandleEventQueue::Cancel()
{
    if (m_psShared != nullptr)
        End();
}

void LHandleEventQueue::End()
{
    if (m_bEnded.exchange(true))
        return;
    // No event comes in once detached; the cancel wakes a waiter, which
    // frees the queue when it leaves last.
    if (m_poEventMgr != nullptr)
        m_poEventMgr->RemoveEventQueue(&m_psShared->m_oQueue);
    m_psShared->m_oQueue.Cancel();
}

XEventQueue* LHandleEventQueue::GetEventQueue() const
{
    return m_psShared != nullptr ? &m_psShared->m_oQueue : nullptr;
}

LStatus LHandleEventQueue::WaitForEvent(const void* owner, uint32_t tag, uint32_t timeoutMs, uint32_t* event) const
{
    if (!VLN_ASSERT(event != nullptr))
        return LStatus_INVALID_PARAM;
    // Read while the live handles show the owner: its release withdraws it
    // before the queue goes, so the use counts before the handle's is dropped.
    struct SEnter
    {
        const LHandleEventQueue* m_poQueue;
        SShared* m_psTaken;
        const void* m_pvChannel;
    } enter = {this, nullptr, nullptr};
    const bool live = LiveHandles().RunIfLive(
        owner, tag,
        [](void* context)
        {
            SEnter& in = *static_cast<SEnter*>(context);
            in.m_psTaken = in.m_poQueue->m_psShared;
            in.m_pvChannel = in.m_poQueue->m_pvChannel;
            if (in.m_psTaken != nullptr)
                in.m_psTaken->AddUser();
        },
        &enter);
    if (!VLN_ASSERT(live) || !VLN_ASSERT(enter.m_psTaken != nullptr))
        return LStatus_INVALID_PARAM;
    // From here on only the queue is used: the handle may be gone.
    const void* source = nullptr;
    unsigned int code = 0;
    const int status = enter.m_psTaken->m_oQueue.WaitForNextEvent(timeoutMs, source, code);
    enter.m_psTaken->Release();
    if (status < 0)
        return static_cast<LStatus>(status);
    // Only the handle's own channel is let in; another source is reported and handed out.
    VLN_ASSERT(source == enter.m_pvChannel);
    *event = code;
    return LStatus_OK;
}
