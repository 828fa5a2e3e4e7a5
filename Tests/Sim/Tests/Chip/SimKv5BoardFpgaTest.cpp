// A board FPGA of a simulated board: its identity at its address, bridges at
// its port endpoints, its expander's output on its chip line, its gateway's
// commands on the FPGA-side bus of the selected port, and an empty slot that
// nothing answers in.
#include <gtest/gtest.h>

#include <vector>

#include "SimKv5BoardFpga.h"
#include "SimRegBusFixture.h"

namespace
{
struct SimKv5BoardFpgaTest : testing::Test
{
    SimRegFile m_oRegs;
    SimKv5Interrupts m_oInterrupts{m_oRegs};
    SimKv5Gpio m_oGpio{m_oRegs, m_oInterrupts};
    SimI2cBus m_oUpstream;

    static SSimBoardFpgaProfile TwoBuses()
    {
        SSimBoardFpgaProfile profile = SSimBoardFpgaProfile::BrisaIn("I2C0", 2);
        profile.m_aoBuses = {{"SIDE0", 0}, {"SIDE1", 1}};
        return profile;
    }
};

TEST_F(SimKv5BoardFpgaTest, IdentityAndBridgesAnswerAtTheirAddresses)
{
    SimKv5BoardFpga fpga(TwoBuses(), m_oUpstream, m_oGpio);
    // Vendor id, low half 3, firmware 001-013-053, bridge 002-005-001.
    const std::vector<uint8_t> identity = SimRegRead(m_oUpstream, 0xD0, SimBoardFpga::SIdentity::sc_uiIdHigh, 10);
    const uint16_t vendor = SimBoardFpga::VendorId();
    EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(vendor), static_cast<uint8_t>(vendor >> 8), 3, 0, 1, 13, 53, 2,
                                    5, 1}),
              identity);
    for (uint8_t port : {0xD2, 0xD4})
    {
        SCOPED_TRACE(port);
        EXPECT_EQ((std::vector<uint8_t>{0x98, 0x36}), SimRegRead(m_oUpstream, port, SimFpgaBridge::sc_uiRegId, 2));
    }
}

TEST_F(SimKv5BoardFpgaTest, ExpanderOutputDrivesTheChipLine)
{
    SimKv5BoardFpga fpga(TwoBuses(), m_oUpstream, m_oGpio);
    EXPECT_TRUE(m_oGpio.GetInputLevel(2)); // idle high
    fpga.m_oExpander.SetBank(SimFpgaExpander::sc_uiPolarity, 1u << 3);
    fpga.m_oExpander.SetBank(SimFpgaExpander::sc_uiEnable, 1u << 3);
    fpga.m_oExpander.SetInputLevel(3, true);
    EXPECT_FALSE(m_oGpio.GetInputLevel(2));
    fpga.m_oExpander.SetInputLevel(3, false);
    EXPECT_TRUE(m_oGpio.GetInputLevel(2));
}

TEST_F(SimKv5BoardFpgaTest, GatewayRunsOnTheSelectedPortsBus)
{
    SimKv5BoardFpga fpga(TwoBuses(), m_oUpstream, m_oGpio);
    SimI2cRegDevice device;
    ASSERT_NE(nullptr, fpga.GetBus("SIDE1"));
    fpga.GetBus("SIDE1")->Attach(0x98, device);
    EXPECT_EQ(nullptr, fpga.GetBus("SIDE2"));
    struct SRow
    {
        uint8_t m_ucPort;
        uint8_t m_ucResult; // 0 acknowledged
    };
    const SRow rows[] = {{1, 0}, {0, 1}, {7, 1}};
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.m_ucPort));
        SimRegWrite(m_oUpstream, 0xD0, 0x23, {row.m_ucPort});
        SimRegWrite(m_oUpstream, 0xD0, 0x24, {0x98});
        SimRegWrite(m_oUpstream, 0xD0, 0x25, {0}); // START with the address byte
        EXPECT_EQ((std::vector<uint8_t>{row.m_ucResult}), SimRegRead(m_oUpstream, 0xD0, 0x27, 1));
        SimRegWrite(m_oUpstream, 0xD0, 0x25, {3}); // STOP
    }
    EXPECT_EQ(1u, fpga.GetBus("SIDE1")->GetLog().size());
}

TEST_F(SimKv5BoardFpgaTest, EmptySlotAnswersNothing)
{
    SimKv5BoardFpga fpga(TwoBuses().Absent(), m_oUpstream, m_oGpio);
    for (uint8_t address : {0xD0, 0xD2, 0xD4})
    {
        SCOPED_TRACE(address);
        EXPECT_FALSE(m_oUpstream.Start(address));
        m_oUpstream.Stop();
    }
}
TEST_F(SimKv5BoardFpgaTest, ReceiversFollowTheirResetsAndEachEndpointHasItsDecoderBlock)
{
    SSimBoardFpgaProfile profile = TwoBuses();
    profile.m_aoReceivers = {{"SIDE0", 0x98, 0x98, 47, 2}, {"SIDE0", 0x98, 0x9A, 48}, {"NOBUS", 0x98, 0x9A, 49}};
    profile.m_uiDecoderBase = 0x4080;
    profile.m_aiDecoderInterruptLines = {-1, 9};
    SimKv5BoardFpga fpga(profile, m_oUpstream, m_oGpio);
    SimI2cBus& side = *fpga.GetBus("SIDE0");
    auto answers = [&side](uint8_t address)
    {
        const bool ack = side.Start(address);
        side.Stop();
        return ack;
    };
    ASSERT_NE(nullptr, fpga.GetReceiver(1));
    EXPECT_EQ(nullptr, fpga.GetReceiver(2)); // its bus does not exist
    EXPECT_FALSE(answers(0x98));
    // Line 47 (0x2074 bits 28-29) driven low: the first receiver runs.
    ASSERT_EQ(LStatus_OK, m_oRegs.Write(0x2074, 2u << 28));
    EXPECT_TRUE(answers(0x98));
    EXPECT_EQ(0x98, fpga.GetReceiver(0)->GetMapAddress(SimAdv7619::eIoPowerOn));
    EXPECT_EQ(0, fpga.GetReceiver(1)->GetMapAddress(SimAdv7619::eIoPowerOn));
    // Driven high, then undriven: held in reset, nothing answers.
    ASSERT_EQ(LStatus_OK, m_oRegs.Write(0x2074, 3u << 28));
    EXPECT_FALSE(answers(0x98));
    ASSERT_EQ(LStatus_OK, m_oRegs.Write(0x2074, 2u << 28));
    ASSERT_EQ(LStatus_OK, m_oRegs.Write(0x2074, 0u));
    EXPECT_FALSE(answers(0x98));
    // A decoder block at 0x4080 of each endpoint, each its own.
    ASSERT_NE(nullptr, fpga.GetDecoder(1));
    EXPECT_EQ(nullptr, fpga.GetDecoder(2));
    fpga.GetDecoder(1)->Set(0x10, 0x5A);
    EXPECT_EQ((std::vector<uint8_t>{0x5A}), SimRegRead(m_oUpstream, 0xD4, 0x4090, 1));
    EXPECT_EQ((std::vector<uint8_t>{0x00}), SimRegRead(m_oUpstream, 0xD2, 0x4090, 1));

    // Interrupt outputs on the expander's inputs: the receiver's low while
    // asserted (line 2), the second block's high while asserted (line 9).
    auto input = [&fpga](unsigned int line)
    { return (fpga.m_oExpander.GetBank(SimFpgaExpander::sc_uiInput) >> line) & 1; };
    EXPECT_EQ(1u, input(2));
    EXPECT_EQ(0u, input(9));
    SimAdv7619& receiver = *fpga.GetReceiver(0);
    receiver.Poke(SimAdv7619::eIo, 0x73, 0x01); // the cable change unmasked
    receiver.SetRaw(SimAdv7619::eIo, 0x6F, 0x01);
    EXPECT_EQ(0u, input(2));
    SimFpgaVideoDecoder& block = *fpga.GetDecoder(1);
    block.Lock(); // status 0x04, not enabled yet
    EXPECT_EQ(0u, input(9));
    SimRegWrite(m_oUpstream, 0xD4, block.Reg(block.Map().m_uiIntEnable), {0x05});
    EXPECT_EQ(1u, input(9));
    SimRegWrite(m_oUpstream, 0xD4, block.Reg(block.Map().m_uiIntStatus), {0x04}); // written back: cleared
    EXPECT_EQ(0u, input(9));

    // A receiver that runs while its line is high (this FPGA shadows the
    // first on the upstream bus).
    profile.m_aoReceivers = {{"SIDE1", 0x98, 0x9A, 40, -1, true}};
    SimKv5BoardFpga other(profile, m_oUpstream, m_oGpio);
    ASSERT_EQ(LStatus_OK, m_oRegs.Write(0x2074, 3u));
    EXPECT_EQ(0x98, other.GetReceiver(0)->GetMapAddress(SimAdv7619::eIoPowerOn));
}

} // namespace
