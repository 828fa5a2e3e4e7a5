// Board description: validation and header conversion, block and element
// readers, merge and add, and the read from the serial flash. Images are held
// in vectors of their exact size so that any read past them is caught by the
// address sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SimNorFlash.h"
#include "SimPinsImage.h"
#include "XPins10Helper.h"

namespace XPins10Tests
{

// Counts the assertion reports in captured output. The search resumes one character after a match,
// and the phrase cannot overlap itself, so one printed report adds exactly one. The tests compare
// this number exactly, which lets them tell a quiet refusal (0) from a reported one (1), so a
// change to the report text breaks them.
int CountReports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// Returns a record with its bytes set to zero by memset, so T must be a plain structure without
// constructors or virtual methods of its own. Tests start from zeros so that a field a reader
// leaves alone shows up as 0 and is not read uninitialised.
template <class T> T Zeroed()
{
    T record;
    std::memset(&record, 0, sizeof(record));
    return record;
}

// Builds the image that most cases start from. The block order matters: header is block 0, CPU
// block 1, memory block 2 and the array of three MiscIo elements block 3. Tests patch blocks
// through BlockOffset(n), so inserting a block here would silently move their damage to another
// block.
SimPinsImage BasicImage()
{
    SimPinsImage image;
    image.AddHeader("SN-0001", 0x14BE0300, "Product A", 2016, 4, 9);
    image.AddCpu(0x0005, {6, 0, 0, 0});
    image.AddMemory({7, 7, 0, 0});
    image.AddArray(ePins10TagMiscIo, std::vector<tagPins10MiscIo>{SimPinsImage::MiscIo(1, 1, "RESETn", 3),
                                                                  SimPinsImage::MiscIo(2, 4, "HPD", 1, 9),
                                                                  SimPinsImage::MiscIo(3, 8, "FAN", 12, 2)});
    image.AddFactoryOptions(0x5);
    image.AddEnd();
    return image;
}

// Runs a check with standard output captured; returns the reports seen.
template <class F> int Reports(F check)
{
    // The capture covers standard output of the whole process and cannot be nested, so a check
    // must not call Reports itself. An EXPECT that fails inside the check still fails the test,
    // but its message lands in the captured text and is not shown.
    testing::internal::CaptureStdout();
    check();
    return CountReports(testing::internal::GetCapturedStdout());
}

TEST(XPins10Validate, AcceptsAWellFormedImageAndAHeaderTagWithBit15)
{
    std::vector<uint8_t> bytes = BasicImage().Bytes();
    EXPECT_EQ(0, Reports([&] { EXPECT_EQ(1, Pins10Validate(bytes.data(), static_cast<uint32_t>(bytes.size()))); }));

    // Elsewhere in these tests bit 15 of a tag marks an array block. On the header tag it must be
    // tolerated, so the walk has to recognise the header with or without the bit.
    SimPinsImage marked;
    marked.AddHeader("S", 0, "P", 2015, 1, 1, ePins10TagHeader | 0x8000).AddEnd();
    std::vector<uint8_t> markedBytes = marked.Bytes();
    EXPECT_EQ(1, Pins10Validate(markedBytes.data(), static_cast<uint32_t>(markedBytes.size())));
}

// One damaged image with the number of reports its refusal must print. The count is exact unless
// negative, so a second report for the same fault fails the case too.
struct SCorruptCase
{
    const char* m_szLabel;
    std::vector<uint8_t> m_aucBytes;
    int m_iReports; // -1: at least one
};

// Builds the damaged images, each from a fresh image so that the faults do not add up. The patches
// rely on the block header layout: a 16-bit tag at offset 0 and a 16-bit size at offset 2.
std::vector<SCorruptCase> CorruptImages()
{
    std::vector<SCorruptCase> cases;
    std::vector<uint8_t> good = BasicImage().Bytes();

    // The header block takes 56 bytes, 4 of block header and 52 of payload. With 55 bytes the
    // image is one byte short of even that, and a read of the last payload byte would leave the
    // vector.
    cases.push_back({"55 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 55), 1});
    {
        SimPinsImage image = BasicImage();
        // An image that does not start with a header tag is refused with 0 reports: it counts as
        // no board description at all, not as a damaged one.
        image.PatchU16(0, ePins10TagCpu);
        cases.push_back({"first block not a header", image.Bytes(), 0});
    }
    {
        SimPinsImage image = BasicImage();
        image.PatchU16(image.BlockOffset(1) + 2, 6);
        cases.push_back({"block size 6", image.Bytes(), 1});
    }
    {
        SimPinsImage image = BasicImage();
        image.PatchU16(image.BlockOffset(1), 0);
        cases.push_back({"tag 0", image.Bytes(), 1});
    }
    {
        SimPinsImage image;
        // The chain stops exactly at the end of the vector. A walk that fetched the next tag
        // before checking the remaining length would read past it.
        image.AddHeader("S", 0, "P").AddCpu(1, {1}).AddClock();
        cases.push_back({"no end block", image.Bytes(), 1});
    }
    {
        // Dropping the last 8 bytes removes the end block as a whole. Dropping only 2, as in the
        // next case, leaves its tag and size readable while the block itself no longer fits, so
        // checking only for the tag would not be enough.
        std::vector<uint8_t> cut(good.begin(), good.end() - 8);
        cases.push_back({"cut before the end block", cut, 1});
    }
    {
        std::vector<uint8_t> cut(good.begin(), good.end() - 2);
        cases.push_back({"end block cut short", cut, 1});
    }
    {
        SimPinsImage image;
        image.AddHeader("S", 0, "P").AddEnd();
        // The header claims 0x400 = 1024 bytes while the image has 60, so the size must be held
        // against the image length before the payload is used.
        image.PatchU16(2, 0x400);
        std::vector<uint8_t> bytes = image.Bytes();
        bytes.resize(60, 0);
        cases.push_back({"header larger than the image", bytes, 1});
    }
    {
        SimPinsImage image;
        // The revision-1 header carries 40 payload bytes instead of the 52 that the conversion
        // needs. The clock block behind it keeps an overrun inside the vector, where the address
        // sanitizer would not notice it; the before-and-after comparison in the test does.
        image.AddHeaderRev1("S", 0x1F43, "P", 0x00A5, 40).AddClock().AddEnd();
        cases.push_back({"revision-1 header of 40 bytes", image.Bytes(), 1});
    }
    {
        SimPinsImage image = BasicImage();
        image.PatchU16(image.BlockOffset(1) + 2, 0xFFFC);
        cases.push_back({"block past the image", image.Bytes(), 1});
    }
    return cases;
}

TEST(XPins10Validate, RefusesCorruptImagesWithoutReadingOutsideThem)
{
    for (SCorruptCase& c : CorruptImages())
    {
        SCOPED_TRACE(c.m_szLabel);
        // Validation may rewrite a revision-1 header in place, so the bytes are kept here to show
        // that a refused image comes back unchanged.
        const std::vector<uint8_t> before = c.m_aucBytes;
        int reports = Reports(
            [&] { EXPECT_EQ(0, Pins10Validate(c.m_aucBytes.data(), static_cast<uint32_t>(c.m_aucBytes.size()))); });
        if (c.m_iReports < 0)
            EXPECT_GE(reports, 1);
        else
            EXPECT_EQ(c.m_iReports, reports);
        EXPECT_EQ(before, c.m_aucBytes);
        // The readers stay inside the image too.
        tagPins10Header header = Zeroed<tagPins10Header>();
        tagPins10MiscIo misc = Zeroed<tagPins10MiscIo>();
        tagPins10FactoryOptions options = Zeroed<tagPins10FactoryOptions>();
        // The readers run on the damaged image without a prior successful validation. Their
        // results and reports are dropped on purpose: this part only fails through a crash or the
        // address sanitizer. Indices 0 to 3 cover the three MiscIo elements of the basic image and
        // one past them.
        testing::internal::CaptureStdout();
        const uint32_t size = static_cast<uint32_t>(c.m_aucBytes.size());
        XPins10Helper::GetPinsHeader(c.m_aucBytes.data(), size, &header);
        for (uint32_t i = 0; i < 4; ++i)
            XPins10Helper::GetPinsMiscIo(c.m_aucBytes.data(), size, i, &misc);
        XPins10Helper::GetOptInfo(c.m_aucBytes.data(), size, &options);
        testing::internal::GetCapturedStdout();
    }
}

TEST(XPins10Validate, RevisionOneHeaderIsConvertedOnce)
{
    // Date: day 5, month 3, year field 0; PCB: part field 500, revision 3.
    const uint16_t packedDate = 5 | (3 << 5) | (0 << 9);
    // The low 4 bits hold the revision and the bits above them the part field: 500 * 16 + 3 = 8003
    // = 0x1F43. The conversion is expected to give part 500 + 6000 = 6500 and to move revision 3
    // to bits 8 and up, which makes 0x19640300.
    const uint16_t packedPcb = static_cast<uint16_t>((500 << 4) | 3);
    SimPinsImage image;
    // Both strings are longer than their fields. The serial number has 17 characters for 16 places
    // and the product name 11 for the 8 places of the old layout, so the converted fields are full
    // and have no terminator. That is why they are compared with memcmp below.
    image.AddHeaderRev1("SERIAL-0123456789", packedPcb, "ProdNam8xyz", packedDate, 52).AddCpu(1, {1}).AddEnd();
    std::vector<uint8_t> bytes = image.Bytes();
    const uint32_t size = static_cast<uint32_t>(bytes.size());

    ASSERT_EQ(1, Pins10Validate(bytes.data(), size));
    tagPins10Header header = Zeroed<tagPins10Header>();
    ASSERT_EQ(1, XPins10Helper::GetPinsHeader(bytes.data(), size, &header));
    EXPECT_EQ(0x0A02, header.usLayoutVersion);
    EXPECT_EQ(0, header.usReserved);
    EXPECT_EQ(5, header.ucDay);
    EXPECT_EQ(3, header.ucMonth);
    EXPECT_EQ(2000, header.usYear);
    // Checks the stored bytes and not only the record that GetPinsHeader returned. Day, month and
    // year sit 8 bytes into the image as one little-endian word: 2000, 3 and 5 give 0x07D00305.
    uint32_t date = 0;
    std::memcpy(&date, bytes.data() + 8, 4);
    EXPECT_EQ((2000u << 16) | (3u << 8) | 5u, date);
    EXPECT_EQ(0, std::memcmp(header.szSerialNumber, "SERIAL-012345678", 16));
    EXPECT_EQ(((500u + 6000u) << 16) | (3u << 8), header.uiPcbNumber);
    EXPECT_EQ(0, std::memcmp(header.szVersion, "v1\0\0\0\0\0\0", 8));
    EXPECT_EQ(0, std::memcmp(header.szProductName, "ProdNam8", 8));
    // Bytes 44-51 keep what the old block held there.
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(static_cast<char>(0xEE), header.szProductName[i]);

    // A second validation must find the new layout version and leave the image alone. Converting
    // again would treat the already unpacked date and part number as packed ones.
    const std::vector<uint8_t> converted = bytes;
    ASSERT_EQ(1, Pins10Validate(bytes.data(), size));
    EXPECT_EQ(converted, bytes);
}

TEST(XPins10Readers, ConnectorElementsOfBothSizesAndAShortOne)
{
    const std::vector<tagPins10Connector> connectors = {SimPinsImage::Connector(1, 43, "HDMI In", 1, 1, 4, 5),
                                                        SimPinsImage::Connector(2, 48, "DP Out", 2, 0, 6, 7)};
    // An element of 52 bytes has every field, one of 48 ends before usDdcBusId and usHotPlugId,
    // and one of 44 lacks required fields as well. Validation passes for all three, since it does
    // not judge element sizes; the reader has to.
    for (uint16_t elementSize : {52, 48, 44})
    {
        SCOPED_TRACE(elementSize);
        SimPinsImage image;
        image.AddHeader("S", 0, "P").AddArray(ePins10TagConnector, connectors, elementSize).AddEnd();
        std::vector<uint8_t> bytes = image.Bytes();
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        ASSERT_EQ(1, Pins10Validate(bytes.data(), size));

        for (uint32_t i = 0; i < 2; ++i)
        {
            tagPins10Connector record = Zeroed<tagPins10Connector>();
            // Marker values for the two fields that a 48-byte element does not carry. They must
            // survive the read, which shows that the reader copies just what the element holds and
            // does not take bytes from the next element.
            record.usDdcBusId = 0xAAAA;
            record.usHotPlugId = 0xBBBB;
            int reports = Reports(
                [&] {
                    EXPECT_EQ(elementSize >= 48 ? 1 : 0,
                              XPins10Helper::GetPinsConnector(bytes.data(), size, i, &record));
                });
            EXPECT_EQ(elementSize >= 48 ? 0 : 1, reports);
            if (elementSize < 48)
                continue;
            EXPECT_EQ(connectors[i].usId, record.usId);
            EXPECT_EQ(connectors[i].usKind, record.usKind);
            EXPECT_STREQ(connectors[i].szName, record.szName);
            EXPECT_EQ(connectors[i].uiLinkFlags, record.uiLinkFlags);
            EXPECT_EQ(connectors[i].uiDdcFlags, record.uiDdcFlags);
            EXPECT_EQ(elementSize == 52 ? connectors[i].usDdcBusId : 0xAAAA, record.usDdcBusId);
            EXPECT_EQ(elementSize == 52 ? connectors[i].usHotPlugId : 0xBBBB, record.usHotPlugId);
        }
        // One past the last element ends an enumeration quietly.
        tagPins10Connector record = Zeroed<tagPins10Connector>();
        EXPECT_EQ(0, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetPinsConnector(bytes.data(), size, 2, &record)); }));
        EXPECT_EQ(0, XPins10Helper::GetPinsConnector(bytes.data(), size, 0, nullptr));
    }
}

TEST(XPins10Readers, ArraysMustFillTheirBlock)
{
    // Count 5 in a block holding 3 elements, and count 2 in a block of 3.
    for (uint16_t count : {5, 2, 0xFFFF})
    {
        SCOPED_TRACE(count);
        SimPinsImage image = BasicImage();
        // The element count follows the 4-byte block header, hence offset 4 into the block. Only
        // the count is changed, so the chain of blocks stays intact and validation still accepts
        // the image.
        image.PatchU16(image.BlockOffset(3) + 4, count);
        std::vector<uint8_t> bytes = image.Bytes();
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        ASSERT_EQ(1, Pins10Validate(bytes.data(), size));
        tagPins10MiscIo record = Zeroed<tagPins10MiscIo>();
        // Index 0 is refused although element 0 is present, and with count 2 the indices 3 and 4
        // give a report instead of a quiet end. The count is therefore checked against the block
        // before the index is looked at. With 0xFFFF elements, a total length kept in 16 bits
        // would wrap.
        for (uint32_t i : {0u, 3u, 4u})
            EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetPinsMiscIo(bytes.data(), size, i, &record)); }));
    }
}

TEST(XPins10Readers, ElementReadersRefuseAPlainBlockOfTheirKind)
{
    // The device tag without its array bit: a plain block would answer every
    // index, so an enumeration by id would never end.
    SimPinsImage image;
    image.AddHeader("S", 0, "P").AddBlock(ePins10TagDeviceI2c & 0x7FFF, std::vector<uint8_t>(60, 1)).AddEnd();
    std::vector<uint8_t> bytes = image.Bytes();
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    tagPins10DeviceI2c device = Zeroed<tagPins10DeviceI2c>();
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetPinsI2cDevice(bytes.data(), size, 5, &device)); }));
    // Exactly one report shows that the search by id stops at the first refusal and does not go on
    // to further indices.
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetPinsI2cDeviceById(bytes.data(), size, 3, &device)); }));
}

TEST(XPins10Readers, PlainBlocksIgnoreTheIndexAndGettersCheckTheirSizes)
{
    std::vector<uint8_t> bytes = BasicImage().Bytes();
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    tagPins10Cpu cpu = Zeroed<tagPins10Cpu>();
    ASSERT_EQ(1, XPins10Helper::GetCpuInfo(bytes.data(), size, &cpu));
    EXPECT_EQ(5, cpu.usFlags);
    EXPECT_EQ(6, cpu.aucMemSizeCodes[0]);
    uint32_t blockSize = 0;
    // A block without the array bit has one payload, so index 7 returns the same pointer as index
    // 0. The size is 8 because the 4-byte block header is not counted, and the second call shows
    // that the size pointer may be null.
    const unsigned char* payload = Pins10GetPinsBlockData(bytes.data(), size, ePins10TagCpu, 0, &blockSize);
    EXPECT_EQ(payload, Pins10GetPinsBlockData(bytes.data(), size, ePins10TagCpu, 7, nullptr));
    EXPECT_EQ(8u, blockSize);

    tagPins10MiscIo misc = Zeroed<tagPins10MiscIo>();
    ASSERT_EQ(1, XPins10Helper::GetPinsMiscIo(bytes.data(), size, 2, &misc));
    EXPECT_EQ(3, misc.usId);
    EXPECT_STREQ("FAN", misc.szName);
    EXPECT_EQ(2, misc.usOwner);

    // Absent blocks fail quietly; a null record is reported.
    tagPins10Clock clock;
    EXPECT_EQ(0, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetPinsClock(bytes.data(), size, &clock)); }));
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetCpuInfo(bytes.data(), size, nullptr)); }));
    uint32_t copied = 0;
    unsigned char record[8];
    // The CPU block is present, so the refusal comes from the zero size passed for the
    // destination, and it is reported like the null record above.
    EXPECT_EQ(
        1,
        Reports([&] { EXPECT_EQ(0, Pins10CopyBlockData(bytes.data(), size, ePins10TagCpu, 0, 0, &copied, record)); }));

    // A block shorter than its reader needs.
    SimPinsImage shortCpu;
    // The CPU block has 4 payload bytes where the record needs 8. The reader must refuse it with a
    // report, because copying a full record would run into the following block.
    shortCpu.AddHeader("S", 0, "P").AddBlock(ePins10TagCpu, {1, 0, 0, 0}).AddEnd();
    std::vector<uint8_t> shortBytes = shortCpu.Bytes();
    EXPECT_EQ(1, Reports(
                     [&] {
                         EXPECT_EQ(0, XPins10Helper::GetCpuInfo(shortBytes.data(),
                                                                static_cast<uint32_t>(shortBytes.size()), &cpu));
                     }));
}

TEST(XPins10Readers, MemoryLayoutsAndCalibration)
{
    // Layout 0x201 with 156 bytes is taken as it is, and 0x101 with 256 bytes is converted to
    // 0x201. Layout 0x101 with 200 bytes is too short, as the conversion reads up to byte 255, and
    // 0x301 is an unknown layout.
    struct SCase
    {
        uint32_t m_uiLayout;
        uint16_t m_usPayload;
        int m_iResult;
    } cases[] = {{0x201, 156, 1}, {0x101, 256, 1}, {0x101, 200, 0}, {0x301, 156, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_usPayload);
        SimPinsImage image;
        image.AddHeader("S", 0, "P").AddMemory({1, 2, 3, 4}, c.m_uiLayout, c.m_usPayload).AddEnd();
        std::vector<uint8_t> bytes = image.Bytes();
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        const unsigned char* block = bytes.data() + image.BlockOffset(1) + 4;
        tagPins10Mem_v2 memory = Zeroed<tagPins10Mem_v2>();
        int reports =
            Reports([&] { EXPECT_EQ(c.m_iResult, XPins10Helper::GetPinsMemoryConfig(bytes.data(), size, &memory)); });
        EXPECT_EQ(c.m_iResult ? 0 : 1, reports);
        if (!c.m_iResult)
            continue;
        EXPECT_EQ(0x201u, memory.uiLayout);
        const unsigned char* out = reinterpret_cast<const unsigned char*>(&memory);
        EXPECT_EQ(0, std::memcmp(out + 4, block + 4, 8));
        // The conversion closes two gaps. Source bytes 4-11 stay in place, 108-111 move to 12 and
        // 116-255 move to 16, while 12-107 and 112-115 are dropped. That fills the new record
        // exactly: 16 + 140 = 156 bytes.
        if (c.m_uiLayout == 0x101)
        {
            EXPECT_EQ(0, std::memcmp(out + 12, block + 108, 4));
            EXPECT_EQ(0, std::memcmp(out + 16, block + 116, 140));
        }
        else
        {
            EXPECT_EQ(0, std::memcmp(out, block, 156));
        }
    }

    tagPins10Calibrate_v1 good = Zeroed<tagPins10Calibrate_v1>();
    good.uiLayout = 0x101;
    good.ucFpgaPort = 2;
    // Two elements in one array differ only in their layout number. Reading the first works and
    // reading the second is refused, so the layout is checked per element and one bad element does
    // not spoil the others.
    tagPins10Calibrate_v1 bad = good;
    bad.uiLayout = 0x102;
    SimPinsImage image;
    image.AddHeader("S", 0, "P").AddArray(ePins10TagCalibrate, std::vector<tagPins10Calibrate_v1>{good, bad}).AddEnd();
    std::vector<uint8_t> bytes = image.Bytes();
    tagPins10Calibrate_v1 record = Zeroed<tagPins10Calibrate_v1>();
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(1, XPins10Helper::GetPinsCalibration(bytes.data(), size, 0, &record));
    EXPECT_EQ(2, record.ucFpgaPort);
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, XPins10Helper::GetPinsCalibration(bytes.data(), size, 1, &record)); }));
}

TEST(XPins10Readers, MemorySizeCodesAndDeviceById)
{
    // A code n from 1 to 10 stands for 16 << n megabytes: 1 gives 32, 6 gives 1024 and 10 gives
    // 16384. Codes 0, 11 and 255 add nothing. The first case is therefore 1024 + 1024 + 0 + 0 =
    // 2048.
    struct SCase
    {
        uint8_t m_aucCodes[4];
        uint32_t m_uiMB;
    } cases[] = {{{6, 6, 0, 11}, 2048}, {{1, 0, 0, 0}, 32}, {{10, 0, 0, 0}, 16384}, {{0, 11, 255, 0}, 0}};
    for (const SCase& c : cases)
        EXPECT_EQ(c.m_uiMB, XPins10Helper::CalcMemorySizeInMB(c.m_aucCodes));

    SimPinsImage image;
    image.AddHeader("S", 0, "P")
        .AddArray(ePins10TagDeviceI2c,
                  std::vector<tagPins10DeviceI2c>{SimPinsImage::DeviceI2c(4, 7, "ADV7619", 1, 0x98),
                                                  SimPinsImage::DeviceI2c(9, 5, "FPGA", 2, 0x40)})
        .AddEnd();
    std::vector<uint8_t> bytes = image.Bytes();
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    tagPins10DeviceI2c device = Zeroed<tagPins10DeviceI2c>();
    EXPECT_EQ(1, XPins10Helper::GetPinsI2cDeviceById(bytes.data(), size, 9, &device));
    EXPECT_STREQ("FPGA", device.szName);
    // The value 5 occurs in the second device, but as its second argument and not as its id, so
    // the search must not match it. The end of the array then ends the search with 0.
    EXPECT_EQ(0, XPins10Helper::GetPinsI2cDeviceById(bytes.data(), size, 5, &device));
    EXPECT_EQ(0, XPins10Helper::GetPinsI2cDeviceById(bytes.data(), size, 9, nullptr));
}

// The tags of an image's blocks in order (the image must be well formed).
std::vector<uint16_t> Tags(const unsigned char* image, uint32_t size)
{
    std::vector<uint16_t> tags;
    const unsigned char* header = image;
    while (header != nullptr)
    {
        tags.push_back(static_cast<uint16_t>(header[0] | (header[1] << 8)));
        // The step returns null after the last block, and the tag is stored before stepping, so
        // the end block is part of the result.
        header = Pins10NextBlockHeader(header, image + size);
    }
    return tags;
}

TEST(XPins10Combine, MergeKeepsTheFirstImagesBlocksAndAddsMissingOnes)
{
    SimPinsImage flash;
    flash.AddHeader("FLASH", 1, "Flash").AddCpu(1, {6}).AddEnd();
    SimPinsImage table;
    table.AddHeader("TABLE", 2, "Table").AddClock(0x77).AddCpu(3, {7}).AddFactoryOptions(2).AddEnd();
    std::vector<uint8_t> a = flash.Bytes();
    std::vector<uint8_t> b = table.Bytes();

    unsigned char* out = nullptr;
    uint32_t outSize = 0;
    ASSERT_EQ(1, XPins10Helper::MergePinsData(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                                              static_cast<uint32_t>(b.size()), out, outSize));
    // The clock block adds 4 + 156 = 160 bytes and the factory options 4 + 4 = 8. The second
    // image's CPU block adds nothing because the first image has one, and the new blocks go in
    // ahead of the one end block.
    EXPECT_EQ(a.size() + 160 + 8, outSize);
    EXPECT_EQ((std::vector<uint16_t>{ePins10TagHeader, ePins10TagCpu, ePins10TagClock, ePins10TagFactoryOptions,
                                     ePins10TagEnd}),
              Tags(out, outSize));
    tagPins10Header header = Zeroed<tagPins10Header>();
    ASSERT_EQ(1, XPins10Helper::GetPinsHeader(out, outSize, &header));
    EXPECT_STREQ("FLASH", header.szSerialNumber);
    tagPins10Cpu cpu = Zeroed<tagPins10Cpu>();
    ASSERT_EQ(1, XPins10Helper::GetCpuInfo(out, outSize, &cpu));
    EXPECT_EQ(1, cpu.usFlags);
    tagPins10Clock clock;
    ASSERT_EQ(1, XPins10Helper::GetPinsClock(out, outSize, &clock));
    // Byte 155 is the last of the clock payload, so this shows that the added block was copied to
    // its full length.
    EXPECT_EQ(0x77, clock.aucData[155]);
    delete[] out;

    // With a copy of itself: the same blocks and a fresh end block.
    std::vector<uint8_t> copy = a;
    // The merge allocates the result and the caller frees it with delete[]. The pointer is cleared
    // here because the old block is already gone.
    out = nullptr;
    ASSERT_EQ(1, XPins10Helper::MergePinsData(a.data(), static_cast<uint32_t>(a.size()), copy.data(),
                                              static_cast<uint32_t>(copy.size()), out, outSize));
    ASSERT_EQ(a.size(), outSize);
    EXPECT_EQ(a, std::vector<uint8_t>(out, out + outSize));
    delete[] out;
}

TEST(XPins10Combine, MergeOfAnImageWithTrailingBytesStaysInsideTheResult)
{
    // The first image's chain ends well before its size.
    SimPinsImage flash;
    // The 64 bytes after the end block count towards the image size but not towards its chain. The
    // merge must place new blocks where the chain ends; appending them after the full size would
    // leave the filler between blocks.
    flash.AddHeader("FLASH", 1, "Flash").AddEnd().AddRaw(std::vector<uint8_t>(64, 0xFF));
    SimPinsImage table;
    table.AddHeader("TABLE", 2, "Table").AddClock().AddEnd();
    std::vector<uint8_t> a = flash.Bytes();
    std::vector<uint8_t> b = table.Bytes();
    unsigned char* out = nullptr;
    uint32_t outSize = 0;
    ASSERT_EQ(1, XPins10Helper::MergePinsData(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                                              static_cast<uint32_t>(b.size()), out, outSize));
    EXPECT_EQ(1, Pins10Validate(out, outSize));
    delete[] out;
}

TEST(XPins10Combine, AddConcatenatesArraysAndRefusesWhatCannotBeCombined)
{
    SimPinsImage first;
    first.AddHeader("FIRST", 1, "First")
        .AddArray(ePins10TagMiscIo,
                  std::vector<tagPins10MiscIo>{SimPinsImage::MiscIo(1, 1, "A", 1), SimPinsImage::MiscIo(2, 1, "B", 2),
                                               SimPinsImage::MiscIo(3, 1, "C", 3)})
        .AddCpu(1, {6})
        .AddEnd();
    SimPinsImage second;
    second.AddHeader("SECOND", 2, "Second")
        .AddArray(ePins10TagMiscIo,
                  std::vector<tagPins10MiscIo>{SimPinsImage::MiscIo(4, 1, "D", 4), SimPinsImage::MiscIo(5, 1, "E", 5)})
        .AddClock()
        .AddEnd();
    std::vector<uint8_t> a = first.Bytes();
    std::vector<uint8_t> b = second.Bytes();
    unsigned char* out = nullptr;
    uint32_t outSize = 0;
    ASSERT_EQ(1, XPins10Helper::AddPinsData(a.data(), static_cast<uint32_t>(a.size()), b.data(),
                                            static_cast<uint32_t>(b.size()), out, outSize));
    EXPECT_EQ(1, Pins10Validate(out, outSize));
    // The MiscIo arrays of both images become one block of 3 + 2 elements at the first image's
    // place. Blocks that just one image has are carried over, and the header is the first image's.
    EXPECT_EQ(
        (std::vector<uint16_t>{ePins10TagHeader, ePins10TagMiscIo, ePins10TagCpu, ePins10TagClock, ePins10TagEnd}),
        Tags(out, outSize));
    const char* names[] = {"A", "B", "C", "D", "E"};
    for (uint32_t i = 0; i < 5; ++i)
    {
        tagPins10MiscIo misc = Zeroed<tagPins10MiscIo>();
        ASSERT_EQ(1, XPins10Helper::GetPinsMiscIo(out, outSize, i, &misc));
        EXPECT_STREQ(names[i], misc.szName);
    }
    tagPins10MiscIo misc = Zeroed<tagPins10MiscIo>();
    EXPECT_EQ(0, XPins10Helper::GetPinsMiscIo(out, outSize, 5, &misc));
    tagPins10Header header = Zeroed<tagPins10Header>();
    XPins10Helper::GetPinsHeader(out, outSize, &header);
    EXPECT_STREQ("FIRST", header.szSerialNumber);
    delete[] out;

    struct SCase
    {
        const char* m_szLabel;
        SimPinsImage m_oSecond;
    };
    SimPinsImage bothClock;
    // Both images now have a plain CPU block. Plain blocks have no elements to join, so adding is
    // refused, whereas a merge would keep the first one.
    bothClock.AddHeader("S", 0, "P").AddCpu(2, {1}).AddEnd();
    SimPinsImage otherElementSize;
    // Elements of 36 bytes do not match the element size in the first image. One array has one
    // element size, so the two cannot be joined.
    otherElementSize.AddHeader("S", 0, "P")
        .AddArray(ePins10TagMiscIo, std::vector<tagPins10MiscIo>{SimPinsImage::MiscIo(9, 1, "Z", 9)}, 36)
        .AddEnd();
    for (SimPinsImage* refused : {&bothClock, &otherElementSize})
    {
        std::vector<uint8_t> c = refused->Bytes();
        out = nullptr;
        // Marker value: a refused add must leave both output arguments as they were.
        outSize = 77;
        EXPECT_EQ(1, Reports(
                         [&]
                         {
                             EXPECT_EQ(0,
                                       XPins10Helper::AddPinsData(a.data(), static_cast<uint32_t>(a.size()), c.data(),
                                                                  static_cast<uint32_t>(c.size()), out, outSize));
                         }));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(77u, outSize);
    }

    // An invalid image is refused before anything is allocated.
    std::vector<uint8_t> broken(b.begin(), b.end() - 8);
    EXPECT_GE(Reports(
                  [&]
                  {
                      EXPECT_EQ(0,
                                XPins10Helper::MergePinsData(a.data(), static_cast<uint32_t>(a.size()), broken.data(),
                                                             static_cast<uint32_t>(broken.size()), out, outSize));
                  }),
              1);
    EXPECT_EQ(nullptr, out);
}

class XPins10FlashTest : public testing::Test
{
protected:
    XPins10FlashTest() : m_oFlash(0x800000, 0xEF, 0x16) {}

    // Puts the image at start and stores that offset, low byte first, at sc_uiPinsOffsetAddress.
    // For 0x100 the two bytes are 0x00 and 0x01. Only 16 bits are stored, so start must stay below
    // 0x10000.
    static void Place(SimNorFlash& flash, uint32_t start, const std::vector<uint8_t>& image)
    {
        flash.Load(XPins10Helper::sc_uiPinsOffsetAddress,
                   {static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8)});
        flash.Load(start, image);
    }

    SimNorFlash m_oFlash;
};

TEST_F(XPins10FlashTest, ReadsAValidImageBack)
{
    std::vector<uint8_t> image = BasicImage().Bytes();
    Place(m_oFlash, 0x100, image);
    unsigned char* read = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(1, XPins10Helper::ReadEepromPins(m_oFlash, read, size));
    // The flash is far larger than the image and stores no total length at the start offset, so a
    // matching size shows that the reader followed the chain to the end block.
    ASSERT_EQ(image.size(), size);
    EXPECT_EQ(image, std::vector<uint8_t>(read, read + size));
    delete[] read;

    uint32_t offset = 0;
    EXPECT_EQ(1, XPins10Helper::FindPinsOffset(m_oFlash, offset));
    EXPECT_EQ(0x100u, offset);
}

TEST_F(XPins10FlashTest, RefusedFlashContents)
{
    struct SCase
    {
        const char* m_szLabel;
        uint32_t m_uiStart;
        std::vector<uint8_t> m_aucImage;
        int m_iReports;
    };
    std::vector<SCase> cases;
    {
        // Blocks reach offset 8025 before the end block.
        SimPinsImage image;
        image.AddHeader("S", 0, "P").AddBlock(0x0101, std::vector<uint8_t>(8024 - 56 - 4 - 0x40 + 4, 0)).AddEnd();
        cases.push_back({"chain past the flash bound", 0x40, image.Bytes(), 1});
    }
    {
        SimPinsImage image = BasicImage();
        image.PatchU16(image.BlockOffset(2) + 2, 0xFFFF);
        cases.push_back({"block of size 0xFFFF", 0x100, image.Bytes(), 1});
    }
    {
        SimPinsImage image = BasicImage();
        // A size of 0 would leave the walk on the same block forever, so it has to be refused
        // before stepping on.
        image.PatchU16(image.BlockOffset(2) + 2, 0);
        cases.push_back({"block of size 0", 0x100, image.Bytes(), 1});
    }
    {
        SimPinsImage image = BasicImage();
        // A flash without a header at the start offset is an ordinary finding and gives no report,
        // unlike the damaged chains above.
        image.PatchU16(0, ePins10TagCpu);
        cases.push_back({"no header at the start offset", 0x100, image.Bytes(), 0});
    }
    {
        SimPinsImage image = BasicImage();
        image.PatchU16(image.BlockOffset(2) + 2, 6);
        cases.push_back({"image that does not validate", 0x100, image.Bytes(), -1});
    }
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szLabel);
        // A new flash for each case, so that bytes of a longer earlier image cannot complete a
        // damaged one.
        SimNorFlash flash(0x800000, 0xEF, 0x16);
        Place(flash, c.m_uiStart, c.m_aucImage);
        unsigned char* read = nullptr;
        // A nonzero start value shows that a failed read sets the size to 0. This differs from
        // AddPinsData, which leaves its outputs alone on refusal.
        uint32_t size = 5;
        int reports = Reports([&] { EXPECT_EQ(0, XPins10Helper::ReadEepromPins(flash, read, size)); });
        if (c.m_iReports < 0)
            EXPECT_GE(reports, 1);
        else
            EXPECT_EQ(c.m_iReports, reports);
        EXPECT_EQ(nullptr, read);
        EXPECT_EQ(0u, size);
    }
}

TEST_F(XPins10FlashTest, UnknownPartGivesNoImage)
{
    SimNorFlash unknown(0x40000, 0xC2, 0x20);
    unsigned char* read = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(0, XPins10Helper::ReadEepromPins(unknown, read, size)); }));
    EXPECT_EQ(nullptr, read);
}


} // namespace XPins10Tests
