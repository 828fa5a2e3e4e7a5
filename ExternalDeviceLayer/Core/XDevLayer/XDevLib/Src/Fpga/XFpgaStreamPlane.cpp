/*
 * Maps a stream number to a surface plane, exchanging planes 1 and 2 for the listed formats.
 */
#include "XFpgaStreamPlane.h"

#include <cstdint>

namespace
{
// Three-plane formats whose chroma planes come from the bridge in the other order.
constexpr uint32_t sc_auiSwappedChromaFormats[] = {
    0x200B0A09, 0x200E0D0C, 0x20141312, 0x20171615, 0x201A1819, 0x20292827, 0x202C2B2A, 0x210B0A09,
    0x21141312, 0x21171615, 0x21292827, 0x220B0A09, 0x22141312, 0x22171615, 0x22292827,
};
} // namespace

bool XFpgaStreamPlane(tagLPixelFormat format, unsigned int stream, unsigned int& plane)
{
    plane = stream;
    for (uint32_t swapped : sc_auiSwappedChromaFormats)
    {
        if (static_cast<uint32_t>(format) != swapped)
            continue;
        switch (stream)
        {
            case 0:
                plane = 0;
                return true;
            case 1:
                plane = 2;
                return true;
            case 2:
                plane = 1;
                return true;
            // A listed format has three streams, so a fourth is refused, with plane set to 0.
            default:
                plane = 0;
                return false;
        }
    }
    // Formats not in the list keep plane equal to stream, as set at the top.
    return true;
}
