// Process-wide lifetime of OsServices objects: the first one initialises the
// device-access functions, the last one releases the PCI access; mapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "OsServices.h"
#include "SimPci.h"

namespace
{

// Checks that a process-wide count of OsServices objects makes the first one initialise the
// simulated PCI access and the last one release it, and that unmapping forgets a mapping. The
// fixture resets the simulator before and after each test, so its counters start fresh. The
// instance count is a static of OsServices, so each test has to destroy its objects before it
// ends.
class OsServicesLifetimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SimPci_Reset();
        // An object still alive here would keep the next one from being the first, and the
        // expected initialisation counts would be wrong, so the test body is skipped.
        ASSERT_EQ(0u, OsServices::ms_uiInstanceCount);
    }
    void TearDown() override { SimPci_Reset(); }
};

TEST_F(OsServicesLifetimeTest, FirstObjectInitialisesAndLastReleases)
{
    std::unique_ptr<OsServices> first(new OsServices(nullptr));
    std::unique_ptr<OsServices> second(new OsServices(nullptr));
    EXPECT_TRUE(first->IsValid());
    EXPECT_TRUE(second->IsValid());
    EXPECT_EQ(2u, OsServices::ms_uiInstanceCount);
    EXPECT_EQ(1, SimPci_GetInitCount());
    EXPECT_EQ(0, SimPci_GetReleaseCount());

    first.reset();
    EXPECT_EQ(1u, OsServices::ms_uiInstanceCount);
    EXPECT_EQ(0, SimPci_GetReleaseCount());

    second.reset();
    EXPECT_EQ(0u, OsServices::ms_uiInstanceCount);
    EXPECT_EQ(1, SimPci_GetInitCount());
    EXPECT_EQ(1, SimPci_GetReleaseCount());
}

TEST_F(OsServicesLifetimeTest, FailedInitialisationLeavesAnUncountedInvalidObject)
{
    SimPci_SetInitResult(0);
    std::unique_ptr<OsServices> failed;
    testing::internal::CaptureStdout();
    failed.reset(new OsServices(nullptr));
    fflush(stdout);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(failed->IsValid());
    EXPECT_EQ(0u, OsServices::ms_uiInstanceCount);
    // Only the text around the line number is compared, so that edits to OsServices.cpp do not
    // break the test.
    EXPECT_EQ(0u, output.find("kv5: (Error) OsServices.cpp(")) << output;
    EXPECT_NE(std::string::npos, output.find(") Assertion failed\n")) << output;

    // Destroying it neither counts down nor releases anything.
    failed.reset();
    EXPECT_EQ(0u, OsServices::ms_uiInstanceCount);
    EXPECT_EQ(0, SimPci_GetReleaseCount());

    SimPci_SetInitResult(1);
    {
        OsServices os(nullptr);
        EXPECT_TRUE(os.IsValid());
        EXPECT_EQ(1u, OsServices::ms_uiInstanceCount);
        // The failed attempt counts too: one failed call plus this successful one gives 2.
        EXPECT_EQ(2, SimPci_GetInitCount());
    }
    EXPECT_EQ(0u, OsServices::ms_uiInstanceCount);
    EXPECT_EQ(1, SimPci_GetReleaseCount());
}

TEST_F(OsServicesLifetimeTest, IoMapMapsPhysicalMemoryAndIoUnMapForgetsIt)
{
    uint8_t* backing = SimPci_AddMemoryRange(0x1000000, 0x10000);
    OsServices os(nullptr);
    for (int kind : {0, 1})
    {
        void* address = os.IoMap(0x1000F00, 0x200, kind);
        // The 0x200 bytes run from 0x1000F00 to 0x10010FF, so they start off a 4 KiB boundary and
        // cross one; the pointer must still carry the offset 0xF00.
        EXPECT_EQ(backing + 0xF00, address) << kind;
        EXPECT_EQ(1u, SimPci_GetMappingCount());
        EXPECT_EQ(1, os.IoUnMap(address, 0x200));
        EXPECT_EQ(0u, SimPci_GetMappingCount());
        EXPECT_EQ(0, os.IoUnMap(address, 0x200));
    }
    // This address lies outside the one range added above, which ends at 0x100FFFF.
    EXPECT_EQ(nullptr, os.IoMap(0x9000000, 0x100, 1));
}

} // namespace
