// Connectors of whole simulated boards through the board interface: the
// carrier's virtual output connector, the BrisaIn inputs' fall-back on the
// EDID EEPROMs behind their FPGAs, and the hot-plug wait refusing the
// handles of another kind.
#include <gtest/gtest.h>

#include <string>

#include "LBoardBusFixture.h"
#include "XBoard.h"
#include "XConnector.h"
#include "XI2cEdidEeprom.h"

namespace
{
struct LBoardConnectorBoardTest : LBoardBusFixture
{
    tagLBoard_ConnectorInfo Info(uint32_t index)
    {
        tagLBoard_ConnectorInfo info{};
        info.uiSize = sizeof(info);
        EXPECT_EQ(LStatus_OK, LBoard_GetConnectorInfo(m_poDevice, index, &info));
        return info;
    }
};

TEST_F(LBoardConnectorBoardTest, CarrierWithEmptySlotsHasOnlyTheVirtualOutputConnector)
{
    ASSERT_NE(nullptr, LoadBoard(SSimKv5BoardProfile::Carrier().WithCoreInitialisation()));
    uint32_t count = 0;
    ASSERT_EQ(LStatus_OK, LBoard_GetConnectorCount(m_poDevice, &count));
    ASSERT_EQ(1u, count);
    const tagLBoard_ConnectorInfo info = Info(0);
    EXPECT_STREQ("Virtual VideoOut connector", info.szName);
    EXPECT_EQ(0x02, info.ucLinkFlags); // video output only
    EXPECT_EQ(0u, info.uiVideoOutIndex); // the dummy output, the board's only one

    XConnector* connector = Context().m_poBoard->GetConnector(0);
    ASSERT_NE(nullptr, connector);
    EXPECT_EQ(nullptr, connector->m_poDdcBus);
    EXPECT_EQ(nullptr, connector->m_poHotPlug);
}

TEST_F(LBoardConnectorBoardTest, BrisaInInputsFallBackOnTheEepromsBehindTheirFpgas)
{
    // The fall-back's message is checked where the builder runs alone; a
    // loaded board's debug channel keeps its own level.
    LDEVICE_OBJECT* device = LoadBoard(SSimKv5BoardProfile::BrisaIn());
    ASSERT_NE(nullptr, device);

    uint32_t count = 0;
    ASSERT_EQ(LStatus_OK, LBoard_GetConnectorCount(device, &count));
    ASSERT_EQ(4u, count);
    // Connector ids 1 to 4: the EEPROM at 0xA6 on the FPGA side of the first
    // FPGA (ids 1, 2) or the second (ids 3, 4), bit index 0 or 1.
    const char* const buses[] = {"DDC_FPGA0_I2C_0", "DDC_FPGA0_I2C_0", "DDC_FPGA1_I2C_0", "DDC_FPGA1_I2C_0"};
    for (uint32_t index = 0; index < count; ++index)
    {
        SCOPED_TRACE(index);
        const tagLBoard_ConnectorInfo info = Info(index);
        EXPECT_EQ("HDMI" + std::to_string(index + 1), std::string(info.szName));
        EXPECT_EQ(0x01, info.ucLinkFlags & 0x01);
        XConnector* connector = Context().m_poBoard->GetConnector(index);
        ASSERT_NE(nullptr, connector);
        XI2cEdidEeprom* eeprom = dynamic_cast<XI2cEdidEeprom*>(connector->m_poDdcBus);
        ASSERT_NE(nullptr, eeprom);
        EXPECT_STREQ(buses[index], static_cast<const char*>(eeprom->GetName()));
        EXPECT_EQ(0xA6u, eeprom->GetEepromAddress());
        EXPECT_EQ(index & 1u, eeprom->GetBitIndex());
        uint32_t size = 0;
        EXPECT_EQ(LStatus_OK, LBoard_GetEdidSize(device, index, &size));
        EXPECT_EQ(256u, size);
    }
}

TEST_F(LBoardConnectorBoardTest, HotPlugWaitRefusesI2cAndIoHandles)
{
    ASSERT_NE(nullptr, LoadBusBoard());
    LHandleI2c* i2c = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenI2c(m_poDevice, sc_uiHwBus, 100000, &i2c));
    LHandleIo* io = nullptr;
    ASSERT_EQ(LStatus_OK, LBoard_OpenIo(m_poDevice, 0, &io));
    uint32_t index = 7;
    uint32_t plugged = 7;
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LBoard_WaitForHotPlugEvent(reinterpret_cast<LHandleHotPlug*>(i2c), 0, &index, &plugged));
    EXPECT_EQ(LStatus_INVALID_PARAM,
              LBoard_WaitForHotPlugEvent(reinterpret_cast<LHandleHotPlug*>(io), 0, &index, &plugged));
    EXPECT_EQ(7u, index);
    EXPECT_EQ(7u, plugged);
    EXPECT_EQ(LStatus_OK, LBoard_CloseI2c(i2c));
    EXPECT_EQ(LStatus_OK, LBoard_CloseIo(io));
}
} // namespace
