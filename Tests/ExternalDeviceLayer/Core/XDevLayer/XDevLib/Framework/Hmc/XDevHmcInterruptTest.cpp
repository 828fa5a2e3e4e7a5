// Controller 1's interrupt and counter service on the simulated firmware:
// enable tables and pair controls in its block, event dispatch from the
// shared counters through software interrupts 22 and 23, counter
// destinations and counter resets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SimClock.h"
#include "XDevHmcBoard.h"

namespace XDevHmcInterruptTests
{

typedef XInterruptHandler::EInterruptType EType;

constexpr uint64_t sc_uiCounterBus = 0x12345678ABCull;


TEST(XDevHmcInterruptTest, EnableWritesThePairControlAndMask)
{
    struct SCase
    {
        const char* m_szLabel;
        bool m_bDestination;
        uint32_t m_uiMaskWord0;
        uint8_t m_ucControl;
        uint8_t m_ucDest;
    };
    const SCase cases[] = {
        {"destination 5, mode 2", true, 0x00000000, 0x12, 5},
        {"no destination", false, 0x00000040, 0x00, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        HmcInterruptBoard b;
        uint32_t counts[64] = {};
        ASSERT_EQ(1, b.hmc->SetCounterHwAddr(sc_uiCounterBus, counts));
        if (c.m_bDestination)
        {
            ASSERT_EQ(1, b.hmc->SetCounterHwDestMode(1, 6, 5, LVideo_SubfieldMode_4));
        }
        b.Block1()[0x100 + 2 * (64 + 3) + 1] = 0x65; // stale control bits
        b.Block1()[0x100 + 2 * (64 + 3)] = 9;
        size_t messages = b.board.firmware.GetMessages(1).size();
        EXPECT_EQ(1, b.hmc->EnableInterrupt(XInterruptHandler::eFpgaPort1Surface, 6));
        EXPECT_EQ(messages + 1, b.board.firmware.GetMessages(1).size());
        EXPECT_EQ(c.m_uiMaskWord0, b.FpgaMask(1, 0));
        EXPECT_EQ(c.m_ucControl, b.PairControl(1, 6));
        EXPECT_EQ(c.m_ucDest, b.PairDest(1, 6));
        if (c.m_bDestination)
        {
            EXPECT_EQ(((sc_uiCounterBus >> 12) & 0x0FFFFFFF) | 0x20000000, Rd32(b.Block1() + 0xC0));
            EXPECT_EQ(0xABCu, Rd16(b.Block1() + 0xC4));
            EXPECT_EQ(6u, Rd16(b.Block1() + 0xC6));
        }
        // Either way the count or the mask needs the FPGA handler.
        EXPECT_EQ(1, b.mgr->GetHandlers()[1]->m_bIsEnabled.load());
    }
}

TEST(XDevHmcInterruptTest, MiscAndDisplaySourcesUseTheirEnableFields)
{
    HmcInterruptBoard b;
    struct SCase
    {
        EType m_eType;
        uint32_t m_uiSource;
        uint32_t m_uiByte;
        uint8_t m_ucValue;
    };
    const SCase cases[] = {
        {XInterruptHandler::eCrtcField, 1, 0xE0, 0x02},       {XInterruptHandler::eCrtcVLine, 2, 0xE0, 0x40},
        {XInterruptHandler::eCrtcVDisplayEnd, 3, 0xE1, 0x08}, {XInterruptHandler::ePrimaryFlip, 0, 0xE2, 0x01},
        {XInterruptHandler::eSfe1PrimaryFlip, 1, 0xE2, 0x20}, {XInterruptHandler::eSfe2PrimaryFlip, 2, 0xE3, 0x04},
        {XInterruptHandler::eOverlayFlip, 3, 0xE4, 0x08},     {XInterruptHandler::eSfe1OverlayFlip, 0, 0xE4, 0x10},
        {XInterruptHandler::eSfe2OverlayFlip, 1, 0xE5, 0x02}, {XInterruptHandler::eDisplaySense, 7, 0xE7, 0x80},
        {XInterruptHandler::eGpioGroup, 3, 0xEB, 0xFF},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_eType << " source " << c.m_uiSource);
        for (uint32_t i = 0xE0; i < 0xF0; ++i)
            b.Block1()[i] = 0;
        b.mgr->GetHandlers()[0]->m_bIsEnabled = 0;
        EXPECT_EQ(1, b.hmc->EnableInterrupt(c.m_eType, c.m_uiSource));
        EXPECT_EQ(c.m_ucValue, b.Block1()[c.m_uiByte]);
        EXPECT_EQ(1, b.mgr->GetHandlers()[0]->m_bIsEnabled.load()); // the misc handler
        EXPECT_EQ(1, b.hmc->DisableInterrupt(c.m_eType, c.m_uiSource));
        EXPECT_EQ(0, b.Block1()[c.m_uiByte]);
        EXPECT_EQ(0, b.mgr->GetHandlers()[0]->m_bIsEnabled.load());
    }
}

TEST(XDevHmcInterruptTest, RefusesSourcesItDoesNotHave)
{
    HmcInterruptBoard b;
    struct SCase
    {
        EType m_eType;
        uint32_t m_uiSource;
    };
    const SCase cases[] = {
        {XInterruptHandler::eVideoInVSync, 0}, {XInterruptHandler::eSoftware, 0},
        {XInterruptHandler::eCrtcField, 4},    {XInterruptHandler::eFpgaPort3Surface, 128},
        {XInterruptHandler::eGpioGroup, 8},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.m_eType << " source " << c.m_uiSource);
        size_t messages = b.board.firmware.GetMessages(1).size();
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, b.hmc->EnableInterrupt(c.m_eType, c.m_uiSource));
        EXPECT_EQ(0, b.hmc->DisableInterrupt(c.m_eType, c.m_uiSource));
        EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(messages, b.board.firmware.GetMessages(1).size());
    }
    EXPECT_EQ(4u, b.hmc->GetNbOfInterrupt(XInterruptHandler::eSfe2OverlayFlip));
    EXPECT_EQ(0u, b.hmc->GetNbOfInterrupt(XInterruptHandler::eVideoInVSync));
    EXPECT_EQ(128u, b.hmc->GetNbOfInterrupt(XInterruptHandler::eFpgaPort2Surface));
    EXPECT_EQ(8u, b.hmc->GetNbOfInterrupt(XInterruptHandler::eDisplaySense));
    EXPECT_EQ(0u, b.hmc->GetNbOfInterrupt(XInterruptHandler::eSoftware));
}

TEST(XDevHmcInterruptTest, SubFieldModeMasksTheLowCountBits)
{
    HmcInterruptBoard b;
    uint32_t counts[64] = {};
    ASSERT_EQ(1, b.hmc->SetCounterHwAddr(sc_uiCounterBus, counts));
    ASSERT_EQ(1, b.hmc->SetCounterHwDestMode(0, 4, 1, LVideo_SubfieldMode_2));
    b.Handle(XInterruptHandler::eFpgaPort0Surface, 4);
    b.Handle(XInterruptHandler::eFpgaPort2Surface, 100);
    b.mgr->Enable();
    EXPECT_EQ(0x00800000u, b.board.regs.Peek(0x6DC) & 0x00C00000); // software interrupt 23 on

    struct SStep
    {
        uint32_t m_uiFpga;
        uint32_t m_uiSource;
        uint8_t m_ucDelta;
        std::vector<SDispatch> m_aoExpected;
    };
    const std::vector<SStep> steps = {
        {0, 4, 4, {{10, 4}}}, // 0 to 4
        {0, 4, 1, {}},        // 4 to 5: only the low bit changed
        {0, 4, 1, {{10, 4}}}, // 5 to 6
        {2, 100, 1, {{12, 100}}},
        {2, 100, 1, {{12, 100}}}, // mode 0 for a pair without destination
    };
    for (const SStep& step : steps)
    {
        b.dispatched.clear();
        b.board.firmware.BumpFpgaCount(step.m_uiFpga, step.m_uiSource, step.m_ucDelta);
        EXPECT_EQ(1, b.mgr->OnInterrupt());
        EXPECT_EQ(step.m_aoExpected, b.dispatched);
        EXPECT_EQ(0u, b.board.chip.GetPending(SimKv5Interrupts::eGroupSoft));
    }
}

TEST(XDevHmcInterruptTest, MiscCountersDispatchInOrder)
{
    HmcInterruptBoard b;
    b.Handle(XInterruptHandler::eGpioGroup, 2);
    b.Handle(XInterruptHandler::eDisplaySense, 1);
    b.Handle(XInterruptHandler::eCrtcVDisplayEnd, 1);
    b.Handle(XInterruptHandler::eSfe2OverlayFlip, 0);
    b.Handle(XInterruptHandler::eCrtcField, 0);
    b.Handle(XInterruptHandler::eOverlayFlip, 0);
    b.mgr->Enable();
    EXPECT_EQ(0x00400000u, b.board.regs.Peek(0x6DC) & 0x00C00000); // software interrupt 22 on
    // Bytes: type 14 source 2 (64 + 17), type 15 source 1 (57), type 0 source
    // 1 (9), type 8 source 0 (40), type 2 source 0 (0), type 4 source 0 (32).
    for (uint32_t byte : {81u, 57u, 9u, 40u, 0u, 32u})
        b.board.firmware.BumpMiscCount(byte);
    EXPECT_EQ(1, b.mgr->OnInterrupt());
    EXPECT_EQ((std::vector<SDispatch>{{2, 0}, {4, 0}, {8, 0}, {0, 1}, {15, 1}, {14, 2}}), b.dispatched);
    // Every count is now the last seen one.
    b.dispatched.clear();
    b.board.firmware.BumpMiscCount(3); // type 2 source 3: no handler, nothing reaches anyone
    EXPECT_EQ(1, b.mgr->OnInterrupt());
    EXPECT_TRUE(b.dispatched.empty());
}

TEST(XDevHmcInterruptTest, DisablingOneSourceOfAPairKeepsTheOthersDestination)
{
    HmcInterruptBoard b;
    uint32_t counts[64] = {};
    ASSERT_EQ(1, b.hmc->SetCounterHwAddr(sc_uiCounterBus, counts));
    ASSERT_EQ(1, b.hmc->SetCounterHwDestMode(0, 4, 7, LVideo_SubfieldMode_2));
    XInterruptHandler* fpga = b.mgr->GetHandlers()[1];
    ASSERT_EQ(1, b.hmc->EnableInterrupt(XInterruptHandler::eFpgaPort0Surface, 4));
    ASSERT_EQ(1, b.hmc->EnableInterrupt(XInterruptHandler::eFpgaPort0Surface, 5));
    EXPECT_EQ(0x11, b.PairControl(0, 4));

    ASSERT_EQ(1, b.hmc->DisableInterrupt(XInterruptHandler::eFpgaPort0Surface, 4));
    EXPECT_EQ(0x11, b.PairControl(0, 4));
    EXPECT_EQ(1, fpga->m_bIsEnabled.load());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, b.hmc->SetCounterHwDestMode(0, 4, 7, LVideo_SubfieldMode_2));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("XDevHmc::SetCounterHwDestMode: Trying to program counter "
                                                          "while interrupt is active (FPGA 0.4, Dest=7, Mode=1)\n"));

    ASSERT_EQ(1, b.hmc->DisableInterrupt(XInterruptHandler::eFpgaPort0Surface, 5));
    EXPECT_EQ(0x01, b.PairControl(0, 4));
    EXPECT_EQ(0, fpga->m_bIsEnabled.load());
    EXPECT_EQ(1, b.hmc->SetCounterHwDestMode(0, 4, 7, LVideo_SubfieldMode_2));
    EXPECT_GE(b.hmc->GetNbOfCounterDest(), 8);
    EXPECT_EQ(1, b.hmc->ClearCounterHwDestMode(0, 5));
    EXPECT_EQ(0, b.hmc->GetNbOfCounterDest());
}

TEST(XDevHmcInterruptTest, CounterDestinationChecksAndSubFieldTables)
{
    HmcInterruptBoard old(1, 0x0200);
    uint32_t counts[64] = {};
    EXPECT_EQ(0, old.hmc->SetCounterHwAddr(sc_uiCounterBus, counts));
    EXPECT_EQ(0, old.hmc->IsSubFieldModeSupported());
    EXPECT_EQ(0, old.hmc->IsCounterRstSupported());

    HmcInterruptBoard b;
    EXPECT_EQ(1, b.hmc->IsCounterRstSupported());
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, b.hmc->SetCounterHwDestMode(4, 0, 0, LVideo_SubfieldMode_1));
    EXPECT_EQ(0, b.hmc->SetCounterHwDestMode(0, 0, 64, LVideo_SubfieldMode_1));
    EXPECT_EQ(0, b.hmc->ClearCounterHwDestMode(0, 128));
    EXPECT_EQ(1u, XDevHmc::GetSubFieldDiv(static_cast<LVideo_SubfieldMode>(7)));
    EXPECT_EQ(0xFFFFFFFFu, XDevHmc::GetSubFieldMask(static_cast<LVideo_SubfieldMode>(5)));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos,
              out.find("XDevHmc::SetCounterHwDestMode: Invalid parameters (FPGA 4.0, Dest=0, Mode=0)\n"));
    EXPECT_NE(std::string::npos,
              out.find("XDevHmc::SetCounterHwDestMode: Invalid parameters (FPGA 0.0, Dest=64, Mode=0)\n"));
    EXPECT_NE(std::string::npos, out.find("XDevHmc::ClearCounterHwDestMode: Invalid parameters (FPGA 0.128)\n"));
    EXPECT_NE(std::string::npos, out.find("XDevHmc::GetSubFieldDiv: Invalid SubFieldMode value (7)\n"));
    EXPECT_NE(std::string::npos, out.find("XDevHmc::GetSubFieldMask: Invalid SubFieldMode value (5)\n"));
    const uint32_t divs[] = {1, 2, 4, 8, 16};
    const uint32_t masks[] = {0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFC, 0xFFFFFFF8, 0xFFFFFFF0};
    for (uint32_t m = 0; m < 5; ++m)
    {
        EXPECT_EQ(divs[m], XDevHmc::GetSubFieldDiv(static_cast<LVideo_SubfieldMode>(m)));
        EXPECT_EQ(masks[m], XDevHmc::GetSubFieldMask(static_cast<LVideo_SubfieldMode>(m)));
    }
}

TEST(XDevHmcInterruptTest, ResetCounterClearsBothSourcesOfThePair)
{
    HmcInterruptBoard b;
    uint32_t counts[64] = {};
    ASSERT_EQ(1, b.hmc->SetCounterHwAddr(sc_uiCounterBus, counts));
    ASSERT_EQ(1, b.hmc->SetCounterHwDestMode(2, 9, 3, LVideo_SubfieldMode_1));
    counts[3] = 77;
    XBuffer table;
    volatile uint8_t* mapped = nullptr;
    ASSERT_EQ(LStatus_OK, b.hmc->GetFpgaTable(2, table, mapped));
    uint8_t* area = b.Block1() + 0x800 + 0x100;
    for (uint32_t s = 7; s <= 10; ++s)
    {
        mapped[0x80 + s] = 0x5A;
        area[s] = 0xA5;
    }
    size_t messages = b.board.firmware.GetMessages(1).size();
    EXPECT_EQ(1, b.hmc->ResetFpgaInterruptCounter(2, 9));
    EXPECT_EQ(messages + 1, b.board.firmware.GetMessages(1).size());
    EXPECT_EQ(0, b.PairControl(2, 9) & 0x60);
    const uint8_t tableExpected[] = {0x5A, 0, 0, 0x5A};
    const uint8_t areaExpected[] = {0xA5, 0, 0, 0xA5};
    for (uint32_t s = 7; s <= 10; ++s)
    {
        EXPECT_EQ(tableExpected[s - 7], mapped[0x80 + s]);
        EXPECT_EQ(areaExpected[s - 7], area[s]);
    }
    EXPECT_EQ(0u, counts[3]);

    testing::internal::CaptureStdout();
    EXPECT_EQ(0, b.hmc->ResetFpgaInterruptCounter(4, 0));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
}

TEST(XDevHmcInterruptTest, UnacknowledgedControllerOneMessagesReachTheCaller)
{
    HmcInterruptBoard b;
    b.board.firmware.SetAckMode(1, SimHmcFirmware::eAckNever);
    SimClock clock;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_TIMEOUT, b.hmc->EnableInterrupt(XInterruptHandler::eCrtcField, 0));
    EXPECT_EQ(LStatus_TIMEOUT, b.hmc->DisableInterrupt(XInterruptHandler::eCrtcField, 0));
    EXPECT_EQ(LStatus_TIMEOUT, b.hmc->ResetFpgaInterruptCounter(0, 0));
    EXPECT_EQ(LStatus_TIMEOUT, b.hmc->KillInterruptManage(1));
    EXPECT_EQ(LStatus_TIMEOUT, b.hmc->ReloadConfig(1));
    EXPECT_EQ(5, CountReports(testing::internal::GetCapturedStdout()));
}

TEST(XDevHmcInterruptTest, ReleaseClearsTheControllersSoftwareInterrupts)
{
    HmcInterruptBoard b;
    b.Handle(XInterruptHandler::eCrtcField, 0);
    b.Handle(XInterruptHandler::eFpgaPort0Surface, 0);
    b.mgr->Enable();
    EXPECT_EQ(0x00C00000u, b.board.regs.Peek(0x6DC) & 0x00C00000);
    EXPECT_EQ(LStatus_OK, b.hmc->DeAllocatedData(1));
    EXPECT_EQ(0u, b.board.regs.Peek(0x6DC) & 0x00C00000);
    // Nothing more is dispatched from a released block.
    b.board.chip.Raise(XInterruptHandler::eSoftware, 23);
    b.dispatched.clear();
    testing::internal::CaptureStdout();
    b.mgr->OnInterrupt();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(b.dispatched.empty());
}

// A failed device stage deletes the managers it gave the device: detached,
// the device takes its handlers out of the interrupt manager and gives its
// data buffer back to the buffer manager, and holds neither afterwards.
TEST(XDevHmcInterruptTest, DetachedFromItsManagersTheDeviceGivesTheirPartsBack)
{
    HmcInterruptBoard b;
    ASSERT_EQ(2, b.mgr->GetHandlers().GetCount()); // the misc and FPGA handlers
    ASSERT_EQ(1, b.board.memory.GetLiveCount());
    EXPECT_EQ(LStatus_OK, b.hmc->SetInterruptHandler(nullptr));
    EXPECT_EQ(0, b.mgr->GetHandlers().GetCount());
    EXPECT_EQ(LStatus_OK, b.hmc->SetBufferMgr(nullptr));
    EXPECT_EQ(0, b.board.memory.GetLiveCount());
    EXPECT_EQ(0, b.hmc->IsDataAllocated());
    // Without a buffer manager the next reset reports that it has none.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, b.hmc->Reset(1));
    EXPECT_LE(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, b.board.memory.GetLiveCount());
    // Detaching twice changes nothing.
    EXPECT_EQ(LStatus_OK, b.hmc->SetInterruptHandler(nullptr));
    EXPECT_EQ(LStatus_OK, b.hmc->SetBufferMgr(nullptr));
}

// The controller switches its handlers without holding the interrupt mutex:
// a thread disabling the last FPGA source waits for the FPGA handler's
// callbacks in the running pass, and a callback there enables another FPGA
// source (through the manager, which takes the mutex) without waiting out the
// mutex's time-out and being refused.
TEST(XDevHmcInterruptTest, DisablingTheLastFpgaSourceWaitsForThePassWithoutTheInterruptMutex)
{
    HmcInterruptBoard b;
    struct SContext
    {
        XInterruptMgr* m_poMgr;
        XInterruptHandler* m_poOther;
        std::atomic<bool> m_bEntered{false};
        std::atomic<bool> m_bGo{false};
    } context;
    XInterruptHandler source(
        [](XInterruptHandler& handler) -> int32_t
        {
            SContext* c = static_cast<SContext*>(handler.m_pvUserObject);
            c->m_bEntered = true;
            while (!c->m_bGo.load())
                std::this_thread::yield();
            // A pass-through output starting on the polling thread.
            c->m_poMgr->EnableHandler(c->m_poOther);
            return 0;
        },
        &context, XInterruptHandler::eFpgaPort0Surface, 4, 0);
    XInterruptHandler other(nullptr, nullptr, XInterruptHandler::eFpgaPort0Surface, 6, 0);
    context.m_poMgr = b.mgr.get();
    context.m_poOther = &other;
    ASSERT_EQ(LStatus_OK, b.mgr->AddHandler(&source));
    ASSERT_EQ(LStatus_OK, b.mgr->AddHandler(&other));
    b.mgr->EnableHandler(&source);
    b.mgr->Enable();
    XInterruptHandler& fpgaHandler = *b.mgr->GetHandlers()[1];
    ASSERT_EQ(1, fpgaHandler.m_bIsEnabled.load());

    b.board.firmware.BumpFpgaCount(0, 4, 1);
    std::thread pass([&] { b.mgr->OnInterrupt(); });
    while (!context.m_bEntered.load())
        std::this_thread::yield();
    // An application stopping the capture of the last FPGA source.
    std::thread application([&] { b.mgr->DisableHandler(&source); });
    while (fpgaHandler.m_bIsEnabled.load() != 0)
        std::this_thread::yield();
    testing::internal::CaptureStdout();
    context.m_bGo = true;
    application.join();
    pass.join();
    EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0x40u, b.FpgaMask(0, 0)) << "the callback's source was refused";
    EXPECT_EQ(1, fpgaHandler.m_bIsEnabled.load()) << "the FPGA handler is off while a source needs it";
    EXPECT_EQ(0, source.m_bIsEnabled.load());
    b.mgr->DisableHandler(&other);
    EXPECT_EQ(0, fpgaHandler.m_bIsEnabled.load());
    b.mgr->Disable();
    b.mgr->RemoveHandler(&source);
    b.mgr->RemoveHandler(&other);
}

// A counter reset on the application's thread meets a dispatch of the FPGA
// notification on the polling thread, held in the source's callback: the
// dispatch must not store the count it read before the reset over the reset
// one, or the source's later counts are compared with a stale value and an
// interrupt whose count meets it is not dispatched.
TEST(XDevHmcInterruptTest, ACounterResetDuringAnFpgaDispatchKeepsEveryLaterInterrupt)
{
    HmcInterruptBoard b;
    struct SHold
    {
        std::atomic<int> m_iCalls{0};
        std::atomic<bool> m_bEntered{false};
        std::atomic<bool> m_bGo{false};
    } hold;
    XInterruptHandler source(
        [](XInterruptHandler& handler) -> int32_t
        {
            SHold* h = static_cast<SHold*>(handler.m_pvUserObject);
            if (++h->m_iCalls == 1)
            {
                h->m_bEntered = true;
                while (!h->m_bGo.load())
                    std::this_thread::yield();
            }
            return 0;
        },
        &hold, XInterruptHandler::eFpgaPort0Surface, 4, 0);
    ASSERT_EQ(LStatus_OK, b.mgr->AddHandler(&source));
    b.mgr->EnableHandler(&source);
    b.mgr->Enable();

    b.board.firmware.BumpFpgaCount(0, 4, 5);
    std::thread pass([&] { b.mgr->OnInterrupt(); });
    while (!hold.m_bEntered.load())
        std::this_thread::yield();
    EXPECT_EQ(1, b.hmc->ResetFpgaInterruptCounter(0, 4));
    hold.m_bGo = true;
    pass.join();

    // Counted from 0 again: five fields later the count is the one read
    // before the reset, and it is a new interrupt.
    b.board.firmware.BumpFpgaCount(0, 4, 5);
    EXPECT_EQ(1, b.mgr->OnInterrupt());
    EXPECT_EQ(2, hold.m_iCalls.load()) << "an interrupt compared with the count read before the reset";
    b.mgr->Disable();
    b.mgr->RemoveHandler(&source);
}

// One input's sub-field mode set and cleared on the application's thread
// while the FPGA dispatch runs on the polling thread for another input of the
// same FPGA: the dispatch reads every pair's mode under the interrupt mutex,
// and the writers take it too. The two threads share no other lock or flag,
// so ThreadSanitizer reports an unguarded write whatever their order.
TEST(XDevHmcInterruptTest, ASubFieldModeChangeDuringAnFpgaDispatchIsGuarded)
{
    HmcInterruptBoard b;
    uint32_t counts[64] = {};
    ASSERT_EQ(1, b.hmc->SetCounterHwAddr(sc_uiCounterBus, counts));
    b.Handle(XInterruptHandler::eFpgaPort0Surface, 4);
    b.mgr->Enable();
    b.board.firmware.BumpFpgaCount(0, 4, 1);
    std::thread pass([&] { b.mgr->OnInterrupt(); });
    EXPECT_EQ(1, b.hmc->SetCounterHwDestMode(0, 8, 3, LVideo_SubfieldMode_2));
    EXPECT_EQ(1, b.hmc->ClearCounterHwDestMode(0, 8));
    pass.join();
    EXPECT_EQ((std::vector<SDispatch>{{10, 4}}), b.dispatched);
    b.mgr->Disable();
}

} // namespace XDevHmcInterruptTests
