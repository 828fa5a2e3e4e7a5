// The polling interrupt manager: a thread of its own runs the algorithm's
// HandleInterrupt pass after pass while the manager is enabled, and pauses
// 10 ms at a time while it is disabled. The thread is started and stopped by
// the manager's owner (one thread at a time); DisableInternalThread ends a
// pause at once (XThreadStop).
#pragma once

#include "XInterruptMgr.h"
#include "XThreadStop.h"

class XInterruptMgr_callback : public XInterruptMgr
{
public:
    XInterruptMgr_callback(OsServices& os, XInterruptAlgo* algo);
    ~XInterruptMgr_callback() override;

    // 1 when the polling thread was started, 0 when it already runs.
    int EnableInternalThread();
    // 1 when the polling thread was stopped, 0 when none ran.
    int DisableInternalThread();

    static unsigned InternalThreadEntry(void* manager);

    int HasPollingThread() const { return m_poPollingThread != nullptr; }

protected:
    unsigned InternalThreadFunc();

    OsServices* m_poCallbackOs;
    SHCpuThread* m_poPollingThread;
    XThreadStop m_oPollingStop; // stays stopped after DisableInternalThread
};
