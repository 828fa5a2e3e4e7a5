// Interrupt manager over a host interrupt interface: handlers whose sources
// the chip's algorithm does not serve are registered with the host, which
// calls XInterruptReceive when one fires, on any thread. The base's thread
// rules hold for these handlers too: a host's delivery is a dispatch, and
// DisableHandler from outside a callback waits for the handler's callbacks
// the host is delivering (none from inside one): the base's
// WaitForHandlerCalls, with no manager lock held and none of the host's; the
// caller holds no driver lock the handler's callbacks take, and a delivery,
// a dispatch, never waits, so the wait ends with the delivery in progress.
#pragma once

#include <cstdint>

#include "XInterruptIrq_Kv5.h"
#include "XInterruptMgr.h"

class XInterruptMgr_XIrqInt : public XInterruptMgr
{
public:
    // Owns the translation object (and, through the base, the algorithm).
    XInterruptMgr_XIrqInt(OsServices& os, const tagXIrqInt& host, void* userData, XInterruptIrq* irq,
                          XInterruptAlgo* algo);
    ~XInterruptMgr_XIrqInt() override;

    int AddHandler(XInterruptHandler* handler) override;
    int RemoveHandler(XInterruptHandler* handler) override;
    int EnableHandler(XInterruptHandler* handler) override;
    int DisableHandler(XInterruptHandler* handler) override;

    static void XInterruptReceive(void* context);

private:
    int FindHandler(const XInterruptHandler* handler) const;

    tagXIrqInt m_oHost;
    void* m_pvHostUserData;
    XInterruptIrq* m_poIrq;
};
