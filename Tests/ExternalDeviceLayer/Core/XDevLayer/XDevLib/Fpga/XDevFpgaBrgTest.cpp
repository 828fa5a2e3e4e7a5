// The FPGA bridge over the simulated bridge map: identity and register
// layouts, Reset (A1 options, the table and its id, the management-controller
// table), enable and disable, interrupt configuration, memory-buffer ids, the
// pixel-clock budget, the table accessors, I/O calibration commands and the
// state text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MessageCapture.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaCaptureHarness.h"
#include "SimFpgaBridge.h"
#include "SimI2cBus.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaBrgPort.h"
#include "XDevHmcBoard.h"
#include "XFpgaPortKv5.h"
#include "XServices.h"

namespace XDevFpgaBrgTests
{

constexpr uint8_t sc_ucFpgaAddress = 0x40;
constexpr uint8_t sc_ucBrgAddress = 0x64;
constexpr uint32_t sc_uiBrisaIn = 3;
constexpr uint32_t sc_uiPellHdmiIn = 0;
constexpr uint32_t sc_uiSlot0Port0 = 0x2800; // chip FPGA port 0, descriptor slot 0

// What one board is built with.
struct SBoardCfg
{
    uint32_t m_uiBridge = 0x20508;
    bool m_bOldLayout = false;  // Pell HDMI input firmware 001-000-026
    bool m_bHmcManages = false; // controller 1 present and managing the interrupts
    uint16_t m_usHmc1Version = 0x0201;
    unsigned int m_uiKv5Port = 0;
};

// A board FPGA and its bridge on one bus, over the management-controller
// test board (register file, board memory as the buffer manager).
class BrgBoard
{
public:
    explicit BrgBoard(const SBoardCfg& cfg = SBoardCfg()) : m_oCfg(cfg), bridgeModel(cfg.m_uiBridge, cfg.m_bOldLayout)
    {
        hmcBoard.Boot(0, 0x0110, 0x000C);
        hmcBoard.Boot(1, cfg.m_usHmc1Version, 0x0002);
        hmc = &hmcBoard.Make(cfg.m_bHmcManages ? sc_uiBothStraps : (1u << 24));
        EXPECT_EQ(LStatus_OK, hmc->Reset(1));
        if (cfg.m_bOldLayout)
            fpgaModel.SetIdentity(sc_uiPellHdmiIn, 0x01001A, cfg.m_uiBridge);
        else
            fpgaModel.SetIdentity(sc_uiBrisaIn, 0x010C02, cfg.m_uiBridge);
        bus.Attach(sc_ucFpgaAddress, fpgaModel);
        bus.Attach(sc_ucBrgAddress, bridgeModel);
        fpga.reset(new XDevFpga(hmcBoard.core, *hmc, i2c, sc_ucFpgaAddress, nullptr, nullptr, "FPGA0"));
        EXPECT_TRUE(fpga->IsValid());
        EXPECT_EQ(cfg.m_bOldLayout, fpga->IsOldBrgModel());
        EXPECT_EQ(cfg.m_uiBridge, fpga->GetBridgeVersion());
    }

    XDevFpgaBrg& Make(int firstA1 = 0, int secondA1 = 0)
    {
        brg.reset(
            new XDevFpgaBrg(services, *fpga, port, *hmc, m_oCfg.m_uiKv5Port, i2c, sc_ucBrgAddress, firstA1, secondA1));
        return *brg;
    }

    // Bridge port n at its block, added to the bridge.
    XDevFpgaBrgPort& AddPort(unsigned int n)
    {
        ports.emplace_back(new XDevFpgaBrgPort(*fpga, n, 0, i2c, sc_ucBrgAddress, bridgeModel.PortBase(n)));
        EXPECT_EQ(1, brg->AddBrgPort(ports.back().get()));
        return *ports.back();
    }

    // (register, bytes) of every register write to the bridge since the log was cleared.
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Writes() const
    {
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes;
        for (const SSimI2cSegment& s : bus.GetLog())
        {
            if (s.m_ucAddress != sc_ucBrgAddress || s.m_aucBytes.size() <= 2)
                continue;
            writes.emplace_back(static_cast<uint32_t>(s.m_aucBytes[0] << 8 | s.m_aucBytes[1]),
                                std::vector<uint8_t>(s.m_aucBytes.begin() + 2, s.m_aucBytes.end()));
        }
        return writes;
    }
    std::vector<uint32_t> WrittenRegs() const
    {
        std::vector<uint32_t> regs;
        for (const auto& w : Writes())
            regs.push_back(w.first);
        return regs;
    }

    // The bytes of the table the bridge was given.
    uint8_t* Table() { return hmcBoard.memory.Translate(static_cast<uint64_t>(bridgeModel.GetTableAddress()) << 12); }

    SBoardCfg m_oCfg;
    SimClock clock;
    HmcBoard hmcBoard;
    XDevHmc* hmc = nullptr;
    SimI2cBus bus;
    SimI2c i2c{bus};
    SimBoardFpga fpgaModel;
    SimFpgaBridge bridgeModel;
    XServices services{&hmcBoard.core, nullptr, nullptr, &hmcBoard.memory};
    XFpgaPortKv5 port{services, 0, XFpgaPortKv5::eIoPortProtocolSelection_FPGA, 0, 0};
    std::unique_ptr<XDevFpga> fpga;
    std::unique_ptr<XDevFpgaBrg> brg;
    std::vector<std::unique_ptr<XDevFpgaBrgPort>> ports;
};

SBoardCfg Bridge(uint32_t version)
{
    SBoardCfg cfg;
    cfg.m_uiBridge = version;
    return cfg;
}

XPlane PlaneAt(uint64_t address)
{
    XPlane plane;
    plane.Init(4096, 1, 4096, address, static_cast<tagLPixelFormat>(5), 0);
    return plane;
}


TEST(XDevFpgaBrgConstructTest, IdentityDecidesValidity)
{
    struct SCase
    {
        const char* m_szLabel;
        uint16_t m_usId;
        bool m_bAbsent;
        int m_bValid;
    } cases[] = {
        {"bridge id", 0x3698, false, 1},
        {"bytes swapped", 0x9836, false, 0},
        {"no answer", 0x3698, true, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        BrgBoard board;
        board.bridgeModel.SetId(c.m_usId);
        board.bridgeModel.SetAbsent(c.m_bAbsent);
        testing::internal::CaptureStdout();
        XDevFpgaBrg& brg = board.Make();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.m_bValid, brg.IsValid());
        EXPECT_EQ(c.m_bValid == 0, out.find("XDevFpgaBrg.cpp(") != std::string::npos);
        EXPECT_EQ(XDev::eTypeFpgaBrg, brg.GetType());
    }
}

TEST(XDevFpgaBrgConstructTest, StoresValuesAndResetDependencies)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    ASSERT_TRUE(brg.IsValid());
    EXPECT_EQ(0u, brg.GetKv5PortIndex());
    EXPECT_EQ(&board.i2c, &brg.GetI2cBus());
    EXPECT_EQ(sc_ucBrgAddress, brg.GetI2cAddress());
    const auto& deps = brg.GetResetDependancies();
    ASSERT_EQ(2, deps.GetCount());
    EXPECT_EQ(board.fpga.get(), deps[0]);
    EXPECT_EQ(board.hmc, deps[1]);
    EXPECT_EQ(0, board.i2c.GetOpenCalls() - board.i2c.GetCloseCalls());
}

TEST(XDevFpgaBrgConstructTest, FailedDescriptorOffsetReadLeavesInvalid)
{
    BrgBoard board;
    // The id read answers, the offset read does not.
    int reads = 0;
    board.bridgeModel.OnReadReg(0x16,
                                [&](uint32_t, uint8_t v)
                                {
                                    ++reads;
                                    return v;
                                });
    board.bridgeModel.OnReadReg(0x01,
                                [&](uint32_t, uint8_t v)
                                {
                                    board.bridgeModel.NackNextAddresses(10);
                                    return v;
                                });
    testing::internal::CaptureStdout();
    XDevFpgaBrg& brg = board.Make();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, brg.IsValid());
    EXPECT_EQ(0, reads);
}

TEST(XDevFpgaBrgLayoutTest, RegistersFollowVersionAndLayout)
{
    struct SCase
    {
        uint32_t m_uiBridge;
        bool m_bOld;
        uint32_t m_uiStatus, m_uiControl, m_uiInterrupt, m_uiDescriptor, m_uiAddress, m_uiLocation;
    } cases[] = {
        {0x204FF, false, 0x06, 0x07, 0x88, 0x08, 0x09, 0x0D},
        {0x20500, false, 0x06, 0x07, 0x88, 0x10, 0x11, 0x15},
        {0x20100, true, 0x15, 0x14, 0x58, 0x08, 0x09, 0x0D},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiBridge);
        SBoardCfg cfg = Bridge(c.m_uiBridge);
        cfg.m_bOldLayout = c.m_bOld;
        BrgBoard board(cfg);
        XDevFpgaBrg& brg = board.Make();
        ASSERT_TRUE(brg.IsValid());
        board.bridgeModel.Poke(c.m_uiDescriptor, 4);
        ASSERT_EQ(LStatus_OK, brg.Reset(0));
        const uint64_t bus = static_cast<uint64_t>(board.bridgeModel.Peek32(c.m_uiAddress)) << 12;
        EXPECT_EQ(board.hmcBoard.memory.GetBusBase() + SimHmcMemory::sc_uiSlotSize, bus);
        EXPECT_EQ(2u, board.bridgeModel.Peek(c.m_uiLocation));

        ASSERT_EQ(LStatus_OK, brg.Enable());
        EXPECT_EQ(0x01u, board.bridgeModel.Peek(c.m_uiControl) & 0x01);
        EXPECT_EQ(0x11u, board.bridgeModel.Peek(c.m_uiStatus));
        ASSERT_EQ(LStatus_OK, brg.EnableFpgaPortInterrupt());
        EXPECT_EQ(0x36u, board.bridgeModel.Peek(c.m_uiInterrupt));
    }
}

TEST(XDevFpgaBrgResetTest, A1OptionsPerVersion)
{
    struct SCase
    {
        uint32_t m_uiBridge;
        int m_iFirst, m_iSecond;
        uint8_t m_uc20, m_uc22, m_uc23, m_ucCtrl;             // before
        uint8_t m_uc20Out, m_uc22Out, m_uc23Out, m_ucCtrlOut; // after
    } cases[] = {
        {0x20508, 1, 1, 0xFF, 0xFF, 0x00, 0xFF, 0xFD, 0xFD, 10, 0xE3},
        {0x20506, 1, 0, 0x00, 0x03, 0x07, 0x1E, 0x05, 0x01, 7, 0x00},
        {0x20505, 1, 0, 0x00, 0x03, 0x07, 0x1F, 0x05, 0x00, 7, 0x01},
        {0x20508, 0, 1, 0x05, 0x02, 0x01, 0x00, 0x03, 0x00, 1, 0x02},
        {0x20501, 1, 1, 0x00, 0x03, 0x00, 0x1E, 0x00, 0x03, 0, 0x1E},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.m_uiBridge << " " << c.m_iFirst << c.m_iSecond);
        BrgBoard board(Bridge(c.m_uiBridge));
        SimFpgaBridge& model = board.bridgeModel;
        XDevFpgaBrg& brg = board.Make(c.m_iFirst, c.m_iSecond);
        model.Poke(0x20, c.m_uc20);
        model.Poke(0x22, c.m_uc22);
        model.Poke(0x23, c.m_uc23);
        model.Poke(0x07, c.m_ucCtrl);
        ASSERT_EQ(LStatus_OK, brg.Reset(0));
        EXPECT_EQ(c.m_uc20Out, model.Peek(0x20));
        EXPECT_EQ(c.m_uc22Out, model.Peek(0x22));
        EXPECT_EQ(c.m_uc23Out, model.Peek(0x23));
        EXPECT_EQ(c.m_ucCtrlOut, model.Peek(0x07));
    }
}

TEST(XDevFpgaBrgResetTest, WriteOrderAndTableRegisters)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make(1, 1);
    board.bridgeModel.SetTableDescriptor(5);
    board.bus.ClearLog();
    ASSERT_EQ(LStatus_OK, brg.Reset(0));

    const std::vector<uint32_t> expected = {0x23, 0x20, 0x22, 0x07, 0x11, 0x15};
    EXPECT_EQ(expected, board.WrittenRegs());
    const auto writes = board.Writes();
    ASSERT_EQ(6u, writes.size());
    const uint64_t bus = board.hmcBoard.memory.GetBusBase() + SimHmcMemory::sc_uiSlotSize;
    const uint32_t pages = static_cast<uint32_t>(bus >> 12);
    const std::vector<uint8_t> address = {static_cast<uint8_t>(pages), static_cast<uint8_t>(pages >> 8),
                                          static_cast<uint8_t>(pages >> 16), static_cast<uint8_t>(pages >> 24)};
    EXPECT_EQ(address, writes[4].second); // one 4-byte transfer
    EXPECT_EQ(std::vector<uint8_t>{2}, writes[5].second);

    // Plane 0 of the table in the chip-port slot the bridge reports.
    EXPECT_EQ((pages & 0x0FFFFFFF) | (2u << 28), board.hmcBoard.regs.Peek(sc_uiSlot0Port0 + 16 * 5));
    EXPECT_EQ(board.hmcBoard.memory.Translate(bus) + 128, brg.GetInterruptCounters());

    // Slot 5 holds the table: id 2 is taken and never given back.
    unsigned int first = 99;
    EXPECT_EQ(0, brg.AcquireMemBufId(7, first));
    EXPECT_EQ(1, brg.AcquireMemBufId(2, first));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(1, brg.AcquireMemBufId(1, first));
    EXPECT_EQ(3u, first);
    std::string out = Captured([&] { EXPECT_EQ(0, brg.ReleaseMemBufId(1, 2)); });
    EXPECT_NE(std::string::npos, out.find("Try to release table MemBufId 2 (force fail)\n"));
    EXPECT_EQ(0, board.i2c.GetOpenCalls() - board.i2c.GetCloseCalls());
}

TEST(XDevFpgaBrgResetTest, TableGoesIntoTheReportedSlotWhoseIdIsNeverHandedOut)
{
    struct SCase
    {
        unsigned int m_uiReported; // the bridge's table descriptor register
        unsigned int m_uiSlot;     // the slot that holds the table
    } cases[] = {{0, 0}, {1, 1}, {5, 5}, {12, 12}, {17, 17}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiReported);
        BrgBoard board;
        XDevFpgaBrg& brg = board.Make();
        board.bridgeModel.SetTableDescriptor(static_cast<uint8_t>(c.m_uiReported));
        for (unsigned int slot = 0; slot < SimFpgaDescriptors::sc_uiSlotCount; ++slot)
            board.hmcBoard.regs.Poke(SimFpgaDescriptors::SlotOffset(0, slot), 0);
        ASSERT_EQ(LStatus_OK, brg.Reset(0));

        const uint32_t pages = board.bridgeModel.GetTableAddress();
        for (unsigned int slot = 0; slot < SimFpgaDescriptors::sc_uiSlotCount; ++slot)
        {
            const uint32_t word = board.hmcBoard.regs.Peek(SimFpgaDescriptors::SlotOffset(0, slot));
            if (slot == c.m_uiSlot)
                EXPECT_EQ(pages & 0x0FFFFFFF, word & 0x0FFFFFFF) << slot;
            else
                EXPECT_EQ(0u, word) << slot;
        }

        // Every id but the table's is handed out, one at a time.
        const unsigned int tableId = c.m_uiSlot >> 1;
        std::vector<unsigned int> given;
        unsigned int first = 99;
        while (brg.AcquireMemBufId(1, first))
            given.push_back(first);
        EXPECT_EQ(8u, given.size());
        for (unsigned int id : given)
            EXPECT_NE(tableId, id);

        // Nor may a release free it, whether the run starts at it or reaches over it.
        for (unsigned int id : given)
            ASSERT_EQ(1, brg.ReleaseMemBufId(1, id));
        if (tableId > 0)
        {
            std::string out = Captured([&] { EXPECT_EQ(0, brg.ReleaseMemBufId(tableId + 1, 0)); });
            EXPECT_NE(std::string::npos, out.find("Try to release table MemBufId"));
        }
        std::string out = Captured([&] { EXPECT_EQ(0, brg.ReleaseMemBufId(1, tableId)); });
        EXPECT_NE(std::string::npos, out.find("Try to release table MemBufId"));
        given.clear();
        while (brg.AcquireMemBufId(1, first))
            given.push_back(first);
        EXPECT_EQ(8u, given.size());
        for (unsigned int id : given)
            EXPECT_NE(tableId, id);
    }
}

TEST(XDevFpgaBrgResetTest, DescriptorAbove17IsReportedAndTakesId0)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetTableDescriptor(18);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, brg.Reset(0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
    unsigned int first = 99;
    EXPECT_EQ(1, brg.AcquireMemBufId(1, first));
    EXPECT_EQ(1u, first);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, brg.ReleaseMemBufId(1, 0));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Try to release table MemBufId 0 (force fail)\n"));
}

TEST(XDevFpgaBrgResetTest, SecondResetReusesTheTableBuffer)
{
    BrgBoard board;
    SimHmcMemory& memory = board.hmcBoard.memory;
    const int live = memory.GetLiveCount();
    {
        XDevFpgaBrg& brg = board.Make();
        ASSERT_EQ(LStatus_OK, brg.Reset(0));
        const uint32_t address = board.bridgeModel.GetTableAddress();
        volatile uint8_t* counters = brg.GetInterruptCounters();
        EXPECT_EQ(live + 1, memory.GetLiveCount());
        ASSERT_EQ(LStatus_OK, brg.Reset(1));
        EXPECT_EQ(live + 1, memory.GetLiveCount());
        EXPECT_EQ(address, board.bridgeModel.GetTableAddress());
        EXPECT_EQ(counters, brg.GetInterruptCounters());
        board.brg.reset();
    }
    EXPECT_EQ(live, memory.GetLiveCount());
}

TEST(XDevFpgaBrgResetTest, ManagementControllerTableIsUsed)
{
    SBoardCfg cfg;
    cfg.m_bHmcManages = true;
    cfg.m_uiKv5Port = 2;
    BrgBoard board(cfg);
    ASSERT_EQ(1, board.hmc->IsInterruptManage());
    XBuffer table;
    volatile uint8_t* mapped = nullptr;
    ASSERT_EQ(LStatus_OK, board.hmc->GetFpgaTable(2, table, mapped));

    XDevFpgaBrg& brg = board.Make();
    const int created = board.hmcBoard.memory.GetCreatedCount();
    ASSERT_EQ(LStatus_OK, brg.Reset(0));
    EXPECT_EQ(created, board.hmcBoard.memory.GetCreatedCount());
    EXPECT_EQ(static_cast<uint32_t>(table.m_aoPlanes[0].m_uiAddress >> 12), board.bridgeModel.GetTableAddress());
    EXPECT_EQ(mapped + 128, brg.GetInterruptCounters());

    // Disable gives the controllers' counters of this port back to 0.
    mapped[0x80 + 5] = 0x5A;
    ASSERT_EQ(LStatus_OK, brg.Enable());
    ASSERT_EQ(LStatus_OK, brg.Disable(0));
    EXPECT_EQ(0, mapped[0x80 + 5]);
}

TEST(XDevFpgaBrgResetTest, ManagementControllerWithoutTableFails)
{
    SBoardCfg cfg;
    cfg.m_bHmcManages = true;
    cfg.m_uiKv5Port = 4; // no table of the controllers
    BrgBoard board(cfg);
    XDevFpgaBrg& brg = board.Make();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, brg.Reset(0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LE(1, CountReports(out));
}

TEST(XDevFpgaBrgResetTest, BridgeWithoutTableTakesId0)
{
    BrgBoard board(Bridge(0x20000));
    XDevFpgaBrg& brg = board.Make();
    const int created = board.hmcBoard.memory.GetCreatedCount();
    board.bus.ClearLog();
    ASSERT_EQ(LStatus_OK, brg.Reset(0));
    EXPECT_TRUE(board.WrittenRegs().empty());
    EXPECT_EQ(created, board.hmcBoard.memory.GetCreatedCount());
    unsigned int first = 99;
    EXPECT_EQ(1, brg.AcquireMemBufId(8, first));
    EXPECT_EQ(1u, first);
    // No table: the accessors give nothing.
    EXPECT_EQ(0u, brg.GetTimeStamp(0));
    EXPECT_EQ(nullptr, brg.GetInterruptCounters());
}

TEST(XDevFpgaBrgResetTest, FailedAccessFailsAndForceDisablesFirst)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    XDevFpgaBrgPort& port = board.AddPort(0);
    board.bridgeModel.Poke(board.bridgeModel.PortBase(0) + 3, 0x80);
    board.bridgeModel.Poke(0x07, 0x01);
    ASSERT_EQ(LStatus_OK, brg.Reset(1));
    EXPECT_EQ(0, port.IsEnable());
    EXPECT_EQ(0u, board.bridgeModel.GetControl() & 0x01);

    board.bridgeModel.SetAbsent(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, brg.Reset(0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LE(1, CountReports(out));
}

TEST(XDevFpgaBrgEnableTest, WaitsForBothReadyBits)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetReadyAfterReads(3);
    board.bridgeModel.Poke(0x07, 0x40);
    ASSERT_EQ(LStatus_OK, brg.Enable());
    EXPECT_EQ(0x41u, board.bridgeModel.GetControl());
    EXPECT_EQ(4u, board.bridgeModel.GetStatusReads());

    // Already on: nothing written.
    board.bus.ClearLog();
    EXPECT_EQ(LStatus_OK, brg.Enable());
    EXPECT_TRUE(board.WrittenRegs().empty());
}

TEST(XDevFpgaBrgEnableTest, NeverReadyTimesOutOnTheTestClock)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetNeverReady();
    const uint64_t start = board.clock.NowNs();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_TIMEOUT, brg.Enable());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
    EXPECT_EQ(10000u, board.bridgeModel.GetStatusReads());
    EXPECT_LE(10000u * 1000u, board.clock.NowNs() - start);
    EXPECT_EQ(0x01u, board.bridgeModel.GetControl());
}

TEST(XDevFpgaBrgEnableTest, FailedAccessReturnsItsStatus)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetAbsent(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, brg.Enable());
    EXPECT_EQ(LStatus_FAIL, brg.Disable(1));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LE(2, CountReports(out));
}

TEST(XDevFpgaBrgDisableTest, EnabledPortKeepsTheBridgeOnUnlessForced)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.AddPort(0);
    XDevFpgaBrgPort& second = board.AddPort(1);
    ASSERT_EQ(LStatus_OK, brg.Enable());
    ASSERT_EQ(LStatus_OK, second.Enable());

    EXPECT_EQ(LStatus_OK, brg.Disable(0));
    EXPECT_EQ(0x01u, board.bridgeModel.GetControl() & 0x01);
    EXPECT_EQ(LStatus_OK, brg.Disable(1));
    EXPECT_EQ(0x00u, board.bridgeModel.GetControl() & 0x01);

    ASSERT_EQ(LStatus_OK, brg.Enable());
    ASSERT_EQ(LStatus_OK, second.Disable());
    EXPECT_EQ(LStatus_OK, brg.Disable(0));
    EXPECT_EQ(0x00u, board.bridgeModel.GetControl() & 0x01);
}

TEST(XDevFpgaBrgPortListTest, AddAndFind)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    EXPECT_EQ(0, brg.AddBrgPort(nullptr));
    XDevFpgaBrgPort& port = board.AddPort(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, brg.AddBrgPort(&port));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
    EXPECT_EQ(1u, brg.GetBrgPortCount());
    EXPECT_EQ(&port, brg.GetBrgPort(0));
    EXPECT_EQ(nullptr, brg.GetBrgPort(1));
}

TEST(XDevFpgaBrgInterruptTest, ConfigurationPerVersionAndControllers)
{
    struct SCase
    {
        uint32_t m_uiBridge;
        bool m_bManages;
        uint16_t m_usHmc1Version; // 0x0201 supports counter reset, 0x0200 does not
        uint8_t m_ucBefore;
        uint8_t m_ucEnabled;
        uint8_t m_ucDisabled;
    } cases[] = {
        {0x0FFFF, false, 0x0200, 0xFF, 0x16, 0x1F}, {0x0FFFF, true, 0x0200, 0x00, 0x17, 0x1F},
        {0x10000, false, 0x0200, 0x00, 0x36, 0x3F}, {0x20506, true, 0x0201, 0xFF, 0x17, 0x3F},
        {0x20507, true, 0x0201, 0xFF, 0xDE, 0xFE},  {0x20507, true, 0x0200, 0x00, 0x06, 0x26},
        {0x20508, false, 0x0200, 0x01, 0x26, 0x26},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.m_uiBridge << " " << c.m_bManages << " " << c.m_usHmc1Version);
        SBoardCfg cfg = Bridge(c.m_uiBridge);
        cfg.m_bHmcManages = c.m_bManages;
        cfg.m_usHmc1Version = c.m_usHmc1Version;
        BrgBoard board(cfg);
        ASSERT_EQ(c.m_bManages ? 1 : 0, board.hmc->IsInterruptManage());
        ASSERT_EQ(c.m_usHmc1Version == 0x0201 ? 1 : 0, board.hmc->IsCounterRstSupported());
        ASSERT_FALSE(board.fpga->IsTimeConversionSupported());
        XDevFpgaBrg& brg = board.Make();
        board.bridgeModel.Poke(0x88, c.m_ucBefore);
        EXPECT_EQ(LStatus_OK, brg.EnableFpgaPortInterrupt());
        EXPECT_EQ(c.m_ucEnabled, board.bridgeModel.Peek(0x88));
        board.bridgeModel.Poke(0x88, c.m_ucBefore);
        EXPECT_EQ(LStatus_OK, brg.DisableFpgaPortInterrupt());
        EXPECT_EQ(c.m_ucDisabled, board.bridgeModel.Peek(0x88));
    }
}

TEST(XDevFpgaBrgMemBufIdTest, LowestFreeRunWins)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetTableDescriptor(0);
    ASSERT_EQ(LStatus_OK, brg.Reset(0)); // id 0 in use
    unsigned int first = 99;
    ASSERT_EQ(1, brg.AcquireMemBufId(3, first));
    EXPECT_EQ(1u, first);
    ASSERT_EQ(1, brg.ReleaseMemBufId(2, 1)); // ids 0 and 3 in use
    EXPECT_EQ(1, brg.AcquireMemBufId(2, first));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(1, brg.AcquireMemBufId(3, first));
    EXPECT_EQ(4u, first);

    // Refusals change nothing.
    EXPECT_EQ(0, brg.AcquireMemBufId(0, first));
    EXPECT_EQ(0, brg.AcquireMemBufId(10, first));
    EXPECT_EQ(0, brg.AcquireMemBufId(3, first));
    EXPECT_EQ(1, brg.ReleaseMemBufId(0, 0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, brg.ReleaseMemBufId(2, 8));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
    EXPECT_EQ(1, brg.AcquireMemBufId(2, first));
    EXPECT_EQ(7u, first);
}

TEST(XDevFpgaBrgMemBufIdTest, NoThreeConsecutiveFreeIds)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetTableDescriptor(2);
    ASSERT_EQ(LStatus_OK, brg.Reset(0)); // id 1 in use
    unsigned int first = 99;
    ASSERT_EQ(1, brg.AcquireMemBufId(1, first));
    ASSERT_EQ(1, brg.AcquireMemBufId(7, first));
    ASSERT_EQ(2u, first);
    ASSERT_EQ(1, brg.ReleaseMemBufId(2, 2));
    ASSERT_EQ(1, brg.ReleaseMemBufId(2, 5));
    ASSERT_EQ(1, brg.ReleaseMemBufId(1, 8));
    ASSERT_EQ(1, brg.ReleaseMemBufId(1, 0)); // ids 1, 4 and 7 in use
    EXPECT_EQ(0, brg.AcquireMemBufId(3, first));
    EXPECT_EQ(1, brg.AcquireMemBufId(2, first));
    EXPECT_EQ(2u, first);
}

TEST(XDevFpgaBrgPixelClockTest, BudgetOf500000KHz)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    EXPECT_EQ(1, brg.RequestPixelClockKHz(300000));
    std::string out = Captured([&] { EXPECT_EQ(0, brg.RequestPixelClockKHz(300000)); });
    EXPECT_NE(std::string::npos,
              out.find("WARNING The pixel clock applied [600000 KHz] is above the limit [500000 KHz]\n"));
    EXPECT_EQ(0, brg.ReleasePixelClockKHz(300001));
    EXPECT_EQ(1, brg.RequestPixelClockKHz(200000));
    EXPECT_EQ(0, brg.RequestPixelClockKHz(1));
    EXPECT_EQ(1, brg.ReleasePixelClockKHz(500000));
    EXPECT_EQ(0, brg.ReleasePixelClockKHz(1));
}

TEST(XDevFpgaBrgPixelClockTest, ConcurrentRequestsKeepTheSum)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    auto work = [&]
    {
        for (int i = 0; i < 20000; ++i)
        {
            if (brg.RequestPixelClockKHz(7))
                brg.ReleasePixelClockKHz(7);
        }
    };
    std::thread a(work), b(work);
    work();
    a.join();
    b.join();
    EXPECT_EQ(1, brg.RequestPixelClockKHz(500000));
    EXPECT_EQ(0, brg.ReleasePixelClockKHz(500001));
}

TEST(XDevFpgaBrgTableTest, VirtualStreamDescriptorIndex)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    unsigned int index = 0;
    EXPECT_EQ(LStatus_OK, brg.GetVirtualStreamDescriptorIdx(1, 3, index));
    EXPECT_EQ(70u, index);
    EXPECT_EQ(LStatus_OK, brg.GetVirtualStreamDescriptorIdx(31, 31, index));
    EXPECT_EQ(31u * 64 + 62, index);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, brg.GetVirtualStreamDescriptorIdx(32, 0, index));
    EXPECT_EQ(LStatus_FAIL, brg.GetVirtualStreamDescriptorIdx(0, 32, index));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, CountReports(out));

    BrgBoard older(Bridge(0x20507));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, older.Make().GetVirtualStreamDescriptorIdx(1, 3, index));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
}

TEST(XDevFpgaBrgTableTest, SetVirtualStreamDescriptor)
{
    BrgBoard board;
    board.bridgeModel.SetDescriptorOffset(0x1000);
    XDevFpgaBrg& brg = board.Make();
    const XPlane plane = PlaneAt(0xEDCBA98000ull);
    EXPECT_EQ(LStatus_FAIL, brg.SetVirtualStreamDescriptor(&plane, 0)); // no table yet
    ASSERT_EQ(LStatus_OK, brg.Reset(0));
    uint8_t* table = board.Table();
    ASSERT_NE(nullptr, table);

    EXPECT_EQ(LStatus_OK, brg.SetVirtualStreamDescriptor(&plane, 3));
    EXPECT_EQ(0xEDCBA98u, Rd32(table + 0x1000 + 12));
    EXPECT_EQ(LStatus_OK, brg.SetVirtualStreamDescriptor(&plane, 2047));
    EXPECT_EQ(0xEDCBA98u, Rd32(table + 0x1000 + 4 * 2047));

    const XPlane tooFar = PlaneAt(0x10000000000ull);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, brg.SetVirtualStreamDescriptor(nullptr, 0));
    EXPECT_EQ(LStatus_INVALID_PARAM, brg.SetVirtualStreamDescriptor(&plane, 2048));
    EXPECT_EQ(LStatus_INVALID_PARAM, brg.SetVirtualStreamDescriptor(&tooFar, 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(3, CountReports(out));
    EXPECT_EQ(0u, Rd32(table + 0x1000));
}

TEST(XDevFpgaBrgTableTest, DescriptorOffsetBeyondTheTableIsRefused)
{
    BrgBoard board;
    board.bridgeModel.SetDescriptorOffset(0x3000);
    XDevFpgaBrg& brg = board.Make();
    ASSERT_EQ(LStatus_OK, brg.Reset(0));
    uint8_t* table = board.Table();
    const XPlane plane = PlaneAt(0x12345000ull);
    EXPECT_EQ(LStatus_OK, brg.SetVirtualStreamDescriptor(&plane, 4095 - 3072)); // last word of the table
    EXPECT_EQ(0x12345u, Rd32(table + 16380));
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, brg.SetVirtualStreamDescriptor(&plane, 1024));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
    EXPECT_EQ(0u, Rd32(table + 16384)); // the bytes after the table untouched
}

TEST(XDevFpgaBrgTableTest, OlderBridgeHasNoVirtualDescriptors)
{
    BrgBoard board(Bridge(0x20507));
    XDevFpgaBrg& brg = board.Make();
    ASSERT_EQ(LStatus_OK, brg.Reset(0));
    const XPlane plane = PlaneAt(0x12345000ull);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, brg.SetVirtualStreamDescriptor(&plane, 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
}

TEST(XDevFpgaBrgTableTest, TimeStampsInsideTheTable)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    EXPECT_EQ(0u, brg.GetTimeStamp(0)); // no table yet
    ASSERT_EQ(LStatus_OK, brg.Reset(0));
    uint8_t* table = board.Table();
    Wr32(table + 512 + 8 * 5, 0x89ABCDEF);
    Wr32(table + 512 + 8 * 5 + 4, 0x01234567);
    Wr32(table + 512 + 8 * 1983, 0x11111111);
    Wr32(table + 16384, 0x22222222);
    EXPECT_EQ(0x0123456789ABCDEFull, brg.GetTimeStamp(5));
    EXPECT_EQ(0x11111111ull, brg.GetTimeStamp(1983));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0u, brg.GetTimeStamp(1984));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
}

TEST(XDevFpgaBrgIoCalibTest, WriteCommandSequence)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bus.ClearLog();
    ASSERT_EQ(LStatus_OK, brg.SendIoCalibCmd(1));
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected = {
        {0x1E0, {0x00}}, {0x1E0, {0x10}}, {0x1E2, {0x10}}, {0x1E1, {0x40}},
        {0x1E3, {0x00}}, {0x1E0, {0x30}}, {0x1E0, {0x31}},
    };
    EXPECT_EQ(expected, board.Writes());
    const auto commands = board.bridgeModel.GetCalibCommands();
    ASSERT_EQ(1u, commands.size());
    EXPECT_EQ(0u, commands[0].m_uiKind);
}

TEST(XDevFpgaBrgIoCalibTest, ReadCommandAndTapStatus)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetPassTable({false, false, true, true});
    struct SCase
    {
        unsigned int m_uiTap;
        LStatus m_eStatus;
    } cases[] = {{2, LStatus_OK}, {1, LStatus_FAIL}, {3, LStatus_OK}, {9, LStatus_FAIL}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiTap);
        board.bridgeModel.SetTap(c.m_uiTap);
        board.bus.ClearLog();
        ASSERT_EQ(LStatus_OK, brg.SendIoCalibCmd(0));
        const auto writes = board.Writes();
        ASSERT_EQ(7u, writes.size());
        EXPECT_EQ(std::vector<uint8_t>{0x10}, writes[2].second);
        EXPECT_EQ(std::vector<uint8_t>{0xFF}, writes[3].second);
        EXPECT_EQ(0x32u, writes[5].second[0] & 0x7F);
        EXPECT_EQ(0x33u, writes[6].second[0] & 0x7F);
        EXPECT_EQ(c.m_eStatus, brg.GetIoCalibReadCmdStatus());
    }
}

TEST(XDevFpgaBrgIoCalibTest, CommandThatNeverCompletesTimesOut)
{
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    board.bridgeModel.SetCalibNeverCompletes(true);
    board.bus.ClearLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_TIMEOUT, brg.SendIoCalibCmd(1));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));
    int reads = 0;
    for (const SSimI2cSegment& s : board.bus.GetLog())
        reads += s.IsRead() ? 1 : 0;
    EXPECT_EQ(2 + 10, reads); // two reads to build the command, ten polls
    // The read command does not wait.
    EXPECT_EQ(LStatus_OK, brg.SendIoCalibCmd(0));

    board.bridgeModel.SetAbsent(true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, brg.SendIoCalibCmd(1));
    EXPECT_EQ(LStatus_FAIL, brg.GetIoCalibReadCmdStatus());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, CountReports(out));
}

TEST(XDevFpgaBrgStateTest, TextPerControlAndStatus)
{
    struct SCase
    {
        uint8_t m_ucControl;
        uint8_t m_ucStatus;
        const char* m_szText;
    } cases[] = {
        {0x01, 0x11, "| ON  | OK"},
        {0x00, 0x01, "| OFF | Rx not ready"},
        {0x00, 0x10, "| OFF | Not ready"},
        {0x01, 0x00, "| ON  | Not readyRx not ready"},
    };
    BrgBoard board;
    XDevFpgaBrg& brg = board.Make();
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szText);
        board.bridgeModel.Poke(0x07, c.m_ucControl);
        board.bridgeModel.SetStatus(c.m_ucStatus);
        EXPECT_EQ(std::string("\nFPGA0 :\n-Bridge [0]\t\t") + c.m_szText + "\n", std::string(brg.GetState()));
    }

    XDevFpgaBrgPort& port = board.AddPort(0);
    board.bridgeModel.Poke(0x07, 0x01);
    board.bridgeModel.SetStatus(0x11);
    EXPECT_EQ("\nFPGA0 :\n-Bridge [0]\t\t| ON  | OK\n" + std::string(port.GetState()), std::string(brg.GetState()));

    board.bridgeModel.SetAbsent(true);
    testing::internal::CaptureStdout();
    std::string text(brg.GetState());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, text.find("\nFPGA0 :\n-Bridge [0]\t\t| Cannot read state \n"));
}

} // namespace XDevFpgaBrgTests
