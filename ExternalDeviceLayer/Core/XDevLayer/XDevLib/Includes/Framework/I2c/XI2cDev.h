// One device on an I2C bus (XI2cDev: bus, address, register-number size,
// frequency, time-out of 20000 ms), the scoped session drivers open around a
// group of transfers (XI2cDevAuto), and the one-byte register value of a
// driver's register layout (XRegs).
//
//   XI2cDevAuto session(m_oI2cDev);      // opens the bus
//   XRegs<0x02, SMyResetReg> reset;
//   session.Read(reset);                 // register 0x02
//   session.Write(0x10, 0x80);
//                                        // closed when it leaves the scope
#pragma once

#include <cstring>

#include "LStatus.h"
#include "XI2c.h"

// The byte of register SUBADDRESS of a device, with LAYOUT its bit fields
// (a one-byte structure).
template <unsigned int SUBADDRESS, class LAYOUT> class XRegs
{
public:
    static constexpr unsigned int sc_uiSubAddress = SUBADDRESS;

    XRegs() : m_ucValue(0) {}
    explicit XRegs(unsigned char value) : m_ucValue(value) {}
    virtual ~XRegs() {}

    LAYOUT GetFields() const
    {
        static_assert(sizeof(LAYOUT) == 1, "a register layout is one byte");
        LAYOUT fields;
        std::memcpy(&fields, &m_ucValue, 1);
        return fields;
    }
    void SetFields(const LAYOUT& fields) { std::memcpy(&m_ucValue, &fields, 1); }

    unsigned char m_ucValue;
};

class XI2cDev
{
public:
    static constexpr unsigned int sc_uiTimeoutInMs = 20000;

    // Frequency: the bus's maximum.
    XI2cDev(XI2c& bus, unsigned int deviceAddress, unsigned int subAddressSize)
        : m_poI2c(&bus), m_uiFreqInHz(bus.GetMaxFreqInHz()), m_uiDeviceAddress(deviceAddress),
          m_uiSubAddressSize(subAddressSize), m_uiTimeoutInMs(sc_uiTimeoutInMs)
    {
    }
    XI2cDev(XI2c& bus, unsigned int deviceAddress, unsigned int subAddressSize, unsigned int frequencyHz)
        : m_poI2c(&bus), m_uiFreqInHz(frequencyHz), m_uiDeviceAddress(deviceAddress),
          m_uiSubAddressSize(subAddressSize), m_uiTimeoutInMs(sc_uiTimeoutInMs)
    {
    }
    virtual ~XI2cDev() {}

    XI2c* m_poI2c;
    unsigned int m_uiFreqInHz;
    unsigned int m_uiDeviceAddress;
    unsigned int m_uiSubAddressSize;
    unsigned int m_uiTimeoutInMs;
};

class XI2cDevAuto
{
public:
    explicit XI2cDevAuto(XI2cDev& device);
    ~XI2cDevAuto();

    // -1 when the session is not open, else the bus's result.
    LStatus Write(unsigned int subAddress, unsigned char value);
    LStatus Read(unsigned int subAddress, unsigned char& value);
    LStatus Read(unsigned int subAddress, unsigned char* data, unsigned int count);
    // A value of size bytes (1 to 4) in one transfer, low byte first.
    LStatus WriteValue(unsigned int subAddress, unsigned int value, unsigned int size);

    template <unsigned int S, class L> LStatus Write(const XRegs<S, L>& reg) { return Write(S, reg.m_ucValue); }
    template <unsigned int S, class L> LStatus Read(XRegs<S, L>& reg) { return Read(S, reg.m_ucValue); }

    int IsOpened() const { return m_bOpened; }
    unsigned int GetSessionId() const { return m_uiSessionId; }

    XI2cDevAuto(const XI2cDevAuto&) = delete;
    XI2cDevAuto& operator=(const XI2cDevAuto&) = delete;

private:
    XI2cDev* m_poI2cDev;
    unsigned int m_uiSessionId;
    int m_bOpened;
};
