/*
 * Stands in for a video input and records the calls made to it as text, in order. Operations pass
 * through Record, which also looks up the status a test has scripted for them. Setters prepare the
 * values to hand out, and getters return copies of what was recorded. One non-recursive mutex
 * guards the shared state, so methods release it before they call Record or a hook.
 */
#include "SimRecordingVin.h"

#include <sstream>
#include <utility>

// The operation is the key for the scripted status, while call is the logged text and may carry
// arguments. An operation without a script gives LStatus_OK. Callers must not hold m_oLock, which
// is taken here.
LStatus SimRecordingVin::Record(const std::string& operation, const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_astrCalls.push_back(call);
    auto it = m_oStatus.find(operation);
    return it != m_oStatus.end() ? it->second : LStatus_OK;
}

LStatus SimRecordingVin::Reset(int flag)
{
    return Record("Reset", "Reset(" + std::to_string(flag) + ")");
}

unsigned int SimRecordingVin::GetMinBuffer()
{
    // The scripted status is dropped, as this method returns a count and has no way to report it.
    Record("GetMinBuffer", "GetMinBuffer");
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_uiMinBuffer;
}

LStatus SimRecordingVin::InitSurface(XBuffer const* buffer, tagLVideo_VidParam const& timing)
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        // Keeps the pointer and not the buffer, so GetLastSurface is of use only while the
        // caller's buffer lives. The timing is copied.
        m_poLastSurface = buffer;
        m_oLastTiming = timing;
    }
    return Record("InitSurface", "InitSurface");
}

LStatus SimRecordingVin::SetSurface(XBuffer const*, int arg1, int arg2, unsigned int arg3)
{
    std::ostringstream call;
    call << "SetSurface(" << arg1 << "," << arg2 << "," << arg3 << ")";
    return Record("SetSurface", call.str());
}

LStatus SimRecordingVin::ValidateVideoParameters(tagLVideo_VidParam const&)
{
    return Record("ValidateVideoParameters", "ValidateVideoParameters");
}

LStatus SimRecordingVin::Start(int arg1, unsigned int arg2)
{
    std::ostringstream call;
    call << "Start(" << arg1 << "," << arg2 << ")";
    const LStatus status = Record("Start", call.str());
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        // Copied out so that it runs without the lock and may call back into this object. It runs
        // after Start is recorded, even when the scripted status is a failure, and stays installed
        // for later starts.
        hook = m_oOnStart;
    }
    if (hook)
        hook();
    return status;
}

void SimRecordingVin::OnStart(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oOnStart = std::move(hook);
}

LStatus SimRecordingVin::Stop()
{
    return Record("Stop", "Stop");
}

LStatus SimRecordingVin::ResetCounters()
{
    return Record("ResetCounters", "ResetCounters");
}

LStatus SimRecordingVin::GetCounters(uint64_t& fieldCounter, uint64_t& timeStamp, int& topField)
{
    const LStatus status = Record("GetCounters", "GetCounters");
    std::lock_guard<std::mutex> lock(m_oLock);
    // The outputs are filled even when the scripted status is a failure.
    fieldCounter = m_ulCounter;
    timeStamp = m_ulTimeStamp;
    topField = m_iTop;
    return status;
}

LStatus SimRecordingVin::GetFieldCounterLUID(uint64_t& luid)
{
    const LStatus status = Record("GetFieldCounterLUID", "GetFieldCounterLUID");
    std::lock_guard<std::mutex> lock(m_oLock);
    luid = m_ulLuid;
    return status;
}

// Stays in force until it is replaced. The key is the bare operation name: "Start" matches,
// "Start(0,1)" does not.
void SimRecordingVin::SetStatus(const std::string& operation, LStatus status)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oStatus[operation] = status;
}

void SimRecordingVin::SetMinBuffer(unsigned int count)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_uiMinBuffer = count;
}

void SimRecordingVin::SetCounters(uint64_t fieldCounter, uint64_t timeStamp, int topField, uint64_t luid)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_ulCounter = fieldCounter;
    m_ulTimeStamp = timeStamp;
    m_iTop = topField;
    m_ulLuid = luid;
}

std::vector<std::string> SimRecordingVin::GetCalls() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_astrCalls;
}

const XBuffer* SimRecordingVin::GetLastSurface() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_poLastSurface;
}

tagLVideo_VidParam SimRecordingVin::GetLastTiming() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_oLastTiming;
}

// Empties the call list alone. Scripted statuses, counters and the last surface are kept.
void SimRecordingVin::ClearCalls()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_astrCalls.clear();
}
