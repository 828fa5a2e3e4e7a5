/*
 * Reads typed records out of a pins image, combines two images into one and loads an image from an
 * EEPROM. An image is a chain of blocks, each a 16-bit tag, a 16-bit payload size and the payload,
 * closed by an end block. Most record readers are thin calls of GetRecord with their own size
 * limits. The two combining methods validate both inputs, list the block offsets, add up the
 * result size, and only then allocate and write through CImageWriter. Images handed out are new[]
 * arrays that the caller must delete[].
 */
#include "XPins10Helper.h"

#include "CMArray.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnTools.h"
#include "XDevEeprom.h"

namespace
{

uint32_t ReadU32(const unsigned char* p)
{
    return Pins10ReadU16(p) | (static_cast<uint32_t>(Pins10ReadU16(p + 2)) << 16);
}

// Copies one block or element with at most maxBytes and at least minBytes.
// An element reader refuses a block of its tag that is not an array: its
// payload would answer every index and never end an enumeration.
int GetRecord(const unsigned char* image, uint32_t size, uint16_t tag, uint32_t index, void* record, uint32_t maxBytes,
              uint32_t minBytes, bool silentNullRecord, bool element = false)
{
    // A null record yields 0 either way; silentNullRecord only decides whether it also trips the
    // assertion.
    if (record == nullptr)
        return silentNullRecord ? 0 : (VLN_ASSERT(false), 0);
    if (!VLN_ASSERT(image != nullptr))
        return 0;
    uint32_t copied = 0;
    int isArray = 0;
    if (!Pins10CopyBlockData(image, size, tag, index, maxBytes, &copied, static_cast<unsigned char*>(record), &isArray))
        return 0;
    if (element && !VLN_ASSERT(isArray))
        return 0;
    // A record shorter than minBytes counts as a failure, although its bytes are already in the
    // caller's struct.
    return VLN_ASSERT(copied >= minBytes) ? 1 : 0;
}

// The block offsets of a validated image, from the header to the end block
// included.
typedef CMArray<uint32_t, uint32_t> COffsetArray;

// False when the list could not grow (a chain in part would lose blocks).
bool CollectChain(const unsigned char* image, uint32_t size, COffsetArray& offsets)
{
    const unsigned char* end = image + size;
    const unsigned char* header = image;
    while (header != nullptr)
    {
        if (!CMArray_TryAdd(offsets, static_cast<uint32_t>(header - image)))
            return false;
        // The end block's offset was added before this test, so it is the last entry and loops up
        // to i + 1 < GetCount() leave it out.
        if ((Pins10ReadU16(header) & gsc_usPins10TagMask) == ePins10TagEnd)
            return true;
        header = Pins10NextBlockHeader(header, end);
    }
    return true;
}

uint16_t TagAt(const unsigned char* image, uint32_t offset)
{
    return Pins10ReadU16(image + offset);
}
// The size field at offset 2 counts only the payload, so 4 bytes for tag and size are added: an
// end block with size 4 takes 8 bytes.
uint32_t BlockLength(const unsigned char* image, uint32_t offset)
{
    return 4u + Pins10ReadU16(image + offset + 2);
}

// Offset of the first block of the chain with exactly this tag, or -1.
int FindTag(const unsigned char* image, const COffsetArray& offsets, uint16_t tag)
{
    // Compares the full tag without a mask, so tags that differ only in the array bit do not
    // match. The first match wins.
    for (int i = 0; i < offsets.GetCount(); ++i)
        if (TagAt(image, offsets[i]) == tag)
            return static_cast<int>(offsets[i]);
    return -1;
}

bool IsHeaderOrEnd(uint16_t tag)
{
    const uint16_t kind = tag & gsc_usPins10TagMask;
    return kind == ePins10TagHeader || kind == ePins10TagEnd;
}

bool IsArray(uint16_t tag)
{
    return (tag & gsc_usPins10ArrayBit) != 0 && !IsHeaderOrEnd(tag);
}

// An array block whose elements fill it exactly.
bool IsWellFormedArray(const unsigned char* block)
{
    // Count and element size open the payload and the elements follow at offset 8. Three elements
    // of 12 bytes need a size field of 4 + 3 * 12 = 40.
    const uint32_t count = Pins10ReadU16(block + 4);
    const uint32_t elementSize = Pins10ReadU16(block + 6);
    return Pins10ReadU16(block + 2) >= 4 && 4 + count * elementSize == Pins10ReadU16(block + 2);
}

// Appends bytes to the result, refusing to pass its end.
class CImageWriter
{
public:
    CImageWriter(unsigned char* out, uint32_t size) : m_pucOut(out), m_uiSize(size), m_uiPos(0), m_bFailed(false) {}

    void Put(const unsigned char* data, uint32_t length)
    {
        // m_uiPos never passes m_uiSize, so the subtraction cannot wrap. A failure sticks and
        // later calls write nothing, so one test of Failed() at the end is enough.
        if (m_bFailed || !VLN_ASSERT(length <= m_uiSize - m_uiPos))
        {
            m_bFailed = true;
            return;
        }
        VlnTools_memcpy(m_pucOut + m_uiPos, data, length);
        m_uiPos += length;
    }
    void PutU16(uint32_t value)
    {
        unsigned char bytes[2];
        Pins10WriteU16(bytes, value);
        Put(bytes, 2);
    }
    void PutEndBlock()
    {
        const unsigned char endBlock[8] = {ePins10TagEnd & 0xFF, ePins10TagEnd >> 8, 4, 0, 0, 0, 0, 0};
        Put(endBlock, sizeof(endBlock));
    }
    bool Failed() const { return m_bFailed; }

private:
    unsigned char* m_pucOut;
    uint32_t m_uiSize;
    uint32_t m_uiPos;
    bool m_bFailed;
};

} // namespace

int XPins10Helper::GetPinsHeader(const unsigned char* image, uint32_t size, tagPins10Header* record)
{
    return GetRecord(image, size, ePins10TagHeader, 0, record, 52, 44, false);
}

int XPins10Helper::GetCpuInfo(const unsigned char* image, uint32_t size, tagPins10Cpu* record)
{
    return GetRecord(image, size, ePins10TagCpu, 0, record, 8, 8, false);
}

int XPins10Helper::GetPinsClock(const unsigned char* image, uint32_t size, tagPins10Clock* record)
{
    return GetRecord(image, size, ePins10TagClock, 0, record, 156, 156, false);
}

// Hands out the 0x201 layout: such a block is copied as it is, a 0x101 block is rearranged,
// another layout fails. The record may be changed even when 0 is returned.
int XPins10Helper::GetPinsMemoryConfig(const unsigned char* image, uint32_t size, tagPins10Mem_v2* record)
{
    if (!VLN_ASSERT(record != nullptr && image != nullptr))
        return 0;
    uint32_t copied = 0;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(record);
    if (!Pins10CopyBlockData(image, size, ePins10TagMemory, 0, sizeof(*record), &copied, bytes))
        return 0;
    const uint32_t layout = copied >= 4 ? ReadU32(bytes) : 0;
    if (layout == 0x201)
        return VLN_ASSERT(copied >= sizeof(*record)) ? 1 : 0;
    if (!VLN_ASSERT(layout == 0x101))
        return 0;

    // The first copy was limited to sizeof(*record), while the rearrangement needs source bytes up
    // to 255, so the block is read again.
    unsigned char scratch[256];
    VlnTools_memset(scratch, 0, sizeof(scratch));
    if (!Pins10CopyBlockData(image, size, ePins10TagMemory, 0, sizeof(scratch), &copied, scratch) ||
        !VLN_ASSERT(copied >= sizeof(scratch)))
        return 0;
    bytes[0] = 0x01;
    bytes[1] = 0x02;
    bytes[2] = 0;
    bytes[3] = 0;
    // Bytes 4 to 11 keep their place, 108 to 111 move to 12, and 116 to 255 move to 16. Source
    // bytes 12 to 107 and 112 to 115 are dropped.
    VlnTools_memcpy(bytes + 4, scratch + 4, 8);
    VlnTools_memcpy(bytes + 12, scratch + 108, 4);
    VlnTools_memcpy(bytes + 16, scratch + 116, 140);
    return 1;
}

int XPins10Helper::GetPinsMiscIo(const unsigned char* image, uint32_t size, uint32_t index, tagPins10MiscIo* record)
{
    return GetRecord(image, size, ePins10TagMiscIo, index, record, 40, 40, false, true);
}

int XPins10Helper::GetPinsI2cBus(const unsigned char* image, uint32_t size, uint32_t index, tagPins10I2cBus* record)
{
    return GetRecord(image, size, ePins10TagI2cBus, index, record, 44, 44, false, true);
}

int XPins10Helper::GetPinsI2cDevice(const unsigned char* image, uint32_t size, uint32_t index,
                                    tagPins10DeviceI2c* record)
{
    return GetRecord(image, size, ePins10TagDeviceI2c, index, record, 60, 60, false, true);
}

int XPins10Helper::GetPinsConnector(const unsigned char* image, uint32_t size, uint32_t index,
                                    tagPins10Connector* record)
{
    return GetRecord(image, size, ePins10TagConnector, index, record, 52, 48, true, true);
}

int XPins10Helper::GetPinsMap(const unsigned char* image, uint32_t size, uint32_t index, tagPins10Maps* record)
{
    return GetRecord(image, size, ePins10TagMaps, index, record, 16, 16, true, true);
}

int XPins10Helper::GetPinsCalibration(const unsigned char* image, uint32_t size, uint32_t index,
                                      tagPins10Calibrate_v1* record)
{
    if (!GetRecord(image, size, ePins10TagCalibrate, index, record, 12, 12, false, true))
        return 0;
    // GetRecord has already returned 0 for a null record, so the layout can be read here.
    return VLN_ASSERT(record->uiLayout == 0x101) ? 1 : 0;
}

int XPins10Helper::GetOptInfo(const unsigned char* image, uint32_t size, tagPins10FactoryOptions* record)
{
    return GetRecord(image, size, ePins10TagFactoryOptions, 0, record, 4, 4, false);
}

// Searches by rising index with the caller's record as the work area. The lowest index with the id
// wins; without a match the record can hold the last device read.
int XPins10Helper::GetPinsI2cDeviceById(const unsigned char* image, uint32_t size, uint32_t id,
                                        tagPins10DeviceI2c* record)
{
    if (record == nullptr)
        return 0;
    for (uint32_t index = 0; GetPinsI2cDevice(image, size, index, record); ++index)
    {
        if (record->usId == id)
            return 1;
    }
    return 0;
}

// A code from 1 to 10 adds 16 << code, other codes add nothing: {3, 3, 0, 0} gives 128 + 128 =
// 256. The largest sum is 4 * 16384 = 65536.
uint32_t XPins10Helper::CalcMemorySizeInMB(const uint8_t codes[4])
{
    uint32_t total = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (codes[i] >= 1 && codes[i] <= 10)
            total += 16u << codes[i];
    }
    return total;
}

// Keeps the first image's blocks and appends those of the second whose tag the first lacks. out
// and outSize are set only on success, and the old value of out is not released.
int XPins10Helper::MergePinsData(unsigned char* first, uint32_t firstSize, unsigned char* second, uint32_t secondSize,
                                 unsigned char*& out, uint32_t& outSize)
{
    if (!VLN_ASSERT(Pins10Validate(first, firstSize)) || !VLN_ASSERT(Pins10Validate(second, secondSize)))
        return 0;
    COffsetArray firstChain;
    COffsetArray secondChain;
    if (!CollectChain(first, firstSize, firstChain) || !CollectChain(second, secondSize, secondChain))
        return 0;

    // firstSize already covers an end block, and the second image's blocks with a tag found in the
    // first add nothing. The 64-bit sum lets the check below see an overflow.
    uint64_t total = firstSize;
    for (int i = 0; i < secondChain.GetCount(); ++i)
    {
        if (FindTag(first, firstChain, TagAt(second, secondChain[i])) < 0)
            total += BlockLength(second, secondChain[i]);
    }
    if (!VLN_ASSERT(total <= 0xFFFFFFFFu))
        return 0;

    const uint32_t size = static_cast<uint32_t>(total);
    unsigned char* result = new unsigned char[size];
    VlnTools_memset(result, 0, size);
    CImageWriter writer(result, size);
    for (int i = 0; i + 1 < firstChain.GetCount(); ++i)
        writer.Put(first + firstChain[i], BlockLength(first, firstChain[i]));
    for (int i = 0; i < secondChain.GetCount(); ++i)
    {
        if (FindTag(first, firstChain, TagAt(second, secondChain[i])) < 0)
            writer.Put(second + secondChain[i], BlockLength(second, secondChain[i]));
    }
    writer.PutEndBlock();
    if (writer.Failed())
    {
        delete[] result;
        return 0;
    }
    Pins10Validate(result, size);
    out = result;
    outSize = size;
    return 1;
}

// Works like MergePinsData, except that an array present in both images becomes one longer array.
// A shared tag that is neither an array nor a header or end block makes the call fail.
int XPins10Helper::AddPinsData(unsigned char* first, uint32_t firstSize, unsigned char* second, uint32_t secondSize,
                               unsigned char*& out, uint32_t& outSize)
{
    if (!VLN_ASSERT(Pins10Validate(first, firstSize)) || !VLN_ASSERT(Pins10Validate(second, secondSize)))
        return 0;
    COffsetArray firstChain;
    COffsetArray secondChain;
    if (!CollectChain(first, firstSize, firstChain) || !CollectChain(second, secondSize, secondChain))
        return 0;

    uint64_t total = firstSize;
    for (int i = 0; i < secondChain.GetCount(); ++i)
    {
        const uint16_t tag = TagAt(second, secondChain[i]);
        const int found = FindTag(first, firstChain, tag);
        if (found < 0)
        {
            total += BlockLength(second, secondChain[i]);
            continue;
        }
        if (IsHeaderOrEnd(tag))
            continue;
        // Only arrays of one element size can be combined without losing fields.
        const unsigned char* a = first + found;
        const unsigned char* b = second + secondChain[i];
        if (!VLN_ASSERT(IsArray(tag)) || !VLN_ASSERT(IsWellFormedArray(a) && IsWellFormedArray(b)) ||
            !VLN_ASSERT(Pins10ReadU16(a + 6) == Pins10ReadU16(b + 6)))
            return 0;
        const uint32_t count = static_cast<uint32_t>(Pins10ReadU16(a + 4)) + Pins10ReadU16(b + 4);
        // Count and payload size must each fit a 16-bit field. Testing the count first also keeps
        // the product within 32 bits.
        if (!VLN_ASSERT(count <= 0xFFFF && 4 + count * Pins10ReadU16(a + 6) <= 0xFFFF))
            return 0;
        // The second array's first 8 bytes are not repeated, only its elements. With 3 and 2
        // elements of 12 bytes, 44 bytes are already in firstSize and 24 are added, giving 68.
        total += static_cast<uint32_t>(Pins10ReadU16(b + 4)) * Pins10ReadU16(b + 6);
    }
    if (!VLN_ASSERT(total <= 0xFFFFFFFFu))
        return 0;

    const uint32_t size = static_cast<uint32_t>(total);
    unsigned char* result = new unsigned char[size];
    VlnTools_memset(result, 0, size);
    CImageWriter writer(result, size);
    for (int i = 0; i + 1 < firstChain.GetCount(); ++i)
    {
        const unsigned char* a = first + firstChain[i];
        const uint16_t tag = Pins10ReadU16(a);
        const int found = IsArray(tag) ? FindTag(second, secondChain, tag) : -1;
        if (found < 0)
        {
            writer.Put(a, BlockLength(first, firstChain[i]));
            continue;
        }
        const unsigned char* b = second + found;
        const uint32_t elementSize = Pins10ReadU16(a + 6);
        const uint32_t countA = Pins10ReadU16(a + 4);
        const uint32_t countB = Pins10ReadU16(b + 4);
        // Checks the very pair about to be written. The result is allocated by now, so a refusal
        // has to release it.
        if (!VLN_ASSERT(IsWellFormedArray(a) && IsWellFormedArray(b) && Pins10ReadU16(b + 6) == elementSize &&
                        countA + countB <= 0xFFFF && 4 + (countA + countB) * elementSize <= 0xFFFF))
        {
            delete[] result;
            return 0;
        }
        // Elements of the first image keep their index; element j of the second becomes countA +
        // j.
        writer.PutU16(tag);
        writer.PutU16(4 + (countA + countB) * elementSize);
        writer.PutU16(countA + countB);
        writer.PutU16(elementSize);
        writer.Put(a + 8, countA * elementSize);
        writer.Put(b + 8, countB * elementSize);
    }
    for (int i = 0; i + 1 < secondChain.GetCount(); ++i)
    {
        if (FindTag(first, firstChain, TagAt(second, secondChain[i])) < 0)
            writer.Put(second + secondChain[i], BlockLength(second, secondChain[i]));
    }
    writer.PutEndBlock();
    if (writer.Failed())
    {
        delete[] result;
        return 0;
    }
    out = result;
    outSize = size;
    return 1;
}

// Follows a 16-bit pointer stored in the EEPROM and accepts it only if the header tag is found
// there. A different tag returns 0 without an assertion.
int XPins10Helper::FindPinsOffset(XDevEeprom& flash, uint32_t& offset)
{
    unsigned char bytes[2] = {0, 0};
    if (!VLN_ASSERT(LSUCCESS(flash.Read(sc_uiPinsOffsetAddress, bytes, 2))))
        return 0;
    const uint32_t start = Pins10ReadU16(bytes);
    if (!VLN_ASSERT(LSUCCESS(flash.Read(start, bytes, 2))))
        return 0;
    if (Pins10ReadU16(bytes) != ePins10TagHeader)
        return 0;
    offset = start;
    return 1;
}

// Walks the block headers to learn the image length, then reads the image in one go and validates
// it. Failure paths end in delete[] image, even before the allocation, so image must be
// initialised on entry, for example to null.
int XPins10Helper::ReadEepromPins(XDevEeprom& flash, unsigned char*& image, uint32_t& size)
{
    int result = 0;
    uint32_t start = 0;
    if (!VLN_ASSERT(flash.DetectEeprom() == 1))
    {
    }
    else if (FindPinsOffset(flash, start))
    {
        uint32_t pos = start;
        bool ended = false;
        bool failed = false;
        while (!ended && !failed)
        {
            unsigned char header[4];
            if (!VLN_ASSERT(LSUCCESS(flash.Read(pos, header, 4))))
            {
                failed = true;
                break;
            }
            pos += 4;
            const uint32_t blockSize = Pins10ReadU16(header + 2);
            // Sizes 0 and 0xFFFF, the latter typical of erased memory, are refused. An accepted
            // header moves pos on by at least 5 bytes, so the limit ends the walk even if no end
            // tag turns up.
            if (!VLN_ASSERT(pos <= sc_uiPinsFlashLimit && blockSize != 0 && blockSize != 0xFFFF))
            {
                failed = true;
                break;
            }
            pos += blockSize;
            // Tested after the payload was added, so the length takes in the whole end block.
            ended = Pins10ReadU16(header) == ePins10TagEnd;
        }
        if (!failed)
        {
            const uint32_t length = pos - start;
            image = new unsigned char[length];
            size = length;
            if (VLN_ASSERT(LSUCCESS(flash.Read(start, image, length))) && VLN_ASSERT(Pins10Validate(image, length)))
                result = 1;
        }
    }
    if (!result)
    {
        delete[] image;
        image = nullptr;
        size = 0;
    }
    return result;
}
