// A simulated SPI NOR flash at pin level, SPI mode 0: the master drives chip
// select, clock and data in (MOSI); the part samples MOSI on rising clock
// edges and shifts its answer (MISO) out on falling edges, most significant
// bit first. It knows nothing of who drives the pins, so any bridge (the Kv5
// flash-bypass register, an FPGA's SPI bridge) can be put in front of it.
//
//   SimSpiNorFlash flash(0x800000, 0xEF, 0x16);    // Winbond W25Q64FV, 8 MB
//   flash.SetSelect(true); ... SetClock/SetMosi/GetMiso ... flash.SetSelect(false);
//   flash.ShiftByte(0x05);                         // the same pin sequence for one whole byte
//   flash.SetBusyPolls(3);                         // busy for 3 status reads after program/erase
//   flash.SetBusyPolls(-1);                        // busy for ever
//   flash.GetCommands();                           // every command, in order
//   flash.SetStatusReadsLogged(false);             // status reads left out of it (long busy polls)
//
// Instructions: 0x90 (3 address bytes, then the two ids), 0x15 (the two ids,
// when the part answers it), 0x03 read, the page-program opcode (0x02 by
// default; new = old AND data, wrapping inside the page), erases 0x20, 0x52,
// 0xD8 and 0xC7 (to 0xFF), 0x05 read status (bit 0 busy, bit 1 write enable),
// 0x01 write status, the write-enable opcode (0x06 by default) and 0x04 write
// disable. Programs, erases and status writes need the write-enable latch and
// a part not busy; programs and erases are refused while any block-protect
// bit (status bits 2-4) is set. A refused command still appears in the log.
// SetSecondStatus(true) adds a second status register: 0x35 reads it, 0x31
// (with the write-enable latch, part not busy) writes it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

struct SSimSpiCommand
{
    uint8_t m_ucOpcode;
    uint32_t m_uiAddress;    // 0 without an address
    uint32_t m_uiDataLength; // bytes after the opcode and address
    bool m_bExecuted;        // a program, erase or status write that was carried out
};

class SimSpiNorFlash
{
public:
    SimSpiNorFlash(uint32_t size, uint8_t manufacturer, uint8_t device, bool answers15 = false, uint32_t pageSize = 256,
                   unsigned int addressBytes = 3, uint8_t pageProgramOpcode = 0x02, uint8_t writeEnableOpcode = 0x06);

    // Pins; selected = chip select low.
    void SetSelect(bool selected);
    void SetClock(bool high);
    void SetMosi(bool high);
    bool GetMiso() const;
    bool IsSelected() const;
    // One byte exchanged as a mode-0 master drives the pins (clock low, MOSI,
    // clock high, MISO sampled; most significant bit first): what a bridge
    // shifting whole bytes calls.
    uint8_t ShiftByte(uint8_t out);

    // Raw contents, no log entry.
    void Load(uint32_t address, const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Dump(uint32_t address, uint32_t length) const;
    uint8_t GetStatus() const;
    void SetStatus(uint8_t status);
    bool IsProtected() const;
    void SetSecondStatus(bool present);
    uint8_t GetStatus2() const;
    void SetStatus2(uint8_t status);

    void SetBusyPolls(int polls);
    std::vector<SSimSpiCommand> GetCommands() const;
    void ClearCommands();
    // Off: status-register reads (0x05, 0x35) are no longer recorded; every
    // other command still is.
    void SetStatusReadsLogged(bool on);

private:
    void ClockEdge(bool high);
    bool MisoLevel() const;
    uint8_t NextOutput();
    void Input(uint8_t byte);
    void EndCommand();
    uint32_t AddressBytes() const;

    mutable std::recursive_mutex m_oLock;
    std::vector<uint8_t> m_aucMemory;
    const uint8_t m_ucManufacturer;
    const uint8_t m_ucDevice;
    const bool m_bAnswers15;
    const uint32_t m_uiPageSize;
    const unsigned int m_uiAddressBytes;
    const uint8_t m_ucPageProgram;
    const uint8_t m_ucWriteEnable;

    uint8_t m_ucStatus = 0;
    bool m_bHasStatus2 = false;
    uint8_t m_ucStatus2 = 0;
    int m_iBusyPolls = 0;
    bool m_bStatusReadsLogged = true;
    int m_iBusyLeft = 0; // -1: busy for ever

    // Pin state.
    bool m_bSelected = false;
    bool m_bClock = false;
    bool m_bMosi = false;
    // Bit engine of the current byte.
    unsigned int m_uiBitsIn = 0;
    unsigned int m_uiBitsOut = 0;
    uint8_t m_ucShiftIn = 0;
    uint8_t m_ucOut = 0xFF;

    // Current command.
    std::vector<uint8_t> m_aucCommand; // bytes received since select
    uint32_t m_uiOutIndex = 0;         // output bytes given in the data phase
    std::vector<SSimSpiCommand> m_aoCommands;
};
