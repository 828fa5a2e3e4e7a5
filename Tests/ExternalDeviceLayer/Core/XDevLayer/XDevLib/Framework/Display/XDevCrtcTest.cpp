// Display-pipeline bases: the full-frame rule, rectangle checks, the defaults
// of the optional operations, and the pixel clock's limits.
#include <gtest/gtest.h>

#include <cstring>

#include "XDevCrtc.h"
#include "XDevCrtcRequester.h"
#include "XDevPixClock.h"

namespace
{

// Concrete display controller that lets a test see whether the base class passed a call on. The
// overrides taking only a timing count their calls, note the width and return recognisable
// results. They would hide the base overloads that also take a rectangle, so the using
// declarations bring those back; without them the two-argument calls in the tests would not
// compile.
class TestCrtc : public XDevCrtc
{
public:
    TestCrtc() : XDevCrtc(eCrtcFpgaDaz1) {}
    LStatus Enable() override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam) const override
    {
        // The method is const, so the counter and the noted width have to be mutable.
        ++m_iValidateCalls;
        m_uiLastWidth = vidParam.uiHActive;
        // An arbitrary number with no named status here: seeing it in the test shows that the base
        // returned this result unchanged.
        return static_cast<LStatus>(7);
    }
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam) override
    {
        ++m_iSetCalls;
        m_uiLastWidth = vidParam.uiHActive;
        return LStatus_NOT_OPTIMAL;
    }
    LStatus GetVidParam(tagLVideo_VidParam&) const override { return LStatus_OK; }
    unsigned int GetIndex() const override { return 2; }
    using XDevCrtc::SetVidParam;
    using XDevCrtc::ValidateVidParam;

    mutable int m_iValidateCalls = 0;
    int m_iSetCalls = 0;
    mutable uint32_t m_uiLastWidth = 0;
};

// Builds a timing in which only the active size and the pixel clock are set. The memset makes the
// other fields 0 instead of leaving them indeterminate.
tagLVideo_VidParam Timing(uint32_t width, uint32_t height)
{
    tagLVideo_VidParam vidParam;
    std::memset(&vidParam, 0, sizeof(vidParam));
    vidParam.uiHActive = width;
    vidParam.uiVActive = height;
    vidParam.uiPixelClockKHz = 74250;
    return vidParam;
}

// The rectangle overloads hand over to the timing-only overrides just when the rectangle equals
// the whole active frame. Anything else is answered with LStatus_UNSUPPORTED by the base itself.
TEST(XDevCrtcTest, FullFrameRuleForwardsOnlyTheWholeFrame)
{
    TestCrtc crtc;
    const tagLVideo_VidParam timing = Timing(1280, 720);
    // The rectangle holds left, top, right and bottom edges, so the whole 1280 x 720 frame is {0,
    // 0, 1280, 720}.
    EXPECT_EQ(LStatus_NOT_OPTIMAL, crtc.SetVidParam(timing, tagLRECT32{0, 0, 1280, 720}));
    EXPECT_EQ(1, crtc.m_iSetCalls);
    EXPECT_EQ(1280u, crtc.m_uiLastWidth);
    EXPECT_EQ(static_cast<LStatus>(7), crtc.ValidateVidParam(timing, tagLRECT32{0, 0, 1280, 720}));
    EXPECT_EQ(1, crtc.m_iValidateCalls);

    // Each entry departs from the full frame in at least one edge: a shifted top or left, a right
    // edge one short, a bottom one too far, a negative right edge. The all-zero rectangle is
    // refused too and does not stand for the full frame.
    const tagLRECT32 others[] = {{0, 8, 1280, 720}, {8, 0, 1280, 720}, {0, 0, 1279, 720},
                                 {0, 0, 1280, 721}, {0, 0, -1, 720},   {0, 0, 0, 0}};
    for (const tagLRECT32& rect : others)
    {
        EXPECT_EQ(LStatus_UNSUPPORTED, crtc.SetVidParam(timing, rect));
        EXPECT_EQ(LStatus_UNSUPPORTED, crtc.ValidateVidParam(timing, rect));
    }
    // Still 1 from the forwarded calls above, so the refused rectangles never reached the
    // overrides.
    EXPECT_EQ(1, crtc.m_iSetCalls);
    EXPECT_EQ(1, crtc.m_iValidateCalls);
}

// IsValidActiveRegion judges the rectangle alone, while IsRectInVidParm also compares it with the
// timing. {0, 0, 1921, 1080} is therefore a valid region, yet does not fit into 1920 x 1080.
TEST(XDevCrtcTest, RectangleChecks)
{
    TestCrtc crtc;
    const tagLVideo_VidParam timing = Timing(1920, 1080);
    // Each case holds a rectangle and the 1 or 0 expected from each check. Right and bottom are
    // exclusive: {1919, 1079, 1920, 1080} is the last single pixel and passes both, whereas {10,
    // 0, 10, 1080} has no width and fails both. A negative left edge fails as well.
    struct SCase
    {
        tagLRECT32 m_oRect;
        int m_iValid;
        int m_iInTiming;
    } cases[] = {
        {{0, 0, 1920, 1080}, 1, 1}, {{10, 0, 10, 1080}, 0, 0},  {{-1, 0, 5, 5}, 0, 0},
        {{0, 0, 1921, 1080}, 1, 0}, {{0, 0, 1920, 1081}, 1, 0}, {{100, 50, 200, 60}, 1, 1},
        {{0, 5, 10, 5}, 0, 0},      {{0, 0, -5, -5}, 0, 0},     {{1919, 1079, 1920, 1080}, 1, 1},
    };
    for (const SCase& c : cases)
    {
        // Puts the four edges into a failure message, since the loop would otherwise not tell
        // which case failed.
        SCOPED_TRACE(testing::Message() << c.m_oRect.iLeft << "," << c.m_oRect.iTop << "," << c.m_oRect.iRight << ","
                                        << c.m_oRect.iBottom);
        EXPECT_EQ(c.m_iValid, crtc.IsValidActiveRegion(c.m_oRect));
        EXPECT_EQ(c.m_iInTiming, crtc.IsRectInVidParm(timing, c.m_oRect));
    }
}

// Covers what the base answers without help from a derived class: its identity, a successful
// Reset, and LStatus_UNSUPPORTED from the optional operations.
TEST(XDevCrtcTest, IdentityAndDefaults)
{
    TestCrtc crtc;
    EXPECT_EQ(1, crtc.IsValid());
    EXPECT_EQ(XDev::eTypeCrtc, crtc.GetType());
    EXPECT_EQ(XDevCrtc::eCrtcFpgaDaz1, crtc.GetCrtcType());
    // The numeric values of the enumerators are fixed here, so inserting or reordering entries
    // between them makes the test fail.
    EXPECT_EQ(0, static_cast<int>(XDevCrtc::eCrtcKv5));
    EXPECT_EQ(3, static_cast<int>(XDevCrtc::eCrtcFpgaBrisaOut));
    EXPECT_EQ(LStatus_OK, crtc.Reset(1));

    tagLRECT32 rect = {0, 0, 1, 1};
    tagLVideo_VidParam timing = Timing(1, 1);
    tagLVideoOut_Color1024 color = {};
    unsigned int count = 0;
    int flag = 0;
    const XDevCrtc::ECountId id = static_cast<XDevCrtc::ECountId>(0);
    // The optional operations are called through the base type, which shows that they belong to
    // its own public interface.
    XDevCrtc& base = crtc;
    // The braced list runs the calls from top to bottom and keeps their results, so that one loop
    // can compare them all. TestCrtc overrides none of these, hence each status comes from the
    // base.
    const LStatus defaults[] = {
        base.ValidateActiveRegion(rect),
        base.SetActiveRegion(rect),
        base.GetActiveRegion(rect),
        base.ReadVidParamFromHardware(timing),
        base.ReadVidParamFromHardware(timing, rect),
        base.EnablePreload(id, 0, id, 0),
        base.DisablePreload(),
        base.WaitForVerticalBlank(10),
        base.WaitForVSync(10),
        base.ActiveWaitForVertical(id, 0),
        base.SendSoftVidReset(),
        base.GetVCount(count),
        base.GetBorderColor(color, flag),
        base.SetBorderColor(color, 0),
    };
    for (LStatus status : defaults)
        EXPECT_EQ(LStatus_UNSUPPORTED, status);
}

// Answers the operations it overrides with LStatus_OK. An LStatus_UNSUPPORTED seen in the test can
// thus only come from a default of the base.
class TestRequester : public XDevCrtcRequester
{
public:
    // The display index given here has to come back from GetDisplayIndex.
    TestRequester() : XDevCrtcRequester(3) {}
    LStatus Validate(tagLPixelFormat) const override { return LStatus_OK; }
    LStatus Validate(const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus ValidateSurface(const XBuffer&, const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus ValidateDisplay(const tagLRECT32&, const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus InitSurface(const XBuffer&, const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus SetSurface(const XBuffer&, LVideoOut_FlipType, int) override { return LStatus_OK; }
    LStatus SetSurface(const XBuffer&, LVideoOut_FlipType, int, unsigned int, volatile unsigned int*) override
    {
        return LStatus_OK;
    }
    LStatus SetDisplay(const tagLRECT32&) override { return LStatus_OK; }
    LStatus Enable() override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus GetCounters(uint64_t&, uint64_t&, uint64_t&, int&) const override { return LStatus_OK; }
    LStatus GetFieldCounterLUID(uint64_t&) const override { return LStatus_OK; }
};

TEST(XDevCrtcRequesterTest, IdentityAndDefaults)
{
    TestRequester requester;
    EXPECT_EQ(XDev::eTypeCrtcRequester, requester.GetType());
    EXPECT_EQ(3u, requester.GetDisplayIndex());
    EXPECT_EQ(LStatus_OK, requester.Reset(1));
    EXPECT_EQ(LStatus_UNSUPPORTED, requester.WaitForFieldStart(5));
    EXPECT_EQ(LStatus_UNSUPPORTED, requester.WaitForFlip(5));
    EXPECT_EQ(LStatus_UNSUPPORTED, requester.SetSubFieldMode(LVideo_SubfieldMode_4));
}

// Pixel clock in two variants: one fills in limits during InitParamLimits, the other runs the same
// method but leaves them unset.
class TestClock : public XDevPixClock
{
public:
    explicit TestClock(bool fillsLimits) : m_bFills(fillsLimits) {}
    LStatus Reset(int) override { return LStatus_OK; }
    LStatus ValidateFreq(unsigned int) const override { return LStatus_OK; }
    LStatus SetFreq(unsigned int) override { return LStatus_OK; }
    LStatus GetFreq(unsigned int&) const override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus RouteOnCrtc(int, XDevCrtc*) override { return LStatus_OK; }
    LStatus InitParamLimits() override
    {
        // The base version goes first, so that whatever it does to the limits cannot undo the
        // values assigned below.
        XDevPixClock::InitParamLimits();
        if (m_bFills)
        {
            m_oLimits.dMinInput = 8;
            m_oLimits.dMaxInput = 32;
            m_oLimits.uiMinN = 1;
            m_oLimits.uiMaxN = 4095;
            m_oLimits.uiMaxP = 127;
            // Raised together with the values. The variant that skips this block keeps getting 1
            // from GetParamLimits, even after InitParamLimits.
            m_bLimitsSet = 1;
        }
        return LStatus_OK;
    }

private:
    bool m_bFills;
};

// GetParamLimits returns 0 when it delivers limits and 1 when there are none, and in the latter
// case it must leave the caller's structure alone.
TEST(XDevPixClockTest, LimitsAreReportedOnlyOnceSet)
{
    XDevPixClock::SPllParamLimits limits;
    // A non-zero fill, so that clearing the structure on a refused call would show up in the
    // memcmp below.
    std::memset(&limits, 0xA5, sizeof(limits));
    const XDevPixClock::SPllParamLimits untouched = limits;

    TestClock silent(false);
    EXPECT_EQ(XDev::eTypePixClock, silent.GetType());
    EXPECT_EQ(1, silent.GetParamLimits(limits));
    // LStatus_OK from InitParamLimits does not mean that limits exist; the next call still reports
    // none.
    EXPECT_EQ(LStatus_OK, silent.InitParamLimits());
    EXPECT_EQ(1, silent.GetParamLimits(limits));
    EXPECT_EQ(0, std::memcmp(&untouched, &limits, sizeof(limits)));

    TestClock filling(true);
    EXPECT_EQ(1, filling.GetParamLimits(limits));
    filling.InitParamLimits();
    // Asserted rather than expected, because the values checked below mean nothing unless this
    // call filled them in.
    ASSERT_EQ(0, filling.GetParamLimits(limits));
    EXPECT_EQ(8.0, limits.dMinInput);
    EXPECT_EQ(32.0, limits.dMaxInput);
    EXPECT_EQ(4095u, limits.uiMaxN);
    EXPECT_EQ(127u, limits.uiMaxP);
    // TestClock does not set this limit. It has to read 0 and no longer hold the 0xA5 fill, so
    // unset limits are delivered as well.
    EXPECT_EQ(0.0, limits.dMaxVco);

    XDevPixClock::SPllParam param = {27.0, 27.0, 216.0, 108.0, 8, 1, 2};
    XDevPixClock& base = filling;
    EXPECT_EQ(LStatus_UNSUPPORTED, base.SetParam(param));
    EXPECT_EQ(LStatus_UNSUPPORTED, base.FineAdjust(1));
    unsigned int a = 0, b = 0, c = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, base.GetFineAdjustValues(a, b, c));
}

} // namespace
