// What the soak's threads record and check: the call under way and the last
// calls of each thread (for the watchdog and for failure reports), the sets
// of statuses a call may answer, the tallies per public function, and the
// failure report that names the seed.
//
//   SoakThread& self = SoakRegistry::Get().Add("BrisaIn VideoIn 0", &board.m_oGate);
//   LStatus s = self.Call("LVideoIn_StartCapture", 100, SoakAllow{0, -1, -12},
//                         [&] { return LVideoIn_StartCapture(handle); });
//
// A call whose status lies outside its set is a failure: the report names
// the call, the status, the seed and the thread's last calls, and the run
// ends with status 1 once the round has given everything back.
//
// Thread-safe: each SoakThread is written by its own thread under its own
// mutex (m_oLock guards the call under way, the ring of last calls and the
// tallies); the watchdog reads them under the same mutex. Its gate is fixed
// when the registry makes it. The registry's list is guarded by its own
// mutex and changes only between rounds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LStatus.h"

// A set of statuses (1 down to -16).
class SoakAllow
{
public:
    SoakAllow(std::initializer_list<int> codes)
    {
        for (int code : codes)
            m_uiBits |= Bit(code);
    }
    bool Has(LStatus status) const { return (m_uiBits & Bit(status)) != 0; }
    SoakAllow With(std::initializer_list<int> codes) const
    {
        SoakAllow more = *this;
        for (int code : codes)
            more.m_uiBits |= Bit(code);
        return more;
    }
    SoakAllow With(const SoakAllow& other) const
    {
        SoakAllow more = *this;
        more.m_uiBits |= other.m_uiBits;
        return more;
    }
    std::string Text() const;

private:
    static uint32_t Bit(int code) { return code <= 1 && code >= -16 ? 1u << (1 - code) : 0; }
    uint32_t m_uiBits = 0;
};

// A board's gate: every soak thread of the board passes it for each call,
// and the board's world closes it for a step that must not run beside any
// call (a board reset). Closing waits for the calls under way and holds
// back new ones until it opens again.
//
// Thread-safe: one mutex guards the count of calls under way and the closed
// mark. Close returns only once, under that mutex, the gate is closed and no
// call is under way, so nothing passes until Open: the reset runs beside no
// call of the board. A soak thread takes its soak locks (handle, publish,
// output) before it passes the gate and never while it is inside, so a call
// under way waits only for the layer (each wait bounded by its time-out).
// Some calls run for seconds (a detection meets the receiver's lock waits):
// while calls under way do not end within 200 ms, the closer lets the
// held-back calls pass a moment and closes again, so that the board's other
// threads go on meanwhile; this serves progress only.
class SoakGate
{
public:
    void Enter();
    void Leave();
    void Close();
    void Open();
    // Runs, under the gate's mutex, each time Close has closed the gate and
    // begins to wait for the calls under way (a test's hold point: it takes
    // no soak lock and waits for nothing).
    void SetClosingHook(std::function<void()> hook);

private:
    std::function<void()> m_oClosingHook;
    std::mutex m_oLock;
    std::condition_variable m_oChanged;
    unsigned int m_uiInside = 0;
    bool m_bClosed = false;
};

// One pass of a board's gate for soak-side work that calls the layer outside
// SoakThread::Call (reading a lent buffer): held on the soak thread for the
// scope, never around a SoakThread::Call of the same thread (the call would
// wait at the gate a reset closes, while it holds the gate's count).
class SoakPass
{
public:
    explicit SoakPass(SoakGate* gate) : m_poGate(gate)
    {
        if (m_poGate != nullptr)
            m_poGate->Enter();
    }
    ~SoakPass()
    {
        if (m_poGate != nullptr)
            m_poGate->Leave();
    }
    SoakPass(const SoakPass&) = delete;
    SoakPass& operator=(const SoakPass&) = delete;

private:
    SoakGate* const m_poGate;
};

// The CPU windows of one board that its soak threads share to read lent
// buffers (LBuffer_BeginAccess answers -10 when none is free): like its other
// soak locks, a thread takes one before it passes the gate and gives it back
// after it left, so nothing inside the gate waits for a window.
//
// Thread-safe: one mutex guards the count of free windows.
class SoakWindows
{
public:
    explicit SoakWindows(unsigned int count) : m_uiFree(count) {}
    void Take();
    void Give();

private:
    std::mutex m_oLock;
    std::condition_variable m_oFreed;
    unsigned int m_uiFree;
};

// One window of a board for the scope.
class SoakWindow
{
public:
    explicit SoakWindow(SoakWindows& windows) : m_roWindows(windows) { m_roWindows.Take(); }
    ~SoakWindow() { m_roWindows.Give(); }
    SoakWindow(const SoakWindow&) = delete;
    SoakWindow& operator=(const SoakWindow&) = delete;

private:
    SoakWindows& m_roWindows;
};

// An injected failure (an allocation the soak's hook refuses) marks the
// thread it meets; the soak call under way on that thread may then answer a
// failure (any negative status), and only that call.
void SoakFaultMet();

struct SoakTally
{
    uint64_t m_ulCalls = 0;
    uint64_t m_ulAnsweredZeroOrMore = 0;
};

class SoakThread
{
public:
    static constexpr unsigned int sc_uiRing = 16;

    // gate: the board's gate that each call of this thread passes (null for
    // a thread of no board, or for the board's world, which closes it).
    SoakThread(const std::string& name, SoakGate* gate) : m_oName(name), m_poGate(gate) {}

    // Runs one call and checks its status; boundMs is the call's own time-out
    // (0 for a call that does not wait), the watchdog adds its margin.
    LStatus Call(const char* function, uint32_t boundMs, const SoakAllow& allowed, const std::function<LStatus()>& f);
    // While a session is held (SoakSession) the thread's calls run inside
    // the one pass of the gate the session made, and pass it no more.
    bool InSession() const { return m_uiSessions != 0; }
    // A check of the soak's own (a count, a content): false reports a failure.
    bool Expect(bool condition, const char* what, const std::string& detail);
    // Reports a failure in this thread's name.
    void Fail(const std::string& text);

    // Watchdog side: true when a call has run past its bound plus margin.
    bool Stalled(uint64_t nowNs, uint64_t marginNs, std::string& call) const;
    std::string LastCalls() const;
    const std::string& GetName() const { return m_oName; }
    void MergeTallies(std::map<std::string, SoakTally>& all) const;
    uint64_t GetCalls() const { return m_ulCalls.load(); }
    SoakGate* GetGate() const { return m_poGate; }
    uint64_t GetFaultsMet() const { return m_ulFaultsMet.load(); }

private:
    struct SRecord
    {
        const char* m_szFunction = nullptr;
        LStatus m_eStatus = LStatus_OK;
        uint64_t m_ulStartNs = 0;
        uint64_t m_ulEndNs = 0;
    };

    const std::string m_oName;
    mutable std::mutex m_oLock;
    SRecord m_aoRing[sc_uiRing];
    unsigned int m_uiNext = 0;
    const char* m_szCurrent = nullptr;
    uint64_t m_ulCurrentStartNs = 0;
    uint64_t m_ulCurrentBoundNs = 0;
    std::map<const char*, SoakTally> m_oTallies;
    std::atomic<uint64_t> m_ulCalls{0};
    std::atomic<uint64_t> m_ulFaultsMet{0};
    SoakGate* const m_poGate;
    // Sessions this thread holds (read and written by the thread alone).
    unsigned int m_uiSessions = 0;

    friend class SoakSession;
};

// One pass of the board's gate around a group of calls of one thread: a
// layer session that other users wait for (an I2C or I/O session, whose pins
// a board reset's initialisation waits for) is opened, used and closed
// inside it, so the world's reset never runs while the thread holds the
// session and waits at the gate to close it. Made and ended on the thread
// itself; sessions nest.
class SoakSession
{
public:
    explicit SoakSession(SoakThread& thread) : m_roThread(thread)
    {
        if (m_roThread.m_uiSessions++ == 0 && m_roThread.m_poGate != nullptr)
            m_roThread.m_poGate->Enter();
    }
    ~SoakSession()
    {
        if (--m_roThread.m_uiSessions == 0 && m_roThread.m_poGate != nullptr)
            m_roThread.m_poGate->Leave();
    }
    SoakSession(const SoakSession&) = delete;
    SoakSession& operator=(const SoakSession&) = delete;

private:
    SoakThread& m_roThread;
};

// Every soak thread of the run and the run's verdict.
class SoakRegistry
{
public:
    static SoakRegistry& Get();

    void SetSeed(uint64_t seed) { m_ulSeed = seed; }
    uint64_t GetSeed() const { return m_ulSeed; }
    // A new thread record (kept until the end of the run, for the tallies);
    // every call it makes passes gate (null: none). Each soak thread of a
    // board names the board's gate here, save the board's world.
    SoakThread& Add(const std::string& name, SoakGate* gate = nullptr);
    void ReportFailure(const std::string& text);
    bool Failed() const { return m_iFailures.load() != 0; }
    // True once a failure or the watchdog ended the round.
    bool Stopping() const { return m_bStop.load(); }
    void Stop() { m_bStop = true; }
    void Resume() { m_bStop = false; }
    // Runs f over each thread record of the current round.
    void ForEachLive(const std::function<void(const SoakThread&)>& f) const;
    // Ends the current round's records (their tallies stay).
    void EndRound();
    std::map<std::string, SoakTally> Tallies() const;
    uint64_t TotalCalls() const;

    static uint64_t NowNs()
    {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }

private:
    mutable std::mutex m_oLock;
    std::vector<std::unique_ptr<SoakThread>> m_apoLive;
    std::vector<std::unique_ptr<SoakThread>> m_apoDone;
    uint64_t m_ulSeed = 0;
    std::atomic<int> m_iFailures{0};
    std::atomic<bool> m_bStop{false};
};
