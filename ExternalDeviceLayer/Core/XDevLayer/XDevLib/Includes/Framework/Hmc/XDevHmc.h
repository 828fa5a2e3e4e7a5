// The chip's two embedded management controllers (HMC 0 and HMC 1).
//
// Each controller's boot data in the serial flash says whether it carries
// valid firmware and what it manages; the straps say whether it runs. The
// host shares one data buffer in board memory with both: a 4 KB message block
// per controller, four FPGA tables and an extra area per controller. A message
// is a request written into the block followed by a doorbell (a 16-bit index);
// the controller copies the index into the block's acknowledgement field once
// it has handled it.
//
// Controller 0 keeps the temperature log, power and temperature management
// switches and executes lists of register accesses; controller 1 can take over
// the chip's interrupt sources, count their events in shared counters and
// raise software interrupts 22 (misc sources) and 23 (FPGA sources).
//
// Locks: the command mutex serialises command lists, the interrupt mutex the
// enabling and disabling of controller-1 sources and the counter resets, and
// guards the FPGA counts the dispatch last saw (it reads, compares and keeps
// them under it, then dispatches with it released) and the counter
// destinations with their sub-field modes (which the dispatch reads under it
// and the destination setters write under it, from the caller's thread);
// the manager's EnableHandler and DisableHandler for the controller's two
// handlers are called after the interrupt mutex is released (the handlers'
// callbacks, on the polling thread, take it), by one thread at a time;
// the doorbell's read-increment-write is done under the doorbell mutex by
// every path that sends a message.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "LApiTypes.h"
#include "LStatus.h"
#include "XBuffer.h"
#include "XDev.h"
#include "XInterruptHandler.h"

class XServicesCore;
class XHwAccess;
class XRegAccess;
class XBufferMgr;
class XInterruptMgr;
class XDevEeprom;
class OsServices;
struct SHMutex;

class XDevHmc : public XDev
{
public:
    // One register access of a command list.
    struct SAccessCmd
    {
        int32_t m_iKind;       // 1 write, any other value read
        uint32_t m_uiRegister; // only the low 16 bits are sent
        uint32_t m_uiValue;
        uint32_t m_uiMask;
    };

    enum EMsgSyncType : int32_t
    {
        eMsgNoSync = 0,    // do not wait
        eMsgSyncAck = 1,   // wait for the block's acknowledgement
        eMsgSyncNoMem = 2, // wait until the data-base register reads 0
    };

    // Boot data of one controller (32 bytes in the serial flash).
    struct SBootData
    {
        uint8_t m_aucRaw[32];
        uint32_t GetMagic() const;
        uint16_t GetVersion() const;
        uint8_t GetBuild() const;
        uint16_t GetFeatures() const;
        uint16_t GetOptions() const;
        int16_t GetTemperatureOffset() const;
    };

    // Counter destination of one FPGA source pair.
    struct SCounterDest
    {
        uint32_t m_uiSubFieldMode;
        uint32_t m_uiDestination;
        uint32_t m_bInUse;
    };

    static constexpr uint32_t sc_uiNbOfControllers = 2;
    static constexpr uint32_t sc_uiNbOfFpgas = 4;
    static constexpr uint32_t sc_uiFpgaSources = 128;
    static constexpr uint32_t sc_uiFpgaPairs = 64;
    static constexpr uint32_t sc_uiBootMagic = 0x01013473;
    static constexpr uint32_t sc_uiBootAddress0 = 0x1FF00;
    static constexpr uint32_t sc_uiBootAddress1 = 0x1FE80;
    static constexpr uint32_t sc_uiBootSize = 32;

    // Chip registers.
    static constexpr uint32_t sc_uiHST0_STRAPING0 = 0x310;
    static constexpr uint32_t sc_uiHST_FLUSH = 0x31C; // above the host base
    static constexpr uint32_t sc_uiSecondHostBase = 0x6800;
    static constexpr uint32_t sc_uiHMC_GENDATA = 0x5810;   // + 128 x controller
    static constexpr uint32_t sc_uiHMC_DATA_BASE = 0x5804; // + 128 x controller
    static constexpr uint32_t sc_uiHMC_DEBUG_CTL = 0x5818; // + 128 x controller
    static constexpr uint32_t sc_uiVIN_ECO = 0x247C;       // + 128 x controller: block address
    static constexpr uint32_t sc_uiControllerStride = 128;
    static constexpr uint32_t sc_uiPCI_SOFTIEN = 0x6DC;
    static constexpr uint32_t sc_uiSECPCI_SOFTIEN = 0x665C;
    static constexpr uint32_t sc_uiGEN_SOFTICLEAR = 0x75C;

    // Data buffer layout.
    static constexpr uint32_t sc_uiDataSize = 0x16000;
    static constexpr uint32_t sc_uiBlockSize = 0x1000;
    static constexpr uint32_t sc_uiFpgaTableOffset = 0x2000; // + 0x4000 n
    static constexpr uint32_t sc_uiFpgaTableSize = 0x4000;

    // Message block fields.
    static constexpr uint32_t sc_uiBlkId = 0x00;
    static constexpr uint32_t sc_uiBlkAck = 0x04;
    static constexpr uint32_t sc_uiBlkTempLog = 0x08;
    static constexpr uint32_t sc_uiBlkRequests = 0x40;
    static constexpr uint32_t sc_uiBlkExecute = 0x41;
    static constexpr uint32_t sc_uiBlkSwitches = 0x44;
    static constexpr uint32_t sc_uiBlkExtraArea = 0x4C;
    static constexpr uint32_t sc_uiBlkCmdList = 0x80;
    static constexpr uint32_t sc_uiBlkCmdResults = 0x200;
    static constexpr uint32_t sc_uiBlkFpgaMasks = 0x60;
    static constexpr uint32_t sc_uiBlkFpgaTables = 0xA0;
    static constexpr uint32_t sc_uiBlkFpgaCounterAreas = 0xB0;
    static constexpr uint32_t sc_uiBlkCounterAddr = 0xC0;
    static constexpr uint32_t sc_uiBlkCounterAddrLow = 0xC4;
    static constexpr uint32_t sc_uiBlkCounterCount = 0xC6;
    static constexpr uint32_t sc_uiBlkEnables = 0xE0;
    static constexpr uint32_t sc_uiBlkType15 = 0xE7;
    static constexpr uint32_t sc_uiBlkType14 = 0xE8;
    static constexpr uint32_t sc_uiBlkMiscCounterArea = 0xF0;
    static constexpr uint32_t sc_uiBlkPairControls = 0x100;
    static constexpr uint32_t sc_uiBlkFpgaCounters = 0x800;
    static constexpr uint32_t sc_uiBlkMiscCounters = 0xA00;

    // Command list entries.
    static constexpr uint16_t sc_usCmdWrite = 0x17;
    static constexpr uint16_t sc_usCmdRead = 0x11;
    static constexpr uint32_t sc_uiCmdWriteSize = 12;
    static constexpr uint32_t sc_uiCmdReadSize = 8;
    static constexpr uint32_t sc_uiCmdEndSize = 4;

    static constexpr uint32_t sc_uiAckPolls = 200;
    static constexpr uint32_t sc_uiLongAckPolls = 5200;
    static constexpr uint32_t sc_uiPollUs = 100;

    XDevHmc(XServicesCore& services, int systemProcessorOnPrimaryBus, XDevEeprom& flash);
    ~XDevHmc() override;

    LStatus Reset(int mode) override;

    // Null detaches the device from its manager (a failed device stage is
    // about to delete it); data taken from the manager in use goes back to it
    // before another one, or none, replaces it.
    LStatus SetBufferMgr(XBufferMgr* bufferMgr);
    LStatus AllocateData();
    LStatus DeAllocatedData(int wait);
    LStatus SetHmcBuffer(uint32_t controller, uint64_t busAddress, volatile uint8_t* block);

    // Returns the new 16-bit message index; the outcome of the wait is not returned.
    uint32_t SendHmcMessage(uint32_t controller, EMsgSyncType sync);
    LStatus SyncHmcMessageAck(uint32_t controller, uint32_t index, volatile uint8_t* block) const;
    LStatus SyncHmcMessageNoMem(uint32_t controller, uint32_t target) const;

    int IsDataAllocated() const { return m_bDataAllocated; }
    int IsPowerManageEnable() const { return m_bPowerManage; }
    int IsTemperatureManageEnable() const { return m_bTemperatureManage; }
    int IsInterruptManage() const { return m_abPresent[1] ? m_bInterruptManage : 0; }
    int IsRwCommandSupported() const;
    int GetTemperatureOffset() const;
    LStatus GetFirmwareVersion(CMString& text) const;
    int IsPresent(uint32_t controller) const { return controller < sc_uiNbOfControllers ? m_abPresent[controller] : 0; }
    int IsBlockSetUp(uint32_t controller) const
    {
        return controller < sc_uiNbOfControllers ? m_abBlockSetUp[controller] : 0;
    }
    int IsLongAck() const { return m_bLongAck; }
    uint32_t GetHostBase() const { return m_uiHostBase; }

    // Controller 0 services.
    LStatus GetTemperatureLog(uint32_t& a, uint32_t& b, uint32_t& c) const;
    LStatus KillPowerManage(int off);
    LStatus KillTemperatureManage(int off);
    LStatus ExecuteRwCommand(const CMArray<SAccessCmd>& commands, CMArray<unsigned int>& results);

    // Both controllers.
    LStatus KillInterruptManage(int off);
    LStatus ReloadConfig(uint32_t controller);
    LStatus Pause(uint32_t controller, int pause);

    // Controller 1: interrupt sources and event counters.
    // Null takes both handlers out of the manager kept so far and keeps none
    // (a failed device stage is about to delete it).
    LStatus SetInterruptHandler(XInterruptMgr* interruptMgr);
    unsigned int GetNbOfInterrupt(XInterruptHandler::EInterruptType type) const;
    int EnableInterrupt(XInterruptHandler::EInterruptType type, uint32_t source);
    int DisableInterrupt(XInterruptHandler::EInterruptType type, uint32_t source);
    void HandleInterrupt(XInterruptHandler::EInterruptType type, uint32_t source);
    static int32_t ReceiveInterrupt(XInterruptHandler& handler);
    LStatus GetFpgaTable(uint32_t n, XBuffer& table, volatile uint8_t*& mapped) const;
    void ResetFpgaInterruptCounters(uint32_t n);
    int ResetFpgaInterruptCounter(uint32_t n, uint32_t source);
    int SetCounterHwAddr(uint64_t busAddress, uint32_t* mapped);
    int SetCounterHwDestMode(uint32_t n, uint32_t source, uint32_t destination, LVideo_SubfieldMode mode);
    int ClearCounterHwDestMode(uint32_t n, uint32_t source);
    void UpdateSchedulerCountersSize();
    static uint32_t GetSubFieldDiv(LVideo_SubfieldMode mode);
    static uint32_t GetSubFieldMask(LVideo_SubfieldMode mode);
    int IsSubFieldModeSupported() const { return m_bSubFieldSupported; }
    int IsCounterRstSupported() const;
    uint16_t GetNbOfCounterDest() const { return m_usCounterDestCount; }

    XDevHmc(const XDevHmc&) = delete;
    XDevHmc& operator=(const XDevHmc&) = delete;

private:
    int EnableSource(XInterruptHandler::EInterruptType type, uint32_t source, bool& switching);
    int DisableSource(XInterruptHandler::EInterruptType type, uint32_t source, bool& switching);
    void WantedHandlers(bool& misc, bool& fpga) const;
    bool BeginHandlerSwitch();
    void SwitchHandlers();
    // Sends one message and waits as asked; status gets the wait's outcome.
    uint32_t SendMessage(uint32_t controller, EMsgSyncType sync, LStatus& status);
    // A message with acknowledgement: LStatus_TIMEOUT when it was not acknowledged.
    LStatus SendAndAck(uint32_t controller);
    LStatus Kill(uint32_t controller, int enabled, uint8_t bit, int off);
    bool IsControllerUsable(uint32_t controller, bool report) const;
    void ReleaseBuffer();
    void RecountDestinations();
    XRegAccess& Traced() const;
    XRegAccess& Plain() const;

    XServicesCore* m_poServices;
    XHwAccess* m_poHwAccess;
    XBufferMgr* m_poBufferMgr;
    XInterruptMgr* m_poInterruptMgr;
    XInterruptHandler m_oMiscHandler;
    XInterruptHandler m_oFpgaHandler;
    OsServices* m_poCmdMutexOs;
    SHMutex* m_poCmdMutex;
    OsServices* m_poIrqMutexOs;
    SHMutex* m_poIrqMutex;
    SHMutex* m_poDoorbellMutex;
    [[maybe_unused]] int m_bSystemProcessorOnPrimaryBus;
    uint32_t m_uiHostBase;
    int m_bInterruptManage;
    // A thread brings the two handlers to what the tables want; guarded by
    // the interrupt mutex.
    int m_bSwitchingHandlers;
    int m_bPowerManage;
    int m_bTemperatureManage;
    int m_bLongAck;
    int m_bSubFieldSupported;
    SBootData m_aoBootData[sc_uiNbOfControllers];
    int m_bDataAllocated;
    XBuffer* m_poDataBuffer;
    uint64_t m_uiDataBusAddress;
    uint8_t* m_pucDataMapped;
    int m_abPresent[sc_uiNbOfControllers];
    uint8_t m_aucExpectedId[sc_uiNbOfControllers];
    int m_abBlockSetUp[sc_uiNbOfControllers];
    uint64_t m_auiBlockBusAddress[sc_uiNbOfControllers];
    volatile uint8_t* m_apucBlock[sc_uiNbOfControllers];
    XBuffer m_aoFpgaTables[sc_uiNbOfFpgas];
    volatile uint8_t* m_apucFpgaTable[sc_uiNbOfFpgas];
    volatile uint8_t* m_apucFpgaTableCounts[sc_uiNbOfFpgas];
    volatile uint8_t* m_apucFpgaCounters[sc_uiNbOfFpgas];
    volatile uint8_t* m_pucMiscCounters;
    uint8_t m_aaucLastFpgaCounts[sc_uiNbOfFpgas][sc_uiFpgaSources];
    uint8_t m_aucLastMiscCounts[128];
    SCounterDest m_aaoCounterDest[sc_uiNbOfFpgas][sc_uiFpgaPairs];
    uint64_t m_uiCounterDestAddress;
    uint16_t m_usCounterDestCount;
    uint32_t* m_puiCounterDest;
    // Per pair: bit 0 the even source, bit 1 the odd source enabled; non-zero
    // while the pair is interrupt-enabled.
    int m_aaiPairEnabled[sc_uiNbOfFpgas][sc_uiFpgaPairs];
};
