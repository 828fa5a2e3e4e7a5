// The display side of an FPGA output endpoint running by itself: a field a
// frame period of its timing generator at its pixel clock, bank 0 at once,
// what each bank's slots point at noted, the started bank stamped and the
// left bank's interrupt raised.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "SimBoardMemory.h"
#include "SimClock.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimFpgaCrtc.h"
#include "SimFpgaDisplayConsumer.h"
#include "SimRegFile.h"

namespace SimFpgaDisplayConsumerTests
{
// Runs a simulated display output against simulated time and observes it through raised
// interrupts, time stamps in board memory and the list of shown fields. The fixture programs the
// bridge, the buffer slots and the timing generator, after which a test enables the output,
// advances the clock and calls Check. Fields start inside Check, not when the clock advances, so
// time passing without a check has no visible effect. The two banks alternate, and starting one
// raises the interrupt of the other.
constexpr unsigned int sc_uiChipPort = 3;
constexpr unsigned int sc_uiBridgePort = 2;
constexpr uint64_t sc_uiTable = 0x10000;
constexpr uint64_t sc_auiBank[2] = {0x100000, 0x200000};

// Members stay public because the stop and go lambdas reach them through a reference to this type.
// C++ refuses protected access through a base reference from the derived test class.
struct SimFpgaDisplayConsumerTest : testing::Test
{
    SimFpgaDisplayConsumerTest()
    {
        const uint32_t port = m_oBridge.PortBase(sc_uiBridgePort);
        m_oBridge.Poke(port, 0x07);     // three streams, only stream 0 enabled below
        m_oBridge.Poke(port + 4, 0x01); // its interrupt mask
        m_oBridge.Poke(m_oBridge.StreamBase(sc_uiBridgePort, 0), 4); // memory-buffer id 4: slots 8 and 9
        // The table address is given as a 4 KiB page number: 0x10000 >> 12 is 0x10. It has to
        // match the address that Stamp reads from.
        m_oBridge.Poke32(m_oBridge.RegTableAddress(), static_cast<uint32_t>(sc_uiTable >> 12));
        for (unsigned int bank = 0; bank < 2; ++bank)
        {
            // A buffer id owns two neighbouring slots, id * 2 + bank, so id 4 gives slots 8 and 9.
            // If the id poked above changes, the 8 here must change with it.
            const uint32_t slot = SimFpgaDescriptors::SlotOffset(sc_uiChipPort, 8 + bank);
            // The low part of the word is the bank's page number: 0x100 for bank 0 and 0x200 for
            // bank 1.
            m_oRegs.Poke(slot, static_cast<uint32_t>(sc_auiBank[bank] >> 12) | (2u << 28));
            m_oRegs.Poke(slot + 4, 480 | (258u << 17));
            m_oRegs.Poke(slot + 8, 1080u << 16);
        }
        // 2200 x 1125 at 148.5 MHz: 1/60 s.
        m_oBridge.Poke16(m_oCrtc.GetTimingReg(SimFpgaCrtc::eHTotal), 2200);
        m_oBridge.Poke16(m_oCrtc.GetTimingReg(SimFpgaCrtc::eVTotal), 1125);
        // Pixels divided by kHz gives milliseconds, and the factor of 1000000 makes nanoseconds.
        // Multiplying first keeps the precision: 2475000 * 1000000 / 148500 is 16666666 after
        // truncation. The product needs 64 bits.
        m_ulPeriodNs = 2200ull * 1125ull * 1000000ull / 148500ull;
    }

    // Switches the bridge, the port and stream 0 together. The fixture's constructor leaves them
    // alone, so a test starts with the output off until it calls this.
    void Enable(bool on)
    {
        m_oBridge.Poke(m_oBridge.RegControl(), on ? SimFpgaBridge::sc_ucCtrlEnable : 0);
        m_oBridge.Poke(m_oBridge.PortBase(sc_uiBridgePort) + 3, on ? 0x80 : 0);
        m_oBridge.Poke(m_oBridge.StreamBase(sc_uiBridgePort, 0) + 2, on ? 0x01 : 0);
    }

    // Advances the clock and then checks once, however long the step is. Splitting a step into two
    // calls can therefore give a different number of fields.
    void Pass(uint64_t ns)
    {
        m_oClock.Advance(ns);
        m_oDisplay.Check();
    }

    // Stamps are 8 bytes each and start 512 bytes into the table, indexed by interrupt source. The
    // source is 2 * bridge port + bank, so port 2 uses 4 for bank 0 and 5 for bank 1.
    uint64_t Stamp(unsigned int source)
    {
        uint64_t stamp = 0;
        std::memcpy(&stamp, m_oMemory.GetBoard() + sc_uiTable + 512 + 8 * source, 8);
        return stamp;
    }

    SimClock m_oClock;
    SimRegFile m_oRegs;
    SimBoardMemory m_oMemory{0x400000, 0x200000};
    SimFpgaBridge m_oBridge{0x20501};
    SimFpgaCrtc m_oCrtc{m_oBridge, (sc_uiBridgePort + 129) << 7, SimFpgaCrtc::eLayout24};
    double m_dClockKHz = 148500.0;
    std::vector<std::pair<int, uint32_t>> m_aoRaised;
    // Declared after the clock value and the list of raised interrupts, because its callbacks use
    // both and members are built in declaration order.
    SimFpgaDisplayConsumer m_oDisplay{m_oBridge,
                                      sc_uiBridgePort,
                                      m_oCrtc,
                                      [this] { return m_dClockKHz; },
                                      sc_uiChipPort,
                                      m_oRegs,
                                      m_oMemory,
                                      [this](XInterruptHandler::EInterruptType type, uint32_t source)
                                      { m_aoRaised.emplace_back(static_cast<int>(type), source); }};
    uint64_t m_ulPeriodNs = 0;
};

TEST_F(SimFpgaDisplayConsumerTest, FieldsFollowTheTimingAndClockInAlternateBanks)
{
    m_oDisplay.Check();
    EXPECT_TRUE(m_aoRaised.empty()); // nothing enabled
    Enable(true);
    m_oDisplay.Check(); // bank 0 at once: the bank left is 1
    ASSERT_EQ(1u, m_aoRaised.size());
    // Source 5 is bank 1, the one being left, while the stamp below belongs to source 4, the bank
    // that has just started.
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 2 * sc_uiBridgePort + 1)), m_aoRaised[0]);
    EXPECT_EQ(m_oClock.NowNs(), Stamp(2 * sc_uiBridgePort));
    // One nanosecond short of the period must not start a field; the single nanosecond after it
    // must.
    Pass(m_ulPeriodNs - 1);
    EXPECT_EQ(1u, m_aoRaised.size());
    Pass(1);
    ASSERT_EQ(2u, m_aoRaised.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 2 * sc_uiBridgePort)), m_aoRaised[1]);
    EXPECT_EQ(m_oClock.NowNs(), Stamp(2 * sc_uiBridgePort + 1));
    const std::vector<SimFpgaDisplayConsumer::SShown> shown = m_oDisplay.GetShown();
    ASSERT_EQ(2u, shown.size());
    EXPECT_EQ(1u, shown[0].m_uiField);
    EXPECT_EQ(0u, shown[0].m_uiBank);
    EXPECT_EQ(std::vector<uint64_t>{sc_auiBank[0]}, shown[0].m_auiPlanes); // stream 0 alone is enabled
    EXPECT_EQ(std::vector<uint64_t>{sc_auiBank[1]}, shown[1].m_auiPlanes);
    // A stalled check starts one field.
    Pass(4 * m_ulPeriodNs);
    // Four periods went by in one check, yet the total rises from 2 to 3: missed fields are not
    // made up.
    EXPECT_EQ(3u, m_aoRaised.size());
    EXPECT_EQ(3u, m_oDisplay.GetFields());
}

TEST_F(SimFpgaDisplayConsumerTest, NoFieldWithoutClockTimingPortOrWhileHeld)
{
    struct SRow
    {
        const char* m_szName;
        void (*m_pfnStop)(SimFpgaDisplayConsumerTest&);
        void (*m_pfnGo)(SimFpgaDisplayConsumerTest&);
    };
    // Each row removes one condition for a field and then restores it. The lambdas capture
    // nothing, which lets them convert to plain function pointers, so the fixture is passed in.
    const SRow rows[] = {
        {"no clock", [](SimFpgaDisplayConsumerTest& t) { t.m_dClockKHz = 0; },
         [](SimFpgaDisplayConsumerTest& t) { t.m_dClockKHz = 148500.0; }},
        {"no timing",
         [](SimFpgaDisplayConsumerTest& t)
         { t.m_oBridge.Poke16(t.m_oCrtc.GetTimingReg(SimFpgaCrtc::eVTotal), 0); },
         [](SimFpgaDisplayConsumerTest& t)
         { t.m_oBridge.Poke16(t.m_oCrtc.GetTimingReg(SimFpgaCrtc::eVTotal), 1125); }},
        {"held", [](SimFpgaDisplayConsumerTest& t) { t.m_oDisplay.Hold(true); },
         [](SimFpgaDisplayConsumerTest& t) { t.m_oDisplay.Hold(false); }},
    };
    Enable(true);
    m_oDisplay.Check();
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        // Rows build on one another, so the comparison is with the count at the start of the row
        // rather than a fixed number.
        const size_t before = m_aoRaised.size();
        row.m_pfnStop(*this);
        Pass(3 * m_ulPeriodNs);
        EXPECT_EQ(before, m_aoRaised.size());
        row.m_pfnGo(*this);
        Pass(1); // back: a field at once
        EXPECT_EQ(before + 1, m_aoRaised.size());
    }
    // Disabled and enabled again: the count starts again from bank 0.
    Enable(false);
    Pass(m_ulPeriodNs);
    // One field from the first check and one for each of the three rows make four; the disabled
    // period adds none.
    EXPECT_EQ(4u, m_aoRaised.size());
    Enable(true);
    Pass(1);
    // The field count restarts when the output is enabled again, while the total goes on from 4 to
    // 5.
    EXPECT_EQ(1u, m_oDisplay.GetFields());
    EXPECT_EQ(5u, m_oDisplay.GetTotalFields());
    EXPECT_EQ(0u, m_oDisplay.GetShown().back().m_uiBank);
    // Without a stream mask a field starts but raises nothing.
    m_oBridge.Poke(m_oBridge.PortBase(sc_uiBridgePort) + 4, 0);
    Pass(m_ulPeriodNs);
    EXPECT_EQ(5u, m_aoRaised.size());
    EXPECT_EQ(2u, m_oDisplay.GetFields());
}
} // namespace SimFpgaDisplayConsumerTests
