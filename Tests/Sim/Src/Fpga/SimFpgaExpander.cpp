/*
 * Models a bank of input lines with enable and polarity registers and one active-low interrupt
 * output. The true line levels live in m_ulInputs, and the input registers only mirror them.
 * Changes from the test side and bus writes to enable or polarity end in UpdateOutput, which
 * derives the level again from GetPending. The output is a callback or a SimIoPin, depending on
 * the constructor.
 */
#include "SimFpgaExpander.h"

#include "SimIoPin.h"

SimFpgaExpander::SimFpgaExpander(SimI2cRegDevice& device, std::function<void(bool high)> output)
    : SimFpgaExpander(device, static_cast<SimIoPin*>(nullptr))
{
    m_fnOutput = std::move(output);
    // The delegated constructor ran before m_fnOutput was set, so the callback gets its first
    // level here.
    UpdateOutput(false);
}

SimFpgaExpander::SimFpgaExpander(SimI2cRegDevice& device, SimIoPin* interruptPin)
    : m_roDevice(device), m_poPin(interruptPin), m_ulInputs(0)
{
    PokeInputs(0);
    for (uint32_t i = 0; i < sc_uiBankSize; ++i)
    {
        // The FPGA drives the input bank itself.
        m_roDevice.OnWriteReg(sc_uiInput + i,
                              [this](uint32_t reg, uint8_t)
                              {
                                  // Byte 2 of the bank takes bits 16 to 23 of the levels, so a bus
                                  // write cannot leave a false input behind.
                                  const unsigned int byte = reg - sc_uiInput;
                                  m_roDevice.Poke(reg, static_cast<uint8_t>(m_ulInputs.load() >> (8 * byte)));
                              });
        // These hooks run inside a bus transfer, so the pin is set quietly. RaiseInterrupt can
        // deliver the low level later.
        const SimI2cRegDevice::WriteHook update = [this](uint32_t, uint8_t) { UpdateOutput(false); };
        m_roDevice.OnWriteReg(sc_uiEnable + i, update);
        m_roDevice.OnWriteReg(sc_uiPolarity + i, update);
    }
    UpdateOutput(false);
}

SimFpgaExpander::~SimFpgaExpander()
{
    const SimI2cRegDevice::WriteHook plain = [](uint32_t, uint8_t) {};
    for (uint32_t i = 0; i < sc_uiBankSize; ++i)
    {
        m_roDevice.OnWriteReg(sc_uiInput + i, plain);
        m_roDevice.OnWriteReg(sc_uiEnable + i, plain);
        m_roDevice.OnWriteReg(sc_uiPolarity + i, plain);
    }
}

void SimFpgaExpander::PokeInputs(uint64_t levels)
{
    for (uint32_t i = 0; i < sc_uiBankSize; ++i)
        m_roDevice.Poke(sc_uiInput + i, static_cast<uint8_t>(levels >> (8 * i)));
}

void SimFpgaExpander::SetInputs(uint64_t levels)
{
    // Stored before the update, because GetPending uses m_ulInputs and not the input registers.
    m_ulInputs = levels;
    PokeInputs(levels);
    UpdateOutput(true);
}

void SimFpgaExpander::SetInputLevel(unsigned int line, bool high)
{
    const uint64_t bit = 1ull << (line % 64);
    const uint64_t levels = m_ulInputs.load();
    SetInputs(high ? levels | bit : levels & ~bit);
}

uint64_t SimFpgaExpander::GetBank(uint32_t base) const
{
    uint64_t word = 0;
    for (uint32_t i = 0; i < sc_uiBankSize; ++i)
        word |= static_cast<uint64_t>(m_roDevice.Peek(base + i)) << (8 * i);
    return word;
}

void SimFpgaExpander::SetBank(uint32_t base, uint64_t value)
{
    // Inputs go through SetInputs so that m_ulInputs and the registers stay equal.
    if (base == sc_uiInput)
    {
        SetInputs(value);
        return;
    }
    for (uint32_t i = 0; i < sc_uiBankSize; ++i)
        m_roDevice.Poke(base + i, static_cast<uint8_t>(value >> (8 * i)));
    UpdateOutput(true);
}

uint64_t SimFpgaExpander::GetPending() const
{
    // An enabled line is pending while its level equals its polarity bit: with polarity 0, level 0
    // is pending and level 1 is not.
    return GetBank(sc_uiEnable) & ~(m_ulInputs.load() ^ GetBank(sc_uiPolarity));
}

void SimFpgaExpander::UpdateOutput(bool notify)
{
    // The callback is given the level on every update, changed or not, and whatever notify says.
    if (m_fnOutput)
        m_fnOutput(GetPending() == 0);
    if (m_poPin == nullptr)
        return;
    const XIoPin::EPinState level = GetPending() != 0 ? XIoPin::eStateLow : XIoPin::eStateHigh;
    // Called outside any bus transfer, so the callback may use the bus.
    if (notify && level != m_poPin->GetInputLevel())
        m_poPin->SetInputLevel(level);
    else
        m_poPin->SetInputLevelQuietly(level);
}

void SimFpgaExpander::RaiseInterrupt()
{
    // Drives the pin low with the notifying call even if it was already set low quietly by a bus
    // write.
    if (m_poPin != nullptr && IsInterruptAsserted())
        m_poPin->SetInputLevel(XIoPin::eStateLow);
}
