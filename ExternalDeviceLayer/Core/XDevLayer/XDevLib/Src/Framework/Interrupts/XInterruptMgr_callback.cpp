#include "XInterruptMgr_callback.h"

#include "OsServices.h"

namespace
{
// Pause of the polling thread while the manager is disabled.
constexpr unsigned sc_uiDisabledPollMs = 10;
} // namespace

XInterruptMgr_callback::XInterruptMgr_callback(OsServices& os, XInterruptAlgo* algo)
    : XInterruptMgr(eTypeCallback, os, algo), m_poCallbackOs(&os), m_poPollingThread(nullptr), m_bStopPollingThread(0),
      m_poPollingStopEvent(nullptr)
{
    if (!m_poCallbackOs->Event_Create(m_poPollingStopEvent))
        m_poPollingStopEvent = nullptr; // the pauses are plain sleeps then
}

XInterruptMgr_callback::~XInterruptMgr_callback()
{
    DisableInternalThread();
    if (m_poPollingStopEvent != nullptr)
        m_poCallbackOs->Event_Destroy(m_poPollingStopEvent);
}

int XInterruptMgr_callback::EnableInternalThread()
{
    if (m_poPollingThread != nullptr)
        return 0;
    // A thread started after DisableInternalThread must not see the old stop request.
    m_bStopPollingThread = 0;
    if (m_poPollingStopEvent != nullptr)
        m_poCallbackOs->Event_Reset(m_poPollingStopEvent);
    m_poCallbackOs->CpuThread_Create(InternalThreadEntry, this, m_poPollingThread);
    return 1;
}

int XInterruptMgr_callback::DisableInternalThread()
{
    if (m_poPollingThread == nullptr)
        return 0;
    m_bStopPollingThread = 1;
    // Ends a pause of the disabled manager at once.
    if (m_poPollingStopEvent != nullptr)
        m_poCallbackOs->Event_Trigger(m_poPollingStopEvent);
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
    while (!m_bStopPollingThread.load())
    {
        if (!BeginPollingPass())
        {
            if (m_poPollingStopEvent != nullptr)
                m_poCallbackOs->Event_Wait(m_poPollingStopEvent, sc_uiDisabledPollMs);
            else
                m_poCallbackOs->SleepMilliSeconds(sc_uiDisabledPollMs);
            continue;
        }
        OnInterrupt();
        EndPollingPass();
        // usleep(0): gives the rest of the time slice without a pause; a plain
        // yield would keep a whole core busy.
        m_poCallbackOs->SleepMilliSeconds(0);
    }
    return 0;
}
