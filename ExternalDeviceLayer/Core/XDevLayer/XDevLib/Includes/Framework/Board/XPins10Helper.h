// Readers of the board description (see XPins10.h): each copies one block or
// one array element into a record the caller zeroed first, and returns
// nonzero for success. Arrays are enumerated with index 0, 1, 2 ... until a
// call fails. Images merged or added come back in a new byte array that the
// caller frees with delete[].
#pragma once

#include <cstdint>

#include "XPins10.h"

class XDevEeprom;

class XPins10Helper
{
public:
    // Flash address of the u16 start offset of the image, and the limit no
    // block header of the image may end past.
    static constexpr uint32_t sc_uiPinsOffsetAddress = 0x1FE7C;
    static constexpr uint32_t sc_uiPinsFlashLimit = 8024;

    virtual ~XPins10Helper() {}

    static int GetPinsHeader(const unsigned char* image, uint32_t size, tagPins10Header* record);
    static int GetCpuInfo(const unsigned char* image, uint32_t size, tagPins10Cpu* record);
    static int GetPinsClock(const unsigned char* image, uint32_t size, tagPins10Clock* record);
    // A layout-1 block (256 bytes) is converted to layout 2.
    static int GetPinsMemoryConfig(const unsigned char* image, uint32_t size, tagPins10Mem_v2* record);
    static int GetPinsMiscIo(const unsigned char* image, uint32_t size, uint32_t index, tagPins10MiscIo* record);
    static int GetPinsI2cBus(const unsigned char* image, uint32_t size, uint32_t index, tagPins10I2cBus* record);
    static int GetPinsI2cDevice(const unsigned char* image, uint32_t size, uint32_t index, tagPins10DeviceI2c* record);
    // 48-byte elements leave the last two fields as the caller set them.
    static int GetPinsConnector(const unsigned char* image, uint32_t size, uint32_t index, tagPins10Connector* record);
    static int GetPinsMap(const unsigned char* image, uint32_t size, uint32_t index, tagPins10Maps* record);
    static int GetPinsCalibration(const unsigned char* image, uint32_t size, uint32_t index,
                                  tagPins10Calibrate_v1* record);
    static int GetOptInfo(const unsigned char* image, uint32_t size, tagPins10FactoryOptions* record);
    // The first I2C-device element with that id.
    static int GetPinsI2cDeviceById(const unsigned char* image, uint32_t size, uint32_t id, tagPins10DeviceI2c* record);

    // Sum of 16 << n MB over the codes n in 1-10.
    static uint32_t CalcMemorySizeInMB(const uint8_t codes[4]);

    // Every block of first, then the blocks of second whose tags first lacks.
    static int MergePinsData(unsigned char* first, uint32_t firstSize, unsigned char* second, uint32_t secondSize,
                             unsigned char*& out, uint32_t& outSize);
    // first with the arrays present in both concatenated (same element size
    // required) and the blocks only second has appended.
    static int AddPinsData(unsigned char* first, uint32_t firstSize, unsigned char* second, uint32_t secondSize,
                           unsigned char*& out, uint32_t& outSize);

    // The flash offset of the image; 0 when the offset does not hold a header.
    static int FindPinsOffset(XDevEeprom& flash, uint32_t& offset);
    // Reads and validates the image in the flash; on failure image is freed
    // and null, size 0.
    static int ReadEepromPins(XDevEeprom& flash, unsigned char*& image, uint32_t& size);
};
