#include "IocChannelHandleLock.h"

#include <new>

#include "CMList.h"
#include "CMPointerTable.h"

namespace
{
// A channel: its board, the kind of its handles and its index.
struct SChannel
{
    const void* m_pvDevice;
    IocLSession::EHandleType m_eKind;
    uint32_t m_uiIndex;
    std::mutex* m_poLock;
};

struct STable
{
    std::mutex m_oGuard;                  // the channels and the notes, for a look-up's few steps
    CMList<SChannel> m_oChannels;         // one per channel opened since the start: a few
    CMPointerTable<std::mutex*> m_oNotes; // a live channel handle's lock
    std::mutex m_oFallback;
};

STable& Table()
{
    // Never destroyed: a session closed at the program's end (an atexit
    // function, a static object's destructor) still releases through it.
    static STable* s_psTable = new STable;
    return *s_psTable;
}
} // namespace

std::mutex& IocChannelHandleLock::Of(const void* device, IocLSession::EHandleType kind, uint32_t index)
{
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.m_oGuard);
    for (SMPosition* position = table.m_oChannels.GetHeadPosition(); position != nullptr;)
    {
        const SChannel& channel = table.m_oChannels.GetNext(position);
        if (channel.m_pvDevice == device && channel.m_eKind == kind && channel.m_uiIndex == index)
            return *channel.m_poLock;
    }
    std::mutex* lock = new (std::nothrow) std::mutex;
    if (lock == nullptr)
        return table.m_oFallback;
    if (table.m_oChannels.AddTail(SChannel{device, kind, index, lock}) == nullptr)
    {
        delete lock;
        return table.m_oFallback;
    }
    return *lock;
}

bool IocChannelHandleLock::Remember(const void* handle, std::mutex& lock)
{
    if (handle == nullptr)
        return true;
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.m_oGuard);
    if (std::mutex** noted = table.m_oNotes.Find(handle))
    {
        *noted = &lock;
        return true;
    }
    return table.m_oNotes.Insert(handle, &lock);
}

std::mutex& IocChannelHandleLock::TakeFor(const void* handle)
{
    STable& table = Table();
    std::lock_guard<std::mutex> guard(table.m_oGuard);
    std::mutex** noted = handle != nullptr ? table.m_oNotes.Find(handle) : nullptr;
    if (noted == nullptr)
        return table.m_oFallback;
    std::mutex* lock = *noted;
    table.m_oNotes.Remove(handle);
    return *lock;
}
