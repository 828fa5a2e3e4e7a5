#include "Kv5CmPins.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "VlnAssert.h"
#include "VlnTools.h"

namespace
{

constexpr uint16_t sc_usTagMask = 0x7FFF;
constexpr uint16_t sc_usMaxSlotElementId = 49;
constexpr uint16_t sc_usIdsPerSlot = 50;

uint16_t ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void WriteU16(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// The slot-adaptation state shared by the block walkers.
struct SSlot
{
    uint16_t usElementId;
    uint16_t usBusId;
    uint8_t ucPort;
    uint16_t usOffset;
    const char* pszName;
};

// The name with its "%s" replaced by the slot's name, cut to the field. The
// name is never used as a format: only its first "%s" is substituted and any
// other character, '%' included, is kept as it is.
void FormatName(char (&name)[32], const SSlot& slot)
{
    char own[sizeof(name) + 1] = {};
    std::memcpy(own, name, sizeof(name));
    std::string text(own);
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, slot.pszName);
    std::memset(name, 0, sizeof(name));
    VlnTools_strcpy_s(name, sizeof(name), text.c_str());
}

uint16_t Moved(uint16_t id, const SSlot& slot)
{
    return static_cast<uint16_t>(id + slot.usOffset);
}

uint16_t MovedIfSet(uint16_t id, const SSlot& slot)
{
    return id != 0 ? Moved(id, slot) : id;
}

// Applies change to every element of an array block, each copied into a
// record of type T (elements shorter than T leave its tail zero).
template <class T, class F>
void ForEachElement(unsigned char* payload, F change)
{
    const uint16_t count = ReadU16(payload);
    const uint16_t elementSize = ReadU16(payload + 2);
    const size_t copied = elementSize < sizeof(T) ? elementSize : sizeof(T);
    unsigned char* element = payload + 4;
    for (uint16_t i = 0; i < count; ++i, element += elementSize)
    {
        T record = {};
        std::memcpy(&record, element, copied);
        change(record);
        std::memcpy(element, &record, copied);
    }
}

// Keeps only the last element for the slot's port, first in the block,
// and moves the rest of the image up behind it; the freed tail is zeroed.
void KeepSlotCalibration(unsigned char* header, unsigned char* imageEnd, const SSlot& slot)
{
    unsigned char* payload = header + 4;
    const uint16_t count = ReadU16(payload);
    const uint16_t elementSize = ReadU16(payload + 2);
    unsigned char* elements = payload + 4;
    int kept = -1;
    for (uint16_t i = 0; i < count; ++i)
    {
        if (elementSize >= sizeof(tagPins10Calibrate_v1) &&
            elements[i * elementSize + offsetof(tagPins10Calibrate_v1, ucFpgaPort)] == slot.ucPort)
            kept = i;
    }
    if (!VLN_ASSERT(kept >= 0))
        return;
    std::memmove(elements, elements + kept * elementSize, elementSize);
    WriteU16(elements + offsetof(tagPins10Calibrate_v1, usReserved), slot.usElementId);
    WriteU16(payload, 1);
    const uint32_t oldSize = ReadU16(header + 2);
    const uint32_t newSize = 4u + elementSize;
    WriteU16(header + 2, newSize);
    unsigned char* oldNext = payload + oldSize;
    unsigned char* newNext = payload + newSize;
    const size_t rest = static_cast<size_t>(imageEnd - oldNext);
    std::memmove(newNext, oldNext, rest);
    std::memset(newNext + rest, 0, static_cast<size_t>(oldNext - newNext));
}

void AdjustBlock(unsigned char* header, unsigned char* imageEnd, const SSlot& slot)
{
    unsigned char* payload = header + 4;
    // Only arrays whose elements fill the block exactly are walked.
    if ((ReadU16(header) & gsc_usPins10ArrayBit) == 0 ||
        !VLN_ASSERT(ReadU16(header + 2) == 4u + static_cast<uint32_t>(ReadU16(payload)) * ReadU16(payload + 2)))
        return;
    switch (ReadU16(header) & sc_usTagMask)
    {
    case ePins10TagMiscIo & sc_usTagMask:
        ForEachElement<tagPins10MiscIo>(payload, [&](tagPins10MiscIo& e) {
            FormatName(e.szName, slot);
            e.usId = Moved(e.usId, slot);
            e.usOwner = slot.usElementId;
        });
        break;
    case ePins10TagI2cBus & sc_usTagMask:
        ForEachElement<tagPins10I2cBus>(payload, [&](tagPins10I2cBus& e) {
            FormatName(e.szName, slot);
            e.usId = Moved(e.usId, slot);
            e.usOwner = slot.usElementId;
        });
        break;
    case ePins10TagDeviceI2c & sc_usTagMask:
        ForEachElement<tagPins10DeviceI2c>(payload, [&](tagPins10DeviceI2c& e) {
            FormatName(e.szName, slot);
            e.usId = Moved(e.usId, slot);
            e.usBusId = Moved(e.usBusId, slot);
            if (e.usKind == 6 || e.usKind == 7)
            {
                e.usMiscIoId = Moved(e.usMiscIoId, slot);
                e.usMiscIoId2 = Moved(e.usMiscIoId2, slot);
            }
            else if (e.usKind == 4)
            {
                // The module's FPGA port hangs on the slot's FPGA.
                e.usFpgaId = slot.usElementId;
                e.usBusId = slot.usBusId;
                e.usMiscIoId = slot.ucPort;
            }
        });
        break;
    case ePins10TagMaps & sc_usTagMask:
        // A zero reference means "none" and stays zero.
        ForEachElement<tagPins10Maps>(payload, [&](tagPins10Maps& e) {
            e.usDeviceId = MovedIfSet(e.usDeviceId, slot);
            e.usDeviceId2 = MovedIfSet(e.usDeviceId2, slot);
            e.usId4 = MovedIfSet(e.usId4, slot);
            e.usId5 = MovedIfSet(e.usId5, slot);
            e.usMiscIoId = MovedIfSet(e.usMiscIoId, slot);
            e.ucFpgaPort = slot.ucPort;
        });
        break;
    case ePins10TagConnector & sc_usTagMask:
        ForEachElement<tagPins10Connector>(payload, [&](tagPins10Connector& e) {
            FormatName(e.szName, slot);
            e.usId = Moved(e.usId, slot);
            e.usDeviceId = MovedIfSet(e.usDeviceId, slot);
            e.usEdidDeviceId = MovedIfSet(e.usEdidDeviceId, slot);
        });
        break;
    case ePins10TagCalibrate & sc_usTagMask:
        KeepSlotCalibration(header, imageEnd, slot);
        break;
    default:
        break;
    }
}

} // namespace

int Kv5CmPins::AdjustExtParFile(const tagPins10DeviceI2c& fpgaElement, uint32_t size, unsigned char* image)
{
    const uint8_t port = static_cast<uint8_t>(fpgaElement.usFpgaId & 0xFF);
    if (!VLN_ASSERT(port >= 1 && port <= 4))
        return 0;
    if (!VLN_ASSERT(fpgaElement.usId <= sc_usMaxSlotElementId))
        return 0;
    if (!VLN_ASSERT(fpgaElement.usBusId != 0))
        return 0;
    if (!VLN_ASSERT(image != nullptr && Pins10Validate(image, size) != 0))
        return 0;

    char slotName[sizeof(fpgaElement.szName) + 1] = {};
    std::memcpy(slotName, fpgaElement.szName, sizeof(fpgaElement.szName));
    const SSlot slot = {fpgaElement.usId, fpgaElement.usBusId, port,
                        static_cast<uint16_t>(fpgaElement.usId * sc_usIdsPerSlot), slotName};

    // Validation above guarantees a well-formed chain up to the end block,
    // and moving the calibration block's tail keeps it well formed.
    unsigned char* end = image + size;
    unsigned char* header = image;
    while (header != nullptr)
    {
        AdjustBlock(header, end, slot);
        header = const_cast<unsigned char*>(Pins10NextBlockHeader(header, end));
    }
    return 1;
}
