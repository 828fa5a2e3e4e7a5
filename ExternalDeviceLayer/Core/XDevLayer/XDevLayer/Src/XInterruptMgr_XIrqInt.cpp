// Interrupt manager over a host interrupt interface.
#include "XInterruptMgr_XIrqInt.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"

// Takes over irq, which the destructor deletes. The assertions only report a bad argument and
// construction goes on, so the handler methods test the same pointers again before using them.
XInterruptMgr_XIrqInt::XInterruptMgr_XIrqInt(OsServices& os, const tagXIrqInt& host, void* userData, XInterruptIrq* irq,
                                             XInterruptAlgo* algo)
    : XInterruptMgr(eTypeHostInterface, os, algo), m_oHost(host), m_pvHostUserData(userData), m_poIrq(irq)
{
    VLN_ASSERT(irq != nullptr);
    VLN_ASSERT(host.pfnRegister != nullptr && host.pfnUnregister != nullptr && host.pfnEnable != nullptr &&
               host.pfnDisable != nullptr);
    VLN_ASSERT(userData != nullptr);
}

XInterruptMgr_XIrqInt::~XInterruptMgr_XIrqInt()
{
    delete m_poIrq;
}

// Compares by address and returns the position or -1. AddHandler uses it to refuse a duplicate,
// RemoveHandler to find the entry to drop.
int XInterruptMgr_XIrqInt::FindHandler(const XInterruptHandler* handler) const
{
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
    {
        if (m_dapoHandlers[i] == handler)
            return i;
    }
    return -1;
}

// The base class answers first, and any status but LStatus_UNSUPPORTED is final; that one status
// hands the work to the host path below. The other handler methods follow the same pattern.
int XInterruptMgr_XIrqInt::AddHandler(XInterruptHandler* handler)
{
    int result = XInterruptMgr::AddHandler(handler);
    if (result != LStatus_UNSUPPORTED)
        return result;
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_UNSUPPORTED;
    // Set before the host registration because XInterruptReceive finds its manager through this
    // pointer, and a delivery may come as soon as the host knows the handler.
    handler->m_poInterruptMgr = this;
    if (!VLN_ASSERT(m_poIrq != nullptr && m_oHost.pfnRegister != nullptr && m_pvHostUserData != nullptr))
        return LStatus_FAIL;
    // A handler is registered with the host once.
    if (!VLN_ASSERT(FindHandler(handler) < 0))
        return LStatus_FAIL;
    // These presets reach the host unchanged for a type the translator has no group for, since
    // XInterruptIrq_Kv5 reports success without writing them.
    tagIntrType group = eIntrTypeNone;
    unsigned int bits = 0;
    if (!m_poIrq->XInterrupt2IrqInt(handler->m_eType, handler->m_uiSource, group, bits))
        return LStatus_FAIL;
    uint64_t registration = 0;
    // The handler itself is the callback context, which XInterruptReceive casts back, so it must
    // stay alive until it is unregistered.
    if (!VLN_ASSERT(m_oHost.pfnRegister(m_pvHostUserData, group, bits, &XInterruptReceive, handler, &registration) !=
                    0))
        return LStatus_FAIL;
    // Unlisted, the handler could never be removed: its registration is undone.
    if (!CMArray_TryAdd(m_dapoHandlers, handler))
    {
        if (m_oHost.pfnUnregister != nullptr)
            m_oHost.pfnUnregister(registration);
        return LStatus_OUT_OF_MEMORY;
    }
    // A non-zero registration is what the remove, enable and disable methods take as proof that
    // the handler is known to the host.
    handler->m_uiHostRegistration = registration;
    return LStatus_OK;
}

int XInterruptMgr_XIrqInt::RemoveHandler(XInterruptHandler* handler)
{
    int result = XInterruptMgr::RemoveHandler(handler);
    if (result != LStatus_UNSUPPORTED)
        return result;
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_poIrq != nullptr && m_oHost.pfnUnregister != nullptr && m_pvHostUserData != nullptr &&
                    handler->m_uiHostRegistration != 0))
        return LStatus_FAIL;
    // When the host refuses, the handler keeps its registration and its place in the list, so the
    // removal can be tried again.
    if (!m_oHost.pfnUnregister(handler->m_uiHostRegistration))
        return LStatus_FAIL;
    // Zero makes a later enable, disable or second removal fail at its check instead of passing a
    // dead registration to the host.
    handler->m_uiHostRegistration = 0;
    int index = FindHandler(handler);
    if (index >= 0)
        m_dapoHandlers.RemoveAt(index, 1);
    // As the base: a removed handler owes no run.
    handler->m_iPendingCount = 0;
    return LStatus_OK;
}

int XInterruptMgr_XIrqInt::EnableHandler(XInterruptHandler* handler)
{
    int result = XInterruptMgr::EnableHandler(handler);
    if (result != LStatus_UNSUPPORTED)
        return result;
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_poIrq != nullptr && m_oHost.pfnEnable != nullptr && m_pvHostUserData != nullptr &&
                    handler->m_uiHostRegistration != 0))
        return LStatus_FAIL;
    // The flag changes only after the host has agreed, so a refusal leaves it telling the old
    // state. An already enabled handler skips the host call but still gets its owed runs.
    if (!handler->m_bIsEnabled.load())
    {
        if (!m_oHost.pfnEnable(handler->m_uiHostRegistration))
            return LStatus_FAIL;
        handler->m_bIsEnabled = 1;
    }
    // As the base: runs owed while it was off are made now.
    MakeOwedRuns(*handler);
    return LStatus_OK;
}

int XInterruptMgr_XIrqInt::DisableHandler(XInterruptHandler* handler)
{
    int result = XInterruptMgr::DisableHandler(handler);
    if (result != LStatus_UNSUPPORTED)
        return result;
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(m_poIrq != nullptr && m_oHost.pfnDisable != nullptr && m_pvHostUserData != nullptr &&
                    handler->m_uiHostRegistration != 0))
        return LStatus_FAIL;
    // A handler that is already off skips the host call, yet the wait below still takes place, as
    // a callback may be in progress.
    if (handler->m_bIsEnabled.load())
    {
        if (!m_oHost.pfnDisable(handler->m_uiHostRegistration))
            return LStatus_FAIL;
        handler->m_bIsEnabled = 0;
    }
    // As the base (rules in the header): from outside a callback, returns once
    // no callback the host delivers for the handler runs.
    WaitForHandlerCalls(*handler);
    return LStatus_OK;
}

// Entry point the host calls with the context given at registration. It has no manager of its own
// at hand and so dispatches through the one AddHandler stored in the handler.
void XInterruptMgr_XIrqInt::XInterruptReceive(void* context)
{
    XInterruptHandler* handler = static_cast<XInterruptHandler*>(context);
    if (!VLN_ASSERT(handler != nullptr && handler->m_poInterruptMgr != nullptr))
        return;
    handler->m_poInterruptMgr->ExecuteInterruptHandler(handler);
}
