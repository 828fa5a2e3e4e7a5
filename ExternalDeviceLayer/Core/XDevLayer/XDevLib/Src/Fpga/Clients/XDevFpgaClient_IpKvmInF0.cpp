/*
 * Controls an FPGA that serves EDID buffers backed by its own flash, besides phase, LED, DIP
 * switches and temperature. The constructor works in stages, and a failed check marks the object
 * invalid and leaves the later pointers null. Reset runs reset control and phase adjustment,
 * reloads the buffers from flash, and sets the LED last.
 */
#include "XDevFpgaClient_IpKvmInF0.h"

#include "CMString.h"
#include "VlnAssert.h"
#include "XDdcEdidBufferFpga.h"
#include "XDevEeprom_Fpga.h"
#include "XDevFpgaClientSequences.h"
#include "XI2c.h"
#include "XI2cDev.h"

XDevFpgaClientIpKvmInF0::XDevFpgaClientIpKvmInF0(XServicesCore& services, XI2c& bus, unsigned int i2cAddress,
                                                 unsigned char phase)
    : m_roServices(services), m_poI2cDev(nullptr), m_ucPhase(phase), m_eBootState(eBootStateNone),
      m_eLedColor(eLedColor0), m_eLedBlinkRate(eLedBlinkRate0), m_poFlash(nullptr), m_apoEdidBuffer{nullptr, nullptr}
{
    if (!m_bIsValid)
        return;
    m_poI2cDev = CreateI2cDev(bus, i2cAddress);
    // Here a failed LED read makes the object invalid, so no flash or EDID buffer is created after
    // it.
    if (!VLN_ASSERT(LSUCCESS(GetPowerLedState(m_eLedColor, m_eLedBlinkRate))))
    {
        m_bIsValid = 0;
        return;
    }
    // Stays open until the constructor returns, so the flash detection and buffer creation below
    // run while it is held.
    XI2cDevAuto session(*m_poI2cDev);
    if (!VLN_ASSERT(session.IsOpened()) ||
        !VLN_ASSERT(LSUCCESS(XDevFpgaClientSequences::ReadBootState(session, sc_uiRegBoot, m_eBootState))))
    {
        m_bIsValid = 0;
        return;
    }

    m_poFlash = new XDevEepromFpga(services, bus, i2cAddress);
    if (!VLN_ASSERT(m_poFlash->DetectEeprom() != 0))
    {
        m_bIsValid = 0;
        return;
    }
    unsigned int flashSize = 0;
    // The flash must hold a copy for each buffer; otherwise the unsigned offset calculation in the
    // loop below would wrap around.
    if (!VLN_ASSERT(m_poFlash->GetMemorySize(flashSize) >= 0) ||
        !VLN_ASSERT(flashSize >= sc_uiEdidBufferCount * sc_uiEdidSize))
    {
        m_bIsValid = 0;
        return;
    }
    for (unsigned int i = 0; i < sc_uiEdidBufferCount; ++i)
    {
        // The bus name is text, never a format: only the suffix is formatted.
        CMString suffix;
        suffix.Format("_EdidBuffer%u", i);
        const CMString name = bus.GetName() + suffix;
        // The copies are laid out downwards from the end of the flash. With a 65536-byte flash and
        // 256-byte EDIDs, buffer 0 would start at 65280 and buffer 1 at 65024.
        m_apoEdidBuffer[i] = new XDdcEdidBufferFpga(services, name, bus, i2cAddress, sc_uiRegEdidBufferBase, i,
                                                    *m_poFlash, flashSize - sc_uiEdidSize * (i + 1), sc_uiEdidSize);
        // The destructor of this class deletes the buffer, so registering it must not hand over
        // ownership.
        AddDdcEdid(m_apoEdidBuffer[i], m_apoEdidBuffer[i]);
    }
}

XDevFpgaClientIpKvmInF0::~XDevFpgaClientIpKvmInF0()
{
    // The buffers hold a pointer to the flash object, so they go before it. Iterating by reference
    // clears the array slots themselves.
    for (XDdcEdidBufferFpga*& buffer : m_apoEdidBuffer)
    {
        delete buffer;
        buffer = nullptr;
    }
    delete m_poFlash;
    delete m_poI2cDev;
}

// Returns null for an index out of range or a buffer that was not built; the caller does not own
// the result.
XDdcEdidBufferFpga* XDevFpgaClientIpKvmInF0::GetEdidBuffer(unsigned int index) const
{
    return index < sc_uiEdidBufferCount ? m_apoEdidBuffer[index] : nullptr;
}

LStatus XDevFpgaClientIpKvmInF0::Reset(int)
{
    if (LFAILED(InitResetCtrl()) || LFAILED(AdjustPhase()))
        return LStatus_FAIL;
    // Each load lowers hot-plug and waits before the next buffer starts. A failed load does not
    // stop Reset, and null slots from an incomplete construction are skipped.
    for (XDdcEdidBufferFpga* buffer : m_apoEdidBuffer)
    {
        if (buffer != nullptr)
            buffer->LoadEdid();
    }
    SetPowerLedState(eLedColor1, eLedBlinkRate1);
    return LStatus_OK;
}

LStatus XDevFpgaClientIpKvmInF0::ReadTemperature(uint32_t& temperature)
{
    return ReadTemperatureRegister(*m_poI2cDev, sc_uiRegTemperature, temperature);
}

LStatus XDevFpgaClientIpKvmInF0::GetDipSwitchValue(unsigned char& value)
{
    return XDevFpgaClientSequences::ReadByte(*m_poI2cDev, sc_uiRegDipSwitch, value);
}

LStatus XDevFpgaClientIpKvmInF0::GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate)
{
    return XDevFpgaClientSequences::GetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

LStatus XDevFpgaClientIpKvmInF0::SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate)
{
    return XDevFpgaClientSequences::SetLed(*m_poI2cDev, sc_uiRegPowerLed, color, blinkRate);
}

// Reports the boot state read at construction, not the current register.
LStatus XDevFpgaClientIpKvmInF0::GetBootState(EBootState& state) const
{
    state = m_eBootState;
    return LStatus_OK;
}

LStatus XDevFpgaClientIpKvmInF0::ResetOnLan(int enable)
{
    return XDevFpgaClientSequences::ResetOnLan(*m_poI2cDev, enable);
}

LStatus XDevFpgaClientIpKvmInF0::InitResetCtrl()
{
    return XDevFpgaClientSequences::InitResetCtrl(*m_poI2cDev, XDevFpgaClientIpKvmInF0::sc_uiRegBoot, true);
}

LStatus XDevFpgaClientIpKvmInF0::AdjustPhase()
{
    return XDevFpgaClientSequences::AdjustPhase(*m_poI2cDev, sc_uiRegPhaseStatus, sc_uiRegPhaseAdjust, m_ucPhase,
                                                false);
}
