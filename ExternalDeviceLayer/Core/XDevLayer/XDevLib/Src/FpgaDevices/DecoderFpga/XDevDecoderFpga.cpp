/*
 * Captures video through an FPGA input fed by an external decoder, programming the FPGA stages
 * over I2C. InitSurface sets up chroma, colour conversion and capture format for a surface, then
 * Start and Stop switch the external decoder, plane separator and capture engine. DetectSource
 * accepts a source once the external decoder's timing agrees with the FPGA's own measurement, and
 * caches the result under a spin lock. HandleInterrupt drops that cache when the lock state
 * changes, so later queries force a new detection. Register addresses and many steps depend on the
 * board rules and FPGA version.
 */
#include "XDevDecoderFpga.h"

#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XBoard.h"
#include "XContext.h"
#include "XDevDecoderDpXil.h"
#include "XDevEncoderFpga.h"
#include "XDevFpga.h"
#include "XDevFpgaBrg.h"
#include "XDevFpgaCaptureCommon.h"
#include "XFpgaPixelFormats.h"
#include "XDevVin.h"
#include "XI2cDev.h"
#include "XInterruptMgr.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVidParamFlags.h"

namespace
{

constexpr unsigned char sc_ucSeparatorAlternate = 0x40;
constexpr unsigned char sc_ucControlBit = 0x02;
constexpr unsigned char sc_ucTimingsStable = 0x04;
constexpr unsigned char sc_ucTimingInterlaced = 0x20;
constexpr unsigned char sc_ucSyncLocked = 0x03;
constexpr unsigned char sc_ucSyncVSyncPositive = 0x04;
constexpr unsigned char sc_ucSyncHSyncPositive = 0x08;
constexpr unsigned char sc_ucMeasureStart = 0x02;
constexpr unsigned char sc_ucMeasureDone = 0x01;
constexpr unsigned char sc_ucLostEvents = 0x03;
// Lost and locked events take two bits each; together they are the four low bits that
// EnableInterrupts turns on.
constexpr unsigned char sc_ucLockedEvents = 0x0C;
constexpr unsigned int sc_uiInterruptRounds = 3;
constexpr unsigned int sc_uiVerticalTries = 10;
constexpr unsigned int sc_uiPollMs = 10;
// One measuring window of 2^22 periods at 48 MHz lasts about 87 ms, so this limit leaves room for
// nearly four of them.
constexpr unsigned long sc_ulMeasureLimitMs = 349;
constexpr unsigned int sc_uiDelayedSeparatorMs = 1000;
constexpr unsigned int sc_uiDifferenceRows = 0xFF3;

const char* const sc_pszFpgaTitle = "FPGA";
const char* const sc_pszExternalTitle = "ADV ";

using XVidParamFlags::ChromaOf;
using XVidParamFlags::Field;
using XVidParamFlags::IsYuvSignal;

// Depth field of the converter, chroma and capture-format registers (12-bit
// as 2) and of the plane separator (12-bit as 3): the codes the FPGA's output
// stages use too. False for 16-bit.
bool StageDepth(uint32_t depth, unsigned char& field)
{
    return XDevEncoderFpga::ConverterDepth(depth, field);
}
bool SeparatorDepth(uint32_t depth, unsigned char& field)
{
    return XDevEncoderFpga::MergerDepth(depth, field);
}

using XFpgaPixelFormats::NeedsAlternateMode;

} // namespace

// ---------------------------------------------------------------------------
// Construction

XDevDecoderFpga::XDevDecoderFpga(const SRules& rules, XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                                 unsigned int registerBase, unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine,
                                 XIoPin* interruptPin, int (*sourceChange)(void*), void* sourceChangeData, bool family)
    : XDevDecoder(this, nullptr, interruptPin), XIDecoderVideo(services, sourceChange, sourceChangeData, interruptPin),
      m_roRules(rules), m_bFamily(family), m_roFpga(fpga), m_roBridge(bridge), m_poVin(captureEngine),
      m_poI2cDev(nullptr), m_roOs(*services.m_poServicesCore->m_poOs), m_uiRegisterBase(registerBase), m_oRegs(),
      m_iConversion(0), m_uiRequestedPixelClockKHz(0), m_oSurface(), m_ulStableTimeMs(0), m_poCacheLock(nullptr),
      m_oCache(), m_strLabel()
{
    const unsigned int b = registerBase;
    // The initialiser is positional: its order must follow the fields of SRegs, or registers get
    // silently exchanged.
    m_oRegs = SRegs{b + sc_uiRegPlaneSeparator,
                    b + sc_uiRegConverter,
                    b + sc_uiRegChroma,
                    b + sc_uiRegCaptureFormat,
                    b + sc_uiRegControl,
                    b + sc_uiRegHTiming,
                    b + sc_uiRegVTiming,
                    b + sc_uiRegMeasure,
                    b + sc_uiRegPixelCount,
                    b + sc_uiRegSyncStatus,
                    b + sc_uiRegTimingStatus,
                    b + sc_uiRegIntStatus,
                    b + sc_uiRegIntEnable,
                    b + sc_uiRegPixelMode,
                    {b + sc_uiRegErrorCounters, b + sc_uiRegErrorCounters + 1, b + sc_uiRegErrorCounters + 2}};
    // On these boards all three counters are read through one address, so entries 1 and 2 repeat
    // entry 0.
    if (rules.m_bCountersAtOneRegister)
        m_oRegs.m_auiErrorCounters[1] = m_oRegs.m_auiErrorCounters[2] = b + sc_uiRegErrorCounters;

    // This lock guards m_oCache. Without it the object is marked invalid, since ReadCache,
    // StoreCache, ClearCache and InvalidateCache all take it.
    VLN_ASSERT(m_roOs.SpinLock_Create(m_poCacheLock) != 0);
    if (!VLN_ASSERT(IsValid() && m_poCacheLock != nullptr))
    {
        m_bIsValid = 0;
        return;
    }

    // Older FPGA versions place some registers elsewhere. The default map above is patched here,
    // before the first register access further down, and the bound itself still counts as old.
    const unsigned int version = fpga.GetVersion();
    if (rules.m_eMapRule == eDevKitMovedStages && version <= rules.m_uiLastOldMapVersion)
    {
        m_oRegs.m_uiConverter = b + 90;
        m_oRegs.m_uiPlaneSeparator = b + 91;
        m_oRegs.m_uiChroma = b + 94;
    }
    else if (rules.m_eMapRule == eDaz1DvoOldMap && fpga.IsDaz1Dvo() && version <= rules.m_uiLastOldMapVersion)
    {
        m_oRegs.m_uiConverter = b + 90;
        m_oRegs.m_uiPlaneSeparator = b + 91;
        // The chroma register sits at one of two places within the old map: version 0x10D39 still
        // uses offset 92, and 0x10D3A uses 94.
        m_oRegs.m_uiChroma = version > 0x10D39 ? b + 94 : b + 92;
        m_oRegs.m_uiSyncStatus = b + 6;
        m_oRegs.m_uiTimingStatus = b + 7;
        m_oRegs.m_uiMeasure = b + 30;
        m_oRegs.m_uiPixelCount = b + 31;
        m_oRegs.m_uiHTiming = b + 10;
        m_oRegs.m_uiVTiming = b + 20;
        m_oRegs.m_uiIntEnable = b + 4;
        m_oRegs.m_uiIntStatus = b + 3;
    }

    XDevFpgaCaptureCommon::AddPixelFormats(*this);
    if (family)
        AddSupportedSignalType(sc_eSignalType);

    // The capture methods use the engine without testing it for null, so an object without one is
    // marked invalid here.
    if (!VLN_ASSERT(m_poVin != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    m_poI2cDev = new XI2cDev(bus, i2cAddress, 2);

    // Built first so that the messages of the steps below carry it.
    const CMString fpgaName = fpga.GetName();
    if (interruptPin != nullptr)
        m_strLabel.Format("%s-%s\t", static_cast<const char*>(fpgaName),
                          static_cast<const char*>(interruptPin->GetName()));
    else
        m_strLabel.Format("%s\t\t", static_cast<const char*>(fpgaName));
    // A decoder built with family false ends here: no register is touched and no interrupt is
    // hooked. The destructor tests the same flag before it disables interrupts.
    if (!family)
        return;

    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
    {
        m_bIsValid = 0;
        return;
    }
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiControl, value);
    // Sets one control bit and keeps the rest of the register as read.
    if (status >= 0)
        status = session.Write(m_oRegs.m_uiControl, static_cast<unsigned char>(value | sc_ucControlBit));
    if (status >= 0 && rules.m_oPixelModeAtConstruction.Holds(version))
    {
        status = session.Read(m_oRegs.m_uiPixelMode, value);
        // Keeps the high nibble, sets bit 4 and puts 2 in the low nibble, so 0xA5 becomes 0xB2.
        // Detection writes the same pattern for a source that is not interleaved.
        if (status >= 0)
            status = session.Write(m_oRegs.m_uiPixelMode, static_cast<unsigned char>((value & 0xF0) | 0x12));
    }
    if (!VLN_ASSERT(status >= 0))
    {
        m_bIsValid = 0;
        return;
    }
    if (interruptPin != nullptr)
    {
        // The handler is hooked before the FPGA's interrupts are enabled below, so an event raised
        // right after enabling already has a receiver.
        if (!VLN_ASSERT(XDevFpgaCaptureCommon::HookInterruptPin(*interruptPin, services.m_poInterruptMgr,
                                                                ReceiveVinEventInterrupt, this)))
        {
            m_bIsValid = 0;
            return;
        }
    }
    // Old events are cleared first, so that enabling does not report a change from before
    // construction. If clearing fails, enabling is not tried.
    if (!VLN_ASSERT(ClearInterrupts() >= 0 && EnableInterrupts() >= 0))
    {
        m_bIsValid = 0;
        return;
    }
}

XDevDecoderFpga::~XDevDecoderFpga()
{
    if (m_poI2cDev != nullptr)
    {
        // Disabling needs the I2C device, so it comes before the delete. The device can be null
        // when construction stopped early.
        if (m_bFamily)
            DisableInterrupts();
        delete m_poI2cDev;
    }
    if (XDevDecoder::m_poInterruptPin != nullptr)
    {
        XDevDecoder::m_poInterruptPin->SetInterruptState(0);
        XDevDecoder::m_poInterruptPin->RemoveInterruptHandler();
    }
    if (m_poCacheLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poCacheLock);
}

// ---------------------------------------------------------------------------
// Helpers

unsigned int XDevDecoderFpga::Version() const
{
    return m_roFpga.GetVersion();
}

LStatus XDevDecoderFpga::RefuseOnVersion(const char* operation) const
{
    // Logs the refused operation by name and asserts; callers return the failure before opening an
    // I2C session.
    OsServices::WriteMsg("%s(%s) %s should not be call with previous FPGA version !\n",
                         static_cast<const char*>(m_strLabel), static_cast<const char*>(m_roFpga.GetName()), operation);
    VLN_ASSERT(false);
    return LStatus_FAIL;
}

bool XDevDecoderFpga::InterruptOperationAllowed(bool clear) const
{
    const unsigned int version = Version();
    if (m_roRules.m_bDaz1InterruptGates)
    {
        const bool oldDvo = m_roFpga.IsDaz1Dvo() && version <= m_roRules.m_uiLastOldMapVersion;
        // Under these rules clearing is refused only on an old DVO board, while enabling and
        // disabling also need an FPGA port or a newer DVO board. A board of neither kind may
        // therefore clear but not enable.
        if (clear)
            return !oldDvo;
        return m_roFpga.IsDaz1FpgaPort() || (m_roFpga.IsDaz1Dvo() && !oldDvo);
    }
    // Without the Daz1 gates the clear flag plays no part: one version range covers all three
    // operations.
    return m_roRules.m_oInterruptOperations.Holds(version);
}

bool XDevDecoderFpga::AlternateModeUnavailable() const
{
    // When the restriction is limited to DVO boards, other boards have the mode whatever their
    // version.
    if (m_roRules.m_bNoAlternateModeOnDaz1DvoOnly && !m_roFpga.IsDaz1Dvo())
        return false;
    return m_roRules.m_oNoAlternateMode.Holds(Version());
}

LStatus XDevDecoderFpga::ReadValue(XI2cDevAuto& session, unsigned int reg, unsigned int size, uint32_t& value)
{
    value = 0;
    // The buffer holds four bytes, so size must not exceed 4.
    unsigned char bytes[4] = {0, 0, 0, 0};
    const LStatus status = session.Read(reg, bytes, size);
    if (status < 0)
        return status;
    // The lowest register holds the least significant byte, so the loop runs from the last byte
    // down: bytes 0x80, 0x07 give 0x0780, which is 1920.
    for (unsigned int i = size; i > 0; --i)
        value = value << 8 | bytes[i - 1];
    return status;
}

XDevDecoderFpga::SCache XDevDecoderFpga::ReadCache() const
{
    // Returns a copy made under the lock, so a caller sees flags and timing from the same moment
    // even if an interrupt clears the cache afterwards.
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    return m_oCache;
}

void XDevDecoderFpga::StoreCache(int valid, int detected, const tagLVideo_VidParam& timing)
{
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    // m_iValid says that a detection result is stored, not that a source was found. A finished
    // detection without a source is cached too, with both result flags 0.
    m_oCache.m_iValid = 1;
    m_oCache.m_iResultValid = valid;
    m_oCache.m_iResultDetected = detected;
    m_oCache.m_oTiming = timing;
}

void XDevDecoderFpga::ClearCache()
{
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    // Wipes the results and the timing as well, unlike InvalidateCache, which only drops the valid
    // flag.
    m_oCache = SCache();
}

void XDevDecoderFpga::ReleasePixelClock()
{
    if (m_uiRequestedPixelClockKHz != 0)
        m_roBridge.ReleasePixelClockKHz(m_uiRequestedPixelClockKHz);
    // Zeroing the booking makes a second call harmless: it finds 0 and gives nothing back to the
    // bridge.
    m_uiRequestedPixelClockKHz = 0;
}

// ---------------------------------------------------------------------------
// Capture pipeline

LStatus XDevDecoderFpga::ValidateVideoParameters(const tagLVideo_VidParam& timing) const
{
    // A clock or active size of zero cannot describe a picture; nothing else about the timing is
    // checked here.
    if (timing.uiPixelClockKHz == 0 || timing.uiHActive == 0 || timing.uiVActive == 0)
        return LStatus_FAIL;
    return LStatus_OK;
}

unsigned int XDevDecoderFpga::GetMinBuffer() const
{
    return m_poVin->GetMinBuffer();
}

LStatus XDevDecoderFpga::SetSurface(const XBuffer* buffer, int arg1, int arg2)
{
    return m_poVin->SetSurface(buffer, arg1, arg2, 0);
}

LStatus XDevDecoderFpga::ResetCounters()
{
    return m_poVin->ResetCounters();
}

LStatus XDevDecoderFpga::GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity) const
{
    return m_poVin->GetCounters(fieldCounter, timeStamp, parity);
}

LStatus XDevDecoderFpga::GetFieldCounterLUID(uint64_t& luid) const
{
    return m_poVin->GetFieldCounterLUID(luid);
}

unsigned int XDevDecoderFpga::ComputeFpgaPixelClockKHz(const XBuffer& surface, const tagLVideo_VidParam& timing)
{
    // The FPGA inputs book the same budget as the DisplayPort input.
    return XDevDecoderDpXil::ComputeFpgaPixelClockKHz(surface, timing);
}

LStatus XDevDecoderFpga::InitSurface(const XBuffer* surface, const tagLVideo_VidParam& timing)
{
    if (!VLN_ASSERT(surface != nullptr && surface->m_bIsValid && IsPixelFormatSupported(surface->m_eFormat)))
        return LStatus_FAIL;

    // A booking still held from an earlier set-up goes back first, and only
    // what the bridge grants is recorded, so the bridge's sum is always what
    // its decoders hold and Stop releases exactly that.
    XDevFpgaCaptureCommon::RebookPixelClock(m_roBridge, m_uiRequestedPixelClockKHz,
                                            ComputeFpgaPixelClockKHz(*surface, timing));

    if (timing.uiHActive == 0 || timing.uiVActive == 0)
        return LStatus_FAIL;

    // The separator goes off before the stages are reprogrammed and stays off until Start enables
    // it for the new surface.
    LStatus status = DisablePlaneSeparator();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = m_poVin->InitSurface(surface, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = InitChromaSubSampling(*surface, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = InitColorSpaceConvertor(*surface, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Must come before InitVinFormat: mode 0 sets bit 0 of the capture format register, and the
    // write there keeps that bit.
    if (m_roRules.m_bLumettaStages)
        SetInterleaveMode(0, 0); // not checked: the capture format's write decides
    status = InitVinFormat(*surface, timing);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Stored only when every stage was set up. EnablePlaneSeparator later takes layout, depth and
    // plane count from this copy, so Start depends on it.
    m_oSurface = *surface;
    return status;
}

LStatus XDevDecoderFpga::InitColorSpaceConvertor(const XBuffer& surface, const tagLVideo_VidParam& timing)
{
    const uint8_t space = surface.GetColorSpace();
    if (!VLN_ASSERT(space == XBuffer::sc_ucRgbSurface || space == XBuffer::sc_ucYuvSurface))
        return LStatus_INVALID_PARAM;
    const bool yuvSignal = IsYuvSignal(timing);
    // True when surface and signal differ in kind: an RGB surface with a YUV signal compares true
    // with true, a YUV surface with an RGB signal false with false. Matching kinds give false.
    const bool convert = (space == XBuffer::sc_ucRgbSurface) == yuvSignal;
    m_iConversion = convert ? 1 : 0;

    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiConverter, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Without conversion the whole register is cleared, bit 7 included; the conversion branch
    // keeps that bit.
    if (!convert)
        value = 0;
    else
    {
        unsigned char standard = 0;
        // The standard comes from the signal's colour space in both directions, so an RGB signal
        // selects by range and a YUV signal by BT.709 or BT.601.
        switch (Field(timing, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT))
        {
            case LVideo_ColorSpace_RGB_FULL:
                standard = 1;
                break;
            case LVideo_ColorSpace_RGB_LIMITED:
                standard = 0;
                break;
            case LVideo_ColorSpace_YUV_BT709:
                standard = 3;
                break;
            case LVideo_ColorSpace_YUV_BT601:
                standard = 2;
                break;
            default:
                VLN_ASSERT(false);
                return LStatus_INVALID_PARAM;
        }
        unsigned char depth = 0;
        if (!VLN_ASSERT(StageDepth(XBuffer::GetColorDepth(surface.m_eFormat), depth)))
            return LStatus_INVALID_PARAM;
        const unsigned char direction = yuvSignal ? 1 : 3;
        // Bit 0 enables, followed by standard, direction and depth. A BT.709 signal to a 12-bit
        // RGB surface gives 0x01 | 3 << 1 | 1 << 3 | 2 << 5 = 0x4F, plus bit 7 as it was.
        value = static_cast<unsigned char>((value & 0x80) | 0x01 | standard << 1 | direction << 3 | depth << 5);
    }
    status = session.Write(m_oRegs.m_uiConverter, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::InitChromaSubSampling(const XBuffer& surface, const tagLVideo_VidParam& timing)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiChroma, value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    const uint32_t signal = ChromaOf(timing);
    unsigned char mode = static_cast<unsigned char>(value & 0x03);
    // The mode is the reduction from signal to surface: 0 none, 1 from 4:2:2 to 4:2:0, 2 from
    // 4:4:4 to 4:2:2, 3 from 4:4:4 to 4:2:0. A pair that would need widening asserts, except where
    // the Lumetta rule applies to a 4:4:4 surface.
    switch (surface.m_uiChromaKind)
    {
        case LVideo_ChromaSubSampling_444:
            if (m_roRules.m_bLumettaStages)
            {
                mode = 0;
                break;
            }
            // Nothing to subsample: a subsampled signal cannot be widened
            // here, the capture goes on without the stage.
            if (!VLN_ASSERT(signal == LVideo_ChromaSubSampling_444))
                return status;
            mode = 0;
            break;
        case LVideo_ChromaSubSampling_422:
            if (signal == LVideo_ChromaSubSampling_444)
                mode = 2;
            else if (signal == LVideo_ChromaSubSampling_422)
                mode = 0;
            else
            {
                VLN_ASSERT(false);
                return LStatus_FAIL;
            }
            break;
        case LVideo_ChromaSubSampling_420:
            if (signal == LVideo_ChromaSubSampling_444)
                mode = 3;
            else if (signal == LVideo_ChromaSubSampling_422)
                mode = 1;
            else if (signal == LVideo_ChromaSubSampling_420)
                mode = 0;
            else
            {
                VLN_ASSERT(false);
                return LStatus_FAIL;
            }
            break;
        // An unknown surface kind keeps the mode bits already in the register.
        default:
            break;
    }
    unsigned char depth = 0;
    if (!VLN_ASSERT(StageDepth(XBuffer::GetColorDepth(surface.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    // Mode fills bits 0 and 1, depth bits 2 and 3, and the high nibble is kept. A 12-bit 4:2:0
    // surface from a 4:4:4 signal gives 3 | 2 << 2 = 0x0B.
    value = static_cast<unsigned char>((value & 0xF0) | mode | depth << 2);
    status = session.Write(m_oRegs.m_uiChroma, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::InitVinFormat(const XBuffer& surface, const tagLVideo_VidParam& timing)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiCaptureFormat, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char depth = 0;
    if (!VLN_ASSERT(StageDepth(XBuffer::GetColorDepth(surface.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    const uint32_t signal = ChromaOf(timing);
    if (!VLN_ASSERT(signal <= LVideo_ChromaSubSampling_422))
        return LStatus_INVALID_PARAM;
    // Only 4:2:2 has its own flag at this stage; a 4:2:0 signal is written like 4:4:4.
    const unsigned char chroma = signal == LVideo_ChromaSubSampling_422 ? 1 : 0;
    // The Lumetta layout has both fields one bit higher. A 12-bit 4:2:2 signal gives 2 << 2 | 1 <<
    // 4 = 0x18 there and 2 << 1 | 1 << 3 = 0x0C otherwise. Both masks keep bit 0, the interleave
    // setting.
    if (m_roRules.m_bLumettaStages)
        value = static_cast<unsigned char>((value & 0xC3) | depth << 2 | chroma << 4);
    else
        value = static_cast<unsigned char>((value & 0xE1) | depth << 1 | chroma << 3);
    status = session.Write(m_oRegs.m_uiCaptureFormat, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::EnablePlaneSeparator()
{
    // Needs the surface that a successful InitSurface stored; before that the method fails without
    // touching the register.
    if (!VLN_ASSERT(m_oSurface.m_bIsValid))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiPlaneSeparator, value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    // Layout 0 stands for RGB. A YUV surface takes its code from the table, whose order follows
    // the chroma kind values.
    unsigned char layout = 0;
    const uint8_t space = m_oSurface.GetColorSpace();
    if (space == XBuffer::sc_ucYuvSurface)
    {
        static constexpr unsigned char sc_aucLayouts[] = {1, 3, 2}; // 4:4:4, 4:2:0, 4:2:2
        if (!VLN_ASSERT(m_oSurface.m_uiChromaKind < 3))
            return LStatus_INVALID_PARAM;
        layout = sc_aucLayouts[m_oSurface.m_uiChromaKind];
    }
    else if (!VLN_ASSERT(space == XBuffer::sc_ucRgbSurface))
        return LStatus_INVALID_PARAM;
    unsigned char depth = 0;
    if (!VLN_ASSERT(SeparatorDepth(XBuffer::GetColorDepth(m_oSurface.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    // Layout, depth and plane count are packed upwards from bit 0, and bit 7 is kept. A 12-bit
    // 4:2:0 surface with two planes gives 3 | 3 << 2 | 2 << 4 = 0x2F.
    value = static_cast<unsigned char>((value & 0x80) | layout | depth << 2 | (m_oSurface.m_uiPlaneCount & 3) << 4);
    if (NeedsAlternateMode(m_oSurface.m_eFormat))
    {
        value |= sc_ucSeparatorAlternate;
        // The missing mode is not treated as an error: the flag is taken out again, a warning is
        // logged and capture goes on in the normal mode.
        if (AlternateModeUnavailable())
        {
            OsServices::WriteMsg("%s%s | WARNING: Alternate mode needed but FPGA version does not support it.\n",
                                 static_cast<const char*>(m_strLabel), "EnablePlaneSeparator");
            value = static_cast<unsigned char>(value & ~sc_ucSeparatorAlternate);
        }
    }
    status = session.Write(m_oRegs.m_uiPlaneSeparator, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::DisablePlaneSeparator()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiPlaneSeparator, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // With the plane bits already zero the separator is off, so the write is saved. This makes the
    // call cheap in InitSurface and in a repeated Stop.
    if ((value & XDevFpgaCaptureCommon::sc_ucSeparatorPlanes) == 0)
        return status;
    status = session.Write(m_oRegs.m_uiPlaneSeparator,
                           static_cast<unsigned char>(value & ~XDevFpgaCaptureCommon::sc_ucSeparatorPlanes));
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::Start()
{
    const unsigned int version = Version();
    LStatus status = LStatus_OK;
    // The external decoder starts first, as the source of the signal. It is optional here, and
    // without one the status stays OK.
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr)
        status = m_poExternalDecoder->GetVideoSide()->Start();
    if (m_roRules.m_bSeparatorBeforeEngine)
    {
        if (status >= 0)
            status = EnablePlaneSeparator();
        if (status >= 0)
            status = m_poVin->Start(0, 0);
    }
    else
    {
        // Versions in this range get the separator enabled both before and after the engine
        // starts; the call below is made in either case.
        if (status >= 0 && m_roRules.m_oEarlyPlaneSeparator.Holds(version))
            status = EnablePlaneSeparator();
        if (status >= 0)
            status = m_poVin->Start(0, 0);
        // Some versions need a full second between starting the engine and enabling the separator,
        // so Start can block its caller that long.
        if (status >= 0 && m_roRules.m_oDelayedPlaneSeparator.Holds(version))
            m_roOs.SleepMilliSeconds(sc_uiDelayedSeparatorMs);
        if (status >= 0)
            status = EnablePlaneSeparator();
    }
    if (!VLN_ASSERT(status >= 0))
    {
        // Undoes whatever was started and gives the pixel clock back. Its own result is dropped,
        // so the caller gets the error that made the start fail.
        StopAfterFailedStart();
        return status;
    }
    return status;
}

LStatus XDevDecoderFpga::Stop()
{
    return StopSteps(false);
}

void XDevDecoderFpga::StopAfterFailedStart()
{
    StopSteps(true);
}

LStatus XDevDecoderFpga::StopSteps(bool everyStep)
{
    // A caller's Stop skips the steps after the first failure; the clean-up
    // of a failed start runs them all, so that the engine no longer writes
    // into buffers the channel takes back.
    LStatus first = LStatus_OK;
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr)
    {
        first = m_poExternalDecoder->GetVideoSide()->Stop();
        VLN_ASSERT(first >= 0);
    }
    if (first >= 0 || everyStep)
    {
        const LStatus status = DisablePlaneSeparator();
        VLN_ASSERT(status >= 0);
        // Only the first failure is kept, so with everyStep set a later step cannot hide the
        // original error.
        if (first >= 0)
            first = status;
    }
    if (first >= 0 || everyStep)
    {
        const LStatus status = m_poVin->Stop();
        VLN_ASSERT(status >= 0);
        if (first >= 0)
            first = status;
    }
    // Runs even after failed or skipped steps, so the bridge's pixel clock budget does not stay
    // booked by a stopped decoder.
    ReleasePixelClock();
    return first;
}

bool XDevDecoderFpga::IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const
{
    // Both sides must agree: a format the external decoder refuses is refused before the signal is
    // looked at.
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr &&
        !m_poExternalDecoder->GetVideoSide()->IsChromaSubSamplingSupported(chroma))
        return false;
    tagLVideo_VidParam timing = {};
    // An empty cache yields status 1 with an empty timing, which passes this check; only a
    // negative status is a failure.
    if (!VLN_ASSERT(GetDetectedVideoParameters(timing) >= 0))
        return false;
    // Chroma can be reduced but not widened. A 4:4:4 signal therefore serves every format, a 4:2:2
    // signal serves 4:2:2 and 4:2:0, and a 4:2:0 signal only itself.
    switch (ChromaOf(timing))
    {
        case LVideo_ChromaSubSampling_444:
            return true;
        case LVideo_ChromaSubSampling_422:
            return chroma == LVideo_ChromaSubSampling_422 || chroma == LVideo_ChromaSubSampling_420;
        case LVideo_ChromaSubSampling_420:
            return chroma == LVideo_ChromaSubSampling_420;
        default:
            return false;
    }
}

LStatus XDevDecoderFpga::SetInterleaveMode(int mode, int)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiCaptureFormat, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The bit is inverted: mode 0 sets it and any other mode clears it. IsInterleaveMode reads it
    // back with the same inversion.
    value = static_cast<unsigned char>(mode == 0 ? (value | 0x01) : (value & ~0x01));
    status = session.Write(m_oRegs.m_uiCaptureFormat, value);
    VLN_ASSERT(status >= 0);
    return status;
}

int XDevDecoderFpga::IsInterleaveMode()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return 0;
    unsigned char value = 0;
    // A failed read is reported as not interleaved, so callers cannot tell it from a real mode 0.
    if (!VLN_ASSERT(session.Read(m_oRegs.m_uiCaptureFormat, value) >= 0))
        return 0;
    return (value & 0x01) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Source detection

LStatus XDevDecoderFpga::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    const SCache cache = ReadCache();
    if (cache.m_iValid == 0)
    {
        timing = tagLVideo_VidParam();
        // Status 1 is not an error but tells the caller that no detection result is stored; the
        // timing is emptied so that no stale values get out.
        return static_cast<LStatus>(1);
    }
    timing = cache.m_oTiming;
    return LStatus_OK;
}

int XDevDecoderFpga::InvalidateCache()
{
    OsSpinLockGuard lock(m_roOs, m_poCacheLock);
    // The stored timing stays in place, but readers test the valid flag first and ignore it.
    m_oCache.m_iValid = 0;
    return 1;
}

LStatus XDevDecoderFpga::EndDetection(XIDecoderVideo* external, LStatus status)
{
    // Undoes the ignore state set at the start of DetectSource. Each return after that point has
    // to pass through here, or both decoders would go on ignoring interrupts.
    SetIgnoreInterruptState(0);
    if (external != nullptr)
        external->SetIgnoreInterruptState(0);
    return status;
}

LStatus XDevDecoderFpga::DetectSource(int& valid, int& detected, tagLVideo_VidParam& timing)
{
    if (!VLN_ASSERT(m_poExternalDecoder != nullptr))
        return LStatus_FAIL;
    XIDecoderVideo* external = m_poExternalDecoder->GetVideoSide();
    SetIgnoreInterruptState(1);
    if (external != nullptr)
        external->SetIgnoreInterruptState(1);

    valid = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    const uint64_t start = OsServices::GetTimeInMs();
    int externalValid = 0, externalDetected = 0;
    tagLVideo_VidParam externalTiming = {};
    int fpgaValid = 0, fpgaDetected = 0;
    tagLVideo_VidParam fpgaTiming = {};
    int match = 0;
    int comparisons = 0;

    enum EStep
    {
        eExternal,
        eOwnStatus,
        eMeasure,
        eRecheck,
        eCompare,
        eCached,
        eSuccess,
    };
    // The usual path is external detection, own status, measurement, recheck, compare, success. A
    // cache that is still valid replaces measurement and recheck, and a mismatch starts again at
    // the external decoder until the time limit.
    EStep step = eExternal;
    const char* label = m_strLabel;
    for (;;)
    {
        // Only a disagreement runs out of time: a match found late still counts.
        if (match == 0 && OsServices::GetTimeInMs() - start >= sc_ulDetectLimitMs)
        {
            OsServices::WriteMsg("%s%s | Elapsed time in the detection exceed the maximum delay\n", label,
                                 "DetectSource");
            if (external != nullptr)
                external->InvalidateCache();
            if (!m_roRules.m_bTimeoutKeepsOwnCache)
                InvalidateCache();
            OsServices::WriteMsg("%sDetection failed !\n", label);
            // The outputs are still zero here, so the caller gets OK with no source. The
            // notification tells listeners that the source has to be looked at again.
            NotifySourceChange();
            return EndDetection(external, LStatus_OK);
        }
        LStatus status = LStatus_OK;
        switch (step)
        {
            case eExternal:
            {
                status = DetectSourceExternal(externalValid, externalDetected, externalTiming);
                if (!VLN_ASSERT(status >= 0))
                    return EndDetection(external, status);
                int pending = 0;
                XIoPin* pin = m_poExternalDecoder->GetInterruptPin();
                // An interrupt still pending on the external decoder's pin means its answer may be
                // out of date, so it is asked again before the FPGA is looked at.
                if (pin != nullptr && pin->IsInterruptPending(pending) >= 0 && pending != 0)
                    step = eExternal;
                else
                    step = eOwnStatus;
                break;
            }
            case eOwnStatus:
                status = HandleInterrupt(0, 0, nullptr, nullptr);
                if (!VLN_ASSERT(status >= 0))
                    return EndDetection(external, status);
                // HandleInterrupt empties the cache when it finds a lock event. A cache that is
                // still valid therefore means no event was seen since the last result, and
                // measuring can be skipped.
                step = ReadCache().m_iValid != 0 ? eCached : eMeasure;
                break;
            case eMeasure:
            {
                const unsigned long limit =
                    (externalValid != 0 && externalDetected != 0) ? sc_ulMeasureTimeoutMs : sc_ulShortMeasureTimeoutMs;
                // The chroma has to come from the external decoder, because the measurement
                // doubles clock and widths for 4:2:0 and cannot find that out itself.
                status = DetectSourceFpga(ChromaOf(externalTiming), limit, fpgaValid, fpgaDetected, fpgaTiming);
                if (!VLN_ASSERT(status >= 0))
                    return EndDetection(external, status);
                step = eRecheck;
                break;
            }
            case eRecheck:
            {
                int changed = 0;
                status = HandleInterrupt(0, 0, &changed, nullptr);
                if (!VLN_ASSERT(status >= 0))
                    return EndDetection(external, status);
                // A lock event during the measurement may have mixed two sources in one timing, so
                // the FPGA measures again instead of comparing.
                step = changed != 0 ? eMeasure : eCompare;
                break;
            }
            case eCompare:
                ++comparisons;
                match = XIDecoderVideo::CompareTimings(fpgaTiming, externalTiming);
                // A match at the first try stays silent. A mismatch is logged, and so is every
                // comparison from the second on, which shows how a retry ended.
                if (match == 0 || comparisons >= 2)
                {
                    XIDecoderVideo::DisplayTimingsDifference(sc_uiDifferenceRows, m_strLabel, CMString(sc_pszFpgaTitle),
                                                             fpgaTiming, CMString(sc_pszExternalTitle), externalTiming);
                    OsServices::WriteMsg("%s %s vs %s detect source %s (%d) :\n", label, sc_pszFpgaTitle,
                                         sc_pszExternalTitle, match != 0 ? "match" : "mismatch", comparisons);
                    OsServices::WriteMsg("%s\n", label);
                }
                step = match != 0 ? eSuccess : eExternal;
                break;
            case eCached:
            {
                const SCache cache = ReadCache();
                fpgaValid = cache.m_iResultValid;
                fpgaDetected = cache.m_iResultDetected;
                fpgaTiming = cache.m_oTiming;
                step = eCompare;
                break;
            }
            case eSuccess:
            {
                // The external decoder's timing is what gets returned and cached; the FPGA's
                // measurement served as the check and, under one rule, supplies the pixel clock.
                tagLVideo_VidParam result = externalTiming;
                if (m_roRules.m_bMeasuredPixelClock)
                    result.uiPixelClockKHz = fpgaTiming.uiPixelClockKHz;
                valid = externalValid;
                detected = externalDetected;
                timing = result;
                StoreCache(externalValid, externalDetected, result);
                return EndDetection(external, LStatus_OK);
            }
        }
    }
}

LStatus XDevDecoderFpga::DetectSourceExternal(int& valid, int& detected, tagLVideo_VidParam& timing)
{
    if (m_poExternalDecoder == nullptr)
        return LStatus_FAIL;
    valid = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    XIDecoderVideo* external = m_poExternalDecoder->GetVideoSide();
    if (!VLN_ASSERT(external != nullptr))
        return LStatus_FAIL;

    int externalValid = 0, externalDetected = 0;
    tagLVideo_VidParam externalTiming = {};
    LStatus result = external->DetectSource(externalValid, externalDetected, externalTiming);
    if (result >= 0 && externalDetected != 0)
    {
        const int mode = external->IsInterleaveMode() != 0 ? 1 : 0;
        int wanted = mode;
        // A valid result is taken in the current output mode. One that is detected but not valid
        // leads to a second try in the other mode.
        bool take = externalValid != 0;
        if (!take)
        {
            // The receiver may be in the wrong output mode: try the other.
            wanted = 1 - mode;
            const LStatus status = external->SetInterleaveMode(wanted, 0);
            if (!VLN_ASSERT(status >= 0))
                return status;
            result = external->DetectSource(externalValid, externalDetected, externalTiming);
            take = result >= 0 && externalValid != 0 && externalDetected != 0;
        }
        if (take)
        {
            // The FPGA must read the bus in the mode the external decoder uses, so it follows
            // here; an equal mode saves the write.
            if (IsInterleaveMode() != wanted)
            {
                const LStatus status = SetInterleaveMode(wanted, 0);
                if (!VLN_ASSERT(status >= 0))
                    return status;
            }
            valid = externalValid;
            detected = externalDetected;
            timing = externalTiming;
        }
    }

    if (m_roRules.m_oPixelModeInDetection.Holds(Version()))
    {
        // The low nibble is 1 for interleaved input and 2 otherwise. With nothing valid or
        // detected it goes back to 2, whatever the interleave bit says.
        unsigned char wanted = IsInterleaveMode() != 0 ? 1 : 2;
        if (externalValid == 0 && externalDetected == 0)
            wanted = 2;
        XI2cDevAuto session(*m_poI2cDev);
        unsigned char value = 0;
        LStatus status = session.IsOpened() ? session.Read(m_oRegs.m_uiPixelMode, value) : LStatus_FAIL;
        // Only the low nibble decides whether to write, which avoids disturbing the register at
        // each detection. The write also sets bit 4.
        if (status >= 0 && (value & 0x0F) != wanted)
            status = session.Write(m_oRegs.m_uiPixelMode, static_cast<unsigned char>((value & 0xF0) | wanted | 0x10));
        // A failure here is asserted but not returned; the caller gets the external decoder's own
        // status.
        VLN_ASSERT(status >= 0);
    }
    return result;
}

LStatus XDevDecoderFpga::DetectSourceFpga(unsigned int chroma, unsigned long timeoutMs, int& valid, int& detected,
                                          tagLVideo_VidParam& timing)
{
    valid = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    const uint64_t start = OsServices::GetTimeInMs();

    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char status = 0;
    for (;;)
    {
        const LStatus read = session.Read(m_oRegs.m_uiTimingStatus, status);
        if (!VLN_ASSERT(read >= 0))
            return read;
        if ((status & sc_ucTimingsStable) != 0)
            break;
        // Running out of time is no error: the caller gets OK with valid and detected at 0. The
        // status is read at least once, even with a limit of 0.
        if (OsServices::GetTimeInMs() - start >= timeoutMs)
            return LStatus_OK;
        m_roOs.SleepMilliSeconds(sc_uiPollMs);
    }
    unsigned char sync = 0;
    LStatus result = session.Read(m_oRegs.m_uiSyncStatus, sync);
    if (!VLN_ASSERT(result >= 0))
        return result;
    // Both lock bits must be set; stable timing with just one of them counts as no source.
    if ((sync & sc_ucSyncLocked) != sc_ucSyncLocked)
    {
        OsServices::WriteMsg("%s | Detection failed : timings are stable but not locked !\n", "DetectSourceFpga");
        return LStatus_OK;
    }

    unsigned char measure = 0;
    result = session.Read(m_oRegs.m_uiMeasure, measure);
    // Starts a measurement with a pulse: the start bit is set, held for about 1 ms and cleared,
    // with the other bits kept as read.
    if (result >= 0)
        result = session.Write(m_oRegs.m_uiMeasure, static_cast<unsigned char>(measure | sc_ucMeasureStart));
    if (result >= 0)
    {
        m_roOs.SleepMilliSeconds(1);
        result = session.Write(m_oRegs.m_uiMeasure, static_cast<unsigned char>(measure & ~sc_ucMeasureStart));
    }
    if (!VLN_ASSERT(result >= 0))
        return result;
    const uint64_t pulsed = OsServices::GetTimeInMs();
    for (;;)
    {
        result = session.Read(m_oRegs.m_uiMeasure, measure);
        if (!VLN_ASSERT(result >= 0))
            return result;
        if ((measure & sc_ucMeasureDone) != 0)
            break;
        if (OsServices::GetTimeInMs() - pulsed > sc_ulMeasureLimitMs)
            return LStatus_OK;
        m_roOs.SleepMilliSeconds(sc_uiPollMs);
    }

    uint32_t count = 0;
    result = ReadValue(session, m_oRegs.m_uiPixelCount, 4, count);
    if (!VLN_ASSERT(result >= 0))
        return result;
    // Pixels in 2^22 periods of the 48 MHz reference.
    uint32_t clockKHz = static_cast<uint32_t>((static_cast<uint64_t>(count / 1000) * 48000000ull) >> 22);
    // A 4:2:0 signal is measured at half its pixel rate, so 297000 becomes 594000. The horizontal
    // values below are doubled as well, which leaves the line rate unchanged.
    if (chroma == LVideo_ChromaSubSampling_420)
        clockKHz *= 2;
    CLVidParamTiming record;
    record.SetPixelClockInKiloHz(clockKHz);

    // Both registers are read again, since the measurement took time; the polarities and the
    // interlace flag below use these newer values.
    result = session.Read(m_oRegs.m_uiTimingStatus, status);
    if (result >= 0)
        result = session.Read(m_oRegs.m_uiSyncStatus, sync);
    if (!VLN_ASSERT(result >= 0))
        return result;
    record.SetHorizontalPolarityPositive((sync & sc_ucSyncHSyncPositive) != 0 ? 1 : 0);
    record.SetVerticalPolarityPositive((sync & sc_ucSyncVSyncPositive) != 0 ? 1 : 0);

    uint32_t h[4] = {0, 0, 0, 0};
    for (unsigned int i = 0; i < 4 && result >= 0; ++i)
    {
        // Four 16-bit values follow one another, two registers apart: front porch, sync, back
        // porch and active width.
        result = ReadValue(session, m_oRegs.m_uiHTiming + 2 * i, 2, h[i]);
        if (chroma == LVideo_ChromaSubSampling_420)
            h[i] = static_cast<uint16_t>(h[i] * 2);
    }
    if (!VLN_ASSERT(result >= 0))
        return result;
    record.SetHorizontalFrontPorch(h[0]);
    record.SetHorizontalSync(h[1]);
    record.SetHorizontalBackPorch(h[2]);
    record.SetHorizontalActive(h[3]);

    for (unsigned int attempt = 0; attempt < sc_uiVerticalTries; ++attempt)
    {
        uint32_t v[4] = {0, 0, 0, 0};
        for (unsigned int i = 0; i < 4 && result >= 0; ++i)
            result = ReadValue(session, m_oRegs.m_uiVTiming + 2 * i, 2, v[i]);
        if (!VLN_ASSERT(result >= 0))
            return result;
        // Zero active lines, front porch or sync, or a back porch larger than the active height,
        // mean the values have not settled. They are read again after 10 ms, ten times at most.
        if (v[3] == 0 || v[0] == 0 || v[1] == 0 || v[2] > v[3])
        {
            m_roOs.SleepMilliSeconds(sc_uiPollMs);
            continue;
        }
        // The flag alone is not trusted; the width must also exceed twice the line count. 1920 by
        // 540 passes, as 1920 > 1080, and is recorded with 1080 lines. 1920 by 1080 fails, as 1920
        // < 2160, and stays progressive.
        const bool interlaced = (status & sc_ucTimingInterlaced) != 0 && h[3] > 2 * v[3];
        record.SetInterlaced(interlaced ? 1 : 0);
        record.SetVerticalFrontPorch(v[0]);
        record.SetVerticalSync(v[1]);
        record.SetVerticalBackPorch(v[2]);
        record.SetVerticalActive(interlaced ? 2 * v[3] : v[3]);
        record.SetBottomFieldFirst(0);
        // The rates are computed from the fields set above, so these two calls have to come after
        // clock, horizontal and vertical values.
        record.SetHorizontalRateInKiloHz(record.ComputeHorizontalRateInKiloHz());
        record.SetVerticalRateInHz(record.ComputeVerticalRateInHz());
        timing = *record.GetLVideoVidParam();
        valid = 1;
        detected = 1;
        return LStatus_OK;
    }
    OsServices::WriteMsg("%sVertical timings not stable !\n", static_cast<const char*>(m_strLabel));
    // The vertical values did not settle, which is reported like no source: OK, with the outputs
    // still zero.
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Interrupts, InfoFrames, status text

LStatus XDevDecoderFpga::EnableInterrupts()
{
    if (!InterruptOperationAllowed(false))
        return RefuseOnVersion("EnableInterrupts");
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiIntEnable, value);
    if (status >= 0)
        status = session.Write(m_oRegs.m_uiIntEnable, static_cast<unsigned char>((value & 0x10) | 0x0F));
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::DisableInterrupts()
{
    if (!InterruptOperationAllowed(false))
        return RefuseOnVersion("DisableInterrupts");
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiIntEnable, value);
    if (status >= 0)
        status = session.Write(m_oRegs.m_uiIntEnable, 0);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpga::ClearInterrupts()
{
    if (!InterruptOperationAllowed(true))
        return RefuseOnVersion("ClearInterrupts");
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_oRegs.m_uiIntStatus, value);
    if (status >= 0)
        status = session.Write(m_oRegs.m_uiIntStatus, value);
    VLN_ASSERT(status >= 0);
    return status;
}

int XDevDecoderFpga::IsStableState() const
{
    // Boards without this check always count as stable, so their interrupts are handled at once.
    if (!m_roRules.m_bStableStateCheck)
        return 1;
    XContext* context = m_roVideoServices.m_poServicesCore->m_poContext;
    XBoard* board = context != nullptr ? context->m_poBoard : nullptr;
    if (!VLN_ASSERT(board != nullptr))
        return 0;
    if (!board->IsHpdFilterFromAdvNeeded())
        return 1;
    // Stable means that more than the delay has passed since m_ulStableTimeMs; exactly the delay
    // is not yet enough.
    return OsServices::GetTimeInMs() - m_ulStableTimeMs > sc_uiStableDelayMs ? 1 : 0;
}

LStatus XDevDecoderFpga::HandleInterrupt(int notify, int, int* changed, int* other)
{
    if (changed != nullptr)
        *changed = 0;
    if (other != nullptr)
        *other = 0;
    // While the external decoder settles, the call returns OK with both outputs already zero, so
    // the caller sees no change. The status register is not touched.
    if (IsStableState() == 0)
    {
        OsServices::WriteMsg("%sExternal decoder not stable (interrupt ignored)\n",
                             static_cast<const char*>(m_strLabel));
        return LStatus_OK;
    }
    bool locked = false;
    bool lost = false;
    LStatus status = LStatus_OK;
    // Reads and acknowledges up to three times and collects what it sees, since new events can
    // arrive between rounds. A loss in round one and a lock in round two are reported together; a
    // register reading 0 ends the loop.
    for (unsigned int round = 0; round < sc_uiInterruptRounds; ++round)
    {
        XI2cDevAuto session(*m_poI2cDev);
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        unsigned char value = 0;
        status = session.Read(m_oRegs.m_uiIntStatus, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        locked = locked || (value & sc_ucLockedEvents) != 0;
        lost = lost || (value & sc_ucLostEvents) != 0;
        if (value == 0)
            break;
        status = session.Write(m_oRegs.m_uiIntStatus, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    if (locked || lost)
    {
        if (changed != nullptr)
            *changed = 1;
        // Emptied before the notification, so a listener that asks for the timing straight away
        // does not get the old source's values.
        ClearCache();
        // DetectSource passes 0 here: it is already examining the source and only needs the
        // changed flag and the emptied cache.
        if (notify != 0)
        {
            NotifySourceChange();
            const char* label = m_strLabel;
            if (locked && lost)
                OsServices::WriteMsg("%sVideo source changed (Unlocked & Locked)\n", label);
            else if (locked)
                OsServices::WriteMsg("%sVideo source changed (Locked)\n", label);
            else
                OsServices::WriteMsg("%sVideo source changed (Unlocked)\n", label);
        }
    }
    return status;
}

int XDevDecoderFpga::ReceiveVinEventInterrupt(void* decoder, XIoPin&, const XIoPin::EPinState&)
{
    // The pin hands back the pointer given at construction; a null one is answered with 0, meaning
    // not handled.
    if (decoder == nullptr)
        return 0;
    int changed = 0;
    int other = 0;
    static_cast<XDevDecoderFpga*>(decoder)->ReceiveInterrupt(1, 1, &changed, &other);
    // Returns 1 when either flag was raised by the handling, otherwise 0.
    return changed != 0 ? 1 : (other != 0 ? 1 : 0);
}

int XDevDecoderFpga::ReceiveEventInterruptExternal()
{
    return NotifySourceChange();
}

LStatus XDevDecoderFpga::ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header)
{
    header = tagLVideoIn_InfoFrameHeader();
    if (!VLN_ASSERT(m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr))
        return LStatus_UNSUPPORTED;
    const SCache cache = ReadCache();
    // Without a cached, valid source of non-zero size there is no InfoFrame to ask for: the result
    // is OK with the empty header set above.
    if (cache.m_iValid == 0 || cache.m_iResultValid == 0 || cache.m_iResultDetected == 0 ||
        cache.m_oTiming.uiHActive == 0 || cache.m_oTiming.uiVActive == 0)
        return LStatus_OK;
    return m_poExternalDecoder->GetVideoSide()->ReadAviInfoFrameHeader(header);
}

LStatus XDevDecoderFpga::ReadAviInfoFrameData(unsigned int size, unsigned char* data)
{
    if (!VLN_ASSERT(m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr))
        return LStatus_UNSUPPORTED;
    const SCache cache = ReadCache();
    if (cache.m_iValid == 0 || cache.m_iResultValid == 0 || cache.m_iResultDetected == 0 ||
        cache.m_oTiming.uiHActive == 0 || cache.m_oTiming.uiVActive == 0)
        return LStatus_OK;
    // Reached only with a cached valid source. Otherwise the method returns OK and leaves the
    // caller's buffer as it was, so OK alone does not prove that data was written.
    return m_poExternalDecoder->GetVideoSide()->ReadAviInfoFrameData(size, data);
}

CMString XDevDecoderFpga::GetState()
{
    CMString text;
    const unsigned int version = Version();
    // FPGA versions outside this range give an empty text instead of an error.
    if (!m_roRules.m_oStateHeader.Holds(version))
        return text;
    CMString header;
    header.Format("\n%s |-Bridge [%d] \t Timing monitor error counter(s) : ",
                  static_cast<const char*>(m_roFpga.GetName()), static_cast<int>(m_roBridge.GetKv5PortIndex()));
    text += header;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return text;
    static const char* const sc_apszCounters[] = {"Horizontal = %03d", ", Vertical = %03d", ", Uncorrectable = %03d"};
    // Versions outside the second range show just the first counter, the horizontal one.
    const unsigned int counters = m_roRules.m_oStateAllCounters.Holds(version) ? 3 : 1;
    for (unsigned int i = 0; i < counters; ++i)
    {
        unsigned char value = 0;
        // A counter that cannot be read is left out and the others still appear; a value of 7 is
        // shown as 007.
        if (session.Read(m_oRegs.m_auiErrorCounters[i], value) < 0)
            continue;
        CMString counter;
        counter.Format(sc_apszCounters[i], static_cast<int>(value));
        text += counter;
    }
    return text;
}
