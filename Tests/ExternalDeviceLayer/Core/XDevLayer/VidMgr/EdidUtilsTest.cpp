/*
 * Checks the CEdidUtils helpers for block checksums, for converting an 18-byte detailed descriptor
 * into a timing, and for the hex dump. The input is either a complete base block or a known 1080p
 * descriptor, and the tests patch single bytes of a copy to reach high bits, interlace and
 * refusals. Expected values are worked out by hand from the patched bytes. Refused calls are also
 * checked for leaving the caller's output as it was.
 */
#include <gtest/gtest.h>

#include "CEdidUtils.h"
#include "CVidParamTiming.h"
#include "EdidTestBuilder.h"

namespace
{
CEdidUtils::SEdidDetailedRaw Descriptor1080p()
{
    CEdidUtils::SEdidDetailedRaw o;
    EdidTest_Put1080p(o.m_aucData);
    return o;
}
} // namespace

TEST(EdidUtils, ChecksumOfABlock)
{
    std::vector<unsigned char> a = EdidTest_Base();
    EXPECT_EQ(CEdidUtils::Is8BitsChecksumValid(128, a.data()), 1);
    // The checksum byte brings the sum of the block to 0 modulo 256, so computing it over the
    // first 127 bytes must reproduce byte 127.
    EXPECT_EQ(CEdidUtils::Compute8BitsChecksum(127, a.data()), a[127]);
    for (unsigned int i : {0u, 8u, 0x7Eu, 127u})
    {
        std::vector<unsigned char> b = a;
        // Flipping the lowest bit moves the sum by exactly 1, so it can no longer be 0 modulo 256,
        // wherever the byte lies.
        b[i] ^= 0x01;
        EXPECT_EQ(CEdidUtils::Is8BitsChecksumValid(128, b.data()), 0) << i;
    }
    // No bytes sum to 0, which counts as valid; a null pointer with a length above 0 is refused.
    EXPECT_EQ(CEdidUtils::Is8BitsChecksumValid(0, a.data()), 1);
    EXPECT_EQ(CEdidUtils::Is8BitsChecksumValid(1, nullptr), 0);
    EXPECT_EQ(CEdidUtils::Compute8BitsChecksum(0, a.data()), 0);
}

TEST(EdidUtils, Detailed1080p)
{
    CLVidParamTiming o;
    ASSERT_EQ(CEdidUtils::ConvertDetailedDescriptorToVidParam(Descriptor1080p(), &o), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
    EXPECT_EQ(o.GetVerticalActive(), 1080u);
    EXPECT_EQ(o.GetPixelClockInKiloHz(), 148500u);
    EXPECT_EQ(o.GetHorizontalFrontPorch(), 88u);
    EXPECT_EQ(o.GetHorizontalSync(), 44u);
    EXPECT_EQ(o.GetHorizontalBackPorch(), 148u);
    EXPECT_EQ(o.GetVerticalFrontPorch(), 4u);
    EXPECT_EQ(o.GetVerticalSync(), 5u);
    EXPECT_EQ(o.GetVerticalBackPorch(), 36u);
    EXPECT_EQ(o.IsHorizontalPolarityPositive(), 1);
    EXPECT_EQ(o.IsVerticalPolarityPositive(), 1);
    EXPECT_EQ(o.GetHorizontalRateInKiloHz(), 68u); // 67.5 kHz stored rounded
    // The totals are 2200 by 1125, so 148,500 kHz / 2200 = 67.5 kHz, and 67.5 kHz / 1125 = 60 Hz.
    EXPECT_EQ(o.GetVerticalRateInHz(), 60u);
    EXPECT_EQ(o.IsInterlaced(), 0);
    EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Unclassified);
}

TEST(EdidUtils, DetailedHighBitsAndInterlace)
{
    CEdidUtils::SEdidDetailedRaw oRaw = Descriptor1080p();
    oRaw.m_aucData[6] = 0xFF; // room for the larger vertical porches
    // Byte 10 holds the low four bits of front porch and sync, byte 11 their upper two: 3 * 16 + 1
    // = 49 for both. Together they need 98 lines of blanking, more than the 45 of plain 1080p.
    oRaw.m_aucData[10] = 0x11;
    oRaw.m_aucData[11] = 0x0F;
    CLVidParamTiming o;
    ASSERT_EQ(CEdidUtils::ConvertDetailedDescriptorToVidParam(oRaw, &o), 1);
    EXPECT_EQ(o.GetVerticalFrontPorch(), 49u);
    EXPECT_EQ(o.GetVerticalSync(), 49u);

    // 1080i: 540 lines per field, 22.5 lines of blank per field.
    oRaw = Descriptor1080p();
    // The high nibble of byte 7 supplies the upper bits: 0x200 + 0x1C = 540 lines per field, which
    // the conversion doubles to 1080.
    oRaw.m_aucData[5] = 0x1C; // 540
    oRaw.m_aucData[6] = 0x16; // 22
    oRaw.m_aucData[7] = 0x20;
    oRaw.m_aucData[10] = 0x25; // front porch 2, sync 5
    // Bit 7 is the interlace flag.
    oRaw.m_aucData[17] = 0x9E;
    ASSERT_EQ(CEdidUtils::ConvertDetailedDescriptorToVidParam(oRaw, &o), 1);
    EXPECT_EQ(o.IsInterlaced(), 1);
    EXPECT_EQ(o.GetVerticalActive(), 1080u);
    EXPECT_EQ(o.GetVerticalFrontPorch(), 2u);
    EXPECT_EQ(o.GetVerticalSync(), 5u);
    // Vertical blanking stays per field: 22 - 2 - 5 = 15.
    EXPECT_EQ(o.GetVerticalBackPorch(), 15u);
}

TEST(EdidUtils, DescriptorsThatAreNoTiming)
{
    struct SCase
    {
        const char* pszName;
        unsigned int uiByte;
        unsigned char ucValue;
    };
    const SCase aoCases[] = {
        {"clock 0", 0, 0x00},
        {"h active 0", 2, 0x00},
        {"h blank < sync + porch", 3, 0x80},
        {"v blank < sync + porch", 6, 0x08},
    };
    for (const SCase& c : aoCases)
    {
        CEdidUtils::SEdidDetailedRaw oRaw = Descriptor1080p();
        oRaw.m_aucData[c.uiByte] = c.ucValue;
        // The clock spans bytes 0 and 1, so both must be 0 for this case.
        if (c.uiByte == 0)
            oRaw.m_aucData[1] = 0;
        // The upper four bits of the active width sit in the high nibble of byte 4; left in place
        // they would keep the width above 0.
        if (c.uiByte == 2)
            oRaw.m_aucData[4] &= 0x0F;
        if (c.uiByte == 3)
            oRaw.m_aucData[4] &= 0xF0; // blank 128 < 88 + 44
        CLVidParamTiming o;
        // The 7 is a marker: if it survives, the refused conversion did not write to the output.
        o.SetHorizontalActive(7);
        EXPECT_EQ(CEdidUtils::ConvertDetailedDescriptorToVidParam(oRaw, &o), 0) << c.pszName;
        EXPECT_EQ(CEdidUtils::ConvertDetailedDescriptorToVidParam(oRaw, nullptr), 0) << c.pszName;
        EXPECT_EQ(o.GetHorizontalActive(), 7u) << c.pszName;
    }
}

TEST(EdidUtils, HexDump)
{
    std::vector<unsigned char> a = EdidTest_Base();
    CMArrayString oLines;
    ASSERT_EQ(CEdidUtils::GetFormatedEdidDataStrings(128, a.data(), oLines, "> "), 1);
    // Ten bytes fit on a row, so 128 bytes take 13 rows; three heading lines and two closing lines
    // make 18.
    ASSERT_EQ(oLines.GetCount(), 18);
    EXPECT_STREQ(oLines[0], "> 128 BYTES OF EDID CODE:");
    EXPECT_STREQ(oLines[1], ">        0  1  2  3  4  5  6  7  8  9");
    EXPECT_STREQ(oLines[2], ">      ______________________________");
    EXPECT_STREQ(oLines[3], "> 000 | 00 FF FF FF FF FF FF 00 4C 2D");
    EXPECT_STREQ(oLines[4], "> 010 | 00 00 00 00 00 00 00 00 01 03");
    char szLast[64];
    // The last row starts at byte 120 and ends with the checksum, which is taken from the block
    // instead of being written out here.
    snprintf(szLast, sizeof(szLast), "> 120 | 00 00 00 00 00 00 00 %02X", a[127]);
    EXPECT_STREQ(oLines[15], szLast);
    EXPECT_STREQ(oLines[16], "> ");
    EXPECT_STREQ(oLines[17], "> Real Buffer Size: 128 Bytes");

    const unsigned char auc5[5] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(CEdidUtils::GetFormatedEdidDataStrings(5, auc5, oLines, "# "), 1);
    // The array is refilled and not appended to: 3 + 1 + 2 lines remain, although it held 18
    // before.
    ASSERT_EQ(oLines.GetCount(), 6);
    EXPECT_STREQ(oLines[0], "# 128 BYTES OF EDID CODE:");
    EXPECT_STREQ(oLines[3], "# 000 | 00 FF FF FF FF");
    EXPECT_STREQ(oLines[4], "# ");
    EXPECT_STREQ(oLines[5], "# Real Buffer Size: 5 Bytes");

    std::vector<unsigned char> b(256, 0xAB);
    ASSERT_EQ(CEdidUtils::GetFormatedEdidDataStrings(256, b.data(), oLines, ""), 1);
    EXPECT_EQ(oLines.GetCount(), 3 + 26 + 2);
    // Row 250 is the 26th, at index 3 + 25 = 28, and holds the remaining six bytes.
    EXPECT_STREQ(oLines[28], "250 | AB AB AB AB AB AB");

    EXPECT_EQ(CEdidUtils::GetFormatedEdidDataStrings(0, auc5, oLines, ""), 0);
    EXPECT_EQ(CEdidUtils::GetFormatedEdidDataStrings(5, nullptr, oLines, ""), 0);
    // Both refused calls leave the 31 lines of the previous dump in place.
    EXPECT_EQ(oLines.GetCount(), 31);
}
