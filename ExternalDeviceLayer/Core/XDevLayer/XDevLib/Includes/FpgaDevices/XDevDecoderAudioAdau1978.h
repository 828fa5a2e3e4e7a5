// The ADAU1978 analogue-to-digital converter of the Ostrel40 board: it
// digitises the analogue audio input and feeds its serial audio port into the
// board FPGA, whose audio decoder captures the samples. The driver powers the
// converter up and down, sets its clock and serial port for the one format it
// offers (48000 Hz, 16-bit, stereo; 12288000 Hz clock) and turns its interrupt
// lines into audio source-change notifications; it has no capture path.
//
//   XIoPinCtrl power(pin, XIoPin::eStateHigh, XIoPin::eStateLow);
//   XDevDecoderAudioAdau1978 adc(services, bus, bus.GetMaxFreqInHz(), 0x22, power);
//   adc.AddInteruptPin(&interruptLine);      // source changes from the line
//   adc.Reset(1);                            // power line pulsed, converter off
//   adc.StartAudio();                        // the first start powers it up
//   adc.StopAudio();                         // the last stop powers it down
//
// Several audio inputs may share one converter: StartAudio and StopAudio are
// counted. One recursive mutex guards the start count and serialises the
// power sequences; ReceiveInterrupt (deferred-call thread) takes no lock.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevDecoder.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class OsServices;
class XServices;
struct SHMutex;

// Field layouts of the converter registers the driver writes (the bits it
// does not name are kept as read).
struct RegADAU1978_REG_00_M_POWER
{
    uint8_t PowerUp : 1; // set at power-up, cleared at power-down
    uint8_t Kept : 6;
    uint8_t Bit7 : 1; // cleared at power-up
};
struct RegADAU1978_REG_01_PLL_CONTROL
{
    uint8_t ClockSelect : 3; // 1 for the 12288000 Hz clock
    uint8_t Kept : 5;
};
struct RegADAU1978_REG_05_SAI_CTRL0
{
    uint8_t SampleRate : 3; // 2 for 48000 Hz
    uint8_t Kept : 5;
};
struct RegADAU1978_REG_06_SAI_CTRL1
{
    uint8_t Bit0 : 1; // the three bits set together (OR 0x13)
    uint8_t Bit1 : 1;
    uint8_t Kept2 : 2;
    uint8_t Bit4 : 1;
    uint8_t Kept5 : 3;
};

class XDevDecoderAudioAdau1978 : public XDevDecoder, public XIDecoderAudio
{
public:
    typedef XRegs<0x00, RegADAU1978_REG_00_M_POWER> CRegMasterPower;
    typedef XRegs<0x01, RegADAU1978_REG_01_PLL_CONTROL> CRegPllControl;
    typedef XRegs<0x05, RegADAU1978_REG_05_SAI_CTRL0> CRegSaiCtrl0;
    typedef XRegs<0x06, RegADAU1978_REG_06_SAI_CTRL1> CRegSaiCtrl1;

    static constexpr LAudio_SignalType sc_eSignalType = static_cast<LAudio_SignalType>(16);
    static constexpr LAudioFormat sc_eFormat = LAudioFormat_Pcm_2Ch_16Bit_48000Hz;
    // 256 x 48000.
    static constexpr unsigned int sc_uiClockHz = 12288000;
    static constexpr unsigned int sc_uiResetLowMs = 50;
    static constexpr unsigned int sc_uiResetSettleMs = 1;

    XDevDecoderAudioAdau1978(XServices& services, XI2c& bus, unsigned int frequencyHz, unsigned int i2cAddress,
                             XIoPinCtrl& powerControl);
    ~XDevDecoderAudioAdau1978() override;

    // Mode 0: nothing; else the power line is pulsed and the converter left
    // powered down. 0 or -1.
    LStatus Reset(int mode) override;

    // A null pin is ignored (0); otherwise the line's interrupts become source
    // changes until destruction (1, whatever the pin answers).
    int AddInteruptPin(XIoPin* pin);
    // The sequences StartAudio, StopAudio and Reset run; each one session.
    LStatus PowerEnable();
    LStatus ConfigureClock();
    LStatus PowerDisable();

    // The pin callback: data is the driver. Always 1.
    static int ReceiveInterrupt(void* data, XIoPin& pin, const XIoPin::EPinState& level);

    int GetStartCount() const { return m_iStartCount; }
    int GetInterruptPinCount() const { return m_dapoInterruptPins.GetCount(); }

    // XIDecoderAudio
    LStatus ValidateAudio(LAudio_SignalType type) const override;
    unsigned int GetMinAudioBuffers() const override { return 1; }
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    LStatus GetClockFreq(LAudioFormat format, unsigned int& hz) override;
    bool IsSourceDetectionSupported() const override { return false; }
    LStatus DetectAudioSource(int& capturable, int& detected) override;
    LStatus GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const override;
    LStatus GetBufferCounterLUID(uint64_t& luid) const override;
    LStatus ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header) override;
    LStatus ReadAudioInfoFrameData(unsigned int size, unsigned char* data) override;
    LStatus StartAudio() override;
    LStatus StopAudio() override;
    LStatus InitAudioBuffer(const XBuffer* buffer) override;
    LStatus SetAudioBuffer(const XBuffer* buffer) override;
    LStatus ResetAudioCounters() override;
    LStatus GetAudioCounters(uint64_t& counter, uint64_t& timeStamp) const override;

    XDevDecoderAudioAdau1978(const XDevDecoderAudioAdau1978&) = delete;
    XDevDecoderAudioAdau1978& operator=(const XDevDecoderAudioAdau1978&) = delete;

private:
    XServices& m_roServices;
    XIoPinCtrl& m_roPowerControl;
    XI2cDev m_oI2cDev;
    OsServices& m_roOs;
    SHMutex* m_poMutex;
    int m_iStartCount;
    CMArray<XIoPin*> m_dapoInterruptPins;
};
