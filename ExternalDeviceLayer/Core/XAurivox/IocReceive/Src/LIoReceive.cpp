#include "LIoReceive.h"

#include "CMMap.h"
#include "IocBuffers.h"
#include "IocInterface.h"
#include "IocLSession.h"
#include "VlnAssert.h"
#include "XFlatSpinLock.h"

namespace
{
// The sessions LIoOpen handed out and LIoClose has not closed.
struct SOpenSessions
{
    SOpenSessions() : m_pvLock(XFlatSpinLock_Create()) {}
    ~SOpenSessions() { XFlatSpinLock_Destroy(m_pvLock); }

    void* m_pvLock;
    CMMap<const void*, int, const void* const&, int const&> m_oSessions;
};

SOpenSessions& OpenSessions()
{
    static SOpenSessions s_oOpen;
    return s_oOpen;
}

bool IsOpen(const IocLSession* session)
{
    SOpenSessions& open = OpenSessions();
    XFlatSpinLockGuard guard(open.m_pvLock);
    int unused = 0;
    return open.m_oSessions.Lookup(session, unused) != 0;
}

// True when the session was open (and is closed from now on).
bool Close(const IocLSession* session)
{
    SOpenSessions& open = OpenSessions();
    XFlatSpinLockGuard guard(open.m_pvLock);
    return open.m_oSessions.RemoveKey(session) != 0;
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
    IocLSession* created = new IocLSession(*os);
    {
        SOpenSessions& open = OpenSessions();
        XFlatSpinLockGuard guard(open.m_pvLock);
        open.m_oSessions[created] = 1;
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
    if (session != nullptr && !VLN_ASSERT(IsOpen(session)))
    {
        out < LStatus_INVALID_PARAM;
        return;
    }
    IocInBuffer in(IocBuffer::eInitAttach, request, requestSize, session);
    IocMgr::IoReceive(in, out);
}

LStatus LIoClose(IocLSession* session)
{
    if (session == nullptr || !Close(session))
        return LStatus_INVALID_PARAM;
    delete session;
    return LStatus_OK;
}

void LIoRegisterLBufferAccessForUm(PFN_IocBeginAccessForUm begin, PFN_IocEndAccessForUm end)
{
    IocMgr::ms_pfnBeginAccessForUm = begin;
    IocMgr::ms_pfnEndAccessForUm = end;
}
