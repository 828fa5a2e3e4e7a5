// The audio inputs of the board FPGAs. An external decoder in front of the
// FPGA (an HDMI receiver, or the ADAU1978 converter on the Ostrel40 board)
// delivers a serial audio stream; the FPGA locks to it, captures the first
// five bytes of its IEC 60958 channel status and moves the samples through the
// chip's FPGA port with the audio-input engine. These decoders tell the audio
// input which formats can be captured (the 16-bit variant of the detected
// one), detect a capturable source against the external decoder's view, and
// start and stop the capture.
//
//   XDevDecoderAudioFpgaDevKit decoder(services, fpga, 0x4180, 0x40, bus, engine);
//   decoder.AddExternalDecoder(&receiver);        // its audio side is asked first
//   int capturable = 0, detected = 0;
//   decoder.DetectAudioSource(capturable, detected);
//   decoder.InitAudioBuffer(first);  decoder.SetAudioBuffer(first); ...
//   decoder.StartAudio();  ...  decoder.StopAudio();
//
// One code body for six FPGAs; the members differ only in the firmware above
// which the start and buffer-size registers are written, the lock test of the
// detection (Daz1) and the converter input (Ostrel40).
//
// Locks: one recursive mutex of the decoder guards the detected descriptor
// and makes each detection's rebuild of the supported-format list one step
// for enumerations and parameter queries on other threads (the list's own
// spin lock guards single accesses). StartAudio and StopAudio run under the
// audio input's capture mutex; every register sequence is one I2C session.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevDecoder.h"

class OsServices;
class XServices;
class XDevFpga;
class XDevAin;
class XI2c;
class XI2cDev;
class XI2cDevAuto;
struct SHMutex;

class XDevDecoderAudioFpga : public XDevDecoder, public XIDecoderAudio
{
public:
    // Register-number size of the FPGA's I2C map.
    static constexpr unsigned int sc_uiRegNumberSize = 2;
    static constexpr LAudio_SignalType sc_eSignalType = static_cast<LAudio_SignalType>(64);
    // Register offsets from the block's base.
    static constexpr unsigned int sc_uiControlOffset = 8;
    static constexpr unsigned int sc_uiStartOffset = 9;
    static constexpr unsigned int sc_uiBufferSizeOffset = 12;
    static constexpr unsigned int sc_uiStatusOffset = 16;
    static constexpr unsigned int sc_uiChannelStatusOffset = 32;
    static constexpr unsigned int sc_uiChannelStatusBytes = 5;
    // Status bits: signal locked, channel status valid, latched flag.
    static constexpr unsigned char sc_ucStatusLocked = 0x02;
    static constexpr unsigned char sc_ucStatusCsValid = 0x10;
    static constexpr unsigned char sc_ucStatusLatched = 0x20;
    static constexpr unsigned int sc_uiLockAttempts = 20;
    static constexpr unsigned int sc_uiLockSleepMs = 10;
    static constexpr unsigned int sc_uiMinBufferSize = 256;
    static constexpr unsigned int sc_uiMaxBufferSize = 32768;

    ~XDevDecoderAudioFpga() override;

    // XIDecoderAudio
    LStatus ValidateAudio(LAudio_SignalType type) const override;
    unsigned int GetMinAudioBuffers() const override;
    // 256-byte multiples from 256 to 32768 only, then the list.
    bool IsAudioFormatSupported(LAudioFormat format, unsigned int bufferSize) const override;
    // An empty list is filled by a detection first (where detection is supported).
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    // capturable: a format was found and listed; detected: a source is there.
    // 0, or a negative status with the outputs unwritten.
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

    // The control register's enable bit; no access when it already has that
    // value. 0 or a non-negative I2C status.
    LStatus EnableAudioInput(int enable);
    // The external decoder's detection and, for a capturable source, its
    // parameters; 0 with the outputs untouched without external decoder.
    LStatus DetectExtDecSignal(tagLAudioFormat_Descriptor& descriptor, int& detected, int& capturable);
    // Lists the 16-bit variant of a format; 1 when listed, else 0.
    int AddSupportedAudioFmtBasedOnInputFmt(LAudioFormat format);

    int GetInputEnabled() const { return m_iInputEnabled; }
    unsigned int GetBufferSize() const { return m_uiBufferSize; }
    unsigned int GetStatusReg() const { return m_uiStatusReg; }
    unsigned int GetControlReg() const { return m_uiControlReg; }
    unsigned int GetStartReg() const { return m_uiStartReg; }
    unsigned int GetBufferSizeReg() const { return m_uiBufferSizeReg; }
    unsigned int GetChannelStatusReg(unsigned int index) const { return m_auiChannelStatusReg[index]; }

    XDevDecoderAudioFpga(const XDevDecoderAudioFpga&) = delete;
    XDevDecoderAudioFpga& operator=(const XDevDecoderAudioFpga&) = delete;

protected:
    // startVersion: the start and buffer-size registers are written above it
    // (always when alwaysStart). The signal type is listed, and the initial
    // format unless it is 0.
    XDevDecoderAudioFpga(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                         unsigned int i2cAddress, XI2c& bus, XDevAin& engine, unsigned int startVersion,
                         bool alwaysStart, LAudio_SignalType signalType = sc_eSignalType,
                         LAudioFormat initialFormat = LAudioFormat_Invalid);

    // One lock attempt's verdict on the status byte read; writeBack: the byte
    // goes back to the status register (its latched flag answered).
    virtual bool IsLocked(unsigned char status, bool& writeBack) const;
    // The control byte to write for enable, from the byte read.
    virtual unsigned char ControlValue(unsigned char read, int enable) const;
    // The external decoder's audio side; null without one.
    XIDecoderAudio* ExternalAudio() const;
    // StartAudio's FPGA steps (start and buffer-size registers, the enable
    // toggled around the engine's start); engineStarted tells whether the
    // engine's Start succeeded.
    LStatus StartSteps(bool& engineStarted);

    XServices& m_roServices;
    const XDevFpga& m_roFpga;
    XI2cDev* m_poI2cDev;
    XDevAin& m_roEngine;
    tagLAudioFormat_Descriptor m_oDetected;
    int m_iInputEnabled;
    unsigned int m_uiBufferSize;
    unsigned int m_uiStatusReg;
    unsigned int m_uiControlReg;
    unsigned int m_uiStartReg;
    unsigned int m_uiBufferSizeReg;
    unsigned int m_auiChannelStatusReg[sc_uiChannelStatusBytes];

private:
    static constexpr unsigned int sc_uiMutexTimeoutMs = 0xFFFFFFFF;

    // Zeroes the detected descriptor and empties the list (under the mutex).
    void ClearDetection();
    // Step 4 to 8 of a detection, with the mutex held.
    LStatus DetectLocked(int& capturable, int& detected);

    const unsigned int m_uiStartVersion;
    const bool m_bAlwaysStart;
    OsServices& m_roOs;
    SHMutex* m_poStateMutex;
};

// The Pell HDMI-input FPGA: start registers above firmware 001-001-150.
class XDevDecoderAudioFpgaDevKit : public XDevDecoderAudioFpga
{
public:
    static constexpr unsigned int sc_uiStartVersion = 0x010196;
    XDevDecoderAudioFpgaDevKit(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                               unsigned int i2cAddress, XI2c& bus, XDevAin& engine);
};

// The Brisa input FPGA: start registers above firmware 001-014-178.
class XDevDecoderAudioFpgaBrisa : public XDevDecoderAudioFpga
{
public:
    static constexpr unsigned int sc_uiStartVersion = 0x010EB2;
    XDevDecoderAudioFpgaBrisa(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                              unsigned int i2cAddress, XI2c& bus, XDevAin& engine);
};

// IpKvm input FPGA 0: as the Brisa input.
class XDevDecoderAudioFpgaIpKvmF0 : public XDevDecoderAudioFpga
{
public:
    static constexpr unsigned int sc_uiStartVersion = 0x010EB2;
    XDevDecoderAudioFpgaIpKvmF0(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                                unsigned int i2cAddress, XI2c& bus, XDevAin& engine);
};

// IpKvm input FPGA 1: as the Brisa input.
class XDevDecoderAudioFpgaIpKvmF1 : public XDevDecoderAudioFpga
{
public:
    static constexpr unsigned int sc_uiStartVersion = 0x010EB2;
    XDevDecoderAudioFpgaIpKvmF1(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                                unsigned int i2cAddress, XI2c& bus, XDevAin& engine);
};

// The Daz1 FPGA: start registers above firmware 000-001-162; its lock test
// looks at the latched flag and the channel-status valid bit only on the
// FPGA-port firmware above 000-001-037.
class XDevDecoderAudioFpgaDaz1 : public XDevDecoderAudioFpga
{
public:
    static constexpr unsigned int sc_uiStartVersion = 0x0001A2;
    static constexpr unsigned int sc_uiLatchedFlagVersion = 0x000125;
    XDevDecoderAudioFpgaDaz1(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                             unsigned int i2cAddress, XI2c& bus, XDevAin& engine);

protected:
    bool IsLocked(unsigned char status, bool& writeBack) const override;
};

// The Ostrel40 FPGA: start registers always written; with the converter
// input its audio comes from the ADAU1978 attached as external decoder, which
// answers the clock and detection questions (the single format 0x110A).
class XDevDecoderAudioFpgaOstrel40 : public XDevDecoderAudioFpga
{
public:
    static constexpr LAudio_SignalType sc_eConverterSignalType = static_cast<LAudio_SignalType>(16);
    static constexpr LAudioFormat sc_eConverterFormat = LAudioFormat_Pcm_2Ch_16Bit_48000Hz;
    // Control bits 4 (converter input) and 5 (always written 0).
    static constexpr unsigned char sc_ucControlConverter = 0x10;
    static constexpr unsigned char sc_ucControlBit5 = 0x20;

    XDevDecoderAudioFpgaOstrel40(XServices& services, const XDevFpga& fpga, unsigned int registerBase,
                                 unsigned int i2cAddress, XI2c& bus, XDevAin& engine, int converterInput);

    // With the converter input and an external decoder, its clock; else -10.
    LStatus GetClockFreq(LAudioFormat format, unsigned int& hz) override;
    // The converter's answer (0 without one) with the converter input, else 1.
    bool IsSourceDetectionSupported() const override;

    int GetConverterInput() const { return m_iConverterInput; }

protected:
    unsigned char ControlValue(unsigned char read, int enable) const override;

private:
    const int m_iConverterInput;
};
