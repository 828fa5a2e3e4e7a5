// The board functions the tools read a board through: its information record
// (size-prefixed copy, the PCIe link from the configuration space) and the
// initialisation's argument checks.
#include <gtest/gtest.h>

#include <cstring>

#include "AurivoxBoardFixture.h"
#include "LBoard.h"
#include "SimPci.h"

namespace
{
struct LBoardInformationTest : AurivoxBoardFixture
{
};

TEST_F(LBoardInformationTest, RecordAndLink)
{
    AddBoard(SSimKv5BoardProfile::DefaultPins());
    ASSERT_EQ(LStatus_OK, Load());
    LDEVICE_OBJECT* device = Aurivox_GetDevice(0);
    ASSERT_NE(nullptr, device);
    // Link status word: speed 3 (bits 16-19), width 8 lanes (bits 20-25).
    SimPci_GetFunction(SSimKv5BoardProfile::DefaultPins().GetPciHandle())->SetDword(0x70, 8u << 20 | 3u << 16 | 0x0040);

    tagLBoard_Info info;
    memset(&info, 0xEE, sizeof(info));
    info.uiSize = sizeof(info);
    ASSERT_EQ(LStatus_OK, LBoard_GetBoardInformation(device, &info));
    EXPECT_EQ(344u, info.uiSize);
    EXPECT_EQ(0x0553, info.usPciDeviceId);
    EXPECT_EQ(1u, info.uiPciBusNumber);
    EXPECT_EQ(0u, info.uiPciDeviceNumber);
    EXPECT_EQ(0u, info.uiPciFunctionNumber);
    EXPECT_EQ(8, info.usPCIeLinkWidth);
    EXPECT_EQ(3, info.usPCIeLinkSpeed);

    // A shorter size copies that much and nothing past it.
    memset(&info, 0xEE, sizeof(info));
    info.uiSize = 20;
    ASSERT_EQ(LStatus_OK, LBoard_GetBoardInformation(device, &info));
    EXPECT_EQ(20u, info.uiSize);
    EXPECT_EQ(0x0553, info.usPciDeviceId);
    EXPECT_EQ(static_cast<char>(0xEE), info.szProductName[0]);
    EXPECT_EQ(0xEEEE, info.usPCIeLinkWidth);
    EXPECT_EQ(0xEEEE, info.usPCIeLinkSpeed);

    for (uint32_t size : {0u, 345u})
    {
        SCOPED_TRACE(size);
        info.uiSize = size;
        EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetBoardInformation(device, &info));
    }
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetBoardInformation(device, nullptr));
}

TEST_F(LBoardInformationTest, NoDevice)
{
    tagLBoard_Info info = {};
    info.uiSize = sizeof(info);
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_GetBoardInformation(nullptr, &info));
    EXPECT_EQ(LStatus_INVALID_PARAM, LBoard_Initialize(nullptr));
}
} // namespace
