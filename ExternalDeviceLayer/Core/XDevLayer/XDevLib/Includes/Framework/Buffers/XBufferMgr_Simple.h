// Slot manager of board memory: one device-memory range cut into equal video
// slots and a second range into equal linear slots. Every buffer takes the
// first free slot of its kind; CPU access asks the derived class for one
// surface descriptor per plane.
//
// Locks: the slot spin lock guards the slots (buffers, access counts,
// descriptor lists); the derived class's descriptor operations run inside it.
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "XBufferMgr.h"

class OsServices;
class XHwAccess;
struct SHSpinLock;

class XBufferMgr_Simple : public XBufferMgr
{
public:
    struct XBufferInfo
    {
        int32_t m_iAccessCount;
        int32_t m_iSlotNumber;
        int32_t m_iKind; // 0 video slot, 1 linear slot
        uint32_t m_uiDeviceAddress;
        uint32_t m_uiMappedPlanes;
        uint32_t m_auiDescriptors[4];
        uint32_t m_auiWindowOffsets[4];
        XBuffer* m_poBuffer;
    };

    XBufferMgr_Simple(XHwAccess& hwAccess, OsServices& os, uint32_t videoStart, uint32_t videoEnd,
                      uint32_t videoSlotSize, uint32_t linearRangeSize, uint32_t linearSlotSize);
    // A derived class ends the accesses still open before this runs
    // (EndAllAccesses); buffers still held are reported and freed.
    ~XBufferMgr_Simple() override;

    XBuffer* CreateAsVideo(uint32_t width, uint32_t height, tagLPixelFormat format, void* userData) override;
    XBuffer* CreateAsLinear(uint32_t size, void* userData) override;
    XBuffer* CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                            uint64_t* deviceAddress) override;
    XBuffer* RetrieveBuffer(uint64_t deviceAddress, uint32_t& planeIndex) override;
    LStatus Destroy(XBuffer* buffer) override;
    LStatus BeginAccess(XBuffer* buffer, uint32_t planeCount, unsigned char** cpuAddresses) override;
    LStatus BeginAccess(XBuffer* buffer, uint32_t planeCount, uint32_t* apertureOffsets, uint32_t* sizes) override;
    LStatus EndAccess(XBuffer* buffer) override;
    LStatus Reset() override { return LStatus_OK; }

    virtual LStatus EnableSurfaceDescriptor(uint32_t pitch, uint32_t height, uint32_t pitchInBytes,
                                            uint64_t deviceAddress, tagLPixelFormat format, uint32_t& descriptor,
                                            uint32_t& windowOffset) = 0;
    virtual LStatus DisableSurfaceDescriptor(uint32_t descriptor) = 0;

    uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_daoSlots.GetCount()); }
    uint32_t GetVideoSlotSize() const { return m_uiVideoSlotSize; }
    uint32_t GetLinearSlotSize() const { return m_uiLinearSlotSize; }
    // Copy of slot i (a zeroed record outside the array).
    XBufferInfo GetSlotInfo(uint32_t slot) const;

    XBufferMgr_Simple(const XBufferMgr_Simple&) = delete;
    XBufferMgr_Simple& operator=(const XBufferMgr_Simple&) = delete;

protected:
    // Ends every open access (reported); called by the derived destructor
    // while its descriptor operations still work.
    void EndAllAccesses();

    XHwAccess& m_roHwAccess;
    uint32_t m_uiVideoSlotSize;
    uint32_t m_uiLinearSlotSize;
    CMArray<XBufferInfo> m_daoSlots;
    OsServices& m_roOs;
    SHSpinLock* m_poLock;

private:
    // Takes the first free slot of the kind and records the buffer that make()
    // builds for its address; null when none is free.
    template <class MAKE> XBuffer* TakeSlot(int32_t kind, MAKE make);
    // Slot number of a buffer's manager data, -1 when it has none or it lies
    // outside the array.
    int GetSlotNumber(const XBuffer* buffer) const;
    // Disables the first count descriptors of a slot; the slot lock is held.
    LStatus ReleaseDescriptors(XBufferInfo& slot, uint32_t count);
    // Frees the slot of a buffer that was never accessed.
    void FreeSlot(XBuffer* buffer);
};
