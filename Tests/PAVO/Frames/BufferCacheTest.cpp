// The buffer cache over stand-in buffer objects: take-back of an equal
// request only, refusal of an offer equal to a cached entry, chains of
// entries over the same first page, the sorted key table, the flush of all
// 64 entries before a 65th, and the objects destroyed by Clear and by the
// cache's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AurivoxStandIn.h"
#include "BufferCache.h"

namespace BufferCacheTests
{
const auto kFormat = static_cast<tagLPixelFormat>(0x02000025);

class BufferCacheTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AurivoxStandIn_SetAbortOnMisuse(true);
        m_uiBuffersBefore = AurivoxStandIn_BufferCount();
        m_poCache.reset(new BufferCache(m_oOs));
    }
    void TearDown() override
    {
        m_poCache.reset();
        for (LBUFFER_OBJECT* b : m_oOwned)
            LBuffer_Destroy(b);
        EXPECT_EQ(m_uiBuffersBefore, AurivoxStandIn_BufferCount());
        EXPECT_EQ(0u, AurivoxStandIn_MisuseCount());
    }
    LBUFFER_OBJECT* NewObject()
    {
        LBUFFER_OBJECT* b = nullptr;
        EXPECT_EQ(0, LBuffer_CreateLinear(m_pDevice, 4096, &b));
        return b;
    }
    // Pages first, first + 1, ... as descriptors.
    static std::vector<tagLBuffer_MemoryDescriptor> Pages(uint64_t first, uint32_t count, uint32_t size = 4096)
    {
        std::vector<tagLBuffer_MemoryDescriptor> d;
        for (uint32_t i = 0; i < count; ++i)
            d.push_back({(first + i) << 12, size, 0});
        return d;
    }
    uint32_t Add(LBUFFER_OBJECT* b, const std::vector<tagLBuffer_MemoryDescriptor>& d, uint32_t width = 720,
                 uint32_t height = 576, tagLPixelFormat format = kFormat)
    {
        return m_poCache->AddBuffer(b, d.data(), static_cast<unsigned>(d.size()), width, height, format);
    }
    LBUFFER_OBJECT* Get(const std::vector<tagLBuffer_MemoryDescriptor>& d, uint32_t width = 720,
                        uint32_t height = 576, tagLPixelFormat format = kFormat)
    {
        return m_poCache->GetBuffer(d.data(), static_cast<unsigned>(d.size()), width, height, format);
    }
    // An object the test destroys itself at the end.
    void Own(LBUFFER_OBJECT* b) { m_oOwned.push_back(b); }

    int m_iDeviceDummy = 0;
    LDEVICE_OBJECT* m_pDevice = reinterpret_cast<LDEVICE_OBJECT*>(&m_iDeviceDummy);
    OsServices m_oOs;
    std::unique_ptr<BufferCache> m_poCache;
    std::vector<LBUFFER_OBJECT*> m_oOwned;
    uint32_t m_uiBuffersBefore = 0;
};

TEST_F(BufferCacheTest, OnlyAnEqualRequestTakesTheObjectBack)
{
    const std::vector<tagLBuffer_MemoryDescriptor> pages = Pages(0x100, 3);
    LBUFFER_OBJECT* object = NewObject();
    ASSERT_EQ(1u, Add(object, pages));
    EXPECT_EQ(1u, m_poCache->GetCount());

    struct Row
    {
        const char* szCase;
        std::vector<tagLBuffer_MemoryDescriptor> oPages;
        uint32_t uiWidth;
        uint32_t uiHeight;
        tagLPixelFormat eFormat;
    };
    const Row misses[] = {
        {"other width", pages, 721, 576, kFormat},
        {"other height", pages, 720, 577, kFormat},
        {"other format", pages, 720, 576, static_cast<tagLPixelFormat>(54)},
        {"one page fewer", Pages(0x100, 2), 720, 576, kFormat},
        {"other later page", [&] {
             std::vector<tagLBuffer_MemoryDescriptor> d = pages;
             d[2].ui64BusAddress = 0x900000;
             return d;
         }(),
         720, 576, kFormat},
        {"other size", Pages(0x100, 3, 8192), 720, 576, kFormat},
        {"other first page", Pages(0x101, 3), 720, 576, kFormat},
    };
    for (const Row& row : misses)
    {
        SCOPED_TRACE(row.szCase);
        EXPECT_EQ(nullptr, Get(row.oPages, row.uiWidth, row.uiHeight, row.eFormat));
        EXPECT_EQ(1u, m_poCache->GetCount());
    }
    EXPECT_EQ(object, Get(pages));
    EXPECT_EQ(0u, m_poCache->GetCount());
    EXPECT_EQ(nullptr, Get(pages));
    Own(object);
}

TEST_F(BufferCacheTest, AnOfferEqualToACachedEntryIsRefused)
{
    const std::vector<tagLBuffer_MemoryDescriptor> pages = Pages(0x100, 2);
    LBUFFER_OBJECT* first = NewObject();
    LBUFFER_OBJECT* second = NewObject();
    ASSERT_EQ(1u, Add(first, pages));
    EXPECT_EQ(0u, Add(second, pages));
    EXPECT_EQ(1u, m_poCache->GetCount());
    Own(second); // refused: still the caller's
    LBUFFER_OBJECT* empty = NewObject();
    EXPECT_EQ(0u, m_poCache->AddBuffer(empty, pages.data(), 0, 720, 576, kFormat));
    Own(empty);
}

TEST_F(BufferCacheTest, EntriesOverTheSameFirstPageShareAChain)
{
    // Three geometries over the same memory; each is found, in any order,
    // and removing the chain's first entry keeps the others.
    const std::vector<tagLBuffer_MemoryDescriptor> pages = Pages(0x200, 4);
    const uint32_t widths[] = {720, 640, 1024};
    LBUFFER_OBJECT* objects[3];
    for (int i = 0; i < 3; ++i)
    {
        objects[i] = NewObject();
        ASSERT_EQ(1u, Add(objects[i], pages, widths[i]));
    }
    EXPECT_EQ(3u, m_poCache->GetCount());
    for (int i : {0, 2, 1})
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i], Get(pages, widths[i]));
        Own(objects[i]);
    }
    EXPECT_EQ(0u, m_poCache->GetCount());
    // The key went with its last entry: a new offer starts a fresh chain.
    LBUFFER_OBJECT* again = NewObject();
    EXPECT_EQ(1u, Add(again, pages));
    EXPECT_EQ(again, Get(pages));
    Own(again);
}

TEST_F(BufferCacheTest, KeysInAnyOrderAreFoundThroughTheSortedTable)
{
    std::vector<uint64_t> firsts;
    for (uint64_t i = 0; i < 40; ++i)
        firsts.push_back((i * 7919) % 97 + 1);
    std::vector<LBUFFER_OBJECT*> objects;
    for (uint64_t first : firsts)
    {
        objects.push_back(NewObject());
        ASSERT_EQ(1u, Add(objects.back(), Pages(first, 1)));
    }
    // Taken back from the last added to the first, then the table is empty.
    for (size_t i = firsts.size(); i-- > 0;)
    {
        SCOPED_TRACE(firsts[i]);
        EXPECT_EQ(objects[i], Get(Pages(firsts[i], 1)));
        Own(objects[i]);
    }
    EXPECT_EQ(0u, m_poCache->GetCount());
}

TEST_F(BufferCacheTest, The65thOfferFlushesAll64First)
{
    const uint32_t before = AurivoxStandIn_BufferCount();
    for (uint64_t i = 0; i < 64; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(1u, Add(NewObject(), Pages(0x1000 + 2 * i, 1)));
    }
    EXPECT_EQ(64u, m_poCache->GetCount());
    EXPECT_EQ(before + 64, AurivoxStandIn_BufferCount());
    // An offer equal to a cached entry also flushes first, and is then taken.
    LBUFFER_OBJECT* next = NewObject();
    EXPECT_EQ(1u, Add(next, Pages(0x1000, 1)));
    EXPECT_EQ(1u, m_poCache->GetCount());
    EXPECT_EQ(before + 1, AurivoxStandIn_BufferCount());
    EXPECT_EQ(nullptr, Get(Pages(0x1002, 1)));
    EXPECT_EQ(next, Get(Pages(0x1000, 1)));
    Own(next);
}

TEST_F(BufferCacheTest, ClearAndTheCachesEndDestroyTheCachedObjects)
{
    const uint32_t before = AurivoxStandIn_BufferCount();
    for (uint64_t i = 0; i < 5; ++i)
        ASSERT_EQ(1u, Add(NewObject(), Pages(0x300, 1), 100 + static_cast<uint32_t>(i)));
    ASSERT_EQ(1u, Add(NewObject(), Pages(0x400, 1)));
    m_poCache->Clear();
    EXPECT_EQ(0u, m_poCache->GetCount());
    EXPECT_EQ(before, AurivoxStandIn_BufferCount());
    EXPECT_EQ(nullptr, Get(Pages(0x400, 1)));
    for (uint64_t i = 0; i < 3; ++i)
        ASSERT_EQ(1u, Add(NewObject(), Pages(0x500 + i, 1)));
    m_poCache.reset();
    EXPECT_EQ(before, AurivoxStandIn_BufferCount());
}

} // namespace BufferCacheTests
