#include "LLiveSet.h"

#include "XFlatSpinLock.h"

std::atomic<LLiveSet::PFN_RemovalHook> LLiveSet::ms_pfnRemovalHook{nullptr};

LLiveSet::LLiveSet() : m_pvLock(XFlatSpinLock_Create()) {}

LLiveSet::~LLiveSet()
{
    XFlatSpinLock_Destroy(m_pvLock);
}

bool LLiveSet::Add(const void* object, uint32_t tag)
{
    XFlatSpinLockGuard guard(m_pvLock);
    return m_oObjects.Insert(object, tag);
}

bool LLiveSet::RunIfLive(const void* value, uint32_t tag, void (*f)(void* context), void* context) const
{
    if (value == nullptr)
        return false;
    XFlatSpinLockGuard guard(m_pvLock);
    const uint32_t* found = m_oObjects.Find(value);
    if (found == nullptr || *found != tag)
        return false;
    f(context);
    return true;
}

void LLiveSet::Remove(const void* object)
{
    XFlatSpinLockGuard guard(m_pvLock);
    m_oObjects.Remove(object);
    // Under the lock: a new object at the same address is added only after.
    PFN_RemovalHook hook = ms_pfnRemovalHook.load();
    if (hook != nullptr)
        hook(object);
}

void LLiveSet::SetRemovalHook(PFN_RemovalHook hook)
{
    ms_pfnRemovalHook.store(hook);
}

void LLiveSet::NotifyWithdrawn(const void* object)
{
    PFN_RemovalHook hook = ms_pfnRemovalHook.load();
    if (hook != nullptr)
        hook(object);
}

bool LLiveSet::Lookup(const void* value, uint32_t& tag) const
{
    if (value == nullptr)
        return false;
    XFlatSpinLockGuard guard(m_pvLock);
    const uint32_t* found = m_oObjects.Find(value);
    if (found == nullptr)
        return false;
    tag = *found;
    return true;
}

bool LLiveSet::Contains(const void* value) const
{
    uint32_t tag = 0;
    return Lookup(value, tag);
}

uint32_t LLiveSet::GetCount() const
{
    XFlatSpinLockGuard guard(m_pvLock);
    return static_cast<uint32_t>(m_oObjects.GetCount());
}
