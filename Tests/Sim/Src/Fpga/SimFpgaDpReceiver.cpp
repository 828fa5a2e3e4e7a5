/*
 * Simulates the registers of a video receiver, with differences set by m_eKind. Reads of the
 * status and interrupt registers, and of the lock and clock registers of the LVDS kind, are
 * answered by hooks from flags or from scripts loaded by a test. Other registers are plain bytes
 * poked into the device. SetTiming turns a video format into register values and then reports
 * lock. A mutex guards the scripts, flags and counters.
 */
#include "SimFpgaDpReceiver.h"

SimFpgaDpReceiver::SimFpgaDpReceiver(SimI2cRegDevice& device, uint32_t base, EKind kind)
    : m_roDevice(device), m_uiBase(base), m_eKind(kind)
{
    m_roDevice.OnReadReg(Reg(sc_uiStatus),
                         [this](uint32_t, uint8_t stored)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             ++m_iStatusReads;
                             bool locked = m_bLocked;
                             // A positive count reports lock from that read on: with 3, the first
                             // two reads show no lock and the third does. A negative count keeps
                             // it unlocked, and 0 leaves the choice to m_bLocked.
                             if (m_iLockAfterReads > 0)
                                 locked = m_iStatusReads >= m_iLockAfterReads;
                             else if (m_iLockAfterReads < 0)
                                 locked = false;
                             // Bit 0 comes from the lock state alone; a value stored there through
                             // Set is masked off, while the other bits pass through.
                             return static_cast<uint8_t>((stored & ~1u) | (locked ? 1u : 0u));
                         });
    m_roDevice.OnReadReg(Reg(sc_uiIntStatus),
                         [this](uint32_t, uint8_t)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             // Scripted values go out first, one per read, and leave m_ucInterrupt
                             // untouched.
                             if (!m_aucInterruptScript.empty())
                             {
                                 const uint8_t value = m_aucInterruptScript.front();
                                 m_aucInterruptScript.erase(m_aucInterruptScript.begin());
                                 return value;
                             }
                             return m_ucInterrupt;
                         });
    m_roDevice.OnWriteReg(Reg(sc_uiIntStatus),
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              // Writing a 1 clears that bit: with 0x05 pending, writing 0x01
                              // leaves 0x04.
                              m_ucInterrupt = static_cast<uint8_t>(m_ucInterrupt & ~value);
                          });
    if (m_eKind == eLvdsReceiver)
    {
        m_roDevice.OnReadReg(Reg(sc_uiLvdsLock),
                             [this](uint32_t, uint8_t)
                             {
                                 std::lock_guard<std::mutex> lock(m_oLock);
                                 if (!m_aucLockScript.empty())
                                 {
                                     const uint8_t value = m_aucLockScript.front();
                                     m_aucLockScript.erase(m_aucLockScript.begin());
                                     return value;
                                 }
                                 // Once the script is used up, the answer follows the mode in the
                                 // low two bits of control 0.
                                 return LockPattern(m_roDevice.Peek(Reg(sc_uiControl0)) & 0x3);
                             });
        m_roDevice.OnReadReg(Reg(sc_uiLvdsClock),
                             [this](uint32_t, uint8_t stored)
                             {
                                 std::lock_guard<std::mutex> lock(m_oLock);
                                 ++m_iClockReads;
                                 if (m_auiClockScript.empty())
                                     return stored;
                                 // This hook sits on the lowest byte, so a driver must read that
                                 // one first. Count 0x00012345 returns 0x45 and leaves 0x23, 0x01
                                 // and 0x00 in the next three registers. The last count is kept
                                 // and repeats on later reads.
                                 const uint32_t count = m_auiClockScript.front();
                                 if (m_auiClockScript.size() > 1)
                                     m_auiClockScript.erase(m_auiClockScript.begin());
                                 // The rest of the count is read from the register file.
                                 for (uint32_t i = 1; i < 4; ++i)
                                     m_roDevice.Poke(Reg(sc_uiLvdsClock + i), static_cast<uint8_t>(count >> (8 * i)));
                                 m_roDevice.Poke(Reg(sc_uiLvdsClock), static_cast<uint8_t>(count));
                                 return static_cast<uint8_t>(count);
                             });
        m_roDevice.OnWriteReg(Reg(sc_uiControl1),
                              [this](uint32_t, uint8_t value)
                              {
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  // Each write with bit 0 set counts, even without a write of 0 in
                                  // between.
                                  if ((value & 1) != 0)
                                      ++m_iLvdsResetPulses;
                              });
    }
}

uint8_t SimFpgaDpReceiver::LockPattern(unsigned int modeBits)
{
    switch (modeBits)
    {
        case 0:
            return 0x13;
        case 1:
            return 0x33;
        case 2:
            return 0xF3;
        default:
            return 0x00;
    }
}

void SimFpgaDpReceiver::Set(uint32_t offset, uint8_t value)
{
    m_roDevice.Poke(Reg(offset), value);
}

uint8_t SimFpgaDpReceiver::Get(uint32_t offset) const
{
    return m_roDevice.Peek(Reg(offset));
}

void SimFpgaDpReceiver::Set16(uint32_t offset, uint16_t value)
{
    Set(offset, static_cast<uint8_t>(value));
    Set(offset + 1, static_cast<uint8_t>(value >> 8));
}

void SimFpgaDpReceiver::Set32(uint32_t offset, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i)
        Set(offset + i, static_cast<uint8_t>(value >> (8 * i)));
}

uint16_t SimFpgaDpReceiver::Get16(uint32_t offset) const
{
    return static_cast<uint16_t>(Get(offset) | Get(offset + 1) << 8);
}

// The FPGA kind stores totals and the clock in Hz, the other kind front porches and a clock count.
// For 25175 kHz the count works out at about 68744.53 and is stored as 68745, which converts back
// to 25175 whole kHz; 68744 would give 25174.
void SimFpgaDpReceiver::SetTiming(const tagLVideo_VidParam& timing)
{
    const bool interlaced = (timing.uiFlags & LVideo_VidParamFlag_INTERLACED) != 0;
    // An interlaced format stores the lines of one field, 540 for 1080; the sync and porch values
    // are used as given.
    const uint32_t vActive = interlaced ? timing.uiVActive / 2 : timing.uiVActive;
    Set16(18, static_cast<uint16_t>(timing.uiHSync));
    Set16(20, static_cast<uint16_t>(timing.uiHBackPorch));
    Set16(22, static_cast<uint16_t>(timing.uiHActive));
    Set16(28, static_cast<uint16_t>(timing.uiVSync));
    Set16(30, static_cast<uint16_t>(timing.uiVBackPorch));
    Set16(32, static_cast<uint16_t>(vActive));
    uint8_t status = 0;
    status |= interlaced ? 0x02 : 0;
    status |= (timing.uiFlags & LVideo_VidParamFlag_VSYNC_POSITIVE) != 0 ? 0x10 : 0;
    status |= (timing.uiFlags & LVideo_VidParamFlag_HSYNC_POSITIVE) != 0 ? 0x20 : 0;
    // This replaces the whole status byte, so bits set earlier through Set are lost.
    Set(sc_uiStatus, status);
    const uint64_t pixelHz = static_cast<uint64_t>(timing.uiPixelClockKHz) * 1000;
    if (m_eKind == eFpgaReceiver)
    {
        // The total is the sum of the four parts: 1920 + 88 + 44 + 148 gives 2200.
        Set16(24,
              static_cast<uint16_t>(timing.uiHActive + timing.uiHFrontPorch + timing.uiHSync + timing.uiHBackPorch));
        Set16(34, static_cast<uint16_t>(vActive + timing.uiVFrontPorch + timing.uiVSync + timing.uiVBackPorch));
        Set32(sc_uiPixelClock, static_cast<uint32_t>(pixelHz));
    }
    else
    {
        Set16(16, static_cast<uint16_t>(timing.uiHFrontPorch));
        Set16(26, static_cast<uint16_t>(timing.uiVFrontPorch));
        // Count of 2^18 periods of 96 MHz, rounded up so that the driver's
        // rounding down gives the clock back.
        Set32(sc_uiPixelClock, static_cast<uint32_t>((pixelHz * 262144 + 95999999) / 96000000));
        // Adds one bit and keeps the rest of the register.
        Set(sc_uiStatus2, static_cast<uint8_t>(Get(sc_uiStatus2) | 0x10));
    }
    // This cancels an earlier SetLockAfterReads, so a test that wants a delayed lock must ask for
    // it after SetTiming.
    SetLocked(true);
}

void SimFpgaDpReceiver::SetLocked(bool locked)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bLocked = locked;
    m_iLockAfterReads = 0;
}

void SimFpgaDpReceiver::SetLockAfterReads(int reads)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_iLockAfterReads = reads;
    // Counting starts again here, so earlier reads do not bring the lock forward.
    m_iStatusReads = 0;
}

int SimFpgaDpReceiver::GetStatusReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iStatusReads;
}

void SimFpgaDpReceiver::RaiseInterrupt(uint8_t bits)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_ucInterrupt = static_cast<uint8_t>(m_ucInterrupt | bits);
}

uint8_t SimFpgaDpReceiver::GetInterruptStatus() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_ucInterrupt;
}

void SimFpgaDpReceiver::ScriptInterruptReads(std::initializer_list<uint8_t> values)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Replaces whatever is left of an earlier script; an empty list goes back to the pending bits.
    m_aucInterruptScript.assign(values.begin(), values.end());
}

// Drivers see this count only while no clock script is loaded, because the read hook prefers the
// script and overwrites these bytes.
void SimFpgaDpReceiver::SetLvdsClockCount(uint32_t count)
{
    Set32(sc_uiLvdsClock, count);
}

void SimFpgaDpReceiver::ScriptLvdsLockReads(std::initializer_list<uint8_t> values)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_aucLockScript.assign(values.begin(), values.end());
}

void SimFpgaDpReceiver::ScriptLvdsClockCounts(std::initializer_list<uint32_t> counts)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // An empty list ends the script, and reads then return the stored bytes, which hold the last
    // count served unless they have been set since.
    m_auiClockScript.assign(counts.begin(), counts.end());
    m_iClockReads = 0;
}

int SimFpgaDpReceiver::GetLvdsClockReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iClockReads;
}

int SimFpgaDpReceiver::GetLvdsResetPulses() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iLvdsResetPulses;
}
