/*
 * Drives one of up to four I2C controllers of a chip through registers, polling a status bit for
 * completion. Enabling the module first claims an oscillator shared by the chip's controllers, and
 * disabling gives it back; a process-wide map keyed by register access counts the users. I2cStart
 * only records that a start is due, and the next byte sent carries it to the hardware. Each byte
 * or stop is one register write, a wait for completion and a clearing of the flag, which has to be
 * down before the next command.
 */
#include "XI2cStdHw_Kv5.h"

#include "CMMap.h"
#include "OsServices.h"
#include "VlnAssert.h"

namespace
{

const unsigned int sc_auiStatusMaskRev0[4] = {0x200, 0x800, 0x2000, 0x8000};
const unsigned int sc_auiStatusMask[4] = {0x200, 0x400, 0x80, 0x40};
const unsigned int sc_auiDemEcoClear[4] = {0x49, 0x4B, 0x4D, 0x4F};

// These limits count register reads, not time, so the real timeout depends on how long a read
// takes.
constexpr unsigned int sc_uiBusyPolls = 10000;
constexpr unsigned int sc_uiCompletionPolls = 100000;
constexpr unsigned int sc_uiReadyPolls = 100000;
constexpr unsigned int sc_uiOscSettleUs = 50000;
constexpr unsigned int sc_uiOscRangeOn = 2;

// The oscillator of one chip: how many of its controllers have their module
// enabled, and whether one of them switched it on (with the range found then).
struct SOscillator
{
    // An entry stays in the map only while this is above zero.
    unsigned int m_uiUsers;
    unsigned int m_bSwitchedOnHere;
    unsigned int m_uiSavedRange;
};

typedef CMMap<const XRegAccess*, SOscillator, const XRegAccess* const&, const SOscillator&> COscillatorMap;

// Guarded by OscillatorMutex. Never destroyed: the controllers give their
// oscillator back in the unload, which may run at the program's end.
COscillatorMap& Oscillators()
{
    static COscillatorMap* s_poOscillators = new COscillatorMap;
    return *s_poOscillators;
}

// The process-wide mutex of the oscillators, made once.
SHMutex* OscillatorMutex(OsServices& os)
{
    static SHMutex* s_poMutex = [&os]
    {
        SHMutex* mutex = nullptr;
        os.Mutex_Create(mutex);
        return mutex;
    }();
    return s_poMutex;
}

} // namespace

XI2cStdHwKv5::XI2cStdHwKv5(OsServices& os, XHwAccess& hwAccess, XIoPin& scl, XIoPin& sda, const CMString& name,
                           unsigned int maxFrequencyHz, unsigned int index, int dualMode)
    : XI2cStdHw(os, hwAccess, scl, sda, name, maxFrequencyHz), m_bOscUser(0), m_uiIntStatusReg(0), m_uiIntStatusMask(0),
      m_uiIntClearReg(0), m_uiIntClearValue(0), m_uiTransCtlReg(0), m_uiConfig0Reg(0), m_uiConfig1Reg(0),
      m_bDualMode(dualMode), m_uiDemEcoRestore(0), m_uiRevision(0)
{
    if (!VLN_ASSERT(index <= 3) || !VLN_ASSERT(hwAccess.m_poRegAccess != nullptr))
    {
        m_bIsValid = 0;
        return;
    }
    m_uiTransCtlReg = sc_uiTransCtlBase + sc_uiStride * index;
    m_uiConfig0Reg = sc_uiConfig0Base + sc_uiStride * index;
    m_uiConfig1Reg = sc_uiConfig1Base + sc_uiStride * index;
    m_uiRevision = hwAccess.m_poRegAccess->m_uiRevision;
    unsigned int demEco = 0;
    Regs().Read(sc_uiDemEco, demEco);
    // Taken once here and written back after each flag clear on nonzero revisions; the low seven
    // bits are forced on, so 0x100 is kept as 0x17F.
    m_uiDemEcoRestore = demEco | 0x7F;
    // On revision 0 the bit polled is also the bit written to clear it. Other revisions poll one
    // register and clear through another, which then needs its resting value back.
    if (m_uiRevision == 0)
    {
        m_uiIntStatusReg = sc_uiGenMiscIStatus;
        m_uiIntStatusMask = sc_auiStatusMaskRev0[index];
        m_uiIntClearReg = sc_uiGenMiscIClear;
        m_uiIntClearValue = sc_auiStatusMaskRev0[index];
    }
    else
    {
        m_uiIntStatusReg = sc_uiPridEco;
        m_uiIntStatusMask = sc_auiStatusMask[index];
        m_uiIntClearReg = sc_uiDemEco;
        m_uiIntClearValue = sc_auiDemEcoClear[index];
    }
}

XI2cStdHwKv5::~XI2cStdHwKv5()
{
    // Only the user count is dropped; the oscillator register isn't touched at this stage.
    ReleaseOscillator(0);
}

LStatus XI2cStdHwKv5::UseOscillator()
{
    // Each controller counts once however often it is enabled, so one release is enough to balance
    // it.
    if (m_bOscUser)
        return LStatus_OK;
    OsMutexGuard guard(m_poOsServicesHw, OscillatorMutex(m_poOsServicesHw), 0xFFFFFFFF);
    // Indexing creates the entry when it is missing, and the code counts on it starting with zero
    // users. Both failure paths below remove it again.
    SOscillator& oscillator = Oscillators()[&Regs()];
    if (oscillator.m_uiUsers == 0)
    {
        // Held across the settling time: another controller enabling now needs
        // the oscillator running too.
        unsigned int sys = 0;
        if (Regs().Read(sc_uiSysCtl, sys) < 0)
        {
            Oscillators().RemoveKey(&Regs());
            return LStatus_FAIL;
        }
        oscillator.m_bSwitchedOnHere = 0;
        if ((sys & sc_uiSysOscEnable) == 0)
        {
            oscillator.m_uiSavedRange = (sys & sc_uiSysOscRangeMask) >> sc_uiSysOscRangeShift;
            sys = (sys & ~sc_uiSysOscRangeMask) | (sc_uiOscRangeOn << sc_uiSysOscRangeShift) | sc_uiSysOscEnable;
            if (Regs().Write(sc_uiSysCtl, sys) < 0)
            {
                Oscillators().RemoveKey(&Regs());
                return LStatus_FAIL;
            }
            OsServices::WaitMicroSeconds(sc_uiOscSettleUs);
            oscillator.m_bSwitchedOnHere = 1;
        }
    }
    ++oscillator.m_uiUsers;
    m_bOscUser = 1;
    return LStatus_OK;
}

void XI2cStdHwKv5::ReleaseOscillator(int touchRegister)
{
    if (!m_bOscUser)
        return;
    OsMutexGuard guard(m_poOsServicesHw, OscillatorMutex(m_poOsServicesHw), 0xFFFFFFFF);
    m_bOscUser = 0;
    COscillatorMap::CMPair* entry = Oscillators().PLookup(&Regs());
    if (!VLN_ASSERT(entry != nullptr && entry->m_value.m_uiUsers != 0))
        return;
    if (--entry->m_value.m_uiUsers != 0)
        return;
    if (touchRegister && entry->m_value.m_bSwitchedOnHere)
    {
        unsigned int sys = 0;
        if (Regs().Read(sc_uiSysCtl, sys) >= 0)
        {
            sys = (sys & ~(sc_uiSysOscRangeMask | sc_uiSysOscEnable)) |
                  (entry->m_value.m_uiSavedRange << sc_uiSysOscRangeShift);
            Regs().Write(sc_uiSysCtl, sys);
        }
    }
    // Removed even if the register could not be read or was left alone, so the next user finds out
    // afresh whether the oscillator is running.
    Oscillators().RemoveKey(&Regs());
}

// Divides 60000000 by the wanted rate and caps the result at 12 bits: 100000 gives 600, 400000
// gives 150, and 10000 would give 6000 but is held at 4095. A rate of 0 yields 1, which also
// avoids a division by zero.
unsigned int XI2cStdHwKv5::MasterDivisor(unsigned int frequencyHz)
{
    if (frequencyHz == 0 || frequencyHz >= 60000000)
        return 1;
    if (frequencyHz <= 2)
        return 0xFFF;
    unsigned int divisor = 60000000 / frequencyHz;
    return divisor > 0xFFF ? 0xFFF : divisor;
}

LStatus XI2cStdHwKv5::I2CFrequencyInit(unsigned int frequencyHz)
{
    unsigned int value = 0;
    LStatus status = Regs().Read(m_uiConfig0Reg, value);
    if (status < 0)
        return status;
    // Enable and misc bits kept; clock select 2, master divisor in 8-19,
    // slave divisor 14 in 20-31.
    value = (value & 0xFFu & ~sc_uiCfg0ClockSelMask) | (2u << 2) |
            (MasterDivisor(frequencyHz) << sc_uiCfg0MasterDivShift) | (14u << sc_uiCfg0SlaveDivShift);
    // For 100000 Hz the divisor 600 is 0x258, which makes this 0xE25808 plus the kept low bits.
    status = Regs().Write(m_uiConfig0Reg, value);
    OsServices::WaitMicroSeconds(1);
    return status < 0 ? status : LStatus_OK;
}

int XI2cStdHwKv5::WaitForBusIdle()
{
    for (unsigned int i = 0; i < sc_uiBusyPolls; ++i)
    {
        unsigned int value = 0;
        if (Regs().Read(m_uiTransCtlReg, value) >= 0 && (value & RegI2C_MTRANSCTL::sc_uiBusy) == 0)
            return 1;
    }
    return 0;
}

int XI2cStdHwKv5::WaitForInterrupt()
{
    for (unsigned int i = 0; i < sc_uiCompletionPolls; ++i)
    {
        unsigned int value = 0;
        if (Regs().Read(m_uiIntStatusReg, value) >= 0 && (value & m_uiIntStatusMask) == m_uiIntStatusMask)
            return 1;
    }
    return 0;
}

int XI2cStdHwKv5::WaitForMasterReady()
{
    for (unsigned int i = 0; i < sc_uiReadyPolls; ++i)
    {
        unsigned int value = 0;
        if (Regs().Read(m_uiTransCtlReg, value) >= 0 && (value & RegI2C_MTRANSCTL::sc_uiCmdRdy) != 0)
            return 1;
    }
    return 0;
}

LStatus XI2cStdHwKv5::ClearIntFlag()
{
    Regs().Write(m_uiIntClearReg, m_uiIntClearValue);
    // The clear went to this same register, so it is set back to the value saved at construction.
    if (m_uiRevision != 0)
        Regs().Write(sc_uiDemEco, m_uiDemEcoRestore);
    return LStatus_OK;
}

LStatus XI2cStdHwKv5::EnableI2cModule()
{
    if (UseOscillator() < 0)
        return LStatus_FAIL;
    // Grouped so that each early return passes through the one place that gives the oscillator
    // back.
    auto configure = [this]() -> LStatus
    {
        unsigned int value = 0;
        LStatus status = Regs().Read(m_uiConfig0Reg, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        value = (value | sc_uiCfg0MasterEnable | sc_uiCfg0MiscEnable) & ~sc_uiCfg0SlaveEnable;
        status = Regs().Write(m_uiConfig0Reg, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        status = Regs().Read(m_uiConfig1Reg, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        value = m_bDualMode ? (value | sc_uiCfg1DualSda) : (value & ~sc_uiCfg1DualSda);
        status = Regs().Write(m_uiConfig1Reg, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        return LStatus_OK;
    };
    LStatus status = configure();
    // A controller that could not be enabled does not keep the oscillator on.
    if (status < 0)
        ReleaseOscillator(1);
    return status;
}

LStatus XI2cStdHwKv5::DisableI2cModule()
{
    unsigned int value = 0;
    // An access error leaves before the oscillator is released, so m_bOscUser stays set and a
    // later disable or the destructor still balances the count.
    if (Regs().Read(m_uiConfig0Reg, value) < 0)
        return LStatus_FAIL;
    if (Regs().Write(m_uiConfig0Reg, value & ~(sc_uiCfg0MasterEnable | sc_uiCfg0MiscEnable)) < 0)
        return LStatus_FAIL;
    if (m_bDualMode)
    {
        LStatus status = Regs().Read(m_uiConfig1Reg, value);
        if (!VLN_ASSERT(status >= 0))
            return status;
        status = Regs().Write(m_uiConfig1Reg, value & ~sc_uiCfg1DualSda);
        if (!VLN_ASSERT(status >= 0))
            return status;
    }
    ReleaseOscillator(1);
    return LStatus_OK;
}

LStatus XI2cStdHwKv5::I2cStart()
{
    // A completion flag left from an earlier command would let the next WaitForInterrupt return
    // too early.
    ClearIntFlag();
    // Inside a transaction the bus is busy by right, so a repeated start skips the idle wait.
    if (m_bInTransaction)
    {
        m_bStartPending = 1;
        return LStatus_OK;
    }
    if (!WaitForBusIdle())
    {
        // If this controller is the only user and switched the oscillator on, the restart turns it
        // off and on again and costs the 50 ms settling time. Its result isn't looked at: the
        // second idle wait decides.
        RestartI2cModule();
        if (!WaitForBusIdle())
        {
            m_bStartPending = 0;
            m_bInTransaction = 0;
            return LStatus_FAIL;
        }
    }
    m_bStartPending = 1;
    m_bInTransaction = 1;
    return LStatus_OK;
}

LStatus XI2cStdHwKv5::I2cStop()
{
    if (VLN_ASSERT(Regs().Write(m_uiTransCtlReg, RegI2C_MTRANSCTL::sc_uiStop) >= 0))
    {
        if (VLN_ASSERT(WaitForInterrupt()))
            VLN_ASSERT(ClearIntFlag() >= 0);
    }
    // The flag follows the bus, not the stop command, and tells the next I2cStart whether to wait
    // for idle.
    if (WaitForBusIdle())
    {
        m_bInTransaction = 0;
        return LStatus_OK;
    }
    m_bInTransaction = 1;
    return LStatus_FAIL;
}

LStatus XI2cStdHwKv5::I2CSendByteWaitAckOrNack(int ack, unsigned char byte)
{
    unsigned int command =
        RegI2C_MTRANSCTL::sc_uiWrite | (static_cast<unsigned int>(byte) << RegI2C_MTRANSCTL::sc_uiDataShift);
    if (m_bStartPending)
    {
        command |= RegI2C_MTRANSCTL::sc_uiStart;
        // Cleared before the write so that one I2cStart yields one start condition; the bytes
        // after it go out without.
        m_bStartPending = 0;
    }
    if (!VLN_ASSERT(Regs().Write(m_uiTransCtlReg, command) >= 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(WaitForInterrupt()))
        return LStatus_FAIL;
    LStatus status = ClearIntFlag();
    if (status < 0)
        return status;
    unsigned int value = 0;
    status = Regs().Read(m_uiTransCtlReg, value);
    if (status < 0)
        return status;
    const int acked = (value & RegI2C_MTRANSCTL::sc_uiAck) != 0 ? 1 : 0;
    return acked == (ack ? 1 : 0) ? LStatus_OK : LStatus_FAIL;
}

// A pending start isn't looked at here, so the read address must have been sent first through
// I2CSendByteWaitAckOrNack.
LStatus XI2cStdHwKv5::I2CGetByteSendAckOrNack(int ack, unsigned char* byte)
{
    unsigned int command = RegI2C_MTRANSCTL::sc_uiRead | (ack ? RegI2C_MTRANSCTL::sc_uiAck : 0);
    if (!VLN_ASSERT(Regs().Write(m_uiTransCtlReg, command) >= 0))
        return LStatus_FAIL;
    if (!VLN_ASSERT(WaitForInterrupt()))
        return LStatus_FAIL;
    unsigned int value = 0;
    LStatus status = Regs().Read(m_uiTransCtlReg, value);
    if (!VLN_ASSERT(status >= 0))
        return status;
    if (byte != nullptr)
        *byte = static_cast<unsigned char>((value >> RegI2C_MTRANSCTL::sc_uiDataShift) & 0xFF);
    status = ClearIntFlag();
    VLN_ASSERT(status >= 0);
    return status < 0 ? status : LStatus_OK;
}

LStatus XI2cStdHwKv5::ChangeDualModeState()
{
    // Flipped before the restart, so the disable half already sees the new mode. When dual mode is
    // turned off, it skips the second config register and the enable half clears the bit.
    m_bDualMode = m_bDualMode ? 0 : 1;
    LStatus status = RestartI2cModule();
    VLN_ASSERT(status >= 0);
    return status;
}

int XI2cStdHwKv5::SendCommand(const RegI2C_MTRANSCTL& command)
{
    // Raw write without waiting or flag handling; returns 1 or 0, not an LStatus.
    return Regs().Write(m_uiTransCtlReg, command.m_uiValue) >= 0 ? 1 : 0;
}
