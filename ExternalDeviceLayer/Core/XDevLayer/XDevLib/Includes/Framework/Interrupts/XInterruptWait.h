// A caller's wait for the one interrupt it raised itself, answered by that
// interrupt's handler with a time stamp (the latency tests of the context and
// of the reference counter). Calls are numbered: the handler answers the call
// that waits when it starts, and only while that call still waits, so neither
// the handler of an earlier call that timed out, finishing late, nor its late
// trigger of the event answers a later call.
//
//   caller:   clear the interrupt's stale pending bit;
//             call = wait.Begin(os, event);  raise the interrupt;
//             if (!wait.Wait(os, event, call, timeoutMs, stamp)) ...time-out
//   handler:  call = wait.GetWaitingCall();
//             if (call != 0) { sample the time;  wait.Answer(os, event, call, sample); }
//
// The event (auto-reset) belongs to the owner. One caller at a time; the
// handler runs on any thread. The members are atomics, they need no lock.
#pragma once

#include <atomic>
#include <cstdint>

class OsServices;
struct SHEvent;

class XInterruptWait
{
public:
    XInterruptWait() : m_uiCalls(0), m_uiWaiting(0), m_uiAnswered(0), m_uiStamp(0) {}

    // Numbers a new call and makes it the waiting one; resets the event.
    uint32_t Begin(OsServices& os, SHEvent* event);
    // The call waiting now, 0 for none.
    uint32_t GetWaitingCall() const { return m_uiWaiting.load(); }
    // Answers the call with the stamp, when it still waits: false otherwise.
    bool Answer(OsServices& os, SHEvent* event, uint32_t call, uint64_t stamp);
    // Waits until the call is answered (true, its stamp given) or timeoutMs
    // have passed on the OsServices clock (false; the call waits no longer).
    bool Wait(OsServices& os, SHEvent* event, uint32_t call, unsigned int timeoutMs, uint64_t& stamp);
    // The stamp of the call answered last.
    uint64_t GetLastStamp() const { return m_uiStamp.load(); }

    XInterruptWait(const XInterruptWait&) = delete;
    XInterruptWait& operator=(const XInterruptWait&) = delete;

private:
    std::atomic<uint32_t> m_uiCalls;
    std::atomic<uint32_t> m_uiWaiting;
    std::atomic<uint32_t> m_uiAnswered;
    std::atomic<uint64_t> m_uiStamp;
};
