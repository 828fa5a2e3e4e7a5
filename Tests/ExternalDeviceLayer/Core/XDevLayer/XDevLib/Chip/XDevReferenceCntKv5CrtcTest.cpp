// Reference counter: the minimal raster, the 64-bit extension of the field
// time stamp and the flip-interrupt latency.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimHwAccess.h"
#include "SimKv5Interrupts.h"
#include "SimKv5Services.h"
#include "XDevReferenceCntKv5Crtc.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XInterruptMgr_callback.h"

namespace
{

// Records the manager calls and hands the registered handler to the test.
class SpyInterruptMgr : public XInterruptMgr
{
public:
    explicit SpyInterruptMgr(OsServices& os) : XInterruptMgr(os, nullptr) {}
    int AddHandler(XInterruptHandler* handler) override
    {
        m_aoCalls.push_back("add");
        m_poHandler = handler;
        return 0;
    }
    int RemoveHandler(XInterruptHandler*) override
    {
        m_aoCalls.push_back("remove");
        m_poHandler = nullptr;
        return 0;
    }
    int EnableHandler(XInterruptHandler*) override
    {
        m_aoCalls.push_back("enable");
        return 0;
    }
    int DisableHandler(XInterruptHandler*) override
    {
        m_aoCalls.push_back("disable");
        return 0;
    }
    std::vector<std::string> m_aoCalls;
    XInterruptHandler* m_poHandler = nullptr;
};

struct RefCntFixture : testing::Test
{
    SimKv5Services m_oChip;

    void SetUp() override
    {
        m_oChip.m_oModel.EnableSynthesizers();
        m_oChip.m_oModel.EnableFieldTimestamps();
    }
};

TEST_F(RefCntFixture, ResetProgramsMinimalRaster)
{
    XDevReferenceCntKv5Crtc refCnt(m_oChip.m_oServices, 1, 1);
    ASSERT_TRUE(refCnt.IsValid());
    EXPECT_EQ(LStatus_OK, refCnt.Reset(0));
    EXPECT_TRUE(m_oChip.m_oModel.IsSynthesizerLocked(3 + 1)); // FS_VID1 running at 53,984 kHz
    EXPECT_EQ(2u << 1, m_oChip.m_oRegs.Peek(0x2004) & 0x1F);  // display 1 clocked by FS_VID1

    // Only the chip's traced accesses after the pixel clock, in order.
    const uint32_t b = 0x400;
    const std::vector<std::pair<uint32_t, uint32_t>> raster = {
        {b + 0x1058, 0x82400001}, {b + 0x1048, 0x20000000}, {b + 0x104C, 0x20000000}, {b + 0x1004, 0},
        {b + 0x1000, 0x90004000}, {b + 0x1250, 3},          {b + 0x1248, 0x00030000}, {b + 0x1254, 0x00020001},
        {b + 0x126C, 3},          {b + 0x1260, 0x00030000}, {b + 0x1270, 0x00020001}, {b + 0x129C, 3},
        {b + 0x1274, 0},          {b + 0x1258, 0x00010000}, {b + 0x1000, 0x90004001}};
    std::vector<SSimRegAccess> after;
    bool started = false;
    for (const auto& access : m_oChip.m_oRegs.GetAccessLog())
    {
        started = started || (access.m_bWrite && access.m_uiOffset == b + 0x1058);
        if (started && access.m_uiOffset >= 0x1000 + b && access.m_uiOffset < 0x1300 + b)
            after.push_back(access);
    }
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const auto& access : after)
        if (access.m_bWrite)
            writes.push_back({access.m_uiOffset, access.m_uiValue});
    EXPECT_EQ(raster, writes);
    // CRTC1_CTL is read between the vertical sync and the restart line, the time
    // stamp last. The counter's update thread reads the same time stamp on its
    // own schedule, so its reads may fall anywhere in the log: the order is
    // checked on the other accesses, and the reset's own read of the time stamp
    // comes after all of them.
    std::vector<SSimRegAccess> ordered;
    for (const auto& access : after)
        if (access.m_bWrite || access.m_uiOffset != b + 0x1024)
            ordered.push_back(access);
    ASSERT_GE(ordered.size(), 16u);
    EXPECT_FALSE(ordered[11].m_bWrite);
    EXPECT_EQ(b + 0x1240, ordered[11].m_uiOffset);
    EXPECT_FALSE(after.back().m_bWrite);
    EXPECT_EQ(b + 0x1024, after.back().m_uiOffset);
    EXPECT_EQ(b + 0x1000, ordered.back().m_uiOffset); // the restart, then the time stamp

    uint32_t hertz = 0, offset = 0;
    EXPECT_EQ(LStatus_OK, refCnt.GetReferenceFreq(hertz));
    EXPECT_EQ(1687500u, hertz);
    EXPECT_EQ(LStatus_OK, refCnt.GetRegisterOffset(offset));
    EXPECT_EQ(0x1424u, offset);
}

TEST_F(RefCntFixture, WrapExtendsToSixtyFourBits)
{
    XDevReferenceCntKv5Crtc refCnt(m_oChip.m_oServices, 0, 0);
    m_oChip.m_oModel.SetFieldTimestamp(0, 0xFFFFFF00, true);
    refCnt.Reset(1);
    uint64_t ticks = 0;
    EXPECT_EQ(LStatus_OK, refCnt.GetReferenceCnt(ticks));
    EXPECT_EQ(0xFFFFFF00ull, ticks);
    m_oChip.m_oModel.SetFieldTimestamp(0, 0x10, true);
    EXPECT_EQ(LStatus_OK, refCnt.GetReferenceCnt(ticks));
    EXPECT_EQ(0x100000010ull, ticks);
    EXPECT_EQ(0x100000010ull, refCnt.TimeStampUpdate()); // the same sample counts once

    // Reset starts again from the register, with no wraps.
    refCnt.Reset(1);
    EXPECT_EQ(LStatus_OK, refCnt.GetReferenceCnt(ticks));
    EXPECT_EQ(0x10ull, ticks);
}

TEST_F(RefCntFixture, TimeStampUpdateReadsBypassTrace)
{
    XDevReferenceCntKv5Crtc refCnt(m_oChip.m_oServices, 0, 0);
    refCnt.Reset(1);
    unsigned int bytes = 0x10000;
    std::vector<unsigned char> before(bytes);
    unsigned long overwritten = 0;
    m_oChip.m_oRing.GetTraceBuff(before.data(), bytes, overwritten);
    const unsigned int tracedBefore = bytes;
    uint64_t first = 0, second = 0;
    refCnt.GetReferenceCnt(first);
    OsServices::WaitMicroSeconds(2000);
    refCnt.GetReferenceCnt(second);
    EXPECT_GT(second, first);
    EXPECT_LT(second - first, 1687500ull); // the counter's progress only
    bytes = 0x10000;
    m_oChip.m_oRing.GetTraceBuff(before.data(), bytes, overwritten);
    EXPECT_EQ(tracedBefore, bytes);
}

TEST_F(RefCntFixture, IrqTimeWithoutManagerTimesOut)
{
    // The 200 ms wait on virtual time.
    SimClock clock(SimClock::eVirtualTime);
    XDevReferenceCntKv5Crtc refCnt(m_oChip.m_oServices, 0, 0);
    uint32_t ticks = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint64_t startMs = clock.NowMs();
    EXPECT_EQ(LStatus_FAIL, refCnt.ComputeIrqTime(ticks));
    const uint64_t elapsedMs = clock.NowMs() - startMs;
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_GE(elapsedMs, uint64_t{XDevReferenceCntKv5Crtc::sc_uiIrqTimeoutMs});
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
}

TEST_F(RefCntFixture, IrqTimeFromFlipInterrupt)
{
    SpyInterruptMgr mgr(m_oChip.m_oOs);
    {
        XDevReferenceCntKv5Crtc refCnt(m_oChip.m_oServices, 0, 2);
        EXPECT_EQ(LStatus_OK, refCnt.SetInterruptMgr(&mgr));
        ASSERT_NE(nullptr, mgr.m_poHandler);
        EXPECT_EQ(XInterruptHandler::ePrimaryFlip, mgr.m_poHandler->m_eType);
        EXPECT_EQ(2u, mgr.m_poHandler->m_uiSource);
        EXPECT_EQ(0, mgr.m_poHandler->m_bIsDeferred);

        // The surface-address write makes the chip flip; the interrupt samples the
        // field time stamp 0x50 ticks after the flip time stamp (wrapping).
        m_oChip.m_oRegs.Poke(0x0800 + 0x102C, 0xFFFFFFF0);
        m_oChip.m_oModel.SetFieldTimestamp(2, 0x40, true);
        m_oChip.m_oRegs.OnWrite(0x0800 + 0x1048, [&](SimRegFile&, uint32_t, uint32_t, uint32_t)
                                { EXPECT_EQ(1, mgr.m_poHandler->m_pfnCallback(*mgr.m_poHandler)); });
        uint32_t ticks = 0;
        EXPECT_EQ(LStatus_OK, refCnt.ComputeIrqTime(ticks));
        EXPECT_EQ(0x50u, ticks);
    }
    EXPECT_EQ((std::vector<std::string>{"add", "enable", "disable", "remove"}), mgr.m_aoCalls);
}

int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// The chip of one display as the flip-latency test sees it, over a register
// file with the interrupt block. A write of the surface address flips after
// the delay set for the flips: the flip time stamp then holds the counter's
// value taken at the write, and the flip interrupt is pending. Each read of
// the field time stamp hands out a new value, a step above the one before; a
// read on a layer thread (the flip handler's, the update thread's) first
// waits 1 ms on the clock, or the time set for the next one: on virtual time
// it ends only once every other thread, the test's among them, waits.
class TFlipRegs : public XRegAccess
{
public:
    static constexpr uint32_t sc_uiStep = 100;

    TFlipRegs(OsServices& os, SimRegFile& regs, SimKv5Interrupts& irq, unsigned int display)
        : XRegAccess(regs.m_uiRevision), m_roOs(os), m_roRegs(regs), m_roIrq(irq), m_uiDisplay(display),
          m_uiTestThread(OsServices::GetCurrentThreadId())
    {
    }

    LStatus Read(unsigned int offset, unsigned int& value) const override
    {
        if (offset != Reg(0x1024))
            return m_roRegs.Read(offset, value);
        if (!OsServices::IsThreadIdEqual(OsServices::GetCurrentThreadId(), m_uiTestThread))
            m_roOs.SleepMilliSeconds(std::max(1u, m_uiNextLayerDelayMs.exchange(0)));
        value = m_uiNext.fetch_add(sc_uiStep);
        return LStatus_OK;
    }
    LStatus Read(unsigned int offset, unsigned char& value) const override { return m_roRegs.Read(offset, value); }
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override
    {
        return m_roRegs.Read(offset, buffer, length);
    }
    LStatus Write(unsigned int offset, unsigned int value) override
    {
        const LStatus status = m_roRegs.Write(offset, value);
        if (offset == Reg(0x1048))
        {
            const uint64_t delayNs = m_uiFlipDelayMs.load() * 1000000ull;
            m_roRegs.SetValueAfter(Reg(0x102C), m_uiNext.fetch_add(sc_uiStep), 0xFFFFFFFFu, delayNs);
            m_roIrq.RaiseAfter(XInterruptHandler::ePrimaryFlip, m_uiDisplay, delayNs);
        }
        return status;
    }
    LStatus Write(unsigned int offset, unsigned char value) override { return m_roRegs.Write(offset, value); }
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override
    {
        return m_roRegs.Write(offset, buffer, length);
    }

    void DelayNextLayerRead(unsigned int ms) { m_uiNextLayerDelayMs = ms; }
    void SetFlipDelay(unsigned int ms) { m_uiFlipDelayMs = ms; }

private:
    unsigned int Reg(unsigned int display0Offset) const { return display0Offset + 0x400 * m_uiDisplay; }

    OsServices& m_roOs;
    SimRegFile& m_roRegs;
    SimKv5Interrupts& m_roIrq;
    const unsigned int m_uiDisplay;
    const uint64_t m_uiTestThread;
    mutable std::atomic<uint32_t> m_uiNext{1000};
    mutable std::atomic<unsigned int> m_uiNextLayerDelayMs{0};
    std::atomic<unsigned int> m_uiFlipDelayMs{0};
};

// One call's wait is answered only by its own flip, never by one an earlier
// call raised: neither by its pending bit, dispatched only once the manager
// is enabled, nor by its handler finishing after that call timed out. On
// virtual time the handler runs only while the test's thread waits, so each
// row's order of events is fixed.
TEST(RefCntIrqTimeTest, AnEarlierCallsFlipAnswersNoLaterCall)
{
    SimClock clock(SimClock::eVirtualTime);
    OsServices os(nullptr);
    SimRegFile regs(1);
    SimKv5Interrupts irq(regs);
    TFlipRegs chip(os, regs, irq, 1);
    SimHwAccess hw(&chip);
    XServicesCore services(nullptr, &os, &hw, nullptr, nullptr, nullptr);
    struct SRow
    {
        const char* m_pszName;
        bool m_bEnabledForTheEarlierCall;
        // The earlier call's handler reads the field time stamp this long.
        unsigned int m_uiEarlierHandlerMs;
        // Each write of the surface address flips this much later.
        unsigned int m_uiFlipDelayMs;
        // The later call's flip time stamp is the value taken at its write;
        // its own handler reads the next one, the late handler of the earlier
        // call one in between.
        uint32_t m_uiTicks;
    };
    const SRow rows[] = {
        {"pending flip of a call made before the manager was enabled", false, 0, 50, TFlipRegs::sc_uiStep},
        {"handler of a call that timed out ends during the next", true, 300, 0, 2 * TFlipRegs::sc_uiStep},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        // The polling thread sleeps in 10 ms steps from here while the manager
        // is disabled, the update thread reads at once and then every 500 ms.
        XInterruptAlgo_Kv5* algo = new XInterruptAlgo_Kv5(hw, 1);
        std::unique_ptr<XInterruptMgr_callback> mgr(new XInterruptMgr_callback(os, algo));
        algo->Init();
        mgr->EnableInternalThread();
        std::unique_ptr<XDevReferenceCntKv5Crtc> refCnt(new XDevReferenceCntKv5Crtc(services, 0, 1));
        ASSERT_EQ(LStatus_OK, refCnt->SetInterruptMgr(mgr.get()));
        if (row.m_bEnabledForTheEarlierCall)
            mgr->Enable();
        chip.SetFlipDelay(row.m_uiFlipDelayMs);
        os.SleepMilliSeconds(3);
        chip.DelayNextLayerRead(row.m_uiEarlierHandlerMs);
        uint32_t ticks = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_FAIL, refCnt->ComputeIrqTime(ticks));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        if (!row.m_bEnabledForTheEarlierCall)
        {
            // Between two of the polling thread's sleeps.
            os.SleepMilliSeconds(4);
            mgr->Enable();
        }
        ticks = 0;
        EXPECT_EQ(LStatus_OK, refCnt->ComputeIrqTime(ticks));
        EXPECT_EQ(row.m_uiTicks, ticks);
        // Handlers are removed from a disabled manager only.
        mgr->Disable();
        refCnt.reset();
    }
}

} // namespace

namespace
{
TEST(RefCntThreadTest, DestroyWakesTheUpdateThreadFromItsPeriod)
{
    // Virtual time: the update thread's 500 ms wait would move the clock by a
    // full period if the destructor only set the stop flag and joined.
    SimClock clock(SimClock::eVirtualTime);
    SimKv5Services chip;
    chip.m_oModel.EnableSynthesizers();
    chip.m_oModel.EnableFieldTimestamps();
    XDevReferenceCntKv5Crtc* refCnt = new XDevReferenceCntKv5Crtc(chip.m_oServices, 0, 0);
    EXPECT_EQ(1, OsServicesTestClock_GetRunningThreads());
    // One period passes: the thread samples and waits again.
    chip.m_oServices.m_poOs->SleepMilliSeconds(XDevReferenceCntKv5Crtc::sc_uiUpdatePeriodMs + 1);
    const uint64_t before = clock.NowMs();
    delete refCnt;
    EXPECT_LT(clock.NowMs() - before, uint64_t{XDevReferenceCntKv5Crtc::sc_uiUpdatePeriodMs});
    EXPECT_EQ(0, OsServicesTestClock_GetRunningThreads());
}
} // namespace
