// The CRTC (timing generator) block of a board FPGA on the FPGA's register
// device, in one of its three layouts, named by the place of the control
// register from the block's base: +24, +5 or +6. The enable register follows
// the control register, then ten 16-bit timing registers (low byte first):
// horizontal front porch, sync, back porch, active, total, then the same five
// vertical ones.
//
//   SimBoardFpga fpga;                       // or any 2-byte register device
//   SimFpgaCrtc crtc(fpga, 0x4000, SimFpgaCrtc::eLayout5);
//   crtc.SetEnable(0x8E);
//   ... driver writes ...
//   crtc.GetTiming(SimFpgaCrtc::eVActive);   // 540
//   crtc.GetTimingWrites();                  // {{eHFrontPorch, 88, 2}, ...}
//   crtc.GetSoftResetPulses();               // 1
//
// A timing value is one byte, or two when the byte of the register after it
// follows directly (as a 2-byte transfer at the register sends it). The
// control and enable registers keep the last byte written. A soft reset pulse
// is a write with bit 0 of the enable register set, later followed by one
// with it clear. The model's hooks replace any others on its registers.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimFpgaCrtc
{
public:
    enum ELayout : uint32_t
    {
        eLayout24 = 24,
        eLayout5 = 5,
        eLayout6 = 6,
    };
    // Timing registers, in register order.
    enum ETiming : unsigned int
    {
        eHFrontPorch,
        eHSync,
        eHBackPorch,
        eHActive,
        eHTotal,
        eVFrontPorch,
        eVSync,
        eVBackPorch,
        eVActive,
        eVTotal,
        eTimingCount,
    };

    static constexpr uint8_t sc_ucEnable = 0x80;
    static constexpr uint8_t sc_ucSoftReset = 0x01;

    struct STimingWrite
    {
        ETiming m_eTiming;
        uint16_t m_usValue;
        unsigned int m_uiBytes; // 1 or 2

        bool operator==(const STimingWrite& other) const
        {
            return m_eTiming == other.m_eTiming && m_usValue == other.m_usValue && m_uiBytes == other.m_uiBytes;
        }
    };

    SimFpgaCrtc(SimI2cRegDevice& device, uint32_t base, ELayout layout);
    // Leaves plain registers behind (the device may outlive the model).
    ~SimFpgaCrtc();

    uint32_t GetControlReg() const { return m_uiControlReg; }
    uint32_t GetEnableReg() const { return m_uiControlReg + 1; }
    uint32_t GetTimingReg(ETiming timing) const { return m_uiControlReg + 2 + 2 * timing; }

    // The registers as the FPGA shows them.
    void SetControl(uint8_t value);
    uint8_t GetControl() const;
    void SetEnable(uint8_t value);
    uint8_t GetEnable() const;
    bool IsEnabled() const { return (GetEnable() & sc_ucEnable) != 0; }
    // The 16-bit value of a timing register now.
    uint16_t GetTiming(ETiming timing) const;

    // Every timing value written, in order.
    std::vector<STimingWrite> GetTimingWrites() const;
    // Every byte written into the control and the enable register, in order.
    std::vector<uint8_t> GetControlWrites() const;
    std::vector<uint8_t> GetEnableWrites() const;
    // Completed soft reset pulses.
    int GetSoftResetPulses() const;
    // Forgets every write (the registers keep their values).
    void ClearLog();

    SimFpgaCrtc(const SimFpgaCrtc&) = delete;
    SimFpgaCrtc& operator=(const SimFpgaCrtc&) = delete;

private:
    void Attach();

    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiControlReg;

    mutable std::mutex m_oLock;
    // The last hooked write was the low byte of this timing register.
    int m_iPendingTiming = -1;
    bool m_bInSoftReset = false;
    int m_iSoftResetPulses = 0;
    std::vector<STimingWrite> m_aoTimingWrites;
    std::vector<uint8_t> m_aucControlWrites;
    std::vector<uint8_t> m_aucEnableWrites;
};
