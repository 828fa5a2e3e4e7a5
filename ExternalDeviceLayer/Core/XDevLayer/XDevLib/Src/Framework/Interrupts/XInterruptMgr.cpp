#include "XInterruptMgr.h"

#include "OsServices.h"
#include "VlnAssert.h"

namespace
{

// Wait of the deferred-call thread for its event; a stop triggers the event.
constexpr unsigned sc_uiDpcWaitMs = 200;

// Pause of the waits for running callbacks and for a pass in progress.
constexpr unsigned sc_uiWaitStepMs = 1;

// Dispatches and callbacks in progress on the current thread, innermost first
// (a callback may dispatch further sources). Lets DisableHandler called from
// inside a callback of the same handler return instead of waiting for itself.
struct SRunningCall
{
    const XInterruptHandler* m_poHandler;
    SRunningCall* m_poPrevious;
};
thread_local SRunningCall* tl_poRunningCalls = nullptr;

int RunningOnThisThread(const XInterruptHandler& handler)
{
    int count = 0;
    for (const SRunningCall* call = tl_poRunningCalls; call != nullptr; call = call->m_poPrevious)
    {
        if (call->m_poHandler == &handler)
            ++count;
    }
    return count;
}

// Counts the current thread as running in the handler for its scope; the
// count is raised before any look at the handler's flags (enter, then check).
class CEntered
{
public:
    explicit CEntered(XInterruptHandler& handler) : m_oCall{&handler, tl_poRunningCalls}, m_roHandler(handler)
    {
        tl_poRunningCalls = &m_oCall;
        m_roHandler.m_iRunningCount.fetch_add(1);
    }
    ~CEntered()
    {
        m_roHandler.m_iRunningCount.fetch_sub(1);
        tl_poRunningCalls = m_oCall.m_poPrevious;
    }
    CEntered(const CEntered&) = delete;
    CEntered& operator=(const CEntered&) = delete;

private:
    SRunningCall m_oCall;
    XInterruptHandler& m_roHandler;
};

// Passes running on the current thread, innermost first, with the disable
// number read when each began.
struct SRunningPass
{
    const XInterruptMgr* m_poManager;
    uint64_t m_uiTakenAt;
    SRunningPass* m_poPrevious;
};
thread_local SRunningPass* tl_poRunningPasses = nullptr;

const SRunningPass* PassOnThisThread(const XInterruptMgr& manager)
{
    for (const SRunningPass* pass = tl_poRunningPasses; pass != nullptr; pass = pass->m_poPrevious)
    {
        if (pass->m_poManager == &manager)
            return pass;
    }
    return nullptr;
}

bool IsValidType(XInterruptHandler::EInterruptType type)
{
    return type >= 0 && type < XInterruptHandler::sc_iNbOfTypes;
}

} // namespace

XInterruptMgr::XInterruptMgr(OsServices& os, XInterruptAlgo* algo) : XInterruptMgr(eTypePlain, os, algo) {}

XInterruptMgr::XInterruptMgr(EType type, OsServices& os, XInterruptAlgo* algo)
    : m_poAlgo(algo), m_eType(type), m_poOs(&os), m_poDpcThread(nullptr), m_bStopDpcThread(0), m_poDpcEvent(nullptr),
      m_bIsEnabled(0), m_iPassRunning(0), m_uiDisables(0)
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
    m_adaoSources[handler->m_eType][static_cast<int>(handler->m_uiSource)].Add(handler);
    m_dapoHandlers.Add(handler);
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
    unsigned int& count = m_dauiEnableCounts[handler->m_eType][static_cast<int>(handler->m_uiSource)];
    if (count == 0)
        m_poAlgo->EnableInterrupt(handler->m_eType, handler->m_uiSource);
    ++count;
    handler->m_bIsEnabled = 1;
    return LStatus_OK;
}

void XInterruptMgr::RetireHandler(XInterruptHandler& handler)
{
    handler.m_uiDisabledAt = m_uiDisables.fetch_add(1) + 1;
    const int own = RunningOnThisThread(handler);
    while (handler.m_iRunningCount.load() > own)
        m_poOs->SleepMilliSeconds(sc_uiWaitStepMs);
    // No dispatch of the handler runs now (but this thread's own): the runs
    // still owed were taken before the disable.
    handler.m_iPendingCount = 0;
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
        RetireHandler(*handler);
        return 1;
    }
    if (!VLN_ASSERT(IsInSourceList(handler)))
        return LStatus_FAIL;
    unsigned int& count = m_dauiEnableCounts[handler->m_eType][static_cast<int>(handler->m_uiSource)];
    if (count == 1)
        m_poAlgo->DisableInterrupt(handler->m_eType, handler->m_uiSource);
    if (count != 0)
        --count;
    handler->m_bIsEnabled = 0;
    RetireHandler(*handler);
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
    if (PassOnThisThread(*this) == nullptr)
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

uint64_t XInterruptMgr::TakenAt() const
{
    const SRunningPass* pass = PassOnThisThread(*this);
    return pass != nullptr ? pass->m_uiTakenAt : m_uiDisables.load();
}

void XInterruptMgr::InterruptTypeFlag(XInterruptHandler::EInterruptType type, unsigned int source)
{
    if (!VLN_ASSERT(IsValidType(type)))
        return;
    if (!VLN_ASSERT(source < static_cast<unsigned int>(m_adaoSources[type].GetCount())))
        return;
    const uint64_t takenAt = TakenAt();
    CHandlerArray& list = m_adaoSources[type][static_cast<int>(source)];
    for (int i = 0; i < list.GetCount(); ++i)
    {
        if (VLN_ASSERT(list[i] != nullptr))
            Execute(*list[i], takenAt);
    }
}

void XInterruptMgr::ExecuteInterruptHandler(XInterruptHandler* handler)
{
    if (!VLN_ASSERT(handler != nullptr))
        return;
    Execute(*handler, TakenAt());
}

void XInterruptMgr::Execute(XInterruptHandler& handler, uint64_t takenAt)
{
    CEntered entered(handler);
    // Disabled now, or since the interrupt was taken: not the handler's.
    if (!handler.m_bIsEnabled.load() || handler.m_uiDisabledAt.load() > takenAt)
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
    if (PassOnThisThread(*this) != nullptr)
        return 0;
    int32_t idle = 0;
    if (!m_iPassRunning.compare_exchange_strong(idle, 1))
        return 0;
    // Taken, then checked: Disable, which clears the flag and then waits for
    // the lock, never returns while a pass it did not see reads the lists.
    int handled = 0;
    if (m_bIsEnabled.load())
    {
        SRunningPass pass = {this, m_uiDisables.load(), tl_poRunningPasses};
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
            CEntered entered(*handler);
            int32_t pending = handler->m_iPendingCount.load();
            while (pending > 0)
            {
                // A handler disabled meanwhile gets no further calls; its
                // DisableHandler discards the owed runs once this thread has
                // left the handler.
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
