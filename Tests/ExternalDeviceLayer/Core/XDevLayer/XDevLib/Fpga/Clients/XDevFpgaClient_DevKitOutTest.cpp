// The dev-kit DisplayPort-output FPGA client: LED with bit 6 cleared and its
// silent write, DIP switch, clock selection gated by the firmware, the PLL
// fine adjustment and its range, and refused arguments.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "XDevFpgaClientBoard.h"
#include "XDevFpgaClient_DevKitOut.h"

namespace XDevFpgaClient_DevKitOutTests
{

// Checks the dev-kit output client by the exact bytes it leaves in a simulated register bank. Make
// builds a client for a given firmware number and then clears the logged traffic, so the write
// lists and traffic counts that follow belong to the call under test. Register contents are preset
// through the board's Regs, the client call runs, and the result is compared by status, bytes
// written and number of messages. Calls expected to print, or to stay silent, run inside Reports,
// whose result is compared with that number.
typedef SimFpgaClientRegs::SWrite SWrite;

class XDevFpgaClientDevKitOutTest : public testing::Test
{
protected:
    XDevFpgaClientDevKitOutTest() : m_oBoard(SimFpgaClientRegs::DevKitOut()) {}

    std::unique_ptr<XDevFpgaClientDevKitOut> Make(unsigned int firmware = 0x34D)
    {
        // The client is built on references to the board's bus and this FPGA object. The tests
        // keep it in a local pointer, which is destroyed before the fixture's board.
        XDevFpga& fpga = m_oBoard.MakeFpga(sc_usPellDPOut, firmware);
        std::unique_ptr<XDevFpgaClientDevKitOut> client(
            new XDevFpgaClientDevKitOut(m_oBoard.m_oI2c, sc_ucFpgaAddress, fpga));
        // Without this, traffic from building the client would be counted in the expected write
        // lists and in the checks for zero traffic.
        m_oBoard.ClearTraffic();
        return client;
    }

    FpgaClientBoard m_oBoard;
};

// The written byte is (before & 0x3C) | 0x80 | code, with codes 3, 1, 2 and 0 for colours 0 to 3.
// For 0xFF and colour 1 that is 0x3C | 0x80 | 0x01 = 0xBD, so bits 2 to 5 survive while bit 6
// drops out.
TEST_F(XDevFpgaClientDevKitOutTest, LedEncodingClearsBitSix)
{
    std::unique_ptr<XDevFpgaClientDevKitOut> client = Make();
    const struct
    {
        uint8_t m_ucBefore;
        XIPwrLedCtrl::ELedColor m_eColor;
        uint8_t m_ucWritten;
    } cases[] = {
        {0x40, XIPwrLedCtrl::eLedColor0, 0x83}, {0x00, XIPwrLedCtrl::eLedColor1, 0x81},
        {0x00, XIPwrLedCtrl::eLedColor2, 0x82}, {0x00, XIPwrLedCtrl::eLedColor3, 0x80},
        {0xFF, XIPwrLedCtrl::eLedColor1, 0xBD}, {0x7F, XIPwrLedCtrl::eLedColor3, 0xBC},
    };
    for (const auto& c : cases)
    {
        m_oBoard.Regs().SetLed(c.m_ucBefore);
        m_oBoard.ClearTraffic();
        // Blink rate 2 is accepted but not kept: the read-back below expects rate 0. The variable
        // there starts at rate 1, so a getter that left it alone would fail.
        EXPECT_EQ(LStatus_OK, client->SetPowerLedState(c.m_eColor, XIPwrLedCtrl::eLedBlinkRate2));
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucWritten}, m_oBoard.Regs().GetWrites(0x4005));
        XIPwrLedCtrl::ELedColor color = XIPwrLedCtrl::eLedColor2;
        XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate1;
        EXPECT_EQ(LStatus_OK, client->GetPowerLedState(color, rate));
        EXPECT_EQ(c.m_eColor, color);
        EXPECT_EQ(XIPwrLedCtrl::eLedBlinkRate0, rate);
    }

    EXPECT_EQ(LStatus_OK, client->Reset(1));
    // Mask 0xC3 hides the preserved bits 2 to 5. The remaining 0x81 is bit 7 plus code 1, the
    // pattern of eLedColor1.
    EXPECT_EQ(0x81, m_oBoard.Regs().GetLed() & 0xC3);
}

TEST_F(XDevFpgaClientDevKitOutTest, LedWriteFailsSilentlyAndBadColourWritesNothing)
{
    std::unique_ptr<XDevFpgaClientDevKitOut> client = Make();
    // Counting starts at 0, and the two bytes of the 16-bit register address go out first.
    m_oBoard.m_oFpgaModel.NackWriteByte(2); // the data byte of the write
    EXPECT_EQ(0, Reports(
                     [&] {
                         // Failure statuses are negative, so this accepts whichever one the bus
                         // error produces.
                         EXPECT_GT(0, client->SetPowerLedState(XIPwrLedCtrl::eLedColor0, XIPwrLedCtrl::eLedBlinkRate0));
                     }));

    m_oBoard.ClearTraffic();
    EXPECT_EQ(1, Reports(
                     [&]
                     {
                         EXPECT_EQ(LStatus_INVALID_PARAM,
                                   client->SetPowerLedState(static_cast<XIPwrLedCtrl::ELedColor>(7),
                                                            XIPwrLedCtrl::eLedBlinkRate0));
                     }));
    EXPECT_TRUE(m_oBoard.Regs().GetWrites().empty());
}

TEST_F(XDevFpgaClientDevKitOutTest, DipSwitchAt0x403D)
{
    std::unique_ptr<XDevFpgaClientDevKitOut> client = Make();
    // The switch reads inverted and cut to six bits: ~0xC1 is 0x3E, and a raw 0x00 gives 0x3F
    // rather than 0xFF.
    const uint8_t cases[][2] = {{0xFF, 0x00}, {0x00, 0x3F}, {0xC1, 0x3E}};
    for (const auto& c : cases)
    {
        m_oBoard.Regs().SetDipSwitch(c[0]);
        unsigned char value = 0;
        EXPECT_EQ(LStatus_OK, client->GetDipSwitchValue(value));
        EXPECT_EQ(c[1], value);
    }
}

TEST_F(XDevFpgaClientDevKitOutTest, ClockSelection)
{
    // The selection replaces the low three bits and keeps the rest: 0xFF with selection 1 gives
    // 0xF8 | 1 = 0xF9, and 0x06 gives 0x01. Firmware 0x34C answers OK without writing, while
    // selection 2 on 0x34D is refused with one message.
    const struct
    {
        unsigned int m_uiFirmware;
        int m_iSelection;
        uint8_t m_ucBefore;
        LStatus m_eResult;
        std::vector<uint8_t> m_aucWrites;
    } cases[] = {
        {0x34C, 1, 0xFF, LStatus_OK, {}}, // no selector on this firmware
        {0x34D, 1, 0xFF, LStatus_OK, {0xF9}}, {0x34D, 0, 0xFF, LStatus_OK, {0xF8}},
        {0x34D, 1, 0x06, LStatus_OK, {0x01}}, {0x34D, 2, 0xFF, LStatus_INVALID_PARAM, {}},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<XDevFpgaClientDevKitOut> client = Make(c.m_uiFirmware);
        m_oBoard.Regs().SetClkSel(c.m_ucBefore);
        const size_t before = m_oBoard.Traffic();
        LStatus result = LStatus_OK;
        const int reports =
            Reports([&] { result = client->SetClkSel(static_cast<XDevFpgaClient::EClkSel>(c.m_iSelection)); });
        EXPECT_EQ(c.m_eResult, result);
        EXPECT_EQ(c.m_eResult == LStatus_OK ? 0 : 1, reports);
        EXPECT_EQ(c.m_aucWrites, m_oBoard.Regs().GetWrites(0x4040));
        // Neither the old firmware nor a refused selection reaches the bus.
        if (c.m_uiFirmware == 0x34C || c.m_eResult == LStatus_INVALID_PARAM)
        {
            EXPECT_EQ(before, m_oBoard.Traffic()) << c.m_iSelection;
        }
    }
}

// The control register is written before the value, with bit 2 set and its other bits kept. Index
// 0 starts at 0x01, so 0x4009 gets 0x05 and then 0x4008 gets 0x12; index 3 uses the pair 0x4027
// and 0x4026.
TEST_F(XDevFpgaClientDevKitOutTest, FineAdjustPll)
{
    std::unique_ptr<XDevFpgaClientDevKitOut> client = Make();
    m_oBoard.Regs().SetPllControl(0, 0x01);
    EXPECT_EQ(LStatus_OK, client->FineAdjustPll(3, 255));
    EXPECT_EQ(LStatus_OK, client->FineAdjustPll(0, 0x12));
    EXPECT_EQ((std::vector<SWrite>{{0x4027, 0x04}, {0x4026, 0xFF}, {0x4009, 0x05}, {0x4008, 0x12}}),
              m_oBoard.Regs().GetWrites());

    m_oBoard.ClearTraffic();
    // One step past each limit: index 3 and value 255 were accepted above, 4 and 256 are not.
    for (auto args : {std::make_pair(4u, 0u), std::make_pair(0u, 256u)})
    {
        EXPECT_EQ(1,
                  Reports([&] { EXPECT_EQ(LStatus_INVALID_PARAM, client->FineAdjustPll(args.first, args.second)); }));
    }
    EXPECT_EQ(0u, m_oBoard.Traffic());

    // A control register that cannot be read stops before the value.
    m_oBoard.m_oFpgaModel.SetAbsent(true);
    EXPECT_EQ(1, Reports([&] { EXPECT_GT(0, client->FineAdjustPll(1, 9)); }));
    m_oBoard.m_oFpgaModel.SetAbsent(false);
    EXPECT_TRUE(m_oBoard.Regs().GetWrites().empty());
}

TEST_F(XDevFpgaClientDevKitOutTest, FineAdjustPllWithoutSession)
{
    XDevFpga& fpga = m_oBoard.MakeFpga(sc_usPellDPOut, 0x34D);
    std::unique_ptr<XDevFpgaClientDevKitOut> client;
    // Building on the closed bus may print too. That count is dropped so that the next line
    // measures FineAdjustPll alone.
    Reports([&] { client.reset(new XDevFpgaClientDevKitOut(m_oBoard.m_oClosed, sc_ucFpgaAddress, fpga)); });
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_FAIL, client->FineAdjustPll(0, 1)); }));
}

TEST_F(XDevFpgaClientDevKitOutTest, FineAdjustRange)
{
    std::unique_ptr<XDevFpgaClientDevKitOut> client = Make();
    for (uint32_t index = 0; index < 4; ++index)
    {
        // The value 7 marks both outputs, so a success that fills neither would show, as would a
        // failure that changes one.
        uint32_t low = 7, high = 7;
        EXPECT_EQ(LStatus_OK, client->FineAdjustValues(index, low, high, 0));
        EXPECT_EQ(0u, low);
        EXPECT_EQ(255u, high);
    }
    uint32_t low = 7, high = 7;
    // An index past the last is LStatus_FAIL here, whereas FineAdjustPll answers
    // LStatus_INVALID_PARAM.
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, client->FineAdjustValues(4, low, high, 0)); }));
    EXPECT_EQ(7u, low);
    EXPECT_EQ(7u, high);
    EXPECT_EQ(0u, m_oBoard.Traffic());
}


} // namespace XDevFpgaClient_DevKitOutTests
