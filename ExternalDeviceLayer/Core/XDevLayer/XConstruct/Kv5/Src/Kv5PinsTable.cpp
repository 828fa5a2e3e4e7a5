/*
 * Turns a table of block descriptions into one contiguous Pins image: a header block, the table's
 * blocks in order and an end block, each opened by a 16-bit tag and a 16-bit payload size, low
 * byte first. Kv5PinsSerializedSize computes the same layout without writing it, and
 * Kv5PinsSerialize uses that result to reserve its buffer, so a change to the layout belongs in
 * both.
 */
#include "Kv5PinsTable.h"

#include <cstring>

namespace
{

constexpr uint16_t sc_usHeaderSize = sizeof(tagPins10Header);

bool IsArray(const SKv5PinsBlock& block)
{
    return (block.usTag & gsc_usPins10ArrayBit) != 0;
}

// An array payload begins with a count word and an element-size word, hence the extra 4 bytes: 3
// elements of 52 bytes give 4 + 156 = 160.
uint32_t PayloadSize(const SKv5PinsBlock& block)
{
    if (IsArray(block))
        return 4u + static_cast<uint32_t>(block.usCount) * block.usElementSize;
    return block.usElementSize;
}

void PutU16(std::vector<unsigned char>& out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void PutText(char* field, size_t size, const char* text)
{
    std::memset(field, 0, size);
    if (text != nullptr)
        std::strncpy(field, text, size - 1);
}

} // namespace

uint32_t Kv5PinsSerializedSize(const SKv5PinsTable& table)
{
    uint32_t size = 4u + sc_usHeaderSize;
    for (size_t i = 0; i < table.uiBlockCount; ++i)
        size += 4u + PayloadSize(table.poBlocks[i]);
    return size + 8u; // end block with its zero word
}

std::vector<unsigned char> Kv5PinsSerialize(const SKv5PinsTable& table)
{
    std::vector<unsigned char> out;
    out.reserve(Kv5PinsSerializedSize(table));

    tagPins10Header header = {};
    header.usLayoutVersion = gsc_usPins10HeaderLayout;
    header.ucDay = table.oHeader.ucDay;
    header.ucMonth = table.oHeader.ucMonth;
    header.usYear = table.oHeader.usYear;
    PutText(header.szSerialNumber, sizeof(header.szSerialNumber), table.oHeader.pszSerial);
    header.uiPcbNumber = table.oHeader.uiPcbNumber;
    PutText(header.szVersion, sizeof(header.szVersion), "100");
    PutText(header.szProductName, sizeof(header.szProductName), table.oHeader.pszProduct);
    PutU16(out, ePins10TagHeader);
    PutU16(out, sc_usHeaderSize);
    const unsigned char* headerBytes = reinterpret_cast<const unsigned char*>(&header);
    out.insert(out.end(), headerBytes, headerBytes + sc_usHeaderSize);

    for (size_t i = 0; i < table.uiBlockCount; ++i)
    {
        const SKv5PinsBlock& block = table.poBlocks[i];
        PutU16(out, block.usTag);
        PutU16(out, PayloadSize(block));
        if (IsArray(block))
        {
            PutU16(out, block.usCount);
            PutU16(out, block.usElementSize);
        }
        // Blocks without the array bit pass through this loop as well, so their usCount has to be
        // 1 for the bytes written to match the size word put out above. The stride moves through
        // the source records independently of how many bytes are copied from each.
        const unsigned char* element = static_cast<const unsigned char*>(block.pvElements);
        for (uint16_t k = 0; k < block.usCount; ++k, element += block.usStride)
        {
            // Records shorter than the element size (the 48-byte connector
            // form is cut from the 52-byte record) are cut, longer never occur.
            out.insert(out.end(), element, element + block.usElementSize);
        }
    }

    PutU16(out, ePins10TagEnd);
    PutU16(out, 4);
    out.insert(out.end(), 4, 0);
    return out;
}
