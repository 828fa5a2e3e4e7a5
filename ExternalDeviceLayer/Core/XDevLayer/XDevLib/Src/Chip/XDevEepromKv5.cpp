/*
 * Talks to a serial EEPROM by setting its clock, data and chip select lines bit by bit through a
 * bypass register. A transfer asks the chip for the pins, waits for the grant, frames each
 * instruction with chip select low and gives the pins back. Write and Erase also lift the
 * protection first and poll the busy status after each page or unit. Read, Write, Erase and
 * SetProtection hold an XSequenceGuard, which has to nest because Write and Erase call
 * SetProtection. The last class adds a mux pin that is switched around chip select.
 */
#include "XDevEepromKv5.h"

#include "VlnAssert.h"
#include "XIoPin.h"
#include "XKv5Regs.h"

namespace
{
constexpr unsigned int sc_uiHstSoftReset = 0x358;

// sc_uiE2pByp asks for the pins and sc_uiE2pGnt is polled for the answer. The clock, data and chip
// select bits are driven from here, while sc_uiE2pQ is only read.
constexpr uint32_t sc_uiE2pByp = 1u << 0;
constexpr uint32_t sc_uiE2pGnt = 1u << 1;
constexpr uint32_t sc_uiE2pBypClk = 1u << 4;
constexpr uint32_t sc_uiE2pBypD = 1u << 8;
constexpr uint32_t sc_uiE2pBypCsn0 = 1u << 12;
constexpr uint32_t sc_uiE2pQ = 1u << 16;
constexpr uint32_t sc_uiSoftExtRst = 1u << 2;
constexpr uint32_t sc_uiPcieRstN = 1u << 24;

// With a wait of 1 microsecond per poll, the waits add up to 100 ms before the request is given
// up.
constexpr unsigned int sc_uiGrantPolls = 100000;

constexpr unsigned char sc_ucWriteStatus = 0x01;
constexpr unsigned char sc_ucWriteDisable = 0x04;
constexpr unsigned char sc_ucReadStatus = 0x05;
constexpr unsigned int sc_uiForever = 0xFFFFFFFF;
} // namespace

XDevEepromKv5::XDevEepromKv5(XHwAccess& hwAccess, OsServices& os)
    : m_roHwAccess(hwAccess), m_roOs(os)
{
    if (!CreateSequenceLock(m_roOs))
        m_bIsValid = 0;
}

XDevEepromKv5::~XDevEepromKv5()
{
}

LStatus XDevEepromKv5::GetBypassBit(uint32_t mask, int& level)
{
    unsigned int value = 0;
    const LStatus status = m_roHwAccess.m_poRegAccess->Read(sc_uiHstEepromByp, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    level = (value & mask) ? 1 : 0;
    return LStatus_OK;
}

LStatus XDevEepromKv5::SetBypassBit(uint32_t mask, int level)
{
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    unsigned int value = 0;
    LStatus status = regs.Read(sc_uiHstEepromByp, value);
    if (!VLN_ASSERT(LSUCCESS(status)))
        return status;
    const unsigned int wanted = level ? (value | mask) : (value & ~mask);
    if (wanted != value)
    {
        status = regs.Write(sc_uiHstEepromByp, wanted);
        if (!VLN_ASSERT(LSUCCESS(status)))
            return status;
    }
    return LStatus_OK;
}

LStatus XDevEepromKv5::SetChipSelect(int level)
{
    return SetBypassBit(sc_uiE2pBypCsn0, level);
}
LStatus XDevEepromKv5::SetClock(int level)
{
    return SetBypassBit(sc_uiE2pBypClk, level);
}
LStatus XDevEepromKv5::SetDataIn(int level)
{
    return SetBypassBit(sc_uiE2pBypD, level);
}
LStatus XDevEepromKv5::GetDataIn(int& level)
{
    return GetBypassBit(sc_uiE2pBypD, level);
}
LStatus XDevEepromKv5::GetDataOut(int& level)
{
    return GetBypassBit(sc_uiE2pQ, level);
}
LStatus XDevEepromKv5::GetStateMachine(int& bypassed)
{
    return GetBypassBit(sc_uiE2pByp, bypassed);
}

// Sends the highest bit first: 0x05 goes out as 0, 0, 0, 0, 0, 1, 0, 1. Data changes while the
// clock is low and is stable when it rises; the clock is left high.
LStatus XDevEepromKv5::WriteByte(unsigned char byte)
{
    for (int bit = 7; bit >= 0; --bit)
    {
        LStatus status = SetClock(0);
        if (LSUCCESS(status))
            status = SetDataIn((byte >> bit) & 1);
        if (LSUCCESS(status))
            status = SetClock(1);
        if (LFAILED(status))
            return status;
    }
    return LStatus_OK;
}

LStatus XDevEepromKv5::WriteByte(unsigned int count, const unsigned char* bytes)
{
    if (bytes == nullptr)
        return LStatus_FAIL;
    for (unsigned int at = 0; at < count; ++at)
    {
        const LStatus status = WriteByte(bytes[at]);
        if (LFAILED(status))
            return status;
    }
    return LStatus_OK;
}

// Samples the data line after each rising clock and shifts the bit in from the right, so five
// zeros followed by 1, 0, 1 give 5. byte is written only when all eight bits were read.
LStatus XDevEepromKv5::ReadByte(unsigned char& byte)
{
    unsigned char value = 0;
    for (int bit = 7; bit >= 0; --bit)
    {
        int level = 0;
        LStatus status = SetClock(0);
        if (LSUCCESS(status))
            status = SetClock(1);
        if (LSUCCESS(status))
            status = GetDataOut(level);
        if (LFAILED(status))
            return status;
        value = static_cast<unsigned char>((value << 1) | level);
    }
    byte = value;
    return LStatus_OK;
}

// Sends a single-byte instruction in its own frame: chip select low opens it and high ends it.
// After an error chip select is not raised here; FailWrite does that for Write and Erase.
LStatus XDevEepromKv5::SendInstruction(unsigned char opcode)
{
    LStatus status = SetChipSelect(0);
    if (LSUCCESS(status))
        status = WriteByte(opcode);
    if (LSUCCESS(status))
        status = SetChipSelect(1);
    return status;
}

LStatus XDevEepromKv5::SendInstruction(unsigned char opcode, unsigned char byte)
{
    LStatus status = SetChipSelect(0);
    if (LSUCCESS(status))
        status = WriteByte(opcode);
    if (LSUCCESS(status))
        status = WriteByte(byte);
    if (LSUCCESS(status))
        status = SetChipSelect(1);
    return status;
}

// Polls a status: each attempt is a full frame with the opcode, an optional wait and one byte
// read. It ends as soon as the mask bits are no longer all set; with mask 0x01, a status of 0x03
// polls again and 0x02 returns LStatus_OK. With tries at 0 nothing is sent and the result is
// LStatus_TIMEOUT.
LStatus XDevEepromKv5::SendInstruction(unsigned char opcode, unsigned char mask, unsigned int waitUs,
                                       unsigned int tries)
{
    for (unsigned int attempt = 0; attempt < tries; ++attempt)
    {
        unsigned char value = 0;
        LStatus status = SetChipSelect(0);
        if (LSUCCESS(status))
            status = WriteByte(opcode);
        if (LSUCCESS(status) && waitUs != 0)
            OsServices::WaitMicroSeconds(waitUs);
        if (LSUCCESS(status))
            status = ReadByte(value);
        if (LSUCCESS(status))
            status = SetChipSelect(1);
        if (LFAILED(status))
            return status;
        if ((value & mask) != mask)
            return LStatus_OK;
    }
    // The bits never cleared: the part is still busy.
    VLN_ASSERT(false);
    return LStatus_TIMEOUT;
}

// Sends the low width bytes of address, highest first: width 3 and address 0x012345 give 0x01,
// 0x23, 0x45.
LStatus XDevEepromKv5::SendAddress(unsigned int width, unsigned int address)
{
    if (!VLN_ASSERT(width >= 1 && width <= 4))
        return LStatus_FAIL;
    for (int at = static_cast<int>(width) - 1; at >= 0; --at)
    {
        const LStatus status = WriteByte(static_cast<unsigned char>(address >> (8 * at)));
        if (LFAILED(status))
            return status;
    }
    return LStatus_OK;
}

// A nonzero bypass takes the pins and returns LStatus_OK once the grant bit shows; zero gives them
// back. If the bypass bit already has the wanted value nothing is written, and the grant is not
// polled again.
LStatus XDevEepromKv5::SetStateMachine(int bypass)
{
    int bypassed = 0;
    LStatus status = GetStateMachine(bypassed);
    if (LFAILED(status))
        return status;
    if (!bypass)
        return bypassed ? SetBypassBit(sc_uiE2pByp, 0) : LStatus_OK;
    if (bypassed)
        return LStatus_OK;
    status = SetBypassBit(sc_uiE2pByp, 1);
    if (LFAILED(status))
        return status;
    for (unsigned int poll = 0; poll < sc_uiGrantPolls; ++poll)
    {
        int granted = 0;
        status = GetBypassBit(sc_uiE2pGnt, granted);
        if (LFAILED(status))
            return status;
        if (granted)
            return LStatus_OK;
        OsServices::WaitMicroSeconds(1);
    }
    // Withdraws the request, since a bypass bit left set would make the next call report success
    // without a grant.
    SetBypassBit(sc_uiE2pByp, 0);
    return LStatus_FAIL;
}

LStatus XDevEepromKv5::EnableSoftCom(int enable)
{
    if (!enable)
        return SetStateMachine(0);
    // Chip select is put high before the bypass is taken, so the part is not selected at the
    // moment the lines switch over.
    LStatus status = SetClock(0);
    if (LSUCCESS(status))
        status = SetChipSelect(1);
    if (LSUCCESS(status))
        status = SetStateMachine(1);
    if (LSUCCESS(status))
        status = SetClock(1);
    return status;
}

LStatus XDevEepromKv5::SetHwProtection(int on)
{
    XRegAccess& regs = *m_roHwAccess.m_poRegAccess;
    unsigned int value = 0;
    regs.Read(sc_uiHstSoftReset, value);
    value = on ? (value | sc_uiSoftExtRst) : (value & ~sc_uiSoftExtRst);
    // sc_uiPcieRstN is set in both directions, so a change of protection writes that bit as 1
    // whatever was read.
    regs.Write(sc_uiHstSoftReset, value | sc_uiPcieRstN);
    return LStatus_OK;
}

// Writes the protection bits, or 0, to the part's status register. After success the bypass is off
// even if the caller had taken it, which is why Write and Erase call EnableSoftCom(1) afterwards.
LStatus XDevEepromKv5::SetProtection(int on)
{
    XSequenceGuard guard(*this);
    LStatus status = LStatus_OK;
    int bypassed = 0;
    status = GetStateMachine(bypassed);
    if (LSUCCESS(status) && !bypassed)
    {
        status = SetClock(0);
        if (LSUCCESS(status))
            status = SetClock(1);
        if (LSUCCESS(status))
            status = SetStateMachine(1);
    }
    if (LSUCCESS(status) && !on)
        status = SetHwProtection(0);
    if (LSUCCESS(status))
        status = SendInstruction(m_ucWriteEnableOpcode);
    if (LSUCCESS(status))
        status = SendInstruction(sc_ucWriteStatus, on ? m_ucProtectionBits : 0);
    if (LSUCCESS(status))
        status = SendInstruction(sc_ucReadStatus, sc_ucBusy, sc_uiPollWaitUs, sc_uiProtectionPolls);
    if (LSUCCESS(status))
    {
        unsigned char value = 0;
        status = SetChipSelect(0);
        if (LSUCCESS(status))
            status = WriteByte(sc_ucReadStatus);
        if (LSUCCESS(status))
            status = ReadByte(value);
        if (LSUCCESS(status))
            status = SetChipSelect(1);
    }
    if (LSUCCESS(status))
        status = SetStateMachine(0);
    // Runs after a failure too, so a request for protection still attempts the hardware part when
    // the status write failed.
    if (on)
        SetHwProtection(1);
    VLN_ASSERT(LSUCCESS(status));
    return status;
}

// Reads everything in one frame: opcode and address go out once, then chip select stays low while
// the bytes are clocked in. An addressWidth of 0 skips the address, and a null data is accepted
// only with length 0.
LStatus XDevEepromKv5::Read(unsigned char opcode, unsigned int addressWidth, unsigned int address, unsigned char* data,
                            unsigned int length)
{
    if (!VLN_ASSERT(opcode != 0))
        return LStatus_FAIL;
    XSequenceGuard guard(*this);
    LStatus status = (data != nullptr || length == 0) ? EnableSoftCom(1) : LStatus_FAIL;
    if (LSUCCESS(status))
        status = SetChipSelect(0);
    if (LSUCCESS(status))
        status = WriteByte(opcode);
    if (LSUCCESS(status) && addressWidth != 0)
        status = SendAddress(addressWidth, address);
    for (unsigned int at = 0; LSUCCESS(status) && at < length; ++at)
        status = ReadByte(data[at]);
    if (LSUCCESS(status))
        status = SetChipSelect(1);
    if (LSUCCESS(status))
        return EnableSoftCom(0);

    // Give the pins back to the chip on the failure path as well.
    VLN_ASSERT(false);
    SetChipSelect(1);
    EnableSoftCom(0);
    return status;
}

// Ends a program or erase sequence: write disable, the pins back to the chip,
// protection on again.
LStatus XDevEepromKv5::FinishWrite()
{
    LStatus status = SendInstruction(sc_ucWriteDisable);
    if (LSUCCESS(status))
        status = EnableSoftCom(0);
    if (LFAILED(status))
        return FailWrite(status);
    return SetProtection(1);
}

// Raises chip select first, because the failed frame may have left it low, then requests
// protection again. Both results are dropped, so the caller sees the original error.
LStatus XDevEepromKv5::FailWrite(LStatus status)
{
    VLN_ASSERT(false);
    SetChipSelect(1);
    SetProtection(1);
    return status;
}

LStatus XDevEepromKv5::Write(unsigned int addressWidth, unsigned int address, const unsigned char* data,
                             unsigned int length)
{
    XSequenceGuard guard(*this);
    if (!VLN_ASSERT(data != nullptr && length != 0 && m_ucWriteEnableOpcode != 0) ||
        !VLN_ASSERT(m_ucPageProgramOpcode != 0 && m_uiPageSize != 0))
    {
        SetProtection(1);
        return LStatus_FAIL;
    }
    LStatus status = SetProtection(0);
    if (LSUCCESS(status))
        status = EnableSoftCom(1);
    if (LFAILED(status))
        return FailWrite(status);

    // Chunks end at page boundaries: a program wraps inside its page.
    unsigned int done = 0;
    while (done < length)
    {
        // With a page size of 256, 40 bytes at 0x1F0 go out as 16 bytes up to 0x200 and then 24
        // bytes.
        const unsigned int room = m_uiPageSize - (address % m_uiPageSize);
        const unsigned int chunk = room < length - done ? room : length - done;
        // Write enable is sent for each chunk, since serial flash parts clear it when a program
        // ends.
        status = SendInstruction(m_ucWriteEnableOpcode);
        if (LSUCCESS(status))
            status = SetChipSelect(0);
        if (LSUCCESS(status))
            status = WriteByte(m_ucPageProgramOpcode);
        if (LSUCCESS(status))
            status = SendAddress(addressWidth, address);
        if (LSUCCESS(status))
            status = WriteByte(chunk, data + done);
        if (LSUCCESS(status))
            status = SetChipSelect(1);
        if (LSUCCESS(status))
            status = SendInstruction(sc_ucReadStatus, sc_ucBusy, sc_uiPollWaitUs, sc_uiBusyPolls);
        if (LFAILED(status))
            return FailWrite(status);
        address += chunk;
        done += chunk;
    }

    return FinishWrite();
}

// A size of 0 means no fixed unit, which covers eInstChipErase as well as unknown instructions;
// Erase tells the two apart. The return value is LStatus_OK in each case.
LStatus XDevEepromKv5::GetEraseInstructionSize(unsigned char instruction, unsigned int& size)
{
    switch (instruction)
    {
        case eInstBlockErase32K:
            size = 0x8000;
            break;
        case eInstBlockErase64K:
            size = 0x10000;
            break;
        case eInstSectorErase4K:
            size = 0x1000;
            break;
        default:
            size = 0;
            break;
    }
    return LStatus_OK;
}

LStatus XDevEepromKv5::Erase(ECommonInst instruction, unsigned int address, unsigned int size)
{
    XSequenceGuard guard(*this);
    if (size == 0)
    {
        SetProtection(1);
        return LStatus_FAIL;
    }
    unsigned int unit = 0;
    GetEraseInstructionSize(instruction, unit);
    const bool chipErase = instruction == eInstChipErase;
    if (unit == 0 && !chipErase)
    {
        // An instruction that erases nothing is refused, not reported as done.
        SetProtection(1);
        return LStatus_INVALID_PARAM;
    }

    LStatus status = SetProtection(0);
    if (LSUCCESS(status))
        status = EnableSoftCom(1);
    if (LFAILED(status))
        return FailWrite(status);
    if (m_ucWriteEnableOpcode == 0)
        return SetProtection(1);

    // Rounds up without the overflow that size + unit - 1 could have: 0x1001 bytes in 4K sectors
    // give 0x1000 / 0x1000 + 1 = 2 units. Size 0 was refused above, as size - 1 would wrap, and
    // chip erase skips the division because its unit is 0.
    const unsigned int units = chipErase ? 1 : (size - 1) / unit + 1;
    for (unsigned int index = 0; index < units; ++index)
    {
        status = SendInstruction(m_ucWriteEnableOpcode);
        if (LSUCCESS(status))
            status = SetChipSelect(0);
        if (LSUCCESS(status))
            status = WriteByte(static_cast<unsigned char>(instruction));
        if (LSUCCESS(status) && !chipErase)
            status = SendAddress(m_uiAddressBytes, address);
        if (LSUCCESS(status))
            status = SetChipSelect(1);
        if (LSUCCESS(status))
            status = SendInstruction(sc_ucReadStatus, sc_ucBusy, sc_uiPollWaitUs, sc_uiBusyPolls);
        if (LFAILED(status))
            return FailWrite(status);
        address += unit;
    }

    return FinishWrite();
}

XDevEeprom_FpgaLumettaUHD::XDevEeprom_FpgaLumettaUHD(XHwAccess& hwAccess, OsServices& os, XIoPin* muxPin)
    : XDevEepromKv5(hwAccess, os), m_poMuxPin(muxPin)
{
}

// The session is released whether or not SetState worked, so a failure does not hold on to the
// pin. Without a mux pin the call fails.
LStatus XDevEeprom_FpgaLumettaUHD::SetChipMux(int chip)
{
    if (m_poMuxPin == nullptr)
        return LStatus_FAIL;
    unsigned int session = 0;
    if (!m_poMuxPin->AcquireIOPin(session, sc_uiForever))
        return LStatus_FAIL;
    const LStatus status = m_poMuxPin->SetState(session, chip ? XIoPin::eStateHigh : XIoPin::eStateLow);
    m_poMuxPin->ReleaseIOPin(session);
    return status;
}

// The mux is turned before chip select goes low and turned back only after the request to raise
// it, so it does not move inside a frame. If it cannot be turned to 1, the part is not selected at
// all.
LStatus XDevEeprom_FpgaLumettaUHD::SetChipSelect(int level)
{
    if (level == 0 && LFAILED(SetChipMux(1)))
        return LStatus_FAIL;
    const LStatus status = XDevEepromKv5::SetChipSelect(level);
    if (level != 0)
        SetChipMux(0);
    return status;
}
