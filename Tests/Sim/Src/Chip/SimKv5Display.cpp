/*
 * Simulates the end of a display field in the registers and raises the interrupts that go with it.
 * A write to either surface address register arms a flip, and the next call of Field completes it.
 * FieldAfter schedules the field update with a delay and leaves an armed flip for Field.
 */
#include "SimKv5Display.h"

SimKv5Display::SimKv5Display(SimRegFile& regs, SimKv5Interrupts& interrupts, unsigned int display)
    : m_roRegs(regs), m_roInterrupts(interrupts), m_uiDisplay(display), m_bFlipArmed(false)
{
    m_roRegs.SetReadOnly(Reg(sc_uiPriCtl), sc_uiFieldLonger);
    for (uint32_t offset : {sc_uiPriSrfA1Addr, sc_uiPriSrfA2Addr})
        m_roRegs.OnWrite(Reg(offset), [this](SimRegFile&, uint32_t, uint32_t, uint32_t) { m_bFlipArmed = true; });
}

SimKv5Display::~SimKv5Display()
{
    m_roRegs.ClearBehaviour(Reg(sc_uiPriCtl));
    m_roRegs.ClearBehaviour(Reg(sc_uiPriSrfA1Addr));
    m_roRegs.ClearBehaviour(Reg(sc_uiPriSrfA2Addr));
}

void SimKv5Display::Field(bool longField)
{
    m_roRegs.Poke(Reg(sc_uiPriFieldCnt), m_roRegs.Peek(Reg(sc_uiPriFieldCnt)) + 1);
    m_roRegs.Poke(Reg(sc_uiPriFieldTimestamp), m_roRegs.Peek(Reg(sc_uiPriFieldTimestamp)) + sc_uiTicksPerField);
    const uint32_t ctl = m_roRegs.Peek(Reg(sc_uiPriCtl));
    m_roRegs.Poke(Reg(sc_uiPriCtl), longField ? (ctl | sc_uiFieldLonger) : (ctl & ~sc_uiFieldLonger));
    // Reads and disarms in one step, so a surface write that lands later counts for the next
    // field. Two address writes before one field make a single flip.
    const bool flipped = m_bFlipArmed.exchange(false);
    if (flipped)
    {
        m_roRegs.Poke(Reg(sc_uiPriFlipCnt), m_roRegs.Peek(Reg(sc_uiPriFlipCnt)) + 1);
        m_roInterrupts.Raise(XInterruptHandler::ePrimaryFlip, m_uiDisplay);
    }
    m_roInterrupts.Raise(XInterruptHandler::eCrtcVDisplayEnd, m_uiDisplay);
    m_roInterrupts.Raise(XInterruptHandler::eCrtcField, m_uiDisplay);
}

void SimKv5Display::FieldAfter(uint64_t delayNs, bool longField)
{
    // The target is worked out now, not when the delay ends: a count of 7 is scheduled to become
    // 8. A second call before the first has landed would schedule 8 again.
    m_roRegs.SetValueAfter(Reg(sc_uiPriFieldCnt), m_roRegs.Peek(Reg(sc_uiPriFieldCnt)) + 1, 0xFFFFFFFFu, delayNs);
    m_roRegs.SetValueAfter(Reg(sc_uiPriFieldTimestamp), m_roRegs.Peek(Reg(sc_uiPriFieldTimestamp)) + sc_uiTicksPerField,
                           0xFFFFFFFFu, delayNs);
    m_roRegs.SetValueAfter(Reg(sc_uiPriCtl), longField ? sc_uiFieldLonger : 0u, sc_uiFieldLonger, delayNs);
    m_roInterrupts.RaiseAfter(XInterruptHandler::eCrtcVDisplayEnd, m_uiDisplay, delayNs);
    m_roInterrupts.RaiseAfter(XInterruptHandler::eCrtcField, m_uiDisplay, delayNs);
}
