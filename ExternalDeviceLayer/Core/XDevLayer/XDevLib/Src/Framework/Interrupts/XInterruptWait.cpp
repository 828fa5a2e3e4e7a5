#include "XInterruptWait.h"

#include "OsServices.h"

uint32_t XInterruptWait::Begin(OsServices& os, SHEvent* event)
{
    os.Event_Reset(event);
    uint32_t call = m_uiCalls.fetch_add(1) + 1;
    if (call == 0) // 0 stands for no call
        call = m_uiCalls.fetch_add(1) + 1;
    m_uiWaiting.store(call);
    return call;
}

bool XInterruptWait::Answer(OsServices& os, SHEvent* event, uint32_t call, uint64_t stamp)
{
    // The handler sampled its time after it saw the call waiting, so after
    // the call began; the call still waits unless it timed out meanwhile or a
    // later call took its place.
    if (call == 0 || !m_uiWaiting.compare_exchange_strong(call, 0))
        return false;
    m_uiStamp.store(stamp);
    m_uiAnswered.store(call);
    os.Event_Trigger(event);
    return true;
}

bool XInterruptWait::Wait(OsServices& os, SHEvent* event, uint32_t call, unsigned int timeoutMs, uint64_t& stamp)
{
    const uint64_t deadline = OsServices::GetRawTimeInNs() + timeoutMs * 1000000ull;
    bool claimed = false;
    // A trigger of the event by an earlier call's handler is no answer: the
    // loop waits on until this call's number is the one answered.
    while (m_uiAnswered.load() != call)
    {
        const uint64_t now = OsServices::GetRawTimeInNs();
        if (!claimed && now >= deadline)
        {
            // No answer within the time-out, unless the handler claimed the
            // call at the last moment: its answer then follows.
            uint32_t waiting = call;
            if (m_uiWaiting.compare_exchange_strong(waiting, 0))
                return false;
            claimed = true;
        }
        const unsigned int remainingMs =
            claimed ? timeoutMs : static_cast<unsigned int>((deadline - now + 999999) / 1000000);
        os.Event_Wait(event, remainingMs);
    }
    stamp = m_uiStamp.load();
    return true;
}
