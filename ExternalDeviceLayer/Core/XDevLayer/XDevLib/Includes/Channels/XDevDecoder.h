// The input-device interfaces. Every input device of a board (HDMI and analog
// receivers, DisplayPort receivers, FPGA capture decoders, audio converters)
// is one object deriving from XDevDecoder and from XIDecoderVideo and/or
// XIDecoderAudio; channels, board construction and the function interface
// reach it only through these three classes.
//
//   class XDevDecoderFoo : public XDevDecoder, public XIDecoderVideo
//   {
//       XDevDecoderFoo(XServices& services, XIoPin* pin, int (*change)(void*), void* data)
//           : XDevDecoder(this, nullptr, pin), XIDecoderVideo(services, change, data, pin)
//       {
//           AddSupportedSignalType(LVideo_SignalType_HDMI);   // the first is the default
//       }
//       ... the pure video operations ...
//   };
//   // its pin callback: decoder.ReceiveInterrupt(1, 1, nullptr, nullptr);
//
// Locks: each video side owns two recursive mutexes, each taken with a
// 20000 ms time-out (an assertion report and 0 when it runs out).
// - The gate guards the ignore count and serialises HandleInterrupt with it:
//   ReceiveInterrupt (the pin callbacks, on the interrupt threads),
//   SetIgnoreInterruptState and GetIgnoreInterruptState take it.
//   HandleInterrupt and the source-change callbacks it triggers run holding
//   it.
// - The request mutex serialises the ignore requests with their pin switches,
//   so that the pin ends as the last count says; only
//   SetIgnoreInterruptState takes it (detections, on their callers' threads),
//   never a pin callback. It is taken before the gate.
// Switching the pin off waits for the pin's running callback, which may wait
// for the gate: it is made holding the request mutex only. Switching on and
// the HandleInterrupt of the last release wait for no callback and are made
// under the gate. So the waits are: a callback for the gate (held by no
// thread that waits for a callback), a request for the request mutex and the
// gate (their holders wait only for callbacks, which need neither), and a
// switch-off for the callbacks (which take neither the request mutex nor a
// driver mutex held around detection). The video side's supported lists are
// filled in the driver's constructor and only read afterwards. One spin lock
// of the audio side guards its supported-format list, which detection may
// rebuild.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class OsServices;
class XServices;
class XBuffer;
class XI2c;
class XIoPin;
class XIDecoderVideo;
class XIDecoderAudio;
struct SHMutex;
struct SHSpinLock;

class XDevDecoder : public XDev
{
public:
    // A driver passes its own interface bases (null for a side it lacks).
    XDevDecoder(XIDecoderVideo* videoSide, XIDecoderAudio* audioSide, XIoPin* interruptPin = nullptr);
    ~XDevDecoder() override;

    // The FPGA decoders describe their state (the board's diagnostic report).
    virtual CMString GetState();

    // -1 for null, else stored (a receiver in front of an FPGA decoder) and 0.
    int AddExternalDecoder(XDevDecoder* external);

    XDevDecoder* GetExternalDecoder() const { return m_poExternalDecoder; }
    XIoPin* GetInterruptPin() const { return m_poInterruptPin; }
    XIDecoderVideo* GetVideoSide() const { return m_poVideoSide; }
    XIDecoderAudio* GetAudioSide() const { return m_poAudioSide; }

protected:
    XDevDecoder* m_poExternalDecoder;
    XIoPin* m_poInterruptPin;
    XIDecoderVideo* m_poVideoSide;
    XIDecoderAudio* m_poAudioSide;
};

class XIDecoderVideo
{
public:
    typedef int (*PFNSourceChange)(void* userData);

    // Bits of the option and difference masks of CompareTimings.
    enum ETimingField : unsigned int
    {
        eFieldHActive = 0x1,
        eFieldVActive = 0x2,
        eFieldVRate = 0x4,
        eFieldHRate = 0x8,
        eFieldPixelClock = 0x10,
        eFieldHFrontPorch = 0x20,
        eFieldHSync = 0x40,
        eFieldHBackPorch = 0x80,
        eFieldVFrontPorch = 0x100,
        eFieldVSync = 0x200,
        eFieldVBackPorch = 0x400,
        eFieldInterlaced = 0x800,
        eFieldBottomFieldFirst = 0x1000,
        eFieldHPolarity = 0x2000,
        eFieldVPolarity = 0x4000,
        eFieldYuv = 0x8000,
        eFieldColorSpace = 0x10000,
        eFieldChromaSubSampling = 0x20000,
        eFieldColorDepth = 0x40000,
    };

    static constexpr unsigned int sc_uiGateTimeoutMs = 20000;

    XIDecoderVideo(XServices& services, PFNSourceChange sourceChange, void* userData, XIoPin* interruptPin);
    virtual ~XIDecoderVideo();

    // 0 when the decoder can capture that timing.
    virtual LStatus ValidateVideoParameters(const tagLVideo_VidParam& timing) const = 0;
    // Buffers the decoder holds in its hardware queue.
    virtual unsigned int GetMinBuffer() const = 0;
    virtual LStatus Start() = 0;
    virtual LStatus Stop() = 0;
    // Once per start, with the first buffer.
    virtual LStatus InitSurface(const XBuffer* buffer, const tagLVideo_VidParam& timing) = 0;
    // 0 accepted with room left, LStatus_NO_MORE_DATA accepted and now full,
    // anything else refused.
    virtual LStatus SetSurface(const XBuffer* buffer, int arg1, int arg2) = 0;
    virtual LStatus DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing) = 0;
    // Answered from memory, never from the bus: the channel calls it for every
    // captured field holding its buffer spin lock.
    virtual LStatus GetDetectedVideoParameters(tagLVideo_VidParam& timing) const = 0;
    virtual LStatus ResetCounters() = 0;
    // The field counter advances by 16 per captured field.
    virtual LStatus GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity) const = 0;
    virtual LStatus GetFieldCounterLUID(uint64_t& luid) const = 0;
    virtual LStatus ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header) = 0;
    virtual LStatus ReadAviInfoFrameData(unsigned int size, unsigned char* data) = 0;
    virtual bool IsChromaSubSamplingSupported(LVideo_ChromaSubSampling chroma) const = 0;
    virtual LStatus SetInterleaveMode(int arg1, int arg2);
    virtual int IsInterleaveMode();
    // Services pending causes; sets the non-null outputs when a side changed
    // and notifies the sides asked for.
    virtual LStatus HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged) = 0;
    // The external decoder in front of this one reports a source change.
    virtual int ReceiveEventInterruptExternal();
    virtual int InvalidateCache();

    // The interrupt gate: HandleInterrupt unless interrupts are ignored; 1
    // when it ran and returned 0 or more, else 0.
    int ReceiveInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged);
    // Nested suppression around source detection; releasing the last request
    // services what arrived meanwhile. 1, or 0 when a lock was not obtained.
    int SetIgnoreInterruptState(int ignore);
    int GetIgnoreInterruptState() const;

    // The source-change callback's result; 0 when none is set.
    int NotifySourceChange();
    // Source-change callback of a receiver in front of an FPGA decoder: that
    // decoder's video side as user data.
    static int ReceiveSourceChange(void* videoSide);

    // -1 (and an assertion report) for a value already listed, else 0.
    int AddSupportedSignalType(LVideo_SignalType type);
    int AddSupportedPixelFormat(tagLPixelFormat format);
    // The entry, or -1 past the end; entry 0 is the default signal type.
    LVideo_SignalType EnumSignalType(unsigned int index) const;
    // The index at which the type was found (the list size when not listed,
    // the current type unchanged).
    int SetSignalType(LVideo_SignalType type);
    LVideo_SignalType GetSignalType() const { return m_eSignalType; }
    LStatus EnumSupportedPixelFormat(unsigned int index, tagLPixelFormat& format) const;
    bool IsPixelFormatSupported(tagLPixelFormat format) const;
    int GetSignalTypeCount() const { return m_daeSignalTypes.GetCount(); }

    // Each is set once; setting it again reports and replaces.
    void SetEdidChannel(XI2c* channel);
    void SetCableDetectPin(XIoPin* pin);
    void SetHotPlugOutPin(XIoPin* pin);
    XI2c* GetEdidChannel() const { return m_poEdidChannel; }
    XIoPin* GetCableDetectPin() const { return m_poCableDetectPin; }
    XIoPin* GetHotPlugOutPin() const { return m_poHotPlugOutPin; }
    XIoPin* GetVideoInterruptPin() const { return m_poInterruptPin; }

    // Compares the fields selected by options; the differing ones are set in
    // the mask (when given). 1 when none differs.
    static int CompareTimings(unsigned int options, const tagLVideo_VidParam& a, const tagLVideo_VidParam& b,
                              unsigned int* difference);
    // An FPGA decoder's measurement against the timing of the receiver in
    // front of it; both may be adjusted. 1 for a match.
    static int CompareTimings(tagLVideo_VidParam& measured, tagLVideo_VidParam& reported);
    // The timing (or the same at one hertz more) is a standard timing.
    static bool IsValidVidParam(const tagLVideo_VidParam& timing);
    // Table of the rows selected, on the debug channel.
    static void DisplayTimingsDifference(unsigned int rows, const CMString& prefix, const CMString& titleA,
                                         const tagLVideo_VidParam& a, const CMString& titleB,
                                         const tagLVideo_VidParam& b);
    static CMString GetColorSpace(LVideo_ColorSpace colorSpace);
    static CMString GetChromaSub(LVideo_ChromaSubSampling chroma);
    static CMString GetColorDepth(LVideo_ColorDepth depth);

    XIDecoderVideo(const XIDecoderVideo&) = delete;
    XIDecoderVideo& operator=(const XIDecoderVideo&) = delete;

protected:
    PFNSourceChange m_pfnSourceChange;
    void* m_pvSourceChangeData;
    XServices& m_roVideoServices;
    CMArray<tagLPixelFormat> m_daePixelFormats;
    CMArray<LVideo_SignalType> m_daeSignalTypes;
    LVideo_SignalType m_eSignalType;
    XI2c* m_poEdidChannel;
    XIoPin* m_poCableDetectPin;
    XIoPin* m_poHotPlugOutPin;
    XIoPin* m_poInterruptPin;
    uint32_t m_uiIgnoreInterruptCount;
    OsServices& m_roVideoOs;
    SHMutex* m_poGateMutex;
    SHMutex* m_poIgnoreMutex;
};

class XIDecoderAudio
{
public:
    typedef int (*PFNSourceChange)(void* userData);

    // Bits of the option and difference masks of CompareFormat.
    enum EFormatField : unsigned int
    {
        eFieldIsPcm = 0x1,
        eFieldSampleRate = 0x2,
        eFieldSampleSize = 0x4,
        eFieldChannels = 0x8,
        eFieldPlanes = 0x10,
        eFieldLayout0 = 0x20,
        eFieldLayout1 = 0x40,
        eFieldLayout2 = 0x80,
        eFieldLayout3 = 0x100,
    };

    // The board's OS services give the lock of the format list.
    explicit XIDecoderAudio(OsServices& os);
    virtual ~XIDecoderAudio();

    virtual LStatus ValidateAudio(LAudio_SignalType type) const = 0;
    virtual unsigned int GetMinAudioBuffers() const = 0;
    // The format is listed; the buffer size is not looked at.
    virtual bool IsAudioFormatSupported(LAudioFormat format, unsigned int bufferSize) const;
    virtual LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) = 0;
    virtual LStatus GetClockFreq(LAudioFormat format, unsigned int& hz);
    virtual bool IsSourceDetectionSupported() const;
    virtual LStatus DetectAudioSource(int& capturable, int& detected) = 0;
    virtual LStatus GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const = 0;
    virtual LStatus GetBufferCounterLUID(uint64_t& luid) const = 0;
    virtual LStatus ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header) = 0;
    virtual LStatus ReadAudioInfoFrameData(unsigned int size, unsigned char* data) = 0;
    virtual LStatus StartAudio() = 0;
    virtual LStatus StopAudio() = 0;
    virtual LStatus InitAudioBuffer(const XBuffer* buffer) = 0;
    virtual LStatus SetAudioBuffer(const XBuffer* buffer) = 0;
    virtual LStatus ResetAudioCounters() = 0;
    virtual LStatus GetAudioCounters(uint64_t& counter, uint64_t& timeStamp) const = 0;

    void SetAudioSourceChangeCallback(PFNSourceChange callback, void* userData);
    // The callback's result; 0 when none is set.
    int NotifyAudioSourceChange();
    // -1 (and an assertion report) for a value already listed, else 0.
    int AddSupportedAudioSignalType(LAudio_SignalType type);
    int AddSupportedAudioFormat(LAudioFormat format);
    // Empties the format list (a detection rebuilds it).
    void RemoveAllSupportedAudioFormats();
    // The entry, 0 past the end.
    LAudio_SignalType GetAudioSignalType(unsigned int index) const;
    // LStatus_NO_MORE_DATA past the end, else the entry and 0.
    LStatus GetSupportedAudioFormat(unsigned int index, LAudioFormat& format) const;
    bool IsAudioFormatListed(LAudioFormat format) const;

    static int CompareFormat(unsigned int options, const tagLAudioFormat_Descriptor& a,
                             const tagLAudioFormat_Descriptor& b, unsigned int* difference);
    static void DisplayFormatDifference(unsigned int rows, const CMString& prefix, const CMString& titleA,
                                        const tagLAudioFormat_Descriptor& a, const CMString& titleB,
                                        const tagLAudioFormat_Descriptor& b);

    XIDecoderAudio(const XIDecoderAudio&) = delete;
    XIDecoderAudio& operator=(const XIDecoderAudio&) = delete;

protected:
    PFNSourceChange m_pfnAudioSourceChange;
    void* m_pvAudioSourceChangeData;
    CMArray<LAudio_SignalType> m_daeAudioSignalTypes;
    CMArray<LAudioFormat> m_daeAudioFormats;
    OsServices& m_roAudioOs;
    SHSpinLock* m_poFormatLock;
};
