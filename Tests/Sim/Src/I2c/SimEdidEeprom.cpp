/*
 * Plays an EDID EEPROM on the simulated bus: a byte array plus a one-byte segment pointer that
 * sits at its own address and picks the 256-byte block. After a write start the first byte sets
 * the offset and later bytes are stored; reads carry on from the offset. Both bus devices share
 * the owner's lock and segment, and STOP clears the segment and records a finished run of data
 * bytes.
 */
#include "SimEdidEeprom.h"

#include "OsServicesTestClock.h"

SimEdidEeprom::SimEdidEeprom(uint32_t size) : m_aucMemory(size, 0), m_oSegmentPointer(*this)
{
    // The shift makes the 256-byte blocks differ: address 0 holds 0x00, while address 0x100 gives
    // 768 + 1 = 0x301, kept as 0x01.
    for (uint32_t i = 0; i < size; ++i)
        m_aucMemory[i] = static_cast<uint8_t>(i * 3 + (i >> 8));
}

void SimEdidEeprom::Load(const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    for (size_t i = 0; i < bytes.size() && i < m_aucMemory.size(); ++i)
        m_aucMemory[i] = bytes[i];
}

void SimEdidEeprom::Attach(SimI2cBus& bus)
{
    bus.Attach(0xA0, *this);
    bus.Attach(0x60, m_oSegmentPointer);
}

void SimEdidEeprom::AttachAt(SimI2cBus& bus, uint8_t address)
{
    bus.Attach(address, *this);
}

void SimEdidEeprom::SetPageSize(uint32_t bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_uiPageSize = bytes;
}

void SimEdidEeprom::SetWriteProtect(std::function<bool()> writeProtected)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_fnWriteProtected = writeProtected;
}

void SimEdidEeprom::SetWriteEndHook(std::function<void()> hook)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_fnWriteEnd = hook;
}

std::vector<SimEdidEeprom::SWriteSegment> SimEdidEeprom::GetWriteSegments()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_aoSegments;
}

void SimEdidEeprom::ClearWriteSegments()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoSegments.clear();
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
    // Segment 1 with offset 0x80 gives 0x180; a 256-byte memory folds that back to 0x80. The
    // memory must not be empty, or the modulo divides by zero.
    return (static_cast<uint32_t>(m_ucSegment) << 8 | m_ucOffset) % static_cast<uint32_t>(m_aucMemory.size());
}

bool SimEdidEeprom::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (m_bAbsent)
        return false;
    // A read start keeps the offset, so a write of the offset and a repeated start read from
    // there.
    m_bOffsetNext = !read;
    m_bWriting = !read;
    m_uiSegmentBytes = 0;
    return true;
}

bool SimEdidEeprom::OnWrite(uint8_t byte)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    if (m_bOffsetNext)
    {
        m_ucOffset = byte;
        m_bOffsetNext = false;
        m_ucSegmentStart = byte;
        return true;
    }
    // The write-protect input is looked at when the data begin.
    if (m_uiSegmentBytes++ == 0)
        m_bSegmentStored = !m_fnWriteProtected || !m_fnWriteProtected();
    // A protected byte is still acknowledged and still moves the offset.
    if (m_bSegmentStored)
        m_aucMemory[Address()] = byte;
    // The masks need a power of two. With 8-byte pages, offset 0x0F goes back to 0x08, not on to
    // 0x10.
    if (m_uiPageSize != 0)
        m_ucOffset = static_cast<uint8_t>((m_ucOffset & ~(m_uiPageSize - 1)) | ((m_ucOffset + 1) & (m_uiPageSize - 1)));
    else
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
    // The segment pointer holds only until the transaction ends: any STOP on
    // the bus, also the one of a transfer that wrote nothing but the segment.
    m_ucSegment = 0;
    if (m_bWriting && m_uiSegmentBytes != 0)
    {
        m_aoSegments.push_back({m_ucSegmentStart, m_uiSegmentBytes, m_bSegmentStored, OsServicesTestClock_GetNs()});
        // The hook runs under the recursive lock, so it can call this object from the same thread,
        // and finds the new record in place.
        if (m_fnWriteEnd)
            m_fnWriteEnd();
    }
    m_bWriting = false;
    m_uiSegmentBytes = 0;
}
