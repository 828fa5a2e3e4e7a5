// IOC frame views: header set-up, bounded typed reads and appends, records,
// and the reports that item problems make.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IocBuffers.h"

namespace
{
// Copies the field out with memcpy, so any byte offset works whatever its alignment. There is no
// bounds check: offset + 4 must lie within the frame.
uint32_t Field(const std::vector<uint8_t>& frame, uint32_t offset)
{
    uint32_t value = 0;
    std::memcpy(&value, frame.data() + offset, 4);
    return value;
}

// Changes the frame in place, so a test can build a well-formed request first and then bend one
// header field. The same bounds rule as for Field holds.
void SetField(std::vector<uint8_t>& frame, uint32_t offset, uint32_t value)
{
    std::memcpy(frame.data() + offset, &value, 4);
}

// A request of the given total size whose items are the given (length, bytes)
// pairs, built with the sender's own view.
std::vector<uint8_t> Request(uint32_t size, const std::vector<std::vector<uint8_t>>& items)
{
    // Each item costs its bytes plus a 4-byte length, after a 28-byte header. One u32 therefore
    // needs 28 + 4 + 4 = 36 bytes; spare bytes stay zero.
    std::vector<uint8_t> frame(size, 0);
    IocInBuffer sender(IocBuffer::eInitNew, frame.data(), size, nullptr);
    for (const auto& item : items)
    {
        uint8_t* data = nullptr;
        EXPECT_TRUE(sender.WriteNextDataPtr(&data, static_cast<uint32_t>(item.size())));
        // An item that did not fit leaves data null and has already failed the expectation above.
        // An empty item has nothing to copy, and its vector may hold a null pointer, which memcpy
        // must not be given.
        if (data != nullptr && !item.empty())
            std::memcpy(data, item.data(), item.size());
    }
    return frame;
}

std::vector<uint8_t> U32(uint32_t v)
{
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

std::vector<uint8_t> U64(uint64_t v)
{
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}

// Runs f and counts the assertion reports of the frame views it wrote.
int Reports(const std::function<void()>& f)
{
    // Stdout is captured for the whole run of f, so calls to Reports must not nest. The text of an
    // expectation that fails inside f is captured too and not shown, though the failure still
    // counts.
    testing::internal::CaptureStdout();
    f();
    // Pushes out what stdio still buffers; a report left in the buffer would miss the capture and
    // the count.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    int count = 0;
    // The open bracket belongs to the pattern: it matches the source position printed by a report,
    // while this test's own file name does not match.
    for (size_t at = out.find("IocBuffers.cpp("); at != std::string::npos; at = out.find("IocBuffers.cpp(", at + 1))
        ++count;
    return count;
}

// One read of a request: its kind, and what it must give.
struct SRead
{
    enum EKind
    {
        eU32,
        eU64,
        ePtr,
        eRecord8
    } eKind;
    // Not checked for eU64, because the stream operator gives no result; there a refused read
    // shows only as the value 0.
    bool bTaken;
    uint64_t uiValue; // the value read (u32, u64), the item length (pointer), or the record's first u64
};

struct SFrameCase
{
    const char* szName;
    std::vector<uint8_t> aucFrame;
    // The bytes really handed over, which may be fewer than the frame's own size field claims.
    uint32_t uiDelivered;
    std::vector<SRead> aoReads;
    int iReports; // reads and the end check together
};

// Takes the frame by value and alters only its size field; the vector keeps its length, so claimed
// and real size can differ.
std::vector<uint8_t> WithSize(std::vector<uint8_t> frame, uint32_t size)
{
    SetField(frame, 4, size);
    return frame;
}

TEST(IocBuffersTest, RequestReads)
{
    // A refused typed read leaves the read offset where it was. In the length-4 handle case the
    // u64 read fails on the 4-byte item 0xAB, the next two u32 reads get 0xAB and 7, and 9 stays
    // unread: one report for the read, one for the end check. In the case near 2^32, 0xFFFFFFFE +
    // 4 would wrap to 2 in 32 bits and look as if it were in range.
    const std::vector<SFrameCase> cases = {
        {"a 28-byte request has no room", Request(28, {}), 28, {{SRead::eU32, false, 0}}, 2},
        {"a 4-byte item in 7 bytes of room", WithSize(Request(36, {U32(5)}), 35), 36, {{SRead::eU32, false, 0}}, 2},
        {"a 4-byte item ending at the frame end", Request(36, {U32(5)}), 36, {{SRead::eU32, true, 5}}, 0},
        {"an 8-byte item needs 12 bytes", Request(40, {U64(0x1122334455667788ull)}), 40,
         {{SRead::eU64, true, 0x1122334455667788ull}}, 0},
        {"a length-4 handle shifts the later inputs", Request(60, {U32(0xAB), U32(7), U32(9)}), 60,
         {{SRead::eU64, false, 0}, {SRead::eU32, true, 0xAB}, {SRead::eU32, true, 7}}, 2},
        {"a spare item after the expected ones", Request(60, {U32(1), U32(2)}), 60, {{SRead::eU32, true, 1}}, 1},
        {"a zero-length item", Request(40, {{}, U32(3)}), 40, {{SRead::ePtr, true, 0}, {SRead::eU32, true, 3}}, 0},
        {"nothing left to read", Request(60, {U32(1)}), 60, {{SRead::eU32, true, 1}, {SRead::eU32, false, 0}}, 1},
        {"a frame-size field above the delivered bytes", WithSize(Request(36, {U32(5)}), 0x1000), 35,
         {{SRead::eU32, false, 0}, {SRead::ePtr, false, 0}}, 2},
        {"a write offset above the room", [] { auto f = Request(36, {U32(5)}); SetField(f, 20, 0xFFFFFFF0u); return f; }(),
         36, {{SRead::eU32, true, 5}, {SRead::ePtr, false, 0}}, 1},
        {"a read offset near 2^32", [] { auto f = Request(36, {U32(5)}); SetField(f, 24, 0xFFFFFFFEu); SetField(f, 20, 0xFFFFFFFFu); return f; }(),
         36, {{SRead::eU32, false, 0}, {SRead::ePtr, false, 0}}, 2},
        {"a record item longer than the record", Request(60, {{8, 7, 6, 5, 4, 3, 2, 1, 0xAA, 0xBB, 0xCC, 0xDD}, U32(0)}), 60,
         {{SRead::eRecord8, true, 0x0102030405060708ull}, {SRead::eU32, true, 0}}, 0},
        {"a record item shorter than the record", Request(60, {{0x11, 0x22}}), 60, {{SRead::eRecord8, true, 0x2211}}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        // A copy, because reading moves the read offset stored in the frame itself.
        std::vector<uint8_t> frame = c.aucFrame;
        // Cut before the view is attached: resizing later could move the bytes away from under it.
        frame.resize(c.uiDelivered);
        IocInBuffer in(IocBuffer::eInitAttach, frame.data(), c.uiDelivered, nullptr);
        int reports = Reports(
            [&]
            {
                for (size_t i = 0; i < c.aoReads.size(); ++i)
                {
                    SCOPED_TRACE(i);
                    const SRead& r = c.aoReads[i];
                    switch (r.eKind)
                    {
                    case SRead::eU32:
                    {
                        // Starts at 0, the value that the refused reads in the table expect, so a
                        // refused read must leave the variable at 0.
                        uint32_t v = 0;
                        EXPECT_EQ(r.bTaken, in.ReadValue(&v, 4));
                        EXPECT_EQ(r.uiValue, v);
                        break;
                    }
                    case SRead::eU64:
                    {
                        uint64_t v = 0;
                        in >> v;
                        EXPECT_EQ(r.uiValue, v);
                        break;
                    }
                    case SRead::ePtr:
                    {
                        uint8_t* p = nullptr;
                        // A value no case expects, so the zero-length item passes only if the
                        // length is really written.
                        uint32_t length = 77;
                        // Taken before the call, since a successful read moves this offset on.
                        uint32_t before = Field(frame, 24);
                        EXPECT_EQ(r.bTaken, in.ReadNextDataPtr(&p, &length));
                        if (r.bTaken)
                        {
                            EXPECT_EQ(r.uiValue, length);
                            // The pointer must aim into the frame itself, past the 28-byte header,
                            // the items already read and this item's 4-byte length. For the first
                            // item that is byte 32.
                            EXPECT_EQ(frame.data() + 28 + before + 4, p);
                        }
                        else
                            EXPECT_EQ(nullptr, p);
                        break;
                    }
                    case SRead::eRecord8:
                    {
                        // Zeroed so that the 2-byte item 0x11, 0x22 reads as 0x2211 with nothing
                        // stray in the upper bytes.
                        uint64_t v = 0;
                        EXPECT_EQ(r.bTaken, in.ReadRecord(&v, 8));
                        EXPECT_EQ(r.uiValue, v);
                        break;
                    }
                    }
                }
                // Runs inside the capture, after the last read, so leftover items count towards
                // the case's reports.
                in.CheckAllDataRead();
            });
        EXPECT_EQ(c.iReports, reports);
    }
}

TEST(IocBuffersTest, NewFramesAndNullFrames)
{
    // Filled with 0xEE so that a header field the set-up forgets to write cannot pass as zero.
    std::vector<uint8_t> frame(64, 0xEE);
    IocOutBuffer out(IocBuffer::eInitNew, frame.data(), 64);
    EXPECT_TRUE(out.IsValid());
    EXPECT_EQ(0x01B2C3D4u, Field(frame, 0));
    EXPECT_EQ(64u, out.GetSize());
    EXPECT_EQ(1u, out.IsOut());
    EXPECT_EQ(0u, Field(frame, 12));
    LStatus status = LStatus_OK;
    out > status;
    // A new frame already carries a failing status, so a reply nobody answers does not read as
    // success.
    EXPECT_EQ(LStatus_UNSUPPORTED, status);
    EXPECT_EQ(0u, Field(frame, 20));
    EXPECT_EQ(0u, Field(frame, 24));
    EXPECT_FALSE(out.IsDataAvailable());

    std::vector<uint8_t> request(64, 0xEE);
    IocInBuffer in(IocBuffer::eInitNew, request.data(), 64, nullptr);
    in.SetCommandId(0x200);
    EXPECT_EQ(0u, in.IsOut());
    EXPECT_EQ(0x200u, in.GetCommandId());
    EXPECT_EQ(uint32_t(LStatus_UNSUPPORTED), Field(request, 16));

    // A null frame: nothing is valid and every operation does nothing.
    IocOutBuffer none(IocBuffer::eInitNew, nullptr, 64);
    IocInBuffer noneIn(IocBuffer::eInitAttach, nullptr, 64, nullptr);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(0u, none.GetSize());
    EXPECT_EQ(0u, none.IsOut());
    EXPECT_EQ(0u, noneIn.GetCommandId());
    // Reset because the earlier read left UNSUPPORTED here; it must still be OK after a null frame
    // is asked for its status.
    status = LStatus_OK;
    none < LStatus_FAIL;
    none > status;
    EXPECT_EQ(LStatus_OK, status);
    uint8_t* p = nullptr;
    EXPECT_FALSE(none.WriteNextDataPtr(&p, 4));
    uint32_t v = 3;
    // One report each for the append, the read and the end check; v keeps its 3.
    EXPECT_EQ(3, Reports(
                     [&]
                     {
                         none << uint32_t(1);
                         noneIn >> v;
                         noneIn.CheckAllDataRead();
                     }));
    EXPECT_EQ(3u, v);

    // An unknown init type leaves the header to the first append.
    std::vector<uint8_t> late(64, 0);
    IocOutBuffer lazy(static_cast<IocBuffer::EInitType>(7), late.data(), 64);
    EXPECT_FALSE(lazy.IsValid());
    lazy << uint32_t(9);
    EXPECT_TRUE(lazy.IsValid());
    EXPECT_EQ(1u, lazy.IsOut());
    // The u32 item takes 4 bytes of length and 4 of value.
    EXPECT_EQ(8u, Field(late, 20));
}

TEST(IocBuffersTest, ReplyAppends)
{
    struct SCase
    {
        const char* szName;
        uint32_t uiReplySize;
        uint32_t uiRecordSizeField; // of a 16-byte record
        uint32_t uiItemLength;      // of the record item; ~0 when none fits
        uint32_t uiWriteOffset;
        int iReports;
    };
    // The record's first u32 is its size field, and the item length is the smaller of that and 16:
    // 40 gives 16, and 4 + 16 makes the write offset 20. A 40-byte reply has 12 bytes of room, too
    // few for the 20 needed.
    const std::vector<SCase> cases = {
        {"a record with size field 0 is an empty item", 64, 0, 0, 4, 0},
        {"a size field above the record is cut to it", 64, 40, 16, 20, 0},
        {"a size field below the record", 64, 8, 8, 12, 0},
        {"no room: nothing written, a report", 40, 16, ~0u, 0, 1},
        {"the reply has no room at all", 28, 16, ~0u, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.szName);
        std::vector<uint8_t> frame(c.uiReplySize, 0xEE);
        IocOutBuffer out(IocBuffer::eInitNew, frame.data(), c.uiReplySize);
        // Set before the append, to show that neither a written nor a refused record touches the
        // status.
        out < LStatus_FAIL;
        uint8_t record[16];
        std::memset(record, 0x5A, sizeof(record));
        std::memcpy(record, &c.uiRecordSizeField, 4);
        EXPECT_EQ(c.iReports, Reports([&] { out.WriteRecord(record, 16); }));
        EXPECT_EQ(c.uiWriteOffset, Field(frame, 20));
        EXPECT_EQ(uint32_t(LStatus_FAIL), Field(frame, 16));
        // When nothing was written there is no item length to look at, and in the 28-byte reply
        // offset 28 is already past the end.
        if (c.uiItemLength != ~0u)
        {
            EXPECT_EQ(c.uiItemLength, Field(frame, 28));
            if (c.uiItemLength >= 4)
            {
                EXPECT_EQ(0, std::memcmp(frame.data() + 32, record, c.uiItemLength));
            }
        }
    }

    // A value that does not fit keeps the status and the items before it.
    std::vector<uint8_t> frame(40, 0);
    IocOutBuffer out(IocBuffer::eInitNew, frame.data(), 40);
    out < LStatus_OK;
    // Of the 12 bytes of room the u32 takes 8; the u64 needs 12 more and is refused whole, so the
    // write offset stays at 8.
    EXPECT_EQ(1, Reports([&] { out << uint32_t(1) << uint64_t(2); }));
    EXPECT_EQ(8u, Field(frame, 20));
    EXPECT_EQ(0u, Field(frame, 16));
    // A 64-byte name, whole.
    std::vector<uint8_t> names(28 + 68, 0);
    IocOutBuffer named(IocBuffer::eInitNew, names.data(), static_cast<uint32_t>(names.size()));
    char name[64] = "i2c0";
    EXPECT_EQ(0, Reports([&] { named.WriteName64(name); }));
    // The full 64 bytes go out, not just the length of the string.
    EXPECT_EQ(64u, Field(names, 28));
    EXPECT_STREQ("i2c0", reinterpret_cast<char*>(names.data() + 32));
    // The first name used up all 68 bytes of room, so a second one is refused.
    EXPECT_EQ(1, Reports([&] { named.WriteName64(name); }));

    // A sender's request read back by the receiver: appends move only the
    // write offset, reads only the read offset.
    std::vector<uint8_t> request(64, 0);
    IocInBuffer sender(IocBuffer::eInitNew, request.data(), 64, nullptr);
    sender << uint64_t(0xDEADBEEFull) << uint32_t(7);
    // Attaching keeps the header as the sender left it, so the receiver finds both items through
    // the offsets stored in the shared bytes.
    IocInBuffer receiver(IocBuffer::eInitAttach, request.data(), 64, nullptr);
    EXPECT_TRUE(receiver.IsDataAvailable());
    uint64_t handle = 0;
    uint32_t count = 0;
    // Reads must follow the order and widths of the appends, since each takes the next item.
    receiver >> handle >> count;
    EXPECT_EQ(0xDEADBEEFull, handle);
    EXPECT_EQ(7u, count);
    EXPECT_FALSE(receiver.IsDataAvailable());
    EXPECT_EQ(0, Reports([&] { receiver.CheckAllDataRead(); }));
}
} // namespace
