// The FPGA audio encoders over the FPGA's audio-output block and the Brisa
// output's clock-source register: the clock of each listed format, the
// channel-status bytes, the clock source and divider by sample rate, the
// control byte of enable and disable, validation through the next encoder
// and the order of the chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MessageCapture.h"
#include "OsServices.h"
#include "SimBoardFpga.h"
#include "SimClock.h"
#include "SimFpgaAudioBlocks.h"
#include "SimI2cBus.h"
#include "XDevEncoderAudioFpga.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace XDevEncoderAudioFpgaTests
{

constexpr uint8_t sc_ucPortEndpoint = 0x44; // the audio block's map
constexpr uint8_t sc_ucFpga = 0x40;         // the FPGA's own map (clock source)
// The audio-output block and the clock-source register share the base value 0x4000 but answer at
// different bus addresses, 0x44 and 0x40. The fixture attaches a separate model to each address,
// so a write sent to the wrong device shows up in the wrong log.
constexpr uint32_t sc_uiBase = 0x4000;
constexpr uint32_t sc_uiClockBase = 0x4000;
constexpr LAudio_SignalType sc_eHdmiAudio = static_cast<LAudio_SignalType>(64);
constexpr LAudio_SignalType sc_eAnalogAudio = static_cast<LAudio_SignalType>(16);

// Turns a raw code into the enum without checking it, so the tables can also hold codes the
// encoders must refuse, such as 0x110B and 0x0000.
LAudioFormat Format(unsigned int code)
{
    return static_cast<LAudioFormat>(code);
}

// A next encoder (the transmitter) with scripted answers and a call log.
class StubNextAudio : public XDevEncoder, public XIEncoderAudio
{
public:
    // The stub lists only the analog signal type and two formats, while the FPGA encoders list
    // HDMI and ten formats. Because the lists differ, the chain test can tell whose list an answer
    // came from. The log is held by reference and must outlive the stub.
    explicit StubNextAudio(std::vector<std::string>& log) : m_roLog(log)
    {
        m_poAudioInterface = this;
        AddSupportedAudioSignalType(sc_eAnalogAudio);
        AddSupportedAudioFormat(LAudioFormat_Pcm_2Ch_16Bit_48000Hz);
        AddSupportedAudioFormat(LAudioFormat_Pcm_2Ch_16Bit_44100Hz);
    }
    // Returns a positive status by default, so a chain test shows whether the FPGA encoder hands
    // it on unchanged or takes it for a failure.
    LStatus ValidateAudio(LAudio_SignalType, LAudioFormat) const override { return m_eValidate; }
    LStatus EnableAudio(LAudio_SignalType, LAudioFormat) override
    {
        m_roLog.push_back("next EnableAudio");
        return m_eEnable;
    }
    LStatus DisableAudio() override
    {
        m_roLog.push_back("next DisableAudio");
        return m_eDisable;
    }
    // Walks the stub's own format list; an index equal to the count ends the enumeration, so index
    // 2 is the first one refused here.
    LStatus EnumSupportedAudioFormat(unsigned int index, LAudioFormat& format) override
    {
        if (index >= static_cast<unsigned int>(m_aeSupportedAudioFormats.GetCount()))
            return LStatus_NO_MORE_DATA;
        format = m_aeSupportedAudioFormats[static_cast<int>(index)];
        return LStatus_OK;
    }
    // Refuses with a status the FPGA encoders are not expected to return. If they passed the clock
    // question along the chain, the chain test would see this value instead of
    // LStatus_INVALID_PARAM.
    LStatus GetClockFreq(LAudioFormat, unsigned int&) override { return LStatus_UNSUPPORTED; }

    std::vector<std::string>& m_roLog;
    LStatus m_eValidate = LStatus_NOT_OPTIMAL;
    LStatus m_eEnable = LStatus_OK;
    LStatus m_eDisable = LStatus_OK;
};

// Fixture with two FPGA models on one simulated bus, one for the audio block and one for the clock
// source. The DevKit and Daz1 encoders exist from the start, while the Brisa encoder is built per
// test because its output index varies.
class AudioEncoderTest : public testing::Test
{
protected:
    AudioEncoderTest()
    {
        bus.Attach(sc_ucPortEndpoint, endpointModel);
        bus.Attach(sc_ucFpga, fpgaModel);
    }

    // Builds the Brisa encoder for one output and destroys the one made before, so a reference
    // from an earlier call must not be used afterwards. Register contents live in the models and
    // survive the change.
    XDevEncoderAudioFpgaBrisaOut& MakeBrisa(unsigned int outputIndex)
    {
        brisa.reset(new XDevEncoderAudioFpgaBrisaOut(services, sc_uiBase, sc_ucPortEndpoint, i2c, sc_uiClockBase,
                                                     sc_ucFpga, i2c, outputIndex));
        return *brisa;
    }

    // The member order matters: services point to the core, the core to the OS services, and the
    // encoders take the services and the I2C access. Members are built from top to bottom and
    // destroyed in reverse, so each one must stay below what it refers to.
    SimClock clock;
    OsServices os;
    XServicesCore core{nullptr, &os, nullptr, nullptr, nullptr, nullptr};
    XServices services{&core, nullptr, nullptr, nullptr};
    SimI2cBus bus;
    SimI2c i2c{bus};
    SimBoardFpga endpointModel;
    SimBoardFpga fpgaModel;
    SimFpgaAudioOutput out{endpointModel, sc_uiBase};
    SimFpgaAudioClockSource clockSource{fpgaModel, sc_uiClockBase};
    std::vector<std::string> log; // the next encoder's calls
    XDevEncoderAudioFpgaDevKit devKit{services, sc_uiBase, sc_ucPortEndpoint, i2c};
    XDevEncoderAudioFpgaDaz1 daz1{services, sc_uiBase, sc_ucPortEndpoint, i2c};
    std::unique_ptr<XDevEncoderAudioFpgaBrisaOut> brisa;
};

// One format code with the clock DevKit and Daz1 must report. For 0x1108, 32000 x 8192 / 3 =
// 87381333.3, which is cut to 87381333.
struct SRate
{
    unsigned int m_uiFormat;
    unsigned int m_uiClockHz; // rate x 8192 / 3, rounded down
};
// The ten formats in the order of the encoders' own list, ending with 0x1111 at index 9. For that
// row 768000 x 8192 = 6291456000 does not fit in 32 bits although the quotient 2097152000 does, so
// it also catches a product formed in 32-bit arithmetic.
const SRate sc_aoListed[] = {
    {0x1106, 60211200},  {0x1107, 65536000},  {0x1108, 87381333},  {0x1109, 120422400},  {0x110A, 131072000},
    {0x110C, 240844800}, {0x110D, 262144000}, {0x110E, 481689600}, {0x110F, 524288000}, {0x1111, 2097152000},
};


TEST_F(AudioEncoderTest, ClockOfEveryListedFormat)
{
    // The Brisa output reports 98304000 for every listed format, whatever its rate, whereas the
    // other two scale the clock with the sample rate.
    XDevEncoderAudioFpgaBrisaOut& brisaOut = MakeBrisa(0);
    for (const SRate& row : sc_aoListed)
    {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << row.m_uiFormat);
        // hz is cleared before each call, so a result left over from the previous encoder cannot
        // pass for a new one.
        unsigned int hz = 0;
        EXPECT_EQ(LStatus_OK, devKit.GetClockFreq(Format(row.m_uiFormat), hz));
        EXPECT_EQ(row.m_uiClockHz, hz);
        hz = 0;
        EXPECT_EQ(LStatus_OK, daz1.GetClockFreq(Format(row.m_uiFormat), hz));
        EXPECT_EQ(row.m_uiClockHz, hz);
        hz = 0;
        EXPECT_EQ(LStatus_OK, brisaOut.GetClockFreq(Format(row.m_uiFormat), hz));
        EXPECT_EQ(98304000u, hz);
    }
    // The 5 is a marker: a refused format must leave the caller's variable untouched.
    unsigned int hz = 5;
    EXPECT_EQ(LStatus_INVALID_PARAM, devKit.GetClockFreq(Format(0x110B), hz)); // 64000 Hz: not listed
    EXPECT_EQ(LStatus_INVALID_PARAM, brisaOut.GetClockFreq(Format(0x110B), hz));
    EXPECT_EQ(5u, hz);
}

// The two rows differ only in the rate nibbles. The low nibble of byte 3 is 2 for 48000 Hz and 0
// for 44100 Hz, and the high nibble of byte 4 is its complement: 2 gives 0xD and 0 gives 0xF.
TEST_F(AudioEncoderTest, ChannelStatusBytes)
{
    struct SCase
    {
        unsigned int m_uiFormat;
        std::vector<uint8_t> m_aucBytes;
    };
    const SCase cases[] = {
        {0x110A, {0x04, 0x00, 0x00, 0x02, 0xD2}},
        {0x1109, {0x04, 0x00, 0x00, 0x00, 0xF2}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.m_uiFormat);
        out.ClearLog();
        EXPECT_EQ(LStatus_OK, devKit.SetChannelStatus(Format(c.m_uiFormat)));
        // The bytes are expected as five single writes at offsets 32 to 36, in ascending order.
        // Comparing the whole log also fails on any extra write.
        std::vector<SSimFpgaAudioWrite> expected;
        for (uint32_t i = 0; i < 5; ++i)
            expected.push_back({32 + i, c.m_aucBytes[i]});
        EXPECT_EQ(expected, out.GetWrites());
    }
    // 768000 Hz has no original-rate code: nothing written.
    out.ClearLog();
    EXPECT_EQ(LStatus_FAIL, devKit.SetChannelStatus(Format(0x1111)));
    EXPECT_TRUE(out.GetWrites().empty());
}

// The chosen source is the sample rate times the divider: 22050 x 16 = 352800, 32000 x 8 = 256000,
// 192000 x 2 = 384000. At 768000 Hz the rate is already above all three sources, so the format is
// refused and both results stay None.
TEST_F(AudioEncoderTest, BrisaClockSourceAndDividerBySampleRate)
{
    struct SCase
    {
        unsigned int m_uiFormat;
        LStatus m_eStatus;
        XDevEncoderAudioFpgaBrisaOut::ClkSrc m_eSource;
        XDevEncoderAudioFpgaBrisaOut::ClkDiv m_eDivider;
    };
    using B = XDevEncoderAudioFpgaBrisaOut;
    const SCase cases[] = {
        {0x1106, LStatus_OK, B::eClkSrc352800, B::eClkDiv16}, {0x1107, LStatus_OK, B::eClkSrc384000, B::eClkDiv16},
        {0x1108, LStatus_OK, B::eClkSrc256000, B::eClkDiv8},  {0x1109, LStatus_OK, B::eClkSrc352800, B::eClkDiv8},
        {0x110A, LStatus_OK, B::eClkSrc384000, B::eClkDiv8},  {0x110C, LStatus_OK, B::eClkSrc352800, B::eClkDiv4},
        {0x110D, LStatus_OK, B::eClkSrc384000, B::eClkDiv4},  {0x110E, LStatus_OK, B::eClkSrc352800, B::eClkDiv2},
        {0x110F, LStatus_OK, B::eClkSrc384000, B::eClkDiv2},  {0x1111, LStatus_INVALID_PARAM, B::eClkSrcNone,
                                                               B::eClkDivNone},
        {0x0000, LStatus_INVALID_PARAM, B::eClkSrcNone, B::eClkDivNone},
    };
    XDevEncoderAudioFpgaBrisaOut& encoder = MakeBrisa(0);
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.m_uiFormat);
        B::ClkSrc source = B::eClkSrcNone;
        B::ClkDiv divider = B::eClkDivNone;
        EXPECT_EQ(c.m_eStatus, encoder.FindAudioClock(Format(c.m_uiFormat), source, divider));
        EXPECT_EQ(c.m_eSource, source);
        EXPECT_EQ(c.m_eDivider, divider);
    }
    // The enumerator is a register code and not the ratio: dividing by 8 is coded as 3. The enable
    // test below relies on such codes in the control byte.
    EXPECT_EQ(static_cast<uint32_t>(B::eClkDiv8), 3u);
}

// Each row gives both registers before and after an enable. Outputs 0 and 2 use bits 0-1 of the
// source register, outputs 1 and 3 use bits 2-3, and the other bits must survive. In the control
// byte the upper nibble takes the divider code and bit 0 enables: 0x0E becomes 0x0E | 3 << 4 | 1 =
// 0x3F.
TEST_F(AudioEncoderTest, BrisaEnableSetsItsOutputsSourceBitsAndTheDivider)
{
    struct SCase
    {
        unsigned int m_uiOutput;
        unsigned int m_uiFormat;
        uint8_t m_ucSourceBefore;
        uint8_t m_ucSourceAfter;
        uint8_t m_ucControlBefore;
        uint8_t m_ucControlAfter;
    };
    const SCase cases[] = {
        {1, 0x110A, 0x0F, 0x03, 0x0E, 0x3F}, // bits 2-3 = 0, divider 3
        {2, 0x1109, 0x0C, 0x0E, 0xF0, 0x31}, // bits 0-1 = 2, divider 3, old divider replaced
        {0, 0x110D, 0x0F, 0x0C, 0x00, 0x01}, // bits 0-1 = 0, divider 0
        {3, 0x110E, 0x00, 0x08, 0x00, 0x21}, // bits 2-3 = 2, divider 2
        {4, 0x1108, 0x5A, 0x5A, 0x00, 0x31}, // no bits for output 4: written back as read
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "output " << c.m_uiOutput << " format 0x" << std::hex << c.m_uiFormat);
        XDevEncoderAudioFpgaBrisaOut& encoder = MakeBrisa(c.m_uiOutput);
        // The starting values go in before the logs are cleared, so that the logs hold just what
        // EnableAudio does.
        clockSource.SetClockSource(c.m_ucSourceBefore);
        out.Set(SimFpgaAudioOutput::sc_uiControl, c.m_ucControlBefore);
        out.ClearLog();
        clockSource.ClearLog();
        EXPECT_EQ(LStatus_OK, encoder.EnableAudio(sc_eHdmiAudio, Format(c.m_uiFormat)));
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucSourceAfter}, clockSource.GetWritesAt(0x40));
        EXPECT_EQ(std::vector<uint8_t>{c.m_ucControlAfter}, out.GetWritesAt(SimFpgaAudioOutput::sc_uiControl));
        EXPECT_EQ(6u, out.GetWrites().size()); // the channel status, then the control byte
        // The control byte has to come last, so the enable bit goes up only once the five
        // channel-status bytes are in place.
        EXPECT_EQ(SimFpgaAudioOutput::sc_uiControl, out.GetWrites().back().m_uiOffset);
    }
}

TEST_F(AudioEncoderTest, EnableOfAFormatWithoutChannelStatusLeavesTheControl)
{
    XDevEncoderAudioFpgaBrisaOut& encoder = MakeBrisa(1);
    out.Set(SimFpgaAudioOutput::sc_uiControl, 0x00);
    EXPECT_EQ(LStatus_FAIL, devKit.EnableAudio(sc_eHdmiAudio, Format(0x1111)));
    // FindAudioClock answers LStatus_INVALID_PARAM for 0x1111, so LStatus_FAIL here shows that the
    // channel status is tried first and ends the call before a clock source is chosen.
    EXPECT_EQ(LStatus_FAIL, encoder.EnableAudio(sc_eHdmiAudio, Format(0x1111)));
    EXPECT_TRUE(out.GetWrites().empty());
    EXPECT_TRUE(clockSource.GetWrites().empty());
    // A refused signal type or format: -2 before any access.
    EXPECT_EQ(LStatus_INVALID_PARAM, devKit.EnableAudio(sc_eAnalogAudio, Format(0x110A)));
    EXPECT_EQ(LStatus_INVALID_PARAM, devKit.EnableAudio(sc_eHdmiAudio, Format(0x110B)));
    EXPECT_TRUE(out.GetWrites().empty());
}

// Brisa clears the enable bit and the divider nibble, so 0x3F becomes 0x0E; DevKit clears bit 0
// alone and gets 0x3E. With bit 0 already clear, as in 0x30, neither writes the control byte, yet
// Brisa still resets its source bits and disables the next encoder.
TEST_F(AudioEncoderTest, DisableWritesOnlyAnEnabledControlAndResetsTheSource)
{
    struct SCase
    {
        uint8_t m_ucControl;
        std::vector<uint8_t> m_aucBrisaWritten;
        std::vector<uint8_t> m_aucDevKitWritten;
    };
    const SCase cases[] = {
        {0x31, {0x00}, {0x30}},
        {0x30, {}, {}},
        {0x3F, {0x0E}, {0x3E}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.m_ucControl));
        XDevEncoderAudioFpgaBrisaOut& encoder = MakeBrisa(1);
        StubNextAudio next(log);
        next.m_eDisable = LStatus_NOT_OPTIMAL; // a positive answer counts as 0
        encoder.SetNextEncoder(&next);
        clockSource.SetClockSource(0x0E);
        out.Set(SimFpgaAudioOutput::sc_uiControl, c.m_ucControl);
        out.ClearLog();
        clockSource.ClearLog();
        log.clear();
        EXPECT_EQ(LStatus_OK, encoder.DisableAudio());
        EXPECT_EQ(c.m_aucBrisaWritten, out.GetWritesAt(SimFpgaAudioOutput::sc_uiControl));
        EXPECT_EQ(std::vector<uint8_t>{0x02}, clockSource.GetWritesAt(0x40)); // bits 2-3 back to 0
        EXPECT_EQ(std::vector<std::string>{"next DisableAudio"}, log);

        // Both encoders work on the same control register, so the value Brisa changed is put back
        // before DevKit is tried.
        out.Set(SimFpgaAudioOutput::sc_uiControl, c.m_ucControl);
        out.ClearLog();
        EXPECT_EQ(LStatus_OK, devKit.DisableAudio());
        EXPECT_EQ(c.m_aucDevKitWritten, out.GetWritesAt(SimFpgaAudioOutput::sc_uiControl));
    }
}

// The order of a Brisa disable is control byte, clock source, next encoder. While the audio block
// does not answer, the first step fails and the other two must not run.
TEST_F(AudioEncoderTest, DisableFailuresEndTheSequence)
{
    XDevEncoderAudioFpgaBrisaOut& encoder = MakeBrisa(0);
    StubNextAudio next(log);
    encoder.SetNextEncoder(&next);
    endpointModel.SetAbsent(true);
    LStatus status = LStatus_OK;
    const std::string outText = Captured([&] { status = encoder.DisableAudio(); });
    endpointModel.SetAbsent(false);
    EXPECT_LT(status, 0);
    EXPECT_NE(std::string::npos, outText.find("Assertion failed"));
    EXPECT_TRUE(clockSource.GetWrites().empty());
    EXPECT_TRUE(log.empty());

    // With the device answering again the call gets as far as the next encoder, whose negative
    // status is returned as it is.
    next.m_eDisable = LStatus_TIMEOUT;
    EXPECT_EQ(LStatus_TIMEOUT, encoder.DisableAudio());
}

TEST_F(AudioEncoderTest, ChainValidatesAndEnablesTheNextEncoderFirst)
{
    // Without a next encoder: the own lists.
    EXPECT_EQ(0, devKit.ValidateAudioSignalType(sc_eAnalogAudio));
    EXPECT_EQ(1, devKit.ValidateAudioSignalType(sc_eHdmiAudio));
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_NO_MORE_DATA, devKit.EnumSupportedAudioFormat(10, format));
    EXPECT_EQ(LStatus_OK, devKit.EnumSupportedAudioFormat(9, format));
    EXPECT_EQ(Format(0x1111), format);
    EXPECT_EQ(sc_eHdmiAudio, devKit.GetDefaultAudioSignalType());
    EXPECT_EQ(LStatus_OK, devKit.ValidateAudio(sc_eHdmiAudio, Format(0x110A)));
    EXPECT_EQ(LStatus_INVALID_PARAM, devKit.ValidateAudio(sc_eAnalogAudio, Format(0x110A)));

    // With one: its signal types and formats alone, the formats of both.
    StubNextAudio next(log);
    devKit.SetNextEncoder(&next);
    // Attaching a next encoder reverses both answers: analog, refused above, is now accepted and
    // HDMI is refused.
    EXPECT_EQ(1, devKit.ValidateAudioSignalType(sc_eAnalogAudio));
    EXPECT_EQ(0, devKit.ValidateAudioSignalType(sc_eHdmiAudio));
    EXPECT_EQ(sc_eAnalogAudio, devKit.GetDefaultAudioSignalType());
    EXPECT_EQ(1, devKit.ValidateAudioFormat(Format(0x110A)));
    EXPECT_EQ(0, devKit.ValidateAudioFormat(Format(0x1108))); // the next one refuses it
    // The enumeration now runs over the stub's two formats, so index 2 is already past the end.
    EXPECT_EQ(LStatus_NO_MORE_DATA, devKit.EnumSupportedAudioFormat(2, format));
    EXPECT_EQ(LStatus_NOT_OPTIMAL, devKit.ValidateAudio(sc_eAnalogAudio, Format(0x110A)));
    unsigned int hz = 0;
    EXPECT_EQ(LStatus_INVALID_PARAM, devKit.GetClockFreq(Format(0x1108), hz));

    // The next encoder is enabled before the FPGA's path; its failure stops there.
    out.Set(SimFpgaAudioOutput::sc_uiControl, 0x40);
    next.m_eEnable = LStatus_TIMEOUT;
    // The stub still validates with a positive status here, which does not stop the enable; its
    // LStatus_TIMEOUT from EnableAudio does, before any FPGA write.
    EXPECT_EQ(LStatus_TIMEOUT, devKit.EnableAudio(sc_eAnalogAudio, Format(0x110A)));
    EXPECT_TRUE(out.GetWrites().empty());
    next.m_eEnable = LStatus_OK;
    next.m_eValidate = LStatus_FAIL;
    EXPECT_EQ(LStatus_FAIL, devKit.EnableAudio(sc_eAnalogAudio, Format(0x110A)));
    next.m_eValidate = LStatus_OK;
    EXPECT_EQ(LStatus_OK, devKit.EnableAudio(sc_eAnalogAudio, Format(0x110A)));
    // DevKit has no divider to set: it raises bit 0 and keeps the rest, so 0x40 becomes 0x41.
    EXPECT_EQ(std::vector<uint8_t>{0x41}, out.GetWritesAt(SimFpgaAudioOutput::sc_uiControl));
    // Three enables were tried but two reached the stub, since the one with a failed validation
    // ended before calling it.
    EXPECT_EQ((std::vector<std::string>{"next EnableAudio", "next EnableAudio"}), log);
    EXPECT_EQ(LStatus_OK, devKit.Reset(1));
}

TEST_F(AudioEncoderTest, ClockSourceWithoutAChoiceMakesNoAccess)
{
    XDevEncoderAudioFpgaBrisaOut& encoder = MakeBrisa(1);
    EXPECT_EQ(LStatus_INVALID_PARAM, encoder.SetAudioClockSource(XDevEncoderAudioFpgaBrisaOut::eClkSrcNone));
    EXPECT_TRUE(clockSource.GetWrites().empty());
    // Register numbers are the base plus an offset: 0x40 for the clock source, 8 for the control
    // byte and 0x20 plus the byte index for the channel status, so byte 4 lies at 0x4024.
    EXPECT_EQ(0x4040u, encoder.GetClockSourceReg());
    EXPECT_EQ(0x4008u, encoder.GetControlReg());
    EXPECT_EQ(0x4024u, encoder.GetChannelStatusReg(4));
}

} // namespace XDevEncoderAudioFpgaTests
