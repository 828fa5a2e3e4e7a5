// FPGA client of the IpKvm input FPGAs (F0; F1 is the same client for the
// second FPGA kind): the Brisa input client's temperature, power LED, DIP
// switch, phase, reset control, boot state and reset on LAN, plus the serial
// flash behind the FPGA and the FPGA's two EDID buffers, whose persistent
// copies lie in the last 512 bytes of the flash (buffer 0 last).
//
//   XDevFpgaClientIpKvmInF0 client(core, bus, 0x64, phase);
//   XDdcEdid* ddc = nullptr;
//   XEdidOverrideCtrl* override = nullptr;
//   client.GetDdcEdid(0, ddc, override);   // EDID buffer 0, "<bus>_EdidBuffer0"
//   client.Reset(1);                       // ... loads both stored EDIDs
#pragma once

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"

class XDdcEdidBufferFpga;
class XDevEepromFpga;
class XI2c;
class XI2cDev;
class XServicesCore;

class XDevFpgaClientIpKvmInF0 : public XDevFpgaClient, public XIPwrLedCtrl, public XIResetCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegPowerLed = 0x4005;
    static constexpr unsigned int sc_uiRegDipSwitch = 0x4007;
    static constexpr unsigned int sc_uiRegPhaseStatus = 0x401E;
    static constexpr unsigned int sc_uiRegPhaseAdjust = 0x401D;
    static constexpr unsigned int sc_uiRegBoot = 0x4019;
    static constexpr unsigned int sc_uiRegEdidBufferBase = 0x4120;
    static constexpr unsigned int sc_uiEdidBufferCount = 2;
    static constexpr unsigned int sc_uiEdidSize = 256;

    // Invalid when the LED or boot register cannot be read, or the flash is
    // not found or its size unknown.
    XDevFpgaClientIpKvmInF0(XServicesCore& services, XI2c& bus, unsigned int i2cAddress, unsigned char phase);
    ~XDevFpgaClientIpKvmInF0() override;

    // Reset control, phase alignment, the stored EDIDs, LED colour 1 blink
    // rate 1; -1 (nothing further done) when one of the first two fails.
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

    // Null until built by the constructor.
    XDevEepromFpga* GetFlash() const { return m_poFlash; }
    XDdcEdidBufferFpga* GetEdidBuffer(unsigned int index) const;

private:
    [[maybe_unused]] XServicesCore& m_roServices;
    XI2cDev* m_poI2cDev;
    const unsigned char m_ucPhase;
    EBootState m_eBootState;
    ELedColor m_eLedColor;
    ELedBlinkRate m_eLedBlinkRate;
    XDevEepromFpga* m_poFlash;
    XDdcEdidBufferFpga* m_apoEdidBuffer[sc_uiEdidBufferCount];
};
