/*
 * Programs one of four video PLLs as a pixel clock source and routes it to a display controller.
 * SetFreq lets XCascadedPll find the dividers, and SetParam writes them to a pair of control
 * registers and waits for lock. GetParam and GetFreq work from the registers rather than a stored
 * value, so they reflect what is programmed. Routing is a separate register step, independent of
 * the PLL setup.
 */
#include "XDevPixClockKv5.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevCrtc.h"
#include "XTracesReg.h"

namespace
{
constexpr unsigned int sc_uiFsVidCtl0 = 0x2670;
constexpr unsigned int sc_uiFsVidStride = 8;
constexpr unsigned int sc_uiDemPixClkCtl = 0x2000;

constexpr uint32_t sc_uiCtl0Reset = 1u << 31;
constexpr uint32_t sc_uiCtl0Bypass = 1u << 30;
constexpr uint32_t sc_uiLock = 1u << 29;
constexpr uint32_t sc_uiCtl1Bypass = 1u << 30;
constexpr uint32_t sc_uiRange = 1u << 24;
constexpr uint32_t sc_uiCtl0Idle = 0xC0000000;
constexpr uint32_t sc_uiCtl1Idle = 0x40000000;
constexpr unsigned int sc_uiRange1ThresholdKHz = 33000;
constexpr int sc_iLockPolls = 100;

constexpr uint32_t sc_uiPixClkDis = 1u << 0;
constexpr uint32_t sc_uiPixPwmClkDivSelMask = 7u << 11;
constexpr uint32_t sc_uiPixAutoKillEn = 1u << 17;
} // namespace

const XCascadedPll::SPllData XDevPixClockKv5::sc_oPllAlgoData = {
    {1, 128}, {1, 64}, {1, 64}, {1, 64}, {1200000, 2400000}, {23000, 48000}, {1200000, 2400000}};

// Each PLL owns two adjacent words, 8 bytes apart from the next pair: index 2 uses 0x2680 and
// 0x2684. A zero reference or an index above 3 marks the object invalid.
XDevPixClockKv5::XDevPixClockKv5(XServicesCore& services, unsigned int index, unsigned int refKHz)
    : m_roServices(services), m_uiIndex(index), m_uiRefKHz(refKHz), m_uiCtl0(sc_uiFsVidCtl0 + sc_uiFsVidStride * index),
      m_uiCtl1(sc_uiFsVidCtl0 + 4 + sc_uiFsVidStride * index), m_bInitialized(0), m_oPll(sc_oPllAlgoData)
{
    if (!VLN_ASSERT(refKHz != 0 && index <= 3) || !m_oPll.IsValid())
    {
        m_bIsValid = 0;
    }
}

// Mode 0 changes nothing. Otherwise the idle values wipe the dividers, and clearing m_bInitialized
// makes the next SetParam start from idle again.
LStatus XDevPixClockKv5::Reset(int mode)
{
    if (mode != 0)
    {
        XRegAccess& regs = *m_roServices.m_poTracesReg;
        regs.Write(m_uiCtl0, sc_uiCtl0Idle);
        regs.Write(m_uiCtl1, sc_uiCtl1Idle);
        m_bInitialized = 0;
    }
    return LStatus_OK;
}

// Runs the same search with the same tolerance as SetFreq but writes no register, so it can be
// called while the clock is in use.
LStatus XDevPixClockKv5::ValidateFreq(unsigned int kHz) const
{
    XCascadedPll::SParamResult result;
    return m_oPll.ComputeParam(kHz, m_uiRefKHz, sc_uiTolerance, 1, result) == LStatus_OK ? LStatus_OK
                                                                                         : LStatus_INVALID_PARAM;
}

LStatus XDevPixClockKv5::SetFreq(unsigned int kHz)
{
    XCascadedPll::SParamResult result;
    if (m_oPll.ComputeParam(kHz, m_uiRefKHz, sc_uiTolerance, 1, result) != LStatus_OK)
    {
        return LStatus_FAIL;
    }
    return SetParam(result.uiK, result.uiI, result.uiH, result.uiJ);
}

// Loads the dividers with reset and bypass asserted, then releases them, so the PLL does not run
// on half-written settings. Returns LStatus_FAIL if lock is not seen within the polls.
LStatus XDevPixClockKv5::SetParam(unsigned int k, unsigned int i, unsigned int h, unsigned int j)
{
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    if (!m_bInitialized)
    {
        regs.Write(m_uiCtl0, sc_uiCtl0Idle);
        regs.Write(m_uiCtl1, sc_uiCtl1Idle);
        m_bInitialized = 1;
    }

    // Testing h first avoids a division by zero. With a 27000 kHz reference and k 50, h 40 gives
    // 33750 and sets the bit, while h 45 gives 30000 and does not.
    const uint32_t range1 = (h != 0 && m_uiRefKHz * k / h > sc_uiRange1ThresholdKHz) ? sc_uiRange : 0;
    // Dividers are stored minus one, so k 80 is written as 79; GetParam adds the one back.
    const uint32_t ctl0 = sc_uiCtl0Idle | sc_uiRange | ((k - 1) & 0xFF);
    const uint32_t ctl1 =
        sc_uiCtl1Idle | range1 | (((j - 1) & 0x7F) << 16) | (((h - 1) & 0x7F) << 8) | ((i - 1) & 0x7F);
    regs.Write(m_uiCtl0, ctl0);
    regs.Write(m_uiCtl1, ctl1);
    regs.Write(m_uiCtl0, ctl0 & ~(sc_uiCtl0Reset | sc_uiCtl0Bypass));
    regs.Write(m_uiCtl1, ctl1 & ~sc_uiCtl1Bypass);

    OsServices::WaitMicroSeconds(10);
    for (int poll = 0; poll < sc_iLockPolls; ++poll)
    {
        unsigned int value0 = 0, value1 = 0;
        regs.Read(m_uiCtl0, value0);
        regs.Read(m_uiCtl1, value1);
        // Both stages must report lock in the same pass.
        if ((value0 & sc_uiLock) && (value1 & sc_uiLock))
        {
            return LStatus_OK;
        }
    }
    return LStatus_FAIL;
}

LStatus XDevPixClockKv5::GetParam(unsigned int& k, unsigned int& i, unsigned int& h, unsigned int& j) const
{
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    unsigned int ctl0 = 0, ctl1 = 0;
    regs.Read(m_uiCtl0, ctl0);
    regs.Read(m_uiCtl1, ctl1);
    k = (ctl0 & 0xFF) + 1;
    i = (ctl1 & 0x7F) + 1;
    h = ((ctl1 >> 8) & 0x7F) + 1;
    j = ((ctl1 >> 16) & 0x7F) + 1;
    return LStatus_OK;
}

LStatus XDevPixClockKv5::GetFreq(unsigned int& kHz) const
{
    unsigned int k = 0, i = 0, h = 0, j = 0;
    GetParam(k, i, h, j);
    kHz = XCascadedPll::ComputeFreq(m_uiRefKHz, k, i, h, j);
    return LStatus_OK;
}

// Keeps the divider fields, unlike Reset, so GetFreq still returns the last programmed frequency.
LStatus XDevPixClockKv5::Disable()
{
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    unsigned int ctl0 = 0, ctl1 = 0;
    regs.Read(m_uiCtl0, ctl0);
    regs.Read(m_uiCtl1, ctl1);
    regs.Write(m_uiCtl0, ctl0 | sc_uiCtl0Reset | sc_uiCtl0Bypass);
    regs.Write(m_uiCtl1, ctl1 | sc_uiCtl1Bypass);
    return LStatus_OK;
}

LStatus XDevPixClockKv5::RouteOnCrtc(int enable, XDevCrtc* crtc)
{
    if (crtc == nullptr)
    {
        return LStatus_FAIL;
    }
    return RouteOnCrtc(enable, crtc->GetIndex());
}

LStatus XDevPixClockKv5::RouteOnCrtc(int enable, unsigned int crtcIndex)
{
    if (crtcIndex > 3)
    {
        return LStatus_FAIL;
    }
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    const unsigned int offset = sc_uiDemPixClkCtl + 4 * crtcIndex;
    unsigned int value = 0;
    regs.Read(offset, value);
    if (enable)
    {
        // pixclksel FSVIDn, clock on, no pixel-clock division.
        value = (value & ~0xFFu) | ((m_uiIndex + 1) << 1);
        value &= ~sc_uiPixPwmClkDivSelMask;
        value |= sc_uiPixAutoKillEn;
    }
    else
    {
        // Only the gate bit is set; the selected source stays in the register.
        value |= sc_uiPixClkDis;
    }
    regs.Write(offset, value);
    return LStatus_OK;
}
