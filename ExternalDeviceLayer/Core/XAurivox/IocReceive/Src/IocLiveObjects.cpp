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
    bool m_bWithdrawn; // taken out by Withdraw until Settle: not live meanwhile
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
    uint32_t m_uiWithdrawn = 0;      // entries marked withdrawn
    uint64_t m_uiLastGeneration = 0; // never reset: no generation is given twice
};

SLiveObjects& Live()
{
    // Never destroyed: an unload at the program's end (an atexit function, a
    // static object's destructor) still forgets and clears its entries.
    static SLiveObjects* s_psLive = new SLiveObjects;
    return *s_psLive;
}

// The entry of a live value (not withdrawn), or null.
SEntry* FindLive(SLiveObjects& live, const void* value)
{
    SEntry* entry = live.m_oEntries.Find(value);
    return entry != nullptr && !entry->m_bWithdrawn ? entry : nullptr;
}
} // namespace

uint64_t IocLiveObjects::Add(const void* value, IocLSession::EHandleType kind)
{
    if (value == nullptr)
        return 0;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    SEntry* entry = live.m_oEntries.Find(value);
    if (entry != nullptr && !entry->m_bWithdrawn)
    {
        entry->m_uiKinds |= Bit(kind);
        return entry->m_uiGeneration;
    }
    const SEntry made = {Bit(kind), live.m_uiLastGeneration + 1, false};
    if (entry != nullptr)
    {
        // Handed out anew while a give-back of it runs: the new generation
        // is not the one that give-back settles.
        *entry = made;
        --live.m_uiWithdrawn;
    }
    else if (!live.m_oEntries.Insert(value, made))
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
    const SEntry* entry = live.m_oEntries.Find(value);
    if (entry == nullptr)
        return;
    if (entry->m_bWithdrawn)
        --live.m_uiWithdrawn;
    live.m_oEntries.Remove(value);
}

bool IocLiveObjects::Contains(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return false;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* entry = FindLive(live, value);
    return entry != nullptr && (entry->m_uiKinds & kindMask) != 0;
}

bool IocLiveObjects::Take(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return false;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    const SEntry* entry = FindLive(live, value);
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
    const SEntry* entry = FindLive(live, value);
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
    SEntry* entry = FindLive(live, value);
    if (entry == nullptr || (entry->m_uiKinds & kindMask) == 0)
        return 0;
    // Marked in place: the step needs no memory, so Settle always finds it.
    entry->m_bWithdrawn = true;
    ++live.m_uiWithdrawn;
    return entry->m_uiGeneration;
}

void IocLiveObjects::Settle(const void* value, uint64_t generation, bool restore)
{
    if (value == nullptr || generation == 0)
        return;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    SEntry* kept = live.m_oEntries.Find(value);
    if (kept == nullptr || !kept->m_bWithdrawn || kept->m_uiGeneration != generation)
        return;
    --live.m_uiWithdrawn;
    if (restore)
        kept->m_bWithdrawn = false;
    else
        live.m_oEntries.Remove(value);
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
    return live.m_oEntries.GetCount() - live.m_uiWithdrawn;
}

void IocLiveObjects::Clear()
{
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    live.m_oEntries.RemoveAll();
    live.m_uiWithdrawn = 0;
}

void IocLiveObjects_Forget(const void* value)
{
    IocLiveObjects::Forget(value);
}
