/*
 * Drives one audio output channel through a small state machine, from idle through ready and
 * start-pending to started and stopped. Encoders are added first, then format, size and a buffer
 * make the channel ready, and Enable starts the clock, requester, selector and encoder in that
 * order. The requester reports its first buffer through the static callback, which moves a pending
 * start on to started. State changes go through UpdateState under the spin lock, and it publishes
 * the matching events.
 */
#include "XAudioOut.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XBuffer.h"
#include "XDevAudioRequester_Fpga.h"
#include "XDevEncoder.h"
#include "XDevPixClock.h"
#include "XDevSelector.h"
#include "XEventNotificationMgr.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XSignalTypes.h"

// The initialiser list dereferences m_poServicesCore and its m_poOs, so both must exist before a
// channel is built. SpinLock_Create reports success with a nonzero value; on failure the channel
// is marked invalid.
XAudioOut::XAudioOut(XServices& services, unsigned int index, const CMString& name)
    : m_uiIndex(index), m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs), m_poSelector(nullptr),
      m_poRequester(nullptr), m_poClock(nullptr), m_iCurrentEncoder(0), m_eState(LAudio_State_IDLE), m_oName(name),
      m_bBufferSet(0), m_poSpinLock(nullptr), m_poEventMgr(services.m_poServicesCore->m_poEventMgr),
      m_eSignalType(LAudio_SignalType_INVALID), m_eFormat(LAudioFormat_Invalid), m_uiBufferSize(0),
      m_bRequesterStarted(0)
{
    if (!VLN_ASSERT(m_roOs.SpinLock_Create(m_poSpinLock) != 0))
        m_bIsValid = 0;
}

XAudioOut::~XAudioOut()
{
    m_dapoEncoders.RemoveAll();
    m_daeSignalTypes.RemoveAll();
    if (m_poSpinLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poSpinLock);
}

LAudio_State XAudioOut::GetState() const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    return m_eState;
}

// The index starts at 0, so the first encoder added becomes current without any selection. With an
// empty list the range check yields null, which callers must handle.
XIEncoderAudio* XAudioOut::CurrentAudioSide() const
{
    if (m_iCurrentEncoder < 0 || m_iCurrentEncoder >= m_dapoEncoders.GetCount())
        return nullptr;
    return m_dapoEncoders[m_iCurrentEncoder]->GetAudioInterface();
}

// The types and the encoder go in together or not at all. With 3 types listed and a third new one
// refused for memory, SetSize(3) drops the two already added.
LStatus XAudioOut::AddEncoder(XDevEncoder* encoder)
{
    if (encoder == nullptr || encoder->GetAudioInterface() == nullptr)
        return LStatus_INVALID_PARAM;
    // A refused growth undoes the types added and leaves the encoder out.
    const int listed = m_daeSignalTypes.GetCount();
    const XIEncoderAudio::CAudioSignalTypeArray& types = encoder->GetAudioInterface()->GetSupportedAudioSignalTypes();
    for (int i = 0; i < types.GetCount(); ++i)
    {
        // Only OUT_OF_MEMORY ends the loop; with any other status it goes on to the next type.
        if (AddSignalType(types[i]) == LStatus_OUT_OF_MEMORY)
        {
            m_daeSignalTypes.SetSize(listed);
            return LStatus_OUT_OF_MEMORY;
        }
    }
    if (!CMArray_TryAdd(m_dapoEncoders, encoder))
    {
        m_daeSignalTypes.SetSize(listed);
        return LStatus_OUT_OF_MEMORY;
    }
    return LStatus_OK;
}

LStatus XAudioOut::AddSignalType(LAudio_SignalType type)
{
    return XSignalTypes_Add(m_daeSignalTypes, type);
}

// Selector, requester and clock are optional: the code that uses them checks for null first. The
// setters refuse null, so a part once set can be replaced but not removed.
LStatus XAudioOut::SetSelector(XDevSelector* selector)
{
    if (selector == nullptr)
        return LStatus_INVALID_PARAM;
    m_poSelector = selector;
    return LStatus_OK;
}

// Set the requester before SetBufferAttributes, because the size is checked against it only when
// one is present.
LStatus XAudioOut::SetRequester(XDevAudioRequesterFpga* requester)
{
    if (requester == nullptr)
        return LStatus_INVALID_PARAM;
    m_poRequester = requester;
    return LStatus_OK;
}

LStatus XAudioOut::SetClock(XDevPixClock* clock)
{
    if (clock == nullptr)
        return LStatus_INVALID_PARAM;
    m_poClock = clock;
    return LStatus_OK;
}

LStatus XAudioOut::GetSignalType(unsigned int index, LAudio_SignalType* type) const
{
    return XSignalTypes_Get(m_daeSignalTypes, index, type);
}

// The first match in the order of adding wins: if encoders 0 and 1 both accept the type, 0 is
// returned. On failure the output index is left untouched.
LStatus XAudioOut::ValidateSignalType(LAudio_SignalType type, unsigned int& encoder) const
{
    for (int i = 0; i < m_dapoEncoders.GetCount(); ++i)
    {
        const XIEncoderAudio* audio = m_dapoEncoders[i]->GetAudioInterface();
        if (audio != nullptr && audio->ValidateAudioSignalType(type))
        {
            encoder = static_cast<unsigned int>(i);
            return LStatus_OK;
        }
    }
    return LStatus_FAIL;
}

// Choosing a type also chooses the encoder that later calls work on. A type no encoder accepts
// changes neither.
LStatus XAudioOut::SetSignalType(LAudio_SignalType type)
{
    if (type == sc_eDefaultSignalType)
    {
        // Without an encoder there is no default to take.
        if (m_dapoEncoders.GetCount() == 0)
            return LStatus_FAIL;
        m_eSignalType = m_dapoEncoders[0]->GetAudioInterface()->GetDefaultAudioSignalType();
        m_iCurrentEncoder = 0;
        return LStatus_OK;
    }
    unsigned int encoder = 0;
    const LStatus status = ValidateSignalType(type, encoder);
    if (status < 0)
        return status;
    m_eSignalType = type;
    m_iCurrentEncoder = static_cast<int>(encoder);
    return LStatus_OK;
}

LStatus XAudioOut::EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format)
{
    XIEncoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    return audio->EnumSupportedAudioFormat(index, format);
}

// Refused while a start is pending or running. The format is checked against the current encoder,
// so pick the signal type first.
LStatus XAudioOut::SetBufferAttributes(LAudioFormat format, unsigned int size)
{
    const XIEncoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    if (m_eState == LAudio_State_START_PENDING || m_eState == LAudio_State_STARTED)
        return LStatus_FAIL;
    const bool sizeAccepted = m_poRequester == nullptr || XDevAudioRequesterFpga::IsSupportedBufferSize(size);
    if (!sizeAccepted || !audio->ValidateAudioFormat(format))
        return LStatus_INVALID_PARAM;
    m_eFormat = format;
    // A new size invalidates the buffer already set: going from 4096 to 8192 asks for IDLE, which
    // clears m_bBufferSet, and SetBuffer is needed again. For the same reason a buffer set before
    // the first attributes is forgotten, since the stored size is still 0. With the size
    // unchanged, a stopped channel stays stopped, because READY is entered only from IDLE.
    const LAudio_State requested = (m_bBufferSet && size == m_uiBufferSize) ? LAudio_State_READY : LAudio_State_IDLE;
    m_uiBufferSize = size;
    UpdateState(requested);
    return LStatus_OK;
}

LStatus XAudioOut::GetBufferAttributes(LAudioFormat& format, unsigned int& size) const
{
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    format = m_eFormat;
    size = m_uiBufferSize;
    return LStatus_OK;
}

// The requester takes the buffer before the lock is held, and its refusal leaves the state alone.
// Outside IDLE the buffer is passed on without a state change.
LStatus XAudioOut::SetBuffer(XBuffer& buffer, unsigned int value, int wait)
{
    LStatus status = LStatus_OK;
    if (m_poRequester != nullptr)
    {
        status = m_poRequester->SetBuffer(buffer, value, wait);
        if (status < 0)
            return status;
    }
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    m_bBufferSet = 1;
    if (m_eState == LAudio_State_IDLE)
        UpdateState(LAudio_State_READY);
    return status;
}

LStatus XAudioOut::Enable()
{
    LAudio_State state = LAudio_State_IDLE;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        state = m_eState;
        // Cleared before the steps run, so that a start reported during an earlier run is not
        // taken for this one.
        m_bRequesterStarted = 0;
    }
    if (state != LAudio_State_READY && state != LAudio_State_STOPPED)
    {
        // Playing or not ready: the output is left disabled.
        Disable();
        return LStatus_FAIL;
    }
    XIEncoderAudio* audio = CurrentAudioSide();
    if (!VLN_ASSERT(audio != nullptr))
    {
        Disable();
        return LStatus_FAIL;
    }
    const LStatus status = EnableSteps(audio);
    if (!VLN_ASSERT(status >= 0))
    {
        // Whatever the state (a restart from 5 included), what the steps
        // started is switched off; the state and its events stay as they were.
        SwitchOff(false);
        m_eSignalType = LAudio_SignalType_INVALID;
        return status;
    }
    OsSpinLockGuard lock(m_roOs, m_poSpinLock);
    UpdateState(LAudio_State_START_PENDING);
    // The requester reads from the moment it is enabled: a first buffer start
    // it reported while the later steps ran moves the output on to playing.
    if (m_bRequesterStarted)
        UpdateState(LAudio_State_STARTED);
    return LStatus_OK;
}

LStatus XAudioOut::EnableSteps(XIEncoderAudio* audio)
{
    LStatus status = LStatus_OK;
    if (m_poClock != nullptr)
    {
        unsigned int hz = 0;
        status = audio->GetClockFreq(m_eFormat, hz);
        if (status < 0)
            return status;
        // The clock takes thousands of hertz: 24576000 becomes 24576.
        status = m_poClock->SetFreq(hz / 1000);
        if (status < 0)
            return status;
    }
    if (m_poRequester != nullptr)
    {
        status = m_poRequester->Init(m_uiBufferSize);
        if (status < 0)
            return status;
        status = m_poRequester->Enable();
        if (status < 0)
            return status;
    }
    if (m_poSelector != nullptr)
    {
        status = m_poSelector->SetSelector();
        if (status < 0)
            return status;
    }
    if (m_eSignalType == LAudio_SignalType_INVALID)
    {
        status = SetSignalType(sc_eDefaultSignalType);
        if (status < 0)
            return status;
        // SetSignalType went back to encoder 0, so the pointer passed in may be out of date. For
        // example, after a run on encoder 1, Disable clears the type but leaves the index at 1.
        audio = CurrentAudioSide();
    }
    return audio->EnableAudio(m_eSignalType, m_eFormat);
}

// If switching off fails, the state and signal type are kept, so the call can be repeated. A call
// while already STOPPED returns before the type is cleared, so a type chosen after the stop
// survives.
LStatus XAudioOut::Disable()
{
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        if (m_eState == LAudio_State_STOPPED)
            return LStatus_OK;
    }
    const LStatus status = SwitchOff(true);
    if (status < 0)
        return status;
    {
        OsSpinLockGuard lock(m_roOs, m_poSpinLock);
        UpdateState(LAudio_State_STOPPED);
    }
    // The next Enable takes the first encoder's default again.
    m_eSignalType = LAudio_SignalType_INVALID;
    return LStatus_OK;
}

// Goes in the reverse order of the start: encoder, requester, clock. With stopAtFailure false each
// step is tried and the first failure is returned; with true, a failing encoder or requester
// leaves the later parts running.
LStatus XAudioOut::SwitchOff(bool stopAtFailure)
{
    XIEncoderAudio* audio = CurrentAudioSide();
    if (audio == nullptr)
        return LStatus_FAIL;
    LStatus first = audio->DisableAudio();
    if (!VLN_ASSERT(first >= 0) && stopAtFailure)
        return first;
    if (m_poRequester != nullptr)
    {
        const LStatus status = m_poRequester->Disable();
        if (!VLN_ASSERT(status >= 0))
        {
            if (stopAtFailure)
                return status;
            if (first >= 0)
                first = status;
        }
    }
    if (m_poClock != nullptr)
    {
        const LStatus status = m_poClock->Disable();
        if (!VLN_ASSERT(status >= 0) && first >= 0)
            first = status;
    }
    return first;
}

// The caller must hold the spin lock. A transition that is not allowed is dropped silently, so
// callers may ask without checking first. The new state is stored before its events go out, and
// the specific event precedes STATE_CHANGED.
void XAudioOut::UpdateState(LAudio_State state)
{
    const LAudio_State current = m_eState;
    switch (state)
    {
        case LAudio_State_IDLE:
            // The flag is cleared even when the channel is already idle, though no event is sent
            // then.
            m_bBufferSet = 0;
            m_eState = LAudio_State_IDLE;
            if (current != LAudio_State_IDLE)
                PublishEvent(LAudioOut_Event_STATE_CHANGED);
            return;
        case LAudio_State_READY:
            if (current != LAudio_State_IDLE || !m_bBufferSet || m_eFormat == LAudioFormat_Invalid ||
                m_uiBufferSize == 0)
                return;
            m_eState = LAudio_State_READY;
            PublishEvent(LAudioOut_Event_STATE_CHANGED);
            return;
        case LAudio_State_START_PENDING:
            if (current != LAudio_State_READY && current != LAudio_State_STOPPED)
                return;
            m_eState = LAudio_State_START_PENDING;
            PublishEvent(LAudioOut_Event_START_PENDING);
            PublishEvent(LAudioOut_Event_STATE_CHANGED);
            return;
        case LAudio_State_STARTED:
            if (current != LAudio_State_START_PENDING)
                return;
            m_eState = LAudio_State_STARTED;
            PublishEvent(LAudioOut_Event_STARTED);
            PublishEvent(LAudioOut_Event_STATE_CHANGED);
            return;
        case LAudio_State_STOPPED:
            if (current != LAudio_State_START_PENDING && current != LAudio_State_STARTED)
                return;
            m_eState = LAudio_State_STOPPED;
            PublishEvent(LAudioOut_Event_STOPPED);
            PublishEvent(LAudioOut_Event_STATE_CHANGED);
            return;
    }
}

void XAudioOut::HandleRequesterEvent(LAudioOut_Event event)
{
    switch (event)
    {
        case LAudioOut_Event_STARTED:
        {
            OsSpinLockGuard lock(m_roOs, m_poSpinLock);
            // Recorded even if the state refuses STARTED, so that Enable can pick up a start that
            // came early.
            m_bRequesterStarted = 1;
            UpdateState(LAudio_State_STARTED);
            return;
        }
        case LAudioOut_Event_OUT_OF_BUFFER:
            PublishEvent(LAudioOut_Event_OUT_OF_BUFFER);
            return;
        default:
            OsServices::WriteMsg("XAudioOut: Unhandled event from audio requester: %d", static_cast<int>(event));
            return;
    }
}

// The channel pointer must have been registered as an XAudioOut*, since the cast back from void*
// makes no adjustment for a base class.
void XAudioOut::RequesterEventCallback(void* channel, LAudioOut_Event event)
{
    if (channel != nullptr)
        static_cast<XAudioOut*>(channel)->HandleRequesterEvent(event);
}

// Without an event manager events are dropped, but the state still advances.
void XAudioOut::PublishEvent(LAudioOut_Event event)
{
    if (m_poEventMgr != nullptr)
        m_poEventMgr->EventNotification(this, event);
}
