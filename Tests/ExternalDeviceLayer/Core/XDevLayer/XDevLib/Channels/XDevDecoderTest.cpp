// The decoder interfaces over the scripted decoder: the interrupt gate, the
// source-change entries, the supported lists, the timing and audio-format
// comparisons with their difference tables and texts, and the audio side's
// format list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CVidParamTiming.h"
#include "CVidParamTimingFunc.h"
#include "MessageCapture.h"
#include "OsServices.h"
#include "SimIoPin.h"
#include "SimScriptedDecoder.h"
#include "VideoTimings.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace XDevDecoderTests
{

// Counts the assertion reports in captured output. The search resumes one character after each
// hit, which is enough because the phrase cannot overlap itself; text without it gives 0.
int Reports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// The members are built in declaration order and each one takes the address of, or a reference to,
// an earlier one, so the order must stay: os, core, services, pin, decoder. googletest builds a
// new fixture for each test, so neither the ignore count nor the supported lists carry over from
// one test to the next.
class DecoderTest : public testing::Test
{
protected:
    OsServices os{nullptr};
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimIoPin pin{os, "DecIrq"};
    SimScriptedDecoder decoder{services, &pin};

    // Starts from -1 so that a state which was never written matches neither the expected 0 nor
    // the expected 1.
    int PinEnabled()
    {
        int enabled = -1;
        pin.GetInterruptState(enabled);
        return enabled;
    }
};


// The ignore state behaves as a count: each 1 adds a request and each 0 takes one away, stopping
// at 0. Only the step from 1 to 0 calls HandleInterrupt(1,1), and it does so without any interrupt
// having been raised here. While the count is above 0 the pin's interrupt is off.
TEST_F(DecoderTest, GateServicesWhatArrivedWhileIgnored)
{
    struct SCase
    {
        const char* name;
        std::vector<int> ignores; // SetIgnoreInterruptState arguments, in order
        int handled;              // HandleInterrupt(1,1) calls they make
        int state;                // GetIgnoreInterruptState after
        int pin;                  // the pin's interrupt state after
    };
    // Traced for {1, 1, 0, 0}: the count goes 1, 2, 1, 0, so the interrupt is handled once, at the
    // last release. {1, 1, 0} stops at 1, with nothing handled and the pin still disabled. In {1,
    // 0, 0} the second release finds 0 and must not handle a second time.
    const SCase cases[] = {
        {"release of the last request", {1, 0}, 1, 0, 1},
        {"release at 0", {0}, 0, 0, 1},
        {"extra release", {1, 0, 0}, 1, 0, 1},
        {"nested: the inner release", {1, 1, 0}, 0, 1, 0},
        {"nested: both released", {1, 1, 0, 0}, 1, 0, 1},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // All rows share one decoder, and the row with only the inner release leaves a request
        // open. Draining it may itself log a HandleInterrupt call, so the log is cleared after
        // this loop and not before it.
        while (decoder.GetIgnoreInterruptState())
            decoder.SetIgnoreInterruptState(0);
        decoder.ClearLog();
        for (int ignore : row.ignores)
            EXPECT_EQ(1, decoder.SetIgnoreInterruptState(ignore));
        EXPECT_EQ(row.handled, decoder.Count("HandleInterrupt(1,1)"));
        // The log size must equal the handled count, so the gate may cause no other logged
        // operation.
        EXPECT_EQ(static_cast<size_t>(row.handled), decoder.GetLog().size());
        EXPECT_EQ(row.state, decoder.GetIgnoreInterruptState());
        EXPECT_EQ(row.pin, PinEnabled());
    }
}

TEST_F(DecoderTest, ReceiveInterruptDropsWhileIgnored)
{
    // Both start at -1 so that the 0 expected for audio proves it was written and not merely left
    // alone.
    int video = -1;
    int audio = -1;
    decoder.RaiseVideoChange();
    EXPECT_EQ(1, decoder.ReceiveInterrupt(1, 0, &video, &audio));
    EXPECT_EQ(1, video);
    EXPECT_EQ(0, audio);

    decoder.SetIgnoreInterruptState(1);
    // Clears what the first interrupt logged, so the empty log checked below speaks for the
    // ignored call alone.
    decoder.ClearLog();
    EXPECT_EQ(0, decoder.ReceiveInterrupt(1, 1, nullptr, nullptr));
    EXPECT_TRUE(decoder.GetLog().empty()); // dropped, not queued
    // The dropped interrupt is made good here: the release services both sides once, whatever
    // arrived in between.
    decoder.SetIgnoreInterruptState(0);
    EXPECT_EQ(1, decoder.Count("HandleInterrupt(1,1)"));

    // The scripted status decides the answer: a failure reads as not handled (0), while
    // LStatus_NOT_OPTIMAL still counts as handled (1). Null result pointers are accepted in both
    // cases.
    decoder.SetResult(SimScriptedDecoder::eOpHandleInterrupt, LStatus_FAIL);
    EXPECT_EQ(0, decoder.ReceiveInterrupt(1, 1, nullptr, nullptr));
    decoder.SetResult(SimScriptedDecoder::eOpHandleInterrupt, LStatus_NOT_OPTIMAL);
    EXPECT_EQ(1, decoder.ReceiveInterrupt(1, 1, nullptr, nullptr));
}

// Counts calls over the whole process and is not reset. SourceChangeEntries checks absolute
// values, so it has to run before any other test that triggers Notified; the audio test, which
// also does, is defined after it.
int sg_iNotified = 0;
// The data pointer must address an int that lives as long as the callback can be called. Its value
// is returned, and the tests look for it in the result of the notify call to see that the answer
// is passed back.
int Notified(void* data)
{
    ++sg_iNotified;
    return *static_cast<int*>(data);
}

// Adds 100 to the callback's answer so that the result shows the path taken: 7 from the callback
// becomes 107 only if the call went through this override.
class ExternalAware : public SimScriptedDecoder
{
public:
    using SimScriptedDecoder::SimScriptedDecoder;
    int ReceiveEventInterruptExternal() override { return NotifySourceChange() + 100; }
};

TEST_F(DecoderTest, SourceChangeEntries)
{
    EXPECT_EQ(0, decoder.NotifySourceChange()); // no callback
    int answer = 7;
    decoder.SetSourceChangeCallback(Notified, &answer);
    EXPECT_EQ(7, decoder.NotifySourceChange());
    // A null decoder is answered with 0, which sets it apart from the 1 of the default handling.
    EXPECT_EQ(0, XIDecoderVideo::ReceiveSourceChange(nullptr));
    // Default: 1 and nothing else.
    EXPECT_EQ(1, XIDecoderVideo::ReceiveSourceChange(static_cast<XIDecoderVideo*>(&decoder)));
    // The single call is the direct NotifySourceChange above; the default entry did not reach the
    // callback.
    EXPECT_EQ(1, sg_iNotified);
    // An FPGA decoder passes it on as its own source change.
    ExternalAware fpga(services);
    fpga.SetSourceChangeCallback(Notified, &answer);
    // The cast selects the video base explicitly. The decoder also has an audio base, and with
    // several bases the address of one need not be the address of the whole object.
    EXPECT_EQ(107, XIDecoderVideo::ReceiveSourceChange(static_cast<XIDecoderVideo*>(&fpga)));
    EXPECT_EQ(2, sg_iNotified);

    EXPECT_EQ(XDev::eTypeDecoder, decoder.GetType());
    // A null external decoder is refused with -1; a real one is accepted with 0 and handed back by
    // the getter as the same pointer.
    EXPECT_EQ(-1, decoder.AddExternalDecoder(nullptr));
    EXPECT_EQ(0, decoder.AddExternalDecoder(&fpga));
    EXPECT_EQ(&fpga, decoder.GetExternalDecoder());
    EXPECT_EQ(static_cast<XIDecoderVideo*>(&decoder), decoder.GetVideoSide());
    EXPECT_EQ(static_cast<XIDecoderAudio*>(&decoder), decoder.GetAudioSide());
    EXPECT_TRUE(decoder.GetState().IsEmpty());
    EXPECT_EQ(0, decoder.Reset(1));
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder.SetInterleaveMode(1, 1));
    EXPECT_EQ(0, decoder.IsInterleaveMode());
    EXPECT_EQ(1, decoder.InvalidateCache());
}

// The lists keep the order of adding and refuse duplicates: a second add returns -1, raises one
// assertion report and leaves the list as it was. Each list has its own sign for an index past the
// end.
TEST_F(DecoderTest, SupportedLists)
{
    EXPECT_EQ(LVideo_SignalType_INVALID, decoder.EnumSignalType(0));
    EXPECT_EQ(0, decoder.AddSupportedSignalType(LVideo_SignalType_HDMI));
    EXPECT_EQ(0, decoder.AddSupportedSignalType(static_cast<LVideo_SignalType>(48)));
    std::string out = Captured([&] { EXPECT_EQ(-1, decoder.AddSupportedSignalType(LVideo_SignalType_HDMI)); });
    EXPECT_EQ(1, Reports(out));
    EXPECT_EQ(LVideo_SignalType_HDMI, decoder.EnumSignalType(0));
    EXPECT_EQ(48, decoder.EnumSignalType(1));
    // Index 2 is already past the end, so the refused duplicate did not take a place.
    EXPECT_EQ(LVideo_SignalType_INVALID, decoder.EnumSignalType(2));
    // The result matches the entry's place in the list: 48 was added second, so 1. An unlisted
    // type gives 2, one past the last index, and leaves the current type unchanged.
    EXPECT_EQ(1, decoder.SetSignalType(static_cast<LVideo_SignalType>(48)));
    EXPECT_EQ(48, decoder.GetSignalType());
    EXPECT_EQ(2, decoder.SetSignalType(LVideo_SignalType_ANALOG)); // not listed: the list size
    EXPECT_EQ(48, decoder.GetSignalType());

    const tagLPixelFormat f4 = static_cast<tagLPixelFormat>(4);
    const tagLPixelFormat f5 = static_cast<tagLPixelFormat>(5);
    EXPECT_EQ(0, decoder.AddSupportedPixelFormat(f4));
    EXPECT_EQ(0, decoder.AddSupportedPixelFormat(f5));
    out = Captured([&] { EXPECT_EQ(-1, decoder.AddSupportedPixelFormat(f4)); });
    EXPECT_EQ(1, Reports(out));
    // 99 is neither a listed format nor 0, so the checks below show that the output is written
    // both for a hit and past the end, where it becomes 0.
    tagLPixelFormat format = static_cast<tagLPixelFormat>(99);
    EXPECT_EQ(LStatus_OK, decoder.EnumSupportedPixelFormat(1, format));
    EXPECT_EQ(f5, format);
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder.EnumSupportedPixelFormat(2, format));
    EXPECT_EQ(0u, static_cast<uint32_t>(format));
    EXPECT_TRUE(decoder.IsPixelFormatSupported(f5));
    EXPECT_FALSE(decoder.IsPixelFormatSupported(static_cast<tagLPixelFormat>(6)));

    // The pins and the EDID channel are set once; again reports and replaces.
    SimIoPin other(os, "Other");
    decoder.SetCableDetectPin(&pin);
    // Setting the pin a second time gives one report, yet the new pin still takes effect.
    out = Captured([&] { decoder.SetCableDetectPin(&other); });
    EXPECT_EQ(1, Reports(out));
    EXPECT_EQ(&other, decoder.GetCableDetectPin());
}

// The options choose which fields are compared, and the mask returns the chosen bits that differ.
// The result is 1 when that mask is 0. Fields that differ without having been asked for are not
// reported.
TEST(DecoderTimingTest, CompareTimingsWithOptions)
{
    struct SCase
    {
        const char* name;
        unsigned int options;
        void (*change)(tagLVideo_VidParam&);
        unsigned int mask;
    };
    // Option bits are not the flag bits: 2u << 9 sets 0x400 in uiFlags but is reported as 0x20000.
    // The paired rows fix the limits: a horizontal rate 4 kHz off passes and 5 fails, a pixel
    // clock 249 kHz off passes and 250 fails. A progressive back porch must match exactly.
    const SCase cases[] = {
        {"YUV flag", 0x8000, [](tagLVideo_VidParam& t) { t.uiFlags |= LVideo_VidParamFlag_YUV; }, 0x8000},
        {"chroma bits", 0x20000, [](tagLVideo_VidParam& t) { t.uiFlags |= 2u << 9; }, 0x20000},
        {"chroma, not asked", 0x8000, [](tagLVideo_VidParam& t) { t.uiFlags |= 2u << 9; }, 0},
        {"colour space", 0x7FFFF, [](tagLVideo_VidParam& t) { t.uiFlags |= 3u << 5; }, 0x10000},
        {"colour depth", 0x7FFFF, [](tagLVideo_VidParam& t) { t.uiFlags |= 1u << 11; }, 0x40000},
        {"h rate 4 off", 0x8, [](tagLVideo_VidParam& t) { t.uiHRateKHz += 4; }, 0},
        {"h rate 5 off", 0x8, [](tagLVideo_VidParam& t) { t.uiHRateKHz -= 5; }, 0x8},
        {"clock 249 off", 0x10, [](tagLVideo_VidParam& t) { t.uiPixelClockKHz += 249; }, 0},
        {"clock 250 off", 0x10, [](tagLVideo_VidParam& t) { t.uiPixelClockKHz -= 250; }, 0x10},
        {"progressive VB porch 1 off", 0x400, [](tagLVideo_VidParam& t) { t.uiVBackPorch += 1; }, 0x400},
        {"several fields", 0x7FFFF,
         [](tagLVideo_VidParam& t)
         {
             // Three changes must give exactly three bits, 0x2041 together. The line total changes
             // with them, but no further bit may be set for that.
             t.uiHActive = 1280;
             t.uiHSync = 40;
             t.uiFlags |= LVideo_VidParamFlag_HSYNC_POSITIVE;
         },
         0x1 | 0x40 | 0x2000},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        const tagLVideo_VidParam a = Mode1080p60();
        tagLVideo_VidParam b = Mode1080p60();
        row.change(b);
        // A junk start value shows that the mask is overwritten even when nothing differs and 0 is
        // expected.
        unsigned int mask = 0xDEAD;
        EXPECT_EQ(row.mask == 0 ? 1 : 0, XIDecoderVideo::CompareTimings(row.options, a, b, &mask));
        EXPECT_EQ(row.mask, mask);
        // The mask pointer is optional; without it the result must be the same.
        EXPECT_EQ(row.mask == 0 ? 1 : 0, XIDecoderVideo::CompareTimings(row.options, a, b, nullptr));
    }
    // Interlaced: the back porch may be one line off.
    tagLVideo_VidParam a = Mode1080p60();
    // Assigning the flags drops all others, and b is copied afterwards, so the two timings differ
    // only in the back porch. One line off matches, two lines off do not.
    a.uiFlags = LVideo_VidParamFlag_INTERLACED;
    tagLVideo_VidParam b = a;
    b.uiVBackPorch += 1;
    EXPECT_EQ(1, XIDecoderVideo::CompareTimings(0x400, a, b, nullptr));
    b.uiVBackPorch += 1;
    EXPECT_EQ(0, XIDecoderVideo::CompareTimings(0x400, a, b, nullptr));
}

// This overload compares a measured timing with a reported one and forgives known kinds of
// deviation. It may also rewrite both arguments, as the checks after the table show.
TEST(DecoderTimingTest, CompareMeasuredWithReported)
{
    struct SCase
    {
        const char* name;
        // Adjusts the measured side; every row below leaves it at plain 1080p60.
        void (*measured)(tagLVideo_VidParam&);
        void (*reported)(tagLVideo_VidParam&);
        int match;
    };
    const SCase cases[] = {
        {"same", [](tagLVideo_VidParam&) {}, [](tagLVideo_VidParam&) {}, 1},
        {"reported front porch 1024 above", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t) { t.uiHFrontPorch += 1024; }, 1},
        {"reported width 1921", [](tagLVideo_VidParam&) {}, [](tagLVideo_VidParam& t) { t.uiHActive = 1921; }, 1},
        {"reported clock 0", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t)
         {
             // A reported clock of 0 is accepted even though the width is wrong as well; with the
             // clock intact, another width is a mismatch.
             t.uiPixelClockKHz = 0;
             t.uiHActive = 640;
         },
         1},
        {"other width", [](tagLVideo_VidParam&) {}, [](tagLVideo_VidParam& t) { t.uiHActive = 1280; }, 0},
        {"other clock", [](tagLVideo_VidParam&) {}, [](tagLVideo_VidParam& t) { t.uiPixelClockKHz = 74250; }, 0},
        {"horizontal split differently", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t)
         {
             // Front porch, sync and back porch are compared as a sum when they differ singly: 88
             // + 44 + 148 = 280 and 80 + 44 + 156 = 280, so this matches. Four more sync pixels
             // give 284 and fail.
             t.uiHFrontPorch -= 8;
             t.uiHBackPorch += 8;
         },
         1},
        {"vertical split differently", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t)
         {
             t.uiVFrontPorch += 1;
             t.uiVBackPorch -= 1;
         },
         1},
        {"horizontal sums differ", [](tagLVideo_VidParam&) {}, [](tagLVideo_VidParam& t) { t.uiHSync += 4; }, 0},
        // Each group that differs needs its own equal sums.
        {"horizontal split, vertical sums differ", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t)
         {
             // The horizontal sum is still 280, but the vertical one grows by 3, and one equal sum
             // must not excuse the other.
             t.uiHFrontPorch -= 8;
             t.uiHBackPorch += 8;
             t.uiVSync += 3;
         },
         0},
        {"horizontal sums differ, vertical split", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t)
         {
             t.uiHSync += 4;
             t.uiVFrontPorch += 1;
             t.uiVBackPorch -= 1;
         },
         0},
        {"interlace differs, horizontal split", [](tagLVideo_VidParam&) {},
         [](tagLVideo_VidParam& t)
         {
             // Equal horizontal sums do not make up for a different scan type.
             t.uiFlags |= LVideo_VidParamFlag_INTERLACED;
             t.uiHFrontPorch -= 8;
             t.uiHBackPorch += 8;
         },
         0},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        // Fresh copies for each row, because the comparison can change both timings.
        tagLVideo_VidParam measured = Mode1080p60();
        tagLVideo_VidParam reported = Mode1080p60();
        row.measured(measured);
        row.reported(reported);
        EXPECT_EQ(row.match, XIDecoderVideo::CompareTimings(measured, reported));
    }

    // The 1024 rule recomputes the measured rates from the new total.
    tagLVideo_VidParam measured = Mode1080p60();
    tagLVideo_VidParam reported = Mode1080p60();
    reported.uiHFrontPorch += 1024;
    // Has to hold before the values below mean anything, since they are what the comparison wrote
    // into the measured timing.
    ASSERT_EQ(1, XIDecoderVideo::CompareTimings(measured, reported));
    EXPECT_EQ(88u + 1024u, measured.uiHFrontPorch);
    // The total is 3224 pixels instead of 2200, so at 148.5 MHz and 1125 lines the rates fall to
    // about 46 kHz and 41 Hz. The horizontal helper takes the clock in kHz, the vertical one in
    // Hz.
    const uint32_t total = 1920 + 88 + 1024 + 44 + 148;
    EXPECT_EQ(CVidParamTiming::ComputeHorizontalRateInKiloHz(total, 148500), measured.uiHRateKHz);
    EXPECT_EQ(CVidParamTiming::ComputeVerticalRateInHz(total, 1125, 148500000), measured.uiVRateHz);
    // The reported width is taken as even.
    reported = Mode1080p60();
    reported.uiHActive = 1921;
    // Only the rewritten width matters here, so the result is not checked; measured still carries
    // the enlarged front porch from above.
    XIDecoderVideo::CompareTimings(measured, reported);
    EXPECT_EQ(1920u, reported.uiHActive);
}

TEST(DecoderTimingTest, StandardTimingTest)
{
    typedef CVidParamTiming::EVidParamType EFamily;
    // A standard timing as a receiver measures it: the vertical rate may read
    // one hertz below the nominal one, everything else as the standard gives it.
    struct SRow
    {
        const char* name;
        uint32_t width, height, rate;
        EFamily family;
        uint32_t rateLow;       // hertz below the nominal rate
        uint32_t frontPorchAdd; // pixels added to the horizontal front porch
        bool standard;
    };
    // One hertz below nominal is accepted and two are not: for 1280x1024@75, 74 passes and 73
    // fails. The low rate is forgiven only while the rest fits, so the rows with 300 extra front
    // porch pixels must fail.
    const SRow rows[] = {
        {"CEA 1080p60", 1920, 1080, 60, CVidParamTiming::eVidParamType_Cea861, 0, 0, true},
        {"CEA 1080p60 at 59 Hz", 1920, 1080, 60, CVidParamTiming::eVidParamType_Cea861, 1, 0, true},
        {"CEA 1080p60 at 59 Hz, another front porch", 1920, 1080, 60, CVidParamTiming::eVidParamType_Cea861, 1,
         300, false},
        {"DMT 1280x1024@75", 1280, 1024, 75, CVidParamTiming::eVidParamType_Dmt, 0, 0, true},
        {"DMT 1280x1024@75 at 74 Hz", 1280, 1024, 75, CVidParamTiming::eVidParamType_Dmt, 1, 0, true},
        {"DMT 1280x1024@75 at 73 Hz", 1280, 1024, 75, CVidParamTiming::eVidParamType_Dmt, 2, 0, false},
        {"CVT 1920x1080@50", 1920, 1080, 50, CVidParamTiming::eVidParamType_Cvt, 0, 0, true},
        {"CVT 1920x1080@50 at 49 Hz", 1920, 1080, 50, CVidParamTiming::eVidParamType_Cvt, 1, 0, true},
        {"CVT 1920x1080@50 at 48 Hz", 1920, 1080, 50, CVidParamTiming::eVidParamType_Cvt, 2, 0, false},
        {"CVT 1920x1080@50 at 49 Hz, another front porch", 1920, 1080, 50, CVidParamTiming::eVidParamType_Cvt, 1,
         300, false},
        {"CVT reduced blanking 1920x1080@50", 1920, 1080, 50, CVidParamTiming::eVidParamType_CvtReducedBlanking, 0, 0,
         true},
        {"CVT reduced blanking 1920x1080@50 at 49 Hz", 1920, 1080, 50,
         CVidParamTiming::eVidParamType_CvtReducedBlanking, 1, 0, true},
        {"GTF 1920x1080@50", 1920, 1080, 50, CVidParamTiming::eVidParamType_Gtf, 0, 0, true},
        {"GTF 1920x1080@50 at 49 Hz", 1920, 1080, 50, CVidParamTiming::eVidParamType_Gtf, 1, 0, true},
        {"CVT 1440x900@50 at 49 Hz", 1440, 900, 50, CVidParamTiming::eVidParamType_Cvt, 1, 0, true},
        {"GTF 1440x900@50 at 49 Hz", 1440, 900, 50, CVidParamTiming::eVidParamType_Gtf, 1, 0, true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        CLVidParamTiming nominal;
        // Without a nominal timing from the library there is nothing to alter, so the test stops
        // here.
        ASSERT_EQ(1, CVidParamTimingFunc::GetTiming(row.width, row.height, row.rate, row.family, nominal));
        // Works on a copy. Only the vertical rate and the front porch are altered; the clock, the
        // sync and the other fields keep their nominal values.
        tagLVideo_VidParam timing = *nominal.GetLVideoVidParam();
        timing.uiVRateHz -= row.rateLow;
        timing.uiHFrontPorch += row.frontPorchAdd;
        EXPECT_EQ(row.standard, XIDecoderVideo::IsValidVidParam(timing));
    }
}

TEST(DecoderTimingTest, Texts)
{
    struct SCase
    {
        unsigned int value;
        const char* space;
        const char* chroma;
        const char* depth;
    };
    // One number is cast to all three enumerations, whose known values end at different points:
    // colour space after 5, chroma after 2, depth after 3. Anything beyond gives "Unknown". The
    // blank at the end of "10-bit " belongs to the text and shows up again in the difference
    // table.
    const SCase cases[] = {
        {0, "RGB FULL", "444", "8-bit"},          {1, "RGB LIMITED", "420", "10-bit "},
        {2, "YUV709", "422", "12-bit"},           {3, "YUV601", "Unknown", "16-bit"},
        {4, "YUV601 FULL", "Unknown", "Unknown"}, {5, "YUV2020", "Unknown", "Unknown"},
        {6, "Unknown", "Unknown", "Unknown"},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.value);
        EXPECT_STREQ(row.space, XIDecoderVideo::GetColorSpace(static_cast<LVideo_ColorSpace>(row.value)));
        EXPECT_STREQ(row.chroma, XIDecoderVideo::GetChromaSub(static_cast<LVideo_ChromaSubSampling>(row.value)));
        EXPECT_STREQ(row.depth, XIDecoderVideo::GetColorDepth(static_cast<LVideo_ColorDepth>(row.value)));
    }
}

TEST(DecoderTimingTest, DifferenceTable)
{
    // The table is compared character for character, so the message prefix is turned off. The
    // switch is static and outlives the test, hence it is turned back on straight after the
    // capture.
    OsServices::SetMsgPrefixEnable(0);
    tagLVideo_VidParam a = Mode1080p60();
    tagLVideo_VidParam b = Mode1080p60();
    // 5 kHz is the smallest difference that counts, so the row 67 against 72 gets its mark.
    b.uiHRateKHz += 5;
    b.uiHSync += 1;
    // Replaces all flags: 2u << 5 is colour space 2, shown as YUV709, and 1u << 11 is colour depth
    // 1, shown as 10-bit.
    b.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_YUV | (2u << 5) | (1u << 11);
    const std::string out = Captured(
        [&]
        {
            // The bits choose which rows are printed, and the X marks those that differ. H active
            // is chosen but equal, so its row appears without a mark.
            XIDecoderVideo::DisplayTimingsDifference(0x1 | 0x8 | 0x40 | 0x2000 | 0x8000 | 0x10000 | 0x40000, "> ",
                                                     "meas", a, "repo", b);
        });
    OsServices::SetMsgPrefixEnable(1);
    const std::string expected = "> +--------------+--------+--------+\n"
                                 "> |              |  meas  |  repo  |\n"
                                 "> +--------------+--------+--------+\n"
                                 "> | H active     |   1920 |   1920 |\n"
                                 "> | H rate       |     67 |     72 | X\n"
                                 "> | H sync       |     44 |     45 | X\n"
                                 "> | H polarity   |     -  |     +  | X\n"
                                 "> | YUV signal   |      n |      y | X\n"
                                 "> | Color Space  |RGB FULL|  YUV709| X\n"
                                 "> | Color Depth  |   8-bit| 10-bit | X\n"
                                 "> +--------------+--------+--------+\n";
    EXPECT_EQ(expected, out);
}

TEST_F(DecoderTest, AudioSideFormatsAndComparison)
{
    const LAudioFormat f48 = LAudioFormat_Pcm_2Ch_16Bit_48000Hz;
    const LAudioFormat f44 = LAudioFormat_Pcm_2Ch_16Bit_44100Hz;
    EXPECT_EQ(0, decoder.AddSupportedAudioFormat(f48));
    EXPECT_EQ(0, decoder.AddSupportedAudioFormat(f44));
    std::string out = Captured([&] { EXPECT_EQ(-1, decoder.AddSupportedAudioFormat(f48)); });
    EXPECT_EQ(1, Reports(out));
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, decoder.GetSupportedAudioFormat(1, format));
    EXPECT_EQ(f44, format);
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder.GetSupportedAudioFormat(2, format));
    EXPECT_TRUE(decoder.IsAudioFormatSupported(f44, 12345));
    // A detection rebuilds the list.
    decoder.RemoveAllSupportedAudioFormats();
    EXPECT_FALSE(decoder.IsAudioFormatSupported(f44, 0));
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder.GetSupportedAudioFormat(0, format));
    // The same format was refused as a duplicate earlier; accepting it now shows that the removal
    // really emptied the list.
    EXPECT_EQ(0, decoder.AddSupportedAudioFormat(f48));

    EXPECT_EQ(0, decoder.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(64)));
    out = Captured([&] { EXPECT_EQ(-1, decoder.AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(64))); });
    EXPECT_EQ(1, Reports(out));
    EXPECT_EQ(64u, decoder.GetAudioSignalType(0));
    // Here 0 marks the end of the list, and the refused duplicate did not become a second entry.
    EXPECT_EQ(0u, decoder.GetAudioSignalType(1));
    unsigned int hz = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder.GetClockFreq(f48, hz));
    EXPECT_TRUE(decoder.IsSourceDetectionSupported());
    EXPECT_EQ(0, decoder.NotifyAudioSourceChange());
    int answer = 3;
    decoder.SetAudioSourceChangeCallback(Notified, &answer);
    EXPECT_EQ(3, decoder.NotifyAudioSourceChange());

    tagLAudioFormat_Descriptor a = {f48, 1, 48000, 16, 2, 1, {0, 0, 0, 0}};
    tagLAudioFormat_Descriptor b = a;
    b.uiIsPcm = 0;
    b.uiNumberOfChannel = 8;
    b.uiSampleRate = 44100;
    unsigned int mask = 0;
    // The sample rate differs too, but its bit is not among those asked for, so the mask holds
    // just 0x1 and 0x8.
    EXPECT_EQ(0, XIDecoderAudio::CompareFormat(0x9, a, b, &mask));
    EXPECT_EQ(0x9u, mask);
    // Asks for a field that is equal in both, which must also clear the 0x9 left in the mask by
    // the previous call.
    EXPECT_EQ(1, XIDecoderAudio::CompareFormat(0x10, a, b, &mask));
    EXPECT_EQ(0u, mask);
    b = a;
    b.auiChannelLayout[3] = 5;
    // Only the fourth channel layout entry differs, and it is reported as 0x100, the highest bit
    // asked for.
    EXPECT_EQ(0, XIDecoderAudio::CompareFormat(0x1FF, a, b, &mask));
    EXPECT_EQ(0x100u, mask);

    OsServices::SetMsgPrefixEnable(0);
    // b still has the changed layout entry, so two of the three printed rows are marked; the
    // channel count is 2 on both sides again since b was copied anew.
    b.uiIsPcm = 0;
    out = Captured([&] { XIDecoderAudio::DisplayFormatDifference(0x1 | 0x8 | 0x100, "", "aaaa", a, "bbbb", b); });
    OsServices::SetMsgPrefixEnable(1);
    EXPECT_EQ("+----------------------------------+\n"
              "|     Audio timings difference     |\n"
              "+----------------+--------+--------+\n"
              "|                |  aaaa  |  bbbb  |\n"
              "+----------------+--------+--------+\n"
              "| Is PCM?        |    yes |     no | X\n"
              "| Num of Channels|      2 |      2 |\n"
              "| Chan. layout 3 |      0 |      5 | X\n"
              "+----------------+--------+--------+\n",
              out);
}

} // namespace XDevDecoderTests
