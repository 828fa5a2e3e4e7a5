// Base of the hardware cursors of the display pipelines. The video-output
// channel loads, moves, shows and hides the cursor through it, and hands every
// new timing and active region over with UpdateVidParam.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XDevCursor : public XDev
{
public:
    XDevCursor() : XDev(eTypeCursor) {}
    ~XDevCursor() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    virtual LStatus SetCursorShape(const tagLVideoOut_CursorShape& shape) = 0;
    // Position of the hot spot relative to the active region's top-left corner.
    virtual LStatus SetCursorPosition(uint32_t x, uint32_t y) = 0;
    virtual LStatus GetCursorPosition(uint32_t& x, uint32_t& y) const = 0;
    virtual LStatus ShowCursor() = 0;
    virtual LStatus HideCursor() = 0;
    virtual LStatus UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& activeRegion) = 0;
};
