/*
 * Extends a logged I2C register device with timestamps for master power writes and with a power
 * line that decides whether the chip answers. The pin hook and the write hook fill two logs under
 * the device lock, and OnStart refuses transfers while the line was last driven low.
 */
#include "SimAdau1978.h"

#include <mutex>

#include "OsServices.h"
#include "SimIoPin.h"

namespace
{

uint64_t NowMs()
{
    return OsServices::GetTimeInMs();
}

} // namespace

SimAdau1978::SimAdau1978()
{
    OnWriteReg(sc_ucMasterPower,
               [this](uint32_t, uint8_t value)
               {
                   std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
                   m_aoPowerWrites.push_back({value, NowMs()});
               });
}

std::vector<SimAdau1978::STimedWrite> SimAdau1978::GetMasterPowerWrites() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoPowerWrites;
}

void SimAdau1978::WatchPowerLine(SimIoPin& pin)
{
    pin.SetChangeHook(
        [this](SimIoPin& line)
        {
            // A pin that is not an output leaves both the log and m_bOff as they were.
            if (line.GetCurrentDirection() != XIoPin::eDirectionOutput)
                return;
            std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
            const XIoPin::EPinState level = line.GetOutputLevel();
            // Repeated levels are merged: low, low, high leaves two entries, each with the time
            // its level began.
            if (m_aoLine.empty() || m_aoLine.back().m_eLevel != level)
                m_aoLine.push_back({level, NowMs()});
            m_bOff = level == XIoPin::eStateLow;
        });
}

std::vector<SimAdau1978::SLineChange> SimAdau1978::GetPowerLineLog() const
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    return m_aoLine;
}

bool SimAdau1978::OnStart(bool read)
{
    std::lock_guard<std::recursive_mutex> lock(m_oDevLock);
    if (m_bOff)
        return false;
    return SimI2cLoggedRegDevice::OnStart(read);
}
