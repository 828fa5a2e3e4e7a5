// VESA CVT 1.1 timing generator, normal and reduced blanking, in integer
// arithmetic. Every rounding step is part of the result: timings are compared
// with measured and EDID timings.
#pragma once

#include <cstdint>

#include "CVidParamTiming.h"

class CVidParamCvt
{
public:
    // 1 when a timing was produced (written into poOut unless it is null), 0
    // when no valid timing exists for the inputs (poOut untouched).
    static int GetVidParam(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRefreshHz, int iReducedBlanking,
                           CVidParamTiming* poOut);
    // Vertical sync lines of the aspect ratio of the requested size.
    static uint32_t GetVSyncLines(uint32_t uiWidth, uint32_t uiHeight);

private:
    CVidParamCvt() = delete;
};
