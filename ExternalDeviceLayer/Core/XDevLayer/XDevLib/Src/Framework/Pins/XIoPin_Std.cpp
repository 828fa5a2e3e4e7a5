#include "XIoPin_Std.h"

#include "VlnAssert.h"
#include "XDevIoAccess.h"
#include "XEventNotificationMgr.h"
#include "XInterruptMgr.h"

#include <mutex>

namespace
{

// Handler records a manager would not give back at teardown (it refuses while
// enabled): kept, disabled and detached from their pins, so that the manager
// never holds freed memory.
std::mutex sg_oOrphanLock;
CMArray<XInterruptHandler*, XInterruptHandler* const&>& Orphans()
{
    // Never destroyed: the records must outlive every manager.
    static CMArray<XInterruptHandler*, XInterruptHandler* const&>* s_pdapoOrphans =
        new CMArray<XInterruptHandler*, XInterruptHandler* const&>;
    return *s_pdapoOrphans;
}

} // namespace

XIoPinStd::XIoPinStd(OsServices& os, XEventNotificationMgr& eventMgr, const CMString& name, XDevIoAccessStd& access,
                     unsigned int reg, unsigned int outputMask, unsigned int inputMask, unsigned int directionMask,
                     unsigned int interruptEnableMask, XInterruptHandler::EInterruptType type, unsigned int source)
    : XIoPin(os, name), m_poAccess(&access), m_uiRegister(reg), m_uiOutputMask(outputMask), m_uiInputMask(inputMask),
      m_uiDirectionMask(directionMask), m_uiInterruptEnableMask(interruptEnableMask), m_poInterruptMgr(nullptr),
      m_eInterruptType(type), m_uiSource(source), m_poHandler(nullptr), m_poEventMgr(&eventMgr), m_pfnCallBack(nullptr),
      m_pvUserData(nullptr), m_hInterruptStateMutex(nullptr), m_bInterruptRequested(0)
{
    if (!os.Mutex_Create(m_hInterruptStateMutex))
    {
        m_hInterruptStateMutex = nullptr;
        m_bIsValid = 0;
    }
}

XIoPinStd::~XIoPinStd()
{
    if (m_hInterruptStateMutex != nullptr)
        m_poOsServices->Mutex_Destroy(m_hInterruptStateMutex);
    m_hInterruptStateMutex = nullptr;
    if (m_poHandler == nullptr)
        return;
    if (m_poInterruptMgr != nullptr)
    {
        // Stop the handler first: after this no callback of it runs, so the
        // manager can be asked to forget it.
        m_poInterruptMgr->DisableHandler(m_poHandler);
        if (m_poInterruptMgr->RemoveHandler(m_poHandler) != 0)
        {
            // The manager refuses changes while it is enabled: leave it a
            // disabled record that reaches no pin rather than freed memory.
            VLN_ASSERT(false);
            m_poHandler->m_pvUserObject = nullptr;
            m_poHandler->m_pfnCallback = nullptr;
            std::lock_guard<std::mutex> lock(sg_oOrphanLock);
            // Listed only to keep the record reachable; a refused growth
            // leaves it unlisted, and never freed all the same: still safe.
            Orphans().Add(m_poHandler);
            m_poHandler = nullptr;
            return;
        }
    }
    delete m_poHandler;
    m_poHandler = nullptr;
}

XIoPin::EPinState XIoPinStd::LevelOf(unsigned int value) const
{
    unsigned int mask;
    if (m_uiDirectionMask != 0)
        mask = (value & m_uiDirectionMask) != 0 ? m_uiOutputMask : m_uiInputMask;
    else
        mask = m_uiInputMask != 0 ? m_uiInputMask : m_uiOutputMask;
    return mask != 0 && (value & mask) == mask ? eStateHigh : eStateLow;
}

LStatus XIoPinStd::SetState(unsigned int session, EPinState state)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_uiOutputMask != 0))
        return LStatus_FAIL;
    unsigned int value;
    if (state == eStateHigh)
        value = m_uiOutputMask | m_uiDirectionMask;
    else if (state == eStateLow)
        value = m_uiDirectionMask;
    else
    {
        VLN_ASSERT(false);
        return LStatus_FAIL;
    }
    return m_poAccess->WriteValue(m_uiRegister, m_uiOutputMask | m_uiDirectionMask, value) < 0 ? LStatus_FAIL
                                                                                               : LStatus_OK;
}

LStatus XIoPinStd::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    unsigned int value = 0;
    if (m_poAccess->ReadValue(m_uiRegister, m_uiInputMask | m_uiDirectionMask | m_uiOutputMask, value) < 0)
        return LStatus_FAIL;
    state = LevelOf(value);
    return LStatus_OK;
}

LStatus XIoPinStd::SetDirection(unsigned int session, EPinDirection direction)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_uiDirectionMask != 0))
        return LStatus_FAIL;
    const unsigned int value = direction == eDirectionOutput ? m_uiDirectionMask : 0;
    return m_poAccess->WriteValue(m_uiRegister, m_uiDirectionMask, value) < 0 ? LStatus_FAIL : LStatus_OK;
}

LStatus XIoPinStd::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    if (m_uiDirectionMask != 0)
    {
        unsigned int value = 0;
        if (m_poAccess->ReadValue(m_uiRegister, m_uiDirectionMask, value) < 0)
            return LStatus_FAIL;
        direction = value != 0 ? eDirectionOutput : eDirectionInput;
    }
    else
    {
        direction = m_uiOutputMask != 0 ? eDirectionOutput : eDirectionInput;
    }
    return LStatus_OK;
}

LStatus XIoPinStd::AddInterruptHandler(XInterruptMgr& manager)
{
    if (!VLN_ASSERT(m_eInterruptType != sc_eNoInterrupt))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_poHandler == nullptr))
        return LStatus_FAIL;
    m_poInterruptMgr = &manager;
    XInterruptHandler* handler = new XInterruptHandler(&XIoPinStd::OnInterrupt, this, m_eInterruptType, m_uiSource, 1);
    if (manager.AddHandler(handler) != 0)
    {
        delete handler;
        return LStatus_FAIL;
    }
    m_poHandler = handler;
    OsMutexGuard guard(*m_poOsServices, m_hInterruptStateMutex, sc_uiInfinite);
    m_bInterruptRequested = 0;
    return LStatus_OK;
}

LStatus XIoPinStd::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred)
{
    if (!VLN_ASSERT(m_eInterruptType != sc_eNoInterrupt))
        return LStatus_UNSUPPORTED;
    if (m_poHandler == nullptr)
        return LStatus_FAIL;
    if (!VLN_ASSERT(m_poHandler->m_bIsEnabled.load() == 0))
        return LStatus_FAIL;
    m_poHandler->m_bIsDeferred = deferred;
    m_pfnCallBack = callback;
    m_pvUserData = userData;
    return LStatus_OK;
}

LStatus XIoPinStd::SetInterruptState(int enable)
{
    if (!VLN_ASSERT(m_eInterruptType != sc_eNoInterrupt))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_poInterruptMgr != nullptr))
        return LStatus_FAIL;
    if (m_poHandler == nullptr)
        return LStatus_FAIL;
    {
        OsMutexGuard guard(*m_poOsServices, m_hInterruptStateMutex, sc_uiInfinite);
        m_bInterruptRequested = enable ? 1 : 0;
        // Switching on waits for nothing: made under the mutex, so that a
        // re-arm never meets it halfway.
        if (enable)
            return SwitchOnLocked();
    }
    // Switching off waits for the pin's running callbacks as the manager's
    // DisableHandler does from this thread (from a pass's callback, for
    // none), and they may switch this pin themselves: the handler is
    // disabled with the mutex released.
    // A re-arm from here on finds the request off.
    m_poInterruptMgr->DisableHandler(m_poHandler);
    OsMutexGuard guard(*m_poOsServices, m_hInterruptStateMutex, sc_uiInfinite);
    // A switch-on made since the disable (a callback's, during the wait) is
    // the later one and has written its bit: it stands. Otherwise this
    // switch-off is, also over a switch-on whose handler it disabled.
    if (m_poHandler->m_bIsEnabled.load() != 0)
        return LStatus_OK;
    m_bInterruptRequested = 0;
    return WriteInterruptEnable(0);
}

LStatus XIoPinStd::SwitchOnLocked()
{
    m_poInterruptMgr->EnableHandler(m_poHandler);
    return WriteInterruptEnable(1);
}

LStatus XIoPinStd::WriteInterruptEnable(int enable)
{
    if (m_uiInterruptEnableMask == 0)
        return LStatus_OK;
    return m_poAccess->WriteValue(m_uiRegister, m_uiInterruptEnableMask, enable ? m_uiInterruptEnableMask : 0) < 0
               ? LStatus_FAIL
               : LStatus_OK;
}

int XIoPinStd::RearmInterrupt()
{
    if (m_eInterruptType == sc_eNoInterrupt || m_poInterruptMgr == nullptr)
        return 0;
    OsMutexGuard guard(*m_poOsServices, m_hInterruptStateMutex, sc_uiInfinite);
    if (m_poHandler == nullptr || !m_bInterruptRequested || m_poHandler->m_bIsEnabled.load() != 0)
        return 0;
    return SwitchOnLocked() < 0 ? LStatus_FAIL : 1;
}

LStatus XIoPinStd::GetInterruptState(int& enabled) const
{
    if (!VLN_ASSERT(m_eInterruptType != sc_eNoInterrupt))
        return LStatus_UNSUPPORTED;
    if (m_poHandler == nullptr)
        return LStatus_FAIL;
    enabled = m_poHandler->m_bIsEnabled.load() != 0 ? 1 : 0;
    return LStatus_OK;
}

LStatus XIoPinStd::RemoveInterruptHandler()
{
    if (!VLN_ASSERT(m_eInterruptType != sc_eNoInterrupt))
        return LStatus_UNSUPPORTED;
    if (m_uiInterruptEnableMask == 0)
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_poInterruptMgr != nullptr))
        return LStatus_UNSUPPORTED;
    if (m_poHandler == nullptr || m_poInterruptMgr->RemoveHandler(m_poHandler) != 0)
        return LStatus_FAIL;
    OsMutexGuard guard(*m_poOsServices, m_hInterruptStateMutex, sc_uiInfinite);
    delete m_poHandler;
    m_poHandler = nullptr;
    m_bInterruptRequested = 0;
    return LStatus_OK;
}

LStatus XIoPinStd::GetAccessInfo(unsigned int& reg, unsigned int& outputMask, unsigned int& inputMask,
                                 unsigned int& directionMask) const
{
    reg = m_uiRegister;
    outputMask = m_uiOutputMask;
    inputMask = m_uiInputMask;
    directionMask = m_uiDirectionMask;
    return LStatus_OK;
}

int32_t XIoPinStd::OnInterrupt(XInterruptHandler& handler)
{
    XIoPinStd* pin = static_cast<XIoPinStd*>(handler.m_pvUserObject);
    if (pin != nullptr)
        pin->OnInterrupt();
    return 1;
}

LStatus XIoPinStd::OnInterrupt()
{
    unsigned int value = 0;
    LStatus status = m_poAccess->ReadValue(m_uiRegister, m_uiInputMask | m_uiDirectionMask | m_uiOutputMask, value);
    if (status < 0)
        return status;
    EPinState level;
    if (m_uiDirectionMask != 0)
    {
        const unsigned int mask = (value & (m_uiInputMask | m_uiOutputMask)) == 0 ? m_uiOutputMask : m_uiInputMask;
        level = mask != 0 && (value & mask) == mask ? eStateHigh : eStateLow;
    }
    else
    {
        level = LevelOf(value);
    }
    m_poEventMgr->EventNotification(this, static_cast<unsigned int>(level));
    if (m_pfnCallBack != nullptr)
        return static_cast<LStatus>(m_pfnCallBack(m_pvUserData, *this, level));
    return LStatus_OK;
}
