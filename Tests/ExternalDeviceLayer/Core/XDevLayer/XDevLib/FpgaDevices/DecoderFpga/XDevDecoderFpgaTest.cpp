// The FPGA video decoders over a board FPGA model with its decoder block:
// the register maps and firmware gates of the four members, what the
// construction writes, the capture pipeline's register bytes, the bridge's
// pixel-clock budget, start and stop with their member differences, the
// alternate mode, the chroma question and the interleave mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FpgaDecoderBoard.h"

namespace
{

// Builds the decoder members on a modelled FPGA and judges them mainly by their registers: SetReg
// presets a byte, WritesOf lists the bytes written to one register and Reg gives its present
// value. The first group of tests covers register maps, firmware gates and what construction and
// destruction write. The second follows a capture through InitSurface, Start and Stop, where
// InitSurface books pixel clock on the bridge and Stop gives it back. Scripted failures of the
// capture engine and the receiver show which steps still run when one fails.
class XDevDecoderFpgaTest : public FpgaDecoderBoard
{
};

const char* const sc_pszRefused = "should not be call with previous FPGA version !";

// ---------------------------------------------------------------------------
// Structure and construction

TEST_F(XDevDecoderFpgaTest, MapsAndGatesPerMemberAndFirmware)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        bool valid;
        // Expected offsets from sc_uiDecBase, not absolute addresses.
        unsigned int intStatus, chroma, converter, separator, syncStatus;
    };
    // Versions come in neighbouring pairs to pin each limit. The gates are independent of each
    // other: DevKit at 0x1001A already has its interrupt status at 100 while its stages are still
    // at 94, 90 and 91.
    const SCase cases[] = {
        {"old Daz1-DVO at 0x2006A", eDaz1, sc_usDaz1Dvo, 0x2006A, false, 3, 94, 90, 91, 6},
        {"Daz1-DVO at 0x2006B", eDaz1, sc_usDaz1Dvo, 0x2006B, true, 100, 6, 5, 2, 66},
        {"old Daz1-DVO chroma at 0x10D39", eDaz1, sc_usDaz1Dvo, 0x10D39, false, 3, 92, 90, 91, 6},
        {"old Daz1-DVO chroma at 0x10D3A", eDaz1, sc_usDaz1Dvo, 0x10D3A, false, 3, 94, 90, 91, 6},
        {"Daz1 FPGA port", eDaz1, sc_usDaz1FpgaPort, 0x1A2, true, 100, 6, 5, 2, 66},
        {"DevKit at 0x101A1", eDevKit, sc_usPellHdmiIn, 0x101A1, false, 100, 6, 5, 2, 66},
        {"DevKit at 0x101A2", eDevKit, sc_usPellHdmiIn, 0x101A2, true, 100, 6, 5, 2, 66},
        {"DevKit moved stages at 0x1001A", eDevKit, sc_usPellHdmiIn, 0x1001A, false, 100, 94, 90, 91, 66},
        {"DevKit at 0x1001B", eDevKit, sc_usPellHdmiIn, 0x1001B, false, 100, 6, 5, 2, 66},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x10001, true, 100, 6, 5, 2, 66},
        {"Brisa", eBrisa, sc_usBrisaIn, 0x10C02, true, 100, 6, 5, 2, 66},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        // The map is filled in even when the decoder is invalid, so the register checks below
        // apply to every case.
        EXPECT_EQ(c.valid, d.IsValid() != 0);
        EXPECT_EQ(sc_uiDecBase + c.intStatus, d.GetRegs().m_uiIntStatus);
        EXPECT_EQ(sc_uiDecBase + c.chroma, d.GetRegs().m_uiChroma);
        EXPECT_EQ(sc_uiDecBase + c.converter, d.GetRegs().m_uiConverter);
        EXPECT_EQ(sc_uiDecBase + c.separator, d.GetRegs().m_uiPlaneSeparator);
        EXPECT_EQ(sc_uiDecBase + c.syncStatus, d.GetRegs().m_uiSyncStatus);
        // made holds the text printed during construction. An invalid decoder in this table is one
        // whose construction was refused at ClearInterrupts.
        if (!c.valid)
            EXPECT_NE(std::string::npos, made.find("(Fpga0) ClearInterrupts " + std::string(sc_pszRefused))) << made;
        else
            EXPECT_EQ(std::string::npos, made.find(sc_pszRefused)) << made;
    }
}

TEST_F(XDevDecoderFpgaTest, OldMapMovesTheMeasurementRegisters)
{
    XDevDecoderFpga& d = Make<XDevDecoderFpgaDaz1>(sc_usDaz1Dvo, 0x2006A);
    const XDevDecoderFpga::SRegs& r = d.GetRegs();
    EXPECT_EQ(sc_uiDecBase + 7, r.m_uiTimingStatus);
    // The same address as the timing status above: in this map the two names stand for one
    // register.
    EXPECT_EQ(sc_uiDecBase + 7, r.m_uiCaptureFormat);
    EXPECT_EQ(sc_uiDecBase + 30, r.m_uiMeasure);
    EXPECT_EQ(sc_uiDecBase + 31, r.m_uiPixelCount);
    EXPECT_EQ(sc_uiDecBase + 10, r.m_uiHTiming);
    EXPECT_EQ(sc_uiDecBase + 20, r.m_uiVTiming);
    // Interrupt enable is at 4 here, against 101 on the Daz1 FPGA port, as the construction test
    // shows.
    EXPECT_EQ(sc_uiDecBase + 4, r.m_uiIntEnable);
    EXPECT_EQ(sc_uiDecBase + 112, r.m_uiPixelMode);
}

// Code that reads the three counters can loop over the array for both members: Ostrel40 gets
// address 115 three times, Brisa gets 115, 116 and 117.
TEST_F(XDevDecoderFpgaTest, ErrorCountersOfOstrel40AreOneRegister)
{
    const XDevDecoderFpga::SRegs& o = Make<XDevDecoderFpgaOstrel40>(sc_usOstrel40, 0x10001).GetRegs();
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(sc_uiDecBase + 115, o.m_auiErrorCounters[i]);
    const XDevDecoderFpga::SRegs& b = Make<XDevDecoderFpgaBrisa>(sc_usBrisaIn, 0x10C02).GetRegs();
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_EQ(sc_uiDecBase + 115 + i, b.m_auiErrorCounters[i]);
}

TEST_F(XDevDecoderFpgaTest, PixelModeAtConstructionByFirmware)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        bool written;
    };
    const SCase cases[] = {
        {"Daz1 at 0x1A2", eDaz1, sc_usDaz1FpgaPort, 0x1A2, false},
        {"Daz1 at 0x1A3", eDaz1, sc_usDaz1FpgaPort, 0x1A3, true},
        {"DevKit at 0x101A2", eDevKit, sc_usPellHdmiIn, 0x101A2, true},
        {"Ostrel40 always", eOstrel40, sc_usOstrel40, 0x1, true},
        {"Brisa at 0x10E98", eBrisa, sc_usBrisaIn, 0x10E98, false},
        {"Brisa at 0x10E99", eBrisa, sc_usBrisaIn, 0x10E99, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before construction, since construction is what writes the register. In 0xA7 bit 4
        // is clear and the low nibble is not 2, so each part of the change is visible: 0xA0 kept,
        // plus 0x10, plus 0x02 gives 0xB2.
        SetReg(112, 0xA7);
        MakeMember(c.member, c.kind, c.version);
        if (c.written)
        {
            // Low nibble 2, bit 4 set, bits 5-7 kept.
            EXPECT_EQ(std::vector<uint8_t>{0xB2}, WritesOf(112));
            EXPECT_EQ(0xB2, Reg(112));
        }
        else
        {
            // Firmware below the limit must see no write at all, not even one that puts the old
            // value back.
            EXPECT_TRUE(WritesOf(112).empty());
            EXPECT_EQ(0xA7, Reg(112));
        }
    }
}

TEST_F(XDevDecoderFpgaTest, ConstructionSetsControlClearsAndEnablesInterrupts)
{
    // Bit 1 is added and the rest kept, so 0x41 becomes 0x43.
    SetReg(9, 0x41);
    // Bits 4 to 7 are all set, so that the bit that is kept and those that are cleared can be told
    // apart in the result 0x1F.
    SetReg(101, 0xF0);
    block.RaiseStatus(0x05);
    XDevDecoderFpga& d = Make<XDevDecoderFpgaDaz1>(sc_usDaz1FpgaPort, 0x1A3);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(std::vector<uint8_t>{0x43}, WritesOf(9));
    // The pending bits are written back to clear them: 0x05 is read, 0x05 is written, and the
    // status is then 0.
    EXPECT_EQ(std::vector<uint8_t>{0x05}, WritesOf(100));
    EXPECT_EQ(0, block.GetStatus());
    // The four sources on, bit 4 kept, bits 5-7 cleared.
    EXPECT_EQ(std::vector<uint8_t>{0x1F}, WritesOf(101));
    EXPECT_EQ(CMString("Fpga0\t\t"), d.GetLabel());
    EXPECT_EQ(XDevDecoderFpga::sc_eSignalType, d.EnumSignalType(0));
    // There is one signal type, at index 0; the index after it ends the list.
    EXPECT_EQ(LVideo_SignalType_INVALID, d.EnumSignalType(1));
    tagLPixelFormat format;
    ASSERT_EQ(LStatus_OK, d.EnumSupportedPixelFormat(0, format));
    EXPECT_EQ(0x34u, static_cast<uint32_t>(format));
    // Index 37 is the last of 38 formats, and index 38 must end the enumeration with
    // LStatus_NO_MORE_DATA.
    ASSERT_EQ(LStatus_OK, d.EnumSupportedPixelFormat(37, format));
    EXPECT_EQ(0x21141312u, static_cast<uint32_t>(format));
    EXPECT_EQ(LStatus_NO_MORE_DATA, d.EnumSupportedPixelFormat(38, format));

    board.m_oBus.ClearLog();
    // Destruction turns all interrupt sources off with a single write of 0, so the block raises
    // nothing for a decoder that is gone.
    decoder.reset();
    EXPECT_EQ(std::vector<uint8_t>{0x00}, WritesOf(101));
}

TEST_F(XDevDecoderFpgaTest, WithoutCaptureEngineInvalidAndSilent)
{
    // The last argument leaves out the capture engine. The decoder must then be invalid and must
    // not touch the bus, neither now nor when it is destroyed.
    XDevDecoderFpga& d = Make<XDevDecoderFpgaBrisa>(sc_usBrisaIn, 0x10C02, false);
    EXPECT_FALSE(d.IsValid());
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
    board.m_oBus.ClearLog();
    decoder.reset(); // no register device: nothing disabled
    EXPECT_TRUE(board.m_oBus.GetLog().empty());
}

// ---------------------------------------------------------------------------
// Capture pipeline

class XDevDecoderFpgaPipelineTest : public FpgaDecoderBoard
{
protected:
    // The log is cleared after construction, so the tests see only the writes they cause
    // themselves.
    XDevDecoderFpga& MakeDaz1(unsigned int version = 0x1A3)
    {
        XDevDecoderFpga& d = Make<XDevDecoderFpgaDaz1>(sc_usDaz1FpgaPort, version);
        EXPECT_TRUE(d.IsValid());
        board.m_oBus.ClearLog();
        return d;
    }
    // Lives as long as the test, because Start and EnablePlaneSeparator work from the surface
    // given earlier to InitSurface.
    XBuffer surface;
};

TEST_F(XDevDecoderFpgaPipelineTest, BudgetIsRequestedOnceAndGivenBackByStop)
{
    XDevDecoderFpga& d = MakeDaz1();
    MakeDecSurface(surface, 0x2000025, LVideo_ChromaSubSampling_422);
    // 1920 pixels at 2 bytes each. Checked first because the clock figures below are computed from
    // this width.
    ASSERT_EQ(3840u, surface.m_aoPlanes[0].m_uiWidthInBytes);
    const tagLVideo_VidParam timing = Hdmi1080p60(DecFlags(true, LVideo_ColorSpace_YUV_BT709, 2));
    // 3840 x 1080 / 4 x 60 / 1000 x 122 / 100, each division rounded down.
    EXPECT_EQ(75893u, XDevDecoderFpga::ComputeFpgaPixelClockKHz(surface, timing));
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, timing));
    // In steps: 3840 x 1080 / 4 = 1036800, x 60 = 62208000, / 1000 = 62208, x 122 = 7589376, / 100
    // = 75893.
    EXPECT_EQ(75893u, d.GetRequestedPixelClockKHz());
    // The bridge's total is compared with the decoder's own record. The two must agree, since Stop
    // gives back what the decoder has recorded.
    EXPECT_EQ(75893u, BookedKHz());
    // A second set-up before Stop holds one request, not two.
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, timing));
    EXPECT_EQ(75893u, BookedKHz());
    EXPECT_EQ(LStatus_OK, d.Stop());
    EXPECT_EQ(0u, d.GetRequestedPixelClockKHz());
    EXPECT_EQ(0u, BookedKHz());
    // A second Stop has nothing left to give back. Releasing the same share twice would take away
    // clock that other decoders on the bridge have booked.
    EXPECT_EQ(LStatus_OK, d.Stop());
    EXPECT_EQ(0u, BookedKHz());
}

TEST_F(XDevDecoderFpgaPipelineTest, RefusedOrFailedSetUpLeavesTheBridgeSumTrue)
{
    XDevDecoderFpga& d = MakeDaz1();
    MakeDecSurface(surface, 0x2000025, LVideo_ChromaSubSampling_422);
    const tagLVideo_VidParam timing = Hdmi1080p60(DecFlags(true, LVideo_ColorSpace_YUV_BT709, 2));
    // Another decoder holds most of the budget: this request is refused.
    ASSERT_EQ(1, brg->RequestPixelClockKHz(450000));
    std::string out;
    // A refused budget does not fail the set-up: the result is LStatus_OK, and only the message
    // and the recorded share of 0 tell. 450000 + 75893 = 525893 would be over the limit.
    EXPECT_EQ(LStatus_OK, Run([&] { return d.InitSurface(&surface, timing); }, out));
    EXPECT_NE(std::string::npos, out.find("above the limit")) << out;
    // A refused request must not be recorded, or the Stop below would release clock that was never
    // booked.
    EXPECT_EQ(0u, d.GetRequestedPixelClockKHz());
    EXPECT_EQ(LStatus_OK, d.Stop());
    EXPECT_EQ(450000u, BookedKHz()); // the other decoder's share untouched
    ASSERT_EQ(1, brg->ReleasePixelClockKHz(450000));

    // A timing without size fails after booking; the booking goes with Stop
    // or with the next set-up.
    tagLVideo_VidParam empty = timing;
    empty.uiHActive = 0;
    EXPECT_EQ(LStatus_FAIL, d.InitSurface(&surface, empty));
    // The booking is made before the timing is found unusable, so a failed InitSurface leaves a
    // share that a caller must still return through Stop or replace.
    EXPECT_EQ(75893u, BookedKHz());
    tagLVideo_VidParam noHeight = timing;
    noHeight.uiVActive = 0;
    EXPECT_EQ(LStatus_FAIL, d.InitSurface(&surface, noHeight));
    EXPECT_EQ(75893u, BookedKHz());
    // The total stays at one share after two failed set-ups and a good one, which shows that each
    // set-up replaces the earlier booking.
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, timing));
    EXPECT_EQ(75893u, BookedKHz());
    EXPECT_EQ(LStatus_OK, d.Stop());
    EXPECT_EQ(0u, BookedKHz());
}

TEST_F(XDevDecoderFpgaPipelineTest, StageRegistersPerSurfaceAndSignal)
{
    struct SCase
    {
        const char* name;
        uint32_t format;
        // The surface's chroma subsampling: 0 is 4:4:4, 1 is 4:2:0 and 2 is 4:2:2. The last
        // argument of DecFlags uses the same numbers for the signal.
        uint32_t kind;
        uint32_t signal;
        // Expected bytes of registers 5, 6, 7 and 2. In the converter byte bit 0 is convert, bits
        // 1-2 the source code, bits 3-4 the direction and bit 5 10-bit depth. RGB full to YUV at
        // 10 bits is therefore 0x01 + 0x02 + 0x18 + 0x20 = 0x3B, and BT.709 to RGB is 0x01 + 0x06
        // + 0x08 + 0x20 = 0x2F.
        uint8_t converter, chroma, captureFormat, separator;
        int conversion;
    };
    const SCase cases[] = {
        {"8-bit RGB from RGB", 0x34, 0, DecFlags(false, LVideo_ColorSpace_RGB_FULL, 0), 0x00, 0x00, 0x01, 0x10, 0},
        // convert, RGB full (1), RGB to YUV (3), 10-bit; 4:4:4 to 4:2:2, 10-bit.
        {"10-bit YUV 4:2:2 from RGB", 0x3A, 2, DecFlags(false, LVideo_ColorSpace_RGB_FULL, 0), 0x3B, 0x06, 0x03, 0x16,
         1},
        // convert, BT.709 (3), YUV to RGB (1), 10-bit.
        {"10-bit RGB from BT.709", 0x39, 0, DecFlags(true, LVideo_ColorSpace_YUV_BT709, 0), 0x2F, 0x04, 0x03, 0x14, 1},
        {"8-bit RGB from BT.601", 0x34, 0, DecFlags(true, LVideo_ColorSpace_YUV_BT601, 0), 0x0D, 0x00, 0x01, 0x10, 1},
        {"YUV 4:4:4 from RGB limited", 0x35, 0, DecFlags(false, LVideo_ColorSpace_RGB_LIMITED, 0), 0x19, 0x00, 0x01,
         0x11, 1},
        // 4:2:2 to 4:2:0; the capture format marks a 4:2:2 signal; three planes.
        {"YUV 4:2:0 from BT.601 4:2:2", 0x210B0A09, 1, DecFlags(true, LVideo_ColorSpace_YUV_BT601, 2), 0x00, 0x01, 0x09,
         0x33, 0},
        {"YUV 4:2:0 from 4:2:0", 0x210B0A09, 1, DecFlags(true, LVideo_ColorSpace_YUV_BT709, 1), 0x00, 0x00, 0x01, 0x33,
         0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeDaz1();
        SetReg(5, 0x00);
        SetReg(6, 0x00);
        // Bit 0 set means not interleaved, and it is present in every expected byte: 0x01 plain,
        // 0x03 with the 10-bit flag 0x02, 0x09 with the 4:2:2 flag 0x08.
        SetReg(7, 0x01);
        SetReg(2, 0x00);
        MakeDecSurface(surface, c.format, c.kind);
        ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60(c.signal)));
        EXPECT_EQ(std::vector<uint8_t>{c.converter}, WritesOf(5));
        EXPECT_EQ(std::vector<uint8_t>{c.chroma}, WritesOf(6));
        EXPECT_EQ(std::vector<uint8_t>{c.captureFormat}, WritesOf(7));
        EXPECT_TRUE(WritesOf(2).empty()); // separator already off
        EXPECT_EQ(c.conversion, d.GetConversion());
        // The separator is left alone by the set-up and gets its value only when the capture
        // starts.
        ASSERT_EQ(LStatus_OK, d.Start());
        EXPECT_EQ(c.separator, Reg(2));
        ASSERT_EQ(LStatus_OK, d.Stop());
        // 0xCF clears bits 4 and 5 and keeps the format bits, so 0x33 becomes 0x03 and 0x16
        // becomes 0x06.
        EXPECT_EQ(c.separator & 0xCF, Reg(2)); // planes off
    }
}

TEST_F(XDevDecoderFpgaPipelineTest, RefusedCombinations)
{
    XDevDecoderFpga& d = MakeDaz1();
    SetReg(6, 0x5A);
    // A 4:4:4 surface from a 4:2:2 signal: reported, chroma register
    // untouched, the set-up goes on.
    MakeDecSurface(surface, 0x35, LVideo_ChromaSubSampling_444);
    std::string out;
    // This mismatch is only reported and the result is still LStatus_OK, so a caller cannot learn
    // of it from the status.
    EXPECT_EQ(LStatus_OK, Run([&] { return d.InitSurface(&surface, Hdmi1080p60(DecFlags(true, 2, 2))); }, out));
    EXPECT_NE(std::string::npos, out.find("Assertion failed")) << out;
    EXPECT_TRUE(WritesOf(6).empty());
    // One write to the capture format register proves that the set-up went on after the chroma
    // stage was skipped.
    EXPECT_EQ(1u, WritesOf(7).size());

    // A 4:2:2 surface from a 4:2:0 signal fails.
    board.m_oBus.ClearLog();
    MakeDecSurface(surface, 0x2000025, LVideo_ChromaSubSampling_422);
    // Unlike the case before, this mismatch ends the set-up, and neither the chroma nor the
    // converter register is written.
    EXPECT_EQ(LStatus_FAIL, Quiet([&] { return d.InitSurface(&surface, Hdmi1080p60(DecFlags(true, 2, 1))); }));
    EXPECT_TRUE(WritesOf(6).empty());
    EXPECT_TRUE(WritesOf(5).empty());

    // 16-bit components: no depth code in any stage.
    board.m_oBus.ClearLog();
    MakeDecSurface(surface, 0x10004627, LVideo_ChromaSubSampling_422);
    EXPECT_EQ(LStatus_INVALID_PARAM, Quiet([&] { return d.InitSurface(&surface, Hdmi1080p60(DecFlags(true, 2, 0))); }));
    EXPECT_TRUE(WritesOf(6).empty());

    // A BT.2020 source has no converter code.
    board.m_oBus.ClearLog();
    MakeDecSurface(surface, 0x34, LVideo_ChromaSubSampling_444);
    EXPECT_EQ(LStatus_INVALID_PARAM, Quiet([&] { return d.InitSurface(&surface, Hdmi1080p60(DecFlags(true, 5, 0))); }));
    EXPECT_TRUE(WritesOf(5).empty());

    // Not a capture format of the decoder, or no surface.
    MakeDecSurface(surface, 0x33, LVideo_ChromaSubSampling_444);
    EXPECT_EQ(LStatus_FAIL, Quiet([&] { return d.InitSurface(&surface, Hdmi1080p60()); }));
    // A null surface is answered with LStatus_FAIL.
    EXPECT_EQ(LStatus_FAIL, Quiet([&] { return d.InitSurface(nullptr, Hdmi1080p60()); }));
    // The failed set-ups kept the last good surface; a new decoder has none
    // and its separator waits for a successful set-up.
    board.m_oBus.ClearLog();
    EXPECT_EQ(LStatus_OK, Quiet([&] { return d.EnablePlaneSeparator(); }));
    EXPECT_EQ(std::vector<uint8_t>{0x11}, WritesOf(2)); // the YUV 4:4:4 surface of the first set-up
    XDevDecoderFpga& fresh = MakeDaz1();
    EXPECT_EQ(LStatus_FAIL, Quiet([&] { return fresh.EnablePlaneSeparator(); }));
    EXPECT_TRUE(WritesOf(2).empty());
}

TEST_F(XDevDecoderFpgaPipelineTest, AlternateModeByMemberAndFirmware)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        // Whether bit 6 is expected in the separator: 0x10 + 0x40 = 0x50 with the alternate mode,
        // 0x10 without.
        bool alternate;
    };
    const SCase cases[] = {
        {"Daz1-DVO at 0x20348", eDaz1, sc_usDaz1Dvo, 0x20348, false},
        {"Daz1-DVO at 0x20349", eDaz1, sc_usDaz1Dvo, 0x20349, true},
        {"Daz1 FPGA port at 0x1A3", eDaz1, sc_usDaz1FpgaPort, 0x1A3, true},
        {"Brisa at 0x10DA8", eBrisa, sc_usBrisaIn, 0x10DA8, false},
        {"Brisa at 0x10DA9", eBrisa, sc_usBrisaIn, 0x10DA9, true},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x1, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        ASSERT_TRUE(d.IsValid());
        // Format 0x36 is one that needs the alternate mode; 0x34, used in the start tests, does
        // not.
        MakeDecSurface(surface, 0x36, LVideo_ChromaSubSampling_444);
        ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
        std::string out;
        // Lack of support is no error: the separator is switched on without bit 6, a warning is
        // printed and LStatus_OK is returned.
        EXPECT_EQ(LStatus_OK, Run([&] { return d.EnablePlaneSeparator(); }, out));
        EXPECT_EQ(c.alternate ? 0x50 : 0x10, Reg(2));
        const std::string warning =
            "Fpga0\t\tEnablePlaneSeparator | WARNING: Alternate mode needed but FPGA version does not support it.\n";
        EXPECT_EQ(!c.alternate, out.find(warning) != std::string::npos) << out;
        d.Stop();
    }
}

TEST_F(XDevDecoderFpgaPipelineTest, StartOrderPerMember)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
        // Writes to the separator register during Start: two inside a member's early window, one
        // outside it. For Daz1 the window still includes 0x1B5 and has ended at 0x1B6; for Brisa
        // 0x10F02 lies just before it.
        size_t separatorWrites;
        // Time that Start spends waiting, measured on the board's clock; only the DevKit with the
        // late separator waits, for 1000 ms.
        uint64_t waitMs;
    };
    const SCase cases[] = {
        {"Daz1 early window 0x1B1", eDaz1, sc_usDaz1FpgaPort, 0x1B1, 2, 0},
        {"Daz1 early window 0x1B5", eDaz1, sc_usDaz1FpgaPort, 0x1B5, 2, 0},
        {"Daz1 after it", eDaz1, sc_usDaz1FpgaPort, 0x1B6, 1, 0},
        {"Brisa early window", eBrisa, sc_usBrisaIn, 0x10F03, 2, 0},
        {"Brisa before it", eBrisa, sc_usBrisaIn, 0x10F02, 1, 0},
        {"DevKit early window", eDevKit, sc_usPellHdmiIn, 0x101CA, 2, 0},
        {"DevKit late separator", eDevKit, sc_usPellHdmiIn, 0x100A4, 1, 1000},
        {"Ostrel40", eOstrel40, sc_usOstrel40, 0x1, 1, 0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Validity is not asserted here. DevKit at 0x100A4 lies between 0x1001B and 0x101A1, both
        // invalid in the map test, and its set-up and start must still work.
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        MakeDecSurface(surface, 0x34, LVideo_ChromaSubSampling_444);
        ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
        // All three records are cleared after the set-up, so the counts below belong to Start
        // alone.
        board.m_oBus.ClearLog();
        vin.ClearCalls();
        receiver.ClearLog();
        // The separator's state when the engine starts tells the order.
        const uint64_t before = board.m_oClock.NowMs();
        ASSERT_EQ(LStatus_OK, d.Start());
        EXPECT_EQ(c.waitMs, board.m_oClock.NowMs() - before);
        EXPECT_EQ(c.separatorWrites, WritesOf(2).size());
        EXPECT_EQ(std::vector<std::string>{"Start(0,0)"}, vin.GetCalls());
        EXPECT_EQ(1, receiver.Count("Start"));
        d.Stop();
    }
}

TEST_F(XDevDecoderFpgaPipelineTest, StartFailureStopsAndStopSkipsAfterTheFirstFailure)
{
    XDevDecoderFpga& d = MakeDaz1();
    MakeDecSurface(surface, 0x34, LVideo_ChromaSubSampling_444);
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
    vin.ClearCalls();
    vin.SetStatus("Start", LStatus_TIMEOUT);
    EXPECT_EQ(LStatus_TIMEOUT, Quiet([&] { return d.Start(); }));
    // Start cleans up after itself: the engine is stopped even though its start failed, and the
    // booked clock is returned without a call to Stop by the test.
    EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), vin.GetCalls());
    EXPECT_EQ(0u, BookedKHz());

    vin.SetStatus("Start", LStatus_OK);
    // The failed start has given the booking back, so the surface is set up again before the next
    // Start.
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
    ASSERT_EQ(LStatus_OK, d.Start());
    vin.ClearCalls();
    board.m_oBus.ClearLog();
    // The receiver's stop is made to fail to show the order inside Stop: the receiver comes first,
    // then the engine and the separator.
    receiver.SetResult(SimScriptedDecoder::eOpStop, LStatus_FAIL);
    EXPECT_EQ(LStatus_FAIL, Quiet([&] { return d.Stop(); }));
    EXPECT_TRUE(vin.GetCalls().empty());
    EXPECT_TRUE(WritesOf(2).empty());
    // The clock is released even though the later steps were skipped; otherwise a failed stop
    // would hold its share of the bridge's budget.
    EXPECT_EQ(0u, BookedKHz());
}

// The clean-up of a start that failed after the engine's start stops the
// engine whatever clean-up step fails before it (the FPGA no longer answers:
// the plane separator can be neither enabled nor disabled), and the start's
// own failure is returned.
TEST_F(XDevDecoderFpgaPipelineTest, FailedStartStopsTheEngineWhateverStepFailed)
{
    struct SCase
    {
        const char* name;
        EMember member;
        uint16_t kind;
        unsigned int version;
    };
    // Daz1 and Brisa are outside their early windows and DevKit is inside its own, so both start
    // orders go through the clean-up.
    const SCase cases[] = {
        {"Daz1", eDaz1, sc_usDaz1FpgaPort, 0x1B6},
        {"Brisa", eBrisa, sc_usBrisaIn, 0x10F02},
        {"DevKit", eDevKit, sc_usPellHdmiIn, 0x101CA},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpga& d = MakeMember(c.member, c.kind, c.version);
        MakeDecSurface(surface, 0x34, LVideo_ChromaSubSampling_444);
        ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
        vin.ClearCalls();
        receiver.ClearLog();
        // Before the engine starts, the early separator of the DevKit's window still answers.
        EXPECT_LT(StartLosingTheFpga(d), 0);
        // One Stop follows the one Start, so the engine is neither left running nor stopped twice.
        EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), vin.GetCalls());
        EXPECT_EQ(1, receiver.Count("Stop"));
        EXPECT_EQ(0u, BookedKHz());
    }
}

TEST_F(XDevDecoderFpgaPipelineTest, ForwardsToTheCaptureEngine)
{
    XDevDecoderFpga& d = MakeDaz1();
    vin.SetMinBuffer(3);
    vin.SetCounters(160, 5000, 1, 77);
    // A status that is neither success nor a plain failure, to show that the engine's result is
    // passed on unchanged.
    vin.SetStatus("SetSurface", LStatus_NO_MORE_DATA);
    EXPECT_EQ(3u, d.GetMinBuffer());
    // Called with two numbers but recorded as SetSurface(4,5,0): the engine receives a third value
    // of 0.
    EXPECT_EQ(LStatus_NO_MORE_DATA, d.SetSurface(&surface, 4, 5));
    uint64_t counter = 0, stamp = 0, luid = 0;
    int parity = 0;
    EXPECT_EQ(LStatus_OK, d.ResetCounters());
    EXPECT_EQ(LStatus_OK, d.GetCounters(counter, stamp, parity));
    EXPECT_EQ(LStatus_OK, d.GetFieldCounterLUID(luid));
    EXPECT_EQ(160u, counter);
    EXPECT_EQ(77u, luid);
    EXPECT_EQ((std::vector<std::string>{"GetMinBuffer", "SetSurface(4,5,0)", "ResetCounters", "GetCounters",
                                        "GetFieldCounterLUID"}),
              vin.GetCalls());

    struct SCase
    {
        uint32_t clock, width, height;
        LStatus expected;
    };
    // One value at a time is set to 0, so each of clock, width and height is shown to be enough on
    // its own to reject a timing.
    const SCase cases[] = {{148500, 1920, 1080, LStatus_OK},
                           {0, 1920, 1080, LStatus_FAIL},
                           {148500, 0, 1080, LStatus_FAIL},
                           {148500, 1920, 0, LStatus_FAIL}};
    for (const SCase& c : cases)
    {
        tagLVideo_VidParam timing = Hdmi1080p60();
        timing.uiPixelClockKHz = c.clock;
        timing.uiHActive = c.width;
        timing.uiVActive = c.height;
        EXPECT_EQ(c.expected, d.ValidateVideoParameters(timing));
    }
}

TEST_F(XDevDecoderFpgaPipelineTest, ChromaQuestionBeforeDetection)
{
    XDevDecoderFpga& d = MakeDaz1();
    // No detection: a zeroed record, read as 4:4:4.
    for (LVideo_ChromaSubSampling chroma :
         {LVideo_ChromaSubSampling_444, LVideo_ChromaSubSampling_420, LVideo_ChromaSubSampling_422})
        EXPECT_TRUE(d.IsChromaSubSamplingSupported(chroma));
    // A refusal by the receiver decides the answer, even for 4:4:4, which was accepted just
    // before.
    receiver.SetSupportsChroma(false);
    EXPECT_FALSE(d.IsChromaSubSamplingSupported(LVideo_ChromaSubSampling_444));
}

TEST_F(XDevDecoderFpgaPipelineTest, InterleaveModeIsTheCaptureFormatBit)
{
    XDevDecoderFpga& d = MakeDaz1();
    // Bit 0 is clear and several others are set, so the checks show both the change of bit 0 and
    // that the rest is kept.
    SetReg(7, 0x1A);
    EXPECT_EQ(LStatus_OK, d.SetInterleaveMode(0, 7));
    EXPECT_EQ(0x1B, Reg(7));
    EXPECT_EQ(0, d.IsInterleaveMode());
    // The bit is inverted against the mode: mode 0 sets it, giving 0x1B, and mode 1 clears it,
    // giving 0x1A. IsInterleaveMode turns it back.
    EXPECT_EQ(LStatus_OK, d.SetInterleaveMode(1, 0));
    EXPECT_EQ(0x1A, Reg(7));
    EXPECT_EQ(1, d.IsInterleaveMode());
}

} // namespace
