// The device services of a context: its core bundle (the same object, not a
// copy) and the interrupt, counter and buffer managers. Exists once the
// context's device services are registered; owns none of what it points to.
#pragma once

#include "XObject.h"
#include "XServicesCore.h"

class XInterruptMgr;
class XCounterMgr;
class XBufferMgr;

class XServices : public XObject
{
public:
    XServices(XServicesCore* core, XInterruptMgr* interruptMgr, XCounterMgr* counterMgr, XBufferMgr* bufferMgr)
        : m_poServicesCore(core), m_poInterruptMgr(interruptMgr), m_poCounterMgr(counterMgr), m_poBufferMgr(bufferMgr)
    {
    }
    ~XServices() override {}

    XServicesCore* m_poServicesCore;
    XInterruptMgr* m_poInterruptMgr;
    XCounterMgr* m_poCounterMgr;
    XBufferMgr* m_poBufferMgr;

    XServices(const XServices&) = delete;
    XServices& operator=(const XServices&) = delete;
};
