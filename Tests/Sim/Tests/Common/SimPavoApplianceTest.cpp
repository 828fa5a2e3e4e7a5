// The recording appliance services: what they record and what they pass on.
#include "SimPavoAppliance.h"

#include <gtest/gtest.h>
#include <syslog.h>

TEST(SimPavoAppliance, RecordsTheLogWithinItsMaskAndTheClockSets)
{
    SimPavoAppliance::Reset();
    PavoAppliance_OpenSysLog("pavo", 0, LOG_USER, LOG_UPTO(LOG_NOTICE));
    EXPECT_TRUE(SimPavoAppliance::IsSysLogOpen());
    EXPECT_EQ("pavo", SimPavoAppliance::SysLogIdentity());
    EXPECT_EQ(LOG_USER, SimPavoAppliance::SysLogFacility());

    PavoAppliance_SysLog(LOG_NOTICE, "kept %s");
    PavoAppliance_SysLog(LOG_INFO, "masked out");
    auto lines = SimPavoAppliance::SysLogLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(LOG_NOTICE, lines[0].iPriority);
    EXPECT_EQ("kept %s", lines[0].sText);

    EXPECT_EQ(0, PavoAppliance_SetClock(1700000000, 5));
    SimPavoAppliance::SetClockResult(-1);
    EXPECT_EQ(-1, PavoAppliance_SetClock(1, 0));
    auto sets = SimPavoAppliance::ClockSets();
    ASSERT_EQ(2u, sets.size());
    EXPECT_EQ(1700000000, sets[0].iSeconds);
    EXPECT_EQ(5, sets[0].iNanoseconds);

    SimPavoAppliance::SetMemInfoPath("/fixture/meminfo");
    EXPECT_STREQ("/fixture/meminfo", PavoAppliance_GetMemInfoPath());

    PavoAppliance_CloseSysLog();
    EXPECT_FALSE(SimPavoAppliance::IsSysLogOpen());
    SimPavoAppliance::Reset();
    EXPECT_TRUE(SimPavoAppliance::SysLogLines().empty());
    EXPECT_TRUE(SimPavoAppliance::ClockSets().empty());
}
