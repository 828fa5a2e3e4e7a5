#include "IocLSession.h"

#include <mutex>

#include "IocChannelHandleLock.h"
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
    m_oIndex.RemoveAll();
}

void IocLSession::ReleaseRecorded(const HandleAndType& entry)
{
    // Taken out of the live objects in the same step as the check: a close
    // through another session cannot release it as well.
    // While a request uses it, its last user releases it.
    if (IocLiveObjects::TakeGeneration(entry.m_pvHandle, entry.m_uiGeneration, entry.m_eType) == IocLiveObjects::eNow)
        ReleaseHandle(entry.m_pvHandle, entry.m_eType);
}

LStatus IocLSession::ReleaseHandle(void* handle, EHandleType type)
{
    // Every release of a channel's handle this layer makes outside a closing
    // command passes here: a session's close, a release left to the last
    // user, a maker undoing a handle it could not register.
    if (!IocChannelHandleLock::Covers(type))
        return CallRelease(handle, type);
    return ReleaseHandleUnder(handle, type, IocChannelHandleLock::TakeFor(handle));
}

LStatus IocLSession::ReleaseHandleUnder(void* handle, EHandleType type, std::mutex& channelLock)
{
    std::lock_guard<std::mutex> guard(channelLock);
    return CallRelease(handle, type);
}

LStatus IocLSession::CallRelease(void* handle, EHandleType type)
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

void IocLSession::RevokeHandle(void* handle, EHandleType type)
{
    // Not a creation nor a release: no channel handle lock. A buffer, an
    // I2C bus or an I/O pin has no wait without end.
    LStatus status = LStatus_OK;
    switch (type)
    {
    case eVideoOut:
        status = LVideoOut_CancelWaits(static_cast<LHandleVideoOut*>(handle));
        break;
    case eVideoIn:
        status = LVideoIn_CancelWaits(static_cast<LHandleVideoIn*>(handle));
        break;
    case eAudioIn:
        status = LAudioIn_CancelWaits(static_cast<LHandleAudioIn*>(handle));
        break;
    case eAudioOut:
        status = LAudioOut_CancelWaits(static_cast<LHandleAudioOut*>(handle));
        break;
    case eHotPlugQueue:
        status = LBoard_CancelHotPlugEventQueue(static_cast<LHandleHotPlug*>(handle));
        break;
    default:
        break;
    }
    // A refused stop is reported; the queue is cancelled all the same, the
    // channel runs on (its field and buffer waits end as it goes on), and
    // the release left to the last user stops it again.
    VLN_ASSERT(status >= 0);
}

bool IocLSession::RecordHandle(void* handle, EHandleType type, uint64_t generation)
{
    if (handle == nullptr)
        return true;
    XFlatMutexGuard guard(m_pvMutex);
    // Unguarded, the list is never edited: the maker releases the object.
    if (!VLN_ASSERT(guard.IsAcquired()))
        return false;
    const HandleAndType made = {handle, type, generation};
    // A request that ran into the close: what it made goes now.
    if (m_bClosed)
    {
        ReleaseRecorded(made);
        return true;
    }
    if (SMPosition** existing = m_oIndex.Find(handle))
    {
        if (m_oHandles.GetAt(*existing).m_uiGeneration == generation)
            return true;
        m_oHandles.RemoveAt(*existing);
        m_oIndex.Remove(handle);
    }
    SMPosition* position = m_oHandles.AddTail(made);
    if (position == nullptr)
        return false;
    if (!m_oIndex.Insert(handle, position))
    {
        m_oHandles.RemoveAt(position);
        return false;
    }
    return true;
}

void IocLSession::ForgetHandle(void* handle)
{
    XFlatMutexGuard guard(m_pvMutex);
    if (!guard.IsAcquired())
        return;
    // One entry per value: the oldest match is the only one.
    if (SMPosition** position = m_oIndex.Find(handle))
    {
        m_oHandles.RemoveAt(*position);
        m_oIndex.Remove(handle);
    }
}

uint32_t IocLSession::GetHandles(HandleAndType* entries, uint32_t capacity) const
{
    XFlatMutexGuard guard(m_pvMutex);
    if (!guard.IsAcquired())
        return 0;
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
