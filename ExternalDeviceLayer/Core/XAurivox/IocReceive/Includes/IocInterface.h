// The functions of the interface that the IOC layer reaches. Those of the
// families the library does not offer yet are declared weak here: until a
// family is in the library its commands are not registered, its handles
// cannot be recorded, and a release of their kind answers -10 (the
// recording fake of the tests defines them all).
#pragma once

#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LBuffer.h"
#include "LBufferClass.h"
#include "LBufferInternal.h"
#include "LDebug.h"
#include "LDevices.h"
#include "LManageHandle.h"
#include "LStatus.h"
#include "LVideoIn.h"
#include "LVideoOut.h"

class LHandleI2c;
class LHandleIo;

extern "C"
{
    LStatus LBoard_CloseI2c(LHandleI2c* handle) __attribute__((weak));
    LStatus LBoard_CloseIo(LHandleIo* handle) __attribute__((weak));
    LStatus LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue) __attribute__((weak));

#define IOC_WEAK __attribute__((weak))
    LStatus LBoard_Initialize(LDEVICE_OBJECT* device) IOC_WEAK;
    LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info) IOC_WEAK;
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
    LStatus LBoard_GetTickReferenceFrequency(LDEVICE_OBJECT* device, uint32_t* frequency) IOC_WEAK;
    LStatus LBoard_GetTickReferenceCounter(LDEVICE_OBJECT* device, uint64_t* counter) IOC_WEAK;
    LStatus LBoard_SetTickReferenceCounter(LDEVICE_OBJECT* device, uint64_t counter) IOC_WEAK;
    LStatus LBoard_DdcReadData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset, uint32_t size,
                               uint8_t* data) IOC_WEAK;
    LStatus LBoard_DdcWriteData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                uint32_t size, const uint8_t* data) IOC_WEAK;
    LStatus LBoard_GetI2cBusCount(LDEVICE_OBJECT* device, uint32_t* count) IOC_WEAK;
    LStatus LBoard_GetI2cBusName(LDEVICE_OBJECT* device, uint32_t index, char* name) IOC_WEAK;
    LStatus LBoard_OpenI2c(LDEVICE_OBJECT* device, uint32_t index, uint32_t frequency, LHandleI2c** handle) IOC_WEAK;
    LStatus LBoard_ReadI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg, uint32_t size,
                           uint8_t* data) IOC_WEAK;
    LStatus LBoard_WriteI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg, uint32_t size,
                            const uint8_t* data) IOC_WEAK;
    LStatus LBoard_GetSclState(LHandleI2c* handle, uint32_t* state) IOC_WEAK;
    LStatus LBoard_SetSclState(LHandleI2c* handle, uint32_t state) IOC_WEAK;
    LStatus LBoard_GetSdaState(LHandleI2c* handle, uint32_t* state) IOC_WEAK;
    LStatus LBoard_SetSdaState(LHandleI2c* handle, uint32_t state) IOC_WEAK;
    LStatus LBoard_GetIoCount(LDEVICE_OBJECT* device, uint32_t* count) IOC_WEAK;
    LStatus LBoard_GetIoName(LDEVICE_OBJECT* device, uint32_t index, char* name) IOC_WEAK;
    LStatus LBoard_OpenIo(LDEVICE_OBJECT* device, uint32_t index, LHandleIo** handle) IOC_WEAK;
    LStatus LBoard_GetIoState(LHandleIo* handle, uint32_t* state) IOC_WEAK;
    LStatus LBoard_SetIoState(LHandleIo* handle, uint32_t state) IOC_WEAK;
    LStatus LBoard_RegRead(LDEVICE_OBJECT* device, uint32_t offset, uint32_t* value) IOC_WEAK;
    LStatus LBoard_RegWrite(LDEVICE_OBJECT* device, uint32_t offset, uint32_t value) IOC_WEAK;
    LStatus LBoard_CustomCall(LDEVICE_OBJECT* device, uint32_t code, const void* input, uint32_t inputSize,
                              void* output, uint32_t outputSize) IOC_WEAK;
    LStatus LBoard_GetFpgaCount(LDEVICE_OBJECT* device, uint32_t* count) IOC_WEAK;
    LStatus LBoard_GetFpgaInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_FpgaInfo* info) IOC_WEAK;
#undef IOC_WEAK
}
