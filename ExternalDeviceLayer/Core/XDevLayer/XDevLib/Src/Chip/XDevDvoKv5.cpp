/*
 * Programs one DVO output port: its clock delay, control register and output pins. Enable
 * validates, lets ApplyParam do the register work and records the parameters and power state only
 * once that succeeds; Disable takes the same path with power state 0. Some registers hold bits of
 * several ports, so they are read, changed and written back under the lock from SharedLock. GetCRC
 * reads the port's checksum unless a bandwidth failure is recorded, and Reset forgets the stored
 * state and, with a flag, also writes the port's registers.
 */
#include "XDevDvoKv5.h"

#include <cstring>

#include "OsServices.h"
#include "VlnAssert.h"
#include "XContext.h"
#include "XHwAccess.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{
// DEM_DVOnCTL fields.
constexpr uint32_t sc_uiCtlEngineSelMask = 0x7u;
constexpr uint32_t sc_uiCtlFormatShift = 13;
constexpr uint32_t sc_uiCtlFormatMask = 0x1Fu << sc_uiCtlFormatShift;
constexpr uint32_t sc_uiCtlDataOff = 1u << 18;
constexpr uint32_t sc_uiCtlHSyncOff = 1u << 19;
constexpr uint32_t sc_uiCtlHSyncPol = 1u << 20;
constexpr uint32_t sc_uiCtlVSyncOff = 1u << 21;
constexpr uint32_t sc_uiCtlVSyncPol = 1u << 22;
// The fields that ApplyParam rebuilds on each change. Bits outside this mask keep the value read
// from the register or taken from the settings list.
constexpr uint32_t sc_uiCtlOwned = sc_uiCtlEngineSelMask | sc_uiCtlFormatMask | sc_uiCtlDataOff | sc_uiCtlHSyncOff |
                                   sc_uiCtlHSyncPol | sc_uiCtlVSyncOff | sc_uiCtlVSyncPol;

// dvoformat codes.
constexpr uint32_t sc_uiFormat8Bit = 9;
constexpr uint32_t sc_uiFormat10Bit = 10;
constexpr uint32_t sc_uiFormatYuv422_8Bit = 5;
constexpr uint32_t sc_uiFormatYuv422_10Bit = 16;
constexpr uint32_t sc_uiFormatYuv422_12Bit = 17;

// 0 is not accepted here, so Enable cannot switch the port off; Disable passes 0 straight to
// ApplyParam.
bool IsKnownPowerState(uint32_t powerState)
{
    return powerState == 1 || powerState == 2 || powerState == 4 || powerState == 8 || powerState == 16;
}

} // namespace

XDevDvoKv5::XDevDvoKv5(XServices& services, unsigned int portIndex)
    : XDevDvoKv5(services, portIndex, XInitRegisterArray(), XInitRegisterArray(), sc_uiDefaultThresholdKHz)
{
}

XDevDvoKv5::XDevDvoKv5(XServices& services, unsigned int portIndex, const XInitRegisterArray& baseList,
                       const XInitRegisterArray& highClockList, unsigned int thresholdKHz)
    : m_roServices(services), m_roHwAccess(*services.m_poServicesCore->m_poHwAccess), m_uiPortIndex(portIndex),
      m_uiThresholdKHz(thresholdKHz), m_oBaseList(baseList), m_oHighClockList(highClockList), m_bBaseListWritten(0),
      m_ePowerState(static_cast<LVideoOut_PowerState>(0)), m_oVidParam()
{
    // A bad index only marks the object invalid, so ApplyParam, GetCRC and Reset check it again
    // before they derive a register address from it.
    if (m_uiPortIndex >= sc_uiNbPorts)
        m_bIsValid = 0;
}

SHSpinLock* XDevDvoKv5::SharedLock() const
{
    XContext* context = m_roServices.m_poServicesCore->m_poContext;
    return context != nullptr ? context->GetFpgaSharedRegLock() : nullptr;
}

bool XDevDvoKv5::ValidateVidParam(const tagLVideo_VidParam& vidParam) const
{
    return vidParam.uiPixelClockKHz <= sc_uiMaxPixelClockKHz;
}

bool XDevDvoKv5::ValidatePowerState(LVideoOut_PowerState powerState) const
{
    return IsKnownPowerState(powerState);
}

// Covers the pixel clock limit and the power state only. An unsupported colour format is found
// later, by GetDvoFormat inside ApplyParam.
LStatus XDevDvoKv5::Validate(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState) const
{
    if (!ValidateVidParam(vidParam) || !ValidatePowerState(powerState))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevDvoKv5::Enable(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState)
{
    LStatus status = Validate(vidParam, powerState);
    if (status < 0)
        return status;
    status = ApplyParam(vidParam, powerState);
    if (status < 0)
        return status;
    m_ePowerState = powerState;
    m_oVidParam = vidParam;
    return LStatus_OK;
}

LStatus XDevDvoKv5::Disable()
{
    // The stored parameters are kept, so SetPowerState still has them for ReEnable. After a Reset
    // both they and the power state are zero, and ApplyParam takes its early return.
    const LStatus status = ApplyParam(m_oVidParam, static_cast<LVideoOut_PowerState>(0));
    if (status < 0)
        return status;
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    return LStatus_OK;
}

LStatus XDevDvoKv5::SetPowerState(LVideoOut_PowerState powerState)
{
    return ReEnable(m_ePowerState, m_oVidParam, powerState);
}

LStatus XDevDvoKv5::GetPowerState(LVideoOut_PowerState& powerState) const
{
    powerState = m_ePowerState;
    return LStatus_OK;
}

// Picks the format code from chroma and colour depth, and returns false with format untouched for
// a pair that has none, such as 12-bit RGB. Chroma counts only when the YUV flag is set, so 10-bit
// RGB gives sc_uiFormat10Bit whatever the chroma bits say.
bool XDevDvoKv5::GetDvoFormat(uint32_t flags, uint32_t& format)
{
    const uint32_t chroma = (flags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
    const uint32_t depth = (flags & LVideo_VidParamFlag_COLOR_DEPTH_MASK) >> LVideo_VidParamFlag_COLOR_DEPTH_SHIFT;
    // RGB and YUV 4:4:4 carry one full pixel per clock.
    if ((flags & LVideo_VidParamFlag_YUV) == 0 || chroma == LVideo_ChromaSubSampling_444)
    {
        if (depth == LVideo_ColorDepth_8)
            format = sc_uiFormat8Bit;
        else if (depth == LVideo_ColorDepth_10)
            format = sc_uiFormat10Bit;
        else
            return false;
        return true;
    }
    if (chroma != LVideo_ChromaSubSampling_422)
        return false;
    if (depth == LVideo_ColorDepth_8)
        format = sc_uiFormatYuv422_8Bit;
    else if (depth == LVideo_ColorDepth_10)
        format = sc_uiFormatYuv422_10Bit;
    else if (depth == LVideo_ColorDepth_12)
        format = sc_uiFormatYuv422_12Bit;
    else
        return false;
    return true;
}

LStatus XDevDvoKv5::ApplyParam(const tagLVideo_VidParam& vidParam, LVideoOut_PowerState powerState)
{
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    const uint32_t n = m_uiPortIndex;
    OsSpinLockGuard lock(m_roServices.m_poServicesCore->m_poOs, SharedLock());

    // Done once until Reset clears the flag. A failed write leaves the flag at 0, so the next call
    // tries again. It comes before the early return below, so even an unchanged request gets the
    // base list written.
    if (m_bBaseListWritten == 0 && WriteBaseList() == LStatus_OK)
        m_bBaseListWritten = 1;

    if (std::memcmp(&vidParam, &m_oVidParam, sizeof(vidParam)) == 0 && powerState == m_ePowerState)
        return LStatus_OK;

    if (!VLN_ASSERT(n < sc_uiNbPorts))
        return LStatus_FAIL;
    const uint32_t clockReg = ClockRegister();
    const uint32_t clockHalf = ClockHalf();
    const uint32_t ctlReg = sc_uiDvo0Ctl + 4 * n;

    // A register that cannot be read is not written back from a guess.
    uint32_t clock = 0;
    uint32_t ctl = 0;
    if (regs.Read(clockReg, clock) != LStatus_OK || regs.Read(ctlReg, ctl) != LStatus_OK)
        return LStatus_FAIL;

    const XInitRegisterArray& settings = vidParam.uiPixelClockKHz > m_uiThresholdKHz ? m_oHighClockList : m_oBaseList;
    uint32_t value = 0;
    uint32_t mask = 0;
    // Only this port's half is replaced. For port 1, with the register at 0x11112222 and an entry
    // of 0x33334444 with a full mask, the result is 0x33332222: the neighbour keeps its low half.
    if (settings.GetRegister(clockReg, value, mask) == LStatus_OK)
        clock = (value & clockHalf) | (clock & ~mask) | (clock & ~clockHalf);
    if (settings.GetRegister(ctlReg, value, mask) == LStatus_OK)
        ctl = (ctl & ~mask) | value;

    // Worked out before the writes below, so an unsupported format stops the change while the
    // clock, control and pin writes are still to come.
    uint32_t format = 0;
    if (!VLN_ASSERT(GetDvoFormat(vidParam.uiFlags, format)))
        return LStatus_FAIL;

    bool dataOff = false;
    bool hSyncOff = false;
    bool vSyncOff = false;
    switch (static_cast<uint32_t>(powerState))
    {
        // State 1 drives everything; 2, 4 and 8 stop the data but keep both syncs running; 0 and
        // 16 stop all three.
        case 1:
            break;
        case 2:
        case 4:
        case 8:
            dataOff = true;
            break;
        case 0:
        case 16:
            dataOff = hSyncOff = vSyncOff = true;
            break;
        default:
            VLN_ASSERT(false);
            return LStatus_FAIL;
    }

    // The owned fields go to zero first, since the settings list may have put bits into them.
    ctl &= ~sc_uiCtlOwned;
    ctl |= format << sc_uiCtlFormatShift;
    if ((vidParam.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) == 0)
        ctl |= sc_uiCtlHSyncPol;
    if ((vidParam.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) == 0)
        ctl |= sc_uiCtlVSyncPol;
    if (dataOff)
        ctl |= sc_uiCtlDataOff;
    if (hSyncOff)
        ctl |= sc_uiCtlHSyncOff;
    if (vSyncOff)
        ctl |= sc_uiCtlVSyncOff;

    regs.Write(clockReg, clock);
    regs.Write(ctlReg, ctl);

    uint32_t pinCtl1 = 0;
    uint32_t pinCtl2 = 0;
    if (regs.Read(sc_uiDvoPinCtl1, pinCtl1) != LStatus_OK || regs.Read(sc_uiDvoPinCtl2, pinCtl2) != LStatus_OK)
        return LStatus_FAIL;
    // Each port has one bit in each low group and four neighbouring bits from 12 + 4 * n. For port
    // 1 that is bit 5 in the first register, and bits 1, 5 and 16 to 19 in the second.
    const uint32_t pwDown = 1u << (4 + n);
    const uint32_t blockOe = 1u << n;
    const uint32_t te = 1u << (4 + n);
    const uint32_t clkOe = 1u << (12 + 4 * n);
    const uint32_t deOe = 1u << (13 + 4 * n);
    const uint32_t hSyncOe = 1u << (14 + 4 * n);
    const uint32_t vSyncOe = 1u << (15 + 4 * n);
    pinCtl1 = dataOff ? (pinCtl1 | pwDown) : (pinCtl1 & ~pwDown);
    pinCtl2 &= ~(blockOe | te | clkOe | deOe | hSyncOe | vSyncOe);
    pinCtl2 |= dataOff ? te : (blockOe | clkOe | deOe);
    if (!hSyncOff)
        pinCtl2 |= hSyncOe;
    if (!vSyncOff)
        pinCtl2 |= vSyncOe;
    regs.Write(sc_uiDvoPinCtl1, pinCtl1);
    regs.Write(sc_uiDvoPinCtl2, pinCtl2);

    // Failures recorded up to now belong to the old setting; left in place, they would make the
    // next GetCRC fail.
    return ClearBandwidthFailures();
}

uint32_t XDevDvoKv5::ClockRegister() const
{
    return m_uiPortIndex < 2 ? sc_uiDvoClkCtl1 : sc_uiDvoClkCtl2;
}

uint32_t XDevDvoKv5::ClockHalf() const
{
    // Two ports share a clock register: the even one owns the low 16 bits and the odd one the high
    // 16. Port 3 therefore uses the high half of sc_uiDvoClkCtl2.
    return (m_uiPortIndex & 1) == 0 ? 0x0000FFFFu : 0xFFFF0000u;
}

LStatus XDevDvoKv5::WriteBaseList()
{
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    // The clock-delay register is shared with the neighbouring port: only this
    // port's half of its entry is written, so that the neighbour keeps its
    // settings.
    for (int i = 0; i < m_oBaseList.GetCount(); ++i)
    {
        SXInitRegister entry = m_oBaseList[i];
        // The entry is a copy, so narrowing its mask leaves m_oBaseList intact for a rewrite after
        // Reset.
        if (m_uiPortIndex < sc_uiNbPorts && entry.uiAddress == ClockRegister())
            entry.uiMask &= ClockHalf();
        if (XInitRegisterArray::WriteRegister(regs, entry) != LStatus_OK)
            return LStatus_FAIL;
    }
    return LStatus_OK;
}

// The caller must hold the shared lock, because the register carries the bits of other ports too.
// For port 1 the value of bits is 0x20000022.
LStatus XDevDvoKv5::ClearBandwidthFailures()
{
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    const uint32_t n = m_uiPortIndex;
    const uint32_t bits = (1u << n) | (1u << (4 + n)) | (1u << (28 + n));
    uint32_t status = 0;
    if (regs.Read(sc_uiBwFailStatus, status) != LStatus_OK)
        return LStatus_FAIL;
    if (regs.Write(sc_uiBwFailStatus, status & ~bits) != LStatus_OK)
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevDvoKv5::GetCRC(uint32_t& crc)
{
    if (!VLN_ASSERT(m_uiPortIndex < sc_uiNbPorts))
        return LStatus_FAIL;
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    const uint32_t priBwFail = 1u << m_uiPortIndex;
    {
        OsSpinLockGuard lock(m_roServices.m_poServicesCore->m_poOs, SharedLock());
        uint32_t status = 0;
        if (regs.Read(sc_uiBwFailStatus, status) != LStatus_OK)
            return LStatus_FAIL;
        // The failure is reported once and its bit cleared, so a later call can succeed if no new
        // failure has been recorded.
        if ((status & priBwFail) != 0)
        {
            // The output missed pixels: its CRC means nothing this time.
            regs.Write(sc_uiBwFailStatus, status & ~priBwFail);
            return LStatus_FAIL;
        }
    }
    uint32_t value = 0;
    if (regs.Read(sc_uiDvo0Crc + 8 * m_uiPortIndex, value) != LStatus_OK)
        return LStatus_FAIL;
    crc = value;
    return LStatus_OK;
}

LStatus XDevDvoKv5::Reset(int flag)
{
    m_ePowerState = static_cast<LVideoOut_PowerState>(0);
    m_bBaseListWritten = 0;
    std::memset(&m_oVidParam, 0, sizeof(m_oVidParam));
    if (flag == 0)
        return LStatus_OK;

    if (!VLN_ASSERT(m_uiPortIndex < sc_uiNbPorts))
        return LStatus_FAIL;
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    const uint32_t n = m_uiPortIndex;
    if (regs.Write(sc_uiDvo0Ctl + 4 * n, 0u) != LStatus_OK ||
        regs.Write(sc_uiDvo0CrcMskN + 8 * n, 0xFFFFFFFFu) != LStatus_OK)
        return LStatus_FAIL;
    // The lock is taken only here, because the writes above go to this port's own registers.
    OsSpinLockGuard lock(m_roServices.m_poServicesCore->m_poOs, SharedLock());
    return ClearBandwidthFailures();
}
