/*
 * Provides the common ground of video and audio decoders: a gate for receiver interrupts, lists of
 * supported signal types and formats, and the comparison and printing of timings and audio
 * formats. An interrupt enters through ReceiveInterrupt, passes the gate mutex and the ignore
 * count, and ends in HandleInterrupt. SetIgnoreInterruptState moves that count and services
 * pending work when the last request is released. Timing comparisons start from one difference
 * mask, which callers narrow to the fields they care about. The audio format list is guarded by a
 * spin lock of its own.
 */
#include "XDevDecoder.h"

#include "CVidParamTiming.h"
#include "CVidParamTimingFunc.h"
#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XIoPin.h"
#include "XServices.h"
#include "XTimedMutexGuard.h"

namespace
{

// The operands are unsigned, so the smaller is taken from the larger: 3 and 5 give 2, where a
// plain a - b would wrap to a huge value.
uint32_t AbsDiff(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

// Extracts a packed field as a small number: flags 0x35 with mask 0x70 and shift 4 give 3.
uint32_t Bits(uint32_t flags, uint32_t mask, uint32_t shift)
{
    return (flags & mask) >> shift;
}

// The difference mask of every field of the comparison table.
unsigned int TimingDifference(const tagLVideo_VidParam& a, const tagLVideo_VidParam& b)
{
    unsigned int mask = 0;
    // One interlaced side is enough to relax the back porch test below: 15 against 16 lines then
    // counts as equal, 15 against 17 does not.
    const bool interlaced = ((a.uiFlags | b.uiFlags) & LVideo_VidParamFlag_INTERLACED) != 0;
    if (a.uiHActive != b.uiHActive)
        mask |= XIDecoderVideo::eFieldHActive;
    if (a.uiVActive != b.uiVActive)
        mask |= XIDecoderVideo::eFieldVActive;
    if (a.uiVRateHz != b.uiVRateHz)
        mask |= XIDecoderVideo::eFieldVRate;
    // The horizontal rate has a tolerance: 67 against 71 is equal, 67 against 72 differs.
    if (AbsDiff(a.uiHRateKHz, b.uiHRateKHz) >= 5)
        mask |= XIDecoderVideo::eFieldHRate;
    // Clocks less than 250 kHz apart are equal, so 148500 matches 148352 (148 apart) but not
    // 148250 (250 apart).
    if (AbsDiff(a.uiPixelClockKHz, b.uiPixelClockKHz) >= 250)
        mask |= XIDecoderVideo::eFieldPixelClock;
    if (a.uiHFrontPorch != b.uiHFrontPorch)
        mask |= XIDecoderVideo::eFieldHFrontPorch;
    if (a.uiHSync != b.uiHSync)
        mask |= XIDecoderVideo::eFieldHSync;
    if (a.uiHBackPorch != b.uiHBackPorch)
        mask |= XIDecoderVideo::eFieldHBackPorch;
    if (a.uiVFrontPorch != b.uiVFrontPorch)
        mask |= XIDecoderVideo::eFieldVFrontPorch;
    if (a.uiVSync != b.uiVSync)
        mask |= XIDecoderVideo::eFieldVSync;
    // An interlaced measurement may read the back porch one line off per field.
    if (interlaced ? AbsDiff(a.uiVBackPorch, b.uiVBackPorch) >= 2 : a.uiVBackPorch != b.uiVBackPorch)
        mask |= XIDecoderVideo::eFieldVBackPorch;
    // The XOR keeps just the bits in which the two sides disagree. A field of several bits, such
    // as the colour depth, therefore differs as soon as one bit under its mask is left.
    const uint32_t flagDiff = a.uiFlags ^ b.uiFlags;
    if (flagDiff & LVideo_VidParamFlag_INTERLACED)
        mask |= XIDecoderVideo::eFieldInterlaced;
    if (flagDiff & LVideo_VidParamFlag_BOTTOM_FIELD_FIRST)
        mask |= XIDecoderVideo::eFieldBottomFieldFirst;
    if (flagDiff & LVideo_VidParamFlag_HSYNC_POSITIVE)
        mask |= XIDecoderVideo::eFieldHPolarity;
    if (flagDiff & LVideo_VidParamFlag_VSYNC_POSITIVE)
        mask |= XIDecoderVideo::eFieldVPolarity;
    if (flagDiff & LVideo_VidParamFlag_YUV)
        mask |= XIDecoderVideo::eFieldYuv;
    if (flagDiff & LVideo_VidParamFlag_COLOR_SPACE_MASK)
        mask |= XIDecoderVideo::eFieldColorSpace;
    if (flagDiff & LVideo_VidParamFlag_CHROMA_MASK)
        mask |= XIDecoderVideo::eFieldChromaSubSampling;
    if (flagDiff & LVideo_VidParamFlag_COLOR_DEPTH_MASK)
        mask |= XIDecoderVideo::eFieldColorDepth;
    return mask;
}

const char* Mark(bool differs)
{
    return differs ? " X" : "";
}

} // namespace

// ---------------------------------------------------------------------------
// XDevDecoder

XDevDecoder::XDevDecoder(XIDecoderVideo* videoSide, XIDecoderAudio* audioSide, XIoPin* interruptPin)
    : XDev(eTypeDecoder), m_poExternalDecoder(nullptr), m_poInterruptPin(interruptPin), m_poVideoSide(videoSide),
      m_poAudioSide(audioSide)
{
}

XDevDecoder::~XDevDecoder() {}

CMString XDevDecoder::GetState()
{
    return CMString();
}

int XDevDecoder::AddExternalDecoder(XDevDecoder* external)
{
    // Null is refused and leaves the decoder set earlier in place; a later call with another
    // decoder replaces it.
    if (external == nullptr)
        return -1;
    m_poExternalDecoder = external;
    return 0;
}

// ---------------------------------------------------------------------------
// XIDecoderVideo

XIDecoderVideo::XIDecoderVideo(XServices& services, PFNSourceChange sourceChange, void* userData, XIoPin* interruptPin)
    : m_pfnSourceChange(sourceChange), m_pvSourceChangeData(userData), m_roVideoServices(services),
      m_eSignalType(LVideo_SignalType_INVALID), m_poEdidChannel(nullptr), m_poCableDetectPin(nullptr),
      m_poHotPlugOutPin(nullptr), m_poInterruptPin(interruptPin), m_uiIgnoreInterruptCount(0),
      m_roVideoOs(*services.m_poServicesCore->m_poOs), m_poGateMutex(nullptr), m_poIgnoreMutex(nullptr)
{
    VLN_ASSERT(m_roVideoOs.Mutex_Create(m_poGateMutex) != 0);
    VLN_ASSERT(m_roVideoOs.Mutex_Create(m_poIgnoreMutex) != 0);
}

XIDecoderVideo::~XIDecoderVideo()
{
    // Creation in the constructor can fail without stopping construction, so each mutex pointer is
    // tested before it is destroyed.
    if (m_poIgnoreMutex != nullptr)
        m_roVideoOs.Mutex_Destroy(m_poIgnoreMutex);
    if (m_poGateMutex != nullptr)
        m_roVideoOs.Mutex_Destroy(m_poGateMutex);
}

LStatus XIDecoderVideo::SetInterleaveMode(int, int)
{
    // Interleaving is refused whatever the arguments, in line with IsInterleaveMode, which answers
    // 0.
    return LStatus_UNSUPPORTED;
}

int XIDecoderVideo::IsInterleaveMode()
{
    return 0;
}

int XIDecoderVideo::ReceiveEventInterruptExternal()
{
    return 1;
}

int XIDecoderVideo::InvalidateCache()
{
    return 1;
}

int XIDecoderVideo::ReceiveInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged)
{
    // The gate stays held while HandleInterrupt runs, so an ignore request cannot raise the count
    // in the middle of a service. The wait is bounded: on a timeout the interrupt is not handled
    // and 0 is returned.
    XTimedMutexGuard gate(m_roVideoOs, m_poGateMutex, sc_uiGateTimeoutMs);
    if (!VLN_ASSERT(gate.IsAcquired()))
        return 0;
    // While detection runs the interrupt is dropped: the release of its last
    // ignore request services whatever is pending then.
    if (m_uiIgnoreInterruptCount != 0)
        return 0;
    // A negative status becomes 0, the same answer as for a dropped interrupt, so the caller
    // cannot tell the two apart.
    return HandleInterrupt(notifyVideo, notifyAudio, videoChanged, audioChanged) >= 0 ? 1 : 0;
}

int XIDecoderVideo::SetIgnoreInterruptState(int ignore)
{
    // The requests and their pin switches follow one another, so the pin
    // ends as the last count says.
    XTimedMutexGuard requests(m_roVideoOs, m_poIgnoreMutex, sc_uiGateTimeoutMs);
    if (!VLN_ASSERT(requests.IsAcquired()))
        return 0;
    // The order is the ignore mutex first, then the gate. Code running under the gate must not
    // call back into this method, or the two would be taken in the opposite order.
    XTimedMutexGuard gate(m_roVideoOs, m_poGateMutex, sc_uiGateTimeoutMs);
    // Both timeouts return before the count is touched, so a result of 0 means the request was not
    // recorded and must not be balanced by a release.
    if (!VLN_ASSERT(gate.IsAcquired()))
        return 0;
    // Taken before the change, because only the step from 1 to 0 services pending work. With two
    // requests open, the first release goes from 2 to 1 and leaves the pin off; the second goes
    // from 1 to 0, switches the pin on and services. A release at 0 stays at 0 and services
    // nothing.
    const bool wasOne = m_uiIgnoreInterruptCount == 1;
    if (ignore != 0)
        ++m_uiIgnoreInterruptCount;
    else if (m_uiIgnoreInterruptCount != 0)
        --m_uiIgnoreInterruptCount;
    if (m_uiIgnoreInterruptCount != 0)
    {
        // Switching the pin off waits for its running callback, which may be
        // waiting for the gate: the gate is released first. A callback
        // passing it meanwhile finds the count raised.
        gate.Release();
        if (m_poInterruptPin != nullptr)
            m_poInterruptPin->SetInterruptState(0);
        return 1;
    }
    // Switching on waits for no callback.
    if (m_poInterruptPin != nullptr)
        m_poInterruptPin->SetInterruptState(1);
    // The gate is still held, so a callback that arrives once the pin is on waits for this
    // service, up to the gate timeout. With the pin switched on first, an event that comes in
    // during the service can still raise its own interrupt. Null pointers are passed because
    // nobody here uses the changed flags.
    if (ignore == 0 && wasOne)
        HandleInterrupt(1, 1, nullptr, nullptr);
    return 1;
}

int XIDecoderVideo::GetIgnoreInterruptState() const
{
    XTimedMutexGuard gate(m_roVideoOs, m_poGateMutex, sc_uiGateTimeoutMs);
    // A timeout also reads as 0, "not ignoring". The answer is a snapshot in either case: the
    // count can change as soon as the gate is released.
    if (!VLN_ASSERT(gate.IsAcquired()))
        return 0;
    return m_uiIgnoreInterruptCount != 0 ? 1 : 0;
}

int XIDecoderVideo::NotifySourceChange()
{
    // Without a callback the change is dropped and 0 is returned; otherwise the callback's own
    // result is passed on.
    if (m_pfnSourceChange == nullptr)
        return 0;
    return m_pfnSourceChange(m_pvSourceChangeData);
}

int XIDecoderVideo::ReceiveSourceChange(void* videoSide)
{
    // The void pointer is cast straight to XIDecoderVideo, so it must have been made from a
    // pointer of exactly that type. In an object with several bases, a pointer to the whole object
    // can hold another address.
    if (videoSide == nullptr)
        return 0;
    return static_cast<XIDecoderVideo*>(videoSide)->ReceiveEventInterruptExternal();
}

int XIDecoderVideo::AddSupportedSignalType(LVideo_SignalType type)
{
    // A duplicate is refused, which keeps each type at one index for EnumSignalType and
    // SetSignalType. A failed append gives the same -1.
    for (int i = 0; i < m_daeSignalTypes.GetCount(); ++i)
        if (!VLN_ASSERT(m_daeSignalTypes[i] != type))
            return -1;
    return CMArray_TryAdd(m_daeSignalTypes, type) ? 0 : -1;
}

int XIDecoderVideo::AddSupportedPixelFormat(tagLPixelFormat format)
{
    if (!VLN_ASSERT(!IsPixelFormatSupported(format)))
        return -1;
    return CMArray_TryAdd(m_daePixelFormats, format) ? 0 : -1;
}

LVideo_SignalType XIDecoderVideo::EnumSignalType(unsigned int index) const
{
    // An index past the end yields the invalid type, so a caller can count up from 0 until it
    // appears.
    if (index >= static_cast<unsigned int>(m_daeSignalTypes.GetCount()))
        return LVideo_SignalType_INVALID;
    return m_daeSignalTypes[static_cast<int>(index)];
}

int XIDecoderVideo::SetSignalType(LVideo_SignalType type)
{
    // Returns the position of the type, or the list's count when it is not listed, in which case
    // the current type stays as it was. With three types listed, choosing the second returns 1 and
    // an unlisted one returns 3.
    int i = 0;
    for (; i < m_daeSignalTypes.GetCount(); ++i)
    {
        if (m_daeSignalTypes[i] == type)
        {
            m_eSignalType = type;
            break;
        }
    }
    return i;
}

LStatus XIDecoderVideo::EnumSupportedPixelFormat(unsigned int index, tagLPixelFormat& format) const
{
    // Written before the range check, so the caller gets a defined value even when the list has
    // ended.
    format = static_cast<tagLPixelFormat>(0);
    if (index >= static_cast<unsigned int>(m_daePixelFormats.GetCount()))
        return LStatus_NO_MORE_DATA;
    format = m_daePixelFormats[static_cast<int>(index)];
    return LStatus_OK;
}

bool XIDecoderVideo::IsPixelFormatSupported(tagLPixelFormat format) const
{
    for (int i = 0; i < m_daePixelFormats.GetCount(); ++i)
        if (m_daePixelFormats[i] == format)
            return true;
    return false;
}

void XIDecoderVideo::SetEdidChannel(XI2c* channel)
{
    // Expected to be set once: a second call trips the assertion, yet the new channel still
    // replaces the old one. The two pin setters below behave the same way.
    VLN_ASSERT(m_poEdidChannel == nullptr);
    m_poEdidChannel = channel;
}

void XIDecoderVideo::SetCableDetectPin(XIoPin* pin)
{
    VLN_ASSERT(m_poCableDetectPin == nullptr);
    m_poCableDetectPin = pin;
}

void XIDecoderVideo::SetHotPlugOutPin(XIoPin* pin)
{
    VLN_ASSERT(m_poHotPlugOutPin == nullptr);
    m_poHotPlugOutPin = pin;
}

int XIDecoderVideo::CompareTimings(unsigned int options, const tagLVideo_VidParam& a, const tagLVideo_VidParam& b,
                                   unsigned int* difference)
{
    // The tolerances have been applied by the time the mask is narrowed, so a clock 100 kHz off
    // does not show up here. With options 0 no field counts and the timings match.
    const unsigned int mask = TimingDifference(a, b) & options;
    if (difference != nullptr)
        *difference = mask;
    return mask == 0 ? 1 : 0;
}

// Decides whether a measured and a reported timing describe the same signal, first field by field
// and then by blanking totals. Both arguments may be changed on the way, and the caller sees the
// corrected values even when the answer is 0.
int XIDecoderVideo::CompareTimings(tagLVideo_VidParam& measured, tagLVideo_VidParam& reported)
{
    // Some receivers report the horizontal front porch 1024 pixels above what
    // the FPGA measures: take the measurement as that timing.
    if (reported.uiHFrontPorch == measured.uiHFrontPorch + 1024)
    {
        CLVidParamTiming timing(measured, LVideo_VidParamFamily_SMPTE);
        timing.SetHorizontalFrontPorch(measured.uiHFrontPorch + 1024);
        // Both rates belong to the shorter line and must be computed again once the porch has
        // grown, for example from 88 to 1112 pixels, before the timing is copied back.
        timing.SetHorizontalRateInKiloHz(timing.ComputeHorizontalRateInKiloHz());
        timing.SetVerticalRateInHz(timing.ComputeVerticalRateInHz());
        measured = *timing.GetLVideoVidParam();
    }
    // An odd reported width is rounded down to an even one, so 1921 is compared as 1920. The width
    // has no tolerance in the mask and would otherwise fail.
    if (reported.uiHActive & 1)
        reported.uiHActive -= 1;
    // A report without a clock is accepted against a measurement that has one, before size,
    // porches or scan are looked at.
    if (measured.uiPixelClockKHz != 0 && reported.uiPixelClockKHz == 0)
        return 1;

    const unsigned int horizontal = eFieldHFrontPorch | eFieldHSync | eFieldHBackPorch;
    const unsigned int vertical = eFieldVFrontPorch | eFieldVSync | eFieldVBackPorch;
    // Rates, polarities, field order and colour information are left out, so a difference in those
    // does not separate two timings here.
    const unsigned int options =
        eFieldHActive | eFieldVActive | eFieldPixelClock | horizontal | vertical | eFieldInterlaced;
    unsigned int mask = 0;
    if (CompareTimings(options, measured, reported, &mask))
        return 1;
    // A timing of another size, clock or scan is another timing.
    if (mask & (eFieldHActive | eFieldVActive | eFieldPixelClock | eFieldInterlaced))
        return 0;
    // Porches and syncs may be split differently as long as every group that
    // differs keeps its blanking.
    if ((mask & horizontal) != 0 && measured.uiHFrontPorch + measured.uiHSync + measured.uiHBackPorch !=
                                        reported.uiHFrontPorch + reported.uiHSync + reported.uiHBackPorch)
        return 0;
    // Vertical porches of 4, 5 and 36 lines match 3, 6 and 36, since both add up to 45. For
    // interlaced timings a back porch one line off alone leaves no bit in the mask and skips this
    // test; once the front porch or sync differs too, the sums must be exactly equal.
    if ((mask & vertical) != 0 && measured.uiVFrontPorch + measured.uiVSync + measured.uiVBackPorch !=
                                      reported.uiVFrontPorch + reported.uiVSync + reported.uiVBackPorch)
        return 0;
    return 1;
}

bool XIDecoderVideo::IsValidVidParam(const tagLVideo_VidParam& timing)
{
    // A receiver's measurement may read one hertz low: its copy raised by
    // one hertz is matched against the formula timings too.
    const CLVidParamTiming probe(timing, LVideo_VidParamFamily_UNCLASSIFIED);
    const CVidParamTiming::EVidParamType family = CVidParamTimingFunc::FindVideoFamilyType(probe, true);
    // Accepts just the family values 1 to 6 and 16. A value added to EVidParamType outside these
    // counts as invalid until it is listed here.
    return (family >= 1 && family <= 6) || family == 16;
}

void XIDecoderVideo::DisplayTimingsDifference(unsigned int rows, const CMString& prefix, const CMString& titleA,
                                              const tagLVideo_VidParam& a, const CMString& titleB,
                                              const tagLVideo_VidParam& b)
{
    const char* p = prefix;
    // The mask covers the whole table, not just the requested rows: rows decides what is printed,
    // the mask decides where a tolerance or a flag is involved. Horizontal rates of 67 and 70 are
    // therefore printed as they are but get no mark.
    const unsigned int mask = TimingDifference(a, b);
    // The fields are unsigned while %6d expects an int, so each value is converted before it goes
    // through the variable arguments.
    const auto i = [](uint32_t v) { return static_cast<int>(v); };
    OsServices::WriteMsg("%s+--------------+--------+--------+\n", p);
    OsServices::WriteMsg("%s|              |  %s  |  %s  |\n", p, static_cast<const char*>(titleA),
                         static_cast<const char*>(titleB));
    OsServices::WriteMsg("%s+--------------+--------+--------+\n", p);
    if (rows & eFieldHActive)
        OsServices::WriteMsg("%s| H active     | %6d | %6d |%s\n", p, i(a.uiHActive), i(b.uiHActive),
                             Mark(a.uiHActive != b.uiHActive));
    if (rows & eFieldVActive)
        OsServices::WriteMsg("%s| V active     | %6d | %6d |%s\n", p, i(a.uiVActive), i(b.uiVActive),
                             Mark(a.uiVActive != b.uiVActive));
    if (rows & eFieldVRate)
        OsServices::WriteMsg("%s| V rate       | %6d | %6d |%s\n", p, i(a.uiVRateHz), i(b.uiVRateHz),
                             Mark(a.uiVRateHz != b.uiVRateHz));
    if (rows & eFieldHRate)
        OsServices::WriteMsg("%s| H rate       | %6d | %6d |%s\n", p, i(a.uiHRateKHz), i(b.uiHRateKHz),
                             Mark((mask & eFieldHRate) != 0));
    if (rows & eFieldPixelClock)
        OsServices::WriteMsg("%s| Pixel clock  | %6d | %6d |%s\n", p, i(a.uiPixelClockKHz), i(b.uiPixelClockKHz),
                             Mark((mask & eFieldPixelClock) != 0));
    if (rows & eFieldHFrontPorch)
        OsServices::WriteMsg("%s| HF porch     | %6d | %6d |%s\n", p, i(a.uiHFrontPorch), i(b.uiHFrontPorch),
                             Mark(a.uiHFrontPorch != b.uiHFrontPorch));
    if (rows & eFieldHSync)
        OsServices::WriteMsg("%s| H sync       | %6d | %6d |%s\n", p, i(a.uiHSync), i(b.uiHSync),
                             Mark(a.uiHSync != b.uiHSync));
    if (rows & eFieldHBackPorch)
        OsServices::WriteMsg("%s| HB porch     | %6d | %6d |%s\n", p, i(a.uiHBackPorch), i(b.uiHBackPorch),
                             Mark(a.uiHBackPorch != b.uiHBackPorch));
    if (rows & eFieldVFrontPorch)
        OsServices::WriteMsg("%s| VF porch     | %6d | %6d |%s\n", p, i(a.uiVFrontPorch), i(b.uiVFrontPorch),
                             Mark(a.uiVFrontPorch != b.uiVFrontPorch));
    if (rows & eFieldVSync)
        OsServices::WriteMsg("%s| V sync       | %6d | %6d |%s\n", p, i(a.uiVSync), i(b.uiVSync),
                             Mark(a.uiVSync != b.uiVSync));
    if (rows & eFieldVBackPorch)
        OsServices::WriteMsg("%s| VB porch     | %6d | %6d |%s\n", p, i(a.uiVBackPorch), i(b.uiVBackPorch),
                             Mark(a.uiVBackPorch != b.uiVBackPorch));
    const auto flag = [](const tagLVideo_VidParam& t, uint32_t bit) { return (t.uiFlags & bit) != 0 ? 1 : 0; };
    if (rows & eFieldInterlaced)
        OsServices::WriteMsg("%s| bInterlaced  | %6d | %6d |%s\n", p, flag(a, LVideo_VidParamFlag_INTERLACED),
                             flag(b, LVideo_VidParamFlag_INTERLACED), Mark((mask & eFieldInterlaced) != 0));
    if (rows & eFieldBottomFieldFirst)
        OsServices::WriteMsg("%s| Bottom field | %6d | %6d |%s\n", p, flag(a, LVideo_VidParamFlag_BOTTOM_FIELD_FIRST),
                             flag(b, LVideo_VidParamFlag_BOTTOM_FIELD_FIRST),
                             Mark((mask & eFieldBottomFieldFirst) != 0));
    // A clear polarity bit prints as "-", as the timing flags have a bit for positive polarity
    // only.
    const auto sign = [&](const tagLVideo_VidParam& t, uint32_t bit) { return flag(t, bit) ? "+" : "-"; };
    if (rows & eFieldHPolarity)
        OsServices::WriteMsg("%s| H polarity   |     %s  |     %s  |%s\n", p,
                             sign(a, LVideo_VidParamFlag_HSYNC_POSITIVE), sign(b, LVideo_VidParamFlag_HSYNC_POSITIVE),
                             Mark((mask & eFieldHPolarity) != 0));
    if (rows & eFieldVPolarity)
        OsServices::WriteMsg("%s| V polarity   |      %s |      %s |%s\n", p,
                             sign(a, LVideo_VidParamFlag_VSYNC_POSITIVE), sign(b, LVideo_VidParamFlag_VSYNC_POSITIVE),
                             Mark((mask & eFieldVPolarity) != 0));
    if (rows & eFieldYuv)
        OsServices::WriteMsg("%s| YUV signal   |      %s |      %s |%s\n", p,
                             flag(a, LVideo_VidParamFlag_YUV) ? "y" : "n", flag(b, LVideo_VidParamFlag_YUV) ? "y" : "n",
                             Mark((mask & eFieldYuv) != 0));
    const auto space = [](const tagLVideo_VidParam& t)
    {
        // The field's bits are cast to the enum unchecked; GetColorSpace turns a value beyond its
        // table into "Unknown". The two lambdas below rely on their text functions in the same
        // way.
        return GetColorSpace(static_cast<LVideo_ColorSpace>(
            Bits(t.uiFlags, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT)));
    };
    const auto chroma = [](const tagLVideo_VidParam& t)
    {
        return GetChromaSub(static_cast<LVideo_ChromaSubSampling>(
            Bits(t.uiFlags, LVideo_VidParamFlag_CHROMA_MASK, LVideo_VidParamFlag_CHROMA_SHIFT)));
    };
    const auto depth = [](const tagLVideo_VidParam& t)
    {
        return GetColorDepth(static_cast<LVideo_ColorDepth>(
            Bits(t.uiFlags, LVideo_VidParamFlag_COLOR_DEPTH_MASK, LVideo_VidParamFlag_COLOR_DEPTH_SHIFT)));
    };
    // The temporary strings live until the end of the full statement, so their pointers stay valid
    // during the call. %8.8s both pads and cuts to the column width: "YUV709" gets two spaces in
    // front and "RGB LIMITED" prints as "RGB LIMI".
    if (rows & eFieldColorSpace)
        OsServices::WriteMsg("%s| Color Space  |%8.8s|%8.8s|%s\n", p, static_cast<const char*>(space(a)),
                             static_cast<const char*>(space(b)), Mark((mask & eFieldColorSpace) != 0));
    if (rows & eFieldChromaSubSampling)
        OsServices::WriteMsg("%s| Sub-Sampling |%8.8s|%8.8s|%s\n", p, static_cast<const char*>(chroma(a)),
                             static_cast<const char*>(chroma(b)), Mark((mask & eFieldChromaSubSampling) != 0));
    if (rows & eFieldColorDepth)
        OsServices::WriteMsg("%s| Color Depth  |%8.8s|%8.8s|%s\n", p, static_cast<const char*>(depth(a)),
                             static_cast<const char*>(depth(b)), Mark((mask & eFieldColorDepth) != 0));
    OsServices::WriteMsg("%s+--------------+--------+--------+\n", p);
}

CMString XIDecoderVideo::GetColorSpace(LVideo_ColorSpace colorSpace)
{
    static const char* const sc_apszTexts[] = {"RGB FULL", "RGB LIMITED", "YUV709", "YUV601", "YUV601 FULL", "YUV2020"};
    // The texts are indexed by the enum's value, so their order must follow the enum. As an
    // unsigned number a negative value becomes large, and one comparison catches both ends: 1
    // gives "RGB LIMITED", 6 gives "Unknown".
    const unsigned int value = static_cast<unsigned int>(colorSpace);
    return CMString(value < sizeof(sc_apszTexts) / sizeof(sc_apszTexts[0]) ? sc_apszTexts[value] : "Unknown");
}

CMString XIDecoderVideo::GetChromaSub(LVideo_ChromaSubSampling chroma)
{
    // The order is that of the enum values, not of the names: 1 is "420" and 2 is "422".
    static const char* const sc_apszTexts[] = {"444", "420", "422"};
    const unsigned int value = static_cast<unsigned int>(chroma);
    return CMString(value < sizeof(sc_apszTexts) / sizeof(sc_apszTexts[0]) ? sc_apszTexts[value] : "Unknown");
}

CMString XIDecoderVideo::GetColorDepth(LVideo_ColorDepth depth)
{
    static const char* const sc_apszTexts[] = {"8-bit", "10-bit ", "12-bit", "16-bit"};
    const unsigned int value = static_cast<unsigned int>(depth);
    return CMString(value < sizeof(sc_apszTexts) / sizeof(sc_apszTexts[0]) ? sc_apszTexts[value] : "Unknown");
}

// ---------------------------------------------------------------------------
// XIDecoderAudio

XIDecoderAudio::XIDecoderAudio(OsServices& os)
    : m_pfnAudioSourceChange(nullptr), m_pvAudioSourceChangeData(nullptr), m_roAudioOs(os), m_poFormatLock(nullptr)
{
    VLN_ASSERT(m_roAudioOs.SpinLock_Create(m_poFormatLock) != 0);
}

XIDecoderAudio::~XIDecoderAudio()
{
    if (m_poFormatLock != nullptr)
        m_roAudioOs.SpinLock_Destroy(m_poFormatLock);
}

bool XIDecoderAudio::IsAudioFormatSupported(LAudioFormat format, unsigned int) const
{
    // The list alone decides; the unnamed second argument has no influence on the answer.
    return IsAudioFormatListed(format);
}

LStatus XIDecoderAudio::GetClockFreq(LAudioFormat, unsigned int&)
{
    // The frequency argument is left unwritten, so the caller must look at the status before using
    // it.
    return LStatus_UNSUPPORTED;
}

bool XIDecoderAudio::IsSourceDetectionSupported() const
{
    return true;
}

void XIDecoderAudio::SetAudioSourceChangeCallback(PFNSourceChange callback, void* userData)
{
    // A null callback turns notification off: NotifyAudioSourceChange then returns 0 without
    // calling anything.
    m_pfnAudioSourceChange = callback;
    m_pvAudioSourceChangeData = userData;
}

int XIDecoderAudio::NotifyAudioSourceChange()
{
    if (m_pfnAudioSourceChange == nullptr)
        return 0;
    return m_pfnAudioSourceChange(m_pvAudioSourceChangeData);
}

int XIDecoderAudio::AddSupportedAudioSignalType(LAudio_SignalType type)
{
    // As with the video signal types, a duplicate and a failed append both give -1 and leave the
    // list as it was.
    for (int i = 0; i < m_daeAudioSignalTypes.GetCount(); ++i)
        if (!VLN_ASSERT(m_daeAudioSignalTypes[i] != type))
            return -1;
    return CMArray_TryAdd(m_daeAudioSignalTypes, type) ? 0 : -1;
}

int XIDecoderAudio::AddSupportedAudioFormat(LAudioFormat format)
{
    // Search and append happen under one hold of the lock, so two threads adding the same format
    // cannot both find it missing. The result is 0 just when the format was newly added; a
    // duplicate or a failed append gives -1.
    bool listed = false;
    bool added = false;
    {
        OsSpinLockGuard guard(m_roAudioOs, m_poFormatLock);
        for (int i = 0; i < m_daeAudioFormats.GetCount() && !listed; ++i)
            listed = m_daeAudioFormats[i] == format;
        if (!listed)
            added = CMArray_TryAdd(m_daeAudioFormats, format);
    }
    // Reported outside the lock: the report writes on the error channel.
    return VLN_ASSERT(!listed) && added ? 0 : -1;
}

void XIDecoderAudio::RemoveAllSupportedAudioFormats()
{
    // The lock is the one the lookups take, so a search under way finishes before the list is
    // emptied.
    OsSpinLockGuard guard(m_roAudioOs, m_poFormatLock);
    m_daeAudioFormats.RemoveAll();
}

LAudio_SignalType XIDecoderAudio::GetAudioSignalType(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_daeAudioSignalTypes.GetCount()))
        return LAudio_SignalType_INVALID;
    return m_daeAudioSignalTypes[static_cast<int>(index)];
}

LStatus XIDecoderAudio::GetSupportedAudioFormat(unsigned int index, LAudioFormat& format) const
{
    // The lock covers one call, not a walk over the list: if the formats are removed between two
    // calls, the next index ends the walk early with LStatus_NO_MORE_DATA. In that case format is
    // not written, unlike in EnumSupportedPixelFormat.
    OsSpinLockGuard guard(m_roAudioOs, m_poFormatLock);
    if (index >= static_cast<unsigned int>(m_daeAudioFormats.GetCount()))
        return LStatus_NO_MORE_DATA;
    format = m_daeAudioFormats[static_cast<int>(index)];
    return LStatus_OK;
}

bool XIDecoderAudio::IsAudioFormatListed(LAudioFormat format) const
{
    // Takes the format lock itself, so code that already holds it, such as
    // AddSupportedAudioFormat, has to search the list directly.
    OsSpinLockGuard guard(m_roAudioOs, m_poFormatLock);
    for (int i = 0; i < m_daeAudioFormats.GetCount(); ++i)
        if (m_daeAudioFormats[i] == format)
            return true;
    return false;
}

int XIDecoderAudio::CompareFormat(unsigned int options, const tagLAudioFormat_Descriptor& a,
                                  const tagLAudioFormat_Descriptor& b, unsigned int* difference)
{
    // Unlike the timing comparison, the fields have no tolerance here: 48000 against 47999 samples
    // differ.
    unsigned int mask = 0;
    if (a.uiIsPcm != b.uiIsPcm)
        mask |= eFieldIsPcm;
    if (a.uiSampleRate != b.uiSampleRate)
        mask |= eFieldSampleRate;
    if (a.uiSampleSize != b.uiSampleSize)
        mask |= eFieldSampleSize;
    if (a.uiNumberOfChannel != b.uiNumberOfChannel)
        mask |= eFieldChannels;
    if (a.uiNumberOfPlan != b.uiNumberOfPlan)
        mask |= eFieldPlanes;
    // Each layout word has its own bit, counted up from eFieldLayout0, so a difference in word 2
    // sets eFieldLayout0 << 2. The four bits must stay consecutive and free of other fields.
    for (unsigned int i = 0; i < 4; ++i)
        if (a.auiChannelLayout[i] != b.auiChannelLayout[i])
            mask |= eFieldLayout0 << i;
    // Fields outside options are dropped before the mask is handed out, so the difference and the
    // result agree.
    mask &= options;
    if (difference != nullptr)
        *difference = mask;
    return mask == 0 ? 1 : 0;
}

void XIDecoderAudio::DisplayFormatDifference(unsigned int rows, const CMString& prefix, const CMString& titleA,
                                             const tagLAudioFormat_Descriptor& a, const CMString& titleB,
                                             const tagLAudioFormat_Descriptor& b)
{
    const char* p = prefix;
    const auto i = [](uint32_t v) { return static_cast<int>(v); };
    OsServices::WriteMsg("%s+----------------------------------+\n", p);
    OsServices::WriteMsg("%s|     Audio timings difference     |\n", p);
    OsServices::WriteMsg("%s+----------------+--------+--------+\n", p);
    OsServices::WriteMsg("%s|                |  %s  |  %s  |\n", p, static_cast<const char*>(titleA),
                         static_cast<const char*>(titleB));
    OsServices::WriteMsg("%s+----------------+--------+--------+\n", p);
    // As no field has a tolerance, each row compares its two values directly for the mark and
    // needs no mask from CompareFormat.
    if (rows & eFieldIsPcm)
        OsServices::WriteMsg("%s| Is PCM?        |    %s |    %s |%s\n", p, a.uiIsPcm ? "yes" : " no",
                             b.uiIsPcm ? "yes" : " no", Mark(a.uiIsPcm != b.uiIsPcm));
    if (rows & eFieldSampleRate)
        OsServices::WriteMsg("%s| Sample Rate    | %6d | %6d |%s\n", p, i(a.uiSampleRate), i(b.uiSampleRate),
                             Mark(a.uiSampleRate != b.uiSampleRate));
    if (rows & eFieldSampleSize)
        OsServices::WriteMsg("%s| Sample Size    | %6d | %6d |%s\n", p, i(a.uiSampleSize), i(b.uiSampleSize),
                             Mark(a.uiSampleSize != b.uiSampleSize));
    if (rows & eFieldChannels)
        OsServices::WriteMsg("%s| Num of Channels| %6d | %6d |%s\n", p, i(a.uiNumberOfChannel), i(b.uiNumberOfChannel),
                             Mark(a.uiNumberOfChannel != b.uiNumberOfChannel));
    if (rows & eFieldPlanes)
        OsServices::WriteMsg("%s| Num of Plans   | %6d | %6d |%s\n", p, i(a.uiNumberOfPlan), i(b.uiNumberOfPlan),
                             Mark(a.uiNumberOfPlan != b.uiNumberOfPlan));
    // Uses the same shift as CompareFormat, so a difference mask from there can be passed as rows
    // to print just the layout words that differ.
    for (unsigned int l = 0; l < 4; ++l)
        if (rows & (eFieldLayout0 << l))
            OsServices::WriteMsg("%s| Chan. layout %u | %6d | %6d |%s\n", p, l, i(a.auiChannelLayout[l]),
                                 i(b.auiChannelLayout[l]), Mark(a.auiChannelLayout[l] != b.auiChannelLayout[l]));
    OsServices::WriteMsg("%s+----------------+--------+--------+\n", p);
}
