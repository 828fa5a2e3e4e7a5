// An EDID whose extension blocks meet a refused allocation: the EDID is
// either kept whole (every byte, block and timing) or refused with nothing
// kept, and no block is left behind. (A refused allocation while an EDID
// override was set once kept the base block alone, answered success and
// lost the extension block's object.)
#include <gtest/gtest.h>

#include <vector>

#include "CEdid.h"
#include "CMAllocator.h"
#include "EdidTestBuilder.h"

namespace EdidAllocationTests
{
// Refuses the n-th allocation of the containers from its installation on,
// and counts what is still allocated.
class CRefusingAllocator : public CMAllocator
{
public:
    explicit CRefusingAllocator(int refuse) : m_iLeft(refuse), m_poPrevious(m_poGlobalAllocator)
    {
        m_poGlobalAllocator = this;
    }
    ~CRefusingAllocator() { m_poGlobalAllocator = m_poPrevious; }

    void* Alloc(unsigned long size) override
    {
        if (m_iLeft > 0 && --m_iLeft == 0)
        {
            m_bRefused = true;
            return nullptr;
        }
        ++m_iLive;
        return CMAllocator::Alloc(size);
    }
    void Free(const void* pointer) override
    {
        if (pointer != nullptr)
            --m_iLive;
        CMAllocator::Free(pointer);
    }

    int m_iLeft;
    bool m_bRefused = false;
    int m_iLive = 0;

private:
    CMAllocator* m_poPrevious;
};

TEST(EdidAllocationTest, ARefusedAllocationKeepsTheEdidWholeOrNothing)
{
    // A CEA-861 block: four SVDs, an HDMI VSDB with two HDMI VICs, a 4:2:0
    // capability map for all of them, one DTD; a DisplayID block with a
    // Type I timing.
    const std::vector<unsigned char> aucVsdb = {0x6C, 0x03, 0x0C, 0x00, 0x10, 0x00, 0x00, 0x00,
                                                0x20, 0x00, 0x40, 0x01, 0x02};
    std::vector<unsigned char> aucCeaBlocks = {0x44, 0x10, 0x1F, 0x04, 0x13};
    aucCeaBlocks.insert(aucCeaBlocks.end(), aucVsdb.begin(), aucVsdb.end());
    aucCeaBlocks.insert(aucCeaBlocks.end(), {0xE1, 0x0F});
    std::vector<unsigned char> aucIdBlocks = {0x03, 0x00, 20,   0x01, 0x3A, 0x00, 0x00, 0x7F, 0x07, 0x17, 0x01,
                                              0x57, 0x80, 0x2B, 0x00, 0x37, 0x04, 0x2C, 0x00, 0x03, 0x80, 0x04, 0x00};
    struct SRow
    {
        const char* m_szName;
        std::vector<unsigned char> m_aucEdid;
    };
    const SRow rows[] = {
        {"base and CEA-861", EdidTest_Join({EdidTest_Base(1), EdidTest_Cea(aucCeaBlocks, 1)})},
        {"base, CEA-861 and DisplayID",
         EdidTest_Join({EdidTest_Base(2), EdidTest_Cea(aucCeaBlocks, 1), EdidTest_DisplayId(aucIdBlocks)})},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        const unsigned int uiSize = static_cast<unsigned int>(row.m_aucEdid.size());
        CEdid oWhole;
        ASSERT_EQ(1, oWhole.SetEdidBuffer(row.m_aucEdid.data(), uiSize));
        ASSERT_EQ(uiSize, oWhole.GetSize());
        ASSERT_GT(oWhole.GetStandardCount(), 4);
        ASSERT_GT(oWhole.GetDetailedCount(), 0);

        bool bRefused = true;
        for (int n = 1; bRefused; ++n)
        {
            SCOPED_TRACE(n);
            CRefusingAllocator oAllocator(n);
            {
                CEdid oEdid;
                const int iResult = oEdid.SetEdidBuffer(row.m_aucEdid.data(), uiSize);
                bRefused = oAllocator.m_bRefused;
                if (iResult == 1)
                {
                    EXPECT_EQ(uiSize, oEdid.GetSize());
                    EXPECT_EQ(oWhole.GetBlockCount(), oEdid.GetBlockCount());
                    EXPECT_EQ(oWhole.GetStandardCount(), oEdid.GetStandardCount());
                    EXPECT_EQ(oWhole.GetDetailedCount(), oEdid.GetDetailedCount());
                    std::vector<unsigned char> aucBack(uiSize, 0xEE);
                    EXPECT_EQ(uiSize, oEdid.GetEdidBuffer(uiSize, aucBack.data()));
                    EXPECT_EQ(row.m_aucEdid, aucBack);
                }
                else
                {
                    EXPECT_TRUE(bRefused);
                    EXPECT_EQ(0u, oEdid.GetSize());
                    EXPECT_EQ(0u, oEdid.GetBlockCount());
                }
            }
            EXPECT_EQ(0, oAllocator.m_iLive);
        }
    }
}
} // namespace EdidAllocationTests
