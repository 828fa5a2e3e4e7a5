// The video-mode manager: merging of equal timings, the EDID part of the list,
// the per-signal-type lists and the five preferred-mode passes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CEdid.h"
#include "CVidParamModeMgr.h"
#include "CVidParamTimingFunc.h"
#include "EdidTestBuilder.h"

namespace
{

typedef CVidParamModeMgr<CLVidParamMode, LVideo_SignalType> CModeMgr;

constexpr uint32_t sc_uiDefault = CLVidParamMode::eFlagDefault;
constexpr uint32_t sc_uiPreferred = CLVidParamMode::eFlagEdidPreferred;
constexpr uint32_t sc_uiDetailed = CLVidParamMode::eFlagDetailed;

const LVideo_SignalType sc_eHdmi = static_cast<LVideo_SignalType>(16);
const LVideo_SignalType sc_eOther = static_cast<LVideo_SignalType>(7);

CLVidParamMode Mode(uint32_t width, uint32_t height, uint32_t rate, uint32_t flags,
                    CVidParamTiming::EVidParamType family = CVidParamTiming::eVidParamType_Dmt)
{
    CLVidParamMode mode;
    EXPECT_TRUE(CVidParamTimingFunc::GetTiming(width, height, rate, family, mode.m_oTiming));
    mode.m_uiFlags = flags;
    return mode;
}

tagLVideo_VidParam Record(uint32_t width, uint32_t height, uint32_t rate,
                          CVidParamTiming::EVidParamType family = CVidParamTiming::eVidParamType_Dmt)
{
    return *Mode(width, height, rate, 0, family).m_oTiming.GetLVideoVidParam();
}

// Accepts the modes its predicate accepts and counts its calls.
class TestValidator : public CVidParamModeValidator<CLVidParamMode>
{
public:
    explicit TestValidator(std::function<bool(const CLVidParamMode&)> accept = nullptr) : m_fnAccept(accept) {}
    int Validate(const CLVidParamMode& mode) const override
    {
        ++m_iCalls;
        return (!m_fnAccept || m_fnAccept(mode)) ? 1 : 0;
    }
    std::function<bool(const CLVidParamMode&)> m_fnAccept;
    mutable int m_iCalls = 0;
};

std::string Size(const CLVidParamMode* mode)
{
    if (mode == nullptr)
        return "none";
    return std::to_string(mode->m_oTiming.GetHorizontalActive()) + "x" +
           std::to_string(mode->m_oTiming.GetVerticalActive()) + "@" +
           std::to_string(mode->m_oTiming.GetVerticalRateInHz());
}

void LoadEdid(CModeMgr& modes, const std::vector<tagLVideo_VidParam>& detailed)
{
    const std::vector<unsigned char> bytes = EdidTest_BaseWithDetailed(detailed);
    CEdid edid;
    ASSERT_TRUE(edid.SetEdidBuffer(bytes.data(), unsigned(bytes.size())));
    modes.AddEdidModes(edid);
}

// The output's 13 default modes.
void AddDefaults(CModeMgr& modes)
{
    const uint32_t rows[13][3] = {{640, 480, 60},   {800, 600, 60},   {800, 600, 75},   {1024, 768, 60},
                                  {1024, 768, 75},  {1280, 768, 60},  {1280, 1024, 60}, {1280, 1024, 75},
                                  {1360, 768, 60},  {1440, 900, 60},  {1600, 1200, 60}, {1680, 1050, 60},
                                  {1920, 1080, 60}};
    for (const auto& row : rows)
        modes.AddMode(Mode(row[0], row[1], row[2], sc_uiDefault));
}

} // namespace

TEST(CVidParamModeMgrTest, AnEdidTimingEqualToADefaultModeIsOneEntryAndClearingKeepsTheDefault)
{
    CModeMgr modes;
    modes.AddMode(Mode(1920, 1080, 60, sc_uiDefault));
    LoadEdid(modes, {Record(1920, 1080, 60), Record(1280, 1024, 60)});

    ASSERT_EQ(2, modes.GetModeCount());
    EXPECT_EQ("1920x1080@60", Size(modes.GetMode(nullptr, 0)));
    EXPECT_EQ(sc_uiDefault | sc_uiPreferred | sc_uiDetailed, modes.GetMode(nullptr, 0)->m_uiFlags);
    EXPECT_EQ(sc_uiDetailed, modes.GetMode(nullptr, 1)->m_uiFlags);

    modes.ClearEdidMode();
    ASSERT_EQ(1, modes.GetModeCount());
    EXPECT_EQ(sc_uiDefault, modes.GetMode(nullptr, 0)->m_uiFlags);
}

TEST(CVidParamModeMgrTest, PreferredModePasses)
{
    struct SCase
    {
        const char* m_pszName;
        bool m_bDefaults;
        std::vector<tagLVideo_VidParam> m_aoDetailed;
        std::function<bool(const CLVidParamMode&)> m_fnAccept;
        std::string m_oExpected;
        uint32_t m_uiExpectedClockKHz; // 0: not checked
    };
    const auto refuse1280 = [](const CLVidParamMode& m) { return m.m_oTiming.GetHorizontalActive() != 1280; };
    const auto refuse1920 = [](const CLVidParamMode& m) { return m.m_oTiming.GetHorizontalActive() != 1920; };
    const tagLVideo_VidParam reducedBlanking = Record(1920, 1080, 60, CVidParamTiming::eVidParamType_CvtReducedBlanking);
    const std::vector<SCase> cases = {
        {"EDID preferred wins over larger modes", true,
         {Record(1280, 1024, 60), Record(1920, 1080, 60), Record(1600, 1200, 60)}, nullptr, "1280x1024@60", 0},
        {"refused preferred: largest accepted detailed mode", true,
         {Record(1280, 1024, 60), Record(1600, 1200, 60), Record(1920, 1080, 60)}, refuse1280, "1920x1080@60", 0},
        {"refused preferred and largest: next detailed mode", false,
         {Record(1280, 1024, 60), Record(1600, 1200, 60), Record(1920, 1080, 60)},
         [=](const CLVidParamMode& m) { return refuse1280(m) && refuse1920(m); }, "1600x1200@60", 0},
        {"no EDID modes: 1024 x 768 at 60 Hz over larger defaults", true, {}, nullptr, "1024x768@60", 0},
        {"no EDID modes and 1024 x 768 refused: the first mode", true, {},
         [](const CLVidParamMode& m) { return m.m_oTiming.GetHorizontalActive() != 1024; }, "640x480@60", 0},
        {"equal detailed modes: the later wins", false,
         {Record(1280, 1024, 60), Record(1920, 1080, 60), reducedBlanking}, refuse1280, "1920x1080@60",
         reducedBlanking.uiPixelClockKHz},
        {"nothing accepted: none", true, {Record(1920, 1080, 60)}, [](const CLVidParamMode&) { return false; },
         "none", 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        CModeMgr modes;
        TestValidator validator(c.m_fnAccept);
        modes.AddEntry(sc_eHdmi, &validator);
        if (c.m_bDefaults)
            AddDefaults(modes);
        if (!c.m_aoDetailed.empty())
            LoadEdid(modes, c.m_aoDetailed);
        CLVidParamMode* preferred = modes.GetPreferredMode(&sc_eHdmi);
        EXPECT_EQ(c.m_oExpected, Size(preferred));
        if (c.m_uiExpectedClockKHz != 0 && preferred != nullptr)
        {
            EXPECT_EQ(c.m_uiExpectedClockKHz, preferred->m_oTiming.GetPixelClockInKiloHz());
        }
        // Cached: asked again, the same answer without validating again.
        const int calls = validator.m_iCalls;
        EXPECT_EQ(preferred, modes.GetPreferredMode(&sc_eHdmi));
        EXPECT_EQ(calls, validator.m_iCalls);
    }
}

TEST(CVidParamModeMgrTest, WholeListAndTypesWithoutEntry)
{
    CModeMgr modes;
    EXPECT_EQ(nullptr, modes.GetPreferredMode(nullptr));
    AddDefaults(modes);
    LoadEdid(modes, {Record(1280, 1024, 60)});
    EXPECT_EQ("1280x1024@60", Size(modes.GetPreferredMode(nullptr)));
    EXPECT_EQ(nullptr, modes.GetMode(&sc_eOther, 0));
    EXPECT_EQ(nullptr, modes.GetPreferredMode(&sc_eOther));
    EXPECT_EQ(nullptr, modes.GetMode(nullptr, 13));
    EXPECT_NE(nullptr, modes.GetMode(nullptr, 12));
    EXPECT_EQ(1280u, modes.GetMaxWidth(nullptr));
    EXPECT_EQ(1024u, modes.GetMaxHeight(nullptr));
}

TEST(CVidParamModeMgrTest, FilteredListFollowsTheValidatorAndIsRebuiltAfterAnAppend)
{
    CModeMgr modes;
    TestValidator validator([](const CLVidParamMode& m) { return m.m_oTiming.GetHorizontalActive() <= 1280; });
    modes.AddEntry(sc_eHdmi, &validator);
    AddDefaults(modes);

    EXPECT_EQ(0, validator.m_iCalls);
    EXPECT_EQ("1280x1024@75", Size(modes.GetMode(&sc_eHdmi, 7)));
    EXPECT_EQ(nullptr, modes.GetMode(&sc_eHdmi, 8));
    EXPECT_EQ(13, validator.m_iCalls);

    // A merge keeps the list; an append rebuilds it on the next query.
    modes.AddMode(Mode(640, 480, 60, CLVidParamMode::eFlagStandard));
    EXPECT_NE(nullptr, modes.GetMode(&sc_eHdmi, 7));
    EXPECT_EQ(13, validator.m_iCalls);
    modes.AddMode(Mode(1152, 864, 75, 0));
    EXPECT_EQ("1152x864@75", Size(modes.GetMode(&sc_eHdmi, 8)));
    EXPECT_EQ(27, validator.m_iCalls);
}

// An append may move the master list: the whole-list preferred mode computed
// before it must not be handed out after it.
TEST(CVidParamModeMgrTest, PreferredModeAfterAnAppendPointsIntoTheList)
{
    CModeMgr modes;
    modes.AddMode(Mode(1024, 768, 60, sc_uiDefault));
    ASSERT_EQ("1024x768@60", Size(modes.GetPreferredMode(nullptr)));
    for (uint32_t width = 640; width < 640 + 40 * 8; width += 8)
        modes.AddMode(Mode(width, 480, 60, sc_uiDefault, CVidParamTiming::eVidParamType_Cvt));
    const CLVidParamMode* preferred = modes.GetPreferredMode(nullptr);
    ASSERT_NE(nullptr, preferred);
    EXPECT_EQ(modes.GetMode(nullptr, 0), preferred);
    EXPECT_EQ("1024x768@60", Size(preferred));
}

TEST(CVidParamModeMgrTest, DetailedTimingsCarryTheirFamily)
{
    CModeMgr modes;
    tagLVideo_VidParam odd = Record(1280, 1024, 60);
    odd.uiHActive = 1234;
    odd.uiHFrontPorch += 46;
    LoadEdid(modes, {Record(1280, 1024, 60), Record(1920, 1080, 60, CVidParamTiming::eVidParamType_Cea861), odd});
    ASSERT_EQ(3, modes.GetModeCount());
    EXPECT_EQ(CVidParamTiming::eVidParamType_Dmt, modes.GetMode(nullptr, 0)->m_oTiming.GetVideoFamilyType());
    EXPECT_NE(CVidParamTiming::eVidParamType_Unclassified, modes.GetMode(nullptr, 1)->m_oTiming.GetVideoFamilyType());
    EXPECT_EQ(CVidParamTiming::eVidParamType_Unclassified, modes.GetMode(nullptr, 2)->m_oTiming.GetVideoFamilyType());
}

TEST(CVidParamModeMgrTest, EstablishedAndStandardTimingsAreEdidModes)
{
    std::vector<unsigned char> bytes = EdidTest_BaseWithDetailed({});
    bytes[0x23] = 0x01; // 800 x 600 at 60 Hz
    bytes[0x26] = (1280 / 8) - 31;
    bytes[0x27] = 0x80; // 5:4 at 60 Hz: 1280 x 1024
    EdidTest_Seal(bytes.data());
    CEdid edid;
    ASSERT_TRUE(edid.SetEdidBuffer(bytes.data(), unsigned(bytes.size())));
    CModeMgr modes;
    AddDefaults(modes);
    modes.AddEdidModes(edid);
    ASSERT_EQ(13, modes.GetModeCount());
    EXPECT_EQ(sc_uiDefault | CLVidParamMode::eFlagEstablished, modes.GetMode(nullptr, 1)->m_uiFlags);
    EXPECT_EQ(sc_uiDefault | CLVidParamMode::eFlagStandard, modes.GetMode(nullptr, 6)->m_uiFlags);
    EXPECT_EQ(1280u, modes.GetMaxWidth(nullptr));
    EXPECT_EQ(1024u, modes.GetMaxHeight(nullptr));
}
