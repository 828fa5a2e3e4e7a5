// Base of the overlay planes of the display pipelines: a second surface placed
// unscaled in a rectangle of the display and mixed over the primary picture by
// colour key, per-pixel alpha or a constant blending factor. The video-output
// channel drives it and hands every new timing and active region over with
// UpdateVidParam.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "LStatus.h"
#include "XDev.h"

class XBuffer;

class XDevOverlay : public XDev
{
public:
    XDevOverlay() : XDev(eTypeOverlay) {}
    ~XDevOverlay() override {}

    LStatus Reset(int) override { return LStatus_OK; }
    virtual LStatus EnableOverlayWithColorKey(const tagLVideoOut_Color1024& low, const tagLVideoOut_Color1024& high,
                                              const tagLRECT32& rect, const tagLPOS32& pos, const XBuffer& buffer,
                                              LVideoOut_OverlayColorKeyMode mode, int visible) = 0;
    virtual LStatus EnableOverlayWithPixelAlphaBlending(const tagLRECT32& rect, const tagLPOS32& pos,
                                                        const XBuffer& buffer, LVideoOut_OverlayAlphaMode mode,
                                                        int visible) = 0;
    virtual LStatus EnableOverlayWithConstantBlendingFactor(uint32_t factor, const tagLRECT32& rect,
                                                            const tagLPOS32& pos, const XBuffer& buffer,
                                                            int visible) = 0;
    virtual LStatus SetOverlayConstantBlendingFactor(uint32_t factor) = 0;
    virtual LStatus DisableOverlay() = 0;
    // rect: where on the display (right and bottom exclusive); pos: the surface
    // pixel shown at the rectangle's top-left corner.
    virtual LStatus SetOverlayRegions(const tagLRECT32& rect, const tagLPOS32& pos) = 0;
    virtual LStatus GetOverlayRegions(tagLRECT32& rect, tagLPOS32& pos) const = 0;
    virtual LStatus ShowOverlay() = 0;
    virtual LStatus HideOverlay() = 0;
    virtual LStatus SetBuffer(const XBuffer& buffer, int field, LVideoOut_FlipType flip) = 0;
    // Also delivers value through notification once the buffer is shown.
    virtual LStatus SetBuffer(const XBuffer& buffer, int field, LVideoOut_FlipType flip, uint32_t value,
                              volatile uint32_t* notification) = 0;
    virtual LStatus UpdateVidParam(const tagLVideo_VidParam& vidParam, const tagLRECT32& activeRegion) = 0;
    virtual LStatus GetCounters(uint64_t& fields, uint64_t& flips, uint64_t& time, int& topField) const = 0;
    virtual LStatus GetFieldCounterLUID(uint64_t& luid) const = 0;
    virtual LStatus WaitForFieldStart(unsigned int timeoutMs) const = 0;
};
