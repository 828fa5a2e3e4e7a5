/*
 * Detects, starts and stops an audio input that passes through an FPGA, whose registers are
 * reached over I2C, while a separate capture engine moves the samples into buffers. An optional
 * external decoder ahead of the FPGA is asked first during detection and started first, and the
 * FPGA then confirms the signal with its own lock and channel status bits. Detection fills both a
 * descriptor and the list of supported formats under one mutex, and callers read them back through
 * the enumeration and parameter methods. InitAudioBuffer has to run before StartAudio, because the
 * start programs the buffer size it remembered. The derived classes vary the lock test, the
 * control byte and the conditions for the start registers.
 */
#include "XDevDecoderAudioFpga.h"

#include "ChannelStatus.h"
#include "LAudioFormat.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XDevAin.h"
#include "XDevFpga.h"
#include "XI2cDev.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// Lock: signal locked and channel status valid, latched flag clear.
constexpr unsigned char sc_ucLockMask = 0x32;
// With the mask 0x32, a status of 0x12 counts as locked, 0x32 fails because the latched flag is
// set, and 0x02 fails because the channel status is not valid yet.
constexpr unsigned char sc_ucLockValue = 0x12;
// Byte 0 bit 0 of the channel status: professional use.
constexpr unsigned char sc_ucProfessional = 0x01;

} // namespace

XDevDecoderAudioFpga::XDevDecoderAudioFpga(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                                           unsigned int i2cAddress, XI2c& bus, XDevAin& engine,
                                           unsigned int startVersion, bool alwaysStart, LAudio_SignalType signalType,
                                           LAudioFormat initialFormat)
    : XDevDecoder(nullptr, this), XIDecoderAudio(*services.m_poServicesCore->m_poOs), m_roServices(services),
      m_roFpga(fpga), m_poI2cDev(nullptr), m_roEngine(engine), m_oDetected(), m_iInputEnabled(0), m_uiBufferSize(0),
      m_uiStatusReg(registerBase + sc_uiStatusOffset), m_uiControlReg(registerBase + sc_uiControlOffset),
      m_uiStartReg(registerBase + sc_uiStartOffset), m_uiBufferSizeReg(registerBase + sc_uiBufferSizeOffset),
      m_auiChannelStatusReg(), m_uiStartVersion(startVersion), m_bAlwaysStart(alwaysStart),
      m_roOs(*services.m_poServicesCore->m_poOs), m_poStateMutex(nullptr)
{
    // Channel status byte i has its own register, i places after the first, so the five bytes
    // decoded later come from consecutive addresses.
    for (unsigned int i = 0; i < sc_uiChannelStatusBytes; ++i)
        m_auiChannelStatusReg[i] = registerBase + sc_uiChannelStatusOffset + i;
    // The record exists even for an invalid decoder, so no operation meets a
    // null device.
    m_poI2cDev = new XI2cDev(bus, i2cAddress, sc_uiRegNumberSize);
    // The mutex guards m_oDetected and the supported format list, which detection changes and the
    // enumeration and parameter calls read.
    m_roOs.Mutex_Create(m_poStateMutex);
    if (!VLN_ASSERT(IsValid() && m_poStateMutex != nullptr))
    {
        // Leaving here skips the signal type and format, so an invalid decoder has nothing added
        // to its lists by this constructor.
        m_bIsValid = 0;
        return;
    }
    AddSupportedAudioSignalType(signalType);
    // A decoder built with a fixed format has an entry at index 0 from the start, so enumeration
    // does not begin by running a detection.
    if (initialFormat != LAudioFormat_Invalid)
        AddSupportedAudioFormat(initialFormat);
}

XDevDecoderAudioFpga::~XDevDecoderAudioFpga()
{
    delete m_poI2cDev;
    // The mutex is null when its creation failed in the constructor, and then there is nothing to
    // destroy.
    if (m_poStateMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poStateMutex);
}

// Null means there is no external decoder, or that it has no audio side; callers treat both cases
// alike.
XIDecoderAudio* XDevDecoderAudioFpga::ExternalAudio() const
{
    return m_poExternalDecoder != nullptr ? m_poExternalDecoder->GetAudioSide() : nullptr;
}

// Sets writeBack when the latched flag is set. That flag alone fails the lock test, so the polling
// loop writes the status back and judges a fresh read on its next attempt.
bool XDevDecoderAudioFpga::IsLocked(unsigned char status, bool& writeBack) const
{
    writeBack = (status & sc_ucStatusLatched) != 0;
    return (status & sc_ucLockMask) == sc_ucLockValue;
}

// Replaces bit 0 and keeps the other seven bits as read: 0xA4 with enable 1 becomes 0xA5. Only the
// lowest bit of enable counts, so pass 0 or 1.
unsigned char XDevDecoderAudioFpga::ControlValue(unsigned char read, int enable) const
{
    return static_cast<unsigned char>((read & ~1u) | (static_cast<unsigned int>(enable) & 1u));
}

// Checks the signal type alone; the format is judged separately in IsAudioFormatSupported.
LStatus XDevDecoderAudioFpga::ValidateAudio(LAudio_SignalType type) const
{
    for (int i = 0; i < m_daeAudioSignalTypes.GetCount(); ++i)
        if (m_daeAudioSignalTypes[i] == type)
            return LStatus_OK;
    VLN_ASSERT(false);
    return LStatus_INVALID_PARAM;
}

unsigned int XDevDecoderAudioFpga::GetMinAudioBuffers() const
{
    return m_roEngine.GetMinBuffer();
}

// The size must be a multiple of sc_uiMinBufferSize within the limits, both ends included. The
// size matters here because StartSteps later packs it into a one-byte register.
bool XDevDecoderAudioFpga::IsAudioFormatSupported(LAudioFormat format, unsigned int bufferSize) const
{
    if (bufferSize < sc_uiMinBufferSize || bufferSize > sc_uiMaxBufferSize || bufferSize % sc_uiMinBufferSize != 0)
        return false;
    return IsAudioFormatListed(format);
}

LStatus XDevDecoderAudioFpga::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    OsMutexGuard guard(m_roOs, m_poStateMutex, sc_uiMutexTimeoutMs);
    LAudioFormat first = LAudioFormat_Invalid;
    // Runs a detection only while the list is empty. Once a format is listed, enumeration keeps
    // returning that result until the next detection replaces it, even if the source has changed.
    if (GetSupportedAudioFormat(0, first) != LStatus_OK && IsSourceDetectionSupported())
    {
        int capturable = 0;
        int detected = 0;
        if (DetectAudioSource(capturable, detected) < 0)
            return LStatus_NO_MORE_DATA;
    }
    return GetSupportedAudioFormat(index, format);
}

// Drops the descriptor and the format list together so that the two never describe different
// sources. The caller must hold the state mutex, as DetectLocked does.
void XDevDecoderAudioFpga::ClearDetection()
{
    m_oDetected = tagLAudioFormat_Descriptor();
    RemoveAllSupportedAudioFormats();
}

LStatus XDevDecoderAudioFpga::EnableAudioInput(int enable)
{
    // m_iInputEnabled caches the last state written, so a repeated request costs no bus traffic.
    // It starts at 0, which means a disable before the first enable touches no register.
    if (enable == m_iInputEnabled)
        return LStatus_OK;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char control = 0;
    LStatus status = session.Read(m_uiControlReg, control);
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = session.Write(m_uiControlReg, ControlValue(control, enable));
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Updated only after the write succeeded, so that a failed change is tried again on the next
    // call instead of being taken as done.
    m_iInputEnabled = enable;
    return status;
}

// Leaves the outputs untouched when there is no external decoder, so the caller must preset them.
// The descriptor is filled only for a source that is both detected and capturable. Note the order,
// detected before capturable, which is the reverse of DetectAudioSource.
LStatus XDevDecoderAudioFpga::DetectExtDecSignal(tagLAudioFormat_Descriptor& descriptor, int& detected,
                                                 int& capturable)
{
    XIDecoderAudio* external = ExternalAudio();
    if (external == nullptr)
        return LStatus_OK;
    detected = 0;
    capturable = 0;
    LStatus status = external->DetectAudioSource(capturable, detected);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (detected != 0 && capturable != 0)
    {
        status = external->GetDetectedAudioParameters(descriptor);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    return LStatus_OK;
}

LStatus XDevDecoderAudioFpga::DetectAudioSource(int& capturable, int& detected)
{
    if (!IsSourceDetectionSupported())
        return LStatus_UNSUPPORTED;
    OsMutexGuard guard(m_roOs, m_poStateMutex, sc_uiMutexTimeoutMs);
    return DetectLocked(capturable, detected);
}

// Does the detection with the mutex already held. Failures up to the end of the lock polling
// return before ClearDetection and keep the previous result; later ones leave the record empty.
// The FPGA input stays enabled afterwards, which is why StartSteps turns it off again before
// starting the engine.
LStatus XDevDecoderAudioFpga::DetectLocked(int& capturable, int& detected)
{
    // Preset to 1 so that, without an external decoder, the FPGA alone decides.
    int extDetected = 1;
    int extCapturable = 1;
    tagLAudioFormat_Descriptor external = {};
    LStatus status = DetectExtDecSignal(external, extDetected, extCapturable);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (extDetected == 0 || extCapturable == 0)
    {
        ClearDetection();
        capturable = 0;
        detected = 0;
        return LStatus_OK;
    }

    status = EnableAudioInput(1);
    if (!VLN_ASSERT(status >= 0))
        return status;

    unsigned char last = 0;
    bool locked = false;
    for (unsigned int attempt = 0; attempt < sc_uiLockAttempts && !locked; ++attempt)
    {
        {
            // The session lives only inside this inner block, so it is closed before the sleep and
            // does not stay open between attempts.
            XI2cDevAuto session(*m_poI2cDev);
            if (!VLN_ASSERT(session.IsOpened()))
                return LStatus_FAIL;
            status = session.Read(m_uiStatusReg, last);
            if (!VLN_ASSERT(status >= 0))
                return status;
            bool writeBack = false;
            locked = IsLocked(last, writeBack);
            if (writeBack)
            {
                // Writes the status exactly as read, with the latched flag still set in it.
                status = session.Write(m_uiStatusReg, last);
                if (!VLN_ASSERT(status >= 0))
                    return status;
            }
        }
        if (!locked)
            m_roOs.SleepMilliSeconds(sc_uiLockSleepMs);
    }
    if (!locked)
    {
        OsServices::WriteMsg("ERROR : FPGA did not detect audio source, but external decoder did!\n");
        // Shows the last status read: 0x02 prints SignalLocked=1, ChannelStatusValid=0, a signal
        // whose channel status never became valid.
        OsServices::WriteMsg("FPGA: SignalLocked=%d, ChannelStatusValid=%d\n", (last >> 1) & 1, (last >> 4) & 1);
        OsServices::WriteMsg("External decoder : detected=%d, capturable=%d\n", extDetected, extCapturable);
        OsServices::WriteMsg("External decoder : sampling rate = %u\n", external.uiSampleRate);
        OsServices::WriteMsg("External decoder : number of channels = %u\n", external.uiNumberOfChannel);
        OsServices::WriteMsg("External decoder : sample size = %u\n", external.uiSampleSize);
        ClearDetection();
        capturable = 0;
        // A source without FPGA lock is a normal result, not an error: present, but not
        // capturable, with no format listed.
        detected = 1;
        return LStatus_OK;
    }

    // Cleared before the channel status is read, so that a failed read or an undecodable status
    // cannot leave the formats of an earlier source in the list.
    ClearDetection();
    unsigned char bytes[sc_uiChannelStatusBytes] = {};
    {
        XI2cDevAuto session(*m_poI2cDev);
        if (!session.IsOpened())
            return LStatus_FAIL;
        for (unsigned int i = 0; i < sc_uiChannelStatusBytes; ++i)
        {
            status = session.Read(m_auiChannelStatusReg[i], bytes[i]);
            if (status < 0)
                return status;
        }
    }
    // The field positions used below are those of consumer channel status; the professional layout
    // differs, so it is refused before decoding.
    if ((bytes[0] & sc_ucProfessional) != 0)
        return LStatus_FAIL;

    tagChannelStatusData data = {};
    data.ucSampleRateIdx = static_cast<uint8_t>(bytes[3] & 0x0F);
    // Byte 4 packs three fields: bit 0 is the 24-bit maximum flag, bits 1 to 3 the sample size
    // index and bits 4 to 7 the original rate index. For example, 0xD2 gives flag 0, size index 1
    // and original rate index 13.
    data.ucSampleSizeIdx = static_cast<uint8_t>((bytes[4] >> 1) & 0x07);
    data.iMaxSampleSize24Bits = bytes[4] & 0x01;
    data.ucOrigSampleRateIdx = static_cast<uint8_t>((bytes[4] >> 4) & 0x0F);
    if (DecodeChannelStatus(data, 0) == 0 || data.uiValid == 0)
    {
        capturable = 0;
        detected = 1;
        return LStatus_OK;
    }

    // None of the fields decoded above gives a channel count, so it comes from the external
    // decoder when that named a format, and is otherwise taken as stereo.
    const uint32_t channels = external.eAudioFormat != LAudioFormat_Invalid ? external.uiNumberOfChannel : 2;
    m_oDetected.uiIsPcm = 1;
    m_oDetected.uiSampleRate = data.uiSampleRate;
    m_oDetected.uiSampleSize = data.uiSampleSize;
    m_oDetected.uiNumberOfChannel = channels;
    m_oDetected.uiNumberOfPlan = 1;
    LAudioFormat code = LAudioFormat_Invalid;
    // Rate, size and channels are already recorded at this point, so a combination without a
    // format code still reports what was measured, only with capturable 0.
    if (LAudioFormat_GetAudioFormat(data.uiSampleRate, data.uiSampleSize, channels, 1, &code) >= 0 &&
        code != LAudioFormat_Invalid)
    {
        capturable = AddSupportedAudioFmtBasedOnInputFmt(code);
        m_oDetected.eAudioFormat = code;
    }
    else
        capturable = 0;
    detected = 1;
    return LStatus_OK;
}

// Lists the 16-bit format with the input's rate, channel and plane counts, whatever the input's
// sample size. A 24-bit 48000 Hz stereo source is therefore offered as 16-bit 48000 Hz stereo,
// while m_oDetected keeps the 24-bit format. The result, 1 or 0, becomes the capturable flag.
int XDevDecoderAudioFpga::AddSupportedAudioFmtBasedOnInputFmt(LAudioFormat format)
{
    tagLAudioFormat_Descriptor descriptor = {};
    if (LAudioFormat_GetDescriptor(format, &descriptor) < 0)
        return 0;
    LAudioFormat code = LAudioFormat_Invalid;
    if (LAudioFormat_GetAudioFormat(descriptor.uiSampleRate, 16, descriptor.uiNumberOfChannel,
                                    descriptor.uiNumberOfPlan, &code) < 0 ||
        code == LAudioFormat_Invalid)
        return 0;
    AddSupportedAudioFormat(code);
    return 1;
}

// An external decoder's answer takes precedence over the FPGA's own record. Without one, this
// copies the last detection result and starts no new detection, so the descriptor is empty until a
// detection has succeeded.
LStatus XDevDecoderAudioFpga::GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const
{
    XIDecoderAudio* external = ExternalAudio();
    if (external != nullptr)
        return external->GetDetectedAudioParameters(descriptor);
    if (!IsSourceDetectionSupported())
        return LStatus_UNSUPPORTED;
    OsMutexGuard guard(m_roOs, m_poStateMutex, sc_uiMutexTimeoutMs);
    descriptor = m_oDetected;
    return LStatus_OK;
}

LStatus XDevDecoderAudioFpga::ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header)
{
    XIDecoderAudio* external = ExternalAudio();
    return external != nullptr ? external->ReadAudioInfoFrameHeader(header) : LStatus_UNSUPPORTED;
}

LStatus XDevDecoderAudioFpga::ReadAudioInfoFrameData(unsigned int size, unsigned char* data)
{
    XIDecoderAudio* external = ExternalAudio();
    return external != nullptr ? external->ReadAudioInfoFrameData(size, data) : LStatus_UNSUPPORTED;
}

// Starts the external decoder before the FPGA and the engine, so the signal source is running when
// capture begins. If the external start fails, nothing else has been touched and there is nothing
// to undo.
LStatus XDevDecoderAudioFpga::StartAudio()
{
    XIDecoderAudio* external = ExternalAudio();
    LStatus status = LStatus_OK;
    if (external != nullptr)
    {
        status = external->StartAudio();
        if (status < 0)
            return status;
    }
    bool engineStarted = false;
    status = StartSteps(engineStarted);
    if (status < 0)
    {
        // What this start started is stopped again, so that no transfer goes
        // on into buffers the channel takes back; the start's failure is returned.
        if (engineStarted)
            VLN_ASSERT(m_roEngine.Stop() >= 0);
        if (external != nullptr)
            VLN_ASSERT(external->StopAudio() >= 0);
    }
    return status;
}

// Programs the start registers, then starts the engine with the input off. engineStarted turns
// true only once the engine runs, which tells StartAudio whether to stop it when the final enable
// fails.
LStatus XDevDecoderAudioFpga::StartSteps(bool& engineStarted)
{
    LStatus status = LStatus_OK;
    // Strictly greater: firmware at exactly m_uiStartVersion does not get these two writes.
    if (m_bAlwaysStart || m_roFpga.GetVersion() > m_uiStartVersion)
    {
        XI2cDevAuto session(*m_poI2cDev);
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        // The block closes this session before EnableAudioInput opens its own on the same device.
        status = session.Write(m_uiStartReg, 1);
        if (!VLN_ASSERT(status >= 0))
            return status;
        // The capture buffer in 256-byte units, minus one.
        status = session.Write(m_uiBufferSizeReg, static_cast<unsigned char>((m_uiBufferSize >> 8) - 1));
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    // Detection may have left the input on. Turning it off here lets the engine start with no
    // samples arriving, and the input opens only once the engine is ready.
    status = EnableAudioInput(0);
    if (status < 0)
        return status;
    status = m_roEngine.Start();
    if (status < 0)
        return status;
    engineStarted = true;
    return EnableAudioInput(1);
}

LStatus XDevDecoderAudioFpga::StopAudio()
{
    // Every step runs: the engine and the external decoder stop even when the
    // FPGA refuses the disable.
    LStatus first = EnableAudioInput(0);
    LStatus status = m_roEngine.Stop();
    // Keeps the earliest failure; a later one is reported only when the steps before it succeeded.
    if (first >= 0 && status < 0)
        first = status;
    XIDecoderAudio* external = ExternalAudio();
    if (external != nullptr)
    {
        status = external->StopAudio();
        if (first >= 0 && status < 0)
            first = status;
    }
    return first < 0 ? first : LStatus_OK;
}

LStatus XDevDecoderAudioFpga::InitAudioBuffer(const XBuffer* buffer)
{
    const LStatus status = m_roEngine.InitBuffer(buffer);
    // Remembers the width of plane 0 for the size register: 4096 bytes later become 16 - 1 = 15,
    // and 65536 become 255, the largest value one byte holds. A null or rejected buffer leaves the
    // old size in place.
    if (status >= 0 && buffer != nullptr)
        m_uiBufferSize = buffer->m_aoPlanes[0].m_uiWidthInBytes;
    return status;
}

LStatus XDevDecoderAudioFpga::SetAudioBuffer(const XBuffer* buffer)
{
    return m_roEngine.SetBuffer(buffer);
}

LStatus XDevDecoderAudioFpga::ResetAudioCounters()
{
    return m_roEngine.ResetCounters();
}

LStatus XDevDecoderAudioFpga::GetAudioCounters(uint64_t& counter, uint64_t& timeStamp) const
{
    return m_roEngine.GetCounters(counter, timeStamp);
}

LStatus XDevDecoderAudioFpga::GetBufferCounterLUID(uint64_t& luid) const
{
    return m_roEngine.GetBufferCounterLUID(luid);
}

// Passing false for alwaysStart makes the start and buffer size writes depend on the firmware
// version being above sc_uiStartVersion.
XDevDecoderAudioFpgaDevKit::XDevDecoderAudioFpgaDevKit(XServices& services, const XDevFpga& fpga,
                                                       unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                                       XDevAin& engine)
    : XDevDecoderAudioFpga(services, fpga, registerBase, i2cAddress, bus, engine, sc_uiStartVersion, false)
{
}

XDevDecoderAudioFpgaBrisa::XDevDecoderAudioFpgaBrisa(XServices& services, const XDevFpga& fpga,
                                                     unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                                     XDevAin& engine)
    : XDevDecoderAudioFpga(services, fpga, registerBase, i2cAddress, bus, engine, sc_uiStartVersion, false)
{
}

XDevDecoderAudioFpgaIpKvmF0::XDevDecoderAudioFpgaIpKvmF0(XServices& services, const XDevFpga& fpga,
                                                         unsigned int registerBase, unsigned int i2cAddress,
                                                         XI2c& bus, XDevAin& engine)
    : XDevDecoderAudioFpga(services, fpga, registerBase, i2cAddress, bus, engine, sc_uiStartVersion, false)
{
}

XDevDecoderAudioFpgaIpKvmF1::XDevDecoderAudioFpgaIpKvmF1(XServices& services, const XDevFpga& fpga,
                                                         unsigned int registerBase, unsigned int i2cAddress,
                                                         XI2c& bus, XDevAin& engine)
    : XDevDecoderAudioFpga(services, fpga, registerBase, i2cAddress, bus, engine, sc_uiStartVersion, false)
{
}

XDevDecoderAudioFpgaDaz1::XDevDecoderAudioFpgaDaz1(XServices& services, const XDevFpga& fpga,
                                                   unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                                   XDevAin& engine)
    : XDevDecoderAudioFpga(services, fpga, registerBase, i2cAddress, bus, engine, sc_uiStartVersion, false)
{
}

// Differs from the base test in two ways. An unlocked signal returns at once without asking for a
// write-back, even if the latched flag is set, and on firmware up to and including
// sc_uiLatchedFlagVersion the signal lock alone is enough.
bool XDevDecoderAudioFpgaDaz1::IsLocked(unsigned char status, bool& writeBack) const
{
    writeBack = false;
    if ((status & sc_ucStatusLocked) == 0)
        return false;
    // The older firmware, and the Daz1 FPGA off the FPGA port, have no latched
    // flag and no valid bit to look at.
    if (!m_roFpga.IsDaz1FpgaPort() || m_roFpga.GetVersion() <= sc_uiLatchedFlagVersion)
        return true;
    writeBack = (status & sc_ucStatusLatched) != 0;
    return (status & (sc_ucStatusLatched | sc_ucStatusCsValid)) == sc_ucStatusCsValid;
}

// Passes alwaysStart as true, so the start registers are written whatever the firmware version.
// The base arguments use the converterInput parameter because m_iConverterInput is not initialised
// until the base constructor has finished.
XDevDecoderAudioFpgaOstrel40::XDevDecoderAudioFpgaOstrel40(XServices& services, const XDevFpga& fpga,
                                                           unsigned int registerBase, unsigned int i2cAddress,
                                                           XI2c& bus, XDevAin& engine, int converterInput)
    : XDevDecoderAudioFpga(services, fpga, registerBase, i2cAddress, bus, engine, 0, true,
                           converterInput != 0 ? sc_eConverterSignalType : sc_eSignalType,
                           converterInput != 0 ? sc_eConverterFormat : LAudioFormat_Invalid),
      m_iConverterInput(converterInput)
{
}

LStatus XDevDecoderAudioFpgaOstrel40::GetClockFreq(LAudioFormat format, unsigned int& hz)
{
    XIDecoderAudio* external = ExternalAudio();
    if (m_iConverterInput == 0 || external == nullptr)
        return LStatus_UNSUPPORTED;
    return external->GetClockFreq(format, hz);
}

// The converter input has a fixed format listed at construction, so detection there depends on an
// external decoder that can do it; the direct input uses the FPGA's own detection.
bool XDevDecoderAudioFpgaOstrel40::IsSourceDetectionSupported() const
{
    if (m_iConverterInput == 0)
        return true;
    XIDecoderAudio* external = ExternalAudio();
    return external != nullptr && external->IsSourceDetectionSupported();
}

// Rebuilds the input selection on each control write: both selection bits are cleared first, then
// the converter bit is set for a converter input. Enabling or disabling the input therefore also
// corrects a stale selection.
unsigned char XDevDecoderAudioFpgaOstrel40::ControlValue(unsigned char read, int enable) const
{
    unsigned char value = XDevDecoderAudioFpga::ControlValue(read, enable);
    value = static_cast<unsigned char>(value & ~(sc_ucControlConverter | sc_ucControlBit5));
    if (m_iConverterInput != 0)
        value = static_cast<unsigned char>(value | sc_ucControlConverter);
    return value;
}
