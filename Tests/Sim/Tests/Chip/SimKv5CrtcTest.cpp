// The simulated CRTC line counter: moves on at each read while running,
// wraps at the field total of VPARAM, stays put when stopped.
#include <gtest/gtest.h>

#include <vector>

#include "SimKv5Crtc.h"

TEST(SimKv5CrtcTest, RunningCounterWrapsAtTheTotalAndStops)
{
    SimRegFile regs;
    SimKv5Crtc crtc(regs, 2);
    regs.Poke(SimKv5Crtc::VParamOffset(2), 0x04370464); // 1125 lines
    crtc.SetLine(1120);
    crtc.Run(3);
    std::vector<uint32_t> seen;
    for (int i = 0; i < 4; ++i)
    {
        unsigned int value = 0;
        ASSERT_EQ(LStatus_OK, regs.Read(0x1264 + 0x800, value));
        seen.push_back(value);
    }
    EXPECT_EQ((std::vector<uint32_t>{1120, 1123, 1, 4}), seen);
    EXPECT_EQ(4u, crtc.GetReads());

    crtc.Stop();
    unsigned int a = 0, b = 0;
    regs.Read(0x1264 + 0x800, a);
    regs.Read(0x1264 + 0x800, b);
    EXPECT_EQ(7u, a);
    EXPECT_EQ(7u, b);

    // Software cannot move the counter; other displays are untouched.
    regs.Write(0x1264u + 0x800, 100u);
    EXPECT_EQ(7u, crtc.GetLine());
    unsigned int other = 0;
    regs.Write(0x1264u, 100u);
    regs.Read(0x1264, other);
    EXPECT_EQ(100u, other);
}
