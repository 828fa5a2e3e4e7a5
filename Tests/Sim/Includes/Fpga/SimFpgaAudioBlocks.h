// The audio blocks of a board FPGA, on the FPGA's register device (a
// SimBoardFpga, or any SimI2cRegDevice with 2-byte register numbers), each at
// its register base:
// - SimFpgaAudioInput: control (base + 8), start (+ 9), buffer size (+ 12),
//   status (+ 16) and the five channel-status bytes (+ 32 to + 36). Status
//   reads take the scripted bytes in turn (the last one stays); bit 5, the
//   latched flag, once read stays set in later reads until a byte with bit 5
//   is written back to the status register.
//   Or the block follows the chip in front of it (FollowSource): bit 1
//   (signal locked) and bit 4 (channel status valid) while that chip sends
//   audio, bit 5 set at every loss of that lock until answered, and the
//   channel-status bytes those the chip sends (0 without audio).
// - SimFpgaAudioOutput: control (base + 8) and the five channel-status bytes
//   written by the driver (+ 32 to + 36).
// - SimFpgaAudioClockSource: the Brisa output's clock-source register
//   (clock base + 0x40).
// Every byte written to a block is logged with its offset from the base.
//
//   SimBoardFpga fpga;
//   SimFpgaAudioInput in(fpga, 0x4180);
//   in.SetStatus({0x32, 0x12});           // latched first, then locked
//   in.SetChannelStatus({0x04, 0x00, 0x00, 0x00, 0x0B});
//   in.GetWrites();                       // {{16, 0x32}, {8, 0x01}, ...}
//   in.FollowSource([&adv](std::vector<uint8_t>& cs) { return adv.GetAudioOutput(cs); });
//
// Thread-safe: each block's own lock guards its script and log; a followed
// source is asked under it (a leaf lock of the source's own).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

// A byte written to a block: offset from its base, value.
struct SSimFpgaAudioWrite
{
    uint32_t m_uiOffset;
    uint8_t m_ucValue;
    bool operator==(const SSimFpgaAudioWrite& other) const
    {
        return m_uiOffset == other.m_uiOffset && m_ucValue == other.m_ucValue;
    }
};

// The write log of one block; a base for the blocks below.
class SimFpgaAudioBlock
{
public:
    virtual ~SimFpgaAudioBlock() {}
    std::vector<SSimFpgaAudioWrite> GetWrites() const;
    // Values written at one offset, in order.
    std::vector<uint8_t> GetWritesAt(uint32_t offset) const;
    // The input block also zeroes its read counts.
    virtual void ClearLog();
    uint8_t Get(uint32_t offset) const { return m_roDevice.Peek(m_uiBase + offset); }
    void Set(uint32_t offset, uint8_t value) { m_roDevice.Poke(m_uiBase + offset, value); }

protected:
    SimFpgaAudioBlock(SimI2cRegDevice& device, uint32_t base) : m_roDevice(device), m_uiBase(base) {}
    // Logs every write at base + offset.
    void Watch(uint32_t offset);

    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiBase;
    mutable std::mutex m_oLock;
    std::vector<SSimFpgaAudioWrite> m_aoWrites;
};

class SimFpgaAudioInput : public SimFpgaAudioBlock
{
public:
    static constexpr uint32_t sc_uiControl = 8;
    static constexpr uint32_t sc_uiStart = 9;
    static constexpr uint32_t sc_uiBufferSize = 12;
    static constexpr uint32_t sc_uiStatus = 16;
    static constexpr uint32_t sc_uiChannelStatus = 32;
    static constexpr uint8_t sc_ucLocked = 0x02;
    static constexpr uint8_t sc_ucChannelStatusValid = 0x10;
    static constexpr uint8_t sc_ucLatched = 0x20;
    static constexpr uint8_t sc_ucInputEnable = 0x01; // control bit 0

    // The audio the chip in front sends: true while it sends, with its five
    // channel-status bytes.
    typedef std::function<bool(std::vector<uint8_t>& channelStatus)> Source;

    SimFpgaAudioInput(SimI2cRegDevice& device, uint32_t base);

    // From now on the status and the channel status follow the source
    // (empty: back to the script).
    void FollowSource(Source source);
    // What the block receives now: true while locked on the followed
    // source's audio, with its channel status; false without a source.
    bool GetReceived(std::vector<uint8_t>& channelStatus) const;

    // The bytes the next status reads give, in turn; the last one stays.
    void SetStatus(std::vector<uint8_t> script);
    void SetChannelStatus(const std::vector<uint8_t>& bytes);
    void ClearLog() override;
    bool IsLatched() const;
    int GetStatusReads() const;
    // Reads of the channel-status bytes (one per byte).
    int GetChannelStatusReads() const;

private:
    std::vector<uint8_t> m_aucStatus;
    size_t m_uiNext = 0;
    bool m_bLatched = false;
    int m_iStatusReads = 0;
    int m_iChannelStatusReads = 0;
    Source m_oSource;
    bool m_bSourceLocked = false; // the followed source's lock at the last look
};

class SimFpgaAudioOutput : public SimFpgaAudioBlock
{
public:
    static constexpr uint32_t sc_uiControl = 8;
    static constexpr uint32_t sc_uiChannelStatus = 32;

    SimFpgaAudioOutput(SimI2cRegDevice& device, uint32_t base);

    // The five channel-status bytes as last written.
    std::vector<uint8_t> GetChannelStatus() const;
};

class SimFpgaAudioClockSource : public SimFpgaAudioBlock
{
public:
    static constexpr uint32_t sc_uiClockSource = 0x40;

    SimFpgaAudioClockSource(SimI2cRegDevice& device, uint32_t clockBase);

    uint8_t GetClockSource() const { return Get(sc_uiClockSource); }
    void SetClockSource(uint8_t value) { Set(sc_uiClockSource, value); }
};
