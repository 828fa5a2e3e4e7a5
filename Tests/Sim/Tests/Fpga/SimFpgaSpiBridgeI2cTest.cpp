// The direct XI2c on the SPI bridge: the same transfers as through the
// register device, and what it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "SimFpgaSpiBridge.h"
#include "SimFpgaSpiBridgeI2c.h"
#include "SimI2cBus.h"
#include "SimSpiNorFlash.h"

namespace
{
// Calls the I2C interface straight on the bridge, with no simulated bus in between. The fixture
// opens a session before each test and closes it afterwards, so a test that closes it must open it
// again. One test runs a whole flash read through the control, data-out and data-in registers, and
// the other checks that refused calls fail and leave the bridge unselected.
constexpr unsigned int sc_uiAddress = 0x64;

class SimFpgaSpiBridgeI2cTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(LStatus_OK, m_oI2c.Open(m_uiSession, 400000, 0)); }
    void TearDown() override { EXPECT_EQ(LStatus_OK, m_oI2c.Close(m_uiSession)); }

    LStatus Write(uint32_t reg, uint8_t value) { return m_oI2c.Write(m_uiSession, sc_uiAddress, 2, reg, &value, 1); }

    // The bridge is built on the device and the flash, and the I2C object on the bridge, so this
    // order must stay.
    SimI2cRegDevice m_oFpga{2};
    SimSpiNorFlash m_oFlash{0x10000, 0x9D, 0x12};
    SimFpgaSpiBridge m_oBridge{m_oFpga, m_oFlash};
    SimFpgaSpiBridgeI2c m_oI2c{m_oBridge, sc_uiAddress};
    unsigned int m_uiSession = 0;
};

TEST_F(SimFpgaSpiBridgeI2cTest, ReadTransferFillsDataIn)
{
    m_oFlash.Load(0x0123, {0xA1, 0xB2});
    ASSERT_EQ(LStatus_OK, Write(SimFpgaSpiBridge::sc_uiControl, 0x01));
    // Flash read command 0x03, then the 24-bit address 0x000123, high byte first.
    for (uint8_t byte : {0x03, 0x00, 0x01, 0x23})
        ASSERT_EQ(LStatus_OK, Write(SimFpgaSpiBridge::sc_uiDataOut, byte));
    // 0x11 keeps the select bit 0x01 and adds 0x10, which makes each byte sent also fetch one into
    // data-in.
    ASSERT_EQ(LStatus_OK, Write(SimFpgaSpiBridge::sc_uiControl, 0x11));
    // The value sent is only filler: it clocks the next flash byte in.
    ASSERT_EQ(LStatus_OK, Write(SimFpgaSpiBridge::sc_uiDataOut, 0x00));
    uint8_t in = 0;
    ASSERT_EQ(LStatus_OK, m_oI2c.Read(m_uiSession, sc_uiAddress, 2, SimFpgaSpiBridge::sc_uiDataIn, &in, 1));
    EXPECT_EQ(0xA1, in);
    // 0x20 on top of 0x11 marks the next byte as the last of the transfer.
    ASSERT_EQ(LStatus_OK, Write(SimFpgaSpiBridge::sc_uiControl, 0x31));
    ASSERT_EQ(LStatus_OK, Write(SimFpgaSpiBridge::sc_uiDataOut, 0x00));
    EXPECT_FALSE(m_oBridge.IsSelected()); // the marked byte ended the transfer
    ASSERT_EQ(LStatus_OK, m_oI2c.Read(m_uiSession, sc_uiAddress, 2, SimFpgaSpiBridge::sc_uiDataIn, &in, 1));
    EXPECT_EQ(0xB2, in);
    // The register device holds the same data-in byte, and the log has every access.
    EXPECT_EQ(0xB2, m_oFpga.Peek(SimFpgaSpiBridge::sc_uiDataIn));
    const std::vector<SimFpgaSpiBridge::STransfer> transfers = m_oBridge.GetTransfers();
    ASSERT_EQ(1u, transfers.size());
    // Command, three address bytes and the two fillers. Only the fillers went out with 0x10 set,
    // so just two bytes came in.
    EXPECT_EQ((std::vector<uint8_t>{0x03, 0x00, 0x01, 0x23, 0x00, 0x00}), transfers[0].m_aucOut);
    EXPECT_EQ((std::vector<uint8_t>{0xA1, 0xB2}), transfers[0].m_aucIn);
    EXPECT_TRUE(transfers[0].m_bEndedByLast);
    // Three control writes, six data-out writes and two data-in reads. The Peek above goes past
    // the bridge and is not counted.
    EXPECT_EQ(11u, m_oBridge.GetAccesses().size());
}

TEST_F(SimFpgaSpiBridgeI2cTest, RefusesWhatTheBridgeDoesNotServe)
{
    struct SCase
    {
        const char* m_szName;
        unsigned int m_uiSession;
        unsigned int m_uiAddress;
        unsigned int m_uiRegisterBytes;
        uint32_t m_uiRegister;
        bool m_bRead;
    };
    // Each row departs from a served call in one respect. Session 1 stands for the one opened in
    // SetUp, so the later rows test their own reason only while Open hands out 1 first.
    const SCase cases[] = {
        {"other session", 2, sc_uiAddress, 2, SimFpgaSpiBridge::sc_uiControl, false},
        {"other device", 1, sc_uiAddress + 2, 2, SimFpgaSpiBridge::sc_uiControl, false},
        {"one-byte register address", 1, sc_uiAddress, 1, SimFpgaSpiBridge::sc_uiControl, false},
        {"write of data in", 1, sc_uiAddress, 2, SimFpgaSpiBridge::sc_uiDataIn, false},
        {"read of control", 1, sc_uiAddress, 2, SimFpgaSpiBridge::sc_uiControl, true},
        {"other register", 1, sc_uiAddress, 2, 0x0000, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // 0x01 is the select value, so a control write that got through would show up in
        // IsSelected below.
        uint8_t value = 0x01;
        const LStatus status =
            c.m_bRead ? m_oI2c.Read(c.m_uiSession, c.m_uiAddress, c.m_uiRegisterBytes, c.m_uiRegister, &value, 1)
                      : m_oI2c.Write(c.m_uiSession, c.m_uiAddress, c.m_uiRegisterBytes, c.m_uiRegister, &value, 1);
        EXPECT_EQ(LStatus_FAIL, status);
        EXPECT_FALSE(m_oBridge.IsSelected());
    }
    // Closed: no session left to carry a transfer.
    EXPECT_EQ(LStatus_OK, m_oI2c.Close(m_uiSession));
    EXPECT_EQ(LStatus_FAIL, Write(SimFpgaSpiBridge::sc_uiControl, 0x01));
    EXPECT_EQ(LStatus_FAIL, m_oI2c.Close(m_uiSession));
    // TearDown expects its Close to succeed, so the test has to leave an open session behind.
    ASSERT_EQ(LStatus_OK, m_oI2c.Open(m_uiSession, 400000, 0));
}

} // namespace
