// The software bus on two chip lines: a bit-banged master writing the GPIO
// registers reaches the device models of the bus, reads their bytes on the
// lines' input bits, and sees an address nobody answers not acknowledged.
#include <gtest/gtest.h>

#include <vector>

#include "SimKv5GpioI2cSlave.h"

namespace
{
// A small bus master toggles two GPIO lines through register writes, and the slave adapter turns
// the edges into transfers on a simulated I2C bus. Bytes and acknowledges come back the other way,
// as input levels that the master samples while the clock is high. The tests compare what the
// master saw with the bus log, the device registers and the adapter's start and stop counts.
constexpr uint32_t sc_uiScl = 31;
constexpr uint32_t sc_uiSda = 30;

// A bit-banged master on the GPIO registers, as the layer's pins drive them:
// a line is pulled low as an output at 0 and released as an input.
struct SGpioMaster
{
    SimRegFile& m_roRegs;
    SimKv5Gpio& m_roGpio;

    // Both lines live in the same register, so the value is read, changed and written back to keep
    // the other line as it was. Bit 0 of the line's nibble is the level and bit 1 the direction: 2
    // drives low, 0 releases.
    void Set(uint32_t line, bool high)
    {
        const uint32_t reg = SimKv5Gpio::RegisterOf(line);
        const uint32_t shift = SimKv5Gpio::ShiftOf(line);
        uint32_t value = 0;
        m_roRegs.Read(reg, value);
        value &= ~(3u << shift);
        if (!high)
            value |= 2u << shift;
        m_roRegs.Write(reg, value);
    }
    bool Get(uint32_t line) const { return m_roGpio.GetInputLevel(line); }
    void Start()
    {
        // SDA is released before SCL rises; the other order would look like a stop when this is a
        // repeated start.
        Set(sc_uiSda, true);
        Set(sc_uiScl, true);
        Set(sc_uiSda, false);
        Set(sc_uiScl, false);
    }
    void Stop()
    {
        // SDA goes low while SCL is still low, so that its later rise with SCL high is the stop
        // condition.
        Set(sc_uiSda, false);
        Set(sc_uiScl, true);
        Set(sc_uiSda, true);
    }
    bool Write(uint8_t byte)
    {
        for (int bit = 7; bit >= 0; --bit)
        {
            Set(sc_uiSda, ((byte >> bit) & 1) != 0);
            Set(sc_uiScl, true);
            Set(sc_uiScl, false);
        }
        // SDA is released for the ninth clock so that the addressed device can pull it low as its
        // acknowledge.
        Set(sc_uiSda, true);
        Set(sc_uiScl, true);
        const bool ack = !Get(sc_uiSda);
        Set(sc_uiScl, false);
        return ack;
    }
    uint8_t Read(bool ack)
    {
        Set(sc_uiSda, true);
        uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit)
        {
            Set(sc_uiScl, true);
            byte = static_cast<uint8_t>((byte << 1) | (Get(sc_uiSda) ? 1 : 0));
            Set(sc_uiScl, false);
        }
        // A low SDA asks for another byte; leaving it high tells the device that this was the last
        // one.
        Set(sc_uiSda, !ack);
        Set(sc_uiScl, true);
        Set(sc_uiScl, false);
        Set(sc_uiSda, true);
        return byte;
    }
};

// Members are built in declaration order, and each model takes references to those above it, so
// the order must stay.
struct SimKv5GpioI2cSlaveTest : testing::Test
{
    SimRegFile m_oRegs;
    SimKv5Interrupts m_oInterrupts{m_oRegs};
    SimKv5Gpio m_oGpio{m_oRegs, m_oInterrupts};
    SimI2cBus m_oBus;
    SimKv5GpioI2cSlave m_oSlave{m_oBus, m_oRegs, m_oGpio, sc_uiScl, sc_uiSda};
    SimI2cRegDevice m_oDevice{1};
    SGpioMaster m_oMaster{m_oRegs, m_oGpio};

    void SetUp() override { m_oBus.Attach(0x8C, m_oDevice); }
};

TEST_F(SimKv5GpioI2cSlaveTest, ReleasedLinesIdleHigh)
{
    EXPECT_TRUE(m_oGpio.GetInputLevel(sc_uiScl));
    EXPECT_TRUE(m_oGpio.GetInputLevel(sc_uiSda));
}

TEST_F(SimKv5GpioI2cSlaveTest, TransfersReachTheBusDevices)
{
    struct SRow
    {
        const char* m_szName;
        uint8_t m_ucAddress;
        bool m_bAcked;
        std::vector<uint8_t> m_aucRead; // what a read of register 2 returns
    };
    const SRow rows[] = {
        {"answering device", 0x8C, true, {0x12, 0x34}},
        {"nobody at the address", 0x8E, false, {}},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        m_oBus.ClearLog();
        m_oDevice.Poke(2, 0x12);
        m_oDevice.Poke(3, 0x34);
        m_oMaster.Start();
        const bool acked = m_oMaster.Write(row.m_ucAddress);
        EXPECT_EQ(row.m_bAcked, acked);
        std::vector<uint8_t> read;
        if (acked)
        {
            EXPECT_TRUE(m_oMaster.Write(2));
            m_oMaster.Start();
            // The repeated start switches direction without losing the register index 2 just
            // written; address 0x8C becomes 0x8D for reading.
            EXPECT_TRUE(m_oMaster.Write(static_cast<uint8_t>(row.m_ucAddress | 1)));
            read.push_back(m_oMaster.Read(true));
            read.push_back(m_oMaster.Read(false));
        }
        m_oMaster.Stop();
        EXPECT_EQ(row.m_aucRead, read);
        const std::vector<SSimI2cSegment> log = m_oBus.GetLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(row.m_ucAddress, log[0].m_ucAddress);
        EXPECT_EQ(row.m_bAcked, log[0].m_bAddressAcked);
        EXPECT_TRUE(log.back().m_bStopped);
    }
    // The first row makes two starts and one stop, the second one of each. ClearLog does not reset
    // these counts.
    EXPECT_EQ(3, m_oSlave.GetStarts());
    EXPECT_EQ(2, m_oSlave.GetStops());
}

TEST_F(SimKv5GpioI2cSlaveTest, WriteLandsInTheDevice)
{
    m_oMaster.Start();
    EXPECT_TRUE(m_oMaster.Write(0x8C));
    EXPECT_TRUE(m_oMaster.Write(5));
    EXPECT_TRUE(m_oMaster.Write(0xA5));
    m_oMaster.Stop();
    EXPECT_EQ(0xA5, m_oDevice.Peek(5));
    // The lines are released again and read high.
    EXPECT_TRUE(m_oGpio.GetInputLevel(sc_uiScl));
    EXPECT_TRUE(m_oGpio.GetInputLevel(sc_uiSda));
}
} // namespace
