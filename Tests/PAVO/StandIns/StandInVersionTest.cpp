// The stand-in library version and the recorded decoder firmware trace calls.
#include <gtest/gtest.h>

#include "AurivoxStandIn.h"

namespace
{
// Checks the library version word, where 0x15 in bits 16 to 23 is minor 21, and the log of
// firmware trace calls. The version outlives a test, so it is put back afterwards.
TEST(StandInVersionTest, VersionIsMinor21UnlessSet)
{
    EXPECT_EQ(0x00150000u, Aurivox_Version());
    AurivoxStandIn_SetVersion(0x01000000);
    EXPECT_EQ(0x01000000u, Aurivox_Version());
    AurivoxStandIn_SetVersion(0x00150000);
}

TEST(StandInVersionTest, TraceCallsAreRecordedInOrder)
{
    // The log is shared, so earlier calls must go before the exact list is compared.
    AurivoxStandIn_ClearTraceCalls();
    int device = 0;
    LH264_TRACEOPTIONS_OBJECT* options = nullptr;
    ASSERT_EQ(0, LH264_CreateFirmwareTraceOptions(reinterpret_cast<LDEVICE_OBJECT*>(&device), &options));
    EXPECT_EQ(0, LH264_SetFirmwareGlobalTraceLevel(options, 3));
    EXPECT_EQ(0, LH264_ApplyFirmwareTraceOptions(options));
    EXPECT_EQ(0, LH264_DestroyFirmwareTraceOptions(options));
    EXPECT_EQ((std::vector<std::string>{"Create", "SetLevel 3", "Apply", "Destroy"}), AurivoxStandIn_TraceCalls());
}
} // namespace
