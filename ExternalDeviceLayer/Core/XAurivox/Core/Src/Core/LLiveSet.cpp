/*
 * Keeps a table of live object addresses, each with a tag, behind one spin lock, so that a raw
 * pointer can be checked without being dereferenced. Add lists an object; Remove and TakeFirst
 * take it out through RemoveLocked, which tells the hook shared by all sets. Lookup copies the tag
 * out, while RunIfLive acts on the object before the lock is let go.
 */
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
    // Still under the lock: a concurrent Remove waits until f returns, so the object stays listed
    // throughout.
    f(context);
    return true;
}

void LLiveSet::Remove(const void* object)
{
    XFlatSpinLockGuard guard(m_pvLock);
    RemoveLocked(object);
}

void LLiveSet::RemoveLocked(const void* object)
{
    // Taken out already (TakeFirst), or never in: nothing to tell.
    if (!m_oObjects.Remove(object))
        return;
    // Under the lock: a new object at the same address is added only after.
    PFN_RemovalHook hook = ms_pfnRemovalHook.load();
    if (hook != nullptr)
        hook(object);
}

const void* LLiveSet::TakeFirst(bool (*match)(const void* object, void* context), void* context)
{
    XFlatSpinLockGuard guard(m_pvLock);
    const void* found = nullptr;
    // The walk visits every entry, so the null test keeps the first match and skips match for the
    // rest. Removal waits until the walk is over, which leaves the table unchanged during it.
    m_oObjects.ForEach(
        [&](const void* object, const uint32_t&)
        {
            if (found == nullptr && match(object, context))
                found = object;
        });
    if (found != nullptr)
        RemoveLocked(found);
    return found;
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
