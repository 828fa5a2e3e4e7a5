// The capture side of an FPGA endpoint running by itself: fields of the
// decoder block's source, on the test clock, through the chip port's
// descriptors into board memory, with their time stamps and interrupts.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "SimBoardMemory.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimFpgaCaptureProducer.h"
#include "SimFpgaVideoDecoder.h"
#include "SimI2cBus.h"
#include "SimRegFile.h"
#include "SimVideoTimings.h"

namespace SimFpgaCaptureProducerTests
{
constexpr unsigned int sc_uiChipPort = 1;
constexpr uint64_t sc_uiTable = 0x10000;
// Stream 0 (id 2): three lines of 16 bytes, a band of two lines through id 2
// and one through id 3; the descriptors' pitch is 32 bytes (8 words).
constexpr uint64_t sc_auiBand[2][2] = {{0x100000, 0x101000}, {0x200000, 0x201000}}; // [bank][band]

struct SimFpgaCaptureProducerTest : testing::Test
{
    SimFpgaCaptureProducerTest()
    {
        m_oDecoder.SetTiming(SimTiming1080p60());
        m_ulPeriodNs = m_oDecoder.GetFieldPeriodNs();

        const uint32_t port = m_oBridge.PortBase(0);
        m_oBridge.Poke(port, 0x01);     // stream 0 only
        m_oBridge.Poke(port + 4, 0x01); // its interrupt mask
        const uint32_t stream = m_oBridge.StreamBase(0, 0);
        m_oBridge.Poke(stream, 2);            // first id
        m_oBridge.Poke16(stream + 7, 16 - 8); // line value
        m_oBridge.Poke16(stream + 9, 3 - 1);  // last line
        m_oBridge.Poke32(m_oBridge.RegTableAddress(), static_cast<uint32_t>(sc_uiTable >> 12));
        for (unsigned int bank = 0; bank < 2; ++bank)
        {
            for (unsigned int band = 0; band < 2; ++band)
            {
                const uint32_t slot = SimFpgaDescriptors::SlotOffset(sc_uiChipPort, 2 * (2 + band) + bank);
                m_oRegs.Poke(slot, static_cast<uint32_t>(sc_auiBand[bank][band] >> 12) | (2u << 28));
                m_oRegs.Poke(slot + 4, 8 | (258u << 17) | (8u << 28)); // 8 words a line
                m_oRegs.Poke(slot + 8, (band == 0 ? 2u : 1u) << 16);
            }
        }
    }

    void Enable(bool on)
    {
        m_oBridge.Poke(m_oBridge.RegControl(), on ? SimFpgaBridge::sc_ucCtrlEnable : 0);
        m_oBridge.Poke(m_oBridge.PortBase(0) + 3, on ? 0x80 : 0);
        m_oBridge.Poke(m_oBridge.StreamBase(0, 0) + 2, on ? 0x01 : 0);
    }

    uint32_t Word(uint64_t address)
    {
        uint32_t value = 0;
        std::memcpy(&value, m_oMemory.GetBoard() + address, 4);
        return value;
    }

    // Field `field` is in bank `bank`: its three lines, the rest of each
    // pitch untouched.
    void ExpectField(uint32_t field, unsigned int bank)
    {
        const uint64_t lines[3] = {sc_auiBand[bank][0], sc_auiBand[bank][0] + 32, sc_auiBand[bank][1]};
        for (uint32_t line = 0; line < 3; ++line)
        {
            SCOPED_TRACE(line);
            for (uint32_t w = 0; w < 4; ++w)
                EXPECT_EQ(SimFpgaCaptureProducer::Pattern(field, line, w), Word(lines[line] + 4 * w));
            EXPECT_EQ(0u, Word(lines[line] + 16));
        }
    }

    void Pass(uint64_t ns)
    {
        m_oClock.Advance(ns);
        m_oProducer.Check();
    }

    SimClock m_oClock;
    SimRegFile m_oRegs;
    SimBoardMemory m_oMemory{0x400000, 0x200000};
    SimFpgaBridge m_oBridge{0x20501};
    SimFpgaVideoDecoder m_oDecoder{m_oBridge, 0x4080};
    std::vector<std::pair<int, uint32_t>> m_aoRaised;
    SimFpgaCaptureProducer m_oProducer{m_oBridge,
                                       m_oDecoder,
                                       sc_uiChipPort,
                                       m_oRegs,
                                       m_oMemory,
                                       [this](XInterruptHandler::EInterruptType type, uint32_t source)
                                       { m_aoRaised.emplace_back(static_cast<int>(type), source); }};
    uint64_t m_ulPeriodNs = 0;
};

TEST_F(SimFpgaCaptureProducerTest, FieldsFollowTheSourcesPeriodInAlternateBanks)
{
    // 1080p60 as the block measures it: 2200 x 1125 pixels at 148.5 MHz.
    EXPECT_NEAR(16666667.0, static_cast<double>(m_ulPeriodNs), 20000.0);
    m_oProducer.Check();
    Pass(m_ulPeriodNs);
    EXPECT_TRUE(m_aoRaised.empty()); // nothing enabled

    Enable(true);
    m_oProducer.Check(); // the port was just enabled: the first field is a period away
    Pass(m_ulPeriodNs - 1);
    EXPECT_TRUE(m_aoRaised.empty());
    Pass(1);
    ASSERT_EQ(1u, m_aoRaised.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 0)), m_aoRaised[0]);
    ExpectField(1, 0);
    EXPECT_EQ(1u, m_oProducer.GetFields());
    uint64_t stamp = 0;
    std::memcpy(&stamp, m_oMemory.GetBoard() + sc_uiTable + 512, 8);
    EXPECT_EQ(m_oClock.NowNs(), stamp);

    Pass(m_ulPeriodNs);
    ASSERT_EQ(2u, m_aoRaised.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 1)), m_aoRaised[1]);
    ExpectField(2, 1);
    ExpectField(1, 0); // bank 0 keeps field 1
    std::memcpy(&stamp, m_oMemory.GetBoard() + sc_uiTable + 512 + 8, 8);
    EXPECT_EQ(m_oClock.NowNs(), stamp);

    // A check that finds several periods gone produces one field.
    Pass(5 * m_ulPeriodNs);
    EXPECT_EQ(3u, m_aoRaised.size());
    ExpectField(3, 0);
    Pass(m_ulPeriodNs / 2);
    EXPECT_EQ(3u, m_aoRaised.size());
}

TEST_F(SimFpgaCaptureProducerTest, HeldUnlockedOrWithoutMaskItRaisesNothing)
{
    Enable(true);
    m_oProducer.Check();
    m_oProducer.Hold(true);
    Pass(3 * m_ulPeriodNs);
    EXPECT_TRUE(m_aoRaised.empty());
    EXPECT_EQ(0u, m_oProducer.GetFields());
    m_oProducer.Hold(false);
    m_oProducer.Check(); // released: a period from here
    Pass(m_ulPeriodNs);
    EXPECT_EQ(1u, m_aoRaised.size());

    // No source: no field until it is back, then a period later.
    m_oDecoder.SetLocked(false);
    Pass(3 * m_ulPeriodNs);
    EXPECT_EQ(1u, m_aoRaised.size());
    m_oDecoder.SetLocked(true);
    Pass(1);
    Pass(m_ulPeriodNs);
    EXPECT_EQ(2u, m_aoRaised.size());

    // Without a stream mask the field is written but raises nothing.
    m_oBridge.Poke(m_oBridge.PortBase(0) + 4, 0);
    Pass(m_ulPeriodNs);
    EXPECT_EQ(2u, m_aoRaised.size());
    EXPECT_EQ(3u, m_oProducer.GetFields());
    ExpectField(3, 0);

    // The port enabled again: the count starts again.
    m_oBridge.Poke(m_oBridge.PortBase(0) + 4, 1);
    Enable(false);
    Pass(m_ulPeriodNs);
    Enable(true);
    Pass(1);
    Pass(m_ulPeriodNs);
    EXPECT_EQ(3u, m_aoRaised.size());
    EXPECT_EQ(1u, m_oProducer.GetFields());
    EXPECT_EQ(4u, m_oProducer.GetTotalFields());
    ExpectField(1, 0);
}

// The layer's stop and start of a capture (the port's disable and enable,
// written over I2C) with no check between them, the register file's lock held
// across both as a poll that comes too late: the port still restarts, the
// next field is field 1 in bank 0, as the layer that reset its counter and
// programs bank 0 first expects.
TEST_F(SimFpgaCaptureProducerTest, ADisableAndEnableBetweenTwoChecksRestartTheCountAndTheBanks)
{
    SimI2cBus bus;
    bus.Attach(0x64, m_oBridge);
    const auto writePortControl = [&](uint8_t value)
    {
        const uint32_t reg = m_oBridge.PortBase(0) + 3;
        ASSERT_TRUE(bus.Start(0x64));
        ASSERT_TRUE(bus.Write(static_cast<uint8_t>(reg >> 8)));
        ASSERT_TRUE(bus.Write(static_cast<uint8_t>(reg)));
        ASSERT_TRUE(bus.Write(value));
        bus.Stop();
    };
    Enable(true);
    m_oProducer.Check();
    for (int i = 0; i < 3; ++i)
        Pass(m_ulPeriodNs);
    ASSERT_EQ(3u, m_aoRaised.size()); // fields 1 to 3: bank 1 would be next

    {
        std::lock_guard<std::recursive_mutex> noPoll(m_oRegs.GetLock());
        writePortControl(0);
        m_oClock.Advance(m_ulPeriodNs / 2);
        writePortControl(0x80);
    }
    m_oProducer.Check(); // enabled afresh: the first field is a period away
    Pass(m_ulPeriodNs - 1);
    EXPECT_EQ(3u, m_aoRaised.size());
    Pass(1);
    ASSERT_EQ(4u, m_aoRaised.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 0)), m_aoRaised[3]);
    EXPECT_EQ(1u, m_oProducer.GetFields());
    ExpectField(1, 0);
    Pass(m_ulPeriodNs);
    ASSERT_EQ(5u, m_aoRaised.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 1)), m_aoRaised[4]);
    ExpectField(2, 1);
}

} // namespace SimFpgaCaptureProducerTests
