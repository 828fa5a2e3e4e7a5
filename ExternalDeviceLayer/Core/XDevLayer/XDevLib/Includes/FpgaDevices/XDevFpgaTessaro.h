// The Tessaro FPGA: a small FPGA on I2C that issues the common timing reset
// of the genlocked outputs. 32-bit registers at 1-byte register numbers, the
// most significant byte first on the wire: 0 device id, 6 version (bits
// 0-23), 0xC5 video reset (slot selector in bits 0-15, reset pulse bits
// 28-31).
//
//   XDevFpgaTessaro tessaro(os, bus, 0x30, "Tessaro");   // reads id and version
//   if (tessaro.IsGenLockSupported()) tessaro.SendVidRst(0);
//
// No lock of its own: each access opens its own I2C session.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LStatus.h"
#include "XDev.h"

class OsServices;
class XI2c;
class XI2cDev;

class XDevFpgaTessaro : public XDev
{
public:
    static constexpr unsigned int sc_uiRegDeviceId = 0;
    static constexpr unsigned int sc_uiRegVersion = 6;
    static constexpr unsigned int sc_uiRegVideoReset = 0xC5;
    static constexpr unsigned int sc_uiFreqInHz = 100000;
    static constexpr unsigned int sc_uiLastNoGenlockVersion = 0x441901;

    // Stays valid when the FPGA does not answer (id and version then 0).
    XDevFpgaTessaro(OsServices& os, XI2c& bus, unsigned int i2cAddress, const CMString& name);
    ~XDevFpgaTessaro() override;

    // Device id, then version (bits 24-31 cleared); the first failure.
    LStatus ReadFpgaInfo();
    // One 4-byte transfer in its own session; a failed read leaves value.
    LStatus ReadI2c(unsigned int reg, uint32_t& value);
    LStatus WriteI2c(unsigned int reg, uint32_t value);
    // Pulses the reset bit of slot (0-3) for 1 ms with the slot selected.
    LStatus SendVidRst(unsigned int slot);

    unsigned int GetVersion() const { return m_uiVersion; }
    unsigned int GetFpgaDevId() const { return m_uiDeviceId; }
    CMString GetName() const { return m_strName; }
    // "%03d-%03d-%03d" of version bits 0-7, 8-15, 16-23.
    CMString GetVersionStr() const;
    bool IsGenLockSupported() const { return m_uiVersion > sc_uiLastNoGenlockVersion; }
    // 1 with known set for the listed firmware; else 0, known untouched.
    int IsSupported(int& known) const;

    XDevFpgaTessaro(const XDevFpgaTessaro&) = delete;
    XDevFpgaTessaro& operator=(const XDevFpgaTessaro&) = delete;

private:
    OsServices& m_roOs;
    CMString m_strName;
    uint32_t m_uiVersion;
    uint32_t m_uiDeviceId;
    XI2cDev* m_poI2cDev;
};
