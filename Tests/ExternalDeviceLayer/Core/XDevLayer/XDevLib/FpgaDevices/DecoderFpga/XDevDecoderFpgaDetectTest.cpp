// Source detection of the FPGA video decoders with a scripted receiver in
// front and the decoder block model behind: agreement and its cache, the
// printed comparisons, the 3000 ms limit on the test clock with each
// member's time-out path, the FPGA's own measurement (4:2:0 doubling,
// unstable vertical timings, interlace, no lock), the pixel clock each
// member hands out, and the interleave and pixel modes kept in step.
#include <gtest/gtest.h>

#include <string>

#include "FpgaDecoderBoard.h"

namespace
{

// Computes the clock the FPGA is expected to report. Dividing the count by 1000 first loses the
// remainder, and one step of the quotient is worth 48000000 / 2^22, about 11.4 kHz, so the result
// can miss the nominal clock. The product needs 64 bits: it passes 32 bits once the quotient
// reaches 90.
uint32_t MeasuredKHz(uint32_t pixelClockKHz)
{
    const uint32_t count = SimFpgaVideoDecoder::PixelCount(pixelClockKHz);
    return static_cast<uint32_t>((static_cast<uint64_t>(count / 1000) * 48000000ull) >> 22);
}

class XDevDecoderFpgaDetectTest : public FpgaDecoderBoard
{
protected:
    // A member over a 1080p60 source that receiver and FPGA both see.
    XDevDecoderFpga& MakeWithSource(EMember member = eDaz1, uint16_t kind = sc_usDaz1FpgaPort,
                                    unsigned int version = 0x1A3)
    {
        XDevDecoderFpga& d = MakeMember(member, kind, version);
        EXPECT_TRUE(d.IsValid()) << made;
        block.SetTiming(Hdmi1080p60());
        // Lets a measurement finish after a few reads; a setting of 0 makes it run without end.
        block.SetMeasureReads(2);
        receiver.SetDetected(Hdmi1080p60(), 1, 1);
        // The logs are cleared after construction, so the call counts in a test start from zero
        // for each member built.
        receiver.ClearLog();
        board.m_oBus.ClearLog();
        return d;
    }

    // Fills the outputs with values that no test expects, -1 and a 720p record, so an output the
    // decoder fails to write shows up.
    LStatus Detect(XDevDecoderFpga& d, std::string& out)
    {
        valid = detected = -1;
        timing = Hdmi720p60();
        return Run([&] { return d.DetectSource(valid, detected, timing); }, out);
    }

    int valid = -1;
    int detected = -1;
    tagLVideo_VidParam timing = {};
};

TEST_F(XDevDecoderFpgaDetectTest, AgreementIsCachedAndCompared)
{
    XDevDecoderFpga& d = MakeWithSource();
    tagLVideo_VidParam cached = Hdmi720p60();
    // An empty cache answers with status 1 and clears the record, hence the 720p seed above.
    EXPECT_EQ(1, d.GetDetectedVideoParameters(cached));
    EXPECT_EQ(0u, cached.uiHActive);

    std::string out;
    ASSERT_EQ(LStatus_OK, Detect(d, out));
    EXPECT_EQ(1, valid);
    EXPECT_EQ(1, detected);
    EXPECT_EQ(1920u, timing.uiHActive);
    EXPECT_EQ(148500u, timing.uiPixelClockKHz); // Daz1 hands out the receiver's clock
    EXPECT_EQ(1, block.GetMeasurePulses());
    // A first comparison that matches prints nothing.
    EXPECT_EQ(std::string::npos, out.find("detect source")) << out;
    ASSERT_EQ(LStatus_OK, d.GetDetectedVideoParameters(cached));
    EXPECT_EQ(1920u, cached.uiHActive);
    EXPECT_EQ(0, d.GetIgnoreInterruptState());
    EXPECT_EQ(0, receiver.GetIgnoreInterruptState());

    // Nothing changed: compared with the cache, not measured again.
    ASSERT_EQ(LStatus_OK, Detect(d, out));
    EXPECT_EQ(1, valid);
    EXPECT_EQ(1080u, timing.uiVActive);
    // The pulse count stays at 1 while the receiver has been asked twice: the receiver's answer is
    // fetched anew and held against the cached measurement.
    EXPECT_EQ(1, block.GetMeasurePulses());
    EXPECT_EQ(2, receiver.Count("DetectSource"));

    // A lock change empties the cache: measured again.
    block.Lose();
    block.Lock();
    ASSERT_EQ(LStatus_OK, Detect(d, out));
    EXPECT_EQ(2, block.GetMeasurePulses());
    EXPECT_EQ(1, valid);

    EXPECT_EQ(1, d.InvalidateCache());
    EXPECT_EQ(1, d.GetDetectedVideoParameters(cached));
}

TEST_F(XDevDecoderFpgaDetectTest, MismatchPrintsAndStartsOver)
{
    XDevDecoderFpga& d = MakeWithSource();
    // Queued answers are used up before the standing one. The first round sees 720p against the
    // measured 1080p and fails, the second gets 1080p and agrees.
    receiver.QueueDetected(Hdmi720p60(), 1, 1);
    std::string out;
    ASSERT_EQ(LStatus_OK, Detect(d, out));
    EXPECT_EQ(1, valid);
    EXPECT_EQ(1920u, timing.uiHActive);
    EXPECT_NE(std::string::npos, out.find("Fpga0\t\t FPGA vs ADV  detect source mismatch (1) :\n")) << out;
    // Every later comparison prints, a match too.
    EXPECT_NE(std::string::npos, out.find("Fpga0\t\t FPGA vs ADV  detect source match (2) :\n")) << out;
    EXPECT_NE(std::string::npos, out.find("|  FPGA  |  ADV   |")) << out;
    EXPECT_EQ(2, receiver.Count("DetectSource"));
}

TEST_F(XDevDecoderFpgaDetectTest, NoAgreementWithin3000MsFails)
{
    XDevDecoderFpga& d = MakeWithSource();
    // A standing answer, so each new round disagrees until the limit is reached.
    receiver.SetDetected(Hdmi720p60(), 1, 1);
    const uint64_t start = board.m_oClock.NowMs();
    std::string out;
    // Running out of time is not an error status: the call returns OK and tells the failure
    // through valid and detected, with the timing record cleared.
    ASSERT_EQ(LStatus_OK, Detect(d, out));
    // The limit runs on the board's simulated clock, so the test does not wait for three real
    // seconds.
    EXPECT_GE(board.m_oClock.NowMs() - start, 3000u);
    EXPECT_EQ(0, valid);
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, timing.uiHActive);
    EXPECT_EQ(0u, timing.uiPixelClockKHz);
    EXPECT_NE(std::string::npos,
              out.find("Fpga0\t\tDetectSource | Elapsed time in the detection exceed the maximum delay\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("Fpga0\t\tDetection failed !\n")) << out;
    // Giving up raises one source change and empties the receiver's cache, so that the next
    // detection does not start from the answer that failed.
    EXPECT_EQ(1, sourceChanges);
    EXPECT_EQ(1, receiver.Count("InvalidateCache"));
    tagLVideo_VidParam cached = {};
    EXPECT_EQ(1, d.GetDetectedVideoParameters(cached));
    // Both ignore counts are back at zero; one left raised would keep interrupts ignored after
    // detection.
    EXPECT_EQ(0, d.GetIgnoreInterruptState());
    EXPECT_EQ(0, receiver.GetIgnoreInterruptState());
}

TEST_F(XDevDecoderFpgaDetectTest, TimeOutPathPerMember)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        bool keepsOwnCache;
    };
    const SCase cases[] = {
        {"DevKit", eDevKit, sc_usPellHdmiIn, 0x101A2, false},
        {"Daz1", eDaz1, sc_usDaz1FpgaPort, 0x1A3, false},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x1, false},
        {"Brisa", eBrisa, sc_usBrisaIn, 0x10C02, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeWithSource(c.member, c.kind, c.version);
        // The block model outlives the members of this loop, so pulses are compared with a
        // starting value and not with a fixed number.
        const int pulses = block.GetMeasurePulses();
        std::string out;
        ASSERT_EQ(LStatus_OK, Detect(d, out));
        ASSERT_EQ(1, valid);
        // The receiver now reports another source; the cached measurement
        // disagrees with it until the limit (each status read takes 50 ms).
        receiver.SetDetected(Hdmi720p60(), 1, 1);
        // Comparing against the cache takes no measuring time, so the status reads have to move
        // the clock: 60 reads of 50 ms use up the 3000 ms.
        block.SetStatusReadCostMs(50);
        sourceChanges = 0;
        ASSERT_EQ(LStatus_OK, Detect(d, out));
        block.SetStatusReadCostMs(0);
        EXPECT_EQ(0, valid);
        EXPECT_EQ(1, sourceChanges);
        // One pulse in total, from the first detection: the whole time-out passes without a new
        // measurement.
        EXPECT_EQ(pulses + 1, block.GetMeasurePulses());
        EXPECT_EQ(1, receiver.Count("InvalidateCache"));
        tagLVideo_VidParam cached = {};
        // The receiver's cache is emptied for all four members, but Brisa keeps its own. Status 1
        // means an empty cache, and the cast gives both arms the same type.
        EXPECT_EQ(c.keepsOwnCache ? LStatus_OK : static_cast<LStatus>(1), d.GetDetectedVideoParameters(cached));
    }
}

TEST_F(XDevDecoderFpgaDetectTest, PixelClockHandedOutPerMember)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        bool measured;
    };
    const SCase cases[] = {
        {"DevKit", eDevKit, sc_usPellHdmiIn, 0x101A2, true},
        {"Daz1", eDaz1, sc_usDaz1FpgaPort, 0x1A3, false},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x1, true},
        {"Brisa", eBrisa, sc_usBrisaIn, 0x10C02, true},
    };
    const uint32_t measured = MeasuredKHz(148500);
    // Guards the test itself: if both clocks were equal, the cases could not tell which one was
    // handed out.
    ASSERT_NE(148500u, measured);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeWithSource(c.member, c.kind, c.version);
        std::string out;
        ASSERT_EQ(LStatus_OK, Detect(d, out));
        ASSERT_EQ(1, valid);
        const uint32_t expected = c.measured ? measured : 148500u;
        EXPECT_EQ(expected, timing.uiPixelClockKHz);
        // The rest of the record is the receiver's.
        EXPECT_EQ(67u, timing.uiHRateKHz);
        tagLVideo_VidParam cached = {};
        ASSERT_EQ(LStatus_OK, d.GetDetectedVideoParameters(cached));
        // The cache holds the clock that was handed out, so a later reader sees the same value as
        // the caller of DetectSource.
        EXPECT_EQ(expected, cached.uiPixelClockKHz);
    }
}

TEST_F(XDevDecoderFpgaDetectTest, FourTwoZeroSourceDoublesClockAndHorizontalValues)
{
    XDevDecoderFpga& d = MakeWithSource(eBrisa, sc_usBrisaIn, 0x10C02);
    // The FPGA sees two pixels per clock of a 2160p 4:2:0 source.
    tagLVideo_VidParam half = {};
    half.uiHActive = 1920;
    half.uiHFrontPorch = 88;
    half.uiHSync = 44;
    half.uiHBackPorch = 148;
    half.uiVActive = 2160;
    half.uiVFrontPorch = 8;
    half.uiVSync = 10;
    half.uiVBackPorch = 72;
    half.uiPixelClockKHz = 297000;
    block.SetTiming(half);

    int v = 0, det = 0;
    tagLVideo_VidParam measured = {};
    ASSERT_EQ(LStatus_OK, d.DetectSourceFpga(LVideo_ChromaSubSampling_420, 500, v, det, measured));
    EXPECT_EQ(1, v);
    // The doubling is applied to the finished kHz value, so its rounding loss doubles too; a
    // direct measurement of 594000 need not give the same number.
    EXPECT_EQ(2 * MeasuredKHz(297000), measured.uiPixelClockKHz);
    EXPECT_EQ(3840u, measured.uiHActive);
    EXPECT_EQ(176u, measured.uiHFrontPorch);
    EXPECT_EQ(88u, measured.uiHSync);
    EXPECT_EQ(296u, measured.uiHBackPorch);
    EXPECT_EQ(2160u, measured.uiVActive);
    // Clock and line length double together, so the rate stays put: 297000000 / (2200 x 2250) = 60
    // Hz. Vertical values are not doubled.
    EXPECT_EQ(60u, measured.uiVRateHz);

    // The same through detection, against a receiver reporting 4:2:0.
    tagLVideo_VidParam full = {};
    full.uiHActive = 3840;
    full.uiHFrontPorch = 176;
    full.uiHSync = 88;
    full.uiHBackPorch = 296;
    full.uiVActive = 2160;
    full.uiVFrontPorch = 8;
    full.uiVSync = 10;
    full.uiVBackPorch = 72;
    full.uiPixelClockKHz = 594000;
    full.uiVRateHz = 60;
    // The 4:2:0 flag in the receiver's answer is what makes detection double the measured values;
    // without it 1920 would be compared with 3840.
    full.uiFlags = DecFlags(true, LVideo_ColorSpace_YUV_BT709, LVideo_ChromaSubSampling_420);
    receiver.SetDetected(full, 1, 1);
    std::string out;
    ASSERT_EQ(LStatus_OK, Detect(d, out));
    EXPECT_EQ(1, valid);
    EXPECT_EQ(2 * MeasuredKHz(297000), timing.uiPixelClockKHz);
    EXPECT_EQ(full.uiFlags, timing.uiFlags);
}

TEST_F(XDevDecoderFpgaDetectTest, MeasurementEdges)
{
    XDevDecoderFpga& d = MakeWithSource();
    int v = -1, det = -1;
    tagLVideo_VidParam measured = {};
    std::string out;

    // Vertical back porch above active: ten refusals 10 ms apart.
    block.Set16(46 + 4, 1200);
    uint64_t start = board.m_oClock.NowMs();
    ASSERT_EQ(LStatus_OK, Run([&] { return d.DetectSourceFpga(0, 500, v, det, measured); }, out));
    EXPECT_EQ(0, v);
    EXPECT_EQ(0, det);
    EXPECT_EQ(0u, measured.uiHActive);
    EXPECT_NE(std::string::npos, out.find("Fpga0\t\tVertical timings not stable !\n")) << out;
    EXPECT_GE(board.m_oClock.NowMs() - start, 100u);

    // Interlace bit with 1920 x 1080: not more than twice the lines, progressive.
    block.SetTiming(Hdmi1080p60());
    SetReg(67, 0x24);
    ASSERT_EQ(LStatus_OK, d.DetectSourceFpga(0, 500, v, det, measured));
    EXPECT_EQ(1, v);
    EXPECT_EQ(0u, measured.uiFlags & LVideo_VidParamFlag_INTERLACED);
    EXPECT_EQ(1080u, measured.uiVActive);
    EXPECT_EQ(LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE,
              measured.uiFlags & (LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE));
    EXPECT_EQ(60u, measured.uiVRateHz);
    // 148500 kHz over 2200 pixels a line is 67.5 kHz, cut down to 67.
    EXPECT_EQ(67u, measured.uiHRateKHz);

    // A real 1080i: 540 lines a field, doubled.
    tagLVideo_VidParam interlaced = Hdmi1080p60(LVideo_VidParamFlag_INTERLACED);
    interlaced.uiPixelClockKHz = 74250;
    interlaced.uiVBackPorch = 15;
    interlaced.uiVFrontPorch = 2;
    block.SetTiming(interlaced);
    ASSERT_EQ(LStatus_OK, d.DetectSourceFpga(0, 500, v, det, measured));
    EXPECT_NE(0u, measured.uiFlags & LVideo_VidParamFlag_INTERLACED);
    EXPECT_EQ(0u, measured.uiFlags & LVideo_VidParamFlag_BOTTOM_FIELD_FIRST);
    EXPECT_EQ(1080u, measured.uiVActive);

    // Not stable within the time-out: nothing, no message.
    block.SetStable(false);
    start = board.m_oClock.NowMs();
    // The third argument is the caller's time-out in milliseconds, used up here because the
    // timings do not settle.
    ASSERT_EQ(LStatus_OK, Run([&] { return d.DetectSourceFpga(0, 250, v, det, measured); }, out));
    EXPECT_EQ(0, det);
    EXPECT_GE(board.m_oClock.NowMs() - start, 250u);
    EXPECT_EQ(std::string::npos, out.find("Detection failed")) << out;

    // Stable but not locked.
    block.SetStable(true);
    block.SetLocked(false);
    ASSERT_EQ(LStatus_OK, Run([&] { return d.DetectSourceFpga(0, 250, v, det, measured); }, out));
    EXPECT_EQ(0, det);
    // Unlike the unstable case, this one prints a message, which tells the two failures apart in
    // the output.
    EXPECT_NE(std::string::npos,
              out.find("DetectSourceFpga | Detection failed : timings are stable but not locked !\n"))
        << out;

    // A measurement that never ends gives up after 349 ms.
    block.SetLocked(true);
    block.SetMeasureReads(0);
    start = board.m_oClock.NowMs();
    // The caller allows 500 ms, yet the wait for the measurement ends sooner, under a limit of its
    // own.
    ASSERT_EQ(LStatus_OK, d.DetectSourceFpga(0, 500, v, det, measured));
    EXPECT_EQ(0, det);
    EXPECT_GT(board.m_oClock.NowMs() - start, 349u);
    EXPECT_LT(board.m_oClock.NowMs() - start, 400u);
}

TEST_F(XDevDecoderFpgaDetectTest, InterleaveAndPixelModeFollowTheReceiver)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        bool pixelMode;
    };
    // The neighbouring versions show that the register update depends on the version, and in
    // opposite directions: Daz1 does it at 0x1A3 but not at 0x1A2, Brisa at 0x10EB3 but no longer
    // at 0x10EB4.
    const SCase cases[] = {
        {"Daz1 at 0x1A3", eDaz1, sc_usDaz1FpgaPort, 0x1A3, true},
        {"Daz1 at 0x1A2", eDaz1, sc_usDaz1FpgaPort, 0x1A2, false},
        {"DevKit at 0x101A2", eDevKit, sc_usPellHdmiIn, 0x101A2, true},
        {"Ostrel40 never", eOstrel40, sc_usOstrel40, 0x1, false},
        {"Brisa at 0x10EB3", eBrisa, sc_usBrisaIn, 0x10EB3, true},
        {"Brisa at 0x10EB4", eBrisa, sc_usBrisaIn, 0x10EB4, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetReg(112, 0xA2);
        XDevDecoderFpga& d = MakeWithSource(c.member, c.kind, c.version);
        // Seeded again once the member exists, so a change seen below comes from detection and not
        // from construction.
        SetReg(112, 0xA2);
        SetReg(7, 0x01);
        receiver.SetInterleaveMode(1, 0);
        int v = 0, det = 0;
        tagLVideo_VidParam t = {};
        ASSERT_EQ(LStatus_OK, d.DetectSourceExternal(v, det, t));
        EXPECT_EQ(1, v);
        EXPECT_EQ(1, d.IsInterleaveMode());
        // An update turns the upper digit from A to B and puts the mode in the lower one: 1 with
        // interleave, 2 without. A member that skips the update leaves 0xA2 as it was.
        EXPECT_EQ(c.pixelMode ? 0xB1 : 0xA2, Reg(112));
        receiver.SetInterleaveMode(0, 0);
        ASSERT_EQ(LStatus_OK, d.DetectSourceExternal(v, det, t));
        EXPECT_EQ(0, d.IsInterleaveMode());
        EXPECT_EQ(c.pixelMode ? 0xB2 : 0xA2, Reg(112));
        // No source at all: pixel mode 2 whatever the interleave mode.
        d.SetInterleaveMode(1, 0);
        SetReg(112, 0xA1);
        receiver.SetDetected(tagLVideo_VidParam(), 0, 0);
        ASSERT_EQ(LStatus_OK, d.DetectSourceExternal(v, det, t));
        EXPECT_EQ(0, det);
        EXPECT_EQ(c.pixelMode ? 0xB2 : 0xA1, Reg(112));
    }
}

TEST_F(XDevDecoderFpgaDetectTest, DetectedButNotValidTriesTheOtherMode)
{
    XDevDecoderFpga& d = MakeWithSource();
    SetReg(7, 0x01);
    // One answer of detected but not valid. The decoder then switches the receiver to the other
    // interleave mode and asks again, which reaches the standing valid answer.
    receiver.QueueDetected(Hdmi1080p60(), 1, 0);
    int v = 0, det = 0;
    tagLVideo_VidParam t = {};
    ASSERT_EQ(LStatus_OK, d.DetectSourceExternal(v, det, t));
    EXPECT_EQ(1, v);
    EXPECT_EQ(1920u, t.uiHActive);
    EXPECT_EQ(1, receiver.Count("SetInterleaveMode(1)"));
    EXPECT_EQ(1, d.IsInterleaveMode());

    // Still not valid in the other mode: nothing taken, own mode kept.
    receiver.QueueDetected(Hdmi1080p60(), 1, 0);
    // Two bad answers are needed, one for each try; with a single one the retry would get the
    // valid source again.
    receiver.QueueDetected(Hdmi1080p60(), 1, 0);
    ASSERT_EQ(LStatus_OK, d.DetectSourceExternal(v, det, t));
    EXPECT_EQ(0, v);
    // Detected is reported as 0 although the receiver did see a source, so the caller gets no half
    // result.
    EXPECT_EQ(0, det);
    EXPECT_EQ(0u, t.uiHActive);
    EXPECT_EQ(1, d.IsInterleaveMode());
}

TEST_F(XDevDecoderFpgaDetectTest, FailuresLowerTheIgnoreCounts)
{
    XDevDecoderFpga& d = MakeWithSource();
    receiver.SetResult(SimScriptedDecoder::eOpDetectSource, LStatus_TIMEOUT);
    std::string out;
    EXPECT_EQ(LStatus_TIMEOUT, Detect(d, out));
    // The receiver's error is passed on as the status, and the outputs are cleared on this path as
    // well.
    EXPECT_EQ(0, valid);
    EXPECT_EQ(0u, timing.uiHActive);
    // The early return has to undo the raised ignore counts too, on the decoder and on the
    // receiver.
    EXPECT_EQ(0, d.GetIgnoreInterruptState());
    EXPECT_EQ(0, receiver.GetIgnoreInterruptState());

    // Without a receiver: refused before anything is touched.
    Make<XDevDecoderFpgaDaz1>(sc_usDaz1FpgaPort, 0x1A3);
    XDevDecoderFpgaDaz1 alone(services, *board.m_poFpga, *brg, sc_uiDecBase, sc_ucDecFpga, board.m_oI2c, &vin, nullptr,
                              nullptr, nullptr);
    int v = 7, det = 7;
    tagLVideo_VidParam t = Hdmi720p60();
    EXPECT_EQ(LStatus_FAIL, Quiet([&] { return alone.DetectSource(v, det, t); }));
    // The outputs keep the caller's values here, in contrast to the failing receiver above, where
    // they were cleared.
    EXPECT_EQ(7, v);
    EXPECT_EQ(LStatus_FAIL, alone.DetectSourceExternal(v, det, t));
    EXPECT_EQ(0, alone.GetIgnoreInterruptState());
}

} // namespace
