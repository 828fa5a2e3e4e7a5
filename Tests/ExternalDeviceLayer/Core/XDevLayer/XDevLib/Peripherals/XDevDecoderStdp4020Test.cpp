// The STDP4020 driver on the chip model: the input status decoded into the
// timing record, sizes as blanking, the LVDS output mode written and read
// back with its restart, the reset pulse on its pin and the soft reset.
#include <gtest/gtest.h>

#include "MessageCapture.h"
#include "OsServices.h"
#include "SimClock.h"
#include "SimI2cBus.h"
#include "SimIoPin.h"
#include "SimStdp4020.h"
#include "XDevDecoderStdp4020.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace XDevDecoderStdp4020Tests
{

// The chip model is attached at this address and the driver is built with the same one, so both
// must keep using it or the driver's accesses go unanswered.
constexpr uint8_t sc_ucStdp = 0x90;

// Counts the assertion reports in captured output, so a test can demand exactly one or none. Each
// search resumes one character past the last hit, and text without a hit gives 0.
int Reports(const std::string& out)
{
    int count = 0;
    for (size_t at = out.find("Assertion failed"); at != std::string::npos; at = out.find("Assertion failed", at + 1))
        ++count;
    return count;
}

// Clears the bottom-field-first bit before the comparison, so the tests neither demand nor forbid
// it. The other flag bits, sync polarity and depth included, must still match exactly.
uint32_t Color(const tagLVideo_VidParam& timing)
{
    return timing.uiFlags & ~static_cast<uint32_t>(LVideo_VidParamFlag_BOTTOM_FIELD_FIRST);
}

// Members are built in declaration order and the later ones are wired to the earlier ones, so the
// driver has to stay last. It is then also destroyed first, while its bus, pin and services still
// exist.
class Stdp4020Test : public testing::Test
{
protected:
    Stdp4020Test()
    {
        // This body runs after the members are built, the driver among them. The driver is
        // therefore constructed with no chip on the bus yet, and its constructor cannot count on
        // an answer.
        bus.Attach(sc_ucStdp, chip);
        chip.WatchResetLine(resetPin);
        chip.SetInput(1920, 1080, 2200, 1125);
    }

    SimClock clock;
    OsServices os;
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimI2cBus bus;
    SimI2c i2c{bus};
    SimStdp4020 chip;
    SimIoPin resetPin{os, "StdpReset"};
    // The driver gets the pin through this control while the chip model watches the pin itself, so
    // a pulse counted by the chip has really passed over the pin.
    XIoPinCtrl resetControl{resetPin, XIoPin::eStateLow, XIoPin::eStateHigh};
    XDevDecoderStdp4020 driver{services, "Stdp4020", i2c, 100000, sc_ucStdp, resetControl};
};


TEST_F(Stdp4020Test, InputStatusFillsTheRecord)
{
    const uint32_t yuv = LVideo_VidParamFlag_YUV;
    const uint32_t hPos = LVideo_VidParamFlag_HSYNC_POSITIVE;
    const uint32_t vPos = LVideo_VidParamFlag_VSYNC_POSITIVE;
    const uint32_t interlaced = LVideo_VidParamFlag_INTERLACED;
    auto space = [](uint32_t s) { return s << LVideo_VidParamFlag_COLOR_SPACE_SHIFT; };
    auto chroma = [](uint32_t c) { return c << LVideo_VidParamFlag_CHROMA_SHIFT; };
    auto depth = [](uint32_t d) { return d << LVideo_VidParamFlag_COLOR_DEPTH_SHIFT; };
    struct SCase
    {
        uint16_t m_usStatus;
        // Two rows start with a 12-bit depth to show both outcomes: a known depth code replaces
        // it, an unknown one leaves it alone.
        uint32_t m_uiFlagsBefore; // the caller's record
        uint32_t m_uiFlags;
        int m_iReports;
    };
    // Bit 15 marks the input as stable and bits 4 and 5 carry the depth code: 0x8014 holds code 1
    // (8 bits), 0x8021 code 2 (10 bits) and 0x83B9 code 3. In 0x83B9 bits 7 to 9 add the two
    // positive syncs and interlacing. A field left out of the expected flags must come back as
    // zero.
    const SCase cases[] = {
        // Stable, RGB full range, 4:4:4, progressive, negative syncs, depth code 0.
        {0x8000, 0, space(LVideo_ColorSpace_RGB_FULL) | chroma(LVideo_ChromaSubSampling_444), 1},
        {0x8014, depth(LVideo_ColorDepth_12), space(LVideo_ColorSpace_RGB_LIMITED) | depth(LVideo_ColorDepth_8), 0},
        {0x801B, 0, yuv | space(LVideo_ColorSpace_YUV_BT709) | chroma(LVideo_ChromaSubSampling_422), 0},
        {0x8021, 0, yuv | space(LVideo_ColorSpace_YUV_BT601) | depth(LVideo_ColorDepth_10), 0},
        // Depth code 3: reported, the caller's depth kept.
        {0x83B9, depth(LVideo_ColorDepth_12),
         yuv | space(LVideo_ColorSpace_YUV_BT709) | chroma(LVideo_ChromaSubSampling_444) | hPos | vPos | interlaced |
             depth(LVideo_ColorDepth_12),
         1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_usStatus);
        chip.SetRegister(0x1D, c.m_usStatus);
        tagLVideo_VidParam timing = {};
        timing.uiFlags = c.m_uiFlagsBefore;
        // A stale porch value, which detection has to clear because the chip's sizes give only the
        // total blanking.
        timing.uiHFrontPorch = 7;
        int stable = 0;
        std::string out = Captured([&] { EXPECT_EQ(LStatus_OK, driver.DetectSource(timing, stable)); });
        EXPECT_EQ(c.m_iReports, Reports(out));
        EXPECT_EQ(1, stable);
        EXPECT_EQ(c.m_uiFlags, Color(timing));
        EXPECT_EQ(1920u, timing.uiHActive);
        EXPECT_EQ(1080u, timing.uiVActive);
        // The whole blanking lands in the sync fields: 2200 - 1920 = 280 pixels and 1125 - 1080 =
        // 45 lines.
        EXPECT_EQ(280u, timing.uiHSync);
        EXPECT_EQ(45u, timing.uiVSync);
        EXPECT_EQ(0u, timing.uiHFrontPorch + timing.uiHBackPorch + timing.uiVFrontPorch + timing.uiVBackPorch);
        EXPECT_EQ(0u, timing.uiPixelClockKHz + timing.uiHRateKHz + timing.uiVRateHz);
    }
    // Sizes read in the order 0x1E, 0x20, 0x1F, 0x21, each once per detection.
    for (uint8_t reg : {0x1E, 0x1F, 0x20, 0x21})
        EXPECT_EQ(5u, chip.GetReadsOf(reg));
}

TEST_F(Stdp4020Test, UnstableOrSilentInputStopsEarly)
{
    // The same value as the 0x801B case but with bit 15 clear, so only the stable bit can cause
    // the early stop.
    chip.SetRegister(0x1D, 0x001B);
    tagLVideo_VidParam timing = {};
    int stable = 1;
    EXPECT_EQ(LStatus_OK, driver.DetectSource(timing, stable));
    EXPECT_EQ(0, stable);
    EXPECT_EQ(0u, timing.uiHActive);
    EXPECT_EQ(0u, chip.GetReadsOf(0x1E));

    // Totals below the actives (the chip retiming) give no wrapped blanking.
    chip.SetRegister(0x1D, 0x8010);
    // Plain unsigned subtraction would turn 1900 - 1920 and 1000 - 1080 into huge values; the
    // driver has to deliver 0 instead.
    chip.SetInput(1920, 1080, 1900, 1000);
    EXPECT_EQ(LStatus_OK, driver.DetectSource(timing, stable));
    EXPECT_EQ(0u, timing.uiHSync);
    EXPECT_EQ(0u, timing.uiVSync);

    // A chip that does not answer: status 0, stable as the caller left it.
    chip.SetAbsent(true);
    // Neither 0 nor 1, so a write by the driver could not go unnoticed.
    stable = 7;
    std::string out = Captured([&] { EXPECT_EQ(LStatus_OK, driver.DetectSource(timing, stable)); });
    EXPECT_EQ(7, stable);
    EXPECT_EQ(1, Reports(out));
}

TEST_F(Stdp4020Test, SetLvdsModeWritesTheOutputThenRestartsIt)
{
    struct SCase
    {
        XDevDecoderStdp4020::ELVDSMode m_eMode;
        uint16_t m_usWritten;
    };
    // Starting from 0xABC0, the upper bits 0xABC or 0xABD show that the rest of the register
    // survives: mode 2 adds 0x15, mode 1 adds 0x0C and mode 4 adds 0x12. Mode 4 stands last
    // because the checks after the loop expect it as the recorded mode.
    const SCase cases[] = {{XDevDecoderStdp4020::eLVDSMode2, 0xABD5},
                           {XDevDecoderStdp4020::eLVDSMode1, 0xABCC},
                           {XDevDecoderStdp4020::eLVDSMode4, 0xABD2}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_eMode);
        chip.SetRegister(0x3A, 0xABC0);
        chip.ClearLog();
        EXPECT_GE(driver.SetLVDSMode(c.m_eMode), 0);
        const std::vector<SimStdp4020::SWrite> writes = chip.GetWrites();
        ASSERT_EQ(3u, writes.size());
        EXPECT_EQ(0x3A, writes[0].m_ucReg);
        EXPECT_EQ(c.m_usWritten, writes[0].m_usValue);
        // The restart sets bit 9 of register 0x72 (0x3201) and clears it again (0x3001) 100 ms
        // later. It follows the mode write, so the output comes back up with the new setting.
        EXPECT_EQ(0x72, writes[1].m_ucReg);
        EXPECT_EQ(0x3201, writes[1].m_usValue);
        EXPECT_EQ(0x72, writes[2].m_ucReg);
        EXPECT_EQ(0x3001, writes[2].m_usValue);
        EXPECT_EQ(100u, writes[2].m_ulTimeMs - writes[1].m_ulTimeMs);
        EXPECT_EQ(c.m_eMode, driver.GetRecordedLVDSMode());
    }
    chip.ClearLog();
    // An unknown mode is refused before anything reaches the bus, and the earlier record stays.
    std::string out =
        Captured([&] { EXPECT_EQ(LStatus_FAIL, driver.SetLVDSMode(static_cast<XDevDecoderStdp4020::ELVDSMode>(3))); });
    EXPECT_EQ(1, Reports(out));
    EXPECT_TRUE(chip.GetWrites().empty());
    EXPECT_EQ(XDevDecoderStdp4020::eLVDSMode4, driver.GetRecordedLVDSMode());
    // A failed write keeps the recorded mode.
    chip.RefuseWritesTo(0x72);
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, driver.SetLVDSMode(XDevDecoderStdp4020::eLVDSMode1)); });
    EXPECT_EQ(XDevDecoderStdp4020::eLVDSMode4, driver.GetRecordedLVDSMode());
}

TEST_F(Stdp4020Test, LvdsModeReadBack)
{
    const struct
    {
        uint16_t m_usValue;
        XDevDecoderStdp4020::ELVDSMode m_eMode;
        // The low four bits decide: 0xFFFC still reads as mode 1 although bit 4 and the bits above
        // it are set. The pattern 3 matches no mode and falls back to mode 1 with one report.
        int m_iReports;
    } cases[] = {{0xFFFC, XDevDecoderStdp4020::eLVDSMode1, 0},
                 {0x0015, XDevDecoderStdp4020::eLVDSMode2, 0},
                 {0x0012, XDevDecoderStdp4020::eLVDSMode4, 0},
                 {0x0003, XDevDecoderStdp4020::eLVDSMode1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_usValue);
        chip.SetRegister(0x3A, c.m_usValue);
        // Preset to mode 4, so a result of mode 1 or mode 2 can only come from the driver.
        XDevDecoderStdp4020::ELVDSMode mode = XDevDecoderStdp4020::eLVDSMode4;
        std::string out = Captured([&] { mode = driver.GetLVDSMode(); });
        EXPECT_EQ(c.m_eMode, mode);
        EXPECT_EQ(c.m_iReports, Reports(out));
    }
}

TEST_F(Stdp4020Test, ResetPulsesThePinOnlyWhenFull)
{
    // Taken as a baseline, since building the fixture may already have touched the pin.
    const int accesses = resetPin.GetAccessCount();
    EXPECT_EQ(LStatus_OK, driver.Reset(0));
    EXPECT_EQ(accesses, resetPin.GetAccessCount());
    EXPECT_EQ(0, chip.GetResetPulses());

    // Time comes from the simulated clock, so the full reset can be held to exactly 1050 ms, waits
    // included.
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(LStatus_OK, driver.Reset(1));
    EXPECT_EQ(1, chip.GetResetPulses());
    EXPECT_FALSE(chip.IsInReset());
    EXPECT_EQ(1050u, clock.NowMs() - start);
}

TEST_F(Stdp4020Test, SoftResetAndInterrupt)
{
    // Bit 8 is set beforehand to prove a read-modify-write: 0x0100 with 0x2001 added gives 0x2101.
    chip.SetRegister(0x01, 0x0100);
    driver.SoftReset();
    EXPECT_EQ(0x2101, chip.GetRegister(0x01));
    EXPECT_EQ(LStatus_UNSUPPORTED, driver.HandleInterrupt());
    EXPECT_EQ(XDev::eTypeDecoderStdp4020, driver.GetType());
}

} // namespace XDevDecoderStdp4020Tests
