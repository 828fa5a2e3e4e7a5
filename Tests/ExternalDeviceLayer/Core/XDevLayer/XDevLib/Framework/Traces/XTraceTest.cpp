// The trace record: byte format, arguments, status records, comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "XTrace.h"

namespace
{

// Copies out GetSize() bytes, header included, so a failed comparison prints the record's contents
// instead of comparing pointers.
std::vector<unsigned char> Bytes(const XTrace& trace)
{
    return std::vector<unsigned char>(trace.GetData(), trace.GetData() + trace.GetSize());
}

TEST(XTraceTest, RecordBytesFollowTheFormat)
{
    // The first argument is wider than its format on purpose: 0xABCDEF stored as Hex16 keeps
    // 0xCDEF, written low byte first as EF CD.
    XTrace trace(0x1234, XTrace::eFmtHex16, 0xABCDEF, XTrace::eFmtDec64, 0x0102030405060708ull, XTrace::eFmtChr8, 0x4E);
    std::vector<unsigned char> expected = {
        0x30, 0x59, 0x34, 0x12, 0,    0,    0,    0,    // fmt3 = 3; fmt1 = 5, fmt2 = 9; code; thread; count
        0,    0,    0,    0,    0,    0,    0,    0,    // time
        0xEF, 0xCD,                                     // Hex16: low two bytes
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // Dec64
        0x4E,                                           // Chr8
    };
    // 16 header bytes plus 2 + 8 + 1 argument bytes give 27; CalcDataSize() counts the 11 argument
    // bytes alone.
    EXPECT_EQ(27u, trace.GetSize());
    EXPECT_EQ(11u, trace.CalcDataSize());
    EXPECT_EQ(expected, Bytes(trace));

    // An argument without bytes moves the next ones up; formats are taken modulo 16.
    XTrace packed(0x10, XTrace::eFmtNone, 5, static_cast<XTrace::ArgFmt>(0x12), 0x77, XTrace::eFmtHex32, 0x11223344);
    // 0x12 modulo 16 is 2, a one-byte format, so 0x77 sits at offset 16 right behind the header
    // and the Hex32 value starts unaligned at 17.
    EXPECT_EQ(std::vector<unsigned char>(
                  {0x80, 0x02, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x77, 0x44, 0x33, 0x22, 0x11}),
              Bytes(packed));

    XTrace empty;
    EXPECT_EQ(16u, empty.GetSize());
    EXPECT_EQ(std::vector<unsigned char>(16, 0), Bytes(empty));
}

TEST(XTraceTest, FormatSizes)
{
    // Indexed by format number. Format 0 and the unassigned numbers 12 to 15 take no bytes, so a
    // reader can step over them without an error case.
    const unsigned int sizes[16] = {0, 1, 1, 1, 2, 2, 2, 4, 4, 8, 8, 8, 0, 0, 0, 0};
    for (unsigned int f = 0; f < 16; ++f)
        EXPECT_EQ(sizes[f], XTrace::GetFormatSize(static_cast<XTrace::ArgFmt>(f))) << f;
    // Three eight-byte arguments are the widest combination: 16 + 3 * 8 = 40 bytes, which
    // sc_uiMaxSize has to cover because callers size their buffers with it.
    XTrace largest(1, XTrace::eFmtStr8, 1, XTrace::eFmtHex64, 2, XTrace::eFmtDec64, 3);
    EXPECT_EQ(XTrace::sc_uiMaxSize, largest.GetSize());
}

TEST(XTraceTest, ArgumentsReadBackByIndexOnly123)
{
    XTrace trace(0x1003, XTrace::eFmtHex16, 0x1FFFF, XTrace::eFmtNone, 9, XTrace::eFmtHex8, 0xFE);
    // Starts at a value that is no format number, so the first check proves the call wrote it.
    unsigned int format = 99;
    EXPECT_EQ(0xFFFFul, trace.GetTraceArgData(1, format));
    EXPECT_EQ(static_cast<unsigned int>(XTrace::eFmtHex16), format);
    // An argument stored without bytes still counts as an index: it reads as 0 with format 0, and
    // argument 3 is found directly behind argument 1.
    EXPECT_EQ(0ul, trace.GetTraceArgData(2, format));
    EXPECT_EQ(0u, format);
    EXPECT_EQ(0xFEul, trace.GetTraceArgData(3, format));
    EXPECT_EQ(static_cast<unsigned int>(XTrace::eFmtHex8), format);

    // An index outside 1 to 3 returns 0 and leaves the caller's format untouched, unlike the empty
    // argument 2 above. 0xFFFFFFFF covers index arithmetic that could wrap.
    for (unsigned int index : {0u, 4u, 5u, 0xFFFFFFFFu})
    {
        format = XTrace::eFmtHex64;
        EXPECT_EQ(0ul, trace.GetTraceArgData(index, format)) << index;
        EXPECT_EQ(static_cast<unsigned int>(XTrace::eFmtHex64), format) << index;
    }
}

TEST(XTraceTest, StatusRecordsNameTheStatus)
{
    // The last three values have no name of their own and share the catch-all 0x01FF.
    struct
    {
        LStatus eStatus;
        unsigned short usName;
    } cases[] = {
        {LStatus_OK, 0x0100},
        {LStatus_FAIL, 0x0101},
        {LStatus_INVALID_PARAM, 0x0102},
        {LStatus_TIMEOUT, 0x0103},
        {LStatus_NO_MORE_DATA, 0x0104},
        {LStatus_OUT_OF_MEMORY, 0x0105},
        {LStatus_OUT_OF_RESOURCES, 0x0106},
        {LStatus_RESOURCES_BUSY, 0x0107},
        {LStatus_ACCESS_DENIED, 0x0108},
        {LStatus_UNSUPPORTED, 0x0109},
        {LStatus_CANCELED, 0x010A},
        {LStatus_NOT_OPTIMAL, 0x010B},
        {LStatus_HARDWARE_MALFUNCTION, 0x010C},
        {static_cast<LStatus>(-5), 0x01FF},
        {static_cast<LStatus>(-11), 0x01FF},
        {static_cast<LStatus>(2), 0x01FF},
    };
    for (const auto& c : cases)
    {
        XTrace status(c.eStatus, 0x1004);
        EXPECT_EQ(0x1004, status.GetCode());
        // The high half of byte 1 is the first argument's format, 6 for Msg16, and the low half is
        // 0 because there is no second argument.
        EXPECT_EQ(0x60, status.GetData()[1]);
        // A success record has the same layout as a failure, yet it does not count as a status.
        EXPECT_EQ(c.eStatus != LStatus_OK, status.IsStatus()) << c.eStatus;
        unsigned int format = 0;
        EXPECT_EQ(static_cast<unsigned long>(c.usName), status.GetTraceArgData(1, format)) << c.eStatus;
        EXPECT_EQ(static_cast<unsigned int>(XTrace::eFmtMsg16), format);
        EXPECT_EQ(18u, status.GetSize());

        // Without a code, the record's code is the name itself.
        XTrace bare(c.eStatus, 0);
        EXPECT_EQ(c.usName, bare.GetCode());
        EXPECT_EQ(16u, bare.GetSize());
        EXPECT_EQ(c.eStatus != LStatus_OK, bare.IsStatus());
    }
}

TEST(XTraceTest, EqualityIgnoresHeaderStateAndRepetitionSaturates)
{
    XTrace a(0x1004, XTrace::eFmtHex16, 0x10, XTrace::eFmtHex32, 1);
    unsigned char store[XTrace::sc_uiMaxSize];
    memcpy(store, a.GetData(), a.GetSize());
    store[4] = 0x55; // thread
    store[8] = 0x77; // time
    XTrace view;
    // The view points at store rather than copying it, so store must outlive the view and later
    // writes to it show through. A null pointer is refused with 0 and the earlier buffer stays in
    // place.
    ASSERT_EQ(1, view.UpdateTraceCode(store));
    EXPECT_TRUE(view == a);
    EXPECT_EQ(0, view.UpdateTraceCode(nullptr));
    EXPECT_EQ(store, view.GetData());

    // Each record differs from the first in one respect: an argument value, the code, a format of
    // equal size, then an extra argument whose value is 0.
    EXPECT_FALSE(a == XTrace(0x1004, XTrace::eFmtHex16, 0x10, XTrace::eFmtHex32, 2));
    EXPECT_FALSE(a == XTrace(0x1005, XTrace::eFmtHex16, 0x10, XTrace::eFmtHex32, 1));
    EXPECT_FALSE(a == XTrace(0x1004, XTrace::eFmtDec16, 0x10, XTrace::eFmtHex32, 1));
    EXPECT_FALSE(a == XTrace(0x1004, XTrace::eFmtHex16, 0x10, XTrace::eFmtHex32, 1, XTrace::eFmtHex8, 0));

    EXPECT_EQ(1, view.IncreaseRepetitionCounter());
    EXPECT_TRUE(view.IsRepeated());
    // The repeated mark is bit 0 of the first byte, which also holds the third format in its high
    // half.
    EXPECT_EQ(0x01, store[0] & 0x01);
    // Sets the little-endian counter to 0xFFFE, so the next increase reaches 0xFFFF and the one
    // after must stay there instead of wrapping to 0.
    store[6] = 0xFE;
    store[7] = 0xFF;
    EXPECT_EQ(0xFFFF, view.IncreaseRepetitionCounter());
    EXPECT_EQ(0xFFFF, view.IncreaseRepetitionCounter());
    EXPECT_TRUE(view == a);

    // A copy of a view owns its bytes.
    XTrace copy(view);
    // Offset 16 is the low byte of the first argument, 0x10, so clearing it changes the view but
    // not the copy.
    store[16] = 0;
    EXPECT_NE(copy.GetData(), view.GetData());
    EXPECT_TRUE(copy == a);
    EXPECT_FALSE(view == a);
}

TEST(XTraceTest, String8Packing)
{
    EXPECT_EQ(0ul, XTrace::SetString8(nullptr));
    EXPECT_EQ(0ul, XTrace::SetString8(""));
    // The first character goes into the lowest byte: 'A' is 0x41 and 'B' 0x42, giving 0x4241.
    // Characters after the eighth are dropped.
    EXPECT_EQ(0x4241ul, XTrace::SetString8("AB"));
    unsigned long full = XTrace::SetString8("ABCDEFGHIJ");
    EXPECT_EQ(0x4847464544434241ul, full);

    // Eight characters plus the terminator; the filler would expose a missing terminator.
    char text[9] = "xxxxxxxx";
    EXPECT_EQ(0, XTrace::GetString8(full, text));
    EXPECT_STREQ("ABCDEFGH", text);
    // The buffer still holds the previous eight characters, so reading back "AB" proves the
    // terminator is written right after a short string.
    EXPECT_EQ(1, XTrace::GetString8(0x4241, text));
    EXPECT_STREQ("AB", text);
    EXPECT_EQ(0, XTrace::GetString8(full, nullptr));
}

} // namespace
