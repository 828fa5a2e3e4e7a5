// The built-in board descriptions: every table's image checked against the
// board models' listed contents, the choice by subsystem word, and the
// adaptation of a Pell extension to one add-in slot.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Kv5BuiltInPins.h"
#include "Kv5CmPins.h"
#include "VlnPciIds.h"
#include "XKv5DefaultPins.h"
#include "XPins10.h"

namespace XKv5DefaultPinsTests
{

// Expected clock block payload, the same for each listed table that has such a block. The
// comparison covers its length as well as its bytes.
const std::vector<uint8_t> gsc_aucClock = {
    0x78, 0x69, 0x00, 0x00, 0x78, 0x69, 0x00, 0x00, 0x80, 0x4F, 0x12, 0x00, 0x00, 0x9F, 0x24, 0x00,
    0x80, 0x4F, 0x12, 0x00, 0x00, 0x9F, 0x24, 0x00, 0xD8, 0x59, 0x00, 0x00, 0x80, 0xBB, 0x00, 0x00,
    0x08, 0x22, 0x08, 0x00, 0xC0, 0x27, 0x09, 0x00, 0x20, 0xA1, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00,
    0x04, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x04, 0x00, 0x02, 0x00,
    0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00,
    0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00,
    0x08, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00, 0x02, 0x00,
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00,
};

// Expected payload of a version-2 memory block. The version-1 expectation is derived from it in
// the content test, so a change here affects both.
const std::vector<uint8_t> gsc_aucMemory = {
    0x01, 0x02, 0x00, 0x00, 0x06, 0x06, 0x06, 0x06, 0x40, 0x24, 0x1A, 0x02, 0x71, 0x87, 0xC8, 0x39, 0x60, 0x00, 0x04,
    0x11, 0x2E, 0x11, 0xD7, 0x68, 0xDA, 0xAB, 0xB6, 0x76, 0xA7, 0x03, 0xC6, 0x37, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF3, 0x01, 0x00, 0x00, 0x3F, 0x3E, 0x00, 0x08, 0xF1, 0xC4, 0x00, 0x03, 0x00,
    0xC4, 0x01, 0x00, 0x85, 0x18, 0x18, 0x44, 0x1B, 0x64, 0x04, 0xF0, 0x24, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0xC2, 0x6D, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7B, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x00,
    0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0C, 0x02, 0x02, 0x00, 0x0C, 0x02,
    0x02, 0x00, 0x0C, 0x02, 0x02, 0x00, 0x0C, 0x02, 0x02, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80,
    0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00,
    0x01, 0x10, 0x00, 0x00,
};

// Reads a 16-bit value stored low byte first, with no demand on alignment.
uint16_t U16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// One entry of the block walk. A block starts with a 4-byte header, tag then size, and usSize
// counts only the payload behind it.
struct SBlock
{
    uint16_t usTag;
    uint32_t uiOffset; // of the block header
    uint16_t usSize;
};

// The blocks of an image in order, up to and with the end block.
std::vector<SBlock> Blocks(const std::vector<unsigned char>& image)
{
    // Each step moves on by 4 header bytes plus the payload size. The walk stops after the end
    // block or when fewer than 4 bytes remain, so a size pointing past the image ends it instead
    // of reading outside. In that case the last entry is not an end block, which the caller's
    // check on the last tag reports.
    std::vector<SBlock> blocks;
    uint32_t at = 0;
    while (at + 4 <= image.size())
    {
        const SBlock block = {U16(&image[at]), at, U16(&image[at + 2])};
        blocks.push_back(block);
        if (block.usTag == ePins10TagEnd)
            break;
        at += 4u + block.usSize;
    }
    return blocks;
}

// Copies a table's image into a vector the tests can index. If there is no image, it records a
// failure and returns an empty vector.
std::vector<unsigned char> Image(const SKv5PinsTable& table)
{
    uint32_t size = 0;
    const unsigned char* image = Kv5BuiltInPinsImage(table, &size);
    EXPECT_NE(image, nullptr);
    return image != nullptr ? std::vector<unsigned char>(image, image + size) : std::vector<unsigned char>();
}

// Tells which memory payload a row expects; None goes with rows that list no memory block.
enum class EMemory
{
    None,
    V2,
    V1,
};

// Expected content of one table. Each array tag named in ausTags needs an entry in oCounts,
// because the test looks it up with at(), which throws when the key is missing.
struct SGoldenRow
{
    const char* pszName;
    const SKv5PinsTable* poTable;
    uint32_t uiSubsysId; // 0: an extension, not chosen by subsystem word
    uint32_t uiPcb;      // PCB word given to the choice (revision in bits 8-15)
    // Block tags in the order they stand, header and end block excluded.
    std::vector<uint16_t> ausTags;
    // Element counts of the array blocks, by tag.
    std::map<uint16_t, uint16_t> oCounts;
    // Kept per row because connector elements come in two sizes, 48 and 52 bytes. It is 0 where
    // the table has no connectors.
    uint16_t usConnectorSize;
    EMemory eMemory;
    std::vector<uint8_t> aucMemCodes; // version-1 blocks only
    uint16_t usCpuFlags;               // when the table has a processor block
    uint32_t uiOptions;                // when the table has a factory-options block
};

// Short names keep the rows below readable. C, K, M and F name single blocks, the others name
// array blocks, which carry a count and an element size ahead of their elements.
constexpr uint16_t C = ePins10TagCpu, K = ePins10TagClock, M = ePins10TagMemory, I = ePins10TagMiscIo,
                   B = ePins10TagI2cBus, D = ePins10TagDeviceI2c, N = ePins10TagConnector, P = ePins10TagMaps,
                   L = ePins10TagCalibrate, F = ePins10TagFactoryOptions, A = ePins10TagArray8;

// Builds a subsystem word with the board id in the upper 16 bits and the vendor id in the lower
// 16, so 0x0040 becomes 0x0040 followed by the vendor's four hex digits.
uint32_t Word(uint32_t id)
{
    return id << 16 | VLN_PCI_VENDOR_ID;
}

// The tag lists are in image order, which differs between boards: some place the connectors before
// the maps and others after. The two Ostrel40 rows share one subsystem word and are told apart by
// the revision in the PCB word, 1 << 8 against 0.
std::vector<SGoldenRow> GoldenRows()
{
    return {
        {"Default", &DefaultPins::msc_oPins, Word(0x1234), 0, {C, K, M, I, B, F}, {{I, 3}, {B, 1}}, 0, EMemory::V2,
         {}, 0x5, 0},
        {"VirtualOutput", &DefaultPins::msc_oVirtualOutput, 0, 0, {N, P}, {{N, 1}, {P, 1}}, 48, EMemory::None, {}, 0,
         0},
        {"Kv5Cm", &Kv5CmPins::msc_oPins, Word(0x0040), 0, {C, K, M, I, B, D, F}, {{I, 13}, {B, 5}, {D, 4}}, 0,
         EMemory::V2, {}, 0x1, 4},
        {"Q31", &Q31Pins::msc_oPins, Word(0x9001), 0, {C, K, M, I, B, F}, {{I, 3}, {B, 1}}, 0, EMemory::V2, {}, 0x2, 3},
        {"Daz1", &Daz1Pins::msc_oPins, Word(0x0080), 0, {C, A, K, M, I, B, D, N, F},
         {{A, 1}, {I, 22}, {B, 6}, {D, 17}, {N, 5}}, 48, EMemory::V2, {}, 0x5, 4},
        {"Daz1Dvo", &Daz1Pins::msc_oFpgaPinsDvo, 0, 0, {P, L, F}, {{P, 13}, {L, 4}}, 0, EMemory::None, {}, 0, 4},
        {"Daz1FpgaPort", &Daz1Pins::msc_oFpgaPinsFpgaPort, 0, 0, {P, L, F}, {{P, 14}, {L, 4}}, 0, EMemory::None, {}, 0,
         4},
        {"BrisaIn", &BrisaInPins::msc_oPins, Word(0x00C0), 0, {C, K, M, I, B, D, P, N, L, F},
         {{I, 24}, {B, 5}, {D, 15}, {P, 4}, {N, 4}, {L, 4}}, 48, EMemory::V2, {}, 0x5, 0},
        {"Ostrel2", &Ostrel2Pins::msc_oPins, Word(0x00C2), 0, {C, K, M, I, B, D, P, N, L, F},
         {{I, 24}, {B, 5}, {D, 15}, {P, 8}, {N, 4}, {L, 4}}, 48, EMemory::V2, {}, 0x5, 0},
        {"BrisaOut", &BrisaOutPins::msc_oPins, Word(0x0101), 0, {C, K, M, I, B, D, N, P, L, F},
         {{I, 21}, {B, 9}, {D, 16}, {N, 4}, {P, 8}, {L, 4}}, 48, EMemory::V2, {}, 0x5, 0},
        {"Ostrel40Quad", &Ostrel40QuadPins::msc_oPins, Word(0x0200), 1 << 8, {C, K, M, I, B, D, P, N, L, F},
         {{I, 51}, {B, 14}, {D, 24}, {P, 12}, {N, 12}, {L, 4}}, 52, EMemory::V2, {}, 0x5, 0},
        {"Ostrel40QuadRev0", &Ostrel40QuadRev0Pins::msc_oPins, Word(0x0200), 0, {C, K, M, I, B, D, P, N, L, F},
         {{I, 46}, {B, 14}, {D, 23}, {P, 12}, {N, 12}, {L, 4}}, 52, EMemory::V2, {}, 0x5, 0},
        {"Nexor3QuadTx", &Nexor3QuadTxPins::msc_oPins, Word(0x0300), 0, {C, K, M, I, B, D, P, N, L, F},
         {{I, 22}, {B, 7}, {D, 14}, {P, 4}, {N, 4}, {L, 4}}, 48, EMemory::V1, {6, 6, 6, 6}, 0x5, 0},
        {"Nexor3DualTx", &Nexor3DualTxPins::msc_oPins, Word(0x0301), 0, {C, K, M, I, B, D, P, N, L, F},
         {{I, 15}, {B, 4}, {D, 7}, {P, 2}, {N, 2}, {L, 2}}, 48, EMemory::V1, {6, 6, 0, 0}, 0x5, 0},
        {"LumettaUHD", &LumettaUHDPins::msc_oPins, Word(0x4000), 0, {C, A, K, M, I, B, D, P, N, L, F},
         {{A, 1}, {I, 31}, {B, 11}, {D, 21}, {P, 8}, {N, 10}, {L, 4}}, 48, EMemory::V2, {}, 0x2, 0},
        {"PellHdmiIn", &PellHdmiInPins::msc_oPins, 0, 0, {I, B, D, P, N, L},
         {{I, 13}, {B, 3}, {D, 12}, {P, 8}, {N, 4}, {L, 4}}, 48, EMemory::None, {}, 0, 0},
        {"PellDPOut", &PellDPOutPins::msc_oPins, 0, 0, {I, B, D, P, N, L},
         {{I, 9}, {B, 9}, {D, 14}, {P, 8}, {N, 4}, {L, 4}}, 48, EMemory::None, {}, 0, 0},
    };
}

TEST(XKv5DefaultPinsTest, EveryTableMatchesItsListedContent)
{
    const std::vector<SGoldenRow> rows = GoldenRows();
    // Fixes the number of rows, so that one cannot vanish from the list without a failure.
    ASSERT_EQ(rows.size(), 17u);
    for (const SGoldenRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        std::vector<unsigned char> image = Image(*row.poTable);
        // Stops here on an image no longer than its 56-byte header block, because the code below
        // reads at fixed offsets inside that block.
        ASSERT_GT(image.size(), 56u);
        // The size computed from the table must agree with the length of the image actually built
        // from it.
        EXPECT_EQ(image.size(), Kv5PinsSerializedSize(*row.poTable));
        EXPECT_EQ(Pins10Validate(image.data(), static_cast<uint32_t>(image.size())), 1);
        if (row.uiSubsysId != 0)
        {
            EXPECT_EQ(XKv5DefaultPins::GetDefaultPinsSize(row.uiSubsysId, &row.uiPcb), image.size());
            // Compares addresses, not contents: the choice must hand out the very image built for
            // this table. Extensions have no subsystem word and skip this check.
            EXPECT_EQ(XKv5DefaultPins::GetPinsContent(row.uiSubsysId, &row.uiPcb),
                      Kv5BuiltInPinsImage(*row.poTable, nullptr));
        }

        const std::vector<SBlock> blocks = Blocks(image);
        // The two extra blocks are the header and the end block, which the rows leave out. The
        // test must stop on a mismatch, as the loop below indexes both lists together.
        ASSERT_EQ(blocks.size(), row.ausTags.size() + 2);
        EXPECT_EQ(blocks.front().usTag, ePins10TagHeader);
        EXPECT_EQ(U16(&image[4]), 0x0A02);
        // The text sits at payload offset 28 of the header block, after its 4-byte block header,
        // and is read up to its terminating zero.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[4 + 28])), "100");
        EXPECT_EQ(blocks.back().usTag, ePins10TagEnd);
        // The end block must finish exactly at the last byte, with nothing behind it.
        EXPECT_EQ(blocks.back().uiOffset + 4u + blocks.back().usSize, image.size());
        for (size_t i = 0; i < row.ausTags.size(); ++i)
        {
            // Entry 0 is the header block, so row tag i belongs to block i + 1.
            const SBlock& block = blocks[i + 1];
            SCOPED_TRACE(testing::Message() << "block " << i << " tag 0x" << std::hex << block.usTag);
            ASSERT_EQ(block.usTag, row.ausTags[i]);
            const unsigned char* payload = &image[block.uiOffset + 4];
            // The array bit in the tag decides how the payload starts: with a 16-bit count and a
            // 16-bit element size, or directly with the data.
            if ((block.usTag & gsc_usPins10ArrayBit) != 0)
            {
                EXPECT_EQ(U16(payload), row.oCounts.at(block.usTag));
                const uint16_t elementSize = U16(payload + 2);
                // Connectors are missing from this map on purpose, as their size comes from the
                // row. The conditional evaluates only the branch it takes, so at() is never called
                // with the connector tag.
                const std::map<uint16_t, uint16_t> sizes = {{I, 40}, {B, 44}, {D, 60}, {P, 16}, {L, 12}, {A, 8}};
                EXPECT_EQ(elementSize, block.usTag == N ? row.usConnectorSize : sizes.at(block.usTag));
            }
            else if (block.usTag == K)
            {
                EXPECT_EQ(std::vector<uint8_t>(payload, payload + block.usSize), gsc_aucClock);
            }
            else if (block.usTag == M && row.eMemory == EMemory::V2)
            {
                EXPECT_EQ(std::vector<uint8_t>(payload, payload + block.usSize), gsc_aucMemory);
            }
            else if (block.usTag == M)
            {
                ASSERT_EQ(row.eMemory, EMemory::V1);
                ASSERT_EQ(block.usSize, 256);
                // A version-1 payload is the version-2 one with byte 1 set to 1, bytes 4 to 7
                // replaced by the row's four codes and zeros added up to 256 bytes. For the dual
                // board, bytes 4 to 7 become 6, 6, 0, 0.
                std::vector<uint8_t> expected = gsc_aucMemory;
                expected[1] = 0x01;
                std::copy(row.aucMemCodes.begin(), row.aucMemCodes.end(), expected.begin() + 4);
                expected.resize(256, 0);
                EXPECT_EQ(std::vector<uint8_t>(payload, payload + 256), expected);
            }
            else if (block.usTag == C)
            {
                EXPECT_EQ(U16(payload), row.usCpuFlags);
            }
            else if (block.usTag == F)
            {
                ASSERT_EQ(block.usSize, 4);
                // The block is 4 bytes long, and the listed option values, none above 4, fit in
                // its first byte.
                EXPECT_EQ(payload[0], row.uiOptions);
            }
        }
    }
}

// Reads element index of the array block tag into T.
template <class T> T Element(const std::vector<unsigned char>& image, uint16_t tag, uint32_t index)
{
    // Starts from zeros and copies no more than the stored element holds, so fields beyond a
    // shorter element read as 0. A missing element marks the test as failed.
    T record = {};
    uint32_t size = 0;
    const unsigned char* element =
        Pins10GetPinsBlockData(image.data(), static_cast<uint32_t>(image.size()), tag, index, &size);
    EXPECT_NE(element, nullptr);
    if (element != nullptr)
        std::memcpy(&record, element, size < sizeof(T) ? size : sizeof(T));
    return record;
}

TEST(XKv5DefaultPinsTest, ElementsStandAsListed)
{
    const std::vector<unsigned char> def = Image(DefaultPins::msc_oPins);
    // Indexes count from 0 and are not ids: index 2 holds the element with id 3, and the bus at
    // index 0 has id 5.
    const tagPins10MiscIo fan = Element<tagPins10MiscIo>(def, I, 2);
    EXPECT_EQ(fan.usId, 3);
    EXPECT_EQ(fan.usKind, 8);
    EXPECT_STREQ(fan.szName, "Module fan");
    EXPECT_EQ(fan.usPin, 32);
    EXPECT_EQ(fan.usOwner, 2);
    const tagPins10I2cBus pmbus = Element<tagPins10I2cBus>(def, B, 0);
    EXPECT_EQ(pmbus.usId, 5);
    EXPECT_STREQ(pmbus.szName, "PMBUS");
    EXPECT_EQ(pmbus.ucSclPin, 31);
    EXPECT_EQ(pmbus.ucSdaPin, 30);
    EXPECT_EQ(pmbus.usFreqKHz, 400);
    // Reads the 16-bit word at payload offset 26 of the header block; the 4 skips the block
    // header.
    EXPECT_EQ(U16(&def[4 + 24 + 2]), 5318);

    const std::vector<unsigned char> ostrel = Image(Ostrel40QuadPins::msc_oPins);
    // Index 23 is the last of the 24 devices, one more than the revision 0 table has.
    const tagPins10DeviceI2c expander = Element<tagPins10DeviceI2c>(ostrel, D, 23);
    EXPECT_EQ(expander.usId, 24);
    EXPECT_EQ(expander.usKind, 22);
    EXPECT_EQ(expander.usBusId, 4);
    EXPECT_EQ(expander.aucAddresses[0], 0x42);
    EXPECT_EQ(expander.usMiscIoId2, 57);
    const tagPins10Connector output = Element<tagPins10Connector>(ostrel, N, 8);
    EXPECT_STREQ(output.szName, "HDMI1 Output");
    EXPECT_EQ(output.usDeviceId, 14);
    EXPECT_EQ(output.usHotPlugId, 29);

    const std::vector<unsigned char> rev0 = Image(Ostrel40QuadRev0Pins::msc_oPins);
    for (uint32_t i = 8; i < 12; ++i)
    {
        EXPECT_EQ(Element<tagPins10Maps>(rev0, P, i).usMiscIoId, 0);
        EXPECT_EQ(Element<tagPins10Maps>(ostrel, P, i).usMiscIoId, 53 + (i - 8));
    }

    const std::vector<unsigned char> daz1 = Image(Daz1Pins::msc_oPins);
    const tagPins10DeviceI2c receiver = Element<tagPins10DeviceI2c>(daz1, D, 6);
    // The order of the addresses matters as well as their values, since the comparison runs over
    // the nine bytes as they stand.
    const uint8_t addresses[9] = {0x98, 0x9A, 0x82, 0x7E, 0x4E, 0x66, 0x28, 0x6A, 0x46};
    EXPECT_EQ(std::memcmp(receiver.aucAddresses, addresses, sizeof(addresses)), 0);
    EXPECT_EQ(receiver.usMiscIoId, 5);
    EXPECT_EQ(receiver.usMiscIoId2, 9);

    const std::vector<unsigned char> brisaOut = Image(BrisaOutPins::msc_oPins);
    // Index 1 belongs to FPGA port 2, so the ports in this table do not start at 0.
    const tagPins10Calibrate_v1 calibration = Element<tagPins10Calibrate_v1>(brisaOut, L, 1);
    EXPECT_EQ(calibration.uiLayout, 0x101u);
    EXPECT_EQ(calibration.usReserved, 1);
    EXPECT_EQ(calibration.ucFpgaPort, 2);
    const uint8_t data[4] = {0x24, 0x00, 0x00, 0x04};
    // Only the first four delay bytes are compared.
    EXPECT_EQ(std::memcmp(calibration.aucIoDelayValues, data, 4), 0);
}

// bPcb keeps a missing PCB word apart from one whose value is 0. The two must not be mixed up,
// because for Ostrel40 a missing word selects the newer table and revision 0 the older one.
struct SChoiceRow
{
    const char* pszName;
    uint32_t uiSubsysId;
    bool bPcb;
    uint32_t uiPcb;
    const SKv5PinsTable* poTable; // null: no table
};

TEST(XKv5DefaultPinsTest, ChoiceBySubsystemWord)
{
    // The revision is read from bits 8 to 15 only: 0x5A in the low byte still means revision 0.
    // The Lumetta and Q31 ids count only together with the vendor id; with another vendor half
    // they fall back to the default table, as do unknown ids. 0x0201 is the exception that gets no
    // table at all.
    const SChoiceRow rows[] = {
        {"carrier", Word(0x0040), false, 0, &Kv5CmPins::msc_oPins},
        {"Daz1", Word(0x0080), false, 0, &Daz1Pins::msc_oPins},
        {"Brisa in C0", Word(0x00C0), false, 0, &BrisaInPins::msc_oPins},
        {"Brisa in C1", Word(0x00C1), false, 0, &BrisaInPins::msc_oPins},
        {"Brisa in C3", Word(0x00C3), false, 0, &BrisaInPins::msc_oPins},
        {"Brisa in C5", Word(0x00C5), false, 0, &BrisaInPins::msc_oPins},
        {"Ostrel2", Word(0x00C2), false, 0, &Ostrel2Pins::msc_oPins},
        {"Brisa out 100", Word(0x0100), false, 0, &BrisaOutPins::msc_oPins},
        {"Brisa out 101", Word(0x0101), false, 0, &BrisaOutPins::msc_oPins},
        {"Ostrel40 revision 1", Word(0x0200), true, 5340u << 16 | 1u << 8, &Ostrel40QuadPins::msc_oPins},
        {"Ostrel40 revision 0", Word(0x0200), true, 5340u << 16 | 0x5A, &Ostrel40QuadRev0Pins::msc_oPins},
        {"Ostrel40 without flash header", Word(0x0200), false, 0, &Ostrel40QuadPins::msc_oPins},
        {"0x0201 has none", Word(0x0201), false, 0, nullptr},
        {"Nexor3 quad", Word(0x0300), false, 0, &Nexor3QuadTxPins::msc_oPins},
        {"Nexor3 dual", Word(0x0301), false, 0, &Nexor3DualTxPins::msc_oPins},
        {"Lumetta", Word(0x4000), false, 0, &LumettaUHDPins::msc_oPins},
        {"Lumetta id, other vendor", 0x4000u << 16 | ((VLN_PCI_VENDOR_ID + 1) & 0xFFFF), false, 0,
         &DefaultPins::msc_oPins},
        {"Q31 9000", Word(0x9000), false, 0, &Q31Pins::msc_oPins},
        {"Q31 9001", Word(0x9001), false, 0, &Q31Pins::msc_oPins},
        {"Q31 9002", Word(0x9002), false, 0, &Q31Pins::msc_oPins},
        {"Q31 9003", Word(0x9003), false, 0, &Q31Pins::msc_oPins},
        {"Q31 id, other vendor", 0x9000u << 16 | ((VLN_PCI_VENDOR_ID + 1) & 0xFFFF), false, 0,
         &DefaultPins::msc_oPins},
        {"Q31 id, vendor half 0", 0x9003u << 16, false, 0, &DefaultPins::msc_oPins},
        {"Q31 9004 is not", Word(0x9004), false, 0, &DefaultPins::msc_oPins},
        {"unknown", Word(0x1234), false, 0, &DefaultPins::msc_oPins},
    };
    for (const SChoiceRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        const uint32_t* pcb = row.bPcb ? &row.uiPcb : nullptr;
        // Stays 0 when the row expects no table, which is then also the size GetDefaultPinsSize
        // must report.
        uint32_t size = 0;
        const unsigned char* expected = row.poTable != nullptr ? Kv5BuiltInPinsImage(*row.poTable, &size) : nullptr;
        EXPECT_EQ(XKv5DefaultPins::GetPinsContent(row.uiSubsysId, pcb), expected);
        EXPECT_EQ(XKv5DefaultPins::GetDefaultPinsSize(row.uiSubsysId, pcb), size);
    }
    // The rows above tell tables apart by address, so the two Ostrel40 images must not share one,
    // or the revision rows would prove nothing.
    EXPECT_NE(Kv5BuiltInPinsImage(Ostrel40QuadPins::msc_oPins, nullptr),
              Kv5BuiltInPinsImage(Ostrel40QuadRev0Pins::msc_oPins, nullptr));
}

TEST(XKv5DefaultPinsTest, SupportedSubsystemWords)
{
    // With a null buffer the call only returns the number of entries, so a caller can size its
    // array first.
    EXPECT_EQ(XKv5DefaultPins::GetSupportedSubsysIds(nullptr), 15u);
    // One element more than the 15 reported. The fill pattern shows whether the call writes past
    // its count.
    uint32_t words[16];
    std::fill(std::begin(words), std::end(words), 0xA5A5A5A5u);
    EXPECT_EQ(XKv5DefaultPins::GetSupportedSubsysIds(words), 15u);
    // The order is part of the check. The list is not the same as the set of words with a table of
    // their own: 0x0201 is in it without one, while the Lumetta and Q31 ids are not in it.
    const uint32_t ids[14] = {0x0080, 0x00C0, 0x00C1, 0x00C2, 0x0100, 0x0101, 0x00C3,
                              0x00C5, 0x0201, 0x0200, 0x0300, 0x0301, 0x1234, 0x0040};
    for (size_t i = 0; i < 14; ++i)
        EXPECT_EQ(words[i], Word(ids[i])) << i;
    // The closing 0xFFFFFFFF is included in the count of 15, so there are 14 real words. The
    // element behind it must still hold the fill pattern.
    EXPECT_EQ(words[14], 0xFFFFFFFFu);
    EXPECT_EQ(words[15], 0xA5A5A5A5u);
}


} // namespace XKv5DefaultPinsTests
