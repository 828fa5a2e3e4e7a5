/*
 * Translates pixel formats, pixel sizes and a location word into the surface codes used for the
 * FPGA, by plain lookup without state.
 */
#include "XKv5Enums.h"

#include "VlnAssert.h"

unsigned int XKv5Enums::GetSrfMode(tagLPixelFormat format)
{
    switch (static_cast<uint32_t>(format))
    {
        case 4:
        case 5:
            return eSrfMode_LINEAR_8;
        case 33:
        case 34:
            return eSrfMode_LINEAR_16;
        case 48:
        case 49:
            return eSrfMode_LINEAR_32;
        // A format not listed above counts as tiled, without an assert.
        default:
            return eSrfMode_TILED;
    }
}

unsigned int XKv5Enums::GetFpgaSrfFormat(unsigned int bitsPerPixel)
{
    switch (bitsPerPixel)
    {
        case 8:
            return eFpgaSrfFormat_R8_UINT;
        case 10:
            return eFpgaSrfFormat_R10R10R10X2_UINT;
        case 16:
            return eFpgaSrfFormat_R16_UINT;
        case 20:
            return eFpgaSrfFormat_R10B10R10X2B10R10B10X2_UINT;
        case 32:
            return eFpgaSrfFormat_R32_UINT;
        case 64:
            return eFpgaSrfFormat_R32G32_UINT;
        default:
            // An unsupported size, such as 24 bits, asserts but still returns a defined code.
            VLN_ASSERT(false);
            return eFpgaSrfFormat_UNUSED;
    }
}

unsigned int XKv5Enums::GetSrfLoc(int locationWord)
{
    // Word 0 selects local; other values, negative ones included, select VLOCAL.
    return locationWord == 0 ? eSrfLoc_LOCAL : eSrfLoc_VLOCAL;
}
