#include "LIoReceive.h"

#include "CMMap.h"
#include "IocBuffers.h"
#include "IocInterface.h"
#include "IocLSession.h"
#include "VlnAssert.h"
#include "XFlatSpinLock.h"

namespace
{
// The sessions LIoOpen handed out and LIoClose has not freed: the requests
// running on each, and whether it is closed.
struct SSessionUse
{
    uint32_t m_uiUses;
    bool m_bClosed;
};

struct SOpenSessions
{
    SOpenSessions() : m_pvLock(XFlatSpinLock_Create()) {}
    ~SOpenSessions() { XFlatSpinLock_Destroy(m_pvLock); }

    void* m_pvLock;
    CMMap<const void*, SSessionUse, const void* const&, SSessionUse const&> m_oSessions;
};

SOpenSessions& OpenSessions()
{
    static SOpenSessions s_oOpen;
    return s_oOpen;
}

// Takes a use of a session that is open and not closed; close marks it
// closed from then on. False for any other value.
bool Enter(const IocLSession* session, bool close)
{
    SOpenSessions& open = OpenSessions();
    XFlatSpinLockGuard guard(open.m_pvLock);
    auto* pair = open.m_oSessions.PLookup(session);
    if (pair == nullptr || pair->m_value.m_bClosed)
        return false;
    ++pair->m_value.m_uiUses;
    pair->m_value.m_bClosed = close;
    return true;
}

// Gives a use back; true when it was the last one of a closed session, which
// the caller then frees.
bool Leave(const IocLSession* session)
{
    SOpenSessions& open = OpenSessions();
    XFlatSpinLockGuard guard(open.m_pvLock);
    auto* pair = open.m_oSessions.PLookup(session);
    if (!VLN_ASSERT(pair != nullptr && pair->m_value.m_uiUses != 0))
        return false;
    if (--pair->m_value.m_uiUses != 0 || !pair->m_value.m_bClosed)
        return false;
    open.m_oSessions.RemoveKey(session);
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
    {
        SOpenSessions& open = OpenSessions();
        XFlatSpinLockGuard guard(open.m_pvLock);
        open.m_oSessions[created] = SSessionUse{0, false};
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
    if (session != nullptr && !VLN_ASSERT(Enter(session, false)))
    {
        out < LStatus_INVALID_PARAM;
        return;
    }
    IocInBuffer in(IocBuffer::eInitAttach, request, requestSize, session);
    IocMgr::IoReceive(in, out);
    if (session != nullptr && Leave(session))
        delete session;
}

LStatus LIoClose(IocLSession* session)
{
    if (session == nullptr || !Enter(session, true))
        return LStatus_INVALID_PARAM;
    session->Close();
    if (Leave(session))
        delete session;
    return LStatus_OK;
}

void LIoRegisterLBufferAccessForUm(PFN_IocBeginAccessForUm begin, PFN_IocEndAccessForUm end)
{
    IocMgr::ms_pfnBeginAccessForUm = begin;
    IocMgr::ms_pfnEndAccessForUm = end;
}
