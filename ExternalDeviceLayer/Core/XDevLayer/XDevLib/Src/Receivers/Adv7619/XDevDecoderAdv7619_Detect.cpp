// The ADV7619 driver's source detection: the detection step machine, the
// TMDS and pixel clocks, the colour information and the timing extraction
// from the HDMI map.
#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7619.h"
#include "XDevDecoderAdv7619Private.h"
#include "XTimedMutexGuard.h"

namespace
{

// Checked between steps only, so a step already waiting can run past it.
constexpr unsigned int sc_uiDetectionTimeoutMs = 1500;
// The three limits are inclusive and are applied by ValidateVideoParameters, not during detection.
constexpr unsigned int sc_uiMaxHActive = 3860;
constexpr unsigned int sc_uiMaxVActive = 2160;
constexpr unsigned int sc_uiMaxPixelClockKHz = 300000;

unsigned short Value13(unsigned char high, unsigned char low)
{
    // The mask drops the top three bits of the high byte: 0xE7 and 0x80 give 0x0780, which is
    // 1920.
    return static_cast<unsigned short>(((high << 8) & 0x1FFF) | low);
}

// A vertical count in half lines, halved.
unsigned short HalfLines(unsigned char high, unsigned char low)
{
    // Shifting by 7 instead of 8 does the halving across both bytes: 0x01 and 0x68 are 360 half
    // lines and give 128 + 52 = 180 lines. The lowest bit, an odd half line, is lost.
    return static_cast<unsigned short>(((high << 7) & 0x1FFF) | (low >> 1));
}

} // namespace

// Common exit of DetectSource; the flags tell how far the call got. The audio notice goes out
// while the mutex is still held, and the mutex is released last so that the steps before it stay
// covered.
LStatus XDevDecoderAdv7619::EndDetection(LStatus result, int audioChanged, int ignoreRaised, int mutexTaken)
{
    if (audioChanged)
        NotifyAudioSourceChange();
    // Only what this call raised is released: another holder's count stays.
    if (ignoreRaised)
        SetIgnoreInterruptState(0);
    Trace(eAdv7619TraceDetectSourceEnd);
    if (mutexTaken)
        m_poMutexOs->Mutex_Release(m_hMutex);
    return result;
}

// Steps run from hot plug (2) through core mode (3), AVI InfoFrame (4), clock and colour (5),
// interleave check (6), mode setup (7), signal wait (8) and timing (9) to a last interrupt check
// (1) and storing (10). Step 0 goes straight to the cached answer (11) when there is one. A source
// that is absent or too slow gives LStatus_OK with detected telling the difference, while failed
// accesses return an error.
LStatus XDevDecoderAdv7619::DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    Trace(eAdv7619TraceDetectSourceStart);
    if (!VLN_ASSERT(XTimedMutexGuard::Acquire(*m_poMutexOs, m_hMutex, sc_uiMutexTimeoutMs)))
        return EndDetection(LStatus_HARDWARE_MALFUNCTION, 0, 0, 0);
    const LStatus initStatus = InitAndWait();
    // The mutex is held here but the ignore count is not yet raised, hence only the last flag is
    // set.
    if (!VLN_ASSERT(initStatus >= 0))
        return EndDetection(initStatus, 0, 0, 1);

    SetIgnoreInterruptState(1);
    capturable = detected = 0;
    timing = tagLVideo_VidParam();
    const uint64_t start = OsServices::GetTimeInMs();
    LStatus result = LStatus_FAIL;
    int hdmi = 0;
    unsigned int pixelClockKHz = 0;
    int audioChanged = 0;
    int step = 0;
    int stable = 0;
    for (;;)
    {
        if (OsServices::GetTimeInMs() - start >= sc_uiDetectionTimeoutMs)
        {
            // A timeout is reported as LStatus_OK and leaves without storing timings, so an
            // unfinished walk is not cached as an answer.
            OsServices::WriteMsg("%sDetection failed !\n", static_cast<const char*>(m_strPrefix1));
            result = LStatus_OK;
            break;
        }
        if (step == 0 || step == 1)
        {
            int videoStatus = 0, audioStatus = 0, video = 0, audio = 0;
            const LStatus status = HandleInterrupt(videoStatus, audioStatus, video, audio);
            if (!VLN_ASSERT(status >= 0))
            {
                result = status;
                break;
            }
            // Audio changes are gathered over all interrupt checks and reported once by
            // EndDetection.
            audioChanged |= audio;
            if (step == 0)
                step = m_oCache.IsValid() ? 11 : 2;
            else if (videoStatus)
            {
                // The source changed after the extraction: the walk starts
                // again from nothing found, so a lost source is not reported
                // with the timing extracted before.
                capturable = detected = 0;
                timing = tagLVideo_VidParam();
                hdmi = 0;
                pixelClockKHz = 0;
                step = 2;
            }
            else
                step = 10;
        }
        else if (step == 2)
        {
            int hotPlug = 0;
            if (!VLN_ASSERT(GetHotPlugState(hotPlug)))
                break;
            // Without hot plug the walk goes directly to storing, with the outputs still zero, so
            // "no source" is cached as well.
            step = hotPlug ? 3 : 10;
        }
        else if (step == 3)
        {
            // Starts at 2, which is neither of the two accepted modes, so a value left unset is
            // caught by the assert below.
            unsigned int mode = 2;
            if (!VLN_ASSERT(GetHdmiCoreMode(mode)))
                break;
            if (!VLN_ASSERT(mode == 0 || mode == 1))
                break;
            // Mode 1 must show an AVI InfoFrame before it goes on; mode 0 has none to wait for and
            // goes straight to the clock.
            step = mode == 1 ? 4 : 5;
        }
        else if (step == 4)
        {
            if (!m_oCache.IsValidAviInfoFrame())
            {
                const LStatus status = UpdateAviInfoFrame();
                if (!VLN_ASSERT(status >= 0))
                {
                    result = status;
                    break;
                }
                // Stays in step 4 and reads again until the frame arrives or the detection time
                // runs out.
                if (!m_oCache.IsValidAviInfoFrame())
                    continue;
            }
            tagLVideoIn_InfoFrameHeader header = {};
            m_oCache.GetAviInfoFrameHeader(header);
            // A frame with length zero counts as no source; any other length marks the signal as
            // HDMI, which also gives the clock a longer wait in step 5.
            if (header.uiLength != 0)
            {
                hdmi = 1;
                step = 5;
            }
            else
                step = 10;
        }
        else if (step == 5)
        {
            unsigned int tmdsKHz = 0;
            GetTmdsClockKHz(hdmi ? 500 : 300, tmdsKHz);
            if (tmdsKHz == 0)
            {
                step = 10;
                continue;
            }
            // Must come before the pixel clock: GetPixelClockKHz reads the colour depth and chroma
            // members written here.
            const LStatus status = DetectColorInfo(&m_eColorDepth, &m_eColorSpace, &m_eChromaSubSampling);
            if (!VLN_ASSERT(status >= 0))
            {
                result = status;
                break;
            }
            pixelClockKHz = GetPixelClockKHz(tmdsKHz);
            step = 6;
        }
        else if (step == 6)
        {
            if (IsInterleaveMode() != IsInterleaveModeRequire(pixelClockKHz))
            {
                // The source is there but the chip's output is not set for it.
                capturable = 0;
                // Leaves with an empty timing and without touching the cached timings; only
                // detected tells the caller that a clock was found.
                detected = pixelClockKHz != 0 ? 1 : 0;
                result = LStatus_OK;
                break;
            }
            step = 7;
        }
        else if (step == 7)
        {
            const LStatus status = ConfigureMode(pixelClockKHz);
            if (!VLN_ASSERT(status >= 0))
            {
                result = status;
                break;
            }
            step = 8;
        }
        else if (step == 8)
        {
            // When the signal does not settle, clock and colour are read again and the mode is set
            // up anew, since the source may have changed meanwhile.
            step = WaitForSignalReady() ? 9 : 5;
        }
        else if (step == 9)
        {
            stable = 0;
            const LStatus status = TimingExtractor(pixelClockKHz, capturable, detected, timing, stable);
            if (!VLN_ASSERT(status >= 0))
            {
                result = status;
                break;
            }
            // The step is still 9, so the extraction is repeated until the timing settles or the
            // detection time ends.
            if (!stable)
                continue;
            CopyPolarities((timing.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) ? 1 : 0,
                           (timing.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) ? 1 : 0);
            // Back to the interrupt check before storing: a change that came in during the
            // extraction would otherwise be cached with outdated timing.
            step = 1;
        }
        else if (step == 10)
        {
            m_oCache.UpdateTimings(capturable, detected, timing);
            result = LStatus_OK;
            break;
        }
        else
        {
            if (VLN_ASSERT(m_oCache.GetVideoTimings(capturable, detected, timing)))
                result = LStatus_OK;
            break;
        }
    }
    return EndDetection(result, audioChanged, 1, 1);
}

// Answers from the cache alone and starts no detection; without cached timings the output is
// cleared, so no stale values reach the caller.
LStatus XDevDecoderAdv7619::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    if (m_oCache.GetVideoTimings(timing))
        return LStatus_OK;
    timing = tagLVideo_VidParam();
    return LStatus_NOT_OPTIMAL;
}

// A 3840x2160 picture passes at 297000 kHz and fails at 594000 kHz.
LStatus XDevDecoderAdv7619::ValidateVideoParameters(const tagLVideo_VidParam& timing) const
{
    if (timing.uiHActive > sc_uiMaxHActive || timing.uiVActive > sc_uiMaxVActive ||
        timing.uiPixelClockKHz > sc_uiMaxPixelClockKHz)
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::GetHorizontalTimings(unsigned short& total, unsigned short& active,
                                                 unsigned short& frontPorch, unsigned short& sync,
                                                 unsigned short& backPorch)
{
    // Register pairs, high byte first, in the order total, active, front porch, sync and back
    // porch.
    static const unsigned char sc_aucRegs[10] = {0x1E, 0x1F, 0x07, 0x08, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    unsigned char r[10] = {};
    XI2cDevAuto hdmi(m_oHdmi);
    for (unsigned int i = 0; i < 10; ++i)
        VLN_STEP(hdmi.Read(sc_aucRegs[i], r[i]));
    // The total keeps 14 bits, one more than the other counts: 0x08 and 0x98 give 2200.
    total = static_cast<unsigned short>(((r[0] << 8) & 0x3FFF) | r[1]);
    active = Value13(r[2], r[3]);
    frontPorch = Value13(r[4], r[5]);
    sync = Value13(r[6], r[7]);
    backPorch = Value13(r[8], r[9]);
    return LStatus_OK;
}

// Reads one field's set of registers; a nonzero firstField selects field 0. A progressive picture
// is described by that set alone.
LStatus XDevDecoderAdv7619::GetVerticalTimings(int firstField, unsigned short& active, unsigned short& frontPorch,
                                               unsigned short& sync, unsigned short& backPorch)
{
    static const unsigned char sc_aucField0[8] = {0x09, 0x0A, 0x2A, 0x2B, 0x2E, 0x2F, 0x32, 0x33};
    static const unsigned char sc_aucField1[8] = {0x0B, 0x0C, 0x2C, 0x2D, 0x30, 0x31, 0x34, 0x35};
    const unsigned char* regs = firstField ? sc_aucField0 : sc_aucField1;
    unsigned char r[8] = {};
    XI2cDevAuto hdmi(m_oHdmi);
    for (unsigned int i = 0; i < 8; ++i)
        VLN_STEP(hdmi.Read(regs[i], r[i]));
    // The active height is counted in whole lines, while the porches and the sync are in half
    // lines and need halving.
    active = Value13(r[0], r[1]);
    frontPorch = HalfLines(r[2], r[3]);
    sync = HalfLines(r[4], r[5]);
    backPorch = HalfLines(r[6], r[7]);
    return LStatus_OK;
}

// Returns 1 as soon as the signal is ready and 0 after 400 ms or on a failed read, which the
// caller treats alike.
int XDevDecoderAdv7619::WaitForSignalReady()
{
    const uint64_t start = OsServices::GetTimeInMs();
    for (;;)
    {
        XRegAdv7619<RegADV7619_LINE_WIDTH1> width;
        {
            XI2cDevAuto hdmi(m_oHdmi);
            if (!VLN_ASSERT(hdmi.Read(width) >= 0))
                return 0;
        }
        // Both bits must be set in the same reading: 0x80 or 0x20 alone keeps polling.
        if ((width.m_ucValue & 0xA0) == 0xA0)
            return 1;
        if (OsServices::GetTimeInMs() - start >= 400)
            return 0;
        m_poMutexOs->SleepMilliSeconds(2);
    }
}

// Measures the clock of the active port: present (0), second status bit set (1, polled through 2),
// frequency read (3), no change meanwhile (4). It returns 0 when there is no clock, no known port
// or no confirmed value in time; a failed register access returns the last value measured, or 0 if
// there was none.
unsigned int XDevDecoderAdv7619::GetTmdsClockKHz(unsigned long timeoutMs)
{
    Trace(eAdv7619TraceTmdsClockStart);
    // Its destructor writes the end trace, so every one of the many returns below is covered.
    struct SEnd
    {
        XDevDecoderAdv7619* m_poDriver;
        ~SEnd() { m_poDriver->Trace(eAdv7619TraceTmdsClockEnd); }
    } end{this};
    const bool portA = m_eActivePort == ePortA;
    const bool portB = m_eActivePort == ePortB;
    const uint64_t start = OsServices::GetTimeInMs();
    unsigned int value = 0;
    int step = 0;
    while (OsServices::GetTimeInMs() - start < timeoutMs)
    {
        if (step == 0)
        {
            unsigned char raw = 0;
            if (!VLN_ASSERT(ReadIo(0x6A, raw) >= 0))
                return value;
            // A port without a clock is given up at once instead of using up the timeout.
            if (!(portA || portB) || !(raw & (portA ? 0x10 : 0x08)))
                return 0;
            step = 1;
        }
        else if (step == 1)
        {
            unsigned char raw = 0;
            if (!VLN_ASSERT(ReadIo(0x6A, raw) >= 0))
                return value;
            step = (portA || portB) && (raw & (portA ? 0x40 : 0x20)) ? 3 : 2;
        }
        else if (step == 2)
        {
            OsServices::WaitMicroSeconds(10);
            step = 1;
        }
        else if (step == 3)
        {
            XRegAdv7619<RegADV7619_HDMI_TMDSFREQ1> high;
            XRegAdv7619<RegADV7619_HDMI_TMDSFREQ2> low;
            {
                XI2cDevAuto hdmi(m_oHdmi);
                if (!VLN_ASSERT(hdmi.Read(high) >= 0) || !VLN_ASSERT(hdmi.Read(low) >= 0))
                    return value;
            }
            // The whole megahertz take nine bits: the high byte and the top bit of the low one.
            // The other seven bits count 1/128 MHz. With 0x4A and 0x40 this gives 148 MHz plus 64
            // * 1000 / 128 = 500, so 148500 kHz.
            const unsigned int mhz = static_cast<unsigned int>(high.m_ucValue) << 1 | (low.m_ucValue >> 7);
            value = mhz * 1000 + ((low.m_ucValue & 0x7Fu) * 1000) / 128;
            step = 4;
        }
        else
        {
            // A clock change since the measurement started: measure again.
            const unsigned char clockBits = portA ? 0x50 : 0x28;
            XI2cDevAuto io(m_oIo);
            unsigned char level3 = 0, edge3 = 0;
            if (!VLN_ASSERT(io.Read(0x6B, level3) >= 0) || !VLN_ASSERT(io.Read(0x84, edge3) >= 0))
                return value;
            // The mask joins the two bits that steps 0 and 1 tested for this port, so a change of
            // either one since then voids the measurement.
            const bool clockChanged = (level3 & clockBits) != 0;
            const bool videoChanged = (edge3 & 0x02) != 0;
            // The bits seen are written back before measuring again, so that the next pass looks
            // for new changes rather than these.
            if (clockChanged && !VLN_ASSERT(io.Write(0x6C, clockBits) >= 0))
                return value;
            if (videoChanged && !VLN_ASSERT(io.Write(0x85, 0x02) >= 0))
                return value;
            if (!clockChanged && !videoChanged)
                return value;
            // Starts from step 0 and not from the frequency read, because the clock may have gone
            // away altogether.
            step = 0;
        }
    }
    // Out of time: a value measured but not confirmed by step 4 is not returned.
    return 0;
}

// Serves the cached clock when there is one and otherwise measures and stores it. The return value
// is 1 in both cases, so a missing clock shows only as kHz being 0.
int XDevDecoderAdv7619::GetTmdsClockKHz(unsigned long timeoutMs, unsigned int& kHz)
{
    if (m_oCache.GetTmdsClockKHz(kHz))
        return 1;
    kHz = GetTmdsClockKHz(timeoutMs);
    m_oCache.UpdateTmdsClockKHz(kHz);
    return 1;
}

// Takes the colour depth's share out of the TMDS clock, pulls the result to a nearby quarter of a
// megahertz and doubles it for 4:2:0. DetectColorInfo must have set the depth and chroma members
// before.
unsigned int XDevDecoderAdv7619::GetPixelClockKHz(unsigned int tmdsKHz) const
{
    if (tmdsKHz == 0)
        return 0;
    unsigned int x = 0, tolerance = 0;
    switch (static_cast<unsigned int>(m_eColorDepth))
    {
    case 0:
        x = tmdsKHz, tolerance = 8;
        break;
    case 1:
        // Ten bits per component need 5/4 of the pixel clock: 185630 kHz gives 148504. The
        // tolerance shrinks along with the scaled value.
        x = 4 * tmdsKHz / 5, tolerance = 6;
        break;
    case 2:
        x = 2 * tmdsKHz / 3, tolerance = 5;
        break;
    case 3:
        x = tmdsKHz / 2, tolerance = 4;
        break;
    default:
        VLN_ASSERT(false);
        return 0;
    }
    // Only the part below one megahertz is snapped: 148506 at tolerance 8 is 6 away from 500 and
    // becomes 148500, while 148352 is near no step and stays as measured.
    unsigned int r = x % 1000;
    static const unsigned int sc_auiSteps[5] = {0, 250, 500, 750, 1000};
    for (unsigned int snap : sc_auiSteps)
        if ((r > snap ? r - snap : snap - r) <= tolerance)
        {
            r = snap;
            break;
        }
    // A remainder snapped to 1000 carries into the next megahertz: 296995 becomes 296000 + 1000 =
    // 297000.
    unsigned int result = (x / 1000) * 1000 + r;
    // A 4:2:0 signal carries two pixels per clock; TimingExtractor doubles the horizontal counts
    // to match.
    if (m_eChromaSubSampling == LVideo_ChromaSubSampling_420)
        result *= 2;
    return result;
}

// Each pointer may be null when its value is not wanted, but not all three. In mode 0 there is no
// InfoFrame to consult, so fixed values are given: RGB full range, 4:4:4.
LStatus XDevDecoderAdv7619::DetectColorInfo(LVideo_ColorDepth* depth, LVideo_ColorSpace* space,
                                            LVideo_ChromaSubSampling* chroma)
{
    if (!VLN_ASSERT(depth != nullptr || space != nullptr || chroma != nullptr))
        return LStatus_INVALID_PARAM;
    unsigned int mode = 2;
    if (!VLN_ASSERT(GetHdmiCoreMode(mode)))
        return LStatus_INVALID_PARAM;
    if (mode == 0)
    {
        if (depth != nullptr)
            *depth = static_cast<LVideo_ColorDepth>(0);
        if (space != nullptr)
            *space = LVideo_ColorSpace_RGB_FULL;
        if (chroma != nullptr)
            *chroma = LVideo_ChromaSubSampling_444;
    }
    else if (mode == 1)
    {
        if (depth != nullptr)
            UpdateColorDepth(*depth);
        if (space != nullptr)
            UpdateColorSpace(*space);
        if (chroma != nullptr)
            UpdateChromaSubSampling(*chroma);
    }
    return LStatus_OK;
}

// The depth comes from the general packet, which is read from the chip only when the cache does
// not hold it.
LStatus XDevDecoderAdv7619::UpdateColorDepth(LVideo_ColorDepth& depth)
{
    if (!m_oCache.IsValidGeneralPacketData())
    {
        const LStatus status = UpdateGeneralPacketData();
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    if (!VLN_ASSERT(m_oCache.GetGeneralPacketData(depth)))
        return LStatus_FAIL;
    return LStatus_OK;
}

namespace
{

// The AVI InfoFrame cached, read first when needed.
LStatus EnsureAvi(XDevDecoderAdv7619& driver)
{
    if (driver.GetCache().IsValidAviInfoFrame())
        return LStatus_OK;
    const LStatus status = driver.UpdateAviInfoFrame();
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (!VLN_ASSERT(driver.GetCache().IsValidAviInfoFrame()))
        return status;
    return LStatus_OK;
}

} // namespace

LStatus XDevDecoderAdv7619::UpdateColorSpace(LVideo_ColorSpace& space)
{
    VLN_STEP(EnsureAvi(*this));
    const CAviInfoFrame& avi = m_oCache.GetAviInfoFrame();
    // Without usable AVI data, or with RGB that leaves its range at the default, full range is
    // assumed and the chip's register is not consulted.
    if (!avi.AreDataValid() || (avi.GetColorSpace() == CAviInfoFrame::EColorSpace_Rgb &&
                                avi.GetRgbQuantizationRange() == CAviInfoFrame::EQuantizationRange_Default))
    {
        space = LVideo_ColorSpace_RGB_FULL;
        return LStatus_OK;
    }
    XRegAdv7619<RegADV7619_HDMI_COLORSPACE> reg;
    {
        XI2cDevAuto hdmi(m_oHdmi);
        VLN_STEP(hdmi.Read(reg));
    }
    // Only the low four bits hold the colour space. Values 11 to 15 have no mapping and fail,
    // leaving space unchanged.
    switch (reg.m_ucValue & 0x0F)
    {
    case 0:
        space = LVideo_ColorSpace_RGB_LIMITED;
        break;
    case 1:
    case 10:
        space = LVideo_ColorSpace_RGB_FULL;
        break;
    case 3:
    case 5:
    case 7:
        space = LVideo_ColorSpace_YUV_BT709;
        break;
    case 2:
    case 4:
    case 6:
    case 8:
    case 9:
        space = LVideo_ColorSpace_YUV_BT601;
        break;
    default:
        VLN_ASSERT(false);
        return LStatus_FAIL;
    }
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::UpdateChromaSubSampling(LVideo_ChromaSubSampling& chroma)
{
    VLN_STEP(EnsureAvi(*this));
    const CAviInfoFrame& avi = m_oCache.GetAviInfoFrame();
    // 4:4:4 is the answer for RGB, for YCbCr 4:4:4 and for missing AVI data; only 4:2:2 and 4:2:0
    // replace it.
    chroma = LVideo_ChromaSubSampling_444;
    if (!avi.AreDataValid())
        return LStatus_OK;
    switch (avi.GetColorSpace())
    {
    case CAviInfoFrame::EColorSpace_YCbCr422:
        chroma = LVideo_ChromaSubSampling_422;
        break;
    case CAviInfoFrame::EColorSpace_YCbCr420:
        chroma = LVideo_ChromaSubSampling_420;
        break;
    case CAviInfoFrame::EColorSpace_Rgb:
    case CAviInfoFrame::EColorSpace_YCbCr444:
        break;
    default:
        VLN_ASSERT(false);
        return LStatus_FAIL;
    }
    return LStatus_OK;
}

// Reads polarities, horizontal and then vertical timings, and builds the timing with its rates and
// colour flags. Unsettled timings are no error: the call returns LStatus_OK with stable at 0, and
// DetectSource tries again.
LStatus XDevDecoderAdv7619::TimingExtractor(unsigned int pixelClockKHz, int& capturable, int& detected,
                                            tagLVideo_VidParam& timing, int& stable)
{
    Trace(eAdv7619TraceTimingExtractorStart);
    struct SEnd
    {
        XDevDecoderAdv7619* m_poDriver;
        ~SEnd() { m_poDriver->Trace(eAdv7619TraceTimingExtractorEnd); }
    } end{this};
    stable = 0;
    timing = tagLVideo_VidParam();
    // The rates are derived from the pixel clock, so nothing sensible can be built from zero.
    if (!VLN_ASSERT(pixelClockKHz != 0))
        return LStatus_FAIL;

    CLVidParamTiming vid;
    vid.SetPixelClockInKiloHz(pixelClockKHz);
    XRegAdv7619<RegADV7619_HDMI_REGISTER05H> polarity;
    {
        XI2cDevAuto hdmi(m_oHdmi);
        VLN_STEP(hdmi.Read(polarity));
    }
    vid.SetHorizontalPolarityPositive((polarity.m_ucValue & 0x20) ? 1 : 0);
    vid.SetVerticalPolarityPositive((polarity.m_ucValue & 0x10) ? 1 : 0);

    unsigned short total = 0, active = 0, hfp = 0, hs = 0, hbp = 0;
    VLN_STEP(GetHorizontalTimings(total, active, hfp, hs, hbp));
    const bool is420 = m_eChromaSubSampling == LVideo_ChromaSubSampling_420;
    if (is420)
    {
        // The chip's 4:2:0 counts are half the real width: an active count of 1920 stands for 3840
        // pixels. All counts are doubled together so that they stay in step with the doubled pixel
        // clock.
        total = static_cast<unsigned short>(total * 2);
        active = static_cast<unsigned short>(active * 2);
        hfp = static_cast<unsigned short>(hfp * 2);
        hs = static_cast<unsigned short>(hs * 2);
        hbp = static_cast<unsigned short>(hbp * 2);
    }
    vid.Set420ColorSpace(is420 ? 1 : 0);

    {
        const unsigned short blanking = static_cast<unsigned short>(hfp + hs + hbp);
        // Tells whether the blanking is longer than half the active width: 1280 active with 700
        // blanking gives 640 < 700 and sets the bit, 1920 with 280 does not.
        const bool wide = static_cast<unsigned short>(active / 2) < blanking;
        XI2cDevAuto hdmi(m_oHdmi);
        XRegAdv7619<RegADV7619_HDMI_REGISTER4C> reg;
        VLN_STEP(hdmi.Read(reg));
        if (((reg.m_ucValue & 0x04) != 0) != wide)
        {
            // Only bit 0x04 is changed and the others are written back as read; the write is
            // skipped when the bit is already right.
            reg.m_ucValue = static_cast<unsigned char>(wide ? (reg.m_ucValue | 0x04) : (reg.m_ucValue & ~0x04));
            VLN_STEP(hdmi.Write(reg));
        }
    }

    unsigned short vActive = 0, vfp = 0, vs = 0, vbp = 0;
    // Up to ten readings 10 ms apart, so an unsettled signal costs about 90 ms of sleep.
    for (int attempt = 0; attempt < 10 && !stable; ++attempt)
    {
        if (attempt != 0)
            m_poMutexOs->SleepMilliSeconds(10);
        VLN_STEP(GetVerticalTimings(1, vActive, vfp, vs, vbp));
        // Active lines, front porch and sync must be nonzero. The back porch may be zero but not
        // exceed the active height, which rejects readings taken while the counters are still
        // moving.
        if (vActive != 0 && vfp != 0 && vs != 0 && vbp <= vActive)
            stable = 1;
    }
    if (!stable)
    {
        capturable = detected = 0;
        timing = tagLVideo_VidParam();
        OsServices::WriteMsg("%sVertical timings not stable !\n", static_cast<const char*>(m_strPrefix1));
        return LStatus_OK;
    }

    XRegAdv7619<RegADV7619_FIELD1_HEIGHT1> field1;
    {
        XI2cDevAuto hdmi(m_oHdmi);
        VLN_STEP(hdmi.Read(field1));
    }
    // The flag alone is not trusted; the field must also be wide for its height. 1920 by 540
    // passes, as 1920 > 1080, while 1920 by 1080 fails, as 1920 < 2160, and is taken as
    // progressive.
    const bool interlaced = (field1.m_ucValue & 0x20) != 0 && active > 2 * vActive;
    unsigned int frameHeight = vActive;
    if (interlaced)
    {
        unsigned short active1 = 0, vfp1 = 0, vs1 = 0, vbp1 = 0;
        VLN_STEP(GetVerticalTimings(0, active1, vfp1, vs1, vbp1));
        // A difference between the fields is only logged; the porches and sync of the field read
        // first are the ones used.
        if (vfp1 != vfp || vs1 != vs || vbp1 != vbp)
        {
            const char* prefix = m_strPrefix1;
            OsServices::WriteMsg("%sField 0 vs Field1 detection  mismatch :\n", prefix);
            if (vfp1 != vfp)
            {
                OsServices::WriteMsg("%s- VFrontPorch Field 0 = %d\n", prefix, vfp);
                OsServices::WriteMsg("%s- VFrontPorch Field 1 = %d\n", prefix, vfp1);
            }
            if (vs1 != vs)
            {
                OsServices::WriteMsg("%s- VSync Field 0 = %d\n", prefix, vs);
                OsServices::WriteMsg("%s- VSync Field 1 = %d\n", prefix, vs1);
            }
            if (vbp1 != vbp)
            {
                OsServices::WriteMsg("%s- VBackPorch Field 0 = %d\n", prefix, vbp);
                OsServices::WriteMsg("%s- VBackPorch Field 1 = %d\n", prefix, vbp1);
            }
        }
        // The active height is that of the whole frame, 540 + 540 = 1080, while the vertical
        // porches and sync stay those of one field.
        frameHeight += active1;
    }

    vid.SetInterlaced(interlaced ? 1 : 0);
    vid.SetHorizontalFrontPorch(hfp);
    vid.SetHorizontalSync(hs);
    vid.SetHorizontalBackPorch(hbp);
    vid.SetHorizontalActive(active);
    vid.SetVerticalFrontPorch(vfp);
    vid.SetVerticalSync(vs);
    vid.SetVerticalBackPorch(vbp);
    vid.SetVerticalActive(frameHeight);
    vid.SetBottomFieldFirst(0);
    // Both rates are computed from what the object holds, so they must come after all the setters
    // above.
    vid.SetHorizontalRateInKiloHz(vid.ComputeHorizontalRateInKiloHz());
    vid.SetVerticalRateInHz(vid.ComputeVerticalRateInHz());

    timing = *vid.GetLVideoVidParam();
    const unsigned int space = static_cast<unsigned int>(m_eColorSpace);
    // The colour fields are cleared first because the values are added by OR; old bits would
    // otherwise mix with the new ones.
    timing.uiFlags &= ~static_cast<uint32_t>(LVideo_VidParamFlag_COLOR_DEPTH_MASK | LVideo_VidParamFlag_COLOR_SPACE_MASK |
                                             LVideo_VidParamFlag_CHROMA_MASK | LVideo_VidParamFlag_YUV);
    // Masking after the shift keeps an oversized value from spilling into the neighbouring fields.
    timing.uiFlags |= (static_cast<uint32_t>(m_eColorDepth) << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT) &
                      LVideo_VidParamFlag_COLOR_DEPTH_MASK;
    timing.uiFlags |= (space << LVideo_VidParamFlag_COLOR_SPACE_SHIFT) & LVideo_VidParamFlag_COLOR_SPACE_MASK;
    timing.uiFlags |= (static_cast<uint32_t>(m_eChromaSubSampling) << LVideo_VidParamFlag_CHROMA_SHIFT) &
                      LVideo_VidParamFlag_CHROMA_MASK;
    if (space == LVideo_ColorSpace_YUV_BT709 || space == LVideo_ColorSpace_YUV_BT601)
        timing.uiFlags |= LVideo_VidParamFlag_YUV;
    // Both results depend on the active size alone: with a zero width or height the source counts
    // as not detected.
    capturable = detected = timing.uiHActive != 0 && timing.uiVActive != 0 ? 1 : 0;
    return LStatus_OK;
}
