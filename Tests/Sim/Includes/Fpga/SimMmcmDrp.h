// A Xilinx MMCM's dynamic reconfiguration port behind an FPGA's register
// bridge, on the FPGA's register device (a SimBoardFpga, or any
// SimI2cRegDevice with 2-byte register numbers): 128 16-bit DRP registers, a
// control register with a reset bit, a status register with a ready bit,
// data and mask (low byte first) and a command register whose write starts
// the access (bits 0-6 the DRP address, bit 7 set for a read). A write
// stores (current AND mask) OR data.
//
//   SimBoardFpga fpga;
//   SimMmcmDrp drp(fpga, SimMmcmDrp::DisplayPortInput(0x200));
//   drp.SetReadyAfterReads(3);        // ready on the 3rd status read after a command
//   ... driver programs the MMCM ...
//   drp.GetWrites();                  // {address, mask, data, before, after, in reset}
//   drp.Get(0x14);                    // a register's value
//
// Other bits of the status register read as stored (another block may own
// them). Thread-safe: its own lock guards registers and logs.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "SimI2cBus.h"

class SimMmcmDrp
{
public:
    struct SLayout
    {
        uint32_t m_uiControl;
        uint8_t m_ucResetBit;
        uint32_t m_uiStatus;
        uint8_t m_ucReadyBit;
        uint32_t m_uiData;
        uint32_t m_uiMask;
        uint32_t m_uiCommand;
    };
    struct SWrite
    {
        uint8_t m_ucAddress;
        uint16_t m_usMask;
        uint16_t m_usData;
        uint16_t m_usBefore;
        uint16_t m_usAfter;
        bool m_bInReset; // the MMCM was held in reset when the write came
    };

    static constexpr unsigned int sc_uiRegisters = 128;

    // The DRP bridge of the DisplayPort input's FPGA block at a base.
    static SLayout DisplayPortInput(uint32_t base)
    {
        return {base + 96, 0x04, base + 97, 0x04, base + 104, base + 106, base + 108};
    }

    // The bridge of an output FPGA's MMCM pixel clock at a block base.
    static SLayout OutputFpgaClock(uint32_t base)
    {
        return {base + 0x00, 0x04, base + 0x01, 0x04, base + 0x08, base + 0x0A, base + 0x0C};
    }

    SimMmcmDrp(SimI2cRegDevice& device, const SLayout& layout);

    // Ready at once (0), on the k-th status read after each command (k >= 1),
    // or never (negative).
    void SetReadyAfterReads(int reads);
    uint16_t Get(uint8_t address) const;
    void Set(uint8_t address, uint16_t value);
    bool IsHeldInReset() const;
    std::vector<SWrite> GetWrites() const;
    std::vector<uint8_t> GetReads() const;
    int GetStatusReads() const;
    // Times the reset bit went from clear to set.
    int GetResetHolds() const;
    void ClearLog();

private:
    void Command(uint8_t command);

    SimI2cRegDevice& m_roDevice;
    const SLayout m_oLayout;
    mutable std::mutex m_oLock;
    uint16_t m_ausRegs[sc_uiRegisters] = {};
    int m_iReadyAfterReads = 0;
    int m_iReadsSinceCommand = 0;
    int m_iStatusReads = 0;
    bool m_bInReset = false;
    int m_iResetHolds = 0;
    std::vector<SWrite> m_aoWrites;
    std::vector<uint8_t> m_aucReads;
};
