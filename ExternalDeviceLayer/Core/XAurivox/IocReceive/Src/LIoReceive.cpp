#include "LIoReceive.h"

#include <atomic>

#include "CMPointerTable.h"
#include "IocBuffers.h"
#include "IocInterface.h"
#include "IocLSession.h"
#include "IocMgr.h"
#include "VlnAssert.h"
#include "XFlatSpinLock.h"

namespace
{
// The uses of one open session: twice the number of requests running on it,
// plus 1 once it is closed. Uses are taken under the open sessions' lock
// (where the closed mark is also set, so no use is taken after it); they are
// given back without the lock, and the one that leaves a closed session
// unused removes it and frees the session, which releases what it holds.
struct SSessionUse
{
    std::atomic<uint32_t> m_uiState{0};
};
const uint32_t sc_uiClosed = 1;
const uint32_t sc_uiOneUse = 2;

// The sessions LIoOpen handed out and the last use after LIoClose has not
// freed.
struct SOpenSessions
{
    SOpenSessions() : m_pvLock(XFlatSpinLock_Create()) {}
    ~SOpenSessions() { XFlatSpinLock_Destroy(m_pvLock); }

    void* m_pvLock;
    CMPointerTable<SSessionUse*> m_oSessions;
};

SOpenSessions& OpenSessions()
{
    // Never destroyed: a session may be closed at the program's end (an
    // atexit function, a static object's destructor).
    static SOpenSessions* s_psOpen = new SOpenSessions;
    return *s_psOpen;
}

// Takes a use of a session that is open and not closed; close marks it
// closed from then on. Null for any other value.
SSessionUse* Enter(const IocLSession* session, bool close)
{
    SOpenSessions& open = OpenSessions();
    XFlatSpinLockGuard guard(open.m_pvLock);
    SSessionUse** found = open.m_oSessions.Find(session);
    if (found == nullptr)
        return nullptr;
    SSessionUse* use = *found;
    if ((use->m_uiState.load(std::memory_order_relaxed) & sc_uiClosed) != 0)
        return nullptr;
    use->m_uiState.fetch_add(sc_uiOneUse | (close ? sc_uiClosed : 0), std::memory_order_relaxed);
    return use;
}

// Gives a use back; true when it was the last one of a closed session, which
// the caller then frees.
bool Leave(const IocLSession* session, SSessionUse* use)
{
    const uint32_t before = use->m_uiState.fetch_sub(sc_uiOneUse, std::memory_order_acq_rel);
    if (!VLN_ASSERT(before >= sc_uiOneUse))
        return false;
    if (before != (sc_uiOneUse | sc_uiClosed))
        return false;
    {
        SOpenSessions& open = OpenSessions();
        XFlatSpinLockGuard guard(open.m_pvLock);
        open.m_oSessions.Remove(session);
    }
    delete use;
    return true;
}
} // namespace

LStatus LIoOpen(LDEVICE_OBJECT* device, IocLSession** session)
{
    if (!VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(session != nullptr))
        return LStatus_FAIL;
    OsServices* os = nullptr;
    if (!VLN_ASSERT(LDevice_GetOsServices(device, &os) == LStatus_OK && os != nullptr))
        return LStatus_FAIL;
    // The session keeps nothing of the board: it may outlive it.
    IocLSession* created = new IocLSession;
    // A session that cannot guard its list would record nothing it made.
    if (!VLN_ASSERT(created->IsValid()))
    {
        delete created;
        return LStatus_OUT_OF_MEMORY;
    }
    SSessionUse* use = new SSessionUse;
    bool registered = false;
    {
        SOpenSessions& open = OpenSessions();
        XFlatSpinLockGuard guard(open.m_pvLock);
        registered = open.m_oSessions.Insert(created, use);
    }
    if (!VLN_ASSERT(registered))
    {
        delete use;
        delete created;
        return LStatus_FAIL;
    }
    *session = created;
    return LStatus_OK;
}

void LIoReceive(IocLSession* session, void* request, uint32_t requestSize, void* reply, uint32_t replySize)
{
    // No header fits: nothing is written.
    if (!VLN_ASSERT(reply != nullptr && replySize >= IocBuffer::sc_uiHeaderSize))
        return;
    // Under 28 bytes a request is not a frame (it has no magic to read).
    if (requestSize < IocBuffer::sc_uiHeaderSize)
        request = nullptr;
    IocOutBuffer out(IocBuffer::eInitNew, reply, replySize);
    SSessionUse* use = nullptr;
    if (session != nullptr && !VLN_ASSERT((use = Enter(session, false)) != nullptr))
    {
        out < LStatus_INVALID_PARAM;
        return;
    }
    IocInBuffer in(IocBuffer::eInitAttach, request, requestSize, session);
    IocMgr::IoReceive(in, out);
    if (use != nullptr && Leave(session, use))
        delete session;
}

LStatus LIoClose(IocLSession* session)
{
    SSessionUse* use = session != nullptr ? Enter(session, true) : nullptr;
    if (use == nullptr)
        return LStatus_INVALID_PARAM;
    // Closed from here: a request still running may be inside a call on an
    // object the session recorded, so the release waits for its leave.
    if (Leave(session, use))
        delete session;
    return LStatus_OK;
}

void LIoRegisterLBufferAccessForUm(PFN_IocBeginAccessForUm begin, PFN_IocEndAccessForUm end)
{
    IocMgr::ms_pfnBeginAccessForUm = begin;
    IocMgr::ms_pfnEndAccessForUm = end;
}
