// Pixel-format queries of the stand-in board library answer, plane by plane,
// what the device layer's per-plane table gives for every code the server
// translates.
#include <gtest/gtest.h>

#include "AurivoxStandIn.h"
#include "XBuffer.h"

namespace
{
const uint32_t kServerCodes[] = {
    54,         52,         56,         53,         0x02000024, 0x02000025, 0x11002D09, 0x12002D09, 0x10002D09,
    0x210B0A09, 0x210A0B09, 0x220B0A09, 0x200B0A09, 57,         61,         59,         63,         58,
    62,         60,         64,         0x10002E15, 0x12002E15, 0x11002E15, 0x13002E15, 0x10002F12, 0x12002F12,
    0x11002F12, 0x13002F12, 0x200E0D0C,
};

TEST(StandInPixelFormatTest, EveryTranslatedCodeAnswersThePerPlaneTable)
{
    for (uint32_t code : kServerCodes)
    {
        const auto format = static_cast<tagLPixelFormat>(code);
        for (uint32_t plane = 0; plane < XBuffer::GetPlaneCount(format); ++plane)
        {
            SCOPED_TRACE(testing::Message() << std::hex << code << " plane " << plane);
            const tagLPixelFormat planeCode = XBuffer::GetPlaneFormat(format, plane);
            uint32_t pixels = 0;
            uint32_t bytes = 0;
            // Fills pixels and bytes by reference; only pixels is compared, as the size is checked
            // in bits.
            XPlane::GetBytePerPixel(planeCode, pixels, bytes);
            EXPECT_EQ(XPlane::GetBitPerPixel(planeCode), LPixelFormat_GetBpp(format, plane));
            EXPECT_EQ(pixels, LPixelFormat_GetNbPixelsPerColorUnit(format, plane));
            // Without these two checks, a code unknown to both sides would pass as 0 equal to 0.
            EXPECT_NE(0u, LPixelFormat_GetBpp(format, plane));
            EXPECT_NE(0u, LPixelFormat_GetNbPixelsPerColorUnit(format, plane));
        }
    }
}

TEST(StandInPixelFormatTest, NamedCodes)
{
    const auto yuyv = static_cast<tagLPixelFormat>(0x02000025);
    EXPECT_EQ(16u, LPixelFormat_GetBpp(yuyv, 0));
    EXPECT_EQ(1u, LPixelFormat_GetNbPixelsPerColorUnit(yuyv, 0));
    // Plane 1 of 0x11002D09 is the code 0x2D.
    const auto nv12 = static_cast<tagLPixelFormat>(0x11002D09);
    // The two planes must differ in size, which shows that the plane argument is not ignored.
    const auto chroma = static_cast<tagLPixelFormat>(0x2D);
    EXPECT_EQ(XPlane::GetBitPerPixel(chroma), LPixelFormat_GetBpp(nv12, 1));
    EXPECT_NE(LPixelFormat_GetBpp(nv12, 0), LPixelFormat_GetBpp(nv12, 1));
    // A plane the code does not have gives 0.
    EXPECT_EQ(0u, LPixelFormat_GetBpp(nv12, 2));
    // Planes count from 0, so 2 is the first index past this code's two planes.
    EXPECT_EQ(0u, LPixelFormat_GetNbPixelsPerColorUnit(nv12, 2));
}
} // namespace

// Code 56 answers 32 bits by itself and 16 under the override, while code 54 stays at 32. Setting
// 0 removes the override, and this has to happen before the test ends because the setting is not
// tied to it.
TEST(StandInPixelFormatTest, AnOverrideChangesOnlyTheAnswerOfItsCode)
{
    const auto code = static_cast<tagLPixelFormat>(56);
    const auto other = static_cast<tagLPixelFormat>(54);
    AurivoxStandIn_SetBppOverride(code, 16);
    EXPECT_EQ(16u, LPixelFormat_GetBpp(code, 0));
    EXPECT_EQ(32u, LPixelFormat_GetBpp(other, 0));
    AurivoxStandIn_SetBppOverride(code, 0);
    EXPECT_EQ(32u, LPixelFormat_GetBpp(code, 0));
}
