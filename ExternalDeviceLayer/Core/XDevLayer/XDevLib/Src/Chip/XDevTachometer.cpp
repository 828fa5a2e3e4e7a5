/*
 * Measures rotation speed by timing tachometer pulses with the 27 MHz oscillator. GetRPM switches
 * the sense unit on if needed, clears its pending bit, polls until a new measurement is flagged,
 * and turns the counted ticks into turns per minute. The chip revision decides which registers
 * hold and clear the pending bit. Failed measurements are reported as 0 rpm with a success status.
 */
#include "XDevTachometer.h"

#include "OsServices.h"
#include "VlnAssert.h"
#include "XHwAccess.h"
#include "XTracesReg.h"

namespace
{
constexpr unsigned int sc_uiDemSenseCtl = 0x2100;
constexpr unsigned int sc_uiDemSenseCtl2 = 0x2104;
constexpr unsigned int sc_uiDemSenseCnt = 0x2108;
constexpr unsigned int sc_uiGenMiscIStatus = 0x708;
constexpr unsigned int sc_uiGenMiscIClear = 0x748;
constexpr unsigned int sc_uiPriaEco = 0x10FC;
constexpr unsigned int sc_uiDemEco = 0x22FC;
// Bit position of the pending flag for each sense index, used on revisions other than 0, where the
// flags are not in index order.
constexpr unsigned int sc_auiEcoPendingBit[8] = {11, 12, 7, 9, 4, 5, 6, 8};

constexpr uint32_t sc_uiCtlIntModeDisabled = 0x3800;
constexpr uint32_t sc_uiCtl2ClockNone = 0x600;
constexpr uint32_t sc_uiCtl2MiscOsc = 0x40500; // data from a miscellaneous input, oscillator clock
constexpr unsigned int sc_uiSettleMs = 100;
// 60 s times the 27 MHz oscillator.
constexpr uint64_t sc_ulRpmNumerator = 1620000000ull;
} // namespace

XDevTachometer::XDevTachometer(XServicesCore& services, unsigned int senseIndex, unsigned int pulsesPerTurn,
                               unsigned int miscInput, const CMString& name)
    : XDev(eTypeTachometer), m_roServices(services), m_uiSenseIndex(senseIndex), m_uiPulsesPerTurn(pulsesPerTurn),
      m_uiMiscInput(miscInput), m_oName(name), m_bEnabled(0)
{
    if (!VLN_ASSERT(senseIndex <= 7))
    {
        m_bIsValid = 0;
    }
}

// Takes about 200 ms, because it first switches the clock off and waits, then selects the input
// and waits again. A second call without Disable or Reset in between fails.
LStatus XDevTachometer::Enable()
{
    if (m_uiSenseIndex > 7 || m_bEnabled)
    {
        return LStatus_FAIL;
    }
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    OsServices& os = *m_roServices.m_poOs;
    regs.Write(SenseReg(sc_uiDemSenseCtl2), sc_uiCtl2ClockNone);
    regs.Write(SenseReg(sc_uiDemSenseCtl), 0u);
    os.SleepMilliSeconds(sc_uiSettleMs);
    // The input number occupies six bits from bit 20: input 5 gives 0x00540500.
    regs.Write(SenseReg(sc_uiDemSenseCtl2), ((m_uiMiscInput & 0x3F) << 20) | sc_uiCtl2MiscOsc);
    regs.Write(SenseReg(sc_uiDemSenseCtl), 0u);
    os.SleepMilliSeconds(sc_uiSettleMs);
    m_bEnabled = 1;
    return LStatus_OK;
}

LStatus XDevTachometer::Disable()
{
    if (m_bEnabled)
    {
        XRegAccess& regs = *m_roServices.m_poTracesReg;
        regs.Write(SenseReg(sc_uiDemSenseCtl), sc_uiCtlIntModeDisabled);
        regs.Write(SenseReg(sc_uiDemSenseCtl2), 0u);
        m_bEnabled = 0;
    }
    return LStatus_OK;
}

// Forgets the enabled state in either mode, so the next GetRPM runs the full Enable sequence. Only
// a nonzero mode also clears the registers.
LStatus XDevTachometer::Reset(int mode)
{
    m_bEnabled = 0;
    if (mode != 0 && m_uiSenseIndex <= 7)
    {
        XRegAccess& regs = *m_roServices.m_poTracesReg;
        regs.Write(SenseReg(sc_uiDemSenseCtl), 0u);
        regs.Write(SenseReg(sc_uiDemSenseCtl2), 0u);
    }
    return LStatus_OK;
}

void XDevTachometer::ClearInterruptPending()
{
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    // Written on each revision: index 3 gives 0x5B. What follows differs: revision 0 clears a bit
    // in a separate register, the others write 0x7F here.
    regs.Write(sc_uiDemEco, (0x58u + m_uiSenseIndex) & 0x7Fu);
    if (regs.m_uiRevision != 0)
        regs.Write(sc_uiDemEco, 0x7Fu);
    else
        regs.Write(sc_uiGenMiscIClear, 1u << (24 + m_uiSenseIndex));
}

// Sleeps 1 ms before each read, so readsMade is also roughly the wait in milliseconds, and GetRPM
// prints it as such.
bool XDevTachometer::WaitInterruptPending(unsigned int reads, uint32_t& readsMade)
{
    XRegAccess& regs = *m_roServices.m_poTracesReg;
    const bool revision0 = regs.m_uiRevision == 0;
    const unsigned int offset = revision0 ? sc_uiGenMiscIStatus : sc_uiPriaEco;
    const uint32_t bit = revision0 ? (1u << (24 + m_uiSenseIndex)) : (1u << sc_auiEcoPendingBit[m_uiSenseIndex]);
    readsMade = 0;
    bool pending = false;
    while (!pending && readsMade < reads)
    {
        m_roServices.m_poOs->SleepMilliSeconds(1);
        unsigned int value = 0;
        regs.Read(offset, value);
        ++readsMade;
        pending = (value & bit) != 0;
    }
    // A flag first seen on the last permitted read counts as a timeout.
    return pending && readsMade < reads;
}

void XDevTachometer::ReadSenseCount(uint32_t& count, uint32_t)
{
    unsigned int value = 0;
    m_roServices.m_poTracesReg->Read(SenseReg(sc_uiDemSenseCnt), value);
    count = value;
}

// May block for the enable time plus the polling time. A result of 0 can mean a standstill, a
// timeout or a bad sense index, and the status does not tell them apart.
LStatus XDevTachometer::GetRPM(uint32_t& rpm)
{
    rpm = 0;
    if (m_uiSenseIndex > 7)
    {
        return LStatus_OK;
    }
    if (!m_bEnabled)
    {
        Enable();
    }
    ClearInterruptPending();
    uint32_t readsMade = 0;
    const bool seen = WaitInterruptPending(sc_uiMaxPendingReads, readsMade);
    uint32_t count = 0;
    ReadSenseCount(count, readsMade);
    if (!seen)
    {
        return LStatus_OK;
    }
    // 64-bit product: a zero pulse count or a large period must not divide by 0.
    const uint64_t divisor = static_cast<uint64_t>(count) * m_uiPulsesPerTurn;
    // A count of zero or of all ones is not a usable period, and the divisor is also zero when no
    // pulses per turn were configured.
    if (count == 0 || count == 0xFFFFFFFF || divisor == 0)
    {
        OsServices::WriteErrorMsg("There is a problem detected uiWaitTimeMilli = %d, uiSenseCnt = %d\n",
                                  static_cast<int>(readsMade), static_cast<int>(count));
        return LStatus_OK;
    }
    // With 810000 ticks (30 ms) and two pulses per turn the divisor is 1620000, which gives 1000
    // rpm. The quotient fits in 32 bits because the numerator does.
    rpm = static_cast<uint32_t>(sc_ulRpmNumerator / divisor);
    return LStatus_OK;
}
