// Behaviour of Kv5 chip blocks on a simulated register file. Each block is
// switched on by the test; until then its registers stay plain memory.
//
//   SimRegFile regs(1);
//   SimKv5Chip chip(regs);
//   chip.EnableSynthesizers();           // FS_SYSn/FS_VIDn lock after a valid setting
//   chip.SetSynthesizerLocks(4, false);  // FS_VID0 never locks
//   chip.EnableFieldTimestamps();        // PRIn_FIELDTIMESTAMP counts at 1,687,500 Hz
//   chip.SetFieldTimestamp(0, 0xFFFFFF00, false); // frozen value
//   chip.SetSense(0, 405000, true);      // tachometer count and pending bit
//   chip.AttachFlash(flash);             // HST_EEPROMBYP drives a SimSpiNorFlash
//   chip.SetFlashGrant(-1);              // the chip never grants the flash pins
//   chip.EnableMemory();                 // MEM_PHYSELECT routes to four PHY images
//   chip.SetPhyBehaviour(2, false, 0);   // PHY 2 never reports idone
//   chip.EnableEngines();                // engine reset and stop bits take effect
//   chip.EnableResets(config);           // HST0_SOFTRESET globalrst resets the chip
//   chip.AttachResetPin(pin);            // KV5_SRST driven high resets the chip
//
// Synthesizers are numbered 0-2 for FS_SYS0..2 and 3-6 for FS_VID0..3. One
// locks when CTL0 is out of reset and bypass, CTL1 out of bypass, and its
// frequencies (reference 27,000 kHz by default) lie in the chip's ranges.
// Time stamps follow the OsServices clock, so a SimClock controls them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "SimRegFile.h"
#include "SimSpiNorFlash.h"
#include "XHwAccess.h"

class SimIoPin;

class SimKv5Chip
{
public:
    static constexpr int sc_iNbSynthesizers = 7;
    static constexpr uint32_t sc_uiTimestampHz = 1687500;

    explicit SimKv5Chip(SimRegFile& regs);

    static uint32_t SynthesizerCtl0(int index) { return index < 3 ? 0x2650 + 8 * index : 0x2670 + 8 * (index - 3); }

    void EnableSynthesizers(uint32_t refKHz = 27000);
    // allowed false: the synthesizer never locks.
    void SetSynthesizerLocks(int index, bool allowed);
    bool IsSynthesizerLocked(int index) const;

    void EnableFieldTimestamps();
    // From now the display's counter starts at value; frozen: it stays there.
    void SetFieldTimestamp(unsigned int display, uint32_t value, bool frozen);

    // Tachometer sense block n: the period count and whether a period ends
    // (pending bit) once the block has been cleared.
    void SetSense(unsigned int n, uint32_t count, bool periodEnds);
    // Pending-bit clears seen for block n.
    int GetSenseClears(unsigned int n) const;

    // HST_EEPROMBYP: with e2pbyp set the chip grants the pins (e2pgnt) after
    // the given number of reads (-1: never); while granted, e2pbypcsn0,
    // e2pbypclk and e2pbypd drive the flash and e2pq reads its output.
    void AttachFlash(SimSpiNorFlash& flash);
    void SetFlashGrant(int readsUntilGrant);
    // Software holds the flash pins (e2pbyp set and granted).
    bool IsFlashBypassed() const;

    // Memory controller: writes to the PHY window (0x6000-0x6FFF) reach every
    // PHY selected by MEM_PHYSELECT, reads see the lowest selected one. A
    // write of MPHY_PIR completes the selected PHYs' initialisation (idone,
    // plus their error bits 20-27) and, when all of them are done, sets
    // ddrinitdone in MEM_STATUS1.
    void EnableMemory();
    void SetPhyBehaviour(unsigned int channel, bool reportsDone, uint32_t errorBits);
    uint32_t GetPhyRegister(unsigned int channel, uint32_t offset) const;
    int GetPirWrites() const;

    // GPU, VPE/VPC, copy-engine and FPGA-port reset and stop bits act at once
    // (engines go idle, self-clearing resets clear).
    void EnableEngines();

    // Chip resets: a reset makes configuration DEVID and DEVCTL read all ones
    // for the given number of reads and loses the configuration header
    // (dwords other than 0 and 4 read 0 afterwards).
    void EnableResets(class SimKv5Config& config, int unavailableReads = 3);
    void AttachResetPin(SimIoPin& pin);
    int GetResetCount() const;

private:
    void ApplyFlashPins(uint32_t value);
    void ChipReset();
    uint32_t PhySelect() const;

    struct STimestamp
    {
        uint32_t m_uiBase = 0;
        uint64_t m_uiStartNs = 0;
        bool m_bFrozen = false;
    };
    struct SSense
    {
        bool m_bPeriodEnds = false;
        bool m_bPending = false;
        int m_iClears = 0;
    };

    void UpdateLock(int index);
    void SensePendingCleared(unsigned int n);
    uint32_t PendingBits() const;

    SimRegFile& m_roRegs;
    // The register file's lock: the hooks run under it, so the chip's state
    // shares it rather than ordering a second lock against it.
    std::recursive_mutex& m_oLock;
    uint32_t m_uiRefKHz = 27000;
    bool m_abLockAllowed[sc_iNbSynthesizers];
    bool m_abLocked[sc_iNbSynthesizers];
    STimestamp m_aoTimestamps[4];
    SSense m_aoSense[8];
    SimSpiNorFlash* m_poFlash = nullptr;
    int m_iGrantReads = 1;
    int m_iGrantLeft = 0;
    bool m_bGranted = false;

    std::map<uint32_t, uint32_t> m_aoPhy[4];
    bool m_abPhyDone[4] = {true, true, true, true};
    uint32_t m_auiPhyErrors[4] = {0, 0, 0, 0};
    int m_iPirWrites = 0;

    class SimKv5Config* m_poConfig = nullptr;
    int m_iUnavailableReads = 3;
    int m_iResets = 0;
};

// The chip's PCI configuration space (4 KB, extended capabilities
// included): DEVID 0x0550 with the chip's vendor id, every write stored and
// logged.
class SimKv5Config : public XCfgAccess
{
public:
    SimKv5Config();

    LStatus Read(unsigned int offset, unsigned int& value) const override;
    LStatus Read(unsigned int offset, unsigned char& value) const override;
    LStatus Read(unsigned int offset, unsigned char* buffer, unsigned int length) const override;
    LStatus Write(unsigned int offset, unsigned int value) override;
    LStatus Write(unsigned int offset, unsigned char value) override;
    LStatus Write(unsigned int offset, unsigned char const* buffer, unsigned int length) override;

    void Poke(unsigned int offset, uint32_t value);
    uint32_t Peek(unsigned int offset) const;
    // DEVID and DEVCTL read all ones for that many reads, the header is lost.
    void LoseHeader(int unavailableReads);
    std::vector<std::pair<unsigned int, uint32_t>> GetWriteLog() const;
    void ClearWriteLog();

private:
    mutable std::recursive_mutex m_oLock;
    uint32_t m_auiDwords[1024];
    mutable int m_iUnavailable = 0;
    std::vector<std::pair<unsigned int, uint32_t>> m_aoWrites;
};
