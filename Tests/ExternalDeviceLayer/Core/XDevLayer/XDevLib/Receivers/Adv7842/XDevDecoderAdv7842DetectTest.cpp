// The ADV7842 source detection: the signal types, the TMDS clock and its
// stability checks, the HDMI timing record (progressive, interlaced, 4:2:0,
// colour), the analog STDI lookup with its key search, and the composite
// standards; the no-source paths leave the caller's record alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Adv7842Board.h"
#include "CVidParamTiming.h"
#include "MessageCapture.h"

namespace XDevDecoderAdv7842DetectTests
{

// Each entry is a map, a register and the value written, so whole sequences of chip writes can be
// compared with ==, order included.
typedef Adv7842Board::SWrite SWrite;
typedef std::vector<SWrite> CWrites;

constexpr int IO = SimAdv7842::eIo, AFE = SimAdv7842::eAfe, HDMI = SimAdv7842::eHdmi;

// The mask writes in the exact order expected at the end of a detection. 0x6E, 0x46 and 0xA0 get
// their bits here and are zeroed by the disarm list. 0x40 goes from 0xE3 back to 0xE1.
const CWrites sc_aoArm = {{IO, 0x40, 0xE1}, {IO, 0x6E, 0x33}, {IO, 0x46, 0x9C}, {IO, 0xA0, 0x01}};
// These come before the arm list. 0x73, 0x87 and 0x7D are only cleared; arming does not set them
// again.
const CWrites sc_aoDisarm = {{IO, 0x40, 0xE3}, {IO, 0x6E, 0x00}, {IO, 0x73, 0x00}, {IO, 0x87, 0x00},
                             {IO, 0x7D, 0x00}, {IO, 0x46, 0x00}, {IO, 0xA0, 0x00}};

// The signal types are cast from their raw numbers, and those numbers alone choose which detection
// path the driver takes.
const LVideo_SignalType sc_eHdmi = static_cast<LVideo_SignalType>(16);
const LVideo_SignalType sc_eAnalog = static_cast<LVideo_SignalType>(1);
const LVideo_SignalType sc_eComposite = static_cast<LVideo_SignalType>(3);

// A record that no source in these tests produces. An untouched record can be told from a zeroed
// one as well as from a measured one.
tagLVideo_VidParam Marker()
{
    tagLVideo_VidParam t = {};
    t.uiHActive = 77, t.uiFlags = 0x5A5A;
    return t;
}

// Compares every byte, so unused members and any padding count too. Both records need to be fully
// zeroed at the start or copied whole, or equal timings may compare as different.
bool Same(const tagLVideo_VidParam& a, const tagLVideo_VidParam& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// True when part occurs in all as one unbroken run, in order, at or after index from. Another
// write in between breaks the match. The index must not exceed all.size().
bool Contains(const CWrites& all, const CWrites& part, size_t from = 0)
{
    return std::search(all.begin() + static_cast<long>(from), all.end(), part.begin(), part.end()) != all.end();
}

// Adds to the simulated board a detection call with known starting outputs, and the checks shared
// by the failing paths.
class XDevDecoderAdv7842DetectTest : public Adv7842Board
{
protected:
    // Detection with the outputs primed: -1, the caller's record, the flags.
    LStatus Detect(XDevDecoderAdv7842& adv, LVideo_SignalType type, tagLVideo_VidParam& timing, int& capturable,
                   int& detected, std::string* out = nullptr)
    {
        // The type has to be set first, because DetectSource takes no type argument and works from
        // what the driver holds.
        adv.SetSignalType(type);
        timing = Marker();
        // 7 is neither of the values the tests expect, so a 0 or a 1 afterwards proves that the
        // driver wrote capturable.
        capturable = 7, detected = 0;
        LStatus result = LStatus_OK;
        // The lambda stores the status through a reference while Captured collects the printed
        // text, so one call yields both.
        const std::string printed = Captured([&] { result = adv.DetectSource(capturable, detected, timing); });
        if (out != nullptr)
            *out = printed;
        return result;
    }
    // The failure contract: status FAIL, the caller's record still equal to the marker byte for
    // byte, and both flags at 0. As Detect primes capturable with 7, its 0 must have been written.
    void ExpectNoSource(LStatus result, const tagLVideo_VidParam& timing, int capturable, int detected)
    {
        EXPECT_EQ(LStatus_FAIL, result);
        EXPECT_TRUE(Same(Marker(), timing));
        EXPECT_EQ(0, capturable);
        EXPECT_EQ(0, detected);
    }
    // The total is recomputed from the record by the timing class instead of being summed here, so
    // the interlaced case covers both fields. For 1080i that is 1080 + (2+5+15) + (2+5+16) = 1125.
    unsigned int VTotal(const tagLVideo_VidParam& t)
    {
        return CLVidParamTiming(t, static_cast<LVideo_VidParamFamily>(0)).ComputeVerticalTotalLine();
    }
    // Looks only at the bits under the masks; the other bits of the two registers may hold
    // anything.
    void ExpectClockInterruptsOff()
    {
        EXPECT_EQ(0, m_oChip.Peek(IO, 0x6E) & 0x33);
        EXPECT_EQ(0, m_oChip.Peek(IO, 0x87) & 0x02);
    }
};

// ---------------------------------------------------------------------------
// Signal types and the masks

TEST_F(XDevDecoderAdv7842DetectTest, TypeFortyEightHasNoDetectionAfterInitAndBothMaskSteps)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    tagLVideo_VidParam timing;
    int capturable = 0, detected = 0;
    const LStatus result = Detect(adv, static_cast<LVideo_SignalType>(48), timing, capturable, detected);
    ExpectNoSource(result, timing, capturable, detected);
    const CWrites writes = m_oChip.GetWrites();
    // At least 11 + 7 + 4 = 22 writes are needed. This has to be an ASSERT, because the iterator
    // arithmetic below would step before the start of a shorter log.
    ASSERT_GE(writes.size(), 11 + sc_aoDisarm.size() + sc_aoArm.size());
    EXPECT_EQ((SWrite{IO, 0xF1, sc_ucSdp}), writes.front()); // Init first
    // The last eleven writes must be the disarm list followed directly by the arm list, so even a
    // type without detection ends with the masks armed.
    const CWrites tail(writes.end() - static_cast<long>(sc_aoDisarm.size() + sc_aoArm.size()), writes.end());
    CWrites expected = sc_aoDisarm;
    expected.insert(expected.end(), sc_aoArm.begin(), sc_aoArm.end());
    EXPECT_EQ(expected, tail);
}

// ---------------------------------------------------------------------------
// TMDS clock

TEST_F(XDevDecoderAdv7842DetectTest, NoClockOnTheActivePortEndsAfterOneStatusRead)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    m_oChip.Poke(HDMI, 0x00, 0x03);
    m_oChip.Poke(IO, 0x6F, 0x02); // port 2's clock, not port 3's
    // The mask bits are raised beforehand, so finding them at 0 at the end shows that GetTmdsClock
    // cleared them even on its early exit.
    m_oChip.Poke(IO, 0x6E, 0x33);
    m_oChip.Poke(IO, 0x87, 0x02);
    const unsigned int before = m_oChip.Map(IO).GetReadsOf(0x6F);
    EXPECT_EQ(0.0, adv.GetTmdsClock());
    EXPECT_EQ(before + 1, m_oChip.Map(IO).GetReadsOf(0x6F));
    // 0x6A is the register read once per stability try, so zero reads mean the retry loop was not
    // entered.
    EXPECT_EQ(0u, m_oChip.Map(IO).GetReadsOf(0x6A));
    ExpectClockInterruptsOff();
}

// An unstable clock gives -1.0, which callers can tell from the 0.0 of a missing clock. The rows
// cover the clock bit of two ports, the lock bit, and the edge bit in another register.
TEST_F(XDevDecoderAdv7842DetectTest, AStuckStatusBitGivesUpAfterFiftyTries)
{
    const struct
    {
        const char* m_pszName;
        int m_iPort;
        uint8_t m_ucReg, m_ucBit;
    } rows[] = {{"port 3 clock", 3, 0x6B, 0x01}, {"port 3 lock", 3, 0x6B, 0x10},
                {"port 2 clock", 2, 0x6B, 0x02}, {"edge", 3, 0x84, 0x02}};
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        SimAdv7842::SHdmiSource s = SimAdv7842::Hdmi(Timing1080p60(), 148500);
        // The port moves with the row because the status bits are per port: for the clock, 0x01
        // belongs to port 3 and 0x02 to port 2.
        s.m_iPort = row.m_iPort;
        m_oChip.SetHdmi(s);
        m_oChip.SetStuck(IO, row.m_ucReg, row.m_ucBit);
        m_oChip.Raise(IO, row.m_ucReg, row.m_ucBit);
        // The chip is shared by all rows, so the fifty reads are counted from here and not from
        // zero.
        const unsigned int before = m_oChip.Map(IO).GetReadsOf(0x6A);
        EXPECT_EQ(-1.0, adv.GetTmdsClock());
        EXPECT_EQ(before + 50, m_oChip.Map(IO).GetReadsOf(0x6A));
        ExpectClockInterruptsOff();
        // Releases the bit and clears its latched state, so the next row starts without it. The
        // same driver must then read 148500 kHz as 148.5 MHz, which shows that giving up leaves
        // nothing behind.
        m_oChip.SetStuck(IO, row.m_ucReg, 0);
        m_oChip.Poke(IO, row.m_ucReg, 0);
        EXPECT_EQ(148.5, adv.GetTmdsClock());
    }
}

// ---------------------------------------------------------------------------
// HDMI

TEST_F(XDevDecoderAdv7842DetectTest, AnHdmiSourceIsMeasured)
{
    tagLVideo_VidParam uhd = {};
    // The line total is 3840+176+88+296 = 4400 and the frame total 2160+8+10+72 = 2250. At 297000
    // kHz that gives 67.5 kHz, rounded to 68, and 30 Hz.
    uhd.uiHActive = 3840, uhd.uiVActive = 2160, uhd.uiHFrontPorch = 176, uhd.uiHSync = 88, uhd.uiHBackPorch = 296;
    uhd.uiVFrontPorch = 8, uhd.uiVSync = 10, uhd.uiVBackPorch = 72;
    uhd.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE;
    tagLVideo_VidParam i1080 = Timing1080p60();
    i1080.uiVFrontPorch = 2, i1080.uiVSync = 5, i1080.uiVBackPorch = 15;
    i1080.uiFlags |= LVideo_VidParamFlag_INTERLACED;
    const struct
    {
        const char* m_pszName;
        tagLVideo_VidParam m_oSource;
        // The TMDS clock differs from the expected pixel clock where the depth code is not 0. With
        // code 2 it runs 1.5 times faster, so 222750 must come back as 148500.
        unsigned int m_uiTmdsKHz;
        bool m_b420;
        unsigned int m_uiDepth;
        uint8_t m_ucColorSpace;
        // expected (the horizontal rate rounded to kHz)
        unsigned int m_uiClock, m_uiHRate, m_uiVRate, m_uiVTotal;
        // Only the bits that detection adds to the source's own flags; the check below ORs the two
        // together.
        uint32_t m_uiColorFlags;
    } rows[] = {
        {"1080p60 RGB", Timing1080p60(), 148500, false, 0, 0, 148500, 68, 60, 1125, 0},
        // Field 1 with one back-porch line more: the record keeps field 0's.
        {"1080i60", i1080, 74250, false, 0, 1, 74250, 34, 30, 1125, 0},
        {"2160p 4:2:0", uhd, 297000, true, 0, 3, 297000, 68, 30, 2250,
         LVideo_VidParamFlag_YUV | 2u << LVideo_VidParamFlag_COLOR_SPACE_SHIFT | 1u << LVideo_VidParamFlag_CHROMA_SHIFT},
        {"1080p60 12-bit BT.601", Timing1080p60(), 222750, false, 2, 8, 148500, 68, 60, 1125,
         LVideo_VidParamFlag_YUV | 3u << LVideo_VidParamFlag_COLOR_SPACE_SHIFT |
             2u << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT},
        {"1080p60 code 10", Timing1080p60(), 148500, false, 0, 10, 148500, 68, 60, 1125, 0},
        {"1080p60 code 5", Timing1080p60(), 148500, false, 0, 5, 148500, 68, 60, 1125,
         LVideo_VidParamFlag_YUV | 2u << LVideo_VidParamFlag_COLOR_SPACE_SHIFT},
        {"1080p60 code 11: no colour bits", Timing1080p60(), 148500, false, 0, 11, 148500, 68, 60, 1125, 0},
    };
    // One driver serves all rows, so an interlace or colour flag carried over from an earlier row
    // would show up as a mismatch.
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        SimAdv7842::SHdmiSource s = SimAdv7842::Hdmi(row.m_oSource, row.m_uiTmdsKHz);
        s.m_b420 = row.m_b420;
        s.m_uiDepth = row.m_uiDepth;
        s.m_ucColorSpace = row.m_ucColorSpace;
        // Set for every row, though only the interlaced one depends on it. Field 1's back porch is
        // 16 against 15 in field 0, so a record filled from the wrong field fails the uiVBackPorch
        // check.
        s.m_uiField1BackPorch = 16, s.m_uiField1FrontPorch = 2, s.m_uiField1Sync = 5;
        s.m_aucAvi[4] = row.m_b420 ? 0x60 : 0x00; // PB1 (register 0x01): Y = 3
        m_oChip.SetHdmi(s);
        tagLVideo_VidParam timing;
        int capturable = 0, detected = 0;
        // A failure here ends the whole test, because the field checks below would only be
        // comparing the marker record.
        ASSERT_EQ(LStatus_OK, Detect(adv, sc_eHdmi, timing, capturable, detected));
        EXPECT_EQ(1, capturable);
        EXPECT_EQ(1, detected);
        const tagLVideo_VidParam& t = row.m_oSource;
        EXPECT_EQ(t.uiHActive, timing.uiHActive);
        EXPECT_EQ(t.uiVActive, timing.uiVActive);
        EXPECT_EQ(t.uiHFrontPorch, timing.uiHFrontPorch);
        EXPECT_EQ(t.uiHSync, timing.uiHSync);
        EXPECT_EQ(t.uiHBackPorch, timing.uiHBackPorch);
        EXPECT_EQ(t.uiVFrontPorch, timing.uiVFrontPorch);
        EXPECT_EQ(t.uiVSync, timing.uiVSync);
        EXPECT_EQ(t.uiVBackPorch, timing.uiVBackPorch);
        EXPECT_EQ(row.m_uiClock, timing.uiPixelClockKHz);
        EXPECT_EQ(row.m_uiHRate, timing.uiHRateKHz);
        EXPECT_EQ(row.m_uiVRate, timing.uiVRateHz);
        EXPECT_EQ(row.m_uiVTotal, VTotal(timing));
        EXPECT_EQ(t.uiFlags | row.m_uiColorFlags, timing.uiFlags);
        // The caller's copy, the general getter and the HDMI getter must agree byte for byte, so a
        // successful detection also updates the driver's own state.
        tagLVideo_VidParam reported = {};
        adv.GetDetectedVideoParameters(reported);
        EXPECT_TRUE(Same(timing, reported));
        EXPECT_TRUE(Same(timing, adv.GetHdmiTiming()));
    }
}

// The bit is set when the total width exceeds twice the active width. The log is compared as a
// whole list, so each detection must write 0x4C exactly once.
TEST_F(XDevDecoderAdv7842DetectTest, TheWideLineBitFollowsTheTotalWidth)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    tagLVideo_VidParam t = Timing1080p60();
    m_oChip.SetHdmi(SimAdv7842::Hdmi(t, 148500));
    tagLVideo_VidParam timing;
    int capturable = 0, detected = 0;
    ASSERT_EQ(LStatus_OK, Detect(adv, sc_eHdmi, timing, capturable, detected));
    EXPECT_EQ((std::vector<uint8_t>{0x00}), m_oChip.GetWritesOf(HDMI, 0x4C));
    t.uiHActive = 640, t.uiHBackPorch = 1200; // total 1972 > 2 x 640
    m_oChip.SetHdmi(SimAdv7842::Hdmi(t, 148500));
    // Without this the log would still hold the 0x00 of the first detection and the list would
    // have two entries.
    m_oChip.ClearLog();
    ASSERT_EQ(LStatus_OK, Detect(adv, sc_eHdmi, timing, capturable, detected));
    EXPECT_EQ((std::vector<uint8_t>{0x04}), m_oChip.GetWritesOf(HDMI, 0x4C));
}

// Each row breaks one condition of an otherwise good 1080p60 source, and all must end in the same
// no-source result.
TEST_F(XDevDecoderAdv7842DetectTest, HdmiWithoutAUsableClockOrLockIsNoSource)
{
    const struct
    {
        const char* m_pszName;
        int m_iCase;
    } rows[] = {{"no lock", 0}, {"locked without TMDS clock", 1}, {"unstable clock", 2}, {"bad subsampling", 3}};
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        SimAdv7842::SHdmiSource s = SimAdv7842::Hdmi(Timing1080p60(), 148500);
        s.m_bLocked = row.m_iCase != 0;
        // The top three bits become 7, where the valid 4:2:0 row of the measuring test has 3.
        // Clock and lock stay good, so only the subsampling value can cause the failure.
        if (row.m_iCase == 3)
            s.m_aucAvi[4] = 0xE0;
        m_oChip.SetHdmi(s);
        // The register changes come after SetHdmi, so that loading the source does not undo them.
        if (row.m_iCase == 1)
            m_oChip.Poke(IO, 0x6F, 0x00);
        if (row.m_iCase == 2)
        {
            // The same edge bit as in the stuck-bit test, so the clock reading gives up with -1.0
            // and detection has to treat that as no source.
            m_oChip.SetStuck(IO, 0x84, 0x02);
            m_oChip.Raise(IO, 0x84, 0x02);
        }
        tagLVideo_VidParam timing;
        int capturable = 0, detected = 0;
        const LStatus result = Detect(adv, sc_eHdmi, timing, capturable, detected);
        ExpectNoSource(result, timing, capturable, detected);
        // Runs for every row, including those that did not touch the bit, so the unstable clock
        // cannot leak into the next case.
        m_oChip.SetStuck(IO, 0x84, 0);
        m_oChip.Poke(IO, 0x84, 0);
    }
}

// Clock and lock are good here, so the rejection must come from the measured size alone. An
// interlaced source is rejected when its fields together have no lines.
TEST_F(XDevDecoderAdv7842DetectTest, HdmiMeasuringNoActiveWidthOrHeightIsNoSource)
{
    const struct
    {
        const char* m_pszName;
        unsigned int m_uiWidth, m_uiHeight;
        bool m_bInterlaced;
    } rows[] = {
        {"no active width", 0, 1080, false},
        {"no active height", 1920, 0, false},
        {"interlaced, neither field has lines", 1920, 0, true},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        tagLVideo_VidParam t = Timing1080p60();
        t.uiHActive = row.m_uiWidth, t.uiVActive = row.m_uiHeight;
        if (row.m_bInterlaced)
            t.uiFlags |= LVideo_VidParamFlag_INTERLACED;
        m_oChip.SetHdmi(SimAdv7842::Hdmi(t, 148500));
        tagLVideo_VidParam timing;
        int capturable = 0, detected = 0;
        const LStatus result = Detect(adv, sc_eHdmi, timing, capturable, detected);
        ExpectNoSource(result, timing, capturable, detected);
        // The driver's own HDMI record must also stay all zero; a rejected measurement is not kept
        // for later readers.
        EXPECT_TRUE(Same(tagLVideo_VidParam(), adv.GetHdmiTiming()));
    }
}

// ---------------------------------------------------------------------------
// Analog graphics

TEST_F(XDevDecoderAdv7842DetectTest, TheStdiBlockLengthFindsItsModeRow)
{
    const struct
    {
        const char* m_pszName;
        // The block length is the lookup key and the line count confirms the row. With key 4064,
        // 806 lines belong to a mode and 826 are refused, while the search accepts 800 for the
        // 806-line mode.
        unsigned int m_uiBlock, m_uiLines;
        bool m_bInterlaced, m_bLocked;
        // expected: 0 no source
        unsigned int m_uiWidth, m_uiHeight, m_uiRate;
        // Expected in this order, with other output allowed between them. The space before the
        // newline matters: the exact-key lookup prints one after the total and the neighbour
        // search does not. An empty list checks no output.
        std::vector<std::string> m_astrMessages;
    } rows[] = {
        {"exact key", 4741, 806, false, true, 1024, 768, 60, {"Adv7842: Detect mode Vtotal: 806 \n"}},
        {"search: 4072 finds 4064 at i = -8", 4072, 800, false, true, 1024, 768, 70,
         {"Adv7842: Detect mode locked StdiRb:4072 nbLine800\n", "Adv7842: Detect mode Vtotal: 1114\n",
          "Adv7842: Detect mode Vtotal: 806\n", "Adv7842: Detect mode x:1024 y:768 fps:70\n"}},
        {"interlaced row", 8139, 562, true, true, 1920, 1080, 30, {"Adv7842: Detect mode Vtotal: 562 \n"}},
        {"interlace differs: the neighbours, then none", 8139, 1125, false, true, 0, 0, 0,
         {"Adv7842: Detect mode Vtotal: 1125 \n", "Adv7842: Detect mode Vtotal: 1102\n",
          "Adv7842: Detect mode Vtotal: 1125\n", "Adv7842: Detect mode x:0 y:0 fps:0\n"}},
        {"lines out of the window", 4064, 826, false, true, 0, 0, 0, {}},
        {"no lock", 4064, 806, false, false, 0, 0, 0, {}},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        m_oChip.SetAnalog(row.m_uiBlock, row.m_uiLines, row.m_bInterlaced, row.m_bLocked);
        tagLVideo_VidParam timing;
        int capturable = 0, detected = 0;
        std::string out;
        const LStatus result = Detect(adv, sc_eAnalog, timing, capturable, detected, &out);
        if (row.m_uiWidth == 0)
            ExpectNoSource(result, timing, capturable, detected);
        else
        {
            EXPECT_EQ(LStatus_OK, result);
            EXPECT_EQ(1, detected);
            EXPECT_EQ(row.m_uiWidth, timing.uiHActive);
            EXPECT_EQ(row.m_uiHeight, timing.uiVActive);
            EXPECT_EQ(row.m_uiRate, timing.uiVRateHz);
            // The row's interlace setting is both the simulated input and the expected flag, so a
            // progressive source must not return an interlaced mode.
            const bool interlacedRow = (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
            EXPECT_EQ(row.m_bInterlaced, interlacedRow);
        }
        size_t at = 0;
        for (const std::string& message : row.m_astrMessages)
        {
            const size_t found = out.find(message, at);
            EXPECT_NE(std::string::npos, found) << message;
            // Stepping one past the match stops a message from being counted twice. After a miss
            // the position stays put, so the remaining messages are still checked.
            at = found == std::string::npos ? at : found + 1;
        }
    }
}

TEST_F(XDevDecoderAdv7842DetectTest, TheAnalogMeasurementProgramsTheFrontEnd)
{
    XDevDecoderAdv7842& adv = MakeInitialised();
    // The first expected write to this register is 0x82, so starting from 0x86 shows that only bit
    // 0x04 is cleared and the other bits are kept.
    m_oChip.Poke(IO, 0x01, 0x86);
    m_oChip.SetAnalog(5082, 750, false);
    m_oChip.ClearLog();
    std::string out;
    LStatus result = LStatus_FAIL;
    // Calls the analog routine directly, so the log holds its own writes without the mask steps
    // seen around DetectSource.
    out = Captured([&] { result = adv.AutoDetectAnalogue(); });
    EXPECT_EQ(LStatus_OK, result);
    // The complete log in order, so an extra, missing or moved write fails. 0xB1 is raised to 0x04
    // and dropped to 0x00 before the last four writes to the IO map.
    const CWrites expected = {
        {IO, 0x01, 0x82},  {IO, 0x00, 0x0C},  {AFE, 0x00, 0x00}, {SimAdv7842::eCp, 0xC3, 0x39},
        {AFE, 0x0C, 0x1F}, {AFE, 0x12, 0x63}, {AFE, 0x02, 0x00}, {AFE, 0xC8, 0x25},
        {SimAdv7842::eCp, 0xB1, 0x04}, {SimAdv7842::eCp, 0xB1, 0x00},
        {IO, 0x00, 0x19},  {IO, 0x03, 0x42},  {IO, 0x02, 0x02},  {IO, 0x04, 0x60},
    };
    EXPECT_EQ(expected, m_oChip.GetWrites());
    // A block length of 5082 with 750 lines selects the 1280-wide, 60 Hz mode.
    EXPECT_EQ(1280u, adv.GetAnalogTiming().uiHActive);
    EXPECT_EQ(60u, adv.GetAnalogTiming().uiVRateHz);
    // Reset(0) forgets the records.
    EXPECT_EQ(LStatus_OK, adv.Reset(0));
    EXPECT_EQ(0u, adv.GetAnalogTiming().uiHActive);
}

// ---------------------------------------------------------------------------
// Composite

TEST_F(XDevDecoderAdv7842DetectTest, TheSdpLockGivesOneOfTwoStandards)
{
    const struct
    {
        const char* m_pszName;
        bool m_bLocked, m_b576;
        // With the active height these add up to the frame total: 576+2+5+42 = 625 and 486+0+6+33
        // = 525.
        unsigned int m_uiHeight, m_uiRate, m_uiHFront, m_uiVFront, m_uiVSync, m_uiVBack;
    } rows[] = {
        {"576 lines", true, true, 576, 25, 12, 2, 5, 42},
        {"486 lines", true, false, 486, 30, 16, 0, 6, 33},
        {"no lock", false, true, 0, 0, 0, 0, 0, 0},
    };
    XDevDecoderAdv7842& adv = MakeInitialised();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_pszName);
        m_oChip.SetComposite(row.m_bLocked, row.m_b576);
        tagLVideo_VidParam timing;
        int capturable = 0, detected = 0;
        // Both locked rows expect the same register run, so the log is emptied to keep one row's
        // writes from satisfying the next.
        m_oChip.ClearLog();
        const LStatus result = Detect(adv, sc_eComposite, timing, capturable, detected);
        if (!row.m_bLocked)
        {
            ExpectNoSource(result, timing, capturable, detected);
            continue;
        }
        EXPECT_EQ(LStatus_OK, result);
        EXPECT_EQ(1, capturable);
        // The initialiser is positional, so it depends on the member order of the record. Only the
        // height, the vertical rate and the porch and sync values vary between the two standards.
        const tagLVideo_VidParam expected = {720, row.m_uiHeight, row.m_uiRate, 15, 13500, row.m_uiHFront, 63, 59,
                                             row.m_uiVFront, row.m_uiVSync, row.m_uiVBack, 0x149D, {0, 0}};
        EXPECT_TRUE(Same(expected, timing));
        const CWrites writes = m_oChip.GetWrites();
        // The three writes must follow one another directly, but may have other writes before and
        // after them.
        EXPECT_TRUE(Contains(writes, {{IO, 0x03, 0x82}, {IO, 0x04, 0x60}, {SimAdv7842::eSdp, 0x00, 0x7F}}));
    }
}

// Only the high nibble of AFE register 0x03 follows the input; the low nibble 5 survives from the
// seeded 0x35. Inputs 0, 1 and 2 give 1, B and A, while input 5 writes 0x35 back unchanged.
TEST_F(XDevDecoderAdv7842DetectTest, TheCompositeInputSelectsTheMuxNibble)
{
    const struct
    {
        unsigned char m_ucInput;
        uint8_t m_ucWritten;
    } rows[] = {{0, 0x15}, {1, 0xB5}, {2, 0xA5}, {5, 0x35}};
    XDevDecoderAdv7842& adv = MakeInitialised();
    m_oChip.SetComposite(true, true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.m_ucInput);
        // Seeded again for each row, because the previous input has left its own high nibble in
        // the register.
        m_oChip.Poke(AFE, 0x03, 0x35);
        m_oChip.ClearLog();
        EXPECT_EQ(LStatus_OK, adv.AutoDetectComposite(row.m_ucInput));
        EXPECT_EQ((std::vector<uint8_t>{row.m_ucWritten}), m_oChip.GetWritesOf(AFE, 0x03));
        // This value is the same for every input and is written once, whereas the analog path
        // writes 0x00 to the same register.
        EXPECT_EQ((std::vector<uint8_t>{0x80}), m_oChip.GetWritesOf(AFE, 0x02));
    }
}


} // namespace XDevDecoderAdv7842DetectTests
