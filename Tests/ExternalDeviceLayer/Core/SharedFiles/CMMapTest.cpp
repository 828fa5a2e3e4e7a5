// Chained hash maps: buckets, node blocks, iteration order and removal.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CMArray.h"
#include "CMMap.h"
#include "CMString.h"
#include "MFCTypesTestSupport.h"

namespace
{

// Checks where CMMap places its entries, in which order it returns them and when it takes or frees
// memory. An integer key goes to bucket (key >> 4) % 17, and the tests pick keys by this rule to
// gather entries in one chain or spread them out. KeysInOrder flattens the chains into a vector so
// that a whole order is compared at once. The storage tests use CCountingAllocator to count the
// bucket array and the node blocks separately.
typedef CMMap<unsigned int, unsigned int> CUIntMap;

std::vector<unsigned int> KeysInOrder(const CUIntMap& m)
{
    std::vector<unsigned int> aKeys;
    for (const CUIntMap::CMPair* p = m.PGetFirstAssoc(); p != nullptr; p = m.PGetNextAssoc(p))
        aKeys.push_back(p->m_key);
    return aKeys;
}

enum ETestKey
{
    eKeyA = 3,
    eKeyB = 40
};

TEST(CMMapTest, BucketsFollowTheHash)
{
    CUIntMap m;
    // 99 is no valid bucket, so the first check passes only if GetAssocAt really writes the
    // result.
    unsigned int uiBucket = 99;
    // The shift drops the low four bits, so keys 0 to 15 share bucket 0 and 16 is the first key of
    // bucket 1.
    for (unsigned int uiKey = 0; uiKey < 16; ++uiKey)
    {
        m.GetAssocAt(uiKey, uiBucket);
        EXPECT_EQ(0u, uiBucket) << uiKey;
    }
    // The bucket is reported even though the key is absent and nothing has been inserted yet.
    EXPECT_EQ(nullptr, m.GetAssocAt(16, uiBucket));
    EXPECT_EQ(1u, uiBucket);
    // 272 >> 4 is 17, which wraps around to bucket 0.
    m.GetAssocAt(272, uiBucket);
    EXPECT_EQ(0u, uiBucket);
    m.GetAssocAt(0xFFFFFFFFu, uiBucket);
    EXPECT_EQ((0xFFFFFFFFu >> 4) % 17, uiBucket);

    CMMap<const void*, int> p;
    const void* pvKey = reinterpret_cast<const void*>(uintptr_t{0x123456789A0});
    p.GetAssocAt(pvKey, uiBucket);
    // The shift comes before the cut to 32 bits: 0x123456789A0 >> 4 is 0x123456789A, cut to
    // 0x3456789A. Cutting first would give 0x0456789A and a different bucket.
    EXPECT_EQ(static_cast<unsigned int>(uintptr_t{0x123456789A0} >> 4) % 17, uiBucket);

    CMMap<ETestKey, int> e;
    e.GetAssocAt(eKeyB, uiBucket);
    EXPECT_EQ(2u, uiBucket);
    e[eKeyA] = 1;
    e[eKeyB] = 2;
    int iValue = 0;
    EXPECT_TRUE(e.Lookup(eKeyB, iValue));
    EXPECT_EQ(2, iValue);
}

TEST(CMMapTest, IterationVisitsBucketsInOrderNewestFirst)
{
    CUIntMap m;
    // All three keys fall into bucket 0. A new entry goes to the front of its chain, so they come
    // back in reverse order.
    m[1] = 10;
    m[2] = 20;
    m[3] = 30;
    EXPECT_EQ((std::vector<unsigned int>{3, 2, 1}), KeysInOrder(m));

    CUIntMap n;
    n[32] = 0;  // bucket 2
    n[16] = 0;  // bucket 1
    n[0] = 0;   // bucket 0
    n[272] = 0; // bucket 0, newer
    EXPECT_EQ((std::vector<unsigned int>{272, 0, 16, 32}), KeysInOrder(n));
}

TEST(CMMapTest, StorageComesInBucketArraysAndBlocksOfTen)
{
    CCountingAllocator oHook;
    {
        CUIntMap m;
        EXPECT_EQ(0, oHook.m_iAllocs);
        // The first insertion takes two allocations: the array of 17 bucket pointers, then a block
        // of ten nodes.
        m[5] = 50;
        ASSERT_EQ(2, oHook.m_iAllocs);
        EXPECT_EQ(17 * sizeof(void*), oHook.m_aulSizes[0]);
        EXPECT_EQ(sizeof(CMPlex) + 10 * sizeof(CUIntMap::CMPair), oHook.m_aulSizes[1]);
        for (unsigned int uiKey = 100; uiKey < 109; ++uiKey)
            m[uiKey] = uiKey;
        EXPECT_EQ(2, oHook.m_iAllocs) << "ten entries fit one block";
        m[5] = 51; // an existing key takes no node
        EXPECT_EQ(2, oHook.m_iAllocs);
        m[200] = 1;
        EXPECT_EQ(3, oHook.m_iAllocs) << "the eleventh entry takes a second block";
        EXPECT_EQ(11, m.GetCount());

        // Emptying the map gives everything back.
        m.RemoveAll();
        EXPECT_EQ(0, oHook.Live());
        EXPECT_EQ(nullptr, m.PGetFirstAssoc());
        // RemoveAll also released the bucket array, so this insertion allocates both the array and
        // a block again.
        m[7] = 1;
        EXPECT_EQ(2, oHook.Live());
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMMapTest, RemoveKey)
{
    CCountingAllocator oHook;
    {
        CUIntMap m;
        EXPECT_EQ(0, m.RemoveKey(4)) << "a map that never held anything";
        m[4] = 40;
        EXPECT_EQ(0, m.RemoveKey(5));
        EXPECT_EQ(1, m.GetCount());
        EXPECT_EQ(1, m.RemoveKey(4));
        EXPECT_EQ(0, m.GetCount());
        EXPECT_EQ(0, oHook.Live()) << "removing the last key frees all storage";
        m[4] = 41;
        EXPECT_EQ(2, oHook.Live());

        // Unlinking from the middle of a chain, and reuse of the freed node.
        m[20] = 0; // bucket 1
        m[1] = 1;
        m[2] = 2;
        m[3] = 3;
        // The address is kept to recognise the node later; once key 2 is removed it no longer
        // stands for that key.
        CUIntMap::CMPair* pTwo = m.PLookup(2);
        ASSERT_NE(nullptr, pTwo);
        // The chain of bucket 0 is 3, 2, 1, 4 at this point, so the removal has to link 3 to 1.
        EXPECT_EQ(1, m.RemoveKey(2));
        EXPECT_EQ(nullptr, m.PLookup(2));
        EXPECT_EQ((std::vector<unsigned int>{3, 1, 4, 20}), KeysInOrder(m));
        // operator[] inserts key 9 here, so this line has to come before the PLookup(9) below. The
        // node last held the value 2, which must not show through.
        EXPECT_EQ(0u, m[9]) << "a reused node starts zeroed";
        EXPECT_EQ(pTwo, m.PLookup(9)) << "the removed node is the first one reused";
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMMapTest, LookupAndInsertion)
{
    CUIntMap m;
    unsigned int uiValue = 1234;
    // A failed Lookup leaves the output value untouched, so the 1234 survives.
    EXPECT_EQ(0, m.Lookup(8, uiValue));
    EXPECT_EQ(1234u, uiValue);
    EXPECT_EQ(nullptr, m.PLookup(8));
    // Unlike Lookup and PLookup, operator[] inserts a missing key, which is why the count is 1
    // afterwards.
    EXPECT_EQ(0u, m[8]) << "a new value starts zeroed";
    EXPECT_EQ(1, m.GetCount());
    m[8] = 80;
    EXPECT_EQ(1, m.Lookup(8, uiValue));
    EXPECT_EQ(80u, uiValue);
    const CUIntMap& c = m;
    ASSERT_NE(nullptr, c.PLookup(8));
    EXPECT_EQ(8u, c.PLookup(8)->m_key);
    unsigned int uiBucket = 0;
    EXPECT_EQ(m.PLookup(8), m.GetAssocAt(8, uiBucket));
}

TEST(CMMapTest, ClassValuesAreConstructedAndDestroyed)
{
    CCountingAllocator oHook;
    {
        CMMap<unsigned int, CMString> m;
        EXPECT_STREQ("", m[1]);
        m[1] = "one";
        m[2] = "two";
        m.RemoveKey(1);
        EXPECT_STREQ("two", m[2]);

        CMMap<int, CMArray<int>> a;
        a[3].Add(7);
        a[3].Add(8);
        a[4].Add(1);
        EXPECT_EQ(2, a[3].GetCount());
        // RemoveKey and RemoveAll have to run the destructors of the inner arrays; otherwise their
        // element blocks would still be live at the final check.
        a.RemoveKey(4);
        a.RemoveAll();
        a[5].Add(2);
    }
    EXPECT_EQ(0, oHook.Live());
}

TEST(CMMapTest, ReportsAndRefusals)
{
    CUIntMap m;
    std::string out = CaptureStdout([&] { EXPECT_EQ(nullptr, m.PGetFirstAssoc()); });
    EXPECT_EQ("", out) << "an empty map iterates to nothing without a report";

    out = CaptureStdout([&] { EXPECT_EQ(nullptr, m.PGetNextAssoc(nullptr)); });
    EXPECT_EQ(1, CountReports(out, "CMMap.h")) << out;

    m[1] = 1;
    out = CaptureStdout(
        [&]
        {
            EXPECT_EQ(nullptr, m.PGetNextAssoc(nullptr));
            // An address of all ones is not an entry of the map; it is refused with a report and a
            // null result.
            EXPECT_EQ(nullptr, m.PGetNextAssoc(reinterpret_cast<const CUIntMap::CMPair*>(~uintptr_t{0})));
            // InitHashTable returns true even when it refuses, so the reports and the unchanged
            // entry show the refusal, not the result.
            EXPECT_TRUE(m.InitHashTable(31));
            EXPECT_TRUE(m.InitHashTable(0));
        });
    EXPECT_EQ(4, CountReports(out, "CMMap.h")) << out;
    EXPECT_EQ(1u, m[1]) << "a refused InitHashTable changes nothing";
    EXPECT_EQ(1, m.GetCount());

    // A map whose node block cannot be allocated refuses the insertion.
    CCountingAllocator oHook;
    CUIntMap f;
    // The bucket array is the first allocation and the node block the second, so the map gets its
    // buckets but no nodes.
    oHook.FailIn(2);
    // The assignment still needs a reference to write to, but the 5 must not turn into an entry.
    out = CaptureStdout([&] { f[1] = 5; });
    EXPECT_GE(CountReports(out, "CMMap.h"), 1) << out;
    EXPECT_EQ(0, f.GetCount());
    EXPECT_EQ(nullptr, f.PLookup(1));
}

} // namespace
