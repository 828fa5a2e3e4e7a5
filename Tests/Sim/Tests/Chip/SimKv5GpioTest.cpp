// The simulated general-purpose lines: pads read-only to software, and the
// misc pending bit of the line's group on the sensed edge of an armed line.
#include <gtest/gtest.h>

#include <vector>

#include "SimKv5Gpio.h"

// Each line has a nibble in its register: output level, direction, input level and interrupt arm,
// from bit 0 to bit 3. The tests change pads through SetInputLevel and outputs through register
// writes, then check the two directions separately. Pad edges end up in the interrupt block, while
// changes of the driven state go to a follower callback.
TEST(SimKv5GpioTest, SensedEdgeOfAnArmedLineSetsItsGroupsMiscBit)
{
    struct SCase
    {
        const char* pszName;
        XIoPin::EPinsInterruptPolarity eSense;
        bool bArmed, bFrom, bTo;
        uint32_t uiPending; // misc pending bits afterwards
    };
    const SCase cases[] = {
        {"rising, sensed", XIoPin::ePolarityActiveHigh, true, false, true, 1u << 2},
        {"falling, not sensed", XIoPin::ePolarityActiveHigh, true, true, false, 0},
        {"falling, default sense", XIoPin::ePolarityActiveLow, true, true, false, 1u << 2},
        {"rising, default sense", XIoPin::ePolarityActiveLow, true, false, true, 0},
        {"both, falling", XIoPin::ePolarityBoth, true, true, false, 1u << 2},
        {"both, no change", XIoPin::ePolarityBoth, true, true, true, 0},
        {"not armed", XIoPin::ePolarityActiveHigh, false, false, true, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        SimRegFile regs;
        SimKv5Interrupts chip(regs);
        SimKv5Gpio gpio(regs, chip);
        const uint32_t line = 21; // register 0x2068, nibble 20
        gpio.SetSense(line, c.eSense);
        gpio.SetInputLevel(line, c.bFrom);
        // Arming comes after the starting level is set, and only bit 23 is changed so that the
        // sense and the pad level survive.
        regs.Poke(0x2068, (regs.Peek(0x2068) & ~(8u << 20)) | (c.bArmed ? 8u << 20 : 0));
        // Pending bits are cleared last, so that only the edge under test can set one.
        chip.SetPending(SimKv5Interrupts::eGroupMisc, 0);
        ASSERT_TRUE(gpio.SetInputLevel(line, c.bTo));
        EXPECT_EQ(c.uiPending, chip.GetPending(SimKv5Interrupts::eGroupMisc));
        EXPECT_EQ(c.bTo, gpio.GetInputLevel(line));
    }
}

TEST(SimKv5GpioTest, SoftwareWritesLeaveThePadsAlone)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimKv5Gpio gpio(regs, chip);
    gpio.SetInputLevel(48, true);
    regs.Write(0x2078, 0u);
    EXPECT_EQ(0x4u, regs.Peek(0x2078));
    regs.Write(0x2078, 0xFFFFFFFFu);
    EXPECT_EQ(0xFFFFBBBFu, regs.Peek(0x2078)); // line 48 high, lines 49-51 low
    EXPECT_FALSE(gpio.SetInputLevel(52, true));
}

TEST(SimKv5GpioTest, AFollowerSeesWhatTheChipDrives)
{
    SimRegFile regs;
    SimKv5Interrupts chip(regs);
    SimKv5Gpio gpio(regs, chip);
    typedef SimKv5Gpio G;
    std::vector<G::EDrive> seen;
    // The follower is called once at registration with the current state, which is why the first
    // row expects an entry without any write.
    ASSERT_TRUE(gpio.FollowOutput(47, [&seen](G::EDrive drive) { seen.push_back(drive); }));
    EXPECT_FALSE(gpio.FollowOutput(52, [](G::EDrive) {}));
    // Line 47: register 0x2074, level bit 28, direction bit 29.
    struct SRow
    {
        const char* pszName;
        uint32_t uiValue;
        std::vector<G::EDrive> aeSeen; // everything seen so far
    };
    const SRow rows[] = {
        {"undriven at the start", 0, {G::eUndriven}},
        {"level high, still an input", 1u << 28, {G::eUndriven}},
        {"driven high", 3u << 28, {G::eUndriven, G::eDrivenHigh}},
        {"another line written", (3u << 28) | (3u << 24), {G::eUndriven, G::eDrivenHigh}},
        {"driven low", 2u << 28, {G::eUndriven, G::eDrivenHigh, G::eDrivenLow}},
        {"back to an input", 0, {G::eUndriven, G::eDrivenHigh, G::eDrivenLow, G::eUndriven}},
    };
    bool first = true;
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        if (!first)
        {
            ASSERT_EQ(LStatus_OK, regs.Write(0x2074, row.uiValue));
        }
        first = false;
        EXPECT_EQ(row.aeSeen, seen);
        EXPECT_EQ(row.aeSeen.back(), gpio.GetDrive(47));
    }
    gpio.StopFollowing(47);
    regs.Write(0x2074, 3u << 28);
    EXPECT_EQ(4u, seen.size());
}
