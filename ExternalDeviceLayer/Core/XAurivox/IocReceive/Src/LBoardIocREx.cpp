// Receive handlers of the board family: initialisation and information,
// connectors, monitors and EDIDs, hot-plug queues, the tick reference, DDC,
// raw I2C buses, I/O pins, chip registers, FPGA information and the custom
// call. A command is registered only when the library offers its function.
#include <cstring>
#include <vector>

#include "IocItems.h"

namespace LBoardHandlers
{
namespace
{
// A mask has one bit per session kind, so a kind numbered 3 would give 1 << 3 = 8. Items that
// accept a handle take the mask; IocNewHandle takes the bare kind, and swapping the two would
// select the wrong kind.
const uint32_t sc_uiI2c = 1u << IocLSession::eI2c;
const uint32_t sc_uiIo = 1u << IocLSession::eIo;
const uint32_t sc_uiQueue = 1u << IocLSession::eHotPlugQueue;

typedef IocObject<LHandleI2c, sc_uiI2c> CI2c;
typedef IocObject<LHandleIo, sc_uiIo> CIo;
// The queue comes from LBoard_CreateHotPlugEventQueue and is used by LBoard_WaitForHotPlugEvent;
// its destruction names the same mask.
typedef IocObject<LHandleHotPlug, sc_uiQueue> CQueue;

// The connector indices of a new hot-plug queue: a run of 4 bytes per index
// of the count before it, copied out (they lie at any alignment in the
// frame); another length aborts the command.
struct SIndexRun : IocRun
{
    // Owns the aligned copy that Arg hands to the library, so the pointer is good only as long as
    // this item lives and the vector is not resized.
    std::vector<uint32_t> m_auiIndices;
    // Runs with the count item that precedes this one in the command, so in
    // LBoard_CreateHotPlugEventQueue the U32 must stay directly before SIndexRun.
    void Settle(IocCall& call, uint32_t count)
    {
        // The product is taken in 64 bits. In 32 bits a count of 1073741825 would wrap to 4 bytes,
        // and a run holding one index would pass for over a billion.
        IocRun::Settle(call, 4 * uint64_t(count));
        // The base call returns nothing, so the length is compared again here. Without this return
        // a wrong count would still size the vector, and the copy length would no longer match it.
        if (m_uiLength != 4 * uint64_t(count))
            return;
        // From here m_uiLength equals 4 * count: 3 indices need 12 bytes, and the copy fills the
        // vector exactly.
        m_auiIndices.resize(count);
        // With no indices both pointers may be null, and memcpy must not be given a null pointer
        // even for zero bytes.
        if (count != 0)
            std::memcpy(m_auiIndices.data(), m_pucData, m_uiLength);
    }
    // An absent run stays null for the library instead of becoming a pointer to an empty vector,
    // so the function can tell the two apart wherever data() is not null.
    const uint32_t* Arg() { return m_pucData != nullptr ? m_auiIndices.data() : nullptr; }
};

// Custom-call codes whose blocks carry an address of this process.
bool IsRefusedCustomCode(uint32_t code)
{
    // LBoard_CustomCall hands the input block on as plain bytes, so a further code whose block
    // holds an address has to be added here to be refused.
    return code == 2 || code == 4 || code == 22;
}
} // namespace

// In the EDID commands the U32 directly before an IocArea or IocRun is the size that item settles
// on; the U32 before that is a separate argument. IocArea is room for the library to fill, IocRun
// is data from the request.
IOC_ITEMS(LBoard_Initialize, IocDevice)
IOC_ITEMS(LBoard_GetBoardInformation, IocDevice, IocRecord<tagLBoard_Info>)
IOC_ITEMS(LBoard_GetConnectorCount, IocDevice, IocU32Out)
IOC_ITEMS(LBoard_GetConnectorInfo, IocDevice, IocU32, IocRecord<tagLBoard_ConnectorInfo>)
IOC_ITEMS(LBoard_DetectAllMonitors, IocDevice)
IOC_ITEMS(LBoard_DetectMonitor, IocDevice, IocU32)
IOC_ITEMS(LBoard_GetMonitorInfo, IocDevice, IocU32, IocRecord<tagLBoard_MonitorInfo>)
IOC_ITEMS(LBoard_GetEdidSize, IocDevice, IocU32, IocU32Out)
IOC_ITEMS(LBoard_GetEdid, IocDevice, IocU32, IocU32, IocArea)
IOC_ITEMS(LBoard_SetEdidOverride, IocDevice, IocU32, IocU32, IocRun)
IOC_ITEMS(LBoard_DeleteEdidOverride, IocDevice, IocU32)
IOC_ITEMS(LBoard_GetEdidOverrideSize, IocDevice, IocU32, IocU32Out)
IOC_ITEMS(LBoard_GetEdidOverride, IocDevice, IocU32, IocU32, IocArea)
IOC_ITEMS(LBoard_GetHotPlugState, IocDevice, IocU32, IocU32Out)

IOC_ITEMS(LBoard_CreateHotPlugEventQueue, IocDevice, IocU32, SIndexRun,
          IocNewHandle<LHandleHotPlug, IocLSession::eHotPlugQueue>)

IOC_ITEMS(LBoard_WaitForHotPlugEvent, CQueue, IocU32, IocU32Out, IocU32Out)

void LBoard_DestroyHotPlugEventQueue(IocInBuffer const& in, IocOutBuffer& out)
{
    // The :: picks the library function; the plain name would be this handler. The mask limits the
    // command to hot-plug queues, so an I2C or I/O handle does not fit here.
    IocClose<LHandleHotPlug, sc_uiQueue>(::LBoard_DestroyHotPlugEventQueue, in, out);
}

// The DDC pair has the same four numbers in both directions and differs only in its last item: an
// area to fill for a read, a run from the request for a write.
IOC_ITEMS(LBoard_GetTickReferenceFrequency, IocDevice, IocU32Out)
IOC_ITEMS(LBoard_GetTickReferenceCounter, IocDevice, IocU64Out)
IOC_ITEMS(LBoard_SetTickReferenceCounter, IocDevice, IocIn<uint64_t>)
IOC_ITEMS(LBoard_DdcReadData, IocDevice, IocU32, IocU32, IocU32, IocU32, IocArea)
IOC_ITEMS(LBoard_DdcWriteData, IocDevice, IocU32, IocU32, IocU32, IocU32, IocRun)
IOC_ITEMS(LBoard_GetI2cBusCount, IocDevice, IocU32Out)
IOC_ITEMS(LBoard_GetI2cBusName, IocDevice, IocU32, IocOutName)
IOC_ITEMS(LBoard_OpenI2c, IocDevice, IocU32, IocU32, IocNewHandle<LHandleI2c, IocLSession::eI2c>)

void LBoard_CloseI2c(IocInBuffer const& in, IocOutBuffer& out)
{
    // Ends what LBoard_OpenI2c began, and accepts the I2C kind only. As with the other closing
    // handlers, the library function must be named with ::.
    IocClose<LHandleI2c, sc_uiI2c>(::LBoard_CloseI2c, in, out);
}

// From here the bus is named by its handle, so these commands carry neither device nor bus index.
// The host has to open the bus with LBoard_OpenI2c first.
IOC_ITEMS(LBoard_ReadI2c, CI2c, IocU32, IocU32, IocU32, IocU32, IocArea)
IOC_ITEMS(LBoard_WriteI2c, CI2c, IocU32, IocU32, IocU32, IocU32, IocRun)
IOC_ITEMS(LBoard_GetSclState, CI2c, IocU32Out)
IOC_ITEMS(LBoard_SetSclState, CI2c, IocU32)
IOC_ITEMS(LBoard_GetSdaState, CI2c, IocU32Out)
IOC_ITEMS(LBoard_SetSdaState, CI2c, IocU32)
IOC_ITEMS(LBoard_GetIoCount, IocDevice, IocU32Out)
IOC_ITEMS(LBoard_GetIoName, IocDevice, IocU32, IocOutName)
IOC_ITEMS(LBoard_OpenIo, IocDevice, IocU32, IocNewHandle<LHandleIo, IocLSession::eIo>)

void LBoard_CloseIo(IocInBuffer const& in, IocOutBuffer& out)
{
    // Counterpart of LBoard_OpenIo, limited to handles of the I/O kind.
    IocClose<LHandleIo, sc_uiIo>(::LBoard_CloseIo, in, out);
}

// The pin commands go through an opened handle, while the register commands below address the
// board itself and need nothing opened.
IOC_ITEMS(LBoard_GetIoState, CIo, IocU32Out)
IOC_ITEMS(LBoard_SetIoState, CIo, IocU32)
IOC_ITEMS(LBoard_RegRead, IocDevice, IocU32, IocU32Out)
IOC_ITEMS(LBoard_RegWrite, IocDevice, IocU32, IocU32)

void LBoard_CustomCall(IocInBuffer const& in, IocOutBuffer& out)
{
    // Written by hand because the request order fits no item list: the block precedes its size,
    // and the output size is read before the output area exists, while the function takes the area
    // before its size.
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
    // The library is told inputSize but the block really holds length bytes, so the two must
    // agree. A 12-byte block announced as 16 aborts the command, as the call could otherwise read
    // 4 bytes past it.
    if (length != inputSize)
        return call.Abort();
    // Unlike the abort above, a refusal does not leave the handler: the steps below still run on
    // the same call object.
    if (IsRefusedCustomCode(code))
        call.Refuse();
    // The area is taken before the call because the library writes its answer straight into it, up
    // to outputSize bytes.
    uint8_t* output = call.Area(outputSize);
    // Both the :: and the order matter: each block is followed by its own size, input pair first
    // and output pair second.
    call.Call([&] { return ::LBoard_CustomCall(device, code, input, inputSize, output, outputSize); });
}

// LBoard_GetFpgaInfo uses an in-out record: what the host sends in it reaches the function, and
// the same record goes back.
IOC_ITEMS(LBoard_GetFpgaCount, IocDevice, IocU32Out)
IOC_ITEMS(LBoard_GetFpgaInfo, IocDevice, IocU32, IocInOut<tagLBoard_FpgaInfo>)
} // namespace LBoardHandlers

namespace
{
// The interface function of a name (not its handler, which returns nothing).
template <typename... A> bool IsOffered(LStatus (*function)(A...))
{
    // The address of an ordinarily linked function is never null; the test can fail only for a
    // weakly linked one that was not found. A handler passed by mistake does not compile, since
    // handlers return void and not LStatus.
    return function != nullptr;
}

// Registers a command only when the library offers its function.
void RegisterOffered(IocMgr& mgr, uint32_t id, IocMgr::PFN_IocHandler handler, bool offered)
{
    // A function that is not there leaves its id without a handler from this family, so the null
    // function is not reached through a command.
    if (offered)
        mgr.RegisterIo(id, handler);
}
} // namespace

// One name yields three things: LBoard_Initialize gives the id eIocLBoard_Initialize, the handler
// in LBoardHandlers and the global library function. All three must therefore be spelled alike.
// The macro also relies on a variable called mgr where it is used.
#define IOC_BOARD_REGISTER(NAME)                                                                                       \
    RegisterOffered(mgr, eIoc##NAME, static_cast<IocMgr::PFN_IocHandler>(LBoardHandlers::NAME), IsOffered(&::NAME))

// The commands listed here carry no run, area or name, and none of them makes or closes a handle;
// those are left to LBoardRegisterIocEx. A new handler has to be added to one of the two functions
// by hand, as this family has no tables.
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

// Each command here has a run, an area or a name among its items, or makes or closes a handle. An
// open and its close are registered together, so keep such pairs in the same function.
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
