/*
 * Models GPIO lines whose state lives in shared registers, eight lines to a register. In a line's
 * field, bit 0 is the output level, bit 1 enables the output, bit 2 is the input level and bit 3
 * arms the interrupt. SetInputLevel plays the outside world and may raise a group interrupt, while
 * driver writes reach followers through OutputWritten. Where both locks are needed, the register
 * file's lock is taken before m_oLock.
 */
#include "SimKv5Gpio.h"

#include <utility>
#include <vector>

SimKv5Gpio::SimKv5Gpio(SimRegFile& regs, SimKv5Interrupts& interrupts) : m_roRegs(regs), m_roInterrupts(interrupts)
{
    for (uint32_t line = 0; line < sc_uiNbOfLines; ++line)
        m_aeSense[line] = XIoPin::ePolarityActiveLow;
    for (uint32_t first = 0; first < sc_uiNbOfLines; first += 8)
    {
        uint32_t inputs = 0;
        // The second bound matters when the number of lines is not a multiple of eight and the
        // last register is partly used.
        for (uint32_t line = first; line < first + 8 && line < sc_uiNbOfLines; ++line)
            inputs |= 4u << ShiftOf(line);
        m_roRegs.SetReadOnly(RegisterOf(first), inputs);
    }
}

SimKv5Gpio::~SimKv5Gpio()
{
    for (uint32_t first = 0; first < sc_uiNbOfLines; first += 8)
        m_roRegs.ClearBehaviour(RegisterOf(first));
}

bool SimKv5Gpio::SetInputLevel(uint32_t line, bool high)
{
    if (line >= sc_uiNbOfLines)
        return false;
    // The register file's lock first: models that drive a line from a
    // register hook (an I2C slave on two lines) already hold it.
    std::lock_guard<std::recursive_mutex> regsGuard(m_roRegs.GetLock());
    std::lock_guard<std::mutex> guard(m_oLock);
    const uint32_t reg = RegisterOf(line);
    const uint32_t inputBit = 4u << ShiftOf(line);
    const uint32_t value = m_roRegs.Peek(reg);
    const bool wasHigh = (value & inputBit) != 0;
    m_roRegs.Poke(reg, high ? (value | inputBit) : (value & ~inputBit));

    const XIoPin::EPinsInterruptPolarity sense = m_aeSense[line];
    // Only a change of level makes an edge: setting a line high twice raises at most one
    // interrupt, on the first call.
    const bool rising = !wasHigh && high;
    const bool falling = wasHigh && !high;
    const bool edge = (sense == XIoPin::ePolarityActiveHigh && rising) ||
                      (sense == XIoPin::ePolarityActiveLow && falling) ||
                      (sense == XIoPin::ePolarityBoth && (rising || falling));
    if (edge && (value & (8u << ShiftOf(line))) != 0)
        m_roInterrupts.Raise(XInterruptHandler::eGpioGroup, line / 8);
    return true;
}

bool SimKv5Gpio::GetInputLevel(uint32_t line) const
{
    return line < sc_uiNbOfLines && (m_roRegs.Peek(RegisterOf(line)) & (4u << ShiftOf(line))) != 0;
}

void SimKv5Gpio::SetSense(uint32_t line, XIoPin::EPinsInterruptPolarity sense)
{
    if (line >= sc_uiNbOfLines)
        return;
    std::lock_guard<std::mutex> guard(m_oLock);
    m_aeSense[line] = sense;
}

bool SimKv5Gpio::IsArmed(uint32_t line) const
{
    return line < sc_uiNbOfLines && (m_roRegs.Peek(RegisterOf(line)) & (8u << ShiftOf(line))) != 0;
}

SimKv5Gpio::EDrive SimKv5Gpio::GetDrive(uint32_t line) const
{
    if (line >= sc_uiNbOfLines)
        return eUndriven;
    // After the shift, 3 means driven high and 2 driven low. 0 and 1 are undriven, because the
    // level bit has no effect without the enable bit.
    const uint32_t bits = (m_roRegs.Peek(RegisterOf(line)) >> ShiftOf(line)) & 3u;
    if ((bits & 2u) == 0)
        return eUndriven;
    return (bits & 1u) != 0 ? eDrivenHigh : eDrivenLow;
}

bool SimKv5Gpio::FollowOutput(uint32_t line, OutputFollower follower)
{
    if (line >= sc_uiNbOfLines)
        return false;
    // Held until the follower has had its first call, so no register write under this lock can
    // slip in between reading the drive and reporting it. A second follower on the same line
    // replaces the first.
    std::lock_guard<std::recursive_mutex> regsGuard(m_roRegs.GetLock());
    const EDrive drive = GetDrive(line);
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_oFollowers[line] = SFollower{follower, drive};
    }
    m_roRegs.OnWrite(RegisterOf(line),
                     [this](SimRegFile&, uint32_t offset, uint32_t, uint32_t) { OutputWritten(offset); });
    follower(drive);
    return true;
}

// The write hook stays on the register. With the entry gone, OutputWritten finds nothing to call
// for this line.
void SimKv5Gpio::StopFollowing(uint32_t line)
{
    std::lock_guard<std::recursive_mutex> regsGuard(m_roRegs.GetLock());
    std::lock_guard<std::mutex> guard(m_oLock);
    m_oFollowers.erase(line);
}

void SimKv5Gpio::OutputWritten(uint32_t reg)
{
    // Under the register file's lock (a write hook): the changes are
    // collected under the line lock, the followers called without it.
    std::vector<std::pair<OutputFollower, EDrive>> changes;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        for (auto& entry : m_oFollowers)
        {
            // Clearing the low two bits lets a write inside the register match too: offset 0x12
            // belongs to the register at 0x10.
            if (RegisterOf(entry.first) != (reg & ~3u))
                continue;
            const EDrive drive = GetDrive(entry.first);
            // One register serves several lines, so a write often leaves a followed line as it
            // was. Comparing with the last reported drive keeps such writes silent.
            if (drive != entry.second.m_eDrive)
            {
                entry.second.m_eDrive = drive;
                changes.emplace_back(entry.second.m_oFollower, drive);
            }
        }
    }
    // These are copies, so a follower may call StopFollowing or FollowOutput, which take m_oLock
    // and change the map.
    for (const auto& change : changes)
        change.first(change.second);
}
