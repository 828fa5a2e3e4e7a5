// Buffers in board (or host-managed) memory: XPlane describes one plane of a
// picture or memory block, XBuffer up to three planes with their common
// format. The static XPlane lookups turn a single-plane format code into bits
// per pixel, bytes per pixel group, component bit width and colour space.
#pragma once

#include <cstdint>

#include "LApiTypes.h"

class XPlane
{
public:
    XPlane();

    // Fills every field and returns the valid flag.
    int Init(uint32_t width, uint32_t height, uint32_t pitch, uint64_t address, tagLPixelFormat format,
             int32_t location);

    bool operator==(const XPlane& other) const;
    bool operator!=(const XPlane& other) const { return !(*this == other); }

    // Table lookups on a single-plane code; multi-plane and unknown codes are
    // reported and give 0 (GetBytePerPixel: 0 with the outputs untouched).
    static uint32_t GetBitPerPixel(tagLPixelFormat format);
    static int GetBytePerPixel(tagLPixelFormat format, uint32_t& pixelsPerGroup, uint32_t& bytesPerGroup);
    // Rounded to nearest; 0 when the lookup fails or the result needs more
    // than 32 bits.
    static uint32_t ComputeSizeInByte(tagLPixelFormat format, uint32_t pixels);
    static uint32_t ComputeSizeInPixel(tagLPixelFormat format, uint32_t bytes);
    static uint32_t GetBitWidth(tagLPixelFormat format);
    static int IsRgbFormat(tagLPixelFormat format);
    static int IsYuvFormat(tagLPixelFormat format);

    // Cuts the plane into bands of at most maxLines lines, each a multiple of
    // lineMultiple (a power of two) except the last, which ends at the plane's
    // last line. produced stays 0 when the plane needs no split.
    static int HeightSpliter(const XPlane& source, uint32_t maxLines, uint32_t lineMultiple, XPlane* out,
                             uint32_t outCount, uint32_t& produced);

    uint32_t GetBitPerPixel() const { return GetBitPerPixel(m_eFormat); }
    int IsRgbColorSpace() const;
    int IsYuvColorSpace() const;

    uint32_t m_uiWidth;
    uint32_t m_uiWidthInBytes;
    uint32_t m_uiHeight;
    uint32_t m_uiPitch;
    uint32_t m_uiPitchInBytes;
    tagLPixelFormat m_eFormat;
    int32_t m_iLocation;
    uint64_t m_uiAddress;
    int32_t m_bIsValid;
};

class XBuffer
{
public:
    enum XBufferType : int32_t
    {
        eKernel = 1,
        eLinear = 2,
        eVideo = 3,
    };

    static constexpr uint32_t sc_uiMaxPlanes = 3;

    XBuffer();
    XBuffer(const XPlane* planes, uint32_t planeCount, uint32_t width, uint32_t height, tagLPixelFormat format,
            int32_t location, XBufferType type, uint64_t id, void* managerData, void* userData);
    virtual ~XBuffer() {}

    // Copies everything but the manager data (cleared) and the user data (kept):
    // a copy is never a managed buffer.
    XBuffer& operator=(const XBuffer& other);
    XBuffer(const XBuffer&) = delete;

    bool operator==(const XBuffer& other) const;
    bool operator!=(const XBuffer& other) const { return !(*this == other); }

    // 1 with out a view of the rectangle (right and bottom exclusive), 0 refused.
    int CreateSubBuffer(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, XBuffer& out) const;
    // 0 unknown, sc_ucRgbSurface or sc_ucYuvSurface.
    uint8_t GetColorSpace() const;
    static constexpr uint8_t sc_ucRgbSurface = 1;
    static constexpr uint8_t sc_ucYuvSurface = 2;

    static uint32_t GetMaxBitWidth(tagLPixelFormat format);
    // 1 for 10-bit, 2 for 12-bit, 3 for 16-bit components, else 0.
    static uint32_t GetColorDepth(tagLPixelFormat format);

    // Number of planes a code describes (bits 28-31 + 1) and the code of plane i.
    static uint32_t GetPlaneCount(tagLPixelFormat format) { return (static_cast<uint32_t>(format) >> 28) + 1; }
    static tagLPixelFormat GetPlaneFormat(tagLPixelFormat format, uint32_t plane);

    uint32_t m_uiWidth;
    uint32_t m_uiHeight;
    tagLPixelFormat m_eFormat;
    uint32_t m_uiChromaKind;
    int32_t m_iLocation;
    XBufferType m_eType;
    uint64_t m_uiId;
    int32_t m_bIsValid;
    uint32_t m_uiPlaneCount;
    XPlane m_aoPlanes[4];
    void* m_pvManagerData;
    void* m_pvUserData;
};
