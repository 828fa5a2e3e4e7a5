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

// Board time (64 bits) of a display's 32-bit field time stamps, which sample
// the board's reference count. Each stamp is extended against the board time
// of the one before; Seed sets that from the reference count when the field
// interrupt is switched on. Kept apart from the counter record, so a counter
// reset leaves the high half. Seed runs on the caller's thread, Extend on the
// interrupt polling thread; the last board time is atomic.
class CBoardTime
{
public:
    // now = the reference count, also kept as the last board time; false (and
    // nothing kept) when it cannot be read.
    bool Seed(const XCounterMgr* counterMgr, uint64_t& now)
    {
        if (counterMgr == nullptr || counterMgr->GetReferenceCnt(now) < 0)
            return false;
        m_ulLast = now;
        return true;
    }
    uint64_t Extend(uint32_t stamp)
    {
        const uint64_t time = XCountersVidAccess::Extend(m_ulLast.load(), stamp);
        m_ulLast = time;
        return time;
    }

private:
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
