// FPGA client of the Ostrel40 FPGA: temperature and the phase of its input
// link, aligned to the board's target phase at reset. No power LED, DIP
// switch or reset control.
#pragma once

#include "XDevFpgaClient.h"

class XI2c;
class XI2cDev;

class XDevFpgaClientOstrel40 : public XDevFpgaClient
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegPhaseStatus = 0x4016;
    static constexpr unsigned int sc_uiRegPhaseAdjust = 0x4015;

    XDevFpgaClientOstrel40(XI2c& bus, unsigned int i2cAddress, unsigned char phase);
    ~XDevFpgaClientOstrel40() override;

    // Aligns the phase: -1 when it does not converge or the FPGA fails, else 0.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;

    LStatus AdjustPhase();

private:
    XI2cDev* m_poI2cDev;
    const unsigned char m_ucPhase;
};
