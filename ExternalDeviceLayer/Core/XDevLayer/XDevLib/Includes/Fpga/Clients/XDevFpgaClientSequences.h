// Register sequences shared by the board FPGA clients that have the same
// blocks at different register numbers: the power LED of the Daz1, Brisa and
// IpKvm FPGAs, their DIP switch, the boot register with its reset-control
// bits, reset on LAN, the phase adjuster of the capture and output links, the
// power LED and DIP switch of the development kit's FPGAs, and the PLL fine
// adjustment of the output FPGAs.
//
// Each function opens its own scoped session on the client's device, except
// ReadBootState, which runs inside the caller's.
#pragma once

#include "LStatus.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"

class XI2cDev;
class XI2cDevAuto;

class XDevFpgaClientSequences
{
public:
    // Reset-on-LAN registers of the Brisa input and IpKvm FPGAs.
    static constexpr unsigned int sc_uiRegLanControl = 0x4018;
    static constexpr unsigned int sc_uiRegLanReset = 0x4013;
    static constexpr unsigned int sc_uiRegLanWake = 0x4012;

    // Phase-adjust code: up, down, and the step count in bits 5-0.
    static constexpr unsigned char sc_ucPhaseUp = 0x80;
    static constexpr unsigned char sc_ucPhaseDown = 0x40;
    static constexpr unsigned char sc_ucPhaseMaxSteps = 63;

    // LED byte: bit 7 cleared, bit 6 set, colour in bits 5-4, blink rate in
    // bits 3-2 and the colour's 2-bit code in bits 1-0. Reported failures;
    // a colour above 3 is refused after the read with -2, nothing written.
    static LStatus SetLed(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor color,
                          XIPwrLedCtrl::ELedBlinkRate blinkRate);
    // Colour from bits 5-4, blink rate from bits 3-2. Reported failures.
    static LStatus GetLed(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor& color,
                          XIPwrLedCtrl::ELedBlinkRate& blinkRate);

    // The DIP-switch byte as read. Reported failures.
    static LStatus ReadByte(XI2cDev& device, unsigned int reg, unsigned char& value);

    // Development-kit LED byte: the colour's 2-bit code in bits 1-0.
    // GetLedCode: the colour of that code; the output is written only after a
    // successful read. Reported failures.
    static LStatus GetLedCode(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor& color);
    // SetLedCode: keeps the bits of keepMask, sets bit 7 and the colour code.
    // A colour above 3 is refused after the read with -2, nothing written.
    // Session and read failures are reported; the write's only with
    // reportWrite.
    static LStatus SetLedCode(XI2cDev& device, unsigned int reg, XIPwrLedCtrl::ELedColor color, unsigned char keepMask,
                              bool reportWrite);
    // Development-kit DIP switch: the six low bits of the byte, inverted.
    // Reported failures.
    static LStatus ReadInvertedDipSwitch(XI2cDev& device, unsigned int reg, unsigned char& value);

    // One session that sets the fine-adjust bit (bit 2) of a PLL's control
    // register, then writes the value to its value register. The first
    // failure is reported, once.
    static LStatus WritePllFineAdjust(XI2cDev& device, unsigned int controlReg, unsigned int valueReg,
                                      unsigned char value);

    // One read of the boot register on an open session: bit 1 gives state 0,
    // bit 3 state 1, bit 5 state 2, the highest of them winning; none leaves
    // the state as it is. Silent.
    static LStatus ReadBootState(XI2cDevAuto& session, unsigned int reg, XIResetCtrl::EBootState& state);
    // The same read in a session of its own. Reported failures.
    static LStatus LoadBootState(XI2cDev& device, unsigned int reg, XIResetCtrl::EBootState& state);

    // Sets bits 0, 2 and 4 of the boot register and, with lanReset, bit 3 of
    // the LAN reset register. Silent.
    static LStatus InitResetCtrl(XI2cDev& device, unsigned int bootReg, bool lanReset);

    // Reset on LAN on or off (Brisa input and IpKvm). Reported failures.
    static LStatus ResetOnLan(XI2cDev& device, int enable);

    // Moves the phase towards target, accepting a match on the first four
    // status reads only; five corrections without one fail with -1 (reported).
    // twoWrites: each correction writes the step count alone first (Brisa
    // output). Access failures end it silently with their status.
    static LStatus AdjustPhase(XI2cDev& device, unsigned int statusReg, unsigned int adjustReg, unsigned char target,
                               bool twoWrites);
};
