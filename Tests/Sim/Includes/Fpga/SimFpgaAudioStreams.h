// The audio paths of a board FPGA's port endpoint running by themselves,
// beside the video capture (SimFpgaCaptureProducer): one block of samples a
// buffer period, through one bridge port of a slave-mode (basic) audio
// engine, whose stream 0 names the memory-buffer id m: bank t is the chip
// FPGA port's descriptor slot 2m + t, and bank t raises source 2p + t of
// interrupt type 10 + the chip port (p the bridge port), once the port's
// interrupt register has a stream mask. A buffer is stream 0's line value +
// 8 bytes of 16-bit little-endian two-channel frames (IEC 60958 carries two
// channels); its period is its frames at the sample rate of the channel
// status (IEC 60958-3 byte 3 bits 0-3). Time is the OsServices clock, so
// under SimClock the test clock's virtual time.
//
// SimFpgaAudioCaptureProducer: while the bridge, the port, its stream 0 and
// the audio block's input (control bit 0) are enabled and the block is
// locked on the chip in front (SimFpgaAudioInput::FollowSource), it writes
// block b (b counting the blocks since the port was enabled, from 1) into
// bank (b - 1) % 2, the bridge table's time stamp of that source, and raises
// its interrupt. Channel c of frame i of block b holds Sample(b, i, c).
//
// SimFpgaAudioPlaybackConsumer: while the bridge, the port, its stream 0 and
// the audio block's output (control bit 0) are enabled, it starts bank 0 at
// once, then the other bank every buffer period; at the start of bank t it reads
// the buffer the bank's slot points at (what it plays), stamps the bridge
// table entry 2p + t and raises the interrupt of the bank it left, source
// 2p + (1 - t). The blocks it played are kept in order (the last
// sc_uiKeptBlocks), and a hook sees each one.
//
//   SimFpgaAudioCaptureProducer in(bridge, 1, block, 0, regs, memory, raise);
//   chip.AddPollHook([&] { in.Check(); });       // blocks fall due at the layer's polls
//   SimFpgaAudioPlaybackConsumer out(bridge, 4, outBlock, 0, regs, memory, raise);
//   out.GetPlayed();                             // {bytes of block 1, block 2, ...}
//
// A block falls due at the first Check at or after its time; a check that
// finds several periods gone makes one block and counts the periods again
// from then (a stalled process sees no burst).
//
// Thread-safe: Check runs under the register file's lock (a poll hook), and
// every other call takes it too; the played hook runs under it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "XInterruptHandler.h"

class SimBoardMemory;
class SimFpgaAudioBlock;
class SimFpgaAudioInput;
class SimFpgaAudioOutput;
class SimFpgaBridge;
class SimRegFile;

// The part both directions share: the port, the timing and the banks.
class SimFpgaAudioStream
{
public:
    typedef std::function<void(XInterruptHandler::EInterruptType type, uint32_t source)> Raise;

    // Bytes of one frame: two 16-bit channels.
    static constexpr uint32_t sc_uiFrameBytes = 4;

    // The sample rate of an IEC 60958-3 consumer channel status (byte 3
    // bits 0-3); 0 when it names none.
    static uint32_t SampleRate(const std::vector<uint8_t>& channelStatus);

    // While held no block is made; released, the next one is due one period
    // after the next check.
    void Hold(bool hold);
    bool IsHeld() const;
    // Blocks since the port was last enabled, and in all.
    uint32_t GetBlocks() const;
    uint32_t GetTotalBlocks() const;
    unsigned int GetBridgePort() const { return m_uiBridgePort; }

    SimFpgaAudioStream(const SimFpgaAudioStream&) = delete;
    SimFpgaAudioStream& operator=(const SimFpgaAudioStream&) = delete;

protected:
    SimFpgaAudioStream(SimFpgaBridge& bridge, unsigned int bridgePort, unsigned int chipPort, SimRegFile& regs,
                       SimBoardMemory& memory, Raise raise);
    virtual ~SimFpgaAudioStream() {}

    // Under the lock: true while the block moves audio, with its sample rate.
    virtual bool IsRunning(uint32_t& rate) const = 0;
    // Under the lock: one block is due (the count already grown).
    virtual void Transfer(uint64_t now) = 0;
    // The periods' clock: call from Check.
    void Run();

    bool IsPortRunning() const;
    uint32_t GetBufferBytes() const;
    // Board address and bytes of bank t's buffer; false when its slot is blank or off the board.
    bool GetBank(unsigned int bank, uint64_t& address, uint32_t& bytes) const;
    void Stamp(unsigned int source, uint64_t now);
    void RaiseSource(unsigned int source);

    SimFpgaBridge& m_roBridge;
    const unsigned int m_uiBridgePort;
    const unsigned int m_uiChipPort;
    SimRegFile& m_roRegs;
    SimBoardMemory& m_roMemory;
    const Raise m_oRaise;
    std::recursive_mutex& m_roLock; // the register file's

    bool m_bStartsAtOnce = false; // the first block at the first check, not a period later
    bool m_bHeld = false;
    bool m_bRunning = false;
    uint64_t m_uiDueNs = 0; // 0: the next block is not scheduled yet
    uint32_t m_uiBlocks = 0;
    uint32_t m_uiTotalBlocks = 0;
};

class SimFpgaAudioCaptureProducer : public SimFpgaAudioStream
{
public:
    // Channel c of frame i of block b.
    static uint16_t Sample(uint32_t block, uint32_t frame, unsigned int channel)
    {
        return static_cast<uint16_t>((block & 0xFFu) << 8 | ((2 * frame + channel) & 0xFFu));
    }

    SimFpgaAudioCaptureProducer(SimFpgaBridge& bridge, unsigned int bridgePort, SimFpgaAudioInput& block,
                                unsigned int chipPort, SimRegFile& regs, SimBoardMemory& memory, Raise raise);

    // Produces the block that is due, if any.
    void Check() { Run(); }

private:
    bool IsRunning(uint32_t& rate) const override;
    void Transfer(uint64_t now) override;

    SimFpgaAudioInput& m_roBlock;
};

class SimFpgaAudioPlaybackConsumer : public SimFpgaAudioStream
{
public:
    static constexpr size_t sc_uiKeptBlocks = 64;
    typedef std::function<void(uint32_t block, const std::vector<uint8_t>& bytes)> Played;

    SimFpgaAudioPlaybackConsumer(SimFpgaBridge& bridge, unsigned int bridgePort, SimFpgaAudioOutput& block,
                                 unsigned int chipPort, SimRegFile& regs, SimBoardMemory& memory, Raise raise);

    // Starts the bank that is due, if any.
    void Check() { Run(); }
    // The last blocks played, oldest first.
    std::vector<std::vector<uint8_t>> GetPlayed() const;
    void ClearPlayed();
    // Sees each block as it starts (block counted since the port was enabled, from 1).
    void OnPlayed(Played hook);

private:
    bool IsRunning(uint32_t& rate) const override;
    void Transfer(uint64_t now) override;

    SimFpgaAudioOutput& m_roBlock;
    std::deque<std::vector<uint8_t>> m_aoPlayed;
    Played m_oPlayed;
};
