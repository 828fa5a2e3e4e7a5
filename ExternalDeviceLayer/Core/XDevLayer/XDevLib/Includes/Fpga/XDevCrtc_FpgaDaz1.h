// Timing generator of a video output inside a board FPGA, as found on the
// Daz1 FPGAs: a block of byte registers on the FPGA's I2C address (2-byte
// register numbers) with a control register (scan mode, sync polarities), an
// enable register (generator enable, soft video reset) and ten 16-bit timing
// registers, each written in one 2-byte transfer, low byte first.
//
// The block lies at one of three layouts, named by the place of its control
// register from the base: +24, +5 or +6. A Daz1 DVO FPGA uses +6 up to
// firmware 0x2006A, +5 up to 0x20348 and +24 above; every other Daz1 FPGA
// uses +24. The development-kit and Brisa output CRTCs are the same block
// with their own layout, porch limit and firmware without soft reset; they
// derive from this class.
//
//   XDevCrtcFpgaDaz1 crtc(fpga, 0, (k + 128) * 0x80, 0x64, bus);
//   if (crtc.ValidateVidParam(vidParam) == LStatus_OK)
//       crtc.SetVidParam(vidParam);
//   crtc.Enable();
//
// No lock of its own: the video output serialises the calls; each operation
// holds one I2C session for its whole register sequence.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevCrtc.h"
#include "XI2cDev.h"

class XDevFpga;
class XI2c;

class XDevCrtcFpgaDaz1 : public XDevCrtc
{
public:
    // Place of the control register from the base; the other registers follow it.
    enum ELayout : unsigned int
    {
        eLayout24 = 24,
        eLayout5 = 5,
        eLayout6 = 6,
    };

    // Register-number size of the FPGA's I2C map.
    static constexpr unsigned int sc_uiRegNumberSize = 2;
    // Daz1 DVO firmware bounds of the older layouts.
    static constexpr unsigned int sc_uiLastDvoFirmwareLayout6 = 0x2006A;
    static constexpr unsigned int sc_uiLastDvoFirmwareLayout5 = 0x20348;

    // Control register bits written by SetVidParam; the others are kept.
    static constexpr unsigned char sc_ucCtrlInterlaced = 1u << 5;
    static constexpr unsigned char sc_ucCtrlHSyncNegative = 1u << 4;
    static constexpr unsigned char sc_ucCtrlVSyncNegative = 1u << 3;
    // Enable register bits.
    static constexpr unsigned char sc_ucEnable = 1u << 7;
    static constexpr unsigned char sc_ucSoftVidReset = 1u << 0;
    // Bits the reset pulse keeps; bits 1-3 are cleared by it.
    static constexpr unsigned char sc_ucSoftVidResetKeptBits = 0xF0;

    // Largest porch or sync width, and largest active or total size.
    static constexpr uint32_t sc_uiMaxPorch = 1023;
    static constexpr uint32_t sc_uiMaxSize = 8191;

    XDevCrtcFpgaDaz1(XDevFpga& fpga, unsigned int index, unsigned int registerBase, unsigned int i2cAddress, XI2c& bus);
    ~XDevCrtcFpgaDaz1() override {}

    // Forgets the cached timing; the hardware keeps running.
    LStatus Reset(int mode) override;
    LStatus Enable() override;
    LStatus Disable() override;
    // -1 for a timing the block cannot generate or an empty or negative rectangle.
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam) const override;
    LStatus ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const override;
    // Programs the timing without validating it (callers validate first);
    // the rectangle is not used.
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam) override;
    LStatus SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) override;
    // The last timing set successfully (all zero before and after Reset).
    LStatus GetVidParam(tagLVideo_VidParam& vidParam) const override;
    // Accepted and ignored: the block always shows the full frame.
    LStatus SetActiveRegion(const tagLRECT32& active) override;
    // Pulses the soft video reset; LStatus_UNSUPPORTED on firmware without it.
    LStatus SendSoftVidReset() override;
    unsigned int GetIndex() const override { return m_uiIndex; }
    XDevFpga* GetFpga() const override { return m_poFpga; }

    // Even horizontal porches, sync and total; porches and syncs within the
    // porch limit; actives and totals (the full frame height, also when
    // interlaced) within 8191.
    bool IsValidVidParam(const tagLVideo_VidParam& vidParam) const;

    XDevCrtcFpgaDaz1(const XDevCrtcFpgaDaz1&) = delete;
    XDevCrtcFpgaDaz1& operator=(const XDevCrtcFpgaDaz1&) = delete;

protected:
    // For the other members of the family.
    XDevCrtcFpgaDaz1(ECrtcType type, XDevFpga& fpga, unsigned int index, unsigned int registerBase,
                     unsigned int i2cAddress, XI2c& bus, ELayout layout, uint32_t maxPorch, bool hasSoftVidReset);

private:
    static ELayout ChooseLayout(const XDevFpga& fpga);
    void SetRegisters(unsigned int registerBase, ELayout layout);
    // Sets or clears the enable bit when it does not have that value yet.
    LStatus ChangeEnable(bool enable);

    XDevFpga* m_poFpga;
    unsigned int m_uiIndex;
    uint32_t m_uiMaxPorch;
    bool m_bHasSoftVidReset;
    XI2cDev m_oI2cDev;
    tagLVideo_VidParam m_oVidParam;

    unsigned int m_uiRegControl;
    unsigned int m_uiRegEnable;
    unsigned int m_uiRegHFrontPorch;
    unsigned int m_uiRegHSync;
    unsigned int m_uiRegHBackPorch;
    unsigned int m_uiRegHActive;
    unsigned int m_uiRegHTotal;
    unsigned int m_uiRegVFrontPorch;
    unsigned int m_uiRegVSync;
    unsigned int m_uiRegVBackPorch;
    unsigned int m_uiRegVActive;
    unsigned int m_uiRegVTotal;
};
