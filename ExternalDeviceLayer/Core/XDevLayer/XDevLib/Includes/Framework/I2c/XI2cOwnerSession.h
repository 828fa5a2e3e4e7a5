// The owner session of a bus that one thread holds at a time (a DDC view of
// a chip, a pass-through bus, an FPGA's EDID buffer): opens by the owning
// thread nest and get the same id; another thread retries, yielding, until
// its time-out passes.
//
//   XI2cOwnerSession session(&os, "XMyBus::");
//   XI2cOwnerSession edid(&os, "XMyEdid:", XI2cOwnerSession::eFreeBusFirst, &m_iOpenCount);
//   unsigned int id = 0;
//   if (session.Open(id, 20000) == LStatus_OK)   // -1 after the time-out
//   {
//       session.IsHeldBy(id);                     // 1 on the owning thread
//       session.Close(id);
//   }
//
// The two users differ on a time-out that has already passed: with
// eDeadlineFirst the deadline is tested before each look at the bus (a 0 ms
// time-out fails at once, even on a free bus); with eFreeBusFirst the bus is
// looked at first (a 0 ms time-out still takes a free bus).
//
// One recursive mutex of its own guards the open count (its own, or the one
// given, e.g. the bus's XI2c count), the id and the owner.
#pragma once

#include <cstdint>

#include "LStatus.h"

class OsServices;
struct SHMutex;

class XI2cOwnerSession
{
public:
    enum ETimeOutRule
    {
        eDeadlineFirst,
        eFreeBusFirst,
    };

    // messagePrefix heads the wrong-id message of Close ("XMyBus::"); without
    // OsServices, or when the mutex cannot be made, the session is invalid.
    // openCount, when given, is where the count is kept.
    XI2cOwnerSession(OsServices* os, const char* messagePrefix, ETimeOutRule rule = eDeadlineFirst,
                     int* openCount = nullptr);
    ~XI2cOwnerSession();

    // 0 when the mutex could not be created.
    int IsValid() const { return m_poMutex != nullptr; }

    // 0 and the id, or -1 once timeoutMs passed (see ETimeOutRule for 0);
    // -1 on an invalid session.
    LStatus Open(unsigned int& session, unsigned int timeoutMs);
    // One level of the session: 0, or -1 for a wrong id (with the message
    // "<prefix>Close | Expected ID = ... | Received ID = ...") or a session
    // that is not open.
    LStatus Close(unsigned int session);
    // 1 when session is the open one and the calling thread holds it.
    int IsHeldBy(unsigned int session) const;

    int GetOpenCount() const;
    unsigned int GetSessionId() const;

    XI2cOwnerSession(const XI2cOwnerSession&) = delete;
    XI2cOwnerSession& operator=(const XI2cOwnerSession&) = delete;

private:
    OsServices* m_poOs;
    const char* m_szMessagePrefix;
    const ETimeOutRule m_eRule;
    SHMutex* m_poMutex;
    int m_iOwnCount;
    int& m_riOpenCount;
    unsigned int m_uiSessionId;
    uint64_t m_ulOwnerThreadId;
};
