/*
 * Drives a video input FPGA through registers reached over I2C, with the input kind given at
 * construction choosing the registers and bit masks. An interrupt is read, acknowledged and turned
 * into a source-change notice; detection then reads the lock, size, clock and colour and fills one
 * timing record. When an external decoder is attached, detection and InfoFrame requests go to its
 * video side, and the FPGA follows its interleave mode. Otherwise the last timing measured here is
 * kept under a spin lock, so it can be read back without touching the bus. Detection runs with the
 * input's interrupts off and clears what is pending before enabling them again.
 */
#include "XDevDecoder_FpgaLumettaUHD.h"

#include "CVidParamTiming.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XDevFpgaCaptureCommon.h"
#include "XDevVin.h"
#include "XI2cDev.h"
#include "XServices.h"
#include "XVidParamFlags.h"

namespace
{

using XVidParamFlags::Field;

// The colour fields of a timing's flags replaced.
void SetColor(tagLVideo_VidParam& timing, bool yuv, LVideo_ColorSpace space, LVideo_ChromaSubSampling chroma)
{
    // The old fields must be cleared first, because the new codes are ORed in: a space code of 1
    // over a leftover 2 would read back as 3. Flags outside these three fields, such as interlaced
    // and colour depth, survive.
    timing.uiFlags &=
        ~(LVideo_VidParamFlag_YUV | LVideo_VidParamFlag_COLOR_SPACE_MASK | LVideo_VidParamFlag_CHROMA_MASK);
    timing.uiFlags |= (yuv ? static_cast<uint32_t>(LVideo_VidParamFlag_YUV) : 0u) |
                      static_cast<uint32_t>(space) << LVideo_VidParamFlag_COLOR_SPACE_SHIFT |
                      static_cast<uint32_t>(chroma) << LVideo_VidParamFlag_CHROMA_SHIFT;
}

} // namespace

// clang-format off
const XDevDecoderFpga::SRules XDevDecoderFpgaLumettaUHD::sc_oRules = {
    eFamilyMapOnly, 0,
    sc_oNever, sc_oNever, sc_oNever, sc_oNever,
    sc_oNever, false,        // the alternate mode always available
    false, false, false,
    false,                   // no stability check
    sc_oAlways, false,
    sc_oNever, sc_oNever,    // no status text
    false,
    true};                   // the board's own capture stages
// clang-format on

XDevDecoderFpgaLumettaUHD::XDevDecoderFpgaLumettaUHD(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                                                     unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                                     XDevVin* captureEngine, unsigned short inputKind,
                                                     XIoPin* interruptPin, int (*sourceChange)(void*),
                                                     void* sourceChangeData)
    : XDevDecoderFpga(sc_oRules, services, fpga, bridge, registerBase, i2cAddress, bus, captureEngine, interruptPin,
                      sourceChange, sourceChangeData, false),
      m_uiBase(registerBase), m_usInputKind(inputKind), m_poDetectedLock(nullptr), m_oDetected()
{
    // The supported signal types follow from the input kind: the HDMI/analog input accepts four,
    // the others one each. An unknown kind adds none, and the object then becomes invalid below,
    // as DisableInterrupts fails for it.
    switch (inputKind)
    {
        case eInputHdmiAnalog:
            AddSupportedSignalType(static_cast<LVideo_SignalType>(16));
            AddSupportedSignalType(static_cast<LVideo_SignalType>(1));
            AddSupportedSignalType(static_cast<LVideo_SignalType>(48));
            AddSupportedSignalType(static_cast<LVideo_SignalType>(3));
            break;
        case eInputDisplayPort:
            AddSupportedSignalType(static_cast<LVideo_SignalType>(32));
            break;
        case eInputSdi:
            AddSupportedSignalType(static_cast<LVideo_SignalType>(64));
            break;
        case eInputHdmi20:
            AddSupportedSignalType(static_cast<LVideo_SignalType>(16));
            break;
        default:
            break;
    }
    // If the base class did not come up, nothing here is created. The lock pointer stays null,
    // which the destructor checks for.
    if (!IsValid())
        return;
    VLN_ASSERT(Os().SpinLock_Create(m_poDetectedLock) != 0);
    if (!VLN_ASSERT(m_poDetectedLock != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    // Sources are masked and pending events cleared before the handler is hooked, so that an event
    // left over from earlier does not reach a half-built object. Enabling comes after the hook for
    // the same reason.
    if (!VLN_ASSERT(DisableInterrupts() >= 0 && ClearInterrupts() >= 0))
    {
        m_bIsValid = 0;
        return;
    }
    // The pin is optional. Without one no handler is hooked and the interrupt sources stay
    // disabled here, though Start and the detection methods still enable them in the FPGA.
    if (interruptPin != nullptr)
    {
        if (!VLN_ASSERT(XDevFpgaCaptureCommon::HookInterruptPin(*interruptPin, services.m_poInterruptMgr,
                                                                ReceiveVinEventInterrupt, this)))
        {
            m_bIsValid = 0;
            return;
        }
        if (!VLN_ASSERT(EnableInterrupts() >= 0))
        {
            m_bIsValid = 0;
            return;
        }
    }
    // Keeping with 0xFF preserves the whole register, so this sets bit 1 and changes nothing else.
    // It is the last step, and its failure also makes the object invalid.
    if (!VLN_ASSERT(Update(sc_uiRegControl, 0xFF, 0x02) >= 0))
        m_bIsValid = 0;
}

XDevDecoderFpgaLumettaUHD::~XDevDecoderFpgaLumettaUHD()
{
    // The lock is missing when construction stopped early, so it is destroyed only if it was
    // created.
    if (m_poDetectedLock != nullptr)
        Os().SpinLock_Destroy(m_poDetectedLock);
}

// ---------------------------------------------------------------------------
// Helpers

LStatus XDevDecoderFpgaLumettaUHD::Update(unsigned int offset, unsigned char keep, unsigned char set)
{
    // Read and write share one session. Bits in keep retain their old value, then the bits in set
    // are forced to one; a bit in neither ends up zero. With keep 0xFC and set 0x0C, an old value
    // of 0x53 becomes 0x50 and then 0x5C. Nothing is written if the read fails.
    XI2cDevAuto session(RegisterDevice());
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(offset), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = session.Write(Reg(offset), static_cast<unsigned char>((value & keep) | set));
    VLN_ASSERT(status >= 0);
    return status;
}

const char* XDevDecoderFpgaLumettaUHD::PinName() const
{
    // The result is passed to a %s format, so a decoder without a pin must still give a string and
    // not a null pointer.
    const XIoPin* pin = XDevDecoder::m_poInterruptPin;
    return pin != nullptr ? static_cast<const char*>(pin->GetName()) : "";
}

// Converts a raw counter value to kHz by scaling with 100000000 / 2^22 and snapping to a multiple
// of 250. For a count of 6228000 the scaled value is 148487; its remainder 487 splits into 250 and
// 237, and since 237 is above 125 the result is 148500.
uint32_t XDevDecoderFpgaLumettaUHD::PixelClockFromCount(uint32_t count)
{
    // The product needs 64 bits: a count of 6228000 already gives 622800000000. Dividing by 1000
    // first drops the count's last three digits.
    const uint32_t t = static_cast<uint32_t>((static_cast<uint64_t>(count / 1000) * 100000000ull) >> 22);
    // Values below 1000 are returned as they are, without snapping to 250.
    if (t < 1000)
        return t;
    const uint32_t r = t % 1000;
    // A remainder of exactly 125 rounds down, 126 rounds up. Rounding up may carry into the next
    // thousand: 900 gives 750 plus 250, which adds a full 1000.
    return t - r + (r / 250) * 250 + ((r % 250) > 125 ? 250 : 0);
}

// ---------------------------------------------------------------------------
// Interrupts

LStatus XDevDecoderFpgaLumettaUHD::EnableInterrupts()
{
    // Each kind has its own enable register and layout. DisplayPort sets its five low bits; SDI
    // sets bits 2 and 3 and clears bits 0 and 1; HDMI 2.0 turns the low nibble into 6. The
    // HDMI/analog register is written as zero, just as in DisableInterrupts.
    switch (m_usInputKind)
    {
        case eInputHdmiAnalog:
            return Update(sc_uiRegRxIntEnable, 0x00, 0x00);
        case eInputDisplayPort:
            return Update(sc_uiRegDpIntEnable, 0xFF, 0x1F);
        case eInputSdi:
            return Update(sc_uiRegSdiIntEnable, 0xFC, 0x0C);
        case eInputHdmi20:
            return Update(sc_uiRegHdmi20IntEnable, 0xF0, 0x06);
        default:
            return LStatus_FAIL;
    }
}

LStatus XDevDecoderFpgaLumettaUHD::DisableInterrupts()
{
    // The masks clear just the enable bits and keep the upper ones: five low bits for DisplayPort,
    // four for SDI and HDMI 2.0. A kind not listed fails, which the constructor relies on to
    // reject it.
    switch (m_usInputKind)
    {
        case eInputHdmiAnalog:
            return Update(sc_uiRegRxIntEnable, 0x00, 0x00);
        case eInputDisplayPort:
            return Update(sc_uiRegDpIntEnable, 0xE0, 0x00);
        case eInputSdi:
            return Update(sc_uiRegSdiIntEnable, 0xF0, 0x00);
        case eInputHdmi20:
            return Update(sc_uiRegHdmi20IntEnable, 0xF0, 0x00);
        default:
            return LStatus_FAIL;
    }
}

LStatus XDevDecoderFpgaLumettaUHD::ClearInterrupts()
{
    // What clearing means depends on the kind. HDMI/analog writes a fixed mask to its status
    // register, HDMI 2.0 sets the four low status bits, SDI performs a read and drops the value,
    // and DisplayPort succeeds without touching the bus.
    switch (m_usInputKind)
    {
        case eInputHdmiAnalog:
        {
            XI2cDevAuto session(RegisterDevice());
            if (!VLN_ASSERT(session.IsOpened()))
                return LStatus_FAIL;
            const LStatus status = session.Write(Reg(sc_uiRegRxIntStatus), 0x8F);
            VLN_ASSERT(status >= 0);
            return status;
        }
        case eInputDisplayPort:
            return LStatus_OK;
        case eInputSdi:
        {
            XI2cDevAuto session(RegisterDevice());
            if (!VLN_ASSERT(session.IsOpened()))
                return LStatus_FAIL;
            unsigned char value = 0;
            const LStatus status = session.Read(Reg(sc_uiRegSdiIntStatus), value);
            VLN_ASSERT(status >= 0);
            return status;
        }
        case eInputHdmi20:
            return Update(sc_uiRegHdmi20IntStatus, 0xFF, 0x0F);
        default:
            return LStatus_FAIL;
    }
}

LStatus XDevDecoderFpgaLumettaUHD::HandleInterrupt(int notify, int, int* changed, int* other)
{
    // Both outputs are optional and are zeroed before the first access, so an early return reports
    // no change.
    if (changed != nullptr)
        *changed = 0;
    if (other != nullptr)
        *other = 0;
    const char* fpga = Fpga().GetName();
    const char* pin = PinName();
    bool change = false;
    LStatus status = LStatus_OK;
    {
        XI2cDevAuto session(RegisterDevice());
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        unsigned int reg = 0;
        switch (m_usInputKind)
        {
            case eInputHdmiAnalog:
            {
                // This kind is finished inside its own case: each lock event is logged, the bits
                // are written back, and changed stays 0 because no source change is reported from
                // here.
                unsigned char value = 0;
                status = session.Read(Reg(sc_uiRegRxIntStatus), value);
                if (!VLN_ASSERT(status >= 0))
                    return status;
                if (value & 0x08)
                    OsServices::WriteMsg("%s-%s - Hs  - Locked\n", fpga, pin);
                if (value & 0x04)
                    OsServices::WriteMsg("%s-%s - Hvs - Locked\n", fpga, pin);
                if (value & 0x02)
                    OsServices::WriteMsg("%s-%s - Hs  - Unlocked\n", fpga, pin);
                if (value & 0x01)
                    OsServices::WriteMsg("%s-%s - Hvs - Unlocked\n", fpga, pin);
                // Its source changes reach the channel through the receiver.
                if (value != 0)
                {
                    // Writing back the value just read acknowledges exactly the events that were
                    // logged, so one raised after the read is not included in the write.
                    status = session.Write(Reg(sc_uiRegRxIntStatus), value);
                    VLN_ASSERT(status >= 0);
                }
                return status;
            }
            case eInputDisplayPort:
                reg = sc_uiRegDpIntStatus;
                break;
            case eInputSdi:
                reg = sc_uiRegSdiIntStatus;
                break;
            case eInputHdmi20:
                reg = sc_uiRegHdmi20IntStatus;
                break;
            default:
                return LStatus_FAIL;
        }
        // The three remaining kinds share this path and differ in the status register chosen
        // above. A zero value means no event came from this input, so nothing is logged, written
        // or reported.
        unsigned char value = 0;
        status = session.Read(Reg(reg), value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        if (value != 0)
        {
            OsServices::WriteMsg("%s-%s - Stream - Int:%x\n", fpga, pin, static_cast<unsigned int>(value));
            status = session.Write(Reg(reg), value);
            if (!VLN_ASSERT(status >= 0))
                return status;
            if (m_usInputKind == eInputHdmi20)
                NotifySourceChange();
            change = true;
        }
    }
    // The block above has ended, so its I2C session is closed before this notification runs. With
    // notify at 0 the caller still learns of the event through changed.
    if (change)
    {
        if (changed != nullptr)
            *changed = 1;
        if (notify != 0)
            NotifySourceChange();
    }
    return status;
}

// ---------------------------------------------------------------------------
// Capture pipeline

LStatus XDevDecoderFpgaLumettaUHD::InitColorSpaceConvertor(const XBuffer& surface, const tagLVideo_VidParam& timing)
{
    XI2cDevAuto session(RegisterDevice());
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(Reg(sc_uiRegConverter), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Translates the signal's colour space into the converter's source code. The codes do not
    // follow the order of the cases, and a space without a code is refused before anything is
    // written.
    unsigned char source = 0;
    switch (Field(timing, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT))
    {
        case LVideo_ColorSpace_RGB_FULL:
            source = 1;
            break;
        case LVideo_ColorSpace_RGB_LIMITED:
            source = 0;
            break;
        case LVideo_ColorSpace_YUV_BT709:
            source = 4;
            break;
        case LVideo_ColorSpace_YUV_BT601:
            source = 2;
            break;
        case LVideo_ColorSpace_YUV_BT601_FULL:
            source = 3;
            break;
        case LVideo_ColorSpace_YUV_BT2020:
            source = 5;
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_INVALID_PARAM;
    }
    const uint8_t space = surface.GetColorSpace();
    if (!VLN_ASSERT(space == XBuffer::sc_ucRgbSurface || space == XBuffer::sc_ucYuvSurface))
        return LStatus_INVALID_PARAM;
    // The target code depends on the capture surface alone: 1 for RGB, 3 for YUV. Another surface
    // kind was refused just above.
    const unsigned char target = space == XBuffer::sc_ucRgbSurface ? 1 : 3;
    const uint32_t depth = Field(timing, LVideo_VidParamFlag_COLOR_DEPTH_MASK, LVideo_VidParamFlag_COLOR_DEPTH_SHIFT);
    // A 16-bit signal has no depth code: reported, the register left as it is.
    if (!VLN_ASSERT(depth <= 2))
        return status;
    // The register packs depth in bits 0 and 1, source from bit 2 and target from bit 5. A BT.709
    // signal of depth code 1 going to an RGB surface gives 1 | 4 << 2 | 1 << 5, which is 0x31. The
    // depth check above keeps the depth code from spilling into the source field.
    value = static_cast<unsigned char>(depth | source << 2 | target << 5);
    status = session.Write(Reg(sc_uiRegConverter), value);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderFpgaLumettaUHD::Start()
{
    // Interrupts stay off while the pipeline comes up, and their results are not examined. The
    // order is external decoder, capture engine, plane separator, and each stage runs only if the
    // one before it succeeded.
    DisableInterrupts();
    ClearInterrupts();
    LStatus status = LStatus_OK;
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr)
        status = m_poExternalDecoder->GetVideoSide()->Start();
    if (status >= 0)
        status = CaptureEngine().Start(0, 0);
    if (status >= 0)
        status = EnablePlaneSeparator();
    if (!VLN_ASSERT(status >= 0))
    {
        // After a failure the started stages are stopped and interrupts are turned on again, so a
        // source change can still be noticed. The caller gets the first error, not the result of
        // this cleanup.
        StopAfterFailedStart();
        EnableInterrupts();
        return status;
    }
    return EnableInterrupts();
}

LStatus XDevDecoderFpgaLumettaUHD::SetInterleaveMode(int mode, int)
{
    XI2cDevAuto session(RegisterDevice());
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char bits = 0;
    LStatus status = LStatus_OK;
    // The mode argument matters for the HDMI/analog input alone, where 0 gives format bits 1 and
    // another value gives 0. SDI uses 0 and HDMI 2.0 uses 2 whatever is asked for.
    switch (m_usInputKind)
    {
        case eInputHdmiAnalog:
            bits = mode == 0 ? 0x01 : 0x00;
            break;
        case eInputDisplayPort:
        {
            unsigned char pixelMode = 0;
            status = session.Read(Reg(sc_uiRegDpPixelMode), pixelMode);
            if (!VLN_ASSERT(status >= 0))
                return status;
            // DisplayPort takes its format from the pixel mode in bits 4 and 5 of the register
            // just read: 0x25 gives 2.
            bits = static_cast<unsigned char>((pixelMode >> 4) & 0x03);
            break;
        }
        case eInputSdi:
            bits = 0;
            break;
        case eInputHdmi20:
            bits = 2;
            break;
        default:
            return LStatus_FAIL;
    }
    unsigned char value = 0;
    status = session.Read(Reg(sc_uiRegCaptureFormat), value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The format occupies the two low bits; the mask 0xFC keeps the rest of the register.
    status = session.Write(Reg(sc_uiRegCaptureFormat), static_cast<unsigned char>((value & 0xFC) | bits));
    VLN_ASSERT(status >= 0);
    return status;
}

int XDevDecoderFpgaLumettaUHD::IsInterleaveMode()
{
    XI2cDevAuto session(RegisterDevice());
    if (!VLN_ASSERT(session.IsOpened()))
        return 0;
    unsigned char value = 0;
    if (!VLN_ASSERT(session.Read(Reg(sc_uiRegCaptureFormat), value) >= 0))
        return 0;
    // Format bits 0 mean interleaved, matching what SetInterleaveMode writes for a nonzero mode on
    // the HDMI/analog input. A bus failure also returns 0, so a caller cannot tell it from a
    // non-interleaved format.
    return (value & 0x03) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Detection and InfoFrames

LStatus XDevDecoderFpgaLumettaUHD::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr)
        return m_poExternalDecoder->GetVideoSide()->GetDetectedVideoParameters(timing);
    // The whole record is copied under the lock, because DetectSourceOwn may replace it at the
    // same time. Before the first successful detection it holds the zeroed record from
    // construction. No bus access is made here.
    OsSpinLockGuard lock(Os(), m_poDetectedLock);
    timing = m_oDetected;
    return LStatus_OK;
}

LStatus XDevDecoderFpgaLumettaUHD::ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header)
{
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr)
        return m_poExternalDecoder->GetVideoSide()->ReadAviInfoFrameHeader(header);
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderFpgaLumettaUHD::ReadAviInfoFrameData(unsigned int size, unsigned char* data)
{
    if (m_poExternalDecoder != nullptr && m_poExternalDecoder->GetVideoSide() != nullptr)
        return m_poExternalDecoder->GetVideoSide()->ReadAviInfoFrameData(size, data);
    if (m_usInputKind != eInputHdmi20)
        return LStatus_UNSUPPORTED;
    // The video code goes into the caller's first byte: there must be one.
    if (!VLN_ASSERT(data != nullptr && size != 0))
        return LStatus_INVALID_PARAM;
    XI2cDevAuto session(RegisterDevice());
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char code = 0;
    const LStatus status = session.Read(Reg(sc_uiRegHdmi20AviCode), code);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // A code of 0 means there is nothing to hand over: the call succeeds and the caller's buffer
    // is left untouched, so the caller should preset it.
    if (code == 0)
        return status;
    // Only the first byte is filled and the top bit is dropped: 0x90 is returned as 0x10.
    data[0] = static_cast<unsigned char>(code & 0x7F);
    return LStatus_OK;
}

LStatus XDevDecoderFpgaLumettaUHD::DetectSource(int& valid, int& detected, tagLVideo_VidParam& timing)
{
    // The outputs are cleared here for both paths. DetectSourceOwn builds its SDI record on this
    // zeroed timing, and both paths use a zero size to mean that no source was found.
    valid = 0;
    detected = 0;
    timing = tagLVideo_VidParam();
    if (m_poExternalDecoder != nullptr)
        return DetectSourceExternal(valid, detected, timing);
    return DetectSourceOwn(valid, detected, timing);
}

LStatus XDevDecoderFpgaLumettaUHD::DetectSourceExternal(int& valid, int& detected, tagLVideo_VidParam& timing)
{
    LStatus status = DisableInterrupts();
    if (!VLN_ASSERT(status >= 0))
        return status;
    XIDecoderVideo* external = m_poExternalDecoder->GetVideoSide();
    if (!VLN_ASSERT(external != nullptr))
        return LStatus_FAIL;
    // The external decoder must know which signal type to look for before it is asked to detect.
    external->SetSignalType(GetSignalType());

    int externalValid = 0, externalDetected = 0;
    tagLVideo_VidParam externalTiming = {};
    LStatus result = external->DetectSource(externalValid, externalDetected, externalTiming);
    if (result >= 0 && externalDetected != 0)
    {
        // The external decoder's current mode is read so that the FPGA can be set to match it. If
        // a source is present but not valid in this mode, the opposite one is tried below: 1
        // becomes 0 and 0 becomes 1.
        const int mode = external->IsInterleaveMode() != 0 ? 1 : 0;
        bool take = true;
        if (externalValid != 0)
        {
            status = SetInterleaveMode(mode, 0);
            if (!VLN_ASSERT(status >= 0))
                return status;
        }
        else
        {
            status = external->SetInterleaveMode(1 - mode, 0);
            if (!VLN_ASSERT(status >= 0))
                return status;
            // The second attempt overwrites the first results. It is taken only when the source is
            // now both detected and valid; otherwise the caller's outputs keep their cleared
            // values.
            result = external->DetectSource(externalValid, externalDetected, externalTiming);
            take = result >= 0 && externalValid != 0 && externalDetected != 0;
            if (take)
            {
                status = SetInterleaveMode(1 - mode, 0);
                if (!VLN_ASSERT(status >= 0))
                    return status;
            }
        }
        if (take)
        {
            valid = externalValid;
            detected = externalDetected;
            timing = externalTiming;
        }
    }
    // Events raised while detection was running are dropped before enabling, so that probing the
    // source does not set off another source change.
    status = ClearInterrupts();
    if (status >= 0)
        status = EnableInterrupts();
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (timing.uiHActive == 0 || timing.uiVActive == 0)
        detected = 0;
    // The detection's own result is returned, so a failed detection is still reported after
    // interrupts have been restored.
    return result;
}

LStatus XDevDecoderFpgaLumettaUHD::DetectSourceOwn(int& valid, int& detected, tagLVideo_VidParam& timing)
{
    LStatus status = DisableInterrupts();
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Presence is assumed here and withdrawn at the end if the timing has no size, which is the
    // case when no lock was found.
    detected = 1;
    XI2cDevAuto session(RegisterDevice());
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;

    unsigned int statusReg = 0;
    unsigned char lockMask = 0;
    // Picks the lock register and the bits that must all be set. DisplayPort needs both bits of
    // 0x21, so 0x20 alone does not count. The HDMI/analog input has no entry: its register stays
    // 0, the loop below is skipped and no source is reported.
    switch (m_usInputKind)
    {
        case eInputHdmi20:
            statusReg = sc_uiRegHdmi20Status;
            lockMask = 0x20;
            break;
        case eInputSdi:
            statusReg = sc_uiRegSdiStatus;
            lockMask = 0x10;
            break;
        case eInputDisplayPort:
            statusReg = sc_uiRegDpStatus;
            lockMask = 0x21;
            break;
        default:
            break;
    }
    unsigned char lock = 0;
    bool locked = false;
    // A busy read loop, as the FPGA raises the lock within a few reads.
    for (unsigned int read = 0; statusReg != 0 && read < sc_uiLockReads && !locked; ++read)
    {
        status = session.Read(Reg(statusReg), lock);
        if (!VLN_ASSERT(status >= 0))
            return status;
        locked = (lock & lockMask) == lockMask;
        valid = locked ? 1 : 0;
    }

    if (locked && m_usInputKind == eInputSdi)
    {
        tagLVideo_VidParam sdi = timing;
        unsigned char format = 0;
        status = session.Read(Reg(sc_uiRegSdiFormat), format);
        if (!VLN_ASSERT(status >= 0))
            return status;
        // Bits 1 to 3 of the lock byte tell the large formats apart: 0x08, 0x0A and 0x0C count as
        // uhd, but only 0x08 as uhd4096. A lock byte of 0x3A with format 0xB0 is therefore
        // 3840x2160, progressive, at 60 Hz.
        const bool uhd = (lock & 0x0E) == 0x0C || (lock & 0x0C) == 0x08;
        const bool uhd4096 = (lock & 0x0E) == 0x08;
        LVideo_ColorSpace space = static_cast<LVideo_ColorSpace>(
            Field(sdi, LVideo_VidParamFlag_COLOR_SPACE_MASK, LVideo_VidParamFlag_COLOR_SPACE_SHIFT));
        const auto set = [&sdi, &space](uint32_t width, uint32_t height, uint32_t clock, LVideo_ColorSpace cs)
        {
            sdi.uiHActive = width;
            sdi.uiVActive = height;
            sdi.uiPixelClockKHz = clock;
            space = cs;
        };
        // The low nibble gives the picture size. An unknown code leaves the size at zero, so the
        // source ends up valid but not detected. The colour space is held aside and applied by
        // SetColor afterwards.
        switch (format & 0x0F)
        {
            case 0:
                if (uhd)
                    set(3840, 2160, 594000, LVideo_ColorSpace_YUV_BT2020);
                else
                    set(1920, 1080, 148500, LVideo_ColorSpace_YUV_BT709);
                break;
            case 1:
                set(1280, 720, 74250, LVideo_ColorSpace_YUV_BT709);
                break;
            case 2:
                if (uhd4096)
                    set(4096, 2160, 594000, LVideo_ColorSpace_YUV_BT2020);
                else
                    set(2048, 1080, 174250, LVideo_ColorSpace_YUV_BT2020);
                break;
            case 8:
                set(720, 486, 15730, LVideo_ColorSpace_YUV_BT601);
                break;
            case 9:
                set(720, 576, 15630, LVideo_ColorSpace_YUV_BT601);
                break;
            default:
                break;
        }
        SetColor(sdi, true, space, LVideo_ChromaSubSampling_422);
        // The high nibble gives the rate, and several pairs of codes share one whole number, such
        // as 2 and 3 for 24. An unknown code leaves the rate at 0.
        switch (format >> 4)
        {
            case 2:
            case 3:
                sdi.uiVRateHz = 24;
                break;
            case 4:
            case 8:
                sdi.uiVRateHz = 48;
                break;
            case 5:
                sdi.uiVRateHz = 25;
                break;
            case 6:
            case 7:
                sdi.uiVRateHz = 30;
                break;
            case 9:
                sdi.uiVRateHz = 50;
                break;
            case 10:
            case 11:
                sdi.uiVRateHz = 60;
                break;
            default:
                break;
        }
        // The bit has the inverse sense: set means progressive, clear means interlaced.
        if ((lock & 0x20) == 0)
            sdi.uiFlags |= LVideo_VidParamFlag_INTERLACED;
        timing = sdi;
        OsSpinLockGuard guard(Os(), m_poDetectedLock);
        m_oDetected = sdi;
    }
    else if (locked && (m_usInputKind == eInputHdmi20 || m_usInputKind == eInputDisplayPort))
    {
        unsigned char measure = 0;
        uint32_t count = 0;
        status = session.Read(Reg(sc_uiRegMeasure), measure);
        if (status >= 0)
            status = ReadValue(session, Reg(sc_uiRegPixelCount), 4, count);
        if (!VLN_ASSERT(status >= 0))
            return status;
        CLVidParamTiming record;
        record.SetPixelClockInKiloHz(PixelClockFromCount(count));
        // The interlaced bit sits at a different place in each kind's status byte. The byte used
        // is the one from the read that found the lock.
        const bool interlaced = m_usInputKind == eInputDisplayPort ? (lock & 0x08) != 0 : (lock & 0x04) != 0;
        unsigned char sync = 0;
        status = session.Read(Reg(sc_uiRegSyncStatus), sync);
        uint32_t h[4] = {0, 0, 0, 0};
        uint32_t v[4] = {0, 0, 0, 0};
        uint32_t rate = 0;
        // Four 16-bit values lie two registers apart, in the order front porch, sync, back porch,
        // active. The first failed read ends this loop and skips the ones after it, so one check
        // covers the whole group.
        for (unsigned int i = 0; i < 4 && status >= 0; ++i)
            status = ReadValue(session, Reg(sc_uiRegHTiming) + 2 * i, 2, h[i]);
        for (unsigned int i = 0; i < 4 && status >= 0; ++i)
            status = ReadValue(session, Reg(sc_uiRegVTiming) + 2 * i, 2, v[i]);
        if (status >= 0)
            status = ReadValue(session, Reg(sc_uiRegVRate), 2, rate);
        if (!VLN_ASSERT(status >= 0))
            return status;
        record.SetHorizontalPolarityPositive((sync & 0x08) != 0 ? 1 : 0);
        record.SetVerticalPolarityPositive((sync & 0x04) != 0 ? 1 : 0);
        record.SetInterlaced(interlaced ? 1 : 0);
        record.SetHorizontalFrontPorch(h[0]);
        record.SetHorizontalSync(h[1]);
        record.SetHorizontalBackPorch(h[2]);
        record.SetHorizontalActive(h[3]);
        record.SetVerticalFrontPorch(v[0]);
        record.SetVerticalSync(v[1]);
        record.SetVerticalBackPorch(v[2]);
        // For an interlaced signal the active lines are counted per field and the rate in fields:
        // 540 lines at 60 become 1080 lines at 30. The porches and sync are stored as read.
        record.SetVerticalActive(interlaced ? 2 * v[3] : v[3]);
        record.SetHorizontalRateInKiloHz(record.ComputeHorizontalRateInKiloHz());
        record.SetVerticalRateInHz(interlaced ? rate / 2 : rate);
        tagLVideo_VidParam measured = *record.GetLVideoVidParam();

        unsigned char color = 0;
        if (m_usInputKind == eInputHdmi20)
        {
            status = session.Read(Reg(sc_uiRegHdmi20ColorFormat), color);
            if (!VLN_ASSERT(status >= 0))
                return status;
            // HDMI 2.0 derives the YUV colour space from the width: up to 720 BT.601, up to 1920
            // BT.709, wider BT.2020. So 1280 gives BT.709 and 3840 gives BT.2020. It is not used
            // for an RGB signal.
            LVideo_ColorSpace space = LVideo_ColorSpace_YUV_BT2020;
            if (measured.uiHActive <= 720)
                space = LVideo_ColorSpace_YUV_BT601;
            else if (measured.uiHActive <= 1920)
                space = LVideo_ColorSpace_YUV_BT709;
            static constexpr LVideo_ChromaSubSampling sc_aeChroma[] = {
                LVideo_ChromaSubSampling_444, LVideo_ChromaSubSampling_444, LVideo_ChromaSubSampling_422,
                LVideo_ChromaSubSampling_420};
            // Kind 0 is RGB; the others index the table, so 2 gives 4:2:2 and 3 gives 4:2:0.
            const unsigned int kind = color & 0x03;
            if (kind == 0)
                SetColor(measured, false, LVideo_ColorSpace_RGB_FULL, LVideo_ChromaSubSampling_444);
            else
                SetColor(measured, true, space, sc_aeChroma[kind]);
        }
        else
        {
            status = session.Read(Reg(sc_uiRegDpColorFormat), color);
            if (!VLN_ASSERT(status >= 0))
                return status;
            const LVideo_ColorSpace space =
                (color & 0x10) != 0 ? LVideo_ColorSpace_YUV_BT709 : LVideo_ColorSpace_YUV_BT601;
            // Bits 1 and 2 hold the format, and bit 4 the colour space for YUV. A byte of 0x12 is
            // 4:2:2 in BT.709. Codes 0 and 3 are both taken as full-range RGB.
            switch ((color >> 1) & 0x03)
            {
                case 1:
                    SetColor(measured, true, space, LVideo_ChromaSubSampling_422);
                    break;
                case 2:
                    SetColor(measured, true, space, LVideo_ChromaSubSampling_444);
                    break;
                default:
                    SetColor(measured, false, LVideo_ColorSpace_RGB_FULL, LVideo_ChromaSubSampling_444);
                    break;
            }
        }
        timing = measured;
        // The caller's copy is filled first; the lock covers just the update of the stored record
        // that GetDetectedVideoParameters reads.
        OsSpinLockGuard guard(Os(), m_poDetectedLock);
        m_oDetected = measured;
    }

    status = ClearInterrupts();
    if (status >= 0)
        status = EnableInterrupts();
    // Without a lock the timing is still zeroed, so the call can succeed and report that nothing
    // was detected.
    if (timing.uiHActive == 0 || timing.uiVActive == 0)
        detected = 0;
    return status;
}
