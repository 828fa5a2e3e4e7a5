// Driver of the ADV7619 dual-port HDMI receiver in front of a board FPGA's
// video decoder: it powers and initialises the chip, configures its pixel
// output for the source, detects and describes the video and audio the HDMI
// input carries, and keeps what it decoded in a cache (XCachedData) that the
// chip's interrupts invalidate. Pixels and samples go to the FPGA directly,
// so every capture, buffer and counter slot of the decoder interfaces is a
// stub.
//
//   XDevDecoderAdv7619 adv(services, "Adv0", fpga, bus, 400000, 0x98, 0x9A, 0x80, 0x7C, 0x4C,
//                          0x64, 0x6C, 0x68, 0x44, powerCtrl, &irqPin,
//                          XIDecoderVideo::ReceiveSourceChange, fpgaDecoderVideoSide);
//   adv.Reset(1);                                 // Init
//   adv.DetectSource(capturable, detected, timing);
//
// Chip access: eight register maps, one scoped session per map for an
// operation. Locks: the driver mutex (20000 ms) serialises the two
// detections, which also raise the video side's ignore count so that the
// interrupt handler (run from the interrupt pin's callback through the video
// side's gate) never runs inside them; the cache has no lock of its own and
// is touched only by the detections, the handler (never at the same time)
// and the caller's InfoFrame reads. Initialisation and configuration run on
// the caller's thread. The init lock (m_oInitLock) makes each initialisation
// whole and guards the writes of the initialised flag and the clearing of
// the settled flag: Init, Reset and InitIfNeeded (the EDID store's Open, the
// hot-plug output's SetState, InitAndWait, the interleave slots) take it, so
// a user that finds the receiver being initialised by another thread waits
// for that initialisation and does not start one beside it. Under it Init
// takes only the power line's session, the register maps' bus sessions and
// the trace manager, and sleeps its own power-cycle and settling delays; it
// waits for no other thread's callback.
// What it can deadlock with, and why it does not:
// - the driver mutex: the detections take the init lock inside it
//   (InitAndWait); nothing takes the driver mutex under the init lock;
// - the interrupt manager's callbacks on the deferred-call thread: the
//   handler never takes the init lock, and Init waits for no callback; the
//   cable-detect pin's callback runs inside the handler's IO-map session, so
//   it must not initialise the receiver (no user of the pin sets one that
//   does);
// - the DDC bus session: the EDID store initialises before it opens the DDC
//   bus and nothing under the init lock touches that bus.
// Who waits for the init lock, holding what: the EDID store's Open nothing of
// the receiver's (before its DDC session); the hot-plug output's SetState
// its pin's session, which Init never takes (it drives the hot-plug line
// through the chip's register maps); InitAndWait the driver mutex (the order
// above); Reset nothing. InitAndWait's settling sleep is made after the init
// lock is released, under the driver mutex only; it marks the chip settled,
// under the init lock, only when the init count (counted under it by every
// Init) has not moved since the sleep began, else it sleeps again for the
// later Init. That loop waits for time alone, for no other thread: an Init
// made meanwhile elsewhere (by a caller that needs the init lock only, free
// during the sleep) adds one more settle, so the loop ends once a whole
// settle passes with no Init.
// Configuration takes no lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "AudioInfoFrame.h"
#include "CMArray.h"
#include "CMString.h"
#include "ChannelStatus.h"
#include "InfoFrame.h"
#include "XDevDecoder.h"
#include "XDevDecoderAdv7619Regs.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XServices;
class XDevFpga;
class XIoVirtPinAdv;
class XIoHpdOutAdv;
struct SHMutex;

// What the driver decoded from the source; each item valid or not. A getter
// copies a valid item out and returns 1, else returns 0 and leaves its
// output alone.
class XCachedData
{
public:
    XCachedData();
    virtual ~XCachedData();

    void UpdateTimings(int capturable, int detected, const tagLVideo_VidParam& timing);
    void UpdateGeneralPacketData(const LVideo_ColorDepth& depth);
    // Valid first, then the InfoFrame's own acceptance (1) or refusal (0).
    int UpdateAviInfoFrame(const tagLVideoIn_InfoFrameHeader& header,
                           const CMArray<unsigned char, unsigned char const&>& payload);
    // Valid and empty.
    void UpdateAviInfoFrame();
    void UpdateAudioStatus(int first, int second);
    void UpdateChannelStatusData(const tagChannelStatusData& status);
    void UpdateChannelStatusData();
    void UpdateAudioInfoFrame(const tagLAudio_InfoFrameHeader& header,
                              const CMArray<unsigned char, unsigned char const&>& payload);
    void UpdateAudioInfoFrame();
    void UpdateHotPlugState(int hotPlug);
    void UpdateHdmiCoreMode(unsigned int mode);
    void UpdateTmdsClockKHz(unsigned int kHz);

    void InvalidateTimings() { m_uiTimingsValid = 0; }
    void InvalidateAviInfoFrame() { m_uiAviInfoFrameValid = 0; }
    void InvalidateGeneralPacketData() { m_uiGeneralPacketValid = 0; }
    void InvalidateAudioStatus() { m_uiAudioStatusValid = 0; }
    void InvalidateChannelStatus() { m_uiChannelStatusValid = 0; }
    void InvalidateAudioInfoFrame();
    void InvalidateHotPlugState() { m_uiHotPlugValid = 0, m_iHotPlug = 0; }
    void InvalidateHdmiCoreMode() { m_uiHdmiCoreModeValid = 0, m_uiHdmiCoreMode = 0; }
    void InvalidateTmdsClock() { m_uiTmdsClockValid = 0, m_uiTmdsClockKHz = 0; }
    // The six video items.
    void Invalidate();

    unsigned int IsValidTimings() const { return m_uiTimingsValid; }
    unsigned int IsValidAviInfoFrame() const { return m_uiAviInfoFrameValid; }
    unsigned int IsValidGeneralPacketData() const { return m_uiGeneralPacketValid; }
    unsigned int IsValidAudioStatus() const { return m_uiAudioStatusValid; }
    unsigned int IsValidChannelStatus() const { return m_uiChannelStatusValid; }
    unsigned int IsValidAudioInfoFrame() const { return m_uiAudioInfoFrameValid; }
    unsigned int IsValidHdmiCoreMode() const { return m_uiHdmiCoreModeValid; }
    unsigned int IsValidTmdsClock() const { return m_uiTmdsClockValid; }
    unsigned int IsValidHotPlugState() const { return m_uiHotPlugValid; }
    int IsValid() const;
    int IsAudioValid() const;

    int GetVideoTimings(int& capturable, int& detected, tagLVideo_VidParam& timing) const;
    int GetVideoTimings(tagLVideo_VidParam& timing) const;
    int GetAudioStatus(int& first, int& second) const;
    int GetAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) const;
    int GetAviInfoFrameData(unsigned int length, unsigned char* data) const;
    const CAviInfoFrame& GetAviInfoFrame() const { return m_oAviInfoFrame; }
    int GetAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header) const;
    int GetAudioInfoFrameData(unsigned int length, unsigned char* data) const;
    int GetAudioInfoFrameData(AudioInfoFrame& frame) const;
    int GetAudioInfoFrameData(AudioInfoFrameData& decoded) const;
    int GetGeneralPacketData(LVideo_ColorDepth& depth) const;
    int GetChannelStatusData(tagChannelStatusData& status) const;
    int GetHotPlugState(int& hotPlug) const;
    int GetHdmiCoreMode(unsigned int& mode) const;
    int GetTmdsClockKHz(unsigned int& kHz) const;

    void Clear();

private:
    unsigned int m_uiTimingsValid;
    unsigned int m_uiGeneralPacketValid;
    int m_iCapturable;
    int m_iDetected;
    int m_iAudioFirst;
    int m_iAudioSecond;
    tagLVideo_VidParam m_oTiming;
    LVideo_ColorDepth m_eColorDepth;
    unsigned int m_uiAviInfoFrameValid;
    CAviInfoFrame m_oAviInfoFrame;
    unsigned int m_uiAudioStatusValid;
    unsigned int m_uiChannelStatusValid;
    tagChannelStatusData m_oChannelStatus;
    unsigned int m_uiAudioInfoFrameValid;
    AudioInfoFrame m_oAudioInfoFrame;
    unsigned int m_uiHotPlugValid;
    int m_iHotPlug;
    unsigned int m_uiHdmiCoreModeValid;
    unsigned int m_uiHdmiCoreMode;
    unsigned int m_uiTmdsClockValid;
    unsigned int m_uiTmdsClockKHz;
};

class XDevDecoderAdv7619 : public XDevDecoder, public XIDecoderVideo, public XIDecoderAudio
{
public:
    enum EPort : int
    {
        ePortA = 0,
        ePortB = 1,
    };
    // 0: the output clock at the pixel rate; 1: at half of it, two pixels a clock.
    enum ELlcFreq : int
    {
        eLlcFull = 0,
        eLlcHalf = 1,
    };
    // The raw value of IO 0x03.
    typedef unsigned int EOutputFormat;
    // A free-run video standard, 0 to 43.
    typedef unsigned int EFreeRunMode;

    // One IO-map status bit: set when every bit of the mask is.
    struct SRegisterBit
    {
        uint8_t m_ucRegister;
        uint8_t m_ucMask;
    };

    static constexpr unsigned int sc_uiMutexTimeoutMs = 20000;
    static constexpr unsigned int sc_uiSettleMs = 300;
    // Interrupt masks of Init: with and without an audio source-change callback.
    static constexpr unsigned int sc_uiInterruptMaskAudio = 0x09020140;
    static constexpr unsigned int sc_uiInterruptMaskVideo = 0x01020140;

    XDevDecoderAdv7619(XServices& services, CMString name, XDevFpga const& fpga, XI2c& bus,
                       unsigned int busFrequencyHz, unsigned char ioPowerOnAddress, unsigned char ioAddress,
                       unsigned char cecAddress, unsigned char infoFrameAddress, unsigned char afeAddress,
                       unsigned char repeaterAddress, unsigned char edidAddress, unsigned char hdmiAddress,
                       unsigned char cpAddress, XIoPinCtrl& power, XIoPin* interruptPin, int (*sourceChange)(void*),
                       void* sourceChangeData);
    ~XDevDecoderAdv7619() override;

    LStatus BuildCommon();

    // Initialisation and state.
    LStatus Init();
    // Init when not initialised or when the supply reads off; a user that
    // comes during another thread's initialisation waits for it.
    LStatus InitIfNeeded();
    LStatus InitAndWait();
    LStatus Reset(int init) override;
    LStatus PowerEnable();
    LStatus PowerDisable();
    LStatus SetI2cAddress();
    LStatus MapAddress();
    LStatus EnableInput();

    // Configuration.
    LStatus SetPower(int on);
    LStatus DisableInput();
    LStatus SoftReset();
    LStatus SetActivePort(EPort port);
    LStatus SetOutputFormat(EOutputFormat format);
    LStatus SetClockTerm(int on);
    LStatus SetEqualizer(unsigned int pixelClockKHz);
    LStatus SetDriveStrength(unsigned int pixelClockKHz, ELlcFreq llc);
    LStatus SetLlcFrequency(ELlcFreq llc, int keepAfeCf);
    int IsInterleaveModeRequire(unsigned int pixelClockKHz) const { return pixelClockKHz > 169999 ? 1 : 0; }
    LStatus FreeRun(EFreeRunMode mode);
    LStatus ConfigureMode(unsigned int pixelClockKHz);
    LStatus SetHPD(int high);
    LStatus EnableDdcAccessToEdid(int enable);
    LStatus CopyPolarities(int hsyncPositive, int vsyncPositive);

    // XIDecoderVideo.
    LStatus ValidateVideoParameters(const tagLVideo_VidParam& timing) const override;
    unsigned int GetMinBuffer() const override { return 1; }
    LStatus Start() override;
    LStatus Stop() override;
    LStatus InitSurface(const XBuffer*, const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus SetSurface(const XBuffer*, int, int) override { return LStatus_OK; }
    LStatus DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing) override;
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const override;
    LStatus ResetCounters() override { return LStatus_UNSUPPORTED; }
    LStatus GetCounters(uint64_t&, uint64_t&, int&) const override { return LStatus_UNSUPPORTED; }
    LStatus GetFieldCounterLUID(uint64_t&) const override { return LStatus_UNSUPPORTED; }
    LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) override;
    LStatus ReadAviInfoFrameData(unsigned int length, unsigned char* data) override;
    bool IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const override;
    LStatus SetInterleaveMode(int enable, int keepAfeCf) override;
    int IsInterleaveMode() override;
    LStatus HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged) override;
    int InvalidateCache() override;

    // XIDecoderAudio.
    LStatus ValidateAudio(LAudio_SignalType type) const override;
    unsigned int GetMinAudioBuffers() const override { return 1; }
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    LStatus DetectAudioSource(int& capturable, int& detected) override;
    LStatus GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const override;
    LStatus GetBufferCounterLUID(uint64_t&) const override { return LStatus_UNSUPPORTED; }
    LStatus ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header) override;
    LStatus ReadAudioInfoFrameData(unsigned int length, unsigned char* data) override;
    LStatus StartAudio() override { return LStatus_OK; }
    LStatus StopAudio() override { return LStatus_OK; }
    LStatus InitAudioBuffer(const XBuffer*) override { return LStatus_UNSUPPORTED; }
    LStatus SetAudioBuffer(const XBuffer*) override { return LStatus_UNSUPPORTED; }
    LStatus ResetAudioCounters() override { return LStatus_UNSUPPORTED; }
    LStatus GetAudioCounters(uint64_t&, uint64_t&) const override { return LStatus_UNSUPPORTED; }

    // Interrupts and the cache.
    LStatus EnableInterrupts(int enable, unsigned int mask);
    LStatus ClearInterrupts(unsigned int mask);
    LStatus IsIoBitSet(const SRegisterBit& bit, int& set);
    LStatus SetIoBit(const SRegisterBit& bit);
    int WaitForInterruptValid(const SRegisterBit& raw, const SRegisterBit& status, const SRegisterBit& clear,
                              unsigned long timeoutMs, unsigned int pollMs);
    int WaitForHotPlugStateValid();
    int WaitForGeneralPacket();
    int WaitForChannelStatusValid();
    int WaitForHdmiCoreModeValid();
    int WaitForAviInfoFrame();
    int WaitForAudioInfoFrame();
    LStatus HandleInterrupt(int& videoStatusChanged, int& audioStatusChanged, int& videoChanged, int& audioChanged);
    static int ReceiveHdmiEventInterrupt(void* driver, XIoPin& pin, const XIoPin::EPinState& state);
    int GetHotPlugState(int& hotPlug);
    LStatus UpdateHotPlugState();
    int GetHdmiCoreMode(unsigned int& mode);
    LStatus UpdateHdmiCoreMode();
    LStatus UpdateGeneralPacketData();
    LStatus UpdateAviInfoFrame();
    LStatus UpdateAudioInfoFrame();
    LStatus UpdateChannelStatus();

    // Detection.
    LStatus TimingExtractor(unsigned int pixelClockKHz, int& capturable, int& detected, tagLVideo_VidParam& timing,
                            int& stable);
    LStatus GetHorizontalTimings(unsigned short& total, unsigned short& active, unsigned short& frontPorch,
                                 unsigned short& sync, unsigned short& backPorch);
    LStatus GetVerticalTimings(int firstField, unsigned short& active, unsigned short& frontPorch,
                               unsigned short& sync, unsigned short& backPorch);
    int WaitForSignalReady();
    unsigned int GetTmdsClockKHz(unsigned long timeoutMs);
    int GetTmdsClockKHz(unsigned long timeoutMs, unsigned int& kHz);
    unsigned int GetPixelClockKHz(unsigned int tmdsKHz) const;
    LStatus DetectColorInfo(LVideo_ColorDepth* depth, LVideo_ColorSpace* space, LVideo_ChromaSubSampling* chroma);
    LStatus UpdateColorDepth(LVideo_ColorDepth& depth);
    LStatus UpdateColorSpace(LVideo_ColorSpace& space);
    LStatus UpdateChromaSubSampling(LVideo_ChromaSubSampling& chroma);

    // Audio.
    LStatus IsAcrPacketReceived(int& received);
    int WaitForStableAudioSignal(unsigned long timeoutMs);
    LStatus PrintAudioMuteStatus();

    // What the EDID store and tests read.
    unsigned int IsInitialized() const { return m_uiInitialized.load(); }
    XIoPinCtrl& GetPowerCtrl() const { return *m_poPower; }
    EPort GetActivePort() const { return m_eActivePort; }
    XCachedData& GetCache() { return m_oCache; }
    const CMString& GetPrefix1() const { return m_strPrefix1; }
    const CMString& GetPrefix2() const { return m_strPrefix2; }
    XIoVirtPinAdv* GetVirtPin() const { return m_poVirtPin; }
    XIoHpdOutAdv* GetHpdOutPin() const { return m_poHpdOutPin; }
    XServices& GetServices() const { return *m_poServices; }
    void SetColorInfo(LVideo_ColorDepth depth, LVideo_ColorSpace space, LVideo_ChromaSubSampling chroma)
    {
        m_eColorDepth = depth, m_eColorSpace = space, m_eChromaSubSampling = chroma;
    }

    XDevDecoderAdv7619(const XDevDecoderAdv7619&) = delete;
    XDevDecoderAdv7619& operator=(const XDevDecoderAdv7619&) = delete;

private:
    XI2cDev& MapDev(EAdv7619Map map) { return *m_apoMaps[map]; }
    // Init's steps, the init lock held.
    LStatus InitLocked();
    // InitIfNeeded, the init lock held.
    LStatus InitIfNeededLocked();
    void Trace(unsigned short code);
    LStatus WriteIo(unsigned int reg, unsigned char value);
    LStatus ReadIo(unsigned int reg, unsigned char& value);
    // One write of a register in its own map session.
    template <class LAYOUT> LStatus WriteReg(unsigned char value)
    {
        XI2cDevAuto session(MapDev(LAYOUT::sc_eMap));
        return session.Write(XRegAdv7619<LAYOUT>(value));
    }
    // Ends of the detections: what this call raised is released.
    LStatus EndDetection(LStatus result, int audioChanged, int ignoreRaised, int mutexTaken);

    XServices* m_poServices;
    CMString m_strName;
    XDevFpga const* m_poFpga;
    // Written under the init lock; read by any thread.
    std::atomic<unsigned int> m_uiInitialized;
    XI2c* m_poBus;
    XI2cDev m_oIoPowerOn;
    XI2cDev m_oIo;
    XI2cDev m_oCec;
    XI2cDev m_oInfoFrame;
    XI2cDev m_oAfe;
    XI2cDev m_oRepeater;
    XI2cDev m_oHdmi;
    XI2cDev m_oCp;
    XI2cDev* m_apoMaps[eAdv7619MapCount];
    unsigned char m_aucMapAddresses[7];
    XIoPinCtrl* m_poPower;
    LVideo_ColorDepth m_eColorDepth;
    LVideo_ChromaSubSampling m_eChromaSubSampling;
    LVideo_ColorSpace m_eColorSpace;
    tagLAudioFormat_Descriptor m_oAudioFormat;
    EPort m_eActivePort;
    // Cleared by Init under the init lock; set by InitAndWait under it when
    // no Init ran during its settling sleep (the loop the header's rules give).
    std::atomic<unsigned int> m_uiSettled;
    // Inits begun so far, failed ones too; guarded by the init lock.
    unsigned int m_uiInitCount;
    XCachedData m_oCache;
    CMString m_strPrefix1;
    CMString m_strPrefix2;
    SHMutex* m_hMutex;
    OsServices* m_poMutexOs;
    XIoVirtPinAdv* m_poVirtPin;
    XIoHpdOutAdv* m_poHpdOutPin;
    // Serialises the initialisations; see the top of this file.
    std::mutex m_oInitLock;
};
