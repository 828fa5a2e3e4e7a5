/*
 * Walks and checks a PINS image, a chain of blocks that each start with a 16-bit tag and a 16-bit
 * payload size. IsBlockInside guards each step, so that no header or payload is read past the end
 * of the image. Lookup and copy search the chain for a tag, and Pins10Validate follows it to the
 * end block. Validation also converts a header of the older layout in place, so it has to run
 * before code that expects the current one.
 */
#include "XPins10.h"

#include "VlnAssert.h"
#include "VlnTools.h"
#include "XPins10Helper.h"

namespace
{

void WriteU32(unsigned char* p, uint32_t value)
{
    Pins10WriteU16(p, value & 0xFFFF);
    Pins10WriteU16(p + 2, value >> 16);
}

// True when the block at header, with its payload, lies inside [header, end)
// and carries a usable tag and size; reported otherwise.
bool IsBlockInside(const unsigned char* header, const unsigned char* end)
{
    // The distance of 4 ensures that tag and size can be read at all.
    if (!VLN_ASSERT(header != nullptr && end != nullptr && header < end && end - header >= 4))
        return false;
    const uint16_t tag = Pins10ReadU16(header);
    const uint16_t size = Pins10ReadU16(header + 2);
    // A size of zero is refused for the end block too, so each block has a payload.
    if (!VLN_ASSERT(tag != 0 && size != 0 && (size & 3) == 0))
        return false;
    return VLN_ASSERT(static_cast<size_t>(end - header) >= 4u + size);
}

} // namespace

// Null means either that the end block was reached or that the chain is broken. A caller that
// needs to know which must test the tag first, as Pins10Validate does.
const unsigned char* Pins10NextBlockHeader(const unsigned char* header, const unsigned char* end)
{
    if (!IsBlockInside(header, end))
        return nullptr;
    if (Pins10ReadU16(header) == ePins10TagEnd)
        return nullptr;
    const unsigned char* next = header + 4 + Pins10ReadU16(header + 2);
    // A block that is not the end block needs one after it.
    if (!VLN_ASSERT(end - next >= 4))
        return nullptr;
    return next;
}

// Returns a pointer into the image, not a copy, so it is valid only as long as the image. The
// array bit is left out of the tag comparison and reported through isArray. The first block with
// the tag decides: later ones are not searched, and index is ignored if it is not an array.
const unsigned char* Pins10GetPinsBlockData(const unsigned char* image, uint32_t imageSize, uint16_t tag,
                                            uint32_t index, uint32_t* size, int* isArray)
{
    if (!VLN_ASSERT(image != nullptr))
        return nullptr;
    const unsigned char* end = image + imageSize;
    const unsigned char* header = image;
    while (header != nullptr)
    {
        if (!IsBlockInside(header, end))
            return nullptr;
        if ((Pins10ReadU16(header) & gsc_usPins10TagMask) == (tag & gsc_usPins10TagMask))
        {
            const uint32_t blockSize = Pins10ReadU16(header + 2);
            if (isArray != nullptr)
                *isArray = (Pins10ReadU16(header) & gsc_usPins10ArrayBit) != 0;
            if ((Pins10ReadU16(header) & gsc_usPins10ArrayBit) == 0)
            {
                if (size != nullptr)
                    *size = blockSize;
                return header + 4;
            }
            // An array payload starts with count and element size. With 3 elements of 20 bytes the
            // block size must be 4 + 3 * 20 = 64, and element 2 lies at header + 8 + 40.
            const uint32_t count = Pins10ReadU16(header + 4);
            const uint32_t elementSize = Pins10ReadU16(header + 6);
            // The elements must fill the block exactly.
            if (!VLN_ASSERT(4 + count * elementSize == blockSize && (count == 0 || elementSize != 0)))
                return nullptr;
            if (index >= count)
                return nullptr;
            if (size != nullptr)
                *size = elementSize;
            return header + 8 + index * elementSize;
        }
        header = Pins10NextBlockHeader(header, end);
    }
    return nullptr;
}

int Pins10CopyBlockData(const unsigned char* image, uint32_t imageSize, uint16_t tag, uint32_t index, uint32_t maxBytes,
                        uint32_t* copied, unsigned char* record, int* isArray)
{
    if (!VLN_ASSERT(maxBytes != 0 && copied != nullptr && record != nullptr))
        return 0;
    uint32_t size = 0;
    const unsigned char* data = Pins10GetPinsBlockData(image, imageSize, tag, index, &size, isArray);
    if (data == nullptr)
        return 0;
    // Longer data is cut to maxBytes and still counts as success. With shorter data the rest of
    // record is left as it was, so the caller should clear it first and look at copied.
    const uint32_t n = size < maxBytes ? size : maxBytes;
    for (uint32_t i = 0; i < n; ++i)
        record[i] = data[i];
    *copied = n;
    return 1;
}

// Returns 0 if the payload has another layout and is left alone, 1 after a conversion, and -1 if
// it is too short to convert. The new header is built aside because source and target offsets
// overlap.
int ConvertPins10HeaderRev1(unsigned char* payload, uint32_t payloadSize)
{
    if (payload == nullptr || payloadSize < 2 || Pins10ReadU16(payload) != gsc_usPins10HeaderLayoutRev1)
        return 0;
    if (!VLN_ASSERT(payloadSize >= 44))
        return -1;

    unsigned char converted[44];
    VlnTools_memset(converted, 0, sizeof(converted));
    Pins10WriteU16(converted, gsc_usPins10HeaderLayout);
    // The packed date has the day in bits 0 to 4, the month in bits 5 to 8 and the years since
    // 2000 above them, so a year field of 22 becomes 2022.
    const uint16_t date = Pins10ReadU16(payload + 2);
    converted[4] = static_cast<unsigned char>(date & 0x1F);
    converted[5] = static_cast<unsigned char>((date >> 5) & 0x0F);
    Pins10WriteU16(converted + 6, (date >> 9) + 2000u);
    VlnTools_memcpy(converted + 8, payload + 4, 16);
    const uint16_t pcb = Pins10ReadU16(payload + 20);
    // The upper 12 bits count from 6000 and the low 4 are the revision: 0x0A52 gives 165 + 6000 =
    // 6165 and revision 2, stored as 0x18150200.
    WriteU32(converted + 24, (((pcb >> 4) + 6000u) << 16) | ((pcb & 0x0Fu) << 8));
    // These six bytes end at offset 34. Offsets 34 and 35 stay zero, and the last field starts at
    // 36.
    VlnTools_memcpy(converted + 28, payload + 22, 6);
    VlnTools_memcpy(converted + 36, payload + 28, 8);
    VlnTools_memcpy(payload, converted, sizeof(converted));
    return 1;
}

// The image must begin with the header block. Returns 1 only when the chain reaches an end block,
// and what follows that block is not looked at.
int Pins10Validate(unsigned char* image, uint32_t size)
{
    if (!VLN_ASSERT(image != nullptr && size > 55))
        return 0;
    if ((Pins10ReadU16(image) & gsc_usPins10TagMask) != ePins10TagHeader)
        return 0;
    const unsigned char* end = image + size;
    if (!IsBlockInside(image, end))
        return 0;
    // Only -1 is an error here. The conversion leaves the block size as it is, so the walk below
    // is not affected.
    if (ConvertPins10HeaderRev1(image + 4, Pins10ReadU16(image + 2)) < 0)
        return 0;

    const unsigned char* header = image;
    while (header != nullptr)
    {
        if (!IsBlockInside(header, end))
            return 0;
        if ((Pins10ReadU16(header) & gsc_usPins10TagMask) == ePins10TagEnd)
            return 1;
        header = Pins10NextBlockHeader(header, end);
    }
    return 0;
}
