// Configuration-space callbacks of the PCI resource record.
#include "PciResourceInfo.h"

#include "VlnVxd.h"

namespace
{
const unsigned int sc_uiLastByteOffset = 0xFF;
// Dword accesses reach the extended space (the chip's PCIe capabilities lie
// above 0x100), but none may straddle the end of the 256-byte header.
const unsigned int sc_uiLastDwordOffset = 0xFFC;
const unsigned int sc_uiFirstStraddling = 0xFD;
const unsigned int sc_uiLastStraddling = 0xFF;

bool IsDwordOffset(unsigned int offset)
{
    return offset <= sc_uiLastDwordOffset && (offset < sc_uiFirstStraddling || offset > sc_uiLastStraddling);
}
} // namespace

int CfgReadByte(void* user, unsigned int offset, unsigned char* value)
{
    if (offset > sc_uiLastByteOffset || value == nullptr)
        return 0;
    return csReadByte(PciResource_UserToHandle(user), offset, value) ? 1 : 0;
}

int CfgReadDword(void* user, unsigned int offset, unsigned int* value)
{
    if (!IsDwordOffset(offset) || value == nullptr)
        return 0;
    uint32_t dword = 0;
    if (!csReadDword(PciResource_UserToHandle(user), offset, &dword))
        return 0;
    *value = dword;
    return 1;
}

int CfgWriteByte(void* user, unsigned int offset, unsigned char value)
{
    if (offset > sc_uiLastByteOffset)
        return 0;
    return csWriteByte(PciResource_UserToHandle(user), offset, value) ? 1 : 0;
}

int CfgWriteDword(void* user, unsigned int offset, unsigned int value)
{
    if (!IsDwordOffset(offset))
        return 0;
    return csWriteDword(PciResource_UserToHandle(user), offset, value) ? 1 : 0;
}
