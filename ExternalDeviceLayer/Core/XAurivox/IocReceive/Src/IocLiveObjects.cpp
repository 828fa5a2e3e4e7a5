#include "IocLiveObjects.h"

#include "CMPointerTable.h"
#include "LAurivox.h"
#include "XFlatSpinLock.h"

namespace
{
struct SEntry
{
    uint32_t m_uiKinds;
    uint64_t m_uiGeneration;
};

// The registry's container, value -> entry. The registry reaches it only
// through these few operations, so its kind can change alone.
class CEntryTable
{
public:
    // The entry of the value, or null (valid until the next change).
    SEntry* Find(const void* value) { return m_oMap.Find(value); }
    bool Insert(const void* value, const SEntry& entry) { return m_oMap.Insert(value, entry); }
    void Remove(const void* value) { m_oMap.Remove(value); }
    void RemoveAll() { m_oMap.RemoveAll(); }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_oMap.GetCount()); }

private:
    CMPointerTable<SEntry> m_oMap; // grows with the entries
};

struct SLiveObjects
{
    SLiveObjects() : m_pvLock(XFlatSpinLock_Create()) {}
    ~SLiveObjects() { XFlatSpinLock_Destroy(m_pvLock); }

    void* m_pvLock;
    CEntryTable m_oEntries;
    CEntryTable m_oWithdrawn; // entries kept aside by Withdraw until Settle
    uint64_t m_uiLastGeneration = 0; // never reset: no generation is given twice
};

SLiveObjects& Live()
{
    // Never destroyed: an unload at the program's end (an atexit function, a
    // static object's destructor) still forgets and clears its entries.
    static SLiveObjects* s_psLive = new SLiveObjects;
    return *s_psLive;
}
} // namespace

uint64_t IocLiveObjects::Add(const void* value, IocLSession::EHandleType kind)
{
    if (value == nullptr)
        return 0;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    SEntry* entry = live.m_oEntries.Find(value);
    if (entry != nullptr)
    {
        entry->m_uiKinds |= Bit(kind);
        return entry->m_uiGeneration;
    }
    const SEntry made = {Bit(kind), live.m_uiLastGeneration + 1};
    if (!live.m_oEntries.Insert(value, made))
        return 0;
    live.m_uiLastGeneration = made.m_uiGeneration;
    return made.m_uiGeneration;
}

void IocLiveObjects::Forget(const void* value)
{
    if (value == nullptr)
        return;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    live.m_oEntries.Remove(value);
    live.m_oWithdrawn.Remove(value);
}

bool IocLiveObjects::Contains(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return false;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* entry = live.m_oEntries.Find(value);
    return entry != nullptr && (entry->m_uiKinds & kindMask) != 0;
}

bool IocLiveObjects::Take(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return false;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* entry = live.m_oEntries.Find(value);
    if (entry == nullptr || (entry->m_uiKinds & kindMask) == 0)
        return false;
    live.m_oEntries.Remove(value);
    return true;
}

bool IocLiveObjects::TakeGeneration(const void* value, uint64_t generation)
{
    if (value == nullptr || generation == 0)
        return false;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* entry = live.m_oEntries.Find(value);
    if (entry == nullptr || entry->m_uiGeneration != generation)
        return false;
    live.m_oEntries.Remove(value);
    return true;
}

uint64_t IocLiveObjects::Withdraw(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return 0;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* entry = live.m_oEntries.Find(value);
    if (entry == nullptr || (entry->m_uiKinds & kindMask) == 0)
        return 0;
    const SEntry kept = *entry;
    live.m_oEntries.Remove(value);
    // Without room to keep it the value stays out, as after a Take.
    live.m_oWithdrawn.Insert(value, kept);
    return kept.m_uiGeneration;
}

void IocLiveObjects::Settle(const void* value, uint64_t generation, bool restore)
{
    if (value == nullptr || generation == 0)
        return;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* kept = live.m_oWithdrawn.Find(value);
    if (kept == nullptr || kept->m_uiGeneration != generation)
        return;
    const SEntry entry = *kept;
    live.m_oWithdrawn.Remove(value);
    if (restore && live.m_oEntries.Find(value) == nullptr)
        live.m_oEntries.Insert(value, entry);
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
    return live.m_oEntries.GetCount();
}

void IocLiveObjects::Clear()
{
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    live.m_oEntries.RemoveAll();
    live.m_oWithdrawn.RemoveAll();
}

void IocLiveObjects_Forget(const void* value)
{
    IocLiveObjects::Forget(value);
}
