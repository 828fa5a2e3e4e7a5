/*
 * Plays an audio decoder whose answers are scripted by a test. Setters store results, clock rates,
 * counters and detection values, and the decoder methods hand them out while logging many of the
 * calls. SetAudioBuffer fills a queue of limited depth that InitAudioBuffer empties, and
 * StartAudio and StopAudio switch the started flag. HoldNext plants a one-time hook that runs
 * inside a later call, letting a test act in the middle of it.
 */
#include "SimScriptedAudioDecoder.h"

#include "XServices.h"
#include "XServicesCore.h"

// The first decoder pointer is null and the second is this object, since the class has an audio
// side and no video side.
SimScriptedAudioDecoder::SimScriptedAudioDecoder(XServices& services)
    : XDevDecoder(nullptr, this), XIDecoderAudio(*services.m_poServicesCore->m_poOs)
{
}

SimScriptedAudioDecoder::~SimScriptedAudioDecoder() {}

// Logs the call before looking up its status, so failing calls appear in the log too. Callers must
// hold m_oLock: it is not taken here, and locking it again would deadlock.
LStatus SimScriptedAudioDecoder::Answer(EOp op, const std::string& call) const
{
    m_aoLog.push_back(call);
    const auto found = m_oResults.find(op);
    return found != m_oResults.end() ? found->second : LStatus_OK;
}

void SimScriptedAudioDecoder::SetMinBuffers(unsigned int count)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiMinBuffers = count;
}

void SimScriptedAudioDecoder::SetQueueDepth(unsigned int depth)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiDepth = depth;
}

// The result applies to later calls of this operation until ClearResult removes it.
void SimScriptedAudioDecoder::SetResult(EOp op, LStatus status)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oResults[op] = status;
}

void SimScriptedAudioDecoder::ClearResult(EOp op)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oResults.erase(op);
}

void SimScriptedAudioDecoder::SetDetected(int capturable, int detected)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bCapturable = capturable;
    m_bDetected = detected;
}

void SimScriptedAudioDecoder::SetSourceDetectionSupported(bool supported)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bDetection = supported;
}

void SimScriptedAudioDecoder::SetClockFreq(unsigned int hz)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A separate flag marks the rate as set, so a rate of 0 is handed out too and does not fall
    // back to the base class.
    m_bClockSet = true;
    m_uiClockHz = hz;
}

void SimScriptedAudioDecoder::SetClockFreq(LAudioFormat format, unsigned int hz)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oFormatClocks[format] = hz;
}

// The name must equal the text passed to RunHold, such as "ResetAudioCounters". A second hook for
// the same name replaces one that has not run yet. The hook must not be empty, because RunHold
// calls it without a test.
void SimScriptedAudioDecoder::HoldNext(const std::string& call, std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oHolds[call] = std::move(hook);
}

void SimScriptedAudioDecoder::RunHold(const std::string& call) const
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        const auto found = m_oHolds.find(call);
        if (found == m_oHolds.end())
            return;
        // Taken out of the map before it runs, so it fires once. It then runs without the lock and
        // may call the setters or plant the next hold.
        hook = std::move(found->second);
        m_oHolds.erase(found);
    }
    hook();
}

void SimScriptedAudioDecoder::SetCounters(uint64_t counter, uint64_t timeStamp)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiCounter = counter;
    m_uiTimeStamp = timeStamp;
}

std::vector<const XBuffer*> SimScriptedAudioDecoder::GetQueue() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_apoQueue;
}

bool SimScriptedAudioDecoder::IsStarted() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bStarted;
}

std::vector<std::string> SimScriptedAudioDecoder::GetLog() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoLog;
}

void SimScriptedAudioDecoder::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aoLog.clear();
}

LStatus SimScriptedAudioDecoder::ValidateAudio(LAudio_SignalType) const
{
    return LStatus_OK;
}

unsigned int SimScriptedAudioDecoder::GetMinAudioBuffers() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_uiMinBuffers;
}

bool SimScriptedAudioDecoder::IsAudioFormatSupported(LAudioFormat format, unsigned int bufferSize) const
{
    // The hold runs before the base class works out the answer, so what the hook changes can still
    // affect it.
    RunHold("IsAudioFormatSupported");
    return XIDecoderAudio::IsAudioFormatSupported(format, bufferSize);
}

LStatus SimScriptedAudioDecoder::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    return GetSupportedAudioFormat(index, format);
}

// Looks for a rate set for this format, then for the general rate, and last asks the base class.
// With 96000 set for one format and 48000 in general, that format gets 96000 and the others 48000.
LStatus SimScriptedAudioDecoder::GetClockFreq(LAudioFormat format, unsigned int& hz)
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_aoLog.push_back("GetClockFreq");
        const auto found = m_oFormatClocks.find(format);
        if (found != m_oFormatClocks.end())
        {
            hz = found->second;
            return LStatus_OK;
        }
        if (m_bClockSet)
        {
            hz = m_uiClockHz;
            return LStatus_OK;
        }
    }
    // Reached after the lock is released, so the base class may call overrides here that take it.
    return XIDecoderAudio::GetClockFreq(format, hz);
}

bool SimScriptedAudioDecoder::IsSourceDetectionSupported() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bDetection;
}

LStatus SimScriptedAudioDecoder::DetectAudioSource(int& capturable, int& detected)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const LStatus status = Answer(eOpDetect, "DetectAudioSource");
    // Filled whatever the status is, so a scripted failure still delivers the detection values.
    capturable = m_bCapturable;
    detected = m_bDetected;
    return status;
}

void SimScriptedAudioDecoder::SetDescriptor(const tagLAudioFormat_Descriptor& descriptor)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oDescriptor = descriptor;
}

LStatus SimScriptedAudioDecoder::GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    descriptor = m_oDescriptor;
    return LStatus_OK;
}

LStatus SimScriptedAudioDecoder::GetBufferCounterLUID(uint64_t& luid) const
{
    luid = 0x5A;
    return LStatus_OK;
}

LStatus SimScriptedAudioDecoder::ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const LStatus status = Answer(eOpInfoFrame, "ReadAudioInfoFrameHeader");
    // Needs exactly LStatus_OK: with any other scripted status, even a non-negative one, the
    // header stays untouched. The 10 agrees with the number of bytes ReadAudioInfoFrameData
    // supplies.
    if (status == LStatus_OK)
        header = tagLAudio_InfoFrameHeader{4, 1, 10};
    return status;
}

LStatus SimScriptedAudioDecoder::ReadAudioInfoFrameData(unsigned int size, unsigned char* data)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Shares its scripted result with the header read, so one SetResult makes both fail.
    const LStatus status = Answer(eOpInfoFrame, "ReadAudioInfoFrameData");
    if (status != LStatus_OK)
        return status;
    // The frame's 10 bytes are 1, 2, ... 10; at most size of them.
    for (unsigned int i = 0; i < size && i < 10; ++i)
        data[i] = static_cast<unsigned char>(i + 1);
    return status;
}

LStatus SimScriptedAudioDecoder::StartAudio()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const LStatus status = Answer(eOpStart, "StartAudio");
    // Any non-negative status counts as success. A scripted failure leaves the flag as it was, and
    // the same holds in StopAudio.
    if (status >= 0)
        m_bStarted = true;
    return status;
}

LStatus SimScriptedAudioDecoder::StopAudio()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const LStatus status = Answer(eOpStop, "StopAudio");
    if (status >= 0)
        m_bStarted = false;
    return status;
}

LStatus SimScriptedAudioDecoder::InitAudioBuffer(const XBuffer*)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const LStatus status = Answer(eOpInitBuffer, "InitAudioBuffer");
    // A successful call starts with an empty queue. The buffer passed in is not queued.
    if (status >= 0)
        m_apoQueue.clear();
    return status;
}

// With a depth of 2, the first buffer gives LStatus_OK, the second is accepted with
// LStatus_NO_MORE_DATA and a third gives LStatus_FAIL. A depth of 0 refuses the first one.
LStatus SimScriptedAudioDecoder::SetAudioBuffer(const XBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aoLog.push_back("SetAudioBuffer");
    const auto found = m_oResults.find(eOpSetBuffer);
    // A scripted result, even a success, ends the call here and the buffer is not queued. Answer
    // is not used because it cannot tell a scripted LStatus_OK from no script.
    if (found != m_oResults.end())
        return found->second;
    if (m_apoQueue.size() >= m_uiDepth)
        return LStatus_FAIL;
    m_apoQueue.push_back(buffer);
    return m_apoQueue.size() == m_uiDepth ? LStatus_NO_MORE_DATA : LStatus_OK;
}

LStatus SimScriptedAudioDecoder::ResetAudioCounters()
{
    // Must come before the lock, which RunHold takes itself. The hook therefore runs before this
    // call is logged.
    RunHold("ResetAudioCounters");
    std::lock_guard<std::mutex> lock(m_oLock);
    return Answer(eOpResetCounters, "ResetAudioCounters");
}

LStatus SimScriptedAudioDecoder::GetAudioCounters(uint64_t& counter, uint64_t& timeStamp) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    counter = m_uiCounter;
    timeStamp = m_uiTimeStamp;
    return Answer(eOpGetCounters, "GetAudioCounters");
}
