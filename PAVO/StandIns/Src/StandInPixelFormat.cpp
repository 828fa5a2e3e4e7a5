// Pixel-format queries over the device layer's per-plane table (XBuffer.cpp
// is built into this library, not copied): the plane's own code, then its
// bits per pixel and pixels per group. A test may make GetBpp answer another
// value for a code; the buffer objects keep the table's layout.
#include "AurivoxServerApi.h"
#include "AurivoxStandIn.h"
#include "XBuffer.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace
{
std::mutex g_oPixelFormatLock;
std::map<uint32_t, uint32_t> g_oBppOverrides; // code -> bits per pixel of every plane
} // namespace

void AurivoxStandIn_SetBppOverride(tagLPixelFormat format, uint32_t bitsPerPixel)
{
    std::lock_guard<std::mutex> lock(g_oPixelFormatLock);
    if (bitsPerPixel == 0)
    {
        g_oBppOverrides.erase(static_cast<uint32_t>(format));
    }
    else
    {
        g_oBppOverrides[static_cast<uint32_t>(format)] = bitsPerPixel;
    }
}

uint32_t LPixelFormat_GetBpp(tagLPixelFormat format, uint32_t plane)
{
    {
        std::lock_guard<std::mutex> lock(g_oPixelFormatLock);
        auto it = g_oBppOverrides.find(static_cast<uint32_t>(format));
        if (it != g_oBppOverrides.end())
        {
            return it->second;
        }
    }
    const tagLPixelFormat code = XBuffer::GetPlaneFormat(format, plane);
    return code == 0 ? 0 : XPlane::GetBitPerPixel(code);
}

uint32_t LPixelFormat_GetNbPixelsPerColorUnit(tagLPixelFormat format, uint32_t plane)
{
    const tagLPixelFormat code = XBuffer::GetPlaneFormat(format, plane);
    uint32_t pixels = 0;
    uint32_t bytes = 0;
    if (code != 0)
    {
        XPlane::GetBytePerPixel(code, pixels, bytes);
    }
    return pixels;
}

// The table's assertion report: this library stands alone, as a real backend
// would, so it carries its own (the path and the line on stderr).
void VlnTools_Assert(int condition, const char* file, int line)
{
    if (condition == 0)
    {
        std::fprintf(stderr, "%s(%d) Assertion failed\n", file, line);
    }
}
