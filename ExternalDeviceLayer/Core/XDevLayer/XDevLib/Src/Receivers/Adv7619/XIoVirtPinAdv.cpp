/*
 * Presents two lines of the receiver as ordinary pins: an input whose level is a stored state, and
 * the hot-plug output, which is driven through the receiver driver. Notify passes the input's
 * stored level first to the event manager and then to the registered callback, provided interrupts
 * are switched on. The output has the receiver initialised before it sets a level.
 */
#include "XIoVirtPinAdv.h"

#include "VlnAssert.h"
#include "XDevDecoderAdv7619.h"
#include "XEventNotificationMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

XIoVirtPinAdv::XIoVirtPinAdv(XDevDecoderAdv7619& driver, OsServices& os, const CMString& name)
    : XIoPin(os, name), m_poDriver(&driver), m_iInterruptState(0), m_eState(eStateLow), m_pfnCallBack(nullptr),
      m_pvCallBackData(nullptr)
{
}

LStatus XIoVirtPinAdv::SetState(unsigned int, EPinState)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoVirtPinAdv::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // The stored level is returned, without any access to the chip.
    state = m_eState.load();
    return LStatus_OK;
}

LStatus XIoVirtPinAdv::SetDirection(unsigned int, EPinDirection)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoVirtPinAdv::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    direction = eDirectionInput;
    return LStatus_OK;
}

LStatus XIoVirtPinAdv::SetInterruptState(int enable)
{
    // This is only a flag that Notify tests; no hardware interrupt is switched here.
    m_iInterruptState = enable;
    return LStatus_OK;
}

LStatus XIoVirtPinAdv::GetInterruptState(int& enabled) const
{
    enabled = m_iInterruptState.load();
    return LStatus_OK;
}

LStatus XIoVirtPinAdv::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred)
{
    // The handler always runs deferred; an immediate callback cannot be had.
    VLN_ASSERT(deferred != 0);
    m_pfnCallBack = callback;
    m_pvCallBackData = userData;
    return LStatus_OK;
}

LStatus XIoVirtPinAdv::AddInterruptHandler(XInterruptMgr&)
{
    // A negated string literal is false, so the assertion fires on every call, yet the status lets
    // the caller carry on.
    VLN_ASSERT(!"the line's events come from the receiver's interrupt handler");
    return LStatus_OK;
}

LStatus XIoVirtPinAdv::RemoveInterruptHandler()
{
    VLN_ASSERT(!"the line's events come from the receiver's interrupt handler");
    return LStatus_OK;
}

void XIoVirtPinAdv::Notify()
{
    // An event that arrives while the line is switched off is dropped, not kept for later.
    if (m_iInterruptState.load() == 0)
        return;
    // Loaded once, so that the event manager and the callback see the same level even if it
    // changes meanwhile.
    const EPinState state = m_eState.load();
    XServicesCore* core = m_poDriver->GetServices().m_poServicesCore;
    // Without a core or an event manager only this notification is skipped; the callback still
    // runs.
    if (core != nullptr && core->m_poEventMgr != nullptr)
        core->m_poEventMgr->EventNotification(this, static_cast<unsigned int>(state));
    if (m_pfnCallBack != nullptr)
        m_pfnCallBack(m_pvCallBackData, *this, state);
}

XIoHpdOutAdv::XIoHpdOutAdv(XDevDecoderAdv7619& driver, OsServices& os, const CMString& name)
    : XIoPin(os, name), m_poDriver(&driver)
{
}

LStatus XIoHpdOutAdv::SetState(unsigned int session, EPinState state)
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    // Hot-plug is a chip register, so the receiver must be initialised before the write.
    const LStatus init = m_poDriver->InitIfNeeded();
    if (!VLN_ASSERT(init >= 0))
        return init;
    // Any state other than high drives the line low.
    return m_poDriver->SetHPD(state == eStateHigh ? 1 : 0);
}

LStatus XIoHpdOutAdv::GetState(unsigned int, EPinState&) const
{
    VLN_ASSERT(!"the hot-plug output's level lives in the chip");
    return LStatus_UNSUPPORTED;
}

LStatus XIoHpdOutAdv::SetDirection(unsigned int, EPinDirection)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoHpdOutAdv::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    direction = eDirectionOutput;
    return LStatus_OK;
}
