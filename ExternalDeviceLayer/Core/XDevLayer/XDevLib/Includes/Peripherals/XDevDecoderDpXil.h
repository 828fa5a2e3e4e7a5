// The video decoder of a DisplayPort input whose receiver lives inside a
// board FPGA. The FPGA recovers the stream, measures its timing, converts
// colour space and chroma, separates the planes of the capture format and
// hands the pixels to its bridge, from which the chip's video-input block
// writes them to board memory. The driver reads the FPGA's register block
// over I2C (2-byte register numbers, multi-byte values little-endian),
// reports the source's timing, programs the conversion stages per capture
// surface, books the capture pixel clock at the bridge, forwards surfaces and
// counters to the video-input block, turns lock changes into source-change
// notifications and drives the input's hot-plug line through a virtual pin.
//
//   XDevDecoderDpXil decoder(services, fpga, brg, 0x200, 0x40, bus, &vin, irqPin,
//                            XVideoIn::ReceiveSourceChange, &input);
//   input.AddDecoder(&decoder);                   // the channel drives it from here
//
// The pipeline (converter, resampler, control register 0, plane separator,
// surface, start and stop, pixel-clock budget, hot-plug pin, interrupt
// status, detected-timing cache, pixel formats) is shared with the
// DisplayPort input over the STDP4020 (XDevDecoderDpMega), which derives
// from this class.
//
// Threads: detection, surface and counter operations run on the caller's
// thread under the channel's control; HandleInterrupt runs behind the video
// side's gate. Each operation opens its own I2C session; the bus serialises
// them. One spin lock guards the detected-timing cache, which the capture
// path reads on the interrupt thread.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "CMString.h"
#include "XBuffer.h"
#include "XDevDecoder.h"
#include "XIoPin.h"

class CLVidParamTiming;
class XDevFpga;
class XDevFpgaBrg;
class XDevVin;
class XI2cDev;
class XI2cDevAuto;
class XDevDecoderDpXil;

// The input's hot-plug line: accepted from its owner session only.
class XIoHpdOutDpXil : public XIoPin
{
public:
    XIoHpdOutDpXil(OsServices& os, const CMString& name, XDevDecoderDpXil& decoder);
    ~XIoHpdOutDpXil() override {}

    LStatus SetState(unsigned int session, EPinState state) override;
    LStatus GetState(unsigned int session, EPinState& state) const override;
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    using XIoPin::GetState;

private:
    XDevDecoderDpXil& m_roDecoder;
};

class XDevDecoderDpXil : public XDevDecoder, public XIDecoderVideo
{
public:
    // Offsets from the register base shared by both DisplayPort inputs.
    static constexpr unsigned int sc_uiRegConverter = 4;
    static constexpr unsigned int sc_uiRegResampler = 8;
    static constexpr unsigned int sc_uiRegSeparator = 12;
    static constexpr unsigned int sc_uiRegHSync = 18;
    static constexpr unsigned int sc_uiRegHBackPorch = 20;
    static constexpr unsigned int sc_uiRegHActive = 22;
    static constexpr unsigned int sc_uiRegHTotal = 24;
    static constexpr unsigned int sc_uiRegVSync = 28;
    static constexpr unsigned int sc_uiRegVBackPorch = 30;
    static constexpr unsigned int sc_uiRegVActive = 32;
    static constexpr unsigned int sc_uiRegVTotal = 34;
    static constexpr unsigned int sc_uiRegStatus = 36;
    static constexpr unsigned int sc_uiRegPixelClock = 48;
    static constexpr unsigned int sc_uiRegControl0 = 64;
    static constexpr unsigned int sc_uiRegHotPlug = 65;
    static constexpr unsigned int sc_uiRegOutputWidth = 73;
    static constexpr unsigned int sc_uiRegColorFormat = 75;
    static constexpr unsigned int sc_uiRegIntStatus = 80;
    static constexpr unsigned int sc_uiRegIntEnable = 81;

    static constexpr unsigned long sc_ulDetectTimeoutMs = 3000;
    static constexpr unsigned int sc_uiLockPollMs = 10;
    static constexpr LVideo_SignalType sc_eSignalType = static_cast<LVideo_SignalType>(16);

    XDevDecoderDpXil(XServices& services, XDevFpga const& fpga, XDevFpgaBrg& brg, unsigned int registerBase,
                     unsigned int i2cAddress, XI2c& bus, XDevVin* vin, XIoPin* interruptPin, int (*sourceChange)(void*),
                     void* userData);
    ~XDevDecoderDpXil() override;

    // XIDecoderVideo
    LStatus ValidateVideoParameters(const tagLVideo_VidParam& timing) const override;
    unsigned int GetMinBuffer() const override;
    LStatus Start() override;
    LStatus Stop() override;
    LStatus InitSurface(const XBuffer* buffer, const tagLVideo_VidParam& timing) override;
    LStatus SetSurface(const XBuffer* buffer, int arg1, int arg2) override;
    LStatus DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing) override;
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const override;
    LStatus ResetCounters() override;
    LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity) const override;
    LStatus GetFieldCounterLUID(uint64_t& luid) const override;
    LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) override;
    LStatus ReadAviInfoFrameData(unsigned int size, unsigned char* data) override;
    bool IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const override;
    LStatus HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged) override;
    int InvalidateCache() override;

    // Timing of the stream; no source (flags 0, zero record, 0) when the lock
    // does not come within the time-out.
    LStatus DetectSourceFpga(unsigned long timeoutMs, int& capturable, int& detected, tagLVideo_VidParam& timing);
    LStatus GetColorSpaceData(int& yuv, LVideo_ColorDepth& depth, LVideo_ColorSpace& colorSpace,
                              LVideo_ChromaSubSampling& chroma);
    LStatus InitColorSpaceConvertor(XBuffer const& buffer, tagLVideo_VidParam const& timing);
    LStatus InitChromaSubSampling(XBuffer const& buffer, tagLVideo_VidParam const& timing);
    virtual LStatus InitDpCtrl0(XBuffer const& buffer, tagLVideo_VidParam const& timing);
    LStatus EnablePlaneSeparator();
    LStatus DisablePlaneSeparator();
    virtual LStatus EnableInterrupts();
    LStatus DisableInterrupts();
    LStatus ClearInterrupts();
    LStatus SetHpdOut(int assert);
    // The FPGA moves 4 bytes per clock; 22 % margin.
    static unsigned int ComputeFpgaPixelClockKHz(XBuffer const& buffer, tagLVideo_VidParam const& timing);
    static int ReceiveVinEventInterrupt(void* decoder, XIoPin& pin, XIoPin::EPinState const& state);

    // What the bridge granted and Stop gives back (0 when nothing is held).
    unsigned int GetRequestedPixelClockKHz() const { return m_uiRequestedPixelClockKHz; }
    int GetPixelsPerClock() const { return m_iPixelsPerClock; }
    XIoPin* GetHpdOutPin() const { return m_poHpdOut; }
    const CMString& GetMessagePrefix() const { return m_strPrefix; }

    XDevDecoderDpXil(const XDevDecoderDpXil&) = delete;
    XDevDecoderDpXil& operator=(const XDevDecoderDpXil&) = delete;

protected:
    // Interrupt status bits of a register map.
    struct SInterruptBits
    {
        unsigned char m_ucGained;
        unsigned char m_ucLost;
        unsigned char m_ucActivity;
    };

    // Steps 1 to 4 of the construction; the derived decoder runs Construct()
    // in its own constructor so that its EnableInterrupts is the one called.
    XDevDecoderDpXil(XServices& services, XDevFpga const& fpga, XDevFpgaBrg& brg, unsigned int registerBase,
                     unsigned int i2cAddress, XI2c& bus, XDevVin* vin, XIoPin* interruptPin, int (*sourceChange)(void*),
                     void* userData, const SInterruptBits& bits);
    // Interrupt hook-up, clearing and enabling, message prefix, hot-plug pin.
    void Construct(XI2c& bus);
    // The hot-plug pin of this decoder kind.
    virtual XIoPin* CreateHpdOut(const CMString& name);

    unsigned int Reg(unsigned int offset) const { return m_uiRegisterBase + offset; }
    // Control register 0 with (or without) the pixels-per-clock bits.
    LStatus ProgramControl0(XBuffer const& buffer, tagLVideo_VidParam const& timing, bool widthBits);
    // Waits for the lock bit (own session per read): 1 locked, 0 timed out,
    // negative on a failed read; status is the last byte read.
    int WaitForLock(unsigned long timeoutMs, unsigned char& status);
    // Rates of a record whose sizes are set (pixel clock in Hz for the rate).
    static void SetRates(CLVidParamTiming& timing, uint64_t pixelClockHz);
    // Reads 2 or 4 little-endian bytes.
    static LStatus ReadValue(XI2cDevAuto& session, unsigned int reg, unsigned int size, uint32_t& value);
    // One register of a group read: offset from the block base, byte count, destination.
    struct SRegRead
    {
        unsigned int uiOffset;
        unsigned int uiSize;
        uint32_t* puiValue;
    };
    // Reads a group of registers in one session, stopping at the first failure
    // (values read so far kept, the others 0).
    LStatus ReadValues(std::initializer_list<SRegRead> reads);
    // Read-modify-write of one byte in its own session.
    LStatus UpdateByte(unsigned int reg, unsigned char clear, unsigned char set);
    void StoreCache(const tagLVideo_VidParam& timing);
    void ClearCache();
    void ReleasePixelClock();
    // Stop's steps; everyStep (the clean-up of a failed start): the engine is
    // stopped even when the separator's step failed.
    LStatus StopSteps(bool everyStep);

    XDevFpga const& m_roFpga;
    XDevFpgaBrg& m_roBrg;
    XDevVin* m_poVin;
    XI2cDev* m_poI2cDev;
    OsServices& m_roOs;
    const unsigned int m_uiRegisterBase;
    const SInterruptBits m_oInterruptBits;
    int m_bColorConversion;
    unsigned int m_uiRequestedPixelClockKHz;
    XBuffer m_oSurface;
    SHSpinLock* m_poCacheLock;
    bool m_bCacheValid;
    tagLVideo_VidParam m_oCache;
    int m_iPixelsPerClock;
    CMString m_strPrefix;
    XIoPin* m_poHpdOut;
};
