// The recording video-input block: calls logged in order with their
// arguments, scripted statuses and counters.
#include <gtest/gtest.h>

#include "SimRecordingVin.h"

// Statuses are scripted by method name, and calls without a script answer LStatus_OK. A call
// scripted to fail is still logged, the setters of the script are not, and the null surface
// pointer is left out of the log text.
TEST(SimRecordingVinTest, LogsCallsAndAnswersAsScripted)
{
    SimRecordingVin vin;
    vin.SetStatus("Start", LStatus_FAIL);
    vin.SetCounters(32, 1000, 1, 7);
    EXPECT_EQ(LStatus_FAIL, vin.Start(0, 0));
    EXPECT_EQ(LStatus_OK, vin.SetSurface(nullptr, 1, 2, 0));
    uint64_t counter = 0, time = 0, luid = 0;
    int top = 0;
    EXPECT_EQ(LStatus_OK, vin.GetCounters(counter, time, top));
    EXPECT_EQ(LStatus_OK, vin.GetFieldCounterLUID(luid));
    EXPECT_EQ(32u, counter);
    EXPECT_EQ(1000u, time);
    EXPECT_EQ(1, top);
    EXPECT_EQ(7u, luid);
    const std::vector<std::string> expected = {"Start(0,0)", "SetSurface(1,2,0)", "GetCounters", "GetFieldCounterLUID"};
    EXPECT_EQ(expected, vin.GetCalls());
}
