// The built-in tables under a flash description and the carrier's stored
// image: merge keeps what the flash gives and takes the rest from the table;
// a slot's Pell extension and the virtual output are added to the carrier's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Kv5BuiltInPins.h"
#include "Kv5CmPins.h"
#include "SimPinsImage.h"
#include "VlnPciIds.h"
#include "XKv5DefaultPins.h"
#include "XPins10Helper.h"

namespace
{

// Returns a copy of the built-in image, so a test can change it in place, as AdjustExtParFile does
// below, without altering the shared table.
std::vector<unsigned char> TableImage(const SKv5PinsTable& table)
{
    uint32_t size = 0;
    const unsigned char* image = Kv5BuiltInPinsImage(table, &size);
    return std::vector<unsigned char>(image, image + size);
}

// Result of one of XPins10Helper's merges, copied out and freed.
template <class F> std::vector<unsigned char> Merged(F merge)
{
    // The merge hands over an array that the caller must release with delete[]. Should it fail and
    // leave both values alone, the vector is built from an empty range and deleting null does
    // nothing. EXPECT is used because ASSERT cannot return from a function that has a result.
    unsigned char* out = nullptr;
    uint32_t outSize = 0;
    EXPECT_NE(merge(out, outSize), 0);
    std::vector<unsigned char> image(out, out + outSize);
    delete[] out;
    return image;
}

uint32_t Size(const std::vector<unsigned char>& image)
{
    return static_cast<uint32_t>(image.size());
}

// The flash image holds just a header and a memory block. Serial number and memory codes must
// therefore come from the flash, while the I2C devices can come from the table alone.
TEST(XKv5PinsMergeTest, FlashBlocksStayAndTheTableFillsTheRest)
{
    SimPinsImage flash;
    flash.AddHeader("SN4711", 5318u << 16 | 2u << 8, "Flash board").AddMemory({7, 7, 0, 0}).AddEnd();
    std::vector<unsigned char> first = flash.Bytes();

    // The subsystem id sits in the high half and the vendor id in the low half of the lookup key.
    const uint32_t subsys = 0x00C0u << 16 | VLN_PCI_VENDOR_ID;
    tagPins10Header header = {};
    // The header is read first because its PCB number takes part in choosing the default table.
    // Size and content are then asked for with the same key, so that they describe the same table.
    ASSERT_NE(XPins10Helper::GetPinsHeader(first.data(), Size(first), &header), 0);
    const uint32_t tableSize = XKv5DefaultPins::GetDefaultPinsSize(subsys, &header.uiPcbNumber);
    // Two calls supply the two ends of the copied range, which works because the same key has to
    // yield the same address both times.
    std::vector<unsigned char> second(XKv5DefaultPins::GetPinsContent(subsys, &header.uiPcbNumber),
                                      XKv5DefaultPins::GetPinsContent(subsys, &header.uiPcbNumber) + tableSize);

    const std::vector<unsigned char> merged = Merged([&](unsigned char*& out, uint32_t& outSize) {
        return XPins10Helper::MergePinsData(first.data(), Size(first), second.data(), Size(second), out, outSize);
    });
    tagPins10Mem_v2 memory = {};
    ASSERT_NE(XPins10Helper::GetPinsMemoryConfig(merged.data(), Size(merged), &memory), 0);
    EXPECT_EQ(memory.aucMemSizeCodes[0], 7);
    ASSERT_NE(XPins10Helper::GetPinsHeader(merged.data(), Size(merged), &header), 0);
    EXPECT_STREQ(header.szSerialNumber, "SN4711");
    int devices = 0;
    tagPins10DeviceI2c device = {};
    // The index rises until a lookup fails, so it ends as the number of devices. The flash has
    // none, hence the 15 counted are the table's.
    while (XPins10Helper::GetPinsI2cDevice(merged.data(), Size(merged), static_cast<uint32_t>(devices), &device))
        ++devices;
    EXPECT_EQ(devices, 15);
    tagPins10DeviceI2c first0 = {};
    ASSERT_NE(XPins10Helper::GetPinsI2cDevice(merged.data(), Size(merged), 0, &first0), 0);
    EXPECT_STREQ(first0.szName, "FPGA_TORVEL0");
}

// Builds the stored image in two steps: the extension of slot 2 is added to the carrier's table,
// then the virtual output is added to that result. Each step works on a fresh copy made by Merged.
TEST(XKv5PinsMergeTest, CarrierTakesASlotsExtensionAndTheVirtualOutput)
{
    std::vector<unsigned char> carrier = TableImage(Kv5CmPins::msc_oPins);
    tagPins10DeviceI2c slot = {};
    // Device index 1 is the second slot; the name check guards against a reordered carrier table,
    // which would adapt the extension to the wrong slot.
    ASSERT_NE(XPins10Helper::GetPinsI2cDevice(carrier.data(), Size(carrier), 1, &slot), 0);
    ASSERT_STREQ(slot.szName, "Add-in slot2");
    std::vector<unsigned char> extension = TableImage(PellHdmiInPins::msc_oPins);
    // The extension has to be adapted before it is added. This call rewrites ids, names and ports
    // in the buffer, which is why the receiver is found below as id 103 with the slot's name in
    // front of its own.
    ASSERT_EQ(Kv5CmPins::AdjustExtParFile(slot, Size(extension), extension.data()), 1);

    std::vector<unsigned char> stored = Merged([&](unsigned char*& out, uint32_t& outSize) {
        return XPins10Helper::AddPinsData(carrier.data(), Size(carrier), extension.data(), Size(extension), out,
                                          outSize);
    });
    tagPins10DeviceI2c receiver = {};
    ASSERT_NE(XPins10Helper::GetPinsI2cDeviceById(stored.data(), Size(stored), 103, &receiver), 0);
    EXPECT_STREQ(receiver.szName, "Add-in slot2 HDMI Receiver 1");
    tagPins10Calibrate_v1 calibration = {};
    ASSERT_NE(XPins10Helper::GetPinsCalibration(stored.data(), Size(stored), 0, &calibration), 0);
    EXPECT_EQ(calibration.ucFpgaPort, 3);
    // Index 0 exists and index 1 does not, so the stored image carries exactly one calibration
    // record, the one with port 3.
    EXPECT_EQ(XPins10Helper::GetPinsCalibration(stored.data(), Size(stored), 1, &calibration), 0);

    std::vector<unsigned char> virtualOutput = TableImage(DefaultPins::msc_oVirtualOutput);
    const std::vector<unsigned char> withOutput = Merged([&](unsigned char*& out, uint32_t& outSize) {
        return XPins10Helper::AddPinsData(stored.data(), Size(stored), virtualOutput.data(), Size(virtualOutput), out,
                                          outSize);
    });
    tagPins10Connector connector = {};
    tagPins10Maps map = {};
    bool foundConnector = false;
    // The record is overwritten on each pass, so the match is collected in a flag; the search does
    // not depend on where the added connector lands.
    for (uint32_t i = 0; XPins10Helper::GetPinsConnector(withOutput.data(), Size(withOutput), i, &connector); ++i)
        foundConnector = foundConnector || std::string(connector.szName) == "Virtual VideoOut connector";
    EXPECT_TRUE(foundConnector);
    bool foundMap = false;
    for (uint32_t i = 0; XPins10Helper::GetPinsMap(withOutput.data(), Size(withOutput), i, &map); ++i)
        foundMap = foundMap || map.usKind == 18;
    EXPECT_TRUE(foundMap);
}

} // namespace
