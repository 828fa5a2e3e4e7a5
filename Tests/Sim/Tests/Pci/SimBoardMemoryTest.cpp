// The simulated board memory follows the host surface descriptors.
#include <gtest/gtest.h>

#include <cstdint>

#include "SimBoardMemory.h"
#include "SimRegFile.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SIM_BOARD_MEMORY_TEST_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SIM_BOARD_MEMORY_TEST_SANITIZER 1
#endif
#ifdef SIM_BOARD_MEMORY_TEST_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace
{

// In a death test's child, before the fault it dies of: the sanitizer's
// report of that fault goes to the child's standard error, which the death
// test reads, rather than to the report files of the run (log_path), where it
// would count as a finding.
void ReportTheExpectedFaultToStandardError()
{
#ifdef SIM_BOARD_MEMORY_TEST_SANITIZER
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<uintptr_t>(2)));
#endif
}

} // namespace

TEST(SimBoardMemoryTest, ProgrammedWindowShowsBoardPages)
{
    SimRegFile regs;
    SimBoardMemory board(0x40000000, 0x8000000);
    board.Attach(regs, 1);
    ASSERT_EQ(1, board.MapMemory());
    unsigned char* aperture = board.GetMappedMemory();
    ASSERT_NE(nullptr, aperture);

    // Descriptor 1 of host interface 1: a 4 MB window at 64 MB onto board 0x3FE20000.
    const uint32_t base = 0x6800 + 16;
    regs.Write(base + 4, 0x20000000u | (0x3FE20000u >> 12));
    regs.Write(base + 8, 0x40000000u);
    regs.Write(base + 0, (0x4000000u >> 12) | (((0x4000000u + 0x400000u - 1) >> 12) << 16));
    EXPECT_EQ(0x3FE20000, board.GetBoardAddressOf(0x4000000));
    aperture[0x4000000 + 5] = 0xA5;
    EXPECT_EQ(0xA5, board.GetBoard()[0x3FE20005]);
    board.GetBoard()[0x3FE20006] = 0x5A;
    EXPECT_EQ(0x5A, aperture[0x4000006]);

    // Cleared descriptor: the window no longer shows board memory.
    regs.Write(base + 4, 0u);
    regs.Write(base + 8, 0u);
    regs.Write(base + 0, 0u);
    EXPECT_EQ(-1, board.GetBoardAddressOf(0x4000000));
    aperture[0x4000000 + 7] = 0x11;
    EXPECT_EQ(0, board.GetBoard()[0x3FE20007]);
}

TEST(SimBoardMemoryTest, AccessesNeedTheMappingAndStayInRange)
{
    SimBoardMemory board(0x100000, 0x2000000);
    unsigned int value = 0;
    EXPECT_EQ(nullptr, board.GetMappedMemory());
    EXPECT_NE(LStatus_OK, board.Read(0, value));
    board.MapMemory();
    EXPECT_EQ(LStatus_OK, board.Write(0x1FFFFFC, 0x12345678u));
    EXPECT_EQ(LStatus_OK, board.Read(0x1FFFFFC, value));
    EXPECT_EQ(0x12345678u, value);
    EXPECT_NE(LStatus_OK, board.Read(0x1FFFFFD, value));
    board.UnMapMemory();
    EXPECT_EQ(nullptr, board.GetMappedMemory());
}

TEST(SimBoardMemoryTest, UnmapTakesTheMappingAwayAndARemapLandsElsewhere)
{
    SimRegFile regs;
    SimBoardMemory board(0x40000000, 0x8000000);
    board.Attach(regs, 0);
    ASSERT_EQ(1, board.MapMemory());
    unsigned char* first = board.GetMappedMemory();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, board.MapMemory()); // a second user: the same mapping
    EXPECT_EQ(first, board.GetMappedMemory());

    // Descriptor 0: a window at 32 MB onto board 0x2000000; one own page byte.
    regs.Write(4, 0x20000000u | (0x2000000u >> 12));
    regs.Write(8, 0x40000000u);
    regs.Write(0, (0x2000000u >> 12) | (((0x2000000u + 0x10000u - 1) >> 12) << 16));
    first[0x2000000 + 3] = 0x3C;
    first[0x100] = 0xC3;

    board.UnMapMemory(); // the second user's unmap keeps the first user's mapping
    EXPECT_TRUE(board.IsMapped());
    EXPECT_EQ(first, board.GetMappedMemory());
    EXPECT_EQ(0x3C, first[0x2000000 + 3]);
    board.UnMapMemory(); // the last user's
    EXPECT_FALSE(board.IsMapped());
    EXPECT_EQ(nullptr, board.GetMappedMemory());
    unsigned char value = 0;
    EXPECT_EQ(LStatus_INVALID_PARAM, board.Read(0x100, value));
    // The old pointer no longer reaches memory.
    EXPECT_DEATH(
        {
            ReportTheExpectedFaultToStandardError();
            first[0x100] = 1;
        },
        "");

    ASSERT_EQ(1, board.MapMemory());
    unsigned char* second = board.GetMappedMemory();
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    // Windows and the aperture's own pages outlive the mapping.
    EXPECT_EQ(0x3C, second[0x2000000 + 3]);
    EXPECT_EQ(0xC3, second[0x100]);
    EXPECT_EQ(0x3C, board.GetBoard()[0x2000003]);
}

// Attached to both host interfaces, the aperture shows the windows of either:
// descriptor 0 of each interface, at 32 and 64 MB.
TEST(SimBoardMemoryTest, BothHostInterfacesShowTheirWindows)
{
    SimRegFile regs;
    SimBoardMemory board(0x40000000, 0x8000000);
    board.Attach(regs, 0);
    board.Attach(regs, 1);
    ASSERT_EQ(1, board.MapMemory());
    unsigned char* aperture = board.GetMappedMemory();
    ASSERT_NE(nullptr, aperture);
    const struct
    {
        uint32_t m_uiBase;
        uint32_t m_uiWindow;
        uint32_t m_uiBoard;
    } rows[] = {{0, 0x2000000, 0x3FE00000}, {0x6800, 0x4000000, 0x3FE20000}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_uiBase);
        regs.Write(row.m_uiBase + 4, 0x20000000u | (row.m_uiBoard >> 12));
        regs.Write(row.m_uiBase + 8, 0x40000000u);
        regs.Write(row.m_uiBase + 0, (row.m_uiWindow >> 12) | (((row.m_uiWindow + 0x400000u - 1) >> 12) << 16));
    }
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_uiBase);
        EXPECT_EQ(row.m_uiBoard, board.GetBoardAddressOf(row.m_uiWindow));
        aperture[row.m_uiWindow + 9] = static_cast<unsigned char>(row.m_uiBase >> 8 | 1);
        EXPECT_EQ(static_cast<unsigned char>(row.m_uiBase >> 8 | 1), board.GetBoard()[row.m_uiBoard + 9]);
    }
    // Clearing interface 1's descriptor leaves interface 0's window.
    regs.Write(0x6800 + 0, 0u);
    EXPECT_EQ(-1, board.GetBoardAddressOf(0x4000000));
    EXPECT_EQ(0x3FE00000, board.GetBoardAddressOf(0x2000000));
}
