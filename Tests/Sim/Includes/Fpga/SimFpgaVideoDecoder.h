// The video decoder block inside a board FPGA (the capture stage between the
// HDMI receiver and the FPGA port), on the FPGA's register device (a
// SimBoardFpga, or any SimI2cRegDevice with 2-byte register numbers) at a
// register base, in the family map or the old Daz1-DVO map.
//
//   SimBoardFpga fpga;
//   SimFpgaVideoDecoder block(fpga, 0x200);
//   block.SetTiming(timing);          // timing registers, pixel count, stable and locked
//   block.SetMeasureReads(3);         // the 3rd read after a start pulse shows done
//   block.Lose(); block.Lock();       // scripted events: status bits 0x01, then 0x04
//   block.SetStuckStatus(0x04);       // a status that writing back does not clear
//   block.SetErrorCounters(1, 2, 3);
//   block.SetStatusReadCostMs(50);    // each status read moves the test clock on
//
// Interrupt status: writing back the value read clears those bits. The
// block's interrupt output is asserted while a status bit is enabled:
//
//   block.SetInterruptOutput([&](bool asserted) { expander.SetInputLevel(8, asserted); }, &regs.GetLock());
// Thread-safe: its own lock guards the scripted state and the enable value;
// register hooks run under the device's lock, which comes before the line's
// lock, so the level is read without the device.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

#include "LApiTypes.h"
#include "SimI2cBus.h"
#include "SimInterruptOutput.h"

class SimFpgaVideoDecoder
{
public:
    enum EMap
    {
        eFamilyMap,
        eOldMap,
    };

    // Register offsets from the base, per map.
    struct SMap
    {
        uint32_t m_uiPlaneSeparator;
        uint32_t m_uiConverter;
        uint32_t m_uiChroma;
        uint32_t m_uiCaptureFormat;
        uint32_t m_uiControl;
        uint32_t m_uiHTiming;
        uint32_t m_uiVTiming;
        uint32_t m_uiMeasure;
        uint32_t m_uiPixelCount;
        uint32_t m_uiSyncStatus;
        uint32_t m_uiTimingStatus;
        uint32_t m_uiIntStatus;
        uint32_t m_uiIntEnable;
        uint32_t m_uiPixelMode;
        uint32_t m_uiErrorCounters;
    };
    static const SMap sc_oFamilyMap;
    static const SMap sc_oOldMap; // chroma at +94 (firmware above 1.13.57; +92 before)

    // Pixels counted in 2^22 periods of the 48 MHz reference at a pixel clock.
    static uint32_t PixelCount(uint32_t pixelClockKHz);

    SimFpgaVideoDecoder(SimI2cRegDevice& device, uint32_t base, EMap map = eFamilyMap);

    // Horizontal and vertical registers (vertical per field when interlaced),
    // the pixel count of the clock, polarities, interlace, stable and locked.
    void SetTiming(const tagLVideo_VidParam& timing);
    void SetStable(bool stable);
    void SetLocked(bool locked);
    // The n-th measurement read after a start pulse (n >= 1) and the later
    // ones show done; 0 never does.
    void SetMeasureReads(int reads);
    int GetMeasurePulses() const;
    // Events: lost sets status bit 0 and drops the lock, locked sets bit 2
    // and takes it.
    void Lose();
    void Lock();
    void RaiseStatus(uint8_t bits);
    // Bits that stay set however often they are written back.
    void SetStuckStatus(uint8_t bits);
    uint8_t GetStatus() const;
    // (status | stuck) & interrupt enable.
    bool IsInterruptAsserted() const;
    // The field period of the source as the block measures it (its totals
    // and pixel count); 0 while it is not locked and stable on one.
    uint64_t GetFieldPeriodNs() const;
    // Called with IsInterruptAsserted() now and after each change of the
    // status or the enable register, under the lock given first (the lock of
    // the line it drives), never under the block's own.
    typedef SimInterruptOutput::Callback InterruptOutput;
    void SetInterruptOutput(InterruptOutput output, std::recursive_mutex* first = nullptr);
    // Each interrupt-status read advances the test clock by this much (the
    // bus time of a detection loop that never sleeps); 0 by default.
    void SetStatusReadCostMs(uint64_t ms);
    int GetStatusReads() const;
    int GetStatusClears() const;
    void SetErrorCounters(uint8_t horizontal, uint8_t vertical, uint8_t uncorrectable);

    void Set16(uint32_t offset, uint16_t value);
    uint8_t Get(uint32_t offset) const;
    void Set(uint32_t offset, uint8_t value);
    uint32_t Reg(uint32_t offset) const { return m_uiBase + offset; }
    const SMap& Map() const { return m_roMap; }

private:
    void UpdateInterruptOutput();

    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiBase;
    const SMap& m_roMap;
    mutable std::mutex m_oLock;
    uint8_t m_ucStatus = 0;
    uint8_t m_ucStuck = 0;
    // The enable register as last written. The level reads it here, not from
    // the register device: the output runs under the line's lock, and the
    // device's lock, which its write hooks run under, comes before that one.
    uint8_t m_ucEnabled;
    int m_iStatusReads = 0;
    int m_iStatusClears = 0;
    uint64_t m_ulStatusReadCostMs = 0;
    int m_iMeasureReads = 1;
    int m_iReadsSincePulse = 0;
    bool m_bMeasuring = false;
    int m_iPulses = 0;
    SimInterruptOutput m_oOutput;
};
