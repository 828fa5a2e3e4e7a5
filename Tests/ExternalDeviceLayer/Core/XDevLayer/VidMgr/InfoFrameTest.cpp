/*
 * Exercises the holders for AVI and vendor-specific infoframes and the pair object that routes
 * frames between them. Bytes enter through SetData, or an empty AVI frame is started with
 * BuildInfoframeHeader; setters then change single fields, and the result is read back through
 * getters, GetData and the text dumps. A holder gives out its payload only once one of those two
 * calls has made it valid, so the tests make that call before they compare bytes. Small helpers
 * build timings from rows of numbers or from the kernel's DV timings, for the setters that derive
 * fields from a timing.
 */
#include "InfoFrame.h"

#include <gtest/gtest.h>
#include <linux/v4l2-dv-timings.h>
#include <linux/videodev2.h>

#include <cstring>
#include <string>

#include "CVidParamTables.h"
#include "CVidParamTiming.h"

namespace
{
std::string Str(const CMString& oText)
{
    // Passing the length makes the comparison cover the whole text, even if it held a zero byte.
    return std::string(static_cast<const char*>(oText), oText.GetLength());
}

// Rows are filled by position, so the member order is part of every initialiser: size, rate,
// clock, horizontal porches and sync, vertical ones, then the flags. Swapping two members would
// still compile and silently change the timings.
struct STimingRow
{
    uint32_t uiWidth, uiHeight, uiRate, uiKHz, uiHfp, uiHs, uiHbp, uiVfp, uiVs, uiVbp;
    int iHPos, iVPos, iInterlaced;
};

// Values are copied as given and nothing is derived from them, so a row may hold a rate that does
// not match its clock and totals. The bar overflow case relies on this.
CLVidParamTiming MakeTiming(const STimingRow& oRow)
{
    CLVidParamTiming oTiming;
    oTiming.SetHorizontalActive(oRow.uiWidth);
    oTiming.SetVerticalActive(oRow.uiHeight);
    oTiming.SetVerticalRateInHz(oRow.uiRate);
    oTiming.SetPixelClockInKiloHz(oRow.uiKHz);
    oTiming.SetHorizontalFrontPorch(oRow.uiHfp);
    oTiming.SetHorizontalSync(oRow.uiHs);
    oTiming.SetHorizontalBackPorch(oRow.uiHbp);
    oTiming.SetVerticalFrontPorch(oRow.uiVfp);
    oTiming.SetVerticalSync(oRow.uiVs);
    oTiming.SetVerticalBackPorch(oRow.uiVbp);
    oTiming.SetHorizontalPolarityPositive(oRow.iHPos);
    oTiming.SetVerticalPolarityPositive(oRow.iVPos);
    oTiming.SetInterlaced(oRow.iInterlaced);
    return oTiming;
}

// Sets the active size alone, for the aspect ratio setters; porches, clock and rate stay as the
// constructor leaves them.
CLVidParamTiming ActiveSize(uint32_t uiWidth, uint32_t uiHeight)
{
    CLVidParamTiming oTiming;
    oTiming.SetHorizontalActive(uiWidth);
    oTiming.SetVerticalActive(uiHeight);
    return oTiming;
}

// A 1080p60 payload with every field away from 0.
const uint8_t kAviPayload[13] = {0x5E, 0xAA, 0x98, 0x10, 0x61, 0x00, 0x00, 0x65, 0x04, 0x00, 0x00, 0x99, 0x08};

// Each test gets a new fixture object, so m_oAvi starts without valid data and nothing carries
// over from another test.
class AviInfoFrameTest : public testing::Test
{
protected:
    CAviInfoFrame m_oAvi;
};

// --- loading and reading bytes

TEST_F(AviInfoFrameTest, SetDataChecksHeader)
{
    EXPECT_EQ(0u, m_oAvi.AreDataValid());
    EXPECT_EQ(0u, m_oAvi.GetHeader());
    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, kAviPayload));
    EXPECT_EQ(1u, m_oAvi.AreDataValid());
    // The header word packs type, version and length from the lowest byte up: 2, 2 << 8 and 13 <<
    // 16 give 0x000D0202.
    EXPECT_EQ(0x000D0202u, m_oAvi.GetHeader());
    EXPECT_EQ(13u, m_oAvi.GetDataLength());

    // These bytes differ from the loaded payload, so a refused call that copied even part of them
    // would show in the comparison below.
    const uint8_t aucOther[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    struct
    {
        // Each row departs from the accepted 2, 2, 13 in a single value, so each refusal has one
        // possible cause.
        uint8_t ucType, ucVersion, ucLength;
    } aBad[] = {{2, 3, 13}, {2, 2, 14}, {2, 2, 12}, {1, 2, 13}, {3, 2, 13}, {2, 1, 13}};
    for (const auto& oBad : aBad)
    {
        EXPECT_EQ(0, m_oAvi.SetData(oBad.ucType, oBad.ucVersion, oBad.ucLength, aucOther));
        EXPECT_EQ(0x000D0202u, m_oAvi.GetHeader());
    }
    EXPECT_EQ(0, m_oAvi.SetData(2, 2, 13, nullptr));
    uint8_t aucOut[13] = {};
    ASSERT_EQ(1, m_oAvi.GetData(13, aucOut));
    EXPECT_EQ(0, memcmp(kAviPayload, aucOut, 13)); // the holder is as it was

    // The three-argument form uses the holder's own type.
    CAviInfoFrame oOther;
    // The arguments here are version, length and data. The 3 in the refused call below is
    // therefore a wrong version, not a wrong type.
    EXPECT_EQ(1, oOther.SetData(2, 13, aucOther));
    EXPECT_EQ(0x000D0202u, oOther.GetHeader());
    EXPECT_EQ(0, oOther.SetData(3, 13, aucOther));
}

TEST_F(AviInfoFrameTest, RefusalsAreReported)
{
    // A wrong header and an enum out of range print the failed-check report;
    // a scan value out of range is refused silently.
    const struct
    {
        const char* pszName;
        // A plain function pointer is enough because the lambdas capture nothing; each gets the
        // holder as its argument.
        int (*pfnCall)(CAviInfoFrame&);
        bool bReported;
    } aCases[] = {
        {"version", [](CAviInfoFrame& o) { return o.SetData(2, 3, 13, kAviPayload); }, true},
        {"length", [](CAviInfoFrame& o) { return o.SetData(2, 2, 14, kAviPayload); }, true},
        {"null out",
         [](CAviInfoFrame& o)
         {
             // The header is built first so that the null pointer is what gets refused, and not a
             // holder without data.
             o.BuildInfoframeHeader();
             return o.GetData(13, nullptr);
         },
         true},
        {"color space", [](CAviInfoFrame& o) { return o.SetColorSpace(CAviInfoFrame::EColorSpace(4)); }, true},
        {"scan", [](CAviInfoFrame& o) { return o.SetScanInfo(CAviInfoFrame::EScan(3)); }, false},
    };
    for (const auto& oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        CAviInfoFrame oAvi;
        // The capture surrounds the single call under test and must be collected before the next
        // round starts another one.
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, oCase.pfnCall(oAvi));
        const std::string oOut = testing::internal::GetCapturedStdout();
        if (oCase.bReported)
        {
            // The match stops at the opening parenthesis, before the line number, so moving code
            // in that source does not break the test.
            EXPECT_NE(std::string::npos, oOut.find("InfoFrameAvi.cpp(")) << oOut;
            EXPECT_NE(std::string::npos, oOut.find(") Assertion failed\n")) << oOut;
        }
        else
        {
            EXPECT_EQ("", oOut);
        }
    }
}

TEST_F(AviInfoFrameTest, GetDataCopiesAtMostThePayload)
{
    uint8_t aucOut[20];
    // The 0xEE fill marks bytes that were never written. It shows that a refused call copies
    // nothing, and where a successful copy ended.
    memset(aucOut, 0xEE, sizeof(aucOut));
    EXPECT_EQ(0, m_oAvi.GetData(20, aucOut)); // not valid yet
    EXPECT_EQ(0xEE, aucOut[0]);

    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, kAviPayload));
    EXPECT_EQ(1, m_oAvi.GetData(20, aucOut));
    EXPECT_EQ(0, memcmp(kAviPayload, aucOut, 13));
    // Asking for 20 bytes succeeds but copies the 13 of the payload; index 13 still holds the
    // marker.
    EXPECT_EQ(0xEE, aucOut[13]);

    memset(aucOut, 0xEE, sizeof(aucOut));
    // A request shorter than the payload is cut to the requested size, so a small buffer is not
    // overrun.
    EXPECT_EQ(1, m_oAvi.GetData(5, aucOut));
    EXPECT_EQ(0, memcmp(kAviPayload, aucOut, 5));
    EXPECT_EQ(0xEE, aucOut[5]);

    EXPECT_EQ(0, m_oAvi.GetData(20, nullptr));

    // Clearing returns the holder to its starting state: not valid, header 0 and GetData refused.
    m_oAvi.ClearData();
    EXPECT_EQ(0u, m_oAvi.AreDataValid());
    EXPECT_EQ(0u, m_oAvi.GetHeader());
    EXPECT_EQ(0, m_oAvi.GetData(20, aucOut));
}

TEST_F(AviInfoFrameTest, BuildHeaderForSending)
{
    m_oAvi.BuildInfoframeHeader();
    EXPECT_EQ(1u, m_oAvi.AreDataValid());
    EXPECT_EQ(0x000D0202u, m_oAvi.GetHeader());
    uint8_t aucOut[13];
    memset(aucOut, 0xEE, sizeof(aucOut));
    EXPECT_EQ(1, m_oAvi.GetData(13, aucOut));
    // The payload behind a newly built header starts at zero; the 0xEE fill proves that this zero
    // was copied out.
    EXPECT_EQ(0, aucOut[0]);
}

TEST_F(AviInfoFrameTest, GettersReadTheirFields)
{
    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, kAviPayload));
    // The first byte, 0x5E, is 0 10 1 11 10 in binary: color space 2, the active format bit, bar
    // info 3, scan 2.
    EXPECT_EQ(2u, m_oAvi.GetScanInfo());
    EXPECT_EQ(3u, m_oAvi.GetBarInfo());
    EXPECT_EQ(2u, m_oAvi.GetColorSpace());
    // 0xAA splits into 10 10 1010: colorimetry 2, picture aspect 2, active format 10.
    EXPECT_EQ(10u, m_oAvi.GetActiveFormatAspectRatio());
    EXPECT_EQ(2u, m_oAvi.GetPictureAspectRatio());
    EXPECT_EQ(2u, m_oAvi.GetColorimetry());
    // 0x98 is 1 001 10 00: the IT content bit, extended colorimetry 1, RGB range 2, scaling 0.
    EXPECT_EQ(0u, m_oAvi.GetNonUniformScaling());
    EXPECT_EQ(2u, m_oAvi.GetRgbQuantizationRange());
    EXPECT_EQ(1u, m_oAvi.GetExtendedColorimetry());
    EXPECT_EQ(16u, m_oAvi.GetVideoFormatIdCode());
    // 0x61 is 01 10 0001: YCC range 1, content type 2, pixel repetition 1.
    EXPECT_EQ(1u, m_oAvi.GetPixelRepFactor());
    EXPECT_EQ(2u, m_oAvi.GetContentType());
    EXPECT_EQ(1u, m_oAvi.GetYccQuantizationRange());
    EXPECT_EQ(0u, m_oAvi.GetLineNumberEndTopBar());
    // Bar positions are stored low byte first: 0x65 0x04 is 0x0465 = 1125, and 0x99 0x08 is 0x0899
    // = 2201.
    EXPECT_EQ(1125u, m_oAvi.GetLineNumberStartBottomBar());
    EXPECT_EQ(0u, m_oAvi.GetPixelNumberEndLeftBar());
    EXPECT_EQ(2201u, m_oAvi.GetPixelNumberStartRightBar());

    CLVidParamTiming oTiming;
    // The timing is looked up from the VIC, 16 here; the payload itself carries no clock or active
    // size.
    EXPECT_EQ(1, m_oAvi.GetVideoFormatTimings(&oTiming));
    EXPECT_EQ(1920u, oTiming.GetHorizontalActive());
    EXPECT_EQ(1080u, oTiming.GetVerticalActive());
    EXPECT_EQ(148500u, oTiming.GetPixelClockInKiloHz());

    // PB4 bit 7 is not part of the VIC.
    uint8_t aucHigh[13] = {};
    aucHigh[3] = 0x84;
    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, aucHigh));
    EXPECT_EQ(4u, m_oAvi.GetVideoFormatIdCode());
}

// --- enum setters

TEST_F(AviInfoFrameTest, EnumSettersAcceptTheirRangeOnly)
{
    // Each setter at both ends of its range, then one past it; the byte and
    // mask of its field, and the values read back.
    struct SCase
    {
        const char* pszName;
        // The setters take different enum types, so each lambda casts a plain number. That lets
        // one loop pass values for which no enumerator exists.
        int (*pfnSet)(CAviInfoFrame&, uint32_t);
        uint32_t (CAviInfoFrame::*pfnGet)() const;
        // Both ends are inclusive. The active format is the one field whose range does not start
        // at 0.
        uint32_t uiLow, uiHigh;
    };
    const SCase aCases[] = {
        {"scan", [](CAviInfoFrame& o, uint32_t v) { return o.SetScanInfo(CAviInfoFrame::EScan(v)); },
         &CAviInfoFrame::GetScanInfo, 0, 2},
        {"active format",
         [](CAviInfoFrame& o, uint32_t v)
         { return o.SetActiveFormatAspectRatio(CAviInfoFrame::EActiveFormatAspectRatio(v)); },
         &CAviInfoFrame::GetActiveFormatAspectRatio, 8, 11},
        {"color space", [](CAviInfoFrame& o, uint32_t v) { return o.SetColorSpace(CAviInfoFrame::EColorSpace(v)); },
         &CAviInfoFrame::GetColorSpace, 0, 3},
        {"picture aspect",
         [](CAviInfoFrame& o, uint32_t v) { return o.SetPictureAspectRatio(CAviInfoFrame::EPictureAspectRatio(v)); },
         &CAviInfoFrame::GetPictureAspectRatio, 0, 2},
        {"colorimetry", [](CAviInfoFrame& o, uint32_t v) { return o.SetColorimetry(CAviInfoFrame::EColorimetry(v)); },
         &CAviInfoFrame::GetColorimetry, 0, 3},
        {"scaling",
         [](CAviInfoFrame& o, uint32_t v)
         { return o.SetNonUniformScaling(CAviInfoFrame::ENonUniformPictureScaling(v)); },
         &CAviInfoFrame::GetNonUniformScaling, 0, 3},
        {"rgb range",
         [](CAviInfoFrame& o, uint32_t v) { return o.SetRgbQuantizationRange(CAviInfoFrame::EQuantizationRange(v)); },
         &CAviInfoFrame::GetRgbQuantizationRange, 0, 2},
        {"extended colorimetry",
         [](CAviInfoFrame& o, uint32_t v) { return o.SetExtendedColorimetry(CAviInfoFrame::EExtendedColorimetry(v)); },
         &CAviInfoFrame::GetExtendedColorimetry, 0, 6},
        {"pixel repetition",
         [](CAviInfoFrame& o, uint32_t v) { return o.SetPixelRepFactor(CAviInfoFrame::EPixelRepetitionFactor(v)); },
         &CAviInfoFrame::GetPixelRepFactor, 0, 9},
        {"content type", [](CAviInfoFrame& o, uint32_t v) { return o.SetContentType(CAviInfoFrame::EContentTypes(v)); },
         &CAviInfoFrame::GetContentType, 0, 4},
        {"ycc range",
         [](CAviInfoFrame& o, uint32_t v)
         { return o.SetYccQuantizationRange(CAviInfoFrame::EYccQuantizationRange(v)); },
         &CAviInfoFrame::GetYccQuantizationRange, 0, 1},
    };
    for (const SCase& oCase : aCases)
    {
        SCOPED_TRACE(oCase.pszName);
        CAviInfoFrame oAvi;
        // Without a valid header GetData would refuse, and the before and after snapshots could
        // not be taken.
        oAvi.BuildInfoframeHeader();
        EXPECT_EQ(1, oCase.pfnSet(oAvi, oCase.uiLow));
        EXPECT_EQ(oCase.uiLow, (oAvi.*oCase.pfnGet)());
        // Writing the high end over the low one also shows that the setter replaces the old bits:
        // active format 8 followed by 11 must read 11.
        EXPECT_EQ(1, oCase.pfnSet(oAvi, oCase.uiHigh));
        EXPECT_EQ(oCase.uiHigh, (oAvi.*oCase.pfnGet)());

        uint8_t aucBefore[13];
        // All 13 bytes are compared, so a refused value may not disturb a neighbouring field
        // either.
        ASSERT_EQ(1, oAvi.GetData(13, aucBefore));
        EXPECT_EQ(0, oCase.pfnSet(oAvi, oCase.uiHigh + 1));
        // The limits are unsigned, so 0 - 1 would wrap to 0xFFFFFFFF. The lower refusal is
        // therefore tried for the active format alone, with 7.
        if (oCase.uiLow > 0)
        {
            EXPECT_EQ(0, oCase.pfnSet(oAvi, oCase.uiLow - 1));
        }
        uint8_t aucAfter[13];
        ASSERT_EQ(1, oAvi.GetData(13, aucAfter));
        EXPECT_EQ(0, memcmp(aucBefore, aucAfter, 13));
        EXPECT_EQ(oCase.uiHigh, (oAvi.*oCase.pfnGet)());
    }
}

TEST_F(AviInfoFrameTest, EnumSettersWriteTheirBits)
{
    // The values fill neighbouring fields with different bit patterns, so a wrong shift or mask in
    // one setter shows up in the finished bytes.
    m_oAvi.BuildInfoframeHeader();
    EXPECT_EQ(1, m_oAvi.SetScanInfo(CAviInfoFrame::EScan_Underscanned));
    EXPECT_EQ(1, m_oAvi.SetColorSpace(CAviInfoFrame::EColorSpace_YCbCr420));
    EXPECT_EQ(1, m_oAvi.SetActiveFormatAspectRatio(CAviInfoFrame::EActiveFormatAspectRatio_14_9Center));
    EXPECT_EQ(1, m_oAvi.SetPictureAspectRatio(CAviInfoFrame::EPictureAspectRatio_4_3));
    EXPECT_EQ(1, m_oAvi.SetColorimetry(CAviInfoFrame::EColorimetry_Extended));
    EXPECT_EQ(1, m_oAvi.SetNonUniformScaling(CAviInfoFrame::ENonUniformPictureScaling_Vertical));
    EXPECT_EQ(1, m_oAvi.SetRgbQuantizationRange(CAviInfoFrame::EQuantizationRange_Limited));
    EXPECT_EQ(1, m_oAvi.SetExtendedColorimetry(CAviInfoFrame::EExtendedColorimetry_Bt2020RgbOrYCbCr));
    EXPECT_EQ(1, m_oAvi.SetPixelRepFactor(CAviInfoFrame::EPixelRepetitionFactor_10));
    EXPECT_EQ(1, m_oAvi.SetContentType(CAviInfoFrame::EContentTypes_Game));
    EXPECT_EQ(1, m_oAvi.SetYccQuantizationRange(CAviInfoFrame::EYccQuantizationRange_Full));
    uint8_t aucOut[13];
    ASSERT_EQ(1, m_oAvi.GetData(13, aucOut));
    // A0 has no setter call of its own here; setting the active format turns it on. 0x72 is 0 11 1
    // 00 10.
    EXPECT_EQ(0x72, aucOut[0]); // Y 3, A0, S 2
    EXPECT_EQ(0xDB, aucOut[1]); // C 3, M 1, R 11
    // The top bit comes from SetContentType, which writes to this byte and to byte 4.
    EXPECT_EQ(0xE6, aucOut[2]); // ITC, EC 6, Q 1, SC 2
    // The VIC byte has not been set, so it must still be 0 after the eleven calls.
    EXPECT_EQ(0x00, aucOut[3]);
    // The repetition field holds the factor less one, so a factor of 10 is stored as 9.
    EXPECT_EQ(0x79, aucOut[4]); // YQ 1, CN 3, PR 9
}

TEST_F(AviInfoFrameTest, ContentTypeFollowsItContentBit)
{
    m_oAvi.BuildInfoframeHeader();
    uint8_t aucOut[13];
    EXPECT_EQ(1, m_oAvi.SetContentType(CAviInfoFrame::EContentTypes_Cinema));
    ASSERT_EQ(1, m_oAvi.GetData(13, aucOut));
    // A content type is spread over two bytes: bit 7 of byte 2 says that one is present, bits 5-4
    // of byte 4 say which. Cinema is 2, hence 0x20.
    EXPECT_EQ(0x80, aucOut[2] & 0x80);
    EXPECT_EQ(0x20, aucOut[4] & 0x30);
    EXPECT_EQ(2u, m_oAvi.GetContentType());

    EXPECT_EQ(1, m_oAvi.SetContentType(CAviInfoFrame::EContentTypes_None));
    ASSERT_EQ(1, m_oAvi.GetData(13, aucOut));
    EXPECT_EQ(0x00, aucOut[2] & 0x80);
    EXPECT_EQ(0x00, aucOut[4] & 0x30);
    // 4 does not fit the two-bit field. The getter returns it when the IT content bit is clear,
    // which keeps "none" apart from the stored value 0.
    EXPECT_EQ(4u, m_oAvi.GetContentType());

    // Graphics is CN 0 with the bit set, unlike none.
    EXPECT_EQ(1, m_oAvi.SetContentType(CAviInfoFrame::EContentTypes_Graphics));
    EXPECT_EQ(0u, m_oAvi.GetContentType());
}

// --- bars

TEST_F(AviInfoFrameTest, BarSetters)
{
    m_oAvi.BuildInfoframeHeader();
    // Without arguments both flags are set and the bars are empty: the top and left ones end at 0,
    // the bottom and right ones start at the largest 16-bit value.
    EXPECT_EQ(1, m_oAvi.SetBarInfo());
    EXPECT_EQ(3u, m_oAvi.GetBarInfo());
    EXPECT_EQ(0u, m_oAvi.GetLineNumberEndTopBar());
    EXPECT_EQ(0xFFFFu, m_oAvi.GetLineNumberStartBottomBar());
    EXPECT_EQ(0u, m_oAvi.GetPixelNumberEndLeftBar());
    EXPECT_EQ(0xFFFFu, m_oAvi.GetPixelNumberStartRightBar());

    EXPECT_EQ(1, m_oAvi.SetNoBarInfo());
    EXPECT_EQ(0u, m_oAvi.GetBarInfo());
    // Removing the bar info clears the flags alone, so position getters can still return old
    // numbers; GetBarInfo tells whether they count.
    EXPECT_EQ(0xFFFFu, m_oAvi.GetLineNumberStartBottomBar()); // values stay

    // 1080p60: totals 2200 x 1125.
    const CLVidParamTiming oTiming = MakeTiming({1920, 1080, 60, 148500, 88, 44, 148, 4, 5, 36, 1, 1, 0});
    EXPECT_EQ(1, m_oAvi.SetBarInfo(oTiming));
    EXPECT_EQ(3u, m_oAvi.GetBarInfo());
    EXPECT_EQ(0u, m_oAvi.GetLineNumberEndTopBar());
    // The bottom and right bars start one past the total, not past the active size: 1080 + 4 + 5 +
    // 36 + 1 = 1126, and 1920 + 88 + 44 + 148 + 1 = 2201.
    EXPECT_EQ(1126u, m_oAvi.GetLineNumberStartBottomBar());
    EXPECT_EQ(0u, m_oAvi.GetPixelNumberEndLeftBar());
    EXPECT_EQ(2201u, m_oAvi.GetPixelNumberStartRightBar());

    // Totals above 16 bits are truncated.
    const CLVidParamTiming oHuge = MakeTiming({65535, 65535, 1, 1, 0, 0, 10, 0, 0, 10, 0, 0, 0});
    EXPECT_EQ(1, m_oAvi.SetBarInfo(oHuge));
    // 65535 + 10 + 1 = 65546, of which the low 16 bits are 10.
    EXPECT_EQ((65545u + 1) & 0xFFFF, m_oAvi.GetLineNumberStartBottomBar());
    EXPECT_EQ((65545u + 1) & 0xFFFF, m_oAvi.GetPixelNumberStartRightBar());
}

TEST_F(AviInfoFrameTest, PartialBarValues)
{
    // These need names because the setter takes pointers, where null means that the value is not
    // given.
    const uint16_t uiTop = 10, uiBottom = 1000, uiLeft = 20, uiRight = 1900;
    struct
    {
        const uint16_t *puiTop, *puiBottom, *puiLeft, *puiRight;
        // Bit 0 reports left or right bars, bit 1 top or bottom bars. One side of a pair is enough
        // to set its bit, so top with right gives 3.
        uint32_t uiBars;
    } aCases[] = {
        {nullptr, nullptr, &uiLeft, nullptr, 1}, {nullptr, nullptr, nullptr, &uiRight, 1},
        {&uiTop, nullptr, nullptr, nullptr, 2},  {nullptr, &uiBottom, nullptr, nullptr, 2},
        {&uiTop, nullptr, nullptr, &uiRight, 3}, {&uiTop, &uiBottom, &uiLeft, &uiRight, 3},
        {nullptr, nullptr, nullptr, nullptr, 0},
    };
    for (const auto& oCase : aCases)
    {
        CAviInfoFrame oAvi;
        oAvi.BuildInfoframeHeader();
        // Known values are put in first, so a position passed as null can be seen to keep its old
        // value.
        oAvi.SetBarInfo(); // 0, 0xFFFF, 0, 0xFFFF
        EXPECT_EQ(1, oAvi.SetBarInfo(oCase.puiTop, oCase.puiBottom, oCase.puiLeft, oCase.puiRight));
        // The flags are rebuilt from the pointers and not added to: the preset leaves 3, yet a
        // call with four nulls ends at 0.
        EXPECT_EQ(oCase.uiBars, oAvi.GetBarInfo());
        EXPECT_EQ(oCase.puiTop ? 10u : 0u, oAvi.GetLineNumberEndTopBar());
        EXPECT_EQ(oCase.puiBottom ? 1000u : 0xFFFFu, oAvi.GetLineNumberStartBottomBar());
        EXPECT_EQ(oCase.puiLeft ? 20u : 0u, oAvi.GetPixelNumberEndLeftBar());
        EXPECT_EQ(oCase.puiRight ? 1900u : 0xFFFFu, oAvi.GetPixelNumberStartRightBar());
    }
}

// --- fields from a timing

TEST_F(AviInfoFrameTest, AspectRatiosFromActiveSize)
{
    struct
    {
        // Picture ratio 1 is 4:3, 2 is 16:9 and 0 is no data. Active format 9 is 4:3, 10 is 16:9,
        // 11 is 14:9 and 8 is the fallback. 1920x1200 is 1.6, which still counts as a 16:9 picture
        // but takes format 8; 1680x1080 is exactly 14:9; 1280x1024 is 1.25 and gets 0 and 8.
        uint32_t uiWidth, uiHeight, uiPicture, uiActiveFormat;
    } aCases[] = {
        {1920, 1080, 2, 10}, {1920, 1200, 2, 8}, {1680, 1080, 2, 11}, {1024, 768, 1, 9},
        {1280, 1024, 0, 8},  {1280, 720, 2, 10}, {640, 480, 1, 9},
    };
    for (const auto& oCase : aCases)
    {
        SCOPED_TRACE(testing::Message() << oCase.uiWidth << "x" << oCase.uiHeight);
        CAviInfoFrame oAvi;
        oAvi.BuildInfoframeHeader();
        const CLVidParamTiming oTiming = ActiveSize(oCase.uiWidth, oCase.uiHeight);
        // The picture ratio is set first so that the active format bit can be seen still clear;
        // the second setter turns it on.
        EXPECT_EQ(1, oAvi.SetPictureAspectRatio(oTiming));
        EXPECT_EQ(oCase.uiPicture, oAvi.GetPictureAspectRatio());
        uint8_t aucOut[13];
        ASSERT_EQ(1, oAvi.GetData(13, aucOut));
        EXPECT_EQ(0x00, aucOut[0] & 0x10); // A0 untouched by the picture ratio
        EXPECT_EQ(1, oAvi.SetActiveFormatAspectRatio(oTiming));
        EXPECT_EQ(oCase.uiActiveFormat, oAvi.GetActiveFormatAspectRatio());
        // The two ratios share a byte, so setting the active format must leave the picture ratio
        // bits alone.
        EXPECT_EQ(oCase.uiPicture, oAvi.GetPictureAspectRatio());
        // The buffer is a copy, so it has to be fetched again to see the change.
        ASSERT_EQ(1, oAvi.GetData(13, aucOut));
        EXPECT_EQ(0x10, aucOut[0] & 0x10); // A0 set
    }
}

// The CEA-861 timings of the kernel's DV-timings header with the VIC each
// carries.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wc99-designator"
#endif
// The kernel macros expand to designated initialisers that leave some members out, which is why
// the warnings about both are silenced around this table. A new row must carry a VIC, and it
// changes the number of checked rows expected further down.
const struct
{
    const char* pszName;
    v4l2_dv_timings oTimings;
} kV4l2Cea[] = {
    {"640x480p59.94", V4L2_DV_BT_CEA_640X480P59_94}, {"720x480i59.94", V4L2_DV_BT_CEA_720X480I59_94},
    {"720x480p59.94", V4L2_DV_BT_CEA_720X480P59_94}, {"720x576i50", V4L2_DV_BT_CEA_720X576I50},
    {"720x576p50", V4L2_DV_BT_CEA_720X576P50},       {"1280x720p24", V4L2_DV_BT_CEA_1280X720P24},
    {"1280x720p25", V4L2_DV_BT_CEA_1280X720P25},     {"1280x720p30", V4L2_DV_BT_CEA_1280X720P30},
    {"1280x720p50", V4L2_DV_BT_CEA_1280X720P50},     {"1280x720p60", V4L2_DV_BT_CEA_1280X720P60},
    {"1920x1080p24", V4L2_DV_BT_CEA_1920X1080P24},   {"1920x1080p25", V4L2_DV_BT_CEA_1920X1080P25},
    {"1920x1080p30", V4L2_DV_BT_CEA_1920X1080P30},   {"1920x1080i50", V4L2_DV_BT_CEA_1920X1080I50},
    {"1920x1080p50", V4L2_DV_BT_CEA_1920X1080P50},   {"1920x1080i60", V4L2_DV_BT_CEA_1920X1080I60},
    {"1920x1080p60", V4L2_DV_BT_CEA_1920X1080P60},   {"3840x2160p24", V4L2_DV_BT_CEA_3840X2160P24},
    {"3840x2160p25", V4L2_DV_BT_CEA_3840X2160P25},   {"3840x2160p30", V4L2_DV_BT_CEA_3840X2160P30},
    {"3840x2160p50", V4L2_DV_BT_CEA_3840X2160P50},   {"3840x2160p60", V4L2_DV_BT_CEA_3840X2160P60},
    {"4096x2160p24", V4L2_DV_BT_CEA_4096X2160P24},   {"4096x2160p25", V4L2_DV_BT_CEA_4096X2160P25},
    {"4096x2160p30", V4L2_DV_BT_CEA_4096X2160P30},   {"4096x2160p50", V4L2_DV_BT_CEA_4096X2160P50},
    {"4096x2160p60", V4L2_DV_BT_CEA_4096X2160P60},
};
#pragma GCC diagnostic pop

// The kernel header's timing in this system's record: porches per field,
// the rate an integer in Hz (59 for 59.94), frames per second when interlaced.
CLVidParamTiming FromV4l2(const v4l2_bt_timings& oBt)
{
    // The totals are 64 bits wide so that their product, the pixels of a frame, is not limited to
    // 32 bits.
    const uint64_t uiHTotal = oBt.width + oBt.hfrontporch + oBt.hsync + oBt.hbackporch;
    uint64_t uiVTotal = oBt.height + oBt.vfrontporch + oBt.vsync + oBt.vbackporch;
    if (oBt.interlaced)
    {
        // The height covers both fields, but the plain porches describe one field; the il_ values
        // add the blanking of the other. For 1080i60 that is 1080 + 22 + 23 = 1125 lines.
        uiVTotal += oBt.il_vfrontporch + oBt.il_vsync + oBt.il_vbackporch;
    }
    // The division truncates, which is what turns 59.94 into 59: 27,000,000 / (858 * 525) is
    // 59.94. For 1080i60, 74,250,000 / (2200 * 1125) gives 30, the frame rate.
    const uint32_t uiRate = static_cast<uint32_t>(oBt.pixelclock / (uiHTotal * uiVTotal));
    // The casts are needed because a braced list does not accept a narrowing conversion from 64 to
    // 32 bits. Just the first field's vertical porches are passed on, as the record holds them per
    // field.
    return MakeTiming({oBt.width, oBt.height, uiRate, static_cast<uint32_t>(oBt.pixelclock / 1000), oBt.hfrontporch,
                       oBt.hsync, oBt.hbackporch, oBt.vfrontporch, oBt.vsync, oBt.vbackporch,
                       (oBt.polarities & V4L2_DV_HSYNC_POS_POL) ? 1 : 0,
                       (oBt.polarities & V4L2_DV_VSYNC_POS_POL) ? 1 : 0, oBt.interlaced ? 1 : 0});
}

TEST_F(AviInfoFrameTest, VideoFormatIdCodeOfKernelCeaTimings)
{
    uint32_t uiChecked = 0;
    for (const auto& oEntry : kV4l2Cea)
    {
        SCOPED_TRACE(oEntry.pszName);
        const v4l2_bt_timings& oBt = oEntry.oTimings.bt;
        // The VIC member has a meaning only when this flag is set, so a row without it stops the
        // test.
        ASSERT_TRUE(oBt.flags & V4L2_DV_FL_HAS_CEA861_VIC);
        // Timings the table holds no row for give 0: 640x480 only at the
        // 25,200 kHz clock, and the standard-definition interlaced VICs 6 and 21.
        const bool bNoRow = oBt.cea861_vic == 1 || oBt.cea861_vic == 6 || oBt.cea861_vic == 21;
        CAviInfoFrame oAvi;
        oAvi.BuildInfoframeHeader();
        // The setter returns 1 even when no row matches; the missing match shows only as VIC 0.
        EXPECT_EQ(1, oAvi.SetVideoFormatIdCode(FromV4l2(oBt)));
        EXPECT_EQ(bNoRow ? 0u : oBt.cea861_vic, oAvi.GetVideoFormatIdCode());
        uiChecked += bNoRow ? 0 : 1;
    }
    // The table has 27 rows and three of them have no match, which leaves 24. The count fails if
    // rows are added or dropped without a look at this test.
    EXPECT_EQ(24u, uiChecked);
}

TEST_F(AviInfoFrameTest, VideoFormatIdCodeCases)
{
    m_oAvi.BuildInfoframeHeader();
    // 720p at 59.94 Hz is sent as VIC 4.
    EXPECT_EQ(1, m_oAvi.SetVideoFormatIdCode(MakeTiming({1280, 720, 59, 74175, 110, 40, 220, 5, 5, 20, 1, 1, 0})));
    // The kernel's 720p60 timing, at 74,250 kHz and 60 Hz, gives the same code, so the match has
    // to accept both clocks and both integer rates.
    EXPECT_EQ(4u, m_oAvi.GetVideoFormatIdCode());
    // 640x480 at the 25,200 kHz clock of the table.
    EXPECT_EQ(1, m_oAvi.SetVideoFormatIdCode(MakeTiming({640, 480, 60, 25200, 16, 96, 48, 10, 2, 33, 0, 0, 0})));
    EXPECT_EQ(1u, m_oAvi.GetVideoFormatIdCode());
    // 1080p60 from the table itself.
    CLVidParamTiming oVic16;
    // A timing taken from the table must lead back to its own VIC.
    ASSERT_EQ(1, CVidParamCea::GetVidParamFromVic(16, &oVic16));
    EXPECT_EQ(1, m_oAvi.SetVideoFormatIdCode(oVic16));
    EXPECT_EQ(16u, m_oAvi.GetVideoFormatIdCode());

    // PB4 bit 7 keeps its value; a timing of no row gives 0.
    uint8_t aucPayload[13] = {};
    // Bit 7 is set beforehand through SetData, as the VIC setter leaves it alone. The result is
    // 0x80 | 16 = 0x90.
    aucPayload[3] = 0x80;
    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, aucPayload));
    EXPECT_EQ(1, m_oAvi.SetVideoFormatIdCode(oVic16));
    uint8_t aucOut[13];
    ASSERT_EQ(1, m_oAvi.GetData(13, aucOut));
    EXPECT_EQ(0x90, aucOut[3]);
    EXPECT_EQ(1, m_oAvi.SetVideoFormatIdCode(MakeTiming({1000, 1000, 60, 80000, 10, 10, 10, 1, 1, 1, 0, 0, 0})));
    ASSERT_EQ(1, m_oAvi.GetData(13, aucOut));
    // A timing without a match clears the seven VIC bits, so the earlier 16 does not stay behind
    // as a wrong code.
    EXPECT_EQ(0x80, aucOut[3]);
    EXPECT_EQ(0u, m_oAvi.GetVideoFormatIdCode());
}

// --- text dumps

TEST_F(AviInfoFrameTest, DetailFullGolden)
{
    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, kAviPayload));
    const std::string kGolden = "\n"
                                "AVI infoframe detail :\n"
                                "----------------------\n"
                                "Header data \t\t\t= 0x02 0x02 0x0D (Type = AVI infoframe | Version = 2 "
                                "| Data length = 13 )\n"
                                "RAW data \t\t\t= 0x5E 0xAA 0x98 0x10 0x61 0x00 0x00 0x65 0x04 0x00 0x00 "
                                "0x99 0x08 "
                                "\n\n"
                                "Scan information\t\t= Under scanned\n"
                                "Bar information\t\t\t= Vertical and Horizontal\n"
                                "Color space\t\t\t= YCbCr 4:4:4\n"
                                "Active format aspect ratio\t= 16:9 (center)\n"
                                "Picture aspect ratio\t\t= 16:9\n"
                                "Colorimetry (YUV)\t\t= ITU-R BT.709-5\n"
                                "Non uniform scaling\t\t= No Known\n"
                                "RGB quantization range\t\t= Full\n"
                                "Extended colorimetry\t\t= xcYCC709(ignored)\n"
                                "Video Format ID code\t\t= 16 (0x10)\n"
                                "Pixel repetition factor\t\t= Pixel Data sent 2 times\n"
                                "Content type\t\t\t= Cinema\n"
                                "YCC quantization range\t\t= Full\n"
                                "Line number end top bar\t\t= 0\n"
                                "Line number start bottom bar\t= 1125\n"
                                "Pixel number end left bar\t= 0 \n"
                                "Pixel number start right bar\t= 2201 \n";
    // The whole text is compared, so tabs, the blank line after the raw bytes and the spaces
    // before some line ends all count. "(ignored)" appears because the colorimetry is 2 and not 3,
    // the value that refers to the extended field.
    EXPECT_EQ(kGolden, Str(m_oAvi.GetDetailFull()));
}

TEST_F(AviInfoFrameTest, DetailOtherValues)
{
    // Scan 3, no bars, RGB, R 7, M 3, C 3, EC 7, VIC 0, PR 15, no IT content,
    // YQ 3.
    const uint8_t aucPayload[13] = {0x03, 0xF7, 0x70, 0x00, 0xCF, 0, 0, 0, 0, 0, 0, 0, 0};
    // SetData accepts these values because it checks type, version and length but not the fields,
    // so the dump has to cope with reserved ones.
    ASSERT_EQ(1, m_oAvi.SetData(2, 2, 13, aucPayload));
    // GetDetail gives the field lines without header and raw bytes.
    const std::string oText = Str(m_oAvi.GetDetail());
    for (const char* pszLine :
         {"Scan information\t\t= Future use\n", "Bar information\t\t\t= No data\n", "Color space\t\t\t= RGB\n",
          "Active format aspect ratio\t= Unknown\n", "Picture aspect ratio\t\t= Future use\n",
          "Colorimetry (YUV)\t\t= Extended\n", "Extended colorimetry\t\t= Unknown\n",
          "Video Format ID code\t\t= 0 (0x00) - No timings\n", "Pixel repetition factor\t\t= Unknown\n",
          "Content type\t\t\t= No data\n", "YCC quantization range\t\t= Reserved 2\n"})
    {
        // Each line is searched for with its label, so the several "Unknown" and "Future use"
        // results cannot stand in for one another.
        EXPECT_NE(std::string::npos, oText.find(pszLine)) << pszLine;
    }
}

TEST_F(AviInfoFrameTest, DumpsOfInvalidHolder)
{
    // Without data the full dump is empty, while the two partial dumps return a short notice. A
    // caller that joins them must not expect the same text.
    EXPECT_EQ("", Str(m_oAvi.GetDetailFull()));
    EXPECT_EQ("RAW Data not valid \n", Str(m_oAvi.GetDetailRaw()));
    EXPECT_EQ("Data not valid \n", Str(m_oAvi.GetDetail()));
    // The type belongs to the holder and not to the loaded bytes, so it is known before any data
    // arrive.
    EXPECT_STREQ("AVI infoframe", m_oAvi.GetTypeStr());
    EXPECT_EQ(2, m_oAvi.GetType());
}

// --- vendor-specific

TEST(VsInfoFrameTest, ExtendedResolution)
{
    CVsInfoFrame oVs;
    EXPECT_EQ(1, oVs.GetType());
    const uint8_t aucPayload[5] = {0x03, 0x0C, 0x00, 0x20, 0x05};
    ASSERT_EQ(1, oVs.SetData(1, 1, 5, aucPayload));
    EXPECT_EQ(0x00050101u, oVs.GetHeader());
    // The registration ID is stored low byte first: 03 0C 00 reads as 0x000C03.
    EXPECT_EQ(0x000C03u, oVs.GetIeeeRegistrationId());
    // The format is in the top three bits of the fourth byte: 0x20 >> 5 = 1, extended resolution.
    // The next byte is then a format code.
    EXPECT_EQ(1u, oVs.GetHdmiVideoFormat());
    EXPECT_EQ(5u, oVs.GetHdmiVideoFormatIdCode());
    // 9 is the answer when the frame is not a 3D one.
    EXPECT_EQ(9u, oVs.Get3dStructure());
    // This is the size of the holder's payload store, not the 5 bytes that were loaded; the loaded
    // length stands in the header.
    EXPECT_EQ(8u, oVs.GetDataLength());

    const std::string kGolden = "\n"
                                "Vendor spec infoframe detail :\n"
                                "------------------------------\n"
                                "Header data \t\t\t= 0x01 0x01 0x05 (Type = Vendor spec infoframe | "
                                "Version = 1 | "
                                "Data length = 5 )\n"
                                "RAW data \t\t\t= 0x03 0x0C 0x00 0x20 0x05 "
                                "\n\n"
                                "IEEE Registration ID\t= 0x000C03 \n"
                                "HDMI Video format\t\t\t= Extended resolution format\n"
                                "HDMI Video Format ID code\t= 5 (0x05)\n";
    EXPECT_EQ(kGolden, Str(oVs.GetDetailFull()));
}

TEST(VsInfoFrameTest, ThreeDimensional)
{
    CVsInfoFrame oVs;
    const uint8_t aucPayload[5] = {0x03, 0x0C, 0x00, 0x40, 0x60};
    ASSERT_EQ(1, oVs.SetData(1, 1, 5, aucPayload));
    // 0x40 >> 5 = 2 marks a 3D frame. The last byte now carries the structure in its upper four
    // bits, 0x60 >> 4 = 6, and is no longer a format code, which therefore reads 0.
    EXPECT_EQ(2u, oVs.GetHdmiVideoFormat());
    EXPECT_EQ(0u, oVs.GetHdmiVideoFormatIdCode());
    EXPECT_EQ(6u, oVs.Get3dStructure());
    EXPECT_EQ("IEEE Registration ID\t= 0x000C03 \nHDMI Video format\t\t\t= 3D "
              "format indication present\n",
              Str(oVs.GetDetail()));

    const uint8_t aucNone[5] = {0x03, 0x0C, 0x00, 0x00, 0x60};
    ASSERT_EQ(1, oVs.SetData(1, 1, 5, aucNone));
    // The last byte is still 0x60, but with format 0 it must not be read as a 3D structure.
    EXPECT_EQ(9u, oVs.Get3dStructure());
    EXPECT_NE(std::string::npos, Str(oVs.GetDetail()).find("= No additional HDMI video format\n"));
    // 0xE0 >> 5 = 7, a format without a name of its own in the dump.
    const uint8_t aucUnknown[5] = {0x03, 0x0C, 0x00, 0xE0, 0x60};
    ASSERT_EQ(1, oVs.SetData(1, 1, 5, aucUnknown));
    EXPECT_NE(std::string::npos, Str(oVs.GetDetail()).find("= Unknown\n"));
}

TEST(VsInfoFrameTest, LongFrameKeepsEightBytesAndDumpsItsLength)
{
    uint8_t aucPayload[20];
    // The fill differs from 0, so payload bytes that were kept can be told from the zeros expected
    // after the eighth.
    memset(aucPayload, 0xEE, sizeof(aucPayload));
    aucPayload[0] = 0x03;
    aucPayload[1] = 0x0C;
    aucPayload[2] = 0x00;
    aucPayload[3] = 0x20;
    aucPayload[4] = 0x05;
    CVsInfoFrame oVs;
    // For this type a length above the eight stored bytes is accepted, unlike for AVI, where the
    // length must be 13.
    ASSERT_EQ(1, oVs.SetData(1, 1, 20, aucPayload));
    EXPECT_EQ(0x00140101u, oVs.GetHeader());
    uint8_t aucOut[20];
    memset(aucOut, 0, sizeof(aucOut));
    EXPECT_EQ(1, oVs.GetData(20, aucOut));
    EXPECT_EQ(0, memcmp(aucPayload, aucOut, 8));
    // The buffer was zeroed before the call; 0xEE here would mean that more than eight bytes had
    // been copied.
    EXPECT_EQ(0, aucOut[8]);

    const std::string oRaw = Str(oVs.GetDetailRaw());
    // The dump prints as many bytes as the header announces: the eight kept ones, then twelve
    // zeros in place of those that were dropped.
    const std::string kRawLine = "RAW data \t\t\t= 0x03 0x0C 0x00 0x20 0x05 0xEE 0xEE 0xEE "
                                 "0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 0x00 ";
    EXPECT_EQ("Header data \t\t\t= 0x01 0x01 0x14 (Type = Vendor spec infoframe "
              "| Version = 1 | Data length = 20 )\n" +
                  kRawLine,
              oRaw);
}

TEST(VsInfoFrameTest, LongestHeaderLengthDumpsEveryByte)
{
    // 255 is the largest length the one-byte argument can carry, and so the longest raw line the
    // dump must produce.
    uint8_t aucPayload[255] = {};
    CVsInfoFrame oVs;
    ASSERT_EQ(1, oVs.SetData(1, 1, 255, aucPayload));
    const std::string oRaw = Str(oVs.GetDetailRaw());
    size_t uiCount = 0;
    // The payload is all zeros, so each dumped byte appears as "0x00 ". The header bytes are 0x01,
    // 0x01 and 0xFF and add nothing to the count.
    for (size_t uiPos = oRaw.find("0x00 "); uiPos != std::string::npos; uiPos = oRaw.find("0x00 ", uiPos + 1))
    {
        uiCount++;
    }
    EXPECT_EQ(255u, uiCount);
}

TEST(VsInfoFrameTest, SetDataChecksAndShortFrames)
{
    CVsInfoFrame oVs;
    const uint8_t aucPayload[8] = {0x03, 0x0C, 0x00, 0x20, 0x05, 1, 2, 3};
    EXPECT_EQ(0, oVs.SetData(2, 1, 8, aucPayload));
    EXPECT_EQ(0, oVs.SetData(1, 2, 8, aucPayload));
    // Neither refused frame may leave the holder valid.
    EXPECT_EQ(0u, oVs.AreDataValid());
    EXPECT_EQ("Data not valid \n", Str(oVs.GetDetail()));
    uint8_t aucOut[8] = {};
    EXPECT_EQ(0, oVs.GetData(8, aucOut));
    EXPECT_EQ(0, oVs.GetData(8, nullptr));

    ASSERT_EQ(1, oVs.SetData(1, 1, 8, aucPayload));
    // A shorter frame replaces the whole payload.
    const uint8_t aucShort[3] = {0x03, 0x0C, 0x00};
    ASSERT_EQ(1, oVs.SetData(1, 1, 3, aucShort));
    // The fourth byte was 0x20 in the longer frame; format 0 shows that it was cleared and did not
    // survive under the shorter one.
    EXPECT_EQ(0u, oVs.GetHdmiVideoFormat());
    // Reading eight bytes after loading three succeeds, with zeros in the remaining five.
    EXPECT_EQ(1, oVs.GetData(8, aucOut));
    const uint8_t aucExpected[8] = {0x03, 0x0C, 0x00, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(aucExpected, aucOut, 8));

    oVs.ClearData();
    EXPECT_EQ(0u, oVs.AreDataValid());
    EXPECT_EQ(0u, oVs.GetHeader());
    // The registration ID reads 0 as well, so clearing wipes the payload and not just the valid
    // mark.
    EXPECT_EQ(0u, oVs.GetIeeeRegistrationId());
}

// --- the pair

TEST(InfoFrameTest, DispatchesByType)
{
    CInfoFrame oPair;
    // With neither frame loaded the joined text is empty, since each holder's full dump is empty.
    EXPECT_EQ("", Str(oPair.GetDetail()));
    EXPECT_EQ(1, oPair.SetData(2, 2, 13, kAviPayload));
    const uint8_t aucVs[5] = {0x03, 0x0C, 0x00, 0x20, 0x05};
    EXPECT_EQ(1, oPair.SetData(1, 1, 5, aucVs));
    // Type 4 is a known infoframe type, but the pair has no holder for it and refuses the frame.
    EXPECT_EQ(0, oPair.SetData(4, 1, 10, kAviPayload));
    // Loading the vendor frame has not touched the AVI holder; the two keep their data side by
    // side.
    EXPECT_EQ(16u, oPair.GetAviInfoFrameInterface()->GetVideoFormatIdCode());
    EXPECT_EQ(5u, oPair.GetVsInfoFrameInterface()->GetHdmiVideoFormatIdCode());

    // The const accessors must return the same holders as the plain ones, not copies.
    const CInfoFrame& oConst = oPair;
    EXPECT_EQ(oPair.GetAviInfoFrameInterface(), oConst.GetAviInfoFrameInterface());
    EXPECT_EQ(oPair.GetVsInfoFrameInterface(), oConst.GetVsInfoFrameInterface());

    // With a type the pair returns that holder's field lines alone. Without one, as checked last,
    // it returns both full dumps including headers and raw bytes, the AVI one first.
    EXPECT_EQ(Str(oPair.GetAviInfoFrameInterface()->GetDetail()), Str(oPair.GetDetail(2)));
    EXPECT_EQ(Str(oPair.GetVsInfoFrameInterface()->GetDetail()), Str(oPair.GetDetail(1)));
    // A type without a holder gives an empty text and no error notice.
    EXPECT_EQ("", Str(oPair.GetDetail(3)));
    EXPECT_EQ(Str(oPair.GetAviInfoFrameInterface()->GetDetailFull()) +
                  Str(oPair.GetVsInfoFrameInterface()->GetDetailFull()),
              Str(oPair.GetDetail()));
}

TEST(InfoFrameTest, TypeNames)
{
    // Only two holder kinds exist; the names of the others are reached
    // through a holder of that type.
    struct CNamed : CInfoFrameBase
    {
        // The type given to the base constructor is the single value that matters for the name;
        // the overrides below are stubs.
        explicit CNamed(uint8_t ucType) : CInfoFrameBase(ucType) {}
        int SetData(uint8_t, uint8_t, uint8_t, const uint8_t*) override { return 0; }
        int GetData(uint32_t, uint8_t*) const override { return 0; }
        uint32_t GetDataLength() const override { return 0; }
        CMString GetDetail() const override { return CMString(); }
        void ClearData() override {}
    };
    // The index is the type number, so the order matters. The two ends, 0 and 6, check the numbers
    // just outside the named types 1 to 5.
    const char* const apszNames[] = {
        "Unknown",         "Vendor spec infoframe", "AVI infoframe", "Source Product Descriptor infoframe",
        "Audio infoframe", "MPEG Source infoframe", "Unknown"};
    for (uint8_t ucType = 0; ucType < 7; ucType++)
    {
        EXPECT_STREQ(apszNames[ucType], CNamed(ucType).GetTypeStr()) << int(ucType);
    }
    // 0x84 is 4 with the top bit set. It must not be taken for the audio type, so the name lookup
    // uses the whole byte.
    EXPECT_STREQ("Unknown", CNamed(0x84).GetTypeStr());
}
} // namespace
