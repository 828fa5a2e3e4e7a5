// The controller-managed interrupt algorithms: the polled one decodes only the
// chip's software group on its host interface and switches software sources
// itself; everything else goes to management controller 1.
#include <gtest/gtest.h>

#include "XDevHmcBoard.h"

namespace XInterruptAlgo_Kv5A1Tests
{

// A handler whose source fires again while its first call runs.
struct SReRaise
{
    // Not owned: it points at the board's simulated chip, which must outlive the calls.
    SimKv5Interrupts* m_poChip;
    int m_iCalls;
};

// Raises whatever type and source the handler was registered with, so it works for any source. The
// handler's user object must be an SReRaise that is still alive when a pass runs.
int32_t ReRaise(XInterruptHandler& handler)
{
    SReRaise& context = *static_cast<SReRaise*>(handler.m_pvUserObject);
    // The count goes up before the comparison, so only call 1 raises again; call 2 leaves the
    // source quiet and the pending bit can drain.
    if (++context.m_iCalls == 1)
        context.m_poChip->Raise(handler.m_eType, handler.m_uiSource);
    return 0;
}

// Runs each test once per host interface: the parameter is true for the primary one, which the
// board takes as 1, and false for the second, taken as 0.
class XInterruptAlgo_Kv5A1SoftIntTest : public testing::TestWithParam<bool>
{
protected:
    XInterruptAlgo_Kv5A1SoftIntTest() : b(GetParam() ? 1 : 0) {}
    bool Primary() const { return GetParam(); }
    HmcInterruptBoard b;
};


TEST_P(XInterruptAlgo_Kv5A1SoftIntTest, DecodesOnlyTheSoftwareGroup)
{
    b.Handle(XInterruptHandler::eSoftware, 5);
    b.Handle(XInterruptHandler::eCrtcField, 2);
    b.mgr->Enable();
    SimKv5Interrupts& chip = b.board.chip;
    // The mask keeps sources 0 to 7 and drops higher ones such as 22, for which the board's
    // manager already holds a handler.
    EXPECT_EQ(1u << 5, chip.GetEnable(SimKv5Interrupts::eGroupSoft, Primary()) & 0xFF);
    EXPECT_EQ(0u, chip.GetEnable(SimKv5Interrupts::eGroupSoft, !Primary()));
    // The display-engine source goes to the controller, not to the chip's enables.
    EXPECT_EQ(0u, chip.GetEnable(SimKv5Interrupts::eGroupDem, Primary()));
    // Source 2 becomes bit 2, 0x04, in the controller's block; the low four bits cover the four
    // sources of this type.
    EXPECT_EQ(0x04, b.Block1()[0xE0] & 0x0F);

    // Enabled directly in the chip, so that this source is both pending and enabled; otherwise its
    // staying undispatched would prove nothing about the decoder.
    chip.SetEnable(SimKv5Interrupts::eGroupDem, Primary(), 1u << 2);
    chip.Raise(XInterruptHandler::eCrtcField, 2);
    chip.Raise(XInterruptHandler::eSoftware, 5);
    chip.Raise(XInterruptHandler::eSoftware, 6); // not enabled: stays pending
    b.board.regs.ClearAccessLog();
    EXPECT_EQ(1, b.mgr->OnInterrupt());
    // 16 is the numeric value of eSoftware.
    EXPECT_EQ((std::vector<SDispatch>{{16, 5}}), b.dispatched);
    EXPECT_EQ(1u << 2, chip.GetPending(SimKv5Interrupts::eGroupDem));
    EXPECT_EQ(1u << 6, chip.GetPending(SimKv5Interrupts::eGroupSoft));
    std::vector<SSimRegAccess> log = b.board.regs.GetAccessLog();
    // The whole pass is three reads (summary, enable, status) and one clearing write; an access to
    // another group's registers would change the count.
    ASSERT_EQ(4u, log.size());
    EXPECT_EQ(SimKv5Interrupts::SummaryOffset(Primary()), log[0].m_uiOffset);
    EXPECT_EQ(SimKv5Interrupts::EnableOffset(SimKv5Interrupts::eGroupSoft, Primary()), log[1].m_uiOffset);
    EXPECT_EQ(SimKv5Interrupts::StatusOffset(SimKv5Interrupts::eGroupSoft), log[2].m_uiOffset);
    EXPECT_TRUE(log[3].m_bWrite);
    EXPECT_EQ(SimKv5Interrupts::ClearOffset(SimKv5Interrupts::eGroupSoft), log[3].m_uiOffset);
    // Only bits both pending and enabled are cleared: sources 5 and 6 are pending (0x60), 6 is not
    // enabled, so 0x20 is written and 6 survives.
    EXPECT_EQ(1u << 5, log[3].m_uiValue);

    // Nothing of the software group pending: one read, 0.
    chip.SetPending(SimKv5Interrupts::eGroupSoft, 0);
    b.board.regs.ClearAccessLog();
    b.dispatched.clear();
    // The display-engine bit is still pending and enabled, so the 0 comes from the idle software
    // group and not from an idle chip.
    EXPECT_EQ(0, b.mgr->OnInterrupt());
    EXPECT_EQ(1u, b.board.regs.GetAccessLog().size());
    EXPECT_TRUE(b.dispatched.empty());
}

// The software bits read are cleared before their handlers run: a software
// interrupt raised again while its handler runs is dispatched by the next pass.
TEST_P(XInterruptAlgo_Kv5A1SoftIntTest, SoftwareInterruptRaisedWhileItsHandlerRunsStaysPending)
{
    SimKv5Interrupts& chip = b.board.chip;
    SReRaise context{&chip, 0};
    b.handlers.emplace_back(new XInterruptHandler(ReRaise, &context, XInterruptHandler::eSoftware, 5, 0));
    ASSERT_EQ(LStatus_OK, b.mgr->AddHandler(b.handlers.back().get()));
    b.mgr->EnableHandler(b.handlers.back().get());
    b.mgr->Enable();

    chip.Raise(XInterruptHandler::eSoftware, 5);
    EXPECT_EQ(1, b.mgr->OnInterrupt());
    EXPECT_EQ(1, context.m_iCalls);
    // Had the clear followed the handler, it would have wiped this new bit and the second pass
    // would find nothing.
    EXPECT_EQ(1u << 5, chip.GetPending(SimKv5Interrupts::eGroupSoft));
    EXPECT_EQ(1, b.mgr->OnInterrupt());
    EXPECT_EQ(2, context.m_iCalls);
    EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupSoft));
}

TEST_P(XInterruptAlgo_Kv5A1SoftIntTest, SourceCountsAndRefusedTypes)
{
    XInterruptAlgo_Kv5A1SoftInt& algo = *b.algo;
    EXPECT_EQ(24u, algo.GetNbOfInterrupt(XInterruptHandler::eSoftware));
    EXPECT_EQ(0u, algo.GetNbOfInterrupt(XInterruptHandler::eVideoInVSync));
    EXPECT_EQ(128u, algo.GetNbOfInterrupt(XInterruptHandler::eFpgaPort0Surface));
    EXPECT_EQ(8u, algo.GetNbOfInterrupt(XInterruptHandler::eGpioGroup));
    // 17 is one past eSoftware, so an unknown type yields zero sources.
    EXPECT_EQ(0u, algo.GetNbOfInterrupt(static_cast<XInterruptHandler::EInterruptType>(17)));

    XInterruptHandler vsync(RecordDispatch, nullptr, XInterruptHandler::eVideoInVSync, 0, 0);
    EXPECT_EQ(LStatus_UNSUPPORTED, b.mgr->AddHandler(&vsync));

    b.board.regs.ClearAccessLog();
    testing::internal::CaptureStdout();
    // With 24 sources the valid range is 0 to 23, so 24 is the first one refused: each call
    // returns 0, prints one report and writes no register.
    EXPECT_EQ(0, algo.EnableInterrupt(XInterruptHandler::eSoftware, 24));
    EXPECT_EQ(0, algo.DisableInterrupt(XInterruptHandler::eSoftware, 24));
    EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(b.board.regs.GetWriteLog().empty());

    EXPECT_EQ(1, algo.EnableInterrupt(XInterruptHandler::eSoftware, 23));
    // The whole register is compared without a mask, since this test never calls the manager's
    // Enable.
    EXPECT_EQ(1u << 23, b.board.chip.GetEnable(SimKv5Interrupts::eGroupSoft, Primary()));
    EXPECT_EQ(1, algo.DisableInterrupt(XInterruptHandler::eSoftware, 23));
    EXPECT_EQ(0u, b.board.chip.GetEnable(SimKv5Interrupts::eGroupSoft, Primary()));
    EXPECT_EQ(1, algo.EnableInterrupt(XInterruptHandler::eGpioGroup, 1));
    // A pin group is switched as a whole byte, all eight bits, not as one bit per source.
    EXPECT_EQ(0xFF, b.Block1()[0xE9]);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, XInterruptAlgo_Kv5A1SoftIntTest, testing::Bool());

TEST(XInterruptAlgo_Kv5A1Test, ForwardsToTheControllerAndDecodesNothing)
{
    HmcInterruptBoard b;
    // A second algorithm over the same board and controller, called directly and not handed to the
    // manager.
    XInterruptAlgo_Kv5A1 algo(b.board.hw, *b.hmc);
    EXPECT_EQ(0u, algo.GetNbOfInterrupt(XInterruptHandler::eSoftware));
    EXPECT_EQ(4u, algo.GetNbOfInterrupt(XInterruptHandler::eCrtcField));
    EXPECT_EQ(1, algo.EnableInterrupt(XInterruptHandler::eDisplaySense, 2));
    EXPECT_EQ(0x04, b.Block1()[0xE7]);
    EXPECT_EQ(1, algo.DisableInterrupt(XInterruptHandler::eDisplaySense, 2));
    EXPECT_EQ(0, b.Block1()[0xE7]);
    b.board.regs.ClearAccessLog();
    testing::internal::CaptureStdout();
    // This variant has no decoding of its own, so a call is reported once and returns 0 without
    // touching a register.
    EXPECT_EQ(0, algo.HandleInterrupt());
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(b.board.regs.GetAccessLog().empty());
}

TEST(XInterruptAlgo_Kv5A1Test, InitRegistersTheControllersHandlers)
{
    HmcInterruptBoard b;
    const XInterruptMgr::CHandlerArray& handlers = b.mgr->GetHandlers();
    // The test adds no handler itself; both were registered while the board was being built.
    ASSERT_EQ(2, handlers.GetCount());
    EXPECT_EQ(XInterruptHandler::eSoftware, handlers[0]->m_eType);
    EXPECT_EQ(22u, handlers[0]->m_uiSource);
    EXPECT_EQ(23u, handlers[1]->m_uiSource);
    EXPECT_EQ(0, handlers[1]->m_bIsDeferred);
    // A second registration of the same records is refused and reported.
    testing::internal::CaptureStdout();
    EXPECT_NE(LStatus_OK, b.algo->Init());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "XDevHmc::SetInterruptHandler: unable to set misc interrupt handler\n"));
}

} // namespace XInterruptAlgo_Kv5A1Tests
