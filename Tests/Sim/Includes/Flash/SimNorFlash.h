// A simulated SPI NOR flash behind XDevEeprom: the JEDEC identification
// answers (instruction 0x15 only when the part has it, 0x90 otherwise), reads
// with opcode 0x03, erases to 0xFF (4 KB sector, 32 KB and 64 KB blocks, whole
// chip), page programs that only clear bits (new = old AND data) and never
// cross a page, and a log of every read, erase and write call.
//
//   SimNorFlash flash(0x10000, 0x9D, 0x12);   // ISSI IS25WD040, 64 KB
//   flash.DetectEeprom();
//   flash.Load(0x100, bytes);                  // raw contents, no log entry
//   flash.Write(0x1FFA, data, 10, 1);          // keep-sector write
//
// A byte-alterable EEPROM (the 128-byte part with maker id 0x1F):
//
//   SimNorFlash eeprom(128, 0x1F, 0x44, true, 256, true);
//
// has no erase instruction (every Erase is refused and logged) and its
// programs store the data as given.
//
// Scripted failures: FailReadsAt (a read touching the address fails),
// FailNextErase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "XDevEeprom.h"

struct SSimFlashOp
{
    enum EKind
    {
        eRead,
        eErase,
        eProgram,
    };
    EKind m_eKind;
    unsigned char m_ucOpcode;
    uint32_t m_uiAddress;
    uint32_t m_uiLength;
};

class SimNorFlash : public XDevEeprom
{
public:
    // answers15: the part answers instruction 0x15 with its two ids.
    // byteAlterable: an EEPROM without erase whose programs store the data as given.
    SimNorFlash(uint32_t size, unsigned char manufacturer, unsigned char device, bool answers15 = false,
                uint32_t pageSize = 256, bool byteAlterable = false);

    LStatus Erase(ECommonInst instruction, unsigned int address, unsigned int length) override;
    LStatus Read(unsigned char opcode, unsigned int addressBytes, unsigned int address, unsigned char* buffer,
                 unsigned int length) override;
    LStatus Write(unsigned int addressBytes, unsigned int address, const unsigned char* data,
                  unsigned int length) override;
    using XDevEeprom::Read;
    using XDevEeprom::Write;

    void Load(uint32_t address, const std::vector<uint8_t>& bytes);
    // Back to the part as built: erased, no log, no scripted failure, no
    // page programs counted. Costs what was written since (a fuzz target
    // keeps one part for every input); detect the part again after it.
    void ResetAsNew();
    const std::vector<uint8_t>& GetContents() const { return m_aucMemory; }
    const std::vector<SSimFlashOp>& GetLog() const { return m_aoLog; }
    void ClearLog() { m_aoLog.clear(); }
    // Number of logged operations of a kind at an address.
    int CountOps(SSimFlashOp::EKind kind, uint32_t address) const;
    // Page-program operations so far (a write is split at page boundaries).
    int GetPageProgramCount() const { return m_iPagePrograms; }

    void FailReadsAt(int64_t address) { m_lFailReadAddress = address; }
    void FailNextErase() { m_bFailNextErase = true; }

private:
    std::vector<uint8_t> m_aucMemory;
    unsigned char m_aucIds[2];
    bool m_bAnswers15;
    uint32_t m_uiFlashPageSize;
    bool m_bByteAlterable;
    std::vector<SSimFlashOp> m_aoLog;
    int64_t m_lFailReadAddress = -1;
    bool m_bFailNextErase = false;
    int m_iPagePrograms = 0;
    // The bytes Write or Load may have changed since building or ResetAsNew
    // (an erase only sets bytes to the erased value).
    size_t m_uiChangedBegin = SIZE_MAX;
    size_t m_uiChangedEnd = 0;
    void NoteChanged(size_t begin, size_t end);
};
