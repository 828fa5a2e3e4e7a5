/*
 * Keeps the latest trace records in a fixed ring of bytes, dropping the oldest to make room and
 * folding an immediate repeat into a counter. Records have varying lengths and are never split:
 * one that does not fit before the end goes to offset 0, and m_uiValidByteCnt marks where the data
 * above it stops. Readers get whole records, oldest first, plus the number dropped so far. The
 * ring's state is guarded by one spin lock, and the private helpers that walk it expect the caller
 * to hold it.
 */
#include "XTracesMgr.h"

#include <new>

#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{

// The ring's two consistency checks are reported under these line numbers,
// which readers of the error channel know them by.
const int sc_iEvictCheckLine = 197;
const int sc_iReadCheckLine = 342;

// Reports a failed check but leaves the reaction to the caller: eviction logs and goes on, reading
// gives up.
inline bool CheckAt(bool condition, int line)
{
    if (!condition)
        VlnAssertReport(__FILE__, line);
    return condition;
}

} // namespace

// A failed step leaves m_pucBuffer null and the object invalid. Adding then quietly does nothing
// and still returns 1, so code that traces need not check.
XTracesMgr::XTracesMgr(OsServices& os, unsigned int totalSize)
    : m_poOsServices(&os), m_uiTotalSize(totalSize), m_pucBuffer(nullptr), m_uiStartIndex(0), m_uiLastIndex(0),
      m_uiEndOfListIndex(0), m_uiValidByteCnt(0), m_ulOverwrittenCnt(0), m_ulDisabledThreadId(0), m_hSpinLock(nullptr)
{
    if (!VLN_ASSERT(os.SpinLock_Create(m_hSpinLock)))
    {
        m_hSpinLock = nullptr;
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(totalSize >= sc_uiMinTotalSize))
    {
        m_bIsValid = 0;
        return;
    }
    m_pucBuffer = new (std::nothrow) unsigned char[totalSize];
    if (!VLN_ASSERT(m_pucBuffer != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    VlnTools_memset(m_pucBuffer, 0, totalSize);
    // Both views must point into the ring from the start, because AddTrace reads and updates
    // records through them.
    m_oLastTrace.UpdateTraceCode(m_pucBuffer);
    m_oFirstTrace.UpdateTraceCode(m_pucBuffer);
}

XTracesMgr::~XTracesMgr()
{
    delete[] m_pucBuffer;
    if (m_hSpinLock != nullptr)
        m_poOsServices->SpinLock_Destroy(m_hSpinLock);
}

int XTracesMgr::Add(XTrace const& trace, LStatus status)
{
    int result = AddTrace(trace);
    // The status record follows under the same code. The lock is taken separately for each of the
    // two, so another thread's record can land between them.
    if (status != LStatus_OK)
        result = AddTrace(XTrace(status, trace.GetCode())) && result;
    return result;
}

int XTracesMgr::AddTrace(XTrace const& trace)
{
    if (m_pucBuffer == nullptr)
        return 1;
    const uint64_t thread = OsServices::GetCurrentThreadId();
    const unsigned int size = trace.GetSize();

    OsSpinLockGuard guard(*m_poOsServices, m_hSpinLock);
    // Mutes just the thread that called DisableTrace; others go on recording. The muted caller
    // still gets 1.
    if (m_ulDisabledThreadId != 0 && OsServices::IsThreadIdEqual(m_ulDisabledThreadId, thread))
        return 1;

    // An end index of 0 alone is not enough: a ring filled exactly to its end also has it, but
    // with m_uiValidByteCnt at the total. Without this test a first record of all zeros would
    // match the cleared buffer and be lost as a repeat.
    const bool empty = m_uiEndOfListIndex == 0 && m_uiValidByteCnt == 0;
    if (!empty && trace == m_oLastTrace)
    {
        // The stored record keeps the time and thread of its first occurrence.
        m_oLastTrace.IncreaseRepetitionCounter();
        return 1;
    }

    const uint64_t now = OsServices::GetRawTimeInNs();
    unsigned int offset = m_uiEndOfListIndex;
    // With 100 bytes and records of 30, three end at 90; the fourth would reach 120, so the mark
    // becomes 90 and it goes to 0. The loop below then drops the first record and the start moves
    // to 30.
    if (static_cast<uint64_t>(offset) + size > m_uiTotalSize)
    {
        // Wrap: the record goes to 0. When the ring was wrapped already, the
        // records from the oldest position to the end-of-data mark are dropped
        // here; they count as overwritten so that readers number records right.
        if (!empty && !(m_uiEndOfListIndex > m_uiStartIndex))
            m_ulOverwrittenCnt += CountRecords(m_uiStartIndex, m_uiValidByteCnt);
        m_uiValidByteCnt = offset;
        m_uiStartIndex = 0;
        m_oFirstTrace.UpdateTraceCode(m_pucBuffer);
        offset = 0;
    }

    // Evict the held records the new one overwrites.
    while (m_uiStartIndex >= offset && m_uiStartIndex < offset + size && m_uiStartIndex != m_uiLastIndex)
    {
        // The length is read while m_oFirstTrace still views the record being dropped; the view
        // moves on at the end of the pass.
        m_uiStartIndex += m_oFirstTrace.GetSize();
        ++m_ulOverwrittenCnt;
        if (!CheckAt(m_uiValidByteCnt != 0, sc_iEvictCheckLine))
            OsServices::WriteErrorMsg("XTraceProblem m_uiStartIndex=%d, m_uiLastIndex=%d, uiNextIndex=%d, "
                                      "m_uiValidByteCnt=%d, m_uiEndOfListIndex=%d, uiNewTraceSizeInByte=%d\n",
                                      m_uiStartIndex, m_uiLastIndex, offset, m_uiValidByteCnt, m_uiEndOfListIndex,
                                      size);
        // Past the end mark there is no record, so the oldest one is at the bottom of the ring.
        if (m_uiStartIndex >= m_uiValidByteCnt)
            m_uiStartIndex = 0;
        m_oFirstTrace.UpdateTraceCode(m_pucBuffer + m_uiStartIndex);
    }

    m_uiLastIndex = offset;
    VlnTools_memcpy(m_pucBuffer + offset, trace.GetData(), size);
    m_oLastTrace.UpdateTraceCode(m_pucBuffer + offset);
    // Stamps the stored copy, as the caller's trace is const. It must follow the copy, which would
    // overwrite the time and thread.
    m_oLastTrace.Stamp(now, thread);
    m_uiEndOfListIndex = offset + size;
    // An exact fit moves the write position to 0 at once; the mark at the total then tells this
    // full ring from an empty one.
    if (m_uiEndOfListIndex == m_uiTotalSize)
    {
        m_uiEndOfListIndex = 0;
        m_uiValidByteCnt = m_uiTotalSize;
    }
    return 1;
}

// The overwritten count and a thread's mute are left as they are.
int XTracesMgr::ClearTraceBuffer()
{
    if (m_pucBuffer == nullptr)
        return 1;
    OsSpinLockGuard guard(*m_poOsServices, m_hSpinLock);
    VlnTools_memset(m_pucBuffer, 0, m_uiTotalSize);
    m_oLastTrace.UpdateTraceCode(m_pucBuffer);
    m_oFirstTrace.UpdateTraceCode(m_pucBuffer);
    m_uiStartIndex = 0;
    m_uiLastIndex = 0;
    m_uiEndOfListIndex = 0;
    m_uiValidByteCnt = 0;
    return 1;
}

// When the end is not above the start, the data is in two parts. Start 30, end 30 and mark 90 give
// 30 + 90 - 30 = 90 bytes; an empty ring has all three at 0 and gives 0.
unsigned int XTracesMgr::HeldBytes() const
{
    if (m_uiEndOfListIndex > m_uiStartIndex)
        return m_uiEndOfListIndex - m_uiStartIndex;
    return m_uiEndOfListIndex + m_uiValidByteCnt - m_uiStartIndex;
}

unsigned int XTracesMgr::GetTraceSize()
{
    if (m_pucBuffer == nullptr)
        return 0;
    OsSpinLockGuard guard(*m_poOsServices, m_hSpinLock);
    return HeldBytes();
}

// begin must be the start of a record, since each step relies on the formats found there.
unsigned int XTracesMgr::CountRecords(unsigned int begin, unsigned int end) const
{
    unsigned int count = 0;
    for (unsigned int at = begin; at < end; at += XTrace::GetSizeOf(m_pucBuffer + at))
        ++count;
    return count;
}

// Returns bytes, not records: with 30-byte records and room for 70 it gives 60.
unsigned int XTracesMgr::WholeRecords(unsigned int begin, unsigned int end, unsigned int room) const
{
    unsigned int at = begin;
    while (at < end)
    {
        unsigned int size = XTrace::GetSizeOf(m_pucBuffer + at);
        if (at + size > end || at + size - begin > room)
            break;
        at += size;
    }
    return at - begin;
}

// On entry size is the room in destination, on return the bytes copied. A result of 0, for a null
// pointer or an empty ring, leaves both outputs unchanged. Reading removes nothing, and when room
// is short the newest records are the ones left out.
int XTracesMgr::GetTraceBuff(unsigned char* destination, unsigned int& size, unsigned long& overwritten)
{
    if (destination == nullptr || m_pucBuffer == nullptr)
        return 0;
    OsSpinLockGuard guard(*m_poOsServices, m_hSpinLock);
    if (HeldBytes() == 0)
        return 0;

    unsigned int firstBegin = m_uiStartIndex;
    unsigned int firstEnd = m_uiEndOfListIndex;
    unsigned int secondEnd = 0;
    // The data is in two parts: the older from the start to the mark, the newer from 0 to the end
    // index.
    if (!(m_uiEndOfListIndex > m_uiStartIndex))
    {
        if (!CheckAt(m_uiStartIndex <= m_uiValidByteCnt, sc_iReadCheckLine))
            return 0;
        firstEnd = m_uiValidByteCnt;
        secondEnd = m_uiEndOfListIndex;
    }

    const unsigned int room = size;
    unsigned int copied = 0;
    unsigned int first = firstEnd - firstBegin;
    if (first + secondEnd > room)
        first = WholeRecords(firstBegin, firstEnd, room);
    VlnTools_memcpy(destination, m_pucBuffer + firstBegin, first);
    copied = first;
    // The newer part is added only after the older went in whole; otherwise the output would have
    // a gap in the middle.
    if (first == firstEnd - firstBegin && secondEnd != 0)
    {
        unsigned int second = secondEnd;
        if (copied + second > room)
            second = WholeRecords(0, secondEnd, room - copied);
        VlnTools_memcpy(destination + copied, m_pucBuffer, second);
        copied += second;
    }
    size = copied;
    // Also the number, counted from 0, of the first record returned, as that many were dropped
    // before it.
    overwritten = m_ulOverwrittenCnt;
    return 1;
}

unsigned int XTracesMgr::GetTraceTotalSize() const
{
    return m_uiTotalSize;
}

// One thread at a time can be muted. A second call fails, even from the same thread, so calls do
// not nest and a single EnableTrace ends the mute.
int XTracesMgr::DisableTrace()
{
    if (m_hSpinLock == nullptr)
        return 0;
    const uint64_t thread = OsServices::GetCurrentThreadId();
    OsSpinLockGuard guard(*m_poOsServices, m_hSpinLock);
    if (m_ulDisabledThreadId != 0)
        return 0;
    m_ulDisabledThreadId = thread;
    return 1;
}

int XTracesMgr::EnableTrace()
{
    if (m_hSpinLock == nullptr)
        return 0;
    const uint64_t thread = OsServices::GetCurrentThreadId();
    OsSpinLockGuard guard(*m_poOsServices, m_hSpinLock);
    // Only the thread that muted itself can lift the mute.
    if (m_ulDisabledThreadId == 0 || !OsServices::IsThreadIdEqual(m_ulDisabledThreadId, thread))
        return 0;
    m_ulDisabledThreadId = 0;
    return 1;
}

int XTracesMgr::StoreFilter(XTrace const&)
{
    return 1;
}

int XTracesMgr::MessageFilter(XTrace const&)
{
    return 1;
}

const SXTraceString* XTracesMgr::GetTraceStringTable()
{
    return XTraceStr::GetTraceStringTable();
}

// In bytes, as XTraceStr gives it, not in entries.
unsigned int XTracesMgr::GetTraceStringTableSize()
{
    return XTraceStr::GetTraceStringTableSize();
}
