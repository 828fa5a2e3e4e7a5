// The live sets' pointer table against std::unordered_map: every sequence of
// inserts and removals (growth, shrinking, runs that wrap the array end,
// removals inside a run) leaves the same entries findable.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "CMPointerTable.h"
#include "MFCTypesTestSupport.h"

namespace
{
struct CMPointerTableTest : testing::Test
{
    CMPointerTable<uint32_t> m_oTable;
    std::unordered_map<const void*, uint32_t> m_oModel;

    void ExpectSame()
    {
        ASSERT_EQ(m_oModel.size(), m_oTable.GetCount());
        for (const auto& entry : m_oModel)
        {
            const uint32_t* value = m_oTable.Find(entry.first);
            ASSERT_NE(nullptr, value);
            EXPECT_EQ(entry.second, *value);
        }
        size_t visited = 0;
        m_oTable.ForEach([&](const void* key, uint32_t value) {
            ++visited;
            EXPECT_EQ(1u, m_oModel.count(key));
            EXPECT_EQ(m_oModel[key], value);
        });
        EXPECT_EQ(m_oModel.size(), visited);
    }
};

const void* Address(uintptr_t n)
{
    return reinterpret_cast<const void*>(n);
}

TEST_F(CMPointerTableTest, NullIsNeverAKey)
{
    EXPECT_FALSE(m_oTable.Insert(nullptr, 1));
    EXPECT_EQ(nullptr, m_oTable.Find(nullptr));
    EXPECT_FALSE(m_oTable.Remove(nullptr));
    EXPECT_EQ(0u, m_oTable.GetCount());
}

TEST_F(CMPointerTableTest, InsertReplacesAndRemoveReportsAbsence)
{
    EXPECT_EQ(nullptr, m_oTable.Find(Address(16)));
    EXPECT_FALSE(m_oTable.Remove(Address(16)));
    EXPECT_TRUE(m_oTable.Insert(Address(16), 1));
    EXPECT_TRUE(m_oTable.Insert(Address(16), 2));
    EXPECT_EQ(1u, m_oTable.GetCount());
    EXPECT_EQ(2u, *m_oTable.Find(Address(16)));
    EXPECT_TRUE(m_oTable.Remove(Address(16)));
    EXPECT_FALSE(m_oTable.Remove(Address(16)));
    EXPECT_EQ(nullptr, m_oTable.Find(Address(16)));
}

TEST_F(CMPointerTableTest, MatchesTheModelUnderRandomChanges)
{
    struct SRow
    {
        const char* m_pcName;
        uintptr_t m_uKeys;   // keys drawn from 1 .. m_uKeys, times the stride
        uintptr_t m_uStride; // object alignment
        int m_iSteps;
        int m_iInsertPercent;
    };
    const SRow rows[] = {
        {"few keys, many collisions of value", 8, 16, 2000, 50},
        {"growth to thousands", 5000, 64, 20000, 80},
        {"shrinking after growth", 5000, 8, 20000, 20},
        {"unaligned keys", 3000, 1, 20000, 55},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pcName);
        m_oTable.RemoveAll();
        m_oModel.clear();
        std::mt19937 random(7);
        for (int step = 0; step < row.m_iSteps; ++step)
        {
            const void* key = Address((random() % row.m_uKeys + 1) * row.m_uStride);
            if (static_cast<int>(random() % 100) < row.m_iInsertPercent)
            {
                const uint32_t value = static_cast<uint32_t>(random());
                EXPECT_TRUE(m_oTable.Insert(key, value));
                m_oModel[key] = value;
            }
            else
            {
                EXPECT_EQ(m_oModel.erase(key) != 0, m_oTable.Remove(key));
            }
            if (step % 997 == 0)
                ExpectSame();
        }
        ExpectSame();
        // Emptied one by one, down to the smallest array.
        std::vector<const void*> keys;
        for (const auto& entry : m_oModel)
            keys.push_back(entry.first);
        for (const void* key : keys)
        {
            EXPECT_TRUE(m_oTable.Remove(key));
            m_oModel.erase(key);
        }
        ExpectSame();
    }
}
TEST_F(CMPointerTableTest, InsertSaysWhenMemoryRanOut)
{
    // The array comes from the containers' allocation rule: with no memory
    // the first insert stores nothing; a growth that finds none keeps the
    // array, which takes entries until one free slot is left.
    CCountingAllocator allocator;
    allocator.FailIn(1);
    EXPECT_FALSE(m_oTable.Insert(Address(16), 1));
    EXPECT_EQ(0u, m_oTable.GetCount());
    EXPECT_EQ(nullptr, m_oTable.Find(Address(16)));
    ASSERT_TRUE(m_oTable.Insert(Address(16), 1));
    EXPECT_EQ(1, allocator.m_iAllocs);
    allocator.FailFrom(1);
    uintptr_t key = 32;
    while (m_oTable.Insert(Address(key), 2))
        key += 16;
    EXPECT_EQ(15u, m_oTable.GetCount()); // the 16 slots of the first array, one kept free
    EXPECT_EQ(nullptr, m_oTable.Find(Address(key)));
    EXPECT_GT(allocator.m_iFailed, 0);
    allocator.FailFrom(0);
    EXPECT_TRUE(m_oTable.Insert(Address(key), 2));
    EXPECT_EQ(16u, m_oTable.GetCount());
    m_oTable.RemoveAll();
    EXPECT_EQ(0, allocator.Live());
}
} // namespace
