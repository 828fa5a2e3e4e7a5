// The simulated interrupt block and reference counter.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SimClock.h"
#include "SimKv5Interrupts.h"
#include "SimReferenceCnt.h"

// Raising an interrupt sets a pending bit in its group, and a summary register shows the group
// only if that bit is also enabled for the interface being read. The tests raise directly, through
// the soft-set register, after a delay and from a poll hook, then look at the pending groups or
// the summaries. A controller, when set, is offered a raise first and can keep it from becoming
// pending.
TEST(SimKv5InterruptsTest, SummaryFollowsPendingAndEnabledBitsPerInterface)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    unsigned int summary = 0;

    ASSERT_TRUE(chip.Raise(XInterruptHandler::eVideoInVSync, 1));
    EXPECT_EQ(chip.GetPending(SimKv5Interrupts::eGroupDemIn0 + 1), 1u << 31);
    regs.Read(0x6FC, summary);
    EXPECT_EQ(summary, 0u); // nothing enabled yet

    // Passing false enables the bit for the interface read at 0x667C, so the summary at 0x6FC
    // stays 0.
    chip.SetEnable(SimKv5Interrupts::eGroupDemIn0 + 1, false, 1u << 31);
    regs.Read(0x6FC, summary);
    EXPECT_EQ(summary, 0u);
    regs.Read(0x667C, summary);
    EXPECT_EQ(summary, 1u << 9);

    EXPECT_FALSE(chip.Raise(XInterruptHandler::eSoftware, 24));
    EXPECT_FALSE(chip.Raise(static_cast<XInterruptHandler::EInterruptType>(17), 0));
}

TEST(SimKv5InterruptsTest, ClearWritesClearOnlyTheOnesAndSoftSetRaises)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    chip.SetPending(SimKv5Interrupts::eGroupDem, 0x0804);
    // Writing 0x0800 to pending 0x0804 clears that one bit and leaves 0x4.
    regs.Write(0x740, 0x0800u);
    EXPECT_EQ(chip.GetPending(SimKv5Interrupts::eGroupDem), 0x4u);
    EXPECT_EQ(regs.Peek(0x740), 0u);

    regs.Write(0x77C, 1u << 21);
    EXPECT_EQ(chip.GetPending(SimKv5Interrupts::eGroupSoft), 1u << 21);
}

TEST(SimReferenceCntTest, ReturnsTheSetTicksAndFrequency)
{
    SimReferenceCnt refCnt;
    uint64_t ticks = 0;
    uint32_t hertz = 0;
    // The value needs more than 32 bits, so a lost upper half would show.
    refCnt.SetTicks(0x123456789ull);
    EXPECT_EQ(refCnt.GetReferenceCnt(ticks), LStatus_OK);
    EXPECT_EQ(ticks, 0x123456789ull);
    EXPECT_EQ(refCnt.GetReferenceFreq(hertz), LStatus_OK);
    EXPECT_EQ(hertz, 1687500u);
    EXPECT_EQ(refCnt.GetType(), XDev::eTypeRefCounter);
}

TEST(SimKv5InterruptsTest, ADelayedRaiseLandsOnTheTestClock)
{
    SimClock clock;
    SimRegFile regs(1);
    SimKv5Interrupts chip(regs);
    ASSERT_TRUE(chip.RaiseAfter(XInterruptHandler::eCrtcVDisplayEnd, 2, 5000000));
    // An unknown source is refused at the call, not when the delay ends.
    EXPECT_FALSE(chip.RaiseAfter(XInterruptHandler::eSoftware, 24, 0));
    // The delay of 5000000 ns is 5 ms: still nothing at 4, pending at 5.
    clock.AdvanceMs(4);
    EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupDem2));
    clock.AdvanceMs(1);
    EXPECT_EQ(1u << 2, chip.GetPending(SimKv5Interrupts::eGroupDem2));
}

TEST(SimKv5InterruptsTest, AControllerTakesRaisesAndPollHooksRunAtSummaryReads)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    std::vector<std::pair<int, uint32_t>> taken;
    chip.SetController(
        [&](XInterruptHandler::EInterruptType type, uint32_t source)
        {
            taken.emplace_back(static_cast<int>(type), source);
            // Returning true keeps the raise from becoming pending; for other types false lets it
            // set its bit as usual.
            return type == XInterruptHandler::eGpioGroup;
        });
    ASSERT_TRUE(chip.Raise(XInterruptHandler::eGpioGroup, 2));
    EXPECT_EQ(0u, chip.GetPending(SimKv5Interrupts::eGroupMisc));
    ASSERT_TRUE(chip.Raise(XInterruptHandler::eCrtcField, 1));
    EXPECT_EQ(2u, chip.GetPending(SimKv5Interrupts::eGroupDem));
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{14, 2}, {2, 1}}), taken);
    EXPECT_FALSE(chip.Raise(XInterruptHandler::eGpioGroup, 8)); // no such source: not offered
    EXPECT_EQ(2u, taken.size());
    chip.SetController(nullptr);
    ASSERT_TRUE(chip.Raise(XInterruptHandler::eGpioGroup, 2));
    EXPECT_EQ(4u, chip.GetPending(SimKv5Interrupts::eGroupMisc));

    // A hook raising at the read is in the summary that read returns.
    int polls = 0;
    chip.SetEnable(SimKv5Interrupts::eGroupSoft, true, 1u << 3);
    chip.AddPollHook(
        [&]
        {
            // Reads of either summary run the hook, so the second poll is the read of 0x667C. The
            // bit then shows at 0x6FC, the interface it was enabled for.
            if (++polls == 2)
                chip.Raise(XInterruptHandler::eSoftware, 3);
        });
    unsigned int summary = 0;
    regs.Read(0x6FC, summary);
    EXPECT_EQ(0u, summary & (1u << 7));
    regs.Read(0x667C, summary);
    EXPECT_EQ(2, polls);
    regs.Read(0x6FC, summary);
    EXPECT_EQ(1u << 7, summary & (1u << 7));
    chip.ClearPollHooks();
    regs.Read(0x6FC, summary);
    // The third poll came from the read before ClearPollHooks; the last read adds none.
    EXPECT_EQ(3, polls);
}
