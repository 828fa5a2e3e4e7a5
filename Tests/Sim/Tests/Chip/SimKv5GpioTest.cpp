// The simulated general-purpose lines: pads read-only to software, and the
// misc pending bit of the line's group on the sensed edge of an armed line.
#include <gtest/gtest.h>

#include "SimKv5Gpio.h"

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
        regs.Poke(0x2068, (regs.Peek(0x2068) & ~(8u << 20)) | (c.bArmed ? 8u << 20 : 0));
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
