/*
 * Reads, erases and programs a serial flash part through an FPGA bridge whose control and data
 * registers are reached over I2C. Read and WriteInst carry out single instructions; the status,
 * Erase and Write methods are built from them. Erase and Write lift the part's protection, send a
 * write enable before each change, wait until the part is no longer busy and put the protection
 * back. The sequence lock is held over each whole operation and taken again by the inner calls, so
 * the guard must allow nesting within one caller.
 */
#include "XDevEeprom_Fpga.h"

#include <cstdint>

#include "VlnAssert.h"
#include "XServicesCore.h"

namespace
{
// Status bits kept while the protection is lifted.
constexpr unsigned char sc_ucStatus1Unprotected = 0xC3;
constexpr unsigned char sc_ucStatus2Unprotected = 0xC6;
// Erase always sends a 24-bit address, whereas Read and Write let the caller choose the address
// length.
constexpr unsigned int sc_uiEraseAddressBytes = 3;

// One bridge register write; a failure is reported here.
LStatus WriteReg(XI2cDevAuto& session, unsigned int reg, unsigned char value)
{
    // Failures are asserted at this one place, so callers just pass the status on.
    const LStatus status = session.Write(reg, value);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// Shifts out the low count bytes of value, most significant first.
LStatus WriteAddress(XI2cDevAuto& session, unsigned int count, unsigned int value)
{
    for (unsigned int at = count; at > 0; --at)
    {
        const unsigned int shift = 8 * (at - 1);
        // Three bytes of 0x012345 go out as 0x01, 0x23, 0x45. A count above 4 sends leading zeros,
        // because shifting a 32-bit value by 32 or more is undefined.
        const unsigned char byte = shift < 32 ? static_cast<unsigned char>(value >> shift) : 0;
        const LStatus status = WriteReg(session, XDevEepromFpga::sc_uiRegDataOut, byte);
        if (LFAILED(status))
            return status;
    }
    return LStatus_OK;
}
} // namespace

// Without OS services no lock is created and the object stays valid; a lock that cannot be created
// makes it invalid.
XDevEepromFpga::XDevEepromFpga(XServicesCore& services, XI2c& bus, unsigned int i2cAddress)
    : m_roServices(services), m_oI2cDev(bus, i2cAddress, 2)
{
    // Both EDID buffers of the FPGA keep their copies in one sector of this
    // part: their sector rewrites must not interleave.
    if (m_roServices.m_poOs != nullptr && !CreateSequenceLock(*m_roServices.m_poOs))
        m_bIsValid = 0;
}

// Selects the part, sends the opcode and address, switches the bridge to reading and then fetches
// byte by byte. With length 0 only the instruction and address are sent.
LStatus XDevEepromFpga::Read(unsigned char instruction, unsigned int addressBytes, unsigned int address,
                             unsigned char* buffer, unsigned int length)
{
    if (!VLN_ASSERT(buffer != nullptr || length == 0))
        return LStatus_INVALID_PARAM;

    XSequenceGuard guard(*this);
    XI2cDevAuto session(m_oI2cDev);
    LStatus status = WriteReg(session, sc_uiRegControl, sc_ucCtlSelect);
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegDataOut, instruction);
    if (LSUCCESS(status))
        status = WriteAddress(session, addressBytes, address);
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegControl, sc_ucCtlReadData);
    if (LFAILED(status))
        return status;

    for (unsigned int at = 0; at < length; ++at)
    {
        // The bridge is told of the last byte before that byte is clocked, so this must come ahead
        // of the dummy write.
        if (at + 1 == length)
        {
            status = WriteReg(session, sc_uiRegControl, sc_ucCtlLastReadByte);
            if (LFAILED(status))
                return status;
        }
        // Writing a dummy byte to the data-out register starts the transfer whose result then
        // appears in the data-in register. One dummy write is needed for each byte read.
        status = WriteReg(session, sc_uiRegDataOut, 0x00);
        if (LFAILED(status))
            return status;

        // The data-in read is tried a few times; a bus that keeps failing
        // fails the read instead of holding the caller for ever.
        for (unsigned int tries = 0; tries < sc_uiDataInTries; ++tries)
        {
            status = session.Read(sc_uiRegDataIn, buffer[at]);
            if (LSUCCESS(status))
                break;
        }
        if (!VLN_ASSERT(LSUCCESS(status)))
        {
            // Release the chip select so that the next transfer starts clean.
            session.Write(sc_uiRegControl, sc_ucCtlEnd);
            return status;
        }
    }
    return WriteReg(session, sc_uiRegControl, sc_ucCtlEnd);
}

// Sends an opcode with optional data as one select-to-end sequence. The last-byte control always
// precedes the final byte: for three data bytes the order is select, opcode, first, second,
// last-byte, third, end.
LStatus XDevEepromFpga::WriteInst(ECommonInst instruction, const unsigned char* data, unsigned int length)
{
    if (!VLN_ASSERT(data != nullptr || length == 0))
        return LStatus_INVALID_PARAM;

    XSequenceGuard guard(*this);
    XI2cDevAuto session(m_oI2cDev);
    LStatus status = WriteReg(session, sc_uiRegControl, sc_ucCtlSelect);
    // With no data the opcode is itself the final byte, so it is announced before it is sent.
    if (LSUCCESS(status) && length == 0)
        status = WriteReg(session, sc_uiRegControl, sc_ucCtlLastByte);
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegDataOut, static_cast<unsigned char>(instruction));
    for (unsigned int at = 0; at < length && LSUCCESS(status); ++at)
    {
        if (at + 1 == length)
            status = WriteReg(session, sc_uiRegControl, sc_ucCtlLastByte);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegDataOut, data[at]);
    }
    if (LSUCCESS(status))
        status = WriteReg(session, sc_uiRegControl, sc_ucCtlEnd);
    return status;
}

LStatus XDevEepromFpga::WaitWhileBusy()
{
    // The limit is a number of polls, not a time: there is no pause between them, and each poll is
    // a complete status read on the bus. A failed read ends the wait at once; running out of polls
    // gives LStatus_TIMEOUT.
    for (unsigned int polls = 0; polls < sc_uiBusyPolls; ++polls)
    {
        unsigned char status1 = 0;
        const LStatus status = Read(sc_ucInstReadStatus, 0, 0, &status1, 1);
        if (LFAILED(status))
            return status;
        if ((status1 & sc_ucBusy) == 0)
            return LStatus_OK;
    }
    VLN_ASSERT(false);
    return LStatus_TIMEOUT;
}

// Returns 1 or 0, not an LStatus. On a part with one status register status2 is left untouched, so
// the caller must set it beforehand.
int XDevEepromFpga::GetStatusRegister(unsigned char& status1, unsigned char& status2)
{
    LStatus status = Read(sc_ucInstReadStatus, 0, 0, &status1, 1);
    if (LSUCCESS(status) && m_bHasSecondStatusRegister)
        status = Read(sc_ucInstReadStatus2, 0, 0, &status2, 1);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return 0;
    return 1;
}

int XDevEepromFpga::SetStatusRegister(unsigned char status1, unsigned char status2)
{
    // Guard and session stay open across the steps, although each WriteInst opens its own, so that
    // no other sequence gets between the write enable and the status write.
    XSequenceGuard guard(*this);
    XI2cDevAuto session(m_oI2cDev);
    LStatus status = WriteInst(eInstWriteEnable, nullptr, 0);
    if (LSUCCESS(status))
        status = WriteInst(static_cast<ECommonInst>(sc_ucInstWriteStatus), &status1, 1);
    if (LSUCCESS(status))
        status = WriteInst(eInstWriteDisable, nullptr, 0);
    if (LSUCCESS(status))
        status = WaitWhileBusy();

    // The second register is a separate write with its own enable, begun only after the first has
    // finished. status2 is ignored on parts without that register.
    if (LSUCCESS(status) && m_bHasSecondStatusRegister)
    {
        status = WriteInst(eInstWriteEnable, nullptr, 0);
        if (LSUCCESS(status))
            status = WriteInst(static_cast<ECommonInst>(sc_ucInstWriteStatus2), &status2, 1);
        if (LSUCCESS(status))
            status = WriteInst(eInstWriteDisable, nullptr, 0);
        if (LSUCCESS(status))
            status = WaitWhileBusy();
    }
    if (!VLN_ASSERT(LSUCCESS(status)))
        return 0;
    return 1;
}

// Hands back the status values from before the change, which the caller must keep for
// RestoreProtection.
LStatus XDevEepromFpga::ClearProtection(unsigned char& status1, unsigned char& status2)
{
    status1 = 0;
    status2 = 0;
    if (!GetStatusRegister(status1, status2))
        return LStatus_FAIL;
    // The mask clears bits 2 to 5 and keeps the rest: 0xBC becomes 0x80.
    const unsigned char unprotected1 = static_cast<unsigned char>(status1 & sc_ucStatus1Unprotected);
    const unsigned char unprotected2 =
        m_bHasSecondStatusRegister ? static_cast<unsigned char>(status2 & sc_ucStatus2Unprotected) : status2;
    if (!SetStatusRegister(unprotected1, unprotected2))
        return LStatus_FAIL;
    return LStatus_OK;
}

void XDevEepromFpga::RestoreProtection(unsigned char status1, unsigned char status2)
{
    // A failure is only asserted; Erase and Write still return the status of their own work.
    VLN_ASSERT(SetStatusRegister(status1, status2));
}

LStatus XDevEepromFpga::Erase(ECommonInst instruction, unsigned int address, unsigned int size)
{
    if (instruction == 0 || size == 0)
        return LStatus_FAIL;
    // Its instructions run in sessions of their own; the lock keeps other
    // sequences of this part out from between them.
    XSequenceGuard guard(*this);

    unsigned char status1 = 0;
    unsigned char status2 = 0;
    if (LFAILED(ClearProtection(status1, status2)))
        return LStatus_FAIL;

    LStatus status = WriteInst(eInstWriteEnable, nullptr, 0);
    if (LSUCCESS(status))
    {
        if (instruction == eInstChipErase)
        {
            status = WriteInst(eInstChipErase, nullptr, 0);
        }
        else if (instruction == eInstBlockErase64K || instruction == eInstSectorErase4K)
        {
            const unsigned int shift = instruction == eInstBlockErase64K ? 16 : 12;
            // Only whole units are counted: a size of 0x1800 with 4K sectors erases one sector. A
            // chip erase uses neither address nor size, though size must still be non-zero.
            const unsigned int count = size >> shift;
            for (unsigned int unit = 0; unit < count && LSUCCESS(status); ++unit)
            {
                if (unit > 0)
                {
                    // Each unit is an erase of its own: the previous one must have finished before
                    // a new write enable is sent. The first unit uses the enable sent above.
                    status = WaitWhileBusy();
                    if (LSUCCESS(status))
                        status = WriteInst(eInstWriteEnable, nullptr, 0);
                    if (LFAILED(status))
                        break;
                }
                // With 4K sectors from 0x012000, unit 1 is at 0x013000 and its address bytes are
                // 0x01, 0x30, 0x00.
                const unsigned int unitAddress = address + (unit << shift);
                const unsigned char bytes[sc_uiEraseAddressBytes] = {static_cast<unsigned char>(unitAddress >> 16),
                                                                     static_cast<unsigned char>(unitAddress >> 8),
                                                                     static_cast<unsigned char>(unitAddress)};
                status = WriteInst(instruction, bytes, sc_uiEraseAddressBytes);
            }
        }
    }
    if (LSUCCESS(status))
        status = WriteInst(eInstWriteDisable, nullptr, 0);
    if (LSUCCESS(status))
        status = WaitWhileBusy();

    // The protection goes back on whatever happened once it was lifted.
    RestoreProtection(status1, status2);
    return status;
}

// Splits the data into page programs, since a program on this kind of flash must not run over a
// page end. It does not erase, so the target range has to be erased beforehand.
LStatus XDevEepromFpga::Write(unsigned int addressBytes, unsigned int address, const unsigned char* data,
                              unsigned int length)
{
    if (!VLN_ASSERT(data != nullptr || length == 0))
        return LStatus_INVALID_PARAM;

    XSequenceGuard guard(*this);
    XI2cDevAuto session(m_oI2cDev);
    unsigned char status1 = 0;
    unsigned char status2 = 0;
    if (LFAILED(ClearProtection(status1, status2)))
        return LStatus_FAIL;

    unsigned int pageSize = 0;
    // Protection is already lifted here, so even this early exit has to restore it. A length of 0
    // is a failure, not an empty success.
    if (GetPageSize(pageSize) < 0 || length == 0)
    {
        RestoreProtection(status1, status2);
        return LStatus_FAIL;
    }

    LStatus status = LStatus_OK;
    unsigned int next = 0;
    while (next < length)
    {
        const unsigned int current = address + next;
        // The program ends at the end of the page holding current, or with the data.
        const uint64_t toPageEnd = pageSize - 1 - current % pageSize;
        const uint64_t lastIndex64 = next + toPageEnd;
        // Index of the last byte in this program, inclusive. With 256-byte pages, address 0x1F0
        // and length 40, the first round ends at index 15 (16 bytes) and the second at 39 (24
        // bytes). The 64-bit sum keeps the comparison correct when next is close to the 32-bit
        // limit.
        const unsigned int last = lastIndex64 < length ? static_cast<unsigned int>(lastIndex64) : length - 1;

        status = WriteInst(eInstWriteEnable, nullptr, 0);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegControl, sc_ucCtlSelect);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegDataOut, m_ucPageProgramOpcode);
        if (LSUCCESS(status))
            status = WriteAddress(session, addressBytes, current);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegControl, sc_ucCtlSelect);
        // Stops before last, because the final byte must follow the last-byte control. A program
        // of one byte skips this loop.
        for (unsigned int at = next; at < last && LSUCCESS(status); ++at)
            status = WriteReg(session, sc_uiRegDataOut, data[at]);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegControl, sc_ucCtlLastByte);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegDataOut, data[last]);
        if (LSUCCESS(status))
            status = WriteReg(session, sc_uiRegControl, sc_ucCtlEnd);
        if (LSUCCESS(status))
            status = WriteInst(eInstWriteDisable, nullptr, 0);
        // The next page may only start once this program has finished; the wait also covers the
        // last page, so the data is in place before the protection returns.
        if (LSUCCESS(status))
            status = WaitWhileBusy();
        if (LFAILED(status))
            break;
        next = last + 1;
    }

    // The protection goes back on whatever happened once it was lifted.
    RestoreProtection(status1, status2);
    return status;
}
