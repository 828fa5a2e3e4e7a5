#include "IocLSession.h"

#include "IocInterface.h"
#include "IocLiveObjects.h"
#include "VlnAssert.h"
#include "XFlatMutex.h"

namespace
{
template <class H> LStatus Release(LStatus (*release)(H*), void* handle)
{
    if (release == nullptr)
        return LStatus_UNSUPPORTED;
    return release(static_cast<H*>(handle));
}
} // namespace

IocLSession::IocLSession() : m_pvMutex(XFlatMutex_Create()), m_bClosed(false), m_oHandles(10)
{
    VLN_ASSERT(m_pvMutex != nullptr);
}

IocLSession::~IocLSession()
{
    Close();
    XFlatMutex_Destroy(m_pvMutex);
}

void IocLSession::Close()
{
    XFlatMutexGuard guard(m_pvMutex);
    if (m_bClosed)
        return;
    m_bClosed = true;
    for (SMPosition* position = m_oHandles.GetTailPosition(); position != nullptr;)
        ReleaseRecorded(m_oHandles.GetPrev(position));
    m_oHandles.RemoveAll();
}

void IocLSession::ReleaseRecorded(const HandleAndType& entry)
{
    // Taken out of the live objects in the same step as the check: a close
    // through another session cannot release it as well.
    if (IocLiveObjects::TakeGeneration(entry.m_pvHandle, entry.m_uiGeneration))
        ReleaseHandle(entry.m_pvHandle, entry.m_eType);
}

LStatus IocLSession::ReleaseHandle(void* handle, EHandleType type)
{
    switch (type)
    {
    case eVideoOut:
        return LVideoOut_ReleaseHandle(static_cast<LHandleVideoOut*>(handle));
    case eVideoIn:
        return LVideoIn_ReleaseHandle(static_cast<LHandleVideoIn*>(handle));
    case eBuffer:
        return LBuffer_Destroy(static_cast<LBUFFER_OBJECT*>(handle));
    case eI2c:
        return Release(LBoard_CloseI2c, handle);
    case eIo:
        return Release(LBoard_CloseIo, handle);
    case eHotPlugQueue:
        return Release(LBoard_DestroyHotPlugEventQueue, handle);
    case eAudioIn:
        return LAudioIn_ReleaseHandle(static_cast<LHandleAudioIn*>(handle));
    case eAudioOut:
        return LAudioOut_ReleaseHandle(static_cast<LHandleAudioOut*>(handle));
    case eXBuffer:
        return LXBuffer_Destroy(nullptr, static_cast<LBUFFER_OBJECT*>(handle));
    default:
        return LStatus_INVALID_PARAM;
    }
}

void IocLSession::RecordHandle(void* handle, EHandleType type, uint64_t generation)
{
    XFlatMutexGuard guard(m_pvMutex);
    if (!guard.IsAcquired() || handle == nullptr)
        return;
    const HandleAndType made = {handle, type, generation};
    // A request that ran into the close: what it made goes now.
    if (m_bClosed)
    {
        ReleaseRecorded(made);
        return;
    }
    for (SMPosition* position = m_oHandles.GetHeadPosition(); position != nullptr;)
    {
        SMPosition* current = position;
        if (m_oHandles.GetNext(position).m_pvHandle != handle)
            continue;
        if (m_oHandles.GetAt(current).m_uiGeneration == generation)
            return;
        m_oHandles.RemoveAt(current);
        break;
    }
    m_oHandles.AddTail(made);
}

void IocLSession::ForgetHandle(void* handle)
{
    XFlatMutexGuard guard(m_pvMutex);
    if (!guard.IsAcquired())
        return;
    for (SMPosition* position = m_oHandles.GetHeadPosition(); position != nullptr;)
    {
        SMPosition* current = position;
        if (m_oHandles.GetNext(position).m_pvHandle == handle)
        {
            m_oHandles.RemoveAt(current);
            return;
        }
    }
}

uint32_t IocLSession::GetHandles(HandleAndType* entries, uint32_t capacity) const
{
    XFlatMutexGuard guard(m_pvMutex);
    CMList<HandleAndType>& handles = const_cast<CMList<HandleAndType>&>(m_oHandles);
    uint32_t count = 0;
    for (SMPosition* position = handles.GetHeadPosition(); position != nullptr; ++count)
    {
        const HandleAndType& entry = handles.GetNext(position);
        if (count < capacity && entries != nullptr)
            entries[count] = entry;
    }
    return count;
}
