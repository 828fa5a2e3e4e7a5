// The simulated bridge map: layouts, readiness after enable, I/O calibration.
#include <gtest/gtest.h>

#include <vector>

#include "SimFpgaBridge.h"

namespace SimFpgaBridgeTests
{

// Checks the simulated bridge's register map and its reactions to register writes. The layout test
// builds bridges of two versions and compares register numbers, while the fixture tests drive one
// bridge over the bus and look at the result with Peek. They cover the delay between enable and
// ready, and calibration commands, whose outcome depends on the tap in force when the command is
// written.
constexpr uint8_t sc_ucAddress = 0x64;

class SimFpgaBridgeTest : public testing::Test
{
protected:
    SimFpgaBridgeTest() { m_oBus.Attach(sc_ucAddress, m_oBridge); }

    // ASSERT_TRUE returns from this helper alone, so after a refused address nothing is written
    // but the test goes on.
    void WriteReg(uint32_t reg, uint8_t value)
    {
        ASSERT_TRUE(m_oBus.Start(sc_ucAddress));
        m_oBus.Write(static_cast<uint8_t>(reg >> 8));
        m_oBus.Write(static_cast<uint8_t>(reg));
        m_oBus.Write(value);
        m_oBus.Stop();
    }
    uint8_t ReadReg(uint32_t reg)
    {
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(m_oBus.Start(sc_ucAddress));
        m_oBus.Write(static_cast<uint8_t>(reg >> 8));
        m_oBus.Write(static_cast<uint8_t>(reg));
        // A second Start without a Stop turns the transfer round to reading at the register number
        // just sent.
        EXPECT_TRUE(m_oBus.Start(sc_ucAddress | 1));
        uint8_t value = m_oBus.Read(false);
        m_oBus.Stop();
        return value;
    }

    SimI2cBus m_oBus;
    SimFpgaBridge m_oBridge{0x20508};
};


TEST(SimFpgaBridgeLayoutTest, RegisterNumbersFollowVersionAndLayout)
{
    SimFpgaBridge recent(0x20500);
    EXPECT_EQ(0x3698u, recent.Peek16(0));
    EXPECT_EQ(0x06u, recent.RegStatus());
    EXPECT_EQ(0x07u, recent.RegControl());
    EXPECT_EQ(0x88u, recent.RegInterrupt());
    EXPECT_EQ(0x10u, recent.RegTableDescriptor());
    EXPECT_EQ(0x11u, recent.RegTableAddress());
    EXPECT_EQ(0x15u, recent.RegTableLocation());
    EXPECT_EQ(0x280u, recent.PortBase(1));
    // Streams lie 32 bytes apart here, so stream 2 is 64 past the first, which begins 5 bytes into
    // the port.
    EXPECT_EQ(0x280u + 5 + 64, recent.StreamBase(1, 2));

    SimFpgaBridge old(0x20100, true);
    EXPECT_EQ(0x15u, old.RegStatus());
    EXPECT_EQ(0x14u, old.RegControl());
    EXPECT_EQ(0x58u, old.RegInterrupt());
    EXPECT_EQ(0x08u, old.RegTableDescriptor());
    EXPECT_EQ(0x09u, old.RegTableAddress());
    EXPECT_EQ(0x0Du, old.RegTableLocation());
    EXPECT_EQ(0xB0u + 0x50, old.PortBase(1));
    EXPECT_EQ(0xB0u + 0x50 + 5 + 32, old.StreamBase(1, 2)); // stride 16 up to 0x201FF
}

TEST_F(SimFpgaBridgeTest, ReadyBitsAppearAfterTheGivenStatusReads)
{
    m_oBridge.SetReadyAfterReads(2);
    EXPECT_EQ(0u, ReadReg(0x06));
    WriteReg(0x07, 0x01);
    EXPECT_EQ(0x00u, ReadReg(0x06));
    EXPECT_EQ(0x00u, ReadReg(0x06));
    EXPECT_EQ(0x11u, ReadReg(0x06));
    // The read made before the enable counts in this total but not towards readiness: two reads
    // after the enable give 0 and the third gives 0x11.
    EXPECT_EQ(4u, m_oBridge.GetStatusReads());
    WriteReg(0x07, 0x00);
    EXPECT_EQ(0x00u, m_oBridge.Peek(0x06));

    m_oBridge.SetNeverReady();
    WriteReg(0x07, 0x01);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(0x00u, ReadReg(0x06));
}

TEST_F(SimFpgaBridgeTest, CalibrationCommandsCompleteAndReadThePassTable)
{
    m_oBridge.SetTapPasses(3, true);
    WriteReg(0x1E1, 0xFF);
    WriteReg(0x1E2, 0x10);
    m_oBridge.SetTap(3);
    WriteReg(0x1E0, 0x33); // read command start
    // Completion clears the start bit and sets bit 7: 0x33 becomes 0xB2.
    EXPECT_EQ(0xB2u, m_oBridge.Peek(0x1E0));
    EXPECT_EQ(0x80u, m_oBridge.Peek(0x1E4));
    m_oBridge.SetTap(4);
    WriteReg(0x1E0, 0x33);
    // Only tap 3 was marked as passing, so the same command at tap 4 clears the earlier pass bit.
    EXPECT_EQ(0x00u, m_oBridge.Peek(0x1E4));

    m_oBridge.SetCalibNeverCompletes(true);
    WriteReg(0x1E0, 0xB1); // write command start, done bit left from before
    // Starting clears the old done bit, and as the command never completes the start bit stays:
    // 0xB1 becomes 0x31.
    EXPECT_EQ(0x31u, m_oBridge.Peek(0x1E0));

    // The unfinished command is logged too, and each entry keeps the tap of its own moment, 3 and
    // then 4.
    const auto commands = m_oBridge.GetCalibCommands();
    ASSERT_EQ(3u, commands.size());
    EXPECT_EQ(1u, commands[0].m_uiKind);
    EXPECT_EQ(0xFFu, commands[0].m_ucValue);
    EXPECT_EQ(0x10u, commands[0].m_ucPattern);
    EXPECT_EQ(3u, commands[0].m_uiTap);
    EXPECT_EQ(4u, commands[1].m_uiTap);
    EXPECT_EQ(0u, commands[2].m_uiKind);
}

TEST_F(SimFpgaBridgeTest, TapSourceAndCommandHookSeeEveryCommand)
{
    m_oBridge.SetTapPasses(8, true);
    unsigned int tap = 8;
    std::vector<unsigned int> seen;
    // Captured by reference, so assigning tap below moves the bridge's tap without a SetTap call.
    m_oBridge.SetTapSource([&tap] { return tap; });
    m_oBridge.SetCalibCommandHook([&seen](const SimFpgaBridge::SCalibCommand& command)
                                  { seen.push_back(command.m_uiKind << 16 | command.m_uiTap); });
    WriteReg(0x1E0, 0x33); // read at tap 8: passes
    EXPECT_EQ(0x80u, m_oBridge.Peek(0x1E4));
    tap = 12;
    WriteReg(0x1E0, 0x33); // read at tap 12: fails
    EXPECT_EQ(0x00u, m_oBridge.Peek(0x1E4));
    WriteReg(0x1E0, 0x31); // write command
    // The kind is in the upper 16 bits and the tap below it; a write is kind 0, so its entry is
    // plain 12.
    EXPECT_EQ((std::vector<unsigned int>{1u << 16 | 8, 1u << 16 | 12, 12}), seen);
}

} // namespace SimFpgaBridgeTests
