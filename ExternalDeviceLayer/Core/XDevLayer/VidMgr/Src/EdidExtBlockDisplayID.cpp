/*
 * Reads a DisplayID section carried in an EDID extension block and turns its timing and tile data
 * into values callers can use. The constructor checks and copies the block, walks its data blocks
 * and indexes the Type 1, Type 2 and tiled topology ones by tag; ExtractDetailedTimings then
 * splits the timing blocks into single descriptors. The index and the descriptor lists hold
 * pointers into m_aucRaw, so that buffer must keep its size and place once filled. Conversion to
 * CVidParamTiming happens on request in GetDetailed, and the tile getters decode the first tiled
 * block on each call.
 */
#include "CEdidExtBlockDisplayID.h"

#include "CEdidBase.h"
#include "CEdidUtils.h"
#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{
// Data blocks start after the extension tag and the four section header bytes. The sizes below
// exclude the three-byte header (tag, revision, length) that precedes each payload.
const unsigned int sc_uiSectionStart = 5;
const unsigned int sc_uiHeaderSize = 3;
const unsigned int sc_uiType1Size = 20;
const unsigned int sc_uiType2Size = 11;
const unsigned int sc_uiTiledLength = 22;

// Built byte by byte, so the value does not depend on alignment or host byte order: 0x7F 0x07
// gives 0x077F, or 1919.
inline unsigned int Le16(const unsigned char* p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8);
}

inline unsigned int Le24(const unsigned char* p)
{
    return unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16);
}

// Writes porches and rates shared by both descriptor types; 0 when a blank is
// shorter than its sync plus front porch.
int FillTiming(CVidParamTiming* poTiming, unsigned int uiClockKHz, int bInterlaced, unsigned int uiHActive,
               unsigned int uiHBlank, unsigned int uiHFrontPorch, unsigned int uiHSync, int bHPositive,
               unsigned int uiVActive, unsigned int uiVBlank, unsigned int uiVFrontPorch, unsigned int uiVSync,
               int bVPositive)
{
    // Tested before any setter runs, so a refused descriptor writes nothing, and the unsigned back
    // porch subtractions below cannot wrap. A blank of 280 with sync 44 and front porch 88 leaves
    // a back porch of 148.
    if (uiHBlank < uiHSync + uiHFrontPorch || uiVBlank < uiVSync + uiVFrontPorch)
    {
        return 0;
    }
    poTiming->SetPixelClockInKiloHz(uiClockKHz);
    poTiming->SetInterlaced(bInterlaced);
    poTiming->SetHorizontalActive(uiHActive);
    poTiming->SetHorizontalFrontPorch(uiHFrontPorch);
    poTiming->SetHorizontalSync(uiHSync);
    poTiming->SetHorizontalBackPorch(uiHBlank - uiHSync - uiHFrontPorch);
    poTiming->SetHorizontalPolarityPositive(bHPositive);
    poTiming->SetVerticalActive(uiVActive);
    poTiming->SetVerticalFrontPorch(uiVFrontPorch);
    poTiming->SetVerticalSync(uiVSync);
    poTiming->SetVerticalBackPorch(uiVBlank - uiVSync - uiVFrontPorch);
    poTiming->SetVerticalPolarityPositive(bVPositive);
    // Must come last: the rates are computed from the clock and totals set above.
    CEdidUtils::FinishDescriptorTiming(*poTiming);
    return 1;
}
} // namespace

// Accepts a block only when both checksums hold: the one over all uiSize bytes and the inner one
// over the section. The section spans N + 5 bytes from offset 1: four header bytes, N payload
// bytes and its checksum.
int CEdidExtBlockDisplayID::IsSupported(unsigned int uiSize, const unsigned char* pucData)
{
    if (!VLN_ASSERT(uiSize >= CEdidBase::msc_uiBlockSize && pucData != nullptr))
    {
        return 0;
    }
    const unsigned int N = pucData[2];
    // The limit on N is tested before the inner sum reads that far. At the largest N, 121, the
    // section checksum sits at offset 126, which leaves offset 127 for the checksum of a 128-byte
    // block.
    return (pucData[0] == 0x70 && CEdidUtils::Is8BitsChecksumValid(uiSize, pucData) && pucData[1] <= 0x12 &&
            N + 5 <= 126 && CEdidUtils::Is8BitsChecksumValid(N + 5, pucData + 1))
               ? 1
               : 0;
}

// An unsupported block leaves the extension type and revision at 0 and indexes nothing, so callers
// see no timings and no tile data. m_iWhole drops to 0 when the copy or a list could not take
// everything.
CEdidExtBlockDisplayID::CEdidExtBlockDisplayID(unsigned int uiSize, const unsigned char* pucData)
    : m_uiExtensionType(0), m_uiRevision(0)
{
    if (!IsSupported(uiSize, pucData))
    {
        return;
    }
    m_uiExtensionType = 0x70;
    m_uiRevision = pucData[1];
    // Offset just past the payload, which is where the section checksum lies: a payload of 23
    // bytes fills offsets 5 to 27 and ends at 28.
    const unsigned int uiSectionEnd = sc_uiSectionStart + pucData[2];
    if (!VLN_ASSERT(uiSize >= uiSectionEnd))
    {
        return;
    }
    m_aucRaw.SetSize(int(uiSize));
    if (m_aucRaw.GetCount() != int(uiSize))
    {
        m_iWhole = 0;
        return;
    }
    // The copy comes before the scan because the indexed headers must point into memory this
    // object owns, not into the caller's buffer.
    VlnTools_memcpy(m_aucRaw.GetData(), pucData, uiSize);
    const unsigned char* pucRaw = m_aucRaw.GetData();
    // A zero tag ends the scan early, since the rest of the section is then filler. Each pass
    // advances by at least the three header bytes, so the loop ends even with empty payloads.
    for (unsigned int uiOffset = sc_uiSectionStart; uiOffset < uiSectionEnd && pucRaw[uiOffset] != 0;)
    {
        // Header and payload must both lie inside the section.
        if (!VLN_ASSERT(uiOffset + sc_uiHeaderSize <= uiSectionEnd &&
                        uiOffset + sc_uiHeaderSize + pucRaw[uiOffset + 2] <= uiSectionEnd))
        {
            break;
        }
        const SDataBlockHeader* poHeader = reinterpret_cast<const SDataBlockHeader*>(pucRaw + uiOffset);
        // Only the low three bits hold the revision; the upper bits are ignored in the checks
        // below.
        const unsigned int uiRevision = poHeader->m_ucRevision & 0x07u;
        const unsigned int uiLength = poHeader->m_ucLength;
        bool bKept = true;
        bool bValid = true;
        switch (poHeader->m_ucTag)
        {
            case eDisplayID_DataBlockTag_Type1Timing:
                // The payload must be a whole number of descriptors: 40 bytes hold two, 30 bytes
                // are refused. ExtractDetailedTimings relies on this when it divides the length.
                bValid = uiRevision <= 1 && uiLength != 0 && uiLength % sc_uiType1Size == 0;
                break;
            case eDisplayID_DataBlockTag_Type2Timing:
                bValid = uiRevision == 0 && uiLength != 0 && uiLength % sc_uiType2Size == 0;
                break;
            case eDisplayID_DataBlockTag_TiledTopology:
                bValid = uiRevision == 0 && uiLength == sc_uiTiledLength;
                break;
            default:
                // Other tags are stepped over by their length and do not affect m_iWhole.
                bKept = false;
                break;
        }
        if (bKept)
        {
            if (!VLN_ASSERT(bValid))
            {
                // A known block with a bad revision or length ends construction before extraction,
                // so no detailed timing is offered, even from earlier blocks. Blocks already
                // indexed stay there, so an earlier tiled block can still be read.
                return;
            }
            const EDisplayID_DataBlockTags eTag = EDisplayID_DataBlockTags(poHeader->m_ucTag);
            CHeaderList& oList = m_oBlockIndex[eTag];
            // A refused entry hands out a scratch list, which keeps nothing.
            const auto* poEntry = m_oBlockIndex.PLookup(eTag);
            if (poEntry == nullptr || &poEntry->m_value != &oList)
            {
                m_iWhole = 0;
            }
            else
            {
                Append(oList, poHeader);
            }
        }
        uiOffset += sc_uiHeaderSize + uiLength;
    }
    ExtractDetailedTimings();
}

CEdidExtBlockDisplayID::~CEdidExtBlockDisplayID() {}

// Detects a refused element by comparing the count before and after Add, and records the loss in
// m_iWhole rather than stopping.
template <class TList, class TValue> void CEdidExtBlockDisplayID::Append(TList& oList, const TValue& oValue)
{
    const int iCount = oList.GetCount();
    oList.Add(oValue);
    if (oList.GetCount() != iCount + 1)
    {
        m_iWhole = 0;
    }
}

// Lists each descriptor of the indexed blocks by address, without copying. Runs once, after the
// scan; a second run would append the same descriptors again.
void CEdidExtBlockDisplayID::ExtractDetailedTimings()
{
    const auto* poType1 = m_oBlockIndex.PLookup(eDisplayID_DataBlockTag_Type1Timing);
    if (poType1 != nullptr)
    {
        for (int i = 0; i < poType1->m_value.GetCount(); i++)
        {
            const SDataBlockHeader* poHeader = poType1->m_value.GetData()[i];
            const unsigned char* pucPayload = reinterpret_cast<const unsigned char*>(poHeader) + sc_uiHeaderSize;
            // A 60-byte payload gives k = 0, 1, 2, so descriptors at payload offsets 0, 20 and 40.
            for (unsigned int k = 0; k < poHeader->m_ucLength / sc_uiType1Size; k++)
            {
                Append(m_apoType1, reinterpret_cast<const SDisplayIdType1DetailedRaw*>(pucPayload + k * sc_uiType1Size));
            }
        }
    }
    const auto* poType2 = m_oBlockIndex.PLookup(eDisplayID_DataBlockTag_Type2Timing);
    if (poType2 != nullptr)
    {
        for (int i = 0; i < poType2->m_value.GetCount(); i++)
        {
            const SDataBlockHeader* poHeader = poType2->m_value.GetData()[i];
            const unsigned char* pucPayload = reinterpret_cast<const unsigned char*>(poHeader) + sc_uiHeaderSize;
            for (unsigned int k = 0; k < poHeader->m_ucLength / sc_uiType2Size; k++)
            {
                Append(m_apoType2, reinterpret_cast<const SDisplayIdType2DetailedRaw*>(pucPayload + k * sc_uiType2Size));
            }
        }
    }
}

// Sums the whole kept copy, including the block's own checksum byte; the inner section checksum is
// tested only in IsSupported.
int CEdidExtBlockDisplayID::IsChecksumValid() const
{
    return CEdidUtils::Is8BitsChecksumValid(unsigned(m_aucRaw.GetCount()), m_aucRaw.GetData());
}

unsigned int CEdidExtBlockDisplayID::GetDetailedCount() const
{
    return unsigned(m_apoType1.GetCount() + m_apoType2.GetCount());
}

// Numbers the Type 1 descriptors first, then the Type 2 ones. With two Type 1 and three Type 2
// descriptors, index 3 is Type 2 entry 1 and index 5 is refused. A null poTiming reaches the
// conversion, which returns 0.
int CEdidExtBlockDisplayID::GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const
{
    if (uiIndex >= GetDetailedCount())
    {
        return 0;
    }
    // The conversions set only the fields a descriptor holds: clear the rest
    // (4:2:0 and 3D flags, bottom field first, family) left by an earlier use.
    if (poTiming != nullptr)
    {
        poTiming->ClearData();
    }
    const unsigned int uiType1Count = unsigned(m_apoType1.GetCount());
    if (uiIndex < uiType1Count)
    {
        return ConvertDetailedType1ToVidParam(m_apoType1.GetData()[uiIndex], poTiming);
    }
    return ConvertDetailedType2ToVidParam(m_apoType2.GetData()[uiIndex - uiType1Count], poTiming);
}

// Fields are stored less one, so each gets 1 added; the clock counts steps of 10 kHz, and a raw
// 14849 gives 148500 kHz. A raw zero in the clock or an active size is refused before the addition
// could turn it into 1.
int CEdidExtBlockDisplayID::ConvertDetailedType1ToVidParam(const SDisplayIdType1DetailedRaw* poRaw,
                                                           CVidParamTiming* poTiming)
{
    if (!VLN_ASSERT(poRaw != nullptr && poTiming != nullptr))
    {
        return 0;
    }
    const unsigned char* b = poRaw->m_aucData;
    const unsigned int uiClock = Le24(b);
    const unsigned int uiHActive = Le16(b + 4);
    const unsigned int uiVActive = Le16(b + 12);
    if (uiClock == 0 || uiHActive == 0 || uiVActive == 0)
    {
        return 0;
    }
    // Bit 15 of each front porch word carries the sync polarity, hence the 0x7FFF masks and the
    // separate tests of b[9] and b[17].
    return FillTiming(poTiming, (uiClock + 1) * 10u, (b[3] & 0x10) ? 1 : 0, uiHActive + 1, Le16(b + 6) + 1,
                      (Le16(b + 8) & 0x7FFF) + 1, Le16(b + 10) + 1, (b[9] & 0x80) ? 1 : 0, uiVActive + 1,
                      Le16(b + 14) + 1, (Le16(b + 16) & 0x7FFF) + 1, Le16(b + 18) + 1, (b[17] & 0x80) ? 1 : 0);
}

// Packs a timing into 11 bytes by storing horizontal values in units of eight pixels, less one. An
// active field of 239 gives (239 + 1) * 8 = 1920 pixels, while vertical values count single lines.
int CEdidExtBlockDisplayID::ConvertDetailedType2ToVidParam(const SDisplayIdType2DetailedRaw* poRaw,
                                                           CVidParamTiming* poTiming)
{
    if (!VLN_ASSERT(poRaw != nullptr && poTiming != nullptr))
    {
        return 0;
    }
    const unsigned char* b = poRaw->m_aucData;
    const unsigned int uiHActive = unsigned(b[4]) | (unsigned(b[5] & 0x01) << 8);
    const unsigned int uiVActive = unsigned(b[7]) | (unsigned(b[8] & 0x0F) << 8);
    if (uiHActive == 0 || uiVActive == 0)
    {
        return 0;
    }
    // b[5] shares its lowest bit with the active width and keeps the blank in the other seven:
    // 0x22 gives (17 + 1) * 8 = 144. With b[6] = 0x53 the front porch is 48 and the sync 32, which
    // leaves a back porch of 64.
    return FillTiming(poTiming, (Le24(b) + 1) * 10u, (b[3] & 0x10) ? 1 : 0, (uiHActive + 1) * 8u,
                      (unsigned(b[5] >> 1) + 1) * 8u, (unsigned(b[6] >> 4) + 1) * 8u, (unsigned(b[6] & 0x0F) + 1) * 8u,
                      (b[3] & 0x08) ? 1 : 0, uiVActive + 1, unsigned(b[9]) + 1, unsigned(b[10] >> 4) + 1,
                      unsigned(b[10] & 0x0F) + 1, (b[3] & 0x04) ? 1 : 0);
}

// Returns the first tiled block, starting at its header, so payload byte 0 is t[3] for the
// callers. The constructor admitted only 22-byte payloads, which keeps their fixed offsets in
// range. The pointer is into m_aucRaw and lives no longer than it.
const unsigned char* CEdidExtBlockDisplayID::GetTiledBlock() const
{
    const auto* poTiled = m_oBlockIndex.PLookup(eDisplayID_DataBlockTag_TiledTopology);
    if (poTiled == nullptr || poTiled->m_value.GetCount() == 0)
    {
        return nullptr;
    }
    return reinterpret_cast<const unsigned char*>(poTiled->m_value.GetData()[0]);
}

int CEdidExtBlockDisplayID::IsDisplayPartOfTiledTopology() const
{
    return (GetTiledBlock() != nullptr) ? 1 : 0;
}

int CEdidExtBlockDisplayID::GetTiledDisplayCapabilities(int* piSingleEnclosure, int* piBezelInfo,
                                                        int* piMultiTileAtLocation, int* piSingleTileAtLocation,
                                                        int* piSingleTileScaled, int* piSingleTileCloned)
{
    const unsigned char* t = GetTiledBlock();
    if (t == nullptr)
    {
        return 0;
    }
    // With 0x8A, bit 7 sets single enclosure, bit 6 leaves bezel info at 0, bits 4-3 equal 1 and
    // set the multi-tile value, and the low three bits equal 2, so only the scaled one of the
    // single-tile values is 1.
    const unsigned int uiCaps = t[3];
    const unsigned int uiSingle = uiCaps & 0x07;
    const int aiValues[6] = {(uiCaps & 0x80) ? 1 : 0, (uiCaps & 0x40) ? 1 : 0, ((uiCaps >> 3) & 0x3) == 1 ? 1 : 0,
                             uiSingle == 1 ? 1 : 0,   uiSingle == 2 ? 1 : 0,   uiSingle == 3 ? 1 : 0};
    int* apiOutputs[6] = {piSingleEnclosure,      piBezelInfo,        piMultiTileAtLocation,
                          piSingleTileAtLocation, piSingleTileScaled, piSingleTileCloned};
    // Each output is optional: a null pointer skips that value only.
    for (int i = 0; i < 6; i++)
    {
        if (apiOutputs[i] != nullptr)
        {
            *apiOutputs[i] = aiValues[i];
        }
    }
    return 1;
}

// Locations count from zero, while tile counts and sizes are stored less one. The outputs are left
// untouched when there is no tiled block.
int CEdidExtBlockDisplayID::GetTopologyDescription(unsigned int& uiHLocation, unsigned int& uiVLocation,
                                                   unsigned int& uiHTiles, unsigned int& uiVTiles,
                                                   unsigned int& uiTileWidth, unsigned int& uiTileHeight) const
{
    const unsigned char* t = GetTiledBlock();
    if (t == nullptr)
    {
        return 0;
    }
    // Each location and count has six bits: the low four in a nibble of t[4] or t[5], the top two
    // in t[6]. With t[4] = 0x10, t[5] = 0x10 and t[6] = 0 the result is two columns by one row, at
    // column 1, row 0.
    uiHLocation = (unsigned((t[6] >> 2) & 0x3) << 4) | (t[5] >> 4);
    uiVLocation = (unsigned(t[6] & 0x3) << 4) | (t[5] & 0x0F);
    uiHTiles = ((unsigned(t[6] >> 6) << 4) | (t[4] >> 4)) + 1;
    uiVTiles = ((unsigned((t[6] >> 4) & 0x3) << 4) | (t[4] & 0x0F)) + 1;
    uiTileWidth = Le16(t + 7) + 1;
    uiTileHeight = Le16(t + 9) + 1;
    return 1;
}
