// Driver of the ADV7842 receiver: two HDMI ports, an analog graphics
// digitiser (measured by its sync-detection block, the STDI) and a composite
// decoder (its SDP block). The current signal type of the video side picks
// the front end (16 HDMI, 1 analog graphics, 3 composite; 48 is listed but
// has no detection); the driver detects and describes the source and
// configures the chip's output. Pixels go elsewhere, so every capture,
// surface, buffer and counter slot of the decoder interfaces is a stub.
//
//   XDevDecoderAdv7842 adv(services, fpga, bus, 400000, 0x40, 0x90, 0x94, 0x84, 0x80, 0x7C, 0x4C,
//                          0x64, 0x6C, 0x68, 0x44, 0x48, powerCtrl, &irqPin,
//                          XVideoIn::ReceiveSourceChange, channel);
//   adv.Reset(1);                                 // Init
//   adv.SetSignalType(LVideo_SignalType(1));      // analog graphics
//   adv.DetectSource(capturable, detected, timing);
//
// Chip access: twelve register maps, one scoped session per map for an
// operation. No lock of its own: detection and configuration run on the
// caller's thread with the chip's interrupt masks off during a detection;
// the interrupt line's callback (deferred) enters through the video side's
// gate, which holds its mutex while the status service runs. The channel
// status cache and the audio descriptor have no lock; the audio format list
// is the audio side's, under its spin lock.
#pragma once

#include <cstdint>

#include "AudioInfoFrame.h"
#include "CMMap.h"
#include "ChannelStatus.h"
#include "XDevDecoder.h"
#include "XDevDecoderAdv7842Regs.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XServices;
class XDevFpga;

class XDevDecoderAdv7842 : public XDevDecoder, public XIDecoderVideo, public XIDecoderAudio
{
public:
    enum EPort : int
    {
        ePort2 = 2,
        ePort3 = 3,
    };
    // 0: the output clock at the pixel rate; 1: at half of it, two pixels a clock.
    enum ELlcFreq : int
    {
        eLlcFull = 0,
        eLlcHalf = 1,
    };
    // Hot-plug output: 0 low, 1 and 2 high.
    typedef int EHpdState;
    // The raw value of IO 0x03.
    typedef unsigned int EOutputFormat;
    // A free-run video standard.
    typedef unsigned int EFreeRunMode;

    // One row of the analog mode table: the STDI block length of the mode
    // and its timing.
    struct _ANALOG_VID_PARAM
    {
        uint32_t m_uiKey;
        tagLVideo_VidParam m_oTiming;
    };
    // 33 rows, the last all zero.
    static const _ANALOG_VID_PARAM m_ListAnalogVideoParam[33];

    // The interrupt masks every caller arms.
    static constexpr unsigned int sc_uiInterruptMask = 0x1C20153;

    XDevDecoderAdv7842(XServices& services, const XDevFpga& fpga, XI2c& bus, unsigned int frequencyHz,
                       unsigned char io, unsigned char sdp, unsigned char sdpIo, unsigned char avlink,
                       unsigned char cec, unsigned char infoFrame, unsigned char afe, unsigned char repeater,
                       unsigned char edid, unsigned char hdmi, unsigned char cp, unsigned char vdp,
                       XIoPinCtrl& power, XIoPin* interruptPin, int (*sourceChange)(void*), void* userData);
    ~XDevDecoderAdv7842() override;

    LStatus BuildCommon();

    // Initialisation.
    LStatus Init();
    LStatus Reset(int mode) override;
    LStatus MapAddress();
    LStatus PowerEnable();
    // When the power line fails to switch off, the chip stays powered and its
    // line's interrupt goes on again as it was; the receiver's status is then
    // served once on the caller's thread, through the video side's gate, as
    // the dispatch its stopped interrupt may have dropped would have.
    LStatus PowerDisable();
    LStatus SetPower(int on);
    LStatus InitDecoderWithExternalMemDisconnect();
    LStatus EnableOutputPin();
    LStatus SetHdmiEqualizer();
    LStatus SetDecoderAbleToNotifiedAllKindofSignal();
    LStatus SetLlcFrequency(ELlcFreq mode, int keep);

    // Configuration outside the initialisation and detection sequences.
    LStatus EnableInput();
    LStatus FreeRun(EFreeRunMode mode);
    LStatus SetHPD(EHpdState state);
    LStatus SetActivePort(EPort port);
    LStatus SetClockTerm(int enable, EPort port);
    LStatus SetOutputFormat(EOutputFormat format);
    LStatus SetDriveStrength(double clockKHz, unsigned char halved);
    LStatus SetEqualizer(double tmdsClock);
    LStatus SoftReset();
    LStatus EnableDdcAccessToEdid(int enable, EPort port);
    LStatus DetectModeAndConfigure() { return LStatus_FAIL; }
    LStatus DisableInput();
    int IsInterleaveModeRequire(unsigned int pixelClockKHz) const { return pixelClockKHz > 169999 ? 1 : 0; }

    // XIDecoderVideo.
    LStatus ValidateVideoParameters(const tagLVideo_VidParam& timing) const override;
    unsigned int GetMinBuffer() const override { return 1; }
    LStatus Start() override;
    LStatus Stop() override { return LStatus_OK; }
    LStatus InitSurface(const XBuffer*, const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus SetSurface(const XBuffer*, int, int) override { return LStatus_OK; }
    LStatus DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing) override;
    LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const override;
    LStatus ResetCounters() override { return LStatus_UNSUPPORTED; }
    LStatus GetCounters(uint64_t&, uint64_t&, int&) const override { return LStatus_UNSUPPORTED; }
    LStatus GetFieldCounterLUID(uint64_t&) const override { return LStatus_UNSUPPORTED; }
    LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) override;
    LStatus ReadAviInfoFrameData(unsigned int size, unsigned char* data) override;
    bool IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const override;
    LStatus SetInterleaveMode(int enable, int keep) override;
    int IsInterleaveMode() override;
    LStatus HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged) override;

    // XIDecoderAudio.
    LStatus ValidateAudio(LAudio_SignalType type) const override;
    unsigned int GetMinAudioBuffers() const override { return 1; }
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    LStatus DetectAudioSource(int& capturable, int& detected) override;
    LStatus GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const override;
    LStatus GetBufferCounterLUID(uint64_t&) const override { return LStatus_UNSUPPORTED; }
    LStatus ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header) override;
    LStatus ReadAudioInfoFrameData(unsigned int size, unsigned char* data) override;
    LStatus StartAudio() override { return LStatus_UNSUPPORTED; }
    LStatus StopAudio() override { return LStatus_UNSUPPORTED; }
    LStatus InitAudioBuffer(const XBuffer*) override { return LStatus_UNSUPPORTED; }
    LStatus SetAudioBuffer(const XBuffer*) override { return LStatus_UNSUPPORTED; }
    LStatus ResetAudioCounters() override { return LStatus_UNSUPPORTED; }
    LStatus GetAudioCounters(uint64_t&, uint64_t&) const override { return LStatus_UNSUPPORTED; }

    // Interrupts, InfoFrames and channel status.
    LStatus EnableInterrupts(unsigned int mask);
    LStatus DisableInterrupts();
    LStatus HandleInterrupt(int& videoChanged, int& audioChanged);
    static int ReceiveHdmiEventInterrupt(void* context, XIoPin& line, const XIoPin::EPinState& state);
    LStatus ReadAudioInfoFrame(AudioInfoFrameData& out);
    LStatus ReadChannelStatus(tagChannelStatusData& out);

    // Detection.
    LStatus AutoDetectHDMI();
    LStatus AutoDetectAnalogue();
    LStatus AutoDetectComposite(unsigned char input);
    LStatus TimingExtractor(int& detected, tagLVideo_VidParam& timing);
    int IsSourceDetected();
    int WaitForSignalReady();
    double GetTmdsClock();
    double GetPixelClockKHz();
    int GetColorDeep();
    LStatus DetectSubSampling(LVideo_ChromaSubSampling& subSampling);
    LStatus SetTmdsClkInterrupt(int enable, EPort port);

    // What tests and diagnostics read.
    const tagLVideo_VidParam& GetHdmiTiming() const { return m_oHdmiTiming; }
    const tagLVideo_VidParam& GetAnalogTiming() const { return m_oAnalogTiming; }
    const tagLVideo_VidParam& GetCompositeTiming() const { return m_oCompositeTiming; }
    double GetLastTmdsClock() const { return m_dTmdsClock; }
    double GetLastPixelClockKHz() const { return m_dPixelClockKHz; }
    int GetAnalogModeCount() const { return m_oAnalogModes.GetCount(); }

    XDevDecoderAdv7842(const XDevDecoderAdv7842&) = delete;
    XDevDecoderAdv7842& operator=(const XDevDecoderAdv7842&) = delete;

private:
    XI2cDev& MapDev(EAdv7842Map map) { return *m_apoMaps[map]; }
    // Timing of the analog row matching the lines per field, or null.
    const _ANALOG_VID_PARAM* MatchAnalogRow(uint32_t key, unsigned int lines, int interlaced,
                                            const char* message) const;

    CMMap<uint32_t, const _ANALOG_VID_PARAM*> m_oAnalogModes;
    XServices* m_poServices;
    const XDevFpga* m_poFpga;
    [[maybe_unused]] XI2c* m_poBus;
    tagLVideo_VidParam m_oDetectedTiming;
    tagLVideo_VidParam m_oCompositeTiming;
    tagLVideo_VidParam m_oAnalogTiming;
    tagLVideo_VidParam m_oHdmiTiming;
    XI2cDev m_oIo;
    XI2cDev m_oCp;
    XI2cDev m_oSdp;
    XI2cDev m_oSdpIo;
    XI2cDev m_oVdp;
    XI2cDev m_oAvLink;
    XI2cDev m_oCec;
    XI2cDev m_oHdmi;
    XI2cDev m_oEdid;
    XI2cDev m_oRepeater;
    XI2cDev m_oInfoFrame;
    XI2cDev m_oAfe;
    XI2cDev* m_apoMaps[eAdv7842MapCount];
    // CP, SDP, SDP_IO, VDP, AVLINK, CEC, HDMI, EDID, repeater, INFOFRAME, AFE.
    unsigned char m_aucMapAddresses[11];
    double m_dTmdsClock;
    double m_dPixelClockKHz;
    XIoPinCtrl* m_poPower;
    uint32_t m_uiColorDepth;
    uint32_t m_uiChromaSubSampling;
    tagLAudioFormat_Descriptor m_oAudioFormat;
    tagChannelStatusData m_oChannelStatus;
};
