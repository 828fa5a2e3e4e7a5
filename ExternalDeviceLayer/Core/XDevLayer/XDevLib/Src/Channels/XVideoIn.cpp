/*
 * Runs one video capture channel, whose buffers circulate between the hardware, a set of filled
 * ones and the application. CreateBuffers makes the set and StartCapture queues free buffers with
 * the current decoder; then each field reaches DecoderCaptureHandler, which retires the filled
 * buffer and offers the next one to the block. GetNextBuffer lends buffers out and ReleaseBuffer
 * takes them back. Expected field counters put the buffers in order. The mutex serializes starts,
 * stops and source changes, while the spin lock guards the buffer records, their counts and the
 * hand-off awaiting an answer.
 */
#include "XVideoIn.h"

#include "CMArrayTryAdd.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XDevDecoder.h"
#include "XEventNotificationMgr.h"
#include "XServices.h"
#include "XTimedMutexGuard.h"
#include "XVidParamFlags.h"

namespace
{

// Given at a start to records that are not free. The numbers handed out by that start lie above
// it, so such a record sorts before the newly queued ones.
const uint64_t sc_uiNoCounter = 0;

using XVidParamFlags::IsInterlaced;

} // namespace

XVideoIn::XVideoIn(XServices& services, unsigned int index, const CMString& name)
    : m_roServices(services), m_uiIndex(index), m_eState(LVideoIn_State_IDLE), m_bCapturable(0),
      m_poBufferMgr(services.m_poBufferMgr), m_roOs(*services.m_poServicesCore->m_poOs),
      m_poEventMgr(services.m_poServicesCore->m_poEventMgr), m_poReadyEvent(nullptr), m_poReleaseEvent(nullptr),
      m_poFieldStartSignal(nullptr), m_poMutex(nullptr), m_oCaptureTiming(), m_uiBufferWidth(0), m_uiBufferHeight(0),
      m_ePixelFormat(static_cast<tagLPixelFormat>(0)), m_uiInternalBufferCount(0), m_uiRequestedBufferCount(0),
      m_uiReadyCount(0), m_uiLoanedCount(0), m_uiSequenceCounter(0), m_uiLastReleasedCounter(0),
      m_uiLastFieldCounter(0), m_uiLastTimeStamp(0), m_iLastParity(1), m_poSpinLock(nullptr),
      m_eSignalType(static_cast<LVideo_SignalType>(2)), m_iCurrentDecoder(0), m_bInterleave(0), m_uiMismatchCount(0),
      m_uiSkipCount(0), m_pvCallbackUserData(nullptr), m_bOutOfBuffer(0), m_oName(name), m_oHandOff()
{
    // The && chains stop at the first failure, and the handles not reached stay null from the
    // initializer list. That is why the destructor tests each handle before destroying it.
    const bool locks = m_roOs.Mutex_Create(m_poMutex) != 0 && m_roOs.SpinLock_Create(m_poSpinLock) != 0;
    const bool waits = m_roOs.Event_Create(m_poReadyEvent) != 0 && m_roOs.Event_Create(m_poReleaseEvent) != 0 &&
                       m_roOs.Signal_Create(m_poFieldStartSignal) != 0;
    if (!VLN_ASSERT(locks && waits))
    {
        // A constructor has no status to return, so the failure is left in this flag.
        m_bIsValid = 0;
        return;
    }
    // Waits return LStatus_CANCELED at once until a capture starts.
    m_roOs.Event_Cancel(m_poReadyEvent);
    m_roOs.Event_Cancel(m_poReleaseEvent);
    m_roOs.Signal_Cancel(m_poFieldStartSignal);
}

XVideoIn::~XVideoIn()
{
    // The decoder is not stopped: the context deletes its devices first.
    m_oCallbacks.RemoveAll();
    m_eState = LVideoIn_State_IDLE;
    CMArray<CaptureBuffer*> records;
    {
        OsSpinLockGuard guard(m_roOs, m_poSpinLock);
        // Takes the whole set whatever the state of its buffers, loans included, where
        // DestroyBuffers would refuse. The channel itself is going, so no later call could free
        // them.
        TakeBuffersLocked(records);
    }
    DestroyRecords(records);
    if (m_poReadyEvent != nullptr)
        m_roOs.Event_Destroy(m_poReadyEvent);
    if (m_poReleaseEvent != nullptr)
        m_roOs.Event_Destroy(m_poReleaseEvent);
    if (m_poFieldStartSignal != nullptr)
        m_roOs.Signal_Destroy(m_poFieldStartSignal);
    m_dapoDecoders.RemoveAll();
    // The spin lock has to outlive the section above that empties the buffer list under it.
    if (m_poSpinLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poSpinLock);
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poMutex);
}

const char* XVideoIn::CaptureBufferStateToString(ECaptureBufferState state)
{
    switch (state)
    {
        case eCaptureBufferUnused:
            return "UNUSED";
        case eCaptureBufferInUse:
            return "IN_USE";
        case eCaptureBufferReady:
            return "READY";
    }
    return "UNKNOWN";
}

// ---------------------------------------------------------------------------
// Decoders and signal type

XDevDecoder* XVideoIn::GetDecoder(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_dapoDecoders.GetCount()))
        return nullptr;
    return m_dapoDecoders[static_cast<int>(index)];
}

XIDecoderVideo* XVideoIn::CurrentVideoSide() const
{
    // The index starts at 0 while the list is still empty, so a channel without decoders ends here
    // with null. Callers have to test the result.
    if (m_iCurrentDecoder < 0 || m_iCurrentDecoder >= m_dapoDecoders.GetCount())
        return nullptr;
    return m_dapoDecoders[m_iCurrentDecoder]->GetVideoSide();
}

int XVideoIn::AddDecoder(XDevDecoder* decoder)
{
    // Returns -2 for a decoder that is null or has no video side and -1 when the list cannot grow.
    // Turning away decoders without a video side is what lets ValidateSignalType and SetSignalType
    // use GetVideoSide without a test.
    if (decoder == nullptr || decoder->GetVideoSide() == nullptr)
        return -2;
    if (!CMArray_TryAdd(m_dapoDecoders, decoder))
        return -1;
    // The first decoder added sets the initial signal type from its first entry. It is also the
    // current decoder, as m_iCurrentDecoder starts at 0.
    if (m_dapoDecoders.GetCount() == 1)
        m_eSignalType = decoder->GetVideoSide()->EnumSignalType(0);
    return 0;
}

int XVideoIn::ValidateSignalType(LVideo_SignalType type, unsigned int& decoderIndex) const
{
    // Decoders are searched in the order they were added, so the earliest one wins when several
    // offer the type. decoderIndex is written only on success.
    for (int i = 0; i < m_dapoDecoders.GetCount(); ++i)
    {
        const XIDecoderVideo* video = m_dapoDecoders[i]->GetVideoSide();
        for (unsigned int t = 0; t < static_cast<unsigned int>(video->GetSignalTypeCount()); ++t)
        {
            if (video->EnumSignalType(t) == type)
            {
                decoderIndex = static_cast<unsigned int>(i);
                return 0;
            }
        }
    }
    return -1;
}

LStatus XVideoIn::SetSignalType(LVideo_SignalType type)
{
    unsigned int index = 0;
    if (ValidateSignalType(type, index) != 0)
        return LStatus_FAIL;
    m_eSignalType = type;
    {
        // The capture handler reads this index through CurrentVideoSide while it holds the spin
        // lock, so the change is made under the same lock.
        OsSpinLockGuard guard(m_roOs, m_poSpinLock);
        m_iCurrentDecoder = static_cast<int>(index);
    }
    m_dapoDecoders[static_cast<int>(index)]->GetVideoSide()->SetSignalType(type);
    return LStatus_OK;
}

LStatus XVideoIn::EnumSupportedPixelFormat(unsigned int index, tagLPixelFormat& format) const
{
    const XIDecoderVideo* video = CurrentVideoSide();
    if (video == nullptr)
        return LStatus_FAIL;
    return video->EnumSupportedPixelFormat(index, format);
}

// ---------------------------------------------------------------------------
// Detection and timing

LStatus XVideoIn::DetectSource(int& capturable, int& detected, unsigned int& width, unsigned int& height)
{
    capturable = 0;
    detected = 0;
    XIDecoderVideo* video = CurrentVideoSide();
    if (!VLN_ASSERT(video != nullptr))
        return LStatus_FAIL;
    tagLVideo_VidParam timing = {};
    const LStatus status = video->DetectSource(capturable, detected, timing);
    if (status < 0)
        return status;
    {
        // A source change on the decoder's interrupt thread clears it.
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // Stored whatever the detected flag says, so a detection also replaces a timing set
        // earlier through SetVideoParametersOverride.
        m_oCaptureTiming = timing;
    }
    PostEvent(LVideoIn_Event_SOURCE_DETECTED);
    width = timing.uiHActive;
    // For an interlaced timing the caller gets the height of one field: 1080 active lines are
    // reported as 540, while a progressive 1080 stays 1080.
    height = IsInterlaced(timing) ? timing.uiVActive >> 1 : timing.uiVActive;
    if (detected != 0)
    {
        // The check of the full timing replaces the decoder's first answer. It is kept in
        // m_bCapturable because StartLocked refuses to run without it, unless the signal type is
        // LVideo_SignalType_INVALID.
        capturable = video->ValidateVideoParameters(timing) == 0 ? 1 : 0;
        m_bCapturable = capturable;
    }
    return LStatus_OK;
}

LStatus XVideoIn::GetDetectedVideoParameters(tagLVideo_VidParam& timing) const
{
    const XIDecoderVideo* video = CurrentVideoSide();
    if (video == nullptr)
        return LStatus_FAIL;
    return video->GetDetectedVideoParameters(timing);
}

LStatus XVideoIn::SetVideoParametersOverride(const tagLVideo_VidParam& timing)
{
    const XIDecoderVideo* video = CurrentVideoSide();
    if (!VLN_ASSERT(video != nullptr))
        return LStatus_FAIL;
    // Only a negative status refuses the timing, and the stored one is then left as it was.
    const LStatus status = video->ValidateVideoParameters(timing);
    if (status < 0)
        return status;
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    m_oCaptureTiming = timing;
    return status;
}

LStatus XVideoIn::GetVideoParametersOverride(tagLVideo_VidParam& timing) const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    timing = m_oCaptureTiming;
    return LStatus_OK;
}

LStatus XVideoIn::GetFieldCounterLUID(uint64_t& luid) const
{
    const XIDecoderVideo* video = CurrentVideoSide();
    if (video == nullptr)
        return LStatus_FAIL;
    return video->GetFieldCounterLUID(luid);
}

// ---------------------------------------------------------------------------
// Buffers

LStatus XVideoIn::CreateBuffers(unsigned int width, unsigned int height, tagLPixelFormat format, unsigned int count)
{
    // Held from the destroy of the old set to the last buffer of the new
    // one: a second creation between them would add a second set.
    XBufferSetClaim::Scope claim(m_oBufferSetClaim);
    // DestroyBuffers takes the same claim again further down, so the claim must let the thread
    // that holds it nest.
    if (!claim.IsHeld())
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_dapoDecoders.GetCount() != 0 && m_eState != LVideoIn_State_CAPTURING))
        return LStatus_FAIL;
    XIDecoderVideo* video = CurrentVideoSide();
    if (!VLN_ASSERT(video != nullptr))
        return LStatus_FAIL;
    if (!video->IsPixelFormatSupported(format))
        return LStatus_FAIL;
    // If a buffer of the old set is still on loan or with the hardware, this fails and the
    // creation ends with the old set untouched.
    const LStatus destroyed = DestroyBuffers();
    if (!VLN_ASSERT(destroyed >= 0))
        return destroyed;
    // The decoder's minimum comes on top of what the application asked for. With a count of 4 and
    // a minimum of 2, six buffers are allocated; GetBufferAttributes still reports 4 and
    // GetInternalBufferCount reports 6.
    const unsigned int internal = count + video->GetMinBuffer();
    // A failure part way leaves the buffers made so far in the list, but the size, format and
    // counts stay at the zeros set by the destroy. StartLocked refuses a set whose internal count
    // is 0, and the next creation destroys the leftovers first.
    if (AllocateBuffers(width, height, format, internal) < 0)
        return LStatus_FAIL;
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    m_uiBufferWidth = width;
    m_uiBufferHeight = height;
    m_ePixelFormat = format;
    m_uiRequestedBufferCount = count;
    m_uiInternalBufferCount = internal;
    return LStatus_OK;
}

LStatus XVideoIn::AllocateBuffers(unsigned int width, unsigned int height, tagLPixelFormat format, unsigned int count)
{
    VLN_ASSERT(m_eState != LVideoIn_State_CAPTURING);
    for (unsigned int i = 0; i < count; ++i)
    {
        // The buffer is made outside the spin lock, which is taken only to append the record. A
        // missing manager ends the same way as one that returns no buffer.
        XBuffer* buffer =
            m_poBufferMgr != nullptr ? m_poBufferMgr->CreateAsVideo(width, height, format, nullptr) : nullptr;
        if (buffer == nullptr)
            return LStatus_FAIL;
        // The record starts free, and StartLocked numbers the free records in list order. The
        // order of creation therefore decides which buffer is filled first.
        CaptureBuffer* record = new CaptureBuffer{buffer, eCaptureBufferUnused, 0, 0, 0, 1};
        bool listed = false;
        {
            OsSpinLockGuard guard(m_roOs, m_poSpinLock);
            listed = CMArray_TryAdd(m_dapoBuffers, record);
        }
        if (!listed)
        {
            // A list without room fails the creation as a manager without
            // memory does; the buffers listed before stay the list's.
            m_poBufferMgr->Destroy(buffer);
            delete record;
            return LStatus_FAIL;
        }
    }
    return LStatus_OK;
}

LStatus XVideoIn::DestroyBuffers()
{
    XBufferSetClaim::Scope claim(m_oBufferSetClaim);
    if (!claim.IsHeld())
        return LStatus_FAIL;
    CMArray<CaptureBuffer*> records;
    bool capturing = false;
    bool loaned = false;
    {
        // A loaned buffer is still the application's, and an IN_USE one the
        // hardware's (capturing, or a start queueing buffers): freeing it
        // would pull the memory from under them. The checks and the taking
        // of the list are one section, so that no loan and no start comes
        // between them.
        OsSpinLockGuard guard(m_roOs, m_poSpinLock);
        capturing = m_eState == LVideoIn_State_CAPTURING || OldestLocked(eCaptureBufferInUse, false) != nullptr;
        loaned = m_uiLoanedCount != 0;
        if (!capturing && !loaned)
        {
            TakeBuffersLocked(records);
            m_eState = LVideoIn_State_IDLE;
        }
    }
    // Destroying during a capture counts as a caller's error and asserts. An outstanding loan is
    // an ordinary refusal, which the caller can retry after ReleaseBuffer.
    if (!VLN_ASSERT(!capturing) || loaned)
        return LStatus_FAIL;
    // The records have already left the list, so no other thread can find them through it and the
    // spin lock is not needed while the manager works.
    DestroyRecords(records);
    return LStatus_OK;
}

void XVideoIn::TakeBuffersLocked(CMArray<CaptureBuffer*>& records)
{
    // A swap allocates nothing: the records cannot be lost on the way out.
    records.RemoveAll();
    records.Swap(m_dapoBuffers);
    // The counts are cleared in the same locked section as the list, so no reader sees counts that
    // belong to buffers already taken out.
    m_uiReadyCount = 0;
    m_uiLoanedCount = 0;
    m_uiInternalBufferCount = 0;
    m_uiRequestedBufferCount = 0;
    m_uiBufferWidth = 0;
    m_uiBufferHeight = 0;
    m_ePixelFormat = static_cast<tagLPixelFormat>(0);
    // An open hand-off points at records of this set, so it has to be closed before the caller
    // deletes them.
    m_oHandOff.Close();
}

void XVideoIn::DestroyRecords(const CMArray<CaptureBuffer*>& records)
{
    for (int i = 0; i < records.GetCount(); ++i)
    {
        // The buffer goes back to the manager while its record still exists. The array keeps the
        // old pointers afterwards, so the caller must not use them again.
        if (records[i]->m_poBuffer != nullptr && m_poBufferMgr != nullptr)
            m_poBufferMgr->Destroy(records[i]->m_poBuffer);
        delete records[i];
    }
}

LStatus XVideoIn::GetBufferAttributes(unsigned int& width, unsigned int& height, tagLPixelFormat& format,
                                      unsigned int& count) const
{
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    width = m_uiBufferWidth;
    height = m_uiBufferHeight;
    format = m_ePixelFormat;
    count = m_uiRequestedBufferCount;
    return LStatus_OK;
}

unsigned int XVideoIn::GetInternalBufferCount() const
{
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    // Counts the list itself, not m_uiInternalBufferCount. After a creation that failed half way,
    // this therefore shows the buffers that were made, while the stored count is 0.
    return static_cast<unsigned int>(m_dapoBuffers.GetCount());
}

XBuffer* XVideoIn::GetInternalBuffer(unsigned int index)
{
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    if (index >= static_cast<unsigned int>(m_dapoBuffers.GetCount()))
        return nullptr;
    // The lock covers only the lookup. The pointer still belongs to the set and ends with the next
    // DestroyBuffers or CreateBuffers that succeeds in clearing it.
    return m_dapoBuffers[static_cast<int>(index)]->m_poBuffer;
}

int XVideoIn::GetBufferHandle(unsigned int index, XBuffer*, unsigned int* count)
{
    const unsigned int size = GetInternalBufferCount();
    if (!VLN_ASSERT(index <= size))
        return 0;
    if (count != nullptr)
        *count = size;
    return 1;
}

LStatus XVideoIn::GetCaptureState(LVideoIn_State& state)
{
    state = m_eState;
    return LStatus_OK;
}

LStatus XVideoIn::GetCaptureState(LVideoIn_State& state, unsigned int& requested, unsigned int& ready,
                                  unsigned int& loaned, unsigned int& internal)
{
    // The state and the four counts are read in one section, so they describe the same moment even
    // while fields arrive.
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    state = m_eState;
    requested = m_uiRequestedBufferCount;
    ready = m_uiReadyCount;
    loaned = m_uiLoanedCount;
    internal = m_uiInternalBufferCount;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Callbacks and events

int XVideoIn::SetCallbackFunction(ECallbackType type, PFNCallback function)
{
    if (!VLN_ASSERT(type >= eCallbackCaptureStarted && type <= eCallbackBufferReady))
        return 0;
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    // A null function removes the entry, so GetCallbackLocked finds nothing and the places that
    // would call it skip the call.
    if (function == nullptr)
        m_oCallbacks.RemoveKey(type);
    else
        m_oCallbacks[type] = function;
    return 1;
}

void XVideoIn::SetCallBackUserData(void* userData)
{
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    m_pvCallbackUserData = userData;
}

void XVideoIn::SetEnableInterleave(int enable)
{
    OsSpinLockGuard guard(m_roOs, m_poSpinLock);
    m_bInterleave = enable;
}

XVideoIn::PFNCallback XVideoIn::GetCallbackLocked(ECallbackType type) const
{
    // Needs the spin lock. Callers copy the function and the user data inside one locked section
    // and make the call after leaving it, so that a callback may call back into the channel.
    PFNCallback function = nullptr;
    return m_oCallbacks.Lookup(type, function) ? function : nullptr;
}

void XVideoIn::PostEvent(LVideoIn_Event event)
{
    if (m_poEventMgr != nullptr)
        m_poEventMgr->EventNotification(this, event);
}

int XVideoIn::ReceiveSourceChange(void* channel)
{
    // The static entries get the channel as a plain pointer and cast it without a check, so
    // whoever registers them must pass an XVideoIn. Null is the one wrong value they notice.
    if (channel == nullptr)
        return 0;
    return static_cast<XVideoIn*>(channel)->SourceChange();
}

int XVideoIn::SourceChange()
{
    // Posted before the mutex is tried, so listeners hear of the change even when the wait for the
    // mutex runs out and the method returns 0.
    PostEvent(LVideoIn_Event_SOURCE_CHANGED);
    XTimedMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!guard.IsAcquired())
        return 0;
    // StopCapture takes the same mutex again on this thread, so this relies on the mutex being
    // recursive.
    if (m_eState == LVideoIn_State_CAPTURING)
        StopCapture();
    // The next start fails (pixel clock 0) until a new detection or override.
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    m_oCaptureTiming = tagLVideo_VidParam();
    return 1;
}

// ---------------------------------------------------------------------------
// Buffer search (under the spin lock)

XVideoIn::CaptureBuffer* XVideoIn::OldestLocked(ECaptureBufferState state, bool skipLoaned) const
{
    CaptureBuffer* oldest = nullptr;
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        CaptureBuffer* record = m_dapoBuffers[i];
        if (record->m_eState != state || (skipLoaned && record->m_bLoaned))
            continue;
        // Oldest means the smallest expected counter. The comparison is strict, so among equal
        // counters the record listed first wins.
        if (oldest == nullptr || record->m_uiExpectedCounter < oldest->m_uiExpectedCounter)
            oldest = record;
    }
    return oldest;
}

XVideoIn::CaptureBuffer* XVideoIn::FindLocked(const XBuffer* buffer) const
{
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        if (m_dapoBuffers[i]->m_poBuffer == buffer)
            return m_dapoBuffers[i];
    return nullptr;
}

bool XVideoIn::IsInHandOffLocked(const CaptureBuffer* record) const
{
    return m_oHandOff.Holds(record);
}

bool XVideoIn::IsLoanableReadyLocked(const CaptureBuffer& record) const
{
    // The filled buffer of an open hand-off is READY but held back, because CaptureRefused may
    // still give it to the hardware again. A reader holding it by then would see its picture
    // overwritten.
    return record.m_eState == eCaptureBufferReady && !record.m_bLoaned && !IsInHandOffLocked(&record);
}

XVideoIn::CaptureBuffer* XVideoIn::OldestLoanableReadyLocked() const
{
    CaptureBuffer* oldest = nullptr;
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        CaptureBuffer* record = m_dapoBuffers[i];
        if (IsLoanableReadyLocked(*record) &&
            (oldest == nullptr || record->m_uiExpectedCounter < oldest->m_uiExpectedCounter))
            oldest = record;
    }
    return oldest;
}

unsigned int XVideoIn::CountLoanableReadyLocked() const
{
    // Uses the same test as OldestLoanableReadyLocked. If the two differed, GetNextBuffer could
    // leave its wait for a buffer that the later search does not find.
    unsigned int count = 0;
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        if (IsLoanableReadyLocked(*m_dapoBuffers[i]))
            ++count;
    return count;
}

void XVideoIn::ResetInUseLocked()
{
    // READY buffers and loan marks are left alone, so pictures captured before a stop can still be
    // fetched and released.
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        if (m_dapoBuffers[i]->m_eState == eCaptureBufferInUse)
            m_dapoBuffers[i]->m_eState = eCaptureBufferUnused;
    // Once closed, the hand-off no longer holds back its filled buffer, which a reader may then
    // take if it is READY.
    m_oHandOff.Close();
}

bool XVideoIn::IsAllReleasedLocked() const
{
    // READY buffers count as well as loans: a picture nobody has fetched yet also keeps the set
    // from being fully released.
    return m_eState != LVideoIn_State_CAPTURING && m_uiReadyCount == 0 && m_uiLoanedCount == 0;
}

// ---------------------------------------------------------------------------
// Start and stop

LStatus XVideoIn::StartCapture()
{
    XTimedMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    // Without the mutex another start or stop may be running: change nothing.
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    // Checked under the mutex, so of two threads starting at once the second finds the capture
    // running and succeeds without queueing buffers again.
    if (m_eState == LVideoIn_State_CAPTURING)
        return LStatus_OK;
    const LStatus status = StartLocked();
    if (m_eState != LVideoIn_State_CAPTURING)
    {
        // A failed start leaves no buffer with the hardware; done before the
        // mutex goes, so that no other start's buffers are touched.
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        ResetInUseLocked();
    }
    return status;
}

LStatus XVideoIn::StartLocked()
{
    unsigned int lines = 0;
    int interleave = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t internal = 0;
    tagLVideo_VidParam timing = {};
    {
        // Copied in one section because a detection or an override may replace the timing while
        // the start runs. The checks below and InitSurface then work with the same values.
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        interleave = m_bInterleave;
        width = m_uiBufferWidth;
        height = m_uiBufferHeight;
        internal = m_uiInternalBufferCount;
        timing = m_oCaptureTiming;
    }
    // One buffer receives one field of an interlaced timing unless the fields
    // are interleaved into it.
    lines = IsInterlaced(timing) && !interleave ? (timing.uiVActive + 1) / 2 : timing.uiVActive;
    // An interlaced 1080-line timing needs (1080 + 1) / 2 = 540 lines per buffer, or all 1080 when
    // interleaved; an odd 487 rounds up to 244. A buffer may be larger than the picture but not
    // smaller. A pixel clock of 0 means no timing was stored yet or a source change cleared it.
    if (timing.uiPixelClockKHz == 0 || timing.uiHActive > width || lines > height ||
        (m_eSignalType != LVideo_SignalType_INVALID && m_bCapturable == 0) || internal == 0)
        return LStatus_FAIL;

    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        m_uiSkipCount = 0;
    }
    XIDecoderVideo* video = CurrentVideoSide();
    if (!VLN_ASSERT(video != nullptr))
        return LStatus_FAIL;

    uint64_t counter = 0;
    uint64_t timeStamp = 0;
    int parity = 1;
    // The counters are reset first and then read back, and the value read becomes the base from
    // which the buffers are numbered.
    LStatus status = video->ResetCounters();
    if (status >= 0)
        status = video->GetCounters(counter, timeStamp, parity);
    if (!VLN_ASSERT(status >= 0))
        return status;

    PFNCallback started = nullptr;
    void* userData = nullptr;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // Free records are numbered in list order, each one step above the last: from a base of 0
        // with step s they expect s, 2s and 3s. OldestLocked later queues them in this order, and
        // the handler relies on the same order to find the buffer just filled.
        m_uiSequenceCounter = counter;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        {
            CaptureBuffer* record = m_dapoBuffers[i];
            if (record->m_eState == eCaptureBufferUnused)
            {
                m_uiSequenceCounter += sc_uiCounterStep;
                record->m_uiExpectedCounter = m_uiSequenceCounter;
            }
            else
            {
                // A READY buffer kept from an earlier run still has a counter from before the
                // reset, which could lie above the new ones. With this value it is fetched first
                // by a reader of filled buffers.
                record->m_uiExpectedCounter = sc_uiNoCounter;
            }
            record->m_uiTimeStamp = 0;
            record->m_uiParity = static_cast<uint32_t>(parity);
        }
        m_uiLastFieldCounter = 0;
        m_uiLastTimeStamp = 0;
        m_iLastParity = 1;
        // The decoder counts from the start again. A value left from the last run would make the
        // handler take the first fields for ones already given back, and free their buffers
        // without making them READY.
        m_uiLastReleasedCounter = 0;
        m_oHandOff.Close();
        started = GetCallbackLocked(eCallbackCaptureStarted);
        userData = m_pvCallbackUserData;
    }

    // Queues buffers until the decoder answers LStatus_NO_MORE_DATA; LStatus_OK asks for another.
    // Running out of free buffers before that fails the start, so READY buffers left unfetched
    // from an earlier run can prevent a restart.
    for (bool first = true;; first = false)
    {
        CaptureBuffer* record = nullptr;
        {
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            // Chosen and marked in one section, so the next pass picks another record and a
            // destroy on another thread sees that this one is taken.
            record = OldestLocked(eCaptureBufferUnused, false);
            if (record != nullptr)
                record->m_eState = eCaptureBufferInUse;
        }
        if (!VLN_ASSERT(record != nullptr))
            return LStatus_FAIL;
        if (record->m_poBuffer == nullptr || !record->m_poBuffer->m_bIsValid)
            return LStatus_FAIL;
        // The surface is set up once per start, from the first buffer and the timing checked
        // above, before any buffer is queued.
        if (first)
        {
            status = video->InitSurface(record->m_poBuffer, timing);
            if (!VLN_ASSERT(status >= 0))
                return status;
        }
        status = video->SetSurface(record->m_poBuffer, 1, 1);
        // The callback reports each buffer the decoder took, including the last one, and runs
        // without the spin lock. It is left out when no detected timing can be read.
        tagLVideo_VidParam detected = {};
        if ((status == LStatus_OK || status == LStatus_NO_MORE_DATA) &&
            video->GetDetectedVideoParameters(detected) == LStatus_OK && started != nullptr)
            started(userData, 1, record->m_poBuffer, &detected);
        if (status == LStatus_OK)
            continue;
        if (status == LStatus_NO_MORE_DATA)
            break;
        VLN_ASSERT(false);
        return status < 0 ? status : LStatus_FAIL;
    }

    // The waits were cancelled by the constructor or the last stop. They are made usable before
    // the decoder starts, because the first field may trigger them while Start is still returning.
    m_roOs.Event_Activate(m_poReadyEvent);
    m_roOs.Event_Reset(m_poReadyEvent);
    m_roOs.Event_Activate(m_poReleaseEvent);
    m_roOs.Event_Reset(m_poReleaseEvent);
    LVideoIn_State before = LVideoIn_State_IDLE;
    {
        // Set under the spin lock, where a destroy checks it.
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        before = m_eState;
        // Has to come before Start: the capture handler turns away fields in any other state, and
        // the first one can arrive at once.
        m_eState = LVideoIn_State_CAPTURING;
    }
    status = video->Start();
    if (status < 0)
    {
        {
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            // Going back to the earlier state also tells StartCapture that the start failed, which
            // makes it return the queued buffers to UNUSED.
            m_eState = before;
        }
        // The waits answer as before the start (cancelled): no capture runs.
        m_roOs.Event_Cancel(m_poReadyEvent);
        m_roOs.Event_Cancel(m_poReleaseEvent);
        return status;
    }
    m_roOs.Signal_Activate(m_poFieldStartSignal);
    PostEvent(LVideoIn_Event_STARTED);
    return status;
}

LStatus XVideoIn::StopCapture()
{
    XTimedMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    // Stopping twice succeeds. IDLE, the state before the first start and after the buffers are
    // destroyed, has no capture to stop and fails.
    if (m_eState == LVideoIn_State_STOPPED)
        return LStatus_OK;
    if (m_eState == LVideoIn_State_IDLE)
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_eState == LVideoIn_State_CAPTURING))
        return LStatus_FAIL;
    XIDecoderVideo* video = CurrentVideoSide();
    if (!VLN_ASSERT(video != nullptr))
        return LStatus_FAIL;
    // The buffers stay with the hardware until it has stopped writing them.
    const LStatus status = video->Stop();
    // When the decoder does not stop, the state stays CAPTURING and the buffers stay IN_USE, which
    // also keeps DestroyBuffers from freeing memory still being written.
    if (!VLN_ASSERT(status >= 0))
        return status;

    PFNCallback stopped = nullptr;
    void* userData = nullptr;
    bool released = false;
    bool unanswered = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        m_eState = LVideoIn_State_STOPPED;
        // A hand-off the block did not answer is closed as accepted.
        unanswered = m_oHandOff.IsOpen();
        // Must follow the IsOpen test, because it closes the hand-off.
        ResetInUseLocked();
        stopped = GetCallbackLocked(eCallbackCaptureStopped);
        userData = m_pvCallbackUserData;
        released = IsAllReleasedLocked();
    }
    // The last field was captured, but its signal was waiting for the block's answer. It goes out
    // here, before the signal is cancelled.
    if (unanswered)
        m_roOs.Signal_Trigger(m_poFieldStartSignal);
    // Cancelling ends the waits but not the access to filled buffers: GetNextBuffer with readyOnly
    // goes straight to those still loanable.
    m_roOs.Event_Cancel(m_poReadyEvent);
    m_roOs.Event_Cancel(m_poReleaseEvent);
    PostEvent(LVideoIn_Event_STOPPED);
    m_roOs.Signal_Cancel(m_poFieldStartSignal);
    if (stopped != nullptr)
        stopped(userData, 1, nullptr, nullptr);
    // If READY or loaned buffers remain, the event comes later, from the ReleaseBuffer or
    // DiscardReadyBuffers call that clears the last of them.
    if (released)
        PostEvent(LVideoIn_Event_ALL_BUFFER_RELEASED);
    return status;
}

// ---------------------------------------------------------------------------
// Capture handler (interrupt thread)

const XBuffer* XVideoIn::DecoderCaptureHandler(void* channel, uint64_t fieldCounter, uint64_t timeStamp, int parity)
{
    if (channel == nullptr)
        return nullptr;
    return static_cast<XVideoIn*>(channel)->DecoderCaptureHandler(fieldCounter, timeStamp, parity);
}

const XBuffer* XVideoIn::DecoderCaptureHandler(uint64_t fieldCounter, uint64_t timeStamp, int parity)
{
    if (!VLN_ASSERT(m_eState == LVideoIn_State_CAPTURING))
        return nullptr;

    const XBuffer* result = nullptr;
    // What the field gives out once the lock is released.
    PFNCallback ready = nullptr;
    void* userData = nullptr;
    const XBuffer* filledBuffer = nullptr;
    tagLVideo_VidParam detected = {};
    bool timingRead = true;
    bool outOfBuffer = false;
    bool loanedKept = false;
    bool mismatch = false;
    bool unanswered = false;
    bool handedOff = false;
    uint64_t expected = 0;
    // The loop runs once and serves only to let break leave the locked section early. The guard
    // ends with the body, so the events and callbacks below run without the spin lock.
    do
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // A block that does not answer has programmed the last field's
        // buffer by the time it reports the next field.
        unanswered = m_oHandOff.IsOpen();
        m_oHandOff.Close();
        // The hardware fills the queued buffers in counter order, so the smallest counter among
        // the IN_USE ones marks the buffer this field completed.
        CaptureBuffer* filled = OldestLocked(eCaptureBufferInUse, false);
        const XIDecoderVideo* video = CurrentVideoSide();
        timingRead = video != nullptr && video->GetDetectedVideoParameters(detected) >= 0;
        if (!timingRead)
            break;
        if (filled != nullptr)
        {
            ready = GetCallbackLocked(eCallbackBufferReady);
            userData = m_pvCallbackUserData;
            filledBuffer = filled->m_poBuffer;
        }
        // When an interlaced timing is interleaved, two fields share a buffer. The field with
        // non-zero parity then changes no record and returns null, and only the one with parity 0
        // moves the buffers on.
        const bool interlaced = IsInterlaced(detected);
        // With interleave the IN_USE buffer also receives the other field.
        if (!(interlaced && parity != 0 && m_bInterleave))
        {
            // A free buffer is preferred. Failing that, the oldest READY one that is neither on
            // loan nor in a hand-off may be given up, so a slow application loses its oldest
            // picture first.
            CaptureBuffer* next = OldestLocked(eCaptureBufferUnused, false);
            if (next == nullptr)
                next = OldestLocked(eCaptureBufferReady, true);
            if (next != nullptr && next->m_eState == eCaptureBufferUnused)
            {
                m_bOutOfBuffer = 0;
            }
            else
            {
                // No free buffer: the oldest filled one nobody holds is reused.
                if (next != nullptr)
                {
                    // With its old, smaller counter the reused buffer would be mistaken for the
                    // one the hardware fills first, so it moves to the end of the order.
                    m_uiSequenceCounter += sc_uiCounterStep;
                    next->m_uiExpectedCounter = m_uiSequenceCounter;
                    ++m_uiSkipCount;
                }
                // The event is posted once per shortage. The flag stays set until a field finds a
                // free buffer again.
                if (!m_bOutOfBuffer)
                {
                    outOfBuffer = true;
                    m_bOutOfBuffer = 1;
                }
                if (next == nullptr && filled != nullptr)
                {
                    // The hardware fills the same buffer again.
                    loanedKept = filled->m_bLoaned != 0;
                    // Only the counter changes: the buffer stays IN_USE but moves behind the
                    // others the hardware still has queued.
                    m_uiSequenceCounter += sc_uiCounterStep;
                    filled->m_uiExpectedCounter = m_uiSequenceCounter;
                }
            }
            if (next != nullptr && filled != nullptr)
            {
                // From here until the block answers or reports another field, readers pass over
                // both buffers of the pair.
                m_oHandOff.Open(filled, next, *next);
                handedOff = true;
                // If the application last released counter 6, field 8 becomes READY. If it has
                // already released 10, field 8 is behind it and its buffer is freed.
                if (m_uiLastReleasedCounter < fieldCounter)
                {
                    filled->m_eState = eCaptureBufferReady;
                    ++m_uiReadyCount;
                }
                else
                {
                    // The application already gave back a buffer at or past
                    // this field: this one is not wanted and is free again,
                    // with a new counter as any buffer made free. The buffer
                    // going to the hardware keeps its own: the counters of the
                    // IN_USE buffers must grow in the order the hardware
                    // fills them, which is how the filled one is found.
                    filled->m_eState = eCaptureBufferUnused;
                    m_uiSequenceCounter += sc_uiCounterStep;
                    filled->m_uiExpectedCounter = m_uiSequenceCounter;
                }
                filled->m_uiParity = static_cast<uint32_t>(parity);
                filled->m_uiTimeStamp = timeStamp;
                if (filled->m_uiExpectedCounter != fieldCounter)
                {
                    // The log stops after sc_uiMaxMismatchMessages messages, while the count
                    // itself goes on.
                    mismatch = m_uiMismatchCount < sc_uiMaxMismatchMessages;
                    expected = filled->m_uiExpectedCounter;
                    ++m_uiMismatchCount;
                }
                // A reused READY buffer leaves the count again: with 3 ready, the filled one makes
                // 4 and this brings it back to 3.
                if (next->m_eState == eCaptureBufferReady)
                    --m_uiReadyCount;
                // With separate fields the next buffer expects the opposite parity of this one;
                // otherwise it is marked 1.
                next->m_uiParity = (interlaced && !m_bInterleave) ? (parity == 0 ? 1u : 0u) : 1u;
                next->m_eState = eCaptureBufferInUse;
                result = next->m_poBuffer;
            }
        }
        // Kept for every field whose timing could be read, even if no buffer changed hands.
        m_uiLastFieldCounter = fieldCounter;
        m_uiLastTimeStamp = timeStamp;
        m_iLastParity = parity;
    } while (false);
    if (!VLN_ASSERT(timingRead))
        return nullptr;
    VLN_ASSERT(!loanedKept);
    if (mismatch)
        OsServices::WriteMsg("Error un-expected Buffer count InUseBuffer = %ld, uiFieldBuffer = %ld\n",
                             static_cast<long>(expected), static_cast<long>(fieldCounter));
    if (outOfBuffer)
        PostEvent(LVideoIn_Event_OUT_OF_BUFFER);
    // Outside the lock: a pass-through may program an output from here.
    if (ready != nullptr)
        ready(userData, parity, filledBuffer, &detected);
    // A field's start is signalled, and its hand-off wakes the readers, once
    // the block has answered the hand-off: a reader told of the field can
    // take its buffer. The last field's, which the block did not answer, now.
    if (unanswered)
    {
        m_roOs.Event_Trigger(m_poReadyEvent);
        m_roOs.Signal_Trigger(m_poFieldStartSignal);
    }
    // No hand-off was opened, so no answer will come to signal this field later.
    if (!handedOff)
        m_roOs.Signal_Trigger(m_poFieldStartSignal);
    return result;
}

void XVideoIn::CaptureAcceptedHandler(void* channel, const XBuffer* accepted)
{
    if (channel != nullptr)
        static_cast<XVideoIn*>(channel)->CaptureAccepted(accepted);
}

void XVideoIn::CaptureAccepted(const XBuffer* accepted)
{
    bool known = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // The answer must name the buffer on offer, which must still be IN_USE. IsAnswerFor is
        // tested first because GetNext is only followed when it agrees.
        known = m_oHandOff.IsAnswerFor(accepted) && m_oHandOff.GetNext()->m_eState == eCaptureBufferInUse;
        if (known)
            m_oHandOff.Close();
    }
    if (!VLN_ASSERT(known))
        return;
    // Readers are woken here and not in the handler, since only the closed hand-off lets the
    // filled buffer count as loanable.
    m_roOs.Event_Trigger(m_poReadyEvent);
    m_roOs.Signal_Trigger(m_poFieldStartSignal);
}

void XVideoIn::CaptureRefusedHandler(void* channel, const XBuffer* refused)
{
    if (channel != nullptr)
        static_cast<XVideoIn*>(channel)->CaptureRefused(refused);
}

void XVideoIn::CaptureRefused(const XBuffer* refused)
{
    bool known = false;
    bool loaned = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        CaptureBuffer* next = m_oHandOff.GetNext();
        CaptureBuffer* filled = m_oHandOff.GetFilled();
        known = m_oHandOff.IsAnswerFor(refused) && next->m_eState == eCaptureBufferInUse;
        if (known)
        {
            // The block's slot fills the handed-off buffer again, in the field
            // the refused one was expected at: it takes that counter, which
            // keeps the order of the IN_USE buffers the order the slots fill.
            if (filled->m_eState == eCaptureBufferReady)
                --m_uiReadyCount;
            // Read before the state changes and reported by the assert after the lock: a buffer
            // about to be written again should not be with the application.
            loaned = filled->m_bLoaned != 0;
            filled->m_eState = eCaptureBufferInUse;
            // Suppose the filled buffer had 4, another queued one has 5 and the refused one had 6.
            // The filled one now takes 6, so the next search rightly finds 5 as the first to
            // complete.
            filled->m_uiExpectedCounter = next->m_uiExpectedCounter;
            // The refused buffer was never written: free again, first in line.
            next->m_eState = eCaptureBufferUnused;
            XCapturePutFirstInLine(
                m_dapoBuffers, *next, &CaptureBuffer::m_uiExpectedCounter,
                [](const CaptureBuffer& record) { return record.m_eState == eCaptureBufferUnused; },
                m_uiSequenceCounter, sc_uiCounterStep);
        }
        m_oHandOff.Close();
    }
    VLN_ASSERT(known);
    VLN_ASSERT(!loaned);
    // The field was captured; its buffer is being filled again.
    if (known)
        m_roOs.Signal_Trigger(m_poFieldStartSignal);
}

// ---------------------------------------------------------------------------
// Application side

LStatus XVideoIn::GetNextBuffer(int readyOnly, unsigned int timeoutMs, XBuffer** buffer, uint64_t* fieldCounter,
                                uint64_t* timeStamp, int* parity)
{
    // There are two modes. With readyOnly the caller gets the oldest filled buffer; without it,
    // the buffer with the next counter after the last released one, which the hardware may not
    // have filled yet.
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    *buffer = nullptr;

    uint32_t loaned = 0;
    uint32_t requested = 0;
    uint64_t lastReleased = 0;
    uint64_t sequence = 0;
    unsigned int available = 0;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // Pictures captured before a stop can still be fetched, so the call is cancelled only when
        // there is neither a running capture nor a READY buffer.
        if (m_eState != LVideoIn_State_CAPTURING && m_uiReadyCount == 0)
            return LStatus_CANCELED;
        loaned = m_uiLoanedCount;
        requested = m_uiRequestedBufferCount;
        lastReleased = m_uiLastReleasedCounter;
        sequence = m_uiSequenceCounter;
        available = CountLoanableReadyLocked();
    }

    if (readyOnly)
    {
        // A wake-up may find nothing to take (the field handed off a buffer
        // nobody wants, or another reader was quicker): wait again for what
        // is left of the time-out.
        const uint64_t start = OsServices::GetTimeInMs();
        unsigned int remaining = timeoutMs;
        while (available == 0)
        {
            const LStatus waited = m_roOs.Event_Wait(m_poReadyEvent, remaining);
            if (waited < 0)
                return waited;
            {
                OsSpinLockGuard lock(m_roOs, m_poSpinLock);
                available = CountLoanableReadyLocked();
            }
            // 0xFFFFFFFF means no time limit, so the remaining time is not counted down.
            if (available != 0 || timeoutMs == 0xFFFFFFFFu)
                continue;
            // With a time-out of 100 ms and a wake-up after 30 ms that finds nothing, the next
            // wait gets 70 ms.
            const uint64_t elapsed = OsServices::GetTimeInMs() - start;
            if (elapsed >= timeoutMs)
                return LStatus_TIMEOUT;
            remaining = timeoutMs - static_cast<unsigned int>(elapsed);
        }
        // This call is about to take the only loanable buffer, so the next reader must wait for a
        // new trigger.
        if (available == 1)
            m_roOs.Event_Reset(m_poReadyEvent);
    }
    else
    {
        // The newest counter given out has already been released, so no record could pass the
        // search below until a later field brings new numbers.
        if (lastReleased >= sequence)
        {
            const LStatus waited = m_roOs.Event_Wait(m_poReadyEvent, timeoutMs);
            if (waited < 0)
                return waited;
        }
        // Just one counter is still ahead. The result of this wait is not used, so a time-out here
        // does not end the call.
        if (lastReleased + sc_uiCounterStep == sequence)
            m_roOs.Event_Wait(m_poReadyEvent, timeoutMs);
        // The application may hold as many buffers as it requested. With 4 requested and 4 on
        // loan, the call waits for a ReleaseBuffer.
        if (loaned >= requested)
        {
            const LStatus waited = m_roOs.Event_Wait(m_poReleaseEvent, timeoutMs);
            if (waited < 0)
                return waited;
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            requested = m_uiRequestedBufferCount;
        }
        // This loan uses up the allowance, for example the fourth of 4 with 3 already out, so the
        // next caller has to wait for a release.
        if (loaned + 1 == requested)
            m_roOs.Event_Reset(m_poReleaseEvent);
    }

    CaptureBuffer* chosen = nullptr;
    CaptureBuffer taken = {};
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // A set another thread is changing is not handed out yet: the
        // objects over its buffers may still be in the making.
        if (m_oBufferSetClaim.IsHeldElsewhere())
            return LStatus_TIMEOUT;
        if (readyOnly)
        {
            // Only filled buffers: one the hardware writes is never loaned here.
            chosen = OldestLoanableReadyLocked();
        }
        else
        {
            // Takes the smallest counter above the last released one, whatever the state: after
            // releasing 4, a record at 6 is chosen before one at 8.
            for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
            {
                CaptureBuffer* record = m_dapoBuffers[i];
                // The block may still refuse the open hand-off, which changes
                // what both of its buffers receive.
                if (record->m_bLoaned || record->m_uiExpectedCounter <= lastReleased || IsInHandOffLocked(record))
                    continue;
                if (chosen == nullptr || record->m_uiExpectedCounter < chosen->m_uiExpectedCounter)
                    chosen = record;
            }
        }
        if (chosen != nullptr)
        {
            chosen->m_bLoaned = 1;
            ++m_uiLoanedCount;
            // The outputs are filled from this copy, because a new field may change the record as
            // soon as the lock is released.
            taken = *chosen;
        }
    }
    if (!VLN_ASSERT(chosen != nullptr))
        return LStatus_FAIL;
    *buffer = taken.m_poBuffer;
    if (fieldCounter != nullptr)
        *fieldCounter = taken.m_uiExpectedCounter;
    if (timeStamp != nullptr)
        *timeStamp = taken.m_uiTimeStamp;
    if (parity != nullptr)
        *parity = static_cast<int>(taken.m_uiParity);
    if (readyOnly && taken.m_eState != eCaptureBufferReady)
        OsServices::WriteErrorMsg("not ready Buffer returned but shouldn't\n");
    return LStatus_OK;
}

LStatus XVideoIn::ReleaseBuffer(XBuffer* buffer)
{
    if (buffer == nullptr)
        return LStatus_INVALID_PARAM;
    LStatus result = LStatus_FAIL;
    bool readyCountWasZero = false;
    bool released = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        CaptureBuffer* record = FindLocked(buffer);
        if (record == nullptr)
            return LStatus_FAIL;
        // Releasing a buffer that is not on loan, such as a second time, changes nothing and
        // returns LStatus_FAIL.
        if (record->m_bLoaned)
        {
            record->m_bLoaned = 0;
            --m_uiLoanedCount;
            // The value only rises here: releasing 8 and then 6 leaves it at 8. The handler
            // compares later fields with it to decide whether they are still wanted.
            if (record->m_uiExpectedCounter > m_uiLastReleasedCounter)
                m_uiLastReleasedCounter = record->m_uiExpectedCounter;
            // A READY buffer becomes free and goes to the end of the order. One that was lent
            // while the hardware had it just loses its loan mark and stays queued.
            if (record->m_eState == eCaptureBufferReady)
            {
                m_uiSequenceCounter += sc_uiCounterStep;
                record->m_eState = eCaptureBufferUnused;
                record->m_uiExpectedCounter = m_uiSequenceCounter;
                record->m_uiTimeStamp = 0;
                record->m_uiParity = 1;
                // The count is unsigned, so taking one from 0 would wrap to a huge number. That
                // case is skipped and reported by the assert after the lock.
                readyCountWasZero = m_uiReadyCount == 0;
                if (!readyCountWasZero)
                    --m_uiReadyCount;
            }
            result = LStatus_OK;
        }
        released = IsAllReleasedLocked();
    }
    VLN_ASSERT(!readyCountWasZero);
    // Every successful release wakes a reader waiting for a free loan.
    if (result == LStatus_OK)
        m_roOs.Event_Trigger(m_poReleaseEvent);
    if (released)
        PostEvent(LVideoIn_Event_ALL_BUFFER_RELEASED);
    return result;
}

LStatus XVideoIn::DiscardReadyBuffers()
{
    uint32_t internal = 0;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        internal = m_uiInternalBufferCount;
    }
    // An internal count of 0 means no complete set was created, so there is nothing to discard.
    if (!VLN_ASSERT(internal != 0))
        return LStatus_FAIL;
    bool released = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // A READY buffer on loan stays the application's: freeing it would
        // let the hardware overwrite it.
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        {
            CaptureBuffer* record = m_dapoBuffers[i];
            if (record->m_eState != eCaptureBufferReady || record->m_bLoaned)
                continue;
            // Each discarded buffer gets a fresh counter, which puts it behind the buffers already
            // queued.
            m_uiSequenceCounter += sc_uiCounterStep;
            record->m_eState = eCaptureBufferUnused;
            record->m_uiExpectedCounter = m_uiSequenceCounter;
            record->m_uiTimeStamp = 0;
            record->m_uiParity = 1;
        }
        uint32_t ready = 0;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
            if (m_dapoBuffers[i]->m_eState == eCaptureBufferReady)
                ++ready;
        // Counted anew after the loop, so it equals the number of READY buffers still on loan.
        m_uiReadyCount = ready;
        // The READY buffers left here are all on loan, so no loans also means none are ready. This
        // is the same rule as IsAllReleasedLocked.
        released = m_eState != LVideoIn_State_CAPTURING && m_uiLoanedCount == 0;
    }
    // The loanable buffers are gone, so an old trigger must not wake readers before the next
    // field.
    m_roOs.Event_Reset(m_poReadyEvent);
    if (released)
        PostEvent(LVideoIn_Event_ALL_BUFFER_RELEASED);
    return LStatus_OK;
}

LStatus XVideoIn::WaitForFieldStart(unsigned int timeoutMs, uint64_t& fieldCounter, uint64_t& timeStamp, int& parity)
{
    XIDecoderVideo* video = CurrentVideoSide();
    if (!VLN_ASSERT(video != nullptr))
        return LStatus_FAIL;
    const LStatus waited = m_roOs.Signal_Wait(m_poFieldStartSignal, timeoutMs, 0);
    if (waited < 0)
        return waited;
    // Read from the decoder after the wake-up, so the values can belong to a later field if
    // another one began in the meantime.
    const LStatus status = video->GetCounters(fieldCounter, timeStamp, parity);
    return status < 0 ? status : waited;
}

LStatus XVideoIn::GetLastCapturedFieldCounter(uint64_t& fieldCounter, uint64_t& timeStamp, int& parity)
{
    // The handler stores the three values under this lock, so they belong to one field. After a
    // start and before the first field they are 0, 0 and parity 1.
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    fieldCounter = m_uiLastFieldCounter;
    timeStamp = m_uiLastTimeStamp;
    parity = m_iLastParity;
    return LStatus_OK;
}

LStatus XVideoIn::GetSkipBufferCount(uint64_t& count)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    // Counts the filled buffers reused before anyone fetched them since the last start, where
    // StartLocked sets it to 0.
    count = m_uiSkipCount;
    return LStatus_OK;
}
