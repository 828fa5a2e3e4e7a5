// A built-in board description as typed element tables: a header and the
// blocks in the order they stand in the image. Kv5PinsSerialize lays such a
// table out as a board-description image (the XPins10.h format), so no table
// is ever written as raw bytes.
//
//   static const tagPins10MiscIo sc_aoMisc[] = {{1, 1, "E2P_WP", 28, 0}};
//   static const SKv5PinsBlock sc_aoBlocks[] = {Kv5PinsArray(ePins10TagMiscIo, sc_aoMisc)};
//   const SKv5PinsTable oTable = {{2015, 5, 8, "Default", 0x14C60200, "Default"}, sc_aoBlocks, 1};
//
// Tables are constant data; the serializer writes only into the caller's
// buffer, so it is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "XPins10.h"

struct SKv5PinsHeader
{
    uint16_t usYear;
    uint8_t ucMonth;
    uint8_t ucDay;
    const char* pszSerial;
    uint32_t uiPcbNumber; // part << 16 | revision << 8
    const char* pszProduct;
};

// One block: an array block (tag with bit 15) of usCount elements of
// usElementSize bytes (elements are records of at least that size, taken
// from their start), or a plain block whose payload is usElementSize bytes.
struct SKv5PinsBlock
{
    uint16_t usTag;
    const void* pvElements;
    uint16_t usCount;
    uint16_t usElementSize;
    uint16_t usStride; // distance between records in pvElements
};

struct SKv5PinsTable
{
    SKv5PinsHeader oHeader;
    const SKv5PinsBlock* poBlocks;
    size_t uiBlockCount;
};

template <class T, size_t N>
constexpr SKv5PinsBlock Kv5PinsArray(uint16_t tag, const T (&elements)[N], uint16_t elementSize = sizeof(T))
{
    return SKv5PinsBlock{tag, elements, static_cast<uint16_t>(N), elementSize, static_cast<uint16_t>(sizeof(T))};
}

template <class T>
constexpr SKv5PinsBlock Kv5PinsPlain(uint16_t tag, const T& payload, uint16_t size = sizeof(T))
{
    return SKv5PinsBlock{tag, &payload, 1, size, size};
}

// Length of the image of table: header block to the end of the end block.
uint32_t Kv5PinsSerializedSize(const SKv5PinsTable& table);

// Writes the image of table, header block first and end block last.
std::vector<unsigned char> Kv5PinsSerialize(const SKv5PinsTable& table);
