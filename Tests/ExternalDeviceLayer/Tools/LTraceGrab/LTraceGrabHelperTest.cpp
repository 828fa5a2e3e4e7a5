// Decoding of the trace ring: rings written by the board's own trace recorder
// with its string table, read through the debug interface of a loaded
// simulated board, and hand-made bytes for the ends of the data.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LTraceGrabHelper.h"
#include "LTraceGrabTestHooks.h"
#include "RegInfo.h"
#include "TraceRingSample.h"
#include "XContext.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace
{
// Event number, time, time difference and thread: the columns before the tag.
const size_t sc_uiFixedColumns = 8 + 2 + 20 + 2 + 10 + 2 + 8 + 2;
// Twenty spaces that close each expected row below. In the row of a repeated record the REP text
// comes after them.
const std::string sc_oBlanks(20, ' ');

std::vector<std::string> Rows(const std::string& text)
{
    // getline takes the text up to each line feed and gives no extra entry after the last one. A
    // row with its line feed and two empty lines, "A\n\n\n", so becomes three entries: "A", "" and
    // "".
    std::vector<std::string> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        rows.push_back(line);
    return rows;
}

// Fills up to the column width but never cuts: a text longer than width, or a width of 0, comes
// back unchanged, so an overlong column shows up as a difference.
std::string Pad(const std::string& text, size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// Where two long texts part, with the lines around it; empty when equal.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    if (expected == actual)
        return std::string();
    size_t at = 0;
    // When one text is the beginning of the other, the loop stops at the end of the shorter one.
    // at is then still a valid start for substr in both texts.
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    // Goes back at most 200 characters, and to 0 when there are fewer, since the unsigned
    // subtraction would wrap. For a difference at 250 the print-out holds characters 50 to 349 of
    // each text.
    const size_t from = at > 200 ? at - 200 : 0;
    return "lengths " + std::to_string(expected.size()) + " and " + std::to_string(actual.size()) + ", first difference at " +
           std::to_string(at) + "\nexpected: ..." + expected.substr(from, 300) + "\nactual:   ..." + actual.substr(from, 300);
}

// One loaded simulated board with an emptied trace ring. Tests add records through m_poTraces and
// read them back through m_poDevice, so both must belong to the same board.
struct LTraceGrabHelperTest : AurivoxBoardFixture
{
    void SetUp() override
    {
        AurivoxBoardFixture::SetUp();
        AddBoard(SSimKv5BoardProfile::DefaultPins());
        ASSERT_EQ(LStatus_OK, Load());
        m_poDevice = Aurivox_GetDevice(0);
        ASSERT_NE(nullptr, m_poDevice);
        m_poTraces = LDevice_GetXContext(m_poDevice)->m_poTracesMgr;
        ASSERT_NE(nullptr, m_poTraces);
        // This has to come after the load: the tests compare whole tables and exact row counts,
        // and a record left in the ring would shift all of them.
        ASSERT_EQ(LStatus_OK, LDebug_ClearTraceData(m_poDevice));
    }

    // A record as the recorder stores it, with the error bit set.
    void AddWithErrorBit(const XTrace& trace)
    {
        // The flag is set in a copy of the record's bytes, because the trace passed in is const.
        // The view refers to that copy, so bytes has to live until AddTrace is done.
        std::vector<unsigned char> bytes(trace.GetData(), trace.GetData() + trace.GetSize());
        bytes[0] |= 0x02;
        XTrace view;
        view.UpdateTraceCode(bytes.data());
        m_poTraces->AddTrace(XTrace(view));
    }

    // The ring as the decoder sees it, for the fixed columns.
    std::vector<uint8_t> Ring(uint64_t& first)
    {
        // The size is asked for first, because the caller supplies the buffer. No record may be
        // added between the two calls. The checks are EXPECT and not ASSERT, as ASSERT can't be
        // used in a function that returns a value.
        uint32_t size = 0;
        EXPECT_EQ(LStatus_OK, LDebug_GetTraceBuffSize(m_poDevice, &size));
        std::vector<uint8_t> ring(size);
        EXPECT_EQ(LStatus_OK, LDebug_GetTraceData(m_poDevice, size, ring.data(), &first));
        return ring;
    }

    LDEVICE_OBJECT* m_poDevice = nullptr;
    XTracesMgr* m_poTraces = nullptr;
};

TEST_F(LTraceGrabHelperTest, RowsOfTheRecorder)
{
    // Added as the first record and twice more at the end. The other records in between keep the
    // first one a row of its own instead of letting it fold with the later two.
    const XTrace write(0x1004, XTrace::eFmtHex32, 0x26FC, XTrace::eFmtHex32, 0x80000000);
    const XTrace i2c(0x1101, XTrace::eFmtHex8, 0x98, XTrace::eFmtHex8, 0x01, XTrace::eFmtHex8, 0x55);
    struct SRow
    {
        const char* m_szName;
        // Adds what the row needs, which is not always one record: the status row's call yields
        // two, the row with the empty name adds none, and the last row adds three.
        std::function<void(LTraceGrabHelperTest&)> m_oAdd;
        std::string m_oTail; // after the thread column
    };
    // The order of this table is the order of the records in the ring, and so of the expected
    // rows. The row with the empty name stands for the second record that the status call before
    // it leaves: same tag, with the status name as its argument.
    const SRow rows[] = {
        {"register write names its register", [&](LTraceGrabHelperTest& t) { t.m_poTraces->AddTrace(write); },
         Pad("Write", 20) + "    " + Pad("0x000026FC", 20) + Pad("0x80000000", 20) + "SYS_ECO" + sc_oBlanks},
        // Flags are not compared when records fold: another value than the row before.
        {"error bit", [](LTraceGrabHelperTest& t)
         { t.AddWithErrorBit(XTrace(0x1004, XTrace::eFmtHex32, 0x26FC, XTrace::eFmtHex32, 0x40000000)); },
         Pad("Write", 20) + "    " + Pad("0x000026FC", 20) + Pad("0x40000000", 20) + "SYS_ECO - (Error)" + sc_oBlanks},
        {"offset without a register", [](LTraceGrabHelperTest& t)
         { t.m_poTraces->AddTrace(XTrace(0x1004, XTrace::eFmtHex32, 0x26FE)); },
         Pad("Write", 20) + "    " + Pad("0x000026FE", 20) + sc_oBlanks},
        {"I2C address 0x98", [&](LTraceGrabHelperTest& t) { t.m_poTraces->AddTrace(i2c); },
         Pad("I2cWrite", 20) + "    " + Pad("0x98", 20) + Pad("0x01", 20) + Pad("0x55", 20) + "ADV7619: IO #1" + sc_oBlanks},
        {"I2C error, unknown address", [](LTraceGrabHelperTest& t)
         { t.AddWithErrorBit(XTrace(0x1102, XTrace::eFmtHex8, 0x08)); },
         Pad("I2cRead", 20) + "    " + Pad("0x08", 20) + " - (Error)" + sc_oBlanks},
        {"all formats 0", [](LTraceGrabHelperTest& t) { t.m_poTraces->AddTrace(XTrace(0x7777)); },
         "0x00007777    " + sc_oBlanks},
        {"formats 0 and 7", [](LTraceGrabHelperTest& t)
         { t.m_poTraces->AddTrace(XTrace(0x1004, XTrace::eFmtNone, 0, XTrace::eFmtDec32, 1234)); },
         Pad("Write", 20) + "    " + sc_oBlanks},
        {"status record", [](LTraceGrabHelperTest& t) { t.m_poTraces->Add(XTrace(0x7778), LStatus_TIMEOUT); },
         "0x00007778    " + sc_oBlanks},
        {"", [](LTraceGrabHelperTest&) {}, "0x00007778    " + Pad("LStatus_TIMEOUT    ", 20) + sc_oBlanks},
        {"every printed format", [](LTraceGrabHelperTest& t)
         {
             // The 8-bit decimal is printed without a sign: 0xFF gives 255, not -1.
             t.m_poTraces->AddTrace(XTrace(0x7779, XTrace::eFmtDec8, 0xFF, XTrace::eFmtChr8, 'M', XTrace::eFmtDec16, 1234));
             // A message argument is printed by name when its number has one and in hex otherwise:
             // 0x0101 gives LStatus_FAIL, 0x4242 stays 0x4242. Both forms carry four blanks of
             // their own inside the 20 columns.
             t.m_poTraces->AddTrace(XTrace(0x777A, XTrace::eFmtHex16, 0xA1B1, XTrace::eFmtMsg16, 0x0101,
                                           XTrace::eFmtMsg16, 0x4242));
             // The 64-bit decimal is signed, unlike the 8-bit one: 0xFFFFFFFFFFFFFFFE gives -2.
             // SetString8 packs the short text into the argument's value.
             t.m_poTraces->AddTrace(XTrace(0x777B, XTrace::eFmtDec64, 0xFFFFFFFFFFFFFFFEull, XTrace::eFmtHex64,
                                           0x2222222233333333ull, XTrace::eFmtStr8, XTrace::SetString8("TRACE")));
         },
         Pad("0x0000777B    ", 0) + Pad("-2", 20) + Pad("0x2222222233333333", 20) + Pad("TRACE ", 20) + sc_oBlanks},
    };
    for (const SRow& row : rows)
        row.m_oAdd(*this);
    // The same record twice is one repeated record.
    m_poTraces->AddTrace(write);
    // REP counts the repeats after the first record, so two equal calls give one row with REP 1,
    // not 2.
    m_poTraces->AddTrace(write);

    uint64_t first = 0;
    // Time and thread are set by the recorder and can't be written into the table, so they are
    // taken from the raw bytes. This copy and the helper's read-out must see the same ring, so
    // nothing may be added from here on.
    const std::vector<uint8_t> ring = Ring(first);
    CTraceGrabHelper helper(m_poDevice);
    ASSERT_EQ(0, helper.GetTraceInfo());
    const std::string text = static_cast<const char*>(helper.GetText());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ("\n\n", text.substr(text.size() - 2));
    const std::vector<std::string> lines = Rows(text);

    // One row per record, then the two empty lines.
    std::vector<std::string> expected;
    // Ten table rows, two inserted rows and the repeated record make 13 expected rows, and 15
    // lines with the two empty ones.
    for (const SRow& row : rows)
        expected.push_back(row.m_oTail);
    // The printed-format rows before the last one.
    expected.insert(expected.end() - 1, Pad("0x00007779    ", 0) + Pad("255", 20) + Pad("M", 20) + Pad("1234", 20) + sc_oBlanks);
    // Both inserts go just before the last element, which is still the 0x777B row. The second one
    // therefore lands after the first, and the order becomes 0x7779, 0x777A, 0x777B.
    expected.insert(expected.end() - 1, Pad("0x0000777A    ", 0) + Pad("0xA1B1", 20) + Pad("LStatus_FAIL    ", 20) +
                                            Pad("0x4242    ", 20) + sc_oBlanks);
    expected.push_back(Pad("Write", 20) + "    " + Pad("0x000026FC", 20) + Pad("0x80000000", 20) + "SYS_ECO" + sc_oBlanks +
                       "REP:        1  ");
    // Must be an ASSERT: the loop below indexes lines by the expected count and would run past its
    // end if rows were missing.
    ASSERT_EQ(expected.size() + 2, lines.size()) << text;
    EXPECT_EQ("", lines[expected.size()]);
    EXPECT_EQ("", lines.back());

    uint64_t previousTime = 0;
    // Byte position of the current record in the raw ring. It moves on by each record's own size,
    // as records with different arguments differ in length.
    uint32_t offset = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // The names still fit after the inserts: index 9 is the first of the three printed-format
        // records, and only 10 to 12, beyond the table, are called "row".
        SCOPED_TRACE(i < sizeof(rows) / sizeof(rows[0]) ? rows[i].m_szName : "row");
        SCOPED_TRACE(lines[i]);
        XTrace record;
        // Sets the record onto the bytes in the ring. The const_cast is there only because the
        // call takes a non-const pointer; the test just reads through it.
        record.UpdateTraceCode(const_cast<uint8_t*>(&ring[offset]));
        offset += record.GetSize();
        char fixed[128];
        // Same widths as sc_uiFixedColumns adds up: 8, 20, 10 and 8 with two blanks after each
        // make 54. The first row has no earlier record to measure from, so its time difference is
        // 0.
        snprintf(fixed, sizeof(fixed), "%8u  %20llu  %10llu  %8u  ", static_cast<unsigned>(first + i),
                 static_cast<unsigned long long>(record.GetTime()),
                 static_cast<unsigned long long>(i == 0 ? 0 : record.GetTime() - previousTime),
                 static_cast<unsigned>(record.GetThreadId()));
        previousTime = record.GetTime();
        // substr throws when its start lies beyond the end of the string, so a row that is too
        // short has to stop the test here.
        ASSERT_GE(lines[i].size(), sc_uiFixedColumns);
        EXPECT_EQ(fixed, lines[i].substr(0, sc_uiFixedColumns));
        EXPECT_EQ(expected[i], lines[i].substr(sc_uiFixedColumns));
    }
    // The walk ends exactly at the end of the ring, so there is one row for each stored record and
    // none was passed over.
    EXPECT_EQ(ring.size(), offset);
}

TEST_F(LTraceGrabHelperTest, SecondReadOutAppendsOnlyNewRecords)
{
    m_poTraces->AddTrace(XTrace(0x7001));
    m_poTraces->AddTrace(XTrace(0x7002));
    CTraceGrabHelper helper(m_poDevice);
    ASSERT_EQ(0, helper.GetTraceInfo());
    const std::string once = static_cast<const char*>(helper.GetText());
    m_poTraces->AddTrace(XTrace(0x7003));
    ASSERT_EQ(0, helper.GetTraceInfo());
    const std::string twice = static_cast<const char*>(helper.GetText());
    // The text is added to and not rebuilt, so the first read-out has to stay as the unchanged
    // beginning of the second.
    ASSERT_EQ(once, twice.substr(0, once.size()));
    // The second table holds only the third record; the first two are passed
    // over because rows were formatted for them already.
    const std::vector<std::string> added = Rows(twice.substr(once.size()));
    // One row for 0x7003 and the two empty lines that end the second table.
    ASSERT_EQ(3u, added.size());
    EXPECT_NE(std::string::npos, added[0].find("0x00007003"));
}

TEST_F(LTraceGrabHelperTest, EmptyRingPrintsNothing)
{
    CTraceGrabHelper helper(m_poDevice);
    testing::internal::CaptureStdout();
    // An empty ring is reported as -1 by both calls, and not even the two empty lines of a table
    // are written to the output or to the text.
    EXPECT_EQ(-1, helper.DisplayTraceInfo());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ(-1, helper.GetTraceInfo());
    EXPECT_EQ(0, helper.GetText().GetLength());
}

TEST_F(LTraceGrabHelperTest, DisplayPrintsTheTableAndClearEmptiesTheRing)
{
    m_poTraces->AddTrace(XTrace(0x1004, XTrace::eFmtHex32, 0x26FC, XTrace::eFmtHex32, 1));
    CTraceGrabHelper helper(m_poDevice);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, helper.DisplayTraceInfo());
    // What was printed is the helper's own text, byte for byte, so a change to the table shows in
    // both places.
    EXPECT_EQ(std::string(static_cast<const char*>(helper.GetText())), testing::internal::GetCapturedStdout());
    EXPECT_NE(std::string::npos, std::string(static_cast<const char*>(helper.GetText())).find("SYS_ECO"));

    EXPECT_EQ(LStatus_OK, helper.ClearTraceInfo());
    // Starts at 1 so that the 0 expected below proves that the call wrote the size, although it
    // returns LStatus_FAIL for an empty ring.
    uint32_t size = 1;
    EXPECT_EQ(LStatus_FAIL, LDebug_GetTraceBuffSize(m_poDevice, &size));
    EXPECT_EQ(0u, size);
}

// A copy of the ring or of the string table that cannot be allocated fails
// the read-out: nothing printed, the text unchanged.
TEST_F(LTraceGrabHelperTest, CopyThatCannotBeAllocatedFailsTheReadOut)
{
    m_poTraces->AddTrace(XTrace(0x1004, XTrace::eFmtHex32, 0x26FC, XTrace::eFmtHex32, 1));
    uint32_t ringSize = 0;
    uint32_t tableSize = 0;
    // Both sizes are read before anything is armed, because the hook picks the allocation by its
    // exact size.
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceBuffSize(m_poDevice, &ringSize));
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceStringTableSize(m_poDevice, &tableSize));
    struct SRow
    {
        const char* m_szName;
        uint32_t m_uiSize;
        unsigned m_uiNth;
    };
    // The string table is normally the first allocation of its size. If both sizes happen to be
    // equal, the ring copy takes the first match and the table copy is the second, hence the 2.
    const SRow rows[] = {
        {"ring copy", ringSize, 1},
        {"string table copy", tableSize, tableSize == ringSize ? 2u : 1u},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // A new helper for each row, so the text is known to be empty before the failing read-out.
        CTraceGrabHelper helper(m_poDevice);
        LTraceGrabTest_FailAllocation(row.m_uiSize, row.m_uiNth);
        EXPECT_EQ(LStatus_OUT_OF_MEMORY, helper.GetTraceInfo());
        // Shows that the armed allocation was really reached; without this check a failure for
        // some other reason would pass. The call also disarms the hook.
        EXPECT_EQ(0u, LTraceGrabTest_PendingAllocationFailures());
        EXPECT_EQ(0, helper.GetText().GetLength());

        testing::internal::CaptureStdout();
        // A failure is used up when it strikes, so the second call needs its own. DisplayTraceInfo
        // answers -1 where GetTraceInfo hands on the out-of-memory status.
        LTraceGrabTest_FailAllocation(row.m_uiSize, row.m_uiNth);
        EXPECT_EQ(-1, helper.DisplayTraceInfo());
        EXPECT_EQ(0u, LTraceGrabTest_PendingAllocationFailures());
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
    }
}

TEST(LTraceGrabHelperDecode, EndsOfTheData)
{
    // The register tree must exist before the look-up, and kv5 points into it, so it is used only
    // up to the cleanup at the end.
    RegInfoClient_Init();
    RegNode* kv5 = RegInfoUser_FindStructureByName("KV5");
    const XTrace one(0x7001, XTrace::eFmtHex32, 0x26FC);
    const XTrace two(0x7002, XTrace::eFmtDec8, 5);
    auto bytesOf = [](const XTrace& trace)
    { return std::vector<uint8_t>(trace.GetData(), trace.GetData() + trace.GetSize()); };
    std::vector<uint8_t> data = bytesOf(one);

    struct SRow
    {
        const char* m_szName;
        std::vector<uint8_t> m_aucData;
        size_t m_uiRows;
    };
    std::vector<uint8_t> zeroThenMore = data;
    // A zero gap with a complete record behind it. Only the record before the gap may become a
    // row, although the bytes of 0x7002 are valid.
    zeroThenMore.insert(zeroThenMore.end(), 16, 0);
    const std::vector<uint8_t> more = bytesOf(two);
    zeroThenMore.insert(zeroThenMore.end(), more.begin(), more.end());
    std::vector<uint8_t> cut = data;
    // Leaves out only the last byte of the second record, the smallest possible cut. No part of
    // that record may be printed.
    cut.insert(cut.end(), more.begin(), more.end() - 1);
    std::vector<uint8_t> shortTail = data;
    shortTail.insert(shortTail.end(), 7, 0x11);
    const SRow rows[] = {
        {"stops at four zero bytes", zeroThenMore, 1},
        {"a record cut at the end", cut, 1},
        {"fewer bytes than a head", shortTail, 1},
        {"nothing", {}, 0},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // No device is needed, since DecodeTrace gets the bytes, the string table and the register
        // structure as arguments. The empty table leaves the tag without a name, so it is printed
        // in hex.
        CTraceGrabHelper helper(nullptr);
        CTraceGrabHelper::CStringTable table;
        helper.DecodeTrace(row.m_aucData.data(), static_cast<uint32_t>(row.m_aucData.size()), 0, table, kv5);
        const std::vector<std::string> lines = Rows(static_cast<const char*>(helper.GetText()));
        // The rows, then the two empty lines that end a table.
        ASSERT_EQ(row.m_uiRows + 2, lines.size());
        // Without a record the first line is one of the empty ones, and substr at column 54 would
        // throw.
        if (row.m_uiRows != 0)
        {
            EXPECT_EQ("0x00007001    " + Pad("0x000026FC", 20) + sc_oBlanks, lines[0].substr(sc_uiFixedColumns));
        }
    }
    RegInfoClient_Cleanup();
}

// Whole rings of every kind of record, decoded by the helper and by the plain
// rendering of the row rules: the texts are the same byte for byte, also for a
// second decode on the same helper, which formats only the records numbered
// from its row count on.
TEST(LTraceGrabHelperDecode, FullRingIsThePlainRendering)
{
    RegInfoClient_Init();
    RegNode* kv5 = RegInfoUser_FindStructureByName("KV5");
    ASSERT_NE(nullptr, kv5);
    const std::vector<uint8_t> tableBytes = TraceRingSample_StringTableBytes();
    CTraceGrabHelper::CStringTable table;
    CTraceGrabHelper::LoadStringTable(tableBytes.data(), static_cast<uint32_t>(tableBytes.size()), table);
    const std::vector<STraceSampleEntry> entries = TraceRingSample_StringTable();

    struct SRing
    {
        const char* m_szName;
        uint32_t m_uiSeed;
        uint32_t m_uiSize;
        uint64_t m_ulFirst;
        RegNode* m_poRoot;
    };
    // The first event number decides what the second decode adds. With 300 records, the count
    // after the first decode is 300. From event 0 the numbers are 0 to 299, all below it, and
    // nothing is added. From event 5 they are 5 to 304, so 300 to 304 are added. From 100000 all
    // 300 rows come again.
    const SRing rings[] = {
        {"full 32 KB ring", 64, 0x8000, 100000, kv5},
        {"another mix from event 0: the second decode adds nothing", 7, 0x8000, 0, kv5},
        {"first event 5: the second decode adds the last five", 5, 0x8000, 5, kv5},
        {"no structure: no register names", 3, 0x2000, 12, nullptr},
        {"event numbers above 32 bits", 11, 0x800, 0x100000005ull, kv5},
    };
    for (const SRing& ring : rings)
    {
        SCOPED_TRACE(ring.m_szName);
        const std::vector<uint8_t> data = TraceRingSample_MakeFullRing(ring.m_uiSize, ring.m_uiSeed, kv5);
        CTraceGrabHelper helper(nullptr);
        // Belongs to one helper and is kept over both decodes, as the helper keeps its own count.
        // A reset between them would make the plain rendering repeat rows that the helper leaves
        // out.
        uint32_t rowCount = 0;
        std::string expected;
        for (int decode = 0; decode < 2; ++decode)
        {
            helper.DecodeTrace(data.data(), ring.m_uiSize, ring.m_ulFirst, table, ring.m_poRoot);
            expected += TraceRingSample_Text(TraceRingSample_Rows(data, ring.m_ulFirst, entries, ring.m_poRoot, rowCount));
            const std::string text = static_cast<const char*>(helper.GetText());
            // Compares through FirstDifference, so a failure shows the few lines around the break
            // and not two whole tables.
            EXPECT_EQ("", FirstDifference(expected, text)) << "decode " << decode + 1;
        }
        // Two nearly empty texts would be equal as well, so the comparison counts only if the ring
        // gave a fair number of rows.
        EXPECT_GT(rowCount, 20u);
    }
    RegInfoClient_Cleanup();
}

TEST(LTraceGrabHelperDecode, Pieces)
{
    // The low four bits don't matter: 0x0550 to 0x055F are one board. An unknown id gives an empty
    // string and not null.
    EXPECT_STREQ("KV5", CTraceGrabHelper::GetBoardNameFromDevId(0x0550));
    EXPECT_STREQ("KV5", CTraceGrabHelper::GetBoardNameFromDevId(0x055F));
    EXPECT_STREQ("", CTraceGrabHelper::GetBoardNameFromDevId(0x0560));
    // Only the low byte of the address is kept, with 0x11 placed above it: 0x1234598 gives 0x98
    // and then 0x1198.
    EXPECT_EQ(0x1198u, CTraceGrabHelper::MakeI2cComTagHeader(0x1234598));

    struct SModule
    {
        uint64_t m_ulTag;
        uint32_t m_uiModule;
    };
    // The module is the tag's high byte, as in 0x1004 to 0x10, which is 16, but only for known
    // modules. Others, such as 0x0300 or 0xFF00, give 0.
    const SModule modules[] = {{0x0100, 1}, {0x0201, 2}, {0x0300, 0}, {0x1004, 16}, {0x1101, 17}, {0x1200, 18},
                               {0x1300, 19}, {0x1400, 0}, {0x2300, 35}, {0x2400, 0}, {0x0000, 0}, {0xFF00, 0}};
    for (const SModule& m : modules)
        EXPECT_EQ(m.m_uiModule, CTraceGrabHelper::GetModuleId(m.m_ulTag)) << std::hex << m.m_ulTag;

    // Argument size in bytes, indexed by format number. Format 0 and the numbers from 12 on take
    // no bytes.
    const uint32_t sizes[16] = {0, 1, 1, 1, 2, 2, 2, 4, 4, 8, 8, 8, 0, 0, 0, 0};
    for (uint32_t f = 0; f < 16; ++f)
        EXPECT_EQ(sizes[f], CTraceGrabHelper::GetFormatSize(static_cast<CTraceGrabHelper::EArgFmt>(f))) << f;

    CTraceGrabHelper::CStringTable table;
    // Format 12 has size 0 like format 0, yet it prints a hex zero, while format 0 prints nothing
    // at all. Format 8 is four bytes wide, so only the low 32 bits, 0x0000DEAD, are shown.
    EXPECT_STREQ("0x00000000", CTraceGrabHelper::GetTraceArg(table, 12, 0));
    EXPECT_STREQ("", CTraceGrabHelper::GetTraceArg(table, 0, 5));
    EXPECT_STREQ("0x0000DEAD", CTraceGrabHelper::GetTraceArg(table, 8, 0x123450000DEADull));
    // Eight characters and the terminating zero, which a full 64-bit value needs.
    char text[9] = {};
    // The lowest byte is the first character: 0x41 is 'A'. The result is 0 when all eight
    // characters are used and 1 for the shorter text. The second call must also store a
    // terminator, as the buffer still holds "ABCDEFGH".
    EXPECT_EQ(0, CTraceGrabHelper::GetString8(0x4847464544434241ull, text));
    EXPECT_STREQ("ABCDEFGH", text);
    EXPECT_EQ(1, CTraceGrabHelper::GetString8(0x4241ull, text));
    EXPECT_STREQ("AB", text);
}
} // namespace
