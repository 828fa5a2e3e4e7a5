/*
 * Maps command ids to handlers in one process-wide table and runs the handler for each incoming
 * request. Init creates the instance and has every family's registration fill the table through
 * RegisterIo; IoReceive then looks up the id of a valid input buffer and calls what it finds. Init
 * has to come before the first IoReceive, and CleanUp after the last.
 */
#include "IocMgr.h"

#include "IocLiveObjects.h"
#include "VlnAssert.h"

IocMgr* IocMgr::ms_poInstance = nullptr;
std::atomic<PFN_IocBeginAccessForUm> IocMgr::ms_pfnBeginAccessForUm{nullptr};
std::atomic<PFN_IocEndAccessForUm> IocMgr::ms_pfnEndAccessForUm{nullptr};

namespace
{
// 17 buckets; nodes in blocks of 10.
const unsigned int sc_uiCommandBuckets = 17;

void (*const sc_apfnRegistrations[])(IocMgr&) = {
    AurivoxRegisterIoc,    LBoardRegisterIoc,      LBoardRegisterIocEx,   LVideoOutRegisterIoc, LVideoOutRegisterIocEx,
    LVideoInRegisterIoc,   LVideoInRegisterIocEx,  LBufferRegisterIocEx,  LAudioInRegisterIoc,  LAudioInRegisterIocEx,
    LAudioOutRegisterIoc,  LAudioOutRegisterIocEx, LXBufferRegisterIocEx, LDebugRegisterIocEx,
};
} // namespace

IocMgr::IocMgr()
{
    m_oCommandTable.InitHashTable(sc_uiCommandBuckets);
}

bool IocMgr::Init()
{
    if (ms_poInstance != nullptr)
        return true;
    ms_poInstance = new IocMgr;
    for (auto registration : sc_apfnRegistrations)
        registration(*ms_poInstance);
    return true;
}

void IocMgr::CleanUp()
{
    if (ms_poInstance == nullptr)
        return;
    delete ms_poInstance;
    ms_poInstance = nullptr;
    // The live objects sit in a registry of their own, so deleting the instance leaves them; Clear
    // forgets the entries without releasing the objects.
    IocLiveObjects::Clear();
}

void IocMgr::RegisterIo(uint32_t id, PFN_IocHandler handler)
{
    m_oCommandTable[id] = handler;
}

void IocMgr::IoReceive(IocInBuffer const& in, IocOutBuffer& out)
{
    IocMgr* mgr = ms_poInstance;
    if (!VLN_ASSERT(mgr != nullptr))
        return;
    if (!in.IsValid())
        return;
    PFN_IocHandler handler = nullptr;
    if (!VLN_ASSERT(mgr->m_oCommandTable.Lookup(in.GetCommandId(), handler) && handler != nullptr))
        return;
    handler(in, out);
}
