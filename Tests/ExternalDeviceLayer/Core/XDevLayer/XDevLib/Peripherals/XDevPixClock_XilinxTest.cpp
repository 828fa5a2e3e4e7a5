// The output FPGA's MMCM pixel clock on the board FPGA model with the MMCM
// DRP model behind its bridge: the block base by clock index and firmware,
// the counter calculation, the reconfiguration's DRP words, masks and order
// between the resets, lock and filter words from the multiplier's table row,
// refused settings, a DRP that is never idle, and the built-in table against
// the shared clock data.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "FpgaTestBoard.h"
#include "MessageCapture.h"
#include "SimMmcmDrp.h"
#include "XDevPixClock_Xilinx.h"
#include "XServices.h"

namespace XDevPixClock_XilinxTests
{

constexpr uint8_t sc_ucFpga = 0x40;
constexpr uint16_t sc_usBrisaOut = 5;

// Mind the names: the multiplier goes into uiN, the input divide into uiM and the output divide
// into uiP. Setting(8, 1, 6) therefore means times 8, by 1, by 6.
XDevPixClock::SPllParam Setting(uint32_t m, uint32_t d, uint32_t o)
{
    XDevPixClock::SPllParam p = {};
    p.uiN = m;
    p.uiM = d;
    p.uiP = o;
    return p;
}

class XilinxClockTest : public testing::Test
{
protected:
    XilinxClockTest() : board(sc_ucFpga), services(&board.m_oHmcBoard.core, nullptr, nullptr, nullptr) {}

    // Builds a clock on an FPGA with the given firmware version. What the construction prints is
    // kept in made, replacing the text of the call before, and its bus traffic is dropped from the
    // log.
    std::unique_ptr<XDevPixClockXilinx> Make(unsigned int firmware, unsigned int index)
    {
        XDevFpga& fpga = board.MakeFpga(sc_usBrisaOut, firmware);
        std::unique_ptr<XDevPixClockXilinx> clock;
        made = Captured([&] { clock.reset(new XDevPixClockXilinx(services, fpga, board.m_oI2c, sc_ucFpga, index)); });
        board.m_oBus.ClearLog();
        return clock;
    }
    // Control-register values written, in order.
    std::vector<uint8_t> ControlWrites(unsigned int base) const
    {
        // Picks the writes that start exactly at the block base and takes their first byte. Writes
        // to the other registers of the block, such as those of the DRP bridge, are left out.
        std::vector<uint8_t> values;
        for (const SBusWrite& write : board.BusWrites())
            if (write.m_uiReg == base)
                values.push_back(write.m_aucData[0]);
        return values;
    }

    FpgaTestBoard board;
    XServices services;
    std::string made; // what the construction printed
};

// A clock at 0x4300 with the MMCM model behind it; every DRP register starts
// at 0xFFFF so the kept bits show.
class XilinxSetParamTest : public XilinxClockTest
{
protected:
    // The DRP model is a member with its own initialiser, so it is in place before this body
    // builds the clock. With every bit preset to 1, a bit that SetParam keeps shows up as 1 in the
    // words it writes.
    XilinxSetParamTest()
    {
        clock = Make(0x20600, 0);
        for (unsigned int a = 0; a < SimMmcmDrp::sc_uiRegisters; ++a)
            drp.Set(static_cast<uint8_t>(a), 0xFFFF);
    }

    std::unique_ptr<XDevPixClockXilinx> clock;
    SimMmcmDrp drp{board.m_oFpgaModel, SimMmcmDrp::OutputFpgaClock(0x4300)};
};


TEST_F(XilinxClockTest, BlockBaseByIndexAndFirmware)
{
    // The base changes between firmware 0x20440 and 0x20441, and with it the distance between the
    // two blocks: 0x20 before, 0x100 after. The cases sit on both sides of that step.
    const struct
    {
        unsigned int m_uiFirmware;
        unsigned int m_uiIndex;
        unsigned int m_uiBase;
    } cases[] = {{0x20440, 0, 0x4120}, {0x20440, 1, 0x4140}, {0x20441, 0, 0x4300}, {0x20441, 1, 0x4400}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_uiFirmware + c.m_uiIndex);
        std::unique_ptr<XDevPixClockXilinx> clock = Make(c.m_uiFirmware, c.m_uiIndex);
        EXPECT_TRUE(clock->IsValid());
        EXPECT_EQ(c.m_uiBase, clock->GetBlockBase());
        EXPECT_EQ(XDev::eTypePixClock, clock->GetType());
    }
    // There are blocks for index 0 and 1 alone; index 2 gives an invalid clock and one report.
    EXPECT_FALSE(Make(0x20441, 2)->IsValid());
    EXPECT_EQ(1, CountReports(made));
}

TEST_F(XilinxClockTest, FrequencyOperationsDoNothing)
{
    std::unique_ptr<XDevPixClockXilinx> clock = Make(0x20441, 0);
    // Even 4,000,000,000 kHz, which still fits in 32 unsigned bits, is accepted: this clock does
    // not judge frequencies. Its real bounds are the parameter limits read below, and settings
    // reach the MMCM through SetParam.
    for (unsigned int kHz : {0u, 1u, 148500u, 4000000000u})
        EXPECT_EQ(LStatus_OK, clock->ValidateFreq(kHz));
    EXPECT_EQ(LStatus_OK, clock->SetFreq(148500));
    unsigned int kHz = 7;
    EXPECT_EQ(LStatus_UNSUPPORTED, clock->GetFreq(kHz));
    EXPECT_EQ(LStatus_OK, clock->Reset(1));
    EXPECT_EQ(LStatus_OK, clock->Disable());
    // A null CRTC is accepted here, since routing does nothing for this clock.
    EXPECT_EQ(LStatus_OK, clock->RouteOnCrtc(1, nullptr));
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
    XDevPixClock::SPllParamLimits limits = {};
    // 0 means success for this call.
    ASSERT_EQ(0, clock->GetParamLimits(limits));
    EXPECT_EQ(10.0, limits.dMinInput);
    EXPECT_EQ(800.0, limits.dMaxInput);
    EXPECT_EQ(450.0, limits.dMaxComparison);
    EXPECT_EQ(600.0, limits.dMinVco);
    EXPECT_EQ(1200.0, limits.dMaxVco);
    // The lowest output follows from two other limits: the slowest VCO, 600 MHz, over the largest
    // output divide, 64, is 9.375 MHz.
    EXPECT_EQ(9.375, limits.dMinOutput);
    EXPECT_EQ(2u, limits.uiMinN);
    EXPECT_EQ(64u, limits.uiMaxN);
    EXPECT_EQ(1u, limits.uiMinM);
    EXPECT_EQ(106u, limits.uiMaxM);
    EXPECT_EQ(2u, limits.uiMinP);
    // SetParam gives one output twice this divide, so 64 already needs a counter of 128, the
    // largest one PllCountCalc accepts.
    EXPECT_EQ(64u, limits.uiMaxP);
}

TEST(XilinxCountTest, CounterSettingsFor50PercentDuty)
{
    struct SCase
    {
        unsigned int m_uiDivide;
        unsigned int m_uiDuty;
        int m_iResult;
        unsigned int m_uiHigh, m_uiLow, m_uiEdge, m_uiNoCount;
    };
    // Columns are divide, duty cycle in thousandths of a percent, result, high time, low time,
    // edge and no-count. Divide 5 at 50% gives 2 high and 3 low, with the edge flag making up the
    // half cycle; 8 at 25% gives 2 and 6. Divide 1 cannot be split and sets no-count. 0 and 129
    // are out of range.
    const SCase cases[] = {
        {1, 50000, 1, 1, 1, 0, 1}, {2, 50000, 1, 1, 1, 0, 0},    {5, 50000, 1, 2, 3, 1, 0},
        {6, 50000, 1, 3, 3, 0, 0}, {63, 50000, 1, 31, 32, 1, 0}, {128, 50000, 1, 64, 64, 0, 0},
        {8, 25000, 1, 2, 6, 0, 0}, {129, 50000, 0, 0, 0, 0, 0},  {0, 50000, 0, 0, 0, 0, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiDivide);
        XDevPixClockXilinx::fPllCount count = {};
        std::string out = Captured(
            [&] { EXPECT_EQ(c.m_iResult, XDevPixClockXilinx::PllCountCalc(c.m_uiDivide, 0, c.m_uiDuty, count)); });
        // A refused divide prints one message, an accepted one none.
        EXPECT_EQ(c.m_iResult == 0 ? 1 : 0, CountReports(out));
        if (c.m_iResult == 0)
            continue;
        EXPECT_EQ(c.m_uiHigh, count.ucHighTime);
        EXPECT_EQ(c.m_uiLow, count.ucLowTime);
        EXPECT_EQ(c.m_uiEdge, count.uiEdge);
        EXPECT_EQ(c.m_uiNoCount, count.uiNoCount);
        // The calls above pass a phase of 0, so all phase fields must be 0. They are unsigned, so
        // a sum of 0 proves it for each of them.
        EXPECT_EQ(0u, count.ucPhaseMux + count.ucDelayTime + count.uiMx);
    }
    // The tables have one row per multiplier from 1 to 64, stored at index multiplier - 1. 0 and
    // 65 fall outside and are refused with a report each.
    unsigned long lock = 0;
    unsigned int filter = 0;
    std::string out = Captured(
        [&]
        {
            EXPECT_EQ(0, XDevPixClockXilinx::PllLockLookup(0, lock));
            EXPECT_EQ(0, XDevPixClockXilinx::PllLockLookup(65, lock));
            EXPECT_EQ(0, XDevPixClockXilinx::PllFilterLookup(65, 1, filter));
        });
    EXPECT_EQ(3, CountReports(out));
    // A second argument of 0 selects the High table; 64 is the last valid multiplier and reads row
    // 63.
    EXPECT_EQ(1, XDevPixClockXilinx::PllFilterLookup(64, 0, filter));
    EXPECT_EQ(XDevPixClockXilinx::sc_aui16LookUpTableHigh[63], filter);
}

TEST_F(XilinxSetParamTest, CountersInOrderBetweenTheResets)
{
    struct SWord
    {
        uint8_t m_ucAddress;
        uint16_t m_usMask;
        uint16_t m_usData;
    };
    struct SCase
    {
        const char* m_pszName;
        XDevPixClock::SPllParam m_oSetting;
        std::vector<SWord> m_aoCounters;
    };
    // Words are address, mask of kept bits and data. In the second case output divide 5 gives 2 <<
    // 6 | 3 in 0x08, with its edge flag, 0x80, in 0x09. 0x0E carries twice the output divide, 5
    // and 5, so it needs no edge flag. The multiplier 9 becomes 4 and 5 in 0x14. Bit 12 of 0x16 is
    // the bypass, set for an input divide of 1 and clear for 2.
    const SCase cases[] = {
        {"M 8, D 1, O 6",
         Setting(8, 1, 6),
         {{0x09, 0x8000, 0x8000},
          {0x08, 0x1000, 0x1000 | 3 << 6 | 3},
          {0x0B, 0x9C00, 0x8100},
          {0x0A, 0x1000, 0x1000 | 3 << 6 | 3},
          {0x0D, 0xFC00, 0xFC00},
          {0x0C, 0x1000, 0x1000 | 3 << 6 | 3},
          {0x0F, 0xFC00, 0xFC00},
          {0x0E, 0x1000, 0x1000 | 6 << 6 | 6},
          {0x16, 0xC000, 0xC000 | 1 << 12 | 1 << 6 | 1},
          {0x14, 0x1000, 0x1000 | 4 << 6 | 4},
          {0x15, 0x8000, 0x8000}}},
        {"M 9, D 2, O 5",
         Setting(9, 2, 5),
         {{0x09, 0x8000, 0x8080},
          {0x08, 0x1000, 0x1000 | 2 << 6 | 3},
          {0x0B, 0x9C00, 0x8180},
          {0x0A, 0x1000, 0x1000 | 2 << 6 | 3},
          {0x0D, 0xFC00, 0xFC80},
          {0x0C, 0x1000, 0x1000 | 2 << 6 | 3},
          {0x0F, 0xFC00, 0xFC00},
          {0x0E, 0x1000, 0x1000 | 5 << 6 | 5},
          {0x16, 0xC000, 0xC000 | 1 << 6 | 1},
          {0x14, 0x1000, 0x1000 | 4 << 6 | 5},
          {0x15, 0x8000, 0x8080}}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        drp.ClearLog();
        board.m_oBus.ClearLog();
        // Sets two bits that the reset sequence does not own; they must appear in each of the four
        // control values. Bit 0 is the global reset pulse and bit 2 the hold.
        board.m_oFpgaModel.Poke(0x4300, 0x30);
        ASSERT_EQ(LStatus_OK, clock->SetParam(c.m_oSetting));
        // Global reset pulse, reset held, released last; other bits kept.
        EXPECT_EQ((std::vector<uint8_t>{0x31, 0x30, 0x34, 0x30}), ControlWrites(0x4300));
        const std::vector<SimMmcmDrp::SWrite> writes = drp.GetWrites();
        // One word to 0x28, the eleven counter words, then three lock and two filter words: 17 in
        // all.
        ASSERT_EQ(1u + c.m_aoCounters.size() + 5u, writes.size());
        EXPECT_EQ(0x28, writes[0].m_ucAddress);
        EXPECT_EQ(0xFFFF, writes[0].m_usMask);
        EXPECT_EQ(0xFFFF, writes[0].m_usData);
        for (size_t i = 0; i < c.m_aoCounters.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(c.m_aoCounters[i].m_ucAddress, writes[1 + i].m_ucAddress);
            EXPECT_EQ(c.m_aoCounters[i].m_usMask, writes[1 + i].m_usMask);
            EXPECT_EQ(c.m_aoCounters[i].m_usData, writes[1 + i].m_usData);
        }
        // This covers every DRP write, from the first word to the filters: none may reach the MMCM
        // while it is running.
        for (const SimMmcmDrp::SWrite& write : writes)
            EXPECT_TRUE(write.m_bInReset) << int(write.m_ucAddress);
        EXPECT_FALSE(drp.IsHeldInReset());
        // Each counter register is read before it is rebuilt, then the filters.
        std::vector<uint8_t> reads;
        for (const SWord& word : c.m_aoCounters)
            reads.push_back(word.m_ucAddress);
        // The lock words and 0x28 are missing from this list because they are written without
        // being read first.
        reads.push_back(0x4E);
        reads.push_back(0x4F);
        EXPECT_EQ(reads, drp.GetReads());
    }
}

TEST_F(XilinxSetParamTest, LockAndFilterWordsFromTheMultipliersRow)
{
    // 2 is the smallest multiplier the limits allow and 64 the last table row; 8 and 26 lie in
    // between.
    for (uint32_t m : {2u, 8u, 26u, 64u})
    {
        SCOPED_TRACE(m);
        // The round before left its own filter bits in these two registers, so they are set back
        // to all ones before the kept bits are checked again.
        for (uint8_t a : {0x4E, 0x4F})
            drp.Set(a, 0xFFFF);
        drp.ClearLog();
        ASSERT_EQ(LStatus_OK, clock->SetParam(Setting(m, 1, 6)));
        const uint64_t lock = XDevPixClockXilinx::sc_aui64LookUpTable[m - 1];
        const uint32_t filter = XDevPixClockXilinx::sc_aui16LookUpTableLow[m - 1];
        // Cuts out bits hi down to lo, both included, and shifts them to the bottom: hi 29 and lo
        // 20 give a ten-bit value masked with 0x3FF.
        const auto bits = [](uint64_t v, unsigned hi, unsigned lo)
        { return static_cast<uint16_t>((v >> lo) & ((1ull << (hi - lo + 1)) - 1)); };
        // Words 0 to 11 are 0x28 and the counters, so the lock words are 12 to 14 and the filter
        // words 15 and 16.
        const std::vector<SimMmcmDrp::SWrite> w = drp.GetWrites();
        ASSERT_EQ(17u, w.size());
        EXPECT_EQ(0x18, w[12].m_ucAddress);
        EXPECT_EQ(0xFC00, w[12].m_usMask);
        // The mask names kept bits, but the word holds just the lock bits: this register is not
        // read first, so its preset ones do not appear in the data.
        EXPECT_EQ(bits(lock, 29, 20), w[12].m_usData);
        EXPECT_EQ(0x19, w[13].m_ucAddress);
        EXPECT_EQ(0x8000, w[13].m_usMask);
        // The row's 40 lock bits are spread over three registers: 29 to 20 go to 0x18, 34 to 30
        // and 9 to 0 to 0x19, and 39 to 35 and 19 to 10 to 0x1A.
        EXPECT_EQ(bits(lock, 34, 30) << 10 | bits(lock, 9, 0), w[13].m_usData);
        EXPECT_EQ(0x1A, w[14].m_ucAddress);
        EXPECT_EQ(bits(lock, 39, 35) << 10 | bits(lock, 19, 10), w[14].m_usData);
        // Filter bits over 0xFFFF current contents.
        EXPECT_EQ(0x4E, w[15].m_ucAddress);
        EXPECT_EQ(0x66FF, w[15].m_usMask);
        // The filter value has ten bits. Bits 9 to 6 go here, to positions 15, 12, 11 and 8, which
        // are the ones left clear in the mask 0x66FF; bits 5 to 0 go to 0x4F in the same manner.
        EXPECT_EQ(0x66FF | bits(filter, 9, 9) << 15 | bits(filter, 8, 7) << 11 | bits(filter, 6, 6) << 8,
                  w[15].m_usData);
        EXPECT_EQ(0x4F, w[16].m_ucAddress);
        EXPECT_EQ(0x666F, w[16].m_usMask);
        EXPECT_EQ(0x666F | bits(filter, 5, 5) << 15 | bits(filter, 4, 3) << 11 | bits(filter, 2, 1) << 7 |
                      bits(filter, 0, 0) << 4,
                  w[16].m_usData);
    }
}

TEST_F(XilinxSetParamTest, SettingOutsideTheTablesIsRefused)
{
    // Each case breaks one bound: multipliers 65 and 0 have no table row, 129 is above the largest
    // counter of 128, and output divide 65 fails through the output that runs at twice the divide,
    // 130.
    const struct
    {
        const char* m_pszName;
        XDevPixClock::SPllParam m_oSetting;
    } cases[] = {{"multiplier 65", Setting(65, 1, 6)},
                 {"multiplier 0", Setting(0, 1, 6)},
                 {"divide 129", Setting(8, 129, 6)},
                 {"output divide 65 (CLKOUT3 130)", Setting(8, 1, 65)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        LStatus status = LStatus_OK;
        std::string out = Captured([&] { status = clock->SetParam(c.m_oSetting); });
        EXPECT_EQ(LStatus_INVALID_PARAM, status);
        EXPECT_GE(CountReports(out), 1);
        // A refused setting leaves the MMCM stopped, not running on its old setting. A caller that
        // gets this status has no clock until a good setting goes through.
        EXPECT_TRUE(drp.IsHeldInReset());
    }
    // The next good setting releases it.
    ASSERT_EQ(LStatus_OK, clock->SetParam(Setting(8, 1, 6)));
    EXPECT_FALSE(drp.IsHeldInReset());
}

TEST_F(XilinxSetParamTest, DrpNeverIdleFailsEachAccessAfter20Ms)
{
    // A negative count makes the model report busy on every status read.
    drp.SetReadyAfterReads(-1);
    const uint64_t start = board.m_oClock.NowMs();
    unsigned short value = 0;
    std::string out = Captured(
        [&]
        {
            EXPECT_EQ(LStatus_FAIL, clock->DrpWrite(0x28, 0xFFFF, 0xFFFF));
            EXPECT_EQ(LStatus_FAIL, clock->DrpRead(0x08, 0, value));
        });
    // The simulated clock advanced by 20 ms for each of the two accesses, so each one waits for
    // its own timeout and then gives up.
    EXPECT_EQ(40u, board.m_oClock.NowMs() - start);
    EXPECT_EQ(2, CountReports(out));
    drp.ClearLog();
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, clock->SetParam(Setting(8, 1, 6))); });
    EXPECT_TRUE(drp.IsHeldInReset());
    // A bridge that stays busy stops SetParam before its first DRP word, with the reset still
    // held.
    EXPECT_TRUE(drp.GetWrites().empty());

    // Idle on the third status read: the access goes through.
    drp.SetReadyAfterReads(3);
    drp.ClearLog();
    EXPECT_EQ(LStatus_OK, clock->DrpWrite(0x28, 0xFFFF, 0xFFFF));
    // The wait ends at the first idle answer, so three status reads are made and no more.
    EXPECT_EQ(3, drp.GetStatusReads());
    drp.Set(0x08, 0x1234);
    EXPECT_EQ(LStatus_OK, clock->DrpRead(0x08, 0, value));
    EXPECT_EQ(0x1234, value);
}

TEST(XilinxTableTest, BuiltInTableIsTheClockData)
{
    std::ifstream file(std::string(VLN_CLOCK_DATA_DIR) + "/mmcm-lock-filter.txt");
    // The data file lies outside the test, so its absence skips the test instead of failing it.
    if (!file)
        GTEST_SKIP() << "no clock data at " << VLN_CLOCK_DATA_DIR;
    std::string line;
    int rows = 0;
    while (std::getline(file, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        // Starts at 0, so a line that does not begin with a number fails the range check below.
        unsigned int m = 0;
        std::string lock, low, high;
        fields >> m >> lock >> low >> high;
        // Both checks are assertions that end the test, because m - 1 is used as an index into the
        // tables right after.
        ASSERT_GE(m, 1u);
        ASSERT_LE(m, 64u);
        SCOPED_TRACE(m);
        EXPECT_EQ(std::stoull(lock, nullptr, 16), XDevPixClockXilinx::sc_aui64LookUpTable[m - 1]);
        EXPECT_EQ(std::stoul(low, nullptr, 16), XDevPixClockXilinx::sc_aui16LookUpTableLow[m - 1]);
        EXPECT_EQ(std::stoul(high, nullptr, 16), XDevPixClockXilinx::sc_aui16LookUpTableHigh[m - 1]);
        ++rows;
    }
    // Counting the rows makes a short or empty file fail; the loop alone would pass without having
    // compared anything.
    EXPECT_EQ(64, rows);
}

} // namespace XDevPixClock_XilinxTests
