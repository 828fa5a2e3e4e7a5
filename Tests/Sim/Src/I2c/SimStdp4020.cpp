/*
 * Simulates an I2C device with 16-bit registers behind an 8-bit register pointer. A write transfer
 * sends the pointer first and then data words, high byte first; a read transfer continues from
 * wherever the pointer was left. The pointer moves on after each full word. Completed writes and
 * read starts are logged for tests, and one recursive lock guards this state.
 */
#include "SimStdp4020.h"

#include "OsServices.h"
#include "SimIoPin.h"

SimStdp4020::SimStdp4020() : SimI2cRegDevice(1) {}

bool SimStdp4020::OnStart(bool read)
{
    if (!SimI2cRegDevice::OnStart(read))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_bHighByte = true;
    // Counts the register at which a read transfer starts; registers reached by the pointer moving
    // on are not counted.
    if (read)
        ++m_oReads[m_ucPointer];
    else
        m_bHavePointer = false;
    return true;
}

bool SimStdp4020::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (!m_bHavePointer)
    {
        m_ucPointer = byte;
        m_bHavePointer = true;
        return true;
    }
    // The pointer byte itself is accepted; the refusal hits the data byte, also when a longer
    // write moves on to this register.
    if (static_cast<int>(m_ucPointer) == m_iRefusedReg)
        return false;
    if (m_bHighByte)
    {
        m_ucHigh = byte;
        m_bHighByte = false;
        return true;
    }
    // Nothing is stored until the low byte arrives: 0x12 then 0x34 gives 0x1234, while a lone high
    // byte is dropped at the next start.
    const uint16_t value = static_cast<uint16_t>(m_ucHigh << 8 | byte);
    m_oRegs[m_ucPointer] = value;
    m_aoWrites.push_back({m_ucPointer, value, OsServices::GetTimeInMs()});
    ++m_ucPointer;
    m_bHighByte = true;
    return true;
}

uint8_t SimStdp4020::OnRead()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const uint16_t value = m_oRegs[m_ucPointer];
    if (m_bHighByte)
    {
        m_bHighByte = false;
        return static_cast<uint8_t>(value >> 8);
    }
    m_bHighByte = true;
    ++m_ucPointer;
    return static_cast<uint8_t>(value);
}

void SimStdp4020::SetRegister(uint8_t reg, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_oRegs[reg] = value;
}

uint16_t SimStdp4020::GetRegister(uint8_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    auto it = m_oRegs.find(reg);
    return it != m_oRegs.end() ? it->second : 0;
}

void SimStdp4020::SetInput(uint16_t hActive, uint16_t vActive, uint16_t hTotal, uint16_t vTotal)
{
    SetRegister(0x1E, hActive);
    SetRegister(0x1F, vActive);
    SetRegister(0x20, hTotal);
    SetRegister(0x21, vTotal);
}

std::vector<SimStdp4020::SWrite> SimStdp4020::GetWrites() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoWrites;
}

unsigned int SimStdp4020::GetReadsOf(uint8_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    auto it = m_oReads.find(reg);
    return it != m_oReads.end() ? it->second : 0;
}

void SimStdp4020::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_aoWrites.clear();
    m_oReads.clear();
}

void SimStdp4020::RefuseWritesTo(int reg)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_iRefusedReg = reg;
}

void SimStdp4020::WatchResetLine(SimIoPin& pin)
{
    pin.SetChangeHook(
        [this](SimIoPin& line)
        {
            std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
            const bool high =
                line.GetCurrentDirection() == XIoPin::eDirectionOutput && line.GetOutputLevel() == XIoPin::eStateHigh;
            // A pulse is counted as the line leaves the driven-high state, by level or by
            // direction: low, high, low adds one.
            if (m_bInReset && !high)
                ++m_iResetPulses;
            m_bInReset = high;
        });
}

int SimStdp4020::GetResetPulses() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_iResetPulses;
}

bool SimStdp4020::IsInReset() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_bInReset;
}
