// Pixel format to Kv5 surface mode, FPGA surface format and location.
#include <gtest/gtest.h>

#include <string>

#include "XKv5Enums.h"

namespace
{

TEST(XKv5Enums, SurfaceMode)
{
    const struct
    {
        uint32_t m_uiFormat;
        unsigned int m_uiMode;
    } cases[] = {{4, 1}, {5, 1}, {33, 2}, {34, 2}, {48, 3}, {49, 3}, {6, 8}, {35, 8}, {52, 8}, {0x21000404, 8}};
    // Six of the formats map to modes 1 to 3 in pairs; the others, including the large value
    // 0x21000404, fall back to 8.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiFormat);
        EXPECT_EQ(c.m_uiMode, XKv5Enums::GetSrfMode(static_cast<tagLPixelFormat>(c.m_uiFormat)));
    }
}

TEST(XKv5Enums, FpgaSurfaceFormat)
{
    const struct
    {
        unsigned int m_uiBits;
        unsigned int m_uiCode;
    } cases[] = {{8, 10}, {10, 76}, {16, 130}, {20, 84}, {32, 258}, {64, 458}};
    for (const auto& c : cases)
        EXPECT_EQ(c.m_uiCode, XKv5Enums::GetFpgaSrfFormat(c.m_uiBits)) << c.m_uiBits;

    // An unsupported size prints an assertion message to stdout and still returns, so the caller
    // receives 511, all nine bits of the format field set. The capture has to begin before the
    // call.
    for (unsigned int bits : {0u, 1u, 24u})
    {
        testing::internal::CaptureStdout();
        EXPECT_EQ(511u, XKv5Enums::GetFpgaSrfFormat(bits));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Assertion failed"));
    }
}

TEST(XKv5Enums, SurfaceLocation)
{
    EXPECT_EQ(2u, XKv5Enums::GetSrfLoc(0));
    EXPECT_EQ(0u, XKv5Enums::GetSrfLoc(1));
    // Location 0 alone gives code 2; a negative value is treated like 1.
    EXPECT_EQ(0u, XKv5Enums::GetSrfLoc(-1));
}

} // namespace
