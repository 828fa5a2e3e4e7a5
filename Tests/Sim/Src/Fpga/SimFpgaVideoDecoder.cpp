/*
 * Models the register block of a video decoder, with one of two register maps chosen at
 * construction. SetTiming stores a signal as registers, and GetFieldPeriodNs works the field
 * period out of those same registers. Interrupt status and enable are kept in members behind
 * m_oLock: status bits latch until ones are written back, and changes to them by hook, RaiseStatus
 * or SetStuckStatus end in UpdateInterruptOutput. The measure register models a start pulse whose
 * done bit shows after a set number of reads.
 */
#include "SimFpgaVideoDecoder.h"

#include "OsServicesTestClock.h"

namespace
{

// Both bits must be set for lock. The two polarity flags below share the sync status register with
// it.
constexpr uint8_t sc_ucLocked = 0x03;
constexpr uint8_t sc_ucVSyncPositive = 0x04;
constexpr uint8_t sc_ucHSyncPositive = 0x08;
// This flag and the interlace flag belong to the timing status register, so the value 0x04 does
// not clash with the sync polarity above.
constexpr uint8_t sc_ucStable = 0x04;
constexpr uint8_t sc_ucInterlaced = 0x20;
constexpr uint8_t sc_ucMeasureStart = 0x02;
constexpr uint8_t sc_ucMeasureDone = 0x01;

} // namespace

// Values go to the members of SMap by position, so both tables must keep the order of the struct.
const SimFpgaVideoDecoder::SMap SimFpgaVideoDecoder::sc_oFamilyMap = {2,  5,  6,  7,   9,   36,  46, 56,
                                                                      57, 66, 67, 100, 101, 112, 115};
const SimFpgaVideoDecoder::SMap SimFpgaVideoDecoder::sc_oOldMap = {91, 90, 94, 7, 9, 10,  20, 30,
                                                                   31, 6,  7,  3, 4, 112, 115};

uint32_t SimFpgaVideoDecoder::PixelCount(uint32_t pixelClockKHz)
{
    // The clock in Hz times 2^22 over 48 MHz: 148500 kHz gives 12976128. The multiplication comes
    // before the shift and is done in 64 bits.
    return static_cast<uint32_t>((static_cast<uint64_t>(pixelClockKHz) * 1000ull << 22) / 48000000ull);
}

// The enable mask starts from what the device already holds. That peek uses m_roMap, so the map
// must be declared before m_ucEnabled in the class.
SimFpgaVideoDecoder::SimFpgaVideoDecoder(SimI2cRegDevice& device, uint32_t base, EMap map)
    : m_roDevice(device), m_uiBase(base), m_roMap(map == eOldMap ? sc_oOldMap : sc_oFamilyMap),
      m_ucEnabled(device.Peek(Reg(m_roMap.m_uiIntEnable)))
{
    m_roDevice.OnReadReg(Reg(m_roMap.m_uiIntStatus),
                         [this](uint32_t, uint8_t)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             ++m_iStatusReads;
                             // Lets a test give each status read a duration: 5 advances the test
                             // clock by 5000000 ns.
                             if (m_ulStatusReadCostMs != 0)
                                 OsServicesTestClock_Advance(m_ulStatusReadCostMs * 1000000ull);
                             // Stuck bits are added on each read, so clearing the latched status
                             // does not remove them.
                             return static_cast<uint8_t>(m_ucStatus | m_ucStuck);
                         });
    m_roDevice.OnWriteReg(Reg(m_roMap.m_uiIntStatus),
                          [this](uint32_t, uint8_t value)
                          {
                              {
                                  // The scope frees m_oLock before the output is updated, because
                                  // IsInterruptAsserted takes the same non-recursive mutex and
                                  // would block on it.
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  // Writing zero clears nothing and is not counted as a clear.
                                  if (value != 0)
                                      ++m_iStatusClears;
                                  m_ucStatus = static_cast<uint8_t>(m_ucStatus & ~value);
                              }
                              UpdateInterruptOutput();
                          });
    m_roDevice.OnWriteReg(Reg(m_roMap.m_uiIntEnable),
                          [this](uint32_t, uint8_t value)
                          {
                              {
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  m_ucEnabled = value;
                              }
                              UpdateInterruptOutput();
                          });
    m_roDevice.OnWriteReg(Reg(m_roMap.m_uiMeasure),
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              // Only the change from clear to set counts as a pulse; writing the
                              // start bit again while it is set does not restart the count.
                              if ((value & sc_ucMeasureStart) != 0 && !m_bMeasuring)
                              {
                                  ++m_iPulses;
                                  m_iReadsSincePulse = 0;
                              }
                              m_bMeasuring = (value & sc_ucMeasureStart) != 0;
                          });
    m_roDevice.OnReadReg(Reg(m_roMap.m_uiMeasure),
                         [this](uint32_t, uint8_t stored)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             bool done = false;
                             // Reads count only once the start bit has been cleared after a pulse.
                             // With m_iMeasureReads at 2, the first such read shows not done and
                             // the second done; zero or a negative number never finishes.
                             if (m_iPulses > 0 && !m_bMeasuring)
                             {
                                 ++m_iReadsSincePulse;
                                 done = m_iMeasureReads > 0 && m_iReadsSincePulse >= m_iMeasureReads;
                             }
                             return static_cast<uint8_t>((stored & ~sc_ucMeasureDone) | (done ? sc_ucMeasureDone : 0));
                         });
}

void SimFpgaVideoDecoder::Set16(uint32_t offset, uint16_t value)
{
    m_roDevice.Poke(Reg(offset), static_cast<uint8_t>(value));
    m_roDevice.Poke(Reg(offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t SimFpgaVideoDecoder::Get(uint32_t offset) const
{
    return m_roDevice.Peek(Reg(offset));
}

void SimFpgaVideoDecoder::Set(uint32_t offset, uint8_t value)
{
    m_roDevice.Poke(Reg(offset), value);
    // The interrupt logic uses the member and not the register, so the copy must follow a direct
    // write. The offset is compared without the base, as the map holds it.
    if (offset == m_roMap.m_uiIntEnable)
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_ucEnabled = value;
    }
}

void SimFpgaVideoDecoder::SetTiming(const tagLVideo_VidParam& timing)
{
    const bool interlaced = (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    const uint32_t h[4] = {timing.uiHFrontPorch, timing.uiHSync, timing.uiHBackPorch, timing.uiHActive};
    // The vertical size is stored per field, so 1080 interlaced lines become 540.
    const uint32_t v[4] = {timing.uiVFrontPorch, timing.uiVSync, timing.uiVBackPorch,
                           interlaced ? timing.uiVActive / 2 : timing.uiVActive};
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Each of the four values takes two registers, low byte first, in the order front porch,
        // sync, back porch, active.
        Set16(m_roMap.m_uiHTiming + 2 * i, static_cast<uint16_t>(h[i]));
        Set16(m_roMap.m_uiVTiming + 2 * i, static_cast<uint16_t>(v[i]));
    }
    const uint32_t count = PixelCount(timing.uiPixelClockKHz);
    for (uint32_t i = 0; i < 4; ++i)
        Set(m_roMap.m_uiPixelCount + i, static_cast<uint8_t>(count >> (8 * i)));
    // Setting a timing also makes the signal locked, and stable further down; use SetLocked or
    // SetStable afterwards to take that away.
    uint8_t sync = sc_ucLocked;
    if (timing.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE)
        sync |= sc_ucHSyncPositive;
    if (timing.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE)
        sync |= sc_ucVSyncPositive;
    Set(m_roMap.m_uiSyncStatus, sync);
    Set(m_roMap.m_uiTimingStatus, static_cast<uint8_t>(sc_ucStable | (interlaced ? sc_ucInterlaced : 0)));
}

uint64_t SimFpgaVideoDecoder::GetFieldPeriodNs() const
{
    // Zero stands for no usable signal: not locked with both bits, not stable, or with an empty
    // size or clock.
    if ((Get(m_roMap.m_uiSyncStatus) & sc_ucLocked) != sc_ucLocked ||
        (Get(m_roMap.m_uiTimingStatus) & sc_ucStable) == 0)
        return 0;
    uint64_t horizontal = 0;
    uint64_t vertical = 0;
    for (uint32_t i = 0; i < 4; ++i)
    {
        // The sum of the four parts is the total width or height, with blanking.
        horizontal += static_cast<uint64_t>(Get(m_roMap.m_uiHTiming + 2 * i)) |
                      static_cast<uint64_t>(Get(m_roMap.m_uiHTiming + 2 * i + 1)) << 8;
        vertical += static_cast<uint64_t>(Get(m_roMap.m_uiVTiming + 2 * i)) |
                    static_cast<uint64_t>(Get(m_roMap.m_uiVTiming + 2 * i + 1)) << 8;
    }
    uint64_t count = 0;
    for (uint32_t i = 0; i < 4; ++i)
        count |= static_cast<uint64_t>(Get(m_roMap.m_uiPixelCount + i)) << (8 * i);
    // count = clock (Hz) x 2^22 / 48 MHz.
    const uint64_t hertz = count * 48000000ull >> 22;
    if (hertz == 0 || horizontal == 0 || vertical == 0)
        return 0;
    // Total pixels of a field over the clock: 2200 x 1125 at 148500000 Hz gives 16666666 ns. For
    // an interlaced timing this is one field, as the stored height is already halved.
    return horizontal * vertical * 1000000000ull / hertz;
}

void SimFpgaVideoDecoder::SetStable(bool stable)
{
    const uint8_t value = Get(m_roMap.m_uiTimingStatus);
    // Only the stable bit changes, so the interlace flag survives.
    Set(m_roMap.m_uiTimingStatus, static_cast<uint8_t>(stable ? (value | sc_ucStable) : (value & ~sc_ucStable)));
}

void SimFpgaVideoDecoder::SetLocked(bool locked)
{
    const uint8_t value = Get(m_roMap.m_uiSyncStatus);
    Set(m_roMap.m_uiSyncStatus, static_cast<uint8_t>(locked ? (value | sc_ucLocked) : (value & ~sc_ucLocked)));
}

void SimFpgaVideoDecoder::SetMeasureReads(int reads)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_iMeasureReads = reads;
}

int SimFpgaVideoDecoder::GetMeasurePulses() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iPulses;
}

void SimFpgaVideoDecoder::Lose()
{
    // The register changes before the interrupt is raised, so a handler run by the output already
    // reads the lost lock. Lock keeps the same order.
    SetLocked(false);
    RaiseStatus(0x01);
}

void SimFpgaVideoDecoder::Lock()
{
    SetLocked(true);
    // Bits add up in the status: after Lose and Lock with no clear in between, it reads 0x05.
    RaiseStatus(0x04);
}

void SimFpgaVideoDecoder::RaiseStatus(uint8_t bits)
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        m_ucStatus = static_cast<uint8_t>(m_ucStatus | bits);
    }
    // Called after the scope above has freed m_oLock, which the output's state check takes again.
    UpdateInterruptOutput();
}

void SimFpgaVideoDecoder::SetStuckStatus(uint8_t bits)
{
    {
        std::lock_guard<std::mutex> lock(m_oLock);
        // Replaces the earlier stuck bits instead of adding to them. Only another call, with 0 for
        // instance, takes them away.
        m_ucStuck = bits;
    }
    UpdateInterruptOutput();
}

bool SimFpgaVideoDecoder::IsInterruptAsserted() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // A status bit counts only if it is enabled; a stuck bit keeps the interrupt asserted until it
    // is masked or released.
    return ((m_ucStatus | m_ucStuck) & m_ucEnabled) != 0;
}

void SimFpgaVideoDecoder::SetInterruptOutput(InterruptOutput output, std::recursive_mutex* first)
{
    // The state is handed over as a function, not a value, so it can be worked out when the output
    // needs it.
    m_oOutput.Set(std::move(output), first, [this] { return IsInterruptAsserted(); });
}

void SimFpgaVideoDecoder::UpdateInterruptOutput()
{
    m_oOutput.Update([this] { return IsInterruptAsserted(); });
}

void SimFpgaVideoDecoder::SetStatusReadCostMs(uint64_t ms)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_ulStatusReadCostMs = ms;
}

uint8_t SimFpgaVideoDecoder::GetStatus() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The same value a bus read gives, but without counting a read or advancing the test clock.
    return static_cast<uint8_t>(m_ucStatus | m_ucStuck);
}

int SimFpgaVideoDecoder::GetStatusReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iStatusReads;
}

int SimFpgaVideoDecoder::GetStatusClears() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iStatusClears;
}

void SimFpgaVideoDecoder::SetErrorCounters(uint8_t horizontal, uint8_t vertical, uint8_t uncorrectable)
{
    // The three counters sit in successive registers of the chosen map.
    Set(m_roMap.m_uiErrorCounters, horizontal);
    Set(m_roMap.m_uiErrorCounters + 1, vertical);
    Set(m_roMap.m_uiErrorCounters + 2, uncorrectable);
}
