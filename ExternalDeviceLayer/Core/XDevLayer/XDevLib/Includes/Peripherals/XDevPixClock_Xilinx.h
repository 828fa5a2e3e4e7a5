// One Xilinx MMCM of the Brisa output FPGA as a pixel clock: its dynamic
// reconfiguration port, reached through a register bridge on the FPGA's I2C
// slave, takes a complete PLL setting (multiplier M, pre-divider D,
// post-divider O as SPllParam::uiN, uiM and uiP). It serves only as the
// second PLL of a cascaded pixel clock, which hands it its setting through
// SetParam; its own frequency operations do nothing.
//
//   XDevPixClockXilinx mmcm(services, fpga, bus, 0x40, 0);   // clock index 0 or 1
//   XDevPixClock::SPllParam p = {};  p.uiN = 8;  p.uiM = 1;  p.uiP = 6;
//   mmcm.SetParam(p);                                         // MMCM in reset while programmed
//
// Bridge block: control +0x00 (bit 0 global reset, bit 2 reset), status
// +0x01 (bit 2 DRP idle), data +0x08, mask +0x0A, command +0x0C, at
// (index + 67) x 256, or (index + 521) x 32 on firmware up to 0x20440.
// Not thread-safe: called on the video output's path; each bridge access
// opens its own session.
#pragma once

#include <cstdint>

#include "XDevPixClock.h"
#include "XI2cDev.h"
#include "XMmcmDrpBridge.h"

class OsServices;
class XDevFpga;
class XServices;

class XDevPixClockXilinx : public XDevPixClock
{
public:
    // Settings of one MMCM counter.
    struct fPllCount
    {
        uint8_t ucLowTime;
        uint8_t ucHighTime;
        uint8_t ucPhaseMux;
        uint8_t ucDelayTime;
        uint32_t uiEdge;
        uint32_t uiNoCount;
        uint32_t uiMx;
    };

    static constexpr unsigned int sc_uiLastOldBlockVersion = 0x20440;
    static constexpr unsigned int sc_uiRegControl = 0x00;
    static constexpr unsigned int sc_uiRegStatus = 0x01;
    static constexpr unsigned int sc_uiRegData = 0x08;
    static constexpr unsigned int sc_uiRegMask = 0x0A;
    static constexpr unsigned int sc_uiRegCommand = 0x0C;
    static constexpr unsigned int sc_uiMaxDivide = 128;

    // Lock settings (40 bits) and low- and high-bandwidth loop-filter
    // settings (10 bits) by feedback multiplier; entry 0 is multiplier 1.
    static const uint64_t sc_aui64LookUpTable[64];
    static const uint16_t sc_aui16LookUpTableLow[64];
    static const uint16_t sc_aui16LookUpTableHigh[64];

    XDevPixClockXilinx(XServices& services, XDevFpga const& fpga, XI2c& bus, unsigned int i2cAddress,
                       unsigned int clockIndex);
    ~XDevPixClockXilinx() override;

    LStatus Reset(int mode) override;
    LStatus ValidateFreq(unsigned int kHz) const override;
    LStatus SetFreq(unsigned int kHz) override;
    LStatus GetFreq(unsigned int& kHz) const override;
    LStatus Disable() override;
    LStatus RouteOnCrtc(int enable, XDevCrtc* crtc) override;
    // Reprograms the MMCM with the record's M, D and O; -2 for a multiplier
    // without table entry or a divide above 128 (the MMCM stays in reset).
    LStatus SetParam(const SPllParam& param) override;
    LStatus InitParamLimits() override;
    // The MMCM's PLL limits (MHz and divider ranges).
    static void GetMmcmLimits(SPllParamLimits& limits);

    int WaitForDrpIdle();
    LStatus DrpWrite(unsigned char address, unsigned short mask, unsigned short value);
    LStatus DrpRead(unsigned char address, const unsigned short& mask, unsigned short& value);
    LStatus PllGlobalReset(int on);
    LStatus PllReset(int on);

    // Counter settings for a divide, a phase in thousandths of a degree and a
    // duty cycle in thousandths of a percent; 0 when out of range.
    static int PllCountCalc(unsigned int divide, int phase, unsigned int dutyCycle, fPllCount& count);
    static int PllDivider(unsigned int divide, unsigned int dutyCycle, fPllCount& count);
    static int PllPhase(unsigned int divide, int phase, fPllCount& count);
    // Rounds a fixed-point value (10 fraction bits) to the given fraction bits.
    static uint32_t RoundFrac(uint32_t value, unsigned int precision);
    static int PllLockLookup(unsigned int multiplier, unsigned long& lock);
    static int PllFilterLookup(unsigned int multiplier, int lowBandwidth, unsigned int& filter);

    unsigned int GetBlockBase() const { return m_uiBase; }

    XDevPixClockXilinx(const XDevPixClockXilinx&) = delete;
    XDevPixClockXilinx& operator=(const XDevPixClockXilinx&) = delete;

private:
    LStatus SetControlBit(unsigned char bit, int on);
    // Reads a counter register and writes it back rebuilt from its current
    // value: (current AND keep) OR fields.
    LStatus RewriteRegister(unsigned char address, unsigned short mask, unsigned short keep, unsigned short fields);
    LStatus ProgramCounter(unsigned int divide, unsigned char first, unsigned short firstMask, unsigned char second,
                           unsigned short secondMask, bool divClk);

    XServices& m_roServices;
    OsServices& m_roOs;
    unsigned int m_uiBase;
    XI2cDev* m_poI2cDev;
    XMmcmDrpBridge m_oDrp;
};
