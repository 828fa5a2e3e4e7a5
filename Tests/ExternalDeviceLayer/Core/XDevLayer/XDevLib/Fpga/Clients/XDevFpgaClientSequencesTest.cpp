// What the per-board FPGA clients share, per kind: the temperature
// conversion, the DIP-switch decodings and the power-LED encodings, with
// their refusals and session failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "XDevFpgaClientPerBoard.h"

namespace
{

// Drives the client kinds through the same calls on a simulated board and checks status, outputs,
// bus traffic and the number of assertion reports. A test builds a fresh board per kind or case,
// lets MakeClient construct the client and clear the logs, presets a model register where it
// matters, then calls the client. Failure tests put the client on the board's faulty bus and arm
// the fault after construction, so that the construction's own transfers are not hit. Outputs are
// preset, so that a failed call that writes them is noticed.
const EClient sc_aeAllClients[] = {eDaz1, eOstrel40, eBrisaIn, eBrisaOut, eIpKvmInF0, eIpKvmInF1, eLumettaUHD};

// The cast gives null for a client that does not implement the LED interface. The LED tests
// dereference the result unchecked, so their kind lists must hold just clients with an LED;
// eOstrel40 is in none of them.
XIPwrLedCtrl* LedOf(XDevFpgaClient& client)
{
    return dynamic_cast<XIPwrLedCtrl*>(&client);
}

TEST(XDevFpgaClientSequencesTest, TemperatureOfTheRawSensorBytesOnEveryClient)
{
    struct SCase
    {
        uint16_t m_usRaw;
        // The expected values fit the 12-bit code times 12.304, cut to an integer: raw 0xB1E0 is
        // code 0xB1E = 2846, and 2846 * 12.304 = 35017.2 gives 35017.
        uint32_t m_uiTemperature;
    };
    // 0x00 0xA0 is code 2560; the four low bits never matter.
    const SCase cases[] = {{0xA000, 31498}, {0xA00F, 31498}, {0xFFFF, 50384}, {0x0000, 0}, {0xB1E0, 35017}};
    for (EClient kind : sc_aeAllClients)
    {
        FpgaClientLayoutBoard board(LayoutOf(kind));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind);
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(ClientName(kind)) + " raw " + std::to_string(c.m_usRaw));
            board.m_oRegs.SetTemperatureRaw(c.m_usRaw);
            // One client serves all cases of a kind, so without this the read counts and the bus
            // log would add up from case to case.
            board.ClearLogs();
            uint32_t temperature = 7;
            EXPECT_EQ(LStatus_OK, client->ReadTemperature(temperature));
            EXPECT_EQ(c.m_uiTemperature, temperature);
            // One 2-byte read at 0x4001.
            EXPECT_EQ(1, board.m_oRegs.GetReads(0x4001));
            EXPECT_EQ(1, board.m_oRegs.GetReads(0x4002));
            // A register read takes two log entries here. The division rounds down, so two or
            // three entries pass, while four, as a second read would leave, do not.
            EXPECT_EQ(1u, board.m_oBus.GetLog().size() / 2);
        }
    }
}

TEST(XDevFpgaClientSequencesTest, TemperatureSessionOrReadFailureLeavesTheOutput)
{
    for (EClient kind : sc_aeAllClients)
    {
        SCOPED_TRACE(ClientName(kind));
        FpgaClientLayoutBoard board(LayoutOf(kind));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind, 0, &board.m_oFaulty);
        board.m_oRegs.SetTemperatureRaw(0xA000);

        uint32_t temperature = 7;
        // The wrapper answers Open with LStatus_TIMEOUT, yet the client returns LStatus_FAIL: a
        // session's status is not passed on, unlike that of the failed transfer below.
        board.m_oFaulty.m_bRefuseOpen = true;
        // GoogleTest allows one stdout capture at a time. MakeClient has ended its own by now, and
        // this one must end before the next begins.
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_FAIL, client->ReadTemperature(temperature));
        EXPECT_EQ(2, CountReports(testing::internal::GetCapturedStdout())); // the session's and the read's
        board.m_oFaulty.m_bRefuseOpen = false;

        // FailTransfer restarts the count, so transfer 0 is the sensor read. The wrapper returns
        // before the simulated bus is reached, hence no read of 0x4001 in the model.
        board.m_oFaulty.FailTransfer(0, LStatus_TIMEOUT);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_TIMEOUT, client->ReadTemperature(temperature));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        // One check covers both failures, since the variable is not reset between them.
        EXPECT_EQ(7u, temperature);
        EXPECT_EQ(0, board.m_oRegs.GetReads(0x4001));
    }
}

TEST(XDevFpgaClientSequencesTest, DipSwitchDecodingPerKind)
{
    struct SCase
    {
        EClient m_eClient;
        uint8_t m_ucRegister;
        LStatus m_eStatus;
        uint8_t m_ucValue;
    };
    // Reversal swaps bits 0 and 5, 1 and 4, 2 and 3: 0x16 is 010110, read backwards 011010, so
    // 0x1A. The two top bits are dropped, as 0xC0 giving 0x00 shows.
    const SCase cases[] = {
        // Daz1: the six low bits in reversed order.
        {eDaz1, 0x01, LStatus_OK, 0x20},
        {eDaz1, 0x03, LStatus_OK, 0x30},
        {eDaz1, 0xC0, LStatus_OK, 0x00},
        {eDaz1, 0xFF, LStatus_OK, 0x3F},
        {eDaz1, 0x16, LStatus_OK, 0x1A},
        // Brisa and IpKvm: the byte as read.
        {eBrisaIn, 0xA5, LStatus_OK, 0xA5},
        {eBrisaOut, 0xC1, LStatus_OK, 0xC1},
        {eIpKvmInF0, 0x3C, LStatus_OK, 0x3C},
        {eIpKvmInF1, 0xFF, LStatus_OK, 0xFF},
        // No switch: unsupported, output untouched.
        {eOstrel40, 0xFF, LStatus_UNSUPPORTED, 0x99},
        {eLumettaUHD, 0xFF, LStatus_UNSUPPORTED, 0x99},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(ClientName(c.m_eClient)) + " " + std::to_string(c.m_ucRegister));
        FpgaClientLayoutBoard board(LayoutOf(c.m_eClient));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(c.m_eClient);
        // A layout without a DIP-switch register has nothing to preset, so m_ucRegister has no
        // effect on such a case.
        if (board.m_oRegs.GetLayout().m_uiDipSwitch != SimFpgaClientRegs::sc_uiNone)
            board.m_oRegs.SetDipSwitch(c.m_ucRegister);
        unsigned char value = 0x99;
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.m_eStatus, client->GetDipSwitchValue(value));
        // Holds for the unsupported kinds too: they refuse by status alone, without an assertion
        // report.
        EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_EQ(c.m_ucValue, value);
    }
}

TEST(XDevFpgaClientSequencesTest, DipSwitchReadFailureIsReportedAndReturned)
{
    FpgaClientLayoutBoard board(LayoutOf(eBrisaIn));
    std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eBrisaIn, 0, &board.m_oFaulty);
    // A status other than FailTransfer's default shows that the client returns what the bus gave
    // and not a fixed error.
    board.m_oFaulty.FailTransfer(0, LStatus_HARDWARE_MALFUNCTION);
    unsigned char value = 0x99;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_HARDWARE_MALFUNCTION, client->GetDipSwitchValue(value));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0x99, value);
}

TEST(XDevFpgaClientSequencesTest, LedEncodingPerKind)
{
    struct SCase
    {
        EClient m_eClient;
        uint8_t m_ucBefore;
        int m_iColor;
        int m_iRate;
        uint8_t m_ucWritten;
    };
    // Colour 2 and rate 3 over 0xFF: bit 6 is 0x40, 2 << 4 is 0x20, 3 << 2 is 0x0C and the colour
    // code is 2, together 0x6E. The codes of colours 0 to 3 are 3, 1, 2, 0, but 0, 2, 1, 3 on
    // Lumetta. Lumetta does not store the rate: colour 0 with rate 1 over 0x03 gives 0x80.
    const SCase cases[] = {
        // Bit 7 cleared, bit 6 set, colour in 5-4, rate in 3-2, colour code in 1-0.
        {eBrisaIn, 0xFF, 2, 3, 0x6E},
        {eBrisaOut, 0xFF, 2, 3, 0x6E},
        {eIpKvmInF0, 0x00, 0, 0, 0x43},
        {eIpKvmInF1, 0x80, 1, 1, 0x55},
        {eDaz1, 0xBF, 3, 2, 0x78},
        {eDaz1, 0x00, 1, 1, 0x55},
        // A blink rate above 3 is only masked.
        {eBrisaIn, 0x00, 3, 7, 0x7C},
        // Lumetta: bit 7 set, bits 6-2 kept, its own colour table in 1-0.
        {eLumettaUHD, 0x00, 1, 0, 0x82},
        {eLumettaUHD, 0x7C, 3, 2, 0xFF},
        {eLumettaUHD, 0x03, 0, 1, 0x80},
        {eLumettaUHD, 0x00, 2, 0, 0x81},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(ClientName(c.m_eClient)) + " colour " + std::to_string(c.m_iColor));
        FpgaClientLayoutBoard board(LayoutOf(c.m_eClient));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(c.m_eClient);
        board.m_oRegs.SetLed(c.m_ucBefore);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_OK, LedOf(*client)->SetPowerLedState(static_cast<XIPwrLedCtrl::ELedColor>(c.m_iColor),
                                                               static_cast<XIPwrLedCtrl::ELedBlinkRate>(c.m_iRate)));
        EXPECT_EQ(0, CountReports(testing::internal::GetCapturedStdout()));
        const uint32_t led = board.m_oRegs.GetLayout().m_uiLed;
        // Comparing the whole list also demands a single write, so the LED never shows an
        // intermediate state.
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucWritten}, board.m_oRegs.GetWrites(led));
    }
}

TEST(XDevFpgaClientSequencesTest, LedStateReadsBackColourAndRate)
{
    for (EClient kind : {eDaz1, eBrisaIn, eBrisaOut, eIpKvmInF0})
    {
        SCOPED_TRACE(ClientName(kind));
        FpgaClientLayoutBoard board(LayoutOf(kind));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind);
        // From 0xFF the setter has to clear bits as well as set them. The variables for the
        // read-back start at 0, so a getter that writes nothing fails the test.
        board.m_oRegs.SetLed(0xFF);
        XIPwrLedCtrl& led = *LedOf(*client);
        ASSERT_EQ(LStatus_OK, led.SetPowerLedState(XIPwrLedCtrl::eLedColor2, XIPwrLedCtrl::eLedBlinkRate3));
        XIPwrLedCtrl::ELedColor color = XIPwrLedCtrl::eLedColor0;
        XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate0;
        EXPECT_EQ(LStatus_OK, led.GetPowerLedState(color, rate));
        EXPECT_EQ(XIPwrLedCtrl::eLedColor2, color);
        EXPECT_EQ(XIPwrLedCtrl::eLedBlinkRate3, rate);
    }

    // The Lumetta LED cannot be read back.
    FpgaClientLayoutBoard board(LayoutOf(eLumettaUHD));
    std::unique_ptr<XDevFpgaClient> client = board.MakeClient(eLumettaUHD);
    XIPwrLedCtrl::ELedColor color = XIPwrLedCtrl::eLedColor3;
    XIPwrLedCtrl::ELedBlinkRate rate = XIPwrLedCtrl::eLedBlinkRate3;
    // This refusal comes with one report, in contrast to the silent one of a missing DIP switch,
    // and without a read of 0x4005.
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_UNSUPPORTED, LedOf(*client)->GetPowerLedState(color, rate));
    EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
    EXPECT_EQ(0, board.m_oRegs.GetReads(0x4005));
    EXPECT_EQ(XIPwrLedCtrl::eLedColor3, color);
}

TEST(XDevFpgaClientSequencesTest, LedColourAboveThreeIsRefusedOnEveryKind)
{
    for (EClient kind : {eDaz1, eBrisaIn, eBrisaOut, eIpKvmInF0, eIpKvmInF1, eLumettaUHD})
    {
        SCOPED_TRACE(ClientName(kind));
        FpgaClientLayoutBoard board(LayoutOf(kind));
        std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind);
        // The setter cannot produce 0x12: bits 6 and 7 are both clear, and an accepted colour sets
        // one of them. An unchanged value therefore means that nothing was written.
        board.m_oRegs.SetLed(0x12);
        testing::internal::CaptureStdout();
        // 4 is the first value past the two-bit colour field. Masked like the blink rate it would
        // become colour 0, so it has to be refused instead.
        EXPECT_EQ(LStatus_INVALID_PARAM, LedOf(*client)->SetPowerLedState(static_cast<XIPwrLedCtrl::ELedColor>(4),
                                                                          XIPwrLedCtrl::eLedBlinkRate0));
        EXPECT_EQ(1, CountReports(testing::internal::GetCapturedStdout()));
        EXPECT_TRUE(board.BusWrites().empty());
        EXPECT_EQ(0x12, board.m_oRegs.GetLed());
    }
}

TEST(XDevFpgaClientSequencesTest, LedSessionAndAccessFailures)
{
    struct SCase
    {
        const char* m_szName;
        bool m_bRefuse;
        int m_iFailAt;
        LStatus m_eStatus;
        int m_iReports;
    };
    // Setting the LED reads the register and then writes it, so transfer 0 is the read and
    // transfer 1 the write. A fail index of -1 never matches, because the count starts at 0 and
    // goes up.
    const SCase cases[] = {
        {"no session", true, -1, LStatus_FAIL, 2},
        {"read fails", false, 0, LStatus_TIMEOUT, 1},
        {"write fails", false, 1, LStatus_TIMEOUT, 1},
    };
    for (EClient kind : {eDaz1, eBrisaOut, eLumettaUHD})
    {
        for (const SCase& c : cases)
        {
            SCOPED_TRACE(std::string(ClientName(kind)) + " " + c.m_szName);
            FpgaClientLayoutBoard board(LayoutOf(kind));
            std::unique_ptr<XDevFpgaClient> client = board.MakeClient(kind, 0, &board.m_oFaulty);
            board.m_oFaulty.m_bRefuseOpen = c.m_bRefuse;
            board.m_oFaulty.FailTransfer(c.m_iFailAt);
            testing::internal::CaptureStdout();
            EXPECT_EQ(c.m_eStatus,
                      LedOf(*client)->SetPowerLedState(XIPwrLedCtrl::eLedColor1, XIPwrLedCtrl::eLedBlinkRate0));
            EXPECT_EQ(c.m_iReports, CountReports(testing::internal::GetCapturedStdout()));
            // Holds for the failed write too, because the wrapper returns its error before passing
            // the transfer on to the simulated bus.
            EXPECT_TRUE(board.BusWrites().empty());
        }
    }
}

} // namespace
