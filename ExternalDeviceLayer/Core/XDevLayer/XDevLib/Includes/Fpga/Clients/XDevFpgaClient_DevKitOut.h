// FPGA client of the Pell DisplayPort-output FPGA of the development kit:
// temperature sensor (0x4001), power LED (0x4005), DIP switch (0x403D), the
// output clock selection (0x4040, from firmware 0x34D on) and the fine
// adjustment of its four PLLs (value 0x4008 + 10 x n, control
// 0x4009 + 10 x n).
#pragma once

#include <cstdint>

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"

class XDevFpga;
class XI2c;
class XI2cDev;

class XDevFpgaClientDevKitOut : public XDevFpgaClient, public XIPwrLedCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegLed = 0x4005;
    static constexpr unsigned int sc_uiRegDipSwitch = 0x403D;
    static constexpr unsigned int sc_uiRegClkSel = 0x4040;
    static constexpr unsigned int sc_uiRegPllValue = 0x4008;
    static constexpr unsigned int sc_uiRegPllControl = 0x4009;
    static constexpr unsigned int sc_uiPllStride = 10;
    static constexpr unsigned int sc_uiPllCount = 4;
    static constexpr unsigned int sc_uiMaxPllValue = 255;
    // Newest firmware without the clock selector.
    static constexpr unsigned int sc_uiLastFirmwareWithoutClkSel = 0x34C;

    XDevFpgaClientDevKitOut(XI2c& bus, unsigned int i2cAddress, XDevFpga& fpga);
    ~XDevFpgaClientDevKitOut() override;

    // Lights the LED with colour 1, blink rate 0; 0.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;
    // Bits 2-0 of the clock-select register: 000 for selection 0, 001 for 1.
    // Another selection writes nothing: LStatus_INVALID_PARAM.
    LStatus SetClkSel(EClkSel selection) override;
    // Sets bit 2 of PLL index's control register, then writes the value.
    // Index above 3 or value above 255: LStatus_INVALID_PARAM, no access.
    LStatus FineAdjustPll(uint32_t index, uint32_t value) override;
    // The range 0..255 of every PLL; index above 3: LStatus_FAIL.
    LStatus FineAdjustValues(uint32_t index, uint32_t& low, uint32_t& high, uint32_t unused) const override;
    // The six low bits of the DIP-switch register, inverted.
    LStatus GetDipSwitchValue(unsigned char& value) override;

    // Colour from bits 1-0; the blink rate is always 0.
    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // Sets bit 7, clears bit 6, the colour code in bits 1-0; the blink rate
    // is unused. A colour above 3 writes nothing: LStatus_INVALID_PARAM.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;

private:
    const unsigned int m_uiRegTemperature;
    const unsigned int m_uiRegLed;
    const unsigned int m_uiRegDipSwitch;
    const unsigned int m_uiRegClkSel;
    XDevFpga* m_poFpga;
    XI2cDev* m_poI2cDev;
    ELedColor m_eLedColor;
    ELedBlinkRate m_eLedBlinkRate;
};
