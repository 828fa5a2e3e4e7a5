// DVO of an FPGA-driven output: checks and keeps the timing and power state.
#include <gtest/gtest.h>

#include <string>

#include "XDevDvoFpga.h"

namespace XDevDvoFpgaTests
{
// Casts any number, so the tests can also pass values such as 3 that are not a power state.
LVideoOut_PowerState Power(uint32_t value)
{
    return static_cast<LVideoOut_PowerState>(value);
}

tagLVideo_VidParam Timing(uint32_t pixelClockKHz)
{
    tagLVideo_VidParam timing = {1920, 1080, 60, 67, pixelClockKHz, 88, 44, 148, 4, 5, 36, 0, {0, 0}};
    return timing;
}

uint32_t State(const XDevDvoFpga& dvo)
{
    // 0xFF is no valid state, so a call that returned OK without filling in the value would be
    // noticed.
    LVideoOut_PowerState state = Power(0xFF);
    EXPECT_EQ(LStatus_OK, dvo.GetPowerState(state));
    return state;
}

// The pixel clock limit is exclusive: 329999 kHz passes and 330000 does not. A power state is 0 or
// a single bit up to 16, so 3 with two bits and 32 are refused.
TEST(DvoFpga, ValidateLimits)
{
    XDevDvoFpga dvo;
    EXPECT_EQ(XDev::eTypeDvo, dvo.GetType());
    EXPECT_EQ(LStatus_OK, dvo.Validate(Timing(329999), LVideoOut_PowerState_ON));
    EXPECT_EQ(LStatus_INVALID_PARAM, dvo.Validate(Timing(330000), LVideoOut_PowerState_ON));
    for (uint32_t state : {0u, 1u, 2u, 4u, 8u, 16u})
        EXPECT_EQ(LStatus_OK, dvo.Validate(Timing(148500), Power(state))) << state;
    for (uint32_t state : {3u, 32u})
        EXPECT_EQ(LStatus_INVALID_PARAM, dvo.Validate(Timing(148500), Power(state))) << state;
}

TEST(DvoFpga, KeepsPowerStateThroughEnableDisableAndReset)
{
    XDevDvoFpga dvo;
    EXPECT_EQ(0u, State(dvo));
    // A power state can be set only while the output is enabled.
    EXPECT_EQ(LStatus_FAIL, dvo.SetPowerState(LVideoOut_PowerState_ON));

    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing(148500), LVideoOut_PowerState_ON));
    EXPECT_EQ(1u, State(dvo));
    EXPECT_EQ(LStatus_OK, dvo.SetPowerState(LVideoOut_PowerState_BLANK));
    EXPECT_EQ(8u, State(dvo));

    // A refused enable is a failed check and keeps the state.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, dvo.Enable(Timing(400000), LVideoOut_PowerState_ON));
    EXPECT_EQ(LStatus_INVALID_PARAM, dvo.SetPowerState(Power(3)));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("XDevDvoFpga.cpp(")) << out;
    EXPECT_NE(std::string::npos, out.find("Assertion failed")) << out;
    EXPECT_EQ(8u, State(dvo));

    EXPECT_EQ(LStatus_OK, dvo.Disable());
    EXPECT_EQ(0u, State(dvo));
    EXPECT_EQ(LStatus_FAIL, dvo.SetPowerState(LVideoOut_PowerState_ON));

    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing(148500), LVideoOut_PowerState_ON));
    // Either reset flag brings the state back to 0. The output is enabled again in between so that
    // the second reset has something to clear.
    EXPECT_EQ(LStatus_OK, dvo.Reset(1));
    EXPECT_EQ(0u, State(dvo));
    ASSERT_EQ(LStatus_OK, dvo.Enable(Timing(148500), LVideoOut_PowerState_ON));
    EXPECT_EQ(LStatus_OK, dvo.Reset(0));
    EXPECT_EQ(0u, State(dvo));

    uint32_t crc = 0;
    // This output never has a CRC to give, so the call fails.
    EXPECT_EQ(LStatus_FAIL, dvo.GetCRC(crc));
}

} // namespace XDevDvoFpgaTests
