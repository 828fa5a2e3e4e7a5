// The FPGA DisplayPort receiver on the FPGA receiver model: construction and
// its interrupt set-up, timing measurement (little-endian registers, porches,
// rates, interlacing, colour format), the lock time-out, the capture
// pixel-clock booking, the conversion stages InitSurface programs, the plane
// separator, interrupt passes and the hot-plug pin.
#include <gtest/gtest.h>

#include "DpInputBoard.h"
#include "XDevDecoderDpXil.h"

namespace XDevDecoderDpXilTests
{

// Checks a decoder for the FPGA's own DisplayPort receiver by comparing its results, its register
// writes and its calls to a recording video-input block. The fixture loads a 1080p source into the
// receiver model and builds the decoder through Make. Detect then reads that source and fills the
// decoder's cache, InitSurface books bridge bandwidth and programs the conversion stages, Start
// switches the plane separator on, and Stop undoes the booking and the separator. Interrupt tests
// raise status bits and follow them to the message, the notification and the emptied cache.
class DpXilTest : public DpInputBoard
{
protected:
    DpXilTest()
    {
        rx.SetTiming(Dp1080p(LVideo_VidParamFlag_HSYNC_POSITIVE));
        Make();
    }
    // Removes the decoder first, because its destructor still writes to the receiver model and
    // unhooks itself from the interrupt pin.
    ~DpXilTest() override { decoder.reset(); }

    // Null arguments stand for the fixture's own block and pin. A decoder without a block
    // therefore cannot be made through this function, and the construction test calls the
    // constructor itself for that case.
    void Make(XDevVin* vin = nullptr, XIoPin* pin = nullptr)
    {
        // Destroys the old decoder before the new one exists. In the other order the old
        // destructor would switch off the interrupts that the new constructor has just enabled.
        decoder.reset();
        out = Captured(
            [&]
            {
                decoder.reset(new XDevDecoderDpXil(services, *fpga, *brg, sc_uiDpBase, sc_ucFpgaAddress, i2c,
                                                   vin != nullptr ? vin : &recVin, pin != nullptr ? pin : &irqPin,
                                                   OnSourceChange, this));
            });
        // Leaves the bus log empty, so DpWrites in a test shows only what happened after
        // construction.
        bus.ClearLog();
    }
    LStatus Detect(int& capturable, int& detected, tagLVideo_VidParam& timing)
    {
        // A status that DetectSource never replaced would show up as a failure.
        LStatus status = LStatus_FAIL;
        out = Captured([&] { status = decoder->DetectSource(capturable, detected, timing); });
        return status;
    }

    SimFpgaDpReceiver rx{fpgaModel, sc_uiDpBase, SimFpgaDpReceiver::eFpgaReceiver};
    std::unique_ptr<XDevDecoderDpXil> decoder;
    std::string out;
};


TEST_F(DpXilTest, ConstructionListsFormatsEnablesInterruptsAndMakesThePins)
{
    ASSERT_TRUE(decoder->IsValid());
    // The order is part of what is checked: callers enumerate by index from 0 until
    // LStatus_NO_MORE_DATA, which comes at index 38, the first one past the list.
    const uint32_t expected[] = {0x34,       0x36,       0x39,       0x3D,       0x3B,       0x3F,       0x2000025,
                                 0x35,       0x38,       0x10002D09, 0x12002D09, 0x11002D09, 0x10004627, 0x12004627,
                                 0x11004627, 0x200E0D0C, 0x201A1819, 0x202C2B2A, 0x200B0A09, 0x220B0A09, 0x210B0A09,
                                 0x20292827, 0x22292827, 0x21292827, 0x3A,       0x10002E15, 0x12002E15, 0x11002E15,
                                 0x20171615, 0x22171615, 0x21171615, 0x3C,       0x10002F12, 0x12002F12, 0x11002F12,
                                 0x20141312, 0x22141312, 0x21141312};
    for (unsigned int i = 0; i < 38; ++i)
    {
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        ASSERT_EQ(LStatus_OK, decoder->EnumSupportedPixelFormat(i, format));
        EXPECT_EQ(expected[i], static_cast<uint32_t>(format)) << i;
    }
    tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder->EnumSupportedPixelFormat(38, format));
    EXPECT_EQ(16, static_cast<int>(decoder->EnumSignalType(0)));
    // The low five interrupt sources are enabled.
    EXPECT_EQ(0x1F, rx.Get(XDevDecoderDpXil::sc_uiRegIntEnable));
    EXPECT_EQ(1, irqPin.GetHandlerCount());
    EXPECT_EQ(&XDevDecoderDpXil::ReceiveVinEventInterrupt, irqPin.GetCallBack());
    EXPECT_EQ(CMString("FPGA0-DpIrq\t"), decoder->GetMessagePrefix());
    ASSERT_NE(nullptr, decoder->GetHpdOutPin());
    EXPECT_EQ(CMString("HpdOutSimI2c"), decoder->GetHpdOutPin()->GetName());
    EXPECT_EQ(decoder->GetHpdOutPin(), decoder->GetHotPlugOutPin());

    // Without a video-input block the decoder is invalid.
    decoder.reset();
    out = Captured(
        [&]
        {
            decoder.reset(new XDevDecoderDpXil(services, *fpga, *brg, sc_uiDpBase, sc_ucFpgaAddress, i2c, nullptr,
                                               nullptr, nullptr, nullptr));
        });
    // Construction does not throw for a missing block. It reports once, and the owner has to ask
    // IsValid before using the decoder.
    EXPECT_FALSE(decoder->IsValid());
    EXPECT_EQ(1, CountReports(out));
    // Destruction disables the interrupts and unhooks the pin.
    Make();
    decoder.reset();
    EXPECT_EQ(0x00, rx.Get(XDevDecoderDpXil::sc_uiRegIntEnable));
    EXPECT_EQ(0, irqPin.GetHandlerCount());
}

// Each 16-bit value is read as two bytes, the low one at the lower address. 1920 is 0x0780, so
// register 22 holds 0x80 and register 23 holds 0x07. The rows vary the scan type and the colour
// byte and leave the rest of the timing at 1080p.
TEST_F(DpXilTest, DetectionMeasuresTheTimingFromLittleEndianRegisters)
{
    struct SCase
    {
        const char* m_pszName;
        tagLVideo_VidParam m_oRegisters; // what the model shows
        // Bits 2 and 1 select the format: 0 for RGB, 1 for 4:2:2, 2 for 4:4:4. Bit 3 marks limited
        // range and bit 4 BT.709. For example, 0x1C is 4:4:4, limited, BT.709.
        uint8_t m_ucColorFormat;
        tagLVideo_VidParam m_oExpected;
        uint32_t m_uiExpectedColor;
        // Reports count only the odd colour codes. They do not make the detection fail: full-range
        // BT.709 is returned with the same colour space as the limited kind, and format 3 leaves
        // the colour fields at 0.
        int m_iReports;
    };
    tagLVideo_VidParam interlaced = Dp1080p(LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_VSYNC_POSITIVE);
    // Half the pixel clock of 1080p60: 74,250 / 2200 is 33.75 kHz, and 74,250,000 / (2200 x 1125)
    // is 30 frames per second. The active height stays 1080, although the receiver counts 540
    // lines per field.
    interlaced.uiPixelClockKHz = 74250;
    interlaced.uiVFrontPorch = 2;
    interlaced.uiVBackPorch = 15;
    tagLVideo_VidParam interlacedExpected = interlaced;
    interlacedExpected.uiHRateKHz = 34; // 33.75 rounded
    interlacedExpected.uiVRateHz = 30;  // frames of 1125 lines
    const SCase cases[] = {
        {"1080p RGB full", Dp1080p(LVideo_VidParamFlag_HSYNC_POSITIVE), 0x00,
         Dp1080p(LVideo_VidParamFlag_HSYNC_POSITIVE), DpFlags(false, 0, 0), 0},
        {"1080i, 540 lines per field", interlaced, 0x00, interlacedExpected, DpFlags(false, 0, 0), 0},
        {"YCbCr 4:2:2 limited BT.601", Dp1080p(), 0x0A, Dp1080p(), DpFlags(true, 3, 2), 0},
        {"YCbCr 4:4:4 limited BT.709", Dp1080p(), 0x1C, Dp1080p(), DpFlags(true, 2, 0), 0},
        {"YCbCr 4:4:4 full BT.601", Dp1080p(), 0x04, Dp1080p(), DpFlags(true, 4, 0), 0},
        {"YCbCr full BT.709 reported", Dp1080p(), 0x14, Dp1080p(), DpFlags(true, 2, 0), 1},
        {"RGB limited", Dp1080p(), 0x08, Dp1080p(), DpFlags(false, 1, 0), 0},
        {"format 3 reported, colour fields 0", Dp1080p(), 0x06, Dp1080p(), 0, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        rx.SetTiming(c.m_oRegisters);
        rx.Set(XDevDecoderDpXil::sc_uiRegColorFormat, c.m_ucColorFormat);
        int capturable = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
        EXPECT_EQ(c.m_iReports, CountReports(out));
        EXPECT_EQ(1, capturable);
        EXPECT_EQ(1, detected);
        const tagLVideo_VidParam& e = c.m_oExpected;
        EXPECT_EQ(e.uiHActive, timing.uiHActive);
        EXPECT_EQ(e.uiVActive, timing.uiVActive);
        EXPECT_EQ(e.uiHFrontPorch, timing.uiHFrontPorch);
        EXPECT_EQ(e.uiHSync, timing.uiHSync);
        EXPECT_EQ(e.uiHBackPorch, timing.uiHBackPorch);
        EXPECT_EQ(e.uiVFrontPorch, timing.uiVFrontPorch);
        EXPECT_EQ(e.uiVSync, timing.uiVSync);
        EXPECT_EQ(e.uiVBackPorch, timing.uiVBackPorch);
        EXPECT_EQ(e.uiPixelClockKHz, timing.uiPixelClockKHz);
        EXPECT_EQ(e.uiHRateKHz, timing.uiHRateKHz);
        EXPECT_EQ(e.uiVRateHz, timing.uiVRateHz);
        // Only the scan and sync bits are compared here, because the colour bits share the same
        // word and have their own expectation in the next check.
        const uint32_t scan = LVideo_VidParamFlag_INTERLACED | LVideo_VidParamFlag_BOTTOM_FIELD_FIRST |
                              LVideo_VidParamFlag_HSYNC_POSITIVE | LVideo_VidParamFlag_VSYNC_POSITIVE;
        EXPECT_EQ(e.uiFlags & scan, timing.uiFlags & scan);
        EXPECT_EQ(c.m_uiExpectedColor, ColorFields(timing));
        tagLVideo_VidParam cached = {};
        EXPECT_EQ(LStatus_OK, decoder->GetDetectedVideoParameters(cached));
        EXPECT_EQ(timing.uiFlags, cached.uiFlags);
        EXPECT_EQ(timing.uiHActive, cached.uiHActive);
    }
    // The bytes of the active width as they travel.
    EXPECT_EQ(0x80, rx.Get(22));
    EXPECT_EQ(0x07, rx.Get(23));
}

// The front porch is what remains of the total. 2000 - 1920 is 80, less than the 192 of sync and
// back porch, and 1000 lines are fewer than the 1080 active ones. In unsigned arithmetic both
// would wrap to values near 2^32, so they are held at 0.
TEST_F(DpXilTest, TotalBelowItsPartsGivesAZeroPorchNotAWrappedOne)
{
    // Registers read while the source retimes: totals smaller than the sum
    // of active, sync and back porch.
    rx.Set16(XDevDecoderDpXil::sc_uiRegHTotal, 2000);
    rx.Set16(XDevDecoderDpXil::sc_uiRegVTotal, 1000);
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(0u, timing.uiHFrontPorch);
    EXPECT_EQ(0u, timing.uiVFrontPorch);
}

// No lock is an ordinary answer: the status is OK, the flags are 0 and the returned timing is
// cleared. The cached timing of the earlier detection survives, so a caller must look at the flags
// and not at the cache to learn whether a source is present.
TEST_F(DpXilTest, UnlockedInputIsNoSourceAndKeepsTheCache)
{
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    ASSERT_EQ(1, capturable);

    // With -1 the model never shows a lock, which forces the full wait.
    rx.SetLockAfterReads(-1);
    const uint64_t start = clock.NowMs();
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, timing.uiHActive);
    EXPECT_EQ(0u, timing.uiPixelClockKHz);
    // Polled every 10 ms for the 3000 ms time-out.
    EXPECT_GE(clock.NowMs() - start, 3000u);
    EXPECT_LT(clock.NowMs() - start, 3100u);
    // 3000 ms at one read per 10 ms makes about 300 reads. The tolerance of 2 allows for the reads
    // at the two ends.
    EXPECT_NEAR(300, rx.GetStatusReads(), 2);
    tagLVideo_VidParam cached = {};
    EXPECT_EQ(LStatus_OK, decoder->GetDetectedVideoParameters(cached));
    EXPECT_EQ(1920u, cached.uiHActive);

    // A lock that comes on the fifth read is a source.
    rx.SetLockAfterReads(5);
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1920u, timing.uiHActive);
}

// Bits 5 and 4 of the width register give the pixels per clock as a power of two: 0x20 holds 2 and
// means 4 pixels. The code 3 is reported and treated as 4.
TEST_F(DpXilTest, DetectionTakesThePixelsPerClockForControlRegister0)
{
    const struct
    {
        uint8_t m_ucWidth;
        int m_iPixels;
        int m_iReports;
    } cases[] = {{0x00, 1, 0}, {0x10, 2, 0}, {0x20, 4, 0}, {0x30, 4, 1}};
    XBuffer surface;
    MakeDpSurface(surface, 0x34);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_ucWidth);
        rx.Set(XDevDecoderDpXil::sc_uiRegOutputWidth, c.m_ucWidth);
        int capturable = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
        EXPECT_EQ(c.m_iReports, CountReports(out));
        EXPECT_EQ(c.m_iPixels, decoder->GetPixelsPerClock());
        ASSERT_EQ(LStatus_OK, decoder->InitSurface(&surface, timing));
        // Control register 0 takes the code and not the number, so 1, 2 and 4 pixels become 0, 1
        // and 2. The value comes from the last detection, which is why InitSurface has to follow
        // Detect here.
        EXPECT_EQ(c.m_iPixels == 1 ? 0 : (c.m_iPixels == 2 ? 1 : 2), rx.Get(XDevDecoderDpXil::sc_uiRegControl0) & 0x03);
        decoder->Stop();
    }
}

// A 4:2:2 stream cannot serve a 4:4:4 surface, because chroma can be reduced on the way but not
// restored. An RGB stream carries full resolution, so it allows all three.
TEST_F(DpXilTest, ChromaSupportFollowsTheDetectedStream)
{
    // Nothing detected: every value.
    for (int s = 0; s < 3; ++s)
        EXPECT_TRUE(decoder->IsChromaSubSamplingSupported(static_cast<LVideo_ChromaSubSampling>(s))) << s;
    const struct
    {
        uint8_t m_ucFormat;
        bool m_ab[3]; // 4:4:4, 4:2:0, 4:2:2
    } cases[] = {{0x00, {true, true, true}}, {0x0A, {false, true, true}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_ucFormat);
        rx.Set(XDevDecoderDpXil::sc_uiRegColorFormat, c.m_ucFormat);
        int capturable = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(c.m_ab[s], decoder->IsChromaSubSamplingSupported(static_cast<LVideo_ChromaSubSampling>(s))) << s;
    }
    // After this the cache counts as empty: the getter returns 1 and clears the structure it was
    // given, so old values in the caller's variable cannot pass for a result.
    EXPECT_EQ(1, decoder->InvalidateCache());
    tagLVideo_VidParam cached = Dp1080p();
    EXPECT_EQ(1, static_cast<int>(decoder->GetDetectedVideoParameters(cached)));
    EXPECT_EQ(0u, cached.uiHActive);
}

// The booking follows the bytes per frame: 1920 x 1080 x 2 / 4 is 1,036,800 transfers, x 60 / 1000
// is 62,208 kHz, and x 122 / 100 gives 75,893 after the fraction is dropped.
TEST_F(DpXilTest, CapturePixelClockIsBookedAndGivenBack)
{
    XBuffer yuyv;
    MakeDpSurface(yuyv, 0x2000025); // 2 bytes per pixel, one plane
    const tagLVideo_VidParam timing = Dp1080p(DpFlags(true, 3, 2));
    EXPECT_EQ(75893u, XDevDecoderDpXil::ComputeFpgaPixelClockKHz(yuyv, timing));

    // Another input's booking stays whatever this one does.
    ASSERT_EQ(1, brg->RequestPixelClockKHz(1000));
    EXPECT_EQ(LStatus_OK, decoder->Stop());
    EXPECT_EQ(1000u, BookedKHz());

    ASSERT_EQ(LStatus_OK, decoder->InitSurface(&yuyv, timing));
    EXPECT_EQ(75893u, decoder->GetRequestedPixelClockKHz());
    // The bridge holds the sum of both bookings, 1000 + 75,893.
    EXPECT_EQ(76893u, BookedKHz());
    EXPECT_EQ(LStatus_OK, decoder->Stop());
    EXPECT_EQ(0u, decoder->GetRequestedPixelClockKHz());
    EXPECT_EQ(1000u, BookedKHz());
}

// The bridge only knows a total, so the decoder has to remember its own share and return it before
// booking anew. Otherwise 151,787 + 75,893 would remain, and Stop would give back only the second
// part.
TEST_F(DpXilTest, SecondSetUpGivesTheFirstBookingBack)
{
    XBuffer rgb, yuyv;
    MakeDpSurface(rgb, 0x34); // 4 bytes per pixel: 151787 kHz
    MakeDpSurface(yuyv, 0x2000025);
    ASSERT_EQ(LStatus_OK, decoder->InitSurface(&rgb, Dp1080p()));
    EXPECT_EQ(151787u, BookedKHz());
    // Set up again without Stop: the first booking is not left behind.
    ASSERT_EQ(LStatus_OK, decoder->InitSurface(&yuyv, Dp1080p(DpFlags(true, 3, 2))));
    EXPECT_EQ(75893u, BookedKHz());
    EXPECT_EQ(LStatus_OK, decoder->Stop());
    EXPECT_EQ(0u, BookedKHz());
}

TEST_F(DpXilTest, RefusedBookingRecordsNothingSoStopReleasesNothing)
{
    XBuffer rgb;
    MakeDpSurface(rgb, 0x34);
    // Leaves 100,000 kHz free, less than the RGB surface needs.
    ASSERT_EQ(1, brg->RequestPixelClockKHz(400000));
    // 151787 more would pass the 500000 kHz budget: refused, the set-up goes on.
    out = Captured([&] { EXPECT_EQ(LStatus_OK, decoder->InitSurface(&rgb, Dp1080p())); });
    EXPECT_NE(std::string::npos, out.find("is above the limit"));
    // The recorded share stays 0 after a refusal. If the wanted amount were recorded anyway, Stop
    // would take 151,787 kHz away from the other booking.
    EXPECT_EQ(0u, decoder->GetRequestedPixelClockKHz());
    EXPECT_EQ(LStatus_OK, decoder->Stop());
    // The other booking is intact.
    EXPECT_EQ(400000u, BookedKHz());
}

// The stages are programmed in a fixed order: separator off, resampler, converter, control
// register 0. The list of written registers shows how far a refused set-up came. A chroma mismatch
// or an unknown depth ends it after the separator, a missing colour matrix only after the
// resampler.
TEST_F(DpXilTest, InitSurfaceProgramsResamplerConverterAndControl0)
{
    struct SCase
    {
        const char* m_pszName;
        uint32_t m_uiFormat;
        uint32_t m_uiStream; // timing colour flags
        LStatus m_eStatus;
        std::vector<unsigned int> m_auiWritten; // registers written, in order
        // In the resampler, the low two bits are 0 for no change, 2 for a reduction to 4:2:2 and 3
        // for one to 4:2:0, and bit 2 stands for 10-bit samples. The 10-bit 4:2:0 row thus adds 4
        // + 3 to the kept 0xF0 and gives 0xF7.
        uint8_t m_ucResampler;
        // When surface and stream need no colour conversion the whole register is written as 0x00,
        // so even the preset 0x80 disappears. With a conversion bit 7 stays set.
        uint8_t m_ucConverter;
        // The high two bits are kept. Bit 4 is set for the 4:2:2 stream, giving 0xD0, and bit 2
        // for the 10-bit surface, giving 0xC4.
        uint8_t m_ucControl0;
    };
    const unsigned int sep = XDevDecoderDpXil::sc_uiRegSeparator;
    const unsigned int res = XDevDecoderDpXil::sc_uiRegResampler;
    const unsigned int conv = XDevDecoderDpXil::sc_uiRegConverter;
    const unsigned int ctl = XDevDecoderDpXil::sc_uiRegControl0;
    // Before each row: converter 0x80, resampler 0xF0, control 0 0xC0, the
    // separator on with 2 planes (0x20).
    const SCase cases[] = {
        {"RGB surface, RGB stream: no conversion",
         0x34,
         DpFlags(false, 0, 0),
         LStatus_OK,
         {sep, res, conv, ctl},
         0xF0,
         0x00,
         0xC0},
        {"YUV 4:2:2 surface, 4:2:2 BT.601 stream",
         0x2000025,
         DpFlags(true, 3, 2),
         LStatus_OK,
         {sep, res, conv, ctl},
         0xF2 & 0xF0,
         0x00,
         0xD0},
        {"YUV 4:4:4 surface, RGB limited stream: RGB to YUV",
         0x35,
         DpFlags(false, 1, 0),
         LStatus_OK,
         {sep, res, conv, ctl},
         0xF0,
         0x99,
         0xC0},
        {"RGB surface, YUV BT.709 4:4:4 stream: YUV to RGB",
         0x34,
         DpFlags(true, 2, 0),
         LStatus_OK,
         {sep, res, conv, ctl},
         0xF0,
         0x8F,
         0xC0},
        {"10-bit YUV 4:2:0 surface, RGB full stream",
         0x11002E15,
         DpFlags(false, 0, 0),
         LStatus_OK,
         {sep, res, conv, ctl},
         0xF7,
         0xBB,
         0xC4},
        {"4:2:2 surface, 4:4:4 stream: chroma halved",
         0x12002D09,
         DpFlags(true, 3, 0),
         LStatus_OK,
         {sep, res, conv, ctl},
         0xF2,
         0x00,
         0xC0},
        {"4:4:4 surface, 4:2:2 stream: refused", 0x35, DpFlags(true, 3, 2), LStatus_FAIL, {sep}, 0xF0, 0x80, 0xC0},
        {"4:2:2 surface, 4:2:0 stream: refused", 0x2000025, DpFlags(true, 3, 1), LStatus_FAIL, {sep}, 0xF0, 0x80, 0xC0},
        {"RGB surface, full-range BT.601 stream: no matrix",
         0x3B,
         DpFlags(true, 4, 0),
         LStatus_INVALID_PARAM,
         {sep, res},
         0xF4,
         0x80,
         0xC0},
        {"16-bit surface: no depth code",
         0x10004627,
         DpFlags(true, 2, 0),
         LStatus_INVALID_PARAM,
         {sep},
         0xF0,
         0x80,
         0xC0},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        // The registers are loaded again for each row, since otherwise a refused row would show
        // the values of the row before it and not its own untouched presets.
        rx.Set(conv, 0x80);
        rx.Set(res, 0xF0);
        rx.Set(ctl, 0xC0);
        rx.Set(sep, 0x20);
        bus.ClearLog();
        recVin.ClearCalls();
        XBuffer surface;
        MakeDpSurface(surface, c.m_uiFormat);
        LStatus status = LStatus_OK;
        out = Captured([&] { status = decoder->InitSurface(&surface, Dp1080p(c.m_uiStream)); });
        EXPECT_EQ(c.m_eStatus, status);
        std::vector<unsigned int> written;
        for (const auto& write : DpWrites())
            written.push_back(write.first);
        EXPECT_EQ(c.m_auiWritten, written);
        EXPECT_EQ(0x00, rx.Get(sep));
        EXPECT_EQ(c.m_ucResampler, rx.Get(res));
        EXPECT_EQ(c.m_ucConverter, rx.Get(conv));
        EXPECT_EQ(c.m_ucControl0, rx.Get(ctl));
        // The block is set up once in every row, the refused ones included, because the decoder
        // checks the conversion after the block has accepted the surface.
        EXPECT_EQ(std::vector<std::string>{"InitSurface"}, recVin.GetCalls());
        decoder->Stop();
    }
}

// A null surface, an unsupported format and an empty picture are turned away before any register
// is written or the block is called, so a running set-up is not disturbed by them.
TEST_F(DpXilTest, InitSurfaceRefusals)
{
    XBuffer unsupported;
    MakeDpSurface(unsupported, 0x30); // a 32-bit linear format the FPGA does not write
    XBuffer rgb;
    MakeDpSurface(rgb, 0x34);
    tagLVideo_VidParam empty = Dp1080p();
    empty.uiVActive = 0;
    out = Captured(
        [&]
        {
            EXPECT_EQ(LStatus_FAIL, decoder->InitSurface(nullptr, Dp1080p()));
            EXPECT_EQ(LStatus_FAIL, decoder->InitSurface(&unsupported, Dp1080p()));
            EXPECT_EQ(LStatus_FAIL, decoder->InitSurface(&rgb, empty));
        });
    EXPECT_TRUE(DpWrites().empty());
    EXPECT_TRUE(recVin.GetCalls().empty());
    // The block refusing the surface stops the stages after it.
    recVin.SetStatus("InitSurface", LStatus_INVALID_PARAM);
    rx.Set(XDevDecoderDpXil::sc_uiRegSeparator, 0x10);
    out = Captured([&] { EXPECT_EQ(LStatus_INVALID_PARAM, decoder->InitSurface(&rgb, Dp1080p())); });
    // The separator is switched off before the block is asked. After a refusal it therefore stays
    // off, and none of the conversion registers has been changed.
    EXPECT_EQ((std::vector<std::pair<unsigned int, uint8_t>>{{XDevDecoderDpXil::sc_uiRegSeparator, 0x00}}), DpWrites());
}

TEST_F(DpXilTest, StartProgramsThePlaneSeparatorOfTheSurface)
{
    struct SCase
    {
        uint32_t m_uiFormat;
        uint32_t m_uiStream;
        // Made of the preset 0x80, the number of planes in bits 5 and 4, bit 6 for the swapped
        // order, bit 2 for 10 bits, and a chroma code of 1, 2 or 3 for 4:4:4, 4:2:2 or 4:2:0. Two
        // planes of 10-bit 4:2:2 give 0x80 + 0x20 + 4 + 2 = 0xA6.
        uint8_t m_ucSeparator;
    };
    const SCase cases[] = {
        {0x34, DpFlags(false, 0, 0), 0x90},       // RGB, one plane
        {0x36, DpFlags(false, 0, 0), 0xD0},       // swapped order
        {0x210B0A09, DpFlags(true, 3, 0), 0xB3},  // YUV 4:2:0, three planes
        {0x12002E15, DpFlags(true, 3, 2), 0xA6},  // 10-bit YUV 4:2:2, two planes
        {0x20141312, DpFlags(false, 0, 0), 0xB5}, // 10-bit YUV 4:4:4, three planes
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_uiFormat);
        rx.Set(XDevDecoderDpXil::sc_uiRegSeparator, 0x80);
        XBuffer surface;
        MakeDpSurface(surface, c.m_uiFormat);
        ASSERT_EQ(LStatus_OK, decoder->InitSurface(&surface, Dp1080p(c.m_uiStream)));
        recVin.ClearCalls();
        ASSERT_EQ(LStatus_OK, decoder->Start());
        EXPECT_EQ(c.m_ucSeparator, rx.Get(XDevDecoderDpXil::sc_uiRegSeparator));
        EXPECT_EQ(std::vector<std::string>{"Start(0,0)"}, recVin.GetCalls());
        ASSERT_EQ(LStatus_OK, decoder->Stop());
        // Stop clears just the plane count, which turns the separator off, and leaves the format
        // bits: 0xB3 becomes 0x83.
        EXPECT_EQ(c.m_ucSeparator & ~0x30, rx.Get(XDevDecoderDpXil::sc_uiRegSeparator));
    }
}

// The block is started before the separator, so a failure in either step can leave an engine
// running. Stop is therefore called on each failing path, and the caller gets the status of the
// step that failed.
TEST_F(DpXilTest, StartFailureStopsAgain)
{
    // No surface set up: the separator cannot be programmed.
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, decoder->Start()); });
    EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), recVin.GetCalls());
    recVin.ClearCalls();
    recVin.SetStatus("Start", LStatus_INVALID_PARAM);
    out = Captured([&] { EXPECT_EQ(LStatus_INVALID_PARAM, decoder->Start()); });
    EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), recVin.GetCalls());

    // The FPGA stops answering once the engine runs: neither separator step
    // succeeds, and the engine is stopped all the same.
    recVin.SetStatus("Start", LStatus_OK);
    XBuffer surface;
    MakeDpSurface(surface, 0x34);
    ASSERT_EQ(LStatus_OK, decoder->InitSurface(&surface, Dp1080p(DpFlags(false, 0, 0))));
    recVin.ClearCalls();
    // The hook takes the FPGA away between the start of the engine and the separator write, a
    // moment the test could not reach from outside.
    recVin.OnStart([&] { fpgaModel.SetAbsent(true); });
    LStatus status = LStatus_OK;
    out = Captured([&] { status = decoder->Start(); });
    recVin.OnStart(nullptr);
    // The FPGA has to answer again before the fixture ends, because the decoder's destructor
    // writes the interrupt enable register.
    fpgaModel.SetAbsent(false);
    EXPECT_LT(status, 0);
    EXPECT_EQ((std::vector<std::string>{"Start(0,0)", "Stop"}), recVin.GetCalls());
}

// The decoder has no capture engine of its own and passes these calls on to the video-input block.
// The list of calls is compared before the timing checks further down, so it says nothing about
// whether validation reaches the block.
TEST_F(DpXilTest, ForwardsSurfacesAndCountersToTheBlock)
{
    recVin.SetCounters(48, 777, 1, 9);
    recVin.SetMinBuffer(3);
    EXPECT_EQ(3u, decoder->GetMinBuffer());
    // The last argument is left out and arrives at the block as 0.
    EXPECT_EQ(LStatus_OK, decoder->SetSurface(nullptr, 4, 5));
    uint64_t counter = 0, time = 0, luid = 0;
    int parity = 0;
    EXPECT_EQ(LStatus_OK, decoder->GetCounters(counter, time, parity));
    EXPECT_EQ(48u, counter);
    EXPECT_EQ(LStatus_OK, decoder->GetFieldCounterLUID(luid));
    EXPECT_EQ(9u, luid);
    EXPECT_EQ(LStatus_OK, decoder->ResetCounters());
    EXPECT_EQ((std::vector<std::string>{"GetMinBuffer", "SetSurface(4,5,0)", "GetCounters", "GetFieldCounterLUID",
                                        "ResetCounters"}),
              recVin.GetCalls());
    tagLVideoIn_InfoFrameHeader header = {1, 2, 3};
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder->ReadAviInfoFrameHeader(header));
    // The header starts with 1, 2 and 3, so the zero sum shows that the refusal also clears it.
    EXPECT_EQ(0u, header.uiType + header.uiVersion + header.uiLength);
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder->ReadAviInfoFrameData(4, nullptr));
    tagLVideo_VidParam timing = Dp1080p();
    EXPECT_EQ(LStatus_OK, decoder->ValidateVideoParameters(timing));
    // A pixel clock of 0 is enough to make an otherwise valid timing fail.
    timing.uiPixelClockKHz = 0;
    EXPECT_EQ(LStatus_FAIL, decoder->ValidateVideoParameters(timing));
}

// The handler reads the status, writes the value back and reads again until it gets 0. Changes
// from several passes are gathered, so 0x08 followed by 0x04 gives one message naming both and one
// notification, not two.
TEST_F(DpXilTest, InterruptPassesNotifyLockChanges)
{
    struct SCase
    {
        const char* m_pszName;
        std::vector<uint8_t> m_aucReads;
        int m_iChanged;
        const char* m_pszMessage;
    };
    const SCase cases[] = {
        {"lock gained", {0x14, 0x00}, 1, "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Locked)\n"},
        {"lock lost", {0x02, 0x00}, 1, "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Unlocked)\n"},
        {"both over two passes",
         {0x08, 0x04, 0x00},
         1,
         "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Unlocked & Locked)\n"},
        {"nothing", {0x00}, 0, ""},
        {"other bits", {0x01, 0x00}, 0, ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        int capturable = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        // The cache is filled again for each row, because a change of lock empties it and the
        // check further down has to see that happen.
        ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
        for (uint8_t value : c.m_aucReads)
            rx.RaiseInterrupt(value);
        // Raising both values would leave them pending together and deliver them in one read. The
        // script keeps them in separate passes.
        if (c.m_aucReads.size() == 3)
            rx.ScriptInterruptReads({c.m_aucReads[0], c.m_aucReads[1], 0x00});
        bus.ClearLog();
        m_iSourceChanges = 0;
        int changed = -1, other = -1;
        out = Captured([&] { EXPECT_EQ(LStatus_OK, decoder->HandleInterrupt(1, 0, &changed, &other)); });
        EXPECT_EQ(c.m_iChanged, changed);
        // The second output was preset to -1, so the 0 shows that the handler sets it although
        // this decoder has nothing to tell there.
        EXPECT_EQ(0, other);
        EXPECT_EQ(c.m_iChanged, m_iSourceChanges);
        EXPECT_EQ(c.m_pszMessage, out);
        tagLVideo_VidParam cached = {};
        // A change makes the cached timing worthless, so the getter returns 1 afterwards. Without
        // a change the earlier detection stays valid.
        EXPECT_EQ(c.m_iChanged != 0 ? 1 : 0, static_cast<int>(decoder->GetDetectedVideoParameters(cached)));
        // Every value read but the last 0 is written back to clear it.
        EXPECT_EQ(c.m_aucReads.size() - 1, DpWritesOf(XDevDecoderDpXil::sc_uiRegIntStatus).size());
        EXPECT_EQ(0, rx.GetInterruptStatus());
    }
    // Without notification the change is only marked.
    rx.RaiseInterrupt(0x04);
    int changed = 0;
    out = Captured([&] { EXPECT_EQ(LStatus_OK, decoder->HandleInterrupt(0, 0, &changed, nullptr)); });
    EXPECT_EQ(1, changed);
    EXPECT_EQ("", out);
}

// Goes through the pin's callback, not through HandleInterrupt directly, and ends in the same
// notification and cleared status.
TEST_F(DpXilTest, InterruptLineRunsTheHandlerBehindTheGate)
{
    rx.RaiseInterrupt(0x04);
    out = Captured([&] { irqPin.SetInputLevel(XIoPin::eStateHigh); });
    EXPECT_EQ(1, m_iSourceChanges);
    EXPECT_EQ(0, rx.GetInterruptStatus());
    XIoPin::EPinState level = XIoPin::eStateHigh;
    // Without a decoder as its context the static callback returns 0 and does nothing with the
    // pin.
    EXPECT_EQ(0, XDevDecoderDpXil::ReceiveVinEventInterrupt(nullptr, irqPin, level));
}

// The pin maps to bit 3 of a shared register: 0xF3 becomes 0xFB for high and returns to 0xF3 for
// low, with the other bits kept. Changing it needs the session number handed out by AcquireIOPin.
TEST_F(DpXilTest, HotPlugPinAnswersItsOwnerOnly)
{
    XIoPin& pin = *decoder->GetHpdOutPin();
    unsigned int session = 0;
    ASSERT_EQ(1, pin.AcquireIOPin(session, 0));
    rx.Set(XDevDecoderDpXil::sc_uiRegHotPlug, 0xF3);
    EXPECT_EQ(LStatus_OK, pin.SetState(session, XIoPin::eStateHigh));
    EXPECT_EQ(0xFB, rx.Get(XDevDecoderDpXil::sc_uiRegHotPlug));
    EXPECT_EQ(LStatus_OK, pin.SetState(session, XIoPin::eStateLow));
    EXPECT_EQ(0xF3, rx.Get(XDevDecoderDpXil::sc_uiRegHotPlug));
    // A neighbouring number and 0 are both refused, and the register is read afterwards to show
    // that a refused call has not written.
    EXPECT_EQ(LStatus_FAIL, pin.SetState(session + 1, XIoPin::eStateHigh));
    EXPECT_EQ(LStatus_FAIL, pin.SetState(0, XIoPin::eStateHigh));
    EXPECT_EQ(0xF3, rx.Get(XDevDecoderDpXil::sc_uiRegHotPlug));
    XIoPin::EPinDirection direction = XIoPin::eDirectionInput;
    EXPECT_EQ(LStatus_OK, pin.GetDirection(session, direction));
    EXPECT_EQ(XIoPin::eDirectionOutput, direction);
    // The direction is fixed as output, so even a request for the direction it already has is
    // unsupported.
    EXPECT_EQ(LStatus_UNSUPPORTED, pin.SetDirection(session, XIoPin::eDirectionOutput));
    XIoPin::EPinState state = XIoPin::eStateLow;
    // The level cannot be read back through the pin. Unlike the refused direction, this attempt is
    // checked to leave one report.
    out = Captured([&] { EXPECT_EQ(LStatus_UNSUPPORTED, pin.GetState(session, state)); });
    EXPECT_EQ(1, CountReports(out));
    pin.ReleaseIOPin(session);
}

} // namespace XDevDecoderDpXilTests
