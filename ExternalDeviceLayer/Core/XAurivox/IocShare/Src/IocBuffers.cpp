/*
 * Moves length-prefixed items in and out of a frame whose header holds both offsets, so two views
 * of the same memory share one read position and one write position. Typed values do their own
 * bounds checks, while records and names go through ReadNextDataPtr and WriteNextDataPtr. Both
 * paths take their limit from GetRoom and advance an offset only once the checks have passed, so a
 * refused item can be tried again. The header must be set before the first append, by a
 * constructor or by InitData.
 */
#include "IocBuffers.h"

#include <cstring>

#include "VlnAssert.h"

IocBuffer::IocBuffer(EInitType initType, void* frame, uint32_t size)
    : m_pucFrame(static_cast<uint8_t*>(frame)), m_pucData(frame != nullptr ? m_pucFrame + sc_uiHeaderSize : nullptr),
      m_uiBufferSize(size), m_eInitType(initType), m_uiReady(0)
{
    if (m_pucFrame == nullptr)
        return;
    if (initType == eInitNew)
        InitHeader();
    else if (initType == eInitAttach)
        m_uiReady = 1;
    // Any other type: the first append initialises the header.
}

void IocBuffer::InitHeader()
{
    SetField(sc_uiOffMagic, sc_uiMagic);
    SetField(sc_uiOffWrite, 0);
    SetField(sc_uiOffRead, 0);
    // With a size of 0 the field keeps what the memory held; GetRoom still yields 0, because it
    // takes the smaller of the two sizes.
    if (m_uiBufferSize != 0)
        SetField(sc_uiOffSize, m_uiBufferSize);
    m_uiReady = 1;
}

void IocBuffer::InitData()
{
    if (m_pucFrame != nullptr)
        InitHeader();
}

uint32_t IocBuffer::GetField(uint32_t offset) const
{
    uint32_t value = 0;
    // memcpy lets the frame sit at any alignment. The pointer is not checked here, so callers test
    // for a null frame first.
    std::memcpy(&value, m_pucFrame + offset, sizeof(value));
    return value;
}

void IocBuffer::SetField(uint32_t offset, uint32_t value)
{
    std::memcpy(m_pucFrame + offset, &value, sizeof(value));
}

bool IocBuffer::IsValid() const
{
    return m_pucFrame != nullptr && GetField(sc_uiOffMagic) == sc_uiMagic;
}

uint32_t IocBuffer::IsOut() const
{
    return m_pucFrame != nullptr ? GetField(sc_uiOffDirection) : 0;
}

uint32_t IocBuffer::GetSize() const
{
    return m_pucFrame != nullptr ? GetField(sc_uiOffSize) : 0;
}

bool IocBuffer::IsDataAvailable() const
{
    // Compares offsets only; an item that runs past the room still counts as available, though
    // reading it fails.
    return m_pucFrame != nullptr && GetField(sc_uiOffRead) < GetField(sc_uiOffWrite);
}

void IocBuffer::OverwriteSize(uint32_t size)
{
    // Both limits change together, since GetRoom uses the smaller one and raising only one would
    // gain nothing.
    m_uiBufferSize = size;
    if (m_pucFrame != nullptr)
        SetField(sc_uiOffSize, size);
}

uint64_t IocBuffer::GetRoom() const
{
    // The frame-size field comes from the sender: never trust it past the
    // bytes this view was given.
    uint32_t limit = GetField(sc_uiOffSize);
    if (m_uiBufferSize < limit)
        limit = m_uiBufferSize;
    // A view of 64 bytes over a frame claiming 100 gives 64 - 28 = 36. The comparison keeps a
    // limit below 28 from wrapping to a huge room.
    return limit > sc_uiHeaderSize ? uint64_t(limit) - sc_uiHeaderSize : 0;
}

bool IocBuffer::ReadNextDataPtr(uint8_t** data, uint32_t* length) const
{
    if (m_pucFrame == nullptr || m_pucData == nullptr || data == nullptr || length == nullptr)
        return false;
    uint64_t read = GetField(sc_uiOffRead);
    if (read >= GetField(sc_uiOffWrite))
        return false;
    uint64_t room = GetRoom();
    if (read + 4 > room)
        return false;
    uint32_t itemLength = 0;
    std::memcpy(&itemLength, m_pucData + read, sizeof(itemLength));
    *length = itemLength;
    // The sum is 64-bit because read is: a length of 0xFFFFFFFF at offset 0 gives 0x100000003 and
    // is refused, where 32 bits would wrap to 3 and pass.
    if (read + 4 + itemLength > room)
        return false;
    *data = m_pucData + read + 4;
    // Reading is const for the view but moves the offset stored in the frame, hence the cast. The
    // sum fits 32 bits, being no larger than the room.
    const_cast<IocBuffer*>(this)->SetField(sc_uiOffRead, static_cast<uint32_t>(read + 4 + itemLength));
    return true;
}

bool IocBuffer::WriteNextDataPtr(uint8_t** data, uint32_t length)
{
    // Reached when the constructor got neither known init type. The virtual call lets the derived
    // view set its direction as well.
    if (m_uiReady == 0)
        InitData();
    if (m_pucFrame == nullptr || data == nullptr)
        return false;
    uint64_t write = GetField(sc_uiOffWrite);
    if (write + 4 + length > GetRoom())
        return false;
    std::memcpy(m_pucData + write, &length, sizeof(length));
    *data = m_pucData + write + 4;
    // The item counts as written before the caller has filled it. Eight bytes appended at offset 0
    // put the length at 0, the data at 4 and the next item at 12.
    SetField(sc_uiOffWrite, static_cast<uint32_t>(write + 4 + length));
    return true;
}

// Readers of the error channel know these checks by their line numbers.
bool IocBuffer::ReadValue(void* value, uint32_t size) const
{
    if (!VLN_ASSERT(m_pucFrame != nullptr && m_pucData != nullptr))
        return false;
    uint64_t read = GetField(sc_uiOffRead);
    uint64_t write = GetField(sc_uiOffWrite);
    // Checked before the stored length is touched. With a room of 36 and three 8-byte items read,
    // a fourth read needs 48 and is reported twice, as too long and as nothing left.
    if (read + 4 + size > GetRoom())
    {
        VLN_ASSERT(false);
        if (read >= write)
            VLN_ASSERT(false);
        return false;
    }
    if (!VLN_ASSERT(read < write))
        return false;
    uint32_t itemLength = 0;
    std::memcpy(&itemLength, m_pucData + read, sizeof(itemLength));
    // On a mismatch the read offset stays put, so the next read meets the same item again.
    if (!VLN_ASSERT(itemLength == size))
        return false;
    std::memcpy(value, m_pucData + read + 4, size);
    const_cast<IocBuffer*>(this)->SetField(sc_uiOffRead, static_cast<uint32_t>(read + 4 + size));
    return true;
}

bool IocBuffer::WriteValue(const void* value, uint32_t size)
{
    if (m_uiReady == 0)
        InitData();
    if (!VLN_ASSERT(m_pucFrame != nullptr))
        return false;
    uint64_t write = GetField(sc_uiOffWrite);
    if (!VLN_ASSERT(write + 4 + size <= GetRoom()))
        return false;
    std::memcpy(m_pucData + write, &size, sizeof(size));
    std::memcpy(m_pucData + write + 4, value, size);
    SetField(sc_uiOffWrite, static_cast<uint32_t>(write + 4 + size));
    return true;
}

bool IocBuffer::ReadRecord(void* record, uint32_t recordSize) const
{
    uint8_t* item = nullptr;
    uint32_t length = 0;
    if (!VLN_ASSERT(ReadNextDataPtr(&item, &length)))
        return false;
    // A longer item is cut to recordSize, yet the read offset has already passed all of it, so the
    // next read starts at the following item.
    std::memcpy(record, item, length < recordSize ? length : recordSize);
    return true;
}

bool IocBuffer::WriteRecord(const void* record, uint32_t recordSize)
{
    uint32_t size = 0;
    // The record must have at least four readable bytes, whatever recordSize says. A leading size
    // of 200 with a recordSize of 136 sends 136 bytes.
    std::memcpy(&size, record, sizeof(size));
    if (size > recordSize)
        size = recordSize;
    uint8_t* item = nullptr;
    if (!VLN_ASSERT(WriteNextDataPtr(&item, size)))
        return false;
    std::memcpy(item, record, size);
    return true;
}

bool IocBuffer::WriteName64(const char* name)
{
    uint8_t* item = nullptr;
    if (!VLN_ASSERT(WriteNextDataPtr(&item, 64)))
        return false;
    // Always copies 64 bytes, including those after a terminator, so name must point to a full
    // 64-byte area.
    std::memcpy(item, name, 64);
    return true;
}

void IocBuffer::CheckAllDataRead() const
{
    if (!VLN_ASSERT(m_pucFrame != nullptr))
        return;
    VLN_ASSERT(GetField(sc_uiOffRead) == GetField(sc_uiOffWrite));
}

IocInBuffer::IocInBuffer(EInitType initType, void* frame, uint32_t size, IocLSession* session)
    : IocBuffer(initType, frame, size), m_poSession(session)
{
    // Set here because the base constructor cannot reach this class's InitData override. An
    // attached frame keeps the header it arrived with.
    if (frame != nullptr && initType == eInitNew)
    {
        SetField(sc_uiOffDirection, 0);
        SetField(sc_uiOffCommandId, 0);
        SetField(sc_uiOffStatus, static_cast<uint32_t>(LStatus_UNSUPPORTED));
    }
}

void IocInBuffer::InitData()
{
    if (m_pucFrame == nullptr)
        return;
    // Resets both offsets, dropping any items. The command id is left alone, so one set before the
    // first append survives.
    IocBuffer::InitData();
    SetField(sc_uiOffDirection, 0);
    SetField(sc_uiOffStatus, static_cast<uint32_t>(LStatus_UNSUPPORTED));
}

void IocInBuffer::SetCommandId(uint32_t id)
{
    if (m_pucFrame != nullptr)
        SetField(sc_uiOffCommandId, id);
}

uint32_t IocInBuffer::GetCommandId() const
{
    return m_pucFrame != nullptr ? GetField(sc_uiOffCommandId) : 0;
}

IocOutBuffer::IocOutBuffer(EInitType initType, void* frame, uint32_t size) : IocBuffer(initType, frame, size)
{
    if (frame != nullptr && initType == eInitNew)
    {
        SetField(sc_uiOffDirection, 1);
        SetField(sc_uiOffCommandId, 0);
        SetField(sc_uiOffStatus, static_cast<uint32_t>(LStatus_UNSUPPORTED));
    }
}

void IocOutBuffer::InitData()
{
    if (m_pucFrame == nullptr)
        return;
    // Leaves status and command id as they are, so a status stored before a late initialisation is
    // kept.
    IocBuffer::InitData();
    SetField(sc_uiOffDirection, 1);
}

IocOutBuffer& IocOutBuffer::operator<(LStatus status)
{
    if (m_pucFrame != nullptr)
        SetField(sc_uiOffStatus, static_cast<uint32_t>(status));
    return *this;
}

const IocOutBuffer& IocOutBuffer::operator>(LStatus& status) const
{
    // Without a frame the caller's status is left unchanged, so it should be initialised
    // beforehand.
    if (m_pucFrame != nullptr)
        status = static_cast<LStatus>(GetField(sc_uiOffStatus));
    return *this;
}
