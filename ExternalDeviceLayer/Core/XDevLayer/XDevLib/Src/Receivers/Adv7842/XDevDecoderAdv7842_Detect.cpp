// The ADV7842 driver's source detection: HDMI through the receiver's
// measurement registers and its TMDS clock, analog graphics through the
// STDI block length and the mode table, composite through the SDP lock and
// its two standards.
#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7842.h"
#include "XDevDecoderAdv7842Private.h"

namespace
{

// (high & mask) : low.
unsigned int Join(unsigned char high, unsigned char mask, unsigned char low)
{
    // The shift binds tighter than the or, so the masked high byte lands above the low byte. High
    // 0x27 with mask 0x1F and low 0x80 gives 0x07 << 8 | 0x80 = 0x780, or 1920. The mask drops
    // flag bits that share the high register.
    return static_cast<unsigned int>(high & mask) << 8 | low;
}

} // namespace

// Picks one detection routine by signal type and copies its timing out on success. detected is
// written on success alone, so after a failure it still holds the value passed in, and capturable
// is set to that same value at the end.
LStatus XDevDecoderAdv7842::DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    Init();
    // The masks stay off while the routines reprogram the chip and poll its latched bits. No path
    // between here and EnableInterrupts returns early, so a failed detection also gets its
    // interrupts back.
    DisableInterrupts();
    LStatus result = LStatus_FAIL;
    const tagLVideo_VidParam* found = nullptr;
    // A signal type without a case leaves result at LStatus_FAIL and found null, which ends like a
    // detection that saw nothing.
    switch (static_cast<unsigned int>(GetSignalType()))
    {
    case 16:
        result = AutoDetectHDMI();
        found = &m_oHdmiTiming;
        break;
    case 1:
        result = AutoDetectAnalogue();
        found = &m_oAnalogTiming;
        break;
    case 3:
        result = AutoDetectComposite(0);
        found = &m_oCompositeTiming;
        break;
    default:
        break;
    }
    if (result == LStatus_OK && found != nullptr)
    {
        // The timing goes to the caller and to m_oDetectedTiming. The member that found points at
        // keeps its own copy for that signal type.
        timing = *found;
        m_oDetectedTiming = *found;
        detected = 1;
        capturable = 1;
    }
    EnableInterrupts(sc_uiInterruptMask);
    capturable = detected;
    return result;
}

// ---------------------------------------------------------------------------
// HDMI

LStatus XDevDecoderAdv7842::AutoDetectHDMI()
{
    SetHdmiEqualizer();
    {
        // The inner block ends both sessions before the 250 ms wait that follows.
        XI2cDevAuto io(m_oIo);
        XI2cDevAuto cp(m_oCp);
        // Keeps the high nibble and sets the low one to 6. The two steps after it clear bit 0 of
        // their registers and leave the other seven bits alone.
        VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_PRIMARYMODE>(io, 0xF0, 0x06));
        VLN_STEP(Adv7842Modify<RegADV7842_CP_MAP_CLMP_POS_CNTRL_4>(cp, 0xFE, 0x00));
        VLN_STEP(Adv7842Modify<RegADV7842_CP_MAP_FR_COLOR_SEL_1>(cp, 0xFE, 0x00));
    }
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(250)))
        return LStatus_FAIL;
    bool locked = false;
    {
        XI2cDevAuto hdmi(m_oHdmi);
        bool clock = false;
        // Up to 25 reads without a pause, ended early by bit 1 of register 04h. A failed read
        // counts as not yet ready and is tried again.
        for (int i = 0; i < 25 && !clock; ++i)
        {
            XRegAdv7842<RegADV7842_HDMI_MAP_HDMIREGISTER_04H> r04;
            clock = hdmi.Read(r04) >= 0 && (r04.m_ucValue & 0x02) != 0;
        }
        // Runs only after the clock bit was seen. Bit 7 of the line width register is the lock, so
        // without a clock locked stays false and detection fails below.
        for (int i = 0; i < 25 && clock && !locked; ++i)
        {
            XRegAdv7842<RegADV7842_HDMI_MAP_LINEWIDTH_1> r07;
            locked = hdmi.Read(r07) >= 0 && (r07.m_ucValue & 0x80) != 0;
        }
    }
    if (!locked)
        return LStatus_FAIL;
    // The flag is dropped here: DetectSource goes by the returned status, and TimingExtractor
    // fails whenever it finds no source.
    int detected = 0;
    return TimingExtractor(detected, m_oHdmiTiming);
}

// Switches the change interrupts of one port. Each port has two level bits of its own, 0x02 and
// 0x20 for ePort2, 0x01 and 0x10 for ePort3, while the edge bit 0x02 is shared. Disabling one port
// therefore also masks the edge interrupt for the other.
LStatus XDevDecoderAdv7842::SetTmdsClkInterrupt(int enable, EPort port)
{
    if (!VLN_ASSERT(port == ePort2 || port == ePort3))
        return LStatus_INVALID_PARAM;
    const unsigned char first = port == ePort2 ? 0x02 : 0x01;
    const unsigned char second = port == ePort2 ? 0x20 : 0x10;
    XI2cDevAuto io(m_oIo);
    // The inverted bit as keep mask clears just that bit before it is set again or left at 0, so
    // the other port's level bits survive.
    VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_HDMI_LVL_INTMASKB_3>(io, static_cast<unsigned char>(~first),
                                                                  enable ? first : 0));
    VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_HDMI_LVL_INTMASKB_3>(io, static_cast<unsigned char>(~second),
                                                                  enable ? second : 0));
    VLN_STEP(
        Adv7842Modify<RegADV7842_IO_MAP_HDMI_EDGINTMASKB_3>(io, static_cast<unsigned char>(~0x02), enable ? 0x02 : 0));
    return LStatus_OK;
}

// Measures the TMDS clock in MHz. 0 means no clock or a failed first read, and -1 means that no
// stable value was obtained. A small state machine waits for lock (1), measures and looks for
// latched changes (2), and accepts the value (3) if nothing changed meanwhile. Both ports'
// interrupts are masked again on each way out.
double XDevDecoderAdv7842::GetTmdsClock()
{
    double result = 0;
    int port = 0;
    {
        XI2cDevAuto hdmi(m_oHdmi);
        XI2cDevAuto io(m_oIo);
        XRegAdv7842<RegADV7842_HDMI_MAP_HDMI_REGISTER_00H> r00;
        if (!VLN_ASSERT(hdmi.Read(r00) >= 0))
        {
            SetTmdsClkInterrupt(0, ePort3);
            SetTmdsClkInterrupt(0, ePort2);
            return 0;
        }
        // The low two bits name the selected port. A port other than ePort2 or ePort3 skips the
        // clock check below and cannot leave state 1 later, so its retries run out and the result
        // is -1.
        port = r00.m_ucValue & 0x03;
        if (port == ePort2 || port == ePort3)
        {
            XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_RAWSTATUS4> raw4;
            const bool read = VLN_ASSERT(io.Read(raw4) >= 0);
            // Without the port's raw clock bit there is nothing to measure, and the answer is 0 at
            // once rather than after the retry loop.
            if (!read || (raw4.m_ucValue & (port == ePort2 ? 0x02 : 0x01)) == 0)
            {
                SetTmdsClkInterrupt(0, ePort3);
                SetTmdsClkInterrupt(0, ePort2);
                return 0;
            }
        }
    }
    // Unmasks the sources whose latched bits state 2 inspects, so this has to come before the
    // loop.
    if (port == ePort2 || port == ePort3)
        SetTmdsClkInterrupt(1, static_cast<EPort>(port));
    {
        XI2cDevAuto hdmi(m_oHdmi);
        XI2cDevAuto io(m_oIo);
        OsServices& os = Adv7842Os(*m_poServices);
        // Both level bits of the port in one mask: 0x02 | 0x20 or 0x01 | 0x10. State 1 asks for
        // both to be set together.
        const unsigned char lockBits = port == ePort2 ? 0x22 : 0x11;
        // Counts retries, not passes: a pass without lock or with a latched change costs one,
        // while moving from state 1 to 2 to 3 is free. Each pass also sleeps 1 ms.
        int counter = 50;
        int state = 1;
        double frequency = 0;
        bool failed = false;
        while (counter != 0 && !failed)
        {
            if (state == 1)
            {
                XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_RAWSTATUS3> raw3;
                if (!VLN_ASSERT(io.Read(raw3) >= 0))
                    break;
                if ((port == ePort2 || port == ePort3) && (raw3.m_ucValue & lockBits) == lockBits)
                    state = 2;
                else
                {
                    result = -1;
                    --counter;
                }
            }
            else if (state == 2)
            {
                XRegAdv7842<RegADV7842_HDMI_MAP_REG0X51> r51;
                XRegAdv7842<RegADV7842_HDMI_MAP_REG0X52> r52;
                XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INTSTATUS3> status3;
                XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_INT_CLR3> clear3;
                XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGSTATUS3> edge3;
                XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGINT_CLR3> edgeClear3;
                if (!VLN_ASSERT(hdmi.Read(r51) >= 0) || !VLN_ASSERT(hdmi.Read(r52) >= 0) ||
                    !VLN_ASSERT(io.Read(status3) >= 0) || !VLN_ASSERT(io.Read(clear3) >= 0) ||
                    !VLN_ASSERT(io.Read(edge3) >= 0) || !VLN_ASSERT(io.Read(edgeClear3) >= 0))
                    break;
                // Nine integer bits and seven fraction bits: r51 holds the upper eight integer
                // bits and the top bit of r52 the ninth. With r51 = 0x4A and r52 = 0x40 this gives
                // 74 * 2 + 0 + 64 / 128 = 148.5 MHz.
                frequency = (r51.m_ucValue * 2 + (r52.m_ucValue >> 7)) + (r52.m_ucValue & 0x7F) / 128.0;
                // The first latched change found is cleared and the measurement starts over.
                const unsigned char portBits[2] = {static_cast<unsigned char>(port == ePort3 ? 0x01 : 0x02),
                                                   static_cast<unsigned char>(port == ePort3 ? 0x10 : 0x20)};
                bool changed = false;
                // One bit is cleared per round. If both of the port's level bits and the edge bit
                // are latched from earlier, three rounds through state 1 clear them, and the
                // counter drops from 50 to 47 before a value can be accepted.
                for (unsigned char bit : portBits)
                {
                    if ((status3.m_ucValue & bit) == 0)
                        continue;
                    clear3.m_ucValue |= bit;
                    failed = !VLN_ASSERT(io.Write(clear3) >= 0);
                    changed = true;
                    break;
                }
                if (!changed && (edge3.m_ucValue & 0x02) != 0)
                {
                    edgeClear3.m_ucValue |= 0x02;
                    failed = !VLN_ASSERT(io.Write(edgeClear3) >= 0);
                    changed = true;
                }
                if (changed)
                {
                    // The frequency just read may straddle the change, so it is not used. -1 stays
                    // the result if the retries run out or the clearing write failed.
                    result = -1;
                    --counter;
                    state = 1;
                }
                else
                    state = 3;
            }
            else
            {
                // Reached one pass after a measurement with no latched change. The zero counter
                // ends the loop after the last sleep.
                result = frequency;
                counter = 0;
            }
            if (!VLN_ASSERT(os.SleepMilliSeconds(1)))
                break;
        }
    }
    SetTmdsClkInterrupt(0, ePort3);
    SetTmdsClkInterrupt(0, ePort2);
    return result;
}

// Polls register 07h up to ten times, 1 ms apart, until bits 7 and 5 are both set. AutoDetectHDMI
// is content with bit 7 alone. A failed read gives up at once and also returns 0.
int XDevDecoderAdv7842::WaitForSignalReady()
{
    XI2cDevAuto hdmi(m_oHdmi);
    for (int i = 0; i < 10; ++i)
    {
        XRegAdv7842<RegADV7842_HDMI_MAP_LINEWIDTH_1> r07;
        if (!VLN_ASSERT(hdmi.Read(r07) >= 0))
            return 0;
        if ((r07.m_ucValue & 0xA0) == 0xA0)
            return 1;
        Adv7842Os(*m_poServices).SleepMilliSeconds(1);
    }
    return 0;
}

// Refreshes m_dTmdsClock as a side effect. Only 0 counts as no clock here: an unstable -1 goes on
// to the readiness check, and TimingExtractor turns it away later by its negative pixel clock.
int XDevDecoderAdv7842::IsSourceDetected()
{
    m_dTmdsClock = GetTmdsClock();
    if (m_dTmdsClock == 0)
        return 0;
    return WaitForSignalReady();
}

// Returns the top two bits of register 0Bh, so 0 to 3. 0 is also the answer when the signal is not
// ready or the read fails, and GetPixelClockKHz then divides by 1.
int XDevDecoderAdv7842::GetColorDeep()
{
    if (WaitForSignalReady() == 0)
        return 0;
    XI2cDevAuto hdmi(m_oHdmi);
    XRegAdv7842<RegADV7842_HDMI_MAP_FIELD1_HEIGHT_1> r0B;
    if (!VLN_ASSERT(hdmi.Read(r0B) >= 0))
        return 0;
    return r0B.m_ucValue >> 6;
}

// Measures the TMDS clock again and updates m_dTmdsClock and m_uiColorDepth. TimingExtractor later
// puts that depth into the flags, so it has to call this first.
double XDevDecoderAdv7842::GetPixelClockKHz()
{
    m_dTmdsClock = GetTmdsClock();
    if (m_dTmdsClock == 0)
        return 0;
    const int depth = GetColorDeep();
    m_uiColorDepth = static_cast<uint32_t>(depth);
    // Deep colour raises the TMDS clock above the pixel clock by these ratios. At depth 2 a TMDS
    // clock of 222.75 MHz gives 222750 / 1.5 = 148500 kHz.
    const double factors[4] = {1, 1.25, 1.5, 2};
    if (!VLN_ASSERT(depth >= 0 && depth <= 3))
        return 0;
    // An unstable clock (-1) stays negative.
    return 1000 * m_dTmdsClock / factors[depth];
}

// Derives the chroma subsampling from the AVI InfoFrame. With no valid frame it returns LStatus_OK
// and leaves subSampling untouched, so the caller must preset it.
LStatus XDevDecoderAdv7842::DetectSubSampling(LVideo_ChromaSubSampling& subSampling)
{
    XI2cDevAuto io(m_oIo);
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_LVL_RAWSTATUS1> raw1;
    XRegAdv7842<RegADV7842_IO_MAP_HDMI_EDGRAWSTATUS4> edge4;
    VLN_STEP(io.Read(raw1));
    VLN_STEP(io.Read(edge4));
    if ((raw1.m_ucValue & 0x01) == 0 || (edge4.m_ucValue & 0x10) != 0)
        return LStatus_OK;
    XI2cDevAuto infoFrame(m_oInfoFrame);
    XRegAdv7842<RegADV7842_INFOFRAME_MAP_AVI_INF_PB_0_2> byte1;
    VLN_STEP(infoFrame.Read(byte1));
    // Bits 6 and 5 are the InfoFrame's colour format. 0x00 (RGB) and 0x40 (4:4:4) both give 0,
    // 0x20 (4:2:2) gives 2 and 0x60 (4:2:0) gives 1. A value with bit 7 set fails.
    const unsigned char bits = byte1.m_ucValue & 0xE0;
    if ((bits & 0xA0) == 0)
        subSampling = static_cast<LVideo_ChromaSubSampling>(0);
    else if (bits == 0x20)
        subSampling = static_cast<LVideo_ChromaSubSampling>(2);
    else if (bits == 0x60)
        subSampling = static_cast<LVideo_ChromaSubSampling>(1);
    else
        return LStatus_FAIL;
    return LStatus_OK;
}

// Builds the HDMI timing from the measurement registers. timing is zeroed first and filled near
// the end, so a failure before that leaves it empty. detected can already be nonzero when a later
// check fails, so the status is what counts.
LStatus XDevDecoderAdv7842::TimingExtractor(int& detected, tagLVideo_VidParam& timing)
{
    timing = tagLVideo_VidParam();
    detected = IsSourceDetected();
    // A receiver locked without TMDS clock shows no source.
    if (detected == 0)
        return LStatus_FAIL;
    LVideo_ChromaSubSampling s = static_cast<LVideo_ChromaSubSampling>(0);
    VLN_STEP(DetectSubSampling(s));
    m_uiChromaSubSampling = static_cast<uint32_t>(s);

    CLVidParamTiming t;
    XI2cDevAuto hdmi(m_oHdmi);
    XRegAdv7842<RegADV7842_HDMI_MAP_FIELD1_HEIGHT_1> r0B;
    VLN_STEP(hdmi.Read(r0B));
    const bool interlaced = (r0B.m_ucValue & 0x20) != 0;
    // This is a second clock measurement after the one in IsSourceDetected, so the clock can have
    // vanished or become unstable in between.
    m_dPixelClockKHz = GetPixelClockKHz();
    // No clock or an unstable one (negative) is no source.
    if (!VLN_ASSERT(m_dPixelClockKHz > 0))
        return LStatus_FAIL;
    // The fraction is cut off, not rounded: 148351.5625 kHz becomes 148351.
    const uint32_t pixelClockKHz = static_cast<uint32_t>(m_dPixelClockKHz);
    t.SetPixelClockInKiloHz(pixelClockKHz);
    XRegAdv7842<RegADV7842_HDMI_MAP_HDMI_REGISTER_05H> r05;
    VLN_STEP(hdmi.Read(r05));
    t.SetHorizontalPolarityPositive((r05.m_ucValue & 0x20) != 0);
    t.SetVerticalPolarityPositive((r05.m_ucValue & 0x10) != 0);

    // Indexed by register number, with 0x35 as the highest one read. Zeroing matters for
    // progressive signals, whose field 1 registers are not read.
    unsigned char regs[0x36] = {};
    const unsigned int horizontal[] = {0x07, 0x08, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25};
    const unsigned int field0[] = {0x09, 0x0A, 0x2A, 0x2B, 0x2E, 0x2F, 0x32, 0x33};
    const unsigned int field1[] = {0x0C, 0x2C, 0x2D, 0x30, 0x31, 0x34, 0x35};
    for (unsigned int reg : horizontal)
        VLN_STEP(hdmi.Read(reg, regs[reg]));
    for (unsigned int reg : field0)
        VLN_STEP(hdmi.Read(reg, regs[reg]));
    regs[0x0B] = r0B.m_ucValue;
    if (interlaced)
        for (unsigned int reg : field1)
            VLN_STEP(hdmi.Read(reg, regs[reg]));

    // With subsampling code 1 a measured horizontal count stands for two pixels, so a count of
    // 1920 becomes 3840. The scale goes on all horizontal values alike to keep their proportions.
    const unsigned int scale = s == static_cast<LVideo_ChromaSubSampling>(1) ? 2 : 1;
    const unsigned int totalWidth = Join(regs[0x1E], 0x3F, regs[0x1F]) * scale;
    const unsigned int activeWidth = Join(regs[0x07], 0x1F, regs[0x08]) * scale;
    t.SetHorizontalFrontPorch(Join(regs[0x20], 0x1F, regs[0x21]) * scale);
    t.SetHorizontalSync(Join(regs[0x22], 0x1F, regs[0x23]) * scale);
    t.SetHorizontalBackPorch(Join(regs[0x24], 0x1F, regs[0x25]) * scale);
    t.SetHorizontalActive(activeWidth);
    // Field 0's porches and sync; an interlaced frame's height counts both fields.
    unsigned int height = Join(regs[0x09], 0x1F, regs[0x0A]);
    // Two fields of 540 lines give a height of 1080. The 0x1F mask removes the interlace flag and
    // the colour depth bits that share register 0Bh.
    if (interlaced)
        height += Join(regs[0x0B], 0x1F, regs[0x0C]);
    // A measurement without active pixels or lines is no source.
    if (activeWidth == 0 || height == 0)
        return LStatus_FAIL;
    // The vertical blanking registers count half lines: a raw 8 is 4 lines. An odd count loses its
    // half, so 45 becomes 22.
    t.SetVerticalFrontPorch(Join(regs[0x2A], 0x3F, regs[0x2B]) / 2);
    t.SetVerticalSync(Join(regs[0x2E], 0x3F, regs[0x2F]) / 2);
    t.SetVerticalBackPorch(Join(regs[0x32], 0x3F, regs[0x33]) / 2);
    t.SetVerticalActive(height);
    t.SetBottomFieldFirst(0);
    t.SetInterlaced(interlaced ? 1 : 0);
    // Both totals are computed from the values set in t above, so the porches, syncs and active
    // sizes have to be in place first.
    const uint32_t hTotal = t.ComputeHorizontalTotalPixel();
    const uint32_t vTotal = t.ComputeVerticalTotalLine();
    t.SetHorizontalRateInKiloHz(CVidParamTiming::ComputeHorizontalRateInKiloHz(hTotal, pixelClockKHz));
    t.SetVerticalRateInHz(CVidParamTiming::ComputeVerticalRateInHz(hTotal, vTotal, uint64_t(pixelClockKHz) * 1000));

    // Flags lines whose blanking is longer than their active part. 1280 active in 4125 total sets
    // the bit, since 4125 > 2560, while 1280 in 1650 clears it. The scale is in both widths and
    // does not affect the comparison.
    VLN_STEP(Adv7842Modify(hdmi, 0x4C, static_cast<unsigned char>(~0x04), totalWidth > 2 * activeWidth ? 0x04 : 0x00));
    // Copied before the colour space is read, so a failed read or a code above 10 still returns a
    // usable timing, with the flags as t made them.
    timing = *t.GetLVideoVidParam();

    XRegAdv7842<RegADV7842_HDMI_MAP_HDMI_COLORSPACE> r53;
    const LStatus read = hdmi.Read(r53);
    const unsigned int code = r53.m_ucValue & 0x0Fu;
    if (!VLN_ASSERT(read >= 0) || !VLN_ASSERT(code <= 10))
        return LStatus_OK;
    uint32_t colorSpace = 0, yuv = 0;
    // Codes 0, 1 and 10 match neither branch and stay at colour space 0 without the YUV flag.
    if (code == 3 || code == 5 || code == 7)
        colorSpace = 2, yuv = 1;
    else if (code == 2 || code == 4 || code == 6 || code == 8 || code == 9)
        colorSpace = 3, yuv = 1;
    // The four fields are cleared first because the new values are merged with an or, which could
    // not take away bits already set.
    timing.uiFlags &= ~(LVideo_VidParamFlag_COLOR_SPACE_MASK | LVideo_VidParamFlag_YUV |
                        LVideo_VidParamFlag_CHROMA_MASK | LVideo_VidParamFlag_COLOR_DEPTH_MASK);
    timing.uiFlags |= colorSpace << LVideo_VidParamFlag_COLOR_SPACE_SHIFT | (yuv ? LVideo_VidParamFlag_YUV : 0u) |
                      (static_cast<uint32_t>(s) & 3u) << LVideo_VidParamFlag_CHROMA_SHIFT |
                      (m_uiColorDepth & 3u) << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT;
    m_oDetectedTiming = timing;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Analog graphics

const XDevDecoderAdv7842::_ANALOG_VID_PARAM* XDevDecoderAdv7842::MatchAnalogRow(uint32_t key, unsigned int lines,
                                                                                int interlaced,
                                                                                const char* message) const
{
    const _ANALOG_VID_PARAM* row = nullptr;
    if (!m_oAnalogModes.Lookup(key, row) || row == nullptr)
        return nullptr;
    const tagLVideo_VidParam& t = row->m_oTiming;
    // The table stores frame timings, but the measured count of an interlaced signal covers one
    // field. A frame total of 1125 is therefore compared as 562.
    unsigned int v = t.uiVActive + t.uiVFrontPorch + t.uiVSync + t.uiVBackPorch;
    if (interlaced)
        v /= 2;
    OsServices::WriteMsg(message, v);
    const int rowInterlaced = (t.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0 ? 1 : 0;
    // Accepts up to 19 lines of difference: a total of 806 matches 787 to 825. The arithmetic is
    // unsigned, so a total below 20 wraps round and matches nothing. Scan type must agree as well.
    if (v - 20 < lines && lines < v + 20 && rowInterlaced == interlaced)
        return row;
    return nullptr;
}

// Sets the chip up for analog graphics, lets it measure for 250 ms and looks the result up in the
// mode table. m_oAnalogTiming is cleared first, so it stays zero unless a row matches.
LStatus XDevDecoderAdv7842::AutoDetectAnalogue()
{
    m_oAnalogTiming = tagLVideo_VidParam();
    XI2cDevAuto io(m_oIo);
    XI2cDevAuto cp(m_oCp);
    XI2cDevAuto afe(m_oAfe);
    VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_PRIMARYMODE>(io, 0x80, 0x02));
    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_VIDEO_STANDARD>(0x0C)));
    VLN_STEP(afe.Write(XRegAdv7842<RegADV7842_AFE_MAP_ADCPOWERDOWN_CONTROL>(0x00)));
    VLN_STEP(cp.Write(0xC3, 0x39));
    VLN_STEP(afe.Write(0x0C, 0x1F));
    VLN_STEP(afe.Write(0x12, 0x63));
    VLN_STEP(afe.Write(XRegAdv7842<RegADV7842_AFE_MAP_INPUT_MUXCONTROL_1>(0x00)));
    VLN_STEP(afe.Write(0xC8, 0x25));
    // Bit 2 is raised and dropped again before the wait. The same register later returns the lock
    // flag, the interlace flag and the upper bits of the block length.
    VLN_STEP(cp.Write(XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_1>(0x04)));
    VLN_STEP(cp.Write(XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_1>(0x00)));
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(250)))
        return LStatus_FAIL;

    XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_1> r1;
    XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_5> r5;
    VLN_STEP(cp.Read(r1));
    VLN_STEP(cp.Read(r5));
    // Bit 7 has to be set in both registers before the block length and line count are used.
    if ((r1.m_ucValue & 0x80) == 0 || (r5.m_ucValue & 0x80) == 0)
        return LStatus_FAIL;
    XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_2> r2;
    XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_3> r3;
    XRegAdv7842<RegADV7842_CP_MAP_SYNC_DET_CNTRL_CH1_RB_4> r4;
    VLN_STEP(cp.Read(r2));
    VLN_STEP(cp.Read(r3));
    VLN_STEP(cp.Read(r4));
    // Fourteen bits of block length and eleven bits of line count. r1 = 0x95 and r2 = 0x40 give
    // 0x1540 = 5440, and r3 = 0x03 and r4 = 0x26 give 0x326 = 806 lines.
    const uint32_t block = (static_cast<uint32_t>(r1.m_ucValue & 0x3F) << 8) + r2.m_ucValue;
    const unsigned int lines = (static_cast<unsigned int>(r3.m_ucValue & 0x07) << 8) + r4.m_ucValue;
    OsServices::WriteMsg("Adv7842: Detect mode locked StdiRb:%d nbLine%d\n", static_cast<int>(block),
                         static_cast<int>(lines));
    const int interlaced = (r1.m_ucValue & 0x40) != 0 ? 1 : 0;
    const _ANALOG_VID_PARAM* row = MatchAnalogRow(block, lines, interlaced, "Adv7842: Detect mode Vtotal: %d \n");
    // The exact key was tried first. The search then climbs from -14 and takes the first row that
    // fits, not the nearest: for block 5440 a fitting row at 5430 wins over one at 5442.
    for (int i = -14; i <= 14 && row == nullptr; ++i)
        row = MatchAnalogRow(static_cast<uint32_t>(static_cast<int>(block) + i), lines, interlaced,
                             "Adv7842: Detect mode Vtotal: %d\n");
    if (row != nullptr)
        m_oAnalogTiming = row->m_oTiming;

    VLN_STEP(io.Write(XRegAdv7842<RegADV7842_IO_MAP_VIDEO_STANDARD>(0x19)));
    OsServices::WriteMsg("Adv7842: Detect mode x:%d y:%d fps:%d\n", static_cast<int>(m_oAnalogTiming.uiHActive),
                         static_cast<int>(m_oAnalogTiming.uiVActive), static_cast<int>(m_oAnalogTiming.uiVRateHz));
    // The results of these last three writes are not looked at: the outcome depends on whether a
    // row was found.
    io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_03>(0x42));
    Adv7842Modify<RegADV7842_IO_MAP_IO_REG_02>(io, 0xFF, 0x02);
    io.Write(XRegAdv7842<RegADV7842_IO_MAP_UNNAMED_0>(0x60));
    // A lock on no known mode is no source.
    return row != nullptr ? LStatus_OK : LStatus_FAIL;
}

// ---------------------------------------------------------------------------
// Composite

LStatus XDevDecoderAdv7842::AutoDetectComposite(unsigned char input)
{
    m_oCompositeTiming = tagLVideo_VidParam();
    XI2cDevAuto afe(m_oAfe);
    XI2cDevAuto sdp(m_oSdp);
    XI2cDevAuto io(m_oIo);
    VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_PRIMARYMODE>(io, 0xF0, 0x00));
    // Keeps the top two bits and puts 2 in the lower six.
    VLN_STEP(Adv7842Modify<RegADV7842_IO_MAP_VIDEO_STANDARD>(io, 0xC0, 0x02));
    VLN_STEP(afe.Write(XRegAdv7842<RegADV7842_AFE_MAP_ADCPOWERDOWN_CONTROL>(0x00)));
    VLN_STEP(afe.Write(XRegAdv7842<RegADV7842_AFE_MAP_INPUT_MUXCONTROL_1>(0x80)));
    // High nibble of the multiplexer register for inputs 0 to 2; the low nibble is kept. Any
    // higher input writes the register back unchanged. DetectSource passes 0 and so selects 0x10.
    const unsigned char nibbles[3] = {0x10, 0xB0, 0xA0};
    if (input < 3)
        VLN_STEP(Adv7842Modify<RegADV7842_AFE_MAP_INPUT_MUXCONTROL_2>(afe, 0x0F, nibbles[input]));
    else
        VLN_STEP(Adv7842Modify<RegADV7842_AFE_MAP_INPUT_MUXCONTROL_2>(afe, 0xFF, 0x00));
    if (!VLN_ASSERT(Adv7842Os(*m_poServices).SleepMilliSeconds(250)))
        return LStatus_FAIL;

    XRegAdv7842<RegADV7842_SDP_MAP_STATUS_INPUT_3> r5A;
    XRegAdv7842<RegADV7842_SDP_MAP_SDP_STATUS_INPUT_1> r56;
    VLN_STEP(sdp.Read(r5A));
    VLN_STEP(sdp.Read(r56));
    // The two status bits have opposite senses: bit 0 of the first must be set and bit 0 of the
    // second clear.
    if ((r5A.m_ucValue & 0x01) == 0 || (r56.m_ucValue & 0x01) != 0)
        return LStatus_FAIL;
    XRegAdv7842<RegADV7842_SDP_MAP_STATUS_BURST_LOCKING> r59;
    VLN_STEP(sdp.Read(r59));
    // Interlaced, both syncs positive, YUV, colour space 4, 4:2:2, colour depth 2.
    const uint32_t flags = 0x149D;
    // The line rate in whole kHz, as every other timing counts it (15625 and 15734 Hz).
    if ((r59.m_ucValue & 0x08) != 0)
        m_oCompositeTiming = {720, 576, 25, 15, 13500, 12, 63, 59, 2, 5, 42, flags, {0, 0}};
    else
        m_oCompositeTiming = {720, 486, 30, 15, 13500, 16, 63, 59, 0, 6, 33, flags, {0, 0}};

    io.Write(XRegAdv7842<RegADV7842_IO_MAP_IO_REG_03>(0x82));
    io.Write(XRegAdv7842<RegADV7842_IO_MAP_UNNAMED_0>(0x60));
    sdp.Write(XRegAdv7842<RegADV7842_SDP_MAP_AUTODETECT_ENABLES>(0x7F));
    return LStatus_OK;
}
