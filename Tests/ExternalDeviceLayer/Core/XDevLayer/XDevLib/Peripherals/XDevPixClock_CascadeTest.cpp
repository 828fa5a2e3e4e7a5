// The cascaded pixel clock over the CDCE913 model (first PLL) and the output
// FPGA's MMCM on the DRP model (second PLL), with the two clocks' own
// limits: the doubling of low targets, solutions within 249 kHz, the order
// of programming, a failing first clock, a target of 0, a clock without
// limits, the prime and divisor tables, and routing through the FPGA client.
#include <gtest/gtest.h>

#include <cmath>

#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimCdce913.h"
#include "SimMmcmDrp.h"
#include "SimRecordingFpgaClient.h"
#include "XDevCrtc.h"
#include "XDevPixClockTiCdce913.h"
#include "XDevPixClock_Cascade.h"
#include "XDevPixClock_Xilinx.h"
#include "XServices.h"

namespace XDevPixClock_CascadeTests
{

// Bus addresses are in the 8-bit form, with bit 0 as the read flag. Code that compares them with
// logged addresses masks that bit with 0xFE first.
constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint8_t sc_ucCdce = 0xCA;
constexpr uint16_t sc_usBrisaOut = 5;

// A CRTC of a given kind, held by an FPGA (or none).
class FakeCrtc : public XDevCrtc
{
public:
    FakeCrtc(ECrtcType type, XDevFpga* fpga) : XDevCrtc(type), m_poFpga(fpga) {}
    LStatus Enable() override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    using XDevCrtc::SetVidParam;
    using XDevCrtc::ValidateVidParam;
    // An override hides the base class's other overloads of the same name; the using declarations
    // above keep those callable.
    LStatus ValidateVidParam(const tagLVideo_VidParam&) const override { return LStatus_OK; }
    LStatus SetVidParam(const tagLVideo_VidParam&) override { return LStatus_OK; }
    LStatus GetVidParam(tagLVideo_VidParam&) const override { return LStatus_OK; }
    unsigned int GetIndex() const override { return 0; }
    XDevFpga* GetFpga() const override { return m_poFpga; }

private:
    // Borrowed, not owned. Null stands for a CRTC outside any FPGA, the case in which routing
    // succeeds without selecting a clock.
    XDevFpga* m_poFpga;
};

// A pixel clock that never set its limits.
class NoLimitsClock : public XDevPixClock
{
public:
    // Every operation succeeds, so when a cascade refuses this clock, the missing limits are the
    // cause and not a failing call.
    LStatus Reset(int) override { return LStatus_OK; }
    LStatus ValidateFreq(unsigned int) const override { return LStatus_OK; }
    LStatus SetFreq(unsigned int) override { return LStatus_OK; }
    LStatus GetFreq(unsigned int&) const override { return LStatus_OK; }
    LStatus Disable() override { return LStatus_OK; }
    LStatus RouteOnCrtc(int, XDevCrtc*) override { return LStatus_OK; }
};

class CascadeTest : public testing::Test
{
protected:
    // Puts the CDCE913 model on the bus before the clocks are built, and gives the FPGA its
    // recording client. The log is cleared last, so each test sees just the transfers it causes
    // itself.
    CascadeTest() : board(sc_ucFpga), services(&board.m_oHmcBoard.core, nullptr, nullptr, nullptr)
    {
        board.m_oBus.Attach(sc_ucCdce, cdceModel);
        XDevFpga& fpga = board.MakeFpga(sc_usBrisaOut, 0x20600);
        fpga.SetFpgaClient(&client);
        cdce.reset(new XDevPixClockTiCdce913(services, board.m_oI2c, sc_ucCdce, 0));
        mmcm.reset(new XDevPixClockXilinx(services, fpga, board.m_oI2c, sc_ucFpga, 0));
        cascade.reset(new XDevPixClockCascade(27000, *cdce, *mmcm));
        board.m_oBus.ClearLog();
    }
    // The client is declared after the board and is therefore destroyed before it. The FPGA has to
    // drop its pointer while the client still exists.
    ~CascadeTest() override { board.m_poFpga->SetFpgaClient(nullptr); }

    FpgaTestBoard board;
    XServices services;
    SimCdce913 cdceModel;
    SimMmcmDrp drp{board.m_oFpgaModel, SimMmcmDrp::OutputFpgaClock(0x4300)};
    SimRecordingFpgaClient client;
    // The cascade is built on references to the two clocks, so it is declared after them and
    // destroyed first.
    std::unique_ptr<XDevPixClockTiCdce913> cdce;
    std::unique_ptr<XDevPixClockXilinx> mmcm;
    std::unique_ptr<XDevPixClockCascade> cascade;
};


TEST_F(CascadeTest, LowTargetsAreDoubledIntoThePostDivider)
{
    ASSERT_TRUE(cascade->IsValid());
    // The factor is the power of two that lifts a low target: 148500 doubled twice is 594000,
    // hence 4, and 25175 doubled four times is 402800, hence 16. 297000 is still doubled, whereas
    // 400000 is left as it is.
    const struct
    {
        unsigned int m_uiKHz;
        uint32_t m_uiFactor; // post-divider of every candidate before the repair
    } cases[] = {{148500, 4}, {74250, 8}, {25175, 16}, {400000, 1}, {594000, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiKHz);
        XCascadePllGen::SFreqParam p;
        ASSERT_EQ(LStatus_OK, cascade->Solve(c.m_uiKHz, p));
        // The repair only multiplies the post-divider.
        EXPECT_EQ(0u, p.sPll2.uiP % c.m_uiFactor);
        // The solver works in MHz and the callers in kHz, hence the factor of 1000.
        EXPECT_NEAR(c.m_uiKHz, p.sPll2.dOutput * 1000.0, 249.0);
        EXPECT_EQ(27.0, p.sPll1.dInput);
        // An exact comparison on purpose: the second PLL's input is the first one's output, with
        // no rounding between them.
        EXPECT_EQ(p.sPll1.dOutput, p.sPll2.dInput);
        // The result carries the requested target, not the doubled one used in the search.
        EXPECT_DOUBLE_EQ(c.m_uiKHz / 1000.0, p.dTarget);
        XCascadePllGen::SFreqSys sys = cascade->GetSystem();
        XCascadePllGen gen;
        // Each half is checked against the limits of its own clock, by a generator that took no
        // part in the search.
        EXPECT_EQ(1, gen.CheckPll(sys.sPll1, p.sPll1));
        EXPECT_EQ(1, gen.CheckPll(sys.sPll2, p.sPll2));
        EXPECT_EQ(LStatus_OK, cascade->ValidateFreq(c.m_uiKHz));
    }
}

TEST_F(CascadeTest, ExactSolutionHasNoError)
{
    // 27 MHz x 11 / 2 is 148.5 MHz exactly.
    XCascadePllGen::SFreqParam p;
    ASSERT_EQ(LStatus_OK, cascade->Solve(148500, p));
    EXPECT_EQ(0, p.iError);
    EXPECT_DOUBLE_EQ(148.5, p.sPll2.dOutput);
}

TEST_F(CascadeTest, SetFreqProgramsTheFirstClockThenTheMmcm)
{
    XCascadePllGen::SFreqParam p;
    // Solved separately to have the expected setting at hand. The comparisons below rely on
    // SetFreq arriving at the same solution for the same target.
    ASSERT_EQ(LStatus_OK, cascade->Solve(148500, p));
    ASSERT_EQ(LStatus_OK, cascade->SetFreq(148500));
    // Every transfer to the CDCE913 comes before the first to the FPGA.
    bool fpgaSeen = false;
    int cdceWrites = 0;
    for (const SSimI2cSegment& segment : board.m_oBus.GetLog())
    {
        const uint8_t address = segment.m_ucAddress & 0xFE;
        if (address == sc_ucFpga)
            fpgaSeen = true;
        else if (address == sc_ucCdce && !segment.IsRead())
        {
            EXPECT_FALSE(fpgaSeen);
            ++cdceWrites;
        }
    }
    // Without these two checks the order test would also pass on a log that lacks one of the
    // chips.
    EXPECT_GT(cdceWrites, 0);
    EXPECT_TRUE(fpgaSeen);
    // The first PLL's output as the CDCE913 model decodes its registers.
    EXPECT_NEAR(p.sPll1.dOutput * 1000.0, cdceModel.GetOutputKHz(), 1.0);
    // The MMCM's counters decode to the solved setting.
    const auto counter = [&](uint8_t reg) { return ((drp.Get(reg) >> 6) & 0x3F) + (drp.Get(reg) & 0x3F); };
    // A counter register holds the high time in bits 11 to 6 and the low time in bits 5 to 0, and
    // their sum is the divide: 4 and 4 make 8, 2 and 3 make 5. 0x14 is the multiplier and 0x08 the
    // output divide.
    EXPECT_EQ(p.sPll2.uiN, counter(0x14));
    EXPECT_EQ(p.sPll2.uiP, counter(0x08));
    // Recomputes the output from what the two models hold: input times multiplier, over input
    // divide, over output divide. An input divide of 1 is taken as 1 because its counter is
    // bypassed and still holds 1 and 1, which would decode to 2.
    const double made =
        cdceModel.GetOutputKHz() / 1000.0 * counter(0x14) / (p.sPll2.uiM == 1 ? 1 : counter(0x16)) / counter(0x08);
    EXPECT_NEAR(148500.0, made * 1000.0, 249.0);
    EXPECT_FALSE(drp.IsHeldInReset());
}

TEST_F(CascadeTest, FailingFirstClockLeavesTheMmcmAlone)
{
    cdceModel.SetAbsent(true);
    std::string out = Captured([&] { EXPECT_LT(cascade->SetFreq(148500), 0); });
    // Neither a write nor a reset: when the first clock fails, the MMCM keeps the setting it had.
    EXPECT_TRUE(drp.GetWrites().empty());
    EXPECT_EQ(0, drp.GetResetHolds());
}

TEST_F(CascadeTest, NoClockOfZeroKHz)
{
    // Refused before any search (doubling 0 would never end).
    EXPECT_EQ(LStatus_INVALID_PARAM, cascade->ValidateFreq(0));
    // The two calls refuse with different codes: INVALID_PARAM from the validation, FAIL from
    // SetFreq.
    EXPECT_EQ(LStatus_FAIL, cascade->SetFreq(0));
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
    // 1 kHz: the whole search, nothing found, no report.
    std::string out = Captured([&] { EXPECT_EQ(LStatus_INVALID_PARAM, cascade->ValidateFreq(1)); });
    EXPECT_EQ(0, CountReports(out));
}

TEST_F(CascadeTest, ClockWithoutLimitsMakesTheCascadeInvalid)
{
    NoLimitsClock none;
    std::unique_ptr<XDevPixClockCascade> broken;
    // The construction itself finds the missing limits and reports them once. The object exists
    // afterwards but stays invalid.
    std::string out = Captured([&] { broken.reset(new XDevPixClockCascade(27000, *cdce, none)); });
    EXPECT_FALSE(broken->IsValid());
    EXPECT_EQ(1, CountReports(out));
    out = Captured(
        [&]
        {
            EXPECT_EQ(LStatus_INVALID_PARAM, broken->ValidateFreq(148500));
            EXPECT_EQ(LStatus_FAIL, broken->SetFreq(148500));
        });
    // The first clock is a valid one, yet nothing was sent to it either: the refusal comes before
    // any programming.
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
}

TEST_F(CascadeTest, PrimeAndDivisorTables)
{
    XCascadePllGen gen;
    XCascadePllGen::SFreqSys sys = cascade->GetSystem();
    gen.InitFreqSynthesizer(sys);
    // Index 0 holds 1, which is not a prime; the primes start at index 1 with 2.
    EXPECT_EQ(1u, gen.GetPrime(0));
    EXPECT_EQ(2u, gen.GetPrime(1));
    EXPECT_EQ(3u, gen.GetPrime(2));
    EXPECT_EQ(4733u, gen.GetPrime(639));
    unsigned int factors[XCascadePllGen::sc_uiMaxFactors];
    // 360 is 2 x 2 x 2 x 3 x 3 x 5. The leading 1 is stored and counted as well, which makes
    // seven, and a 0 follows the last factor.
    EXPECT_EQ(7u, gen.GetPrimeDivisor(360, factors));
    EXPECT_EQ((std::vector<unsigned int>{1, 2, 2, 2, 3, 3, 5, 0}), std::vector<unsigned int>(factors, factors + 8));
    EXPECT_EQ(1u, gen.GetPrimeDivisor(1, factors));
    // GetDivisor gives the largest divisor below the number itself: 105 is 3 x 35 and gives 35,
    // 106 is 2 x 53 and gives 53. Primes give 1, and so does 1.
    const struct
    {
        unsigned int m_uiD;
        unsigned int m_uiDivisor;
    } cases[] = {{1, 1}, {2, 1}, {7, 1}, {12, 6}, {15, 5}, {105, 35}, {106, 53}};
    for (const auto& c : cases)
        EXPECT_EQ(c.m_uiDivisor, gen.GetDivisor(c.m_uiD)) << c.m_uiD;
}

TEST_F(CascadeTest, RoutingSelectsClock0OnAnFpgaCrtc)
{
    unsigned int kHz = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, cascade->GetFreq(kHz));
    FakeCrtc fpgaCrtc(XDevCrtc::eCrtcFpgaBrisaOut, board.m_poFpga.get());
    FakeCrtc chipCrtc(XDevCrtc::eCrtcKv5, nullptr);
    // The first argument switches the routing on or off. With 0, and also for a CRTC without an
    // FPGA, the call succeeds and the client is not asked for a clock.
    EXPECT_EQ(LStatus_OK, cascade->RouteOnCrtc(0, &fpgaCrtc));
    EXPECT_TRUE(client.GetSelections().empty());
    EXPECT_EQ(LStatus_OK, cascade->RouteOnCrtc(1, &chipCrtc));
    EXPECT_TRUE(client.GetSelections().empty());
    EXPECT_EQ(LStatus_OK, cascade->RouteOnCrtc(1, &fpgaCrtc));
    EXPECT_EQ(std::vector<int>{0}, client.GetSelections());
    // From here the client refuses, and its status must come back to the caller. A null CRTC fails
    // too, and each of the two failures is reported once.
    client.SetStatus(LStatus_FAIL);
    std::string out = Captured(
        [&]
        {
            EXPECT_EQ(LStatus_FAIL, cascade->RouteOnCrtc(1, &fpgaCrtc));
            EXPECT_EQ(LStatus_FAIL, cascade->RouteOnCrtc(1, nullptr));
        });
    EXPECT_EQ(2, CountReports(out));
}

} // namespace XDevPixClock_CascadeTests
