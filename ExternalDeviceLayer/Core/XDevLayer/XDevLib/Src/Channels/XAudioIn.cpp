#include "XAudioIn.h"

#include "CMArrayTryAdd.h"
#include "OsServices.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XDevDecoder.h"
#include "XDevPixClock.h"
#include "XEventNotificationMgr.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XSignalTypes.h"
#include "XTimedMutexGuard.h"

XAudioIn::XAudioIn(unsigned int index, XServices& services, const CMString& name)
    : m_uiIndex(index), m_eState(LAudio_State_IDLE), m_bSourceDetected(0), m_roServices(services),
      m_poBufferMgr(services.m_poBufferMgr), m_roOs(*services.m_poServicesCore->m_poOs),
      m_poEventMgr(services.m_poServicesCore->m_poEventMgr), m_poReadyEvent(nullptr), m_poReleaseEvent(nullptr),
      m_oName(name), m_eSignalType(LAudio_SignalType_INVALID), m_iCurrentDecoder(0), m_uiBufferSize(0),
      m_eFormat(LAudioFormat_Invalid), m_uiTotalCount(0), m_uiMinimumCount(0), m_uiReadyCount(0), m_uiLoanedCount(0),
      m_uiLastCounter(0), m_uiLastCapturedCounter(0), m_uiLastCapturedTime(0), m_poSpinLock(nullptr),
      m_poClock(nullptr), m_bShortage(0), m_oHandOff(), m_poMutex(nullptr)
{
    const bool locks = m_roOs.SpinLock_Create(m_poSpinLock) != 0 && m_roOs.Mutex_Create(m_poMutex) != 0;
    const bool events = m_roOs.Event_Create(m_poReadyEvent) != 0 && m_roOs.Event_Create(m_poReleaseEvent) != 0;
    if (!VLN_ASSERT(locks && events))
    {
        m_bIsValid = 0;
        return;
    }
    // Waits return LStatus_CANCELED at once until a capture starts.
    m_roOs.Event_Cancel(m_poReadyEvent);
    m_roOs.Event_Cancel(m_poReleaseEvent);
}

XAudioIn::~XAudioIn()
{
    // Every buffer goes, loaned or not: the application's handles go first.
    m_eState = LAudio_State_IDLE;
    CMArray<CaptureBuffer*> records;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        TakeBuffersLocked(records);
    }
    DestroyRecords(records);
    if (m_poReadyEvent != nullptr)
        m_roOs.Event_Destroy(m_poReadyEvent);
    if (m_poReleaseEvent != nullptr)
        m_roOs.Event_Destroy(m_poReleaseEvent);
    m_dapoDecoders.RemoveAll();
    if (m_poMutex != nullptr)
        m_roOs.Mutex_Destroy(m_poMutex);
    if (m_poSpinLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poSpinLock);
}

// ---------------------------------------------------------------------------
// Decoders and signal type

XIDecoderAudio* XAudioIn::CurrentAudioSide() const
{
    if (m_iCurrentDecoder < 0 || m_iCurrentDecoder >= m_dapoDecoders.GetCount())
        return nullptr;
    return m_dapoDecoders[m_iCurrentDecoder]->GetAudioSide();
}

XDevDecoder* XAudioIn::GetDecoder(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_dapoDecoders.GetCount()))
        return nullptr;
    return m_dapoDecoders[static_cast<int>(index)];
}

LStatus XAudioIn::AddDecoder(XDevDecoder* decoder)
{
    if (decoder == nullptr || decoder->GetAudioSide() == nullptr)
        return LStatus_INVALID_PARAM;
    const XIDecoderAudio* audio = decoder->GetAudioSide();
    // A refused growth undoes the types added and leaves the decoder out.
    const int types = m_daeSignalTypes.GetCount();
    for (unsigned int i = 0;; ++i)
    {
        const LAudio_SignalType type = audio->GetAudioSignalType(i);
        if (type == LAudio_SignalType_INVALID)
            break;
        if (AddSignalType(type) == LStatus_OUT_OF_MEMORY)
        {
            m_daeSignalTypes.SetSize(types);
            return LStatus_OUT_OF_MEMORY;
        }
    }
    if (!CMArray_TryAdd(m_dapoDecoders, decoder))
    {
        m_daeSignalTypes.SetSize(types);
        return LStatus_OUT_OF_MEMORY;
    }
    if (m_dapoDecoders.GetCount() == 1)
        m_eSignalType = audio->GetAudioSignalType(0);
    return LStatus_OK;
}

LStatus XAudioIn::AddSignalType(LAudio_SignalType type)
{
    return XSignalTypes_Add(m_daeSignalTypes, type);
}

LStatus XAudioIn::SetClock(XDevPixClock* clock)
{
    if (clock == nullptr)
        return LStatus_INVALID_PARAM;
    m_poClock = clock;
    return LStatus_OK;
}

LStatus XAudioIn::GetSignalType(unsigned int index, LAudio_SignalType* type) const
{
    return XSignalTypes_Get(m_daeSignalTypes, index, type);
}

LStatus XAudioIn::ValidateSignalType(LAudio_SignalType type, unsigned int& decoder) const
{
    for (int i = 0; i < m_dapoDecoders.GetCount(); ++i)
    {
        const XIDecoderAudio* audio = m_dapoDecoders[i]->GetAudioSide();
        for (unsigned int t = 0; audio->GetAudioSignalType(t) != LAudio_SignalType_INVALID; ++t)
        {
            if (audio->GetAudioSignalType(t) == type)
            {
                decoder = static_cast<unsigned int>(i);
                return LStatus_OK;
            }
        }
    }
    return LStatus_FAIL;
}

LStatus XAudioIn::SetSignalType(LAudio_SignalType type)
{
    unsigned int decoder = 0;
    const LStatus status = ValidateSignalType(type, decoder);
    if (status < 0)
        return status;
    m_eSignalType = type;
    m_iCurrentDecoder = static_cast<int>(decoder);
    return LStatus_OK;
}

LStatus XAudioIn::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    XIDecoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    return audio->EnumSupportedAudioFormat(index, format);
}

LStatus XAudioIn::DetectSource(int& capturable, int& detected)
{
    capturable = 0;
    detected = 0;
    XIDecoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    const LStatus status = audio->DetectAudioSource(capturable, detected);
    if (status < 0)
        return status;
    m_bSourceDetected = (capturable != 0 && detected != 0) ? 1 : 0;
    PostEvent(LAudioIn_Event_SOURCE_DETECTED);
    return status;
}

LStatus XAudioIn::GetDetectedAudioParameters(tagLAudioFormat_Descriptor& descriptor) const
{
    const XIDecoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    return audio->GetDetectedAudioParameters(descriptor);
}

LStatus XAudioIn::GetBufferCounterLUID(uint64_t& luid) const
{
    const XIDecoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    return audio->GetBufferCounterLUID(luid);
}

// ---------------------------------------------------------------------------
// Buffers

LStatus XAudioIn::CreateBuffers(LAudioFormat format, unsigned int size, unsigned int count)
{
    // Held from the destroy of the old set to the join of the new one: a
    // second creation between them would join a second set.
    XBufferSetClaim::Scope claim(m_oBufferSetClaim);
    if (!claim.IsHeld())
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_dapoDecoders.GetCount() != 0) || !VLN_ASSERT(m_eState != LAudio_State_STARTED))
        return LStatus_FAIL;
    XIDecoderAudio* audio = CurrentAudioSide();
    if (!VLN_ASSERT(audio != nullptr))
        return LStatus_FAIL;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        m_uiMinimumCount = audio->GetMinAudioBuffers();
    }
    if (!audio->IsAudioFormatSupported(format, size))
        return LStatus_FAIL;
    const LStatus destroyed = DestroyBuffers();
    if (destroyed < 0)
        return destroyed;
    // The set is made aside and joins the channel whole: a start or a loan
    // on another thread meanwhile finds no buffer, never part of a set, and
    // a creation that fails leaves none behind (buffers without buffer
    // objects of the function interface could be loaned but never handed
    // out).
    const unsigned int total = m_uiMinimumCount + count;
    CMArray<CaptureBuffer*> made;
    for (unsigned int i = 0; i < total; ++i)
    {
        XBuffer* buffer = m_poBufferMgr != nullptr ? m_poBufferMgr->CreateAsLinear(size, nullptr) : nullptr;
        if (buffer == nullptr)
        {
            DestroyRecords(made);
            return LStatus_FAIL;
        }
        CaptureBuffer* record = new CaptureBuffer{buffer, eCaptureBufferFree, 0, 0, 0, 0};
        if (!CMArray_TryAdd(made, record))
        {
            m_poBufferMgr->Destroy(buffer);
            delete record;
            DestroyRecords(made);
            return LStatus_FAIL;
        }
    }
    bool joined = true;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        const int before = m_dapoBuffers.GetCount();
        for (int i = 0; joined && i < made.GetCount(); ++i)
            joined = CMArray_TryAdd(m_dapoBuffers, made[i]);
        if (joined)
        {
            m_uiTotalCount += total;
            m_eFormat = format;
            m_uiBufferSize = size;
        }
        else
            m_dapoBuffers.RemoveAt(before, m_dapoBuffers.GetCount() - before);
    }
    if (!joined)
    {
        DestroyRecords(made);
        return LStatus_FAIL;
    }
    return LStatus_OK;
}

LStatus XAudioIn::DestroyBuffers()
{
    XBufferSetClaim::Scope claim(m_oBufferSetClaim);
    if (!claim.IsHeld())
        return LStatus_FAIL;
    CMArray<CaptureBuffer*> records;
    {
        // A loaned buffer is still the application's, and one in hardware
        // the decoder's (capturing, or a start handing buffers over): freeing
        // it would pull the memory from under them. The checks and the taking
        // of the list are one section, so that no loan and no start comes
        // between them.
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        if (m_eState == LAudio_State_STARTED || m_uiLoanedCount != 0 ||
            OldestLocked(eCaptureBufferInHardware, false) != nullptr)
            return LStatus_FAIL;
        TakeBuffersLocked(records);
        m_eState = LAudio_State_IDLE;
    }
    DestroyRecords(records);
    return LStatus_OK;
}

void XAudioIn::TakeBuffersLocked(CMArray<CaptureBuffer*>& records)
{
    // A swap allocates nothing: the records cannot be lost on the way out.
    records.RemoveAll();
    records.Swap(m_dapoBuffers);
    m_oHandOff.Close();
    m_uiTotalCount = 0;
    m_uiReadyCount = 0;
    m_uiLoanedCount = 0;
}

void XAudioIn::DestroyRecords(const CMArray<CaptureBuffer*>& records)
{
    for (int i = 0; i < records.GetCount(); ++i)
    {
        if (records[i]->m_poBuffer != nullptr && m_poBufferMgr != nullptr)
            m_poBufferMgr->Destroy(records[i]->m_poBuffer);
        delete records[i];
    }
}

unsigned int XAudioIn::ExtraCountLocked() const
{
    // A refused format or a partial creation leaves fewer buffers than the minimum.
    return m_uiTotalCount > m_uiMinimumCount ? m_uiTotalCount - m_uiMinimumCount : 0;
}

LStatus XAudioIn::GetBufferAttributes(LAudioFormat& format, unsigned int& size, unsigned int& count) const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    format = m_eFormat;
    size = m_uiBufferSize;
    count = ExtraCountLocked();
    return LStatus_OK;
}

unsigned int XAudioIn::GetInternalBufferCount() const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    return static_cast<unsigned int>(m_dapoBuffers.GetCount());
}

XBuffer* XAudioIn::GetInternalBuffer(unsigned int index)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    if (index >= static_cast<unsigned int>(m_dapoBuffers.GetCount()))
        return nullptr;
    return m_dapoBuffers[static_cast<int>(index)]->m_poBuffer;
}

LStatus XAudioIn::GetCaptureState(LAudio_State& state)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    state = m_eState;
    return LStatus_OK;
}

LStatus XAudioIn::GetCaptureState(LAudio_State& state, unsigned int& extra, unsigned int& ready, unsigned int& loaned,
                                  unsigned int& total)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    state = m_eState;
    extra = ExtraCountLocked();
    ready = m_uiReadyCount;
    loaned = m_uiLoanedCount;
    total = m_uiTotalCount;
    return LStatus_OK;
}

LStatus XAudioIn::GetLastCapturedBufferCounter(uint64_t& counter, uint64_t& timeStamp)
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    counter = m_uiLastCapturedCounter;
    timeStamp = m_uiLastCapturedTime;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Events and source change

void XAudioIn::PostEvent(LAudioIn_Event event)
{
    if (m_poEventMgr != nullptr)
        m_poEventMgr->EventNotification(this, event);
}

int XAudioIn::ReceiveSourceChanged(void* channel)
{
    if (channel == nullptr)
        return 0;
    return static_cast<XAudioIn*>(channel)->SourceChange();
}

int XAudioIn::SourceChange()
{
    PostEvent(LAudioIn_Event_SOURCE_CHANGED);
    XTimedMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!guard.IsAcquired())
        return 0;
    if (m_eState == LAudio_State_STARTED)
        StopCapture();
    return 1;
}

// ---------------------------------------------------------------------------
// Buffer search (under the spin lock)

XAudioIn::CaptureBuffer* XAudioIn::OldestLocked(ECaptureBufferState state, bool skipLoaned) const
{
    CaptureBuffer* oldest = nullptr;
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        CaptureBuffer* record = m_dapoBuffers[i];
        if (record->m_eState != state || (skipLoaned && record->m_bLoaned))
            continue;
        if (oldest == nullptr || record->m_uiCounter < oldest->m_uiCounter)
            oldest = record;
    }
    return oldest;
}

XAudioIn::CaptureBuffer* XAudioIn::FindLocked(const XBuffer* buffer) const
{
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        if (m_dapoBuffers[i]->m_poBuffer == buffer)
            return m_dapoBuffers[i];
    return nullptr;
}

void XAudioIn::FreeInHardwareLocked()
{
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        if (m_dapoBuffers[i]->m_eState == eCaptureBufferInHardware)
            m_dapoBuffers[i]->m_eState = eCaptureBufferFree;
    m_oHandOff.Close();
}

XAudioIn::CaptureBuffer* XAudioIn::OldestLoanableLocked(ECaptureBufferState state) const
{
    CaptureBuffer* oldest = nullptr;
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        CaptureBuffer* record = m_dapoBuffers[i];
        if (record->m_eState != state || record->m_bLoaned || m_oHandOff.Holds(record))
            continue;
        if (oldest == nullptr || record->m_uiCounter < oldest->m_uiCounter)
            oldest = record;
    }
    return oldest;
}

uint32_t XAudioIn::LoanableReadyCountLocked() const
{
    const CaptureBuffer* filled = m_oHandOff.GetFilled();
    if (filled != nullptr && filled->m_eState == eCaptureBufferReady && m_uiReadyCount != 0)
        return m_uiReadyCount - 1;
    return m_uiReadyCount;
}

// ---------------------------------------------------------------------------
// Start and stop

LStatus XAudioIn::StartCapture()
{
    XTimedMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    const LStatus status = StartLocked();
    if (m_eState != LAudio_State_STARTED)
    {
        // A failed start leaves no buffer with the hardware; done before the
        // mutex goes, so that no other start's buffers are touched.
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        FreeInHardwareLocked();
    }
    return status;
}

LStatus XAudioIn::StartLocked()
{
    XIDecoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    if ((audio->IsSourceDetectionSupported() && !m_bSourceDetected) || GetInternalBufferCount() == 0)
        return LStatus_FAIL;
    if (m_eState == LAudio_State_STARTED)
        return LStatus_OK;

    // The format a creation on another thread set with its buffers.
    LAudioFormat clocked = LAudioFormat_Invalid;
    if (m_poClock != nullptr)
    {
        {
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            clocked = m_eFormat;
        }
        const LStatus status = SetClockLocked(*audio, clocked);
        if (status < 0)
            return status;
    }

    uint64_t counter = 0;
    uint64_t timeStamp = 0;
    LStatus status = audio->ResetAudioCounters();
    if (status >= 0)
        status = audio->GetAudioCounters(counter, timeStamp);
    if (status < 0)
        return status;
    for (bool first = true;; first = false)
    {
        CaptureBuffer* record = nullptr;
        LAudioFormat handed = clocked;
        {
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            if (first)
            {
                handed = m_eFormat;
                // Numbered in the section that hands the first one over: a
                // set a creation on another thread puts in their place
                // before it is numbered too, and once one is in hardware no
                // destroy or creation takes them.
                m_uiLastCounter = counter;
                for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
                {
                    CaptureBuffer* free = m_dapoBuffers[i];
                    if (free->m_eState != eCaptureBufferFree)
                        continue;
                    free->m_uiCounter = ++m_uiLastCounter;
                    free->m_uiTimeStamp = 0;
                }
                m_uiLastCapturedCounter = 0;
                m_uiLastCapturedTime = 0;
            }
            record = OldestLocked(eCaptureBufferFree, false);
            if (record != nullptr)
                record->m_eState = eCaptureBufferInHardware;
        }
        // The decoder needs more buffers than are free.
        if (!VLN_ASSERT(record != nullptr))
            return LStatus_FAIL;
        if (first && m_poClock != nullptr && handed != clocked)
        {
            // A creation on another thread replaced the set since the clock
            // was set: the clock follows the set handed over, which stays now
            // that one of its buffers is in hardware.
            status = SetClockLocked(*audio, handed);
            if (status < 0)
                return status;
        }
        if (first)
        {
            status = audio->InitAudioBuffer(record->m_poBuffer);
            if (status < 0)
                return status;
        }
        status = audio->SetAudioBuffer(record->m_poBuffer);
        if (status == LStatus_OK)
            continue;
        if (status == LStatus_NO_MORE_DATA)
            break;
        VLN_ASSERT(false);
        return status;
    }

    m_roOs.Event_Activate(m_poReadyEvent);
    m_roOs.Event_Reset(m_poReadyEvent);
    m_roOs.Event_Activate(m_poReleaseEvent);
    m_roOs.Event_Reset(m_poReleaseEvent);
    LAudio_State before = LAudio_State_IDLE;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        before = m_eState;
        m_eState = LAudio_State_STARTED;
    }
    status = audio->StartAudio();
    if (status < 0)
    {
        {
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            m_eState = before;
        }
        // The waits answer as before the start (cancelled): no capture runs.
        m_roOs.Event_Cancel(m_poReadyEvent);
        m_roOs.Event_Cancel(m_poReleaseEvent);
        return status;
    }
    PostEvent(LAudioIn_Event_STARTED);
    return LStatus_OK;
}

LStatus XAudioIn::SetClockLocked(XIDecoderAudio& audio, LAudioFormat format)
{
    if (m_poClock == nullptr)
        return LStatus_OK;
    unsigned int hz = 0;
    const LStatus status = audio.GetClockFreq(format, hz);
    if (status < 0)
        return status;
    return m_poClock->SetFreq(hz / 1000);
}

LStatus XAudioIn::StopCapture()
{
    XTimedMutexGuard guard(m_roOs, m_poMutex, sc_uiMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_HARDWARE_MALFUNCTION;
    const LAudio_State state = m_eState;
    if (state == LAudio_State_STOPPED)
        return LStatus_OK;
    if (state == LAudio_State_IDLE)
        return LStatus_FAIL;
    if (!VLN_ASSERT(state == LAudio_State_STARTED))
        return LStatus_FAIL;
    XIDecoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    // The buffers stay with the hardware until it has stopped writing them.
    const LStatus status = audio->StopAudio();
    if (status < 0)
        return status;

    bool released = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        FreeInHardwareLocked();
        m_eState = LAudio_State_STOPPED;
        released = m_uiReadyCount == 0 && m_uiLoanedCount == 0;
    }
    m_roOs.Event_Cancel(m_poReadyEvent);
    m_roOs.Event_Cancel(m_poReleaseEvent);
    PostEvent(LAudioIn_Event_STOPPED);
    if (released)
        PostEvent(LAudioIn_Event_ALL_BUFFER_RELEASED);
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// Capture handler (interrupt thread)

XBuffer* XAudioIn::DecoderCaptureHandler(void* channel, uint64_t counter, uint64_t timeStamp)
{
    if (channel == nullptr)
        return nullptr;
    return static_cast<XAudioIn*>(channel)->DecoderCaptureHandler(counter, timeStamp);
}

XBuffer* XAudioIn::DecoderCaptureHandler(uint64_t counter, uint64_t timeStamp)
{
    XBuffer* result = nullptr;
    bool capturing = true;
    bool mismatch = false;
    bool unanswered = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // An engine that does not answer has written the last fill's buffer
        // by the time it reports the next fill.
        unanswered = m_oHandOff.IsOpen();
        m_oHandOff.Close();
        capturing = m_eState == LAudio_State_STARTED;
        if (capturing)
        {
            CaptureBuffer* filled = OldestLocked(eCaptureBufferInHardware, false);
            CaptureBuffer* free = OldestLocked(eCaptureBufferFree, false);
            CaptureBuffer* next = nullptr;
            // The returned buffer as it was, for a refusal to put it back.
            CaptureBuffer before = {};
            if (free != nullptr)
            {
                m_bShortage = 0;
                next = filled != nullptr ? free : nullptr;
                before = *free;
            }
            else
            {
                // No free buffer: the oldest filled one nobody holds is reused.
                CaptureBuffer* reused = OldestLocked(eCaptureBufferReady, true);
                if (reused != nullptr)
                {
                    before = *reused;
                    ++reused->m_uiReuseCount;
                    PostEvent(LAudioIn_Event_OUT_OF_BUFFER);
                    reused->m_uiCounter = ++m_uiLastCounter;
                }
                if (!m_bShortage)
                {
                    PostEvent(LAudioIn_Event_OUT_OF_BUFFER);
                    m_bShortage = 1;
                }
                if (reused != nullptr)
                {
                    next = filled != nullptr ? reused : nullptr;
                }
                else if (filled != nullptr)
                {
                    // Nothing to hand over: the hardware fills the same buffer again.
                    ++filled->m_uiReuseCount;
                    PostEvent(LAudioIn_Event_OUT_OF_BUFFER);
                    filled->m_uiCounter = ++m_uiLastCounter;
                }
            }
            if (next != nullptr)
            {
                // The ready event waits for the engine's answer.
                m_oHandOff.Open(filled, next, before);
                filled->m_eState = eCaptureBufferReady;
                filled->m_uiTimeStamp = timeStamp;
                mismatch = filled->m_uiCounter != counter;
                if (next->m_eState != eCaptureBufferReady)
                    ++m_uiReadyCount;
                next->m_eState = eCaptureBufferInHardware;
                result = next->m_poBuffer;
            }
        }
        m_uiLastCapturedCounter = counter;
        m_uiLastCapturedTime = timeStamp;
    }
    VLN_ASSERT(capturing);
    VLN_ASSERT(!mismatch);
    if (unanswered)
        m_roOs.Event_Trigger(m_poReadyEvent);
    return result;
}

void XAudioIn::CaptureAcceptedHandler(void* channel, const XBuffer* accepted)
{
    if (channel != nullptr)
        static_cast<XAudioIn*>(channel)->CaptureAccepted(accepted);
}

void XAudioIn::CaptureAccepted(const XBuffer* accepted)
{
    bool known = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        known = m_oHandOff.IsAnswerFor(accepted) && m_oHandOff.GetNext()->m_eState == eCaptureBufferInHardware;
        if (known)
            m_oHandOff.Close();
    }
    if (!VLN_ASSERT(known))
        return;
    m_roOs.Event_Trigger(m_poReadyEvent);
}

void XAudioIn::CaptureRefusedHandler(void* channel, const XBuffer* refused)
{
    if (channel != nullptr)
        static_cast<XAudioIn*>(channel)->CaptureRefused(refused);
}

void XAudioIn::CaptureRefused(const XBuffer* refused)
{
    bool known = false;
    bool loaned = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        CaptureBuffer* next = m_oHandOff.GetNext();
        CaptureBuffer* filled = m_oHandOff.GetFilled();
        known = m_oHandOff.IsAnswerFor(refused) && next->m_eState == eCaptureBufferInHardware;
        if (known)
        {
            // The slot fills the filled buffer again, at the fill the refused
            // one was to take: it takes that counter, which keeps the order of
            // the in-hardware buffers the order the slots fill.
            if (filled->m_eState == eCaptureBufferReady && m_uiReadyCount != 0)
                --m_uiReadyCount;
            loaned = filled->m_bLoaned != 0;
            filled->m_eState = eCaptureBufferInHardware;
            filled->m_uiCounter = next->m_uiCounter;
            // The refused buffer was never written: back where it was, a
            // ready one with what it held, a free one first in line.
            const CaptureBuffer& before = m_oHandOff.GetNextBefore();
            if (before.m_eState == eCaptureBufferReady)
            {
                next->m_eState = eCaptureBufferReady;
                next->m_uiCounter = before.m_uiCounter;
                next->m_uiTimeStamp = before.m_uiTimeStamp;
                next->m_uiReuseCount = before.m_uiReuseCount;
                ++m_uiReadyCount;
            }
            else
            {
                next->m_eState = eCaptureBufferFree;
                XCapturePutFirstInLine(
                    m_dapoBuffers, *next, &CaptureBuffer::m_uiCounter,
                    [](const CaptureBuffer& record) { return record.m_eState == eCaptureBufferFree; }, m_uiLastCounter,
                    1);
            }
        }
        m_oHandOff.Close();
    }
    VLN_ASSERT(known);
    VLN_ASSERT(!loaned);
}

// ---------------------------------------------------------------------------
// Application side

LStatus XAudioIn::GetNextBuffer(int wait, unsigned int timeoutMs, XBuffer** buffer, unsigned int& size,
                                uint64_t& counter, uint64_t& timeStamp)
{
    if (buffer == nullptr)
        return LStatus_INVALID_PARAM;
    *buffer = nullptr;

    uint32_t ready = 0;
    uint32_t loaned = 0;
    uint32_t total = 0;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // Before any wait or event change; checked again at the loan.
        if (m_oBufferSetClaim.IsHeldElsewhere())
            return LStatus_TIMEOUT;
        // The open hand-off's filled buffer is not the application's yet.
        ready = LoanableReadyCountLocked();
        loaned = m_uiLoanedCount;
        total = m_uiTotalCount;
    }
    if (wait != 0 && loaned >= ready)
    {
        const LStatus waited = m_roOs.Event_Wait(m_poReadyEvent, timeoutMs);
        if (waited < 0)
            return waited;
    }
    else if (wait == 0 && loaned >= total)
    {
        const LStatus waited = m_roOs.Event_Wait(m_poReleaseEvent, timeoutMs);
        if (waited < 0)
            return waited;
    }
    if (loaned + 1 == ready)
        m_roOs.Event_Reset(m_poReadyEvent);
    if (loaned + 1 == total)
        m_roOs.Event_Reset(m_poReleaseEvent);

    CaptureBuffer taken = {};
    bool found = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // A set another thread is changing is not handed out yet: the
        // objects over its buffers may still be in the making.
        if (m_oBufferSetClaim.IsHeldElsewhere())
            return LStatus_TIMEOUT;
        // The engine may still refuse the open hand-off, which changes what
        // both of its buffers receive.
        CaptureBuffer* chosen = OldestLoanableLocked(eCaptureBufferReady);
        if (chosen == nullptr)
            chosen = OldestLoanableLocked(eCaptureBufferInHardware);
        if (chosen == nullptr)
            chosen = OldestLoanableLocked(eCaptureBufferFree);
        if (chosen != nullptr)
        {
            chosen->m_bLoaned = 1;
            ++m_uiLoanedCount;
            taken = *chosen;
            found = true;
            size = m_uiBufferSize;
        }
    }
    if (!VLN_ASSERT(found))
        return LStatus_FAIL;
    *buffer = taken.m_poBuffer;
    counter = taken.m_uiCounter;
    timeStamp = taken.m_uiTimeStamp;
    return LStatus_OK;
}

LStatus XAudioIn::ReleaseBuffer(XBuffer* buffer)
{
    if (buffer == nullptr)
        return LStatus_INVALID_PARAM;
    bool readyCountWasZero = false;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // Another input's buffer gives nothing back to this one.
        CaptureBuffer* record = FindLocked(buffer);
        if (record == nullptr || !record->m_bLoaned)
            return LStatus_FAIL;
        // Only a filled buffer goes back to the free pool: one the hardware
        // is writing (loaned without waiting) stays in hardware, a free one
        // stays free, and neither was counted ready.
        if (record->m_eState == eCaptureBufferReady)
        {
            record->m_uiCounter = ++m_uiLastCounter;
            record->m_eState = eCaptureBufferFree;
            record->m_uiTimeStamp = 0;
            record->m_uiReuseCount = 0;
            readyCountWasZero = m_uiReadyCount == 0;
            if (!readyCountWasZero)
                --m_uiReadyCount;
        }
        record->m_bLoaned = 0;
        if (m_uiLoanedCount != 0)
        {
            --m_uiLoanedCount;
            m_roOs.Event_Trigger(m_poReleaseEvent);
        }
        if (m_uiLoanedCount == 0)
            PostEvent(LAudioIn_Event_ALL_BUFFER_RELEASED);
    }
    VLN_ASSERT(!readyCountWasZero);
    return LStatus_OK;
}

LStatus XAudioIn::DiscardReadyBuffers()
{
    if (!VLN_ASSERT(GetInternalBufferCount() != 0))
        return LStatus_FAIL;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        // A ready buffer on loan stays the application's: freeing it would
        // let the hardware overwrite it.
        uint32_t ready = 0;
        for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
        {
            CaptureBuffer* record = m_dapoBuffers[i];
            if (record->m_eState != eCaptureBufferReady)
                continue;
            if (record->m_bLoaned)
            {
                ++ready;
                continue;
            }
            record->m_eState = eCaptureBufferFree;
            record->m_uiCounter = ++m_uiLastCounter;
            record->m_uiTimeStamp = 0;
            record->m_uiReuseCount = 0;
        }
        m_uiReadyCount = ready;
    }
    m_roOs.Event_Reset(m_poReadyEvent);
    return LStatus_OK;
}
