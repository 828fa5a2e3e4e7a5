#include "IocLiveObjects.h"

#include "CMMap.h"
#include "LAurivox.h"
#include "XFlatSpinLock.h"

namespace
{
typedef CMMap<const void*, uint32_t, const void* const&, uint32_t const&> CObjectMap;

struct SLiveObjects
{
    SLiveObjects() : m_pvLock(XFlatSpinLock_Create()) { m_oObjects.InitHashTable(257); }
    ~SLiveObjects() { XFlatSpinLock_Destroy(m_pvLock); }

    void* m_pvLock;
    CObjectMap m_oObjects; // value -> mask of kinds
};

SLiveObjects& Live()
{
    static SLiveObjects s_oLive;
    return s_oLive;
}
} // namespace

void IocLiveObjects::Add(const void* value, EKind kind)
{
    if (value == nullptr)
        return;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    uint32_t kinds = 0;
    live.m_oObjects.Lookup(value, kinds);
    live.m_oObjects[value] = kinds | Bit(kind);
}

void IocLiveObjects::Forget(const void* value)
{
    if (value == nullptr)
        return;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    live.m_oObjects.RemoveKey(value);
}

bool IocLiveObjects::Contains(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return false;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    uint32_t kinds = 0;
    return live.m_oObjects.Lookup(value, kinds) != 0 && (kinds & kindMask) != 0;
}

bool IocLiveObjects::IsDevice(const void* value)
{
    if (value == nullptr)
        return false;
    uint32_t count = Aurivox_GetDeviceCount();
    for (uint32_t i = 0; i < count; ++i)
        if (Aurivox_GetDevice(i) == value)
            return true;
    return false;
}

uint32_t IocLiveObjects::GetCount()
{
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    return static_cast<uint32_t>(live.m_oObjects.GetCount());
}

void IocLiveObjects::Clear()
{
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    live.m_oObjects.RemoveAll();
}

void IocLiveObjects_Forget(const void* value)
{
    IocLiveObjects::Forget(value);
}
