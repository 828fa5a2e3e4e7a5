// The video output channel over recording doubles of its devices: validation,
// the enable and disable sequences, windows and buffers, origin, active
// region, power, capabilities and the pass-through callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MessageCapture.h"
#include "VideoOutTestBoard.h"

namespace XVideoOutTests
{

typedef std::vector<std::string> CCalls;

// Everything Enable calls for 1080p60 of type 16 on a 1920 x 1080 buffer with
// every device set, in order.
const CCalls sc_aoEnable1080p = {
    "enc0.Validate 16 1920x1080 power 1",
    "dvo.Validate 1920x1080 power 1",
    "clock.ValidateFreq 148500",
    "requester.Validate 1920x1080",
    "crtc.ValidateVidParam 1920x1080",
    "requester.ValidateDisplay 0,0,1920,1080",
    "requester.ValidateSurface buffer 7 1920x1080",
    "cursor.HideCursor",
    "overlay.DisableOverlay",
    "enc0.Disable",
    "dvo.Disable",
    "crtc.Disable",
    "requester.Disable",
    "clock.RouteOnCrtc 0",
    "clock.Disable",
    "clock.SetFreq 148500",
    "clock.RouteOnCrtc 1",
    "requester.InitSurface buffer 7 1920x1080",
    "requester.SetDisplay 0,0,1920,1080",
    "requester.Enable",
    "enc0.Configure buffer 7 1920x1080 1920x1080",
    "crtc.SetVidParam 1920x1080 0,0,1920,1080",
    "crtc.Enable",
    "genlock.SyncVideoOut",
    "cursor.UpdateVidParam 1920x1080 0,0,1920,1080",
    "overlay.UpdateVidParam 1920x1080 0,0,1920,1080",
    "dvo.Enable 1920x1080 power 1",
    "selector.SetSelector",
    "enc0.Enable 16 1920x1080 power 1",
};

// The same eight calls in the same order stand at positions 7 to 14 of sc_aoEnable1080p, because
// Enable first runs the whole disable sequence. A change to one list belongs in the other as well.
const CCalls sc_aoDisable = {"cursor.HideCursor", "overlay.DisableOverlay", "enc0.Disable",       "dvo.Disable",
                             "crtc.Disable",      "requester.Disable",      "clock.RouteOnCrtc 0", "clock.Disable"};

// Returns the calls that do not start with prefix, in their old order. The prefix sets the reach:
// "enc0.Disable" drops one kind of call, "enc0." everything that encoder did.
CCalls Without(const CCalls& calls, const std::string& prefix)
{
    CCalls kept;
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) != 0)
            kept.push_back(call);
    return kept;
}

// One output with every device double attached and a single encoder, enc0, for type 16. All
// doubles write to the board's shared log, which is what makes the order of calls across devices
// checkable. Take() returns the calls so far and empties the log, so tests call it to drop the
// calls of their preparation.
struct VideoOutFixture : testing::Test
{
    // The id 7 is what the expected logs show as "buffer 7".
    VideoOutFixture() { MakeBuffer(m_oBuffer, 1920, 1080, 7); }

    LStatus Enable(const tagLVideo_VidParam& timing = Timing1080p(), uint32_t type = 16)
    {
        return m_oBoard.m_oOut.Enable(Type(type), timing, &m_oBuffer, LVideoOut_PowerState_ON);
    }
    tagLRECT32 Region() const
    {
        tagLRECT32 region = {};
        m_oBoard.m_oOut.GetActiveRegion(region);
        return region;
    }

    VideoOutTestBoard m_oBoard;
    XBuffer m_oBuffer;
};

// Uses the recorders' own text form, so a region can be compared with the same strings as the log
// entries.
std::string Text(const tagLRECT32& rect)
{
    return SimRecorder::Text(rect);
}


TEST_F(VideoOutFixture, ConstructionAndWiring)
{
    // A fresh output with no device wired, unlike the fixture's.
    XVideoOut out(m_oBoard.m_oServices, 3, "Dummy CRTC (Port#3)");
    EXPECT_TRUE(out.IsValid());
    EXPECT_EQ(3u, out.GetIndex());
    EXPECT_STREQ("Dummy CRTC (Port#3)", static_cast<const char*>(out.GetName()));
    EXPECT_EQ(0, out.IsEnabled());
    // All bits set is the answer for no signal type; it comes back after a disable, a failed
    // enable and a reset.
    EXPECT_EQ(0xFFFFFFFFu, uint32_t(out.GetSignalType()));
    EXPECT_EQ(16u, out.GetMonitorInfo().uiSize);
    EXPECT_EQ(13, out.GetModeMgr().GetModeCount());
    tagLVideo_VidParam timing = {};
    EXPECT_EQ(LStatus_FAIL, out.GetVideoParameters(timing));

    // Every setter refuses null.
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetPixelClock(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetPixelClockExt(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetCurrentPixelClock(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetCrtcRequester(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetCrtc(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetDvo(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetCursor(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetOverlay(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetSelector(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.SetGenlockMgr(nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, out.AddEncoder(nullptr));
    EXPECT_EQ(LStatus_OK, out.SetPixelClockExt(&m_oBoard.m_oClock));
    EXPECT_EQ(&m_oBoard.m_oClock, out.GetPixelClockExt());
}

TEST_F(VideoOutFixture, SignalTypesAreTheUnionOfTheEncodersInFirstSeenOrder)
{
    // Type 16 is repeated on purpose: enc0 already offers it, so it must keep its first place and
    // not appear again after 1.
    SimEncoderDouble second(m_oBoard.m_oLog, "enc1", {32, 1, 16, 64});
    ASSERT_EQ(LStatus_OK, m_oBoard.m_oOut.AddEncoder(&second));
    std::vector<uint32_t> types;
    LVideo_SignalType type = Type(0);
    // Ends at any status other than OK; the check after the loop pins down that index 4, one past
    // the four types, gives LStatus_NO_MORE_DATA.
    for (unsigned int i = 0; m_oBoard.m_oOut.EnumSignalType(i, &type) == LStatus_OK; ++i)
        types.push_back(type);
    EXPECT_EQ((std::vector<uint32_t>{16, 32, 1, 64}), types);
    EXPECT_EQ(LStatus_NO_MORE_DATA, m_oBoard.m_oOut.EnumSignalType(4, &type));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.EnumSignalType(0, nullptr));
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.GetDefaultSignalType(&type));
    EXPECT_EQ(16u, uint32_t(type));
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.GetDefaultSignalType(nullptr));
    // Adding a type the output already has is refused, not ignored.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.AddSignalType(Type(32)));
    // One mode-list entry per type; a type a second encoder repeats keeps the first's.
    for (uint32_t t : {16u, 32u, 1u, 64u})
        EXPECT_TRUE(m_oBoard.m_oOut.GetModeMgr().HasEntry(Type(t)));
}

TEST_F(VideoOutFixture, EnableCallsTheDevicesInOrder)
{
    EXPECT_EQ(LStatus_OK, Enable());
    // Compares the complete log, so an additional call fails the test just as a missing or
    // misplaced one does.
    EXPECT_EQ(sc_aoEnable1080p, m_oBoard.m_oLog.Take());
    EXPECT_EQ(1, m_oBoard.m_oOut.IsEnabled());
    EXPECT_EQ(16u, uint32_t(m_oBoard.m_oOut.GetSignalType()));
    EXPECT_EQ(&m_oBoard.m_oClock, m_oBoard.m_oOut.GetCurrentPixelClock());
    tagLVideo_VidParam timing = {};
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.GetVideoParameters(timing));
    EXPECT_EQ(148500u, timing.uiPixelClockKHz);
    // Starts as a value other than ON, so the check below proves that the call wrote it.
    LVideoOut_PowerState power = static_cast<LVideoOut_PowerState>(0);
    m_oBoard.m_oOut.GetPowerState(power);
    EXPECT_EQ(LVideoOut_PowerState_ON, power);
    // Enable itself makes its buffer the shown one; no SetBuffer is needed first.
    EXPECT_EQ(7u, m_oBoard.m_oOut.GetShownBuffer().m_uiId);
}

TEST_F(VideoOutFixture, EnableStopsAtTheFirstFailureWithNothingUndone)
{
    // The table stores a way to pick the device, not the device, because every case builds its own
    // board. Lambdas without captures convert to this function pointer.
    typedef SimRecorder& (*PDevice)(VideoOutTestBoard&);
    struct SCase
    {
        PDevice m_pfnDevice;
        const char* m_pszOperation;
        LStatus m_eExpected; // the failing call's status, -1 from the Disable step
    };
    const PDevice clock = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oClock; };
    const PDevice requester = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oRequester; };
    const PDevice crtc = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oCrtc; };
    const PDevice dvo = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oDvo; };
    const PDevice cursor = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oCursor; };
    const PDevice overlay = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oOverlay; };
    const PDevice selector = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oSelector; };
    const PDevice genlock = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oGenlock; };
    const PDevice encoder = [](VideoOutTestBoard& b) -> SimRecorder& { return b.m_oEncoder; };
    // Differs from LStatus_FAIL so that the table can tell a status that Enable passes on from one
    // it replaces. A failure inside the disable sequence comes back as LStatus_FAIL, whatever the
    // device answered.
    const LStatus bad = LStatus_OUT_OF_RESOURCES;
    const std::vector<SCase> cases = {
        {encoder, "Validate", bad},          {dvo, "Validate", bad},
        {clock, "ValidateFreq", bad},        {requester, "Validate", bad},
        {crtc, "ValidateVidParam", bad},     {requester, "ValidateDisplay", bad},
        {requester, "ValidateSurface", bad}, {cursor, "HideCursor", LStatus_FAIL},
        {overlay, "DisableOverlay", LStatus_FAIL}, {encoder, "Disable", LStatus_FAIL},
        {dvo, "Disable", LStatus_FAIL},      {crtc, "Disable", LStatus_FAIL},
        {requester, "Disable", LStatus_FAIL}, {clock, "RouteOnCrtc", LStatus_FAIL},
        {clock, "Disable", LStatus_FAIL},    {clock, "SetFreq", bad},
        {requester, "InitSurface", bad},     {requester, "SetDisplay", bad},
        {requester, "Enable", bad},          {encoder, "Configure", bad},
        {crtc, "SetVidParam", bad},          {crtc, "Enable", bad},
        {cursor, "UpdateVidParam", bad},     {overlay, "UpdateVidParam", bad},
        {dvo, "Enable", bad},                {selector, "SetSelector", bad},
        {encoder, "Enable", bad},
        // The genlock engine's answer is ignored.
        {genlock, "SyncVideoOut", LStatus_OK},
    };
    for (const SCase& c : cases)
    {
        // A new board for each case: neither the forced result nor the enabled state may carry
        // over to the next.
        VideoOutTestBoard board;
        SimRecorder& device = c.m_pfnDevice(board);
        const std::string call = device.GetName() + "." + c.m_pszOperation;
        SCOPED_TRACE(call);
        device.SetResult(c.m_pszOperation, bad);
        EXPECT_EQ(c.m_eExpected, board.m_oOut.Enable(Type(16), Timing1080p(), &m_oBuffer, LVideoOut_PowerState_ON));
        CCalls expected = sc_aoEnable1080p;
        if (c.m_eExpected != LStatus_OK)
        {
            size_t at = 0;
            // Finds the first entry that is this call, either alone or followed by a space and
            // arguments. The space keeps "requester.Validate" from matching
            // "requester.ValidateDisplay". "clock.RouteOnCrtc" occurs twice, and the first one, in
            // the disable sequence, is where the forced failure strikes.
            while (at < expected.size() && expected[at].compare(0, call.size() + 1, call + " ") != 0 &&
                   expected[at] != call)
                ++at;
            ASSERT_LT(at, expected.size());
            // The failing call is itself logged and must be the last. For "requester.Enable" at
            // position 19 that leaves 20 entries, with no call after it to undo the earlier ones.
            expected.resize(at + 1);
        }
        EXPECT_EQ(expected, board.m_oLog.Take());
        // A failure at the very last step, the encoder's Enable, still leaves the output reported
        // as disabled.
        EXPECT_EQ(c.m_eExpected == LStatus_OK ? 1 : 0, board.m_oOut.IsEnabled());
    }
}

TEST_F(VideoOutFixture, OptionalDevicesAreSkippedWhenAbsent)
{
    VideoOutTestBoard board(true, false);
    EXPECT_EQ(LStatus_OK, board.m_oOut.Enable(Type(16), Timing1080p(), &m_oBuffer, LVideoOut_PowerState_ON));
    CCalls expected = sc_aoEnable1080p;
    // The four optional devices account for 6 of the 29 calls; the remaining 23 must come in
    // unchanged order.
    for (const char* device : {"cursor.", "overlay.", "selector.", "genlock."})
        expected = Without(expected, device);
    EXPECT_EQ(expected, board.m_oLog.Take());
}

TEST_F(VideoOutFixture, MissingRequiredDevicesFailWithAReport)
{
    VideoOutTestBoard board(false);
    // Three of the required devices are set, so the failures below are due to the DVO alone.
    board.m_oOut.SetPixelClock(&board.m_oClock);
    board.m_oOut.SetCrtcRequester(&board.m_oRequester);
    board.m_oOut.SetCrtc(&board.m_oCrtc); // no DVO
    std::string printed = Captured([&]() {
        EXPECT_EQ(LStatus_FAIL, board.m_oOut.ValidateVideoParameters(Type(16), Timing1080p()));
        EXPECT_EQ(LStatus_FAIL, board.m_oOut.Enable(Type(16), Timing1080p(), &m_oBuffer, LVideoOut_PowerState_ON));
        EXPECT_EQ(LStatus_FAIL, board.m_oOut.Disable());
        EXPECT_EQ(LStatus_FAIL, board.m_oOut.SetPowerState(LVideoOut_PowerState_ON));
    });
    // The report names the source file followed by a parenthesis.
    EXPECT_NE(std::string::npos, printed.find("XVideoOut.cpp("));
    // The devices that are present were not called either: the check for missing ones comes before
    // the first device call.
    EXPECT_TRUE(board.m_oLog.Take().empty());
}

TEST_F(VideoOutFixture, SignalType2SkipsTheEncodersButStillConfiguresEncoderZero)
{
    // The board's encoder offers type 16 only, yet type 2 is accepted, since no encoder is asked
    // about it. Validate, Disable and Enable of enc0 drop out of the log while its Configure
    // stays.
    EXPECT_EQ(LStatus_OK, Enable(Timing1080p(), 2));
    CCalls expected = Without(sc_aoEnable1080p, "enc0.Validate");
    expected = Without(expected, "enc0.Disable");
    expected = Without(expected, "enc0.Enable");
    EXPECT_EQ(expected, m_oBoard.m_oLog.Take());
    // The output remembers the type it was enabled with, so disabling leaves the encoder alone as
    // well.
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.Disable());
    EXPECT_EQ(Without(sc_aoDisable, "enc0."), m_oBoard.m_oLog.Take());

    // Without any encoder the validation passes but the enable needs encoder 0.
    VideoOutTestBoard bare(true, true, false);
    EXPECT_EQ(LStatus_OK, bare.m_oOut.ValidateVideoParameters(Type(2), Timing1080p()));
    bare.m_oLog.Take();
    EXPECT_EQ(LStatus_FAIL, bare.m_oOut.Enable(Type(2), Timing1080p(), &m_oBuffer, LVideoOut_PowerState_ON));
    // The log ends after the four validations. Encoder 0 is found missing before the window checks
    // and before any device is switched off.
    EXPECT_EQ((CCalls{"dvo.Validate 1920x1080 power 1", "clock.ValidateFreq 148500", "requester.Validate 1920x1080",
                      "crtc.ValidateVidParam 1920x1080"}),
              bare.m_oLog.Take());
    // Any type that does go through the encoders needs one that accepts it.
    EXPECT_EQ(LStatus_FAIL, bare.m_oOut.ValidateVideoParameters(Type(16), Timing1080p()));
}

TEST_F(VideoOutFixture, TheFirstEncoderThatAcceptsBecomesCurrent)
{
    // The pixel format 0x300 marks this encoder; it is how the test sees which encoder answers
    // later.
    SimEncoderDouble second(m_oBoard.m_oLog, "enc1", {16}, {0x300});
    m_oBoard.m_oOut.AddEncoder(&second);
    m_oBoard.m_oEncoder.SetResult("Validate", static_cast<LStatus>(1)); // positive: refused all the same
    // 9 is no valid index here, so the 1 expected below must have been written by the call.
    unsigned int index = 9;
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.ValidateVideoParameters(Type(16), Timing1080p(), index));
    EXPECT_EQ(1u, index);
    m_oBoard.m_oLog.Take();

    // Before an enable the pixel formats are encoder 0's.
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    // Validating picked encoder 1 but did not make it current; format queries move to it with the
    // enable further down.
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.EnumSupportedPixelFormat(1, format));
    EXPECT_EQ(0x200u, uint32_t(format));
    EXPECT_EQ(LStatus_OK, Enable());
    const CCalls calls = m_oBoard.m_oLog.Take();
    EXPECT_EQ("enc0.Validate 16 1920x1080 power 1", calls[0]);
    EXPECT_EQ("enc1.Validate 16 1920x1080 power 1", calls[1]);
    // Configure stands at position 20 with one encoder. The second encoder adds one Validate and
    // one Disable before it, which gives 22.
    EXPECT_EQ("enc1.Configure buffer 7 1920x1080 1920x1080", calls[22]);
    EXPECT_EQ("enc1.Enable 16 1920x1080 power 1", calls.back());
    EXPECT_EQ(1u, m_oBoard.m_oOut.GetCurrentEncoderIndex());

    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.EnumSupportedPixelFormat(0, format));
    EXPECT_EQ(0x300u, uint32_t(format));
    EXPECT_EQ(LStatus_NO_MORE_DATA, m_oBoard.m_oOut.EnumSupportedPixelFormat(1, format));
    // The output parameter is cleared at the end of the list and does not keep the last format.
    EXPECT_EQ(0u, uint32_t(format));
    EXPECT_EQ(1, m_oBoard.m_oOut.ValidatePixelFormat(static_cast<tagLPixelFormat>(0x300)));
    EXPECT_EQ(0, m_oBoard.m_oOut.ValidatePixelFormat(static_cast<tagLPixelFormat>(0x100)));

    // Both refuse: the validation's negative answer, or -1 with none negative.
    m_oBoard.m_oEncoder.SetResult("Validate", LStatus_INVALID_PARAM);
    second.SetResult("Validate", LStatus_UNSUPPORTED);
    // Both answers are negative, and the later encoder's is the one returned.
    EXPECT_EQ(LStatus_UNSUPPORTED, m_oBoard.m_oOut.ValidateVideoParameters(Type(16), Timing1080p()));
}

TEST_F(VideoOutFixture, DisableRunsTheDeviceSequenceOnANeverEnabledOutput)
{
    SimEncoderDouble second(m_oBoard.m_oLog, "enc1", {16});
    m_oBoard.m_oOut.AddEncoder(&second);
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.Disable());
    CCalls expected = sc_aoDisable;
    // Position 3 is right behind "enc0.Disable". Every encoder is switched off, not just the
    // current one, and all of them before the DVO.
    expected.insert(expected.begin() + 3, "enc1.Disable");
    EXPECT_EQ(expected, m_oBoard.m_oLog.Take());

    // A failure leaves the enabled state as it was.
    ASSERT_EQ(LStatus_OK, Enable());
    m_oBoard.m_oLog.Take();
    second.SetResult("Disable", LStatus_OUT_OF_RESOURCES);
    // The device's own status is replaced by LStatus_FAIL.
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.Disable());
    EXPECT_EQ(1, m_oBoard.m_oOut.IsEnabled());
    // With the refusing encoder's entries filtered out, three calls remain: cursor, overlay and
    // enc0. The DVO and what follows it were not reached.
    EXPECT_EQ(CCalls(sc_aoDisable.begin(), sc_aoDisable.begin() + 3), Without(m_oBoard.m_oLog.Take(), "enc1"));
    second.SetResult("Disable", LStatus_OK);
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.Disable());
    EXPECT_EQ(0, m_oBoard.m_oOut.IsEnabled());
    EXPECT_EQ(0xFFFFFFFFu, uint32_t(m_oBoard.m_oOut.GetSignalType()));
    EXPECT_EQ(0, m_oBoard.m_oOut.GetShownBuffer().m_bIsValid);
    EXPECT_EQ("0,0,0,0", Text(Region()));
}

TEST_F(VideoOutFixture, EnableWindowsFitTheBuffer)
{
    // m_pszWindow is the part of the buffer given to the requester, m_pszActive the area on the
    // screen given to the CRTC. They differ for interlaced timings.
    struct SCase
    {
        const char* m_pszName;
        tagLVideo_VidParam m_oTiming;
        uint32_t m_uiWidth;
        uint32_t m_uiHeight;
        const char* m_pszWindow;
        const char* m_pszActive;
    };
    // The window is the smaller of buffer and timing in each direction: 2560x1440 on 1080p gives
    // 1920x1080. For an interlaced timing the height limit is one field, 540 lines, and the active
    // height is twice the window's: 240 buffer lines cover 480 screen lines.
    const std::vector<SCase> cases = {
        {"same size", Timing1080p(), 1920, 1080, "0,0,1920,1080", "0,0,1920,1080"},
        {"smaller buffer at the top left", Timing1080p(), 1280, 720, "0,0,1280,720", "0,0,1280,720"},
        {"larger buffer cut to the timing", Timing1080p(), 2560, 1440, "0,0,1920,1080", "0,0,1920,1080"},
        {"interlaced: 540 lines fill 1080", Timing1080i(), 1920, 540, "0,0,1920,540", "0,0,1920,1080"},
        {"interlaced frame buffer", Timing1080i(), 1920, 1080, "0,0,1920,540", "0,0,1920,1080"},
        {"interlaced small buffer", Timing1080i(), 720, 240, "0,0,720,240", "0,0,720,480"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        VideoOutTestBoard board;
        XBuffer buffer;
        MakeBuffer(buffer, c.m_uiWidth, c.m_uiHeight, 3);
        ASSERT_EQ(LStatus_OK, board.m_oOut.Enable(Type(16), c.m_oTiming, &buffer, LVideoOut_PowerState_ON));
        const CCalls calls = board.m_oLog.Take();
        const std::string timing = SimRecorder::Text(c.m_oTiming);
        // Fixed positions work here because the board has all its devices and one encoder, as in
        // sc_aoEnable1080p.
        EXPECT_EQ(std::string("requester.ValidateDisplay ") + c.m_pszWindow, calls[5]);
        EXPECT_EQ(std::string("requester.SetDisplay ") + c.m_pszWindow, calls[18]);
        EXPECT_EQ("crtc.SetVidParam " + timing + " " + c.m_pszActive, calls[21]);
        tagLRECT32 region = {};
        board.m_oOut.GetActiveRegion(region);
        EXPECT_EQ(c.m_pszActive, Text(region));
    }
}

TEST_F(VideoOutFixture, SetBufferRefitsTheWindowOnlyWhenTheBufferSizeCallsForIt)
{
    struct SCase
    {
        const char* m_pszName;
        uint32_t m_uiEnableWidth, m_uiEnableHeight;
        bool m_bCallerRegion; // SetActiveRegion(0, 0, 1280, 720) before
        uint32_t m_uiWidth, m_uiHeight;
        CCalls m_aoCalls;
        const char* m_pszRegion;
    };
    const std::string surface = "requester.SetSurface buffer 9 ";
    // What counts is where the region came from. One chosen by Enable grows with a larger buffer
    // up to the timing; one set by the caller stays until the buffer no longer covers it, as
    // 640x480 does not cover 1280x720. A refit asks for both validations first, then moves the
    // window, CRTC region, cursor and overlay, and shows the new surface last.
    const std::vector<SCase> cases = {
        {"same size: the surface only", 1920, 1080, false, 1920, 1080, {surface + "1920x1080 flip 1 field 1"},
         "0,0,1920,1080"},
        {"larger buffer, Enable region: grows up to the timing", 1280, 720, false, 2560, 1440,
         {"requester.ValidateDisplay 0,0,1920,1080", "requester.ValidateSurface buffer 9 2560x1440",
          "requester.SetDisplay 0,0,1920,1080", "crtc.SetActiveRegion 0,0,1920,1080",
          "cursor.UpdateVidParam 1920x1080 0,0,1920,1080", "overlay.UpdateVidParam 1920x1080 0,0,1920,1080",
          surface + "2560x1440 flip 1 field 1"},
         "0,0,1920,1080"},
        {"larger buffer, caller's region: kept", 1920, 1080, true, 2560, 1440,
         {surface + "2560x1440 flip 1 field 1"}, "0,0,1280,720"},
        {"smaller buffer: shrinks", 1920, 1080, false, 1280, 720,
         {"requester.ValidateDisplay 0,0,1280,720", "requester.ValidateSurface buffer 9 1280x720",
          "requester.SetDisplay 0,0,1280,720", "crtc.SetActiveRegion 0,0,1280,720",
          "cursor.UpdateVidParam 1920x1080 0,0,1280,720", "overlay.UpdateVidParam 1920x1080 0,0,1280,720",
          surface + "1280x720 flip 1 field 1"},
         "0,0,1280,720"},
        {"smaller than the caller's region: shrinks", 1920, 1080, true, 640, 480,
         {"requester.ValidateDisplay 0,0,640,480", "requester.ValidateSurface buffer 9 640x480",
          "requester.SetDisplay 0,0,640,480", "crtc.SetActiveRegion 0,0,640,480",
          "cursor.UpdateVidParam 1920x1080 0,0,640,480", "overlay.UpdateVidParam 1920x1080 0,0,640,480",
          surface + "640x480 flip 1 field 1"},
         "0,0,640,480"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        VideoOutTestBoard board;
        XBuffer first, next;
        // The ids 8 and 9 tell the enabled buffer from the new one in the log and in
        // GetShownBuffer.
        MakeBuffer(first, c.m_uiEnableWidth, c.m_uiEnableHeight, 8);
        MakeBuffer(next, c.m_uiWidth, c.m_uiHeight, 9);
        ASSERT_EQ(LStatus_OK, board.m_oOut.Enable(Type(16), Timing1080p(), &first, LVideoOut_PowerState_ON));
        if (c.m_bCallerRegion)
        {
            const tagLRECT32 region = {0, 0, 1280, 720};
            ASSERT_EQ(LStatus_OK, board.m_oOut.SetActiveRegion(region));
        }
        // Drops the calls of Enable and SetActiveRegion, so that the comparison below sees those
        // of SetBuffer alone.
        board.m_oLog.Take();
        // The log shows NEXT_FIELD_WAIT as "flip 1" and the second argument as "field 1".
        EXPECT_EQ(LStatus_OK, board.m_oOut.SetBuffer(&next, 1, LVideoOut_FlipType_NEXT_FIELD_WAIT));
        EXPECT_EQ(c.m_aoCalls, board.m_oLog.Take());
        tagLRECT32 region = {};
        board.m_oOut.GetActiveRegion(region);
        EXPECT_EQ(c.m_pszRegion, Text(region));
        EXPECT_EQ(9u, board.m_oOut.GetShownBuffer().m_uiId);
    }
}

TEST_F(VideoOutFixture, SetBufferOnAnInterlacedTimingShowsEachBufferLineTwice)
{
    // The 1920x1080 buffer gives a window of 540 lines on this timing, so the 540-line buffer
    // below has exactly the window's size and needs no refit.
    ASSERT_EQ(LStatus_OK, Enable(Timing1080i()));
    m_oBoard.m_oLog.Take();
    XBuffer field;
    MakeBuffer(field, 1920, 540, 9);
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBuffer(&field, 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ((CCalls{"requester.SetSurface buffer 9 1920x540 flip 0 field 0"}), m_oBoard.m_oLog.Take());
    MakeBuffer(field, 1280, 360, 10);
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBuffer(&field, 0, LVideoOut_FlipType_IMMEDIATE));
    const CCalls calls = m_oBoard.m_oLog.Take();
    // Six calls for the refit and one for the surface. The ASSERT guards the fixed positions that
    // follow.
    ASSERT_EQ(7u, calls.size());
    EXPECT_EQ("requester.SetDisplay 0,0,1280,360", calls[2]);
    // 360 buffer lines become 720 lines on the screen; the width is not doubled.
    EXPECT_EQ("crtc.SetActiveRegion 0,0,1280,720", calls[3]);
    EXPECT_EQ("0,0,1280,720", Text(Region()));
}

TEST_F(VideoOutFixture, ARefitPastTheOriginStartsAgainAtTheTopLeft)
{
    // Larger than the timing so that the origin can move: 640 + 1920 = 2560 and 360 + 1080 = 1440
    // just use up the buffer.
    MakeBuffer(m_oBuffer, 2560, 1440, 7);
    ASSERT_EQ(LStatus_OK, Enable());
    const tagLPOS32 origin = {640, 360};
    ASSERT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBufferOrigin(origin));
    m_oBoard.m_oLog.Take();
    XBuffer small;
    // 320x200 ends before the old origin at 640,360, so no window could start there.
    MakeBuffer(small, 320, 200, 9);
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBuffer(&small, 0, LVideoOut_FlipType_IMMEDIATE));
    const CCalls calls = m_oBoard.m_oLog.Take();
    ASSERT_EQ(7u, calls.size());
    EXPECT_EQ("requester.SetDisplay 0,0,320,200", calls[2]);
    // Non-zero start values, so the zeros below must come from the call.
    tagLPOS32 now = {1, 1};
    m_oBoard.m_oOut.GetBufferOrigin(now);
    EXPECT_EQ(0, now.iX);
    EXPECT_EQ(0, now.iY);

    // A refit the requester refuses keeps region, origin and shown buffer.
    ASSERT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBuffer(&m_oBuffer, 0, LVideoOut_FlipType_IMMEDIATE));
    ASSERT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBufferOrigin(origin));
    m_oBoard.m_oRequester.SetResult("ValidateDisplay", LStatus_INVALID_PARAM);
    // The refused check is the first step of a refit, so nothing has been changed yet. The
    // requester's status is reported as LStatus_FAIL.
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetBuffer(&small, 0, LVideoOut_FlipType_IMMEDIATE));
    m_oBoard.m_oOut.GetBufferOrigin(now);
    EXPECT_EQ(640, now.iX);
    EXPECT_EQ("0,0,1920,1080", Text(Region()));
    EXPECT_EQ(7u, m_oBoard.m_oOut.GetShownBuffer().m_uiId);
}

TEST_F(VideoOutFixture, AFailedReEnableLeavesTheOutputDisabled)
{
    ASSERT_EQ(LStatus_OK, Enable());
    m_oBoard.m_oLog.Take();
    // SetFreq is the first call after the disable sequence: by the time it fails, the earlier
    // picture has been switched off, and it is not brought back.
    m_oBoard.m_oClock.SetResult("SetFreq", LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, Enable());
    EXPECT_EQ(0, m_oBoard.m_oOut.IsEnabled());
    EXPECT_EQ(0xFFFFFFFFu, uint32_t(m_oBoard.m_oOut.GetSignalType()));
    EXPECT_EQ("clock.SetFreq 148500", m_oBoard.m_oLog.Take().back());
}

TEST_F(VideoOutFixture, SetBufferAnswers)
{
    XBuffer next;
    MakeBuffer(next, 1920, 1080, 9);
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetBuffer(&next, 0, LVideoOut_FlipType_IMMEDIATE)); // disabled
    ASSERT_EQ(LStatus_OK, Enable());
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.SetBuffer(nullptr, 0, LVideoOut_FlipType_IMMEDIATE));

    // -4: accepted, the requester's queue is full.
    m_oBoard.m_oRequester.SetResult("SetSurface", LStatus_NO_MORE_DATA);
    // A full queue is not passed on as an error, and the buffer counts as shown.
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBuffer(&next, 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(9u, m_oBoard.m_oOut.GetShownBuffer().m_uiId);
    MakeBuffer(next, 1920, 1080, 10);
    m_oBoard.m_oRequester.SetResult("SetSurface", LStatus_OUT_OF_RESOURCES);
    // Any other failure is returned as it is, and buffer 9 remains the shown one.
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, m_oBoard.m_oOut.SetBuffer(&next, 0, LVideoOut_FlipType_IMMEDIATE));
    EXPECT_EQ(9u, m_oBoard.m_oOut.GetShownBuffer().m_uiId);

    // Scheduled form: never refits, refuses a buffer too small for the window.
    volatile unsigned int notification = 0;
    m_oBoard.m_oRequester.SetResult("SetSurface", LStatus_NO_MORE_DATA);
    m_oBoard.m_oLog.Take();
    // The count 5 reaches the requester in the log entry. A full queue is accepted in this form
    // too.
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBuffer(&next, 1, LVideoOut_FlipType_IMMEDIATE, 5, &notification));
    EXPECT_EQ((CCalls{"requester.SetSurface buffer 10 1920x1080 flip 0 field 1 count 5"}), m_oBoard.m_oLog.Take());
    EXPECT_EQ(10u, m_oBoard.m_oOut.GetShownBuffer().m_uiId);
    XBuffer small;
    // High enough for the 1080 lines but narrower than the window's 1920. The plain form would
    // shrink the window for it; this one refuses.
    MakeBuffer(small, 1280, 1080, 11);
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.SetBuffer(&small, 1, LVideoOut_FlipType_IMMEDIATE, 5, &notification));
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetBuffer(&next, 1, LVideoOut_FlipType_IMMEDIATE, 5, nullptr));
    // Neither the small buffer nor the missing notification address got as far as the requester.
    EXPECT_TRUE(m_oBoard.m_oLog.Take().empty());
}

TEST_F(VideoOutFixture, SetBufferOriginPastAnEdgeKeepsTheOrigin)
{
    MakeBuffer(m_oBuffer, 2560, 1440, 7);
    ASSERT_EQ(LStatus_OK, Enable());
    m_oBoard.m_oLog.Take();
    const tagLPOS32 inside = {640, 360};
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetBufferOrigin(inside));
    // The rectangle is left, top, right, bottom within the buffer: 640 + 1920 = 2560 and 360 +
    // 1080 = 1440, exactly its far corner.
    EXPECT_EQ((CCalls{"requester.SetDisplay 640,360,2560,1440"}), m_oBoard.m_oLog.Take());

    struct SCase
    {
        const char* m_pszName;
        tagLPOS32 m_oOrigin;
    };
    // Each origin misses by one: 641 + 1920 = 2561 exceeds 2560, 361 + 1080 = 1441 exceeds 1440,
    // and -1 lies left of the buffer.
    const std::vector<SCase> cases = {
        {"past the right edge", {641, 0}}, {"past the bottom edge", {0, 361}}, {"negative", {-1, 0}}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.SetBufferOrigin(c.m_oOrigin));
        tagLPOS32 origin = {};
        m_oBoard.m_oOut.GetBufferOrigin(origin);
        EXPECT_EQ(640, origin.iX);
        EXPECT_EQ(360, origin.iY);
        EXPECT_TRUE(m_oBoard.m_oLog.Take().empty());
    }
    m_oBoard.m_oRequester.SetResult("SetDisplay", LStatus_FAIL);
    const tagLPOS32 zero = {0, 0};
    // A refusal by the requester is reported as LStatus_INVALID_PARAM too, so the caller cannot
    // tell it from a bad origin.
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.SetBufferOrigin(zero));
}

TEST_F(VideoOutFixture, SetActiveRegion)
{
    // 1280x720 pixels, placed 100 to the right and 50 down.
    const tagLRECT32 region = {100, 50, 1380, 770};
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetActiveRegion(region)); // no buffer shown
    ASSERT_EQ(LStatus_OK, Enable());
    m_oBoard.m_oLog.Take();
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetActiveRegion(region));
    // The requester gets the region's size but starts at the buffer's origin, hence 0,0,1280,720.
    // The position on the screen goes to the CRTC, the cursor and the overlay. Both validations
    // come before the first change, so a refusal leaves the old region in place.
    EXPECT_EQ((CCalls{"requester.ValidateDisplay 0,0,1280,720", "crtc.ValidateActiveRegion 100,50,1380,770",
                      "requester.SetDisplay 0,0,1280,720", "crtc.SetActiveRegion 100,50,1380,770",
                      "cursor.UpdateVidParam 1920x1080 100,50,1380,770",
                      "overlay.UpdateVidParam 1920x1080 100,50,1380,770"}),
              m_oBoard.m_oLog.Take());
    EXPECT_EQ("100,50,1380,770", Text(Region()));

    // Left equals right, so the width is zero.
    const tagLRECT32 empty = {10, 10, 10, 20};
    // One pixel wider than the 1920 of the timing.
    const tagLRECT32 tooWide = {0, 0, 1921, 1080};
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetActiveRegion(empty));
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetActiveRegion(tooWide));
    m_oBoard.m_oCrtc.SetResult("ValidateActiveRegion", LStatus_UNSUPPORTED);
    const tagLRECT32 other = {0, 0, 640, 480};
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetActiveRegion(other));
    EXPECT_EQ("100,50,1380,770", Text(Region()));
}

TEST_F(VideoOutFixture, SetPowerState)
{
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetPowerState(LVideoOut_PowerState_OFF)); // disabled
    ASSERT_EQ(LStatus_OK, Enable());
    m_oBoard.m_oLog.Take();
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetPowerState(LVideoOut_PowerState_OFF));
    // Both devices are asked before either is switched, so a refusal cannot leave them in
    // different states. The 16 after "power" is the value of the OFF state.
    EXPECT_EQ((CCalls{"dvo.Validate 1920x1080 power 16", "enc0.Validate 16 1920x1080 power 16",
                      "dvo.SetPowerState 16", "enc0.SetPowerState 16"}),
              m_oBoard.m_oLog.Take());
    LVideoOut_PowerState power = static_cast<LVideoOut_PowerState>(0);
    m_oBoard.m_oOut.GetPowerState(power);
    EXPECT_EQ(LVideoOut_PowerState_OFF, power);

    m_oBoard.m_oEncoder.SetResult("Validate", LStatus_UNSUPPORTED);
    // The encoder's refusal turns into LStatus_FAIL, and the output keeps reporting the last state
    // that was accepted.
    EXPECT_EQ(LStatus_FAIL, m_oBoard.m_oOut.SetPowerState(LVideoOut_PowerState_STANDBY));
    m_oBoard.m_oOut.GetPowerState(power);
    EXPECT_EQ(LVideoOut_PowerState_OFF, power);
}

TEST_F(VideoOutFixture, CapsAreKeptWholeAndOnlyWithSizeEight)
{
    tagLVideoOut_Caps caps = {8, 0xFF, 0x0B, {0, 0}};
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.SetCaps(caps));
    tagLVideoOut_Caps bad = {7, 0x12, 0x34, {0, 0}};
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.SetCaps(bad));
    // The size field must be filled in for reading as well. The values read are the first ones, so
    // the refused set left nothing behind.
    tagLVideoOut_Caps read = {8, 0, 0, {0, 0}};
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.GetCaps(read));
    EXPECT_EQ(0xFF, read.ucFlags);
    EXPECT_EQ(0x0B, read.ucCapabilities);
    tagLVideoOut_Caps small = {7, 0x55, 0x55, {0, 0}};
    EXPECT_EQ(LStatus_INVALID_PARAM, m_oBoard.m_oOut.GetCaps(small));
    // With a wrong size the caller's structure is not written at all.
    EXPECT_EQ(0x55, small.ucFlags);
}

TEST_F(VideoOutFixture, ResetClearsTheStateWithoutTouchingAnyDevice)
{
    ASSERT_EQ(LStatus_OK, Enable());
    m_oBoard.m_oLog.Take();
    EXPECT_EQ(LStatus_OK, m_oBoard.m_oOut.Reset());
    // Just the output's own record is cleared. The devices get no call, so a caller who wants them
    // switched off has to use Disable.
    EXPECT_TRUE(m_oBoard.m_oLog.Take().empty());
    EXPECT_EQ(0, m_oBoard.m_oOut.IsEnabled());
    EXPECT_EQ(0xFFFFFFFFu, uint32_t(m_oBoard.m_oOut.GetSignalType()));
    EXPECT_EQ(0, m_oBoard.m_oOut.GetShownBuffer().m_bIsValid);
}

TEST_F(VideoOutFixture, PassThroughCallbacks)
{
    const tagLVideo_VidParam timing = Timing1080p();
    XVideoOut& out = m_oBoard.m_oOut;
    // The callbacks are static and take the output as their first argument. They answer 1 for
    // success and 0 for failure, not an LStatus.
    EXPECT_EQ(0, XVideoOut::CallbackStart(nullptr, 0, &m_oBuffer, &timing));
    EXPECT_EQ(0, XVideoOut::CallbackStart(&out, 0, nullptr, &timing));
    EXPECT_EQ(0, XVideoOut::CallbackStart(&out, 0, &m_oBuffer, nullptr));
    EXPECT_EQ(0, XVideoOut::CallbackStop(nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(0, XVideoOut::CallbackBufferReady(&out, 0, nullptr, &timing));
    EXPECT_EQ(0, XVideoOut::CallbackBufferReady(&out, 0, &m_oBuffer, nullptr)); // not enabled, no timing
    EXPECT_TRUE(m_oBoard.m_oLog.Take().empty());

    // The buffer-ready callback enables with the first signal type, then shows.
    EXPECT_EQ(1, XVideoOut::CallbackBufferReady(&out, 1, &m_oBuffer, &timing));
    CCalls calls = m_oBoard.m_oLog.Take();
    // The complete enable sequence plus one SetSurface for showing the buffer.
    ASSERT_EQ(sc_aoEnable1080p.size() + 1, calls.size());
    EXPECT_EQ("requester.SetSurface buffer 7 1920x1080 flip 0 field 1", calls.back());
    // Once the output is enabled the timing may be null, and the callback only shows the buffer.
    EXPECT_EQ(1, XVideoOut::CallbackBufferReady(&out, 0, &m_oBuffer, nullptr));
    EXPECT_EQ((CCalls{"requester.SetSurface buffer 7 1920x1080 flip 0 field 0"}), m_oBoard.m_oLog.Take());

    // Stopping needs the output alone; buffer and timing may be null.
    EXPECT_EQ(1, XVideoOut::CallbackStop(&out, 0, nullptr, nullptr));
    EXPECT_EQ(sc_aoDisable, m_oBoard.m_oLog.Take());
    EXPECT_EQ(1, XVideoOut::CallbackStart(&out, 0, &m_oBuffer, &timing));
    EXPECT_EQ(sc_aoEnable1080p, m_oBoard.m_oLog.Take());
    m_oBoard.m_oClock.SetResult("SetFreq", LStatus_FAIL);
    EXPECT_EQ(0, XVideoOut::CallbackStart(&out, 0, &m_oBuffer, &timing));
}

// The operations left open on an output without encoder or signal type:
// -1 (0 for the truth values and the callbacks) with a report.
TEST_F(VideoOutFixture, NoEncoderAndNoSignalType)
{
    VideoOutTestBoard bare(true, true, false);
    const tagLVideo_VidParam timing = Timing1080p();
    struct SCase
    {
        const char* m_pszName;
        // Returns int so that status values, truth values and callback answers fit one table. The
        // lambdas refer to bare and timing, which must outlive it.
        std::function<int()> m_fnCall;
        int m_iExpected;
    };
    const std::vector<SCase> cases = {
        {"EnumSupportedPixelFormat",
         [&]() {
             // Starts as 5 to show that the failing call still sets the format to 0.
             tagLPixelFormat format = static_cast<tagLPixelFormat>(5);
             const int result = bare.m_oOut.EnumSupportedPixelFormat(0, format);
             EXPECT_EQ(0u, uint32_t(format));
             return result;
         },
         LStatus_FAIL},
        {"ValidatePixelFormat", [&]() { return bare.m_oOut.ValidatePixelFormat(static_cast<tagLPixelFormat>(0x100)); },
         0},
        {"GetDefaultSignalType",
         [&]() {
             LVideo_SignalType type = Type(0);
             return bare.m_oOut.GetDefaultSignalType(&type);
         },
         LStatus_FAIL},
        {"UpdateInformation", [&]() { return bare.m_oOut.UpdateInformation(Type(0)); }, LStatus_FAIL},
        {"CallbackStart", [&]() { return XVideoOut::CallbackStart(&bare.m_oOut, 0, &m_oBuffer, &timing); }, 0},
        {"CallbackBufferReady",
         [&]() { return XVideoOut::CallbackBufferReady(&bare.m_oOut, 0, &m_oBuffer, &timing); }, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // 99 is none of the expected answers, so a call that did not run would be noticed.
        int result = 99;
        const std::string printed = Captured([&]() { result = c.m_fnCall(); });
        EXPECT_EQ(c.m_iExpected, result);
        EXPECT_NE(std::string::npos, printed.find("Assertion failed"));
    }
    // Covers all the cases together: each one fails before it reaches a device.
    EXPECT_TRUE(bare.m_oLog.Take().empty());
}

} // namespace XVideoOutTests
