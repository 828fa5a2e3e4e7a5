// The delay-tap block of a board FPGA on the FPGA's register device: control
// register at B (or another given register), index register at B + 1 and
// value register at B + 2 (or another given register). Records every value
// written, with the index selected at that time, and every control write.
//
//   SimI2cRegDevice fpga(2);                 // or a board FPGA model's device
//   SimFpgaDelayTaps taps(fpga, 0x40);
//   taps.SetControl(0x0C);
//   ... driver writes ...
//   taps.GetValueWrites();                   // {{0x00, 0x12, 1}, {0x10, 0x34, 1}}
//   taps.GetControlWrites();                 // {0x0F}
//
// A value is one byte, or two when the byte after the value register (low
// byte first) follows it directly, as a 2-byte transfer at the value register
// sends it. The control register keeps the last value written; reads return it.
// The model's hooks replace any others on its four registers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimFpgaDelayTaps
{
public:
    struct SValueWrite
    {
        uint8_t m_ucIndex;
        uint16_t m_usValue;
        unsigned int m_uiBytes; // 1 or 2

        bool operator==(const SValueWrite& other) const
        {
            return m_ucIndex == other.m_ucIndex && m_usValue == other.m_usValue && m_uiBytes == other.m_uiBytes;
        }
    };

    SimFpgaDelayTaps(SimI2cRegDevice& device, uint32_t base);
    SimFpgaDelayTaps(SimI2cRegDevice& device, uint32_t base, uint32_t controlReg, uint32_t valueReg);
    // Leaves plain registers behind (the device may outlive the model).
    ~SimFpgaDelayTaps();

    uint32_t GetControlReg() const { return m_uiControlReg; }
    uint32_t GetIndexReg() const { return m_uiIndexReg; }
    uint32_t GetValueReg() const { return m_uiValueReg; }

    // Sets the control register as the FPGA would show it.
    void SetControl(uint8_t value);
    uint8_t GetControl() const;

    // Every value written, in order, with the index selected then.
    std::vector<SValueWrite> GetValueWrites() const;
    // The tap table: the last value written at each index.
    std::map<uint8_t, SValueWrite> GetTable() const;
    // Every byte written into the control register, in order.
    std::vector<uint8_t> GetControlWrites() const;
    // Index register writes, in order.
    std::vector<uint8_t> GetIndexWrites() const;
    // Forgets every write and the tap table (the registers keep their values).
    void ClearLog();

    SimFpgaDelayTaps(const SimFpgaDelayTaps&) = delete;
    SimFpgaDelayTaps& operator=(const SimFpgaDelayTaps&) = delete;

private:
    void Attach();

    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiControlReg;
    const uint32_t m_uiIndexReg;
    const uint32_t m_uiValueReg;

    mutable std::mutex m_oLock;
    uint8_t m_ucIndex = 0;
    // The last hooked write was the value register's first byte.
    bool m_bValuePending = false;
    std::vector<SValueWrite> m_aoValueWrites;
    std::map<uint8_t, SValueWrite> m_oTable;
    std::vector<uint8_t> m_aucControlWrites;
    std::vector<uint8_t> m_aucIndexWrites;
};
