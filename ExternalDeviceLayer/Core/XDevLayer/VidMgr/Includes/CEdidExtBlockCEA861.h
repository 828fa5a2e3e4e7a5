// CEA-861 extension block (revisions 1 to 3) and the HDMI 1.x vendor-specific
// data block.
#pragma once

#include "CEdidExtBlock.h"
#include "CEdidUtils.h"
#include "CMArray.h"

// One HDMI 1.x vendor-specific data block and the CEA-861 VICs its HDMI VICs
// stand for.
class CHdmi1xVsdb
{
public:
    static const unsigned char msc_aui8IeeOuiHdmi1x[3];

    CHdmi1xVsdb(unsigned int uiLength, const unsigned char* pucPayload);
    virtual ~CHdmi1xVsdb() {}

    static int IsSupported(unsigned int uiLength, const unsigned char* pucPayload);
    // The n-th mapped CEA-861 VIC, 0 past the end.
    unsigned int EnumCea861Vic(unsigned int uiIndex) const;
    // 0 when an allocation failed while the block was read.
    int IsWhole() const { return m_iWhole; }

private:
    int m_iWhole = 1;
    const unsigned char* m_pucPayload;
    const unsigned char* m_pucHdmiVideo;
    CMArray<unsigned char, unsigned char const&> m_aucPayload;
    CMArray<unsigned char, unsigned char const&> m_aucCea861Vics;
};

class CEdidExtBlockCEA861 : public CEdidExtBlock
{
public:
    enum ECea861_DataBlockTags : unsigned int
    {
        eCea861_DataBlockTag_Video = 2,
        eCea861_DataBlockTag_VendorSpecific = 3,
        eCea861_DataBlockTag_Extended = 7,
    };
    enum ECea861_DataBlockExtTags : unsigned int
    {
        eCea861_DataBlockExtTag_VendorSpecificVideo = 1,
        eCea861_DataBlockExtTag_Ycbcr420Video = 14,
        eCea861_DataBlockExtTag_Ycbcr420CapabilityMap = 15,
    };

    CEdidExtBlockCEA861(unsigned int uiSize, const unsigned char* pucData);
    ~CEdidExtBlockCEA861() override;

    static int IsSupported(unsigned int uiSize, const unsigned char* pucData);

    unsigned int GetExtensionType() const override { return m_uiExtensionType; }
    unsigned int GetSize() const override { return 128; }
    int IsChecksumValid() const override;
    unsigned int GetStandardCount() const override;
    int GetStandard(unsigned int uiIndex, CVidParamTiming* poTiming, int* piNative) const override;
    unsigned int GetDetailedCount() const override;
    int GetDetailed(unsigned int uiIndex, CVidParamTiming* poTiming) const override;
    virtual unsigned int GetRevision() const { return m_uiRevision; }
    int IsWhole() const override { return m_iWhole; }

    static int ExtractSvdCodeInfo(unsigned int uiCode, unsigned int* puiVic, int* piNative);
    static int IsSupportedSvd(unsigned int uiCode);

private:
    unsigned int GetDetailedTimingsOffset(unsigned int uiIndex) const;
    unsigned int GetDataBlockOffset(ECea861_DataBlockTags eTag, unsigned int uiIndex, unsigned int* puiLength) const;
    unsigned int GetDataBlockOffset(ECea861_DataBlockExtTags eExtTag, unsigned int uiIndex,
                                    unsigned int* puiLength) const;
    unsigned int ExtractStandardTimings();
    unsigned int ExtractDetailedTimings();
    void AddUnique(CMArray<unsigned int, unsigned int const&>& oList, unsigned int uiCode);
    template <class TList, class TValue> void Append(TList& oList, const TValue& oValue);

    int m_iWhole = 1;
    CMArray<unsigned char, unsigned char const&> m_aucRaw;
    unsigned int m_uiExtensionType;
    unsigned int m_uiRevision;
    CMArray<CEdidUtils::SEdidDetailedRaw*, CEdidUtils::SEdidDetailedRaw* const&> m_apoDetailed;
    CMArray<unsigned int, unsigned int const&> m_auiSvd;
    CMArray<unsigned int, unsigned int const&> m_aui420;
};
