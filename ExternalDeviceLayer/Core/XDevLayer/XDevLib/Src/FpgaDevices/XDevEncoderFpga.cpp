/*
 * Drives the video blocks of an output FPGA over I2C: a color converter, a chroma up-sampler and a
 * plane merger at fixed offsets from a first register. XDevEncoderFpga holds the shared rules and
 * is one link in an encoder chain, so it checks or programs its own part and passes enable,
 * disable and power calls to the next encoder. Configure sets the blocks from a surface and a
 * signal. The derived boards supply register bases, and two of them also tune a phase through the
 * shared RunPhaseLoop. The DVO variant leaves the merger alone on disable.
 */
#include "XDevEncoderFpga.h"

#include <algorithm>

#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XBuffer.h"
#include "XDevFpga.h"
#include "XFpgaPixelFormats.h"
#include "XI2cDev.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVidParamFlags.h"

namespace
{

using XFpgaPixelFormats::NeedsAlternateMode;

template <class ARRAY, class VALUE> bool Listed(const ARRAY& list, VALUE value)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (list[i] == value)
            return true;
    return false;
}

using XVidParamFlags::ChromaOf;
using XVidParamFlags::DepthOf;
using XVidParamFlags::Field;
using XVidParamFlags::IsYuvSignal;

// Bits 4 and 5 of the merger register hold the plane count; DisablePlaneMerger stops the merger by
// zeroing just these.
constexpr unsigned char sc_ucMergerPlanesMask = 0x30;
constexpr unsigned char sc_ucMergerAlternate = 0x40;

} // namespace

// ---------------------------------------------------------------------------
// Shared rules

XDevEncoderFpga::XDevEncoderFpga(XI2c& bus, unsigned int i2cAddress, unsigned int firstBlockReg,
                                 bool listPixelFormats)
    : m_poI2cDev(new XI2cDev(bus, i2cAddress, 2)), m_uiMergerReg(firstBlockReg), m_uiPaddingReg(firstBlockReg + 1),
      m_uiConverterReg(firstBlockReg + 4), m_uiUpSamplingReg(firstBlockReg + 5)
{
    // The offsets set above give the padding one register per plane from offset 1, which leaves
    // room for three planes before the converter at offset 4.
    m_poVideoInterface = this;
    AddSupportedSignalType(static_cast<LVideo_SignalType>(32));
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_444);
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_420);
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_422);
    AddSupportedColorDepth(LVideo_ColorDepth_8);
    AddSupportedColorDepth(LVideo_ColorDepth_10);
    AddSupportedColorDepth(LVideo_ColorDepth_12);
    if (listPixelFormats)
        for (uint32_t code : XFpgaPixelFormats::sc_auiFormats)
            AddSupportedPixelFormat(static_cast<tagLPixelFormat>(code));
}

XDevEncoderFpga::~XDevEncoderFpga()
{
    delete m_poI2cDev;
}

// Null means this encoder is the last in the chain; callers then report success or fall back to
// their own limit.
XIEncoderVideo* XDevEncoderFpga::GetNextVideo() const
{
    return m_poNextEncoder != nullptr ? m_poNextEncoder->GetVideoInterface() : nullptr;
}

bool XDevEncoderFpga::ValidatePowerState(LVideoOut_PowerState powerState)
{
    switch (powerState)
    {
        case LVideoOut_PowerState_ON:
        case LVideoOut_PowerState_STANDBY:
        case LVideoOut_PowerState_SUSPEND:
        case LVideoOut_PowerState_BLANK:
        case LVideoOut_PowerState_OFF:
            return true;
        default:
            return false;
    }
}

// The merger codes depth indexes 0, 1 and 2 as 0, 1 and 3, while ConverterDepth keeps 2 as 2, so
// the two fields are not interchangeable. On false, field is left untouched.
bool XDevEncoderFpga::MergerDepth(uint32_t colorDepth, unsigned char& field)
{
    static constexpr unsigned char sc_aucFields[] = {0, 1, 3};
    if (colorDepth > 2)
        return false;
    field = sc_aucFields[colorDepth];
    return true;
}

bool XDevEncoderFpga::ConverterDepth(uint32_t colorDepth, unsigned char& field)
{
    if (colorDepth > 2)
        return false;
    field = static_cast<unsigned char>(colorDepth);
    return true;
}

// Checks this encoder's own lists first and asks the rest of the chain last, so the whole chain
// must accept a mode before Enable programs it.
LStatus XDevEncoderFpga::Validate(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                                  LVideoOut_PowerState powerState) const
{
    if (!Listed(m_aeSupportedSignalTypes, type) || !ValidateVidParam(vidParam) || !ValidatePowerState(powerState))
        return LStatus_INVALID_PARAM;
    if (!Listed(m_aeSupportedChromaSubSamplings, static_cast<LVideo_ChromaSubSampling>(ChromaOf(vidParam))) ||
        !Listed(m_aeSupportedColorDepths, static_cast<LVideo_ColorDepth>(DepthOf(vidParam))))
        return LStatus_INVALID_PARAM;
    XIEncoderVideo* next = GetNextVideo();
    if (next == nullptr)
        return LStatus_OK;
    const LStatus status = next->Validate(type, vidParam, powerState);
    // A positive status from the next encoder is reduced to plain OK; only failures pass through
    // unchanged.
    return status < 0 ? status : LStatus_OK;
}

// With a next encoder its answer replaces the pixel clock limit here, which applies only at the
// end of the chain. Returns 1 or 0, not an LStatus.
int XDevEncoderFpga::ValidateVidParam(const tagLVideo_VidParam& vidParam) const
{
    XIEncoderVideo* next = GetNextVideo();
    if (next != nullptr)
        return next->ValidateVidParam(vidParam);
    return vidParam.uiPixelClockKHz <= sc_uiMaxPixelClockKHz ? 1 : 0;
}

// Validates the whole chain before touching hardware, then runs this encoder's step, then the next
// one's. A failure stops the sequence, so later encoders are not enabled behind a failed one.
LStatus XDevEncoderFpga::Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                                LVideoOut_PowerState powerState)
{
    LStatus status = Validate(type, vidParam, powerState);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = EnableStep(vidParam, powerState);
    if (!VLN_ASSERT(status >= 0))
        return status;
    XIEncoderVideo* next = GetNextVideo();
    if (next == nullptr)
        return status;
    status = next->Enable(type, vidParam, powerState);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevEncoderFpga::DisableNext()
{
    XIEncoderVideo* next = GetNextVideo();
    if (next == nullptr)
        return LStatus_OK;
    const LStatus status = next->Disable();
    VLN_ASSERT(status >= 0);
    return status;
}

// Runs in the reverse order of Enable: the encoders downstream stop first, and if one fails the
// merger keeps feeding them.
LStatus XDevEncoderFpga::Disable()
{
    LStatus status = DisableNext();
    if (status < 0)
        return status;
    status = DisablePlaneMerger();
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevEncoderFpga::SetPowerState(LVideoOut_PowerState powerState)
{
    XIEncoderVideo* next = GetNextVideo();
    if (next == nullptr)
        return LStatus_OK;
    const LStatus status = next->SetPowerState(powerState);
    VLN_ASSERT(status >= 0);
    return status;
}

// At the end of the chain this returns OK and leaves powerState as the caller set it.
LStatus XDevEncoderFpga::GetPowerState(LVideoOut_PowerState& powerState) const
{
    XIEncoderVideo* next = GetNextVideo();
    return next != nullptr ? next->GetPowerState(powerState) : LStatus_OK;
}

// The merger comes last because writing its plane count is what turns it on; a surface refused by
// the converter or up-sampler therefore never starts it.
LStatus XDevEncoderFpga::Configure(const XBuffer& surface, const tagLVideo_VidParam& vidParam)
{
    LStatus status = InitColorSpaceConvertor(surface, vidParam);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = InitChromaUpSampling(surface, vidParam);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = EnablePlaneMerger(surface, vidParam);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevEncoderFpga::InitColorSpaceConvertor(const XBuffer& surface, const tagLVideo_VidParam& vidParam)
{
    const uint8_t space = surface.GetColorSpace();
    if (!VLN_ASSERT(space == XBuffer::sc_ucRgbSurface || space == XBuffer::sc_ucYuvSurface))
        return LStatus_INVALID_PARAM;
    // Conversion is needed when surface and signal differ in kind: RGB to YUV, or YUV to RGB. Both
    // comparisons being equal means exactly that, since one tests for RGB and the other for YUV.
    const bool convert = (space == XBuffer::sc_ucRgbSurface) == IsYuvSignal(vidParam);

    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiConverterReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    // With matching color kinds the whole register is cleared, enable bit included, so an earlier
    // conversion does not stay active.
    if (!convert)
        value = 0;
    else
    {
        unsigned char depth = 0;
        if (!VLN_ASSERT(ConverterDepth(XBuffer::GetColorDepth(surface.m_eFormat), depth)))
            return LStatus_INVALID_PARAM;
        unsigned char standard = 0;
        switch (Field(vidParam, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT))
        {
            case LVideo_ColorSpace_RGB_LIMITED:
                standard = 0;
                break;
            case LVideo_ColorSpace_RGB_FULL:
                standard = 1;
                break;
            case LVideo_ColorSpace_YUV_BT601:
                standard = 2;
                break;
            case LVideo_ColorSpace_YUV_BT709:
                standard = 3;
                break;
            default:
                VLN_ASSERT(false);
                return LStatus_INVALID_PARAM;
        }
        const unsigned char direction = space == XBuffer::sc_ucRgbSurface ? 1 : 3;
        // Bit 0 enables, bits 1-2 hold the direction, 3-4 the standard, 5-6 the depth, and bit 7
        // is kept. An RGB surface on a BT.709 signal with depth code 1 gives 0x01 | 0x02 | 0x18 |
        // 0x20 = 0x3B, plus the old bit 7.
        value = static_cast<unsigned char>((value & 0x80) | 0x01 | direction << 1 | standard << 3 | depth << 5);
    }
    status = session.Write(m_uiConverterReg, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevEncoderFpga::InitChromaUpSampling(const XBuffer& surface, const tagLVideo_VidParam& vidParam)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiUpSamplingReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;

    // Mode by surface chroma kind (rows) and signal subsampling 4:4:4, 4:2:0,
    // 4:2:2 (columns); -1 for a combination the up-sampler cannot make, which
    // would show a wrong picture.
    static constexpr int sc_aaiModes[3][3] = {{0, -1, -1}, {3, 0, 1}, {2, -1, 0}};
    const uint32_t kind = surface.m_uiChromaKind;
    const uint32_t chroma = ChromaOf(vidParam);
    // The range test comes before the lookup, so an unknown kind or subsampling ends as -1 instead
    // of reading past the table.
    const int mode = (kind < 3 && chroma < 3) ? sc_aaiModes[kind][chroma] : -1;
    if (!VLN_ASSERT(mode >= 0))
        return LStatus_INVALID_PARAM;
    unsigned char depth = 0;
    if (!VLN_ASSERT(ConverterDepth(XBuffer::GetColorDepth(surface.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    // Mode goes in bits 0-1 and depth in bits 2-3; the upper half is kept. Mode 3 with depth code
    // 1 gives 0x07 in the lower half.
    value = static_cast<unsigned char>((value & 0xF0) | mode | depth << 2);
    status = session.Write(m_uiUpSamplingReg, value);
    VLN_ASSERT(status >= 0);
    return status;
}

// Writes the padding of each plane first and the control byte last, so the merger is started with
// its line padding already sent.
LStatus XDevEncoderFpga::EnablePlaneMerger(const XBuffer& surface, const tagLVideo_VidParam& vidParam)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;

    const uint32_t planes = std::min(surface.m_uiPlaneCount, XBuffer::sc_uiMaxPlanes);
    for (uint32_t i = 0; i < planes; ++i)
    {
        const XPlane& plane = surface.m_aoPlanes[i];
        uint32_t line = XPlane::ComputeSizeInByte(plane.m_eFormat, vidParam.uiHActive);
        // Planes after the first may be narrower than the surface, so their line is scaled by the
        // width ratio: 1920 bytes with a plane 960 wide on a surface 1920 wide becomes 960. The
        // zero test guards the division.
        if (i >= 1 && surface.m_uiWidth != 0)
            line = VlnTools_RoundedDownDivision(line * plane.m_uiWidth, surface.m_uiWidth);
        // Lines are rounded up to 128 bytes and the gap is written in units of 8. A 1000-byte line
        // is padded to 1024, so 24 / 8 = 3 is written; the largest value is 15, for a gap of 127.
        const uint32_t padded = (line + 127) & ~127u;
        // The padding writes are not checked: the control byte below decides.
        session.Write(m_uiPaddingReg + i, static_cast<unsigned char>((padded - line) / 8));
    }

    unsigned char value = 0;
    LStatus status = session.Read(m_uiMergerReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char depth = 0;
    if (!VLN_ASSERT(MergerDepth(XBuffer::GetColorDepth(surface.m_eFormat), depth)))
        return LStatus_INVALID_PARAM;
    unsigned char layout = 0;
    if (surface.GetColorSpace() != XBuffer::sc_ucRgbSurface)
    {
        static constexpr unsigned char sc_aucLayouts[] = {1, 3, 2};
        if (!VLN_ASSERT(surface.m_uiChromaKind < 3))
            return LStatus_INVALID_PARAM;
        layout = sc_aucLayouts[surface.m_uiChromaKind];
    }
    // Layout is in bits 0-1, depth in 2-3 and plane count in 4-5. Only bit 7 survives from the old
    // value, so alternate mode is dropped unless the new format asks for it again.
    value = static_cast<unsigned char>((value & 0x80) | layout | depth << 2 | (planes & 3) << 4);
    if (NeedsAlternateMode(surface.m_eFormat))
    {
        value |= sc_ucMergerAlternate;
        // The board class gets the last word on the alternate bit, which is why this runs after
        // the bit is set and before the write.
        GateAlternateMode(value);
    }
    status = session.Write(m_uiMergerReg, value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevEncoderFpga::DisablePlaneMerger()
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiMergerReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // A plane count of zero means the merger is already off, so a repeated disable writes nothing.
    if ((value & sc_ucMergerPlanesMask) == 0)
        return LStatus_OK;
    status = session.Write(m_uiMergerReg, static_cast<unsigned char>(value & ~sc_ucMergerPlanesMask));
    VLN_ASSERT(status >= 0);
    return status;
}

// Steers a measured phase to the target by measuring, then commanding a shift, for at most four
// rounds. The session stays open across the rounds, and a phase already on target returns before
// any command is sent.
LStatus XDevEncoderFpga::RunPhaseLoop(XI2cDev& device, unsigned int measureReg, unsigned int commandReg,
                                      unsigned char target, const std::function<bool()>& wait)
{
    XI2cDevAuto session(device);
    if (!session.IsOpened())
        return LStatus_FAIL;
    for (int round = 0; round < 4; ++round)
    {
        unsigned char measured = 0;
        LStatus status = session.Read(measureReg, measured);
        if (status < 0)
            return status;
        if (measured == target)
            return LStatus_OK;
        const unsigned int distance = measured > target ? measured - target : target - measured;
        // The low six bits carry the step, capped at 63 so it cannot spill into the direction
        // bits: 0x40 when the measure is above the target, 0x80 when below. Measured 180 against
        // target 100 gives a distance of 80, hence 63 | 0x40 = 0x7F, and the next round handles
        // what is left.
        const unsigned char command =
            static_cast<unsigned char>(std::min(distance, 63u) | (measured > target ? 0x40 : 0x80));
        status = session.Write(commandReg, command);
        if (status < 0)
            return status;
        // An empty wait function is allowed and goes straight to the next measurement.
        if (wait && !VLN_ASSERT(wait()))
            return LStatus_FAIL;
    }
    // Four commands and the target never read.
    VLN_ASSERT(false);
    return LStatus_FAIL;
}

// ---------------------------------------------------------------------------
// Brisa output board

XDevEncoderFpgaBrisaOut::XDevEncoderFpgaBrisaOut(XServices& services, XDevFpga& fpga, unsigned int registerBase,
                                                 unsigned int i2cAddress, XI2c& bus, unsigned int phaseBase,
                                                 unsigned int phaseI2cAddress, XI2c& phaseBus,
                                                 unsigned int outputIndex)
    : XDevEncoderFpga(bus, i2cAddress, registerBase + 78, true), m_roServices(services), m_roFpga(fpga),
      m_poPhaseI2cDev(new XI2cDev(phaseBus, phaseI2cAddress, 2)), m_uiPhaseStatusReg(0), m_uiPhaseCommandReg(0),
      m_uiPhaseMeasureReg(0)
{
    // The firmware version picks one of three phase register layouts. Only the two newer ones have
    // a block per output, spaced 32 or 256 registers apart: output 1 starts at phaseBase + 321 or
    // phaseBase + 1025.
    const unsigned int version = fpga.GetVersion();
    unsigned int first = phaseBase + 84;
    if (version > sc_uiLastPhaseBlock32Version)
        first = phaseBase + 256 * outputIndex + 769;
    else if (version > sc_uiLastOldPhaseVersion)
        first = phaseBase + 32 * outputIndex + 289;
    // Old layout: status, command, measure in a row; new: status, then
    // command and measure three further on.
    const bool old = version <= sc_uiLastOldPhaseVersion;
    m_uiPhaseStatusReg = first;
    m_uiPhaseCommandReg = old ? first + 1 : first + 3;
    m_uiPhaseMeasureReg = old ? first + 2 : first + 4;
}

XDevEncoderFpgaBrisaOut::~XDevEncoderFpgaBrisaOut()
{
    delete m_poPhaseI2cDev;
}

LStatus XDevEncoderFpgaBrisaOut::AdjustPhase()
{
    return m_roFpga.GetVersion() <= sc_uiLastOldPhaseVersion ? AdjustPhaseOld() : AdjustPhaseNew();
}

LStatus XDevEncoderFpgaBrisaOut::AdjustPhaseOld()
{
    // The old layout is reached through the main I2C device, the new one through the separate
    // phase device. The measure loop and its wait must use the same device.
    return RunPhaseLoop(*m_poI2cDev, m_uiPhaseMeasureReg, m_uiPhaseCommandReg, sc_ucOldTarget,
                        [this] { return WaitPLLPhaseShiftDoneOld(); });
}

LStatus XDevEncoderFpgaBrisaOut::AdjustPhaseNew()
{
    return RunPhaseLoop(*m_poPhaseI2cDev, m_uiPhaseMeasureReg, m_uiPhaseCommandReg, sc_ucNewTarget,
                        [this] { return WaitPLLPhaseShiftDone(); });
}

bool XDevEncoderFpgaBrisaOut::WaitPLLPhaseShiftDone()
{
    return WaitDone(*m_poPhaseI2cDev, 0x02);
}

bool XDevEncoderFpgaBrisaOut::WaitPLLPhaseShiftDoneOld()
{
    return WaitDone(*m_poI2cDev, 0x08);
}

bool XDevEncoderFpgaBrisaOut::WaitDone(XI2cDev& device, unsigned char doneBit)
{
    // Opened again inside the adjustment's session: the bus lets its owner in.
    XI2cDevAuto session(device);
    if (!session.IsOpened())
        return false;
    OsServices& os = *m_roServices.m_poServicesCore->m_poOs;
    // Polls a bounded number of times, sleeping after each read without the done bit. A failed
    // read, a failed sleep and running out of reads all return false, which RunPhaseLoop turns
    // into a failure.
    for (unsigned int read = 0; read < sc_uiWaitReads; ++read)
    {
        unsigned char status = 0;
        if (session.Read(m_uiPhaseStatusReg, status) < 0)
            return false;
        if ((status & doneBit) != 0)
            return true;
        if (!VLN_ASSERT(os.SleepMilliSeconds(sc_uiWaitSleepMs) != 0))
            return false;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Development-kit output board

XDevEncoderFpgaDevKit::XDevEncoderFpgaDevKit(const XDevFpga& fpga, unsigned int registerBase, unsigned int i2cAddress,
                                             XI2c& bus)
    : XDevEncoderFpga(bus, i2cAddress, registerBase + 2, true), m_roFpga(fpga),
      m_uiPhaseCommandReg(registerBase + 85), m_uiPhaseMeasureReg(registerBase + 86)
{
}

// This board passes no wait function, so each round measures again directly after the command.
LStatus XDevEncoderFpgaDevKit::AdjustPhase()
{
    return RunPhaseLoop(*m_poI2cDev, m_uiPhaseMeasureReg, m_uiPhaseCommandReg, sc_ucTarget, nullptr);
}

// Clears the alternate bit on FPGA versions that lack it and only warns; EnablePlaneMerger still
// writes the rest of the control byte.
void XDevEncoderFpgaDevKit::GateAlternateMode(unsigned char& merger) const
{
    if (m_roFpga.GetVersion() >= sc_uiFirstAlternateModeVersion)
        return;
    merger = static_cast<unsigned char>(merger & ~sc_ucMergerAlternate);
    OsServices::WriteMsg("%s | WARNING: Alternate mode needed but FPGA version does not support it.\n",
                         "EnablePlaneMerger");
}

// ---------------------------------------------------------------------------
// Daz1 board FPGA on the chip's FPGA port

XDevEncoderFpgaDaz1::XDevEncoderFpgaDaz1(XServices& services, unsigned int registerBase, unsigned int i2cAddress,
                                         XI2c& bus)
    : XDevEncoderFpga(bus, i2cAddress, registerBase + 2, true), m_roServices(services)
{
}

// ---------------------------------------------------------------------------
// DVO path through a Daz1-DVO FPGA

XDevEncoderFpgaDvo::XDevEncoderFpgaDvo(const XDevFpga& fpga, unsigned int i2cAddress, XI2c& bus)
    : XDevEncoderFpga(bus, i2cAddress, 0, false), m_roFpga(fpga)
{
}

int XDevEncoderFpgaDvo::ValidateVidParam(const tagLVideo_VidParam& vidParam) const
{
    return vidParam.uiPixelClockKHz <= sc_uiMaxPixelClockKHz ? 1 : 0;
}

// The base Disable would clear bits 4 and 5 of register 0, because this class passes 0 as its
// first block register, so only the next encoder is disabled.
LStatus XDevEncoderFpgaDvo::Disable()
{
    return DisableNext();
}

LStatus XDevEncoderFpgaDvo::ApplyParam(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState, int)
{
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(sc_uiRegControl, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char format = 0;
    if (!IsYuvSignal(vidParam))
    {
        const uint32_t depth = DepthOf(vidParam);
        // 12- and 16-bit RGB have no output format: refused rather than shown wrong.
        if (!VLN_ASSERT(depth <= LVideo_ColorDepth_10))
            return LStatus_INVALID_PARAM;
        // Format 1 is 10-bit RGB; 8-bit RGB and YUV signals use 0. The write below replaces only
        // the low four bits of the control register.
        format = depth == LVideo_ColorDepth_10 ? 1 : 0;
    }
    status = session.Write(sc_uiRegControl, static_cast<unsigned char>((value & 0xF0) | format));
    VLN_ASSERT(status >= 0);
    return status;
}
