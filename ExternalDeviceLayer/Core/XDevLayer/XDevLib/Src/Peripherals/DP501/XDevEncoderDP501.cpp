/*
 * Drives the DP501 through three register pages on one I2C bus and keeps its timing, power state
 * and cached monitor information in step with the chip. Enable validates a request, ApplyParam
 * powers the chip if needed and runs the full PowerOn sequence when the timing changed, and the
 * requested state is then set; the new values are stored only after success. The sequences rely on
 * the recursive driver mutex, taken by the interface operations. Where the interrupt line must
 * stop, StopInterrupt has to run before that mutex is taken.
 */
#include "XDevEncoderDP501.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDdcThruDP501.h"
#include "XDevEncoderDP501Private.h"
#include "XIoVirtPinDp.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XVidParamFlags.h"
#include "XVideoOut.h"

namespace
{

const uint32_t sc_auiAudioFormats[] = {0x1108, 0x1109, 0x110A, 0x110C, 0x110D, 0x110E, 0x110F};

using XVidParamFlags::ChromaOf;
using XVidParamFlags::DepthOf;

uint32_t ColorSpaceOf(const tagLVideo_VidParam& vidParam)
{
    return (vidParam.uiFlags & LVideo_VidParamFlag_COLOR_SPACE_MASK) >> LVideo_VidParamFlag_COLOR_SPACE_SHIFT;
}

// Compares as unsigned 32-bit values, so one helper serves lists of different enum types.
template <class TYPE> int IsIn(const CMArray<TYPE, TYPE const&>& list, uint32_t value)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (static_cast<uint32_t>(list[i]) == value)
            return 1;
    return 0;
}

} // namespace

const uint32_t XDevEncoderDP501::sc_auiMaxPixClockTable[2][4] = {{45000, 85000, 125000, 165000},
                                                                 {85000, 165000, 248000, 340000}};

// The getters look only at the valid flags; the types are reset as well so that no stale value
// stays behind a cleared flag.
void XDevEncoderDP501::XCachedInfo::Clear()
{
    m_bMonitorValid = m_bDongleValid = m_bCableValid = 0;
    m_eMonitor = eMonitorUndetermined;
    m_eDongle = eDongleUndetermined;
    m_eCable = eCableUndetermined;
}

// Returns 0 and leaves the caller's variable untouched when nothing is cached, so the result must
// be tested before the type is used.
int XDevEncoderDP501::XCachedInfo::GetMonitorType(EDPMonitorType& type) const
{
    if (!m_bMonitorValid)
        return 0;
    type = m_eMonitor;
    return 1;
}

int XDevEncoderDP501::XCachedInfo::GetDongleType(EDPDongleType& type) const
{
    if (!m_bDongleValid)
        return 0;
    type = m_eDongle;
    return 1;
}

int XDevEncoderDP501::XCachedInfo::GetCableType(EDPCableType& type) const
{
    if (!m_bCableValid)
        return 0;
    type = m_eCable;
    return 1;
}

// The bus and page 0 members must be set before the body runs, because the DDC object created
// there fetches both from this encoder in its own constructor.
XDevEncoderDP501::XDevEncoderDP501(XServices& services, XI2c& bus, unsigned int frequencyHz, unsigned int page0Address,
                                   unsigned int page1Address, unsigned int page2Address, XIoPinCtrl& powerCtrl,
                                   XIoPin* interruptPin, XVideoOut* videoOut)
    : m_poServices(&services), m_poInterruptMgr(services.m_poInterruptMgr),
      m_poOs(services.m_poServicesCore != nullptr ? services.m_poServicesCore->m_poOs : nullptr), m_poBus(&bus),
      m_oPage0(bus, page0Address, 1, frequencyHz), m_oPage1(bus, page1Address, 1, frequencyHz),
      m_oPage2(bus, page2Address, 1, frequencyHz), m_poPowerCtrl(&powerCtrl), m_poInterruptPin(interruptPin),
      m_poVideoOut(videoOut), m_hDriverMutex(nullptr), m_uiMaxPixClockKHz(sc_uiDefaultMaxPixClockKHz),
      m_iDpcdReadState(2), m_bPowered(0), m_eSignalType(static_cast<LVideo_SignalType>(32)),
      m_eAudioSignalType(static_cast<LAudio_SignalType>(48)), m_ePowerState(static_cast<LVideoOut_PowerState>(0)),
      m_poDdc(nullptr), m_poVirtPin(nullptr)
{
    m_poVideoInterface = this;
    m_poAudioInterface = this;
    ZeroVidParam();
    // The checks short-circuit: the mutex is created only once an OS object is known to exist. An
    // early return leaves both helper pointers null, which the destructor can delete without harm.
    if (!VLN_ASSERT(XDevEncoder::IsValid() && m_poOs != nullptr) || !VLN_ASSERT(m_poOs->Mutex_Create(m_hDriverMutex)))
    {
        m_bIsValid = 0;
        return;
    }
    m_poDdc = new XDdcThruDP501("DDC_" + bus.GetName() + "_DP501", *this);
    SetDdcBus(m_poDdc);
    m_poVirtPin = new XIoVirtPinDp(*m_poOs, "VirtIo_" + bus.GetName(), *this);
    SetHotPlugPin(m_poVirtPin);

    AddSupportedSignalType(static_cast<LVideo_SignalType>(32));
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_444);
    AddSupportedChromaSubSampling(LVideo_ChromaSubSampling_422);
    AddSupportedColorDepth(LVideo_ColorDepth_8);
    AddSupportedColorDepth(LVideo_ColorDepth_10);
    AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(48));
    for (uint32_t format : sc_auiAudioFormats)
        AddSupportedAudioFormat(static_cast<LAudioFormat>(format));

    if (m_poInterruptPin != nullptr)
    {
        // A pin without an interrupt manager, or one whose handler can't be added, makes the whole
        // encoder invalid. The line itself is switched on later, by PowerEnable.
        if (!VLN_ASSERT(m_poInterruptMgr != nullptr) ||
            !VLN_ASSERT(m_poInterruptPin->AddInterruptHandler(*m_poInterruptMgr) >= 0))
        {
            m_bIsValid = 0;
            return;
        }
        m_poInterruptPin->SetInterruptCallBack(ReceiveHpdInterrupt, this, 1);
        m_poInterruptPin->SetInterruptPolarity(XIoPin::ePolarityActiveLow);
    }
    // Takes over a chip that is already powered, so that ApplyParam doesn't run PowerEnable on it
    // again.
    m_bPowered = m_poPowerCtrl->IsPowerEnable();
}

XDevEncoderDP501::~XDevEncoderDP501()
{
    // The handler goes first, since its callback works on this object; the mutex goes last, after
    // the helpers that lock it.
    if (m_poInterruptPin != nullptr && m_poInterruptMgr != nullptr && m_hDriverMutex != nullptr)
        m_poInterruptPin->RemoveInterruptHandler();
    delete m_poDdc;
    delete m_poVirtPin;
    if (m_hDriverMutex != nullptr)
        m_poOs->Mutex_Destroy(m_hDriverMutex);
}

// ApplyParam compares the stored timing byte by byte with memcmp, so the whole structure is
// cleared. Any timing that isn't all zero then counts as changed and is programmed in full.
void XDevEncoderDP501::ZeroVidParam()
{
    std::memset(&m_oVidParam, 0, sizeof(m_oVidParam));
}

// Any value other than ePage0 and ePage1 selects page 2.
XI2cDev& XDevEncoderDP501::Page(EPage page)
{
    return page == ePage0 ? m_oPage0 : (page == ePage1 ? m_oPage1 : m_oPage2);
}

LStatus XDevEncoderDP501::ReadReg(EPage page, unsigned int reg, uint8_t& value)
{
    XI2cDevAuto session(Page(page));
    return session.Read(reg, value);
}

LStatus XDevEncoderDP501::WriteReg(EPage page, unsigned int reg, uint8_t value)
{
    XI2cDevAuto session(Page(page));
    return session.Write(reg, value);
}

namespace
{

// Read, clear and set bits, write back in one session; an unchanged value is
// written again only when asked.
LStatus ModifyDp501Reg(XI2cDev& page, unsigned int reg, uint8_t clear, uint8_t set, bool writeUnchanged)
{
    XI2cDevAuto session(page);
    uint8_t value = 0;
    LStatus status = session.Read(reg, value);
    // Without this return, a failed read would write back a value built from 0 and wipe the bits
    // meant to be kept.
    if (status < 0)
        return status;
    // Bits are cleared before they are set, so a bit in both masks ends up set. With value 0x37,
    // clear 0xFE and set 0x09, 0x37 becomes 0x01 and then 0x09.
    const uint8_t changed = static_cast<uint8_t>((value & ~clear) | set);
    return changed == value && !writeUnchanged ? status : session.Write(reg, changed);
}

} // namespace

LStatus XDevEncoderDP501::ModifyReg(EPage page, unsigned int reg, uint8_t clear, uint8_t set)
{
    return ModifyDp501Reg(Page(page), reg, clear, set, true);
}

LStatus XDevEncoderDP501::ModifyRegWhenChanged(EPage page, unsigned int reg, uint8_t clear, uint8_t set)
{
    return ModifyDp501Reg(Page(page), reg, clear, set, false);
}

// ---------------------------------------------------------------------------
// Power control.

LStatus XDevEncoderDP501::PowerEnable()
{
    // The interrupt goes on before the power, so a hot plug raised as the chip starts isn't
    // missed.
    if (m_poInterruptPin != nullptr)
        VLN_STEP(m_poInterruptPin->SetInterruptState(1));
    VLN_STEP(m_poPowerCtrl->Enable());
    m_bPowered = 1;
    // Gives the chip 10 ms after power-on before the caller's first register access.
    OsServices::WaitMicroSeconds(10000);
    return LStatus_OK;
}

// Stopping the line's interrupt waits for a handling in progress, and the
// handling takes the driver mutex: the line is stopped first, and only then
// is the mutex taken for the power-down.
LStatus XDevEncoderDP501::StopInterrupt()
{
    // A board without an interrupt pin has no handling to wait for, so the power operations carry
    // on.
    if (m_poInterruptPin == nullptr)
        return LStatus_OK;
    const LStatus status = m_poInterruptPin->SetInterruptState(0);
    if (!VLN_ASSERT(status >= 0))
    {
        // The power-down ends here with the chip as it was. A stop that
        // failed may have stopped the line halfway (a board line's handler
        // off, its enable bit not written): as after a failed power control.
        ResumeInterrupt();
        return status;
    }
    return LStatus_OK;
}

// The chip stays powered, and its interrupt is on whenever it is: the line
// goes on again (which waits for nothing), so the next hot plug is handled.
// The chip keeps its line low until its status is cleared, and the host's pin
// interrupt fires on an edge: what it raised while the line was off (that run
// dropped by the stop) is served here, under the driver mutex the handling
// takes, or no later hot plug would reach the host.
void XDevEncoderDP501::ResumeInterrupt()
{
    // StopInterrupt calls this without the driver mutex, so the flag is read with an atomic load.
    if (m_bPowered.load() == 0 || m_poInterruptPin == nullptr)
        return;
    VLN_ASSERT(m_poInterruptPin->SetInterruptState(1) >= 0);
    // Passes the low state that an active-low interrupt would report, so the handler takes its
    // usual path.
    HandleInterrupt(*m_poInterruptPin, XIoPin::eStateLow);
}

// The caller must have stopped the interrupt and must hold the driver mutex. Success wipes the
// cached types and the stored timing, so a caller that wants the timing back has to save it first,
// as XDdcThruDP501::RepairTransmitter does.
LStatus XDevEncoderDP501::PowerDown()
{
    const LStatus status = m_poPowerCtrl->Disable();
    if (!VLN_ASSERT(status >= 0))
    {
        // The chip stays powered: the line stopped before the mutex was
        // taken goes on again.
        ResumeInterrupt();
        return status;
    }
    m_oCachedInfo.Clear();
    ZeroVidParam();
    m_bPowered = 0;
    OsServices::WaitMicroSeconds(10000);
    return LStatus_OK;
}

// If the power-down fails, the chip is still powered with its state kept, and the power-up is not
// attempted.
LStatus XDevEncoderDP501::PowerRestart()
{
    VLN_STEP(PowerDown());
    return PowerEnable();
}

LStatus XDevEncoderDP501::PowerDisable()
{
    VLN_STEP(StopInterrupt());
    DP501_LOCK(*this);
    return PowerDown();
}

LStatus XDevEncoderDP501::PowerReset()
{
    VLN_STEP(StopInterrupt());
    DP501_LOCK(*this);
    return PowerRestart();
}

// Bit 4 of TOPCFG4 works as a power-down bit: it is cleared here and set by PowerOffDP501, while
// the other bits keep their values. For example, 0x19 becomes 0x09.
LStatus XDevEncoderDP501::PowerOnDP501()
{
    RegDP_P0_TOPCFG4 reg;
    VLN_STEP(ModifyReg(ePage0, reg.sc_uiSubAddress, 0x10, 0x00));
    return LStatus_OK;
}

LStatus XDevEncoderDP501::PowerOffDP501()
{
    RegDP_P0_TOPCFG4 reg;
    VLN_STEP(ModifyReg(ePage0, reg.sc_uiSubAddress, 0x00, 0x10));
    return LStatus_OK;
}

LStatus XDevEncoderDP501::EnableMainLink()
{
    return PowerOnDP501();
}

LStatus XDevEncoderDP501::DisableMainLink()
{
    return PowerOffDP501();
}

// A full reset stops the interrupt before locking, as PowerDisable does. If that stop fails, the
// power-down is skipped, but the stored state is still reset and the failure is returned.
// Otherwise only the stored state changes and the chip isn't touched.
LStatus XDevEncoderDP501::Reset(int full)
{
    LStatus status = full != 0 ? StopInterrupt() : LStatus_OK;
    DP501_LOCK(*this);
    if (full != 0 && status >= 0)
        status = PowerDown();
    // The first supported type is the default; 0xFFFFFFFF marks an empty list.
    m_eSignalType = m_aeSupportedSignalTypes.GetCount() > 0 ? m_aeSupportedSignalTypes[0]
                                                            : static_cast<LVideo_SignalType>(0xFFFFFFFFu);
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    ZeroVidParam();
    return status;
}

// ---------------------------------------------------------------------------
// Interface operations.

LStatus XDevEncoderDP501::ValidatePowerState(LVideoOut_PowerState powerState) const
{
    // Exactly one of the five lowest bits must be set, so combinations such as 3 are refused. So
    // is 0, the off state, which callers reach through Disable and not through Enable.
    switch (static_cast<uint32_t>(powerState))
    {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return LStatus_OK;
    default:
        return LStatus_INVALID_PARAM;
    }
}

int XDevEncoderDP501::ValidateVidParam(const tagLVideo_VidParam& vidParam) const
{
    // The limit is inclusive: a clock equal to it passes.
    return vidParam.uiPixelClockKHz <= m_uiMaxPixClockKHz.load() ? 1 : 0;
}

LStatus XDevEncoderDP501::Validate(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                                   LVideoOut_PowerState powerState) const
{
    if (!IsIn(m_aeSupportedSignalTypes, type) || !ValidateVidParam(vidParam) || ValidatePowerState(powerState) < 0 ||
        !IsIn(m_aeSupportedChromaSubSamplings, ChromaOf(vidParam)) || !IsIn(m_aeSupportedColorDepths, DepthOf(vidParam)))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

// The timing is stored only at the end. A new timing whose programming failed therefore still
// differs from the stored one, and the next attempt runs the full sequence again.
LStatus XDevEncoderDP501::Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                                 LVideoOut_PowerState powerState)
{
    DP501_LOCK(*this);
    VLN_STEP(Validate(type, vidParam, powerState));
    VLN_STEP(ApplyParam(vidParam, powerState, 0));
    // Only an HDMI monitor gets an AVI InfoFrame. It is built from the new timing, not the stored
    // one, which is updated only below.
    if (GetMonitorType() == eMonitorHdmi)
    {
        if (!VLN_ASSERT(BuildAviInfoframe(vidParam)))
            return LStatus_FAIL;
        VLN_STEP(ConfigureAviInfoframe());
    }
    m_ePowerState = powerState;
    m_oVidParam = vidParam;
    m_eSignalType = type;
    return LStatus_OK;
}

LStatus XDevEncoderDP501::Disable()
{
    DP501_LOCK(*this);
    // The stored timing equals itself, so ApplyParam skips the power-on sequence and link training
    // and goes straight to switching the output off.
    VLN_STEP(ApplyParam(m_oVidParam, static_cast<LVideoOut_PowerState>(0), 0));
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    m_eSignalType = static_cast<LVideo_SignalType>(32);
    return LStatus_OK;
}

LStatus XDevEncoderDP501::SetPowerState(LVideoOut_PowerState powerState)
{
    DP501_LOCK(*this);
    // State 0 means that no output is enabled, so there is no timing to apply the new state to.
    if (static_cast<uint32_t>(m_ePowerState) == 0)
        return LStatus_FAIL;
    // Enable writes m_oVidParam, so it gets a copy and not a reference to the member it changes.
    const tagLVideo_VidParam vidParam = m_oVidParam;
    return Enable(m_eSignalType, vidParam, powerState);
}

LStatus XDevEncoderDP501::GetPowerState(LVideoOut_PowerState& powerState) const
{
    powerState = m_ePowerState;
    return LStatus_OK;
}

LStatus XDevEncoderDP501::RestoreState()
{
    DP501_LOCK(*this);
    const tagLVideo_VidParam vidParam = m_oVidParam;
    // The timing passed is the stored one and would count as unchanged; force makes ApplyParam
    // program it anyway, which a chip that lost its registers in a power cycle needs.
    return ApplyParam(vidParam, m_ePowerState, 1);
}

// ---------------------------------------------------------------------------
// Output sequences.

LStatus XDevEncoderDP501::ApplyParam(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState, int force)
{
    if (!m_bPowered.load())
        VLN_STEP(PowerEnable());
    if (!VLN_ASSERT(m_bPowered.load()))
        return LStatus_FAIL;
    const uint32_t state = static_cast<uint32_t>(powerState);
    // State 1 always runs the full sequence, link training included, even for an unchanged timing.
    // Going from 1 to 2 with the same timing skips it and only rewrites the link state.
    if (state == 1 || force != 0 || std::memcmp(&vidParam, &m_oVidParam, sizeof(vidParam)) != 0)
    {
        VLN_STEP(PowerOnDP501());
        VLN_STEP(PowerOn(vidParam));
    }
    switch (state)
    {
    case 0:
    case 4:
    case 8:
    case 16:
        VLN_STEP(DisableDP501Output());
        return PowerOffDP501();
    case 2:
        // With an unchanged timing the block above was skipped, and an earlier state 4, 8 or 16
        // left the chip powered off. Its power-down bit must be cleared before the link state is
        // written.
        VLN_STEP(PowerOnDP501());
        return Blank(0);
    case 1:
        return UnBlank();
    default:
        VLN_ASSERT(!"power state");
        return LStatus_INVALID_PARAM;
    }
}

// Needs a determined monitor type, because that picks the path: link training for DisplayPort,
// plain mode setup for DVI and HDMI. The output is switched off first, so the registers change
// while nothing is being sent.
LStatus XDevEncoderDP501::PowerOn(const tagLVideo_VidParam& vidParam)
{
    const EDPMonitorType monitor = GetMonitorType();
    if (!VLN_ASSERT(monitor != eMonitorUndetermined))
        return LStatus_FAIL;
    VLN_STEP(DisableDP501Output());
    if (monitor == eMonitorDp)
    {
        uint8_t sinkControl = 0;
        // Only a low field of 2 is changed, to 1, and the upper six bits are kept. A failed read
        // skips the change and doesn't stop the sequence.
        if (DPCDAccess(RegDPCD_REG_SINK_CONTROL_FIELD, 1, 9, &sinkControl) >= 0 && (sinkControl & 0x03) == 2)
        {
            sinkControl = static_cast<uint8_t>((sinkControl & ~0x03) | 0x01);
            DPCDAccess(RegDPCD_REG_SINK_CONTROL_FIELD, 1, 8, &sinkControl); // outcome ignored
        }
    }
    // Besides loading the base registers, this undoes the power-down bit that DisableDP501Output
    // has just set.
    VLN_STEP(InitPowerOn(&vidParam));
    if (monitor == eMonitorDp)
    {
        LStatus status = LStatus_FAIL;
        // Makes up to three attempts, each starting over from the mode setup. A failed step skips
        // the rest of its attempt, and after the third the last failure is returned.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            status = ConfigureDP501forDPMode();
            if (status >= 0)
                status = WaitDPCDReadFinished();
            if (status >= 0)
                status = ResetDll();
            if (status >= 0)
                status = PerformLinkTraining(vidParam);
            if (status >= 0)
                break;
        }
        if (status < 0)
        {
            OsServices::WriteMsg("XDevEncoderDP501 | Perform LinkTraining failed!\n");
            VLN_ASSERT(!"link training");
            return status;
        }
    }
    else if (monitor == eMonitorDvi || monitor == eMonitorHdmi)
    {
        VLN_STEP(ConfigureDP501ForDVIHDMIMode());
        VLN_STEP(ResetDll());
    }
    return InitVideoMode(vidParam);
}

// A null timing means the stored one. The DDC pass-through uses this after it has just powered the
// chip, when there is no new timing to apply.
LStatus XDevEncoderDP501::InitPowerOn(const tagLVideo_VidParam* vidParam)
{
    const tagLVideo_VidParam& timing = vidParam != nullptr ? *vidParam : m_oVidParam;
    // Fails for an undetermined monitor, so the mode chosen below rests on a known type.
    VLN_STEP(Blank(0));
    const uint8_t dpMode = GetMonitorType() == eMonitorDp ? 0x08 : 0x00;
    // Mask 0xFE keeps only bit 0, which is then set, so the register ends as exactly 0x09 for
    // DisplayPort and 0x01 otherwise. Bit 4 is cleared on the way. XDdcThruDP501::Open clears bit
    // 0 again, so it must call this before it sets up its pass-through.
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_TOPCFG4::sc_uiSubAddress, 0xFE, static_cast<uint8_t>(0x01 | dpMode)));
    // Clears bits 7, 3 and 0, sets bits 5 and 1 and keeps bits 6, 4 and 2: 0xDD becomes 0x76. Bit
    // 1 is the other one a DDC pass-through clears while open.
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_TOPCFG0::sc_uiSubAddress, 0x89, 0x22));
    // The value has bit 5 set, the bit InitVideoMode tests before it writes the MISC register.
    VLN_STEP(WriteReg(ePage0, RegDP_P0_VCAPCTRL3::sc_uiSubAddress, 0x30));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_HPDCTL0::sc_uiSubAddress, 0xA9));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_CTRL1::sc_uiSubAddress, 0x32));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_AUXCTRL1::sc_uiSubAddress, 0x20));
    VLN_STEP(ModifyReg(ePage0, RegDP_P0_HPD2_IRQ_CTRL::sc_uiSubAddress, 0x00, 0x30));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_LINK_CTRL0::sc_uiSubAddress, 0xC2));
    const uint32_t depth = DepthOf(timing);
    // Only depth codes 0 and 1 have a capture setting below; any other code ends the sequence
    // here.
    if (!VLN_ASSERT(depth <= 1))
        return LStatus_FAIL;
    VLN_STEP(WriteReg(ePage0, RegDP_P0_VCAPCTRL0::sc_uiSubAddress, depth == 0 ? 0x01 : 0x09));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_I2CTOAUX_RELENGHT::sc_uiSubAddress, 0xF0));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_AUXCMD_OPT2::sc_uiSubAddress, 0x07));
    VLN_STEP(WriteReg(ePage0, 0x02, 0xB6));
    VLN_STEP(WriteReg(ePage0, RegDP_P0_AUXIRQ_CTRL::sc_uiSubAddress, 0xA3));
    return LStatus_OK;
}

// Builds the MISC value from the timing's flags. A YUV 4:2:2 timing with colour space 2 and depth
// code 0 gives 0x01 + 0x02 + 0x10 + 0x20 = 0x33; an RGB timing with depth code 1 gives 0x41.
LStatus XDevEncoderDP501::InitVideoMode(const tagLVideo_VidParam& vidParam)
{
    RegDP_P0_VCAPCTRL3 capture;
    VLN_STEP(Read(ePage0, capture));
    // With bit 5 clear the register is left as it is, and that counts as success.
    if ((capture.m_ucValue & 0x20) == 0)
        return LStatus_OK;
    uint8_t misc = 0x01;
    // An RGB timing leaves bits 1, 2 and 4 clear, and its chroma field isn't looked at. For YUV,
    // 4:2:0 is refused.
    if ((vidParam.uiFlags & LVideo_VidParamFlag_YUV) != 0)
    {
        const uint32_t chroma = ChromaOf(vidParam);
        if (chroma == LVideo_ChromaSubSampling_444)
            misc |= 0x04;
        else if (chroma == LVideo_ChromaSubSampling_422)
            misc |= 0x02;
        else
        {
            VLN_ASSERT(!"chroma subsampling");
            return LStatus_INVALID_PARAM;
        }
        if (ColorSpaceOf(vidParam) != 3)
            misc |= 0x10;
    }
    const uint32_t depth = DepthOf(vidParam);
    if (depth == 0)
        misc |= 0x20;
    else if (depth == 1)
        misc |= 0x40;
    else
    {
        VLN_ASSERT(!"colour depth");
        return LStatus_INVALID_PARAM;
    }
    RegDP_P0_MISC reg(misc);
    VLN_STEP(Write(ePage0, reg));
    return LStatus_OK;
}

// Acts on the link state only for a DisplayPort monitor. DVI and HDMI succeed with nothing
// written, while an undetermined monitor fails, and with it the sequence that called this.
LStatus XDevEncoderDP501::Blank(int blank)
{
    const EDPMonitorType monitor = GetMonitorType();
    if (monitor == eMonitorUndetermined)
        return LStatus_FAIL;
    if (monitor != eMonitorDp)
        return LStatus_OK;
    // The two values differ only in bit 7, which DisableDP501Output pulses.
    RegDP_P0_LINK_STATE_CTRL reg(blank != 0 ? 0x8A : 0x0A);
    return Write(ePage0, reg);
}

LStatus XDevEncoderDP501::UnBlank()
{
    const EDPMonitorType monitor = GetMonitorType();
    if (monitor == eMonitorUndetermined)
        return LStatus_FAIL;
    if (monitor != eMonitorDp)
        return LStatus_OK;
    RegDP_P0_LINK_STATE_CTRL reg(0x09);
    return Write(ePage0, reg);
}

// Writes 0x8A and then 0x0A, pulsing bit 7 of the link state, before the chip is powered off; the
// 1 ms wait lets the output stop before the caller goes on. For DVI and HDMI only the power-off
// and the wait have an effect.
LStatus XDevEncoderDP501::DisableDP501Output()
{
    VLN_STEP(Blank(1));
    VLN_STEP(Blank(0));
    VLN_STEP(DisableMainLink());
    OsServices::WaitMicroSeconds(1000);
    return LStatus_OK;
}
