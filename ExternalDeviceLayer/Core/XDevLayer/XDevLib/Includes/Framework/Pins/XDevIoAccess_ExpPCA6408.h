// The PCA6408 8-bit I/O expander on an I2C bus (one-byte registers: 0 input
// levels, 1 output levels, 2 polarity inversion = interrupt polarity, 3
// configuration = direction, bit set for input; bit n is line n) and its
// lines. The expander's single interrupt output is a pin whose (deferred)
// callback polls every watched line and reports those whose level changed,
// as (line, level) events and through the line's callback.
//
// Lock order: a line's owner session, then the expander's bus session.
#pragma once

#include "CMArray.h"
#include "XDevIoAccess.h"
#include "XI2cDev.h"
#include "XIoPinExpLine.h"

class XInterruptMgr;
class XServicesCore;

class XIoPinExpPCA6408 : public XIoPinExpLine
{
public:
    XIoPinExpPCA6408(OsServices& os, XEventNotificationMgr& eventMgr, XI2cDev& device, const CMString& name,
                     unsigned int line, unsigned int mask, unsigned int configReg, unsigned int outputReg,
                     unsigned int inputReg, unsigned int polarityReg, EPinMode mode);
    ~XIoPinExpPCA6408() override {}

    LStatus SetInterruptPolarity(EPinsInterruptPolarity polarity) override;
    LStatus SetInterruptState(int enable) override;
    LStatus GetInterruptState(int& enabled) const override;

    // Posts (this line, level), then runs the callback; its result, 0 without.
    LStatus OnInterrupt(EPinState level) { return NotifyInterrupt(level); }
    // Reads the level (bounded wait); 1 when it differs from the last known one.
    int IsStateChanged(EPinState& level);

    // Longest wait of the dispatch for a line held by another user.
    static constexpr unsigned int sc_uiDispatchTimeoutMs = 20000;

private:
    int m_bInterruptState;
    EPinState m_eLastLevel;
};

class XDevIoAccessExpPCA6408 : public XDevIoAccess
{
public:
    XDevIoAccessExpPCA6408(XServicesCore& services, XInterruptMgr* manager, XI2c& bus, unsigned int address,
                           XIoPin* interruptPin, const CMString& name);
    ~XDevIoAccessExpPCA6408() override;

    // Re-arms the interrupt pin (a hardware initialisation disables handlers)
    // and serves the expander once, as its interrupt would: a change made
    // while the interrupt was off is reported now, on the caller's thread
    // (events and the lines' callbacks). That service reads each watched
    // line under its owner session, waiting at most sc_uiDispatchTimeoutMs
    // for a line another user holds, so the caller must hold no line session
    // of this expander and no lock a line's callback takes.
    LStatus Reset(int mode) override;

    // Line n (0-7); null on failure.
    XIoPinExpPCA6408* CreateExpIoPin(unsigned int n, const CMString& name, int watched,
                                     XIoPinExpPCA6408::EPinMode mode);

    static int ReceiveSharedInterrupt(void* expander, XIoPin& pin, const XIoPin::EPinState& level);
    int ReceiveSharedInterrupt();

    const CMString& GetName() const { return m_oName; }

private:
    void ArmInterruptPin();

    XServicesCore* m_poServices;
    XI2cDev m_oI2cDev;
    XIoPin* m_poInterruptPin;
    [[maybe_unused]] XInterruptMgr* m_poInterruptMgr;
    CMString m_oName;
    unsigned int m_uiConfigReg;
    unsigned int m_uiOutputReg;
    unsigned int m_uiInputReg;
    unsigned int m_uiPolarityReg;
    CMArray<XIoPin*, XIoPin* const&> m_dapoWatched;
    int m_bInterruptAttached;
};
