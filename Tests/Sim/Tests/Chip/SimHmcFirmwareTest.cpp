// The management-controller firmware model and its board memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "SimBoardMemory.h"
#include "SimHmcFirmware.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"

// Checks a slot-based buffer memory and the controller firmware that works in it. The firmware is
// driven through registers: a write to 0x247C or 0x24FC gives controller 0 or 1 its block, a write
// to 0x5810 or 0x5890 sends that controller a message, and the answers appear as bytes in the
// block. Interrupts offered to controller 1 are counted in its block and reported as software
// interrupts. A block has to be in place before messages or interrupts can have such an effect.
TEST(SimHmcMemoryTest, KernelBuffersTakeFreeSlotsAtTheirBusAddresses)
{
    SimHmcMemory memory(0x80000000ull, 2);
    unsigned char* cpu = nullptr;
    uint64_t bus = 0;
    XBuffer* first = memory.CreateAsKernel(0x16000, &cpu, nullptr, &bus);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(0x80000000ull, bus);
    EXPECT_EQ(memory.Translate(bus), cpu);
    XBuffer* second = memory.CreateAsKernel(0x100, &cpu, nullptr, &bus);
    EXPECT_EQ(0x80000000ull + SimHmcMemory::sc_uiSlotSize, bus);
    // Both slots are in use, so even a small request gets no buffer: the number of slots is the
    // limit here, not the bytes left.
    EXPECT_EQ(nullptr, memory.CreateAsKernel(0x100, &cpu, nullptr, &bus));
    EXPECT_EQ(LStatus_OK, memory.Destroy(first));
    // The pointer is no longer held after the first Destroy, so a second one is refused and must
    // not lower the live count.
    EXPECT_EQ(LStatus_INVALID_PARAM, memory.Destroy(first));
    EXPECT_EQ(1, memory.GetLiveCount());
    // With this failure the call still returns a buffer, but both addresses come back as zero, so
    // a caller that tests only the buffer would miss it.
    memory.SetFailure(SimHmcMemory::eFailNullAddresses);
    XBuffer* third = memory.CreateAsKernel(0x100, &cpu, nullptr, &bus);
    EXPECT_NE(nullptr, third);
    EXPECT_EQ(nullptr, cpu);
    EXPECT_EQ(0u, bus);
    // This address is one past the end of the second slot.
    EXPECT_EQ(nullptr, memory.Translate(0x80000000ull + 2 * SimHmcMemory::sc_uiSlotSize));
    EXPECT_NE(nullptr, second);
}

// A memory kept for many uses comes back as built: its bytes zero, no
// buffer held (the next ones take the first slots again, with addresses),
// no count, no scripted failure.
TEST(SimHmcMemoryTest, ResetAsNewGivesTheMemoryAsBuilt)
{
    constexpr uint64_t sc_uiBase = 0x80000000ull;
    SimHmcMemory memory(sc_uiBase, 2);
    SimHmcMemory fresh(sc_uiBase, 2);
    unsigned char* cpu = nullptr;
    uint64_t bus = 0;
    XBuffer* kept = memory.CreateAsKernel(0x100, &cpu, nullptr, &bus);
    ASSERT_NE(nullptr, kept);
    std::memset(cpu, 0x5A, 0x100);
    XBuffer* destroyed = memory.CreateAsKernel(0x100, &cpu, nullptr, &bus);
    ASSERT_NE(nullptr, destroyed);
    // Marks the very last byte of the memory, outside the 0x100 bytes requested, so that clearing
    // only the requested parts would show in the comparison below.
    memory.Translate(sc_uiBase + 2 * SimHmcMemory::sc_uiSlotSize - 1)[0] = 0xA5;
    ASSERT_EQ(LStatus_OK, memory.Destroy(destroyed));
    ASSERT_EQ(LStatus_OK, memory.Reset());
    // The scripted failure and the buffer still held in kept both have to be gone after the reset,
    // or the allocations at the end would fail or start at the wrong slot.
    memory.SetFailure(SimHmcMemory::eFailNullBuffer);

    memory.ResetAsNew();
    for (SimHmcMemory* m : {&memory, &fresh})
    {
        SCOPED_TRACE(m == &memory ? "reset" : "built");
        EXPECT_EQ(0, m->GetLiveCount());
        EXPECT_EQ(0, m->GetCreatedCount());
        EXPECT_EQ(0, m->GetDestroyedCount());
        EXPECT_EQ(0, m->GetResetCount());
        EXPECT_EQ(nullptr, m->Translate(sc_uiBase + 2 * SimHmcMemory::sc_uiSlotSize));
    }
    EXPECT_EQ(0, std::memcmp(fresh.Translate(sc_uiBase), memory.Translate(sc_uiBase), 2 * SimHmcMemory::sc_uiSlotSize));
    for (uint32_t slot = 0; slot < 2; ++slot)
    {
        for (SimHmcMemory* m : {&memory, &fresh})
        {
            SCOPED_TRACE(m == &memory ? "reset" : "built");
            XBuffer* buffer = m->CreateAsKernel(0x100, &cpu, nullptr, &bus);
            EXPECT_NE(nullptr, buffer);
            // Slot 0 is at 0x80000000 and slot 1 one slot size higher, in the reused memory as in
            // the fresh one.
            EXPECT_EQ(sc_uiBase + slot * SimHmcMemory::sc_uiSlotSize, bus);
            EXPECT_EQ(m->Translate(bus), cpu);
        }
    }
    EXPECT_EQ(2, memory.GetLiveCount());
}

// Follows controller 0 from taking its block, through a command list and the acknowledge modes, to
// giving the block up.
TEST(SimHmcFirmwareTest, TakesBlocksAcknowledgesAndRunsCommandLists)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimHmcMemory memory;
    SimHmcFirmware firmware(regs, memory, &chip);
    uint8_t* block = memory.Translate(memory.GetBusBase());
    // The register takes the bus address in 4 KiB pages with bit 29 set: a base of 0x80000000
    // would give 0x80000 | 0x20000000 = 0x20080000. The block therefore has to start on a page
    // boundary.
    uint32_t field = static_cast<uint32_t>(memory.GetBusBase() >> 12) | 0x20000000;
    regs.Write(0x247C, field);
    EXPECT_EQ(block, firmware.GetBlock(0));
    // On taking the block, controller 0 puts 3 in its first byte and the field is repeated in
    // 0x5804. Controller 1 puts 4 there in the tests below.
    EXPECT_EQ(3, block[0]);
    EXPECT_EQ(field, regs.Peek(0x5804));

    // Write 0x1234 under mask 0xFF00 to 0x100, then read 0x100 into 0x200.
    regs.Poke(0x100, 0xAAAA);
    // Two entries of twelve bytes with the low byte first: 0x00, 0x01 is address 0x100, and 0x34,
    // 0x12 is the value 0x1234.
    const uint8_t list[] = {0x17, 0, 0x00, 0x01, 0x34, 0x12, 0, 0, 0x00, 0xFF, 0, 0,
                            0x11, 0, 0x00, 0x01, 2,    0,    0, 2, 0,    0,    0, 0};
    std::copy(list, list + sizeof(list), block + 0x80);
    // The list and this byte must be in the block before the message goes out, because the
    // register write runs the list at once.
    block[0x41] = 1;
    regs.Write(0x5810, 7u);
    EXPECT_EQ(7, block[4]);
    // Only the masked byte changes: (0xAAAA & 0x00FF) | (0x1234 & 0xFF00) = 0x12AA. The read then
    // stores it at 0x200 as 0xAA, 0x12, which also shows that the entries ran in order.
    EXPECT_EQ(0x12AAu, regs.Peek(0x100));
    EXPECT_EQ(0xAAu, block[0x200]);
    EXPECT_EQ(0x12u, block[0x201]);
    ASSERT_EQ(2u, firmware.GetCommands().size());

    // A late acknowledgement trails by one message: after 8 the byte still holds 7, and it becomes
    // 8 only when 9 arrives.
    firmware.SetAckMode(0, SimHmcFirmware::eAckLate);
    regs.Write(0x5810, 8u);
    EXPECT_EQ(7, block[4]);
    regs.Write(0x5810, 9u);
    EXPECT_EQ(8, block[4]);
    firmware.SetAckMode(0, SimHmcFirmware::eAckNever);
    regs.Write(0x5810, 10u);
    EXPECT_EQ(8, block[4]);
    // Messages are recorded whether or not they were acknowledged.
    EXPECT_EQ((std::vector<uint32_t>{7, 8, 9, 10}), firmware.GetMessages(0));

    // Writing zero takes the block away and clears the copy in 0x5804.
    regs.Write(0x247C, 0u);
    EXPECT_EQ(nullptr, firmware.GetBlock(0));
    EXPECT_EQ(0u, regs.Peek(0x5804));
}

// The firmware also accepts this kind of memory, where the address from the field counts from
// GetBoard(). Controller 1's registers lie 0x80 above those of controller 0: 0x24FC against
// 0x247C, and 0x5890 against 0x5810.
TEST(SimHmcFirmwareTest, TakesBlocksInBoardMemoryAtTheirBoardAddresses)
{
    SimRegFile regs;
    SimBoardMemory board(0x40000000, 0x8000000);
    SimHmcFirmware firmware(regs, board);
    regs.Write(0x24FC, (0x3FE20000u >> 12) | 0x20000000u); // controller 1
    EXPECT_EQ(board.GetBoard() + 0x3FE20000, firmware.GetBlock(1));
    EXPECT_EQ(0x3FE20000u, firmware.GetBlockBus(1));
    EXPECT_EQ(4, board.GetBoard()[0x3FE20000]);
    regs.Write(0x5890, 5u);
    EXPECT_EQ(5, board.GetBoard()[0x3FE20004]);
}

TEST(SimHmcFirmwareTest, CounterBumpsRaiseTheSoftwareInterrupts)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimHmcMemory memory;
    SimHmcFirmware firmware(regs, memory, &chip);
    uint64_t bus = memory.GetBusBase() + 0x1000;
    regs.Write(0x24FC, static_cast<uint32_t>(bus >> 12) | 0x20000000);
    uint8_t* block = firmware.GetBlock(1);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(4, block[0]);
    firmware.BumpFpgaCount(2, 5, 3);
    // Counters start at 0x800 with 0x80 bytes per FPGA, so FPGA 2 source 5 is at 0x800 + 2 * 0x80
    // + 5. The bump adds 3 but sets just the one software interrupt bit, 23.
    EXPECT_EQ(3, block[0x800 + 0x100 + 5]);
    EXPECT_EQ(1u << 23, chip.GetPending(SimKv5Interrupts::eGroupSoft));
    firmware.BumpMiscCount(64);
    EXPECT_EQ(1, block[0xA00 + 64]);
    // Bit 23 is still pending from the FPGA bump and bit 22 joins it, hence 3 << 22.
    EXPECT_EQ(3u << 22, chip.GetPending(SimKv5Interrupts::eGroupSoft));
}

TEST(SimHmcFirmwareTest, BootDataImage)
{
    std::vector<uint8_t> image = SimHmcFirmware::MakeBootData(0x0107, 3, 0x000C, 0x0008, -2);
    ASSERT_EQ(32u, image.size());
    EXPECT_EQ(0x73, image[8]);
    EXPECT_EQ(0x01, image[11]);
    EXPECT_EQ(0x07, image[12]);
    EXPECT_EQ(0x01, image[13]);
    EXPECT_EQ(3, image[15]);
    EXPECT_EQ(0x0C, image[16]);
    EXPECT_EQ(0x08, image[18]);
    // The last argument, -2, is stored as the 16-bit value 0xFFFE with the low byte first.
    EXPECT_EQ(0xFE, image[20]);
    EXPECT_EQ(0xFF, image[21]);
    SimNorFlash flash(0x800000, 0xEF, 0x16);
    SimHmcFirmware::LoadBootData(flash, 1, image);
    // The image for controller 1 goes to 0x1FE80 in the flash, so its byte 8 is found at 0x1FE88.
    EXPECT_EQ(0x73, flash.GetContents()[0x1FE80 + 8]);
}

// Controller 1 managing interrupts: each row enables one source in its block
// as the host does, then the chip raises it.
TEST(SimHmcFirmwareTest, ControllerOneCountsTheSourcesItsBlockWatches)
{
    // FPGA masks start at 0x60 with 16 bytes per FPGA: source 17 of FPGA 0 is bit 1 of byte 0x62.
    // The other sources have an index i, enabled by bit i % 8 of byte 0xE0 + i / 8 and counted at
    // 0xA00 + i. Type 15 source 6, for example, has index 62: bit 6 of 0xE7, counted at 0xA00 +
    // 62.
    struct Row
    {
        const char* szCase;
        XInterruptHandler::EInterruptType eType;
        uint32_t uiSource;
        std::function<void(uint8_t*)> oEnable; // the host's enable in the block
        bool bTaken;
        uint32_t uiCounter;  // block offset of the count (when taken)
        // FPGA sources raise software interrupt 23, the other types 22.
        uint32_t uiSoftware; // software interrupt raised (when taken)
    };
    // clang-format off
    const Row rows[] = {
        {"FPGA 2 source 5, mask bit set", XInterruptHandler::eFpgaPort2Surface, 5,
         [](uint8_t* b) { b[0x60 + 32] = 1u << 5; }, true, 0x800 + 0x100 + 5, 23},
        {"FPGA 0 source 17, bit 1 of the mask's third byte", XInterruptHandler::eFpgaPort0Surface, 17,
         [](uint8_t* b) { b[0x62] = 0x02; }, true, 0x800 + 17, 23},
        {"FPGA 1 source 3, nothing enabled", XInterruptHandler::eFpgaPort1Surface, 3, [](uint8_t*) {}, false, 0, 0},
        {"type 2 source 1, low nibble of 0xE0", XInterruptHandler::eCrtcField, 1,
         [](uint8_t* b) { b[0xE0] = 0x02; }, true, 0xA00 + 1, 22},
        {"type 1 source 0, high nibble of 0xE0", XInterruptHandler::eCrtcVLine, 0,
         [](uint8_t* b) { b[0xE0] = 0x10; }, true, 0xA00 + 4, 22},
        {"type 0 source 3, 0xE1", XInterruptHandler::eCrtcVDisplayEnd, 3,
         [](uint8_t* b) { b[0xE1] = 0x08; }, true, 0xA00 + 11, 22},
        {"type 8 source 2, 0xE5", XInterruptHandler::eSfe2OverlayFlip, 2,
         [](uint8_t* b) { b[0xE5] = 0x04; }, true, 0xA00 + 42, 22},
        {"type 15 source 6, 0xE7", XInterruptHandler::eDisplaySense, 6,
         [](uint8_t* b) { b[0xE7] = 0x40; }, true, 0xA00 + 62, 22},
        {"type 14 source 3, its byte at 0xE8", XInterruptHandler::eGpioGroup, 3,
         [](uint8_t* b) { b[0xE8 + 3] = 0xFF; }, true, 0xA00 + 64 + 24, 22},
        {"type 14 source 3, another source's byte", XInterruptHandler::eGpioGroup, 3,
         [](uint8_t* b) { b[0xE8 + 2] = 0xFF; }, false, 0, 0},
        {"FPGA source masked, management switched off", XInterruptHandler::eFpgaPort0Surface, 0,
         [](uint8_t* b) { b[0x60] = 1, b[0x44] = 0x02; }, false, 0, 0},
    };
    // clang-format on
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        SimRegFile regs;
        SimKv5Interrupts chip(regs);
        SimHmcMemory memory;
        SimHmcFirmware firmware(regs, memory, &chip);
        // The chip offers a raised source to this function first, and the result decides whether
        // the source is left pending in the chip.
        chip.SetController([&](XInterruptHandler::EInterruptType t, uint32_t s)
                           { return firmware.TakeInterrupt(t, s); });
        EXPECT_FALSE(firmware.TakeInterrupt(row.eType, row.uiSource)); // no block yet
        regs.Write(0x24FC, static_cast<uint32_t>((memory.GetBusBase() + 0x1000) >> 12) | 0x20000000);
        uint8_t* block = firmware.GetBlock(1);
        ASSERT_NE(nullptr, block);
        row.oEnable(block);
        uint32_t group = 0;
        uint32_t bit = 0;
        // Finds the group and bit where the source becomes pending if the controller does not take
        // it.
        ASSERT_TRUE(SimKv5Interrupts::Locate(row.eType, row.uiSource, group, bit));

        ASSERT_TRUE(chip.Raise(row.eType, row.uiSource));
        if (row.bTaken)
        {
            EXPECT_EQ(1, block[row.uiCounter]);
            EXPECT_EQ(1u << row.uiSoftware, chip.GetPending(SimKv5Interrupts::eGroupSoft));
            EXPECT_EQ(0u, chip.GetPending(group)); // counted, not pending in the chip
            // A taken source leaves nothing pending, so raising it again is counted again.
            chip.Raise(row.eType, row.uiSource);
            EXPECT_EQ(2, block[row.uiCounter]);
        }
        else
        {
            EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupSoft));
            EXPECT_EQ(1u << bit, chip.GetPending(group));
        }
        // The function refers to the local firmware, which is destroyed before the chip, so it is
        // detached first.
        chip.SetController(nullptr);
    }
}

// A pair that writes its count: the destination's u32 at the counter
// destination address counts with the source.
TEST(SimHmcFirmwareTest, ControllerOneWritesThePairsCountToItsDestination)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimHmcMemory memory;
    SimHmcFirmware firmware(regs, memory, &chip);
    regs.Write(0x24FC, static_cast<uint32_t>((memory.GetBusBase() + 0x1000) >> 12) | 0x20000000);
    uint8_t* block = firmware.GetBlock(1);
    ASSERT_NE(nullptr, block);
    // Destinations at bus base + 0x20040; pair 3 of FPGA 1 (sources 6 and 7) writes to destination 5.
    const uint64_t destinations = memory.GetBusBase() + 0x20040;
    // The destination address is split: its page number with bit 29 set goes into four bytes at
    // 0xC0, and its low twelve bits into two bytes at 0xC4.
    const uint32_t field = static_cast<uint32_t>(destinations >> 12) | 0x20000000;
    std::memcpy(block + 0xC0, &field, 4);
    const uint16_t low = static_cast<uint16_t>(destinations & 0xFFF);
    std::memcpy(block + 0xC4, &low, 2);
    // A pair has a two-byte entry starting at 0x100. With 64 pairs per FPGA, pair 3 of FPGA 1 is
    // entry 67, at 0x100 + 134, and its first byte holds the destination number.
    block[0x100 + 2 * (64 + 3)] = 5;
    block[0x100 + 2 * (64 + 3) + 1] = 0x10;
    EXPECT_TRUE(firmware.TakeInterrupt(XInterruptHandler::eFpgaPort1Surface, 7));
    EXPECT_TRUE(firmware.TakeInterrupt(XInterruptHandler::eFpgaPort1Surface, 6));
    uint32_t count = 0;
    // Destinations are four bytes wide, so number 5 lies 20 bytes in. It reaches 2 because both
    // sources of the pair add to it, while their own counters stand at 1.
    std::memcpy(&count, memory.Translate(destinations + 4 * 5), 4);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(1, block[0x800 + 0x80 + 7]);
    EXPECT_EQ(1, block[0x800 + 0x80 + 6]);
    EXPECT_EQ(1u << 23, chip.GetPending(SimKv5Interrupts::eGroupSoft));
}
