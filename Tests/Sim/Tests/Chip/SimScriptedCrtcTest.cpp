// The scripted CRTC: its answers are the fields a test set, and the calls of
// the recording double still go into the shared log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimScriptedCrtc.h"

TEST(SimScriptedCrtcTest, AnswersWhatTheTestScripted)
{
    SimCallLog log;
    SimScriptedCrtc crtc(log);

    crtc.m_uiVCount = 540;
    crtc.m_eVCountResult = static_cast<LStatus>(1);
    unsigned int count = 0;
    EXPECT_EQ(static_cast<LStatus>(1), crtc.GetVCount(count));
    EXPECT_EQ(540u, count);

    tagLVideoOut_Color1024 blue = {};
    blue.uiComponent2 = 0x3FF;
    EXPECT_EQ(LStatus_OK, crtc.SetBorderColor(blue, 1));
    tagLVideoOut_Color1024 color = {};
    int enabled = 0;
    EXPECT_EQ(LStatus_OK, crtc.GetBorderColor(color, enabled));
    EXPECT_EQ(0u, color.uiComponent0);
    EXPECT_EQ(0u, color.uiComponent1);
    EXPECT_EQ(0x3FFu, color.uiComponent2);
    EXPECT_EQ(1, enabled);

    crtc.m_eWaitResult = LStatus_TIMEOUT;
    EXPECT_EQ(LStatus_TIMEOUT, crtc.WaitForVerticalBlank(100));
    EXPECT_EQ(100u, crtc.m_uiWaitedMs);

    EXPECT_EQ(LStatus_OK, crtc.Enable());
    EXPECT_EQ((std::vector<std::string>{"crtc.Enable"}), log.Take());
}
