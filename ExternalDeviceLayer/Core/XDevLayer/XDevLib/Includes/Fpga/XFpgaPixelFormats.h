// The pixel formats of the streams that pass through a board FPGA: its capture
// inputs and its outputs list the same ones, and the capture's plane separator
// and the output's plane merger take the same ones in their alternate mode.
//
//   for (uint32_t code : XFpgaPixelFormats::sc_auiFormats) ...
#pragma once

#include <cstdint>

#include "LApiTypes.h"

namespace XFpgaPixelFormats
{

// In their enumeration order.
constexpr uint32_t sc_auiFormats[] = {
    0x34,       0x36,       0x39,       0x3D,       0x3B,       0x3F,       0x2000025,  0x35,
    0x38,       0x10002D09, 0x12002D09, 0x11002D09, 0x10004627, 0x12004627, 0x11004627, 0x200E0D0C,
    0x201A1819, 0x202C2B2A, 0x200B0A09, 0x220B0A09, 0x210B0A09, 0x20292827, 0x22292827, 0x21292827,
    0x3A,       0x10002E15, 0x12002E15, 0x11002E15, 0x20171615, 0x22171615, 0x21171615, 0x3C,
    0x10002F12, 0x12002F12, 0x11002F12, 0x20141312, 0x22141312, 0x21141312};

// The formats the plane separator and the plane merger handle in their
// alternate mode.
inline bool NeedsAlternateMode(tagLPixelFormat format)
{
    const uint32_t code = static_cast<uint32_t>(format);
    return code == 0x36 || code == 0x38 || code == 0x3D || code == 0x3F;
}

} // namespace XFpgaPixelFormats
