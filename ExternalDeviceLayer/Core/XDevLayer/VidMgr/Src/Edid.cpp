/*
 * Holds a whole EDID: the bytes as received, the base block that CEdidBase decodes, and an object
 * for each extension block that was recognised. SetEdidBuffer fills all three from one buffer, and
 * the queries read them. Timing queries treat the base block and the extension blocks as one list,
 * base entries first and then the blocks in the order received, so counts and indices must walk
 * them in that same order. Tiled-display queries go to the extension blocks until one answers.
 */
#include "CEdid.h"

#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{
// Largest EDID held: the arrays count in int.
const unsigned int sc_uiMaxEdidSize = 0x7FFFFF80u;
} // namespace

CEdid::CEdid() {}

CEdid::~CEdid()
{
    ClearEdidBuffer();
}

// Also frees the extension blocks, which this object owns through the raw pointers in m_apoBlocks.
int CEdid::ClearEdidBuffer()
{
    // The class name is needed here: an unqualified call would come back to this method without
    // end.
    CEdidBase::ClearEdidBuffer();
    m_aucRaw.RemoveAll();
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        delete m_apoBlocks.GetData()[i];
    }
    m_apoBlocks.RemoveAll();
    return 1;
}

// Returns 1 when the EDID was taken, and also for null or empty input, which just leaves the
// object empty. The old contents go first, so pucData must not point into this object's own
// buffers.
int CEdid::SetEdidBuffer(const unsigned char* pucData, unsigned int uiSize)
{
    ClearEdidBuffer();
    if (pucData == nullptr || uiSize == 0)
    {
        return 1;
    }
    // Only whole blocks are taken: 256 bytes pass, 200 do not.
    if (uiSize % msc_uiBlockSize != 0 || uiSize > sc_uiMaxEdidSize)
    {
        return 0;
    }
    m_aucRaw.SetSize(int(uiSize));
    // SetSize is judged by the count it leaves; an array that could not grow must not be copied
    // into.
    if (m_aucRaw.GetCount() != int(uiSize))
    {
        m_aucRaw.RemoveAll();
        return 0;
    }
    VlnTools_memcpy(m_aucRaw.GetData(), pucData, uiSize);
    const unsigned char* pucRaw = m_aucRaw.GetData();
    if (!CEdidBase::SetEdidBuffer(pucRaw, uiSize))
    {
        return 0;
    }
    const unsigned int uiExtensions = GetBaseBlock()[0x7E];
    if (uiSize <= msc_uiBlockSize || uiExtensions == 0)
    {
        return 1;
    }
    VLN_ASSERT(uiSize / msc_uiBlockSize == uiExtensions + 1);
    // The walk goes by the size received, not by byte 0x7E: 384 bytes visit offsets 128 and 256,
    // whatever nonzero count the base block states.
    for (unsigned int uiOffset = msc_uiBlockSize; uiOffset + msc_uiBlockSize <= uiSize; uiOffset += msc_uiBlockSize)
    {
        CEdidExtBlock* poBlock = CEdidExtBlock::CreateExtensionBlock(msc_uiBlockSize, pucRaw + uiOffset);
        if (poBlock == nullptr)
        {
            // An unknown block is skipped; a known one that could not be
            // allocated fails the whole EDID, which keeps nothing.
            if (CEdidExtBlock::IsKnownBlock(msc_uiBlockSize, pucRaw + uiOffset))
            {
                ClearEdidBuffer();
                return 0;
            }
            continue;
        }
        const int iCount = m_apoBlocks.GetCount();
        // A block that is not whole is never added, so the one count check below catches both an
        // incomplete block and a failed Add. The list does not hold the block then, so it has to
        // be deleted by hand.
        if (poBlock->IsWhole())
        {
            m_apoBlocks.Add(poBlock);
        }
        if (m_apoBlocks.GetCount() != iCount + 1)
        {
            delete poBlock;
            ClearEdidBuffer();
            return 0;
        }
    }
    return 1;
}

// A skipped extension block adds nothing here, although GetEdidBuffer still copies its bytes.
unsigned int CEdid::GetSize() const
{
    unsigned int uiSize = GetBaseSize();
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        uiSize += m_apoBlocks.GetData()[i]->GetSize();
    }
    return uiSize;
}

unsigned int CEdid::GetEdidBuffer(unsigned int uiLength, unsigned char* pucDestination) const
{
    // The bytes as received, skipped blocks included; nothing while no EDID is held.
    if (pucDestination == nullptr || GetBaseSize() == 0)
    {
        return 0;
    }
    const unsigned int uiRawSize = unsigned(m_aucRaw.GetCount());
    // With 256 bytes held, a length of 512 copies 256 and a length of 128 copies only the base
    // block.
    const unsigned int uiCount = (uiLength < uiRawSize) ? uiLength : uiRawSize;
    if (uiCount > 0)
    {
        VlnTools_memcpy(pucDestination, m_aucRaw.GetData(), uiCount);
    }
    return uiCount;
}

// Blocks skipped while loading are not in the list and so have no say in the result.
int CEdid::IsChecksumValid() const
{
    if (!CEdidUtils::Is8BitsChecksumValid(GetBaseSize(), GetBaseBlock()))
    {
        return 0;
    }
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        if (!m_apoBlocks.GetData()[i]->IsChecksumValid())
        {
            return 0;
        }
    }
    return 1;
}

// Compares the bytes as received rather than the decoded timings, so skipped blocks count too. Two
// objects without any bytes are equal.
int CEdid::operator==(const CEdid& oOther) const
{
    if (this == &oOther)
    {
        return 1;
    }
    const int iCount = m_aucRaw.GetCount();
    if (iCount != oOther.m_aucRaw.GetCount())
    {
        return 0;
    }
    return (iCount == 0 || VlnTools_memcmp(m_aucRaw.GetData(), oOther.m_aucRaw.GetData(), unsigned(iCount)) == 0) ? 1
                                                                                                                  : 0;
}

int CEdid::GetStandardCount() const
{
    unsigned int uiCount = unsigned(CEdidBase::GetStandardCount());
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        uiCount += m_apoBlocks.GetData()[i]->GetStandardCount();
    }
    return int(uiCount);
}

int CEdid::GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const
{
    const unsigned int uiBaseCount = unsigned(CEdidBase::GetStandardCount());
    if (uiIndex < uiBaseCount)
    {
        return CEdidBase::GetStandard(uiIndex, poTiming, piNative);
    }
    if (piNative != nullptr)
    {
        *piNative = 0;
    }
    // With 3 base timings and blocks of 5 and 4, index 9 gives n = 6; the first block takes off 5,
    // and entry 1 of the second block answers.
    unsigned int n = uiIndex - uiBaseCount;
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        const CEdidExtBlock* poBlock = m_apoBlocks.GetData()[i];
        const unsigned int uiCount = poBlock->GetStandardCount();
        if (n < uiCount)
        {
            const int iResult = poBlock->GetStandard(n, poTiming, piNative);
            if (iResult != 0)
            {
                return iResult;
            }
        }
        else
        {
            n -= uiCount;
        }
    }
    return 0;
}

int CEdid::GetDetailedCount() const
{
    unsigned int uiCount = unsigned(CEdidBase::GetDetailedCount());
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        uiCount += m_apoBlocks.GetData()[i]->GetDetailedCount();
    }
    return int(uiCount);
}

int CEdid::GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const
{
    const unsigned int uiBaseCount = unsigned(CEdidBase::GetDetailedCount());
    if (uiIndex < uiBaseCount)
    {
        return CEdidBase::GetDetailed(uiIndex, poTiming);
    }
    // The same walk as in GetStandard, so it relies on GetDetailedCount adding up the same blocks.
    unsigned int n = uiIndex - uiBaseCount;
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        const CEdidExtBlock* poBlock = m_apoBlocks.GetData()[i];
        const unsigned int uiCount = poBlock->GetDetailedCount();
        if (n < uiCount)
        {
            const int iResult = poBlock->GetDetailed(n, poTiming);
            if (iResult != 0)
            {
                return iResult;
            }
        }
        else
        {
            n -= uiCount;
        }
    }
    return 0;
}

int CEdid::IsDisplayPartOfTiledTopology() const
{
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        const int iResult = m_apoBlocks.GetData()[i]->IsDisplayPartOfTiledTopology();
        if (iResult != 0)
        {
            return iResult;
        }
    }
    return 0;
}

// The first block to return nonzero ends the search, and its outputs stay as it set them. If none
// does, or there are no blocks, the outputs are zeroed here.
int CEdid::GetTiledDisplayCapabilities(int* piSingleEnclosure, int* piBezelInfo, int* piMultiTileAtLocation,
                                       int* piSingleTileAtLocation, int* piSingleTileScaled, int* piSingleTileCloned)
{
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        const int iResult = m_apoBlocks.GetData()[i]->GetTiledDisplayCapabilities(
            piSingleEnclosure, piBezelInfo, piMultiTileAtLocation, piSingleTileAtLocation, piSingleTileScaled,
            piSingleTileCloned);
        if (iResult != 0)
        {
            return iResult;
        }
    }
    int* apiOutputs[6] = {piSingleEnclosure,      piBezelInfo,        piMultiTileAtLocation,
                          piSingleTileAtLocation, piSingleTileScaled, piSingleTileCloned};
    for (int* piOutput : apiOutputs)
    {
        if (piOutput != nullptr)
        {
            *piOutput = 0;
        }
    }
    return 0;
}

int CEdid::GetTopologyDescription(unsigned int& uiHLocation, unsigned int& uiVLocation, unsigned int& uiHTiles,
                                  unsigned int& uiVTiles, unsigned int& uiTileWidth, unsigned int& uiTileHeight) const
{
    for (int i = 0; i < m_apoBlocks.GetCount(); i++)
    {
        const int iResult = m_apoBlocks.GetData()[i]->GetTopologyDescription(uiHLocation, uiVLocation, uiHTiles,
                                                                             uiVTiles, uiTileWidth, uiTileHeight);
        if (iResult != 0)
        {
            return iResult;
        }
    }
    uiHLocation = uiVLocation = uiHTiles = uiVTiles = uiTileWidth = uiTileHeight = 0;
    return 0;
}
