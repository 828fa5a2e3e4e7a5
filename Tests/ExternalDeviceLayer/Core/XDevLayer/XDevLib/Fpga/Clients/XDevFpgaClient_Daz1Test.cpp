// Daz1 FPGA client: the temperature register chosen by FPGA kind and
// firmware, the LED state cached at construction, and the reset's LED.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XDevFpgaClientPerBoard.h"

namespace
{

// Checks where the client reads its temperature and how it treats the LED. The simulated board
// places the temperature at the register the row expects, so a client that picked another address
// would miss the read count. For the Dvo kind, firmware 0x1093D and 0x2006A use 0x101B, while
// their neighbours 0x1093C and 0x2006B use 0x4001. The second test counts the construction read,
// then runs Reset with and without a session.
TEST(XDevFpgaClientDaz1Test, TemperatureRegisterByKindAndFirmware)
{
    struct SCase
    {
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        uint32_t m_uiRegister;
    };
    const SCase cases[] = {
        {sc_usKindDaz1Dvo, 0x107AD, 0x1018},
        {sc_usKindDaz1Dvo, 0x1093D, 0x101B},
        {sc_usKindDaz1Dvo, 0x1093C, 0x4001},
        {sc_usKindDaz1Dvo, 0x2006A, 0x101B},
        {sc_usKindDaz1Dvo, 0x2006B, 0x4001},
        {sc_usKindDaz1Dvo, 0x107AC, 0x4001},
        // The FPGA-port kind never moves it.
        {sc_usKindDaz1FpgaPort, 0x2006A, 0x4001},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.m_usKind) + " firmware " + std::to_string(c.m_uiFirmware));
        FpgaClientLayoutBoard board(SimFpgaClientRegs::Daz1(c.m_uiRegister));
        board.MakeFpga(c.m_usKind, c.m_uiFirmware);
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eDaz1);
        // The code sits in the upper 12 bits: 0xA000 shifted right by 4 is 2560, which converts to
        // 31498.
        board.m_oRegs.SetTemperatureRaw(0xA000);
        uint32_t temperature = 0;
        EXPECT_EQ(LStatus_OK, client->ReadTemperature(temperature));
        EXPECT_EQ(31498u, temperature);
        EXPECT_EQ(1, board.m_oRegs.GetReads(c.m_uiRegister));
    }
}

TEST(XDevFpgaClientDaz1Test, ConstructionReadsTheLedOnceAndResetLightsIt)
{
    FpgaClientLayoutBoard board(SimFpgaClientRegs::Daz1());
    board.MakeFpga(sc_usKindDaz1FpgaPort, Version(0, 1, 163));
    board.m_oRegs.SetLed(0x00);
    board.m_oBus.ClearLog();
    // Made directly and not through MakeClient, so that the constructor's read stays in the
    // counts.
    std::unique_ptr<XDevFpgaClient> client(new XDevFpgaClientDaz1(*board.m_poFpga, board.m_oI2c, sc_ucClientAddress));
    EXPECT_TRUE(client->IsValid());
    EXPECT_EQ(1, board.m_oRegs.GetReads(0x4009));
    EXPECT_TRUE(board.m_oRegs.GetWrites().empty());

    EXPECT_EQ(LStatus_OK, client->Reset(1));
    EXPECT_EQ(std::vector<uint8_t>{0x55}, board.m_oRegs.GetWrites(0x4009));

    // A failing LED does not fail the reset.
    FpgaClientLayoutBoard failing(SimFpgaClientRegs::Daz1());
    std::unique_ptr<XDevFpgaClient> other = failing.MakeClient(eDaz1, 0, &failing.m_oFaulty);
    // Set once the client exists, so that Reset is what meets the refusal. Its printed output is
    // captured and dropped, as only the status matters here.
    failing.m_oFaulty.m_bRefuseOpen = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_OK, other->Reset(1));
    testing::internal::GetCapturedStdout();
}
} // namespace
