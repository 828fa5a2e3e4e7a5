// Brisa input FPGA client, and the sequences it shares with the Brisa output,
// IpKvm and Ostrel40 clients: boot state at construction, reset-control
// initialisation, phase adjustment, the reset order, and reset on LAN.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XDevFpgaClientPerBoard.h"

namespace XDevFpgaClient_BrisaInTests
{

// Runs the clients against simulated FPGA registers and compares the resulting register writes
// byte for byte. A board gets the register layout of the client kind, the client is made on it,
// and one call is then judged by its status, its writes and the number of printed reports. Presets
// and faults follow construction unless construction is the subject, because construction already
// uses the bus. Failure tables number the transfers in bus order, so a new access in a client
// shifts them.
typedef SimFpgaClientRegs::SWrite SRegWrite;

// Pass only clients that implement XIResetCtrl, since the result of the cast is used as it comes.
XIResetCtrl& ResetCtrlOf(XDevFpgaClient& client)
{
    return *dynamic_cast<XIResetCtrl*>(&client);
}

// For example, 0x2A has bits 1, 3 and 5 set and gives state 2, while 0x15 has only bits 0, 2 and 4
// and gives none. The 0x22 row skips bit 3, so the state follows the highest bit and not the
// number of bits.
TEST(XDevFpgaClientBrisaInTest, BootStateReadOnceAtConstruction)
{
    struct SCase
    {
        uint8_t m_ucBoot;
        XIResetCtrl::EBootState m_eState;
    };
    // Bits 1, 3, 5 give 0, 1, 2; the highest set one wins.
    const SCase cases[] = {{0x2A, XIResetCtrl::eBootState2},    {0x0A, XIResetCtrl::eBootState1},
                           {0x02, XIResetCtrl::eBootState0},    {0x00, XIResetCtrl::eBootStateNone},
                           {0x15, XIResetCtrl::eBootStateNone}, {0x22, XIResetCtrl::eBootState2}};
    for (EClient kind : {eBrisaIn, eBrisaOut, eIpKvmInF0})
    {
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(ClientName(kind)) + " boot " + std::to_string(c.m_ucBoot));
            FpgaClientLayoutBoard board(LayoutOf(kind));
            board.m_oRegs.SetBoot(c.m_ucBoot);
            std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind);
            EXPECT_TRUE(client->IsValid());
            EXPECT_EQ(0, CountReports(board.m_strConstructionOut));
            // Later changes are not seen.
            board.m_oRegs.SetBoot(0x20);
            XIResetCtrl::EBootState state = XIResetCtrl::eBootState3;
            EXPECT_EQ(LStatus_OK, ResetCtrlOf(*client).GetBootState(state));
            EXPECT_EQ(c.m_eState, state);
            // The count leaves out construction, which did read this register, so 0 means
            // GetBootState answered from the stored state.
            EXPECT_EQ(0, board.m_oRegs.GetReads(board.m_oRegs.GetLayout().m_uiBoot));
        }
    }
}

// An input client needs both construction reads, an output client only the boot read. A failed LED
// read on the output client is still reported although the client stays valid.
TEST(XDevFpgaClientBrisaInTest, ConstructionFailuresLeaveTheClientInvalid)
{
    struct SCase
    {
        const char* m_szName;
        EClient m_eClient;
        int m_iFailAt; // transfer to fail: 0 the LED read, 1 the boot read
        bool m_bValid;
    };
    const SCase cases[] = {
        {"BrisaIn LED", eBrisaIn, 0, false},
        {"BrisaIn boot", eBrisaIn, 1, false},
        // The output client does not need the LED read.
        {"BrisaOut LED", eBrisaOut, 0, true},
        {"BrisaOut boot", eBrisaOut, 1, false},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        FpgaClientLayoutBoard board(LayoutOf(c.m_eClient));
        board.m_oRegs.SetBoot(0x0A);
        board.m_oFaulty.FailTransfer(c.m_iFailAt);
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(c.m_eClient, 0, &board.m_oFaulty);
        EXPECT_EQ(c.m_bValid ? 1 : 0, client->IsValid());
        EXPECT_GE(CountReports(board.m_strConstructionOut), 1);
    }

    FpgaClientLayoutBoard board(LayoutOf(eBrisaIn));
    board.m_oFaulty.m_bRefuseOpen = true;
    EXPECT_FALSE(board.MakeClient(eBrisaIn, 0, &board.m_oFaulty)->IsValid());
}

// The list fixes the order as well as the bytes. Boot 0x0A with 0x15 ORed in gives 0x1F, LAN reset
// 0x01 with 0x08 gives 0x09, and from phase 3 to target 10 it is 7 steps, with bit 7 for upwards
// 0x87.
TEST(XDevFpgaClientBrisaInTest, ResetOrderControlPhaseThenLed)
{
    FpgaClientLayoutBoard board(LayoutOf(eBrisaIn));
    std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eBrisaIn, 10);
    // Changed after construction, so the 0x1F below comes from a fresh read in Reset and not from
    // the stored boot state.
    board.m_oRegs.SetBoot(0x0A);
    board.m_oRegs.Poke(0x4013, 0x01);
    board.m_oRegs.SetPhase(3);
    board.m_oRegs.SetLed(0x00);

    EXPECT_EQ(LStatus_OK, client->Reset(1));
    const std::vector<SRegWrite> expected = {
        {0x4019, 0x1F}, // boot register with bits 0, 2, 4 set
        {0x4013, 0x09}, // LAN reset register with bit 3 set
        {0x4020, 0x87}, // phase up by 7
        {0x4005, 0x55}, // LED colour 1, blink rate 1
    };
    EXPECT_EQ(expected, board.m_oRegs.GetWrites());
    EXPECT_EQ(10, board.m_oRegs.GetPhase());
}

// The reset control takes transfers 0 to 3, and the phase adjustment starts with the status read
// at transfer 4. A failure in either ends Reset with LStatus_FAIL before the LED register is
// written; -1 fails no transfer.
TEST(XDevFpgaClientBrisaInTest, ResetFailuresStopBeforeTheLed)
{
    struct SCase
    {
        const char* m_szName;
        bool m_bSticks;
        int m_iFailAt;
        int m_iReports;
    };
    const SCase cases[] = {
        // Boot read fails: the reset control is not set up, silently.
        {"reset control", false, 0, 0},
        // Phase status read fails: silent as well.
        {"phase read", false, 4, 0},
        // The phase never converges: reported.
        {"no convergence", true, -1, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        FpgaClientLayoutBoard board(LayoutOf(eBrisaIn));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eBrisaIn, 10, &board.m_oFaulty);
        board.m_oRegs.SetPhase(3);
        board.m_oRegs.SetPhaseSticks(c.m_bSticks);
        board.m_oFaulty.FailTransfer(c.m_iFailAt);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_FAIL, client->Reset(1));
        EXPECT_EQ(c.m_iReports, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_TRUE(board.m_oRegs.GetWrites(0x4005).empty());
    }
}

// A correction byte holds the step count in the low six bits, with bit 7 for up or bit 6 for down.
// From 100 to 3 it is 97 steps down: 63 go first as 0x7F, leaving phase 37, then the other 34 as
// 0x62. The output client writes the bare count before the byte with the direction bit, which
// doubles its writes.
TEST(XDevFpgaClientBrisaInTest, PhaseAdjustmentPerClient)
{
    struct SCase
    {
        const char* m_szName;
        EClient m_eClient;
        uint8_t m_ucTarget;
        uint8_t m_ucStart;
        unsigned int m_uiStepLimit; // steps the FPGA moves per write at most
        // When set, the phase does not move, so the client repeats its first correction and gives
        // up after the fifth.
        bool m_bSticks;
        std::vector<uint8_t> m_aucWrites;
        LStatus m_eStatus;
        int m_iReports;
    };
    const SCase cases[] = {
        {"in place", eBrisaIn, 20, 20, 63, false, {}, LStatus_OK, 0},
        {"up 7", eBrisaIn, 10, 3, 63, false, {0x87}, LStatus_OK, 0},
        {"down capped at 63", eBrisaIn, 3, 100, 63, false, {0x7F, 0x62}, LStatus_OK, 0},
        {"output writes the count first", eBrisaOut, 3, 100, 63, false, {0x3F, 0x7F, 0x22, 0x62}, LStatus_OK, 0},
        {"IpKvm up 7", eIpKvmInF0, 10, 3, 63, false, {0x87}, LStatus_OK, 0},
        {"Ostrel40 up 7", eOstrel40, 10, 3, 63, false, {0x87}, LStatus_OK, 0},
        // Three corrections, match on the fourth read: accepted.
        {"fourth read", eBrisaIn, 10, 7, 1, false, {0x83, 0x82, 0x81}, LStatus_OK, 0},
        // Four corrections, match on the fifth read: refused.
        {"fifth read", eBrisaIn, 10, 6, 1, false, {0x84, 0x83, 0x82, 0x81}, LStatus_FAIL, 1},
        {"never", eBrisaIn, 10, 3, 63, true, {0x87, 0x87, 0x87, 0x87, 0x87}, LStatus_FAIL, 1},
        {"never on output",
         eBrisaOut,
         10,
         3,
         63,
         true,
         {0x07, 0x87, 0x07, 0x87, 0x07, 0x87, 0x07, 0x87, 0x07, 0x87},
         LStatus_FAIL,
         1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        FpgaClientLayoutBoard board(LayoutOf(c.m_eClient));
        std::unique_ptr<XDevFpgaClient> made = board.MakeClient(c.m_eClient, c.m_ucTarget);
        board.m_oRegs.SetPhase(c.m_ucStart);
        // With a limit of 1 the FPGA moves one step whatever count is written. From 7 to 10 the
        // distance therefore shrinks as 3, 2, 1, and the fourth read finds the target.
        board.m_oRegs.SetPhaseStepLimit(c.m_uiStepLimit);
        board.m_oRegs.SetPhaseSticks(c.m_bSticks);
        testing::internal::CaptureStdout();
        LStatus status = LStatus_OK;
        // AdjustPhase is called on the concrete class, so the cast must match the kind given to
        // MakeClient. The default branch assumes Ostrel40; a row with a further kind needs its own
        // case.
        switch (c.m_eClient)
        {
            case eBrisaIn:
                status = static_cast<XDevFpgaClientBrisaIn&>(*made).AdjustPhase();
                break;
            case eBrisaOut:
                status = static_cast<XDevFpgaClientBrisaOut&>(*made).AdjustPhase();
                break;
            case eIpKvmInF0:
                status = static_cast<XDevFpgaClientIpKvmInF0&>(*made).AdjustPhase();
                break;
            default:
                status = static_cast<XDevFpgaClientOstrel40&>(*made).AdjustPhase();
                break;
        }
        EXPECT_EQ(c.m_eStatus, status);
        EXPECT_EQ(c.m_iReports, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(c.m_aucWrites, board.m_oRegs.GetPhaseAdjustWrites());
    }
}

// The refusal is set after construction, so it is AdjustPhase that meets it. The method returns
// LStatus_FAIL and adds no report to the one from the session.
TEST(XDevFpgaClientBrisaInTest, PhaseAdjustmentWithoutSessionFailsSilently)
{
    FpgaClientLayoutBoard board(LayoutOf(eBrisaIn));
    std::unique_ptr<XDevFpgaClient> made = board.MakeClient(eBrisaIn, 10, &board.m_oFaulty);
    board.m_oFaulty.m_bRefuseOpen = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, static_cast<XDevFpgaClientBrisaIn&>(*made).AdjustPhase());
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout())); // the session's own
    EXPECT_TRUE(board.BusWrites().empty());
}

// Control bit 0 is set first, and a second write sets bit 1 to enable or clears it to disable.
// Then bit 0 of 0x4013 is set, and bit 3 of 0x4012 follows the enable argument. Enable 5 turns
// wake 0x81 into 0x89, so a nonzero value other than 1 enables too.
TEST(XDevFpgaClientBrisaInTest, ResetOnLanByteSequences)
{
    struct SCase
    {
        int m_iEnable;
        uint8_t m_ucControl, m_ucReset, m_ucWake;
        std::vector<SRegWrite> m_aoWrites;
    };
    const SCase cases[] = {
        {1, 0x00, 0x00, 0x00, {{0x4018, 0x01}, {0x4018, 0x03}, {0x4013, 0x01}, {0x4012, 0x08}}},
        {0, 0x03, 0x01, 0x08, {{0x4018, 0x03}, {0x4018, 0x01}, {0x4013, 0x01}, {0x4012, 0x00}}},
        // Other bits are kept.
        {5, 0xF0, 0x40, 0x81, {{0x4018, 0xF1}, {0x4018, 0xF3}, {0x4013, 0x41}, {0x4012, 0x89}}},
    };
    for (EClient kind : {eBrisaIn, eIpKvmInF0, eIpKvmInF1})
    {
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(ClientName(kind)) + " enable " + std::to_string(c.m_iEnable));
            FpgaClientLayoutBoard board(LayoutOf(kind));
            std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind);
            board.m_oRegs.Poke(0x4018, c.m_ucControl);
            board.m_oRegs.Poke(0x4013, c.m_ucReset);
            board.m_oRegs.Poke(0x4012, c.m_ucWake);
            EXPECT_EQ(LStatus_OK, ResetCtrlOf(*client).ResetOnLan(c.m_iEnable));
            EXPECT_EQ(c.m_aoWrites, board.m_oRegs.GetWrites());
            // One read serves both control writes; the second is built from the value already in
            // hand.
            EXPECT_EQ(1, board.m_oRegs.GetReads(0x4018));
            EXPECT_EQ(1, board.m_oRegs.GetReads(0x4013));
            EXPECT_EQ(1, board.m_oRegs.GetReads(0x4012));
        }
    }
}

// Here -2 stands for a refused session and the other values for the transfer that fails. The
// status of a failed transfer reaches the caller unchanged, while a refused session gives
// LStatus_FAIL.
TEST(XDevFpgaClientBrisaInTest, ResetOnLanFailuresAreReported)
{
    for (int failAt : {-2, 2, 3, 5})
    {
        SCOPED_TRACE(failAt);
        FpgaClientLayoutBoard board(LayoutOf(eBrisaIn));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eBrisaIn, 0, &board.m_oFaulty);
        board.m_oFaulty.m_bRefuseOpen = failAt == -2;
        board.m_oFaulty.FailTransfer(failAt, LStatus_TIMEOUT);
        testing::internal::CaptureStdout();
        EXPECT_EQ(failAt == -2 ? LStatus_FAIL : LStatus_TIMEOUT, ResetCtrlOf(*client).ResetOnLan(1));
        EXPECT_GE(CountReports(testing::internal::GetCapturedStdout()), 1);
        // Reads are 0-2, writes 3-6: nothing after the failure.
        EXPECT_EQ(static_cast<size_t>(failAt > 3 ? failAt - 3 : 0), board.m_oRegs.GetWrites().size());
    }
}


} // namespace XDevFpgaClient_BrisaInTests
