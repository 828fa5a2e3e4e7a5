/*
 * Runs one display timing generator. A video timing and an active rectangle are converted to
 * counter edges, checked, and written to the CRTC registers as values minus 1; the read path
 * reverses this, and the edge counts, preload and busy wait work from the registers. The last
 * applied timing and region are cached, so an unchanged request writes nothing and a new region
 * can reuse the timing. Two interrupt handlers trigger two OS signals for waiting threads, which
 * works only between Enable and Disable.
 */
#include "XDevCrtcKv5.h"

#include <cstring>

#include "VlnAssert.h"
#include "XInitRegisterArray.h"
#include "XInterruptMgr.h"
#include "XServicesCore.h"
#include "XTracesReg.h"

namespace
{
constexpr uint32_t sc_uiHMask = 0x7FFF;
constexpr uint32_t sc_uiVMask = 0x3FFF;

// Two register fields: the low one in bits 0-14 (or 0-13), the high one from bit 16.
uint32_t PackH(uint32_t low, uint32_t high)
{
    // For a line of 2200 with 1920 shown, the fields 2199 and 1919 give 0x077F0897. Bits above the
    // field width are cut off, so callers must pass values that fit.
    return (low & sc_uiHMask) | (high & sc_uiHMask) << 16;
}

uint32_t PackV(uint32_t low, uint32_t high)
{
    return (low & sc_uiVMask) | (high & sc_uiVMask) << 16;
}

// (base + offset) wrapped into [0, total).
unsigned int Wrap(uint32_t base, int offset, uint32_t total)
{
    // The sum is made in 64 bits so that a negative offset does not wrap as unsigned. The
    // remainder keeps the sign of the dividend, hence the correction below: base 0, offset -5,
    // total 1125 gives 1120. total must not be 0, which the callers ensure by passing a field plus
    // 1.
    int64_t v = static_cast<int64_t>(base) + offset;
    const int64_t t = static_cast<int64_t>(total);
    v %= t;
    if (v < 0)
        v += t;
    return static_cast<unsigned int>(v);
}

// DEM_VIDRSTCTL fields.
constexpr uint32_t sc_uiGeneratedVid0RstSelShift = 24;
constexpr uint32_t sc_uiGeneratedVid0RstSelMask = 0xFu << sc_uiGeneratedVid0RstSelShift;
constexpr uint32_t sc_uiCrtcResetSelect = 4;
constexpr uint32_t sc_uiCrtcResetMode = 1;
// DEM_VIDCLKSEL fields.
constexpr uint32_t sc_uiVid0ClkOutDis = 1u << 0;
constexpr uint32_t sc_uiVidClkSelKeptBits = 0xEu; // bits 1-3
constexpr uint32_t sc_uiVid0ClkOutSelShift = 4;
constexpr uint32_t sc_uiVid1ClkOutDis = 1u << 8;
// DEM_PIXnCLKCTL pixclkdivsel, bits 5-7.
constexpr uint32_t sc_uiPixClkDivSelShift = 5;
constexpr uint32_t sc_uiPixClkDivSelMask = 0x7;
// DEM_CTL softvidrst.
constexpr uint32_t sc_uiSoftVidRst = 1u << 31;
// VMIX0_BORDERCOL fields.
constexpr uint32_t sc_uiBorderColorMask = 0x3FFFFFFF;
constexpr uint32_t sc_uiForcedBorder = 1u << 30;
} // namespace

// Acquires in the order signals, then handlers, and stops at the first failure with m_bIsValid at
// 0. What was obtained up to then is released by the destructor. The handlers are only registered
// here; Enable switches them on.
XDevCrtcKv5::XDevCrtcKv5(XServices& services, unsigned int index)
    : XDevCrtc(eCrtcKv5), m_poServices(&services), m_poOs(nullptr), m_poInterruptMgr(services.m_poInterruptMgr),
      m_uiIndex(index), m_oVidParam(), m_oActiveRegion(), m_poVBlankSignal(nullptr), m_poVSyncSignal(nullptr),
      m_oVBlankHandler(&XDevCrtcKv5::OnVerticalBlank, this, XInterruptHandler::eCrtcVDisplayEnd, index, 0),
      m_oVSyncHandler(&XDevCrtcKv5::OnVSync, this, XInterruptHandler::eCrtcVLine, index, 0), m_bVBlankAdded(0),
      m_bVSyncAdded(0)
{
    // The base class constructor may already have marked the object invalid.
    if (!m_bIsValid)
        return;
    if (!VLN_ASSERT(services.m_poServicesCore != nullptr && services.m_poServicesCore->m_poOs != nullptr &&
                    services.m_poServicesCore->m_poTracesReg != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    m_poOs = services.m_poServicesCore->m_poOs;
    if (!VLN_ASSERT(index < sc_uiNbOfDisplays))
    {
        m_bIsValid = 0;
        return;
    }
    if (!m_poOs->Signal_Create(m_poVBlankSignal))
    {
        // The destructor destroys any signal whose pointer is not null, so a failed create must
        // leave null behind.
        m_poVBlankSignal = nullptr;
        m_bIsValid = 0;
        return;
    }
    if (!m_poOs->Signal_Create(m_poVSyncSignal))
    {
        m_poVSyncSignal = nullptr;
        m_bIsValid = 0;
        return;
    }
    if (!VLN_ASSERT(m_poInterruptMgr != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    // The flag records that registration succeeded. Enable and the destructor use it to leave an
    // unregistered handler alone.
    m_bVBlankAdded = m_poInterruptMgr->AddHandler(&m_oVBlankHandler) == LStatus_OK ? 1 : 0;
    if (!VLN_ASSERT(m_bVBlankAdded))
    {
        m_bIsValid = 0;
        return;
    }
    m_bVSyncAdded = m_poInterruptMgr->AddHandler(&m_oVSyncHandler) == LStatus_OK ? 1 : 0;
    if (!VLN_ASSERT(m_bVSyncAdded))
        m_bIsValid = 0;
}

XDevCrtcKv5::~XDevCrtcKv5()
{
    // Disabling the handlers first also waits for a callback in progress, so
    // that none runs on the signals once they are destroyed.
    Disable();
    if (m_bVBlankAdded)
        m_poInterruptMgr->RemoveHandler(&m_oVBlankHandler);
    if (m_bVSyncAdded)
        m_poInterruptMgr->RemoveHandler(&m_oVSyncHandler);
    // A signal can exist only if m_poOs was set before it, so this check covers both pointers.
    if (m_poVBlankSignal != nullptr)
        m_poOs->Signal_Destroy(m_poVBlankSignal);
    if (m_poVSyncSignal != nullptr)
        m_poOs->Signal_Destroy(m_poVSyncSignal);
}

XRegAccess& XDevCrtcKv5::Regs() const
{
    return *m_poServices->m_poServicesCore->m_poTracesReg;
}

// A nonzero mode also clears the timing, interrupt and border registers. In both modes the
// handlers are disabled and the cache is zeroed, so that the next valid timing is written in full
// even if it equals the previous one.
LStatus XDevCrtcKv5::Reset(int mode)
{
    if (mode != 0)
    {
        const SXInitRegister idle[] = {
            {Reg(sc_uiCRTC0_CTL), 0, 0xFFFFFFFF},          {Reg(sc_uiCRTC0_HBLANK), 0, 0xFFFFFFFF},
            {Reg(sc_uiCRTC0_HPARAM), 0, 0xFFFFFFFF},       {Reg(sc_uiCRTC0_HSYNC), 0, 0xFFFFFFFF},
            {Reg(sc_uiCRTC0_VBLANK), 0, 0xFFFFFFFF},       {Reg(sc_uiCRTC0_VPARAM), 0, 0xFFFFFFFF},
            {Reg(sc_uiCRTC0_VSYNC), 0, 0xFFFFFFFF},        {Reg(sc_uiCRTC0_VSYNCOFFSET), 0, 0xFFFFFFFF},
            {Reg(sc_uiCRTC0_VRESTARTLINE), 0, 0xFFFFFFFF}, {Reg(sc_uiCRTC0_INTERRUPT), 0, 0xFFFFFFFF},
            {Reg(sc_uiVMIX0_BORDERCOL), 0, 0xFFFFFFFF},
        };
        // The size is passed in bytes, not as a number of entries.
        XInitRegisterArray::WriteRegisters(Regs(), idle, sizeof(idle));
    }
    Disable();
    std::memset(&m_oVidParam, 0, sizeof(m_oVidParam));
    std::memset(&m_oActiveRegion, 0, sizeof(m_oActiveRegion));
    return LStatus_OK;
}

// Safe to repeat: a handler that is already enabled is skipped together with its signal. Handlers
// that were never registered are skipped as well.
LStatus XDevCrtcKv5::Enable()
{
    if (m_poInterruptMgr == nullptr)
        return LStatus_OK;
    // The signal is active before the handler can trigger it or a waiter
    // sees the handler enabled.
    if (m_bVBlankAdded && !m_oVBlankHandler.m_bIsEnabled.load())
    {
        m_poOs->Signal_Activate(m_poVBlankSignal);
        m_poInterruptMgr->EnableHandler(&m_oVBlankHandler);
    }
    if (m_bVSyncAdded && !m_oVSyncHandler.m_bIsEnabled.load())
    {
        m_poOs->Signal_Activate(m_poVSyncSignal);
        m_poInterruptMgr->EnableHandler(&m_oVSyncHandler);
    }
    return LStatus_OK;
}

// Goes in the reverse order of Enable: the handler is switched off first, so that no interrupt
// triggers a signal that has just been cancelled.
LStatus XDevCrtcKv5::Disable()
{
    if (m_poInterruptMgr == nullptr)
        return LStatus_OK;
    if (m_oVBlankHandler.m_bIsEnabled.load())
    {
        m_poInterruptMgr->DisableHandler(&m_oVBlankHandler);
        m_poOs->Signal_Cancel(m_poVBlankSignal);
    }
    if (m_oVSyncHandler.m_bIsEnabled.load())
    {
        m_poInterruptMgr->DisableHandler(&m_oVSyncHandler);
        m_poOs->Signal_Cancel(m_poVSyncSignal);
    }
    return LStatus_OK;
}

// Requires the edges in the order display end, blank start, sync start, sync end, blank end,
// total. Equal neighbours are allowed, so a porch of zero length passes. The check also catches
// unsigned underflow in the conversion: a blank start that wrapped to a huge value breaks the
// order.
bool XDevCrtcKv5::IsValidCrtcParam(const SCrtcParam& p)
{
    const bool horizontal = p.uiHDisplayEnd <= p.uiHBlankStart && p.uiHBlankStart <= p.uiHSyncStart &&
                            p.uiHSyncStart <= p.uiHSyncEnd && p.uiHSyncEnd <= p.uiHBlankEnd &&
                            p.uiHBlankEnd <= p.uiHTotal && p.uiHTotal <= sc_uiMaxHorizontal;
    const bool vertical = p.uiVDisplayEnd <= p.uiVBlankStart && p.uiVBlankStart <= p.uiVSyncStart &&
                          p.uiVSyncStart <= p.uiVSyncEnd && p.uiVSyncEnd <= p.uiVBlankEnd &&
                          p.uiVBlankEnd <= p.uiVTotal && p.uiVTotal <= sc_uiMaxVertical;
    return horizontal && vertical;
}

// Counts from the top left corner of the active region, not of the full picture, so the part left
// of or above the region ends up after blank end. With 1920 active, porches 88 and 148, sync 44
// and a region from 100 to 1820, display ends at 1720, blank runs from 1820 to 2100 and the total
// is 2200. The remaining 100 are the left border.
LStatus XDevCrtcKv5::ConvertVidParamToCrtcParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active,
                                                SCrtcParam& p) const
{
    if (!IsValidActiveRegion(active))
        return LStatus_INVALID_PARAM;
    const uint32_t interlaced = vidParam.uiFlags & LVideo_VidParamFlag_INTERLACED;
    // Number of fields per frame; it divides the picture lines below.
    const uint32_t r = interlaced ? 2 : 1;
    const uint32_t left = static_cast<uint32_t>(active.iLeft);
    const uint32_t top = static_cast<uint32_t>(active.iTop);
    const uint32_t right = static_cast<uint32_t>(active.iRight);
    const uint32_t bottom = static_cast<uint32_t>(active.iBottom);

    p.uiHTotal = vidParam.uiHActive + vidParam.uiHFrontPorch + vidParam.uiHSync + vidParam.uiHBackPorch;
    p.uiHDisplayEnd = right - left;
    p.uiHBlankStart = vidParam.uiHActive - left;
    p.uiHSyncStart = p.uiHBlankStart + vidParam.uiHFrontPorch;
    p.uiHSyncEnd = p.uiHSyncStart + vidParam.uiHSync;
    p.uiHBlankEnd = p.uiHSyncEnd + vidParam.uiHBackPorch;

    // Only the active lines are divided; porches and sync are already counted per field. An
    // interlaced timing with 1080 active lines, porches 2 and 15 and sync 5 gives 540 + 2 + 5 + 15
    // = 562.
    p.uiVTotal = vidParam.uiVActive / r + vidParam.uiVFrontPorch + vidParam.uiVSync + vidParam.uiVBackPorch;
    p.uiVDisplayEnd = (bottom - top) / r;
    p.uiVBlankStart = (vidParam.uiVActive - top) / r;
    p.uiVSyncStart = p.uiVBlankStart + vidParam.uiVFrontPorch;
    p.uiVSyncEnd = p.uiVSyncStart + vidParam.uiVSync;
    p.uiVBlankEnd = p.uiVBlankStart + vidParam.uiVFrontPorch + vidParam.uiVSync + vidParam.uiVBackPorch;
    p.uiInterlaced = interlaced ? 1 : 0;

    // A one-line region of an interlaced timing leaves no line per field; the
    // registers hold the value minus 1 and cannot express it.
    if (p.uiVDisplayEnd == 0 || !IsValidCrtcParam(p))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevCrtcKv5::ValidateVidParam(const tagLVideo_VidParam& vidParam) const
{
    // Without a region the whole active picture is used, starting at 0, 0.
    const tagLRECT32 full = {0, 0, static_cast<int32_t>(vidParam.uiHActive), static_cast<int32_t>(vidParam.uiVActive)};
    return ValidateVidParam(vidParam, full);
}

LStatus XDevCrtcKv5::ValidateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active) const
{
    SCrtcParam p;
    return ConvertVidParamToCrtcParam(vidParam, active, p) == LStatus_OK ? LStatus_OK : LStatus_INVALID_PARAM;
}

LStatus XDevCrtcKv5::SetVidParam(const tagLVideo_VidParam& vidParam)
{
    const tagLRECT32 full = {0, 0, static_cast<int32_t>(vidParam.uiHActive), static_cast<int32_t>(vidParam.uiVActive)};
    return SetVidParam(vidParam, full);
}

LStatus XDevCrtcKv5::SetVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& active)
{
    // Validation comes ahead of the cache comparison in ApplyVidParm. An all-zero timing and
    // region is thus refused, although it equals the cache after Reset.
    LStatus status = ValidateVidParam(vidParam, active);
    if (status != LStatus_OK)
        return status;
    return ApplyVidParm(vidParam, active);
}

// Writes the registers and updates the cache last, so a refused conversion leaves both registers
// and cache as they were.
LStatus XDevCrtcKv5::ApplyVidParm(const tagLVideo_VidParam& vidParam, const tagLRECT32& active)
{
    // The whole structures are compared, so a change in a field that does not reach the registers,
    // such as a rate, still causes a full rewrite.
    if (std::memcmp(&vidParam, &m_oVidParam, sizeof(vidParam)) == 0 &&
        std::memcmp(&active, &m_oActiveRegion, sizeof(active)) == 0)
    {
        return LStatus_OK;
    }
    SCrtcParam p;
    if (ConvertVidParamToCrtcParam(vidParam, active, p) != LStatus_OK)
        return LStatus_INVALID_PARAM;

    XRegAccess& regs = Regs();
    // The fields hold the last counter value rather than the length, hence the minus 1 here and
    // the plus 1 in ReadCrtcParam.
    regs.Write(Reg(sc_uiCRTC0_HPARAM), PackH(p.uiHTotal - 1, p.uiHDisplayEnd - 1));
    regs.Write(Reg(sc_uiCRTC0_HBLANK), PackH(p.uiHBlankStart - 1, p.uiHBlankEnd - 1));
    regs.Write(Reg(sc_uiCRTC0_HSYNC), PackH(p.uiHSyncStart - 1, p.uiHSyncEnd - 1));
    regs.Write(Reg(sc_uiCRTC0_VPARAM), PackV(p.uiVTotal - 1, p.uiVDisplayEnd - 1));
    regs.Write(Reg(sc_uiCRTC0_VBLANK), PackV(p.uiVBlankStart - 1, p.uiVBlankEnd - 1));
    regs.Write(Reg(sc_uiCRTC0_VSYNC), PackV(p.uiVSyncStart - 1, p.uiVSyncEnd - 1));
    // The last line of the frame or field, 1124 for a total of 1125.
    regs.Write(Reg(sc_uiCRTC0_VRESTARTLINE), (p.uiVTotal - 1) & sc_uiVMask);
    // Interlaced timings shift the vertical sync by about half a line. With sync start 2008 and
    // both blank end and total at 2200, this is 2007 / 2 = 1003. Progressive timings use 0.
    const uint32_t vsyncOffset =
        p.uiInterlaced ? ((p.uiHSyncStart + p.uiHTotal - 1 - p.uiHBlankEnd) >> 1) & sc_uiHMask : 0;
    regs.Write(Reg(sc_uiCRTC0_VSYNCOFFSET), vsyncOffset);
    unsigned int ctl = 0;
    regs.Read(Reg(sc_uiCRTC0_CTL), ctl);
    // Read, changed and written back because the same register holds the preload enables, which
    // must survive a timing change.
    ctl = (ctl & ~sc_uiCtlInterlaceEn) | (p.uiInterlaced ? sc_uiCtlInterlaceEn : 0) | sc_uiCtlVCountChgSel;
    regs.Write(Reg(sc_uiCRTC0_CTL), ctl);
    // The line number goes in without the minus 1: for a sync start of 1084 this field is 1084
    // while the VSYNC register holds 1083.
    regs.Write(Reg(sc_uiCRTC0_INTERRUPT), (p.uiVSyncStart & sc_uiVMask) << 16);

    m_oVidParam = vidParam;
    m_oActiveRegion = active;
    return LStatus_OK;
}

// Returns the cached timing, which is all zero after Reset. ReadVidParamFromHardware asks the
// registers instead.
LStatus XDevCrtcKv5::GetVidParam(tagLVideo_VidParam& vidParam) const
{
    vidParam = m_oVidParam;
    return LStatus_OK;
}

LStatus XDevCrtcKv5::ValidateActiveRegion(const tagLRECT32& active) const
{
    return IsRectInVidParm(m_oVidParam, active) ? LStatus_OK : LStatus_INVALID_PARAM;
}

// Keeps the cached timing and changes the region only. Any refusal is reported as LStatus_FAIL,
// unlike ValidateActiveRegion, which returns LStatus_INVALID_PARAM.
LStatus XDevCrtcKv5::SetActiveRegion(const tagLRECT32& active)
{
    if (!IsRectInVidParm(m_oVidParam, active))
        return LStatus_FAIL;
    // A region inside the timing can still be refused (one line of an
    // interlaced timing); that is not reported as success.
    const tagLVideo_VidParam vidParam = m_oVidParam;
    return ApplyVidParm(vidParam, active) == LStatus_OK ? LStatus_OK : LStatus_FAIL;
}

LStatus XDevCrtcKv5::GetActiveRegion(tagLRECT32& active) const
{
    active = m_oActiveRegion;
    return LStatus_OK;
}

// Adds back the 1 that ApplyVidParm took off. The values are therefore never 0, which keeps the
// totals valid as divisors in Wrap. Cleared registers read as 1 throughout and pass
// IsValidCrtcParam.
void XDevCrtcKv5::ReadCrtcParam(SCrtcParam& p) const
{
    XRegAccess& regs = Regs();
    unsigned int hparam = 0, hblank = 0, hsync = 0, vparam = 0, vblank = 0, vsync = 0, ctl = 0;
    regs.Read(Reg(sc_uiCRTC0_HPARAM), hparam);
    regs.Read(Reg(sc_uiCRTC0_HBLANK), hblank);
    regs.Read(Reg(sc_uiCRTC0_HSYNC), hsync);
    regs.Read(Reg(sc_uiCRTC0_VPARAM), vparam);
    regs.Read(Reg(sc_uiCRTC0_VBLANK), vblank);
    regs.Read(Reg(sc_uiCRTC0_VSYNC), vsync);
    regs.Read(Reg(sc_uiCRTC0_CTL), ctl);
    p.uiHTotal = (hparam & sc_uiHMask) + 1;
    p.uiHDisplayEnd = (hparam >> 16 & sc_uiHMask) + 1;
    p.uiHBlankStart = (hblank & sc_uiHMask) + 1;
    p.uiHBlankEnd = (hblank >> 16 & sc_uiHMask) + 1;
    p.uiHSyncStart = (hsync & sc_uiHMask) + 1;
    p.uiHSyncEnd = (hsync >> 16 & sc_uiHMask) + 1;
    p.uiVTotal = (vparam & sc_uiVMask) + 1;
    p.uiVDisplayEnd = (vparam >> 16 & sc_uiVMask) + 1;
    p.uiVBlankStart = (vblank & sc_uiVMask) + 1;
    p.uiVBlankEnd = (vblank >> 16 & sc_uiVMask) + 1;
    p.uiVSyncStart = (vsync & sc_uiVMask) + 1;
    p.uiVSyncEnd = (vsync >> 16 & sc_uiVMask) + 1;
    p.uiInterlaced = ctl & sc_uiCtlInterlaceEn ? 1 : 0;
}

LStatus XDevCrtcKv5::ReadVidParamFromHardware(tagLVideo_VidParam& vidParam) const
{
    tagLRECT32 discarded;
    return ReadVidParamFromHardware(vidParam, discarded);
}

// Reverses ConvertVidParamToCrtcParam. If the edges are out of order, it returns before writing to
// either output.
LStatus XDevCrtcKv5::ReadVidParamFromHardware(tagLVideo_VidParam& vidParam, tagLRECT32& active) const
{
    SCrtcParam p;
    ReadCrtcParam(p);
    if (!IsValidCrtcParam(p))
        return LStatus_INVALID_PARAM;
    const uint32_t r = p.uiInterlaced ? 2 : 1;

    // The left border is what remains after blank end: total 2200 and blank end 2100 give 100.
    active.iLeft = static_cast<int32_t>(p.uiHTotal - p.uiHBlankEnd);
    active.iRight = active.iLeft + static_cast<int32_t>(p.uiHDisplayEnd);
    // Blank start counts from the region, so the border is added back: 2200 + 1820 - 2100 = 1920.
    vidParam.uiHActive = p.uiHTotal + p.uiHBlankStart - p.uiHBlankEnd;
    vidParam.uiHFrontPorch = p.uiHSyncStart - p.uiHBlankStart;
    vidParam.uiHSync = p.uiHSyncEnd - p.uiHSyncStart;
    vidParam.uiHBackPorch = p.uiHBlankEnd - p.uiHSyncEnd;

    active.iTop = static_cast<int32_t>((p.uiVTotal - p.uiVBlankEnd) * r);
    active.iBottom = active.iTop + static_cast<int32_t>(p.uiVDisplayEnd * r);
    // Field lines are doubled to frame lines. The halving on the way in dropped an odd line, so
    // 1081 active lines with the region at the top read back as 1080.
    vidParam.uiVActive = (p.uiVTotal + p.uiVBlankStart - p.uiVBlankEnd) * r;
    vidParam.uiVFrontPorch = p.uiVSyncStart - p.uiVBlankStart;
    vidParam.uiVSync = p.uiVSyncEnd - p.uiVSyncStart;
    vidParam.uiVBackPorch = p.uiVBlankEnd - p.uiVSyncEnd;

    const uint32_t interlaced = LVideo_VidParamFlag_INTERLACED;
    // Only the interlace flag is replaced; the other flags stay as the caller passed them in, so
    // the caller must initialise them. The rates cannot be derived from these registers and are
    // set to 0.
    vidParam.uiFlags = (vidParam.uiFlags & ~interlaced) | (p.uiInterlaced ? interlaced : 0u);
    vidParam.uiVRateHz = 0;
    vidParam.uiHRateKHz = 0;
    vidParam.uiPixelClockKHz = 0;
    return LStatus_OK;
}

// Turns an edge and a signed offset into a position within the line, using the timing currently in
// the registers. With sync start 2008, edge 1 and offset -10 give 1998. An unknown edge counts
// from 0.
unsigned int XDevCrtcKv5::GetHSignalCount(ECountId edge, int offset) const
{
    SCrtcParam p;
    ReadCrtcParam(p);
    uint32_t base = 0;
    switch (static_cast<int32_t>(edge))
    {
        case 1:
            base = p.uiHSyncStart;
            break;
        case 2:
            base = p.uiHSyncEnd;
            break;
        case 3:
            base = p.uiHBlankStart;
            break;
        case 4:
            base = p.uiHBlankEnd;
            break;
        case 5:
            // The total stands for the last position of the line, so an offset of 1 wraps to 0.
            base = p.uiHTotal - 1;
            break;
        default:
            base = 0;
            break;
    }
    return Wrap(base, offset, p.uiHTotal);
}

unsigned int XDevCrtcKv5::GetVSignalCount(ECountId edge, int offset) const
{
    // The vertical edges are the register fields themselves, not the values + 1.
    SCrtcParam p;
    ReadCrtcParam(p);
    uint32_t base = 0;
    switch (static_cast<int32_t>(edge))
    {
        case 1:
            base = p.uiVSyncStart - 1;
            break;
        case 2:
            base = p.uiVSyncEnd - 1;
            break;
        case 3:
            base = p.uiVBlankStart - 1;
            break;
        case 4:
            base = p.uiVBlankEnd - 1;
            break;
        case 5:
            base = p.uiVTotal - 1;
            break;
        default:
            base = 0;
            break;
    }
    return Wrap(base, offset, p.uiVTotal);
}

// The position is computed from the present timing and stored as plain numbers, so it does not
// follow a later timing change; call this again after one.
LStatus XDevCrtcKv5::EnablePreload(ECountId hEdge, int hOffset, ECountId vEdge, int vOffset)
{
    const unsigned int h = GetHSignalCount(hEdge, hOffset);
    const unsigned int v = GetVSignalCount(vEdge, vOffset);
    XRegAccess& regs = Regs();
    unsigned int ctl = 0;
    regs.Read(Reg(sc_uiCRTC0_CTL), ctl);
    // The position is written before the enable bits, so that preload never starts from an old
    // value.
    regs.Write(Reg(sc_uiCRTC0_PRELOAD), (h & sc_uiHMask) | (v & sc_uiVMask) << 16);
    regs.Write(Reg(sc_uiCRTC0_CTL), ctl | sc_uiCtlHPreloadEn | sc_uiCtlVPreloadEn);
    return LStatus_OK;
}

LStatus XDevCrtcKv5::DisablePreload()
{
    XRegAccess& regs = Regs();
    unsigned int ctl = 0;
    regs.Read(Reg(sc_uiCRTC0_CTL), ctl);
    regs.Write(Reg(sc_uiCRTC0_PRELOAD), 0u);
    regs.Write(Reg(sc_uiCRTC0_CTL), ctl & ~(sc_uiCtlHPreloadEn | sc_uiCtlVPreloadEn));
    return LStatus_OK;
}

LStatus XDevCrtcKv5::WaitOn(const XInterruptHandler& handler, SHSignal* signal, unsigned int timeoutMs) const
{
    // Fails at once when the handler is off, since nothing would trigger the signal and the caller
    // would only sit out the timeout.
    if (signal == nullptr || !handler.m_bIsEnabled.load())
        return LStatus_FAIL;
    return m_poOs->Signal_Wait(signal, timeoutMs, 0);
}

LStatus XDevCrtcKv5::WaitForVerticalBlank(unsigned int timeoutMs) const
{
    return WaitOn(m_oVBlankHandler, m_poVBlankSignal, timeoutMs);
}

LStatus XDevCrtcKv5::WaitForVSync(unsigned int timeoutMs) const
{
    return WaitOn(m_oVSyncHandler, m_poVSyncSignal, timeoutMs);
}

// Waits by polling the line counter, without interrupts or signals. It adds up the lines passed
// since the start instead of looking for the exact target line, so a line skipped between two
// reads does not matter.
LStatus XDevCrtcKv5::ActiveWaitForVertical(ECountId vEdge, int offset)
{
    unsigned int vparam = 0;
    Regs().Read(Reg(sc_uiCRTC0_VPARAM), vparam);
    const uint32_t total = (vparam & sc_uiVMask) + 1;
    const uint32_t target = GetVSignalCount(vEdge, offset);
    // GetVSignalCount reads the total again, so this can only happen if the timing changed between
    // the two reads.
    if (target >= total)
        return LStatus_FAIL;

    unsigned int start = 0;
    LStatus status = GetVCount(start);
    if (status != LStatus_OK)
        return status;
    // Starting on the target line means waiting for its next occurrence, a full total away.
    // Otherwise the distance may cross the end: from 1100 to 10 with a total of 1125 it is 35.
    uint32_t distance = total;
    if (target > start)
        distance = target - start;
    else if (target < start)
        distance = total - start + target;

    uint32_t travelled = 0;
    unsigned int last = start;
    unsigned int unchanged = 0;
    for (unsigned int reads = 0; reads < sc_uiMaxReads; ++reads)
    {
        unsigned int line = 0;
        status = GetVCount(line);
        if (status != LStatus_OK)
            return status;
        if (line == last)
        {
            // A counter that stands still for this many reads in a row is taken as stopped, and
            // the wait ends early.
            if (++unchanged >= sc_uiMaxUnchangedReads)
                return LStatus_FAIL;
            continue;
        }
        unchanged = 0;
        // A smaller line number means the counter wrapped: from 1120 to 3 with a total of 1125 is
        // 8 lines. This holds only while reads come less than one full total apart.
        travelled += line > last ? line - last : line + total - last;
        last = line;
        if (travelled >= distance)
            return LStatus_OK;
    }
    return LStatus_FAIL;
}

// Sets the reset source and clock for this display, pulses the soft reset bit, and then turns one
// clock output off. DEM_VIDRSTCTL has a field per display, so it is read and merged to keep the
// settings of the others.
LStatus XDevCrtcKv5::SendSoftVidReset()
{
    XRegAccess& regs = Regs();
    unsigned int clock = 0, reset = 0;
    regs.Read(sc_uiDEM_PIX0CLKCTL + 4 * m_uiIndex, clock);
    regs.Read(sc_uiDEM_VIDRSTCTL, reset);

    reset = (reset & ~sc_uiGeneratedVid0RstSelMask) | 0xFu << sc_uiGeneratedVid0RstSelShift;
    if (VLN_ASSERT(m_uiIndex < sc_uiNbOfDisplays))
    {
        // A display has five bits here: the select value in the lower three and the mode from bit
        // 3. Both together are 0xC, which for index 2 is shifted by 10 and becomes 0x3000.
        const unsigned int shift = 5 * m_uiIndex;
        reset = (reset & ~(0x1Fu << shift)) | (sc_uiCrtcResetSelect | sc_uiCrtcResetMode << 3) << shift;
    }
    regs.Write(sc_uiDEM_VIDRSTCTL, reset);

    unsigned int clkSel = 0;
    regs.Read(sc_uiDEM_VIDCLKSEL, clkSel);
    // Passes the divider of this display's pixel clock on to the clock output: 0x60 in the clock
    // register means divider 3, written as 0x30.
    const uint32_t divSel = clock >> sc_uiPixClkDivSelShift & sc_uiPixClkDivSelMask;
    // Only bits 1-3 survive, so both output disable bits, 0 and 8, are cleared before the pulse.
    clkSel = (clkSel & sc_uiVidClkSelKeptBits) | divSel << sc_uiVid0ClkOutSelShift;
    regs.Write(sc_uiDEM_VIDCLKSEL, clkSel);

    unsigned int ctl = 0;
    regs.Read(sc_uiDEM_CTL, ctl);
    // Clearing the bit first guarantees a rising edge even if it was already set.
    regs.Write(sc_uiDEM_CTL, ctl & ~sc_uiSoftVidRst);
    regs.Write(sc_uiDEM_CTL, ctl | sc_uiSoftVidRst);
    OsServices::WaitMicroSeconds(sc_uiSoftResetPulseUs);
    regs.Write(sc_uiDEM_CTL, ctl & ~sc_uiSoftVidRst);

    // The register is read again so that the selection made above is kept while the disable bit is
    // added.
    regs.Read(sc_uiDEM_VIDCLKSEL, clkSel);
    regs.Write(sc_uiDEM_VIDCLKSEL, clkSel | sc_uiVid1ClkOutDis);
    return LStatus_OK;
}

LStatus XDevCrtcKv5::GetVCount(unsigned int& line) const
{
    unsigned int value = 0;
    Regs().Read(Reg(sc_uiCRTC0_VCOUNT), value);
    line = value & sc_uiVMask;
    return LStatus_OK;
}

LStatus XDevCrtcKv5::GetBorderColor(tagLVideoOut_Color1024& color, int& forced) const
{
    unsigned int value = 0;
    Regs().Read(Reg(sc_uiVMIX0_BORDERCOL), value);
    const uint32_t bits = value & sc_uiBorderColorMask;
    // The colour is copied as raw bits. Together with the copy in SetBorderColor, this relies on
    // the structure being exactly 32 bits wide.
    std::memcpy(&color, &bits, sizeof(color));
    forced = value & sc_uiForcedBorder ? 1 : 0;
    return LStatus_OK;
}

LStatus XDevCrtcKv5::SetBorderColor(const tagLVideoOut_Color1024& color, int forced)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &color, sizeof(bits));
    XRegAccess& regs = Regs();
    unsigned int value = 0;
    regs.Read(Reg(sc_uiVMIX0_BORDERCOL), value);
    // Every bit of the register is one of the two fields or the reserved bit 31.
    value = (bits & sc_uiBorderColorMask) | (forced != 0 ? sc_uiForcedBorder : 0);
    regs.Write(Reg(sc_uiVMIX0_BORDERCOL), value);
    return LStatus_OK;
}

// Interrupt callback; the user object is the this pointer given to the handler in the constructor.
// It only triggers the signal and leaves the work to the thread that waits on it.
int32_t XDevCrtcKv5::OnVerticalBlank(XInterruptHandler& handler)
{
    XDevCrtcKv5* self = static_cast<XDevCrtcKv5*>(handler.m_pvUserObject);
    self->m_poOs->Signal_Trigger(self->m_poVBlankSignal);
    return 1;
}

int32_t XDevCrtcKv5::OnVSync(XInterruptHandler& handler)
{
    XDevCrtcKv5* self = static_cast<XDevCrtcKv5*>(handler.m_pvUserObject);
    self->m_poOs->Signal_Trigger(self->m_poVSyncSignal);
    return 1;
}
