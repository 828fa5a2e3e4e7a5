// The server's error log: the last errors of the server, read by the client
// one by one, oldest first. 16 entries in a ring; equal read and write indices
// mean empty, so at most 15 are readable and a new error past that drops the
// oldest. Each error is also written to the system log.
//
// Any thread adds, the main thread reads: one spin lock guards the entries and
// both indices, so each AddError and GetOldestError acts as one step; the
// system-log line is written after the lock is released.
#pragma once

#include <cstdint>

#include "OsServices.h"

class PAVOErrorLogger
{
public:
    static const uint32_t sc_uiEntryCount = 16;
    static const uint32_t sc_uiFunctionSize = 128;

    PAVOErrorLogger();
    ~PAVOErrorLogger();

    // Records the error (the function name cut to 127 characters); 0.
    int AddError(unsigned long timeMs, const char* function, unsigned short line, int code);
    // 1 and the oldest entry, which leaves the log; 0 (outputs untouched) when empty.
    uint32_t GetOldestError(unsigned long* timeMs, char (*function)[sc_uiFunctionSize], unsigned short* line,
                            int* code);

    PAVOErrorLogger(const PAVOErrorLogger&) = delete;
    PAVOErrorLogger& operator=(const PAVOErrorLogger&) = delete;

private:
    struct SEntry
    {
        uint64_t uiTimeMs;
        char szFunction[sc_uiFunctionSize];
        uint16_t usLine;
        int32_t iCode;
    };

    OsServices m_oOs;
    SEntry m_aEntries[sc_uiEntryCount];
    uint32_t m_uiReadIndex;
    uint32_t m_uiWriteIndex;
    SHSpinLock* m_poLock;
};
