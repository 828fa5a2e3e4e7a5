// The simulated PCI functions and physical memory themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SimPci.h"
#include "VlnVxd.h"

namespace
{

// Functions, memory ranges, the access log and the library counters are global to the simulation.
// Resetting before and after each test keeps one test's state out of the next, even when an
// assertion ends a test early.
class SimPciTest : public ::testing::Test
{
protected:
    void SetUp() override { SimPci_Reset(); }
    void TearDown() override { SimPci_Reset(); }

    const uint64_t m_ui64Handle = VlnPciHandle(2, 3, 0);
};

uint32_t ReadDword(uint64_t handle, uint32_t offset)
{
    uint32_t uiValue = 0;
    csReadDword(handle, offset, &uiValue);
    return uiValue;
}

// A base register keeps only the address bits at or above its size, and its low flag bits are
// fixed. Writing all ones therefore reads back as the size mask plus flags: size 0x10000 with
// flags 0x8 gives 0xFFFF0008.
TEST_F(SimPciTest, BarsReadBackTheirSizeMaskAndStoreMaskedBases)
{
    struct SCase
    {
        uint32_t m_uiSize;
        uint32_t m_uiFlags;
        uint32_t m_uiWritten;
        uint32_t m_uiExpected;
    };
    const SCase aoCases[] = {
        {0x10000, 0x0, 0xFFFFFFFF, 0xFFFF0000},   // 32-bit memory
        {0x10000, 0x8, 0xFFFFFFFF, 0xFFFF0008},   // prefetchable
        {0x10000, 0x8, 0xF0012345, 0xF0010008},   // base below the size dropped, flags kept
        {0x2000000, 0xC, 0xFFFFFFFF, 0xFE00000C}, // 64-bit prefetchable, low half
        {0x100, 0x1, 0xFFFFFFFF, 0xFFFFFF01},     // I/O
        {0x100, 0x1, 0x0000E0FF, 0x0000E001},
    };
    for (const SCase& oCase : aoCases)
    {
        // Each row describes the same handle afresh, so the previous row's function has to go
        // first.
        SimPci_Reset();
        SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678).SetBar(0x10, oCase.m_uiSize, oCase.m_uiFlags));
        csWriteDword(m_ui64Handle, 0x10, oCase.m_uiWritten);
        EXPECT_EQ(oCase.m_uiExpected, ReadDword(m_ui64Handle, 0x10)) << std::hex << oCase.m_uiSize;
    }
}

// Flag 0x4 makes the register at 0x10 a 64-bit one, so 0x14 is its upper half and stores all 32
// bits. Nothing describes 0x18, which stays zero even after all ones are written.
TEST_F(SimPciTest, SixtyFourBitBarHasAWritableHighHalfAndUndescribedBarsStayZero)
{
    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678).SetBar(0x10, 0x1000000, 0x4));
    csWriteDword(m_ui64Handle, 0x14, 0x12345678);
    EXPECT_EQ(0x12345678u, ReadDword(m_ui64Handle, 0x14));
    csWriteDword(m_ui64Handle, 0x18, 0xFFFFFFFF);
    EXPECT_EQ(0u, ReadDword(m_ui64Handle, 0x18));
}

TEST_F(SimPciTest, ReadOnlyFieldsIgnoreWritesAndOthersStore)
{
    // The read-only range covers bytes 0x45 and 0x46, which hold CC and BB because the space is
    // little-endian. Writing 0x11223344 thus changes only the outer bytes and leaves 0x11BBCC44.
    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678).SetDword(0x44, 0xAABBCCDD).SetReadOnly(0x45, 2));
    csWriteDword(m_ui64Handle, 0x00, 0);
    csWriteWord(m_ui64Handle, 0x04, 0x0006);
    csWriteDword(m_ui64Handle, 0x44, 0x11223344);
    EXPECT_EQ(0x56781234u, ReadDword(m_ui64Handle, 0x00));
    EXPECT_EQ(0x0006u, ReadDword(m_ui64Handle, 0x04));
    EXPECT_EQ(0x11BBCC44u, ReadDword(m_ui64Handle, 0x44));
}

TEST_F(SimPciTest, BlockAccessesSpanDwordsAndStopAtTheEndOfTheSpace)
{
    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678));
    const uint8_t aucWritten[6] = {1, 2, 3, 4, 5, 6};
    // Six bytes from 0x42 cross a dword boundary: 1 and 2 fill the upper half of 0x40, and 3 to 6
    // fill 0x44.
    csWrite(m_ui64Handle, 0x42, aucWritten, sizeof(aucWritten));
    EXPECT_EQ(0x02010000u, ReadDword(m_ui64Handle, 0x40));
    EXPECT_EQ(0x06050403u, ReadDword(m_ui64Handle, 0x44));

    uint8_t aucRead[4] = {0, 0, 0, 0};
    // The space ends at 0x1000, so only the bytes at 0xFFE and 0xFFF are stored. The two beyond it
    // are dropped on the write and read as 0xFF.
    csWrite(m_ui64Handle, 0xFFE, aucWritten, 4);
    csRead(m_ui64Handle, 0xFFE, aucRead, 4);
    EXPECT_EQ(1, aucRead[0]);
    EXPECT_EQ(2, aucRead[1]);
    EXPECT_EQ(0xFF, aucRead[2]);
    EXPECT_EQ(0xFF, aucRead[3]);
}

// Covers a function that was never added and one that was removed; both read as all ones.
TEST_F(SimPciTest, AbsentFunctionReadsAllOnesAndIgnoresWrites)
{
    csWriteDword(m_ui64Handle, 0x04, 0);
    EXPECT_EQ(0xFFFFFFFFu, ReadDword(m_ui64Handle, 0x04));
    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678));
    SimPci_RemoveFunction(m_ui64Handle);
    EXPECT_EQ(0xFFFFFFFFu, ReadDword(m_ui64Handle, 0x00));
}

// Bridge type 0x01 and the multi-function bit 0x80 give header type 0x81, and the bus numbers 1, 2
// and 5 pack into 0x18 from the low byte up. Capabilities chain in the order they are added: 0x34
// points to 0x50, whose second byte points to 0x48, where a zero link ends the list.
TEST_F(SimPciTest, CapabilitiesAndBridgesAreBuiltIntoTheSpace)
{
    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678)
                                         .SetBridge(1, 2, 5)
                                         .SetMultiFunction(true)
                                         .AddCapability(0x50, 0x10, 0xBEEF)
                                         .AddCapability(0x48, 0x01));
    EXPECT_EQ(0x00810000u, ReadDword(m_ui64Handle, 0x0C) & 0x00FF0000);
    EXPECT_EQ(0x00050201u, ReadDword(m_ui64Handle, 0x18));
    EXPECT_NE(0u, ReadDword(m_ui64Handle, 0x04) & (1u << 20));
    EXPECT_EQ(0x50u, ReadDword(m_ui64Handle, 0x34) & 0xFF);
    EXPECT_EQ(0xBEEF4810u, ReadDword(m_ui64Handle, 0x50));
    EXPECT_EQ(0x00000001u, ReadDword(m_ui64Handle, 0x48));
    // The chain links are fixed.
    csWriteDword(m_ui64Handle, 0x50, 0);
    // Only the capability's data in the upper half is cleared; its id 0x10 and link 0x48 survive.
    EXPECT_EQ(0x00004810u, ReadDword(m_ui64Handle, 0x50));
}

TEST_F(SimPciTest, HooksShapeReadsAndSeeWrites)
{
    // The write hook holds a reference to this vector, so it has to outlive the accesses made
    // below.
    std::vector<uint32_t> auiSeen;
    SimPci_AddFunction(
        m_ui64Handle,
        SimPciFunction(0x1234, 0x5678)
            .OnRead(0x40, [](SimPciFunction&, uint32_t, uint32_t stored) { return stored | 0x80000000; })
            .OnWrite(0x44,
                     [&auiSeen](SimPciFunction& function, uint32_t offset, uint32_t value, uint32_t previous)
                     {
                         auiSeen.push_back(offset);
                         auiSeen.push_back(value);
                         auiSeen.push_back(previous);
                         // A hook may change other registers of its function: the last write gives
                         // 0x107, so 0x48 ends at 0x108.
                         function.SetDword(0x48, value + 1);
                     }));
    EXPECT_EQ(0x80000000u, ReadDword(m_ui64Handle, 0x40));
    uint8_t ucHigh = 0;
    // A byte read goes through the hook of the dword around it, so byte 0x43 shows the top bit
    // that the hook sets.
    csReadByte(m_ui64Handle, 0x43, &ucHigh);
    EXPECT_EQ(0x80, ucHigh);

    csWriteDword(m_ui64Handle, 0x44, 7);
    // The hook sees whole dwords at the aligned offset: writing 1 to byte 0x45 over a stored 7
    // arrives as offset 0x44, value 0x107, previous 7.
    csWriteByte(m_ui64Handle, 0x45, 1);
    EXPECT_EQ((std::vector<uint32_t>{0x44, 7, 0, 0x44, 0x107, 7}), auiSeen);
    EXPECT_EQ(0x108u, ReadDword(m_ui64Handle, 0x48));
}

TEST_F(SimPciTest, AccessLogKeepsOrderAndValues)
{
    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678));
    csWriteDword(m_ui64Handle, 0x04, 0x2);
    ReadDword(m_ui64Handle, 0x00);
    // No function exists at this handle, yet the access is logged.
    csWriteByte(VlnPciHandle(9, 9, 1), 0x60, 0x5A);

    std::vector<SSimPciAccess> aoLog = SimPci_GetAccessLog();
    ASSERT_EQ(3u, aoLog.size());
    EXPECT_TRUE(aoLog[0].m_bWrite);
    EXPECT_EQ(0x04u, aoLog[0].m_uiOffset);
    EXPECT_EQ(4u, aoLog[0].m_uiLength);
    EXPECT_EQ(0x2u, aoLog[0].m_uiValue);
    EXPECT_FALSE(aoLog[1].m_bWrite);
    EXPECT_EQ(0x56781234u, aoLog[1].m_uiValue);

    std::vector<SSimPciAccess> aoWrites = SimPci_GetWriteLog();
    ASSERT_EQ(2u, aoWrites.size());
    EXPECT_EQ(VlnPciHandle(9, 9, 1), aoWrites[1].m_ui64Handle);
    EXPECT_EQ(1u, aoWrites[1].m_uiLength);
    EXPECT_EQ(0x5Au, aoWrites[1].m_uiValue);

    SimPci_ClearAccessLog();
    EXPECT_TRUE(SimPci_GetAccessLog().empty());
}

// A mapping has to lie wholly inside one range. The request at 0xEFFFFFFF starts a byte too low
// and the one at 0xF000FFFF ends a byte too high, so both give null, and failed requests do not
// add to the mapping count.
TEST_F(SimPciTest, PhysicalRangesMapInsideAndNullOutside)
{
    std::vector<uint8_t> aucBuffer(0x10000, 0);
    SimPci_AddMemoryRange(0xF0000000, aucBuffer.size(), aucBuffer.data());
    uint8_t* pucOwned = SimPci_AddMemoryRange(0x100000000ull, 0x1000);

    EXPECT_EQ(aucBuffer.data() + 0x314, memMap64(0xF0000314, 4, 0));
    EXPECT_EQ(aucBuffer.data(), memMap64(0xF0000000, 0x10000, 0));
    EXPECT_EQ(pucOwned + 0x10, memMap64(0x100000010ull, 0x10, 0));
    EXPECT_EQ(0u, pucOwned[0x10]);
    EXPECT_EQ(nullptr, memMap64(0xEFFFFFFF, 2, 0));
    EXPECT_EQ(nullptr, memMap64(0xF000FFFF, 2, 0));
    EXPECT_EQ(nullptr, memMap64(0x20000000, 4, 0));
    EXPECT_EQ(3u, SimPci_GetMappingCount());

    // Unmapping takes exactly the pointer that was handed out, and takes it once: one byte further
    // on fails, and so does a second try.
    EXPECT_EQ(0, memUnmap(aucBuffer.data() + 0x315));
    EXPECT_EQ(1, memUnmap(aucBuffer.data() + 0x314));
    EXPECT_EQ(0, memUnmap(aucBuffer.data() + 0x314));
    EXPECT_EQ(2u, SimPci_GetMappingCount());
}

TEST_F(SimPciTest, LibraryCallsAreCountedAndResetClearsEverything)
{
    // The scripted result makes the library's start fail, but the call still counts. Reset brings
    // back the default result of 1.
    SimPci_SetInitResult(0);
    EXPECT_EQ(0, InitVLNLibrary());
    EXPECT_EQ(1, ReleaseVLNLibrary());
    EXPECT_EQ(1, ReleaseVLNLibrary());
    EXPECT_EQ(1, SimPci_GetInitCount());
    EXPECT_EQ(2, SimPci_GetReleaseCount());

    SimPci_AddFunction(m_ui64Handle, SimPciFunction(0x1234, 0x5678));
    SimPci_AddMemoryRange(0x1000, 0x1000);
    // This leaves a live mapping behind, so the zero count after the reset shows that mappings are
    // dropped along with their ranges.
    memMap64(0x1000, 4, 0);
    SimPci_Reset();
    EXPECT_EQ(0, SimPci_GetInitCount());
    EXPECT_EQ(0, SimPci_GetReleaseCount());
    EXPECT_EQ(1, InitVLNLibrary());
    EXPECT_EQ(nullptr, SimPci_GetFunction(m_ui64Handle));
    EXPECT_EQ(0u, SimPci_GetMappingCount());
    EXPECT_EQ(nullptr, memMap64(0x1000, 4, 0));
    EXPECT_TRUE(SimPci_GetAccessLog().empty());
}

} // namespace
