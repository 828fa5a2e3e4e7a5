/*
 * Drives an HDMI receiver chip whose registers are spread over several I2C maps, each with its own
 * device address. Initialisation power-cycles the chip, moves it from its power-on address, places
 * the other maps, programs the input and enables interrupts last. Users go through a check that
 * repeats this whenever the chip is not initialised or has lost power; one mutex guards that
 * check, the counter of attempts and the settled mark. Later configuration picks output format,
 * clock rate and drive strength from the pixel clock and the stored colour depth and chroma
 * format. The active port is remembered, since hot plug, clock termination and EDID access depend
 * on it.
 */
#include "XDevDecoderAdv7619.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevDecoderAdv7619Private.h"
#include "XDevFpga.h"
#include "XInterruptMgr.h"
#include "XIoVirtPinAdv.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XTrace.h"
#include "XTracesMgr.h"

namespace
{

OsServices& OsOf(XServices& services)
{
    return *services.m_poServicesCore->m_poOs;
}

// One write of the input programming: map and register by number.
struct SInputWrite
{
    EAdv7619Map m_eMap;
    unsigned char m_ucReg;
    unsigned char m_ucValue;
};

// Sends the rows in table order within one session and stops at the first failed write. The row's
// map is not consulted: all rows go to the given device, so a table must hold registers of one map
// only.
LStatus WriteTable(XI2cDev& device, const SInputWrite* table, unsigned int count)
{
    XI2cDevAuto session(device);
    for (unsigned int i = 0; i < count; ++i)
        VLN_STEP(session.Write(table[i].m_ucReg, table[i].m_ucValue));
    return LStatus_OK;
}

// HDMI-map input settings before the power-up, and the equaliser settings after the port.
const SInputWrite sc_aoHdmiInputSettings[] = {
    {eAdv7619MapHdmi, 0xC0, 0x03}, {eAdv7619MapHdmi, 0x03, 0x98}, {eAdv7619MapHdmi, 0x10, 0xBF},
    {eAdv7619MapHdmi, 0x45, 0x04}, {eAdv7619MapHdmi, 0x97, 0xC0}, {eAdv7619MapHdmi, 0x3D, 0x10},
    {eAdv7619MapHdmi, 0x3E, 0x69}, {eAdv7619MapHdmi, 0x3F, 0x46}, {eAdv7619MapHdmi, 0x4E, 0xFE},
    {eAdv7619MapHdmi, 0x4F, 0x08}, {eAdv7619MapHdmi, 0x6F, 0x08}, {eAdv7619MapHdmi, 0x50, 0x00},
    {eAdv7619MapHdmi, 0x57, 0xA3}, {eAdv7619MapHdmi, 0x58, 0x07}, {eAdv7619MapHdmi, 0x93, 0x03},
    {eAdv7619MapHdmi, 0x5A, 0x80},
};
// Written in EnableInput after the hot-plug output is raised and before the free-run setup.
const SInputWrite sc_aoIoInputSettings[] = {
    {eAdv7619MapIo, 0x04, 0x62}, {eAdv7619MapIo, 0x15, 0x80}, {eAdv7619MapIo, 0x02, 0x12},
    {eAdv7619MapIo, 0x05, 0x28}, {eAdv7619MapIo, 0x19, 0x00}, {eAdv7619MapIo, 0x33, 0x00},
};
// Written once the active port and its clock termination are set.
const SInputWrite sc_aoHdmiPortSettings[] = {
    {eAdv7619MapHdmi, 0x84, 0x03}, {eAdv7619MapHdmi, 0x85, 0x10}, {eAdv7619MapHdmi, 0x86, 0x9B},
    {eAdv7619MapHdmi, 0x89, 0x03}, {eAdv7619MapHdmi, 0x9B, 0x03}, {eAdv7619MapHdmi, 0x93, 0x03},
    {eAdv7619MapHdmi, 0x5A, 0x80},
};
// Row order matters: register 0x9C takes three values one after the other, so sorting the table or
// merging equal registers would lose that sequence.
const SInputWrite sc_aoEqualizerSettings[] = {
    {eAdv7619MapHdmi, 0x86, 0x9B}, {eAdv7619MapHdmi, 0x89, 0x03}, {eAdv7619MapHdmi, 0x9B, 0x03},
    {eAdv7619MapHdmi, 0x93, 0x03}, {eAdv7619MapHdmi, 0x5A, 0x80}, {eAdv7619MapHdmi, 0x9C, 0x80},
    {eAdv7619MapHdmi, 0x9C, 0xC0}, {eAdv7619MapHdmi, 0x9C, 0x00},
};

// Takes the row count from the array type, so a table can grow without a separate number to keep
// in step.
template <size_t N> LStatus WriteTable(XI2cDev& device, const SInputWrite (&table)[N])
{
    return WriteTable(device, table, static_cast<unsigned int>(N));
}

} // namespace

// Stores references as pointers, so services, FPGA, bus and power pin must outlive the decoder.
// The chip is not touched here; the first user initialises it. The EDID map gets an address in
// m_aucMapAddresses but no device object of its own.
XDevDecoderAdv7619::XDevDecoderAdv7619(XServices& services, CMString name, XDevFpga const& fpga, XI2c& bus,
                                       unsigned int busFrequencyHz, unsigned char ioPowerOnAddress,
                                       unsigned char ioAddress, unsigned char cecAddress,
                                       unsigned char infoFrameAddress, unsigned char afeAddress,
                                       unsigned char repeaterAddress, unsigned char edidAddress,
                                       unsigned char hdmiAddress, unsigned char cpAddress, XIoPinCtrl& power,
                                       XIoPin* interruptPin, int (*sourceChange)(void*), void* sourceChangeData)
    : XDevDecoder(this, this, interruptPin), XIDecoderVideo(services, sourceChange, sourceChangeData, interruptPin),
      XIDecoderAudio(OsOf(services)), m_poServices(&services), m_strName(name), m_poFpga(&fpga), m_uiInitialized(0),
      m_poBus(&bus), m_oIoPowerOn(bus, ioPowerOnAddress, 1, busFrequencyHz), m_oIo(bus, ioAddress, 1, busFrequencyHz),
      m_oCec(bus, cecAddress, 1, busFrequencyHz), m_oInfoFrame(bus, infoFrameAddress, 1, busFrequencyHz),
      m_oAfe(bus, afeAddress, 1, busFrequencyHz), m_oRepeater(bus, repeaterAddress, 1, busFrequencyHz),
      m_oHdmi(bus, hdmiAddress, 1, busFrequencyHz), m_oCp(bus, cpAddress, 1, busFrequencyHz),
      m_aucMapAddresses{cecAddress, infoFrameAddress, afeAddress, repeaterAddress, edidAddress, hdmiAddress, cpAddress},
      m_poPower(&power), m_eColorDepth(static_cast<LVideo_ColorDepth>(0)),
      m_eChromaSubSampling(LVideo_ChromaSubSampling_444), m_eColorSpace(LVideo_ColorSpace_RGB_FULL), m_oAudioFormat(),
      m_eActivePort(ePortA), m_uiSettled(0), m_uiInitCount(0), m_hMutex(nullptr), m_poMutexOs(&OsOf(services)),
      m_poVirtPin(nullptr), m_poHpdOutPin(nullptr)
{
    // The position in this list becomes the index in m_apoMaps, so reordering it changes which
    // device an index reaches.
    XI2cDev* maps[eAdv7619MapCount] = {&m_oIoPowerOn, &m_oIo,       &m_oCec,  &m_oInfoFrame,
                                       &m_oAfe,       &m_oRepeater, &m_oHdmi, &m_oCp};
    for (int i = 0; i < eAdv7619MapCount; ++i)
        m_apoMaps[i] = maps[i];
    if (!VLN_ASSERT(IsValid()) || !VLN_ASSERT(m_poMutexOs->Mutex_Create(m_hMutex)))
    {
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(BuildCommon() >= 0))
        m_bIsValid = 0;
}

// Builds the trace prefixes, hooks up the interrupt and creates the two virtual pins. It fails
// only in the interrupt part, before the pins exist, and the destructor relies on that order.
LStatus XDevDecoderAdv7619::BuildCommon()
{
    const CMString fpgaName = m_poFpga->GetName();
    m_strPrefix1.Format("%s-%s\t", static_cast<const char*>(fpgaName), static_cast<const char*>(m_strName));
    if (XDevDecoder::m_poInterruptPin != nullptr)
        m_strPrefix2.Format("%s-%s\t", static_cast<const char*>(fpgaName),
                            static_cast<const char*>(XDevDecoder::m_poInterruptPin->GetName()));
    else
        m_strPrefix2.Format("%s\t\t", static_cast<const char*>(fpgaName));

    if (XDevDecoder::m_poInterruptPin != nullptr)
    {
        if (!VLN_ASSERT(m_poServices->m_poInterruptMgr != nullptr) ||
            !VLN_ASSERT(LSUCCESS(XDevDecoder::m_poInterruptPin->AddInterruptHandler(*m_poServices->m_poInterruptMgr))))
            return LStatus_FAIL;
        // Deferred: the handler talks I2C, so it runs on the deferred-call thread.
        XDevDecoder::m_poInterruptPin->SetInterruptCallBack(ReceiveHdmiEventInterrupt, this, 1);
        // Callback and polarity are in place before the interrupt is switched on, so the first
        // event already finds its handler.
        XDevDecoder::m_poInterruptPin->SetInterruptPolarity(XIoPin::ePolarityActiveLow);
        XDevDecoder::m_poInterruptPin->SetInterruptState(1);
    }
    m_oAudioFormat = tagLAudioFormat_Descriptor();

    OsServices& os = *m_poMutexOs;
    // Both pins are created here and deleted in the destructor; the setters only hand their
    // pointers on.
    m_poVirtPin = new XIoVirtPinAdv(*this, os, "VirtIo_" + m_poBus->GetName());
    SetCableDetectPin(m_poVirtPin);
    m_poHpdOutPin = new XIoHpdOutAdv(*this, os, "HpdOut_" + m_poBus->GetName());
    SetHotPlugOutPin(m_poHpdOutPin);

    // Both ends are included, so formats 4 to 14 make 11 supported values.
    for (unsigned int format = 4; format <= 14; ++format)
        AddSupportedPixelFormat(static_cast<tagLPixelFormat>(format));
    AddSupportedSignalType(static_cast<LVideo_SignalType>(16));
    AddSupportedSignalType(static_cast<LVideo_SignalType>(48));
    AddSupportedAudioSignalType(static_cast<LAudio_SignalType>(64));
    return LStatus_OK;
}

XDevDecoderAdv7619::~XDevDecoderAdv7619()
{
    // A null m_poVirtPin means that BuildCommon did not get past the interrupt setup, so there is
    // no handler to remove. Otherwise the interrupt goes off first, because its callback works on
    // this object and must not run while the pins are deleted.
    if (XDevDecoder::m_poInterruptPin != nullptr && m_poVirtPin != nullptr)
    {
        XDevDecoder::m_poInterruptPin->SetInterruptState(0);
        XDevDecoder::m_poInterruptPin->RemoveInterruptHandler();
    }
    delete m_poVirtPin;
    delete m_poHpdOutPin;
    if (m_hMutex != nullptr)
        m_poMutexOs->Mutex_Destroy(m_hMutex);
}

// Does nothing when the core services or the trace manager are absent, so callers need no check of
// their own.
void XDevDecoderAdv7619::Trace(unsigned short code)
{
    XServicesCore* core = m_poServices->m_poServicesCore;
    if (core != nullptr && core->m_poTracesMgr != nullptr)
        core->m_poTracesMgr->Add(XTrace(code), LStatus_OK);
}

LStatus XDevDecoderAdv7619::WriteIo(unsigned int reg, unsigned char value)
{
    XI2cDevAuto session(m_oIo);
    return session.Write(reg, value);
}

LStatus XDevDecoderAdv7619::ReadIo(unsigned int reg, unsigned char& value)
{
    XI2cDevAuto session(m_oIo);
    return session.Read(reg, value);
}

// ---------------------------------------------------------------------------
// Initialisation and state

LStatus XDevDecoderAdv7619::InitIfNeeded()
{
    // The test and the initialisation in one lock section: a user coming
    // meanwhile finds the receiver initialised, not half way.
    std::lock_guard<std::mutex> lock(m_oInitLock);
    return InitIfNeededLocked();
}

// The caller must hold m_oInitLock, which is not recursive: calling InitIfNeeded here instead
// would lock it twice. The power pin is tested as well, so a chip switched off elsewhere is
// initialised again although the flag is still set.
LStatus XDevDecoderAdv7619::InitIfNeededLocked()
{
    if (m_uiInitialized.load() && m_poPower->IsPowerEnable())
        return LStatus_OK;
    return InitLocked();
}

LStatus XDevDecoderAdv7619::Init()
{
    std::lock_guard<std::mutex> lock(m_oInitLock);
    return InitLocked();
}

LStatus XDevDecoderAdv7619::InitLocked()
{
    // The power cycle below leaves the chip at its power-on state: only a
    // complete Init marks it initialised again, so a failed one is retried
    // by the next user.
    m_uiInitialized = 0;
    // Every attempt counts, a failed one too: it power-cycles the chip.
    ++m_uiInitCount;
    VLN_STEP(PowerDisable());
    VLN_STEP(PowerEnable());
    // Fresh power makes an earlier settling wait worthless, so the next InitAndWait has to sleep
    // again.
    m_uiSettled = 0;
    VLN_STEP(SetI2cAddress());
    // A failed settling sleep is a failed step: the maps are not placed yet.
    if (!VLN_ASSERT(m_poMutexOs->SleepMilliSeconds(1)))
        return LStatus_FAIL;
    // From here on the chip is addressed through m_oIo, at the address that SetI2cAddress has just
    // selected.
    VLN_STEP(MapAddress());
    {
        XI2cDevAuto io(m_oIo);
        VLN_STEP(io.Write(XRegAdv7619<RegADV7619_INT1_CONFIGURATION>(0xF1)));
        VLN_STEP(io.Write(XRegAdv7619<RegADV7619_INT2_CONFIGURATION>(0xE0)));
    }
    VLN_STEP(EnableInput());
    // Old events are cleared before interrupts are enabled, so the first one reported belongs to
    // the new setup. The enabled mask is the audio one when an audio callback is set, else the
    // video one.
    VLN_STEP(ClearInterrupts(sc_uiInterruptMaskAudio));
    if (XDevDecoder::m_poInterruptPin != nullptr)
        VLN_STEP(
            EnableInterrupts(1, m_pfnAudioSourceChange != nullptr ? sc_uiInterruptMaskAudio : sc_uiInterruptMaskVideo));
    m_uiInitialized = 1;
    return LStatus_OK;
}

// Example: the wait starts at count 3 and another thread's Init raises it to 4 during the sleep.
// The comparison fails, the loop checks the initialisation again, notes 4 and sleeps the full time
// once more.
LStatus XDevDecoderAdv7619::InitAndWait()
{
    // The settling wait belongs to the Init it follows. The sleep is made
    // outside the init lock, so another thread may initialise meanwhile and
    // power-cycle the chip again: the chip is marked settled only when no
    // Init ran since the wait began, else the wait is taken again for the
    // later Init. The initialised flag is tested in the same lock section as
    // the initialisation, so that another thread's Init starting right after
    // it cannot be taken for a failure of this one.
    for (;;)
    {
        unsigned int initCount = 0;
        {
            std::lock_guard<std::mutex> lock(m_oInitLock);
            VLN_STEP(InitIfNeededLocked());
            if (!VLN_ASSERT(m_uiInitialized.load()))
                return LStatus_FAIL;
            // Once one caller has waited, later callers return here without sleeping until the
            // next Init clears the mark.
            if (m_uiSettled.load())
                return LStatus_OK;
            initCount = m_uiInitCount;
        }
        m_poMutexOs->SleepMilliSeconds(sc_uiSettleMs);
        std::lock_guard<std::mutex> lock(m_oInitLock);
        if (m_uiInitCount == initCount)
        {
            m_uiSettled = 1;
            return LStatus_OK;
        }
    }
}

// With init 0 the chip is not touched: it is only marked uninitialised, and the next user runs the
// power cycle. The cache is invalidated in both cases, also after a failed Init, since its values
// describe the state before the reset.
LStatus XDevDecoderAdv7619::Reset(int init)
{
    LStatus status = LStatus_OK;
    if (init != 0)
        status = Init();
    else
    {
        std::lock_guard<std::mutex> lock(m_oInitLock);
        m_uiInitialized = 0;
    }
    m_oCache.Invalidate();
    return status;
}

// The 5 ms after switching on are part of the step: if the sleep fails, so does the power-up,
// because the next access would come too early.
LStatus XDevDecoderAdv7619::PowerEnable()
{
    const LStatus status = m_poPower->Enable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (!VLN_ASSERT(m_poMutexOs->SleepMilliSeconds(5)))
        return LStatus_FAIL;
    return LStatus_OK;
}

// The same 5 ms pass with the power off, so InitLocked does not switch on again immediately.
LStatus XDevDecoderAdv7619::PowerDisable()
{
    const LStatus status = m_poPower->Disable();
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (!VLN_ASSERT(m_poMutexOs->SleepMilliSeconds(5)))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Uses m_oIoPowerOn because after a power cycle the chip still answers at its power-on address.
LStatus XDevDecoderAdv7619::SetI2cAddress()
{
    XI2cDevAuto io(m_oIoPowerOn);
    return io.Write(XRegAdv7619<RegADV7619_ALSB_CONTROL>(0x01));
}

// Register and address are paired by index, so this list must keep the order of m_aucMapAddresses:
// 0xF4 takes the CEC address, 0xFA the EDID one and 0xFD the CP one.
LStatus XDevDecoderAdv7619::MapAddress()
{
    static const unsigned char sc_aucRegs[7] = {0xF4, 0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFD};
    XI2cDevAuto io(m_oIo);
    for (unsigned int i = 0; i < 7; ++i)
        VLN_STEP(io.Write(sc_aucRegs[i], m_aucMapAddresses[i]));
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::EnableInput()
{
    VLN_STEP(WriteReg<RegADV7619_CLMP_CNTRL1>(0x00));
    VLN_STEP(WriteTable(m_oHdmi, sc_aoHdmiInputSettings));
    VLN_STEP(SetPower(1));
    // The chip's own EDID stays off on both ports: the EEPROM beside it answers.
    VLN_STEP(WriteReg<RegADV7619_EDID_CONTROLS>(0x00));
    VLN_STEP(SetHPD(1));
    VLN_STEP(WriteTable(m_oIo, sc_aoIoInputSettings));
    // Mode 43 takes the full-rate special branch of FreeRun, so the outputs have a defined setup
    // before ConfigureMode knows a pixel clock.
    VLN_STEP(FreeRun(43));
    VLN_STEP(WriteReg<RegADV7619_MCLK_FS>(0x01));
    VLN_STEP(WriteReg<RegADV7619_HDMI_REGISTER_BG_PORT_ENABLE>(0x00));
    // The port comes before the clock termination, because SetClockTerm picks its port bit from
    // m_eActivePort.
    VLN_STEP(SetActivePort(ePortA));
    VLN_STEP(SetClockTerm(1));
    VLN_STEP(WriteTable(m_oHdmi, sc_aoHdmiPortSettings));
    XI2cDevAuto hdmi(m_oHdmi);
    XRegAdv7619<RegADV7619_HDMI_REGISTER00H> reg;
    VLN_STEP(hdmi.Read(reg));
    // Sets bit 7 and keeps the port number in the low bits. This must follow SetActivePort, which
    // writes the whole register and would clear the bit again.
    reg.m_ucValue |= 0x80;
    VLN_STEP(hdmi.Write(reg));
    return LStatus_OK;
}

// Only makes sure that the chip is initialised and has settled; a failure asserts and is also
// returned.
LStatus XDevDecoderAdv7619::Start()
{
    const LStatus status = InitAndWait();
    VLN_ASSERT(status >= 0);
    return status;
}

LStatus XDevDecoderAdv7619::Stop()
{
    const LStatus status = InitAndWait();
    VLN_ASSERT(status >= 0);
    return status;
}

// ---------------------------------------------------------------------------
// Configuration

LStatus XDevDecoderAdv7619::SetPower(int on)
{
    // Only this register depends on the argument; the CEC register after it gets the same value
    // for on and off.
    VLN_STEP(WriteReg<RegADV7619_IO_REG_0C>(on ? 0x42 : 0x62));
    return WriteReg<RegADV7619_CEC_REGISTER2AH>(0x3E);
}

// Powers down through registers alone. The supply and the initialised flag stay as they are, so
// InitIfNeeded does not bring the input back by itself.
LStatus XDevDecoderAdv7619::DisableInput()
{
    return SetPower(0);
}

LStatus XDevDecoderAdv7619::SoftReset()
{
    WriteReg<RegADV7619_IO_REG_FF>(0x80);
    if (!m_poMutexOs->SleepMilliSeconds(200))
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevDecoderAdv7619::SetActivePort(EPort port)
{
    // Remembered before the write, so the port is taken over even if the write fails. SetHPD,
    // SetClockTerm and EnableDdcAccessToEdid choose their bits from it.
    m_eActivePort = port;
    return WriteReg<RegADV7619_HDMI_REGISTER00H>(static_cast<unsigned char>(port & 7));
}

LStatus XDevDecoderAdv7619::SetOutputFormat(EOutputFormat format)
{
    return WriteReg<RegADV7619_IO_REG_03>(static_cast<unsigned char>(format));
}

// The port bits in the second register switch termination off: port A off writes 0x01, port B off
// writes 0x02, and on writes 0x00, which clears both bits.
LStatus XDevDecoderAdv7619::SetClockTerm(int on)
{
    if (!VLN_ASSERT(m_eActivePort == ePortA || m_eActivePort == ePortB))
        return LStatus_INVALID_PARAM;
    XI2cDevAuto hdmi(m_oHdmi);
    XRegAdv7619<RegADV7619_HDMI_REGISTER01H> reg;
    VLN_STEP(hdmi.Read(reg));
    reg.m_ucValue &= static_cast<unsigned char>(~0x01);
    VLN_STEP(hdmi.Write(reg));
    const unsigned char off = m_eActivePort == ePortA ? 0x01 : 0x02;
    return hdmi.Write(XRegAdv7619<RegADV7619_HDMI_REGISTER02H>(on ? 0x00 : off));
}

LStatus XDevDecoderAdv7619::SetEqualizer(unsigned int pixelClockKHz)
{
    XI2cDevAuto hdmi(m_oHdmi);
    // A 27000 kHz clock gives 0x11 and 74250 kHz gives 0x10. The table that follows has no row for
    // 0x85, so this value stands.
    VLN_STEP(hdmi.Write(0x85, pixelClockKHz < 27050 ? 0x11 : 0x10));
    // The three writes of 0x9C follow each other without a delay.
    for (const SInputWrite& write : sc_aoEqualizerSettings)
        VLN_STEP(hdmi.Write(write.m_ucReg, write.m_ucValue));
    return LStatus_OK;
}

// The strength follows the clock that leaves the chip, which is half the pixel clock at eLlcHalf.
// At full rate 27000 kHz writes 0x55, 74250 kHz 0x6A and 148500 kHz 0x7F; at half rate 180000 kHz
// counts as 90000 and writes 0x6A.
LStatus XDevDecoderAdv7619::SetDriveStrength(unsigned int pixelClockKHz, ELlcFreq llc)
{
    const unsigned int clock = llc == eLlcHalf ? pixelClockKHz / 2 : pixelClockKHz;
    const unsigned char strength = clock <= 49999 ? 0x15 : clock < 100000 ? 0x2A : 0x3F;
    return WriteReg<RegADV7619_IO_REG_14>(static_cast<unsigned char>((strength & 0x3F) | 0x40));
}

// Switches the output clock between full and half rate over several maps, stopping at the first
// failure. The nested checks lead to a single exit, so the end trace is written for failures too.
LStatus XDevDecoderAdv7619::SetLlcFrequency(ELlcFreq llc, int keepAfeCf)
{
    Trace(eAdv7619TraceLlcStart);
    LStatus status = LStatus_INVALID_PARAM;
    if (VLN_ASSERT(llc == eLlcFull || llc == eLlcHalf))
    {
        const bool half = llc == eLlcHalf;
        status = WriteReg<RegADV7619_DEEPCOLOR_FIFO_DEBUG1>(half ? 0x00 : 0x08);
        if (VLN_ASSERT(status >= 0))
        {
            m_poMutexOs->SleepMilliSeconds(1);
            XI2cDevAuto afe(m_oAfe);
            status = afe.Write(eAdv7619AfeLlcControl, half ? 0x80 : 0x00);
            // With keepAfeCf the phase register keeps its old value. IsInterleaveMode then reports
            // half rate only if that register already held 0x03.
            if (VLN_ASSERT(status >= 0) && !keepAfeCf)
                status = afe.Write(eAdv7619AfeLlcPhase, half ? 0x03 : 0x00);
            if (VLN_ASSERT(status >= 0))
                status = WriteIo(eAdv7619IoLlcDivider, half ? 0xA0 : 0x00);
            VLN_ASSERT(status >= 0);
        }
    }
    Trace(eAdv7619TraceLlcEnd);
    return status;
}

// Reads back the three registers that SetLlcFrequency sets and returns 1 only if all hold their
// half-rate values. A failed initialisation or read also gives 0. It takes the init lock through
// InitIfNeeded, so the steps of InitLocked must not call it.
int XDevDecoderAdv7619::IsInterleaveMode()
{
    if (!VLN_ASSERT(InitIfNeeded() >= 0))
        return 0;
    unsigned char control = 0, phase = 0, divider = 0;
    {
        XI2cDevAuto afe(m_oAfe);
        if (!VLN_ASSERT(afe.Read(eAdv7619AfeLlcControl, control) >= 0) ||
            !VLN_ASSERT(afe.Read(eAdv7619AfeLlcPhase, phase) >= 0))
            return 0;
    }
    if (!VLN_ASSERT(ReadIo(eAdv7619IoLlcDivider, divider) >= 0))
        return 0;
    return control == 0x80 && phase == 0x03 && divider == 0xA0 ? 1 : 0;
}

LStatus XDevDecoderAdv7619::SetInterleaveMode(int enable, int keepAfeCf)
{
    VLN_STEP(InitIfNeeded());
    // Cached timings belong to the previous clock mode, so a successful switch drops them; after a
    // failed one they are kept.
    const LStatus status = SetLlcFrequency(enable ? eLlcHalf : eLlcFull, keepAfeCf);
    if (status >= 0)
        m_oCache.InvalidateTimings();
    return status;
}

// The estimated clock only serves to choose the drive strength at the end. Modes 7, 16 to 31 and
// from 44 up match no branch and are refused before a register is written.
LStatus XDevDecoderAdv7619::FreeRun(EFreeRunMode mode)
{
    unsigned int estimateKHz = 0;
    if (mode <= 3 || (mode >= 8 && mode <= 11))
        estimateKHz = 25000;
    else if (mode == 4 || (mode >= 12 && mode <= 15) || (mode >= 32 && mode <= 35))
        estimateKHz = 75000;
    else if (mode == 5 || mode == 6 || (mode >= 36 && mode <= 43))
        estimateKHz = 125000;
    if (!VLN_ASSERT(estimateKHz != 0))
        return LStatus_FAIL;
    // Modes 42 and 43 share video standard 2 and the other special values; 42 also runs the output
    // at half rate. Its 125000 kHz estimate then counts as 62500, which gives strength 0x2A
    // instead of 0x3F.
    const bool special = mode == 42 || mode == 43;
    const bool half = mode == 42;
    {
        XI2cDevAuto io(m_oIo);
        VLN_STEP(io.Write(XRegAdv7619<RegADV7619_PRIMARY_MODE>(0x06)));
        VLN_STEP(io.Write(XRegAdv7619<RegADV7619_VIDEO_STANDARD>(special ? 2 : (mode & 0x3F))));
    }
    {
        XI2cDevAuto cp(m_oCp);
        VLN_STEP(cp.Write(XRegAdv7619<RegADV7619_CP_REGISTERC9H>(0x01)));
        VLN_STEP(cp.Write(XRegAdv7619<RegADV7619_FR_COLOR_SEL1>(0x12)));
    }
    VLN_STEP(WriteReg<RegADV7619_CP_CORE_BYPASSING>(0x00));
    VLN_STEP(WriteReg<RegADV7619_HDMI_CP_CNTRL1>(special ? 0x00 : 0x01));
    VLN_STEP(WriteReg<RegADV7619_IO_REG_06>(special ? 0xA1 : 0xA7));
    VLN_STEP(SetOutputFormat(half ? 0x54 : 0x40));
    VLN_STEP(SetLlcFrequency(half ? eLlcHalf : eLlcFull, 0));
    return SetDriveStrength(estimateKHz, half ? eLlcHalf : eLlcFull);
}

// Programs the output for a pixel clock, with 0 meaning that there is nothing to configure. It
// does not change the interleave mode: if the chip is not already in the one this clock needs, it
// fails, and SetInterleaveMode has to be called first.
LStatus XDevDecoderAdv7619::ConfigureMode(unsigned int pixelClockKHz)
{
    Trace(eAdv7619TraceConfigureModeStart);
    struct SEnd
    {
        XDevDecoderAdv7619* m_poDriver;
        // The destructor writes the end trace, so it appears on each return path, early failures
        // included.
        ~SEnd() { m_poDriver->Trace(eAdv7619TraceConfigureModeEnd); }
    } end{this};
    if (pixelClockKHz == 0)
        return LStatus_OK;
    const int interleave = IsInterleaveModeRequire(pixelClockKHz);
    if (IsInterleaveMode() != interleave)
        return LStatus_FAIL;
    VLN_STEP(SetEqualizer(pixelClockKHz));
    const unsigned int depth = static_cast<unsigned int>(m_eColorDepth);
    EOutputFormat format = 0;
    // Interleaved 4:2:2 output takes 0x94 plus the depth, so depth 2 gives 0x96. The other chroma
    // formats use 0x54 whatever the depth.
    if (interleave)
    {
        XI2cDevAuto io(m_oIo);
        XRegAdv7619<RegADV7619_CP_CORE_BYPASSING> bypass;
        VLN_STEP(io.Read(bypass));
        bypass.m_ucValue &= static_cast<unsigned char>(~0x01);
        VLN_STEP(io.Write(bypass));
        if (m_eChromaSubSampling == LVideo_ChromaSubSampling_422)
        {
            // An unsupported depth is refused, not left half configured.
            if (!VLN_ASSERT(depth <= 2))
                return LStatus_INVALID_PARAM;
            format = 0x94 + depth;
        }
        else
            format = 0x54;
    }
    else
    {
        if (!VLN_ASSERT(depth <= 2))
            return LStatus_INVALID_PARAM;
        // Without interleaving, 4:4:4 and 4:2:0 share the base 0x40 and 4:2:2 starts at 0x80, so
        // depth 1 gives 0x41 or 0x81.
        if (m_eChromaSubSampling == LVideo_ChromaSubSampling_444 || m_eChromaSubSampling == LVideo_ChromaSubSampling_420)
            format = 0x40 + depth;
        else if (VLN_ASSERT(m_eChromaSubSampling == LVideo_ChromaSubSampling_422))
            format = 0x80 + depth;
        else
            return LStatus_INVALID_PARAM;
    }
    const ELlcFreq llc = interleave ? eLlcHalf : eLlcFull;
    VLN_STEP(SetOutputFormat(format));
    // Format, clock rate and drive strength use the same llc value; the drive strength would
    // otherwise be chosen for the wrong output clock.
    VLN_STEP(SetLlcFrequency(llc, 0));
    return SetDriveStrength(pixelClockKHz, llc);
}

LStatus XDevDecoderAdv7619::SetHPD(int high)
{
    if (!VLN_ASSERT(m_eActivePort == ePortA || m_eActivePort == ePortB))
        return LStatus_INVALID_PARAM;
    {
        XI2cDevAuto hdmi(m_oHdmi);
        XRegAdv7619<RegADV7619_HPA> hpa;
        VLN_STEP(hdmi.Read(hpa));
        hpa.m_ucValue |= 0x01;
        VLN_STEP(hdmi.Write(hpa));
    }
    // Bit 7 stands for port A and bit 6 for port B, on top of the fixed 0x30. The whole register
    // is written, so raising one port takes the other one down.
    const unsigned char level = !high ? 0x30 : m_eActivePort == ePortA ? 0xB0 : 0x70;
    return WriteReg<RegADV7619_HPA_REG1>(level);
}

LStatus XDevDecoderAdv7619::EnableDdcAccessToEdid(int enable)
{
    if (!VLN_ASSERT(m_eActivePort == ePortA || m_eActivePort == ePortB))
        return LStatus_INVALID_PARAM;
    const unsigned char bit = m_eActivePort == ePortA ? 0x01 : 0x02;
    XI2cDevAuto repeater(m_oRepeater);
    XRegAdv7619<RegADV7619_EDID_CONTROLS> controls;
    VLN_STEP(repeater.Read(controls));
    // Changes the active port's bit and keeps the other: with port B enabled (0x02), enabling A
    // gives 0x03 and disabling A gives 0x02 again.
    controls.m_ucValue = static_cast<unsigned char>(enable ? (controls.m_ucValue | bit) : (controls.m_ucValue & ~bit));
    return repeater.Write(controls);
}

// Only bit 0 of each argument counts, so pass 0 or 1: a value of 2 would be taken as 0. Positive
// hsync alone gives 0xA3, both positive give 0xA7 and neither gives 0xA1.
LStatus XDevDecoderAdv7619::CopyPolarities(int hsyncPositive, int vsyncPositive)
{
    return WriteReg<RegADV7619_IO_REG_06>(
        static_cast<unsigned char>(0xA1 | (hsyncPositive & 1) << 1 | (vsyncPositive & 1) << 2));
}

// Accepts the three chroma formats for which ConfigureMode has an output format; a new one must be
// added in both places.
bool XDevDecoderAdv7619::IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const
{
    return chroma == LVideo_ChromaSubSampling_444 || chroma == LVideo_ChromaSubSampling_420 ||
           chroma == LVideo_ChromaSubSampling_422;
}
