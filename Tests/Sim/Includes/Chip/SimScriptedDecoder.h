// A scripted input device with both decoder sides, for channel and
// function-interface tests: a hardware queue of a set depth, scripted
// results, a field counter stepping by 16, a detected timing answered from
// memory, an interrupt pin and a log of the calls.
//
//   SimIoPin pin(os, "DecIrq");
//   SimScriptedDecoder decoder(services, &pin);
//   decoder.SetQueueDepth(2);                 // SetSurface: 0, then -4, then refused
//   decoder.SetDetected(timing, 1, 1);        // DetectSource and GetDetectedVideoParameters
//   decoder.SetResult(SimScriptedDecoder::eOpStart, LStatus_FAIL);
//   decoder.SetSourceChangeCallback(XVideoIn::ReceiveSourceChange, &channel);
//   decoder.RaiseVideoChange();               // the next HandleInterrupt reports it
//   pin.SetInputLevel(XIoPin::eStateLow);     // the pin callback runs ReceiveInterrupt(1, 1, ...)
//   decoder.GetLog();                         // {"ResetCounters", "GetCounters", "InitSurface", ...}
//   decoder.SetStartHook([&] { entered.set_value(); go.get_future().wait(); });
//   decoder.SetDetectHook([&] { other.Run(); });
//
// SimFieldPump plays the video-input block on top of it (SimFieldPump.h).
// One std::mutex guards the script, the queue and the log: any thread may
// call it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "XDevDecoder.h"
#include "XIoPin.h"

class SimIoPin;

class SimScriptedDecoder : public XDevDecoder, public XIDecoderVideo, public XIDecoderAudio
{
public:
    // Operations whose result a test can script (default 0).
    enum EOp
    {
        eOpValidate,
        eOpStart,
        eOpStop,
        eOpInitSurface,
        eOpSetSurface, // overrides the queue's answer when set
        eOpDetectSource,
        eOpGetDetected,
        eOpResetCounters,
        eOpGetCounters,
        eOpHandleInterrupt,
    };

    static constexpr uint64_t sc_uiCounterStep = 16;

    // The pin, when given, delivers its interrupts to ReceiveInterrupt(1, 1).
    SimScriptedDecoder(XServices& services, SimIoPin* interruptPin = nullptr);
    ~SimScriptedDecoder() override;

    // Script.
    void SetQueueDepth(unsigned int depth);
    void SetMinBuffer(unsigned int count);
    void SetResult(EOp op, LStatus status);
    void ClearResult(EOp op);
    void SetDetected(const tagLVideo_VidParam& timing, int detected, int capturable);
    // Results of the next DetectSource calls, one each, before the set one
    // answers again (a receiver whose report changes between detections).
    void QueueDetected(const tagLVideo_VidParam& timing, int detected, int capturable);
    // The counter ResetCounters starts from.
    void SetCounterBase(uint64_t base);
    void SetTimeStep(uint64_t step);
    void SetSourceChangeCallback(XIDecoderVideo::PFNSourceChange callback, void* userData);
    // The next HandleInterrupt finds a video source change.
    void RaiseVideoChange();
    void SetSupportsChroma(bool supported);
    // Runs at the head of Start, outside the model's lock (a start that a
    // test holds in the middle).
    void SetStartHook(std::function<void()> hook);
    // Runs at the end of DetectSource, its result made, outside the model's
    // lock (a detection that a test holds before the caller sees its result).
    void SetDetectHook(std::function<void()> hook);

    // Field side (the video-input block): one field is captured, the counter
    // steps by 16, the time stamp by its step and, for an interlaced timing,
    // the parity alternates. Gives the new counter, time stamp and parity.
    void AdvanceField(uint64_t& counter, uint64_t& timeStamp, int& parity);
    // The hardware queue, oldest (being written) first; Replace puts next in
    // place of the oldest buffer, at the back.
    std::vector<const XBuffer*> GetQueue() const;
    const XBuffer* Replace(const XBuffer* next);
    bool IsStarted() const;

    std::vector<std::string> GetLog() const;
    void ClearLog();
    int Count(const std::string& call) const;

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
    // The output's interleave mode as a receiver keeps it (starts 0), once
    // SetKeepsInterleaveMode(true) is called (before, the interface's
    // defaults answer), and its detection cache: logged as
    // "SetInterleaveMode(m)" and "InvalidateCache".
    void SetKeepsInterleaveMode(bool keeps);
    LStatus SetInterleaveMode(int mode, int arg2) override;
    int IsInterleaveMode() override;
    int InvalidateCache() override;

    // XIDecoderAudio (answers 0, logs)
    LStatus ValidateAudio(LAudio_SignalType type) const override;
    unsigned int GetMinAudioBuffers() const override { return 1; }
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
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

private:
    static int PinCallback(void* user, XIoPin& pin, const XIoPin::EPinState& level);
    void Log(const std::string& call) const;
    bool Scripted(EOp op, LStatus& status) const;
    // DetectSource under the model's lock.
    LStatus DetectLocked(int& capturable, int& detected, tagLVideo_VidParam& timing);

    mutable std::mutex m_oLock;
    mutable std::vector<std::string> m_aoLog;
    std::map<EOp, LStatus> m_oResults;
    unsigned int m_uiDepth = 2;
    unsigned int m_uiMinBuffer = 1;
    unsigned int m_uiAccepted = 0;
    std::deque<const XBuffer*> m_apoQueue;
    bool m_bStarted = false;
    tagLVideo_VidParam m_oTiming = {};
    struct SDetection
    {
        tagLVideo_VidParam m_oTiming;
        int m_iDetected;
        int m_iCapturable;
    };
    std::deque<SDetection> m_aoQueuedDetections;
    int m_iInterleaveMode = 0;
    bool m_bKeepsInterleaveMode = false;
    int m_bDetected = 0;
    int m_bCapturable = 0;
    uint64_t m_uiBase = 0;
    uint64_t m_uiCounter = 0;
    uint64_t m_uiTimeStep = 1000;
    uint64_t m_uiTimeStamp = 0;
    int m_iParity = 1;
    bool m_bVideoChange = false;
    bool m_bChroma = true;
    std::function<void()> m_oStartHook;
    std::function<void()> m_oDetectHook;
};
