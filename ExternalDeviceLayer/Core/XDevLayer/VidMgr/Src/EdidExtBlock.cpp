/*
 * Supplies the common part of the extension blocks: a factory that picks the class able to read a
 * block, and fallback answers for blocks that know nothing of tiled displays. The factory and
 * IsKnownBlock ask the same two support checks, which lets a caller tell a block of unknown kind
 * from one that could not be allocated.
 */
#include "CEdidExtBlock.h"

#include "CEdidExtBlockCEA861.h"
#include "CEdidExtBlockDisplayID.h"
#include <new>

#include "VlnAssert.h"

int CEdidExtBlock::GetTiledDisplayCapabilities(int* piSingleEnclosure, int* piBezelInfo, int* piMultiTileAtLocation,
                                               int* piSingleTileAtLocation, int* piSingleTileScaled,
                                               int* piSingleTileCloned)
{
    int* apiOutputs[6] = {piSingleEnclosure,      piBezelInfo,        piMultiTileAtLocation,
                          piSingleTileAtLocation, piSingleTileScaled, piSingleTileCloned};
    // A null pointer means that the caller does not want that value.
    for (int* piOutput : apiOutputs)
    {
        if (piOutput != nullptr)
        {
            *piOutput = 0;
        }
    }
    return 0;
}

int CEdidExtBlock::GetTopologyDescription(unsigned int& uiHLocation, unsigned int& uiVLocation, unsigned int& uiHTiles,
                                          unsigned int& uiVTiles, unsigned int& uiTileWidth,
                                          unsigned int& uiTileHeight) const
{
    uiHLocation = uiVLocation = uiHTiles = uiVTiles = uiTileWidth = uiTileHeight = 0;
    return 0;
}

int CEdidExtBlock::IsKnownBlock(unsigned int uiSize, const unsigned char* pucData)
{
    return CEdidExtBlockCEA861::IsSupported(uiSize, pucData) || CEdidExtBlockDisplayID::IsSupported(uiSize, pucData)
               ? 1
               : 0;
}

// The caller owns the result. Null means an unknown block or a failed allocation, which
// std::nothrow reports without an exception.
CEdidExtBlock* CEdidExtBlock::CreateExtensionBlock(unsigned int uiSize, const unsigned char* pucData)
{
    if (CEdidExtBlockCEA861::IsSupported(uiSize, pucData))
    {
        return new (std::nothrow) CEdidExtBlockCEA861(uiSize, pucData);
    }
    if (CEdidExtBlockDisplayID::IsSupported(uiSize, pucData))
    {
        return new (std::nothrow) CEdidExtBlockDisplayID(uiSize, pucData);
    }
    VLN_ASSERT(false);
    return nullptr;
}
