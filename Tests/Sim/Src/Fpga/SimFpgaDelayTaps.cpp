/*
 * Simulates an indexed table of delay values behind a few I2C registers. A driver writes an index
 * and then a value of one or two bytes; the hooks log the writes and keep the latest value per
 * index in m_oTable. The index and the pending flag carry state from one hook call to the next, so
 * the order of writes matters. A mutex guards that state and the logs.
 */
#include "SimFpgaDelayTaps.h"

// The compact form: control at base, index at base + 1, and the value at base + 2 and base + 3.
SimFpgaDelayTaps::SimFpgaDelayTaps(SimI2cRegDevice& device, uint32_t base)
    : SimFpgaDelayTaps(device, base, base, base + 2)
{
}

SimFpgaDelayTaps::SimFpgaDelayTaps(SimI2cRegDevice& device, uint32_t base, uint32_t controlReg, uint32_t valueReg)
    : m_roDevice(device), m_uiControlReg(controlReg), m_uiIndexReg(base + 1), m_uiValueReg(valueReg)
{
    Attach();
}

SimFpgaDelayTaps::~SimFpgaDelayTaps()
{
    // The installed hooks use this object, so each register gets one that does nothing.
    const SimI2cRegDevice::WriteHook plain = [](uint32_t, uint8_t) {};
    m_roDevice.OnWriteReg(m_uiControlReg, plain);
    m_roDevice.OnWriteReg(m_uiIndexReg, plain);
    m_roDevice.OnWriteReg(m_uiValueReg, plain);
    m_roDevice.OnWriteReg(m_uiValueReg + 1, plain);
}

void SimFpgaDelayTaps::Attach()
{
    m_roDevice.OnWriteReg(m_uiControlReg,
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              m_bValuePending = false;
                              m_aucControlWrites.push_back(value);
                          });
    m_roDevice.OnWriteReg(m_uiIndexReg,
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              m_bValuePending = false;
                              // The index stays in force after a value write. Two values in a row
                              // without a new index go to the same table entry, where the second
                              // replaces the first.
                              m_ucIndex = value;
                              m_aucIndexWrites.push_back(value);
                          });
    m_roDevice.OnWriteReg(m_uiValueReg,
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              SValueWrite write{m_ucIndex, value, 1};
                              m_aoValueWrites.push_back(write);
                              m_oTable[m_ucIndex] = write;
                              m_bValuePending = true;
                          });
    // The high byte of a 2-byte value lands on the next register.
    m_roDevice.OnWriteReg(m_uiValueReg + 1,
                          [this](uint32_t, uint8_t value)
                          {
                              std::lock_guard<std::mutex> lock(m_oLock);
                              // Without a fresh low byte there is nothing to complete, so this
                              // byte leaves the log and the table unchanged.
                              if (!m_bValuePending || m_aoValueWrites.empty())
                                  return;
                              m_bValuePending = false;
                              SValueWrite& write = m_aoValueWrites.back();
                              write.m_usValue = static_cast<uint16_t>(write.m_usValue | (value << 8));
                              write.m_uiBytes = 2;
                              // The table holds its own copy of the entry, so the joined value
                              // must be stored again. With index 5, low 0x34 and high 0x01 become
                              // 0x0134 in both places.
                              m_oTable[write.m_ucIndex] = write;
                          });
}

void SimFpgaDelayTaps::SetControl(uint8_t value)
{
    m_roDevice.Poke(m_uiControlReg, value);
}

uint8_t SimFpgaDelayTaps::GetControl() const
{
    return m_roDevice.Peek(m_uiControlReg);
}

std::vector<SimFpgaDelayTaps::SValueWrite> SimFpgaDelayTaps::GetValueWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aoValueWrites;
}

std::map<uint8_t, SimFpgaDelayTaps::SValueWrite> SimFpgaDelayTaps::GetTable() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_oTable;
}

std::vector<uint8_t> SimFpgaDelayTaps::GetControlWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucControlWrites;
}

std::vector<uint8_t> SimFpgaDelayTaps::GetIndexWrites() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aucIndexWrites;
}

// m_ucIndex survives, so a value written next still goes to the index chosen before the clear.
void SimFpgaDelayTaps::ClearLog()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    m_bValuePending = false;
    m_aoValueWrites.clear();
    m_oTable.clear();
    m_aucControlWrites.clear();
    m_aucIndexWrites.clear();
}
