// Fake host memory and interrupt interfaces.
#include "SimHostInterfaces.h"

#include "XBuffer.h"

namespace
{
// The host interrupt callbacks carry no user data: the one live fake serves them.
SimHostIrq* g_poHostIrq = nullptr;
} // namespace

// The arena gets its full size here, so the CPU pointers handed out later stay valid for the
// object's lifetime.
SimHostMemory::SimHostMemory(size_t arenaSize) : m_aucArena(arenaSize, 0) {}

// Builds a table of static callbacks, listed in the field order of tagXMmInt. They find their
// object through the user pointer or through the allocation passed in.
tagXMmInt SimHostMemory::GetInterface() const
{
    return tagXMmInt{&Reserved, &AllocKernel, &AllocLinear, &AllocVideo, &Free, &Map, &Unmap};
}

// Hands out arena space in ascending order, rounded up to 4 KiB pages: 5000 bytes take 0x2000. The
// sum is done in 64 bits so that sizes near 4 GiB do not wrap. With m_bNoHandle set, the
// allocation gets handle 0 and is not tracked as live.
bool SimHostMemory::Allocate(uint32_t bytes, tagXMmAlloc* alloc, uint64_t& offset)
{
    uint64_t aligned = (static_cast<uint64_t>(bytes) + 0xFFF) & ~0xFFFull;
    if (aligned > m_aucArena.size() - m_uiNext)
        return false;
    offset = m_uiNext;
    m_uiNext += aligned;
    alloc->uiHandle = m_bNoHandle ? 0 : m_uiNextHandle++;
    alloc->uiId = 0xAB00 + alloc->uiHandle;
    alloc->iLocation = m_iLocation;
    if (alloc->uiHandle != 0)
        m_oLive[alloc->uiHandle] = offset;
    return true;
}

// The device address is the arena offset plus a fixed base; Map subtracts the same base to get
// back to the arena.
void SimHostMemory::FillPlane(tagXMmAllocPlane& plane, uint32_t width, uint32_t height, uint32_t pitchInBytes,
                              uint64_t offset, tagLPixelFormat format)
{
    plane.uiWidth = width;
    plane.uiHeight = height;
    plane.uiAddress = sc_uiDeviceBase + offset;
    plane.uiPitchInBytes = pitchInBytes;
    plane.ePixelFormat = format;
}

int SimHostMemory::Reserved(void*)
{
    return 0;
}

// Describes the block as one plane that is a single row of size bytes, and returns both its CPU
// and its device address at once.
int SimHostMemory::AllocKernel(void* user, uint32_t size, tagXMmAlloc* alloc, uint8_t** cpu, uint64_t* address)
{
    SimHostMemory& self = *Self(user);
    self.m_astrCalls.push_back("AllocKernel");
    uint64_t offset = 0;
    // A result other than 1 set by the test is returned as it is; 0 is also the answer when the
    // arena is full.
    if (self.m_iAllocResult != 1 || !self.Allocate(size, alloc, offset))
        return self.m_iAllocResult != 1 ? self.m_iAllocResult : 0;
    alloc->bIsLinear = 1;
    alloc->ePixelFormat = static_cast<tagLPixelFormat>(5);
    alloc->uiPlaneCount = 1;
    self.FillPlane(alloc->aoPlanes[0], size, 1, size, offset, static_cast<tagLPixelFormat>(5));
    *cpu = self.m_aucArena.data() + offset;
    *address = sc_uiDeviceBase + offset;
    return 1;
}

// Works like AllocKernel but gives out no CPU address; the caller gets one through Map.
int SimHostMemory::AllocLinear(void* user, uint32_t size, tagXMmAlloc* alloc)
{
    SimHostMemory& self = *Self(user);
    self.m_astrCalls.push_back("AllocLinear");
    uint64_t offset = 0;
    if (self.m_iAllocResult != 1 || !self.Allocate(size, alloc, offset))
        return self.m_iAllocResult != 1 ? self.m_iAllocResult : 0;
    alloc->bIsLinear = 1;
    alloc->ePixelFormat = static_cast<tagLPixelFormat>(5);
    alloc->uiPlaneCount = 1;
    self.FillPlane(alloc->aoPlanes[0], size, 1, size, offset, static_cast<tagLPixelFormat>(5));
    return 1;
}

// Lays the planes out back to back, each with the pitch of plane 0 and the full height.
int SimHostMemory::AllocVideo(void* user, uint32_t width, uint32_t height, tagLPixelFormat format, tagXMmAlloc* alloc)
{
    SimHostMemory& self = *Self(user);
    self.m_astrCalls.push_back("AllocVideo");
    if (self.m_iAllocResult != 1)
        return self.m_iAllocResult;
    uint32_t planes = XBuffer::GetPlaneCount(format);
    // Map handles at most three planes, so formats with more are refused.
    if (planes > 3)
        return 0;
    // The width is rounded up to a multiple of 64 before the pitch is computed: 1000 becomes 1024,
    // while 1920 stays.
    uint32_t pitch = XPlane::ComputeSizeInByte(XBuffer::GetPlaneFormat(format, 0), (width + 63) & ~63u);
    uint64_t offset = 0;
    if (!self.Allocate(pitch * height * planes, alloc, offset))
        return 0;
    alloc->bIsLinear = 0;
    alloc->ePixelFormat = format;
    // A forced count changes only what is reported; the planes below are still filled in according
    // to the format.
    alloc->uiPlaneCount = self.m_iForcedPlaneCount >= 0 ? static_cast<uint32_t>(self.m_iForcedPlaneCount) : planes;
    for (uint32_t i = 0; i < planes; ++i)
        self.FillPlane(alloc->aoPlanes[i], width, height, pitch, offset + static_cast<uint64_t>(i) * pitch * height,
                       XBuffer::GetPlaneFormat(format, i));
    return 1;
}

// Ends tracking of the handle but does not return its arena space. An unknown or already freed
// handle gives 0, and a forced failure leaves the allocation live.
int SimHostMemory::Free(void* user, tagXMmAlloc* alloc)
{
    SimHostMemory& self = *Self(user);
    self.m_astrCalls.push_back("Free");
    if (self.m_iFreeResult == 0)
        return 0;
    return self.m_oLive.erase(alloc->uiHandle) != 0 ? 1 : 0;
}

// The caller's plane count decides how many addresses are filled, up to three. A plane at the
// device base plus 0x2000 becomes the arena start plus 0x2000.
int SimHostMemory::Map(tagXMmAlloc* alloc, tagXMmAccess* access)
{
    SimHostMemory& self = *Self(alloc);
    self.m_astrCalls.push_back("Map");
    if (self.m_iMapResult == 0)
        return 0;
    for (uint32_t i = 0; i < access->uiPlaneCount && i < 3; ++i)
        access->auiAddresses[i] =
            reinterpret_cast<uintptr_t>(self.m_aucArena.data()) + (alloc->aoPlanes[i].uiAddress - sc_uiDeviceBase);
    return 1;
}

// Map sets up nothing that needs undoing, so this just logs the call and returns the result chosen
// by the test.
int SimHostMemory::Unmap(tagXMmAlloc* alloc)
{
    SimHostMemory& self = *Self(alloc);
    self.m_astrCalls.push_back("Unmap");
    return self.m_iUnmapResult;
}

// The newest object takes over the callbacks that carry no user pointer.
SimHostIrq::SimHostIrq()
{
    g_poHostIrq = this;
}

SimHostIrq::~SimHostIrq()
{
    // An older object that dies later must not clear the pointer of a newer one.
    if (g_poHostIrq == this)
        g_poHostIrq = nullptr;
}

tagXIrqInt SimHostIrq::GetInterface() const
{
    return tagXIrqInt{&Register, &Unregister, &Enable, &Disable};
}

// Runs the callback on the calling thread without looking at the enabled flag. Function and
// context are read before the call and the iterator is not used after it, so the callback may
// unregister itself.
bool SimHostIrq::Deliver(uint64_t registration)
{
    auto it = m_oRegistrations.find(registration);
    if (it == m_oRegistrations.end())
        return false;
    it->second.m_pfnReceive(it->second.m_pvContext);
    return true;
}

// Stores the callback under a new number and leaves it disabled until Enable. A forced failure
// stores nothing and does not touch *registration.
int SimHostIrq::Register(void* user, tagIntrType group, unsigned int bits, void (*receive)(void*), void* context,
                         uint64_t* registration)
{
    SimHostIrq& self = *static_cast<SimHostIrq*>(user);
    self.m_astrCalls.push_back("Register");
    if (self.m_iRegisterResult == 0)
        return 0;
    *registration = self.m_uiNext++;
    self.m_oRegistrations[*registration] = SRegistration{group, bits, receive, context, false};
    return 1;
}

// Gets no user pointer, so it works on the object in g_poHostIrq, which must exist at the time of
// the call.
int SimHostIrq::Unregister(uint64_t registration)
{
    SimHostIrq& self = *g_poHostIrq;
    self.m_astrCalls.push_back("Unregister");
    if (self.m_iUnregisterResult == 0)
        return 0;
    return self.m_oRegistrations.erase(registration) != 0 ? 1 : 0;
}

int SimHostIrq::Enable(uint64_t registration)
{
    SimHostIrq& self = *g_poHostIrq;
    self.m_astrCalls.push_back("Enable");
    auto it = self.m_oRegistrations.find(registration);
    // A forced failure or an unknown registration leaves the enabled flag as it was.
    if (self.m_iEnableResult == 0 || it == self.m_oRegistrations.end())
        return 0;
    it->second.m_bEnabled = true;
    return 1;
}

int SimHostIrq::Disable(uint64_t registration)
{
    SimHostIrq& self = *g_poHostIrq;
    self.m_astrCalls.push_back("Disable");
    auto it = self.m_oRegistrations.find(registration);
    if (self.m_iDisableResult == 0 || it == self.m_oRegistrations.end())
        return 0;
    it->second.m_bEnabled = false;
    return 1;
}
