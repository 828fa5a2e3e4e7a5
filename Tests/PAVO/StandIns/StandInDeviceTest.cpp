// The stand-in board list: boards recorded by the load, the call log, and
// calls that fail on request.
#include <gtest/gtest.h>

#include "AurivoxStandIn.h"

TEST(StandInDeviceTest, LoadRecordsTheBoardsAskedFor)
{
    struct Row
    {
        uint32_t uiBoards;
        bool bBoardZero;
    };
    for (const Row& row : {Row{1, true}, Row{0, false}, Row{2, true}})
    {
        SCOPED_TRACE(row.uiBoards);
        AurivoxStandIn_SetBoardCount(row.uiBoards);
        EXPECT_EQ(nullptr, Aurivox_GetDevice(0)); // not loaded
        ASSERT_EQ(0, Aurivox_Load());
        EXPECT_EQ(-1, Aurivox_Load());
        EXPECT_EQ(row.uiBoards, Aurivox_GetDeviceCount());
        EXPECT_EQ(row.bBoardZero, Aurivox_GetDevice(0) != nullptr);
        // The count itself is the first index past the end: with 2 boards, 0 and 1 are loaded and
        // 2 gives null.
        EXPECT_EQ(nullptr, Aurivox_GetDevice(row.uiBoards));
        EXPECT_EQ(1, Aurivox_UnLoad());
        EXPECT_EQ(0u, Aurivox_GetDeviceCount());
    }
    AurivoxStandIn_SetBoardCount(1);
}

TEST(StandInDeviceTest, ConnectorCountLogsAndFailsOnRequest)
{
    AurivoxStandIn_SetBoardCount(1);
    ASSERT_EQ(0, Aurivox_Load());
    AurivoxStandIn_ClearBoardCalls();
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    uint32_t count = 0;
    EXPECT_EQ(LStatus_OK, LBoard_GetConnectorCount(device, &count));
    EXPECT_NE(0u, count);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetConnectorCount(nullptr, &count));
    EXPECT_EQ(LStatus_FAIL, LBoard_GetConnectorCount(device, nullptr));
    AurivoxStandIn_FailCall("LBoard_GetConnectorCount", true);
    EXPECT_EQ(LStatus_FAIL, LBoard_GetConnectorCount(device, &count));
    AurivoxStandIn_FailCall("LBoard_GetConnectorCount", false);
    // The log was cleared after the load, so it starts at the device lookup. The refused and
    // failed queries are logged like the good one.
    EXPECT_EQ((std::vector<std::string>{"Aurivox_GetDevice 0", "LBoard_GetConnectorCount", "LBoard_GetConnectorCount",
                                        "LBoard_GetConnectorCount", "LBoard_GetConnectorCount"}),
              AurivoxStandIn_BoardCalls());
    EXPECT_EQ(1, Aurivox_UnLoad());
}
