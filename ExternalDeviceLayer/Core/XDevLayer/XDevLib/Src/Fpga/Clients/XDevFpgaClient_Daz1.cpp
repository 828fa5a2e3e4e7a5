/*
 * Reads the temperature and DIP switches of an FPGA and controls its power LED. The temperature
 * register depends on board type and firmware, so the constructor chooses it once and
 * ReadTemperature uses the stored choice.
 */
#include "XDevFpgaClient_Daz1.h"

#include "XDevFpga.h"
#include "XDevFpgaClientSequences.h"
#include "XI2cDev.h"

namespace
{

// Daz1-DVO firmware up to 002-000-106 has the sensor at an older place.
constexpr unsigned int sc_uiLastOldSensorFirmware = XDevFpga::MakeVersion(2, 0, 106);
constexpr unsigned int sc_uiLastLowSensorFirmware = XDevFpga::MakeVersion(1, 9, 60);
constexpr unsigned int sc_uiOldSensorFirmware = XDevFpga::MakeVersion(1, 7, 173);

constexpr unsigned char sc_ucDipMask = 0x3F;
constexpr unsigned int sc_uiDipCount = 6;

} // namespace

XDevFpgaClientDaz1::XDevFpgaClientDaz1(XDevFpga const& fpga, XI2c& bus, unsigned int i2cAddress)
    : m_uiRegTemperature(TemperatureRegister(fpga)), m_poI2cDev(nullptr), m_eLedColor(eLedColor0),
      m_eLedBlinkRate(eLedBlinkRate0)
{
    if (!m_bIsValid)
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    GetPowerLedState(m_eLedColor, m_eLedBlinkRate);
}

XDevFpgaClientDaz1::~XDevFpgaClientDaz1()
{
    delete m_poI2cDev;
}

// For a Daz1-DVO, versions above 2.0.106 use sc_uiRegTemperature, 1.9.61 to 2.0.106 use the Mid
// register, and exactly 1.7.173 uses the Old one. Remaining older versions, and other boards, use
// sc_uiRegTemperature. The order of the tests matters, as each relies on the ranges excluded
// before it.
unsigned int XDevFpgaClientDaz1::TemperatureRegister(XDevFpga const& fpga)
{
    const unsigned int version = fpga.GetVersion();
    if (!fpga.IsDaz1Dvo() || version > sc_uiLastOldSensorFirmware)
        return sc_uiRegTemperature;
    if (version > sc_uiLastLowSensorFirmware)
        return sc_uiRegTemperatureMid;
    if (version == sc_uiOldSensorFirmware)
        return sc_uiRegTemperatureOld;
    return sc_uiRegTemperature;
}

// The LED result is not passed on, so Reset succeeds even if the LED write fails.
LStatus XDevFpgaClientDaz1::Reset(int)
{
    SetPowerLedState(eLedColor1, eLedBlinkRate1);
    return LStatus_OK;
}

LStatus XDevFpgaClientDaz1::ReadTemperature(uint32_t& temperature)
{
    return ReadTemperatureRegister(*m_poI2cDev, m_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientDaz1::GetDipSwitchValue(unsigned char& value)
{
    unsigned char raw = 0;
    const LStatus status = XDevFpgaClientSequences::ReadByte(*m_poI2cDev, sc_uiRegDipSwitch, raw);
    if (LFAILED(status))
        return status;
    // Mirrors the six switch bits, so bit 0 lands in bit 5: raw 0x0B becomes 0x34. Bits 6 and 7 of
    // the raw byte are dropped, and the caller's value is left alone if the read fails.
    unsigned char reversed = 0;
    for (unsigned int bit = 0; bit < sc_uiDipCount; ++bit)
    {
        if (raw & (1u << bit))
            reversed = static_cast<unsigned char>(reversed | (1u << (sc_uiDipCount - 1 - bit)));
    }
    value = static_cast<unsigned char>(reversed & sc_ucDipMask);
    return LStatus_OK;
}

LStatus XDevFpgaClientDaz1::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    return XDevFpgaClientSequences::GetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

LStatus XDevFpgaClientDaz1::SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate)
{
    return XDevFpgaClientSequences::SetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}
