// Interrupt dispatch: handler registration per (type, source), switching of
// sources through the chip's algorithm with per-source enable counts, and the
// deferred-call thread that runs the callbacks of deferred handlers.
//
// Thread rules (the whole manager keeps these, its derived managers too):
// - A pass is one run of the algorithm's HandleInterrupt, made by OnInterrupt
//   on the polling thread (XInterruptMgr_callback) or on the caller's thread
//   (the function interface's polling entry). Passes never overlap: one asked
//   for while another runs, or on a disabled manager, is not made (0).
// - The handler lists change only while the manager is disabled (AddHandler
//   and RemoveHandler are refused while it is enabled); Disable returns once
//   no pass is in progress. Enable and Disable are called from one thread at
//   a time (initialisation, device reset), never from a callback.
// - EnableHandler and DisableHandler: any thread, callbacks included.
//   * A call finds its handler enabled or not when it begins (each call counts
//     itself as running, then tests the flag): disabled, it is not made;
//     enabled, it is made, whenever its interrupt was read. A callback reads
//     its device's state and takes a call with nothing pending as nothing to
//     do (after an enable it may get one for an interrupt read before).
//   * Owed deferred runs are kept: the count (0 to 4, the run in progress
//     included) stays while the handler or the manager is disabled, and those
//     runs are made after the next EnableHandler, or the Enable that enables
//     it. RemoveHandler drops the count.
//   * DisableHandler clears the flag, switches the source, then waits, with no
//     manager lock held, for that handler's calls in progress (no other
//     handler's, no whole pass, never its own thread's):
//       from a callback on the pass's thread (or a host's delivery): none;
//       from a deferred callback: its calls on the pass's thread;
//       from any other thread: its calls on both threads.
//     Once it has returned from outside a callback, no callback of the
//     handler runs until it is enabled again. Pass callbacks never wait, so
//     no wait closes a cycle; one disabled from a pass callback may still be
//     finishing a deferred run: that callback frees and resets nothing the
//     deferred one uses.
// - Source switches: the switch lock guards the enable counts and each
//   source's switched state; one thread at a time calls the algorithm's
//   EnableInterrupt and DisableInterrupt, outside the lock. A switch made
//   while another thread is switching counts its source and leaves the call
//   to that thread, which looks at every source again before it stops: no
//   switch waits for another, and no write of a shared enable register loses
//   another source's bit. (A switch made from inside the algorithm's own
//   call, on the switching thread, makes its source at once.)
// - Callbacks run on the pass's thread or on the deferred-call thread with no
//   manager lock held; they may take driver locks and enable or disable
//   handlers, but never call Enable, Disable or the destructor. No thread
//   disables a handler while holding a lock that handler's callbacks take.
// - The other waits: Disable waits (steps of sc_uiWaitStepMs) for a pass
//   begun on another thread, and StopDpcThread joins the deferred-call thread
//   once its callback in progress ends; both hold no manager lock and are
//   called outside callbacks, by a caller holding no lock the callbacks take,
//   and the awaited callbacks never wait for the caller. The deferred-call
//   thread waits for its event (a run owed, an enable finding runs owed, the
//   stop) at most sc_uiDpcWaitMs at a time, holding nothing.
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
    // DisableHandler waits as the thread rules above say; EnableHandler wakes
    // the deferred-call thread when runs are owed.
    virtual int EnableHandler(XInterruptHandler* handler);
    virtual int DisableHandler(XInterruptHandler* handler);

    int Enable();
    int Disable();

    // Runs the handlers of one pending source; called by the algorithms (in a
    // pass) and by hosts delivering one interrupt.
    void InterruptTypeFlag(XInterruptHandler::EInterruptType type, unsigned int source);
    void ExecuteInterruptHandler(XInterruptHandler* handler);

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
    // the wait for the handler's calls in progress that the thread rules give
    // the caller (none from a pass's callback or a host's delivery; from a
    // deferred callback, the handler's calls on the pass's thread; else those
    // on both threads), in steps of sc_uiWaitStepMs. Called with no manager
    // lock held; the caller holds none of the driver locks the handler's
    // callbacks take (they may take any), and a pass's callback never waits,
    // so the awaited calls always end.
    void WaitForHandlerCalls(XInterruptHandler& handler);
    // The end of every EnableHandler, also of a derived manager's own path,
    // once the handler's flag is set: wakes the deferred-call thread for the
    // runs the handler owes. Never waits.
    void MakeOwedRuns(XInterruptHandler& handler);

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

    // The switch lock guards the enable counts, the sources' switched state
    // and the switching thread. Held only for that bookkeeping: never across
    // a call of the algorithm, a callback or a wait.
    mutable std::mutex m_oSwitchLock;
    // Per source, 1 while the algorithm has it switched on.
    CCountArray m_dauiSwitchedOn[XInterruptHandler::sc_iNbOfTypes];
    // The one thread calling the algorithm's EnableInterrupt and
    // DisableInterrupt; the others leave their sources to it.
    bool m_bSwitching;
    std::thread::id m_oSwitchingThread;
    // Set when a source was counted while another thread was switching.
    bool m_bRecheck;

private:
    // Sets the stop flag, wakes the deferred-call thread and joins it.
    void StopDpcThread();
    bool IsCovered(const XInterruptHandler* handler) const;
    bool IsInSourceList(const XInterruptHandler* handler) const;
    bool IsInHandlerList(const XInterruptHandler* handler, int* index) const;
    // Dispatch of one handler: its callback, or a deferred run owed.
    void Execute(XInterruptHandler& handler);
    // Brings the algorithm's switches to the enable counts, beginning with
    // the given source; under the switch lock, released around each call.
    void SwitchSources(std::unique_lock<std::mutex>& lock, XInterruptHandler::EInterruptType type, unsigned int source);
    // A source whose switched state differs from its count; under the lock.
    bool FindSourceToSwitch(int& type, int& source) const;
};
