// The CDCE913 clock synthesizer: frequency validation, the hard-coded and
// searched register images decoded by the chip model, the shared use by
// reference count, power-down, SetParam, and routing and fine adjustment
// through the FPGA client of an FPGA CRTC.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "OsServices.h"
#include "SimCdce913.h"
#include "XDevCrtc.h"
#include "XDevFpgaClientBoard.h"
#include "XDevFpgaClient_DevKitOut.h"
#include "XDevPixClockTiCdce913.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{

// Address given both to the simulated bus and to the clock under test; the two must agree or the
// chip does not answer.
constexpr uint8_t sc_ucChip = 0xCA;
typedef SimCdce913::SWrite SChipWrite;

// A CRTC of a given kind, held by an FPGA (or none).
class FakeCrtc : public XDevCrtc
{
public:
    // The type and index are what routing and fine adjustment depend on. The FPGA pointer is not
    // owned and may be null, which stands for a CRTC without an FPGA.
    FakeCrtc(ECrtcType type, unsigned int index, XDevFpga* fpga) : XDevCrtc(type), m_uiIndex(index), m_poFpga(fpga) {}
    LStatus Enable() override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    using XDevCrtc::SetVidParam;
    using XDevCrtc::ValidateVidParam;
    LStatus ValidateVidParam(const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus SetVidParam(const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus GetVidParam(tagLVideo_VidParam&) const override { return LStatus_OK; }
    unsigned int GetIndex() const override { return m_uiIndex; }
    XDevFpga* GetFpga() const override { return m_poFpga; }

private:
    unsigned int m_uiIndex;
    XDevFpga* m_poFpga;
};

class XDevPixClockTiCdce913Test : public testing::Test
{
protected:
    // m_oChipI2c is built on m_oChipBus, so the bus must stay declared before it. The chip is
    // attached in the body, once all members exist.
    XDevPixClockTiCdce913Test() : m_oChipI2c(m_oChipBus, "ClockBus", 100000) { m_oChipBus.Attach(sc_ucChip, m_oChip); }

    // Clocks made in one test share the same simulated chip, so register contents left by one are
    // still there for the next. The returned clock uses the fixture's members and must not outlive
    // the fixture.
    std::unique_ptr<XDevPixClockTiCdce913> Make(int clockSelect = 0)
    {
        return std::unique_ptr<XDevPixClockTiCdce913>(
            new XDevPixClockTiCdce913(m_oServices, m_oChipI2c, sc_ucChip, clockSelect));
    }

    // m_oOs, m_oCore and m_oServices each take the address of the one before, so their declaration
    // order matters.
    OsServices m_oOs{nullptr};
    XServicesCore m_oCore{nullptr, &m_oOs, nullptr, nullptr, nullptr, nullptr};
    XServices m_oServices{&m_oCore, nullptr, nullptr, nullptr};
    SimI2cBus m_oChipBus;
    SimCdce913 m_oChip;
    SimI2c m_oChipI2c;
};

// A searched frequency aims at 3/16 of the request, and the lower bound is 10 MHz: 53,334 kHz
// gives 10,000.125 kHz and passes, 53,333 gives 9,999.94 and fails. At the top, 1,066,666 gives
// just under 200 MHz. The entry 40,000 would want only 7.5 MHz and passes because the hard-coded
// settings are accepted without that bound.
TEST_F(XDevPixClockTiCdce913Test, ValidateFreq)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    const struct
    {
        unsigned int m_uiKHz;
        LStatus m_eResult;
    } cases[] = {
        {98304, LStatus_OK},     {40000, LStatus_OK}, {12288, LStatus_OK}, // hard-coded
        {30000, LStatus_FAIL},                                             // 5.625 MHz wanted
        {1100000, LStatus_FAIL},                                           // 206.25 MHz wanted
        {100000, LStatus_OK},    {53334, LStatus_OK}, {53333, LStatus_FAIL}, {1066666, LStatus_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.m_eResult, clock->ValidateFreq(c.m_uiKHz)) << c.m_uiKHz;
    // Validation is pure calculation and must leave the chip alone, even for accepted frequencies.
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}

TEST_F(XDevPixClockTiCdce913Test, HardcodedRegisterImage)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make(0);
    // Preset to all ones so that the 0xFC written later proves a read-modify-write: only the low
    // two bits are cleared, the other six are kept.
    m_oChip.SetReg(0x02, 0xFF);
    ASSERT_EQ(LStatus_OK, clock->SetFreq(98304));
    // Bit 4 of register 0x01 is set first and cleared last, so the PLL is powered down while its
    // dividers change. Registers 0x18 to 0x1B pack N, R, Q, P and the VCO range: 0x84 and the high
    // digit of 0x71 give N 0x847 = 2119, and the remaining bits give R 37, Q 29, P 2 and range 3.
    // Register 0x03 takes the output divider 2.
    EXPECT_EQ((std::vector<SChipWrite>{{0x01, 0x15},
                                       {0x14, 0x6A},
                                       {0x18, 0x84},
                                       {0x19, 0x71},
                                       {0x1A, 0x2B},
                                       {0x1B, 0xAB},
                                       {0x02, 0xFC},
                                       {0x03, 0x02},
                                       {0x01, 0x05}}),
              m_oChip.GetWrites());
    // Each register is written as a single byte, in the order listed, and not as a block transfer.
    EXPECT_EQ(0, m_oChip.GetBlockWrites());
    EXPECT_EQ(291u, m_oChip.GetM());
    // 27 MHz * 2119 / 291 = 196.608 MHz at the VCO, halved by the output divider to 98.304 MHz.
    EXPECT_NEAR(98304.1, m_oChip.GetOutputKHz(), 0.1);
    EXPECT_TRUE(m_oChip.IsPllRunning());
    EXPECT_EQ(1u, clock->GetRefCount());
    EXPECT_EQ(98304u, clock->GetCurrentFreq());
}

TEST_F(XDevPixClockTiCdce913Test, HardcodedImageWithClockSelect)
{
    // With clock select 1 the divider also goes to registers 0x16 and 0x17. Their low seven bits
    // take 15 and bit 7 keeps its preset value, which gives 0x8F.
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make(1);
    for (uint8_t reg : {0x02, 0x16, 0x17})
        m_oChip.SetReg(reg, 0xFF);
    ASSERT_EQ(LStatus_OK, clock->SetFreq(12288));
    EXPECT_EQ((std::vector<SChipWrite>{{0x01, 0x15},
                                       {0x14, 0x0F},
                                       {0x18, 0x20},
                                       {0x19, 0x00},
                                       {0x1A, 0xBB},
                                       {0x1B, 0x6B},
                                       {0x16, 0x8F},
                                       {0x17, 0x8F},
                                       {0x02, 0xFC},
                                       {0x03, 0x0F},
                                       {0x01, 0x05}}),
              m_oChip.GetWrites());
    // N 0x200 = 512 with M 75 gives 184.32 MHz, and 184.32 / 15 = 12.288 MHz.
    EXPECT_NEAR(12288.0, m_oChip.GetOutputKHz(), 0.01);
}

TEST_F(XDevPixClockTiCdce913Test, OutputOfEachSetting)
{
    // The hard-coded settings as the chip runs them, and searched ones,
    // which aim at three sixteenths of the request.
    const struct
    {
        unsigned int m_uiKHz;
        // Of the hard-coded entries, 40,000 gives 3/16 of the request, as the searched ones do,
        // while 98,304 and 12,288 come out at the full requested frequency.
        double m_dOutputKHz;
    } cases[] = {{98304, 98304.1}, {40000, 7500.0}, {12288, 12288.0}, {100000, 18750.0}, {400000, 75000.0}};
    for (const auto& c : cases)
    {
        std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
        ASSERT_EQ(LStatus_OK, clock->SetFreq(c.m_uiKHz)) << c.m_uiKHz;
        EXPECT_NEAR(c.m_dOutputKHz, m_oChip.GetOutputKHz(), 0.1) << c.m_uiKHz;
        EXPECT_NE(0u, m_oChip.GetM());
        const double vco = m_oChip.GetVcoMHz();
        // The range code must match the VCO frequency that the divider values really produce, with
        // steps at 125, 150 and 175 MHz.
        const uint32_t range = vco < 125 ? 0 : vco < 150 ? 1 : vco < 175 ? 2 : 3;
        EXPECT_EQ(range, m_oChip.GetVcoRange()) << c.m_uiKHz;
        // Releases the only user, so the chip is powered down before the next clock programs it.
        EXPECT_EQ(LStatus_OK, clock->Disable());
    }
}

TEST_F(XDevPixClockTiCdce913Test, SharedFrequencyByReferenceCount)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    EXPECT_EQ(LStatus_OK, clock->SetFreq(98304));
    m_oChip.ClearLog();
    // A request for the running frequency only adds a user; the log was cleared just before to
    // show that nothing is reprogrammed.
    EXPECT_EQ(LStatus_OK, clock->SetFreq(98304));
    EXPECT_EQ(2u, clock->GetRefCount());
    EXPECT_TRUE(m_oChip.GetWrites().empty());

    // Another frequency would pull the clock from under the two present users, so it is refused
    // with one report, and neither the chip nor the count changes.
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->SetFreq(12288)); }));
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_EQ(2u, clock->GetRefCount());

    EXPECT_EQ(LStatus_OK, clock->Disable());
    EXPECT_EQ(1u, clock->GetRefCount());
    EXPECT_TRUE(m_oChip.IsPllRunning());
    EXPECT_TRUE(m_oChip.GetWrites().empty());

    EXPECT_EQ(LStatus_OK, clock->Disable());
    EXPECT_EQ(0u, clock->GetRefCount());
    EXPECT_EQ(0u, clock->GetCurrentFreq());
    // Powered down through register 0x01: bit 4 set, bit 0 set.
    EXPECT_EQ((std::vector<SChipWrite>{{0x01, 0x15}}), m_oChip.GetWrites());
    EXPECT_FALSE(m_oChip.IsPllRunning());

    EXPECT_EQ(LStatus_OK, clock->Disable()); // nobody left: nothing
    EXPECT_EQ(1u, m_oChip.GetWrites().size());

    // Once the count is back at 0, a different frequency is accepted and the chip is programmed
    // again.
    EXPECT_EQ(LStatus_OK, clock->SetFreq(12288));
    EXPECT_EQ(1u, clock->GetRefCount());
    EXPECT_NEAR(12288.0, m_oChip.GetOutputKHz(), 0.01);
}

TEST_F(XDevPixClockTiCdce913Test, UnreachableFrequencyAndZero)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    int error = 0, user = 0, debug = 0;
    // The message levels are static, shared by the whole process, so they are saved here and put
    // back after the capture; otherwise later tests would run with changed output.
    OsServices::GetMsgLevel(&error, &user, &debug);
    OsServices::SetMsgLevel(1, 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, clock->SetFreq(30000));
    const std::string out = testing::internal::GetCapturedStdout();
    OsServices::SetMsgLevel(error, user, debug);
    EXPECT_NE(std::string::npos,
              out.find("XDevPixClockTiCdce913::SetFreq | Not able to find param for frequency 30000 KHz \n"));
    EXPECT_EQ(1, CountReports(out));

    // No frequency is running: 0 is not a running frequency to share.
    Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->SetFreq(0)); });
    EXPECT_EQ(0u, clock->GetRefCount());
    EXPECT_TRUE(m_oChip.GetWrites().empty());
}

TEST_F(XDevPixClockTiCdce913Test, ResetReleasesOneUser)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    EXPECT_EQ(LStatus_OK, clock->Reset(1)); // count 0: nothing
    EXPECT_TRUE(m_oChip.GetWrites().empty());

    EXPECT_EQ(LStatus_OK, clock->SetFreq(40000));
    EXPECT_EQ(LStatus_OK, clock->SetFreq(40000));
    m_oChip.ClearLog();
    // An argument of 0 releases nobody. With 1, Reset works like Disable: 2 users become 1 without
    // any write, and the last release powers the chip down.
    EXPECT_EQ(LStatus_OK, clock->Reset(0));
    EXPECT_EQ(2u, clock->GetRefCount());
    EXPECT_EQ(LStatus_OK, clock->Reset(1));
    EXPECT_EQ(1u, clock->GetRefCount());
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_EQ(LStatus_OK, clock->Reset(1));
    EXPECT_EQ(0u, clock->GetRefCount());
    EXPECT_EQ(0u, clock->GetCurrentFreq());
    EXPECT_FALSE(m_oChip.IsPllRunning());
}

TEST_F(XDevPixClockTiCdce913Test, FailedAccessIsReturned)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    m_oChip.SetAbsent(true);
    // The status must be negative, meaning that the failed access itself comes back to the caller,
    // with at least one report.
    EXPECT_LE(1, Reports([&] { EXPECT_GT(0, clock->SetFreq(98304)); }));
    // A failed SetFreq must record neither a user nor a frequency. Otherwise the retry below would
    // count as sharing a running clock and leave the chip unprogrammed.
    EXPECT_EQ(0u, clock->GetRefCount());
    EXPECT_EQ(0u, clock->GetCurrentFreq());

    m_oChip.SetAbsent(false);
    EXPECT_EQ(LStatus_OK, clock->SetFreq(98304));
    m_oChip.SetAbsent(true);
    // The user is released even though the power-down did not reach the chip.
    Reports([&] { EXPECT_GT(0, clock->Disable()); });
    EXPECT_EQ(0u, clock->GetRefCount());
    m_oChip.SetAbsent(false);
}

TEST_F(XDevPixClockTiCdce913Test, SetParamFromPllParam)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    // M 75, N 512, P divider 15: 184.32 MHz VCO, 12.288 MHz.
    XDevPixClock::SPllParam param = {27.0, 0.36, 184.32, 12.288, 512, 75, 15};
    EXPECT_EQ(LStatus_OK, clock->SetParam(param));
    EXPECT_EQ(75u, m_oChip.GetM());
    EXPECT_EQ(3u, m_oChip.GetVcoRange());
    EXPECT_NEAR(12288.0, m_oChip.GetOutputKHz(), 0.01);
    EXPECT_EQ(12288u, clock->GetCurrentFreq());
    // SetParam records the frequency it programmed but takes no user, so a caller that wants to
    // hold the clock still has to call SetFreq.
    EXPECT_EQ(0u, clock->GetRefCount());

    // Refused while users hold the frequency.
    EXPECT_EQ(LStatus_OK, clock->SetFreq(12288));
    m_oChip.ClearLog();
    // These values are consistent in themselves, 27 * 5 = 135 and 135 / 18 = 7.5, so the refusal
    // comes from the user count alone.
    XDevPixClock::SPllParam other = {27.0, 27.0, 135.0, 7.5, 5, 1, 18};
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->SetParam(other)); }));
    EXPECT_TRUE(m_oChip.GetWrites().empty());
    EXPECT_EQ(12288u, clock->GetCurrentFreq());
}

TEST_F(XDevPixClockTiCdce913Test, LimitsAndArithmetic)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    XDevPixClock::SPllParamLimits limits = {};
    ASSERT_EQ(0, clock->GetParamLimits(limits));
    EXPECT_EQ(8.0, limits.dMinInput);
    EXPECT_EQ(32.0, limits.dMaxInput);
    EXPECT_EQ(80.0, limits.dMinVco);
    EXPECT_EQ(230.0, limits.dMaxVco);
    // Lowest VCO frequency over the largest output divider: 80 / 127 = 0.6299 MHz.
    EXPECT_NEAR(0.6299, limits.dMinOutput, 1e-4);
    EXPECT_EQ(4095u, limits.uiMaxN);
    EXPECT_EQ(511u, limits.uiMaxM);
    EXPECT_EQ(127u, limits.uiMaxP);

    typedef XDevPixClockTiCdce913 C;
    // The logarithm of 0 is defined as 0 here, and other values round down, so 7 gives 2.
    EXPECT_EQ(0u, C::IntLog2(0));
    EXPECT_EQ(0u, C::IntLog2(1));
    EXPECT_EQ(2u, C::IntLog2(7));
    EXPECT_EQ(3u, C::IntLog2(8));
    // M 0 gives 0 instead of a division by zero.
    EXPECT_EQ(0u, C::ComputeP(0, 5));
    EXPECT_EQ(2u, C::ComputeP(291, 2119)); // 7: 4 - 2
    EXPECT_EQ(3u, C::ComputeP(1, 5));      // a multiple: 5 - 2
    EXPECT_EQ(0u, C::ComputeP(1, 64));     // log2 6 >= 5
    // R is the remainder of the scaled N: 2119 * 4 = 8476, and 8476 - 291 * 29 = 37, the R in the
    // register image for 98,304.
    EXPECT_EQ(37u, C::ComputeR(8476, 291, 29));
    EXPECT_EQ(0u, C::ComputeR(20, 1, 20));
    // 18.75 MHz is 3/16 of 100,000 kHz; times 10 it puts the VCO at 187.5 MHz, inside the 80 to
    // 230 MHz limits. An output of 0 yields divider 0.
    EXPECT_EQ(10u, C::ComputePdiv(18.75));
    EXPECT_EQ(0u, C::ComputePdiv(0.0));
    EXPECT_EQ(3u, C::Round(2.5));
    EXPECT_EQ(2u, C::Round(2.49));
    // With the 27 MHz input, 27 * 5 = 135 MHz falls in range 1 and 27 * 4 = 108 MHz in range 0.
    EXPECT_EQ(1u, C::ComputeVcoRange(1, 5));
    EXPECT_EQ(0u, C::ComputeVcoRange(1, 4));

    C::SSettings settings = {};
    settings.m_uiFrequency = 98304;
    EXPECT_TRUE(C::GetHardcodedSettings(settings));
    EXPECT_EQ(2119u, settings.m_uiN);
    settings = {};
    settings.m_uiFrequency = 100000;
    // 100,000 has no hard-coded entry, so the search has to fill in the settings, starting from
    // the requested frequency alone.
    EXPECT_FALSE(C::GetHardcodedSettings(settings));
    ASSERT_TRUE(C::FindBestPllParam(settings));
    EXPECT_EQ(10u, settings.m_uiPdiv);
}

// Routing and fine adjustment through the dev-kit output FPGA's client.
class XDevPixClockTiCdce913RouteTest : public XDevPixClockTiCdce913Test
{
protected:
    // The client is built on the board's I2C and then registered with the FPGA, which is how
    // routing finds it through the CRTC. Traffic caused by this setup is dropped so that the tests
    // count only their own.
    XDevPixClockTiCdce913RouteTest() : m_oBoard(SimFpgaClientRegs::DevKitOut())
    {
        XDevFpga& fpga = m_oBoard.MakeFpga(sc_usPellDPOut, 0x34D);
        m_poClient.reset(new XDevFpgaClientDevKitOut(m_oBoard.m_oI2c, sc_ucFpgaAddress, fpga));
        fpga.SetFpgaClient(m_poClient.get());
        m_oBoard.ClearTraffic();
    }
    // m_poClient is declared after the board and so destroyed first; without this call the FPGA
    // would be left pointing at a deleted client.
    ~XDevPixClockTiCdce913RouteTest() override { m_oBoard.m_poFpga->SetFpgaClient(nullptr); }

    FpgaClientBoard m_oBoard;
    std::unique_ptr<XDevFpgaClientDevKitOut> m_poClient;
};

TEST_F(XDevPixClockTiCdce913RouteTest, RouteSelectsTheOutputClock)
{
    FakeCrtc crtc(XDevCrtc::eCrtcFpgaDevKit, 2, m_oBoard.m_poFpga.get());
    const struct
    {
        int m_iClockSelect;
        // From a preset 0xFF, the low three bits are replaced by the clock select and the upper
        // five are kept, giving 0xF9 or 0xF8.
        uint8_t m_ucWritten;
    } cases[] = {{1, 0xF9}, {0, 0xF8}};
    for (const auto& c : cases)
    {
        std::unique_ptr<XDevPixClockTiCdce913> clock = Make(c.m_iClockSelect);
        m_oBoard.Regs().SetClkSel(0xFF);
        m_oBoard.ClearTraffic();
        // Routing with 0 succeeds without touching the FPGA.
        EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(0, &crtc));
        EXPECT_EQ(0u, m_oBoard.Traffic());
        EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(1, &crtc));
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucWritten}, m_oBoard.Regs().GetWrites(0x4040));
    }

    std::unique_ptr<XDevPixClockTiCdce913> clock = Make(1);
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->RouteOnCrtc(1, nullptr)); }));
    // The chip's own CRTC has no FPGA client: nothing to select.
    FakeCrtc chipCrtc(XDevCrtc::eCrtcKv5, 0, nullptr);
    m_oBoard.ClearTraffic();
    EXPECT_EQ(0, Reports([&] { EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(1, &chipCrtc)); }));
    // An FPGA CRTC whose FPGA has no client is reported.
    FakeCrtc orphan(XDevCrtc::eCrtcFpgaBrisaOut, 0, nullptr);
    // The missing client is reported but the call still returns OK, so callers cannot detect this
    // case from the status.
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(1, &orphan)); }));
    EXPECT_EQ(0u, m_oBoard.Traffic());
}

TEST_F(XDevPixClockTiCdce913RouteTest, FineAdjustThroughTheCrtcIndex)
{
    std::unique_ptr<XDevPixClockTiCdce913> clock = Make();
    unsigned int low = 7, high = 7, unused = 0;
    // Fine adjustment goes through the CRTC remembered from the last routing, so before any
    // RouteOnCrtc both calls fail.
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->FineAdjust(5)); }));
    EXPECT_EQ(1, Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->GetFineAdjustValues(low, high, unused)); }));

    FakeCrtc crtc(XDevCrtc::eCrtcFpgaDevKit, 2, m_oBoard.m_poFpga.get());
    // Even a call with 0, which writes nothing, stores the CRTC, and that is enough for fine
    // adjustment.
    EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(0, &crtc));
    EXPECT_EQ(LStatus_OK, clock->FineAdjust(0x40));
    // Order matters in this check: 0x401D is written before the adjustment value goes to 0x401C.
    EXPECT_EQ((std::vector<SimFpgaClientRegs::SWrite>{{0x401D, 0x04}, {0x401C, 0x40}}), m_oBoard.Regs().GetWrites());
    EXPECT_EQ(LStatus_OK, clock->GetFineAdjustValues(low, high, unused));
    EXPECT_EQ(0u, low);
    EXPECT_EQ(255u, high);

    // The client's refusal comes back, reported by both.
    m_oBoard.ClearTraffic();
    // 256 is one above the highest value returned by GetFineAdjustValues, and is refused before
    // any bus traffic.
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_INVALID_PARAM, clock->FineAdjust(256)); }));
    EXPECT_EQ(0u, m_oBoard.Traffic());
    FakeCrtc fifth(XDevCrtc::eCrtcFpgaDevKit, 4, m_oBoard.m_poFpga.get());
    // Routing accepts CRTC index 4; only the fine adjustment that follows is refused by the
    // client.
    EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(0, &fifth));
    low = high = 7;
    EXPECT_EQ(2, Reports([&] { EXPECT_EQ(LStatus_FAIL, clock->GetFineAdjustValues(low, high, unused)); }));
    // On failure the output arguments keep what the caller put in them.
    EXPECT_EQ(7u, low);
}

} // namespace
