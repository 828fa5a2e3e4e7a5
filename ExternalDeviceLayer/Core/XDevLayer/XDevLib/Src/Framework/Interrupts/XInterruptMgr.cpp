#include "XInterruptMgr.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"

namespace
{

// The manager's waits and what each waits for: the thread rules of
// XInterruptMgr.h. The deferred-call thread's event wait, at most this long
// at a time (a stop triggers the event).
constexpr unsigned sc_uiDpcWaitMs = 200;

// Pause between the looks of the waits for running callbacks and for a pass
// in progress; no manager lock is held across it.
constexpr unsigned sc_uiWaitStepMs = 1;

// Calls in progress on the current thread, innermost first (a callback may
// dispatch further sources): where a DisableHandler is made from, and the
// calls of its handler the thread itself runs (never waited for).
struct SRunningCall
{
    const XInterruptMgr* m_poManager;
    const XInterruptHandler* m_poHandler;
    bool m_bDeferredRun; // a run of the deferred-call thread, not a dispatch
    SRunningCall* m_poPrevious;
};
thread_local SRunningCall* tl_poRunningCalls = nullptr;

// Passes running on the current thread, innermost first.
struct SRunningPass
{
    const XInterruptMgr* m_poManager;
    SRunningPass* m_poPrevious;
};
thread_local SRunningPass* tl_poRunningPasses = nullptr;

bool PassOnThisThread(const XInterruptMgr& manager)
{
    for (const SRunningPass* pass = tl_poRunningPasses; pass != nullptr; pass = pass->m_poPrevious)
    {
        if (pass->m_poManager == &manager)
            return true;
    }
    return false;
}

// Calls of the handler on this thread, dispatches or deferred runs.
int OwnCalls(const XInterruptHandler& handler, bool deferredRuns)
{
    int count = 0;
    for (const SRunningCall* call = tl_poRunningCalls; call != nullptr; call = call->m_poPrevious)
    {
        if (call->m_poHandler == &handler && call->m_bDeferredRun == deferredRuns)
            ++count;
    }
    return count;
}

// Whether this thread runs a dispatch of the manager (a pass's callback, or
// a host's delivery), or a deferred run of it.
bool InCallOnThisThread(const XInterruptMgr& manager, bool deferredRun)
{
    for (const SRunningCall* call = tl_poRunningCalls; call != nullptr; call = call->m_poPrevious)
    {
        if (call->m_poManager == &manager && call->m_bDeferredRun == deferredRun)
            return true;
    }
    return false;
}

// Counts the current thread as running in the handler for its scope; the
// count is raised before any look at the handler's flags (enter, then check).
class CEntered
{
public:
    CEntered(const XInterruptMgr& manager, XInterruptHandler& handler, bool deferredRun)
        : m_oCall{&manager, &handler, deferredRun, tl_poRunningCalls}, m_roCount(deferredRun ? handler.m_iDeferredRunningCount
                                                                                            : handler.m_iRunningCount)
    {
        tl_poRunningCalls = &m_oCall;
        m_roCount.fetch_add(1);
    }
    ~CEntered()
    {
        m_roCount.fetch_sub(1);
        tl_poRunningCalls = m_oCall.m_poPrevious;
    }
    CEntered(const CEntered&) = delete;
    CEntered& operator=(const CEntered&) = delete;

private:
    SRunningCall m_oCall;
    std::atomic<int32_t>& m_roCount;
};

bool IsValidType(XInterruptHandler::EInterruptType type)
{
    return type >= 0 && type < XInterruptHandler::sc_iNbOfTypes;
}

} // namespace

XInterruptMgr::XInterruptMgr(OsServices& os, XInterruptAlgo* algo) : XInterruptMgr(eTypePlain, os, algo) {}

XInterruptMgr::XInterruptMgr(EType type, OsServices& os, XInterruptAlgo* algo)
    : m_poAlgo(algo), m_eType(type), m_poOs(&os), m_poDpcThread(nullptr), m_bStopDpcThread(0), m_poDpcEvent(nullptr),
      m_bIsEnabled(0), m_iPassRunning(0), m_bSwitching(false), m_bRecheck(false)
{
    Init();
}

XInterruptMgr::~XInterruptMgr()
{
    m_bIsEnabled = 0;
    m_bStopDpcThread = 1;
    if (m_poDpcEvent != nullptr)
        m_poOs->Event_Cancel(m_poDpcEvent);
    if (m_poDpcThread != nullptr)
    {
        m_poOs->CpuThread_Join(m_poDpcThread);
        m_poOs->CpuThread_Destroy(m_poDpcThread);
        m_poDpcThread = nullptr;
    }
    if (m_poDpcEvent != nullptr)
    {
        m_poOs->Event_Destroy(m_poDpcEvent);
        m_poDpcEvent = nullptr;
    }

    if (m_poAlgo != nullptr)
    {
        for (int type = 0; type < XInterruptHandler::sc_iNbOfTypes; ++type)
        {
            for (int source = 0; source < m_dauiEnableCounts[type].GetCount(); ++source)
            {
                if (m_dauiEnableCounts[type][source] != 0)
                {
                    m_poAlgo->DisableInterrupt(static_cast<XInterruptHandler::EInterruptType>(type),
                                               static_cast<unsigned int>(source));
                    m_dauiEnableCounts[type][source] = 0;
                }
                m_dauiSwitchedOn[type][source] = 0;
            }
            for (int source = 0; source < m_adaoSources[type].GetCount(); ++source)
                m_adaoSources[type][source].RemoveAll();
        }
        delete m_poAlgo;
        m_poAlgo = nullptr;
    }

    // The handler records belong to the drivers (embedded or allocated by
    // them): they are only unlinked here.
    m_dapoHandlers.RemoveAll();
    for (int type = 0; type < XInterruptHandler::sc_iNbOfTypes; ++type)
    {
        m_adaoSources[type].RemoveAll();
        m_dauiEnableCounts[type].RemoveAll();
        m_dauiSwitchedOn[type].RemoveAll();
    }
}

int XInterruptMgr::Init()
{
    if (m_poAlgo != nullptr)
    {
        for (int type = 0; type < XInterruptHandler::sc_iNbOfTypes; ++type)
        {
            unsigned int count = m_poAlgo->GetNbOfInterrupt(static_cast<XInterruptHandler::EInterruptType>(type));
            m_adaoSources[type].SetSize(static_cast<int>(count));
            m_dauiEnableCounts[type].SetSize(static_cast<int>(count));
            m_dauiSwitchedOn[type].SetSize(static_cast<int>(count));
        }
        m_poAlgo->m_poInterruptMgr = this;
    }
    return m_poOs->Event_Create(m_poDpcEvent);
}

bool XInterruptMgr::IsCovered(const XInterruptHandler* handler) const
{
    return IsValidType(handler->m_eType) &&
           handler->m_uiSource < static_cast<unsigned int>(m_adaoSources[handler->m_eType].GetCount());
}

bool XInterruptMgr::IsInSourceList(const XInterruptHandler* handler) const
{
    const CHandlerArray& list = m_adaoSources[handler->m_eType][static_cast<int>(handler->m_uiSource)];
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == handler)
            return true;
    }
    return false;
}

bool XInterruptMgr::IsInHandlerList(const XInterruptHandler* handler, int* index) const
{
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
    {
        if (m_dapoHandlers[i] == handler)
        {
            if (index != nullptr)
                *index = i;
            return true;
        }
    }
    return false;
}

unsigned int XInterruptMgr::GetNbOfSources(XInterruptHandler::EInterruptType type) const
{
    if (!IsValidType(type))
        return 0;
    return static_cast<unsigned int>(m_adaoSources[type].GetCount());
}

unsigned int XInterruptMgr::GetEnableCount(XInterruptHandler::EInterruptType type, unsigned int source) const
{
    if (!IsValidType(type) || source >= static_cast<unsigned int>(m_dauiEnableCounts[type].GetCount()))
        return 0;
    std::lock_guard<std::mutex> lock(m_oSwitchLock);
    return m_dauiEnableCounts[type][static_cast<int>(source)];
}

int XInterruptMgr::AddHandler(XInterruptHandler* handler)
{
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_INVALID_PARAM;
    if (!IsCovered(handler))
        return LStatus_UNSUPPORTED;
    handler->m_poInterruptMgr = this;
    if (!VLN_ASSERT(!m_bIsEnabled.load()))
        return LStatus_FAIL;
    if (IsInHandlerList(handler, nullptr))
        return LStatus_FAIL;
    if (!VLN_ASSERT(!IsInSourceList(handler)))
        return LStatus_FAIL;
    // In both lists or in neither: a refused growth adds nothing.
    auto& sources = m_adaoSources[handler->m_eType][static_cast<int>(handler->m_uiSource)];
    if (!CMArray_TryAdd(sources, handler))
        return LStatus_OUT_OF_MEMORY;
    if (!CMArray_TryAdd(m_dapoHandlers, handler))
    {
        sources.SetSize(sources.GetCount() - 1);
        return LStatus_OUT_OF_MEMORY;
    }
    return LStatus_OK;
}

int XInterruptMgr::RemoveHandler(XInterruptHandler* handler)
{
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_INVALID_PARAM;
    if (!IsCovered(handler))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(!m_bIsEnabled.load()))
        return LStatus_FAIL;
    int index = -1;
    if (!IsInHandlerList(handler, &index))
        return LStatus_FAIL;
    if (!VLN_ASSERT(IsInSourceList(handler)))
        return LStatus_FAIL;
    CHandlerArray& list = m_adaoSources[handler->m_eType][static_cast<int>(handler->m_uiSource)];
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (list[i] == handler)
        {
            list.RemoveAt(i, 1);
            break;
        }
    }
    m_dapoHandlers.RemoveAt(index, 1);
    handler->m_iPendingCount = 0;
    return LStatus_OK;
}

int XInterruptMgr::EnableHandler(XInterruptHandler* handler)
{
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_INVALID_PARAM;
    if (!IsCovered(handler) || m_poAlgo == nullptr)
        return LStatus_UNSUPPORTED;
    if (!m_bIsEnabled.load())
    {
        handler->m_bIsEnabled = 1;
        return 1;
    }
    if (!VLN_ASSERT(IsInSourceList(handler)))
        return LStatus_FAIL;
    {
        std::unique_lock<std::mutex> lock(m_oSwitchLock);
        ++m_dauiEnableCounts[handler->m_eType][static_cast<int>(handler->m_uiSource)];
        handler->m_bIsEnabled = 1;
        SwitchSources(lock, handler->m_eType, handler->m_uiSource);
    }
    MakeOwedRuns(*handler);
    return LStatus_OK;
}

void XInterruptMgr::MakeOwedRuns(XInterruptHandler& handler)
{
    // Runs owed while the handler was off are made now: the flag is set
    // before the count is looked at, and the deferred-call thread looks at
    // the count before the flag.
    if (handler.m_bIsDeferred && handler.m_iPendingCount.load() > 0 && m_poDpcEvent != nullptr)
        m_poOs->Event_Trigger(m_poDpcEvent);
}

void XInterruptMgr::SwitchSources(std::unique_lock<std::mutex>& lock, XInterruptHandler::EInterruptType type,
                                  unsigned int source)
{
    const std::thread::id self = std::this_thread::get_id();
    if (m_bSwitching && m_oSwitchingThread != self)
    {
        // That thread looks at every source again before it stops.
        m_bRecheck = true;
        return;
    }
    // A switch made from inside the algorithm's own call on this thread (a
    // management controller switching its handlers) makes its own source
    // only and leaves the rest to the outer one.
    const bool outer = !m_bSwitching;
    m_bSwitching = true;
    m_oSwitchingThread = self;
    int switchType = type;
    int switchSource = static_cast<int>(source);
    for (;;)
    {
        const bool on = m_dauiEnableCounts[switchType][switchSource] != 0;
        if ((m_dauiSwitchedOn[switchType][switchSource] != 0) == on)
        {
            if (!outer || !m_bRecheck)
                break;
            m_bRecheck = false;
            if (!FindSourceToSwitch(switchType, switchSource))
                break;
            // Others may differ too: look again after this one.
            m_bRecheck = true;
            continue;
        }
        m_dauiSwitchedOn[switchType][switchSource] = on ? 1 : 0;
        lock.unlock();
        const XInterruptHandler::EInterruptType t = static_cast<XInterruptHandler::EInterruptType>(switchType);
        if (on)
            m_poAlgo->EnableInterrupt(t, static_cast<unsigned int>(switchSource));
        else
            m_poAlgo->DisableInterrupt(t, static_cast<unsigned int>(switchSource));
        lock.lock();
        switchType = type;
        switchSource = static_cast<int>(source);
    }
    if (outer)
    {
        m_bSwitching = false;
        m_oSwitchingThread = std::thread::id();
    }
}

bool XInterruptMgr::FindSourceToSwitch(int& type, int& source) const
{
    for (int t = 0; t < XInterruptHandler::sc_iNbOfTypes; ++t)
    {
        for (int s = 0; s < m_dauiEnableCounts[t].GetCount(); ++s)
        {
            if ((m_dauiEnableCounts[t][s] != 0) != (m_dauiSwitchedOn[t][s] != 0))
            {
                type = t;
                source = s;
                return true;
            }
        }
    }
    return false;
}

void XInterruptMgr::WaitForHandlerCalls(XInterruptHandler& handler)
{
    // From a pass's callback (or a host's delivery): the non-waiting form.
    if (PassOnThisThread(*this) || InCallOnThisThread(*this, false))
        return;
    // From a deferred callback: only the calls on the pass's thread, which
    // never wait. From any other thread: the calls on both threads.
    const bool fromDeferredRun = InCallOnThisThread(*this, true);
    const int ownDispatches = OwnCalls(handler, false);
    const int ownDeferredRuns = OwnCalls(handler, true);
    while (handler.m_iRunningCount.load() > ownDispatches ||
           (!fromDeferredRun && handler.m_iDeferredRunningCount.load() > ownDeferredRuns))
        m_poOs->SleepMilliSeconds(sc_uiWaitStepMs);
}

int XInterruptMgr::DisableHandler(XInterruptHandler* handler)
{
    if (!VLN_ASSERT(handler != nullptr))
        return LStatus_INVALID_PARAM;
    if (!IsCovered(handler) || m_poAlgo == nullptr)
        return LStatus_UNSUPPORTED;
    if (!m_bIsEnabled.load())
    {
        handler->m_bIsEnabled = 0;
        WaitForHandlerCalls(*handler);
        return 1;
    }
    if (!VLN_ASSERT(IsInSourceList(handler)))
        return LStatus_FAIL;
    {
        std::unique_lock<std::mutex> lock(m_oSwitchLock);
        unsigned int& count = m_dauiEnableCounts[handler->m_eType][static_cast<int>(handler->m_uiSource)];
        if (count != 0)
            --count;
        handler->m_bIsEnabled = 0;
        SwitchSources(lock, handler->m_eType, handler->m_uiSource);
    }
    WaitForHandlerCalls(*handler);
    return LStatus_OK;
}

int XInterruptMgr::Enable()
{
    // Already enabled: nothing changes.
    if (m_bIsEnabled.load())
        return LStatus_FAIL;

    m_bStopDpcThread = 0;
    bool startedThread = false;
    if (m_poDpcThread == nullptr && VLN_ASSERT(m_poDpcEvent != nullptr))
    {
        m_poOs->CpuThread_Create(RunDpcInterruptThread, this, m_poDpcThread);
        startedThread = m_poDpcThread != nullptr;
    }
    m_bIsEnabled = 1;

    int result = LStatus_FAIL;
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
    {
        XInterruptHandler* handler = m_dapoHandlers[i];
        if (!handler->m_bIsEnabled.load())
            continue;
        result = EnableHandler(handler);
        if (result < 0)
        {
            VLN_ASSERT(false);
            // Switch off again what this call switched on; the handlers stay
            // marked as wanted for the next Enable.
            for (int j = 0; j < i; ++j)
            {
                XInterruptHandler* enabled = m_dapoHandlers[j];
                if (!enabled->m_bIsEnabled.load())
                    continue;
                DisableHandler(enabled);
                enabled->m_bIsEnabled = 1;
            }
            m_bIsEnabled = 0;
            if (startedThread)
                StopDpcThread();
            return result;
        }
    }
    return result;
}

int XInterruptMgr::Disable()
{
    int result = LStatus_FAIL;
    for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
    {
        XInterruptHandler* handler = m_dapoHandlers[i];
        if (!handler->m_bIsEnabled.load())
            continue;
        result = DisableHandler(handler);
        if (result < 0)
        {
            VLN_ASSERT(false);
            return result;
        }
    }
    StopDpcThread();
    m_bIsEnabled = 0;
    // A pass that began before the flag was cleared may still read the
    // handler lists: wait for it, so that the caller may remove handlers. A
    // pass begun later finds the manager disabled and makes nothing.
    if (!PassOnThisThread(*this))
    {
        while (m_iPassRunning.load() != 0)
            m_poOs->SleepMilliSeconds(sc_uiWaitStepMs);
    }
    return result;
}

// The trigger ends the thread's event wait, so the join does not wait out
// its period; the thread leaves without a pass once it sees the flag.
void XInterruptMgr::StopDpcThread()
{
    m_bStopDpcThread = 1;
    if (m_poDpcThread == nullptr)
        return;
    if (m_poDpcEvent != nullptr)
        m_poOs->Event_Trigger(m_poDpcEvent);
    m_poOs->CpuThread_Join(m_poDpcThread);
    m_poOs->CpuThread_Destroy(m_poDpcThread);
    m_poDpcThread = nullptr;
}

void XInterruptMgr::InterruptTypeFlag(XInterruptHandler::EInterruptType type, unsigned int source)
{
    if (!VLN_ASSERT(IsValidType(type)))
        return;
    if (!VLN_ASSERT(source < static_cast<unsigned int>(m_adaoSources[type].GetCount())))
        return;
    CHandlerArray& list = m_adaoSources[type][static_cast<int>(source)];
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (VLN_ASSERT(list[i] != nullptr))
            Execute(*list[i]);
    }
}

void XInterruptMgr::ExecuteInterruptHandler(XInterruptHandler* handler)
{
    if (!VLN_ASSERT(handler != nullptr))
        return;
    Execute(*handler);
}

void XInterruptMgr::Execute(XInterruptHandler& handler)
{
    CEntered entered(*this, handler, false);
    if (!handler.m_bIsEnabled.load())
        return;
    if (handler.m_bIsDeferred)
    {
        int32_t pending = handler.m_iPendingCount.load();
        while (pending < XInterruptHandler::sc_iMaxPending &&
               !handler.m_iPendingCount.compare_exchange_weak(pending, pending + 1))
        {
        }
        m_poOs->Event_Trigger(m_poDpcEvent);
        return;
    }
    if (handler.m_pfnCallback != nullptr)
        handler.m_pfnCallback(handler);
}

int XInterruptMgr::OnInterrupt()
{
    if (!VLN_ASSERT(m_poAlgo != nullptr))
        return 0;
    // A pass of this manager already runs on this thread (a callback asking
    // for one) or on another: this one is not made.
    if (PassOnThisThread(*this))
        return 0;
    int32_t idle = 0;
    if (!m_iPassRunning.compare_exchange_strong(idle, 1))
        return 0;
    // Taken, then checked: Disable, which clears the flag and then waits for
    // the lock, never returns while a pass it did not see reads the lists.
    int handled = 0;
    if (m_bIsEnabled.load())
    {
        SRunningPass pass = {this, tl_poRunningPasses};
        tl_poRunningPasses = &pass;
        handled = m_poAlgo->HandleInterrupt();
        tl_poRunningPasses = pass.m_poPrevious;
    }
    m_iPassRunning = 0;
    return handled;
}

unsigned XInterruptMgr::RunDpcInterruptThread(void* manager)
{
    static_cast<XInterruptMgr*>(manager)->RunDpcInterruptsThread();
    return 0;
}

void XInterruptMgr::RunDpcInterruptsThread()
{
    while (!m_bStopDpcThread.load())
    {
        if (m_poOs->Event_Wait(m_poDpcEvent, sc_uiDpcWaitMs) != LStatus_OK)
            continue;
        if (m_bStopDpcThread.load() || !m_bIsEnabled.load())
            continue;
        for (int i = 0; i < m_dapoHandlers.GetCount(); ++i)
        {
            XInterruptHandler* handler = m_dapoHandlers[i];
            if (handler->m_iPendingCount.load() == 0)
                continue;
            CEntered entered(*this, *handler, true);
            int32_t pending = handler->m_iPendingCount.load();
            while (pending > 0)
            {
                // A handler disabled meanwhile gets no further calls; the
                // runs still owed are made after its next enable.
                if (!handler->m_bIsEnabled.load())
                    break;
                if (handler->m_pfnCallback != nullptr)
                {
                    handler->m_pfnCallback(*handler);
                    pending = handler->m_iPendingCount.load();
                    if (pending == 0)
                        break;
                }
                pending = handler->m_iPendingCount.fetch_sub(1) - 1;
            }
        }
    }
}
