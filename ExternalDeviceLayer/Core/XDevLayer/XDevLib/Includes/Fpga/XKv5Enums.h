// Mapping of the system's pixel formats to the surface fields of the Kv5
// surface descriptors and the bridge streams: surface mode, FPGA surface
// format and surface location.
#pragma once

#include "LApiTypes.h"

class XKv5Enums
{
public:
    enum ESrfMode : unsigned int
    {
        eSrfMode_LINEAR_8 = 1,
        eSrfMode_LINEAR_16 = 2,
        eSrfMode_LINEAR_32 = 3,
        eSrfMode_TILED = 8,
    };

    enum EFpgaSrfFormat : unsigned int
    {
        eFpgaSrfFormat_R8_UINT = 10,
        eFpgaSrfFormat_R10R10R10X2_UINT = 76,
        eFpgaSrfFormat_R10B10R10X2B10R10B10X2_UINT = 84,
        eFpgaSrfFormat_R16_UINT = 130,
        eFpgaSrfFormat_R32_UINT = 258,
        eFpgaSrfFormat_R32G32_UINT = 458,
        eFpgaSrfFormat_UNUSED = 511,
    };

    enum ESrfLoc : unsigned int
    {
        eSrfLoc_VLOCAL = 0,
        eSrfLoc_LOCAL = 2,
    };

    // The linear codes map to LINEAR_8/16/32, every other code to TILED.
    static unsigned int GetSrfMode(tagLPixelFormat format);
    // UNUSED, after a failed-check report, for an unsupported pixel size.
    static unsigned int GetFpgaSrfFormat(unsigned int bitsPerPixel);
    // LOCAL for a plane location word of 0, else VLOCAL.
    static unsigned int GetSrfLoc(int locationWord);

    // True for the pixel formats that map to a linear surface mode.
    static bool IsLinearFormat(tagLPixelFormat format) { return GetSrfMode(format) != eSrfMode_TILED; }
};
