// Devices that own a set of I/O pins (device kind IoAccess). XDevIoAccess
// keeps the pins in creation order and deletes them with itself;
// XDevIoAccessStd reaches its pins through 32-bit chip registers, each
// read-modify-write under one spin lock (several lines share a register);
// XDevIoAccessKv5 creates the Kv5 chip's 52 general-purpose lines:
//
//   line n (0-51): register 0x2060 + 4 * (n / 8), nibble s = 4 * (n % 8):
//   bit s output level, s+1 direction (1 output), s+2 input level,
//   s+3 interrupt enable; interrupt type 14 (GPIO group), source n / 8.
//   Names "Kv5:0" to "Kv5:51".
#pragma once

#include "CMArray.h"
#include "LStatus.h"
#include "XDev.h"
#include "XIoPin.h"

class OsServices;
class XHwAccess;
class XServicesCore;
struct SHSpinLock;

class XDevIoAccess : public XDev
{
public:
    XDevIoAccess() : XDev(eTypeIoAccess) {}
    ~XDevIoAccess() override;

    LStatus Reset(int) override { return LStatus_OK; }

    // -1 for null or a pin registered already; 0 and the device owns it.
    LStatus Register(XIoPin* pin);
    // The n-th pin, null outside 0 to count - 1.
    XIoPin* GetIoPin(int n) const;
    int GetIoPinCount() const { return m_dapoPins.GetCount(); }
    // Deletes every pin.
    void Clear();

protected:
    CMArray<XIoPin*, XIoPin* const&> m_dapoPins;
};

class XDevIoAccessStd : public XDevIoAccess
{
public:
    explicit XDevIoAccessStd(XServicesCore& services);
    ~XDevIoAccessStd() override;

    // Re-arms every XIoPinStd of the device whose owner left its interrupt
    // on and whose handler the interrupt manager's Disable cleared (see
    // XIoPin_Std.h); the device reset runs between that Disable and the
    // Enable, which then switches the sources on. 0; -1 when a re-arm failed
    // (the others are still re-armed).
    LStatus Reset(int mode) override;

    // value = register & mask; -1 on a failed read.
    LStatus ReadValue(unsigned int reg, unsigned int mask, unsigned int& value);
    // register = (old & ~mask) | (value & mask); the write's result.
    LStatus WriteValue(unsigned int reg, unsigned int mask, unsigned int value);

    XServicesCore& GetServices() const { return *m_poServices; }

protected:
    XServicesCore* m_poServices;
    OsServices* m_poOsServices;
    XHwAccess* m_poHwAccess;
    SHSpinLock* m_hSpinLock;
};

class XDevIoAccessKv5 : public XDevIoAccessStd
{
public:
    static constexpr int sc_iNbOfLines = 52;
    static constexpr unsigned int sc_uiFirstRegister = 0x2060;

    explicit XDevIoAccessKv5(XServicesCore& services);
    ~XDevIoAccessKv5() override {}
};
