/*
 * Drives one display's video overlay through registers: it places a source rectangle on screen,
 * mixes it by colour key or alpha, flips surfaces and keeps field and flip counters.
 * UpdateVidParam has to supply the active region first; an enable call then validates, programs
 * surface and position, selects the mixer mode and ends in SetVisibility. Showing the overlay
 * starts the field interrupt handler and hiding it stops the handler, so field waits work only
 * while it is shown. The handler shares the timing and the field count bookkeeping with callers
 * under m_poSpinLock.
 */
#include "XDevOverlayKv5.h"

#include <cstring>

#include "VlnAssert.h"
#include "XCountersVidAccess.h"
#include "XInterruptMgr.h"
#include "XKv5Regs.h"
#include "XKv5SurfaceAddress.h"
#include "XTracesReg.h"

namespace
{
// Display 0 offsets; display n is 0x400 x n above.
constexpr unsigned int sc_uiOvlCtl = 0x1100;
constexpr unsigned int sc_uiOvlCtl2 = 0x1104;
constexpr unsigned int sc_uiOvlHSrcSt = 0x1108;
constexpr unsigned int sc_uiOvlHSrcEnd = 0x110C;
constexpr unsigned int sc_uiOvlHSrcLst = 0x1110;
constexpr unsigned int sc_uiOvlVSrcSt = 0x1114;
constexpr unsigned int sc_uiOvlVSrcEnd = 0x1118;
constexpr unsigned int sc_uiOvlFlipCnt = 0x1128;
constexpr unsigned int sc_uiOvlSrfA1Addr = 0x1148;
constexpr unsigned int sc_uiOvlSrfA2Addr = 0x114C;
constexpr unsigned int sc_uiOvlSrfCtl = 0x1158;
constexpr unsigned int sc_uiOvlCscCtl = 0x1200;
constexpr unsigned int sc_uiCrtcHOvlCoord = 0x124C;
constexpr unsigned int sc_uiCrtcVOvlCoord = 0x1268;
constexpr unsigned int sc_uiVmixColKeyHigh = 0x1300;
constexpr unsigned int sc_uiVmixColKeyLow = 0x1304;
constexpr unsigned int sc_uiVmixCtl = 0x1308;
constexpr unsigned int sc_uiVmixBlend = 0x1310;

// OVL0_CTL fields.
constexpr uint32_t sc_uiOvlEn = 1u << 0;
constexpr uint32_t sc_uiOvlBufSelUpdMask = 3u << 7;
constexpr uint32_t sc_uiOvlDoublePitch = 1u << 12;
constexpr uint32_t sc_uiOvlLutBypass = 1u << 14;
constexpr unsigned int sc_uiOvlFieldLongerShift = 18;
constexpr unsigned int sc_uiOvlRdFormatShift = 23;
constexpr uint32_t sc_uiOvlRdFormatMask = 0x1FFu << sc_uiOvlRdFormatShift;
// OVL0_CTL2: ovlbufsel and the four align selects.
constexpr uint32_t sc_uiOvlCtl2ClearMask = (3u << 8) | (0xFu << 16);
// OVL0_SRFCTL fields.
constexpr uint32_t sc_uiOvlSrfPitchMask = 0xFFFF;
constexpr unsigned int sc_uiOvlSrfFormatShift = 17;
constexpr uint32_t sc_uiOvlSrfFormatMask = 0x1FFu << sc_uiOvlSrfFormatShift;
constexpr unsigned int sc_uiOvlSrfModeShift = 28;
constexpr uint32_t sc_uiOvlSrfModeMask = 0xFu << sc_uiOvlSrfModeShift;
constexpr uint32_t sc_uiOvlSrfModeTiled = 8;
// OVL0_CSCCTL.
constexpr uint32_t sc_uiOvlCscBypass = 1u << 1;
// VMIX0_CTL values and fields.
constexpr uint32_t sc_uiVmixOvlEn = 1u << 2;
// Both values already contain sc_uiVmixOvlEn (bit 2). SetVisibility(0) strips it again, so mode 1
// enabled hidden ends up as 0x40 in the register.
constexpr uint32_t sc_uiVmixCtlColorKey[2] = {0x04, 0x44};
constexpr uint32_t sc_uiVmixCtlPixelAlpha[2] = {0x05, 0x0D};
// Bit 2 is missing here, so the overlay stays out of the mix until SetVisibility(1) turns 0x03
// into 0x07.
constexpr uint32_t sc_uiVmixCtlConstantBlend = 0x03;

// Three 10-bit components fill bits 0 to 29; the top two bits of a colour word are dropped before
// it reaches a key register.
constexpr uint32_t sc_uiColorMask = 0x3FFFFFFF;
constexpr uint32_t sc_uiComponentMask = 0x3FF;
constexpr uint32_t sc_uiMaxBlendFactor = 255;
// Source positions are programmed as 16-bit values, so a larger end would be cut off in the
// register.
constexpr int64_t sc_iMaxSourceEnd = 0xFFFF;
// Field counters advance by 16 per field, leaving room for 16 sub-fields.
constexpr uint32_t sc_uiFieldCountFactor = 16;

struct SOverlayFormat
{
    tagLPixelFormat m_eFormat;
    uint32_t m_uiCode;
};

// Each code goes into two 9-bit fields, so it must not exceed 0x1FF. For example 0x130 becomes
// 0x98000000 in OVL0_CTL (shift 23) and 0x02600000 in OVL0_SRFCTL (shift 17).
constexpr SOverlayFormat sc_aoOverlayFormats[] = {
    {static_cast<tagLPixelFormat>(4), 0x000},  // A8_UNORM
    {static_cast<tagLPixelFormat>(29), 0x0C0}, // B5G6R5_UNORM
    {static_cast<tagLPixelFormat>(30), 0x0C4}, // B5G5R5A1_UNORM
    {static_cast<tagLPixelFormat>(54), 0x130}, // B8G8R8A8_UNORM
    {static_cast<tagLPixelFormat>(61), 0x148}, // B10G10R10A2_UNORM
};

// Copying the first four bytes reads the packed colour without an aliasing cast; anything behind
// them in the structure is ignored.
uint32_t ColorWord(const tagLVideoOut_Color1024& color)
{
    uint32_t word = 0;
    std::memcpy(&word, &color, sizeof(word));
    return word;
}

bool SameRect(const tagLRECT32& a, const tagLRECT32& b)
{
    return a.iLeft == b.iLeft && a.iTop == b.iTop && a.iRight == b.iRight && a.iBottom == b.iBottom;
}
} // namespace

// A failed step clears m_bIsValid and returns early. m_poFieldSignal records how far construction
// got: while it is null, the destructor neither removes the handler nor destroys a signal.
XDevOverlayKv5::XDevOverlayKv5(XServices& services, unsigned int displayIndex)
    : m_uiDisplayIndex(displayIndex), m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs),
      m_poInterruptMgr(services.m_poInterruptMgr), m_poSpinLock(nullptr), m_oFlipNotification(m_roOs, m_poSpinLock),
      m_bIsEnabled(0), m_bIsVisible(0), m_bIsConstantBlending(0), m_oCounters(*services.m_poCounterMgr, 1, 0, 2),
      m_oRect(), m_oPos(), m_oRegion(), m_oVidParam(), m_poFieldSignal(nullptr),
      m_oFieldHandler(&XDevOverlayKv5::ReceiveFieldInterrupt, this, XInterruptHandler::eCrtcField, displayIndex, 0),
      m_uiFieldCntBase(0), m_uiLastFieldCnt(0)
{
    m_roOs.SpinLock_Create(m_poSpinLock);
    if (!VLN_ASSERT(m_oCounters.IsValid()) || displayIndex > sc_uiMaxDisplayIndex)
    {
        m_bIsValid = 0;
        return;
    }
    if (!m_roOs.Signal_Create(m_poFieldSignal))
    {
        m_poFieldSignal = nullptr;
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(m_poInterruptMgr->AddHandler(&m_oFieldHandler) == LStatus_OK))
        m_bIsValid = 0;
}

// Teardown order matters: the handler triggers the signal and takes the spin lock, so it is
// disabled and removed before the signal is destroyed, and the lock goes last.
XDevOverlayKv5::~XDevOverlayKv5()
{
    if (m_oFieldHandler.m_bIsEnabled.load())
    {
        // No field callback may run on a destroyed overlay.
        m_poInterruptMgr->DisableHandler(&m_oFieldHandler);
        if (m_poFieldSignal != nullptr)
            m_roOs.Signal_Cancel(m_poFieldSignal);
    }
    if (m_poFieldSignal != nullptr)
    {
        m_poInterruptMgr->RemoveHandler(&m_oFieldHandler);
        m_roOs.Signal_Destroy(m_poFieldSignal);
    }
    if (m_poSpinLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poSpinLock);
}

unsigned int XDevOverlayKv5::ReadReg(unsigned int display0Offset) const
{
    unsigned int value = 0;
    m_roServices.m_poServicesCore->m_poTracesReg->Read(Reg(display0Offset), value);
    return value;
}

void XDevOverlayKv5::WriteReg(unsigned int display0Offset, unsigned int value)
{
    m_roServices.m_poServicesCore->m_poTracesReg->Write(Reg(display0Offset), value);
}

// Doubles as the test for a supported format: a format missing from the table fails and leaves
// code unchanged.
LStatus XDevOverlayKv5::GetSurfFormat(tagLPixelFormat format, uint32_t& code) const
{
    for (const SOverlayFormat& entry : sc_aoOverlayFormats)
    {
        if (entry.m_eFormat == format)
        {
            code = entry.m_uiCode;
            return LStatus_OK;
        }
    }
    return LStatus_FAIL;
}

LStatus XDevOverlayKv5::EnableOverlayWithColorKey(const tagLVideoOut_Color1024& low, const tagLVideoOut_Color1024& high,
                                                  const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer,
                                                  LVideoOut_OverlayColorKeyMode mode, int visible)
{
    const uint32_t lowWord = ColorWord(low);
    const uint32_t highWord = ColorWord(high);
    // Compares the components one by one, because comparing whole words would let a higher
    // component hide a reversed lower one. A lowest component of 0x200 in low and 0x1FF in high is
    // rejected even if the word in high is larger.
    for (unsigned int shift = 0; shift < 30; shift += 10)
    {
        if (((lowWord >> shift) & sc_uiComponentMask) > ((highWord >> shift) & sc_uiComponentMask))
            return LStatus_INVALID_PARAM;
    }
    // The mode indexes a two-entry table below, so other values must be turned away first.
    if (mode != LVideoOut_OverlayColorKeyMode_0 && mode != LVideoOut_OverlayColorKeyMode_1)
        return LStatus_INVALID_PARAM;
    // Validation runs to completion before setup writes its first register, so a rejected
    // rectangle or buffer leaves the current picture alone.
    if (ValidateSrfAndPosition(rect, pos, buffer) < 0 ||
        SetupSrfAndPosition(rect, pos, buffer, LVideoOut_FlipType_IMMEDIATE) < 0)
        return LStatus_FAIL;
    WriteReg(sc_uiVmixCtl, sc_uiVmixCtlColorKey[mode]);
    WriteReg(sc_uiVmixColKeyLow, lowWord & sc_uiColorMask);
    WriteReg(sc_uiVmixColKeyHigh, highWord & sc_uiColorMask);
    m_bIsEnabled = 1;
    m_bIsConstantBlending = 0;
    // Comes last because it reads the mixer register back and sets or clears only the enable bits,
    // keeping the mode written above.
    SetVisibility(visible);
    return LStatus_OK;
}

LStatus XDevOverlayKv5::EnableOverlayWithPixelAlphaBlending(const tagLRECT32& rect, const tagLPOS32& pos,
                                                            const XBuffer& buffer, LVideoOut_OverlayAlphaMode mode,
                                                            int visible)
{
    if (mode != LVideoOut_OverlayAlphaMode_0 && mode != LVideoOut_OverlayAlphaMode_1)
        return LStatus_INVALID_PARAM;
    if (ValidateSrfAndPosition(rect, pos, buffer) < 0 ||
        SetupSrfAndPosition(rect, pos, buffer, LVideoOut_FlipType_IMMEDIATE) < 0)
        return LStatus_FAIL;
    // Written as a whole word, which also removes the bits of a previously active colour key or
    // constant blend mode.
    WriteReg(sc_uiVmixCtl, sc_uiVmixCtlPixelAlpha[mode]);
    m_bIsEnabled = 1;
    m_bIsConstantBlending = 0;
    SetVisibility(visible);
    return LStatus_OK;
}

LStatus XDevOverlayKv5::EnableOverlayWithConstantBlendingFactor(uint32_t factor, const tagLRECT32& rect,
                                                                const tagLPOS32& pos, const XBuffer& buffer,
                                                                int visible)
{
    if (factor > sc_uiMaxBlendFactor || ValidateSrfAndPosition(rect, pos, buffer) < 0 ||
        SetupSrfAndPosition(rect, pos, buffer, LVideoOut_FlipType_IMMEDIATE) < 0)
        return LStatus_FAIL;
    // The factor sits in bits 16 to 23: 128 is written as 0x00800000 and the maximum 255 as
    // 0x00FF0000.
    WriteReg(sc_uiVmixBlend, factor << 16);
    // vmixovlen is left to SetVisibility.
    WriteReg(sc_uiVmixCtl, sc_uiVmixCtlConstantBlend);
    m_bIsEnabled = 1;
    m_bIsConstantBlending = 1;
    SetVisibility(visible);
    return LStatus_OK;
}

// Changes the factor without touching surface or mixer mode. It fails unless constant blending is
// the active mode; the two other enable calls and DisableOverlay clear that flag.
LStatus XDevOverlayKv5::SetOverlayConstantBlendingFactor(uint32_t factor)
{
    if (factor > sc_uiMaxBlendFactor || !m_bIsConstantBlending)
        return LStatus_FAIL;
    WriteReg(sc_uiVmixBlend, factor << 16);
    return LStatus_OK;
}

// Hiding first stops the field handler, so the pending notifications are cleared when it can no
// longer deliver them. The cached rectangle must be dropped along with the registers, otherwise
// SetOverlayRegions would skip rewriting the same position on the next enable.
LStatus XDevOverlayKv5::DisableOverlay()
{
    SetVisibility(0);
    ResetSrfAndPosition();
    m_bIsEnabled = 0;
    m_bIsVisible = 0;
    m_bIsConstantBlending = 0;
    m_oFlipNotification.Clear();
    m_oSurface = XBuffer();
    m_oRect = tagLRECT32();
    m_oPos = tagLPOS32();
    return LStatus_OK;
}

// Checks without side effects whether the rectangle, source position and buffer can be programmed
// together. The enable calls use it with the new buffer, SetOverlayRegions with the stored one.
LStatus XDevOverlayKv5::ValidateSrfAndPosition(const tagLRECT32& rect, const tagLPOS32& pos,
                                               const XBuffer& buffer) const
{
    if (!VLN_ASSERT(buffer.m_uiPlaneCount != 0))
        return LStatus_FAIL;
    uint32_t code = 0;
    if (GetSurfFormat(buffer.m_eFormat, code) < 0)
        return LStatus_FAIL;
    const XPlane& plane = buffer.m_aoPlanes[0];
    // The pitch has to fit the 16-bit field that SetBuffer masks it into.
    if (plane.m_uiPitch > 0xFFFF || plane.m_uiPitch < plane.m_uiWidth)
        return LStatus_FAIL;
    // The region is empty until UpdateVidParam has run and again after Reset. Together with the
    // emptiness test below, this rejects all rectangles in that state.
    if (rect.iLeft < m_oRegion.iLeft || rect.iTop < m_oRegion.iTop || rect.iRight > m_oRegion.iRight ||
        rect.iBottom > m_oRegion.iBottom)
        return LStatus_FAIL;
    if (rect.iLeft >= rect.iRight || rect.iTop >= rect.iBottom)
        return LStatus_FAIL;
    // A negative source position would start the fetch outside the surface.
    if (pos.iX < 0 || pos.iY < 0)
        return LStatus_FAIL;
    // Widening to 64 bits keeps extreme 32-bit coordinates from overflowing. With iX 100 and a
    // rectangle from 200 to 840, endX is 740, so the buffer must be at least 740 wide.
    const int64_t endX = static_cast<int64_t>(pos.iX) + (static_cast<int64_t>(rect.iRight) - rect.iLeft);
    const int64_t endY = static_cast<int64_t>(pos.iY) + (static_cast<int64_t>(rect.iBottom) - rect.iTop);
    if (endX > sc_iMaxSourceEnd || endY > sc_iMaxSourceEnd || endX > static_cast<int64_t>(buffer.m_uiWidth) ||
        endY > static_cast<int64_t>(buffer.m_uiHeight))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Programs format, layout and width, then position, then the surface address. It leaves the mixer
// mode and the visibility to the enable calls.
LStatus XDevOverlayKv5::SetupSrfAndPosition(const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer,
                                            LVideoOut_FlipType flip)
{
    if (!VLN_ASSERT(buffer.m_uiPlaneCount != 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(flip <= LVideoOut_FlipType_NEXT_FIELD_WAIT))
        return LStatus_INVALID_PARAM;

    // These registers also hold fields not owned here, so they are read, merged and written back.
    // The format lookup sits between reads and writes so that an unknown format changes nothing.
    uint32_t srfCtl = ReadReg(sc_uiOvlSrfCtl);
    uint32_t hSrcLst = ReadReg(sc_uiOvlHSrcLst);
    uint32_t ctl2 = ReadReg(sc_uiOvlCtl2);
    uint32_t ctl = ReadReg(sc_uiOvlCtl);
    uint32_t cscCtl = ReadReg(sc_uiOvlCscCtl);

    uint32_t code = 0;
    if (GetSurfFormat(buffer.m_eFormat, code) < 0)
        return LStatus_FAIL;

    ctl = (ctl & ~(sc_uiOvlBufSelUpdMask | sc_uiOvlDoublePitch | sc_uiOvlRdFormatMask)) | sc_uiOvlLutBypass |
          (code << sc_uiOvlRdFormatShift);
    cscCtl |= sc_uiOvlCscBypass;
    ctl2 &= ~sc_uiOvlCtl2ClearMask;
    srfCtl = (srfCtl & ~(sc_uiOvlSrfModeMask | sc_uiOvlSrfFormatMask)) |
             (sc_uiOvlSrfModeTiled << sc_uiOvlSrfModeShift) | (code << sc_uiOvlSrfFormatShift);
    // Only the upper half is replaced, with the width of the first plane: 1920 gives 0x0780 in
    // bits 16 to 31.
    hSrcLst = (hSrcLst & 0xFFFF) | ((buffer.m_aoPlanes[0].m_uiWidth & 0xFFFF) << 16);

    WriteReg(sc_uiOvlCscCtl, cscCtl);
    WriteReg(sc_uiOvlSrfCtl, srfCtl);
    WriteReg(sc_uiOvlHSrcLst, hSrcLst);
    WriteReg(sc_uiOvlCtl2, ctl2);
    WriteReg(sc_uiOvlCtl, ctl);

    // Both must be set before the calls below: SetOverlayRegions validates against m_oSurface, and
    // it and SetBuffer refuse to work while the overlay is not enabled.
    m_oSurface = buffer;
    m_bIsEnabled = 1;

    LStatus status = SetOverlayRegions(rect, pos);
    if (!VLN_ASSERT(status >= 0))
        return status;
    // Progressive timing needs this one call; interlaced timing needs a second one for field 0, so
    // that both fields show the new surface.
    status = SetBuffer(buffer, 1, LVideoOut_FlipType_IMMEDIATE);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (IsInterlaced())
    {
        status = SetBuffer(buffer, 0, LVideoOut_FlipType_IMMEDIATE);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    return status;
}

LStatus XDevOverlayKv5::SetOverlayRegions(const tagLRECT32& rect, const tagLPOS32& pos)
{
    if (!m_bIsEnabled || ValidateSrfAndPosition(rect, pos, m_oSurface) < 0)
        return LStatus_FAIL;
    // An unchanged position costs no register writes. A validated rectangle is not empty, so it
    // cannot match the cleared cache left by DisableOverlay or Reset, and the first call after
    // them writes everything.
    if (SameRect(rect, m_oRect) && pos.iX == m_oPos.iX && pos.iY == m_oPos.iY)
        return LStatus_OK;

    // The source advances one surface line per display line of the field.
    uint32_t lines = static_cast<uint32_t>(rect.iBottom - rect.iTop);
    // Each field shows half of the frame lines: a rectangle 1080 lines high reads 540 source lines
    // per field, and with iY 0 the vertical end is 539.
    if (IsInterlaced())
        lines >>= 1;
    const uint32_t x = static_cast<uint32_t>(pos.iX);
    const uint32_t y = static_cast<uint32_t>(pos.iY);
    const uint32_t width = static_cast<uint32_t>(rect.iRight - rect.iLeft);
    // End positions are inclusive, hence the minus one. With iX 100 and a width of 640 the start
    // is 100 and the end 739, both in the upper half of their registers.
    WriteReg(sc_uiOvlHSrcSt, x << 16);
    WriteReg(sc_uiOvlHSrcEnd, (x + width - 1) << 16);
    WriteReg(sc_uiOvlVSrcSt, y & 0xFFFF);
    WriteReg(sc_uiOvlVSrcEnd, (y + lines - 1) & 0xFFFF);
    WriteReg(sc_uiCrtcHOvlCoord,
             ((static_cast<uint32_t>(rect.iRight - 1) & 0x7FFF) << 16) | (static_cast<uint32_t>(rect.iLeft) & 0x7FFF));
    // The display rectangle is in frame lines, also for interlaced timing.
    WriteReg(sc_uiCrtcVOvlCoord,
             ((static_cast<uint32_t>(rect.iBottom - 1) & 0x3FFF) << 16) | (static_cast<uint32_t>(rect.iTop) & 0x3FFF));
    m_oRect = rect;
    m_oPos = pos;
    return LStatus_OK;
}

LStatus XDevOverlayKv5::GetOverlayRegions(tagLRECT32& rect, tagLPOS32& pos) const
{
    rect = m_oRect;
    pos = m_oPos;
    return LStatus_OK;
}

// Clears registers only. Callers must also clear m_oRect and m_oPos, because SetOverlayRegions
// trusts that cache to reflect the hardware.
void XDevOverlayKv5::ResetSrfAndPosition()
{
    WriteReg(sc_uiOvlSrfCtl, 0);
    WriteReg(sc_uiOvlHSrcLst, 0);
    WriteReg(sc_uiOvlCtl, 0);
    WriteReg(sc_uiOvlSrfA1Addr, 0);
    WriteReg(sc_uiOvlHSrcSt, 0);
    WriteReg(sc_uiOvlHSrcEnd, 0);
    WriteReg(sc_uiOvlVSrcSt, 0);
    WriteReg(sc_uiOvlVSrcEnd, 0);
    WriteReg(sc_uiCrtcHOvlCoord, 0);
    WriteReg(sc_uiCrtcVOvlCoord, 0);
}

// Does nothing when the handler is already off, so hiding twice is harmless. The signal is
// cancelled after the handler is disabled, when no new trigger is expected.
void XDevOverlayKv5::DisableFieldHandler()
{
    if (m_oFieldHandler.m_bIsEnabled.load())
    {
        m_poInterruptMgr->DisableHandler(&m_oFieldHandler);
        m_roOs.Signal_Cancel(m_poFieldSignal);
    }
}

// Switches the overlay fetch and its mixer input together, then starts or stops field handling to
// match. It does not check m_bIsEnabled; ShowOverlay and HideOverlay do that for outside callers.
LStatus XDevOverlayKv5::SetVisibility(int visible)
{
    uint32_t ctl = ReadReg(sc_uiOvlCtl);
    uint32_t vmixCtl = ReadReg(sc_uiVmixCtl);
    if (visible)
    {
        ctl |= sc_uiOvlEn;
        vmixCtl |= sc_uiVmixOvlEn;
    }
    else
    {
        ctl &= ~sc_uiOvlEn;
        vmixCtl &= ~sc_uiVmixOvlEn;
    }
    WriteReg(sc_uiOvlCtl, ctl);
    WriteReg(sc_uiVmixCtl, vmixCtl);

    if (visible)
    {
        // The signal is active before the handler can trigger it or a waiter
        // sees the handler enabled.
        if (!m_oFieldHandler.m_bIsEnabled.load())
        {
            // A call for a field from before the show (read before the last
            // hide) finds the count taken.
            m_roOs.SpinLock_Lock(m_poSpinLock);
            TakeFieldCountLocked(ReadReg(sc_uiPriFieldCnt));
            m_roOs.SpinLock_Unlock(m_poSpinLock);
            uint64_t now = 0;
            // Must precede EnableHandler, because UpdateCountersOnField extends the hardware
            // timestamp through m_oBoardTime.
            m_oBoardTime.Seed(m_roServices.m_poCounterMgr, now);
            m_roOs.Signal_Activate(m_poFieldSignal);
            m_poInterruptMgr->EnableHandler(&m_oFieldHandler);
        }
    }
    else
        DisableFieldHandler();
    m_bIsVisible = visible;
    return LStatus_OK;
}

LStatus XDevOverlayKv5::ShowOverlay()
{
    if (!m_bIsEnabled)
        return LStatus_FAIL;
    return SetVisibility(1);
}

LStatus XDevOverlayKv5::HideOverlay()
{
    if (!m_bIsEnabled)
        return LStatus_FAIL;
    return SetVisibility(0);
}

LStatus XDevOverlayKv5::CheckBuffer(const XBuffer& buffer) const
{
    if (!m_bIsEnabled)
        return LStatus_FAIL;
    if (!VLN_ASSERT(buffer.m_uiPlaneCount != 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(buffer.m_aoPlanes[0].m_uiAddress <= sc_ullMaxAddress))
        return LStatus_FAIL;
    return LStatus_OK;
}

// Flips to another surface with the format and position already programmed; only pitch and address
// change. The pitch is written before the address.
LStatus XDevOverlayKv5::SetBuffer(const XBuffer& buffer, int field, LVideoOut_FlipType flip)
{
    LStatus status = CheckBuffer(buffer);
    if (status < 0)
        return status;
    const XPlane& plane = buffer.m_aoPlanes[0];
    const uint32_t address = XKv5SurfaceAddress::Encode(plane);

    uint32_t srfCtl = ReadReg(sc_uiOvlSrfCtl);
    srfCtl = (srfCtl & ~sc_uiOvlSrfPitchMask) | (plane.m_uiPitch & sc_uiOvlSrfPitchMask);
    WriteReg(sc_uiOvlSrfCtl, srfCtl);

    XKv5SurfaceAddress::WriteForField(m_oVidParam, field, address, sc_uiOvlSrfA1Addr, sc_uiOvlSrfA2Addr,
                                      [this](unsigned int reg, uint32_t value) { WriteReg(reg, value); });

    // Fails at once inside the wait when the overlay is hidden; that result is not passed on,
    // since the address has already been written.
    if (flip == LVideoOut_FlipType_NEXT_FIELD_WAIT)
        WaitForFieldStart(sc_uiFlipWaitMs);
    return LStatus_OK;
}

// Flips and arranges for value to be reported through notification. Show receives the programming
// step and a reader of the field count, the same counter whose value ReceiveFieldInterrupt hands
// to Deliver.
LStatus XDevOverlayKv5::SetBuffer(const XBuffer& buffer, int field, LVideoOut_FlipType flip, uint32_t value,
                                  volatile uint32_t* notification)
{
    // A buffer that cannot be programmed is never reported as flipped.
    return m_oFlipNotification.Show(
        flip, value, notification, [&]() { return SetBuffer(buffer, field, LVideoOut_FlipType_IMMEDIATE); },
        [this]() { return static_cast<uint64_t>(ReadReg(sc_uiPriFieldCnt)); });
}

// An empty region is refused before anything is stored, so the previous timing stays in force.
LStatus XDevOverlayKv5::UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& activeRegion)
{
    if (activeRegion.iLeft >= activeRegion.iRight || activeRegion.iTop >= activeRegion.iBottom)
        return LStatus_INVALID_PARAM;
    // The field handler reads the timing on the polling thread.
    m_roOs.SpinLock_Lock(m_poSpinLock);
    m_oRegion = activeRegion;
    m_oVidParam = vidParam;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return LStatus_OK;
}

LStatus XDevOverlayKv5::GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& topField) const
{
    return XCountersVidAccess::GetCounters(m_oCounters, fields, flips, time, topField);
}

LStatus XDevOverlayKv5::GetFieldCounterLUID(uint64_t& luid) const
{
    return XCountersVidAccess::GetFieldCounterLUID(m_oCounters, luid);
}

// Returns LStatus_FAIL immediately while the handler is off, rather than letting the caller sit
// out the timeout for a field that would not be signalled.
LStatus XDevOverlayKv5::WaitForFieldStart(unsigned int timeoutMs) const
{
    if (!m_oFieldHandler.m_bIsEnabled.load())
        return LStatus_FAIL;
    return m_roOs.Signal_Wait(m_poFieldSignal, timeoutMs, ~0ul);
}

// Makes the present hardware count the new zero: base and last count become equal, so the next
// field yields 1. The stored record is zeroed too, because later updates extend from it. Takes the
// spin lock itself.
LStatus XDevOverlayKv5::ResetCounters()
{
    m_roOs.SpinLock_Lock(m_poSpinLock);
    const uint32_t fieldCnt = ReadReg(sc_uiPriFieldCnt);
    m_uiFieldCntBase = fieldCnt;
    m_uiLastFieldCnt = fieldCnt;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    WriteReg(sc_uiOvlFlipCnt, 0);
    const XCountersVid::SCounterData zero = {};
    m_oCounters.UpdateCounterData(zero, 0);
    return LStatus_OK;
}

// With flag 0 only the software state is dropped and the overlay registers keep their contents;
// otherwise the overlay is hidden and its registers and counters are cleared as well.
LStatus XDevOverlayKv5::Reset(int flag)
{
    if (flag)
    {
        SetVisibility(0);
        ResetSrfAndPosition();
    }
    m_bIsEnabled = 0;
    m_bIsVisible = 0;
    m_bIsConstantBlending = 0;
    // Needed for flag 0, where SetVisibility was not called; after a hide it finds the handler
    // already off.
    DisableFieldHandler();
    m_oFlipNotification.Clear();
    m_oSurface = XBuffer();
    if (flag)
        ResetCounters();
    m_oRect = tagLRECT32();
    m_oPos = tagLPOS32();
    m_roOs.SpinLock_Lock(m_poSpinLock);
    m_oRegion = tagLRECT32();
    m_oVidParam = tagLVideo_VidParam();
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return LStatus_OK;
}

// Caller holds m_poSpinLock. It keeps fieldCnt minus m_uiFieldCntBase growing even when the
// hardware count jumps back.
void XDevOverlayKv5::TakeFieldCountLocked(uint32_t fieldCnt)
{
    // A count behind the last one read was rewritten by the primary surface
    // fetch: carry on from the fields counted so far.
    if (static_cast<uint32_t>(fieldCnt - m_uiLastFieldCnt) >= 0x80000000u)
        m_uiFieldCntBase -= m_uiLastFieldCnt;
    m_uiLastFieldCnt = fieldCnt;
}

// Publishes one counter record per newly seen field count and returns false for a repeated one.
// The count is read under the lock so that it cannot interleave with ResetCounters or a show.
bool XDevOverlayKv5::UpdateCountersOnField(uint32_t& fieldCnt)
{
    const XCountersVid::SCounterData previous = m_oCounters.GetCurrentCounterData();
    const uint32_t ctl = ReadReg(sc_uiOvlCtl);

    m_roOs.SpinLock_Lock(m_poSpinLock);
    fieldCnt = ReadReg(sc_uiPriFieldCnt);
    // The count the last call (or the counter reset) saw: no field has
    // started since, this call is late for one already handled.
    if (fieldCnt == m_uiLastFieldCnt)
    {
        m_roOs.SpinLock_Unlock(m_poSpinLock);
        return false;
    }
    TakeFieldCountLocked(fieldCnt);
    const uint32_t fields = fieldCnt - m_uiFieldCntBase;
    const bool interlaced = IsInterlaced();
    m_roOs.SpinLock_Unlock(m_poSpinLock);

    const uint32_t flipCnt = ReadReg(sc_uiOvlFlipCnt);
    const uint32_t timestamp = ReadReg(sc_uiPriFieldTimestamp);

    XCountersVid::SCounterData record = {};
    // Interlaced timing takes the field flag from bit 18 of OVL0_CTL; progressive timing reports 1
    // throughout.
    record.m_uiWord0 = interlaced ? (ctl >> sc_uiOvlFieldLongerShift) & 1 : 1;
    // Fifty fields are stored as 800. The product is 32 bits wide and wraps after 2^28 fields,
    // which is why the previous record is passed along to extend it.
    record.m_uiCounter = XCountersVidAccess::Extend(previous.m_uiCounter, fields * sc_uiFieldCountFactor);
    record.m_uiWord2 = XCountersVidAccess::Extend(previous.m_uiWord2, flipCnt);
    record.m_uiTimeStamp = m_oBoardTime.Extend(timestamp);
    m_oCounters.UpdateCounterData(record, 0);
    return true;
}

// Static entry point that finds the overlay through the handler's user pointer. A late call for a
// counted field returns 0 without delivering or signalling.
int32_t XDevOverlayKv5::ReceiveFieldInterrupt(XInterruptHandler& handler)
{
    XDevOverlayKv5* self = static_cast<XDevOverlayKv5*>(handler.m_pvUserObject);
    if (self == nullptr)
        return 0;
    uint32_t fieldCnt = 0;
    if (!self->UpdateCountersOnField(fieldCnt))
        return 0;

    // Runs before the trigger, so due flip notifications are processed before threads waiting for
    // the field wake up.
    self->m_oFlipNotification.Deliver(fieldCnt);

    self->m_roOs.Signal_Trigger(self->m_poFieldSignal);
    return 1;
}
