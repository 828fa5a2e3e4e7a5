// The board interface's connector and hot-plug functions as the tool calls
// them (see LSignalWatchBoard.h).
#include "LSignalWatchBoard.h"

#include "LBoard.h"

// Like the other four functions here, forwards its arguments in order and hands the library's
// status back unchanged. Nothing is checked on the way, so a caller must test the status before it
// uses an output.
LStatus SignalWatch_GetConnectorCount(LDEVICE_OBJECT* board, uint32_t* count)
{
    return LBoard_GetConnectorCount(board, count);
}

LStatus SignalWatch_GetConnectorInfo(LDEVICE_OBJECT* board, uint32_t index, tagLBoard_ConnectorInfo* info)
{
    return LBoard_GetConnectorInfo(board, index, info);
}

LStatus SignalWatch_CreateHotPlugEventQueue(LDEVICE_OBJECT* board, uint32_t count, const uint32_t* indices,
                                            LHandleHotPlug** queue)
{
    return LBoard_CreateHotPlugEventQueue(board, count, indices, queue);
}

LStatus SignalWatch_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                        uint32_t* asserted)
{
    return LBoard_WaitForHotPlugEvent(queue, timeoutMs, index, asserted);
}

// Takes the queue by value, as the wait does, so the caller's own pointer keeps its old value
// after the call.
LStatus SignalWatch_DestroyHotPlugEventQueue(LHandleHotPlug* queue)
{
    return LBoard_DestroyHotPlugEventQueue(queue);
}
