// One whole EDID: the raw bytes as received, the base block and one object per
// recognised extension block, with timings numbered across all of them.
#pragma once

#include "CEdidBase.h"
#include "CEdidExtBlock.h"
#include "CMArray.h"

// Extends the base block with extension blocks, keeping the raw bytes beside the parsed objects.
// Several methods reuse the names of non-virtual CEdidBase methods, so a call through a CEdidBase
// pointer or reference reaches the base version, which knows only the 128-byte block.
class CEdid : public CEdidBase
{
public:
    CEdid();
    ~CEdid() override;
    // Copying is barred because m_apoBlocks holds plain pointers, which a memberwise copy could
    // leave shared between two objects.
    CEdid(const CEdid&) = delete;
    CEdid& operator=(const CEdid&) = delete;

    int SetEdidBuffer(const unsigned char* pucData, unsigned int uiSize);
    int ClearEdidBuffer();
    unsigned int GetSize() const;
    // Copies the EDID as received, all of its blocks, up to uiLength bytes.
    unsigned int GetEdidBuffer(unsigned int uiLength, unsigned char* pucDestination) const;
    int IsChecksumValid() const;
    int operator==(const CEdid& oOther) const;

    // Established timings come from the base block alone, so these two forward unchanged, unlike
    // the standard and detailed ones.
    int GetEstablishedCount(int bDmtOnly) const { return CEdidBase::GetEstablishedCount(bDmtOnly); }
    int GetEstablished(unsigned int uiIndex, CVidParamTiming* poTiming, int bDmtOnly) const
    {
        return CEdidBase::GetEstablished(uiIndex, poTiming, bDmtOnly);
    }
    int GetStandardCount() const;
    int GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const;
    int GetDetailedCount() const;
    int GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const;

    int IsDisplayPartOfTiledTopology() const;
    int GetTiledDisplayCapabilities(int* piSingleEnclosure, int* piBezelInfo, int* piMultiTileAtLocation,
                                    int* piSingleTileAtLocation, int* piSingleTileScaled, int* piSingleTileCloned);
    int GetTopologyDescription(unsigned int& uiHLocation, unsigned int& uiVLocation, unsigned int& uiHTiles,
                               unsigned int& uiVTiles, unsigned int& uiTileWidth, unsigned int& uiTileHeight) const;

    unsigned int GetBlockCount() const { return unsigned(m_apoBlocks.GetCount()); }
    const CEdidExtBlock* GetBlock(unsigned int uiIndex) const
    {
        // The unsigned comparison also covers an empty list: with two blocks, indices 0 and 1 are
        // valid and 2 gives null.
        return uiIndex < GetBlockCount() ? m_apoBlocks.GetData()[uiIndex] : nullptr;
    }

private:
    CMArray<unsigned char, unsigned char const&> m_aucRaw;
    CMArray<CEdidExtBlock*, CEdidExtBlock* const&> m_apoBlocks;
};
