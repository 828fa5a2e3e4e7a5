// FPGA client of the Daz1 FPGA: temperature, power LED and DIP switch.
//
//   XDevFpgaClientDaz1 client(fpga, fpga.GetI2cBus(), fpga.GetI2cAddress());
//   client.Reset(1);                    // LED colour 1, blink rate 1
//   unsigned char dip = 0;
//   client.GetDipSwitchValue(dip);      // six switches, bit order reversed
//
// Older Daz1-DVO firmware keeps its temperature sensor at another register.
#pragma once

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"

class XDevFpga;
class XI2c;
class XI2cDev;

class XDevFpgaClientDaz1 : public XDevFpgaClient, public XIPwrLedCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegTemperatureOld = 0x1018;
    static constexpr unsigned int sc_uiRegTemperatureMid = 0x101B;
    static constexpr unsigned int sc_uiRegPowerLed = 0x4009;
    static constexpr unsigned int sc_uiRegDipSwitch = 0x400B;

    // The FPGA is only read, for its kind and firmware.
    XDevFpgaClientDaz1(XDevFpga const& fpga, XI2c& bus, unsigned int i2cAddress);
    ~XDevFpgaClientDaz1() override;

    // LED colour 1, blink rate 1; 0.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;
    // The six switches, register bit k as value bit 5 - k.
    LStatus GetDipSwitchValue(unsigned char& value) override;

    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // A colour above 3: -2, nothing written.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;

    unsigned int GetTemperatureRegister() const { return m_uiRegTemperature; }

private:
    static unsigned int TemperatureRegister(XDevFpga const& fpga);

    const unsigned int m_uiRegTemperature;
    XI2cDev* m_poI2cDev;
    ELedColor m_eLedColor;
    ELedBlinkRate m_eLedBlinkRate;
};
