// The IOC command table, dispatch, entry points and sessions over the
// recording fake of the interface.
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "IocFakeFixture.h"
#include "IocLSession.h"
#include "MFCTypesTestSupport.h"

// Mutex creations of the flat layer fail on demand: the executable is linked
// with -Wl,--wrap=_Z23OsServices_Mutex_CreatePv. A failure armed on one thread
// is met only by that thread's next creations.
namespace
{
thread_local unsigned t_uiFailMutexCreations = 0;
} // namespace
extern "C" int __real__Z23OsServices_Mutex_CreatePv(void* handle);
extern "C" int __wrap__Z23OsServices_Mutex_CreatePv(void* handle)
{
    if (t_uiFailMutexCreations != 0)
    {
        --t_uiFailMutexCreations;
        return 0;
    }
    return __real__Z23OsServices_Mutex_CreatePv(handle);
}

namespace
{
struct IocReceiveTest : IocFakeFixture
{
};

TEST_F(IocReceiveTest, InitRegistersTheBuiltFamilies)
{
    ASSERT_NE(nullptr, IocMgr::ms_poInstance);
    // Boards (43: the fake offers their functions), buffers (10),
    // memory-manager buffers (4), debug traces (6), video outputs (56),
    // video inputs (31), audio inputs (31), audio outputs (24).
    EXPECT_EQ(205u, IocMgr::ms_poInstance->GetCommandCount());
    EXPECT_TRUE(IocMgr::Init());
    IocMgr* first = IocMgr::ms_poInstance;
    EXPECT_TRUE(IocMgr::Init());
    EXPECT_EQ(first, IocMgr::ms_poInstance);
}

TEST_F(IocReceiveTest, RequestsWithoutHandler)
{
    struct SCase
    {
        const char* szName;
        CBytes aucRequest;
        int iReports;
    };
    CBytes wrongMagic = Request(2818, {Ptr(Device())});
    wrongMagic[0] ^= 1;
    CBytes shortRequest = Request(2818, {});
    shortRequest.resize(27);
    const std::vector<SCase> cases = {
        {"id 1308, a gap of the board block", Request(1308, {Ptr(Device())}), 1},
        {"id 1319, a gap of the board block", Request(1319, {Ptr(Device())}), 1},
        {"id 529, a gap of the buffer block", Request(529, {Ptr(Device())}), 1},
        {"an id outside every block", Request(0xFFFF, {}), 1},
        {"id 790, a gap of the video-output block", Request(790, {Ptr(Device())}), 1},
        {"id 1041, a gap of the video-input block", Request(1041, {Ptr(Device())}), 1},
        {"id 2066, a gap of the audio-input block", Request(2066, {Ptr(Device())}), 1},
        {"id 2317, a gap of the audio-output block", Request(2317, {Ptr(Device())}), 1},
        {"a wrong magic, silently", wrongMagic, 0},
        {"a request under 28 bytes, silently", shortRequest, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        int reports = -1;
        CBytes reply = Send(nullptr, c.aucRequest, 256, &reports);
        EXPECT_EQ(c.iReports, reports);
        EXPECT_EQ(IocBuffer::sc_uiMagic, Field(reply, 0));
        EXPECT_EQ(256u, Field(reply, 4));
        EXPECT_EQ(1u, Field(reply, 8));
        EXPECT_EQ(0u, Field(reply, 12));
        EXPECT_EQ(LStatus_UNSUPPORTED, Status(reply));
        EXPECT_EQ(0u, Field(reply, 20));
        EXPECT_TRUE(FakeInterface::Calls().empty());
    }
}

TEST_F(IocReceiveTest, BeforeInitAndAfterCleanUp)
{
    IocMgr::CleanUp();
    EXPECT_EQ(nullptr, IocMgr::ms_poInstance);
    int reports = 0;
    CBytes reply = Send(nullptr, Request(2818, {Ptr(Device())}), 256, &reports);
    EXPECT_EQ(1, reports);
    EXPECT_EQ(LStatus_UNSUPPORTED, Status(reply));
    EXPECT_TRUE(Items(reply).empty());
    EXPECT_TRUE(FakeInterface::Calls().empty());
}

TEST_F(IocReceiveTest, ReplySizes)
{
    // Under 28 bytes (0 included): nothing written, no handler, a report.
    for (uint32_t size : {0u, 27u})
    {
        SCOPED_TRACE(size);
        CBytes reply(64, 0xCD);
        CBytes request = Request(2818, {Ptr(Device())});
        EXPECT_EQ(1, Reports([&] { LIoReceive(nullptr, request.data(), 1024, reply.data(), size); }));
        EXPECT_EQ(CBytes(64, 0xCD), reply);
        EXPECT_TRUE(FakeInterface::Calls().empty());
    }
    CBytes request = Request(2818, {Ptr(Device())});
    EXPECT_EQ(1, Reports([&] { LIoReceive(nullptr, request.data(), 1024, nullptr, 64); }));
    // Exactly 28: the status, no room for the item.
    FakeInterface::Script("LDebug_GetTraceBuffSize", LStatus_FAIL);
    int reports = 0;
    CBytes reply = Send(nullptr, request, 28, &reports);
    EXPECT_EQ(1, reports);
    EXPECT_EQ(LStatus_FAIL, Status(reply));
    EXPECT_EQ(0u, Field(reply, 20));
}

TEST_F(IocReceiveTest, OpenAndClose)
{
    IocLSession* session = reinterpret_cast<IocLSession*>(uintptr_t(1));
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_INVALID_PARAM, LIoOpen(nullptr, &session)); }));
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, LIoOpen(Device(), nullptr)); }));
    FakeInterface::SetServicesStatus(LStatus_FAIL);
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, LIoOpen(Device(), &session)); }));
    EXPECT_EQ(reinterpret_cast<IocLSession*>(uintptr_t(1)), session);
    FakeInterface::SetServicesStatus(LStatus_OK);
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    ASSERT_NE(nullptr, session);

    EXPECT_EQ(LStatus_INVALID_PARAM, LIoClose(nullptr));
    // Only sessions handed out and not closed are taken.
    IocLSession* other = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &other));
    EXPECT_EQ(LStatus_OK, LIoClose(other));
    EXPECT_EQ(LStatus_INVALID_PARAM, LIoClose(other));
    int reports = 0;
    CBytes reply = Send(other, Request(2818, {Ptr(Device())}), 256, &reports);
    EXPECT_EQ(1, reports);
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(reply));
    EXPECT_TRUE(Items(reply).empty());
    EXPECT_TRUE(FakeInterface::Calls().empty());

    // A live session runs its commands; so does a request without one.
    reply = Send(session, Request(2818, {Ptr(Device())}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    reply = Send(nullptr, Request(2818, {Ptr(Device())}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    EXPECT_EQ(2u, FakeInterface::Calls("LDebug_GetTraceBuffSize").size());
    EXPECT_EQ(LStatus_OK, LIoClose(session));
}

TEST_F(IocReceiveTest, SessionReleasesNewestFirst)
{
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    // As the board family's open commands record them: I2C, IO, hot-plug queue.
    void* i2c = Value(0x7E0000001000);
    void* io = Value(0x7E0000002000);
    void* queue = Value(0x7E0000003000);
    uint64_t i2cGeneration = IocLiveObjects::Add(i2c, IocLSession::eI2c);
    uint64_t ioGeneration = IocLiveObjects::Add(io, IocLSession::eIo);
    uint64_t queueGeneration = IocLiveObjects::Add(queue, IocLSession::eHotPlugQueue);
    session->RecordHandle(i2c, IocLSession::eI2c, i2cGeneration);
    session->RecordHandle(io, IocLSession::eIo, ioGeneration);
    session->RecordHandle(queue, IocLSession::eHotPlugQueue, queueGeneration);
    // A handle returned twice, or null, is recorded once, or not at all.
    EXPECT_EQ(ioGeneration, IocLiveObjects::Add(io, IocLSession::eIo));
    session->RecordHandle(io, IocLSession::eIo, ioGeneration);
    session->RecordHandle(nullptr, IocLSession::eIo, 0);
    EXPECT_EQ(3u, session->GetHandles(nullptr, 0));
    // Forgetting a handle never recorded changes nothing.
    session->ForgetHandle(Value(0x7E0000009000));
    EXPECT_EQ(3u, session->GetHandles(nullptr, 0));

    EXPECT_EQ(LStatus_OK, LIoClose(session));
    auto calls = FakeInterface::Calls();
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("LBoard_DestroyHotPlugEventQueue", calls[0].m_oName);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue), calls[0].m_auiArgs[0]);
    EXPECT_EQ("LBoard_CloseIo", calls[1].m_oName);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(io), calls[1].m_auiArgs[0]);
    EXPECT_EQ("LBoard_CloseI2c", calls[2].m_oName);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(i2c), calls[2].m_auiArgs[0]);
    // Released values are no longer handed out.
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
}

TEST_F(IocReceiveTest, ReleaseHandleByKind)
{
    IocLSession session;
    const struct
    {
        IocLSession::EHandleType eType;
        const char* szFunction;
        size_t uiArgs;
    } kinds[] = {
        {IocLSession::eVideoOut, "LVideoOut_ReleaseHandle", 1}, {IocLSession::eVideoIn, "LVideoIn_ReleaseHandle", 1},
        {IocLSession::eBuffer, "LBuffer_Destroy", 1},           {IocLSession::eI2c, "LBoard_CloseI2c", 1},
        {IocLSession::eIo, "LBoard_CloseIo", 1},                {IocLSession::eHotPlugQueue, "LBoard_DestroyHotPlugEventQueue", 1},
        {IocLSession::eAudioIn, "LAudioIn_ReleaseHandle", 1},   {IocLSession::eAudioOut, "LAudioOut_ReleaseHandle", 1},
        {IocLSession::eXBuffer, "LXBuffer_Destroy", 2},
    };
    void* handle = Value(0x7E0000004000);
    for (const auto& k : kinds)
    {
        SCOPED_TRACE(k.szFunction);
        FakeInterface::Reset();
        FakeInterface::Script(k.szFunction, LStatus_RESOURCES_BUSY);
        EXPECT_EQ(LStatus_RESOURCES_BUSY, session.ReleaseHandle(handle, k.eType));
        auto calls = FakeInterface::Calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(k.szFunction, calls[0].m_oName);
        ASSERT_EQ(k.uiArgs, calls[0].m_auiArgs.size());
        // A memory-manager buffer goes with a null device.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(handle), calls[0].m_auiArgs.back());
        if (k.uiArgs == 2)
        {
            EXPECT_EQ(0u, calls[0].m_auiArgs[0]);
        }
    }
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_INVALID_PARAM, session.ReleaseHandle(handle, IocLSession::EHandleType(9)));
    EXPECT_TRUE(FakeInterface::Calls().empty());
}

TEST_F(IocReceiveTest, CloseReleasesOnlyLiveValues)
{
    // The fake hands a value taken back out again, as an allocator reuses
    // memory: the other session's new objects sit at the addresses of the
    // first session's old ones.
    FakeInterface::SetReuseAddresses(true);
    IocLSession* first = nullptr;
    IocLSession* second = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &first));
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &second));
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 4096};
    tagXMmAlloc alloc = {};
    CBytes allocItem(136, 0);
    std::memcpy(allocItem.data(), &alloc, 136);
    auto create = [&](IocLSession* session)
    { return Handle(Items(Send(session, Request(512, {Ptr(Device()), Le(linear)})))[0]); };
    uint64_t kept = create(first);
    uint64_t closedElsewhere = create(first);
    uint64_t destroyed = create(first);
    uint64_t mm = Handle(Items(Send(first, Request(575, {Ptr(Device()), allocItem})))[0]);
    ASSERT_NE(0u, kept);
    ASSERT_NE(0u, mm);
    EXPECT_EQ(4u, first->GetHandles(nullptr, 0));

    // Closed through the other session; destroyed by the device layer. Each
    // address then holds a new object of the other session.
    EXPECT_EQ(LStatus_OK, Status(Send(second, Request(517, {U64(closedElsewhere)}))));
    EXPECT_EQ(closedElsewhere, create(second));
    IocLiveObjects_Forget(Value(destroyed));
    FakeInterface::Free(destroyed);
    EXPECT_EQ(destroyed, create(second));
    // Still recorded in the first session, but not released again.
    EXPECT_EQ(4u, first->GetHandles(nullptr, 0));

    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(first));
    auto calls = FakeInterface::Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("LXBuffer_Destroy", calls[0].m_oName);
    EXPECT_EQ(0u, calls[0].m_auiArgs[0]);
    EXPECT_EQ(mm, calls[0].m_auiArgs[1]);
    EXPECT_EQ("LBuffer_Destroy", calls[1].m_oName);
    EXPECT_EQ(kept, calls[1].m_auiArgs[0]);
    // The other session's objects at those addresses are untouched and live.
    for (uint64_t reused : {closedElsewhere, destroyed})
    {
        SCOPED_TRACE(reused);
        EXPECT_EQ(LStatus_OK, Status(Send(second, Request(525, {U64(reused)}))));
    }
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(second));
    calls = FakeInterface::Calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("LBuffer_Destroy", calls[0].m_oName);
    EXPECT_EQ(destroyed, calls[0].m_auiArgs[0]);
    EXPECT_EQ("LBuffer_Destroy", calls[1].m_oName);
    EXPECT_EQ(closedElsewhere, calls[1].m_auiArgs[0]);
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
}

TEST_F(IocReceiveTest, CloseAfterReloadReleasesNothingOld)
{
    IocLSession* old = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &old));
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 4096};
    auto create = [&](IocLSession* session)
    { return Handle(Items(Send(session, Request(512, {Ptr(Device()), Le(linear)})))[0]); };
    uint64_t before = create(old);
    ASSERT_NE(0u, before);

    // Unload and load again: the old objects went with the boards, and the
    // fake starts over, so the first new object has the old one's address.
    IocMgr::CleanUp();
    FakeInterface::Reset();
    IocMgr::Init();
    IocLSession* fresh = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &fresh));
    EXPECT_EQ(before, create(fresh));

    // The old session's record is dropped without a call.
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(old));
    EXPECT_TRUE(FakeInterface::Calls().empty());
    EXPECT_EQ(LStatus_OK, Status(Send(fresh, Request(525, {U64(before)}))));
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(fresh));
    auto calls = FakeInterface::Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("LBuffer_Destroy", calls[0].m_oName);
    EXPECT_EQ(before, calls[0].m_auiArgs[0]);
}

TEST_F(IocReceiveTest, CloseWhileARequestRuns)
{
    // The close comes while the request's interface call runs (a hook of the
    // fake, as another thread would): it closes the session at once, and the
    // request's leave releases what the session then holds, newest first (what
    // the request made included); nothing is released while the request is
    // inside its call, nothing twice, and the session is refused from then on.
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 4096};
    const CBytes create = Request(512, {Ptr(Device()), Le(linear)});
    enum EValue
    {
        eHeld,  // made before, still held by the session
        eOther, // made before, still held by the session
        eMade,  // made by the request in flight
    };
    struct SRelease
    {
        const char* szFunction;
        EValue eValue;
    };
    const struct
    {
        const char* szName;
        const char* szHooked;
        bool bCloses; // the request in flight closes the held value
        std::vector<SRelease> asCalls;
    } rows[] = {
        {"a create in flight", "LBuffer_Create", false,
         {{"LBuffer_Create", eMade}, {"LBuffer_Destroy", eMade}, {"LBuffer_Destroy", eOther},
          {"LBuffer_Destroy", eHeld}}},
        {"a close in flight", "LBuffer_UnRef", true, {{"LBuffer_UnRef", eHeld}, {"LBuffer_Destroy", eOther}}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.szName);
        FakeInterface::Reset();
        IocLSession* session = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
        uint64_t values[3] = {};
        values[eHeld] = Handle(Items(Send(session, create))[0]);
        values[eOther] = Handle(Items(Send(session, create))[0]);
        // The calls from here (a reset would hand the same values out again).
        const size_t before = FakeInterface::Calls().size();
        LStatus closed = LStatus_UNSUPPORTED;
        FakeInterface::DuringNextCall(row.szHooked, [&] { closed = LIoClose(session); });
        CBytes reply = Send(session, row.bCloses ? Request(517, {U64(values[eHeld])}) : create);
        EXPECT_EQ(LStatus_OK, closed);
        EXPECT_EQ(LStatus_OK, Status(reply));
        if (!row.bCloses)
        {
            values[eMade] = Handle(Items(reply)[0]);
            EXPECT_NE(0u, values[eMade]);
        }
        auto calls = FakeInterface::Calls();
        calls.erase(calls.begin(), calls.begin() + before);
        ASSERT_EQ(row.asCalls.size(), calls.size());
        for (size_t i = 0; i < calls.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(row.asCalls[i].szFunction, calls[i].m_oName);
            if (calls[i].m_oName != "LBuffer_Create")
            {
                EXPECT_EQ(values[row.asCalls[i].eValue], calls[i].m_auiArgs[0]);
            }
        }
        // Nothing is left handed out, and the session is gone.
        EXPECT_EQ(0u, IocLiveObjects::GetCount());
        FakeInterface::Reset();
        int reports = 0;
        EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(session, create, 1024, &reports)));
        EXPECT_EQ(1, reports);
        EXPECT_EQ(LStatus_INVALID_PARAM, LIoClose(session));
        EXPECT_TRUE(FakeInterface::Calls().empty());
    }
}

TEST_F(IocReceiveTest, CommandsRecordAndForget)
{
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, tagLPixelFormat(5), 64, 32};
    uint64_t a = Handle(Items(Send(session, Request(512, {Ptr(Device()), Le(video)})))[0]);
    uint64_t b = Handle(Items(Send(session, Request(512, {Ptr(Device()), Le(video)})))[0]);
    ASSERT_NE(a, b);
    IocLSession::HandleAndType entries[4] = {};
    ASSERT_EQ(2u, session->GetHandles(entries, 4));
    EXPECT_EQ(Value(a), entries[0].m_pvHandle);
    EXPECT_EQ(IocLSession::eBuffer, entries[0].m_eType);
    // The drop removes the record whatever the status.
    FakeInterface::Script("LBuffer_UnRef", LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, Status(Send(session, Request(517, {U64(a)}))));
    ASSERT_EQ(1u, session->GetHandles(entries, 4));
    EXPECT_EQ(Value(b), entries[0].m_pvHandle);
    // A value taken back is refused from then on.
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(session, Request(525, {U64(a)}))));
    EXPECT_TRUE(FakeInterface::Calls().empty());
    // A failed create records nothing; without a session nothing is recorded.
    FakeInterface::Script("LBuffer_Create", LStatus_OUT_OF_RESOURCES);
    CBytes reply = Send(session, Request(512, {Ptr(Device()), Le(video)}));
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, Status(reply));
    EXPECT_EQ(0u, Handle(Items(reply)[0]));
    uint64_t unrecorded = Handle(Items(Send(nullptr, Request(512, {Ptr(Device()), Le(video)})))[0]);
    EXPECT_NE(0u, unrecorded);
    EXPECT_EQ(1u, session->GetHandles(nullptr, 0));
    // ... but its value is live for any session.
    EXPECT_EQ(LStatus_OK, Status(Send(session, Request(525, {U64(unrecorded)}))));
    EXPECT_EQ(LStatus_OK, LIoClose(session));
}
TEST_F(IocReceiveTest, AMadeObjectThatCannotBeLiveIsReleasedAndAnsweredOutOfMemory)
{
    // Memory runs out for the replies' live objects and the session's list:
    // a create either answers 0 with a value every later command takes and
    // the session's close releases, or -6 with no value, its object released
    // at once.
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 4096};
    const CBytes create = Request(512, {Ptr(Device()), Le(linear)});
    std::vector<uint64_t> answered;
    uint64_t refused = 0;
    {
        CCountingAllocator allocator;
        allocator.FailFrom(256);
        for (int i = 0; i < 1000 && refused == 0; ++i)
        {
            const CBytes reply = Send(session, create);
            const uint64_t value = Handle(Items(reply)[0]);
            if (Status(reply) == LStatus_OK)
            {
                ASSERT_NE(0u, value);
                answered.push_back(value);
                continue;
            }
            EXPECT_EQ(LStatus_OUT_OF_MEMORY, Status(reply));
            EXPECT_EQ(0u, value);
            refused = FakeInterface::Handles().back();
        }
    }
    ASSERT_NE(0u, refused);
    // The refused object went at once, and no later command takes it.
    const auto destroyed = FakeInterface::Calls("LBuffer_Destroy");
    ASSERT_EQ(1u, destroyed.size());
    EXPECT_EQ(refused, destroyed[0].m_auiArgs[0]);
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(session, Request(528, {U64(refused), Le(LBuffer_Type_LINEAR)}))));
    // Every value answered with success is live: a command reaches it, and
    // the close releases it.
    for (uint64_t value : answered)
        EXPECT_NE(LStatus_INVALID_PARAM, Status(Send(session, Request(528, {U64(value), Le(LBuffer_Type_LINEAR)}))));
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(session));
    std::set<uint64_t> released;
    for (const auto& call : FakeInterface::Calls("LBuffer_Destroy"))
        released.insert(call.m_auiArgs[0]);
    EXPECT_EQ(std::set<uint64_t>(answered.begin(), answered.end()), released);
    EXPECT_EQ(answered.size(), FakeInterface::Calls("LBuffer_Destroy").size());
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
}

TEST_F(IocReceiveTest, ASessionWithoutItsMutexIsNeverHandedOut)
{
    // The session's mutex cannot be made: the open refuses the session (a
    // report, -6, nothing handed out), so no handle is ever answered with
    // success and recorded nowhere; a later open makes a working session.
    IocLSession* session = reinterpret_cast<IocLSession*>(uintptr_t(1));
    t_uiFailMutexCreations = 1;
    int reports = Reports([&] { EXPECT_EQ(LStatus_OUT_OF_MEMORY, LIoOpen(Device(), &session)); });
    EXPECT_EQ(0u, t_uiFailMutexCreations);
    t_uiFailMutexCreations = 0;
    EXPECT_EQ(1, reports);
    EXPECT_EQ(reinterpret_cast<IocLSession*>(uintptr_t(1)), session);
    EXPECT_EQ(LStatus_INVALID_PARAM, LIoClose(session));

    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    const CBytes made = Send(session, Request(1025, {Ptr(Device()), U32(0), U32(LAccessMode_READWRITE_EXCLUSIVE)}));
    ASSERT_EQ(LStatus_OK, Status(made));
    const uint64_t handle = Handle(Items(made)[0]);
    EXPECT_EQ(1u, session->GetHandles(nullptr, 0));
    EXPECT_EQ(LStatus_OK, LIoClose(session));
    const auto released = FakeInterface::Calls("LVideoIn_ReleaseHandle");
    ASSERT_EQ(1u, released.size());
    EXPECT_EQ(handle, released[0].m_auiArgs[0]);
}

TEST_F(IocReceiveTest, ARecordWithoutTheGuardFails)
{
    // A session whose mutex could not be made says so, and records nothing:
    // its record fails, so the maker releases the object and answers -6.
    t_uiFailMutexCreations = 1;
    IocLSession unguarded;
    t_uiFailMutexCreations = 0;
    const uint64_t generation = IocLiveObjects::Add(Value(0x7E0000000010ull), IocLSession::eI2c);
    EXPECT_EQ(1, Reports([&] {
        EXPECT_FALSE(unguarded.RecordHandle(Value(0x7E0000000010ull), IocLSession::eI2c, generation));
    }));
    EXPECT_EQ(0u, unguarded.GetHandles(nullptr, 0));
}
} // namespace
