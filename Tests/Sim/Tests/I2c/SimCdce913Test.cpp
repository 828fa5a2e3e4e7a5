// The CDCE913 model: byte-access register numbers, the decoding of the PLL
// and P-divider registers into the output, and the write log.
#include <gtest/gtest.h>

#include <vector>

#include "SimCdce913.h"
#include "SimI2cBus.h"

namespace SimCdce913Tests
{

// Programs the clock chip model over the simulated bus, or directly with SetReg, and checks the
// PLL figures it derives from its registers. Bit 7 of the register number selects byte access; a
// write without it counts as a block write.
constexpr uint8_t sc_ucAddress = 0xCA;

class SimCdce913Test : public testing::Test
{
protected:
    SimCdce913Test() { m_oBus.Attach(sc_ucAddress, m_oChip); }

    void Write(uint8_t number, uint8_t value)
    {
        m_oBus.Start(sc_ucAddress);
        m_oBus.Write(number);
        m_oBus.Write(value);
        m_oBus.Stop();
    }

    SimI2cBus m_oBus;
    SimCdce913 m_oChip;
};

TEST_F(SimCdce913Test, DecodesThePllIntoTheOutput)
{
    // N 2119, R 37, Q 29, P 2, range 3, P divider 2: 98.304 MHz.
    const uint8_t image[][2] = {{0x18, 0x84}, {0x19, 0x71}, {0x1A, 0x2B}, {0x1B, 0xAB}, {0x02, 0xB4}, {0x03, 0x02}};
    // The fields straddle registers: N is 0x84 followed by the high digit of 0x71, giving 0x847 =
    // 2119.
    for (const auto& reg : image)
        Write(static_cast<uint8_t>(0x80 | reg[0]), reg[1]);
    EXPECT_EQ(2119u, m_oChip.GetN());
    EXPECT_EQ(37u, m_oChip.GetR());
    EXPECT_EQ(29u, m_oChip.GetQ());
    EXPECT_EQ(2u, m_oChip.GetP());
    EXPECT_EQ(3u, m_oChip.GetVcoRange());
    EXPECT_EQ(2u, m_oChip.GetPdiv());
    // M follows from the other fields: (2119 * 2^2 - 37) / 29 = 291. The VCO is then 27 MHz * 2119
    // / 291 = 196.608 MHz, and the P divider halves it.
    EXPECT_EQ(291u, m_oChip.GetM());
    EXPECT_NEAR(196.608, m_oChip.GetVcoMHz(), 0.001);
    EXPECT_NEAR(98304.1, m_oChip.GetOutputKHz(), 0.1);
    EXPECT_EQ(0, m_oChip.GetBlockWrites());
    ASSERT_EQ(6u, m_oChip.GetWrites().size());
    // The log keeps the number without bit 7. The extra parentheses stop the macro from splitting
    // the braces at the comma.
    EXPECT_EQ((SimCdce913::SWrite{0x18, 0x84}), m_oChip.GetWrites()[0]);
}

TEST_F(SimCdce913Test, PllStateAndBlockWrites)
{
    m_oChip.SetReg(0x01, 0x05);
    EXPECT_TRUE(m_oChip.IsPllRunning());
    // Same value with bit 4 added, which stops the PLL.
    m_oChip.SetReg(0x01, 0x15);
    EXPECT_FALSE(m_oChip.IsPllRunning());
    m_oChip.SetReg(0x01, 0x04);
    EXPECT_FALSE(m_oChip.IsPllRunning());
    EXPECT_EQ(0u, m_oChip.GetM()); // Q 0: no setting
    EXPECT_EQ(0.0, m_oChip.GetOutputKHz());

    Write(0x01, 0x15); // block-access form
    EXPECT_EQ(1, m_oChip.GetBlockWrites());
    m_oChip.ClearLog();
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}


} // namespace SimCdce913Tests
