// Surface addresses of the Kv5 display planes (primary and overlay). A plane
// has two address registers, A1 and A2, read on alternate fields; each holds
// the surface's memory location in bits 28 to 30 and its 4 KiB page below.
#pragma once

#include <cstdint>

#include "LApiTypes.h"
#include "XBuffer.h"
#include "XKv5Enums.h"

namespace XKv5SurfaceAddress
{
// The address register value of a plane.
inline uint32_t Encode(const XPlane& plane)
{
    return (XKv5Enums::GetSrfLoc(plane.m_iLocation) & 7u) << 28 |
           (static_cast<uint32_t>(plane.m_uiAddress >> 12) & 0x0FFFFFFFu);
}

// Writes address, through write(register, value), to the registers that show
// field: both for progressive timing; for interlaced timing A1 when field is
// the top field of top-first timing or the bottom field of bottom-first
// timing, A2 otherwise.
template <typename TWrite>
void WriteForField(const tagLVideo_VidParam& vidParam, int field, uint32_t address, unsigned int a1Reg,
                   unsigned int a2Reg, TWrite write)
{
    if ((vidParam.uiFlags & LVideo_VidParamFlag_INTERLACED) == 0)
    {
        write(a1Reg, address);
        write(a2Reg, address);
        return;
    }
    const bool bottomFirst = (vidParam.uiFlags & LVideo_VidParamFlag_BOTTOM_FIELD_FIRST) != 0;
    write((field != 0) == bottomFirst ? a1Reg : a2Reg, address);
}
} // namespace XKv5SurfaceAddress
