// A reference-counter device whose time base the test sets.
//
//   SimReferenceCnt refCnt;
//   refCnt.SetTicks(0x123456789ull);
#pragma once

#include <atomic>
#include <cstdint>

#include "XDevReferenceCnt.h"

class SimReferenceCnt : public XDevReferenceCnt
{
public:
    static constexpr uint32_t sc_uiDefaultFreq = 1687500;

    SimReferenceCnt() : m_uiTicks(0), m_uiFreq(sc_uiDefaultFreq), m_eStatus(LStatus_OK) {}

    LStatus GetReferenceCnt(uint64_t& ticks) const override
    {
        if (m_eStatus.load() == LStatus_OK)
            ticks = m_uiTicks.load();
        return m_eStatus.load();
    }
    LStatus GetReferenceFreq(uint32_t& hertz) const override
    {
        if (m_eStatus.load() == LStatus_OK)
            hertz = m_uiFreq.load();
        return m_eStatus.load();
    }

    void SetTicks(uint64_t ticks) { m_uiTicks = ticks; }
    void SetFreq(uint32_t hertz) { m_uiFreq = hertz; }
    // Status of both reads from now on; nothing is written unless it is LStatus_OK.
    void SetStatus(LStatus status) { m_eStatus = status; }

private:
    std::atomic<uint64_t> m_uiTicks;
    std::atomic<uint32_t> m_uiFreq;
    std::atomic<LStatus> m_eStatus;
};
