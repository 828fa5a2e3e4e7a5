// Adaptation of a Pell module's extension to one add-in slot of the carrier.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "Kv5BuiltInPins.h"
#include "Kv5CmPins.h"
#include "XPins10.h"

namespace Kv5CmPinsTests
{

// Reads a 16-bit value with the low byte first. Going byte by byte, it works at any address in the
// image, aligned or not.
uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Builds the carrier's element for a slot. The port travels in usFpgaId and the bus in usBusId.
// Because the element starts zeroed and the copy stops one byte short, the name always ends in a
// zero.
tagPins10DeviceI2c SlotElement(uint16_t id, uint16_t port, uint16_t bus, const char* name)
{
    tagPins10DeviceI2c element = {};
    element.usId = id;
    element.usKind = 16;
    std::strncpy(element.szName, name, sizeof(element.szName) - 1);
    element.usBusId = bus;
    element.aucAddresses[0] = 0xD0;
    element.usFpgaId = port;
    return element;
}

class Kv5CmPinsTest : public testing::Test
{
protected:
    // Takes a private copy of the built-in image, since AdjustExtParFile rewrites its buffer in
    // place. Tests that loop over rows call this again to start each row from the unadapted image.
    void SetUp() override
    {
        uint32_t size = 0;
        const unsigned char* image = Kv5BuiltInPinsImage(PellHdmiInPins::msc_oPins, &size);
        ASSERT_NE(image, nullptr);
        m_aucImage.assign(image, image + size);
    }

    uint32_t Size() const { return static_cast<uint32_t>(m_aucImage.size()); }

    // Copies the smaller of the stored element size and T, so a shorter element leaves the
    // remaining fields zero. A failed lookup marks the test as failed and returns an all-zero
    // record.
    template <class T> T Element(uint16_t tag, uint32_t index) const
    {
        T record = {};
        uint32_t size = 0;
        const unsigned char* element = Pins10GetPinsBlockData(m_aucImage.data(), Size(), tag, index, &size);
        EXPECT_NE(element, nullptr);
        if (element != nullptr)
            std::memcpy(&record, element, size < sizeof(T) ? size : sizeof(T));
        return record;
    }

    std::vector<unsigned char> m_aucImage;
};

TEST_F(Kv5CmPinsTest, MakesTheModuleThatOfItsSlot)
{
    // Ids move up by 50 times the slot element's id, here 100, so the module's id 5 becomes 105.
    // This keeps the ids of modules in different slots apart.
    const tagPins10DeviceI2c slot = SlotElement(2, 3, 3, "Add-in slot2");
    ASSERT_EQ(Kv5CmPins::AdjustExtParFile(slot, Size(), m_aucImage.data()), 1);

    const tagPins10MiscIo interrupt = Element<tagPins10MiscIo>(ePins10TagMiscIo, 4);
    EXPECT_EQ(interrupt.usId, 105);
    EXPECT_EQ(interrupt.usOwner, 2);
    EXPECT_EQ(interrupt.usPin, 8);
    EXPECT_STREQ(interrupt.szName, "Add-in slot2 HDMI1_INT");

    const tagPins10I2cBus bus = Element<tagPins10I2cBus>(ePins10TagI2cBus, 1);
    EXPECT_EQ(bus.usId, 102);
    EXPECT_EQ(bus.usOwner, 2);
    EXPECT_EQ(bus.ucFpgaBus, 1);
    EXPECT_STREQ(bus.szName, "Add-in slot2 I2C 1");

    // The module's FPGA port hangs on the slot's FPGA, on the slot's bus.
    const tagPins10DeviceI2c port = Element<tagPins10DeviceI2c>(ePins10TagDeviceI2c, 0);
    // The element's own id is shifted like the others, but its bus is the carrier's bus 3 and so
    // takes no shift.
    EXPECT_EQ(port.usId, 102);
    EXPECT_EQ(port.usKind, 4);
    EXPECT_EQ(port.usBusId, 3);
    EXPECT_EQ(port.usFpgaId, 2);
    EXPECT_EQ(port.usMiscIoId, 3);
    EXPECT_STREQ(port.szName, "Add-in slot2 Port");

    // References move by the same 100 as the ids they name, so usMiscIoId2 still meets the
    // interrupt line checked above. A reference of 0 means none and must stay 0, or it would point
    // at a line or device that does not exist.
    const tagPins10DeviceI2c receiver = Element<tagPins10DeviceI2c>(ePins10TagDeviceI2c, 1);
    EXPECT_EQ(receiver.usId, 103);
    EXPECT_EQ(receiver.usBusId, 101);
    EXPECT_EQ(receiver.usMiscIoId, 101);
    EXPECT_EQ(receiver.usMiscIoId2, 105);
    EXPECT_EQ(receiver.usFpgaId, 0);

    const tagPins10DeviceI2c eeprom = Element<tagPins10DeviceI2c>(ePins10TagDeviceI2c, 5);
    EXPECT_EQ(eeprom.usId, 107);
    EXPECT_EQ(eeprom.usBusId, 101);
    EXPECT_EQ(eeprom.usMiscIoId, 0); // an index among like devices, not a line

    // usDeviceId and usDeviceId2 follow the receiver and the module's port element to their new
    // ids, while ucFpgaPort becomes the slot's port, 3.
    const tagPins10Maps video = Element<tagPins10Maps>(ePins10TagMaps, 0);
    EXPECT_EQ(video.usKind, 5);
    EXPECT_EQ(video.usDeviceId, 103);
    EXPECT_EQ(video.usDeviceId2, 102);
    EXPECT_EQ(video.usId3, 0);
    EXPECT_EQ(video.usId4, 0); // no clock device stays none
    EXPECT_EQ(video.ucFpgaPort, 3);
    EXPECT_EQ(video.ucBridgePort, 1);
    EXPECT_EQ(video.usId5, 101);
    EXPECT_EQ(video.usMiscIoId, 109);
    const tagPins10Maps audio = Element<tagPins10Maps>(ePins10TagMaps, 7);
    EXPECT_EQ(audio.ucFpgaPort, 3);
    EXPECT_EQ(audio.ucBridgePort, 8);
    EXPECT_EQ(audio.usMiscIoId, 0);

    // The connector keeps its links to the receiver, now 103, and to the EEPROM, now 107.
    const tagPins10Connector connector = Element<tagPins10Connector>(ePins10TagConnector, 0);
    EXPECT_EQ(connector.usId, 101);
    EXPECT_EQ(connector.usDeviceId, 103);
    EXPECT_EQ(connector.usEdidDeviceId, 107);
    EXPECT_STREQ(connector.szName, "Add-in slot2 HDMI1");

    // Only the slot port's calibration remains, first, with the slot's id.
    uint32_t calibrationSize = 0;
    int isArray = 0;
    const unsigned char* calibration = Pins10GetPinsBlockData(m_aucImage.data(), Size(), ePins10TagCalibrate, 0,
                                                              &calibrationSize, &isArray);
    ASSERT_NE(calibration, nullptr);
    // The lookup points at the first element. The 4 bytes before it hold the count and the element
    // size, and the 4 before those hold the block's tag and size. One element makes a size of 4 +
    // 12 = 16.
    EXPECT_EQ(U16(calibration - 4), 1);
    EXPECT_EQ(U16(calibration - 8 + 2), 4 + 12);
    const tagPins10Calibrate_v1 kept = Element<tagPins10Calibrate_v1>(ePins10TagCalibrate, 0);
    EXPECT_EQ(kept.ucFpgaPort, 3);
    EXPECT_EQ(kept.usReserved, 2);
    EXPECT_EQ(kept.ucPortValue, 12);
    EXPECT_EQ(Pins10GetPinsBlockData(m_aucImage.data(), Size(), ePins10TagCalibrate, 1, nullptr), nullptr);
    // The end block follows it; the image keeps its length.
    EXPECT_EQ(U16(calibration + 12), ePins10TagEnd);
    // Validation is given the unchanged full length, although the calibration block has become
    // shorter.
    EXPECT_EQ(Pins10Validate(m_aucImage.data(), Size()), 1);
}

TEST_F(Kv5CmPinsTest, NamesTakeTheSlotNameLiterallyAndAreCut)
{
    struct SRow
    {
        const char* pszSlot;
        const char* pszExpected; // name of misc-IO element 1
    };
    // Percent signs in a slot name are plain text and must not act as a format. In the last row 30
    // characters and the joining space fill the 31 that fit before the terminating zero, so
    // nothing of HDMI1_RSTn is left.
    const SRow rows[] = {
        {"Add-in slot1", "Add-in slot1 HDMI1_RSTn"},
        {"%s%n%d", "%s%n%d HDMI1_RSTn"},
        {"A slot name of thirty chars...", "A slot name of thirty chars... "},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszSlot);
        // Without a fresh image the ids of the second row would be shifted twice.
        SetUp();
        ASSERT_EQ(Kv5CmPins::AdjustExtParFile(SlotElement(1, 4, 4, row.pszSlot), Size(), m_aucImage.data()), 1);
        EXPECT_STREQ(Element<tagPins10MiscIo>(ePins10TagMiscIo, 0).szName, row.pszExpected);
        EXPECT_EQ(Element<tagPins10MiscIo>(ePins10TagMiscIo, 0).usId, 51);
    }
}

TEST_F(Kv5CmPinsTest, RefusesElementsThatFitNoSlot)
{
    struct SRow
    {
        const char* pszName;
        tagPins10DeviceI2c oElement;
        bool bCorruptImage;
    };
    // Each of the first four rows breaks one limit: the id must stay below 50, the port within 1
    // to 4, and the bus must not be 0.
    const SRow rows[] = {
        {"element id 50", SlotElement(50, 3, 3, "Add-in slot2"), false},
        {"port 0", SlotElement(2, 0, 3, "Add-in slot2"), false},
        {"port 5", SlotElement(2, 5, 3, "Add-in slot2"), false},
        {"bus 0", SlotElement(2, 3, 0, "Add-in slot2"), false},
        {"image without end block", SlotElement(2, 3, 3, "Add-in slot2"), true},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        SetUp();
        uint32_t size = Size();
        // Only the size passed on shrinks; the buffer keeps its bytes, so the comparison below
        // still covers the whole image.
        if (row.bCorruptImage)
            size -= 8;
        // A refusal must leave the image untouched, so the checks have to come before the first
        // write.
        const std::vector<unsigned char> before = m_aucImage;
        // Capturing keeps whatever the call prints out of the test log; the text is thrown away.
        testing::internal::CaptureStdout();
        EXPECT_EQ(Kv5CmPins::AdjustExtParFile(row.oElement, size, m_aucImage.data()), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(m_aucImage, before);
    }
    SetUp();
    // 49 is the highest id accepted, giving 49 x 50 + 1 = 2451.
    EXPECT_EQ(Kv5CmPins::AdjustExtParFile(SlotElement(49, 1, 1, "Add-in slot1"), Size(), m_aucImage.data()), 1);
    EXPECT_EQ(Element<tagPins10MiscIo>(ePins10TagMiscIo, 0).usId, 49 * 50 + 1);
}

TEST_F(Kv5CmPinsTest, CalibrationWithoutTheSlotsPortStaysWhole)
{
    uint32_t elementSize = 0;
    // The lookup returns a pointer to const, but the bytes belong to the test's own vector and may
    // be written.
    unsigned char* third = const_cast<unsigned char*>(
        Pins10GetPinsBlockData(m_aucImage.data(), Size(), ePins10TagCalibrate, 2, &elementSize));
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(third[offsetof(tagPins10Calibrate_v1, ucFpgaPort)], 3);
    // Once the element for port 3 claims port 2, no calibration is left for the slot's port.
    third[offsetof(tagPins10Calibrate_v1, ucFpgaPort)] = 2;
    // Steps back over two 12-byte elements, the 4-byte count and size prefix and the 4-byte block
    // header to the start of the block.
    const unsigned char* block = third - 4 - 2 * 12 - 4;
    const unsigned char* imageEnd = m_aucImage.data() + Size();
    const std::vector<unsigned char> before(block, imageEnd);

    testing::internal::CaptureStdout();
    // A missing calibration does not fail the call: the result is 1, everything from this block
    // onward stays the same, and the other blocks are still adapted.
    EXPECT_EQ(Kv5CmPins::AdjustExtParFile(SlotElement(2, 3, 3, "Add-in slot2"), Size(), m_aucImage.data()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<unsigned char>(block, imageEnd), before);
    EXPECT_EQ(Element<tagPins10MiscIo>(ePins10TagMiscIo, 4).usId, 105);
}

TEST_F(Kv5CmPinsTest, AnArrayWhoseCountOverrunsItsBlockIsLeftAlone)
{
    // The misc-IO block follows the 56-byte header block.
    ASSERT_EQ(U16(&m_aucImage[56]), ePins10TagMiscIo);
    // Byte 60 is the low byte of the count, right after the 4-byte block header. 200 elements of
    // 40 bytes would need 8000 bytes, far more than the block holds.
    m_aucImage[60] = 200;
    // Keeps the block with its header; the size word at 58 does not count those 4 bytes.
    const std::vector<unsigned char> misc(m_aucImage.begin() + 56, m_aucImage.begin() + 56 + 4 + U16(&m_aucImage[58]));
    testing::internal::CaptureStdout();
    EXPECT_EQ(Kv5CmPins::AdjustExtParFile(SlotElement(2, 3, 3, "Add-in slot2"), Size(), m_aucImage.data()), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::vector<unsigned char>(m_aucImage.begin() + 56, m_aucImage.begin() + 56 + misc.size()), misc);
    // Skipping the damaged block does not stop the work: the I2C buses are still shifted, from 1
    // to 101.
    EXPECT_EQ(Element<tagPins10I2cBus>(ePins10TagI2cBus, 0).usId, 101);
}


} // namespace Kv5CmPinsTests
