// Interrupt dispatch: handler registration per (type, source), switching of
// sources through the chip's algorithm with per-source enable counts, and the
// deferred-call thread that runs the callbacks of deferred handlers.
//
// Thread rules (the whole manager keeps these, its derived managers too):
// - A pass is one run of the algorithm's HandleInterrupt, made by OnInterrupt:
//   on the polling thread (XInterruptMgr_callback) or on the caller's thread
//   (the function interface's polling entry). Passes never overlap: a pass
//   asked for while another runs, or on a disabled manager, is not made
//   (OnInterrupt returns 0); the running pass handles what is pending.
// - The handler lists change only while the manager is disabled (AddHandler
//   and RemoveHandler are refused while it is enabled); Disable returns once
//   no pass is in progress, so handlers may be removed after it. Enable and
//   Disable are called from one thread at a time, while no other thread
//   switches handlers (board initialisation and reset).
// - EnableHandler and DisableHandler may be called from any thread, callbacks
//   included. The switch lock guards the enable counts and each source's
//   switched state; one thread at a time calls the algorithm's
//   EnableInterrupt and DisableInterrupt, outside the lock. A switch made
//   while another thread is switching counts its source and leaves the
//   algorithm's call to that thread, which looks at every source again before
//   it stops: no switch waits for another, and no write of a shared enable
//   register loses another source's bit. (A switch made from inside the
//   algorithm's own call, on the switching thread, makes its source at once.)
// - Every dispatch and every deferred run of a handler first counts itself as
//   running, then checks the handler's enabled flag and generation: a handler
//   disabled since the interrupt was taken (the status read that found it,
//   see CStatusRead, or the pass's start), or disabled now, is not called.
//   DisableHandler clears the flag, gives the handler a new generation, then,
//   outside the switch lock, waits until no dispatch or callback of THAT
//   handler runs (none of other handlers, no whole pass; not one on its own
//   thread, so a callback may disable its own handler) and discards the
//   deferred runs owed before the disable. A deferred run in progress (its
//   callback disabling its own handler) keeps its place in the owed count, so
//   the runs owed after a following EnableHandler are made; at most 4 runs
//   are owed in all. Once DisableHandler has returned, no callback runs for
//   an interrupt taken before it, even after an EnableHandler that follows.
//   An EnableHandler made while it waits (on another thread, or by the
//   running callback) ends the discard: the runs owed then stay, so those
//   owed since that enable are made (and those before it may be).
// - A wait in DisableHandler that would close a cycle (callbacks on two
//   threads each disabling the other's handler) is not made: the thread
//   closing it returns while the other callback, itself waiting for this
//   thread's, still runs; nothing taken before the disable reaches it later.
// - The manager takes no lock around callbacks. Callbacks run on the pass's
//   thread or on the deferred-call thread; they may take driver locks and
//   enable or disable handlers, but must not call Disable or destroy their own
//   manager. A thread must not hold a lock that a handler's callback takes
//   while it disables that handler.
// - The waits, each in steps of sc_uiWaitStepMs with no manager lock held
//   while it sleeps (the switch lock is taken only to look, between steps):
//   * DisableHandler waits for the dispatches and callbacks of that handler
//     on other threads (the pass's thread, the deferred-call thread). They
//     may take driver locks (the caller must hold none they take: the rule
//     above) and the switch lock (never held across the sleep); one that
//     itself waits in DisableHandler for a callback this thread runs closes
//     a cycle, found under the switch lock through the waiter list
//     (ClosesWaitCycle walks it, at most one step per waiting thread), and
//     the thread closing it goes on instead of waiting. Where it is reached
//     holding a lock, that lock is one no callback takes: a Kv5 line's
//     switch-off (XIoPin_Std.h) releases the pin's mutex first; a decoder's
//     ignore request holds only its request mutex, never its gate
//     (XDevDecoder.h); the DP501 stops its line before it takes its driver
//     mutex (XDevEncoderDP501.h); the drivers' power-downs, resets and
//     destructors hold none.
//   * Disable waits for a pass begun on another thread to end; it runs on
//     the initialisation or reset thread, which holds no lock a callback of
//     that pass takes, and never inside a pass (a pass on its own thread is
//     not waited for).
//   * The deferred-call thread waits for its event (a run owed, or the stop)
//     at most sc_uiDpcWaitMs at a time, holding nothing; StopDpcThread
//     triggers the event and joins the thread, so Disable (never called from
//     a callback) waits at most for the callback it is running.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "CMArray.h"
#include "XInterruptAlgo.h"
#include "XInterruptHandler.h"

class OsServices;
struct SHCpuThread;
struct SHEvent;

class XInterruptMgr
{
public:
    enum EType : int32_t
    {
        eTypePlain = 1,         // dispatch only; someone else calls the algorithm
        eTypeCallback = 2,      // XInterruptMgr_callback: with a polling thread
        eTypeHostInterface = 3, // over a host interrupt interface
    };

    typedef CMArray<XInterruptHandler*, XInterruptHandler* const&> CHandlerArray;
    typedef CMArray<CHandlerArray, const CHandlerArray&> CSourceArray;
    typedef CMArray<unsigned int, unsigned int> CCountArray;

    // The manager owns the algorithm (may be null).
    XInterruptMgr(OsServices& os, XInterruptAlgo* algo);
    XInterruptMgr(EType type, OsServices& os, XInterruptAlgo* algo);
    virtual ~XInterruptMgr();

    // -2 null handler, -10 source not covered by the tables, -1 refused, 0 done.
    virtual int AddHandler(XInterruptHandler* handler);
    virtual int RemoveHandler(XInterruptHandler* handler);
    // On a disabled manager only the handler's enabled flag changes (result 1);
    // on an enabled one the source's enable count and the hardware (result 0),
    // the hardware possibly through the thread switching at the time.
    // DisableHandler waits as the thread rules above say.
    virtual int EnableHandler(XInterruptHandler* handler);
    virtual int DisableHandler(XInterruptHandler* handler);

    int Enable();
    int Disable();

    // Runs the handlers of one pending source; called by the algorithms (in a
    // pass) and by hosts delivering one interrupt.
    void InterruptTypeFlag(XInterruptHandler::EInterruptType type, unsigned int source);
    void ExecuteInterruptHandler(XInterruptHandler* handler);

    // Made by an algorithm in a pass just before it reads a pending-status
    // register, for as long as it dispatches what that read found: what it
    // dispatches counts as taken at the read. When the scope ends, the mark
    // of the read around it comes back, so a status read made inside a
    // callback (the management controller's dispatch) moves no mark of the
    // read whose bits are still being dispatched.
    class CStatusRead
    {
    public:
        explicit CStatusRead(XInterruptMgr& manager);
        ~CStatusRead();
        CStatusRead(const CStatusRead&) = delete;
        CStatusRead& operator=(const CStatusRead&) = delete;

    private:
        uint64_t* m_puiTakenAt; // the pass's mark; null outside a pass
        uint64_t m_uiOuter;
    };

    // One polling pass: the algorithm's HandleInterrupt; 0 without a pass.
    int OnInterrupt();

    static unsigned RunDpcInterruptThread(void* manager);

    EType GetType() const { return m_eType; }
    int IsEnabled() const { return m_bIsEnabled.load(); }
    XInterruptAlgo* GetAlgo() const { return m_poAlgo; }
    // Number of sources of the type in the manager's tables (0 for a bad type).
    unsigned int GetNbOfSources(XInterruptHandler::EInterruptType type) const;
    // Enable count of one source (0 outside the tables).
    unsigned int GetEnableCount(XInterruptHandler::EInterruptType type, unsigned int source) const;
    const CHandlerArray& GetHandlers() const { return m_dapoHandlers; }
    int HasDpcThread() const { return m_poDpcThread != nullptr; }

    XInterruptMgr(const XInterruptMgr&) = delete;
    XInterruptMgr& operator=(const XInterruptMgr&) = delete;

protected:
    int Init();
    void RunDpcInterruptsThread();
    // The end of every DisableHandler, also of a derived manager's own path:
    // a new generation, the wait for the handler's running dispatches and
    // callbacks, and the owed deferred runs discarded. Called without the
    // switch lock.
    void RetireHandler(XInterruptHandler& handler);

    XInterruptAlgo* m_poAlgo;
    CHandlerArray m_dapoHandlers;
    const EType m_eType;
    OsServices* m_poOs;
    SHCpuThread* m_poDpcThread;
    std::atomic<int32_t> m_bStopDpcThread;
    SHEvent* m_poDpcEvent;
    std::atomic<int32_t> m_bIsEnabled;
    CSourceArray m_adaoSources[XInterruptHandler::sc_iNbOfTypes];
    CCountArray m_dauiEnableCounts[XInterruptHandler::sc_iNbOfTypes];
    // The pass lock: 1 while a pass runs; taken by a compare-exchange, never
    // waited for except by Disable.
    std::atomic<int32_t> m_iPassRunning;
    // Number of DisableHandler calls so far: the source of the handlers'
    // generations, read by a pass when it begins and at each status read.
    std::atomic<uint64_t> m_uiDisables;

    // The switch lock guards the enable counts, the sources' switched state,
    // the switching thread and the list of threads waiting in
    // RetireHandler. Held only for that bookkeeping: never across a call of
    // the algorithm, a callback or a wait.
    mutable std::mutex m_oSwitchLock;
    // Per source, 1 while the algorithm has it switched on.
    CCountArray m_dauiSwitchedOn[XInterruptHandler::sc_iNbOfTypes];
    // The one thread calling the algorithm's EnableInterrupt and
    // DisableInterrupt; the others leave their sources to it.
    bool m_bSwitching;
    std::thread::id m_oSwitchingThread;
    // Set when a source was counted while another thread was switching.
    bool m_bRecheck;
    struct SWaiter;
    SWaiter* m_poWaiters;

private:
    // Sets the stop flag, wakes the deferred-call thread and joins it.
    void StopDpcThread();
    bool IsCovered(const XInterruptHandler* handler) const;
    bool IsInSourceList(const XInterruptHandler* handler) const;
    bool IsInHandlerList(const XInterruptHandler* handler, int* index) const;
    // Dispatch of one handler for an interrupt taken when the disable number
    // was takenAt.
    void Execute(XInterruptHandler& handler, uint64_t takenAt);
    // Disable number at the start of this thread's pass of the manager (or
    // at its last status read), or now when none runs here (an interrupt
    // delivered by a host).
    uint64_t TakenAt() const;
    // Brings the algorithm's switches to the enable counts, beginning with
    // the given source; under the switch lock, released around each call.
    void SwitchSources(std::unique_lock<std::mutex>& lock, XInterruptHandler::EInterruptType type, unsigned int source);
    // A source whose switched state differs from its count; under the lock.
    bool FindSourceToSwitch(int& type, int& source) const;
    // Whether the thread of waiter self, by waiting, would close a cycle of
    // threads each waiting for a handler whose callback the next one runs.
    bool ClosesWaitCycle(const SWaiter& self) const;
    bool Reaches(const XInterruptHandler* from, const SWaiter& self, int depth) const;
};
