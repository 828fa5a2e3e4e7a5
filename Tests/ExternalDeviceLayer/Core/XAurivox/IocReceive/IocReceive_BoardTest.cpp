// The IOC layer over the real interface on a simulated DefaultPins board:
// the table the library load builds, trace read-out, register access, buffer objects left
// open by a session, and values the device layer destroyed; and sessions
// that outlive an unload, on a BrisaIn board; an unload at the program's end
// after frames.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AurivoxBoardFixture.h"
#include "IocFrames.h"
#include "IocLiveObjects.h"
#include "IocMgr.h"
#include "LBuffer.h"
#include "LBufferClass.h"
#include "LDebug.h"
#include "LDevices.h"
#include "XContext.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace
{
// The session a program closes at its end, before the unload.
IocLSession* sg_poEndSession = nullptr;

void CloseTheEndSession()
{
    LIoClose(sg_poEndSession);
}

struct IocReceive_BoardTest : AurivoxBoardFixture
{
    LDEVICE_OBJECT* LoadBoard(bool lite)
    {
        AddBoard(SSimKv5BoardProfile::DefaultPins());
        EXPECT_EQ(LStatus_OK, Load(lite));
        EXPECT_EQ(1u, Aurivox_GetDeviceCount());
        return Aurivox_GetDevice(0);
    }
    static uint64_t Handle(const CBytes& item)
    {
        uint64_t v = 0;
        if (item.size() == 8)
            std::memcpy(&v, item.data(), 8);
        return v;
    }
};

TEST_F(IocReceive_BoardTest, TheLoadBuildsTheTable)
{
    EXPECT_EQ(nullptr, IocMgr::ms_poInstance);
    LoadBoard(true);
    ASSERT_NE(nullptr, IocMgr::ms_poInstance);
    // Every command: buffers, memory-manager buffers and debug traces (20),
    // the board functions (43) and the four channel families (142).
    EXPECT_EQ(205u, IocMgr::ms_poInstance->GetCommandCount());
    UnLoad();
    EXPECT_EQ(nullptr, IocMgr::ms_poInstance);
}

TEST_F(IocReceive_BoardTest, TraceRingThroughFrames)
{
    // The core only: no thread of the board adds records meanwhile.
    LDEVICE_OBJECT* device = LoadBoard(true);
    ASSERT_NE(nullptr, device);
    for (unsigned long i = 0; i < 5; ++i)
        LDevice_GetXContext(device)->m_poTracesMgr->Add(XTrace(0x1004, XTrace::eFmtDec32, i), LStatus_OK);
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));

    CBytes reply = Send(session, Request(2818, {Ptr(device)}));
    ASSERT_EQ(LStatus_OK, Status(reply));
    uint32_t held = 0;
    std::memcpy(&held, Items(reply)[0].data(), 4);
    ASSERT_GT(held, 0u);
    std::vector<uint8_t> direct(held + 16, 0xEE);
    uint64_t first = 0;
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceData(device, held + 16, direct.data(), &first));

    reply = Send(session, Request(2817, {Ptr(device), U32(held + 16)}), 28 + held + 16 + 4 + 12);
    EXPECT_EQ(LStatus_OK, Status(reply));
    auto items = Items(reply);
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(direct, items[0]);
    EXPECT_EQ(U64(first), items[1]);

    reply = Send(session, Request(2819, {Ptr(device)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    EXPECT_EQ(U32(0x8000), Items(reply)[0]);
    reply = Send(session, Request(2821, {Ptr(device)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    uint32_t tableSize = 0;
    std::memcpy(&tableSize, Items(reply)[0].data(), 4);
    reply = Send(session, Request(2820, {Ptr(device), U32(130)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    std::vector<uint8_t> entry(130, 0);
    EXPECT_EQ(LStatus_OK, LDebug_GetTraceStringTable(device, 130, entry.data()));
    EXPECT_EQ(entry, Items(reply)[0]);
    EXPECT_GE(tableSize, 130u);

    EXPECT_EQ(LStatus_OK, Status(Send(session, Request(2816, {Ptr(device)}))));
    reply = Send(session, Request(2818, {Ptr(device)}));
    EXPECT_EQ(LStatus_FAIL, Status(reply));
    // A device value the library does not enumerate is never read.
    reply = Send(session, Request(2818, {U64(reinterpret_cast<uintptr_t>(device) + 8)}));
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(reply));
    EXPECT_EQ(LStatus_OK, LIoClose(session));
}

TEST_F(IocReceive_BoardTest, RegisterWriteThenReadThroughFrames)
{
    LDEVICE_OBJECT* device = LoadBoard(false);
    ASSERT_NE(nullptr, device);
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));
    const uint32_t offset = 0x2A00; // a scratch word of the register window
    CBytes reply = Send(session, Request(1321, {Ptr(device), U32(offset), U32(0xA5C3F00D)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    EXPECT_TRUE(Items(reply).empty());
    EXPECT_EQ(0xA5C3F00Du, m_apoBoards[0]->m_oRegs.Peek(offset));

    reply = Send(session, Request(1320, {Ptr(device), U32(offset)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    ASSERT_EQ(1u, Items(reply).size());
    EXPECT_EQ(U32(0xA5C3F00D), Items(reply)[0]);
    // A value that is no board is refused before any access.
    reply = Send(session, Request(1320, {U64(reinterpret_cast<uintptr_t>(device) + 8), U32(offset)}));
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(reply));
    EXPECT_EQ(LStatus_OK, LIoClose(session));
}

TEST_F(IocReceive_BoardTest, CloseFreesWhatTheSessionLeftOpen)
{
    LDEVICE_OBJECT* device = LoadBoard(false);
    ASSERT_NE(nullptr, device);
    uint32_t before = CLBuffer_GetLiveCount();
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));
    tagLBuffer_LinearAttributes linear = {LBuffer_Type_LINEAR, 4096};
    tagLBuffer_VideoAttributes video = {LBuffer_Type_VIDEO, tagLPixelFormat(5), 64, 16};
    uint64_t a = Handle(Items(Send(session, Request(512, {Ptr(device), Le(linear)})))[0]);
    uint64_t b = Handle(Items(Send(session, Request(512, {Ptr(device), Le(video)})))[0]);
    uint64_t c = Handle(Items(Send(session, Request(512, {Ptr(device), Le(linear)})))[0]);
    ASSERT_NE(0u, a);
    ASSERT_NE(0u, b);
    ASSERT_NE(0u, c);
    EXPECT_EQ(before + 3, CLBuffer_GetLiveCount());

    // The attributes come back through the frames.
    CBytes reply = Send(session, Request(528, {U64(b), U32(2)}));
    EXPECT_EQ(LStatus_OK, Status(reply));
    EXPECT_EQ(Le(video), Items(reply)[0]);

    // The device layer destroys c: its value is refused from then on and
    // the session does not release it again.
    LBUFFER_OBJECT* objectC = reinterpret_cast<LBUFFER_OBJECT*>(static_cast<uintptr_t>(c));
    EXPECT_EQ(LStatus_OK, LBuffer_UnRef(objectC));
    EXPECT_FALSE(IocLiveObjects::Contains(objectC, IocLiveObjects::sc_uiAnyBuffer));
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(session, Request(530, {U64(c)}))));
    EXPECT_EQ(before + 2, CLBuffer_GetLiveCount());

    EXPECT_EQ(LStatus_OK, LIoClose(session));
    EXPECT_EQ(before, CLBuffer_GetLiveCount());
    EXPECT_EQ(0u, IocLiveObjects::GetCount());
}

TEST_F(IocReceive_BoardTest, CloseAfterTheUnload)
{
    // A session outlives the boards: its close after the unload, or after a
    // new load, touches nothing of the old boards and nothing of the new.
    // Video-input handles go with their board at the unload.
    AddBoard(SSimKv5BoardProfile::BrisaIn());
    const auto getHandle = [](IocLSession* session, LDEVICE_OBJECT* device)
    { return Handle(Items(Send(session, Request(1025, {Ptr(device), U32(0), U32(LAccessMode_READONLY)})))[0]); };
    for (bool reload : {false, true})
    {
        SCOPED_TRACE(reload ? "after the unload and a new load" : "after the unload");
        ASSERT_EQ(LStatus_OK, Load(false));
        LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, device);
        IocLSession* session = nullptr;
        ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));
        EXPECT_NE(0u, getHandle(session, device));
        UnLoad();

        IocLSession* fresh = nullptr;
        uint64_t made = 0;
        if (reload)
        {
            ASSERT_EQ(LStatus_OK, Load(false));
            device = Aurivox_GetDevice(0);
            ASSERT_EQ(LStatus_OK, LIoOpen(device, &fresh));
            made = getHandle(fresh, device);
            ASSERT_NE(0u, made);
        }
        EXPECT_EQ(LStatus_OK, LIoClose(session));
        if (reload)
        {
            // The new handle is still live: a wait on it times out.
            EXPECT_EQ(LStatus_TIMEOUT, Status(Send(fresh, Request(1048, {U64(made), U32(10)}))));
            EXPECT_EQ(LStatus_OK, LIoClose(fresh));
            EXPECT_EQ(0u, IocLiveObjects::GetCount());
            UnLoad();
        }
    }
}
// A program that used frames and unloads at its end, from a function it
// registered with atexit after the load or from the destructor of a static
// object that loaded the library: the unload there does what it does from
// main (the handles still open go, the live objects are cleared), a session
// closed there releases what it holds, and the program ends with status 0.
TEST_F(IocReceive_BoardTest, AnUnloadAtTheProgramsEnd)
{
    enum ESession
    {
        eLeftOpen,    // the session stays open with its handle
        eClosed,      // closed before the end
        eClosedAtEnd, // closed by the function at exit, before the unload
    };
    struct SRow
    {
        const SProgramEnd& m_oEnd;
        const char* m_szSession;
        ESession m_eSession;
    };
    const SProgramEnd& atExit = sc_aoProgramEnds[0];
    const SProgramEnd& staticObject = sc_aoProgramEnds[1];
    const SRow rows[] = {
        {atExit, "a session left open", eLeftOpen},
        {atExit, "the session closed at the end", eClosedAtEnd},
        {staticObject, "a session left open", eLeftOpen},
        {staticObject, "the session closed", eClosed},
    };
    for (const SRow& r : rows)
    {
        SCOPED_TRACE(std::string(r.m_oEnd.m_szName) + ", " + r.m_szSession);
        ExpectCleanExit(
            [&]
            {
                AddBoard(SSimKv5BoardProfile::BrisaIn());
                r.m_oEnd.m_pfnLoad();
                LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
                ASSERT_NE(nullptr, device);
                IocLSession* session = nullptr;
                ASSERT_EQ(LStatus_OK, LIoOpen(device, &session));
                const CBytes reply = Send(session, Request(1025, {Ptr(device), U32(0), U32(LAccessMode_READWRITE)}));
                ASSERT_EQ(LStatus_OK, Status(reply));
                ASSERT_NE(0u, Handle(Items(reply)[0]));
                if (r.m_eSession == eClosed)
                    ASSERT_EQ(LStatus_OK, LIoClose(session));
                else if (r.m_eSession == eClosedAtEnd)
                {
                    sg_poEndSession = session;
                    sg_pfnBeforeTheEndUnload = &CloseTheEndSession;
                }
            });
    }
}
} // namespace
