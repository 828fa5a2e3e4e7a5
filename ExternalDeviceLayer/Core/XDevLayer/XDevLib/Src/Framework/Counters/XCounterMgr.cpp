/*
 * Hands out 64-bit counters from a table of fixed size and keeps each value as separate low and
 * high words, the low ones optionally in an array the caller supplies. Reservations grow from both
 * ends of the table towards each other, and an id is the base plus the table index. Updates and
 * reads turn the id back into an index and refuse one outside both reserved ranges. One spin lock
 * covers reserving, updating and reading.
 */
#include "XCounterMgr.h"

#include "OsServices.h"
#include "VlnTools.h"
#include "XDevReferenceCnt.h"
#include "XFlatSpinLock.h"

XCounterMgr::XCounterMgr(XDevReferenceCnt* referenceCounter, uint32_t* sharedLowWords, uint32_t count, uint32_t base)
    : m_poReferenceCnt(referenceCounter), m_bIsShared(1), m_puiLowWords(nullptr), m_puiHighWords(nullptr),
      m_uiCount(count), m_uiBase(base), m_uiReg(0), m_uiHw(0), m_pvSpinLock(XFlatSpinLock_Create())
{
    if (sharedLowWords != nullptr && count != 0)
    {
        m_puiLowWords = sharedLowWords;
    }
    else
    {
        // Without a usable shared array the passed count gives way to the default, and the
        // destructor frees the low words too.
        m_bIsShared = 0;
        m_uiCount = sc_uiDefaultCount;
        m_puiLowWords = new uint32_t[m_uiCount];
    }
    m_puiHighWords = new uint32_t[m_uiCount];
    for (uint32_t i = 0; i < m_uiCount; ++i)
    {
        m_puiLowWords[i] = 0;
        m_puiHighWords[i] = 0;
    }
}

XCounterMgr::~XCounterMgr()
{
    if (!m_bIsShared)
        delete[] m_puiLowWords;
    delete[] m_puiHighWords;
    XFlatSpinLock_Destroy(m_pvSpinLock);
}

int XCounterMgr::ReserveCounterLUID(uint64_t& counterId, uint32_t& index, int fromBottom)
{
    XFlatSpinLockGuard guard(m_pvSpinLock);
    // The two ends have met once the sum reaches the count, so no index is left for either.
    if (m_uiHw + m_uiReg >= m_uiCount)
        return 0;
    if (fromBottom)
    {
        index = m_uiHw;
        ++m_uiHw;
    }
    else
    {
        // With a count of 8 and two already taken from the top (7 and 6), this gives 5.
        index = m_uiCount - m_uiReg - 1;
        ++m_uiReg;
    }
    counterId = static_cast<uint32_t>(m_uiBase + index);
    return 1;
}

bool XCounterMgr::IsReserved(uint32_t index) const
{
    return index < m_uiHw || (m_uiCount - m_uiReg <= index && index < m_uiCount);
}

int XCounterMgr::UpdateCounter(uint64_t counterId, uint64_t value)
{
    // An id below the base wraps around: base 100 and id 99 give 0xFFFFFFFF, which IsReserved
    // refuses.
    uint32_t index = static_cast<uint32_t>(counterId) - m_uiBase;
    XFlatSpinLockGuard guard(m_pvSpinLock);
    if (!IsReserved(index))
    {
        OsServices::WriteErrorMsg(
            "XCounterMgr::UpdateCounter: Trying to update counter %d that wasn't reserved (hw=%d, reg=%d, cnt=%d)\n",
            static_cast<int>(index), static_cast<int>(m_uiHw), static_cast<int>(m_uiReg), static_cast<int>(m_uiCount));
        return 0;
    }
    m_puiLowWords[index] = static_cast<uint32_t>(value);
    m_puiHighWords[index] = static_cast<uint32_t>(value >> 32);
    return 1;
}

int XCounterMgr::GetCounterValue(uint64_t counterId, uint64_t& value)
{
    uint32_t index = static_cast<uint32_t>(counterId) - m_uiBase;
    XFlatSpinLockGuard guard(m_pvSpinLock);
    if (!IsReserved(index))
    {
        OsServices::WriteErrorMsg(
            "XCounterMgr::GetCounterValue: Trying to get counter %d that wasn't reserved (hw=%d, reg=%d, cnt=%d)\n",
            static_cast<int>(index), static_cast<int>(m_uiHw), static_cast<int>(m_uiReg), static_cast<int>(m_uiCount));
        return 0;
    }
    value = (static_cast<uint64_t>(m_puiHighWords[index]) << 32) | m_puiLowWords[index];
    return 1;
}

LStatus XCounterMgr::GetReferenceCnt(uint64_t& ticks) const
{
    if (m_poReferenceCnt == nullptr)
        return LStatus_UNSUPPORTED;
    return m_poReferenceCnt->GetReferenceCnt(ticks);
}

LStatus XCounterMgr::GetReferenceFreq(uint32_t& hertz) const
{
    if (m_poReferenceCnt == nullptr)
        return LStatus_UNSUPPORTED;
    return m_poReferenceCnt->GetReferenceFreq(hertz);
}
