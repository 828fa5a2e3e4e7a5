#include "IocLiveObjects.h"

#include <condition_variable>
#include <mutex>

#include "CMPointerTable.h"
#include "LAurivox.h"
#include "VlnAssert.h"
#include "XFlatSpinLock.h"

namespace
{
// A release left to the last user of a value.
struct SLeft
{
    enum EWhat : uint32_t
    {
        eNone,
        eRelease, // the releasing function of m_eKind
    };
    EWhat m_eWhat;
    IocLSession::EHandleType m_eKind;
};

struct SEntry
{
    uint32_t m_uiKinds;
    uint64_t m_uiGeneration;
    bool m_bWithdrawn; // taken out (a release or a give-back): not live meanwhile
    uint32_t m_uiUsers; // requests running that pinned the value
    SLeft m_oLeft;      // run by the last user of a taken value
    bool m_bAwaited;    // a give-back waits for the users to leave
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

// The entry of the value while it has the generation, or null.
SEntry* FindGeneration(SLiveObjects& live, const void* value, uint64_t generation)
{
    SEntry* entry = live.m_oEntries.Find(value);
    return entry != nullptr && entry->m_uiGeneration == generation ? entry : nullptr;
}

void Remove(SLiveObjects& live, const void* value, const SEntry& entry)
{
    if (entry.m_bWithdrawn)
        --live.m_uiWithdrawn;
    live.m_oEntries.Remove(value);
}

// The give-backs waiting for their buffers' users wait here; a change that
// may end such a wait (a last user leaving, the entry going or made anew)
// wakes them all, and each looks at its own entry again.
std::condition_variable& GiveBackCondition()
{
    static std::condition_variable* s_poCondition = new std::condition_variable;
    return *s_poCondition;
}

void WakeGiveBacks()
{
    // Taken once so that a give-back between its look and its wait sees it.
    {
        std::lock_guard<std::mutex> guard(IocLiveObjects::GiveBackLock());
    }
    GiveBackCondition().notify_all();
}

// Takes a live entry out for a release: now when no request uses it, else
// left to its last user. A release left behind keeps one use for its taker
// (the taker's own pin, or one added), so that the value stays while the
// taker ends its waits; RevokeAndLeave gives it back.
IocLiveObjects::ETaken TakeEntry(SLiveObjects& live, const void* value, SEntry& entry, const SLeft& left)
{
    if (entry.m_uiUsers == 0)
    {
        if (left.m_eWhat == SLeft::eNone)
        {
            // A give-back: kept, withdrawn, for its Settle.
            entry.m_bWithdrawn = true;
            ++live.m_uiWithdrawn;
        }
        else
            Remove(live, value, entry);
        return IocLiveObjects::eNow;
    }
    entry.m_bWithdrawn = true;
    ++live.m_uiWithdrawn;
    if (left.m_eWhat == SLeft::eRelease)
        entry.m_oLeft = left;
    return IocLiveObjects::eLeft;
}

// A release left to the value's other users: first ends what they wait on
// (the device layer cancels the value's waits, which then answer -12), so
// that they leave; then the taker's use goes, and the last user, maybe the
// taker, frees the value.
void RevokeAndLeave(const void* value, uint64_t generation, IocLSession::EHandleType kind)
{
    IocLSession::RevokeHandle(const_cast<void*>(value), kind);
    IocLiveObjects::Leave(value, generation);
}

// The kind of the mask's lowest bit among the entry's kinds.
IocLSession::EHandleType KindOf(uint32_t kinds)
{
    uint32_t kind = 0;
    while (kind < 31 && (kinds & (1u << kind)) == 0)
        ++kind;
    return static_cast<IocLSession::EHandleType>(kind);
}

// True while requests other than a waiting give-back use its withdrawn
// value (the entry still of that generation); marks the wait.
bool OthersUse(SLiveObjects& live, const void* value, uint64_t generation)
{
    XFlatSpinLockGuard guard(live.m_pvLock);
    SEntry* entry = FindGeneration(live, value, generation);
    if (entry == nullptr || !entry->m_bWithdrawn)
        return false;
    entry->m_bAwaited = entry->m_uiUsers != 0;
    return entry->m_bAwaited;
}
} // namespace

uint64_t IocLiveObjects::Enter(const void* value, uint32_t kindMask)
{
    if (value == nullptr)
        return 0;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    SEntry* entry = FindLive(live, value);
    if (entry == nullptr || (entry->m_uiKinds & kindMask) == 0)
        return 0;
    ++entry->m_uiUsers;
    return entry->m_uiGeneration;
}

void IocLiveObjects::Leave(const void* value, uint64_t pin)
{
    if (value == nullptr || pin == 0)
        return;
    SLeft left = {SLeft::eNone, IocLSession::eVideoOut};
    bool awaited = false;
    {
        SLiveObjects& live = Live();
        XFlatSpinLockGuard guard(live.m_pvLock);
        SEntry* entry = FindGeneration(live, value, pin);
        if (entry == nullptr || !VLN_ASSERT(entry->m_uiUsers > 0))
            return;
        if (--entry->m_uiUsers != 0)
            return;
        // A give-back's entry stays, withdrawn, for its Settle.
        awaited = entry->m_bAwaited;
        entry->m_bAwaited = false;
        left = entry->m_oLeft;
        entry->m_oLeft.m_eWhat = SLeft::eNone;
        if (left.m_eWhat == SLeft::eRelease)
            Remove(live, value, *entry);
    }
    if (awaited)
        WakeGiveBacks();
    if (left.m_eWhat == SLeft::eRelease)
        IocLSession::ReleaseHandle(const_cast<void*>(value), left.m_eKind);
}

uint64_t IocLiveObjects::Add(const void* value, IocLSession::EHandleType kind)
{
    if (value == nullptr)
        return 0;
    SLiveObjects& live = Live();
    bool awaited = false;
    uint64_t generation = 0;
    {
        XFlatSpinLockGuard guard(live.m_pvLock);
        SEntry* entry = live.m_oEntries.Find(value);
        if (entry != nullptr && !entry->m_bWithdrawn)
        {
            entry->m_uiKinds |= Bit(kind);
            return entry->m_uiGeneration;
        }
        const SEntry made = {Bit(kind), live.m_uiLastGeneration + 1, false, 0, {SLeft::eNone, kind}, false};
        if (entry != nullptr)
        {
            // Handed out anew while a give-back of it runs: the new generation
            // is not the one that give-back settles, nor the old users' pins
            // (the give-back waits for them no longer).
            awaited = entry->m_bAwaited;
            *entry = made;
            --live.m_uiWithdrawn;
        }
        else if (!live.m_oEntries.Insert(value, made))
            return 0;
        live.m_uiLastGeneration = made.m_uiGeneration;
        generation = made.m_uiGeneration;
    }
    if (awaited)
        WakeGiveBacks();
    return generation;
}

void IocLiveObjects::Forget(const void* value)
{
    if (value == nullptr)
        return;
    SLiveObjects& live = Live();
    bool awaited = false;
    {
        XFlatSpinLockGuard guard(live.m_pvLock);
        SEntry* entry = live.m_oEntries.Find(value);
        if (entry == nullptr)
            return;
        awaited = entry->m_bAwaited;
        Remove(live, value, *entry);
    }
    // A give-back waiting for the users of a buffer destroyed meanwhile.
    if (awaited)
        WakeGiveBacks();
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

IocLiveObjects::ETaken IocLiveObjects::TakePinned(const void* value, uint64_t pin, uint32_t kindMask)
{
    if (value == nullptr || pin == 0)
        return eRefused;
    SLiveObjects& live = Live();
    ETaken taken = eRefused;
    IocLSession::EHandleType kind = IocLSession::eVideoOut;
    {
        XFlatSpinLockGuard guard(live.m_pvLock);
        SEntry* entry = FindLive(live, value);
        if (entry == nullptr || entry->m_uiGeneration != pin || (entry->m_uiKinds & kindMask) == 0 ||
            !VLN_ASSERT(entry->m_uiUsers > 0))
            return eRefused;
        kind = KindOf(entry->m_uiKinds & kindMask);
        // The taker's pin goes now when it is the only user, else after its revoke.
        if (entry->m_uiUsers == 1)
            --entry->m_uiUsers;
        const SLeft left = {SLeft::eRelease, kind};
        taken = TakeEntry(live, value, *entry, left);
    }
    if (taken == eLeft)
        RevokeAndLeave(value, pin, kind);
    return taken;
}

IocLiveObjects::ETaken IocLiveObjects::TakeGeneration(const void* value, uint64_t generation,
                                                      IocLSession::EHandleType kind)
{
    if (value == nullptr || generation == 0)
        return eRefused;
    SLiveObjects& live = Live();
    ETaken taken = eRefused;
    {
        XFlatSpinLockGuard guard(live.m_pvLock);
        SEntry* entry = FindLive(live, value);
        if (entry == nullptr || entry->m_uiGeneration != generation)
            return eRefused;
        const SLeft left = {SLeft::eRelease, kind};
        taken = TakeEntry(live, value, *entry, left);
        // The taker's use while it revokes.
        if (taken == eLeft)
            ++entry->m_uiUsers;
    }
    if (taken == eLeft)
        RevokeAndLeave(value, generation, kind);
    return taken;
}

IocLiveObjects::ETaken IocLiveObjects::WithdrawPinned(const void* value, uint64_t pin)
{
    if (value == nullptr || pin == 0)
        return eRefused;
    SLiveObjects& live = Live();
    XFlatSpinLockGuard guard(live.m_pvLock);
    SEntry* entry = FindLive(live, value);
    if (entry == nullptr || entry->m_uiGeneration != pin || !VLN_ASSERT(entry->m_uiUsers > 0))
        return eRefused;
    --entry->m_uiUsers;
    // Marked in place: the step needs no memory, so Settle always finds it.
    const SLeft none = {SLeft::eNone, IocLSession::eVideoOut};
    return TakeEntry(live, value, *entry, none);
}

void IocLiveObjects::AwaitOthers(const void* value, uint64_t generation)
{
    SLiveObjects& live = Live();
    std::unique_lock<std::mutex> lock(GiveBackLock());
    while (OthersUse(live, value, generation))
        GiveBackCondition().wait(lock);
}

std::mutex& IocLiveObjects::GiveBackLock()
{
    static std::mutex* s_poLock = new std::mutex;
    return *s_poLock;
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
    if (restore)
    {
        --live.m_uiWithdrawn;
        kept->m_bWithdrawn = false;
    }
    else
        Remove(live, value, *kept);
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
    {
        XFlatSpinLockGuard guard(live.m_pvLock);
        live.m_oEntries.RemoveAll();
        live.m_uiWithdrawn = 0;
    }
    // A give-back waiting for its buffer's users waits no longer.
    WakeGiveBacks();
}

void IocLiveObjects_Forget(const void* value)
{
    IocLiveObjects::Forget(value);
}
