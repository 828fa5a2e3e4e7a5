// The 64 x 64 hardware cursor of one of the Kv5 chip's four display pipelines
// (display index 0 to 3). The cursor image lives in a linear surface of its
// own (64 rows of 64 32-bit pixels, rows 256 bytes apart), made by the buffer
// manager at the first shape and kept until Reset or destruction. The position
// is that of the hot spot, relative to the active region's top-left corner;
// CUR0_POS holds the cursor's top-left corner plus 64 in both directions.
// All operations run on the caller's thread without a lock.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDevCursor.h"

class XBuffer;
class XBufferMgr;
class XRegAccess;
class XServices;

class XDevCursorKv5 : public XDevCursor
{
public:
    static constexpr uint32_t sc_uiNbDisplays = 4;
    static constexpr uint32_t sc_uiSize = 64; // pixels per row and rows
    static constexpr uint32_t sc_uiSurfaceBytes = sc_uiSize * sc_uiSize * 4;

    // Registers of display 0; display n at + 0x400 x n.
    static constexpr uint32_t sc_uiCtl = 0x1344;
    static constexpr uint32_t sc_uiPos = 0x1348;
    static constexpr uint32_t sc_uiSrfAddr = 0x134C;
    static constexpr uint32_t sc_uiSrfCtl = 0x1350;
    static constexpr uint32_t sc_uiSrfOffset = 0x1354;
    static constexpr uint32_t sc_uiDisplayStride = 0x400;

    XDevCursorKv5(XServices& services, unsigned int displayIndex);
    ~XDevCursorKv5() override;

    LStatus Reset(int flag) override;
    LStatus SetCursorShape(const tagLVideoOut_CursorShape& shape) override;
    LStatus SetCursorPosition(uint32_t x, uint32_t y) override;
    LStatus GetCursorPosition(uint32_t& x, uint32_t& y) const override;
    // Refused while no shape is loaded: the cursor would show whatever lies
    // at surface address 0.
    LStatus ShowCursor() override;
    LStatus HideCursor() override;
    // Keeps the timing and region; the cursor is not moved.
    LStatus UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& activeRegion) override;

    LStatus Validate(const tagLVideoOut_CursorShape& shape) const;
    // The region and range tests of SetCursorPosition.
    LStatus ValidatePosition(uint32_t x, uint32_t y) const;

    unsigned int GetDisplayIndex() const { return m_uiDisplayIndex; }

    XDevCursorKv5(const XDevCursorKv5&) = delete;
    XDevCursorKv5& operator=(const XDevCursorKv5&) = delete;

private:
    uint32_t Reg(uint32_t displayZeroOffset) const { return displayZeroOffset + sc_uiDisplayStride * m_uiDisplayIndex; }
    // Rewrites CUR0_CTL with curmode, curreqlowpri 0 and curlutaddr 0.
    void WriteMode(uint32_t mode);
    void DestroySurface();

    XBufferMgr* m_poBufferMgr;
    XRegAccess& m_roRegs;
    const uint32_t m_uiDisplayIndex;
    int m_bShapeLoaded;
    int m_bShown;
    // The cursor mode may still be on in CUR0_CTL (shown, and neither hidden
    // nor idled since): the chip may fetch the surface.
    int m_bSurfaceFetched;
    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    uint32_t m_uiHotSpotX;
    uint32_t m_uiHotSpotY;
    uint32_t m_uiPosX;
    uint32_t m_uiPosY;
    tagLVideo_VidParam m_oVidParam;
    tagLRECT32 m_oActiveRegion;
    XBuffer* m_poSurface;
};
