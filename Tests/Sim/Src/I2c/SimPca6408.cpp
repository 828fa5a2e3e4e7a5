/*
 * Simulates an 8-bit I/O expander whose interrupt pin goes low when a line configured as input
 * changes and returns high when register 0 is read.
 */
#include "SimPca6408.h"

SimPca6408::SimPca6408(SimIoPin* interruptPin) : SimI2cRegDevice(1), m_poInterruptPin(interruptPin)
{
    Poke(3, 0xFF);
    OnReadReg(0,
              [this](uint32_t, uint8_t)
              {
                  ++m_iInputReads;
                  const uint8_t config = Peek(3);
                  // Config bits set to 1 take the outside level, the others the output register:
                  // levels 0xF5, config 0x0F and output 0xA0 read as 0xA5.
                  const uint8_t value = static_cast<uint8_t>((m_ucLevels.load() & config) | (Peek(1) & ~config));
                  if (m_poInterruptPin != nullptr && m_poInterruptPin->GetInputLevel() == XIoPin::eStateLow)
                      m_poInterruptPin->SetInputLevel(XIoPin::eStateHigh);
                  return value;
              });
}

void SimPca6408::SetLineLevels(uint8_t levels)
{
    const uint8_t before = m_ucLevels.exchange(levels);
    const uint8_t changedInputs = static_cast<uint8_t>((before ^ levels) & Peek(3));
    if (changedInputs != 0 && m_poInterruptPin != nullptr)
        m_poInterruptPin->SetInputLevel(XIoPin::eStateLow);
}
