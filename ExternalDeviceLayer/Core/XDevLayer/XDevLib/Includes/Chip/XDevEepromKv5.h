// The board's SPI NOR serial flash on the Kv5 chip's flash interface. Each
// operation takes the flash pins from the chip's own flash state machine,
// bit-bangs SPI mode 0 through HST_EEPROMBYP and gives the pins back; writes
// and erases lift the part's status-register protection for their duration.
// Register accesses are not traced. The part's sequence lock serialises the
// operations of different threads, the base's sector-preserving writes whole.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "OsServices.h"
#include "XDevEeprom.h"
#include "XHwAccess.h"

class XIoPin;

class XDevEepromKv5 : public XDevEeprom
{
public:
    static constexpr unsigned int sc_uiProtectionPolls = 100000;
    static constexpr unsigned int sc_uiBusyPolls = 2000000;
    static constexpr unsigned int sc_uiPollWaitUs = 5;

    XDevEepromKv5(XHwAccess& hwAccess, OsServices& os);
    ~XDevEepromKv5() override;

    LStatus Erase(ECommonInst instruction, unsigned int address, unsigned int size) override;
    LStatus Read(unsigned char opcode, unsigned int addressWidth, unsigned int address, unsigned char* data,
                 unsigned int length) override;
    LStatus Write(unsigned int addressWidth, unsigned int address, const unsigned char* data,
                  unsigned int length) override;
    virtual LStatus SetChipSelect(int level);

    using XDevEeprom::Read;
    using XDevEeprom::Write;

    LStatus SetClock(int level);
    LStatus SetDataIn(int level);
    LStatus GetDataIn(int& level);
    LStatus GetDataOut(int& level);
    LStatus WriteByte(unsigned char byte);
    LStatus WriteByte(unsigned int count, const unsigned char* bytes);
    LStatus ReadByte(unsigned char& byte);
    LStatus SendInstruction(unsigned char opcode);
    LStatus SendInstruction(unsigned char opcode, unsigned char byte);
    // Reads the byte the opcode answers until not all mask bits are set;
    // LStatus_TIMEOUT when they are still set after the given number of reads.
    LStatus SendInstruction(unsigned char opcode, unsigned char mask, unsigned int waitUs, unsigned int tries);
    LStatus SendAddress(unsigned int width, unsigned int address);
    LStatus GetStateMachine(int& bypassed);
    LStatus SetStateMachine(int bypass);
    LStatus EnableSoftCom(int enable);
    LStatus SetHwProtection(int on);
    LStatus SetProtection(int on);
    static LStatus GetEraseInstructionSize(unsigned char instruction, unsigned int& size);

    XDevEepromKv5(const XDevEepromKv5&) = delete;
    XDevEepromKv5& operator=(const XDevEepromKv5&) = delete;

protected:
    LStatus SetBypassBit(uint32_t mask, int level);
    LStatus GetBypassBit(uint32_t mask, int& level);
    LStatus FailWrite(LStatus status);
    LStatus FinishWrite();

    XHwAccess& m_roHwAccess;
    OsServices& m_roOs;
};

// The Lumetta UHD board shares the flash with a board FPGA through a
// multiplexer driven by an I/O pin; selecting the flash switches it to the chip.
class XDevEeprom_FpgaLumettaUHD : public XDevEepromKv5
{
public:
    XDevEeprom_FpgaLumettaUHD(XHwAccess& hwAccess, OsServices& os, XIoPin* muxPin);
    ~XDevEeprom_FpgaLumettaUHD() override {}

    LStatus SetChipSelect(int level) override;
    LStatus SetChipMux(int chip);

private:
    XIoPin* m_poMuxPin;
};
