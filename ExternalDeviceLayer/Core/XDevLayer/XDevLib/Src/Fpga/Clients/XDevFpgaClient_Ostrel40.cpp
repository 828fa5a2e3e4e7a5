/*
 * Offers phase adjustment and temperature reading for an FPGA over I2C. Reset does nothing but
 * bring the phase to the value given at construction. Both operations need the device that the
 * constructor creates only for a valid object.
 */
#include "XDevFpgaClient_Ostrel40.h"

#include "XDevFpgaClientSequences.h"
#include "XI2cDev.h"

XDevFpgaClientOstrel40::XDevFpgaClientOstrel40(XI2c& bus, unsigned int i2cAddress, unsigned char phase)
    : m_poI2cDev(nullptr), m_ucPhase(phase)
{
    if (m_bIsValid)
        m_poI2cDev = CreateI2cDev(bus, i2cAddress);
}

XDevFpgaClientOstrel40::~XDevFpgaClientOstrel40()
{
    delete m_poI2cDev;
}

// Any phase failure is reduced to LStatus_FAIL, so the caller does not see the detailed code.
LStatus XDevFpgaClientOstrel40::Reset(int)
{
    return LFAILED(AdjustPhase()) ? LStatus_FAIL : LStatus_OK;
}

LStatus XDevFpgaClientOstrel40::ReadTemperature(uint32_t& temperature)
{
    return ReadTemperatureRegister(*m_poI2cDev, sc_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientOstrel40::AdjustPhase()
{
    return XDevFpgaClientSequences::AdjustPhase(*m_poI2cDev, sc_uiRegPhaseStatus, sc_uiRegPhaseAdjust, m_ucPhase,
                                                false);
}
