// FPGA client of the Brisa output FPGA: temperature, power LED, DIP switch,
// the phase of the output link, reset control with the boot state read at
// construction, the output clock selection and the fine adjustment and
// reconfiguration of its two PLLs. It has no reset on LAN.
//
//   XDevFpgaClientBrisaOut client(os, bus, 0x66, phase, fpga);
//   client.SetClkSel(XDevFpgaClient::eClkSel1);   // genlock clock: both PLLs
//                                                 // reconfigured, then selected
#pragma once

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"

class OsServices;
class XDevFpga;
class XI2c;
class XI2cDev;

class XDevFpgaClientBrisaOut : public XDevFpgaClient, public XIPwrLedCtrl, public XIResetCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegPowerLed = 0x4005;
    static constexpr unsigned int sc_uiRegDipSwitch = 0x4006;
    static constexpr unsigned int sc_uiRegPhaseStatus = 0x403E;
    static constexpr unsigned int sc_uiRegPhaseAdjust = 0x403D;
    static constexpr unsigned int sc_uiRegBoot = 0x4036;
    static constexpr unsigned int sc_uiRegClkSel = 0x403F;
    static constexpr unsigned int sc_uiRegPll0Value = 0x4007;
    static constexpr unsigned int sc_uiRegPll1Value = 0x4011;
    static constexpr unsigned int sc_uiRegPll0Control = 0x400D;
    static constexpr unsigned int sc_uiRegPll1Control = 0x4017;
    static constexpr unsigned int sc_uiPllCount = 2;
    static constexpr unsigned int sc_uiPllValueMax = 255;

    // os: for the PLL reset pulse; fpga: for its genlock support. Neither is
    // owned. Invalid when the boot register cannot be read.
    XDevFpgaClientBrisaOut(OsServices& os, XI2c& bus, unsigned int i2cAddress, unsigned char phase,
                           XDevFpga const& fpga);
    ~XDevFpgaClientBrisaOut() override;

    // Reset control, phase alignment, LED colour 1 blink rate 1; -1 (LED left
    // alone) when one of the first two fails.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;
    // Selection 1 needs genlock support (else -1, nothing accessed); a
    // selection already in force is left alone; a change reconfigures both
    // PLLs first. Any other selection: -2.
    LStatus SetClkSel(EClkSel selection) override;
    // index up to 1, value up to 255 (else -2, nothing accessed).
    LStatus FineAdjustPll(uint32_t index, uint32_t value) override;
    // 0 to 255 for index up to 1; else -1, outputs unchanged.
    LStatus FineAdjustValues(uint32_t index, uint32_t& low, uint32_t& high, uint32_t unused) const override;
    // The register byte as read.
    LStatus GetDipSwitchValue(unsigned char& value) override;

    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // A colour above 3: -2, nothing written.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;

    // The state read at construction.
    LStatus GetBootState(EBootState& state) const override;
    // Not on this FPGA: failed check, LStatus_UNSUPPORTED.
    LStatus ResetOnLan(int enable) override;

    LStatus InitResetCtrl();
    LStatus AdjustPhase();
    // Pulses the reset bit of PLL index's control register for 1 ms.
    LStatus ResetReconfigPll(uint32_t index);

private:
    OsServices& m_roOs;
    XDevFpga const& m_roFpga;
    XI2cDev* m_poI2cDev;
    const unsigned char m_ucPhase;
    EBootState m_eBootState;
    ELedColor m_eLedColor;
    ELedBlinkRate m_eLedBlinkRate;
};
