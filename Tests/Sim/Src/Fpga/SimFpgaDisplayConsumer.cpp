/*
 * Simulates a display output that fetches fields through the FPGA bridge. Check compares the
 * current time with the next due time and starts at most one field per call, so it has to be
 * called regularly for the display to advance. Start picks one of two banks in turn, notes the
 * plane addresses from the descriptors, writes a time stamp and may raise an interrupt. The state
 * is guarded by the recursive lock of the register file.
 */
#include "SimFpgaDisplayConsumer.h"

#include <utility>

#include "OsServices.h"
#include "SimBoardMemory.h"
#include "SimFpgaBridge.h"
#include "SimFpgaCaptureHarness.h"
#include "SimFpgaCrtc.h"
#include "SimRegFile.h"

namespace SimFpgaDisplayConsumerRegs
{
constexpr uint8_t sc_ucPortEnable = 0x80;
constexpr uint8_t sc_ucStreamEnable = 0x01;
constexpr uint8_t sc_ucStreamMask = 0x0F;
constexpr unsigned int sc_uiStreams = 3;
} // namespace SimFpgaDisplayConsumerRegs
namespace DisplayRegs = SimFpgaDisplayConsumerRegs;

SimFpgaDisplayConsumer::SimFpgaDisplayConsumer(SimFpgaBridge& bridge, unsigned int bridgePort, SimFpgaCrtc& crtc,
                                               std::function<double()> pixelClockKHz, unsigned int chipPort,
                                               SimRegFile& regs, SimBoardMemory& memory, Raise raise)
    : m_roBridge(bridge), m_uiBridgePort(bridgePort), m_roCrtc(crtc), m_oPixelClockKHz(std::move(pixelClockKHz)),
      m_uiChipPort(chipPort), m_roRegs(regs), m_roMemory(memory), m_oRaise(std::move(raise)),
      m_roLock(regs.GetLock())
{
}

// Four bits must be set together: the bridge enable, the port enable at port + 3, the valid bit of
// stream 0 and the enable of stream 0. The other streams have no say here.
bool SimFpgaDisplayConsumer::IsPortRunning() const
{
    if ((m_roBridge.GetControl() & SimFpgaBridge::sc_ucCtrlEnable) == 0)
        return false;
    const uint32_t port = m_roBridge.PortBase(m_uiBridgePort);
    if ((m_roBridge.Peek(port + 3) & DisplayRegs::sc_ucPortEnable) == 0 || (m_roBridge.Peek(port) & 0x01) == 0)
        return false;
    const uint32_t control = m_roBridge.IsOldLayout() ? 1 : 2;
    return (m_roBridge.Peek(m_roBridge.StreamBase(m_uiBridgePort, 0) + control) & DisplayRegs::sc_ucStreamEnable) !=
           0;
}

// Time for one field in nanoseconds, or 0 while the clock or the timing is missing. Totals of 2200
// by 1125 at 148500 kHz give 2475000 * 1000000 / 148500, cut to 16666666.
uint64_t SimFpgaDisplayConsumer::GetPeriodNs() const
{
    const double kHz = m_oPixelClockKHz ? m_oPixelClockKHz() : 0.0;
    const uint64_t pixels = static_cast<uint64_t>(m_roCrtc.GetTiming(SimFpgaCrtc::eHTotal)) *
                            m_roCrtc.GetTiming(SimFpgaCrtc::eVTotal);
    if (kHz < 1.0 || pixels == 0)
        return 0;
    return static_cast<uint64_t>(static_cast<double>(pixels) * 1000000.0 / kHz);
}

void SimFpgaDisplayConsumer::Check()
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    const uint64_t now = OsServices::GetRawTimeInNs();
    if (!IsPortRunning())
    {
        m_bRunning = false;
        m_uiDueNs = 0;
        return;
    }
    if (!m_bRunning)
    {
        // The port was just enabled: the field count starts again.
        m_bRunning = true;
        // m_uiTotalFields is not reset, so it keeps counting across restarts.
        m_uiFields = 0;
        m_uiDueNs = 0;
    }
    const uint64_t period = GetPeriodNs();
    if (period == 0 || m_bHeld)
    {
        // No timing or clock yet: the first field starts once both are there.
        if (period == 0)
            m_uiDueNs = 0;
        return;
    }
    if (m_uiDueNs == 0)
        m_uiDueNs = now; // bank 0 starts at once
    if (now < m_uiDueNs)
        return;
    Start(now);
    // Less than a period late, the next field keeps the old rhythm; otherwise the missed fields
    // are skipped. With period 10 and due time 100, now 104 gives 110 and now 115 gives 125.
    m_uiDueNs = now - m_uiDueNs >= period ? now + period : m_uiDueNs + period;
}

void SimFpgaDisplayConsumer::Start(uint64_t now)
{
    const unsigned int bank = m_uiFields % 2;
    ++m_uiFields;
    ++m_uiTotalFields;
    SShown shown{m_uiFields, bank, {}};
    const uint32_t port = m_roBridge.PortBase(m_uiBridgePort);
    const uint8_t valid = m_roBridge.Peek(port);
    const uint32_t control = m_roBridge.IsOldLayout() ? 1 : 2;
    SimFpgaDescriptors descriptors(m_roRegs, m_uiChipPort);
    for (unsigned int s = 0; s < DisplayRegs::sc_uiStreams; ++s)
    {
        const uint32_t stream = m_roBridge.StreamBase(m_uiBridgePort, s);
        // A skipped stream adds no entry, so a position in m_auiPlanes need not be the stream
        // number.
        if ((valid >> s & 1) == 0 || (m_roBridge.Peek(stream + control) & DisplayRegs::sc_ucStreamEnable) == 0)
            continue;
        const uint32_t id = m_roBridge.Peek(stream);
        // Each id has two descriptor slots, one per bank: id 3 in bank 1 uses slot 7. An id beyond
        // the slot count gets a default descriptor instead of a read past the table.
        const SSimFpgaDescriptor d = 2 * id + bank < SimFpgaDescriptors::sc_uiSlotCount
                                         ? descriptors.Read(2 * id + bank)
                                         : SSimFpgaDescriptor();
        shown.m_auiPlanes.push_back(d.m_bBlank ? 0 : d.m_uiAddress);
    }
    m_aoShown.push_back(std::move(shown));
    if (m_aoShown.size() > sc_uiKeptFields)
        m_aoShown.pop_front();

    m_roBridge.WriteTimeStamp(m_roMemory, 2 * m_uiBridgePort + bank, now);
    // The interrupt names the bank not being shown, while the time stamp names the shown one: port
    // 1 in bank 0 stamps 2 and raises 3.
    if ((m_roBridge.Peek(port + 4) & DisplayRegs::sc_ucStreamMask) != 0 && m_oRaise)
        m_oRaise(SimFpgaInterruptPump::Type(m_uiChipPort), 2 * m_uiBridgePort + (1 - bank));
}

void SimFpgaDisplayConsumer::Hold(bool hold)
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    // With the due time cleared, the next Check starts a field at once if the port runs and has a
    // period.
    if (m_bHeld && !hold)
        m_uiDueNs = 0;
    m_bHeld = hold;
}

uint32_t SimFpgaDisplayConsumer::GetFields() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_uiFields;
}

uint32_t SimFpgaDisplayConsumer::GetTotalFields() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return m_uiTotalFields;
}

std::vector<SimFpgaDisplayConsumer::SShown> SimFpgaDisplayConsumer::GetShown() const
{
    std::lock_guard<std::recursive_mutex> guard(m_roLock);
    return std::vector<SShown>(m_aoShown.begin(), m_aoShown.end());
}
