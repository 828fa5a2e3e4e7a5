/*
 * Builds a binary image made of tagged blocks, with numbers stored low byte first. BeginBlock
 * notes where a block starts and writes its tag and payload size, then the calling method appends
 * the payload. The Add methods return the object so that calls chain, and blocks lie in the image
 * in call order. PatchU16 alters bytes already written, and the static functions fill single
 * connector, I/O and I2C device records.
 */
#include "SimPinsImage.h"

#include <cstring>

namespace
{
// Appends exactly size bytes: short text is padded with zeros, and text of size or longer is cut
// and gets no terminator.
void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

// Clears the bytes of the record, padding included, so T must be a plain type without constructors
// or virtual functions.
template <class T> T Zeroed()
{
    T record;
    std::memset(&record, 0, sizeof(record));
    return record;
}
} // namespace

void SimPinsImage::PutU16(uint32_t value)
{
    // The casts drop the bits above 16, and 0x1234 is stored as 34 12.
    m_aucBytes.push_back(static_cast<uint8_t>(value));
    m_aucBytes.push_back(static_cast<uint8_t>(value >> 8));
}

void SimPinsImage::PutU32(uint32_t value)
{
    PutU16(value & 0xFFFF);
    PutU16(value >> 16);
}

void SimPinsImage::BeginBlock(uint16_t tag, uint16_t size)
{
    // Taken before the header is written, so the offset points at the tag; the payload starts four
    // bytes later. The size field leaves those four bytes out.
    m_auiOffsets.push_back(static_cast<uint32_t>(m_aucBytes.size()));
    PutU16(tag);
    PutU16(size);
}

SimPinsImage& SimPinsImage::AddHeader(const std::string& serial, uint32_t pcbNumber, const std::string& product,
                                      uint16_t year, uint8_t month, uint8_t day, uint16_t tag)
{
    // The size must match the fields below: 2 + 2 + 1 + 1 + 2 + 16 + 4 + 8 + 16 = 52. Change it
    // together with them.
    BeginBlock(tag, 52);
    PutU16(0x0A02);
    PutU16(0);
    m_aucBytes.push_back(day);
    m_aucBytes.push_back(month);
    PutU16(year);
    PutText(m_aucBytes, serial, 16);
    PutU32(pcbNumber);
    PutText(m_aucBytes, "100", 8);
    PutText(m_aucBytes, product, 16);
    return *this;
}

SimPinsImage& SimPinsImage::AddHeaderRev1(const std::string& serial, uint16_t packedPcb, const std::string& product,
                                          uint16_t packedDate, uint16_t payloadSize)
{
    BeginBlock(ePins10TagHeader, payloadSize);
    // Built apart so that it can be cut or stretched to payloadSize. The fields take 36 bytes: a
    // size of 20 keeps everything up to the serial, and 40 adds four filler bytes.
    std::vector<uint8_t> payload;
    payload.push_back(0x01);
    payload.push_back(0x0A);
    payload.push_back(static_cast<uint8_t>(packedDate));
    payload.push_back(static_cast<uint8_t>(packedDate >> 8));
    PutText(payload, serial, 16);
    payload.push_back(static_cast<uint8_t>(packedPcb));
    payload.push_back(static_cast<uint8_t>(packedPcb >> 8));
    PutText(payload, "v1", 6);
    PutText(payload, product, 8);
    // Bytes past the revision-1 fields: a recognisable filler.
    payload.resize(payloadSize, 0xEE);
    m_aucBytes.insert(m_aucBytes.end(), payload.begin(), payload.begin() + payloadSize);
    return *this;
}

SimPinsImage& SimPinsImage::AddCpu(uint16_t flags, const std::vector<uint8_t>& sizeCodes)
{
    BeginBlock(ePins10TagCpu, 8);
    PutU16(flags);
    PutU16(0);
    // Always four codes: missing ones become 0 and extra ones are ignored.
    for (size_t i = 0; i < 4; ++i)
        m_aucBytes.push_back(i < sizeCodes.size() ? sizeCodes[i] : 0);
    return *this;
}

SimPinsImage& SimPinsImage::AddClock(uint8_t fill)
{
    return AddBlock(ePins10TagClock, std::vector<uint8_t>(156, fill));
}

SimPinsImage& SimPinsImage::AddMemory(const std::vector<uint8_t>& sizeCodes, uint32_t layout, uint16_t payloadSize)
{
    // A payloadSize of 0 picks the default for the layout. Any other value should be at least 8,
    // since the layout and the four codes are written regardless.
    const uint16_t size = payloadSize != 0 ? payloadSize : (layout == 0x101 ? 256 : 156);
    BeginBlock(ePins10TagMemory, size);
    PutU32(layout);
    for (size_t i = 0; i < 4; ++i)
        m_aucBytes.push_back(i < sizeCodes.size() ? sizeCodes[i] : 0);
    // Each remaining byte holds the low byte of its own payload offset, so a field read from the
    // wrong place shows a wrong value.
    for (uint32_t i = 8; i < size; ++i)
        m_aucBytes.push_back(static_cast<uint8_t>(i));
    return *this;
}

SimPinsImage& SimPinsImage::AddFactoryOptions(uint32_t options)
{
    BeginBlock(ePins10TagFactoryOptions, 4);
    PutU32(options);
    return *this;
}

SimPinsImage& SimPinsImage::AddBlock(uint16_t tag, const std::vector<uint8_t>& payload)
{
    // The size field has 16 bits, so the payload must stay below 65536 bytes.
    BeginBlock(tag, static_cast<uint16_t>(payload.size()));
    m_aucBytes.insert(m_aucBytes.end(), payload.begin(), payload.end());
    return *this;
}

SimPinsImage& SimPinsImage::AddRawArray(uint16_t tag, const std::vector<std::vector<uint8_t>>& elements,
                                        uint16_t elementSize)
{
    // Four bytes hold the count and the element size: three elements of 20 bytes give a payload of
    // 64.
    BeginBlock(tag, static_cast<uint16_t>(4 + elements.size() * elementSize));
    PutU16(static_cast<uint32_t>(elements.size()));
    PutU16(elementSize);
    for (const std::vector<uint8_t>& element : elements)
    {
        // Elements are padded with zeros or cut to elementSize, which keeps the stride constant.
        for (uint16_t i = 0; i < elementSize; ++i)
            m_aucBytes.push_back(i < element.size() ? element[i] : 0);
    }
    return *this;
}

SimPinsImage& SimPinsImage::AddEnd()
{
    BeginBlock(ePins10TagEnd, 4);
    PutU32(0);
    return *this;
}

SimPinsImage& SimPinsImage::AddRaw(const std::vector<uint8_t>& bytes)
{
    // Writes no header and notes no offset, so these bytes do not count as a block.
    m_aucBytes.insert(m_aucBytes.end(), bytes.begin(), bytes.end());
    return *this;
}

void SimPinsImage::PatchU16(uint32_t offset, uint16_t value)
{
    // Checked access: an offset outside the image throws std::out_of_range rather than growing it.
    m_aucBytes.at(offset) = static_cast<uint8_t>(value);
    m_aucBytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

tagPins10Connector SimPinsImage::Connector(uint16_t id, uint16_t kind, const char* name, uint32_t linkFlags,
                                           uint32_t ddcFlags, uint16_t ddcBusId, uint16_t hotPlugId)
{
    tagPins10Connector c = Zeroed<tagPins10Connector>();
    c.usId = id;
    c.usKind = kind;
    // Copying one byte less than the field leaves the last zero in place, so a long name is cut
    // but still terminated.
    std::strncpy(c.szName, name, sizeof(c.szName) - 1);
    c.uiLinkFlags = linkFlags;
    c.uiDdcFlags = ddcFlags;
    c.usDdcBusId = ddcBusId;
    c.usHotPlugId = hotPlugId;
    return c;
}

tagPins10MiscIo SimPinsImage::MiscIo(uint16_t id, uint16_t kind, const char* name, uint16_t pin, uint16_t owner)
{
    tagPins10MiscIo m = Zeroed<tagPins10MiscIo>();
    m.usId = id;
    m.usKind = kind;
    std::strncpy(m.szName, name, sizeof(m.szName) - 1);
    m.usPin = pin;
    m.usOwner = owner;
    return m;
}

tagPins10DeviceI2c SimPinsImage::DeviceI2c(uint16_t id, uint16_t kind, const char* name, uint16_t busId,
                                           uint8_t address)
{
    tagPins10DeviceI2c d = Zeroed<tagPins10DeviceI2c>();
    d.usId = id;
    d.usKind = kind;
    std::strncpy(d.szName, name, sizeof(d.szName) - 1);
    d.usBusId = busId;
    // Only the first address is filled; the other entries stay 0.
    d.aucAddresses[0] = address;
    return d;
}
