// Simulated PCI functions and physical memory behind the functions of
// VlnVxd.h (target SimVlnVxd, linked in place of the real library by
// executables marked SIM_PCI).
//
// Configuration space. A test describes each PCI function it wants as a
// SimPciFunction value and installs a copy under a handle with
// SimPci_AddFunction. A handle without a function is absent: it reads all
// ones and ignores writes. The bus scan, capability walk, BAR sizing and
// typed accessors of the real library run unchanged over these functions
// (they sit on csReadWrite, which this backend implements).
//
// A function holds 4096 bytes of configuration space and a write mask per
// byte. A write to a dword stores (stored & ~mask) | (written & mask):
// - vendor/device id (0x00), revision/class (0x08), the header-type byte
//   (0x0E), status (0x06), the capability pointer (0x34) and the id/next
//   bytes of every capability added are read-only; the BAR slots are
//   read-only zero until SetBar describes them; everything else is writable;
// - SetBar(offset, size, flags) makes the BAR writable over ~(size - 1)
//   with read-only flag bits, so all ones read back ~(size - 1) | flags and
//   any other write stores base & ~(size - 1) | flags. A 64-bit memory BAR
//   (flags & 6 == 4) makes the next dword its high half, fully writable;
// - SetReadOnly and SetWriteMask override any range.
// The SetDword/SetWord/SetByte builders store raw contents, masks ignored.
//
// Composition. Models built on top (a whole Kv5 function with its BARs,
// strap and the bridges above it) add behaviour with hooks per dword offset:
// OnRead's hook gives the value a read sees from the stored one, OnWrite's
// hook runs after the store with the new and previous values. Hooks get the
// function itself and may change it (SetDword ...) or call the VlnVxd.h
// functions (the lock is recursive). The memory behind a BAR is a physical
// range (SimPci_AddMemoryRange) that memMap64 hands out as plain memory.
//
// Physical memory. memMap64 of a range lying inside a registered physical
// range returns the corresponding byte of its backing memory and records
// the mapping; memUnmap forgets a recorded address (1) or returns 0, like
// the real library. Anything outside every range maps to null.
//
// Every access to configuration space is logged (reads and writes, in
// order). SimPci_Reset drops everything. All functions are thread-safe
// (one recursive mutex). tm* functions are the real microsecond timer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class SimPciFunction
{
public:
    static const uint32_t sc_uiConfigSize = 4096;

    // offset: dword-aligned. Returns the value the read sees.
    typedef std::function<uint32_t(SimPciFunction& function, uint32_t offset, uint32_t stored)> ReadHook;
    // offset: dword-aligned; called after every write touching the dword.
    typedef std::function<void(SimPciFunction& function, uint32_t offset, uint32_t value, uint32_t previous)> WriteHook;

    SimPciFunction(uint16_t vendorId, uint16_t deviceId);

    // Raw contents (write masks not applied).
    SimPciFunction& SetDword(uint32_t offset, uint32_t value);
    SimPciFunction& SetWord(uint32_t offset, uint16_t value);
    SimPciFunction& SetByte(uint32_t offset, uint8_t value);
    uint32_t GetDword(uint32_t offset) const;
    uint8_t GetByte(uint32_t offset) const;

    // Header-type byte: layout in bits 0-6, multi-function in bit 7.
    SimPciFunction& SetHeaderType(uint8_t layout);
    SimPciFunction& SetMultiFunction(bool multiFunction);

    // Base-address register at offset (0x10 ... 0x24); size a power of two.
    SimPciFunction& SetBar(uint32_t offset, uint32_t size, uint32_t flags);

    // Appends a capability with that id at offset (dword-aligned, 0x40-0xFC)
    // to the chain, its next pointer 0; sets the capability-list status bit.
    // The dword's upper half (bits 16-31) is the capability's own data.
    SimPciFunction& AddCapability(uint8_t offset, uint8_t id, uint16_t data = 0);

    // PCI-to-PCI bridge: header layout 1, dword 0x18 = primary |
    // secondary << 8 | subordinate << 16 (bus numbers writable).
    SimPciFunction& SetBridge(uint8_t primary, uint8_t secondary, uint8_t subordinate);

    SimPciFunction& SetReadOnly(uint32_t offset, uint32_t length);
    SimPciFunction& SetWriteMask(uint32_t offset, uint32_t mask);

    SimPciFunction& OnRead(uint32_t offset, ReadHook hook);
    SimPciFunction& OnWrite(uint32_t offset, WriteHook hook);

    // Accesses as the configuration functions see them.
    void Read(uint32_t offset, uint8_t* data, uint32_t length);
    void Write(uint32_t offset, const uint8_t* data, uint32_t length);

private:
    void AccessDword(uint32_t offset, uint32_t firstByte, uint32_t length, uint8_t* readData, const uint8_t* writeData);

    uint8_t m_aucSpace[sc_uiConfigSize];
    uint8_t m_aucWriteMask[sc_uiConfigSize];
    std::map<uint32_t, ReadHook> m_oReadHooks;
    std::map<uint32_t, WriteHook> m_oWriteHooks;
    uint32_t m_uiLastCapability;
};

// One logged configuration access.
struct SSimPciAccess
{
    uint64_t m_ui64Handle;
    uint32_t m_uiOffset;
    uint32_t m_uiLength;
    bool m_bWrite;
    uint32_t m_uiValue;             // first bytes of the data, little-endian (up to 4)
    std::vector<uint8_t> m_aucData; // the bytes read or written
};

// Drops every function, memory range, mapping, logged access and count;
// InitVLNLibrary succeeds again.
void SimPci_Reset();

// Installs a copy of function under handle (replacing any there).
void SimPci_AddFunction(uint64_t handle, const SimPciFunction& function);
void SimPci_RemoveFunction(uint64_t handle);
// The installed function, or null. Changing it while other threads access
// configuration space is the caller's business (hooks run under the lock).
SimPciFunction* SimPci_GetFunction(uint64_t handle);

std::vector<SSimPciAccess> SimPci_GetAccessLog();
std::vector<SSimPciAccess> SimPci_GetWriteLog();
void SimPci_ClearAccessLog();

// Registers [physical, physical + size) as physical memory backed by buffer
// (which must outlive the registration), or by zeroed memory of the
// simulation when buffer is null. Returns the backing memory.
uint8_t* SimPci_AddMemoryRange(uint64_t physical, size_t size, void* buffer = nullptr);
// Forgets the range registered at physical (mappings into it must be gone).
void SimPci_RemoveMemoryRange(uint64_t physical);
// Number of live mappings made by memMap64.
size_t SimPci_GetMappingCount();
// Successful memUnmap calls since the last reset.
int SimPci_GetUnmapCount();

// Calls of InitVLNLibrary and ReleaseVLNLibrary since the last reset.
int SimPci_GetInitCount();
int SimPci_GetReleaseCount();
// What InitVLNLibrary returns (1 after a reset).
void SimPci_SetInitResult(int result);
