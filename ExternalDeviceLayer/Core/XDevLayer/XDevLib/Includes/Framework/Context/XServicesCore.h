// The services every driver of a context can use from the context's creation:
// the context, OS services, hardware access, trace recorder, event manager and
// traced register access. Created and owned by the context; the bundle owns
// none of what it points to and never changes after creation.
#pragma once

#include "XObject.h"

class XContext;
class OsServices;
class XHwAccess;
class XTracesMgr;
class XEventNotificationMgr;
class XTracesReg;

class XServicesCore : public XObject
{
public:
    XServicesCore(XContext* context, OsServices* os, XHwAccess* hwAccess, XTracesMgr* tracesMgr,
                  XEventNotificationMgr* eventMgr, XTracesReg* tracesReg)
        : m_poContext(context), m_poOs(os), m_poHwAccess(hwAccess), m_poTracesMgr(tracesMgr), m_poEventMgr(eventMgr),
          m_poTracesReg(tracesReg)
    {
    }
    ~XServicesCore() override {}

    XContext* m_poContext;
    OsServices* m_poOs;
    XHwAccess* m_poHwAccess;
    XTracesMgr* m_poTracesMgr;
    XEventNotificationMgr* m_poEventMgr;
    XTracesReg* m_poTracesReg;

    XServicesCore(const XServicesCore&) = delete;
    XServicesCore& operator=(const XServicesCore&) = delete;
};
