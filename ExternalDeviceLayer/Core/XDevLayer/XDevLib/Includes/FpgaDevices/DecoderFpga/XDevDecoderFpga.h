// The FPGA video decoders: the capture stage the board FPGAs put between the
// HDMI receiver and the chip's video-input engine. The FPGA measures the
// incoming timing on its own, converts colour space, subsamples chroma and
// separates planes before handing the pixels to its bridge; the decoder
// programs that block over the FPGA's I2C slave (2-byte register numbers, one
// byte each, multi-byte values low byte first), agrees with the receiver in
// front of it (its external decoder) on the source, books the capture pixel
// clock at the bridge and forwards surfaces, counters and start/stop to the
// video-input engine.
//
//   XDevDecoderFpgaBrisa decoder(services, fpga, bridge, 0x200, 0x40, bus, &vin, nullptr,
//                                XVideoIn::ReceiveSourceChange, &input);
//   decoder.AddExternalDecoder(&receiver);   // the ADV7619 in front
//   input.AddDecoder(&decoder);              // the channel drives it from here
//
// Four boards share one body: the development kit, Daz1, Ostrel40 and Brisa
// input FPGAs differ only in a few register numbers, firmware gates and
// constants, which each class gives as its row of one rule table, in the
// class's own source file (XDevDecoder_FpgaDevKit.cpp, ...).
//
// Threads: detection and the capture set-up run on the caller's thread under
// the channel's control; HandleInterrupt runs behind the video side's gate
// (or inside detection, which holds interrupts off). Each operation opens its
// own I2C session; the bus serialises them. One spin lock guards the
// detection cache, which the capture path reads on the interrupt thread.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "XBuffer.h"
#include "XDevDecoder.h"
#include "XIoPin.h"

class OsServices;
class XDevFpga;
class XDevFpgaBrg;
class XDevVin;
class XI2cDev;
class XI2cDevAuto;
struct SHSpinLock;

class XDevDecoderFpga : public XDevDecoder, public XIDecoderVideo
{
public:
    // A firmware window: versions above the first and up to the second.
    struct SVersions
    {
        int64_t m_iAbove;
        int64_t m_iAtMost;
        bool Holds(unsigned int version) const { return version > m_iAbove && version <= m_iAtMost; }
    };
    // Above every firmware version; the windows that hold for no version and for all.
    static constexpr int64_t sc_iAnyVersion = 0xFFFFFFFFll;
    static constexpr SVersions sc_oNever = {sc_iAnyVersion, 0};
    static constexpr SVersions sc_oAlways = {-1, sc_iAnyVersion};

    // Where the registers moved on older firmware.
    enum EMapRule
    {
        eFamilyMapOnly,
        eDevKitMovedStages, // up to the given version: converter, separator, chroma elsewhere
        eDaz1DvoOldMap,     // a Daz1-DVO FPGA up to the given version: the old map
    };

    // What one board FPGA does differently from the others.
    struct SRules
    {
        EMapRule m_eMapRule;
        unsigned int m_uiLastOldMapVersion;
        SVersions m_oPixelModeAtConstruction;
        SVersions m_oPixelModeInDetection;
        SVersions m_oEarlyPlaneSeparator;
        // After the engine's start: a second wait of 1000 ms before the separator.
        SVersions m_oDelayedPlaneSeparator;
        SVersions m_oNoAlternateMode;
        bool m_bNoAlternateModeOnDaz1DvoOnly;
        // External decoder, separator, engine; no second separator step.
        bool m_bSeparatorBeforeEngine;
        // The measured pixel clock replaces the receiver's in the result.
        bool m_bMeasuredPixelClock;
        // The time-out path keeps this decoder's cache.
        bool m_bTimeoutKeepsOwnCache;
        bool m_bStableStateCheck;
        // The interrupt operations need this window (all members but Daz1).
        SVersions m_oInterruptOperations;
        bool m_bDaz1InterruptGates;
        SVersions m_oStateHeader;
        SVersions m_oStateAllCounters;
        bool m_bCountersAtOneRegister;
        // The Lumetta UHD FPGA's capture stages: a 4:4:4 surface is never
        // subsampled, the capture format keeps the input pixel mode in bits
        // 0-1 with depth and signal chroma above, and the set-up resets the
        // interleave mode before it.
        bool m_bLumettaStages;
    };

    // Register numbers of the family map, from the register base.
    static constexpr unsigned int sc_uiRegPlaneSeparator = 2;
    static constexpr unsigned int sc_uiRegConverter = 5;
    static constexpr unsigned int sc_uiRegChroma = 6;
    static constexpr unsigned int sc_uiRegCaptureFormat = 7;
    static constexpr unsigned int sc_uiRegControl = 9;
    static constexpr unsigned int sc_uiRegHTiming = 36;
    static constexpr unsigned int sc_uiRegVTiming = 46;
    static constexpr unsigned int sc_uiRegMeasure = 56;
    static constexpr unsigned int sc_uiRegPixelCount = 57;
    static constexpr unsigned int sc_uiRegSyncStatus = 66;
    static constexpr unsigned int sc_uiRegTimingStatus = 67;
    static constexpr unsigned int sc_uiRegIntStatus = 100;
    static constexpr unsigned int sc_uiRegIntEnable = 101;
    static constexpr unsigned int sc_uiRegPixelMode = 112;
    static constexpr unsigned int sc_uiRegErrorCounters = 115;

    static constexpr unsigned long sc_ulDetectLimitMs = 3000;
    static constexpr unsigned long sc_ulMeasureTimeoutMs = 500;
    static constexpr unsigned long sc_ulShortMeasureTimeoutMs = 250;
    static constexpr unsigned int sc_uiStableDelayMs = 999;
    static constexpr LVideo_SignalType sc_eSignalType = static_cast<LVideo_SignalType>(16);

    // The register numbers in force.
    struct SRegs
    {
        unsigned int m_uiPlaneSeparator;
        unsigned int m_uiConverter;
        unsigned int m_uiChroma;
        unsigned int m_uiCaptureFormat;
        unsigned int m_uiControl;
        unsigned int m_uiHTiming; // front porch, sync, back porch, active: 2 bytes each
        unsigned int m_uiVTiming;
        unsigned int m_uiMeasure;
        unsigned int m_uiPixelCount;
        unsigned int m_uiSyncStatus;
        unsigned int m_uiTimingStatus;
        unsigned int m_uiIntStatus;
        unsigned int m_uiIntEnable;
        unsigned int m_uiPixelMode;
        unsigned int m_auiErrorCounters[3];
    };

    ~XDevDecoderFpga() override;

    LStatus Reset(int) override { return LStatus_OK; }
    // Timing-monitor error counters (empty on firmware without them).
    CMString GetState() override;

    // XIDecoderVideo
    LStatus ValidateVideoParameters(const tagLVideo_VidParam& timing) const override;
    unsigned int GetMinBuffer() const override;
    LStatus Start() override;
    LStatus Stop() override;
    LStatus InitSurface(const XBuffer* surface, const tagLVideo_VidParam& timing) override;
    LStatus SetSurface(const XBuffer* buffer, int arg1, int arg2) override;
    LStatus DetectSource(int& valid, int& detected, tagLVideo_VidParam& timing) override;
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const override;
    LStatus ResetCounters() override;
    LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity) const override;
    LStatus GetFieldCounterLUID(uint64_t& luid) const override;
    LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) override;
    LStatus ReadAviInfoFrameData(unsigned int size, unsigned char* data) override;
    bool IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const override;
    LStatus SetInterleaveMode(int mode, int) override;
    int IsInterleaveMode() override;
    int ReceiveEventInterruptExternal() override;
    int InvalidateCache() override;
    LStatus HandleInterrupt(int notify, int, int* changed, int* other) override;

    virtual LStatus InitColorSpaceConvertor(const XBuffer& surface, const tagLVideo_VidParam& timing);
    LStatus InitChromaSubSampling(const XBuffer& surface, const tagLVideo_VidParam& timing);
    LStatus InitVinFormat(const XBuffer& surface, const tagLVideo_VidParam& timing);
    LStatus EnablePlaneSeparator();
    LStatus DisablePlaneSeparator();
    // The frame's 32-bit words per millisecond with a 22 % margin.
    static unsigned int ComputeFpgaPixelClockKHz(const XBuffer& surface, const tagLVideo_VidParam& timing);

    // The receiver's detection with the interleave mode kept in step; -1
    // without a receiver.
    LStatus DetectSourceExternal(int& valid, int& detected, tagLVideo_VidParam& timing);
    // The FPGA's own measurement; 0 whether or not it measured a timing.
    LStatus DetectSourceFpga(unsigned int chroma, unsigned long timeoutMs, int& valid, int& detected,
                             tagLVideo_VidParam& timing);

    LStatus EnableInterrupts();
    LStatus DisableInterrupts();
    LStatus ClearInterrupts();
    // 1 when interrupts may be handled now.
    int IsStableState() const;
    static int ReceiveVinEventInterrupt(void* decoder, XIoPin& pin, const XIoPin::EPinState& state);

    const SRegs& GetRegs() const { return m_oRegs; }
    const CMString& GetLabel() const { return m_strLabel; }
    // What the bridge granted and Stop gives back (0 when nothing is held).
    unsigned int GetRequestedPixelClockKHz() const { return m_uiRequestedPixelClockKHz; }
    int GetConversion() const { return m_iConversion; }

    XDevDecoderFpga(const XDevDecoderFpga&) = delete;
    XDevDecoderFpga& operator=(const XDevDecoderFpga&) = delete;

protected:
    // The clean-up of a failed start: every step of Stop runs whatever step
    // failed before it (the engine is always stopped); the start returns its
    // own failure.
    void StopAfterFailedStart();
    // Stop's steps; everyStep: no step is skipped after a failure. The first
    // failure, or the capture engine's result.
    LStatus StopSteps(bool everyStep);

    // family: the four members' construction; otherwise only the registers,
    // the pixel formats and the register device (the Lumetta UHD decoder
    // does the rest its own way, and its destructor leaves the interrupts
    // as they are).
    XDevDecoderFpga(const SRules& rules, XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge,
                    unsigned int registerBase, unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine,
                    XIoPin* interruptPin, int (*sourceChange)(void*), void* sourceChangeData, bool family = true);

    XI2cDev& RegisterDevice() const { return *m_poI2cDev; }
    const XDevFpga& Fpga() const { return m_roFpga; }
    XDevVin& CaptureEngine() const { return *m_poVin; }
    OsServices& Os() const { return m_roOs; }
    // Reads 2 or 4 bytes, low byte first.
    static LStatus ReadValue(XI2cDevAuto& session, unsigned int reg, unsigned int size, uint32_t& value);

private:
    struct SCache
    {
        int m_iValid;
        int m_iResultValid;
        int m_iResultDetected;
        tagLVideo_VidParam m_oTiming;
    };

    unsigned int Version() const;
    // The refusal of an operation on older firmware: message, assertion, -1.
    LStatus RefuseOnVersion(const char* operation) const;
    bool InterruptOperationAllowed(bool clear) const;
    bool AlternateModeUnavailable() const;
    SCache ReadCache() const;
    void StoreCache(int valid, int detected, const tagLVideo_VidParam& timing);
    void ClearCache();
    void ReleasePixelClock();
    // Lowers both ignore-interrupt counts and passes the status on.
    LStatus EndDetection(XIDecoderVideo* external, LStatus status);

    const SRules& m_roRules;
    const bool m_bFamily;
    const XDevFpga& m_roFpga;
    XDevFpgaBrg& m_roBridge;
    XDevVin* m_poVin;
    XI2cDev* m_poI2cDev;
    OsServices& m_roOs;
    [[maybe_unused]] const unsigned int m_uiRegisterBase;
    SRegs m_oRegs;
    int m_iConversion;
    unsigned int m_uiRequestedPixelClockKHz;
    XBuffer m_oSurface;
    uint64_t m_ulStableTimeMs;
    SHSpinLock* m_poCacheLock;
    SCache m_oCache;
    CMString m_strLabel;
};

// The development kit's HDMI-input FPGA.
class XDevDecoderFpgaDevKit : public XDevDecoderFpga
{
public:
    static const SRules sc_oRules;
    XDevDecoderFpgaDevKit(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge, unsigned int registerBase,
                          unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine, XIoPin* interruptPin,
                          int (*sourceChange)(void*), void* sourceChangeData);
};

// The Daz1 FPGAs (FPGA-port and DVO kinds).
class XDevDecoderFpgaDaz1 : public XDevDecoderFpga
{
public:
    static const SRules sc_oRules;
    XDevDecoderFpgaDaz1(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge, unsigned int registerBase,
                        unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine, XIoPin* interruptPin,
                        int (*sourceChange)(void*), void* sourceChangeData);
};

class XDevDecoderFpgaOstrel40 : public XDevDecoderFpga
{
public:
    static const SRules sc_oRules;
    XDevDecoderFpgaOstrel40(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge, unsigned int registerBase,
                            unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine, XIoPin* interruptPin,
                            int (*sourceChange)(void*), void* sourceChangeData);
};

// The Brisa input board's FPGA.
class XDevDecoderFpgaBrisa : public XDevDecoderFpga
{
public:
    static const SRules sc_oRules;
    XDevDecoderFpgaBrisa(XServices& services, const XDevFpga& fpga, XDevFpgaBrg& bridge, unsigned int registerBase,
                         unsigned int i2cAddress, XI2c& bus, XDevVin* captureEngine, XIoPin* interruptPin,
                         int (*sourceChange)(void*), void* sourceChangeData);
};
