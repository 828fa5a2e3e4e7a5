// Brisa output FPGA client: its reset sequence, the output clock selection
// with the PLL reconfiguration pulses, PLL fine adjustment and its range,
// and the missing reset on LAN.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XDevFpgaClientPerBoard.h"

namespace XDevFpgaClient_BrisaOutTests
{

// Runs the output client on a fixture whose bus can refuse sessions, fail a chosen transfer and
// record the time of writes. The tests compare register writes, printed reports and, for early
// refusals, the number of sessions opened. A clock change is a read, a pulse on both PLLs and a
// final select write, so its failure cases differ in how many of those writes got through. Loops
// share one client, so their rows clear the logs before the call.
typedef SimFpgaClientRegs::SWrite SRegWrite;

class XDevFpgaClientBrisaOutTest : public testing::Test
{
protected:
    // The FPGA kind and firmware are put in place before the client is made. Construction's own
    // timed writes and session opens are then dropped, so the tests count only the calls they
    // make.
    explicit XDevFpgaClientBrisaOutTest(unsigned int firmware = sc_uiBrisaOutGenlock)
        : m_oBoard(SimFpgaClientRegs::BrisaOut())
    {
        m_oBoard.MakeFpga(sc_usKindBrisaOut, firmware);
        m_poMade = m_oBoard.MakeClient(eBrisaOut, 10, &m_oBoard.m_oFaulty);
        m_poClient = static_cast<XDevFpgaClientBrisaOut*>(m_poMade.get());
        m_oBoard.m_oFaulty.m_aoTimedWrites.clear();
        m_oBoard.m_oFaulty.m_iOpens = 0;
    }

    FpgaClientLayoutBoard m_oBoard;
    // Owns the client. Being declared after the board, it is destroyed first, while the bus it was
    // given still exists.
    std::unique_ptr<XDevFpgaClient> m_poMade;
    XDevFpgaClientBrisaOut* m_poClient = nullptr;
};

// The firmware is passed through the constructor because the base fixture already builds the
// client there.
class XDevFpgaClientBrisaOutNoGenlockTest : public XDevFpgaClientBrisaOutTest
{
protected:
    XDevFpgaClientBrisaOutNoGenlockTest() : XDevFpgaClientBrisaOutTest(sc_uiBrisaOutNoGenlock) {}
};

// Boot 0x02 with 0x15 ORed in gives 0x17, and no LAN reset register is written. Phase 12 to target
// 10 is 2 steps down, sent as the bare count 0x02 and then as 0x42 with the direction bit.
TEST_F(XDevFpgaClientBrisaOutTest, ResetInitialisesTheBootRegisterOnlyThenPhaseAndLed)
{
    m_oBoard.m_oRegs.SetBoot(0x02);
    m_oBoard.m_oRegs.SetPhase(12);
    m_oBoard.m_oRegs.SetLed(0xFF);
    EXPECT_EQ(LStatus_OK, m_poClient->Reset(1));
    const std::vector<SRegWrite> expected = {{0x4036, 0x17}, {0x403D, 0x02}, {0x403D, 0x42}, {0x4005, 0x55}};
    EXPECT_EQ(expected, m_oBoard.m_oRegs.GetWrites());
}

// The low four bits of 0x403F carry the selection, 4 for selection 0 and 0xF for selection 1, and
// the upper four are kept: 0xAF becomes 0xA4. A pulse sets bit 3 of a PLL control register and
// clears it again. PLL 1 starts at 0x89 with that bit already set, so it is written back unchanged
// and then as 0x81.
TEST_F(XDevFpgaClientBrisaOutTest, ClockSelectionChangesReconfigureBothPllsFirst)
{
    struct SCase
    {
        const char* m_szName;
        uint8_t m_ucClkSel;
        int m_iSelection;
        std::vector<SRegWrite> m_aoWrites;
    };
    const std::vector<SRegWrite> pulses = {{0x400D, 0x28}, {0x400D, 0x20}, {0x4017, 0x89}, {0x4017, 0x81}};
    auto then = [&pulses](SRegWrite last)
    {
        std::vector<SRegWrite> writes = pulses;
        writes.push_back(last);
        return writes;
    };
    const SCase cases[] = {
        // Already in force: nothing written.
        {"0 on 0x34", 0x34, 0, {}},
        {"1 on 0x3F", 0x3F, 1, {}},
        {"1 on 0x34", 0x34, 1, then({0x403F, 0x3F})},
        {"0 on 0xAF", 0xAF, 0, then({0x403F, 0xA4})},
        // Neither code: reconfigured whatever the selection.
        {"0 on 0x00", 0x00, 0, then({0x403F, 0x04})},
        {"1 on 0x35", 0x35, 1, then({0x403F, 0x3F})},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_oBoard.m_oRegs.SetClkSel(c.m_ucClkSel);
        m_oBoard.m_oRegs.SetPllControl(0, 0x20);
        m_oBoard.m_oRegs.SetPllControl(1, 0x89);
        m_oBoard.ClearLogs();
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_OK, m_poClient->SetClkSel(static_cast<XDevFpgaClient::EClkSel>(c.m_iSelection)));
        EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(c.m_aoWrites, m_oBoard.m_oRegs.GetWrites());
    }
}

TEST_F(XDevFpgaClientBrisaOutTest, PllResetPulseLastsOneMillisecond)
{
    m_oBoard.m_oRegs.SetClkSel(0x34);
    ASSERT_EQ(LStatus_OK, m_poClient->SetClkSel(XDevFpgaClient::eClkSel1));
    const std::vector<FaultyClientI2c::STimedWrite>& writes = m_oBoard.m_oFaulty.m_aoTimedWrites;
    // An ASSERT, because the entries are indexed below and a shorter list must stop the test.
    ASSERT_EQ(5u, writes.size());
    EXPECT_EQ(0x400Du, writes[0].m_uiReg);
    // At least the 1 ms sleep (the FPGA device's own thread sleeps on the
    // same test clock meanwhile).
    EXPECT_GE(writes[1].m_ulNs - writes[0].m_ulNs, 1000000u);
    EXPECT_EQ(0x4017u, writes[2].m_uiReg);
    EXPECT_GE(writes[3].m_ulNs - writes[2].m_ulNs, 1000000u);
    EXPECT_EQ(0x403Fu, writes[4].m_uiReg);
}

// A selection change takes eight transfers: select read 0, then read, set and clear for PLL 0 in 1
// to 3 and for PLL 1 in 4 to 6, and select write 7. The first failure ends the sequence and its
// status is returned.
TEST_F(XDevFpgaClientBrisaOutTest, ClockSelectionRefusalsAndFailures)
{
    m_oBoard.m_oRegs.SetClkSel(0x34);

    // Not a selection: refused before any access.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_INVALID_PARAM, m_poClient->SetClkSel(static_cast<XDevFpgaClient::EClkSel>(2)));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, m_oBoard.m_oFaulty.m_iOpens);

    struct SCase
    {
        const char* m_szName;
        int m_iFailAt;
        std::vector<SRegWrite> m_aoWrites;
    };
    const SCase cases[] = {
        {"select read", 0, {}},
        {"PLL 0 set", 2, {}},
        {"PLL 0 clear", 3, {{0x400D, 0x28}}},
        {"PLL 1 read", 4, {{0x400D, 0x28}, {0x400D, 0x20}}},
        {"select write", 7, {{0x400D, 0x28}, {0x400D, 0x20}, {0x4017, 0x08}, {0x4017, 0x00}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_oBoard.m_oRegs.SetPllControl(0, 0x20);
        m_oBoard.m_oRegs.SetPllControl(1, 0x00);
        m_oBoard.ClearLogs();
        m_oBoard.m_oFaulty.FailTransfer(c.m_iFailAt, LStatus_TIMEOUT);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_TIMEOUT, m_poClient->SetClkSel(XDevFpgaClient::eClkSel1));
        EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 1);
        EXPECT_EQ(c.m_aoWrites, m_oBoard.m_oRegs.GetWrites());
        // The select register is written last, so a failure on the way leaves the old selection in
        // force.
        EXPECT_EQ(0x34, m_oBoard.m_oRegs.GetClkSel());
    }
}

// Without genlock support selection 1 is refused before a session is opened, so the bus log stays
// empty.
TEST_F(XDevFpgaClientBrisaOutNoGenlockTest, GenlockSelectionNeedsSupport)
{
    m_oBoard.m_oRegs.SetClkSel(0x34);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poClient->SetClkSel(XDevFpgaClient::eClkSel1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, m_oBoard.m_oFaulty.m_iOpens);
    EXPECT_TRUE(m_oBoard.m_oBus.GetLog().empty());

    // Selection 0 works without it.
    m_oBoard.m_oRegs.SetClkSel(0x3F);
    EXPECT_EQ(LStatus_OK, m_poClient->SetClkSel(XDevFpgaClient::eClkSel0));
    EXPECT_EQ(0x34, m_oBoard.m_oRegs.GetClkSel());
}

// Valid indexes are 0 and 1. A bad index gives LStatus_FAIL here, but LStatus_INVALID_PARAM in
// FineAdjustPll.
TEST_F(XDevFpgaClientBrisaOutTest, ResetReconfigPllRefusesAThirdPll)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poClient->ResetReconfigPll(2));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, m_oBoard.m_oFaulty.m_iOpens);
}

// Bit 2 is set in the control register, turning 0x20 into 0x24, before the value goes out as one
// byte to that PLL's own value register.
TEST_F(XDevFpgaClientBrisaOutTest, FineAdjustPllWritesControlThenValue)
{
    struct SCase
    {
        uint32_t m_uiIndex;
        uint32_t m_uiValue;
        std::vector<SRegWrite> m_aoWrites;
    };
    const SCase cases[] = {
        {0, 0, {{0x400D, 0x24}, {0x4007, 0x00}}},
        {1, 255, {{0x4017, 0x24}, {0x4011, 0xFF}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiIndex);
        m_oBoard.m_oRegs.SetPllControl(c.m_uiIndex, 0x20);
        m_oBoard.ClearLogs();
        EXPECT_EQ(LStatus_OK, m_poClient->FineAdjustPll(c.m_uiIndex, c.m_uiValue));
        EXPECT_EQ(c.m_aoWrites, m_oBoard.m_oRegs.GetWrites());
    }
}

// A value of 256 does not fit the one-byte register and is refused, not cut to 0. The last three
// rows fail the control read, the control write and the value write in turn, and only the last of
// them leaves a write behind.
TEST_F(XDevFpgaClientBrisaOutTest, FineAdjustPllRefusalsAndFailures)
{
    struct SCase
    {
        const char* m_szName;
        uint32_t m_uiIndex;
        uint32_t m_uiValue;
        bool m_bRefuse;
        int m_iFailAt;
        LStatus m_eStatus;
        size_t m_uiWrites;
    };
    const SCase cases[] = {
        {"index 2", 2, 0, false, -1, LStatus_INVALID_PARAM, 0},
        {"value 256", 0, 256, false, -1, LStatus_INVALID_PARAM, 0},
        {"no session", 0, 1, true, -1, LStatus_FAIL, 0},
        {"control read", 0, 1, false, 0, LStatus_TIMEOUT, 0},
        {"control write", 0, 1, false, 1, LStatus_TIMEOUT, 0},
        {"value write", 0, 1, false, 2, LStatus_TIMEOUT, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        m_oBoard.ClearLogs();
        // Assigned in every row, because the rows share one bus and a refusal would otherwise last
        // into the next ones.
        m_oBoard.m_oFaulty.m_bRefuseOpen = c.m_bRefuse;
        m_oBoard.m_oFaulty.FailTransfer(c.m_iFailAt);
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_eStatus, m_poClient->FineAdjustPll(c.m_uiIndex, c.m_uiValue));
        EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 1);
        EXPECT_EQ(c.m_uiWrites, m_oBoard.m_oRegs.GetWrites().size());
    }
}

// A refused index leaves both outputs alone. The starting value 7 makes that visible, as it is
// neither end of the range 0 to 255.
TEST_F(XDevFpgaClientBrisaOutTest, FineAdjustRangeOfTwoPlls)
{
    uint32_t low = 7, high = 7;
    EXPECT_EQ(LStatus_OK, m_poClient->FineAdjustValues(1, low, high, 0));
    EXPECT_EQ(0u, low);
    EXPECT_EQ(255u, high);

    low = 7;
    high = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, m_poClient->FineAdjustValues(2, low, high, 0));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(7u, low);
    EXPECT_EQ(7u, high);
    EXPECT_TRUE(m_oBoard.m_oBus.GetLog().empty());
}

// The call returns LStatus_UNSUPPORTED and reports once without touching the bus, so a caller can
// tell it from a failed transfer.
TEST_F(XDevFpgaClientBrisaOutTest, NoResetOnLan)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_UNSUPPORTED, static_cast<XIResetCtrl&>(*m_poClient).ResetOnLan(1));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_TRUE(m_oBoard.m_oBus.GetLog().empty());
}


} // namespace XDevFpgaClient_BrisaOutTests
