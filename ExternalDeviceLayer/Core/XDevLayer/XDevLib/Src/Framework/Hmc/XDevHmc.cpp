/*
 * Talks to two on-board controllers through a shared memory block for each and a doorbell
 * register. The constructor reads both boot data areas from flash to learn which controllers are
 * present and what they support; AllocateData, which needs a buffer manager first, then hands each
 * present controller its block. A service changes bytes in the block, SendMessage increments the
 * doorbell, and the controller answers by copying that index into the block. Controller 1 also
 * keeps interrupt counts, which HandleInterrupt compares with the last seen values to dispatch the
 * sources that moved. Separate mutexes cover the doorbell, the command list and the interrupt
 * tables.
 */
#include "XDevHmc.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XBufferMgr.h"
#include "XDevEeprom.h"
#include "XHwAccess.h"
#include "XInterruptMgr.h"
#include "XServicesCore.h"
#include "XTracesReg.h"

namespace
{

// These versions are compared with "greater than", so each names the last firmware without the
// feature: 0x102 means that straps are read from 0x103 on. The high byte is the major number and
// the low byte the minor.
constexpr uint16_t sc_usVersionStraps = 0x102;
constexpr uint16_t sc_usVersionTempOffset = 0x100;
constexpr uint16_t sc_usVersionExtraArea = 0x105;
constexpr uint16_t sc_usVersionRwCommand = 0x10E;
constexpr uint16_t sc_usVersionCounterRst = 0x200;

constexpr uint32_t sc_uiStrapHmc0 = 1u << 24;
constexpr uint32_t sc_uiStrapHmc1 = 1u << 25;

// Feature bits from the boot data: the interrupt bit is taken from controller 1, the temperature
// and power bits from controller 0.
constexpr uint16_t sc_usFeatureInterrupt = 1u << 1;
constexpr uint16_t sc_usFeatureTemperature = 1u << 2;
constexpr uint16_t sc_usFeaturePower = 1u << 3;
constexpr uint16_t sc_usOptionLongAck = 1u << 3;

// Bits of the request byte. Pause stays set for as long as the pause lasts, while reload is raised
// for one message and withdrawn afterwards.
constexpr uint8_t sc_ucReqPause = 1u << 1;
constexpr uint8_t sc_ucReqExtraArea = 1u << 2;
constexpr uint8_t sc_ucReqReload = 1u << 3;
// Bits of the switch byte. A set bit turns the service off, so a cleared block leaves all three
// running.
constexpr uint8_t sc_ucSwInterrupt = 1u << 1;
constexpr uint8_t sc_ucSwTemperature = 1u << 2;
constexpr uint8_t sc_ucSwPower = 1u << 3;

// Control byte of a source pair: sub-field mode in the low three bits, then the flag that sends
// the pair's count to a destination, then the two reset requests.
constexpr uint8_t sc_ucCtlModeMask = 0x07;
constexpr uint8_t sc_ucCtlWriteDest = 1u << 4;
constexpr uint8_t sc_ucCtlResetPair = 1u << 5;
constexpr uint8_t sc_ucCtlResetDest = 1u << 6;

constexpr uint32_t sc_uiSoftHmcBits = 0x00C00000; // software interrupts 22 and 23
constexpr uint32_t sc_uiMiscSource = 22;
constexpr uint32_t sc_uiFpgaSource = 23;

// Callers that use these limits check whether the mutex was acquired; the other guards here pass
// 0xFFFFFFFF instead.
constexpr uint32_t sc_uiCmdMutexTimeoutMs = 5000;
constexpr uint32_t sc_uiIrqMutexTimeoutMs = 1000;

uint16_t Le16(const uint8_t* p)
{
    // Built byte by byte, so neither the host's byte order nor the alignment matters: bytes 0x34,
    // 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint8_t Get8(volatile uint8_t* block, uint32_t offset)
{
    // The block accessors take volatile pointers because the controller changes this memory on its
    // own: a polling loop must really read it again each time.
    return block[offset];
}

void Set8(volatile uint8_t* block, uint32_t offset, uint8_t value)
{
    block[offset] = value;
}

uint16_t Get16(volatile uint8_t* block, uint32_t offset)
{
    return static_cast<uint16_t>(block[offset] | (block[offset + 1] << 8));
}

void Set16(volatile uint8_t* block, uint32_t offset, uint16_t value)
{
    block[offset] = static_cast<uint8_t>(value);
    block[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Get32(volatile uint8_t* block, uint32_t offset)
{
    return static_cast<uint32_t>(block[offset]) | (static_cast<uint32_t>(block[offset + 1]) << 8) |
           (static_cast<uint32_t>(block[offset + 2]) << 16) | (static_cast<uint32_t>(block[offset + 3]) << 24);
}

void Set32(volatile uint8_t* block, uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Get64(volatile uint8_t* block, uint32_t offset)
{
    return static_cast<uint64_t>(Get32(block, offset)) | (static_cast<uint64_t>(Get32(block, offset + 4)) << 32);
}

uint32_t BlockAddressField(uint64_t busAddress)
{
    // Keeps address bits 12 to 39 and sets bit 29: bus address 0x123456000 gives 0x20123456. The
    // low 12 bits are lost, so an address that is not 4 KB aligned needs them passed separately.
    // The result is never 0, which leaves 0 free to mean "no buffer" in the address register.
    return static_cast<uint32_t>((busAddress >> 12) & 0x0FFFFFFF) | 0x20000000;
}

// Enable place of one misc source type: byte of the block and bit shift of its nibble.
bool MiscNibble(int type, uint32_t& offset, uint32_t& shift)
{
    // The bit of a source is shift + source, with source 0 to 3: type 5, source 2 is bit 6 of byte
    // 0xE2. Types 3 and 5 share that byte, so callers must change it by read-modify-write. False
    // sends the caller on to the display sense, GPIO and FPGA cases.
    switch (type)
    {
        case 2:
            offset = 0xE0, shift = 0;
            return true;
        case 1:
            offset = 0xE0, shift = 4;
            return true;
        case 0:
            offset = 0xE1, shift = 0;
            return true;
        case 3:
            offset = 0xE2, shift = 0;
            return true;
        case 5:
            offset = 0xE2, shift = 4;
            return true;
        case 6:
            offset = 0xE3, shift = 0;
            return true;
        case 4:
            offset = 0xE4, shift = 0;
            return true;
        case 7:
            offset = 0xE4, shift = 4;
            return true;
        case 8:
            offset = 0xE5, shift = 0;
            return true;
        default:
            return false;
    }
}

// Misc counter area: first byte of the counts of types 0-8, in dispatch order.
struct SMiscCounts
{
    int m_iType;
    uint32_t m_uiFirstByte;
};
// Source j of a type is counted at its first byte plus j: source 3 of type 6 is byte 27. The gaps
// between the rows are not looked at.
const SMiscCounts sc_aoMiscCounts[] = {
    {2, 0}, {1, 4}, {0, 8}, {3, 16}, {5, 20}, {6, 24}, {4, 32}, {7, 36}, {8, 40},
};
// Eight display sense counts fill bytes 56 to 63, and 64 GPIO counts fill bytes 64 to 127, which
// is why the snapshot in HandleInterrupt is 128 bytes long.
constexpr uint32_t sc_uiMiscType15Byte = 56;
constexpr uint32_t sc_uiMiscType14Byte = 64;

} // namespace

uint32_t XDevHmc::SBootData::GetMagic() const
{
    return Le32(m_aucRaw + 8);
}
uint16_t XDevHmc::SBootData::GetVersion() const
{
    return Le16(m_aucRaw + 12);
}
uint8_t XDevHmc::SBootData::GetBuild() const
{
    return m_aucRaw[15];
}
uint16_t XDevHmc::SBootData::GetFeatures() const
{
    return Le16(m_aucRaw + 16);
}
uint16_t XDevHmc::SBootData::GetOptions() const
{
    return Le16(m_aucRaw + 18);
}
int16_t XDevHmc::SBootData::GetTemperatureOffset() const
{
    // The cast restores the sign: a stored 0xFFFB is an offset of -5.
    return static_cast<int16_t>(Le16(m_aucRaw + 20));
}

XDevHmc::XDevHmc(XServicesCore& services, int systemProcessorOnPrimaryBus, XDevEeprom& flash)
    : XDev(eTypeHmc), m_poServices(&services), m_poHwAccess(services.m_poHwAccess), m_poBufferMgr(nullptr),
      m_poInterruptMgr(nullptr),
      m_oMiscHandler(ReceiveInterrupt, this, XInterruptHandler::eSoftware, sc_uiMiscSource, 0),
      m_oFpgaHandler(ReceiveInterrupt, this, XInterruptHandler::eSoftware, sc_uiFpgaSource, 0),
      m_poCmdMutexOs(services.m_poOs), m_poCmdMutex(nullptr), m_poIrqMutexOs(services.m_poOs), m_poIrqMutex(nullptr),
      m_poDoorbellMutex(nullptr), m_bSystemProcessorOnPrimaryBus(systemProcessorOnPrimaryBus), m_uiHostBase(0),
      m_bInterruptManage(0), m_bSwitchingHandlers(0), m_bPowerManage(0), m_bTemperatureManage(0), m_bLongAck(0),
      m_bSubFieldSupported(0),
      m_aoBootData(), m_bDataAllocated(0), m_poDataBuffer(nullptr), m_uiDataBusAddress(0), m_pucDataMapped(nullptr),
      m_abPresent(), m_aucExpectedId{3, 4}, m_abBlockSetUp(), m_auiBlockBusAddress(), m_apucBlock(), m_apucFpgaTable(),
      m_apucFpgaTableCounts(), m_apucFpgaCounters(), m_pucMiscCounters(nullptr), m_aaucLastFpgaCounts(),
      m_aucLastMiscCounts(), m_aaoCounterDest(), m_uiCounterDestAddress(0), m_usCounterDestCount(0),
      m_puiCounterDest(nullptr), m_aaiPairEnabled()
{
    // Becomes 1 only at the end, so a failed flash read leaves the device marked invalid. The
    // mutexes are created before the first early return, and the destructor tests each one for
    // null.
    m_bIsValid = 0;
    OsServices& os = *services.m_poOs;
    os.Mutex_Create(m_poCmdMutex);
    os.Mutex_Create(m_poIrqMutex);
    os.Mutex_Create(m_poDoorbellMutex);

    if (!VLN_ASSERT(LSUCCESS(flash.Read(sc_uiBootAddress0, m_aoBootData[0].m_aucRaw, sc_uiBootSize))))
        return;
    if (!VLN_ASSERT(LSUCCESS(flash.Read(sc_uiBootAddress1, m_aoBootData[1].m_aucRaw, sc_uiBootSize))))
        return;

    // Controller 0's version decides whether the straps are read at all. With older firmware there
    // both controllers stay absent, whatever controller 1's boot data says.
    if (m_aoBootData[0].GetVersion() > sc_usVersionStraps)
    {
        unsigned int straps = 0;
        Traced().Read(sc_uiHST0_STRAPING0, straps);
        // A controller counts as present only if its boot data carries the magic number and its
        // strap bit is set.
        if (m_aoBootData[0].GetMagic() == sc_uiBootMagic)
        {
            if (straps & sc_uiStrapHmc0)
            {
                m_abPresent[0] = 1;
                uint16_t features = m_aoBootData[0].GetFeatures();
                m_bTemperatureManage = (features & sc_usFeatureTemperature) ? 1 : 0;
                m_bPowerManage = (features & sc_usFeaturePower) ? 1 : 0;
                if (features & sc_usFeatureTemperature)
                    m_bLongAck = (m_aoBootData[0].GetOptions() & sc_usOptionLongAck) ? 1 : 0;
            }
            else
            {
                OsServices::WriteMsg("HMC 0 has a valid boot data, but straping0 has disabled it, use VlnParFile to "
                                     "enabled it\n");
            }
        }
        if (m_aoBootData[1].GetMagic() == sc_uiBootMagic)
        {
            if (straps & sc_uiStrapHmc1)
            {
                m_abPresent[1] = 1;
                m_bInterruptManage = (m_aoBootData[1].GetFeatures() & sc_usFeatureInterrupt) ? 1 : 0;
            }
            else
            {
                OsServices::WriteMsg("HMC 1 has a valid boot data, but straping0 has disabled it, use VlnParFile to "
                                     "enabled it\n");
            }
        }
    }
    // Offset added to the flush register in SendMessage; it depends on which bus the system
    // processor sits on.
    m_uiHostBase = systemProcessorOnPrimaryBus ? 0 : sc_uiSecondHostBase;
    // Valid means that both boot areas could be read. The device can be valid without a
    // controller, in which case AllocateData fails.
    m_bIsValid = 1;
}

XDevHmc::~XDevHmc()
{
    // Done first, because taking the buffers back still sends messages and so needs the doorbell
    // mutex.
    if (m_poBufferMgr != nullptr)
        DeAllocatedData(0);
    if (m_poInterruptMgr != nullptr)
    {
        // The handlers go before the mutexes, since their callbacks take the interrupt mutex.
        m_poInterruptMgr->RemoveHandler(&m_oFpgaHandler);
        m_poInterruptMgr->RemoveHandler(&m_oMiscHandler);
    }
    OsServices& os = *m_poServices->m_poOs;
    if (m_poDoorbellMutex != nullptr)
        os.Mutex_Destroy(m_poDoorbellMutex);
    if (m_poIrqMutex != nullptr)
        m_poIrqMutexOs->Mutex_Destroy(m_poIrqMutex);
    if (m_poCmdMutex != nullptr)
        m_poCmdMutexOs->Mutex_Destroy(m_poCmdMutex);
}

XRegAccess& XDevHmc::Traced() const
{
    // Used for the set-up registers: straps, block addresses, debug control and software
    // interrupts.
    return *m_poServices->m_poTracesReg;
}

XRegAccess& XDevHmc::Plain() const
{
    // Used for the doorbell and the flush, the path each message takes.
    return *m_poHwAccess->m_poRegAccess;
}

LStatus XDevHmc::SetBufferMgr(XBufferMgr* bufferMgr)
{
    // A buffer has to go back to the manager that created it, so it is released before the pointer
    // changes. Setting the same manager again keeps the buffer.
    if (m_bDataAllocated && bufferMgr != m_poBufferMgr)
        DeAllocatedData(0);
    m_poBufferMgr = bufferMgr;
    return LStatus_OK;
}

LStatus XDevHmc::Reset(int mode)
{
    // Waits until the controllers have let go of their blocks before they are reset and given new
    // ones.
    DeAllocatedData(1);
    if (mode != 0)
    {
        for (uint32_t controller = 0; controller < sc_uiNbOfControllers; ++controller)
        {
            // Controllers are handled here whether or not they are marked present.
            uint32_t offset = sc_uiHMC_DEBUG_CTL + sc_uiControllerStride * controller;
            unsigned int value = 0;
            LStatus status = Traced().Read(offset, value);
            if (!VLN_ASSERT(LSUCCESS(status)))
                return status;
            // Two steps: the first write keeps bits 24 and 27 of the top byte, the second clears
            // them as well. A value of 0x0F123456 is written as 0x09123456 and then as 0x00123456.
            status = Traced().Write(offset, value & 0x09FFFFFFu);
            if (!VLN_ASSERT(LSUCCESS(status)))
                return status;
            status = Traced().Write(offset, value & 0x00FFFFFFu);
            if (!VLN_ASSERT(LSUCCESS(status)))
                return status;
            // Only the status of this read matters; the value is not used again.
            status = Traced().Read(offset, value);
            if (!VLN_ASSERT(LSUCCESS(status)))
                return status;
        }
    }
    return AllocateData();
}

int XDevHmc::IsRwCommandSupported() const
{
    // Commands are executed by controller 0, so its version counts; they are available from 0x10F
    // on.
    return m_aoBootData[0].GetVersion() > sc_usVersionRwCommand ? 1 : 0;
}

int XDevHmc::IsCounterRstSupported() const
{
    // Here controller 1's version decides, because it keeps the counters; 0x201 is the first with
    // support.
    return m_aoBootData[1].GetVersion() > sc_usVersionCounterRst ? 1 : 0;
}

int XDevHmc::GetTemperatureOffset() const
{
    // The version alone is not enough: erased flash reads as 0xFFFF and would pass that test.
    // Without a usable offset the result is 0.
    if (m_aoBootData[0].GetVersion() > sc_usVersionTempOffset && m_aoBootData[0].GetMagic() == sc_uiBootMagic)
        return m_aoBootData[0].GetTemperatureOffset();
    return 0;
}

LStatus XDevHmc::GetFirmwareVersion(CMString& text) const
{
    // Controller 0's boot data is preferred; if its magic number is missing, controller 1's is
    // used without a check of its own.
    const SBootData& boot = m_aoBootData[0].GetMagic() == sc_uiBootMagic ? m_aoBootData[0] : m_aoBootData[1];
    uint16_t version = boot.GetVersion();
    // Version 0x0203 with build 4 becomes "002-003-004".
    text.Format("%03d-%03d-%03d", version >> 8, version & 0xFF, boot.GetBuild());
    return LStatus_OK;
}

// Messages ---------------------------------------------------------------------------------------

uint32_t XDevHmc::SendMessage(uint32_t controller, EMsgSyncType sync, LStatus& status)
{
    // The caller's status is set on every path, since the return value is the message index and
    // cannot report a failure.
    status = LStatus_OK;
    if (!VLN_ASSERT(controller < sc_uiNbOfControllers))
    {
        status = LStatus_FAIL;
        return 0;
    }
    uint32_t doorbell = sc_uiHMC_GENDATA + sc_uiControllerStride * controller;
    unsigned int index = 0;
    {
        // Makes the read, increment and write of the doorbell one step; two senders at once would
        // otherwise pick the same index and could not tell their acknowledgements apart.
        OsMutexGuard guard(*m_poServices->m_poOs, m_poDoorbellMutex, 0xFFFFFFFF);
        unsigned int flush = 0;
        // The flush comes before the doorbell, so that the caller's changes to the block are out
        // before the controller is told to look at them.
        Plain().Write(m_uiHostBase + sc_uiHST_FLUSH, 4u);
        Plain().Read(m_uiHostBase + sc_uiHST_FLUSH, flush);
        unsigned int value = 0;
        Plain().Read(doorbell, value);
        // The index has 16 bits, as wide as the acknowledgement in the block: after 0xFFFF comes
        // 0.
        index = (value + 1) & 0xFFFF;
        Plain().Write(doorbell, index);
    }
    // The wait runs after the doorbell mutex is released, so a slow controller does not hold up
    // messages to the other one.
    if (sync == eMsgSyncAck)
        status = SyncHmcMessageAck(controller, index, nullptr);
    else if (sync == eMsgSyncNoMem)
        status = SyncHmcMessageNoMem(controller, 0);
    return index;
}

uint32_t XDevHmc::SendHmcMessage(uint32_t controller, EMsgSyncType sync)
{
    LStatus status = LStatus_OK;
    // Drops the outcome of the wait. Callers that depend on the acknowledgement use SendAndAck, or
    // wait for the returned index themselves.
    return SendMessage(controller, sync, status);
}

LStatus XDevHmc::SendAndAck(uint32_t controller)
{
    LStatus status = LStatus_OK;
    SendMessage(controller, eMsgSyncAck, status);
    // Any failure of the wait is reported as a time-out, including a controller that has no block
    // set up.
    return LSUCCESS(status) ? LStatus_OK : LStatus_TIMEOUT;
}

LStatus XDevHmc::SyncHmcMessageAck(uint32_t controller, uint32_t index, volatile uint8_t* block) const
{
    if (!VLN_ASSERT(controller < sc_uiNbOfControllers))
        return LStatus_FAIL;
    // SetHmcBuffer passes the block itself, because the stored pointer is only set once this first
    // acknowledgement has arrived. Other callers pass null and get the stored one.
    if (block == nullptr)
        block = m_abBlockSetUp[controller] ? m_apucBlock[controller] : nullptr;
    if (!VLN_ASSERT(block != nullptr))
        return LStatus_FAIL;
    // An index above 16 bits cannot belong to a message; it stands for the latest one, whose
    // number is read back from the doorbell.
    if (index > 0xFFFF)
    {
        unsigned int value = 0;
        Plain().Read(sc_uiHMC_GENDATA + sc_uiControllerStride * controller, value);
        index = value;
    }
    // The long limit applies only to controller 0 when its boot options ask for it. The longest
    // wait is about polls times sc_uiPollUs microseconds.
    uint32_t polls = (controller == 0 && m_bLongAck) ? sc_uiLongAckPolls : sc_uiAckPolls;
    uint16_t ack = 0;
    for (uint32_t i = 0; i < polls; ++i)
    {
        ack = Get16(block, sc_uiBlkAck);
        // The controller acknowledges by copying the doorbell index into the block.
        if (ack == index)
            return LStatus_OK;
        OsServices::WaitMicroSeconds(sc_uiPollUs);
    }
    OsServices::WriteErrorMsg("XDevHmc::WaitHmcMessageAck: HMC%d MsgIndex = 0x%04X, MsgAck = 0x%04X\n",
                              static_cast<int>(controller), index, ack);
    VLN_ASSERT(false);
    return LStatus_FAIL;
}

LStatus XDevHmc::SyncHmcMessageNoMem(uint32_t controller, uint32_t target) const
{
    if (controller >= sc_uiNbOfControllers)
        return LStatus_FAIL;
    uint32_t polls = (controller == 0 && m_bLongAck) ? sc_uiLongAckPolls : sc_uiAckPolls;
    unsigned int value = 0;
    for (uint32_t i = 0; i < polls; ++i)
    {
        // Polls a register instead of the block, so it also works while the block is being taken
        // away. DeAllocatedData waits this way for the base to become 0.
        Traced().Read(sc_uiHMC_DATA_BASE + sc_uiControllerStride * controller, value);
        if (value == target)
            return LStatus_OK;
        OsServices::WaitMicroSeconds(sc_uiPollUs);
    }
    OsServices::WriteErrorMsg("XDevHmc::WaitHmcMessageReg: HMC%d Current base = 0x%08X, target was 0x%08X\n",
                              static_cast<int>(controller), value, target);
    return LStatus_FAIL;
}

// Data buffer ------------------------------------------------------------------------------------

LStatus XDevHmc::SetHmcBuffer(uint32_t controller, uint64_t busAddress, volatile uint8_t* block)
{
    // The address field holds 28 bits above a 4 KB page, so 40 bits are the most a bus address may
    // have.
    if (!VLN_ASSERT(controller < sc_uiNbOfControllers && block != nullptr && busAddress <= 0xFFFFFFFFFFull))
        return LStatus_FAIL;
    Traced().Write(sc_uiVIN_ECO + sc_uiControllerStride * controller, BlockAddressField(busAddress));
    // The message is sent without waiting, because the normal wait would look for a block that is
    // not stored yet; the acknowledgement is then awaited in the new block.
    LStatus result = SyncHmcMessageAck(controller, SendHmcMessage(controller, eMsgNoSync), block);
    if (!VLN_ASSERT(result == LStatus_OK))
        return result;
    // The controller identifies itself in the block: 3 for controller 0, 4 for controller 1. With
    // another id the call still returns OK, but the block is not stored, so IsControllerUsable
    // stays false and the services refuse to run.
    if (Get8(block, sc_uiBlkId) != m_aucExpectedId[controller])
        return LStatus_OK;
    m_abBlockSetUp[controller] = 1;
    m_auiBlockBusAddress[controller] = busAddress;
    m_apucBlock[controller] = block;
    return LStatus_OK;
}

void XDevHmc::ReleaseBuffer()
{
    // The null test makes a second call harmless. The block pointers into this buffer are not
    // touched here; DeAllocatedData clears them beforehand.
    if (m_poDataBuffer != nullptr)
        m_poBufferMgr->Destroy(m_poDataBuffer);
    m_poDataBuffer = nullptr;
    m_pucDataMapped = nullptr;
    m_uiDataBusAddress = 0;
    m_bDataAllocated = 0;
}

LStatus XDevHmc::AllocateData()
{
    if (!VLN_ASSERT(m_poBufferMgr != nullptr))
        return LStatus_INVALID_PARAM;
    // Without a controller nothing reads the buffer: none is made, so its CPU
    // window stays free for the rest of the board.
    if (!m_abPresent[0] && !m_abPresent[1])
        return LStatus_FAIL;

    // A buffer kept from an earlier allocation is used again.
    if (m_poDataBuffer == nullptr)
    {
        unsigned char* mapped = nullptr;
        uint64_t bus = 0;
        XBuffer* buffer = m_poBufferMgr->CreateAsKernel(sc_uiDataSize, &mapped, nullptr, &bus);
        if (!VLN_ASSERT(buffer != nullptr && bus != 0 && mapped != nullptr))
        {
            // A buffer that cannot be used is given back at once.
            if (buffer != nullptr)
                m_poBufferMgr->Destroy(buffer);
            return LStatus_FAIL;
        }
        m_poDataBuffer = buffer;
        m_uiDataBusAddress = bus;
        m_pucDataMapped = mapped;
    }
    // Marked at once, so that a release always gives the buffer back.
    m_bDataAllocated = 1;
    // Also clears a buffer that is used again, so that old requests, switches, enables and
    // acknowledgements do not reach the controller.
    VlnTools_memset(m_pucDataMapped, 0, sc_uiDataSize);
    LStatus result = LStatus_FAIL;
    volatile uint8_t* data = m_pucDataMapped;

    if (m_abPresent[0])
    {
        result = SetHmcBuffer(0, m_uiDataBusAddress, data);
        // The buffer stays allocated on this and the later error returns; the next DeAllocatedData
        // frees it, or the next AllocateData uses it again.
        if (result < 0)
            return result;
        if (m_aoBootData[0].GetVersion() > sc_usVersionExtraArea)
        {
            Set16(data, sc_uiBlkExtraArea, 0x12);
            // Version 0x106 is the first that is told about the extra area. The area value is
            // written before the request bit, and the message follows both.
            Set8(data, sc_uiBlkRequests, Get8(data, sc_uiBlkRequests) | sc_ucReqExtraArea);
            SendHmcMessage(0, eMsgSyncAck);
        }
    }

    if (m_abPresent[1])
    {
        XBuffer sub;
        if (!VLN_ASSERT(m_poDataBuffer->CreateSubBuffer(sc_uiBlockSize, 0, 0x12000, 0, sub)))
            return result;
        // Controller 1's block follows directly after controller 0's in the same buffer and keeps
        // this place even when controller 0 is absent.
        volatile uint8_t* block = data + sc_uiBlockSize;
        uint64_t bus = m_uiDataBusAddress + sc_uiBlockSize;
        // Addresses stored in the block are offsets from its own start, while the member pointers
        // are the CPU's view of the same bytes.
        Set32(block, sc_uiBlkMiscCounterArea, sc_uiBlkMiscCounters);
        m_pucMiscCounters = block + sc_uiBlkMiscCounters;
        for (uint32_t n = 0; n < sc_uiNbOfFpgas; ++n)
        {
            Set32(block, sc_uiBlkFpgaCounterAreas + 4 * n, sc_uiBlkFpgaCounters + 0x80 * n);
            m_apucFpgaCounters[n] = block + sc_uiBlkFpgaCounters + 0x80 * n;
        }
        for (uint32_t n = 0; n < sc_uiNbOfFpgas; ++n)
        {
            // The controller gets the address of the counts, 0x80 bytes into each table: table n
            // starts at 0x1000 + n * sc_uiFpgaTableSize and its counts at 0x1080 + the same
            // amount.
            Set32(block, sc_uiBlkFpgaTables + 4 * n, 0x1080 + sc_uiFpgaTableSize * n);
            if (!VLN_ASSERT(sub.CreateSubBuffer(0x1000 + sc_uiFpgaTableSize * n, 0, 0x5000 + sc_uiFpgaTableSize * n, 0,
                                                m_aoFpgaTables[n])))
                return result;
            m_apucFpgaTable[n] = block + 0x1000 + sc_uiFpgaTableSize * n;
            m_apucFpgaTableCounts[n] = m_apucFpgaTable[n] + 0x80;
        }
        // The offsets above must be in place before this call, since it sends the controller its
        // first message about the block.
        result = SetHmcBuffer(1, bus, block);
        if (result < 0)
            return result;
        if (m_aoBootData[1].GetVersion() > sc_usVersionExtraArea)
        {
            Set16(block, sc_uiBlkExtraArea, 0x13);
            Set8(block, sc_uiBlkRequests, Get8(block, sc_uiBlkRequests) | sc_ucReqExtraArea);
            SendHmcMessage(1, eMsgSyncAck);
        }
    }
    // If both controllers are present, this is controller 1's result; a negative one from
    // controller 0 has already returned above.
    return result;
}

LStatus XDevHmc::DeAllocatedData(int wait)
{
    unsigned int eco0 = 0;
    unsigned int eco1 = 0;
    Traced().Read(sc_uiVIN_ECO, eco0);
    Traced().Read(sc_uiVIN_ECO + sc_uiControllerStride, eco1);
    // A block address field is never 0, so two zeros mean that neither controller holds a block
    // and no message is needed.
    if (eco0 != 0 || eco1 != 0)
    {
        for (uint32_t controller = 0; controller < sc_uiNbOfControllers; ++controller)
        {
            // The order matters: clear the address, tell the controller, wait if asked, and only
            // then forget the block. The buffer itself is freed further down, after both
            // controllers have been told.
            Traced().Write(sc_uiVIN_ECO + sc_uiControllerStride * controller, 0u);
            // The wait uses the base register, since an acknowledgement would be written into the
            // very block being withdrawn.
            SendHmcMessage(controller, wait ? eMsgSyncNoMem : eMsgNoSync);
            m_abBlockSetUp[controller] = 0;
            m_auiBlockBusAddress[controller] = 0;
            m_apucBlock[controller] = nullptr;
        }
        m_pucMiscCounters = nullptr;
        for (uint32_t n = 0; n < sc_uiNbOfFpgas; ++n)
        {
            m_apucFpgaCounters[n] = nullptr;
            m_apucFpgaTable[n] = nullptr;
            m_apucFpgaTableCounts[n] = nullptr;
        }
    }
    // Runs even when no block was set up, so that software interrupts 22 and 23 end up disabled on
    // both buses and no longer pending.
    const uint32_t softEnables[] = {sc_uiPCI_SOFTIEN, sc_uiSECPCI_SOFTIEN};
    for (uint32_t offset : softEnables)
    {
        unsigned int value = 0;
        Traced().Read(offset, value);
        // The mask clears bits 22 and 23 and keeps the other enables: 0x00C00001 becomes
        // 0x00000001.
        Traced().Write(offset, value & 0xFF3FFFFFu);
    }
    Traced().Write(sc_uiGEN_SOFTICLEAR, sc_uiSoftHmcBits);

    if (m_bDataAllocated)
    {
        if (!VLN_ASSERT(m_poBufferMgr != nullptr))
            return LStatus_FAIL;
        ReleaseBuffer();
    }
    return LStatus_OK;
}

// Controller services ----------------------------------------------------------------------------

bool XDevHmc::IsControllerUsable(uint32_t controller, bool report) const
{
    // All three must hold: a buffer exists, the controller accepted its block, and the pointer is
    // stored. Presence is not checked here; most callers test m_abPresent as well.
    bool usable = m_bDataAllocated && m_abBlockSetUp[controller] && m_apucBlock[controller] != nullptr;
    // With report set, an unusable controller raises the assertion here; the callers that pass
    // false wrap the result in their own.
    if (report)
        return VLN_ASSERT(usable);
    return usable;
}

LStatus XDevHmc::GetTemperatureLog(uint32_t& a, uint32_t& b, uint32_t& c) const
{
    if (!m_abPresent[0] || !m_bDataAllocated)
        return LStatus_FAIL;
    if (!IsControllerUsable(0, true))
        return LStatus_FAIL;
    volatile uint8_t* block = m_apucBlock[0];
    // Needs the feature in the boot data and the service not switched off by
    // KillTemperatureManage. The outputs are written only on success.
    if (!m_bTemperatureManage || (m_aoBootData[0].GetFeatures() & sc_usFeatureTemperature) == 0 ||
        (Get8(block, sc_uiBlkSwitches) & sc_ucSwTemperature) != 0)
        return LStatus_UNSUPPORTED;
    a = Get32(block, sc_uiBlkTempLog);
    b = Get32(block, sc_uiBlkTempLog + 4);
    c = Get32(block, sc_uiBlkTempLog + 8);
    return LStatus_OK;
}

LStatus XDevHmc::Kill(uint32_t controller, int enabled, uint8_t bit, int off)
{
    if (!m_abPresent[controller])
        return LStatus_FAIL;
    // "enabled" tells whether the boot data offers the service; switching one that the firmware
    // does not have is refused.
    if (!IsControllerUsable(controller, true) || !VLN_ASSERT(enabled))
        return LStatus_FAIL;
    volatile uint8_t* block = m_apucBlock[controller];
    uint8_t switches = Get8(block, sc_uiBlkSwitches);
    // Only the given bit changes: with switches at 0x04, turning power management off gives 0x0C,
    // and turning temperature management on again then gives 0x08.
    Set8(block, sc_uiBlkSwitches, off ? (switches | bit) : (switches & ~bit));
    return SendAndAck(controller);
}

LStatus XDevHmc::KillPowerManage(int off)
{
    return Kill(0, m_bPowerManage, sc_ucSwPower, off);
}

LStatus XDevHmc::KillTemperatureManage(int off)
{
    return Kill(0, m_bTemperatureManage, sc_ucSwTemperature, off);
}

LStatus XDevHmc::KillInterruptManage(int off)
{
    // Interrupts belong to controller 1, the two services above to controller 0.
    return Kill(1, m_bInterruptManage, sc_ucSwInterrupt, off);
}

LStatus XDevHmc::ReloadConfig(uint32_t controller)
{
    if (controller >= sc_uiNbOfControllers || !m_abPresent[controller])
        return LStatus_FAIL;
    if (!IsControllerUsable(controller, true))
        return LStatus_FAIL;
    volatile uint8_t* block = m_apucBlock[controller];
    // The request is raised for exactly one message and withdrawn afterwards, even if that failed,
    // so that a later message does not reload the configuration again.
    Set8(block, sc_uiBlkRequests, Get8(block, sc_uiBlkRequests) | sc_ucReqReload);
    LStatus status = SendAndAck(controller);
    Set8(block, sc_uiBlkRequests, Get8(block, sc_uiBlkRequests) & ~sc_ucReqReload);
    return status;
}

LStatus XDevHmc::Pause(uint32_t controller, int pause)
{
    if (!VLN_ASSERT(controller < sc_uiNbOfControllers))
        return LStatus_FAIL;
    if (!m_abPresent[controller])
        return LStatus_FAIL;
    if (!IsControllerUsable(controller, true))
        return LStatus_FAIL;
    volatile uint8_t* block = m_apucBlock[controller];
    uint8_t requests = Get8(block, sc_uiBlkRequests);
    // Only bit 0 of the argument counts, so 2 resumes just as 0 does. The request bit remains in
    // the block until a later call clears it.
    Set8(block, sc_uiBlkRequests, (pause & 1) ? (requests | sc_ucReqPause) : (requests & ~sc_ucReqPause));
    return SendAndAck(controller);
}

LStatus XDevHmc::ExecuteRwCommand(const CMArray<SAccessCmd>& commands, CMArray<unsigned int>& results)
{
    if (!VLN_ASSERT(IsControllerUsable(0, false) && IsRwCommandSupported()))
        return LStatus_FAIL;

    // The list and its end entry must end below the results.
    uint32_t reads = 0;
    // Starts with the end entry, which takes room too. The 64-bit sum cannot wrap for a long
    // command list.
    uint64_t size = sc_uiCmdEndSize;
    for (int i = 0; i < commands.GetCount(); ++i)
    {
        // Kind 1 is a write; any other value is treated as a read and later yields one result.
        bool write = commands[i].m_iKind == 1;
        size += write ? sc_uiCmdWriteSize : sc_uiCmdReadSize;
        reads += write ? 0 : 1;
    }
    if (!VLN_ASSERT(size <= sc_uiBlkCmdResults - sc_uiBlkCmdList))
        return LStatus_INVALID_PARAM;

    // Held until the results are copied out: the list, the execute bit and the result area exist
    // once and would be overwritten by a second caller.
    OsMutexGuard guard(*m_poCmdMutexOs, m_poCmdMutex, sc_uiCmdMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired()))
        return LStatus_FAIL;

    volatile uint8_t* block = m_apucBlock[0];
    uint32_t at = sc_uiBlkCmdList;
    uint32_t read = 0;
    for (int i = 0; i < commands.GetCount(); ++i)
    {
        const SAccessCmd& cmd = commands[i];
        if (cmd.m_iKind == 1)
        {
            // Write entry: opcode and register in 16 bits each, then value and mask in 32 bits
            // each. Register offsets must fit in 16 bits, here and in the read entry.
            Set16(block, at, sc_usCmdWrite);
            Set16(block, at + 2, static_cast<uint16_t>(cmd.m_uiRegister));
            Set32(block, at + 4, cmd.m_uiValue);
            Set32(block, at + 8, cmd.m_uiMask);
            at += sc_uiCmdWriteSize;
        }
        else
        {
            Set16(block, at, sc_usCmdRead);
            Set16(block, at + 2, static_cast<uint16_t>(cmd.m_uiRegister));
            Set16(block, at + 4, 2);
            // Each read names the place of its result: the third read stores at sc_uiBlkCmdResults
            // + 8. Writes take no place there.
            Set16(block, at + 6, static_cast<uint16_t>(sc_uiBlkCmdResults + 4 * read));
            at += sc_uiCmdReadSize;
            ++read;
        }
    }
    // The zero entry ends the list. Without it the controller would run on into the rest of an
    // earlier, longer list.
    Set16(block, at, 0);
    Set16(block, at + 2, 0);

    // The execute bit is set only after the list is complete, and cleared after the message so
    // that the next one does not run the list again.
    Set8(block, sc_uiBlkExecute, Get8(block, sc_uiBlkExecute) | 1);
    LStatus status = SendAndAck(0);
    Set8(block, sc_uiBlkExecute, Get8(block, sc_uiBlkExecute) & ~1);

    // Results of a list that was not executed are not read.
    if (!LSUCCESS(status))
    {
        results.RemoveAll();
        return status;
    }
    // One result for each read, in the order of the reads; writes between them leave no gap.
    results.SetSize(static_cast<int>(reads));
    for (uint32_t k = 0; k < reads; ++k)
        results[static_cast<int>(k)] = Get32(block, sc_uiBlkCmdResults + 4 * k);
    return LStatus_OK;
}

// Controller 1: interrupt sources ----------------------------------------------------------------

LStatus XDevHmc::SetInterruptHandler(XInterruptMgr* interruptMgr)
{
    if (interruptMgr == nullptr)
    {
        if (m_poInterruptMgr != nullptr)
        {
            m_poInterruptMgr->RemoveHandler(&m_oFpgaHandler);
            m_poInterruptMgr->RemoveHandler(&m_oMiscHandler);
        }
        m_poInterruptMgr = nullptr;
        return LStatus_OK;
    }
    // Stored before the handlers are added, because ReceiveInterrupt refuses to work without it.
    // Adding a handler does not decide whether it is enabled; SwitchHandlers does that from the
    // enable tables.
    m_poInterruptMgr = interruptMgr;
    LStatus result = static_cast<LStatus>(interruptMgr->AddHandler(&m_oMiscHandler));
    if (result != LStatus_OK)
    {
        // The FPGA handler is not added when the misc one fails.
        OsServices::WriteErrorMsg("XDevHmc::SetInterruptHandler: unable to set misc interrupt handler\n");
        return result;
    }
    result = static_cast<LStatus>(interruptMgr->AddHandler(&m_oFpgaHandler));
    if (result != LStatus_OK)
        OsServices::WriteErrorMsg("XDevHmc::SetInterruptHandler: unable to set fpga interrupt handler\n");
    return result;
}

unsigned int XDevHmc::GetNbOfInterrupt(XInterruptHandler::EInterruptType type) const
{
    // Four sources match the four bits that MiscNibble assigns to a type; the eight below match
    // the bits or bytes of the display sense and GPIO enables.
    if (type >= XInterruptHandler::eCrtcVDisplayEnd && type <= XInterruptHandler::eSfe2OverlayFlip)
        return 4;
    if (type >= XInterruptHandler::eFpgaPort0Surface && type <= XInterruptHandler::eFpgaPort3Surface)
        return sc_uiFpgaSources;
    if (type == XInterruptHandler::eGpioGroup || type == XInterruptHandler::eDisplaySense)
        return 8;
    // With 0 sources, the range check in EnableSource and DisableSource rejects whatever source is
    // given.
    return 0;
}

int XDevHmc::EnableInterrupt(XInterruptHandler::EInterruptType type, uint32_t source)
{
    bool switching = false;
    const int result = EnableSource(type, source, switching);
    // Called here because EnableSource has released the interrupt mutex by now; SwitchHandlers
    // must not call the manager while holding it.
    if (switching)
        SwitchHandlers();
    // 1 on success, 0 if the request was refused, otherwise the failed message status.
    return result;
}

int XDevHmc::DisableInterrupt(XInterruptHandler::EInterruptType type, uint32_t source)
{
    bool switching = false;
    const int result = DisableSource(type, source, switching);
    if (switching)
        SwitchHandlers();
    return result;
}

// The tables and the message of one source, under the interrupt mutex;
// switching tells whether this thread is to switch the handlers afterwards.
int XDevHmc::EnableSource(XInterruptHandler::EInterruptType type, uint32_t source, bool& switching)
{
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, sc_uiIrqMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired() && m_abPresent[1] && IsControllerUsable(1, false) && type >= 0 &&
                    type <= XInterruptHandler::eDisplaySense && source < GetNbOfInterrupt(type)))
        return 0;
    volatile uint8_t* block = m_apucBlock[1];
    uint32_t offset = 0;
    uint32_t shift = 0;
    if (MiscNibble(type, offset, shift))
    {
        // Source 2 of type 1 sets bit 6 of byte 0xE0, that is 0x40.
        Set8(block, offset, Get8(block, offset) | static_cast<uint8_t>(1u << (source + shift)));
    }
    else if (type == XInterruptHandler::eDisplaySense)
    {
        Set8(block, sc_uiBlkType15, Get8(block, sc_uiBlkType15) | static_cast<uint8_t>(1u << source));
    }
    else if (type == XInterruptHandler::eGpioGroup)
    {
        // A GPIO group has a whole enable byte, so all eight of its bits go on together.
        Set8(block, sc_uiBlkType14 + source, 0xFF);
    }
    else
    {
        // Two adjacent sources form a pair that shares control, destination and mode. Source 37 is
        // bit 5 of the second mask word and the odd half of pair 18.
        uint32_t n = static_cast<uint32_t>(type - XInterruptHandler::eFpgaPort0Surface);
        uint32_t p = source / 2;
        uint32_t maskOffset = sc_uiBlkFpgaMasks + 16 * n + 4 * (source / 32);
        uint32_t pairOffset = sc_uiBlkPairControls + 2 * (sc_uiFpgaPairs * n + p);
        const SCounterDest& dest = m_aaoCounterDest[n][p];
        uint32_t mask = Get32(block, maskOffset);
        uint8_t control = Get8(block, pairOffset + 1);
        if (dest.m_bInUse)
        {
            // A pair with a destination is served through its counter there, so the mask bit of
            // the source is cleared and the write-destination flag takes its place. WantedHandlers
            // therefore has to look at both.
            Set32(block, maskOffset, mask & ~(1u << (source % 32)));
            // A control byte of 0x60 with mode 2 becomes 0x12: reset requests removed, destination
            // flag set, mode in the low bits.
            control = static_cast<uint8_t>((control & ~(sc_ucCtlResetPair | sc_ucCtlResetDest | sc_ucCtlModeMask)) |
                                           sc_ucCtlWriteDest | (dest.m_uiSubFieldMode & sc_ucCtlModeMask));
            Set8(block, pairOffset + 1, control);
            Set8(block, pairOffset, static_cast<uint8_t>(dest.m_uiDestination));
            // The destination address need not be page aligned: 0x12345678 is passed as field
            // 0x20012345 plus the low part 0x678.
            Set32(block, sc_uiBlkCounterAddr, BlockAddressField(m_uiCounterDestAddress));
            Set16(block, sc_uiBlkCounterAddrLow, static_cast<uint16_t>(m_uiCounterDestAddress & 0xFFF));
            Set16(block, sc_uiBlkCounterCount, m_usCounterDestCount);
        }
        else
        {
            Set32(block, maskOffset, mask | (1u << (source % 32)));
            control = static_cast<uint8_t>(
                control & ~(sc_ucCtlModeMask | sc_ucCtlWriteDest | sc_ucCtlResetPair | sc_ucCtlResetDest));
            Set8(block, pairOffset + 1, control);
            Set8(block, pairOffset, 0);
        }
        // One bit for each half of the pair. While either is set, SetCounterHwDestMode refuses to
        // change the pair.
        m_aaiPairEnabled[n][p] |= 1 << (source & 1);
    }

    // Sent while the interrupt mutex is held, so that no other thread changes the tables before
    // the controller has acknowledged them.
    LStatus status = SendAndAck(1);
    // Decided from the tables and not from the message, so the handlers are brought into line even
    // if the acknowledgement failed.
    switching = BeginHandlerSwitch();
    return LSUCCESS(status) ? 1 : status;
}

int XDevHmc::DisableSource(XInterruptHandler::EInterruptType type, uint32_t source, bool& switching)
{
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, sc_uiIrqMutexTimeoutMs);
    if (!VLN_ASSERT(guard.IsAcquired() && m_abPresent[1] && IsControllerUsable(1, false) && type >= 0 &&
                    type <= XInterruptHandler::eDisplaySense && source < GetNbOfInterrupt(type)))
        return 0;
    volatile uint8_t* block = m_apucBlock[1];
    uint32_t offset = 0;
    uint32_t shift = 0;
    if (MiscNibble(type, offset, shift))
    {
        Set8(block, offset, Get8(block, offset) & static_cast<uint8_t>(~(1u << (source + shift))));
    }
    else if (type == XInterruptHandler::eDisplaySense)
    {
        Set8(block, sc_uiBlkType15, Get8(block, sc_uiBlkType15) & static_cast<uint8_t>(~(1u << source)));
    }
    else if (type == XInterruptHandler::eGpioGroup)
    {
        Set8(block, sc_uiBlkType14 + source, 0);
    }
    else
    {
        uint32_t n = static_cast<uint32_t>(type - XInterruptHandler::eFpgaPort0Surface);
        uint32_t p = source / 2;
        uint32_t maskOffset = sc_uiBlkFpgaMasks + 16 * n + 4 * (source / 32);
        uint32_t pairOffset = sc_uiBlkPairControls + 2 * (sc_uiFpgaPairs * n + p);
        Set32(block, maskOffset, Get32(block, maskOffset) & ~(1u << (source % 32)));
        // The pair's count keeps going to its destination while its other source is enabled.
        m_aaiPairEnabled[n][p] &= ~(1 << (source & 1));
        // With both sources enabled the entry is 3; disabling the odd one leaves 1 and the flag
        // stays, disabling the even one as well gives 0 and clears it.
        if (m_aaiPairEnabled[n][p] == 0)
            Set8(block, pairOffset + 1, Get8(block, pairOffset + 1) & static_cast<uint8_t>(~sc_ucCtlWriteDest));
    }

    LStatus status = SendAndAck(1);
    switching = BeginHandlerSwitch();
    return LSUCCESS(status) ? 1 : status;
}

// Which of the two handlers the enable tables need; under the interrupt mutex.
void XDevHmc::WantedHandlers(bool& misc, bool& fpga) const
{
    // The caller must have checked that controller 1 has a block.
    volatile uint8_t* block = m_apucBlock[1];
    // Reads bytes 0xE0 to 0xE7 and the eight GPIO bytes as whole words: one set bit anywhere is
    // enough to need the misc handler.
    misc = Get32(block, 0xE0) != 0 || Get32(block, 0xE4) != 0 || Get64(block, sc_uiBlkType14) != 0;
    fpga = false;
    // Sixteen words are four ports with 16 bytes of mask each, the same layout EnableSource
    // writes.
    for (uint32_t i = 0; i < 16 && !fpga; ++i)
        fpga = Get32(block, sc_uiBlkFpgaMasks + 4 * i) != 0;
    // Pairs with a destination have no mask bit, so their control byte, the second of each
    // two-byte entry, is checked too.
    for (uint32_t i = 0; i < sc_uiNbOfFpgas * sc_uiFpgaPairs && !fpga; ++i)
        fpga = (Get8(block, sc_uiBlkPairControls + 2 * i + 1) & sc_ucCtlWriteDest) != 0;
}

// Under the interrupt mutex: true when this thread is to switch the handlers,
// false when there is no manager or another thread switches them already
// (that thread reads the tables again before it stops).
bool XDevHmc::BeginHandlerSwitch()
{
    if (m_poInterruptMgr == nullptr || m_bSwitchingHandlers)
        return false;
    // Whoever gets true must call SwitchHandlers, which clears this flag; until then other threads
    // leave the switching to it.
    m_bSwitchingHandlers = 1;
    return true;
}

// Brings the two handlers to what the tables want, one call at a time: each
// decision is made under the interrupt mutex and the manager is called after
// releasing it, since DisableHandler waits for the handler's callbacks, which
// take the mutex (counter resets and enables from the polling thread).
void XDevHmc::SwitchHandlers()
{
    // Each round corrects at most one handler and then looks at the tables again. If both have to
    // go on, the first round enables misc, the second FPGA, and the third finds nothing left to
    // do.
    for (;;)
    {
        XInterruptHandler* handler = nullptr;
        bool wanted = false;
        {
            OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
            bool misc = false;
            bool fpga = false;
            // Without a block nothing is wanted, so both handlers are switched off.
            if (m_abPresent[1] && m_apucBlock[1] != nullptr)
                WantedHandlers(misc, fpga);
            if (misc != (m_oMiscHandler.m_bIsEnabled.load() != 0))
            {
                handler = &m_oMiscHandler;
                wanted = misc;
            }
            else if (fpga != (m_oFpgaHandler.m_bIsEnabled.load() != 0))
            {
                handler = &m_oFpgaHandler;
                wanted = fpga;
            }
            if (handler == nullptr)
            {
                // Cleared in the same mutex hold as the comparison. A table change made by another
                // thread is thus either seen here, or comes later and finds the flag free.
                m_bSwitchingHandlers = 0;
                return;
            }
        }
        if (wanted)
            m_poInterruptMgr->EnableHandler(handler);
        else
            m_poInterruptMgr->DisableHandler(handler);
        // Compares what the manager really did with what was wanted; without this test a refusal
        // would make the loop repeat forever.
        if ((handler->m_bIsEnabled.load() != 0) != wanted)
        {
            // Refused by the manager: no retry loop.
            OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
            m_bSwitchingHandlers = 0;
            return;
        }
    }
}

int32_t XDevHmc::ReceiveInterrupt(XInterruptHandler& handler)
{
    // The device was passed as user object when the handlers were constructed, so this static
    // callback can find its instance.
    XDevHmc* device = static_cast<XDevHmc*>(handler.m_pvUserObject);
    if (!VLN_ASSERT(device != nullptr && device->m_poInterruptMgr != nullptr))
        return 0;
    device->HandleInterrupt(handler.m_eType, handler.m_uiSource);
    return 0;
}

void XDevHmc::HandleInterrupt(XInterruptHandler::EInterruptType type, uint32_t source)
{
    if (!VLN_ASSERT(m_poInterruptMgr != nullptr && m_abPresent[1] && IsControllerUsable(1, false) &&
                    type == XInterruptHandler::eSoftware))
        return;
    if (source == sc_uiFpgaSource)
    {
        // The counts are read, compared and kept under the interrupt mutex,
        // which the counter resets take; the sources are dispatched after it
        // is released (their callbacks may take it).
        bool changed[sc_uiNbOfFpgas][sc_uiFpgaSources] = {};
        {
            OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
            for (uint32_t n = 0; n < sc_uiNbOfFpgas; ++n)
            {
                volatile uint8_t* area = m_apucFpgaCounters[n];
                if (area == nullptr)
                    continue;
                for (uint32_t s = 0; s < sc_uiFpgaSources; ++s)
                {
                    const uint8_t count = area[s];
                    // The mode hides the low bits of the count. Mode 2 gives 0xFC, so a step from
                    // 1 to 2 is ignored, while 3 to 4 changes bit 2 and raises the source.
                    const uint8_t mask = static_cast<uint8_t>(GetSubFieldMask(
                        static_cast<LVideo_SubfieldMode>(m_aaoCounterDest[n][s / 2].m_uiSubFieldMode)));
                    // Tests for a difference and not for "greater", so a wrap from 255 to 0 counts
                    // as well. Several steps between two interrupts raise the source once.
                    if (((count ^ m_aaucLastFpgaCounts[n][s]) & mask) != 0)
                    {
                        changed[n][s] = true;
                        // Stored only when the source is raised; the visible bits of the kept
                        // value always mark the last step that was dispatched.
                        m_aaucLastFpgaCounts[n][s] = count;
                    }
                }
            }
        }
        for (uint32_t n = 0; n < sc_uiNbOfFpgas; ++n)
        {
            for (uint32_t s = 0; s < sc_uiFpgaSources; ++s)
            {
                // Port n is reported under the type eFpgaPort0Surface + n.
                if (changed[n][s])
                    m_poInterruptMgr->InterruptTypeFlag(
                        static_cast<XInterruptHandler::EInterruptType>(XInterruptHandler::eFpgaPort0Surface + n), s);
            }
        }
    }
    else if (source == sc_uiMiscSource && m_pucMiscCounters != nullptr)
    {
        // The counts are copied first, so that the same values are compared and kept. A count that
        // moves during the dispatch differs from this copy and is found at the next interrupt.
        uint8_t counts[128];
        for (uint32_t i = 0; i < 128; ++i)
            counts[i] = m_pucMiscCounters[i];
        // The outer loop runs over sources: source 0 of every type is dispatched before source 1
        // of any.
        for (uint32_t j = 0; j < 4; ++j)
        {
            for (const SMiscCounts& entry : sc_aoMiscCounts)
            {
                uint32_t at = entry.m_uiFirstByte + j;
                if (counts[at] != m_aucLastMiscCounts[at])
                    m_poInterruptMgr->InterruptTypeFlag(static_cast<XInterruptHandler::EInterruptType>(entry.m_iType),
                                                        j);
            }
        }
        for (uint32_t j = 0; j < 8; ++j)
        {
            uint32_t at = sc_uiMiscType15Byte + j;
            if (counts[at] != m_aucLastMiscCounts[at])
                m_poInterruptMgr->InterruptTypeFlag(XInterruptHandler::eDisplaySense, j);
        }
        for (uint32_t k = 0; k < 64; ++k)
        {
            uint32_t at = sc_uiMiscType14Byte + k;
            // Eight counts belong to one group: count 19 reports group 2. A group with several
            // changed counts is flagged once for each.
            if (counts[at] != m_aucLastMiscCounts[at])
                m_poInterruptMgr->InterruptTypeFlag(XInterruptHandler::eGpioGroup, k / 8);
        }
        VlnTools_memcpy(m_aucLastMiscCounts, counts, sizeof(counts));
    }
}

LStatus XDevHmc::GetFpgaTable(uint32_t n, XBuffer& table, volatile uint8_t*& mapped) const
{
    // An absent controller is a normal answer and fails quietly; a present one without its table
    // raises the assertion.
    if (!m_abPresent[1])
        return LStatus_FAIL;
    if (!VLN_ASSERT(IsControllerUsable(1, false) && n < sc_uiNbOfFpgas && m_apucFpgaTable[n] != nullptr))
        return LStatus_FAIL;
    table = m_aoFpgaTables[n];
    // Points into the shared buffer and is valid only until DeAllocatedData releases it.
    mapped = m_apucFpgaTable[n];
    return LStatus_OK;
}

void XDevHmc::ResetFpgaInterruptCounters(uint32_t n)
{
    if (!VLN_ASSERT(n < sc_uiNbOfFpgas))
        return;
    // The FPGA dispatch reads and keeps these counts under the same mutex.
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
    for (uint32_t s = 0; s < sc_uiFpgaSources; ++s)
    {
        // The pointers are null while no buffer is set up; then only the kept counts are cleared.
        // With a buffer, the kept value must go to 0 together with the counter, or the next
        // dispatch would take the reset for an event.
        if (m_apucFpgaTableCounts[n] != nullptr)
            m_apucFpgaTableCounts[n][s] = 0;
        if (m_apucFpgaCounters[n] != nullptr)
            m_apucFpgaCounters[n][s] = 0;
        m_aaucLastFpgaCounts[n][s] = 0;
    }
}

int XDevHmc::ResetFpgaInterruptCounter(uint32_t n, uint32_t source)
{
    // Taken before the checks, so the block pointers and the pair's destination are read under the
    // mutex, which stays held until the local copies are cleared.
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
    if (!VLN_ASSERT(n < sc_uiNbOfFpgas && source < sc_uiFpgaSources && m_abPresent[1] && IsControllerUsable(1, false) &&
                    m_apucFpgaCounters[n] != nullptr && m_apucFpgaTableCounts[n] != nullptr))
        return 0;
    volatile uint8_t* block = m_apucBlock[1];
    uint32_t p = source / 2;
    const SCounterDest& dest = m_aaoCounterDest[n][p];
    uint32_t control = sc_uiBlkPairControls + 2 * (sc_uiFpgaPairs * n + p) + 1;
    // The destination is asked to reset only if the pair has one.
    uint8_t bits = dest.m_bInUse ? (sc_ucCtlResetPair | sc_ucCtlResetDest) : sc_ucCtlResetPair;
    // Raised for one message and then withdrawn, so that later messages do not reset the pair
    // again.
    Set8(block, control, Get8(block, control) | bits);
    LStatus status = SendAndAck(1);
    Set8(block, control, Get8(block, control) & static_cast<uint8_t>(~bits));
    // The reset acts on the pair: source 5 clears the counts of 4 and 5.
    const uint32_t sources[] = {source & ~1u, source | 1u};
    for (uint32_t s : sources)
    {
        m_aaucLastFpgaCounts[n][s] = 0;
        m_apucFpgaTableCounts[n][s] = 0;
        m_apucFpgaCounters[n][s] = 0;
    }
    if (dest.m_bInUse)
    {
        if (!VLN_ASSERT(m_puiCounterDest != nullptr))
            return 0;
        // Clears the CPU's view of the same counter, through the pointer given to
        // SetCounterHwAddr.
        m_puiCounterDest[dest.m_uiDestination] = 0;
    }
    return LSUCCESS(status) ? 1 : status;
}

// Counter destinations ---------------------------------------------------------------------------

int XDevHmc::SetCounterHwAddr(uint64_t busAddress, uint32_t* mapped)
{
    // Older firmware gets no destinations: the address is not stored and the caller learns this
    // from the 0 it gets back.
    if (m_aoBootData[1].GetVersion() > sc_usVersionCounterRst)
    {
        // Two views of one array of 32-bit counters: EnableSource gives the bus address to the
        // controller, ResetFpgaInterruptCounter clears entries through the mapped pointer.
        m_uiCounterDestAddress = busAddress;
        m_puiCounterDest = mapped;
        m_bSubFieldSupported = 1;
    }
    else
    {
        m_bSubFieldSupported = 0;
    }
    return m_bSubFieldSupported;
}

void XDevHmc::RecountDestinations()
{
    // The result is the highest destination in use plus one, not the number of pairs: destinations
    // 0 and 5 give 6. Callers hold the interrupt mutex. The controller gets the new count with the
    // next enabled source that has a destination.
    uint32_t count = 0;
    for (uint32_t n = 0; n < sc_uiNbOfFpgas; ++n)
    {
        for (uint32_t p = 0; p < sc_uiFpgaPairs; ++p)
        {
            const SCounterDest& dest = m_aaoCounterDest[n][p];
            if (dest.m_bInUse && dest.m_uiDestination + 1 > count)
                count = dest.m_uiDestination + 1;
        }
    }
    m_usCounterDestCount = static_cast<uint16_t>(count);
}

void XDevHmc::UpdateSchedulerCountersSize()
{
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
    RecountDestinations();
}

int XDevHmc::SetCounterHwDestMode(uint32_t n, uint32_t source, uint32_t destination, LVideo_SubfieldMode mode)
{
    // Destinations run from 0 to 63, so the count derived from them is at most 64.
    if (n >= sc_uiNbOfFpgas || destination > 63 || source >= sc_uiFpgaSources)
    {
        OsServices::WriteErrorMsg("XDevHmc::SetCounterHwDestMode: Invalid parameters (FPGA %d.%d, Dest=%d, Mode=%d)\n",
                                  static_cast<int>(n), static_cast<int>(source), static_cast<int>(destination),
                                  static_cast<int>(mode));
        return 0;
    }
    uint32_t p = source / 2;
    // The FPGA dispatch reads every pair's mode under the same mutex, the
    // enabling of a source the pair's destination.
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
    // EnableSource has already written the mode and destination of an active pair into the block,
    // so both sources of the pair must be disabled before they may change.
    if (m_aaiPairEnabled[n][p])
    {
        OsServices::WriteErrorMsg("XDevHmc::SetCounterHwDestMode: Trying to program counter while interrupt is active "
                                  "(FPGA %d.%d, Dest=%d, Mode=%d)\n",
                                  static_cast<int>(n), static_cast<int>(source), static_cast<int>(destination),
                                  static_cast<int>(mode));
        return 0;
    }
    // Stored for the pair: setting source 4 also decides where source 5 counts.
    m_aaoCounterDest[n][p].m_uiSubFieldMode = mode;
    m_aaoCounterDest[n][p].m_uiDestination = destination;
    m_aaoCounterDest[n][p].m_bInUse = 1;
    RecountDestinations();
    return 1;
}

int XDevHmc::ClearCounterHwDestMode(uint32_t n, uint32_t source)
{
    if (n >= sc_uiNbOfFpgas || source >= sc_uiFpgaSources)
    {
        OsServices::WriteErrorMsg("XDevHmc::ClearCounterHwDestMode: Invalid parameters (FPGA %d.%d)\n",
                                  static_cast<int>(n), static_cast<int>(source));
        return 0;
    }
    OsMutexGuard guard(*m_poIrqMutexOs, m_poIrqMutex, 0xFFFFFFFF);
    SCounterDest& dest = m_aaoCounterDest[n][source / 2];
    dest.m_uiSubFieldMode = 0;
    dest.m_uiDestination = 0;
    dest.m_bInUse = 0;
    // Removing the highest destination shrinks the count: with 0 and 5 in use, clearing 5 brings
    // it from 6 to 1.
    RecountDestinations();
    return 1;
}

uint32_t XDevHmc::GetSubFieldDiv(LVideo_SubfieldMode mode)
{
    if (mode > LVideo_SubfieldMode_16)
    {
        OsServices::WriteErrorMsg("XDevHmc::GetSubFieldDiv: Invalid SubFieldMode value (%d)\n", static_cast<int>(mode));
        return 1;
    }
    // The mode is an exponent: mode 3 divides by 8. An invalid mode divides by 1, which changes
    // nothing.
    return 1u << mode;
}

uint32_t XDevHmc::GetSubFieldMask(LVideo_SubfieldMode mode)
{
    if (mode > LVideo_SubfieldMode_16)
    {
        OsServices::WriteErrorMsg("XDevHmc::GetSubFieldMask: Invalid SubFieldMode value (%d)\n",
                                  static_cast<int>(mode));
        // With all bits set, an invalid mode makes each change of a count visible instead of
        // hiding events.
        return 0xFFFFFFFF;
    }
    // Clears as many low bits as the mode says: mode 3 gives 0xFFFFFFF8, so eight steps of a count
    // make one visible change. HandleInterrupt uses the low byte of it.
    return 0xFFFFFFFFu << mode;
}
