/*
 * Models an SPI NOR flash at pin level. While the part is selected, clock edges or ShiftByte feed
 * bytes through Input into m_aucCommand, and NextOutput picks each byte to drive from what has
 * arrived so far. Reads are thus answered as the clock runs, whereas write enable, status writes,
 * programs and erases take effect in EndCommand, when select is released. One recursive lock
 * guards the pin state, the memory and the command log.
 */
#include "SimSpiNorFlash.h"

namespace
{
constexpr uint8_t sc_ucBusy = 0x01;
constexpr uint8_t sc_ucWel = 0x02;
// Any one of bits 2 to 4 blocks programs and erases over the whole part; no partial ranges are
// modelled.
constexpr uint8_t sc_ucBlockProtect = 0x1C;
// Leaves out bits 0 and 1, so a status write cannot set busy or write enable.
constexpr uint8_t sc_ucWritableStatus = 0xFC;
} // namespace

SimSpiNorFlash::SimSpiNorFlash(uint32_t size, uint8_t manufacturer, uint8_t device, bool answers15, uint32_t pageSize,
                               unsigned int addressBytes, uint8_t pageProgramOpcode, uint8_t writeEnableOpcode)
    : m_aucMemory(size, 0xFF), m_ucManufacturer(manufacturer), m_ucDevice(device), m_bAnswers15(answers15),
      m_uiPageSize(pageSize), m_uiAddressBytes(addressBytes), m_ucPageProgram(pageProgramOpcode),
      m_ucWriteEnable(writeEnableOpcode)
{
}

void SimSpiNorFlash::SetSelect(bool selected)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // A repeated level is no edge: selecting twice must not drop the command bytes already
    // collected.
    if (selected == m_bSelected)
        return;
    m_bSelected = selected;
    if (selected)
    {
        m_aucCommand.clear();
        m_uiOutIndex = 0;
        m_uiBitsIn = 0;
        m_uiBitsOut = 0;
        m_ucShiftIn = 0;
        // No command byte has arrived yet, so this is 0xFF and the line stays high while the
        // opcode comes in.
        m_ucOut = NextOutput();
    }
    else
    {
        // Releasing select is what carries the command out; until then a program or erase has
        // changed nothing.
        EndCommand();
    }
}

bool SimSpiNorFlash::IsSelected() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_bSelected;
}

void SimSpiNorFlash::SetClock(bool high)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    ClockEdge(high);
}

void SimSpiNorFlash::SetMosi(bool high)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_bMosi = high;
}

bool SimSpiNorFlash::GetMiso() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return MisoLevel();
}

uint8_t SimSpiNorFlash::ShiftByte(uint8_t out)
{
    // The same pin sequence as a mode-0 master's, under one hold of the lock.
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    const bool atByteStart = m_uiBitsIn == 0 && m_uiBitsOut == 0;
    // The state the eighth rising edge leaves: the clock is high, and the falling edge that would
    // start the next byte is still to come.
    const bool afterByte = m_bClock && m_uiBitsIn == 8 && m_uiBitsOut == 7;
    if (m_bSelected && (atByteStart || afterByte))
    {
        // On a byte boundary the eight edges come to this: the next byte out
        // starts (after a finished one), the part drives it whole while it
        // takes the master's byte in. Long status polls take this path.
        if (afterByte)
        {
            m_uiBitsIn = 0;
            m_ucOut = NextOutput();
        }
        // Leaves the same state as the loop below would, so calls to ShiftByte and single pin
        // changes can be mixed.
        m_bClock = true;
        m_bMosi = (out & 1) != 0;
        m_ucShiftIn = out;
        m_uiBitsIn = 8;
        m_uiBitsOut = 7;
        Input(out);
        return m_ucOut;
    }
    // Taken in the middle of a byte or while deselected. A deselected part collects nothing and
    // the result is 0xFF.
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit)
    {
        ClockEdge(false);
        m_bMosi = ((out >> bit) & 1) != 0;
        ClockEdge(true);
        in = static_cast<uint8_t>((in << 1) | (MisoLevel() ? 1 : 0));
    }
    return in;
}

void SimSpiNorFlash::ClockEdge(bool high)
{
    if (high == m_bClock)
        return;
    // The level is tracked even while deselected, so the first edge after select is judged
    // correctly.
    m_bClock = high;
    if (!m_bSelected)
        return;
    if (high)
    {
        // Rising edge: sample MOSI.
        if (m_uiBitsIn == 8)
            return; // a byte ended without a falling edge: ignore extra edges
        // Bits arrive highest first.
        m_ucShiftIn = static_cast<uint8_t>((m_ucShiftIn << 1) | (m_bMosi ? 1 : 0));
        if (++m_uiBitsIn == 8)
            Input(m_ucShiftIn);
    }
    else if (m_uiBitsIn > m_uiBitsOut)
    {
        // Falling edge: shift the next bit out, or start the next byte.
        if (m_uiBitsIn == 8)
        {
            m_uiBitsIn = 0;
            m_uiBitsOut = 0;
            m_ucShiftIn = 0;
            // The byte just received is already in m_aucCommand, so the answer to an opcode can
            // start with the very next bit.
            m_ucOut = NextOutput();
        }
        else
        {
            // Reached only after a rising edge since the last shift. With a clock that idles high,
            // the first falling edge after select therefore skips no output bit.
            ++m_uiBitsOut;
        }
    }
}

bool SimSpiNorFlash::MisoLevel() const
{
    if (!m_bSelected)
        return true;
    // Highest bit first: with no bits shifted out yet, this picks bit 7.
    return ((m_ucOut >> (7 - (m_uiBitsOut & 7))) & 1) != 0;
}

uint32_t SimSpiNorFlash::AddressBytes() const
{
    return m_uiAddressBytes;
}

// Has side effects, so it must run once per output byte: it advances m_uiOutIndex and counts down
// the busy polls.
uint8_t SimSpiNorFlash::NextOutput()
{
    // The byte the part drives while the next byte comes in.
    if (m_aucCommand.empty())
        return 0xFF;
    const uint8_t opcode = m_aucCommand[0];
    const size_t received = m_aucCommand.size();
    if (opcode == 0x05)
    {
        // Copied before the countdown, so the poll that ends the busy time still reports busy.
        // With a count of 2, two status bytes show busy and the third shows ready.
        const uint8_t status = m_ucStatus;
        if (m_iBusyLeft > 0 && --m_iBusyLeft == 0)
            m_ucStatus &= static_cast<uint8_t>(~sc_ucBusy);
        return status;
    }
    if (opcode == 0x35 && m_bHasStatus2)
        return m_ucStatus2;
    if (opcode == 0x15 && m_bAnswers15)
        return (m_uiOutIndex++ % 2 == 0) ? m_ucManufacturer : m_ucDevice;
    // The IDs follow the opcode and three more bytes, whatever the part's own address width;
    // opcode 0x15 answers right after the opcode.
    if (opcode == 0x90 && received >= 4)
        return (m_uiOutIndex++ % 2 == 0) ? m_ucManufacturer : m_ucDevice;
    if (opcode == 0x03 && received >= 1 + AddressBytes() && (m_ucStatus & sc_ucBusy) == 0)
    {
        uint32_t address = 0;
        // The address comes high byte first: 01 02 03 gives 0x010203. Further bytes count up from
        // there and wrap at the end of the part.
        for (unsigned int at = 1; at <= AddressBytes(); ++at)
            address = (address << 8) | m_aucCommand[at];
        return m_aucMemory[(address + m_uiOutIndex++) % m_aucMemory.size()];
    }
    return 0xFF;
}

void SimSpiNorFlash::Input(uint8_t byte)
{
    m_aucCommand.push_back(byte);
}

void SimSpiNorFlash::EndCommand()
{
    if (m_aucCommand.empty())
        return;
    const uint8_t opcode = m_aucCommand[0];
    const bool busy = (m_ucStatus & sc_ucBusy) != 0;
    const bool wel = (m_ucStatus & sc_ucWel) != 0;
    const bool isProgram = opcode == m_ucPageProgram;
    const bool isErase = opcode == 0x20 || opcode == 0x52 || opcode == 0xD8 || opcode == 0xC7;
    // Chip erase takes no address, so bytes after its opcode are logged as data.
    const unsigned int addressBytes = (isProgram || (isErase && opcode != 0xC7) || opcode == 0x03) ? AddressBytes() : 0;

    SSimSpiCommand record = {opcode, 0, 0, false};
    // A command cut short yields an address from the bytes that did arrive; the size checks below
    // keep it from executing.
    for (unsigned int at = 1; at <= addressBytes && at < m_aucCommand.size(); ++at)
        record.m_uiAddress = (record.m_uiAddress << 8) | m_aucCommand[at];
    if (m_aucCommand.size() > 1 + addressBytes)
        record.m_uiDataLength = static_cast<uint32_t>(m_aucCommand.size() - 1 - addressBytes);
    // Counted from the bytes put out, so a read refused while busy is logged with length 0.
    if (opcode == 0x03)
        record.m_uiDataLength = m_uiOutIndex;

    auto startBusy = [this]()
    {
        // Write enable drops with each program or erase, so the next one needs its own write
        // enable command. With no busy polls set, the part is ready again at once.
        m_ucStatus = static_cast<uint8_t>((m_ucStatus | sc_ucBusy) & ~sc_ucWel);
        m_iBusyLeft = m_iBusyPolls;
        if (m_iBusyPolls == 0)
            m_ucStatus &= static_cast<uint8_t>(~sc_ucBusy);
    };

    if (busy)
    {
        // Only status reads are served while busy.
    }
    else if (opcode == m_ucWriteEnable)
    {
        m_ucStatus |= sc_ucWel;
    }
    else if (opcode == 0x04)
    {
        m_ucStatus &= static_cast<uint8_t>(~sc_ucWel);
    }
    else if (opcode == 0x01 && m_aucCommand.size() >= 2 && wel)
    {
        // The mask also clears write enable, and writing 0xFF leaves 0xFC, which sets the block
        // protection.
        m_ucStatus = static_cast<uint8_t>(m_aucCommand[1] & sc_ucWritableStatus);
        record.m_bExecuted = true;
    }
    else if (opcode == 0x31 && m_bHasStatus2 && m_aucCommand.size() >= 2 && wel)
    {
        m_ucStatus2 = m_aucCommand[1];
        record.m_bExecuted = true;
    }
    else if (isProgram && wel && !IsProtected() && m_aucCommand.size() > 1 + addressBytes)
    {
        // Data past the end of the page returns to its start. With 256-byte pages, four bytes at
        // 0x1FE land at 0x1FE, 0x1FF, 0x100 and 0x101.
        const uint32_t pageBase = record.m_uiAddress - record.m_uiAddress % m_uiPageSize;
        uint32_t offset = record.m_uiAddress % m_uiPageSize;
        size_t first = 1 + addressBytes;
        // More than a page: only the last page's worth of bytes is kept.
        if (m_aucCommand.size() - first > m_uiPageSize)
        {
            // Moves the offset on by the bytes dropped. With 300 bytes at offset 0 of a 256-byte
            // page, the first 44 are skipped and writing starts at offset 44.
            offset = static_cast<uint32_t>((offset + (m_aucCommand.size() - first - m_uiPageSize)) % m_uiPageSize);
            first = m_aucCommand.size() - m_uiPageSize;
        }
        for (size_t at = first; at < m_aucCommand.size(); ++at, offset = (offset + 1) % m_uiPageSize)
        {
            uint8_t& cell = m_aucMemory[(pageBase + offset) % m_aucMemory.size()];
            cell = static_cast<uint8_t>(cell & m_aucCommand[at]);
        }
        record.m_bExecuted = true;
        startBusy();
    }
    else if (isErase && wel && !IsProtected() && m_aucCommand.size() >= 1 + addressBytes)
    {
        // A unit of 0 stands for chip erase, which keeps the full range set below.
        const uint32_t unit = opcode == 0x20 ? 0x1000 : opcode == 0x52 ? 0x8000 : opcode == 0xD8 ? 0x10000 : 0;
        uint32_t begin = 0, end = static_cast<uint32_t>(m_aucMemory.size());
        if (unit != 0)
        {
            // The address is first brought inside the part, then rounded down: 0x52 at 0x9000
            // starts at 0x8000.
            begin = (record.m_uiAddress % end) / unit * unit;
            end = begin + unit < end ? begin + unit : end;
        }
        for (uint32_t at = begin; at < end; ++at)
            m_aucMemory[at] = 0xFF;
        record.m_bExecuted = true;
        startBusy();
    }
    // Refused commands are logged too. The executed flag is set only by status writes, programs
    // and erases, so a write enable shows false even when it took effect.
    if (m_bStatusReadsLogged || (opcode != 0x05 && opcode != 0x35))
        m_aoCommands.push_back(record);
    m_aucCommand.clear();
}

void SimSpiNorFlash::Load(uint32_t address, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // Stores the bytes as they are, past protection, busy state and the clear-only rule, and wraps
    // at the end of the part.
    for (size_t at = 0; at < bytes.size(); ++at)
        m_aucMemory[(address + at) % m_aucMemory.size()] = bytes[at];
}

std::vector<uint8_t> SimSpiNorFlash::Dump(uint32_t address, uint32_t length) const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    std::vector<uint8_t> bytes(length);
    for (uint32_t at = 0; at < length; ++at)
        bytes[at] = m_aucMemory[(address + at) % m_aucMemory.size()];
    return bytes;
}

uint8_t SimSpiNorFlash::GetStatus() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_ucStatus;
}

void SimSpiNorFlash::SetStatus(uint8_t status)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // Sets the busy bit without a poll count. With no countdown running, status reads do not clear
    // it and the part stays busy until the status is set again.
    m_ucStatus = status;
}

bool SimSpiNorFlash::IsProtected() const
{
    // Also called from EndCommand with the lock already held, which is why the lock is recursive.
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return (m_ucStatus & sc_ucBlockProtect) != 0;
}

void SimSpiNorFlash::SetSecondStatus(bool present)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_bHasStatus2 = present;
}

uint8_t SimSpiNorFlash::GetStatus2() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_ucStatus2;
}

void SimSpiNorFlash::SetStatus2(uint8_t status)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_ucStatus2 = status;
}

void SimSpiNorFlash::SetBusyPolls(int polls)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    // Applies from the next program or erase; one already running keeps its count.
    m_iBusyPolls = polls;
}

std::vector<SSimSpiCommand> SimSpiNorFlash::GetCommands() const
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    return m_aoCommands;
}

void SimSpiNorFlash::ClearCommands()
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_aoCommands.clear();
}

void SimSpiNorFlash::SetStatusReadsLogged(bool on)
{
    std::lock_guard<std::recursive_mutex> guard(m_oLock);
    m_bStatusReadsLogged = on;
}
