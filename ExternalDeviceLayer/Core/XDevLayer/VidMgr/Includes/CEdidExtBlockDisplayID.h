// DisplayID extension block (versions up to 1.2): Type I and Type II detailed
// timings and the tiled display topology.
#pragma once

#include "CEdidExtBlock.h"
#include "CMArray.h"
#include "CMMap.h"

class CEdidExtBlockDisplayID : public CEdidExtBlock
{
public:
    enum EDisplayID_DataBlockTags : unsigned int
    {
        eDisplayID_DataBlockTag_Type1Timing = 0x03,
        eDisplayID_DataBlockTag_Type2Timing = 0x04,
        eDisplayID_DataBlockTag_TiledTopology = 0x12,
    };

    struct SDataBlockHeader
    {
        unsigned char m_ucTag;
        unsigned char m_ucRevision;
        unsigned char m_ucLength;
    };
    struct SDisplayIdType1DetailedRaw
    {
        unsigned char m_aucData[20];
    };
    struct SDisplayIdType2DetailedRaw
    {
        unsigned char m_aucData[11];
    };

    typedef CMArray<const SDataBlockHeader*, const SDataBlockHeader* const&> CHeaderList;

    CEdidExtBlockDisplayID(unsigned int uiSize, const unsigned char* pucData);
    ~CEdidExtBlockDisplayID() override;

    static int IsSupported(unsigned int uiSize, const unsigned char* pucData);

    unsigned int GetExtensionType() const override { return m_uiExtensionType; }
    unsigned int GetSize() const override { return unsigned(m_aucRaw.GetCount()); }
    int IsChecksumValid() const override;
    int IsDisplayPartOfTiledTopology() const override;
    int GetTiledDisplayCapabilities(int* piSingleEnclosure, int* piBezelInfo, int* piMultiTileAtLocation,
                                    int* piSingleTileAtLocation, int* piSingleTileScaled,
                                    int* piSingleTileCloned) override;
    int GetTopologyDescription(unsigned int& uiHLocation, unsigned int& uiVLocation, unsigned int& uiHTiles,
                               unsigned int& uiVTiles, unsigned int& uiTileWidth,
                               unsigned int& uiTileHeight) const override;
    unsigned int GetStandardCount() const override { return 0; }
    int GetStandard(unsigned int, CVidParamTiming*, int*) const override { return 0; }
    unsigned int GetDetailedCount() const override;
    int GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const override;
    virtual unsigned int GetRevision() const { return m_uiRevision; }
    int IsWhole() const override { return m_iWhole; }

    static int ConvertDetailedType1ToVidParam(const SDisplayIdType1DetailedRaw* poRaw, CVidParamTiming* poTiming);
    static int ConvertDetailedType2ToVidParam(const SDisplayIdType2DetailedRaw* poRaw, CVidParamTiming* poTiming);

private:
    void ExtractDetailedTimings();
    const unsigned char* GetTiledBlock() const;

    template <class TList, class TValue> void Append(TList& oList, const TValue& oValue);

    int m_iWhole = 1;
    CMArray<unsigned char, unsigned char const&> m_aucRaw;
    unsigned int m_uiExtensionType;
    unsigned int m_uiRevision;
    CMMap<EDisplayID_DataBlockTags, CHeaderList> m_oBlockIndex;
    CMArray<const SDisplayIdType1DetailedRaw*, const SDisplayIdType1DetailedRaw* const&> m_apoType1;
    CMArray<const SDisplayIdType2DetailedRaw*, const SDisplayIdType2DetailedRaw* const&> m_apoType2;
};
