// Pixel-format lookups, plane and buffer layouts, sub-buffers and band splits.
#include <gtest/gtest.h>

#include <memory>

#include "XBuffer.h"
#include "XBufferMgr.h"

namespace XBufferTests
{
// Lets the tests keep codes as plain integers, so loops can count through them and values without
// a table entry can still be passed to the lookups.
tagLPixelFormat F(uint32_t code)
{
    return static_cast<tagLPixelFormat>(code);
}

// One run of codes that must give the same lookup results. Both ends are inclusive, so a single
// code is written with first equal to last.
struct SFormatRow
{
    uint32_t m_uiFirst;
    uint32_t m_uiLast;
    uint32_t m_uiBits;
    uint32_t m_uiPixelsPerGroup; // 0: no bytes-per-group entry
    uint32_t m_uiBytesPerGroup;
    // Checked against GetBitWidth, separately from the whole pixel size in m_uiBits: code 54 has
    // 32 bits per pixel but a bit width of 8.
    uint32_t m_uiBitWidth;
    int m_iColorSpace; // 0 none, 1 RGB, 2 YUV
};

// The per-plane format table, one row per run of codes with equal properties.
const SFormatRow sc_aoTable[] = {
    {2, 3, 1, 0, 0, 1, 0},
    {4, 6, 8, 1, 1, 8, 0},
    {8, 8, 8, 1, 1, 8, 0},
    {7, 7, 8, 1, 1, 4, 0},
    {9, 11, 8, 1, 1, 8, 2},
    {12, 14, 8, 1, 1, 8, 1},
    {15, 15, 10, 3, 4, 10, 0},
    {17, 17, 10, 3, 4, 10, 0},
    {16, 16, 10, 3, 4, 10, 2},
    {18, 23, 10, 3, 4, 10, 2},
    {24, 26, 10, 3, 4, 10, 1},
    {27, 28, 16, 1, 2, 8, 0},
    {29, 29, 16, 1, 2, 6, 1},
    {30, 30, 16, 1, 2, 5, 1},
    {31, 31, 16, 1, 2, 4, 1},
    {32, 32, 16, 1, 2, 16, 2},
    {33, 35, 16, 1, 2, 16, 0},
    {38, 38, 16, 1, 2, 16, 0},
    {39, 41, 16, 1, 2, 16, 2},
    {42, 44, 16, 1, 2, 16, 1},
    {45, 45, 16, 1, 2, 8, 2},
    {46, 47, 20, 3, 8, 10, 2},
    {48, 50, 32, 1, 4, 32, 0},
    {51, 51, 32, 1, 4, 24, 0},
    {52, 52, 32, 1, 4, 8, 1},
    {54, 54, 32, 1, 4, 8, 1},
    {53, 53, 32, 1, 4, 8, 2},
    {55, 56, 32, 1, 4, 8, 2},
    {57, 57, 32, 1, 4, 10, 1},
    {59, 59, 32, 1, 4, 10, 1},
    {61, 61, 32, 1, 4, 10, 1},
    {63, 63, 32, 1, 4, 10, 1},
    {58, 58, 32, 1, 4, 10, 2},
    {60, 60, 32, 1, 4, 10, 2},
    {62, 62, 32, 1, 4, 10, 2},
    {64, 64, 32, 1, 4, 10, 2},
    {65, 65, 32, 1, 4, 11, 1},
    {66, 66, 32, 1, 4, 9, 1},
    {68, 69, 32, 1, 4, 0, 0},
    {70, 70, 32, 1, 4, 16, 2},
    {71, 72, 64, 1, 8, 16, 1},
    {73, 73, 64, 1, 8, 16, 2},
    {0x2000024, 0x2000025, 16, 1, 2, 8, 2},
    {0x2000043, 0x2000043, 32, 1, 4, 16, 2},
};

TEST(XPlaneFormatTest, EveryCodeOfTheTableHasItsProperties)
{
    // Counts codes, not table rows, because it is incremented in the inner loop.
    int rows = 0;
    for (const SFormatRow& row : sc_aoTable)
    {
        for (uint32_t code = row.m_uiFirst; code <= row.m_uiLast; ++code, ++rows)
        {
            SCOPED_TRACE(code);
            EXPECT_EQ(row.m_uiBits, XPlane::GetBitPerPixel(F(code)));
            EXPECT_EQ(row.m_uiBitWidth, XPlane::GetBitWidth(F(code)));
            // 99 is a value no row uses, so the checks below can only pass if the lookup really
            // writes its outputs.
            uint32_t ppg = 99;
            uint32_t bpg = 99;
            if (row.m_uiPixelsPerGroup != 0)
            {
                EXPECT_EQ(1, XPlane::GetBytePerPixel(F(code), ppg, bpg));
                EXPECT_EQ(row.m_uiPixelsPerGroup, ppg);
                EXPECT_EQ(row.m_uiBytesPerGroup, bpg);
            }
            else
            {
                // The 1-bit formats are known but fail this lookup, and the call still sets pixels
                // per group to 1. Byte sizes for them come out as 0, so a 0 does not by itself
                // mean an unknown code.
                EXPECT_EQ(0, XPlane::GetBytePerPixel(F(code), ppg, bpg));
                EXPECT_EQ(1u, ppg);
                EXPECT_EQ(0u, XPlane::ComputeSizeInByte(F(code), 8));
            }
            // The colour space queries are members that depend on the plane's format, so a small
            // plane is set up for each code. The two checks also prove that no code reports both
            // RGB and YUV.
            XPlane plane;
            plane.Init(16, 1, 16, 0, F(code), 0);
            EXPECT_EQ(row.m_iColorSpace == 1 ? 1 : 0, plane.IsRgbColorSpace());
            EXPECT_EQ(row.m_iColorSpace == 2 ? 1 : 0, plane.IsYuvColorSpace());
        }
    }
    // The total catches a row that is dropped or a range that overlaps another, which the per-code
    // checks alone would not notice.
    EXPECT_EQ(72 - 3 + 3, rows); // codes 2 to 73 less 36, 37 and 67, plus the three chroma-kind-2 codes
}

TEST(XPlaneFormatTest, UnknownAndMultiPlaneCodesFailEveryLookup)
{
    // 36, 37 and 67 are 0x24, 0x25 and 0x43: they fail alone but are table entries once 0x2000000
    // is added. The reverse holds for 5, which is known alone and fails as 0x2000005, so that part
    // of the code cannot simply be masked off before the lookup.
    for (uint32_t code : {0u, 1u, 36u, 37u, 67u, 74u, 0x100u, 0x2000005u, 0x10000B0Au})
    {
        SCOPED_TRACE(code);
        // For an unknown code the outputs must keep the caller's values, unlike the 1-bit formats,
        // where pixels per group is overwritten.
        uint32_t ppg = 7;
        uint32_t bpg = 7;
        EXPECT_EQ(0u, XPlane::GetBitPerPixel(F(code)));
        EXPECT_EQ(0u, XPlane::GetBitWidth(F(code)));
        EXPECT_EQ(0, XPlane::GetBytePerPixel(F(code), ppg, bpg));
        EXPECT_EQ(7u, ppg);
        EXPECT_EQ(7u, bpg);
        EXPECT_EQ(0u, XPlane::ComputeSizeInByte(F(code), 100));
        EXPECT_EQ(0u, XPlane::ComputeSizeInPixel(F(code), 100));
    }
}

TEST(XPlaneFormatTest, SizesRoundToNearestAndNeverWrap)
{
    // Code 15 packs 3 pixels into 4 bytes. 1921 * 4 / 3 is 2561.33 and goes down to 2561, while
    // 1922 * 4 / 3 is 2562.67 and goes up to 2563. Back again, 2561 * 3 / 4 is 1920.75, which
    // gives 1921.
    EXPECT_EQ(2561u, XPlane::ComputeSizeInByte(F(15), 1921));
    EXPECT_EQ(2563u, XPlane::ComputeSizeInByte(F(15), 1922));
    EXPECT_EQ(1921u, XPlane::ComputeSizeInPixel(F(15), 2561));
    EXPECT_EQ(400u, XPlane::ComputeSizeInByte(F(54), 100));
    // 2^31 pixels of 4 bytes need 33 bits: refused instead of wrapping.
    EXPECT_EQ(0u, XPlane::ComputeSizeInByte(F(54), 0x80000000u));
    // The largest 32-bit result is still accepted; only a size beyond it is refused with 0.
    EXPECT_EQ(0xFFFFFFFFu, XPlane::ComputeSizeInByte(F(5), 0xFFFFFFFFu));
}

TEST(XPlaneTest, InitDecidesValidity)
{
    XPlane plane;
    // The pitch is passed in pixels and converted with the format's group: 128 pixels of 4 bytes
    // give 512, and the width of 100 gives 400.
    EXPECT_EQ(1, plane.Init(100, 10, 128, 0x1000, F(54), 3));
    EXPECT_EQ(400u, plane.m_uiWidthInBytes);
    EXPECT_EQ(512u, plane.m_uiPitchInBytes);
    EXPECT_EQ(3, plane.m_iLocation);
    EXPECT_EQ(0, plane.Init(100, 10, 99, 0, F(54), 0));  // pitch below width
    EXPECT_EQ(0, plane.Init(0, 10, 128, 0, F(54), 0));   // no width
    EXPECT_EQ(0, plane.Init(100, 0, 128, 0, F(54), 0));  // no height
    EXPECT_EQ(0, plane.Init(100, 10, 128, 0, F(0), 0));  // no format
    // Only code 0 counts as having no format. A valid plane can therefore have byte sizes of 0,
    // and code that divides by them or steps with them has to check.
    EXPECT_EQ(1, plane.Init(100, 10, 128, 0, F(67), 0)); // unknown format: valid, no byte sizes
    EXPECT_EQ(0u, plane.m_uiPitchInBytes);
}

TEST(XBufferTest, TwoPlaneHalfWidthLayout)
{
    // The top hex digit holds the plane count less one, the next the chroma layout, and the low
    // bytes the plane codes starting with plane 0: 0x0A is 10 and 0x0B is 11.
    const uint32_t format = 0x12000B0Au; // two planes, chroma layout 2, codes 10 and 11
    // The caller owns the returned buffer, hence the unique_ptr. The address is only a number for
    // the layout arithmetic; the test reads no memory through it.
    std::unique_ptr<XBuffer> buffer(XBufferMgr::CreateVideoBuffer(0x100000, 100, 10, F(format), nullptr, nullptr));
    ASSERT_NE(nullptr, buffer);
    EXPECT_EQ(2u, buffer->m_uiPlaneCount);
    EXPECT_EQ(2u, buffer->m_uiChromaKind);
    EXPECT_EQ(1, buffer->m_bIsValid);
    EXPECT_EQ(XBuffer::eVideo, buffer->m_eType);
    EXPECT_EQ(128u, buffer->m_aoPlanes[0].m_uiPitch);
    // The second plane is only 50 pixels wide but keeps the 128 pitch of the first.
    EXPECT_EQ(128u, buffer->m_aoPlanes[1].m_uiPitch);
    EXPECT_EQ(F(10), buffer->m_aoPlanes[0].m_eFormat);
    EXPECT_EQ(F(11), buffer->m_aoPlanes[1].m_eFormat);
    EXPECT_EQ(50u, buffer->m_aoPlanes[1].m_uiWidth);
    EXPECT_EQ(10u, buffer->m_aoPlanes[1].m_uiHeight);
    // The second plane starts right after the first: 128 bytes of pitch times 10 rows is 1280.
    EXPECT_EQ(0x100000u + 1280u, buffer->m_aoPlanes[1].m_uiAddress);
}

TEST(XBufferTest, ChromaKindAndPlaneLimits)
{
    XPlane plane;
    // A single-plane code can carry a chroma kind too, here the 2 in 0x2000024.
    plane.Init(16, 16, 32, 0, F(0x2000024), 0);
    XBuffer kind2(&plane, 1, 16, 16, F(0x2000024), 0, XBuffer::eVideo, 0, nullptr, nullptr);
    EXPECT_EQ(2u, kind2.m_uiChromaKind);
    EXPECT_EQ(1, kind2.m_bIsValid);

    XPlane planes[3];
    XBuffer layout3(planes, 2, 16, 16, F(0x13000B0A), 0, XBuffer::eVideo, 0, nullptr, nullptr);
    EXPECT_EQ(0, layout3.m_bIsValid); // chroma layout 3 is laid out but not valid

    XPlane many[5];
    // Four planes are over the limit, while three are accepted elsewhere in these tests. The
    // constructor cannot return a failure, so it leaves a plane count of 0 and an invalid buffer;
    // the manager returns null for such a format instead.
    XBuffer tooMany(many, 4, 16, 16, F(0x30000000), 0, XBuffer::eVideo, 0, nullptr, nullptr);
    EXPECT_EQ(0u, tooMany.m_uiPlaneCount);
    EXPECT_EQ(0, tooMany.m_bIsValid);
    EXPECT_EQ(nullptr, XBufferMgr::CreateVideoBuffer(0, 16, 16, F(0x30010203), nullptr, nullptr));
}

TEST(XBufferTest, CopyIsNeverManaged)
{
    // These locals only lend their addresses as distinct markers, so the checks can tell whose
    // pointer ended up where.
    int managed = 0;
    int userA = 0;
    int userB = 0;
    std::unique_ptr<XBuffer> source(XBufferMgr::CreateLinearBuffer(0x4000, 64, &managed, &userA));
    XBuffer copy;
    // Set before the assignment, to show that the assignment leaves the target's own user data in
    // place.
    copy.m_pvUserData = &userB;
    copy = *source;
    EXPECT_EQ(nullptr, copy.m_pvManagerData);
    EXPECT_EQ(&userB, copy.m_pvUserData);
    // Equality has to ignore the user data, since the copy holds userB and the source was created
    // with userA.
    EXPECT_TRUE(copy == *source);
    EXPECT_EQ(XBuffer::eLinear, copy.m_eType);
    EXPECT_EQ(F(5), copy.m_eFormat);
    EXPECT_EQ(1u, copy.m_uiHeight);
}

TEST(XBufferTest, SubBufferOfAFourTwoZeroBufferHalvesTheChromaOffsets)
{
    const uint32_t format = 0x11000B0Au; // two planes, chroma layout 1 (half width and height)
    std::unique_ptr<XBuffer> buffer(XBufferMgr::CreateVideoBuffer(0x200000, 64, 32, F(format), nullptr, nullptr));
    ASSERT_NE(nullptr, buffer);
    const XPlane luma = buffer->m_aoPlanes[0];
    const XPlane chroma = buffer->m_aoPlanes[1];
    XBuffer sub;
    // The arguments are left, top, right and bottom, with right and bottom exclusive: 40 - 8 gives
    // a width of 32 and 20 - 4 a height of 16.
    ASSERT_EQ(1, buffer->CreateSubBuffer(8, 4, 40, 20, sub));
    EXPECT_EQ(32u, sub.m_uiWidth);
    EXPECT_EQ(16u, sub.m_uiHeight);
    EXPECT_EQ(luma.m_uiAddress + 8 + 4 * 64, sub.m_aoPlanes[0].m_uiAddress);
    // Both offsets are halved before the pitch is applied: 8 / 2 is 4 bytes across and 4 / 2 is 2
    // rows of 64, 132 bytes in all. Luma moves by 8 + 4 * 64, or 264.
    EXPECT_EQ(chroma.m_uiAddress + 4 + 2 * 64, sub.m_aoPlanes[1].m_uiAddress);
    EXPECT_EQ(16u, sub.m_aoPlanes[1].m_uiWidth);
    EXPECT_EQ(8u, sub.m_aoPlanes[1].m_uiHeight);
    EXPECT_EQ(nullptr, sub.m_pvManagerData);
}

TEST(XBufferTest, SubBufferBoundsAndLinearPitch)
{
    std::unique_ptr<XBuffer> video(XBufferMgr::CreateVideoBuffer(0, 100, 10, F(54), nullptr, nullptr));
    XBuffer sub;
    // An empty height is accepted while an empty width is refused below, so success does not
    // guarantee that the sub-buffer has any rows.
    EXPECT_EQ(1, video->CreateSubBuffer(10, 5, 20, 5, sub)); // top == bottom: height 0
    EXPECT_EQ(0u, sub.m_uiHeight);
    // The width of 20 - 10 pixels at 4 bytes each.
    EXPECT_EQ(40u, sub.m_aoPlanes[0].m_uiWidthInBytes);
    EXPECT_EQ(0, video->CreateSubBuffer(10, 0, 10, 5, sub)); // left == right
    EXPECT_EQ(0, video->CreateSubBuffer(0, 0, 101, 5, sub)); // past the width
    EXPECT_EQ(0, video->CreateSubBuffer(0, 0, 10, 11, sub)); // past the height

    std::unique_ptr<XBuffer> linear(XBufferMgr::CreateLinearBuffer(0x1000, 256, nullptr, nullptr));
    ASSERT_EQ(1, linear->CreateSubBuffer(16, 0, 80, 1, sub));
    EXPECT_EQ(0x1010u, sub.m_aoPlanes[0].m_uiAddress);
    // The pitch of a linear sub-buffer shrinks to its own width, 80 - 16, instead of staying at
    // the parent's value.
    EXPECT_EQ(64u, sub.m_aoPlanes[0].m_uiPitch);
    EXPECT_EQ(64u, sub.m_aoPlanes[0].m_uiPitchInBytes);
}

TEST(XBufferTest, SubBufferOfAPlaneWithoutGroupIsRefused)
{
    XPlane plane;
    plane.Init(64, 4, 64, 0, F(2), 0); // 1-bit format: no bytes-per-group entry
    XBuffer bits(&plane, 1, 64, 4, F(2), 0, XBuffer::eVideo, 0, nullptr, nullptr);
    XBuffer sub;
    // The rectangle lies well inside the 64 by 4 buffer, so the refusal does not come from the
    // bounds. Without a bytes-per-group entry there is no byte offset for the left edge.
    EXPECT_EQ(0, bits.CreateSubBuffer(8, 0, 16, 2, sub));
}

TEST(XBufferTest, ColorSpaceAndDepth)
{
    std::unique_ptr<XBuffer> rgb(XBufferMgr::CreateVideoBuffer(0, 16, 16, F(54), nullptr, nullptr));
    std::unique_ptr<XBuffer> yuv(XBufferMgr::CreateVideoBuffer(0, 16, 16, F(0x11000B0A), nullptr, nullptr));
    std::unique_ptr<XBuffer> none(XBufferMgr::CreateVideoBuffer(0, 16, 16, F(5), nullptr, nullptr));
    EXPECT_EQ(1, rgb->GetColorSpace());
    EXPECT_EQ(2, yuv->GetColorSpace());
    EXPECT_EQ(0, none->GetColorSpace());
    // Planes 0 and 2 disagree: the first wins.
    std::unique_ptr<XBuffer> mixed(XBufferMgr::CreateVideoBuffer(0, 16, 16, F(0x200C0B0A), nullptr, nullptr));
    // The low bytes give planes 10, 11 and 12. Code 10 is YUV and code 12 is RGB, so the answer is
    // 2.
    EXPECT_EQ(2, mixed->GetColorSpace());

    // The depth is a class index, not a bit count: a bit width of 8 gives 0, 10 gives 1 and 16
    // gives 3.
    EXPECT_EQ(1u, XBuffer::GetColorDepth(F(16)));
    EXPECT_EQ(3u, XBuffer::GetColorDepth(F(42)));
    EXPECT_EQ(0u, XBuffer::GetColorDepth(F(54)));
    EXPECT_EQ(10u, XBuffer::GetMaxBitWidth(F(0x10001005))); // planes 5 (8 bits) and 16 (10 bits)
}

TEST(XPlaneTest, HeightSpliterClampsTheLastBand)
{
    XPlane source;
    source.Init(1920, 1080, 1920, 0x1000000, F(54), 0);
    XPlane bands[4];
    uint32_t produced = 99;
    // The arguments after the source are the tallest band allowed and the multiple that band
    // heights must keep. 1080 splits into 512, 512 and a remainder of 56, which need not be a
    // multiple of 16.
    ASSERT_EQ(1, XPlane::HeightSpliter(source, 512, 16, bands, 4, produced));
    ASSERT_EQ(3u, produced);
    EXPECT_EQ(512u, bands[0].m_uiHeight);
    EXPECT_EQ(512u, bands[1].m_uiHeight);
    EXPECT_EQ(56u, bands[2].m_uiHeight);
    // Each band starts a whole number of rows further on, at 1920 * 4 = 7680 bytes per row.
    EXPECT_EQ(0x1000000u + 512u * 7680u, bands[1].m_uiAddress);
    EXPECT_EQ(0x1000000u + 1024u * 7680u, bands[2].m_uiAddress);

    // A band limit that is not a multiple rounds down to one.
    ASSERT_EQ(1, XPlane::HeightSpliter(source, 500, 16, bands, 4, produced));
    ASSERT_EQ(3u, produced);
    // 500 holds 31 whole multiples of 16, which is 496. Two such bands cover 992 rows and leave 88
    // for the last.
    EXPECT_EQ(496u, bands[0].m_uiHeight);
    EXPECT_EQ(88u, bands[2].m_uiHeight);
}

TEST(XPlaneTest, HeightSpliterEdges)
{
    XPlane source;
    source.Init(64, 100, 64, 0, F(5), 0);
    XPlane bands[2];
    uint32_t produced = 99;
    // Success with no bands produced means the caller should go on using the source plane itself;
    // the band array holds nothing to use.
    EXPECT_EQ(1, XPlane::HeightSpliter(source, 100, 16, bands, 2, produced)); // fits: nothing to split
    EXPECT_EQ(0u, produced);
    EXPECT_EQ(0, XPlane::HeightSpliter(source, 32, 16, nullptr, 2, produced));
    EXPECT_EQ(0, XPlane::HeightSpliter(source, 32, 16, bands, 0, produced));
    // 100 rows split into 32, 32, 32 and 4. Too small an array fails the whole call instead of
    // returning the bands that fit.
    EXPECT_EQ(0, XPlane::HeightSpliter(source, 32, 16, bands, 2, produced)); // needs 4 bands
}

} // namespace XBufferTests
