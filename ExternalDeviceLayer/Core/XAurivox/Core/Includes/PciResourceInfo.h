// The PCI resource record the library load fills for each supported Kv5
// function, and the configuration-space callbacks it installs in it.
//
// Each callback takes the function's PCI handle (bus << 8 | device << 3 |
// function) as its user pointer, checks the offset and returns 1 only when the offset is in range and the
// access succeeded, else 0 without touching the bus.
#pragma once

#include <cstdint>

typedef int (*PFN_CfgReadByte)(void* user, unsigned int offset, unsigned char* value);
typedef int (*PFN_CfgReadDword)(void* user, unsigned int offset, unsigned int* value);
typedef int (*PFN_CfgWriteByte)(void* user, unsigned int offset, unsigned char value);
typedef int (*PFN_CfgWriteDword)(void* user, unsigned int offset, unsigned int value);

// Byte accesses up to offset 0xFF; dword accesses up to 0xFFC, except at
// 0xFD-0xFF (across the end of the header).
int CfgReadByte(void* user, unsigned int offset, unsigned char* value);
int CfgReadDword(void* user, unsigned int offset, unsigned int* value);
int CfgWriteByte(void* user, unsigned int offset, unsigned char value);
int CfgWriteDword(void* user, unsigned int offset, unsigned int value);

// The callbacks' user pointer for a PCI handle, and back.
inline void* PciResource_HandleToUser(uint64_t handle)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(handle));
}
inline uint64_t PciResource_UserToHandle(void* user)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user));
}

struct tagPciResourceInfo
{
    uint64_t ulUserData; // PCI handle of the function; first argument of the callbacks
    PFN_CfgReadByte pfnReadByte;
    PFN_CfgReadDword pfnReadDword;
    PFN_CfgWriteByte pfnWriteByte;
    PFN_CfgWriteDword pfnWriteDword;
    unsigned char* pucRegisters; // the mapped register window
    uint32_t uiRegistersSize;    // bytes mapped (0x10000 for the Kv5)
    uint64_t ulRegistersAddress; // physical address of the register window
    uint32_t uiApertureSize;     // frame-buffer aperture size in bytes
    uint64_t ulApertureAddress;  // physical address of the aperture
    uint8_t ucRevision;          // revision id from configuration space
    uint32_t uiBus;
    uint32_t uiDevice;
    uint32_t uiFunction;
    uint32_t uiChipIndex;       // number of boards recorded before this one
    uint32_t uiMaxApertureSize; // the aperture size again, in bytes
    uint64_t ulBridgeUserData;  // PCI handle of the upstream bridge, 0 when none
};
