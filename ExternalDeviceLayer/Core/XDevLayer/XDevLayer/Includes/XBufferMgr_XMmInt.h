// Buffer manager over a host memory interface: the host allocates, maps and
// frees buffers through callbacks; this manager keeps one host allocation
// record per buffer (its manager data).
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "XBufferMgr.h"

class XBufferMgr_XMmInt : public XBufferMgr
{
public:
    XBufferMgr_XMmInt(const tagXMmInt& host, void* userData);
    // Forgets the buffers without freeing them: the host and the buffers'
    // owners free them.
    ~XBufferMgr_XMmInt() override;

    XBuffer* CreateAsVideo(uint32_t width, uint32_t height, tagLPixelFormat format, void* userData) override;
    XBuffer* CreateAsLinear(uint32_t size, void* userData) override;
    XBuffer* CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                            uint64_t* deviceAddress) override;
    XBuffer* RetrieveBuffer(uint64_t deviceAddress, uint32_t& planeIndex) override;
    LStatus Destroy(XBuffer* buffer) override;
    LStatus BeginAccess(XBuffer* buffer, uint32_t planeCount, unsigned char** cpuAddresses) override;
    // Not offered by a host interface.
    LStatus BeginAccess(XBuffer* buffer, uint32_t planeCount, uint32_t* apertureOffsets, uint32_t* sizes) override;
    LStatus EndAccess(XBuffer* buffer) override;

    // A buffer over a record filled elsewhere; unmanaged, not listed.
    static XBuffer* CreateFromXMmAlloc(const tagXMmAlloc& alloc);

    int GetBufferCount() const { return m_dapoBuffers.GetCount(); }

    XBufferMgr_XMmInt(const XBufferMgr_XMmInt&) = delete;
    XBufferMgr_XMmInt& operator=(const XBufferMgr_XMmInt&) = delete;

private:
    tagXMmAlloc* NewAlloc();
    // The record's planes (at most three) into planes; the plane count.
    static uint32_t BuildPlanes(const tagXMmAlloc& alloc, uint32_t maxPlanes, XPlane* planes);
    // Lists a new buffer and returns it.
    XBuffer* Track(XBuffer* buffer);
    XBuffer* CreateByteBuffer(tagXMmAlloc* alloc, uint32_t size, XBuffer::XBufferType type, void* userData);

    tagXMmInt m_oHost;
    void* m_pvHostUserData;
    CMArray<XBuffer*, XBuffer* const&> m_dapoBuffers;
};
