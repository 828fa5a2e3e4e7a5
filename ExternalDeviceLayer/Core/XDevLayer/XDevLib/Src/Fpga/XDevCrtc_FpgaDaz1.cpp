/*
 * Programs video timing into an FPGA through registers on I2C, and serves as the base for the
 * other FPGA CRTCs. The constructor fixes all register numbers from a base and a layout, and the
 * later calls use those numbers. A caller validates a mode with ValidateVidParam, writes it with
 * SetVidParam and switches the output with Enable or Disable; SetVidParam does no validation
 * itself. Each bus operation opens its own session. The last mode written in full is kept in
 * m_oVidParam, which is what GetVidParam returns.
 */
#include "XDevCrtc_FpgaDaz1.h"

#include "VlnAssert.h"
#include "XDevFpga.h"

XDevCrtcFpgaDaz1::XDevCrtcFpgaDaz1(XDevFpga& fpga, unsigned int index, unsigned int registerBase,
                                   unsigned int i2cAddress, XI2c& bus)
    : XDevCrtcFpgaDaz1(eCrtcFpgaDaz1, fpga, index, registerBase, i2cAddress, bus, ChooseLayout(fpga), sc_uiMaxPorch,
                       true)
{
}

// Shared by the derived CRTCs, which pass their own type, layout, porch limit and reset support;
// nothing here touches the bus.
XDevCrtcFpgaDaz1::XDevCrtcFpgaDaz1(ECrtcType type, XDevFpga& fpga, unsigned int index, unsigned int registerBase,
                                   unsigned int i2cAddress, XI2c& bus, ELayout layout, uint32_t maxPorch,
                                   bool hasSoftVidReset)
    : XDevCrtc(type), m_poFpga(&fpga), m_uiIndex(index), m_uiMaxPorch(maxPorch), m_bHasSoftVidReset(hasSoftVidReset),
      m_oI2cDev(bus, i2cAddress, sc_uiRegNumberSize), m_oVidParam()
{
    SetRegisters(registerBase, layout);
}

XDevCrtcFpgaDaz1::ELayout XDevCrtcFpgaDaz1::ChooseLayout(const XDevFpga& fpga)
{
    if (!fpga.IsDaz1Dvo())
        return eLayout24;
    // Versions are tested from the oldest range up, so the layout 6 bound must stay below the
    // layout 5 bound or layout 5 is never chosen.
    if (fpga.GetVersion() <= sc_uiLastDvoFirmwareLayout6)
        return eLayout6;
    if (fpga.GetVersion() <= sc_uiLastDvoFirmwareLayout5)
        return eLayout5;
    return eLayout24;
}

void XDevCrtcFpgaDaz1::SetRegisters(unsigned int registerBase, ELayout layout)
{
    // The enum value itself is the offset added to the base. Control and enable take one byte
    // each, the timing registers two: with control at 0x100, enable is 0x101, the horizontal front
    // porch 0x102 and the vertical total 0x114.
    const unsigned int control = registerBase + static_cast<unsigned int>(layout);
    m_uiRegControl = control;
    m_uiRegEnable = control + 1;
    m_uiRegHFrontPorch = control + 2;
    m_uiRegHSync = control + 4;
    m_uiRegHBackPorch = control + 6;
    m_uiRegHActive = control + 8;
    m_uiRegHTotal = control + 10;
    m_uiRegVFrontPorch = control + 12;
    m_uiRegVSync = control + 14;
    m_uiRegVBackPorch = control + 16;
    m_uiRegVActive = control + 18;
    m_uiRegVTotal = control + 20;
}

LStatus XDevCrtcFpgaDaz1::Reset(int)
{
    // Only the remembered mode is cleared. The FPGA's registers keep their contents, and
    // GetVidParam returns zeros until the next SetVidParam.
    m_oVidParam = tagLVideo_VidParam();
    return LStatus_OK;
}

LStatus XDevCrtcFpgaDaz1::Enable()
{
    return ChangeEnable(true);
}

LStatus XDevCrtcFpgaDaz1::Disable()
{
    return ChangeEnable(false);
}

LStatus XDevCrtcFpgaDaz1::ChangeEnable(bool enable)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;

    // Read, change, write: the other bits of the enable register, which SendSoftVidReset also
    // uses, must survive. Nothing is written when the output is already in the wanted state.
    unsigned char value = 0;
    LStatus status = session.Read(m_uiRegEnable, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    const bool enabled = (value & sc_ucEnable) != 0;
    if (enabled == enable)
        return LStatus_OK;
    value = static_cast<unsigned char>(enable ? (value | sc_ucEnable) : (value & ~sc_ucEnable));
    status = session.Write(m_uiRegEnable, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    return LStatus_OK;
}

bool XDevCrtcFpgaDaz1::IsValidVidParam(const tagLVideo_VidParam& vidParam) const
{
    const uint32_t hTotal = vidParam.uiHActive + vidParam.uiHFrontPorch + vidParam.uiHSync + vidParam.uiHBackPorch;
    const uint32_t vTotal = vidParam.uiVActive + vidParam.uiVFrontPorch + vidParam.uiVSync + vidParam.uiVBackPorch;

    // ORing the values leaves bit 0 set if any one of them is odd. With even porches and sync an
    // even total also forces an even active width: 1920 + 88 + 44 + 148 = 2200 passes, 1921 gives
    // 2201 and is refused. Vertical values may be odd.
    if (((vidParam.uiHFrontPorch | vidParam.uiHSync | vidParam.uiHBackPorch | hTotal) & 1) != 0)
        return false;

    const uint32_t porches[] = {vidParam.uiHFrontPorch, vidParam.uiHSync, vidParam.uiHBackPorch,
                                vidParam.uiVFrontPorch, vidParam.uiVSync, vidParam.uiVBackPorch};
    for (uint32_t porch : porches)
    {
        if (porch > m_uiMaxPorch)
            return false;
    }

    // A total that wrapped has a part out of range, which is refused too.
    return vidParam.uiHActive <= sc_uiMaxSize && vidParam.uiVActive <= sc_uiMaxSize && hTotal <= sc_uiMaxSize &&
           vTotal <= sc_uiMaxSize;
}

LStatus XDevCrtcFpgaDaz1::ValidateVidParam(const tagLVideo_VidParam& vidParam) const
{
    const tagLRECT32 full = {0, 0, static_cast<int32_t>(vidParam.uiHActive), static_cast<int32_t>(vidParam.uiVActive)};
    return ValidateVidParam(vidParam, full);
}

LStatus XDevCrtcFpgaDaz1::ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const
{
    // The region is checked on its own, not against the size in vidParam.
    if (!IsValidVidParam(vidParam))
        return LStatus_FAIL;
    return IsValidActiveRegion(active) ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevCrtcFpgaDaz1::SetVidParam(const tagLVideo_VidParam& vidParam)
{
    const tagLRECT32 full = {0, 0, static_cast<int32_t>(vidParam.uiHActive), static_cast<int32_t>(vidParam.uiVActive)};
    return SetVidParam(vidParam, full);
}

LStatus XDevCrtcFpgaDaz1::SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32&)
{
    XI2cDevAuto session(m_oI2cDev);
    // The region argument is unused: the whole active area is programmed whatever the caller
    // passes.
    if (!session.IsOpened() || session.GetSessionId() == 0)
        return LStatus_FAIL;

    const bool interlaced = (vidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;

    unsigned char control = 0;
    LStatus status = session.Read(m_uiRegControl, control);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // All three mode bits are cleared first so that nothing of the previous mode remains; the
    // register's other bits are kept.
    control =
        static_cast<unsigned char>(control & ~(sc_ucCtrlInterlaced | sc_ucCtrlHSyncNegative | sc_ucCtrlVSyncNegative));
    if (interlaced)
        control |= sc_ucCtrlInterlaced;
    // The polarity is inverted here: the flags mark a positive sync, the register bits a negative
    // one, so a mode without flags gets both negative bits.
    if ((vidParam.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) == 0)
        control |= sc_ucCtrlHSyncNegative;
    if ((vidParam.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) == 0)
        control |= sc_ucCtrlVSyncNegative;
    status = session.Write(m_uiRegControl, control);
    if (!VLN_ASSERT(status >= 0))
        return status;

    // The vertical registers count lines per field.
    const uint32_t vActive = interlaced ? vidParam.uiVActive >> 1 : vidParam.uiVActive;
    const struct
    {
        unsigned int m_uiReg;
        uint32_t m_uiValue;
    } writes[] = {
        {m_uiRegHFrontPorch, vidParam.uiHFrontPorch},
        {m_uiRegHSync, vidParam.uiHSync},
        {m_uiRegHBackPorch, vidParam.uiHBackPorch},
        {m_uiRegHTotal, vidParam.uiHActive + vidParam.uiHFrontPorch + vidParam.uiHSync + vidParam.uiHBackPorch},
        {m_uiRegHActive, vidParam.uiHActive},
        {m_uiRegVFrontPorch, vidParam.uiVFrontPorch},
        {m_uiRegVSync, vidParam.uiVSync},
        {m_uiRegVBackPorch, vidParam.uiVBackPorch},
        {m_uiRegVTotal, vActive + vidParam.uiVFrontPorch + vidParam.uiVSync + vidParam.uiVBackPorch},
        {m_uiRegVActive, vActive},
    };
    for (const auto& write : writes)
    {
        // A failed write ends the loop, with the earlier registers already changed and m_oVidParam
        // still holding the previous mode.
        status = session.WriteValue(write.m_uiReg, write.m_uiValue, 2);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }

    m_oVidParam = vidParam;
    return LStatus_OK;
}

LStatus XDevCrtcFpgaDaz1::GetVidParam(tagLVideo_VidParam& vidParam) const
{
    vidParam = m_oVidParam;
    return LStatus_OK;
}

LStatus XDevCrtcFpgaDaz1::SetActiveRegion(const tagLRECT32&)
{
    // Accepts any region without acting on it, so success does not mean that a region was applied.
    return LStatus_OK;
}

LStatus XDevCrtcFpgaDaz1::SendSoftVidReset()
{
    if (!VLN_ASSERT(m_bHasSoftVidReset))
        return LStatus_UNSUPPORTED;

    XI2cDevAuto session(m_oI2cDev);
    if (!session.IsOpened())
        return LStatus_FAIL;

    unsigned char value = 0;
    LStatus status = session.Read(m_uiRegEnable, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // The reset is a pulse: the kept bits go out with the reset bit added, then again without
    // adding it. Both writes use the value read before the pulse.
    const unsigned char kept = static_cast<unsigned char>(value & sc_ucSoftVidResetKeptBits);
    status = session.Write(m_uiRegEnable, static_cast<unsigned char>(kept | sc_ucSoftVidReset));
    if (!VLN_ASSERT(status >= 0))
        return status;
    status = session.Write(m_uiRegEnable, kept);
    if (!VLN_ASSERT(status >= 0))
        return status;
    return LStatus_OK;
}
