// Register lists that bring a block into a known state. An entry writes the
// bits of its value selected by its mask (read-modify-write); a mask of
// 0xFFFFFFFF writes the whole register without reading it first on the
// register window. The lists can be written to the chip's register window or,
// one byte per entry, to a device on an I2C bus.
//
//   static const SXInitRegister sc_aoIdle[] = {{0x1240, 0, 0xFFFFFFFF}, {0x1244, 0x5, 0xF}};
//   XInitRegisterArray::WriteRegisters(regAccess, sc_aoIdle, sizeof(sc_aoIdle));
#pragma once

#include <cstdint>

#include "CMArray.h"
#include "LStatus.h"
#include "XHwAccess.h"
#include "XI2cDev.h"

struct SXInitRegister
{
    uint32_t uiAddress; // register offset, or register number on an I2C device
    uint32_t uiValue;
    uint32_t uiMask; // bits of value written; 0xFFFFFFFF: the whole register
};

class XInitRegisterArray : public CMArray<SXInitRegister, SXInitRegister const&>
{
public:
    XInitRegisterArray() {}
    // Adds the entries of the table in order; sizeInBytes / 12 entries.
    XInitRegisterArray(const SXInitRegister* table, unsigned int sizeInBytes);

    // LStatus_FAIL when the address is already present, LStatus_OUT_OF_MEMORY
    // when the list cannot grow (the list unchanged either way).
    LStatus AddRegister(const SXInitRegister& entry);
    LStatus AddRegister(unsigned int address, unsigned int value, unsigned int mask);
    LStatus AddRegister(unsigned int address, unsigned int value);

    bool GetInitRegister(unsigned int address, SXInitRegister& entry) const;
    LStatus GetRegister(unsigned int address, unsigned int& value, unsigned int& mask) const;

    static LStatus WriteRegister(XRegAccess& regAccess, const SXInitRegister& entry);
    static LStatus WriteRegisters(XRegAccess& regAccess, const SXInitRegister* table, unsigned int sizeInBytes);
    LStatus WriteRegisters(XRegAccess& regAccess) const;
    LStatus WriteRegisterFromAddress(XRegAccess& regAccess, unsigned int address) const;

    // One-byte read-modify-write over an open session.
    static LStatus WriteRegister(XI2cDevAuto& session, const SXInitRegister& entry);
    // One session for the whole list.
    static LStatus WriteRegisters(XI2cDev& device, const SXInitRegister* table, unsigned int sizeInBytes);
    LStatus WriteRegisters(XI2cDev& device) const;
};
