// The connector and hot-plug functions of the board interface, as the signal
// watch tool reaches them: one place that the tests' link-time wrappers of
// the board functions stand behind.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LDevices.h"
#include "LManageHandle.h"
#include "LStatus.h"

LStatus SignalWatch_GetConnectorCount(LDEVICE_OBJECT* board, uint32_t* count);
LStatus SignalWatch_GetConnectorInfo(LDEVICE_OBJECT* board, uint32_t index, tagLBoard_ConnectorInfo* info);
LStatus SignalWatch_CreateHotPlugEventQueue(LDEVICE_OBJECT* board, uint32_t count, const uint32_t* indices,
                                            LHandleHotPlug** queue);
LStatus SignalWatch_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                        uint32_t* asserted);
LStatus SignalWatch_DestroyHotPlugEventQueue(LHandleHotPlug* queue);
