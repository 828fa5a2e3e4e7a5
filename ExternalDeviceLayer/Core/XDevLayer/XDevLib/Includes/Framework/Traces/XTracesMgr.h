// The trace ring of a board context: trace records stored back to back in a
// fixed block; the oldest are overwritten (and counted) when it is full, and a
// record equal to the newest one only raises the newest one's repeat count.
//
// Positions: records lie back to back and never straddle the end of the ring.
// While the write position is above the oldest position, the oldest position
// is 0 and the records held are [0, write position); otherwise they are
// [oldest position, end-of-data mark) followed by [0, write position).
//
// Any thread may record; one spin lock guards the ring, its positions, the
// overwritten count, the two views and the disabled thread.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "OsServices.h"
#include "XObject.h"
#include "XTrace.h"
#include "XTraceStr.h"

class XTracesMgr : public XObject
{
public:
    // Smallest ring the positions stay consistent in: three largest records.
    static constexpr unsigned int sc_uiMinTotalSize = 3 * XTrace::sc_uiMaxSize;

    // A smaller capacity leaves the recorder invalid, recording nothing.
    XTracesMgr(OsServices& os, unsigned int totalSize);
    ~XTracesMgr() override;

    // Records the trace and, for a status other than 0, its status record.
    // Always 1.
    virtual int Add(XTrace const& trace, LStatus status);

    // Stores or folds one record. Always 1.
    int AddTrace(XTrace const& trace);
    // Empties the ring; the overwritten count is kept. 1.
    int ClearTraceBuffer();
    // Bytes held.
    unsigned int GetTraceSize();
    // Copies the records held, oldest first and whole records only, into
    // destination. size: the room of the destination on entry, the bytes
    // copied on return; overwritten: the number of records overwritten since
    // creation, i.e. the number of the first record held. 0 (outputs
    // untouched) for a null destination or an empty ring.
    int GetTraceBuff(unsigned char* destination, unsigned int& size, unsigned long& overwritten);
    unsigned int GetTraceTotalSize() const;

    // The calling thread's records are dropped until it enables them again;
    // one thread at a time. 1 done, 0 refused.
    int DisableTrace();
    int EnableTrace();

    // Filter hooks; accept every record.
    int StoreFilter(XTrace const& trace);
    int MessageFilter(XTrace const& trace);

    static const SXTraceString* GetTraceStringTable();
    static unsigned int GetTraceStringTableSize();

    XTracesMgr(const XTracesMgr&) = delete;
    XTracesMgr& operator=(const XTracesMgr&) = delete;

protected:
    unsigned int HeldBytes() const;
    unsigned int CountRecords(unsigned int begin, unsigned int end) const;
    unsigned int WholeRecords(unsigned int begin, unsigned int end, unsigned int room) const;

    OsServices* m_poOsServices;
    unsigned int m_uiTotalSize;
    unsigned char* m_pucBuffer;
    unsigned int m_uiStartIndex;
    unsigned int m_uiLastIndex;
    unsigned int m_uiEndOfListIndex;
    unsigned int m_uiValidByteCnt;
    uint64_t m_ulOverwrittenCnt;
    XTrace m_oLastTrace;
    XTrace m_oFirstTrace;
    uint64_t m_ulDisabledThreadId;
    SHSpinLock* m_hSpinLock;
};
