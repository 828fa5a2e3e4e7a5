/*
 * Plays the FPGA's part in moving audio blocks between board memory and a bridge port. Run is to
 * be called again and again: it reads the bridge's enables and the audio block's sample rate,
 * works out when the next block is due, and passes at most one block per call to Transfer. The
 * capture class writes generated samples into the current bank, while the playback class copies
 * the bank out for inspection. Both then stamp the bridge's table and raise a source. Counters,
 * due time and hold flag are shared state under the register file's recursive lock.
 */
#include "SimFpgaAudioStreams.h"

#include <cstring>
#include <utility>

#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimFpgaAudioBlocks.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimRegFile.h"

namespace SimFpgaAudioStreamsRegs
{
constexpr uint8_t sc_ucPortEnable = 0x80;
constexpr uint8_t sc_ucStreamEnable = 0x01;
constexpr uint8_t sc_ucStreamMask = 0x0F;
constexpr uint8_t sc_ucBlockEnable = 0x01;
} // namespace SimFpgaAudioStreamsRegs
namespace AudioStreamRegs = SimFpgaAudioStreamsRegs;

// Takes the rate from the low four bits of byte 3, so bytes 00 00 00 02 give 48000. Fewer than
// four bytes, a set bit 0 in byte 0 or an unlisted code give 0, which both IsRunning versions
// treat as no audio.
uint32_t SimFpgaAudioStream::SampleRate(const std::vector<uint8_t>& channelStatus)
{
    if (channelStatus.size() < 4 || (channelStatus[0] & 0x01) != 0)
        return 0;
    switch (channelStatus[3] & 0x0F)
    {
        case 0x0:
            return 44100;
        case 0x2:
            return 48000;
        case 0x3:
            return 32000;
        case 0x4:
            return 22050;
        case 0x6:
            return 24000;
        case 0x8:
            return 88200;
        case 0xA:
            return 96000;
        case 0xC:
            return 176400;
        case 0xE:
            return 192000;
        default:
            return 0;
    }
}

SimFpgaAudioStream::SimFpgaAudioStream(SimFpgaBridge& bridge, unsigned int bridgePort, unsigned int chipPort,
                                       SimRegFile& regs, SimBoardMemory& memory, Raise raise)
    : m_roBridge(bridge), m_uiBridgePort(bridgePort), m_uiChipPort(chipPort), m_roRegs(regs), m_roMemory(memory),
      m_oRaise(std::move(raise)), m_roLock(regs.GetLock())
{
}

// Needs four enables together: the bridge itself, the port, the port's valid bit 0 and stream 0.
// Other streams of the port are not looked at.
bool SimFpgaAudioStream::IsPortRunning() const
{
    if ((m_roBridge.GetControl() & SimFpgaBridge::sc_ucCtrlEnable) == 0)
        return false;
    const uint32_t port = m_roBridge.PortBase(m_uiBridgePort);
    if ((m_roBridge.Peek(port + 3) & AudioStreamRegs::sc_ucPortEnable) == 0 || (m_roBridge.Peek(port) & 0x01) == 0)
        return false;
    // The old layout has the stream's control byte one place lower, just as it has the size field
    // read by GetBufferBytes.
    const uint32_t control = m_roBridge.IsOldLayout() ? 1 : 2;
    return (m_roBridge.Peek(m_roBridge.StreamBase(m_uiBridgePort, 0) + control) & AudioStreamRegs::sc_ucStreamEnable) != 0;
}

// The register holds the size less 8, so a stored 4088 means 4096 bytes and a stored 0 still means
// 8.
uint32_t SimFpgaAudioStream::GetBufferBytes() const
{
    const uint32_t base = m_roBridge.StreamBase(m_uiBridgePort, 0);
    return static_cast<uint32_t>(m_roBridge.Peek16(base + (m_roBridge.IsOldLayout() ? 6 : 7))) + 8;
}

// A stream id owns two neighbouring slots, one a bank: id 3 with bank 1 reads slot 7. The outputs
// may be set even when the result is false, so callers must use them on true alone.
bool SimFpgaAudioStream::GetBank(unsigned int bank, uint64_t& address, uint32_t& bytes) const
{
    const uint32_t id = m_roBridge.Peek(m_roBridge.StreamBase(m_uiBridgePort, 0));
    if (2 * id + bank >= SimFpgaDescriptors::sc_uiSlotCount)
        return false;
    const SSimFpgaDescriptor d = SimFpgaDescriptors(m_roRegs, m_uiChipPort).Read(2 * id + bank);
    bytes = GetBufferBytes();
    address = d.m_uiAddress;
    // The address has at most 40 bits and the size is under 64 KiB + 8, so the 64-bit sum can't
    // wrap before the compare.
    return !d.m_bBlank && address + bytes <= m_roMemory.GetBoardSize();
}

void SimFpgaAudioStream::Stamp(unsigned int source, uint64_t now)
{
    m_roBridge.WriteTimeStamp(m_roMemory, source, now);
}

// Any one of the low four bits in the port's register lets the interrupt out; they don't select a
// bank. An empty callback is allowed and drops it.
void SimFpgaAudioStream::RaiseSource(unsigned int source)
{
    if ((m_roBridge.Peek(m_roBridge.PortBase(m_uiBridgePort) + 4) & AudioStreamRegs::sc_ucStreamMask) != 0 && m_oRaise)
        m_oRaise(SimFpgaInterruptPump::Type(m_uiChipPort), source);
}

void SimFpgaAudioStream::Run()
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    uint32_t rate = 0;
    // The block is asked for its rate after the port's enables pass; otherwise the rate stays 0.
    const bool running = IsPortRunning() && IsRunning(rate);
    const uint64_t now = OsServices::GetRawTimeInNs();
    if (!running)
    {
        // Audio lost while the port stays enabled keeps the count, so the bank order carries on
        // when it returns. Switching the port off makes the next start begin again at block 1.
        if (!IsPortRunning())
            m_bRunning = false;
        // No audio: the next block comes a period after it is back.
        m_uiDueNs = 0;
        return;
    }
    if (!m_bRunning)
    {
        // The port was just enabled: the block count starts again.
        m_bRunning = true;
        m_uiBlocks = 0;
        m_uiDueNs = 0;
    }
    const uint64_t frames = GetBufferBytes() / sc_uiFrameBytes;
    // 1024 frames at 48000 give 21333333 ns; the fraction is dropped.
    const uint64_t period = rate != 0 ? frames * 1000000000ull / rate : 0;
    if (period == 0)
    {
        m_uiDueNs = 0;
        return;
    }
    // A due time of 0 means none is set. Playback gets the present time and goes on to its first
    // block in this same call; capture waits one period.
    if (m_uiDueNs == 0)
    {
        m_uiDueNs = now + (m_bStartsAtOnce ? 0 : period);
        if (!m_bStartsAtOnce)
            return;
    }
    if (m_bHeld || now < m_uiDueNs)
        return;
    // Raised before Transfer, which takes the bank from the count less one: block 1 uses bank 0,
    // block 2 bank 1.
    ++m_uiBlocks;
    ++m_uiTotalBlocks;
    Transfer(now);
    // Stepping from the due time keeps small delays from adding up; a full period late restarts
    // from now instead of sending a burst. With period 10 and due 100, a call at 104 sets 110, a
    // call at 125 sets 135.
    m_uiDueNs = now - m_uiDueNs >= period ? now + period : m_uiDueNs + period;
}

void SimFpgaAudioStream::Hold(bool hold)
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    // Blocks missed during the hold are not made up: clearing the due time starts the schedule
    // afresh, while the block count goes on.
    if (m_bHeld && !hold)
        m_uiDueNs = 0;
    m_bHeld = hold;
}

bool SimFpgaAudioStream::IsHeld() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_bHeld;
}

uint32_t SimFpgaAudioStream::GetBlocks() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_uiBlocks;
}

// Goes on across port restarts, unlike GetBlocks, which starts again from 0.
uint32_t SimFpgaAudioStream::GetTotalBlocks() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_uiTotalBlocks;
}

SimFpgaAudioCaptureProducer::SimFpgaAudioCaptureProducer(SimFpgaBridge& bridge, unsigned int bridgePort,
                                                         SimFpgaAudioInput& block, unsigned int chipPort,
                                                         SimRegFile& regs, SimBoardMemory& memory, Raise raise)
    : SimFpgaAudioStream(bridge, bridgePort, chipPort, regs, memory, std::move(raise)), m_roBlock(block)
{
}

bool SimFpgaAudioCaptureProducer::IsRunning(uint32_t& rate) const
{
    if ((m_roBlock.Get(SimFpgaAudioInput::sc_uiControl) & AudioStreamRegs::sc_ucBlockEnable) == 0)
        return false;
    std::vector<uint8_t> channelStatus;
    if (!m_roBlock.GetReceived(channelStatus))
        return false;
    rate = SampleRate(channelStatus);
    return rate != 0;
}

void SimFpgaAudioCaptureProducer::Transfer(uint64_t now)
{
    const unsigned int bank = (m_uiBlocks - 1) % 2;
    uint64_t address = 0;
    uint32_t bytes = 0;
    // Without a usable bank no samples are written, but the stamp and the interrupt still follow.
    if (GetBank(bank, address, bytes))
    {
        uint8_t* at = m_roMemory.GetBoard() + address;
        for (uint32_t frame = 0; frame < bytes / sc_uiFrameBytes; ++frame)
        {
            for (unsigned int channel = 0; channel < 2; ++channel)
            {
                const uint16_t sample = Sample(m_uiBlocks, frame, channel);
                // Samples are interleaved and stored low byte first: 0x1234 becomes 34 12. Bytes
                // after the last whole frame stay as they were.
                at[frame * sc_uiFrameBytes + 2 * channel] = static_cast<uint8_t>(sample);
                at[frame * sc_uiFrameBytes + 2 * channel + 1] = static_cast<uint8_t>(sample >> 8);
            }
        }
    }
    const unsigned int source = 2 * m_uiBridgePort + bank;
    Stamp(source, now);
    RaiseSource(source);
}

SimFpgaAudioPlaybackConsumer::SimFpgaAudioPlaybackConsumer(SimFpgaBridge& bridge, unsigned int bridgePort,
                                                           SimFpgaAudioOutput& block, unsigned int chipPort,
                                                           SimRegFile& regs, SimBoardMemory& memory, Raise raise)
    : SimFpgaAudioStream(bridge, bridgePort, chipPort, regs, memory, std::move(raise)), m_roBlock(block)
{
    // Playback starts its first buffer as soon as it is enabled.
    m_bStartsAtOnce = true;
}

bool SimFpgaAudioPlaybackConsumer::IsRunning(uint32_t& rate) const
{
    if ((m_roBlock.Get(SimFpgaAudioOutput::sc_uiControl) & AudioStreamRegs::sc_ucBlockEnable) == 0)
        return false;
    rate = SampleRate(m_roBlock.GetChannelStatus());
    return rate != 0;
}

void SimFpgaAudioPlaybackConsumer::Transfer(uint64_t now)
{
    // Bank 0 first; each start leaves the other bank.
    const unsigned int bank = (m_uiBlocks - 1) % 2;
    uint64_t address = 0;
    uint32_t bytes = 0;
    std::vector<uint8_t> played;
    // A bank that can't be read leaves the vector empty. It is still reported and kept, so each
    // block has its entry.
    if (GetBank(bank, address, bytes))
        played.assign(m_roMemory.GetBoard() + address, m_roMemory.GetBoard() + address + bytes);
    // Runs under the register file's lock, and before the move below empties the data. The lock is
    // recursive, so the hook may call this object from the same thread.
    if (m_oPlayed)
        m_oPlayed(m_uiBlocks, played);
    m_aoPlayed.push_back(std::move(played));
    if (m_aoPlayed.size() > sc_uiKeptBlocks)
        m_aoPlayed.pop_front();
    // The stamp belongs to the bank now starting and the interrupt to the one being left: on port
    // 1, block 1 stamps source 2 and raises source 3.
    Stamp(2 * m_uiBridgePort + bank, now);
    RaiseSource(2 * m_uiBridgePort + (1 - bank));
}

// Returns copies, oldest first, limited to the last sc_uiKeptBlocks blocks.
std::vector<std::vector<uint8_t>> SimFpgaAudioPlaybackConsumer::GetPlayed() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return std::vector<std::vector<uint8_t>>(m_aoPlayed.begin(), m_aoPlayed.end());
}

void SimFpgaAudioPlaybackConsumer::ClearPlayed()
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    m_aoPlayed.clear();
}

void SimFpgaAudioPlaybackConsumer::OnPlayed(Played hook)
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    m_oPlayed = std::move(hook);
}
