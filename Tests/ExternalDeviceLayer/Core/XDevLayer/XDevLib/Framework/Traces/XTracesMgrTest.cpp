// The trace ring: folding, status records, wrap positions, read-out, numbering,
// disabled threads and time stamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OsServices.h"
#include "SimClock.h"
#include "XTracesMgr.h"

namespace
{

// Ring positions, for checks that need them.
class ProbedTracesMgr : public XTracesMgr
{
public:
    using XTracesMgr::XTracesMgr;
    unsigned int Start() const { return m_uiStartIndex; }
    unsigned int WritePos() const { return m_uiEndOfListIndex; }
    // Records lie below this mark, which a wrap can leave short of the capacity: 140 of 160 in the
    // test of the dropped upper records.
    unsigned int EndOfData() const { return m_uiValidByteCnt; }
    uint64_t Overwritten() const { return m_ulOverwrittenCnt; }
};

// A record of 16 + 4 + extra bytes (extra: 0, 1, 2, 4 or 8) numbered by seq.
XTrace Numbered(unsigned int seq, unsigned int extra = 0)
{
    // With an extra of 0, or one not listed, the second argument has no format and takes no room,
    // so the record is 20 bytes although 0xA5 is passed.
    XTrace::ArgFmt second = XTrace::eFmtNone;
    switch (extra)
    {
        case 1:
            second = XTrace::eFmtHex8;
            break;
        case 2:
            second = XTrace::eFmtHex16;
            break;
        case 4:
            second = XTrace::eFmtHex32;
            break;
        case 8:
            second = XTrace::eFmtHex64;
            break;
    }
    // The number is the first argument, so records with different numbers differ and cannot fold;
    // the same number and extra give an exact repeat.
    return XTrace(0x1004, XTrace::eFmtDec32, seq, second, 0xA5);
}

unsigned int SeqOf(const unsigned char* record)
{
    // The view is laid over the record's own bytes. UpdateTraceCode takes a non-const pointer,
    // hence the cast, but only the first argument is read through it.
    XTrace view;
    view.UpdateTraceCode(const_cast<unsigned char*>(record));
    unsigned int format = 0;
    return static_cast<unsigned int>(view.GetTraceArgData(1, format));
}

// Walks a read-out record by record.
std::vector<unsigned int> Walk(const unsigned char* data, unsigned int size)
{
    std::vector<unsigned int> seqs;
    // Each step is the size the record itself gives, so data must begin at a record and size must
    // end on one; a cut last record would be read past its end.
    for (unsigned int at = 0; at < size; at += XTrace::GetSizeOf(data + at))
        seqs.push_back(SeqOf(data + at));
    return seqs;
}

class TracesMgrTest : public testing::Test
{
protected:
    OsServices m_oOs{nullptr};
    SimClock m_oClock;
};

TEST_F(TracesMgrTest, RepeatsFoldIntoTheNewestRecordAndSaturate)
{
    XTracesMgr ring(m_oOs, 0x8000);
    ASSERT_EQ(1, ring.IsValid());
    EXPECT_EQ(1, ring.AddTrace(Numbered(1)));
    const uint64_t firstTime = m_oClock.NowNs();
    m_oClock.Advance(1000);

    // From another thread: still folded, time and thread of the first stay.
    std::thread other([&ring] { ring.AddTrace(Numbered(1)); });
    // Joined before the size is checked, so the second add has surely happened: 20 bytes then mean
    // a fold, where 40 would mean a second record.
    other.join();
    EXPECT_EQ(20u, ring.GetTraceSize());

    unsigned char out[64];
    unsigned int size = sizeof(out);
    // A value the ring would not report here, so that the 0 expected below proves the read-out
    // wrote it.
    unsigned long overwritten = 7;
    ASSERT_EQ(1, ring.GetTraceBuff(out, size, overwritten));
    ASSERT_EQ(20u, size);
    EXPECT_EQ(0ul, overwritten);
    XTrace stored;
    // This view keeps pointing into out. The later read-out into the same array refreshes what it
    // shows, and the check for 0xFFFF relies on that.
    stored.UpdateTraceCode(out);
    EXPECT_EQ(1, stored.GetRepeatCount());
    EXPECT_TRUE(stored.IsRepeated());
    EXPECT_EQ(firstTime, stored.GetTime());
    // Records hold the thread id in 16 bits, so the full id is cut the same way before the
    // comparison.
    EXPECT_EQ(static_cast<unsigned short>(OsServices::GetCurrentThreadId()), stored.GetThreadId());

    // With the one repeat before, 70001 repeats pass the 16-bit limit of 65535. A count that
    // rolled over would show 4465, so 0xFFFF proves that it stops.
    for (int i = 0; i < 70000; ++i)
        ring.AddTrace(Numbered(1));
    // The size goes in as the room and comes out as the bytes copied. It is 20 after the first
    // read-out and must be set again before each further one.
    size = sizeof(out);
    ring.GetTraceBuff(out, size, overwritten);
    EXPECT_EQ(0xFFFF, stored.GetRepeatCount());
    EXPECT_EQ(20u, size);

    // A different record is stored anew; then the old one is no longer the newest.
    ring.AddTrace(Numbered(2));
    // Only the newest record is compared: 1, 2, 1 take three records of 20 bytes, not two with a
    // repeat.
    ring.AddTrace(Numbered(1));
    EXPECT_EQ(60u, ring.GetTraceSize());
}

TEST_F(TracesMgrTest, FailingOperationsAddAStatusRecord)
{
    XTracesMgr ring(m_oOs, 0x8000);
    XTrace write(0x1004, XTrace::eFmtHex16, 0x100, XTrace::eFmtHex32, 5);
    EXPECT_EQ(1, ring.Add(write, LStatus_INVALID_PARAM));
    // The same failing write again, yet stored anew, because the status record of the first now
    // lies between the two.
    EXPECT_EQ(1, ring.Add(write, LStatus_INVALID_PARAM));
    EXPECT_EQ(1, ring.Add(write, LStatus_OK));
    // This write equals the successful one just before it, which left no status record, so it
    // folds; its own status record then follows. The last write comes after that record and is
    // stored again, giving four write records for five calls.
    EXPECT_EQ(1, ring.Add(write, LStatus_NOT_OPTIMAL));
    EXPECT_EQ(1, ring.Add(write, static_cast<LStatus>(-5)));

    unsigned char out[512];
    unsigned int size = sizeof(out);
    unsigned long overwritten = 0;
    ASSERT_EQ(1, ring.GetTraceBuff(out, size, overwritten));
    // Access (22 bytes) and status (18 bytes) records alternate, so none folds,
    // except the write after the successful one, which repeats it.
    ASSERT_EQ(4u * 22u + 4u * 18u, size);
    const struct
    {
        bool bStatus;
        unsigned long ulName;
        unsigned short usRepeats;
    } expected[] = {{false, 0, 0}, {true, 0x0102, 0}, {false, 0, 0}, {true, 0x0102, 0},
                    {false, 0, 1}, {true, 0x010B, 0}, {false, 0, 0}, {true, 0x01FF, 0}};
    unsigned int at = 0;
    for (const auto& e : expected)
    {
        ASSERT_LT(at, size);
        XTrace view;
        view.UpdateTraceCode(out + at);
        // A status record carries the code of the access it belongs to, so only IsStatus tells the
        // two apart.
        EXPECT_EQ(0x1004, view.GetCode());
        EXPECT_EQ(e.bStatus, view.IsStatus());
        EXPECT_EQ(e.usRepeats, view.GetRepeatCount());
        if (e.bStatus)
        {
            EXPECT_EQ(0x60, out[at + 1]);
            unsigned int format = 0;
            EXPECT_EQ(e.ulName, view.GetTraceArgData(1, format));
        }
        at += view.GetSize();
    }
    // The record sizes must add up to the reported size exactly, 88 + 72 = 160 bytes, with no gap
    // or rest.
    EXPECT_EQ(size, at);
}

TEST_F(TracesMgrTest, RecordEndingAtTheCapacityWrapsTheWritePosition)
{
    ProbedTracesMgr ring(m_oOs, 160);
    for (unsigned int i = 0; i < 8; ++i)
        ring.AddTrace(Numbered(i));
    // Eight records of 20 bytes end exactly at 160. Start and write position then meet at 0 in a
    // full ring, so their being equal cannot by itself mean empty.
    EXPECT_EQ(0u, ring.Start());
    EXPECT_EQ(0u, ring.WritePos());
    EXPECT_EQ(160u, ring.EndOfData());
    EXPECT_EQ(160u, ring.GetTraceSize());

    // The room of 200 is larger than the ring, so the size must come back lowered to the 160 bytes
    // held.
    std::vector<unsigned char> out(200, 0xEE);
    unsigned int size = 200;
    unsigned long overwritten = 9;
    ASSERT_EQ(1, ring.GetTraceBuff(out.data(), size, overwritten));
    EXPECT_EQ(160u, size);
    EXPECT_EQ(0ul, overwritten);
    EXPECT_EQ(std::vector<unsigned int>({0, 1, 2, 3, 4, 5, 6, 7}), Walk(out.data(), size));

    // The next record overwrites the oldest.
    ring.AddTrace(Numbered(8));
    size = 200;
    ring.GetTraceBuff(out.data(), size, overwritten);
    // Record 8 takes bytes 0 to 19, where record 0 was. One record is lost, and the count of 1 is
    // also the number of the oldest one left.
    EXPECT_EQ(1ul, overwritten);
    EXPECT_EQ(std::vector<unsigned int>({1, 2, 3, 4, 5, 6, 7, 8}), Walk(out.data(), size));
}

// Records of mixed sizes through many wraps: the read-out is always the newest
// records, oldest first, whole, its size that of GetTraceSize, and the
// overwritten count the number of the first record returned.
TEST_F(TracesMgrTest, ReadOutAfterWrapsIsOrderedWholeAndNumbered)
{
    // Records here take 20, 21, 22, 24 or 28 bytes, so they meet the end of each ring at varying
    // distances.
    const unsigned int capacities[] = {XTracesMgr::sc_uiMinTotalSize, 160, 257, 1000};
    const unsigned int extras[] = {0, 1, 2, 4, 8};
    for (unsigned int capacity : capacities)
    {
        ProbedTracesMgr ring(m_oOs, capacity);
        ASSERT_EQ(1, ring.IsValid());
        // The seed is the capacity, so each ring gets the same record sizes on every run and a
        // failure can be repeated.
        std::mt19937 random(capacity);
        std::vector<unsigned char> out(capacity + 64);
        for (unsigned int seq = 0; seq < 600; ++seq)
        {
            ring.AddTrace(Numbered(seq, extras[random() % 5]));
            unsigned int held = ring.GetTraceSize();
            unsigned int size = capacity;
            unsigned long overwritten = 0;
            ASSERT_EQ(1, ring.GetTraceBuff(out.data(), size, overwritten));
            // Asserted, not just expected, because Walk trusts this size to end on a record.
            ASSERT_EQ(held, size) << "capacity " << capacity << " seq " << seq;
            std::vector<unsigned int> seqs = Walk(out.data(), size);
            ASSERT_FALSE(seqs.empty());
            EXPECT_EQ(seq, seqs.back()) << "capacity " << capacity;
            // Numbers start at 0 and no record folds, so after n overwritten records the oldest
            // one left is number n.
            EXPECT_EQ(overwritten, seqs.front()) << "capacity " << capacity << " seq " << seq;
            for (size_t i = 1; i < seqs.size(); ++i)
                ASSERT_EQ(seqs[i - 1] + 1, seqs[i]) << "capacity " << capacity << " seq " << seq;
            // Once wrapped, less than two records' room is ever unused.
            if (overwritten != 0)
            {
                // Written as a sum so that no unsigned subtraction can drop below zero. The unused
                // bytes are those above the end-of-data mark and those between the newest and the
                // oldest record.
                EXPECT_GT(size + 2 * XTrace::sc_uiMaxSize, capacity) << "capacity " << capacity << " seq " << seq;
            }
        }
    }
}

// The wrap that drops records between the oldest position and the end-of-data
// mark counts them.
TEST_F(TracesMgrTest, WrapDroppingTheUpperRecordsCountsThem)
{
    ProbedTracesMgr ring(m_oOs, 160);
    // 20-byte records: 0..7 fill the ring, 8..14 overwrite 0..6.
    for (unsigned int seq = 0; seq < 15; ++seq)
        ring.AddTrace(Numbered(seq));
    // Seven records of 20 bytes put the write position at 140, where record 7, the oldest one
    // left, still fills the bytes up to 160.
    ASSERT_EQ(140u, ring.WritePos());
    ASSERT_EQ(140u, ring.Start());
    ASSERT_EQ(160u, ring.EndOfData());
    ASSERT_EQ(7u, ring.Overwritten());

    // 28 bytes do not fit above 140: record 7 at the top is dropped by the
    // wrap, records 8 and 9 at the bottom are overwritten.
    ring.AddTrace(Numbered(15, 8));
    // 140 + 28 is 168, past the capacity, so the data now ends at 140 and record 15 goes to bytes
    // 0 to 27. That touches record 8 at 0 to 19 and record 9 at 20 to 39.
    EXPECT_EQ(140u, ring.EndOfData());
    // The 7 lost before, plus record 7 dropped by the wrap, plus 8 and 9 overwritten.
    EXPECT_EQ(10u, ring.Overwritten());

    std::vector<unsigned char> out(200);
    unsigned int size = 200;
    unsigned long overwritten = 0;
    ASSERT_EQ(1, ring.GetTraceBuff(out.data(), size, overwritten));
    EXPECT_EQ(std::vector<unsigned int>({10, 11, 12, 13, 14, 15}), Walk(out.data(), size));
    EXPECT_EQ(10ul, overwritten);
    // Records 10 to 14 and the 28 bytes of record 15 make 128 bytes; the hole from 28 to 39 is not
    // counted.
    EXPECT_EQ(ring.GetTraceSize(), size);
}

TEST_F(TracesMgrTest, BoundedReadCopiesWholeRecordsOnly)
{
    ProbedTracesMgr ring(m_oOs, 160);
    for (unsigned int seq = 0; seq < 20; ++seq)
        ring.AddTrace(Numbered(seq, seq % 2 ? 4 : 1)); // 24 and 21 bytes
    const unsigned int held = ring.GetTraceSize();
    std::vector<unsigned char> all(held);
    unsigned int allSize = held;
    unsigned long first = 0;
    ASSERT_EQ(1, ring.GetTraceBuff(all.data(), allSize, first));
    ASSERT_EQ(held, allSize);
    std::vector<unsigned int> allSeqs = Walk(all.data(), allSize);

    // Room 0 is included: with records held, the read-out still succeeds and returns size 0,
    // unlike that of an empty ring, which returns 0.
    for (unsigned int room = 0; room < held; ++room)
    {
        // The 0xEE fill shows any byte written beyond the returned size, including the part of a
        // record that did not fit.
        std::vector<unsigned char> out(held + 8, 0xEE);
        unsigned int size = room;
        unsigned long overwritten = 0;
        ASSERT_EQ(1, ring.GetTraceBuff(out.data(), size, overwritten));
        EXPECT_LE(size, room);
        // A short room cuts off the newest records, not the oldest, so the number of the first
        // record returned stays the same.
        EXPECT_EQ(first, overwritten);
        for (unsigned int i = size; i < out.size(); ++i)
            ASSERT_EQ(0xEE, out[i]) << "room " << room;
        // The longest prefix of whole records that fits.
        unsigned int expected = 0;
        // For a 24-byte record followed by one of 21, rooms 24 to 44 give 24 bytes, and 45 gives
        // both.
        while (expected < held && expected + XTrace::GetSizeOf(all.data() + expected) <= room)
            expected += XTrace::GetSizeOf(all.data() + expected);
        EXPECT_EQ(expected, size) << "room " << room;
        EXPECT_EQ(0, memcmp(all.data(), out.data(), size));
    }
}

TEST_F(TracesMgrTest, EmptyRingsAndNullDestinationsGiveNothing)
{
    XTracesMgr ring(m_oOs, 0x8000);
    unsigned char out[64];
    unsigned int size = 64;
    unsigned long overwritten = 5;
    EXPECT_EQ(0u, ring.GetTraceSize());
    EXPECT_EQ(0, ring.GetTraceBuff(out, size, overwritten));
    // A refused read-out leaves both the size and the count as the caller set them.
    EXPECT_EQ(64u, size);
    EXPECT_EQ(5ul, overwritten);
    ring.AddTrace(Numbered(1));
    EXPECT_EQ(0, ring.GetTraceBuff(nullptr, size, overwritten));
    EXPECT_EQ(64u, size);
    EXPECT_EQ(0x8000u, ring.GetTraceTotalSize());
}

TEST_F(TracesMgrTest, ClearingKeepsTheOverwrittenCount)
{
    XTracesMgr ring(m_oOs, 160);
    // Eight records fit, so 8, 9 and 10 overwrite 0, 1 and 2: three are lost before the clear.
    for (unsigned int seq = 0; seq < 11; ++seq)
        ring.AddTrace(Numbered(seq));
    EXPECT_EQ(1, ring.ClearTraceBuffer());
    EXPECT_EQ(0u, ring.GetTraceSize());
    unsigned char out[160];
    unsigned int size = sizeof(out);
    unsigned long overwritten = 0;
    EXPECT_EQ(0, ring.GetTraceBuff(out, size, overwritten));

    // A record equal to the last one before the clear is stored, not folded.
    ring.AddTrace(Numbered(10));
    ring.AddTrace(Numbered(11));
    size = sizeof(out);
    ASSERT_EQ(1, ring.GetTraceBuff(out, size, overwritten));
    // The eight records removed by the clear are not counted as overwritten, so after a clear this
    // count no longer gives the number of the first record, here 10.
    EXPECT_EQ(3ul, overwritten);
    EXPECT_EQ(std::vector<unsigned int>({10, 11}), Walk(out, size));
}

TEST_F(TracesMgrTest, OneDisabledThreadAtATime)
{
    XTracesMgr ring(m_oOs, 0x8000);
    EXPECT_EQ(1, ring.DisableTrace());
    // The one place is already taken, even when the same thread asks again.
    EXPECT_EQ(0, ring.DisableTrace());
    ring.AddTrace(Numbered(1));
    EXPECT_EQ(0u, ring.GetTraceSize());

    int disabledByOther = -1;
    int enabledByOther = -1;
    std::thread other(
        [&]
        {
            disabledByOther = ring.DisableTrace();
            // Only the thread that disabled itself can enable again. This thread was refused, so
            // it goes on recording and its record is the 20 bytes found below.
            enabledByOther = ring.EnableTrace();
            ring.AddTrace(Numbered(2));
        });
    other.join();
    EXPECT_EQ(0, disabledByOther);
    EXPECT_EQ(0, enabledByOther);
    EXPECT_EQ(20u, ring.GetTraceSize());

    EXPECT_EQ(1, ring.EnableTrace());
    EXPECT_EQ(0, ring.EnableTrace());
    ring.AddTrace(Numbered(3));
    // Records 2 and 3; record 1, made while its thread was disabled, is lost and not kept back.
    EXPECT_EQ(40u, ring.GetTraceSize());
}

TEST_F(TracesMgrTest, TimeStampsComeFromTheOsClock)
{
    XTracesMgr ring(m_oOs, 0x8000);
    const uint64_t start = m_oClock.NowNs();
    ring.AddTrace(Numbered(1));
    m_oClock.Advance(2500);
    ring.AddTrace(Numbered(2));
    unsigned char out[64];
    unsigned int size = sizeof(out);
    unsigned long overwritten = 0;
    ASSERT_EQ(1, ring.GetTraceBuff(out, size, overwritten));
    XTrace first;
    first.UpdateTraceCode(out);
    XTrace second;
    // The first record is 20 bytes long, so the second starts there.
    second.UpdateTraceCode(out + 20);
    EXPECT_EQ(start, first.GetTime());
    EXPECT_EQ(start + 2500, second.GetTime());
}

TEST_F(TracesMgrTest, ConcurrentRecordersKeepTheRingConsistent)
{
    XTracesMgr ring(m_oOs, 1024);
    std::vector<std::thread> threads;
    for (unsigned int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&ring, t]
            {
                // The numbers of the four threads never meet, so nothing folds, and sizes of 20,
                // 22 and 24 bytes make the wraps fall unevenly.
                for (unsigned int i = 0; i < 2000; ++i)
                    ring.AddTrace(Numbered(t * 10000 + i, (i % 3) * 2));
            });
    std::vector<unsigned char> out(1024);
    for (int reads = 0; reads < 200; ++reads)
    {
        unsigned int size = 1024;
        unsigned long overwritten = 0;
        // A read before the first record returns 0 and is passed over.
        if (ring.GetTraceBuff(out.data(), size, overwritten))
        {
            unsigned int at = 0;
            while (at < size)
            {
                // The code is stored low byte first at offset 2. A half-written record or a wrong
                // start would show another value here, or make the sizes miss the end.
                ASSERT_EQ(0x1004, out[at + 2] | (out[at + 3] << 8));
                at += XTrace::GetSizeOf(out.data() + at);
            }
            ASSERT_EQ(size, at);
        }
    }
    for (std::thread& t : threads)
        t.join();
}

TEST_F(TracesMgrTest, TooSmallRingIsInvalidAndRecordsNothing)
{
    // The constructor itself prints the assertion text, so the capture must start before the ring
    // is made.
    testing::internal::CaptureStdout();
    XTracesMgr ring(m_oOs, 100);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    EXPECT_EQ(0, ring.IsValid());
    // Add still returns 1 on an invalid ring, even with a failing status; only the size shows that
    // nothing was stored.
    EXPECT_EQ(1, ring.Add(Numbered(1), LStatus_FAIL));
    EXPECT_EQ(0u, ring.GetTraceSize());
}

TEST_F(TracesMgrTest, StringTableIsTheRecordersToo)
{
    EXPECT_EQ(XTraceStr::GetTraceStringTable(), XTracesMgr::GetTraceStringTable());
    EXPECT_EQ(15730u, XTracesMgr::GetTraceStringTableSize());
    XTracesMgr ring(m_oOs, 0x8000);
    EXPECT_EQ(1, ring.StoreFilter(Numbered(1)));
    EXPECT_EQ(1, ring.MessageFilter(Numbered(1)));
}

} // namespace
