// Buffer manager over a host memory interface.
#include "XBufferMgr_XMmInt.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"

namespace
{
// Format given to linear and kernel buffers as a whole; their plane keeps the format the host
// wrote into the record.
const tagLPixelFormat sc_eByteFormat = static_cast<tagLPixelFormat>(5);
}

// The callback table is copied, so the caller's may go away, but the user data is kept as a
// pointer and must stay valid while callbacks can run.
XBufferMgr_XMmInt::XBufferMgr_XMmInt(const tagXMmInt& host, void* userData) : m_oHost(host), m_pvHostUserData(userData)
{
}

XBufferMgr_XMmInt::~XBufferMgr_XMmInt()
{
    m_dapoBuffers.RemoveAll();
}

// The record is filled by the host's allocation callback and then becomes the buffer's manager
// data. Destroy deletes it, or the creating method does if the allocation fails.
tagXMmAlloc* XBufferMgr_XMmInt::NewAlloc()
{
    tagXMmAlloc* alloc = new tagXMmAlloc();
    alloc->bIsAccessed = 0;
    alloc->pvUserData = m_pvHostUserData;
    return alloc;
}

// maxPlanes is the capacity of the caller's array: a host that reports 5 planes yields 3 for a
// video buffer and 1 for a byte buffer.
uint32_t XBufferMgr_XMmInt::BuildPlanes(const tagXMmAlloc& alloc, uint32_t maxPlanes, XPlane* planes)
{
    // The host's plane count is never trusted past the record's three planes.
    uint32_t count = alloc.uiPlaneCount;
    if (count > maxPlanes)
        count = maxPlanes;
    for (uint32_t i = 0; i < count; ++i)
    {
        const tagXMmAllocPlane& plane = alloc.aoPlanes[i];
        // The host gives the pitch in bytes while a plane takes it in pixels, hence the
        // conversion. The location belongs to the record, so its planes share it.
        planes[i].Init(plane.uiWidth, plane.uiHeight,
                       XPlane::ComputeSizeInPixel(plane.ePixelFormat, plane.uiPitchInBytes), plane.uiAddress,
                       plane.ePixelFormat, alloc.iLocation);
    }
    return count;
}

XBuffer* XBufferMgr_XMmInt::Track(XBuffer* buffer)
{
    // A buffer the manager cannot list would never be found or freed: its
    // host allocation goes back and nothing is handed out.
    if (!CMArray_TryAdd(m_dapoBuffers, buffer))
    {
        // Destroy copes with a buffer that is not listed: its search finds no entry, and the host
        // allocation, the record and the buffer are still released.
        Destroy(buffer);
        return nullptr;
    }
    return buffer;
}

XBuffer* XBufferMgr_XMmInt::CreateAsVideo(uint32_t width, uint32_t height, tagLPixelFormat format, void* userData)
{
    if (!VLN_ASSERT(m_oHost.pfnAllocVideo != nullptr && m_pvHostUserData != nullptr))
        return nullptr;
    tagXMmAlloc* alloc = NewAlloc();
    // Exactly 1 means success here; another nonzero result counts as a failure. The record is then
    // dropped without a call to pfnFree.
    if (m_oHost.pfnAllocVideo(m_pvHostUserData, width, height, format, alloc) != 1)
    {
        delete alloc;
        return nullptr;
    }
    // A reported success without a handle is treated as a failed allocation, so later calls can
    // rely on a nonzero handle in the record.
    if (!VLN_ASSERT(alloc->uiHandle != 0))
    {
        delete alloc;
        return nullptr;
    }
    XPlane planes[XBuffer::sc_uiMaxPlanes];
    uint32_t count = BuildPlanes(*alloc, XBuffer::sc_uiMaxPlanes, planes);
    // Width and height are the requested ones, while the planes carry what the host reported.
    // Passing the record as manager data is what lets Destroy, BeginAccess and EndAccess reach the
    // host allocation later.
    return Track(new XBuffer(planes, count, width, height, format, alloc->iLocation, XBuffer::eVideo, alloc->uiId,
                             alloc, userData));
}

// Describes the buffer as one row of size bytes and takes over the record. The limit of 1 keeps
// BuildPlanes inside the single local plane.
XBuffer* XBufferMgr_XMmInt::CreateByteBuffer(tagXMmAlloc* alloc, uint32_t size, XBuffer::XBufferType type,
                                             void* userData)
{
    XPlane plane;
    uint32_t count = BuildPlanes(*alloc, 1, &plane);
    return Track(
        new XBuffer(&plane, count, size, 1, sc_eByteFormat, alloc->iLocation, type, alloc->uiId, alloc, userData));
}

XBuffer* XBufferMgr_XMmInt::CreateAsLinear(uint32_t size, void* userData)
{
    if (!VLN_ASSERT(m_oHost.pfnAllocLinear != nullptr && m_pvHostUserData != nullptr))
        return nullptr;
    tagXMmAlloc* alloc = NewAlloc();
    if (m_oHost.pfnAllocLinear(m_pvHostUserData, size, alloc) != 1)
    {
        delete alloc;
        return nullptr;
    }
    if (!VLN_ASSERT(alloc->uiHandle != 0))
    {
        delete alloc;
        return nullptr;
    }
    return CreateByteBuffer(alloc, size, XBuffer::eLinear, userData);
}

// Works like CreateAsLinear, but the host also returns a CPU and a device address. They land in
// locals first, so the caller may pass null for either and sees no change when the allocation
// fails.
XBuffer* XBufferMgr_XMmInt::CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                                           uint64_t* deviceAddress)
{
    if (!VLN_ASSERT(m_oHost.pfnAllocKernel != nullptr && m_pvHostUserData != nullptr))
        return nullptr;
    tagXMmAlloc* alloc = NewAlloc();
    uint8_t* cpu = nullptr;
    uint64_t address = 0;
    if (m_oHost.pfnAllocKernel(m_pvHostUserData, size, alloc, &cpu, &address) != 1)
    {
        delete alloc;
        return nullptr;
    }
    if (!VLN_ASSERT(alloc->uiHandle != 0))
    {
        delete alloc;
        return nullptr;
    }
    // The outputs are set before the buffer is listed, so they are meaningful only if the returned
    // buffer is not null.
    if (cpuAddress != nullptr)
        *cpuAddress = cpu;
    if (deviceAddress != nullptr)
        *deviceAddress = address;
    return CreateByteBuffer(alloc, size, XBuffer::eKernel, userData);
}

// The buffer gets null as manager data, so Destroy, BeginAccess and EndAccess refuse it with
// LStatus_INVALID_PARAM. Its size is that of plane 0, or 0 by 0 when the record has no planes.
XBuffer* XBufferMgr_XMmInt::CreateFromXMmAlloc(const tagXMmAlloc& alloc)
{
    XPlane planes[XBuffer::sc_uiMaxPlanes];
    uint32_t count = BuildPlanes(alloc, XBuffer::sc_uiMaxPlanes, planes);
    uint32_t width = count != 0 ? alloc.aoPlanes[0].uiWidth : 0;
    uint32_t height = count != 0 ? alloc.aoPlanes[0].uiHeight : 0;
    return new XBuffer(planes, count, width, height, alloc.ePixelFormat, alloc.iLocation,
                       alloc.bIsLinear == 0 ? XBuffer::eVideo : XBuffer::eLinear, alloc.uiId, nullptr, nullptr);
}

// Only the exact start address of a plane matches: with a plane at 0x1000, 0x1000 is found and
// 0x1010 is not. Without a match planeIndex keeps its old value.
XBuffer* XBufferMgr_XMmInt::RetrieveBuffer(uint64_t deviceAddress, uint32_t& planeIndex)
{
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        XBuffer* buffer = m_dapoBuffers[i];
        for (uint32_t p = 0; p < buffer->m_uiPlaneCount && p < XBuffer::sc_uiMaxPlanes; ++p)
        {
            if (buffer->m_aoPlanes[p].m_uiAddress == deviceAddress)
            {
                planeIndex = p;
                return buffer;
            }
        }
    }
    return nullptr;
}

LStatus XBufferMgr_XMmInt::Destroy(XBuffer* buffer)
{
    if (!VLN_ASSERT(m_oHost.pfnFree != nullptr && m_pvHostUserData != nullptr && buffer != nullptr &&
                    buffer->m_pvManagerData != nullptr))
        return LStatus_INVALID_PARAM;
    tagXMmAlloc* alloc = static_cast<tagXMmAlloc*>(buffer->m_pvManagerData);
    // A mapped buffer cannot be destroyed; EndAccess has to succeed first.
    if (!VLN_ASSERT(!alloc->bIsAccessed))
        return LStatus_FAIL;
    alloc->pvUserData = m_pvHostUserData;
    // The host frees first. If it refuses, the buffer is still listed and intact, so the call can
    // be repeated; after success both the record and the buffer are gone.
    if (!VLN_ASSERT(m_oHost.pfnFree(m_pvHostUserData, alloc) != 0))
        return LStatus_FAIL;
    for (int i = 0; i < m_dapoBuffers.GetCount(); ++i)
    {
        if (m_dapoBuffers[i] == buffer)
        {
            m_dapoBuffers.RemoveAt(i, 1);
            break;
        }
    }
    delete alloc;
    delete buffer;
    return LStatus_OK;
}

// Maps the first planeCount planes, which may be fewer than the buffer has. Accesses do not nest:
// a second call fails until EndAccess.
LStatus XBufferMgr_XMmInt::BeginAccess(XBuffer* buffer, uint32_t planeCount, unsigned char** cpuAddresses)
{
    if (!VLN_ASSERT(buffer != nullptr && buffer->m_bIsValid && planeCount <= buffer->m_uiPlaneCount &&
                    planeCount <= XBuffer::sc_uiMaxPlanes && buffer->m_pvManagerData != nullptr &&
                    cpuAddresses != nullptr))
        return LStatus_INVALID_PARAM;
    tagXMmAlloc* alloc = static_cast<tagXMmAlloc*>(buffer->m_pvManagerData);
    if (!VLN_ASSERT(!alloc->bIsAccessed) || !VLN_ASSERT(m_oHost.pfnMap != nullptr && m_pvHostUserData != nullptr))
        return LStatus_FAIL;
    tagXMmAccess access = {};
    access.uiPlaneCount = planeCount;
    // pfnMap has no user data argument, so the record is what carries it to the host.
    alloc->pvUserData = m_pvHostUserData;
    if (!m_oHost.pfnMap(alloc, &access))
        return LStatus_FAIL;
    for (uint32_t i = 0; i < planeCount; ++i)
        cpuAddresses[i] = reinterpret_cast<unsigned char*>(static_cast<uintptr_t>(access.auiAddresses[i]));
    // Set only after a successful map, so a failed one can be retried and does not block Destroy.
    alloc->bIsAccessed = 1;
    return LStatus_OK;
}

LStatus XBufferMgr_XMmInt::BeginAccess(XBuffer*, uint32_t, uint32_t*, uint32_t*)
{
    return LStatus_UNSUPPORTED;
}

LStatus XBufferMgr_XMmInt::EndAccess(XBuffer* buffer)
{
    if (!VLN_ASSERT(buffer != nullptr && buffer->m_bIsValid && buffer->m_pvManagerData != nullptr))
        return LStatus_INVALID_PARAM;
    tagXMmAlloc* alloc = static_cast<tagXMmAlloc*>(buffer->m_pvManagerData);
    if (!VLN_ASSERT(alloc->bIsAccessed) || !VLN_ASSERT(m_oHost.pfnUnmap != nullptr && m_pvHostUserData != nullptr))
        return LStatus_FAIL;
    alloc->pvUserData = m_pvHostUserData;
    if (!m_oHost.pfnUnmap(alloc))
        return LStatus_FAIL;
    // A failed unmap leaves the flag set: the buffer still counts as mapped, and EndAccess may be
    // tried again.
    alloc->bIsAccessed = 0;
    return LStatus_OK;
}
