// Slot manager of board memory.
#include "XBufferMgr_Simple.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "XHwAccess.h"

namespace
{
// Holds the slot lock for a scope. ReleaseDescriptors does not take it and relies on its callers
// to hold it.
class SlotLock
{
public:
    SlotLock(OsServices& os, SHSpinLock* lock) : m_roOs(os), m_poLock(lock) { m_roOs.SpinLock_Lock(m_poLock); }
    ~SlotLock() { m_roOs.SpinLock_Unlock(m_poLock); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

private:
    OsServices& m_roOs;
    SHSpinLock* m_poLock;
};
} // namespace

// Maps the board memory if there is access to it, then builds the slot table: the video slots
// first, the linear slots after them. The destructor undoes the mapping.
XBufferMgr_Simple::XBufferMgr_Simple(XHwAccess& hwAccess, OsServices& os, uint32_t videoStart, uint32_t videoEnd,
                                     uint32_t videoSlotSize, uint32_t linearRangeSize, uint32_t linearSlotSize)
    : m_roHwAccess(hwAccess), m_uiVideoSlotSize(videoSlotSize), m_uiLinearSlotSize(linearSlotSize), m_roOs(os),
      m_poLock(nullptr)
{
    m_roOs.SpinLock_Create(m_poLock);
    if (m_roHwAccess.m_poMemAccess != nullptr)
        m_roHwAccess.m_poMemAccess->MapMemory();

    // Both divisions round down, and a zero slot size or an empty range gives no slots. With the
    // Kv5 values this yields 30 video and 16 linear slots, numbered 0 to 45.
    uint32_t videoCount = (videoSlotSize != 0 && videoEnd > videoStart) ? (videoEnd - videoStart) / videoSlotSize : 0;
    uint32_t linearCount = linearSlotSize != 0 ? linearRangeSize / linearSlotSize : 0;
    for (uint32_t i = 0; i < videoCount + linearCount; ++i)
    {
        XBufferInfo slot = {};
        // The number equals the slot's index in m_daoSlots. GetSlotNumber and its callers index
        // the array with it, so slots must not be reordered or removed.
        slot.m_iSlotNumber = static_cast<int32_t>(i);
        if (i < videoCount)
        {
            slot.m_iKind = 0;
            slot.m_uiDeviceAddress = videoStart + i * videoSlotSize;
        }
        else
        {
            slot.m_iKind = 1;
            // Linear slots count from the end of the video range. With the Kv5 values slot 30 lies
            // at 0x3FE00000 and slot 31 at 0x3FE20000.
            slot.m_uiDeviceAddress = videoEnd + (i - videoCount) * linearSlotSize;
        }
        // Each slot listed is whole: a refused growth leaves fewer (reported).
        if (!VLN_ASSERT(CMArray_TryAdd(m_daoSlots, slot)))
            break;
    }
}

XBufferMgr_Simple::~XBufferMgr_Simple()
{
    // No descriptor operation can run from here: the derived part is gone.
    for (int i = 0; i < m_daoSlots.GetCount(); ++i)
    {
        XBufferInfo& slot = m_daoSlots[i];
        if (slot.m_poBuffer == nullptr)
            continue;
        // Only a buffer that was not destroyed gets here, so this assertion fires to report it
        // before its memory is freed.
        VLN_ASSERT(slot.m_poBuffer == nullptr);
        VLN_ASSERT(slot.m_iAccessCount == 0);
        delete static_cast<int*>(slot.m_poBuffer->m_pvManagerData);
        delete slot.m_poBuffer;
        slot.m_poBuffer = nullptr;
        slot.m_iAccessCount = 0;
        slot.m_uiMappedPlanes = 0;
    }
    if (m_roHwAccess.m_poMemAccess != nullptr)
        m_roHwAccess.m_poMemAccess->UnMapMemory();
    m_roOs.SpinLock_Destroy(m_poLock);
}

// To be called from the destructor of the derived class, while its DisableSurfaceDescriptor can
// still run. The buffers stay in their slots with an access count of zero, for the base destructor
// to delete.
void XBufferMgr_Simple::EndAllAccesses()
{
    SlotLock lock(m_roOs, m_poLock);
    for (int i = 0; i < m_daoSlots.GetCount(); ++i)
    {
        XBufferInfo& slot = m_daoSlots[i];
        if (slot.m_poBuffer == nullptr || slot.m_iAccessCount == 0)
            continue;
        // Kernel buffers are accessed for their whole life; any other buffer
        // still accessed is reported.
        if (slot.m_poBuffer->m_eType != XBuffer::eKernel)
            VLN_ASSERT(slot.m_iAccessCount == 0);
        ReleaseDescriptors(slot, slot.m_uiMappedPlanes);
        slot.m_uiMappedPlanes = 0;
        slot.m_iAccessCount = 0;
    }
}

// Returns a copy made under the lock, so it does not follow later changes. A slot number out of
// range gives an empty record.
XBufferMgr_Simple::XBufferInfo XBufferMgr_Simple::GetSlotInfo(uint32_t slot) const
{
    if (slot >= static_cast<uint32_t>(m_daoSlots.GetCount()))
        return XBufferInfo{};
    SlotLock lock(m_roOs, m_poLock);
    return m_daoSlots[static_cast<int>(slot)];
}

// Puts a new buffer in the first free slot of the given kind, or returns null when none is free.
// The make function runs with the slot lock held, so it must not call methods that take this lock.
template <class MAKE> XBuffer* XBufferMgr_Simple::TakeSlot(int32_t kind, MAKE make)
{
    SlotLock lock(m_roOs, m_poLock);
    for (int i = 0; i < m_daoSlots.GetCount(); ++i)
    {
        XBufferInfo& slot = m_daoSlots[i];
        if (slot.m_poBuffer != nullptr || slot.m_iKind != kind)
            continue;
        // This number on the heap is the link from a buffer back to its slot. It is freed together
        // with the buffer, or right below if no buffer could be made.
        int* managerData = new int(slot.m_iSlotNumber);
        XBuffer* buffer = make(slot.m_uiDeviceAddress, managerData);
        if (buffer == nullptr)
        {
            delete managerData;
            return nullptr;
        }
        slot.m_poBuffer = buffer;
        slot.m_iAccessCount = 0;
        slot.m_uiMappedPlanes = 0;
        return buffer;
    }
    return nullptr;
}

// Builds a trial buffer at address 0 just to measure the planes, then creates the real one in a
// video slot. Returns null for empty dimensions, an incomplete layout, a size above one slot, or
// when all video slots are taken.
XBuffer* XBufferMgr_Simple::CreateAsVideo(uint32_t width, uint32_t height, tagLPixelFormat format, void* userData)
{
    if (width == 0 || height == 0)
        return nullptr;
    uint32_t count = XBuffer::GetPlaneCount(format);
    // The width limit leaves room to add 31 when rounding up without wrapping around 32 bits.
    if (!VLN_ASSERT(count <= XBuffer::sc_uiMaxPlanes) || !VLN_ASSERT(width <= 0xFFFFFFFFu - 31))
        return nullptr;

    // The size of the real layout: every plane at the rounded pitch, chroma
    // planes at their own height, in 64 bits.
    XBuffer* layout = XBufferMgr::CreateVideoBuffer(0, width, height, format, nullptr, nullptr);
    if (!VLN_ASSERT(layout != nullptr))
        return nullptr;
    uint64_t size = 0;
    bool complete = true;
    for (uint32_t i = 0; i < layout->m_uiPlaneCount; ++i)
    {
        const XPlane& plane = layout->m_aoPlanes[i];
        // A plane without a pitch would add nothing to the sum and make the buffer look smaller
        // than it is, so the layout is refused.
        if (plane.m_uiPitchInBytes == 0)
            complete = false;
        size += static_cast<uint64_t>(plane.m_uiPitchInBytes) * plane.m_uiHeight;
    }
    delete layout;
    if (!VLN_ASSERT(complete && size != 0))
        return nullptr;
    // A buffer cannot span slots. One plane of 2160 lines at a pitch of 16384 bytes needs 35389440
    // bytes and does not fit a 32 MB slot of 33554432 bytes. This is an ordinary refusal and is
    // not asserted.
    if (size > m_uiVideoSlotSize)
        return nullptr;

    return TakeSlot(0, [&](uint32_t address, int* managerData)
                    { return XBufferMgr::CreateVideoBuffer(address, width, height, format, managerData, userData); });
}

// Takes a whole linear slot however small the size is. A size above one slot returns null without
// an assertion, while a size of zero is reported.
XBuffer* XBufferMgr_Simple::CreateAsLinear(uint32_t size, void* userData)
{
    if (!VLN_ASSERT(size != 0))
        return nullptr;
    if (size > m_uiLinearSlotSize)
        return nullptr;
    return TakeSlot(1, [&](uint32_t address, int* managerData)
                    { return XBufferMgr::CreateLinearBuffer(address, size, managerData, userData); });
}

// Kernel buffers share the linear slots and come back already mapped, with an access count of one.
// Destroy ends that access, so the caller must not end it.
XBuffer* XBufferMgr_Simple::CreateAsKernel(uint32_t size, unsigned char** cpuAddress, void* userData,
                                           uint64_t* deviceAddress)
{
    if (!VLN_ASSERT(size != 0))
        return nullptr;
    if (size > m_uiLinearSlotSize)
        return nullptr;
    XBuffer* buffer = TakeSlot(1, [&](uint32_t address, int* managerData)
                               { return XBufferMgr::CreateKernelBuffer(address, size, managerData, userData); });
    if (buffer == nullptr)
        return nullptr;
    // Written before the mapping is tried, so the output is set even when the call then returns
    // null.
    if (deviceAddress != nullptr)
        *deviceAddress = buffer->m_aoPlanes[0].m_uiAddress;
    // The kernel buffer stays mapped until it is destroyed; one that cannot be
    // mapped is given back.
    if (!VLN_ASSERT(BeginAccess(buffer, 1, cpuAddress) == LStatus_OK))
    {
        // Destroy would first end an access that was not begun, so the slot is freed directly.
        FreeSlot(buffer);
        return nullptr;
    }
    return buffer;
}

// Finds the buffer with a plane that starts exactly at this address. An address inside a plane
// does not match, and planeIndex is left unchanged when nothing is found.
XBuffer* XBufferMgr_Simple::RetrieveBuffer(uint64_t deviceAddress, uint32_t& planeIndex)
{
    SlotLock lock(m_roOs, m_poLock);
    for (int i = 0; i < m_daoSlots.GetCount(); ++i)
    {
        XBuffer* buffer = m_daoSlots[i].m_poBuffer;
        if (buffer == nullptr)
            continue;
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

// Reads the slot number stored with the buffer, which must not be null. It does not prove that the
// slot still holds this buffer, so callers compare the two under the lock.
int XBufferMgr_Simple::GetSlotNumber(const XBuffer* buffer) const
{
    if (!VLN_ASSERT(buffer->m_pvManagerData != nullptr))
        return -1;
    int number = *static_cast<const int*>(buffer->m_pvManagerData);
    if (number < 0 || number >= m_daoSlots.GetCount())
        return -1;
    return number;
}

// Gives a buffer back without looking at its access count. The slot is emptied only if it holds
// this buffer, but the buffer itself is deleted in either case.
void XBufferMgr_Simple::FreeSlot(XBuffer* buffer)
{
    int number = GetSlotNumber(buffer);
    {
        SlotLock lock(m_roOs, m_poLock);
        if (number >= 0 && m_daoSlots[number].m_poBuffer == buffer)
            m_daoSlots[number].m_poBuffer = nullptr;
    }
    delete static_cast<int*>(buffer->m_pvManagerData);
    delete buffer;
}

// Deletes a buffer only when it sits in its slot and is no longer accessed. On a failure return
// the buffer still exists and stays with its slot.
LStatus XBufferMgr_Simple::Destroy(XBuffer* buffer)
{
    if (!VLN_ASSERT(buffer != nullptr))
        return LStatus_INVALID_PARAM;
    // Matches the access that CreateAsKernel began, bringing the count from one to zero. Without
    // it the count check below would refuse every kernel buffer.
    if (buffer->m_eType == XBuffer::eKernel)
        EndAccess(buffer);
    if (buffer->m_pvManagerData == nullptr)
    {
        VLN_ASSERT(false);
        return LStatus_INVALID_PARAM;
    }
    int number = GetSlotNumber(buffer);
    if (number < 0)
        return LStatus_INVALID_PARAM;
    {
        SlotLock lock(m_roOs, m_poLock);
        XBufferInfo& slot = m_daoSlots[number];
        if (!VLN_ASSERT(slot.m_poBuffer == buffer))
            return LStatus_INVALID_PARAM;
        if (!VLN_ASSERT(slot.m_iAccessCount == 0))
            return LStatus_FAIL;
        // Once the slot is empty no search can find the buffer, so it can be deleted outside the
        // lock.
        slot.m_poBuffer = nullptr;
    }
    delete static_cast<int*>(buffer->m_pvManagerData);
    delete buffer;
    return LStatus_OK;
}

// Releases the first count descriptors of a slot, at most four. A failure does not stop the loop
// but is kept in the result. The caller must hold the slot lock.
LStatus XBufferMgr_Simple::ReleaseDescriptors(XBufferInfo& slot, uint32_t count)
{
    LStatus result = LStatus_OK;
    for (uint32_t i = 0; i < count && i < 4; ++i)
    {
        if (DisableSurfaceDescriptor(slot.m_auiDescriptors[i]) != LStatus_OK)
            result = LStatus_FAIL;
        slot.m_auiDescriptors[i] = 0;
        slot.m_auiWindowOffsets[i] = 0;
    }
    return result;
}

// The first access opens one window per plane, and nested accesses only raise the count and return
// the same windows. Each successful call needs one EndAccess. The offsets are relative to the
// mapped aperture; the overload below turns them into CPU addresses.
LStatus XBufferMgr_Simple::BeginAccess(XBuffer* buffer, uint32_t planeCount, uint32_t* apertureOffsets, uint32_t* sizes)
{
    if (!VLN_ASSERT(buffer != nullptr) || !VLN_ASSERT(buffer->m_bIsValid) ||
        !VLN_ASSERT(planeCount <= buffer->m_uiPlaneCount) || !VLN_ASSERT(planeCount <= XBuffer::sc_uiMaxPlanes) ||
        !VLN_ASSERT(apertureOffsets != nullptr) || !VLN_ASSERT(sizes != nullptr))
        return LStatus_INVALID_PARAM;
    int number = GetSlotNumber(buffer);
    if (!VLN_ASSERT(number >= 0))
        return LStatus_INVALID_PARAM;

    SlotLock lock(m_roOs, m_poLock);
    XBufferInfo& slot = m_daoSlots[number];
    // The stored number may belong to a slot that has since been emptied or reused, so the slot
    // must be checked again under the lock.
    if (!VLN_ASSERT(slot.m_poBuffer == buffer))
        return LStatus_INVALID_PARAM;
    if (planeCount == 0)
    {
        // A nested access keeps the planes the first one mapped, so that the
        // last EndAccess still gives their windows back.
        if (slot.m_iAccessCount == 0)
            slot.m_uiMappedPlanes = 0;
        ++slot.m_iAccessCount;
        return LStatus_OK;
    }
    if (!VLN_ASSERT(buffer->m_uiPlaneCount != 0))
        return LStatus_UNSUPPORTED;
    // A nested access reuses the windows of the first; asking it for more
    // planes than the first mapped would hand out windows that show nothing.
    if (slot.m_iAccessCount > 0 && !VLN_ASSERT(planeCount <= slot.m_uiMappedPlanes))
        return LStatus_UNSUPPORTED;

    for (uint32_t i = 0; i < planeCount; ++i)
    {
        const XPlane& plane = buffer->m_aoPlanes[i];
        if (slot.m_iAccessCount == 0)
        {
            if (EnableSurfaceDescriptor(plane.m_uiPitch, plane.m_uiHeight, plane.m_uiPitchInBytes, plane.m_uiAddress,
                                        plane.m_eFormat, slot.m_auiDescriptors[i],
                                        slot.m_auiWindowOffsets[i]) != LStatus_OK)
            {
                // Give back the windows of the planes mapped so far.
                ReleaseDescriptors(slot, i);
                return LStatus_UNSUPPORTED;
            }
        }
        apertureOffsets[i] = slot.m_auiWindowOffsets[i];
        // This is the size of the plane, not of its window, which may be larger. A plane of 1080
        // lines at 7680 bytes reports 8294400 bytes.
        sizes[i] = static_cast<uint32_t>(static_cast<uint64_t>(plane.m_uiHeight) * plane.m_uiPitchInBytes);
    }
    // Set only once all planes are open, and only by the first access. The last EndAccess releases
    // exactly this number of descriptors.
    if (slot.m_iAccessCount == 0)
        slot.m_uiMappedPlanes = planeCount;
    ++slot.m_iAccessCount;
    return LStatus_OK;
}

LStatus XBufferMgr_Simple::BeginAccess(XBuffer* buffer, uint32_t planeCount, unsigned char** cpuAddresses)
{
    XMemAccess* memory = m_roHwAccess.m_poMemAccess;
    if (!VLN_ASSERT(memory != nullptr))
        return LStatus_FAIL;
    // Memory that is not mapped yet is mapped here on demand. It then stays mapped until the
    // manager is destroyed.
    if (memory->GetMappedMemory() == nullptr && !VLN_ASSERT(memory->MapMemory() && memory->GetMappedMemory()))
        return LStatus_FAIL;
    if (!VLN_ASSERT(buffer != nullptr) || !VLN_ASSERT(planeCount <= buffer->m_uiPlaneCount) ||
        !VLN_ASSERT(planeCount <= XBuffer::sc_uiMaxPlanes))
        return LStatus_UNSUPPORTED;
    if (!VLN_ASSERT(planeCount == 0 || cpuAddresses != nullptr))
        return LStatus_INVALID_PARAM;

    uint32_t offsets[4] = {};
    uint32_t sizes[4] = {};
    LStatus result = BeginAccess(buffer, planeCount, offsets, sizes);
    // Negative status values are failures. The CPU addresses are left unwritten in that case.
    if (result < 0)
        return result;
    unsigned char* base = memory->GetMappedMemory();
    for (uint32_t i = 0; i < planeCount; ++i)
        cpuAddresses[i] = base + offsets[i];
    return result;
}

// Ends one access. The windows are released only when the count reaches zero: after two begins the
// first end just lowers it from 2 to 1.
LStatus XBufferMgr_Simple::EndAccess(XBuffer* buffer)
{
    if (!VLN_ASSERT(buffer != nullptr) || !VLN_ASSERT(buffer->m_bIsValid))
        return LStatus_INVALID_PARAM;
    int number = GetSlotNumber(buffer);
    if (!VLN_ASSERT(number >= 0))
        return LStatus_INVALID_PARAM;

    SlotLock lock(m_roOs, m_poLock);
    XBufferInfo& slot = m_daoSlots[number];
    if (!VLN_ASSERT(slot.m_poBuffer == buffer))
        return LStatus_FAIL;
    // An end without a matching begin is refused.
    if (!VLN_ASSERT(slot.m_iAccessCount > 0))
        return LStatus_FAIL;
    if (--slot.m_iAccessCount > 0)
        return LStatus_OK;
    // Every plane's descriptor is released, also after one that failed.
    LStatus result = ReleaseDescriptors(slot, slot.m_uiMappedPlanes);
    // The slot counts as unmapped even if a release failed, so the next BeginAccess opens new
    // windows. The failure is passed on in the result.
    slot.m_uiMappedPlanes = 0;
    return result;
}
