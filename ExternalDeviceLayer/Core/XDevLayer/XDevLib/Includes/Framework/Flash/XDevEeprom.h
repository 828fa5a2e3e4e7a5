// Serial (SPI NOR) flash device. A driver (the chip's flash behind its SPI
// pins, the flash behind a board FPGA) implements the raw instruction-level
// Erase, Read and Write; the base identifies the part by its JEDEC ids, knows
// its sizes and instruction bytes, and offers byte reads and a write that can
// keep the rest of every 4 KB sector it touches.
//
// A driver that gives the part a sequence lock (CreateSequenceLock) has every
// sequence on it serialised by that one recursive mutex: the base's reads,
// detection and sector-preserving writes (read, erase, program of a sector
// run as one), and the driver's own instruction-level operations, which take
// it too. Without one the callers serialise their use of the part.
#pragma once

#include <cstdint>

#include "LStatus.h"
#include "OsServices.h"
#include "XDev.h"

class XDevEeprom : public XDev
{
public:
    // Instruction bytes of the flash.
    enum ECommonInst : unsigned char
    {
        eInstWriteEnable = 0x06,
        eInstWriteDisable = 0x04,
        eInstSectorErase4K = 0x20,
        eInstBlockErase32K = 0x52,
        eInstBlockErase64K = 0xD8,
        eInstChipErase = 0xC7,
    };
    enum EInfoType : int
    {
        eInfoVendorName = 0,
        eInfoDeviceName = 1,
    };

    static constexpr unsigned int sc_uiSectorSize = 0x1000;

    XDevEeprom();
    ~XDevEeprom() override;

    LStatus Reset(int mode) override { return XDev::Reset(mode); }
    // Erases length bytes from address with the instruction.
    virtual LStatus Erase(ECommonInst instruction, unsigned int address, unsigned int length) = 0;
    // Sends opcode and addressBytes bytes of address, then reads length bytes.
    virtual LStatus Read(unsigned char opcode, unsigned int addressBytes, unsigned int address, unsigned char* buffer,
                         unsigned int length) = 0;
    // Programs length bytes at address (write enable, page program, page size).
    virtual LStatus Write(unsigned int addressBytes, unsigned int address, const unsigned char* data,
                          unsigned int length) = 0;

    // Reads with the read opcode and the detected address width.
    LStatus Read(unsigned int address, unsigned char* buffer, unsigned int length);
    // Writes inside the part; keepSector non-zero rewrites every touched 4 KB
    // sector (the whole part when it is smaller) so the bytes around the
    // range keep their values; a part without a sector erase is rewritten
    // without one.
    LStatus Write(unsigned int address, const unsigned char* data, unsigned int length, int keepSector);

    // 1 when the part was identified, else 0.
    int DetectEeprom();
    // Copies the vendor or device name (at most size bytes with the NUL):
    // 0 for a known name, -1 ("UNKNOWN") otherwise; 0 for a null buffer.
    int GetVendorDeviceName(EInfoType type, char* buffer, unsigned int size) const;

    // The value and 0, or -1 when it is 0.
    int GetMemorySize(unsigned int& bytes) const;
    int GetChipDensity(unsigned int& bits) const;
    int GetPageSize(unsigned int& bytes) const;

    unsigned char GetManufacturerId() const { return m_ucManufacturerId; }
    unsigned char GetDeviceId() const { return m_ucDeviceId; }
    unsigned int GetAddressBytes() const { return m_uiAddressBytes; }
    unsigned char GetReadOpcode() const { return m_ucReadOpcode; }
    unsigned char GetPageProgramOpcode() const { return m_ucPageProgramOpcode; }
    unsigned char GetWriteEnableOpcode() const { return m_ucWriteEnableOpcode; }
    unsigned char GetSectorEraseOpcode() const { return m_ucSectorEraseOpcode; }
    unsigned char GetProtectionBits() const { return m_ucProtectionBits; }
    int HasSecondStatusRegister() const { return m_bHasSecondStatusRegister; }

    XDevEeprom(const XDevEeprom&) = delete;
    XDevEeprom& operator=(const XDevEeprom&) = delete;

protected:
    // Busy bit of a serial flash's status register.
    static constexpr unsigned char sc_ucBusy = 0x01;

    // Holds the part's sequence lock for a scope; nothing without one.
    class XSequenceGuard
    {
    public:
        explicit XSequenceGuard(const XDevEeprom& part);
        ~XSequenceGuard();

        XSequenceGuard(const XSequenceGuard&) = delete;
        XSequenceGuard& operator=(const XSequenceGuard&) = delete;

    private:
        const XDevEeprom& m_roPart;
        int m_bAcquired;
    };

    // Gives the part its sequence lock; 0 when the mutex cannot be created.
    int CreateSequenceLock(OsServices& os);
    // Bytes rewritten together by a sector-preserving write: 4 KB, or the
    // whole part when it is smaller.
    unsigned int GetSectorSize() const;

    unsigned char m_ucManufacturerId;
    unsigned char m_ucDeviceId;
    unsigned int m_uiAddressBytes;
    unsigned int m_uiDensity;
    unsigned int m_uiPageSize;
    unsigned int m_uiMemorySize;
    unsigned char m_ucReadOpcode;
    unsigned char m_ucPageProgramOpcode;
    unsigned char m_ucWriteEnableOpcode;
    unsigned char m_ucSectorEraseOpcode;
    unsigned char m_ucProtectionBits;
    int m_bHasSecondStatusRegister;
    OsServices* m_poSequenceOs;
    SHMutex* m_poSequenceLock;
};
