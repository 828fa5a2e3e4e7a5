// Hot-plug state and hot-plug event queues of the board's connectors.
#include "LBoard.h"

#include "LDevices.h"
#include "LManageHandle.h"
#include "LHotPlugEventQueue.h"
#include "VlnAssert.h"
#include "XBoard.h"
#include "XContext.h"
#include "XFlatSpinLock.h"

namespace
{
// Serialises taking a queue from a handle value against destroying that
// handle, so that a wait never reaches a queue freed under it.
void* HandleLock()
{
    static void* s_pvLock = XFlatSpinLock_Create();
    return s_pvLock;
}

// The queue of a live hot-plug handle with one more user, or null after the
// check's report.
LHotPlugEventQueue* TakeQueue(LHandleHotPlug* handle)
{
    XFlatSpinLockGuard guard(HandleLock());
    if (LHandle_Check(handle, LHandleHotPlug::sc_uiTag) != LStatus_OK || !VLN_ASSERT(handle->m_oObject != nullptr))
        return nullptr;
    handle->m_oObject->AddUser();
    return handle->m_oObject;
}
} // namespace

extern "C" LStatus LBoard_GetHotPlugState(LDEVICE_OBJECT* device, uint32_t index, uint32_t* state)
{
    if (!VLN_ASSERT(device != nullptr) || !VLN_ASSERT(state != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poBoard != nullptr))
        return LStatus_FAIL;
    XConnector* connector = context->m_poBoard->GetConnector(index);
    if (!VLN_ASSERT(connector != nullptr))
        return LStatus_FAIL;
    if (connector->m_poHotPlug == nullptr)
        return LStatus_UNSUPPORTED;
    XIoPin::EPinState level = XIoPin::eStateLow;
    if (connector->m_poHotPlug->GetState(level) < 0)
        level = XIoPin::eStateLow;
    *state = level == connector->m_eHotPlugActiveState ? 1 : 0;
    return LStatus_OK;
}

extern "C" LStatus LBoard_CreateHotPlugEventQueue(LDEVICE_OBJECT* device, uint32_t count, const uint32_t* indices,
                                                  LHandleHotPlug** queue)
{
    if (!VLN_ASSERT(indices != nullptr) || !VLN_ASSERT(count != 0) || !VLN_ASSERT(queue != nullptr) ||
        !VLN_ASSERT(device != nullptr))
        return LStatus_INVALID_PARAM;
    XContext* context = LDevice_GetXContext(device);
    if (!VLN_ASSERT(context != nullptr) || !VLN_ASSERT(context->m_poOs != nullptr) ||
        !VLN_ASSERT(context->m_poEventMgr != nullptr) || !VLN_ASSERT(context->m_poBoard != nullptr))
        return LStatus_FAIL;
    XBoard& board = *context->m_poBoard;
    LHotPlugEventQueue* made = new LHotPlugEventQueue(*context->m_poOs, *context->m_poEventMgr);
    for (uint32_t n = 0; n < count; ++n)
    {
        XConnector* connector = indices[n] < board.GetConnectorCount() ? board.GetConnector(indices[n]) : nullptr;
        if (!VLN_ASSERT(connector != nullptr))
        {
            made->Release();
            return LStatus_FAIL;
        }
        XIoPin* pin = connector->m_poHotPlug;
        if (pin == nullptr)
            continue;
        const LStatus status = pin->SetInterruptState(1);
        if (!VLN_ASSERT(status >= 0))
        {
            made->Release();
            return status;
        }
        const SHpdConnectorInfo info = {indices[n], static_cast<uint32_t>(connector->m_eHotPlugActiveState)};
        if (!VLN_ASSERT(made->Watch(*pin, info) == 0))
        {
            made->Release();
            return LStatus_FAIL;
        }
    }
    if (!VLN_ASSERT(made->Attach() == 0))
    {
        made->Release();
        return LStatus_FAIL;
    }
    LHandleHotPlug* handle = new LHandleHotPlug(made, device);
    if (!handle->IsLive())
    {
        delete handle;
        made->Cancel();
        made->Release();
        return LStatus_OUT_OF_MEMORY;
    }
    *queue = handle;
    return LStatus_OK;
}

// After the functions above, whose assertion lines the README quotes.
namespace
{
// Ends the queue of a handle taken out of the live handles: detached, its
// waits end with -12, and it goes with its last user.
void EndQueue(LHotPlugEventQueue* events)
{
    if (events == nullptr)
        return;
    events->Cancel();
    events->Release();
}
} // namespace

void LHandleHotPlug::EndWithBoard()
{
    LHotPlugEventQueue* events = nullptr;
    {
        // As LBoard_DestroyHotPlugEventQueue: no wait takes the queue after.
        XFlatSpinLockGuard guard(HandleLock());
        Withdraw();
        events = m_oObject;
        m_oObject = nullptr;
    }
    EndQueue(events);
}

extern "C" LStatus LBoard_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                              uint32_t* plugged)
{
    LHotPlugEventQueue* events = TakeQueue(queue);
    if (events == nullptr)
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(index != nullptr) || !VLN_ASSERT(plugged != nullptr))
    {
        events->Release();
        return LStatus_INVALID_PARAM;
    }
    const LStatus status = events->Wait(timeoutMs, *index, *plugged);
    events->Release();
    return status;
}

extern "C" LStatus LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue)
{
    LHotPlugEventQueue* events = nullptr;
    {
        XFlatSpinLockGuard guard(HandleLock());
        if (LHandle_Check(queue, LHandleHotPlug::sc_uiTag) != LStatus_OK)
            return LStatus_INVALID_PARAM;
        events = queue->m_oObject;
        // Out of the live set: later calls with this value are refused.
        delete queue;
    }
    EndQueue(events);
    return LStatus_OK;
}

extern "C" LStatus LBoard_CancelHotPlugEventQueue(LHandleHotPlug* queue)
{
    LHotPlugEventQueue* events = TakeQueue(queue);
    if (events == nullptr)
        return LStatus_INVALID_PARAM;
    // Detached and cancelled for good; the queue stays the handle's until
    // its destruction.
    events->Cancel();
    events->Release();
    return LStatus_OK;
}
