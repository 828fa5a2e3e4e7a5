// Builder of board-description images for tests and built-in tables.
//
//   SimPinsImage image;
//   image.AddHeader("SN0001", 0x14BE0302, "Board A", 2015, 6, 1);
//   image.AddCpu(0x0003, {6, 0, 0, 0});
//   image.AddArray(ePins10TagConnector, connectors);     // std::vector<tagPins10Connector>
//   image.AddEnd();
//   std::vector<uint8_t> bytes = image.Bytes();
//
// Blocks are appended in call order. Corrupt variants are made by patching the
// bytes (PatchU16 at BlockOffset(k)), by leaving out AddEnd, by AddRaw, or by
// cutting the result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "XPins10.h"

class SimPinsImage
{
public:
    // Header, layout 0x0A02 (52 bytes).
    SimPinsImage& AddHeader(const std::string& serial, uint32_t pcbNumber, const std::string& product,
                            uint16_t year = 2015, uint8_t month = 1, uint8_t day = 1, uint16_t tag = ePins10TagHeader);
    // Header, layout 0x0A01: packed date and PCB number; payloadSize 44 or more.
    SimPinsImage& AddHeaderRev1(const std::string& serial, uint16_t packedPcb, const std::string& product,
                                uint16_t packedDate, uint16_t payloadSize = 44);
    SimPinsImage& AddCpu(uint16_t flags, const std::vector<uint8_t>& sizeCodes);
    SimPinsImage& AddClock(uint8_t fill = 0x5A);
    // Layout 2 (156 bytes); layout 1 gives a block of payloadSize bytes
    // (normally 256) whose byte i is (i & 0xFF) after the layout and size codes.
    SimPinsImage& AddMemory(const std::vector<uint8_t>& sizeCodes, uint32_t layout = 0x201, uint16_t payloadSize = 0);
    SimPinsImage& AddFactoryOptions(uint32_t options);
    // A block of any tag with the given payload (size taken from it).
    SimPinsImage& AddBlock(uint16_t tag, const std::vector<uint8_t>& payload);
    // An array of elements of elementSize bytes each (records are cut or
    // zero-padded to it).
    template <class T>
    SimPinsImage& AddArray(uint16_t tag, const std::vector<T>& elements, uint16_t elementSize = sizeof(T))
    {
        std::vector<std::vector<uint8_t>> raw;
        for (const T& element : elements)
        {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&element);
            raw.emplace_back(p, p + sizeof(T));
        }
        return AddRawArray(tag, raw, elementSize);
    }
    SimPinsImage& AddRawArray(uint16_t tag, const std::vector<std::vector<uint8_t>>& elements, uint16_t elementSize);
    SimPinsImage& AddEnd();
    // Bytes appended as they are.
    SimPinsImage& AddRaw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Bytes() const { return m_aucBytes; }
    // Offset of the k-th block added (not counting AddRaw).
    uint32_t BlockOffset(size_t k) const { return m_auiOffsets.at(k); }
    void PatchU16(uint32_t offset, uint16_t value);

    static tagPins10Connector Connector(uint16_t id, uint16_t kind, const char* name, uint32_t linkFlags = 0,
                                        uint32_t ddcFlags = 0, uint16_t ddcBusId = 0, uint16_t hotPlugId = 0);
    static tagPins10MiscIo MiscIo(uint16_t id, uint16_t kind, const char* name, uint16_t pin, uint16_t owner = 0);
    static tagPins10DeviceI2c DeviceI2c(uint16_t id, uint16_t kind, const char* name, uint16_t busId, uint8_t address);

private:
    void PutU16(uint32_t value);
    void PutU32(uint32_t value);
    void BeginBlock(uint16_t tag, uint16_t size);

    std::vector<uint8_t> m_aucBytes;
    std::vector<uint32_t> m_auiOffsets;
};
