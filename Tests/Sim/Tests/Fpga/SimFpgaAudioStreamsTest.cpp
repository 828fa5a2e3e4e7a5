// The audio paths of an FPGA endpoint running by themselves: capture blocks
// of the receiver's audio and playback of the buffers the slots point at, on
// the test clock, through the chip port's descriptors, with their time
// stamps and interrupts; and the audio input block's status following the
// chip in front.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "SimBoardMemory.h"
#include "SimClock.h"
#include "SimFpgaAudioBlocks.h"
#include "SimFpgaAudioStreams.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimI2cBus.h"
#include "SimRegBusFixture.h"
#include "SimRegFile.h"

namespace SimFpgaAudioStreamsTests
{
// Runs an audio capture and an audio playback model against a shared bridge, register file and
// board memory, with time moved by hand. The fixture programs the bridge streams and the chip
// port's descriptors, and Enable then switches a path on. Pass advances the clock and calls Check
// on both models, which is when blocks are moved, stamped and reported through the interrupt
// callbacks. The tests compare those callbacks, the stamps and the memory contents with the
// expected bank order.
constexpr unsigned int sc_uiChipPort = 2;
// The input on bridge port 1, the output on port 2, both through memory-buffer id 3.
constexpr unsigned int sc_uiBridgePort = 1;
constexpr unsigned int sc_uiOutPort = 2;
// Port 1 gives 130 * 128 = 0x4100, and the output on port 2 gives 131 * 128 = 0x4180.
constexpr uint32_t sc_uiBlockBase = (sc_uiBridgePort + 129) << 7;
constexpr uint32_t sc_uiOutBase = (sc_uiOutPort + 129) << 7;
constexpr uint64_t sc_uiTable = 0x10000;
constexpr uint32_t sc_uiBytes = 1024; // 256 frames
constexpr uint64_t sc_auiBank[2] = {0x100000, 0x200000};
// Consumer PCM at 48 kHz, 16 bits.
const std::vector<uint8_t> sc_aucChannelStatus48k = {0x00, 0x00, 0x00, 0x02, 0x02};

struct SimFpgaAudioStreamsTest : testing::Test
{
    // Sets up both paths but leaves them off; a test must call Enable before a block can move.
    SimFpgaAudioStreamsTest()
    {
        m_oBus.Attach(0xD2, m_oBridge);
        for (unsigned int p : {sc_uiBridgePort, sc_uiOutPort})
        {
            const uint32_t port = m_oBridge.PortBase(p);
            m_oBridge.Poke(port, 0x01);     // stream 0
            m_oBridge.Poke(port + 4, 0x01); // its interrupt mask
            const uint32_t stream = m_oBridge.StreamBase(p, 0);
            // Slots come in pairs, one for each bank: 2 * 3 + bank gives 6 and 7. Both ports use
            // the same pair, so capture and playback would share the buffers if enabled together.
            m_oBridge.Poke(stream, 3); // memory-buffer id 3: slots 6 and 7
            // The stream holds its length less 8, so 1024 bytes are written as 1016.
            m_oBridge.Poke16(stream + 7, sc_uiBytes - 8);
        }
        m_oBridge.Poke32(m_oBridge.RegTableAddress(), static_cast<uint32_t>(sc_uiTable >> 12));
        for (unsigned int bank = 0; bank < 2; ++bank)
        {
            const uint32_t slot = SimFpgaDescriptors::SlotOffset(sc_uiChipPort, 6 + bank);
            // The low bits hold the address in 4096-byte pages, 0x100000 becoming 0x100, so a bank
            // must start on a page boundary. The location, 2, sits from bit 28 up.
            m_oRegs.Poke(slot, static_cast<uint32_t>(sc_auiBank[bank] >> 12) | (2u << 28));
            // Pitch in the low bits, format 10 from bit 17; the next word asks for a single line,
            // so the whole block is one line of 1024 bytes.
            m_oRegs.Poke(slot + 4, sc_uiBytes | (10u << 17));
            m_oRegs.Poke(slot + 8, 1u << 16);
        }
        // The callback reads the fixture's members each time it is called, so a test changes the
        // source just by assigning m_bSending or m_aucSent.
        m_oInput.FollowSource(
            [this](std::vector<uint8_t>& channelStatus)
            {
                channelStatus = m_aucSent;
                return m_bSending;
            });
        // 1024 bytes of two 16-bit channels at 48 kHz.
        m_ulPeriodNs = 256ull * 1000000000ull / 48000;
    }

    // The bridge, one port, its stream 0 and its block.
    void Enable(bool on, unsigned int p = sc_uiBridgePort)
    {
        // This enable is common to the whole bridge, so switching one port off here stops the
        // other as well.
        m_oBridge.Poke(m_oBridge.RegControl(), on ? SimFpgaBridge::sc_ucCtrlEnable : 0);
        m_oBridge.Poke(m_oBridge.PortBase(p) + 3, on ? 0x80 : 0);
        m_oBridge.Poke(m_oBridge.StreamBase(p, 0) + 2, on ? 0x01 : 0);
        // The cast gives both branches a common base type; without it the conditional would mix
        // two unrelated derived types and not compile.
        SimFpgaAudioBlock& block = p == sc_uiBridgePort ? static_cast<SimFpgaAudioBlock&>(m_oInput) : m_oOutput;
        block.Set(SimFpgaAudioInput::sc_uiControl, on ? 0x01 : 0);
    }

    // Check runs once however long the step is, so a test that wants a block for each period must
    // call this once a period.
    void Pass(uint64_t ns)
    {
        m_oClock.Advance(ns);
        m_oProducer.Check();
        m_oConsumer.Check();
    }

    // Goes over the bus, so the read has the same side effects as a real one, such as latching the
    // status flag; Peek would not serve here.
    uint8_t Read(uint32_t reg) { return SimRegRead(m_oBus, 0xD2, reg, 1)[0]; }
    void Write(uint32_t reg, uint8_t value) { SimRegWrite(m_oBus, 0xD2, reg, {value}); }

    // The stamps start 512 bytes into the table, 8 bytes for each source: source 2 is at 0x10000 +
    // 512 + 16 = 0x10210.
    uint64_t Stamp(unsigned int source)
    {
        uint64_t stamp = 0;
        std::memcpy(&stamp, m_oMemory.GetBoard() + sc_uiTable + 512 + 8 * source, 8);
        return stamp;
    }

    // Block b of the capture is in bank t.
    void ExpectBlock(uint32_t block, unsigned int bank)
    {
        const uint8_t* at = m_oMemory.GetBoard() + sc_auiBank[bank];
        for (uint32_t frame = 0; frame < sc_uiBytes / 4; ++frame)
        {
            for (unsigned int channel = 0; channel < 2; ++channel)
            {
                // Samples are interleaved and low byte first: frame 5, channel 1 takes bytes 22
                // and 23.
                const uint16_t sample = static_cast<uint16_t>(at[4 * frame + 2 * channel] |
                                                              at[4 * frame + 2 * channel + 1] << 8);
                // A failure leaves this helper only, not the calling test, but it stops a wrong
                // block from reporting hundreds of samples.
                ASSERT_EQ(SimFpgaAudioCaptureProducer::Sample(block, frame, channel), sample)
                    << "frame " << frame << " channel " << channel;
            }
        }
        // Nothing past the buffer.
        EXPECT_EQ(0, at[sc_uiBytes]);
    }

    // Members are built in the order of declaration, so the clock, registers, memory, bridge and
    // blocks must stay above the producer and consumer that are constructed from them.
    SimClock m_oClock;
    SimRegFile m_oRegs;
    SimBoardMemory m_oMemory{0x400000, 0x200000};
    SimI2cBus m_oBus;
    SimFpgaBridge m_oBridge{0x20501};
    SimFpgaAudioInput m_oInput{m_oBridge, sc_uiBlockBase};
    SimFpgaAudioOutput m_oOutput{m_oBridge, sc_uiOutBase};
    bool m_bSending = true;
    std::vector<uint8_t> m_aucSent = sc_aucChannelStatus48k;
    // Interrupts of the capture path as type and source. Playback has its own list, m_aoStarted,
    // so a test can show that the idle path raised nothing.
    std::vector<std::pair<int, uint32_t>> m_aoRaised;
    SimFpgaAudioCaptureProducer m_oProducer{m_oBridge,
                                            sc_uiBridgePort,
                                            m_oInput,
                                            sc_uiChipPort,
                                            m_oRegs,
                                            m_oMemory,
                                            [this](XInterruptHandler::EInterruptType type, uint32_t source)
                                            { m_aoRaised.emplace_back(static_cast<int>(type), source); }};
    std::vector<std::pair<int, uint32_t>> m_aoStarted;
    SimFpgaAudioPlaybackConsumer m_oConsumer{m_oBridge,
                                             sc_uiOutPort,
                                             m_oOutput,
                                             sc_uiChipPort,
                                             m_oRegs,
                                             m_oMemory,
                                             [this](XInterruptHandler::EInterruptType type, uint32_t source)
                                             { m_aoStarted.emplace_back(static_cast<int>(type), source); }};
    // Length of one block, set in the constructor: 256 * 1000000000 / 48000 = 5333333 ns, rounded
    // down.
    uint64_t m_ulPeriodNs = 0;
};

TEST(SimFpgaAudioStreamsRateTest, TheChannelStatusNamesTheRate)
{
    struct SRow
    {
        uint8_t m_ucByte0;
        uint8_t m_ucByte3;
        uint32_t m_uiRate;
    };
    const SRow rows[] = {
        {0x00, 0x00, 44100}, {0x00, 0x02, 48000},  {0x00, 0x03, 32000},  {0x00, 0x08, 88200},
        {0x00, 0x0A, 96000}, {0x00, 0x0C, 176400}, {0x00, 0x0E, 192000}, {0x00, 0xF2, 48000}, // high bits: clock accuracy
        {0x00, 0x01, 0},     {0x01, 0x02, 0}, // not indicated; professional use
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(static_cast<int>(row.m_ucByte3));
        // Only the low four bits of byte 3 choose the rate, so 0xF2 gives the same 48000 as 0x02;
        // bit 0 of byte 0 set gives 0 whatever the rate bits say.
        EXPECT_EQ(row.m_uiRate, SimFpgaAudioStream::SampleRate({row.m_ucByte0, 0, 0, row.m_ucByte3, 0x02}));
    }
    // Three bytes end before the rate byte, which must give 0 and not the 44100 that a zero byte
    // would mean.
    EXPECT_EQ(0u, SimFpgaAudioStream::SampleRate({0x00, 0x00, 0x00}));
}

TEST_F(SimFpgaAudioStreamsTest, TheInputBlockFollowsTheChipInFront)
{
    const uint32_t status = sc_uiBlockBase + SimFpgaAudioInput::sc_uiStatus;
    const uint32_t rate = sc_uiBlockBase + SimFpgaAudioInput::sc_uiChannelStatus + 3;
    EXPECT_EQ(0x12, Read(status));
    EXPECT_EQ(0x02, Read(rate));
    // The lock goes: the loss stays latched until it is answered.
    m_bSending = false;
    EXPECT_EQ(0x20, Read(status));
    EXPECT_EQ(0x00, Read(rate));
    m_bSending = true;
    // The lock is back, 0x12, but the latched loss, 0x20, is still in the byte until the write
    // below answers it.
    EXPECT_EQ(0x32, Read(status));
    Write(status, 0x20);
    EXPECT_EQ(0x12, Read(status));
    std::vector<uint8_t> received;
    EXPECT_TRUE(m_oInput.GetReceived(received));
    EXPECT_EQ(sc_aucChannelStatus48k, received);
}

TEST_F(SimFpgaAudioStreamsTest, CaptureWritesABlockAPeriodInAlternateBanks)
{
    m_oProducer.Check();
    Pass(m_ulPeriodNs);
    EXPECT_TRUE(m_aoRaised.empty()); // nothing enabled
    Enable(true);
    // The period runs from the check that first sees the path enabled, so this call fixes the
    // starting point before time moves.
    m_oProducer.Check(); // just enabled: the first block is a period away
    Pass(m_ulPeriodNs - 1);
    EXPECT_TRUE(m_aoRaised.empty());
    Pass(1);
    ASSERT_EQ(1u, m_aoRaised.size());
    // The type is 10 plus the chip port, here 12, and the source is twice the bridge port plus the
    // bank, here 2.
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 2 * sc_uiBridgePort)), m_aoRaised[0]);
    ExpectBlock(1, 0);
    EXPECT_EQ(m_oClock.NowNs(), Stamp(2 * sc_uiBridgePort));
    Pass(m_ulPeriodNs);
    ASSERT_EQ(2u, m_aoRaised.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 2 * sc_uiBridgePort + 1)), m_aoRaised[1]);
    ExpectBlock(2, 1);
    ExpectBlock(1, 0);
    EXPECT_EQ(m_oClock.NowNs(), Stamp(2 * sc_uiBridgePort + 1));
    // A stalled check makes one block.
    Pass(4 * m_ulPeriodNs);
    EXPECT_EQ(3u, m_aoRaised.size());
    // Skipped periods use up neither numbers nor banks: after four periods the next block is still
    // 3, in bank 0.
    ExpectBlock(3, 0);
    EXPECT_TRUE(m_aoStarted.empty());
}

TEST_F(SimFpgaAudioStreamsTest, CaptureWaitsForTheLockTheInputAndTheHold)
{
    Enable(true);
    m_oProducer.Check();
    struct SRow
    {
        const char* m_szName;
        void (*m_pfnStop)(SimFpgaAudioStreamsTest&);
        void (*m_pfnGo)(SimFpgaAudioStreamsTest&);
    };
    // Each row breaks one condition and restores it, so the next row starts from a running
    // capture. The lambdas capture nothing, as they must to convert to plain function pointers.
    const SRow rows[] = {
        {"source lost", [](SimFpgaAudioStreamsTest& t) { t.m_bSending = false; },
         [](SimFpgaAudioStreamsTest& t) { t.m_bSending = true; }},
        {"input off", [](SimFpgaAudioStreamsTest& t) { t.m_oInput.Set(SimFpgaAudioInput::sc_uiControl, 0); },
         [](SimFpgaAudioStreamsTest& t) { t.m_oInput.Set(SimFpgaAudioInput::sc_uiControl, 1); }},
        {"no rate", [](SimFpgaAudioStreamsTest& t) { t.m_aucSent[3] = 0x01; },
         [](SimFpgaAudioStreamsTest& t) { t.m_aucSent[3] = 0x02; }},
        {"held", [](SimFpgaAudioStreamsTest& t) { t.m_oProducer.Hold(true); },
         [](SimFpgaAudioStreamsTest& t) { t.m_oProducer.Hold(false); }},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.m_szName);
        const size_t before = m_aoRaised.size();
        row.m_pfnStop(*this);
        Pass(3 * m_ulPeriodNs);
        EXPECT_EQ(before, m_aoRaised.size());
        row.m_pfnGo(*this);
        // This check sees the condition restored and starts a new period; the time lost while
        // stopped is not made up.
        Pass(1); // back: a period from here
        EXPECT_EQ(before, m_aoRaised.size());
        Pass(m_ulPeriodNs);
        EXPECT_EQ(before + 1, m_aoRaised.size());
    }
    // Enabled again, the count starts again.
    Enable(false);
    // Lets a check see the path off before it is enabled again.
    Pass(m_ulPeriodNs);
    Enable(true);
    Pass(1);
    Pass(m_ulPeriodNs);
    EXPECT_EQ(1u, m_oProducer.GetBlocks());
    // Four blocks from the rows and one after the restart; the total survives the restart that
    // puts GetBlocks back to 1.
    EXPECT_EQ(5u, m_oProducer.GetTotalBlocks());
    ExpectBlock(1, 0);
}

TEST_F(SimFpgaAudioStreamsTest, PlaybackStartsBankZeroAtOnceThenTheOtherAPeriodLater)
{
    for (unsigned int bank = 0; bank < 2; ++bank)
        std::memset(m_oMemory.GetBoard() + sc_auiBank[bank], 0xA0 + bank, sc_uiBytes);
    // These bytes name 48 kHz, the rate on which m_ulPeriodNs is based.
    for (uint32_t i = 0; i < 5; ++i)
        m_oOutput.Set(SimFpgaAudioOutput::sc_uiChannelStatus + i, sc_aucChannelStatus48k[i]);
    Enable(true, sc_uiOutPort);
    std::vector<uint32_t> hooked;
    m_oConsumer.OnPlayed([&](uint32_t block, const std::vector<uint8_t>&) { hooked.push_back(block); });
    // Bank 0 starts at once: the bank left is 1.
    m_oConsumer.Check();
    ASSERT_EQ(1u, m_aoStarted.size());
    // The interrupt names the bank free to refill, source 2 * 2 + 1 = 5, while the stamp goes to
    // entry 4, the bank that has just started.
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 2 * sc_uiOutPort + 1)), m_aoStarted[0]);
    EXPECT_EQ(m_oClock.NowNs(), Stamp(2 * sc_uiOutPort));
    // The layer writes the next buffer into the bank left.
    std::memset(m_oMemory.GetBoard() + sc_auiBank[1], 0xB1, sc_uiBytes);
    Pass(m_ulPeriodNs - 1);
    EXPECT_EQ(1u, m_aoStarted.size());
    Pass(1);
    ASSERT_EQ(2u, m_aoStarted.size());
    EXPECT_EQ((std::pair<int, uint32_t>(10 + sc_uiChipPort, 2 * sc_uiOutPort)), m_aoStarted[1]);
    EXPECT_EQ(m_oClock.NowNs(), Stamp(2 * sc_uiOutPort + 1));
    // Bank 0 is overwritten after its first block was played, so played[0] below must still hold
    // the 0xA0 bytes taken at its start.
    std::memset(m_oMemory.GetBoard() + sc_auiBank[0], 0xB2, sc_uiBytes);
    Pass(m_ulPeriodNs);
    const std::vector<std::vector<uint8_t>> played = m_oConsumer.GetPlayed();
    ASSERT_EQ(3u, played.size());
    EXPECT_EQ(std::vector<uint8_t>(sc_uiBytes, 0xA0), played[0]);
    EXPECT_EQ(std::vector<uint8_t>(sc_uiBytes, 0xB1), played[1]);
    EXPECT_EQ(std::vector<uint8_t>(sc_uiBytes, 0xB2), played[2]);
    EXPECT_EQ((std::vector<uint32_t>{1, 2, 3}), hooked);
    EXPECT_TRUE(m_aoRaised.empty());
    // Output off: no more starts.
    m_oOutput.Set(SimFpgaAudioOutput::sc_uiControl, 0);
    Pass(3 * m_ulPeriodNs);
    EXPECT_EQ(3u, m_aoStarted.size());
}
} // namespace SimFpgaAudioStreamsTests
