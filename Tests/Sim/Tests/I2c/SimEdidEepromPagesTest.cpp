// The EDID EEPROM model as it sits beside an HDMI receiver: at its own
// address, page writes wrapping inside their page, stored only while the
// write-protect input is released, each write segment logged.
#include <gtest/gtest.h>

#include <vector>

#include "SimClock.h"
#include "SimEdidEeprom.h"
#include "SimI2cBus.h"

namespace
{

class SimEdidEepromPagesTest : public testing::Test
{
protected:
    SimEdidEepromPagesTest()
    {
        m_oEeprom.AttachAt(m_oBus, 0xA6);
        m_oEeprom.SetPageSize(8);
        m_oEeprom.SetWriteProtect([this] { return m_bProtected; });
    }
    void Write(uint8_t offset, const std::vector<uint8_t>& bytes)
    {
        ASSERT_TRUE(m_oBus.Start(0xA6));
        m_oBus.Write(offset);
        for (uint8_t byte : bytes)
            EXPECT_TRUE(m_oBus.Write(byte));
        m_oBus.Stop();
    }

    SimClock m_oClock;
    SimI2cBus m_oBus;
    SimEdidEeprom m_oEeprom;
    bool m_bProtected = true;
};

TEST_F(SimEdidEepromPagesTest, WritesStoreOnlyWhileTheProtectionIsReleased)
{
    const uint8_t before = m_oEeprom.Contents()[0x10];
    Write(0x10, {0x55});
    EXPECT_EQ(before, m_oEeprom.Contents()[0x10]);
    m_bProtected = false;
    Write(0x10, {0x55});
    EXPECT_EQ(0x55, m_oEeprom.Contents()[0x10]);
    const std::vector<SimEdidEeprom::SWriteSegment> segments = m_oEeprom.GetWriteSegments();
    ASSERT_EQ(2u, segments.size());
    EXPECT_FALSE(segments[0].m_bStored);
    EXPECT_TRUE(segments[1].m_bStored);
    EXPECT_EQ(0x10, segments[1].m_ucOffset);
    EXPECT_EQ(1u, segments[1].m_uiBytes);
    // Nothing answers at the DDC address or the segment pointer.
    EXPECT_FALSE(m_oBus.Start(0xA0));
    m_oBus.Stop();
    EXPECT_FALSE(m_oBus.Start(0x60));
    m_oBus.Stop();
}

TEST_F(SimEdidEepromPagesTest, APageWriteWrapsInsideItsPage)
{
    m_bProtected = false;
    Write(0x06, {1, 2, 3, 4});
    EXPECT_EQ(1, m_oEeprom.Contents()[0x06]);
    EXPECT_EQ(2, m_oEeprom.Contents()[0x07]);
    EXPECT_EQ(3, m_oEeprom.Contents()[0x00]);
    EXPECT_EQ(4, m_oEeprom.Contents()[0x01]);
}

TEST_F(SimEdidEepromPagesTest, EachSegmentCarriesTheTestClockTimeOfItsEnd)
{
    m_bProtected = false;
    Write(0x00, {1});
    m_oClock.AdvanceMs(6);
    Write(0x08, {2});
    const std::vector<SimEdidEeprom::SWriteSegment> segments = m_oEeprom.GetWriteSegments();
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(6000000u, segments[1].m_ulEndNs - segments[0].m_ulEndNs);
}

} // namespace
