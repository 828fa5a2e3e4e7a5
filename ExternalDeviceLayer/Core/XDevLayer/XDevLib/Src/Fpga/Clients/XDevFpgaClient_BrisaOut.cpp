/*
 * Controls one FPGA over I2C: clock selection, PLL reset and fine adjustment, phase, power LED,
 * DIP switch and temperature. The constructor creates the I2C device and caches the LED and boot
 * state; Reset then runs the reset-control and phase sequences before it changes the LED. Simple
 * register work is handed to XDevFpgaClientSequences, while SetClkSel and ResetReconfigPll hold
 * their own sessions for read-modify-write. The register methods need the device that the
 * constructor creates only for a valid object.
 */
#include "XDevFpgaClient_BrisaOut.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XDevFpga.h"
#include "XDevFpgaClientSequences.h"
#include "XI2cDev.h"

namespace
{

// Low four bits of the clock-select register for each selection.
constexpr unsigned char sc_ucClkSelMask = 0x0F;
constexpr unsigned char sc_ucClkSel0 = 0x04;
constexpr unsigned char sc_ucClkSel1 = 0x0F;

// Bit 3 of a PLL control register, which ResetReconfigPll sets for sc_uiPllResetMs and then
// clears.
constexpr unsigned char sc_ucPllReset = 0x08;
constexpr unsigned int sc_uiPllResetMs = 1;

// This table and sc_auiPllValue are both indexed by PLL number, so the same position in each must
// belong to the same PLL.
constexpr unsigned int sc_auiPllControl[XDevFpgaClientBrisaOut::sc_uiPllCount] = {
    XDevFpgaClientBrisaOut::sc_uiRegPll0Control, XDevFpgaClientBrisaOut::sc_uiRegPll1Control};
constexpr unsigned int sc_auiPllValue[XDevFpgaClientBrisaOut::sc_uiPllCount] = {
    XDevFpgaClientBrisaOut::sc_uiRegPll0Value, XDevFpgaClientBrisaOut::sc_uiRegPll1Value};

} // namespace

XDevFpgaClientBrisaOut::XDevFpgaClientBrisaOut(OsServices& os, XI2c& bus, unsigned int i2cAddress, unsigned char phase,
                                               XDevFpga const& fpga)
    : m_roOs(os), m_roFpga(fpga), m_poI2cDev(nullptr), m_ucPhase(phase), m_eBootState(eBootStateNone),
      m_eLedColor(eLedColor0), m_eLedBlinkRate(eLedBlinkRate0)
{
    // An object already invalid here gets no device; m_poI2cDev stays null, which the delete in
    // the destructor accepts.
    if (!m_bIsValid)
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    GetPowerLedState(m_eLedColor, m_eLedBlinkRate);
    if (LFAILED(XDevFpgaClientSequences::LoadBootState(*m_poI2cDev, sc_uiRegBoot, m_eBootState)))
        m_bIsValid = 0;
}

XDevFpgaClientBrisaOut::~XDevFpgaClientBrisaOut()
{
    delete m_poI2cDev;
}

// The first failure ends the sequence: without reset control the phase is not adjusted, and the
// LED changes only after both have succeeded. The LED result does not affect the returned status.
LStatus XDevFpgaClientBrisaOut::Reset(int)
{
    if (LFAILED(InitResetCtrl()) || LFAILED(AdjustPhase()))
        return LStatus_FAIL;
    SetPowerLedState(eLedColor1, eLedBlinkRate1);
    return LStatus_OK;
}

LStatus XDevFpgaClientBrisaOut::ReadTemperature(uint32_t& temperature)
{
    return ReadTemperatureRegister(*m_poI2cDev, sc_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientBrisaOut::SetClkSel(EClkSel selection)
{
    if (!VLN_ASSERT(selection == eClkSel0 || selection == eClkSel1))
        return LStatus_INVALID_PARAM;
    // eClkSel1 is accepted only when the FPGA reports genlock support; eClkSel0 has no such
    // condition.
    if (!VLN_ASSERT(selection != eClkSel1 || m_roFpga.IsGenLockSupported()))
        return LStatus_FAIL;

    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    unsigned char value = 0;
    LStatus status = session.Read(sc_uiRegClkSel, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    const unsigned char wanted = selection == eClkSel1 ? sc_ucClkSel1 : sc_ucClkSel0;
    // An unchanged selection returns before the PLL resets, so repeating a call does not disturb
    // the clocks. For example, 0xA4 & 0x0F is 0x04, which already means eClkSel0.
    if ((value & sc_ucClkSelMask) == wanted)
        return LStatus_OK;

    // The PLLs are reset before the new selection is written, so a failed reset leaves the old
    // selection in the register. ResetReconfigPll opens a session of its own while this one is
    // still held.
    for (uint32_t pll = 0; pll < sc_uiPllCount; ++pll)
    {
        status = ResetReconfigPll(pll);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    // Only the low four bits change: 0xA4 switched to eClkSel1 becomes 0xA0 | 0x0F = 0xAF.
    value = static_cast<unsigned char>((value & ~sc_ucClkSelMask) | wanted);
    status = session.Write(sc_uiRegClkSel, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevFpgaClientBrisaOut::ResetReconfigPll(uint32_t index)
{
    if (!VLN_ASSERT(index < sc_uiPllCount))
        return LStatus_FAIL;
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const unsigned int reg = sc_auiPllControl[index];
    unsigned char value = 0;
    LStatus status = session.Read(reg, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    status = session.Write(reg, static_cast<unsigned char>(value | sc_ucPllReset));
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    m_roOs.SleepMilliSeconds(sc_uiPllResetMs);
    // Built from the value read before the pulse, so the other control bits survive: 0x11 is
    // written as 0x19 and then as 0x11 again.
    status = session.Write(reg, static_cast<unsigned char>(value & ~sc_ucPllReset));
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevFpgaClientBrisaOut::FineAdjustPll(uint32_t index, uint32_t value)
{
    // Both limits are checked first because the index selects table entries and the value is
    // narrowed to a byte.
    if (!VLN_ASSERT(index < sc_uiPllCount && value <= sc_uiPllValueMax))
        return LStatus_INVALID_PARAM;
    return XDevFpgaClientSequences::WritePllFineAdjust(*m_poI2cDev, sc_auiPllControl[index], sc_auiPllValue[index],
                                                       static_cast<unsigned char>(value));
}

LStatus XDevFpgaClientBrisaOut::FineAdjustValues(uint32_t index, uint32_t& low, uint32_t& high, uint32_t) const
{
    return PllFineAdjustRange(index, sc_uiPllCount, sc_uiPllValueMax, low, high);
}

LStatus XDevFpgaClientBrisaOut::GetDipSwitchValue(unsigned char& value)
{
    return XDevFpgaClientSequences::ReadByte(*m_poI2cDev, sc_uiRegDipSwitch, value);
}

LStatus XDevFpgaClientBrisaOut::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    return XDevFpgaClientSequences::GetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

LStatus XDevFpgaClientBrisaOut::SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate)
{
    return XDevFpgaClientSequences::SetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

// Returns the state loaded at construction without touching the bus, so a later change in the
// register is not seen.
LStatus XDevFpgaClientBrisaOut::GetBootState(EBootState& state) const
{
    state = m_eBootState;
    return LStatus_OK;
}

LStatus XDevFpgaClientBrisaOut::ResetOnLan(int)
{
    VLN_ASSERT(false);
    return LStatus_UNSUPPORTED;
}

LStatus XDevFpgaClientBrisaOut::InitResetCtrl()
{
    return XDevFpgaClientSequences::InitResetCtrl(*m_poI2cDev, sc_uiRegBoot, false);
}

LStatus XDevFpgaClientBrisaOut::AdjustPhase()
{
    return XDevFpgaClientSequences::AdjustPhase(*m_poI2cDev, sc_uiRegPhaseStatus, sc_uiRegPhaseAdjust, m_ucPhase, true);
}
