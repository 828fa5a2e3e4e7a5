/*
 * Runs each soak call through a board's gate, times it, checks its status and keeps enough history
 * to explain a failure. SoakThread::Call publishes the call under way, passes the gate unless a
 * session already holds it, then files the result in a ring and a tally. A status outside the
 * allowed set goes through Fail to the registry, which prints it with the seed and raises the stop
 * mark. Other threads read a thread's records under that thread's mutex, while the registry's own
 * mutex guards the lists of live and finished records.
 */
#include "SoakRecorder.h"

#include <sstream>
#include <utility>

std::string SoakAllow::Text() const
{
    std::ostringstream text;
    const char* separator = "";
    // Walks from 1 down to -16, so the order given to the constructor does not matter:
    // SoakAllow{-12, 0, -1} prints as {0, -1, -12}.
    for (int code = 1; code >= -16; --code)
        if (m_uiBits & Bit(code))
        {
            text << separator << code;
            separator = ", ";
        }
    return "{" + text.str() + "}";
}

namespace
{
// A count rather than a flag: Call compares it before and after, so nothing has to be reset
// between calls.
thread_local uint64_t tl_ulFaultsMet = 0;
}

void SoakFaultMet()
{
    ++tl_ulFaultsMet;
}

void SoakGate::Enter()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    m_oChanged.wait(lock, [this] { return !m_bClosed; });
    ++m_uiInside;
}

void SoakGate::Leave()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Only the last call out wakes the waiters, since Close waits for a count of zero.
    if (--m_uiInside == 0)
        m_oChanged.notify_all();
}

void SoakGate::Close()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    m_oChanged.wait(lock, [this] { return !m_bClosed; });
    // A call under way may run for seconds (a detection): when the calls
    // under way do not end, the gate opens a moment for the held-back ones
    // and closes again. This serves only progress; the return below, the
    // one way out, is taken closed with no call under way.
    for (;;)
    {
        m_bClosed = true;
        if (m_oClosingHook)
            m_oClosingHook();
        // The wait releases the mutex, so Leave can bring the count down; on success it holds the
        // mutex again with the gate still closed.
        if (m_oChanged.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_uiInside == 0; }))
            return;
        m_bClosed = false;
        m_oChanged.notify_all();
        // Releases the mutex for up to 20 ms so that held-back calls can enter. A notification may
        // end the pause early, which only makes the loop close again sooner.
        m_oChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
}

void SoakGate::SetClosingHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oClosingHook = std::move(hook);
}

void SoakGate::Open()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bClosed = false;
    m_oChanged.notify_all();
}

void SoakWindows::Take()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    m_oFreed.wait(lock, [this] { return m_uiFree != 0; });
    --m_uiFree;
}

void SoakWindows::Give()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    ++m_uiFree;
    m_oFreed.notify_one();
}

LStatus SoakThread::Call(const char* function, uint32_t boundMs, const SoakAllow& allowed,
                         const std::function<LStatus()>& f)
{
    {
        // Set before the gate is passed, so time spent waiting there counts towards the watchdog's
        // bound and the recorded duration.
        std::lock_guard<std::mutex> lock(m_oLock);
        m_szCurrent = function;
        m_ulCurrentStartNs = SoakRegistry::NowNs();
        m_ulCurrentBoundNs = static_cast<uint64_t>(boundMs) * 1000000ull;
    }
    const bool pass = m_poGate != nullptr && m_uiSessions == 0;
    if (pass)
        m_poGate->Enter();
    const uint64_t met = tl_ulFaultsMet;
    const LStatus status = f();
    const bool faulted = tl_ulFaultsMet != met;
    if (pass)
        m_poGate->Leave();
    const uint64_t end = SoakRegistry::NowNs();
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        SRecord& record = m_aoRing[m_uiNext++ % sc_uiRing];
        record.m_szFunction = function;
        record.m_eStatus = status;
        record.m_ulStartNs = m_ulCurrentStartNs;
        record.m_ulEndNs = end;
        m_szCurrent = nullptr;
        // Keyed by the name's pointer, so equal names at different addresses may get separate
        // entries; MergeTallies joins them by text.
        SoakTally& tally = m_oTallies[function];
        ++tally.m_ulCalls;
        if (status >= 0)
            ++tally.m_ulAnsweredZeroOrMore;
    }
    ++m_ulCalls;
    if (faulted)
        ++m_ulFaultsMet;
    // An injected fault excuses any negative status, but not an unexpected 0 or 1. The check runs
    // after m_oLock is released, because Fail reads LastCalls, which locks it again.
    if (!allowed.Has(status) && !(faulted && status < 0))
        Fail(std::string(function) + " answered " + std::to_string(status) + ", allowed " + allowed.Text());
    return status;
}

bool SoakThread::Expect(bool condition, const char* what, const std::string& detail)
{
    if (!condition)
        Fail(std::string(what) + ": " + detail);
    return condition;
}

void SoakThread::Fail(const std::string& text)
{
    SoakRegistry::Get().ReportFailure("thread " + m_oName + ": " + text + "\n  last calls of " + m_oName + ":\n" +
                                      LastCalls());
}

bool SoakThread::Stalled(uint64_t nowNs, uint64_t marginNs, std::string& call) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A call begun after the watchdog read the clock has not stalled.
    if (m_szCurrent == nullptr || nowNs < m_ulCurrentStartNs || nowNs - m_ulCurrentStartNs <= m_ulCurrentBoundNs + marginNs)
        return false;
    call = std::string(m_szCurrent) + " (running " + std::to_string((nowNs - m_ulCurrentStartNs) / 1000000ull) +
           " ms, its bound " + std::to_string(m_ulCurrentBoundNs / 1000000ull) + " ms)";
    return true;
}

std::string SoakThread::LastCalls() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    std::ostringstream text;
    const unsigned int count = m_uiNext < sc_uiRing ? m_uiNext : sc_uiRing;
    // Oldest first: with m_uiNext at 20, n runs from 4 to 19, which reads slots 4 to 15 and then 0
    // to 3.
    for (unsigned int n = m_uiNext - count; n != m_uiNext; ++n)
    {
        const SRecord& record = m_aoRing[n % sc_uiRing];
        text << "    " << record.m_szFunction << " -> " << record.m_eStatus << " ("
             << (record.m_ulEndNs - record.m_ulStartNs) / 1000 << " us)\n";
    }
    if (m_szCurrent != nullptr)
        text << "    " << m_szCurrent << " under way for "
             << (SoakRegistry::NowNs() - m_ulCurrentStartNs) / 1000000ull << " ms\n";
    return text.str();
}

void SoakThread::MergeTallies(std::map<std::string, SoakTally>& all) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    for (const auto& entry : m_oTallies)
    {
        SoakTally& tally = all[entry.first];
        tally.m_ulCalls += entry.second.m_ulCalls;
        tally.m_ulAnsweredZeroOrMore += entry.second.m_ulAnsweredZeroOrMore;
    }
}

SoakRegistry& SoakRegistry::Get()
{
    static SoakRegistry s_oRegistry;
    return s_oRegistry;
}

SoakThread& SoakRegistry::Add(const std::string& name, SoakGate* gate)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_apoLive.emplace_back(new SoakThread(name, gate));
    // The reference outlives growth of the list and EndRound, as both move only the owning pointer
    // and not the record.
    return *m_apoLive.back();
}

void SoakRegistry::ReportFailure(const std::string& text)
{
    // Works on atomics without taking m_oLock, so a ForEachLive callback can report a failure
    // while that mutex is held.
    ++m_iFailures;
    m_bStop = true;
    fprintf(stderr, "SOAK FAILURE (seed %llu): %s\n", static_cast<unsigned long long>(m_ulSeed), text.c_str());
    fflush(stderr);
}

void SoakRegistry::ForEachLive(const std::function<void(const SoakThread&)>& f) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    for (const auto& thread : m_apoLive)
        f(*thread);
}

void SoakRegistry::EndRound()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    for (auto& thread : m_apoLive)
        m_apoDone.push_back(std::move(thread));
    m_apoLive.clear();
}

std::map<std::string, SoakTally> SoakRegistry::Tallies() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    std::map<std::string, SoakTally> all;
    // Takes each thread's mutex while holding the registry's; code holding a thread's mutex must
    // therefore not call back into a registry method that locks.
    for (const auto& thread : m_apoDone)
        thread->MergeTallies(all);
    for (const auto& thread : m_apoLive)
        thread->MergeTallies(all);
    return all;
}

uint64_t SoakRegistry::TotalCalls() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    uint64_t total = 0;
    for (const auto& thread : m_apoDone)
        total += thread->GetCalls();
    for (const auto& thread : m_apoLive)
        total += thread->GetCalls();
    return total;
}
