// The server's error log; see PAVOErrorLogger.h.
#include "PAVOErrorLogger.h"

#include "VlnTools.h"

// Both indices start at 0, which is the empty state. The lock pointer is null until
// SpinLock_Create sets it, and the destructor tests for that.
PAVOErrorLogger::PAVOErrorLogger() : m_oOs(), m_aEntries(), m_uiReadIndex(0), m_uiWriteIndex(0), m_poLock(nullptr)
{
    m_oOs.SpinLock_Create(m_poLock);
}

PAVOErrorLogger::~PAVOErrorLogger()
{
    if (m_poLock != nullptr)
        m_oOs.SpinLock_Destroy(m_poLock);
}

int PAVOErrorLogger::AddError(unsigned long timeMs, const char* function, unsigned short line, int code)
{
    // A null name becomes an empty string, since both the copy and the %s below need a real one.
    const char* name = function != nullptr ? function : "";
    {
        OsSpinLockGuard guard(m_oOs, m_poLock);
        SEntry& entry = m_aEntries[m_uiWriteIndex];
        VlnTools_strcpy_s(entry.szFunction, sc_uiFunctionSize, name);
        entry.uiTimeMs = timeMs;
        entry.usLine = line;
        entry.iCode = code;
        m_uiWriteIndex = (m_uiWriteIndex + 1) % sc_uiEntryCount;
        // With read at 0 and write at 15 the ring is full; the next error moves write to 0, so
        // read moves to 1. Without this step the equal indices would mean empty and hide every
        // entry.
        if (m_uiWriteIndex == m_uiReadIndex)
            m_uiReadIndex = (m_uiReadIndex + 1) % sc_uiEntryCount;
    }
    OsServices::SysLog("ERROR: %s (%d) error=0x%x", name, static_cast<int>(line), static_cast<unsigned>(code));
    return 0;
}

uint32_t PAVOErrorLogger::GetOldestError(unsigned long* timeMs, char (*function)[sc_uiFunctionSize],
                                         unsigned short* line, int* code)
{
    OsSpinLockGuard guard(m_oOs, m_poLock);
    if (m_uiReadIndex == m_uiWriteIndex)
        return 0;
    const SEntry& entry = m_aEntries[m_uiReadIndex];
    // Each output is optional, but the entry is consumed even when all of them are null.
    if (timeMs != nullptr)
        *timeMs = static_cast<unsigned long>(entry.uiTimeMs);
    if (function != nullptr)
        VlnTools_memcpy(*function, entry.szFunction, sc_uiFunctionSize);
    if (line != nullptr)
        *line = entry.usLine;
    if (code != nullptr)
        *code = entry.iCode;
    // The index moves only after the copies, as this gives the slot up for reuse by AddError.
    m_uiReadIndex = (m_uiReadIndex + 1) % sc_uiEntryCount;
    return 1;
}
