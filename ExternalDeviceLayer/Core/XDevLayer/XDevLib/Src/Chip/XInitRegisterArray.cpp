/*
 * Keeps a list of register settings (address, value, mask) and writes them to a device, either
 * through XRegAccess or one byte at a time over I2C. Entries enter through AddRegister, which
 * refuses an address already listed, and are written in list order. Both single-entry writers
 * change only the bits set in the mask. The write loops stop at the first failure, and registers
 * written before it keep their new values. The overloads taking a table write straight from the
 * caller's array, with no duplicate check.
 */
#include "XInitRegisterArray.h"

#include "CMArrayTryAdd.h"
#include "VlnAssert.h"

namespace
{
constexpr unsigned int sc_uiEntrySize = sizeof(SXInitRegister);
constexpr uint32_t sc_uiFullMask = 0xFFFFFFFF;

bool IsSessionOpen(const XI2cDevAuto& session)
{
    return session.IsOpened() && session.GetSessionId() != 0;
}
} // namespace

XInitRegisterArray::XInitRegisterArray(const SXInitRegister* table, unsigned int sizeInBytes)
{
    VLN_ASSERT(table != nullptr);
    if (!VLN_ASSERT(sizeInBytes >= sc_uiEntrySize) || table == nullptr)
    {
        return;
    }
    // Integer division drops a trailing partial entry: with 12-byte entries, 30 bytes would give
    // 2.
    const unsigned int count = sizeInBytes / sc_uiEntrySize;
    for (unsigned int index = 0; index < count; ++index)
    {
        // A repeated address trips the assertion, the first entry stays and the loop goes on with
        // the rest.
        VLN_ASSERT(AddRegister(table[index]) == LStatus_OK);
    }
}

LStatus XInitRegisterArray::AddRegister(const SXInitRegister& entry)
{
    SXInitRegister existing;
    // Addresses stay unique, so a lookup has one possible answer. A repeat fails even when its
    // value and mask are the same.
    if (GetInitRegister(entry.uiAddress, existing))
    {
        return LStatus_FAIL;
    }
    // An entry the list could not grow for would never be written.
    return CMArray_TryAdd(*this, entry) ? LStatus_OK : LStatus_OUT_OF_MEMORY;
}

LStatus XInitRegisterArray::AddRegister(unsigned int address, unsigned int value, unsigned int mask)
{
    const SXInitRegister entry = {address, value, mask};
    return AddRegister(entry);
}

LStatus XInitRegisterArray::AddRegister(unsigned int address, unsigned int value)
{
    return AddRegister(address, value, sc_uiFullMask);
}

bool XInitRegisterArray::GetInitRegister(unsigned int address, SXInitRegister& entry) const
{
    // Linear search; entry is left untouched when the address is not listed.
    for (int index = 0; index < GetCount(); ++index)
    {
        if (GetAt(index).uiAddress == address)
        {
            entry = GetAt(index);
            return true;
        }
    }
    return false;
}

LStatus XInitRegisterArray::GetRegister(unsigned int address, unsigned int& value, unsigned int& mask) const
{
    SXInitRegister entry;
    if (!GetInitRegister(address, entry))
    {
        return LStatus_FAIL;
    }
    value = entry.uiValue;
    mask = entry.uiMask;
    return LStatus_OK;
}

LStatus XInitRegisterArray::WriteRegister(XRegAccess& regAccess, const SXInitRegister& entry)
{
    uint32_t value = entry.uiValue;
    // A full mask replaces every bit, so the read is skipped, which also spares registers where
    // reading has side effects.
    if (entry.uiMask != sc_uiFullMask)
    {
        unsigned int old = 0;
        if (regAccess.Read(entry.uiAddress, old) < 0)
        {
            return LStatus_FAIL;
        }
        // Masked bits come from the entry, the others from the register: value 0x12, mask 0x0F and
        // old 0xA5 give 0x02 | 0xA0 = 0xA2.
        value = (entry.uiValue & entry.uiMask) | (old & ~entry.uiMask);
    }
    return regAccess.Write(entry.uiAddress, static_cast<unsigned int>(value)) < 0 ? LStatus_FAIL : LStatus_OK;
}

LStatus XInitRegisterArray::WriteRegisters(XRegAccess& regAccess, const SXInitRegister* table, unsigned int sizeInBytes)
{
    if (!VLN_ASSERT(table != nullptr && sizeInBytes >= sc_uiEntrySize))
    {
        return LStatus_FAIL;
    }
    const unsigned int count = sizeInBytes / sc_uiEntrySize;
    for (unsigned int index = 0; index < count; ++index)
    {
        if (WriteRegister(regAccess, table[index]) != LStatus_OK)
        {
            return LStatus_FAIL;
        }
    }
    return LStatus_OK;
}

LStatus XInitRegisterArray::WriteRegisters(XRegAccess& regAccess) const
{
    // An empty list succeeds without any access, whereas the table overload rejects a table
    // shorter than one entry.
    for (int index = 0; index < GetCount(); ++index)
    {
        if (WriteRegister(regAccess, GetAt(index)) != LStatus_OK)
        {
            return LStatus_FAIL;
        }
    }
    return LStatus_OK;
}

LStatus XInitRegisterArray::WriteRegisterFromAddress(XRegAccess& regAccess, unsigned int address) const
{
    SXInitRegister entry;
    if (!GetInitRegister(address, entry))
    {
        return LStatus_FAIL;
    }
    return WriteRegister(regAccess, entry);
}

LStatus XInitRegisterArray::WriteRegister(XI2cDevAuto& session, const SXInitRegister& entry)
{
    if (!IsSessionOpen(session))
    {
        return LStatus_FAIL;
    }
    unsigned char old = 0;
    // Unlike the XRegAccess variant, this reads first even for a full mask. Registers are one byte
    // wide here, so only the low 8 bits of value and mask count.
    if (session.Read(entry.uiAddress, old) < 0)
    {
        return LStatus_FAIL;
    }
    const unsigned char value = static_cast<unsigned char>((entry.uiValue & entry.uiMask) | (old & ~entry.uiMask));
    // The session is checked again after the read, so the write is not tried once it is no longer
    // open.
    if (!IsSessionOpen(session) || session.Write(entry.uiAddress, value) < 0)
    {
        return LStatus_FAIL;
    }
    return LStatus_OK;
}

LStatus XInitRegisterArray::WriteRegisters(XI2cDev& device, const SXInitRegister* table, unsigned int sizeInBytes)
{
    if (!VLN_ASSERT(table != nullptr && sizeInBytes >= sc_uiEntrySize))
    {
        return LStatus_FAIL;
    }
    XI2cDevAuto session(device);
    const unsigned int count = sizeInBytes / sc_uiEntrySize;
    for (unsigned int index = 0; index < count; ++index)
    {
        if (WriteRegister(session, table[index]) != LStatus_OK)
        {
            return LStatus_FAIL;
        }
    }
    return LStatus_OK;
}

LStatus XInitRegisterArray::WriteRegisters(XI2cDev& device) const
{
    // One session serves the whole list; WriteRegister checks that it is open, so a failed open
    // shows up at the first entry.
    XI2cDevAuto session(device);
    for (int index = 0; index < GetCount(); ++index)
    {
        const SXInitRegister& entry = GetAt(index);
        VLN_ASSERT(entry.uiValue <= 0xFF);
        if (WriteRegister(session, entry) != LStatus_OK)
        {
            return LStatus_FAIL;
        }
    }
    return LStatus_OK;
}
