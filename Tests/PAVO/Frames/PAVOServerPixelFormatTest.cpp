// Pixel-format translation both ways over the whole table, colour spaces,
// chroma scale factors, colour families, the HD rule and the capture format
// of a detected signal, with the error entries of values outside the tables.
#include "PAVOServerTestPeer.h"

namespace
{
// One expected row per client id. Ids 1 to 8 share their codes in pairs, so a code alone does not
// name its id and the test works out the way back from the parity of the id.
struct TableRow
{
    uint32_t uiId;
    uint32_t uiCode;
    // A 0 here also makes the test expect an error entry with code 1.
    uint32_t uiColorSpace; // 0: none
    // A 0 here also makes the test expect an error entry with code 12. Ids 24 and 25 have a colour
    // space and still no family.
    uint32_t uiFamily;     // 0: none
};

// The client's ids 1 to 34 with their codes, colour spaces and families.
const TableRow sc_aTable[] = {
    {1, 54, 1, 1},          {2, 54, 1, 1},          {3, 52, 1, 1},          {4, 52, 1, 1},
    {5, 56, 2, 2},          {6, 56, 2, 2},          {7, 53, 2, 2},          {8, 53, 2, 2},
    {9, 0x02000024, 2, 2},  {10, 0x02000025, 2, 2}, {11, 0x11002D09, 2, 2}, {12, 0x12002D09, 2, 2},
    {13, 0x10002D09, 2, 2}, {14, 0x210B0A09, 2, 2}, {15, 0x210A0B09, 2, 2}, {16, 0x220B0A09, 2, 2},
    {17, 0x200B0A09, 2, 2}, {18, 57, 1, 1},         {19, 61, 1, 1},         {20, 59, 1, 1},
    {21, 63, 1, 1},         {22, 58, 2, 2},         {23, 62, 2, 2},         {24, 60, 2, 0},
    {25, 64, 2, 0},         {26, 0x10002E15, 2, 2}, {27, 0x12002E15, 2, 2}, {28, 0x11002E15, 2, 2},
    {29, 0x13002E15, 2, 2}, {30, 0x10002F12, 2, 2}, {31, 0x12002F12, 2, 2}, {32, 0x11002F12, 2, 2},
    {33, 0x13002F12, 2, 2}, {34, 0x200E0D0C, 0, 1},
};

// Casts without a check, so that rows can also hold values the server does not know, such as 55.
tagLPixelFormat Code(uint32_t value)
{
    return static_cast<tagLPixelFormat>(value);
}
} // namespace

class PAVOServerPixelFormatTest : public PAVOServerFixture
{
};

// The error log is taken once per row, after all the calls, so an entry from any of them counts
// against that row.
TEST_F(PAVOServerPixelFormatTest, EveryIdTranslatesBothWaysWithItsColourSpaceAndFamily)
{
    for (const TableRow& row : sc_aTable)
    {
        SCOPED_TRACE(row.uiId);
        EXPECT_EQ(Code(row.uiCode), Server().TranslatePixelFormat_PAVOToAurivox(row.uiId));
        // Shared codes: the odd id with flag bit 0 set, the even one without.
        const bool shared = row.uiId <= 8;
        // Row 4 (code 52) gives 3 with the flag and 4 without; row 3 gives the same pair. From id
        // 9 on the code is unique and both values are the id itself.
        const uint32_t withFlag = shared && row.uiId % 2 == 0 ? row.uiId - 1 : row.uiId;
        const uint32_t withoutFlag = shared && row.uiId % 2 == 1 ? row.uiId + 1 : row.uiId;
        EXPECT_EQ(withFlag, Server().TranslatePixelFormat_AurivoxToPAVO(Code(row.uiCode), 1));
        // All bits set must act like bit 0 alone.
        EXPECT_EQ(withFlag, Server().TranslatePixelFormat_AurivoxToPAVO(Code(row.uiCode), 0xFFFFFFFFu));
        // The value 2 is not zero but has bit 0 clear, so a mere test for non-zero flags would
        // fail here.
        EXPECT_EQ(withoutFlag, Server().TranslatePixelFormat_AurivoxToPAVO(Code(row.uiCode), 2));
        EXPECT_EQ(row.uiColorSpace, Server().GetColorSpaceFromPixelFormat(row.uiId));
        EXPECT_EQ(row.uiFamily, Server().GetPixelFormatFamily(Code(row.uiCode)));
        // Only the table's gaps log: colour space of id 34, family of 60 and 64.
        const size_t expected = (row.uiColorSpace == 0 ? 1 : 0) + (row.uiFamily == 0 ? 1 : 0);
        const std::vector<int> codes = Peer().TakeErrorCodes();
        // Must stop the test on a mismatch: the indexing below would read an empty vector.
        ASSERT_EQ(expected, codes.size());
        if (row.uiColorSpace == 0)
        {
            EXPECT_EQ(1, codes[0]);
        }
        if (row.uiFamily == 0)
        {
            // The family is asked for after the colour space, so its entry is the last one.
            EXPECT_EQ(12, codes.back());
        }
    }
}

TEST_F(PAVOServerPixelFormatTest, ValuesOutsideTheTablesGiveZeroAndOneErrorEntryEach)
{
    struct Row
    {
        const char* szCase;
        // Held as a call and run in the loop, so that the entry it logs is taken with its own row.
        std::function<uint32_t()> oCall;
        int iCode;
    };
    // Ids 0 and 35 lie just outside 1 to 34, 55 falls in the gap between 54 and 56, and 0x13002E16
    // is one above the code of id 29.
    const Row rows[] = {
        {"id 0 towards the device layer", [this] { return Server().TranslatePixelFormat_PAVOToAurivox(0); }, 1},
        {"id 35 towards the device layer", [this] { return Server().TranslatePixelFormat_PAVOToAurivox(35); }, 1},
        {"code 55 towards the client", [this] { return Server().TranslatePixelFormat_AurivoxToPAVO(Code(55), 1); }, 1},
        {"colour space of id 0", [this] { return Server().GetColorSpaceFromPixelFormat(0); }, 1},
        {"colour space of id 35", [this] { return Server().GetColorSpaceFromPixelFormat(35); }, 1},
        {"family of 55", [this] { return Server().GetPixelFormatFamily(Code(55)); }, 12},
        {"family of 0x13002E16", [this] { return Server().GetPixelFormatFamily(Code(0x13002E16)); }, 12},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        EXPECT_EQ(0u, row.oCall());
        // Comparing the whole vector also fails on a second entry.
        EXPECT_EQ(std::vector<int>{row.iCode}, Peer().TakeErrorCodes());
    }
}

// No client id maps to these codes, yet the family lookup must know them and log nothing.
TEST_F(PAVOServerPixelFormatTest, FamiliesBeyondTheTableAreYuv)
{
    for (uint32_t code : {0x13002D09u, 0x200A0B09u, 0x220A0B09u, 0x230B0A09u, 0x230A0B09u})
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(2u, Server().GetPixelFormatFamily(Code(code)));
    }
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

// An unknown layout gives 0 for both factors without an error entry, so a caller that divides by a
// factor has to check for 0 itself.
TEST_F(PAVOServerPixelFormatTest, ScaleFactorsFollowTheChromaLayout)
{
    struct Row
    {
        uint32_t uiCode;
        uint32_t uiWidth;
        uint32_t uiHeight;
    };
    const Row rows[] = {
        {0x10002D09, 1, 1}, {0x11002D09, 2, 2}, {0x12002D09, 2, 1}, {0x13002E15, 4, 1},
        {0x02000025, 2, 1}, {54, 1, 1},         {0x14002D09, 0, 0}, {0x1F002D09, 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.uiCode);
        EXPECT_EQ(row.uiWidth, Server().GetWidthScaleFactorFromPixelFormat(Code(row.uiCode)));
        EXPECT_EQ(row.uiHeight, Server().GetHeightScaleFactorFromPixelFormat(Code(row.uiCode)));
    }
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}

// Both limits, 768 and 576, still count as standard definition, and passing one is enough: 769 x 1
// is HD despite its tiny area.
TEST_F(PAVOServerPixelFormatTest, SizesAboveStandardDefinitionAreHd)
{
    struct Row
    {
        uint32_t uiWidth;
        uint32_t uiHeight;
        bool bHd;
    };
    const Row rows[] = {{720, 576, false}, {768, 576, false}, {769, 1, true}, {1, 577, true}, {1920, 1080, true}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.uiWidth) + " x " + std::to_string(row.uiHeight));
        EXPECT_EQ(row.bHd, Server().IsSizeHD(row.uiWidth, row.uiHeight));
    }
}

// Depth is decided before subsampling: above 8 bits, YUV gives 58 with or without the 4:2:2 bits.
// Subsampling matters for 8-bit YUV only.
TEST_F(PAVOServerPixelFormatTest, CaptureFormatFollowsSignalDepthAndSubsampling)
{
    // Flag word: bit 4 YUV, bits 9-10 subsampling, bits 11-12 colour depth.
    struct Row
    {
        const char* szCase;
        uint32_t uiFlags;
        uint32_t uiCode;
    };
    // For example, 8-bit YUV 4:2:2 is 16 + 1024 = 1040. The interlaced row adds 1 and 160, making
    // 1201, and must give the same format. Subsampling 3 is treated like 2.
    const Row rows[] = {
        {"10-bit YUV", (1u << 4) | (1u << 11), 58},
        {"12-bit YUV 4:2:2", (1u << 4) | (2u << 9) | (2u << 11), 58},
        {"10-bit RGB", 1u << 11, 61},
        {"8-bit RGB", 0, 0x200E0D0C},
        {"8-bit RGB, subsampling bits ignored", 2u << 9, 0x200E0D0C},
        {"8-bit YUV 4:4:4", 1u << 4, 0x200B0A09},
        {"8-bit YUV 4:2:0", (1u << 4) | (1u << 9), 0x11002D09},
        {"8-bit YUV 4:2:2", (1u << 4) | (2u << 9), 0x02000025},
        {"8-bit YUV, subsampling 3", (1u << 4) | (3u << 9), 0x02000025},
        {"interlaced 8-bit YUV 4:2:2 with colour space bits", (1u << 0) | (1u << 4) | (5u << 5) | (2u << 9),
         0x02000025},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.szCase);
        // A fresh timing for each row with just the flags replaced, so the result can differ
        // through them alone.
        tagLVideo_VidParam timing = AurivoxStandIn_Timing1080p60();
        timing.uiFlags = row.uiFlags;
        EXPECT_EQ(Code(row.uiCode), Server().GetCapturePixelFormat(timing));
    }
    EXPECT_TRUE(Peer().TakeErrorCodes().empty());
}
