// The FPGA expander model: pending lines from the banks, the active-low
// interrupt output on its pin, and the read-only input bank.
#include <gtest/gtest.h>

#include <vector>

#include "OsServices.h"
#include "SimFpgaExpander.h"
#include "SimIoPin.h"
#include "SimI2cBus.h"
#include "SimRegBusFixture.h"

namespace SimFpgaExpanderTests
{

constexpr uint8_t sc_ucAddress = 0x64;

class SimFpgaExpanderTest : public SimRegBusFixture
{
protected:
    SimFpgaExpanderTest() : SimRegBusFixture(sc_ucAddress)
    {
        m_oBus.Attach(sc_ucAddress, m_oDevice);
        m_oPin.SetInterruptCallBack(&SimFpgaExpanderTest::OnPin, this, 1);
        m_oPin.SetInterruptState(1);
    }

    static int OnPin(void* self, XIoPin&, const XIoPin::EPinState& level)
    {
        static_cast<SimFpgaExpanderTest*>(self)->m_aeCalls.push_back(level);
        return 0;
    }

    OsServices m_oOs{nullptr};
    SimI2cRegDevice m_oDevice{2};
    SimIoPin m_oPin{m_oOs, "FPGA_INT"};
    SimFpgaExpander m_oModel{m_oDevice, &m_oPin};
    std::vector<XIoPin::EPinState> m_aeCalls;
};

TEST_F(SimFpgaExpanderTest, PendingIsEnableAndNotInputXorPolarity)
{
    EXPECT_EQ(XIoPin::eStateHigh, m_oPin.GetInputLevel());
    // Lines 0 and 63 enabled; line 0 active high, line 63 active low; line 9 not enabled.
    Write(SimFpgaExpander::sc_uiEnable, {0x01, 0, 0, 0, 0, 0, 0, 0x80});
    Write(SimFpgaExpander::sc_uiPolarity, {0x01});
    EXPECT_EQ(0x8000000000000001ull, m_oModel.GetBank(SimFpgaExpander::sc_uiEnable));
    // All inputs low: line 63 (active low) is pending, which the driver's own write made quiet.
    EXPECT_EQ(0x8000000000000000ull, m_oModel.GetPending());
    EXPECT_EQ(XIoPin::eStateLow, m_oPin.GetInputLevel());
    EXPECT_TRUE(m_aeCalls.empty());
    m_oModel.RaiseInterrupt();
    ASSERT_EQ(1u, m_aeCalls.size());

    m_aeCalls.clear();
    m_oModel.SetInputs(0x8000000000000200ull); // 63 high (not pending), 9 high (not enabled)
    EXPECT_EQ(0u, m_oModel.GetPending());
    EXPECT_EQ(XIoPin::eStateHigh, m_oPin.GetInputLevel());
    m_oModel.SetInputLevel(0, true); // falling edge of the output: the callback runs
    EXPECT_EQ(1ull, m_oModel.GetPending());
    ASSERT_EQ(1u, m_aeCalls.size());
    EXPECT_EQ(XIoPin::eStateLow, m_aeCalls[0]);
    // Still low: no new edge.
    m_oModel.SetInputLevel(63, false);
    EXPECT_EQ(1u, m_aeCalls.size());
    m_oModel.RaiseInterrupt(); // nothing when the output is high
    m_oModel.SetInputs(0x8000000000000000ull);
    m_aeCalls.clear();
    m_oModel.RaiseInterrupt();
    EXPECT_TRUE(m_aeCalls.empty());
}

TEST_F(SimFpgaExpanderTest, InputBankIgnoresWritesAndReadsAsDriven)
{
    m_oModel.SetInputs(0x0807060504030201ull);
    Write(SimFpgaExpander::sc_uiInput, {0xFF, 0xFF});
    EXPECT_EQ(0x0807060504030201ull, m_oModel.GetBank(SimFpgaExpander::sc_uiInput));
    // An 8-byte read of the bank, low byte first.
    m_oBus.Start(sc_ucAddress);
    m_oBus.Write(0x00);
    m_oBus.Write(SimFpgaExpander::sc_uiInput);
    m_oBus.Start(sc_ucAddress | 1);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; ++i)
        bytes.push_back(m_oBus.Read(i < 7));
    m_oBus.Stop();
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), bytes);
    // Direction and output banks are plain registers.
    Write(SimFpgaExpander::sc_uiDirection, {0x0F});
    Write(SimFpgaExpander::sc_uiOutput + 7, {0xA0});
    EXPECT_EQ(0x0Full, m_oModel.GetBank(SimFpgaExpander::sc_uiDirection));
    EXPECT_EQ(0xA000000000000000ull, m_oModel.GetBank(SimFpgaExpander::sc_uiOutput));
}


} // namespace SimFpgaExpanderTests
