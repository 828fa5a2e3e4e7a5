/*
 * Simulates the timing registers of an FPGA and records what a driver writes to them. The hooks
 * set up by Attach log control, enable and timing writes, join the two bytes of a timing value
 * into one entry and count soft reset pulses. They are linked by m_iPendingTiming, which holds the
 * timing whose low byte has just arrived, or -1. The setters and getters use the device's stored
 * bytes, not the logs.
 */
#include "SimFpgaCrtc.h"

SimFpgaCrtc::SimFpgaCrtc(SimI2cRegDevice& device, uint32_t base, ELayout layout)
    : m_roDevice(device), m_uiControlReg(base + static_cast<uint32_t>(layout))
{
    Attach();
}

SimFpgaCrtc::~SimFpgaCrtc()
{
    // Hooks that capture nothing take over, because those from Attach refer to this object. The
    // registers covered here must match the ones in Attach.
    const SimI2cRegDevice::WriteHook plain = [](uint32_t, uint8_t) {};
    m_roDevice.OnWriteReg(GetControlReg(), plain);
    m_roDevice.OnWriteReg(GetEnableReg(), plain);
    for (unsigned int t = 0; t < eTimingCount; ++t)
    {
        m_roDevice.OnWriteReg(GetTimingReg(static_cast<ETiming>(t)), plain);
        m_roDevice.OnWriteReg(GetTimingReg(static_cast<ETiming>(t)) + 1, plain);
    }
}

void SimFpgaCrtc::Attach()
{
    m_roDevice.OnWriteReg(GetControlReg(),
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              // A control write between the two bytes breaks the pair, so a high
                              // byte that follows is not joined.
                              m_iPendingTiming = -1;
                              m_aucControlWrites.push_back(value);
                          });
    m_roDevice.OnWriteReg(GetEnableReg(),
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              m_iPendingTiming = -1;
                              m_aucEnableWrites.push_back(value);
                              // A pulse counts when the reset bit is released: set, set, clear
                              // makes one pulse, and a clear without an earlier set makes none.
                              if ((value & sc_ucSoftReset) != 0)
                              {
                                  m_bInSoftReset = true;
                              }
                              else if (m_bInSoftReset)
                              {
                                  m_bInSoftReset = false;
                                  ++m_iSoftResetPulses;
                              }
                          });
    for (unsigned int t = 0; t < eTimingCount; ++t)
    {
        // The hooks copy this by value, since they run after the loop has ended.
        const ETiming timing = static_cast<ETiming>(t);
        m_roDevice.OnWriteReg(GetTimingReg(timing),
                              [this, timing](uint32_t, uint8_t value)
                              {
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  // Logged at once as a one-byte write, so a driver that sends
                                  // only the low byte still leaves an entry.
                                  m_aoTimingWrites.push_back(STimingWrite{timing, value, 1});
                                  m_iPendingTiming = static_cast<int>(timing);
                              });
        // The high byte of a 2-byte value lands on the next register.
        m_roDevice.OnWriteReg(GetTimingReg(timing) + 1,
                              [this, timing](uint32_t, uint8_t value)
                              {
                                  std::lock_guard<std::mutex> lock(m_oLock);
                                  // The high byte must follow the low byte of the same timing with
                                  // no other hooked write between. Low 0x80 and high 0x07 then
                                  // turn the last entry into 0x0780 with two bytes; otherwise the
                                  // log stays unchanged.
                                  if (m_iPendingTiming != static_cast<int>(timing) || m_aoTimingWrites.empty())
                                  {
                                      m_iPendingTiming = -1;
                                      return;
                                  }
                                  m_iPendingTiming = -1;
                                  STimingWrite& write = m_aoTimingWrites.back();
                                  write.m_usValue = static_cast<uint16_t>(write.m_usValue | (value << 8));
                                  write.m_uiBytes = 2;
                              });
    }
}

void SimFpgaCrtc::SetControl(uint8_t value)
{
    m_roDevice.Poke(GetControlReg(), value);
}

uint8_t SimFpgaCrtc::GetControl() const
{
    return m_roDevice.Peek(GetControlReg());
}

void SimFpgaCrtc::SetEnable(uint8_t value)
{
    m_roDevice.Poke(GetEnableReg(), value);
}

uint8_t SimFpgaCrtc::GetEnable() const
{
    return m_roDevice.Peek(GetEnableReg());
}

uint16_t SimFpgaCrtc::GetTiming(ETiming timing) const
{
    const uint32_t reg = GetTimingReg(timing);
    // Registers 0x98 and 0x08 give 0x0898, which is 2200.
    return static_cast<uint16_t>(m_roDevice.Peek(reg) | (m_roDevice.Peek(reg + 1) << 8));
}

std::vector<SimFpgaCrtc::STimingWrite> SimFpgaCrtc::GetTimingWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoTimingWrites;
}

std::vector<uint8_t> SimFpgaCrtc::GetControlWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucControlWrites;
}

std::vector<uint8_t> SimFpgaCrtc::GetEnableWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucEnableWrites;
}

int SimFpgaCrtc::GetSoftResetPulses() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_iSoftResetPulses;
}

void SimFpgaCrtc::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_iPendingTiming = -1;
    // A reset bit still set at this point is forgotten, so its later release adds no pulse.
    m_bInSoftReset = false;
    m_iSoftResetPulses = 0;
    m_aoTimingWrites.clear();
    m_aucControlWrites.clear();
    m_aucEnableWrites.clear();
}
