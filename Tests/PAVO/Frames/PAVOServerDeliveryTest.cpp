// Frame delivery: the region a copy writes into a client buffer.
#include "PAVOServerTestPeer.h"

TEST(PAVOServerDeliveryRegion, AlignsLimitsAndRefusesEmptyRegions)
{
    const uint32_t none = 0xFFFFFFFFu; // no source plane information
    struct Row
    {
        const char* pszCase;
        uint32_t auiEntry[4]; // left, right, top, bottom
        uint32_t uiBpp, uiWidth, uiHeight, uiSourceWidth, uiSourceHeight;
        uint32_t uiStatus;
        tagLRECT32 oRegion;
    } const rows[] = {
        {"32 bits: right up to 8 pixels", {16, 100, 0, 50}, 32, 1920, 1080, none, none, 0, {16, 0, 104, 50}},
        {"empty region: whole buffer", {5, 5, 0, 10}, 32, 1920, 1080, none, none, 0, {0, 0, 1920, 1080}},
        {"empty height: whole buffer", {5, 9, 10, 10}, 16, 720, 576, none, none, 0, {0, 0, 720, 576}},
        {"8 bits: groups of 32", {33, 40, 2, 3}, 8, 1920, 1080, none, none, 0, {32, 2, 64, 3}},
        {"16 bits: groups of 16", {17, 18, 0, 1}, 16, 1920, 1080, none, none, 0, {16, 0, 32, 1}},
        {"64 bits: groups of 4", {5, 10, 0, 4}, 64, 1920, 1080, none, none, 0, {4, 0, 12, 4}},
        {"limited to the buffer", {1900, 1919, 1000, 2000}, 32, 1916, 1080, none, none, 0, {1896, 1000, 1916, 1080}},
        {"limited to the source", {0, 0, 0, 0}, 32, 1920, 1080, 1280, 720, 0, {0, 0, 1280, 720}},
        {"0 bits a pixel", {0, 8, 0, 8}, 0, 1920, 1080, none, none, 3, {}},
        {"inverted after the limits", {2000, 2100, 0, 10}, 32, 1920, 1080, none, none, 3, {}},
        {"past the source", {1400, 1500, 0, 10}, 32, 1920, 1080, 1280, 720, 3, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        tagLRECT32 region = {-1, -1, -1, -1};
        EXPECT_EQ(row.uiStatus,
                  PAVOServerTestPeer::DeliveryRegion(row.auiEntry[0], row.auiEntry[1], row.auiEntry[2],
                                                     row.auiEntry[3], row.uiBpp, row.uiWidth, row.uiHeight,
                                                     row.uiSourceWidth, row.uiSourceHeight, region));
        if (row.uiStatus != 0)
            continue;
        EXPECT_EQ(row.oRegion.iLeft, region.iLeft);
        EXPECT_EQ(row.oRegion.iTop, region.iTop);
        EXPECT_EQ(row.oRegion.iRight, region.iRight);
        EXPECT_EQ(row.oRegion.iBottom, region.iBottom);
    }
}
