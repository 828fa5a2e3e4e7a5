// Interface between the interrupt manager and a chip: the number of sources of
// each type, switching one source on or off in the hardware, and decoding the
// chip's status into XInterruptMgr::InterruptTypeFlag calls.
#pragma once

#include "XInterruptHandler.h"
#include "XObject.h"

class XInterruptMgr;

class XInterruptAlgo : public XObject
{
public:
    XInterruptAlgo() : m_poInterruptMgr(nullptr) {}
    ~XInterruptAlgo() override {}

    // Second-stage set-up, called once the manager has been built over the algorithm.
    virtual int Init() = 0;
    // Decodes the pending sources; 1 when something was handled, 0 when
    // nothing was pending or no manager is attached.
    virtual int HandleInterrupt() = 0;
    // 1 done, 0 refused. The manager makes these calls from one thread at a
    // time (an enable register's read-modify-write needs no lock of its
    // own); a call may switch further handlers of the manager.
    virtual int EnableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) = 0;
    virtual int DisableInterrupt(XInterruptHandler::EInterruptType type, unsigned int source) = 0;
    virtual unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) = 0;

    // Set by the manager built over this algorithm; nothing is dispatched while null.
    XInterruptMgr* m_poInterruptMgr;

    XInterruptAlgo(const XInterruptAlgo&) = delete;
    XInterruptAlgo& operator=(const XInterruptAlgo&) = delete;
};
