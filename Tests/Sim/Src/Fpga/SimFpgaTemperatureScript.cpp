/*
 * Plays a list of raw 16-bit values through a pair of read registers. Reading the low register
 * takes the next value and logs the test clock's time; the high register then gives the upper byte
 * of that same value. The low byte must therefore be read first.
 */
#include "SimFpgaTemperatureScript.h"

#include <chrono>

#include "OsServicesTestClock.h"

SimFpgaTemperatureScript::SimFpgaTemperatureScript(SimI2cRegDevice& device, uint32_t reg)
    : m_roDevice(device), m_uiReg(reg)
{
    m_roDevice.OnReadReg(m_uiReg,
                         [this](uint32_t, uint8_t)
                         {
                             std::lock_guard<std::mutex> lock(m_oLock);
                             // When the script has run out, or is empty, the current value simply
                             // repeats.
                             if (m_uiNext < m_ausScript.size())
                                 m_usCurrent = m_ausScript[m_uiNext++];
                             m_aulReadNs.push_back(OsServicesTestClock_GetNs());
                             m_oReadDone.notify_all();
                             return static_cast<uint8_t>(m_usCurrent);
                         });
    m_roDevice.OnReadReg(m_uiReg + 1,
                         [this](uint32_t, uint8_t)
                         {
                             // This read neither advances the script nor counts as a read, so the
                             // two bytes cannot come from different values.
                             std::lock_guard<std::mutex> lock(m_oLock);
                             return static_cast<uint8_t>(m_usCurrent >> 8);
                         });
}

SimFpgaTemperatureScript::~SimFpgaTemperatureScript()
{
    // Both replaced hooks capture this; the plain one returns what the device stores.
    const SimI2cRegDevice::ReadHook plain = [](uint32_t, uint8_t stored) { return stored; };
    m_roDevice.OnReadReg(m_uiReg, plain);
    m_roDevice.OnReadReg(m_uiReg + 1, plain);
}

void SimFpgaTemperatureScript::SetScript(const std::vector<uint16_t>& raws)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The current value stays until the next low read, and the logged read times are kept.
    m_ausScript = raws;
    m_uiNext = 0;
}

int SimFpgaTemperatureScript::GetReads() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return static_cast<int>(m_aulReadNs.size());
}

std::vector<uint64_t> SimFpgaTemperatureScript::GetReadTimesNs() const
{
    std::lock_guard<std::mutex> lock(m_oLock);
    return m_aulReadNs;
}

bool SimFpgaTemperatureScript::WaitForReads(int count, unsigned int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_oLock);
    // The count is the total since construction, not since this call. The timeout runs in real
    // time, not on the test clock, and returns false if the reads fall short.
    return m_oReadDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [this, count] { return static_cast<int>(m_aulReadNs.size()) >= count; });
}
