/*
 * Lets one thread at a time own a bus, under a random nonzero session id that the owner can open
 * again without waiting. Open either deepens the calling thread's own session or polls until the
 * count is zero; Close takes one level off and forgets the id and thread at zero. Count, id and
 * owner thread change together under one mutex, and the count may live in the caller's own
 * variable.
 */
#include "XI2cOwnerSession.h"

#include "OsServices.h"

// With a null openCount the reference binds to the internal counter; otherwise the caller's
// integer is used directly and must outlive this object.
XI2cOwnerSession::XI2cOwnerSession(OsServices* os, const char* messagePrefix, ETimeOutRule rule, int* openCount)
    : m_poOs(os), m_szMessagePrefix(messagePrefix), m_eRule(rule), m_poMutex(nullptr), m_iOwnCount(0),
      m_riOpenCount(openCount != nullptr ? *openCount : m_iOwnCount), m_uiSessionId(0), m_ulOwnerThreadId(0)
{
    if (os == nullptr || !os->Mutex_Create(m_poMutex))
        m_poMutex = nullptr;
}

XI2cOwnerSession::~XI2cOwnerSession()
{
    if (m_poMutex != nullptr)
        m_poOs->Mutex_Destroy(m_poMutex);
}

LStatus XI2cOwnerSession::Open(unsigned int& session, unsigned int timeoutMs)
{
    if (m_poMutex == nullptr)
        return LStatus_FAIL;
    const uint64_t self = OsServices::GetCurrentThreadId();
    {
        OsMutexGuard guard(*m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
        // Reentry is settled before the deadline is looked at, so the owner gets in even with a
        // timeout of 0.
        if (m_riOpenCount > 0 && OsServices::IsThreadIdEqual(m_ulOwnerThreadId, self))
        {
            ++m_riOpenCount;
            session = m_uiSessionId;
            return LStatus_OK;
        }
    }

    const uint64_t deadline = OsServices::GetTimeInMs() + static_cast<uint64_t>(timeoutMs);
    for (;;)
    {
        // With a timeout of 0 this rule fails before the first try, while eFreeBusFirst still
        // makes one attempt.
        if (m_eRule == eDeadlineFirst && OsServices::GetTimeInMs() >= deadline)
            return LStatus_FAIL;
        {
            OsMutexGuard guard(*m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
            if (m_riOpenCount == 0)
            {
                // 0 stands for no session.
                unsigned int id = 0;
                while (id == 0)
                    id = OsServices::GetRandom();
                m_uiSessionId = id;
                m_ulOwnerThreadId = self;
                m_riOpenCount = 1;
                session = id;
                return LStatus_OK;
            }
        }
        if (m_eRule == eFreeBusFirst && OsServices::GetTimeInMs() >= deadline)
            return LStatus_FAIL;
        // The guard has ended here, so the owner can take the mutex and close while this thread
        // waits.
        m_poOs->SleepMilliSeconds(0);
    }
}

LStatus XI2cOwnerSession::Close(unsigned int session)
{
    if (m_poMutex == nullptr)
        return LStatus_FAIL;
    OsMutexGuard guard(*m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    LStatus status = LStatus_FAIL;
    if (session != m_uiSessionId)
    {
        OsServices::WriteErrorMsg("%s%s | Expected ID = 0x%08X | Received ID = 0x%08X \n", m_szMessagePrefix, "Close",
                                  m_uiSessionId, session);
    }
    else if (m_riOpenCount > 0)
    {
        --m_riOpenCount;
        status = LStatus_OK;
    }
    // After two opens the count goes 2, 1, 0, and only the second Close clears the id and owner.
    if (m_riOpenCount == 0)
    {
        m_uiSessionId = 0;
        m_ulOwnerThreadId = 0;
    }
    return status;
}

int XI2cOwnerSession::IsHeldBy(unsigned int session) const
{
    if (m_poMutex == nullptr || session == 0)
        return 0;
    OsMutexGuard guard(*m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    return m_riOpenCount > 0 && session == m_uiSessionId &&
                   OsServices::IsThreadIdEqual(m_ulOwnerThreadId, OsServices::GetCurrentThreadId())
               ? 1
               : 0;
}

int XI2cOwnerSession::GetOpenCount() const
{
    if (m_poMutex == nullptr)
        return 0;
    OsMutexGuard guard(*m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    return m_riOpenCount;
}

unsigned int XI2cOwnerSession::GetSessionId() const
{
    if (m_poMutex == nullptr)
        return 0;
    OsMutexGuard guard(*m_poOs, m_poMutex, OsServices::sc_uiWaitForever);
    return m_uiSessionId;
}
