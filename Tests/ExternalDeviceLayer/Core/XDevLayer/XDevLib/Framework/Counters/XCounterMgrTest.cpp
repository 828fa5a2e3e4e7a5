// Counter table, counter ids and the engines' counter records.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "SimReferenceCnt.h"
#include "XCounterMgr.h"
#include "XCountersVid.h"

namespace
{
// A nonzero base keeps ids and indexes apart: index 127 has id 0x1000 + 127 = 0x107F, so mixing up
// the two shows in the checks.
constexpr uint32_t sc_uiBase = 0x1000;
} // namespace

TEST(XCounterMgrTest, ReservationsFromBottomAndTopUntilTheTableIsFull)
{
    // With no table and a size of 0 the manager falls back to 128 counters.
    XCounterMgr mgr(nullptr, nullptr, 0, sc_uiBase);
    EXPECT_EQ(128u, mgr.GetCount());
    uint64_t id = 0;
    uint32_t index = 0;
    ASSERT_EQ(1, mgr.ReserveCounterLUID(id, index, 1));
    EXPECT_EQ(sc_uiBase, id);
    EXPECT_EQ(0u, index);
    ASSERT_EQ(1, mgr.ReserveCounterLUID(id, index, 1));
    EXPECT_EQ(sc_uiBase + 1, id);
    // The last argument picks the end to reserve from: 1 counts up from index 0, 0 counts down
    // from 127.
    ASSERT_EQ(1, mgr.ReserveCounterLUID(id, index, 0));
    EXPECT_EQ(sc_uiBase + 127, id);
    EXPECT_EQ(127u, index);
    ASSERT_EQ(1, mgr.ReserveCounterLUID(id, index, 0));
    EXPECT_EQ(sc_uiBase + 126, id);
    // Four counters are gone, so these 124 calls use up the rest, 62 from each end. An even i
    // reserves from the top, an odd one from the bottom.
    for (int i = 4; i < 128; ++i)
        ASSERT_EQ(1, mgr.ReserveCounterLUID(id, index, i % 2));
    // The 7 is a marker: a failed reservation must leave the caller's id untouched.
    id = 7;
    EXPECT_EQ(0, mgr.ReserveCounterLUID(id, index, 1));
    EXPECT_EQ(7u, id);
}

TEST(XCounterMgrTest, UnreservedCounterIsRefusedWithTheMessage)
{
    XCounterMgr mgr(nullptr, nullptr, 0, sc_uiBase);
    uint64_t value = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, mgr.UpdateCounter(sc_uiBase + 127, 1));
    EXPECT_EQ(0, mgr.GetCounterValue(sc_uiBase + 127, value));
    std::string out = testing::internal::GetCapturedStdout();
    // The message names the index, not the id, and reg counts the reservations made so far, still
    // 0 here.
    EXPECT_NE(std::string::npos, out.find("XCounterMgr::UpdateCounter: Trying to update counter 127 that wasn't "
                                          "reserved (hw=0, reg=0, cnt=128)\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("XCounterMgr::GetCounterValue: Trying to get counter 127 that wasn't "
                                          "reserved (hw=0, reg=0, cnt=128)\n"))
        << out;

    uint64_t id = 0;
    uint32_t index = 0;
    // Reserving from the top yields index 127, the counter refused above, so the same update now
    // succeeds while its neighbour 126 stays refused.
    mgr.ReserveCounterLUID(id, index, 0);
    EXPECT_EQ(1, mgr.UpdateCounter(sc_uiBase + 127, 5));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, mgr.UpdateCounter(sc_uiBase + 126, 5));
    EXPECT_EQ(0, mgr.UpdateCounter(sc_uiBase - 1, 5)); // below the base wraps to a huge index
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("counter 126 that wasn't reserved (hw=0, reg=1, cnt=128)")) << out;
}

TEST(XCounterMgrTest, SharedTableHoldsTheLowWordsAndIsCleared)
{
    // Filled with nonzero values so that the clearing done by the constructor becomes visible.
    uint32_t table[4] = {9, 9, 9, 9};
    XCounterMgr mgr(nullptr, table, 4, 0);
    EXPECT_EQ(1, mgr.IsShared());
    EXPECT_EQ(4u, mgr.GetCount());
    EXPECT_EQ(0u, table[2]);
    uint64_t id = 0;
    uint32_t index = 0;
    mgr.ReserveCounterLUID(id, index, 1);
    // Only the low 32 bits fit a table entry: 0x500000007 leaves 7 there, and the 5 belongs to the
    // high half.
    mgr.UpdateCounter(id, 0x500000007ull);
    EXPECT_EQ(7u, table[0]);
}

TEST(XCounterMgrTest, ValueAboveTwoToThe32SurvivesARoundTripAlsoUnderConcurrentUpdates)
{
    XCounterMgr mgr(nullptr, nullptr, 0, sc_uiBase);
    uint64_t id = 0;
    uint32_t index = 0;
    mgr.ReserveCounterLUID(id, index, 1);
    uint64_t value = 0;
    ASSERT_EQ(1, mgr.UpdateCounter(id, 0x123456789ABCull));
    ASSERT_EQ(1, mgr.GetCounterValue(id, value));
    EXPECT_EQ(0x123456789ABCull, value);

    // The writer alternates values whose halves all differ: a torn read would
    // mix them.
    const uint64_t a = 0x00000001FFFFFFFFull;
    // Mixed halves of a and b would give 0x100000000 or 0x2FFFFFFFF, and neither is a value that
    // was ever written.
    const uint64_t b = 0x0000000200000000ull;
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (uint64_t n = 0; !stop.load(); ++n)
                mgr.UpdateCounter(id, n % 2 ? a : b);
        });
    bool torn = false;
    // Leaving the loop at the first torn read keeps the bad value for the failure message.
    for (int i = 0; i < 200000 && !torn; ++i)
    {
        mgr.GetCounterValue(id, value);
        // The earlier value is accepted too, because the reader may run before the writer's first
        // update.
        torn = value != a && value != b && value != 0x123456789ABCull;
    }
    // The flag has to be set before the join, since the writer loops until it sees it.
    stop = true;
    writer.join();
    EXPECT_FALSE(torn) << std::hex << value;
}

TEST(XCounterMgrTest, ReferenceCounterIsForwardedOrUnsupported)
{
    uint64_t ticks = 0;
    uint32_t hertz = 0;
    // Without a reference counter both queries report unsupported instead of failing on the null
    // pointer.
    XCounterMgr without(nullptr, nullptr, 0, 0);
    EXPECT_EQ(LStatus_UNSUPPORTED, without.GetReferenceCnt(ticks));
    EXPECT_EQ(LStatus_UNSUPPORTED, without.GetReferenceFreq(hertz));

    SimReferenceCnt refCnt;
    // More than 32 bits wide, so a truncated tick count would not match.
    refCnt.SetTicks(0x1234567890ull);
    XCounterMgr with(&refCnt, nullptr, 0, 0);
    EXPECT_EQ(LStatus_OK, with.GetReferenceCnt(ticks));
    EXPECT_EQ(0x1234567890ull, ticks);
    EXPECT_EQ(LStatus_OK, with.GetReferenceFreq(hertz));
    EXPECT_EQ(1687500u, hertz);
}

// --- Engine counter records -------------------------------------------------

TEST(XCountersVidTest, RingOfTwoAlternatesAndPublishesTheSecondWord)
{
    XCounterMgr mgr(nullptr, nullptr, 0, sc_uiBase);
    // Passing 0 as the third argument makes the object take its counter from the top of the table,
    // hence index 127 below.
    XCountersVid counters(mgr, 1, 0, 2);
    ASSERT_EQ(1, counters.IsValid());
    uint64_t id = 0;
    EXPECT_EQ(1, counters.GetFieldLUID(id));
    EXPECT_EQ(sc_uiBase + 127, id);
    EXPECT_EQ(127u, counters.GetCounterIndex());

    XCountersVid::SCounterData zero = counters.GetCurrentCounterData();
    // The combined value is zero only if all four fields are, so a read before any update yields
    // an empty record.
    EXPECT_EQ(0u, zero.m_uiWord0 | zero.m_uiCounter | zero.m_uiWord2 | zero.m_uiTimeStamp);

    XCountersVid::SCounterData first = {1, 0x100000002ull, 3, 4};
    XCountersVid::SCounterData second = {5, 6, 7, 8};
    // A second argument of 0 also writes m_uiCounter to the manager's counter, where the full 64
    // bits can be read back.
    counters.UpdateCounterData(first, 0);
    EXPECT_EQ(first.m_uiWord2, counters.GetCurrentCounterData().m_uiWord2);
    uint64_t value = 0;
    mgr.GetCounterValue(id, value);
    EXPECT_EQ(0x100000002ull, value);

    counters.UpdateCounterData(second, 1); // not published
    // The record itself is replaced even though the manager's counter keeps the value from the
    // first update.
    EXPECT_EQ(8u, counters.GetCurrentCounterData().m_uiTimeStamp);
    mgr.GetCounterValue(id, value);
    EXPECT_EQ(0x100000002ull, value);
}

TEST(XCountersVidTest, WithoutAFreeCounterTheObjectIsInvalid)
{
    // A table with a single entry lets the first object use up the only counter.
    uint32_t table[1] = {0};
    XCounterMgr mgr(nullptr, table, 1, 0);
    XCountersVid taken(mgr, 1, 1, 2);
    EXPECT_EQ(1, taken.IsValid());
    testing::internal::CaptureStdout();
    // Construction completes despite the failed reservation and the report, so IsValid is what
    // tells a caller that there is no counter.
    XCountersVid refused(mgr, 1, 1, 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, refused.IsValid());
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));

    XCountersVid quiet(mgr, 0, 1, 2); // publishes nothing, needs no counter
    // Another marker value: without a counter the query returns 0 and must not write to id.
    uint64_t id = 99;
    EXPECT_EQ(1, quiet.IsValid());
    EXPECT_EQ(0, quiet.GetFieldLUID(id));
    EXPECT_EQ(99u, id);
}

TEST(XCountersVidTest, ReaderNeverSeesARecordMixedFromTwoUpdates)
{
    XCounterMgr mgr(nullptr, nullptr, 0, 0);
    XCountersVid counters(mgr, 1, 1, 2);
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            // All four fields carry the same n, so a record put together from updates 5 and 6,
            // say, has unequal fields. The all-zero record seen before the first update passes as
            // well.
            for (uint64_t n = 1; !stop.load(); ++n)
                counters.UpdateCounterData({n, n, n, n}, 0);
        });
    bool mixed = false;
    for (int i = 0; i < 200000 && !mixed; ++i)
    {
        XCountersVid::SCounterData r = counters.GetCurrentCounterData();
        // Comparing neighbouring fields is enough, because three equal pairs make all four equal.
        mixed = r.m_uiWord0 != r.m_uiCounter || r.m_uiCounter != r.m_uiWord2 || r.m_uiWord2 != r.m_uiTimeStamp;
    }
    stop = true;
    writer.join();
    EXPECT_FALSE(mixed);
}
