// One parsed 128-byte EDID extension block, and the factory that recognises them.
#pragma once

#include "CVidParamTiming.h"

class CEdidExtBlock
{
public:
    virtual ~CEdidExtBlock() {}

    virtual unsigned int GetExtensionType() const = 0;
    virtual unsigned int GetSize() const = 0;
    virtual int IsChecksumValid() const = 0;
    // Not part of a tiled display unless the block says otherwise.
    virtual int IsDisplayPartOfTiledTopology() const { return 0; }
    virtual int GetTiledDisplayCapabilities(int* piSingleEnclosure, int* piBezelInfo, int* piMultiTileAtLocation,
                                            int* piSingleTileAtLocation, int* piSingleTileScaled,
                                            int* piSingleTileCloned);
    virtual int GetTopologyDescription(unsigned int& uiHLocation, unsigned int& uiVLocation, unsigned int& uiHTiles,
                                       unsigned int& uiVTiles, unsigned int& uiTileWidth,
                                       unsigned int& uiTileHeight) const;
    virtual unsigned int GetStandardCount() const = 0;
    virtual int GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const = 0;
    virtual unsigned int GetDetailedCount() const = 0;
    virtual int GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const = 0;
    // 0 when an allocation failed while the block was built: it then holds
    // less than its bytes say, and an EDID must not keep it.
    virtual int IsWhole() const { return 1; }

    // A new block object for the bytes (owned by the caller), or null when no
    // block class recognises them or the object cannot be allocated.
    static CEdidExtBlock* CreateExtensionBlock(unsigned int uiSize, const unsigned char* pucData);
    // 1 when a block class recognises the bytes.
    static int IsKnownBlock(unsigned int uiSize, const unsigned char* pucData);
};
