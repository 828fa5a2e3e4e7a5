// The buffer manager interface: buffers are created, found, mapped for CPU
// access and destroyed through it. The static creators build the XBuffer
// records that managers hand out.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XBuffer.h"

class XBufferMgr
{
public:
    virtual ~XBufferMgr() {}

    virtual XBuffer* CreateAsVideo(uint32_t width, uint32_t height, tagLPixelFormat format, void* userData) = 0;
    virtual XBuffer* CreateAsLinear(uint32_t size, void* userData) = 0;
    // A linear buffer mapped for the CPU at once; deviceAddress may be null.
    virtual XBuffer* CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                                    uint64_t* deviceAddress) = 0;
    virtual XBuffer* RetrieveBuffer(uint64_t deviceAddress, uint32_t& planeIndex) = 0;
    virtual LStatus Destroy(XBuffer* buffer) = 0;
    virtual LStatus BeginAccess(XBuffer* buffer, uint32_t planeCount, unsigned char** cpuAddresses) = 0;
    virtual LStatus BeginAccess(XBuffer* buffer, uint32_t planeCount, uint32_t* apertureOffsets, uint32_t* sizes) = 0;
    virtual LStatus EndAccess(XBuffer* buffer) = 0;
    virtual LStatus Reset() { return LStatus_OK; }

    // One byte-format plane of size bytes.
    static XBuffer* CreateLinearBuffer(uint64_t address, uint32_t size, void* managerData, void* userData);
    static XBuffer* CreateKernelBuffer(uint64_t address, uint32_t size, void* managerData, void* userData);
    // Planes back to back from address, all with pitch (width + 31) & ~31.
    // Null for a format of more than three planes.
    static XBuffer* CreateVideoBuffer(uint64_t address, uint32_t width, uint32_t height, tagLPixelFormat format,
                                      void* managerData, void* userData);
};
