// The context's hardware initialisation: device reset in dependency order,
// core initialisation with the interrupt manager around it, the latency test
// and the trace self test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimClock.h"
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

// A reference counter whose reads each hand out a new value, a step above
// the one before (in the order the reads end). A read on a layer thread (the
// latency-test handler's, on the polling thread) first waits 1 ms on the
// clock, or the time set for the next one: on virtual time it ends only once
// every other thread, the test's among them, waits, so the handler never runs
// beside the test's thread. The test's thread can make its own next read wait
// as well.
class TSteppedRefCnt : public XDevReferenceCnt
{
public:
    static constexpr uint64_t sc_uiStep = 100;

    explicit TSteppedRefCnt(OsServices& os) : m_roOs(os), m_uiTestThread(OsServices::GetCurrentThreadId()) {}

    LStatus GetReferenceCnt(uint64_t& ticks) const override
    {
        unsigned int delayMs = 0;
        if (OsServices::IsThreadIdEqual(OsServices::GetCurrentThreadId(), m_uiTestThread))
            delayMs = m_uiNextTestDelayMs.exchange(0);
        else
            delayMs = std::max(1u, m_uiNextLayerDelayMs.exchange(0));
        if (delayMs != 0)
            m_roOs.SleepMilliSeconds(delayMs);
        ticks = m_uiNext.fetch_add(sc_uiStep);
        return LStatus_OK;
    }
    LStatus GetReferenceFreq(uint32_t& hertz) const override
    {
        hertz = 1000000;
        return LStatus_OK;
    }

    void DelayNextTestRead(unsigned int ms) { m_uiNextTestDelayMs = ms; }
    void DelayNextLayerRead(unsigned int ms) { m_uiNextLayerDelayMs = ms; }

private:
    OsServices& m_roOs;
    const uint64_t m_uiTestThread;
    mutable std::atomic<uint64_t> m_uiNext{1000};
    mutable std::atomic<unsigned int> m_uiNextTestDelayMs{0};
    mutable std::atomic<unsigned int> m_uiNextLayerDelayMs{0};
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

    void RegisterServices(XDevReferenceCnt* counter = nullptr)
    {
        memory = new SimHmcMemory();
        mgr = new TInterruptMgr(os, new XInterruptAlgo_Kv5(*context->m_poHwAccess, 1));
        ASSERT_EQ(0, context->RegisterDeviceServices(
                         memory, new XCounterMgr(counter != nullptr ? counter : &refCnt, nullptr, 0, 0), mgr));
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
    // On virtual time the 200 ms wait ends only once the polling thread waits
    // too: the interrupt is answered however busy the machine is.
    SimClock clock(SimClock::eVirtualTime);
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
        EXPECT_EQ(1000u, context->m_oTestWait.GetLastStamp());
    }
    XContext bare(&os, new SimHwAccess(&regs));
    EXPECT_EQ(-1, bare.GetTickPerIrq(ticks));
}

// One call's wait is answered only by its own interrupt, never by one an
// earlier call raised: neither by its pending bit, dispatched only once the
// manager is enabled, nor by its handler finishing after the call timed out.
// On virtual time the handler runs only while the test's thread waits, so
// each row's order of events is fixed.
TEST_F(XContextInitTest, AnEarlierCallsInterruptAnswersNoLaterCall)
{
    SimClock clock(SimClock::eVirtualTime);
    TSteppedRefCnt counter(os);
    RegisterServices(&counter);
    struct SRow
    {
        const char* m_pszName;
        bool m_bEnabledForTheEarlierCall;
        // The earlier call's handler reads the counter this long.
        unsigned int m_uiEarlierHandlerMs;
        // The later call's own start reading lasts this long, which gives a
        // pending interrupt the time to be dispatched.
        unsigned int m_uiLaterStartMs;
        // The later call's own handler ends one read after its start; the
        // late handler of the earlier call read one value in between.
        uint64_t m_uiTicks;
    };
    const SRow rows[] = {
        {"pending bit of a call made before the manager was enabled", false, 0, 7, TSteppedRefCnt::sc_uiStep},
        {"handler of a call that timed out ends during the next", true, 300, 0, 2 * TSteppedRefCnt::sc_uiStep},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        if (mgr->IsEnabled())
            mgr->Disable();
        mgr->EnableHandler(context->m_poTestHandler); // its flag, on the disabled manager
        chip.SetPending(SimKv5Interrupts::eGroupSoft, 0);
        if (row.m_bEnabledForTheEarlierCall)
            mgr->Enable();
        counter.DelayNextLayerRead(row.m_uiEarlierHandlerMs);
        unsigned int ticks = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(-1, context->GetTickPerIrq(ticks));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        if (!row.m_bEnabledForTheEarlierCall)
        {
            // The polling thread sleeps again before the manager is enabled.
            os.SleepMilliSeconds(5);
            mgr->Enable();
        }
        counter.DelayNextTestRead(row.m_uiLaterStartMs);
        ticks = 0;
        EXPECT_EQ(0, context->GetTickPerIrq(ticks));
        EXPECT_EQ(row.m_uiTicks, ticks);
    }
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
