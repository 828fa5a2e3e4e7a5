// The FPGA audio decoders over the FPGA's audio-input block model: the lock
// test of each member with the latched flag answered, channel status decoded
// into the detected descriptor and the 16-bit list entry, the cross-check with
// the external decoder and the diagnostics of a lock failure, the buffer-size
// rule, the start and buffer-size registers by firmware, the enable toggle
// around the engine, forwarding to the engine, the Ostrel40 converter input,
// and a detection beside enumerations on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioFpgaBoard.h"
#include "MessageCapture.h"
#include "SimAdau1978.h"
#include "SimFpgaAudioBlocks.h"
#include "SimIoPin.h"
#include "SimScriptedAudioDecoder.h"
#include "XBufferMgr.h"
#include "XDevDecoderAudioAdau1978.h"
#include "XDevDecoderAudioFpga.h"

namespace XDevDecoderAudioFpgaTests
{

// The bus address is used twice: the constructor attaches the FPGA model to the bus under it, and
// Make hands it to the decoder. Both must agree, or the decoder under test talks to nothing.
constexpr uint8_t sc_ucAudioFpga = 0x42;
constexpr uint8_t sc_ucAdc = 0x22;
// The model's audio-input block is placed at this base and each decoder is built with the same
// value, so a change here moves both sides together.
constexpr uint32_t sc_uiAudioBase = 0x4180;
constexpr uint16_t sc_usBrisaIn = 3;
constexpr uint16_t sc_usDaz1Dvo = 2;
constexpr uint16_t sc_usDaz1FpgaPort = 8;
constexpr uint16_t sc_usOstrel40 = 9;
constexpr LAudio_SignalType sc_eHdmiAudio = static_cast<LAudio_SignalType>(64);
constexpr LAudio_SignalType sc_eAnalogAudio = static_cast<LAudio_SignalType>(16);

// Channel status of a consumer linear-PCM stream.
const std::vector<uint8_t> sc_aucCs44k24 = {0x04, 0x00, 0x00, 0x00, 0xFB}; // 44100 Hz, 24-bit words
// It differs from the 44100 Hz vector only in the last two bytes. The fixture loads this one by
// default, so a test that sets no channel status gets a 48000 Hz, 16-bit source.
const std::vector<uint8_t> sc_aucCs48k16 = {0x04, 0x00, 0x00, 0x02, 0xD2}; // 48000 Hz, 16-bit words

// The values index the names table in Name, so a new member must be added at the same position in
// both, and needs its own case in Make.
enum EMember
{
    eDevKit,
    eBrisa,
    eIpKvmF0,
    eIpKvmF1,
    eDaz1,
    eOstrel40,
};

const char* Name(EMember member)
{
    static const char* const names[] = {"DevKit", "Brisa", "IpKvmF0", "IpKvmF1", "Daz1", "Ostrel40"};
    return names[member];
}

// An audio-input engine that records what the decoder hands it and answers
// from the script; the bridge and port stay untouched.
class RecordingAin : public XDevAinKv5Basic
{
public:
    // The block is kept by reference only so that Start can look at what was written to the FPGA
    // before the engine ran.
    RecordingAin(XServices& services, XDevFpga& fpga, XFpgaPortKv5& port, XDevFpgaBrg& brg, XDevFpgaBrgPort& brgPort,
                 XDevFpgaIoMngt& ioMngt, SimFpgaAudioInput& block)
        : XDevAinKv5Basic(services, fpga, port, brg, brgPort, ioMngt, nullptr, nullptr), m_roBlock(block)
    {
    }

    // The answer comes from m_eInit so that a test can make the initialisation fail, while
    // SetBuffer has a fixed answer other than LStatus_OK, which shows that the decoder passes the
    // engine's own status through.
    LStatus InitBuffer(const XBuffer* buffer) override { return Log("InitBuffer", buffer, m_eInit); }
    LStatus SetBuffer(const XBuffer* buffer) override { return Log("SetBuffer", buffer, LStatus_NO_MORE_DATA); }
    // Takes the lock itself instead of going through Log, because the snapshot, the log entry and
    // the hook belong to one step and std::mutex cannot be locked twice by one thread. The hook
    // therefore runs with the lock held and must not call back into this engine, not even GetLog,
    // or it would deadlock.
    LStatus Start() override
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        // Copied before the hook and before the decoder continues, so it holds only the control
        // writes made ahead of the engine. That is how a test proves that the enable bit was off
        // when the engine started.
        m_aucControlAtStart = m_roBlock.GetWritesAt(SimFpgaAudioInput::sc_uiControl);
        m_aoLog.push_back("Start");
        if (m_oOnStart)
            m_oOnStart();
        return m_eStart;
    }
    LStatus Stop() override { return Log("Stop", nullptr, LStatus_OK); }
    LStatus ResetCounters() override { return Log("ResetCounters", nullptr, LStatus_OK); }
    // The values 11 and 22 and the unusual status have no meaning of their own; they only have to
    // differ from the zeros and the LStatus_OK a caller starts with, so that forwarding is
    // visible.
    LStatus GetCounters(uint64_t& counter, uint64_t& timeStamp) override
    {
        counter = 11;
        timeStamp = 22;
        return Log("GetCounters", nullptr, LStatus_NOT_OPTIMAL);
    }
    LStatus GetBufferCounterLUID(uint64_t& luid) override
    {
        luid = 33;
        return Log("GetBufferCounterLUID", nullptr, LStatus_OK);
    }

    // Returns a copy made under the lock, so the caller can compare it while other calls go on
    // being logged.
    std::vector<std::string> GetLog()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        return m_aoLog;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_aoLog.clear();
    }

    // The scripted answers and the hook outlive a call to Make, because the fixture creates one
    // engine per test and ClearLog empties only the log. A test that loops over cases must set
    // them back itself.
    LStatus m_eInit = LStatus_OK;
    LStatus m_eStart = LStatus_OK;
    // Runs inside Start (the FPGA stopping to answer once the engine runs, say).
    std::function<void()> m_oOnStart;
    const XBuffer* m_poLastBuffer = nullptr;
    // The control bytes written before the engine started.
    std::vector<uint8_t> m_aucControlAtStart;

private:
    // Records the call and returns the given answer, which lets the overrides be single
    // expressions. A null buffer leaves m_poLastBuffer alone, so calls without a buffer do not
    // wipe the last one seen.
    LStatus Log(const char* call, const XBuffer* buffer, LStatus answer)
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_aoLog.push_back(call);
        if (buffer != nullptr)
            m_poLastBuffer = buffer;
        return answer;
    }

    SimFpgaAudioInput& m_roBlock;
    std::mutex m_oLock;
    std::vector<std::string> m_aoLog;
};

// The result of one DetectAudioSource call with both of its output flags, so a test can check the
// three together.
struct SDetection
{
    LStatus m_eStatus;
    int m_iCapturable;
    int m_iDetected;
};

// The audio FPGA (its own model on the board's bus, with the audio-input
// block), the recording engine and the decoder under test.
class AudioDecoderTest : public AudioFpgaBoard
{
protected:
    // Sets up a source that can be captured without further work: lock and channel status valid
    // (0x12), and 48000 Hz, 16-bit channel status. No external decoder is attached to the decoder
    // yet; tests that want one call AddExternalDecoder after Make.
    AudioDecoderTest() : block(audioFpgaModel, sc_uiAudioBase), external(services)
    {
        bus.Attach(sc_ucAudioFpga, audioFpgaModel);
        // Interrupt handling is off while the engine is built and entered into ains, so that no
        // interrupt can meet a half-built engine or a list that is being changed.
        irqMgr.Disable();
        engine = new RecordingAin(services, *fpga, port, *brg, *brgPort, ioMngt, block);
        // The plain pointer stays in engine beside this entry, since the tests need the recording
        // type and not just its base class.
        ains.emplace_back(engine);
        irqMgr.Enable();
        external.AddSupportedAudioSignalType(sc_eHdmiAudio);
        // Bit 1 is the signal lock and bit 4 the channel-status-valid bit, as the cases of
        // LockTestOfEachMember show, so 0x12 sets both. The latched flag, 0x20, is clear.
        block.SetStatus({0x12});
        block.SetChannelStatus(sc_aucCs48k16);
        // Gives one buffer of 32768 bytes at 0x200000 and one of 256 bytes at 0x400000: the
        // largest and the smallest size the buffer-size rule accepts.
        for (unsigned int i = 0; i < 2; ++i)
            audioBuffers[i].reset(XBufferMgr::CreateLinearBuffer(0x200000ull * (i + 1), i == 0 ? 32768 : 256, nullptr,
                                                                 nullptr));
    }
    // The decoder was built with references to the engine and the FPGA object, so it goes before
    // anything else of the fixture is torn down.
    ~AudioDecoderTest() override { decoder.reset(); }

    // Replaces the FPGA object by one with the given identity. The identity is set on the model
    // first, so that the new object finds it from its construction on. The old decoder is dropped
    // before the FPGA it refers to is replaced.
    XDevFpga& MakeAudioFpga(uint16_t kind, unsigned int firmware)
    {
        audioFpgaModel.SetIdentity(kind, firmware, 0x20508);
        // The output of building the FPGA object is swallowed to keep the test log short.
        // Googletest allows one stdout capture at a time, so this must not be called while another
        // capture is open.
        testing::internal::CaptureStdout();
        decoder.reset();
        audioFpga.reset(new XDevFpga(hmcBoard.core, *hmc, i2c, sc_ucAudioFpga, nullptr, nullptr, "AudioFpga"));
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(audioFpga->IsValid());
        return *audioFpga;
    }

    // The member over an FPGA of that kind and firmware.
    XDevDecoderAudioFpga& Make(EMember member, uint16_t kind = sc_usBrisaIn, unsigned int firmware = 0x010F00,
                               int converterInput = 0)
    {
        // Building the FPGA destroys the previous decoder, so a reference from an earlier Make is
        // dead from here on. The external decoder is not carried over to the new one either.
        XDevFpga& f = MakeAudioFpga(kind, firmware);
        switch (member)
        {
        case eDevKit:
            decoder.reset(new XDevDecoderAudioFpgaDevKit(services, f, sc_uiAudioBase, sc_ucAudioFpga, i2c, *engine));
            break;
        case eBrisa:
            decoder.reset(new XDevDecoderAudioFpgaBrisa(services, f, sc_uiAudioBase, sc_ucAudioFpga, i2c, *engine));
            break;
        case eIpKvmF0:
            decoder.reset(new XDevDecoderAudioFpgaIpKvmF0(services, f, sc_uiAudioBase, sc_ucAudioFpga, i2c, *engine));
            break;
        case eIpKvmF1:
            decoder.reset(new XDevDecoderAudioFpgaIpKvmF1(services, f, sc_uiAudioBase, sc_ucAudioFpga, i2c, *engine));
            break;
        case eDaz1:
            decoder.reset(new XDevDecoderAudioFpgaDaz1(services, f, sc_uiAudioBase, sc_ucAudioFpga, i2c, *engine));
            break;
        case eOstrel40:
            // Only this member takes the converter input; for the others the argument has no
            // effect.
            decoder.reset(new XDevDecoderAudioFpgaOstrel40(services, f, sc_uiAudioBase, sc_ucAudioFpga, i2c, *engine,
                                                           converterInput));
            break;
        }
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(decoder->IsValid());
        // Whatever was logged up to here is dropped, so a test sees only its own accesses. The log
        // of the external decoder is not cleared, nor is anything scripted on the block, the
        // engine or the external decoder.
        block.ClearLog();
        engine->ClearLog();
        return *decoder;
    }

    // Both flags start at -5, a value no detection reports, so an output that was not written
    // stays recognisable. The professional-format case relies on this: it expects LStatus_FAIL
    // with both still at -5.
    SDetection Detect()
    {
        SDetection result = {LStatus_OK, -5, -5};
        result.m_eStatus = decoder->DetectAudioSource(result.m_iCapturable, result.m_iDetected);
        return result;
    }

    // Collects the list by asking for index 0, 1, 2 and so on until the status is not LStatus_OK.
    // It uses GetSupportedAudioFormat because EnumSupportedAudioFormat would start a detection on
    // an empty list and so change what is being looked at.
    std::vector<LAudioFormat> Formats()
    {
        std::vector<LAudioFormat> formats;
        LAudioFormat format = LAudioFormat_Invalid;
        for (unsigned int i = 0; decoder->GetSupportedAudioFormat(i, format) == LStatus_OK; ++i)
            formats.push_back(format);
        return formats;
    }

    // The order of these members matters: block is built on audioFpgaModel and must come after it,
    // and decoder stands last because it refers to the objects above.
    SimBoardFpga audioFpgaModel;
    SimFpgaAudioInput block;
    SimScriptedAudioDecoder external;
    RecordingAin* engine = nullptr;
    std::unique_ptr<XDevFpga> audioFpga;
    std::unique_ptr<XBuffer> audioBuffers[2];
    std::unique_ptr<XDevDecoderAudioFpga> decoder;
};

// Builds the descriptor a detection is expected to give. Everything starts at zero and only the
// PCM fields are filled, which the tests need because they compare the whole structure with
// memcmp, fields not named here included.
tagLAudioFormat_Descriptor Stereo(LAudioFormat format, uint32_t rate, uint32_t size, uint32_t channels = 2)
{
    tagLAudioFormat_Descriptor descriptor = {};
    descriptor.eAudioFormat = format;
    descriptor.uiIsPcm = 1;
    descriptor.uiSampleRate = rate;
    descriptor.uiSampleSize = size;
    descriptor.uiNumberOfChannel = channels;
    descriptor.uiNumberOfPlan = 1;
    return descriptor;
}


TEST_F(AudioDecoderTest, LockTestOfEachMember)
{
    struct SCase
    {
        const char* m_pszName;
        EMember m_eMember;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        // The values successive status reads return. The last one repeats, so {0x32} answers all
        // 20 attempts with the flag set, while {0x32, 0x12} has it set on the first read only.
        std::vector<uint8_t> m_aucStatus;
        bool m_bLocked;
        int m_iStatusReads;
        std::vector<uint8_t> m_aucWrittenBack;
    };
    // With the flag stuck, each of the 20 attempts reads 0x32 and writes the same value back to
    // clear it, which makes 20 equal writes.
    const std::vector<uint8_t> twenty32(20, 0x32);
    // With the latched flag set, an attempt fails even if lock and valid are set too: {0x32, 0x12}
    // writes 0x32 back, reads again and locks on the second read. Daz1 needs the valid bit and
    // answers the flag only on the FPGA port from firmware 0x126 on; at 0x125, or on the other
    // kind, bit 1 alone decides, so 0x32 locks at once with nothing written.
    const SCase cases[] = {
        {"latched flag: written back, attempt fails", eDevKit, sc_usBrisaIn, 0x010F00, {0x32}, false, 20, twenty32},
        {"latched, answered, then locked", eDevKit, sc_usBrisaIn, 0x010F00, {0x32, 0x12}, true, 2, {0x32}},
        {"locked and valid", eDevKit, sc_usBrisaIn, 0x010F00, {0x12}, true, 1, {}},
        {"bit 0 is not looked at", eDevKit, sc_usBrisaIn, 0x010F00, {0x13}, true, 1, {}},
        {"locked without valid channel status", eDevKit, sc_usBrisaIn, 0x010F00, {0x02}, false, 20, {}},
        {"the Brisa input as the DevKit", eBrisa, sc_usBrisaIn, 0x010F00, {0x02}, false, 20, {}},
        {"Daz1 port firmware 0x126: valid bit needed", eDaz1, sc_usDaz1FpgaPort, 0x000126, {0x02}, false, 20, {}},
        {"Daz1 port firmware 0x126: locked", eDaz1, sc_usDaz1FpgaPort, 0x000126, {0x12}, true, 1, {}},
        {"Daz1 port firmware 0x126: latched answered", eDaz1, sc_usDaz1FpgaPort, 0x000126, {0x32, 0x12}, true, 2,
         {0x32}},
        {"Daz1 port firmware 0x125: signal lock alone", eDaz1, sc_usDaz1FpgaPort, 0x000125, {0x02}, true, 1, {}},
        {"Daz1 port firmware 0x125: flag not answered", eDaz1, sc_usDaz1FpgaPort, 0x000125, {0x32}, true, 1, {}},
        {"Daz1 off the FPGA port: signal lock alone", eDaz1, sc_usDaz1Dvo, 0x000200, {0x02}, true, 1, {}},
        {"Daz1: no signal lock", eDaz1, sc_usDaz1Dvo, 0x000200, {0x10}, false, 20, {}},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        Make(c.m_eMember, c.m_usKind, c.m_uiFirmware);
        block.SetStatus(c.m_aucStatus);
        SDetection result = {};
        // The cases that never lock print diagnostics, so the output is captured for every case.
        Captured([&] { result = Detect(); });
        EXPECT_EQ(LStatus_OK, result.m_eStatus);
        // Without an external decoder the source counts as detected even when the FPGA finds no
        // lock; only the capturable flag tells the two apart.
        EXPECT_EQ(1, result.m_iDetected);
        EXPECT_EQ(c.m_bLocked ? 1 : 0, result.m_iCapturable);
        EXPECT_EQ(c.m_iStatusReads, block.GetStatusReads());
        EXPECT_EQ(c.m_aucWrittenBack, block.GetWritesAt(SimFpgaAudioInput::sc_uiStatus));
        // The five channel status bytes are read after a successful lock test and not at all after
        // a failed one.
        EXPECT_EQ(c.m_bLocked ? 5 : 0, block.GetChannelStatusReads());
        block.SetStatus({0x12});
        block.ClearLog();
    }
}

TEST_F(AudioDecoderTest, ChannelStatusGivesTheDescriptorAndTheSixteenBitEntry)
{
    Make(eDevKit);
    external.SetDetected(1, 1);
    // The external decoder reports the same 24-bit stream as the channel status, yet the list
    // entry expected below is the 16-bit format of that rate: the word length shows in the
    // descriptor but not in the list.
    external.SetDescriptor(Stereo(LAudioFormat_Pcm_2Ch_24Bit_44100Hz, 44100, 24));
    decoder->AddExternalDecoder(&external);
    block.SetChannelStatus(sc_aucCs44k24);

    const SDetection result = Detect();
    EXPECT_EQ(LStatus_OK, result.m_eStatus);
    EXPECT_EQ(1, result.m_iCapturable);
    EXPECT_EQ(1, result.m_iDetected);
    EXPECT_EQ(std::vector<LAudioFormat>{LAudioFormat_Pcm_2Ch_16Bit_44100Hz}, Formats());
    // The input stays enabled after the detection.
    EXPECT_EQ(std::vector<uint8_t>{0x01}, block.GetWritesAt(SimFpgaAudioInput::sc_uiControl));
    EXPECT_EQ(1, decoder->GetInputEnabled());

    // Without external decoder the descriptor is the decoder's own: 2 channels.
    decoder.reset();
    // A new decoder has no external decoder attached, so the channel count can no longer come from
    // there and the decoder fills in 2 by itself.
    Make(eDevKit);
    block.SetChannelStatus(sc_aucCs44k24);
    ASSERT_EQ(LStatus_OK, Detect().m_eStatus);
    tagLAudioFormat_Descriptor descriptor = {};
    EXPECT_EQ(LStatus_OK, decoder->GetDetectedAudioParameters(descriptor));
    const tagLAudioFormat_Descriptor expected = Stereo(LAudioFormat_Pcm_2Ch_24Bit_44100Hz, 44100, 24);
    EXPECT_EQ(0, std::memcmp(&expected, &descriptor, sizeof(descriptor)));
    EXPECT_EQ(std::vector<LAudioFormat>{LAudioFormat_Pcm_2Ch_16Bit_44100Hz}, Formats());
}

TEST_F(AudioDecoderTest, ChannelCountComesFromTheExternalDecoder)
{
    Make(eBrisa);
    external.SetDetected(1, 1);
    // Rate and sample size equal the block's default channel status, so the six channels are the
    // one thing that could not have come from the FPGA side.
    external.SetDescriptor(Stereo(LAudioFormat_Pcm_6Ch_16Bit_48000Hz, 48000, 16, 6));
    decoder->AddExternalDecoder(&external);
    ASSERT_EQ(LStatus_OK, Detect().m_eStatus);
    EXPECT_EQ(std::vector<LAudioFormat>{LAudioFormat_Pcm_6Ch_16Bit_48000Hz}, Formats());
    // With an external decoder its parameters are the answer.
    tagLAudioFormat_Descriptor descriptor = {};
    EXPECT_EQ(LStatus_OK, decoder->GetDetectedAudioParameters(descriptor));
    EXPECT_EQ(6u, descriptor.uiNumberOfChannel);
}

TEST_F(AudioDecoderTest, LockFailureWritesTheSixDiagnosticLines)
{
    Make(eDevKit);
    block.SetStatus({0x00});
    SDetection result = {};
    const std::string out = Captured([&] { result = Detect(); });
    EXPECT_EQ(LStatus_OK, result.m_eStatus);
    EXPECT_EQ(0, result.m_iCapturable);
    EXPECT_EQ(1, result.m_iDetected);
    // No external decoder is attached here, and the lines still say detected=1 and capturable=1
    // with parameters of 0: these are the values the decoder starts from when there is nobody to
    // ask.
    const char* const lines[] = {"ERROR : FPGA did not detect audio source, but external decoder did!\n",
                                 "FPGA: SignalLocked=0, ChannelStatusValid=0\n",
                                 "External decoder : detected=1, capturable=1\n",
                                 "External decoder : sampling rate = 0\n",
                                 "External decoder : number of channels = 0\n",
                                 "External decoder : sample size = 0\n"};
    size_t at = 0;
    for (const char* line : lines)
    {
        SCOPED_TRACE(line);
        const size_t found = out.find(line, at);
        ASSERT_NE(std::string::npos, found) << out;
        // Each search starts behind the previous hit, so the lines must appear in this order,
        // though other output may stand between them.
        at = found + 1;
    }
    EXPECT_EQ(20, block.GetStatusReads());
    EXPECT_TRUE(Formats().empty());
    EXPECT_EQ(0, block.GetChannelStatusReads());

    // The bits of the last status read are shown.
    block.SetStatus({0x10});
    const std::string second = Captured([&] { result = Detect(); });
    EXPECT_NE(std::string::npos, second.find("FPGA: SignalLocked=0, ChannelStatusValid=1\n"));
}

// The external decoder is asked first, and unless it reports both flags the FPGA is left alone.
// The answer is then 0 for both, even in case {0, 1} where the external decoder did detect
// something.
TEST_F(AudioDecoderTest, ExternalDecoderWithoutCapturableSourceStopsBeforeTheFpga)
{
    struct SCase
    {
        int m_iCapturable;
        int m_iDetected;
    };
    const SCase cases[] = {{0, 1}, {1, 0}, {0, 0}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "external capturable " << c.m_iCapturable << " detected " << c.m_iDetected);
        Make(eDevKit);
        decoder->AddExternalDecoder(&external);
        // A previous detection's entry goes.
        external.SetDetected(1, 1);
        ASSERT_EQ(LStatus_OK, Detect().m_eStatus);
        ASSERT_EQ(1u, Formats().size());
        block.ClearLog();
        // Taken as a baseline after the good detection, so the later comparison shows that the
        // second detection read no status at all.
        const int reads = block.GetStatusReads();
        external.SetDetected(c.m_iCapturable, c.m_iDetected);
        const SDetection result = Detect();
        EXPECT_EQ(LStatus_OK, result.m_eStatus);
        EXPECT_EQ(0, result.m_iCapturable);
        EXPECT_EQ(0, result.m_iDetected);
        EXPECT_TRUE(Formats().empty());
        EXPECT_EQ(reads, block.GetStatusReads());
        EXPECT_TRUE(block.GetWrites().empty());
    }
}

TEST_F(AudioDecoderTest, ChannelStatusThatGivesNoCapturableFormat)
{
    struct SCase
    {
        const char* m_pszName;
        std::vector<uint8_t> m_aucCs;
        LStatus m_eStatus;
        int m_iCapturable;
        int m_iDetected;
    };
    // The two bad streams fail differently. The professional one differs from the good vector in
    // bit 0 of the first byte and makes the detection itself fail, leaving the outputs unwritten.
    // The one without a rate is a detected source that cannot be captured, so the status is still
    // LStatus_OK.
    const SCase cases[] = {
        {"professional format", {0x05, 0x00, 0x00, 0x02, 0xD2}, LStatus_FAIL, -5, -5},
        {"rate not indicated", {0x04, 0x00, 0x00, 0x01, 0xD2}, LStatus_OK, 0, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.m_pszName);
        Make(eDevKit);
        ASSERT_EQ(LStatus_OK, Detect().m_eStatus); // a capturable source first
        ASSERT_EQ(1u, Formats().size());
        block.SetChannelStatus(c.m_aucCs);
        const SDetection result = Detect();
        EXPECT_EQ(c.m_eStatus, result.m_eStatus);
        EXPECT_EQ(c.m_iCapturable, result.m_iCapturable);
        EXPECT_EQ(c.m_iDetected, result.m_iDetected);
        EXPECT_TRUE(Formats().empty());
        tagLAudioFormat_Descriptor descriptor = {};
        // A value that cannot be the result, so the 0 expected below proves that the call
        // overwrote the field and that the earlier detection's 48000 is gone.
        descriptor.uiSampleRate = 7;
        EXPECT_EQ(LStatus_OK, decoder->GetDetectedAudioParameters(descriptor));
        EXPECT_EQ(0u, descriptor.uiSampleRate);
        // The block outlives Make, and the next case begins with a detection that must succeed, so
        // the good channel status has to be back by then.
        block.SetChannelStatus(sc_aucCs48k16);
    }
}

TEST_F(AudioDecoderTest, BufferSizeRuleBeforeTheList)
{
    Make(eDevKit);
    ASSERT_EQ(LStatus_OK, Detect().m_eStatus);
    struct SCase
    {
        unsigned int m_uiSize;
        bool m_bListed;
        bool m_bUnlisted;
    };
    // Accepted are multiples of 256 from 256 to 32768. 255 and 257 are no multiples, and 33024 is
    // one (129 times 256) but lies above the limit. The 44100 Hz format is refused at every size,
    // since the detection listed only 48000 Hz.
    const SCase cases[] = {{256, true, false},    {32768, true, false}, {4096, true, false}, {0, false, false},
                           {255, false, false},   {257, false, false},  {33024, false, false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "buffer " << c.m_uiSize);
        EXPECT_EQ(c.m_bListed, decoder->IsAudioFormatSupported(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, c.m_uiSize));
        EXPECT_EQ(c.m_bUnlisted, decoder->IsAudioFormatSupported(LAudioFormat_Pcm_2Ch_16Bit_44100Hz, c.m_uiSize));
    }
}

TEST_F(AudioDecoderTest, StartAndBufferSizeRegistersByFirmware)
{
    struct SCase
    {
        EMember m_eMember;
        uint16_t m_usKind;
        unsigned int m_uiFirmware;
        bool m_bWritten;
    };
    // Each pair stands directly below and at the firmware from which the two registers are
    // written: 0x010197 for the DevKit, 0x010EB3 for Brisa and both IpKvm members, 0x0001A3 for
    // Daz1. Ostrel40 writes them even at firmware 1.
    const SCase cases[] = {
        {eDevKit, sc_usBrisaIn, 0x010196, false},        {eDevKit, sc_usBrisaIn, 0x010197, true},
        {eBrisa, sc_usBrisaIn, 0x010EB2, false},         {eBrisa, sc_usBrisaIn, 0x010EB3, true},
        {eIpKvmF0, sc_usBrisaIn, 0x010EB2, false},       {eIpKvmF0, sc_usBrisaIn, 0x010EB3, true},
        {eIpKvmF1, sc_usBrisaIn, 0x010EB2, false},       {eIpKvmF1, sc_usBrisaIn, 0x010EB3, true},
        {eDaz1, sc_usDaz1FpgaPort, 0x0001A2, false},     {eDaz1, sc_usDaz1FpgaPort, 0x0001A3, true},
        {eOstrel40, sc_usOstrel40, 0x000001, true},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << Name(c.m_eMember) << " firmware 0x" << std::hex << c.m_uiFirmware);
        Make(c.m_eMember, c.m_usKind, c.m_uiFirmware);
        ASSERT_EQ(LStatus_OK, decoder->InitAudioBuffer(audioBuffers[0].get()));
        EXPECT_EQ(32768u, decoder->GetBufferSize());
        EXPECT_EQ(LStatus_OK, decoder->StartAudio());
        EXPECT_EQ(c.m_bWritten ? std::vector<uint8_t>{1} : std::vector<uint8_t>{},
                  block.GetWritesAt(SimFpgaAudioInput::sc_uiStart));
        // The register holds the size in units of 256 bytes, less one: 32768 / 256 - 1 = 127.
        EXPECT_EQ(c.m_bWritten ? std::vector<uint8_t>{127} : std::vector<uint8_t>{},
                  block.GetWritesAt(SimFpgaAudioInput::sc_uiBufferSize));
        EXPECT_EQ((std::vector<std::string>{"InitBuffer", "Start"}), engine->GetLog());
    }

    // A 256-byte buffer: 0 units past the first.
    Make(eDevKit, sc_usBrisaIn, 0x010197);
    ASSERT_EQ(LStatus_OK, decoder->InitAudioBuffer(audioBuffers[1].get()));
    EXPECT_EQ(LStatus_OK, decoder->StartAudio());
    EXPECT_EQ(std::vector<uint8_t>{0}, block.GetWritesAt(SimFpgaAudioInput::sc_uiBufferSize));
}

TEST_F(AudioDecoderTest, StartTogglesTheInputAroundTheEngineAndStopDisablesIt)
{
    Make(eDevKit, sc_usBrisaIn, 0x010197);
    decoder->AddExternalDecoder(&external);
    external.SetDetected(1, 1);
    // Bit 0, the enable bit, is clear in 0xA4 and other bits are set, so a write that loses them
    // would show.
    block.Set(SimFpgaAudioInput::sc_uiControl, 0xA4);
    ASSERT_EQ(LStatus_OK, Detect().m_eStatus); // leaves the input enabled
    ASSERT_EQ(LStatus_OK, decoder->InitAudioBuffer(audioBuffers[0].get()));
    block.ClearLog();
    external.ClearLog();

    EXPECT_EQ(LStatus_OK, decoder->StartAudio());
    // Start register, buffer size, then the enable bit off, the engine, on again;
    // the other control bits kept.
    const std::vector<SSimFpgaAudioWrite> writes = {{9, 0x01}, {12, 0x7F}, {8, 0xA4}, {8, 0xA5}};
    EXPECT_EQ(writes, block.GetWrites());
    EXPECT_EQ(std::vector<uint8_t>{0xA4}, engine->m_aucControlAtStart);
    EXPECT_EQ(std::vector<std::string>{"StartAudio"}, external.GetLog());

    block.ClearLog();
    external.ClearLog();
    engine->ClearLog();
    EXPECT_EQ(LStatus_OK, decoder->StopAudio());
    EXPECT_EQ((std::vector<SSimFpgaAudioWrite>{{8, 0xA4}}), block.GetWrites());
    EXPECT_EQ(std::vector<std::string>{"Stop"}, engine->GetLog());
    EXPECT_EQ(std::vector<std::string>{"StopAudio"}, external.GetLog());
    EXPECT_EQ(0, decoder->GetInputEnabled());
}

TEST_F(AudioDecoderTest, StartFailuresEndTheSequence)
{
    Make(eDevKit, sc_usBrisaIn, 0x010197);
    decoder->AddExternalDecoder(&external);
    // The external decoder is started first, so its failure must come back unchanged with no
    // register written and the engine not called.
    external.SetResult(SimScriptedAudioDecoder::eOpStart, LStatus_TIMEOUT);
    EXPECT_EQ(LStatus_TIMEOUT, decoder->StartAudio());
    EXPECT_TRUE(block.GetWrites().empty());
    EXPECT_TRUE(engine->GetLog().empty());

    external.ClearResult(SimScriptedAudioDecoder::eOpStart);
    engine->m_eStart = LStatus_OUT_OF_RESOURCES;
    EXPECT_EQ(LStatus_OUT_OF_RESOURCES, decoder->StartAudio());
    // No detection ran, so the input was off already and needed no write before the engine; after
    // the engine's failure the enabling write is not reached.
    EXPECT_TRUE(block.GetWritesAt(SimFpgaAudioInput::sc_uiControl).empty()); // never enabled
    EXPECT_EQ(0, decoder->GetInputEnabled());
}

// A start that fails after a step started something stops it again: the
// engine once it was started, the external decoder's audio once it was, so no
// transfer goes on into buffers the channel then takes back.
TEST_F(AudioDecoderTest, FailedStartStopsWhatItStarted)
{
    struct SCase
    {
        const char* name;
        bool absentFromStart;     // the FPGA answers nothing at all
        bool absentAfterEngine;   // the FPGA stops answering once the engine started
        LStatus engineStart;
        std::vector<std::string> engineCalls;
        std::vector<std::string> externalCalls;
    };
    // A step that itself failed is not undone, only those before it. A refused engine start
    // therefore logs no engine Stop, while a refused enable after it does. The external decoder
    // was started in each case and has to be stopped in each.
    const SCase cases[] = {
        {"start register refused", true, false, LStatus_OK, {}, {"StartAudio", "StopAudio"}},
        {"engine start refused", false, false, LStatus_OUT_OF_RESOURCES, {"Start"}, {"StartAudio", "StopAudio"}},
        {"input enable refused after the engine start", false, true, LStatus_OK, {"Start", "Stop"},
         {"StartAudio", "StopAudio"}},
    };
    for (const SCase& row : cases)
    {
        SCOPED_TRACE(row.name);
        Make(eDevKit, sc_usBrisaIn, 0x010197);
        decoder->AddExternalDecoder(&external);
        ASSERT_EQ(LStatus_OK, decoder->InitAudioBuffer(audioBuffers[0].get()));
        engine->ClearLog();
        external.ClearLog();
        engine->m_eStart = row.engineStart;
        if (row.absentAfterEngine)
            engine->m_oOnStart = [&] { audioFpgaModel.SetAbsent(true); };
        // Set only after Make and InitAudioBuffer, which need an FPGA that answers.
        audioFpgaModel.SetAbsent(row.absentFromStart);
        LStatus status = LStatus_OK;
        Captured([&] { status = decoder->StartAudio(); });
        // The model, the hook and the engine's answer are shared by all cases, so they go back to
        // normal before the next Make.
        audioFpgaModel.SetAbsent(false);
        engine->m_oOnStart = nullptr;
        engine->m_eStart = LStatus_OK;
        // Error statuses are negative. The exact value is checked only where the engine gave it.
        EXPECT_LT(status, 0);
        if (row.engineStart < 0)
        {
            EXPECT_EQ(row.engineStart, status);
        }
        EXPECT_EQ(row.engineCalls, engine->GetLog());
        EXPECT_EQ(row.externalCalls, external.GetLog());
        EXPECT_EQ(0, decoder->GetInputEnabled());
    }
}

TEST_F(AudioDecoderTest, EnableAudioInputOnlyOnAChange)
{
    Make(eDaz1, sc_usDaz1FpgaPort, 0x0001A3);
    block.Set(SimFpgaAudioInput::sc_uiControl, 0x40);
    EXPECT_EQ(LStatus_OK, decoder->EnableAudioInput(0)); // already 0: no access
    EXPECT_TRUE(block.GetWrites().empty());
    EXPECT_GE(decoder->EnableAudioInput(1), 0);
    EXPECT_EQ(std::vector<uint8_t>{0x41}, block.GetWritesAt(SimFpgaAudioInput::sc_uiControl));
    // With the FPGA absent an access would fail, so LStatus_OK proves that the decoder answered
    // from its own field, which already holds 1.
    audioFpgaModel.SetAbsent(true); // a second enable must not reach the bus
    EXPECT_EQ(LStatus_OK, decoder->EnableAudioInput(1));
    audioFpgaModel.SetAbsent(false);
    EXPECT_EQ(1u, block.GetWrites().size());

    // A refused write leaves the field as it was.
    audioFpgaModel.SetAbsent(true);
    LStatus status = LStatus_OK;
    const std::string out = Captured([&] { status = decoder->EnableAudioInput(0); });
    audioFpgaModel.SetAbsent(false);
    EXPECT_LT(status, 0);
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    // The field follows the hardware and not the request. If it had changed to 0, a later disable
    // would be taken for no change and the input would stay on.
    EXPECT_EQ(1, decoder->GetInputEnabled());
}

TEST_F(AudioDecoderTest, EngineForwardingAndInfoFrames)
{
    Make(eIpKvmF0);
    EXPECT_EQ(2u, decoder->GetMinAudioBuffers());
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder->SetAudioBuffer(audioBuffers[1].get()));
    EXPECT_EQ(audioBuffers[1].get(), engine->m_poLastBuffer);
    EXPECT_EQ(LStatus_OK, decoder->ResetAudioCounters());
    uint64_t counter = 0, time = 0, luid = 0;
    EXPECT_EQ(LStatus_NOT_OPTIMAL, decoder->GetAudioCounters(counter, time));
    EXPECT_EQ(11u, counter);
    EXPECT_EQ(22u, time);
    EXPECT_EQ(LStatus_OK, decoder->GetBufferCounterLUID(luid));
    EXPECT_EQ(33u, luid);
    engine->m_eInit = LStatus_FAIL;
    EXPECT_EQ(LStatus_FAIL, decoder->InitAudioBuffer(audioBuffers[0].get()));
    EXPECT_EQ(0u, decoder->GetBufferSize()); // kept only on success
    EXPECT_EQ((std::vector<std::string>{"SetBuffer", "ResetCounters", "GetCounters", "GetBufferCounterLUID",
                                        "InitBuffer"}),
              engine->GetLog());

    tagLAudio_InfoFrameHeader header = {};
    unsigned char data[10] = {};
    // Info frames come from the external decoder alone: without one both calls are unsupported,
    // and with one its status is passed on.
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder->ReadAudioInfoFrameHeader(header));
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder->ReadAudioInfoFrameData(sizeof(data), data));
    decoder->AddExternalDecoder(&external);
    external.SetResult(SimScriptedAudioDecoder::eOpInfoFrame, LStatus_NOT_OPTIMAL);
    EXPECT_EQ(LStatus_NOT_OPTIMAL, decoder->ReadAudioInfoFrameHeader(header));
    EXPECT_EQ(LStatus_NOT_OPTIMAL, decoder->ReadAudioInfoFrameData(sizeof(data), data));

    EXPECT_EQ(LStatus_OK, decoder->ValidateAudio(sc_eHdmiAudio));
    LStatus status = LStatus_OK;
    // A signal type other than the member's own is refused with an assertion message, which the
    // capture keeps for the check below.
    const std::string out = Captured([&] { status = decoder->ValidateAudio(sc_eAnalogAudio); });
    EXPECT_EQ(LStatus_INVALID_PARAM, status);
    EXPECT_NE(std::string::npos, out.find("Assertion failed"));
    unsigned int hz = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, decoder->GetClockFreq(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, hz));
    EXPECT_TRUE(decoder->IsSourceDetectionSupported());
}

TEST_F(AudioDecoderTest, EnumerationDetectsOnAnEmptyList)
{
    Make(eDevKit);
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, decoder->EnumSupportedAudioFormat(0, format));
    EXPECT_EQ(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, format);
    // One status read shows that the enumeration ran exactly one detection, which locked on its
    // first attempt.
    EXPECT_EQ(1, block.GetStatusReads());
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder->EnumSupportedAudioFormat(1, format));
    EXPECT_EQ(1, block.GetStatusReads()); // the list is not empty: no detection

    // A failing detection gives -4.
    Make(eDevKit);
    block.SetChannelStatus({0x05, 0x00, 0x00, 0x02, 0xD2});
    // DetectAudioSource answers LStatus_FAIL for these bytes; the enumeration reports the end of
    // the list instead.
    EXPECT_EQ(LStatus_NO_MORE_DATA, decoder->EnumSupportedAudioFormat(0, format));
}

TEST_F(AudioDecoderTest, Ostrel40ConverterInputAsksTheConverter)
{
    SimAdau1978 adcModel;
    bus.Attach(sc_ucAdc, adcModel);
    SimIoPin powerPin(hmcBoard.os, "AdcPower");
    XIoPinCtrl power(powerPin, XIoPin::eStateHigh, XIoPin::eStateLow);
    XDevDecoderAudioAdau1978 adc(services, i2c, i2c.GetMaxFreqInHz(), sc_ucAdc, power);

    // The last argument selects the converter input. The analog type is then valid and the list
    // holds its one format from the start, with no detection.
    XDevDecoderAudioFpga& d = Make(eOstrel40, sc_usOstrel40, 0x000001, 1);
    EXPECT_EQ(LStatus_OK, d.ValidateAudio(sc_eAnalogAudio));
    EXPECT_EQ(std::vector<LAudioFormat>{LAudioFormat_Pcm_2Ch_16Bit_48000Hz}, Formats());
    unsigned int hz = 0;
    EXPECT_EQ(LStatus_UNSUPPORTED, d.GetClockFreq(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, hz)); // no converter yet
    EXPECT_FALSE(d.IsSourceDetectionSupported());
    tagLAudioFormat_Descriptor descriptor = {};
    EXPECT_EQ(LStatus_UNSUPPORTED, d.GetDetectedAudioParameters(descriptor));

    d.AddExternalDecoder(&adc);
    EXPECT_EQ(LStatus_OK, d.GetClockFreq(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, hz));
    // 256 times the sample rate: 256 * 48000 = 12288000.
    EXPECT_EQ(12288000u, hz);
    EXPECT_FALSE(d.IsSourceDetectionSupported());
    EXPECT_EQ(LStatus_UNSUPPORTED, Detect().m_eStatus);
    LAudioFormat format = LAudioFormat_Invalid;
    EXPECT_EQ(LStatus_OK, d.EnumSupportedAudioFormat(0, format)); // the list as it is
    EXPECT_EQ(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, format);
    // Neither the refused detection nor the enumeration touched the FPGA's status register.
    EXPECT_EQ(0, block.GetStatusReads());

    // Start: the converter powers up; the control byte has bit 4 set and bit 5 clear.
    block.Set(SimFpgaAudioInput::sc_uiControl, 0x20);
    ASSERT_EQ(LStatus_OK, d.InitAudioBuffer(audioBuffers[0].get()));
    EXPECT_EQ(LStatus_OK, d.StartAudio());
    EXPECT_TRUE(adcModel.IsPoweredUp());
    // From 0x20, clearing bit 5 and setting bit 4 and the enable bit gives 0x11. The input was off
    // before, so there is no write to disable it first.
    EXPECT_EQ(std::vector<uint8_t>{0x11}, block.GetWritesAt(SimFpgaAudioInput::sc_uiControl));
    EXPECT_EQ(LStatus_OK, d.StopAudio());
    EXPECT_FALSE(adcModel.IsPoweredUp());
    // Stopping clears the enable bit alone, so 0x11 becomes 0x10 and the input selection stays.
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x10}), block.GetWritesAt(SimFpgaAudioInput::sc_uiControl));

    // Without the converter input: the HDMI type, detection of its own, bits 4 and 5 cleared.
    XDevDecoderAudioFpga& hdmi = Make(eOstrel40, sc_usOstrel40, 0x000001, 0);
    // The second Make destroyed the decoder behind d, so d must not be used from here on, and the
    // local converter is no longer attached to the decoder under test.
    EXPECT_EQ(LStatus_OK, hdmi.ValidateAudio(sc_eHdmiAudio));
    EXPECT_TRUE(Formats().empty());
    EXPECT_TRUE(hdmi.IsSourceDetectionSupported());
    EXPECT_EQ(LStatus_UNSUPPORTED, hdmi.GetClockFreq(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, hz));
    block.Set(SimFpgaAudioInput::sc_uiControl, 0x30);
    EXPECT_GE(hdmi.EnableAudioInput(1), 0);
    EXPECT_EQ(std::vector<uint8_t>{0x01}, block.GetWritesAt(SimFpgaAudioInput::sc_uiControl));
}

TEST_F(AudioDecoderTest, DetectionBesideEnumerationOnAnotherThread)
{
    Make(eDevKit);
    const tagLAudioFormat_Descriptor expected = Stereo(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, 48000, 16);
    // Fills the list and the descriptor before the reader starts, so the reader has a complete
    // result to find from its first pass on.
    ASSERT_EQ(1, Detect().m_iCapturable);
    // Each detection empties and refills the list and the descriptor: a reader
    // must never see them half-way.
    std::atomic<int> wrong(0);
    std::thread reader(
        [&]
        {
            for (int i = 0; i < 300; ++i)
            {
                LAudioFormat format = LAudioFormat_Invalid;
                if (decoder->EnumSupportedAudioFormat(0, format) != LStatus_OK ||
                    format != LAudioFormat_Pcm_2Ch_16Bit_48000Hz)
                    ++wrong;
                tagLAudioFormat_Descriptor descriptor = {};
                if (decoder->GetDetectedAudioParameters(descriptor) != LStatus_OK ||
                    std::memcmp(&descriptor, &expected, sizeof(descriptor)) != 0)
                    ++wrong;
                // The answer is not checked; the call only adds another reader of the list beside
                // the detections.
                decoder->IsAudioFormatSupported(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, 4096);
            }
        });
    for (int i = 0; i < 300; ++i)
    {
        const SDetection result = Detect();
        EXPECT_EQ(LStatus_OK, result.m_eStatus);
        // Not ASSERT, which would return from the test with the thread still joinable and so end
        // the program.
        EXPECT_EQ(1, result.m_iCapturable);
    }
    // The reader uses the decoder and wrong, so it has to be finished before the count is judged
    // and the fixture goes away.
    reader.join();
    EXPECT_EQ(0, wrong.load());
}

} // namespace XDevDecoderAudioFpgaTests
