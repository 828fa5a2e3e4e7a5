// The IOC command table and its dispatch: which receive handler serves each
// command id of a received frame. IocMgr::Init makes the one table at each
// library load, every object family registering its commands in a fixed
// order; IocMgr::CleanUp frees it at the unload.
//
//   IocMgr::Init();                        // the library load
//   IocInBuffer in(IocBuffer::eInitAttach, request, requestSize, session);
//   IocOutBuffer out(IocBuffer::eInitNew, reply, replySize);
//   IocMgr::IoReceive(in, out);            // the handler of the request's id
//
// The table is built before any frame can arrive and only read afterwards:
// dispatch takes no lock. Init and CleanUp run alone (load and unload).
#pragma once

#include <atomic>
#include <cstdint>

#include "CMMap.h"
#include "IocBuffers.h"
#include "LStatus.h"

// Every command id, one block per object family.
enum IocCommandId : uint32_t
{
    eIocBufferBase = 0x200,
    eIocLBuffer_Create = 512,
    eIocLBuffer_UnRef = 517,
    eIocLBuffer_BeginAccess = 524,
    eIocLBuffer_EndAccess = 525,
    eIocLBuffer_GetAttributes = 528,
    eIocLBuffer_GetPlaneInfo = 530,
    eIocLBuffer_BeginAccessForUm = 571,
    eIocLBuffer_EndAccessForUm = 572,
    eIocLBuffer_GetAperture = 573,
    eIocLBuffer_BeginAccessAperture = 574,
    eIocLXBuffer_Create = 575,
    eIocLXBuffer_Destroy = 576,
    eIocLXBuffer_AssociateExternalData = 577,
    eIocLXBuffer_RetrieveBuffer = 578,
    eIocVideoOutBase = 0x300,
    eIocVideoInBase = 0x400,
    eIocBoardBase = 0x500,
    eIocAudioInBase = 0x800,
    eIocAudioOutBase = 0x900,
    eIocDebugBase = 0xB00,
    eIocLDebug_ClearTraceData = 2816,
    eIocLDebug_GetTraceData = 2817,
    eIocLDebug_GetTraceBuffSize = 2818,
    eIocLDebug_GetTraceTotalSize = 2819,
    eIocLDebug_GetTraceStringTable = 2820,
    eIocLDebug_GetTraceStringTableSize = 2821,
};

// The host's callbacks for buffers it maps for a user-mode client.
typedef LStatus (*PFN_IocBeginAccessForUm)(uint64_t buffer, uint32_t flags, uint32_t count, uint64_t* addresses);
typedef LStatus (*PFN_IocEndAccessForUm)(uint64_t buffer, uint32_t count, uint64_t* addresses);

class IocMgr
{
public:
    typedef void (*PFN_IocHandler)(IocInBuffer const& in, IocOutBuffer& out);
    typedef CMMap<uint32_t, PFN_IocHandler, uint32_t const&, PFN_IocHandler const&> CCommandTable;

    // Makes the manager and registers every family; true when the table
    // exists. A manager already there is kept.
    static bool Init();
    // Frees the manager and its table (and forgets every object the
    // replies handed out).
    static void CleanUp();

    // A second registration of an id replaces the first.
    void RegisterIo(uint32_t id, PFN_IocHandler handler);
    // Dispatches one request: before Init or after CleanUp, and for an
    // unknown id, a report and the reply untouched; a request that is not a
    // frame (no frame, wrong magic) silently.
    static void IoReceive(IocInBuffer const& in, IocOutBuffer& out);

    uint32_t GetCommandCount() const { return static_cast<uint32_t>(m_oCommandTable.GetCount()); }

    static IocMgr* ms_poInstance;

    // Stored by LIoRegisterLBufferAccessForUm; read at each request.
    static std::atomic<PFN_IocBeginAccessForUm> ms_pfnBeginAccessForUm;
    static std::atomic<PFN_IocEndAccessForUm> ms_pfnEndAccessForUm;

    IocMgr(const IocMgr&) = delete;
    IocMgr& operator=(const IocMgr&) = delete;

private:
    IocMgr();

    CCommandTable m_oCommandTable;
};

// The registration functions, in the order Init calls them. Families not in
// the library yet register nothing.
void AurivoxRegisterIoc(IocMgr& mgr);
void LBoardRegisterIoc(IocMgr& mgr);
void LBoardRegisterIocEx(IocMgr& mgr);
void LVideoOutRegisterIoc(IocMgr& mgr);
void LVideoOutRegisterIocEx(IocMgr& mgr);
void LVideoInRegisterIoc(IocMgr& mgr);
void LVideoInRegisterIocEx(IocMgr& mgr);
void LBufferRegisterIocEx(IocMgr& mgr);
void LAudioInRegisterIoc(IocMgr& mgr);
void LAudioInRegisterIocEx(IocMgr& mgr);
void LAudioOutRegisterIoc(IocMgr& mgr);
void LAudioOutRegisterIocEx(IocMgr& mgr);
void LXBufferRegisterIocEx(IocMgr& mgr);
void LDebugRegisterIocEx(IocMgr& mgr);
