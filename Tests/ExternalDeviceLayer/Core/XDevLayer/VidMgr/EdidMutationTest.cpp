// Blocks whose length bytes point past their data: parsed without reading
// outside the block (the sanitizers watch every exact-size copy).
#include <gtest/gtest.h>

#include "CEdid.h"
#include "CEdidExtBlockCEA861.h"
#include "CEdidExtBlockDisplayID.h"
#include "EdidTestBuilder.h"

namespace
{
unsigned int WalkStandard(const CEdidExtBlock& oBlock)
{
    CLVidParamTiming o;
    unsigned int uiFilled = 0;
    for (unsigned int i = 0; i < oBlock.GetStandardCount(); i++)
        uiFilled += oBlock.GetStandard(i, &o, nullptr) ? 1 : 0;
    for (unsigned int i = 0; i < oBlock.GetDetailedCount(); i++)
        oBlock.GetDetailed(i, &o);
    return uiFilled;
}

std::unique_ptr<CEdidExtBlock> Parse(std::vector<unsigned char> a)
{
    EdidTest_Seal(a.data());
    // Exact-size heap copy: a read past byte 127 is reported.
    std::unique_ptr<unsigned char[]> pucCopy(new unsigned char[128]);
    memcpy(pucCopy.get(), a.data(), 128);
    return std::unique_ptr<CEdidExtBlock>(CEdidExtBlock::CreateExtensionBlock(128, pucCopy.get()));
}
} // namespace

TEST(EdidMutation, CeaDataBlockPastTheDataArea)
{
    // A VDB of length 31 whose data area ends after 3 SVDs (d = 8).
    std::vector<unsigned char> a = EdidTest_Cea({0x5F, 0x10, 0x04, 0x03});
    auto poBlock = Parse(a);
    ASSERT_NE(poBlock, nullptr);
    EXPECT_EQ(poBlock->GetStandardCount(), 3u);
    EXPECT_EQ(WalkStandard(*poBlock), 3u);
}

TEST(EdidMutation, CeaDataBlockPastTheBlock)
{
    // d past the block: the walk is bounded by the 128 bytes, a VDB of length
    // 31 at offset 120 keeps only the bytes before the checksum's block end.
    std::vector<unsigned char> a(128, 0);
    a[0] = 0x02;
    a[1] = 3;
    a[2] = 0xFF;
    a[4] = 0x40 | 31; // a VDB covering 4..35 filled with code 0 (invalid)
    a[36] = 0x00 | 31;
    a[68] = 0x00 | 31;
    a[100] = 0x00 | 19;
    a[120] = 0x5F; // VDB of length 31 at the end
    for (unsigned int i = 121; i < 127; i++)
        a[i] = 0x10;
    auto poBlock = Parse(a);
    ASSERT_NE(poBlock, nullptr);
    EXPECT_EQ(poBlock->GetDetailedCount(), 0u);
    // VIC 16, plus the checksum byte's code when that is a supported SVD.
    EXPECT_GE(poBlock->GetStandardCount(), 1u);
    EXPECT_LE(poBlock->GetStandardCount(), 2u);
    WalkStandard(*poBlock);
}

TEST(EdidMutation, VendorBlockOfLength31AtTheEnd)
{
    std::vector<unsigned char> a(128, 0);
    a[0] = 0x02;
    a[1] = 3;
    a[2] = 127;
    a[4] = 0x40 | 31;
    a[36] = 0x40 | 31;
    a[68] = 0x40 | 31;
    a[100] = 0x60 | 31; // VSDB, 26 bytes left in the data area
    const unsigned char aucVsdb[] = {0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00, 0xE0, 0, 0, 0, 0, 0, 0xE0, 1, 2, 3, 4};
    memcpy(a.data() + 101, aucVsdb, sizeof(aucVsdb));
    auto poBlock = Parse(a);
    ASSERT_NE(poBlock, nullptr);
    WalkStandard(*poBlock);
    // The same block as an extended vendor-specific video block.
    a[100] = 0xE0 | 31;
    a[101] = 0x01;
    memcpy(a.data() + 102, aucVsdb, sizeof(aucVsdb));
    poBlock = Parse(a);
    ASSERT_NE(poBlock, nullptr);
    WalkStandard(*poBlock);
}

TEST(EdidMutation, CapabilityMapPastTheEnd)
{
    std::vector<unsigned char> a = EdidTest_Cea({0x41, 0x10, 0xFF, 0x0F, 0xFF, 0xFF});
    a[2] = 7; // the map's payload is cut at d
    auto poBlock = Parse(a);
    ASSERT_NE(poBlock, nullptr);
    WalkStandard(*poBlock);
}

TEST(EdidMutation, DisplayIdSectionPastTheBlock)
{
    // Section of 121 bytes whose last data block claims 200 payload bytes.
    std::vector<unsigned char> aucBlocks(121, 0);
    aucBlocks[0] = 0x03;
    aucBlocks[2] = 20;
    aucBlocks[3 + 0] = 0x01;
    aucBlocks[3 + 4] = 0x7F;
    aucBlocks[3 + 12] = 0x37;
    aucBlocks[3 + 6] = 0x17;
    aucBlocks[3 + 14] = 0x2C;
    aucBlocks[23] = 0x03;
    aucBlocks[25] = 200;
    std::vector<unsigned char> a = EdidTest_DisplayId(aucBlocks);
    std::unique_ptr<unsigned char[]> pucCopy(new unsigned char[128]);
    memcpy(pucCopy.get(), a.data(), 128);
    std::unique_ptr<CEdidExtBlock> poBlock(CEdidExtBlock::CreateExtensionBlock(128, pucCopy.get()));
    ASSERT_NE(poBlock, nullptr);
    EXPECT_EQ(poBlock->GetExtensionType(), 0x70u);
    EXPECT_EQ(poBlock->GetDetailedCount(), 1u);
    WalkStandard(*poBlock);
    // A header that itself crosses the section end.
    aucBlocks.assign(121, 0);
    aucBlocks[119] = 0x12;
    a = EdidTest_DisplayId(aucBlocks);
    memcpy(pucCopy.get(), a.data(), 128);
    poBlock.reset(CEdidExtBlock::CreateExtensionBlock(128, pucCopy.get()));
    ASSERT_NE(poBlock, nullptr);
    EXPECT_EQ(poBlock->IsDisplayPartOfTiledTopology(), 0);
}

TEST(EdidMutation, DisplayIdBlanksSmallerThanSyncPlusPorch)
{
    CEdidExtBlockDisplayID::SDisplayIdType1DetailedRaw oType1 = {};
    oType1.m_aucData[0] = 0x01;
    oType1.m_aucData[4] = 0x7F;
    oType1.m_aucData[6] = 0x10;  // blank 17
    oType1.m_aucData[8] = 0x57;  // front porch 88
    oType1.m_aucData[10] = 0x2B; // sync 44
    oType1.m_aucData[12] = 0x37;
    oType1.m_aucData[14] = 0x2C;
    CLVidParamTiming o;
    EXPECT_EQ(CEdidExtBlockDisplayID::ConvertDetailedType1ToVidParam(&oType1, &o), 0);
    CEdidExtBlockDisplayID::SDisplayIdType2DetailedRaw oType2 = {};
    oType2.m_aucData[0] = 0x01;
    oType2.m_aucData[4] = 0xEF;
    oType2.m_aucData[5] = 0x00; // blank 8
    oType2.m_aucData[6] = 0x33; // porch 32, sync 32
    oType2.m_aucData[7] = 0x37;
    oType2.m_aucData[9] = 0x2C;
    EXPECT_EQ(CEdidExtBlockDisplayID::ConvertDetailedType2ToVidParam(&oType2, &o), 0);
}
