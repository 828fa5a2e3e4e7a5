// Buffer objects of kinds 1 (linear board buffer), 2 (video board buffer of
// up to three planes), 5 (linear over client memory) and 6 (video over client
// memory: the descriptors in order are the image's memory, each plane after
// the first starting at the next page). Board buffers live in
// memory of this library mapped on the fake bus; client memory is reached
// through its page descriptors. A processor view of descriptor memory is a
// contiguous copy, read in at LBuffer_BeginAccess and written back to the
// pages at LBuffer_EndAccess. One mutex guards the bus map and every object;
// an object leaves the live handles under it, so an engine that found a
// handle alive under the mutex works on a live object.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "AurivoxStandIn.h"
#include "StandInBuffers.h"
#include "StandInHandles.h"
#include "XBuffer.h"

// One type serves all four kinds, and m_uiKind decides which fields count. LBuffer_Create
// allocates it and the LBuffer_UnRef that drops the last reference deletes it.
class CLBuffer
{
public:
    uint32_t m_uiKind = 0;
    // Starts at 1, the reference of whoever created the buffer.
    uint32_t m_uiRefs = 1;
    tagLPixelFormat m_eFormat = static_cast<tagLPixelFormat>(0);
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    // Kinds 1 and 2: the bytes charged to the board memory. Kinds 5 and 6: the sum of the
    // descriptor sizes.
    uint32_t m_uiSize = 0;
    uint64_t m_ui64Bus = 0;            // kinds 1 and 2: its bus address
    // g_oBus holds a raw pointer to this memory, so the vector must not be resized once MapBoard
    // has run.
    std::vector<uint8_t> m_oBoard;     // kinds 1 and 2: its memory
    tagLBuffer_PlaneInfo m_oPlanes{};  // kind 2: its planes, one after the other
    // Byte offsets from the start of the image, for kinds 2 and 6.
    uint64_t m_aui64PlaneOffset[3] = {};
    std::vector<tagLBuffer_MemoryDescriptor> m_oDescriptors; // kinds 5 and 6
    std::vector<uint8_t> m_oView;      // processor view of descriptor memory
    // True from a successful LBuffer_BeginAccess to LBuffer_EndAccess; a second begin in between
    // is refused.
    bool m_bAccess = false;
};

namespace
{
const char* const kBufferKind = "buffer";
constexpr uint64_t kPage = 4096;
constexpr uint64_t kBoardBusBase = 0x4000000000ull;

std::mutex g_oBuffersLock;
// Holds the board buffers and the ranges given to AurivoxStandIn_MapBus. It owns none of the
// memory, and the lookup expects ranges that don't overlap.
std::map<uint64_t, std::pair<uint8_t*, uint64_t>> g_oBus; // bus address -> memory, size
// Only grows: the address of a freed buffer isn't handed out again, so a stale bus address doesn't
// reach a newer board buffer.
uint64_t g_ui64NextBoardBus = kBoardBusBase;
uint32_t g_uiBuffers = 0;
uint32_t g_uiDescriptorCreates = 0;
// How many of the next creates of kinds 5 and 6 still have to fail.
uint32_t g_uiDescriptorFailures = 0;

// Needs g_oBuffersLock held. upper_bound finds the first range that starts above the address, so
// the candidate is the one before it. With ranges of 0x1000 bytes at 0x1000 and 0x4000, address
// 0x1800 gives offset 0x800 in the first, while 0x2000 has offset 0x1000, which is past its end,
// and gives null.
uint8_t* Resolve(uint64_t bus)
{
    auto it = g_oBus.upper_bound(bus);
    if (it == g_oBus.begin())
    {
        return nullptr;
    }
    --it;
    if (bus - it->first >= it->second.second)
    {
        return nullptr;
    }
    return it->second.first + (bus - it->first);
}

// Copies between the view and the pages; false when a page is not mapped.
bool CopyPages(CLBuffer& b, bool toPages)
{
    // Runs on across descriptors, because the view is contiguous while the pages may lie anywhere.
    // The caller holds the lock.
    uint64_t done = 0;
    for (const auto& d : b.m_oDescriptors)
    {
        for (uint64_t off = 0; off < d.uiSize && done < b.m_oView.size(); off += kPage)
        {
            uint8_t* mem = Resolve(d.ui64BusAddress + off);
            // The last piece of a descriptor may be shorter than a page: 6000 bytes are copied as
            // 4096 and 1904.
            const uint64_t n = std::min<uint64_t>({kPage, d.uiSize - off, b.m_oView.size() - done});
            if (mem == nullptr)
            {
                // Pieces copied before this one stay copied; nothing is rolled back.
                return false;
            }
            toPages ? std::memcpy(mem, &b.m_oView[done], n) : std::memcpy(&b.m_oView[done], mem, n);
            done += n;
        }
    }
    return true;
}

// Board memory all live board buffers share, as a board's memory is finite.
constexpr uint64_t kBoardMemory = 256ull << 20;
uint64_t g_ui64BoardBytes = 0;

// Gives a board buffer its memory and its place on the bus; false when the
// board memory left is too small.
bool MapBoard(CLBuffer& b, uint32_t size)
{
    // Compares with what is left, which can't wrap because the bytes in use never exceed
    // kBoardMemory. With 200 MiB in use, 56 MiB are left and a request for 60 MiB fails.
    if (size > kBoardMemory - g_ui64BoardBytes)
    {
        return false;
    }
    g_ui64BoardBytes += size;
    b.m_uiSize = size;
    b.m_oBoard.assign(size, 0);
    b.m_ui64Bus = g_ui64NextBoardBus;
    // Rounds up to whole pages and adds an unmapped page: 5000 bytes advance the address by 8192 +
    // 4096. Addresses stay page-aligned, and even a buffer of size 0 moves on by a page, so no two
    // buffers share a map key.
    g_ui64NextBoardBus += (static_cast<uint64_t>(size) + kPage - 1) / kPage * kPage + kPage;
    g_oBus[b.m_ui64Bus] = {b.m_oBoard.data(), size};
    return true;
}

// Plane sizes of a video buffer: planes after the first follow the code's
// chroma layout (1: half width and height, 2: half width, 3: quarter width).
// Over descriptors each plane after the first starts on a page. False when a
// plane has no size.
bool LayOutPlanes(CLBuffer& b, bool pageAligned)
{
    const uint32_t code = static_cast<uint32_t>(b.m_eFormat);
    // Codes below 0x10000000 are treated as a single plane without asking XBuffer.
    const uint32_t count = code >= 0x10000000u ? XBuffer::GetPlaneCount(b.m_eFormat) : 1;
    if (count > 3 || b.m_uiWidth == 0 || b.m_uiHeight == 0)
    {
        return false;
    }
    // Bits 24 to 27 of the code hold the chroma layout.
    const uint32_t chroma = (code >> 24) & 0xF;
    uint64_t offset = 0;
    b.m_oPlanes.uiPlaneCount = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t w = b.m_uiWidth;
        uint32_t h = b.m_uiHeight;
        if (i > 0 && count > 1)
        {
            // For 1920x1080, layout 1 gives later planes of 960x540, layout 2 960x1080 and layout
            // 3 480x1080. Other values keep the full size. The divisions round down, so a height
            // of 1 becomes 0 under layout 1 and is refused below.
            w = chroma == 1 || chroma == 2 ? w / 2 : chroma == 3 ? w / 4 : w;
            h = chroma == 1 ? h / 2 : h;
        }
        const tagLPixelFormat planeFormat = XBuffer::GetPlaneFormat(b.m_eFormat, i);
        const uint32_t bytes = planeFormat == 0 ? 0 : XPlane::ComputeSizeInByte(planeFormat, w);
        if (bytes == 0 || h == 0)
        {
            return false;
        }
        b.m_oPlanes.aePixelFormat[i] = planeFormat;
        b.m_oPlanes.auiWidth[i] = w;
        b.m_oPlanes.auiWidthInBytes[i] = bytes;
        b.m_oPlanes.auiHeight[i] = h;
        // The pitch equals the width: lines follow each other without padding.
        b.m_oPlanes.auiPitch[i] = w;
        b.m_oPlanes.auiPitchInBytes[i] = bytes;
        b.m_aui64PlaneOffset[i] = offset;
        offset += static_cast<uint64_t>(bytes) * h;
        if (pageAligned)
        {
            // For example, a first plane of 2073600 bytes ends inside its 507th page, so the next
            // plane starts at 2076672.
            offset = (offset + kPage - 1) / kPage * kPage;
        }
    }
    // Buffer sizes are kept in 32 bits, and LBuffer_Create narrows the total on the strength of
    // this check.
    return offset <= 0xFFFFFFFFu;
}

// The last step of a creation, under the lock. Nothing is counted or registered before it, so the
// failure paths in LBuffer_Create have just the object to delete.
LBUFFER_OBJECT* Add(CLBuffer* b)
{
    ++g_uiBuffers;
    StandIn::AddHandle(b, kBufferKind);
    return b;
}
} // namespace

// The first four bytes of the description select the kind, and then the full record of that kind
// is copied out, so the caller must pass a record of the matching size. Null arguments give
// LStatus_INVALID_PARAM, other refusals LStatus_FAIL, and on failure *buffer isn't written.
LStatus LBuffer_Create(LDEVICE_OBJECT* device, LBuffer_Type* description, LBUFFER_OBJECT** buffer)
{
    if (device == nullptr || description == nullptr || buffer == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    uint32_t kind = 0;
    std::memcpy(&kind, description, 4);
    auto* b = new CLBuffer;
    b->m_uiKind = kind;
    // Held to the end, since the bus map, the counters and the handle registration all change
    // below.
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    if (kind == 1)
    {
        tagLBuffer_LinearAttributes a;
        std::memcpy(&a, description, sizeof(a));
        if (!MapBoard(*b, a.uiSize))
        {
            delete b;
            return LStatus_FAIL;
        }
    }
    else if (kind == 2)
    {
        tagLBuffer_VideoAttributes a;
        std::memcpy(&a, description, sizeof(a));
        b->m_eFormat = a.ePixelFormat;
        b->m_uiWidth = a.uiWidth;
        b->m_uiHeight = a.uiHeight;
        // The layout has to come before MapBoard, which needs the size that follows from it.
        if (!LayOutPlanes(*b, false))
        {
            delete b;
            return LStatus_FAIL;
        }
        const uint32_t last = b->m_oPlanes.uiPlaneCount - 1;
        // The planes lie one behind the other, so the end of the last one is the size of the whole
        // buffer.
        if (!MapBoard(*b, static_cast<uint32_t>(b->m_aui64PlaneOffset[last] +
                                                static_cast<uint64_t>(b->m_oPlanes.auiPitchInBytes[last]) *
                                                    b->m_oPlanes.auiHeight[last])))
        {
            delete b;
            return LStatus_FAIL;
        }
    }
    else if (kind == 5 || kind == 6)
    {
        // Counted before any check, so refused attempts are included as well.
        ++g_uiDescriptorCreates;
        if (g_uiDescriptorFailures != 0)
        {
            // Each forced failure is used up by one attempt; at 0 creation works normally again.
            --g_uiDescriptorFailures;
            delete b;
            return LStatus_FAIL;
        }
        uint32_t count = 0;
        uint64_t address = 0;
        if (kind == 5)
        {
            tagLBuffer_MemoryDescriptorLinear a;
            std::memcpy(&a, description, sizeof(a));
            count = a.uiDescriptorCount;
            address = a.ui64Descriptors;
        }
        else
        {
            tagLBuffer_MemoryDescriptorVideo a;
            std::memcpy(&a, description, sizeof(a));
            b->m_eFormat = a.ePixelFormat;
            b->m_uiWidth = a.uiWidth;
            b->m_uiHeight = a.uiHeight;
            count = a.uiDescriptorCount;
            address = a.ui64Descriptors;
        }
        // At least one descriptor is required, as LBuffer_BeginBusAccess reads the first without a
        // check.
        if (count == 0 || address == 0)
        {
            delete b;
            return LStatus_FAIL;
        }
        if (kind == 6 && !LayOutPlanes(*b, true))
        {
            delete b;
            return LStatus_FAIL;
        }
        const auto* d = reinterpret_cast<const tagLBuffer_MemoryDescriptor*>(address);
        // The address is a pointer in this process. The descriptor array is copied, so the caller
        // may release it afterwards, but the pages it names stay the caller's. Whether they are
        // mapped shows at the first access, not here.
        b->m_oDescriptors.assign(d, d + count);
        uint64_t total = 0;
        for (const auto& one : b->m_oDescriptors)
        {
            total += one.uiSize;
        }
        b->m_uiSize = static_cast<uint32_t>(total);
    }
    else
    {
        delete b;
        return LStatus_FAIL;
    }
    *buffer = Add(b);
    return LStatus_OK;
}

// Builds the record for LBuffer_Create rather than a buffer of its own, so the limits and
// bookkeeping there apply here too.
LStatus LBuffer_CreateLinear(LDEVICE_OBJECT* device, uint32_t size, LBUFFER_OBJECT** buffer)
{
    tagLBuffer_LinearAttributes a{LBuffer_Type_LINEAR, size};
    return LBuffer_Create(device, reinterpret_cast<LBuffer_Type*>(&a), buffer);
}

LStatus LBuffer_CreateVideo(LDEVICE_OBJECT* device, tagLPixelFormat format, uint32_t width, uint32_t height,
                            LBUFFER_OBJECT** buffer)
{
    // Zeroed first, so that fields not set below don't carry stack contents into LBuffer_Create.
    tagLBuffer_VideoAttributes a{};
    a.eType = LBuffer_Type_VIDEO;
    a.ePixelFormat = format;
    a.uiWidth = width;
    a.uiHeight = height;
    return LBuffer_Create(device, reinterpret_cast<LBuffer_Type*>(&a), buffer);
}

// Each successful call has to be matched by one LBuffer_UnRef, or the buffer and its share of the
// board memory stay in use.
LStatus LBuffer_AddRef(LBUFFER_OBJECT* buffer)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_AddRef"))
    {
        return LStatus_FAIL;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    ++buffer->m_uiRefs;
    return LStatus_OK;
}

// A live buffer has at least one reference, so 0 means that the handle was refused.
uint32_t LBuffer_GetRefCount(LBUFFER_OBJECT* buffer)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_GetRefCount"))
    {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    return buffer->m_uiRefs;
}

// Drops one reference; the last one takes the buffer off the bus, out of the counters and out of
// the live handles, in one locked step, before the object is deleted.
LStatus LBuffer_UnRef(LBUFFER_OBJECT* buffer)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_UnRef"))
    {
        return LStatus_FAIL;
    }
    {
        std::lock_guard<std::mutex> lock(g_oBuffersLock);
        if (--buffer->m_uiRefs != 0)
        {
            return LStatus_OK;
        }
        if (buffer->m_bAccess)
        {
            // The misuse is reported but the buffer goes all the same. For kinds 5 and 6 the
            // changes in the view are then lost, since only LBuffer_EndAccess writes them back.
            StandIn::ReportMisuse("LBuffer_UnRef: last reference of a buffer under processor access dropped");
        }
        if (buffer->m_uiKind == 1 || buffer->m_uiKind == 2)
        {
            // The map entry has to go before the object does, as it points into m_oBoard. Kinds 5
            // and 6 own no bus range and no board memory.
            g_oBus.erase(buffer->m_ui64Bus);
            g_ui64BoardBytes -= buffer->m_uiSize;
        }
        --g_uiBuffers;
        // Done under the lock so that UseImages, which checks handles under the same lock, finds
        // the buffer either whole or gone.
        StandIn::RemoveHandle(buffer, kBufferKind, "LBuffer_UnRef");
    }
    delete buffer;
    return LStatus_OK;
}

// Drops a single reference like LBuffer_UnRef; a buffer that others still hold lives on.
LStatus LBuffer_Destroy(LBUFFER_OBJECT* buffer)
{
    return LBuffer_UnRef(buffer);
}

LStatus LBuffer_GetPlaneInfo(LBUFFER_OBJECT* buffer, tagLBuffer_PlaneInfo* planes)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_GetPlaneInfo") || planes == nullptr)
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    std::memset(planes, 0, sizeof(*planes));
    planes->uiPlaneCount = 1;
    if (buffer->m_uiKind == 2 || buffer->m_uiKind == 6)
    {
        // Kind 6: the description's width is the pitch in pixels.
        *planes = buffer->m_oPlanes;
    }
    else
    {
        // Linear memory is described as one plane with a single line that spans all its bytes.
        planes->aePixelFormat[0] = static_cast<tagLPixelFormat>(5);
        planes->auiWidth[0] = buffer->m_uiSize;
        planes->auiWidthInBytes[0] = buffer->m_uiSize;
        planes->auiHeight[0] = 1;
        planes->auiPitch[0] = buffer->m_uiSize;
        planes->auiPitchInBytes[0] = buffer->m_uiSize;
    }
    return LStatus_OK;
}

// Kinds 1 and 2 hand out pointers straight into the board memory, so writes take effect at once.
// Kinds 5 and 6 hand out the copied view through addresses[0], and writes reach the pages at
// LBuffer_EndAccess.
LStatus LBuffer_BeginAccess(LBUFFER_OBJECT* buffer, uint32_t /*flags*/, uint32_t planeCount, uint8_t** addresses)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_BeginAccess") || addresses == nullptr || planeCount == 0)
    {
        return LStatus_INVALID_PARAM;
    }
    if (StandIn::ShouldFail("LBuffer_BeginAccess"))
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    // One access at a time: a second begin would refill the view and overwrite changes not yet
    // written back.
    if (buffer->m_bAccess)
    {
        return LStatus_RESOURCES_BUSY;
    }
    if (buffer->m_uiKind == 1)
    {
        addresses[0] = buffer->m_oBoard.data();
    }
    else if (buffer->m_uiKind == 2)
    {
        if (planeCount > buffer->m_oPlanes.uiPlaneCount)
        {
            return LStatus_INVALID_PARAM;
        }
        for (uint32_t i = 0; i < planeCount; ++i)
        {
            addresses[i] = buffer->m_oBoard.data() + buffer->m_aui64PlaneOffset[i];
        }
    }
    else
    {
        buffer->m_oView.assign(buffer->m_uiSize, 0);
        if (!CopyPages(*buffer, false))
        {
            // The access flag is still clear here, so a failed begin needs no LBuffer_EndAccess
            // and may be tried again.
            return LStatus_FAIL;
        }
        addresses[0] = buffer->m_oView.data();
    }
    buffer->m_bAccess = true;
    return LStatus_OK;
}

LStatus LBuffer_EndAccess(LBUFFER_OBJECT* buffer)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_EndAccess"))
    {
        return LStatus_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    if (!buffer->m_bAccess)
    {
        return LStatus_FAIL;
    }
    // Cleared before the copy, so the access is over even if writing back fails, and a new one can
    // begin.
    buffer->m_bAccess = false;
    // The whole view is written back, whether or not the program changed it, because the access
    // flags aren't evaluated.
    if (buffer->m_uiKind != 1 && buffer->m_uiKind != 2 && !CopyPages(*buffer, true))
    {
        return LStatus_FAIL;
    }
    return LStatus_OK;
}

// Hands out addresses without recording anything, so it can be called repeatedly and alongside a
// processor access.
LStatus LBuffer_BeginBusAccess(LBUFFER_OBJECT* buffer, uint32_t /*flags*/, uint32_t planeCount, uint64_t* addresses)
{
    if (!StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_BeginBusAccess") || addresses == nullptr || planeCount == 0)
    {
        return LStatus_INVALID_PARAM;
    }
    if (StandIn::ShouldFail("LBuffer_BeginBusAccess"))
    {
        return LStatus_UNSUPPORTED;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    if (buffer->m_uiKind == 2)
    {
        if (planeCount > buffer->m_oPlanes.uiPlaneCount)
        {
            return LStatus_INVALID_PARAM;
        }
        for (uint32_t i = 0; i < planeCount; ++i)
        {
            addresses[i] = buffer->m_ui64Bus + buffer->m_aui64PlaneOffset[i];
        }
        return LStatus_OK;
    }
    // For descriptor memory this is the address of the first descriptor alone; later ones may lie
    // elsewhere on the bus.
    addresses[0] = buffer->m_uiKind == 1 ? buffer->m_ui64Bus : buffer->m_oDescriptors[0].ui64BusAddress;
    return LStatus_OK;
}

// Checks the handle and nothing more, as the matching begin leaves no state to undo.
LStatus LBuffer_EndBusAccess(LBUFFER_OBJECT* buffer)
{
    return StandIn::CheckHandle(buffer, kBufferKind, "LBuffer_EndBusAccess") ? LStatus_OK : LStatus_INVALID_PARAM;
}

// The memory stays the caller's and has to outlive the mapping. Mapping the same start address
// again replaces the earlier range.
void AurivoxStandIn_MapBus(uint64_t busAddress, void* memory, uint64_t size)
{
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    g_oBus[busAddress] = {static_cast<uint8_t*>(memory), size};
}

// Takes the exact start address of a range; any other address leaves the map unchanged.
void AurivoxStandIn_UnmapBus(uint64_t busAddress)
{
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    g_oBus.erase(busAddress);
}

// The lock is released on return, so the pointer is good only as long as the range stays mapped.
// Null means that no range covers the address.
uint8_t* AurivoxStandIn_ResolveBus(uint64_t busAddress)
{
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    return Resolve(busAddress);
}

uint32_t AurivoxStandIn_DescriptorBufferCreates()
{
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    return g_uiDescriptorCreates;
}

// Sets the number rather than adding to it, so 0 cancels failures still pending.
void AurivoxStandIn_FailDescriptorBufferCreates(uint32_t count)
{
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    g_uiDescriptorFailures = count;
}

uint32_t AurivoxStandIn_BufferCount()
{
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    return g_uiBuffers;
}

namespace StandIn
{
// Serves kind 2 alone. Null, with *planes untouched, also means that the plane number is past the
// last one, which FillPattern uses to end its loop. The pointer holds while the caller keeps the
// buffer alive.
uint8_t* VideoPlane(LBUFFER_OBJECT* buffer, uint32_t plane, tagLBuffer_PlaneInfo* planes)
{
    if (!CheckHandle(buffer, kBufferKind, "capture producer"))
    {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    if (buffer->m_uiKind != 2 || plane >= buffer->m_oPlanes.uiPlaneCount)
    {
        return nullptr;
    }
    *planes = buffer->m_oPlanes;
    return buffer->m_oBoard.data() + buffer->m_aui64PlaneOffset[plane];
}

void FillPattern(LBUFFER_OBJECT* buffer, uint32_t frame)
{
    tagLBuffer_PlaneInfo planes{};
    // Has no bound of its own: with two planes, p = 2 gets null from VideoPlane and ends the fill.
    // The writing itself runs without the lock, so the caller must hold a reference throughout.
    for (uint32_t p = 0;; ++p)
    {
        uint8_t* memory = VideoPlane(buffer, p, &planes);
        if (memory == nullptr)
        {
            return;
        }
        for (uint32_t line = 0; line < planes.auiHeight[p]; ++line)
        {
            uint8_t* row = memory + static_cast<size_t>(line) * planes.auiPitchInBytes[p];
            for (uint32_t byte = 0; byte < planes.auiWidthInBytes[p]; byte += 4)
            {
                const uint32_t word = AurivoxStandIn_PatternWord(frame, line, byte / 4);
                // The last word of a line is cut to the bytes left: a line of 10 bytes takes 4, 4
                // and 2. The plane number isn't part of the pattern, so equal positions in
                // different planes get equal words.
                std::memcpy(row + byte, &word, std::min<uint32_t>(4, planes.auiWidthInBytes[p] - byte));
            }
        }
    }
}
} // namespace StandIn

namespace StandIn
{
bool UseImages(LBUFFER_OBJECT* const* buffers, uint32_t count, const char* call,
               const std::function<void(ImageView*)>& use)
{
    // Held while use runs, so the buffers can't be freed under it. The mutex isn't recursive: use
    // must not call functions here that lock it, such as LBuffer_UnRef. ReadImage and WriteImage
    // don't lock and are fit for use inside it.
    std::lock_guard<std::mutex> lock(g_oBuffersLock);
    ImageView views[4];
    if (count > 4)
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // A single refused handle ends the call before use has run, so no work is done on part of
        // the images.
        if (!CheckHandle(buffers[i], kBufferKind, call))
        {
            return false;
        }
        CLBuffer& b = *buffers[i];
        ImageView& v = views[i];
        v.uiKind = b.m_uiKind;
        v.eFormat = b.m_eFormat;
        v.ui64Size = b.m_uiSize;
        v.poBuffer = buffers[i];
        if (b.m_uiKind == 2 || b.m_uiKind == 6)
        {
            v.oPlanes = b.m_oPlanes;
            for (uint32_t p = 0; p < 3; ++p)
            {
                v.aui64PlaneOffset[p] = b.m_aui64PlaneOffset[p];
            }
        }
        else
        {
            // Linear memory: one line of bytes.
            v.oPlanes = tagLBuffer_PlaneInfo{};
            v.oPlanes.uiPlaneCount = 1;
            v.oPlanes.aePixelFormat[0] = static_cast<tagLPixelFormat>(5);
            v.oPlanes.auiWidth[0] = b.m_uiSize;
            v.oPlanes.auiWidthInBytes[0] = b.m_uiSize;
            v.oPlanes.auiHeight[0] = 1;
            v.oPlanes.auiPitch[0] = b.m_uiSize;
            v.oPlanes.auiPitchInBytes[0] = b.m_uiSize;
        }
    }
    // The views live on this stack frame, so use must not keep pointers to them. The true below
    // says that use ran, not that its own work succeeded.
    use(views);
    return true;
}

namespace
{
// The memory of an image from a byte offset on, span by span (never past a
// page of the bus or a descriptor); false when the range leaves the memory or
// reaches an unmapped page.
template <typename Span> bool WalkImage(const ImageView& image, uint64_t offset, uint64_t size, Span span)
{
    const CLBuffer& b = *image.poBuffer;
    // Testing the offset first keeps the subtraction from wrapping, and no sum of offset and size
    // is formed that could overflow.
    if (offset > image.ui64Size || size > image.ui64Size - offset)
    {
        return false;
    }
    if (b.m_uiKind == 1 || b.m_uiKind == 2)
    {
        // Board memory is contiguous, so one span covers the whole range. The cast is needed
        // because WriteImage comes through the same const view.
        span(const_cast<uint8_t*>(b.m_oBoard.data()) + offset, size);
        return true;
    }
    // Image offset at which the current descriptor begins.
    uint64_t start = 0;
    for (const auto& d : b.m_oDescriptors)
    {
        while (size != 0 && offset < start + d.uiSize)
        {
            const uint64_t bus = d.ui64BusAddress + (offset - start);
            const uint64_t inPage = kPage - bus % kPage;
            // With page-aligned descriptors of 8192 and 4096 bytes, offset 6000 and size 5000: the
            // first span is 2192 bytes, up to the end of the second page, and the second takes the
            // remaining 2808 from the next descriptor.
            const uint64_t n = std::min<uint64_t>({size, inPage, start + d.uiSize - offset});
            uint8_t* mem = Resolve(bus);
            // Checks the last byte as well as the first, since a mapped range may end or change
            // within the page and the span must be contiguous in memory.
            if (mem == nullptr || Resolve(bus + n - 1) != mem + n - 1)
            {
                return false;
            }
            span(mem, n);
            offset += n;
            size -= n;
        }
        start += d.uiSize;
    }
    // Bytes left over mean that the descriptors ended before the range did.
    return size == 0;
}
} // namespace

// Has to run under the lock, as it does inside UseImages. The output pointer is captured by
// reference so that it moves on from span to span. On false, part of the target may already be
// filled.
bool ReadImage(const ImageView& image, uint64_t offset, void* to, uint64_t size)
{
    uint8_t* out = static_cast<uint8_t*>(to);
    return WalkImage(image, offset, size, [&out](uint8_t* mem, uint64_t n) {
        std::memcpy(out, mem, n);
        out += n;
    });
}

// The counterpart of ReadImage under the same lock rule. A failure at a later page leaves the
// earlier spans written.
bool WriteImage(const ImageView& image, uint64_t offset, const void* from, uint64_t size)
{
    const uint8_t* in = static_cast<const uint8_t*>(from);
    return WalkImage(image, offset, size, [&in](uint8_t* mem, uint64_t n) {
        std::memcpy(mem, in, n);
        in += n;
    });
}
} // namespace StandIn
