// FPGA client of the Pell HDMI-input FPGA of the development kit: temperature
// sensor (at 0x1018 on firmware 0x1001A or older, else 0x4001), power LED
// (0x4005) and DIP switch (0x4007).
#pragma once

#include <cstdint>

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"

class XI2c;
class XI2cDev;

class XDevFpgaClientDevKitIn : public XDevFpgaClient, public XIPwrLedCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegTemperatureOld = 0x1018;
    static constexpr unsigned int sc_uiRegLed = 0x4005;
    static constexpr unsigned int sc_uiRegDipSwitch = 0x4007;
    // Newest firmware that keeps the temperature at the old place.
    static constexpr unsigned int sc_uiLastOldTemperatureFirmware = 0x1001A;

    XDevFpgaClientDevKitIn(unsigned int firmwareVersion, XI2c& bus, unsigned int i2cAddress);
    ~XDevFpgaClientDevKitIn() override;

    // Lights the LED with colour 1, blink rate 0; 0.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;
    // The six low bits of the DIP-switch register, inverted.
    LStatus GetDipSwitchValue(unsigned char& value) override;

    // Colour from bits 1-0; the blink rate is always 0.
    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // Sets bit 7 and the colour code in bits 1-0; the blink rate is unused.
    // A colour above 3 writes nothing: LStatus_INVALID_PARAM.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;

    unsigned int GetTemperatureRegister() const { return m_uiRegTemperature; }

private:
    const unsigned int m_uiRegTemperature;
    const unsigned int m_uiRegLed;
    const unsigned int m_uiRegDipSwitch;
    XI2cDev* m_poI2cDev;
    ELedColor m_eLedColor;
    ELedBlinkRate m_eLedBlinkRate;
};
