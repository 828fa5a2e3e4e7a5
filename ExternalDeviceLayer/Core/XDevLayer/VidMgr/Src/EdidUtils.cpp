/*
 * Offers stateless EDID helpers: byte checksums, decoding of an 18-byte detailed timing descriptor
 * and a printable hex dump. The descriptor decoder validates the raw fields first, then fills a
 * CVidParamTiming and hands it to FinishDescriptorTiming for the derived rates. That last step
 * works on the timing object alone, so decoders of other descriptor formats can share it.
 */
#include "CEdidUtils.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"

// The bytes, checksum included, must sum to a multiple of 256. Null data fails, but a zero length
// with non-null data passes because the sum is 0.
int CEdidUtils::Is8BitsChecksumValid(unsigned int uiLength, const unsigned char* pucData)
{
    if (pucData == nullptr)
    {
        return 0;
    }
    unsigned int uiSum = 0;
    for (unsigned int i = 0; i < uiLength; i++)
    {
        uiSum += pucData[i];
    }
    return ((uiSum & 0xFFu) == 0) ? 1 : 0;
}

// Gives the byte that makes the sum a multiple of 256, so the range must not include the old
// checksum. A sum of 0x2F0 gives 0x10; when the low byte is already 0, the cast turns 0x100 into
// 0.
unsigned char CEdidUtils::Compute8BitsChecksum(unsigned int uiLength, const unsigned char* pucData)
{
    if (pucData == nullptr || uiLength == 0)
    {
        return 0;
    }
    unsigned int uiSum = 0;
    for (unsigned int i = 0; i < uiLength; i++)
    {
        uiSum += pucData[i];
    }
    return static_cast<unsigned char>(0x100u - (uiSum & 0xFFu));
}

// With a null poTiming this only tells whether the descriptor is a usable timing. On failure an
// existing timing is left unchanged, because nothing is written before all checks pass.
int CEdidUtils::ConvertDetailedDescriptorToVidParam(const SEdidDetailedRaw& oDescriptor, CVidParamTiming* poTiming)
{
    const unsigned char* b = oDescriptor.m_aucData;
    const unsigned int uiClock = unsigned(b[0]) | (unsigned(b[1]) << 8);
    // The upper nibble of b[4] holds the top four bits: b[4] = 0x71 and b[2] = 0x80 give 0x780, or
    // 1920.
    const unsigned int uiHActive = (unsigned(b[4] >> 4) << 8) | b[2];
    if (uiClock == 0 || uiHActive == 0)
    {
        return 0;
    }
    const int bInterlaced = (b[17] & 0x80) ? 1 : 0;
    unsigned int uiVActive = (unsigned(b[7] >> 4) << 8) | b[5];
    if (bInterlaced)
    {
        // Interlaced descriptors give lines per field, so 540 becomes 1080 for the frame; the
        // blank, porch and sync stay as stored.
        uiVActive *= 2;
    }
    if (uiVActive == 0)
    {
        return 0;
    }
    const unsigned int uiHBlank = (unsigned(b[4] & 0x0F) << 8) | b[3];
    const unsigned int uiHFrontPorch = (unsigned(b[11] >> 6) << 8) | b[8];
    const unsigned int uiHSync = (unsigned((b[11] >> 4) & 0x3) << 8) | b[9];
    const unsigned int uiVBlank = (unsigned(b[7] & 0x0F) << 8) | b[6];
    const unsigned int uiVFrontPorch = (unsigned((b[11] >> 2) & 0x3) << 4) | (b[10] >> 4);
    const unsigned int uiVSync = (unsigned(b[11] & 0x3) << 4) | (b[10] & 0x0F);
    // A blank shorter than sync plus front porch leaves no back porch: not a timing.
    if (uiHBlank < uiHSync + uiHFrontPorch || uiVBlank < uiVSync + uiVFrontPorch)
    {
        return 0;
    }
    if (poTiming == nullptr)
    {
        return 1;
    }
    // The two polarity bits are read as such only when both sync type bits are set. Otherwise the
    // polarities stay as ClearData left them.
    const bool bDigitalSeparate = ((b[17] >> 3) & 0x3) == 0x3;
    poTiming->ClearData();
    poTiming->SetPixelClockInKiloHz(uiClock * 10u);
    poTiming->SetInterlaced(bInterlaced);
    poTiming->SetHorizontalActive(uiHActive);
    poTiming->SetHorizontalFrontPorch(uiHFrontPorch);
    poTiming->SetHorizontalSync(uiHSync);
    poTiming->SetHorizontalBackPorch(uiHBlank - uiHSync - uiHFrontPorch);
    if (bDigitalSeparate)
    {
        poTiming->SetHorizontalPolarityPositive((b[17] & 0x02) ? 1 : 0);
    }
    poTiming->SetVerticalActive(uiVActive);
    poTiming->SetVerticalFrontPorch(uiVFrontPorch);
    poTiming->SetVerticalSync(uiVSync);
    poTiming->SetVerticalBackPorch(uiVBlank - uiVSync - uiVFrontPorch);
    if (bDigitalSeparate)
    {
        poTiming->SetVerticalPolarityPositive((b[17] & 0x04) ? 1 : 0);
    }
    CEdidUtils::FinishDescriptorTiming(*poTiming);
    return 1;
}

// Expects the pixel clock, active sizes, porches and syncs to be set already, since both totals
// and rates derive from them.
void CEdidUtils::FinishDescriptorTiming(CVidParamTiming& oTiming)
{
    const uint64_t uiClockHz = oTiming.GetPixelClockInHz();
    const uint32_t uiHTotal = oTiming.ComputeHorizontalTotalPixel();
    oTiming.SetHorizontalRateInHz(CVidParamTiming::ComputeHorizontalRateInHz(uiHTotal, uiClockHz));
    oTiming.SetVerticalRateInHz(
        CVidParamTiming::ComputeVerticalRateInHz(uiHTotal, oTiming.ComputeVerticalTotalLine(), uiClockHz));
    oTiming.SetVideoFamilyType(CVidParamTiming::eVidParamType_Unclassified);
}

int CEdidUtils::GetFormatedEdidDataStrings(unsigned int uiSize, const unsigned char* pucData, CMArrayString& oLines,
                                           const char* pszPrefix)
{
    if (!VLN_ASSERT(uiSize != 0 && pucData != nullptr))
    {
        return 0;
    }
    const char* pszLead = (pszPrefix != nullptr) ? pszPrefix : "";
    oLines.RemoveAll();
    // A dump the list could not take whole is not given in part.
    bool bComplete = true;
    // CMArray_TryAdd stands left of the && so that it runs for every line, and one failure keeps
    // bComplete false for good.
    auto fnAdd = [&](const CMString& oText) { bComplete = CMArray_TryAdd(oLines, oText) && bComplete; };
    CMString oLine;
    oLine.Format("%s128 BYTES OF EDID CODE:", pszLead);
    fnAdd(oLine);
    oLine.Format("%s       0  1  2  3  4  5  6  7  8  9", pszLead);
    fnAdd(oLine);
    oLine.Format("%s     ______________________________", pszLead);
    fnAdd(oLine);
    for (unsigned int uiOffset = 0; uiOffset < uiSize; uiOffset += 10)
    {
        oLine.Format("%s%03d |", pszLead, int(uiOffset));
        // The last row may be short: 128 bytes give 13 rows, the last from offset 120 with 8
        // bytes.
        const unsigned int uiEnd = (uiSize - uiOffset > 10) ? uiOffset + 10 : uiSize;
        for (unsigned int i = uiOffset; i < uiEnd; i++)
        {
            oLine.AppendFormat(" %02X", pucData[i]);
        }
        fnAdd(oLine);
    }
    fnAdd(CMString(pszLead));
    oLine.Format("%sReal Buffer Size: %d Bytes", pszLead, int(uiSize));
    fnAdd(oLine);
    if (!bComplete)
    {
        oLines.RemoveAll();
        return 0;
    }
    return 1;
}
