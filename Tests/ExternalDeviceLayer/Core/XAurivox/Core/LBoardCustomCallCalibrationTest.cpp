// Custom call 24 runs the FPGA port phase calibration of the board and hands
// back the write phase and the four read taps in its 10-byte block; a value
// not found keeps what the caller's block held.
#include <gtest/gtest.h>

#include <cstring>

#include "AurivoxDevice.h"
#include "FpgaCalibrationBoard.h"
#include "LBoard.h"

TEST(LBoardCustomCallCalibrationTest, FillsThePhaseBlock)
{
    CalibrationBoard board;
    board.AddFpga(2);
    board.m_poCalib->SetWritePassWindow(40, 60);
    board.PassTaps(0, 320, 400);
    board.PassTaps(1, 8, 108);
    CAurivoxDevice device(board.m_poContext.get());

    // Write phase, a reserved byte, then the read taps of ports 0 to 3.
    uint8_t out[10];
    const uint16_t given[4] = {1, 2, 77, 508};
    std::memset(out, 0, sizeof(out));
    std::memcpy(out + 2, given, sizeof(given));
    const uint32_t unused = 0;
    testing::internal::CaptureStdout();
    const LStatus status = LBoard_CustomCall(&device, 24, &unused, 4, out, 10);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(LStatus_OK, status);
    uint16_t taps[4] = {};
    std::memcpy(taps, out + 2, sizeof(taps));
    EXPECT_EQ(50, out[0]);
    EXPECT_EQ(360, taps[0]);
    EXPECT_EQ(58, taps[1]);
    EXPECT_EQ(77, taps[2]);
    EXPECT_EQ(508, taps[3]);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_CustomCall(&device, 24, nullptr, 0, out, 10));
}
