// Interrupt algorithms of the Kv5 chip when management controller 1 watches
// the chip's interrupt sources: enabling, disabling and source counts go to
// the controller, which counts events in shared memory and raises software
// interrupts 22 and 23.
//
// XInterruptAlgo_Kv5A1 serves a manager fed by a host interrupt interface and
// decodes nothing itself. XInterruptAlgo_Kv5A1SoftInt is polled: it decodes
// only the chip's software group and switches software sources itself.
#pragma once

#include <cstdint>

#include "XInterruptAlgo.h"

class XHwAccess;
class XDevHmc;

class XInterruptAlgo_Kv5A1 : public XInterruptAlgo
{
public:
    XInterruptAlgo_Kv5A1(XHwAccess& hwAccess, XDevHmc& hmc);
    ~XInterruptAlgo_Kv5A1() override {}

    // Registers the controller's two handlers with the manager.
    int Init() override;
    // Not supported in this mode: reported, 0.
    int HandleInterrupt() override;
    int EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) override;
    int DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) override;
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) override;

protected:
    XHwAccess* m_poHwAccess;
    XDevHmc* m_poHmc;
};

class XInterruptAlgo_Kv5A1SoftInt : public XInterruptAlgo_Kv5A1
{
public:
    static constexpr uint32_t sc_uiSoftSources = 24;

    // primaryInterface nonzero: the host sits on the chip's primary interface.
    XInterruptAlgo_Kv5A1SoftInt(XHwAccess& hwAccess, XDevHmc& hmc, int primaryInterface);
    ~XInterruptAlgo_Kv5A1SoftInt() override {}

    int Init() override;
    int HandleInterrupt() override;
    int EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) override;
    int DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) override;
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) override;

    uint32_t GetInterfaceOffset() const { return m_uiInterfaceOffset; }

private:
    int SetSoftBit(unsigned int source, bool on);

    uint32_t m_uiInterfaceOffset;
    XHwAccess* m_poSoftHwAccess;
};
