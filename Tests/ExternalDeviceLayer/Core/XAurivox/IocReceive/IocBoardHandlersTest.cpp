// The board handlers over the recording fake (the library does not offer
// the board functions yet): one table of requests with the calls they make
// and the replies they give, and the session records of the handles.
#include <gtest/gtest.h>

#include <map>

#include "IocFakeFixture.h"
#include "IocLSession.h"

namespace IocBoardHandlersTests
{
// These three handles are plain numbers that are never opened through a request. They count as
// live only because HandOut registers them, each with its own object type.
const uint64_t sc_uiI2c = 0x7E0000040000;
const uint64_t sc_uiIo = 0x7E0000050000;
const uint64_t sc_uiQueue = 0x7E0000060000;
// HandOut does not register this value, so a request that carries it must be refused with -2
// before any board function is called.
const uint64_t sc_uiForged = 0x7E00000DEAD0;
// This and sc_uiRun are markers in the table, not arguments. The real addresses exist only once a
// row's request and reply are allocated, so the argument loop swaps them in. No row may use these
// two values as a literal argument.
const uint64_t sc_uiArea = ~0ull;    // the first reply item's bytes
const uint64_t sc_uiRun = ~1ull;     // the request's data run

// One prepared answer of the fake board: when szFunction is called it returns eStatus and fills
// the outputs.
struct SScript
{
    const char* szFunction;
    LStatus eStatus;
    // Keyed by argument index: {{2, U32(3)}, {3, U32(1)}} stores 3 through argument 2 and 1
    // through argument 3, which request 1295 then returns as two reply items.
    FakeInterface::COutputs oOutputs;
};

// One row of the table: the request to send, the fake's answers, and what must be seen in the
// reply, the call log and the report count.
struct SCase
{
    const char* szName;
    uint32_t uiId;
    // Items in request order. A row that expects a call needs at least one, because the run
    // address is worked out from the last item. Where sc_uiRun is used, that last item must be the
    // data run.
    std::vector<CBytes> aoItems;
    // Limits the room for reply items: with 64 bytes the 256-byte EDID of request 1288 does not
    // fit, and the board function gets a null area.
    uint32_t uiReplySize;
    std::vector<SScript> aoScripts;
    LStatus eStatus;
    // Compared as a whole, so both the number of items and their bytes count. An empty list means
    // no item, while {CBytes{}} means one item of length zero.
    std::vector<CBytes> aoReplyItems;
    const char* szCall;                 // null: no call
    // Only the arguments listed here are checked; a row leaves out those it does not care about.
    std::map<unsigned, uint64_t> oArgs; // argument index -> value
    // Reports expected while the request runs. It is not tied to refusal: the 80-byte record of
    // request 1324 still reaches the board function and gives 2.
    int iReports;
};

// Joins parts into a single request item. Cat({U32(0), U32(3)}) is one 8-byte run, whereas listing
// the two values separately would send two items.
CBytes Cat(std::vector<CBytes> parts)
{
    CBytes all;
    for (const CBytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The byte must match the fill of the reply buffer in the test. An item equal to this shows that
// its space was reserved in the reply but neither written nor cleared.
CBytes Untouched(size_t n)
{
    return CBytes(n, 0xCD);
}

struct IocBoardHandlersTest : IocFakeFixture
{
    // Clears first, so that each row starts with exactly these three live handles. The types
    // matter as well as the values: request 1295 refuses sc_uiIo because it is registered as eIo
    // and not as a queue.
    static void HandOut()
    {
        IocLiveObjects::Clear();
        IocLiveObjects::Add(Value(sc_uiI2c), IocLSession::eI2c);
        IocLiveObjects::Add(Value(sc_uiIo), IocLSession::eIo);
        IocLiveObjects::Add(Value(sc_uiQueue), IocLSession::eHotPlugQueue);
    }
};

// Each row goes through LIoReceive as raw bytes, and the test then checks the reply's status and
// items, the number of reports, and the name and arguments of the one call that reached the fake.
TEST_F(IocBoardHandlersTest, Commands)
{
    const uint64_t d = reinterpret_cast<uintptr_t>(Device());
    // Each byte equals its index, so a shifted, cut or repeated copy would not compare equal.
    CBytes edid(256);
    for (size_t i = 0; i < edid.size(); ++i)
        edid[i] = static_cast<uint8_t>(i);
    // The first byte makes the leading little-endian 32-bit size field 100, the record's own
    // length. The 7 at offset 8 shows that bytes past that field come back too.
    CBytes connector(100, 0);
    connector[0] = 100;
    connector[8] = 7;
    // Only the 8 characters are copied; the zero fill provides the terminator and the rest of the
    // 64 bytes.
    CBytes name(64, 0);
    std::memcpy(name.data(), "i2c_main", 8);
    // The row for request 1324 scripts no output, so getting this record back shows that the
    // request's bytes were handed on. The 80-byte variant comes back as 84 zeros instead.
    CBytes fpga(84, 0);
    fpga[0] = 3;

    // Declared sizes are checked against the bytes sent: request 1307 with size 3 and a 3-byte run
    // makes the call, with size 4 it ends in -10 and no call. Records with a leading size are cut
    // to it: request 1286 sends 4 + 20 bytes with size 16, and 4 + 12 come back.
    const std::vector<SCase> cases = {
        {"1280 initialises", 1280, {U64(d)}, 256, {}, LStatus_OK, {}, "LBoard_Initialize", {{0, d}}, 0},
        {"1288 size 256: the EDID in one item", 1288, {U64(d), U32(1), U32(256)}, 512,
         {{"LBoard_GetEdid", LStatus_OK, {{3, edid}}}}, LStatus_OK, {edid}, "LBoard_GetEdid",
         {{1, 1}, {2, 256}, {3, sc_uiArea}}, 0},
        {"1288 size 64: -2 and a 64-byte item", 1288, {U64(d), U32(1), U32(64)}, 512,
         {{"LBoard_GetEdid", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {Untouched(64)}, "LBoard_GetEdid",
         {{2, 64}, {3, sc_uiArea}}, 0},
        {"1288 no room: a null area", 1288, {U64(d), U32(1), U32(256)}, 64,
         {{"LBoard_GetEdid", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {}, "LBoard_GetEdid", {{3, 0}}, 0},
        {"1289 the EDID run in place", 1289, {U64(d), U32(0), U32(128), CBytes(128, 0x11)}, 256, {}, LStatus_OK, {},
         "LBoard_SetEdidOverride", {{2, 128}, {3, sc_uiRun}}, 0},
        {"1289 a run shorter than its size: -10, no call", 1289, {U64(d), U32(0), U32(128), CBytes(127, 0x11)}, 256,
         {}, LStatus_UNSUPPORTED, {}, nullptr, {}, 1},
        {"1307 size 4 with a 3-byte run: -10, no call", 1307,
         {U64(sc_uiI2c), U32(0xA0), U32(1), U32(0x10), U32(4), CBytes{1, 2, 3}}, 256, {}, LStatus_UNSUPPORTED, {},
         nullptr, {}, 1},
        {"1307 size 3 with a 3-byte run writes", 1307,
         {U64(sc_uiI2c), U32(0xA0), U32(1), U32(0x10), U32(3), CBytes{1, 2, 3}}, 256, {}, LStatus_OK, {},
         "LBoard_WriteI2c", {{0, sc_uiI2c}, {1, 0xA0}, {2, 1}, {3, 0x10}, {4, 3}, {5, sc_uiRun}}, 0},
        {"1307 a forged handle: -2, no call", 1307,
         {U64(sc_uiForged), U32(0xA0), U32(1), U32(0x10), U32(3), CBytes{1, 2, 3}}, 256, {}, LStatus_INVALID_PARAM,
         {}, nullptr, {}, 1},
        {"1306 reads into the area", 1306, {U64(sc_uiI2c), U32(0xA0), U32(1), U32(0), U32(2)}, 256,
         {{"LBoard_ReadI2c", LStatus_OK, {{5, CBytes{9, 8}}}}}, LStatus_OK, {CBytes{9, 8}}, "LBoard_ReadI2c",
         {{4, 2}, {5, sc_uiArea}}, 0},
        {"1322 input size 0 with an empty block runs", 1322, {U64(d), U32(0), CBytes{}, U32(0), U32(4)}, 256,
         {{"LBoard_CustomCall", LStatus_OK, {{4, U32(30015)}}}}, LStatus_OK, {U32(30015)}, "LBoard_CustomCall",
         {{1, 0}, {3, 0}, {4, sc_uiArea}, {5, 4}}, 0},
        {"1322 an output above the room: a null block", 1322, {U64(d), U32(1), U32(0), U32(4), U32(4096)}, 256,
         {{"LBoard_CustomCall", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {}, "LBoard_CustomCall",
         {{3, 4}, {4, 0}, {5, 4096}}, 0},
        {"1322 code 4 holds an address of this process: -2, no call", 1322,
         {U64(d), U32(4), CBytes(8, 0), U32(8), U32(8)}, 256, {}, LStatus_INVALID_PARAM, {Untouched(8)}, nullptr, {},
         1},
        {"1322 code 2: -2, no call", 1322, {U64(d), U32(2), CBytes(8, 0), U32(8), U32(0)}, 256, {},
         LStatus_INVALID_PARAM, {CBytes{}}, nullptr, {}, 1},
        {"1322 code 22: -2, no call", 1322, {U64(d), U32(22), CBytes(8, 0), U32(8), U32(0)}, 256, {},
         LStatus_INVALID_PARAM, {CBytes{}}, nullptr, {}, 1},
        {"1322 an input block shorter than its size: -10, no item", 1322, {U64(d), U32(1), U32(0), U32(8), U32(68)},
         256, {}, LStatus_UNSUPPORTED, {}, nullptr, {}, 1},
        {"1294 count 2 with an 8-byte run", 1294, {U64(d), U32(2), Cat({U32(0), U32(3)})}, 256, {}, LStatus_OK,
         {U64(0x7F0000000100)}, "LBoard_CreateHotPlugEventQueue", {{1, 2}}, 0},
        {"1294 count 2 with a 4-byte run: no call, no handle", 1294, {U64(d), U32(2), U32(0)}, 256, {},
         LStatus_UNSUPPORTED, {}, nullptr, {}, 1},
        {"1304 past the last bus: -4, a null handle", 1304, {U64(d), U32(9), U32(100000)}, 256,
         {{"LBoard_OpenI2c", LStatus_NO_MORE_DATA, {}}}, LStatus_NO_MORE_DATA, {U64(0)}, "LBoard_OpenI2c",
         {{1, 9}, {2, 100000}}, 0},
        {"1283 a size field other than 100: -2, the request's bytes back", 1283,
         {U64(d), U32(0), Cat({U32(40), CBytes(36, 0x22)})}, 256, {{"LBoard_GetConnectorInfo", LStatus_INVALID_PARAM, {}}},
         LStatus_INVALID_PARAM, {Cat({U32(40), CBytes(36, 0x22)})}, "LBoard_GetConnectorInfo", {{1, 0}}, 0},
        {"1283 the connector record", 1283, {U64(d), U32(2), Cat({U32(100)})}, 256,
         {{"LBoard_GetConnectorInfo", LStatus_OK, {{2, connector}}}}, LStatus_OK, {connector},
         "LBoard_GetConnectorInfo", {{1, 2}}, 0},
        {"1281 without a record: the size stays 0, an empty record", 1281, {U64(d)}, 256,
         {{"LBoard_GetBoardInformation", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {CBytes{}},
         "LBoard_GetBoardInformation", {}, 1},
        {"1286 a record longer than its type is cut", 1286, {U64(d), U32(0), Cat({U32(16), CBytes(20, 0x33)})}, 256,
         {}, LStatus_OK, {Cat({U32(16), CBytes(12, 0x33)})}, "LBoard_GetMonitorInfo", {}, 0},
        {"1299 always -10", 1299, {U64(d), U64(5)}, 256, {{"LBoard_SetTickReferenceCounter", LStatus_UNSUPPORTED, {}}},
         LStatus_UNSUPPORTED, {}, "LBoard_SetTickReferenceCounter", {{1, 5}}, 0},
        {"1298 the counter", 1298, {U64(d)}, 256, {{"LBoard_GetTickReferenceCounter", LStatus_OK, {{1, U64(1ull << 40)}}}},
         LStatus_OK, {U64(1ull << 40)}, "LBoard_GetTickReferenceCounter", {}, 0},
        {"1303 a 64-byte name whatever the status", 1303, {U64(d), U32(0)}, 256,
         {{"LBoard_GetI2cBusName", LStatus_OK, {{2, name}}}}, LStatus_OK, {name}, "LBoard_GetI2cBusName", {}, 0},
        {"1314 a missing pin: -4, a zero name", 1314, {U64(d), U32(40)}, 256,
         {{"LBoard_GetIoName", LStatus_NO_MORE_DATA, {}}}, LStatus_NO_MORE_DATA, {CBytes(64, 0)}, "LBoard_GetIoName",
         {{1, 40}}, 0},
        {"1324 the whole record", 1324, {U64(d), U32(1), fpga}, 256, {{"LBoard_GetFpgaInfo", LStatus_OK, {}}},
         LStatus_OK, {fpga}, "LBoard_GetFpgaInfo", {{1, 1}}, 0},
        {"1324 a record of another length stays zero", 1324, {U64(d), U32(1), CBytes(80, 1)}, 256,
         {{"LBoard_GetFpgaInfo", LStatus_FAIL, {}}}, LStatus_FAIL, {CBytes(84, 0)}, "LBoard_GetFpgaInfo", {}, 2},
        {"1295 the event", 1295, {U64(sc_uiQueue), U32(1000)}, 256,
         {{"LBoard_WaitForHotPlugEvent", LStatus_OK, {{2, U32(3)}, {3, U32(1)}}}}, LStatus_OK, {U32(3), U32(1)},
         "LBoard_WaitForHotPlugEvent", {{0, sc_uiQueue}, {1, 1000}}, 0},
        {"1295 an I/O handle is not a queue: -2, no call", 1295, {U64(sc_uiIo), U32(1000)}, 256, {},
         LStatus_INVALID_PARAM, {U32(0), U32(0)}, nullptr, {}, 1},
        {"1318 drives the pin", 1318, {U64(sc_uiIo), U32(1)}, 256, {}, LStatus_OK, {}, "LBoard_SetIoState",
         {{0, sc_uiIo}, {1, 1}}, 0},
        {"1309 the SCL line", 1309, {U64(sc_uiI2c)}, 256, {{"LBoard_GetSclState", LStatus_OK, {{1, U32(1)}}}},
         LStatus_OK, {U32(1)}, "LBoard_GetSclState", {}, 0},
        {"1321 writes a register", 1321, {U64(d), U32(0x100), U32(0xCAFE)}, 256, {}, LStatus_OK, {}, "LBoard_RegWrite",
         {{1, 0x100}, {2, 0xCAFE}}, 0},
        {"1320 reads it", 1320, {U64(d), U32(0x100)}, 256, {{"LBoard_RegRead", LStatus_OK, {{2, U32(0xCAFE)}}}},
         LStatus_OK, {U32(0xCAFE)}, "LBoard_RegRead", {{1, 0x100}}, 0},
        {"1300 DDC read into the area", 1300, {U64(d), U32(0), U32(0xA0), U32(0), U32(16)}, 256, {}, LStatus_OK,
         {Untouched(16)}, "LBoard_DdcReadData", {{2, 0xA0}, {4, 16}, {5, sc_uiArea}}, 0},
        {"1301 DDC write from the run", 1301, {U64(d), U32(0), U32(0xA0), U32(0), U32(2), CBytes{5, 6}}, 256, {},
         LStatus_OK, {}, "LBoard_DdcWriteData", {{4, 2}, {5, sc_uiRun}}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Each row expects at most one logged call, so the calls and scripts of the row before
        // must be gone first.
        FakeInterface::Reset();
        HandOut();
        for (const auto& s : c.aoScripts)
            FakeInterface::Script(s.szFunction, s.eStatus, s.oOutputs);
        CBytes request = Request(c.uiId, c.aoItems);
        // Filled with the byte Untouched uses, so that space no one wrote can be recognised.
        CBytes reply(c.uiReplySize, 0xCD);
        int reports = Reports(
            [&]
            {
                // No session is passed, so handles are judged by the live objects from HandOut
                // alone. Both buffers must outlive the call, since the logged arguments are
                // compared with addresses inside them.
                LIoReceive(nullptr, request.data(), static_cast<uint32_t>(request.size()), reply.data(),
                           c.uiReplySize);
            });
        EXPECT_EQ(c.eStatus, Status(reply));
        EXPECT_EQ(c.aoReplyItems, Items(reply));
        EXPECT_EQ(c.iReports, reports);
        auto calls = FakeInterface::Calls();
        // Fatal on a mismatch, because calls[0] is read below. A row without szCall expects an
        // empty log and stops at the continue.
        ASSERT_EQ(c.szCall != nullptr ? 1u : 0u, calls.size());
        if (c.szCall == nullptr)
            continue;
        EXPECT_EQ(c.szCall, calls[0].m_oName);
        // The last item of the request is its data run.
        uint64_t run = reinterpret_cast<uintptr_t>(request.data()) + Field(request, 20) + 28 -
                       c.aoItems.back().size();
        for (const auto& arg : c.oArgs)
        {
            // Guards the index: a call logged with fewer arguments must fail here and not read
            // past the end.
            ASSERT_LT(arg.first, calls[0].m_auiArgs.size());
            // The first item's bytes start 32 bytes into the reply. Matching that address shows
            // that the board function was given the reply buffer itself and not a temporary copy.
            uint64_t value = arg.second == sc_uiArea ? reinterpret_cast<uintptr_t>(reply.data()) + 32
                             : arg.second == sc_uiRun ? run
                                                      : arg.second;
            EXPECT_EQ(value, calls[0].m_auiArgs[arg.first]) << "argument " << arg.first;
        }
    }
}

// Follows the handle records of a real session through opens, a failed close, a failed open and
// the final LIoClose.
TEST_F(IocBoardHandlersTest, SessionRecords)
{
    const uint64_t d = reinterpret_cast<uintptr_t>(Device());
    IocLSession* session = nullptr;
    ASSERT_EQ(LStatus_OK, LIoOpen(Device(), &session));
    // The three opens are unscripted, so the fake succeeds and supplies the handles. Their order
    // matters: the records are read back in it below.
    uint64_t i2c = Handle(Items(Send(session, Request(1304, {U64(d), U32(0), U32(100000)})))[0]);
    uint64_t io = Handle(Items(Send(session, Request(1315, {U64(d), U32(1)})))[0]);
    uint64_t queue = Handle(Items(Send(session, Request(1294, {U64(d), U32(1), U32(0)})))[0]);
    // One slot more than the three handles expected, so a surplus record would show in the count.
    IocLSession::HandleAndType entries[4] = {};
    ASSERT_EQ(3u, session->GetHandles(entries, 4));
    EXPECT_EQ(IocLSession::eI2c, entries[0].m_eType);
    EXPECT_EQ(IocLSession::eIo, entries[1].m_eType);
    EXPECT_EQ(IocLSession::eHotPlugQueue, entries[2].m_eType);
    EXPECT_EQ(Value(queue), entries[2].m_pvHandle);
    // A failed close still removes the record.
    FakeInterface::Script("LBoard_CloseIo", LStatus_INVALID_PARAM);
    EXPECT_EQ(LStatus_INVALID_PARAM, Status(Send(session, Request(1316, {U64(io)}))));
    // With no array and a capacity of 0 the call still returns the number of records. The I2C and
    // queue handles are left.
    EXPECT_EQ(2u, session->GetHandles(nullptr, 0));
    // A failed open records nothing.
    FakeInterface::Script("LBoard_OpenI2c", LStatus_NO_MORE_DATA);
    Send(session, Request(1304, {U64(d), U32(9), U32(100000)}));
    EXPECT_EQ(2u, session->GetHandles(nullptr, 0));
    // Drops the calls logged so far, so the log checked below holds only what LIoClose causes.
    FakeInterface::Reset();
    EXPECT_EQ(LStatus_OK, LIoClose(session));
    auto calls = FakeInterface::Calls();
    ASSERT_EQ(2u, calls.size());
    // Handles are released in reverse order of opening: the queue, opened last, goes first. The
    // I/O handle is not closed again, as its record went with the failed close.
    EXPECT_EQ("LBoard_DestroyHotPlugEventQueue", calls[0].m_oName);
    EXPECT_EQ("LBoard_CloseI2c", calls[1].m_oName);
    EXPECT_EQ(i2c, calls[1].m_auiArgs[0]);
}

} // namespace IocBoardHandlersTests
