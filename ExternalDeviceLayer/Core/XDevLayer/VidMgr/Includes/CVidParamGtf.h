// VESA GTF timing generator with the default parameters (C' = 30 %, M' = 300),
// in integer arithmetic.
#pragma once

#include <cstdint>

#include "CVidParamTiming.h"

class CVidParamGtf
{
public:
    // 1 when a timing was produced (written into poOut unless it is null), 0
    // when no valid timing exists for the inputs (poOut untouched).
    static int GetVidParam(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiRefreshHz, CVidParamTiming* poOut);

private:
    CVidParamGtf() = delete;
};
