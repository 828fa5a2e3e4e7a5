// Calls of the board interface's connector and hot-plug functions, which the
// library may lack (weak references, see LSignalWatchBoard.h).
#include "LSignalWatchBoard.h"

extern "C"
{
    LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count) __attribute__((weak));
    LStatus LBoard_GetConnectorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_ConnectorInfo* info)
        __attribute__((weak));
    LStatus LBoard_CreateHotPlugEventQueue(LDEVICE_OBJECT* device, uint32_t count, const uint32_t* indices,
                                           LHandleHotPlug** queue) __attribute__((weak));
    LStatus LBoard_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                       uint32_t* plugged) __attribute__((weak));
    LStatus LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue) __attribute__((weak));
}

LStatus SignalWatch_GetConnectorCount(LDEVICE_OBJECT* board, uint32_t* count)
{
    return LBoard_GetConnectorCount != nullptr ? LBoard_GetConnectorCount(board, count) : LStatus_UNSUPPORTED;
}

LStatus SignalWatch_GetConnectorInfo(LDEVICE_OBJECT* board, uint32_t index, tagLBoard_ConnectorInfo* info)
{
    return LBoard_GetConnectorInfo != nullptr ? LBoard_GetConnectorInfo(board, index, info) : LStatus_UNSUPPORTED;
}

LStatus SignalWatch_CreateHotPlugEventQueue(LDEVICE_OBJECT* board, uint32_t count, const uint32_t* indices,
                                            LHandleHotPlug** queue)
{
    return LBoard_CreateHotPlugEventQueue != nullptr ? LBoard_CreateHotPlugEventQueue(board, count, indices, queue)
                                                     : LStatus_UNSUPPORTED;
}

LStatus SignalWatch_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                        uint32_t* asserted)
{
    return LBoard_WaitForHotPlugEvent != nullptr ? LBoard_WaitForHotPlugEvent(queue, timeoutMs, index, asserted)
                                                 : LStatus_UNSUPPORTED;
}

LStatus SignalWatch_DestroyHotPlugEventQueue(LHandleHotPlug* queue)
{
    return LBoard_DestroyHotPlugEventQueue != nullptr ? LBoard_DestroyHotPlugEventQueue(queue)
                                                      : LStatus_UNSUPPORTED;
}
