// Board-FPGA CRTCs (Daz1, development kit, Brisa output): register layouts per
// FPGA kind and firmware, the timing sequence with its control bits and
// interlaced halving, timing validity and porch limits, enable and disable,
// the soft video reset, the cached timing, and I2C failures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FpgaTestBoard.h"
#include "SimFpgaCrtc.h"
#include "XDevCrtc_FpgaBrisaOut.h"
#include "XDevCrtc_FpgaDaz1.h"
#include "XDevCrtc_FpgaDevKit.h"

namespace XDevCrtc_FpgaTests
{

// The same address goes to the board fixture and to the CRTC under test, so both talk to one
// simulated device.
constexpr uint8_t sc_ucAddress = 0x64;
// Register offsets in the expected transfers are added to this base; with the +5 layout, for
// example, the control register is at 0x4085.
constexpr unsigned int sc_uiBase = 0x4080;

// FPGA kinds (the low half of the id).
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usPellDPOut = 4;
constexpr uint16_t sc_usBrisaOut = 5;
// The tests that need an eDaz1 CRTC with the +24 layout mostly use this kind, because its layout
// does not depend on the firmware steps of the DVO kind.
constexpr uint16_t sc_usDaz1FpgaPort = 8;

enum EMember
{
    eDaz1,
    eDevKit,
    eBrisaOut,
};

typedef SBusWrite SWrite;

// 1920 x 1080 at 60 Hz, both syncs positive.
tagLVideo_VidParam Timing1080p()
{
    tagLVideo_VidParam p = {};
    p.uiHActive = 1920;
    p.uiVActive = 1080;
    p.uiVRateHz = 60;
    // Whole kHz, rounded down: 148500 / 2200 pixels per line gives 67.5.
    p.uiHRateKHz = 67;
    p.uiPixelClockKHz = 148500;
    // The horizontal porches and sync add up to 280, so the line total is 2200; the vertical ones
    // below add up to 45, so the frame total is 1125. The limit cases further down build on these
    // two sums.
    p.uiHFrontPorch = 88;
    p.uiHSync = 44;
    p.uiHBackPorch = 148;
    p.uiVFrontPorch = 4;
    p.uiVSync = 5;
    p.uiVBackPorch = 36;
    p.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
    return p;
}

// 1920 x 1080 interlaced, porches and syncs per field.
tagLVideo_VidParam Timing1080i()
{
    // uiVActive stays at the frame height of 1080 while the vertical porches and sync below count
    // the lines of one field. Horizontal values carry over unchanged.
    tagLVideo_VidParam p = Timing1080p();
    p.uiVRateHz = 30;
    p.uiHRateKHz = 33;
    p.uiPixelClockKHz = 74250;
    p.uiVFrontPorch = 2;
    p.uiVSync = 5;
    p.uiVBackPorch = 15;
    // Or-ed in, so the positive sync flags taken from Timing1080p remain set.
    p.uiFlags |= LVideo_VidParamFlag_INTERLACED;
    return p;
}

bool SameTiming(const tagLVideo_VidParam& a, const tagLVideo_VidParam& b)
{
    // A byte comparison covers the fields that are not written to the FPGA as well, such as the
    // rates and the flags. Padding bytes, if the structure has them, would count too.
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Tests first build an FPGA with MakeFpga, then a CRTC on it with MakeCrtc, or both with Make. A
// SimFpgaCrtc placed over the same register model decodes what the CRTC wrote, while m_oBus logs
// the raw transfers.
class XDevCrtcFpgaTest : public testing::Test, protected FpgaTestBoard
{
protected:
    XDevCrtcFpgaTest() : FpgaTestBoard(sc_ucAddress) {}

    // The FPGA of the given kind and firmware, identity read from the model.
    XDevFpga& MakeFpga(uint16_t kind, unsigned int firmware)
    {
        // The CRTC was constructed with a reference to the current FPGA, so it has to go before
        // that FPGA is replaced.
        m_poCrtc.reset();
        return FpgaTestBoard::MakeFpga(kind, firmware);
    }

    // Requires an earlier MakeFpga, since m_poFpga is dereferenced here. The returned reference is
    // valid until the next MakeFpga or MakeCrtc, or until m_poCrtc is reset.
    XDevCrtc& MakeCrtc(EMember member, unsigned int index = 1)
    {
        // The bus is chosen once, at construction, so m_bFaulty must be set before this call;
        // changing it later does not affect an existing CRTC. The cast gives both arms of the
        // conditional a common type.
        XI2c& bus = m_bFaulty ? static_cast<XI2c&>(m_oFaulty) : m_oI2c;
        switch (member)
        {
            case eDaz1:
                m_poCrtc.reset(new XDevCrtcFpgaDaz1(*m_poFpga, index, sc_uiBase, sc_ucAddress, bus));
                break;
            case eDevKit:
                m_poCrtc.reset(new XDevCrtcFpgaDevKit(*m_poFpga, index, sc_uiBase, sc_ucAddress, bus));
                break;
            case eBrisaOut:
                m_poCrtc.reset(new XDevCrtcFpgaBrisaOut(*m_poFpga, index, sc_uiBase, sc_ucAddress, bus));
                break;
        }
        return *m_poCrtc;
    }

    // Both in one step.
    XDevCrtc& Make(EMember member, uint16_t kind, unsigned int firmware)
    {
        MakeFpga(kind, firmware);
        return MakeCrtc(member);
    }

    // Write transfers to the FPGA with data.
    std::vector<SWrite> Writes() const { return BusWrites(); }

    // Counts the read segments logged since the log was last cleared. Reads matter because a
    // register update that keeps other bits needs exactly one.
    int Reads() const
    {
        int reads = 0;
        for (const SSimI2cSegment& segment : m_oBus.GetLog())
            reads += segment.IsRead() ? 1 : 0;
        return reads;
    }

    // Wraps the normal bus, so transfers that are let through still reach the simulated FPGA and
    // its log.
    FaultyI2c m_oFaulty{m_oI2c};
    bool m_bFaulty = false;
    // Declared last so that it is destroyed first, before the bus wrapper above and the FPGA in
    // the base class that it refers to.
    std::unique_ptr<XDevCrtc> m_poCrtc;
};

typedef SimFpgaCrtc SC;
typedef SimFpgaCrtc::STimingWrite STimingWrite;

// The ten timing values of Timing1080p, in the order written.
const std::vector<STimingWrite> sc_ao1080pWrites = {
    {SC::eHFrontPorch, 88, 2}, {SC::eHSync, 44, 2},      {SC::eHBackPorch, 148, 2}, {SC::eHTotal, 2200, 2},
    {SC::eHActive, 1920, 2},   {SC::eVFrontPorch, 4, 2}, {SC::eVSync, 5, 2},        {SC::eVBackPorch, 36, 2},
    {SC::eVTotal, 1125, 2},    {SC::eVActive, 1080, 2},
};

// The DVO rows sit on both sides of the firmware steps: up to 0x2006A the offset is +6, from
// 0x2006B to 0x20348 it is +5, from 0x20349 it is +24. The model is built with the expected
// layout, so a CRTC using other offsets would leave the decoded writes wrong or missing.
TEST_F(XDevCrtcFpgaTest, RegisterLayoutPerMemberKindAndFirmware)
{
    const struct
    {
        const char* m_szName;
        EMember m_eMember;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        SC::ELayout m_eLayout;
        XDevCrtc::ECrtcType m_eType;
    } cases[] = {
        {"Daz1 DVO 0x2006A", eDaz1, sc_usDaz1Dvo, 0x2006A, SC::eLayout6, XDevCrtc::eCrtcFpgaDaz1},
        {"Daz1 DVO 0x2006B", eDaz1, sc_usDaz1Dvo, 0x2006B, SC::eLayout5, XDevCrtc::eCrtcFpgaDaz1},
        {"Daz1 DVO 0x20348", eDaz1, sc_usDaz1Dvo, 0x20348, SC::eLayout5, XDevCrtc::eCrtcFpgaDaz1},
        {"Daz1 DVO 0x20349", eDaz1, sc_usDaz1Dvo, 0x20349, SC::eLayout24, XDevCrtc::eCrtcFpgaDaz1},
        // Not a DVO FPGA: +24 whatever the firmware.
        {"Daz1 port 000-001-163", eDaz1, sc_usDaz1FpgaPort, Version(0, 1, 163), SC::eLayout24, XDevCrtc::eCrtcFpgaDaz1},
        {"DevKit", eDevKit, sc_usPellDPOut, Version(0, 3, 10), SC::eLayout24, XDevCrtc::eCrtcFpgaDevKit},
        {"Brisa out old", eBrisaOut, sc_usBrisaOut, 0x1019F, SC::eLayout5, XDevCrtc::eCrtcFpgaBrisaOut},
        {"Brisa out new", eBrisaOut, sc_usBrisaOut, 0x20330, SC::eLayout5, XDevCrtc::eCrtcFpgaBrisaOut},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        MakeFpga(c.m_usKind, c.m_uiFirmware);
        SimFpgaCrtc model(m_oFpgaModel, sc_uiBase, c.m_eLayout);
        // Progressive scan with positive syncs clears bits 3 to 5 and keeps the rest: 0x7F without
        // 0x38 is 0x47. The enable value below gains bit 7 in the same way, 0x0E becoming 0x8E.
        model.SetControl(0x7F);
        model.SetEnable(0x0E);
        // An index other than MakeCrtc's default, so that the GetIndex check shows the argument
        // being passed through.
        XDevCrtc& crtc = MakeCrtc(c.m_eMember, 3);
        EXPECT_TRUE(m_oBus.GetLog().empty()); // construction touches no register
        EXPECT_EQ(c.m_eType, crtc.GetCrtcType());
        EXPECT_EQ(3u, crtc.GetIndex());
        EXPECT_EQ(m_poFpga.get(), crtc.GetFpga());

        EXPECT_EQ(LStatus_OK, crtc.SetVidParam(Timing1080p()));
        EXPECT_EQ(std::vector<uint8_t>{0x47}, model.GetControlWrites());
        EXPECT_EQ(sc_ao1080pWrites, model.GetTimingWrites());
        EXPECT_EQ(LStatus_OK, crtc.Enable());
        EXPECT_EQ(std::vector<uint8_t>{0x8E}, model.GetEnableWrites());
        m_poCrtc.reset();
    }
}

// Checks the raw transfers instead of the decoded model. Values go out low byte first, so 2200
// (0x0898) is sent as 0x98, 0x08. The order is not the address order: each total is written before
// the active size, although its register lies two bytes higher.
TEST_F(XDevCrtcFpgaTest, SetVidParamWritesEachValueInOneTransferInOrder)
{
    XDevCrtc& crtc = Make(eDaz1, sc_usDaz1Dvo, 0x2006B); // +5 layout: control at base + 5
    // Bits 3 to 5 are already clear, so the control value does not change, yet it is still
    // expected as the first write. Enable and Disable differ here: they skip a write that changes
    // nothing.
    m_oFpgaModel.Poke(sc_uiBase + 5, 0x01);
    // Reading the FPGA identity may already have opened sessions, so the test compares against
    // this count. The whole timing sequence must fit in one further session.
    const int opens = m_oI2c.GetOpenCalls();
    EXPECT_EQ(LStatus_OK, crtc.SetVidParam(Timing1080p()));
    EXPECT_EQ(opens + 1, m_oI2c.GetOpenCalls());
    EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
    // The single read fetches the control register, whose other bits have to be kept; the ten
    // timing values are written without reading first.
    EXPECT_EQ(1, Reads());
    const unsigned int b = sc_uiBase;
    EXPECT_EQ((std::vector<SWrite>{{b + 5, {0x01}},
                                   {b + 7, {88, 0}},
                                   {b + 9, {44, 0}},
                                   {b + 11, {148, 0}},
                                   {b + 15, {0x98, 0x08}},
                                   {b + 13, {0x80, 0x07}},
                                   {b + 17, {4, 0}},
                                   {b + 19, {5, 0}},
                                   {b + 21, {36, 0}},
                                   {b + 25, {0x65, 0x04}},
                                   {b + 23, {0x38, 0x04}}}),
              Writes());
}

// The sync bits are inverted relative to the flags: bit 3 is set when the vertical sync is
// negative, bit 4 when the horizontal sync is negative, and bit 5 is set for interlaced. From 0x41
// with only the horizontal flag given, bit 3 is added and the result is 0x49.
TEST_F(XDevCrtcFpgaTest, ControlBitsFollowScanModeAndSyncPolarities)
{
    const uint32_t i = LVideo_VidParamFlag_INTERLACED;
    const uint32_t h = LVideo_VidParamFlag_HSYNC_POSITIVE;
    const uint32_t v = LVideo_VidParamFlag_VSYNC_POSITIVE;
    const struct
    {
        uint8_t m_ucBefore;
        uint32_t m_uiFlags;
        uint8_t m_ucAfter;
    } cases[] = {
        {0x00, 0, 0x18},         // both syncs negative
        {0x00, i, 0x38},         // interlaced too
        {0xFF, h | v, 0xC7},     // bits 3 to 5 cleared, the others kept
        {0xFF, i | h | v, 0xE7}, // interlaced, both positive
        {0x41, h, 0x49},         // vertical sync negative only
        {0x41, v, 0x51},         // horizontal sync negative only
    };
    MakeFpga(sc_usDaz1FpgaPort, Version(0, 1, 163));
    SimFpgaCrtc model(m_oFpgaModel, sc_uiBase, SC::eLayout24);
    XDevCrtc& crtc = MakeCrtc(eDaz1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "before " << int(c.m_ucBefore) << " flags " << c.m_uiFlags);
        model.SetControl(c.m_ucBefore);
        // Drops the writes of the previous case, as the check below expects a list with a single
        // entry.
        model.ClearLog();
        tagLVideo_VidParam p = Timing1080p();
        // Sets bits 5 to 8 of the flags. If flag bits were copied straight into the register, bit
        // 5 would turn on interlacing and the first case would give 0x38 instead of 0x18.
        p.uiFlags = c.m_uiFlags | (0xFu << 5); // colour space bits are not the control's
        EXPECT_EQ(LStatus_OK, crtc.SetVidParam(p));
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucAfter}, model.GetControlWrites());
    }
}

TEST_F(XDevCrtcFpgaTest, InterlacedTimingWritesHalfTheLines)
{
    MakeFpga(sc_usBrisaOut, 0x20330);
    SimFpgaCrtc model(m_oFpgaModel, sc_uiBase, SC::eLayout5);
    XDevCrtc& crtc = MakeCrtc(eBrisaOut);
    const tagLVideo_VidParam p = Timing1080i();
    // Validation counts the whole frame height.
    EXPECT_EQ(LStatus_OK, crtc.ValidateVidParam(p));
    EXPECT_EQ(LStatus_OK, crtc.SetVidParam(p));
    // Only the active height is halved, 1080 to 540. The porches and sync are already per field,
    // and the total is summed from the halved height: 562 lines, not half of a frame total.
    EXPECT_EQ(540, model.GetTiming(SC::eVActive));
    EXPECT_EQ(540 + 2 + 5 + 15, model.GetTiming(SC::eVTotal));
    EXPECT_EQ(2, model.GetTiming(SC::eVFrontPorch));
    EXPECT_EQ(2200, model.GetTiming(SC::eHTotal));
    EXPECT_EQ(1920, model.GetTiming(SC::eHActive));

    // A frame of 8191 lines passes, 8192 does not, though its fields would fit.
    tagLVideo_VidParam tall = p;
    // 8000 + 91 + 50 + 50 is 8191, the largest total accepted. One field would need just 4000 +
    // 191 lines, so the refusal after adding one line shows that the check uses the full height.
    // The porches stay far below their own limit.
    tall.uiVActive = 8000;
    tall.uiVFrontPorch = 91;
    tall.uiVSync = 50;
    tall.uiVBackPorch = 50;
    EXPECT_EQ(LStatus_OK, crtc.ValidateVidParam(tall));
    tall.uiVBackPorch = 51;
    EXPECT_EQ(LStatus_FAIL, crtc.ValidateVidParam(tall));
}

// Each case changes one field of Timing1080p. Horizontal values must be even, vertical ones may be
// odd, and both totals are limited to 8191. Oversized porches and syncs are chosen so that the
// total still fits: a horizontal sync of 4096 gives 1920 + 88 + 4096 + 148 = 6252, so the porch
// limit alone causes the refusal.
TEST_F(XDevCrtcFpgaTest, TimingValidityAndPorchLimits)
{
    // The enumerators index the fields array in the loop below, so both must keep the same order.
    enum EField
    {
        eHActive,
        eVActive,
        eHFp,
        eHSync,
        eHBp,
        eVFp,
        eVSync,
        eVBp,
    };
    const struct
    {
        const char* m_szName;
        EField m_eField;
        // The two wrapping values are chosen so that the 32-bit sum comes out as 0: 0xFFFFFEE8 +
        // 280 and 0xFFFFFFD3 + 45. A check made on the sum alone would take them for small totals.
        uint32_t m_uiValue;
        LStatus m_eDaz1;   // Daz1 and DevKit (limit 1023)
        LStatus m_eBrisa;  // Brisa output below 0x20330 (1023)
        LStatus m_eBrisaN; // Brisa output 0x20330 and later (4095)
    } cases[] = {
        {"as is", eHActive, 1920, LStatus_OK, LStatus_OK, LStatus_OK},
        {"odd horizontal sync", eHSync, 45, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"odd horizontal front porch", eHFp, 87, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"odd horizontal back porch", eHBp, 147, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"odd horizontal total", eHActive, 1921, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"odd vertical values", eVSync, 7, LStatus_OK, LStatus_OK, LStatus_OK},
        {"vertical sync 1023", eVSync, 1023, LStatus_OK, LStatus_OK, LStatus_OK},
        {"vertical sync 1024", eVSync, 1024, LStatus_FAIL, LStatus_FAIL, LStatus_OK},
        {"vertical sync 4095", eVSync, 4095, LStatus_FAIL, LStatus_FAIL, LStatus_OK},
        {"vertical sync 4096", eVSync, 4096, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"vertical front porch 1024", eVFp, 1024, LStatus_FAIL, LStatus_FAIL, LStatus_OK},
        {"vertical back porch 1024", eVBp, 1024, LStatus_FAIL, LStatus_FAIL, LStatus_OK},
        {"horizontal front porch 1024", eHFp, 1024, LStatus_FAIL, LStatus_FAIL, LStatus_OK},
        {"horizontal sync 1022", eHSync, 1022, LStatus_OK, LStatus_OK, LStatus_OK},
        {"horizontal sync 4096", eHSync, 4096, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"horizontal back porch 1024", eHBp, 1024, LStatus_FAIL, LStatus_FAIL, LStatus_OK},
        // Porches 280: totals of active + 280.
        {"horizontal total 8190", eHActive, 8190 - 280, LStatus_OK, LStatus_OK, LStatus_OK},
        {"horizontal total 8192", eHActive, 8192 - 280, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        // Porches 45.
        {"vertical total 8191", eVActive, 8191 - 45, LStatus_OK, LStatus_OK, LStatus_OK},
        {"vertical total 8192", eVActive, 8192 - 45, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"no horizontal active", eHActive, 0, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"no vertical active", eVActive, 0, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        // A total that would wrap to a small even number.
        {"wrapping horizontal active", eHActive, 0xFFFFFEE8, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
        {"wrapping vertical active", eVActive, 0xFFFFFFD3, LStatus_FAIL, LStatus_FAIL, LStatus_FAIL},
    };
    const struct
    {
        EMember m_eMember;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        // Selects the expected status: 0 for m_eDaz1, 1 for m_eBrisa, 2 for m_eBrisaN. The two
        // Brisa rows are neighbouring firmware numbers on either side of the change in the porch
        // limit.
        int m_iColumn;
    } members[] = {
        {eDaz1, sc_usDaz1Dvo, 0x20349, 0},
        {eDevKit, sc_usPellDPOut, Version(0, 3, 10), 0},
        {eBrisaOut, sc_usBrisaOut, 0x2032F, 1},
        {eBrisaOut, sc_usBrisaOut, 0x20330, 2},
    };
    for (const auto& m : members)
    {
        XDevCrtc& crtc = Make(m.m_eMember, m.m_usKind, m.m_uiFirmware);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message()
                         << "member " << m.m_eMember << " fw " << std::hex << m.m_uiFirmware << ": " << c.m_szName);
            tagLVideo_VidParam p = Timing1080p();
            uint32_t* fields[] = {&p.uiHActive,    &p.uiVActive,     &p.uiHFrontPorch, &p.uiHSync,
                                  &p.uiHBackPorch, &p.uiVFrontPorch, &p.uiVSync,       &p.uiVBackPorch};
            *fields[c.m_eField] = c.m_uiValue;
            const LStatus expected = m.m_iColumn == 0 ? c.m_eDaz1 : m.m_iColumn == 1 ? c.m_eBrisa : c.m_eBrisaN;
            // Captured to show that a refused timing is a plain answer and prints no report.
            testing::internal::CaptureStdout();
            EXPECT_EQ(expected, crtc.ValidateVidParam(p));
            // Any valid rectangle, inside the frame or not, goes with a valid
            // timing; an empty active area is refused only through its
            // full-frame rectangle.
            const tagLRECT32 rect = {10, 20, 30000, 40};
            // With an active size of 0 the totals are 280 pixels or 45 lines, which pass the
            // timing rules, so the separate rectangle decides. The wrapping sizes are not exempt
            // and must fail here too.
            const bool noActive = (c.m_eField == eHActive || c.m_eField == eVActive) && c.m_uiValue == 0;
            EXPECT_EQ(noActive ? LStatus_OK : expected, crtc.ValidateVidParam(p, rect));
            EXPECT_EQ("", testing::internal::GetCapturedStdout());
        }
        // Validation is pure calculation: the whole table runs without a bus transfer.
        EXPECT_TRUE(m_oBus.GetLog().empty());
    }
}

// A rectangle needs a non-negative left and top, and a right and bottom greater than them. The
// list includes an empty width away from the origin (100 to 100) and a bottom above its top (50 to
// 40). The timing is valid throughout the loop, so the rectangle is the sole reason for refusal.
TEST_F(XDevCrtcFpgaTest, ValidateWithRectangleRefusesEmptyOrNegativeRegions)
{
    XDevCrtc& crtc = Make(eDevKit, sc_usPellDPOut, Version(0, 3, 10));
    const tagLVideo_VidParam p = Timing1080p();
    const tagLRECT32 rects[] = {{0, 0, 0, 1080},     {0, 0, 1920, 0},     {-1, 0, 1920, 1080},
                                {0, -1, 1920, 1080}, {100, 0, 100, 1080}, {0, 50, 1920, 40}};
    for (const tagLRECT32& r : rects)
    {
        SCOPED_TRACE(testing::Message() << r.iLeft << "," << r.iTop << "," << r.iRight << "," << r.iBottom);
        EXPECT_EQ(LStatus_FAIL, crtc.ValidateVidParam(p, r));
    }
    EXPECT_EQ(LStatus_OK, crtc.ValidateVidParam(p, tagLRECT32{0, 0, 1920, 1080}));
    // The reverse case: a good rectangle does not rescue a timing with an odd horizontal sync.
    tagLVideo_VidParam odd = p;
    odd.uiHSync = 45;
    EXPECT_EQ(LStatus_FAIL, crtc.ValidateVidParam(odd, tagLRECT32{0, 0, 1920, 1080}));
}

// Bit 7 is the enable bit and the lower bits must survive: 0x8F becomes 0x0F on Disable. An empty
// list means the bit already had the wanted state and no write may follow.
TEST_F(XDevCrtcFpgaTest, EnableAndDisableWriteOnlyWhenTheBitChanges)
{
    const struct
    {
        bool m_bEnable;
        uint8_t m_ucBefore;
        std::vector<uint8_t> m_aucWrites;
    } cases[] = {
        {true, 0x0E, {0x8E}},  {true, 0x8E, {}},  {true, 0xFF, {}},
        {false, 0x8F, {0x0F}}, {false, 0x0F, {}}, {false, 0x80, {0x00}},
    };
    MakeFpga(sc_usDaz1FpgaPort, Version(0, 1, 163));
    SimFpgaCrtc model(m_oFpgaModel, sc_uiBase, SC::eLayout24);
    XDevCrtc& crtc = MakeCrtc(eDaz1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.m_bEnable ? "Enable" : "Disable") << " on " << int(c.m_ucBefore));
        model.SetEnable(c.m_ucBefore);
        model.ClearLog();
        // The model and the bus keep separate logs, and the checks below use both, so both are
        // cleared.
        m_oBus.ClearLog();
        EXPECT_EQ(LStatus_OK, c.m_bEnable ? crtc.Enable() : crtc.Disable());
        EXPECT_EQ(c.m_aucWrites, model.GetEnableWrites());
        // The register is read even when nothing needs writing, so the decision rests on the
        // hardware state and not on a remembered one.
        EXPECT_EQ(1, Reads());
        EXPECT_EQ(c.m_aucWrites.size(), Writes().size());
        EXPECT_EQ(c.m_bEnable, model.IsEnabled());
    }
    // Also covers the cases that return without a write: their sessions must be closed as well.
    EXPECT_EQ(m_oI2c.GetOpenCalls(), m_oI2c.GetCloseCalls());
}

// From 0x8E the two writes are 0x81 and 0x80: bit 0 is raised and dropped, bit 7 stays set, and
// bits 1 to 3 are not carried over. One read serves both writes.
TEST_F(XDevCrtcFpgaTest, SoftVidResetPulsesTheResetBit)
{
    const struct
    {
        EMember m_eMember;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        SC::ELayout m_eLayout;
    } cases[] = {
        {eDaz1, sc_usDaz1Dvo, 0x2006A, SC::eLayout6},
        {eDevKit, sc_usPellDPOut, 0x3BF, SC::eLayout24},
        {eBrisaOut, sc_usBrisaOut, 0x101A0, SC::eLayout5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "member " << c.m_eMember);
        MakeFpga(c.m_usKind, c.m_uiFirmware);
        SimFpgaCrtc model(m_oFpgaModel, sc_uiBase, c.m_eLayout);
        model.SetEnable(0x8E);
        XDevCrtc& crtc = MakeCrtc(c.m_eMember);
        EXPECT_EQ(LStatus_OK, crtc.SendSoftVidReset());
        EXPECT_EQ((std::vector<uint8_t>{0x81, 0x80}), model.GetEnableWrites());
        EXPECT_EQ(1, model.GetSoftResetPulses());
        EXPECT_EQ(1, Reads());
        m_poCrtc.reset();
    }
}

// For the DevKit, support is not a simple threshold: 0x3BE and 0x3DB are refused while 0x3BF,
// between them, works. For the Brisa output, 0x1019F is refused and the next number, 0x101A0,
// works.
TEST_F(XDevCrtcFpgaTest, SoftVidResetUnsupportedOnListedFirmware)
{
    const struct
    {
        EMember m_eMember;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
    } cases[] = {
        {eDevKit, sc_usPellDPOut, 0x3BE},
        {eDevKit, sc_usPellDPOut, 0x3DB},
        {eBrisaOut, sc_usBrisaOut, 0x1019F},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fw " << std::hex << c.m_uiFirmware);
        XDevCrtc& crtc = Make(c.m_eMember, c.m_usKind, c.m_uiFirmware);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_UNSUPPORTED, crtc.SendSoftVidReset());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, CountReports(out)) << out;
        // The firmware check comes before the enable register is read, so a refusal leaves the
        // hardware untouched.
        EXPECT_TRUE(m_oBus.GetLog().empty());
        // The rest of the block works as usual.
        EXPECT_EQ(LStatus_OK, crtc.Enable());
    }
}

TEST_F(XDevCrtcFpgaTest, CachedTimingIsTheLastSetAndResetForgetsIt)
{
    XDevCrtc& crtc = Make(eBrisaOut, sc_usBrisaOut, 0x20330);
    // Filled with a real timing first, so a GetVidParam that returned OK without writing its
    // output would be noticed.
    tagLVideo_VidParam got = Timing1080p();
    EXPECT_EQ(LStatus_OK, crtc.GetVidParam(got));
    EXPECT_TRUE(SameTiming(tagLVideo_VidParam(), got)); // zero at construction

    // The rectangle is not used: a partial one programs the timing all the same.
    const tagLVideo_VidParam p = Timing1080i();
    EXPECT_EQ(LStatus_OK, crtc.SetVidParam(p, tagLRECT32{10, 10, 20, 20}));
    // One control write and ten timing values.
    EXPECT_EQ(11u, Writes().size());
    EXPECT_EQ(LStatus_OK, crtc.GetVidParam(got));
    EXPECT_TRUE(SameTiming(p, got));

    m_oBus.ClearLog();
    // Reset clears the remembered timing without a transfer, so the FPGA registers keep what was
    // last programmed and GetVidParam no longer describes them.
    EXPECT_EQ(LStatus_OK, crtc.Reset(1));
    EXPECT_TRUE(m_oBus.GetLog().empty());
    EXPECT_EQ(LStatus_OK, crtc.GetVidParam(got));
    EXPECT_TRUE(SameTiming(tagLVideo_VidParam(), got));

    // Region and the optional slots.
    EXPECT_EQ(LStatus_OK, crtc.SetActiveRegion(tagLRECT32{-5, 0, 0, 0}));
    tagLRECT32 rect = {};
    unsigned int line = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, crtc.GetActiveRegion(rect));
    EXPECT_EQ(LStatus_UNSUPPORTED, crtc.ReadVidParamFromHardware(got));
    EXPECT_EQ(LStatus_UNSUPPORTED, crtc.GetVCount(line));
    EXPECT_EQ(LStatus_UNSUPPORTED, crtc.WaitForVSync(10));
    EXPECT_TRUE(m_oBus.GetLog().empty());
}

// A failing transfer must end the call at once, be reported once, close the session and leave the
// remembered timing alone. The fault is moved through each position of the sequence in turn.
TEST_F(XDevCrtcFpgaTest, FailedTransferStopsTheSequenceAndKeepsTheCache)
{
    MakeFpga(sc_usDaz1FpgaPort, Version(0, 1, 163));
    // Must come before MakeCrtc, which picks the bus.
    m_bFaulty = true;
    XDevCrtc& crtc = MakeCrtc(eDaz1);
    const tagLVideo_VidParam first = Timing1080p();
    // An assertion, because the loop below compares the remembered timing with this one and would
    // be meaningless without it.
    ASSERT_EQ(LStatus_OK, crtc.SetVidParam(first));
    EXPECT_EQ(400000u, m_oFaulty.m_uiLastFrequency);
    EXPECT_EQ(XI2cDev::sc_uiTimeoutInMs, m_oFaulty.m_uiLastTimeout);

    // Control read, control write, then the ten values.
    for (int failAt = 0; failAt < 12; ++failAt)
    {
        SCOPED_TRACE(testing::Message() << "fail at " << failAt);
        // Writes is counted per pass, so the transfers of the previous pass have to go.
        m_oBus.ClearLog();
        m_oFaulty.m_iFailAt = failAt;
        testing::internal::CaptureStdout();
        EXPECT_EQ(LStatus_TIMEOUT, crtc.SetVidParam(Timing1080i()));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, CountReports(out)) << out;
        EXPECT_NE(std::string::npos, out.find("XDevCrtc_FpgaDaz1.cpp(")) << out;
        // The failing transfer is counted too, so failAt + 1 means that nothing was attempted
        // after it.
        EXPECT_EQ(failAt + 1, m_oFaulty.m_iTransfers);
        // The read is not a write and the failed transfer does not reach the log. With failAt 5,
        // the control register and three values got through, which makes 4; with 0 or 1 nothing
        // was written.
        EXPECT_EQ(static_cast<size_t>(failAt > 0 ? failAt - 1 : 0), Writes().size());
        EXPECT_EQ(m_oFaulty.m_iOpens, m_oFaulty.m_iCloses);
        tagLVideo_VidParam got = {};
        crtc.GetVidParam(got);
        // Holds even when the last of the twelve transfers fails, so the timing is remembered only
        // after the full sequence. The registers may by then hold a mixture of both timings.
        EXPECT_TRUE(SameTiming(first, got));
    }

    // Enable, Disable and the soft reset: the read, then the writes.
    const struct
    {
        const char* m_szName;
        int m_iFailAt;
        // Starting value of the enable register. Enable needs bit 7 clear and Disable needs it
        // set; otherwise the write would be skipped and the fault at transfer 1 would not be
        // reached.
        uint8_t m_ucEnable;
    } cases[] = {
        {"Enable read", 0, 0x00}, {"Enable write", 1, 0x00}, {"Disable read", 0, 0x80}, {"Disable write", 1, 0x80},
        {"reset read", 0, 0x00},  {"reset set", 1, 0x00},    {"reset clear", 2, 0x00},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        // In the +24 layout of this FPGA kind, the enable register directly follows the control
        // register.
        m_oFpgaModel.Poke(sc_uiBase + 25, c.m_ucEnable);
        m_oFaulty.m_iFailAt = c.m_iFailAt;
        const std::string name = c.m_szName;
        testing::internal::CaptureStdout();
        // The start of the case name selects the call, and a name beginning with neither reset nor
        // Enable runs Disable. New rows must be named accordingly.
        const LStatus status = name.compare(0, 5, "reset") == 0    ? crtc.SendSoftVidReset()
                               : name.compare(0, 6, "Enable") == 0 ? crtc.Enable()
                                                                   : crtc.Disable();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(LStatus_TIMEOUT, status);
        EXPECT_EQ(1, CountReports(out)) << out;
        EXPECT_EQ(c.m_iFailAt + 1, m_oFaulty.m_iTransfers);
        EXPECT_EQ(m_oFaulty.m_iOpens, m_oFaulty.m_iCloses);
    }
}

// A refused open gives LStatus_FAIL, unlike the LStatus_TIMEOUT of a failed transfer. The four
// calls make one report each.
TEST_F(XDevCrtcFpgaTest, SessionThatCannotBeOpenedFailsWithoutTraffic)
{
    MakeFpga(sc_usBrisaOut, 0x20330);
    m_bFaulty = true;
    XDevCrtc& crtc = MakeCrtc(eBrisaOut);
    // Can be set after construction because the constructor does not use the bus, and the FPGA
    // identity was read before.
    m_oFaulty.m_bRefuseOpen = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LStatus_FAIL, crtc.SetVidParam(Timing1080p()));
    EXPECT_EQ(LStatus_FAIL, crtc.Enable());
    EXPECT_EQ(LStatus_FAIL, crtc.Disable());
    EXPECT_EQ(LStatus_FAIL, crtc.SendSoftVidReset());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(4, CountReports(out)) << out;
    EXPECT_EQ(0, m_oFaulty.m_iTransfers);
    // A session that did not open must not be closed, so the close count stays at zero.
    EXPECT_EQ(0, m_oFaulty.m_iCloses);
    EXPECT_TRUE(m_oBus.GetLog().empty());
    tagLVideo_VidParam got = Timing1080p();
    crtc.GetVidParam(got);
    // No timing was programmed, so the remembered one is still the zero state from construction,
    // and it replaces the values preset in got.
    EXPECT_TRUE(SameTiming(tagLVideo_VidParam(), got));
}


} // namespace XDevCrtc_FpgaTests
