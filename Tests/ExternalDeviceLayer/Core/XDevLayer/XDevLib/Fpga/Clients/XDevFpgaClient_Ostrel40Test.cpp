// Ostrel40 FPGA client: no register access at construction; the reset
// aligns the input phase and nothing else.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "XDevFpgaClientPerBoard.h"

namespace XDevFpgaClient_Ostrel40Tests
{

TEST(XDevFpgaClientOstrel40Test, ResetAlignsThePhaseOnly)
{
    FpgaClientLayoutBoard board(SimFpgaClientRegs::Ostrel40());
    board.m_oBus.ClearLog();
    std::unique_ptr<XDevFpgaClient> client(new XDevFpgaClientOstrel40(board.m_oI2c, sc_ucClientAddress, 10));
    EXPECT_TRUE(client->IsValid());
    EXPECT_TRUE(board.m_oBus.GetLog().empty());

    board.m_oRegs.SetPhase(3);
    EXPECT_EQ(LStatus_OK, client->Reset(1));
    EXPECT_EQ(std::vector<uint8_t>{0x87}, board.m_oRegs.GetWrites(0x4015));
    EXPECT_EQ(1u, board.m_oRegs.GetWrites().size());

    board.m_oRegs.SetPhaseSticks(true);
    board.m_oRegs.SetPhase(40);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, client->Reset(1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));

    // No LED, switch or reset control on this FPGA.
    EXPECT_EQ(nullptr, dynamic_cast<XIPwrLedCtrl*>(client.get()));
    EXPECT_EQ(nullptr, dynamic_cast<XIResetCtrl*>(client.get()));
}


} // namespace XDevFpgaClient_Ostrel40Tests
