/*
 * Simulates audio input, output and clock source register blocks by hooking reads and writes on a
 * shared I2C register device. Watched writes go into a log, with offsets relative to the block's
 * base. The input also answers status and channel status reads, from a live source if one is set,
 * otherwise from a scripted list or the stored registers. Its latched flag stays set across reads
 * until a write with that bit clears it.
 */
#include "SimFpgaAudioBlocks.h"

void SimFpgaAudioBlock::Watch(uint32_t offset)
{
    // The hook captures this, so the block must stay at its address for as long as the device may
    // call it.
    m_roDevice.OnWriteReg(m_uiBase + offset,
                          [this, offset](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              m_aoWrites.push_back({offset, value});
                          });
}

std::vector<SSimFpgaAudioWrite> SimFpgaAudioBlock::GetWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoWrites;
}

std::vector<uint8_t> SimFpgaAudioBlock::GetWritesAt(uint32_t offset) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    std::vector<uint8_t> values;
    // Values come in the order written, repeats included.
    for (const SSimFpgaAudioWrite& write : m_aoWrites)
        if (write.m_uiOffset == offset)
            values.push_back(write.m_ucValue);
    return values;
}

void SimFpgaAudioBlock::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aoWrites.clear();
}

SimFpgaAudioInput::SimFpgaAudioInput(SimI2cRegDevice& device, uint32_t base) : SimFpgaAudioBlock(device, base)
{
    Watch(sc_uiControl);
    Watch(sc_uiStart);
    Watch(sc_uiBufferSize);
    for (uint32_t i = 0; i < 5; ++i)
    {
        m_roDevice.OnReadReg(m_uiBase + sc_uiChannelStatus + i,
                             [this, i](uint32_t, uint8_t stored)
                             {
                                 std::lock_guard<std::mutex> lock(m_oLock);
                                 // Counts bytes, not transfers: reading the whole channel status
                                 // adds 5.
                                 ++m_iChannelStatusReads;
                                 if (!m_oSource)
                                     return stored;
                                 std::vector<uint8_t> bytes;
                                 // The source runs once for each byte read and with m_oLock held.
                                 // The mutex is not recursive, so the source must not call back
                                 // into this object. Without a lock, or past the bytes supplied,
                                 // the register reads 0.
                                 const bool locked = m_oSource(bytes);
                                 return locked && i < bytes.size() ? bytes[i] : static_cast<uint8_t>(0);
                             });
    }
    m_roDevice.OnReadReg(m_uiBase + sc_uiStatus,
                         [this](uint32_t, uint8_t stored)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             ++m_iStatusReads;
                             uint8_t value = stored;
                             if (m_oSource)
                             {
                                 std::vector<uint8_t> bytes;
                                 const bool locked = m_oSource(bytes);
                                 // A lock that went away since the last look stays latched.
                                 if (m_bSourceLocked && !locked)
                                     m_bLatched = true;
                                 // Lock loss is seen only by comparing two status reads; a lock
                                 // that drops and returns between them leaves no trace.
                                 m_bSourceLocked = locked;
                                 value = locked ? static_cast<uint8_t>(sc_ucLocked | sc_ucChannelStatusValid) : 0;
                             }
                             else if (m_uiNext < m_aucStatus.size())
                             {
                                 value = m_aucStatus[m_uiNext];
                                 // The last entry repeats for ever: a script of two values gives
                                 // the first once and then the second on each read.
                                 if (m_uiNext + 1 < m_aucStatus.size())
                                     ++m_uiNext;
                             }
                             // A set flag stays set until it is answered.
                             m_bLatched = m_bLatched || (value & sc_ucLatched) != 0;
                             // The reported flag comes from the latch, so it also shows on later
                             // reads whose own value lacks it.
                             return static_cast<uint8_t>(m_bLatched ? value | sc_ucLatched : value & ~sc_ucLatched);
                         });
    // Hooked separately rather than through Watch, because this write must also act: a set bit
    // clears the latch, while a write without it is only logged.
    m_roDevice.OnWriteReg(m_uiBase + sc_uiStatus,
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              m_aoWrites.push_back({sc_uiStatus, value});
                              if ((value & sc_ucLatched) != 0)
                                  m_bLatched = false;
                          });
}

void SimFpgaAudioInput::SetStatus(std::vector<uint8_t> script)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The script is used only while no source is set; an empty one leaves the stored register
    // value in effect.
    m_aucStatus = script;
    m_uiNext = 0;
    m_bLatched = false;
}

void SimFpgaAudioInput::FollowSource(Source source)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_oSource = std::move(source);
    // Starting as not locked means a source without a lock at the first read does not count as a
    // lock lost. An empty source goes back to the script.
    m_bSourceLocked = false;
    m_bLatched = false;
}

bool SimFpgaAudioInput::GetReceived(std::vector<uint8_t>& channelStatus) const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Cleared first, so the caller gets no stale bytes when no source is set.
    channelStatus.clear();
    if (!m_oSource)
        return false;
    return m_oSource(channelStatus);
}

void SimFpgaAudioInput::SetChannelStatus(const std::vector<uint8_t>& bytes)
{
    // Bytes beyond five are ignored, and a shorter list leaves the remaining registers as they
    // were. A set source hides these values.
    for (size_t i = 0; i < bytes.size() && i < 5; ++i)
        Set(sc_uiChannelStatus + static_cast<uint32_t>(i), bytes[i]);
}

void SimFpgaAudioInput::ClearLog()
{
    // The base method takes and releases the same mutex, so it must run before the lock below; the
    // other way round would deadlock.
    SimFpgaAudioBlock::ClearLog();
    std::lock_guard<std::mutex> lock(m_oLock);
    m_iStatusReads = 0;
    m_iChannelStatusReads = 0;
}

bool SimFpgaAudioInput::IsLatched() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_bLatched;
}

int SimFpgaAudioInput::GetStatusReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iStatusReads;
}

int SimFpgaAudioInput::GetChannelStatusReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iChannelStatusReads;
}

SimFpgaAudioOutput::SimFpgaAudioOutput(SimI2cRegDevice& device, uint32_t base) : SimFpgaAudioBlock(device, base)
{
    Watch(sc_uiControl);
    // Each byte has its own hook, so the log shows which of the five were written and in what
    // order.
    for (uint32_t i = 0; i < 5; ++i)
        Watch(sc_uiChannelStatus + i);
}

std::vector<uint8_t> SimFpgaAudioOutput::GetChannelStatus() const
{
    // Taken through Get and not from the write log, so ClearLog does not affect the result.
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 5; ++i)
        bytes.push_back(Get(sc_uiChannelStatus + i));
    return bytes;
}

SimFpgaAudioClockSource::SimFpgaAudioClockSource(SimI2cRegDevice& device, uint32_t clockBase)
    : SimFpgaAudioBlock(device, clockBase)
{
    Watch(sc_uiClockSource);
}
