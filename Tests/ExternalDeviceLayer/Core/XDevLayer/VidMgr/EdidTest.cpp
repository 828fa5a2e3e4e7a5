// CEdid and its base block on hand-built EDIDs.
#include <gtest/gtest.h>

#include "CEdid.h"
#include "CEdidExtBlockCEA861.h"
#include "CEdidExtBlockDisplayID.h"
#include "EdidTestBuilder.h"
#include "MFCTypesTestSupport.h"

#include <string>

namespace
{
// Entry i goes to bytes 0x26 + 2i and 0x27 + 2i, so at most eight entries fit before the
// descriptors start at 0x36. Entries not given keep what the base block had. Sealing comes last,
// after the bytes are in place, so a caller that edits other bytes first, such as the revision,
// needs no seal of its own.
void SetStandard(std::vector<unsigned char>& a, std::vector<std::pair<unsigned char, unsigned char>> aoEntries)
{
    for (size_t i = 0; i < aoEntries.size(); i++)
    {
        a[0x26 + 2 * i] = aoEntries[i].first;
        a[0x27 + 2 * i] = aoEntries[i].second;
    }
    EdidTest_Seal(a.data());
}

// Fills one of the four 18-byte descriptor slots, 0 to 3, that start at 0x36; slot 2 starts at
// 0x36 + 36 = 0x5A. The tag sits in byte 3 and the text in bytes 5 to 17, padded with spaces. The
// text may have at most 13 characters, since a longer one would run into the next slot. No
// terminating null is copied, so a text that should end early must bring its own newline.
void SetText(std::vector<unsigned char>& a, unsigned int uiSlot, unsigned char ucTag, const char* pszText)
{
    unsigned char* d = a.data() + 0x36 + 18 * uiSlot;
    memset(d, 0, 18);
    d[3] = ucTag;
    memset(d + 5, 0x20, 13);
    memcpy(d + 5, pszText, strlen(pszText));
    EdidTest_Seal(a.data());
}
} // namespace

TEST(Edid, SetEdidBufferAcceptsAndRefuses)
{
    CEdid oEdid;
    std::vector<unsigned char> a = EdidTest_Base();
    EXPECT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    EXPECT_EQ(oEdid.GetSize(), 128u);
    // A null buffer counts as a successful clear, whatever size is passed with it, and drops the
    // EDID held before.
    EXPECT_EQ(oEdid.SetEdidBuffer(nullptr, 128), 1);
    EXPECT_EQ(oEdid.GetSize(), 0u);

    // Size not a multiple of 128: nothing kept.
    std::vector<unsigned char> b = EdidTest_Join({a, std::vector<unsigned char>(10, 0)});
    // 138 is 128 + 10, one whole block and a fragment. Unlike the bad header below, this leaves no
    // raw bytes to hand out.
    EXPECT_EQ(oEdid.SetEdidBuffer(b.data(), 138), 0);
    EXPECT_EQ(oEdid.GetSize(), 0u);
    unsigned char aucOut[256];
    EXPECT_EQ(oEdid.GetEdidBuffer(256, aucOut), 0u);

    // Bad header: refused, the raw bytes still kept.
    std::vector<unsigned char> c = a;
    // Byte 7 is the last byte of the fixed eight-byte header, which ends in 0x00.
    c[7] = 0xFF;
    EXPECT_EQ(oEdid.SetEdidBuffer(c.data(), 128), 0);
    EXPECT_EQ(oEdid.GetSize(), 0u);
    // GetSize is 0 for both objects, so the comparison with a second object fed the same bytes is
    // what looks at the refused data.
    CEdid oSame;
    oSame.SetEdidBuffer(c.data(), 128);
    EXPECT_EQ(oEdid == oSame, 1);

    // A wrong checksum is accepted; only IsChecksumValid tells.
    std::vector<unsigned char> d = a;
    // One flipped bit without a new seal leaves the block's byte sum wrong while the header stays
    // intact.
    d[0x20] ^= 1;
    EXPECT_EQ(oEdid.SetEdidBuffer(d.data(), 128), 1);
    EXPECT_EQ(oEdid.IsChecksumValid(), 0);
    EXPECT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    EXPECT_EQ(oEdid.IsChecksumValid(), 1);
    // oSame still holds the bytes with the bad header, so equality must now fail; this shows that
    // the comparison is not true for just any pair.
    EXPECT_EQ(oEdid == oSame, 0);
}

TEST(Edid, UnrecognisedMiddleBlockIsSkippedButKept)
{
    // 0x42 is a video data block with two codes: 0x90 is VIC 16 with the native bit 0x80 set, 0x04
    // is VIC 4 without it. The second argument asks for one detailed timing, which the detailed
    // count below relies on.
    std::vector<unsigned char> oCea1 = EdidTest_Cea({0x42, 0x90, 0x04}, 1);
    std::vector<unsigned char> oUnknown(128, 0x55);
    std::vector<unsigned char> oCea2 = EdidTest_Cea({0x41, 0x10}, 0);
    // The base block announces three extensions, so the unknown one lies between two that are
    // parsed. A parser that stopped at the first unknown block would lose oCea2.
    std::vector<unsigned char> a = EdidTest_Join({EdidTest_Base(3), oCea1, oUnknown, oCea2});
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 512), 1);
    // GetBlockCount counts parsed extensions without the base block, and GetSize covers the base
    // block plus those: 3 * 128 = 384. The raw copy below is still 512 bytes, so the two sizes
    // must not be used for each other.
    EXPECT_EQ(oEdid.GetBlockCount(), 2u);
    EXPECT_EQ(oEdid.GetSize(), 384u);
    // The bytes as received, all four blocks.
    std::vector<unsigned char> aucOut(600, 0);
    ASSERT_EQ(oEdid.GetEdidBuffer(600, aucOut.data()), 512u);
    EXPECT_EQ(memcmp(aucOut.data(), a.data(), 512), 0);
    // A buffer that is too small gets as many bytes as fit, and the return value is the number
    // copied.
    EXPECT_EQ(oEdid.GetEdidBuffer(200, aucOut.data()), 200u);
    // Timings of both CEA-861 blocks, numbered across the EDID: 16 native, 4, then 16.
    ASSERT_EQ(oEdid.GetStandardCount(), 3);
    CLVidParamTiming o;
    // Starting at -1 makes a flag that is never written differ from both valid answers, 0 and 1.
    int iNative = -1;
    ASSERT_EQ(oEdid.GetStandard(0, &o, &iNative), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
    EXPECT_EQ(iNative, 1);
    ASSERT_EQ(oEdid.GetStandard(1, &o, &iNative), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1280u);
    EXPECT_EQ(iNative, 0);
    ASSERT_EQ(oEdid.GetStandard(2, &o, &iNative), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
    // The index after the last timing answers 0, so a caller can also walk the list until the call
    // fails.
    EXPECT_EQ(oEdid.GetStandard(3, &o, &iNative), 0);
    EXPECT_EQ(oEdid.GetDetailedCount(), 1);
    EXPECT_EQ(oEdid.GetDetailed(0, &o), 1);

    // Extension count 0 with 256 bytes: no block offered, all bytes handed out.
    std::vector<unsigned char> b = EdidTest_Join({EdidTest_Base(0), oCea1});
    // The extension count in the base block decides what is parsed, not the buffer length. The
    // second block therefore adds nothing to GetSize, yet GetEdidBuffer still returns it.
    ASSERT_EQ(oEdid.SetEdidBuffer(b.data(), 256), 1);
    EXPECT_EQ(oEdid.GetSize(), 128u);
    EXPECT_EQ(oEdid.GetEdidBuffer(600, aucOut.data()), 256u);
}

TEST(Edid, StandardTimingsSkipUnusedEntries)
{
    std::vector<unsigned char> a = EdidTest_Base();
    // The first byte gives the width as (byte + 31) * 8, so 0x81 is (129 + 31) * 8 = 1280 and 0x95
    // is 1440. The top two bits of the second byte choose the aspect ratio: 0x80 is 5:4, giving
    // 1024 lines, and 0x00 is 16:10, giving 900. The pair 0x01, 0x01 marks an unused entry.
    SetStandard(a, {{0x81, 0x80}, {0x01, 0x01}, {0x95, 0x00}});
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    ASSERT_EQ(oEdid.GetStandardCount(), 2);
    CLVidParamTiming o;
    int iNative = -1;
    ASSERT_EQ(oEdid.GetStandard(0, &o, &iNative), 1);
    EXPECT_EQ(iNative, 0);
    EXPECT_EQ(o.GetHorizontalActive(), 1280u);
    EXPECT_EQ(o.GetVerticalActive(), 1024u);
    // Index 1 reaches the third entry, because the unused pair takes no index. The native flag is
    // optional and may be null.
    ASSERT_EQ(oEdid.GetStandard(1, &o, nullptr), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1440u);
    EXPECT_EQ(o.GetVerticalActive(), 900u);
    EXPECT_EQ(oEdid.GetStandard(2, &o, nullptr), 0);
}

TEST(Edid, StandardTimingDecoding)
{
    struct SCase
    {
        unsigned char ucByte0, ucByte1, ucRevision;
        unsigned int uiWidth, uiHeight, uiRate;
        CVidParamTiming::EVidParamType eFamily;
    };
    // The aspect code fixes the height: 0xD1 gives 1920, and 0xC0 means 16:9, hence 1080. 0x71
    // gives 1152, and 0x40 means 4:3, hence 864. That last mode is the one row expected to fall
    // back to a GTF timing.
    const SCase aoCases[] = {
        {0x81, 0x00, 2, 1280, 800, 60, CVidParamTiming::eVidParamType_Dmt}, // override row, not 1:1
        {0xD1, 0xC0, 3, 1920, 1080, 60, CVidParamTiming::eVidParamType_Dmt},
        {0x71, 0x40, 3, 1152, 864, 60, CVidParamTiming::eVidParamType_Gtf}, // no normal-blanking DMT row
        {0x81, 0x80, 3, 1280, 1024, 60, CVidParamTiming::eVidParamType_Dmt},
    };
    for (const SCase& c : aoCases)
    {
        std::vector<unsigned char> a = EdidTest_Base();
        // The revision must be in place before SetStandard, whose seal then covers it too.
        a[0x13] = c.ucRevision;
        SetStandard(a, {{c.ucByte0, c.ucByte1}});
        CEdid oEdid;
        ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
        CLVidParamTiming o;
        ASSERT_EQ(oEdid.GetStandard(0, &o, nullptr), 1) << int(c.ucByte0);
        EXPECT_EQ(o.GetHorizontalActive(), c.uiWidth) << int(c.ucByte0);
        EXPECT_EQ(o.GetVerticalActive(), c.uiHeight) << int(c.ucByte0);
        EXPECT_EQ(o.GetVideoFamilyType(), c.eFamily) << int(c.ucByte0);
    }
}

// Every code that the DMT standard's list of two-byte standard-timing codes
// assigns to a DMT mode decodes as that mode, whatever the EDID revision, the
// two reduced-blanking modes included (2048x1152 and 1600x900 at 60 Hz have no
// normal-blanking row). The rows are the list as edid-decode gives it.
TEST(Edid, StandardTimingCodesOfTheDmtListGiveTheirDmtMode)
{
    struct SCase
    {
        // The DMT id only labels a failing row in the trace; it is not compared with anything the
        // parser returns.
        unsigned char ucByte0, ucByte1, ucDmtId;
        unsigned int uiWidth, uiHeight, uiPixelClockKHz;
        bool bReducedBlanking;
    };
    // The low six bits of the second byte hold the rate above 60 Hz. For 0xA9, 0x4F that is (169 +
    // 31) * 8 = 1600 wide, 4:3 and so 1200 high, and 60 + 15 = 75 Hz. The pixel clock is the
    // column that separates rates of one size, such as 65000 kHz for 1024x768 at 60 Hz and 78750
    // kHz at 75 Hz.
    const SCase aoCases[] = {
        {0x31, 0x19, 0x02, 640, 400, 31500, false},
        {0x31, 0x40, 0x04, 640, 480, 25175, false},
        {0x31, 0x4C, 0x05, 640, 480, 31500, false},
        {0x31, 0x4F, 0x06, 640, 480, 31500, false},
        {0x31, 0x59, 0x07, 640, 480, 36000, false},
        {0x45, 0x40, 0x09, 800, 600, 40000, false},
        {0x45, 0x4C, 0x0A, 800, 600, 50000, false},
        {0x45, 0x4F, 0x0B, 800, 600, 49500, false},
        {0x45, 0x59, 0x0C, 800, 600, 56250, false},
        {0x61, 0x40, 0x10, 1024, 768, 65000, false},
        {0x61, 0x4C, 0x11, 1024, 768, 75000, false},
        {0x61, 0x4F, 0x12, 1024, 768, 78750, false},
        {0x61, 0x59, 0x13, 1024, 768, 94500, false},
        {0x71, 0x4F, 0x15, 1152, 864, 108000, false},
        {0x81, 0x00, 0x1C, 1280, 800, 83500, false},
        {0x81, 0x0F, 0x1D, 1280, 800, 106500, false},
        {0x81, 0x19, 0x1E, 1280, 800, 122500, false},
        {0x81, 0x40, 0x20, 1280, 960, 108000, false},
        {0x81, 0x59, 0x21, 1280, 960, 148500, false},
        {0x81, 0x80, 0x23, 1280, 1024, 108000, false},
        {0x81, 0x8F, 0x24, 1280, 1024, 135000, false},
        {0x81, 0x99, 0x25, 1280, 1024, 157500, false},
        {0x81, 0xC0, 0x55, 1280, 720, 74250, false},
        {0x90, 0x40, 0x2A, 1400, 1050, 121750, false},
        {0x90, 0x4F, 0x2B, 1400, 1050, 156000, false},
        {0x90, 0x59, 0x2C, 1400, 1050, 179500, false},
        {0x95, 0x00, 0x2F, 1440, 900, 106500, false},
        {0x95, 0x0F, 0x30, 1440, 900, 136750, false},
        {0x95, 0x19, 0x31, 1440, 900, 157000, false},
        {0xA9, 0x40, 0x33, 1600, 1200, 162000, false},
        {0xA9, 0x45, 0x34, 1600, 1200, 175500, false},
        {0xA9, 0x4A, 0x35, 1600, 1200, 189000, false},
        {0xA9, 0x4F, 0x36, 1600, 1200, 202500, false},
        {0xA9, 0x59, 0x37, 1600, 1200, 229500, false},
        {0xA9, 0xC0, 0x53, 1600, 900, 108000, true},
        {0xB3, 0x00, 0x3A, 1680, 1050, 146250, false},
        {0xB3, 0x0F, 0x3B, 1680, 1050, 187000, false},
        {0xB3, 0x19, 0x3C, 1680, 1050, 214750, false},
        {0xC1, 0x40, 0x3E, 1792, 1344, 204750, false},
        {0xC1, 0x4F, 0x3F, 1792, 1344, 261000, false},
        {0xC9, 0x40, 0x41, 1856, 1392, 218250, false},
        {0xC9, 0x4F, 0x42, 1856, 1392, 288000, false},
        {0xD1, 0x00, 0x45, 1920, 1200, 193250, false},
        {0xD1, 0x0F, 0x46, 1920, 1200, 245250, false},
        {0xD1, 0x19, 0x47, 1920, 1200, 281250, false},
        {0xD1, 0x40, 0x49, 1920, 1440, 234000, false},
        {0xD1, 0x4F, 0x4A, 1920, 1440, 297000, false},
        {0xD1, 0xC0, 0x52, 1920, 1080, 148500, false},
        {0xE1, 0xC0, 0x54, 2048, 1152, 162000, true},
    };
    // The revisions lie on both sides of a change in the meaning of aspect code 00: it is 1:1
    // before revision 3 and 16:10 from then on. Read as 1:1, the code 0x81, 0x00 would give
    // 1280x1280, but the list's 1280x800 is expected in both passes.
    for (unsigned char ucRevision : {2, 4})
    {
        for (const SCase& c : aoCases)
        {
            // The casts to int make the stream print numbers; an unsigned char would come out as a
            // character.
            SCOPED_TRACE(testing::Message() << "revision " << int(ucRevision) << ", DMT 0x" << std::hex
                                            << int(c.ucDmtId));
            std::vector<unsigned char> a = EdidTest_Base();
            a[0x13] = ucRevision;
            SetStandard(a, {{c.ucByte0, c.ucByte1}});
            CEdid oEdid;
            ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
            CLVidParamTiming o;
            ASSERT_EQ(oEdid.GetStandard(0, &o, nullptr), 1);
            EXPECT_EQ(o.GetHorizontalActive(), c.uiWidth);
            EXPECT_EQ(o.GetVerticalActive(), c.uiHeight);
            EXPECT_EQ(o.GetPixelClockInKiloHz(), c.uiPixelClockKHz);
            EXPECT_EQ(o.GetVideoFamilyType(), c.bReducedBlanking ? CVidParamTiming::eVidParamType_DmtReducedBlanking
                                                                  : CVidParamTiming::eVidParamType_Dmt);
        }
    }
}

TEST(Edid, EstablishedTimingsAndDmtOnly)
{
    std::vector<unsigned char> a = EdidTest_Base();
    a[0x23] = 0x30; // 640x480 at 60 (DMT) and 67 (Apple)
    a[0x24] = 0x10; // 1024x768 interlaced
    EdidTest_Seal(a.data());
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    // The argument selects DMT timings only. All three set bits count without it, and just 640x480
    // at 60 Hz remains with it.
    EXPECT_EQ(oEdid.GetEstablishedCount(0), 3);
    EXPECT_EQ(oEdid.GetEstablishedCount(1), 1);
    CLVidParamTiming o;
    // Index 1 is the Apple mode, recognised by its 30240 kHz clock. It belongs to no timing
    // standard the parser names, hence the unclassified family.
    ASSERT_EQ(oEdid.GetEstablished(1, &o, 0), 1);
    EXPECT_EQ(o.GetPixelClockInKiloHz(), 30240u);
    EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Unclassified);
    ASSERT_EQ(oEdid.GetEstablished(2, &o, 0), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1024u);
    EXPECT_EQ(o.IsInterlaced(), 1);
    // The index counts within the filtered list, so the same filter value must be used for the
    // count and for the lookup.
    ASSERT_EQ(oEdid.GetEstablished(0, &o, 1), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 640u);
    EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Dmt);
    // Bytes 0x23 and 0x24 define eight timings each and 0x25 one more, 17 in all, so index 17 is
    // out of range for any EDID.
    EXPECT_EQ(oEdid.GetEstablished(17, &o, 0), 0);
}

// The IBM and Apple bits name fixed timings of their own (VESA's list of the
// established timings), not what a formula makes of their size and rate.
TEST(Edid, EstablishedIbmAndAppleBitsGiveTheirPublishedTimings)
{
    struct SCase
    {
        const char* pszName;
        unsigned int uiByte; // 0x23, 0x24 or 0x25
        unsigned char ucBit;
        uint32_t uiWidth, uiHeight, uiRateHz, uiClockKHz;
        uint32_t auiH[3]; // front porch, sync, back porch
        uint32_t auiV[3];
        int iHPositive, iVPositive;
        uint32_t uiHRateKHz;
    };
    // The rates follow from the other columns, rounded to the nearest integer. For the first row a
    // line is 720 + 18 + 108 + 54 = 900 pixels and a frame 400 + 21 + 2 + 26 = 449 lines. 28320
    // kHz / 900 is 31.47, so 31 kHz, and 28320000 / (900 * 449) is 70.08, so 70 Hz. An edited row
    // has to keep this relation.
    const SCase aoCases[] = {
        {"IBM 720x400 at 70", 0x23, 0x80, 720, 400, 70, 28320, {18, 108, 54}, {21, 2, 26}, 0, 1, 31},
        {"IBM 720x400 at 88", 0x23, 0x40, 720, 400, 88, 35500, {18, 108, 54}, {12, 2, 35}, 0, 1, 39},
        {"Apple 640x480 at 67", 0x23, 0x10, 640, 480, 67, 30240, {64, 64, 96}, {3, 3, 39}, 0, 0, 35},
        {"Apple 832x624 at 75", 0x24, 0x20, 832, 624, 75, 57284, {32, 64, 224}, {1, 3, 39}, 0, 0, 50},
        {"Apple 1152x870 at 75", 0x25, 0x80, 1152, 870, 75, 100000, {48, 128, 128}, {3, 3, 39}, 1, 1, 69},
    };
    for (const SCase& oCase : aoCases)
    {
        SCOPED_TRACE(oCase.pszName);
        std::vector<unsigned char> a = EdidTest_Base();
        a[oCase.uiByte] = oCase.ucBit;
        EdidTest_Seal(a.data());
        CEdid oEdid;
        ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
        ASSERT_EQ(oEdid.GetEstablishedCount(0), 1);
        EXPECT_EQ(oEdid.GetEstablishedCount(1), 0); // not a DMT timing
        CLVidParamTiming o;
        // The flag is set beforehand so that the later check for 0 proves that the lookup clears
        // it, not that it was never set.
        o.Set420ColorSpace(1);
        ASSERT_EQ(oEdid.GetEstablished(0, &o, 0), 1);
        EXPECT_EQ(o.GetHorizontalActive(), oCase.uiWidth);
        EXPECT_EQ(o.GetVerticalActive(), oCase.uiHeight);
        // The stored rate and the one recomputed from clock and totals must agree; a wrong porch
        // could leave the first right and the second wrong.
        EXPECT_EQ(o.GetVerticalRateInHz(), oCase.uiRateHz);
        EXPECT_EQ(o.ComputeVerticalRateInHz(), oCase.uiRateHz);
        EXPECT_EQ(o.GetPixelClockInKiloHz(), oCase.uiClockKHz);
        EXPECT_EQ(o.GetHorizontalFrontPorch(), oCase.auiH[0]);
        EXPECT_EQ(o.GetHorizontalSync(), oCase.auiH[1]);
        EXPECT_EQ(o.GetHorizontalBackPorch(), oCase.auiH[2]);
        EXPECT_EQ(o.GetVerticalFrontPorch(), oCase.auiV[0]);
        EXPECT_EQ(o.GetVerticalSync(), oCase.auiV[1]);
        EXPECT_EQ(o.GetVerticalBackPorch(), oCase.auiV[2]);
        EXPECT_EQ(o.IsHorizontalPolarityPositive(), oCase.iHPositive);
        EXPECT_EQ(o.IsVerticalPolarityPositive(), oCase.iVPositive);
        EXPECT_EQ(o.GetHorizontalRateInKiloHz(), oCase.uiHRateKHz);
        EXPECT_EQ(o.IsInterlaced(), 0);
        EXPECT_EQ(o.Is420ColorSpace(), 0u);
        EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Unclassified);
        // The id packs the three bytes into one number with 0x23 lowest. Bit 0x80 of byte 0x25
        // thus becomes 0x80 << 16 = 0x800000, while 0x80 of byte 0x23 stays 0x80. A null timing
        // pointer turns the call into a plain test of whether the bit is set.
        EXPECT_EQ(oEdid.GetEstablishedFromId(
                      CEdidBase::EEstablishedTiming(unsigned(oCase.ucBit) << (8 * (oCase.uiByte - 0x23))), nullptr, 0),
                  1);
    }
}

TEST(Edid, DetailedTimingAfterASlotThatDoesNotConvert)
{
    std::vector<unsigned char> a = EdidTest_Base();
    a[0x36 + 3] = 0x01; // 00 00 00 01 00 ...: a timing slot that does not convert
    // 0x48 is 0x36 + 18, the second descriptor slot, so the valid timing comes after the unusable
    // one.
    EdidTest_Put1080p(a.data() + 0x48);
    EdidTest_Seal(a.data());
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    // Only slots that convert are counted and indexed, so the second slot is reached as index 0. A
    // count that included the first slot would shift the indexes.
    ASSERT_EQ(oEdid.GetDetailedCount(), 1);
    CLVidParamTiming o;
    ASSERT_EQ(oEdid.GetDetailed(0, &o), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
    EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Unclassified);
    EXPECT_EQ(oEdid.GetDetailed(1, &o), 0);

    // Blank shorter than sync plus front porch: the descriptor is no timing.
    a[0x48 + 3] = 0x40;
    a[0x48 + 4] &= 0xF0;
    EdidTest_Seal(a.data());
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    EXPECT_EQ(oEdid.GetDetailedCount(), 0);
}

TEST(Edid, DisplayDescriptors)
{
    std::vector<unsigned char> a = EdidTest_Base();
    // Thirteen characters fill the field completely, so no newline ends the name and the parser
    // has to stop at the field's end.
    SetText(a, 0, 0xFC, "ABCDEFGHIJKLM");
    SetText(a, 1, 0xFF, "12345\n");
    // The text ends before its first character, which is how a present but empty descriptor is
    // tested further down.
    SetText(a, 2, 0xFE, "\n");
    unsigned char* r = a.data() + 0x36 + 18 * 3;
    memset(r, 0, 18);
    r[3] = 0xFD;
    // Bytes 5 to 8 are the lowest and highest vertical rate in Hz and horizontal rate in kHz. Byte
    // 9 is the highest pixel clock in units of 10 MHz, so 17 reads back as 170000 kHz.
    r[5] = 48;
    r[6] = 75;
    r[7] = 30;
    r[8] = 83;
    r[9] = 17;
    EdidTest_Seal(a.data());
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
    char sz[14];
    // Filling the buffer with 'x' means the string comparison succeeds only if the call writes the
    // terminating null itself.
    memset(sz, 'x', sizeof(sz));
    ASSERT_EQ(oEdid.GetMonitorName(sz, 14), 1);
    EXPECT_STREQ(sz, "ABCDEFGHIJKLM");
    // The full name needs 13 characters and a null, so 13 bytes are one too few. The call refuses
    // instead of cutting the name, and leaves the buffer as it was.
    char szShort[13] = "unchanged";
    EXPECT_EQ(oEdid.GetMonitorName(szShort, 13), 0);
    EXPECT_STREQ(szShort, "unchanged");
    ASSERT_EQ(oEdid.GetMonitorSerialNumber(sz, 14), 1);
    EXPECT_STREQ(sz, "12345");
    // An empty text answers 0 like a refusal, but here the buffer is changed: it becomes an empty
    // string and no longer holds the serial number.
    EXPECT_EQ(oEdid.GetMonitorString(sz, 14), 0);
    EXPECT_STREQ(sz, "");
    CEdidBase::SRangeLimits oLimits;
    ASSERT_EQ(oEdid.GetMonitorRangeLimits(oLimits), 1);
    EXPECT_EQ(oLimits.m_uiMinVRateHz, 48u);
    EXPECT_EQ(oLimits.m_uiMaxVRateHz, 75u);
    EXPECT_EQ(oLimits.m_uiMinHRateKHz, 30u);
    EXPECT_EQ(oLimits.m_uiMaxHRateKHz, 83u);
    EXPECT_EQ(oLimits.m_uiReserved, 0u);
    EXPECT_EQ(oLimits.m_uiMaxPixelClockKHz, 170000u);
    char szName[32];
    // The return value is the length without the null. Unlike GetMonitorName, this call shortens
    // the text to fit: a size of 4 leaves room for "Sam" and the null, so it answers 3.
    EXPECT_EQ(oEdid.GetManufacturerName(szName, sizeof(szName)), 7);
    EXPECT_STREQ(szName, "Samsung");
    EXPECT_EQ(oEdid.GetManufacturerName(szName, 4), 3);
    EXPECT_STREQ(szName, "Sam");
    // With no extension parsed, asking for the type of block 0 gives 0 and not an error.
    EXPECT_EQ(oEdid.GetExtBlockType(0), 0u);
}

// E-EDID 1.4 range limits whose byte 4 holds the rate-offset flags: the
// descriptor is still found, and each offset adds 255 Hz or kHz where its
// flags say. Before revision 4 the byte is reserved and offsets nothing.
TEST(Edid, RangeLimitsWithRateOffsets)
{
    struct SCase
    {
        unsigned char ucRevision;
        unsigned char ucFlags;
        unsigned int auiExpected[4]; // min V Hz, max V Hz, min H kHz, max H kHz
    };
    // Bit 0x02 raises the maximum vertical rate, 60 + 255 = 315, and bit 0x08 the maximum
    // horizontal one, 160 + 255 = 415. The minimum bits 0x01 and 0x04 count only together with
    // their maximum bit: 0x03 gives 48 + 255 = 303, but 0x01 alone changes nothing. The upper four
    // bits are ignored, so 0xFA acts like 0x0A.
    const SCase aoCases[] = {
        {4, 0x00, {48, 60, 30, 160}},  {4, 0x02, {48, 315, 30, 160}}, {4, 0x03, {303, 315, 30, 160}},
        {4, 0x08, {48, 60, 30, 415}},  {4, 0x0C, {48, 60, 285, 415}}, {4, 0x0F, {303, 315, 285, 415}},
        {4, 0x0A, {48, 315, 30, 415}}, {4, 0x01, {48, 60, 30, 160}},  {4, 0x04, {48, 60, 30, 160}},
        {4, 0xF0, {48, 60, 30, 160}},  {4, 0xFA, {48, 315, 30, 415}}, {3, 0x0F, {48, 60, 30, 160}},
    };
    for (const SCase& oCase : aoCases)
    {
        SCOPED_TRACE(::testing::Message()
                     << "revision " << int(oCase.ucRevision) << " flags 0x" << std::hex << int(oCase.ucFlags));
        std::vector<unsigned char> a = EdidTest_Base();
        a[0x13] = oCase.ucRevision;
        // A name in slot 0 puts the range limits in slot 1, so the descriptor has to be searched
        // for and is not simply the first one.
        SetText(a, 0, 0xFC, "NAME\n");
        unsigned char* r = a.data() + 0x36 + 18 * 1;
        const unsigned char aucRange[18] = {0,  0,    0,    0xFD, oCase.ucFlags, 48,   60,   30,   160,
                                            60, 0x00, 0x0A, 0x20, 0x20,          0x20, 0x20, 0x20, 0x20};
        // The copy replaces the whole slot after SetText has sealed the block, so a second seal is
        // needed.
        memcpy(r, aucRange, 18);
        EdidTest_Seal(a.data());
        CEdid oEdid;
        ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 128), 1);
        CEdidBase::SRangeLimits oLimits;
        // The 0xEE fill exposes a field the call leaves unwritten; the reserved field in
        // particular must be set to 0 by the call.
        memset(&oLimits, 0xEE, sizeof(oLimits));
        ASSERT_EQ(oEdid.GetMonitorRangeLimits(oLimits), 1);
        EXPECT_EQ(oLimits.m_uiMinVRateHz, oCase.auiExpected[0]);
        EXPECT_EQ(oLimits.m_uiMaxVRateHz, oCase.auiExpected[1]);
        EXPECT_EQ(oLimits.m_uiMinHRateKHz, oCase.auiExpected[2]);
        EXPECT_EQ(oLimits.m_uiMaxHRateKHz, oCase.auiExpected[3]);
        EXPECT_EQ(oLimits.m_uiReserved, 0u);
        EXPECT_EQ(oLimits.m_uiMaxPixelClockKHz, 600000u);
    }
}

TEST(Edid, DisplayIdTiledWithTypeIDescriptor)
{
    // Tiled topology: right-hand tile of 2 x 1 tiles of 1920 x 2160, scaled when alone.
    std::vector<unsigned char> aucBlocks = {0x12, 0x00, 22, 0x82, 0x10, 0x10, 0x00, 0x7F, 0x07, 0x6F, 0x08};
    // The block declares 22 payload bytes after its three header bytes. Padding to that full
    // length makes the next block start where the parser looks for it. The tile size is stored
    // less one, low byte first: 0x077F is 1919 for 1920 and 0x086F is 2159 for 2160.
    aucBlocks.resize(3 + 22, 0);
    // Type I: 148.50 MHz, 1920x1080, blank 280/45, porches 88/4, syncs 44/5, positive.
    const unsigned char aucType1[] = {0x03, 0x00, 20,   0x01, 0x3A, 0x00, 0x00, 0x7F, 0x07, 0x17, 0x01, 0x57,
                                      0x80, 0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x80, 0x04, 0x00};
    aucBlocks.insert(aucBlocks.end(), aucType1, aucType1 + sizeof(aucType1));
    std::vector<unsigned char> a = EdidTest_Join({EdidTest_Base(1), EdidTest_DisplayId(aucBlocks)});
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 256), 1);
    ASSERT_EQ(oEdid.GetBlockCount(), 1u);
    // 0x70 is the extension tag of a DisplayID block.
    EXPECT_EQ(oEdid.GetBlock(0)->GetExtensionType(), 0x70u);
    EXPECT_EQ(oEdid.IsChecksumValid(), 1);
    EXPECT_EQ(oEdid.IsDisplayPartOfTiledTopology(), 1);
    // All outputs start at 9, a value that none of the expected results has, so an output that is
    // not written shows up.
    unsigned int h = 9, v = 9, ht = 9, vt = 9, w = 9, hh = 9;
    ASSERT_EQ(oEdid.GetTopologyDescription(h, v, ht, vt, w, hh), 1);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(ht, 2u);
    EXPECT_EQ(vt, 1u);
    EXPECT_EQ(w, 1920u);
    EXPECT_EQ(hh, 2160u);
    int c[6] = {9, 9, 9, 9, 9, 9};
    // Each output pointer may be null. The third is, so c[2] must still hold its 9 afterwards.
    ASSERT_EQ(oEdid.GetTiledDisplayCapabilities(&c[0], &c[1], nullptr, &c[3], &c[4], &c[5]), 1);
    EXPECT_EQ(c[0], 1);
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(c[2], 9);
    EXPECT_EQ(c[3], 0);
    EXPECT_EQ(c[4], 1);
    EXPECT_EQ(c[5], 0);
    ASSERT_EQ(oEdid.GetDetailedCount(), 1);
    CLVidParamTiming o;
    ASSERT_EQ(oEdid.GetDetailed(0, &o), 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
    EXPECT_EQ(o.GetVerticalActive(), 1080u);
    EXPECT_EQ(o.GetPixelClockInKiloHz(), 148500u);
    // Back porches are not stored but are what remains of the blank: 280 - 88 - 44 = 148 pixels
    // and 45 - 4 - 5 = 36 lines.
    EXPECT_EQ(o.GetHorizontalBackPorch(), 148u);
    EXPECT_EQ(o.GetVerticalBackPorch(), 36u);
    EXPECT_EQ(o.IsHorizontalPolarityPositive(), 1);
    EXPECT_EQ(o.IsVerticalPolarityPositive(), 1);
    EXPECT_EQ(o.GetVerticalRateInHz(), 60u);

    // No DisplayID block: nothing tiled, outputs zeroed.
    std::vector<unsigned char> b = EdidTest_Base();
    // The same object is loaded again on purpose: the tile data of the previous EDID must be gone,
    // not just absent from a new object.
    ASSERT_EQ(oEdid.SetEdidBuffer(b.data(), 128), 1);
    EXPECT_EQ(oEdid.GetTopologyDescription(h, v, ht, vt, w, hh), 0);
    // Both sums had non-zero parts after the first EDID, so 0 shows that the failing calls reset
    // their outputs instead of leaving old values.
    EXPECT_EQ(ht + w, 0u);
    EXPECT_EQ(oEdid.GetTiledDisplayCapabilities(&c[0], &c[1], nullptr, &c[3], &c[4], &c[5]), 0);
    EXPECT_EQ(c[0] + c[4], 0);
}

// A timing object reused for another detailed timing keeps nothing of its
// earlier use, whichever block the timing comes from.
TEST(Edid, DetailedTimingsLeaveNoStaleFlags)
{
    // The clock is stored less one in units of 10 kHz, low byte first: 0x003A01 is 14849, so 14850
    // * 10 = 148500 kHz.
    const unsigned char aucType1[] = {0x03, 0x00, 20,   0x01, 0x3A, 0x00, 0x00, 0x7F, 0x07, 0x17, 0x01, 0x57,
                                      0x80, 0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x80, 0x04, 0x00};
    // Type II: 74.25 MHz, 1280x720, blank 368/30, porches 104/5, syncs 40/5, positive.
    const unsigned char aucType2[] = {0x04, 0x00, 11, 0x00, 0x1D, 0x00, 0x0C, 0x9F, 0x5A, 0xC4, 0xCF, 0x02, 0x1D, 0x44};
    // Both descriptors go into one DisplayID extension, so a single block supplies two of the four
    // timings.
    std::vector<unsigned char> aucBlocks(aucType1, aucType1 + sizeof(aucType1));
    aucBlocks.insert(aucBlocks.end(), aucType2, aucType2 + sizeof(aucType2));
    std::vector<unsigned char> aucBase = EdidTest_Base(2);
    EdidTest_Put1080p(aucBase.data() + 0x36);
    EdidTest_Seal(aucBase.data());
    // The CEA-861 block has no data blocks and one detailed timing, so each of the parsing paths
    // contributes at least one entry.
    std::vector<unsigned char> a = EdidTest_Join({aucBase, EdidTest_Cea({}, 1), EdidTest_DisplayId(aucBlocks)});
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), unsigned(a.size())), 1);
    ASSERT_EQ(oEdid.GetBlockCount(), 2u);
    struct SCase
    {
        const char* pszSource;
        uint32_t uiWidth;
    };
    // The rows follow the parser's numbering: the base block first, then the extensions in EDID
    // order, then the order inside the block. Moving a block above means moving its row here.
    const SCase aoCases[] = {
        {"base block", 1920}, {"CEA-861 block", 1920}, {"DisplayID Type I", 1920}, {"DisplayID Type II", 1280}};
    ASSERT_EQ(oEdid.GetDetailedCount(), 4);
    for (unsigned int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(aoCases[i].pszSource);
        CLVidParamTiming o;
        // Each flag is set to a value the timing must not have, as if the object had been used for
        // another signal. GetDetailed has to overwrite them, since callers may reuse one object in
        // a loop.
        o.Set420ColorSpace(1);
        o.Set3D(1);
        o.SetBottomFieldFirst(1);
        o.GetLVideoVidParam()->uiFlags |= 0x1FF0u; // colour bits of a measured signal
        ASSERT_EQ(oEdid.GetDetailed(i, &o), 1);
        EXPECT_EQ(o.GetHorizontalActive(), aoCases[i].uiWidth);
        EXPECT_EQ(o.GetVerticalRateInHz(), 60u);
        EXPECT_EQ(o.Is420ColorSpace(), 0u);
        EXPECT_EQ(o.Is3D(), 0u);
        EXPECT_EQ(o.GetEffectivePixelClockInKiloHz(), o.GetPixelClockInKiloHz());
        EXPECT_EQ(o.GetBottomFieldFirst(), 0);
        // The mask covers the bits set by hand above and bit 0x2 besides, and all of them must be
        // clear.
        EXPECT_EQ(o.GetLVideoVidParam()->uiFlags & 0x1FF2u, 0u);
        EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Unclassified);
    }
}

TEST(Edid, VideoDataBlockListsVic16TwiceNativeFirst)
{
    // 0x90 and 0x10 both name VIC 16 and differ only in the native bit 0x80. The two entries are
    // not merged, so the count is 2 and an index still matches a position in the data block.
    std::vector<unsigned char> a = EdidTest_Join({EdidTest_Base(1), EdidTest_Cea({0x42, 0x90, 0x10})});
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 256), 1);
    ASSERT_EQ(oEdid.GetStandardCount(), 2);
    CLVidParamTiming o;
    int iNative = -1;
    ASSERT_EQ(oEdid.GetStandard(0, &o, &iNative), 1);
    EXPECT_EQ(iNative, 1);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
    EXPECT_EQ(o.GetVideoFamilyType(), CVidParamTiming::eVidParamType_Cea861);
    ASSERT_EQ(oEdid.GetStandard(1, &o, &iNative), 1);
    EXPECT_EQ(iNative, 0);
    EXPECT_EQ(o.GetHorizontalActive(), 1920u);
}

TEST(Edid, CeaHdmiVicsAnd420)
{
    // VDB 16, 4; HDMI VSDB (byte 7 = 0x20) with HDMI VICs 1 and 3; capability map
    // marking the first SVD; 4:2:0 VDB with VIC 97.
    const std::vector<unsigned char> aucBlocks = {
        0x42, 0x10, 0x04,                                                             // VDB
        0x6C, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x40, 0x01, 0x03, // VSDB, L = 12
        0xE2, 0x0F, 0x01,                                                             // capability map
        0xE2, 0x0E, 0x61,                                                             // 4:2:0 VDB
    };
    std::vector<unsigned char> a = EdidTest_Join({EdidTest_Base(1), EdidTest_Cea(aucBlocks)});
    CEdid oEdid;
    ASSERT_EQ(oEdid.SetEdidBuffer(a.data(), 256), 1);
    // Two codes from the video data block, two HDMI VICs, the first code again as 4:2:0, and VIC
    // 97 make six.
    ASSERT_EQ(oEdid.GetStandardCount(), 6);
    // The three arrays share one index, in the order just counted. VIC 16 stands at 0 without
    // 4:2:0 and at 4 with it, because bit 0 of the capability map adds a second entry and leaves
    // the first alone. HDMI VICs 1 and 3 are 3840x2160 at 30 and 24 Hz, at indexes 2 and 3.
    const unsigned int auiWidth[6] = {1920, 1280, 3840, 3840, 1920, 3840};
    const unsigned int auiRate[6] = {60, 60, 30, 24, 60, 60};
    const unsigned int aui420[6] = {0, 0, 0, 0, 1, 1};
    for (unsigned int i = 0; i < 6; i++)
    {
        CLVidParamTiming o;
        ASSERT_EQ(oEdid.GetStandard(i, &o, nullptr), 1) << i;
        EXPECT_EQ(o.GetHorizontalActive(), auiWidth[i]) << i;
        EXPECT_EQ(o.GetVerticalRateInHz(), auiRate[i]) << i;
        EXPECT_EQ(o.Is420ColorSpace(), aui420[i]) << i;
    }
}

// Every allocation an EDID of two blocks makes, refused in turn: the call
// answers 0 and leaves the EDID empty (as rejected input does, so that the
// output answers LStatus_FAIL) and nothing it made is left behind; with none
// refused the whole EDID is held.
TEST(Edid, ARefusedAllocationFailsTheCallAndKeepsNothing)
{
    // Video data block (VIC 16 native, VIC 4), HDMI VSDB with HDMI VIC 1,
    // 4:2:0 capability map of the first code, one DTD.
    const std::vector<unsigned char> aucCeaBlocks = {0x42, 0x90, 0x04, 0x6B, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00,
                                                     0x00, 0x20, 0x00, 0x20, 0x01, 0xE2, 0x0F, 0x01};
    // Tiled topology and one Type I timing (as DisplayIdTiledWithTypeIDescriptor).
    std::vector<unsigned char> aucIdBlocks = {0x12, 0x00, 22, 0x82, 0x10, 0x10, 0x00, 0x7F, 0x07, 0x6F, 0x08};
    // The declared 22 payload bytes have to be filled before the timing descriptor is appended, or
    // that descriptor would be read as part of the tile data.
    aucIdBlocks.resize(3 + 22, 0);
    const unsigned char aucType1[] = {0x03, 0x00, 20,   0x01, 0x3A, 0x00, 0x00, 0x7F, 0x07, 0x17, 0x01, 0x57,
                                      0x80, 0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x80, 0x04, 0x00};
    aucIdBlocks.insert(aucIdBlocks.end(), aucType1, aucType1 + sizeof(aucType1));
    struct SRow
    {
        const char* m_szName;
        std::vector<unsigned char> m_aucEdid;
    };
    // One row for each kind of extension, since each has its own parsing code and so its own
    // allocations to refuse.
    const SRow aoRows[] = {
        {"CEA-861 extension", EdidTest_Join({EdidTest_Base(1), EdidTest_Cea(aucCeaBlocks, 1)})},
        {"DisplayID extension", EdidTest_Join({EdidTest_Base(1), EdidTest_DisplayId(aucIdBlocks)})},
    };
    for (const SRow& row : aoRows)
    {
        SCOPED_TRACE(row.m_szName);
        // Declared before the CEdid so that it is destroyed after it and is still there when the
        // EDID releases its memory.
        CCountingAllocator oAllocator;
        CEdid oEdid;
        // The control: nothing refused.
        const int iBefore = oAllocator.m_iAllocs;
        ASSERT_EQ(oEdid.SetEdidBuffer(row.m_aucEdid.data(), 256), 1);
        // The difference counts just the allocations of this one call and becomes the upper bound
        // of the loop, so the test adapts when the parser allocates more or less.
        const int iAllocs = oAllocator.m_iAllocs - iBefore;
        // With too few allocations the loop would prove next to nothing.
        ASSERT_GT(iAllocs, 2);
        ASSERT_EQ(oEdid.GetBlockCount(), 1u);
        EXPECT_EQ(oEdid.GetSize(), 256u);
        const int iStandard = oEdid.GetStandardCount();
        const int iDetailed = oEdid.GetDetailedCount();
        oEdid.ClearEdidBuffer();
        // Taken after the clear, so it is what an emptied object still holds. The leak check in
        // the loop compares against this value and not against zero.
        const int iLive = oAllocator.Live();
        for (int n = 1; n <= iAllocs; n++)
        {
            SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(iAllocs) + " refused");
            // The argument counts from 1: n refuses the n-th allocation from here on, and 0
            // switches refusal off.
            oAllocator.FailIn(n);
            // EXPECT fits inside the lambda: a fatal ASSERT would return from the lambda only and
            // let the loop go on.
            CaptureStdout([&] { EXPECT_EQ(oEdid.SetEdidBuffer(row.m_aucEdid.data(), 256), 0); });
            // Refusal is switched off before anything else runs, so that the checks and the reload
            // below are not hit by it.
            oAllocator.FailIn(0);
            EXPECT_EQ(oEdid.GetSize(), 0u);
            EXPECT_EQ(oEdid.GetBlockCount(), 0u);
            unsigned char aucOut[256] = {};
            EXPECT_EQ(oEdid.GetEdidBuffer(256, aucOut), 0u);
            // The clear puts the object in the same state as when iLive was taken; without it the
            // two counts would not be comparable.
            oEdid.ClearEdidBuffer();
            EXPECT_EQ(oAllocator.Live(), iLive);
            // The next call, nothing refused, holds the whole EDID again.
            ASSERT_EQ(oEdid.SetEdidBuffer(row.m_aucEdid.data(), 256), 1);
            EXPECT_EQ(oEdid.GetSize(), 256u);
            // Comparing both counts with the control run shows that the failed call left the
            // object fully usable, with no timing lost or doubled on reload.
            EXPECT_EQ(oEdid.GetStandardCount(), iStandard);
            EXPECT_EQ(oEdid.GetDetailedCount(), iDetailed);
            oEdid.ClearEdidBuffer();
        }
    }
}
