// The owner session of a bus that one thread holds at a time (a DDC view of
// a chip, a pass-through bus): opens by the owning thread nest and get the
// same id; another thread retries, yielding, until its time-out passes.
//
//   XI2cOwnerSession session(os, "XMyBus::");
//   unsigned int id = 0;
//   if (session.Open(id, 20000) == LStatus_OK)   // -1 after the time-out
//   {
//       session.IsHeldBy(id);                     // 1 on the owning thread
//       session.Close(id);
//   }
//
// One recursive mutex of its own guards the open count, the id and the owner.
#pragma once

#include <cstdint>

#include "LStatus.h"

class OsServices;
struct SHMutex;

class XI2cOwnerSession
{
public:
    // messagePrefix heads the wrong-id message of Close ("XMyBus::").
    XI2cOwnerSession(OsServices& os, const char* messagePrefix);
    ~XI2cOwnerSession();

    // 0 when the mutex could not be created.
    int IsValid() const { return m_poMutex != nullptr; }

    // 0 and the id, or -1 once timeoutMs passed (0: one look only when
    // another thread holds the bus).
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
    OsServices& m_roOs;
    const char* m_szMessagePrefix;
    SHMutex* m_poMutex;
    int m_iOpenCount;
    unsigned int m_uiSessionId;
    uint64_t m_ulOwnerThreadId;
};
