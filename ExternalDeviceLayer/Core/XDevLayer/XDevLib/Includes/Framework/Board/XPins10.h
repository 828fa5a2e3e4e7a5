// The board description: a little-endian image of tagged blocks laid back to
// back from offset 0, the header block first and the end block last.
//
//   block     u16 tag (bit 15: array), u16 payload size (non-zero, multiple
//             of 4), then the payload
//   array     payload = u16 count, u16 element size, count elements
//
// The image comes from the serial flash, so every reader here is bounded by
// the image size it is given: no walk, block or element is read past it, and
// an array whose 4 + count x element size differs from its block size is
// refused. A revision-1 header (layout 0x0A01) is converted in place into
// layout 0x0A02 by the validation.
#pragma once

#include <cstddef>
#include <cstdint>

// Block tags.
enum EPins10Tag : uint16_t
{
    ePins10TagHeader = 0x412E,
    ePins10TagCpu = 0x0E15,
    ePins10TagClock = 0x0D8B,
    ePins10TagMemory = 0x34AD,
    ePins10TagMiscIo = 0xB52F,
    ePins10TagI2cBus = 0x8AB3,
    ePins10TagDeviceI2c = 0x90B6,
    ePins10TagConnector = 0x8DEE,
    ePins10TagMaps = 0xB430,
    ePins10TagCalibrate = 0x8C2C,
    ePins10TagFactoryOptions = 0x3E14,
    ePins10TagArray8 = 0xA5C9,
    ePins10TagEnd = 0x15C4,
};

static constexpr uint16_t gsc_usPins10ArrayBit = 0x8000;
// A block's tag without its array bit.
static constexpr uint16_t gsc_usPins10TagMask = 0x7FFF;
static constexpr uint16_t gsc_usPins10HeaderLayout = 0x0A02;
static constexpr uint16_t gsc_usPins10HeaderLayoutRev1 = 0x0A01;

struct tagPins10Header
{
    uint16_t usLayoutVersion; // 0x0A02
    uint16_t usReserved;
    uint8_t ucDay;
    uint8_t ucMonth;
    uint16_t usYear;
    char szSerialNumber[16];
    uint32_t uiPcbNumber; // part << 16 | revision << 8 | variant
    char szVersion[8];
    char szProductName[16];
};
static_assert(sizeof(tagPins10Header) == 52 && offsetof(tagPins10Header, uiPcbNumber) == 24 &&
                  offsetof(tagPins10Header, szProductName) == 36,
              "tagPins10Header layout");

struct tagPins10Cpu
{
    uint16_t usFlags; // bit 0 on board, bit 1 on primary bus, bit 2 external processor
    uint16_t usReserved;
    uint8_t aucMemSizeCodes[4];
};
static_assert(sizeof(tagPins10Cpu) == 8, "tagPins10Cpu layout");

struct tagPins10Clock
{
    uint8_t aucData[156];
};

struct tagPins10Mem_v2
{
    uint32_t uiLayout; // 0x201
    uint8_t aucMemSizeCodes[4];
    uint8_t aucController[148];
};
static_assert(sizeof(tagPins10Mem_v2) == 156, "tagPins10Mem_v2 layout");

struct tagPins10MiscIo
{
    uint16_t usId;
    uint16_t usKind;
    char szName[32];
    uint16_t usPin;
    uint16_t usOwner;
};
static_assert(sizeof(tagPins10MiscIo) == 40, "tagPins10MiscIo layout");

struct tagPins10I2cBus
{
    uint16_t usId;
    uint16_t usKind;
    char szName[32];
    uint16_t usOwner;
    uint8_t ucSclPin;
    uint8_t ucSdaPin;
    uint16_t usFreqKHz;
    uint8_t ucFpgaBus;
    uint8_t ucReserved;
};
static_assert(sizeof(tagPins10I2cBus) == 44, "tagPins10I2cBus layout");

struct tagPins10DeviceI2c
{
    uint16_t usId;
    uint16_t usKind;
    char szName[32];
    uint16_t usBusId;
    uint8_t aucAddresses[12];
    uint8_t aucReserved[4];
    uint16_t usMiscIoId;
    uint16_t usMiscIoId2;
    uint16_t usFpgaId;
};
static_assert(sizeof(tagPins10DeviceI2c) == 60 && offsetof(tagPins10DeviceI2c, usMiscIoId) == 54,
              "tagPins10DeviceI2c layout");

struct tagPins10Connector
{
    uint16_t usId;
    uint16_t usKind;
    char szName[32];
    uint32_t uiLinkFlags;
    uint32_t uiDdcFlags;
    uint16_t usDeviceId;
    uint16_t usEdidDeviceId;
    uint16_t usDdcBusId;  // absent in 48-byte elements
    uint16_t usHotPlugId; // absent in 48-byte elements
};
static_assert(sizeof(tagPins10Connector) == 52 && offsetof(tagPins10Connector, usDdcBusId) == 48,
              "tagPins10Connector layout");

struct tagPins10Maps
{
    uint16_t usKind;
    uint16_t usDeviceId;
    uint16_t usDeviceId2;
    uint16_t usId3;
    uint16_t usId4;
    uint8_t ucFpgaPort;
    uint8_t ucBridgePort;
    uint16_t usId5;
    uint16_t usMiscIoId;
};
static_assert(sizeof(tagPins10Maps) == 16 && offsetof(tagPins10Maps, ucFpgaPort) == 10, "tagPins10Maps layout");

struct tagPins10Calibrate_v1
{
    uint32_t uiLayout; // 0x101
    uint16_t usReserved;
    uint8_t ucFpgaPort;
    uint8_t ucPortValue;
    uint8_t aucIoDelayValues[4];
};
static_assert(sizeof(tagPins10Calibrate_v1) == 12, "tagPins10Calibrate_v1 layout");

struct tagPins10FactoryOptions
{
    uint32_t uiOptions; // bit 0 VPE, bit 1 VPC, bit 2 sub-field capture
};

// The image's little-endian 16-bit words.
inline uint16_t Pins10ReadU16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void Pins10WriteU16(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
}

// The block header after header, or null after the end block (silent) or when
// header, its payload or the next header do not lie inside [.., end) or the
// header is bad (reported).
const unsigned char* Pins10NextBlockHeader(const unsigned char* header, const unsigned char* end);

// Payload of the first block whose tag matches on the low 15 bits, or element
// index of it when it is an array; its size goes to size when not null. Null
// when absent, past the array or malformed. isArray, when not null, tells
// whether the block found is an array.
const unsigned char* Pins10GetPinsBlockData(const unsigned char* image, uint32_t imageSize, uint16_t tag,
                                            uint32_t index, uint32_t* size, int* isArray = nullptr);

// Copies min(payload or element size, maxBytes) bytes into record; 1, or 0.
int Pins10CopyBlockData(const unsigned char* image, uint32_t imageSize, uint16_t tag, uint32_t index, uint32_t maxBytes,
                        uint32_t* copied, unsigned char* record, int* isArray = nullptr);

// 1 when the image is a header followed by well-formed blocks up to an end
// block inside size bytes; converts a revision-1 header in place.
int Pins10Validate(unsigned char* image, uint32_t size);

// Converts a revision-1 header payload in place: 1 converted, 0 not of
// revision 1 (untouched), -1 too short to be converted (reported, untouched).
int ConvertPins10HeaderRev1(unsigned char* payload, uint32_t payloadSize);
