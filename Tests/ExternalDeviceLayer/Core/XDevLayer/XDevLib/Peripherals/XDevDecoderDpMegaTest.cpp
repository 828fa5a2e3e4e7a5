// The DisplayPort input over the STDP4020 and the FPGA's LVDS receiver, on
// the LVDS receiver model, the MMCM DRP model and the STDP4020 model: the
// detection machine (chip check, clock measurements, LVDS width, MMCM, tap,
// LVDS reset, timing), its 5000 ms limit, the vertical settling, interrupt
// messages, the reset, and the MMCM programming over the DRP bridge.
#include <gtest/gtest.h>

#include "DpInputBoard.h"
#include "SimMmcmDrp.h"
#include "SimStdp4020.h"
#include "XDevDecoderDpMega.h"

namespace XDevDecoderDpMegaTests
{

// Drives a DisplayPort input decoder against simulated hardware and checks both the values it
// returns and the register traffic it causes. The fixture puts a chip model on the I2C bus and
// attaches two models, a receiver and an MMCM port, to the FPGA; Make builds the decoder over them
// and empties the logs. Detect runs a whole detection on the board's simulated clock, so waiting
// times can be compared in milliseconds. Some tests script clock counts, lock reads or status bits
// before a detection, others call one step directly. Models keep their registers between the rows
// of a table.
constexpr uint8_t sc_ucStdp = 0x90;
// LvdsClockHz takes 4096 counts as 6,000,000 Hz, so 50688 / 4096 x 6 MHz gives 74.25 MHz. That is
// under the 85 MHz at which mode 1 gives way to mode 2, so a detection with this default count
// keeps the LVDS width.
constexpr uint32_t sc_uiCount74M = 50688; // 74.25 MHz on the LVDS clock counter

class DpMegaTest : public DpInputBoard
{
protected:
    // The models are filled before Make, so the decoder is constructed against a chip that answers
    // and a complete 1080p source. A test that needs another starting state changes the models and
    // then calls Make or Reset again.
    DpMegaTest()
    {
        bus.Attach(sc_ucStdp, chip);
        chip.WatchResetLine(resetPin);
        // Bit 15 carries the stable state: the same word without it, 0x0014, is the unstable input
        // of ChipAndFpgaMustAgreeOnTheInput.
        chip.SetRegister(0x1D, 0x8014); // stable, RGB limited, 8-bit
        chip.SetInput(1920, 1080, 2200, 1125);
        // The chip starts in LVDS mode 1. The tests use three words for this register: 0x000C for
        // mode 1, 0x0015 for mode 2 and 0x0012 for mode 4.
        chip.SetRegister(0x3A, 0x000C);
        rx.SetTiming(Dp1080p(LVideo_VidParamFlag_HSYNC_POSITIVE));
        rx.SetLvdsClockCount(sc_uiCount74M);
        Make();
    }
    // Drops the decoder while the pins, the chip and the FPGA models it was given are still alive.
    ~DpMegaTest() override { decoder.reset(); }

    // Can be called again inside a test to see what construction does to registers that were
    // changed beforehand. The reports of the construction stay in out until the next captured
    // call.
    void Make()
    {
        // The old decoder must be gone before the new one is built. With reset(new ...) alone the
        // new constructor would run first, and the old destructor would then act on the same
        // receiver registers and interrupt pin.
        decoder.reset();
        out = Captured(
            [&]
            {
                decoder.reset(new XDevDecoderDpMega(services, *fpga, *brg, stdp, sc_uiDpBase, sc_ucFpgaAddress, i2c,
                                                    &recVin, &irqPin, OnSourceChange, this));
            });
        // Construction has its own register traffic. Emptying the three logs here lets a test
        // compare writes exactly, without first subtracting those of the constructor.
        bus.ClearLog();
        chip.ClearLog();
        drp.ClearLog();
    }
    LStatus Detect(int& capturable, int& detected, tagLVideo_VidParam& timing)
    {
        // Starts as a failure, so the caller's check cannot pass unless DetectSource really ran
        // and returned its own status.
        LStatus status = LStatus_FAIL;
        out = Captured([&] { status = decoder->DetectSource(capturable, detected, timing); });
        return status;
    }
    // Puts both chips in a mode through the decoder's reset.
    void SetMode(uint16_t lvdsConfig)
    {
        chip.SetRegister(0x3A, lvdsConfig);
        // Reset with 0 takes the mode from the chip and writes nothing to the receiver. A caller
        // that needs the FPGA in the same mode has to set the low bits of control register 0
        // itself.
        out = Captured([&] { decoder->Reset(0); });
        chip.ClearLog();
        bus.ClearLog();
    }
    // Gives the values in the order they were written, repeats included, since the last ClearLog
    // of the chip. The size of the result therefore serves as a count of the writes.
    std::vector<uint16_t> ChipWritesOf(uint8_t reg) const
    {
        std::vector<uint16_t> values;
        for (const SimStdp4020::SWrite& write : chip.GetWrites())
            if (write.m_ucReg == reg)
                values.push_back(write.m_usValue);
        return values;
    }

    SimFpgaDpReceiver rx{fpgaModel, sc_uiDpBase, SimFpgaDpReceiver::eLvdsReceiver};
    SimMmcmDrp drp{fpgaModel, SimMmcmDrp::DisplayPortInput(sc_uiDpBase)};
    SimStdp4020 chip;
    // The order of these members matters: resetControl is built from resetPin, and stdp from
    // resetControl. Members are initialised in the order of declaration, so moving one up would
    // hand over an object that does not exist yet.
    SimIoPin resetPin{hmcBoard.os, "StdpReset"};
    XIoPinCtrl resetControl{resetPin, XIoPin::eStateLow, XIoPin::eStateHigh};
    XDevDecoderStdp4020 stdp{services, "Stdp4020", i2c, 100000, sc_ucStdp, resetControl};
    std::unique_ptr<XDevDecoderDpMega> decoder;
    std::string out;
};


TEST_F(DpMegaTest, DetectionReportsTheFpgaTimingWithTheChipsColours)
{
    // The first decoder is removed before the poke, so its destructor cannot change the value that
    // the next constructor finds.
    decoder.reset();
    fpgaModel.Poke(sc_uiDpBase + XDevDecoderDpXil::sc_uiRegIntEnable, 0xF2);
    Make();
    // From 0xF2 the constructor makes 0xFD: the high four bits stay, bits 0, 2 and 3 are switched
    // on and bit 1 is switched off.
    EXPECT_EQ(0xFD, rx.Get(XDevDecoderDpXil::sc_uiRegIntEnable));
    // Leaves bits 0 and 2 pending, so that the zero status checked at the end shows the detection
    // clearing them.
    rx.RaiseInterrupt(0x05);

    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    const uint64_t start = clock.NowMs();
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(0, CountReports(out)) << out;
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(1, detected);
    const tagLVideo_VidParam e = Dp1080p();
    EXPECT_EQ(e.uiHActive, timing.uiHActive);
    EXPECT_EQ(e.uiVActive, timing.uiVActive);
    EXPECT_EQ(e.uiHFrontPorch, timing.uiHFrontPorch);
    EXPECT_EQ(e.uiHSync, timing.uiHSync);
    EXPECT_EQ(e.uiHBackPorch, timing.uiHBackPorch);
    EXPECT_EQ(e.uiVFrontPorch, timing.uiVFrontPorch);
    EXPECT_EQ(e.uiVSync, timing.uiVSync);
    EXPECT_EQ(e.uiVBackPorch, timing.uiVBackPorch);
    // Count 405504 of 2^18 periods of 96 MHz.
    EXPECT_EQ(405504u, static_cast<uint32_t>(rx.Get16(48) | rx.Get16(50) << 16));
    EXPECT_EQ(148500u, timing.uiPixelClockKHz);
    // 148,500,000 Hz over 2200 pixels per line is 67.5 kHz, which is rounded up to 68. A
    // truncating division would give 67.
    EXPECT_EQ(68u, timing.uiHRateKHz);
    EXPECT_EQ(60u, timing.uiVRateHz);
    EXPECT_NE(0u, timing.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE);
    // These colour fields come from the chip's status word 0x8014, not from the FPGA, which
    // supplies only the timing in this decoder.
    EXPECT_EQ(DpFlags(false, LVideo_ColorSpace_RGB_LIMITED, 0, LVideo_ColorDepth_8), ColorFields(timing));
    tagLVideo_VidParam cached = {};
    // A successful detection also fills the cache, so the timing can be fetched again without
    // another measurement.
    EXPECT_EQ(LStatus_OK, decoder->GetDetectedVideoParameters(cached));
    EXPECT_EQ(148500u, cached.uiPixelClockKHz);

    // Two agreeing measurements, the MMCM of the top band, the tap, one LVDS
    // reset with the 500 ms settle, the interrupt status cleared.
    EXPECT_EQ(2, rx.GetLvdsClockReads());
    EXPECT_EQ(0x01C7u, drp.Get(0x14) & 0x0FFF); // multiplier 14: high 7, low 7
    EXPECT_FALSE(drp.IsHeldInReset());
    // One hold means that the MMCM was programmed in a single pass, with its reset released again
    // afterwards.
    EXPECT_EQ(1, drp.GetResetHolds());
    // 74.25 MHz x 7 bits is 519.75 Mbps, cut to 519.
    EXPECT_EQ(519u, rx.Get16(XDevDecoderDpMega::sc_uiRegLvdsTap));
    EXPECT_EQ(1, rx.GetLvdsResetPulses());
    EXPECT_EQ(0, rx.GetInterruptStatus());
    // The lower limit is the 200 ms of the LVDS reset plus the 500 ms settle. The 100 ms above it
    // leave room for short waits but not for a second reset or a chip restart.
    EXPECT_GE(clock.NowMs() - start, 700u);
    EXPECT_LT(clock.NowMs() - start, 800u);
}

TEST_F(DpMegaTest, ClockMeasurementsMustAgreeWithin10000Hz)
{
    // The LVDS clock is count x 96 MHz / 65536. For 4100 counts this is 6,005,859.375 Hz, and the
    // fraction is dropped.
    EXPECT_EQ(6000000ul, XDevDecoderDpMega::LvdsClockHz(4096));
    EXPECT_EQ(6005859ul, XDevDecoderDpMega::LvdsClockHz(4100));
    EXPECT_EQ(148500000ul, XDevDecoderDpMega::PixelClockHz(405504));
    // Measurements are compared in separate pairs. 4096 and 4100 counts differ by 5859 Hz and
    // agree; 4096 and 4103 differ by about 10254 Hz, so both are thrown away. In the second row
    // the new pair is 4103 and 4103, which makes four reads; comparing each read with the one
    // before it would have stopped at three.
    const struct
    {
        std::initializer_list<uint32_t> m_auiCounts;
        int m_iReads;
    } cases[] = {{{4096, 4100}, 2}, {{4096, 4103, 4103}, 4}, {{4096, 4103, 4096, 4100}, 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_iReads);
        // The model goes on returning the last scripted count, which is why three entries are
        // enough for the four reads of the second row.
        rx.ScriptLvdsClockCounts(c.m_auiCounts);
        int capturable = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
        EXPECT_EQ(1, capturable);
        EXPECT_EQ(c.m_iReads, rx.GetLvdsClockReads());
        // 6 MHz: the lowest band.
        EXPECT_EQ(63u, (drp.Get(0x14) & 0x3F) + ((drp.Get(0x14) >> 6) & 0x3F));
    }
}

// The width depends on the LVDS clock times the current width, not on the clock alone. 80 MHz in
// mode 2 stands for 160 MHz of pixels and moves to mode 4, 42 MHz in mode 2 stands for 84 MHz and
// falls back to mode 1, and 40 MHz in mode 4 is again 160 MHz and stays.
TEST_F(DpMegaTest, LvdsWidthFollowsThePixelRate)
{
    struct SCase
    {
        uint16_t m_usConfig; // the chips' mode before
        // The clock as measured on the link in the starting mode, so the same pixel rate appears
        // as a lower number in a wider mode.
        unsigned long m_ulClockHz;
        XDevDecoderStdp4020::ELVDSMode m_eMode;
        int m_iChanged;
        uint16_t m_usChipConfig;
        uint8_t m_ucControl0Bits;
    };
    const SCase cases[] = {
        {0x000C, 85000000, XDevDecoderStdp4020::eLVDSMode2, 1, 0x0015, 1},
        {0x0015, 80000000, XDevDecoderStdp4020::eLVDSMode4, 1, 0x0012, 2},
        {0x0015, 42000000, XDevDecoderStdp4020::eLVDSMode1, 1, 0x000C, 0},
        {0x000C, 84999999, XDevDecoderStdp4020::eLVDSMode1, 0, 0x000C, 0},
        {0x0012, 40000000, XDevDecoderStdp4020::eLVDSMode4, 0, 0x0012, 2},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_ulClockHz);
        SetMode(c.m_usConfig);
        // The high four bits are set beforehand so the check below also shows that changing the
        // width touches only the mode bits: 0, 1 and 2 for modes 1, 2 and 4.
        rx.Set(XDevDecoderDpXil::sc_uiRegControl0, static_cast<uint8_t>(0xF0 | (c.m_usConfig == 0x000C   ? 0
                                                                                : c.m_usConfig == 0x0015 ? 1
                                                                                                         : 2)));
        int changed = -1;
        out = Captured([&] { EXPECT_EQ(LStatus_OK, decoder->AdjustStdpLvdsMode(c.m_ulClockHz, changed)); });
        EXPECT_EQ(c.m_iChanged, changed);
        EXPECT_EQ(c.m_eMode, decoder->GetLvdsMode());
        EXPECT_EQ(c.m_usChipConfig, chip.GetRegister(0x3A));
        EXPECT_EQ(0xF0 | c.m_ucControl0Bits, rx.Get(XDevDecoderDpXil::sc_uiRegControl0));
        // A change of width writes this chip register twice. When the width already fits, the chip
        // must not be disturbed, so no write is expected.
        EXPECT_EQ(c.m_iChanged != 0 ? 2u : 0u, ChipWritesOf(0x72).size());
    }
}

// 58027 counts are about 85.0005 MHz, just enough to leave mode 1. After the change 29014 counts
// are about 42.501 MHz, and doubled for mode 2 they still exceed 85 MHz. The decision is therefore
// stable, and the second pair of reads ends the measuring.
TEST_F(DpMegaTest, WidthChangeSettlesAndMeasuresAgain)
{
    // 85 MHz in mode 1: mode 2, 1500 ms, then the halved clock keeps mode 2.
    rx.ScriptLvdsClockCounts({58027, 58027, 29014});
    const uint64_t start = clock.NowMs();
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(XDevDecoderStdp4020::eLVDSMode2, decoder->GetLvdsMode());
    EXPECT_EQ(4, rx.GetLvdsClockReads());
    // The 1500 ms after the width change come on top of the 700 ms that a detection without a
    // change already needs.
    EXPECT_GE(clock.NowMs() - start, 1500u + 700u);
    // The LVDS receiver is checked against the pattern of mode 2.
    EXPECT_EQ(1, rx.Get(XDevDecoderDpXil::sc_uiRegControl0) & 0x03);
}

// 58027 counts in mode 1 ask for mode 2. 26000 counts are about 38.09 MHz, or 76.17 MHz of pixels
// in mode 2, and ask for mode 1 again. Three changes take 4500 ms, so the fourth one carries the
// detection past its limit.
TEST_F(DpMegaTest, DetectionEndsAfter5000Ms)
{
    // Every measurement flips the width: 1500 ms each until the limit.
    rx.ScriptLvdsClockCounts({58027, 58027, 26000, 26000, 58027, 58027, 26000, 26000, 58027, 58027});
    tagLVideo_VidParam before = {};
    // The outputs start nonzero, so the zeros checked below must have been written by the decoder.
    // The status is still OK, because giving up counts as finding no source.
    int capturable = 1, detected = 1;
    tagLVideo_VidParam timing = Dp1080p();
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, timing.uiHActive);
    EXPECT_NE(std::string::npos,
              out.find("FPGA0-DpIrq\tDetectSource | Elapsed time in the detection exceed the maximum delay\n"));
    EXPECT_NE(std::string::npos, out.find("FPGA0-DpIrq\tDetection failed !\n"));
    // Running out of time notifies the owner once, so that it can ask for another detection.
    EXPECT_EQ(1, m_iSourceChanges);
    EXPECT_EQ(1, static_cast<int>(decoder->GetDetectedVideoParameters(before)));
}

// Activity seen by the FPGA and a stable input reported by the chip are both required. If either
// is missing the detection returns OK with no source, and it does so before the first clock
// measurement. A message appears only when the two disagree.
TEST_F(DpMegaTest, ChipAndFpgaMustAgreeOnTheInput)
{
    struct SCase
    {
        const char* m_pszName;
        uint16_t m_usChipStatus;
        uint8_t m_ucStatus2;
        const char* m_pszMessage;
    };
    const SCase cases[] = {
        {"activity, chip unstable", 0x0014, 0x10,
         "FPGA0-DpIrq\t False Timing un-stable reported by STDP4020, consider un-stable timings for safety\n"},
        {"no activity, chip stable", 0x8014, 0x00, "FPGA0-DpIrq\t False Timing stable reported by STDP4020\n"},
        {"no activity, chip unstable", 0x0014, 0x00, nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        chip.SetRegister(0x1D, c.m_usChipStatus);
        rx.Set(XDevDecoderDpMega::sc_uiRegStatus2, c.m_ucStatus2);
        int capturable = 1, detected = 1;
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
        EXPECT_EQ(0, capturable);
        EXPECT_EQ(0, detected);
        EXPECT_EQ(0, rx.GetLvdsClockReads());
        if (c.m_pszMessage != nullptr)
            EXPECT_NE(std::string::npos, out.find(c.m_pszMessage)) << out;
        else
            EXPECT_EQ(std::string::npos, out.find("False Timing")) << out;
    }
}

TEST_F(DpMegaTest, VerticalTimingMustSettle)
{
    // A back porch as long as the active picture or longer is not believable, so the step takes
    // the vertical registers as still changing.
    rx.Set16(30, 40); // back porch 40 over 30 active lines
    rx.Set16(32, 30);
    int capturable = 1, detected = 1;
    tagLVideo_VidParam timing = {};
    const uint64_t start = clock.NowMs();
    out = Captured([&] { EXPECT_EQ(LStatus_OK, decoder->DetectSourceFpga(0, 500, capturable, detected, timing)); });
    EXPECT_NE(std::string::npos, out.find("FPGA0-DpIrq\tVertical timings not stable !\n"));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    EXPECT_EQ(0u, timing.uiHActive);
    // The step gives up after 100 ms, well before the 500 passed to it.
    EXPECT_EQ(100u, clock.NowMs() - start);

    // The whole detection: no source, the cache untouched.
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(0, capturable);
    tagLVideo_VidParam cached = {};
    EXPECT_EQ(1, static_cast<int>(decoder->GetDetectedVideoParameters(cached)));
}

// The receiver's status has the same value, 0x03, in both rows, so the line count decides. With
// 1920 pixels the limit is 960: 540 lines are one field and are doubled to 1080, while 1080 lines
// are already a whole frame.
TEST_F(DpMegaTest, InterlacedWhenTheFieldIsUnderHalfTheWidth)
{
    const struct
    {
        uint16_t m_usLines;
        uint32_t m_uiExpected;
        bool m_bInterlaced;
    } cases[] = {{540, 1080, true}, {1080, 1080, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_usLines);
        rx.Set(XDevDecoderDpXil::sc_uiRegStatus, 0x03);
        rx.Set16(32, c.m_usLines);
        int capturable = 0, detected = 0;
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, decoder->DetectSourceFpga(0, 500, capturable, detected, timing));
        EXPECT_EQ(c.m_uiExpected, timing.uiVActive);
        EXPECT_EQ(c.m_bInterlaced, (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0);
    }
    // A 4:2:0 stream counts two pixels per clock.
    rx.Set(XDevDecoderDpXil::sc_uiRegStatus, 0x01);
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, decoder->DetectSourceFpga(LVideo_ChromaSubSampling_420, 500, capturable, detected, timing));
    // Horizontal values and the pixel clock double together: 148500 becomes 297000 kHz and the
    // front porch goes from 88 to 176. The frame rate stays at 60 Hz, since 297,000,000 / (4400 x
    // 1125) is 60.
    EXPECT_EQ(297000u, timing.uiPixelClockKHz);
    EXPECT_EQ(3840u, timing.uiHActive);
    EXPECT_EQ(176u, timing.uiHFrontPorch);
    EXPECT_EQ(60u, timing.uiVRateHz);
}

// The lock register is read up to three times, and each read that fails restarts the chip's
// output. A lock on the second read is a success after one restart. A lock on the third read still
// returns 1, the same as no lock at all, so the caller knows to begin again.
TEST_F(DpMegaTest, LvdsReceiverResetChecksTheLockPattern)
{
    struct SCase
    {
        const char* m_pszName;
        std::initializer_list<uint8_t> m_aucReads;
        LStatus m_eResult;
        size_t m_uiChipRestarts;
    };
    const SCase cases[] = {
        {"first read", {0x13}, LStatus_OK, 0},
        {"second read", {0x00, 0x13}, LStatus_OK, 1},
        {"third read only", {0x00, 0x00, 0x13}, static_cast<LStatus>(1), 2},
        {"never", {0x00, 0x00, 0x00}, static_cast<LStatus>(1), 3},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        rx.ScriptLvdsLockReads(c.m_aucReads);
        chip.ClearLog();
        rx.Set(XDevDecoderDpMega::sc_uiRegControl1, 0x08);
        bus.ClearLog();
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(c.m_eResult, decoder->ResetFpgaLvds());
        // Two 100 ms reset phases, and 100 ms in each restart of the chip's output.
        EXPECT_EQ(200u + 100u * c.m_uiChipRestarts, clock.NowMs() - start);
        // Only bit 0 is pulsed. Bit 3 was set before and has to survive both writes.
        EXPECT_EQ((std::vector<uint8_t>{0x09, 0x08}), DpWritesOf(XDevDecoderDpMega::sc_uiRegControl1));
        EXPECT_EQ(c.m_uiChipRestarts, ChipWritesOf(0x3A).size());
    }
}

// The first LVDS reset returns 1, so the machine goes back to the chip check and reads register
// 0x1D a second time. By then the model repeats its last value, 0x13, so the second reset locks at
// once and the source is reported.
TEST_F(DpMegaTest, LockOnlyOnTheThirdReadRestartsTheDetection)
{
    rx.ScriptLvdsLockReads({0x00, 0x00, 0x13});
    int capturable = 0, detected = 0;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(1, capturable);
    EXPECT_EQ(2u, chip.GetReadsOf(0x1D));
    EXPECT_EQ(2, rx.GetLvdsResetPulses());
}

// Seven bits travel per LVDS clock and the result is cut to whole Mbps: 85,714,285 Hz gives
// 599.999995 and so 599, one hertz more gives 600. Above that the value is held at 600, although
// 150 MHz would come to 1050.
TEST_F(DpMegaTest, LvdsTapIsTheBitRateInMbps)
{
    const struct
    {
        unsigned long m_ulClockHz;
        uint16_t m_usTap;
    } cases[] = {{74250000, 519}, {85714285, 599}, {85714286, 600}, {150000000, 600}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.m_ulClockHz);
        EXPECT_EQ(LStatus_OK, decoder->SetLvdsTap(c.m_ulClockHz));
        EXPECT_EQ(c.m_usTap, rx.Get16(XDevDecoderDpMega::sc_uiRegLvdsTap));
    }
}

// Bits 0 and 3 count as a lost lock, bit 2 as a gained one. Bit 1 causes neither message nor
// notification here, whereas XDevDecoderDpXil treats it as a lost lock. Several bits in one status
// still make a single notification.
TEST_F(DpMegaTest, InterruptMessagesNameActivityAndLock)
{
    struct SCase
    {
        uint8_t m_ucStatus;
        const char* m_pszMessages;
    };
    const SCase cases[] = {
        {0x01, "kv5: (Debug) FPGA0-DpIrq\tVideo Activity Detected \n"
               "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Unlocked)\n"},
        {0x04, "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Locked)\n"},
        {0x08, "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Unlocked)\n"},
        {0x0C, "kv5: (Debug) FPGA0-DpIrq\tVideo source changed (Unlocked & Locked)\n"},
        {0x02, ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_ucStatus);
        rx.RaiseInterrupt(c.m_ucStatus);
        m_iSourceChanges = 0;
        int changed = -1;
        out = Captured([&] { EXPECT_EQ(LStatus_OK, decoder->HandleInterrupt(1, 0, &changed, nullptr)); });
        EXPECT_EQ(c.m_pszMessages, out);
        EXPECT_EQ(c.m_pszMessages[0] != 0 ? 1 : 0, changed);
        EXPECT_EQ(changed, m_iSourceChanges);
    }
}

TEST_F(DpMegaTest, ResetPulsesTheLvdsReceiverAndTakesTheChipsMode)
{
    rx.Set(XDevDecoderDpMega::sc_uiRegControl1, 0xF6);
    rx.Set(XDevDecoderDpXil::sc_uiRegControl0, 0xFC);
    chip.SetRegister(0x3A, 0x0015);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(LStatus_OK, decoder->Reset(1));
    EXPECT_EQ(200u, clock.NowMs() - start);
    // 0xF6 becomes 0xFB and then 0xFA. Bit 0 is the pulse, bits 3 and 2 go from 01 to 10, and the
    // remaining bits are kept.
    EXPECT_EQ((std::vector<uint8_t>{0xFB, 0xFA}), DpWritesOf(XDevDecoderDpMega::sc_uiRegControl1));
    EXPECT_EQ(XDevDecoderStdp4020::eLVDSMode2, decoder->GetLvdsMode());
    EXPECT_EQ(0xFD, rx.Get(XDevDecoderDpXil::sc_uiRegControl0));

    // Not full: the mode only.
    bus.ClearLog();
    chip.SetRegister(0x3A, 0x0012);
    EXPECT_EQ(LStatus_OK, decoder->Reset(0));
    EXPECT_TRUE(DpWrites().empty());
    EXPECT_EQ(XDevDecoderStdp4020::eLVDSMode4, decoder->GetLvdsMode());

    // The surface set-up leaves the mode bits alone.
    XBuffer rgb;
    MakeDpSurface(rgb, 0x34);
    ASSERT_EQ(LStatus_OK, decoder->InitSurface(&rgb, Dp1080p(DpFlags(false, 0, 0))));
    // The register held 0xFD. Bits 5 to 2 are rewritten as 0 for this surface while the low bits
    // keep the value 1, although the decoder itself has meanwhile taken mode 4 from the chip.
    // Writing those bits is left to the reset and the width change.
    EXPECT_EQ(0xC1, rx.Get(XDevDecoderDpXil::sc_uiRegControl0));
    decoder->Stop();

    chip.SetRegister(0x01, 0x0000);
    EXPECT_EQ(LStatus_OK, decoder->ResetStdp4020());
    EXPECT_EQ(0x2001, chip.GetRegister(0x01));
}

// The band limits keep the clock times the multiplier in one range: 10.7 MHz x 56, 21.4 x 28 and
// 42.8 x 14 each give 599.2 MHz. Each limit is tested on both sides, because the limit itself
// belongs to the upper band.
TEST_F(DpMegaTest, MmcmBandsAndProgrammingOrder)
{
    struct SCase
    {
        unsigned long m_ulClockHz;
        unsigned int m_uiMultiplier;
        unsigned int m_auiOut[3];
    };
    const SCase cases[] = {
        {10699999, 63, {31, 36, 18}}, {10700000, 56, {28, 32, 16}}, {21399999, 56, {28, 32, 16}},
        {21400000, 28, {14, 16, 8}},  {42799999, 28, {14, 16, 8}},  {42800000, 14, {7, 8, 4}},
    };
    // A counter is stored as two six-bit halves, the high time in bits 11 to 6 and the low time in
    // bits 5 to 0. Their sum is the divider or multiplier.
    const auto counter = [](const SimMmcmDrp& d, uint8_t reg)
    { return ((d.Get(reg) >> 6) & 0x3F) + (d.Get(reg) & 0x3F); };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_ulClockHz);
        drp.ClearLog();
        ASSERT_EQ(LStatus_OK, decoder->SetMmcmClk(c.m_ulClockHz));
        std::vector<uint8_t> order;
        for (const SimMmcmDrp::SWrite& write : drp.GetWrites())
        {
            order.push_back(write.m_ucAddress);
            // The MMCM must be in reset during every one of these writes, otherwise it would run
            // on a half-changed set of counters.
            EXPECT_TRUE(write.m_bInReset) << int(write.m_ucAddress);
        }
        EXPECT_EQ(
            (std::vector<uint8_t>{0x28, 0x15, 0x14, 0x09, 0x08, 0x0B, 0x0A, 0x0D, 0x0C, 0x4E, 0x4F, 0x18, 0x19, 0x1A}),
            order);
        EXPECT_EQ(c.m_uiMultiplier, counter(drp, 0x14));
        EXPECT_EQ(c.m_auiOut[0], counter(drp, 0x08));
        EXPECT_EQ(c.m_auiOut[1], counter(drp, 0x0A));
        EXPECT_EQ(c.m_auiOut[2], counter(drp, 0x0C));
        // An odd value cannot be split into equal halves, so bit 7 of the companion register marks
        // it. Of the multipliers used here this applies to 63.
        EXPECT_EQ(c.m_uiMultiplier & 1, (drp.Get(0x15) >> 7) & 1u);
        EXPECT_FALSE(drp.IsHeldInReset());
    }
}

// The lowest band has the odd values, so it exercises the uneven split: 0x07E0 holds 31 and 32 for
// the multiplier 63, and 0x03D0 holds 15 and 16 for the first divider 31. Both companion words
// have bit 7 set, while the even dividers 36 and 18 leave theirs at 0.
TEST_F(DpMegaTest, MmcmRegisterWordsOfTheLowestBand)
{
    ASSERT_EQ(LStatus_OK, decoder->SetMmcmClk(6000000));
    struct SExpected
    {
        uint8_t m_ucAddress;
        uint16_t m_usMask;
        uint16_t m_usData;
    };
    const SExpected expected[] = {
        {0x28, 0xFFFF, 0xFFFF}, {0x15, 0x871F, 0x0080}, {0x14, 0xF000, 0x07E0}, {0x09, 0x871F, 0x4880},
        {0x08, 0xF000, 0x03D0}, {0x0B, 0x871F, 0x0000}, {0x0A, 0xF000, 0x0492}, {0x0D, 0x871F, 0x0000},
        {0x0C, 0xF000, 0x0249}, {0x4E, 0x66FF, 0x0800}, {0x4F, 0x666F, 0x9100}, {0x18, 0xFC00, 0x03E8},
        {0x19, 0x8000, 0x4C01}, {0x1A, 0x8000, 0x4FE9},
    };
    const std::vector<SimMmcmDrp::SWrite> writes = drp.GetWrites();
    ASSERT_EQ(14u, writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].m_ucAddress, writes[i].m_ucAddress);
        EXPECT_EQ(expected[i].m_usMask, writes[i].m_usMask);
        EXPECT_EQ(expected[i].m_usData, writes[i].m_usData);
    }
}

TEST_F(DpMegaTest, DrpBridgeBytesAndReadiness)
{
    // The mask goes first, then the data, both low byte first, and the address byte goes last,
    // when the other four are already in place.
    ASSERT_EQ(LStatus_OK, decoder->DrpWrite(0x4E, 0x66FF, 0x0800));
    EXPECT_EQ((std::vector<std::pair<unsigned int, uint8_t>>{
                  {106, 0xFF}, {107, 0x66}, {104, 0x00}, {105, 0x08}, {108, 0x4E}}),
              DpWrites());

    drp.Set(0x16, 0x1234);
    unsigned short value = 0;
    ASSERT_EQ(LStatus_OK, decoder->DrpRead(0x16, 0, value));
    EXPECT_EQ(0x1234, value);
    EXPECT_EQ(std::vector<uint8_t>{0x16}, drp.GetReads());

    // Ready on the third status read: the write still goes through.
    drp.SetReadyAfterReads(3);
    drp.ClearLog();
    ASSERT_EQ(LStatus_OK, decoder->DrpWrite(0x18, 0xFC00, 0x03E8));
    EXPECT_EQ(3, drp.GetStatusReads());
    EXPECT_EQ(1u, drp.GetWrites().size());

    // Never ready: about 20 ms, then -1 with nothing sent.
    drp.SetReadyAfterReads(-1);
    drp.ClearLog();
    bus.ClearLog();
    const uint64_t start = clock.NowMs();
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, decoder->DrpWrite(0x18, 0xFC00, 0x03E8)); });
    // The wait is bounded so that a stuck port cannot hang a detection. Nothing may be sent
    // afterwards, since the port has not finished its previous access.
    EXPECT_EQ(20u, clock.NowMs() - start);
    EXPECT_TRUE(DpWrites().empty());
    EXPECT_EQ(0, decoder->WaitForDrpIdle());
}

TEST_F(DpMegaTest, DrpNeverReadyLeavesTheMmcmInReset)
{
    drp.SetReadyAfterReads(-1);
    out = Captured([&] { EXPECT_EQ(LStatus_FAIL, decoder->SetMmcmClk(74250000)); });
    EXPECT_TRUE(drp.IsHeldInReset());
    EXPECT_TRUE(drp.GetWrites().empty());
    // The single write sets the reset bit. The write that releases it must not follow, because the
    // MMCM would then start with counters that were never programmed.
    EXPECT_EQ((std::vector<uint8_t>{0x04}), DpWritesOf(XDevDecoderDpMega::sc_uiRegMmcmControl));

    // In the detection: no source, status 0, the cache untouched.
    int capturable = 1, detected = 1;
    tagLVideo_VidParam timing = {};
    ASSERT_EQ(LStatus_OK, Detect(capturable, detected, timing));
    EXPECT_EQ(0, capturable);
    EXPECT_EQ(0, detected);
    EXPECT_GE(CountReports(out), 1);
}

// Mode 1 is still reported afterwards, so the decoder does not record the new mode until the FPGA
// has accepted it. A later attempt therefore still sees a width that has to change.
TEST_F(DpMegaTest, FailedFpgaWidthWriteFailsTheChange)
{
    // The control register write after the chip took mode 2 is refused: the
    // change fails instead of reporting success with the FPGA in mode 1.
    fpgaModel.NackWriteByte(2);
    int changed = 0;
    LStatus status = LStatus_OK;
    out = Captured([&] { status = decoder->AdjustStdpLvdsMode(85000000, changed); });
    EXPECT_LT(status, 0);
    EXPECT_EQ(XDevDecoderStdp4020::eLVDSMode1, decoder->GetLvdsMode());
}

} // namespace XDevDecoderDpMegaTests
