// Physical-memory mapping of the real library, over a sparse file standing in
// for "/dev/mem" (real physical memory is never mapped here).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VlnVxd.h"
#include "VlnVxdTest.h"

namespace
{

// Checks that the memory-mapping functions hand out page-aligned shared mappings with the right
// bytes, and that releasing one leaves the others alone. The fixture gives each test its own
// temporary file with a known two-page pattern and points the library at it before anything is
// mapped. Tests then compare three views of the same range: bytes read through the returned
// pointer, bytes read back from the file, and the process's own list of mappings. File offsets
// stand for physical addresses one to one, so an address in a test is also the place to look in
// the file.
const uint64_t sc_ui64FileSize = 0x1003000;
// The pattern covers 0x1000000 up to 0x1002000, and the file ends one page later at 0x1003000. A
// two-page mapping of the pattern therefore lies wholly inside the file.
const uint64_t sc_ui64PatternStart = 0x1000000;
const uint64_t sc_ui64PatternLength = 0x2000;

// The cast keeps the low eight bits. The product alone would repeat every 256 bytes, so a mapping
// one page off would look right; the shifted term tells pages apart. For example 0x1000000 gives
// 0x00, 0x1001000 gives 0x10, and 0x1000F01 gives 0x07 ^ 0x0F = 0x08.
uint8_t PatternByte(uint64_t physical)
{
    return static_cast<uint8_t>((physical * 7) ^ (physical >> 8));
}

// One mapping as the kernel reports it, with the exclusive end address already turned into a
// length.
struct SFileMapping
{
    uint64_t m_ui64Start;
    uint64_t m_ui64Length;
    uint64_t m_ui64FileOffset;
};

// The process's mappings of path, from /proc/self/maps.
std::vector<SFileMapping> MappingsOf(const std::string& path)
{
    std::vector<SFileMapping> aoMappings;
    std::ifstream oMaps("/proc/self/maps");
    std::string strLine;
    while (std::getline(oMaps, strLine))
    {
        // The path is the last field of a line, so a match at the end is enough. The size test
        // must come first: for a line shorter than the path the subtraction would wrap, and
        // compare would throw on a position past the end.
        if (strLine.size() < path.size() || strLine.compare(strLine.size() - path.size(), path.size(), path) != 0)
            continue;
        unsigned long long ullStart = 0;
        unsigned long long ullEnd = 0;
        unsigned long long ullOffset = 0;
        // Room for the seven characters that %7s allows plus the terminator.
        char szPermissions[8] = {};
        // A line starting "7f0000001000-7f0000003000 rw-s 01000000" yields a length of 0x2000 and
        // an offset of 0x1000000. The fields after the offset are not parsed, and a line that does
        // not give all four values is dropped.
        if (sscanf(strLine.c_str(), "%llx-%llx %7s %llx", &ullStart, &ullEnd, szPermissions, &ullOffset) == 4)
            aoMappings.push_back(SFileMapping{ullStart, ullEnd - ullStart, ullOffset});
    }
    return aoMappings;
}

// Creates a fresh file for each test, because tests write through their mappings and one changes
// the file's mode.
class VlnVxdMemMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkstemp replaces the six X characters in place with the name
        // it chose.
        char szPath[] = "/tmp/VlnVxdMemMapTest.XXXXXX";
        int iFile = mkstemp(szPath);
        // On failure SetUp returns with m_strPath still empty. The test body is then skipped, but
        // TearDown still runs.
        ASSERT_GE(iFile, 0);
        // Stored before the remaining assertions, so that TearDown removes the file even if one of
        // them fails.
        m_strPath = szPath;
        // Growing the file this way leaves a hole that reads as zeros, so 16 MiB of address space
        // in front of the pattern costs next to no disk space.
        ASSERT_EQ(0, ftruncate(iFile, static_cast<off_t>(sc_ui64FileSize)));
        std::vector<uint8_t> aucPattern(sc_ui64PatternLength);
        for (uint64_t i = 0; i < sc_ui64PatternLength; ++i)
            aucPattern[i] = PatternByte(sc_ui64PatternStart + i);
        // The offset equals the physical address. A short write fails here and not later as a
        // puzzling pattern mismatch.
        ASSERT_EQ(static_cast<ssize_t>(aucPattern.size()),
                  pwrite(iFile, aucPattern.data(), aucPattern.size(), static_cast<off_t>(sc_ui64PatternStart)));
        close(iFile);
        VlnVxd_SetMemDevicePathForTest(m_strPath.c_str());
    }

    void TearDown() override
    {
        // Runs after each test, including one that set a different path itself, so that no test's
        // path carries over into the next.
        VlnVxd_SetMemDevicePathForTest(nullptr);
        // The path is empty only if no file was created.
        if (!m_strPath.empty())
            unlink(m_strPath.c_str());
    }

    // Reads through a new descriptor and not through the mapping, so a write that stayed in a
    // private copy of the page would show up as the old byte. It uses EXPECT because ASSERT needs
    // a function returning void; if the read fails, the failure is recorded and 0 is returned.
    uint8_t FileByte(uint64_t offset) const
    {
        uint8_t ucByte = 0;
        int iFile = open(m_strPath.c_str(), O_RDONLY);
        EXPECT_EQ(1, pread(iFile, &ucByte, 1, static_cast<off_t>(offset)));
        close(iFile);
        return ucByte;
    }

    // Name of this test's file; empty until mkstemp has succeeded.
    std::string m_strPath;
};

TEST_F(VlnVxdMemMapTest, MapsWholePagesAndReturnsTheRequestedByte)
{
    // The range runs from 0x1000F00 to 0x1001100 and so crosses the page boundary at 0x1001000.
    // Rounded out to whole pages it becomes 0x1000000 to 0x1002000.
    uint8_t* pucAddress = static_cast<uint8_t*>(memMap64(0x1000F00, 0x200, 0));
    ASSERT_NE(nullptr, pucAddress);
    // The offset within the page survives the rounding: the caller gets the address of the byte
    // asked for, not the start of the mapping.
    EXPECT_EQ(0xF00u, reinterpret_cast<uintptr_t>(pucAddress) & 0xFFF);

    // Two pages from 0x1000000 of the file.
    std::vector<SFileMapping> aoMappings = MappingsOf(m_strPath);
    // Both pages must come from a single mapping. This also guards the index 0 used below.
    ASSERT_EQ(1u, aoMappings.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pucAddress) - 0xF00, aoMappings[0].m_ui64Start);
    EXPECT_EQ(0x2000u, aoMappings[0].m_ui64Length);
    EXPECT_EQ(0x1000000u, aoMappings[0].m_ui64FileOffset);

    // From i = 0x100 on, the bytes come from the second page.
    for (uint32_t i = 0; i < 0x200; ++i)
        ASSERT_EQ(PatternByte(0x1000F00 + i), pucAddress[i]) << i;

    // Shared and writable: writes land in the file, on both pages.
    pucAddress[0] = 0x5A;
    // Last byte of the request: 0x1000F00 + 0x1FF = 0x10010FF, on the second page.
    pucAddress[0x1FF] = 0xA5;
    EXPECT_EQ(0x5A, FileByte(0x1000F00));
    EXPECT_EQ(0xA5, FileByte(0x10010FF));

    // Only the exact pointer handed out is accepted. An address inside the range and the
    // page-aligned start of the mapping are both refused with 0, and neither attempt may unmap
    // anything.
    EXPECT_EQ(0, memUnmap(pucAddress + 1));
    EXPECT_EQ(0, memUnmap(pucAddress - 0xF00));
    EXPECT_EQ(1u, MappingsOf(m_strPath).size());
    EXPECT_EQ(1, memUnmap(pucAddress));
    EXPECT_TRUE(MappingsOf(m_strPath).empty());
    // A second release finds no entry any more and returns 0.
    EXPECT_EQ(0, memUnmap(pucAddress));
}

TEST_F(VlnVxdMemMapTest, KeepsSeveralMappingsApart)
{
    // Goes through all three mapping functions. The second and third requests fall on the same
    // file page, 0x1001000, but start at different offsets in it.
    void* pvFirst = memMap64(0x1000000, 0x1000, 0);
    void* pvSecond = memMapEx(0x1001010, 0x10, 0);
    void* pvThird = memMap(0x1001000, 0x1000);
    ASSERT_NE(nullptr, pvFirst);
    ASSERT_NE(nullptr, pvSecond);
    ASSERT_NE(nullptr, pvThird);
    EXPECT_EQ(PatternByte(0x1001010), *static_cast<uint8_t*>(pvSecond));
    // Three and not two: requests for the same page do not share a mapping.
    EXPECT_EQ(3u, MappingsOf(m_strPath).size());

    // Unmapped in an order other than the list's.
    EXPECT_EQ(1, memUnmap(pvSecond));
    EXPECT_EQ(1, memUnmap(pvFirst));
    // The page must still be readable although the second mapping, which covered the same file
    // page, is gone.
    EXPECT_EQ(PatternByte(0x1001000), *static_cast<uint8_t*>(pvThird));
    EXPECT_EQ(1, memUnmap(pvThird));
    EXPECT_TRUE(MappingsOf(m_strPath).empty());
    // The stale pointer is passed as a value only; it must not match anything once the list is
    // empty.
    EXPECT_EQ(0, memUnmap(pvFirst));
}

TEST_F(VlnVxdMemMapTest, ConcurrentMappingsKeepTheListWhole)
{
    // Atomic because all workers add to it. The workers only count, and the main thread does the
    // asserting once they have finished.
    std::atomic<int> iFailures(0);
    std::vector<std::thread> aoThreads;
    for (int iThread = 0; iThread < 4; ++iThread)
    {
        // The thread number is captured by value because the loop variable changes while the
        // workers run; the counter is captured by reference and must outlive them.
        aoThreads.emplace_back(
            [iThread, &iFailures]
            {
                for (int i = 0; i < 400; ++i)
                {
                    // Each pass of each thread has its own address: thread 0 uses offsets 0 to
                    // 399, thread 3 uses 1200 to 1599. The modulo has no effect at these counts,
                    // but keeps addresses inside the two pattern pages if they are raised.
                    uint64_t ui64Physical = 0x1000000 + static_cast<uint64_t>((iThread * 400 + i) % 0x2000);
                    uint8_t* pucAddress = static_cast<uint8_t*>(memMap64(ui64Physical, 1, 0));
                    // The order matters: null is ruled out before the byte is read, and the byte
                    // is read before its mapping is released. A wrong byte skips the release, so
                    // that mapping then also shows up in the final check.
                    if (pucAddress == nullptr || *pucAddress != PatternByte(ui64Physical) || memUnmap(pucAddress) != 1)
                        ++iFailures;
                }
            });
    }
    // All workers must be done before the counter and the list of mappings are looked at.
    for (std::thread& oThread : aoThreads)
        oThread.join();
    EXPECT_EQ(0, iFailures.load());
    EXPECT_TRUE(MappingsOf(m_strPath).empty());
}

TEST_F(VlnVxdMemMapTest, SizeNearFourGigabytesMapsTheWholeRange)
{
    // The page arithmetic must not wrap at 32 bits into a one-page mapping.
    void* pvAddress = memMap64(0x1000F00, 0xFFFFFFFF, 0);
    // Only the size of the mapping is examined. Nearly all of it lies past the end of the file,
    // where touching a page would raise SIGBUS.
    ASSERT_NE(nullptr, pvAddress);
    std::vector<SFileMapping> aoMappings = MappingsOf(m_strPath);
    ASSERT_EQ(1u, aoMappings.size());
    // 0xF00 + 0xFFFFFFFF = 0x100000EFF, which rounds up to 0x100001000. Cut to 32 bits the sum
    // would be 0xEFF and the mapping a single page.
    EXPECT_EQ(0x100001000u, aoMappings[0].m_ui64Length);
    EXPECT_EQ(1, memUnmap(pvAddress));
    EXPECT_TRUE(MappingsOf(m_strPath).empty());
}

TEST_F(VlnVxdMemMapTest, MissingDeviceGivesNull)
{
    std::string strMissing = m_strPath + ".missing";
    // Replaces the path set by SetUp. m_strPath stays as it is, so TearDown still deletes the real
    // file.
    VlnVxd_SetMemDevicePathForTest(strMissing.c_str());
    EXPECT_EQ(nullptr, memMap64(0x1000F00, 0x200, 0));
    EXPECT_EQ(nullptr, memMap(0x1000F00, 0x200));
}

TEST_F(VlnVxdMemMapTest, RefusedMappingGivesNullAndRecordsNothing)
{
    // A read-only file cannot be mapped shared and writable.
    ASSERT_EQ(0, chmod(m_strPath.c_str(), 0400));
    // Whether the mode binds depends on the user running the test, so the way to provoke a refusal
    // is chosen at run time. The mode does not hinder TearDown, since unlink needs write
    // permission on the directory and not on the file.
    if (access(m_strPath.c_str(), W_OK) == 0)
    {
        // Root opens it read-write anyway; a zero-length mapping is refused instead.
        EXPECT_EQ(nullptr, memMap64(0x1000000, 0, 0));
    }
    else
    {
        // For an ordinary user the range itself is fine; it is the missing write permission that
        // makes the call give null.
        EXPECT_EQ(nullptr, memMap64(0x1000000, 0x10, 0));
    }
    // A refused request must leave no mapping of the file behind.
    EXPECT_TRUE(MappingsOf(m_strPath).empty());
}

} // namespace
