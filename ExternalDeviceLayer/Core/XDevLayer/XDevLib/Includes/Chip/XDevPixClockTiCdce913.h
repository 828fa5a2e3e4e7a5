// TI CDCE913 clock synthesizer on an I2C bus, clocking a board FPGA's display
// or audio. Shared by reference count: the first user programs a frequency,
// later users of the same frequency only count, another frequency is refused
// until every user has disabled; the last Disable powers the PLL down.
//
// The PLL is programmed through N, R, Q and P with N x 2^P = M x Q + R;
// VCO = 27 MHz x N / M; output = VCO / P divider. Registers are reached in
// the chip's byte-access form (register number 0x80 | register address).
// Fine adjustment and the output clock selection go through the FPGA client
// of the FPGA that holds the CRTC the clock is routed on.
#pragma once

#include <cstdint>

#include "XDevPixClock.h"
#include "XI2cDev.h"

class XDevCrtc;
class XDevFpgaClient;
class XServices;
struct SHMutex;

class XDevPixClockTiCdce913 : public XDevPixClock
{
public:
    struct SSettings
    {
        uint32_t m_uiFrequency; // kHz
        uint32_t m_uiN;
        uint32_t m_uiR;
        uint32_t m_uiQ;
        uint32_t m_uiP;
        uint32_t m_uiVcoRange;
        uint32_t m_uiPdiv;
    };

    // Register-number size of the device.
    static constexpr unsigned int sc_uiRegNumberSize = 1;

    // Register addresses.
    static constexpr unsigned int sc_uiRegControl = 0x01;
    static constexpr unsigned int sc_uiRegPdivHigh = 0x02;
    static constexpr unsigned int sc_uiRegPdivLow = 0x03;
    static constexpr unsigned int sc_uiRegOutputCfg = 0x14;
    static constexpr unsigned int sc_uiRegPdiv2 = 0x16;
    static constexpr unsigned int sc_uiRegPdiv3 = 0x17;
    static constexpr unsigned int sc_uiRegPll0 = 0x18;
    static constexpr unsigned int sc_uiRegPll1 = 0x19;
    static constexpr unsigned int sc_uiRegPll2 = 0x1A;
    static constexpr unsigned int sc_uiRegPll3 = 0x1B;
    // Byte-access form of a register number.
    static constexpr unsigned int sc_uiByteAccess = 0x80;

    static constexpr double sc_dInputMHz = 27.0;
    static constexpr unsigned int sc_uiMaxM = 511;
    static const SSettings msc_aoHardcodedSettings[3];

    XDevPixClockTiCdce913(XServices& services, XI2c& bus, unsigned int deviceAddress, int clockSelect);
    ~XDevPixClockTiCdce913() override;

    // At count 1 powers the PLL down; the count goes down by one. Flag 0: 0.
    LStatus Reset(int mode) override;
    LStatus ValidateFreq(unsigned int kHz) const override;
    LStatus SetFreq(unsigned int kHz) override;
    LStatus GetFreq(unsigned int& kHz) const override;
    LStatus Disable() override;
    LStatus RouteOnCrtc(int enable, XDevCrtc* crtc) override;
    LStatus FineAdjust(unsigned int value) override;
    LStatus GetFineAdjustValues(unsigned int& low, unsigned int& high, unsigned int& unused) const override;
    // Programs a setting computed elsewhere (N, M, P divider; output in MHz).
    // Refused while users hold the current frequency.
    LStatus SetParam(const SPllParam& param) override;
    LStatus InitParamLimits() override;

    // Programs the chip; the first failing access's status.
    LStatus SetParam(const SSettings& settings);
    // Bit 0 set, bit 4 clear (running) or set (powered down) in register 0x01.
    LStatus FracPllEnable(int enable);

    static bool GetHardcodedSettings(SSettings& settings);
    static bool GetBestParam(unsigned int kHz, uint32_t& m, uint32_t& n, uint32_t& pdiv);
    static bool FindBestPllParam(SSettings& settings);

    static uint32_t IntLog2(uint32_t value);
    static uint32_t ComputeP(uint32_t m, uint32_t n);
    static uint32_t ComputeNPrime(uint32_t n, uint32_t p) { return n << p; }
    static uint32_t ComputeQ(uint32_t nPrime, uint32_t m) { return m == 0 ? 0 : nPrime / m; }
    static uint32_t ComputeR(uint32_t nPrime, uint32_t m, uint32_t q);
    static double ComputeVcoFreq(uint32_t m, uint32_t n);
    static uint32_t ComputeVcoRange(uint32_t m, uint32_t n);
    static uint32_t ComputePdiv(double frequencyMHz);
    static uint32_t Round(double value);
    static double GetAbsDiff(double a, double b) { return a > b ? a - b : b - a; }

    unsigned int GetRefCount() const { return m_uiRefCount; }
    unsigned int GetCurrentFreq() const { return m_uiCurrentFreq; }

private:
    LStatus WriteReg(XI2cDevAuto& session, unsigned int reg, unsigned char value);
    LStatus ReadReg(XI2cDevAuto& session, unsigned int reg, unsigned char& value);
    // Q, R, P and VCO range of N, M and the P divider.
    static void CompleteSettings(uint32_t m, SSettings& settings);

    XServices& m_roServices;
    XI2cDev m_oI2cDev;
    SHMutex* m_poMutex;
    const int m_iClockSelect;
    unsigned int m_uiRefCount;
    unsigned int m_uiCurrentFreq;
    [[maybe_unused]] const double m_dInputMHz;
    XDevCrtc* m_poCrtc;
};
