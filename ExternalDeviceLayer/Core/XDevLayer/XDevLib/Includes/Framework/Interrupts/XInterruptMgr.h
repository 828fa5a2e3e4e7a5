// Interrupt dispatch: handler registration per (type, source), switching of
// sources through the chip's algorithm with per-source enable counts, and the
// deferred-call thread that runs the callbacks of deferred handlers.
//
// The handler lists change only while the manager is disabled (AddHandler and
// RemoveHandler are refused while it is enabled); Enable, Disable,
// EnableHandler and DisableHandler are called from one thread at a time.
// Callbacks must not call Disable or the destructor of their own manager.
#pragma once

#include <atomic>
#include <cstdint>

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
    // on an enabled one the source's enable count and the hardware (result 0).
    // DisableHandler returns only once no callback of the handler is running
    // (other than one on the calling thread itself).
    virtual int EnableHandler(XInterruptHandler* handler);
    virtual int DisableHandler(XInterruptHandler* handler);

    int Enable();
    int Disable();

    // Runs the handlers of one pending source; called by the algorithms.
    void InterruptTypeFlag(XInterruptHandler::EInterruptType type, unsigned int source);
    void ExecuteInterruptHandler(XInterruptHandler* handler);

    // One polling pass: the algorithm's HandleInterrupt.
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
    // A polling pass of a derived manager runs between these two, so that
    // Disable can wait for a pass that began before it.
    int BeginPollingPass();
    void EndPollingPass();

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
    std::atomic<int32_t> m_iPollingPasses;
    // Polling passes (OnInterrupt) begun and ended, so that DisableHandler can
    // wait for a pass that may have taken the handler's interrupt before.
    std::atomic<uint64_t> m_uiPassesBegun;
    std::atomic<uint64_t> m_uiPassesEnded;

private:
    // Sets the stop flag, wakes the deferred-call thread and joins it.
    void StopDpcThread();
    bool IsCovered(const XInterruptHandler* handler) const;
    bool IsInSourceList(const XInterruptHandler* handler) const;
    bool IsInHandlerList(const XInterruptHandler* handler, int* index) const;
    static void WaitUntilNotRunning(OsServices& os, XInterruptHandler& handler);
    // Waits until the polling passes begun so far have ended, unless one runs
    // on this thread (a callback disabling a handler).
    void WaitForBegunPasses();
};
