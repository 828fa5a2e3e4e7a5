// 64-bit forms of the rounding divisions used by the timing arithmetic, so that
// clocks in Hz and the formulas' products never wrap. Same rounding as
// VlnTools_RoundedDivision (nearest, exact halves up) and 0 for a divisor of 0.
#pragma once

#include <cstdint>

inline uint64_t VidParam_RoundedDivision(uint64_t uiA, uint64_t uiB)
{
    if (uiB == 0)
    {
        return 0;
    }
    const uint64_t uiQuotient = uiA / uiB;
    const uint64_t uiRemainder = uiA % uiB;
    return (uiRemainder >= uiB - uiRemainder) ? uiQuotient + 1 : uiQuotient;
}

inline uint64_t VidParam_RoundedDownDivision(uint64_t uiA, uint64_t uiB)
{
    return (uiB == 0) ? 0 : uiA / uiB;
}

// A value fits a 32-bit record field.
inline bool VidParam_FitsU32(uint64_t uiValue)
{
    return uiValue <= 0xFFFFFFFFull;
}
