/*
 * Drives an LT86102SX HDMI splitter over I2C: one receiver, two transmit outputs and DDC buses
 * reached through the chip. The constructor hooks the interrupt pin and builds the DDC bus objects
 * but does not program the chip; Reset does that through Init. Init and the clock-arrival
 * interrupt both end in RxFreDetectTask, which reads the clock count, resets the receiver, selects
 * HDMI or DVI mode and turns the outputs on last. The small register operations open their own bus
 * session, so the larger routines close theirs before calling them. The last group of methods
 * gives access to the chip's DDC master.
 */
#include "XDevSplitterLT86102SX.h"

#include "OsServices.h"
#include "CMArrayTryAdd.h"
#include "VlnAssert.h"
#include "VlnStep.h"
#include "XDdcThruLT86102SX.h"
#include "XServices.h"
#include "XServicesCore.h"

namespace
{
constexpr unsigned int sc_uiDdcBusFrequencyHz = 100000;
constexpr unsigned int sc_uiInitSettleMs = 200;
constexpr unsigned int sc_uiClockRiseStepMs = 2;
constexpr unsigned int sc_uiFifoRegister = 0xF0;

// Receiver status bits of register 0x31.
constexpr unsigned char sc_ucStatusToHdmi = 0x01;
constexpr unsigned char sc_ucStatusToDvi = 0x02;
constexpr unsigned char sc_ucStatusClockLost = 0x04;
constexpr unsigned char sc_ucStatusClockArrived = 0x08;
// Register 0x34 bit 0: the source sends HDMI; register 0x6B bit 4: a clock.
constexpr unsigned char sc_ucHdmiDetected = 0x01;
constexpr unsigned char sc_ucClockPresent = 0x10;

// Indexed by EDriveConfig, from off to strongest setting number; TxDriveConfig checks the range
// first, so a new enumerator needs an entry here and a wider check.
constexpr unsigned char sc_aucDriveValue[3] = {0x00, 0x04, 0x07};
// Indexed by ERxEqValue under the same rule, with the check in RxEqModeConfig.
constexpr unsigned char sc_aucEqModeValue[3] = {0x7A, 0x0A, 0x01};
} // namespace

// A failure does not throw: it marks the object invalid and returns early. The destructor
// therefore has to cope with any stage reached here.
XDevSplitterLT86102SX::XDevSplitterLT86102SX(XServices& services, XI2c& bus, unsigned int busFrequencyHz,
                                             unsigned int address, XIoPinCtrl& enable, XIoPin& interruptPin,
                                             const CMString& name)
    : m_roServices(services), m_oI2cDev(bus, address, sc_uiRegNumberSize, busFrequencyHz), m_roEnable(enable),
      m_roInterruptPin(interruptPin), m_oName(name), m_eDriveSetting(eDrive1), m_poDdcMutex(nullptr), m_bHandlerAdded(0)
{
    if (!VLN_ASSERT(services.m_poInterruptMgr != nullptr) ||
        !VLN_ASSERT(LSUCCESS(interruptPin.AddInterruptHandler(*services.m_poInterruptMgr))))
    {
        m_bIsValid = 0;
        return;
    }
    // Recorded before the remaining pin set-up, so that the destructor removes the handler even if
    // one of the next calls fails.
    m_bHandlerAdded = 1;
    // Interrupts are live once this succeeds, before the mutex and the DDC buses exist.
    // HandleInterrupt must therefore use just the members set in the initialiser list, as it does
    // now.
    if (!VLN_ASSERT(LSUCCESS(interruptPin.SetInterruptCallBack(ReceiveEventInterrupt, this, 1))) ||
        !VLN_ASSERT(LSUCCESS(interruptPin.SetInterruptPolarity(XIoPin::ePolarityActiveHigh))) ||
        !VLN_ASSERT(LSUCCESS(interruptPin.SetInterruptState(1))))
    {
        m_bIsValid = 0;
        return;
    }

    if (!VLN_ASSERT(GetOs().Mutex_Create(m_poDdcMutex)))
    {
        // Lets the destructor skip a mutex that was not created.
        m_poDdcMutex = nullptr;
        m_bIsValid = 0;
        return;
    }
    for (unsigned int index = 0; index < sc_uiNbOfDdcBus; ++index)
    {
        CMString busName;
        // Buses are named after the splitter, for example name_0 and name_1.
        busName.Format("%s_%d", static_cast<const char*>(m_oName), static_cast<int>(index));
        XDdcThruLT86102SX* ddc = new XDdcThruLT86102SX(busName, sc_uiDdcBusFrequencyHz, index, *this);
        if (!CMArray_TryAdd(m_dapoDdcBus, ddc))
        {
            // The array did not take the object, so it is still owned here.
            delete ddc;
            m_bIsValid = 0;
            return;
        }
        if (!VLN_ASSERT(ddc->IsValid()))
        {
            // No delete in this case: the array already holds the bus, and the destructor frees
            // it.
            m_bIsValid = 0;
            return;
        }
    }
}

XDevSplitterLT86102SX::~XDevSplitterLT86102SX()
{
    // No deferred call may reach the driver once its buses are going.
    if (m_bHandlerAdded)
    {
        m_roInterruptPin.SetInterruptState(0);
        m_roInterruptPin.RemoveInterruptHandler();
    }
    for (int i = 0; i < m_dapoDdcBus.GetCount(); ++i)
        delete m_dapoDdcBus[i];
    m_dapoDdcBus.RemoveAll();
    // The mutex goes after the buses, which were built with a reference to this driver.
    if (m_poDdcMutex != nullptr)
        GetOs().Mutex_Destroy(m_poDdcMutex);
}

OsServices& XDevSplitterLT86102SX::GetOs() const
{
    return *m_roServices.m_poServicesCore->m_poOs;
}

// A nonzero mode switches the enable control off first, so that Init, which enables it again,
// starts from a disabled chip. Mode 0 just runs the set-up sequence again.
LStatus XDevSplitterLT86102SX::Reset(int mode)
{
    if (mode != 0)
    {
        const LStatus status = m_roEnable.Disable();
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    return Init();
}

unsigned int XDevSplitterLT86102SX::GetNbOfDdcBus() const
{
    return sc_uiNbOfDdcBus;
}

// Checked against the buses actually built, which can be fewer than GetNbOfDdcBus reports if
// construction stopped early. The driver keeps ownership of the returned bus.
XI2c* XDevSplitterLT86102SX::GetDdcBus(unsigned int index) const
{
    if (index >= static_cast<unsigned int>(m_dapoDdcBus.GetCount()))
        return nullptr;
    return m_dapoDdcBus[static_cast<int>(index)];
}

// ---------------------------------------------------------------------------
// Chip access

LStatus XDevSplitterLT86102SX::WriteReg(unsigned int reg, unsigned char value)
{
    // One session per call. A routine that needs several accesses in one session writes through
    // its own session instead.
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const LStatus status = session.Write(reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevSplitterLT86102SX::ReadReg(unsigned int reg, unsigned char& value)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const LStatus status = session.Read(reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// Turns the zero-on-failure result of the OS call into an LStatus, so a wait can be a step in a
// sequence like any register write.
LStatus XDevSplitterLT86102SX::Sleep(unsigned int ms)
{
    return VLN_ASSERT(GetOs().SleepMilliSeconds(ms) != 0) ? LStatus_OK : LStatus_FAIL;
}

// Writes (register, value) pairs in order in the session; the first failure
// is reported and returned, the writes after it skipped.
template <unsigned int N> static LStatus WriteSequence(XI2cDevAuto& session, const unsigned char (&pairs)[N][2])
{
    // The opened check sits here, so WriteSequenceOn can pass on a session without testing it.
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    LStatus status = LStatus_OK;
    for (unsigned int i = 0; i < N; ++i)
    {
        status = session.Write(pairs[i][0], pairs[i][1]);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    return status;
}

// The table size is deduced from the array, so a table cannot be sent with the wrong count.
template <unsigned int N> static LStatus WriteSequenceOn(XI2cDev& device, const unsigned char (&pairs)[N][2])
{
    XI2cDevAuto session(device);
    return WriteSequence(session, pairs);
}

// ---------------------------------------------------------------------------
// Register operations

LStatus XDevSplitterLT86102SX::PowerEnable(int on)
{
    // Both tables must have the same size: the conditional below yields an array reference, from
    // which the length is deduced, just because the two types match.
    static const unsigned char sc_aucOn[2][2] = {{0x40, 0xFF}, {0x41, 0x00}};
    static const unsigned char sc_aucOff[2][2] = {{0x40, 0x70}, {0x41, 0xFF}};
    return WriteSequenceOn(m_oI2cDev, on ? sc_aucOn : sc_aucOff);
}

LStatus XDevSplitterLT86102SX::TxDriveConfig(ETxOutput output, EDriveConfig drive)
{
    // Both arguments are checked before any write: a bad value changes no output.
    if (!VLN_ASSERT(output >= eTxOutput1 && output <= eTxOutputBoth) ||
        !VLN_ASSERT(drive >= eDriveOff && drive <= eDrive2))
        return LStatus_INVALID_PARAM;
    const unsigned char value = sc_aucDriveValue[drive];
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    LStatus status = LStatus_OK;
    // Register 64 belongs to output 2 and register 65 to output 1. When both are asked for, output
    // 2 goes first, and a failed write there leaves output 1 as it was.
    if (output == eTxOutput2 || output == eTxOutputBoth)
    {
        RegLT86102_ANALOG_STATUS_64 drive2(value);
        status = session.Write(drive2);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    if (output == eTxOutput1 || output == eTxOutputBoth)
    {
        RegLT86102_ANALOG_STATUS_65 drive1(value);
        status = session.Write(drive1);
        VLN_ASSERT(LSUCCESS(status));
    }
    return status;
}

LStatus XDevSplitterLT86102SX::TxSwingSet()
{
    static const unsigned char sc_aucSwing[2][2] = {{0x66, 0x68}, {0x69, 0x68}};
    return WriteSequenceOn(m_oI2cDev, sc_aucSwing);
}

LStatus XDevSplitterLT86102SX::TxEnhanceConfig()
{
    static const unsigned char sc_aucEnhance[2][2] = {{0x67, 0xD0}, {0x68, 0xE0}};
    return WriteSequenceOn(m_oI2cDev, sc_aucEnhance);
}

LStatus XDevSplitterLT86102SX::RxDdcSlaveFun(ERxModeSlaveMode mode)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    RegLT86102_RX_DDC_CTRL_96 reg;
    LStatus status = session.Read(reg);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // The mode occupies bits 7-6 and the six bits below are kept. Modes 0, 1 and 2 are coded 3, 2
    // and 1, so the enum value cannot simply be shifted into place.
    unsigned char value = reg.m_ucValue & 0x3F;
    switch (mode)
    {
        case eRxSlaveMode0:
            value |= 0xC0;
            break;
        case eRxSlaveMode1:
            value |= 0x80;
            break;
        case eRxSlaveMode2:
            value |= 0x40;
            break;
        default:
            VLN_ASSERT(false);
            return status;
    }
    reg.m_ucValue = value;
    status = session.Write(reg);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// The three channel registers get the same value, so the channels cannot be tuned separately
// through this call. Init uses mode 0 with value 2; RxFreDetectTask later switches to mode 1 with
// a value chosen by clock speed.
LStatus XDevSplitterLT86102SX::RxEqModeConfig(ERxEqValue mode, unsigned char value)
{
    if (!VLN_ASSERT(mode >= eRxEq0 && mode <= eRxEq2))
        return LStatus_INVALID_PARAM;
    const unsigned char pairs[5][2] = {
        {RegLT86102_ANALOG_CTRL_5A::sc_uiSubAddress, sc_aucEqModeValue[mode]},
        {RegLT86102_ANALOG_CTRL_5C_EQ_SW_SETTING_CH0::sc_uiSubAddress, value},
        {RegLT86102_ANALOG_CTRL_5D_EQ_SW_SETTING_CH1::sc_uiSubAddress, value},
        {RegLT86102_ANALOG_CTRL_5E_EQ_SW_SETTING_CH2::sc_uiSubAddress, value},
        {RegLT86102_ANALOG_CTRL_5F_EQCK_RSTG1_SET::sc_uiSubAddress, 0xFF},
    };
    return WriteSequenceOn(m_oI2cDev, pairs);
}

LStatus XDevSplitterLT86102SX::RxTxModeConfig()
{
    static const unsigned char sc_aucMode[2][2] = {{0x07, 0x00}, {0x09, 0x00}};
    return WriteSequenceOn(m_oI2cDev, sc_aucMode);
}

// HDMI and DVI mode differ in the value of this one register, so whichever of the two calls comes
// last decides the mode.
LStatus XDevSplitterLT86102SX::RxTxHdmiModeConfig()
{
    return WriteReg(RegLT86102_HDMI_RECEIVER_CTRL_09::sc_uiSubAddress, 0x0A);
}

LStatus XDevSplitterLT86102SX::RxTxDviModeConfig()
{
    return WriteReg(RegLT86102_HDMI_RECEIVER_CTRL_09::sc_uiSubAddress, 0x00);
}

LStatus XDevSplitterLT86102SX::RxStatusInterruptFun(unsigned int mask)
{
    // A 0 bit in the mask register enables that interrupt.
    const unsigned char enabled = static_cast<unsigned char>(0xFF & ~(mask & 0x0F));
    // The clear register is raised and its low four bits are lowered again before the mask is
    // written, so events left from earlier do not fire as soon as they are enabled. A mask of 0x0F
    // writes 0xF0, enabling four interrupts; 0x05 writes 0xFA.
    const unsigned char pairs[3][2] = {
        {RegLT86102_INT_CTRL_INT_CLR_REG2::sc_uiSubAddress, 0xFF},
        {RegLT86102_INT_CTRL_INT_CLR_REG2::sc_uiSubAddress, 0xF0},
        {RegLT86102_INT_MASK_INT_MASK_REG2::sc_uiSubAddress, enabled},
    };
    return WriteSequenceOn(m_oI2cDev, pairs);
}

LStatus XDevSplitterLT86102SX::RxClkGatingEnable(unsigned char first, unsigned char second)
{
    const unsigned char pairs[2][2] = {
        {RegLT86102_EDID_SHADOW_CTRL::sc_uiSubAddress, first},
        {RegLT86102_RESERVED_24::sc_uiSubAddress, second},
    };
    return WriteSequenceOn(m_oI2cDev, pairs);
}

LStatus XDevSplitterLT86102SX::AllI2cClkConfig()
{
    // Register 0x63 is written twice on purpose: bit 6 goes high with 0xE0 and low again with
    // 0xA0, so the order of these entries matters.
    static const unsigned char sc_aucClk[4][2] = {{0x42, 0x03}, {0x63, 0xE0}, {0x63, 0xA0}, {0x81, 0x0E}};
    return WriteSequenceOn(m_oI2cDev, sc_aucClk);
}

LStatus XDevSplitterLT86102SX::RxClkSensConfig()
{
    return WriteReg(RegLT86102_ANALOG_CTRL_51::sc_uiSubAddress, 0x01);
}

LStatus XDevSplitterLT86102SX::RxPllPiCdrConfig()
{
    static const unsigned char sc_aucPll[4][2] = {{0x4B, 0xF2}, {0x4C, 0x51}, {0x4D, 0x1B}, {0x50, 0x0F}};
    return WriteSequenceOn(m_oI2cDev, sc_aucPll);
}

// Pulses the resets selected by flags: the lowered bits are written, then 0xFF releases the whole
// register. Flags are gathered per register first, so resets in the same register happen together.
LStatus XDevSplitterLT86102SX::SoftResetFun(unsigned int flags)
{
    // Reset bits are active low; each flag lowers its bits of one byte.
    unsigned char reset02 = 0xFF;
    unsigned char reset03 = 0xFF;
    unsigned char reset06 = 0xFF;
    if (flags & 0x0001)
        reset02 &= ~0x01;
    if (flags & 0x0002)
        reset02 &= ~0x02;
    if (flags & 0x0004)
        reset02 = static_cast<unsigned char>((reset02 & ~0x3C) | 0x04);
    // Works on the same four bits as flag 0x0004 and replaces its pattern when both are given. The
    // 0x0F passed by HandleInterrupt takes reset02 through 0xFE, 0xFC and 0xC4 to 0xD0.
    if (flags & 0x0008)
        reset02 = static_cast<unsigned char>((reset02 & ~0x3C) | 0x10);
    if (flags & 0x0010)
        reset02 &= ~0x40;
    if (flags & 0x0020)
        reset02 &= ~0x80;
    if (flags & 0x0040)
        reset03 &= ~0x01;
    if (flags & 0x0080)
        reset03 &= ~0x02;
    if (flags & 0x0100)
        reset03 &= ~0x04;
    if (flags & 0x0200)
        reset03 &= ~0x10;
    // The flags for this register do not follow its bit order: 0x0400 lowers bit 3, 0x0800 bit 1,
    // 0x1000 bit 7 and 0x2000 bit 5.
    if (flags & 0x0800)
        reset06 &= ~0x02;
    if (flags & 0x0400)
        reset06 &= ~0x08;
    if (flags & 0x2000)
        reset06 &= ~0x20;
    if (flags & 0x1000)
        reset06 &= ~0x80;
    // With no known flag set there is nothing to pulse, so the bus is left alone.
    if (reset02 == 0xFF && reset03 == 0xFF && reset06 == 0xFF)
        return LStatus_OK;

    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const struct
    {
        unsigned int m_uiReg;
        unsigned char m_ucValue;
    } resets[3] = {
        {RegLT86102_SOFTWARE_RESET_02::sc_uiSubAddress, reset02},
        {RegLT86102_SOFTWARE_RESET_03::sc_uiSubAddress, reset03},
        {RegLT86102_SOFTWARE_RESET_06::sc_uiSubAddress, reset06},
    };
    LStatus status = LStatus_OK;
    for (const auto& reset : resets)
    {
        // Each flag lowers at least one bit, so 0xFF reliably means that this register was not
        // selected.
        if (reset.m_ucValue == 0xFF)
            continue;
        // The release comes before the next register is touched. If the first write fails the
        // release is skipped, and if the release fails the error is returned.
        status = session.Write(reset.m_uiReg, reset.m_ucValue);
        if (LSUCCESS(status))
            status = session.Write(reset.m_uiReg, 0xFF);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    return status;
}

// Brings the receiver up after a clock has appeared: raises the bits of register 40 in stages,
// then steps through the reset registers and drops the mode events this causes.
LStatus XDevSplitterLT86102SX::RxClkRiseReset()
{
    // Each value keeps the bits of the one before and adds more: 0x8E adds bit 2, 0xFE adds bits 4
    // to 6, and the 0xFF written below adds bit 0. The wait between steps would be lost if they
    // were merged into one table.
    static const unsigned char sc_aucRise[3] = {0x8A, 0x8E, 0xFE};
    LStatus status = LStatus_OK;
    for (unsigned char value : sc_aucRise)
    {
        status = WriteReg(RegLT86102_ANALOG_CTRL_40::sc_uiSubAddress, value);
        if (LFAILED(status))
            return status;
        status = Sleep(sc_uiClockRiseStepMs);
        if (LFAILED(status))
            return status;
    }

    // Opened after the loop, because WriteReg uses a session of its own. From here a failure skips
    // the remaining writes and is reported once at the end.
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    RegLT86102_ANALOG_CTRL_40 power(0xFF);
    status = session.Write(power);
    RegLT86102_SOFTWARE_RESET_02 reset02;
    if (LSUCCESS(status))
        status = session.Read(reset02);
    if (LSUCCESS(status))
    {
        // Bits 0, 1 and 7 released, bit 6 held low, bits 2-5 kept.
        reset02.m_ucValue = static_cast<unsigned char>((reset02.m_ucValue & 0x3C) | 0x83);
        status = session.Write(reset02);
    }
    // Bits 0 and 1 of this register stay low until the final write, while register 04 is pulsed
    // and bit 6 of register 02 is released.
    if (LSUCCESS(status))
        status = session.Write(RegLT86102_SOFTWARE_RESET_03::sc_uiSubAddress, 0xFC);
    if (LSUCCESS(status))
        status = session.Write(RegLT86102_SOFTWARE_RESET_04::sc_uiSubAddress, 0x00);
    if (LSUCCESS(status))
        status = session.Write(RegLT86102_SOFTWARE_RESET_04::sc_uiSubAddress, 0xFF);
    // Read again rather than reused, so that bits 2-5 go back with their current values; 0xC3 now
    // releases bit 6 as well.
    if (LSUCCESS(status))
        status = session.Read(reset02);
    if (LSUCCESS(status))
    {
        reset02.m_ucValue |= 0xC3;
        status = session.Write(reset02);
    }
    // 0x03 covers the HDMI and DVI change events, which the resets above may have raised. Writing
    // 0 afterwards ends the clearing so that new events can be recorded.
    if (LSUCCESS(status))
        status = session.Write(RegLT86102_INT_CTRL_INT_CLR_REG2::sc_uiSubAddress, 0x03);
    if (LSUCCESS(status))
        status = session.Write(RegLT86102_INT_CTRL_INT_CLR_REG2::sc_uiSubAddress, 0x00);
    if (LSUCCESS(status))
        status = session.Write(RegLT86102_SOFTWARE_RESET_03::sc_uiSubAddress, 0xFF);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// Sets the receiver and the outputs for the clock now present. Both callers, Init and
// HandleInterrupt, switch the output drive off beforehand, so nothing is driven until the last
// step here.
LStatus XDevSplitterLT86102SX::RxFreDetectTask()
{
    unsigned int count = 0;
    LStatus status = LStatus_OK;
    {
        XI2cDevAuto session(m_oI2cDev);
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        RegLT86102_ANALOG_STATUS_6D high;
        RegLT86102_ANALOG_STATUS_6E_FREQ_DIV_1KHZ low;
        status = session.Read(high);
        if (LSUCCESS(status))
            status = session.Read(low);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
        // An 11-bit count: the low three bits of the first register are the top ones, so 0x02 and
        // 0x51 give 0x251, or 593.
        count = (static_cast<unsigned int>(high.m_ucValue & 0x07) << 8) | low.m_ucValue;
    }
    // Without a usable clock this is a success, not an error, and the outputs stay off. The
    // clock-arrived interrupt runs the task again later.
    if (count <= sc_uiRxClockNone)
        return status;

    unsigned char equaliser = 1;
    // A fast clock needs the stronger drive and its own equaliser value. The drive setting is
    // raised here but not lowered again; HandleInterrupt puts it back to eDrive1 when the clock is
    // lost.
    if (count > sc_uiRxClockFast)
    {
        m_eDriveSetting = eDrive2;
        equaliser = 0xFF;
    }
    status = RxEqModeConfig(eRxEq1, equaliser);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // Runs after the equaliser is set, so the receiver comes out of reset with the new values in
    // place.
    status = RxClkRiseReset();
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;

    // Declared outside the block so that the value survives the session, which must close before
    // the mode calls below open theirs.
    RegLT86102_RX_HDMI_DET_34 detect;
    {
        XI2cDevAuto session(m_oI2cDev);
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        // Bit 1 pulsed low.
        status = session.Write(RegLT86102_SOFTWARE_RESET_03::sc_uiSubAddress, 0xFD);
        if (LSUCCESS(status))
            status = session.Write(RegLT86102_SOFTWARE_RESET_03::sc_uiSubAddress, 0xFF);
        if (LSUCCESS(status))
            status = session.Read(detect);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    // Read after the reset pulse, so the choice reflects the present signal and not what was
    // detected before it.
    status = (detect.m_ucValue & sc_ucHdmiDetected) ? RxTxHdmiModeConfig() : RxTxDviModeConfig();
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    // Last on purpose: the outputs come on when clock, equaliser and mode are settled.
    status = TxDriveConfig(eTxOutputBoth, m_eDriveSetting.load());
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// ---------------------------------------------------------------------------
// Set-up and interrupt

LStatus XDevSplitterLT86102SX::Init()
{
    // Each step runs after the previous one succeeded; the chip stays as far
    // as the sequence got.
    LStatus status = LStatus_OK;
    // The chip has to be enabled before the first register write. The outputs are then switched
    // off and stay off until RxFreDetectTask finds a clock.
    VLN_STEP(m_roEnable.Enable(), status);
    VLN_STEP(TxDriveConfig(eTxOutputBoth, eDriveOff), status);
    VLN_STEP(AllI2cClkConfig(), status);
    VLN_STEP(RxDdcSlaveFun(eRxSlaveMode0), status);
    // The receiver and transmitter values below are written between PowerEnable(0) and
    // PowerEnable(1); keep new analog settings inside this span.
    VLN_STEP(PowerEnable(0), status);
    VLN_STEP(RxTxModeConfig(), status);
    VLN_STEP(RxEqModeConfig(eRxEq0, 2), status);
    VLN_STEP(RxClkGatingEnable(0xFF, 0xFF), status);
    VLN_STEP(RxClkSensConfig(), status);
    VLN_STEP(RxPllPiCdrConfig(), status);
    VLN_STEP(TxSwingSet(), status);
    VLN_STEP(TxEnhanceConfig(), status);
    VLN_STEP(PowerEnable(1), status);
    VLN_STEP(RxClkGatingEnable(0xFF, 0xFF), status);
    // DDC slave mode 0 was used during set-up; mode 1 is the one left in force.
    VLN_STEP(RxDdcSlaveFun(eRxSlaveMode1), status);
    // Interrupts are enabled before the settling wait, so a change of clock or mode during those
    // 200 ms is still recorded.
    VLN_STEP(RxStatusInterruptFun(0x0F), status);
    VLN_STEP(Sleep(sc_uiInitSettleMs), status);
    // A starting choice: if a clock is found, the next step selects the mode again from the
    // detected signal; with no clock, HDMI mode remains.
    VLN_STEP(RxTxHdmiModeConfig(), status);
    VLN_STEP(RxFreDetectTask(), status);
    return status;
}

// Static entry point for the pin callback; context is the this pointer registered by the
// constructor. It returns 1 even if the handling failed, so a failure shows just through the
// assertions.
int XDevSplitterLT86102SX::ReceiveEventInterrupt(void* context, XIoPin&, const XIoPin::EPinState&)
{
    if (context != nullptr)
        static_cast<XDevSplitterLT86102SX*>(context)->HandleInterrupt();
    return 1;
}

// Each event bit is checked against a live register before it is acted on, because the signal may
// have changed back since the event was recorded. An error returns before the acknowledgement at
// the end, leaving the events uncleared there.
LStatus XDevSplitterLT86102SX::HandleInterrupt()
{
    RegLT86102_INT_STATUS statusReg;
    LStatus status = ReadReg(statusReg.sc_uiSubAddress, statusReg.m_ucValue);
    if (LFAILED(status))
        return status;
    const unsigned char interrupts = statusReg.m_ucValue;

    RegLT86102_RX_HDMI_DET_34 detect;
    // If both mode bits are set, the detect register decides: just the branch that matches the
    // present signal writes the mode.
    if (interrupts & sc_ucStatusToDvi)
    {
        status = ReadReg(detect.sc_uiSubAddress, detect.m_ucValue);
        if (LFAILED(status))
            return status;
        if (!(detect.m_ucValue & sc_ucHdmiDetected))
        {
            status = RxTxDviModeConfig();
            if (LFAILED(status))
                return status;
        }
    }
    if (interrupts & sc_ucStatusToHdmi)
    {
        status = ReadReg(detect.sc_uiSubAddress, detect.m_ucValue);
        if (LFAILED(status))
            return status;
        if (detect.m_ucValue & sc_ucHdmiDetected)
        {
            status = RxTxHdmiModeConfig();
            if (LFAILED(status))
                return status;
        }
    }

    RegLT86102_ANALOG_STATUS_6B clock;
    // The outputs go off before the receiver is set up again; RxFreDetectTask turns them back on
    // when it has finished.
    if (interrupts & sc_ucStatusClockArrived)
    {
        status = ReadReg(clock.sc_uiSubAddress, clock.m_ucValue);
        if (LFAILED(status))
            return status;
        if (clock.m_ucValue & sc_ucClockPresent)
        {
            status = TxDriveConfig(eTxOutputBoth, eDriveOff);
            if (LSUCCESS(status))
                status = RxFreDetectTask();
            if (!VLN_ASSERT(LSUCCESS(status)))
                return status;
        }
    }
    // Handled after arrival, so that if both bits are set and the clock has gone again, the chip
    // ends up reset with its outputs off.
    if (interrupts & sc_ucStatusClockLost)
    {
        status = ReadReg(clock.sc_uiSubAddress, clock.m_ucValue);
        if (LFAILED(status))
            return status;
        if (!(clock.m_ucValue & sc_ucClockPresent))
        {
            status = SoftResetFun(0x0F);
            if (LSUCCESS(status))
            {
                // Undoes the raise made for a fast clock, so the next clock is judged afresh.
                m_eDriveSetting = eDrive1;
                status = TxDriveConfig(eTxOutputBoth, eDriveOff);
            }
            if (LSUCCESS(status))
                status = RxTxDviModeConfig();
            if (!VLN_ASSERT(LSUCCESS(status)))
                return status;
        }
    }

    if (interrupts != 0)
    {
        XI2cDevAuto session(m_oI2cDev);
        if (!VLN_ASSERT(session.IsOpened()))
            return LStatus_FAIL;
        // Acknowledges just the bits read at the start, so an event of another kind that came in
        // meanwhile stays pending. A status of 0x09 writes 0x09, then 0x00 to let the same events
        // be recorded again.
        status = session.Write(RegLT86102_INT_CTRL_INT_CLR_REG2::sc_uiSubAddress, interrupts);
        if (LSUCCESS(status))
            status = session.Write(RegLT86102_INT_CTRL_INT_CLR_REG2::sc_uiSubAddress, 0x00);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    return LStatus_OK;
}

// ---------------------------------------------------------------------------
// DDC master

LStatus XDevSplitterLT86102SX::TxDdcReset(unsigned int which)
{
    // Pulses the resets of the chip's DDC side: 0 selects bits 2-3, 1 selects bits 0-1 and 2
    // selects both pairs.
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    RegLT86102_SOFTWARE_RESET_06 reset;
    LStatus status = session.Read(reset);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    unsigned char cleared = 0;
    if (which == 0 || which == 2)
        cleared |= 0x0C;
    if (which == 1 || which == 2)
        cleared |= 0x03;
    // The upper four bits are held released whatever was read, and the unselected low bits keep
    // their state. With 0xFF in the register and which 0, the writes are 0xF3 and then 0xFF.
    reset.m_ucValue = static_cast<unsigned char>((reset.m_ucValue | 0xF0) & ~cleared);
    status = session.Write(reset);
    if (LSUCCESS(status))
    {
        reset.m_ucValue |= cleared;
        status = session.Write(reset);
    }
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

LStatus XDevSplitterLT86102SX::AccsPerCmd(unsigned char value)
{
    return WriteReg(RegLT86102_DDC_CTRL_83::sc_uiSubAddress, value);
}

LStatus XDevSplitterLT86102SX::TxDdcDevAddrSet(unsigned char address)
{
    return WriteReg(RegLT86102_DDC_CTRL_A4_REG_DEV_ADR::sc_uiSubAddress, address);
}

// The count is a single byte, so one call can set at most 255.
LStatus XDevSplitterLT86102SX::AccessNumberSet(unsigned char count)
{
    return WriteReg(RegLT86102_DDC_CTRL_A7_REG_ACCS_NUM_LSB::sc_uiSubAddress, count);
}

LStatus XDevSplitterLT86102SX::TxDdcMasterSelectEdid(EDdcMasterSel select)
{
    // The two select bits go to bits 2-1 and the rest of the register is written as 0: a select
    // value of 2 gives 0x04.
    return WriteReg(RegLT86102_DDC_CTRL_A3::sc_uiSubAddress, static_cast<unsigned char>((select & 3) << 1));
}

LStatus XDevSplitterLT86102SX::TxDdcOffAddrSet(unsigned char offset)
{
    return WriteReg(RegLT86102_DDC_CTRL_A6_REG_OFST_ADR::sc_uiSubAddress, offset);
}

// The command is followed at once by idle in the same session, so that giving the same command
// again is a new change of the register. Address, offset and count should be set before this call.
LStatus XDevSplitterLT86102SX::AccessCmdSet(ERegAccsCmd command)
{
    const unsigned char pairs[2][2] = {
        {RegLT86102_DDC_CTRL_A8::sc_uiSubAddress, static_cast<unsigned char>(command & 7)},
        {RegLT86102_DDC_CTRL_A8::sc_uiSubAddress, eRegAccsCmdIdle},
    };
    return WriteSequenceOn(m_oI2cDev, pairs);
}

// A failed read also returns 0, so a caller polling this cannot tell it from a chip that reports
// no bits and needs its own limit on retries.
unsigned char XDevSplitterLT86102SX::TxDdcStatus()
{
    unsigned char value = 0;
    return LSUCCESS(ReadReg(RegLT86102_DDC_STATUS_E7::sc_uiSubAddress, value)) ? value : 0;
}

unsigned char XDevSplitterLT86102SX::TxDdcFifoStatus()
{
    unsigned char value = 0;
    return LSUCCESS(ReadReg(RegLT86102_DDC_STATUS_F7::sc_uiSubAddress, value)) ? value : 0;
}

// Takes count bytes in one read starting at the FIFO register. The buffer must have room for them,
// and its contents are not to be used if the status is a failure.
LStatus XDevSplitterLT86102SX::ReadDdcFifo(unsigned char* data, unsigned int count)
{
    XI2cDevAuto session(m_oI2cDev);
    if (!VLN_ASSERT(session.IsOpened()))
        return LStatus_FAIL;
    const LStatus status = session.Read(sc_uiFifoRegister, data, count);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}
