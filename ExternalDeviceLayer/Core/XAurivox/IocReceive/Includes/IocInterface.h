// The functions of the interface that the IOC layer reaches, from the
// library's own headers. Those the library does not offer yet are declared
// weak here: until a function is in the library its command is not
// registered, its handles cannot be recorded, and a release of their kind
// answers -10 (the recording fake of the tests defines them all).
#pragma once

#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBoard.h"
#include "LBoardBus.h"
#include "LBuffer.h"
#include "LBufferInternal.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LManageHandle.h"
#include "LStatus.h"
#include "LVideoIn.h"
#include "LVideoOut.h"

extern "C"
{
    LStatus LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue) __attribute__((weak));

#define IOC_WEAK __attribute__((weak))
    LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count) IOC_WEAK;
    LStatus LBoard_GetConnectorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_ConnectorInfo* info) IOC_WEAK;
    LStatus LBoard_DetectAllMonitors(LDEVICE_OBJECT* device) IOC_WEAK;
    LStatus LBoard_DetectMonitor(LDEVICE_OBJECT* device, uint32_t index) IOC_WEAK;
    LStatus LBoard_GetMonitorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_MonitorInfo* info) IOC_WEAK;
    LStatus LBoard_GetEdidSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size) IOC_WEAK;
    LStatus LBoard_GetEdid(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data) IOC_WEAK;
    LStatus LBoard_SetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, const uint8_t* data) IOC_WEAK;
    LStatus LBoard_DeleteEdidOverride(LDEVICE_OBJECT* device, uint32_t index) IOC_WEAK;
    LStatus LBoard_GetEdidOverrideSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size) IOC_WEAK;
    LStatus LBoard_GetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data) IOC_WEAK;
    LStatus LBoard_GetHotPlugState(LDEVICE_OBJECT* device, uint32_t index, uint32_t* state) IOC_WEAK;
    LStatus LBoard_CreateHotPlugEventQueue(LDEVICE_OBJECT* device, uint32_t count, const uint32_t* indices,
                                           LHandleHotPlug** queue) IOC_WEAK;
    LStatus LBoard_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                       uint32_t* plugged) IOC_WEAK;
    LStatus LBoard_DdcReadData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset, uint32_t size,
                               uint8_t* data) IOC_WEAK;
    LStatus LBoard_DdcWriteData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                uint32_t size, const uint8_t* data) IOC_WEAK;
#undef IOC_WEAK
}
