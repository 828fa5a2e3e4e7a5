// Reading the counter ring of the display engines, whose records keep the
// field count in m_uiCounter, the flip count in m_uiWord2 and the top-field
// flag in m_uiWord0, and extending their 32-bit hardware counts to 64 bits.
#pragma once

#include <atomic>
#include <cstdint>

#include "LStatus.h"
#include "XCounterMgr.h"
#include "XCountersVid.h"

namespace XCountersVidAccess
{
// A 32-bit hardware count extended to 64 bits against the previous value: a
// low half below the previous one has wrapped.
inline uint64_t Extend(uint64_t previous, uint32_t low)
{
    uint64_t high = previous >> 32;
    if (low < static_cast<uint32_t>(previous))
        ++high;
    return (high << 32) | low;
}

// A 32-bit hardware count extended to the 64-bit value nearest base (at
// most 2^31 below or above it); never below 0, where the count had not
// started: then extended as Extend does.
inline uint64_t Nearest(uint64_t base, uint32_t low)
{
    const int64_t difference = static_cast<int32_t>(low - static_cast<uint32_t>(base));
    if (difference < 0 && base < static_cast<uint64_t>(-difference))
        return Extend(base, low);
    return base + static_cast<uint64_t>(difference);
}

// Board time (64 bits) of a display's 32-bit field time stamps, which sample
// the board's reference count. Seed reads the reference count when the field
// interrupt is switched on; the first stamp after it is the board time
// nearest that count (a signed 32-bit difference), since the first field may
// have begun just before the switch-on and be dispatched after it. Every
// later stamp is extended against the board time of the one before (a low
// half below the previous one has wrapped). Kept apart from the counter
// record, so a counter reset leaves the high half. Seed runs on the caller's
// thread, Extend on the interrupt polling thread: the seed is handed over in
// one atomic word, the last board time is atomic.
class CBoardTime
{
public:
    // now = the reference count, kept as the seed for the next stamp; false
    // (and nothing kept) when it cannot be read.
    bool Seed(const XCounterMgr* counterMgr, uint64_t& now)
    {
        if (counterMgr == nullptr || counterMgr->GetReferenceCnt(now) < 0)
            return false;
        m_ulSeed = now;
        return true;
    }
    uint64_t Extend(uint32_t stamp)
    {
        const uint64_t seed = m_ulSeed.exchange(sc_ulNoSeed);
        const uint64_t time =
            seed != sc_ulNoSeed ? Nearest(seed, stamp) : XCountersVidAccess::Extend(m_ulLast.load(), stamp);
        m_ulLast = time;
        return time;
    }

private:
    // No reference count reaches it (2^64 ticks).
    static constexpr uint64_t sc_ulNoSeed = ~0ull;

    std::atomic<uint64_t> m_ulSeed{sc_ulNoSeed};
    std::atomic<uint64_t> m_ulLast{0};
};

// The newest record's counts, time stamp and top-field flag.
inline LStatus GetCounters(const XCountersVid& counters, uint64_t& fields, uint64_t& flips, uint64_t& time,
                           int& topField)
{
    const XCountersVid::SCounterData record = counters.GetCurrentCounterData();
    fields = record.m_uiCounter;
    flips = record.m_uiWord2;
    time = record.m_uiTimeStamp;
    topField = static_cast<int>(static_cast<uint32_t>(record.m_uiWord0));
    return LStatus_OK;
}

// The id of the published field counter; LStatus_FAIL when none is published.
inline LStatus GetFieldCounterLUID(const XCountersVid& counters, uint64_t& luid)
{
    return counters.GetFieldLUID(luid) ? LStatus_OK : LStatus_FAIL;
}
} // namespace XCountersVidAccess
