// Reference counter: the minimal raster, the 64-bit extension of the field
// time stamp and the flip-interrupt latency.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimClock.h"
#include "SimKv5Services.h"
#include "XDevReferenceCntKv5Crtc.h"
#include "XInterruptMgr.h"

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
    // stamp last.
    ASSERT_GE(after.size(), 17u);
    EXPECT_FALSE(after[11].m_bWrite);
    EXPECT_EQ(b + 0x1240, after[11].m_uiOffset);
    EXPECT_FALSE(after.back().m_bWrite);
    EXPECT_EQ(b + 0x1024, after.back().m_uiOffset);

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
    XDevReferenceCntKv5Crtc refCnt(m_oChip.m_oServices, 0, 0);
    uint32_t ticks = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const uint64_t startMs = OsServices::GetTimeInMs();
    EXPECT_EQ(LStatus_FAIL, refCnt.ComputeIrqTime(ticks));
    const uint64_t elapsedMs = OsServices::GetTimeInMs() - startMs;
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_GE(elapsedMs, 190u);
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
