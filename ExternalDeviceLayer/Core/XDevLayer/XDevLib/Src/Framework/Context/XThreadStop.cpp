/*
 * Lets a worker thread sleep in periods that a stop request can cut short: a flag holds the answer
 * and an OS event does the waking.
 */
#include "XThreadStop.h"

#include "OsServices.h"

XThreadStop::XThreadStop(OsServices* os) : m_poOs(os), m_poEvent(nullptr), m_bStop(false)
{
    if (m_poOs != nullptr && !m_poOs->Event_Create(m_poEvent))
        m_poEvent = nullptr;
}

XThreadStop::~XThreadStop()
{
    if (m_poEvent != nullptr)
        m_poOs->Event_Destroy(m_poEvent);
}

void XThreadStop::Stop()
{
    // Set before the trigger, so a waiter woken by it already reads true.
    m_bStop = true;
    if (m_poEvent != nullptr)
        m_poOs->Event_Trigger(m_poEvent);
}

void XThreadStop::Rearm()
{
    m_bStop = false;
    if (m_poEvent != nullptr)
        m_poOs->Event_Reset(m_poEvent);
}

bool XThreadStop::WaitPeriod(unsigned int ms)
{
    if (m_bStop.load())
        return true;
    if (m_poEvent != nullptr)
        m_poOs->Event_Wait(m_poEvent, ms);
    else if (m_poOs != nullptr)
        m_poOs->SleepMilliSeconds(ms);
    return m_bStop.load();
}
