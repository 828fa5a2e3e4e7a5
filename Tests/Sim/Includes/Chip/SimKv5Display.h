// Primary surface fetch of one simulated Kv5 display on a SimRegFile: the
// field counter, field time stamp and flip counter registers, the field
// parity status bit, and the field and flip interrupts, with the vertical
// display end of the display's CRTC that comes before each field.
//
//   SimRegFile regs(1);
//   SimKv5Interrupts irq(regs);
//   SimKv5Display display(regs, irq, 2);
//   display.SetFieldCount(0x0FFFFFFF);
//   display.Field(true);    // PRI2_FIELDCNT 0x10000000, a long (top) field,
//                           // a flip if an address was written, interrupts raised
//   display.FieldAfter(10000000, true);   // the same 10 ms from now on the test clock
//
// A write of PRIn_SRFA1ADDR or PRIn_SRFA2ADDR arms a flip that the next
// field completes (PRIn_FLIPCNT + 1 and the flip interrupt). The field parity
// bit (prifieldlonger, PRIn_CTL bit 18) is read-only to writers and set by
// Field.
#pragma once

#include <atomic>
#include <cstdint>

#include "SimKv5Interrupts.h"
#include "SimRegFile.h"

class SimKv5Display
{
public:
    static constexpr uint32_t sc_uiPriCtl = 0x1000;
    static constexpr uint32_t sc_uiPriFieldCnt = 0x1020;
    static constexpr uint32_t sc_uiPriFieldTimestamp = 0x1024;
    static constexpr uint32_t sc_uiPriFlipCnt = 0x1028;
    static constexpr uint32_t sc_uiPriSrfA1Addr = 0x1048;
    static constexpr uint32_t sc_uiPriSrfA2Addr = 0x104C;
    static constexpr uint32_t sc_uiFieldLonger = 1u << 18;
    // Time-stamp ticks per field: 1,687,500 Hz at 60 fields per second.
    static constexpr uint32_t sc_uiTicksPerField = 28125;

    SimKv5Display(SimRegFile& regs, SimKv5Interrupts& interrupts, unsigned int display);
    ~SimKv5Display();

    // One field start: counts the field, advances the time stamp, sets the
    // parity bit, completes an armed flip and raises the interrupts.
    void Field(bool longField);
    // One field start delayNs from now on the OsServices clock (the test clock
    // under SimClock): counter, time stamp, parity and interrupts land at the
    // first register access at or after then, so a board's polling thread
    // meets it while a waiter waits. Counted from the registers now; it
    // completes no flip.
    void FieldAfter(uint64_t delayNs, bool longField);

    void SetFieldCount(uint32_t value) { m_roRegs.Poke(Reg(sc_uiPriFieldCnt), value); }
    void SetFlipCount(uint32_t value) { m_roRegs.Poke(Reg(sc_uiPriFlipCnt), value); }
    void SetTimestamp(uint32_t value) { m_roRegs.Poke(Reg(sc_uiPriFieldTimestamp), value); }
    uint32_t GetFieldCount() const { return m_roRegs.Peek(Reg(sc_uiPriFieldCnt)); }
    uint32_t GetFlipCount() const { return m_roRegs.Peek(Reg(sc_uiPriFlipCnt)); }
    bool IsFlipArmed() const { return m_bFlipArmed.load(); }

    uint32_t Reg(uint32_t display0Offset) const { return display0Offset + 0x400 * m_uiDisplay; }

    SimKv5Display(const SimKv5Display&) = delete;
    SimKv5Display& operator=(const SimKv5Display&) = delete;

private:
    SimRegFile& m_roRegs;
    SimKv5Interrupts& m_roInterrupts;
    const unsigned int m_uiDisplay;
    std::atomic<bool> m_bFlipArmed;
};
