// FPGA client of the Brisa input FPGA: temperature, power LED, DIP switch,
// the phase of the capture link, reset control with the boot state read at
// construction, and reset on LAN.
//
//   XDevFpgaClientBrisaIn client(bus, 0x64, phase);
//   if (client.IsValid())
//       client.Reset(1);   // reset control, phase alignment, then the LED
#pragma once

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"

class XI2c;
class XI2cDev;

class XDevFpgaClientBrisaIn : public XDevFpgaClient, public XIPwrLedCtrl, public XIResetCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegPowerLed = 0x4005;
    static constexpr unsigned int sc_uiRegDipSwitch = 0x4007;
    static constexpr unsigned int sc_uiRegPhaseStatus = 0x4021;
    static constexpr unsigned int sc_uiRegPhaseAdjust = 0x4020;
    static constexpr unsigned int sc_uiRegBoot = 0x4019;

    // Invalid when the LED or the boot register cannot be read.
    XDevFpgaClientBrisaIn(XI2c& bus, unsigned int i2cAddress, unsigned char phase);
    ~XDevFpgaClientBrisaIn() override;

    // Reset control, phase alignment, LED colour 1 blink rate 1; -1 (LED left
    // alone) when one of the first two fails.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;
    // The register byte as read.
    LStatus GetDipSwitchValue(unsigned char& value) override;

    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // A colour above 3: -2, nothing written.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;

    // The state read at construction.
    LStatus GetBootState(EBootState& state) const override;
    LStatus ResetOnLan(int enable) override;

    LStatus InitResetCtrl();
    LStatus AdjustPhase();

private:
    XI2cDev* m_poI2cDev;
    const unsigned char m_ucPhase;
    EBootState m_eBootState;
    ELedColor m_eLedColor;
    ELedBlinkRate m_eLedBlinkRate;
};
