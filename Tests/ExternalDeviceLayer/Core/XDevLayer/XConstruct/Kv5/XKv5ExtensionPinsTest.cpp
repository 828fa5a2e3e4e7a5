// Extensions of board FPGAs: which table an FPGA gets, and its preparation.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FpgaTestBoard.h"
#include "Kv5BuiltInPins.h"
#include "XKv5DefaultPins.h"

namespace XKv5ExtensionPinsTests
{

// Describes the slot element that the extension tests pass to XKv5DefaultPins. Its address 0xD0 is
// the one the tests also give to FpgaTestBoard.
tagPins10DeviceI2c SlotElement()
{
    tagPins10DeviceI2c element = {};
    element.usId = 1;
    element.usKind = 16;
    // The copy stops one byte short of the array, and the zeroed initialiser keeps that last byte
    // zero, so the name stays terminated.
    std::strncpy(element.szName, "Add-in slot1", sizeof(element.szName) - 1);
    element.usBusId = 4;
    element.aucAddresses[0] = 0xD0;
    element.usFpgaId = 4;
    return element;
}

// The size comes back through the second argument of Kv5BuiltInPinsImage; the returned image
// pointer is not needed here.
uint32_t SizeOf(const SKv5PinsTable& table)
{
    uint32_t size = 0;
    Kv5BuiltInPinsImage(table, &size);
    return size;
}

// One FPGA kind and firmware with the expected outcome. The table and the filled flag are separate
// because a size can be reported for a firmware whose content is then refused, as in the 0x9F row.
struct SRow
{
    const char* pszName;
    uint16_t usKind;
    unsigned int uiFirmware;
    const SKv5PinsTable* poTable; // null: no extension
    bool bFilled;
    bool bAdjusted; // Pell tables are adapted to the slot
};

TEST(XKv5ExtensionPinsTest, ExtensionByFpgaKindAndFirmware)
{
    const SRow rows[] = {
        {"Pell HDMI input 0xA0", 1, 0xA0, &PellHdmiInPins::msc_oPins, true, true},
        {"Pell HDMI input 0x9F", 1, 0x9F, &PellHdmiInPins::msc_oPins, false, false},
        {"Pell DP output 0x250", 4, 0x250, &PellDPOutPins::msc_oPins, true, true},
        {"Pell DP output 0x24F", 7, 0x24F, &PellDPOutPins::msc_oPins, false, false},
        {"Daz1 DVO", 2, 0x020100, &Daz1Pins::msc_oFpgaPinsDvo, true, false},
        {"Daz1 FPGA port", 8, 0x020100, &Daz1Pins::msc_oFpgaPinsFpgaPort, true, false},
        {"Lumetta UHD", 0x4000, 0x010000, &LumettaUHDPins::msc_oPins, true, false},
        {"Brisa input", 3, 0x010C02, nullptr, false, false},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        FpgaTestBoard board(0xD0);
        XDevFpga& fpga = board.MakeFpga(row.usKind, row.uiFirmware);
        const tagPins10DeviceI2c element = SlotElement();
        const uint32_t size = XKv5DefaultPins::GetExtensionPinsSize(fpga, element);
        // The reported size depends on the table alone: Pell HDMI firmware 0x9F gets the same size
        // as 0xA0, although its fill is refused below.
        EXPECT_EQ(size, row.poTable != nullptr ? SizeOf(*row.poTable) : 0u);

        // Sixteen guard bytes of 0xEE follow the table. They reveal a write past the end, and they
        // keep the buffer non-empty in the row without a table, where size is 0.
        std::vector<unsigned char> buffer(size + 16, 0xEE);
        EXPECT_EQ(XKv5DefaultPins::FillExtensionPinsContent(fpga, element, size, buffer.data()) != 0, row.bFilled);
        if (!row.bFilled)
        {
            // A refused fill must leave the whole buffer as it was, not just the guard bytes.
            EXPECT_EQ(buffer, std::vector<unsigned char>(size + 16, 0xEE));
            continue;
        }
        const unsigned char* table = Kv5BuiltInPinsImage(*row.poTable, nullptr);
        // Unadjusted tables must arrive byte for byte, while a Pell table must differ from its
        // built-in image because slot data is written into the copy.
        EXPECT_EQ(std::memcmp(buffer.data(), table, size) == 0, !row.bAdjusted);
        uint32_t elementSize = 0;
        const unsigned char* misc =
            Pins10GetPinsBlockData(buffer.data(), size, ePins10TagMiscIo, 0, &elementSize);
        if (row.bAdjusted)
        {
            ASSERT_NE(misc, nullptr);
            EXPECT_EQ(misc[0], 51); // element id 1 of slot element 1
        }
        EXPECT_EQ(buffer[size], 0xEE);
    }
}

// The caller's size must equal the table's size exactly. A buffer four bytes too large is refused
// with 0 and stays untouched, so a partial or padded copy cannot occur.
TEST(XKv5ExtensionPinsTest, SizeMismatchCopiesNothing)
{
    FpgaTestBoard board(0xD0);
    XDevFpga& fpga = board.MakeFpga(2, 0x020100);
    const uint32_t size = SizeOf(Daz1Pins::msc_oFpgaPinsDvo);
    std::vector<unsigned char> buffer(size + 4, 0xEE);
    // Capturing keeps whatever the refusal prints out of the test log; the text itself is not
    // checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(XKv5DefaultPins::FillExtensionPinsContent(fpga, SlotElement(), size + 4, buffer.data()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(buffer, std::vector<unsigned char>(size + 4, 0xEE));
}


} // namespace XKv5ExtensionPinsTests
