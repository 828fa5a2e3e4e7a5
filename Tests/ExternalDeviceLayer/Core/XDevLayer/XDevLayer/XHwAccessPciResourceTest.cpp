// Hardware access over a PCI resource record: window bounds, the aperture
// mapping, configuration callbacks and the link retrain through the bridge.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "OsServices.h"
#include "SimPci.h"
#include "XHwAccess_PciResource.h"

namespace
{

// Checks an access object built from a PCI resource record, using a byte vector as the register
// window and a simulated bus for the aperture and configuration space. The fixture fills the
// record, and a test changes it before constructing the object that should see the change.
// Register accesses work at once, while aperture accesses need MapMemory first and are refused
// again after the last UnMapMemory. Configuration accesses go through the record's callbacks to
// the simulated bus, whose access log shows what was really touched. Link retraining takes the
// same route but addresses the bridge instead of the chip.
const uint64_t sc_ulChip = 0x0300;   // bus 3, device 0
// Handles carry the bus from bit 8 up and the device from bit 3 up: 3 << 8 is 0x0300 and 1 << 3 is
// 0x0008.
const uint64_t sc_ulBridge = 0x0008; // bus 0, device 1
const uint64_t sc_ulAperture = 0xC0000000ull;
// Equal to the register window size, which lets one table of offsets test both windows.
const uint32_t sc_uiApertureSize = 0x10000;

// Runs the action with standard output captured and returns how many assertion reports it printed.
// Captures cannot be nested, so the action must not start one of its own.
int CountReports(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    // Pushes buffered text out before the capture ends, so that no report is missed.
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    int count = 0;
    // The search resumes one character past each hit, so two reports in the output give 2 and none
    // gives 0.
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

class HwAccessTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimPci_Reset();
        SimPci_AddFunction(sc_ulChip, SimPciFunction(0x1234, 0x0550));
        SimPci_AddMemoryRange(sc_ulAperture, sc_uiApertureSize);
        // A plain zeroed vector stands in for the mapped registers, so tests can inspect single
        // bytes. The record keeps a raw pointer to its data, so it must not be resized while an
        // access object is in use.
        m_aucRegisters.assign(0x10000, 0);

        tagPciResourceInfo info = {};
        // The chip's handle is what the callbacks receive to find the function on the simulated
        // bus.
        info.ulUserData = sc_ulChip;
        info.pfnReadByte = CfgReadByte;
        info.pfnReadDword = CfgReadDword;
        info.pfnWriteByte = CfgWriteByte;
        info.pfnWriteDword = CfgWriteDword;
        info.pucRegisters = m_aucRegisters.data();
        info.uiRegistersSize = 0x10000;
        info.uiApertureSize = sc_uiApertureSize;
        info.ulApertureAddress = sc_ulAperture;
        // Zero means that there is no bridge. The retrain tests that need one set the handle
        // themselves.
        info.ulBridgeUserData = 0;
        m_oInfo = info;
    }
    void TearDown() override { SimPci_Reset(); }

    OsServices m_oOs{nullptr};
    std::vector<unsigned char> m_aucRegisters;
    tagPciResourceInfo m_oInfo = {};
};

// Bounds are the same for both windows; only the 32-bit register read reports.
TEST_F(HwAccessTest, WindowBoundsNeverWrap)
{
    XHwAccessPciResource hw(m_oOs, m_oInfo, 2);
    // Without this mapping every aperture case would be refused and the two expected successes
    // would fail.
    ASSERT_EQ(1, hw.m_poMemAccess->MapMemory());
    EXPECT_EQ(2u, hw.m_poRegAccess->m_uiRevision);

    unsigned char buffer[32] = {};
    unsigned int value = 0;
    unsigned char byte = 0;
    struct SCase
    {
        const char* szWhat;
        // Taking the common base class lets the same lambda run against the registers and the
        // aperture.
        std::function<LStatus(XResAccess&)> oAccess;
        LStatus eExpected;
        int iRegisterReports;
    };
    // A 32-bit access at 0xFFFC ends exactly at 0x10000 and fits, but at 0xFFFD it does not.
    // Blocks must end below the window size: 0xFFEF + 16 is 0xFFFF and passes, 0xFFF0 + 16 is
    // 0x10000 and is refused. The large values would wrap in 32-bit sums, as 0x30 + 0xFFFFFFE0
    // gives 0x10, which looks like a valid end. The buffer has 32 bytes, so oversized lengths must
    // be refused before any copying.
    const std::vector<SCase> cases = {
        {"read32 at 0xFFFC", [&](XResAccess& a) { return a.Read(0xFFFCu, value); }, LStatus_OK, 0},
        {"read32 at 0xFFFD", [&](XResAccess& a) { return a.Read(0xFFFDu, value); }, LStatus_INVALID_PARAM, 1},
        {"read32 at 0xFFFFFFFE", [&](XResAccess& a) { return a.Read(0xFFFFFFFEu, value); }, LStatus_INVALID_PARAM, 1},
        {"write32 at 0xFFFD", [&](XResAccess& a) { return a.Write(0xFFFDu, 1u); }, LStatus_INVALID_PARAM, 0},
        {"write32 at 0xFFFFFFFD", [&](XResAccess& a) { return a.Write(0xFFFFFFFDu, 1u); }, LStatus_INVALID_PARAM, 0},
        {"read8 at 0xFFFF", [&](XResAccess& a) { return a.Read(0xFFFFu, byte); }, LStatus_OK, 0},
        {"read8 at 0x10000", [&](XResAccess& a) { return a.Read(0x10000u, byte); }, LStatus_INVALID_PARAM, 0},
        {"write8 at 0xFFFFFFFF", [&](XResAccess& a) { return a.Write(0xFFFFFFFFu, byte); }, LStatus_INVALID_PARAM, 0},
        {"block 16 at 0xFFF0", [&](XResAccess& a) { return a.Read(0xFFF0u, buffer, 16u); }, LStatus_INVALID_PARAM, 0},
        {"block 16 at 0xFFEF", [&](XResAccess& a) { return a.Read(0xFFEFu, buffer, 16u); }, LStatus_OK, 0},
        {"block write 16 at 0xFFF0", [&](XResAccess& a) { return a.Write(0xFFF0u, buffer, 16u); },
         LStatus_INVALID_PARAM, 0},
        {"block length 0xFFFFFFFF", [&](XResAccess& a) { return a.Read(0x10u, buffer, 0xFFFFFFFFu); },
         LStatus_INVALID_PARAM, 0},
        {"block length 2^32 - 0x20 at 0x30", [&](XResAccess& a) { return a.Write(0x30u, buffer, 0xFFFFFFE0u); },
         LStatus_INVALID_PARAM, 0},
        {"block at 0xFFFFFFF0", [&](XResAccess& a) { return a.Read(0xFFFFFFF0u, buffer, 0x20u); },
         LStatus_INVALID_PARAM, 0},
    };
    for (const SCase& c : cases)
    {
        LStatus result = LStatus_OK;
        // CountReports returns the number of reports, so the status comes out through the captured
        // variable.
        EXPECT_EQ(c.iRegisterReports, CountReports([&] { result = c.oAccess(*hw.m_poRegAccess); })) << c.szWhat;
        EXPECT_EQ(c.eExpected, result) << "registers: " << c.szWhat;
        // The aperture gives the same status for each case but prints no report, not even where
        // the register read does.
        EXPECT_EQ(0, CountReports([&] { result = c.oAccess(*hw.m_poMemAccess); })) << c.szWhat;
        EXPECT_EQ(c.eExpected, result) << "aperture: " << c.szWhat;
    }
}

TEST_F(HwAccessTest, AccessesReachTheWindows)
{
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
    EXPECT_EQ(LStatus_OK, hw.m_poRegAccess->Write(0x328u, 0x11223344u));
    // Values are stored little-endian: the low byte 0x44 lands at 0x328 and the high byte 0x11 at
    // 0x32B.
    EXPECT_EQ(0x44, m_aucRegisters[0x328]);
    EXPECT_EQ(0x11, m_aucRegisters[0x32B]);
    const unsigned char data[3] = {7, 8, 9};
    // An odd offset and an odd length. The bytes go to 0x1001 through 0x1003, so the last one, 9,
    // is read back at 0x1003.
    EXPECT_EQ(LStatus_OK, hw.m_poRegAccess->Write(0x1001u, data, 3u));
    unsigned char byte = 0;
    EXPECT_EQ(LStatus_OK, hw.m_poRegAccess->Read(0x1003u, byte));
    EXPECT_EQ(9, byte);

    ASSERT_EQ(1, hw.m_poMemAccess->MapMemory());
    unsigned char* mapped = hw.m_poMemAccess->GetMappedMemory();
    ASSERT_NE(nullptr, mapped);
    EXPECT_EQ(LStatus_OK, hw.m_poMemAccess->Write(0x20u, 0xCAFEF00Du));
    unsigned int value = 0;
    EXPECT_EQ(LStatus_OK, hw.m_poMemAccess->Read(0x20u, value));
    EXPECT_EQ(0xCAFEF00Du, value);
    // The low byte of 0xCAFEF00D seen through the mapped pointer, which shows that accessor and
    // pointer reach the same memory.
    EXPECT_EQ(0x0D, mapped[0x20]);
    EXPECT_EQ(sc_ulAperture, hw.m_poMemAccess->GetPhysMemory());
    EXPECT_EQ(sc_uiApertureSize, hw.m_poMemAccess->GetSize());
    EXPECT_EQ(1, hw.m_poMemAccess->UnMapMemory());
    // One map and one unmap leave nothing mapped.
    EXPECT_EQ(0u, SimPci_GetMappingCount());
}

// Every map is a user of the one mapping: an inner map and unmap (the core
// initialisation's memory test inside the buffer manager's mapping) leave the
// outer user's pointers valid; the last unmap takes the mapping away.
TEST_F(HwAccessTest, NestedMapsKeepTheMappingUntilTheLastUserUnmaps)
{
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
    XMemAccess& mem = *hw.m_poMemAccess;
    ASSERT_EQ(1, mem.MapMemory());
    unsigned char* mapped = mem.GetMappedMemory();
    ASSERT_NE(nullptr, mapped);
    struct SStep
    {
        const char* m_szName;
        bool m_bMap;
        bool m_bMappedAfter;
    };
    // The first map above makes one user, and the steps take the count through 2, 3, 2, 1 and 0.
    // The last step unmaps once more than was mapped, which still returns 1 and changes nothing.
    const SStep steps[] = {{"second user maps", true, true},   {"third user maps", true, true},
                           {"third user unmaps", false, true}, {"second user unmaps", false, true},
                           {"first user unmaps", false, false}, {"unmapped again", false, false}};
    for (const SStep& step : steps)
    {
        SCOPED_TRACE(step.m_szName);
        EXPECT_EQ(1, step.m_bMap ? mem.MapMemory() : mem.UnMapMemory());
        EXPECT_EQ(step.m_bMappedAfter ? 1u : 0u, SimPci_GetMappingCount());
        // The address must stay the same while anyone is mapped, since a new mapping would leave
        // the first user's pointer dangling.
        EXPECT_EQ(step.m_bMappedAfter ? mapped : nullptr, mem.GetMappedMemory());
        EXPECT_EQ(step.m_bMappedAfter ? LStatus_OK : LStatus_INVALID_PARAM, mem.Write(0x40u, 0x5Au));
        if (step.m_bMappedAfter)
        {
            EXPECT_EQ(0x5A, mapped[0x40]); // the first user's pointer still reaches the aperture
        }
    }
    // A fresh map after the last unmap is a first user again.
    ASSERT_EQ(1, mem.MapMemory());
    // One mapping here shows that the surplus unmap was not counted. A user count that had dropped
    // to -1 would only be back at 0 now.
    EXPECT_EQ(1u, SimPci_GetMappingCount());
    EXPECT_EQ(1, mem.UnMapMemory());
    EXPECT_EQ(0u, SimPci_GetMappingCount());
}

TEST_F(HwAccessTest, UnmappedApertureRefusesEverything)
{
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
    XMemAccess& mem = *hw.m_poMemAccess;
    // The first pass covers an aperture that was not mapped yet, the second one that was mapped
    // and released.
    for (int pass = 0; pass < 2; ++pass)
    {
        EXPECT_EQ(nullptr, mem.GetMappedMemory());
        unsigned int value = 0;
        unsigned char byte = 0;
        unsigned char buffer[4] = {};
        // Offset 0 and these lengths lie well within the window, so the refusals can only come
        // from the missing mapping.
        EXPECT_EQ(LStatus_INVALID_PARAM, mem.Read(0u, value));
        EXPECT_EQ(LStatus_INVALID_PARAM, mem.Read(0u, byte));
        EXPECT_EQ(LStatus_INVALID_PARAM, mem.Read(0u, buffer, 4u));
        EXPECT_EQ(LStatus_INVALID_PARAM, mem.Write(0u, value));
        EXPECT_EQ(LStatus_INVALID_PARAM, mem.Write(0u, byte));
        EXPECT_EQ(LStatus_INVALID_PARAM, mem.Write(0u, buffer, 4u));
        // Second pass: after a map and an unmap.
        ASSERT_EQ(1, mem.MapMemory());
        EXPECT_EQ(1, mem.UnMapMemory());
    }
    // Nothing to map at that address.
    m_oInfo.ulApertureAddress = 0x900000000ull;
    // A second object is built because the changed address is in the record handed to the
    // constructor. The address lies outside the one memory range the fixture registered.
    XHwAccessPciResource elsewhere(m_oOs, m_oInfo, 0);
    EXPECT_EQ(0, elsewhere.m_poMemAccess->MapMemory());
    // Unmapping succeeds even though the map before it failed.
    EXPECT_EQ(1, elsewhere.m_poMemAccess->UnMapMemory());
}

TEST_F(HwAccessTest, ConfigurationGoesThroughTheCallbacks)
{
    // Set behind the callbacks, so the byte read at 0x41 has a known value: 0xA5A55A5A is stored
    // as 5A 5A A5 A5 from 0x40 on.
    SimPci_GetFunction(sc_ulChip)->SetDword(0x40, 0xA5A55A5A);
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
    XCfgAccess& cfg = *hw.m_poCfgAccess;

    unsigned int value = 0;
    EXPECT_EQ(LStatus_OK, cfg.Read(0x00u, value));
    // The first dword holds the device id 0x0550 above the vendor id 0x1234.
    EXPECT_EQ(0x05501234u, value);
    unsigned char byte = 0;
    EXPECT_EQ(LStatus_OK, cfg.Read(0x41u, byte));
    EXPECT_EQ(0x5A, byte);
    EXPECT_EQ(LStatus_OK, cfg.Write(0x44u, 0x12345678u));
    // The cast picks the byte overload, as a plain literal would be an int.
    EXPECT_EQ(LStatus_OK, cfg.Write(0x48u, static_cast<unsigned char>(0x99)));
    EXPECT_EQ(0x12345678u, SimPci_GetFunction(sc_ulChip)->GetDword(0x44));
    EXPECT_EQ(0x99, SimPci_GetFunction(sc_ulChip)->GetByte(0x48));

    // The callbacks refuse offsets past the header without touching the bus.
    SimPci_ClearAccessLog();
    // A dword at 0xFD would end at 0x101, past the 0x100 bytes reachable here. The last valid
    // offsets, 0xFC for a dword and 0xFF for a byte, are tried at the end.
    EXPECT_EQ(LStatus_FAIL, cfg.Read(0xFDu, value));
    EXPECT_EQ(LStatus_FAIL, cfg.Write(0xFDu, 1u));
    EXPECT_EQ(LStatus_FAIL, cfg.Read(0x100u, byte));
    EXPECT_EQ(LStatus_FAIL, cfg.Write(0x100u, byte));
    EXPECT_TRUE(SimPci_GetAccessLog().empty());
    EXPECT_EQ(LStatus_OK, cfg.Read(0xFCu, value));
    EXPECT_EQ(LStatus_OK, cfg.Read(0xFFu, byte));
}

TEST_F(HwAccessTest, DwordCallbacksReachTheExtendedSpace)
{
    // Core initialisation reaches PCIE_UNCORERR_MASK at 0x108; no dword may
    // straddle the end of the header, and byte accesses stop at 0xFF.
    struct SRow
    {
        unsigned int m_uiOffset;
        // Serves both as the expected return value and as the number of bus accesses for one dword
        // call.
        int m_iDword;
        int m_iByte;
    };
    // The extended space ends at 0x1000, so the last dword starts at 0xFFC. From 0xFD to 0xFF a
    // dword would cross 0x100 and is refused, while a byte is still accepted. From 0x100 on it is
    // the other way round.
    const SRow rows[] = {{0xFC, 1, 1},  {0xFD, 0, 1},  {0xFE, 0, 1},  {0xFF, 0, 1},  {0x100, 1, 0},
                         {0x108, 1, 0}, {0xFFC, 1, 0}, {0xFFD, 0, 0}, {0x1000, 0, 0}};
    SimPci_GetFunction(sc_ulChip)->SetDword(0x108, 0x00C0FFEE);
    void* user = PciResource_HandleToUser(sc_ulChip);
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.m_uiOffset);
        SimPci_ClearAccessLog();
        unsigned int value = 0;
        unsigned char byte = 0;
        EXPECT_EQ(row.m_iDword, CfgReadDword(user, row.m_uiOffset, &value));
        // Writes back the value just read, so the pattern at 0x108 survives the loop and can be
        // checked after it.
        EXPECT_EQ(row.m_iDword, CfgWriteDword(user, row.m_uiOffset, value));
        EXPECT_EQ(row.m_iByte, CfgReadByte(user, row.m_uiOffset, &byte));
        // A refused call must not reach the bus. Offset 0xFC gives 2 * 1 + 1 = 3 accesses, 0x108
        // gives 2 and 0xFFD gives 0.
        EXPECT_EQ(static_cast<size_t>(2 * row.m_iDword + row.m_iByte), SimPci_GetAccessLog().size());
    }
    unsigned int value = 0;
    ASSERT_EQ(1, CfgReadDword(user, 0x108, &value));
    EXPECT_EQ(0x00C0FFEEu, value);
}

// Block reads and writes of the configuration space each print one report and return UNSUPPORTED,
// without touching the buffer or the bus.
TEST_F(HwAccessTest, ConfigurationBlockAccessIsUnsupported)
{
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
    unsigned char buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A copy to compare with afterwards, since a refused read must leave the caller's bytes as
    // they were.
    const std::vector<unsigned char> before(buffer, buffer + 8);
    LStatus result = LStatus_OK;
    SimPci_ClearAccessLog();
    EXPECT_EQ(1, CountReports([&] { result = hw.m_poCfgAccess->Read(0u, buffer, 8u); }));
    EXPECT_EQ(LStatus_UNSUPPORTED, result);
    EXPECT_EQ(before, std::vector<unsigned char>(buffer, buffer + 8));
    EXPECT_EQ(1, CountReports([&] { result = hw.m_poCfgAccess->Write(0u, buffer, 8u); }));
    EXPECT_EQ(LStatus_UNSUPPORTED, result);
    EXPECT_TRUE(SimPci_GetAccessLog().empty());
}

// Adds a bridge to the fixture without putting it on the bus, so each test decides whether the
// chip has one and what its capability list looks like.
class RetrainLinkTest : public HwAccessTest
{
protected:
    // A bridge with a power-management capability at 0x40 and PCI Express at 0x50.
    SimPciFunction MakeBridge()
    {
        SimPciFunction bridge(0x8086, 0x1234);
        bridge.SetBridge(0, 3, 3);
        // PCI Express comes second, so finding it takes following the list past the first entry.
        bridge.AddCapability(0x40, 0x01);
        bridge.AddCapability(0x50, 0x10);
        // Link control sits 0x10 into the PCI Express capability, and 0x50 + 0x10 is 0x60. The
        // lower half, 0x0040, is the control word and the upper half, 0x1011, the status word.
        bridge.SetDword(0x60, 0x10110040); // link status | link control
        return bridge;
    }
};

TEST_F(RetrainLinkTest, SetsRetrainBitOfTheBridgesLinkControl)
{
    SimPci_AddFunction(sc_ulBridge, MakeBridge());
    // Set before the access object is constructed from the record.
    m_oInfo.ulBridgeUserData = sc_ulBridge;
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);

    SimPci_ClearAccessLog();
    EXPECT_EQ(LStatus_OK, hw.RetrainLink());
    // Retrain is bit 5, so 0x40 becomes 0x60. The other control bits and the status half keep
    // their values.
    EXPECT_EQ(0x10110060u, SimPci_GetFunction(sc_ulBridge)->GetDword(0x60));
    std::vector<SSimPciAccess> writes = SimPci_GetWriteLog();
    ASSERT_EQ(1u, writes.size());
    EXPECT_EQ(sc_ulBridge, writes[0].m_ui64Handle);
    EXPECT_EQ(0x60u, writes[0].m_uiOffset);
    // Control and status are written together as one dword.
    EXPECT_EQ(4u, writes[0].m_uiLength);
    // Reads are checked as well as writes: searching the capabilities must not touch the chip's
    // own configuration space.
    for (const SSimPciAccess& access : SimPci_GetAccessLog())
        EXPECT_EQ(sc_ulBridge, access.m_ui64Handle);
}

// The fixture leaves the bridge handle at zero, so the call has to fail before it looks for a
// capability.
TEST_F(RetrainLinkTest, NoBridgeFailsWithoutConfigurationAccess)
{
    XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
    SimPci_ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, hw.RetrainLink());
    EXPECT_TRUE(SimPci_GetAccessLog().empty());
}

TEST_F(RetrainLinkTest, BridgesWithoutAPciExpressCapabilityFail)
{
    // No capability is added here, so there is no list to follow.
    SimPciFunction noList(0x8086, 0x1234);
    noList.SetBridge(0, 3, 3);
    SimPciFunction noExpress(0x8086, 0x1234);
    noExpress.SetBridge(0, 3, 3);
    // A well-formed list of two entries, neither of which has the PCI Express id 0x10.
    noExpress.AddCapability(0x40, 0x01);
    noExpress.AddCapability(0x48, 0x05);
    SimPciFunction looping = noExpress;
    // Byte 0x49 is the next pointer of the entry at 0x48. The list then runs 0x40, 0x48, 0x40 and
    // so on, and the search has to end by itself.
    looping.SetByte(0x49, 0x40); // the second entry points back at the first
    SimPciFunction outOfRange = noExpress;
    // Byte 0x34 is the head of the capability list. 0x20 lies inside the standard header, which
    // ends at 0x40, so it cannot be an entry.
    outOfRange.SetByte(0x34, 0x20);

    const SimPciFunction* bridges[] = {&noList, &noExpress, &looping, &outOfRange};
    for (const SimPciFunction* bridge : bridges)
    {
        SimPci_AddFunction(sc_ulBridge, *bridge);
        m_oInfo.ulBridgeUserData = sc_ulBridge;
        XHwAccessPciResource hw(m_oOs, m_oInfo, 0);
        SimPci_ClearAccessLog();
        EXPECT_EQ(LStatus_FAIL, hw.RetrainLink());
        // Reads are allowed while searching, but a failed search must not write to any function.
        EXPECT_TRUE(SimPci_GetWriteLog().empty());
    }
}

} // namespace
