/*
 * Controls an FPGA with a clock selector and adjustable PLLs, besides its temperature, DIP
 * switches and power LED. The constructor creates the I2C device and caches the LED state, and
 * later calls fail if that device is absent. SetClkSel also asks the XDevFpga object for its
 * firmware version, so that object must outlive this one. The LED blink rate is not supported: it
 * reads as eLedBlinkRate0 and is ignored on writing.
 */
#include "XDevFpgaClient_DevKitOut.h"

#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XDevFpgaClientSequences.h"
#include "XI2cDev.h"

XDevFpgaClientDevKitOut::XDevFpgaClientDevKitOut(XI2c& bus, unsigned int i2cAddress, XDevFpga& fpga)
    : m_uiRegTemperature(sc_uiRegTemperature), m_uiRegLed(sc_uiRegLed), m_uiRegDipSwitch(sc_uiRegDipSwitch),
      m_uiRegClkSel(sc_uiRegClkSel), m_poFpga(&fpga), m_poI2cDev(nullptr), m_eLedColor(eLedColor0),
      m_eLedBlinkRate(eLedBlinkRate0)
{
    if (!IsValid())
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    GetPowerLedState(m_eLedColor, m_eLedBlinkRate);
}

XDevFpgaClientDevKitOut::~XDevFpgaClientDevKitOut()
{
    delete m_poI2cDev;
}

// Only sets the LED, and returns success whatever the outcome of that write.
LStatus XDevFpgaClientDevKitOut::Reset(int)
{
    SetPowerLedState(eLedColor1, eLedBlinkRate0);
    return LStatus_OK;
}

LStatus XDevFpgaClientDevKitOut::ReadTemperature(uint32_t& temperature)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    return ReadTemperatureRegister(*m_poI2cDev, m_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientDevKitOut::SetClkSel(EClkSel selection)
{
    // Firmware up to this version has no clock selector, so the request succeeds without any bus
    // access. The test comes before the argument check, so on such firmware even an unknown
    // selection returns LStatus_OK.
    if (m_poFpga->GetVersion() <= sc_uiLastFirmwareWithoutClkSel)
        return LStatus_OK;
    // An unknown selection is refused before the bus is touched.
    if (!VLN_ASSERT(selection == eClkSel0 || selection == eClkSel1))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    // One session covers both the read and the write that depends on it.
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(m_uiRegClkSel, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // Bits 7-3 are kept and the low three replaced: 0xA6 becomes 0xA1 for eClkSel1 and 0xA0 for
    // eClkSel0.
    value = static_cast<unsigned char>((value & 0xF8) | (selection == eClkSel1 ? 0x01 : 0x00));
    status = session.Write(m_uiRegClkSel, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    return LStatus_OK;
}

LStatus XDevFpgaClientDevKitOut::FineAdjustPll(uint32_t index, uint32_t value)
{
    if (!VLN_ASSERT(index < sc_uiPllCount && value <= sc_uiMaxPllValue))
        return LStatus_INVALID_PARAM;
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    // The registers of successive PLLs lie sc_uiPllStride apart: index 0 uses the base addresses,
    // index 1 the base plus one stride.
    const LStatus status = XDevFpgaClientSequences::WritePllFineAdjust(
        *m_poI2cDev, sc_uiRegPllControl + sc_uiPllStride * index, sc_uiRegPllValue + sc_uiPllStride * index,
        static_cast<unsigned char>(value));
    return LSUCCESS(status) ? LStatus_OK : status;
}

LStatus XDevFpgaClientDevKitOut::FineAdjustValues(uint32_t index, uint32_t& low, uint32_t& high, uint32_t) const
{
    // Uses the same count and maximum that FineAdjustPll enforces; change them together or the two
    // will disagree.
    return PllFineAdjustRange(index, sc_uiPllCount, sc_uiMaxPllValue, low, high);
}

LStatus XDevFpgaClientDevKitOut::GetDipSwitchValue(unsigned char& value)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    return XDevFpgaClientSequences::ReadInvertedDipSwitch(*m_poI2cDev, m_uiRegDipSwitch, value);
}

LStatus XDevFpgaClientDevKitOut::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    blinkRate = eLedBlinkRate0;
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    return XDevFpgaClientSequences::GetLedCode(*m_poI2cDev, m_uiRegLed, color);
}

LStatus XDevFpgaClientDevKitOut::SetPowerLedState(ELedColor color, ELedBlinkRate)
{
    if (!VLN_ASSERT(m_poI2cDev != nullptr))
        return LStatus_FAIL;
    // This FPGA's LED write is not reported.
    return XDevFpgaClientSequences::SetLedCode(*m_poI2cDev, m_uiRegLed, color, 0x3C, false);
}
