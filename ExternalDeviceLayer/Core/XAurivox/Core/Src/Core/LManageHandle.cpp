#include "LManageHandle.h"

#include "AurivoxDevice.h"
#include "LLiveSet.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XEventNotificationMgr.h"
#include "XEventQueue.h"

namespace
{
LLiveSet& LiveHandles()
{
    static LLiveSet s_oLive;
    return s_oLive;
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

LHandleBase::LHandleBase(uint32_t tag) : m_uiTag(tag)
{
    LiveHandles().Add(this, tag);
}

LHandleBase::~LHandleBase()
{
    LiveHandles().Remove(this);
}

LHandleEventQueue::LHandleEventQueue(const void* channel, uint32_t codeMask, CAurivoxDevice* device)
    : m_poEventMgr(nullptr), m_poEventQueue(nullptr)
{
    XContext* context = device != nullptr ? device->GetXContext() : nullptr;
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poOs != nullptr) ||
        !VLN_ASSERT(context->m_poEventMgr != nullptr))
        return;
    m_poEventMgr = context->m_poEventMgr;
    m_poEventQueue = new XEventQueue(*context->m_poOs);
    XEventValidator* validator = new XEventValidator(channel, codeMask);
    int registered = m_poEventQueue->RegisterValidator(validator);
    if (registered != 0)
        delete validator;
    if (registered == 0 && m_poEventMgr->AddEventQueue(m_poEventQueue) == 0)
        m_poEventQueue->Activate();
    else
    {
        // Waits on the handle end at once with -12.
        VLN_ASSERT(false);
        m_poEventQueue->Cancel();
    }
}

LHandleEventQueue::~LHandleEventQueue()
{
    if (m_poEventQueue == nullptr)
        return;
    if (m_poEventMgr != nullptr)
        m_poEventMgr->RemoveEventQueue(m_poEventQueue);
    delete m_poEventQueue;
    m_poEventQueue = nullptr;
}

LStatus LHandleEventQueue::WaitForEvent(const void* channel, uint32_t timeoutMs, uint32_t* event) const
{
    if (!VLN_ASSERT(event != nullptr))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(m_poEventQueue != nullptr))
        return LStatus_INVALID_PARAM;
    const void* source = nullptr;
    unsigned int code = 0;
    const int status = m_poEventQueue->WaitForNextEvent(timeoutMs, source, code);
    if (status < 0)
        return static_cast<LStatus>(status);
    // Only the handle's own channel is let in; another source is reported and handed out.
    VLN_ASSERT(source == channel);
    *event = code;
    return LStatus_OK;
}
