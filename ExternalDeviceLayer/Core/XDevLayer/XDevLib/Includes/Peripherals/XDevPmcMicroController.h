// The power-management microcontroller on a board I2C bus: power LED,
// automatic restart after a power loss, wake-on-LAN, reset-on-LAN, power
// button, boot state, shutdown request and the cause of the last shutdown or
// reset. The object keeps no copy of any register: every operation goes to
// the microcontroller, and every access first checks its identity "PMC_UC"
// (-10 and nothing else touched when it differs).
//
//   XDevPmcMicroController pmc(nullptr, bus, bus.GetMaxFreqInHz(), 0x5A, os);
//   pmc.SetPowerLedState(XIPwrLedCtrl::eLedColor2, XIPwrLedCtrl::eLedBlinkRate1);
//
// Registers: 0x00 bits 0-1 automatic restart, 2 wake-on-LAN, 3 power button,
// 4 cleared to request a shutdown; 0x01 bit 0 reset-on-LAN, 1 boot flag,
// 2-3 boot state; 0x02 last cause; 0x03 bits 2-3 LED blink rate, 4-5 LED
// colour; 0x0C error log (4 bytes); 0x2A identity (6); 0x60 build (4, most
// significant first).
//
// Any thread may call it. One recursive mutex guards each read-modify-write,
// so two threads changing bits of one register lose no update; the bus
// sessions serialise the transfers.
#pragma once

#include <cstdint>

#include "CMString.h"
#include "LApiTypes.h"
#include "XDev.h"
#include "XI2cDev.h"
#include "XIPwrLedCtrl.h"
#include "XIResetCtrl.h"

class OsServices;
class XServices;
struct SHMutex;

class XDevPmcMicroController : public XDev, public XIPwrLedCtrl, public XIResetCtrl
{
public:
    // Register-number size of the device.
    static constexpr unsigned int sc_uiRegNumberSize = 1;
    static constexpr unsigned char sc_ucRegControl = 0x00;
    static constexpr unsigned char sc_ucRegBoot = 0x01;
    static constexpr unsigned char sc_ucRegLastCause = 0x02;
    static constexpr unsigned char sc_ucRegLed = 0x03;
    static constexpr unsigned char sc_ucRegErrorLog = 0x0C;
    static constexpr unsigned char sc_ucRegIdentity = 0x2A;
    static constexpr unsigned char sc_ucRegBuild = 0x60;
    static const char msc_szIdentity[7];

    // services may be null (the core build makes the object before the
    // context's services exist; it never uses them). os serves the update lock.
    XDevPmcMicroController(XServices* services, XI2c& bus, unsigned int maxFreqHz, unsigned char address,
                           OsServices& os);
    ~XDevPmcMicroController() override;

    LStatus GetPowerLedState(ELedColor& color, ELedBlinkRate& blinkRate) override;
    // -2 for a colour or rate above 3, without bus traffic.
    LStatus SetPowerLedState(ELedColor color, ELedBlinkRate blinkRate) override;
    LStatus GetBootState(EBootState& state) const override;
    // -2 for a state outside 0-3, without bus traffic.
    virtual LStatus SetBootState(EBootState state);
    LStatus ResetOnLan(int enable) override;

    LStatus GetAutoRestartBehaviorState(unsigned int& state);
    // -1 for a state above 3, without bus traffic.
    LStatus SetAutoRestartBehaviorState(unsigned int state);
    LStatus GetWakeOnLanState(int& enable);
    LStatus SetWakeOnLanState(int enable);
    LStatus GetPowerDownButtonEnableState(int& enable);
    LStatus SetPowerDownButtonEnableState(int enable);
    LStatus RequestShutdown();
    LStatus ClearBootState();
    LStatus GetLastShutdownResetCause(unsigned int& cause);
    LStatus GetErrorLog(unsigned int& log);
    // 0 first; byte 0 << 24 | byte 1 << 16 | byte 2 << 8 | byte 3.
    LStatus GetBuild(uint32_t& build);
    // "%03d-%03d-%03d" of bits 16-23, 8-15, 0-7; empty when unreadable.
    CMString GetVersionStr();
    LStatus GetMicroControllerInfo(tagLBoard_FpgaInfo& info) const;
    XI2c* GetI2cBus() const { return m_poBus; }

    // One access in its own session, after the identity check.
    LStatus GetRegisterValue(unsigned char reg, unsigned char& value) const;
    LStatus SetRegisterValue(unsigned char reg, unsigned char value);
    LStatus IsSupportedID(XI2cDevAuto& session) const;

private:
    // reportFailure: a failed transfer gets an assertion report.
    LStatus ReadBytes(unsigned char reg, unsigned char* data, unsigned int count, bool reportFailure = false) const;
    // Bits of mask := bits, the others kept, under the update lock.
    LStatus UpdateRegister(unsigned char reg, unsigned char mask, unsigned char bits);
    LStatus GetBits(unsigned char reg, unsigned int shift, unsigned int mask, unsigned int& value) const;

    [[maybe_unused]] XServices* m_poServices;
    mutable XI2cDev m_oI2cDev;
    XI2c* m_poBus;
    OsServices& m_roOs;
    SHMutex* m_poUpdateMutex;
};
