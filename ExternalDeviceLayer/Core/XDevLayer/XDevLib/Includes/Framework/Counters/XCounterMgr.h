// The board's table of 64-bit counters addressed by counter id (base + entry),
// reserved from the bottom or the top of the table and never given back, and
// the forwarding of reference-counter reads to the reference-counter device.
//
// Values are written from interrupt handlers and read from callers' threads:
// both halves of an entry are read and written under one spin lock, so a
// reader never sees half of an update.
#pragma once

#include <cstdint>

#include "LStatus.h"

class XDevReferenceCnt;

class XCounterMgr
{
public:
    static constexpr uint32_t sc_uiDefaultCount = 128;

    // With a shared table and a nonzero count the low words live in that table
    // (cleared here); otherwise the manager keeps 128 counters of its own.
    XCounterMgr(XDevReferenceCnt* referenceCounter, uint32_t* sharedLowWords, uint32_t count, uint32_t base);
    virtual ~XCounterMgr();

    // 1 reserved, 0 table full.
    virtual int ReserveCounterLUID(uint64_t& counterId, uint32_t& index, int fromBottom);
    // 1 stored, 0 refused (counter not reserved, with a message).
    virtual int UpdateCounter(uint64_t counterId, uint64_t value);
    // 1 read, 0 refused (counter not reserved, with a message).
    virtual int GetCounterValue(uint64_t counterId, uint64_t& value);

    // -10 without a reference-counter device.
    LStatus GetReferenceCnt(uint64_t& ticks) const;
    LStatus GetReferenceFreq(uint32_t& hertz) const;

    uint32_t GetCount() const { return m_uiCount; }
    uint32_t GetBase() const { return m_uiBase; }
    int IsShared() const { return m_bIsShared; }

    XCounterMgr(const XCounterMgr&) = delete;
    XCounterMgr& operator=(const XCounterMgr&) = delete;

private:
    bool IsReserved(uint32_t index) const;

    XDevReferenceCnt* m_poReferenceCnt;
    int32_t m_bIsShared;
    uint32_t* m_puiLowWords;
    uint32_t* m_puiHighWords;
    uint32_t m_uiCount;
    uint32_t m_uiBase;
    uint32_t m_uiReg;   // reserved from the top
    uint32_t m_uiHw;    // reserved from the bottom
    void* m_pvSpinLock; // spin lock of the flat OS layer
};
