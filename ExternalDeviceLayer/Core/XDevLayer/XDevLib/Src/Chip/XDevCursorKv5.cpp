/*
 * Drives the hardware cursor of one display through its registers. SetCursorShape copies the
 * pixels into a linear surface, programs its address and marks a shape as loaded; until then
 * SetCursorPosition and ShowCursor fail. UpdateVidParam supplies the active region that positions
 * are checked against and offset by. The last accepted position is kept, so that a new shape or
 * ShowCursor can write it again. The surface is reused from shape to shape, and Reset destroys it
 * only while m_bSurfaceFetched is 0.
 */
#include "XDevCursorKv5.h"

#include <cstring>

#include "VlnAssert.h"
#include "XBuffer.h"
#include "XBufferMgr.h"
#include "XInitRegisterArray.h"
#include "XKv5Enums.h"
#include "XKv5Regs.h"
#include "XServices.h"
#include "XServicesCore.h"
#include "XTracesReg.h"

namespace
{
// CUR0_CTL fields.
constexpr uint32_t sc_uiCurModeMask = 0x7u;
constexpr uint32_t sc_uiCurModeOff = 0;
constexpr uint32_t sc_uiCurModeShown = 5;
constexpr uint32_t sc_uiCurFieldPol = 1u << 3;
constexpr uint32_t sc_uiCurReqLowPri = 1u << 4;
constexpr uint32_t sc_uiCurLutAddrMask = 0x3u << 8;

constexpr uint32_t sc_uiPosMask = 0x7FFF;
constexpr uint32_t sc_uiPosXShift = 16;
// The surface address is split over two registers: bits 5 to 11 go to the offset register and the
// bits from 12 up to the base field, with the memory location above it from bit 28. Address
// 0x12345A0 gives offset 0x5A0 and base 0x1234.
constexpr uint32_t sc_uiSrfOffsetMask = 0xFE0;
constexpr uint32_t sc_uiSrfBaseMask = 0x0FFFFFFF;
constexpr uint32_t sc_uiSrfTypeShift = 28;
} // namespace

XDevCursorKv5::XDevCursorKv5(XServices& services, unsigned int displayIndex)
    : m_poBufferMgr(services.m_poBufferMgr), m_roRegs(*services.m_poServicesCore->m_poTracesReg),
      m_uiDisplayIndex(displayIndex), m_bShapeLoaded(0), m_bShown(0), m_bSurfaceFetched(0), m_uiWidth(0), m_uiHeight(0), m_uiHotSpotX(0),
      m_uiHotSpotY(0), m_uiPosX(0), m_uiPosY(0), m_oVidParam(), m_oActiveRegion(), m_poSurface(nullptr)
{
    if (m_uiDisplayIndex >= sc_uiNbDisplays)
        m_bIsValid = 0;
}

XDevCursorKv5::~XDevCursorKv5()
{
    DestroySurface();
}

void XDevCursorKv5::DestroySurface()
{
    if (m_poSurface != nullptr && m_poBufferMgr != nullptr)
        m_poBufferMgr->Destroy(m_poSurface);
    m_poSurface = nullptr;
}

LStatus XDevCursorKv5::Validate(const tagLVideoOut_CursorShape& shape) const
{
    // The >= also refuses an empty shape, since a hot spot of 0 is not below a width of 0. It
    // keeps the hot spot inside the shape, which SetCursorPosition relies on.
    if (shape.uiHotSpotX >= shape.uiWidth || shape.uiHotSpotY >= shape.uiHeight)
        return LStatus_INVALID_PARAM;
    if (shape.uiPitch != 0 && shape.uiPitch < shape.uiWidth)
        return LStatus_INVALID_PARAM;
    if (shape.uiWidth > sc_uiSize || shape.uiHeight > sc_uiSize || shape.puiPixels == nullptr)
        return LStatus_INVALID_PARAM;
    return LStatus_OK;
}

LStatus XDevCursorKv5::SetCursorShape(const tagLVideoOut_CursorShape& shape)
{
    LStatus status = Validate(shape);
    if (status != LStatus_OK)
        return status;

    // The full sc_uiSurfaceBytes is allocated whatever the size of the first shape, so a larger
    // one later needs no new surface.
    if (m_poSurface == nullptr)
    {
        if (!VLN_ASSERT(m_poBufferMgr != nullptr))
            return LStatus_OUT_OF_MEMORY;
        m_poSurface = m_poBufferMgr->CreateAsLinear(sc_uiSurfaceBytes, nullptr);
        if (!VLN_ASSERT(m_poSurface != nullptr))
            return LStatus_OUT_OF_MEMORY;
    }
    if (!VLN_ASSERT(m_poSurface->m_uiPlaneCount >= 1))
        return LStatus_OUT_OF_MEMORY;

    unsigned char* cpuAddress = nullptr;
    status = m_poBufferMgr->BeginAccess(m_poSurface, 1, &cpuAddress);
    if (status < 0)
        return status;
    // Pixels outside the shape are 0.
    for (uint32_t r = 0; r < sc_uiSize; ++r)
    {
        // Whole rows of sc_uiSize pixels are copied, so a smaller shape also wipes what is left of
        // a larger earlier one.
        uint32_t row[sc_uiSize] = {};
        if (r < shape.uiHeight)
        {
            for (uint32_t c = 0; c < shape.uiWidth; ++c)
                row[c] = shape.puiPixels[static_cast<size_t>(r) * shape.uiPitch + c];
        }
        std::memcpy(cpuAddress + r * sizeof(row), row, sizeof(row));
    }
    status = m_poBufferMgr->EndAccess(m_poSurface);
    if (status < 0)
        return status;

    const XPlane& plane = m_poSurface->m_aoPlanes[0];
    if (!VLN_ASSERT(plane.m_uiAddress <= sc_ullMaxAddress))
        return LStatus_INVALID_PARAM;
    const uint32_t location = XKv5Enums::GetSrfLoc(plane.m_iLocation) & 7;
    m_roRegs.Write(Reg(sc_uiSrfOffset), static_cast<uint32_t>(plane.m_uiAddress) & sc_uiSrfOffsetMask);
    m_roRegs.Write(Reg(sc_uiSrfAddr), (static_cast<uint32_t>(plane.m_uiAddress >> 12) & sc_uiSrfBaseMask) |
                                          (location << sc_uiSrfTypeShift));

    m_uiWidth = shape.uiWidth;
    m_uiHeight = shape.uiHeight;
    m_uiHotSpotX = shape.uiHotSpotX;
    m_uiHotSpotY = shape.uiHotSpotY;
    m_bShapeLoaded = 1;
    // The new hot spot goes where the old one was.
    return SetCursorPosition(m_uiPosX, m_uiPosY);
}

// Positions are relative to the active region and both ends are accepted: a region from 100 to 740
// takes x from 0 to 640. The differences are taken unsigned after the order check, so a negative
// left edge works too: -10 to 10 gives 20.
LStatus XDevCursorKv5::ValidatePosition(uint32_t x, uint32_t y) const
{
    const tagLRECT32& region = m_oActiveRegion;
    if (region.iLeft > region.iRight || region.iTop > region.iBottom)
        return LStatus_FAIL;
    const uint32_t width = static_cast<uint32_t>(region.iRight) - static_cast<uint32_t>(region.iLeft);
    const uint32_t height = static_cast<uint32_t>(region.iBottom) - static_cast<uint32_t>(region.iTop);
    if (x > width || y > height)
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevCursorKv5::SetCursorPosition(uint32_t x, uint32_t y)
{
    if (m_bShapeLoaded == 0 || ValidatePosition(x, y) != LStatus_OK)
        return LStatus_FAIL;
    // Adding sc_uiSize before the hot spot is subtracted keeps the result from dropping below the
    // region's edge value, since the hot spot is smaller than sc_uiSize. With left 100, x 20 and
    // hot spot 3 the field holds sc_uiSize + 117.
    const uint32_t posX = (static_cast<uint32_t>(m_oActiveRegion.iLeft) + x + sc_uiSize - m_uiHotSpotX) & sc_uiPosMask;
    const uint32_t posY = (static_cast<uint32_t>(m_oActiveRegion.iTop) + y + sc_uiSize - m_uiHotSpotY) & sc_uiPosMask;
    m_roRegs.Write(Reg(sc_uiPos), (posX << sc_uiPosXShift) | posY);
    m_uiPosX = x;
    m_uiPosY = y;
    return LStatus_OK;
}

LStatus XDevCursorKv5::GetCursorPosition(uint32_t& x, uint32_t& y) const
{
    x = m_uiPosX;
    y = m_uiPosY;
    return LStatus_OK;
}

// Replaces the mode and clears the low-priority and LUT address fields, while the field polarity
// set by UpdateVidParam survives. mode is ORed in unmasked, so it must fit in the low three bits.
void XDevCursorKv5::WriteMode(uint32_t mode)
{
    uint32_t ctl = 0;
    m_roRegs.Read(Reg(sc_uiCtl), ctl);
    ctl &= ~(sc_uiCurModeMask | sc_uiCurReqLowPri | sc_uiCurLutAddrMask);
    ctl |= mode;
    m_roRegs.Write(Reg(sc_uiCtl), ctl);
}

LStatus XDevCursorKv5::ShowCursor()
{
    if (m_bShapeLoaded == 0)
        return LStatus_FAIL;
    WriteMode(sc_uiCurModeShown);
    m_bShown = 1;
    m_bSurfaceFetched = 1;
    if (SetCursorPosition(m_uiPosX, m_uiPosY) != LStatus_OK)
        return LStatus_FAIL;
    return LStatus_OK;
}

LStatus XDevCursorKv5::HideCursor()
{
    WriteMode(sc_uiCurModeOff);
    m_bShown = 0;
    // With the mode off the surface counts as unused, so the next Reset may destroy it; until then
    // it is kept for another ShowCursor.
    m_bSurfaceFetched = 0;
    return LStatus_OK;
}

// Stores the region but does not rewrite the position register: a moved region takes effect at the
// next SetCursorPosition, SetCursorShape or ShowCursor.
LStatus XDevCursorKv5::UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& activeRegion)
{
    m_oVidParam = vidParam;
    m_oActiveRegion = activeRegion;
    uint32_t ctl = 0;
    m_roRegs.Read(Reg(sc_uiCtl), ctl);
    if ((vidParam.uiFlags & LVideo_VidParamFlag_BOTTOM_FIELD_FIRST) != 0)
        ctl |= sc_uiCurFieldPol;
    else
        ctl &= ~sc_uiCurFieldPol;
    m_roRegs.Write(Reg(sc_uiCtl), ctl);
    return LStatus_OK;
}

LStatus XDevCursorKv5::Reset(int flag)
{
    if (flag != 0)
    {
        const SXInitRegister idle[] = {
            {Reg(sc_uiCtl), 0, 0xFFFFFFFF},
            {Reg(sc_uiSrfAddr), 0, 0xFFFFFFFF},
            {Reg(sc_uiSrfCtl), 0, 0xFFFFFFFF},
            {Reg(sc_uiPos), 0, 0xFFFFFFFF},
        };
        XInitRegisterArray::WriteRegisters(m_roRegs, idle, sizeof(idle));
        m_bSurfaceFetched = 0;
    }
    m_bShapeLoaded = 0;
    m_bShown = 0;
    m_uiWidth = m_uiHeight = 0;
    m_uiHotSpotX = m_uiHotSpotY = 0;
    m_uiPosX = m_uiPosY = 0;
    // A reset without flag leaves the registers: while the cursor may still
    // be shown the chip fetches the surface, which is kept for the next shape
    // rather than given to another user.
    if (!m_bSurfaceFetched)
        DestroySurface();
    std::memset(&m_oVidParam, 0, sizeof(m_oVidParam));
    std::memset(&m_oActiveRegion, 0, sizeof(m_oActiveRegion));
    return LStatus_OK;
}
