/*
 * Simulates a clock generator with two register pages, selected through register 255. The first
 * byte of a write transfer sets the pointer, and later reads or writes move it on by one per byte.
 * Data accesses are logged with their page, and register 218 on page 0 follows a script that a
 * test sets beforehand.
 */
#include "SimLumettaClockGen.h"

SimLumettaClockGen::SimLumettaClockGen() : SimI2cRegDevice(1) {}

bool SimLumettaClockGen::OnStart(bool read)
{
    if (!SimI2cRegDevice::OnStart(read))
        return false;
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    // A read start keeps the pointer, so it continues where the preceding write left it.
    if (!read)
        m_bHavePointer = false;
    return true;
}

bool SimLumettaClockGen::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (!m_bHavePointer)
    {
        m_ucPointer = byte;
        m_bHavePointer = true;
        return true;
    }
    m_aoAccesses.push_back({true, m_ucPage, m_ucPointer, byte});
    // Register 255 is the page select on both pages, and only bit 0 counts: writing 3 selects page
    // 1. The access above is logged with the page that was active before.
    if (m_ucPointer == 255)
        m_ucPage = byte & 1;
    else
        m_aaucRegs[m_ucPage][m_ucPointer] = byte;
    ++m_ucPointer;
    return true;
}

uint8_t SimLumettaClockGen::OnRead()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    uint8_t value = m_ucPointer == 255 ? m_ucPage : m_aaucRegs[m_ucPage][m_ucPointer];
    if (m_ucPage == 0 && m_ucPointer == 218)
    {
        ++m_iStatusReads;
        // With a script of 3 and 2, reads 1 and 2 return 0x15 in these bits, reads 3 and 4 return
        // 0x11, and read 5 returns 0. A negative first value keeps them all set; a negative second
        // one keeps only the low bits set.
        const bool bit2 = m_iBit2Reads < 0 || m_iStatusReads < m_iBit2Reads;
        const bool low = m_iBit2Reads < 0 || m_iLowBitsReads < 0 || m_iStatusReads < m_iBit2Reads + m_iLowBitsReads;
        value = static_cast<uint8_t>((value & ~0x15) | (bit2 ? 0x04 : 0) | (low ? 0x11 : 0));
    }
    m_aoAccesses.push_back({false, m_ucPage, m_ucPointer, value});
    ++m_ucPointer;
    return value;
}

void SimLumettaClockGen::SetStatusScript(int bit2Reads, int lowBitsReads)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_iBit2Reads = bit2Reads;
    m_iLowBitsReads = lowBitsReads;
    // The count restarts, so the script begins with the next status read.
    m_iStatusReads = 0;
}

void SimLumettaClockGen::SetRegister(uint8_t page, uint8_t reg, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_aaucRegs[page & 1][reg] = value;
}

uint8_t SimLumettaClockGen::GetRegister(uint8_t page, uint8_t reg) const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aaucRegs[page & 1][reg];
}

std::vector<SimLumettaClockGen::SAccess> SimLumettaClockGen::GetAccesses() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoAccesses;
}

int SimLumettaClockGen::GetStatusReads() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_iStatusReads;
}

void SimLumettaClockGen::ClearLog()
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    m_aoAccesses.clear();
    m_iStatusReads = 0;
}
