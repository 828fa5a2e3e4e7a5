// The output pixel-clock phase shifter of a board FPGA, on the FPGA's
// register device (a SimBoardFpga, or any SimI2cRegDevice with 2-byte
// register numbers): a measure register, a command register and a status
// register with a done bit.
//
//   SimBoardFpga fpga;
//   SimFpgaPhaseShifter shifter(fpga, {0x4121, 0x4124, 0x4125, 0x02});
//   shifter.SetPhase(20);               // measured phase
//   shifter.SetDoneAfterReads(2);       // the 2nd status read after a command shows done
//   ... driver writes 0xBF to the command register ...
//   shifter.GetPhase();                 // 83: moved up by 63
//
// A command moves the measured phase by the rule of SimFpgaClientRegs (bit 7
// up, bit 6 down, steps in bits 0-5, at most SetStepLimit per command) and
// clears the done bit; a status register of sc_uiNone is never read.
// Thread-safe: its own lock guards the counters and logs.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimFpgaPhaseShifter
{
public:
    static constexpr uint32_t sc_uiNone = 0xFFFFFFFF;

    struct SLayout
    {
        uint32_t m_uiStatus;
        uint32_t m_uiCommand;
        uint32_t m_uiMeasure;
        uint8_t m_ucDoneBit;
    };

    SimFpgaPhaseShifter(SimI2cRegDevice& device, const SLayout& layout);

    void SetPhase(uint8_t phase);
    uint8_t GetPhase() const;
    // The n-th status read after a command (n >= 1) and the later ones show
    // the done bit; a negative n never does. Default 1.
    void SetDoneAfterReads(int reads);
    void SetStepLimit(unsigned int steps);
    // Command bytes written, in order.
    std::vector<uint8_t> GetCommands() const;
    int GetStatusReads() const;

private:
    SimI2cRegDevice& m_roDevice;
    const SLayout m_oLayout;
    mutable std::mutex m_oLock;
    int m_iDoneAfterReads = 1;
    int m_iReadsSinceCommand = 0;
    int m_iStatusReads = 0;
    unsigned int m_uiStepLimit = 63;
    std::vector<uint8_t> m_aucCommands;
};
