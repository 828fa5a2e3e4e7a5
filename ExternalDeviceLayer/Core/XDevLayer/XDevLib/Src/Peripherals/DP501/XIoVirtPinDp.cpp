/*
 * Presents the transmitter's sink detection as an input pin whose level is a stored value, not a
 * sampled line. The transmitter's detection and interrupt handling set that level, and the latter
 * calls Notify, which passes it to the event manager and then to the registered callback. GetState
 * and SetInterruptState first make sure the chip is powered, under the transmitter's mutex.
 */
#include "XIoVirtPinDp.h"

#include "VlnAssert.h"
#include "XDevEncoderDP501.h"
#include "XDevEncoderDP501Private.h"
#include "XEventNotificationMgr.h"
#include "XServices.h"
#include "XServicesCore.h"

XIoVirtPinDp::XIoVirtPinDp(OsServices& os, const CMString& name, XDevEncoderDP501& transmitter)
    : XIoPin(os, name), m_poTransmitter(&transmitter), m_bEventEnable(0), m_eState(eStateLow),
      m_pfnCallBack(nullptr), m_pvCallBackArg(nullptr)
{
}

LStatus XIoVirtPinDp::SetState(unsigned int, EPinState)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoVirtPinDp::GetState(unsigned int session, EPinState& state) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    DP501_LOCK(*m_poTransmitter);
    int poweredHere = 0;
    VLN_STEP(m_poTransmitter->PowerPreamble(poweredHere));
    // InitPowerOn runs only if the preamble did the powering; a chip that was already on is not
    // set up again.
    if (poweredHere)
        VLN_STEP(m_poTransmitter->InitPowerOn(nullptr));
    state = m_eState.load();
    return LStatus_OK;
}

LStatus XIoVirtPinDp::SetDirection(unsigned int, EPinDirection)
{
    return LStatus_UNSUPPORTED;
}

LStatus XIoVirtPinDp::GetDirection(unsigned int session, EPinDirection& direction) const
{
    if (!IsSessionValid(session))
        return LStatus_FAIL;
    direction = eDirectionInput;
    return LStatus_OK;
}

LStatus XIoVirtPinDp::SetInterruptState(int enable)
{
    DP501_LOCK(*m_poTransmitter);
    int poweredHere = 0;
    VLN_STEP(m_poTransmitter->PowerPreamble(poweredHere));
    if (poweredHere)
        VLN_STEP(m_poTransmitter->InitPowerOn(nullptr));
    m_bEventEnable = enable;
    return LStatus_OK;
}

LStatus XIoVirtPinDp::GetInterruptState(int& enabled) const
{
    enabled = m_bEventEnable.load();
    return LStatus_OK;
}

LStatus XIoVirtPinDp::SetInterruptCallBack(PFNInterruptCallBack callback, void* userData, int deferred)
{
    VLN_ASSERT(deferred != 0);
    DP501_LOCK(*m_poTransmitter);
    // Callback and argument change together under the mutex, so the interrupt handling never pairs
    // a new function with an old argument.
    m_pfnCallBack = callback;
    m_pvCallBackArg = userData;
    return LStatus_OK;
}

LStatus XIoVirtPinDp::AddInterruptHandler(XInterruptMgr&)
{
    VLN_ASSERT(!"the line's events come from the transmitter's handling");
    return LStatus_OK;
}

LStatus XIoVirtPinDp::RemoveInterruptHandler()
{
    VLN_ASSERT(!"the line's events come from the transmitter's handling");
    return LStatus_OK;
}

void XIoVirtPinDp::Notify()
{
    // While events are off, changes are dropped and not queued; GetState still gives the current
    // level.
    if (!m_bEventEnable)
        return;
    XServices* services = m_poTransmitter->m_poServices;
    if (services != nullptr && services->m_poServicesCore != nullptr && services->m_poServicesCore->m_poEventMgr)
        services->m_poServicesCore->m_poEventMgr->EventNotification(this, static_cast<unsigned int>(m_eState.load()));
    if (m_pfnCallBack != nullptr)
    {
        const EPinState state = m_eState.load();
        // The interrupt handling calls this with the driver mutex held, so a slow callback delays
        // other users of the driver.
        m_pfnCallBack(m_pvCallBackArg, *this, state);
    }
}
