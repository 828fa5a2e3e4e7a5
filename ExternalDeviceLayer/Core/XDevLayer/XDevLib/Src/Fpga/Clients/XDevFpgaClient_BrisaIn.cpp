/*
 * Drives one FPGA client board over I2C by binding its register numbers to the shared sequences.
 * The constructor creates the device, then reads the LED and boot state, clearing m_bIsValid if
 * either read fails. The other methods use m_poI2cDev without a null check, so call them only on a
 * valid object. Reset prepares the reset control, aligns the phase and then sets the LED.
 */
#include "XDevFpgaClient_BrisaIn.h"

#include "VlnAssert.h"
#include "XDevFpgaClientSequences.h"
#include "XI2cDev.h"

XDevFpgaClientBrisaIn::XDevFpgaClientBrisaIn(XI2c& bus, unsigned int i2cAddress, unsigned char phase)
    : m_poI2cDev(nullptr), m_ucPhase(phase), m_eBootState(eBootStateNone), m_eLedColor(eLedColor0),
      m_eLedBlinkRate(eLedBlinkRate0)
{
    if (!m_bIsValid)
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    if (!VLN_ASSERT(LSUCCESS(GetPowerLedState(m_eLedColor, m_eLedBlinkRate))))
    {
        m_bIsValid = 0;
        return;
    }
    if (LFAILED(XDevFpgaClientSequences::LoadBootState(*m_poI2cDev, sc_uiRegBoot, m_eBootState)))
        m_bIsValid = 0;
}

XDevFpgaClientBrisaIn::~XDevFpgaClientBrisaIn()
{
    delete m_poI2cDev;
}

LStatus XDevFpgaClientBrisaIn::Reset(int)
{
    // The phase is adjusted only once the reset control is set up; either failure returns before
    // the LED changes.
    if (LFAILED(InitResetCtrl()) || LFAILED(AdjustPhase()))
        return LStatus_FAIL;
    // The LED result is ignored, so a failed LED write does not fail the reset.
    SetPowerLedState(eLedColor1, eLedBlinkRate1);
    return LStatus_OK;
}

LStatus XDevFpgaClientBrisaIn::ReadTemperature(uint32_t& temperature)
{
    return ReadTemperatureRegister(*m_poI2cDev, sc_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientBrisaIn::GetDipSwitchValue(unsigned char& value)
{
    return XDevFpgaClientSequences::ReadByte(*m_poI2cDev, sc_uiRegDipSwitch, value);
}

LStatus XDevFpgaClientBrisaIn::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    return XDevFpgaClientSequences::GetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

LStatus XDevFpgaClientBrisaIn::SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate)
{
    return XDevFpgaClientSequences::SetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

LStatus XDevFpgaClientBrisaIn::GetBootState(EBootState& state) const
{
    // Returns the state read at construction, without bus access.
    state = m_eBootState;
    return LStatus_OK;
}

LStatus XDevFpgaClientBrisaIn::ResetOnLan(int enable)
{
    return XDevFpgaClientSequences::ResetOnLan(*m_poI2cDev, enable);
}

LStatus XDevFpgaClientBrisaIn::InitResetCtrl()
{
    // true also sets the LAN reset bit.
    return XDevFpgaClientSequences::InitResetCtrl(*m_poI2cDev, sc_uiRegBoot, true);
}

LStatus XDevFpgaClientBrisaIn::AdjustPhase()
{
    return XDevFpgaClientSequences::AdjustPhase(*m_poI2cDev, sc_uiRegPhaseStatus, sc_uiRegPhaseAdjust, m_ucPhase,
                                                false);
}
