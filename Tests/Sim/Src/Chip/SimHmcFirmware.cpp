/*
 * Plays the two controllers that share a message block in memory with the host. The host writes a
 * block address to a register, which translates it to a pointer, then rings a doorbell; the
 * firmware records the message, runs controller 0's command list if asked and acknowledges in the
 * block as the chosen mode says. Controller 1 also takes chip interrupts, counts them in its block
 * and raises a software interrupt in their place. SimHmcMemory supplies slots for such blocks and
 * can be told to fail.
 */
#include "SimHmcFirmware.h"

#include <cstring>
#include <utility>

#include "SimBoardMemory.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"

namespace
{

constexpr uint32_t sc_uiVinEco = 0x247C;
constexpr uint32_t sc_uiDataBase = 0x5804;
constexpr uint32_t sc_uiDoorbell = 0x5810;
// Controller 1's registers lie this far above controller 0's: its doorbell is 0x5810 + 0x80 =
// 0x5890.
constexpr uint32_t sc_uiStride = 128;

// These helpers go byte by byte, low byte first, so they work at any alignment: bytes 0x34, 0x12
// read as 0x1234.
uint16_t Rd16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void Wr16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Wr32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

SimHmcMemory::SimHmcMemory(uint64_t busBase, uint32_t slots)
    : m_uiBusBase(busBase), m_aucMemory(static_cast<size_t>(slots) * sc_uiSlotSize), m_apoSlots(slots, nullptr)
{
}

SimHmcMemory::~SimHmcMemory()
{
    for (XBuffer* buffer : m_apoSlots)
        delete buffer;
}

// Takes the first free slot, so a destroyed buffer's address is used again, with the slot's old
// bytes still in it. Returns null when a size is zero or larger than a slot, when no slot is free,
// or on the scripted buffer failure; none of these counts as a creation.
XBuffer* SimHmcMemory::CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                                      uint64_t* deviceAddress)
{
    if (m_eFailure == eFailNullBuffer || size == 0 || size > sc_uiSlotSize)
        return nullptr;
    for (size_t slot = 0; slot < m_apoSlots.size(); ++slot)
    {
        if (m_apoSlots[slot] != nullptr)
            continue;
        uint64_t address = m_uiBusBase + slot * sc_uiSlotSize;
        XBuffer* buffer = CreateKernelBuffer(address, size, this, userData);
        m_apoSlots[slot] = buffer;
        ++m_iCreated;
        // This failure still creates the buffer and occupies the slot; just the addresses come
        // back as null and 0, so the caller has something to destroy.
        bool null = m_eFailure == eFailNullAddresses;
        if (cpuAddress != nullptr)
            *cpuAddress = null ? nullptr : m_aucMemory.data() + slot * sc_uiSlotSize;
        if (deviceAddress != nullptr)
            *deviceAddress = null ? 0 : address;
        return buffer;
    }
    return nullptr;
}

LStatus SimHmcMemory::Destroy(XBuffer* buffer)
{
    for (XBuffer*& slot : m_apoSlots)
    {
        // The null test keeps Destroy(nullptr) from matching an empty slot and counting a
        // destruction.
        if (slot != nullptr && slot == buffer)
        {
            delete slot;
            slot = nullptr;
            ++m_iDestroyed;
            return LStatus_OK;
        }
    }
    return LStatus_INVALID_PARAM;
}

// Deletes the remaining buffers without counting them as destroyed. The memory is cleared in
// place, so its CPU addresses stay the same, but buffer pointers handed out earlier are no longer
// valid.
void SimHmcMemory::ResetAsNew()
{
    for (XBuffer*& buffer : m_apoSlots)
    {
        delete buffer;
        buffer = nullptr;
    }
    std::memset(m_aucMemory.data(), 0, m_aucMemory.size());
    m_eFailure = eFailNone;
    m_iCreated = 0;
    m_iDestroyed = 0;
    m_iResets = 0;
}

uint8_t* SimHmcMemory::Translate(uint64_t busAddress)
{
    // The lower bound is tested first, since the unsigned subtraction would wrap below the base.
    // Just the addressed byte is checked, so a whole block has to fit by its placement.
    if (busAddress < m_uiBusBase || busAddress - m_uiBusBase >= m_aucMemory.size())
        return nullptr;
    return m_aucMemory.data() + (busAddress - m_uiBusBase);
}

int SimHmcMemory::GetLiveCount() const
{
    int count = 0;
    for (XBuffer* buffer : m_apoSlots)
        count += buffer != nullptr ? 1 : 0;
    return count;
}

// The translation keeps a reference to the memory, which must outlive this object.
SimHmcFirmware::SimHmcFirmware(SimRegFile& regs, SimHmcMemory& memory, SimKv5Interrupts* interrupts)
    : SimHmcFirmware(
          regs, [&memory](uint64_t bus) { return memory.Translate(bus); }, interrupts)
{
}

SimHmcFirmware::SimHmcFirmware(SimRegFile& regs, SimBoardMemory& board, SimKv5Interrupts* interrupts)
    : SimHmcFirmware(
          regs, [&board](uint64_t bus) { return bus < board.GetBoardSize() ? board.GetBoard() + bus : nullptr; },
          interrupts)
{
}

SimHmcFirmware::SimHmcFirmware(SimRegFile& regs, std::function<uint8_t*(uint64_t)> translate,
                               SimKv5Interrupts* interrupts)
    : m_roRegs(regs), m_oTranslate(std::move(translate)), m_poInterrupts(interrupts)
{
    // The hooks capture this object, which is why the destructor has to clear them from the
    // register file.
    for (uint32_t c = 0; c < 2; ++c)
    {
        regs.OnWrite(sc_uiVinEco + sc_uiStride * c,
                     [this, c](SimRegFile&, uint32_t, uint32_t value, uint32_t) { OnBlockAddress(c, value); });
        regs.OnWrite(sc_uiDoorbell + sc_uiStride * c,
                     [this, c](SimRegFile&, uint32_t, uint32_t value, uint32_t) { OnDoorbell(c, value); });
    }
}

SimHmcFirmware::~SimHmcFirmware()
{
    for (uint32_t c = 0; c < 2; ++c)
    {
        m_roRegs.ClearBehaviour(sc_uiVinEco + sc_uiStride * c);
        m_roRegs.ClearBehaviour(sc_uiDoorbell + sc_uiStride * c);
    }
}

// Writing zero detaches the block, and later doorbells are then recorded but not answered.
void SimHmcFirmware::OnBlockAddress(uint32_t controller, uint32_t value)
{
    if (value == 0)
    {
        m_apucBlock[controller] = nullptr;
        m_auiBlockBus[controller] = 0;
        m_roRegs.Poke(sc_uiDataBase + sc_uiStride * controller, 0);
        return;
    }
    // The low 28 bits count 4 KB pages: 0x123 means bus address 0x123000. The widening comes
    // before the shift because the result can need 40 bits.
    uint64_t bus = static_cast<uint64_t>(value & 0x0FFFFFFF) << 12;
    uint8_t* block = m_oTranslate(bus);
    m_apucBlock[controller] = block;
    m_auiBlockBus[controller] = bus;
    // The written value is echoed here even when the address translates to null.
    m_roRegs.Poke(sc_uiDataBase + sc_uiStride * controller, value);
    if (block != nullptr)
        block[0] = m_aucBlockId[controller];
}

void SimHmcFirmware::OnDoorbell(uint32_t controller, uint32_t value)
{
    uint32_t index = value & 0xFFFF;
    // Recorded before the block is looked at, so messages rung without a block still show up.
    m_aauiMessages[controller].push_back(index);
    uint8_t* block = m_apucBlock[controller];
    if (block == nullptr)
        return;
    // Commands run before the acknowledgement is written, so a host that sees its index finds the
    // results in place. In the never mode they don't run at all.
    if (controller == 0 && (block[0x41] & 1) != 0 && m_aeAckMode[0] != eAckNever)
        RunCommandList(block);
    switch (m_aeAckMode[controller])
    {
        case eAckAtOnce:
            Wr16(block + 4, static_cast<uint16_t>(index));
            break;
        case eAckNever:
            break;
        case eAckLate:
            // Each doorbell acknowledges the message before it: after doorbells 1, 2 and 3 the
            // block shows 2, and 3 stays pending.
            if (m_abLatePending[controller])
                Wr16(block + 4, static_cast<uint16_t>(m_auiLateIndex[controller]));
            m_abLatePending[controller] = true;
            m_auiLateIndex[controller] = index;
            break;
    }
}

// Walks the commands between 0x80 and 0x200 of the block. Any other kind, such as the zero of
// cleared memory, or a command that would cross the end, stops the walk.
void SimHmcFirmware::RunCommandList(uint8_t* block)
{
    ++m_iCommandLists;
    uint32_t at = 0x80;
    while (at + 4 <= 0x200)
    {
        uint16_t kind = Rd16(block + at);
        uint32_t reg = Rd16(block + at + 2);
        if (kind == 0x17 && at + 12 <= 0x200)
        {
            uint32_t value = Rd32(block + at + 4);
            uint32_t mask = Rd32(block + at + 8);
            // Bits outside the mask keep their value: 0xF0 with value 0x0A and mask 0x0F becomes
            // 0xFA.
            m_roRegs.Poke(reg, (m_roRegs.Peek(reg) & ~mask) | (value & mask));
            m_aoCommands.push_back({true, reg, value, mask});
            at += 12;
        }
        else if (kind == 0x11 && at + 8 <= 0x200)
        {
            // The result offset counts from the start of the block, not from the command.
            uint32_t result = Rd16(block + at + 6);
            uint32_t value = m_roRegs.Peek(reg);
            // A result that would not fit in the 4 KB block is dropped, though the read is still
            // logged.
            if (result + 4 <= 0x1000)
                Wr32(block + result, value);
            m_aoCommands.push_back({false, reg, value, 0});
            at += 8;
        }
        else
        {
            break;
        }
    }
}

namespace
{
// Controller 1's block: what the host enables, where the controller counts.
constexpr uint32_t sc_uiSwitches = 0x44;
constexpr uint8_t sc_ucInterruptManagementOff = 0x02;
constexpr uint32_t sc_uiFpgaMasks = 0x60;
constexpr uint32_t sc_uiCounterAddress = 0xC0;
constexpr uint32_t sc_uiCounterAddressLow = 0xC4;
constexpr uint32_t sc_uiType15 = 0xE7;
constexpr uint32_t sc_uiType14 = 0xE8;
constexpr uint32_t sc_uiPairs = 0x100;
constexpr uint8_t sc_ucPairWritesCount = 0x10;
constexpr uint32_t sc_uiFpgaCounters = 0x800;
constexpr uint32_t sc_uiMiscCounters = 0xA00;

// Types 0-8: the enable byte, the nibble (0 low, 4 high) and the first misc
// counter byte of the type's four sources.
struct SMiscType
{
    uint32_t m_uiEnable;
    uint32_t m_uiShift;
    uint32_t m_uiCounter;
};
// Indexed by interrupt type. Type 1, source 2 is enabled by bit 4 + 2 = 6 of byte 0xE0 and counted
// in misc byte 4 + 2 = 6, at 0xA06 of the block.
const SMiscType sc_aoMiscTypes[9] = {
    {0xE1, 0, 8},  {0xE0, 4, 4},  {0xE0, 0, 0},  {0xE2, 0, 16}, {0xE4, 0, 32},
    {0xE2, 4, 20}, {0xE3, 0, 24}, {0xE4, 4, 36}, {0xE5, 0, 40},
};
} // namespace

// Returns true when controller 1 takes the interrupt, after counting it, and false when it has no
// block, its management is switched off or the source is not one it manages.
bool SimHmcFirmware::TakeInterrupt(XInterruptHandler::EInterruptType type, uint32_t source)
{
    uint8_t* block = m_apucBlock[1];
    if (block == nullptr || (block[sc_uiSwitches] & sc_ucInterruptManagementOff) != 0)
        return false;
    const int t = static_cast<int>(type);
    if (t >= 10 && t <= 13)
    {
        const uint32_t n = static_cast<uint32_t>(t - 10);
        if (source > 127)
            return false;
        // A set bit makes the controller take the source. For n = 1 and source 70 it is bit 6 of
        // the word at 0x60 + 16 + 8 = 0x78.
        const bool masked = (Rd32(block + sc_uiFpgaMasks + 16 * n + 4 * (source / 32)) >> (source % 32)) & 1;
        // Two neighbouring sources share one entry: sources 70 and 71 of n = 1 both use the one at
        // 0x100 + 2 * (64 + 35) = 0x1C6.
        uint8_t* pair = block + sc_uiPairs + 2 * (64 * n + source / 2);
        const bool writesCount = (pair[1] & sc_ucPairWritesCount) != 0;
        if (!masked && !writesCount)
            return false;
        uint8_t& count = block[sc_uiFpgaCounters + 0x80 * n + source];
        // The count has eight bits and goes from 255 back to 0.
        count = static_cast<uint8_t>(count + 1);
        if (writesCount)
        {
            // The counter array's address is a page number of 28 bits plus an offset of 12 bits
            // within the page; the entry's first byte picks the 32-bit counter in it.
            const uint64_t base = static_cast<uint64_t>(Rd32(block + sc_uiCounterAddress) & 0x0FFFFFFF) << 12 |
                                  (Rd16(block + sc_uiCounterAddressLow) & 0xFFF);
            uint8_t* destination = m_oTranslate(base + 4ull * pair[0]);
            if (destination != nullptr)
                Wr32(destination, Rd32(destination) + 1);
        }
        if (m_poInterrupts != nullptr)
            m_poInterrupts->Raise(XInterruptHandler::eSoftware, 23);
        return true;
    }

    uint32_t counter = 0;
    if (t >= 0 && t <= 8)
    {
        const SMiscType& misc = sc_aoMiscTypes[t];
        if (source > 3 || ((block[misc.m_uiEnable] >> (misc.m_uiShift + source)) & 1) == 0)
            return false;
        counter = misc.m_uiCounter + source;
    }
    else if (t == 15)
    {
        if (source > 7 || ((block[sc_uiType15] >> source) & 1) == 0)
            return false;
        counter = 56 + source;
    }
    else if (t == 14)
    {
        // This type has a whole enable byte per source, and its counters are eight bytes apart:
        // source 3 counts in misc byte 88.
        if (source > 7 || block[sc_uiType14 + source] == 0)
            return false;
        counter = 64 + 8 * source;
    }
    else
    {
        return false;
    }
    block[sc_uiMiscCounters + counter] = static_cast<uint8_t>(block[sc_uiMiscCounters + counter] + 1);
    if (m_poInterrupts != nullptr)
        m_poInterrupts->Raise(XInterruptHandler::eSoftware, 22);
    return true;
}

// Lets a test move a count directly, without looking at masks or switches. The delta is added
// modulo 256, so 250 plus 10 gives 4, and one interrupt is raised whatever its size.
void SimHmcFirmware::BumpFpgaCount(uint32_t n, uint32_t source, uint8_t delta)
{
    uint8_t* block = m_apucBlock[1];
    if (block == nullptr || n > 3 || source > 127)
        return;
    block[0x800 + 0x80 * n + source] = static_cast<uint8_t>(block[0x800 + 0x80 * n + source] + delta);
    if (m_poInterrupts != nullptr)
        m_poInterrupts->Raise(XInterruptHandler::eSoftware, 23);
}

// Does the same for the misc counters, whose byte index runs from 0 to 127.
void SimHmcFirmware::BumpMiscCount(uint32_t byte, uint8_t delta)
{
    uint8_t* block = m_apucBlock[1];
    if (block == nullptr || byte > 127)
        return;
    block[0xA00 + byte] = static_cast<uint8_t>(block[0xA00 + byte] + delta);
    if (m_poInterrupts != nullptr)
        m_poInterrupts->Raise(XInterruptHandler::eSoftware, 22);
}

// Builds the 32-byte header with its fields at fixed offsets, low byte first; bytes not written
// stay zero. With validMagic false the magic reads as all ones, as in erased flash.
std::vector<uint8_t> SimHmcFirmware::MakeBootData(uint16_t version, uint8_t build, uint16_t features, uint16_t options,
                                                  int16_t temperatureOffset, bool validMagic)
{
    std::vector<uint8_t> image(32, 0);
    Wr32(image.data() + 8, validMagic ? 0x01013473u : 0xFFFFFFFFu);
    Wr16(image.data() + 12, version);
    image[15] = build;
    Wr16(image.data() + 16, features);
    Wr16(image.data() + 18, options);
    // The cast keeps the two's complement bits: -2 is stored as 0xFFFE.
    Wr16(image.data() + 20, static_cast<uint16_t>(temperatureOffset));
    return image;
}

void SimHmcFirmware::LoadBootData(SimNorFlash& flash, uint32_t controller, const std::vector<uint8_t>& image)
{
    flash.Load(BootAddress(controller), image);
}
