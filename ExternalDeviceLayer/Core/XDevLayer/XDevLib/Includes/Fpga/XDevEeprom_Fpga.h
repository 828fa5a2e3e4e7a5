// The SPI NOR serial flash behind a board FPGA. The FPGA bridges SPI to three
// byte registers on its I2C address (2-byte register numbers): a control
// register that frames a transfer, a data-out register whose every byte is
// shifted out to the flash, and a data-in register holding the byte received
// during the last byte shifted out in a read data phase.
//
//   XDevEepromFpga flash(services, bus, 0x64);
//   if (flash.DetectEeprom())
//       flash.Write(address, bytes, length, 1);   // keeps the rest of each sector
//
// Program and erase lift the status-register protection for their duration
// and put it back afterwards. The part's sequence lock (made from the
// services' OsServices) serialises every sequence on this flash, a
// sector-preserving write whole; without OsServices callers serialise.
#pragma once

#include "LStatus.h"
#include "XDevEeprom.h"
#include "XI2cDev.h"

class XServicesCore;
class XI2c;

class XDevEepromFpga : public XDevEeprom
{
public:
    // Bridge registers.
    static constexpr unsigned int sc_uiRegControl = 0x4100;
    static constexpr unsigned int sc_uiRegDataOut = 0x4101;
    static constexpr unsigned int sc_uiRegDataIn = 0x4102;

    // Control values.
    static constexpr unsigned char sc_ucCtlEnd = 0x00;
    static constexpr unsigned char sc_ucCtlSelect = 0x01;
    static constexpr unsigned char sc_ucCtlReadData = 0x11;
    // The next data-out byte is the last of the transfer.
    static constexpr unsigned char sc_ucCtlLastByte = 0x21;
    static constexpr unsigned char sc_ucCtlLastReadByte = 0x31;

    // Instructions beyond the common ones.
    static constexpr unsigned char sc_ucInstWriteStatus = 0x01;
    static constexpr unsigned char sc_ucInstReadStatus = 0x05;
    static constexpr unsigned char sc_ucInstReadStatus2 = 0x35;
    static constexpr unsigned char sc_ucInstWriteStatus2 = 0x31;

    // Status reads of a busy wait before it gives up.
    static constexpr unsigned int sc_uiBusyPolls = 180000;
    // Reads of the data-in register for one byte before the read fails.
    static constexpr unsigned int sc_uiDataInTries = 3;

    XDevEepromFpga(XServicesCore& services, XI2c& bus, unsigned int i2cAddress);
    ~XDevEepromFpga() override {}

    // Erases by chip (0xC7), 64 KB blocks (0xD8) or 4 KB sectors (0x20) from
    // address over size bytes; -1 for instruction 0 or size 0.
    LStatus Erase(ECommonInst instruction, unsigned int address, unsigned int size) override;
    // One read transfer: instruction, the low addressBytes bytes of address,
    // then length bytes in. The last I2C result.
    LStatus Read(unsigned char instruction, unsigned int addressBytes, unsigned int address, unsigned char* buffer,
                 unsigned int length) override;
    // Programs length bytes at address, one page program per page touched;
    // -1 for length 0.
    LStatus Write(unsigned int addressBytes, unsigned int address, const unsigned char* data,
                  unsigned int length) override;
    using XDevEeprom::Read;
    using XDevEeprom::Write;

    // One instruction transfer with optional data bytes.
    LStatus WriteInst(ECommonInst instruction, const unsigned char* data, unsigned int length);
    // 1 when read, 0 on failure; status2 only on parts with a second register.
    int GetStatusRegister(unsigned char& status1, unsigned char& status2);
    // 1 when written and no longer busy, 0 on failure.
    int SetStatusRegister(unsigned char status1, unsigned char status2);

    XDevEepromFpga(const XDevEepromFpga&) = delete;
    XDevEepromFpga& operator=(const XDevEepromFpga&) = delete;

protected:
    // Reads status register 1 until its busy bit clears: LStatus_OK, the
    // failed read's result, or LStatus_TIMEOUT after sc_uiBusyPolls reads.
    LStatus WaitWhileBusy();
    // Clears the protection bits of the status registers and keeps the
    // values read for RestoreProtection; -1 on failure.
    LStatus ClearProtection(unsigned char& status1, unsigned char& status2);
    // Writes back the values ClearProtection read; a failure is reported.
    void RestoreProtection(unsigned char status1, unsigned char status2);

    XServicesCore& m_roServices;
    XI2cDev m_oI2cDev;
};
