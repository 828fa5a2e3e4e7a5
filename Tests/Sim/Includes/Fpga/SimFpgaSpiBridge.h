// The SPI bridge of a board FPGA on the FPGA's register device, in front of a
// simulated SPI NOR flash: control register 0x4100, data out 0x4101, data in
// 0x4102 (one byte each).
//
//   SimBoardFpga fpga;
//   SimSpiNorFlash flash(0x800000, 0xEF, 0x16);
//   SimFpgaSpiBridge bridge(fpga, flash);
//   ... driver transfers ...
//   bridge.GetTransfers();    // {{{0x06}, {}, true}, {{0x05, 0x00}, {0xFF, 0x00}, true}, ...}
//   bridge.GetAccesses();     // every bridge register access, in order
//   bridge.SetLogging(false); // nothing recorded from here on
//
// Control: bit 0 set selects the flash (a write while it is selected keeps
// the transfer going); bit 4 marks the read data phase, in which the byte
// received during each byte shifted out lands in the data-in register; bit 5
// makes the next data-out byte the last of the transfer (the flash is
// deselected right after it); a value with bit 0 clear (0x00) ends the
// transfer. A data-out byte is shifted out in SPI mode 0, most significant bit
// first; one written while the flash is not selected is dropped.
// The model's hooks replace any others on its three registers.
// WriteRegister and ReadRegister reach the same registers without the
// register device (SimFpgaSpiBridgeI2c serves them to a driver that way).
// Lock order: the device's lock, then the model's (as in SimI2cBus.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <vector>

#include "SimI2cBus.h"
#include "SimSpiNorFlash.h"

class SimFpgaSpiBridge
{
public:
    static constexpr uint32_t sc_uiControl = 0x4100;
    static constexpr uint32_t sc_uiDataOut = 0x4101;
    static constexpr uint32_t sc_uiDataIn = 0x4102;

    struct SAccess
    {
        uint32_t m_uiReg;
        uint8_t m_ucValue; // written, or the value read
        bool m_bRead;

        bool operator==(const SAccess& other) const
        {
            return m_uiReg == other.m_uiReg && m_ucValue == other.m_ucValue && m_bRead == other.m_bRead;
        }
        friend std::ostream& operator<<(std::ostream& os, const SAccess& access)
        {
            return os << (access.m_bRead ? "read 0x" : "write 0x") << std::hex << access.m_uiReg << " = 0x"
                      << static_cast<int>(access.m_ucValue) << std::dec;
        }
    };

    // One chip-select frame.
    struct STransfer
    {
        std::vector<uint8_t> m_aucOut; // every byte shifted out
        std::vector<uint8_t> m_aucIn;  // the bytes received in the read data phase
        bool m_bEndedByLast;           // ended right after a byte marked last (else by a control write)
    };

    SimFpgaSpiBridge(SimI2cRegDevice& device, SimSpiNorFlash& flash);
    // Leaves plain registers behind (the device may outlive the model).
    ~SimFpgaSpiBridge();

    // A bridge register access as the register device makes it: a write of
    // the control or data-out register, a read of the data-in register (the
    // byte of the last read phase). False for any other register.
    bool WriteRegister(uint32_t reg, uint8_t value);
    bool ReadRegister(uint32_t reg, uint8_t& value);

    bool IsSelected() const;
    // Every bridge register access, in order.
    std::vector<SAccess> GetAccesses() const;
    // Every finished transfer, in order.
    std::vector<STransfer> GetTransfers() const;
    // Data-out bytes dropped because the flash was not selected.
    int GetDroppedBytes() const;
    void ClearLog();
    // Off: accesses and transfers are no longer recorded, and nothing is
    // allocated per access (long status polls).
    void SetLogging(bool on);

    SimFpgaSpiBridge(const SimFpgaSpiBridge&) = delete;
    SimFpgaSpiBridge& operator=(const SimFpgaSpiBridge&) = delete;

private:
    void OnControl(uint8_t value);
    void OnDataOut(uint8_t value);
    void EndTransfer(bool byLast);

    SimI2cRegDevice& m_roDevice;
    SimSpiNorFlash& m_roFlash;

    mutable std::mutex m_oLock;
    bool m_bSelected = false;
    bool m_bReadPhase = false;
    bool m_bLastPending = false;
    uint8_t m_ucDataIn = 0;
    STransfer m_oCurrent;
    std::vector<STransfer> m_aoTransfers;
    std::vector<SAccess> m_aoAccesses;
    int m_iDropped = 0;
    bool m_bLogging = true;
};
