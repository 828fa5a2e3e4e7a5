// Board description from outside bytes: validation, every reader, merge and
// add against a fixed image, and the read from a flash holding the bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "OsServices.h"
#include "XDevEeprom.h"
#include "XPins10Helper.h"

namespace
{

// A flash of 128 KB holding the input at offset 0x100, its start offset at
// the usual place; reads wrap at the end of the part.
class FuzzFlash : public XDevEeprom
{
public:
    // Bytes that neither the input nor the start offset covers stay 0xFF.
    FuzzFlash(const uint8_t* data, size_t size) : m_aucMemory(0x20000, 0xFF)
    {
        // At most 0x20000 - 0x100 = 0x1FF00 bytes fit behind the offset. The fuzz entry stops at
        // 0x10000, so its inputs are copied whole.
        const size_t n = size < m_aucMemory.size() - 0x100 ? size : m_aucMemory.size() - 0x100;
        std::memcpy(m_aucMemory.data() + 0x100, data, n);
        // Low byte first, 0x00 then 0x01 gives 0x0100, where the input was copied. Storing this
        // after the copy keeps the offset intact even if a long input reaches these two bytes.
        m_aucMemory[XPins10Helper::sc_uiPinsOffsetAddress] = 0x00;
        m_aucMemory[XPins10Helper::sc_uiPinsOffsetAddress + 1] = 0x01;
    }
    // Erase and Write report success without touching m_aucMemory, so the contents stay as the
    // constructor left them.
    LStatus Erase(ECommonInst, unsigned int, unsigned int) override { return LStatus_OK; }
    LStatus Read(unsigned char opcode, unsigned int, unsigned int address, unsigned char* buffer,
                 unsigned int length) override
    {
        static const unsigned char sc_aucIds[2] = {0xEF, 0x16};
        // Only opcode 0x03 returns memory; a read of 2 bytes at 0x1FFFF gives the last byte and
        // then byte 0. Any other opcode gets the two id bytes, alternating for the whole length.
        for (unsigned int i = 0; i < length; ++i)
            buffer[i] = opcode == 0x03 ? m_aucMemory[(static_cast<size_t>(address) + i) % m_aucMemory.size()]
                                       : sc_aucIds[i % 2];
        // Opcode 0x15 fails although the buffer has been filled, so the caller also meets an error
        // status.
        return opcode == 0x15 ? LStatus_FAIL : LStatus_OK;
    }
    LStatus Write(unsigned int, unsigned int, const unsigned char*, unsigned int) override { return LStatus_OK; }

private:
    std::vector<uint8_t> m_aucMemory;
};

// Builds the same 272-byte image on each call: 56 for the header, 48 for Misc-IO, 160 for the
// clock block and 8 for the end block.
std::vector<uint8_t> ReferenceImage()
{
    std::vector<uint8_t> image(56, 0);
    image[0] = 0x2E;
    image[1] = 0x41;
    // Sizes leave out the first four bytes of their block: 56 - 4 = 52 here, and 4 + 40 = 44 for
    // the Misc-IO array below.
    image[2] = 52;
    image[4] = 0x02;
    image[5] = 0x0A;
    // Misc-IO array of one 40-byte element, a clock block, the end block.
    const uint8_t misc[8] = {0x2F, 0xB5, 44, 0, 1, 0, 40, 0};
    image.insert(image.end(), misc, misc + 8);
    image.resize(image.size() + 40, 0x11);
    const uint8_t clock[4] = {0x8B, 0x0D, 156, 0};
    image.insert(image.end(), clock, clock + 4);
    image.resize(image.size() + 156, 0x22);
    const uint8_t end[8] = {0xC4, 0x15, 4, 0, 0, 0, 0, 0};
    image.insert(image.end(), end, end + 8);
    return image;
}

// Results are ignored and the outputs are never examined; the calls matter only for the bytes they
// touch, so an image may be refused by any reader.
void ReadAll(const uint8_t* image, uint32_t size)
{
    tagPins10Header header;
    tagPins10Cpu cpu;
    tagPins10Clock clock;
    tagPins10Mem_v2 memory;
    tagPins10FactoryOptions options;
    XPins10Helper::GetPinsHeader(image, size, &header);
    XPins10Helper::GetCpuInfo(image, size, &cpu);
    XPins10Helper::GetPinsClock(image, size, &clock);
    XPins10Helper::GetPinsMemoryConfig(image, size, &memory);
    XPins10Helper::GetOptInfo(image, size, &options);
    // Indexes 1 to 3 lie past the single Misc-IO element of the reference image, so lookups beyond
    // the end of an array run too.
    for (uint32_t i = 0; i < 4; ++i)
    {
        tagPins10MiscIo misc;
        tagPins10I2cBus bus;
        tagPins10DeviceI2c device;
        tagPins10Connector connector;
        tagPins10Maps map;
        tagPins10Calibrate_v1 calibration;
        XPins10Helper::GetPinsMiscIo(image, size, i, &misc);
        XPins10Helper::GetPinsI2cBus(image, size, i, &bus);
        XPins10Helper::GetPinsI2cDevice(image, size, i, &device);
        XPins10Helper::GetPinsConnector(image, size, i, &connector);
        XPins10Helper::GetPinsMap(image, size, i, &map);
        XPins10Helper::GetPinsCalibration(image, size, i, &calibration);
    }
    tagPins10DeviceI2c device;
    XPins10Helper::GetPinsI2cDeviceById(image, size, 3, &device);
}

} // namespace

// Refused images are reported on the error channel; keep the run quiet.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OsServices::SetMsgLevel(0, 0, 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The limit also keeps the casts to uint32_t exact.
    if (size > 0x10000)
        return 0;
    // Exactly the input's bytes, so that any read past them is caught.
    std::vector<uint8_t> image(data, data + size);
    const uint32_t imageSize = static_cast<uint32_t>(size);
    ReadAll(image.data(), imageSize);
    // The first pass ran on unvalidated bytes, so the readers must hold up without this check;
    // accepted images are read again after it.
    if (Pins10Validate(image.data(), imageSize))
        ReadAll(image.data(), imageSize);

    std::vector<uint8_t> reference = ReferenceImage();
    const uint32_t referenceSize = static_cast<uint32_t>(reference.size());
    unsigned char* out = nullptr;
    uint32_t outSize = 0;
    // Order 0 passes the input first and the reference second; order 1 swaps them, so the input is
    // tried in both roles.
    for (int order = 0; order < 2; ++order)
    {
        unsigned char* a = order == 0 ? image.data() : reference.data();
        unsigned char* b = order == 0 ? reference.data() : image.data();
        const uint32_t aSize = order == 0 ? imageSize : referenceSize;
        const uint32_t bSize = order == 0 ? referenceSize : imageSize;
        // On success out is an array this loop owns and must release with delete[] before the
        // variable is reused. On failure it is neither read nor freed.
        if (XPins10Helper::MergePinsData(a, aSize, b, bSize, out, outSize))
        {
            ReadAll(out, outSize);
            delete[] out;
        }
        if (XPins10Helper::AddPinsData(a, aSize, b, bSize, out, outSize))
        {
            ReadAll(out, outSize);
            delete[] out;
        }
    }

    FuzzFlash flash(data, size);
    // Starting from null keeps the unconditional delete[] below valid if the read fails without
    // setting the pointer.
    unsigned char* read = nullptr;
    uint32_t readSize = 0;
    if (XPins10Helper::ReadEepromPins(flash, read, readSize))
        ReadAll(read, readSize);
    delete[] read;
    return 0;
}
