// The audio outputs of the board FPGAs: the FPGA embeds the playback audio
// into the output stream the next encoder of the chain (the DisplayPort
// transmitter after the FPGA) sends out. These encoders list the signal type
// and formats that can be played (those the next encoder also accepts), give
// the audio clock the output must program, write the IEC 60958-3 channel
// status that goes with the samples, and switch the FPGA's audio path on and
// off together with the next encoder's. The Brisa output FPGA also chooses
// the audio clock source and divider for the sample rate.
//
//   XDevEncoderAudioFpgaDevKit encoder(services, 0x4000, 0x40, bus);
//   encoder.SetNextEncoder(&transmitter);        // validated and driven through it
//   unsigned int hz = 0;
//   encoder.GetClockFreq(format, hz);            // before the enable
//   encoder.EnableAudio(type, format);           // next encoder first, then the FPGA
//   encoder.DisableAudio();                      // the FPGA first, then the next encoder
//
// No state besides the FPGA registers and the fixed lists, no lock: the
// output channel calls on the caller's thread, and each register sequence is
// one I2C session, which serialises the bus with its other users.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevEncoder.h"

class XServices;
class XI2c;
class XI2cDev;

// The code the three encoders share.
class XDevEncoderAudioFpga : public XDevEncoder, public XIEncoderAudio
{
public:
    // Register-number size of the FPGA's I2C map.
    static constexpr unsigned int sc_uiRegNumberSize = 2;
    static constexpr LAudio_SignalType sc_eSignalType = static_cast<LAudio_SignalType>(64);
    static constexpr unsigned int sc_uiControlOffset = 8;
    static constexpr unsigned int sc_uiChannelStatusOffset = 32;
    static constexpr unsigned int sc_uiChannelStatusBytes = 5;
    // Consumer use, linear PCM, copying permitted, no pre-emphasis, mode 0.
    static constexpr unsigned char sc_ucChannelStatusByte0 = 0x04;

    ~XDevEncoderAudioFpga() override;

    // XIEncoderAudio
    // -2 when the chain refuses the type or the format, else the next
    // encoder's answer (0 without one).
    LStatus ValidateAudio(LAudio_SignalType type, LAudioFormat format) const override;
    LStatus EnableAudio(LAudio_SignalType type, LAudioFormat format) override;
    LStatus DisableAudio() override;
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    // -2 for a format the chain refuses.
    LStatus GetClockFreq(LAudioFormat format, unsigned int& frequencyHz) override;
    LAudio_SignalType GetDefaultAudioSignalType() const override;
    int ValidateAudioSignalType(LAudio_SignalType type) const override;
    // A format must suit the next encoder and this one.
    int ValidateAudioFormat(LAudioFormat format) const override;

    // The five channel-status bytes of a format; -1 when it has none (no
    // access then), or a failing transfer's status.
    LStatus SetChannelStatus(LAudioFormat format);

    unsigned int GetControlReg() const { return m_uiControlReg; }
    unsigned int GetChannelStatusReg(unsigned int index) const { return m_auiChannelStatusReg[index]; }

    XDevEncoderAudioFpga(const XDevEncoderAudioFpga&) = delete;
    XDevEncoderAudioFpga& operator=(const XDevEncoderAudioFpga&) = delete;

protected:
    XDevEncoderAudioFpga(XServices& services, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus);

    // The next encoder's audio side; null without one.
    XIEncoderAudio* NextAudio() const;
    // The member's clock for a validated format.
    virtual unsigned int ClockFor(LAudioFormat format) const;
    // Between the channel status and the control byte of EnableAudio: the
    // clock choice where the FPGA has one; divider: its code for the control.
    virtual LStatus EnableClock(LAudioFormat format, unsigned int& divider);
    // The control byte EnableAudio writes (read: the byte read).
    virtual unsigned char EnabledControl(unsigned char read, unsigned int divider) const;
    virtual unsigned char DisabledControl(unsigned char read) const;
    // After the control byte of DisableAudio, before the next encoder.
    virtual LStatus DisableClock() { return LStatus_OK; }

    XServices& m_roServices;
    XI2cDev* m_poI2cDev;
    unsigned int m_uiControlReg;
    unsigned int m_auiChannelStatusReg[sc_uiChannelStatusBytes];
};

// The Pell DisplayPort-output FPGA: the common code; clock rate x 8192 / 3.
class XDevEncoderAudioFpgaDevKit : public XDevEncoderAudioFpga
{
public:
    XDevEncoderAudioFpgaDevKit(XServices& services, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus);
};

// The Daz1 FPGA on the FPGA port: the same code, registers and lists.
class XDevEncoderAudioFpgaDaz1 : public XDevEncoderAudioFpga
{
public:
    XDevEncoderAudioFpgaDaz1(XServices& services, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus);
};

// The Brisa output FPGA: a fixed 98304000 Hz clock, divided for the sample
// rate from one of three sources chosen on a second I2C device.
class XDevEncoderAudioFpgaBrisaOut : public XDevEncoderAudioFpga
{
public:
    // Source rates (the sample rates reached with divisor 1).
    enum ClkSrc : uint32_t
    {
        eClkSrc384000 = 0,
        eClkSrc256000 = 1,
        eClkSrc352800 = 2,
        eClkSrcNone = 0x7FFFFFFF,
    };
    // Divider codes.
    enum ClkDiv : uint32_t
    {
        eClkDiv4 = 0,
        eClkDiv1 = 1,
        eClkDiv2 = 2,
        eClkDiv8 = 3,
        eClkDiv16 = 4,
        eClkDivNone = 0x7FFFFFFF,
    };

    static constexpr unsigned int sc_uiClockHz = 98304000;
    static constexpr unsigned int sc_uiClockSourceOffset = 0x40;

    XDevEncoderAudioFpgaBrisaOut(XServices& services, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus,
                                 unsigned int clockRegisterBase, unsigned int clockI2cAddress, XI2c& clockBus,
                                 unsigned int outputIndex);
    ~XDevEncoderAudioFpgaBrisaOut() override;

    // The source and divider whose quotient is the format's sample rate; -2
    // when none (the outputs keep their values).
    LStatus FindAudioClock(LAudioFormat format, ClkSrc& source, ClkDiv& divider) const;
    // This output's bits of the clock-source register; -2 for eClkSrcNone.
    LStatus SetAudioClockSource(ClkSrc source);

    unsigned int GetClockSourceReg() const { return m_uiClockSourceReg; }
    unsigned int GetOutputIndex() const { return m_uiOutputIndex; }

protected:
    unsigned int ClockFor(LAudioFormat format) const override;
    LStatus EnableClock(LAudioFormat format, unsigned int& divider) override;
    unsigned char EnabledControl(unsigned char read, unsigned int divider) const override;
    unsigned char DisabledControl(unsigned char read) const override;
    LStatus DisableClock() override;

private:
    XI2cDev* m_poClockI2cDev;
    unsigned int m_uiOutputIndex;
    unsigned int m_uiClockSourceReg;
};
