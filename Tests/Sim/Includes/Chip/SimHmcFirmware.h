// Simulated management-controller firmware of a Kv5 chip, over a SimRegFile,
// and the board memory that the host shares with it.
//
// SimHmcMemory is a buffer manager of kernel buffers in a block of simulated
// board memory at a fixed bus address: each buffer takes the first free slot
// of 128 KB; its CPU address and bus address point to the same bytes, which
// the firmware model reaches by bus address.
//
// SimHmcFirmware models both controllers:
// - writing a non-zero block address to a controller's spare register
//   (0x247C + 128 c) hands it the message block at that bus address: the
//   controller writes its block id (3 or 4 unless set otherwise) into byte 0
//   and copies the address into its data-base register (0x5804 + 128 c);
//   writing 0 releases the block and the data-base register reads 0;
// - a doorbell write (0x5810 + 128 c) is a message: controller 0 runs the
//   command list of its block when byte 0x41 bit 0 is set (register accesses
//   on the register file, results into the block), then the index is copied
//   to the block's acknowledgement (u16 at 4) - at once, never, or one
//   message late;
// - controller 1's event counters are bumped by the test, which raises
//   software interrupt 23 (FPGA counters) or 22 (misc counters) through the
//   interrupt model;
// - controller 1 manages the chip's interrupts while it holds its block and
//   its switch (byte 0x44 bit 1) leaves the management on: a raise of a
//   source its block watches (TakeInterrupt; the board routes the chip's
//   raises through it, SimKv5Interrupts::SetController) is counted instead of
//   pending in the chip: an FPGA source (types 10-13) whose mask bit is set or
//   whose pair writes its count (control bit 4) counts at 0x800 + 0x80 n +
//   source, the pair's destination count (a u32 at the counter destination
//   address + 4 x destination) with it, then software interrupt 23; an
//   enabled misc source (types 0-8 by their nibbles, 14 by its byte, 15 by
//   its bit) counts in the misc area (type 14 source k in byte 64 + 8 k),
//   then software interrupt 22.
//
//   SimRegFile regs;
//   SimKv5Interrupts chip(regs);
//   SimHmcMemory memory;
//   SimHmcFirmware firmware(regs, memory, &chip);
//   SimHmcFirmware::LoadBootData(flash, 0, SimHmcFirmware::MakeBootData(0x0110, 3, 0x000C, 0, -5));
//
// Over the chip's own buffer manager the firmware reaches the blocks in
// SimBoardMemory, where a bus address is a board address:
//
//   SimBoardMemory board(0x40000000, 0x8000000);
//   SimHmcFirmware firmware(regs, board, &chip);
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "XBufferMgr.h"
#include "XInterruptHandler.h"

class SimBoardMemory;
class SimRegFile;
class SimKv5Interrupts;
class SimNorFlash;

class SimHmcMemory : public XBufferMgr
{
public:
    enum EFailure
    {
        eFailNone,
        eFailNullBuffer,    // CreateAsKernel returns null
        eFailNullAddresses, // CreateAsKernel returns a buffer with no CPU or bus address
    };
    static constexpr uint32_t sc_uiSlotSize = 0x20000;

    explicit SimHmcMemory(uint64_t busBase = 0x80000000ull, uint32_t slots = 8);
    ~SimHmcMemory() override;

    XBuffer* CreateAsVideo(uint32_t, uint32_t, tagLPixelFormat, void*) override { return nullptr; }
    XBuffer* CreateAsLinear(uint32_t, void*) override { return nullptr; }
    XBuffer* CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                            uint64_t* deviceAddress) override;
    XBuffer* RetrieveBuffer(uint64_t, uint32_t&) override { return nullptr; }
    LStatus Destroy(XBuffer* buffer) override;
    LStatus BeginAccess(XBuffer*, uint32_t, unsigned char**) override { return LStatus_UNSUPPORTED; }
    LStatus BeginAccess(XBuffer*, uint32_t, uint32_t*, uint32_t*) override { return LStatus_UNSUPPORTED; }
    LStatus EndAccess(XBuffer*) override { return LStatus_UNSUPPORTED; }
    LStatus Reset() override
    {
        ++m_iResets;
        return LStatus_OK;
    }

    void SetFailure(EFailure failure) { m_eFailure = failure; }
    // Bytes at a bus address, or null outside the memory.
    uint8_t* Translate(uint64_t busAddress);
    uint64_t GetBusBase() const { return m_uiBusBase; }
    int GetLiveCount() const;
    int GetCreatedCount() const { return m_iCreated; }
    int GetDestroyedCount() const { return m_iDestroyed; }
    int GetResetCount() const { return m_iResets; }
    // Back to the memory as built: every buffer still held freed, the bytes
    // zero, no count, no failure (a fuzz target keeps one for all inputs).
    void ResetAsNew();

    SimHmcMemory(const SimHmcMemory&) = delete;
    SimHmcMemory& operator=(const SimHmcMemory&) = delete;

private:
    const uint64_t m_uiBusBase;
    std::vector<uint8_t> m_aucMemory;
    std::vector<XBuffer*> m_apoSlots;
    EFailure m_eFailure = eFailNone;
    int m_iCreated = 0;
    int m_iDestroyed = 0;
    int m_iResets = 0;
};

class SimHmcFirmware
{
public:
    enum EAckMode
    {
        eAckAtOnce,
        eAckNever,
        eAckLate, // each message is acknowledged when the next one rings
    };

    // One register access executed from a command list.
    struct SCommand
    {
        bool m_bWrite;
        uint32_t m_uiRegister;
        uint32_t m_uiValue;
        uint32_t m_uiMask;
    };

    SimHmcFirmware(SimRegFile& regs, SimHmcMemory& memory, SimKv5Interrupts* interrupts = nullptr);
    SimHmcFirmware(SimRegFile& regs, SimBoardMemory& board, SimKv5Interrupts* interrupts = nullptr);
    ~SimHmcFirmware();

    void SetAckMode(uint32_t controller, EAckMode mode) { m_aeAckMode[controller] = mode; }
    // Id the controller writes into byte 0 of a block it takes.
    void SetBlockId(uint32_t controller, uint8_t id) { m_aucBlockId[controller] = id; }

    // The block the controller holds (null when none) and its bus address.
    uint8_t* GetBlock(uint32_t controller) const { return m_apucBlock[controller]; }
    uint64_t GetBlockBus(uint32_t controller) const { return m_auiBlockBus[controller]; }
    // Doorbell indexes received, in order.
    const std::vector<uint32_t>& GetMessages(uint32_t controller) const { return m_aauiMessages[controller]; }
    // Register accesses executed from command lists, in order.
    const std::vector<SCommand>& GetCommands() const { return m_aoCommands; }
    int GetCommandListCount() const { return m_iCommandLists; }

    // Controller 1 takes a raise of (type, source) as an event when it
    // manages interrupts and its block watches the source: counted, its
    // software interrupt raised; false when the chip keeps it pending itself.
    bool TakeInterrupt(XInterruptHandler::EInterruptType type, uint32_t source);

    // Controller 1's event counters; both raise the software interrupt at once.
    void BumpFpgaCount(uint32_t n, uint32_t source, uint8_t delta = 1);
    void BumpMiscCount(uint32_t byte, uint8_t delta = 1);

    // Where controller 0's and controller 1's boot data lie in the serial flash.
    static uint32_t BootAddress(uint32_t controller) { return controller == 0 ? 0x1FF00u : 0x1FE80u; }
    // A 32-byte boot data image.
    static std::vector<uint8_t> MakeBootData(uint16_t version, uint8_t build, uint16_t features, uint16_t options,
                                             int16_t temperatureOffset, bool validMagic = true);
    static void LoadBootData(SimNorFlash& flash, uint32_t controller, const std::vector<uint8_t>& image);

    SimHmcFirmware(const SimHmcFirmware&) = delete;
    SimHmcFirmware& operator=(const SimHmcFirmware&) = delete;

private:
    void OnBlockAddress(uint32_t controller, uint32_t value);
    void OnDoorbell(uint32_t controller, uint32_t value);
    void RunCommandList(uint8_t* block);

    SimHmcFirmware(SimRegFile& regs, std::function<uint8_t*(uint64_t)> translate, SimKv5Interrupts* interrupts);

    SimRegFile& m_roRegs;
    std::function<uint8_t*(uint64_t)> m_oTranslate; // bus address to bytes, null outside the memory
    SimKv5Interrupts* m_poInterrupts;
    EAckMode m_aeAckMode[2] = {eAckAtOnce, eAckAtOnce};
    uint8_t m_aucBlockId[2] = {3, 4};
    uint8_t* m_apucBlock[2] = {nullptr, nullptr};
    uint64_t m_auiBlockBus[2] = {0, 0};
    bool m_abLatePending[2] = {false, false};
    uint32_t m_auiLateIndex[2] = {0, 0};
    std::vector<uint32_t> m_aauiMessages[2];
    std::vector<SCommand> m_aoCommands;
    int m_iCommandLists = 0;
};
