// The simulated backend of the PCI and physical-memory functions: the
// configuration primitive over SimPciFunction objects, physical ranges backed
// by process memory, and the library counts.

#include "SimPci.h"
#include "VlnVxd.h"
#include "VlnVxdBackend.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>

namespace
{
// A stretch of simulated physical memory. m_pucData is the pointer to use; m_pucOwned is set only
// when the simulation allocated the bytes itself, and then frees them with the range.
struct SSimMemoryRange
{
    uint64_t m_ui64Physical;
    size_t m_szSize;
    uint8_t* m_pucData;
    std::unique_ptr<uint8_t[]> m_pucOwned;
};

// One successful memMap64 call that has not been unmapped yet.
struct SSimMapping
{
    void* m_pvAddress;
    uint32_t m_uiSize;
};

// State shared by the backend functions and the test controls, guarded by m_oLock. The lock is
// recursive because csReadWrite holds it while a function's hooks run, and a hook may call back
// into these functions on the same thread.
struct SSimPciState
{
    std::recursive_mutex m_oLock;
    std::map<uint64_t, std::unique_ptr<SimPciFunction>> m_oFunctions;
    std::vector<SSimPciAccess> m_aoLog;
    std::vector<std::unique_ptr<SSimMemoryRange>> m_apoRanges;
    std::list<SSimMapping> m_oMappings; // newest first
    int m_iInitCount = 0;
    int m_iReleaseCount = 0;
    int m_iInitResult = 1;
    int m_iUnmapCount = 0;
};

// The state is built on first use, so it is ready even for calls made during static
// initialisation.
SSimPciState& SimState()
{
    static SSimPciState s_oState;
    return s_oState;
}

typedef std::lock_guard<std::recursive_mutex> SimLockGuard;

// Appends one access to the log; the caller must hold the lock. The value packs up to four leading
// bytes with the lowest first, so bytes 34 12 (hex) give 0x1234, while m_aucData keeps the full
// length.
void SimLog(uint64_t handle, uint32_t offset, const uint8_t* data, uint32_t length, bool write)
{
    SSimPciAccess oAccess;
    oAccess.m_ui64Handle = handle;
    oAccess.m_uiOffset = offset;
    oAccess.m_uiLength = length;
    oAccess.m_bWrite = write;
    oAccess.m_uiValue = 0;
    for (uint32_t i = 0; i < length && i < 4; ++i)
        oAccess.m_uiValue |= static_cast<uint32_t>(data[i]) << (8 * i);
    oAccess.m_aucData.assign(data, data + length);
    SimState().m_aoLog.push_back(std::move(oAccess));
}
} // namespace

// Backend primitive -------------------------------------------------------------

int csReadWrite(uint64_t handle, uint32_t offset, void* buffer, uint32_t length, int write)
{
    uint8_t* pucBuffer = static_cast<uint8_t*>(buffer);
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);

    // An unknown handle acts like an empty PCI slot: reads return all ones and writes go nowhere.
    // Both are still logged and still return 1.
    auto itFunction = oState.m_oFunctions.find(handle);
    SimPciFunction* poFunction = itFunction != oState.m_oFunctions.end() ? itFunction->second.get() : nullptr;
    if (write)
    {
        // Logged before the write is carried out, so the entry holds the bytes as requested,
        // before write masks apply, and precedes accesses made by a write hook.
        SimLog(handle, offset, pucBuffer, length, true);
        if (poFunction != nullptr)
            poFunction->Write(offset, pucBuffer, length);
    }
    else
    {
        if (poFunction != nullptr)
            poFunction->Read(offset, pucBuffer, length);
        else
            memset(pucBuffer, 0xFF, length);
        // Logged after the read, since the buffer holds the result only now.
        SimLog(handle, offset, pucBuffer, length, false);
    }
    return 1;
}

// Physical memory -------------------------------------------------------------

void* memMap64(uint64_t physical, uint32_t size, uint32_t /*kind*/)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    // The first range that holds the whole request wins; a request is not split across ranges.
    // With a range at 0x1000 of size 0x100, a request for 0x20 bytes at 0x10F0 fails, as only 0x10
    // bytes remain.
    for (const auto& poRange : oState.m_apoRanges)
    {
        if (physical < poRange->m_ui64Physical)
            continue;
        uint64_t ui64Offset = physical - poRange->m_ui64Physical;
        // Comparing with the bytes left, rather than adding offset and size, avoids overflow.
        if (ui64Offset >= poRange->m_szSize || size > poRange->m_szSize - ui64Offset)
            continue;
        void* pvAddress = poRange->m_pucData + ui64Offset;
        oState.m_oMappings.push_front(SSimMapping{pvAddress, size});
        return pvAddress;
    }
    return nullptr;
}

// Needs the exact address memMap64 returned and removes one record, the newest. An address mapped
// twice therefore has to be unmapped twice. An unknown address returns 0 and is not counted.
int memUnmap(void* address)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    auto itMapping = std::find_if(oState.m_oMappings.begin(), oState.m_oMappings.end(),
                                  [address](const SSimMapping& oMapping) { return oMapping.m_pvAddress == address; });
    if (itMapping == oState.m_oMappings.end())
        return 0;
    oState.m_oMappings.erase(itMapping);
    ++oState.m_iUnmapCount;
    return 1;
}

// Library -----------------------------------------------------------------------

int InitVLNLibrary()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    // Counts attempts, including those for which the test has set a failing result.
    ++oState.m_iInitCount;
    return oState.m_iInitResult;
}

int ReleaseVLNLibrary()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    ++oState.m_iReleaseCount;
    return 1;
}

// Test controls -------------------------------------------------------------------

void SimPci_Reset()
{
    // Frees the functions and the ranges the simulation owns, so pointers obtained from
    // SimPci_GetFunction, or into owned ranges, are invalid afterwards.
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    oState.m_oFunctions.clear();
    oState.m_aoLog.clear();
    oState.m_oMappings.clear();
    oState.m_apoRanges.clear();
    oState.m_iInitCount = 0;
    oState.m_iReleaseCount = 0;
    oState.m_iInitResult = 1;
    oState.m_iUnmapCount = 0;
}

// Stores a copy, so later changes to the caller's object have no effect here; use
// SimPci_GetFunction to reach the stored one. An existing function with the same handle is
// destroyed and replaced.
void SimPci_AddFunction(uint64_t handle, const SimPciFunction& function)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    oState.m_oFunctions[handle] = std::make_unique<SimPciFunction>(function);
}

void SimPci_RemoveFunction(uint64_t handle)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    oState.m_oFunctions.erase(handle);
}

// The state keeps ownership. The pointer holds until the function is removed or replaced or the
// state is reset, and the lock no longer protects it after the return.
SimPciFunction* SimPci_GetFunction(uint64_t handle)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    auto itFunction = oState.m_oFunctions.find(handle);
    return itFunction != oState.m_oFunctions.end() ? itFunction->second.get() : nullptr;
}

// Returns a copy, so the caller can walk it while further accesses are logged.
std::vector<SSimPciAccess> SimPci_GetAccessLog()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    return oState.m_aoLog;
}

std::vector<SSimPciAccess> SimPci_GetWriteLog()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    std::vector<SSimPciAccess> aoWrites;
    for (const SSimPciAccess& oAccess : oState.m_aoLog)
    {
        if (oAccess.m_bWrite)
            aoWrites.push_back(oAccess);
    }
    return aoWrites;
}

void SimPci_ClearAccessLog()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    oState.m_aoLog.clear();
}

// With a null buffer the simulation allocates zeroed memory and owns it. Otherwise the caller
// keeps ownership and must keep at least size bytes alive while the range is in use. Where ranges
// overlap, memMap64 prefers the one added first.
uint8_t* SimPci_AddMemoryRange(uint64_t physical, size_t size, void* buffer)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    std::unique_ptr<SSimMemoryRange> poRange(new SSimMemoryRange);
    poRange->m_ui64Physical = physical;
    poRange->m_szSize = size;
    if (buffer == nullptr)
    {
        poRange->m_pucOwned.reset(new uint8_t[size]());
        poRange->m_pucData = poRange->m_pucOwned.get();
    }
    else
    {
        poRange->m_pucData = static_cast<uint8_t*>(buffer);
    }
    uint8_t* pucData = poRange->m_pucData;
    oState.m_apoRanges.push_back(std::move(poRange));
    return pucData;
}

// Removes each range that starts exactly at this address; an address inside a range does not
// match. Mappings already made from it stay listed until memUnmap.
void SimPci_RemoveMemoryRange(uint64_t physical)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    oState.m_apoRanges.erase(std::remove_if(oState.m_apoRanges.begin(), oState.m_apoRanges.end(),
                                            [physical](const std::unique_ptr<SSimMemoryRange>& poRange) {
                                                return poRange->m_ui64Physical == physical;
                                            }),
                             oState.m_apoRanges.end());
}

int SimPci_GetUnmapCount()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    return oState.m_iUnmapCount;
}

// Counts mappings still open, so a test can expect zero once everything has been unmapped.
size_t SimPci_GetMappingCount()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    return oState.m_oMappings.size();
}

int SimPci_GetInitCount()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    return oState.m_iInitCount;
}

int SimPci_GetReleaseCount()
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    return oState.m_iReleaseCount;
}

// The value stays in force for InitVLNLibrary until it is set again or SimPci_Reset restores 1.
void SimPci_SetInitResult(int result)
{
    SSimPciState& oState = SimState();
    SimLockGuard oGuard(oState.m_oLock);
    oState.m_iInitResult = result;
}
