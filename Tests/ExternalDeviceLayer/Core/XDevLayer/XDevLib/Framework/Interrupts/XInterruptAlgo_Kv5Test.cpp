// The Kv5 chip-decoding algorithm on the simulated interrupt block, over both
// host interfaces, and the polling manager over it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "OsServices.h"
#include "SimHeldRegAccess.h"
#include "SimKv5Interrupts.h"
#include "SimRegFile.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr_callback.h"

namespace XInterruptAlgo_Kv5Tests
{

typedef XInterruptHandler::EInterruptType EType;
typedef std::pair<int, unsigned> SPair;

class SimHwAccess : public XHwAccess
{
public:
    explicit SimHwAccess(XRegAccess& regs) { m_poRegAccess = &regs; }
    LStatus RetrainLink() override { return LStatus_UNSUPPORTED; }
};

std::vector<SPair>* g_paoDispatched = nullptr;

int32_t Record(XInterruptHandler& handler)
{
    g_paoDispatched->emplace_back(handler.m_eType, handler.m_uiSource);
    return 0;
}

// A handler whose source fires again while its first call runs.
struct SReRaise
{
    SimKv5Interrupts* m_poChip;
    int m_iCalls;
};

int32_t ReRaise(XInterruptHandler& handler)
{
    SReRaise& context = *static_cast<SReRaise*>(handler.m_pvUserObject);
    if (++context.m_iCalls == 1)
        context.m_poChip->Raise(handler.m_eType, handler.m_uiSource);
    return 0;
}

class XInterruptAlgo_Kv5Test : public testing::TestWithParam<bool>
{
protected:
    XInterruptAlgo_Kv5Test()
        : os(nullptr), chip(regs), hw(regs), algo(new XInterruptAlgo_Kv5(hw, GetParam() ? 1 : 0)), mgr(os, algo)
    {
        g_paoDispatched = &dispatched;
    }
    ~XInterruptAlgo_Kv5Test() override { g_paoDispatched = nullptr; }

    bool Primary() const { return GetParam(); }
    uint32_t Ien(uint32_t group) const { return SimKv5Interrupts::EnableOffset(group, Primary()); }

    // Registers and enables handlers for every source of every type.
    void HandleEverything()
    {
        for (int type = 0; type < XInterruptHandler::sc_iNbOfTypes; ++type)
        {
            for (unsigned source = 0; source < mgr.GetNbOfSources(static_cast<EType>(type)); ++source)
            {
                handlers.emplace_back(new XInterruptHandler(Record, nullptr, static_cast<EType>(type), source, 0));
                ASSERT_EQ(0, mgr.AddHandler(handlers.back().get()));
                mgr.EnableHandler(handlers.back().get());
            }
        }
        mgr.Enable();
    }

    OsServices os;
    SimRegFile regs;
    SimKv5Interrupts chip;
    SimHwAccess hw;
    std::vector<std::unique_ptr<XInterruptHandler>> handlers; // outlive the manager
    XInterruptAlgo_Kv5* algo;
    XInterruptMgr mgr;
    std::vector<SPair> dispatched;
};

TEST_P(XInterruptAlgo_Kv5Test, EnableSetsOneBitOfTheInterfacesEnableRegister)
{
    struct SCase
    {
        int type;
        unsigned source;
        uint32_t reg; // primary offset
        uint32_t bit;
    };
    const SCase cases[] = {
        {0, 2, 0x6C4, 2},    {1, 3, 0x6C4, 7},  {2, 1, 0x6C0, 1},  {3, 1, 0x6C0, 9},   {4, 0, 0x6C0, 12},
        {5, 3, 0x6C0, 19},   {6, 0, 0x6C0, 20}, {7, 2, 0x6C0, 26}, {8, 3, 0x6C0, 31},  {9, 2, 0x6E8, 31},
        {10, 17, 0x6E0, 17}, {13, 0, 0x6EC, 0}, {14, 7, 0x6C8, 7}, {15, 0, 0x6C8, 24}, {16, 23, 0x6DC, 23},
    };
    uint32_t other = Primary() ? SimKv5Interrupts::sc_uiSecondInterface : 0;
    uint32_t own = Primary() ? 0 : SimKv5Interrupts::sc_uiSecondInterface;
    for (const SCase& c : cases)
    {
        regs.Poke(c.reg + own, 0x0);
        regs.Poke(c.reg + other, 0x0);
        EXPECT_EQ(1, algo->EnableInterrupt(static_cast<EType>(c.type), c.source));
        EXPECT_EQ(1u << c.bit, regs.Peek(c.reg + own)) << "type " << c.type;
        EXPECT_EQ(0u, regs.Peek(c.reg + other)) << "type " << c.type;
        regs.Poke(c.reg + own, 0xFFFFFFFF);
        EXPECT_EQ(1, algo->DisableInterrupt(static_cast<EType>(c.type), c.source));
        EXPECT_EQ(~(1u << c.bit), regs.Peek(c.reg + own)) << "type " << c.type;
    }
}

// Two sources of one enable register switched on two threads (two video
// outputs enabled side by side): the first switch is held between its read
// and its write of the register while the second is made. The second must
// not wait for the first, and both must be in the register at the end.
TEST_P(XInterruptAlgo_Kv5Test, SwitchesOfSourcesSharingAnEnableRegisterOnTwoThreadsKeepEachOther)
{
    struct SRow
    {
        const char* m_pszName;
        EType m_eFirstType;
        unsigned m_uiFirstSource;
        bool m_bFirstOn; // the first switch enables its handler, else disables it
        EType m_eSecondType;
        unsigned m_uiSecondSource;
        uint32_t m_uiReg; // primary offset
        uint32_t m_uiExpected;
    };
    const SRow rows[] = {
        {"vertical blanks of CRTC 0 and 1 (PCI_DEM2IEN)", XInterruptHandler::eCrtcVDisplayEnd, 0, true,
         XInterruptHandler::eCrtcVDisplayEnd, 1, 0x6C4, 0x3},
        {"vertical line of CRTC 2 and vertical blank of CRTC 3", XInterruptHandler::eCrtcVLine, 2, true,
         XInterruptHandler::eCrtcVDisplayEnd, 3, 0x6C4, 0x48},
        {"a field and a flip (PCI_DEMIEN)", XInterruptHandler::eCrtcField, 0, true, XInterruptHandler::ePrimaryFlip, 1,
         0x6C0, 0x201},
        {"a pin group and a sense line (PCI_MISCIEN)", XInterruptHandler::eGpioGroup, 0, true,
         XInterruptHandler::eDisplaySense, 1, 0x6C8, 0x2000001},
        {"an FPGA surface and the input's vertical sync (PCI_DEMIN0IEN)", XInterruptHandler::eFpgaPort0Surface, 0, true,
         XInterruptHandler::eVideoInVSync, 0, 0x6E0, 0x80000001},
        {"two software interrupts (PCI_SOFTIEN)", XInterruptHandler::eSoftware, 21, true, XInterruptHandler::eSoftware,
         22, 0x6DC, 0x600000},
        {"CRTC 0 disabled beside CRTC 1 enabled", XInterruptHandler::eCrtcVDisplayEnd, 0, false,
         XInterruptHandler::eCrtcVDisplayEnd, 1, 0x6C4, 0x2},
        {"one pin of a group disabled beside another pin of the group enabled", XInterruptHandler::eGpioGroup, 2, false,
         XInterruptHandler::eGpioGroup, 2, 0x6C8, 0x4},
    };
    const uint32_t own = Primary() ? 0 : SimKv5Interrupts::sc_uiSecondInterface;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        SimRegFile rowRegs;
        SimHeldRegAccess held(rowRegs);
        SimHwAccess rowHw(held);
        XInterruptMgr rowMgr(os, new XInterruptAlgo_Kv5(rowHw, Primary() ? 1 : 0));
        XInterruptHandler first(Record, nullptr, row.m_eFirstType, row.m_uiFirstSource, 0);
        XInterruptHandler second(Record, nullptr, row.m_eSecondType, row.m_uiSecondSource, 0);
        ASSERT_EQ(0, rowMgr.AddHandler(&first));
        ASSERT_EQ(0, rowMgr.AddHandler(&second));
        if (!row.m_bFirstOn)
            rowMgr.EnableHandler(&first);
        rowMgr.Enable();

        held.Arm(row.m_uiReg + own);
        std::thread firstSwitch(
            [&]
            {
                if (row.m_bFirstOn)
                    rowMgr.EnableHandler(&first);
                else
                    rowMgr.DisableHandler(&first);
            });
        held.WaitEntered();
        // The second switch runs beside the held one; past the failure bound
        // the hold is opened so that the row ends.
        std::future<void> secondSwitch = std::async(std::launch::async, [&] { rowMgr.EnableHandler(&second); });
        const bool inTime = secondSwitch.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        held.Open();
        secondSwitch.get();
        firstSwitch.join();
        EXPECT_TRUE(inTime) << "the second switch waited for the first";
        EXPECT_EQ(row.m_uiExpected, rowRegs.Peek(row.m_uiReg + own)) << "a switch wrote back a value without the other";
        EXPECT_EQ(row.m_bFirstOn ? 1u : 0u, first.m_bIsEnabled.load() != 0 ? 1u : 0u);
        const unsigned firstCount = row.m_bFirstOn ? 1 : 0;
        if (row.m_eFirstType == row.m_eSecondType && row.m_uiFirstSource == row.m_uiSecondSource)
            EXPECT_EQ(firstCount + 1, rowMgr.GetEnableCount(row.m_eSecondType, row.m_uiSecondSource));
        else
        {
            EXPECT_EQ(firstCount, rowMgr.GetEnableCount(row.m_eFirstType, row.m_uiFirstSource));
            EXPECT_EQ(1u, rowMgr.GetEnableCount(row.m_eSecondType, row.m_uiSecondSource));
        }
        rowMgr.Disable();
    }
}

// A handler disabled and enabled again by a callback earlier in the pass
// (a pin's owner stopping and starting it) gets what the pass finds pending
// for it, read before the switch or after it: the read cleared it in the
// chip, so an edge dropped there would be lost for good, and a device holding
// its line until it is served would stay silent. The callback of the first
// source switches pin group 1; pin group 0 brings the misc group into the
// pass.
TEST_P(XInterruptAlgo_Kv5Test, AHandlerSwitchedEarlierInThePassGetsWhatALaterStatusReadFinds)
{
    struct SSwitcher
    {
        XInterruptMgr* m_poMgr;
        XInterruptHandler* m_poSwitched;
        SimKv5Interrupts* m_poChip;
        bool m_bRaiseAfterEnable;
        static int32_t Call(XInterruptHandler& handler)
        {
            SSwitcher& self = *static_cast<SSwitcher*>(handler.m_pvUserObject);
            self.m_poMgr->DisableHandler(self.m_poSwitched);
            self.m_poMgr->EnableHandler(self.m_poSwitched);
            if (self.m_bRaiseAfterEnable)
                self.m_poChip->Raise(self.m_poSwitched->m_eType, self.m_poSwitched->m_uiSource);
            return Record(handler);
        }
    };
    struct SRow
    {
        const char* m_pszName;
        EType m_eFirstType; // the switching callback's source
        unsigned m_uiFirstSource;
        bool m_bPendingBeforePass; // group 1 raised before the pass
        bool m_bRaiseAfterEnable;  // group 1 raised by the callback after its enable
        size_t m_uiGroup1Calls;
    };
    const SRow rows[] = {
        {"raised after the enable, read later in the pass", XInterruptHandler::eCrtcField, 0, false, true, 1},
        {"pending before the disable, read after the enable", XInterruptHandler::eCrtcField, 0, true, false, 1},
        {"read in the same status read as the switching source, dispatched after the enable",
         XInterruptHandler::eGpioGroup, 0, true, false, 1},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        dispatched.clear();
        SimRegFile rowRegs;
        SimKv5Interrupts rowChip(rowRegs);
        SimHwAccess rowHw(rowRegs);
        XInterruptMgr rowMgr(os, new XInterruptAlgo_Kv5(rowHw, Primary() ? 1 : 0));
        XInterruptHandler group1(Record, nullptr, XInterruptHandler::eGpioGroup, 1, 0);
        SSwitcher switcher = {&rowMgr, &group1, &rowChip, row.m_bRaiseAfterEnable};
        XInterruptHandler first(&SSwitcher::Call, &switcher, row.m_eFirstType, row.m_uiFirstSource, 0);
        XInterruptHandler group0(Record, nullptr, XInterruptHandler::eGpioGroup, 0, 0);
        for (XInterruptHandler* handler : {&first, &group1, &group0})
        {
            ASSERT_EQ(0, rowMgr.AddHandler(handler));
            rowMgr.EnableHandler(handler);
        }
        rowMgr.Enable();
        rowChip.Raise(row.m_eFirstType, row.m_uiFirstSource);
        rowChip.Raise(XInterruptHandler::eGpioGroup, 0);
        if (row.m_bPendingBeforePass)
            rowChip.Raise(XInterruptHandler::eGpioGroup, 1);
        EXPECT_EQ(1, rowMgr.OnInterrupt());
        size_t group1Calls = 0;
        for (const SPair& pair : dispatched)
            if (pair == SPair(XInterruptHandler::eGpioGroup, 1))
                ++group1Calls;
        EXPECT_EQ(row.m_uiGroup1Calls, group1Calls) << "an interrupt the pass read was dropped";
        EXPECT_EQ(0u, rowChip.GetPending(SimKv5Interrupts::eGroupMisc));
        rowMgr.Disable();
    }
}

// A line switched off and on by another thread while a pass is between its
// look at the group's enable register and its read of the group's status
// (held at the enable register's read): the edge that read finds is cleared
// in the chip, so the handler, enabled again when it is dispatched, must get
// it, or an edge-triggered line never raises it again.
TEST_P(XInterruptAlgo_Kv5Test, ALineSwitchedOffAndOnBeforeTheStatusReadGetsTheEdgeThatReadFinds)
{
    const uint32_t own = Primary() ? 0 : SimKv5Interrupts::sc_uiSecondInterface;
    SimRegFile rowRegs;
    SimKv5Interrupts rowChip(rowRegs);
    SimHeldRegAccess held(rowRegs);
    SimHwAccess rowHw(held);
    XInterruptMgr rowMgr(os, new XInterruptAlgo_Kv5(rowHw, Primary() ? 1 : 0));
    XInterruptHandler line(Record, nullptr, XInterruptHandler::eGpioGroup, 1, 0);
    ASSERT_EQ(0, rowMgr.AddHandler(&line));
    rowMgr.EnableHandler(&line);
    rowMgr.Enable();
    rowChip.Raise(XInterruptHandler::eGpioGroup, 1);
    held.Arm(0x6C8 + own); // the misc group's enable register
    std::thread pass([&] { rowMgr.OnInterrupt(); });
    held.WaitEntered();
    rowMgr.DisableHandler(&line);
    rowMgr.EnableHandler(&line);
    held.Open();
    pass.join();
    EXPECT_EQ((std::vector<SPair>{{XInterruptHandler::eGpioGroup, 1}}), dispatched)
        << "the edge read after the switch was cleared and not dispatched";
    EXPECT_EQ(0u, rowChip.GetPending(SimKv5Interrupts::eGroupMisc));
    rowMgr.Disable();
}

TEST_P(XInterruptAlgo_Kv5Test, SourcesBeyondTheBoundAreRefusedWithoutWriting)
{
    regs.ClearAccessLog();
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, algo->EnableInterrupt(XInterruptHandler::eSoftware, 24));
    EXPECT_EQ(0, algo->EnableInterrupt(XInterruptHandler::eFpgaPort0Surface, 18));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    EXPECT_EQ(0, algo->EnableInterrupt(static_cast<EType>(17), 0));
    EXPECT_TRUE(regs.GetWriteLog().empty());
}

TEST_P(XInterruptAlgo_Kv5Test, NumberOfSourcesPerType)
{
    const unsigned expected[17] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 18, 18, 18, 18, 8, 8, 24};
    for (int type = 0; type < 17; ++type)
        EXPECT_EQ(expected[type], algo->GetNbOfInterrupt(static_cast<EType>(type)));
}

TEST_P(XInterruptAlgo_Kv5Test, DecodingDispatchesInGroupAndBitOrderAndClearsOnce)
{
    HandleEverything();
    struct SCase
    {
        const char* name;
        std::vector<SPair> raised;                         // in any order
        std::vector<SPair> dispatched;                     // in decoding order
        std::vector<std::pair<uint32_t, uint32_t>> clears; // (clear offset, mask), in order
    };
    const std::vector<SCase> cases = {
        {"display engine", {{3, 3}, {2, 2}}, {{2, 2}, {3, 3}}, {{0x740, 0x804}}},
        {"input 1", {{9, 1}, {11, 5}}, {{11, 5}, {9, 1}}, {{0x764, (1u << 31) | (1u << 5)}}},
        {"group order",
         {{16, 21}, {9, 3}, {14, 1}, {1, 0}, {8, 3}},
         {{8, 3}, {1, 0}, {14, 1}, {16, 21}, {9, 3}},
         {{0x740, 1u << 31}, {0x744, 1u << 4}, {0x748, 1u << 1}, {0x75C, 1u << 21}, {0x76C, 1u << 31}}},
        {"misc", {{15, 7}, {14, 0}}, {{14, 0}, {15, 7}}, {{0x748, (1u << 31) | 1u}}},
    };
    for (const SCase& c : cases)
    {
        dispatched.clear();
        for (const SPair& p : c.raised)
            ASSERT_TRUE(chip.Raise(static_cast<EType>(p.first), p.second));
        regs.ClearAccessLog();
        EXPECT_EQ(1, algo->HandleInterrupt()) << c.name;
        EXPECT_EQ(c.dispatched, dispatched) << c.name;
        std::vector<std::pair<uint32_t, uint32_t>> clears;
        for (const SSimRegAccess& a : regs.GetWriteLog())
            clears.emplace_back(a.m_uiOffset, a.m_uiValue);
        EXPECT_EQ(c.clears, clears) << c.name;
        // Reads: the summary of the interface first, then per group the
        // interface's enable register and the common status register.
        std::vector<SSimRegAccess> log = regs.GetAccessLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(SimKv5Interrupts::SummaryOffset(Primary()), log[0].m_uiOffset);
        EXPECT_FALSE(log[0].m_bWrite);
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(Ien(0x700 <= log[2].m_uiOffset ? (log[2].m_uiOffset - 0x700) / 4 : 0), log[1].m_uiOffset) << c.name;
        for (uint32_t g = 0; g < SimKv5Interrupts::sc_uiNbOfGroups; ++g)
            EXPECT_EQ(0u, chip.GetPending(g)) << c.name << " group " << g;
    }
}

// The pending bits read are cleared before their handlers run: an edge raised
// while a handler runs stays pending and the next pass dispatches it.
TEST_P(XInterruptAlgo_Kv5Test, EdgeRaisedWhileItsHandlerRunsStaysPendingForTheNextPass)
{
    struct SCase
    {
        const char* name;
        int type;
        unsigned source;
        uint32_t group;
        uint32_t bit;
    };
    const SCase cases[] = {
        {"display engine", 2, 1, SimKv5Interrupts::eGroupDem, 1},
        {"display engine 2", 1, 3, SimKv5Interrupts::eGroupDem2, 7},
        {"misc", 15, 7, SimKv5Interrupts::eGroupMisc, 31},
        {"software", 16, 21, SimKv5Interrupts::eGroupSoft, 21},
        {"input 2 surface", 12, 17, SimKv5Interrupts::eGroupDemIn0 + 2, 17},
        {"input 3 vertical sync", 9, 3, SimKv5Interrupts::eGroupDemIn0 + 3, 31},
    };
    std::vector<SReRaise> contexts(sizeof(cases) / sizeof(cases[0]), SReRaise{&chip, 0});
    for (size_t i = 0; i < contexts.size(); ++i)
    {
        handlers.emplace_back(
            new XInterruptHandler(ReRaise, &contexts[i], static_cast<EType>(cases[i].type), cases[i].source, 0));
        ASSERT_EQ(0, mgr.AddHandler(handlers.back().get()));
        mgr.EnableHandler(handlers.back().get());
    }
    mgr.Enable();
    for (size_t i = 0; i < contexts.size(); ++i)
    {
        const SCase& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(chip.Raise(static_cast<EType>(c.type), c.source));
        regs.ClearAccessLog();
        EXPECT_EQ(1, algo->HandleInterrupt());
        EXPECT_EQ(1, contexts[i].m_iCalls);
        // Exactly the bit read was written to the clear register, before the call.
        std::vector<SSimRegAccess> writes = regs.GetWriteLog();
        ASSERT_EQ(1u, writes.size());
        EXPECT_EQ(SimKv5Interrupts::ClearOffset(c.group), writes[0].m_uiOffset);
        EXPECT_EQ(1u << c.bit, writes[0].m_uiValue);
        EXPECT_EQ(1u << c.bit, chip.GetPending(c.group));

        EXPECT_EQ(1, algo->HandleInterrupt());
        EXPECT_EQ(2, contexts[i].m_iCalls);
        EXPECT_EQ(0u, chip.GetPending(c.group));
        EXPECT_EQ(0, algo->HandleInterrupt());
    }
}

TEST_P(XInterruptAlgo_Kv5Test, PendingBitThatIsNotEnabledStaysPending)
{
    HandleEverything();
    ASSERT_EQ(0, mgr.DisableHandler(handlers[2 * 4 + 0].get())); // type 2 source 0 off in hardware
    chip.Raise(XInterruptHandler::eCrtcField, 0);
    chip.Raise(XInterruptHandler::eCrtcField, 1);
    chip.SetPending(SimKv5Interrupts::eGroupMisc, 0x0000FF00); // I2C bits: not decoded here
    chip.Raise(XInterruptHandler::eGpioGroup, 2);
    regs.Poke(Ien(SimKv5Interrupts::eGroupMisc), regs.Peek(Ien(SimKv5Interrupts::eGroupMisc)) | 0xFF00);
    EXPECT_EQ(1, algo->HandleInterrupt());
    EXPECT_EQ((std::vector<SPair>{{2, 1}, {14, 2}}), dispatched);
    EXPECT_EQ(1u, chip.GetPending(SimKv5Interrupts::eGroupDem));
    EXPECT_EQ(0xFF00u, chip.GetPending(SimKv5Interrupts::eGroupMisc));
}

TEST_P(XInterruptAlgo_Kv5Test, AcknowledgedGroupsAndWatchdogs)
{
    HandleEverything();
    for (uint32_t g : {4u, 5u, 6u, 3u})
    {
        chip.SetEnable(g, Primary(), 0xFFFFFFFF);
        chip.SetPending(g, 0x00A5);
    }
    regs.ClearAccessLog();
    EXPECT_EQ(1, algo->HandleInterrupt());
    EXPECT_TRUE(dispatched.empty());
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const SSimRegAccess& a : regs.GetWriteLog())
        writes.emplace_back(a.m_uiOffset, a.m_uiValue);
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0x750, 0xA5}, {0x754, 0xA5}, {0x758, 0xA5}}), writes);
    EXPECT_EQ(0xA5u, chip.GetPending(3)); // watchdogs are not handled

    // Only the watchdog summary bit: one read, nothing else.
    regs.ClearAccessLog();
    EXPECT_EQ(0, algo->HandleInterrupt());
    EXPECT_EQ(1u, regs.GetAccessLog().size());
}

TEST_P(XInterruptAlgo_Kv5Test, NothingWithoutManager)
{
    XInterruptAlgo_Kv5 alone(hw, Primary() ? 1 : 0);
    chip.SetEnable(SimKv5Interrupts::eGroupSoft, Primary(), 1);
    chip.Raise(XInterruptHandler::eSoftware, 0);
    regs.ClearAccessLog();
    EXPECT_EQ(0, alone.HandleInterrupt());
    EXPECT_TRUE(regs.GetAccessLog().empty());
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, XInterruptAlgo_Kv5Test, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info)
                         { return std::string(info.param ? "Primary" : "Second"); });

// The polling manager over the simulated chip: a software interrupt raised
// through the chip's set register reaches its handler on the polling thread.
TEST(XInterruptMgr_callbackTest, PollingThreadDispatchesASoftwareInterrupt)
{
    OsServices os(nullptr);
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimHwAccess hw(regs);
    std::atomic<int> calls{0};
    XInterruptHandler handler(
        [](XInterruptHandler& h) -> int32_t
        {
            (*static_cast<std::atomic<int>*>(h.m_pvUserObject))++;
            return 0;
        },
        &calls, XInterruptHandler::eSoftware, 21, 0);
    {
        XInterruptAlgo_Kv5* algo = new XInterruptAlgo_Kv5(hw, 1);
        XInterruptMgr_callback mgr(os, algo);
        algo->Init();
        EXPECT_EQ(1, mgr.EnableInternalThread());
        EXPECT_EQ(0, mgr.EnableInternalThread());
        ASSERT_EQ(0, mgr.AddHandler(&handler));
        mgr.EnableHandler(&handler);
        mgr.Enable();
        EXPECT_EQ(1u << 21, regs.Peek(0x6DC));

        regs.Write(0x77Cu, 1u << 21);
        while (calls.load() == 0)
            OsServices::WaitMicroSeconds(1000);
        EXPECT_EQ(1, calls.load());
        EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupSoft));
        // The destructor stops the polling and deferred-call threads.
    }
    EXPECT_EQ(1, calls.load());
}

} // namespace XInterruptAlgo_Kv5Tests
