/*
 * Controls an I2C audio converter as an audio-only decoder with one signal type and one format.
 * Starts and stops are counted under a mutex: the first start powers the converter up and then
 * sets its clock and serial registers, and the last stop powers it down. Register changes are
 * read-modify-write within one I2C session, so fields that are not named keep their values.
 * Interrupt pins added later report an audio source change through a static callback that carries
 * the object pointer. Detection, InfoFrames, buffers and counters are answered as unsupported.
 */
#include "XDevDecoderAudioAdau1978.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// The PLL control value that must be written back once at power-up (under
// mask 0xD7), so the converter takes its clock settings.
constexpr unsigned char sc_ucPllRewriteMask = 0xD7;
// Compared after masking with 0xD7, which ignores bits 3 and 5, so 0x41, 0x49, 0x61 and 0x69 all
// match.
constexpr unsigned char sc_ucPllRewriteValue = 0x41;
constexpr unsigned char sc_ucSaiCtrl1Bits = 0x13;

} // namespace

XDevDecoderAudioAdau1978::XDevDecoderAudioAdau1978(XServices& services, XI2c& bus, unsigned int frequencyHz,
                                                   unsigned int i2cAddress, XIoPinCtrl& powerControl)
    : XDevDecoder(nullptr, this), XIDecoderAudio(*services.m_poServicesCore->m_poOs), m_roServices(services),
      m_roPowerControl(powerControl), m_oI2cDev(bus, i2cAddress, 1, frequencyHz),
      m_roOs(*services.m_poServicesCore->m_poOs), m_poMutex(nullptr), m_iStartCount(0)
{
    // The mutex guards the start count, so an object without one is marked invalid and offers no
    // signal type or format.
    m_roOs.Mutex_Create(m_poMutex);
    if (!VLN_ASSERT(IsValid() && m_poMutex != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    AddSupportedAudioSignalType(sc_eSignalType);
    AddSupportedAudioFormat(sc_eFormat);
}

XDevDecoderAudioAdau1978::~XDevDecoderAudioAdau1978()
{
    // The callbacks hold a pointer to this object, so each pin is detached and switched off before
    // the mutex and the object go away.
    for (int i = 0; i < m_dapoInterruptPins.GetCount(); ++i)
    {
        m_dapoInterruptPins[i]->RemoveInterruptHandler();
        m_dapoInterruptPins[i]->SetInterruptState(0);
    }
    m_dapoInterruptPins.RemoveAll();
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poMutex);
}

LStatus XDevDecoderAudioAdau1978::Reset(int mode)
{
    if (mode == 0)
        return LStatus_OK;
    // A power cycle whose steps run strictly left to right, stopping at the first failure: supply
    // off, wait, supply on, wait. The final PowerDisable clears the power-up bit, leaving the
    // converter idle until StartAudio. The sleep reports success as nonzero, unlike the status
    // calls.
    if (!VLN_ASSERT(m_roPowerControl.Disable() >= 0) || !VLN_ASSERT(m_roOs.SleepMilliSeconds(sc_uiResetLowMs) != 0) ||
        !VLN_ASSERT(m_roPowerControl.Enable() >= 0) || !VLN_ASSERT(m_roOs.SleepMilliSeconds(sc_uiResetSettleMs) != 0) ||
        !VLN_ASSERT(PowerDisable() >= 0))
        return LStatus_FAIL;
    return LStatus_OK;
}

int XDevDecoderAudioAdau1978::AddInteruptPin(XIoPin* pin)
{
    if (pin == nullptr)
        return 0;
    if (!CMArray_TryAdd(m_dapoInterruptPins, pin))
        return 0;
    // The converter's lines are active low; the results are not examined: a
    // line without interrupts still counts as added.
    if (m_roServices.m_poInterruptMgr != nullptr)
        pin->AddInterruptHandler(*m_roServices.m_poInterruptMgr);
    // The callback and polarity are in place before the interrupt is switched on, so the first
    // event already finds its handler.
    pin->SetInterruptCallBack(ReceiveInterrupt, this, 1);
    pin->SetInterruptPolarity(XIoPin::ePolarityActiveLow);
    pin->SetInterruptState(1);
    return 1;
}

LStatus XDevDecoderAudioAdau1978::PowerEnable()
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    CRegMasterPower power;
    LStatus status = session.Read(power);
    if (!VLN_ASSERT(status >= 0))
        return status;
    RegADAU1978_REG_00_M_POWER fields = power.GetFields();
    fields.PowerUp = 1;
    fields.Bit7 = 0;
    power.SetFields(fields);
    status = session.Write(power);
    if (!VLN_ASSERT(status >= 0))
        return status;
    CRegPllControl pll;
    status = session.Read(pll);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The value is written back unchanged: the write itself is what matters, not a new setting. If
    // the register holds something else the step is skipped and the successful read status is
    // returned.
    if ((pll.m_ucValue & sc_ucPllRewriteMask) == sc_ucPllRewriteValue)
    {
        status = session.Write(pll);
        VLN_ASSERT(status >= 0);
    }
    return status;
}

LStatus XDevDecoderAudioAdau1978::ConfigureClock()
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    CRegPllControl pll;
    LStatus status = session.Read(pll);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Three registers are set in turn, each by its own read and write. The first failure returns
    // at once, leaving the earlier registers changed; StartAudio then does not count the start.
    RegADAU1978_REG_01_PLL_CONTROL pllFields = pll.GetFields();
    pllFields.ClockSelect = 1;
    pll.SetFields(pllFields);
    status = session.Write(pll);
    if (!VLN_ASSERT(status >= 0))
        return status;

    CRegSaiCtrl0 sai0;
    status = session.Read(sai0);
    if (!VLN_ASSERT(status >= 0))
        return status;
    RegADAU1978_REG_05_SAI_CTRL0 sai0Fields = sai0.GetFields();
    sai0Fields.SampleRate = 2;
    sai0.SetFields(sai0Fields);
    status = session.Write(sai0);
    if (!VLN_ASSERT(status >= 0))
        return status;

    CRegSaiCtrl1 sai1;
    status = session.Read(sai1);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // ORing can only set bits 0, 1 and 4, so a value of 0x40 becomes 0x53 and bits already set
    // remain.
    sai1.m_ucValue |= sc_ucSaiCtrl1Bits;
    status = session.Write(sai1);
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderAudioAdau1978::PowerDisable()
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    CRegMasterPower power;
    LStatus status = session.Read(power);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Just the power-up field is cleared. The next first start runs ConfigureClock again, so it
    // does not depend on the clock settings outlasting this.
    RegADAU1978_REG_00_M_POWER fields = power.GetFields();
    fields.PowerUp = 0;
    power.SetFields(fields);
    status = session.Write(power);
    VLN_ASSERT(status >= 0);
    return status;
}

int XDevDecoderAudioAdau1978::ReceiveInterrupt(void* data, XIoPin&, const XIoPin::EPinState&)
{
    if (data != nullptr)
        static_cast<XDevDecoderAudioAdau1978*>(data)->NotifyAudioSourceChange();
    // The result is 1 even when no object was passed.
    return 1;
}

LStatus XDevDecoderAudioAdau1978::ValidateAudio(LAudio_SignalType type) const
{
    if (!VLN_ASSERT(type == sc_eSignalType))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevDecoderAudioAdau1978::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    // There is a single format, at index 0; a higher index ends the enumeration and leaves the
    // output untouched.
    if (index != 0)
        return LStatus_NO_MORE_DATA;
    format = sc_eFormat;
    return LStatus_OK;
}

LStatus XDevDecoderAudioAdau1978::GetClockFreq(LAudioFormat format, unsigned int& hz)
{
    if (format != sc_eFormat)
        return LStatus_INVALID_PARAM;
    hz = sc_uiClockHz;
    return LStatus_OK;
}

LStatus XDevDecoderAudioAdau1978::StartAudio()
{
    OsMutexGuard guard(m_roOs, m_poMutex, XIoPin::sc_uiInfinite);
    // Later starts only raise the count. With two starts, the first stop takes it from 2 to 1 and
    // the second powers the converter down.
    if (m_iStartCount > 0)
    {
        ++m_iStartCount;
        return LStatus_OK;
    }
    LStatus status = PowerEnable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = ConfigureClock();
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The count is set only after both steps succeed, so a failed start leaves it at 0 and the
    // next one tries the full sequence again.
    m_iStartCount = 1;
    return LStatus_OK;
}

LStatus XDevDecoderAudioAdau1978::StopAudio()
{
    OsMutexGuard guard(m_roOs, m_poMutex, XIoPin::sc_uiInfinite);
    // A stop without a start leaves the count at 0 and the converter alone,
    // so the next start still powers it up.
    if (m_iStartCount == 0)
        return LStatus_OK;
    if (--m_iStartCount > 0)
        return LStatus_OK;
    // The count is already 0 here, so if powering down fails, a repeated stop returns success
    // without another attempt.
    const LStatus status = PowerDisable();
    VLN_ASSERT(status >= 0);
    return status;
}

// The converter has no capture path and no detection of its own.
LStatus XDevDecoderAudioAdau1978::DetectAudioSource(int&, int&)
{
    // The output arguments are not written, here or in the unsupported methods below, so callers
    // must check the status before using them.
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::GetDetectedAudioParameters(tagLAudioFormat_Descriptor&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::GetBufferCounterLUID(uint64_t&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader&)
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::ReadAudioInfoFrameData(unsigned int, unsigned char*)
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::InitAudioBuffer(const XBuffer*)
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::SetAudioBuffer(const XBuffer*)
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::ResetAudioCounters()
{
    return LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioAdau1978::GetAudioCounters(uint64_t&, uint64_t&) const
{
    return LStatus_UNSUPPORTED;
}
