// Divider search of the two-stage synthesizers: the chip's limits, the
// tolerance window and the rejected limit sets.
#include <gtest/gtest.h>

#include "XCascadedPll.h"

namespace
{

// Checks how XCascadedPll searches for four dividers that turn a reference into a target
// frequency. Most cases build it from these chip limits, call ComputeParam and compare the status
// with the SParamResult it fills; the others use hand-made limits to isolate the tolerance or the
// validation. The status is 0 for an accepted set, 1 for a search that found none, and
// LStatus_FAIL for unusable input.
const XCascadedPll::SPllData sc_oChipLimits = {{1, 128},           {1, 64},        {1, 64},           {1, 64},
                                               {1200000, 2400000}, {23000, 48000}, {1200000, 2400000}};

TEST(XCascadedPllTest, ChipLimitsFindFirstExactSetInSearchOrder)
{
    XCascadedPll pll(sc_oChipLimits);
    ASSERT_TRUE(pll.IsValid());
    XCascadedPll::SParamResult result = {};
    // 27,000 x 55 = 1,485,000 lies within 1,200,000 to 2,400,000, and a 64th of it, about 23,203,
    // within 23,000 to 48,000; multiplying by 64 again and dividing by 5 x 2 gives 148,500.
    EXPECT_EQ(0, pll.ComputeParam(148500, 27000, 110, 1, result));
    EXPECT_EQ(55u, result.uiK);
    EXPECT_EQ(64u, result.uiI);
    EXPECT_EQ(64u, result.uiH);
    EXPECT_EQ(5u, result.uiJ);
    EXPECT_EQ(148500u, result.uiFreq);
    EXPECT_GT(result.uiCount, 0u);
    EXPECT_EQ(148500u, XCascadedPll::ComputeFreq(27000, 55, 64, 64, 5));
}

TEST(XCascadedPllTest, ZeroToleranceRejectsEvenAnExactSet)
{
    XCascadedPll pll(sc_oChipLimits);
    XCascadedPll::SParamResult result = {};
    // The distance must be strictly below the tolerance, so 0 fails against 0, yet the frequency
    // found is still reported.
    EXPECT_EQ(1, pll.ComputeParam(148500, 27000, 0, 1, result));
    EXPECT_EQ(148500u, result.uiFreq);
}

TEST(XCascadedPllTest, UnreachableTargetGivesZerosAndOne)
{
    XCascadedPll pll(sc_oChipLimits);
    // The sevens prove that the call itself writes the zeros.
    XCascadedPll::SParamResult result = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(1, pll.ComputeParam(1000, 27000, 110, 1, result));
    EXPECT_EQ(0u, result.uiK);
    EXPECT_EQ(0u, result.uiI);
    EXPECT_EQ(0u, result.uiH);
    EXPECT_EQ(0u, result.uiJ);
    EXPECT_EQ(0u, result.uiFreq);
    EXPECT_EQ(0u, result.uiCount);
}

TEST(XCascadedPllTest, ZeroTargetOrReferenceFails)
{
    XCascadedPll pll(sc_oChipLimits);
    XCascadedPll::SParamResult result = {};
    // A stale count shows that a refused call still clears it.
    result.uiCount = 9;
    EXPECT_EQ(LStatus_FAIL, pll.ComputeParam(0, 27000, 110, 1, result));
    EXPECT_EQ(0u, result.uiCount);
    result.uiCount = 9;
    EXPECT_EQ(LStatus_FAIL, pll.ComputeParam(148500, 0, 110, 0, result));
    EXPECT_EQ(0u, result.uiCount);
}

// With every divider fixed at 1 the only candidate produces Fref / 2, so the
// reference chooses the frequency tested against the 1.1 % window around
// 100,000 kHz (98,901 to 101,099 accepted).
TEST(XCascadedPllTest, ToleranceWindowExcludesBothEnds)
{
    // The full-width frequency ranges reject nothing, so the tolerance alone decides; they also
    // keep the limits valid, since {1, 1} counts as empty.
    const XCascadedPll::SPllData single = {{1, 1},          {1, 1},          {1, 1},         {1, 1},
                                           {0, 0xFFFFFFFF}, {0, 0xFFFFFFFF}, {0, 0xFFFFFFFF}};
    XCascadedPll pll(single);
    ASSERT_TRUE(pll.IsValid());
    struct
    {
        unsigned int uiFreq;
        LStatus eExpected;
    } const cases[] = {{98900, static_cast<LStatus>(1)},
                       {98901, LStatus_OK},
                       {100000, LStatus_OK},
                       {101099, LStatus_OK},
                       {101100, static_cast<LStatus>(1)}};
    for (const auto& c : cases)
    {
        XCascadedPll::SParamResult result = {};
        // Doubling cancels the fixed halving: 197,802 yields 98,901, whose distance of 1,099 is
        // below the allowed 1,100.
        EXPECT_EQ(c.eExpected, pll.ComputeParam(100000, 2 * c.uiFreq, 110, 1, result)) << c.uiFreq;
        EXPECT_EQ(c.uiFreq, result.uiFreq) << c.uiFreq;
    }
}

TEST(XCascadedPllTest, FirstMatchStopsAtFirstSetInWindow)
{
    XCascadedPll pll(sc_oChipLimits);
    XCascadedPll::SParamResult first = {};
    XCascadedPll::SParamResult best = {};
    EXPECT_EQ(0, pll.ComputeParam(148500, 27000, 110, 0, first));
    EXPECT_EQ(0, pll.ComputeParam(148500, 27000, 110, 1, best));
    EXPECT_LE(first.uiCount, best.uiCount);
    EXPECT_EQ(XCascadedPll::ComputeFreq(27000, first.uiK, first.uiI, first.uiH, first.uiJ), first.uiFreq);
}

TEST(XCascadedPllTest, LimitValidation)
{
    XCascadedPll::SPllData empty = {};
    EXPECT_FALSE(XCascadedPll(empty).IsValid());
    empty.oVco0 = {5, 5}; // minimum equal to maximum is still empty
    EXPECT_FALSE(XCascadedPll(empty).IsValid());
    // One non-empty range is enough, be it a frequency or a divider, even with the rest zero.
    XCascadedPll::SPllData oneFreq = {};
    oneFreq.oComparison = {1, 2};
    EXPECT_TRUE(XCascadedPll(oneFreq).IsValid());
    XCascadedPll::SPllData oneDivider = {};
    oneDivider.oJ.uiMax = 1;
    EXPECT_TRUE(XCascadedPll(oneDivider).IsValid());

    // Construction accepts invalid limits; ComputeParam must then refuse otherwise good input.
    XCascadedPll invalid(empty);
    XCascadedPll::SParamResult result = {};
    EXPECT_EQ(LStatus_FAIL, invalid.ComputeParam(148500, 27000, 110, 1, result));
    EXPECT_FALSE(XCascadedPll::ValidateLimitRange({3, 3}));
    EXPECT_TRUE(XCascadedPll::ValidateLimitRange({3, 4}));
}

} // namespace
