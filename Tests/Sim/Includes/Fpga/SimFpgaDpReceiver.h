// A DisplayPort receiver block inside a board FPGA, on the FPGA's register
// device (a SimBoardFpga, or any SimI2cRegDevice with 2-byte register
// numbers) at a register base, in one of two register maps: the FPGA's own
// receiver (timing monitor with totals, pixel clock in Hz, output width) or
// the LVDS receiver behind an STDP4020 (front porches, pixel and LVDS clock
// counters, LVDS lock status per mode, activity bit).
//
//   SimBoardFpga fpga;
//   SimFpgaDpReceiver rx(fpga, 0x200, SimFpgaDpReceiver::eFpgaReceiver);
//   rx.SetTiming(timing);              // registers from a timing record, locked
//   rx.RaiseInterrupt(0x14);           // interrupt status, write 1 to clear
//   rx.SetLockAfterReads(3);           // the 3rd status read shows the lock
//
// Thread-safe: its own lock guards the scripted state; register hooks run
// under the device's lock.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "LApiTypes.h"
#include "SimI2cBus.h"

class SimFpgaDpReceiver
{
public:
    enum EKind
    {
        eFpgaReceiver,
        eLvdsReceiver,
    };

    static constexpr uint32_t sc_uiStatus = 36;
    static constexpr uint32_t sc_uiPixelClock = 48;
    static constexpr uint32_t sc_uiControl0 = 64;
    static constexpr uint32_t sc_uiControl1 = 65;
    static constexpr uint32_t sc_uiLvdsTap = 66;
    static constexpr uint32_t sc_uiLvdsLock = 72;
    static constexpr uint32_t sc_uiOutputWidth = 73;
    static constexpr uint32_t sc_uiColorFormat = 75;
    static constexpr uint32_t sc_uiIntStatus = 80;
    static constexpr uint32_t sc_uiIntEnable = 81;
    static constexpr uint32_t sc_uiStatus2 = 97;
    static constexpr uint32_t sc_uiLvdsClock = 112;

    SimFpgaDpReceiver(SimI2cRegDevice& device, uint32_t base, EKind kind);

    // Timing registers, status (locked, interlaced, polarities) and pixel
    // clock from a record (vertical active per frame; halved per field when
    // interlaced). The LVDS map also shows video activity.
    void SetTiming(const tagLVideo_VidParam& timing);
    void SetLocked(bool locked);
    // The n-th status read from now on (n >= 1) and the later ones show the
    // lock; a negative n never does.
    void SetLockAfterReads(int reads);
    int GetStatusReads() const;
    // A 16- or 32-bit register at an offset, little-endian.
    void Set16(uint32_t offset, uint16_t value);
    void Set32(uint32_t offset, uint32_t value);
    uint16_t Get16(uint32_t offset) const;
    uint8_t Get(uint32_t offset) const;
    void Set(uint32_t offset, uint8_t value);

    // Interrupt status: bits raised, read back until written 1.
    void RaiseInterrupt(uint8_t bits);
    uint8_t GetInterruptStatus() const;
    // Values read from the status one after the other, each once, before
    // the raised bits are read (a status that changes between passes).
    void ScriptInterruptReads(std::initializer_list<uint8_t> values);

    // LVDS map: the LVDS clock counter; the lock status follows the mode in
    // control register 0 unless the next reads are scripted.
    void SetLvdsClockCount(uint32_t count);
    // Counts the next counter reads give, one each, then the last one stays.
    void ScriptLvdsClockCounts(std::initializer_list<uint32_t> counts);
    int GetLvdsClockReads() const;
    void ScriptLvdsLockReads(std::initializer_list<uint8_t> values);
    static uint8_t LockPattern(unsigned int modeBits);
    int GetLvdsResetPulses() const;

    uint32_t Reg(uint32_t offset) const { return m_uiBase + offset; }

private:
    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiBase;
    const EKind m_eKind;
    mutable std::mutex m_oLock;
    bool m_bLocked = false;
    int m_iLockAfterReads = 0;
    int m_iStatusReads = 0;
    uint8_t m_ucInterrupt = 0;
    std::vector<uint8_t> m_aucInterruptScript;
    std::vector<uint8_t> m_aucLockScript;
    std::vector<uint32_t> m_auiClockScript;
    int m_iClockReads = 0;
    int m_iLvdsResetPulses = 0;
};
