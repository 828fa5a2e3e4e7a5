// The LT86102SX HDMI 1-to-2 splitter on a board I2C bus: it sets the chip up
// at every Reset, follows the incoming signal from its interrupt line
// (receiver equaliser, output drive, HDMI or DVI mode) and owns one DDC
// pass-through bus per output, through which the monitors' EDIDs are read.
//
//   XDevSplitterLT86102SX splitter(services, bus, bus.GetMaxFreqInHz(), 0x70, enable, interruptPin, "Splitter");
//   splitter.Reset(1);                          // enable line cycled, Init
//   XI2c* ddc = splitter.GetDdcBus(0);          // "Splitter_0"
//
// The interrupt line (active high) calls HandleInterrupt on the interrupt
// manager's deferred-call thread. The driver takes no lock around its
// register operations: each is one I2C session, so Reset and the interrupt
// interleave at operation boundaries. Its one DDC lock (GetDdcMutex) is taken
// by both pass-through buses for the whole of a read, since they share the
// chip's one DDC master.
#pragma once

#include <atomic>
#include <cstdint>

#include "CMArray.h"
#include "CMString.h"
#include "XDevSplitter.h"
#include "XI2cDev.h"
#include "XIoPin.h"

class XDdcThruLT86102SX;
class XServices;
struct SHMutex;

// A register byte of the chip, with no field broken out.
struct SRegLT86102Byte
{
    uint8_t m_ucValue;
};

typedef XRegs<0x02, SRegLT86102Byte> RegLT86102_SOFTWARE_RESET_02;
typedef XRegs<0x03, SRegLT86102Byte> RegLT86102_SOFTWARE_RESET_03;
typedef XRegs<0x04, SRegLT86102Byte> RegLT86102_SOFTWARE_RESET_04;
typedef XRegs<0x06, SRegLT86102Byte> RegLT86102_SOFTWARE_RESET_06;
typedef XRegs<0x09, SRegLT86102Byte> RegLT86102_HDMI_RECEIVER_CTRL_09;
typedef XRegs<0x1A, SRegLT86102Byte> RegLT86102_INT_MASK_INT_MASK_REG2;
typedef XRegs<0x1E, SRegLT86102Byte> RegLT86102_INT_CTRL_INT_CLR_REG2;
typedef XRegs<0x23, SRegLT86102Byte> RegLT86102_EDID_SHADOW_CTRL;
typedef XRegs<0x24, SRegLT86102Byte> RegLT86102_RESERVED_24;
typedef XRegs<0x31, SRegLT86102Byte> RegLT86102_INT_STATUS;
typedef XRegs<0x34, SRegLT86102Byte> RegLT86102_RX_HDMI_DET_34;
typedef XRegs<0x40, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_40;
typedef XRegs<0x42, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_42;
typedef XRegs<0x4B, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_4B;
typedef XRegs<0x4D, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_4D;
typedef XRegs<0x50, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_50;
typedef XRegs<0x51, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_51;
typedef XRegs<0x5A, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_5A;
typedef XRegs<0x5C, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_5C_EQ_SW_SETTING_CH0;
typedef XRegs<0x5D, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_5D_EQ_SW_SETTING_CH1;
typedef XRegs<0x5E, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_5E_EQ_SW_SETTING_CH2;
typedef XRegs<0x5F, SRegLT86102Byte> RegLT86102_ANALOG_CTRL_5F_EQCK_RSTG1_SET;
typedef XRegs<0x63, SRegLT86102Byte> RegLT86102_RESERVED_63;
typedef XRegs<0x64, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_64;
typedef XRegs<0x65, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_65;
typedef XRegs<0x66, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_66;
typedef XRegs<0x67, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_67;
typedef XRegs<0x68, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_68;
typedef XRegs<0x69, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_69;
typedef XRegs<0x6B, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_6B;
typedef XRegs<0x6D, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_6D;
typedef XRegs<0x6E, SRegLT86102Byte> RegLT86102_ANALOG_STATUS_6E_FREQ_DIV_1KHZ;
typedef XRegs<0x81, SRegLT86102Byte> RegLT86102_DDC_CTRL_81_CLK_PRESCL0;
typedef XRegs<0x83, SRegLT86102Byte> RegLT86102_DDC_CTRL_83;
typedef XRegs<0x96, SRegLT86102Byte> RegLT86102_RX_DDC_CTRL_96;
typedef XRegs<0xA3, SRegLT86102Byte> RegLT86102_DDC_CTRL_A3;
typedef XRegs<0xA4, SRegLT86102Byte> RegLT86102_DDC_CTRL_A4_REG_DEV_ADR;
typedef XRegs<0xA6, SRegLT86102Byte> RegLT86102_DDC_CTRL_A6_REG_OFST_ADR;
typedef XRegs<0xA7, SRegLT86102Byte> RegLT86102_DDC_CTRL_A7_REG_ACCS_NUM_LSB;
typedef XRegs<0xA8, SRegLT86102Byte> RegLT86102_DDC_CTRL_A8;
typedef XRegs<0xE7, SRegLT86102Byte> RegLT86102_DDC_STATUS_E7;
typedef XRegs<0xF7, SRegLT86102Byte> RegLT86102_DDC_STATUS_F7;

class XDevSplitterLT86102SX : public XDevSplitter
{
public:
    enum ETxOutput : int32_t
    {
        eTxOutput1 = 1, // drive register 0x65
        eTxOutput2 = 2, // drive register 0x64
        eTxOutputBoth = 3,
    };
    enum EDriveConfig : int32_t
    {
        eDriveOff = 0, // 0x00
        eDrive1 = 1,   // 0x04
        eDrive2 = 2,   // 0x07
    };
    enum ERxEqValue : int32_t
    {
        eRxEq0 = 0, // register 0x5A = 0x7A
        eRxEq1 = 1, // 0x0A
        eRxEq2 = 2, // 0x01
    };
    enum ERxModeSlaveMode : int32_t
    {
        eRxSlaveMode0 = 0, // bits 7 and 6 set
        eRxSlaveMode1 = 1, // bit 7 set, bit 6 clear
        eRxSlaveMode2 = 2, // bit 6 set, bit 7 clear
    };
    // DDC master selection, bits 1-2 of register 0xA3.
    enum EDdcMasterSel : int32_t
    {
        eDdcMasterSel0 = 0,
        eDdcMasterSel1 = 1,
        eDdcMasterSel2 = 2,
        eDdcMasterSel3 = 3,
    };
    // DDC master command, bits 0-2 of register 0xA8.
    enum ERegAccsCmd : int32_t
    {
        eRegAccsCmd0 = 0,
        eRegAccsCmdRead = 1,
        eRegAccsCmdIdle = 7,
    };

    static constexpr unsigned int sc_uiNbOfDdcBus = 2;
    static constexpr unsigned int sc_uiRegNumberSize = 1;
    // Receive-clock counts: at or below "none" the clock is not followed;
    // above "fast" the outputs get the strong drive.
    static constexpr unsigned int sc_uiRxClockNone = 64;
    static constexpr unsigned int sc_uiRxClockFast = 768;

    // The enable control and the interrupt pin are not owned.
    XDevSplitterLT86102SX(XServices& services, XI2c& bus, unsigned int busFrequencyHz, unsigned int address,
                          XIoPinCtrl& enable, XIoPin& interruptPin, const CMString& name);
    ~XDevSplitterLT86102SX() override;

    // Mode non-zero: the enable line goes to its disable state first. Then Init.
    LStatus Reset(int mode) override;
    unsigned int GetNbOfDdcBus() const override;
    XI2c* GetDdcBus(unsigned int index) const override;

    LStatus Init();
    // Interrupt-pin callback (context: the driver); always 1.
    static int ReceiveEventInterrupt(void* context, XIoPin& pin, const XIoPin::EPinState& level);
    LStatus HandleInterrupt();

    // Register operations, each one session.
    LStatus PowerEnable(int on);
    LStatus TxDriveConfig(ETxOutput output, EDriveConfig drive);
    LStatus TxSwingSet();
    LStatus TxEnhanceConfig();
    LStatus RxDdcSlaveFun(ERxModeSlaveMode mode);
    LStatus RxEqModeConfig(ERxEqValue mode, unsigned char value);
    LStatus RxTxModeConfig();
    LStatus RxTxHdmiModeConfig();
    LStatus RxTxDviModeConfig();
    LStatus RxStatusInterruptFun(unsigned int mask);
    LStatus RxClkGatingEnable(unsigned char first, unsigned char second);
    LStatus AllI2cClkConfig();
    LStatus RxClkSensConfig();
    LStatus RxPllPiCdrConfig();
    LStatus SoftResetFun(unsigned int flags);
    LStatus RxClkRiseReset();
    LStatus RxFreDetectTask();

    // DDC master operations (used by the pass-through buses).
    LStatus TxDdcReset(unsigned int which);
    LStatus AccsPerCmd(unsigned char value);
    LStatus TxDdcDevAddrSet(unsigned char address);
    LStatus AccessNumberSet(unsigned char count);
    LStatus TxDdcMasterSelectEdid(EDdcMasterSel select);
    LStatus TxDdcOffAddrSet(unsigned char offset);
    LStatus AccessCmdSet(ERegAccsCmd command);
    // The status bytes; 0 when the read fails.
    unsigned char TxDdcStatus();
    unsigned char TxDdcFifoStatus();
    // Reads count bytes (up to 32) of the DDC master's FIFO in one transfer.
    LStatus ReadDdcFifo(unsigned char* data, unsigned int count);

    XServices& GetServices() const { return m_roServices; }
    OsServices& GetOs() const;
    SHMutex* GetDdcMutex() const { return m_poDdcMutex; }
    const CMString& GetName() const { return m_oName; }
    EDriveConfig GetDriveSetting() const { return m_eDriveSetting.load(); }

private:
    // One write in a session of its own.
    LStatus WriteReg(unsigned int reg, unsigned char value);
    LStatus ReadReg(unsigned int reg, unsigned char& value);
    LStatus Sleep(unsigned int ms);

    typedef CMArray<XDdcThruLT86102SX*, XDdcThruLT86102SX* const&> CDdcBusArray;

    XServices& m_roServices;
    XI2cDev m_oI2cDev;
    XIoPinCtrl& m_roEnable;
    XIoPin& m_roInterruptPin;
    CMString m_oName;
    CDdcBusArray m_dapoDdcBus;
    // Written by Reset and by the interrupt handling.
    std::atomic<EDriveConfig> m_eDriveSetting;
    SHMutex* m_poDdcMutex;
    int m_bHandlerAdded;
};
