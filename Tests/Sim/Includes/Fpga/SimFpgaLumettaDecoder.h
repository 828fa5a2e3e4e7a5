// The video decoder block of one input of the Lumetta UHD board's FPGA, on
// the FPGA's register device at a register base: the status, interrupt and
// colour-format registers of each input kind (10 receiver input, 11
// DisplayPort, 12 SDI, 13 HDMI 2.0), the measured timing of the DisplayPort
// and HDMI 2.0 inputs (pixels counted against a 100 MHz reference, vertical
// rate register) and the lock after a set number of status reads.
//
//   SimBoardFpga fpga;
//   SimFpgaLumettaDecoder block(fpga, 0x300);
//   block.SetSdi(0x3C, 0x50);                   // SDI status and format
//   block.SetTiming(13, timing);                // HDMI 2.0 input locked on a timing
//   block.SetLockAfterReads(13, 5);             // the 5th status read shows the lock
//   block.RaiseStatus(13, 0x02);                // interrupt status, cleared by writing it back
//
// Thread-safe: its own lock guards the scripted state; register hooks run
// under the device's lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "LApiTypes.h"
#include "SimI2cBus.h"

class SimFpgaLumettaDecoder
{
public:
    static constexpr uint32_t sc_uiHdmi20Status = 10;
    static constexpr uint32_t sc_uiHdmi20IntStatus = 11;
    static constexpr uint32_t sc_uiHdmi20IntEnable = 12;
    static constexpr uint32_t sc_uiHdmi20AviCode = 13;
    static constexpr uint32_t sc_uiHdmi20ColorFormat = 14;
    static constexpr uint32_t sc_uiSdiStatus = 24;
    static constexpr uint32_t sc_uiSdiFormat = 25;
    static constexpr uint32_t sc_uiSdiIntStatus = 26;
    static constexpr uint32_t sc_uiSdiIntEnable = 27;
    static constexpr uint32_t sc_uiDpStatus = 29;
    static constexpr uint32_t sc_uiDpColorFormat = 30;
    static constexpr uint32_t sc_uiDpPixelMode = 31;
    static constexpr uint32_t sc_uiDpIntStatus = 33;
    static constexpr uint32_t sc_uiDpIntEnable = 34;
    static constexpr uint32_t sc_uiVRate = 61;
    static constexpr uint32_t sc_uiRxIntStatus = 100;
    static constexpr uint32_t sc_uiRxIntEnable = 101;

    // Pixels counted in 2^22 periods of the 100 MHz reference at a pixel clock.
    static uint32_t PixelCount(uint32_t pixelClockKHz);

    SimFpgaLumettaDecoder(SimI2cRegDevice& device, uint32_t base);

    // Kinds 11 and 13: timing registers (vertical per field when interlaced),
    // pixel count, vertical rate (field rate when interlaced), polarities,
    // interlace and lock in the kind's status register.
    void SetTiming(unsigned int kind, const tagLVideo_VidParam& timing);
    void SetSdi(uint8_t status, uint8_t format);
    void SetPixelCount(uint32_t count);
    // The kind's lock bits shown from the n-th status read on (n >= 1); 0
    // shows the register as stored, a negative n never shows the lock.
    void SetLockAfterReads(unsigned int kind, int reads);
    int GetStatusReads(unsigned int kind) const;
    // Interrupt status of a kind: bits raised, cleared by writing them.
    void RaiseStatus(unsigned int kind, uint8_t bits);
    uint8_t GetStatus(unsigned int kind) const;

    uint8_t Get(uint32_t offset) const;
    void Set(uint32_t offset, uint8_t value);
    void Set16(uint32_t offset, uint16_t value);

    static uint32_t StatusRegister(unsigned int kind);
    static uint8_t LockBits(unsigned int kind);
    static uint32_t InterruptRegister(unsigned int kind);

private:
    SimI2cRegDevice& m_roDevice;
    const uint32_t m_uiBase;
    mutable std::mutex m_oLock;
    std::map<unsigned int, uint8_t> m_oStatus;
    std::map<unsigned int, int> m_oLockAfter;
    std::map<unsigned int, int> m_oStatusReads;
};
