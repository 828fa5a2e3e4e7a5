// Video timing interface and its implementation over the public timing record.
//
// Counting rules: horizontal total = active + front porch + sync + back porch;
// progressive vertical total = active + front porch + sync + back porch;
// interlaced vertical total = active + 2 x (front porch + sync + back porch) + 1;
// vertical rate = pixel clock / (horizontal total x vertical total), which is the
// frame rate of an interlaced timing. Values in Hz are 64-bit so that no clock
// wraps; the record itself stores kHz.
#pragma once

#include <cstdint>

#include "LApiTypes.h"

class CVidParamTiming
{
public:
    // Timing families; LVideo_VidParamFamily carries the same numbers.
    enum EVidParamType : int32_t
    {
        eVidParamType_None = 0,
        eVidParamType_Dmt = 1,
        eVidParamType_DmtReducedBlanking = 2,
        eVidParamType_Cvt = 3,
        eVidParamType_CvtReducedBlanking = 4,
        eVidParamType_Gtf = 5,
        eVidParamType_Cea861 = 6,
        eVidParamType_Smpte = 16,
        eVidParamType_Unclassified = 32,
        eVidParamType_Invalid = 255,
    };

    virtual ~CVidParamTiming() {}

    virtual void ClearData() = 0;
    virtual uint32_t GetHorizontalActive() const = 0;
    virtual uint32_t GetVerticalActive() const = 0;
    virtual int IsInterlaced() const = 0;
    virtual uint32_t Is420ColorSpace() const = 0;
    virtual uint32_t Is3D() const = 0;
    virtual uint64_t GetPixelClockInHz() const = 0;
    virtual uint32_t GetPixelClockInKiloHz() const = 0;
    virtual uint64_t GetEffectivePixelClockInHz() const;
    virtual uint32_t GetEffectivePixelClockInKiloHz() const;
    virtual uint64_t GetHorizontalRateInHz() const = 0;
    virtual uint32_t GetHorizontalRateInKiloHz() const = 0;
    virtual uint32_t GetHorizontalFrontPorch() const = 0;
    virtual uint32_t GetHorizontalSync() const = 0;
    virtual uint32_t GetHorizontalBackPorch() const = 0;
    virtual uint32_t GetHorizontalOverscan() const = 0;
    virtual int IsHorizontalPolarityPositive() const = 0;
    virtual uint32_t GetVerticalRateInHz() const = 0;
    virtual uint32_t GetVerticalFrontPorch() const = 0;
    virtual uint32_t GetVerticalSync() const = 0;
    virtual uint32_t GetVerticalBackPorch() const = 0;
    virtual int IsVerticalPolarityPositive() const = 0;
    virtual uint32_t GetVerticalOverscan() const = 0;
    virtual EVidParamType GetVideoFamilyType() const = 0;
    virtual uint32_t ComputeHorizontalTotalPixel() const;
    virtual uint32_t ComputeVerticalTotalLine() const;
    virtual uint64_t ComputeHorizontalRateInHz() const;
    virtual uint32_t ComputeHorizontalRateInKiloHz() const;
    virtual uint32_t ComputeVerticalRateInHz() const;
    virtual void SetHorizontalActive(uint32_t uiValue) = 0;
    virtual void SetVerticalActive(uint32_t uiValue) = 0;
    virtual void SetPixelClockInHz(uint64_t uiHz) = 0;
    virtual void SetPixelClockInKiloHz(uint32_t uiKHz) = 0;
    virtual void SetHorizontalRateInHz(uint64_t uiHz) = 0;
    virtual void SetHorizontalRateInKiloHz(uint32_t uiKHz) = 0;
    virtual void SetHorizontalFrontPorch(uint32_t uiValue) = 0;
    virtual void SetHorizontalSync(uint32_t uiValue) = 0;
    virtual void SetHorizontalBackPorch(uint32_t uiValue) = 0;
    virtual void SetHorizontalPolarityPositive(int iPositive) = 0;
    virtual void SetVerticalRateInHz(uint32_t uiHz) = 0;
    virtual void SetVerticalFrontPorch(uint32_t uiValue) = 0;
    virtual void SetVerticalSync(uint32_t uiValue) = 0;
    virtual void SetVerticalBackPorch(uint32_t uiValue) = 0;
    virtual void SetVerticalPolarityPositive(int iPositive) = 0;
    virtual void SetInterlaced(int iInterlaced) = 0;
    virtual void Set420ColorSpace(int i420) = 0;
    virtual void Set3D(int i3D) = 0;
    virtual void SetVideoFamilyType(EVidParamType eFamily) = 0;
    // Copies every timing value through this object's setters; bottom field
    // first, the colour bits and the reserved words of the destination stay.
    virtual CVidParamTiming& operator=(const CVidParamTiming& oSrc);

    uint32_t GetHorizontalTotal() const;
    uint32_t GetVerticalTotal() const;
    // Tolerant clock comparison: 0.10 % up to 75 MHz, 0.50 % above, relative
    // to the larger of the two clocks. 1 when equivalent, else 0.
    int IsPixelClockInHzEquivalent(uint64_t uiHz) const;
    int IsPixelClockInKiloHzEquivalent(uint32_t uiKHz) const;
    // Geometry and rates exact, horizontal rate within 1 kHz, clock tolerant;
    // polarities, bottom field first, family and colour bits are ignored.
    bool operator==(const CVidParamTiming& oOther) const;
    bool operator!=(const CVidParamTiming& oOther) const { return !(*this == oOther); }

    static uint32_t ComputeHorizontalTotalPixel(uint32_t uiActive, uint32_t uiSync, uint32_t uiFrontPorch,
                                                uint32_t uiBackPorch, uint32_t uiOverscan);
    static uint32_t ComputeVerticalTotalLine(uint32_t uiActive, uint32_t uiFrontPorch, uint32_t uiSync,
                                             uint32_t uiBackPorch, uint32_t uiOverscan, int iInterlaced);
    static uint64_t ComputeHorizontalRateInHz(uint32_t uiHorizontalTotal, uint64_t uiPixelClockHz);
    static uint32_t ComputeHorizontalRateInKiloHz(uint32_t uiHorizontalTotal, uint32_t uiPixelClockKHz);
    static uint32_t ComputeVerticalRateInHz(uint32_t uiHorizontalTotal, uint32_t uiVerticalTotal,
                                            uint64_t uiPixelClockHz);

protected:
    CVidParamTiming() {}
    CVidParamTiming(const CVidParamTiming&) {}
};

class CLVidParamTiming : public CVidParamTiming
{
public:
    CLVidParamTiming();
    CLVidParamTiming(const tagLVideo_VidParam& oVidParam, LVideo_VidParamFamily eFamily);
    CLVidParamTiming(const CLVidParamTiming& oSrc);
    ~CLVidParamTiming() override;

    void ClearData() override;
    uint32_t GetHorizontalActive() const override { return m_oVidParam.uiHActive; }
    uint32_t GetVerticalActive() const override { return m_oVidParam.uiVActive; }
    int IsInterlaced() const override { return GetFlag(LVideo_VidParamFlag_INTERLACED); }
    uint32_t Is420ColorSpace() const override { return m_ui420ColorSpace; }
    uint32_t Is3D() const override { return m_ui3D; }
    uint64_t GetPixelClockInHz() const override { return uint64_t(m_oVidParam.uiPixelClockKHz) * 1000u; }
    uint32_t GetPixelClockInKiloHz() const override { return m_oVidParam.uiPixelClockKHz; }
    uint64_t GetHorizontalRateInHz() const override { return uint64_t(m_oVidParam.uiHRateKHz) * 1000u; }
    uint32_t GetHorizontalRateInKiloHz() const override { return m_oVidParam.uiHRateKHz; }
    uint32_t GetHorizontalFrontPorch() const override { return m_oVidParam.uiHFrontPorch; }
    uint32_t GetHorizontalSync() const override { return m_oVidParam.uiHSync; }
    uint32_t GetHorizontalBackPorch() const override { return m_oVidParam.uiHBackPorch; }
    uint32_t GetHorizontalOverscan() const override { return 0; }
    int IsHorizontalPolarityPositive() const override { return GetFlag(LVideo_VidParamFlag_HSYNC_POSITIVE); }
    uint32_t GetVerticalRateInHz() const override { return m_oVidParam.uiVRateHz; }
    uint32_t GetVerticalFrontPorch() const override { return m_oVidParam.uiVFrontPorch; }
    uint32_t GetVerticalSync() const override { return m_oVidParam.uiVSync; }
    uint32_t GetVerticalBackPorch() const override { return m_oVidParam.uiVBackPorch; }
    int IsVerticalPolarityPositive() const override { return GetFlag(LVideo_VidParamFlag_VSYNC_POSITIVE); }
    uint32_t GetVerticalOverscan() const override { return 0; }
    EVidParamType GetVideoFamilyType() const override;
    void SetHorizontalActive(uint32_t uiValue) override { m_oVidParam.uiHActive = uiValue; }
    void SetVerticalActive(uint32_t uiValue) override { m_oVidParam.uiVActive = uiValue; }
    void SetPixelClockInHz(uint64_t uiHz) override;
    void SetPixelClockInKiloHz(uint32_t uiKHz) override { m_oVidParam.uiPixelClockKHz = uiKHz; }
    void SetHorizontalRateInHz(uint64_t uiHz) override;
    void SetHorizontalRateInKiloHz(uint32_t uiKHz) override { m_oVidParam.uiHRateKHz = uiKHz; }
    void SetHorizontalFrontPorch(uint32_t uiValue) override { m_oVidParam.uiHFrontPorch = uiValue; }
    void SetHorizontalSync(uint32_t uiValue) override { m_oVidParam.uiHSync = uiValue; }
    void SetHorizontalBackPorch(uint32_t uiValue) override { m_oVidParam.uiHBackPorch = uiValue; }
    void SetHorizontalPolarityPositive(int iPositive) override
    {
        SetFlag(LVideo_VidParamFlag_HSYNC_POSITIVE, iPositive);
    }
    void SetVerticalRateInHz(uint32_t uiHz) override { m_oVidParam.uiVRateHz = uiHz; }
    void SetVerticalFrontPorch(uint32_t uiValue) override { m_oVidParam.uiVFrontPorch = uiValue; }
    void SetVerticalSync(uint32_t uiValue) override { m_oVidParam.uiVSync = uiValue; }
    void SetVerticalBackPorch(uint32_t uiValue) override { m_oVidParam.uiVBackPorch = uiValue; }
    void SetVerticalPolarityPositive(int iPositive) override { SetFlag(LVideo_VidParamFlag_VSYNC_POSITIVE, iPositive); }
    void SetInterlaced(int iInterlaced) override { SetFlag(LVideo_VidParamFlag_INTERLACED, iInterlaced); }
    void Set420ColorSpace(int i420) override { m_ui420ColorSpace = uint32_t(i420); }
    void Set3D(int i3D) override { m_ui3D = uint32_t(i3D); }
    void SetVideoFamilyType(EVidParamType eFamily) override;
    using CVidParamTiming::operator=;
    // Same rule as the interface's assignment, for assignments between two
    // CLVidParamTiming objects.
    CLVidParamTiming& operator=(const CLVidParamTiming& oSrc);
    virtual int IsOverscan() const { return 0; }

    int GetBottomFieldFirst() const { return GetFlag(LVideo_VidParamFlag_BOTTOM_FIELD_FIRST); }
    void SetBottomFieldFirst(int iBottomFirst) { SetFlag(LVideo_VidParamFlag_BOTTOM_FIELD_FIRST, iBottomFirst); }
    // The record alone: it does not carry the 4:2:0 and 3D flags.
    const tagLVideo_VidParam* GetLVideoVidParam() const { return &m_oVidParam; }
    tagLVideo_VidParam* GetLVideoVidParam() { return &m_oVidParam; }

private:
    int GetFlag(uint32_t uiBit) const { return (m_oVidParam.uiFlags & uiBit) ? 1 : 0; }
    void SetFlag(uint32_t uiBit, int iValue)
    {
        m_oVidParam.uiFlags = (iValue & 1) ? (m_oVidParam.uiFlags | uiBit) : (m_oVidParam.uiFlags & ~uiBit);
    }

    uint32_t m_ui420ColorSpace;
    uint32_t m_ui3D;
    tagLVideo_VidParam m_oVidParam;
    int32_t m_iFamily;
};
