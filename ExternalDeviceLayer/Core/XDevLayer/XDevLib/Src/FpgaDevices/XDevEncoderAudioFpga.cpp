/*
 * Plays audio out through an FPGA by programming its channel status, clock and control registers
 * over I2C. An encoder may have a next one behind it, which takes part in validation, is enabled
 * before this one and is disabled after it. EnableAudio carries a format through validation,
 * channel status and clock selection, and sets the enable bit last. Derived classes change the
 * clock and control byte steps; the one with its own clock device also picks a source and divider
 * for the sample rate.
 */
#include "XDevEncoderAudioFpga.h"

#include "CMMap.h"
#include "ChannelStatus.h"
#include "LAudioFormat.h"
#include "VlnAssert.h"
#include "XI2cDev.h"

namespace
{

constexpr unsigned char sc_ucEnableBit = 0x01;

// The formats every member plays, in this order: 16-bit stereo.
constexpr LAudioFormat sc_aeFormats[] = {
    LAudioFormat_Pcm_2Ch_16Bit_22050Hz, LAudioFormat_Pcm_2Ch_16Bit_24000Hz,  LAudioFormat_Pcm_2Ch_16Bit_32000Hz,
    LAudioFormat_Pcm_2Ch_16Bit_44100Hz, LAudioFormat_Pcm_2Ch_16Bit_48000Hz,  LAudioFormat_Pcm_2Ch_16Bit_88200Hz,
    LAudioFormat_Pcm_2Ch_16Bit_96000Hz, LAudioFormat_Pcm_2Ch_16Bit_176400Hz, LAudioFormat_Pcm_2Ch_16Bit_192000Hz,
    LAudioFormat_Pcm_2Ch_16Bit_768000Hz,
};

// Reads the control byte and writes the byte make gives (when it gives one)
// in one session. -1 for an unopened session, else the first failing status
// or the last transfer's.
template <class MAKE> LStatus UpdateControl(XI2cDev& device, unsigned int reg, MAKE make)
{
    XI2cDevAuto session(device);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(reg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    unsigned char written = 0;
    // When make returns false, the read's status is returned and the register stays untouched.
    // That status may be any non-negative value, which is why callers turn success into
    // LStatus_OK.
    if (!make(value, written))
        return status;
    status = session.Write(reg, written);
    VLN_ASSERT(status >= 0);
    return status;
}

} // namespace

XDevEncoderAudioFpga::XDevEncoderAudioFpga(XServices& services, unsigned int registerBase, unsigned int i2cAddress,
                                           XI2c& bus)
    : m_roServices(services), m_poI2cDev(new XI2cDev(bus, i2cAddress, sc_uiRegNumberSize)),
      m_uiControlReg(registerBase + sc_uiControlOffset), m_auiChannelStatusReg()
{
    m_poAudioInterface = this;
    for (unsigned int i = 0; i < sc_uiChannelStatusBytes; ++i)
        m_auiChannelStatusReg[i] = registerBase + sc_uiChannelStatusOffset + i;
    AddSupportedAudioSignalType(sc_eSignalType);
    // The insertion order becomes the index order of EnumSupportedAudioFormat when there is no
    // next encoder.
    for (LAudioFormat format : sc_aeFormats)
        AddSupportedAudioFormat(format);
}

XDevEncoderAudioFpga::~XDevEncoderAudioFpga()
{
    delete m_poI2cDev;
}

XIEncoderAudio* XDevEncoderAudioFpga::NextAudio() const
{
    return m_poNextEncoder != nullptr ? m_poNextEncoder->GetAudioInterface() : nullptr;
}

// The next encoder's answer replaces this one's, since the signal type that counts is the one
// leaving the end of the chain.
int XDevEncoderAudioFpga::ValidateAudioSignalType(LAudio_SignalType type) const
{
    XIEncoderAudio* next = NextAudio();
    if (next != nullptr)
        return next->ValidateAudioSignalType(type);
    return XIEncoderAudio::ValidateAudioSignalType(type);
}

// Unlike the signal type, a format must pass both encoders: the next one can refuse it, but its
// approval does not replace the check against this encoder's own list.
int XDevEncoderAudioFpga::ValidateAudioFormat(LAudioFormat format) const
{
    XIEncoderAudio* next = NextAudio();
    if (next != nullptr && next->ValidateAudioFormat(format) == 0)
        return 0;
    return XIEncoderAudio::ValidateAudioFormat(format);
}

// The type and format are first checked separately, where 0 means unsupported; the next encoder
// then judges them as a pair and may still refuse the combination.
LStatus XDevEncoderAudioFpga::ValidateAudio(LAudio_SignalType type, LAudioFormat format) const
{
    if (ValidateAudioSignalType(type) == 0 || ValidateAudioFormat(format) == 0)
        return LStatus_INVALID_PARAM;
    XIEncoderAudio* next = NextAudio();
    return next != nullptr ? next->ValidateAudio(type, format) : LStatus_OK;
}

// With a next encoder, its list is returned in place of this one. Otherwise an index at or past
// the end gives LStatus_NO_MORE_DATA and leaves format unchanged, which ends a caller's loop.
LStatus XDevEncoderAudioFpga::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    XIEncoderAudio* next = NextAudio();
    if (next != nullptr)
        return next->EnumSupportedAudioFormat(index, format);
    if (index >= static_cast<unsigned int>(m_aeSupportedAudioFormats.GetCount()))
        return LStatus_NO_MORE_DATA;
    format = m_aeSupportedAudioFormats[static_cast<int>(index)];
    return LStatus_OK;
}

LAudio_SignalType XDevEncoderAudioFpga::GetDefaultAudioSignalType() const
{
    XIEncoderAudio* next = NextAudio();
    if (next != nullptr)
        return next->GetDefaultAudioSignalType();
    return XIEncoderAudio::GetDefaultAudioSignalType();
}

// Gives the sample rate times 8192/3, rounded down: 48000 Hz yields 131072000 Hz and 32000 Hz
// yields 87381333 Hz. The product needs 64 bits, because 768000 * 8192 is 6291456000, beyond 32
// bits, though the quotient 2097152000 fits again.
unsigned int XDevEncoderAudioFpga::ClockFor(LAudioFormat format) const
{
    return static_cast<unsigned int>(static_cast<uint64_t>(LAudioFormat_GetSampleRate(format)) * 8192u / 3u);
}

LStatus XDevEncoderAudioFpga::GetClockFreq(LAudioFormat format, unsigned int& frequencyHz)
{
    if (ValidateAudioFormat(format) == 0)
        return LStatus_INVALID_PARAM;
    frequencyHz = ClockFor(format);
    return LStatus_OK;
}

// Encodes the format into five bytes and writes them one register at a time. Encoding comes before
// the session is opened, so a format that cannot be encoded changes no register, whereas a failed
// write leaves the bytes before it updated.
LStatus XDevEncoderAudioFpga::SetChannelStatus(LAudioFormat format)
{
    tagLAudioFormat_Descriptor descriptor = {};
    const LStatus status = LAudioFormat_GetDescriptor(format, &descriptor);
    if (status < 0)
        return status;
    tagChannelStatusData data = {};
    data.uiSampleRate = descriptor.uiSampleRate;
    data.uiSampleSize = descriptor.uiSampleSize;
    // The material is declared as not resampled: the original rate equals the output rate.
    data.uiOrigSampleRate = descriptor.uiSampleRate;
    if (EncodeChannelStatus(data, 0) == 0 || data.uiValid == 0)
        return LStatus_FAIL;
    // Byte 4 uses the same layout that the audio decoder unpacks: original rate index 13, size
    // index 1 and flag 0 give 0xD0 | 0x02 | 0 = 0xD2.
    const unsigned char bytes[sc_uiChannelStatusBytes] = {
        sc_ucChannelStatusByte0, 0x00, 0x00, static_cast<unsigned char>(data.ucSampleRateIdx & 0x0F),
        static_cast<unsigned char>(((data.ucOrigSampleRateIdx & 0x0F) << 4) | ((data.ucSampleSizeIdx & 0x07) << 1) |
                                   (data.iMaxSampleSize24Bits & 1))};
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    for (unsigned int i = 0; i < sc_uiChannelStatusBytes; ++i)
    {
        const LStatus written = session.Write(m_auiChannelStatusReg[i], bytes[i]);
        if (!VLN_ASSERT(written >= 0))
            return written;
    }
    return LStatus_OK;
}

// The base encoder has no clock to select, so it reports divider 0, which its EnabledControl
// ignores.
LStatus XDevEncoderAudioFpga::EnableClock(LAudioFormat, unsigned int& divider)
{
    divider = 0;
    return LStatus_OK;
}

unsigned char XDevEncoderAudioFpga::EnabledControl(unsigned char read, unsigned int) const
{
    return static_cast<unsigned char>(read | sc_ucEnableBit);
}

unsigned char XDevEncoderAudioFpga::DisabledControl(unsigned char read) const
{
    return static_cast<unsigned char>(read & ~sc_ucEnableBit);
}

// The order matters: the next encoder, the channel status and the clock are in place before the
// enable bit lets audio out. The first failure is returned at once, and steps already taken are
// not undone.
LStatus XDevEncoderAudioFpga::EnableAudio(LAudio_SignalType type, LAudioFormat format)
{
    LStatus status = ValidateAudio(type, format);
    if (status < 0)
        return status;
    XIEncoderAudio* next = NextAudio();
    if (next != nullptr)
    {
        status = next->EnableAudio(type, format);
        if (status < 0)
            return status;
    }
    status = SetChannelStatus(format);
    if (status < 0)
        return status;
    unsigned int divider = 0;
    // The divider found here is not written by EnableClock; it travels to EnabledControl so that
    // it reaches the register in the same write as the enable bit.
    status = EnableClock(format, divider);
    if (status < 0)
        return status;
    status = UpdateControl(*m_poI2cDev, m_uiControlReg,
                           [&](unsigned char read, unsigned char& written)
                           {
                               written = EnabledControl(read, divider);
                               return true;
                           });
    return status < 0 ? status : LStatus_OK;
}

// Works in the reverse direction of EnableAudio: output bit first, then the clock, then the next
// encoder, so the clock is not changed under a running output. A failure at one step keeps the
// later ones from running.
LStatus XDevEncoderAudioFpga::DisableAudio()
{
    LStatus status = UpdateControl(*m_poI2cDev, m_uiControlReg,
                                   [&](unsigned char read, unsigned char& written)
                                   {
                                       // Already off: nothing written, the next encoder still told.
                                       if ((read & sc_ucEnableBit) == 0)
                                           return false;
                                       written = DisabledControl(read);
                                       return true;
                                   });
    if (status < 0)
        return status;
    status = DisableClock();
    if (!VLN_ASSERT(status >= 0))
        return status;
    XIEncoderAudio* next = NextAudio();
    if (next != nullptr)
    {
        status = next->DisableAudio();
        if (status < 0)
            return status;
    }
    return LStatus_OK;
}

XDevEncoderAudioFpgaDevKit::XDevEncoderAudioFpgaDevKit(XServices& services, unsigned int registerBase,
                                                       unsigned int i2cAddress, XI2c& bus)
    : XDevEncoderAudioFpga(services, registerBase, i2cAddress, bus)
{
}

XDevEncoderAudioFpgaDaz1::XDevEncoderAudioFpgaDaz1(XServices& services, unsigned int registerBase,
                                                   unsigned int i2cAddress, XI2c& bus)
    : XDevEncoderAudioFpga(services, registerBase, i2cAddress, bus)
{
}

XDevEncoderAudioFpgaBrisaOut::XDevEncoderAudioFpgaBrisaOut(XServices& services, unsigned int registerBase,
                                                           unsigned int i2cAddress, XI2c& bus,
                                                           unsigned int clockRegisterBase,
                                                           unsigned int clockI2cAddress, XI2c& clockBus,
                                                           unsigned int outputIndex)
    : XDevEncoderAudioFpga(services, registerBase, i2cAddress, bus),
      m_poClockI2cDev(new XI2cDev(clockBus, clockI2cAddress, sc_uiRegNumberSize)), m_uiOutputIndex(outputIndex),
      m_uiClockSourceReg(clockRegisterBase + sc_uiClockSourceOffset)
{
}

XDevEncoderAudioFpgaBrisaOut::~XDevEncoderAudioFpgaBrisaOut()
{
    delete m_poClockI2cDev;
}

// The clock is the same for each format, so GetClockFreq still validates the format but its rate
// does not affect the result.
unsigned int XDevEncoderAudioFpgaBrisaOut::ClockFor(LAudioFormat) const
{
    return sc_uiClockHz;
}

// Searches for a source and divisor whose quotient is exactly the sample rate. For 44100 Hz,
// 352800 / 8 matches and gives eClkSrc352800 with eClkDiv8. The outputs are written only on a
// match; a rate such as 768000, above the highest source, ends in LStatus_INVALID_PARAM.
LStatus XDevEncoderAudioFpgaBrisaOut::FindAudioClock(LAudioFormat format, ClkSrc& source, ClkDiv& divider) const
{
    const uint32_t rate = LAudioFormat_GetSampleRate(format);
    // A zero rate means the format has no usable sample rate, so the search is skipped.
    if (rate == 0)
        return LStatus_INVALID_PARAM;
    CMMap<ClkSrc, uint32_t> sources;
    sources[eClkSrc384000] = 384000;
    sources[eClkSrc256000] = 256000;
    sources[eClkSrc352800] = 352800;
    CMMap<ClkDiv, uint32_t> divisors;
    divisors[eClkDiv1] = 1;
    divisors[eClkDiv2] = 2;
    divisors[eClkDiv4] = 4;
    divisors[eClkDiv8] = 8;
    divisors[eClkDiv16] = 16;
    // The three sources' quotients are disjoint: at most one pair matches.
    for (const auto* s = sources.PGetFirstAssoc(); s != nullptr; s = sources.PGetNextAssoc(s))
        for (const auto* d = divisors.PGetFirstAssoc(); d != nullptr; d = divisors.PGetNextAssoc(d))
            if (s->m_value / d->m_value == rate)
            {
                source = s->m_key;
                divider = d->m_key;
                return LStatus_OK;
            }
    return LStatus_INVALID_PARAM;
}

// Selects the source in a two-bit field of the clock register: bits 0 and 1 for outputs 0 and 2,
// bits 2 and 3 for outputs 1 and 3. The other bits are written back as read, since they can belong
// to another output. For output 1, a read of 0x0F and source code 2 give 0x03 | 0x08 = 0x0B.
LStatus XDevEncoderAudioFpgaBrisaOut::SetAudioClockSource(ClkSrc source)
{
    if (source == eClkSrcNone)
        return LStatus_INVALID_PARAM;
    const unsigned int index = m_uiOutputIndex;
    const LStatus status = UpdateControl(*m_poClockI2cDev, m_uiClockSourceReg,
                                         [&](unsigned char read, unsigned char& written)
                                         {
                                             // The default for other output indexes: the register
                                             // is written back unchanged.
                                             written = read;
                                             if (index == 0 || index == 2)
                                                 written = static_cast<unsigned char>((read & ~0x03u) | (source & 3u));
                                             else if (index == 1 || index == 3)
                                                 written =
                                                     static_cast<unsigned char>((read & ~0x0Cu) | ((source & 3u) << 2));
                                             return true;
                                         });
    return status < 0 ? status : LStatus_OK;
}

// The source goes to the clock device right away, while the divider is only handed back, as the
// enum code and not the divisor itself.
LStatus XDevEncoderAudioFpgaBrisaOut::EnableClock(LAudioFormat format, unsigned int& divider)
{
    ClkSrc source = eClkSrcNone;
    ClkDiv code = eClkDivNone;
    LStatus status = FindAudioClock(format, source, code);
    if (status < 0)
        return status;
    status = SetAudioClockSource(source);
    if (!VLN_ASSERT(status >= 0))
        return status;
    divider = code;
    return LStatus_OK;
}

// Puts the divider code in the high four bits, replacing the old one, and keeps the low four with
// bit 0 set: a read of 0x52 with code 3 becomes 0x33.
unsigned char XDevEncoderAudioFpgaBrisaOut::EnabledControl(unsigned char read, unsigned int divider) const
{
    return static_cast<unsigned char>(((divider & 0x0F) << 4) | (read & 0x0F) | sc_ucEnableBit);
}

// Turning off a control byte of 0x33 leaves 0x02: bits 1 to 3 survive, and the next enable has to
// supply the divider again.
unsigned char XDevEncoderAudioFpgaBrisaOut::DisabledControl(unsigned char read) const
{
    // Clears the divider code too.
    return static_cast<unsigned char>(read & 0x0E);
}

// Returns this output's source field to eClkSrc384000, because SetAudioClockSource refuses
// eClkSrcNone and the field needs some valid selection. DisableAudio calls this even when the
// output was already off.
LStatus XDevEncoderAudioFpgaBrisaOut::DisableClock()
{
    return SetAudioClockSource(eClkSrc384000);
}
