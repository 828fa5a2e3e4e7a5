// Device objects: valid flag, type, reset dependencies, default reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "XDev.h"

namespace
{

// The tests share one helper, which turns captured standard output into a number of assertion
// reports. A reported assertion doesn't end the process here, so a test can capture the output
// around a call, count the reports and go on to check the state the call left behind.
class XDevTest : public testing::Test
{
protected:
    static int CountReports(const std::string& out)
    {
        int count = 0;
        for (size_t at = out.find("Assertion failed"); at != std::string::npos;
             at = out.find("Assertion failed", at + 1))
            ++count;
        return count;
    }
};

TEST_F(XDevTest, FreshDeviceIsValidTypedAndHasNoDependencies)
{
    const XDev::EType types[] = {XDev::eTypePixClock, XDev::eTypeEncoder,         XDev::eTypeCoreInit,
                                 XDev::eTypeHmc,      XDev::eTypeDecoderStdp4020, XDev::eTypeGenlockEngine};
    const unsigned int values[] = {0, 4, 14, 25, 253, 255};
    // Entry i of both arrays belongs together, and the bound comes from values alone, so a new
    // type needs its number at the same position.
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
    {
        XDev device(types[i]);
        EXPECT_EQ(1, device.m_bIsValid);
        EXPECT_EQ(1, device.IsValid());
        EXPECT_EQ(values[i], static_cast<unsigned int>(device.GetType()));
        EXPECT_EQ(0, device.GetResetDependancies().GetCount());
    }
    EXPECT_EQ(4u, sizeof(XDev::EType));
}

TEST_F(XDevTest, DefaultResetSucceedsForAnyMode)
{
    XDev device(XDev::eTypeCrtc);
    // Binding to the base class shows that validity can be queried through XObject as well.
    XObject& object = device;
    EXPECT_EQ(1, object.IsValid());
    for (int mode : {0, 1, -1, 12345})
        EXPECT_EQ(LStatus_OK, device.Reset(mode)) << mode;
}

TEST_F(XDevTest, DependenciesKeepOrderAndARepeatIsReportedButAdded)
{
    // Allocated on the heap so that it can be destroyed while the two devices it refers to are
    // still alive.
    XDev* hmc = new XDev(XDev::eTypeHmc);
    XDev coreInit(XDev::eTypeCoreInit);
    XDev flash(XDev::eTypeEeprom);

    testing::internal::CaptureStdout();
    hmc->AddResetDependancy(coreInit);
    hmc->AddResetDependancy(flash);
    std::string quiet = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, CountReports(quiet));

    testing::internal::CaptureStdout();
    // The second coreInit yields one report but is still appended, which gives three entries with
    // coreInit at 0 and 2.
    hmc->AddResetDependancy(coreInit);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, CountReports(out));

    const XDev::CXDevArray& list = hmc->GetResetDependancies();
    ASSERT_EQ(3, list.GetCount());
    // Comparing addresses proves that the list refers to the caller's own devices rather than to
    // copies.
    EXPECT_EQ(&coreInit, list[0]);
    EXPECT_EQ(&flash, list[1]);
    EXPECT_EQ(&coreInit, list[2]);

    // Deleting a device leaves its dependencies alone.
    delete hmc;
    EXPECT_EQ(1, coreInit.IsValid());
    EXPECT_EQ(XDev::eTypeCoreInit, coreInit.GetType());
    EXPECT_EQ(0, coreInit.GetResetDependancies().GetCount());
}

} // namespace
