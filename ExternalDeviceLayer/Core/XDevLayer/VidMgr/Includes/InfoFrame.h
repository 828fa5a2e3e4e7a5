// CEA-861 InfoFrame holders: the AVI InfoFrame (version 2, 13 payload bytes),
// the HDMI vendor-specific InfoFrame (8 payload bytes) and the pair of both.
//
// A holder keeps the header (type, version, length) and the payload bytes
// from PB1 on; it keeps no checksum. It is valid after a successful SetData or
// BuildInfoframeHeader and not valid after construction or ClearData.
#pragma once

#include <cstdint>

#include "CMString.h"

class CVidParamTiming;

class CInfoFrameBase
{
public:
    // InfoFrame type with bit 7 cleared.
    enum EType
    {
        EType_VendorSpecific = 1,
        EType_Avi = 2,
        EType_SourceProductDescriptor = 3,
        EType_Audio = 4,
        EType_MpegSource = 5,
    };

    explicit CInfoFrameBase(uint8_t ucType);
    virtual ~CInfoFrameBase();

    // Loads a received InfoFrame; 1 on success, 0 (after a report) otherwise.
    virtual int SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData) = 0;
    // Copies at most uiSize payload bytes to pucData; 0 when not valid.
    virtual int GetData(uint32_t uiSize, uint8_t* pucData) const = 0;
    virtual uint32_t GetDataLength() const = 0;
    virtual CMString GetDetail() const = 0;
    virtual void ClearData() = 0;

    uint8_t GetType() const;
    const char* GetTypeStr() const;
    // Header type | version << 8 | length << 16.
    uint32_t GetHeader() const;
    uint32_t AreDataValid() const;
    CMString GetDetailRaw() const;
    CMString GetDetailFull() const;

protected:
    void SetHeader(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength);
    void ClearHeader();
    // Copies at most uiSize bytes of a valid payload of ucLength bytes into a
    // destination the caller has checked.
    int CopyPayload(const uint8_t* pucPayload, uint8_t ucLength, uint32_t uiSize, uint8_t* pucData) const;

    uint8_t m_ucType;
    uint8_t m_ucHeaderType;
    uint8_t m_ucHeaderVersion;
    uint8_t m_ucHeaderLength;
    uint32_t m_uiValid;
};

class CAviInfoFrame : public CInfoFrameBase
{
public:
    static const uint8_t sc_ucVersion = 2;
    static const uint8_t sc_ucLength = 13;

    enum EScan
    {
        EScan_NoData = 0,
        EScan_Overscanned = 1,
        EScan_Underscanned = 2,
    };

    enum EColorSpace
    {
        EColorSpace_Rgb = 0,
        EColorSpace_YCbCr422 = 1,
        EColorSpace_YCbCr444 = 2,
        EColorSpace_YCbCr420 = 3,
    };

    enum EActiveFormatAspectRatio
    {
        EActiveFormatAspectRatio_SameAsPicture = 8,
        EActiveFormatAspectRatio_4_3Center = 9,
        EActiveFormatAspectRatio_16_9Center = 10,
        EActiveFormatAspectRatio_14_9Center = 11,
    };

    enum EPictureAspectRatio
    {
        EPictureAspectRatio_NoData = 0,
        EPictureAspectRatio_4_3 = 1,
        EPictureAspectRatio_16_9 = 2,
    };

    enum EColorimetry
    {
        EColorimetry_NoData = 0,
        EColorimetry_Bt601 = 1,
        EColorimetry_Bt709 = 2,
        EColorimetry_Extended = 3,
    };

    enum ENonUniformPictureScaling
    {
        ENonUniformPictureScaling_None = 0,
        ENonUniformPictureScaling_Horizontal = 1,
        ENonUniformPictureScaling_Vertical = 2,
        ENonUniformPictureScaling_Both = 3,
    };

    enum EQuantizationRange
    {
        EQuantizationRange_Default = 0,
        EQuantizationRange_Limited = 1,
        EQuantizationRange_Full = 2,
    };

    enum EExtendedColorimetry
    {
        EExtendedColorimetry_XvYcc601 = 0,
        EExtendedColorimetry_XvYcc709 = 1,
        EExtendedColorimetry_SYcc601 = 2,
        EExtendedColorimetry_AdobeYcc601 = 3,
        EExtendedColorimetry_AdobeRgb = 4,
        EExtendedColorimetry_Bt2020YcCbcCrc = 5,
        EExtendedColorimetry_Bt2020RgbOrYCbCr = 6,
    };

    // Each pixel is sent value + 1 times.
    enum EPixelRepetitionFactor
    {
        EPixelRepetitionFactor_None = 0,
        EPixelRepetitionFactor_2 = 1,
        EPixelRepetitionFactor_3 = 2,
        EPixelRepetitionFactor_4 = 3,
        EPixelRepetitionFactor_5 = 4,
        EPixelRepetitionFactor_6 = 5,
        EPixelRepetitionFactor_7 = 6,
        EPixelRepetitionFactor_8 = 7,
        EPixelRepetitionFactor_9 = 8,
        EPixelRepetitionFactor_10 = 9,
    };

    enum EContentTypes
    {
        EContentTypes_Graphics = 0,
        EContentTypes_Photo = 1,
        EContentTypes_Cinema = 2,
        EContentTypes_Game = 3,
        EContentTypes_None = 4, // IT content bit clear
    };

    enum EYccQuantizationRange
    {
        EYccQuantizationRange_Limited = 0,
        EYccQuantizationRange_Full = 1,
    };

    CAviInfoFrame();
    ~CAviInfoFrame() override;

    int SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData) override;
    int GetData(uint32_t uiSize, uint8_t* pucData) const override;
    uint32_t GetDataLength() const override;
    CMString GetDetail() const override;
    void ClearData() override;
    // SetData with this holder's own type.
    virtual int SetData(uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData);

    // Header (type, 2, 13), marked valid: the start of an InfoFrame to send.
    void BuildInfoframeHeader();

    uint32_t GetScanInfo() const;
    uint32_t GetBarInfo() const;
    uint32_t GetColorSpace() const;
    uint32_t GetActiveFormatAspectRatio() const;
    uint32_t GetPictureAspectRatio() const;
    uint32_t GetColorimetry() const;
    uint32_t GetNonUniformScaling() const;
    uint32_t GetRgbQuantizationRange() const;
    uint32_t GetExtendedColorimetry() const;
    uint32_t GetVideoFormatIdCode() const;
    uint32_t GetPixelRepFactor() const;
    // CN when the IT content bit is set, else EContentTypes_None.
    uint32_t GetContentType() const;
    uint32_t GetYccQuantizationRange() const;
    uint32_t GetLineNumberEndTopBar() const;
    uint32_t GetLineNumberStartBottomBar() const;
    uint32_t GetPixelNumberEndLeftBar() const;
    uint32_t GetPixelNumberStartRightBar() const;
    // The CEA timing of the stored VIC.
    int GetVideoFormatTimings(CVidParamTiming* poTiming) const;

    // Enum setters: 1, or 0 with the payload unchanged for a value out of range.
    int SetScanInfo(EScan eScan);
    int SetActiveFormatAspectRatio(EActiveFormatAspectRatio eRatio);
    int SetColorSpace(EColorSpace eColorSpace);
    int SetPictureAspectRatio(EPictureAspectRatio eRatio);
    int SetColorimetry(EColorimetry eColorimetry);
    int SetNonUniformScaling(ENonUniformPictureScaling eScaling);
    int SetRgbQuantizationRange(EQuantizationRange eRange);
    int SetExtendedColorimetry(EExtendedColorimetry eColorimetry);
    int SetPixelRepFactor(EPixelRepetitionFactor eFactor);
    int SetContentType(EContentTypes eContentType);
    int SetYccQuantizationRange(EYccQuantizationRange eRange);

    int SetNoBarInfo();
    // Both bar kinds, covering the whole picture.
    int SetBarInfo();
    int SetBarInfo(const CVidParamTiming& oTiming);
    // Stores each value given (null: absent) and flags the kinds given.
    int SetBarInfo(const uint16_t* puiTopEnd, const uint16_t* puiBottomStart, const uint16_t* puiLeftEnd,
                   const uint16_t* puiRightStart);

    // Fields derived from a timing's active size or from its CEA row.
    int SetPictureAspectRatio(const CVidParamTiming& oTiming);
    int SetActiveFormatAspectRatio(const CVidParamTiming& oTiming);
    int SetVideoFormatIdCode(const CVidParamTiming& oTiming);

private:
    uint32_t GetField(uint32_t uiByte, uint32_t uiShift, uint32_t uiMask) const;
    void SetField(uint32_t uiByte, uint32_t uiShift, uint32_t uiMask, uint32_t uiValue);
    uint32_t GetWord(uint32_t uiByte) const;
    void SetWord(uint32_t uiByte, uint32_t uiValue);

    uint8_t m_aucPayload[sc_ucLength];
};

class CVsInfoFrame : public CInfoFrameBase
{
public:
    static const uint8_t sc_ucVersion = 1;
    static const uint8_t sc_ucLength = 8;

    enum EHdmiVideoFormat
    {
        EHdmiVideoFormat_None = 0,
        EHdmiVideoFormat_ExtendedResolution = 1,
        EHdmiVideoFormat_3dFormat = 2,
    };

    CVsInfoFrame();
    ~CVsInfoFrame() override;

    int SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData) override;
    int GetData(uint32_t uiSize, uint8_t* pucData) const override;
    uint32_t GetDataLength() const override;
    CMString GetDetail() const override;
    void ClearData() override;

    uint32_t GetIeeeRegistrationId() const;
    uint32_t GetHdmiVideoFormat() const;
    // HDMI_VIC when the format is extended resolution, else 0.
    uint32_t GetHdmiVideoFormatIdCode() const;
    // 3D_Structure when the format is 3D, else 9.
    uint32_t Get3dStructure() const;

private:
    uint8_t m_aucPayload[sc_ucLength];
};

class CInfoFrame
{
public:
    CInfoFrame();
    ~CInfoFrame();
    CInfoFrame(const CInfoFrame&) = delete;
    CInfoFrame& operator=(const CInfoFrame&) = delete;

    // Hands the InfoFrame to the holder of its type; 0 for other types.
    int SetData(uint8_t ucType, uint8_t ucVersion, uint8_t ucLength, const uint8_t* pucData);
    CMString GetDetail(uint8_t ucType) const;
    CMString GetDetail() const;

    CAviInfoFrame* GetAviInfoFrameInterface();
    const CAviInfoFrame* GetAviInfoFrameInterface() const;
    CVsInfoFrame* GetVsInfoFrameInterface();
    const CVsInfoFrame* GetVsInfoFrameInterface() const;

private:
    CAviInfoFrame* m_poAviInfoFrame;
    CVsInfoFrame* m_poVsInfoFrame;
};
