// Planes, buffers, the per-plane format table and the buffer creators.
#include "XBuffer.h"

#include "VlnAssert.h"
#include "XBufferMgr.h"

namespace
{
// XBuffer::GetColorSpace returns these numbers as a plain uint8_t, so changing them changes what
// its callers see.
enum EColorSpace : uint8_t
{
    eNone = 0,
    eRgb = 1,
    eYuv = 2,
};

struct SFormatInfo
{
    // Not a storage size: the codes that pack 3 pixels in 4 bytes have 10 here but occupy 32 / 3
    // bits per pixel. Byte sizes must come from the two group fields.
    uint32_t m_uiBits;
    uint32_t m_uiPixelsPerGroup; // 0: none
    uint32_t m_uiBytesPerGroup;  // 0: none
    uint32_t m_uiBitWidth;       // 0: none
    EColorSpace m_eColorSpace;
};

// Properties of a single-plane code; false for multi-plane and unknown codes.
bool LookUp(tagLPixelFormat format, SFormatInfo& info)
{
    // Codes 0, 1, 36, 37 and 67 have no entry, and neither has a code with a top nibble. info
    // stays unset when false is returned, so callers must test the result first.
    const uint32_t c = static_cast<uint32_t>(format);
    auto set = [&info](uint32_t bits, uint32_t ppg, uint32_t bpg, uint32_t width, EColorSpace cs)
    {
        info = SFormatInfo{bits, ppg, bpg, width, cs};
        return true;
    };
    // These codes use bits above the low byte, yet their top nibble is 0, so they count as
    // single-plane codes here and in GetPlaneFormat.
    if (c == 0x2000024 || c == 0x2000025)
        return set(16, 1, 2, 8, eYuv);
    if (c == 0x2000043)
        return set(32, 1, 4, 16, eYuv);
    // Eight of these pixels share a byte, which a whole number of bytes per pixel cannot express,
    // so GetBytePerPixel fails for these codes.
    if (c >= 2 && c <= 3)
        return set(1, 1, 0, 1, eNone);
    if ((c >= 4 && c <= 6) || c == 8)
        return set(8, 1, 1, 8, eNone);
    if (c == 7)
        return set(8, 1, 1, 4, eNone);
    if (c >= 9 && c <= 11)
        return set(8, 1, 1, 8, eYuv);
    if (c >= 12 && c <= 14)
        return set(8, 1, 1, 8, eRgb);
    // Three 10-bit pixels use 30 of the 32 bits in a group.
    if (c == 15 || c == 17)
        return set(10, 3, 4, 10, eNone);
    if (c == 16 || (c >= 18 && c <= 23))
        return set(10, 3, 4, 10, eYuv);
    if (c >= 24 && c <= 26)
        return set(10, 3, 4, 10, eRgb);
    if (c >= 27 && c <= 28)
        return set(16, 1, 2, 8, eNone);
    if (c == 29)
        return set(16, 1, 2, 6, eRgb);
    if (c == 30)
        return set(16, 1, 2, 5, eRgb);
    if (c == 31)
        return set(16, 1, 2, 4, eRgb);
    if (c == 32)
        return set(16, 1, 2, 16, eYuv);
    if ((c >= 33 && c <= 35) || c == 38)
        return set(16, 1, 2, 16, eNone);
    if (c >= 39 && c <= 41)
        return set(16, 1, 2, 16, eYuv);
    if (c >= 42 && c <= 44)
        return set(16, 1, 2, 16, eRgb);
    if (c == 45)
        return set(16, 1, 2, 8, eYuv);
    if (c >= 46 && c <= 47)
        return set(20, 3, 8, 10, eYuv);
    if (c >= 48 && c <= 50)
        return set(32, 1, 4, 32, eNone);
    if (c == 51)
        return set(32, 1, 4, 24, eNone);
    if (c == 52 || c == 54)
        return set(32, 1, 4, 8, eRgb);
    if (c == 53 || c == 55 || c == 56)
        return set(32, 1, 4, 8, eYuv);
    if (c == 57 || c == 59 || c == 61 || c == 63)
        return set(32, 1, 4, 10, eRgb);
    if (c == 58 || c == 60 || c == 62 || c == 64)
        return set(32, 1, 4, 10, eYuv);
    if (c == 65)
        return set(32, 1, 4, 11, eRgb);
    if (c == 66)
        return set(32, 1, 4, 9, eRgb);
    if (c >= 68 && c <= 69)
        return set(32, 1, 4, 0, eNone);
    if (c == 70)
        return set(32, 1, 4, 16, eYuv);
    if (c >= 71 && c <= 72)
        return set(64, 1, 8, 16, eRgb);
    if (c == 73)
        return set(64, 1, 8, 16, eYuv);
    return false;
}

// a x b / c rounded to nearest (halves up) in 64 bits; false when the result
// needs more than 32 bits.
bool ScaledRounded(uint32_t a, uint32_t b, uint32_t c, uint32_t& result)
{
    // c must not be 0; callers test that first. With 4 bytes per 3 pixels, 100 pixels give 400 / 3
    // = 133 remainder 1, so 133, and 101 give 134 remainder 2, so 135.
    uint64_t product = static_cast<uint64_t>(a) * b;
    uint64_t quotient = product / c + ((2 * (product % c) >= c) ? 1 : 0);
    if (quotient > 0xFFFFFFFFull)
        return false;
    result = static_cast<uint32_t>(quotient);
    return true;
}

// Horizontal and vertical divisors of plane i of a multi-plane code.
void GetChromaDivisors(tagLPixelFormat format, uint32_t plane, uint32_t& horizontal, uint32_t& vertical)
{
    horizontal = 1;
    vertical = 1;
    // A nonzero top nibble marks a multi-plane code, and the nibble below it selects the divisors.
    // Plane 0 has full resolution: for case 1 at 1920 x 1080, the later planes are 960 x 540.
    if (plane == 0 || (static_cast<uint32_t>(format) >> 28) == 0)
        return;
    switch ((static_cast<uint32_t>(format) >> 24) & 0xF)
    {
        case 1:
            horizontal = 2;
            vertical = 2;
            break;
        case 2:
            horizontal = 2;
            break;
        case 3:
            horizontal = 4;
            break;
        default:
            break;
    }
}
} // namespace

// ---------------------------------------------------------------------------
// XPlane
// ---------------------------------------------------------------------------

XPlane::XPlane()
    : m_uiWidth(0), m_uiWidthInBytes(0), m_uiHeight(0), m_uiPitch(0), m_uiPitchInBytes(0),
      m_eFormat(static_cast<tagLPixelFormat>(0)), m_iLocation(0), m_uiAddress(0), m_bIsValid(0)
{
}

// Width and pitch are in pixels and their byte counterparts are derived from the format: 1920
// pixels at 3 per 4 bytes make 2560 bytes. The fields are stored even when the plane turns out
// invalid, so callers have to look at the result.
int XPlane::Init(uint32_t width, uint32_t height, uint32_t pitch, uint64_t address, tagLPixelFormat format,
                 int32_t location)
{
    m_uiWidth = width;
    m_uiWidthInBytes = ComputeSizeInByte(format, width);
    m_uiHeight = height;
    m_uiPitch = pitch;
    m_uiPitchInBytes = ComputeSizeInByte(format, pitch);
    m_eFormat = format;
    m_iLocation = location;
    m_uiAddress = address;
    m_bIsValid = (width != 0 && height != 0 && pitch >= width && static_cast<uint32_t>(format) != 0) ? 1 : 0;
    return m_bIsValid;
}

// Compares descriptions, address included, and not the pixels in memory.
bool XPlane::operator==(const XPlane& other) const
{
    return m_uiWidth == other.m_uiWidth && m_uiWidthInBytes == other.m_uiWidthInBytes &&
           m_uiHeight == other.m_uiHeight && m_uiPitch == other.m_uiPitch &&
           m_uiPitchInBytes == other.m_uiPitchInBytes && m_eFormat == other.m_eFormat &&
           m_iLocation == other.m_iLocation && m_uiAddress == other.m_uiAddress && m_bIsValid == other.m_bIsValid;
}

uint32_t XPlane::GetBitPerPixel(tagLPixelFormat format)
{
    SFormatInfo info;
    if (!VLN_ASSERT(LookUp(format, info)))
        return 0;
    return info.m_uiBits;
}

int XPlane::GetBytePerPixel(tagLPixelFormat format, uint32_t& pixelsPerGroup, uint32_t& bytesPerGroup)
{
    SFormatInfo info;
    if (!VLN_ASSERT(LookUp(format, info)))
        return 0;
    // Only pixelsPerGroup is written here. bytesPerGroup keeps the caller's value, which is why
    // callers start it at 0.
    if (info.m_uiBytesPerGroup == 0)
    {
        pixelsPerGroup = info.m_uiPixelsPerGroup;
        return 0;
    }
    pixelsPerGroup = info.m_uiPixelsPerGroup;
    bytesPerGroup = info.m_uiBytesPerGroup;
    return 1;
}

// Rounds to nearest and not up, so the result is exact only for whole groups: 1 pixel at 3 per 4
// bytes gives 1 byte, 3 pixels give 4. A failure returns 0, the same as for 0 pixels.
uint32_t XPlane::ComputeSizeInByte(tagLPixelFormat format, uint32_t pixels)
{
    uint32_t ppg = 0;
    uint32_t bpg = 0;
    uint32_t size = 0;
    if (!VLN_ASSERT(GetBytePerPixel(format, ppg, bpg) && ppg != 0 && bpg != 0))
        return 0;
    if (!VLN_ASSERT(ScaledRounded(pixels, bpg, ppg, size)))
        return 0;
    return size;
}

uint32_t XPlane::ComputeSizeInPixel(tagLPixelFormat format, uint32_t bytes)
{
    uint32_t ppg = 0;
    uint32_t bpg = 0;
    uint32_t size = 0;
    if (!VLN_ASSERT(GetBytePerPixel(format, ppg, bpg) && ppg != 0 && bpg != 0))
        return 0;
    if (!VLN_ASSERT(ScaledRounded(bytes, ppg, bpg, size)))
        return 0;
    return size;
}

// Takes single-plane codes only; a multi-plane code asserts and gives 0, so use
// XBuffer::GetMaxBitWidth for those.
uint32_t XPlane::GetBitWidth(tagLPixelFormat format)
{
    SFormatInfo info;
    if (!VLN_ASSERT(LookUp(format, info)))
        return 0;
    return info.m_uiBitWidth;
}

// A 0 does not imply YUV: formats without a color space return 0 here and in IsYuvFormat.
int XPlane::IsRgbFormat(tagLPixelFormat format)
{
    SFormatInfo info;
    if (!VLN_ASSERT(LookUp(format, info)))
        return 0;
    return info.m_eColorSpace == eRgb ? 1 : 0;
}

int XPlane::IsYuvFormat(tagLPixelFormat format)
{
    SFormatInfo info;
    if (!VLN_ASSERT(LookUp(format, info)))
        return 0;
    return info.m_eColorSpace == eYuv ? 1 : 0;
}

int XPlane::IsRgbColorSpace() const
{
    return IsRgbFormat(m_eFormat);
}

int XPlane::IsYuvColorSpace() const
{
    return IsYuvFormat(m_eFormat);
}

// Cuts a plane into bands of at most maxLines lines that share its width, pitch and format. All
// bands but the last have a multiple of lineMultiple lines, which must be a power of two for the
// mask to work. On failure produced is 0, though some entries of out may already be written.
int XPlane::HeightSpliter(const XPlane& source, uint32_t maxLines, uint32_t lineMultiple, XPlane* out,
                          uint32_t outCount, uint32_t& produced)
{
    produced = 0;
    if (!VLN_ASSERT(out != nullptr))
        return 0;
    // Success with produced at 0 means that no split is needed and the caller goes on using
    // source.
    if (source.m_uiHeight <= maxLines)
        return 1;
    if (!VLN_ASSERT(outCount != 0))
        return 0;

    uint32_t remaining = source.m_uiHeight;
    uint64_t address = source.m_uiAddress;
    for (uint32_t i = 0;; ++i)
    {
        uint32_t band = maxLines < remaining ? maxLines : remaining;
        // Rounds up to the multiple, then steps back if that passes maxLines. Height 1080,
        // maxLines 500 and multiple 16: 500 becomes 512, then 496, twice; the remaining 88 become
        // 96 and are cut back to 88. If the multiple exceeds maxLines, the band becomes 0 and Init
        // refuses it.
        uint64_t rounded =
            (static_cast<uint64_t>(band) + lineMultiple - 1) & ~(static_cast<uint64_t>(lineMultiple) - 1);
        if (rounded > maxLines)
            rounded -= lineMultiple;
        band = static_cast<uint32_t>(rounded);
        // The last band ends at the plane's last line.
        bool last = band >= remaining;
        if (last)
            band = remaining;
        if (!VLN_ASSERT(
                out[i].Init(source.m_uiWidth, band, source.m_uiPitch, address, source.m_eFormat, source.m_iLocation)))
            return 0;
        if (last)
        {
            produced = i + 1;
            return 1;
        }
        address += static_cast<uint64_t>(band) * source.m_uiPitchInBytes;
        remaining -= band;
        // Lines are left over, so another slot is needed; this keeps out[i] within outCount on the
        // next pass.
        if (!VLN_ASSERT(i + 1 < outCount))
            return 0;
    }
}

// ---------------------------------------------------------------------------
// XBuffer
// ---------------------------------------------------------------------------

XBuffer::XBuffer() : XBuffer(nullptr, 0, 0, 0, static_cast<tagLPixelFormat>(0), 0, eVideo, 0, nullptr, nullptr) {}

// Copies the planes into the buffer's own slots, so the caller's array may go away afterwards.
// Without planes the buffer stays invalid. The flag does not take the planes' own m_bIsValid into
// account.
XBuffer::XBuffer(const XPlane* planes, uint32_t planeCount, uint32_t width, uint32_t height, tagLPixelFormat format,
                 int32_t location, XBufferType type, uint64_t id, void* managerData, void* userData)
    : m_uiWidth(width), m_uiHeight(height), m_eFormat(format), m_uiChromaKind(0), m_iLocation(location), m_eType(type),
      m_uiId(id), m_bIsValid(0), m_uiPlaneCount(planeCount), m_pvManagerData(managerData), m_pvUserData(userData)
{
    if (planes != nullptr)
    {
        // More planes than the slots can hold: keep none, so that no use of
        // the buffer reaches past its plane slots.
        if (VLN_ASSERT(planeCount <= sc_uiMaxPlanes))
        {
            for (uint32_t i = 0; i < planeCount; ++i)
                m_aoPlanes[i] = planes[i];
            m_bIsValid = 1;
        }
        else
            m_uiPlaneCount = 0;
    }
    else if (planeCount > sc_uiMaxPlanes)
        m_uiPlaneCount = 0;

    // This runs after the planes were accepted and can still revoke validity: a kind above 2
    // leaves m_uiChromaKind at 0 and the buffer invalid.
    uint32_t kind = (static_cast<uint32_t>(format) >> 24) & 0xF;
    if (kind <= 2)
        m_uiChromaKind = kind;
    else
        m_bIsValid = 0;
}

XBuffer& XBuffer::operator=(const XBuffer& other)
{
    if (this == &other)
        return *this;
    m_uiWidth = other.m_uiWidth;
    m_uiHeight = other.m_uiHeight;
    m_eFormat = other.m_eFormat;
    m_uiChromaKind = other.m_uiChromaKind;
    m_iLocation = other.m_iLocation;
    m_eType = other.m_eType;
    m_uiId = other.m_uiId;
    m_uiPlaneCount = other.m_uiPlaneCount;
    if (VLN_ASSERT(other.m_uiPlaneCount <= sc_uiMaxPlanes))
    {
        // Slots past the count keep their old planes, which does no harm to operator== because it
        // stops at the count.
        for (uint32_t i = 0; i < other.m_uiPlaneCount; ++i)
            m_aoPlanes[i] = other.m_aoPlanes[i];
    }
    else
        m_uiPlaneCount = 0;
    m_bIsValid = other.m_bIsValid;
    // The manager data belongs to the source and is not passed on. m_pvUserData is not assigned,
    // so the target keeps its own.
    m_pvManagerData = nullptr;
    return *this;
}

// Validity, manager data and user data do not take part, so a copy made with operator= equals its
// source.
bool XBuffer::operator==(const XBuffer& other) const
{
    if (m_uiWidth != other.m_uiWidth || m_uiHeight != other.m_uiHeight || m_eFormat != other.m_eFormat ||
        m_uiChromaKind != other.m_uiChromaKind || m_iLocation != other.m_iLocation || m_eType != other.m_eType ||
        m_uiId != other.m_uiId || m_uiPlaneCount != other.m_uiPlaneCount)
        return false;
    for (uint32_t i = 0; i < m_uiPlaneCount && i < sc_uiMaxPlanes; ++i)
    {
        if (m_aoPlanes[i] != other.m_aoPlanes[i])
            return false;
    }
    return true;
}

// A single-plane code is returned whole for any plane index. A multi-plane code keeps one byte per
// plane, plane 0 lowest: 0x11001B05 gives 5 for plane 0 and 0x1B for plane 1.
tagLPixelFormat XBuffer::GetPlaneFormat(tagLPixelFormat format, uint32_t plane)
{
    uint32_t code = static_cast<uint32_t>(format);
    if ((code >> 28) == 0)
        return format;
    if (plane >= sc_uiMaxPlanes)
        return static_cast<tagLPixelFormat>(0);
    return static_cast<tagLPixelFormat>(((code & 0xFFFFFF) >> (8 * plane)) & 0xFF);
}

// Describes a rectangle of this buffer without copying pixels; right and bottom are exclusive. out
// is overwritten before the per-plane checks, so it has changed even if 0 is returned later.
int XBuffer::CreateSubBuffer(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom, XBuffer& out) const
{
    if (!VLN_ASSERT(left < right && top <= bottom && left < m_uiWidth && right <= m_uiWidth && top <= m_uiHeight &&
                    bottom <= m_uiHeight))
        return 0;
    out = *this;
    if (out.m_uiPlaneCount == 0)
        return 0;

    for (uint32_t i = 0; i < out.m_uiPlaneCount; ++i)
    {
        XPlane& plane = out.m_aoPlanes[i];
        uint32_t ppg = 0;
        uint32_t bpg = 0;
        if (!VLN_ASSERT(XPlane::GetBytePerPixel(plane.m_eFormat, ppg, bpg) && ppg != 0))
            return 0;
        // Chroma planes cover the rectangle at their own resolution.
        uint32_t hdiv = 1;
        uint32_t vdiv = 1;
        GetChromaDivisors(m_eFormat, i, hdiv, vdiv);
        // Edges are divided separately and round down: with a divisor of 2, left 3 and right 6
        // become 1 and 3, a width of 2.
        uint32_t planeLeft = left / hdiv;
        uint32_t planeRight = right / hdiv;
        uint32_t planeTop = top / vdiv;
        uint32_t planeBottom = bottom / vdiv;
        uint32_t width = planeRight - planeLeft;
        // The pitch stays that of the source, as the lines are still that far apart in memory. For
        // planeLeft 32, planeTop 16, one byte per pixel and a pitch of 1024 bytes, the address
        // moves by 32 + 16 * 1024 = 16416.
        plane.m_uiAddress +=
            static_cast<uint64_t>(planeLeft) * bpg / ppg + static_cast<uint64_t>(planeTop) * plane.m_uiPitchInBytes;
        plane.m_uiWidth = width;
        plane.m_uiWidthInBytes = static_cast<uint32_t>(static_cast<uint64_t>(bpg) * width / ppg);
        plane.m_uiHeight = planeBottom - planeTop;
        // With a single source line there is no next line to reach, so the pitch can shrink to the
        // new width.
        if (m_uiHeight == 1)
        {
            plane.m_uiPitch = width;
            plane.m_uiPitchInBytes = plane.m_uiWidthInBytes;
        }
    }
    // Plane 0 has divisors of 1, so its size is that of the requested rectangle.
    out.m_uiWidth = out.m_aoPlanes[0].m_uiWidth;
    out.m_uiHeight = out.m_aoPlanes[0].m_uiHeight;
    return 1;
}

// The first color space found among the slots visited is the answer. Unknown formats and those
// without a color space are passed over, and a contradiction asserts but still returns the first
// one.
uint8_t XBuffer::GetColorSpace() const
{
    uint8_t result = eNone;
    for (uint32_t i = 0; i < m_uiPlaneCount && i < sc_uiMaxPlanes; i += 2)
    {
        SFormatInfo info;
        if (!LookUp(m_aoPlanes[i].m_eFormat, info) || info.m_eColorSpace == eNone)
            continue;
        if (result == eNone)
            result = info.m_eColorSpace;
        else if (!VLN_ASSERT(result == info.m_eColorSpace))
            return result;
    }
    return result;
}

// A plane whose code is unknown contributes 0 and so cannot raise the maximum.
uint32_t XBuffer::GetMaxBitWidth(tagLPixelFormat format)
{
    uint32_t count = GetPlaneCount(format);
    if (count > sc_uiMaxPlanes)
        count = sc_uiMaxPlanes;
    uint32_t widest = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t width = XPlane::GetBitWidth(GetPlaneFormat(format, i));
        if (width > widest)
            widest = width;
    }
    return widest;
}

// Maps the widest component to a small code; widths not listed, 8 among them, give 0.
uint32_t XBuffer::GetColorDepth(tagLPixelFormat format)
{
    switch (GetMaxBitWidth(format))
    {
        case 10:
            return 1;
        case 12:
            return 2;
        case 16:
            return 3;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// XBufferMgr creators
// ---------------------------------------------------------------------------

namespace
{
// Describes a byte range as one line of size pixels in a format with one byte per pixel, so pixel
// and byte counts agree. The buffer copies the local plane, and the caller receives the new
// object.
XBuffer* CreateByteBuffer(uint64_t address, uint32_t size, XBuffer::XBufferType type, void* managerData, void* userData)
{
    const tagLPixelFormat byteFormat = static_cast<tagLPixelFormat>(5);
    XPlane plane;
    plane.Init(size, 1, size, address, byteFormat, 0);
    return new XBuffer(&plane, 1, size, 1, byteFormat, 0, type, 0, managerData, userData);
}
} // namespace

XBuffer* XBufferMgr::CreateLinearBuffer(uint64_t address, uint32_t size, void* managerData, void* userData)
{
    return CreateByteBuffer(address, size, XBuffer::eLinear, managerData, userData);
}

XBuffer* XBufferMgr::CreateKernelBuffer(uint64_t address, uint32_t size, void* managerData, void* userData)
{
    return CreateByteBuffer(address, size, XBuffer::eKernel, managerData, userData);
}

// Lays planes out one after another from address and allocates no pixel memory, so the caller must
// have enough there. A 100 x 64 format of case 1 with two planes of one byte per pixel has pitch
// 128: plane 0 takes 8192 bytes, and plane 1, 50 x 32, takes 4096 more.
XBuffer* XBufferMgr::CreateVideoBuffer(uint64_t address, uint32_t width, uint32_t height, tagLPixelFormat format,
                                       void* managerData, void* userData)
{
    uint32_t count = XBuffer::GetPlaneCount(format);
    // The first check keeps the loop within planes, the second keeps width + 31 from wrapping.
    if (!VLN_ASSERT(count <= XBuffer::sc_uiMaxPlanes) || !VLN_ASSERT(width <= 0xFFFFFFFFu - 31))
        return nullptr;
    // Rounds up to a multiple of 32 pixels. Planes with a reduced width use this same pitch
    // undivided.
    uint32_t pitch = (width + 31) & ~31u;
    XPlane planes[XBuffer::sc_uiMaxPlanes];
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t hdiv = 1;
        uint32_t vdiv = 1;
        GetChromaDivisors(format, i, hdiv, vdiv);
        planes[i].Init(width / hdiv, height / vdiv, pitch, address, XBuffer::GetPlaneFormat(format, i), 0);
        address += static_cast<uint64_t>(planes[i].m_uiHeight) * planes[i].m_uiPitchInBytes;
    }
    return new XBuffer(planes, count, width, height, format, 0, XBuffer::eVideo, 0, managerData, userData);
}
