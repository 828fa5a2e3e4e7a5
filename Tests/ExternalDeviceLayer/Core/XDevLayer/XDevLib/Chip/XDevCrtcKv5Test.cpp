// The chip's CRTC: timing and region to registers and back, limits, the
// skipped identical programming, signal counts and preload, the busy wait on
// the line counter, vertical blank and sync waits through the interrupt
// manager, idle reset, soft video reset and border colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SimClock.h"
#include "SimHeldRegAccess.h"
#include "SimHwAccess.h"
#include "SimLayerTask.h"
#include "SimKv5Crtc.h"
#include "SimKv5Interrupts.h"
#include "SimKv5Services.h"
#include "VideoTimings.h"
#include "XDevCrtcKv5.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"
#include "XInterruptMgr_callback.h"
#include "XServices.h"

namespace XDevCrtcKv5Tests
{

// These tests drive a CRTC object against a simulated register file and compare what reaches the
// registers, bit for bit and in order, with hand-computed values. The fixture builds the simulated
// chip, an interrupt manager on top of it and the service bundle that each CRTC is made from;
// tests then poke registers, call the CRTC and examine the access log. Wait tests add a simulated
// line counter or raised interrupts, with virtual time where a deadline matters. A CRTC has to be
// constructed while the manager is disabled, since an enabled manager refuses its handlers, so
// tests enable the manager only afterwards.
typedef std::vector<std::pair<uint32_t, uint32_t>> CWrites;

// Vertical porches and sync count lines of one field while uiVActive stays the full 1080 of the
// frame, so a field has 1080/2 + 2 + 5 + 15 = 562 lines. The flags are replaced, not added to,
// which leaves interlace as the only one set.
tagLVideo_VidParam Timing1080i()
{
    tagLVideo_VidParam p = Mode1080p60();
    p.uiVRateHz = 30;
    p.uiVFrontPorch = 2;
    p.uiVSync = 5;
    p.uiVBackPorch = 15;
    p.uiFlags = LVideo_VidParamFlag_INTERLACED;
    return p;
}

// What a read-back can give: no rates, the flag bits of the caller's record.
tagLVideo_VidParam WithoutRates(tagLVideo_VidParam p)
{
    // The CRTC registers hold pixel and line counts only, so a read-back yields zero for all three
    // rates, even when the caller's record held a rate before.
    p.uiVRateHz = 0;
    p.uiHRateKHz = 0;
    p.uiPixelClockKHz = 0;
    return p;
}

// Compares field by field with EXPECT rather than as one block of memory, so a failure names the
// field that differs and the remaining fields are still checked.
void ExpectSameTiming(const tagLVideo_VidParam& expected, const tagLVideo_VidParam& actual)
{
    EXPECT_EQ(expected.uiHActive, actual.uiHActive);
    EXPECT_EQ(expected.uiVActive, actual.uiVActive);
    EXPECT_EQ(expected.uiVRateHz, actual.uiVRateHz);
    EXPECT_EQ(expected.uiHRateKHz, actual.uiHRateKHz);
    EXPECT_EQ(expected.uiPixelClockKHz, actual.uiPixelClockKHz);
    EXPECT_EQ(expected.uiHFrontPorch, actual.uiHFrontPorch);
    EXPECT_EQ(expected.uiHSync, actual.uiHSync);
    EXPECT_EQ(expected.uiHBackPorch, actual.uiHBackPorch);
    EXPECT_EQ(expected.uiVFrontPorch, actual.uiVFrontPorch);
    EXPECT_EQ(expected.uiVSync, actual.uiVSync);
    EXPECT_EQ(expected.uiVBackPorch, actual.uiVBackPorch);
    EXPECT_EQ(expected.uiFlags, actual.uiFlags);
}

void ExpectSameRect(const tagLRECT32& expected, const tagLRECT32& actual)
{
    EXPECT_EQ(expected.iLeft, actual.iLeft);
    EXPECT_EQ(expected.iTop, actual.iTop);
    EXPECT_EQ(expected.iRight, actual.iRight);
    EXPECT_EQ(expected.iBottom, actual.iBottom);
}

// The value initialisation clears the members not set here, uiReserved among them, so the colour
// passed to the chip carries only the three components.
tagLVideoOut_Color1024 Color(uint32_t c0, uint32_t c1, uint32_t c2)
{
    tagLVideoOut_Color1024 color = {};
    color.uiComponent0 = c0;
    color.uiComponent1 = c1;
    color.uiComponent2 = c2;
    return color;
}

class XDevCrtcKv5Test : public testing::Test
{
protected:
    // The initialiser order follows the member declarations: the chip comes first because the
    // interrupt model, the manager and the services all take references or pointers into it. The
    // algorithm object is handed straight to the manager, and the fixture keeps no pointer to it.
    XDevCrtcKv5Test()
        : m_oIrq(m_oChip.m_oRegs), m_oMgr(m_oChip.m_oOs, new XInterruptAlgo_Kv5(m_oChip.m_oHw, 1)),
          m_oServices(&m_oChip.m_oServices, &m_oMgr, nullptr, nullptr)
    {
    }

    // Writes to the CRTC and border registers of a display, in order.
    CWrites CrtcWrites(unsigned int display = 0) const
    {
        // Displays are spaced 0x400 apart. The window of 0xD0 bytes runs from CRTC0_CTL at 0x1240
        // up to and including the border colour at 0x130C, so writes to interrupt or clock
        // registers stay out of the result.
        const uint32_t first = 0x1240 + 0x400 * display;
        CWrites writes;
        for (const SSimRegAccess& access : m_oChip.m_oRegs.GetWriteLog())
            if (access.m_uiOffset >= first && access.m_uiOffset < first + 0xD0)
                writes.push_back({access.m_uiOffset, access.m_uiValue});
        return writes;
    }

    // Tests use Peek and Poke to look at or prepare a register directly on the simulated register
    // file, without going through the CRTC under test.
    uint32_t Peek(uint32_t offset) const { return m_oChip.m_oRegs.Peek(offset); }
    void Poke(uint32_t offset, uint32_t value) { m_oChip.m_oRegs.Poke(offset, value); }

    // Declared first so that it is destroyed last: the three members below refer to it until their
    // own destructors have run.
    SimKv5Services m_oChip;
    SimKv5Interrupts m_oIrq;
    XInterruptMgr_callback m_oMgr;
    XServices m_oServices;
};


TEST_F(XDevCrtcKv5Test, ConstructionAndIdentity)
{
    {
        // Index 3 is the highest valid one; the next test shows 4 being refused.
        XDevCrtcKv5 crtc(m_oServices, 3);
        EXPECT_TRUE(crtc.IsValid());
        EXPECT_EQ(3u, crtc.GetIndex());
        EXPECT_EQ(XDev::eTypeCrtc, crtc.GetType());
        EXPECT_EQ(XDevCrtc::eCrtcKv5, crtc.GetCrtcType());
        // One handler for vertical blank and one for vertical sync, both registered by the
        // constructor.
        EXPECT_EQ(2, m_oMgr.GetHandlers().GetCount());
        tagLVideo_VidParam timing = Mode1080p60();
        // Starts out non-zero so that the zero rectangle expected below proves that
        // GetActiveRegion wrote to it.
        tagLRECT32 region = {1, 2, 3, 4};
        crtc.GetVidParam(timing);
        crtc.GetActiveRegion(region);
        ExpectSameTiming(tagLVideo_VidParam(), timing);
        ExpectSameRect(tagLRECT32(), region);
        EXPECT_TRUE(crtc.IsValidVidParam(Mode1080p60()));
    }
    // The destructor removes both handlers.
    EXPECT_EQ(0, m_oMgr.GetHandlers().GetCount());
    // Neither construction, the getters, the validity check nor destruction may write a register,
    // so creating the object cannot disturb a display that is already running.
    EXPECT_TRUE(m_oChip.m_oRegs.GetWriteLog().empty());
}

TEST_F(XDevCrtcKv5Test, BadIndexOrRefusedHandlerLeavesTheObjectInvalid)
{
    // Capture has to begin before the constructor runs, because the assertion text is printed from
    // there.
    testing::internal::CaptureStdout();
    {
        XDevCrtcKv5 crtc(m_oServices, 4);
        EXPECT_FALSE(crtc.IsValid());
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("XDevCrtcKv5.cpp(")) << out;
    EXPECT_NE(std::string::npos, out.find(") Assertion failed\n")) << out;

    // No interrupt manager among the services.
    XServices noManager(&m_oChip.m_oServices, nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    {
        XDevCrtcKv5 crtc(noManager, 0);
        EXPECT_FALSE(crtc.IsValid());
        // Without a manager there is no interrupt to wait for, so the wait reports failure at once
        // and must not dereference the null pointer.
        EXPECT_EQ(LStatus_FAIL, crtc.WaitForVSync(0));
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("XDevCrtcKv5.cpp(")) << out;

    // An enabled manager refuses new handlers.
    m_oMgr.Enable();
    testing::internal::CaptureStdout();
    {
        XDevCrtcKv5 crtc(m_oServices, 0);
        EXPECT_FALSE(crtc.IsValid());
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("XDevCrtcKv5.cpp(")) << out;
    m_oMgr.Disable();
    // After a refused registration nothing may stay in the manager's list, or it would point at a
    // CRTC that has been destroyed.
    EXPECT_EQ(0, m_oMgr.GetHandlers().GetCount());
}

TEST_F(XDevCrtcKv5Test, Progressive1080pWritesTheRegistersInOrder)
{
    struct SCase
    {
        unsigned int uiDisplay;
        uint32_t uiCtlBefore;
        uint32_t uiCtlAfter;
    };
    // crtcinterlaceen cleared and crtcvcountchgsel set; other bits kept.
    const SCase cases[] = {{0, 0x00000000, 0x10000000}, {2, 0x00030001, 0x10030000}};
    // The second case starts with bits 0, 16 and 17 set: bit 0 is cleared, bit 28 is set, and 16
    // and 17 survive, giving 0x10030000.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.uiDisplay);
        // Each display's registers repeat at this distance, so one list of expected offsets serves
        // both cases.
        const uint32_t b = 0x400 * c.uiDisplay;
        XDevCrtcKv5 crtc(m_oServices, c.uiDisplay);
        Poke(0x1240 + b, c.uiCtlBefore);
        // Cleared after the Poke and the construction, so that the access count and the index used
        // below refer to SetVidParam and the validation before it, which touches no register.
        m_oChip.m_oRegs.ClearAccessLog();
        ASSERT_EQ(LStatus_OK, crtc.ValidateVidParam(Mode1080p60()));
        ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
        // Most fields hold a count minus one. For example 0x077F0897 is display end 1920 - 1 in
        // the high half and total 2200 - 1 in the low half, and 0x0440043B is sync end 1089 - 1
        // over sync start 1084 - 1. The last write is the exception: it carries 1084 itself in its
        // high half.
        const CWrites expected = {{0x1250 + b, 0x077F0897}, {0x1248 + b, 0x0897077F}, {0x1254 + b, 0x080307D7},
                                  {0x126C + b, 0x04370464}, {0x1260 + b, 0x04640437}, {0x1270 + b, 0x0440043B},
                                  {0x129C + b, 0x464},      {0x1274 + b, 0},          {0x1240 + b, c.uiCtlAfter},
                                  {0x1258 + b, 1084u << 16}};
        EXPECT_EQ(expected, CrtcWrites(c.uiDisplay));
        // CRTC0_CTL is read just before it is written.
        const std::vector<SSimRegAccess> log = m_oChip.m_oRegs.GetAccessLog();
        // Ten writes and one read. Eight writes come before the read, which puts it at index 8,
        // directly ahead of the control write.
        ASSERT_EQ(11u, log.size());
        EXPECT_FALSE(log[8].m_bWrite);
        EXPECT_EQ(0x1240 + b, log[8].m_uiOffset);

        tagLVideo_VidParam current = {};
        tagLRECT32 region = {};
        crtc.GetVidParam(current);
        crtc.GetActiveRegion(region);
        ExpectSameTiming(Mode1080p60(), current);
        ExpectSameRect({0, 0, 1920, 1080}, region);

        // The same timing and region again: no register access at all.
        m_oChip.m_oRegs.ClearAccessLog();
        EXPECT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
        // The overload without a region stands for the whole active area, so passing that
        // rectangle explicitly counts as the same programming and is skipped too.
        EXPECT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60(), {0, 0, 1920, 1080}));
        EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());

        // Any change programs again.
        tagLVideo_VidParam other = Mode1080p60();
        // The pixel clock has no field in these registers, yet a change in it alone must defeat
        // the skip, so the comparison has to cover the rates as well as the geometry.
        other.uiPixelClockKHz = 148352;
        EXPECT_EQ(LStatus_OK, crtc.SetVidParam(other));
        EXPECT_EQ(10u, CrtcWrites(c.uiDisplay).size());
    }
}

// Checks that register accesses are recorded by comparing how many bytes the trace ring returns
// before and after one programming. The size argument goes in as the buffer's capacity and comes
// back as the amount delivered.
TEST_F(XDevCrtcKv5Test, AccessesGoThroughTheTraceRing)
{
    XDevCrtcKv5 crtc(m_oServices, 0);
    std::vector<unsigned char> ring(0x10000);
    unsigned long overwritten = 0;
    // The size is left alone while the ring is empty.
    unsigned int before = static_cast<unsigned int>(ring.size());
    // With an empty ring the call returns zero and leaves the capacity in the variable, so it is
    // set to 0 by hand; otherwise the later comparison would be made against 0x10000.
    if (!m_oChip.m_oRing.GetTraceBuff(ring.data(), before, overwritten))
        before = 0;
    crtc.SetVidParam(Mode1080p60());
    unsigned int after = static_cast<unsigned int>(ring.size());
    ASSERT_NE(0, m_oChip.m_oRing.GetTraceBuff(ring.data(), after, overwritten));
    EXPECT_GT(after, before);
}

TEST_F(XDevCrtcKv5Test, PartialRegionProgramsAndReadsBack)
{
    XDevCrtcKv5 crtc(m_oServices, 1);
    // Counting starts at the region's left edge, so every horizontal position moves down by 10:
    // sync start 2008 becomes 1998 and blank end 2200 becomes 2190. The display ends at the
    // region's width of 1900, while blanking begins at 1920 - 10 = 1910.
    const tagLRECT32 region = {10, 0, 1910, 1080};
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60(), region));
    // Display end 1900, blank start 1910, sync 1998 to 2042, blank end 2190.
    EXPECT_EQ(0x076B0897u, Peek(0x1650));
    EXPECT_EQ(0x088D0775u, Peek(0x1648));
    EXPECT_EQ(0x07F907CDu, Peek(0x1654));

    tagLVideo_VidParam back = {};
    // Preset values show what a read-back does with the caller's record: the rate must come back
    // as zero, and the interlace flag must be dropped because the CRTC is programmed as
    // progressive.
    back.uiVRateHz = 60;
    back.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_INTERLACED;
    tagLRECT32 backRegion = {};
    ASSERT_EQ(LStatus_OK, crtc.ReadVidParamFromHardware(back, backRegion));
    tagLVideo_VidParam expected = WithoutRates(Mode1080p60());
    expected.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE; // other flag bits kept, interlace from the CRTC
    ExpectSameTiming(expected, back);
    ExpectSameRect(region, backRegion);

    // The overload without a region must still recover the full 1920 active pixels, although the
    // registers currently describe a display only 1900 wide.
    tagLVideo_VidParam only = {};
    EXPECT_EQ(LStatus_OK, crtc.ReadVidParamFromHardware(only));
    ExpectSameTiming(WithoutRates(Mode1080p60()), only);
}

TEST_F(XDevCrtcKv5Test, InterlacedHalvesTheVerticalValues)
{
    XDevCrtcKv5 crtc(m_oServices, 0);
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Timing1080i()));
    // 562 lines per field: display and blank start 540, sync 542 to 547.
    EXPECT_EQ(0x021B0231u, Peek(0x126C));
    EXPECT_EQ(0x0231021Bu, Peek(0x1260));
    EXPECT_EQ(0x0222021Du, Peek(0x1270));
    EXPECT_EQ(0x231u, Peek(0x129C));
    // Comes to 2007 >> 1 = 1003. The progressive programming writes 0 to this register.
    EXPECT_EQ((2008u + 2200 - 1 - 2200) >> 1, Peek(0x1274));
    // Bit 0 is the interlace enable and bit 28 the line-count selection that progressive timings
    // set too.
    EXPECT_EQ(0x10000001u, Peek(0x1240));
    EXPECT_EQ(542u << 16, Peek(0x1258));

    tagLVideo_VidParam back = {};
    tagLRECT32 region = {};
    ASSERT_EQ(LStatus_OK, crtc.ReadVidParamFromHardware(back, region));
    // The read-back doubles the field's 540 active lines to 1080 again but leaves the porches and
    // sync as they are.
    ExpectSameTiming(WithoutRates(Timing1080i()), back);
    ExpectSameRect({0, 0, 1920, 1080}, region);

    // A region's vertical values are halved too.
    const tagLRECT32 inner = {0, 10, 1920, 1070};
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Timing1080i(), inner));
    EXPECT_EQ(0x02110231u, Peek(0x126C)); // display end 530
    ASSERT_EQ(LStatus_OK, crtc.ReadVidParamFromHardware(back, region));
    EXPECT_EQ(1080u, back.uiVActive);
    ExpectSameRect(inner, region);
}

// Runs each timing through validation and through programming, and expects the same verdict from
// both. A refused one must leave both the registers and the remembered timing as they were.
TEST_F(XDevCrtcKv5Test, RefusedTimingsAndRegionsWriteNothing)
{
    struct SCase
    {
        const char* pszName;
        tagLVideo_VidParam oTiming;
        tagLRECT32 oRegion;
        LStatus eExpected;
    };
    tagLVideo_VidParam hMax = Mode1080p60();
    // A total of 32768 is the largest accepted; stored minus one it is 0x7FFF. The same reasoning
    // gives 16384 and 0x3FFF for the vertical total below.
    hMax.uiHBackPorch += 32768 - 2200; // horizontal total 32768
    tagLVideo_VidParam hOver = hMax;
    hOver.uiHBackPorch += 1;
    tagLVideo_VidParam vMax = Mode1080p60();
    vMax.uiVBackPorch += 16384 - 1125; // vertical total 16384
    tagLVideo_VidParam vOver = vMax;
    vOver.uiVBackPorch += 1;
    tagLVideo_VidParam vInterlacedOver = Timing1080i();
    // The limit applies to the field total: 562 + 16384 - 562 + 1 = 16385, one line too many.
    vInterlacedOver.uiVBackPorch += 16384 - 562 + 1;
    tagLVideo_VidParam wrapping = Mode1080p60();
    // Added up in 32 bits the horizontal total would come out as 1920 + 44 + 148 - 101 = 2011,
    // which looks valid, so a check of the sum alone would accept it.
    wrapping.uiHFrontPorch = 0xFFFFFFFF - 100; // the sum wraps
    // Regions are half-open: right 1920 and bottom 1080 are accepted, one more is not, and left
    // equal to right is empty. A single line of an interlaced timing is refused because 1 / 2
    // leaves a field no lines at all.
    const SCase cases[] = {
        {"horizontal total 32768", hMax, {0, 0, 1920, 1080}, LStatus_OK},
        {"horizontal total 32769", hOver, {0, 0, 1920, 1080}, LStatus_INVALID_PARAM},
        {"vertical total 16384", vMax, {0, 0, 1920, 1080}, LStatus_OK},
        {"vertical total 16385", vOver, {0, 0, 1920, 1080}, LStatus_INVALID_PARAM},
        {"field total 16385", vInterlacedOver, {0, 0, 1920, 1080}, LStatus_INVALID_PARAM},
        {"wrapping porch", wrapping, {0, 0, 1920, 1080}, LStatus_INVALID_PARAM},
        {"negative left", Mode1080p60(), {-1, 0, 1920, 1080}, LStatus_INVALID_PARAM},
        {"empty region", Mode1080p60(), {10, 0, 10, 1080}, LStatus_INVALID_PARAM},
        {"right beyond the active width", Mode1080p60(), {0, 0, 1921, 1080}, LStatus_INVALID_PARAM},
        {"bottom beyond the active height", Mode1080p60(), {0, 0, 1920, 1081}, LStatus_INVALID_PARAM},
        {"one line of an interlaced timing", Timing1080i(), {0, 0, 1920, 1}, LStatus_INVALID_PARAM},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        // A fresh CRTC for each case, so that no earlier timing is remembered; the zero timing
        // expected after a refusal depends on it.
        XDevCrtcKv5 crtc(m_oServices, 0);
        m_oChip.m_oRegs.ClearAccessLog();
        EXPECT_EQ(c.eExpected, crtc.ValidateVidParam(c.oTiming, c.oRegion));
        EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());
        EXPECT_EQ(c.eExpected, crtc.SetVidParam(c.oTiming, c.oRegion));
        tagLVideo_VidParam current = {};
        crtc.GetVidParam(current);
        if (c.eExpected == LStatus_OK)
        {
            EXPECT_EQ(10u, CrtcWrites().size());
            ExpectSameTiming(c.oTiming, current);
        }
        else
        {
            EXPECT_TRUE(m_oChip.m_oRegs.GetWriteLog().empty());
            ExpectSameTiming(tagLVideo_VidParam(), current);
        }
    }
}

// Changing the region needs a current timing to place it in. The two entry points report a bad
// region differently: validation returns LStatus_INVALID_PARAM, while setting it returns
// LStatus_FAIL.
TEST_F(XDevCrtcKv5Test, ActiveRegionChangesOnTheCurrentTiming)
{
    XDevCrtcKv5 crtc(m_oServices, 0);
    // No timing yet: nothing lies inside it.
    EXPECT_EQ(LStatus_INVALID_PARAM, crtc.ValidateActiveRegion({0, 0, 10, 10}));
    EXPECT_EQ(LStatus_FAIL, crtc.SetActiveRegion({0, 0, 10, 10}));
    EXPECT_TRUE(m_oChip.m_oRegs.GetWriteLog().empty());

    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    EXPECT_EQ(LStatus_OK, crtc.ValidateActiveRegion({10, 0, 1910, 1080}));
    EXPECT_EQ(LStatus_INVALID_PARAM, crtc.ValidateActiveRegion({10, 0, 1921, 1080}));
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, crtc.SetActiveRegion({10, 0, 1921, 1080}));
    EXPECT_TRUE(m_oChip.m_oRegs.GetWriteLog().empty());

    EXPECT_EQ(LStatus_OK, crtc.SetActiveRegion({10, 0, 1910, 1080}));
    // The same blank value as when timing and region are programmed together, so both paths apply
    // the same shift by the left edge.
    EXPECT_EQ(0x088D0775u, Peek(0x1248));
    tagLRECT32 region = {};
    crtc.GetActiveRegion(region);
    ExpectSameRect({10, 0, 1910, 1080}, region);

    // A region the CRTC cannot express is not reported as set.
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Timing1080i()));
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_FAIL, crtc.SetActiveRegion({0, 0, 1920, 1}));
    EXPECT_TRUE(m_oChip.m_oRegs.GetWriteLog().empty());
}

TEST_F(XDevCrtcKv5Test, ReadBackRefusesRegistersOutOfOrder)
{
    XDevCrtcKv5 crtc(m_oServices, 0);
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    // The low half is the start and the high half the end, so this describes a sync from 2051 back
    // to 2007. Computing a width from it would go below zero and wrap, hence the refusal.
    Poke(0x1254, 0x07D70803); // sync end before sync start
    tagLVideo_VidParam back = Mode1080p60();
    tagLRECT32 region = {1, 2, 3, 4};
    EXPECT_EQ(LStatus_INVALID_PARAM, crtc.ReadVidParamFromHardware(back, region));
    EXPECT_EQ(LStatus_INVALID_PARAM, crtc.ReadVidParamFromHardware(back));
}

TEST_F(XDevCrtcKv5Test, SignalCountsWrapIntoTheFrame)
{
    XDevCrtcKv5 crtc(m_oServices, 0);
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    struct SCase
    {
        int iEdge;
        int iOffset;
        unsigned int uiH; // 2200 pixels: sync 2008-2052, blank 1920-2200
        unsigned int uiV; // 1125 lines: register fields sync 1083-1088, blank 1079-1124
    };
    // The edge plus the offset is reduced modulo the total, also when negative: 2008 - 5000 =
    // -2992, and two frames of 2200 bring it to 1408; vertically 1083 - 5000 + 4 * 1125 = 583.
    // Horizontal blank end is 2200 and so wraps to 0. An unknown edge such as 99 counts from 0.
    const SCase cases[] = {
        {0, 0, 0, 0},         {1, 0, 2008, 1083},    {2, 0, 2052, 1088},  {3, 0, 1920, 1079},
        {4, 0, 0, 1124},      {5, 0, 2199, 1124},    {5, 1, 0, 0},        {99, 7, 7, 7},
        {1, -600, 1408, 483}, {1, -5000, 1408, 583}, {3, 10, 1930, 1089}, {0, 2200 * 3 + 5, 5, 980},
        {0, -1, 2199, 1124},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "edge " << c.iEdge << " offset " << c.iOffset);
        EXPECT_EQ(c.uiH, crtc.GetHSignalCount(static_cast<XDevCrtc::ECountId>(c.iEdge), c.iOffset));
        EXPECT_EQ(c.uiV, crtc.GetVSignalCount(static_cast<XDevCrtc::ECountId>(c.iEdge), c.iOffset));
    }
    EXPECT_EQ(0u, crtc.GetVSignalCount(XDevCrtcKv5::sc_eCountLast, 1));
    EXPECT_EQ(crtc.GetHSignalCount(XDevCrtcKv5::sc_eCountSyncStart, -600),
              crtc.GetHSignalCount(XDevCrtcKv5::sc_eCountSyncStart, -5000));
    // Extreme offsets stay inside the frame.
    EXPECT_LT(crtc.GetHSignalCount(XDevCrtcKv5::sc_eCountFirst, INT32_MIN), 2200u);
    EXPECT_LT(crtc.GetVSignalCount(XDevCrtcKv5::sc_eCountLast, INT32_MAX), 1125u);
}

TEST_F(XDevCrtcKv5Test, PreloadPointAndEnables)
{
    XDevCrtcKv5 crtc(m_oServices, 1);
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    m_oChip.m_oRegs.ClearAccessLog();
    // The arguments are a horizontal edge with its offset, then a vertical edge with its offset.
    // The vertical point is blank start 1079 + 2 = 1081, placed in the high half of the register
    // above the horizontal 2008.
    EXPECT_EQ(LStatus_OK, crtc.EnablePreload(XDevCrtcKv5::sc_eCountSyncStart, 0, XDevCrtcKv5::sc_eCountBlankStart, 2));
    EXPECT_EQ((CWrites{{0x165C, 2008u | 1081u << 16}, {0x1640, 0x10030000}}), CrtcWrites(1));
    // CRTC0_CTL is read before the preload point is written.
    const std::vector<SSimRegAccess> log = m_oChip.m_oRegs.GetAccessLog();
    ASSERT_FALSE(log.empty());
    auto firstCtl = std::find_if(log.begin(), log.end(), [](const SSimRegAccess& a) { return a.m_uiOffset == 0x1640; });
    auto preload = std::find_if(log.begin(), log.end(), [](const SSimRegAccess& a) { return a.m_uiOffset == 0x165C; });
    ASSERT_NE(log.end(), firstCtl);
    EXPECT_FALSE(firstCtl->m_bWrite);
    // Both iterators point into the same log, so comparing them compares the order of the
    // accesses.
    EXPECT_LT(firstCtl, preload);

    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, crtc.DisablePreload());
    // Disabling clears the point and only bits 16 and 17 of the control register; bit 28 from the
    // timing stays set.
    EXPECT_EQ((CWrites{{0x165C, 0}, {0x1640, 0x10000000}}), CrtcWrites(1));
}

// The wait adds up the lines passed between successive reads instead of looking for the target
// value, which a slow reader could miss. From 1100 the way to 1083 is 25 lines to the wrap plus
// 1083, or 1108. In steps of 500 the sum reaches 1500 on the third read and passes 1083 without
// ever having seen it.
TEST_F(XDevCrtcKv5Test, ActiveWaitCountsTheLinesToTheTarget)
{
    struct SCase
    {
        const char* pszName;
        uint32_t uiStart;
        uint32_t uiStep;
        uint64_t uiReads; // VCOUNT reads, the start included
    };
    // Target: vertical sync start field 1083 of 1125 lines.
    const SCase cases[] = {
        {"ahead", 1000, 1, 1 + 83},
        {"behind: through the wrap", 1100, 1, 1 + 1108},
        {"on it: one whole frame", 1083, 1, 1 + 1125},
        {"coarse steps overshoot", 0, 500, 1 + 3},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        XDevCrtcKv5 crtc(m_oServices, 0);
        ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
        SimKv5Crtc line(m_oChip.m_oRegs, 0);
        line.SetLine(c.uiStart);
        // The line moves by this step with each read, so the number of reads measures how far the
        // wait went, independent of real time.
        line.Run(c.uiStep);
        EXPECT_EQ(LStatus_OK, crtc.ActiveWaitForVertical(XDevCrtcKv5::sc_eCountSyncStart, 0));
        EXPECT_EQ(c.uiReads, line.GetReads());
    }
}

TEST_F(XDevCrtcKv5Test, ActiveWaitOnAStoppedCrtcFailsAfter2000UnchangedReads)
{
    XDevCrtcKv5 crtc(m_oServices, 0);
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    SimKv5Crtc line(m_oChip.m_oRegs, 0);
    // Run is not called, so the line stays at 10. The limit on unchanged reads is what ends the
    // loop when the counter stands still.
    line.SetLine(10);
    EXPECT_EQ(LStatus_FAIL, crtc.ActiveWaitForVertical(XDevCrtcKv5::sc_eCountBlankStart, 0));
    EXPECT_EQ(1u + 2000u, line.GetReads());
}

TEST_F(XDevCrtcKv5Test, VCountKeepsFourteenBits)
{
    XDevCrtcKv5 crtc(m_oServices, 2);
    // Bits 14 and up are set on purpose: 0x4123 & 0x3FFF is 0x0123, so any wider mask would show
    // in the result.
    Poke(0x1264 + 0x800, 0xFFFF4123);
    unsigned int line = 0;
    EXPECT_EQ(LStatus_OK, crtc.GetVCount(line));
    EXPECT_EQ(0x0123u, line);
}

TEST_F(XDevCrtcKv5Test, ResetWritesTheIdleListAndClearsTheState)
{
    XDevCrtcKv5 crtc(m_oServices, 3);
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    crtc.Enable();
    m_oChip.m_oRegs.ClearAccessLog();
    // The argument decides whether the registers are written. With either value the remembered
    // timing is forgotten and the waits are disarmed.
    EXPECT_EQ(LStatus_OK, crtc.Reset(1));
    const uint32_t b = 0xC00;
    const CWrites idle = {{0x1240 + b, 0}, {0x1248 + b, 0}, {0x1250 + b, 0}, {0x1254 + b, 0},
                          {0x1260 + b, 0}, {0x126C + b, 0}, {0x1270 + b, 0}, {0x1274 + b, 0},
                          {0x129C + b, 0}, {0x1258 + b, 0}, {0x130C + b, 0}};
    EXPECT_EQ(idle, CrtcWrites(3));
    // Full-width writes: nothing read.
    EXPECT_EQ(idle.size(), m_oChip.m_oRegs.GetAccessLog().size());
    tagLVideo_VidParam current = Mode1080p60();
    crtc.GetVidParam(current);
    ExpectSameTiming(tagLVideo_VidParam(), current);
    // The CRTC was enabled before the reset, so this failure shows that Reset disabled it as well.
    EXPECT_EQ(LStatus_FAIL, crtc.WaitForVSync(0));

    // Reset(0) writes nothing; the same timing is programmed again afterwards.
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    crtc.Enable();
    m_oChip.m_oRegs.ClearAccessLog();
    EXPECT_EQ(LStatus_OK, crtc.Reset(0));
    EXPECT_TRUE(m_oChip.m_oRegs.GetAccessLog().empty());
    EXPECT_EQ(LStatus_FAIL, crtc.WaitForVerticalBlank(0));
    EXPECT_EQ(LStatus_OK, crtc.SetVidParam(Mode1080p60()));
    // Had the old timing still been remembered, the identical programming would be skipped and
    // this count would be 0.
    EXPECT_EQ(10u, CrtcWrites(3).size());
}

TEST_F(XDevCrtcKv5Test, EnableArmsBothInterruptsWithoutTouchingTheCrtc)
{
    XDevCrtcKv5 crtc(m_oServices, 1);
    m_oMgr.Enable();
    m_oChip.m_oRegs.ClearAccessLog();
    // A wait before Enable must fail at once, as no interrupt could end it.
    EXPECT_EQ(LStatus_FAIL, crtc.WaitForVSync(0));
    EXPECT_EQ(LStatus_OK, crtc.Enable());
    EXPECT_EQ(LStatus_OK, crtc.Enable());
    // Vertical blank: type 0, bit 1; vertical sync: type 1, bit 5 (DEM2 group).
    EXPECT_EQ((1u << 1) | (1u << 5), m_oIrq.GetEnable(SimKv5Interrupts::eGroupDem2, true));
    // Enable was called twice but the manager's count is 1, so the repeat takes no second
    // reference and a single Disable is enough to switch the source off.
    EXPECT_EQ(1u, m_oMgr.GetEnableCount(XInterruptHandler::eCrtcVDisplayEnd, 1));
    EXPECT_TRUE(CrtcWrites(1).empty());
    EXPECT_EQ(LStatus_OK, crtc.Disable());
    EXPECT_EQ(0u, m_oIrq.GetEnable(SimKv5Interrupts::eGroupDem2, true));
    EXPECT_EQ(LStatus_FAIL, crtc.WaitForVerticalBlank(0));
    m_oMgr.Disable();
}

// Two video outputs enabled on two threads: CRTC 0's enable is held between
// its read and its write of PCI_DEM2IEN, which holds the vertical-blank and
// vertical-line enables of all four CRTCs, while CRTC 1 is enabled. Both
// CRTCs' enables must stay in the register, so that CRTC 1's vertical blank
// is dispatched.
TEST_F(XDevCrtcKv5Test, TwoCrtcsEnabledOnTwoThreadsKeepEachOthersInterruptEnables)
{
    // Declared before the manager and both CRTCs, which reach the registers through it, so it
    // outlives them.
    SimHeldRegAccess held(m_oChip.m_oRegs);
    SimHwAccess heldHw(&held);
    XInterruptMgr manager(m_oChip.m_oOs, new XInterruptAlgo_Kv5(heldHw, 1));
    XServices services(&m_oChip.m_oServices, &manager, nullptr, nullptr);
    XDevCrtcKv5 crtc0(services, 0);
    XDevCrtcKv5 crtc1(services, 1);
    manager.Enable();

    // Armed only after manager.Enable, so that the access being held is the one made by CRTC 0's
    // enable.
    held.Arm(0x6C4);
    std::thread first([&] { crtc0.Enable(); });
    held.WaitEntered();
    std::future<void> second = std::async(std::launch::async, [&] { crtc1.Enable(); });
    // A bounded wait: if the second enable depends on the first one finishing, the test goes on,
    // opens the gate and reports it instead of hanging.
    const bool inTime = second.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The gate has to open before get and join; otherwise the held thread could not end, nor could
    // a second one that waits for it.
    held.Open();
    second.get();
    first.join();
    EXPECT_TRUE(inTime) << "CRTC 1's enable waited for CRTC 0's";
    // Vertical blank bits 0 and 1, vertical line bits 4 and 5.
    EXPECT_EQ(0x33u, m_oIrq.GetEnable(SimKv5Interrupts::eGroupDem2, true))
        << "an enable wrote back a value without the other's bits";
    m_oIrq.Raise(XInterruptHandler::eCrtcVDisplayEnd, 1);
    EXPECT_EQ(1, manager.OnInterrupt());
    EXPECT_EQ(0u, m_oIrq.GetPending(SimKv5Interrupts::eGroupDem2)) << "CRTC 1's vertical blank stays pending";
    crtc0.Disable();
    crtc1.Disable();
    manager.Disable();
}

// Pairs the interrupt source with the wait it must wake, so that the tests below run the same
// steps for both. Vertical sync is signalled by the line interrupt, not by a source of its own.
struct SWaitCase
{
    const char* pszName;
    XInterruptHandler::EInterruptType eType;
    bool bVSync;
};
const SWaitCase sc_aoWaitCases[] = {{"vertical blank", XInterruptHandler::eCrtcVDisplayEnd, false},
                                    {"vertical sync", XInterruptHandler::eCrtcVLine, true}};

LStatus Wait(const XDevCrtcKv5& crtc, const SWaitCase& c, unsigned int ms)
{
    return c.bVSync ? crtc.WaitForVSync(ms) : crtc.WaitForVerticalBlank(ms);
}

// The polling passes run where the test puts them (OnInterrupt), on virtual
// time: a wait ends by its interrupt, its cancel or its virtual deadline.
TEST_F(XDevCrtcKv5Test, WaitsWakeOnTheirInterruptTimeOutAndCancel)
{
    for (const SWaitCase& c : sc_aoWaitCases)
    {
        SCOPED_TRACE(c.pszName);
        SimClock clock(SimClock::eVirtualTime);
        // Constructed before the manager is enabled and destroyed after it is disabled at the end
        // of the pass, because the handlers can only be added while it is off.
        XDevCrtcKv5 crtc(m_oServices, 2);
        m_oMgr.Enable();
        crtc.Enable();

        // Woken by its interrupt, raised and polled while the wait runs.
        {
            SimLayerTask interrupt(m_oChip.m_oOs, [&] {
                m_oIrq.Raise(c.eType, 2);
                m_oMgr.OnInterrupt();
            });
            // The time-out is 60 virtual seconds, far beyond anything else in the test, so
            // LStatus_OK can only mean that the interrupt woke the wait.
            EXPECT_EQ(LStatus_OK, Wait(crtc, c, 60000));
        }
        EXPECT_EQ(0u, m_oIrq.GetPending(SimKv5Interrupts::eGroupDem2));

        // Nothing raised: the time-out, on the virtual clock.
        const uint64_t before = clock.NowNs();
        EXPECT_EQ(LStatus_TIMEOUT, Wait(crtc, c, 5));
        // 5 ms is 5,000,000 ns. Equality is possible because nothing else moves the virtual clock.
        EXPECT_EQ(before + 5000000u, clock.NowNs());

        // The other display's interrupt wakes nobody here (and stays pending:
        // no handler enabled its source).
        {
            SimLayerTask interrupt(m_oChip.m_oOs, [&] {
                m_oIrq.Raise(c.eType, 1);
                m_oMgr.OnInterrupt();
            });
            EXPECT_EQ(LStatus_TIMEOUT, Wait(crtc, c, 5));
        }
        // Drops the bit left over from display 1, so that the next steps and the next case start
        // with nothing pending.
        m_oIrq.SetPending(SimKv5Interrupts::eGroupDem2, 0);

        // Disable while waiting: cancelled; afterwards the wait fails at once.
        {
            SimLayerTask disable(m_oChip.m_oOs, [&] { crtc.Disable(); });
            EXPECT_EQ(LStatus_CANCELED, Wait(crtc, c, 60000));
        }
        // Returns LStatus_FAIL rather than LStatus_CANCELED: the wait was refused at the start,
        // not interrupted while running.
        EXPECT_EQ(LStatus_FAIL, Wait(crtc, c, 60000));
        m_oMgr.Disable();
    }
}

// An interrupt that a polling pass read before Disable is the CRTC's once it
// is dispatched after the following Enable: it wakes the wait that begins
// then, once. The pass is held between taking the pending bits and running
// the CRTC's handler by a handler of display 1, which runs first (a lower
// bit) and sleeps there.
TEST_F(XDevCrtcKv5Test, AnInterruptReadBeforeDisableIsMadeAfterEnable)
{
    for (const SWaitCase& c : sc_aoWaitCases)
    {
        SCOPED_TRACE(c.pszName);
        SimClock clock(SimClock::eVirtualTime);
        // Passed to the handler as its user object. The flag is atomic because the pass sets it on
        // its own thread while the test thread polls it.
        struct SHold
        {
            OsServices* poOs;
            std::atomic<int> iEntered;
        } hold = {&m_oChip.m_oOs, {0}};
        XInterruptHandler before(
            [](XInterruptHandler& handler) -> int32_t {
                SHold* h = static_cast<SHold*>(handler.m_pvUserObject);
                h->iEntered = 1;
                // Sleeps on virtual time, so the pass stays here until the test thread itself
                // blocks in its wait and lets the clock move on.
                h->poOs->SleepMilliSeconds(1);
                return 1;
            },
            &hold, c.eType, 1, 0);
        ASSERT_EQ(LStatus_OK, m_oMgr.AddHandler(&before));
        {
            XDevCrtcKv5 crtc(m_oServices, 2);
            m_oMgr.Enable();
            m_oMgr.EnableHandler(&before);
            crtc.Enable();

            SimLayerTask pass(
                m_oChip.m_oOs,
                [&] {
                    // Both sources are raised before the one pass, so it picks up both bits
                    // together; display 2's is then already taken when Disable runs.
                    m_oIrq.Raise(c.eType, 1);
                    m_oIrq.Raise(c.eType, 2);
                    m_oMgr.OnInterrupt();
                },
                SimLayerTask::eAtOnce);
            // Hand-off: the pass has taken both bits and sleeps in the first
            // handler; the clock stands while this thread runs.
            while (hold.iEntered.load() == 0)
                std::this_thread::yield();
            // Disable and Enable both happen while the pass is stopped in the first handler, so
            // the interrupt is dispatched to a CRTC that has been enabled anew.
            crtc.Disable();
            crtc.Enable();
            EXPECT_EQ(LStatus_OK, Wait(crtc, c, 60000));
            // The pass refers to the CRTC's handler and to locals of this block, so it has to
            // finish before the handlers are disabled and the CRTC is destroyed.
            pass.Join();
            m_oMgr.DisableHandler(&before);
            m_oMgr.Disable();
        }
        // The inner block has ended, so the CRTC has removed its own handlers and the manager is
        // disabled; this one must go before the local object does.
        m_oMgr.RemoveHandler(&before);
    }
}

TEST_F(XDevCrtcKv5Test, SoftVideoResetSequence)
{
    SimClock clock;
    XDevCrtcKv5 crtc(m_oServices, 1);
    // The low byte 0x5F has 010 in bits 5 to 7, which is the 2 for this CRTC; the other bits are
    // ones, so reading the wrong field would give a different value.
    Poke(0x2004, 0xFFFFFF5F);              // DEM_PIX1CLKCTL: pixclkdivsel 2
    Poke(0x203C, 0x0000001F | 0x3u << 10); // other CRTCs' reset fields set
    Poke(0x2038, 0xFFFFFFFF);              // DEM_VIDCLKSEL
    Poke(0x2010, 0x80000001);              // DEM_CTL
    std::vector<uint64_t> ctlTimes;
    // Records the time of each write to DEM_CTL, because the access log is used here for order and
    // values only.
    m_oChip.m_oRegs.OnWrite(0x2010,
                            [&](SimRegFile&, uint32_t, uint32_t, uint32_t) { ctlTimes.push_back(clock.NowNs()); });
    m_oChip.m_oRegs.ClearAccessLog();

    EXPECT_EQ(LStatus_OK, crtc.SendSoftVidReset());
    std::vector<std::pair<bool, uint32_t>> accesses;
    CWrites writes;
    for (const SSimRegAccess& access : m_oChip.m_oRegs.GetAccessLog())
    {
        accesses.push_back({access.m_bWrite, access.m_uiOffset});
        if (access.m_bWrite)
            writes.push_back({access.m_uiOffset, access.m_uiValue});
    }
    // DEM_CTL is read once and written three times from that value, while DEM_VIDCLKSEL is read
    // afresh before each of its two writes.
    const std::vector<std::pair<bool, uint32_t>> order = {
        {false, 0x2004}, {false, 0x203C}, {true, 0x203C}, {false, 0x2038}, {true, 0x2038}, {false, 0x2010},
        {true, 0x2010},  {true, 0x2010},  {true, 0x2010}, {false, 0x2038}, {true, 0x2038}};
    EXPECT_EQ(order, accesses);
    // Each CRTC has five bits in this register. CRTC 1's, at bits 5 to 9, receive 4 | 8 = 12; CRTC
    // 0's 0x1F and CRTC 2's 3 at bit 10 must come through unchanged.
    const uint32_t reset = 0xFu << 24 | (4u | 1u << 3) << 5 | 0x1F | 0x3u << 10;
    // Bit 31 of DEM_CTL goes low, high and low again, which forms the reset pulse. The two
    // DEM_VIDCLKSEL values differ only in bit 8, which is off during the pulse and set after it.
    const CWrites expected = {{0x203C, reset},      {0x2038, 0x2E},       {0x2010, 0x00000001},
                              {0x2010, 0x80000001}, {0x2010, 0x00000001}, {0x2038, 0x12E}};
    EXPECT_EQ(expected, writes);
    ASSERT_EQ(3u, ctlTimes.size());
    // Write 1 raises bit 31 and write 2 drops it, so the difference is the length of the pulse.
    EXPECT_GE(ctlTimes[2] - ctlTimes[1], 200000u); // 200 us on the test clock
}

TEST_F(XDevCrtcKv5Test, SoftVideoResetOnABadIndexChangesNoCrtcField)
{
    testing::internal::CaptureStdout();
    XDevCrtcKv5 crtc(m_oServices, 5);
    Poke(0x203C, 0x000ABCDE);
    EXPECT_EQ(LStatus_OK, crtc.SendSoftVidReset());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("Assertion failed")) << out;
    // The poked 0xABCDE fills the 20 bits of the four CRTC fields and must survive. Only the
    // common 0xF at bit 24 is added, as index 5 has no field to change.
    EXPECT_EQ(0x0F0ABCDEu, Peek(0x203C));
}

TEST_F(XDevCrtcKv5Test, BorderColour)
{
    XDevCrtcKv5 crtc(m_oServices, 2);
    const uint32_t reg = 0x130C + 0x800;
    struct SCase
    {
        tagLVideoOut_Color1024 oColor;
        int iForced;
        uint32_t uiBefore;
        uint32_t uiWritten;
    };
    // Components take ten bits each from bit 0 up and the forced flag is bit 30: 0x3FF | 0x155 <<
    // 10 | 0x2AA << 20 | 1 << 30 = 0x6AA557FF. A forced value of 5 becomes a single bit. The prior
    // values with bit 31 set show that it is cleared on writing.
    const SCase cases[] = {
        {Color(0x3FF, 0x155, 0x2AA), 5, 0x00000000, 0x6AA557FF},
        {Color(0x001, 0x002, 0x003), 0, 0xFFFFFFFF, 0x00300801},
        {Color(0, 0, 0), 1, 0x80000000, 0x40000000},
    };
    for (const SCase& c : cases)
    {
        Poke(reg, c.uiBefore);
        m_oChip.m_oRegs.ClearAccessLog();
        EXPECT_EQ(LStatus_OK, crtc.SetBorderColor(c.oColor, c.iForced));
        const std::vector<SSimRegAccess> log = m_oChip.m_oRegs.GetAccessLog();
        ASSERT_EQ(2u, log.size());
        EXPECT_FALSE(log[0].m_bWrite);
        EXPECT_EQ(reg, log[0].m_uiOffset);
        EXPECT_TRUE(log[1].m_bWrite);
        EXPECT_EQ(c.uiWritten, log[1].m_uiValue);

        tagLVideoOut_Color1024 color = Color(0, 0, 0);
        // Neither 0 nor 1, so the check below fails if GetBorderColor leaves it untouched.
        int forced = -1;
        EXPECT_EQ(LStatus_OK, crtc.GetBorderColor(color, forced));
        EXPECT_EQ(c.oColor.uiComponent0, color.uiComponent0);
        EXPECT_EQ(c.oColor.uiComponent1, color.uiComponent1);
        EXPECT_EQ(c.oColor.uiComponent2, color.uiComponent2);
        EXPECT_EQ(c.iForced != 0 ? 1 : 0, forced);
    }
    // Reading keeps the reserved bit out of the colour.
    Poke(reg, 0xFFFFFFFF);
    tagLVideoOut_Color1024 color = Color(0, 0, 0);
    int forced = 0;
    crtc.GetBorderColor(color, forced);
    // With all bits set, a component 2 taken as everything above bit 19 would read 0xFFF; it has
    // to stop at ten bits, short of the forced flag and bit 31.
    EXPECT_EQ(0x3FFu, color.uiComponent2);
    EXPECT_EQ(0u, color.uiReserved);
    EXPECT_EQ(1, forced);
}

} // namespace XDevCrtcKv5Tests
