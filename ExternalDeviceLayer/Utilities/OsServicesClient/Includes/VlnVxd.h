// PCI configuration space, bus scan, physical-memory mapping and microsecond
// timer. A PCI handle names one function: bus << 8 | device << 3 | function.
//
// Two implementations exist with these exact symbols: the real one over
// libpci and "/dev/mem" (VlnVxdLinux) and a simulated one for tests.
#pragma once

#include <cstdint>

typedef int (*PFN_PciScanCallback)(uint64_t handle, void* user);

inline uint64_t VlnPciHandle(uint32_t bus, uint32_t device, uint32_t function)
{
    return ((bus & 0xFF) << 8) | ((device & 0x1F) << 3) | (function & 7);
}

// Configuration space; every function returns 1. An absent function reads as
// all ones and ignores writes.
int csRead(uint64_t handle, uint32_t offset, void* buffer, uint32_t length);
int csWrite(uint64_t handle, uint32_t offset, const void* buffer, uint32_t length);
int csReadDword(uint64_t handle, uint32_t offset, uint32_t* value);
int csReadWord(uint64_t handle, uint32_t offset, uint16_t* value);
int csReadByte(uint64_t handle, uint32_t offset, uint8_t* value);
int csWriteDword(uint64_t handle, uint32_t offset, uint32_t value);
int csWriteWord(uint64_t handle, uint32_t offset, uint16_t value);
int csWriteByte(uint64_t handle, uint32_t offset, uint8_t value);

// Scan and capabilities.
int pciScanBus(PFN_PciScanCallback callback, void* user);
int pciScan(PFN_PciScanCallback callback, void* user);
int pciFindCapability(uint64_t handle, uint32_t* offset, uint8_t id);
int pciFindPMCapability(uint64_t handle, uint32_t* offset);
int pciFindAGPCapability(uint64_t handle, uint32_t* offset);
int pciGetTermbase(uint64_t handle, uint32_t offset, uint32_t* base, uint32_t* mask);
// location: 4 bytes: device << 3 | function, bus, then a 16-bit zero.
int pciGetLocation(uint64_t handle, uint8_t* location);

// Physical memory.
void* memMap64(uint64_t physical, uint32_t size, uint32_t kind);
void* memMapEx(uint32_t physical, uint32_t size, uint32_t kind);
void* memMap(uint32_t physical, uint32_t size);
int memUnmap(void* address);

// Microsecond timer.
int tmInit();
int tmDelay(uint32_t us);
int tmCounter(uint64_t* counter);
int tmFrequency(uint64_t* frequency);

// Library.
int InitVLNLibrary();
int ReleaseVLNLibrary();
