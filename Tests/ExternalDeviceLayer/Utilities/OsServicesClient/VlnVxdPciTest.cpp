// Configuration-space functions, bus scan, capability walk and BAR sizing, run
// over simulated PCI functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "SimPci.h"
#include "VlnVxd.h"

namespace
{

// Runs the configuration-space, scan, capability and BAR-sizing functions against simulated PCI
// functions and checks both what they return and which registers they touched. A test registers
// functions under their handles, calls the library, then reads the simulator's access log to see
// the reads and writes that resulted. Functions and log are state shared by all tests, so the
// fixture resets them before and after each one. Within a test the log keeps growing, so a check
// on it covers every call made up to that point.
class VlnVxdPciTest : public ::testing::Test
{
protected:
    void SetUp() override { SimPci_Reset(); }
    void TearDown() override { SimPci_Reset(); }

    // Reads of the log that cover the byte at offset of handle.
    static size_t CountReadsCovering(uint64_t handle, uint32_t offset)
    {
        size_t szCount = 0;
        for (const SSimPciAccess& oAccess : SimPci_GetAccessLog())
        {
            // The access is treated as the half-open range from its offset to offset + length, so
            // a check does not depend on the width used. A dword read at 0x04 covers 0x06, since 4
            // <= 6 < 8, but not 0x08.
            if (!oAccess.m_bWrite && oAccess.m_ui64Handle == handle && oAccess.m_uiOffset <= offset &&
                offset < oAccess.m_uiOffset + oAccess.m_uiLength)
                ++szCount;
        }
        return szCount;
    }
};

// Travels through the scan as the callback's user pointer: collects what was visited and says when
// to stop.
struct SScanRecord
{
    // Kept in order of visit, so comparing it with an expected list also checks the scan order.
    std::vector<uint64_t> m_aui64Visited;
    size_t m_szStopAt = 0; // 1-based visit that returns non-zero; 0 = never
};

// The handle is stored before the count is compared, so the visit that asks for the stop is itself
// recorded. With m_szStopAt = 3 the third visit returns 1; with 0 the comparison can never match,
// as the size is at least 1 by then.
int RecordVisit(uint64_t handle, void* user)
{
    SScanRecord* poRecord = static_cast<SScanRecord*>(user);
    poRecord->m_aui64Visited.push_back(handle);
    return poRecord->m_aui64Visited.size() == poRecord->m_szStopAt ? 1 : 0;
}

// Configuration access ----------------------------------------------------------

TEST_F(VlnVxdPciTest, TypedAccessesReadAndWriteLittleEndianFields)
{
    const uint64_t ui64Handle = VlnPciHandle(1, 2, 3);
    // The dword at 0x08 has different bytes at its two ends, so a byte read from the wrong end
    // would be noticed.
    SimPci_AddFunction(ui64Handle, SimPciFunction(0x10EE, 0x0551).SetDword(0x08, 0x04800001));

    uint32_t uiDword = 0;
    uint16_t uwWord = 0;
    uint8_t ucByte = 0;
    EXPECT_EQ(1, csReadDword(ui64Handle, 0x00, &uiDword));
    // The vendor id sits in the low half and the device id in the high half: 0x0551 << 16 |
    // 0x10EE.
    EXPECT_EQ(0x055110EEu, uiDword);
    EXPECT_EQ(1, csReadWord(ui64Handle, 0x02, &uwWord));
    // A word read at 0x02 picks the upper half of that same dword.
    EXPECT_EQ(0x0551, uwWord);
    EXPECT_EQ(1, csReadByte(ui64Handle, 0x08, &ucByte));
    // Little-endian: the byte at 0x08 is the lowest one of 0x04800001.
    EXPECT_EQ(0x01, ucByte);

    // The three writes fill 0x40 to 0x43, 0x44 to 0x45, and 0x47. Byte 0x46 is left out on purpose
    // of the pattern and must still read 0.
    EXPECT_EQ(1, csWriteDword(ui64Handle, 0x40, 0x11223344));
    EXPECT_EQ(1, csWriteWord(ui64Handle, 0x44, 0x5566));
    EXPECT_EQ(1, csWriteByte(ui64Handle, 0x47, 0x77));
    uint8_t aucBlock[8] = {};
    EXPECT_EQ(1, csRead(ui64Handle, 0x40, aucBlock, sizeof(aucBlock)));
    // The dword 0x11223344 lies in memory as 44 33 22 11 and the word 0x5566 as 66 55. The 0x00 is
    // the byte at 0x46 that no write touched.
    const uint8_t aucExpected[8] = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x00, 0x77};
    EXPECT_EQ(0, memcmp(aucExpected, aucBlock, sizeof(aucBlock)));

    std::vector<SSimPciAccess> aoWrites = SimPci_GetWriteLog();
    // One logged write per call, each in its own width. A byte write widened to a dword would give
    // the same memory contents here, but could disturb neighbouring registers on a device.
    ASSERT_EQ(3u, aoWrites.size());
    EXPECT_EQ(4u, aoWrites[0].m_uiLength);
    EXPECT_EQ(2u, aoWrites[1].m_uiLength);
    EXPECT_EQ(1u, aoWrites[2].m_uiLength);
}

TEST_F(VlnVxdPciTest, AbsentFunctionReadsAllOnesIgnoresWritesAndReturnsOne)
{
    // Both handles are on bus 4, so a device number that got lost would make the absent function
    // answer with the present one's values.
    const uint64_t ui64Present = VlnPciHandle(4, 0, 0);
    const uint64_t ui64Absent = VlnPciHandle(4, 1, 0);
    SimPci_AddFunction(ui64Present, SimPciFunction(0x8086, 0x1234));

    uint32_t uiDword = 0;
    uint16_t uwWord = 0;
    uint8_t ucByte = 0;
    // The return value is 1 even though nothing answers. A caller can tell an absent function only
    // from the all-ones data.
    EXPECT_EQ(1, csReadDword(ui64Absent, 0x00, &uiDword));
    EXPECT_EQ(0xFFFFFFFFu, uiDword);
    EXPECT_EQ(1, csReadWord(ui64Absent, 0x04, &uwWord));
    EXPECT_EQ(0xFFFF, uwWord);
    EXPECT_EQ(1, csReadByte(ui64Absent, 0x3C, &ucByte));
    EXPECT_EQ(0xFF, ucByte);

    // Dropped without an error: the next read still gives all ones, and the same register of the
    // neighbouring device must still be 0.
    EXPECT_EQ(1, csWriteDword(ui64Absent, 0x04, 0x00000002));
    EXPECT_EQ(1, csReadDword(ui64Absent, 0x04, &uiDword));
    EXPECT_EQ(0xFFFFFFFFu, uiDword);
    EXPECT_EQ(1, csReadDword(ui64Present, 0x04, &uiDword));
    EXPECT_EQ(0u, uiDword);
}

TEST_F(VlnVxdPciTest, LocationSplitsTheHandle)
{
    // Filled with a non-zero value so that the zeros expected in the last two bytes prove they
    // were written.
    uint8_t aucLocation[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(1, pciGetLocation(VlnPciHandle(0x12, 0x1F, 5), aucLocation));
    // Device and function share a byte: 0x1F << 3 | 5 = 0xF8 | 5 = 0xFD. The bus number follows in
    // the next byte.
    EXPECT_EQ(0xFD, aucLocation[0]);
    EXPECT_EQ(0x12, aucLocation[1]);
    EXPECT_EQ(0x00, aucLocation[2]);
    EXPECT_EQ(0x00, aucLocation[3]);
}

// Scan --------------------------------------------------------------------------

TEST_F(VlnVxdPciTest, ScanVisitsOtherFunctionsOnlyOfMultiFunctionDevices)
{
    // Single-function device 0: its function 1 is not visited.
    SimPci_AddFunction(VlnPciHandle(0, 0, 0), SimPciFunction(0x8086, 0x0001));
    // Present in the simulation, yet it must not show up, because function 0 of its device lacks
    // the multi-function bit.
    SimPci_AddFunction(VlnPciHandle(0, 0, 1), SimPciFunction(0x8086, 0x0002));
    // Multi-function device 1: functions 3 and 7 visited.
    SimPci_AddFunction(VlnPciHandle(0, 1, 0), SimPciFunction(0x8086, 0x0003).SetMultiFunction(true));
    // Functions 1, 2, 4, 5 and 6 are missing between these, so a gap must not end the search
    // within a device.
    SimPci_AddFunction(VlnPciHandle(0, 1, 3), SimPciFunction(0x8086, 0x0004));
    SimPci_AddFunction(VlnPciHandle(0, 1, 7), SimPciFunction(0x8086, 0x0005));
    // Device 2 without function 0: function 1 not visited.
    SimPci_AddFunction(VlnPciHandle(0, 2, 1), SimPciFunction(0x8086, 0x0006));
    // Vendor id 0 counts as absent; a multi-function bit on function 1 means nothing.
    SimPci_AddFunction(VlnPciHandle(0, 3, 0), SimPciFunction(0x0000, 0x0007));
    // Here the bit on function 0 is what makes function 1 visible; the same bit on function 1
    // changes nothing in the result.
    SimPci_AddFunction(VlnPciHandle(0, 4, 0), SimPciFunction(0x8086, 0x0008).SetMultiFunction(true));
    SimPci_AddFunction(VlnPciHandle(0, 4, 1), SimPciFunction(0x8086, 0x0009).SetMultiFunction(true));
    // A bridge and the last bus, device and function.
    SimPci_AddFunction(VlnPciHandle(0, 0x1C, 0), SimPciFunction(0x8086, 0x000A).SetBridge(0, 2, 5));
    // Buses 1 to 254 hold nothing, so reaching these two shows that empty buses do not end the
    // scan and that the upper limits are included.
    SimPci_AddFunction(VlnPciHandle(255, 31, 0), SimPciFunction(0x10EE, 0x0550).SetMultiFunction(true));
    SimPci_AddFunction(VlnPciHandle(255, 31, 7), SimPciFunction(0x10EE, 0x0551));

    SScanRecord oRecord;
    // 0 means the scan ran to its end without the callback asking for a stop.
    EXPECT_EQ(0, pciScanBus(RecordVisit, &oRecord));
    // Ascending by bus, then device, then function. Five of the registered functions are missing
    // from visits only where a rule above excludes them: 0:0.1, 0:2.1 and 0:3.0.
    const std::vector<uint64_t> aui64Expected = {
        VlnPciHandle(0, 0, 0),    VlnPciHandle(0, 1, 0),    VlnPciHandle(0, 1, 3),
        VlnPciHandle(0, 1, 7),    VlnPciHandle(0, 4, 0),    VlnPciHandle(0, 4, 1),
        VlnPciHandle(0, 0x1C, 0), VlnPciHandle(255, 31, 0), VlnPciHandle(255, 31, 7),
    };
    EXPECT_EQ(aui64Expected, oRecord.m_aui64Visited);

    // A new record, since visits are appended and the old one already holds the first scan.
    SScanRecord oAgain;
    EXPECT_EQ(0, pciScan(RecordVisit, &oAgain));
    EXPECT_EQ(aui64Expected, oAgain.m_aui64Visited);
}

TEST_F(VlnVxdPciTest, ScanStopsOnANonZeroCallbackResult)
{
    SimPci_AddFunction(VlnPciHandle(0, 0, 0), SimPciFunction(0x8086, 0x0001).SetMultiFunction(true));
    SimPci_AddFunction(VlnPciHandle(0, 0, 1), SimPciFunction(0x8086, 0x0002));
    SimPci_AddFunction(VlnPciHandle(3, 0, 0), SimPciFunction(0x8086, 0x0003));
    SimPci_AddFunction(VlnPciHandle(4, 0, 0), SimPciFunction(0x8086, 0x0004));

    // Stopped by the first function: nothing past bus 0, device 0, function 0 is read.
    SScanRecord oFirst;
    // The first visit returns 1, and the scan has to pass that value on at once.
    oFirst.m_szStopAt = 1;
    EXPECT_EQ(1, pciScanBus(RecordVisit, &oFirst));
    // Function 1 of the same device is not visited, although the multi-function bit is set.
    EXPECT_EQ(std::vector<uint64_t>{VlnPciHandle(0, 0, 0)}, oFirst.m_aui64Visited);
    for (const SSimPciAccess& oAccess : SimPci_GetAccessLog())
        EXPECT_EQ(VlnPciHandle(0, 0, 0), oAccess.m_ui64Handle);

    SScanRecord oThird;
    // The third visit is on another bus, so the stop has to get through the function, device and
    // bus levels.
    oThird.m_szStopAt = 3;
    EXPECT_EQ(1, pciScan(RecordVisit, &oThird));
    // The function on bus 4 comes after the stop and is missing. The extra parentheses keep the
    // commas between the braces from splitting the macro's argument.
    EXPECT_EQ((std::vector<uint64_t>{VlnPciHandle(0, 0, 0), VlnPciHandle(0, 0, 1), VlnPciHandle(3, 0, 0)}),
              oThird.m_aui64Visited);
}

TEST_F(VlnVxdPciTest, ScanOfAnEmptyBusCompletes)
{
    SScanRecord oRecord;
    // With nothing registered, each probe reads all ones. An empty result is a normal completion
    // and returns 0, the same as a full scan.
    EXPECT_EQ(0, pciScanBus(RecordVisit, &oRecord));
    EXPECT_TRUE(oRecord.m_aui64Visited.empty());
}

// Capabilities --------------------------------------------------------------------

TEST_F(VlnVxdPciTest, FindCapabilityWalksTheChain)
{
    // The chain runs from 0x40 to 0x60 to 0xFC. The last entry occupies the final dword of the
    // 256-byte configuration space, the highest place an entry can have.
    const uint64_t ui64Handle = VlnPciHandle(1, 0, 0);
    SimPci_AddFunction(ui64Handle, SimPciFunction(0x10EE, 0x0550)
                                       .AddCapability(0x40, 0x05)
                                       .AddCapability(0x60, 0x01)
                                       .AddCapability(0xFC, 0x10)
                                       // Low bits of a pointer are ignored: 0x63 is 0x60's entry.
                                       .SetByte(0x41, 0x63));

    // One lookup: the id searched for, the expected return value and the expected offset.
    struct SCase
    {
        uint8_t m_ucId;
        int m_iFound;
        uint32_t m_uiOffset;
    };
    // The first three ids sit at the start, middle and end of the chain. 0x11 is in none of the
    // entries, so its lookup has to walk the whole chain and then report 0.
    const SCase aoCases[] = {{0x05, 1, 0x40}, {0x01, 1, 0x60}, {0x10, 1, 0xFC}, {0x11, 0, 0}};
    for (const SCase& oCase : aoCases)
    {
        // Set to 0 for each case, so an offset from the previous lookup cannot pass for a result.
        uint32_t uiOffset = 0;
        EXPECT_EQ(oCase.m_iFound, pciFindCapability(ui64Handle, &uiOffset, oCase.m_ucId)) << int(oCase.m_ucId);
        EXPECT_EQ(oCase.m_uiOffset, uiOffset) << int(oCase.m_ucId);
    }

    uint32_t uiOffset = 0;
    // The shortcut functions search for a fixed id: power management is 0x01, found at 0x60, and
    // AGP is 0x02, which this chain does not contain.
    EXPECT_EQ(1, pciFindPMCapability(ui64Handle, &uiOffset));
    EXPECT_EQ(0x60u, uiOffset);
    EXPECT_EQ(0, pciFindAGPCapability(ui64Handle, &uiOffset));
}

TEST_F(VlnVxdPciTest, FindCapabilityEndsOnPointersOutsideTheCapabilityArea)
{
    // In both functions SetByte comes after AddCapability, so that it overwrites the pointer the
    // chain was built with.
    const uint64_t ui64Low = VlnPciHandle(1, 0, 0);
    const uint64_t ui64First = VlnPciHandle(1, 1, 0);
    // The second entry's pointer leads below 0x40.
    SimPci_AddFunction(ui64Low, SimPciFunction(0x10EE, 0x0550).AddCapability(0x40, 0x05).SetByte(0x41, 0x3C));
    // The first pointer itself is below 0x40.
    SimPci_AddFunction(ui64First, SimPciFunction(0x10EE, 0x0550).AddCapability(0x40, 0x02).SetByte(0x34, 0x30));

    uint32_t uiOffset = 0;
    // Id 0x01 is not at 0x40, so the walk must go on to the next pointer, 0x3C, and end there with
    // 0.
    EXPECT_EQ(0, pciFindCapability(ui64Low, &uiOffset, 0x01));
    // The pointer has to be checked before it is followed; no read may reach 0x3C, which belongs
    // to the standard header.
    EXPECT_EQ(0u, CountReadsCovering(ui64Low, 0x3C));
    // An entry with the AGP id does exist at 0x40, but the first pointer says 0x30, so it cannot
    // be reached.
    EXPECT_EQ(0, pciFindAGPCapability(ui64First, &uiOffset));
}

TEST_F(VlnVxdPciTest, FindCapabilityEndsOnALoopingChain)
{
    const uint64_t ui64Handle = VlnPciHandle(1, 0, 0);
    // Entry 0x40 leads to 0x50, whose pointer is set back to 0x40. Neither has the id searched
    // for, so only a limit on the number of steps ends the walk.
    SimPci_AddFunction(
        ui64Handle,
        SimPciFunction(0x10EE, 0x0550).AddCapability(0x40, 0x05).AddCapability(0x50, 0x09).SetByte(0x51, 0x40));

    // A marker value: it must still be there afterwards, because a failed search leaves the output
    // alone.
    uint32_t uiOffset = 0x1234;
    EXPECT_EQ(0, pciFindCapability(ui64Handle, &uiOffset, 0x01));
    EXPECT_EQ(0x1234u, uiOffset);
    // The walk is bounded by the 48 entries the capability area can hold.
    size_t szEntryReads = CountReadsCovering(ui64Handle, 0x40) + CountReadsCovering(ui64Handle, 0x50);
    // Both entries must have been read at least once, or the loop was never entered.
    EXPECT_GE(szEntryReads, 2u);
    // From 0x40 to 0x100 are 192 bytes, and an entry takes at least 4, which makes 48. Only the id
    // byte of each entry is counted, so the figure is the same whether an entry is read as one
    // word or as two bytes.
    EXPECT_LE(szEntryReads, 48u);
}

TEST_F(VlnVxdPciTest, FindCapabilityWithoutCapabilityListStatusDoesNotReadThePointer)
{
    const uint64_t ui64Handle = VlnPciHandle(1, 0, 0);
    // A chain is there, but the status bit is clear.
    SimPci_AddFunction(ui64Handle, SimPciFunction(0x10EE, 0x0550).AddCapability(0x40, 0x01).SetWord(0x06, 0x0000));

    // The entry searched for really is at 0x40, so a result of 0 can only come from the cleared
    // status bit.
    uint32_t uiOffset = 0;
    EXPECT_EQ(0, pciFindPMCapability(ui64Handle, &uiOffset));
    // Neither the pointer at 0x34 nor the entry itself may be read: without the status bit their
    // contents mean nothing.
    EXPECT_EQ(0u, CountReadsCovering(ui64Handle, 0x34));
    EXPECT_EQ(0u, CountReadsCovering(ui64Handle, 0x40));
    // The status word at 0x06 is read exactly once, which also shows that the lookup did reach the
    // device.
    EXPECT_EQ(1u, CountReadsCovering(ui64Handle, 0x06));
}

// BAR sizing ------------------------------------------------------------------------

TEST_F(VlnVxdPciTest, TermbaseGivesBaseAndMaskAndRestoresTheBar)
{
    const uint64_t ui64Handle = VlnPciHandle(1, 0, 0);
    // SetBar describes how the register behaves when sized, and SetDword then loads the address it
    // holds. The first BAR carries type bits 0xC in its low four bits, the second has none.
    SimPci_AddFunction(ui64Handle, SimPciFunction(0x10EE, 0x0550)
                                       .SetBar(0x10, 0x10000000, 0xC)
                                       .SetBar(0x18, 0x10000, 0x0)
                                       .SetDword(0x10, 0xE000000C)
                                       .SetDword(0x18, 0xF7E10000));

    uint32_t uiBase = 0;
    uint32_t uiMask = 0;
    // Sizing writes all ones and reads back which address bits stick. For the 0x10000000-byte BAR
    // that is 0xF000000C, and without the type bits the mask is 0xF0000000; inverting it and
    // adding 1 gives the size again.
    EXPECT_EQ(1, pciGetTermbase(ui64Handle, 0x10, &uiBase, &uiMask));
    // The type bits are removed from the base too: 0xE000000C becomes 0xE0000000.
    EXPECT_EQ(0xE0000000u, uiBase);
    EXPECT_EQ(0xF0000000u, uiMask);
    EXPECT_EQ(1, pciGetTermbase(ui64Handle, 0x18, &uiBase, &uiMask));
    EXPECT_EQ(0xF7E10000u, uiBase);
    // For a size of 0x10000 the lower 16 bits do not stick, which leaves 0xFFFF0000.
    EXPECT_EQ(0xFFFF0000u, uiMask);

    // The registers themselves must hold their full old values again, type bits included, or the
    // device would stay at the probe address.
    uint32_t uiBar = 0;
    csReadDword(ui64Handle, 0x10, &uiBar);
    EXPECT_EQ(0xE000000Cu, uiBar);
    csReadDword(ui64Handle, 0x18, &uiBar);
    EXPECT_EQ(0xF7E10000u, uiBar);

    std::vector<SSimPciAccess> aoWrites = SimPci_GetWriteLog();
    // Two writes per BAR, the probe and the restore. The reads are not part of this log.
    ASSERT_EQ(4u, aoWrites.size());
    EXPECT_EQ(0xFFFFFFFFu, aoWrites[0].m_uiValue);
    // The restoring write uses the value as read, with its 0xC, and not the stripped base that the
    // caller receives.
    EXPECT_EQ(0xE000000Cu, aoWrites[1].m_uiValue);
    // The second BAR is touched only after the first has been restored, so no more than one of
    // them is displaced at a time.
    EXPECT_EQ(0x18u, aoWrites[2].m_uiOffset);
    EXPECT_EQ(0xFFFFFFFFu, aoWrites[2].m_uiValue);
    EXPECT_EQ(0xF7E10000u, aoWrites[3].m_uiValue);
}

// Physical memory through the kind variants ---------------------------------------

TEST_F(VlnVxdPciTest, MemMapVariantsMapTheSameRange)
{
    // The simulator returns the host memory that backs the range, so a mapped address must be this
    // pointer plus the distance from 0xD0000000.
    uint8_t* pucRange = SimPci_AddMemoryRange(0xD0000000, 0x100000);
    // 0xD0000020 lies 0x20 into the range. This function and memMap have to agree on the
    // arithmetic.
    EXPECT_EQ(pucRange + 0x20, memMapEx(0xD0000020, 0x10, 0));
    EXPECT_EQ(pucRange + 0x40, memMap(0xD0000040, 0x10));
    // The address is outside the only range registered, so there is nothing to map and the result
    // is null.
    EXPECT_EQ(nullptr, memMap(0xC0000000, 0x10));
    // Each mapping is released by its own pointer, here the later one first.
    EXPECT_EQ(1, memUnmap(pucRange + 0x40));
    EXPECT_EQ(1, memUnmap(pucRange + 0x20));
}

} // namespace
