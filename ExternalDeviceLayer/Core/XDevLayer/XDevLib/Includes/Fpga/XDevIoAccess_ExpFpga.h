// The I/O expander inside a board FPGA: up to 64 lines in five banks of the
// FPGA's own I2C register space (2-byte register numbers; line n is bit
// n % 8 of byte n / 8 of each bank, an 8-byte bank read is a little-endian
// word whose bit n is line n):
//
//   0x40 direction (1 output)    0x48 output level    0x50 input level
//   0x58 interrupt enable        0x60 interrupt polarity (1: pending while high)
//
// pending = enable & ~(input ^ polarity); there is no status to clear, a line
// stays pending while its level matches its polarity. The FPGA's active-low
// interrupt output is an I/O line of another device; its callback services
// the expander (polarity and enable once, then up to 3 rounds of input reads
// and dispatch to the pending lines of the interrupt list). A watchdog thread
// checks that line every 1000 ms and forces a service when it has been low
// on 11 passes in a row; the destructor wakes it from its wait and joins it.
//
// On the Pell HDMI-input FPGA with firmware 160 the expander is replaced by
// four HDMI-reset lines (expander lines 4-7) in register 0x1024.
//
// Lock order: the expander's service lock, then a line's owner session, then
// the expander's bus session.
#pragma once

#include <atomic>

#include "CMArray.h"
#include "CMString.h"
#include "XDevIoAccess.h"
#include "XI2cDev.h"
#include "XIoPin.h"
#include "XIoPin_ExpFpga.h"
#include "XThreadStop.h"

class XDevFpga;
class XEventNotificationMgr;
class XInterruptMgr;
class XServicesCore;
struct SHCpuThread;
struct SHMutex;

// One HDMI-reset line of the Pell HDMI-input FPGA firmware 160: an output
// bit of register 0x1024, without interrupts.
class XIoPinPellHdmiIn00160_HdmiReset : public XIoPin
{
public:
    static constexpr unsigned int sc_uiRegister = 0x1024;

    XIoPinPellHdmiIn00160_HdmiReset(OsServices& os, XI2cDev& device, const CMString& name, unsigned int bit);
    ~XIoPinPellHdmiIn00160_HdmiReset() override {}

    LStatus SetState(unsigned int session, EPinState state) override;
    LStatus GetState(unsigned int session, EPinState& state) const override;
    // Always an output: refused.
    LStatus SetDirection(unsigned int session, EPinDirection direction) override;
    LStatus GetDirection(unsigned int session, EPinDirection& direction) const override;
    int AcquireIOPin(unsigned int& session, unsigned int timeoutMs) override;
    int ReleaseIOPin(unsigned int session) override;
    using XIoPin::GetState;

    unsigned int GetMask() const { return m_ucMask; }

private:
    XI2cDev* m_poI2cDev;
    unsigned char m_ucMask;
    unsigned int m_uiRegister;
    unsigned int m_uiBusSessionId;
};

class XDevIoAccessExpFpga : public XDevIoAccess
{
public:
    static constexpr unsigned int sc_uiDirectionBase = 0x40;
    static constexpr unsigned int sc_uiOutputBase = 0x48;
    static constexpr unsigned int sc_uiInputBase = 0x50;
    static constexpr unsigned int sc_uiInterruptEnableBase = 0x58;
    static constexpr unsigned int sc_uiPolarityBase = 0x60;
    static constexpr unsigned int sc_uiNbOfLines = 64;
    static constexpr unsigned int sc_uiWatchDogPeriodMs = 1000;
    static constexpr unsigned int sc_uiWatchDogPinTimeoutMs = 200;
    // Passes with the interrupt line low after which a service is forced.
    static constexpr unsigned int sc_uiStallLimit = 10;
    static constexpr unsigned int sc_uiMaxServiceRounds = 3;

    // Starts the watchdog thread (idle until Reset) when valid.
    XDevIoAccessExpFpga(XServicesCore& services, const XDevFpga& fpga, XI2c& bus, unsigned int address,
                        XIoPin& interruptLine, const CMString& name);
    ~XDevIoAccessExpFpga() override;

    // Turns the watchdog on and clears its stall count; 0.
    LStatus Reset(int mode) override;

    // Line n (0-63) named after nameFormat, in which the first "%s" stands for
    // the expander's name and the first "%d" (or "%u") for n; nothing else in
    // it is interpreted. With interruptList the service dispatches to it.
    // Null when the firmware has no expander or on failure.
    XIoPin* CreateFpgaIoPin(unsigned int n, const CMString& nameFormat, int interruptList,
                            XIoPinExpFpga::EPinMode mode);

    // Attaches the interrupt line to the manager (null: detaches it), installs
    // the service as its deferred callback and enables it. 0 when the firmware
    // has no expander, else the result of the enable.
    LStatus SetInterruptMgr(XInterruptMgr* manager);

    bool IsSupportedVersion() const;

    // The service, for the interrupt line at state: 1 after a service, 0
    // when the line is not low (or the list holds a null line), negative when
    // the expander could not be read (the stall count keeps counting then).
    int ReceiveFpgaInterrupt(XIoPin& line, const XIoPin::EPinState& state);
    static int ReceiveFpgaInterrupt(void* expander, XIoPin& line, const XIoPin::EPinState& state);

    unsigned int FpgaInterruptWatchDog();
    static unsigned int FpgaInterruptWatchDog(void* expander);

    const CMString& GetName() const { return m_strName; }
    unsigned int GetStallCount() const;

private:
    XServicesCore* m_poServices;
    const XDevFpga* m_poFpga;
    XI2cDev m_oI2cDev;
    XIoPin* m_poInterruptLine;
    CMArray<XIoPin*, XIoPin* const&> m_dapoInterruptList;
    XInterruptMgr* m_poInterruptMgr;
    CMString m_strName;
    // The FPGA's name, taken once: the watchdog only reads it.
    CMString m_strFpgaName;
    // Held by the service; guards the stall count.
    SHMutex* m_hServiceMutex;
    SHCpuThread* m_poThread;
    XThreadStop m_oStop; // stopped once, by the destructor: ends the watchdog's wait
    std::atomic<bool> m_bWatchDogEnabled;
    int m_bCallBackInstalled;
    unsigned int m_uiStallCount;
};
