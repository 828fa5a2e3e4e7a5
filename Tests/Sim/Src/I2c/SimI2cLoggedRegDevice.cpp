/*
 * Adds a log of data reads and writes, in bus order, to the register device. It follows the
 * register pointer with a one-byte copy of its own, so each entry can name its register, and lets
 * the base class do the storing and answering. The getters filter that one log and return copies.
 */
#include "SimI2cLoggedRegDevice.h"

#include <mutex>

bool SimI2cLoggedRegDevice::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const bool ack = SimI2cRegDevice::OnStart(read);
    // Only an accepted write start is followed by a register number; a read leaves the pointer
    // where it was.
    m_bPointerNext = ack && !read;
    return ack;
}

bool SimI2cLoggedRegDevice::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (m_bPointerNext)
    {
        m_bPointerNext = false;
        m_ucPointer = byte;
        // The register number is passed on but not logged, as it is no data access.
        return SimI2cRegDevice::OnWrite(byte);
    }
    const uint8_t reg = m_ucPointer++;
    // Must be read before the write below replaces it. Peek runs no read hook and moves no
    // pointer.
    const uint8_t old = Peek(reg);
    const bool ack = SimI2cRegDevice::OnWrite(byte);
    if (ack)
        m_aoAccesses.push_back({true, reg, old, byte});
    return ack;
}

// The default leaves the value as the base class read it.
bool SimI2cLoggedRegDevice::AnswerRead(uint8_t, uint8_t&)
{
    return false;
}

uint8_t SimI2cLoggedRegDevice::OnRead()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    const uint8_t reg = m_ucPointer++;
    // The file's pointer moves on whoever answers.
    uint8_t value = SimI2cRegDevice::OnRead();
    // The value goes in by reference, so a change made there is both logged and returned.
    AnswerRead(reg, value);
    m_aoAccesses.push_back({false, reg, 0, value});
    return value;
}

void SimI2cLoggedRegDevice::AppendAccess(const SAccess& access)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // Stores the entry as given, in line with the bus accesses, so the getters count it like any
    // other.
    m_aoAccesses.push_back(access);
}

std::vector<SimI2cLoggedRegDevice::SAccess> SimI2cLoggedRegDevice::GetAccesses() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoAccesses;
}

std::vector<SimI2cLoggedRegDevice::SWrite> SimI2cLoggedRegDevice::GetWrites() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    std::vector<SWrite> writes;
    for (const SAccess& access : m_aoAccesses)
        if (access.m_bWrite)
            writes.push_back({access.m_ucReg, access.m_ucValue});
    return writes;
}

std::vector<uint8_t> SimI2cLoggedRegDevice::GetWritesOf(uint8_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    std::vector<uint8_t> values;
    for (const SAccess& access : m_aoAccesses)
        if (access.m_bWrite && access.m_ucReg == reg)
            values.push_back(access.m_ucValue);
    return values;
}

unsigned int SimI2cLoggedRegDevice::GetReadsOf(uint8_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    unsigned int count = 0;
    for (const SAccess& access : m_aoAccesses)
        if (!access.m_bWrite && access.m_ucReg == reg)
            ++count;
    return count;
}

void SimI2cLoggedRegDevice::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_aoAccesses.clear();
}
