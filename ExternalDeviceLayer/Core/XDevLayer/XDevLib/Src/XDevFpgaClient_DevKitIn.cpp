/*
 * Reads the temperature and DIP switches and drives the power LED of a board through registers
 * behind one I2C device. The constructor picks the temperature register from the firmware version
 * and creates the device, which the destructor deletes. The LED and switch methods open a bus
 * session for the length of one call, so they keep none between calls.
 */
#include "XDevFpgaClient_DevKitIn.h"

#include "VlnAssert.h"
#include "XI2cDev.h"

XDevFpgaClientDevKitIn::XDevFpgaClientDevKitIn(unsigned int firmwareVersion, XI2c& bus, unsigned int i2cAddress)
    : m_uiRegTemperature(firmwareVersion <= sc_uiLastOldTemperatureFirmware ? sc_uiRegTemperatureOld
                                                                            : sc_uiRegTemperature),
      m_uiRegLed(sc_uiRegLed), m_uiRegDipSwitch(sc_uiRegDipSwitch), m_poI2cDev(nullptr), m_eLedColor(eLedColor0),
      m_eLedBlinkRate(eLedBlinkRate0)
{
    // An invalid object keeps a null device, which the access methods refuse and the destructor
    // can delete harmlessly.
    if (!IsValid())
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    // If this read fails, the colour stays at the default from the initializer list.
    GetPowerLedState(m_eLedColor, m_eLedBlinkRate);
}

XDevFpgaClientDevKitIn::~XDevFpgaClientDevKitIn()
{
    delete m_poI2cDev;
}

LStatus XDevFpgaClientDevKitIn::Reset(int)
{
    SetPowerLedState(eLedColor1, eLedBlinkRate0);
    return LStatus_OK;
}

LStatus XDevFpgaClientDevKitIn::ReadTemperature(uint32_t& temperature)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    return ReadTemperatureRegister(*m_poI2cDev, m_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientDevKitIn::GetDipSwitchValue(unsigned char& value)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char raw = 0;
    const LStatus status = session.Read(m_uiRegDipSwitch, raw);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // The switches read inverted and only six bits count: raw 0x3E gives ~raw & 0x3F = 0x01.
    value = static_cast<unsigned char>(~raw & 0x3F);
    return LStatus_OK;
}

LStatus XDevFpgaClientDevKitIn::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    // Set before the first check, so it is written even on failure; the colour changes only after
    // a successful read.
    blinkRate = eLedBlinkRate0;
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char led = 0;
    const LStatus status = session.Read(m_uiRegLed, led);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    color = LedCodeToColor(led & 3);
    return LStatus_OK;
}

LStatus XDevFpgaClientDevKitIn::SetPowerLedState(ELedColor color, ELedBlinkRate)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char led = 0;
    LStatus status = session.Read(m_uiRegLed, led);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    const uint32_t code = static_cast<uint32_t>(color);
    if (!VLN_ASSERT(code <= 3))
        return LStatus_INVALID_PARAM;
    // Bits 2 to 6 are kept, bit 7 is set and the colour replaces bits 0 and 1: with led 0x17 and a
    // converted code of 1, 0x14 | 0x80 | 1 gives 0x95.
    led = static_cast<unsigned char>((led & 0x7C) | 0x80 | LedColorToCode(code));
    status = session.Write(m_uiRegLed, led);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    return LStatus_OK;
}
