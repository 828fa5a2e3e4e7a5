/*
 * Plays a combined video and audio decoder under the control of a test. The video side follows
 * scripts: SetResult fixes statuses, detections come from a queue or a default, and SetSurface
 * fills a buffer queue that Replace then turns over like a running capture. AdvanceField moves the
 * counters, and RaiseVideoChange leaves a change for HandleInterrupt to report. The audio side is
 * mostly fixed answers. A non-recursive mutex guards the scripted state, and hooks, notifications
 * and base class calls run outside it.
 */
#include "SimScriptedDecoder.h"

#include "SimIoPin.h"
#include "XServices.h"
#include "XServicesCore.h"

// Passes itself as both the video and the audio part. The interrupt pin is optional, and without
// one HandleInterrupt has to be reached some other way.
SimScriptedDecoder::SimScriptedDecoder(XServices& services, SimIoPin* interruptPin)
    : XDevDecoder(this, this, interruptPin), XIDecoderVideo(services, nullptr, nullptr, interruptPin),
      XIDecoderAudio(*services.m_poServicesCore->m_poOs)
{
    if (interruptPin != nullptr)
    {
        // The callback is registered before the interrupt state is changed, so an interrupt
        // arriving straight after that finds it in place.
        interruptPin->SetInterruptCallBack(PinCallback, this, 0);
        interruptPin->SetInterruptState(1);
    }
}

SimScriptedDecoder::~SimScriptedDecoder() {}

int SimScriptedDecoder::PinCallback(void* user, XIoPin&, const XIoPin::EPinState&)
{
    // The user pointer is the this that the constructor registered, so the cast gives back the
    // same type. The null pointers mean that no change flags are wanted.
    return static_cast<SimScriptedDecoder*>(user)->ReceiveInterrupt(1, 1, nullptr, nullptr);
}

// Takes no lock: callers already hold m_oLock, and taking it again would deadlock.
void SimScriptedDecoder::Log(const std::string& call) const
{
    m_aoLog.push_back(call);
}

// Leaves status untouched when nothing is scripted, so callers preset LStatus_OK. The return value
// tells a scripted LStatus_OK from no script at all. Callers must hold m_oLock.
bool SimScriptedDecoder::Scripted(EOp op, LStatus& status) const
{
    const auto found = m_oResults.find(op);
    if (found == m_oResults.end())
        return false;
    status = found->second;
    return true;
}

void SimScriptedDecoder::SetQueueDepth(unsigned int depth)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiDepth = depth;
}

void SimScriptedDecoder::SetMinBuffer(unsigned int count)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiMinBuffer = count;
}

void SimScriptedDecoder::SetResult(EOp op, LStatus status)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oResults[op] = status;
}

void SimScriptedDecoder::ClearResult(EOp op)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oResults.erase(op);
}

void SimScriptedDecoder::SetDetected(const tagLVideo_VidParam& timing, int detected, int capturable)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oTiming = timing;
    m_bDetected = detected;
    m_bCapturable = capturable;
}

void SimScriptedDecoder::SetCounterBase(uint64_t base)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Takes effect at the next ResetCounters; the running counter is not changed.
    m_uiBase = base;
}

void SimScriptedDecoder::SetTimeStep(uint64_t step)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiTimeStep = step;
}

void SimScriptedDecoder::SetSourceChangeCallback(XIDecoderVideo::PFNSourceChange callback, void* userData)
{
    m_pfnSourceChange = callback;
    m_pvSourceChangeData = userData;
}

void SimScriptedDecoder::RaiseVideoChange()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A flag and not a count: several raises before the next HandleInterrupt are reported as one
    // change.
    m_bVideoChange = true;
}

void SimScriptedDecoder::SetSupportsChroma(bool supported)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bChroma = supported;
}

// Moves to the next field and returns its values. Interlaced timing alternates the parity, so
// after a reset to 1 the fields give 0, 1, 0. Other timing holds it at 1.
void SimScriptedDecoder::AdvanceField(uint64_t& counter, uint64_t& timeStamp, int& parity)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiCounter += sc_uiCounterStep;
    m_uiTimeStamp += m_uiTimeStep;
    if (m_oTiming.uiFlags & LVideo_VidParamFlag_INTERLACED)
        m_iParity = m_iParity ? 0 : 1;
    else
        m_iParity = 1;
    counter = m_uiCounter;
    timeStamp = m_uiTimeStamp;
    parity = m_iParity;
}

std::vector<const XBuffer*> SimScriptedDecoder::GetQueue() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return std::vector<const XBuffer*>(m_apoQueue.begin(), m_apoQueue.end());
}

// Hands back the oldest buffer as filled and queues the next one: with A and B queued, Replace(C)
// returns A and leaves B and C. On an empty queue it returns null, and the queue then holds one
// buffer.
const XBuffer* SimScriptedDecoder::Replace(const XBuffer* next)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    const XBuffer* filled = m_apoQueue.empty() ? nullptr : m_apoQueue.front();
    if (!m_apoQueue.empty())
        m_apoQueue.pop_front();
    // m_uiAccepted is not raised here, so buffers swapped in this way do not use up the depth that
    // SetSurface checks.
    m_apoQueue.push_back(next);
    return filled;
}

bool SimScriptedDecoder::IsStarted() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bStarted;
}

std::vector<std::string> SimScriptedDecoder::GetLog() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoLog;
}

void SimScriptedDecoder::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aoLog.clear();
}

// Compares the whole logged text, arguments included: "SetSurface" does not count an entry
// "SetSurface(0,1)".
int SimScriptedDecoder::Count(const std::string& call) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    int count = 0;
    for (const std::string& entry : m_aoLog)
        count += entry == call ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------------------
// Video side

LStatus SimScriptedDecoder::ValidateVideoParameters(const tagLVideo_VidParam&) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("ValidateVideoParameters");
    LStatus status = LStatus_OK;
    // The return value is not needed, as status keeps its preset LStatus_OK when nothing is
    // scripted.
    Scripted(eOpValidate, status);
    return status;
}

unsigned int SimScriptedDecoder::GetMinBuffer() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_uiMinBuffer;
}

void SimScriptedDecoder::SetStartHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oStartHook = std::move(hook);
}

LStatus SimScriptedDecoder::Start()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        // Copied so that it runs unlocked and may call this object. It runs before the start is
        // logged and before the flag is set, so IsStarted still gives the old state inside it. It
        // stays installed for later starts.
        hook = m_oStartHook;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("Start");
    LStatus status = LStatus_OK;
    Scripted(eOpStart, status);
    if (status >= 0)
        m_bStarted = true;
    return status;
}

LStatus SimScriptedDecoder::Stop()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("Stop");
    LStatus status = LStatus_OK;
    Scripted(eOpStop, status);
    // A failed stop changes nothing: the decoder stays started and keeps its buffers. After a
    // successful one the full depth is free again.
    if (status >= 0)
    {
        m_bStarted = false;
        m_apoQueue.clear();
        m_uiAccepted = 0;
    }
    return status;
}

LStatus SimScriptedDecoder::InitSurface(const XBuffer*, const tagLVideo_VidParam&)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("InitSurface");
    LStatus status = LStatus_OK;
    Scripted(eOpInitSurface, status);
    if (status >= 0)
    {
        // A new capture path: the queue starts empty.
        m_apoQueue.clear();
        m_uiAccepted = 0;
    }
    return status;
}

// With a depth of 3, the calls return LStatus_OK, LStatus_OK, LStatus_NO_MORE_DATA for the last
// buffer that fits, and then LStatus_FAIL. Stop or InitSurface starts the count over.
LStatus SimScriptedDecoder::SetSurface(const XBuffer* buffer, int arg1, int arg2)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("SetSurface(" + std::to_string(arg1) + "," + std::to_string(arg2) + ")");
    LStatus status = LStatus_OK;
    // Any scripted result, even a success, is returned without queueing the buffer.
    if (Scripted(eOpSetSurface, status))
        return status;
    if (m_uiAccepted >= m_uiDepth)
        return LStatus_FAIL;
    m_apoQueue.push_back(buffer);
    ++m_uiAccepted;
    return m_uiAccepted == m_uiDepth ? LStatus_NO_MORE_DATA : LStatus_OK;
}

LStatus SimScriptedDecoder::DetectSource(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    std::function<void()> hook;
    LStatus status = LStatus_OK;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        // Copied together with the detection under one lock, then run after the outputs are
        // filled. A change the hook makes to the detection shows in the next call, not in this
        // one.
        hook = m_oDetectHook;
        status = DetectLocked(capturable, detected, timing);
    }
    if (hook)
        hook();
    return status;
}

// Does the work of DetectSource with m_oLock held by the caller. Queued detections are used up
// first, oldest first and one per call; after that the values from SetDetected are repeated.
LStatus SimScriptedDecoder::DetectLocked(int& capturable, int& detected, tagLVideo_VidParam& timing)
{
    Log("DetectSource");
    LStatus status = LStatus_OK;
    // Only a negative status stops here, with the outputs unset and the queued detection kept for
    // a later call. A scripted non-negative status is returned along with the filled outputs.
    if (Scripted(eOpDetectSource, status) && status < 0)
        return status;
    if (!m_aoQueuedDetections.empty())
    {
        const SDetection next = m_aoQueuedDetections.front();
        m_aoQueuedDetections.pop_front();
        capturable = next.m_iCapturable;
        detected = next.m_iDetected;
        timing = next.m_oTiming;
        return status;
    }
    capturable = m_bCapturable;
    detected = m_bDetected;
    timing = m_oTiming;
    return status;
}

void SimScriptedDecoder::SetDetectHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oDetectHook = std::move(hook);
}

void SimScriptedDecoder::QueueDetected(const tagLVideo_VidParam& timing, int detected, int capturable)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The order of the initialisers follows SDetection: timing, detected, capturable.
    m_aoQueuedDetections.push_back(SDetection{timing, detected, capturable});
}

// Chooses who keeps the interleave mode: this object when true, the base class when false. A mode
// stored on one side is not carried over to the other.
void SimScriptedDecoder::SetKeepsInterleaveMode(bool keeps)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bKeepsInterleaveMode = keeps;
}

LStatus SimScriptedDecoder::SetInterleaveMode(int mode, int arg2)
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        Log("SetInterleaveMode(" + std::to_string(mode) + ")");
        if (m_bKeepsInterleaveMode)
        {
            // Stored as 0 or 1, so a mode of 5 reads back as 1.
            m_iInterleaveMode = mode != 0 ? 1 : 0;
            return LStatus_OK;
        }
    }
    // Called after the block has released the lock, so the base class may call overrides that take
    // it.
    return XIDecoderVideo::SetInterleaveMode(mode, arg2);
}

int SimScriptedDecoder::IsInterleaveMode()
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        if (m_bKeepsInterleaveMode)
            return m_iInterleaveMode;
    }
    return XIDecoderVideo::IsInterleaveMode();
}

int SimScriptedDecoder::InvalidateCache()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("InvalidateCache");
    return 1;
}

LStatus SimScriptedDecoder::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    // From memory: the channel calls this under its spin lock.
    std::lock_guard<std::mutex> lock(m_oLock);
    // Not logged. It gives the timing from SetDetected and ignores detections still waiting in the
    // queue.
    LStatus status = LStatus_OK;
    if (Scripted(eOpGetDetected, status) && status < 0)
        return status;
    timing = m_oTiming;
    return status;
}

LStatus SimScriptedDecoder::ResetCounters()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("ResetCounters");
    LStatus status = LStatus_OK;
    if (Scripted(eOpResetCounters, status) && status < 0)
        return status;
    // The next AdvanceField adds its step to this base, so the base itself is seen only by a
    // GetCounters call made before that. A negative scripted status leaves all three values as
    // they were.
    m_uiCounter = m_uiBase;
    m_uiTimeStamp = 0;
    m_iParity = 1;
    return status;
}

LStatus SimScriptedDecoder::GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("GetCounters");
    LStatus status = LStatus_OK;
    // On a negative status the caller's variables stay untouched.
    if (Scripted(eOpGetCounters, status) && status < 0)
        return status;
    fieldCounter = m_uiCounter;
    timeStamp = m_uiTimeStamp;
    parity = m_iParity;
    return status;
}

LStatus SimScriptedDecoder::GetFieldCounterLUID(uint64_t& luid) const
{
    luid = 0x5C0FFEE;
    return LStatus_OK;
}

LStatus SimScriptedDecoder::ReadAviInfoFrameHeader(tagLVideoIn_InfoFrameHeader& header)
{
    header = tagLVideoIn_InfoFrameHeader{2, 2, 13};
    return LStatus_OK;
}

LStatus SimScriptedDecoder::ReadAviInfoFrameData(unsigned int size, unsigned char* data)
{
    // Fills the whole requested size with zeros. A null pointer ends the loop before anything is
    // written.
    for (unsigned int i = 0; data != nullptr && i < size; ++i)
        data[i] = 0;
    return LStatus_OK;
}

bool SimScriptedDecoder::IsChromaSubSamplingSupported(LVideo_ChromaSubSampling) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bChroma;
}

// Takes the change left by RaiseVideoChange and reports it through the flag and, if asked, the
// callback. Both output pointers may be null. A scripted status is returned at the end but does
// not suppress the report.
LStatus SimScriptedDecoder::HandleInterrupt(int notifyVideo, int notifyAudio, int* videoChanged, int* audioChanged)
{
    LStatus status = LStatus_OK;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        Log("HandleInterrupt(" + std::to_string(notifyVideo) + "," + std::to_string(notifyAudio) + ")");
        Scripted(eOpHandleInterrupt, status);
        // Read and cleared under one lock, so a change is reported once. It is used up even when
        // notifyVideo is 0 and nobody is notified.
        changed = m_bVideoChange;
        m_bVideoChange = false;
    }
    if (videoChanged != nullptr)
        *videoChanged = changed ? 1 : 0;
    if (audioChanged != nullptr)
        *audioChanged = 0;
    // Notified without the model's lock: the channel may stop this decoder.
    if (changed && notifyVideo)
        NotifySourceChange();
    return status;
}

// ---------------------------------------------------------------------------
// Audio side

LStatus SimScriptedDecoder::ValidateAudio(LAudio_SignalType) const
{
    return LStatus_OK;
}

LStatus SimScriptedDecoder::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    return GetSupportedAudioFormat(index, format);
}

LStatus SimScriptedDecoder::DetectAudioSource(int& capturable, int& detected)
{
    // The audio side reports no source, whatever the video side detects.
    capturable = 0;
    detected = 0;
    return LStatus_OK;
}

LStatus SimScriptedDecoder::GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const
{
    descriptor = tagLAudioFormat_Descriptor();
    return LStatus_OK;
}

LStatus SimScriptedDecoder::GetBufferCounterLUID(uint64_t& luid) const
{
    luid = 0;
    return LStatus_OK;
}

LStatus SimScriptedDecoder::ReadAudioInfoFrameHeader(tagLAudio_InfoFrameHeader& header)
{
    header = tagLAudio_InfoFrameHeader{4, 1, 10};
    return LStatus_OK;
}

LStatus SimScriptedDecoder::ReadAudioInfoFrameData(unsigned int, unsigned char*)
{
    // Leaves the caller's data untouched and still reports success.
    return LStatus_OK;
}

LStatus SimScriptedDecoder::StartAudio()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Logged only: m_bStarted belongs to the video side, so IsStarted does not change here or in
    // StopAudio.
    Log("StartAudio");
    return LStatus_OK;
}

LStatus SimScriptedDecoder::StopAudio()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    Log("StopAudio");
    return LStatus_OK;
}

LStatus SimScriptedDecoder::InitAudioBuffer(const XBuffer*)
{
    return LStatus_OK;
}

LStatus SimScriptedDecoder::SetAudioBuffer(const XBuffer*)
{
    // The buffer is dropped, so GetQueue shows video buffers alone.
    return LStatus_OK;
}

LStatus SimScriptedDecoder::ResetAudioCounters()
{
    return LStatus_OK;
}

LStatus SimScriptedDecoder::GetAudioCounters(uint64_t& counter, uint64_t& timeStamp) const
{
    // Audio counters stay at zero; AdvanceField moves the video ones.
    counter = 0;
    timeStamp = 0;
    return LStatus_OK;
}
