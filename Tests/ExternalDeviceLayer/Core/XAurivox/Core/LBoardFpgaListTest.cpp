// The board's FPGA list: empty on a board without FPGAs or EDID
// microcontroller; the EDID microcontroller found by its signature on a bus;
// on the carrier, the base board's FPGA answering on the PMBUS; and the
// board temperature read from the carrier's PMBUS sensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LBoardBusFixture.h"
#include "SimEdidMicroController.h"
#include "XDevFpga.h"

namespace
{
struct LBoardFpgaListTest : LBoardBusFixture
{
    static tagLBoard_FpgaInfo Entry()
    {
        tagLBoard_FpgaInfo info;
        std::memset(&info, 0xEE, sizeof(info));
        info.uiSize = sizeof(info);
        return info;
    }

    // The entry at index asked with records shorter than the whole: every
    // call answers 0 and writes no byte past the size the caller gave; the
    // bus index (bytes 72-75) only when the record reaches it.
    void ExpectNothingWrittenPastTheSize(LDEVICE_OBJECT* device, uint32_t index)
    {
        tagLBoard_FpgaInfo whole = Entry();
        ASSERT_EQ(LStatus_OK, LBoard_GetFpgaInfo(device, index, &whole));
        const uint32_t sizes[] = {4, 20, 72, 75, 76, 80, 84};
        for (uint32_t size : sizes)
        {
            SCOPED_TRACE(size);
            alignas(tagLBoard_FpgaInfo) uint8_t bytes[sizeof(tagLBoard_FpgaInfo) + 16];
            std::memset(bytes, 0xEE, sizeof(bytes));
            std::memcpy(bytes, &size, sizeof(size));
            tagLBoard_FpgaInfo* info = reinterpret_cast<tagLBoard_FpgaInfo*>(bytes);
            EXPECT_EQ(LStatus_OK, LBoard_GetFpgaInfo(device, index, info));
            EXPECT_EQ(size, info->uiSize);
            EXPECT_EQ(std::vector<uint8_t>(sizeof(bytes) - size, 0xEE),
                      std::vector<uint8_t>(bytes + size, bytes + sizeof(bytes)));
            // Below the size: the bytes of the whole entry.
            const uint8_t* expected = reinterpret_cast<const uint8_t*>(&whole);
            EXPECT_EQ(std::vector<uint8_t>(expected + sizeof(uint32_t), expected + size),
                      std::vector<uint8_t>(bytes + sizeof(uint32_t), bytes + size));
        }
    }
};

TEST_F(LBoardFpgaListTest, NoFpgaNoMicroController)
{
    LDEVICE_OBJECT* device = LoadBusBoard();
    ASSERT_NE(nullptr, device);
    uint32_t count = 7;
    EXPECT_EQ(LStatus_OK, LBoard_GetFpgaCount(device, &count));
    EXPECT_EQ(0u, count);
    tagLBoard_FpgaInfo info = Entry();
    EXPECT_EQ(LStatus_FAIL, LBoard_GetFpgaInfo(device, 0, &info));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetFpgaInfo(device, 0, nullptr));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetFpgaCount(nullptr, &count));
}

TEST_F(LBoardFpgaListTest, EdidMicroControllerFoundBySignature)
{
    SimEdidMicroController mc;
    mc.SetBuild({0x02, 0x01, 0x05, 0x00});
    LDEVICE_OBJECT* device =
        LoadBoard(BusProfile().WithDevice("I2C0", [&mc](SimI2cBus& bus) {
            mc.Attach(bus, 0x60);
            return std::shared_ptr<void>();
        }));
    ASSERT_NE(nullptr, device);
    uint32_t count = 0;
    EXPECT_EQ(LStatus_OK, LBoard_GetFpgaCount(device, &count));
    EXPECT_EQ(1u, count);
    tagLBoard_FpgaInfo info = Entry();
    ASSERT_EQ(LStatus_OK, LBoard_GetFpgaInfo(device, 0, &info));
    EXPECT_STREQ("EDID MC:", info.szName);
    EXPECT_EQ(sc_uiHwBus, info.uiI2cBusIndex);
    EXPECT_EQ(0x60u, info.uiI2cAddress);
    EXPECT_EQ(2, info.ucFirmwareMajor);
    EXPECT_EQ(1, info.ucFirmwareMinor);
    EXPECT_EQ(5, info.uwFirmwareBuild);
    // Past the end: -1, after the probe has filled the entry again.
    info = Entry();
    EXPECT_EQ(LStatus_FAIL, LBoard_GetFpgaInfo(device, 1, &info));
    EXPECT_STREQ("EDID MC:", info.szName);
    // Every probed session was closed: the buses are free.
    for (uint32_t bus = 0; bus < 2; ++bus)
        EXPECT_EQ(0, Context().GetI2cBus(bus)->GetOpenCount());
    ExpectNothingWrittenPastTheSize(device, 0);
}

TEST_F(LBoardFpgaListTest, CarrierBaseEntryFromThePmbus)
{
    SimBaseBoardFpga& fpga = m_poModels->m_oBaseFpga;
    fpga.SetId(0x12345678);
    fpga.SetVersion(0x01020304);
    LDEVICE_OBJECT* device = LoadBoard(SSimKv5BoardProfile::Carrier().WithDevice("PMBUS", [&fpga](SimI2cBus& bus) {
        bus.Attach(SimBaseBoardFpga::sc_ucAddress, fpga);
        return std::shared_ptr<void>();
    }));
    ASSERT_NE(nullptr, device);
    const int pmbus = GetI2cBusByName(device, "PMBUS");
    ASSERT_LE(0, pmbus);
    uint32_t count = 0;
    EXPECT_EQ(LStatus_OK, LBoard_GetFpgaCount(device, &count));
    EXPECT_EQ(1u, count);

    // Id halves most significant byte first; major, minor and build from
    // bytes 3, 2 and 1 of the version; the id read retried once.
    fpga.NackNextAddresses(1);
    tagLBoard_FpgaInfo info = Entry();
    ASSERT_EQ(LStatus_OK, LBoard_GetFpgaInfo(device, 0, &info));
    EXPECT_EQ(84u, info.uiSize);
    EXPECT_STREQ("FPGA Base", info.szName);
    EXPECT_EQ(0x1234, info.uwDeviceId);
    EXPECT_EQ(0x5678, info.uwVendorId);
    EXPECT_EQ(static_cast<uint32_t>(pmbus), info.uiI2cBusIndex);
    EXPECT_EQ(0x8Cu, info.uiI2cAddress);
    EXPECT_EQ(0x04, info.ucFirmwareMajor);
    EXPECT_EQ(0x03, info.ucFirmwareMinor);
    EXPECT_EQ(0x02, info.uwFirmwareBuild);
    info = Entry();
    EXPECT_EQ(LStatus_FAIL, LBoard_GetFpgaInfo(device, 1, &info));
    ExpectNothingWrittenPastTheSize(device, 0);

    // Without the responder the entry cannot be built.
    fpga.SetAbsent(true);
    info = Entry();
    EXPECT_EQ(LStatus_FAIL, LBoard_GetFpgaInfo(device, 0, &info));
}

TEST_F(LBoardFpgaListTest, CarrierTemperatureFromThePmbusSensor)
{
    SimTemperatureSensor& sensor = m_poModels->m_oSensor;
    sensor.SetReading(0xFF, 0xF0);
    LDEVICE_OBJECT* device = LoadBoard(SSimKv5BoardProfile::Carrier().WithDevice("PMBUS", [&sensor](SimI2cBus& bus) {
        bus.Attach(SimTemperatureSensor::sc_ucAddress, sensor);
        return std::shared_ptr<void>();
    }));
    ASSERT_NE(nullptr, device);
    uint32_t kelvin = 0;
    EXPECT_EQ(LStatus_OK, LBoard_CustomCall(device, 0, nullptr, 0, &kelvin, 4));
    EXPECT_EQ(27309u, kelvin);
}
TEST_F(LBoardFpgaListTest, BrisaInFpgasAndStatusText)
{
    LDEVICE_OBJECT* device = LoadBoard(SSimKv5BoardProfile::BrisaIn());
    ASSERT_NE(nullptr, device);
    uint32_t count = 0;
    EXPECT_EQ(LStatus_OK, LBoard_GetFpgaCount(device, &count));
    EXPECT_EQ(2u, count);
    for (uint32_t index = 0; index < 2; ++index)
    {
        SCOPED_TRACE(index);
        tagLBoard_FpgaInfo info = Entry();
        ASSERT_EQ(LStatus_OK, LBoard_GetFpgaInfo(device, index, &info));
        XDevFpga* fpga = static_cast<XDevFpga*>(Context().GetXDevice(XDev::eTypeFpga, index));
        ASSERT_NE(nullptr, fpga);
        EXPECT_STREQ(static_cast<const char*>(fpga->GetName()), info.szName);
        EXPECT_EQ(static_cast<uint32_t>(GetI2cBusByName(device, fpga->GetI2cBus().GetName())), info.uiI2cBusIndex);
        EXPECT_EQ(0xD0u, info.uiI2cAddress);
    }
    tagLBoard_FpgaInfo info = Entry();
    EXPECT_EQ(LStatus_FAIL, LBoard_GetFpgaInfo(device, 2, &info));
    ExpectNothingWrittenPastTheSize(device, 1);

    // One line per FPGA in the first half: name, FPGA and bridge versions.
    std::vector<char> text(8192, 'x');
    ASSERT_EQ(LStatus_OK, LBoard_CustomCall(device, 6, nullptr, 0, text.data(), 8192));
    std::string expected;
    for (uint32_t index = 0; index < 2; ++index)
    {
        XDevFpga* fpga = static_cast<XDevFpga*>(Context().GetXDevice(XDev::eTypeFpga, index));
        expected += std::string(fpga->GetName()) + " - [FPGA : " + std::string(fpga->GetVersionStr()) +
                    "] - [Bridge : " + std::string(fpga->GetBridgeVersionStr()) + "]\n";
    }
    EXPECT_EQ(expected, std::string(text.data()));
    // The state text in the second half is zero-terminated within it.
    EXPECT_NE(text.end(), std::find(text.begin() + 4096, text.end(), '\0'));
}
} // namespace
