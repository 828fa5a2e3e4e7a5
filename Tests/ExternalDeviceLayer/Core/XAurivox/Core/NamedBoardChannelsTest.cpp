// Every channel a named board promises starts and moves data through the
// function interface, with the board's FPGAs running by themselves on
// virtual time: its video inputs capture the fields of a plugged source, its
// audio inputs the samples of the source's audio, its audio outputs play
// what they are handed, and a DisplayPort connector reads the EDID of the
// sink plugged into it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AurivoxBoardFixture.h"
#include "EdidTestBuilder.h"
#include "LAudioIn.h"
#include "LAudioOut.h"
#include "LAurivox.h"
#include "LBoard.h"
#include "LBuffer.h"
#include "LVideoIn.h"
#include "LVideoOut.h"
#include "SimSourceScript.h"
#include "SimVideoTimings.h"

namespace
{
// Buffers of 1024 two-channel 16-bit frames: 21.3 ms at 48 kHz.
constexpr uint32_t sc_uiAudioBytes = 4096;
// A frame is two channels of two bytes, hence the 4; CapturedBlock steps through its bytes by the
// same frame size, so a change of audio format has to change both.
constexpr uint32_t sc_uiAudioFrames = sc_uiAudioBytes / 4;

// Open comes first in every test, since it sets the board and device pointers that the other
// helpers use unchecked. A helper that fails an ASSERT returns only from itself, so callers that
// cannot go on without its result wrap the call in ASSERT_NO_FATAL_FAILURE. The helpers work both
// ends: they call the function interface on the device and compare the outcome with what the
// simulated board wrote, played or scanned.
struct NamedBoardChannelsTest : AurivoxBoardFixture
{
    // Loads the named board and initialises it.
    void Open(const char* name)
    {
        // The profile is looked up by name and must exist before the board is added; the driver is
        // loaded after that, so that it finds the board.
        SSimKv5BoardProfile profile;
        ASSERT_TRUE(SSimKv5BoardProfile::Named(name, profile));
        m_poBoard = &AddBoard(profile);
        // Loading and initialising run with stdout captured, and their statuses are only stored
        // meanwhile. The asserts wait until the capture has been collected: an ASSERT returning
        // earlier would leave stdout captured. The text then goes along with whichever assert
        // fails.
        testing::internal::CaptureStdout();
        const LStatus load = Load();
        m_poDevice = Aurivox_GetDevice(0);
        // With no device the initialisation is skipped and counts as a failure, so a failed load
        // reaches the asserts below instead of passing a null device on.
        const LStatus init = m_poDevice != nullptr ? LBoard_Initialize(m_poDevice) : LStatus_FAIL;
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(LStatus_OK, load) << out;
        ASSERT_NE(nullptr, m_poDevice) << out;
        ASSERT_EQ(LStatus_OK, init) << out;
    }

    // The script's lines applied now.
    void Apply(const std::string& script)
    {
        std::vector<std::string> errors;
        const std::vector<SSimSourceEvent> events = SimSourceScript::Parse(script, errors);
        // Comparing with an empty list, rather than asking whether errors is empty, makes a
        // failure print the parser's messages.
        ASSERT_EQ(std::vector<std::string>(), errors);
        for (const SSimSourceEvent& event : events)
            ASSERT_TRUE(SimSourceScript::Apply(*m_poBoard, event));
    }

    // The bytes of a linear buffer as board memory holds them, or empty.
    std::vector<uint8_t> Bytes(LBUFFER_OBJECT* buffer, uint32_t size)
    {
        // The address is used as an offset into the simulated board memory. A buffer that would
        // run past its end gives an empty vector, so a comparison with a block of 4096 bytes fails
        // instead of reading outside the memory.
        uint64_t address = 0;
        if (LBuffer_GetBufferAddress(buffer, 0, &address) != LStatus_OK ||
            address + size > m_poBoard->m_oMemory.GetBoardSize())
            return {};
        const uint8_t* board = m_poBoard->m_oMemory.GetBoard() + address;
        return std::vector<uint8_t>(board, board + size);
    }

    // The samples the FPGA writes into block b.
    static std::vector<uint8_t> CapturedBlock(uint32_t block)
    {
        std::vector<uint8_t> bytes(sc_uiAudioBytes);
        for (uint32_t frame = 0; frame < sc_uiAudioFrames; ++frame)
        {
            for (unsigned int channel = 0; channel < 2; ++channel)
            {
                // Samples lie interleaved, low byte first. For frame 1, channel 1 the offset is 1
                // * 4 + 2 * 1 = 6, so a sample of 0x1234 puts 0x34 in byte 6 and 0x12 in byte 7.
                const uint16_t sample = SimFpgaAudioCaptureProducer::Sample(block, frame, channel);
                bytes[frame * 4 + 2 * channel] = static_cast<uint8_t>(sample);
                bytes[frame * 4 + 2 * channel + 1] = static_cast<uint8_t>(sample >> 8);
            }
        }
        return bytes;
    }

    // True when every line of the buffer's first plane holds the words of
    // field `field` (SimFpgaCaptureProducer::Pattern).
    static bool HoldsField(LBUFFER_OBJECT* buffer, uint32_t field)
    {
        tagLBuffer_PlaneInfo planes = {};
        uint8_t* address = nullptr;
        // The access is begun only when the plane info could be read, and both early failures
        // leave before EndAccess, which pairs with a successful begin.
        if (LBuffer_GetPlaneInfo(buffer, &planes) != LStatus_OK ||
            LBuffer_BeginAccess(buffer, 0, 1, &address) != LStatus_OK)
            return false;
        // The flag also steers both loops: a null address or the first wrong word ends the
        // comparison, yet control still reaches EndAccess, so the access is not left open on a
        // mismatch.
        bool whole = address != nullptr;
        for (uint32_t line = 0; whole && line < planes.auiHeight[0]; ++line)
        {
            // Lines are found by the pitch but compared over the width only, so padding at a
            // line's end is not looked at. A width of 7680 bytes means 1920 words of 32 bits.
            const uint32_t* words = reinterpret_cast<const uint32_t*>(address + line * planes.auiPitchInBytes[0]);
            for (uint32_t w = 0; whole && w < planes.auiWidthInBytes[0] / 4; ++w)
                whole = words[w] == SimFpgaCaptureProducer::Pattern(field, line, w);
        }
        LBuffer_EndAccess(buffer);
        return whole;
    }

    // Video input n, its source plugged: detected at the source's size,
    // captured for three fields that arrive whole, in order.
    void CaptureVideo(uint32_t index, uint32_t width, uint32_t height)
    {
        LHandleVideoIn* input = nullptr;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetHandle(m_poDevice, index, LAccessMode_READWRITE, &input));
        int32_t capturable = 0;
        int32_t detected = 0;
        uint32_t w = 0;
        uint32_t h = 0;
        // The detected size is checked against the plugged source first and then sizes the
        // buffers, so a wrong detection stops here and not as a puzzling mismatch of pixels.
        ASSERT_EQ(LStatus_OK, LVideoIn_DetectSource(input, &capturable, &detected, &w, &h));
        ASSERT_EQ(1, detected);
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        // 32-bit RGB, which the CPU can map.
        const tagLPixelFormat rgb32 = static_cast<tagLPixelFormat>(54);
        ASSERT_EQ(LStatus_OK, LVideoIn_CreateBuffers(input, w, h, rgb32, 4));
        ASSERT_EQ(LStatus_OK, LVideoIn_StartCapture(input));
        // Starting at 0 demands a first counter above 0, and each later one must be greater than
        // the last. A repeated or late field fails; a gap is allowed, because the pattern is
        // looked up by the counter and not by the loop's index.
        uint64_t previous = 0;
        for (int field = 0; field < 3; ++field)
        {
            SCOPED_TRACE(field);
            LBUFFER_OBJECT* buffer = nullptr;
            uint64_t counter = 0;
            uint64_t stamp = 0;
            int32_t parity = 0;
            ASSERT_EQ(LStatus_OK, LVideoIn_GetNextBuffer(input, 1, 1000, &buffer, &counter, &stamp, &parity));
            // The counter also names the expected picture: 48 stands for field 48 / 16 = 3, whose
            // pattern HoldsField then looks for.
            EXPECT_LT(previous, counter);
            previous = counter;
            // The field counter counts 16 a field from the start of capture.
            EXPECT_TRUE(HoldsField(buffer, static_cast<uint32_t>(counter / 16)));
            // The buffer is released only after its pixels have been compared, since a released
            // buffer can go back to the capture and be overwritten.
            EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseBuffer(input, buffer));
        }
        // From here on the checks are EXPECTs, so one failing step does not keep the rest of the
        // teardown from running. Capture stops before its buffers are destroyed, and the handle
        // goes last.
        EXPECT_EQ(LStatus_OK, LVideoIn_StopCapture(input));
        EXPECT_EQ(LStatus_OK, LVideoIn_DestroyBuffers(input));
        EXPECT_EQ(LStatus_OK, LVideoIn_ReleaseHandle(input));
    }

    // Audio input n, its source offering 48 kHz PCM: detected, captured,
    // each buffer on loan holding the block its counter names, then stopped
    // with the buffers still ready discarded.
    void CaptureAudio(uint32_t index)
    {
        LHandleAudioIn* input = nullptr;
        ASSERT_EQ(LStatus_OK, LAudioIn_GetHandle(m_poDevice, index, LAccessMode_READWRITE, &input));
        int32_t capturable = 0;
        int32_t detected = 0;
        ASSERT_EQ(LStatus_OK, LAudioIn_DetectSource(input, &capturable, &detected));
        ASSERT_EQ(1, detected);
        ASSERT_EQ(1, capturable);
        LAudioFormat format = LAudioFormat_Invalid;
        // The first format the input lists is taken. It has to be the 16-bit stereo one, as
        // CapturedBlock builds its expected bytes for that layout alone.
        ASSERT_EQ(LStatus_OK, LAudioIn_EnumSupportedAudioFormat(input, 0, &format));
        EXPECT_EQ(LAudioFormat_Pcm_2Ch_16Bit_48000Hz, format);
        ASSERT_EQ(LStatus_OK, LAudioIn_CreateBuffers(input, format, sc_uiAudioBytes, 4));
        ASSERT_EQ(LStatus_OK, LAudioIn_StartCapture(input));
        uint64_t previous = 0;
        for (int n = 0; n < 4; ++n)
        {
            SCOPED_TRACE(n);
            LBUFFER_OBJECT* buffer = nullptr;
            uint32_t size = 0;
            uint64_t counter = 0;
            uint64_t stamp = 0;
            // Size, order and content are checked for each loan. The counter is the block number
            // itself, with no division as for video: counter 3 must hold the bytes of
            // CapturedBlock(3).
            ASSERT_EQ(LStatus_OK, LAudioIn_GetNextBuffer(input, 1, 1000, &buffer, &size, &counter, &stamp));
            EXPECT_EQ(sc_uiAudioBytes, size);
            EXPECT_LT(previous, counter);
            previous = counter;
            // The engine counts one a block from the start of capture.
            EXPECT_TRUE(Bytes(buffer, sc_uiAudioBytes) == CapturedBlock(static_cast<uint32_t>(counter)))
                << "counter " << counter;
            EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseBuffer(input, buffer));
        }
        EXPECT_EQ(LStatus_OK, LAudioIn_StopCapture(input));
        EXPECT_EQ(LStatus_OK, LAudioIn_DiscardReadyBuffers(input));
        EXPECT_EQ(LStatus_OK, LAudioIn_DestroyBuffers(input));
        EXPECT_EQ(LStatus_OK, LAudioIn_ReleaseHandle(input));
    }

    // A 1080p60 DisplayPort sink on DPn+1 and video output n showing a frame
    // at the monitor's optimal timing.
    void ShowVideo(uint32_t index, LHandleVideoOut*& output, LBUFFER_OBJECT*& frame)
    {
        // The steps depend on each other: the sink is plugged, its interrupt given time to arrive,
        // the monitor detected, and only then is the output asked for a timing. The handle and
        // frame go to the caller, who has to disable the output, release the handle and destroy
        // the frame.
        std::vector<uint8_t> edid = EdidTest_BaseWithDetailed({SimTiming1080p60()});
        ASSERT_TRUE(m_poBoard->PlugSink(index, SimDP501::eSinkDp, edid));
        Settle();
        // Connector names count from 1 and outputs from 0, so output 0 belongs to the connector
        // ending in " DP1". The check below stops a -1 before the cast would turn it into a huge
        // index.
        const int connector = DpConnector(index + 1);
        ASSERT_LE(0, connector);
        ASSERT_EQ(LStatus_OK, LBoard_DetectMonitor(m_poDevice, static_cast<uint32_t>(connector)));
        ASSERT_EQ(LStatus_OK, LVideoOut_GetHandle(m_poDevice, index, LAccessMode_READWRITE, &output));
        LVideo_SignalType type = static_cast<LVideo_SignalType>(0);
        ASSERT_EQ(LStatus_OK, LVideoOut_GetDefaultSignalType(output, &type));
        tagLVideo_VidParam timing = {};
        ASSERT_EQ(LStatus_OK, LVideoOut_GetOptimalVideoParameters(output, type, &timing));
        // A width of 1920 shows that the timing fits the 1080p60 EDID plugged above.
        EXPECT_EQ(1920u, timing.uiHActive);
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        ASSERT_EQ(LStatus_OK, LVideoOut_EnumPixelFormat(output, 0, &format));
        // The frame takes the first pixel format the output lists and the active size of the
        // timing it is enabled with, so the two agree.
        ASSERT_EQ(LStatus_OK, LBuffer_CreateVideo(m_poDevice, format, timing.uiHActive, timing.uiVActive, &frame));
        ASSERT_EQ(LStatus_OK, LVideoOut_Enable(output, type, &timing, frame, LVideoOut_PowerState_ON));
    }

    // Audio output n: six buffers of distinct bytes handed in turn, each
    // after a buffer start; the FPGA plays them in that order.
    void PlayAudio(uint32_t index)
    {
        SimFpgaAudioPlaybackConsumer* consumer = m_poBoard->GetAudioConsumer(index);
        ASSERT_NE(nullptr, consumer);
        // The transmitter carries audio beside the video it sends.
        LHandleVideoOut* video = nullptr;
        LBUFFER_OBJECT* frame = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowVideo(index, video, frame));
        LHandleAudioOut* output = nullptr;
        ASSERT_EQ(LStatus_OK, LAudioOut_GetHandle(m_poDevice, index, LAccessMode_READWRITE, &output));
        ASSERT_EQ(LStatus_OK, LAudioOut_SetSignalType(output, static_cast<LAudio_SignalType>(1)));
        ASSERT_EQ(LStatus_OK, LAudioOut_SetBufferAttributes(output, LAudioFormat_Pcm_2Ch_16Bit_48000Hz, sc_uiAudioBytes));
        std::vector<LBUFFER_OBJECT*> buffers(6, nullptr);
        std::vector<std::vector<uint8_t>> contents;
        for (size_t n = 0; n < buffers.size(); ++n)
        {
            ASSERT_EQ(LStatus_OK, LBuffer_CreateLinear(m_poDevice, sc_uiAudioBytes, &buffers[n]));
            uint64_t address = 0;
            ASSERT_EQ(LStatus_OK, LBuffer_GetBufferAddress(buffers[n], 0, &address));
            // The bytes are copied straight into the simulated board memory, so the range is
            // checked before the memcpy writes there.
            ASSERT_LE(address + sc_uiAudioBytes, m_poBoard->m_oMemory.GetBoardSize());
            std::vector<uint8_t> bytes(sc_uiAudioBytes);
            // On output 0, buffer 0 begins 0x10, 0x17, 0x1E and buffer 1 begins 0x11, 0x18, 0x1F.
            // Any two of the six differ at every position, which the merging of equal neighbours
            // below relies on. The first bytes also differ between the outputs: output 3 uses 0x40
            // to 0x45.
            for (uint32_t i = 0; i < sc_uiAudioBytes; ++i)
                bytes[i] = static_cast<uint8_t>(0x10 * (index + 1) + n + i * 7);
            std::memcpy(m_poBoard->m_oMemory.GetBoard() + address, bytes.data(), bytes.size());
            contents.push_back(bytes);
        }
        // Blocks recorded earlier are dropped, so that the comparison at the end starts with this
        // run's first buffer.
        consumer->ClearPlayed();
        // The first buffer is set before playback starts, so the engine has something to play at
        // once; the other five are handed over in the loop.
        ASSERT_EQ(LStatus_OK, LAudioOut_SetBuffer(output, buffers[0], 0, 0));
        ASSERT_EQ(LStatus_OK, LAudioOut_StartPlayback(output));
        for (size_t n = 1; n < buffers.size(); ++n)
        {
            SCOPED_TRACE(n);
            uint64_t counter = 0;
            uint64_t stamp = 0;
            // Waiting for a change before each hand-over paces the loop to the playback. Handing
            // buffers over without it could replace one that has not been played yet.
            ASSERT_EQ(LStatus_OK, LAudioOut_WaitForBufferChange(output, 1000, &counter, &stamp));
            ASSERT_EQ(LStatus_OK, LAudioOut_SetBuffer(output, buffers[n], 0, 0));
        }
        // The last buffer's start.
        uint64_t counter = 0;
        uint64_t stamp = 0;
        // The loop has used five waits, the last of them before buffer 5 was handed over. These
        // two make seven changes for six buffers, so playback is not stopped before the last
        // buffer has had its turn.
        ASSERT_EQ(LStatus_OK, LAudioOut_WaitForBufferChange(output, 1000, &counter, &stamp));
        ASSERT_EQ(LStatus_OK, LAudioOut_WaitForBufferChange(output, 1000, &counter, &stamp));
        EXPECT_EQ(LStatus_OK, LAudioOut_StopPlayback(output));
        // What was played, repeats of a buffer played again for want of a
        // new one left aside, is what was handed, in order.
        std::vector<std::vector<uint8_t>> played;
        // Equal neighbours are merged: blocks A A B C C become A B C. A buffer that was skipped or
        // played out of turn still shows up as a mismatch.
        for (const std::vector<uint8_t>& block : consumer->GetPlayed())
        {
            if (played.empty() || played.back() != block)
                played.push_back(block);
        }
        // At least six distinct runs are required, which also keeps played[n] within range below.
        ASSERT_LE(contents.size(), played.size());
        for (size_t n = 0; n < contents.size(); ++n)
            EXPECT_TRUE(played[n] == contents[n]) << "buffer " << n;
        // The audio handle is released before the buffers it played are destroyed, and the video
        // output is disabled before the frame it shows is destroyed.
        EXPECT_EQ(LStatus_OK, LAudioOut_ReleaseHandle(output));
        for (LBUFFER_OBJECT* buffer : buffers)
            EXPECT_EQ(LStatus_OK, LBuffer_Destroy(buffer));
        EXPECT_EQ(LStatus_OK, LVideoOut_Disable(video));
        EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(video));
        EXPECT_EQ(LStatus_OK, LBuffer_Destroy(frame));
    }

    // The board's connector named "<...> DPn", or -1.
    int DpConnector(unsigned int n)
    {
        uint32_t count = 0;
        if (LBoard_GetConnectorCount(m_poDevice, &count) != LStatus_OK)
            return -1;
        // The leading space makes the match cover the whole last word: " DP1" fits neither a name
        // ending in "EDP1" nor one ending in " DP11".
        const std::string suffix = " DP" + std::to_string(n);
        for (uint32_t index = 0; index < count; ++index)
        {
            tagLBoard_ConnectorInfo info = {};
            info.uiSize = 100;
            // A connector whose info cannot be read is passed over, so it does not hide a match
            // further on.
            if (LBoard_GetConnectorInfo(m_poDevice, index, &info) != LStatus_OK)
                continue;
            // strnlen keeps the read inside szName even when the name fills it without a
            // terminator. The size test below comes before the compare, because the subtraction
            // would wrap round for a name shorter than the suffix.
            const std::string name(info.szName, strnlen(info.szName, sizeof(info.szName)));
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return static_cast<int>(index);
        }
        return -1;
    }

    // The EDID connector n's monitor detection reads: 0 and its bytes, or the failure.
    LStatus ReadEdid(int connector, std::vector<uint8_t>& edid)
    {
        // 256 bytes hold a base block and one extension of 128 bytes each. When detection or the
        // size query fails, the vector keeps these zeros and the negative status tells the caller
        // not to use it.
        edid.assign(256, 0);
        const LStatus detect = LBoard_DetectMonitor(m_poDevice, static_cast<uint32_t>(connector));
        if (detect < 0)
            return detect;
        uint32_t size = 0;
        const LStatus sized = LBoard_GetEdidSize(m_poDevice, static_cast<uint32_t>(connector), &size);
        if (sized < 0)
            return sized;
        const LStatus read = LBoard_GetEdid(m_poDevice, static_cast<uint32_t>(connector), 256, edid.data());
        // The vector is cut to the size the driver reports, at most the 256 bytes there was room
        // for, so a comparison of whole vectors checks the length as well.
        edid.resize(size < 256 ? size : 256);
        return read;
    }

    // Lets the hot-plug interrupt reach the transmitter's driver: the line's
    // handler runs on the board's threads.
    void Settle() { Pass(500); }

    // Null until Open has run; each call of Open sets this pointer and the device anew.
    SimKv5Board* m_poBoard = nullptr;
    LDEVICE_OBJECT* m_poDevice = nullptr;
};

TEST_F(NamedBoardChannelsTest, VideoInputsCaptureTheFieldsOfTheirSources)
{
    const char* const boards[] = {"BrisaIn", "Ostrel2"};
    for (const char* name : boards)
    {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(Open(name));
        ASSERT_NO_FATAL_FAILURE(Apply("0 plug HDMI1 1920x1080p60\n0 plug HDMI2 1280x720p60\n"
                                      "0 plug HDMI3 1280x720p60\n0 plug HDMI4 1920x1080p60\n"));
        // In the order of the script's lines: HDMI1 to HDMI4 are expected as inputs 0 to 3. The
        // two sizes alternate unevenly, so inputs 0 and 1, or 2 and 3, taken for each other would
        // fail the size check.
        const uint32_t sizes[4][2] = {{1920, 1080}, {1280, 720}, {1280, 720}, {1920, 1080}};
        uint32_t count = 0;
        ASSERT_EQ(LStatus_OK, LVideoIn_GetCount(m_poDevice, &count));
        ASSERT_EQ(4u, count);
        for (uint32_t index = 0; index < 4; ++index)
        {
            SCOPED_TRACE(index);
            CaptureVideo(index, sizes[index][0], sizes[index][1]);
        }
        // The driver is unloaded while its board still exists; then the boards and the PCI state
        // are cleared, so that the next name starts afresh and its board is again device 0, which
        // Open asks for.
        EXPECT_EQ(1, UnLoad());
        m_apoBoards.clear();
        SimPci_Reset();
    }
}

TEST_F(NamedBoardChannelsTest, Ostrel2AudioInputsCaptureTheirSourcesSamples)
{
    ASSERT_NO_FATAL_FAILURE(Open("Ostrel2"));
    // The pcm48 at the end of each line gives the source the 48 kHz audio that CaptureAudio
    // insists on.
    ASSERT_NO_FATAL_FAILURE(Apply("0 plug HDMI1 1920x1080p60 pcm48\n0 plug HDMI2 1280x720p60 pcm48\n"
                                  "0 plug HDMI3 1920x1080p60 pcm48\n0 plug HDMI4 1280x720p60 pcm48\n"));
    for (uint32_t index = 0; index < 4; ++index)
    {
        SCOPED_TRACE(index);
        CaptureAudio(index);
    }
    EXPECT_EQ(1, UnLoad());
}

TEST_F(NamedBoardChannelsTest, CarrierDPOutConnectorsReadTheEdidOfTheSinkPluggedIn)
{
    ASSERT_NO_FATAL_FAILURE(Open("CarrierDPOut"));
    for (unsigned int n = 1; n <= 4; ++n)
    {
        SCOPED_TRACE(n);
        const int connector = DpConnector(n);
        ASSERT_LE(0, connector);
        // A sink plugged: the connector reads its EDID.
        std::vector<uint8_t> base = EdidTest_BaseWithDetailed({SimTiming1080p60()});
        // Byte 0x7E is the EDID's count of extension blocks. The base block's checksum covers it,
        // so the block is sealed after the change and not before.
        base[0x7E] = 1; // a CTA-861 extension follows
        EdidTest_Seal(base.data());
        const std::vector<uint8_t> first = EdidTest_Join({base, EdidTest_Cea({})});
        ASSERT_TRUE(m_poBoard->PlugSink(n - 1, SimDP501::eSinkDp, first));
        Settle();
        std::vector<uint8_t> edid;
        ASSERT_EQ(LStatus_OK, ReadEdid(connector, edid));
        // Equality of the whole vectors covers the extension too: all 256 bytes have to come back,
        // not just the base block.
        EXPECT_TRUE(edid == first);
        // Unplugged: no monitor's EDID any more.
        ASSERT_TRUE(m_poBoard->UnplugSink(n - 1));
        Settle();
        // Expects a status below LStatus_OK, that is a negative one: after the unplug a remembered
        // EDID must not be handed out.
        EXPECT_GT(LStatus_OK, ReadEdid(connector, edid));
        // Another sink: its own EDID.
        tagLVideo_VidParam hd = {};
        // The second sink has a 720p60 timing, so its base block differs from the first one's and
        // a leftover of the first EDID would be noticed.
        ASSERT_TRUE(SimSourceScript::FindTiming(1280, 720, 60, hd));
        std::vector<uint8_t> second = EdidTest_BaseWithDetailed({hd});
        // The zeros only fill the second half and carry no data, so the comparison below keeps to
        // the first 128 bytes.
        second.resize(256, 0);
        ASSERT_TRUE(m_poBoard->PlugSink(n - 1, SimDP501::eSinkDp, second));
        Settle();
        ASSERT_EQ(LStatus_OK, ReadEdid(connector, edid));
        EXPECT_TRUE(std::vector<uint8_t>(edid.begin(), edid.begin() + 128) ==
                    std::vector<uint8_t>(second.begin(), second.begin() + 128));
    }
    EXPECT_EQ(1, UnLoad());
}

TEST_F(NamedBoardChannelsTest, CarrierDPOutVideoOutputsScanTheFrameShownThenTheOneFlippedTo)
{
    ASSERT_NO_FATAL_FAILURE(Open("CarrierDPOut"));
    for (uint32_t index = 0; index < 4; ++index)
    {
        SCOPED_TRACE(index);
        SimFpgaDisplayConsumer* display = m_poBoard->GetDisplayConsumer(index);
        ASSERT_NE(nullptr, display);
        LHandleVideoOut* output = nullptr;
        LBUFFER_OBJECT* frame = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowVideo(index, output, frame));
        uint64_t shown = 0;
        ASSERT_EQ(LStatus_OK, LBuffer_GetBufferAddress(frame, 0, &shown));
        // Fields start, one after the other.
        uint64_t previous = 0;
        for (int field = 0; field < 3; ++field)
        {
            SCOPED_TRACE(field);
            uint64_t a = 0;
            uint64_t b = 0;
            uint64_t c = 0;
            int32_t d = 0;
            // The wait paces the loop by field starts; its values are then overwritten by
            // GetCounters, and it is that call's first value which has to grow from field to
            // field.
            ASSERT_EQ(LStatus_OK, LVideoOut_WaitForFieldStart(output, 1000, &a, &b, &c, &d));
            LVideoOut_GetCounters(output, &a, &b, &c, &d);
            EXPECT_LT(previous, a);
            previous = a;
        }
        // An empty record has no last element, so this has to hold before back() is used.
        ASSERT_FALSE(display->GetShown().empty());
        EXPECT_EQ(shown, display->GetShown().back().m_auiPlanes.at(0));
        // A flip: once it is done the display scans the new frame.
        tagLPixelFormat format = static_cast<tagLPixelFormat>(0);
        // The new frame uses the same first-listed format and the 1920x1080 of the sink's timing,
        // so it matches the frame it replaces and only the address tells them apart.
        ASSERT_EQ(LStatus_OK, LVideoOut_EnumPixelFormat(output, 0, &format));
        LBUFFER_OBJECT* next = nullptr;
        ASSERT_EQ(LStatus_OK, LBuffer_CreateVideo(m_poDevice, format, 1920, 1080, &next));
        uint64_t flipped = 0;
        ASSERT_EQ(LStatus_OK, LBuffer_GetBufferAddress(next, 0, &flipped));
        ASSERT_EQ(LStatus_OK, LVideoOut_SetBuffer(output, next, 1, LVideoOut_FlipType_NEXT_FIELD_WAIT));
        // Two field starts are let pass after the flip, so that the last entry the display
        // recorded comes from a field begun with the new frame.
        for (int field = 0; field < 2; ++field)
        {
            uint64_t a = 0;
            uint64_t b = 0;
            uint64_t c = 0;
            int32_t d = 0;
            ASSERT_EQ(LStatus_OK, LVideoOut_WaitForFieldStart(output, 1000, &a, &b, &c, &d));
        }
        EXPECT_EQ(flipped, display->GetShown().back().m_auiPlanes.at(0));
        EXPECT_EQ(LStatus_OK, LVideoOut_Disable(output));
        // The count is taken after the disable, so a field begun before it does not matter; any
        // field started while the time passes would raise it.
        const uint32_t fields = display->GetTotalFields();
        Pass(100);
        EXPECT_EQ(fields, display->GetTotalFields()); // disabled: no more fields
        EXPECT_EQ(LStatus_OK, LVideoOut_ReleaseHandle(output));
        // Both frames are destroyed only now, after the output that scanned them has been disabled
        // and its handle released.
        EXPECT_EQ(LStatus_OK, LBuffer_Destroy(frame));
        EXPECT_EQ(LStatus_OK, LBuffer_Destroy(next));
    }
    EXPECT_EQ(1, UnLoad());
}

TEST_F(NamedBoardChannelsTest, CarrierDPOutAudioOutputsPlayWhatTheyAreHandedInOrder)
{
    ASSERT_NO_FATAL_FAILURE(Open("CarrierDPOut"));
    for (uint32_t index = 0; index < 4; ++index)
    {
        SCOPED_TRACE(index);
        // PlayAudio plugs its own sink and gives back its handles and buffers, so the outputs are
        // played one after another on the same loaded board.
        PlayAudio(index);
    }
    EXPECT_EQ(1, UnLoad());
}
} // namespace
