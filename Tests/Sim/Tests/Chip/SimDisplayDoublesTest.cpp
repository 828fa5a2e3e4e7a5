// The recording doubles: one log across devices, scripted answers, the text
// of timings, rectangles and buffers, and the encoder's lists and DDC bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimDisplayDoubles.h"
#include "SimI2cBus.h"

// Calls the recording doubles directly and compares the lines they leave in a shared log. A double
// writes its lines under its own prefix into the SimCallLog given to its constructor, which is
// what lets calls to different devices be checked in one sequence. SetResult scripts the answer of
// a method by name and has to come before the call it should affect. Take hands over the lines and
// empties the log, so the comparison comes after the last call.
TEST(SimDisplayDoublesTest, OneLogInCallOrderWithScriptedAnswers)
{
    SimCallLog log;
    SimPixClockDouble clock(log);
    SimRequesterDouble requester(log);
    SimCrtcDouble crtc(log);
    SimSelectorDouble selector(log, "sel");

    tagLVideo_VidParam timing = {};
    timing.uiHActive = 720;
    timing.uiVActive = 480;
    timing.uiFlags = LVideo_VidParamFlag_INTERLACED;
    const tagLRECT32 rect = {1, 2, 3, 4};
    XBuffer buffer;
    buffer.m_uiId = 5;
    buffer.m_uiWidth = 64;
    buffer.m_uiHeight = 32;

    // The script replaces LStatus_OK for SetSurface only; the call is still logged with its
    // arguments.
    requester.SetResult("SetSurface", LStatus_NO_MORE_DATA);
    EXPECT_EQ(LStatus_OK, clock.SetFreq(27000));
    EXPECT_EQ(LStatus_NO_MORE_DATA, requester.SetSurface(buffer, LVideoOut_FlipType_NEXT_FIELD_WAIT, 2));
    EXPECT_EQ(LStatus_OK, crtc.SetVidParam(timing, rect));
    EXPECT_EQ(LStatus_OK, selector.SetSelector());
    selector.SetResult("SetSelector", LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, selector.SetSelector());
    // The trailing i of 720x480i comes from the interlaced flag, and the flip type is logged as
    // its number, 1. The selector's line appears twice because a call scripted to fail is recorded
    // like one that succeeds.
    EXPECT_EQ((std::vector<std::string>{"clock.SetFreq 27000", "requester.SetSurface buffer 5 64x32 flip 1 field 2",
                                        "crtc.SetVidParam 720x480i 1,2,3,4", "sel.SetSelector", "sel.SetSelector"}),
              log.Take());
    EXPECT_TRUE(log.Calls().empty());
}

TEST(SimDisplayDoublesTest, EncoderListsAndDdcBus)
{
    SimCallLog log;
    SimI2cBus bus;
    SimI2c ddc(bus);
    SimEncoderDouble encoder(log, "enc", {1, 16}, {0x100}, &ddc);
    EXPECT_EQ(static_cast<XIEncoderVideo*>(&encoder), encoder.GetVideoInterface());
    EXPECT_EQ(nullptr, encoder.GetAudioInterface());
    EXPECT_EQ(&ddc, encoder.GetDdcBus());
    ASSERT_EQ(2, encoder.GetSupportedSignalTypes().GetCount());
    EXPECT_EQ(16u, uint32_t(encoder.GetSupportedSignalTypes()[1]));
    ASSERT_EQ(1, encoder.GetSupportedPixelFormats().GetCount());
    encoder.SetResult("ValidateVidParam", LStatus_FAIL);
    // This method answers a truth value, so the scripted LStatus_FAIL comes out as 0.
    EXPECT_EQ(0, encoder.ValidateVidParam(tagLVideo_VidParam()));
    EXPECT_EQ(LStatus_OK, encoder.Disable());
    EXPECT_EQ((std::vector<std::string>{"enc.ValidateVidParam 0x0", "enc.Disable"}), log.Take());
}

TEST(SimDisplayDoublesTest, AudioEncoderListsClockAndLog)
{
    SimCallLog log;
    SimAudioEncoderDouble encoder(log, "aenc", {2, 5}, {0x110A, 0x1109}, 6144000);
    EXPECT_EQ(static_cast<XIEncoderAudio*>(&encoder), encoder.GetAudioInterface());
    EXPECT_EQ(nullptr, encoder.GetVideoInterface());
    EXPECT_EQ(2, encoder.GetDefaultAudioSignalType());
    EXPECT_EQ(1, encoder.ValidateAudioSignalType(static_cast<LAudio_SignalType>(5)));
    EXPECT_EQ(0, encoder.ValidateAudioSignalType(static_cast<LAudio_SignalType>(3)));
    EXPECT_EQ(1, encoder.ValidateAudioFormat(static_cast<LAudioFormat>(0x1109)));
    EXPECT_EQ(0, encoder.ValidateAudioFormat(static_cast<LAudioFormat>(0x110F)));
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, encoder.EnumSupportedAudioFormat(1, format));
    EXPECT_EQ(0x1109u, static_cast<uint32_t>(format));
    // Index 2 is one past the two formats. The failed call must leave format at 0x1109, since the
    // calls below pass it on and log it.
    EXPECT_EQ(LStatus_NO_MORE_DATA, encoder.EnumSupportedAudioFormat(2, format));

    unsigned int hz = 0;
    EXPECT_EQ(LStatus_OK, encoder.GetClockFreq(format, hz));
    EXPECT_EQ(6144000u, hz);
    encoder.SetResult("EnableAudio", LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, encoder.EnableAudio(static_cast<LAudio_SignalType>(2), format));
    EXPECT_EQ(LStatus_OK, encoder.DisableAudio());
    // The validations and the format enumeration leave no line here.
    EXPECT_EQ((std::vector<std::string>{"aenc.GetClockFreq 0x1109", "aenc.EnableAudio 2 0x1109", "aenc.DisableAudio"}),
              log.Take());
}
