// A board FPGA's temperature sensor that follows a script: each read of the
// sensor's 2-byte register (low byte first) takes the next raw value of the
// script, the last one repeating once the script is used up. Records the
// OsServices clock (the test clock under SimClock) at every read, so that a
// driver polling the sensor from a thread of its own can be followed.
//
//   SimBoardFpga fpga;
//   SimFpgaTemperatureScript sensor(fpga, 0x4001);
//   sensor.SetScript({0x9D80, 0xA050});   // codes 2520, 2565
//   ... driver reads 0x4001, 2 bytes, three times: 0x9D80, 0xA050, 0xA050
//   sensor.WaitForReads(3, 5000);         // real-time wait for a driver thread
//
// The model's hooks replace any others on the two registers; its destructor
// leaves plain registers behind.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimFpgaTemperatureScript
{
public:
    SimFpgaTemperatureScript(SimI2cRegDevice& device, uint32_t reg);
    ~SimFpgaTemperatureScript();

    // Raw 16-bit values (the 12-bit code in bits 15-4), read from now on.
    void SetScript(const std::vector<uint16_t>& raws);
    // The raw value of a 12-bit code.
    static uint16_t RawOfCode(uint16_t code) { return static_cast<uint16_t>(code << 4); }

    // Reads begun so far, and the clock at each (ns).
    int GetReads() const;
    std::vector<uint64_t> GetReadTimesNs() const;
    // Waits, on the real clock, until count reads have begun; false on time-out.
    bool WaitForReads(int count, unsigned int timeoutMs) const;

    SimFpgaTemperatureScript(const SimFpgaTemperatureScript&) = delete;
    SimFpgaTemperatureScript& operator=(const SimFpgaTemperatureScript&) = delete;

private:
    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiReg;

    mutable std::mutex m_oLock;
    mutable std::condition_variable m_oReadDone;
    std::vector<uint16_t> m_ausScript;
    size_t m_uiNext = 0;
    uint16_t m_usCurrent = 0;
    std::vector<uint64_t> m_aulReadNs;
};
