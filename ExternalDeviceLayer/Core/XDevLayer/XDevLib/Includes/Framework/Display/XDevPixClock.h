// Base of the pixel clocks that drive a CRTC, with the PLL setting and limit
// records that clock drivers and PLL solvers exchange. Frequencies are in the
// unit the driver uses for its own limits.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "XDev.h"

class XDevCrtc;

class XDevPixClock : public XDev
{
public:
    // One PLL setting: comparison = input / M, VCO = comparison x N,
    // output = VCO / P.
    struct SPllParam
    {
        double dInput;
        double dComparison;
        double dVco;
        double dOutput;
        uint32_t uiN; // feedback multiplier
        uint32_t uiM; // input divider
        uint32_t uiP; // output divider
    };
    // A setting is acceptable when each value lies within its bounds, both
    // included.
    struct SPllParamLimits
    {
        double dMinInput;
        double dMinComparison;
        double dMinVco;
        double dMinOutput;
        uint32_t uiMinN;
        uint32_t uiMinM;
        uint32_t uiMinP;
        double dMaxInput;
        double dMaxComparison;
        double dMaxVco;
        double dMaxOutput;
        uint32_t uiMaxN;
        uint32_t uiMaxM;
        uint32_t uiMaxP;
    };

    XDevPixClock();
    ~XDevPixClock() override {}

    LStatus Reset(int mode) override = 0;
    virtual LStatus ValidateFreq(unsigned int kHz) const = 0;
    virtual LStatus SetFreq(unsigned int kHz) = 0;
    virtual LStatus GetFreq(unsigned int& kHz) const = 0;
    virtual LStatus Disable() = 0;
    virtual LStatus RouteOnCrtc(int enable, XDevCrtc* crtc) = 0;
    virtual LStatus FineAdjust(unsigned int) { return LStatus_UNSUPPORTED; }
    virtual LStatus GetFineAdjustValues(unsigned int&, unsigned int&, unsigned int&) const
    {
        return LStatus_UNSUPPORTED;
    }
    virtual LStatus SetParam(const SPllParam&) { return LStatus_UNSUPPORTED; }
    // Clears the limits; a driver that fills them sets the limits-set flag.
    virtual LStatus InitParamLimits();

    // 0 and the limits once a driver set them; otherwise 1, record untouched.
    int GetParamLimits(SPllParamLimits& limits) const;

protected:
    int m_bLimitsSet;
    SPllParamLimits m_oLimits;
};
