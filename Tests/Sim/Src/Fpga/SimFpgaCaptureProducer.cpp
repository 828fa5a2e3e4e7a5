/*
 * Plays the FPGA's video capture on bridge port 0. Check is to be called repeatedly: it follows
 * the enables in the bridge, takes the field period from the decoder and produces at most one
 * field per call. A field is a test pattern written line by line where the descriptors point,
 * followed by a time stamp and an interrupt for its bank. Field counts, due time and hold flag
 * live under the register file's lock, while port disables arrive through a separate atomic
 * counter.
 */
#include "SimFpgaCaptureProducer.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimFpgaVideoDecoder.h"
#include "SimRegFile.h"

namespace
{
// Bridge port 0 (the capture path of an input endpoint).
constexpr unsigned int sc_uiPort = 0;
constexpr unsigned int sc_uiStreams = 3;
constexpr uint8_t sc_ucPortEnable = 0x80;
constexpr uint8_t sc_ucStreamEnable = 0x01;
constexpr uint8_t sc_ucStreamMask = 0x0F;
// Bytes of one pitch unit by the descriptor's srfformat (0: not a format the
// FPGA writes).
uint32_t UnitBytes(uint32_t format)
{
    // Turns the descriptor's pitch into bytes: pitch 1920 with format 458 is 15360 bytes.
    switch (format)
    {
        case 10:
            return 1;
        case 130:
            return 2;
        case 258:
            return 4;
        case 458:
            return 8;
        default:
            return 0;
    }
}
} // namespace

SimFpgaCaptureProducer::SimFpgaCaptureProducer(SimFpgaBridge& bridge, SimFpgaVideoDecoder& decoder,
                                               unsigned int chipPort, SimRegFile& regs, SimBoardMemory& memory,
                                               Raise raise)
    : m_roBridge(bridge), m_roDecoder(decoder), m_uiChipPort(chipPort), m_roRegs(regs), m_roMemory(memory),
      m_oRaise(std::move(raise)), m_roLock(regs.GetLock()), m_poPortDisables(std::make_shared<std::atomic<uint32_t>>(0))
{
    // The FPGA stops the port at the write that clears its enable, not at the
    // next check: a disable and an enable between two checks still restart
    // the count and the bank order. The hook runs under the bridge's lock,
    // which may be taken without the register file's, so it only counts; the
    // counter outlives this producer (the bridge keeps the hook).
    std::shared_ptr<std::atomic<uint32_t>> disables = m_poPortDisables;
    m_roBridge.OnWriteReg(m_roBridge.PortBase(sc_uiPort) + 3,
                          [disables](uint32_t, uint8_t value)
                          {
                              // Counts each write with the bit clear, even if the port was off
                              // already. Check looks for a change in the count, not for its size.
                              if ((value & sc_ucPortEnable) == 0)
                                  disables->fetch_add(1);
                          });
}

// One stream that is both valid and enabled is enough. Valid bits 0 to 2 stand for the three
// streams, so 0x05 allows streams 0 and 2.
bool SimFpgaCaptureProducer::IsCapturing() const
{
    if ((m_roBridge.GetControl() & SimFpgaBridge::sc_ucCtrlEnable) == 0)
        return false;
    const uint32_t port = m_roBridge.PortBase(sc_uiPort);
    if ((m_roBridge.Peek(port + 3) & sc_ucPortEnable) == 0)
        return false;
    const uint8_t valid = m_roBridge.Peek(port);
    const uint32_t control = m_roBridge.IsOldLayout() ? 1 : 2;
    for (unsigned int s = 0; s < sc_uiStreams; ++s)
    {
        if ((valid >> s & 1) != 0 &&
            (m_roBridge.Peek(m_roBridge.StreamBase(sc_uiPort, s) + control) & sc_ucStreamEnable) != 0)
            return true;
    }
    return false;
}

void SimFpgaCaptureProducer::Check()
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    const bool capturing = IsCapturing();
    const uint64_t period = capturing ? m_roDecoder.GetFieldPeriodNs() : 0;
    const uint64_t now = OsServices::GetRawTimeInNs();
    const uint32_t disables = m_poPortDisables->load();
    // Forgetting the running state here makes the code below start a new count, although the port
    // may read as enabled again by now.
    if (disables != m_uiSeenDisables)
    {
        m_uiSeenDisables = disables;
        m_bCapturing = false;
    }
    if (!capturing)
    {
        m_bCapturing = false;
        return;
    }
    if (!m_bCapturing)
    {
        // The port was just enabled: the field count starts again.
        m_bCapturing = true;
        m_uiFields = 0;
        m_uiDueNs = 0;
    }
    if (period == 0)
    {
        // No source: the first field comes a period after one is back.
        m_uiDueNs = 0;
        return;
    }
    // Sets the first due time one period ahead, so no field appears at the moment of enabling.
    if (m_uiDueNs == 0)
    {
        m_uiDueNs = now + period;
        return;
    }
    // A held producer keeps its enables and count up to date but writes nothing.
    if (m_bHeld || now < m_uiDueNs)
        return;
    Produce(now);
    // With period 16 and due 48, a call at 50 sets 64, keeping the rhythm. A call at 70 is over a
    // period late and sets 86, so missed fields are dropped.
    m_uiDueNs = now - m_uiDueNs >= period ? now + period : m_uiDueNs + period;
}

void SimFpgaCaptureProducer::Produce(uint64_t now)
{
    // Taken before the count rises: the first field after a start goes to bank 0, while its
    // pattern carries number 1.
    const unsigned int bank = m_uiFields % 2;
    ++m_uiFields;
    ++m_uiTotalFields;
    const uint32_t port = m_roBridge.PortBase(sc_uiPort);
    const uint8_t valid = m_roBridge.Peek(port);
    const uint32_t control = m_roBridge.IsOldLayout() ? 1 : 2;
    for (unsigned int s = 0; s < sc_uiStreams; ++s)
    {
        // Checked per stream again, since IsCapturing tells just that at least one is on.
        if ((valid >> s & 1) != 0 &&
            (m_roBridge.Peek(m_roBridge.StreamBase(sc_uiPort, s) + control) & sc_ucStreamEnable) != 0)
            WriteStream(s, bank);
    }

    const uint32_t source = 2 * sc_uiPort + bank;
    // Follows the lines and comes before the interrupt, so a handler finds both data and stamp in
    // place.
    m_roBridge.WriteTimeStamp(m_roMemory, source, now);
    if ((m_roBridge.Peek(port + 4) & sc_ucStreamMask) != 0 && m_oRaise)
        m_oRaise(SimFpgaInterruptPump::Type(m_uiChipPort), source);
}

// Spreads the picture over as many descriptors as it needs, going up one id at a time within the
// same bank. 1080 lines over descriptors of 256 lines use five ids, the last for 56 lines.
void SimFpgaCaptureProducer::WriteStream(unsigned int stream, unsigned int bank)
{
    const uint32_t base = m_roBridge.StreamBase(sc_uiPort, stream);
    const bool old = m_roBridge.IsOldLayout();
    // Both sizes are stored reduced: 1912 stands for 1920 bytes a line, and 1079 for 1080 lines.
    const uint32_t lineBytes = static_cast<uint32_t>(m_roBridge.Peek16(base + (old ? 6 : 7))) + 8;
    const uint32_t lines = static_cast<uint32_t>(m_roBridge.Peek16(base + (old ? 8 : 9))) + 1;
    uint32_t id = m_roBridge.Peek(base);
    SimFpgaDescriptors descriptors(m_roRegs, m_uiChipPort);
    uint8_t* board = m_roMemory.GetBoard();
    const uint64_t size = m_roMemory.GetBoardSize();
    // Rounded up to whole words, so a line of 1922 bytes has 481 words to copy from.
    std::vector<uint32_t> row((lineBytes + 3) / 4);
    uint32_t line = 0;
    while (line < lines && 2 * id + bank < SimFpgaDescriptors::sc_uiSlotCount)
    {
        const SSimFpgaDescriptor d = descriptors.Read(2 * id + bank);
        const uint32_t unit = UnitBytes(d.m_uiFormat);
        // An unusable descriptor ends the stream for this field; lines already written stay.
        if (d.m_bBlank || unit == 0 || d.m_uiLines == 0)
            return;
        const uint64_t pitch = static_cast<uint64_t>(d.m_uiPitch) * unit;
        // A pitch shorter than the line cuts the copy, so it can't run into the next line.
        const uint32_t bytes = pitch < lineBytes ? static_cast<uint32_t>(pitch) : lineBytes;
        // The line number runs on across descriptors, while i counts from each descriptor's own
        // start.
        for (uint32_t i = 0; i < d.m_uiLines && line < lines; ++i, ++line)
        {
            const uint64_t at = d.m_uiAddress + i * pitch;
            if (at + bytes > size)
                return;
            for (uint32_t w = 0; w < row.size(); ++w)
                row[w] = Pattern(m_uiFields, line, w);
            std::memcpy(board + at, row.data(), bytes);
        }
        ++id;
    }
}

void SimFpgaCaptureProducer::Hold(bool hold)
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    // On release the next Check sets a full new period. The field count is kept, so the banks go
    // on alternating.
    if (m_bHeld && !hold)
        m_uiDueNs = 0;
    m_bHeld = hold;
}

bool SimFpgaCaptureProducer::IsHeld() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_bHeld;
}

uint32_t SimFpgaCaptureProducer::GetFields() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_uiFields;
}

// Not reset when the port restarts, unlike GetFields.
uint32_t SimFpgaCaptureProducer::GetTotalFields() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_uiTotalFields;
}
