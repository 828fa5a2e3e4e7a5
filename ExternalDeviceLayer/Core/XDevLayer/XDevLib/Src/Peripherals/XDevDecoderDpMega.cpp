/*
 * Detects the video that an STDP4020 receiver chip passes to an FPGA over LVDS, and measures its
 * timing. RunDetection is the core, a step machine that asks the chip for a stable signal,
 * measures the LVDS clock, matches the LVDS width, reprograms the FPGA's MMCM, resets its receiver
 * and then reads the timing counters. m_eLvdsMode is the width shared by these steps; it must
 * agree with both chip and FPGA, since it scales the measured clock and selects the expected lock
 * pattern. Registers are reached through I2C sessions, and MMCM registers through a DRP bridge.
 */
#include "XDevDecoderDpMega.h"

#include <algorithm>

#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XI2cDev.h"

namespace
{

constexpr unsigned char sc_ucStateLocked = 0x01;
constexpr unsigned char sc_ucStateInterlaced = 0x02;
constexpr unsigned char sc_ucStateVSyncPositive = 0x10;
constexpr unsigned char sc_ucStateHSyncPositive = 0x20;
constexpr unsigned char sc_ucLvdsReset = 0x01;
// Tested in the second status register, unlike the state bits above, which are tested in the
// first.
constexpr unsigned char sc_ucVideoActivity = 0x10;
constexpr unsigned char sc_ucMmcmReset = 0x04;
// Ten tries with 10 ms between them limit the wait for plausible vertical timings to about 100 ms
// plus the transfers.
constexpr unsigned int sc_uiVerticalAttempts = 10;
constexpr unsigned int sc_uiVerticalRetryMs = 10;
constexpr unsigned int sc_uiSoftResetSettleMs = 200;

// Control register 0 bits 0-1 of an LVDS mode; false for another mode.
bool ModeBits(XDevDecoderStdp4020::ELVDSMode mode, unsigned char& bits)
{
    switch (mode)
    {
        case XDevDecoderStdp4020::eLVDSMode1:
            bits = 0;
            return true;
        case XDevDecoderStdp4020::eLVDSMode2:
            bits = 1;
            return true;
        case XDevDecoderStdp4020::eLVDSMode4:
            bits = 2;
            return true;
        // bits is left untouched here, so callers give it a value beforehand.
        default:
            return false;
    }
}

// LVDS lock pattern of each mode (register +72).
bool LockPattern(XDevDecoderStdp4020::ELVDSMode mode, unsigned char& pattern)
{
    switch (mode)
    {
        case XDevDecoderStdp4020::eLVDSMode1:
            pattern = 0x13;
            return true;
        case XDevDecoderStdp4020::eLVDSMode2:
            pattern = 0x33;
            return true;
        case XDevDecoderStdp4020::eLVDSMode4:
            pattern = 0xF3;
            return true;
        default:
            return false;
    }
}

// MMCM settings of one LVDS clock band: the feedback multiplier and the three
// output dividers (CLKOUT0 with its eighths), in the same ratios in every band.
struct SMmcmBand
{
    // Highest clock, inclusive, that the band serves. Multiplier over divider gives the same three
    // ratios in each band: 63 / 31.5, 56 / 28, 28 / 14 and 14 / 7 are all 2, while outputs 1 and 2
    // come to 1.75 and 3.5.
    unsigned long m_ulUpToHz;
    unsigned int m_uiMultiplier;
    unsigned int m_uiOut0;
    unsigned char m_ucOut0Eighths;
    unsigned int m_uiOut1;
    unsigned int m_uiOut2;
};

// Limits must rise from row to row, because BandOf takes the first that fits, and the last one
// accepts any clock. Just above each limit, clock times multiplier is about 599 MHz: 42.8 x 14,
// 21.4 x 28 and 10.7 x 56.
constexpr SMmcmBand sc_aoMmcmBands[] = {
    {10699999, 63, 31, 4, 36, 18},
    {21399999, 56, 28, 0, 32, 16},
    {42799999, 28, 14, 0, 16, 8},
    {~0ul, 14, 7, 0, 8, 4},
};

const SMmcmBand& BandOf(unsigned long clockHz)
{
    for (const SMmcmBand& band : sc_aoMmcmBands)
        if (clockHz <= band.m_ulUpToHz)
            return band;
    return sc_aoMmcmBands[3];
}

// The smaller value is subtracted from the larger, since an unsigned difference would otherwise
// wrap to a huge number.
uint32_t Distance(unsigned long a, unsigned long b)
{
    return static_cast<uint32_t>(a > b ? a - b : b - a);
}

} // namespace

// The LVDS mode starts as eLVDSMode1 and holds until Reset reads the chip's mode or a detection
// changes it.
XDevDecoderDpMega::XDevDecoderDpMega(XServices& services, XDevFpga const& fpga, XDevFpgaBrg& brg,
                                     XDevDecoderStdp4020& stdp, unsigned int registerBase, unsigned int i2cAddress,
                                     XI2c& bus, XDevVin* vin, XIoPin* interruptPin, int (*sourceChange)(void*),
                                     void* userData)
    : XDevDecoderDpXil(services, fpga, brg, registerBase, i2cAddress, bus, vin, interruptPin, sourceChange, userData,
                       SInterruptBits{0x04, 0x08, 0x01}),
      m_roStdp(stdp), m_eLvdsMode(XDevDecoderStdp4020::eLVDSMode1),
      m_oDrp(m_poI2cDev, m_roOs,
             {registerBase + sc_uiRegStatus2, 0x04, registerBase + sc_uiRegDrpData, registerBase + sc_uiRegDrpMask,
              registerBase + sc_uiRegDrpCommand, false})
{
    // Called from this constructor's body, so a virtual call made inside it reaches this class's
    // overrides; from the base constructor it would not.
    Construct(bus);
}

XDevDecoderDpMega::~XDevDecoderDpMega() {}

// A new pin object is returned and no pointer to it is kept here. The pin refers back to this
// decoder, which must therefore outlive it.
XIoPin* XDevDecoderDpMega::CreateHpdOut(const CMString& name)
{
    return new XIoHpdOutDpMega(m_roOs, name, *this);
}

// A count of 32768 stands for 48 MHz, about 1465 Hz per step. The product needs 64 bits: in 32
// bits it would overflow from a count of 90.
unsigned long XDevDecoderDpMega::LvdsClockHz(uint32_t count)
{
    return static_cast<unsigned long>(static_cast<uint64_t>(count) * 48000000ull / (1ull << 15));
}

// One step is about 366 Hz; a count of 405504 gives exactly 148500000 Hz.
unsigned long XDevDecoderDpMega::PixelClockHz(uint32_t count)
{
    return static_cast<unsigned long>(static_cast<uint64_t>(count) * 96000000ull / (1ull << 18));
}

LStatus XDevDecoderDpMega::ReadOne(unsigned int offset, unsigned int size, uint32_t& value)
{
    return ReadValues({{offset, size, &value}});
}

// ---------------------------------------------------------------------------
// Reset and interrupts

LStatus XDevDecoderDpMega::Reset(int full)
{
    // Only a full reset touches the FPGA; any other merely adopts the chip's LVDS mode. Register
    // failures are asserted but do not change the LStatus_OK result.
    if (full != 0)
    {
        XI2cDevAuto session(*m_poI2cDev);
        unsigned char value = 0;
        const bool read = VLN_ASSERT(session.IsOpened() && session.Read(Reg(sc_uiRegControl1), value) >= 0);
        // LVDS receiver in reset, hot plug asserted.
        value = static_cast<unsigned char>((value & 0xF2) | 0x09);
        // Bits 0 and 3 are set and bit 2 is cleared, so 0x06 would be written back as 0x0B. The
        // write below then drops bit 0 alone, which leaves hot plug asserted.
        if (read)
            VLN_ASSERT(session.Write(Reg(sc_uiRegControl1), value) >= 0);
        m_roOs.SleepMilliSeconds(sc_uiResetPulseMs);
        if (read)
            VLN_ASSERT(session.Write(Reg(sc_uiRegControl1), static_cast<unsigned char>(value & ~sc_ucLvdsReset)) >= 0);
        m_roOs.SleepMilliSeconds(sc_uiResetPulseMs);
    }
    // Any other mode from the chip is ignored and the former one kept, so m_eLvdsMode stays one of
    // the three that ModeBits and LockPattern know.
    const XDevDecoderStdp4020::ELVDSMode mode = m_roStdp.GetLVDSMode();
    if (mode == XDevDecoderStdp4020::eLVDSMode1 || mode == XDevDecoderStdp4020::eLVDSMode2 ||
        mode == XDevDecoderStdp4020::eLVDSMode4)
        m_eLvdsMode = mode;
    if (full != 0)
    {
        XI2cDevAuto session(*m_poI2cDev);
        unsigned char value = 0;
        if (VLN_ASSERT(session.IsOpened() && session.Read(Reg(sc_uiRegControl0), value) >= 0))
        {
            unsigned char bits = 0;
            if (VLN_ASSERT(ModeBits(m_eLvdsMode, bits)))
                value = static_cast<unsigned char>((value & ~0x03) | bits);
            VLN_ASSERT(session.Write(Reg(sc_uiRegControl0), value) >= 0);
        }
    }
    return LStatus_OK;
}

// 0x0D is the union of the three interrupt bits, 0x04, 0x08 and 0x01, that the constructor hands
// to the base class.
LStatus XDevDecoderDpMega::EnableInterrupts()
{
    // Activity, lock gained and lock lost on; bit 1 off.
    return UpdateByte(Reg(sc_uiRegIntEnable), 0x02, 0x0D);
}

LStatus XDevDecoderDpMega::InitDpCtrl0(XBuffer const& buffer, tagLVideo_VidParam const& timing)
{
    // Bits 0-1 belong to the LVDS mode.
    return ProgramControl0(buffer, timing, false);
}

// ---------------------------------------------------------------------------
// Detection

LStatus XDevDecoderDpMega::DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    // The detection itself restarts LVDS and disturbs the input, so interrupts are ignored
    // meanwhile. RunDetection has many exits; wrapping it here ends the ignore state on each of
    // them.
    SetIgnoreInterruptState(1);
    capturable = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    const LStatus status = RunDetection(capturable, detected, timing);
    SetIgnoreInterruptState(0);
    return status;
}

// The normal path is eCheck, two clock samples, eWidth, eSetUp, eTiming, eReport. An unsteady
// clock or a changed width goes back to eFirstClock, and a receiver that does not lock can go back
// to eCheck. LStatus_OK with both outputs at zero means no usable source, so callers must look at
// the outputs as well as the status.
LStatus XDevDecoderDpMega::RunDetection(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    enum EStep
    {
        eCheck,
        eFirstClock,
        eSecondClock,
        eWidth,
        eSetUp,
        eTiming,
        eReport
    };
    const char* prefix = m_strPrefix;
    tagLVideo_VidParam external = {};
    tagLVideo_VidParam measured = {};
    int first = 0, second = 0;
    unsigned long previous = 0, clock = 0;
    const uint64_t start = OsServices::GetTimeInMs();
    EStep step = eCheck;
    for (;;)
    {
        // This limit is what ends the backward jumps. It is checked between steps, so a step
        // already running is not cut short. Of the exits in this method, this one alone calls
        // NotifySourceChange.
        if (OsServices::GetTimeInMs() - start > sc_ulDetectLimitMs)
        {
            OsServices::WriteMsg("%s%s | Elapsed time in the detection exceed the maximum delay\n", prefix,
                                 "DetectSource");
            OsServices::WriteMsg("%sDetection failed !\n", prefix);
            NotifySourceChange();
            return LStatus_OK;
        }
        switch (step)
        {
            case eCheck:
            {
                external = tagLVideo_VidParam();
                int stable = 0;
                LStatus status = DetectSourceExternal(external, stable);
                if (!VLN_ASSERT(status >= 0))
                    return status;
                uint32_t status2 = 0;
                // A failed register read ends as "no source" with LStatus_OK, whereas an error
                // from the chip's own detection above is passed on to the caller.
                if (!VLN_ASSERT(ReadOne(sc_uiRegStatus2, 1, status2) >= 0))
                    return LStatus_OK;
                // Both sides must agree before going on: the FPGA has to see activity and the chip
                // has to report a stable timing.
                if ((status2 & sc_ucVideoActivity) != 0)
                {
                    if (stable == 0)
                    {
                        OsServices::WriteMsg(
                            "%s False Timing un-stable reported by STDP4020, consider un-stable timings for safety\n",
                            prefix);
                        return LStatus_OK;
                    }
                    step = eFirstClock;
                    break;
                }
                if (stable != 0)
                    OsServices::WriteMsg("%s False Timing stable reported by STDP4020\n", prefix);
                return LStatus_OK;
            }
            case eFirstClock:
            case eSecondClock:
            {
                uint32_t count = 0;
                if (!VLN_ASSERT(ReadOne(sc_uiRegLvdsClock, 4, count) >= 0))
                    return LStatus_OK;
                if (step == eFirstClock)
                {
                    previous = LvdsClockHz(count);
                    step = eSecondClock;
                    break;
                }
                clock = LvdsClockHz(count);
                // Two successive samples must lie within the tolerance. If they do not, both are
                // taken afresh rather than comparing the next one with the last.
                step = Distance(clock, previous) < sc_ulClockTolerance ? eWidth : eFirstClock;
                break;
            }
            case eWidth:
            {
                int changed = 0;
                if (!VLN_ASSERT(AdjustStdpLvdsMode(clock, changed) >= 0))
                    return LStatus_OK;
                if (changed != 0)
                {
                    // Both chips in the new width: the clock is measured again.
                    m_roOs.SleepMilliSeconds(sc_uiWidthSettleMs);
                    step = eFirstClock;
                }
                else
                    step = eSetUp;
                break;
            }
            case eSetUp:
            {
                // The clock is set up before the receiver reset below, so the receiver restarts on
                // the new MMCM and tap settings.
                if (!VLN_ASSERT(SetMmcmClk(clock) >= 0) || !VLN_ASSERT(SetLvdsTap(clock) >= 0))
                    return LStatus_OK;
                const LStatus reset = ResetFpgaLvds();
                if (!VLN_ASSERT(reset >= 0))
                    return LStatus_OK;
                // A result of 1 starts over from eCheck, so the chip's state, the clock and the
                // width are all looked at again.
                if (reset == 1)
                {
                    step = eCheck;
                    break;
                }
                m_roOs.SleepMilliSeconds(sc_uiLvdsSettleMs);
                // Cleared after the reset and the settling time, so that flags latched during them
                // do not stay pending when the timing is measured.
                const LStatus cleared = ClearInterrupts();
                if (!VLN_ASSERT(cleared >= 0))
                    return cleared;
                step = eTiming;
                break;
            }
            case eTiming:
            {
                // The chroma format comes from the chip's timing; DetectSourceFpga needs it to
                // scale the horizontal counts and the clock.
                const unsigned int chroma =
                    (external.uiFlags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
                const LStatus status = DetectSourceFpga(chroma, sc_ulFpgaLockTimeoutMs, first, second, measured);
                if (!VLN_ASSERT(status >= 0))
                    return status;
                // An unlocked or unsettled input is never capturable nor cached.
                if (first == 0 && second == 0)
                    return LStatus_OK;
                const uint32_t fromChip = LVideo_VidParamFlag_YUV | LVideo_VidParamFlag_COLOR_SPACE_MASK |
                                          LVideo_VidParamFlag_COLOR_DEPTH_MASK;
                // YUV, colour space and colour depth are taken from the chip, while the remaining
                // flags stay as the FPGA measured them.
                measured.uiFlags = (measured.uiFlags & ~fromChip) | (external.uiFlags & fromChip);
                step = eReport;
                break;
            }
            // Reached only after a successful eTiming, so the cache receives complete timings and
            // the outputs stay zero on earlier exits.
            case eReport:
            default:
                capturable = first;
                detected = second;
                timing = measured;
                StoreCache(measured);
                return LStatus_OK;
        }
    }
}

LStatus XDevDecoderDpMega::DetectSourceExternal(tagLVideo_VidParam& timing, int& stable)
{
    return m_roStdp.DetectSource(timing, stable);
}

LStatus XDevDecoderDpMega::DetectSourceFpga(unsigned int chroma, unsigned long timeoutMs, int& capturable,
                                            int& detected, tagLVideo_VidParam& timing)
{
    capturable = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    unsigned char lockStatus = 0;
    const int locked = WaitForLock(timeoutMs, lockStatus);
    // Zero means no lock in time and a negative value an error. Both are returned with the outputs
    // still cleared, and RunDetection tells them apart by sign.
    if (locked <= 0)
        return static_cast<LStatus>(locked);

    // A 4:2:0 stream carries two pixels per counted clock.
    const unsigned int factor = chroma == LVideo_ChromaSubSampling_420 ? 2 : 1;
    uint32_t count = 0;
    LStatus status = ReadOne(sc_uiRegPixelClock, 4, count);
    if (!VLN_ASSERT(status >= 0))
        return status;
    const unsigned long pixelClockHz = PixelClockHz(count);

    uint32_t state = 0, hFront = 0, hSync = 0, hBack = 0, hActive = 0;
    status = ReadValues({{sc_uiRegStatus, 1, &state},
                         {sc_uiRegHFrontPorch, 2, &hFront},
                         {sc_uiRegHSync, 2, &hSync},
                         {sc_uiRegHBackPorch, 2, &hBack},
                         {sc_uiRegHActive, 2, &hActive}});
    if (!VLN_ASSERT(status >= 0))
        return status;

    uint32_t vFront = 0, vSync = 0, vBack = 0, vActive = 0;
    bool settled = false;
    // The horizontal values are read once, but the vertical ones are read again until they are
    // plausible together: no zero except possibly the back porch, and a back porch no longer than
    // the active part.
    for (unsigned int attempt = 0; attempt < sc_uiVerticalAttempts && !settled; ++attempt)
    {
        status = ReadValues({{sc_uiRegVFrontPorch, 2, &vFront},
                             {sc_uiRegVSync, 2, &vSync},
                             {sc_uiRegVBackPorch, 2, &vBack},
                             {sc_uiRegVActive, 2, &vActive}});
        if (!VLN_ASSERT(status >= 0))
            return status;
        settled = vActive != 0 && vFront != 0 && vSync != 0 && vBack <= vActive;
        if (!settled)
            m_roOs.SleepMilliSeconds(sc_uiVerticalRetryMs);
    }
    // Not an error: the outputs are still zero, which RunDetection treats as no source.
    if (!settled)
    {
        OsServices::WriteMsg("%sVertical timings not stable !\n", static_cast<const char*>(m_strPrefix));
        return LStatus_OK;
    }

    CLVidParamTiming record;
    // The clock is cut to whole kHz before scaling: 148500000 Hz in a 4:2:0 stream becomes 148500
    // x 2 = 297000 kHz. Horizontal counts below take the same factor; vertical ones do not.
    record.SetPixelClockInKiloHz(static_cast<uint32_t>(pixelClockHz / 1000 * factor));
    record.SetHorizontalPolarityPositive((state & sc_ucStateHSyncPositive) != 0 ? 1 : 0);
    record.SetVerticalPolarityPositive((state & sc_ucStateVSyncPositive) != 0 ? 1 : 0);
    record.SetHorizontalFrontPorch(hFront * factor);
    record.SetHorizontalSync(hSync * factor);
    record.SetHorizontalBackPorch(hBack * factor);
    record.SetHorizontalActive(hActive * factor);
    // A field shorter than half the width is one field of an interlaced frame.
    const bool interlaced = (state & sc_ucStateInterlaced) != 0 && hActive * factor > 2 * vActive;
    record.SetVerticalFrontPorch(vFront);
    record.SetVerticalSync(vSync);
    record.SetVerticalBackPorch(vBack);
    // With the interlaced bit set, 1920x540 gives 1920 > 1080 and is stored as 1080 lines. At
    // 1920x1080 the test 1920 > 2160 fails, so the height stays as it is. Porches and sync are not
    // doubled.
    record.SetVerticalActive(interlaced ? 2 * vActive : vActive);
    record.SetInterlaced(interlaced ? 1 : 0);
    record.SetBottomFieldFirst(0);
    // The rates are computed from the clock in Hz, before the rounding to kHz above.
    SetRates(record, static_cast<uint64_t>(pixelClockHz) * factor);
    timing = *record.GetLVideoVidParam();
    capturable = 1;
    detected = 1;
    return LStatus_OK;
}

LStatus XDevDecoderDpMega::AdjustStdpLvdsMode(unsigned long lvdsClockHz, int& changed)
{
    changed = 0;
    unsigned char current = 0;
    unsigned long pixelRate = lvdsClockHz;
    // The mode's numeric value serves as pixels per LVDS clock, so the enumerators' values matter
    // here. With a value of 4, a 37125000 Hz clock means 148500000 pixels per second, which
    // selects eLVDSMode2. For an unknown mode the raw clock is used.
    if (VLN_ASSERT(ModeBits(m_eLvdsMode, current)))
        pixelRate = lvdsClockHz * static_cast<unsigned long>(m_eLvdsMode);
    XDevDecoderStdp4020::ELVDSMode wanted = XDevDecoderStdp4020::eLVDSMode4;
    if (pixelRate <= 84999999ul)
        wanted = XDevDecoderStdp4020::eLVDSMode1;
    else if (pixelRate <= 159999999ul)
        wanted = XDevDecoderStdp4020::eLVDSMode2;
    if (wanted == m_eLvdsMode)
        return LStatus_OK;
    // Set before the writes, so it is 1 even when they fail; the caller has to check the status
    // first.
    changed = 1;
    const LStatus chip = m_roStdp.SetLVDSMode(wanted);
    if (!VLN_ASSERT(chip >= 0))
        return chip;
    unsigned char bits = 0;
    ModeBits(wanted, bits);
    // The FPGA must follow the chip: a failed write fails the change, so the
    // detection ends instead of measuring in a width the FPGA does not use.
    const LStatus status = UpdateByte(Reg(sc_uiRegControl0), 0x03, bits);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Updated only once chip and FPGA have both accepted the width, because later clock scaling
    // and the lock check rely on it.
    m_eLvdsMode = wanted;
    return LStatus_OK;
}

LStatus XDevDecoderDpMega::SetLvdsTap(unsigned long lvdsClockHz)
{
    // The LVDS bit rate in Mb/s: seven bits per clock, at most 600.
    const uint64_t bits = std::min<uint64_t>(static_cast<uint64_t>(lvdsClockHz) * 7, 600000000ull);
    // A 74250000 Hz clock gives 519, the fraction being cut off; 100 MHz would give 700 and is
    // held at 600.
    const unsigned int tap = static_cast<unsigned int>(bits / 1000000);
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened() && session.WriteValue(Reg(sc_uiRegLvdsTap), tap, 2) >= 0))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Pulses the receiver's reset bit, then compares the lock register with the pattern for the
// current width. Register failures give LStatus_FAIL; a receiver that answers but is not accepted
// as locked within three reads gives LStatus_NOT_OPTIMAL.
LStatus XDevDecoderDpMega::ResetFpgaLvds()
{
    XI2cDevAuto session(*m_poI2cDev);
    unsigned char value = 0;
    if (!VLN_ASSERT(session.IsOpened() && session.Read(Reg(sc_uiRegControl1), value) >= 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(session.Write(Reg(sc_uiRegControl1), static_cast<unsigned char>(value | sc_ucLvdsReset)) >= 0))
        return LStatus_FAIL;
    m_roOs.SleepMilliSeconds(sc_uiResetPulseMs);
    // Built from the value read before the pulse, so the other control bits return as they were.
    if (!VLN_ASSERT(session.Write(Reg(sc_uiRegControl1), static_cast<unsigned char>(value & ~sc_ucLvdsReset)) >= 0))
        return LStatus_FAIL;
    m_roOs.SleepMilliSeconds(sc_uiResetPulseMs);

    unsigned char expected = 0;
    if (!VLN_ASSERT(LockPattern(m_eLvdsMode, expected)))
        return LStatus_FAIL;
    for (unsigned int read = 1; read <= 3; ++read)
    {
        unsigned char lock = 0;
        if (!VLN_ASSERT(session.Read(Reg(sc_uiRegLvdsLock), lock) >= 0))
            return LStatus_FAIL;
        if (lock == expected && read < 3)
            return LStatus_OK;
        // The chip's LVDS output restarts in the same width.
        if (lock != expected)
            m_roStdp.SetLVDSMode(m_eLvdsMode);
    }
    return LStatus_NOT_OPTIMAL;
}

LStatus XDevDecoderDpMega::ResetStdp4020()
{
    uint32_t value = 0;
    // The value is not used. The read makes sure the FPGA answers, and the chip is not reset if it
    // does not.
    if (!VLN_ASSERT(ReadOne(sc_uiRegControl1, 1, value) >= 0))
        return LStatus_FAIL;
    m_roStdp.SoftReset();
    m_roOs.SleepMilliSeconds(sc_uiSoftResetSettleMs);
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// MMCM over the DRP bridge

int XDevDecoderDpMega::WaitForDrpIdle()
{
    return m_oDrp.WaitForDrpIdle();
}

LStatus XDevDecoderDpMega::DrpWrite(unsigned char address, unsigned short mask, unsigned short data)
{
    return m_oDrp.DrpWrite(address, mask, data);
}

LStatus XDevDecoderDpMega::DrpRead(unsigned char address, unsigned short, unsigned short& value)
{
    return m_oDrp.DrpRead(address, value);
}

// Writes a counter's two registers, the one at reg + 1 first. For a divider of 31 and 4 eighths,
// that is high 15, low 16, edge 1 and fraction on, the words are 0x4880 and 0x03D0.
LStatus XDevDecoderDpMega::ClkRegReconfig(unsigned char reg, unsigned char high, unsigned char low,
                                          unsigned char noCount, unsigned char edge, unsigned char fractionEnable,
                                          unsigned char fraction)
{
    const unsigned short second = static_cast<unsigned short>((noCount & 1) << 6 | (edge & 1) << 7 |
                                                              (fractionEnable & 1) << 11 | (fraction & 7) << 12);
    LStatus status = DrpWrite(static_cast<unsigned char>(reg + 1), 0x871F, second);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Two 6-bit counts share this register, so neither half may exceed 63; larger values would be
    // cut by the mask.
    status = DrpWrite(reg, 0xF000, static_cast<unsigned short>((high & 0x3F) << 6 | (low & 0x3F)));
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderDpMega::ProgramDivider(unsigned char reg, unsigned int divider, unsigned char fractionEnable,
                                          unsigned char fraction)
{
    // The divider is split into high and low halves, the low one taking the odd count, and the
    // edge bit is set for odd dividers: 63 becomes 31 and 32 with edge 1, 28 becomes 14 and 14
    // with edge 0.
    const unsigned int high = divider / 2;
    return ClkRegReconfig(reg, static_cast<unsigned char>(high), static_cast<unsigned char>(divider - high), 0,
                          static_cast<unsigned char>(divider & 1), fractionEnable, fraction);
}

// The multiplier passed in is ignored: the same two filter words are written for every band.
LStatus XDevDecoderDpMega::FilterRegReconfigPll(unsigned char)
{
    LStatus status = DrpWrite(0x4E, 0x66FF, 0x0800);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = DrpWrite(0x4F, 0x666F, 0x9100);
    VLN_ASSERT(status >= 0);
    return status;
}

// Like the filter words, these do not depend on the multiplier. The first failed write ends the
// sequence.
LStatus XDevDecoderDpMega::LockRegPll(unsigned char)
{
    // Lock count 1000, then the two lock windows.
    LStatus status = DrpWrite(0x18, 0xFC00, 0x03E8);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = DrpWrite(0x19, 0x8000, 0x4C01);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = DrpWrite(0x1A, 0x8000, 0x4FE9);
    VLN_ASSERT(status >= 0);
    return status;
}

// Picks the band for the clock, puts the MMCM in reset, writes the dividers, filter and lock
// settings, and releases it. RunDetection calls this before the tap setting and the receiver
// reset.
LStatus XDevDecoderDpMega::SetMmcmClk(unsigned long lvdsClockHz)
{
    const SMmcmBand& band = BandOf(lvdsClockHz);
    // The session stays open while the MMCM is held in reset; each DRP access
    // opens its own on the same device.
    XI2cDevAuto session(*m_poI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;
    unsigned char control = 0;
    // If this read fails, the reset bit has not been touched and the MMCM keeps its former
    // settings.
    LStatus status = session.Read(Reg(sc_uiRegMmcmControl), control);
    if (status < 0)
        return status;
    status = session.Write(Reg(sc_uiRegMmcmControl), static_cast<unsigned char>(control | sc_ucMmcmReset));
    if (status < 0)
        return status;

    status = DrpWrite(0x28, 0xFFFF, 0xFFFF);
    // 0x14 is the feedback counter, and 0x08, 0x0A and 0x0C are the three outputs. Each also takes
    // the register after it, and each step is skipped once one has failed.
    if (status >= 0)
        status = ProgramDivider(0x14, band.m_uiMultiplier, 0, 0);
    if (status >= 0)
        status = ProgramDivider(0x08, band.m_uiOut0, band.m_ucOut0Eighths != 0 ? 1 : 0, band.m_ucOut0Eighths);
    if (status >= 0)
        status = ProgramDivider(0x0A, band.m_uiOut1, 0, 0);
    if (status >= 0)
        status = ProgramDivider(0x0C, band.m_uiOut2, 0, 0);
    if (status >= 0)
        status = FilterRegReconfigPll(static_cast<unsigned char>(band.m_uiMultiplier));
    if (status >= 0)
        status = LockRegPll(static_cast<unsigned char>(band.m_uiMultiplier));
    // A failed step leaves the MMCM in reset until the next programming.
    if (!VLN_ASSERT(status >= 0))
        return status;

    // Uses the control value read at the start with the reset bit cleared, so the MMCM is released
    // even if that bit was already set on entry.
    status = session.Write(Reg(sc_uiRegMmcmControl), static_cast<unsigned char>(control & ~sc_ucMmcmReset));
    if (!VLN_ASSERT(status >= 0))
        return status;
    return LStatus_OK;
}
