// The context's hardware initialisation: device reset in dependency order,
// core initialisation with the interrupt manager around it, the latency test
// and the trace self test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimCoreInit.h"
#include "SimHmcFirmware.h"
#include "SimHwAccess.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimReferenceCnt.h"
#include "SimRegFile.h"
#include "XBoard.h"
#include "XBufferMgr_Kv5.h"
#include "XContext.h"
#include "XCounterMgr.h"
#include "XDevHmc.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr_callback.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace XContextInitTests
{

int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// A polling manager whose handler switching the test can make fail.
class TInterruptMgr : public XInterruptMgr_callback
{
public:
    TInterruptMgr(OsServices& os, XInterruptAlgo* algo) : XInterruptMgr_callback(os, algo) {}
    int EnableHandler(XInterruptHandler* handler) override
    {
        return m_bFailEnable && IsEnabled() ? -1 : XInterruptMgr_callback::EnableHandler(handler);
    }
    int DisableHandler(XInterruptHandler* handler) override
    {
        return m_bFailDisable ? -1 : XInterruptMgr_callback::DisableHandler(handler);
    }
    bool m_bFailEnable = false;
    bool m_bFailDisable = false;
};

class XContextInitTest : public testing::Test
{
protected:
    XContextInitTest() : os(nullptr), chip(regs)
    {
        context = new XContext(&os, new SimHwAccess(&regs));
        core = new SimCoreInit(regs, &log);
        EXPECT_EQ(0, context->RegisterDevice(core));
        EXPECT_EQ(0, context->SetInitDevice(core));
    }
    ~XContextInitTest() override
    {
        if (context->m_poInterruptMgr != nullptr)
        {
            mgr->m_bFailDisable = false;
            context->m_poInterruptMgr->Disable();
        }
        delete context;
    }

    void RegisterServices()
    {
        memory = new SimHmcMemory();
        mgr = new TInterruptMgr(os, new XInterruptAlgo_Kv5(*context->m_poHwAccess, 1));
        ASSERT_EQ(0, context->RegisterDeviceServices(memory, new XCounterMgr(&refCnt, nullptr, 0, 0), mgr));
        mgr->EnableInternalThread();
    }

    SimResetDev* Dev(const char* name, bool registered = true)
    {
        SimResetDev* device = new SimResetDev(name, &log);
        if (registered)
            EXPECT_EQ(0, context->RegisterDevice(device));
        else
            unregistered.emplace_back(device);
        return device;
    }

    OsServices os;
    SimRegFile regs;
    SimKv5Interrupts chip;
    SimReferenceCnt refCnt;
    SimHmcMemory hmcMemory;                                 // the controllers' board memory, outlives the context
    std::vector<std::unique_ptr<SimResetDev>> unregistered; // outlive the context
    std::vector<std::string> log;
    XContext* context = nullptr;
    SimCoreInit* core = nullptr;
    SimHmcMemory* memory = nullptr; // owned by the context
    TInterruptMgr* mgr = nullptr;   // owned by the context
};


TEST_F(XContextInitTest, ResetDevicesResetsEachDeviceOnceAfterItsDependencies)
{
    SimResetDev* shared = Dev("shared", false);
    SimResetDev* a = Dev("a");
    SimResetDev* b = Dev("b");
    SimResetDev* c = Dev("c");
    SimResetDev* d = Dev("d");
    a->AddResetDependancy(*shared);
    b->AddResetDependancy(*shared);
    b->AddResetDependancy(*d); // registered after b
    c->AddResetDependancy(*shared);
    EXPECT_EQ(0, context->ResetDevices(3));
    EXPECT_EQ((std::vector<std::string>{"shared", "a", "d", "b", "c"}), log);
    EXPECT_EQ(1, shared->GetResetCount());
    EXPECT_EQ(3, d->GetLastMode());
}

TEST_F(XContextInitTest, ResetDevicesSurvivesACycle)
{
    SimResetDev* x = Dev("x");
    SimResetDev* y = Dev("y");
    SimResetDev* z = Dev("z");
    x->AddResetDependancy(*y);
    y->AddResetDependancy(*x);
    z->AddResetDependancy(*z);
    EXPECT_EQ(0, context->ResetDevices(1));
    EXPECT_EQ((std::vector<std::string>{"y", "x", "z"}), log);
}

TEST_F(XContextInitTest, AFailingResetIsReportedAndTheWalkGoesOn)
{
    SimResetDev* f = Dev("f");
    SimResetDev* g = Dev("g");
    g->AddResetDependancy(*f);
    Dev("h");
    f->SetResult(LStatus_HARDWARE_MALFUNCTION);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, context->ResetDevices(1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ((std::vector<std::string>{"f", "g", "h"}), log);
    EXPECT_EQ(1, f->GetResetCount());
}

TEST_F(XContextInitTest, VideoOutputsAreResetAfterTheDevicesAndMissingIndexesSkipped)
{
    Dev("a");
    EXPECT_EQ(0, context->RegisterVideoOut(new SimResetVideoOut(1, &log)));
    EXPECT_EQ(0, context->RegisterVideoOut(new SimResetVideoOut(2, &log)));
    EXPECT_EQ(0, context->ResetDevices(1));
    // Two outputs: indexes 0 and 1 are visited; 0 has no output.
    EXPECT_EQ((std::vector<std::string>{"a", "out1"}), log);
    log.clear();
    EXPECT_EQ(0, context->RegisterVideoOut(new SimResetVideoOut(0, &log)));
    EXPECT_EQ(0, context->ResetDevices(1));
    EXPECT_EQ((std::vector<std::string>{"a", "out0", "out1", "out2"}), log);
}

TEST_F(XContextInitTest, FailingCoreInitialisationResetsNothingAndLeavesInterruptsOff)
{
    RegisterServices();
    Dev("a");
    mgr->Enable();
    ASSERT_EQ(1, mgr->IsEnabled());
    core->SetResult(LStatus_HARDWARE_MALFUNCTION);
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, context->InitializeHardware());
    EXPECT_EQ((std::vector<std::string>{"core"}), log);
    EXPECT_EQ(0, mgr->IsEnabled());
    EXPECT_EQ(0, context->m_poBoard->IsMemoryInitialized());
    EXPECT_EQ(0, memory->GetResetCount());
}

TEST_F(XContextInitTest, WithoutCoreDeviceNothingIsReset)
{
    XContext bare(&os, new SimHwAccess(&regs));
    EXPECT_EQ(0, bare.RegisterDevice(new SimResetDev("a", &log)));
    EXPECT_EQ(-1, bare.InitializeHardware());
    EXPECT_EQ(-1, bare.InitializeCore());
    EXPECT_EQ(-1, bare.ClearInitializeCore());
    EXPECT_TRUE(log.empty());
}

TEST_F(XContextInitTest, SuccessfulInitialisationResetsAndEnables)
{
    RegisterServices();
    Dev("a");
    EXPECT_EQ(0, context->RegisterVideoOut(new SimResetVideoOut(0, &log)));
    core->SetResult(LStatus_NOT_OPTIMAL);
    EXPECT_EQ(LStatus_NOT_OPTIMAL, context->InitializeHardware());
    EXPECT_EQ((std::vector<std::string>{"core", "a", "out0"}), log);
    EXPECT_EQ(1, context->m_poBoard->IsMemoryInitialized());
    EXPECT_EQ(1, memory->GetResetCount());
    EXPECT_EQ(1, mgr->IsEnabled());
    EXPECT_EQ(0xC0000000u, regs.Peek(SimCoreInit::sc_uiSysEco) & 0xC0000000u);
}

TEST_F(XContextInitTest, ClearInitializeCoreFollowsTheChipsMark)
{
    regs.Poke(SimCoreInit::sc_uiSysEco, 0xC0000000);
    EXPECT_EQ(0, context->ClearInitializeCore());
    EXPECT_EQ(0, context->m_poBoard->IsMemoryInitialized());
    EXPECT_EQ(0x40000000u, regs.Peek(SimCoreInit::sc_uiSysEco));
    EXPECT_EQ(-1, context->ClearInitializeCore());
    EXPECT_EQ(1, context->m_poBoard->IsMemoryInitialized());
}

TEST_F(XContextInitTest, ManagerFailuresAreReturned)
{
    RegisterServices();
    Dev("a");
    // Enabling fails: the initialisation is not reported as done with interrupts off.
    mgr->m_bFailEnable = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, context->InitializeHardware());
    EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 1);
    EXPECT_EQ(0, mgr->IsEnabled());

    // Disabling fails: nothing is initialised under live interrupts.
    mgr->m_bFailEnable = false;
    mgr->Enable();
    ASSERT_EQ(1, mgr->IsEnabled());
    mgr->m_bFailDisable = true;
    log.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, context->InitializeHardware());
    EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(XContextInitTest, LatencyTestWorksAfterEveryInitialisation)
{
    RegisterServices();
    unsigned int ticks = 99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, context->GetTickPerIrq(ticks)); // manager not enabled yet
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        ASSERT_EQ(0, context->InitializeHardware());
        refCnt.SetTicks(1000);
        EXPECT_EQ(0, context->GetTickPerIrq(ticks));
        EXPECT_EQ(0u, ticks);
        EXPECT_EQ(1000u, context->m_uiTestTimeStamp);
    }
    XContext bare(&os, new SimHwAccess(&regs));
    EXPECT_EQ(-1, bare.GetTickPerIrq(ticks));
}

TEST_F(XContextInitTest, TestTraceManagerRecordsOneTraceOfEachFormat)
{
    XTracesMgr& traces = *context->m_poTracesMgr;
    traces.ClearTraceBuffer();
    context->TestTraceManager();
    const XTrace::ArgFmt formats[] = {XTrace::eFmtStr8,  XTrace::eFmtDec8,  XTrace::eFmtHex8,  XTrace::eFmtChr8,
                                      XTrace::eFmtDec16, XTrace::eFmtHex16, XTrace::eFmtMsg16, XTrace::eFmtDec32,
                                      XTrace::eFmtHex32, XTrace::eFmtDec64, XTrace::eFmtHex64, XTrace::eFmtStr8};
    unsigned int expected = 0;
    for (XTrace::ArgFmt format : formats)
        expected += XTrace::sc_uiHeaderSize + 3 * XTrace::GetFormatSize(format);
    EXPECT_EQ(expected, traces.GetTraceSize());
    std::vector<unsigned char> ring(traces.GetTraceTotalSize());
    unsigned int size = static_cast<unsigned int>(ring.size());
    unsigned long overwritten = 0;
    ASSERT_EQ(1, traces.GetTraceBuff(ring.data(), size, overwritten));
    XTrace last;
    unsigned int at = 0;
    for (int i = 0; i < 11; ++i)
    {
        ASSERT_EQ(1, last.UpdateTraceCode(ring.data() + at));
        at += last.GetSize();
    }
    ASSERT_EQ(1, last.UpdateTraceCode(ring.data() + at));
    unsigned int format = 0;
    EXPECT_EQ(XTrace::SetString8("QRSTUVWX"), last.GetTraceArgData(3, format));
    EXPECT_EQ(static_cast<unsigned int>(XTrace::eFmtStr8), format);
}

TEST_F(XContextInitTest, CoreInitialisationFirstReleasesTheControllersData)
{
    SimNorFlash flash(0x800000, 0xEF, 0x16);
    flash.DetectEeprom();
    SimHmcFirmware::LoadBootData(flash, 0, SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0));
    SimHmcFirmware firmware(regs, hmcMemory, &chip);
    regs.Poke(0x310, 1u << 24);
    XDevHmc* hmc = new XDevHmc(*context->m_poServicesCore, 1, flash);
    ASSERT_EQ(0, context->RegisterDevice(hmc));
    ASSERT_EQ(LStatus_OK, hmc->SetBufferMgr(&hmcMemory));
    ASSERT_EQ(LStatus_OK, hmc->Reset(1));
    ASSERT_EQ(1, hmcMemory.GetLiveCount());

    core->SetResult(LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, context->InitializeHardware());
    EXPECT_EQ(0, hmcMemory.GetLiveCount());
    EXPECT_EQ(0u, regs.Peek(0x247C));
    EXPECT_EQ(0, hmc->IsDataAllocated());

    // A successful one hands the blocks over again through the device reset.
    core->SetResult(LStatus_OK);
    EXPECT_EQ(LStatus_OK, context->InitializeHardware());
    EXPECT_EQ(1, hmcMemory.GetLiveCount());
    EXPECT_EQ(1, hmc->IsBlockSetUp(0));
}

// A re-allocation of the controllers' data that fails fails the call.
TEST_F(XContextInitTest, FailedReallocationOfTheControllersDataFailsTheCall)
{
    SimNorFlash flash(0x800000, 0xEF, 0x16);
    flash.DetectEeprom();
    SimHmcFirmware::LoadBootData(flash, 0, SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0));
    SimHmcFirmware firmware(regs, hmcMemory, &chip);
    regs.Poke(0x310, 1u << 24);
    XDevHmc* hmc = new XDevHmc(*context->m_poServicesCore, 1, flash);
    ASSERT_EQ(0, context->RegisterDevice(hmc));
    ASSERT_EQ(LStatus_OK, hmc->SetBufferMgr(&hmcMemory));
    ASSERT_EQ(LStatus_OK, context->InitializeHardware());
    ASSERT_EQ(1, hmc->IsDataAllocated());

    hmcMemory.SetFailure(SimHmcMemory::eFailNullBuffer);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, context->InitializeHardware());
    EXPECT_LE(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, hmc->IsDataAllocated());
    EXPECT_EQ(1, context->m_poBoard->IsMemoryInitialized()); // the core itself is up
}

// The chip's own buffer manager over board memory: every cycle of clearing
// the chip's initialised mark and initialising again gives the controllers'
// data buffer back and allocates it anew, however many cycles run.
TEST(XContextInitBoardTest, ReinitialisationCyclesKeepTheControllersDataBuffer)
{
    OsServices os(nullptr);
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimReferenceCnt refCnt;
    SimBoardMemory board(0x40000000, 0x8000000);
    board.Attach(regs, 0);
    SimNorFlash flash(0x800000, 0xEF, 0x16);
    flash.DetectEeprom();
    SimHmcFirmware::LoadBootData(flash, 0, SimHmcFirmware::MakeBootData(0x0110, 0, 0x000C, 0, 0));
    SimHmcFirmware firmware(regs, board, &chip);
    regs.Poke(0x310, 1u << 24);

    std::unique_ptr<XContext> context(new XContext(&os, new SimHwAccess(&regs, &board)));
    SimCoreInit* core = new SimCoreInit(regs, nullptr);
    ASSERT_EQ(0, context->RegisterDevice(core));
    ASSERT_EQ(0, context->SetInitDevice(core));
    XBufferMgr_Kv5* buffers = new XBufferMgr_Kv5(*context->m_poHwAccess, os, 1);
    XInterruptMgr* interrupts = new XInterruptMgr(os, new XInterruptAlgo_Kv5(*context->m_poHwAccess, 1));
    ASSERT_EQ(0, context->RegisterDeviceServices(buffers, new XCounterMgr(&refCnt, nullptr, 0, 0), interrupts));
    XDevHmc* hmc = new XDevHmc(*context->m_poServicesCore, 1, flash);
    ASSERT_EQ(0, context->RegisterDevice(hmc));
    ASSERT_EQ(LStatus_OK, hmc->SetBufferMgr(buffers));

    for (int cycle = 0; cycle < 5; ++cycle)
    {
        SCOPED_TRACE(cycle);
        if (cycle != 0)
        {
            EXPECT_EQ(LStatus_OK, context->ClearInitializeCore());
        }
        EXPECT_EQ(LStatus_OK, context->InitializeHardware());
        EXPECT_EQ(1, hmc->IsDataAllocated());
        EXPECT_EQ(1, hmc->IsBlockSetUp(0));
        // One window is the data buffer's; the other two are free.
        int inUse = 0;
        for (uint32_t slot = 0; slot < buffers->GetSlotCount(); ++slot)
            inUse += static_cast<int>(buffers->GetSlotInfo(slot).m_uiMappedPlanes);
        EXPECT_EQ(1, inUse);
    }
    interrupts->Disable();
}

} // namespace XContextInitTests
