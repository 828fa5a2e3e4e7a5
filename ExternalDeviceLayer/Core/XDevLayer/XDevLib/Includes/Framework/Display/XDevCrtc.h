// Base of the CRTCs that generate a display output's timing (the chip's own,
// the development-kit output FPGA's, the Daz1 and Brisa FPGA timing
// generators). Optional operations return -10 when a driver does not override
// them. Only the active width and height of a timing record are read here.
#pragma once

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XDevFpga;

class XDevCrtc : public XDev
{
public:
    enum ECrtcType : int32_t
    {
        eCrtcKv5 = 0,
        eCrtcFpgaDevKit = 1,
        eCrtcFpgaDaz1 = 2,
        eCrtcFpgaBrisaOut = 3,
    };
    // Counter selector of the preload and active-wait operations; the values
    // are the implementing drivers'.
    enum ECountId : int32_t
    {
    };

    explicit XDevCrtc(ECrtcType type) : XDev(eTypeCrtc), m_eCrtcType(type) {}
    ~XDevCrtc() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    virtual LStatus Enable() = 0;
    virtual LStatus Disable() = 0;
    virtual LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam) const = 0;
    // Full frame only: forwarded to the one-argument form; -10 for any other
    // region. Drivers with partial active regions override it.
    virtual LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const;
    virtual LStatus SetVidParam(const tagLVideo_VidParam& vidParam) = 0;
    virtual LStatus SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active);
    virtual LStatus GetVidParam(tagLVideo_VidParam& vidParam) const = 0;
    virtual LStatus ValidateActiveRegion(const tagLRECT32&) const { return LStatus_UNSUPPORTED; }
    virtual LStatus SetActiveRegion(const tagLRECT32&) { return LStatus_UNSUPPORTED; }
    virtual LStatus GetActiveRegion(tagLRECT32&) const { return LStatus_UNSUPPORTED; }
    virtual LStatus ReadVidParamFromHardware(tagLVideo_VidParam&) const { return LStatus_UNSUPPORTED; }
    virtual LStatus ReadVidParamFromHardware(tagLVideo_VidParam&, tagLRECT32&) const { return LStatus_UNSUPPORTED; }
    virtual LStatus EnablePreload(ECountId, int, ECountId, int) { return LStatus_UNSUPPORTED; }
    virtual LStatus DisablePreload() { return LStatus_UNSUPPORTED; }
    virtual LStatus WaitForVerticalBlank(unsigned int) const { return LStatus_UNSUPPORTED; }
    virtual LStatus WaitForVSync(unsigned int) const { return LStatus_UNSUPPORTED; }
    virtual LStatus ActiveWaitForVertical(ECountId, int) { return LStatus_UNSUPPORTED; }
    virtual LStatus SendSoftVidReset() { return LStatus_UNSUPPORTED; }
    virtual LStatus GetVCount(unsigned int&) const { return LStatus_UNSUPPORTED; }
    virtual LStatus GetBorderColor(tagLVideoOut_Color1024&, int&) const { return LStatus_UNSUPPORTED; }
    virtual LStatus SetBorderColor(const tagLVideoOut_Color1024&, int) { return LStatus_UNSUPPORTED; }
    // The output index.
    virtual unsigned int GetIndex() const = 0;

    ECrtcType GetCrtcType() const { return m_eCrtcType; }
    // The board FPGA that holds this CRTC (CRTC types 1 to 3); null for the
    // chip's own.
    virtual XDevFpga* GetFpga() const { return nullptr; }
    // Non-negative, non-empty rectangle.
    int IsValidActiveRegion(const tagLRECT32& rect) const;
    // A valid rectangle inside the timing's active area.
    int IsRectInVidParm(const tagLVideo_VidParam& vidParam, const tagLRECT32& rect) const;

protected:
    static bool IsFullFrame(const tagLVideo_VidParam& vidParam, const tagLRECT32& rect);

    const ECrtcType m_eCrtcType;
};
