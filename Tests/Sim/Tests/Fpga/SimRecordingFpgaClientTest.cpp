// The recording FPGA client: selections logged in order, scripted status.
#include <gtest/gtest.h>

#include "SimRecordingFpgaClient.h"

TEST(SimRecordingFpgaClientTest, LogsSelections)
{
    SimRecordingFpgaClient client;
    EXPECT_EQ(LStatus_OK, client.SetClkSel(XDevFpgaClient::eClkSel1));
    client.SetStatus(LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, client.SetClkSel(XDevFpgaClient::eClkSel0));
    EXPECT_EQ((std::vector<int>{1, 0}), client.GetSelections());
}
