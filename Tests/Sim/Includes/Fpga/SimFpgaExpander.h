// The I/O expander block of a board FPGA on the FPGA's register device: five
// banks of 8 registers, line n being bit n % 8 of byte n / 8 of each bank:
//
//   0x40 direction (1 output)    0x48 output level    0x50 input level
//   0x58 interrupt enable        0x60 interrupt polarity (1: pending while high)
//
// The input bank shows the levels the test drives; bus writes to it change
// nothing. A line is pending while enable & ~(input ^ polarity) has its bit;
// the FPGA's interrupt output, wired to a SimIoPin, is low while any line is.
//
//   SimBoardFpga fpga;                      // or any 2-byte register device
//   SimIoPin irq(os, "FPGA_INT");
//   SimFpgaExpander expander(fpga, &irq);
//   expander.SetInputLevel(2, true);        // line 2 high: when this makes the
//                                           // output fall, the pin's callback
//                                           // runs on the test's thread
//
// When the driver's own register writes make the output fall, the pin goes
// low quietly (a real edge reaches the driver later, on another thread);
// RaiseInterrupt delivers it. The model's hooks replace any others on the
// banks' registers.
//
// The output may drive any other line instead, e.g. a chip GPIO pad:
//
//   SimFpgaExpander expander(fpga, [&gpio](bool high) { gpio.SetInputLevel(2, high); });
//
// The function gets the output level after every change of the banks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "SimI2cBus.h"

class SimIoPin;

class SimFpgaExpander
{
public:
    static constexpr uint32_t sc_uiDirection = 0x40;
    static constexpr uint32_t sc_uiOutput = 0x48;
    static constexpr uint32_t sc_uiInput = 0x50;
    static constexpr uint32_t sc_uiEnable = 0x58;
    static constexpr uint32_t sc_uiPolarity = 0x60;
    static constexpr unsigned int sc_uiBankSize = 8;

    // interruptPin may be null (no interrupt output wired).
    SimFpgaExpander(SimI2cRegDevice& device, SimIoPin* interruptPin);
    SimFpgaExpander(SimI2cRegDevice& device, std::function<void(bool high)> output);
    // Leaves plain registers behind (the device may outlive the model).
    ~SimFpgaExpander();

    // Input levels as the lines show them: bit n is line n.
    void SetInputs(uint64_t levels);
    void SetInputLevel(unsigned int line, bool high);
    uint64_t GetInputs() const { return m_ulInputs.load(); }

    // A bank as a 64-bit word (bit n is line n), and setting one as the
    // hardware would hold it (the input bank: use SetInputs).
    uint64_t GetBank(uint32_t base) const;
    void SetBank(uint32_t base, uint64_t value);

    uint64_t GetPending() const;
    // The interrupt output is low (asserted).
    bool IsInterruptAsserted() const { return GetPending() != 0; }
    // Raises the pin's callback again while the output is low.
    void RaiseInterrupt();

    SimFpgaExpander(const SimFpgaExpander&) = delete;
    SimFpgaExpander& operator=(const SimFpgaExpander&) = delete;

private:
    void PokeInputs(uint64_t levels);
    // Drives the interrupt output from the banks; notify: raise the
    // callback on a falling edge.
    void UpdateOutput(bool notify);

    SimI2cRegDevice& m_roDevice;
    SimIoPin* m_poPin;
    std::function<void(bool high)> m_fnOutput;
    std::atomic<uint64_t> m_ulInputs;
};
