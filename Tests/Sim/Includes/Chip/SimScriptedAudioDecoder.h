// A scripted audio input device (an XDevDecoder with an audio side only) for
// audio-channel tests: a hardware queue of a set depth, scripted results,
// source flags, a clock frequency, counters answered from memory and a log of
// the calls. The test plays the audio-input engine itself by calling the
// channel's capture handler.
//
//   SimScriptedAudioDecoder decoder(services);   // minimum 2, queue 2, detection supported
//   decoder.AddSupportedAudioSignalType(type);
//   decoder.AddSupportedAudioFormat(format);
//   decoder.SetDetected(1, 1);                    // DetectAudioSource
//   decoder.SetClockFreq(48000);                  // else the base answer, -10
//   decoder.SetClockFreq(format, 44100);          // for that format only (before the one above)
//   decoder.HoldNext("ResetAudioCounters", [&] { ... another thread's creation ... });
//   decoder.SetDescriptor(descriptor);            // GetDetectedAudioParameters (else zeroed)
//   decoder.SetResult(SimScriptedAudioDecoder::eOpStart, LStatus_FAIL);
//   decoder.SetResult(SimScriptedAudioDecoder::eOpInfoFrame, LStatus_UNSUPPORTED);
//   decoder.GetLog();                             // {"ResetAudioCounters", "GetAudioCounters", ...}
//
// One std::mutex guards the script, the queue and the log: any thread may
// call it. A hold (HoldNext) runs once, on the thread of the next call of
// that name (ResetAudioCounters, IsAudioFormatSupported), before the call
// and without the decoder's lock, so its hook may call the decoder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "XDevDecoder.h"

class XServices;

class SimScriptedAudioDecoder : public XDevDecoder, public XIDecoderAudio
{
public:
    // Operations whose result a test can script (default 0).
    enum EOp
    {
        eOpDetect,
        eOpStart,
        eOpStop,
        eOpInitBuffer,
        eOpSetBuffer, // overrides the queue's answer when set
        eOpResetCounters,
        eOpGetCounters,
        eOpInfoFrame, // header and data reads; a failure writes nothing
    };

    explicit SimScriptedAudioDecoder(XServices& services);
    ~SimScriptedAudioDecoder() override;

    // Script.
    void SetMinBuffers(unsigned int count);
    // SetAudioBuffer answers 0 until the depth-th buffer, which answers -4.
    void SetQueueDepth(unsigned int depth);
    void SetResult(EOp op, LStatus status);
    void ClearResult(EOp op);
    void SetDetected(int capturable, int detected);
    void SetSourceDetectionSupported(bool supported);
    // Without it GetClockFreq keeps the base answer.
    void SetClockFreq(unsigned int hz);
    // What GetClockFreq answers for that format (before the one above).
    void SetClockFreq(LAudioFormat format, unsigned int hz);
    // The next call of that name runs the hook first (see above).
    void HoldNext(const std::string& call, std::function<void()> hook);
    // What GetDetectedAudioParameters answers (a zeroed record by default).
    void SetDescriptor(const tagLAudioFormat_Descriptor& descriptor);
    // What GetAudioCounters answers.
    void SetCounters(uint64_t counter, uint64_t timeStamp);

    // The buffers handed over since the last InitAudioBuffer, in order.
    std::vector<const XBuffer*> GetQueue() const;
    bool IsStarted() const;
    std::vector<std::string> GetLog() const;
    void ClearLog();

    // XIDecoderAudio
    LStatus ValidateAudio(LAudio_SignalType type) const override;
    unsigned int GetMinAudioBuffers() const override;
    bool IsAudioFormatSupported(LAudioFormat format, unsigned int bufferSize) const override;
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override;
    LStatus GetClockFreq(LAudioFormat format, unsigned int& hz) override;
    bool IsSourceDetectionSupported() const override;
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
    LStatus Answer(EOp op, const std::string& call) const;
    // Runs and drops the hold of that call, if any (lock not held).
    void RunHold(const std::string& call) const;

    mutable std::mutex m_oLock;
    mutable std::vector<std::string> m_aoLog;
    std::map<EOp, LStatus> m_oResults;
    unsigned int m_uiMinBuffers = 2;
    unsigned int m_uiDepth = 2;
    std::vector<const XBuffer*> m_apoQueue;
    bool m_bStarted = false;
    int m_bCapturable = 0;
    int m_bDetected = 0;
    bool m_bDetection = true;
    bool m_bClockSet = false;
    unsigned int m_uiClockHz = 0;
    std::map<LAudioFormat, unsigned int> m_oFormatClocks;
    mutable std::map<std::string, std::function<void()>> m_oHolds;
    uint64_t m_uiCounter = 0;
    uint64_t m_uiTimeStamp = 0;
    tagLAudioFormat_Descriptor m_oDescriptor = {};
};
