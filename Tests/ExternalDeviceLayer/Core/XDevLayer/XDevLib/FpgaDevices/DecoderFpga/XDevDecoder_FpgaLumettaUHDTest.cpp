// The Lumetta UHD video decoder over the board FPGA model with the Lumetta
// decoder block: construction and interrupt registers per input kind, the
// SDI format table, the measured DisplayPort and HDMI 2.0 inputs with the
// pixel-clock rounding, the receiver-fronted input, interrupt handling and
// its notifications, the AVI video code, the converter and capture-format
// bits, start with interrupts held off, and the interleave mode per kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FpgaDecoderBoard.h"
#include "SimFpgaLumettaDecoder.h"
#include "XDevDecoder_FpgaLumettaUHD.h"

namespace
{

// Drives a Lumetta UHD decoder against simulated board registers and checks both the values it
// returns and the bytes it writes. A test seeds registers through lum, builds a decoder with
// MakeLumetta, calls it, then reads lum or the board's write log. The log is cleared at points
// within a test, so the order of seeding, clearing and calling decides what an expectation sees.
// Register numbers in the tests are offsets from this base, so offset 9 is bus address 0x309. The
// kinds 10 to 13 select the input block, and with it the enable, status and colour registers in
// play.
constexpr unsigned int sc_uiLumBase = 0x300;

class XDevDecoderFpgaLumettaUHDTest : public FpgaDecoderBoard
{
protected:
    // Members are destroyed in reverse order, so surface would go before lumetta. Resetting here
    // ends the decoder while the surface it may have been set up with, and the base fixture's
    // board, still exist.
    ~XDevDecoderFpgaLumettaUHDTest() override { lumetta.reset(); }

    // Builds a fresh decoder of the given kind, optionally fronted by the fixture's receiver. Only
    // one exists at a time: a reference from an earlier call dangles after the next one, so tests
    // stop using it from there on.
    XDevDecoderFpgaLumettaUHD& MakeLumetta(unsigned short kind, bool external = false)
    {
        // The decoders go before the bridge, and the bridge before MakeFpga sets up another FPGA,
        // because each was built on references to the next.
        lumetta.reset();
        decoder.reset();
        brg.reset();
        XDevFpga& fpga = board.MakeFpga(sc_usLumettaUHD, 0x10100);
        brg.reset(
            new XDevFpgaBrg(plainServices, fpga, port, *board.m_oHmcBoard.hmc, 0, board.m_oI2c, sc_ucDecBridge, 0, 0));
        // Clearing the log after the FPGA and bridge are up leaves only the decoder constructor's
        // writes in it, which is what the construction test compares.
        board.m_oBus.ClearLog();
        // The constructor's printed output is kept in made, so a failed IsValid check can show why
        // construction went wrong.
        made = Captured(
            [&]
            {
                lumetta.reset(new XDevDecoderFpgaLumettaUHD(services, fpga, *brg, sc_uiLumBase, sc_ucDecFpga,
                                                            board.m_oI2c, &vin, kind, nullptr, OnSourceChange, this));
            });
        if (external)
            lumetta->AddExternalDecoder(&receiver);
        return *lumetta;
    }
    // Collects, in write order, the bytes that reached one decoder register. A logged write may
    // carry several bytes, with byte i landing at m_uiReg + i; a three-byte write at 0x305
    // therefore counts for offsets 5, 6 and 7. Repeated writes stay separate entries, so tests can
    // check the order of steps and not just the final value.
    std::vector<uint8_t> LumWritesOf(unsigned int offset) const
    {
        std::vector<uint8_t> values;
        for (const SBusWrite& write : board.BusWrites())
            for (size_t i = 0; i < write.m_aucData.size(); ++i)
                if (write.m_uiReg + i == sc_uiLumBase + offset)
                    values.push_back(write.m_aucData[i]);
        return values;
    }
    // Runs DetectSource with outputs preloaded to values no expectation accepts: -1 for both flags
    // and a 720p60 timing. A path that returns without filling its outputs then fails, where
    // zeroed outputs would have hidden it.
    LStatus Detect(XDevDecoderFpgaLumettaUHD& d)
    {
        valid = detected = -1;
        timing = Hdmi720p60();
        return Quiet([&] { return d.DetectSource(valid, detected, timing); });
    }
    // Shifts the colour-space field down to a plain number, so it compares directly with an
    // LVideo_ColorSpace value cast to uint32_t.
    uint32_t Space(const tagLVideo_VidParam& t) const
    {
        return (t.uiFlags & LVideo_VidParamFlag_COLOR_SPACE_MASK) >> LVideo_VidParamFlag_COLOR_SPACE_SHIFT;
    }
    uint32_t Chroma(const tagLVideo_VidParam& t) const
    {
        return (t.uiFlags & LVideo_VidParamFlag_CHROMA_MASK) >> LVideo_VidParamFlag_CHROMA_SHIFT;
    }

    // Stands for the decoder's registers inside the board's FPGA model. It is not rebuilt by
    // MakeLumetta, so values set before construction are there when the constructor reads them.
    SimFpgaLumettaDecoder lum{board.m_oFpgaModel, sc_uiLumBase};
    std::unique_ptr<XDevDecoderFpgaLumettaUHD> lumetta;
    int valid = -1;
    int detected = -1;
    tagLVideo_VidParam timing = {};
    XBuffer surface;
};

// Walks the input kinds from register seeds to constructor writes. Kind 0 must be refused without
// touching the bus; the others report their signal types and leave their interrupts disabled.
TEST_F(XDevDecoderFpgaLumettaUHDTest, ConstructionPerInputKind)
{
    struct SCase
    {
        unsigned short kind;
        bool valid;
        std::vector<int> types;
        // Zero marks the invalid kind, which has no enable register to seed.
        unsigned int enableReg;
        std::vector<uint8_t> enableWrites; // from 0xE5
        unsigned int statusReg;
        std::vector<uint8_t> statusWrites;
    };
    const SCase cases[] = {
        {0, false, {}, 0, {}, 0, {}},
        {10, true, {16, 1, 48, 3}, 101, {0x00}, 100, {0x8F}},
        {11, true, {32}, 34, {0xE0}, 33, {}},
        {12, true, {64}, 27, {0xE0}, 26, {}},
        {13, true, {16}, 12, {0xE0}, 11, {0x0F}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // Seeded ahead of construction because the constructor changes single bits: 0x40 must come
        // back as 0x42, with bit 1 added and bit 6 kept.
        lum.Set(9, 0x40);
        // With 0xE5 as the seed, kinds 11 to 13 must write 0xE0, clearing bits 0 to 4 and keeping
        // bits 5 to 7. Kind 10 writes the whole register as 0x00.
        if (c.enableReg != 0)
            lum.Set(c.enableReg, 0xE5);
        XDevDecoderFpgaLumettaUHD& d = MakeLumetta(c.kind);
        EXPECT_EQ(c.valid, d.IsValid() != 0) << made;
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(c.types[i], static_cast<int>(d.EnumSignalType(static_cast<unsigned int>(i))));
        // The index just past the last type must give INVALID, which is how a caller knows the
        // list has ended. For kind 0 that is already index 0.
        EXPECT_EQ(LVideo_SignalType_INVALID, d.EnumSignalType(static_cast<unsigned int>(c.types.size())));
        if (!c.valid)
        {
            EXPECT_TRUE(board.BusWrites().empty());
            continue;
        }
        EXPECT_EQ(c.enableWrites, LumWritesOf(c.enableReg));
        // Kinds 11 and 12 must not write their status register during construction, hence the
        // empty lists in the table.
        EXPECT_EQ(c.statusWrites, LumWritesOf(c.statusReg));
        EXPECT_EQ(std::vector<uint8_t>{0x42}, LumWritesOf(9));
        // The destructor leaves the interrupts as they are.
        board.m_oBus.ClearLog();
        lumetta.reset();
        EXPECT_TRUE(board.BusWrites().empty());
    }
}

// Enabling and disabling replace only bits 0 to 4 for kinds 11 to 13. From 0xE3, kind 12 goes to
// 0xEC when enabled and 0xE0 when disabled, so the two low bits of the seed must not survive. Kind
// 10 ends at 0x00 either way.
TEST_F(XDevDecoderFpgaLumettaUHDTest, InterruptEnablePerInputKind)
{
    struct SCase
    {
        unsigned short kind;
        unsigned int reg;
        uint8_t on, off;
    };
    const SCase cases[] = {{10, 101, 0x00, 0x00}, {11, 34, 0xFF, 0xE0}, {12, 27, 0xEC, 0xE0}, {13, 12, 0xE6, 0xE0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.kind);
        XDevDecoderFpgaLumettaUHD& d = MakeLumetta(c.kind);
        // Seeded after construction, since the constructor writes this same register.
        lum.Set(c.reg, 0xE3);
        EXPECT_EQ(LStatus_OK, d.EnableInterrupts());
        EXPECT_EQ(c.on, lum.Get(c.reg));
        lum.Set(c.reg, 0xE3);
        EXPECT_EQ(LStatus_OK, d.DisableInterrupts());
        EXPECT_EQ(c.off, lum.Get(c.reg));
    }
}

// Feeds status and format pairs to kind 12 and checks the timing looked up for them. The size
// depends on both bytes: formats ending in 2 give 4096x2160 with status 0x38 but 2048x1080 with
// 0x3C. In these rows the upper digit of the format goes with the rate, such as 0x5 with 25 and
// 0xA with 60.
TEST_F(XDevDecoderFpgaLumettaUHDTest, SdiFormatTable)
{
    struct SCase
    {
        uint8_t status, format;
        uint32_t width, height, clock;
        LVideo_ColorSpace space;
        uint32_t rate;
        bool interlaced;
    };
    const SCase cases[] = {
        {0x3C, 0x50, 3840, 2160, 594000, LVideo_ColorSpace_YUV_BT2020, 25, false},
        {0x10, 0x98, 720, 486, 15730, LVideo_ColorSpace_YUV_BT601, 50, true},
        {0x30, 0x30, 1920, 1080, 148500, LVideo_ColorSpace_YUV_BT709, 24, false},
        {0x38, 0x20, 3840, 2160, 594000, LVideo_ColorSpace_YUV_BT2020, 24, false},
        {0x30, 0x91, 1280, 720, 74250, LVideo_ColorSpace_YUV_BT709, 50, false},
        {0x38, 0xA2, 4096, 2160, 594000, LVideo_ColorSpace_YUV_BT2020, 60, false},
        {0x3C, 0x62, 2048, 1080, 174250, LVideo_ColorSpace_YUV_BT2020, 30, false},
        {0x10, 0x99, 720, 576, 15630, LVideo_ColorSpace_YUV_BT601, 50, true},
        {0x30, 0x4B, 0, 0, 0, LVideo_ColorSpace_RGB_FULL, 48, false},
    };
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(12);
    ASSERT_TRUE(d.IsValid());
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.status) << " " << int(c.format));
        lum.SetSdi(c.status, c.format);
        ASSERT_EQ(LStatus_OK, Detect(d));
        EXPECT_EQ(1, valid);
        // A format without a table entry, 0x4B in the last row, still counts as a valid signal but
        // not as a detected one. Size and clock are then 0, while the rate of 48 and the YUV 4:2:2
        // flags are still reported.
        EXPECT_EQ(c.width != 0 ? 1 : 0, detected);
        EXPECT_EQ(c.width, timing.uiHActive);
        EXPECT_EQ(c.height, timing.uiVActive);
        EXPECT_EQ(c.clock, timing.uiPixelClockKHz);
        EXPECT_EQ(static_cast<uint32_t>(c.space), Space(timing));
        EXPECT_EQ(c.rate, timing.uiVRateHz);
        EXPECT_EQ(c.interlaced, (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0);
        EXPECT_NE(0u, timing.uiFlags & LVideo_VidParamFlag_YUV);
        EXPECT_EQ(static_cast<uint32_t>(LVideo_ChromaSubSampling_422), Chroma(timing));
        // The table supplies active sizes and no blanking, so the porch must read 0 and not keep
        // the preloaded timing.
        EXPECT_EQ(0u, timing.uiHFrontPorch);
        // DetectSource also stores its result; this reads the stored copy back without another
        // detection.
        tagLVideo_VidParam stored = {};
        ASSERT_EQ(LStatus_OK, d.GetDetectedVideoParameters(stored));
        EXPECT_EQ(c.width, stored.uiHActive);
    }
}

// Polling for lock must stop at the first locked read and must give up after sc_uiLockReads.
// Running out of reads is not an error: the status stays OK, while both flags and the timing
// become 0.
TEST_F(XDevDecoderFpgaLumettaUHDTest, NoLockWithinTheReadsIsNoSource)
{
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(12);
    lum.SetSdi(0x3C, 0x50);
    // Lock appears on the seventh read, so exactly 7 status reads prove that the loop neither
    // quits early nor reads on after lock.
    lum.SetLockAfterReads(12, 7);
    ASSERT_EQ(LStatus_OK, Detect(d));
    EXPECT_EQ(7, lum.GetStatusReads(12));
    EXPECT_EQ(1, detected);
    // With -1 the model never reports lock, which makes the decoder use up its full allowance of
    // reads.
    lum.SetLockAfterReads(12, -1);
    ASSERT_EQ(LStatus_OK, Detect(d));
    EXPECT_EQ(static_cast<int>(XDevDecoderFpgaLumettaUHD::sc_uiLockReads), lum.GetStatusReads(12));
    EXPECT_EQ(0, valid);
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, timing.uiHActive);
    EXPECT_EQ(0u, timing.uiPixelClockKHz);
}

// Converts raw counts to kHz and rounds to the nearest 250 kHz, an exact half going down. The
// count is first cut to whole thousands, which is why 47999 gives 1120 and 48000 gives 1144. For
// 24914165 the product is 24914 x 10^8, far beyond 32 bits, so the calculation needs a 64-bit
// intermediate.
TEST_F(XDevDecoderFpgaLumettaUHDTest, PixelClockRounding)
{
    struct SCase
    {
        uint32_t count;
        uint32_t kHz;
    };
    // t = (count / 1000) x 10^8 >> 22.
    const SCase cases[] = {
        {5000, 119},       // below 1000: as measured
        {42000, 1000},     // 1001
        {47999, 1000},     // 1120: remainder 120 rounds down
        {48000, 1250},     // 1144: 144 rounds up
        {194000, 4500},    // 4625: a remainder of 125 rounds down
        {236000, 5750},    // 5626: 126 rounds up
        {6229000, 148500}, // 148510
        {24914165, 594000} // 593996
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(c.kHz, XDevDecoderFpgaLumettaUHD::PixelClockFromCount(c.count));
    }
}

TEST_F(XDevDecoderFpgaLumettaUHDTest, MeasuredInputs)
{
    // The totals are 3840+176+88+296 = 4400 pixels by 2250 lines; at 60 Hz that makes 594,000,000
    // pixels a second, matching the clock set below. Change these fields together, since the rate
    // is checked after detection.
    tagLVideo_VidParam uhd = {};
    uhd.uiHActive = 3840;
    uhd.uiHFrontPorch = 176;
    uhd.uiHSync = 88;
    uhd.uiHBackPorch = 296;
    uhd.uiVActive = 2160;
    uhd.uiVFrontPorch = 8;
    uhd.uiVSync = 10;
    uhd.uiVBackPorch = 72;
    uhd.uiPixelClockKHz = 594000;
    uhd.uiVRateHz = 60;
    uhd.uiFlags = LVideo_VidParamFlag_HSYNC_POSITIVE;
    // Only the width is changed, to bring out the colour-space choice for a 720 wide YUV picture,
    // BT.601.
    tagLVideo_VidParam sd = Hdmi720p60();
    sd.uiHActive = 720;
    // Half the clock of 1080p60 with the same totals gives 30 full frames a second, so 30 and not
    // the field rate is the expected rate.
    tagLVideo_VidParam interlaced = Hdmi1080p60(LVideo_VidParamFlag_INTERLACED);
    interlaced.uiPixelClockKHz = 74250;
    interlaced.uiVRateHz = 30;
    struct SCase
    {
        const char* name;
        unsigned short kind;
        tagLVideo_VidParam source;
        unsigned int colorReg;
        uint8_t color;
        bool yuv;
        LVideo_ColorSpace space;
        LVideo_ChromaSubSampling chroma;
    };
    // On kind 13, register 14 gives the pixel encoding and the YUV colour space follows the
    // picture size: BT.2020 for UHD, BT.709 for 1080, BT.601 for 720 wide. On kind 11, register 30
    // decides both: with the same 1080p60 source, 0x12 gives BT.709 4:2:2 and 0x04 gives BT.601
    // 4:4:4.
    const SCase cases[] = {
        {"HDMI 2.0 4:2:0 UHD", 13, uhd, 14, 0x03, true, LVideo_ColorSpace_YUV_BT2020, LVideo_ChromaSubSampling_420},
        {"HDMI 2.0 RGB", 13, uhd, 14, 0x00, false, LVideo_ColorSpace_RGB_FULL, LVideo_ChromaSubSampling_444},
        {"HDMI 2.0 4:2:2 1080", 13, Hdmi1080p60(), 14, 0x02, true, LVideo_ColorSpace_YUV_BT709,
         LVideo_ChromaSubSampling_422},
        {"HDMI 2.0 4:4:4 720 wide", 13, sd, 14, 0x01, true, LVideo_ColorSpace_YUV_BT601, LVideo_ChromaSubSampling_444},
        {"HDMI 2.0 interlaced", 13, interlaced, 14, 0x00, false, LVideo_ColorSpace_RGB_FULL,
         LVideo_ChromaSubSampling_444},
        {"DisplayPort 4:2:2 BT.709", 11, Hdmi1080p60(), 30, 0x12, true, LVideo_ColorSpace_YUV_BT709,
         LVideo_ChromaSubSampling_422},
        {"DisplayPort 4:4:4 BT.601", 11, Hdmi1080p60(), 30, 0x04, true, LVideo_ColorSpace_YUV_BT601,
         LVideo_ChromaSubSampling_444},
        {"DisplayPort RGB", 11, interlaced, 30, 0x16, false, LVideo_ColorSpace_RGB_FULL, LVideo_ChromaSubSampling_444},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpgaLumettaUHD& d = MakeLumetta(c.kind);
        ASSERT_TRUE(d.IsValid());
        lum.SetTiming(c.kind, c.source);
        lum.Set(c.colorReg, c.color);
        ASSERT_EQ(LStatus_OK, Detect(d));
        EXPECT_EQ(1, valid);
        EXPECT_EQ(1, detected);
        EXPECT_EQ(c.source.uiHActive, timing.uiHActive);
        EXPECT_EQ(c.source.uiVActive, timing.uiVActive);
        EXPECT_EQ(c.source.uiHFrontPorch, timing.uiHFrontPorch);
        EXPECT_EQ(c.source.uiVBackPorch, timing.uiVBackPorch);
        // The expected clock takes the same path as the measured one, from kHz to a count and back
        // through the rounding, so precision lost in the count does not fail a row.
        EXPECT_EQ(
            XDevDecoderFpgaLumettaUHD::PixelClockFromCount(SimFpgaLumettaDecoder::PixelCount(c.source.uiPixelClockKHz)),
            timing.uiPixelClockKHz);
        EXPECT_EQ(c.source.uiVRateHz, timing.uiVRateHz);
        EXPECT_EQ(c.source.uiFlags & (LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_HSYNC_POSITIVE |
                                      LVideo_VidParamFlag_VSYNC_POSITIVE),
                  timing.uiFlags & (LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_HSYNC_POSITIVE |
                                    LVideo_VidParamFlag_VSYNC_POSITIVE));
        EXPECT_EQ(c.yuv, (timing.uiFlags & LVideo_VidParamFlag_YUV) != 0);
        EXPECT_EQ(static_cast<uint32_t>(c.space), Space(timing));
        EXPECT_EQ(static_cast<uint32_t>(c.chroma), Chroma(timing));
        EXPECT_NE(0u, timing.uiHRateKHz);
        tagLVideo_VidParam stored = {};
        ASSERT_EQ(LStatus_OK, d.GetDetectedVideoParameters(stored));
        EXPECT_EQ(timing.uiPixelClockKHz, stored.uiPixelClockKHz);
    }
    // Pins one clock to a literal number, because the loop compares against the decoder's own
    // conversion and would not notice both sides shifting together.
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(13);
    lum.SetTiming(13, uhd);
    ASSERT_EQ(LStatus_OK, Detect(d));
    EXPECT_EQ(594000u, timing.uiPixelClockKHz);
}

// With a receiver attached, kind 10 takes its timing and flags from the receiver instead of
// measuring. The signal type chosen on the decoder is passed on, and the receiver's interleave
// mode decides the decoder's own interleave bits.
TEST_F(XDevDecoderFpgaLumettaUHDTest, ReceiverInputTakesTheReceiversDetection)
{
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(10, true);
    ASSERT_TRUE(d.IsValid());
    d.SetSignalType(static_cast<LVideo_SignalType>(48));
    receiver.AddSupportedSignalType(static_cast<LVideo_SignalType>(16));
    receiver.AddSupportedSignalType(static_cast<LVideo_SignalType>(48));
    receiver.SetDetected(Hdmi1080p60(), 1, 1);
    receiver.SetInterleaveMode(1, 0);
    // Bit 0 is set beforehand so that its clearing during detection shows; for kind 10, clear bits
    // mean interleave mode is on.
    lum.Set(7, 0x01);
    ASSERT_EQ(LStatus_OK, Detect(d));
    EXPECT_EQ(1, valid);
    EXPECT_EQ(1, detected);
    EXPECT_EQ(1920u, timing.uiHActive);
    EXPECT_EQ(148500u, timing.uiPixelClockKHz);
    EXPECT_EQ(static_cast<LVideo_SignalType>(48), receiver.GetSignalType());
    EXPECT_EQ(0x00, lum.Get(7) & 0x03); // interleave: bits 0-1 clear
    EXPECT_EQ(1, d.IsInterleaveMode());
    // Its answers are the receiver's.
    receiver.SetDetected(Hdmi720p60(), 1, 1);
    // The receiver now holds 720p60 and no new detection has run, so a width of 1280 shows that
    // the call asks the receiver and not a stored 1080p result.
    tagLVideo_VidParam stored = {};
    EXPECT_EQ(LStatus_OK, d.GetDetectedVideoParameters(stored));
    EXPECT_EQ(1280u, stored.uiHActive);
    tagLVideoIn_InfoFrameHeader header{};
    EXPECT_EQ(LStatus_OK, d.ReadAviInfoFrameHeader(header));
    EXPECT_EQ(13u, header.uiLength);
    // No source: nothing detected.
    receiver.SetDetected(tagLVideo_VidParam(), 0, 0);
    ASSERT_EQ(LStatus_OK, Detect(d));
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, timing.uiHActive);
}

// Raises status bits, runs the handler and checks the changed flag, the callbacks and the log
// text. For kind 13 with status 0x03, one callback comes whatever notify is and a second only when
// notify is set; kinds 11 and 12 call back only when it is set. Kind 10 just logs lock and unlock
// messages.
TEST_F(XDevDecoderFpgaLumettaUHDTest, InterruptsPerInputKind)
{
    struct SCase
    {
        unsigned short kind;
        int notify;
        uint8_t status;
        int changed;
        int notifications;
        // The status is printed in hexadecimal, so 0x10 appears as Int:10. Null means that no Int:
        // line may appear at all.
        const char* message;
    };
    const SCase cases[] = {
        {13, 1, 0x03, 1, 2, "Fpga0- - Stream - Int:3\n"},
        {13, 0, 0x03, 1, 1, "Fpga0- - Stream - Int:3\n"},
        {12, 1, 0x04, 1, 1, "Fpga0- - Stream - Int:4\n"},
        {12, 0, 0x04, 1, 0, "Fpga0- - Stream - Int:4\n"},
        {11, 1, 0x10, 1, 1, "Fpga0- - Stream - Int:10\n"},
        {13, 1, 0x00, 0, 0, nullptr},
        {10, 1, 0x0F, 0, 0,
         "Fpga0- - Hs  - Locked\nkv5: (Debug) Fpga0- - Hvs - Locked\nkv5: (Debug) Fpga0- - Hs  - Unlocked\n"
         "kv5: (Debug) Fpga0- - Hvs - Unlocked\n"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " notify " << c.notify);
        XDevDecoderFpgaLumettaUHD& d = MakeLumetta(c.kind);
        ASSERT_TRUE(d.IsValid());
        // The counter belongs to the fixture and would otherwise carry callbacks over from the
        // previous row.
        sourceChanges = 0;
        lum.RaiseStatus(c.kind, c.status);
        int changed = -1, other = -1;
        std::string out;
        EXPECT_EQ(LStatus_OK, Run([&] { return d.HandleInterrupt(c.notify, 0, &changed, &other); }, out));
        EXPECT_EQ(c.changed, changed);
        EXPECT_EQ(0, other);
        EXPECT_EQ(c.notifications, sourceChanges);
        // The handler must clear what it has handled, leaving no status bit raised.
        EXPECT_EQ(0, lum.GetStatus(c.kind));
        if (c.message != nullptr)
        {
            EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        }
        else
        {
            EXPECT_EQ(std::string::npos, out.find("Int:")) << out;
        }
    }
}

// Kind 13 supplies only the first data byte, from register 13. A register value of 0 leaves the
// buffer alone yet returns OK, so a caller cannot tell from the status whether a code was written.
TEST_F(XDevDecoderFpgaLumettaUHDTest, AviVideoCode)
{
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(13);
    unsigned char data[4] = {0x11, 0x22, 0, 0};
    lum.Set(13, 0x00);
    EXPECT_EQ(LStatus_OK, d.ReadAviInfoFrameData(4, data));
    EXPECT_EQ(0x11, data[0]);
    lum.Set(13, 0xE1);
    EXPECT_EQ(LStatus_OK, d.ReadAviInfoFrameData(4, data));
    // Bit 7 is dropped: 0xE1 becomes 0x61. The second byte keeps the caller's 0x22 although the
    // length passed is 4.
    EXPECT_EQ(0x61, data[0]);
    EXPECT_EQ(0x22, data[1]);
    // A caller's buffer without a byte is not written.
    EXPECT_EQ(LStatus_INVALID_PARAM, Quiet([&] { return d.ReadAviInfoFrameData(0, data); }));
    EXPECT_EQ(LStatus_INVALID_PARAM, Quiet([&] { return d.ReadAviInfoFrameData(4, nullptr); }));
    tagLVideoIn_InfoFrameHeader header{};
    EXPECT_EQ(LStatus_UNSUPPORTED, d.ReadAviInfoFrameHeader(header));

    // Building the SDI decoder destroys the one behind d, so only sdi may be used from here.
    XDevDecoderFpgaLumettaUHD& sdi = MakeLumetta(12);
    EXPECT_EQ(LStatus_UNSUPPORTED, sdi.ReadAviInfoFrameData(4, data));
    EXPECT_EQ(LStatus_UNSUPPORTED, sdi.ReadAviInfoFrameHeader(header));
}

// Checks what InitSurface writes to registers 5, 6 and 7 for pairs of surface and signal. Register
// 5 holds the signal depth in bits 0-1, the signal's colour space from bit 2 and the surface type
// from bit 5. The first row thus gives 1 + 5x4 + 1x32 = 0x35, and the last 0 + 1x4 + 3x32 = 0x64.
TEST_F(XDevDecoderFpgaLumettaUHDTest, ConverterAndCaptureFormat)
{
    struct SCase
    {
        const char* name;
        uint32_t format;
        uint32_t kind;
        uint32_t signal;
        uint8_t converter, chroma, captureFormat;
    };
    const SCase cases[] = {
        // signal depth 10-bit, BT.2020 (5), RGB surface (1).
        {"RGB from 10-bit BT.2020", 0x39, 0, DecFlags(true, LVideo_ColorSpace_YUV_BT2020, 2, 1), 0x35, 0x04, 0xD6},
        // RGB full (1), YUV surface (3); a 4:4:4 surface is never subsampled.
        {"YUV 4:4:4 from 4:2:2", 0x35, 0, DecFlags(true, LVideo_ColorSpace_YUV_BT601_FULL, 2), 0x6C, 0x00, 0xD2},
        {"YUV 4:2:2 10-bit from RGB", 0x3A, 2, DecFlags(false, LVideo_ColorSpace_RGB_FULL, 0), 0x64, 0x06, 0xC6},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        XDevDecoderFpgaLumettaUHD& d = MakeLumetta(13);
        // The seeds show which old bits survive: nothing of 0xFF may remain in register 5, while
        // bits 6 and 7 of 0xC1 must remain in register 7.
        lum.Set(5, 0xFF);
        lum.Set(6, 0x00);
        lum.Set(7, 0xC1);
        board.m_oBus.ClearLog();
        MakeDecSurface(surface, c.format, c.kind);
        ASSERT_EQ(LStatus_OK, Quiet([&] { return d.InitSurface(&surface, Hdmi1080p60(c.signal)); }));
        EXPECT_EQ(std::vector<uint8_t>{c.converter}, LumWritesOf(5));
        EXPECT_EQ(std::vector<uint8_t>{c.chroma}, LumWritesOf(6));
        // Interleave bits 2 (HDMI 2.0) first, then depth and signal chroma.
        ASSERT_EQ(2u, LumWritesOf(7).size());
        EXPECT_EQ(0xC2, LumWritesOf(7)[0]);
        // The second write builds on 0xC2. Bit 4 joins in the two rows whose signal has chroma 2,
        // giving 0xD2 for the second row; the last row adds only bit 2 for its 10-bit surface,
        // giving 0xC6.
        EXPECT_EQ(c.captureFormat, LumWritesOf(7)[1]);
        d.Stop();
    }
    // A 16-bit signal: the converter is left as it is, the set-up goes on.
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(13);
    board.m_oBus.ClearLog();
    MakeDecSurface(surface, 0x34, 0);
    std::string out;
    EXPECT_EQ(LStatus_OK, Run([&] { return d.InitSurface(&surface, Hdmi1080p60(DecFlags(false, 0, 0, 3))); }, out));
    EXPECT_NE(std::string::npos, out.find("Assertion failed")) << out;
    EXPECT_TRUE(LumWritesOf(5).empty());
}

// Follows the interrupt register and the capture engine's calls through a good start, a refused
// start and a start during which the FPGA is lost, then checks the interleave bits per kind.
TEST_F(XDevDecoderFpgaLumettaUHDTest, StartHoldsInterruptsOffAndInterleavePerKind)
{
    XDevDecoderFpgaLumettaUHD& d = MakeLumetta(13);
    MakeDecSurface(surface, 0x36, 0);
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
    // 0x06 is also the value kind 13 enables with, so the log must show 0x00 and then 0x06: off
    // before the engine starts, back on afterwards.
    lum.Set(12, 0x06);
    board.m_oBus.ClearLog();
    vin.ClearCalls();
    ASSERT_EQ(LStatus_OK, d.Start());
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x06}), LumWritesOf(12));
    EXPECT_EQ(0x50, lum.Get(2)); // alternate mode, no firmware limit
    EXPECT_EQ(std::vector<std::string>{"Start(0,0)"}, vin.GetCalls());

    // A failed start stops and still turns the interrupts back on.
    board.m_oBus.ClearLog();
    vin.ClearCalls();
    vin.SetStatus("Start", LStatus_TIMEOUT);
    EXPECT_EQ(LStatus_TIMEOUT, Quiet([&] { return d.Start(); }));
    EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), vin.GetCalls());
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x06}), LumWritesOf(12));

    // The FPGA stops answering once the engine runs: neither plane-separator
    // step succeeds, the engine is stopped all the same and the start's
    // failure is returned.
    vin.SetStatus("Start", LStatus_OK);
    // The failed start ended in a stop, so the surface is set up again before the next start.
    ASSERT_EQ(LStatus_OK, d.InitSurface(&surface, Hdmi1080p60()));
    vin.ClearCalls();
    EXPECT_LT(StartLosingTheFpga(d), 0);
    EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), vin.GetCalls());

    struct SCase
    {
        unsigned short kind;
        int mode;
        uint8_t bits;
    };
    // Interleave mode on means bits 0-1 are clear for the kinds tried. Mode off writes 1 for kind
    // 10 and 2 for kinds 11 and 13.
    const SCase cases[] = {{10, 0, 1}, {10, 1, 0}, {11, 0, 2}, {12, 1, 0}, {13, 0, 2}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.kind);
        XDevDecoderFpgaLumettaUHD& m = MakeLumetta(c.kind);
        lum.Set(31, 0xA0);
        // Both mode bits start set and the upper four must be kept, so kind 13 with mode 0 goes
        // from 0xF3 to 0xF2.
        lum.Set(7, 0xF3);
        EXPECT_EQ(LStatus_OK, m.SetInterleaveMode(c.mode, 0));
        EXPECT_EQ(0xF0 | c.bits, lum.Get(7));
        EXPECT_EQ(c.bits == 0 ? 1 : 0, m.IsInterleaveMode());
    }
}

} // namespace
