/*
 * Drives the primary surface of one display: it programs pixel format, pitch, address and source
 * rectangle, and turns field and flip interrupts into counters, signals and flip notifications.
 * InitSurface stores the video parameters that later SetSurface and SetDisplay calls work with,
 * and Enable then restarts the counters, starts the fetch and opens the handlers. The interrupt
 * callbacks compare hardware counts with the last seen ones under a spin lock, so a repeated
 * interrupt is dropped. Disable, Reset and the destructor close the handlers before the state
 * those callbacks use is cleared or destroyed.
 */
#include "XDevCrtcRequesterKv5.h"

#include "VlnAssert.h"
#include "XBuffer.h"
#include "XCounterMgr.h"
#include "XCountersVidAccess.h"
#include "XDevFpgaIoMngt.h"
#include "XHwAccess.h"
#include "XInitRegisterArray.h"
#include "XInterruptMgr.h"
#include "XKv5Regs.h"
#include "XKv5SurfaceAddress.h"
#include "XTracesReg.h"
#include "XVidParamFlags.h"

namespace
{
// Primary surface fetch of display 0; display n at + 0x400 * n.
constexpr unsigned int sc_uiPriHSrcSt = 0x1008;
constexpr unsigned int sc_uiPriHSrcEnd = 0x100C;
constexpr unsigned int sc_uiPriHSrcLst = 0x1010;
constexpr unsigned int sc_uiPriVSrcSt = 0x1014;
constexpr unsigned int sc_uiPriVSrcEnd = 0x1018;
constexpr unsigned int sc_uiPriFlipCnt = 0x1028;

// PRI0_CTL fields.
constexpr uint32_t sc_uiPrien = 1u << 0;
constexpr uint32_t sc_uiPribwen = 1u << 1;
constexpr uint32_t sc_uiPriblanken = 1u << 2;
constexpr uint32_t sc_uiPrirdburstlengthShift = 3;
constexpr uint32_t sc_uiPrirdburstlengthMask = 3u << 3;
constexpr uint32_t sc_uiPribufselupdMask = 3u << 7;
constexpr uint32_t sc_uiPridoublepitch = 1u << 12;
constexpr uint32_t sc_uiPrilutbypass = 1u << 14;
constexpr uint32_t sc_uiPrifieldlonger = 1u << 18;
constexpr uint32_t sc_uiPricolorexpdis = 1u << 22;
constexpr uint32_t sc_uiPrirdformatShift = 23;
// Nine bits from bit 23 up to bit 31, so a read format fills the top of the register: 0x130 << 23
// gives 0x98000000.
constexpr uint32_t sc_uiPrirdformatMask = 0x1FFu << 23;

// PRI0_CTL2 fields.
constexpr uint32_t sc_uiPri444to422en = 1u << 2;
constexpr uint32_t sc_uiPrisrfyuven = 1u << 5;
constexpr uint32_t sc_uiPribufselMask = 3u << 8;
constexpr uint32_t sc_uiPriAlignSelMask = 0xFu << 16;

// PRI0_SRFCTL fields.
constexpr uint32_t sc_uiPrisrfpitchMask = 0xFFFFu;
constexpr uint32_t sc_uiPrisrfborder = 1u << 16;
constexpr uint32_t sc_uiPrisrfformatShift = 17;
constexpr uint32_t sc_uiPrisrfformatMask = 0x1FFu << 17;
constexpr uint32_t sc_uiPrisrfmodeShift = 28;
constexpr uint32_t sc_uiPrisrfmodeMask = 0xFu << 28;
constexpr uint32_t sc_uiPrisrfmodeTiled = 8;

// Three fields after the origin are published as 48, which leaves the values 49 to 63 free between
// that field and the next.
constexpr uint32_t sc_uiFieldCounterStep = 16; // room for the sub-fields

// Searched from top to bottom by GetSurfFormat. The read and surface codes are the same in each
// row except the last, where the fetch and the surface use different codes.
const XDevCrtcRequesterKv5::SSurfFormat sc_aoSurfFormats[] = {
    {4, 0x008, 0x008, 0, 0},         // R8_UNORM
    {29, 0x0C0, 0x0C0, 0, 0},        // B5G6R5_UNORM
    {30, 0x0C4, 0x0C4, 0, 0},        // B5G5R5A1_UNORM
    {52, 0x120, 0x120, 0, 0},        // R8G8B8A8_UNORM
    {54, 0x130, 0x130, 0, 0},        // B8G8R8A8_UNORM
    {56, 0x142, 0x142, 1, 0},        // B8R8G8A8_UNORM
    {57, 0x141, 0x141, 0, 0},        // R10G10B10A2_UNORM
    {61, 0x148, 0x148, 0, 0},        // B10G10R10A2_UNORM
    {0x2000025, 0x0E0, 0x0E4, 1, 1}, // G8R8_G8B8_UNORM, read as R8G8_B8G8_UNORM
};

struct SAlignmentMask
{
    uint32_t uiFormat;
    uint32_t uiMask;
};
// The masks clear the low 8, 9 or 10 address bits for formats of 1, 2 or 4 bytes per pixel, which
// is 256 pixels in each case. With format 4, address 0x12345 becomes 0x12300.
const SAlignmentMask sc_aoAlignmentMasks[] = {
    {4, 0xFFFFFF00}, {29, 0xFFFFFE00}, {30, 0xFFFFFE00}, {54, 0xFFFFFC00}, {56, 0xFFFFFC00}, {61, 0xFFFFFC00},
};

using XVidParamFlags::IsInterlaced;
} // namespace

// A failed step clears m_bIsValid and leaves the later members null or false. The destructor
// relies on exactly these values to know what there is to undo.
XDevCrtcRequesterKv5::XDevCrtcRequesterKv5(XServices& services, XDevCoreInit& coreInit, unsigned int displayIndex,
                                           XDevFpgaIoMngt* ioMngt)
    : XDevCrtcRequester(displayIndex), m_roServices(services), m_roOs(*services.m_poServicesCore->m_poOs),
      m_poInterruptMgr(services.m_poInterruptMgr), m_roCoreInit(coreInit), m_poIoMngt(ioMngt), m_poSpinLock(nullptr),
      m_uiLastPitch(0), m_oDisplay(), m_oVidParam(),
      m_oCounters(*services.m_poCounterMgr, 1, 0, sc_uiCounterRingLength), m_poFieldSignal(nullptr),
      m_poFlipSignal(nullptr), m_oFieldHandler(&XDevCrtcRequesterKv5::ReceiveFieldInterrupt, this,
                                               XInterruptHandler::eCrtcField, displayIndex, 0),
      m_oFlipHandler(&XDevCrtcRequesterKv5::ReceiveFlipInterrupt, this, XInterruptHandler::ePrimaryFlip, displayIndex,
                     0),
      m_oFlipNotification(m_roOs, m_poSpinLock), m_uiFieldCntOrigin(0), m_uiLastFieldCnt(0), m_uiLastFlipCnt(0),
      m_bFieldHandlerAdded(false),
      m_bFlipHandlerAdded(false)
{
    m_roOs.SpinLock_Create(m_poSpinLock);
    if (!VLN_ASSERT(m_oCounters.IsValid()) || !VLN_ASSERT(displayIndex < sc_uiNbOfDisplays))
    {
        m_bIsValid = 0;
        return;
    }
    // The second signal is not created when the first one fails, so its pointer stays null and is
    // skipped on destruction.
    if (!m_roOs.Signal_Create(m_poFieldSignal) || !m_roOs.Signal_Create(m_poFlipSignal))
    {
        m_bIsValid = 0;
        return;
    }
    // Waits fail until Enable.
    m_roOs.Signal_Cancel(m_poFieldSignal);
    m_roOs.Signal_Cancel(m_poFlipSignal);

    if (!VLN_ASSERT(m_poInterruptMgr != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    m_bFieldHandlerAdded = VLN_ASSERT(m_poInterruptMgr->AddHandler(&m_oFieldHandler) == LStatus_OK);
    // The flip handler is registered only after the field handler was accepted. Each flag records
    // its own registration, so a half finished pair can still be removed correctly.
    m_bFlipHandlerAdded =
        m_bFieldHandlerAdded && VLN_ASSERT(m_poInterruptMgr->AddHandler(&m_oFlipHandler) == LStatus_OK);
    if (!m_bFieldHandlerAdded || !m_bFlipHandlerAdded)
        m_bIsValid = 0;
}

XDevCrtcRequesterKv5::~XDevCrtcRequesterKv5()
{
    // Disabled first, so that no callback runs on this object once it is gone.
    DisableHandlers();
    // The flags also protect the manager pointer: with a null interrupt manager neither flag was
    // ever set, so it is not dereferenced here. Signals and lock go last because the callbacks use
    // them.
    if (m_bFlipHandlerAdded)
        m_poInterruptMgr->RemoveHandler(&m_oFlipHandler);
    if (m_bFieldHandlerAdded)
        m_poInterruptMgr->RemoveHandler(&m_oFieldHandler);
    if (m_poFlipSignal != nullptr)
        m_roOs.Signal_Destroy(m_poFlipSignal);
    if (m_poFieldSignal != nullptr)
        m_roOs.Signal_Destroy(m_poFieldSignal);
    if (m_poSpinLock != nullptr)
        m_roOs.SpinLock_Destroy(m_poSpinLock);
}

XRegAccess& XDevCrtcRequesterKv5::Regs() const
{
    return *m_roServices.m_poServicesCore->m_poTracesReg;
}

// Leaves out untouched when the format is unknown, so callers must test the result before reading
// it.
bool XDevCrtcRequesterKv5::GetSurfFormat(tagLPixelFormat format, SSurfFormat& out)
{
    for (const SSurfFormat& entry : sc_aoSurfFormats)
    {
        if (entry.uiFormat == static_cast<uint32_t>(format))
        {
            out = entry;
            return true;
        }
    }
    return false;
}

// For an unknown format the mask is still set, to all ones, so applying it leaves an address
// unchanged even if the status is ignored.
LStatus XDevCrtcRequesterKv5::GetAddressAlignmentMask(tagLPixelFormat format, uint32_t& mask)
{
    for (const SAlignmentMask& entry : sc_aoAlignmentMasks)
    {
        if (entry.uiFormat == static_cast<uint32_t>(format))
        {
            mask = entry.uiMask;
            return LStatus_OK;
        }
    }
    mask = 0xFFFFFFFF;
    return LStatus_INVALID_PARAM;
}

// Accepts five formats, fewer than GetSurfFormat knows. ValidateSurface goes by the larger table,
// so a format refused here, such as 52, can still pass there.
LStatus XDevCrtcRequesterKv5::Validate(tagLPixelFormat format) const
{
    switch (static_cast<uint32_t>(format))
    {
        case 4:
        case 29:
        case 30:
        case 54:
        case 61:
            return LStatus_OK;
        default:
            return LStatus_INVALID_PARAM;
    }
}

LStatus XDevCrtcRequesterKv5::Validate(const tagLVideo_VidParam&) const
{
    return LStatus_OK;
}

LStatus XDevCrtcRequesterKv5::ValidateSurface(const XBuffer& surface, const tagLVideo_VidParam&) const
{
    if (!VLN_ASSERT(surface.m_uiPlaneCount == 1))
        return LStatus_INVALID_PARAM;
    SSurfFormat format;
    // The plane count was checked first because only plane 0 is looked at. An address equal to
    // sc_ullMaxAddress is still accepted, as in SetSurface.
    if (surface.m_aoPlanes[0].m_uiAddress > sc_ullMaxAddress || !GetSurfFormat(surface.m_eFormat, format))
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevCrtcRequesterKv5::ValidateDisplay(const tagLRECT32& display, const tagLVideo_VidParam&) const
{
    return ValidateDisplayLimits(display);
}

// Only an unknown format is refused before registers change. Plane count and address are checked
// later by SetSurface, when the control registers are already written, so a failure status does
// not mean that the hardware was left alone.
LStatus XDevCrtcRequesterKv5::InitSurface(const XBuffer& surface, const tagLVideo_VidParam& vidParam)
{
    SSurfFormat format;
    if (!GetSurfFormat(surface.m_eFormat, format))
        return LStatus_INVALID_PARAM;

    XRegAccess& regs = Regs();
    unsigned int ctl = 0, ctl2 = 0, srfCtl = 0;
    regs.Read(Reg(sc_uiPriCtl), ctl);
    regs.Read(Reg(sc_uiPriCtl2), ctl2);
    regs.Read(Reg(sc_uiPriSrfCtl), srfCtl);

    // Read, modify, write: the enable bit is not in the cleared set, so a fetch that is already
    // running keeps running through a format change.
    ctl &= ~(sc_uiPribwen | sc_uiPriblanken | sc_uiPrirdburstlengthMask | sc_uiPribufselupdMask | sc_uiPridoublepitch |
             sc_uiPrirdformatMask);
    ctl |= (3u << sc_uiPrirdburstlengthShift) | sc_uiPrilutbypass | (format.uiReadFormat << sc_uiPrirdformatShift);
    if (format.bIsYuv)
        ctl |= sc_uiPricolorexpdis;

    ctl2 &= ~(sc_uiPribufselMask | sc_uiPriAlignSelMask | sc_uiPrisrfyuven | sc_uiPri444to422en);
    if (format.bIsYuv)
        ctl2 |= sc_uiPrisrfyuven;
    if (format.bIs422)
        ctl2 |= sc_uiPri444to422en;

    // The pitch bits are deliberately not cleared. SetSurface skips the pitch write when
    // m_uiLastPitch matches, so the register has to keep the pitch that was cached.
    srfCtl &= ~(sc_uiPrisrfborder | sc_uiPrisrfmodeMask | sc_uiPrisrfformatMask);
    // For format 54 the mode gives 0x80000000 and the surface format 0x130 << 17 gives 0x02600000,
    // together 0x82600000 above the pitch.
    srfCtl |= (sc_uiPrisrfmodeTiled << sc_uiPrisrfmodeShift) | (format.uiSurfFormat << sc_uiPrisrfformatShift);

    regs.Write(Reg(sc_uiPriCtl), ctl);
    regs.Write(Reg(sc_uiPriCtl2), ctl2);
    regs.Write(Reg(sc_uiPriSrfCtl), srfCtl);
    // Must be stored before the SetSurface calls below, because WriteForField receives m_oVidParam
    // along with the field.
    m_oVidParam = vidParam;

    if (m_poIoMngt != nullptr)
        m_poIoMngt->Enable();

    // Every field shows the buffer: an interlaced timing fetches its other
    // field from the second address register.
    LStatus status = SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, 1);
    if (LSUCCESS(status) && (vidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0)
        status = SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, 0);
    return status;
}

// Writes the address for one field, and the pitch only if it changed. The checks come before the
// first register access, so a refused surface changes nothing.
LStatus XDevCrtcRequesterKv5::SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field)
{
    if (!VLN_ASSERT(surface.m_uiPlaneCount == 1))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(flip == LVideoOut_FlipType_IMMEDIATE || flip == LVideoOut_FlipType_NEXT_FIELD_WAIT))
        return LStatus_INVALID_PARAM;
    const XPlane& plane = surface.m_aoPlanes[0];
    if (!VLN_ASSERT(plane.m_uiAddress <= sc_ullMaxAddress))
        return LStatus_INVALID_PARAM;

    const uint32_t address = XKv5SurfaceAddress::Encode(plane);
    XRegAccess& regs = Regs();
    // The cache is 0 after construction and Reset, so the first surface with a nonzero pitch
    // always reaches the register. The pitch is written before the address, so the new address is
    // not set while the old pitch is still in place.
    if (plane.m_uiPitch != m_uiLastPitch)
    {
        unsigned int srfCtl = 0;
        regs.Read(Reg(sc_uiPriSrfCtl), srfCtl);
        srfCtl = (srfCtl & ~sc_uiPrisrfpitchMask) | (plane.m_uiPitch & sc_uiPrisrfpitchMask);
        regs.Write(Reg(sc_uiPriSrfCtl), srfCtl);
    }

    XKv5SurfaceAddress::WriteForField(m_oVidParam, field, address, sc_uiPriSrfA1Addr, sc_uiPriSrfA2Addr,
                                      [&](unsigned int reg, uint32_t value) { regs.Write(Reg(reg), value); });
    m_uiLastPitch = plane.m_uiPitch;

    // The new address is already written at this point, so the result of the wait does not alter
    // the returned status. With the field handler disabled the wait returns at once.
    if (flip == LVideoOut_FlipType_NEXT_FIELD_WAIT)
        WaitForFieldStart(sc_uiFieldStartTimeoutMs);
    return LStatus_OK;
}

LStatus XDevCrtcRequesterKv5::SetSurface(const XBuffer& surface, LVideoOut_FlipType flip, int field,
                                         unsigned int counter, volatile unsigned int* notification)
{
    // The surface is always written with the immediate type, so the inner call never blocks; the
    // requested flip type goes to Show instead. The second callback returns the raw field
    // register, the same scale that UpdateCountersOnField passes to Deliver. Subtracting the
    // origin on one side only would break the comparison.
    return m_oFlipNotification.Show(
        flip, counter, notification, [&]() { return SetSurface(surface, LVideoOut_FlipType_IMMEDIATE, field); },
        [this]()
        {
            unsigned int fieldCnt = 0;
            Regs().Read(Reg(sc_uiPriFieldCnt), fieldCnt);
            return static_cast<uint64_t>(fieldCnt);
        });
}

LStatus XDevCrtcRequesterKv5::SetDisplay(const tagLRECT32& display)
{
    // An unchanged rectangle costs no register access. After Reset the cached one is all zero, so
    // an all zero rectangle also returns here, before validation.
    if (display.iLeft == m_oDisplay.iLeft && display.iTop == m_oDisplay.iTop && display.iRight == m_oDisplay.iRight &&
        display.iBottom == m_oDisplay.iBottom)
        return LStatus_OK;
    LStatus status = ValidateDisplay(display, m_oVidParam);
    if (status < 0)
        return status;

    XRegAccess& regs = Regs();
    const uint32_t left = static_cast<uint32_t>(display.iLeft) & 0xFFFF;
    // Right and bottom are exclusive in the rectangle but inclusive in the registers. For 0 to
    // 1920 by 0 to 1080 the ends are 1919 and 1079, written as 0x077F0000 and 0x437, since
    // horizontal values sit in the upper half.
    const uint32_t right = (static_cast<uint32_t>(display.iRight) - 1) & 0xFFFF;
    const uint32_t top = static_cast<uint32_t>(display.iTop) & 0xFFFF;
    const uint32_t bottom = (static_cast<uint32_t>(display.iBottom) - 1) & 0xFFFF;
    regs.Write(Reg(sc_uiPriHSrcSt), left << 16);
    regs.Write(Reg(sc_uiPriHSrcEnd), right << 16);
    regs.Write(Reg(sc_uiPriVSrcSt), top);
    regs.Write(Reg(sc_uiPriVSrcEnd), bottom);
    m_oDisplay = display;
    return LStatus_OK;
}

// The flip register can be set to zero, but the field register is shared, so its present value
// becomes the origin that later counts are measured from.
void XDevCrtcRequesterKv5::RestartCounters(bool withTimeStamp)
{
    XRegAccess& regs = Regs();
    // Under the lock, so that a callback compares the registers with the
    // counts of one side of the restart only.
    m_roOs.SpinLock_Lock(m_poSpinLock);
    regs.Write(Reg(sc_uiPriFlipCnt), 0u);
    m_uiLastFlipCnt = 0;
    // The overlay counts on the same field register: it is left running.
    unsigned int fieldCnt = 0;
    regs.Read(Reg(sc_uiPriFieldCnt), fieldCnt);
    m_uiFieldCntOrigin = fieldCnt;
    // Taking the present count as already seen makes an interrupt still pending for this field
    // count as late, so the first record after the restart belongs to a new field.
    m_uiLastFieldCnt = fieldCnt;
    m_roOs.SpinLock_Unlock(m_poSpinLock);

    XCountersVid::SCounterData record = {};
    // Without a requested or obtainable board time the first record carries time stamp 0.
    if (withTimeStamp && !m_oBoardTime.Seed(m_roServices.m_poCounterMgr, record.m_uiTimeStamp))
        record.m_uiTimeStamp = 0;
    m_oCounters.UpdateCounterData(record, 0);
}

LStatus XDevCrtcRequesterKv5::Enable()
{
    // Counters restart before the handlers open, so the first callback already finds the new
    // origin and a zeroed record to build on.
    RestartCounters(true);
    m_roCoreInit.PortArbitration(m_uiDisplayIndex, XDevCoreInit::ePortConfigDisplay);

    XRegAccess& regs = Regs();
    unsigned int ctl = 0;
    regs.Read(Reg(sc_uiPriCtl), ctl);
    regs.Write(Reg(sc_uiPriCtl), ctl | sc_uiPrien);

    EnableHandlers();
    return LStatus_OK;
}

LStatus XDevCrtcRequesterKv5::Disable()
{
    XRegAccess& regs = Regs();
    unsigned int ctl = 0;
    regs.Read(Reg(sc_uiPriCtl), ctl);
    regs.Write(Reg(sc_uiPriCtl), ctl & ~sc_uiPrien);
    m_roCoreInit.PortArbitration(m_uiDisplayIndex, XDevCoreInit::ePortConfigNone);
    DisableHandlers();
    // Cleared after the handlers are disabled, since Deliver is called from the field callback.
    m_oFlipNotification.Clear();
    return LStatus_OK;
}

// The handlers and cached state are reset for any flag; registers, port arbitration and counters
// only for a nonzero one.
LStatus XDevCrtcRequesterKv5::Reset(int flag)
{
    if (flag != 0)
    {
        const SXInitRegister idle[] = {
            {Reg(sc_uiPriCtl), 0, 0xFFFFFFFF},     {Reg(sc_uiPriSrfCtl), 0, 0xFFFFFFFF},
            {Reg(sc_uiPriCtl2), 0, 0xFFFFFFFF},    {Reg(sc_uiPriHSrcSt), 0, 0xFFFFFFFF},
            {Reg(sc_uiPriHSrcEnd), 0, 0xFFFFFFFF}, {Reg(sc_uiPriHSrcLst), 0, 0xFFFFFFFF},
            {Reg(sc_uiPriVSrcSt), 0, 0xFFFFFFFF},  {Reg(sc_uiPriVSrcEnd), 0, 0xFFFFFFFF},
        };
        XInitRegisterArray::WriteRegisters(Regs(), idle, sizeof(idle));
        m_roCoreInit.PortArbitration(m_uiDisplayIndex, XDevCoreInit::ePortConfigNone);
    }
    DisableHandlers();
    m_oFlipNotification.Clear();
    if (flag != 0)
        ResetCounters();
    // Forgetting the cached pitch and rectangle forces the next SetSurface and SetDisplay to write
    // their registers again, which matters because the registers may just have been zeroed.
    m_uiLastPitch = 0;
    m_oDisplay = tagLRECT32();
    m_oVidParam = tagLVideo_VidParam();
    return LStatus_OK;
}

LStatus XDevCrtcRequesterKv5::ResetCounters()
{
    RestartCounters(false);
    return LStatus_OK;
}

LStatus XDevCrtcRequesterKv5::GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& field) const
{
    return XCountersVidAccess::GetCounters(m_oCounters, fields, flips, time, field);
}

LStatus XDevCrtcRequesterKv5::GetFieldCounterLUID(uint64_t& luid) const
{
    return XCountersVidAccess::GetFieldCounterLUID(m_oCounters, luid);
}

LStatus XDevCrtcRequesterKv5::WaitForFieldStart(unsigned int timeoutMs) const
{
    // Tested first so that a caller does not wait for a field that no handler would announce. The
    // code differs from WaitForFlip, which returns LStatus_FAIL in the same state.
    if (!m_oFieldHandler.m_bIsEnabled.load())
        return LStatus_CANCELED;
    return m_roOs.Signal_Wait(m_poFieldSignal, timeoutMs, 0);
}

LStatus XDevCrtcRequesterKv5::WaitForFlip(unsigned int timeoutMs) const
{
    if (!m_oFlipHandler.m_bIsEnabled.load())
        return LStatus_FAIL;
    return m_roOs.Signal_Wait(m_poFlipSignal, timeoutMs, 0);
}

void XDevCrtcRequesterKv5::EnableHandlers()
{
    // Each signal is active before its handler can trigger it or a waiter
    // sees the handler enabled.
    if (m_bFieldHandlerAdded && !m_oFieldHandler.m_bIsEnabled.load())
    {
        m_roOs.Signal_Activate(m_poFieldSignal);
        m_poInterruptMgr->EnableHandler(&m_oFieldHandler);
    }
    if (m_bFlipHandlerAdded && !m_oFlipHandler.m_bIsEnabled.load())
    {
        m_roOs.Signal_Activate(m_poFlipSignal);
        m_poInterruptMgr->EnableHandler(&m_oFlipHandler);
    }
}

// Handler first, signal second: otherwise a callback could trigger a signal that was just
// cancelled. The cancel also ends waits of threads that passed the enabled test earlier. Handlers
// already disabled are skipped, so repeated calls do no harm.
void XDevCrtcRequesterKv5::DisableHandlers()
{
    if (m_bFieldHandlerAdded && m_oFieldHandler.m_bIsEnabled.load())
    {
        m_poInterruptMgr->DisableHandler(&m_oFieldHandler);
        m_roOs.Signal_Cancel(m_poFieldSignal);
    }
    if (m_bFlipHandlerAdded && m_oFlipHandler.m_bIsEnabled.load())
    {
        m_poInterruptMgr->DisableHandler(&m_oFlipHandler);
        m_roOs.Signal_Cancel(m_poFlipSignal);
    }
}

// Returns false for a late call, and then neither counters nor notifications are touched.
// Otherwise it publishes a new record built from the previous one and the hardware counts.
bool XDevCrtcRequesterKv5::UpdateCountersOnField()
{
    XCountersVid::SCounterData record = m_oCounters.GetCurrentCounterData();
    XRegAccess& regs = Regs();
    unsigned int ctl = 0, fieldCnt = 0, flipCnt = 0, timeStamp = 0;
    regs.Read(Reg(sc_uiPriCtl), ctl);

    m_roOs.SpinLock_Lock(m_poSpinLock);
    regs.Read(Reg(sc_uiPriFieldCnt), fieldCnt);
    // The count the last call (or the counter restart) saw: no field has
    // started since, this call is late for one already handled.
    const bool late = fieldCnt == m_uiLastFieldCnt;
    m_uiLastFieldCnt = fieldCnt;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    if (late)
        return false;

    regs.Read(Reg(sc_uiPriFlipCnt), flipCnt);
    regs.Read(Reg(sc_uiPriFieldTimestamp), timeStamp);

    // A progressive timing always reports 1; an interlaced one follows the field bit in the
    // control register read above.
    const uint32_t topField = !IsInterlaced(m_oVidParam) ? 1u : ((ctl & sc_uiPrifieldlonger) != 0 ? 1u : 0u);
    // The count comes from the register, not from adding one per interrupt, so missed interrupts
    // lose no fields: origin 100 and count 105 give 80 even if 104 was never seen. Unsigned
    // subtraction survives a register wrap: origin 0xFFFFFFFE and count 2 give 4 fields, or 64.
    const uint32_t fields = (static_cast<uint32_t>(fieldCnt) - m_uiFieldCntOrigin.load()) * sc_uiFieldCounterStep;
    record.m_uiWord0 = topField;
    // The scaled 32-bit value wraps after 2^28 fields, so it is combined with the previous counter
    // and not stored directly.
    record.m_uiCounter = XCountersVidAccess::Extend(record.m_uiCounter, fields);
    record.m_uiWord2 = XCountersVidAccess::Extend(record.m_uiWord2, flipCnt);
    record.m_uiTimeStamp = m_oBoardTime.Extend(timeStamp);
    m_oCounters.UpdateCounterData(record, 0);

    // Runs after the new record is published and with the spin lock released; the notification
    // object was constructed with that same lock.
    m_oFlipNotification.Deliver(fieldCnt);
    return true;
}

// Tells whether the flip count moved, not by how much. Going from 5 to 7 yields one true result,
// and the next call that still reads 7 yields false.
bool XDevCrtcRequesterKv5::TakeFlip()
{
    unsigned int flipCnt = 0;
    m_roOs.SpinLock_Lock(m_poSpinLock);
    Regs().Read(Reg(sc_uiPriFlipCnt), flipCnt);
    // Unchanged: no flip has completed since the last call (or the counter
    // restart), this call is late for one already handled.
    const bool late = flipCnt == m_uiLastFlipCnt;
    m_uiLastFlipCnt = flipCnt;
    m_roOs.SpinLock_Unlock(m_poSpinLock);
    return !late;
}

// Static entry point that finds its object through the handler's user pointer. Counters are
// updated before the signal is triggered, so a thread woken by it can read the record of the new
// field.
int32_t XDevCrtcRequesterKv5::ReceiveFieldInterrupt(XInterruptHandler& handler)
{
    XDevCrtcRequesterKv5* self = static_cast<XDevCrtcRequesterKv5*>(handler.m_pvUserObject);
    if (!self->UpdateCountersOnField())
        return 0;
    self->m_roOs.Signal_Trigger(self->m_poFieldSignal);
    return 1;
}

int32_t XDevCrtcRequesterKv5::ReceiveFlipInterrupt(XInterruptHandler& handler)
{
    XDevCrtcRequesterKv5* self = static_cast<XDevCrtcRequesterKv5*>(handler.m_pvUserObject);
    // Only a changed count wakes waiters. The flip total itself is published by the field
    // callback, so GetCounters may still show the old number when WaitForFlip returns.
    if (!self->TakeFlip())
        return 0;
    self->m_roOs.Signal_Trigger(self->m_poFlipSignal);
    return 1;
}
