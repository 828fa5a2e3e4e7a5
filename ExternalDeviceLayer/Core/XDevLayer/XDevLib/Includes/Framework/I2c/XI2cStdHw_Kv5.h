// One of the four I2C controllers of the Kv5 chip (index 0 to 3). Completion
// is polled: every byte is a command write to the transfer-control register,
// a poll of the controller's completion bit (whose status and clear registers
// depend on the chip revision), a clear and a read-back. A START is not a bus
// cycle of its own: it goes out with the next byte command.
//
// The chip's oscillator (SYS_CTL oscenable) serves all four controllers of a
// chip: it is on while any of them has its module enabled. The first to
// enable it switches it on when it finds it off; the last to disable switches
// it off again, and only when it was switched on by a controller. One
// process-wide mutex guards the user counts of every chip (keyed by its
// register window) and every read-modify-write of SYS_CTL. Everything else
// is serialised by the bus session.
#pragma once

#include "XI2cStd.h"

// Transfer-control register of a controller.
struct RegI2C_MTRANSCTL
{
    static constexpr unsigned int sc_uiStart = 1u << 0;
    static constexpr unsigned int sc_uiStop = 1u << 1;
    static constexpr unsigned int sc_uiRead = 1u << 2;
    static constexpr unsigned int sc_uiWrite = 1u << 3;
    static constexpr unsigned int sc_uiAck = 1u << 4;
    static constexpr unsigned int sc_uiCmdRdy = 1u << 5;
    static constexpr unsigned int sc_uiBusy = 1u << 6;
    static constexpr unsigned int sc_uiArbLost = 1u << 7;
    static constexpr unsigned int sc_uiDataShift = 8;

    unsigned int m_uiValue;
};

class XI2cStdHwKv5 : public XI2cStdHw
{
public:
    static constexpr unsigned int sc_uiTransCtlBase = 0x2180;
    static constexpr unsigned int sc_uiConfig0Base = 0x2188;
    static constexpr unsigned int sc_uiConfig1Base = 0x218C;
    static constexpr unsigned int sc_uiStride = 16;
    static constexpr unsigned int sc_uiSysCtl = 0x2648;
    static constexpr unsigned int sc_uiGenMiscIStatus = 0x0708;
    static constexpr unsigned int sc_uiGenMiscIClear = 0x0748;
    static constexpr unsigned int sc_uiPridEco = 0x1CFC;
    static constexpr unsigned int sc_uiDemEco = 0x22FC;

    // CONFIG0 fields.
    static constexpr unsigned int sc_uiCfg0MasterEnable = 1u << 0;
    static constexpr unsigned int sc_uiCfg0SlaveEnable = 1u << 1;
    static constexpr unsigned int sc_uiCfg0ClockSelMask = 3u << 2;
    static constexpr unsigned int sc_uiCfg0MiscEnable = 1u << 5;
    static constexpr unsigned int sc_uiCfg0MasterDivShift = 8;
    static constexpr unsigned int sc_uiCfg0SlaveDivShift = 20;
    // CONFIG1 fields.
    static constexpr unsigned int sc_uiCfg1DualSda = 1u << 8;
    // SYS_CTL fields.
    static constexpr unsigned int sc_uiSysOscRangeShift = 28;
    static constexpr unsigned int sc_uiSysOscRangeMask = 3u << 28;
    static constexpr unsigned int sc_uiSysOscEnable = 1u << 31;

    XI2cStdHwKv5(OsServices& os, XHwAccess& hwAccess, XIoPin& scl, XIoPin& sda, const CMString& name,
                 unsigned int maxFrequencyHz, unsigned int index, int dualMode);
    // A controller destroyed with its module enabled stops counting as a user
    // of the oscillator (the register is left alone).
    ~XI2cStdHwKv5() override;

    LStatus I2CFrequencyInit(unsigned int frequencyHz) override;
    LStatus I2cStart() override;
    LStatus I2cStop() override;

    LStatus MaskMiscInterrupt() override { return LStatus_OK; }
    LStatus UnMaskMiscInterrupt() override { return LStatus_OK; }
    LStatus MaskI2cInterrupt() override { return LStatus_OK; }
    int WaitForInterrupt() override;
    LStatus ClearIntFlag() override;
    LStatus EnableI2cModule() override;
    LStatus DisableI2cModule() override;
    int WaitForBusIdle() override;
    LStatus I2CGetByteSendAckOrNack(int ack, unsigned char* byte) override;
    LStatus I2CSendByteWaitAckOrNack(int ack, unsigned char byte) override;
    int WaitForMasterReady() override;

    LStatus ChangeDualModeState();
    // 1 when the command word was written.
    int SendCommand(const RegI2C_MTRANSCTL& command);

    // The master divisor CONFIG0 gets for a frequency.
    static unsigned int MasterDivisor(unsigned int frequencyHz);

private:
    XRegAccess& Regs() const { return *m_poHwAccess.m_poRegAccess; }
    // Counts this controller among the users of the chip's oscillator,
    // switching it on (and waiting for it) when it is the first and finds it
    // off. -1 when SYS_CTL cannot be accessed.
    LStatus UseOscillator();
    // Stops counting this controller; the last user switches the oscillator
    // off when a controller switched it on. touchRegister 0 only counts.
    void ReleaseOscillator(int touchRegister);

    unsigned int m_bOscUser; // counted among the users of the chip's oscillator
    unsigned int m_uiIntStatusReg;
    unsigned int m_uiIntStatusMask;
    unsigned int m_uiIntClearReg;
    unsigned int m_uiIntClearValue;
    unsigned int m_uiTransCtlReg;
    unsigned int m_uiConfig0Reg;
    unsigned int m_uiConfig1Reg;
    int m_bDualMode;
    unsigned int m_uiDemEcoRestore;
    unsigned int m_uiRevision;
};
