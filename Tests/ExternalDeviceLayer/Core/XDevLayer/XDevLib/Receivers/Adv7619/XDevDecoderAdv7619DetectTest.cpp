// The ADV7619 driver's source detection and audio detection: the timing
// records of progressive, interlaced and 4:2:0 sources, the TMDS waits of DVI
// and HDMI sources, the pixel-clock snap, the capture limits, the cached
// answers, and the audio formats found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Adv7619Board.h"
#include "CVidParamTiming.h"
#include "LAudioFormat.h"
#include "MessageCapture.h"

namespace XDevDecoderAdv7619DetectTests
{

// Short names for the two register maps that the tests poke, hook and read the logs of.
constexpr int IO = SimAdv7619::eIo, HDMI = SimAdv7619::eHdmi;

class XDevDecoderAdv7619DetectTest : public Adv7619Board
{
protected:
    // The defaults are values that no successful detection gives, so an output the driver leaves
    // unwritten cannot pass for a 0 or a 1.
    struct SResult
    {
        LStatus m_eStatus = LStatus_FAIL;
        int m_iCapturable = -1;
        int m_iDetected = -1;
        tagLVideo_VidParam m_oTiming = {};
        std::string m_strOut;
    };

    // Runs one detection and keeps what it prints, so a test can check the messages along with the
    // outputs.
    SResult Detect(XDevDecoderAdv7619& adv)
    {
        SResult result;
        result.m_strOut = Captured(
            [&] { result.m_eStatus = adv.DetectSource(result.m_iCapturable, result.m_iDetected, result.m_oTiming); });
        return result;
    }

    // The record the chip's timing gives, with the rates of the timing formulas.
    static tagLVideo_VidParam Expected(tagLVideo_VidParam t, unsigned int vTotalLines)
    {
        // For 1080p60 this is 1920 + 88 + 44 + 148 = 2200 pixels. With 1125 lines at 148500 kHz
        // the vertical rate is 148500000 / (2200 x 1125) = 60 Hz.
        const unsigned int hTotal = t.uiHActive + t.uiHFrontPorch + t.uiHSync + t.uiHBackPorch;
        t.uiHRateKHz = CVidParamTiming::ComputeHorizontalRateInKiloHz(hTotal, t.uiPixelClockKHz);
        // The vertical formula takes the clock in Hz, the horizontal one in kHz. The line total
        // comes from the caller and is not summed from the record.
        t.uiVRateHz =
            CVidParamTiming::ComputeVerticalRateInHz(hTotal, vTotalLines, uint64_t(t.uiPixelClockKHz) * 1000u);
        return t;
    }
};

// Compares field by field, so a failure names the field that differs. A new field of the record is
// checked only once it is added here.
void ExpectTiming(const tagLVideo_VidParam& expected, const tagLVideo_VidParam& actual)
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

// ---------------------------------------------------------------------------
// Video

TEST_F(XDevDecoderAdv7619DetectTest, NoCableIsStoredAsNothingDetected)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.Unplug();
    const SResult r = Detect(adv);
    EXPECT_EQ(LStatus_OK, r.m_eStatus);
    EXPECT_EQ(0, r.m_iCapturable);
    EXPECT_EQ(0, r.m_iDetected);
    EXPECT_EQ(0u, r.m_oTiming.uiHActive);
    // "Nothing detected" is a valid answer to cache, unlike the interleave mismatch further down,
    // which leaves the timings invalid.
    EXPECT_TRUE(adv.GetCache().IsValidTimings());
    // The detection has to give back its request to ignore interrupts on this early way out too.
    EXPECT_EQ(0, adv.GetIgnoreInterruptState());
}

// The source goes while its timing is extracted: the poll after the
// extraction sees the change, and the walk it restarts finds no cable (or no
// clock). That walk starts from zero outputs: nothing is reported detected,
// and no old timing is stored.
TEST_F(XDevDecoderAdv7619DetectTest, ASourceLostDuringTheExtractionIsStoredAsNothingDetected)
{
    struct SCase
    {
        const char* name;
        bool cable; // the cable stays, the clock goes
    };
    const SCase cases[] = {{"cable pulled", false}, {"clock gone", true}};
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        XDevDecoderAdv7619& adv = MakeInitialised();
        m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
        // Makes the loss happen once: the walk that starts again must meet a steady state, not
        // another change.
        bool lost = false;
        // HDMI 0x33 is the last field-0 register the extraction reads.
        m_oChip.Map(HDMI).OnReadReg(0x33,
                                    [&](uint32_t, uint8_t stored)
                                    {
                                        if (!lost)
                                        {
                                            lost = true;
                                            // Clock 0 in both rows; only the cable flag tells them
                                            // apart.
                                            SimAdv7619::SSource gone = SimAdv7619::Hdmi(Timing1080p60(), 0);
                                            gone.m_bCable = row.cable;
                                            m_oChip.SetSource(gone);
                                        }
                                        // The value was fetched before the source went, so the
                                        // extraction still ends with a plausible old timing, which
                                        // the driver then has to drop.
                                        return stored;
                                    });
        const SResult r = Detect(adv);
        // The hook refers to locals of this loop pass, so a plain pass-through replaces it before
        // they go out of scope.
        m_oChip.Map(HDMI).OnReadReg(0x33, [](uint32_t, uint8_t stored) { return stored; });
        // Without this the row would also pass if the extraction had never read the register and
        // the loss had not taken place.
        EXPECT_TRUE(lost);
        EXPECT_EQ(LStatus_OK, r.m_eStatus);
        EXPECT_EQ(0, r.m_iCapturable);
        EXPECT_EQ(0, r.m_iDetected);
        EXPECT_EQ(0u, r.m_oTiming.uiHActive);
        EXPECT_EQ(0u, r.m_oTiming.uiPixelClockKHz);
        tagLVideo_VidParam cached = {};
        // OK here, where a driver that has not detected yet answers LStatus_NOT_OPTIMAL, shows
        // that the empty result was really stored.
        EXPECT_EQ(LStatus_OK, adv.GetDetectedVideoParameters(cached));
        EXPECT_EQ(0u, cached.uiHActive);
        // Driver first, then its queue, so that the next row's MakeInitialised() starts with
        // neither.
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }
}

TEST_F(XDevDecoderAdv7619DetectTest, A1080p60RgbSourceGivesItsTimingAndConfiguresTheOutput)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.SetSource(SimAdv7619::Hdmi(Timing1080p60(), 148500));
    const SResult r = Detect(adv);
    ASSERT_EQ(LStatus_OK, r.m_eStatus);
    EXPECT_EQ(1, r.m_iCapturable);
    EXPECT_EQ(1, r.m_iDetected);
    ExpectTiming(Expected(Timing1080p60(), 1125), r.m_oTiming);
    // Comparing the whole list also proves that the register was written exactly once.
    EXPECT_EQ(std::vector<uint8_t>{0x40}, m_oChip.GetWritesOf(IO, 0x03));
    // Both syncs positive copied to the output.
    EXPECT_EQ(0xA7, m_oChip.GetWritesOf(IO, 0x06).back());
    tagLVideo_VidParam cached = {};
    EXPECT_EQ(LStatus_OK, adv.GetDetectedVideoParameters(cached));
    ExpectTiming(r.m_oTiming, cached);

    // Nothing changed: the next detection answers from the cache.
    m_oChip.Map(HDMI).ClearLog();
    const SResult again = Detect(adv);
    EXPECT_EQ(LStatus_OK, again.m_eStatus);
    ExpectTiming(r.m_oTiming, again.m_oTiming);
    EXPECT_TRUE(m_oChip.Map(HDMI).GetAccesses().empty());
}

TEST_F(XDevDecoderAdv7619DetectTest, AnInterlacedSourceReportsTheFrameHeightAndFieldZeroPorches)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080i60(), 74250);
    // Only the back porch differs from field 0, 16 lines against 15. The fields are 540 + 2 + 5 +
    // 15 = 562 and 540 + 2 + 5 + 16 = 563 lines, together the 1125 of the frame.
    source.m_uiField1FrontPorch = 2, source.m_uiField1Sync = 5, source.m_uiField1BackPorch = 16;
    m_oChip.SetSource(source);
    const SResult r = Detect(adv);
    ASSERT_EQ(LStatus_OK, r.m_eStatus);
    // The height is that of the frame, twice the 540 lines of a field, while the porches and the
    // sync below stay those of field 0 alone.
    EXPECT_EQ(1080u, r.m_oTiming.uiVActive);
    EXPECT_EQ(2u, r.m_oTiming.uiVFrontPorch);
    EXPECT_EQ(5u, r.m_oTiming.uiVSync);
    EXPECT_EQ(15u, r.m_oTiming.uiVBackPorch);
    EXPECT_TRUE(r.m_oTiming.uiFlags & LVideo_VidParamFlag_INTERLACED);
    EXPECT_EQ(74250u, r.m_oTiming.uiPixelClockKHz);
    // A difference between the fields is only reported, it does not fail the detection: a title
    // comes first, then both values of what differs.
    const size_t title = r.m_strOut.find("Fpga0-Adv0\tField 0 vs Field1 detection  mismatch :\n");
    const size_t field0 = r.m_strOut.find("Fpga0-Adv0\t- VBackPorch Field 0 = 15\n");
    const size_t field1 = r.m_strOut.find("Fpga0-Adv0\t- VBackPorch Field 1 = 16\n");
    ASSERT_NE(std::string::npos, title);
    EXPECT_LT(title, field0);
    EXPECT_LT(field0, field1);
    // Needed beside the order check, because npos is the largest size_t and a missing line would
    // pass as "after field 0".
    EXPECT_NE(std::string::npos, field1);
    // The front porch is 2 in both fields, so it must not appear among the differences.
    EXPECT_EQ(std::string::npos, r.m_strOut.find("VFrontPorch"));

}

TEST_F(XDevDecoderAdv7619DetectTest, A420SourceDoublesItsClockAndHorizontals)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    // The timing as the link carries it: 2200 pixels a line at 297000 kHz. Doubling both gives
    // 4400 at 594000 kHz, and with 2250 lines the rate stays at 60 Hz; the vertical values are
    // therefore not doubled.
    tagLVideo_VidParam half = {};
    half.uiHActive = 1920, half.uiHFrontPorch = 88, half.uiHSync = 44, half.uiHBackPorch = 148;
    half.uiVActive = 2160, half.uiVFrontPorch = 8, half.uiVSync = 10, half.uiVBackPorch = 72;
    half.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    SimAdv7619::SSource source = SimAdv7619::Hdmi(half, 297000);
    source.m_aucAvi[3] = 0x60; // YCbCr 4:2:0
    source.m_ucColorSpace = 3; // BT.709
    m_oChip.SetSource(source);
    // Has to come before the detection: the mismatch test below shows a 297000 kHz source without
    // this call ending as not capturable.
    ASSERT_EQ(LStatus_OK, adv.SetInterleaveMode(1, 0));
    const SResult r = Detect(adv);
    ASSERT_EQ(LStatus_OK, r.m_eStatus);
    EXPECT_EQ(1, r.m_iCapturable);
    EXPECT_EQ(594000u, r.m_oTiming.uiPixelClockKHz);
    EXPECT_EQ(3840u, r.m_oTiming.uiHActive);
    EXPECT_EQ(176u, r.m_oTiming.uiHFrontPorch);
    EXPECT_EQ(88u, r.m_oTiming.uiHSync);
    EXPECT_EQ(296u, r.m_oTiming.uiHBackPorch);
    EXPECT_EQ(2160u, r.m_oTiming.uiVActive);
    // The chip's colour space code 3 arrives in the record as 2, so the two numberings must not be
    // mixed.
    const uint32_t colour = LVideo_VidParamFlag_YUV | (2u << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) |
                            (1u << LVideo_VidParamFlag_CHROMA_SHIFT);
    EXPECT_EQ(colour | LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE,
              r.m_oTiming.uiFlags);
    EXPECT_EQ(std::vector<uint8_t>{0x54}, m_oChip.GetWritesOf(IO, 0x03));
}

TEST_F(XDevDecoderAdv7619DetectTest, AnInterleaveMismatchReportsTheSourceDetectedButNotCapturable)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    tagLVideo_VidParam t = Timing1080p60();
    // Only the clock is raised and the interleave mode is left as it was, so the mismatch is the
    // one reason for the refusal.
    t.uiPixelClockKHz = 297000;
    m_oChip.SetSource(SimAdv7619::Hdmi(t, 297000));
    const SResult r = Detect(adv);
    EXPECT_EQ(LStatus_OK, r.m_eStatus);
    EXPECT_EQ(0, r.m_iCapturable);
    EXPECT_EQ(1, r.m_iDetected);
    // The timings stay invalid in the cache, so this refusal is not kept as an answer.
    EXPECT_FALSE(adv.GetCache().IsValidTimings());
    // The output format is not touched for a source that cannot be captured.
    EXPECT_TRUE(m_oChip.GetWritesOf(IO, 0x03).empty());
}

TEST_F(XDevDecoderAdv7619DetectTest, AnHdmiSourceWithAnEmptyAviInfoFrameIsStoredAsNotDetected)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    // A bare header with a length of 0 and no payload, on a source whose timing and clock are
    // otherwise good.
    source.m_aucAvi = {0x82, 0x02, 0x00};
    m_oChip.SetSource(source);
    const SResult r = Detect(adv);
    EXPECT_EQ(LStatus_OK, r.m_eStatus);
    EXPECT_EQ(0, r.m_iDetected);
    // The result is cached as a valid "nothing", like a missing cable and unlike an interleave
    // mismatch.
    EXPECT_TRUE(adv.GetCache().IsValidTimings());
}

TEST_F(XDevDecoderAdv7619DetectTest, TheTmdsWaitIs300MsForDviAnd500MsForHdmi)
{
    struct
    {
        const char* m_pszCase;
        bool m_bHdmi;
        // The length of the wait depends on the kind of source, so both kinds run with the same
        // timing and clock.
        uint64_t m_ulWaitMs;
    } const rows[] = {{"DVI", false, 300}, {"HDMI", true, 500}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszCase);
        XDevDecoderAdv7619& adv = MakeInitialised();
        SimAdv7619::SSource source =
            row.m_bHdmi ? SimAdv7619::Hdmi(Timing1080p60(), 148500) : SimAdv7619::Dvi(Timing1080p60(), 148500);
        source.m_bTmdsLocked = false; // a clock that never locks: the wait runs out
        m_oChip.SetSource(source);
        // Times of the reads of IO 0x6A on the simulated clock. The first and the last one bracket
        // the wait.
        std::vector<uint64_t> reads;
        m_oChip.Map(IO).OnReadReg(0x6A,
                                  [&](uint32_t, uint8_t stored)
                                  {
                                      reads.push_back(m_oFpgaBoard.m_oClock.NowMs());
                                      return stored;
                                  });
        const SResult r = Detect(adv);
        EXPECT_EQ(LStatus_OK, r.m_eStatus);
        EXPECT_EQ(0, r.m_iDetected);
        // Fatal, since a span needs two reads and front() and back() need at least one.
        ASSERT_GE(reads.size(), 2u);
        // The span may be one millisecond short of the limit but never over it: 299 to 300 for
        // DVI, 499 to 500 for HDMI.
        EXPECT_GE(reads.back() - reads.front(), row.m_ulWaitMs - 1);
        EXPECT_LE(reads.back() - reads.front(), row.m_ulWaitMs);
        // The hook writes to the local list, so it is replaced before the list goes out of scope.
        m_oChip.Map(IO).OnReadReg(0x6A, [](uint32_t, uint8_t stored) { return stored; });
        m_poAdv.reset();
        m_oEventMgr.RemoveEventQueue(&m_oQueue);
    }
}

TEST_F(XDevDecoderAdv7619DetectTest, ThePixelClockSnapsWithinTheToleranceOfItsDepth)
{
    struct
    {
        // Deeper colour raises the TMDS clock over the pixel clock by 10/8, 12/8 or 16/8 for
        // depths 1 to 3: 185625 x 8/10, 222750 x 8/12 and 297000 x 8/16 all give 148500. With
        // 4:2:0 the clock is doubled instead, 297000 to 594000.
        unsigned int m_uiDepth;
        LVideo_ChromaSubSampling m_eChroma;
        unsigned int m_uiTmds;
        // A clock close to a standard one becomes that one, from either side: 148503 gives 148500
        // and 74245 gives 74250. 27003 gives 27000, but 27009 is too far off and stays as it is. 0
        // stays 0.
        unsigned int m_uiPixel;
    } const rows[] = {
        {0, LVideo_ChromaSubSampling_444, 148500, 148500}, {0, LVideo_ChromaSubSampling_444, 148503, 148500},
        {0, LVideo_ChromaSubSampling_444, 27003, 27000},   {0, LVideo_ChromaSubSampling_444, 27009, 27009},
        {0, LVideo_ChromaSubSampling_444, 74245, 74250},   {1, LVideo_ChromaSubSampling_444, 185625, 148500},
        {2, LVideo_ChromaSubSampling_444, 222750, 148500}, {3, LVideo_ChromaSubSampling_444, 297000, 148500},
        {0, LVideo_ChromaSubSampling_420, 297000, 594000}, {0, LVideo_ChromaSubSampling_444, 0, 0},
    };
    XDevDecoderAdv7619& adv = Make();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_uiTmds);
        // The conversion takes depth and chroma from the stored colour information, so these are
        // set before each call.
        adv.SetColorInfo(static_cast<LVideo_ColorDepth>(row.m_uiDepth), LVideo_ColorSpace_RGB_FULL, row.m_eChroma);
        EXPECT_EQ(row.m_uiPixel, adv.GetPixelClockKHz(row.m_uiTmds));
    }
}

TEST_F(XDevDecoderAdv7619DetectTest, CaptureLimitsAre3860By2160At300MHz)
{
    // The limits themselves are still allowed. Each failing row goes over exactly one of them by
    // 1, so each check is proved on its own.
    struct
    {
        unsigned int m_uiH, m_uiV, m_uiClock;
        LStatus m_eStatus;
    } const rows[] = {
        {3860, 2160, 300000, LStatus_OK},
        {3861, 2160, 300000, LStatus_FAIL},
        {3860, 2161, 300000, LStatus_FAIL},
        {3860, 2160, 300001, LStatus_FAIL},
    };
    XDevDecoderAdv7619& adv = Make();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_uiH * 10000000u + row.m_uiV * 1000u + row.m_uiClock);
        tagLVideo_VidParam t = {};
        // The rest of the record stays zero: the decision needs only these three values.
        t.uiHActive = row.m_uiH, t.uiVActive = row.m_uiV, t.uiPixelClockKHz = row.m_uiClock;
        EXPECT_EQ(row.m_eStatus, adv.ValidateVideoParameters(t));
    }
}

TEST_F(XDevDecoderAdv7619DetectTest, BeforeAnyDetectionTheDetectedTimingIsZeroWithOne)
{
    XDevDecoderAdv7619& adv = Make();
    // Filled in beforehand, so the zeros below prove that the call clears the record even though
    // its status is not OK.
    tagLVideo_VidParam t = Timing1080p60();
    EXPECT_EQ(LStatus_NOT_OPTIMAL, adv.GetDetectedVideoParameters(t));
    EXPECT_EQ(0u, t.uiHActive);
    EXPECT_EQ(0u, t.uiFlags);
}

// ---------------------------------------------------------------------------
// Audio

class XDevDecoderAdv7619AudioTest : public XDevDecoderAdv7619DetectTest
{
protected:
    // The two outputs are passed through without a reset, so each test picks start values that
    // differ from what it expects.
    LStatus DetectAudio(XDevDecoderAdv7619& adv, int& capturable, int& detected)
    {
        LStatus status = LStatus_FAIL;
        Captured([&] { status = adv.DetectAudioSource(capturable, detected); });
        return status;
    }
};

TEST_F(XDevDecoderAdv7619AudioTest, A48kHz16Bit2ChannelPcmSourceGivesItsDescriptorAfterTheConfirmations)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    SimAdv7619::AddPcmAudio(source, 0x02, 0x01); // 48 kHz, 2 channels
    m_oChip.SetSource(source);
    int a = 0, b = 0, c = 0, e = 0;
    ASSERT_EQ(LStatus_OK, adv.HandleInterrupt(a, b, c, e)); // the plug's changes acknowledged
    // Cleared after the interrupt has been handled, so the read count below covers the detection
    // alone. A change still pending could start the confirmations again and spoil the exact 1 + 11
    // + 1 = 13.
    m_oChip.Map(IO).ClearLog();
    int capturable = 0, detected = 0;
    ASSERT_EQ(LStatus_OK, DetectAudio(adv, capturable, detected));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);
    // One poll at step 0, eleven confirmations, and the pass the release of
    // the ignore request makes.
    EXPECT_EQ(13u, m_oChip.Map(IO).GetReadsOf(0x7A));
    tagLAudioFormat_Descriptor d = {};
    EXPECT_EQ(LStatus_OK, adv.GetDetectedAudioParameters(d));
    EXPECT_EQ(1u, d.uiIsPcm);
    EXPECT_EQ(48000u, d.uiSampleRate);
    EXPECT_EQ(16u, d.uiSampleSize);
    EXPECT_EQ(2u, d.uiNumberOfChannel);
    EXPECT_EQ(1u, d.uiNumberOfPlan);
    LAudioFormat expected = static_cast<LAudioFormat>(0);
    // The expected format is looked up from the rate, sample size, channels and plan, so the test
    // does not depend on the value of the enumerator.
    ASSERT_EQ(LStatus_OK, LAudioFormat_GetAudioFormat(48000, 16, 2, 1, &expected));
    EXPECT_EQ(expected, d.eAudioFormat);
    LAudioFormat format = static_cast<LAudioFormat>(0);
    EXPECT_EQ(LStatus_OK, adv.EnumSupportedAudioFormat(0, format));
    EXPECT_EQ(expected, format);
    // The detected format is the only one on offer, so index 1 is already past the end.
    EXPECT_EQ(LStatus_NO_MORE_DATA, adv.EnumSupportedAudioFormat(1, format));

    // A second detection answers from the cache after one poll.
    m_oChip.Map(IO).ClearLog();
    // Back to 0, so that the cached answer has to set both again.
    capturable = detected = 0;
    ASSERT_EQ(LStatus_OK, DetectAudio(adv, capturable, detected));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);
    // One poll finds nothing changed, and the release of the ignore request makes the second read.
    // The eleven confirmations are skipped.
    EXPECT_EQ(2u, m_oChip.Map(IO).GetReadsOf(0x7A));
    EXPECT_EQ(0, adv.GetIgnoreInterruptState());
}

TEST_F(XDevDecoderAdv7619AudioTest, AChannelCountOfZeroIsReportedAsTwo)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    // Same source as before but for the channel byte, 0x00 in place of 0x01.
    SimAdv7619::AddPcmAudio(source, 0x02, 0x00); // channel count from the stream
    m_oChip.SetSource(source);
    int capturable = 0, detected = 0;
    ASSERT_EQ(LStatus_OK, DetectAudio(adv, capturable, detected));
    tagLAudioFormat_Descriptor d = {};
    adv.GetDetectedAudioParameters(d);
    // A zero from the stream is replaced by two channels, and the source stays capturable.
    EXPECT_EQ(2u, d.uiNumberOfChannel);
    EXPECT_EQ(1, capturable);
}

TEST_F(XDevDecoderAdv7619AudioTest, ADviSourceHasNoAudioAndNoFormat)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.SetSource(SimAdv7619::Dvi(Timing1080p60(), 148500));
    tagLAudioFormat_Descriptor d = {};
    // Before any detection the status alone says that there is no answer yet.
    EXPECT_EQ(LStatus_NOT_OPTIMAL, adv.GetDetectedAudioParameters(d));
    // Both start at 1, so the zeros below must have been written by the detection.
    int capturable = 1, detected = 1;
    ASSERT_EQ(LStatus_OK, DetectAudio(adv, capturable, detected));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    // No audio is a finished answer too, and it is cached like a format.
    EXPECT_TRUE(adv.GetCache().IsValidAudioStatus());
    LAudioFormat format = static_cast<LAudioFormat>(0);
    LStatus status = LStatus_OK;
    // Even index 0 ends the list when no format was detected.
    Captured([&] { status = adv.EnumSupportedAudioFormat(0, format); });
    EXPECT_EQ(LStatus_NO_MORE_DATA, status);
    adv.GetDetectedAudioParameters(d);
    EXPECT_EQ(0u, d.eAudioFormat);
}

TEST_F(XDevDecoderAdv7619AudioTest, AChannelStatusChangeDuringTheConfirmationsStartsAgain)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    SimAdv7619::SSource source = SimAdv7619::Hdmi(Timing1080p60(), 148500);
    SimAdv7619::AddPcmAudio(source, 0x02, 0x01);
    m_oChip.SetSource(source);
    // At the third confirmation poll the source changes to 44.1 kHz.
    int polls = 0;
    m_oChip.Map(IO).OnReadReg(0x7A,
                              [&](uint32_t, uint8_t stored)
                              {
                                  // The first read is the poll at step 0, so the fourth one is the
                                  // third confirmation.
                                  if (++polls == 4)
                                  {
                                      // The new rate and the change flag go together: the flag is
                                      // what tells the driver that its confirmations so far belong
                                      // to an older status.
                                      m_oChip.Poke(HDMI, 0x39, 0x00);
                                      m_oChip.Raise(IO, 0x66, 0x80);
                                  }
                                  return stored;
                              });
    int capturable = 0, detected = 0;
    ASSERT_EQ(LStatus_OK, DetectAudio(adv, capturable, detected));
    // The hook counts in a local variable, so it is removed before the test ends.
    m_oChip.Map(IO).OnReadReg(0x7A, [](uint32_t, uint8_t stored) { return stored; });
    tagLAudioFormat_Descriptor d = {};
    adv.GetDetectedAudioParameters(d);
    // 44100 and not the 48000 seen at first: the rate was read again after the change and not kept
    // from the first pass.
    EXPECT_EQ(44100u, d.uiSampleRate);
    EXPECT_EQ(1, detected);
    EXPECT_GT(polls, 12);
}

TEST_F(XDevDecoderAdv7619AudioTest, TheMuteStatusDumpPrintsEachDiagnosticBitInItsOrder)
{
    XDevDecoderAdv7619& adv = MakeInitialised();
    m_oChip.Poke(IO, 0x65, 0x42); // internal mute, ACR packet
    m_oChip.Poke(IO, 0x6A, 0x10); // TMDS clock detected
    m_oChip.Poke(IO, 0x7E, 0x24); // FIFO overflow, audio packet error
    m_oChip.Poke(IO, 0x83, 0x10); // parity error
    // With these three HDMI bits nine bits are set in all, and nine of the lines below end in 1.
    // The others must print 0, among them the TMDS PLL lock, although its neighbour in the dump's
    // subject, the TMDS clock, is detected.
    m_oChip.Poke(HDMI, 0x18, 0x01);
    m_oChip.Poke(HDMI, 0x04, 0x01);
    m_oChip.Poke(HDMI, 0x05, 0x80);
    LStatus status = LStatus_FAIL;
    const std::string out = Captured([&] { status = adv.PrintAudioMuteStatus(); });
    EXPECT_EQ(LStatus_OK, status);
    const char* const lines[] = {
        "-----------------\n",
        "Internal mute: 1\n",
        "  Audio sample packet detected        : 1\n",
        "  Parity error                        : 1\n",
        "  TMDS clock irregular/missing pulse  : 0\n",
        "  Audio PLL locked                    : 1\n",
        "  TMDS PLL locked                     : 0\n",
        "  ACR packet received                 : 1\n",
        "  Flatline bit in audio packet        : 0\n",
        "  Audio FIFO underflow                : 0\n",
        "  Audio FIFO overflow                 : 1\n",
        "  AVMute in general control packet    : 0\n",
        "  HDMI_MODE                           : 1\n",
        "  CTS change exceeded the threshold   : 0\n",
        "  N changed                           : 0\n",
        "  Channel mode changed                : 0\n",
        "  Audio packet error                  : 1\n",
        "  TMDS clock detected                 : 1\n",
    };
    // Each search starts where the line before was found, so a line printed too early is not found
    // and the order is checked along with the text.
    size_t at = 0;
    for (const char* line : lines)
    {
        SCOPED_TRACE(line);
        const size_t found = out.find(line, at);
        // Fatal, because going on from npos would make all the following lines fail as well and
        // hide the one that is missing.
        ASSERT_NE(std::string::npos, found);
        at = found;
    }
}


} // namespace XDevDecoderAdv7619DetectTests
