/*
 * Two interrupt algorithms for devices whose interrupts are managed through an XDevHmc object. The
 * base class hands that object the manager at Init and forwards enabling, disabling and source
 * counts to it. The derived class keeps eSoftware for itself, driving the registers of
 * XInterruptAlgo_Kv5 directly, and passes the other types on to the base.
 */
#include "XInterruptAlgo_Kv5A1.h"

#include "VlnAssert.h"
#include "XDevHmc.h"
#include "XHwAccess.h"
#include "XInterruptAlgo_Kv5.h"
#include "XInterruptMgr.h"

XInterruptAlgo_Kv5A1::XInterruptAlgo_Kv5A1(XHwAccess& hwAccess, XDevHmc& hmc) : m_poHwAccess(&hwAccess), m_poHmc(&hmc)
{
    m_bIsValid = 1;
}

int XInterruptAlgo_Kv5A1::Init()
{
    // The manager pointer must already be set, which the XInterruptMgr constructor does, so Init
    // has to come after it.
    return m_poHmc->SetInterruptHandler(m_poInterruptMgr);
}

int XInterruptAlgo_Kv5A1::HandleInterrupt()
{
    // No pass is expected to reach this class, as it has no registers of its own to decode; the
    // derived class overrides this method.
    VLN_ASSERT(false);
    return 0;
}

int XInterruptAlgo_Kv5A1::EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source)
{
    return m_poHmc->EnableInterrupt(type, source);
}

int XInterruptAlgo_Kv5A1::DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source)
{
    return m_poHmc->DisableInterrupt(type, source);
}

unsigned int XInterruptAlgo_Kv5A1::GetNbOfInterrupt(XInterruptHandler::EInterruptType type)
{
    return m_poHmc->GetNbOfInterrupt(type);
}

XInterruptAlgo_Kv5A1SoftInt::XInterruptAlgo_Kv5A1SoftInt(XHwAccess& hwAccess, XDevHmc& hmc, int primaryInterface)
    : XInterruptAlgo_Kv5A1(hwAccess, hmc),
      m_uiInterfaceOffset(primaryInterface ? 0 : XInterruptAlgo_Kv5::sc_uiSecondInterfaceOffset),
      m_poSoftHwAccess(&hwAccess)
{
}

int XInterruptAlgo_Kv5A1SoftInt::Init()
{
    return XInterruptAlgo_Kv5A1::Init();
}

int XInterruptAlgo_Kv5A1SoftInt::HandleInterrupt()
{
    if (m_poInterruptMgr == nullptr)
        return 0;
    XRegAccess& regs = *m_poSoftHwAccess->m_poRegAccess;
    unsigned int summary = 0;
    regs.Read(XInterruptAlgo_Kv5::sc_uiPCI_ISTATUS + m_uiInterfaceOffset, summary);
    // Bit 7 is the software summary bit, as in XInterruptAlgo_Kv5. Other summary bits are left
    // alone, neither raised nor acknowledged.
    if ((summary & (1u << 7)) == 0)
        return 0;

    const uint32_t taken = XInterruptAlgo_Kv5::TakePending(
        regs, XInterruptAlgo_Kv5::sc_uiPCI_SOFTIEN + m_uiInterfaceOffset, XInterruptAlgo_Kv5::sc_uiGEN_SOFTISTATUS,
        XInterruptAlgo_Kv5::sc_uiGEN_SOFTICLEAR, (1u << sc_uiSoftSources) - 1);
    for (uint32_t bit = 0; bit < sc_uiSoftSources; ++bit)
    {
        if ((taken & (1u << bit)) != 0)
            m_poInterruptMgr->InterruptTypeFlag(XInterruptHandler::eSoftware, bit);
    }
    // Returned even when no enabled source was pending, as long as the summary bit was set.
    return 1;
}

// Source n is bit n of the software enable register; the read keeps the other sources' bits
// unchanged.
int XInterruptAlgo_Kv5A1SoftInt::SetSoftBit(unsigned int source, bool on)
{
    if (!VLN_ASSERT(source < sc_uiSoftSources))
        return 0;
    XRegAccess& regs = *m_poSoftHwAccess->m_poRegAccess;
    uint32_t offset = XInterruptAlgo_Kv5::sc_uiPCI_SOFTIEN + m_uiInterfaceOffset;
    unsigned int value = 0;
    regs.Read(offset, value);
    value = on ? (value | (1u << source)) : (value & ~(1u << source));
    regs.Write(offset, value);
    return 1;
}

int XInterruptAlgo_Kv5A1SoftInt::EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source)
{
    if (type == XInterruptHandler::eSoftware)
        return SetSoftBit(source, true);
    return XInterruptAlgo_Kv5A1::EnableInterrupt(type, source);
}

int XInterruptAlgo_Kv5A1SoftInt::DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source)
{
    if (type == XInterruptHandler::eSoftware)
        return SetSoftBit(source, false);
    return XInterruptAlgo_Kv5A1::DisableInterrupt(type, source);
}

unsigned int XInterruptAlgo_Kv5A1SoftInt::GetNbOfInterrupt(XInterruptHandler::EInterruptType type)
{
    // Must equal the bound checked in SetSoftBit, since the manager accepts sources up to this
    // count.
    if (type == XInterruptHandler::eSoftware)
        return sc_uiSoftSources;
    return XInterruptAlgo_Kv5A1::GetNbOfInterrupt(type);
}
