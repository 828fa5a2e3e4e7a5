// The 52 general-purpose lines of a simulated Kv5 chip on a SimRegFile, with
// their interrupt raised in the chip's interrupt block (SimKv5Interrupts).
//
// Line n lies in register 0x2060 + 4 * (n / 8), in the nibble s = 4 * (n % 8):
// bit s output level, s + 1 direction (1 output), s + 2 input level, s + 3
// interrupt enable. The input bits belong to the pads: software writes leave
// them alone, a test drives them with SetInputLevel. When a line whose
// interrupt-enable bit is set sees the edge it is sensitive to, the chip sets
// the pending bit of the line's group, misc bit n / 8 (interrupt type 14,
// source n / 8). A line senses the falling edge by default (active low, as
// the pins' default polarity); SetSense selects the rising edge or both.
//
//   SimRegFile regs;
//   SimKv5Interrupts chip(regs);
//   SimKv5Gpio gpio(regs, chip);
//   gpio.SetSense(10, XIoPin::ePolarityActiveHigh);
//   regs.Poke(0x2064, 0x800);           // line 10 armed (normally the pin's SetInterruptState)
//   gpio.SetInputLevel(10, true);        // misc pending bit 1 set
//
// A model wired to a line the chip drives (a receiver's reset input) follows
// what the chip drives on it: nothing (an input), low or high:
//
//   gpio.FollowOutput(47, [&adv](SimKv5Gpio::EDrive d) { adv.SetPowered(d == SimKv5Gpio::eDrivenLow); });
//
// A followed line's register takes a write hook (replacing any other).
// Followers run under the register file's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "SimKv5Interrupts.h"
#include "SimRegFile.h"
#include "XIoPin.h"

class SimKv5Gpio
{
public:
    static constexpr uint32_t sc_uiNbOfLines = 52;
    static constexpr uint32_t sc_uiFirstRegister = 0x2060;

    static uint32_t RegisterOf(uint32_t line) { return sc_uiFirstRegister + 4 * (line / 8); }
    static uint32_t ShiftOf(uint32_t line) { return 4 * (line % 8); }

    SimKv5Gpio(SimRegFile& regs, SimKv5Interrupts& interrupts);
    ~SimKv5Gpio();

    // Drives the pad of a line; false for a line beyond 51.
    bool SetInputLevel(uint32_t line, bool high);
    bool GetInputLevel(uint32_t line) const;
    // Edge the line's interrupt is raised on: active low = falling, active
    // high = rising, both = either.
    void SetSense(uint32_t line, XIoPin::EPinsInterruptPolarity sense);
    // The line's interrupt-enable bit is set.
    bool IsArmed(uint32_t line) const;

    enum EDrive
    {
        eUndriven,   // an input
        eDrivenLow,  // an output at 0
        eDrivenHigh, // an output at 1
    };
    EDrive GetDrive(uint32_t line) const;
    typedef std::function<void(EDrive drive)> OutputFollower;
    // Calls the follower with what the chip drives on the line now and after
    // every write that changes it; one follower per line (false beyond line 51).
    bool FollowOutput(uint32_t line, OutputFollower follower);
    void StopFollowing(uint32_t line);
    // The register file's lock: models that drive a line take it first.
    std::recursive_mutex& GetLock() const { return m_roRegs.GetLock(); }

    SimKv5Gpio(const SimKv5Gpio&) = delete;
    SimKv5Gpio& operator=(const SimKv5Gpio&) = delete;

private:
    struct SFollower
    {
        OutputFollower m_oFollower;
        EDrive m_eDrive;
    };
    void OutputWritten(uint32_t reg);

    SimRegFile& m_roRegs;
    SimKv5Interrupts& m_roInterrupts;
    mutable std::mutex m_oLock;
    XIoPin::EPinsInterruptPolarity m_aeSense[sc_uiNbOfLines];
    std::map<uint32_t, SFollower> m_oFollowers; // by line
};
