// The dev-kit HDMI-input FPGA client: temperature register by firmware, DIP
// switch decoding, LED encoding and decoding, Reset, and refused arguments
// and sessions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "XDevFpgaClientBoard.h"
#include "XDevFpgaClient_DevKitIn.h"

namespace XDevFpgaClient_DevKitInTests
{

// Builds the client on a simulated FPGA and checks register bytes against decoded values in both
// directions. Make returns a client whose construction traffic has been wiped, so the test about
// construction creates its client itself. Faults come in two forms: a second bus object that gives
// no session, and a device marked absent after the client was made. The tests then look for
// untouched outputs or missing writes as well as the status.
class XDevFpgaClientDevKitInTest : public testing::Test
{
protected:
    XDevFpgaClientDevKitInTest() : m_oBoard(SimFpgaClientRegs::DevKitIn()) {}

    // The default firmware 0x1001B reads the temperature at 0x4001; one below it, 0x1001A still
    // uses 0x1018.
    std::unique_ptr<XDevFpgaClientDevKitIn> Make(unsigned int firmware = 0x1001B)
    {
        std::unique_ptr<XDevFpgaClientDevKitIn> client(
            new XDevFpgaClientDevKitIn(firmware, m_oBoard.m_oI2c, sc_ucFpgaAddress));
        m_oBoard.ClearTraffic();
        return client;
    }

    FpgaClientBoard m_oBoard;
};

TEST_F(XDevFpgaClientDevKitInTest, ConstructionReadsTheLedOnly)
{
    m_oBoard.Regs().SetLed(0x81);
    XDevFpgaClientDevKitIn client(0x1001B, m_oBoard.m_oI2c, sc_ucFpgaAddress);
    EXPECT_EQ(1, client.IsValid());
    EXPECT_EQ(XDev::eTypeFpgaClient, client.GetType());
    EXPECT_EQ(1, m_oBoard.Regs().GetReads(0x4005));
    EXPECT_TRUE(m_oBoard.Regs().GetWrites().empty());
}

// Both places hold different codes, so the result tells which one was read. The low byte lies at
// the lower address: 0x00 and 0xA0 make 0xA000, whose upper 12 bits are 2560.
TEST_F(XDevFpgaClientDevKitInTest, TemperatureRegisterFollowsTheFirmware)
{
    // Code 2560 at the old place, code 4095 at the new one.
    m_oBoard.m_oFpgaModel.Poke(0x1018, 0x00);
    m_oBoard.m_oFpgaModel.Poke(0x1019, 0xA0);
    m_oBoard.Regs().SetTemperatureRaw(0xFFFF);
    const struct
    {
        unsigned int m_uiFirmware;
        unsigned int m_uiRegister;
        uint32_t m_uiTemperature;
    } cases[] = {{0x1001A, 0x1018, 31498}, {0x10000, 0x1018, 31498}, {0x1001B, 0x4001, 50384}};
    for (const auto& c : cases)
    {
        std::unique_ptr<XDevFpgaClientDevKitIn> client = Make(c.m_uiFirmware);
        EXPECT_EQ(c.m_uiRegister, client->GetTemperatureRegister());
        uint32_t temperature = 0;
        EXPECT_EQ(LStatus_OK, client->ReadTemperature(temperature));
        EXPECT_EQ(c.m_uiTemperature, temperature) << std::hex << c.m_uiFirmware;
    }
}

// For 0xC1 the complement is 0x3E; for 0x00 it is 0xFF, of which the six-bit mask leaves 0x3F.
TEST_F(XDevFpgaClientDevKitInTest, DipSwitchIsTheSixLowBitsInverted)
{
    std::unique_ptr<XDevFpgaClientDevKitIn> client = Make();
    const uint8_t cases[][2] = {{0xFF, 0x00}, {0x00, 0x3F}, {0xC1, 0x3E}, {0x2A, 0x15}};
    for (const auto& c : cases)
    {
        m_oBoard.Regs().SetDipSwitch(c[0]);
        unsigned char value = 0xEE;
        EXPECT_EQ(LStatus_OK, client->GetDipSwitchValue(value));
        EXPECT_EQ(c[1], value) << int(c[0]);
    }
    // Four rows give four reads, so the switch value is not cached between calls.
    EXPECT_EQ(4, m_oBoard.Regs().GetReads(0x4007));
}

// A write sets bit 7 and puts a colour code in the low two bits, 3, 1, 2 and 0 for colours 0 to 3,
// and keeps bits 2 to 6 as read. From 0x7F, colour 3 clears the low two bits and gives 0xFC.
TEST_F(XDevFpgaClientDevKitInTest, LedEncodingAndDecoding)
{
    std::unique_ptr<XDevFpgaClientDevKitIn> client = Make();
    const struct
    {
        uint8_t m_ucBefore;
        XIPwrLedCtrl::ELedColor m_eColor;
        uint8_t m_ucWritten;
    } cases[] = {
        {0x00, XIPwrLedCtrl::eLedColor0, 0x83}, {0x00, XIPwrLedCtrl::eLedColor1, 0x81},
        {0x00, XIPwrLedCtrl::eLedColor2, 0x82}, {0x00, XIPwrLedCtrl::eLedColor3, 0x80},
        {0x7F, XIPwrLedCtrl::eLedColor0, 0xFF}, {0x7F, XIPwrLedCtrl::eLedColor3, 0xFC},
        {0x40, XIPwrLedCtrl::eLedColor0, 0xC3}, // bit 6 kept on this FPGA
    };
    for (const auto& c : cases)
    {
        m_oBoard.Regs().SetLed(c.m_ucBefore);
        m_oBoard.ClearTraffic();
        // Blink rate 3 is accepted but has no place in the byte, and reading back gives rate 0.
        EXPECT_EQ(LStatus_OK, client->SetPowerLedState(c.m_eColor, XIPwrLedCtrl::eLedBlinkRate3));
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucWritten}, m_oBoard.Regs().GetWrites(0x4005));

        XIPwrLedCtrl::ELedColor color = XIPwrLedCtrl::eLedColor2;
        XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate3;
        EXPECT_EQ(LStatus_OK, client->GetPowerLedState(color, rate));
        EXPECT_EQ(c.m_eColor, color);
        EXPECT_EQ(XIPwrLedCtrl::eLedBlinkRate0, rate);
    }
}

// Reset uses the same encoding: colour 1 has code 1, which with bit 7 set is 0x81.
TEST_F(XDevFpgaClientDevKitInTest, ResetLightsColourOne)
{
    std::unique_ptr<XDevFpgaClientDevKitIn> client = Make();
    EXPECT_EQ(LStatus_OK, client->Reset(1));
    EXPECT_EQ(std::vector<uint8_t>{0x81}, m_oBoard.Regs().GetWrites(0x4005));
}

// The register is read before the colour is checked, hence one read and no write for colour 4. A
// client built without a session still counts as valid, and its later calls fail with the outputs
// untouched.
TEST_F(XDevFpgaClientDevKitInTest, RefusedColourAndSession)
{
    std::unique_ptr<XDevFpgaClientDevKitIn> client = Make();
    m_oBoard.Regs().SetLed(0x12);
    m_oBoard.ClearTraffic();
    EXPECT_EQ(1, Reports(
                     [&]
                     {
                         EXPECT_EQ(LStatus_INVALID_PARAM,
                                   client->SetPowerLedState(static_cast<XIPwrLedCtrl::ELedColor>(4),
                                                            XIPwrLedCtrl::eLedBlinkRate0));
                     }));
    EXPECT_EQ(1, m_oBoard.Regs().GetReads(0x4005));
    EXPECT_TRUE(m_oBoard.Regs().GetWrites().empty());
    EXPECT_EQ(0x12, m_oBoard.Regs().GetLed());

    std::unique_ptr<XDevFpgaClientDevKitIn> closed;
    Reports([&] { closed.reset(new XDevFpgaClientDevKitIn(0x1001B, m_oBoard.m_oClosed, sc_ucFpgaAddress)); });
    EXPECT_EQ(1, closed->IsValid());
    // Starting values that the failed calls below must leave as they are.
    unsigned char dip = 0x5A;
    XIPwrLedCtrl::ELedColor color = XIPwrLedCtrl::eLedColor2;
    XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate0;
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_FAIL, closed->GetDipSwitchValue(dip)); }));
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_FAIL, closed->GetPowerLedState(color, rate)); }));
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_FAIL, closed->SetPowerLedState(XIPwrLedCtrl::eLedColor1, rate)); }));
    EXPECT_EQ(0x5A, dip);
    EXPECT_EQ(XIPwrLedCtrl::eLedColor2, color);
    // Reset ignores the LED's result.
    Reports([&] { EXPECT_EQ(LStatus_OK, closed->Reset(1)); });
}

// The new byte is built from the one read, so a failed read leaves nothing to write. EXPECT_GT
// with 0 first asks for a negative status without fixing a particular error code.
TEST_F(XDevFpgaClientDevKitInTest, FailedReadSkipsTheWrite)
{
    std::unique_ptr<XDevFpgaClientDevKitIn> client = Make();
    m_oBoard.m_oFpgaModel.SetAbsent(true);
    EXPECT_EQ(1, Reports(
                     [&] {
                         EXPECT_GT(0, client->SetPowerLedState(XIPwrLedCtrl::eLedColor0, XIPwrLedCtrl::eLedBlinkRate0));
                     }));
    m_oBoard.m_oFpgaModel.SetAbsent(false);
    EXPECT_TRUE(m_oBoard.Regs().GetWrites().empty());
}


} // namespace XDevFpgaClient_DevKitInTests
