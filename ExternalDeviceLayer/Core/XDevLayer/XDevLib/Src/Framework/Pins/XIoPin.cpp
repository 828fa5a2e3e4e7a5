/*
 * Gives one thread at a time the use of an I/O pin, through numbered sessions that the same thread
 * may nest. AcquireIOPin hands out the session number, the calls that take a session expect it
 * back, and each successful acquire needs its own ReleaseIOPin. The session mutex guards only the
 * owner, number and nesting count for short moments; the pin itself stays taken through the count.
 * XIoPinCtrl builds on this to drive a pin to an enable or disable level, one session per call.
 */
#include "XIoPin.h"

#include "VlnAssert.h"

XIoPin::XIoPin(OsServices& os, const CMString& name)
    : m_poOsServices(&os), m_hSessionMutex(nullptr), m_hDiagnosticsMutex(nullptr), m_ulOwnerThreadId(0),
      m_uiSessionId(0), m_iNestingCount(0), m_eInterruptPolarity(ePolarityActiveLow), m_oName(name),
      m_poLastAcquireTrace(nullptr), m_poLastFailureTrace(nullptr)
{
    if (!os.Mutex_Create(m_hSessionMutex))
    {
        // A null handle marks the mutex as missing: the session methods test it and refuse, and
        // the destructor skips it.
        m_hSessionMutex = nullptr;
        m_bIsValid = 0;
    }
    if (!os.Mutex_Create(m_hDiagnosticsMutex))
    {
        m_hDiagnosticsMutex = nullptr;
        m_bIsValid = 0;
    }
    // The stack traces serve diagnostics only, so a pin without them stays valid and their users
    // test for null.
    if (!OsServices::StackTrace_Create(m_poLastAcquireTrace))
        m_poLastAcquireTrace = nullptr;
    if (!OsServices::StackTrace_Create(m_poLastFailureTrace))
        m_poLastFailureTrace = nullptr;
}

XIoPin::~XIoPin()
{
    if (m_hSessionMutex != nullptr)
        m_poOsServices->Mutex_Destroy(m_hSessionMutex);
    if (m_hDiagnosticsMutex != nullptr)
        m_poOsServices->Mutex_Destroy(m_hDiagnosticsMutex);
    if (m_poLastAcquireTrace != nullptr)
        OsServices::StackTrace_Destroy(m_poLastAcquireTrace);
    if (m_poLastFailureTrace != nullptr)
        OsServices::StackTrace_Destroy(m_poLastFailureTrace);
}

// Only records the polarity. XIoPinExpPCA6408 calls this after its register write succeeded, so
// the recorded value follows the hardware.
LStatus XIoPin::SetInterruptPolarity(EPinsInterruptPolarity polarity)
{
    m_eInterruptPolarity = polarity;
    return LStatus_OK;
}

LStatus XIoPin::GetInterruptPolarity(EPinsInterruptPolarity& polarity) const
{
    polarity = m_eInterruptPolarity;
    return LStatus_OK;
}

// The base pin has no interrupt support; this and the next four methods refuse until a derived pin
// overrides them.
LStatus XIoPin::SetInterruptState(int)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoPin::GetInterruptState(int&) const
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoPin::SetInterruptCallBack(PFNInterruptCallBack, void*, int)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoPin::AddInterruptHandler(XInterruptMgr&)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoPin::RemoveInterruptHandler()
{
    return LStatus_UNSUPPORTED;
}

unsigned int XIoPin::GenerateIoPinSessionId()
{
    // 0 means "no session": draw again.
    unsigned int id = OsServices::GetRandom();
    while (id == 0)
        id = OsServices::GetRandom();
    return id;
}

bool XIoPin::IsSessionValid(unsigned int session) const
{
    // A free pin holds session number 0, so without this test a caller with no session would pass
    // as the owner.
    if (session == 0 || m_hSessionMutex == nullptr)
        return false;
    OsMutexGuard guard(*m_poOsServices, m_hSessionMutex, sc_uiInfinite);
    return session == m_uiSessionId;
}

int XIoPin::AcquireIOPin(unsigned int& session, unsigned int timeoutMs)
{
    if (m_hSessionMutex == nullptr)
        return 0;
    const uint64_t self = OsServices::GetCurrentThreadId();
    {
        OsMutexGuard guard(*m_poOsServices, m_hSessionMutex, sc_uiInfinite);
        // The owning thread gets its running session again at once; waiting below would block it
        // on itself until the time-out.
        if (m_iNestingCount > 0 && OsServices::IsThreadIdEqual(m_ulOwnerThreadId, self))
        {
            session = m_uiSessionId;
            ++m_iNestingCount;
            if (m_poLastAcquireTrace != nullptr)
                OsServices::StackTrace_Save(m_poLastAcquireTrace);
            return 1;
        }
    }

    // A time-out of 0 tries once.
    const uint64_t deadline = OsServices::GetTimeInMs() + static_cast<uint64_t>(timeoutMs);
    // Each try takes the mutex anew and drops it before sleeping, so that the owner can get in to
    // release the pin. The pin is tried before the clock is read, which is why even an expired
    // deadline allows one attempt.
    for (;;)
    {
        {
            OsMutexGuard guard(*m_poOsServices, m_hSessionMutex, sc_uiInfinite);
            if (m_iNestingCount == 0)
            {
                m_uiSessionId = GenerateIoPinSessionId();
                m_ulOwnerThreadId = self;
                m_iNestingCount = 1;
                session = m_uiSessionId;
                if (m_poLastAcquireTrace != nullptr)
                    OsServices::StackTrace_Save(m_poLastAcquireTrace);
                return 1;
            }
        }
        if (OsServices::GetTimeInMs() >= deadline)
            break;
        m_poOsServices->SleepMilliSeconds(0);
    }

    // The owner is copied under the mutex for the report below. It may already differ from the
    // thread that blocked the last try, and is 0 if the pin has been released since.
    uint64_t owner;
    {
        OsMutexGuard guard(*m_poOsServices, m_hSessionMutex, sc_uiInfinite);
        owner = m_ulOwnerThreadId;
    }
    // A separate mutex guards the report, so the slow printing does not hold up threads that
    // acquire or release the pin.
    OsMutexGuard diagnostics(*m_poOsServices, m_hDiagnosticsMutex, 20000);
    OsServices::WriteErrorMsg("Fail to Acquire Io [%s] for thread %d\n", static_cast<const char*>(m_oName),
                              static_cast<int>(self));
    if (m_poLastFailureTrace != nullptr)
    {
        OsServices::StackTrace_Save(m_poLastFailureTrace);
        OsServices::StackTrace_Print(m_poLastFailureTrace);
    }
    OsServices::WriteErrorMsg("Last open Io [%s] for thread %d\n", static_cast<const char*>(m_oName),
                              static_cast<int>(owner));
    if (m_poLastAcquireTrace != nullptr)
        OsServices::StackTrace_Print(m_poLastAcquireTrace);
    return 0;
}

// Ownership is checked by session number, not by thread. A wrong number returns 0 and leaves the
// owner's session untouched.
int XIoPin::ReleaseIOPin(unsigned int session)
{
    if (m_hSessionMutex == nullptr)
        return 0;
    OsMutexGuard guard(*m_poOsServices, m_hSessionMutex, sc_uiInfinite);
    int result = 0;
    if (session != m_uiSessionId)
    {
        OsServices::WriteErrorMsg("XIoPin::%s | Expected ID = 0x%08X | Received ID = 0x%08X \n", "ReleaseIOPin",
                                  m_uiSessionId, session);
    }
    else if (m_iNestingCount > 0)
    {
        --m_iNestingCount;
        result = 1;
    }
    // After two nested acquires the first release takes the count from 2 to 1 and the session
    // stays valid; the second reaches 0 and clears it. Releasing session 0 on a free pin matches
    // the number but still returns 0.
    if (m_iNestingCount == 0)
    {
        m_uiSessionId = 0;
        m_ulOwnerThreadId = 0;
    }
    return result;
}

// Reads the level in a session of its own, which nests if the calling thread already holds the
// pin. The wait for another thread uses sc_uiInfinite.
LStatus XIoPin::GetState(EPinState& state)
{
    unsigned int session = 0;
    if (!VLN_ASSERT(AcquireIOPin(session, sc_uiInfinite) != 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(session != 0))
        return LStatus_FAIL;
    LStatus status = GetState(session, state);
    VLN_ASSERT(status >= 0);
    VLN_ASSERT(ReleaseIOPin(session) != 0);
    return status;
}

// Judges by the present level alone: a low pin with active low polarity is pending, a high one is
// not. A pulse that has already ended is not seen.
LStatus XIoPin::IsInterruptPending(int& pending)
{
    EPinState level = eStateLow;
    LStatus status = GetState(level);
    if (!VLN_ASSERT(status >= 0))
        return status;
    EPinsInterruptPolarity polarity = ePolarityActiveLow;
    GetInterruptPolarity(polarity);
    // With both polarities no single level tells pending from idle, so there is no answer to give
    // and pending stays unset.
    if (polarity == ePolarityBoth)
    {
        VLN_ASSERT(false);
        return LStatus_UNSUPPORTED;
    }
    if (polarity == ePolarityActiveHigh)
        pending = level == eStateHigh ? 1 : 0;
    else
        pending = level == eStateLow ? 1 : 0;
    return LStatus_OK;
}

// ---------------------------------------------------------------------------

XIoPinCtrl::XIoPinCtrl(XIoPin& pin, XIoPin::EPinState enable, XIoPin::EPinState disable)
    : m_poPin(&pin), m_eEnableState(enable), m_eDisableState(disable)
{
    // With equal levels Enable and Disable would do the same and IsPowerEnable could not tell them
    // apart.
    if (!VLN_ASSERT(enable != disable))
        m_bIsValid = 0;
}

LStatus XIoPinCtrl::Enable()
{
    return Drive(m_eEnableState);
}

LStatus XIoPinCtrl::Disable()
{
    return Drive(m_eDisableState);
}

LStatus XIoPinCtrl::Drive(XIoPin::EPinState state)
{
    unsigned int session = 0;
    if (!VLN_ASSERT(m_poPin->AcquireIOPin(session, XIoPin::sc_uiInfinite) != 0))
        return LStatus_TIMEOUT;
    if (!VLN_ASSERT(session != 0))
        return LStatus_FAIL;
    LStatus status = m_poPin->SetDirection(session, XIoPin::eDirectionOutput);
    // The level is written only if the direction was set, but the release below runs in either
    // case, or the pin would stay taken.
    if (VLN_ASSERT(status >= 0))
    {
        status = m_poPin->SetState(session, state);
        VLN_ASSERT(status >= 0);
    }
    // A failed release turns a success into LStatus_FAIL but does not hide an earlier error.
    if (!VLN_ASSERT(m_poPin->ReleaseIOPin(session) != 0) && status >= 0)
        status = LStatus_FAIL;
    return status >= 0 ? LStatus_OK : status;
}

int XIoPinCtrl::IsPowerEnable() const
{
    unsigned int session = 0;
    if (!VLN_ASSERT(m_poPin->AcquireIOPin(session, XIoPin::sc_uiInfinite) != 0))
        return 0;
    XIoPin::EPinState level = XIoPin::eStateLow;
    LStatus status = m_poPin->GetState(session, level);
    VLN_ASSERT(status >= 0);
    m_poPin->ReleaseIOPin(session);
    // A failed read also gives 0, so 0 does not prove that the pin is at its disable level.
    return status >= 0 && level == m_eEnableState ? 1 : 0;
}
