/*
 * Reads the temperature and DIP switches of an FPGA and sets the colour of its power LED.
 * Accessors fail with LStatus_FAIL when the constructor created no I2C device. This LED interface
 * carries colour only, so the blink rate is fixed on reading and ignored on writing.
 */
#include "XDevFpgaClient_DevKitIn.h"

#include "VlnAssert.h"
#include "XDevFpgaClientSequences.h"
#include "XI2cDev.h"

// The version limit is inclusive: firmware equal to sc_uiLastOldTemperatureFirmware still uses the
// old register. The LED register must be set before the body runs, because GetPowerLedState reads
// through it.
XDevFpgaClientDevKitIn::XDevFpgaClientDevKitIn(unsigned int firmwareVersion, XI2c& bus, unsigned int i2cAddress)
    : m_uiRegTemperature(firmwareVersion <= sc_uiLastOldTemperatureFirmware ? sc_uiRegTemperatureOld
                                                                            : sc_uiRegTemperature),
      m_uiRegLed(sc_uiRegLed), m_uiRegDipSwitch(sc_uiRegDipSwitch), m_poI2cDev(nullptr), m_eLedColor(eLedColor0),
      m_eLedBlinkRate(eLedBlinkRate0)
{
    if (!IsValid())
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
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
    return XDevFpgaClientSequences::ReadInvertedDipSwitch(*m_poI2cDev, m_uiRegDipSwitch, value);
}

LStatus XDevFpgaClientDevKitIn::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    // Set before the device check, so the caller gets a defined blink rate even on failure.
    blinkRate = eLedBlinkRate0;
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    return XDevFpgaClientSequences::GetLedCode(*m_poI2cDev, m_uiRegLed, color);
}

LStatus XDevFpgaClientDevKitIn::SetPowerLedState(ELedColor color, ELedBlinkRate)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    const LStatus status = XDevFpgaClientSequences::SetLedCode(*m_poI2cDev, m_uiRegLed, color, 0x7C, true);
    // Folds any other success code into LStatus_OK; failure codes pass through unchanged.
    return LSUCCESS(status) ? LStatus_OK : status;
}
