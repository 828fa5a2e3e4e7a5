/*
 * Reads a CEA-861 extension block into a list of ordinary video codes, a list of 4:2:0 codes and a
 * list of detailed timings. The constructor checks the block, copies it to m_aucRaw and runs both
 * extraction steps; the getters answer from the lists. Capability maps refer to codes by the order
 * in which they were met, so the video and vendor blocks have to be read before them. An array
 * that cannot grow clears m_iWhole, which tells a caller that the block is incomplete.
 */
#include "CEdidExtBlockCEA861.h"

#include "CEdidBase.h"
#include "CVidParamTables.h"
#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{
const unsigned int sc_uiDataBlockStart = 4;
const unsigned int sc_uiDtdSize = 18;
const unsigned int sc_uiMaxCodes = 256;

// CEA-861 VICs of HDMI VICs 1 to 4.
const unsigned char sc_aucHdmiVicToCea[4] = {95, 94, 93, 98};
} // namespace

const unsigned char CHdmi1xVsdb::msc_aui8IeeOuiHdmi1x[3] = {0x03, 0x0C, 0x00};

// Needs at least 8 bytes because the constructor reads the flags in byte 7.
int CHdmi1xVsdb::IsSupported(unsigned int uiLength, const unsigned char* pucPayload)
{
    if (uiLength <= 7)
    {
        return 0;
    }
    if (!VLN_ASSERT(uiLength < 32 && pucPayload != nullptr))
    {
        return 0;
    }
    return VlnTools_memcmp(pucPayload, msc_aui8IeeOuiHdmi1x, 3) == 0 ? 1 : 0;
}

CHdmi1xVsdb::CHdmi1xVsdb(unsigned int uiLength, const unsigned char* pucPayload)
    : m_pucPayload(nullptr), m_pucHdmiVideo(nullptr)
{
    if (!IsSupported(uiLength, pucPayload))
    {
        return;
    }
    m_aucPayload.SetSize(int(uiLength));
    if (m_aucPayload.GetCount() != int(uiLength))
    {
        m_iWhole = 0;
        return;
    }
    VlnTools_memcpy(m_aucPayload.GetData(), pucPayload, uiLength);
    const unsigned char* p = m_aucPayload.GetData();
    // Points into this object's own copy, so the array must not be resized afterwards.
    m_pucPayload = p;
    if ((p[7] & 0x20) == 0)
    {
        return;
    }
    // The video fields move by two bytes for each of the two flags 0x80 and 0x40. Flags of 0xA0
    // give i = 10; if p[11] is 0x20, one HDMI VIC follows in p[12], and a value of 1 there is
    // stored as VIC 95.
    const unsigned int i = 8u + ((p[7] & 0x80) ? 2u : 0u) + ((p[7] & 0x40) ? 2u : 0u);
    if (i + 2 > uiLength)
    {
        return;
    }
    m_pucHdmiVideo = p + i;
    const unsigned int uiVicLength = p[i + 1] >> 5;
    // A list that would run past the payload is dropped as a whole.
    if (uiVicLength == 0 || i + 2 + uiVicLength > uiLength)
    {
        return;
    }
    for (unsigned int k = 0; k < uiVicLength; k++)
    {
        const unsigned int uiHdmiVic = p[i + 2 + k];
        if (!VLN_ASSERT(uiHdmiVic >= 1 && uiHdmiVic <= 4))
        {
            continue;
        }
        const int iCount = m_aucCea861Vics.GetCount();
        m_aucCea861Vics.Add(sc_aucHdmiVicToCea[uiHdmiVic - 1]);
        if (m_aucCea861Vics.GetCount() != iCount + 1)
        {
            m_iWhole = 0;
        }
    }
}

// 0 marks the end of the list; no entry of sc_aucHdmiVicToCea is 0, so it cannot be mistaken for a
// VIC.
unsigned int CHdmi1xVsdb::EnumCea861Vic(unsigned int uiIndex) const
{
    return (uiIndex < unsigned(m_aucCea861Vics.GetCount())) ? m_aucCea861Vics.GetData()[uiIndex] : 0u;
}

// A block with a wrong checksum counts as unsupported, so the factory makes no CEA-861 object for
// it.
int CEdidExtBlockCEA861::IsSupported(unsigned int uiSize, const unsigned char* pucData)
{
    if (!VLN_ASSERT(uiSize >= CEdidBase::msc_uiBlockSize && pucData != nullptr))
    {
        return 0;
    }
    return (pucData[0] == 0x02 && pucData[1] <= 3 && CEdidUtils::Is8BitsChecksumValid(uiSize, pucData)) ? 1 : 0;
}

// On unsupported data the type and revision stay 0 and nothing is extracted. The copy has to be
// complete before the extraction steps, which read m_aucRaw without checking its size.
CEdidExtBlockCEA861::CEdidExtBlockCEA861(unsigned int uiSize, const unsigned char* pucData)
    : m_uiExtensionType(0), m_uiRevision(0)
{
    if (!IsSupported(uiSize, pucData))
    {
        return;
    }
    m_uiExtensionType = 2;
    m_uiRevision = pucData[1];
    m_aucRaw.SetSize(int(CEdidBase::msc_uiBlockSize));
    if (m_aucRaw.GetCount() != int(CEdidBase::msc_uiBlockSize))
    {
        m_iWhole = 0;
        return;
    }
    VlnTools_memcpy(m_aucRaw.GetData(), pucData, CEdidBase::msc_uiBlockSize);
    ExtractStandardTimings();
    ExtractDetailedTimings();
}

CEdidExtBlockCEA861::~CEdidExtBlockCEA861() {}

int CEdidExtBlockCEA861::IsChecksumValid() const
{
    if (m_aucRaw.GetCount() != int(CEdidBase::msc_uiBlockSize))
    {
        return 0;
    }
    return CEdidUtils::Is8BitsChecksumValid(CEdidBase::msc_uiBlockSize, m_aucRaw.GetData());
}

unsigned int CEdidExtBlockCEA861::GetStandardCount() const
{
    return unsigned(m_auiSvd.GetCount() + m_aui420.GetCount());
}

unsigned int CEdidExtBlockCEA861::GetDetailedCount() const
{
    return unsigned(m_apoDetailed.GetCount());
}

// Splits a code into its VIC and native mark: 16 is VIC 16, and 144 is VIC 16 marked native. 0,
// 128, 254 and 255 are refused, and the outputs are then left unwritten.
int CEdidExtBlockCEA861::ExtractSvdCodeInfo(unsigned int uiCode, unsigned int* puiVic, int* piNative)
{
    unsigned int uiVic = 0;
    int iNative = 0;
    if (uiCode >= 1 && uiCode <= 127)
    {
        uiVic = uiCode;
    }
    else if (uiCode >= 129 && uiCode <= 253)
    {
        uiVic = uiCode & 0x7F;
        iNative = 1;
    }
    else
    {
        return 0;
    }
    if (puiVic != nullptr)
    {
        *puiVic = uiVic;
    }
    if (piNative != nullptr)
    {
        *piNative = iNative;
    }
    return 1;
}

int CEdidExtBlockCEA861::IsSupportedSvd(unsigned int uiCode)
{
    unsigned int uiVic = 0;
    if (!ExtractSvdCodeInfo(uiCode, &uiVic, nullptr))
    {
        return 0;
    }
    if (!VLN_ASSERT(uiVic != 0))
    {
        return 0;
    }
    return CVidParamCea::IsVicSupported(uiVic);
}

// Numbers the ordinary list first and the 4:2:0 list after it. With five ordinary codes, index 6
// is entry 1 of m_aui420, and the timing is marked 4:2:0.
int CEdidExtBlockCEA861::GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const
{
    if (uiIndex >= GetStandardCount() || poTiming == nullptr)
    {
        return 0;
    }
    poTiming->ClearData();
    if (piNative != nullptr)
    {
        *piNative = 0;
    }
    const unsigned int uiSvdCount = unsigned(m_auiSvd.GetCount());
    const bool b420 = uiIndex >= uiSvdCount;
    const unsigned int uiCode = b420 ? m_aui420.GetData()[uiIndex - uiSvdCount] : m_auiSvd.GetData()[uiIndex];
    unsigned int uiVic = 0;
    if (!VLN_ASSERT(ExtractSvdCodeInfo(uiCode, &uiVic, piNative) && uiVic != 0))
    {
        return 0;
    }
    const int iResult = CVidParamCea::GetVidParamFromVic(uiVic, poTiming);
    poTiming->Set420ColorSpace(b420 ? 1 : 0);
    return iResult;
}

int CEdidExtBlockCEA861::GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const
{
    if (uiIndex >= GetDetailedCount() || poTiming == nullptr)
    {
        return 0;
    }
    poTiming->ClearData();
    return CEdidUtils::ConvertDetailedDescriptorToVidParam(*m_apoDetailed.GetData()[uiIndex], poTiming);
}

// Returns 0 when there is no such slot. The last byte is the checksum and is kept out: with d =
// 30, (127 - 30) / 18 = 5 slots fit, the last at 102.
unsigned int CEdidExtBlockCEA861::GetDetailedTimingsOffset(unsigned int uiIndex) const
{
    const unsigned int d = m_aucRaw.GetData()[2];
    if (d == 0 || d > CEdidBase::msc_uiBlockSize - 1)
    {
        return 0;
    }
    const unsigned int uiSlots = (CEdidBase::msc_uiBlockSize - 1 - d) / sc_uiDtdSize;
    return (uiIndex < uiSlots) ? d + uiIndex * sc_uiDtdSize : 0u;
}

// Returns where the payload of the block numbered uiIndex among those with this tag begins, or 0.
// A payload starts at 5 or later, so 0 is free to mean none.
unsigned int CEdidExtBlockCEA861::GetDataBlockOffset(ECea861_DataBlockTags eTag, unsigned int uiIndex,
                                                     unsigned int* puiLength) const
{
    if (!VLN_ASSERT(puiLength != nullptr))
    {
        return 0;
    }
    *puiLength = 0;
    const unsigned char* pucRaw = m_aucRaw.GetData();
    const unsigned int d = pucRaw[2];
    if (m_uiRevision <= 2 || d <= sc_uiDataBlockStart)
    {
        return 0;
    }
    // Data blocks lie between the header and the first descriptor, inside the block.
    const unsigned int uiEnd = (d < CEdidBase::msc_uiBlockSize) ? d : CEdidBase::msc_uiBlockSize;
    unsigned int uiFound = 0;
    for (unsigned int uiOffset = sc_uiDataBlockStart; uiOffset < uiEnd;)
    {
        // The header byte holds the tag in its top three bits and the length in the other five:
        // 0x43 is tag 2 with 3 bytes.
        const unsigned int uiTag = pucRaw[uiOffset] >> 5;
        unsigned int uiLength = pucRaw[uiOffset] & 0x1F;
        // A payload running past the data area is cut at its end.
        if (uiLength > uiEnd - uiOffset - 1)
        {
            uiLength = uiEnd - uiOffset - 1;
        }
        if (uiTag == eTag)
        {
            if (uiFound == uiIndex)
            {
                *puiLength = uiLength;
                return uiOffset + 1;
            }
            uiFound++;
        }
        // Moves at least one byte on, so a block of length 0 cannot stall the walk.
        uiOffset += 1 + uiLength;
    }
    return 0;
}

// Walks the blocks with the extended tag, whose first payload byte is the real tag. Offset and
// length are given without that byte, so a block that was found can have length 0; callers must
// test the offset.
unsigned int CEdidExtBlockCEA861::GetDataBlockOffset(ECea861_DataBlockExtTags eExtTag, unsigned int uiIndex,
                                                     unsigned int* puiLength) const
{
    if (!VLN_ASSERT(puiLength != nullptr))
    {
        return 0;
    }
    *puiLength = 0;
    unsigned int uiFound = 0;
    for (unsigned int n = 0;; n++)
    {
        unsigned int uiLength = 0;
        const unsigned int uiOffset = GetDataBlockOffset(eCea861_DataBlockTag_Extended, n, &uiLength);
        if (uiOffset == 0 || uiLength == 0)
        {
            return 0;
        }
        if (m_aucRaw.GetData()[uiOffset] == eExtTag)
        {
            if (uiFound == uiIndex)
            {
                *puiLength = uiLength - 1;
                return uiOffset + 1;
            }
            uiFound++;
        }
    }
}

// Compares whole codes, native mark included, so 16 and 144 can both be listed.
void CEdidExtBlockCEA861::AddUnique(CMArray<unsigned int, unsigned int const&>& oList, unsigned int uiCode)
{
    for (int i = 0; i < oList.GetCount(); i++)
    {
        if (oList.GetData()[i] == uiCode)
        {
            return;
        }
    }
    Append(oList, uiCode);
}

// Add is judged by the count it leaves. A lost entry clears m_iWhole, and CEdid then rejects the
// EDID rather than show a shortened list.
template <class TList, class TValue> void CEdidExtBlockCEA861::Append(TList& oList, const TValue& oValue)
{
    const int iCount = oList.GetCount();
    oList.Add(oValue);
    if (oList.GetCount() != iCount + 1)
    {
        m_iWhole = 0;
    }
}

unsigned int CEdidExtBlockCEA861::ExtractStandardTimings()
{
    const unsigned char* pucRaw = m_aucRaw.GetData();
    // Every code met, in order: the capability map's bits number them.
    unsigned int auiMet[sc_uiMaxCodes];
    unsigned int uiMet = 0;
    unsigned int uiLength = 0;
    unsigned int uiOffset = 0;

    for (unsigned int n = 0; (uiOffset = GetDataBlockOffset(eCea861_DataBlockTag_Video, n, &uiLength)) != 0; n++)
    {
        for (unsigned int k = 0; k < uiLength; k++)
        {
            const unsigned int uiCode = pucRaw[uiOffset + k];
            // Codes are recorded even when unsupported or repeated; leaving one out would shift
            // each later bit of the capability map onto the wrong format.
            if (uiMet < sc_uiMaxCodes)
            {
                auiMet[uiMet++] = uiCode;
            }
            if (IsSupportedSvd(uiCode))
            {
                AddUnique(m_auiSvd, uiCode);
            }
        }
    }

    // Shared by both kinds of vendor block. The VICs are recorded after the codes already met and
    // so take the next positions for the map.
    auto fnTakeVsdb = [&](unsigned int uiVsdbLength, const unsigned char* pucPayload)
    {
        if (!CHdmi1xVsdb::IsSupported(uiVsdbLength, pucPayload))
        {
            return;
        }
        CHdmi1xVsdb oVsdb(uiVsdbLength, pucPayload);
        if (!oVsdb.IsWhole())
        {
            m_iWhole = 0;
        }
        for (unsigned int k = 0;; k++)
        {
            const unsigned int uiVic = oVsdb.EnumCea861Vic(k);
            if (uiVic == 0)
            {
                break;
            }
            if (uiMet < sc_uiMaxCodes)
            {
                auiMet[uiMet++] = uiVic;
            }
            if (IsSupportedSvd(uiVic))
            {
                AddUnique(m_auiSvd, uiVic);
            }
        }
    };
    for (unsigned int n = 0; (uiOffset = GetDataBlockOffset(eCea861_DataBlockTag_VendorSpecific, n, &uiLength)) != 0;
         n++)
    {
        fnTakeVsdb(uiLength, pucRaw + uiOffset);
    }
    for (unsigned int n = 0;
         (uiOffset = GetDataBlockOffset(eCea861_DataBlockExtTag_VendorSpecificVideo, n, &uiLength)) != 0; n++)
    {
        fnTakeVsdb(uiLength, pucRaw + uiOffset);
    }

    for (unsigned int n = 0;
         (uiOffset = GetDataBlockOffset(eCea861_DataBlockExtTag_Ycbcr420CapabilityMap, n, &uiLength)) != 0; n++)
    {
        if (uiLength == 0)
        {
            // No map: every format of the list supports 4:2:0.
            const int iCount = m_auiSvd.GetCount();
            for (int i = 0; i < iCount; i++)
            {
                Append(m_aui420, m_auiSvd.GetData()[i]);
            }
            continue;
        }
        for (unsigned int k = 0; k < uiLength; k++)
        {
            const unsigned int uiMap = pucRaw[uiOffset + k];
            for (unsigned int b = 0; b < 8; b++)
            {
                if ((uiMap & (1u << b)) == 0)
                {
                    continue;
                }
                // Bit 2 of byte 1 is position 10 and so names the eleventh code met.
                const unsigned int uiPosition = 8 * k + b;
                if (!VLN_ASSERT(uiPosition < uiMet))
                {
                    continue;
                }
                if (IsSupportedSvd(auiMet[uiPosition]))
                {
                    AddUnique(m_aui420, auiMet[uiPosition]);
                }
            }
        }
    }

    // These codes are not recorded in auiMet, since no map is applied after this point.
    for (unsigned int n = 0; (uiOffset = GetDataBlockOffset(eCea861_DataBlockExtTag_Ycbcr420Video, n, &uiLength)) != 0;
         n++)
    {
        for (unsigned int k = 0; k < uiLength; k++)
        {
            const unsigned int uiCode = pucRaw[uiOffset + k];
            if (IsSupportedSvd(uiCode))
            {
                AddUnique(m_aui420, uiCode);
            }
        }
    }
    return GetStandardCount();
}

// Takes descriptors up to the first whose two pixel clock bytes are 0, or until the slots run out.
unsigned int CEdidExtBlockCEA861::ExtractDetailedTimings()
{
    unsigned char* pucRaw = m_aucRaw.GetData();
    for (unsigned int k = 0;; k++)
    {
        const unsigned int uiOffset = GetDetailedTimingsOffset(k);
        if (uiOffset == 0 || (pucRaw[uiOffset] == 0 && pucRaw[uiOffset + 1] == 0))
        {
            break;
        }
        // Stores a pointer into m_aucRaw, not a copy; it stays valid only as long as the array
        // keeps its storage.
        Append(m_apoDetailed, reinterpret_cast<CEdidUtils::SEdidDetailedRaw*>(pucRaw + uiOffset));
    }
    return GetDetailedCount();
}
