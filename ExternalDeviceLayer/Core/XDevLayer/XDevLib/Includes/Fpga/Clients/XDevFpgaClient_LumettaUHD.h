// FPGA client of the Lumetta UHD FPGA: temperature, power LED, the FPGA's
// write phase (walked one step at a time), a reset line pulsed at reset, and
// the board fan, whose speed code a thread of the client recomputes from the
// temperature every 2 seconds.
//
//   XDevFpgaClientLumettaUHD client(os, bus, 0x64, phase);   // fan code 7
//   client.Reset(1);   // phase, reset pulse, LED, then the fan thread
//   ...                // the destructor stops and joins the thread
//
// The fan thread and the caller's thread share the I2C device, whose bus
// serialises their sessions; the destructor's stop (XThreadStop) ends the
// thread's wait at once.
#pragma once

#include "XDevFpgaClient.h"
#include "XIPwrLedCtrl.h"
#include "XThreadStop.h"

class OsServices;
class XI2c;
class XI2cDev;
struct SHCpuThread;

class XDevFpgaClientLumettaUHD : public XDevFpgaClient, public XIPwrLedCtrl
{
public:
    static constexpr unsigned int sc_uiRegTemperature = 0x4001;
    static constexpr unsigned int sc_uiRegPowerLed = 0x4005;
    static constexpr unsigned int sc_uiRegPhaseStatus = 0x4014;
    static constexpr unsigned int sc_uiRegPhaseAdjust = 0x4013;
    static constexpr unsigned int sc_uiRegResetControl = 0x4028;
    static constexpr unsigned int sc_uiRegFanSpeed = 0x4008;

    static constexpr unsigned char sc_ucPhaseStepUp = 0x81;
    static constexpr unsigned char sc_ucPhaseStepDown = 0x41;
    // Passes of the walk (read, then one step): the 255 steps of any 8-bit
    // distance and the read that sees the target.
    static constexpr unsigned int sc_uiPhaseMaxPasses = 256;

    static constexpr unsigned int sc_uiFanPeriodMs = 2000;
    static constexpr unsigned char sc_ucFanCodeStart = 7;
    // The code of the hottest band: the fan's highest speed.
    static constexpr unsigned char sc_ucFanCodeMax = 0;

    // os: sleeps and the fan thread (not owned). Writes fan code 7.
    XDevFpgaClientLumettaUHD(OsServices& os, XI2c& bus, unsigned int i2cAddress, unsigned char phase);
    // Stops and joins the fan thread, then frees the I2C device.
    ~XDevFpgaClientLumettaUHD() override;

    // Phase walk, reset pulse, LED colour 1, and the fan thread when not yet
    // running; -1 when the walk fails or the thread cannot be started.
    LStatus Reset(int mode) override;
    LStatus ReadTemperature(uint32_t& temperature) override;
    // Steps the phase until the status shows target: 0; a status that never
    // gets there: LStatus_TIMEOUT after sc_uiPhaseMaxPasses corrections.
    LStatus WritePhase(unsigned char target) override;

    // Not readable on this FPGA: failed check, LStatus_UNSUPPORTED.
    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // A colour above 3: -2, nothing accessed.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;

    LStatus AdjustPhase();

    // Fan-speed code of a temperature in hundredths of a kelvin.
    static unsigned char FanSpeedCode(uint32_t temperature);
    // The fan thread's routine; 1 when it ends.
    static unsigned int LumettaUHDFanSpeed(void* client);

private:
    unsigned int FanLoop();
    void WriteFanSpeed(unsigned char code);

    OsServices& m_roOs;
    const unsigned char m_ucPhase;
    XI2cDev* m_poI2cDev;
    SHCpuThread* m_poFanThread;
    XThreadStop m_oFanStop;
};
