// Board interface: board-level operations over a board handle. They run on
// the caller's thread and take no lock of their own.
#pragma once

#include <stdint.h>

#include "LApiDefs.h"
#include "LApiTypes.h"
#include "LAurivox.h"
#include "LStatus.h"

// The session handles of the board interface (opaque to programs).
#ifdef __cplusplus
class LHandleHotPlug;
class LHandleI2c;
class LHandleIo;
#else
typedef struct LHandleHotPlug LHandleHotPlug;
typedef struct LHandleI2c LHandleI2c;
typedef struct LHandleIo LHandleIo;
#endif

// Blocks of the board custom calls (LBoard_CustomCall) that have a type of
// their own; integers in host order.
typedef struct tagLBoard_CustomCall_ReadDpcdIn tagLBoard_CustomCall_ReadDpcdIn;
typedef struct tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut;

// Input of custom call 22 (ReadDpcd): uiSize bytes from DPCD address uiAddress
// on of the video output uiVideoOutIndex into the caller's buffer.
struct tagLBoard_CustomCall_ReadDpcdIn
{
    uint32_t uiVideoOutIndex;
    uint32_t uiAddress;
    uint32_t uiSize;
    uint32_t uiReserved;
    alignas(8) uint8_t* pucBuffer;
};
static_assert(sizeof(tagLBoard_CustomCall_ReadDpcdIn) == 24, "tagLBoard_CustomCall_ReadDpcdIn layout");
static_assert(offsetof(tagLBoard_CustomCall_ReadDpcdIn, pucBuffer) == 16, "tagLBoard_CustomCall_ReadDpcdIn layout");

// Output of custom call 23 (GetDpcdDeviceSpecificInfo), whose input is the
// video output's index: the DPCD revision, whether the sink offers an IEEE
// OUI, and the identification of the sink's block (uiFromSink 1) or, when
// that one is blank, of the branch device's (uiFromSink 0). Fields the call
// does not read keep the caller's content.
struct tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut
{
    uint8_t ucDpcdMajorRevision;
    uint8_t ucDpcdMinorRevision;
    uint8_t aucReserved0[2];
    uint32_t uiOuiSupported; // 0 or 1
    uint32_t uiFromSink;     // 1: the sink's block, 0: the branch device's
    uint8_t aucIeeeOui[3];
    uint8_t aucDeviceIdString[6];
    uint8_t ucHardwareMajorRevision;
    uint8_t ucHardwareMinorRevision;
    uint8_t ucFirmwareMajorRevision;
    uint8_t ucFirmwareMinorRevision;
    uint8_t aucReserved1[3];
};
static_assert(sizeof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut) == 28,
              "tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut layout");
static_assert(offsetof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut, aucIeeeOui) == 12 &&
                  offsetof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut, aucDeviceIdString) == 15 &&
                  offsetof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut, ucHardwareMajorRevision) == 21 &&
                  offsetof(tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut, ucFirmwareMinorRevision) == 24,
              "tagLBoard_CustomCall_GetDpcdDevSpecificInfoOut layout");

#ifdef __cplusplus
extern "C"
{
#endif

    // Brings the board's hardware up: interrupts off, the chip's core
    // initialisation, every device reset, interrupts on. The result of that
    // initialisation (negative on failure, 1 when the chip was already
    // initialised); -2 for a null handle or a board without context.
    LStatus LBoard_Initialize(LDEVICE_OBJECT* device);
    // Copies info->uiSize (1-344) bytes of the board record, the PCIe link
    // width and speed read from the link status; -2 for a missing argument,
    // context or board record or a size out of range; a failing
    // configuration read is passed on.
    LStatus LBoard_GetBoardInformation(LDEVICE_OBJECT* device, tagLBoard_Info* info);

    // Connectors, monitors, EDIDs and hot plug. "index" is a connector index
    // of the board; a connector that carries a video output (record flag bit
    // 1) is served through that output, any other through its own DDC bus,
    // EDID-override control and hot-plug line. Null board handle or output
    // pointer: -2 (the monitor-detection and DDC functions: -1); no context,
    // board record, connector or output: -1; a connector not in use (record
    // bit 0 of the word after the flags) answers -1 to the EDID, monitor and
    // DDC functions; a missing DDC bus, override control or hot-plug line -10.
    LStatus LBoard_GetConnectorCount(LDEVICE_OBJECT* device, uint32_t* count);
    // info->uiSize must be 100 (else -2, nothing copied); an unknown connector -2.
    LStatus LBoard_GetConnectorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_ConnectorInfo* info);
    // Reads the monitor's EDID and rebuilds the output's modes (outputs only).
    LStatus LBoard_DetectMonitor(LDEVICE_OBJECT* device, uint32_t index);
    // LBoard_DetectMonitor for every index below the number of video outputs;
    // the last result, -1 without outputs.
    LStatus LBoard_DetectAllMonitors(LDEVICE_OBJECT* device);
    // Copies info->uiSize (1-16, else -2) bytes of the output's monitor
    // information and writes the size back.
    LStatus LBoard_GetMonitorInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_MonitorInfo* info);
    // Output: its monitor EDID's size (0 when none was read); other: 256 with a DDC bus.
    LStatus LBoard_GetEdidSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size);
    // size >= 128 (else -2). Output: at most size bytes of its monitor EDID
    // (-10 without one); other: size bytes read at 0xA0 over the DDC bus.
    LStatus LBoard_GetEdid(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data);
    LStatus LBoard_SetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, const uint8_t* data);
    LStatus LBoard_DeleteEdidOverride(LDEVICE_OBJECT* device, uint32_t index);
    // Without an override control: -1.
    LStatus LBoard_GetEdidOverrideSize(LDEVICE_OBJECT* device, uint32_t index, uint32_t* size);
    // size a nonzero multiple of 128 (else -2). Output: at most size bytes of
    // its override; without one 0 and the buffer untouched.
    LStatus LBoard_GetEdidOverride(LDEVICE_OBJECT* device, uint32_t index, uint32_t size, uint8_t* data);
    // state = 1 when the hot-plug line is at the connector's active level.
    LStatus LBoard_GetHotPlugState(LDEVICE_OBJECT* device, uint32_t index, uint32_t* state);
    // A queue of the level changes of the listed connectors' hot-plug lines
    // (connectors without a line are skipped); -2 for a null list, count 0
    // or a null output; -1 for an unknown connector or a full board. The
    // lines' interrupts it switches on stay on after the queue is destroyed.
    LStatus LBoard_CreateHotPlugEventQueue(LDEVICE_OBJECT* device, uint32_t count, const uint32_t* indices,
                                           LHandleHotPlug** queue);
    // The next change: its connector, and plugged = 1 when the new level is
    // the connector's active level. -2 for a value that is not a live queue;
    // the wait's own failure (-3 time-out, -12 destroyed) as it comes.
    LStatus LBoard_WaitForHotPlugEvent(LHandleHotPlug* queue, uint32_t timeoutMs, uint32_t* index,
                                       uint32_t* plugged);
    // Detaches and frees the queue; a thread waiting on it wakes with -12.
    LStatus LBoard_DestroyHotPlugEventQueue(LHandleHotPlug* queue);
    // count bytes at offset of the DDC device (8-bit address) of the connector.
    LStatus LBoard_DdcReadData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset, uint32_t size,
                               uint8_t* data);
    LStatus LBoard_DdcWriteData(LDEVICE_OBJECT* device, uint32_t index, uint32_t address, uint32_t offset,
                                uint32_t size, const uint8_t* data);
    // Buses, pins, registers, the FPGA list, the tick reference and the
    // custom calls. Session handles come from LBoard_OpenI2c and
    // LBoard_OpenIo (LBoardBus.h) and are refused (-2) once closed; a null
    // output pointer gives -2 and opens nothing.
    LStatus LBoard_GetTickReferenceFrequency(LDEVICE_OBJECT* device, uint32_t* frequency);
    LStatus LBoard_GetTickReferenceCounter(LDEVICE_OBJECT* device, uint64_t* counter);
    // Always -10.
    LStatus LBoard_SetTickReferenceCounter(LDEVICE_OBJECT* device, uint64_t counter);
    LStatus LBoard_GetI2cBusCount(LDEVICE_OBJECT* device, uint32_t* count);
    // Copies the bus name (at most 64 bytes with its zero); -4 past the end;
    // a null name only tests the index.
    LStatus LBoard_GetI2cBusName(LDEVICE_OBJECT* device, uint32_t index, char* name);
    // Opens a session on the index-th enumerable bus at the frequency (Hz).
    LStatus LBoard_OpenI2c(LDEVICE_OBJECT* device, uint32_t index, uint32_t frequency, LHandleI2c** handle);
    LStatus LBoard_CloseI2c(LHandleI2c* handle);
    // registerSize: 0 to 4 bytes of sub-address, most significant first.
    LStatus LBoard_ReadI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg, uint32_t size,
                           uint8_t* data);
    LStatus LBoard_WriteI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg, uint32_t size,
                            const uint8_t* data);
    // Always -10.
    LStatus LBoard_ScheduleWriteI2c(LHandleI2c* handle, uint32_t address, uint32_t registerSize, uint32_t reg,
                                    uint32_t size, const uint8_t* data);
    // Direct line control: state 1 high, 0 low; -10 on a bus without it.
    LStatus LBoard_GetSclState(LHandleI2c* handle, uint32_t* state);
    LStatus LBoard_SetSclState(LHandleI2c* handle, uint32_t state);
    LStatus LBoard_GetSdaState(LHandleI2c* handle, uint32_t* state);
    LStatus LBoard_SetSdaState(LHandleI2c* handle, uint32_t state);
    LStatus LBoard_GetIoCount(LDEVICE_OBJECT* device, uint32_t* count);
    LStatus LBoard_GetIoName(LDEVICE_OBJECT* device, uint32_t index, char* name);
    // Owns the index-th enumerable pin, waiting for another owner to release it.
    LStatus LBoard_OpenIo(LDEVICE_OBJECT* device, uint32_t index, LHandleIo** handle);
    LStatus LBoard_CloseIo(LHandleIo* handle);
    LStatus LBoard_GetIoState(LHandleIo* handle, uint32_t* state);
    LStatus LBoard_SetIoState(LHandleIo* handle, uint32_t state);
    // Always -10.
    LStatus LBoard_ScheduleSetIoState(LHandleIo* handle, uint32_t state);
    LStatus LBoard_GetFpgaCount(LDEVICE_OBJECT* device, uint32_t* count);
    LStatus LBoard_GetFpgaInfo(LDEVICE_OBJECT* device, uint32_t index, tagLBoard_FpgaInfo* info);
    // 32-bit chip register access by byte offset, each access traced.
    LStatus LBoard_RegRead(LDEVICE_OBJECT* device, uint32_t offset, uint32_t* value);
    LStatus LBoard_RegWrite(LDEVICE_OBJECT* device, uint32_t offset, uint32_t value);
    // Board service operations chosen by code; input and output sizes must
    // match the code exactly (else -2, before anything is done).
    LStatus LBoard_CustomCall(LDEVICE_OBJECT* device, uint32_t code, const void* input, uint32_t inputSize,
                              void* output, uint32_t outputSize);

#ifdef __cplusplus
}
#endif
