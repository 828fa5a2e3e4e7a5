/*
 * Connects an I2C line slave to two GPIO lines. Driver writes to the pin registers call Update,
 * IsDrivenLow reads what the driver does to a line, and ShowLevels puts the resulting levels on
 * the inputs.
 */
#include "SimKv5GpioI2cSlave.h"

SimKv5GpioI2cSlave::SimKv5GpioI2cSlave(SimI2cBus& bus, SimRegFile& regs, SimKv5Gpio& gpio, uint32_t sclLine,
                                       uint32_t sdaLine)
    : SimI2cLineSlave(bus, &regs.GetLock()), m_roRegs(regs), m_roGpio(gpio), m_uiScl(sclLine), m_uiSda(sdaLine)
{
    std::lock_guard<std::recursive_mutex> lock(m_roRegs.GetLock());
    const SimRegFile::WriteHook changed = [this](SimRegFile&, uint32_t, uint32_t, uint32_t) { Update(); };
    m_roRegs.OnWrite(SimKv5Gpio::RegisterOf(m_uiScl), changed);
    m_roRegs.OnWrite(SimKv5Gpio::RegisterOf(m_uiSda), changed);
    // Takes in the state the pins already have, before any write.
    Update();
}

SimKv5GpioI2cSlave::~SimKv5GpioI2cSlave()
{
    std::lock_guard<std::recursive_mutex> lock(m_roRegs.GetLock());
    // An empty hook replaces the one that captured this, so later writes do not reach a destroyed
    // object.
    const SimRegFile::WriteHook plain = [](SimRegFile&, uint32_t, uint32_t, uint32_t) {};
    m_roRegs.OnWrite(SimKv5Gpio::RegisterOf(m_uiScl), plain);
    m_roRegs.OnWrite(SimKv5Gpio::RegisterOf(m_uiSda), plain);
}

bool SimKv5GpioI2cSlave::IsDrivenLow(uint32_t line) const
{
    const uint32_t value = m_roRegs.Peek(SimKv5Gpio::RegisterOf(line)) >> SimKv5Gpio::ShiftOf(line);
    return (value & 2) != 0 && (value & 1) == 0;
}

void SimKv5GpioI2cSlave::ShowLevels(bool scl, bool sda)
{
    m_roGpio.SetInputLevel(m_uiScl, scl);
    m_roGpio.SetInputLevel(m_uiSda, sda);
}
