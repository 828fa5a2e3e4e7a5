// Receive handlers of the board family: initialisation and information,
// connectors, monitors and EDIDs, hot-plug queues, the tick reference, DDC,
// raw I2C buses, I/O pins, chip registers, FPGA information and the custom
// call. A command is registered only when the library offers its function.
#include <cstring>
#include <vector>

#include "IocCall.h"
#include "IocInterface.h"
#include "IocMgr.h"

#define IOC_BOARD_HANDLER(NAME) void NAME(IocInBuffer const& in, IocOutBuffer& out);
IOC_BOARD_HANDLER(LBoard_Initialize)
IOC_BOARD_HANDLER(LBoard_GetBoardInformation)
IOC_BOARD_HANDLER(LBoard_GetConnectorCount)
IOC_BOARD_HANDLER(LBoard_GetConnectorInfo)
IOC_BOARD_HANDLER(LBoard_DetectAllMonitors)
IOC_BOARD_HANDLER(LBoard_DetectMonitor)
IOC_BOARD_HANDLER(LBoard_GetMonitorInfo)
IOC_BOARD_HANDLER(LBoard_GetEdidSize)
IOC_BOARD_HANDLER(LBoard_GetEdid)
IOC_BOARD_HANDLER(LBoard_SetEdidOverride)
IOC_BOARD_HANDLER(LBoard_DeleteEdidOverride)
IOC_BOARD_HANDLER(LBoard_GetEdidOverrideSize)
IOC_BOARD_HANDLER(LBoard_GetEdidOverride)
IOC_BOARD_HANDLER(LBoard_GetHotPlugState)
IOC_BOARD_HANDLER(LBoard_CreateHotPlugEventQueue)
IOC_BOARD_HANDLER(LBoard_WaitForHotPlugEvent)
IOC_BOARD_HANDLER(LBoard_DestroyHotPlugEventQueue)
IOC_BOARD_HANDLER(LBoard_GetTickReferenceFrequency)
IOC_BOARD_HANDLER(LBoard_GetTickReferenceCounter)
IOC_BOARD_HANDLER(LBoard_SetTickReferenceCounter)
IOC_BOARD_HANDLER(LBoard_DdcReadData)
IOC_BOARD_HANDLER(LBoard_DdcWriteData)
IOC_BOARD_HANDLER(LBoard_GetI2cBusCount)
IOC_BOARD_HANDLER(LBoard_GetI2cBusName)
IOC_BOARD_HANDLER(LBoard_OpenI2c)
IOC_BOARD_HANDLER(LBoard_CloseI2c)
IOC_BOARD_HANDLER(LBoard_ReadI2c)
IOC_BOARD_HANDLER(LBoard_WriteI2c)
IOC_BOARD_HANDLER(LBoard_GetSclState)
IOC_BOARD_HANDLER(LBoard_SetSclState)
IOC_BOARD_HANDLER(LBoard_GetSdaState)
IOC_BOARD_HANDLER(LBoard_SetSdaState)
IOC_BOARD_HANDLER(LBoard_GetIoCount)
IOC_BOARD_HANDLER(LBoard_GetIoName)
IOC_BOARD_HANDLER(LBoard_OpenIo)
IOC_BOARD_HANDLER(LBoard_CloseIo)
IOC_BOARD_HANDLER(LBoard_GetIoState)
IOC_BOARD_HANDLER(LBoard_SetIoState)
IOC_BOARD_HANDLER(LBoard_RegRead)
IOC_BOARD_HANDLER(LBoard_RegWrite)
IOC_BOARD_HANDLER(LBoard_CustomCall)
IOC_BOARD_HANDLER(LBoard_GetFpgaCount)
IOC_BOARD_HANDLER(LBoard_GetFpgaInfo)
#undef IOC_BOARD_HANDLER

namespace
{
const uint32_t sc_uiI2c = 1u << IocLSession::eI2c;
const uint32_t sc_uiIo = 1u << IocLSession::eIo;
const uint32_t sc_uiQueue = 1u << IocLSession::eHotPlugQueue;

// (device) -> status.
template <LStatus (*F)(LDEVICE_OBJECT*)> void DeviceOnly(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    call.Device(device);
    call.Call([&] { return F(device); });
}

// (device, u32) -> status.
template <LStatus (*F)(LDEVICE_OBJECT*, uint32_t)> void DeviceIndex(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    call.Device(device).In(index);
    call.Call([&] { return F(device, index); });
}

// (device) -> T.
template <typename T, LStatus (*F)(LDEVICE_OBJECT*, T*)> void DeviceGet(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    call.Device(device);
    T value = 0;
    call.Call([&] { return F(device, &value); });
    call.Out(value);
}

// (device, u32) -> u32.
template <LStatus (*F)(LDEVICE_OBJECT*, uint32_t, uint32_t*)>
void DeviceIndexGet(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    call.Device(device).In(index);
    uint32_t value = 0;
    call.Call([&] { return F(device, index, &value); });
    call.Out(value);
}

// (handle) -> u32.
template <typename H, uint32_t KIND, LStatus (*F)(H*, uint32_t*)> void HandleGet(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    H* handle = nullptr;
    call.Object(handle, KIND);
    uint32_t value = 0;
    call.Call([&] { return F(handle, &value); });
    call.Out(value);
}

// (handle, u32) -> status.
template <typename H, uint32_t KIND, LStatus (*F)(H*, uint32_t)> void HandleSet(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    H* handle = nullptr;
    uint32_t value = 0;
    call.Object(handle, KIND).In(value);
    call.Call([&] { return F(handle, value); });
}

// A closing command: (handle) -> status, the value taken back.
template <typename H, uint32_t KIND, LStatus (*F)(H*)> void HandleClose(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    H* handle = nullptr;
    call.ClosingObject(handle, KIND);
    call.CallClosing([&] { return F(handle); });
}

// (device, u32 index, u32 size) -> bytes[size] in a reserved reply area.
template <LStatus (*F)(LDEVICE_OBJECT*, uint32_t, uint32_t, uint8_t*)>
void DeviceIndexArea(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    uint32_t size = 0;
    call.Device(device).In(index).In(size);
    uint8_t* area = call.Area(size);
    call.Call([&] { return F(device, index, size, area); });
}

// A size-prefixed record of the request, filled and sent back.
template <typename R, LStatus (*F)(LDEVICE_OBJECT*, R*)> void DeviceRecord(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    R record;
    std::memset(&record, 0, sizeof(record));
    call.Device(device).InRecord(record);
    call.Call([&] { return F(device, &record); });
    call.OutRecord(record);
}

template <typename R, LStatus (*F)(LDEVICE_OBJECT*, uint32_t, R*)>
void DeviceIndexRecord(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    R record;
    std::memset(&record, 0, sizeof(record));
    call.Device(device).In(index).InRecord(record);
    call.Call([&] { return F(device, index, &record); });
    call.OutRecord(record);
}

// A 64-byte name, zero-filled, sent whole whatever the status.
template <LStatus (*F)(LDEVICE_OBJECT*, uint32_t, char*)> void DeviceName(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    call.Device(device).In(index);
    char name[64] = {};
    call.Call([&] { return F(device, index, name); });
    call.OutName(name);
}

// Custom-call codes whose blocks carry an address of this process.
bool IsRefusedCustomCode(uint32_t code)
{
    return code == 2 || code == 4 || code == 22;
}
} // namespace

void LBoard_Initialize(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceOnly<LBoard_Initialize>(in, out);
}

void LBoard_GetBoardInformation(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceRecord<tagLBoard_Info, LBoard_GetBoardInformation>(in, out);
}

void LBoard_GetConnectorCount(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceGet<uint32_t, LBoard_GetConnectorCount>(in, out);
}

void LBoard_GetConnectorInfo(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexRecord<tagLBoard_ConnectorInfo, LBoard_GetConnectorInfo>(in, out);
}

void LBoard_DetectAllMonitors(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceOnly<LBoard_DetectAllMonitors>(in, out);
}

void LBoard_DetectMonitor(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndex<LBoard_DetectMonitor>(in, out);
}

void LBoard_GetMonitorInfo(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexRecord<tagLBoard_MonitorInfo, LBoard_GetMonitorInfo>(in, out);
}

void LBoard_GetEdidSize(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexGet<LBoard_GetEdidSize>(in, out);
}

void LBoard_GetEdid(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexArea<LBoard_GetEdid>(in, out);
}

void LBoard_SetEdidOverride(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    uint32_t size = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    call.Device(device).In(index).In(size).Run(data, length);
    call.EndOfRequest();
    if (length != size)
        return call.Abort();
    call.Call([&] { return LBoard_SetEdidOverride(device, index, size, data); });
}

void LBoard_DeleteEdidOverride(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndex<LBoard_DeleteEdidOverride>(in, out);
}

void LBoard_GetEdidOverrideSize(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexGet<LBoard_GetEdidOverrideSize>(in, out);
}

void LBoard_GetEdidOverride(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexArea<LBoard_GetEdidOverride>(in, out);
}

void LBoard_GetHotPlugState(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexGet<LBoard_GetHotPlugState>(in, out);
}

void LBoard_CreateHotPlugEventQueue(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t count = 0;
    uint8_t* run = nullptr;
    uint32_t length = 0;
    call.Device(device).In(count).Run(run, length);
    call.EndOfRequest();
    if (uint64_t(length) != 4 * uint64_t(count))
        return call.Abort();
    // The indices lie at any alignment in the frame.
    std::vector<uint32_t> indices(count);
    if (count != 0)
        std::memcpy(indices.data(), run, length);
    LHandleHotPlug* queue = nullptr;
    call.Call([&] { return LBoard_CreateHotPlugEventQueue(device, count, run != nullptr ? indices.data() : nullptr, &queue); });
    call.OutObject(queue);
    call.Record(queue, IocLSession::eHotPlugQueue);
}

void LBoard_WaitForHotPlugEvent(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LHandleHotPlug* queue = nullptr;
    uint32_t timeoutMs = 0;
    call.Object(queue, sc_uiQueue).In(timeoutMs);
    uint32_t index = 0;
    uint32_t plugged = 0;
    call.Call([&] { return LBoard_WaitForHotPlugEvent(queue, timeoutMs, &index, &plugged); });
    call.Out(index).Out(plugged);
}

void LBoard_DestroyHotPlugEventQueue(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleClose<LHandleHotPlug, sc_uiQueue, LBoard_DestroyHotPlugEventQueue>(in, out);
}

void LBoard_GetTickReferenceFrequency(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceGet<uint32_t, LBoard_GetTickReferenceFrequency>(in, out);
}

void LBoard_GetTickReferenceCounter(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceGet<uint64_t, LBoard_GetTickReferenceCounter>(in, out);
}

void LBoard_SetTickReferenceCounter(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint64_t counter = 0;
    call.Device(device).In(counter);
    call.Call([&] { return LBoard_SetTickReferenceCounter(device, counter); });
}

void LBoard_DdcReadData(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    call.Device(device).In(index).In(address).In(offset).In(size);
    uint8_t* area = call.Area(size);
    call.Call([&] { return LBoard_DdcReadData(device, index, address, offset, size, area); });
}

void LBoard_DdcWriteData(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    uint32_t address = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    call.Device(device).In(index).In(address).In(offset).In(size).Run(data, length);
    call.EndOfRequest();
    if (length != size)
        return call.Abort();
    call.Call([&] { return LBoard_DdcWriteData(device, index, address, offset, size, data); });
}

void LBoard_GetI2cBusCount(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceGet<uint32_t, LBoard_GetI2cBusCount>(in, out);
}

void LBoard_GetI2cBusName(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceName<LBoard_GetI2cBusName>(in, out);
}

void LBoard_OpenI2c(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    uint32_t frequency = 0;
    call.Device(device).In(index).In(frequency);
    LHandleI2c* handle = nullptr;
    call.Call([&] { return LBoard_OpenI2c(device, index, frequency, &handle); });
    call.OutObject(handle);
    call.Record(handle, IocLSession::eI2c);
}

void LBoard_CloseI2c(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleClose<LHandleI2c, sc_uiI2c, LBoard_CloseI2c>(in, out);
}

void LBoard_ReadI2c(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LHandleI2c* handle = nullptr;
    uint32_t address = 0;
    uint32_t registerSize = 0;
    uint32_t reg = 0;
    uint32_t size = 0;
    call.Object(handle, sc_uiI2c).In(address).In(registerSize).In(reg).In(size);
    uint8_t* area = call.Area(size);
    call.Call([&] { return LBoard_ReadI2c(handle, address, registerSize, reg, size, area); });
}

void LBoard_WriteI2c(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LHandleI2c* handle = nullptr;
    uint32_t address = 0;
    uint32_t registerSize = 0;
    uint32_t reg = 0;
    uint32_t size = 0;
    uint8_t* data = nullptr;
    uint32_t length = 0;
    call.Object(handle, sc_uiI2c).In(address).In(registerSize).In(reg).In(size).Run(data, length);
    call.EndOfRequest();
    if (length != size)
        return call.Abort();
    call.Call([&] { return LBoard_WriteI2c(handle, address, registerSize, reg, size, data); });
}

void LBoard_GetSclState(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleGet<LHandleI2c, sc_uiI2c, LBoard_GetSclState>(in, out);
}

void LBoard_SetSclState(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleSet<LHandleI2c, sc_uiI2c, LBoard_SetSclState>(in, out);
}

void LBoard_GetSdaState(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleGet<LHandleI2c, sc_uiI2c, LBoard_GetSdaState>(in, out);
}

void LBoard_SetSdaState(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleSet<LHandleI2c, sc_uiI2c, LBoard_SetSdaState>(in, out);
}

void LBoard_GetIoCount(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceGet<uint32_t, LBoard_GetIoCount>(in, out);
}

void LBoard_GetIoName(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceName<LBoard_GetIoName>(in, out);
}

void LBoard_OpenIo(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    call.Device(device).In(index);
    LHandleIo* handle = nullptr;
    call.Call([&] { return LBoard_OpenIo(device, index, &handle); });
    call.OutObject(handle);
    call.Record(handle, IocLSession::eIo);
}

void LBoard_CloseIo(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleClose<LHandleIo, sc_uiIo, LBoard_CloseIo>(in, out);
}

void LBoard_GetIoState(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleGet<LHandleIo, sc_uiIo, LBoard_GetIoState>(in, out);
}

void LBoard_SetIoState(IocInBuffer const& in, IocOutBuffer& out)
{
    HandleSet<LHandleIo, sc_uiIo, LBoard_SetIoState>(in, out);
}

void LBoard_RegRead(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceIndexGet<LBoard_RegRead>(in, out);
}

void LBoard_RegWrite(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t offset = 0;
    uint32_t value = 0;
    call.Device(device).In(offset).In(value);
    call.Call([&] { return LBoard_RegWrite(device, offset, value); });
}

void LBoard_CustomCall(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t code = 0;
    uint8_t* input = nullptr;
    uint32_t length = 0;
    uint32_t inputSize = 0;
    uint32_t outputSize = 0;
    // The input block comes before its size.
    call.Device(device).In(code).Run(input, length).In(inputSize).In(outputSize);
    call.EndOfRequest();
    if (length != inputSize)
        return call.Abort();
    if (IsRefusedCustomCode(code))
        call.Refuse();
    uint8_t* output = call.Area(outputSize);
    call.Call([&] { return LBoard_CustomCall(device, code, input, inputSize, output, outputSize); });
}

void LBoard_GetFpgaCount(IocInBuffer const& in, IocOutBuffer& out)
{
    DeviceGet<uint32_t, LBoard_GetFpgaCount>(in, out);
}

void LBoard_GetFpgaInfo(IocInBuffer const& in, IocOutBuffer& out)
{
    IocCall call(in, out);
    LDEVICE_OBJECT* device = nullptr;
    uint32_t index = 0;
    tagLBoard_FpgaInfo info;
    std::memset(&info, 0, sizeof(info));
    call.Device(device).In(index).In(info);
    call.Call([&] { return LBoard_GetFpgaInfo(device, index, &info); });
    call.Out(info);
}

namespace
{
// The interface function of a name (not its handler, which returns nothing).
template <typename... A> bool IsOffered(LStatus (*function)(A...))
{
    return function != nullptr;
}

// Registers a command only when the library offers its function.
void RegisterOffered(IocMgr& mgr, uint32_t id, IocMgr::PFN_IocHandler handler, bool offered)
{
    if (offered)
        mgr.RegisterIo(id, handler);
}
} // namespace

#define IOC_BOARD_REGISTER(NAME)                                                                                 \
    RegisterOffered(mgr, eIoc##NAME, static_cast<IocMgr::PFN_IocHandler>(NAME), IsOffered(&::NAME))

void LBoardRegisterIoc(IocMgr& mgr)
{
    IOC_BOARD_REGISTER(LBoard_Initialize);
    IOC_BOARD_REGISTER(LBoard_GetBoardInformation);
    IOC_BOARD_REGISTER(LBoard_GetConnectorCount);
    IOC_BOARD_REGISTER(LBoard_GetConnectorInfo);
    IOC_BOARD_REGISTER(LBoard_DetectAllMonitors);
    IOC_BOARD_REGISTER(LBoard_DetectMonitor);
    IOC_BOARD_REGISTER(LBoard_GetMonitorInfo);
    IOC_BOARD_REGISTER(LBoard_GetEdidSize);
    IOC_BOARD_REGISTER(LBoard_DeleteEdidOverride);
    IOC_BOARD_REGISTER(LBoard_GetEdidOverrideSize);
    IOC_BOARD_REGISTER(LBoard_GetHotPlugState);
    IOC_BOARD_REGISTER(LBoard_WaitForHotPlugEvent);
    IOC_BOARD_REGISTER(LBoard_GetTickReferenceFrequency);
    IOC_BOARD_REGISTER(LBoard_GetTickReferenceCounter);
    IOC_BOARD_REGISTER(LBoard_SetTickReferenceCounter);
    IOC_BOARD_REGISTER(LBoard_GetI2cBusCount);
    IOC_BOARD_REGISTER(LBoard_GetSclState);
    IOC_BOARD_REGISTER(LBoard_SetSclState);
    IOC_BOARD_REGISTER(LBoard_GetSdaState);
    IOC_BOARD_REGISTER(LBoard_SetSdaState);
    IOC_BOARD_REGISTER(LBoard_GetIoCount);
    IOC_BOARD_REGISTER(LBoard_GetIoState);
    IOC_BOARD_REGISTER(LBoard_SetIoState);
    IOC_BOARD_REGISTER(LBoard_RegRead);
    IOC_BOARD_REGISTER(LBoard_RegWrite);
    IOC_BOARD_REGISTER(LBoard_GetFpgaCount);
    IOC_BOARD_REGISTER(LBoard_GetFpgaInfo);
}

void LBoardRegisterIocEx(IocMgr& mgr)
{
    IOC_BOARD_REGISTER(LBoard_GetEdid);
    IOC_BOARD_REGISTER(LBoard_SetEdidOverride);
    IOC_BOARD_REGISTER(LBoard_GetEdidOverride);
    IOC_BOARD_REGISTER(LBoard_CreateHotPlugEventQueue);
    IOC_BOARD_REGISTER(LBoard_DestroyHotPlugEventQueue);
    IOC_BOARD_REGISTER(LBoard_DdcReadData);
    IOC_BOARD_REGISTER(LBoard_DdcWriteData);
    IOC_BOARD_REGISTER(LBoard_GetI2cBusName);
    IOC_BOARD_REGISTER(LBoard_OpenI2c);
    IOC_BOARD_REGISTER(LBoard_CloseI2c);
    IOC_BOARD_REGISTER(LBoard_ReadI2c);
    IOC_BOARD_REGISTER(LBoard_WriteI2c);
    IOC_BOARD_REGISTER(LBoard_GetIoName);
    IOC_BOARD_REGISTER(LBoard_OpenIo);
    IOC_BOARD_REGISTER(LBoard_CloseIo);
    IOC_BOARD_REGISTER(LBoard_CustomCall);
}
#undef IOC_BOARD_REGISTER
