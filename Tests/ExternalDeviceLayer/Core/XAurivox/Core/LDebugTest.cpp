// Debug trace interface: the ring and the string table copied out of a board.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ContextDeviceFixture.h"
#include "LDebug.h"
#include "XTrace.h"
#include "XTraceStr.h"
#include "XTracesMgr.h"

namespace
{
struct LDebugTest : ContextDeviceFixture
{
    // The base set-up has to run first, because the context and its trace manager exist only after
    // it.
    void SetUp() override
    {
        ContextDeviceFixture::SetUp();
        // Registrations of the fixture's channels are in the ring; start empty.
        m_poContext->m_poTracesMgr->ClearTraceBuffer();
    }

    // Distinct records (no folding of repeats), each 9 bytes or so.
    void Trace(unsigned long value)
    {
        m_poContext->m_poTracesMgr->Add(XTrace(0x1004, XTrace::eFmtDec32, value), LStatus_OK);
    }

    LDEVICE_OBJECT* Device() { return m_poDevice.get(); }
};

TEST_F(LDebugTest, EmptyRing)
{
    // Non-zero start values show what a failing call writes: the size becomes 0 and the data
    // buffer is cleared in full, while the first record's number keeps its 99.
    uint32_t size = 77;
    EXPECT_EQ(LStatus_FAIL, LDebug_GetTraceBuffSize(Device(), &size));
    EXPECT_EQ(0u, size);
    std::vector<uint8_t> buffer(64, 0xAA);
    uint64_t first = 99;
    EXPECT_EQ(LStatus_FAIL, LDebug_GetTraceData(Device(), 64, buffer.data(), &first));
    EXPECT_EQ(std::vector<uint8_t>(64, 0), buffer);
    EXPECT_EQ(99u, first);
    // The total size is the ring's capacity, so it succeeds and stays the same however few records
    // the ring holds.
    EXPECT_EQ(LStatus_OK, LDebug_GetTraceTotalSize(Device(), &size));
    EXPECT_EQ(0x8000u, size);
}

TEST_F(LDebugTest, ArgumentChecks)
{
    uint32_t size = 0;
    uint8_t byte = 0;
    uint64_t first = 0;
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceBuffSize(nullptr, &size));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceBuffSize(Device(), nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceTotalSize(nullptr, &size));
    // A size of zero is refused like a null pointer, here and for the string table below.
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceData(Device(), 0, &byte, &first));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceData(Device(), 1, nullptr, &first));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceData(Device(), 1, &byte, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_ClearTraceData(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceStringTableSize(Device(), nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceStringTable(nullptr, 1, &byte));
    EXPECT_EQ(LStatus_INVALID_PARAM, LDebug_GetTraceStringTable(Device(), 0, &byte));
}

TEST_F(LDebugTest, ShortBufferGetsTheOldestWholeRecords)
{
    for (unsigned long i = 0; i < 10; ++i)
        Trace(1000 + i);
    uint32_t used = 0;
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceBuffSize(Device(), &used));
    std::vector<uint8_t> whole(used);
    uint64_t first = 5;
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceData(Device(), used, whole.data(), &first));
    EXPECT_EQ(0u, first);
    // Reads the length out of the first record. All ten must have the same length for the
    // arithmetic below, which the check against the used size confirms.
    const unsigned int recordSize = XTrace::GetSizeOf(whole.data());
    ASSERT_GT(recordSize, 0u);
    ASSERT_EQ(10u * recordSize, used);

    // Two and a half records' room: two whole records, the rest zero.
    const uint32_t room = 2 * recordSize + recordSize / 2;
    // Eight bytes more than the call is told about, to catch a write past the end. With records of
    // 9 bytes the room is 18 + 4 = 22: two records, four zero bytes, then the untouched 0xAA.
    std::vector<uint8_t> part(room + 8, 0xAA);
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceData(Device(), room, part.data(), &first));
    EXPECT_EQ(0, std::memcmp(whole.data(), part.data(), 2 * recordSize));
    for (uint32_t at = 2 * recordSize; at < room; ++at)
        EXPECT_EQ(0, part[at]) << at;
    EXPECT_EQ(0xAA, part[room]); // nothing beyond size
}

TEST_F(LDebugTest, StringTableCopiesWholeEntries)
{
    uint32_t size = 0;
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceStringTableSize(Device(), &size));
    EXPECT_EQ(15730u, size);
    const uint8_t* table = reinterpret_cast<const uint8_t*>(XTracesMgr::GetTraceStringTable());
    struct SRow
    {
        uint32_t m_uiSize;
        uint32_t m_uiCopied;
    };
    // Room for 129 bytes copies nothing and room for 200 copies 130, so the first entry is 130
    // bytes long and the second does not fit. The call still succeeds with nothing copied.
    const SRow rows[] = {{15730, 15730}, {200, 130}, {129, 0}, {20000, 15730}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_uiSize);
        std::vector<uint8_t> buffer(row.m_uiSize, 0xAA);
        EXPECT_EQ(LStatus_OK, LDebug_GetTraceStringTable(Device(), row.m_uiSize, buffer.data()));
        EXPECT_EQ(0, std::memcmp(table, buffer.data(), row.m_uiCopied));
        // Whatever is left after the last whole entry must be zero, up to the end of the caller's
        // buffer.
        EXPECT_EQ(std::vector<uint8_t>(row.m_uiSize - row.m_uiCopied, 0),
                  std::vector<uint8_t>(buffer.begin() + row.m_uiCopied, buffer.end()));
    }
}

TEST_F(LDebugTest, ClearEmptiesTheRingAndTheNumberingGoesOn)
{
    // Fill past the ring so that records are dropped and counted.
    const uint32_t total = 0x8000;
    unsigned long value = 0;
    uint32_t used = 0;
    std::vector<uint8_t> buffer(total);
    uint64_t first = 0;
    // The number returned is that of the oldest record still held. It stays 0 until the ring
    // overwrites its first record, so leaving the loop means that at least one was dropped.
    while (true)
    {
        Trace(value++);
        ASSERT_EQ(LStatus_OK, LDebug_GetTraceData(Device(), total, buffer.data(), &first));
        if (first != 0)
            break;
    }
    const uint64_t before = first;
    EXPECT_EQ(LStatus_OK, LDebug_ClearTraceData(Device()));
    EXPECT_EQ(LStatus_FAIL, LDebug_GetTraceBuffSize(Device(), &used));
    EXPECT_EQ(LStatus_FAIL, LDebug_GetTraceData(Device(), total, buffer.data(), &first));
    Trace(value++);
    ASSERT_EQ(LStatus_OK, LDebug_GetTraceData(Device(), total, buffer.data(), &first));
    // Had clearing restarted the count, the new record would be number 0. It must be no lower than
    // the oldest number seen before.
    EXPECT_GE(first, before);
    EXPECT_NE(0u, first);
}
} // namespace
