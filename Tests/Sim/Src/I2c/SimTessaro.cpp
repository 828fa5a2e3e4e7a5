/*
 * Simulates an I2C device with 32-bit registers, sent most significant byte first. The bytes of a
 * write collect in a buffer, and the register changes once a stop or a new start ends the
 * transfer. A read uses the register number sent by the last write.
 */
#include "SimTessaro.h"

#include "OsServices.h"

void SimTessaro::SetRegister(uint8_t reg, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oRegs[reg] = value;
}

uint32_t SimTessaro::GetRegister(uint8_t reg) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    auto found = m_oRegs.find(reg);
    return found == m_oRegs.end() ? 0 : found->second;
}

std::vector<SimTessaro::SWrite> SimTessaro::GetWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoWrites;
}

void SimTessaro::SetAbsent(bool absent)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bAbsent = absent;
}

bool SimTessaro::OnStart(bool read)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A repeated start also ends the previous write, so this must run before the buffer is cleared
    // below.
    EndWrite();
    if (m_bAbsent)
        return false;
    m_bWriting = !read;
    m_aucBytes.clear();
    m_uiReadIndex = 0;
    return true;
}

bool SimTessaro::OnWrite(uint8_t byte)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aucBytes.push_back(byte);
    if (m_aucBytes.size() == 1)
        m_ucReg = byte;
    return true;
}

uint8_t SimTessaro::OnRead()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    auto found = m_oRegs.find(m_ucReg);
    const uint32_t value = found == m_oRegs.end() ? 0 : found->second;
    const unsigned int index = m_uiReadIndex++;
    // Indexes 0 to 3 give bits 31 down to 0; further reads give zero, as the register number does
    // not move on.
    return index < 4 ? static_cast<uint8_t>(value >> (8 * (3 - index))) : 0;
}

void SimTessaro::OnStop()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    EndWrite();
}

// Callers must hold m_oLock, which is not recursive. Other lengths, such as a lone register number
// before a read, store nothing.
void SimTessaro::EndWrite()
{
    // A write of a register number and four data bytes stores the register.
    if (m_bWriting && m_aucBytes.size() == 5)
    {
        const uint32_t value = static_cast<uint32_t>(m_aucBytes[1]) << 24 | static_cast<uint32_t>(m_aucBytes[2]) << 16 |
                               static_cast<uint32_t>(m_aucBytes[3]) << 8 | m_aucBytes[4];
        m_oRegs[m_ucReg] = value;
        m_aoWrites.push_back({m_ucReg, value, OsServices::GetRawTimeInNs()});
    }
    m_bWriting = false;
    m_aucBytes.clear();
}
