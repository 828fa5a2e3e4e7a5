// The three classes an output encoder driver implements: XDevEncoder, the
// device (type 4); XIEncoderVideo, its video side; XIEncoderAudio, its audio
// side. The video and audio output channels reach encoders only through them.
//
//   class XDevEncoderMine : public XDevEncoder, public XIEncoderVideo
//   {
//       XDevEncoderMine() { m_poVideoInterface = this; AddSupportedSignalType(...); }
//   };
//
// A concrete encoder derives from XDevEncoder first; its constructor points
// the interface fields at its own bases and fills the capability lists, which
// keep the order of the calls (the first signal type of an output's first
// encoder is the output's default) and never hold a value twice. The lists are
// fixed after construction. No lock: the channels call on the caller's thread
// and drivers that need a lock take their own.
#pragma once

#include "CMArray.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XBuffer;
class XI2c;
class XIoPin;
class XIEncoderVideo;
class XIEncoderAudio;

class XDevEncoder : public XDev
{
public:
    XDevEncoder() : XDev(eTypeEncoder), m_poVideoInterface(nullptr), m_poAudioInterface(nullptr), m_poNextEncoder(nullptr)
    {
    }
    ~XDevEncoder() override {}

    LStatus Reset(int) override { return LStatus_OK; }

    XIEncoderVideo* GetVideoInterface() const { return m_poVideoInterface; }
    XIEncoderAudio* GetAudioInterface() const { return m_poAudioInterface; }
    // The encoder this one feeds (set by the board construction); the channels
    // never follow it, the first encoder of a chain forwards to it itself.
    XDevEncoder* GetNextEncoder() const { return m_poNextEncoder; }
    void SetNextEncoder(XDevEncoder* next) { m_poNextEncoder = next; }

protected:
    XIEncoderVideo* m_poVideoInterface;
    XIEncoderAudio* m_poAudioInterface;
    XDevEncoder* m_poNextEncoder;
};

class XIEncoderVideo
{
public:
    typedef CMArray<tagLPixelFormat, tagLPixelFormat const&> CPixelFormatArray;
    typedef CMArray<LVideo_SignalType, LVideo_SignalType const&> CSignalTypeArray;
    typedef CMArray<LVideo_ChromaSubSampling, LVideo_ChromaSubSampling const&> CChromaArray;
    typedef CMArray<LVideo_ColorDepth, LVideo_ColorDepth const&> CColorDepthArray;

    XIEncoderVideo() : m_poDdcBus(nullptr), m_poHotPlugPin(nullptr) {}
    virtual ~XIEncoderVideo() {}

    // Exactly 0 accepts the signal type and timing in that power state.
    virtual LStatus Validate(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                             LVideoOut_PowerState powerState) const = 0;
    // 1 when the timing is within the encoder's limits, else 0.
    virtual int ValidateVidParam(const tagLVideo_VidParam& vidParam) const = 0;
    virtual LStatus Enable(LVideo_SignalType type, const tagLVideo_VidParam& vidParam,
                           LVideoOut_PowerState powerState) = 0;
    virtual LStatus Disable() = 0;
    virtual LStatus SetPowerState(LVideoOut_PowerState powerState) = 0;
    virtual LStatus GetPowerState(LVideoOut_PowerState& powerState) const = 0;
    // Called once the surface fetch runs, before the CRTC gets its timing.
    virtual LStatus Configure(const XBuffer&, const tagLVideo_VidParam&) { return LStatus_OK; }
    virtual LStatus ReadDpcdReg(unsigned int, unsigned char&) { return LStatus_UNSUPPORTED; }

    const CPixelFormatArray& GetSupportedPixelFormats() const { return m_aeSupportedPixelFormats; }
    const CSignalTypeArray& GetSupportedSignalTypes() const { return m_aeSupportedSignalTypes; }
    const CChromaArray& GetSupportedChromaSubSamplings() const { return m_aeSupportedChromaSubSamplings; }
    const CColorDepthArray& GetSupportedColorDepths() const { return m_aeSupportedColorDepths; }
    // The bus the monitor behind the encoder is read on; null when none.
    XI2c* GetDdcBus() const { return m_poDdcBus; }
    XIoPin* GetHotPlugPin() const { return m_poHotPlugPin; }

    XIEncoderVideo(const XIEncoderVideo&) = delete;
    XIEncoderVideo& operator=(const XIEncoderVideo&) = delete;

protected:
    // Append in call order: 0, or -1 with a report for a value already listed.
    LStatus AddSupportedPixelFormat(tagLPixelFormat format);
    LStatus AddSupportedSignalType(LVideo_SignalType type);
    LStatus AddSupportedChromaSubSampling(LVideo_ChromaSubSampling chroma);
    LStatus AddSupportedColorDepth(LVideo_ColorDepth depth);
    // Set once by the implementing constructor; a second setting is reported
    // and replaces the first.
    void SetDdcBus(XI2c* bus);
    void SetHotPlugPin(XIoPin* pin);

    CPixelFormatArray m_aeSupportedPixelFormats;
    CSignalTypeArray m_aeSupportedSignalTypes;
    CChromaArray m_aeSupportedChromaSubSamplings;
    CColorDepthArray m_aeSupportedColorDepths;
    XI2c* m_poDdcBus;
    XIoPin* m_poHotPlugPin;
};

class XIEncoderAudio
{
public:
    typedef CMArray<LAudio_SignalType, LAudio_SignalType const&> CAudioSignalTypeArray;
    typedef CMArray<LAudioFormat, LAudioFormat const&> CAudioFormatArray;

    XIEncoderAudio() {}
    virtual ~XIEncoderAudio() {}

    // 0 when the pair is accepted.
    virtual LStatus ValidateAudio(LAudio_SignalType type, LAudioFormat format) const = 0;
    virtual LStatus EnableAudio(LAudio_SignalType type, LAudioFormat format) = 0;
    virtual LStatus DisableAudio() = 0;
    // Negative past the end.
    virtual LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) = 0;
    // The audio clock, in Hz, the channel must program for the format.
    virtual LStatus GetClockFreq(LAudioFormat format, unsigned int& frequencyHz) = 0;
    // The first listed audio signal type; 0 when none is listed.
    virtual LAudio_SignalType GetDefaultAudioSignalType() const;
    // 1 when listed, else 0.
    virtual int ValidateAudioSignalType(LAudio_SignalType type) const;
    virtual int ValidateAudioFormat(LAudioFormat format) const;

    const CAudioSignalTypeArray& GetSupportedAudioSignalTypes() const { return m_aeSupportedAudioSignalTypes; }
    const CAudioFormatArray& GetSupportedAudioFormats() const { return m_aeSupportedAudioFormats; }

    XIEncoderAudio(const XIEncoderAudio&) = delete;
    XIEncoderAudio& operator=(const XIEncoderAudio&) = delete;

protected:
    // Append in call order: 0, or -1 with a report for a value already listed.
    LStatus AddSupportedAudioSignalType(LAudio_SignalType type);
    LStatus AddSupportedAudioFormat(LAudioFormat format);

    CAudioSignalTypeArray m_aeSupportedAudioSignalTypes;
    CAudioFormatArray m_aeSupportedAudioFormats;
};
