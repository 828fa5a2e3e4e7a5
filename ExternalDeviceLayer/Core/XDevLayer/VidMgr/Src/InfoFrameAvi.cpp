// AVI InfoFrame holder.
#include <cstddef>

#include "InfoFrame.h"
#include "CVidParamTables.h"
#include "CVidParamTiming.h"
#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{
// Payload byte indexes (PB1 is byte 0).
const uint32_t sc_uiPb1 = 0;
const uint32_t sc_uiPb2 = 1;
const uint32_t sc_uiPb3 = 2;
const uint32_t sc_uiPb4 = 3;
const uint32_t sc_uiPb5 = 4;
// Each bar position is a 16-bit word with its low byte first, so the four words sit two bytes
// apart. The right bar's high byte is at index 12, which means the payload must hold at least 13
// bytes.
const uint32_t sc_uiTopBar = 5;
const uint32_t sc_uiBottomBar = 7;
const uint32_t sc_uiLeftBar = 9;
const uint32_t sc_uiRightBar = 11;

// Bar information B1-B0.
const uint32_t sc_uiBarNone = 0;
// The two values are separate bits, so they can be ORed while bars are collected: 1 | 2 gives 3,
// which is sc_uiBarBoth.
const uint32_t sc_uiBarLeftRight = 1;
const uint32_t sc_uiBarTopBottom = 2;
const uint32_t sc_uiBarBoth = 3;

// Rows of the 1000/1001 rates carry 1000 + VIC.
const uint32_t sc_uiFractionalRateCodeBase = 1000;

// The scan, bar, colour space, picture, colorimetry, scaling, RGB range, content and YCC range
// tables are indexed straight from two-bit fields without a range check. Each must therefore keep
// four entries.
const char* const sc_apszScan[] = {"No data\n", "Over scanned\n", "Under scanned\n", "Future use\n"};
// The wording describes the shape of the bars: left and right bars (1) are vertical stripes, top
// and bottom bars (2) are horizontal ones.
const char* const sc_apszBar[] = {"No data\n", "Vertical\n", "Horizontal\n", "Vertical and Horizontal\n"};
const char* const sc_apszColorSpace[] = {"RGB\n", "YCbCr 4:2:2\n", "YCbCr 4:4:4\n", "YCbCr 4:2:0\n"};
const char* const sc_apszPicture[] = {"No data\n", "4:3\n", "16:9\n", "Future use\n"};
const char* const sc_apszColorimetry[] = {"No data\n", "ITU-R BT.601-5\n", "ITU-R BT.709-5\n", "Extended\n"};
const char* const sc_apszScaling[] = {"No Known\n", "Scaled Horizontally\n", "Scaled Vertically\n",
                                      "Scaled Horizontally and Vertically\n"};
const char* const sc_apszRgbRange[] = {"Default\n", "Limited\n", "Full\n", "Reserved\n"};
// Eight entries cover the whole three-bit field. They carry no line end, unlike the other tables,
// because GetDetail still has to append either a line end or the "(ignored)" mark.
const char* const sc_apszExtColorimetry[] = {"xvYCC601",
                                             "xcYCC709",
                                             "sYCC601",
                                             "Adobe YCC601",
                                             "Adobe RGB",
                                             "ITU-R BT.2020 YcCbcCrc",
                                             "ITU-R BT.2020 RGB or YCbCr",
                                             "Unknown"};
// The field has four bits but the table has ten entries, so GetDetail checks the value before
// indexing. The stored value is one less than the number of times a pixel is sent: 0 is x1 and 9
// is 10 times.
const char* const sc_apszPixelRep[] = {
    "No Repetition (x1)\n",      "Pixel Data sent 2 times\n", "Pixel Data sent 3 times\n", "Pixel Data sent 4 times\n",
    "Pixel Data sent 5 times\n", "Pixel Data sent 6 times\n", "Pixel Data sent 7 times\n", "Pixel Data sent 8 times\n",
    "Pixel Data sent 9 times\n", "Pixel Data sent 10 times\n"};
const char* const sc_apszContent[] = {"Graphics\n", "Photo\n", "Cinema\n", "Game\n"};
const char* const sc_apszYccRange[] = {"Limited\n", "Full\n", "Reserved 1\n", "Reserved 2\n"};
} // namespace

CAviInfoFrame::CAviInfoFrame() : CInfoFrameBase(EType_Avi)
{
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
}

CAviInfoFrame::~CAviInfoFrame()
{
    ClearHeader();
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
}

void CAviInfoFrame::ClearData()
{
    ClearHeader();
    VlnTools_memset(m_aucPayload, 0, sizeof(m_aucPayload));
    // Clearing the flag makes GetDetail report invalid data. The field setters don't raise it
    // again; only BuildInfoframeHeader or a successful SetData does.
    m_uiValid = 0;
}

// Finishes a frame whose payload was filled through the field setters: it writes the header and
// marks the object valid. The payload is not examined, so whatever the setters left there, zeros
// included, counts as the content.
void CAviInfoFrame::BuildInfoframeHeader()
{
    SetHeader(m_ucType, sc_ucVersion, sc_ucLength);
    m_uiValid = 1;
}

// Takes over a complete received payload. Type, version and length must match this class exactly,
// and a refusal returns 0 before anything is written, so the earlier content survives. Field
// values are not checked here, so the getters may later return reserved codes that the enum
// setters would refuse.
int CAviInfoFrame::SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData)
{
    if (!VLN_ASSERT(ucType == m_ucType && ucVersion == sc_ucVersion && ucLength == sc_ucLength) ||
        !VLN_ASSERT(pucData != NULL))
    {
        return 0;
    }
    // pucData must supply sc_ucLength bytes starting at PB1, since index 0 of the payload is PB1.
    VlnTools_memcpy(m_aucPayload, pucData, sc_ucLength);
    SetHeader(ucType, ucVersion, ucLength);
    m_uiValid = 1;
    return 1;
}

int CAviInfoFrame::SetData(uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData)
{
    return SetData(m_ucType, ucVersion, ucLength, pucData);
}

// The valid flag is not consulted, so after ClearData the source bytes are simply zeros.
int CAviInfoFrame::GetData(uint32_t uiSize, uint8_t* pucData) const
{
    if (!VLN_ASSERT(pucData != NULL))
    {
        return 0;
    }
    return CopyPayload(m_aucPayload, sc_ucLength, uiSize, pucData);
}

uint32_t CAviInfoFrame::GetDataLength() const
{
    return sc_ucLength;
}

// The mask applies after the shift, so it is given right-aligned: shift 4 with mask 0x3 reads bits
// 5-4. uiByte is not range checked and must lie inside the payload.
uint32_t CAviInfoFrame::GetField(uint32_t uiByte, uint32_t uiShift, uint32_t uiMask) const
{
    return (static_cast<uint32_t>(m_aucPayload[uiByte]) >> uiShift) & uiMask;
}

// Replaces one bit field and keeps its neighbours in the same byte. Writing 2 with shift 4 and
// mask 0x3 into 0x58 first clears bits 5-4, giving 0x48, then ORs in 0x20, giving 0x68. Bits of
// uiValue beyond the mask are dropped silently, so range checks belong in the callers.
void CAviInfoFrame::SetField(uint32_t uiByte, uint32_t uiShift, uint32_t uiMask, uint32_t uiValue)
{
    const uint32_t uiCleared = m_aucPayload[uiByte] & ~(uiMask << uiShift);
    m_aucPayload[uiByte] = static_cast<uint8_t>(uiCleared | ((uiValue & uiMask) << uiShift));
}

uint32_t CAviInfoFrame::GetWord(uint32_t uiByte) const
{
    return static_cast<uint32_t>(m_aucPayload[uiByte]) | (static_cast<uint32_t>(m_aucPayload[uiByte + 1]) << 8);
}

// Stores the low byte first, matching GetWord: 1080 (0x0438) becomes 0x38 followed by 0x04. Only
// the low 16 bits are kept.
void CAviInfoFrame::SetWord(uint32_t uiByte, uint32_t uiValue)
{
    m_aucPayload[uiByte] = static_cast<uint8_t>(uiValue & 0xFF);
    m_aucPayload[uiByte + 1] = static_cast<uint8_t>((uiValue >> 8) & 0xFF);
}

// --- getters

uint32_t CAviInfoFrame::GetScanInfo() const
{
    return GetField(sc_uiPb1, 0, 0x3);
}

uint32_t CAviInfoFrame::GetBarInfo() const
{
    return GetField(sc_uiPb1, 2, 0x3);
}

uint32_t CAviInfoFrame::GetColorSpace() const
{
    return GetField(sc_uiPb1, 5, 0x3);
}

// Returns the raw four-bit code, which can be a value the enum doesn't name. The presence bit that
// the setters raise in PB1 bit 4 is not checked.
uint32_t CAviInfoFrame::GetActiveFormatAspectRatio() const
{
    return GetField(sc_uiPb2, 0, 0xF);
}

uint32_t CAviInfoFrame::GetPictureAspectRatio() const
{
    return GetField(sc_uiPb2, 4, 0x3);
}

uint32_t CAviInfoFrame::GetColorimetry() const
{
    return GetField(sc_uiPb2, 6, 0x3);
}

uint32_t CAviInfoFrame::GetNonUniformScaling() const
{
    return GetField(sc_uiPb3, 0, 0x3);
}

uint32_t CAviInfoFrame::GetRgbQuantizationRange() const
{
    return GetField(sc_uiPb3, 2, 0x3);
}

uint32_t CAviInfoFrame::GetExtendedColorimetry() const
{
    return GetField(sc_uiPb3, 4, 0x7);
}

uint32_t CAviInfoFrame::GetVideoFormatIdCode() const
{
    return GetField(sc_uiPb4, 0, 0x7F);
}

uint32_t CAviInfoFrame::GetPixelRepFactor() const
{
    return GetField(sc_uiPb5, 0, 0xF);
}

// Bit 7 of PB3 tells whether the two content bits in PB5 mean anything. Without that test a
// cleared payload would read as content code 0, which is Graphics, instead of None.
uint32_t CAviInfoFrame::GetContentType() const
{
    return GetField(sc_uiPb3, 7, 0x1) ? GetField(sc_uiPb5, 4, 0x3) : static_cast<uint32_t>(EContentTypes_None);
}

uint32_t CAviInfoFrame::GetYccQuantizationRange() const
{
    return GetField(sc_uiPb5, 6, 0x3);
}

uint32_t CAviInfoFrame::GetLineNumberEndTopBar() const
{
    return GetWord(sc_uiTopBar);
}

uint32_t CAviInfoFrame::GetLineNumberStartBottomBar() const
{
    return GetWord(sc_uiBottomBar);
}

uint32_t CAviInfoFrame::GetPixelNumberEndLeftBar() const
{
    return GetWord(sc_uiLeftBar);
}

uint32_t CAviInfoFrame::GetPixelNumberStartRightBar() const
{
    return GetWord(sc_uiRightBar);
}

// Looks the timing up from the stored code alone. SetVideoFormatIdCode removes the 1000 offset of
// the fractional rates, so a frame built from such a timing resolves to the integer-rate code
// here.
int CAviInfoFrame::GetVideoFormatTimings(CVidParamTiming* poTiming) const
{
    return CVidParamCea::GetVidParamFromVic(GetVideoFormatIdCode(), poTiming);
}

// --- enum setters

int CAviInfoFrame::SetScanInfo(EScan eScan)
{
    // The cast to unsigned turns a negative enum value into a very large one, so a single
    // upper-bound test covers both ends. The other enum setters rely on the same cast. This one
    // refuses without an assertion report.
    if (static_cast<uint32_t>(eScan) > EScan_Underscanned)
    {
        return 0;
    }
    SetField(sc_uiPb1, 0, 0x3, eScan);
    return 1;
}

int CAviInfoFrame::SetActiveFormatAspectRatio(EActiveFormatAspectRatio eRatio)
{
    // Both ends are tested because the accepted codes don't start at 0: a value below
    // SameAsPicture must be refused too.
    if (!VLN_ASSERT(eRatio >= EActiveFormatAspectRatio_SameAsPicture && eRatio <= EActiveFormatAspectRatio_14_9Center))
    {
        return 0;
    }
    SetField(sc_uiPb2, 0, 0xF, eRatio);
    // Bit 4 of PB1 announces that the active format code is present. It has to be raised together
    // with the code, otherwise a receiver may disregard the code.
    SetField(sc_uiPb1, 4, 0x1, 1);
    return 1;
}

int CAviInfoFrame::SetColorSpace(EColorSpace eColorSpace)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eColorSpace) <= EColorSpace_YCbCr420))
    {
        return 0;
    }
    SetField(sc_uiPb1, 5, 0x3, eColorSpace);
    return 1;
}

int CAviInfoFrame::SetPictureAspectRatio(EPictureAspectRatio eRatio)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eRatio) <= EPictureAspectRatio_16_9))
    {
        return 0;
    }
    SetField(sc_uiPb2, 4, 0x3, eRatio);
    return 1;
}

int CAviInfoFrame::SetColorimetry(EColorimetry eColorimetry)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eColorimetry) <= EColorimetry_Extended))
    {
        return 0;
    }
    SetField(sc_uiPb2, 6, 0x3, eColorimetry);
    return 1;
}

int CAviInfoFrame::SetNonUniformScaling(ENonUniformPictureScaling eScaling)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eScaling) <= ENonUniformPictureScaling_Both))
    {
        return 0;
    }
    SetField(sc_uiPb3, 0, 0x3, eScaling);
    return 1;
}

int CAviInfoFrame::SetRgbQuantizationRange(EQuantizationRange eRange)
{
    // Code 3 is reserved and refused here, although GetRgbQuantizationRange can still return it
    // from a payload taken in by SetData.
    if (!VLN_ASSERT(static_cast<uint32_t>(eRange) <= EQuantizationRange_Full))
    {
        return 0;
    }
    SetField(sc_uiPb3, 2, 0x3, eRange);
    return 1;
}

// Writes only the three-bit extended code. It takes effect only while the colorimetry field holds
// EColorimetry_Extended, which the caller sets separately through SetColorimetry; until then
// GetDetail marks the value as ignored.
int CAviInfoFrame::SetExtendedColorimetry(EExtendedColorimetry eColorimetry)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eColorimetry) <= EExtendedColorimetry_Bt2020RgbOrYCbCr))
    {
        return 0;
    }
    SetField(sc_uiPb3, 4, 0x7, eColorimetry);
    return 1;
}

int CAviInfoFrame::SetPixelRepFactor(EPixelRepetitionFactor eFactor)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eFactor) <= EPixelRepetitionFactor_10))
    {
        return 0;
    }
    SetField(sc_uiPb5, 0, 0xF, eFactor);
    return 1;
}

int CAviInfoFrame::SetContentType(EContentTypes eContentType)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eContentType) <= EContentTypes_None))
    {
        return 0;
    }
    // None has no code of its own in the two content bits. It is expressed by clearing the flag in
    // PB3, and the content bits are zeroed with it so that no stale type remains.
    if (eContentType == EContentTypes_None)
    {
        SetField(sc_uiPb3, 7, 0x1, 0);
        SetField(sc_uiPb5, 4, 0x3, 0);
    }
    else
    {
        SetField(sc_uiPb3, 7, 0x1, 1);
        SetField(sc_uiPb5, 4, 0x3, eContentType);
    }
    return 1;
}

int CAviInfoFrame::SetYccQuantizationRange(EYccQuantizationRange eRange)
{
    if (!VLN_ASSERT(static_cast<uint32_t>(eRange) <= EYccQuantizationRange_Full))
    {
        return 0;
    }
    SetField(sc_uiPb5, 6, 0x3, eRange);
    return 1;
}

// --- bars

int CAviInfoFrame::SetNoBarInfo()
{
    // Only the flags are cleared; the four bar words keep their old values and the getters still
    // return them.
    SetField(sc_uiPb1, 2, 0x3, sc_uiBarNone);
    return 1;
}

// Announces both bar pairs with positions that leave no bar area: top and left end at 0, while
// bottom and right start at 0xFFFF, the largest value a word can hold.
int CAviInfoFrame::SetBarInfo()
{
    SetField(sc_uiPb1, 2, 0x3, sc_uiBarBoth);
    SetWord(sc_uiTopBar, 0);
    SetWord(sc_uiBottomBar, 0xFFFF);
    SetWord(sc_uiLeftBar, 0);
    SetWord(sc_uiRightBar, 0xFFFF);
    return 1;
}

int CAviInfoFrame::SetBarInfo(const CVidParamTiming& oTiming)
{
    SetField(sc_uiPb1, 2, 0x3, sc_uiBarBoth);
    SetWord(sc_uiTopBar, 0);
    // One past the total puts the start of the bar beyond the last line: 1125 total lines give
    // 1126. The right bar below follows the same pattern with pixels.
    SetWord(sc_uiBottomBar, oTiming.GetVerticalTotal() + 1);
    SetWord(sc_uiLeftBar, 0);
    SetWord(sc_uiRightBar, oTiming.GetHorizontalTotal() + 1);
    return 1;
}

// Each pointer is optional, and a null one leaves its word unchanged. The flags work by pair:
// passing only a top bar announces top and bottom, while the bottom word keeps its former value.
// Callers who need a defined pair should pass both pointers.
int CAviInfoFrame::SetBarInfo(const uint16_t* puiTopEnd, const uint16_t* puiBottomStart, const uint16_t* puiLeftEnd,
                              const uint16_t* puiRightStart)
{
    uint32_t uiBars = sc_uiBarNone;
    if (puiTopEnd != NULL)
    {
        SetWord(sc_uiTopBar, *puiTopEnd);
        uiBars |= sc_uiBarTopBottom;
    }
    if (puiBottomStart != NULL)
    {
        SetWord(sc_uiBottomBar, *puiBottomStart);
        uiBars |= sc_uiBarTopBottom;
    }
    if (puiLeftEnd != NULL)
    {
        SetWord(sc_uiLeftBar, *puiLeftEnd);
        uiBars |= sc_uiBarLeftRight;
    }
    if (puiRightStart != NULL)
    {
        SetWord(sc_uiRightBar, *puiRightStart);
        uiBars |= sc_uiBarLeftRight;
    }
    // The collected flags replace the old ones, so a pair announced earlier but not passed now is
    // withdrawn. Four null pointers give the same flags as SetNoBarInfo.
    SetField(sc_uiPb1, 2, 0x3, uiBars);
    return 1;
}

// --- fields from a timing

int CAviInfoFrame::SetPictureAspectRatio(const CVidParamTiming& oTiming)
{
    const uint32_t uiWidth = oTiming.GetHorizontalActive();
    const uint32_t uiHeight = oTiming.GetVerticalActive();
    uint32_t uiRatio = EPictureAspectRatio_NoData;
    // The field has no codes for 16:10 or 14:9, so both are sent as 16:9: 1680x1050 matches 16 *
    // 1050 / 10.
    if (uiWidth == (16 * uiHeight) / 9 || uiWidth == (16 * uiHeight) / 10 || uiWidth == (14 * uiHeight) / 9)
    {
        uiRatio = EPictureAspectRatio_16_9;
    }
    else if (uiWidth == (4 * uiHeight) / 3)
    {
        uiRatio = EPictureAspectRatio_4_3;
    }
    SetField(sc_uiPb2, 4, 0x3, uiRatio);
    return 1;
}

int CAviInfoFrame::SetActiveFormatAspectRatio(const CVidParamTiming& oTiming)
{
    const uint32_t uiWidth = oTiming.GetHorizontalActive();
    const uint32_t uiHeight = oTiming.GetVerticalActive();
    // Sizes that match none of the three ratios keep this default. 1680x1050 is one of them,
    // although the picture ratio setter files it under 16:9.
    uint32_t uiRatio = EActiveFormatAspectRatio_SameAsPicture;
    if (uiWidth == (16 * uiHeight) / 9)
    {
        uiRatio = EActiveFormatAspectRatio_16_9Center;
    }
    else if (uiWidth == (14 * uiHeight) / 9)
    {
        uiRatio = EActiveFormatAspectRatio_14_9Center;
    }
    else if (uiWidth == (4 * uiHeight) / 3)
    {
        uiRatio = EActiveFormatAspectRatio_4_3Center;
    }
    SetField(sc_uiPb1, 4, 0x1, 1);
    SetField(sc_uiPb2, 0, 0xF, uiRatio);
    return 1;
}

int CAviInfoFrame::SetVideoFormatIdCode(const CVidParamTiming& oTiming)
{
    uint32_t uiCode = 0;
    // A timing without a known code is not an error: the field becomes 0, which GetDetail prints
    // as "No timings", and the call still succeeds.
    if (!CVidParamCea::GetVicFromVidParam(oTiming, uiCode))
    {
        uiCode = 0;
    }
    // The 1000/1001-rate rows are sent with the VIC of their integer-rate twin.
    if (uiCode >= sc_uiFractionalRateCodeBase)
    {
        uiCode -= sc_uiFractionalRateCodeBase;
    }
    SetField(sc_uiPb4, 0, 0x7F, uiCode);
    return 1;
}

// --- text dump

CMString CAviInfoFrame::GetDetail() const
{
    CMString oText;
    if (!m_uiValid)
    {
        oText = "Data not valid \n";
        return oText;
    }

    const uint32_t uiActiveFormat = GetActiveFormatAspectRatio();
    const char* pszActiveFormat = "Unknown\n";
    // The accepted codes are sparse within the four-bit field, so they are matched by name rather
    // than through a table, and other codes stay "Unknown".
    switch (uiActiveFormat)
    {
        case EActiveFormatAspectRatio_SameAsPicture:
            pszActiveFormat = "4:3 (same)\n";
            break;
        case EActiveFormatAspectRatio_4_3Center:
            pszActiveFormat = "4:3 (center)\n";
            break;
        case EActiveFormatAspectRatio_16_9Center:
            pszActiveFormat = "16:9 (center)\n";
            break;
        case EActiveFormatAspectRatio_14_9Center:
            pszActiveFormat = "14:9 (center)\n";
            break;
        default:
            break;
    }

    const uint32_t uiPixelRep = GetPixelRepFactor();
    const uint32_t uiVic = GetVideoFormatIdCode();

    oText += "Scan information\t\t= ";
    oText += sc_apszScan[GetScanInfo()];
    oText += "Bar information\t\t\t= ";
    oText += sc_apszBar[GetBarInfo()];
    oText += "Color space\t\t\t= ";
    oText += sc_apszColorSpace[GetColorSpace()];
    oText += "Active format aspect ratio\t= ";
    oText += pszActiveFormat;
    oText += "Picture aspect ratio\t\t= ";
    oText += sc_apszPicture[GetPictureAspectRatio()];
    oText += "Colorimetry (YUV)\t\t= ";
    oText += sc_apszColorimetry[GetColorimetry()];
    oText += "Non uniform scaling\t\t= ";
    oText += sc_apszScaling[GetNonUniformScaling()];
    oText += "RGB quantization range\t\t= ";
    oText += sc_apszRgbRange[GetRgbQuantizationRange()];
    oText += "Extended colorimetry\t\t= ";
    oText += sc_apszExtColorimetry[GetExtendedColorimetry()];
    // The extended code counts only when the main colorimetry field selects it, so in other cases
    // it is printed but marked as ignored.
    oText += GetColorimetry() == EColorimetry_Extended ? "\n" : "(ignored)\n";
    oText.AppendFormat("Video Format ID code\t\t= %d (0x%02X)", uiVic, uiVic);
    if (uiVic == 0)
    {
        oText += " - No timings";
    }
    oText += "\n";
    oText += "Pixel repetition factor\t\t= ";
    oText += uiPixelRep <= EPixelRepetitionFactor_10 ? sc_apszPixelRep[uiPixelRep] : "Unknown\n";
    oText += "Content type\t\t\t= ";
    // Reads the raw two bits after testing the flag instead of calling GetContentType, whose None
    // result is not an index into the four-entry table.
    oText += GetField(sc_uiPb3, 7, 0x1) ? sc_apszContent[GetField(sc_uiPb5, 4, 0x3)] : "No data\n";
    oText += "YCC quantization range\t\t= ";
    oText += sc_apszYccRange[GetYccQuantizationRange()];
    oText.AppendFormat("Line number end top bar\t\t= %d\n", GetLineNumberEndTopBar());
    oText.AppendFormat("Line number start bottom bar\t= %d\n", GetLineNumberStartBottomBar());
    oText.AppendFormat("Pixel number end left bar\t= %d \n", GetPixelNumberEndLeftBar());
    oText.AppendFormat("Pixel number start right bar\t= %d \n", GetPixelNumberStartRightBar());
    return oText;
}
