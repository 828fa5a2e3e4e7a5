// The management-controller firmware model and its board memory.
#include <gtest/gtest.h>

#include "SimBoardMemory.h"
#include "SimHmcFirmware.h"
#include "SimKv5Interrupts.h"
#include "SimNorFlash.h"
#include "SimRegFile.h"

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
    EXPECT_EQ(nullptr, memory.CreateAsKernel(0x100, &cpu, nullptr, &bus));
    EXPECT_EQ(LStatus_OK, memory.Destroy(first));
    EXPECT_EQ(LStatus_INVALID_PARAM, memory.Destroy(first));
    EXPECT_EQ(1, memory.GetLiveCount());
    memory.SetFailure(SimHmcMemory::eFailNullAddresses);
    XBuffer* third = memory.CreateAsKernel(0x100, &cpu, nullptr, &bus);
    EXPECT_NE(nullptr, third);
    EXPECT_EQ(nullptr, cpu);
    EXPECT_EQ(0u, bus);
    EXPECT_EQ(nullptr, memory.Translate(0x80000000ull + 2 * SimHmcMemory::sc_uiSlotSize));
    EXPECT_NE(nullptr, second);
}

TEST(SimHmcFirmwareTest, TakesBlocksAcknowledgesAndRunsCommandLists)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimHmcMemory memory;
    SimHmcFirmware firmware(regs, memory, &chip);
    uint8_t* block = memory.Translate(memory.GetBusBase());
    uint32_t field = static_cast<uint32_t>(memory.GetBusBase() >> 12) | 0x20000000;
    regs.Write(0x247C, field);
    EXPECT_EQ(block, firmware.GetBlock(0));
    EXPECT_EQ(3, block[0]);
    EXPECT_EQ(field, regs.Peek(0x5804));

    // Write 0x1234 under mask 0xFF00 to 0x100, then read 0x100 into 0x200.
    regs.Poke(0x100, 0xAAAA);
    const uint8_t list[] = {0x17, 0, 0x00, 0x01, 0x34, 0x12, 0, 0, 0x00, 0xFF, 0, 0,
                            0x11, 0, 0x00, 0x01, 2,    0,    0, 2, 0,    0,    0, 0};
    std::copy(list, list + sizeof(list), block + 0x80);
    block[0x41] = 1;
    regs.Write(0x5810, 7u);
    EXPECT_EQ(7, block[4]);
    EXPECT_EQ(0x12AAu, regs.Peek(0x100));
    EXPECT_EQ(0xAAu, block[0x200]);
    EXPECT_EQ(0x12u, block[0x201]);
    ASSERT_EQ(2u, firmware.GetCommands().size());

    firmware.SetAckMode(0, SimHmcFirmware::eAckLate);
    regs.Write(0x5810, 8u);
    EXPECT_EQ(7, block[4]);
    regs.Write(0x5810, 9u);
    EXPECT_EQ(8, block[4]);
    firmware.SetAckMode(0, SimHmcFirmware::eAckNever);
    regs.Write(0x5810, 10u);
    EXPECT_EQ(8, block[4]);
    EXPECT_EQ((std::vector<uint32_t>{7, 8, 9, 10}), firmware.GetMessages(0));

    regs.Write(0x247C, 0u);
    EXPECT_EQ(nullptr, firmware.GetBlock(0));
    EXPECT_EQ(0u, regs.Peek(0x5804));
}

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
    EXPECT_EQ(3, block[0x800 + 0x100 + 5]);
    EXPECT_EQ(1u << 23, chip.GetPending(SimKv5Interrupts::eGroupSoft));
    firmware.BumpMiscCount(64);
    EXPECT_EQ(1, block[0xA00 + 64]);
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
    EXPECT_EQ(0xFE, image[20]);
    EXPECT_EQ(0xFF, image[21]);
    SimNorFlash flash(0x800000, 0xEF, 0x16);
    SimHmcFirmware::LoadBootData(flash, 1, image);
    EXPECT_EQ(0x73, flash.GetContents()[0x1FE80 + 8]);
}
