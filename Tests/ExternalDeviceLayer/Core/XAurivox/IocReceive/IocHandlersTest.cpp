// The buffer, memory-manager buffer and debug-trace handlers over the
// recording fake: one table of requests with the calls they make and the
// replies they give.
#include <gtest/gtest.h>

#include <map>

#include "IocFakeFixture.h"
#include "IocLSession.h"

namespace IocHandlersTests
{
// Sends one command per table row through the IOC layer to the recording fake, then compares the
// status, the reply items, the interface calls and the assertion reports. The fake, the registry
// of handed-out values, the registered callbacks and their log are shared by the whole process, so
// each row resets them before installing its scripts. Whether a handler accepts a value depends on
// what HandOut registered and under which kind. A second test looks at what the table leaves open:
// the raw bytes of the records and the arguments of the callbacks.
const uint64_t sc_uiBuffer = 0x7E0000010000;  // made by 512
const uint64_t sc_uiMmBuffer = 0x7E0000020000; // made by 575
const uint64_t sc_uiCapture = 0x7E0000030000;  // a video input's capture buffer
// Never passed to IocLiveObjects::Add, so it serves both as an unknown buffer and as an unknown
// device.
const uint64_t sc_uiForged = 0x7E00000DEAD0;   // never handed out

LStatus s_eBeginStatus = LStatus_OK;
// One log for both callbacks, in the order they ran, so a test can check their sequence as well as
// their arguments.
std::vector<std::vector<uint64_t>> s_aauiCallbackCalls;

// Logs its arguments and fills addresses with values that can be told apart by position: count 2
// gives 0xA000 and 0xA001, the two items the 571 row expects.
LStatus BeginForUm(uint64_t buffer, uint32_t flags, uint32_t count, uint64_t* addresses)
{
    s_aauiCallbackCalls.push_back({buffer, flags, count});
    for (uint32_t i = 0; i < count; ++i)
        addresses[i] = 0xA000 + i;
    return s_eBeginStatus;
}

// Appends the addresses to the logged call, so an entry is 2 + count values long. It returns a
// status other than LStatus_OK, which lets the 572 row show that the callback's own answer ends up
// in the reply.
LStatus EndForUm(uint64_t buffer, uint32_t count, uint64_t* addresses)
{
    std::vector<uint64_t> call = {buffer, count};
    for (uint32_t i = 0; i < count; ++i)
        call.push_back(addresses[i]);
    s_aauiCallbackCalls.push_back(call);
    return LStatus_NO_MORE_DATA;
}

// Prepares one interface function for a row: the status it returns and the bytes it writes, keyed
// by argument index. For LDebug_GetTraceData, index 2 is the area and index 3 the number.
struct SScript
{
    const char* szFunction;
    LStatus eStatus;
    FakeInterface::COutputs oOutputs;
};

// Names a call that must have been made. Arguments missing from the map are not compared, so an
// empty map checks the function's name alone.
struct SExpectedCall
{
    const char* szFunction;
    std::map<unsigned, uint64_t> oArgs; // argument index -> value (a value of ~0 names the reply area)
};

// One row of the table: the request, the scripted answers and everything expected afterwards. An
// empty aoCalls is itself a check, namely that the handler refused before reaching the interface.
struct SCase
{
    const char* szName;
    uint32_t uiId;
    std::vector<CBytes> aoItems;
    uint32_t uiReplySize;
    std::vector<SScript> aoScripts;
    LStatus eStatus;
    std::vector<CBytes> aoReplyItems;
    std::vector<SExpectedCall> aoCalls;
    int iReports; // -1: not checked
    // Off by default, so rows that leave it out run with no callbacks registered.
    bool bCallbacks = false;
};

// The reply buffer is allocated inside Send, so its address is unknown when the table is built.
// This marker is swapped for the real address when the calls are compared, which means a true
// argument of ~0 cannot be expected in a row.
const uint64_t sc_uiArea = ~0ull;

CBytes Zeros(size_t n)
{
    return CBytes(n, 0);
}

// Reply bytes no one wrote (the reply buffer's fill).
CBytes Untouched(size_t n)
{
    // Must stay equal to the fill byte in Send. Finding it in an item shows that the handler
    // reserved the space and left the content to the function it called.
    return CBytes(n, 0xCD);
}

// Joins the parts into a single item with one length, unlike a list of separate items.
// Cat({U32(1), U32(4096)}) is one item of 8 bytes.
CBytes Cat(std::vector<CBytes> parts)
{
    CBytes all;
    for (const CBytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

struct IocHandlersTest : IocFakeFixture
{
    // The base class resets the fake and builds the command table first; the registry it leaves
    // empty is then filled by HandOut.
    void SetUp() override
    {
        IocFakeFixture::SetUp();
        HandOut();
        s_aauiCallbackCalls.clear();
        s_eBeginStatus = LStatus_OK;
    }
    // The values earlier replies handed out.
    static void HandOut()
    {
        // Clearing first makes the call repeatable: the registry ends up with exactly these three
        // values, whatever ran before.
        IocLiveObjects::Clear();
        // The kind matters as much as the value. Command 517 takes an eBuffer value and refuses
        // the capture buffer, 576 does the same for eXBuffer, while 524 accepts the capture buffer
        // too.
        IocLiveObjects::Add(Value(sc_uiBuffer), IocLSession::eBuffer);
        IocLiveObjects::Add(Value(sc_uiMmBuffer), IocLSession::eXBuffer);
        IocLiveObjects::Add(Value(sc_uiCapture), IocLSession::eVideoCaptureBuffer);
    }
};

TEST_F(IocHandlersTest, Commands)
{
    const uint64_t device = reinterpret_cast<uintptr_t>(Device());
    CBytes alloc136(136, 0);
    // Yields 1 to 136, all different and none zero, so a shifted, shortened or zeroed record
    // cannot pass for the one sent.
    for (size_t i = 0; i < alloc136.size(); ++i)
        alloc136[i] = static_cast<uint8_t>(i + 1);
    CBytes traceBytes(16);
    for (size_t i = 0; i < traceBytes.size(); ++i)
        traceBytes[i] = static_cast<uint8_t>(0x40 + i);
    tagLBuffer_PlaneInfo planes = {};
    planes.uiPlaneCount = 1;
    planes.auiWidth[0] = 640;

    // Each row reads: name, command, request items, reply size, scripts, status, reply items,
    // calls, reports, callbacks. Functions without a script answer with the fake's defaults. In
    // the 2817 row with 28 + 20 bytes, 20 remain after the header: the area would need 4 + 64, so
    // it is dropped and the function gets null, while the number still fits with 4 + 8. A refused
    // value costs one report and no call; a count of 8 or a kind without a reply gives -10 with no
    // report.
    const std::vector<SCase> cases = {
        // Debug traces.
        {"2817 size 0: the empty area, the function's -2, number 0", 2817, {U64(device), U32(0)}, 256,
         {{"LDebug_GetTraceData", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {{}, U64(0)},
         {{"LDebug_GetTraceData", {{0, device}, {1, 0}, {2, sc_uiArea}}}}, 0},
        {"2817 size 16: the records in the area, then the number", 2817, {U64(device), U32(16)}, 256,
         {{"LDebug_GetTraceData", LStatus_OK, {{2, traceBytes}, {3, U64(41)}}}}, LStatus_OK, {traceBytes, U64(41)},
         {{"LDebug_GetTraceData", {{1, 16}, {2, sc_uiArea}}}}, 0},
        {"2817 without room for the area: a null area", 2817, {U64(device), U32(64)}, 28 + 20,
         {{"LDebug_GetTraceData", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {U64(0)},
         {{"LDebug_GetTraceData", {{1, 64}, {2, 0}}}}, 0},
        {"2820 one entry", 2820, {U64(device), U32(130)}, 256, {}, LStatus_OK, {Untouched(130)},
         {{"LDebug_GetTraceStringTable", {{1, 130}, {2, sc_uiArea}}}}, 0},
        {"2818 the bytes held", 2818, {U64(device)}, 256, {{"LDebug_GetTraceBuffSize", LStatus_OK, {{1, U32(99)}}}},
         LStatus_OK, {U32(99)}, {{"LDebug_GetTraceBuffSize", {{0, device}}}}, 0},
        {"2819 the capacity", 2819, {U64(device)}, 256, {{"LDebug_GetTraceTotalSize", LStatus_OK, {{1, U32(0x8000)}}}},
         LStatus_OK, {U32(0x8000)}, {{"LDebug_GetTraceTotalSize", {}}}, 0},
        {"2821 the table size", 2821, {U64(device)}, 256, {{"LDebug_GetTraceStringTableSize", LStatus_FAIL, {}}},
         LStatus_FAIL, {U32(0)}, {{"LDebug_GetTraceStringTableSize", {}}}, 0},
        {"2816 clears", 2816, {U64(device)}, 256, {}, LStatus_OK, {}, {{"LDebug_ClearTraceData", {{0, device}}}}, 0},
        {"2818 with a forged device: -2, no call", 2818, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM,
         {U32(0)}, {}, 1},
        {"2818 with a null device reaches the function", 2818, {U64(0)}, 256,
         {{"LDebug_GetTraceBuffSize", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {U32(0)},
         {{"LDebug_GetTraceBuffSize", {{0, 0}}}}, 0},
        {"2817 with a forged device: the area all the same, no call", 2817, {U64(sc_uiForged), U32(8)}, 256, {},
         LStatus_INVALID_PARAM, {Untouched(8), U64(0)}, {}, 1},
        {"2818 with a length-4 device item: shifted, reported, run", 2818, {U32(5)}, 256,
         {{"LDebug_GetTraceBuffSize", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {U32(0)},
         {{"LDebug_GetTraceBuffSize", {{0, 0}}}}, 2},

        // Buffers.
        {"512 a linear buffer", 512, {U64(device), Cat({U32(1), U32(4096)})}, 256, {}, LStatus_OK,
         {U64(0x7F0000000100)}, {{"LBuffer_Create", {{0, device}}}}, 0},
        {"512 without attributes: one report, the function's -2", 512, {U64(device)}, 256,
         {{"LBuffer_Create", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {U64(0)},
         {{"LBuffer_Create", {{1, 0}}}}, 1},
        {"512 kind 4 names this process's memory: -2, no call", 512,
         {U64(device), Cat({U32(4), U32(5), U32(8), U32(8), U32(256), U32(0), U64(0x1000)})}, 256, {},
         LStatus_INVALID_PARAM, {U64(0)}, {}, 1},
        {"512 kind 8: -2, no call", 512, {U64(device), Cat({U32(8), Zeros(28)})}, 256, {}, LStatus_INVALID_PARAM,
         {U64(0)}, {}, 1},
        {"512 a video record of 8 bytes: -2, no call", 512, {U64(device), Cat({U32(2), U32(5)})}, 256, {},
         LStatus_INVALID_PARAM, {U64(0)}, {}, 1},
        {"512 a linear record of 4 bytes: -2, no call", 512, {U64(device), U32(1)}, 256, {}, LStatus_INVALID_PARAM,
         {U64(0)}, {}, 1},
        {"517 drops a reference", 517, {U64(sc_uiBuffer)}, 256, {}, LStatus_OK, {},
         {{"LBuffer_UnRef", {{0, sc_uiBuffer}}}}, 0},
        {"517 a capture buffer: -2, no call", 517, {U64(sc_uiCapture)}, 256, {}, LStatus_INVALID_PARAM, {}, {}, 1},
        {"517 a forged value: -2, no call", 517, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {}, {}, 1},
        {"524 count 8: no call, -10, no item", 524, {U64(sc_uiBuffer), U32(0), U32(8)}, 256, {},
         LStatus_UNSUPPORTED, {}, {}, 0},
        {"524 count 2: two addresses whatever the status", 524, {U64(sc_uiBuffer), U32(0), U32(2)}, 256,
         {{"LBuffer_BeginAccess", LStatus_INVALID_PARAM, {{3, Cat({U64(0x1000), U64(0x2000)})}}}},
         LStatus_INVALID_PARAM, {U64(0x1000), U64(0x2000)}, {{"LBuffer_BeginAccess", {{2, 2}}}}, 0},
        {"524 count 0: called, no item", 524, {U64(sc_uiBuffer), U32(0), U32(0)}, 256, {}, LStatus_OK, {},
         {{"LBuffer_BeginAccess", {{2, 0}}}}, 0},
        {"524 on a capture buffer", 524, {U64(sc_uiCapture), U32(0), U32(1)}, 256, {}, LStatus_OK, {U64(0)},
         {{"LBuffer_BeginAccess", {{0, sc_uiCapture}}}}, 0},
        {"525 a forged value: -2, no call", 525, {U64(sc_uiForged)}, 256, {}, LStatus_INVALID_PARAM, {}, {}, 1},
        {"528 kind 4: -10, no item, no call", 528, {U64(sc_uiBuffer), U32(4)}, 256, {}, LStatus_UNSUPPORTED, {}, {},
         0},
        {"528 kind 1 on a video buffer: the failure and {1, 0}", 528, {U64(sc_uiBuffer), U32(1)}, 256,
         {{"LBuffer_GetAttributes", LStatus_FAIL, {}}}, LStatus_FAIL, {Cat({U32(1), U32(0)})},
         {{"LBuffer_GetAttributes", {{0, sc_uiBuffer}}}}, 0},
        {"528 kind 2", 528, {U64(sc_uiBuffer), U32(2)}, 256,
         {{"LBuffer_GetAttributes", LStatus_OK, {{1, Cat({U32(2), U32(5), U32(64), U32(32)})}}}}, LStatus_OK,
         {Cat({U32(2), U32(5), U32(64), U32(32)})}, {{"LBuffer_GetAttributes", {}}}, 0},
        {"530 the plane description", 530, {U64(sc_uiBuffer)}, 256,
         {{"LBuffer_GetPlaneInfo", LStatus_OK, {{1, Le(planes)}}}}, LStatus_OK, {Le(planes)},
         {{"LBuffer_GetPlaneInfo", {}}}, 0},
        {"571 without callback, count 3: -10 and three zeros", 571, {U64(sc_uiBuffer), U32(0), U32(3)}, 256, {},
         LStatus_UNSUPPORTED, {U64(0), U64(0), U64(0)}, {}, 0},
        {"571 count 8: -10, no item", 571, {U64(sc_uiBuffer), U32(0), U32(8)}, 256, {}, LStatus_UNSUPPORTED, {}, {},
         0, true},
        {"571 with the callback", 571, {U64(0x1234), U32(2), U32(2)}, 256, {}, LStatus_OK, {U64(0xA000), U64(0xA001)},
         {}, 0, true},
        {"572 count 8 with eight addresses: -10, never read", 572,
         {U64(sc_uiBuffer), U32(8), U64(1), U64(2), U64(3), U64(4), U64(5), U64(6), U64(7), U64(8)}, 256, {},
         LStatus_UNSUPPORTED, {}, {}, 0, true},
        {"572 count 2 with the callback", 572, {U64(0x1234), U32(2), U64(0xB0), U64(0xB1)}, 256, {},
         LStatus_NO_MORE_DATA, {}, {}, 0, true},
        {"573 the aperture", 573, {U64(device)}, 256,
         {{"LBuffer_GetAperture", LStatus_OK, {{1, U64(0xE0000000)}, {2, U32(0x10000000)}}}}, LStatus_OK,
         {U64(0xE0000000), U32(0x10000000)}, {{"LBuffer_GetAperture", {}}}, 0},
        {"573 without memory access: the failure and 0, 0", 573, {U64(device)}, 256,
         {{"LBuffer_GetAperture", LStatus_FAIL, {}}}, LStatus_FAIL, {U64(0), U32(0)}, {{"LBuffer_GetAperture", {}}}, 0},
        {"574 count 2: two addresses, then two sizes", 574, {U64(sc_uiBuffer), U32(0), U32(2)}, 256,
         {{"LBuffer_BeginAccessAperture", LStatus_OK,
           {{3, Cat({U64(0xE0001000), U64(0xE0002000)})}, {4, Cat({U32(0x100), U32(0x80)})}}}},
         LStatus_OK, {U64(0xE0001000), U64(0xE0002000), U32(0x100), U32(0x80)},
         {{"LBuffer_BeginAccessAperture", {{2, 2}}}}, 0},
        {"574 count 8: no call, -10", 574, {U64(sc_uiBuffer), U32(0), U32(8)}, 256, {}, LStatus_UNSUPPORTED, {}, {},
         0},

        // Memory-manager buffers.
        {"575 an allocation record", 575, {U64(device), alloc136}, 256, {}, LStatus_OK, {U64(0x7F0000000100)},
         {{"LXBuffer_Create", {{0, device}}}}, 0},
        {"575 a 132-byte record: reported, called with zeros", 575, {U64(device), Zeros(132)}, 256,
         {{"LXBuffer_Create", LStatus_INVALID_PARAM, {}}}, LStatus_INVALID_PARAM, {U64(0)}, {{"LXBuffer_Create", {}}},
         2},
        {"576 destroys", 576, {U64(device), U64(sc_uiMmBuffer)}, 256, {}, LStatus_OK, {},
         {{"LXBuffer_Destroy", {{0, device}, {1, sc_uiMmBuffer}}}}, 0},
        {"576 a capture buffer: -2, no call", 576, {U64(device), U64(sc_uiCapture)}, 256, {}, LStatus_INVALID_PARAM,
         {}, {}, 1},
        {"577 attaches the value", 577, {U64(device), U64(sc_uiMmBuffer), U64(0x55AA)}, 256, {}, LStatus_OK, {},
         {{"LXBuffer_AssociateExternalData", {{1, sc_uiMmBuffer}, {2, 0x55AA}}}}, 0},
        {"578 no plane holds the address: both items", 578, {U64(device), U64(0x123000)}, 256,
         {{"LXBuffer_RetrieveBuffer", LStatus_FAIL, {}}}, LStatus_FAIL, {U64(0), U32(0)},
         {{"LXBuffer_RetrieveBuffer", {{1, 0x123000}}}}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // Wipes the calls and scripts of the row before, so it has to come ahead of the Script
        // calls below.
        FakeInterface::Reset();
        // Restores the registry, so a value that one row released is there again for the next.
        HandOut();
        s_aauiCallbackCalls.clear();
        // Set in both directions for each row, since a registration would otherwise last into the
        // rows that expect -10 without a callback.
        LIoRegisterLBufferAccessForUm(c.bCallbacks ? BeginForUm : nullptr, c.bCallbacks ? EndForUm : nullptr);
        for (const auto& s : c.aoScripts)
            FakeInterface::Script(s.szFunction, s.eStatus, s.oOutputs);
        int reports = 0;
        CBytes reply = Send(nullptr, Request(c.uiId, c.aoItems), c.uiReplySize, &reports);
        EXPECT_EQ(c.eStatus, Status(reply));
        // These two header fields hold the same values in every row, for refused commands as well
        // as for those that ran.
        EXPECT_EQ(1u, Field(reply, 8));
        EXPECT_EQ(0u, Field(reply, 12));
        // Compares number, order, length and content of the items at once. An item of length 0
        // counts as well: the first 2817 row expects an empty area followed by the number.
        EXPECT_EQ(c.aoReplyItems, Items(reply));
        if (c.iReports >= 0)
        {
            EXPECT_EQ(c.iReports, reports);
        }
        auto calls = FakeInterface::Calls();
        // Stops here on a mismatch, because the loop walks both lists with one index.
        ASSERT_EQ(c.aoCalls.size(), calls.size());
        for (size_t i = 0; i < calls.size(); ++i)
        {
            EXPECT_EQ(c.aoCalls[i].szFunction, calls[i].m_oName);
            for (const auto& arg : c.aoCalls[i].oArgs)
            {
                // Guards the index taken from the row before it is used on the recorded arguments.
                ASSERT_LT(arg.first, calls[i].m_auiArgs.size());
                // The area lies in the reply, right after its length.
                uint64_t value = arg.second == sc_uiArea ? reinterpret_cast<uintptr_t>(reply.data()) + 28 + 4 : arg.second;
                // The recorded address can still be compared after Send has returned, because
                // returning the vector keeps its heap storage.
                EXPECT_EQ(value, calls[i].m_auiArgs[arg.first]) << "argument " << arg.first;
            }
        }
    }
}

TEST_F(IocHandlersTest, RecordsPassedWhole)
{
    const uint64_t device = reinterpret_cast<uintptr_t>(Device());
    // 575: the 136-byte item in a whole, zero-filled record.
    CBytes item(136);
    for (size_t i = 0; i < item.size(); ++i)
        item[i] = static_cast<uint8_t>(i + 1);
    Send(nullptr, Request(575, {U64(device), item}));
    // Filters by name, so later calls of other functions in this test do not disturb the count.
    auto calls = FakeInterface::Calls("LXBuffer_Create");
    ASSERT_EQ(1u, calls.size());
    CBytes expected = item;
    // The function receives a full tagXMmAlloc: the item's 136 bytes first, then zeros up to the
    // size of the structure.
    expected.resize(sizeof(tagXMmAlloc), 0);
    // Index 1 is the record; index 0 is the device.
    EXPECT_EQ(expected, calls[0].m_aaucBytes[1]);
    // 512: the record as sent, its kind's length only.
    Send(nullptr, Request(512, {U64(device), Cat({U32(2), U32(5), U32(64), U32(32), U32(0xEEEE)})}));
    calls = FakeInterface::Calls("LBuffer_Create");
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(Cat({U32(2), U32(5), U32(64), U32(32)}), calls[0].m_aaucBytes[1]);
    // The callbacks get the request's values.
    LIoRegisterLBufferAccessForUm(BeginForUm, EndForUm);
    // 0x1234 was never registered, yet it arrives at the callbacks: 571 and 572 pass the buffer
    // value on without asking the registry.
    Send(nullptr, Request(571, {U64(0x1234), U32(2), U32(2)}));
    Send(nullptr, Request(572, {U64(0x1234), U32(2), U64(0xB0), U64(0xB1)}));
    // Asserted before the log is indexed below.
    ASSERT_EQ(2u, s_aauiCallbackCalls.size());
    EXPECT_EQ((std::vector<uint64_t>{0x1234, 2, 2}), s_aauiCallbackCalls[0]);
    EXPECT_EQ((std::vector<uint64_t>{0x1234, 2, 0xB0, 0xB1}), s_aauiCallbackCalls[1]);
    // Nulls remove them.
    LIoRegisterLBufferAccessForUm(nullptr, nullptr);
    EXPECT_EQ(LStatus_UNSUPPORTED, Status(Send(nullptr, Request(571, {U64(0x1234), U32(2), U32(1)}))));
    // The log has not grown, so the refusal was made without calling the removed callback.
    EXPECT_EQ(2u, s_aauiCallbackCalls.size());
}

} // namespace IocHandlersTests
