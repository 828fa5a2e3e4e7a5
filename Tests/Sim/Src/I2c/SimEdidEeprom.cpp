#include "SimEdidEeprom.h"

SimEdidEeprom::SimEdidEeprom(uint32_t size) : m_aucMemory(size, 0), m_oSegmentPointer(*this)
{
    for (uint32_t i = 0; i < size; ++i)
        m_aucMemory[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
}

void SimEdidEeprom::Attach(SimI2cBus& bus)
{
    bus.Attach(0xA0, *this);
    bus.Attach(0x60, m_oSegmentPointer);
}

bool SimEdidEeprom::CSegmentPointer::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> guard(m_roOwner.m_oLock);
    m_roOwner.m_ucSegment = byte;
    m_roOwner.m_aucSegmentWrites.push_back(byte);
    return true;
}

uint32_t SimEdidEeprom::Address() const
{
    return (static_cast<uint32_t>(m_ucSegment) << 8 | m_ucOffset) % static_cast<uint32_t>(m_aucMemory.size());
}

bool SimEdidEeprom::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (m_bAbsent)
        return false;
    m_bOffsetNext = !read;
    m_bAccessed = true;
    return true;
}

bool SimEdidEeprom::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (m_bOffsetNext)
    {
        m_ucOffset = byte;
        m_bOffsetNext = false;
        return true;
    }
    m_aucMemory[Address()] = byte;
    ++m_ucOffset;
    return true;
}

uint8_t SimEdidEeprom::OnRead()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    const uint8_t value = m_aucMemory[Address()];
    ++m_ucOffset;
    return value;
}

void SimEdidEeprom::OnStop()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (m_bAccessed)
        m_ucSegment = 0;
    m_bAccessed = false;
}
