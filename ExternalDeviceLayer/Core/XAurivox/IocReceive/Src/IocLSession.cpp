#include "IocLSession.h"

#include "IocInterface.h"
#include "IocLiveObjects.h"
#include "OsServices.h"
#include "VlnAssert.h"

namespace
{
const unsigned sc_uiWaitForever = 0xFFFFFFFF;

template <class H> LStatus Release(LStatus (*release)(H*), void* handle)
{
    if (release == nullptr)
        return LStatus_UNSUPPORTED;
    return release(static_cast<H*>(handle));
}
} // namespace

IocLSession::IocLSession(OsServices& os) : m_poOs(&os), m_poMutex(nullptr), m_oHandles(10)
{
    VLN_ASSERT(m_poOs->Mutex_Create(m_poMutex) && m_poMutex != nullptr);
}

IocLSession::~IocLSession()
{
    {
        OsMutexGuard guard(*m_poOs, m_poMutex, sc_uiWaitForever);
        for (SMPosition* position = m_oHandles.GetTailPosition(); position != nullptr;)
        {
            const HandleAndType entry = m_oHandles.GetPrev(position);
            // Closed through another session, or destroyed by the device
            // layer: the value may name another object by now.
            if (IocLiveObjects::Contains(entry.m_pvHandle, IocLiveObjects::Bit(IocLiveObjects::EKind(entry.m_eType))))
                ReleaseHandle(entry.m_pvHandle, entry.m_eType);
        }
        m_oHandles.RemoveAll();
    }
    if (m_poMutex != nullptr)
        m_poOs->Mutex_Destroy(m_poMutex);
}

LStatus IocLSession::ReleaseHandle(void* handle, EHandleType type)
{
    if (type > eXBuffer)
        return LStatus_INVALID_PARAM;
    // A release is a closing command: the value is no longer handed out.
    IocLiveObjects::Forget(handle);
    LStatus status = LStatus_INVALID_PARAM;
    switch (type)
    {
    case eVideoOut:
        status = LVideoOut_ReleaseHandle(static_cast<LHandleVideoOut*>(handle));
        break;
    case eVideoIn:
        status = LVideoIn_ReleaseHandle(static_cast<LHandleVideoIn*>(handle));
        break;
    case eBuffer:
        status = LBuffer_Destroy(static_cast<LBUFFER_OBJECT*>(handle));
        break;
    case eI2c:
        status = Release(LBoard_CloseI2c, handle);
        break;
    case eIo:
        status = Release(LBoard_CloseIo, handle);
        break;
    case eHotPlugQueue:
        status = Release(LBoard_DestroyHotPlugEventQueue, handle);
        break;
    case eAudioIn:
        status = LAudioIn_ReleaseHandle(static_cast<LHandleAudioIn*>(handle));
        break;
    case eAudioOut:
        status = LAudioOut_ReleaseHandle(static_cast<LHandleAudioOut*>(handle));
        break;
    case eXBuffer:
        status = LXBuffer_Destroy(nullptr, static_cast<LBUFFER_OBJECT*>(handle));
        break;
    default:
        break;
    }
    return status;
}

void IocLSession::RecordHandle(void* handle, EHandleType type)
{
    OsMutexGuard guard(*m_poOs, m_poMutex, sc_uiWaitForever);
    if (!guard.IsAcquired() || handle == nullptr)
        return;
    for (SMPosition* position = m_oHandles.GetHeadPosition(); position != nullptr;)
        if (m_oHandles.GetNext(position).m_pvHandle == handle)
            return;
    m_oHandles.AddTail(HandleAndType{handle, type});
}

void IocLSession::ForgetHandle(void* handle)
{
    OsMutexGuard guard(*m_poOs, m_poMutex, sc_uiWaitForever);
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
    OsMutexGuard guard(*m_poOs, m_poMutex, sc_uiWaitForever);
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
