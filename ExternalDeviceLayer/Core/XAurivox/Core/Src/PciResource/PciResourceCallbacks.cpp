// Configuration-space callbacks of the PCI resource record.
#include "PciResourceInfo.h"

#include "VlnVxd.h"

namespace
{
const unsigned int sc_uiLastByteOffset = 0xFF;
const unsigned int sc_uiLastDwordOffset = 0xFC;
} // namespace

int CfgReadByte(void* user, unsigned int offset, unsigned char* value)
{
    if (offset > sc_uiLastByteOffset || value == nullptr)
        return 0;
    return csReadByte(PciResource_UserToHandle(user), offset, value) ? 1 : 0;
}

int CfgReadDword(void* user, unsigned int offset, unsigned int* value)
{
    if (offset > sc_uiLastDwordOffset || value == nullptr)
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
    if (offset > sc_uiLastDwordOffset)
        return 0;
    return csWriteDword(PciResource_UserToHandle(user), offset, value) ? 1 : 0;
}
