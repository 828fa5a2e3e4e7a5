// The simulated primary surface fetch: field counting, parity, flips, and a
// field start timed on the test clock.
#include <gtest/gtest.h>

#include "SimClock.h"
#include "SimKv5Display.h"

// Each test wires a display to a register file and an interrupt block, then triggers fields by
// hand or through a timer. One field updates the count, the time stamp, the parity bit and two
// pending groups together, and completes a flip if an address write has armed one. The tests read
// these results back through the display, the registers and the interrupt block.
TEST(SimKv5DisplayTest, FieldCountsStampsAndRaisesTheFieldInterrupt)
{
    SimRegFile regs(1);
    SimKv5Interrupts irq(regs);
    SimKv5Display display(regs, irq, 1);
    // Starting at the largest 32-bit value makes the next field wrap the count to 0.
    display.SetFieldCount(0xFFFFFFFF);
    display.SetTimestamp(100);
    regs.Write(0x1400u, 0u); // a write of PRI1_CTL leaves the parity bit alone
    display.Field(true);
    EXPECT_EQ(0u, display.GetFieldCount());
    EXPECT_EQ(100u + SimKv5Display::sc_uiTicksPerField, regs.Peek(0x1424));
    EXPECT_EQ(SimKv5Display::sc_uiFieldLonger, regs.Peek(0x1400));
    regs.Write(0x1400u, 0u);
    EXPECT_EQ(SimKv5Display::sc_uiFieldLonger, regs.Peek(0x1400));
    EXPECT_EQ(1u << 1, irq.GetPending(SimKv5Interrupts::eGroupDem)); // type 2, source 1
    EXPECT_EQ(1u << 1, irq.GetPending(SimKv5Interrupts::eGroupDem2)); // vertical display end 1
    EXPECT_EQ(0u, display.GetFlipCount());

    display.Field(false);
    EXPECT_EQ(0u, regs.Peek(0x1400));
}

TEST(SimKv5DisplayTest, AnAddressWriteFlipsAtTheNextFieldOnce)
{
    SimRegFile regs(1);
    SimKv5Interrupts irq(regs);
    SimKv5Display display(regs, irq, 0);
    // The address write only arms the flip; the first field carries it out and disarms it, so the
    // second field leaves the flip count at 1.
    regs.Write(0x104Cu, 0x20000001u);
    EXPECT_TRUE(display.IsFlipArmed());
    display.Field(true);
    EXPECT_EQ(1u, display.GetFlipCount());
    EXPECT_EQ((1u << 8) | 1u, irq.GetPending(SimKv5Interrupts::eGroupDem)); // flip 0 and field 0
    display.Field(true);
    EXPECT_EQ(1u, display.GetFlipCount());
}

TEST(SimKv5DisplayTest, ADelayedFieldLandsOnTheTestClock)
{
    SimClock clock;
    SimRegFile regs(1);
    SimKv5Interrupts irq(regs);
    SimKv5Display display(regs, irq, 1);
    display.SetFieldCount(7);
    // The delay is in nanoseconds: 10000000 is 10 ms, so nothing has changed after 9 ms and the
    // whole field lands at the tenth.
    display.FieldAfter(10000000, true);
    clock.AdvanceMs(9);
    EXPECT_EQ(7u, display.GetFieldCount());
    EXPECT_EQ(0u, irq.GetPending(SimKv5Interrupts::eGroupDem));
    EXPECT_EQ(0u, regs.Peek(0x1400));
    clock.AdvanceMs(1);
    EXPECT_EQ(8u, display.GetFieldCount());
    EXPECT_EQ(SimKv5Display::sc_uiTicksPerField, regs.Peek(0x1424));
    EXPECT_EQ(SimKv5Display::sc_uiFieldLonger, regs.Peek(0x1400));
    EXPECT_EQ(1u << 1, irq.GetPending(SimKv5Interrupts::eGroupDem));
    EXPECT_EQ(1u << 1, irq.GetPending(SimKv5Interrupts::eGroupDem2));
}
