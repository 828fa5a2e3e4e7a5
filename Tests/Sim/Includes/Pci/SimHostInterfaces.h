// Fake host memory and interrupt interfaces.
//
// SimHostMemory hands out a tagXMmInt whose callbacks log every call (by
// name, in order) and allocate from an arena of process memory: an
// allocation's device address is its arena offset plus sc_uiDeviceBase, its
// CPU address the arena byte. Tests can make a callback refuse (result 0), or
// succeed without a handle.
//
// SimHostIrq hands out a tagXIrqInt that records registrations (group, bits,
// receive function, context); Deliver calls the receive function of a
// registration as the host would on an interrupt. Registrations can be refused.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LApiTypes.h"

class SimHostMemory
{
public:
    static constexpr uint64_t sc_uiDeviceBase = 0x100000000ull;

    explicit SimHostMemory(size_t arenaSize = 0x100000);

    // All seven callbacks; the user data to pass with them is this object.
    tagXMmInt GetInterface() const;
    void* GetUserData() { return this; }

    std::vector<std::string> m_astrCalls;
    // Result of the next allocate, free, map or unmap (1 by default).
    int m_iAllocResult = 1;
    int m_iFreeResult = 1;
    int m_iMapResult = 1;
    int m_iUnmapResult = 1;
    // Allocations succeed but leave the handle 0.
    bool m_bNoHandle = false;
    // Plane count written into video records (the format's own by default).
    int m_iForcedPlaneCount = -1;
    int m_iLocation = 7;
    uint8_t* GetArena() { return m_aucArena.data(); }
    int GetLiveAllocations() const { return static_cast<int>(m_oLive.size()); }

private:
    static SimHostMemory* Self(void* user) { return static_cast<SimHostMemory*>(user); }
    static SimHostMemory* Self(tagXMmAlloc* alloc) { return static_cast<SimHostMemory*>(alloc->pvUserData); }
    bool Allocate(uint32_t bytes, tagXMmAlloc* alloc, uint64_t& offset);
    void FillPlane(tagXMmAllocPlane& plane, uint32_t width, uint32_t height, uint32_t pitchInBytes, uint64_t offset,
                   tagLPixelFormat format);

    static int Reserved(void* user);
    static int AllocKernel(void* user, uint32_t size, tagXMmAlloc* alloc, uint8_t** cpu, uint64_t* address);
    static int AllocLinear(void* user, uint32_t size, tagXMmAlloc* alloc);
    static int AllocVideo(void* user, uint32_t width, uint32_t height, tagLPixelFormat format, tagXMmAlloc* alloc);
    static int Free(void* user, tagXMmAlloc* alloc);
    static int Map(tagXMmAlloc* alloc, tagXMmAccess* access);
    static int Unmap(tagXMmAlloc* alloc);

    std::vector<uint8_t> m_aucArena;
    uint64_t m_uiNext = 0;
    uint64_t m_uiNextHandle = 1;
    std::map<uint64_t, uint64_t> m_oLive; // handle -> arena offset
};

class SimHostIrq
{
public:
    struct SRegistration
    {
        tagIntrType m_eGroup;
        unsigned int m_uiBits;
        void (*m_pfnReceive)(void*);
        void* m_pvContext;
        bool m_bEnabled;
    };

    SimHostIrq();
    ~SimHostIrq();

    tagXIrqInt GetInterface() const;
    void* GetUserData() { return this; }

    // Calls the receive function of a live registration; false when none.
    bool Deliver(uint64_t registration);

    std::vector<std::string> m_astrCalls;
    std::map<uint64_t, SRegistration> m_oRegistrations;
    int m_iRegisterResult = 1;
    int m_iUnregisterResult = 1;
    int m_iEnableResult = 1;
    int m_iDisableResult = 1;

private:
    static int Register(void* user, tagIntrType group, unsigned int bits, void (*receive)(void*), void* context,
                        uint64_t* registration);
    static int Unregister(uint64_t registration);
    static int Enable(uint64_t registration);
    static int Disable(uint64_t registration);

    uint64_t m_uiNext = 0x1000;
};
