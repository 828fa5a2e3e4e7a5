#include "XInterruptMgr_callback.h"

#include "OsServices.h"

namespace
{
// Pause of the polling thread while the manager is disabled.
constexpr unsigned sc_uiDisabledPollMs = 10;
} // namespace

XInterruptMgr_callback::XInterruptMgr_callback(OsServices& os, XInterruptAlgo* algo)
    : XInterruptMgr(eTypeCallback, os, algo), m_poCallbackOs(&os), m_poPollingThread(nullptr), m_oPollingStop(&os)
{
}

XInterruptMgr_callback::~XInterruptMgr_callback()
{
    DisableInternalThread();
}

int XInterruptMgr_callback::EnableInternalThread()
{
    if (m_poPollingThread != nullptr)
        return 0;
    // A thread started after DisableInternalThread must not see the old stop request.
    m_oPollingStop.Rearm();
    m_poCallbackOs->CpuThread_Create(InternalThreadEntry, this, m_poPollingThread);
    return 1;
}

int XInterruptMgr_callback::DisableInternalThread()
{
    if (m_poPollingThread == nullptr)
        return 0;
    // Ends a pause of the disabled manager at once.
    m_oPollingStop.Stop();
    m_poCallbackOs->CpuThread_Join(m_poPollingThread);
    m_poCallbackOs->CpuThread_Destroy(m_poPollingThread);
    m_poPollingThread = nullptr;
    return 1;
}

unsigned XInterruptMgr_callback::InternalThreadEntry(void* manager)
{
    return static_cast<XInterruptMgr_callback*>(manager)->InternalThreadFunc();
}

unsigned XInterruptMgr_callback::InternalThreadFunc()
{
    while (!m_oPollingStop.IsStopping())
    {
        if (!IsEnabled())
        {
            m_oPollingStop.WaitPeriod(sc_uiDisabledPollMs);
            continue;
        }
        // Makes no pass when the manager was disabled meanwhile or a pass of
        // the polling entry runs.
        OnInterrupt();
        // usleep(0): gives the rest of the time slice without a pause; a plain
        // yield would keep a whole core busy.
        m_poCallbackOs->SleepMilliSeconds(0);
    }
    return 0;
}
